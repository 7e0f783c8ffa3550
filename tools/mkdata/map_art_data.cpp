// The pictures the maps show: the space backgrounds, nebulae, rifts, black holes, planets,
// asteroid fields and named objects of the space map, the hex grid lines and cursor, and the
// terrain, river, landing-zone and city pictures of the four planet types. Every picture is one
// hex cell (59 x 50) drawn procedurally; animated overlays have 32 frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/canvas.h"
#include "tools/mkdata/map_kit.h"
#include "world/world_builder.h"

namespace mkdata {

namespace {

constexpr int CELL_W = 59;
constexpr int CELL_H = 50;

// A small deterministic generator for the art's scatter.
struct ArtRandom {
    uint32_t state;
    int next(int n) {
        state = state * 1664525u + 1013904223u;
        return n > 0 ? static_cast<int>((state >> 8) % static_cast<uint32_t>(n)) : 0;
    }
};

// Whether a pixel lies inside the hex of a cell, `inset` pixels in from its edge.
bool in_hex(int x, int y, int inset = 0) {
    const double dy = std::fabs(y + 0.5 - CELL_H / 2.0);
    if (dy > CELL_H / 2.0 - inset) return false;
    const double slant = 15.0 * dy / (CELL_H / 2.0);
    return x + 0.5 >= slant + inset && x + 0.5 <= CELL_W - slant - inset;
}

uint8_t colour(int r, int g, int b) {
    return nearest_colour(r, g, b);
}

// A hex filled with a base colour and speckled with two others.
ShapeFrameImage ground_hex(ArtRandom& rnd, uint8_t base, uint8_t speck_a, uint8_t speck_b, int specks) {
    Canvas c(CELL_W, CELL_H);
    for (int y = 0; y < CELL_H; ++y)
        for (int x = 0; x < CELL_W; ++x)
            if (in_hex(x, y)) c.put(x, y, base);
    for (int k = 0; k < specks; ++k) {
        const int x = rnd.next(CELL_W), y = rnd.next(CELL_H);
        if (in_hex(x, y, 1)) c.put(x, y, k % 2 ? speck_a : speck_b);
    }
    return c.frame();
}

std::vector<ShapeFrameImage> ground_hexes(uint32_t seed, int count, int r, int g, int b) {
    ArtRandom rnd{seed};
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < count; ++f) {
        const int shade = (f % 5) * 6 - 12;
        frames.push_back(ground_hex(rnd, colour(r + shade, g + shade, b + shade), colour(r + 30, g + 30, b + 20),
                                    colour(r - 30, g - 30, b - 25), 40 + 10 * (f % 4)));
    }
    return frames;
}

// A hex of terrain with features drawn over the ground: `feature` paints one picture.
template <typename Feature>
std::vector<ShapeFrameImage> feature_hexes(uint32_t seed, int count, int r, int g, int b, Feature feature) {
    ArtRandom rnd{seed};
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < count; ++f) {
        Canvas c(CELL_W, CELL_H);
        const uint8_t base = colour(r, g, b);
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x)
                if (in_hex(x, y)) c.put(x, y, base);
        feature(c, rnd, f);
        frames.push_back(c.frame());
    }
    return frames;
}

void mountains(Canvas& c, ArtRandom& rnd, uint8_t rock, uint8_t snow) {
    for (int k = 0; k < 3; ++k) {
        const int cx = 14 + rnd.next(30), base = 34 + rnd.next(8), h = 14 + rnd.next(10);
        for (int y = base - h; y <= base; ++y) {
            const int half = (y - (base - h)) * 3 / 4;
            for (int x = cx - half; x <= cx + half; ++x)
                if (in_hex(x, y, 2)) c.put(x, y, y < base - h + 4 ? snow : rock);
        }
    }
}

