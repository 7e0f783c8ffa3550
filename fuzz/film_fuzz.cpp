// Damaged Smacker films: opening, remapping, and showing every frame into a screen-sized buffer
// at a place the input chooses, then once round again from the first frame; and every frame's
// sound on every track, packed or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/smacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes place the film; the rest is the file.
    const int left = static_cast<int8_t>(data[0]) * 6, top = static_cast<int8_t>(data[1]) * 4;
    SmackFilm* film = smk_open_bytes(std::vector<uint8_t>(data + 2, data + size));
    if (!film) return 0;
    uint8_t grey[256][3];
    for (int i = 0; i < 256; ++i)
        grey[i][0] = grey[i][1] = grey[i][2] = static_cast<uint8_t>(i);
    smk_color_remap(film, grey);
    static std::vector<uint8_t> screen(640 * 480);
    smk_to_buffer(film, left, top, 640, 480, screen.data(), 0);
    // Large pictures cost time per frame: hold each input to a budget of pixels.
    const uint64_t per_frame = uint64_t{film->width} * film->height;
    const uint64_t frames = per_frame ? std::min<uint64_t>(film->frames + 1, 8'000'000 / per_frame + 1) : 0;
    for (uint64_t i = 0; i < frames; ++i) {
        if (smk_do_frame(film) != 0) break;
        smk_next_frame(film);
    }
    for (uint32_t f = 0; f < film->frames && f < 64; ++f)
        for (int track = 0; track < SMK_AUDIO_TRACKS; ++track) {
            const uint8_t* samples = nullptr;
            uint32_t length = 0;
            if (smk_frame_audio(film, f, track, samples, length) && length > 0) {
                volatile uint8_t sink = samples[0] ^ samples[length - 1];
                (void)sink;
            }
        }
    smk_close(film);
    return 0;
}
