#include "platform/screen_map.h"

#include <algorithm>
#include <cstdint>

namespace platform {

ScreenPlacement place_screen(int window_width, int window_height) {
    ScreenPlacement p;
    if (window_width <= 0 || window_height <= 0) return p;
    // Compare the aspect ratios in integers: w / h against 640 / 480.
    const int64_t w = window_width, h = window_height;
    if (w * SCREEN_HEIGHT >= h * SCREEN_WIDTH) {
        p.height = window_height;
        p.width = static_cast<int>(h * SCREEN_WIDTH / SCREEN_HEIGHT);
    } else {
        p.width = window_width;
        p.height = static_cast<int>(w * SCREEN_HEIGHT / SCREEN_WIDTH);
    }
    p.width = std::max(p.width, 1);
    p.height = std::max(p.height, 1);
    p.x = (window_width - p.width) / 2;
    p.y = (window_height - p.height) / 2;
    return p;
}

void clamp_to_screen(int& x, int& y) {
    x = std::clamp(x, 0, SCREEN_WIDTH - 1);
    y = std::clamp(y, 0, SCREEN_HEIGHT - 1);
}

void window_to_game(int wx, int wy, int window_width, int window_height, int& gx, int& gy) {
    const ScreenPlacement p = place_screen(window_width, window_height);
    // Floor division, so that points left of or above the picture do not round towards 0 by luck.
    auto scale = [](int64_t offset, int64_t game, int64_t size) {
        const int64_t n = offset * game;
        return static_cast<int>(n >= 0 ? n / size : -((-n + size - 1) / size));
    };
    gx = scale(int64_t{wx} - p.x, SCREEN_WIDTH, p.width);
    gy = scale(int64_t{wy} - p.y, SCREEN_HEIGHT, p.height);
    clamp_to_screen(gx, gy);
}

} // namespace platform
