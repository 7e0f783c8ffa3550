// The drawing types every drawing routine uses, and moving pixels from the work surface to the
// screen: presenting changed rectangles through the back buffer, colour fills, scrolling.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A rectangle with right and bottom inclusive; empty when right < left or bottom < top.
struct Rect {
    int32_t left = 1, top = 1, right = 0, bottom = 0;
};

void rect_set_empty(Rect& r);
void rect_copy(Rect& dst, const Rect& src);
bool rect_is_empty(const Rect& r);
// Grows `target` to hold `source`; an empty source changes nothing, an empty target takes it.
void rect_union(Rect& target, const Rect& source);

// A pixel buffer: rows of max_x + 1 bytes (also the pitch), max_y + 1 rows; empty when either is below 0.
struct Bitmap {
    uint8_t* pixels = nullptr;
    int32_t max_x = -1;
    int32_t max_y = -1;
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
};

// A drawing target: coordinates are relative to left/top and clipped to the rectangle and bitmap.
struct Viewport {
    Bitmap* bitmap = nullptr;
    int32_t left = 0, top = 0, right = -1, bottom = -1;
};

// The work surface as a bitmap and the whole-screen viewport over it.
inline Bitmap screen_bitmap;
inline Viewport screen_viewport;
inline Rect last_present_rect;
inline int flip_page = 0;
inline int blt_count = 0;

// Takes the work surface's pixel address once and builds the screen bitmap and viewport.
// Returns 0 on success.
int setup_back_buffer();

// The software pointer (shell/cursor.h) is drawn into the work surface just before a present and
// taken out again after the blit.

void present_screen(const Rect* r);
void present_viewport(const Viewport* vp);
void update_screen();
void flip_screen();
// Rectangles whose right and bottom are one past the last pixel filled.
void clear_rect(int left, int top, int right, int bottom);
void fill_rect(int left, int top, int right, int bottom, int colour);
void fill_viewport(const Viewport* vp, int colour);
void clear_screen();
void scroll_viewport(const Viewport* vp, int dx, int dy);
void restore_surfaces();
const char* ddraw_error_name(int32_t result);
void reset_blt_count();
void log_blt_count();
