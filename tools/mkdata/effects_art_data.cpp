// The effect animations: the ground explosion "shapes\t-exp.shp" (one hex cell, drawn at the cell's
// corner), one space explosion per race ("shapes\cexp1.shp" .. "shapes\xexp1.shp", each larger
// than a cell and drawn at the race's offset so that its centre falls on the cell's centre) and
// the ion storm "shapes\ionstorm.shp" (drawn at (-20, -30), spreading over the storm hex and its
// neighbours). All of it drawn here, procedurally.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rules/hex_explosion.h"
#include "rules/ion_storm.h"
#include "shell/shape_format.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"

namespace mkdata {
namespace {

constexpr int CELL_W = 59;
constexpr int CELL_H = 50;
constexpr int GROUND_FRAMES = 8;
constexpr int RACE_FRAMES = 12;
constexpr int STORM_FRAMES = 8;
constexpr double PI = 3.14159265358979323846;

// A small, fixed pseudo-random sequence, so that the art is the same on every run.
struct Sparks {
    uint32_t state;
    explicit Sparks(uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xFFFF) / 65535.0;
    }
};

// The fire ramp from the hot centre outwards, darker as the blast cools (heat 0..1).
uint8_t fire_colour(double heat) {
    if (heat > 0.8) return K_WHITE;
    if (heat > 0.6) return K_YELLOW;
    if (heat > 0.4) return K_ORANGE;
    if (heat > 0.2) return K_RED;
    return K_GREY_DARK;
}

// One frame of a blast centred on (cx, cy): a fireball that swells and cools, a shock ring and
// flying debris. `style` varies the look from race to race.
void draw_blast(Canvas& c, double cx, double cy, double max_radius, int frame, int frames, int style, uint8_t dark,
                uint8_t light) {
    const double t = (frame + 1.0) / frames; // 0..1 over the animation
    const double ball = max_radius * (0.25 + 0.45 * std::sin(std::min(t, 0.9) * PI / 1.8));
    const double cool = t; // the later the frame, the cooler the fire
    for (int ring = 4; ring >= 1; --ring) {
        const double r = ball * ring / 4.0 * (t > 0.75 ? 1.0 - (t - 0.75) * 2.0 : 1.0);
        if (r < 1) continue;
        const double heat = 1.0 - ring / 5.0 - cool * 0.5;
        c.paint(cx, cy, r, fire_colour(heat), [style](double x, double y) {
            const double a = std::atan2(y, x);
            const double wobble = 1.0 + 0.12 * std::sin(a * (3 + style));
            return x * x + y * y <= wobble * wobble;
        });
    }
    // The shock ring, in the race's colours, running out to the edge of the frame.
    const double ring_r = max_radius * t;
    if (ring_r > 2) {
        const uint8_t ring_colour = frame % 2 ? light : dark;
        c.paint(cx, cy, ring_r, ring_colour, [ring_r](double x, double y) {
            const double d = std::sqrt(x * x + y * y);
            return d <= 1.0 && d >= 1.0 - 2.0 / ring_r;
        });
    }
    // Debris: streaks flying out along fixed directions.
    Sparks sparks(1000u + static_cast<uint32_t>(style) * 77u);
    const int pieces = 10 + 2 * style;
    for (int k = 0; k < pieces; ++k) {
        const double angle = sparks.next() * 2 * PI;
        const double speed = 0.4 + 0.6 * sparks.next();
        const double d = max_radius * speed * t;
        const int x0 = static_cast<int>(cx + std::cos(angle) * d * 0.8);
        const int y0 = static_cast<int>(cy + std::sin(angle) * d * 0.8);
        const int x1 = static_cast<int>(cx + std::cos(angle) * d);
        const int y1 = static_cast<int>(cy + std::sin(angle) * d);
        c.line(x0, y0, x1, y1, k % 3 ? uint8_t{K_ORANGE} : light);
    }
}

std::vector<ShapeFrameImage> ground_explosion() {
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < GROUND_FRAMES; ++f) {
        Canvas c(CELL_W, CELL_H);
        // A ground blast: a mushroom of smoke and fire rising from the cell's centre.
        draw_blast(c, CELL_W / 2.0, CELL_H / 2.0 + 4, 20, f, GROUND_FRAMES, 0, K_GREY_DARK, K_GREY);
        const int rise = f * 2;
        if (f > 1)
            c.paint(CELL_W / 2.0, CELL_H / 2.0 - rise, 6 + f, f < 5 ? K_GREY : K_GREY_DARK,
                    [](double x, double y) { return x * x + 1.6 * y * y <= 1; });
        frames.push_back(c.frame());
    }
    return frames;
}

// A race's space explosion: the canvas is as large as the offset puts its centre on the cell's
// centre, so (-dx, -dy) is the cell's corner inside it.
std::vector<ShapeFrameImage> race_explosion(int race) {
    const int dx = race_explosion_dx[race], dy = race_explosion_dy[race];
    const int width = CELL_W - 2 * dx, height = CELL_H - 2 * dy;
    const uint8_t dark = static_cast<uint8_t>(K_RACE_BASE + 2 * race), light = static_cast<uint8_t>(dark + 1);
    const double radius = std::min(width, height) / 2.0 - 1;
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < RACE_FRAMES; ++f) {
        Canvas c(width, height);
        draw_blast(c, width / 2.0, height / 2.0, radius, f, RACE_FRAMES, race + 1, dark, light);
        frames.push_back(c.frame());
    }
    return frames;
}

// The ion storm: crackling arcs around a swirling cloud over the storm hex and its neighbours.
std::vector<ShapeFrameImage> ion_storm() {
    const int cx = -IONSTORM_DX + CELL_W / 2, cy = -IONSTORM_DY + CELL_H / 2;
    const int width = 2 * cx, height = 2 * cy;
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < STORM_FRAMES; ++f) {
        Canvas c(width, height);
        const double turn = f * PI / 4;
        c.paint(cx, cy, std::min(cx, cy) - 4, K_DARK_GREY, [turn](double x, double y) {
            const double r = std::sqrt(x * x + y * y);
            const double a = std::atan2(y, x) + turn;
            return r <= 1.0 && std::fmod(a + r * 6 + 4 * PI, PI / 2) < PI / 5;
        });
        Sparks arcs(500u + static_cast<uint32_t>(f));
        for (int k = 0; k < 6; ++k) {
            double x = cx, y = cy;
            const double angle = arcs.next() * 2 * PI;
            for (int seg = 0; seg < 6; ++seg) {
                const double nx = x + std::cos(angle + (arcs.next() - 0.5)) * 7;
                const double ny = y + std::sin(angle + (arcs.next() - 0.5)) * 7;
                c.line(static_cast<int>(x), static_cast<int>(y), static_cast<int>(nx), static_cast<int>(ny),
                       seg % 2 ? K_CYAN : K_WHITE);
                x = nx;
                y = ny;
            }
        }
        frames.push_back(c.frame());
    }
    return frames;
}

} // namespace

bool write_effects_art() {
    bool ok = write_data_file(GROUND_EXPLOSION_SHAPES, build_shape_file(ground_explosion()));
    for (int race = 0; race < NUM_RACES; ++race)
        ok = write_data_file(RACE_EXPLOSION_SHAPES[race], build_shape_file(race_explosion(race))) && ok;
    ok = write_data_file(IONSTORM_SHAPES, build_shape_file(ion_storm())) && ok;
    return ok;
}

} // namespace mkdata
