// The Neutron Bomb's pictures, "shapes\nuke.shp": frames 0 and 1 the weapon itself (a purchase row
// shows the frame its type names, 1), frames 2 on the blast over one hex cell, drawn at the cell's
// corner: a white flash that swells to the cell's edge and fades through a violet ring.
#include <cmath>
#include <vector>

#include "rules/unit_actions.h"
#include "shell/shape_format.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"

namespace mkdata {
namespace {

constexpr int CELL_W = 59;
constexpr int CELL_H = 50;
constexpr int BLAST_FRAMES = 10;

// The bomb: a steel casing with fins and a yellow band, lying across the cell.
ShapeFrameImage bomb_picture() {
    Canvas c(CELL_W, CELL_H);
    c.paint(CELL_W / 2.0, CELL_H / 2.0, 14, K_STEEL, [](double x, double y) { return x * x + 9 * y * y <= 1; });
    c.fill_rect(26, 20, 29, 30, K_YELLOW);
    c.line(12, 18, 16, 25, K_DARK_GREY);
    c.line(12, 32, 16, 25, K_DARK_GREY);
    c.line(12, 18, 12, 32, K_DARK_GREY);
    return c.frame();
}

ShapeFrameImage blast_frame(int f) {
    Canvas c(CELL_W, CELL_H);
    const double t = (f + 1.0) / BLAST_FRAMES;
    const double cx = CELL_W / 2.0, cy = CELL_H / 2.0;
    const double reach = CELL_H / 2.0 - 1;
    const double flash = reach * std::sin(std::min(t * 1.6, 1.0) * 1.5707963);
    // The flash: white inside, yellow, then a violet halo; it thins to a ring as it fades.
    const double hollow = t > 0.5 ? (t - 0.5) * 2 : 0.0;
    const uint8_t rings[3] = {K_WHITE, K_YELLOW, K_RACE_BASE + 9};
    for (int k = 2; k >= 0; --k) {
        const double r = flash * (1.0 - 0.25 * k);
        if (r < 1) continue;
        c.paint(cx, cy, r, rings[k], [hollow](double x, double y) {
            const double d = x * x + y * y;
            return d <= 1.0 && d >= hollow * hollow;
        });
    }
    return c.frame();
}

} // namespace

bool write_nuke_data() {
    std::vector<ShapeFrameImage> frames;
    frames.push_back(bomb_picture());
    frames.push_back(bomb_picture());
    for (int f = 0; f < BLAST_FRAMES; ++f)
        frames.push_back(blast_frame(f));
    return write_data_file(NUKE_SHAPES, build_shape_file(frames));
}

} // namespace mkdata
