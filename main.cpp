// The program: picks the back end and shows the platform layer's test page until Esc or a close.
#include <cstdio>

#include "platform/platform.h"

namespace {

intptr_t window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    using namespace platform;
    if (message == WM_KEYDOWN && wparam == VK_ESCAPE) post_quit_message(0);
    return def_window_proc(message, wparam, lparam);
}

void draw_test_page(uint8_t* pixels) {
    using namespace platform;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) pixels[y * SCREEN_PITCH + x] = static_cast<uint8_t>((x / 40) * 16 + y / 30);
}

} // namespace

int main() {
    using namespace platform;
    if (!platform_init(backend_from_environment())) {
        std::fprintf(stderr, "halcy: %s\n", last_error());
        return 1;
    }
    if (!window_create(window_proc, "Halcyra") || display_create() != DD_OK) {
        std::fprintf(stderr, "halcy: %s\n", *last_error() ? last_error() : "cannot set up the display");
        platform_shutdown();
        return 1;
    }
    PaletteEntry palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = PaletteEntry{static_cast<uint8_t>((i & 15) * 17), static_cast<uint8_t>((i >> 4) * 17), 128, 0};
    set_palette(palette);
    draw_test_page(work_pixels());
    blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    flip();
    Message msg;
    while (get_message(msg)) {
        translate_message(msg);
        dispatch_message(msg);
    }
    platform_shutdown();
    return 0;
}
