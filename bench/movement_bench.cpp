// The reachable-hex search (selecting a unit: the work table of its map, then the search from its
// hex), from a hex in the middle of a square map of 25, 60 and 125 hexes a side, at the largest
// move allowance of the kit's unit types of that kind and at 40; a space unit over mixed space
// terrain, a ground unit over mixed ground, enemies scattered about (one hex in forty). Each search
// is timed beside a plain breadth-first flood of the same map from the same hex, as many steps out
// as the allowance, with a cleared mark per hex: the least any search of that reach could do. Each
// benchmark prints "ratio" (search over flood) and "reached" (hexes the unit can reach).
//
// Also the route planner across the largest map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/side_by_side.h"
#include "rules/movement.h"
#include "rules/route_planner.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/records.h"

namespace {

// The largest move allowance among the kit's space (or ground) unit types.
int kit_largest_allowance(bool ground) {
    int most = 0;
    for (const UnitType& t : mkdata::kit_unit_types())
        if ((t.ground != 0) == ground) most = std::max(most, static_cast<int>(t.movement));
    return most;
}

struct BenchWorld {
    std::vector<HexState> hexes;
    std::vector<Unit> units;
    UnitType mover_type, enemy_type;

    BenchWorld(MapRecord& map, bool space, int size, int allowance)
        : hexes(static_cast<size_t>(size * size)), units(static_cast<size_t>(1 + size * size / 40)) {
        std::mt19937 rng(7);
        const int count = size * size;
        map = MapRecord{};
        map.magic = MAP_MAGIC;
        map.width = map.height = size;
        map.last_hex = count - 1;
        map.hexes = hexes.data();
        map.view = create_map_view(size, size);
        const uint32_t space_terrain[] = {0, 0, 0, 0, 0, 0, HF_NEBULA, HF_CLOUD, HF_RIFT, HF_ASTEROID};
        const uint32_t ground_terrain[] = {0, 0, 0, 0, 0, 0, HF_FOREST, HF_CRATER, HF_MOUNTAIN, HF_LAKE};
        for (int h = 0; h < count; ++h) {
            hexes[static_cast<size_t>(h)].hex_flags = space ? space_terrain[rng() % 10] : ground_terrain[rng() % 10];
            hexes[static_cast<size_t>(h)].explored = 1;
        }
        mover_type.movement = allowance;
        mover_type.max_fuel = 99;
        mover_type.ground = space ? 0 : 1;
        enemy_type = mover_type;
        enemy_type.race = 1;
        const int centre = (size / 2) * size + size / 2;
        hexes[static_cast<size_t>(centre)].hex_flags = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit& u = units[i];
            u.magic = UNIT_MAGIC;
            u.map = &map;
            u.view = map.view;
            u.fuel = 99;
            u.type = i == 0 ? &mover_type : &enemy_type;
            u.owner = i == 0 ? 0 : 1;
            int hex = centre;
            while (i > 0 && hex == centre)
                hex = static_cast<int>(rng() % static_cast<uint32_t>(count));
            u.hex = hex;
            u.next_on_map = map.units;
            map.units = &u;
        }
        current_map = &map;
        current_hexes = map.hexes;
    }
};

void forget(MapRecord& map) {
    reset_movement_state();
    free_map_view(map.view);
    map = MapRecord{};
    current_map = nullptr;
    current_hexes = nullptr;
}

// Hexes within `steps` steps of `from`, found breadth first; the count.
int flood(int size, int from, int steps, std::vector<uint8_t>& seen, std::vector<int32_t>& queue) {
    std::fill(seen.begin(), seen.end(), 0);
    queue.clear();
    queue.push_back(from);
    seen[static_cast<size_t>(from)] = 1;
    size_t head = 0;
    for (int step = 0; step < steps && head < queue.size(); ++step) {
        const size_t ring_end = queue.size();
        for (; head < ring_end; ++head) {
            int32_t n[6];
            whole_map_neighbours(size, size, queue[head], n);
            for (int32_t h : n)
                if (h >= 0 && !seen[static_cast<size_t>(h)]) {
                    seen[static_cast<size_t>(h)] = 1;
                    queue.push_back(h);
                }
        }
    }
    return static_cast<int>(queue.size());
}

// range(0): map size; range(1): allowance, 0 for the kit's largest of the kind.
void BM_ReachableHexes(benchmark::State& state, bool space) {
    const int size = static_cast<int>(state.range(0));
    const int allowance = state.range(1) > 0 ? static_cast<int>(state.range(1)) : kit_largest_allowance(!space);
    MapRecord& map = space ? space_map : planets[0];
    BenchWorld w(map, space, size, allowance);
    Unit* mover = &w.units[0];
    std::vector<uint8_t> seen(static_cast<size_t>(size * size));
    std::vector<int32_t> queue;
    SideBySide timing;
    int flooded = 0;
    for (auto _ : state) {
        timing.subject([&] {
            mvmnt_select_unit(mover, 0);
            benchmark::DoNotOptimize(move_cells[mover->hex].cell_flags);
        });
        timing.reference([&] { flooded = flood(size, mover->hex, allowance, seen, queue); });
        timing.next(state);
        mvmnt_unselect();
    }
    timing.report(state);
    mvmnt_select_unit(mover, 0);
    int reached = 0;
    for (int h = 0; h < size * size; ++h)
        reached += (move_cells[h].cell_flags & MC_REACHABLE) != 0;
    mvmnt_unselect();
    state.counters["allowance"] = allowance;
    state.counters["reached"] = reached;
    state.counters["flooded"] = flooded;
    forget(map);
}

void sizes_and_allowances(benchmark::internal::Benchmark* b) {
    for (int size : {25, 60, 125})
        for (int allowance : {0, 40})
            b->Args({size, allowance});
    b->ArgNames({"size", "allowance"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// The same search in a network game while another machine has the turn, when the search serves
// the messages as it goes (at the largest map, allowance 40).
void BM_ReachableHexesOthersTurn(benchmark::State& state, bool space) {
    MapRecord& map = space ? space_map : planets[0];
    BenchWorld w(map, space, MAX_MAP_SIZE, 40);
    Unit* mover = &w.units[0];
    const uint32_t flags = game_state.flags, flags2 = game_state.flags2;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    for (auto _ : state) {
        mvmnt_select_unit(mover, 0);
        benchmark::DoNotOptimize(move_cells[mover->hex].cell_flags);
        mvmnt_unselect();
    }
    game_state.flags = flags;
    game_state.flags2 = flags2;
    forget(map);
}

// A full plan (seven searches with loop removal and scoring) across the largest map.
void BM_PlanRoute(benchmark::State& state, bool space) {
    MapRecord& map = space ? space_map : planets[0];
    BenchWorld w(map, space, MAX_MAP_SIZE, 12);
    Unit* mover = &w.units[0];
    const int goal = 5 * MAX_MAP_SIZE + 5;
    for (auto _ : state)
        benchmark::DoNotOptimize(plan_route(mover, mover->hex, goal, &map, 0));
    discard_planned_route(nullptr);
    forget(map);
}

} // namespace

BENCHMARK_CAPTURE(BM_ReachableHexes, space, true)->Apply(sizes_and_allowances);
BENCHMARK_CAPTURE(BM_ReachableHexes, planet, false)->Apply(sizes_and_allowances);
BENCHMARK_CAPTURE(BM_ReachableHexesOthersTurn, space, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReachableHexesOthersTurn, planet, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlanRoute, space, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlanRoute, planet, false)->Unit(benchmark::kMicrosecond);
