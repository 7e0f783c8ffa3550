// Hex geometry over the largest map, 125 x 125 hexes: the neighbour lists, distances and the radius
// scan that movement, combat, the route planner and the computer players call in their inner loops.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/records.h"

namespace {

MapRecord largest_map() {
    MapRecord m;
    m.magic = MAP_MAGIC;
    m.width = MAX_MAP_SIZE;
    m.height = MAX_MAP_SIZE;
    m.last_hex = MAX_HEXES - 1;
    return m;
}

void BM_BorderedNeighboursEveryHex(benchmark::State& state) {
    const MapRecord m = largest_map();
    int32_t out[6];
    int64_t sink = 0;
    for (auto _ : state) {
        for (int hex = 0; hex <= m.last_hex; ++hex) {
            game_query.hex_neighbours(hex, out, &m);
            sink += out[0] + out[5];
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * MAX_HEXES);
}
BENCHMARK(BM_BorderedNeighboursEveryHex);

void BM_WholeMapNeighboursEveryHex(benchmark::State& state) {
    const MapRecord m = largest_map();
    int32_t out[6];
    int64_t sink = 0;
    for (auto _ : state) {
        for (int hex = 0; hex <= m.last_hex; ++hex) {
            game_query.hex_neighbours_whole_map(hex, out, &m);
            sink += out[1] + out[4];
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * MAX_HEXES);
}
BENCHMARK(BM_WholeMapNeighboursEveryHex);

// Distances from one hex in the middle to every hex.
void BM_DistanceToEveryHex(benchmark::State& state) {
    const MapRecord m = largest_map();
    const int centre = 62 * MAX_MAP_SIZE + 62;
    int64_t sink = 0;
    for (auto _ : state) {
        for (int hex = 0; hex <= m.last_hex; ++hex)
            sink += hex_distance(&m, centre, hex);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * MAX_HEXES);
}
BENCHMARK(BM_DistanceToEveryHex);

// The radius scan around every hex of the map, at the radius the rules use (2), the largest
// spotting radius (24) and the size the shared list starts with (5).
void BM_RadiusScanEveryHex(benchmark::State& state) {
    const MapRecord m = largest_map();
    const int radius = static_cast<int>(state.range(0));
    int64_t listed = 0;
    for (auto _ : state) {
        for (int hex = 0; hex <= m.last_hex; ++hex) {
            const int32_t* list = nullptr;
            listed += game_query.hexes_in_range(&m, hex, radius, &list);
        }
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * MAX_HEXES);
    state.counters["hexes_listed"] =
        benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RadiusScanEveryHex)->Arg(2)->Arg(5)->Arg(24);

// A search that stops at the first hex it looks for, as the spotting test does.
void BM_RadiusScanEarlyExit(benchmark::State& state) {
    const MapRecord m = largest_map();
    const int centre = 62 * MAX_MAP_SIZE + 62;
    const int target = centre + 3 * MAX_MAP_SIZE; // three columns to the right
    int64_t sink = 0;
    for (auto _ : state) {
        bool met = false;
        scan_hexes_in_range(m.width, m.height, centre, 24, [&](int h) {
            met = h == target;
            return !met;
        });
        sink += met;
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_RadiusScanEarlyExit);

} // namespace
