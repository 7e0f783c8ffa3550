// The three fonts, drawn by us on a 5 x 10 grid: row 0 holds the dots of the capital umlauts,
// rows 1..7 the body (capitals and digits 7 rows, lower case 5 from row 3), rows 8..9 the
// descenders. Glyphs are proportional: as wide as their ink plus one column of space.
//
// font1 (the label font): height 10, ink 1 on background 0, drawn through the text colour map.
// font2: a bold cut of the same letters, height 10, ink 1, 255 transparent.
// font3 (most screens' text): height 10, ink 1, 255 transparent; lines are 12 pixels apart.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "shell/fonts.h"
#include "tools/mkdata/kit.h"

namespace mkdata {

namespace {

struct GlyphArt {
    int code;
    const char* rows; // up to ten rows separated by spaces, '#' ink; "." an empty row
};

// Printable ASCII, then the German letters in Latin-1.
const GlyphArt GLYPHS[] = {
    {'!', ". # # # # # . #"},
    {'"', ". #.# #.#"},
    {'#', ". .#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."},
    {'$', ". ..#.. .#### #.#.. .###. ..#.# ####. ..#.."},
    {'%', ". ##..# ##..# ...#. ..#.. .#... #..## #..##"},
    {'&', ". .##.. #..#. #.#.. .#... #.#.# #..#. .##.#"},
    {'\'', ". # #"},
    {'(', ". ..# .#. #.. #.. #.. .#. ..#"},
    {')', ". #.. .#. ..# ..# ..# .#. #.."},
    {'*', ". . #.#.# .###. ##### .###. #.#.#"},
    {'+', ". . ..#.. ..#.. ##### ..#.. ..#.."},
    {',', ". . . . . . .# .# #."},
    {'-', ". . . . #### . ."},
    {'.', ". . . . . . . #"},
    {'/', ". ....# ....# ...#. ..#.. .#... #.... #...."},
    {'0', ". .###. #...# #..## #.#.# ##..# #...# .###."},
    {'1', ". .#. ##. .#. .#. .#. .#. ###"},
    {'2', ". .###. #...# ....# ...#. ..#.. .#... #####"},
    {'3', ". ####. ....# ....# .###. ....# ....# ####."},
    {'4', ". ...#. ..##. .#.#. #..#. ##### ...#. ...#."},
    {'5', ". ##### #.... ####. ....# ....# #...# .###."},
    {'6', ". ..##. .#... #.... ####. #...# #...# .###."},
    {'7', ". ##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ". .###. #...# #...# .###. #...# #...# .###."},
    {'9', ". .###. #...# #...# .#### ....# ...#. .##.."},
    {':', ". . . . # . . #"},
    {';', ". . . . .# . .# .# #."},
    {'<', ". ...# ..#. .#.. #... .#.. ..#. ...#"},
    {'=', ". . . #### . #### ."},
    {'>', ". #... .#.. ..#. ...# ..#. .#.. #..."},
    {'?', ". .###. #...# ....# ...#. ..#.. . ..#.."},
    {'@', ". .###. #...# #.### #.#.# #.### #.... .###."},
    {'A', ". .###. #...# #...# ##### #...# #...# #...#"},
    {'B', ". ####. #...# #...# ####. #...# #...# ####."},
    {'C', ". .###. #...# #.... #.... #.... #...# .###."},
    {'D', ". ####. #...# #...# #...# #...# #...# ####."},
    {'E', ". ##### #.... #.... ####. #.... #.... #####"},
    {'F', ". ##### #.... #.... ####. #.... #.... #...."},
    {'G', ". .###. #...# #.... #.### #...# #...# .####"},
    {'H', ". #...# #...# #...# ##### #...# #...# #...#"},
    {'I', ". ### .#. .#. .#. .#. .#. ###"},
    {'J', ". ..### ...#. ...#. ...#. ...#. #..#. .##.."},
    {'K', ". #...# #..#. #.#.. ##... #.#.. #..#. #...#"},
    {'L', ". #.... #.... #.... #.... #.... #.... #####"},
    {'M', ". #...# ##.## #.#.# #.#.# #...# #...# #...#"},
    {'N', ". #...# ##..# #.#.# #..## #...# #...# #...#"},
    {'O', ". .###. #...# #...# #...# #...# #...# .###."},
    {'P', ". ####. #...# #...# ####. #.... #.... #...."},
    {'Q', ". .###. #...# #...# #...# #.#.# #..#. .##.#"},
    {'R', ". ####. #...# #...# ####. #.#.. #..#. #...#"},
    {'S', ". .###. #...# #.... .###. ....# #...# .###."},
    {'T', ". ##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'U', ". #...# #...# #...# #...# #...# #...# .###."},
    {'V', ". #...# #...# #...# #...# #...# .#.#. ..#.."},
    {'W', ". #...# #...# #...# #.#.# #.#.# #.#.# .#.#."},
    {'X', ". #...# #...# .#.#. ..#.. .#.#. #...# #...#"},
    {'Y', ". #...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."},
    {'Z', ". ##### ....# ...#. ..#.. .#... #.... #####"},
    {'[', ". ### #.. #.. #.. #.. #.. ###"},
    {'\\', ". #.... #.... .#... ..#.. ...#. ....# ....#"},
    {']', ". ### ..# ..# ..# ..# ..# ###"},
    {'^', ". ..#.. .#.#. #...#"},
    {'_', ". . . . . . . . #####"},
    {'`', ". #. .#"},
    {'a', ". . . .###. ....# .#### #...# .####"},
    {'b', ". #.... #.... ####. #...# #...# #...# ####."},
    {'c', ". . . .### #... #... #... .###"},
    {'d', ". ....# ....# .#### #...# #...# #...# .####"},
    {'e', ". . . .###. #...# ##### #.... .###."},
    {'f', ". ..## .#.. .#.. ###. .#.. .#.. .#.."},
    {'g', ". . . .#### #...# #...# #...# .#### ....# .###."},
    {'h', ". #.... #.... ####. #...# #...# #...# #...#"},
    {'i', ". .#. . ##. .#. .#. .#. ###"},
    {'j', ". ..# . .## ..# ..# ..# ..# #.# .#."},
    {'k', ". #... #... #..# #.#. ##.. #.#. #..#"},
    {'l', ". ##. .#. .#. .#. .#. .#. ###"},
    {'m', ". . . ##.#. #.#.# #.#.# #.#.# #.#.#"},
    {'n', ". . . ####. #...# #...# #...# #...#"},
    {'o', ". . . .###. #...# #...# #...# .###."},
    {'p', ". . . ####. #...# #...# #...# ####. #.... #...."},
    {'q', ". . . .#### #...# #...# #...# .#### ....# ....#"},
    {'r', ". . . #.##. ##..# #.... #.... #...."},
    {'s', ". . . .#### #.... .###. ....# ####."},
    {'t', ". .#.. .#.. ###. .#.. .#.. .#.# ..#."},
    {'u', ". . . #...# #...# #...# #..## .##.#"},
    {'v', ". . . #...# #...# #...# .#.#. ..#.."},
    {'w', ". . . #...# #...# #.#.# #.#.# .#.#."},
    {'x', ". . . #...# .#.#. ..#.. .#.#. #...#"},
    {'y', ". . . #...# #...# #...# #...# .#### ....# .###."},
    {'z', ". . . ##### ...#. ..#.. .#... #####"},
    {'{', ". ..# .#. .#. #.. .#. .#. ..#"},
    {'|', ". # # # # # # # #"},
    {'}', ". #.. .#. .#. ..# .#. .#. #.."},
    {'~', ". . . .#... #.#.# ...#."},
    {0xC4, ".#.#. . .###. #...# ##### #...# #...# #...#"},       // A umlaut
    {0xD6, ".#.#. . .###. #...# #...# #...# #...# .###."},       // O umlaut
    {0xDC, ".#.#. . #...# #...# #...# #...# #...# .###."},       // U umlaut
    {0xDF, ". .##.. #..#. #..#. #.##. #...# #...# #.##. #...."}, // sharp s
    {0xE4, ". .#.#. . .###. ....# .#### #...# .####"},           // a umlaut
    {0xF6, ". .#.#. . .###. #...# #...# #...# .###."},           // o umlaut
    {0xFC, ". .#.#. . #...# #...# #...# #..## .##.#"},           // u umlaut
};

constexpr int FONT_HEIGHT = 10;
constexpr int SPACE_WIDTH = 4;

// The ink of one glyph as rows of flags, and its width without the spacing column.
struct Ink {
    std::vector<std::string> rows;
    int width = 0;
};

Ink parse_art(const char* art) {
    Ink ink;
    std::istringstream in(art);
    std::string row;
    while (in >> row && ink.rows.size() < FONT_HEIGHT) {
        ink.rows.push_back(row);
        const size_t last = row.find_last_of('#');
        if (last != std::string::npos) ink.width = std::max(ink.width, static_cast<int>(last) + 1);
    }
    ink.rows.resize(FONT_HEIGHT);
    return ink;
}

bool inked(const Ink& ink, int x, int y) {
    const std::string& r = ink.rows[static_cast<size_t>(y)];
    return x >= 0 && x < static_cast<int>(r.size()) && r[static_cast<size_t>(x)] == '#';
}

std::vector<FontGlyph> make_glyphs(bool bold, uint8_t background) {
    std::vector<FontGlyph> glyphs(256);
    auto blank = [&](int width) {
        FontGlyph g;
        g.width = width;
        g.pixels.assign(static_cast<size_t>(width) * FONT_HEIGHT, background);
        return g;
    };
    glyphs[' '] = blank(SPACE_WIDTH);
    for (const GlyphArt& art : GLYPHS) {
        const Ink ink = parse_art(art.rows);
        const int extra = bold ? 1 : 0;
        FontGlyph g = blank(ink.width + extra + 1);
        for (int y = 0; y < FONT_HEIGHT; ++y)
            for (int x = 0; x < ink.width + extra; ++x)
                if (inked(ink, x, y) || (bold && inked(ink, x - 1, y)))
                    g.pixels[static_cast<size_t>(y * g.width + x)] = K_INK;
        glyphs[static_cast<size_t>(art.code)] = std::move(g);
    }
    return glyphs;
}

} // namespace

std::vector<uint8_t> kit_font_file(int which) {
    switch (which) {
    case 1:
        return build_font_file(FONT_HEIGHT, K_BLACK, make_glyphs(false, K_BLACK));
    case 2:
        return build_font_file(FONT_HEIGHT, K_TRANSPARENT, make_glyphs(true, K_TRANSPARENT));
    default:
        return build_font_file(FONT_HEIGHT, K_TRANSPARENT, make_glyphs(false, K_TRANSPARENT));
    }
}

const Font* kit_font(int which) {
    static std::unique_ptr<Font> fonts[3];
    const int i = (which < 1 || which > 3) ? 2 : which - 1;
    if (!fonts[i]) {
        const std::vector<uint8_t> bytes = kit_font_file(i + 1);
        fonts[i] = font_from_bytes(bytes.data(), bytes.size());
    }
    return fonts[i].get();
}

bool write_font_data() {
    bool ok = true;
    for (int which = 1; which <= 3; ++which)
        ok = write_data_file("shapes\\hyfnt" + std::to_string(which) + ".fnt", kit_font_file(which)) && ok;
    return ok;
}

} // namespace mkdata