void trees(Canvas& c, ArtRandom& rnd, uint8_t leaf, uint8_t trunk) {
    for (int k = 0; k < 9; ++k) {
        const int cx = 8 + rnd.next(43), cy = 10 + rnd.next(30);
        for (int y = -4; y <= 4; ++y)
            for (int x = -3; x <= 3; ++x)
                if (x * x * 2 + y * y <= 16 && in_hex(cx + x, cy + y, 1)) c.put(cx + x, cy + y, leaf);
        if (in_hex(cx, cy + 5, 1)) c.put(cx, cy + 5, trunk);
    }
}

void water(Canvas& c, ArtRandom& rnd, uint8_t deep, uint8_t light) {
    const double rx = 18 + rnd.next(6), ry = 13 + rnd.next(5);
    for (int y = 0; y < CELL_H; ++y)
        for (int x = 0; x < CELL_W; ++x) {
            const double u = (x - 29.5) / rx, v = (y - 25.0) / ry;
            if (u * u + v * v < 1.0 && in_hex(x, y, 1)) c.put(x, y, u * u + v * v < 0.5 ? deep : light);
        }
}

void craters(Canvas& c, ArtRandom& rnd, uint8_t rim, uint8_t floor) {
    for (int k = 0; k < 2; ++k) {
        const int cx = 16 + rnd.next(27), cy = 14 + rnd.next(22), r = 6 + rnd.next(6);
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                const int d = x * x + y * y;
                if (d <= r * r && in_hex(cx + x, cy + y, 1))
                    c.put(cx + x, cy + y, d >= (r - 2) * (r - 2) ? rim : floor);
            }
    }
}

// A river across the hex from one side to another, each frame another course.
void river(Canvas& c, int frame, uint8_t water_colour) {
    const int ends[8][4] = {{0, 25, 58, 25},  {15, 0, 44, 49}, {44, 0, 15, 49}, {0, 25, 44, 0},
                            {15, 49, 58, 25}, {0, 25, 44, 49}, {15, 0, 58, 25}, {29, 0, 29, 49}};
    const int* e = ends[frame % 8];
    for (int d = -2; d <= 2; ++d) {
        c.line(e[0], e[1] + d, (e[0] + e[2]) / 2 + d, (e[1] + e[3]) / 2, water_colour);
        c.line((e[0] + e[2]) / 2 + d, (e[1] + e[3]) / 2, e[2], e[3] + d, water_colour);
    }
}

std::vector<ShapeFrameImage> river_overlays(int count, uint8_t water_colour) {
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < count; ++f) {
        Canvas c(CELL_W, CELL_H);
        river(c, f, water_colour);
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x)
                if (!in_hex(x, y)) c.put(x, y, K_TRANSPARENT);
        frames.push_back(c.frame());
    }
    return frames;
}

// ---------------------------------------------------------------------------------------------
// Space

std::vector<ShapeFrameImage> star_fields() {
    ArtRandom rnd{0x5747u};
    std::vector<ShapeFrameImage> frames;
    // The near-black of space is drawn in the entries 32 and 33, which the movement highlight lights
    // to the same blue as the unexplored haze and the placement highlight to the same green: a hex
    // in reach looks plainly lit whether explored or not.
    const uint8_t deep = 32, stars[3] = {K_WHITE, colour(200, 200, 255), colour(255, 230, 160)};
    for (int f = 0; f < STARS_FRAME_COUNT; ++f) {
        Canvas c(CELL_W, CELL_H);
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x)
                if (in_hex(x, y)) c.put(x, y, (x + y + f) % 7 ? deep : 33);
        for (int k = 0; k < 4 + f % 5; ++k) {
            const int x = rnd.next(CELL_W), y = rnd.next(CELL_H);
            if (in_hex(x, y, 1)) c.put(x, y, stars[k % 3]);
        }
        frames.push_back(c.frame());
    }
    return frames;
}

