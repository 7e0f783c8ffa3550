// The check of every map's unit slots that runs at the start and end of each player's turn, on the
// largest war (a 121 x 97 space map and its planet maps) with fleets in space and armies on the
// planets. "full_scan" visits every hex of every map, as the check once did; "indexed" is the
// check the game runs, which visits only the hexes that held a unit at the last check or were
// given one since. Between two checks a few units change hexes, as in a turn.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <vector>

#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/validation.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

constexpr const char* LARGEST_WAR = "warhuge1";
constexpr int SHIPS_PER_RACE = 60;
constexpr int TROOPS_PER_PLANET = 24;

// The first type of the race's kind at level 1, from the lowest class up; -1 when there is none.
int some_type(bool ground, int race, int skip) {
    const int classes = ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
    for (int c = 0; c < classes; ++c) {
        const int t = type_index_of(ground, race, c, 1);
        if (t >= 0 && skip-- == 0) return t;
    }
    return -1;
}

// Puts units of the race on free hexes of the map; the number put.
int deploy(MapRecord& map, bool ground, int race, int count) {
    int placed = 0;
    for (int tries = 0; placed < count && tries < count * 20; ++tries) {
        const int hex = random_range(0, map.last_hex);
        const HexState& h = map.hexes[hex];
        if (h.lower_unit || h.upper_unit || h.content) continue;
        const int type = some_type(ground, race, random_range(0, 2));
        if (type < 0) break;
        if (create_unit(&map, hex, type)) ++placed;
    }
    return placed;
}

// The largest war with its computer players' fleets and armies; the number of units.
int build_war_with_units() {
    static int units = [] {
        if (!bench::use_kit_game_folder()) return 0;
        select_text_tables(0);
        init_game_options();
        if (!load_unit_types()) return 0;
        game_state.random_war = 1;
        WarSetup& ws = game_state.war_setup;
        set_war_setup_defaults(ws);
        for (int r = 0; r < NUM_RACES; ++r)
            ws.race_present[r] = 1;
        ws.density = 5;
        ws.mapsize = 5;
        seed_random(7);
        build_war(LARGEST_WAR);
        if (generate_war_map() != 0) return 0;
        int n = 0;
        for (int p = 0; p < NumPlayers; ++p)
            n += deploy(space_map, false, players[p].race, SHIPS_PER_RACE);
        for (int i = 0; i < planet_count; ++i) {
            const int race = planets[i].owner_race >= 0 && planets[i].owner_race < NUM_RACES
                                 ? planets[i].owner_race
                                 : players[i % NumPlayers].race;
            n += deploy(planets[i], true, race, TROOPS_PER_PLANET);
        }
        return n;
    }();
    return units;
}

// Moves a few units of the space map to a free neighbouring hex and back, through their slots.
void stir(std::vector<int>& occupied) {
    for (int k = 0; k < 20 && !occupied.empty(); ++k) {
        int& hex = occupied[static_cast<size_t>(k * 7919) % occupied.size()];
        const int to = hex + 1 <= space_map.last_hex ? hex + 1 : hex - 1;
        HexState& a = space_map.hexes[hex];
        HexState& b = space_map.hexes[to];
        if (b.lower_unit || b.upper_unit || !a.lower_unit) continue;
        b.lower_unit = a.lower_unit.get();
        a.lower_unit = nullptr;
        a.lower_unit = b.lower_unit.get();
        b.lower_unit = nullptr;
    }
}

void BM_ValidatePlanetUnits(benchmark::State& state, bool full_scan) {
    const int units = build_war_with_units();
    if (units == 0) return state.SkipWithError("the war did not build");
    std::vector<int> occupied;
    for (int h = 0; h <= space_map.last_hex; ++h)
        if (space_map.hexes[h].lower_unit) occupied.push_back(h);
    int found = 0;
    for (auto _ : state) {
        stir(occupied);
        found = 0;
        if (full_scan) {
            found += validate_planet_units_full_scan(&space_map);
            for (int i = 0; i < planet_count; ++i)
                found += validate_planet_units_full_scan(&planets[i]);
        } else {
            validate_all_planet_units();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["units"] = units;
    state.counters["planets"] = planet_count;
}
BENCHMARK_CAPTURE(BM_ValidatePlanetUnits, full_scan, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidatePlanetUnits, indexed, false)->Unit(benchmark::kMicrosecond);

} // namespace
