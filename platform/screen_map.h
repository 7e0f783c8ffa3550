// Where the 640 x 480 picture sits in a window of any size, and where a pointer in the window
// falls on the game's screen.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct ScreenPlacement {
    int x = 0, y = 0, width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
};

// Where the picture goes in a window (or screen) of this many pixels: the largest whole multiple
// of 640 x 480 that fits, centred on black, so that every game pixel is a square of whole window
// pixels of one size. A window too small for even one gets the largest 4:3 rectangle that fits.
ScreenPlacement place_screen(int window_width, int window_height);
// The whole multiple place_screen uses, 0 when the window is too small for one.
int screen_scale(int window_width, int window_height);
// A point of the window in game coordinates, clamped to 0..639 x 0..479.
void window_to_game(int wx, int wy, int window_width, int window_height, int& gx, int& gy);
void clamp_to_screen(int& x, int& y);

// The window pixels that show a rectangle of the game's screen placed at `p` (right and bottom
// exclusive): exactly those whose game pixel (as window_to_game finds it) lies in `game`.
PixelRect window_rect_of(const ScreenPlacement& p, const PixelRect& game);

// Where two rows of `width` pixels differ: true with the first changed column in `left` and one past
// the last in `right`, false when they are equal. Compares eight pixels a step.
bool changed_span(const uint8_t* before, const uint8_t* after, int width, int& left, int& right);

// Rows of the screen grouped for finding changes: each band of this many rows gives one rectangle.
constexpr int CHANGE_BAND_ROWS = 16;
// Where page `after` differs from page `before` (both SCREEN_BYTES, pitch SCREEN_PITCH): for each
// band of CHANGE_BAND_ROWS rows that differs, the rectangle from its first to its last changed
// column over the whole band. Empty when the pages are equal.
std::vector<PixelRect> changed_rects(const uint8_t* before, const uint8_t* after);

// Paints the part `game` of a page into a window's pixels (pitch `dst_pitch` bytes, `bytes_per_pixel`
// 2, 3 or 4 bytes a pixel, the colours already in the window's format) at placement `p`, each
// window pixel taking the colour of the game pixel under it. Only the window pixels inside the
// picture are written.
void paint_scaled(const uint8_t* page, const uint32_t colours[256], const ScreenPlacement& p, const PixelRect& game,
                  uint8_t* dst, int dst_pitch, int bytes_per_pixel);

} // namespace platform
