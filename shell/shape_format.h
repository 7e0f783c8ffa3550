// The shape file format: the one definition that the reader (shell/shapes.cpp), the drawing code
// and the sample data kit's writer share.
//
// A shape file holds many frames, each a run-length-encoded 8-bit image. Little-endian, offsets
// from the start of the file:
//
//   0   4       not interpreted
//   4   int32   frame count N
//   8   N x 8   frame table: int32 image offset, int32 palette block offset (0: none)
//
// An image is a 24-byte frame header followed by one encoded row per line of its box:
//
//   0   int32   dims: width << 16 | height (the frame's nominal cell size)
//   4   int32   hotspot: x << 16 | y
//   8   int32   x0, 12 int32 y0, 16 int32 x1, 20 int32 y1: the box that holds the pixels,
//               relative to the frame origin, inclusive; empty when x1 < x0 or y1 < y0
//
// An encoded row is a sequence of tokens, each opened by a control byte b:
//   0           end of the row
//   1, n        skip n pixels (0..255), which stay as they are
//   even 2-254  fill: the next byte is a colour written b / 2 times
//   odd 3-255   literal: the next (b - 1) / 2 bytes are pixels written in order
//
// A palette block is int32 count M, then M records {colour index, three colour bytes}.
//
// Files are checked once when they are loaded (validate_shape_file), so that their rows can be
// decoded and drawn without any bounds tests: every offset, count and box lies inside the file,
// every row ends inside its image, a row never covers more pixels than its box is wide, and
// images do not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/file_bytes.h"

constexpr size_t SHAPE_FILE_HEADER_SIZE = 8;
constexpr size_t SHAPE_FRAME_ENTRY_SIZE = 8;
constexpr size_t SHAPE_FRAME_HEADER_SIZE = 24;

constexpr uint8_t SHAPE_TOKEN_END = 0;
constexpr uint8_t SHAPE_TOKEN_SKIP = 1;
// Fill and literal runs hold 1..127 pixels; a skip 0..255.
constexpr int SHAPE_MAX_RUN = 127;
constexpr int SHAPE_MAX_SKIP = 255;
// Box coordinates are kept within 16 bits, as the dims and hotspot words are.
constexpr int32_t SHAPE_COORD_MIN = -32768;
constexpr int32_t SHAPE_COORD_MAX = 32767;

// Control byte of a fill run of n pixels, of a literal run of n pixels; the count of either.
constexpr uint8_t shape_fill_token(int n) {
    return static_cast<uint8_t>(n * 2);
}
constexpr uint8_t shape_literal_token(int n) {
    return static_cast<uint8_t>(n * 2 + 1);
}
constexpr int shape_run_length(uint8_t token) {
    return token >> 1;
}

struct FrameHeader {
    int32_t dims = 0;
    int32_t hotspot = 0;
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

inline FrameHeader read_frame_header(const uint8_t* p) {
    return FrameHeader{le_read32(p),      le_read32(p + 4),  le_read32(p + 8),
                       le_read32(p + 12), le_read32(p + 16), le_read32(p + 20)};
}

inline void put_frame_header(std::vector<uint8_t>& out, const FrameHeader& h) {
    for (int32_t v : {h.dims, h.hotspot, h.x0, h.y0, h.x1, h.y1})
        le_put32(out, v);
}

constexpr int32_t shape_pack(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu));
}
// The halves of a packed word: signed for positions (hotspot, origin), unsigned for sizes (dims).
constexpr int32_t shape_high(int32_t word) {
    return static_cast<int16_t>(static_cast<uint32_t>(word) >> 16);
}
constexpr int32_t shape_low(int32_t word) {
    return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFFu);
}
constexpr int32_t shape_high_u(int32_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word) >> 16);
}
constexpr int32_t shape_low_u(int32_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word) & 0xFFFFu);
}

// Checks a whole shape file held in `data` (`size` bytes). False, with the reason in `why` when
// given, unless drawing every frame of it is safe.
bool validate_shape_file(const uint8_t* data, size_t size, std::string* why = nullptr);

// ---------------------------------------------------------------------------------------------
// Writing

// One frame to write: its cell, hot spot, and the pixels of its box (box_width x box_height, row
// after row; an empty box makes an empty frame). Pixels equal to `transparent` (0..255) become
// skips; -1 writes every pixel.
struct ShapeFrameImage {
    int width = 0, height = 0;
    int hot_x = 0, hot_y = 0;
    int x0 = 0, y0 = 0;
    int box_width = 0, box_height = 0;
    std::vector<uint8_t> pixels;
    int transparent = -1;
};

// Encodes one row: transparent stretches become skips of at most 255, three or more equal pixels
// fill runs, anything else literal runs, runs at most 127; a transparent tail is left out. Ends
// with the 0 byte.
void encode_shape_row(const uint8_t* row, int count, int transparent, std::vector<uint8_t>& out);

// Cuts a frame from a picture: the box is the smallest one holding every pixel that is not
// `transparent`; the origin lies at (origin_x, origin_y) of the picture, so the box is relative to
// it. The cell is the picture's size.
ShapeFrameImage frame_from_pixels(const uint8_t* pixels, int pitch, int width, int height, int transparent,
                                  int origin_x = 0, int origin_y = 0, int hot_x = 0, int hot_y = 0);

// A whole shape file of these frames. Frames whose encoded images are the same share one image.
std::vector<uint8_t> build_shape_file(const std::vector<ShapeFrameImage>& frames);
