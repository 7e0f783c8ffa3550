// The software mouse cursor. The system pointer is hidden; the cursor is drawn into the work
// surface at presentation time, just before the changed rectangle is copied to the back buffer,
// and taken out again right after, so that no drawing routine ever sees it. The display flips
// between two pages, so where the cursor was drawn is remembered per page, and a page is touched
// only when the cursor moved, changed, or lies inside the area being presented.
#pragma once

#include <cstdint>

#include "shell/surfaces.h"

struct ShapeFile;

// One cursor: a frame of the cursor file with its hot spot and size (from the frame's dims word).
struct CursorShape {
    const ShapeFile* shape = nullptr;
    int32_t frame = 0;
    int32_t hot_x = 0, hot_y = 0;
    int32_t width = 0, height = 0;
    uint32_t serial = 0; // each cursor's own, 1..999,999
};

// Where a cursor is or was drawn: the screen pixels it covers (clamped to the screen), the mouse
// position and the serial of the cursor (0 when none).
struct CursorState {
    Rect rect;
    int32_t mouse_x = 0, mouse_y = 0;
    uint32_t serial = 0;
};

inline uint32_t cursor_serial_counter = 1;

// Frames 0 to 4 of "shapes\cursors.shp": the ordinary pointer, the pointers over a space and a
// ground target that may be attacked, and two that are made but never shown.
inline CursorShape arrow_cursor;
inline CursorShape space_attack_cursor;
inline CursorShape ground_attack_cursor;
inline CursorShape spare_cursor_3;
inline CursorShape spare_cursor_4;

inline const CursorShape* current_cursor = nullptr;
inline bool cursor_redraw = false;
inline CursorState live_cursor;
// One state per flipping page.
inline CursorState cursor_pages[2];

// The save-under: room for the largest cursor (at most the screen); its view is sized to the area
// saved, and cursor_under_view is that area of the screen (an empty rectangle when nothing is saved).
inline int32_t cursor_max_width = 0;
inline int32_t cursor_max_height = 0;
inline Bitmap cursor_save_bitmap;
inline Viewport cursor_save_view;
inline Viewport cursor_under_view;

// Where the pointer is: filled in by the window procedure's module with the position of the last
// mouse message. Without it the pointer stays at (0, 0).
inline void (*cursor_mouse_position)(int& x, int& y) = nullptr;

// Measures a frame of a cursor file into a cursor with a fresh serial. A frame the file does not
// hold is logged and reported (2001) and gives a cursor of no size, which is never drawn.
CursorShape make_cursor(const ShapeFile* shape, int frame);
// Loads the cursor file, makes the five cursors and the save-under, and installs the cursor into
// the presentation. 1 on success, 0 when the file did not load.
int cursor_init();
// Puts the pointer into the presentation: until then (and after cursor_uninstall) the three
// presentation steps below do nothing and answer false.
void cursor_install();
void cursor_uninstall();
// The presentation's steps: draws the pointer for the page about to be shown (see cursor_draw),
// true when it drew; takes it out again after the blit; whether the pointer moved or changed and
// must be drawn again at the next present.
bool cursor_present_draw(int page, Rect& r);
void cursor_present_restore(int page);
bool cursor_pointer_changed();
void cursor_set(const CursorShape* cursor);
void set_current_cursor(const CursorShape* cursor);
void mark_cursor_dirty();
bool cursor_needs_redraw();
// Called by the presentation for the page about to be shown, with the rectangle being presented
// (grown in place by the cursor's old and new places when it moved). Draws the cursor into the
// work surface when needed. Returns 1 when it drew, plus 2 when the cursor changed on this page.
int cursor_draw(CursorState& page, Rect& r);
// Puts the pixels saved under the cursor back into the work surface.
void cursor_restore();
// True when both rectangles are non-empty and share at least one pixel.
bool rects_overlap(const Rect& r, const CursorState& state);
// Drops the cursors, the save-under and the page states and takes the pointer out of the
// presentation (tests, shutdown).
void cursor_shutdown();
