// A music track "music\trackNN.wav" is a file anyone can replace: whatever its bytes, the device
// refuses it with a report or streams it, and the mixer never reads outside what was queued.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sound/cd_audio.h"
#include "world/music_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("music_track", "music");
    WavInfo info;
    std::string error;
    read_wav_header(data, size, size, info, error);
    if (!fuzz::write_input(folder, "music/track01.wav", data, size)) return 0;
    cd_reset();
    cd_open();
    if (cd_play(1, 0, 0) == 0 && cd_audio.output) {
        int16_t mixed[2 * 512];
        for (int pass = 0; pass < 6; ++pass) {
            cd_audio.output->mix_locked(mixed, 512, 2);
            cd_service();
        }
        int track = 0, minute = 0, second = 0;
        cd_get_position(track, minute, second);
        cd_stop();
    }
    cd_close();
    return 0;
}
