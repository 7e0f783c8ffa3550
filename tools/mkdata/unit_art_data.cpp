// The unit pictures: "shapes\spcunit1.shp" and "shapes\gndunt1.shp" (one frame for every frame a
// kit unit type names, drawn by its class in its race's colours), "shapes\econ.shp" (economic
// units, four frames each on planets), "shapes\misc.shp" (markers, badges, the landed
// transport and the Merchant) and the unit labels: strengths in "shapes\strn.shp" and tech levels
// in "shapes\tech.shp", each with its blink look in "shapes\strn1.shp" and "shapes\tech1.shp".
// All of it drawn here, procedurally, within one hex cell.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shell/fonts.h"
#include "shell/shape_format.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace mkdata {
namespace {

constexpr int CELL_W = 59;
constexpr int CELL_H = 50;
constexpr int NUM_RACES = 7;

uint8_t dark_of(int race) {
    return race >= 0 && race < NUM_RACES ? static_cast<uint8_t>(K_RACE_BASE + 2 * race) : uint8_t{K_GREY};
}
uint8_t light_of(int race) {
    return race >= 0 && race < NUM_RACES ? static_cast<uint8_t>(K_RACE_BASE + 2 * race + 1) : uint8_t{K_GREY_LIGHT};
}

// A unit's picture as a frame of its whole cell: the screens lay a picture's widget out by its
// frame's box and write the unit's tech level into it at a few pixels from its corner, so the box
// is the cell (59 x 50) whatever the size of the figure drawn in it.
ShapeFrameImage cell_frame(const Canvas& c) {
    ShapeFrameImage f = c.frame();
    f.x0 = f.y0 = 0;
    f.box_width = c.width();
    f.box_height = c.height();
    f.pixels.resize(static_cast<size_t>(f.box_width) * f.box_height);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            f.pixels[static_cast<size_t>(y * c.width() + x)] = c.at(x, y);
    return f;
}

// A hull pointing right: longer and wider for the big classes, with engines and a bridge.
ShapeFrameImage space_unit(int race, int unit_class) {
    Canvas c(CELL_W, CELL_H);
    const int size = 6 + (28 - std::min(unit_class, 28)) / 3; // battleships big, small craft small
    const int cx = CELL_W / 2, cy = CELL_H / 2;
    const uint8_t dark = dark_of(race), light = light_of(race);
    for (int dx = -size; dx <= size; ++dx) {
        const int half = std::max(1, (size - std::abs(dx - size / 3)) / 3 + 1);
        c.line(cx + dx, cy - half, cx + dx, cy + half, dark);
    }
    c.line(cx - size, cy, cx + size, cy, light);
    c.fill_rect(cx - size - 2, cy - 2, cx - size, cy + 2, K_ORANGE); // engines
    c.fill_rect(cx - 1, cy - 2, cx + 2, cy - 1, K_WHITE);            // bridge
    if (unit_class % 3 == 1) c.line(cx - size / 2, cy - size / 2, cx + size / 2, cy - size / 2, light);
    if (unit_class % 3 == 2) c.line(cx - size / 2, cy + size / 2, cx + size / 2, cy + size / 2, light);
    return cell_frame(c);
}

// Ground units by kind: tracked vehicles, infantry, guns, flyers.
ShapeFrameImage ground_unit(int race, int unit_class) {
    Canvas c(CELL_W, CELL_H);
    const int cx = CELL_W / 2, cy = CELL_H / 2;
    const uint8_t dark = dark_of(race), light = light_of(race);
    if (unit_class >= 23 && unit_class <= 28) { // flyers and skimmers
        c.line(cx - 10, cy, cx + 10, cy, dark);
        c.line(cx - 2, cy - 8, cx + 2, cy + 8, dark);
        c.line(cx - 1, cy - 8, cx + 3, cy + 8, light);
        c.fill_rect(cx + 8, cy - 1, cx + 11, cy + 1, light);
    } else if (unit_class == 5 || unit_class == 8 || unit_class == 10 || unit_class == 12) { // foot soldiers
        for (int k = -1; k <= 1; ++k) {
            const int x = cx + 7 * k;
            c.fill_rect(x - 1, cy - 7, x + 1, cy - 5, light);
            c.fill_rect(x - 2, cy - 4, x + 2, cy + 3, dark);
            c.line(x - 2, cy + 4, x - 2, cy + 8, dark);
            c.line(x + 2, cy + 4, x + 2, cy + 8, dark);
        }
    } else if (unit_class == 3 || unit_class == 4 || unit_class == 9 || unit_class == 11) { // guns
        c.fill_rect(cx - 9, cy + 1, cx + 5, cy + 6, dark);
        c.line(cx - 2, cy, cx + 12, cy - 8, light);
        c.line(cx - 2, cy + 1, cx + 12, cy - 7, light);
        c.fill_rect(cx - 8, cy + 7, cx + 4, cy + 8, K_BLACK);
    } else { // tracked and heavy units
        c.fill_rect(cx - 11, cy - 1, cx + 11, cy + 6, dark);
        c.fill_rect(cx - 5, cy - 6, cx + 5, cy - 1, light);
        c.line(cx + 5, cy - 4, cx + 15, cy - 4, light);
        c.fill_rect(cx - 11, cy + 7, cx + 11, cy + 9, K_BLACK);
    }
    return cell_frame(c);
}

// An unused frame: a small grey diamond, so that a wrong frame number shows as something.
ShapeFrameImage placeholder() {
    Canvas c(CELL_W, CELL_H);
    c.paint(CELL_W / 2.0, CELL_H / 2.0, 5, K_GREY, [](double x, double y) { return std::fabs(x) + std::fabs(y) <= 1; });
    return cell_frame(c);
}

std::vector<ShapeFrameImage> unit_frames(bool ground, int count) {
    std::vector<ShapeFrameImage> frames;
    frames.reserve(static_cast<size_t>(count));
    for (int f = 0; f < count; ++f)
        frames.push_back(placeholder());
    for (const UnitType& t : kit_unit_types()) {
        if ((t.ground != 0) != ground || t.econ || t.shape < 1 || t.shape > count) continue;
        const size_t f = static_cast<size_t>(t.shape - 1); // the file's frames are 1-based
        frames[f] = ground ? ground_unit(t.race, t.unit_class) : space_unit(t.race, t.unit_class);
    }
    return frames;
}

// Economic units: domes, mines, factories, plants, the military complex and the tech facility on
// planets, four frames of a slow glow each; frame 16 and the three after it the space dock.
std::vector<ShapeFrameImage> econ_frames() {
    std::vector<ShapeFrameImage> frames;
    // Each picture cycles through four frames on a planet: the Tech Facility's from 45 to 48.
    constexpr int COUNT = 49;
    for (int f = 0; f < COUNT; ++f) {
        Canvas c(CELL_W, CELL_H);
        const int cx = CELL_W / 2, cy = CELL_H / 2, phase = f % 4;
        const uint8_t glow = static_cast<uint8_t>(K_GREY + phase);
        if (f >= 16 && f < 20) { // space dock: a ring
            c.paint(cx, cy, 12, K_STEEL, [](double x, double y) {
                const double r = std::sqrt(x * x + y * y);
                return r <= 1 && r >= 0.6;
            });
            c.put(cx + (phase - 2) * 4, cy, K_YELLOW);
        } else if (f < 16) { // domes
            c.paint(cx, cy + 4, 12, K_CYAN, [](double x, double y) { return y <= 0 && x * x + y * y <= 1; });
            c.fill_rect(cx - 12, cy + 4, cx + 12, cy + 6, glow);
        } else if (f < 24) { // mines
            c.fill_rect(cx - 10, cy - 2, cx + 10, cy + 6, K_GREY_DARK);
            c.line(cx - 6, cy - 10, cx, cy - 2, glow);
            c.line(cx + 6, cy - 10, cx, cy - 2, glow);
        } else if (f < 28) { // plants
            c.fill_rect(cx - 8, cy - 8, cx - 3, cy + 6, K_SILVER);
            c.fill_rect(cx + 1, cy - 2, cx + 10, cy + 6, K_MID_GREY);
            c.fill_rect(cx - 8, cy - 10 - phase, cx - 3, cy - 9, K_PALE);
        } else if (f < 44) { // factories
            c.fill_rect(cx - 12, cy - 2, cx + 12, cy + 6, K_DARK_GREY);
            for (int k = 0; k < 3; ++k)
                c.fill_rect(cx - 10 + 8 * k, cy - 8, cx - 7 + 8 * k, cy - 2, glow);
        } else if (f == 44) { // military complex: spans its own and two neighbouring hexes
            c.fill_rect(cx - 14, cy - 6, cx + 14, cy + 8, K_STEEL);
            c.frame_rect(cx - 14, cy - 6, cx + 14, cy + 8, K_BLACK);
        } else { // tech facility, its light moving with the cycle
            c.paint(cx, cy, 10, K_TEXT_GREEN, [](double x, double y) { return std::fabs(x) + std::fabs(y) <= 1; });
            c.put(cx, cy - 2 + (f - 45), K_WHITE);
        }
        frames.push_back(c.frame());
    }
    return frames;
}

// The map's markers and badges: 0 ready marker, 1 damage marker, 2..8 city badges by race, 9 the
// landed transport, 10..16 cargo badges (1..7 units), 17 spare, 18 the Merchant, 19 spare.
std::vector<ShapeFrameImage> misc_frames() {
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < 20; ++f) {
        Canvas c(CELL_W, CELL_H);
        if (f == 0) {
            c.fill_rect(2, 2, 6, 6, K_TEXT_GREEN);
        } else if (f == 1) {
            // The damage mark is drawn at (38, 39) of its cell: its square stands at the frame's
            // corner, so that it stays inside the cell and a redraw of the cell alone covers it.
            c.fill_rect(2, 2, 6, 6, K_RED);
        } else if (f >= 2 && f <= 8) {
            c.fill_rect(2, CELL_H - 9, 8, CELL_H - 3, dark_of(f - 2));
            c.frame_rect(2, CELL_H - 9, 8, CELL_H - 3, light_of(f - 2));
        } else if (f == 9) {
            c.fill_rect(CELL_W / 2 - 10, CELL_H / 2 - 3, CELL_W / 2 + 10, CELL_H / 2 + 3, K_STEEL);
            c.fill_rect(CELL_W / 2 - 12, CELL_H / 2 + 4, CELL_W / 2 + 12, CELL_H / 2 + 5, K_BLACK);
        } else if (f >= 10 && f <= 16) {
            const int n = f - 9;
            for (int k = 0; k < n; ++k)
                c.fill_rect(CELL_W - 5 - 3 * k, CELL_H - 6, CELL_W - 4 - 3 * k, CELL_H - 3, K_YELLOW);
        } else if (f == 18) {
            c.fill_rect(CELL_W / 2 - 9, CELL_H / 2 - 4, CELL_W / 2 + 9, CELL_H / 2 + 4, K_GOLD_DARK);
            c.fill_rect(CELL_W / 2 - 5, CELL_H / 2 - 7, CELL_W / 2 + 5, CELL_H / 2 - 5, K_YELLOW);
            // The Merchant is a unit's picture too (the purchase screen shows it).
            frames.push_back(cell_frame(c));
            continue;
        } else {
            c.put(CELL_W / 2, CELL_H / 2, K_GREY);
        }
        frames.push_back(c.frame());
    }
    return frames;
}

