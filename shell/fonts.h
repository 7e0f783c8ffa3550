// The three bitmap fonts and text drawing. A glyph is a block of palette indices, drawn as it is or
// through a 256-entry colour map in which 255 leaves the target pixel unchanged, so that one font
// file serves every text colour.
//
// Font file, little-endian, offsets from the start of the file:
//   0   4           not interpreted (written as 0)
//   4   4           not interpreted (written as 0)
//   8   int32       glyph height in pixels, the same for every glyph
//   12  int32       background index: the glyph pixel value that stands for the empty background
//   16  256 x int32 glyph offsets, by character code 0..255
// A glyph at its offset: int32 width w (0 allowed), then height rows of w bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/surfaces.h"

struct ShapeFile;

constexpr size_t FONT_HEADER_SIZE = 16 + 256 * 4;
constexpr int32_t FONT_MAX_HEIGHT = 256;
constexpr int32_t FONT_MAX_GLYPH_WIDTH = 1024;

// A loaded font, checked when it was read: every glyph lies inside the file.
struct Font {
    std::vector<uint8_t> bytes;
    int32_t height = 0;
    int32_t background = 0;
    uint32_t glyph_offsets[256] = {};
};

// font1 ("shapes\hyfnt1.fnt") is also the label font and is drawn through text_colors, with its
// ink value 1 mapped to the wanted colour; font2 and font3 are drawn through plain_colors.
inline Font* font1 = nullptr;
inline Font* label_font = nullptr;
inline Font* font2 = nullptr;
inline Font* font3 = nullptr;

// The identity: glyph pixels of value 255 are left out, all others drawn as they are.
inline uint8_t plain_colors[256] = {};
// The identity except font1's background index, which maps to 255 (transparent); callers store
// the ink colour in entry 1 before drawing.
inline uint8_t text_colors[256] = {};
constexpr int TEXT_INK = 1;

// Checks a font file image and makes a font of it; null (reason in `why`) when it is not sound.
std::unique_ptr<Font> font_from_bytes(const uint8_t* data, size_t size, std::string* why = nullptr);
// Reads and checks a font file; null when it does not load or is not sound (logged).
std::unique_ptr<Font> load_font(const char* path);

// Loads the three fonts in order, stopping at the first that does not load, and fills the two
// colour maps. Returns 1 when all three loaded, else 0 (the fonts not loaded stay null).
int load_fonts();
// Forgets the loaded fonts (tests).
void release_fonts();

// A null font measures 0 and draws nothing.
int font_height(const Font* font);
int font_char_width(const Font* font, int c);
// Sum of the glyph widths of the text's characters (unsigned codes) up to its terminating 0.
int text_width(const Font* font, const char* text);
// Cuts a text into lines no wider than `width` pixels in the font, at blanks where it can and at
// each newline; a word wider than a line is cut where it must be. Without a font each character
// counts 8 pixels.
std::vector<std::string> wrap_text(const Font* font, const std::string& text, int width);
// The x offset that centres the text on the frame: (box width - text width) / 2, rounded toward zero.
int centre_text_in_frame(const ShapeFile* shape, int frame, const Font* font, const char* text);

// Draws one glyph with its top left at (x, y); returns its full width whether or not anything was
// visible, or -1 / -2 for an empty bitmap / clip rectangle. Without a map the glyph block is
// copied as it is; with one, map[v] is written except where it is 255.
int draw_char(const Viewport* vp, int x, int y, const Font* font, int c, const uint8_t* map);
// Draws the text's characters one after another on one line; returns the total advance.
int draw_text(const Viewport* vp, int x, int y, const Font* font, const char* text, const uint8_t* map);

// ---------------------------------------------------------------------------------------------
// Writing

struct FontGlyph {
    int width = 0;
    std::vector<uint8_t> pixels; // width x height, row after row
};

// A whole font file; `glyphs` holds one glyph per character code (missing codes get width 0).
std::vector<uint8_t> build_font_file(int height, int background, const std::vector<FontGlyph>& glyphs);
