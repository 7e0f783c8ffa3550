// Drawing the map view of the largest planet (125 x 125 hexes) into the main screen's rectangle
// with the kit's art: ground tiles on every hex, a unit with its strength label on every third hex,
// cities on some, the grid shown and one cell selected. Goals: a full redraw (every cell drawn
// anew, as after a change of view) under 2 ms, one cell under 50 us; the strip a 12-pixel scroll
// step redraws, and a whole drawing when nothing changed (the kept picture copied over the view),
// are timed beside them.
//
// The kit's pictures are written into a temporary game folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "mapscreen/map_view_draw.h"
#include "platform/platform.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/startup_data.h"

namespace {

struct LargestPlanetView {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT);
    tactical_map* view = nullptr;

    LargestPlanetView() {
        if (!bench::use_kit_game_folder()) return;
        screen_bitmap = Bitmap{pixels.data(), platform::SCREEN_WIDTH - 1, platform::SCREEN_HEIGHT - 1, 0, 0};
        misc_shapes = get_shape("shapes\\misc.shp");
        view = create_map_view(MAX_MAP_SIZE, MAX_MAP_SIZE);
        if (!view) return;
        set_up_map_view(view, planet_grid_frame(1));
        for (int i = 0; i < view->cell_count; ++i) {
            set_cell_terrain(view, i, 8, i % 8, "shapes\\earthhex.shp");
            if (i % 3 == 0) {
                set_cell_front_unit(view, i, i % 20, "shapes\\gndunt1.shp");
                set_cell_label(view, i, i % 40, "shapes\\strn.shp", "shapes\\strn1.shp");
                set_cell_units_shown(view, i, 1);
                set_cell_markers(view, i, i % 2, i % 5 == 0);
            }
            if (i % 17 == 0) {
                set_cell_overlay(view, i, i % 8, "shapes\\earthhex.shp");
                set_cell_overlay_shown(view, i, 1);
                set_cell_badge(view, i, 1 + i % 7);
            }
        }
        center_view_on_hex(view, 62 * MAX_MAP_SIZE + 62, 0);
        current_view = view;
        select_cell(view, 62 * MAX_MAP_SIZE + 62, 1);
        draw_map_view(view, 0, 0, 0, 0);
    }
};

LargestPlanetView& planet_view() {
    static LargestPlanetView v;
    return v;
}

// Every cell drawn anew: the kept picture of the last drawing is forgotten first, as when another
// map or another view is shown, so that the whole drawing cannot take cells from it.
void BM_FullRedraw(benchmark::State& state) {
    tactical_map* view = planet_view().view;
    if (!view) return state.SkipWithError("the kit's pictures did not load");
    for (auto _ : state) {
        forget_drawn_view();
        draw_map_view(view, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    // The share of the rectangle's pixels the drawing painted: near 1 when the art is there.
    int painted = 0;
    for (int y = view->viewport.top; y < view->viewport.bottom; ++y)
        for (int x = view->viewport.left; x < view->viewport.right; ++x)
            painted += screen_bitmap.pixels[y * platform::SCREEN_WIDTH + x] != 0;
    state.counters["painted"] = static_cast<double>(painted) / (view_width(view) * view_height(view));
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

// A whole drawing of the same view again, nothing changed: what every frame of an idle map costs
// (the cells' keys compared, the kept picture copied over the view's rectangle).
void BM_WholeDrawingUnchanged(benchmark::State& state) {
    tactical_map* view = planet_view().view;
    if (!view) return state.SkipWithError("the kit's pictures did not load");
    draw_map_view(view, 0, 0, 0, 0);
    for (auto _ : state) {
        draw_map_view(view, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WholeDrawingUnchanged)->Unit(benchmark::kMicrosecond);

void BM_OneCell(benchmark::State& state) {
    tactical_map* view = planet_view().view;
    if (!view) return state.SkipWithError("the kit's pictures did not load");
    const int hex = 62 * MAX_MAP_SIZE + 63;
    for (auto _ : state) {
        redraw_map_cell(view, hex, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OneCell)->Unit(benchmark::kMicrosecond);

// What a 12-pixel scroll step to the right redraws: the strip the shift uncovered.
void BM_ScrollStrip(benchmark::State& state) {
    tactical_map* view = planet_view().view;
    if (!view) return state.SkipWithError("the kit's pictures did not load");
    const int w = view_width(view), h = view_height(view);
    for (auto _ : state) {
        draw_map_view(view, 12, 0, w, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScrollStrip)->Unit(benchmark::kMicrosecond);

} // namespace
