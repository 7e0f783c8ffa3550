// Screen dumps: the work surface written as a numbered 256-colour PCX file (Shift+F8), and the
// writer and reader of such files for any 8-bit pixel block.
//
// PCX file as written, 16-bit words little-endian:
//   0 manufacturer 10, 1 version 5, 2 encoding 1 (run-length), 3 bits per pixel 8,
//   4 x min 0, 6 y min 0, 8 x max (width - 1), 10 y max (height - 1), 12..64 zero,
//   65 colour planes 1, 66 bytes per line (width), 68 palette type 1, 70..127 zero,
//   128 the rows, then the byte 12 and 256 colours of red, green, blue.
// Row encoding: a byte of 192 or more is a run, its low six bits a count (1..63) of the next
// byte; any other byte is one pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t PCX_HEADER_SIZE = 128;
constexpr uint8_t PCX_PALETTE_MARKER = 12;

// Number of the next dump file; 0 when the program starts.
inline int dump_counter = 0;

// Writes the work surface to "dump%d.pcx" in the game folder, taking the next number from
// dump_counter whose file does not exist yet, so that dumps of earlier runs are kept. Returns the
// number the file took.
int dump_screen_pcx();
// Writes the work surface (screen_bitmap's pixels, its width and height) with the display palette.
void write_screen_pcx(const char* path);
// Writes a width x height block of pixels with a palette of 256 {blue, green, red, reserved}
// entries. A file that does not open is reported (2018) and nothing is written. False when
// nothing or not all was written.
bool pcx_write(const char* path, const uint8_t* pixels, const uint8_t* palette, int width, int height);
// Appends one encoded row.
void pcx_encode_row(const uint8_t* row, int width, std::vector<uint8_t>& out);

// Reads such a file: the pixels (width x height), the palette as {blue, green, red, 0}. Returns
// the height, or 0 when the file does not open (2017) or is not a sound 8-bit PCX file.
int pcx_read(const char* path, std::vector<uint8_t>& pixels, uint8_t palette[256 * 4], int& width, int& height);
// The same from a file image in memory.
int pcx_decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint8_t palette[256 * 4], int& width,
               int& height);