// A soft blob of colour: every other pixel in a checker, so that the stars show through.
std::vector<ShapeFrameImage> clouds(uint32_t seed, int count, int r, int g, int b) {
    ArtRandom rnd{seed};
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < count; ++f) {
        Canvas c(CELL_W, CELL_H);
        const uint8_t inner = colour(r, g, b), outer = colour(r / 2, g / 2, b / 2);
        for (int k = 0; k < 4; ++k) {
            const int cx = 14 + rnd.next(30), cy = 12 + rnd.next(26), rr = 9 + rnd.next(8);
            for (int y = -rr; y <= rr; ++y)
                for (int x = -rr; x <= rr; ++x) {
                    const int d = x * x + y * y;
                    if (d > rr * rr || !in_hex(cx + x, cy + y) || (cx + x + cy + y) % 2) continue;
                    c.put(cx + x, cy + y, d < rr * rr / 3 ? inner : outer);
                }
        }
        frames.push_back(c.frame());
    }
    return frames;
}

std::vector<ShapeFrameImage> rifts(int count) {
    std::vector<ShapeFrameImage> frames;
    const uint8_t glow = colour(255, 120, 60), core = colour(255, 240, 200);
    for (int f = 0; f < count; ++f) {
        Canvas c(CELL_W, CELL_H);
        river(c, f, glow);
        const int ends[2] = {f * 7 % 50, 49 - f * 5 % 50};
        c.line(4, ends[0], 54, ends[1], core);
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x)
                if (!in_hex(x, y)) c.put(x, y, K_TRANSPARENT);
        frames.push_back(c.frame());
    }
    return frames;
}

// 32 frames of a disc turning: the shading band moves round with the frame.
template <typename Shade> std::vector<ShapeFrameImage> turning_disc(double radius, Shade shade) {
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < ANIMATED_OVERLAY_FRAMES; ++f) {
        Canvas c(CELL_W, CELL_H);
        const double turn = 2.0 * M_PI * f / ANIMATED_OVERLAY_FRAMES;
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x) {
                const double u = (x + 0.5 - CELL_W / 2.0) / radius, v = (y + 0.5 - CELL_H / 2.0) / radius;
                const double d = u * u + v * v;
                if (d >= 1.0) continue;
                const int s = shade(u, v, d, turn);
                if (s >= 0) c.put(x, y, static_cast<uint8_t>(s));
            }
        frames.push_back(c.frame());
    }
    return frames;
}

struct PlanetLook {
    int r, g, b;
    int band_r, band_g, band_b;
};

constexpr PlanetLook planet_looks[KIT_PLANET_PICTURES] = {
    {190, 90, 50, 140, 60, 40},     {210, 120, 70, 160, 80, 50},    {170, 70, 60, 230, 150, 110},   // type 1
    {220, 200, 130, 180, 160, 90},  {200, 170, 110, 240, 220, 170}, {190, 190, 150, 150, 140, 100}, // type 2
    {60, 110, 200, 70, 150, 70},    {50, 130, 180, 110, 160, 90},   {70, 100, 190, 220, 220, 230},  // type 3
    {160, 160, 160, 110, 110, 110}, {180, 175, 165, 130, 125, 120}, {140, 150, 160, 90, 100, 110},  // type 4
};

std::vector<ShapeFrameImage> planet_frames(int picture) {
    const PlanetLook& l = planet_looks[picture % KIT_PLANET_PICTURES];
    const uint8_t body = colour(l.r, l.g, l.b), band = colour(l.band_r, l.band_g, l.band_b);
    const uint8_t dark = colour(l.r / 3, l.g / 3, l.b / 3);
    const double radius = 17.0 + picture % 3 * 2.0;
    return turning_disc(radius, [&](double u, double v, double d, double turn) {
        // Longitude bands that drift with the frame; the lower right lies in shadow.
        const double lon = std::asin(std::clamp(u / std::sqrt(std::max(1e-9, 1.0 - v * v)), -1.0, 1.0));
        const bool banded = std::fmod(lon + turn + 8.0 * M_PI, M_PI / 2.0) < M_PI / 6.0;
        if (u * 0.6 + v * 0.8 > 0.55 || d > 0.92) return static_cast<int>(dark);
        return static_cast<int>(banded ? band : body);
    });
}

