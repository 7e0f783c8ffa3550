// The music tracks: "music\trackNN.wav" (NN = 01..99), RIFF WAVE files of 16-bit PCM, mono or
// stereo. The CD audio device reads them, the sample data kit writes them, both through the
// definitions here.
//
// A track is a RIFF file: "RIFF", the size of what follows (uint32), "WAVE", then chunks, each an
// id of four characters, a size (uint32) and that many bytes, padded to an even size. A track
// needs a "fmt " chunk (format 1 = PCM, channels 1 or 2, rate, bytes per second = rate x block,
// block = channels x 2, 16 bits) before its "data" chunk; other chunks are skipped. Everything is
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MUSIC_TRACK_COUNT = 21; // the tracks the music director's lists name
constexpr int MUSIC_MIN_RATE = 4000;
constexpr int MUSIC_MAX_RATE = 96000;
// How many bytes of a track's beginning hold its header: a reader needs no more than this to find
// the data chunk of any track we accept.
constexpr size_t MUSIC_HEADER_LIMIT = 4096;

struct WavInfo {
    int rate = 0;
    int channels = 0;
    uint32_t data_offset = 0; // where the samples start in the file
    uint32_t data_size = 0;   // bytes of samples, a whole number of frames
    uint32_t frame_bytes() const { return static_cast<uint32_t>(channels) * 2; }
    uint32_t frames() const { return channels > 0 ? data_size / frame_bytes() : 0; }
};

// The logical path of track n ("music\track07.wav").
std::string music_track_path(int track);
// Reads a track's header from its first bytes (`head`, at most the file) and the file's size in
// all. False when the file is no track we can play, damaged or cut short; `error` says why.
bool read_wav_header(const uint8_t* head, size_t head_size, uint64_t file_size, WavInfo& out, std::string& error);
// A whole track file of interleaved samples.
std::vector<uint8_t> encode_wav(int rate, int channels, const std::vector<int16_t>& samples);
