// The palette of the kit and the planet colour tables derived from it.
//
// Layout: 0 black, 1 the fonts' ink (cream), 2..15 dark steel tones, 16..31 a grey ramp, 32..51
// the blues of space (34 and 35 are the near-black of normal space; the movement highlight maps
// into the brighter 36..49), 52..67 and 68..83 two green ramps (the placement highlight maps
// space colours into them), 84..111 olives, 112..127 browns, 128..143 reds (134 a red ink),
// 144..159 oranges, 160..175 purples, 176..191 earth, 192..207 sand, 208..223 golds (220 an
// orange ink), 224..237 the seven race colours (dark, light), 238..239 deep space, 240..254 the
// interface's inks and panels, 255 the transparent marker (a loud magenta that art never uses).
#include <array>
#include <cstring>

#include "shell/palette.h"
#include "tools/mkdata/kit.h"

namespace mkdata {

namespace {

struct Rgb {
    int r, g, b;
};

using Palette = std::array<std::array<uint8_t, 4>, 256>;

void put(Palette& p, int i, Rgb c) {
    p[static_cast<size_t>(i)] = {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r), 0};
}

// Colours first..last from a to b; `ease` makes the dark end rise slowly (t squared).
void ramp(Palette& p, int first, int last, Rgb a, Rgb b, bool ease = false) {
    const int d = last - first;
    for (int i = first; i <= last; ++i) {
        const int n = i - first;
        const int num = ease ? n * n : n, den = ease ? d * d : d;
        put(p, i, Rgb{a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den, a.b + (b.b - a.b) * num / den});
    }
}

Palette build_palette() {
    Palette p{};
    put(p, 0, {0, 0, 0});
    put(p, 1, {240, 232, 200});
    ramp(p, 2, 15, {30, 32, 40}, {150, 158, 172});
    ramp(p, 16, 31, {20, 20, 22}, {236, 236, 232});
    ramp(p, 32, 51, {4, 6, 20}, {150, 190, 255}, true);
    ramp(p, 52, 67, {10, 44, 14}, {170, 245, 150});
    ramp(p, 68, 83, {6, 26, 14}, {70, 150, 96});
    ramp(p, 84, 111, {40, 48, 12}, {225, 232, 130});
    ramp(p, 112, 127, {42, 26, 12}, {196, 148, 96});
    ramp(p, 128, 134, {44, 0, 0}, {232, 40, 28});
    ramp(p, 135, 143, {244, 74, 60}, {255, 196, 186});
    ramp(p, 144, 159, {64, 26, 0}, {255, 204, 128});
    ramp(p, 160, 175, {32, 8, 44}, {222, 166, 244});
    ramp(p, 176, 191, {38, 32, 22}, {204, 184, 152});
    ramp(p, 192, 207, {84, 66, 34}, {252, 234, 176});
    ramp(p, 208, 223, {64, 42, 0}, {255, 236, 130});
    put(p, 220, {255, 160, 32});
    // The seven races: dark and light of each.
    static const Rgb races[7][2] = {
        {{120, 20, 16}, {236, 70, 56}},   {{20, 40, 130}, {80, 140, 250}},  {{16, 96, 30}, {90, 220, 90}},
        {{140, 120, 10}, {250, 230, 70}}, {{90, 24, 120}, {200, 110, 240}}, {{10, 100, 110}, {90, 220, 230}},
        {{150, 70, 10}, {250, 160, 60}},
    };
    for (int r = 0; r < 7; ++r) {
        put(p, 224 + 2 * r, races[r][0]);
        put(p, 225 + 2 * r, races[r][1]);
    }
    put(p, 238, {6, 6, 22});
    put(p, 239, {10, 12, 30});
    put(p, 240, {255, 255, 255});
    put(p, 241, {236, 228, 176});
    put(p, 242, {150, 240, 150});
    put(p, 243, {255, 216, 64});
    put(p, 244, {192, 192, 196});
    put(p, 245, {128, 128, 134});
    put(p, 246, {72, 72, 80});
    put(p, 247, {84, 110, 150});
    put(p, 248, {26, 34, 54});
    put(p, 249, {140, 230, 240});
    put(p, 250, {250, 250, 222});
    put(p, 251, {50, 64, 96});
    put(p, 252, {4, 4, 12});
    put(p, 253, {8, 8, 18});
    put(p, 254, {14, 14, 28});
    put(p, 255, {255, 0, 255});
    return p;
}

const Palette& palette() {
    static const Palette p = build_palette();
    return p;
}

struct TableRecipe {
    Rgb tint;
    int amount; // out of 256
};

// Per planet (mars, earth, moon, venus) and kind (movement, placement): the colour each colour
// is pulled towards, and how far.
const TableRecipe RECIPES[4][2] = {
    {{{255, 226, 196}, 84}, {{60, 220, 90}, 104}},
    {{{220, 255, 255}, 72}, {{70, 230, 110}, 96}},
    {{{255, 255, 255}, 96}, {{80, 220, 120}, 110}},
    {{{255, 250, 210}, 80}, {{60, 210, 80}, 100}},
};

} // namespace

const uint8_t* kit_palette() {
    return palette()[0].data();
}

uint8_t nearest_colour(int red, int green, int blue) {
    const Palette& p = palette();
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 255; ++i) {
        const long dr = red - p[static_cast<size_t>(i)][2], dg = green - p[static_cast<size_t>(i)][1],
                   db = blue - p[static_cast<size_t>(i)][0];
        const long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return static_cast<uint8_t>(best);
}

std::vector<uint8_t> planet_colour_table(int planet, int kind) {
    const TableRecipe& r = RECIPES[planet & 3][kind & 1];
    const Palette& p = palette();
    std::vector<uint8_t> table(256);
    for (int v = 0; v < 255; ++v) {
        const auto& c = p[static_cast<size_t>(v)];
        const int red = c[2] + (r.tint.r - c[2]) * r.amount / 256;
        const int green = c[1] + (r.tint.g - c[1]) * r.amount / 256;
        const int blue = c[0] + (r.tint.b - c[0]) * r.amount / 256;
        table[static_cast<size_t>(v)] = nearest_colour(red, green, blue);
    }
    table[255] = 255;
    return table;
}

bool write_palette_data() {
    uint8_t colours[256][4];
    std::memcpy(colours, kit_palette(), sizeof colours);
    bool ok = write_data_file("palette.bmp", build_palette_bmp(colours));
    // The tables in the order of their files: mars, earth, moon, venus; movement then placement.
    for (int t = 0; t < PLANET_TABLE_COUNT; ++t)
        ok = write_data_file(PLANET_TABLE_FILES[t].path, planet_colour_table(t / 2, t % 2)) && ok;
    return ok;
}

} // namespace mkdata