std::vector<ShapeFrameImage> black_hole_frames() {
    const uint8_t ring_a = colour(150, 80, 200), ring_b = colour(230, 160, 255), core = K_BLACK;
    return turning_disc(21.0, [&](double u, double v, double d, double turn) {
        if (d < 0.2) return static_cast<int>(core);
        const double angle = std::atan2(v, u) + turn + 3.0 * std::sqrt(d);
        return static_cast<int>(std::fmod(angle + 8.0 * M_PI, M_PI / 2.0) < M_PI / 4.0 ? ring_a : ring_b);
    });
}

std::vector<ShapeFrameImage> asteroid_frames(int kind) {
    ArtRandom rnd{0xA57u + static_cast<uint32_t>(kind) * 977u};
    double rock_x[6], rock_y[6], rock_r[6];
    for (int k = 0; k < 6; ++k) {
        rock_x[k] = (rnd.next(30) - 15) / 22.0;
        rock_y[k] = (rnd.next(24) - 12) / 22.0;
        rock_r[k] = (3 + rnd.next(4 + kind % 3)) / 22.0;
    }
    const uint8_t rock = colour(120 + kind * 8, 105 + kind * 5, 90), lit = colour(190, 175, 150);
    return turning_disc(22.0, [&](double u, double v, double, double turn) {
        for (int k = 0; k < 6; ++k) {
            const double c = std::cos(turn * (k % 2 ? 1 : -1) / 4), s = std::sin(turn * (k % 2 ? 1 : -1) / 4);
            const double x = rock_x[k] * c - rock_y[k] * s, y = rock_x[k] * s + rock_y[k] * c;
            const double du = u - x, dv = v - y;
            if (du * du + dv * dv < rock_r[k] * rock_r[k]) return static_cast<int>(du + dv < 0 ? lit : rock);
        }
        return -1;
    });
}

std::vector<ShapeFrameImage> relic_frames(int kind) {
    const uint8_t hull = colour(150, 160, 170), light = kind ? colour(90, 255, 120) : colour(255, 80, 80);
    return turning_disc(18.0, [&](double u, double v, double d, double turn) {
        const double angle = std::atan2(v, u) + turn;
        if (d > 0.55 && d < 0.8)
            return static_cast<int>(std::fmod(angle + 8.0 * M_PI, M_PI / 3.0) < 0.3 ? light : hull);
        if (d < 0.15) return static_cast<int>(light);
        if (std::fabs(u) < 0.12 || std::fabs(v) < 0.12) return static_cast<int>(hull);
        return -1;
    });
}

// Hex grid lines: frames 0..3 the planet grids, 4 the space grid, 5 the cursor.
std::vector<ShapeFrameImage> hex_lines() {
    const uint8_t inks[6] = {K_GREY, colour(120, 110, 60), colour(40, 90, 40), colour(110, 60, 40), 36, K_YELLOW};
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < 6; ++f) {
        Canvas c(CELL_W, CELL_H);
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < CELL_W; ++x)
                if (in_hex(x, y) && !in_hex(x, y, f == 5 ? 2 : 1)) c.put(x, y, inks[f]);
        frames.push_back(c.frame());
    }
    // 6: the target marker of an attack, a red outline two pixels wide.
    Canvas target(CELL_W, CELL_H);
    for (int y = 0; y < CELL_H; ++y)
        for (int x = 0; x < CELL_W; ++x)
            if (in_hex(x, y) && !in_hex(x, y, 2)) target.put(x, y, K_RED);
    frames.push_back(target.frame());
    // 7..13 are not used; 14: a space hex nobody of the viewer's race has explored, a dim haze.
    Canvas pad(1, 1, K_BLACK);
    for (int f = 7; f <= 13; ++f)
        frames.push_back(pad.frame());
    Canvas haze(CELL_W, CELL_H);
    const uint8_t dim = colour(14, 16, 34), speck = colour(28, 30, 56);
    for (int y = 0; y < CELL_H; ++y)
        for (int x = 0; x < CELL_W; ++x)
            if (in_hex(x, y)) haze.put(x, y, (x * 7 + y * 13) % 29 == 0 ? speck : dim);
    frames.push_back(haze.frame());
    return frames;
}

