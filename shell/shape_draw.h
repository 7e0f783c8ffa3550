// Drawing shape frames and pixel blocks into viewports. Each row is written from the spans the
// shape file prepared when it was loaded (one stretch of pixels between two skips, or a long
// fill); frames that lie wholly inside the clip rectangle take a path without clipping tests
// (safe because every shape file was checked when it was loaded), partly visible ones are
// clipped per row and per span, never per pixel.
//
// Every routine clips to the viewport's rectangle cut to its bitmap, takes positions relative to
// the viewport's left and top, and returns a status that callers may ignore.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/surfaces.h"

struct ShapeFile;

enum DrawStatus : int {
    DRAW_OK = 0,
    DRAW_EMPTY_BITMAP = -1,  // no bitmap, or one without pixels
    DRAW_EMPTY_CLIP = -2,    // the viewport's rectangle holds no pixel of the bitmap
    DRAW_OUTSIDE = -3,       // the frame (or area) lies wholly outside the clip rectangle
    DRAW_EMPTY_FRAME = -4,   // the frame has no pixels
    DRAW_BAD_FRAME = -5,     // no shape file, or a frame number the file does not hold: refused
    DRAW_SCRATCH_SMALL = -6, // the caller's scratch buffer cannot hold the frame: refused
};

// The colour translation of draw_shape_remapped.
inline uint8_t shape_remap_table[256] = {};
void set_remap_table(const uint8_t* table);

// Draws a frame with its origin at (x, y).
int draw_shape(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y);
// draw_shape uses 32-byte moves where the processor has them (AVX2), else 16-byte ones; both draw
// the same pixels. Tests turn the wide moves off to compare; the result says whether they are on.
bool set_shape_draw_wide_moves(bool on);
// The same, every written pixel value v replaced by shape_remap_table[v].
int draw_shape_remapped(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y);

// Flags of draw_shape_scaled.
constexpr int SCALED_REMAP = 1;         // draw through shape_remap_table
constexpr int SCALED_SCRATCH_READY = 2; // the scratch already holds this frame

// Draws a frame scaled, mirrored or turned about its origin at (x, y). Factors are 16.16 fixed
// point (65536 = 1.0, negative mirrors); the angle is in tenths of a degree, positive turning
// clockwise on the screen. The frame is first drawn into `scratch` (its box's width x height
// bytes; `scratch_size` says how many the caller has), where 255 stands for transparent.
// Unit factors at angle 0 draw exactly as draw_shape (the scratch is not touched).
int draw_shape_scaled(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y, uint8_t* scratch,
                      size_t scratch_size, int angle, int32_t x_scale, int32_t y_scale, int flags);

// Copies the part of the source viewport's clip rectangle that lands inside the target's, with
// source point (sx, sy) landing on target point (tx, ty); overlapping areas of one bitmap are
// copied correctly. With `fill` in 0..255 the target area is filled with that colour instead.
int copy_bitmap_rect(const Viewport* src, int sx, int sy, const Viewport* dst, int tx, int ty, int fill);

// cos(a) x 65536 rounded for a in tenths of a degree (any value, taken modulo 3600), and sin.
int32_t fixed_cos(int angle);
int32_t fixed_sin(int angle);
