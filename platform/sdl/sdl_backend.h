// The SDL back end's pieces that tests reach: the key map and a read-back of the window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace platform::sdl {

// The virtual-key code of an SDL key, 0 for keys the game does not know.
uint32_t vk_from_sdl(SDL_Keycode key);

// The size of the window HALCY_WINDOW=1 opens on a desktop whose usable area (the screen less
// task bars and docks) is usable_width x usable_height: the largest whole multiple of 640 x 480
// that fits, so that every game pixel is a square of whole window pixels; 640 x 480 when even that
// does not fit.
struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize windowed_size(int usable_width, int usable_height);

// The window's size in window coordinates and its SDL id; false / 0 without a window.
bool window_size(int& width, int& height);
uint32_t window_id();

// How many times pixels were sent to the window since it opened: a page or palette that changed,
// or the window system asking for the picture again.
uint32_t present_count();

// The window's pixels as they were last sent to the screen, as 0xAARRGGBB; false without a window.
bool read_window(std::vector<uint32_t>& pixels, int& width, int& height);

} // namespace platform::sdl
