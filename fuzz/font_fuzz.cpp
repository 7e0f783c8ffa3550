// Font files are read from the data folder: whatever bytes one holds, checking it either refuses
// it or makes every glyph safe to measure and to draw, clipped or not, with or without a map.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Font> font = font_from_bytes(data, size);
    if (!font) return 0;
    static std::vector<uint8_t> pixels(80 * 40);
    static char text[256];
    static uint8_t map[256];
    for (int i = 0; i < 255; ++i) {
        text[i] = static_cast<char>(i + 1);
        map[i] = static_cast<uint8_t>(i);
    }
    map[255] = 255;
    Bitmap bitmap{pixels.data(), 79, 39};
    const Viewport views[] = {{&bitmap, 0, 0, 79, 39}, {&bitmap, 5, 3, 40, 20}};
    text_width(font.get(), text);
    for (const Viewport& vp : views)
        for (int x : {-3000, -5, 0, 37}) {
            draw_text(&vp, x, 2, font.get(), text, nullptr);
            draw_text(&vp, x, -4, font.get(), text, map);
        }
    for (int c = 0; c < 256; ++c)
        draw_char(&views[1], 30, 15, font.get(), c, map);
    return 0;
}