// The unit labels: a small opaque plate under the unit with a number in the label font. Strengths
// sit on a plate of the race's colour, tech levels on a dark panel plate framed in the race's
// colour, so that the two kinds cannot be mistaken for each other. The blink look, shown every
// other 500 ms while the unit still has moves, turns the plate light and the number dark.
enum class LabelKind { STRENGTH, TECH };

ShapeFrameImage label(LabelKind kind, int race, int number, bool blink) {
    struct Look {
        uint8_t plate, edge, ink;
    };
    const uint8_t dark = dark_of(race), light = light_of(race);
    Look look{dark, light, K_WHITE};
    if (kind == LabelKind::STRENGTH && blink) look = {light, K_WHITE, K_BLACK};
    if (kind == LabelKind::TECH) look = blink ? Look{K_YELLOW, light, K_PANEL} : Look{K_PANEL, light, K_YELLOW};
    Canvas c(CELL_W, CELL_H);
    const int left = LABEL_LEFT, top = LABEL_TOP, right = left + LABEL_WIDTH - 1, bottom = top + LABEL_HEIGHT - 1;
    c.fill_rect(left, top, right, bottom, look.plate);
    c.frame_rect(left, top, right, bottom, look.edge);
    const Font* font = kit_font(1);
    const std::string text = std::to_string(number);
    // Digits fill glyph rows 1..7, so one row of plate shows above and below them; a glyph's
    // width counts one blank column after its ink, hence the + 1 when centring.
    c.text(left + (LABEL_WIDTH - text_width(font, text.c_str()) + 1) / 2, top + 1, font, text.c_str(), look.ink);
    return c.frame();
}