// Landing zones: two markings, each a four-frame blink.
std::vector<ShapeFrameImage> landing_zone_frames() {
    std::vector<ShapeFrameImage> frames;
    const uint8_t inks[2] = {K_YELLOW, K_CYAN};
    for (int v = 0; v < KIT_LANDING_ZONE_MARKS; ++v)
        for (int phase = 0; phase < 4; ++phase) {
            Canvas c(CELL_W, CELL_H);
            const int r = 8 + 2 * phase;
            for (int a = 0; a < 360; a += 3) {
                const double t = a * M_PI / 180.0;
                c.put(29 + static_cast<int>(r * std::cos(t)), 25 + static_cast<int>(r * 0.8 * std::sin(t)), inks[v]);
            }
            c.line(29 - 4, 25, 29 + 4, 25, inks[v]);
            c.line(29, 21, 29, 29, inks[v]);
            frames.push_back(c.frame());
        }
    return frames;
}

std::vector<ShapeFrameImage> city_tiles() {
    ArtRandom rnd{0xC17u};
    std::vector<ShapeFrameImage> frames;
    const uint8_t walls[3] = {K_SILVER, K_STEEL, colour(200, 190, 160)}, roof = colour(150, 60, 50);
    for (int f = 0; f < KIT_CITY_TILES; ++f) {
        Canvas c(CELL_W, CELL_H);
        for (int k = 0; k < 6 + f % 3; ++k) {
            const int x = 12 + rnd.next(30), y = 12 + rnd.next(22), w = 4 + rnd.next(6), h = 4 + rnd.next(8);
            c.fill_rect(x, y, x + w, y + h, walls[k % 3]);
            c.fill_rect(x, y, x + w, y + 1, roof);
            c.frame_rect(x, y, x + w, y + h, K_BLACK);
        }
        frames.push_back(c.frame());
    }
    return frames;
}

bool write(const std::string& path, const std::vector<ShapeFrameImage>& frames) {
    return write_data_file(path, build_shape_file(frames));
}

} // namespace

