// The CD audio device over music track files: the game's compact disc is a folder "music" of
// tracks "music\trackNN.wav" (16-bit PCM), and the device plays one track from a given minute and
// second to its end, streamed in chunks through our mixer. The drive's contract stays as the music
// director expects it: no folder is no disc ("The CD is not present!" in the log), track 1 must
// be readable when the device opens, a track that is missing or damaged is a failed play that
// makes the device unusable for the rest of the run, the mode reads 526 while a track plays and
// 525 once it has ended or been stopped, the position is the track, minute and second heard now,
// and the line volume is our own gain on the music, never the system's mixer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "sound/audio_output.h"
#include "world/music_files.h"

constexpr int MCI_MODE_NOT_READY = 524;
constexpr int MCI_MODE_STOP = 525;
constexpr int MCI_MODE_PLAY = 526;

struct CdAudio {
    int32_t open_flag = 0;
    uint32_t device_id = 0; // not 0 while the music folder is open
    int32_t unusable = 1;
    int32_t aux_line = -1;         // 0: the music's own gain; -1 none
    uint32_t saved_aux_volume = 0; // the line volume found at open, both channels
    uint32_t line_volume = 0xFFFFFFFFu;

    // The track that plays or played last, and where its stream began (frames into the track).
    int track = 0;
    WavInfo info;
    uint64_t start_frame = 0;
    uint64_t stopped_frame = 0; // the position a stopped track keeps
    bool playing = false;       // a track was started and not stopped
    FILE* file = nullptr;
    uint64_t bytes_left = 0;    // of the track's samples, not yet read
    std::vector<uint8_t> chunk; // the read buffer, sized once per track

    // Where the music sounds: the sound library's output when it is open, else one of our own that
    // plays nothing but keeps time.
    sound::AudioOutput* output = nullptr;
    int handle = -1;
    std::unique_ptr<sound::NullOutput> silent_output;
};

inline CdAudio cd_audio;

// Closes what the device holds and puts it back to its state before start-up (tests, a new run).
void cd_reset();

void cd_open();
void cd_find_aux_line();
// Logs "MCI Error: %s" with the text ("Unknown error" when empty) and makes the device unusable.
void cd_report_error(const char* text);
// 1 when track 1 is readable, 0 (logged, unusable) when not, -1 when already unusable.
int cd_check_disc();
// Plays `track` from minute:second to its end: 0 started, -1 failed.
int cd_play(int track, int minute, int second);
void cd_stop();
int cd_mode();
int cd_is_playing();
void cd_get_position(int& track, int& minute, int& second);
void cd_set_volume(uint32_t volume);
void cd_close();
int cd_unusable();
// Moves the next chunks of the playing track into its stream while there is room; the pump's
// music step calls it on every pass.
void cd_service();