// Frame f of a label file belongs to the race with the highest first frame not above f and shows
// f - that first frame + 1. The frames between one race's last digit and the next race's first go
// on counting, so every frame of the file is a label.
std::vector<ShapeFrameImage> label_frames(LabelKind kind, bool blink) {
    const int* base = kind == LabelKind::STRENGTH ? strength_digit_base : tech_digit_base;
    const int digits = kind == LabelKind::STRENGTH ? STRENGTH_DIGITS : TECH_DIGITS;
    const int count = base[NUM_RACES - 1] + digits;
    std::vector<ShapeFrameImage> frames;
    for (int f = 0; f < count; ++f) {
        int race = 0;
        while (race + 1 < NUM_RACES && base[race + 1] <= f)
            ++race;
        frames.push_back(label(kind, race, f - base[race] + 1, blink));
    }
    return frames;
}

} // namespace

bool write_unit_art_data() {
    bool ok = write_data_file("shapes\\spcunit1.shp", build_shape_file(unit_frames(false, kit_space_frame_count())));
    ok = write_data_file("shapes\\gndunt1.shp", build_shape_file(unit_frames(true, kit_ground_frame_count()))) && ok;
    ok = write_data_file("shapes\\econ.shp", build_shape_file(econ_frames())) && ok;
    ok = write_data_file("shapes\\misc.shp", build_shape_file(misc_frames())) && ok;
    ok = write_data_file("shapes\\strn.shp", build_shape_file(label_frames(LabelKind::STRENGTH, false))) && ok;
    ok = write_data_file("shapes\\strn1.shp", build_shape_file(label_frames(LabelKind::STRENGTH, true))) && ok;
    ok = write_data_file("shapes\\tech.shp", build_shape_file(label_frames(LabelKind::TECH, false))) && ok;
    ok = write_data_file("shapes\\tech1.shp", build_shape_file(label_frames(LabelKind::TECH, true))) && ok;
    return ok;
}

} // namespace mkdata
