/*
 * Builds track paths, checks the headers of WAV tracks and encodes whole ones. The byte helpers
 * shift integers apart and together, so the file layout does not depend on the machine's byte
 * order. The reader walks the chunks inside the first bytes it is given, but measures each chunk
 * against the size of the whole file, so samples need not be in memory. The encoder appends a
 * fixed header of 44 bytes and then the samples, with each size worked out before anything is
 * written.
 */
#include "world/music_files.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_id(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id[i]));
}

// Stores the reason and returns false, so that a check can refuse the file in one statement.
bool fail(std::string& error, const char* why) {
    error = why;
    return false;
}

} // namespace

std::string music_track_path(int track) {
    char name[32];
    std::snprintf(name, sizeof name, "music\\track%02d.wav", track);
    return name;
}

bool read_wav_header(const uint8_t* head, size_t head_size, uint64_t file_size, WavInfo& out, std::string& error) {
    // Nothing of an earlier track stays in `out`. Rate and channels may already be set when a
    // later check fails, so only a true result makes it usable.
    out = WavInfo{};
    if (head_size > file_size) head_size = static_cast<size_t>(file_size);
    if (head_size < 12) return fail(error, "too short for a WAV file");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    bool have_format = false;
    size_t at = 12;
    while (at + 8 <= head_size) {
        const uint8_t* chunk = head + at;
        const uint32_t size = get32(chunk + 4);
        // 64 bits wide, so that adding a chunk size near 4 GiB cannot wrap and slip past the size
        // checks.
        const uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A longer format chunk is accepted, but the 16 bytes read here must lie within the
            // head.
            if (size < 16 || body + 16 > head_size) return fail(error, "format chunk cut short");
            const uint8_t* f = head + body;
            const uint16_t tag = get16(f);
            const uint16_t channels = get16(f + 2);
            const uint32_t rate = get32(f + 4);
            const uint32_t per_second = get32(f + 8);
            const uint16_t block = get16(f + 12);
            const uint16_t bits = get16(f + 14);
            if (tag != 1) return fail(error, "not PCM");
            if (bits != 16) return fail(error, "not 16-bit samples");
            if (channels < 1 || channels > 2) return fail(error, "not mono or stereo");
            if (rate < static_cast<uint32_t>(MUSIC_MIN_RATE) || rate > static_cast<uint32_t>(MUSIC_MAX_RATE))
                return fail(error, "sample rate out of range");
            // Stereo at 44100 needs block 4 and 176400 bytes per second.
            if (block != channels * 2 || per_second != rate * block) return fail(error, "inconsistent format chunk");
            out.rate = static_cast<int>(rate);
            out.channels = channels;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without channels, frame_bytes() would be 0 and the remainder below would divide by
            // zero.
            if (!have_format) return fail(error, "data before the format chunk");
            if (body + size > file_size) return fail(error, "data cut short (file truncated)");
            out.data_offset = static_cast<uint32_t>(body);
            // Drops a partial last frame: 1003 bytes of stereo become 1000.
            out.data_size = size - size % out.frame_bytes();
            if (out.data_size == 0) return fail(error, "no samples");
            return true;
        }
        // An odd chunk has a pad byte after it: size 5 takes up 6.
        const uint64_t next = body + size + (size & 1);
        if (next > file_size) return fail(error, "chunk runs past the end of the file");
        // The chunk is whole in the file, but the next one starts beyond the bytes at hand.
        if (next > head_size) break;
        at = static_cast<size_t>(next);
    }
    return fail(error, have_format ? "no data chunk near the start" : "no format chunk");
}

std::vector<uint8_t> encode_wav(int rate, int channels, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    put_id(out, "RIFF");
    // Counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's head, then the samples. Four samples give 44, in a file of 52 bytes.
    put32(out, 36 + data);
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<uint16_t>(channels));
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate * channels * 2));
    put16(out, static_cast<uint16_t>(channels * 2));
    put16(out, 16);
    put_id(out, "data");
    put32(out, data);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    return out;
}