bool write_map_art_data() {
    bool ok = write(STARS_SHAPES, star_fields());
    ok = write(NEBULA_SHAPES, clouds(0x4EB, KIT_NEBULA_FRAMES, 140, 60, 170)) && ok;
    ok = write(RIFT_SHAPES, rifts(KIT_RIFT_FRAMES)) && ok;
    ok = write(BLACK_HOLE_SHAPES, black_hole_frames()) && ok;
    for (int p = 0; p < KIT_PLANET_PICTURES; ++p) {
        char path[64];
        std::snprintf(path, sizeof path, PLANET_PICTURE_FORMAT, p);
        ok = write(path, planet_frames(p)) && ok;
    }
    for (int a = 1; a <= KIT_ASTEROID_SHAPES; ++a)
        ok = write("shapes\\Ast_" + std::to_string(a) + ".shp", asteroid_frames(a)) && ok;
    for (int r = 0; r < KIT_RELIC_SHAPES; ++r)
        ok = write("shapes\\" + kit_relic_shape(r), relic_frames(r)) && ok;
    ok = write("shapes\\hexlines.shp", hex_lines()) && ok;

    const int n = KIT_TERRAIN_FRAMES;
    // Type 1: a red desert with craters, mountains and rivers.
    ok = write("shapes\\marshex.shp", ground_hexes(0x101, MARS_BASE_FRAMES, 170, 90, 60)) && ok;
    ok = write("shapes\\mrscrat1.shp", feature_hexes(0x102, n, 170, 90, 60,
                                                     [](Canvas& c, ArtRandom& r, int) {
                                                         craters(c, r, colour(210, 130, 90), colour(120, 60, 40));
                                                     })) &&
         ok;
    ok = write("shapes\\marsmnt1.shp", feature_hexes(0x103, n, 170, 90, 60,
                                                     [](Canvas& c, ArtRandom& r, int) {
                                                         mountains(c, r, colour(120, 60, 40), colour(230, 190, 170));
                                                     })) &&
         ok;
    ok = write("shapes\\mrsriv1.shp", river_overlays(n, colour(90, 60, 140))) && ok;
    // Type 2: a hot yellow world with forests, mountains and lakes.
    ok = write("shapes\\venushex.shp", ground_hexes(0x201, n, 200, 180, 110)) && ok;
    ok = write("shapes\\vmnt1.shp", feature_hexes(0x202, n, 200, 180, 110,
                                                  [](Canvas& c, ArtRandom& r, int) {
                                                      mountains(c, r, colour(140, 120, 70), colour(240, 230, 190));
                                                  })) &&
         ok;
    ok = write("shapes\\vfor1.shp", feature_hexes(0x203, n, 200, 180, 110,
                                                  [](Canvas& c, ArtRandom& r, int) {
                                                      trees(c, r, colour(120, 140, 40), colour(90, 60, 30));
                                                  })) &&
         ok;
    ok = write("shapes\\vlake1.shp", feature_hexes(0x204, n, 200, 180, 110,
                                                   [](Canvas& c, ArtRandom& r, int) {
                                                       water(c, r, colour(160, 110, 40), colour(200, 150, 60));
                                                   })) &&
         ok;
    // Type 3: a green world with everything.
    ok = write("shapes\\earthhex.shp", ground_hexes(0x301, n, 80, 140, 60)) && ok;
    ok = write("shapes\\emnt1.shp",
               feature_hexes(0x302, n, 80, 140, 60,
                             [](Canvas& c, ArtRandom& r, int) { mountains(c, r, colour(110, 100, 90), K_WHITE); })) &&
         ok;
    ok = write("shapes\\efor1.shp", feature_hexes(0x303, n, 80, 140, 60,
                                                  [](Canvas& c, ArtRandom& r, int) {
                                                      trees(c, r, colour(30, 90, 30), colour(90, 60, 30));
                                                  })) &&
         ok;
    ok = write("shapes\\elake1.shp", feature_hexes(0x304, n, 80, 140, 60,
                                                   [](Canvas& c, ArtRandom& r, int) {
                                                       water(c, r, colour(30, 60, 160), colour(60, 110, 200));
                                                   })) &&
         ok;
    ok = write("shapes\\eriv1.shp",
               feature_hexes(0x305, n, 80, 140, 60,
                             [](Canvas& c, ArtRandom&, int f) { river(c, f, colour(50, 90, 200)); })) &&
         ok;
    // Type 4: a grey moon with craters and mountains.
    ok = write("shapes\\moonhex.shp", ground_hexes(0x401, n, 150, 150, 150)) && ok;
    ok = write("shapes\\moncrat1.shp", feature_hexes(0x402, n, 150, 150, 150,
                                                     [](Canvas& c, ArtRandom& r, int) {
                                                         craters(c, r, colour(200, 200, 200), colour(100, 100, 100));
                                                     })) &&
         ok;
    ok = write("shapes\\moonmnt1.shp", feature_hexes(0x403, n, 150, 150, 150,
                                                     [](Canvas& c, ArtRandom& r, int) {
                                                         mountains(c, r, colour(90, 90, 95), colour(220, 220, 225));
                                                     })) &&
         ok;

    ok = write(LANDING_ZONE_SHAPES, landing_zone_frames()) && ok;
    ok = write(CITY_TILE_SHAPES, city_tiles()) && ok;
    return ok;
}

} // namespace mkdata
