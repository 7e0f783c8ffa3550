// The reachable-hex search on the largest map: a space unit with a long reach over mixed terrain
// with enemies scattered about, and a ground unit on a planet of the same size.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "rules/movement.h"
#include "rules/route_planner.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/records.h"

namespace {

struct BenchWorld {
    std::vector<HexState> hexes;
    std::vector<Unit> units;
    UnitType mover_type, enemy_type;

    BenchWorld(MapRecord& map, bool space, int allowance) : hexes(MAX_HEXES), units(400) {
        std::mt19937 rng(7);
        map = MapRecord{};
        map.magic = MAP_MAGIC;
        map.width = map.height = MAX_MAP_SIZE;
        map.last_hex = MAX_HEXES - 1;
        map.hexes = hexes.data();
        map.view = create_map_view(MAX_MAP_SIZE, MAX_MAP_SIZE);
        const uint32_t space_terrain[] = {0, 0, 0, 0, 0, 0, HF_NEBULA, HF_CLOUD, HF_RIFT, HF_ASTEROID};
        const uint32_t ground_terrain[] = {0, 0, 0, 0, 0, 0, HF_FOREST, HF_CRATER, HF_MOUNTAIN, HF_LAKE};
        for (int h = 0; h < MAX_HEXES; ++h) {
            hexes[h].hex_flags = space ? space_terrain[rng() % 10] : ground_terrain[rng() % 10];
            hexes[h].explored = 1;
        }
        mover_type.movement = allowance;
        mover_type.max_fuel = 99;
        mover_type.ground = space ? 0 : 1;
        enemy_type = mover_type;
        enemy_type.race = 1;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit& u = units[i];
            u.magic = UNIT_MAGIC;
            u.map = &map;
            u.view = map.view;
            u.fuel = 99;
            u.type = i == 0 ? &mover_type : &enemy_type;
            u.owner = i == 0 ? 0 : 1;
            u.hex = i == 0 ? MAX_HEXES / 2 + MAX_MAP_SIZE / 2 : static_cast<int>(rng() % MAX_HEXES);
            u.next_on_map = map.units;
            map.units = &u;
        }
        current_map = &map;
        current_hexes = map.hexes;
    }
};

void BM_ReachableHexes(benchmark::State& state, bool space, int allowance) {
    MapRecord& map = space ? space_map : planets[0];
    BenchWorld w(map, space, allowance);
    Unit* mover = &w.units[0];
    for (auto _ : state) {
        mvmnt_select_unit(mover, 0);
        benchmark::DoNotOptimize(move_cells[mover->hex].cell_flags);
        mvmnt_unselect();
    }
    reset_movement_state();
    free_map_view(map.view);
    map = MapRecord{};
    current_map = nullptr;
}

// A full plan (seven searches with loop removal and scoring) across the largest map.
void BM_PlanRoute(benchmark::State& state, bool space) {
    MapRecord& map = space ? space_map : planets[0];
    BenchWorld w(map, space, 12);
    Unit* mover = &w.units[0];
    const int goal = 5 * MAX_MAP_SIZE + 5;
    for (auto _ : state)
        benchmark::DoNotOptimize(plan_route(mover, mover->hex, goal, &map, 0));
    discard_planned_route(nullptr);
    reset_movement_state();
    free_map_view(map.view);
    map = MapRecord{};
    current_map = nullptr;
}

} // namespace

BENCHMARK_CAPTURE(BM_PlanRoute, space, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlanRoute, planet, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReachableHexes, space_allowance_12, true, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReachableHexes, space_allowance_40, true, 40)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReachableHexes, planet_allowance_12, false, 12)->Unit(benchmark::kMicrosecond);
