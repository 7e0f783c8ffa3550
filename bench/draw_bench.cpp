// Drawing a screen of the kit's real hex tiles, as a map view lays them out (59 x 50 cells, a
// column every 45 pixels, odd columns half a cell lower), covering the whole 640 x 480 screen with
// the tiles at the edges cut by it. Two screens: a green planet's ground (base hexes with mountains,
// forests, lakes and rivers) and space (star fields). Each benchmark prints "ratio": its time over
// its reference's.
//
// A hex tile's transparent corners cut every row it covers into a stretch of its own: the ground
// screen is 7,469 stretches of about 40 pixels, and writing them, even from a list made beforehand,
// costs about four times one memcpy of as many bytes (measured 4.3 times on an idle machine with
// the drawing itself; BM_RowStretchesOfTheSameScreen times the list against the copy). That is the
// least drawing the tiles could cost, and the drawing's reference: each screen is drawn beside the
// same stretches written from the list. Goal: the ground screen's drawing within 1.25 times its
// stretches.
//
// The kit's pictures are written into a temporary game folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/platform.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "tools/mkdata/kit.h"
#include "world/map_view.h"
#include "world/world_builder.h"

using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

namespace {


struct Tile {
    const ShapeFile* shape;
    int frame, x, y;
};

// One stretch of a row that drawing writes: `length` pixels at `at` on the screen, copied from
// `from`, or for a fill (`from` null) all of colour `colour`.
struct Stretch {
    size_t at;
    const uint8_t* from;
    uint8_t colour;
    int length;
};

// The tiles of one screen, and the stretches drawing them writes.
struct Screen {
    std::vector<Tile> tiles;
    std::vector<Stretch> stretches;
    size_t pixels = 0;
};

// The stretches of a frame drawn at (x, y), cut to the screen.
void add_stretches(Screen& screen, const ShapeFile& s, int frame, int x, int y) {
    const ShapeImage& img = s.prepared(frame);
    for (int r = 0; img.y0 + r <= img.y1; ++r) {
        const int row = y + img.y0 + r;
        if (row < 0 || row >= SCREEN_HEIGHT) continue;
        for (uint32_t i = s.row_spans[img.first_row + r]; i < s.row_spans[img.first_row + r + 1]; ++i) {
            const ShapeSpan& span = s.spans[i];
            const int a = x + img.x0 + static_cast<int>(span.x);
            const int e = a + static_cast<int>(span.length) - 1;
            const int from = std::max(a, 0), to = std::min(e, SCREEN_WIDTH - 1);
            if (to < from) continue;
            const auto at = static_cast<size_t>(row * SCREEN_WIDTH + from);
            if (span.fill)
                screen.stretches.push_back(Stretch{at, nullptr, static_cast<uint8_t>(span.from), to - from + 1});
            else
                screen.stretches.push_back(Stretch{at, s.opaque.data() + span.from + (from - a), 0, to - from + 1});
            screen.pixels += static_cast<size_t>(to - from + 1);
        }
    }
}

// Lays a screen of cells out as a map view does, each cell's picture chosen by `pick`.
template <typename Pick> Screen lay_out(Pick pick) {
    Screen screen;
    uint32_t seed = 77;
    for (int c = -1; c * VIEW_HEX_SIDE + c * VIEW_HEX_SLANT < SCREEN_WIDTH; ++c)
        for (int r = -1; r * VIEW_CELL_HEIGHT < SCREEN_HEIGHT; ++r) {
            seed = seed * 1664525u + 1013904223u;
            const ShapeFile* s = nullptr;
            int frame = 0;
            pick(seed >> 8, s, frame);
            if (!s) continue;
            const int x = c * (VIEW_HEX_SIDE + VIEW_HEX_SLANT);
            const int y = r * VIEW_CELL_HEIGHT + (c & 1) * (VIEW_CELL_HEIGHT / 2);
            screen.tiles.push_back(Tile{s, frame, x, y});
            add_stretches(screen, *s, frame, x, y);
        }
    return screen;
}

// A green planet: six cells in ten plain ground, the rest mountains, forests, lakes and rivers.
Screen ground_screen() {
    const PlanetTerrainShapes* t = planet_terrain_shapes(3);
    const ShapeFile* files[] = {get_shape(t->base), get_shape(t->mountain), get_shape(t->forest), get_shape(t->lake),
                                get_shape(t->river)};
    for (const ShapeFile* f : files)
        if (!f) return Screen{};
    return lay_out([&](uint32_t v, const ShapeFile*& s, int& frame) {
        const uint32_t k = v % 10;
        s = files[k < 6 ? 0 : k - 5];
        frame = static_cast<int>((v / 10) % static_cast<uint32_t>(shape_frame_count(s)));
    });
}

Screen space_screen() {
    const ShapeFile* stars = get_shape(STARS_SHAPES);
    if (!stars) return Screen{};
    return lay_out([&](uint32_t v, const ShapeFile*& s, int& frame) {
        s = stars;
        frame = static_cast<int>(v % static_cast<uint32_t>(shape_frame_count(stars)));
    });
}

// Writes the screen's stretches from the list into the page.
void write_stretches(const Screen& screen, std::vector<uint8_t>& page) {
    for (const Stretch& st : screen.stretches)
        if (st.from)
            std::memcpy(page.data() + st.at, st.from, static_cast<size_t>(st.length));
        else
            std::memset(page.data() + st.at, st.colour, static_cast<size_t>(st.length));
}

void BM_DrawScreenOfHexTiles(benchmark::State& state, Screen (*make)()) {
    if (!bench::use_kit_game_folder()) return state.SkipWithError("the kit could not be written");
    const Screen screen = make();
    if (screen.tiles.empty()) return state.SkipWithError("the kit's tiles did not load");
    std::vector<uint8_t> page(SCREEN_WIDTH * SCREEN_HEIGHT);
    Bitmap bitmap{page.data(), SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    const Viewport vp{&bitmap, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    // The reference writes the same pixels of the same screen, stretch by stretch, into a page of its
    // own.
    std::vector<uint8_t> written(page.size());
    SideBySide timing;
    for (auto _ : state) {
        timing.subject([&] {
            for (const Tile& t : screen.tiles)
                draw_shape(&vp, t.shape, t.frame, t.x, t.y);
        });
        timing.reference([&] { write_stretches(screen, written); });
        timing.next(state);
    }
    timing.report(state);
    state.counters["tiles"] = static_cast<double>(screen.tiles.size());
    state.counters["pixels"] = static_cast<double>(screen.pixels);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(screen.pixels));
}
BENCHMARK_CAPTURE(BM_DrawScreenOfHexTiles, planet_ground, ground_screen)->UseManualTime();
BENCHMARK_CAPTURE(BM_DrawScreenOfHexTiles, space, space_screen)->UseManualTime();

// What bounds the drawing: the same stretches written one by one from a list made beforehand (no
// shape file, no clipping), beside one memcpy, into the same screen, of as many bytes as they write.
void BM_RowStretchesOfTheSameScreen(benchmark::State& state, Screen (*make)()) {
    if (!bench::use_kit_game_folder()) return state.SkipWithError("the kit could not be written");
    const Screen screen = make();
    if (screen.tiles.empty()) return state.SkipWithError("the kit's tiles did not load");
    std::vector<uint8_t> page(SCREEN_WIDTH * SCREEN_HEIGHT), picture(screen.pixels, 7);
    SideBySide timing;
    for (auto _ : state) {
        timing.subject([&] { write_stretches(screen, page); });
        timing.reference([&] { std::memcpy(page.data(), picture.data(), screen.pixels); });
        timing.next(state);
    }
    timing.report(state);
    state.counters["stretches"] = static_cast<double>(screen.stretches.size());
}
BENCHMARK_CAPTURE(BM_RowStretchesOfTheSameScreen, planet_ground, ground_screen)->UseManualTime();
BENCHMARK_CAPTURE(BM_RowStretchesOfTheSameScreen, space, space_screen)->UseManualTime();

} // namespace
