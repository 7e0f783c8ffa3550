// Where the 640 x 480 picture sits in a window of any size, and where a pointer in the window
// falls on the game's screen.
#pragma once

#include "platform/platform.h"

namespace platform {

struct ScreenPlacement {
    int x = 0, y = 0, width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
};

// The largest 4:3 rectangle that fits the window, centred (bars on the other sides).
ScreenPlacement place_screen(int window_width, int window_height);
// A point of the window in game coordinates, clamped to 0..639 x 0..479.
void window_to_game(int wx, int wy, int window_width, int window_height, int& gx, int& gy);
void clamp_to_screen(int& x, int& y);

} // namespace platform
