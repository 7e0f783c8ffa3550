// The reachable-hex search against a plain last-in-first-out reference that asks hex_move_cost at
// every relaxation: every entry of the work table (cost, fuel, predecessor, flags, ties included)
// and the highlight list in its order must come out the same, over random planets and space maps,
// units with part of their moves spent, and a planet that is not shown (where every relaxation
// asks the cost again and each asking reports).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "rules/movement.h"
#include "shell/net_port.h"
#include "tests/rules/random_space_map.h"
#include "tests/rules/units_where_they_fit.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"

namespace {

struct SearchResult {
    std::vector<MoveCell> cells;
    std::vector<int32_t> highlights;
};

// The search as first written: the table after set_bits, the start hex highlighted, then a stack
// of pending hexes, each hex relaxed from its neighbours with its cost asked afresh.
SearchResult reference_search(Unit* u) {
    const MapRecord* map = u->map;
    SearchResult r;
    r.cells.assign(move_cells, move_cells + map->last_hex + 1);
    auto& cells = r.cells;
    auto highlight = [&](int h) {
        cells[h].cell_flags |= MC_HIGHLIGHTED;
        r.highlights.push_back(h);
    };
    highlight(u->hex);
    const bool skimmer = unit_is_skimmer(u);
    const bool ground = u->type->ground != 0;
    const int race = u->type->race;
    const int left = std::clamp(u->type->movement - u->moves_used, 0, 255);
    const int fuel_limit = std::clamp(u->fuel, 0, 255);
    const bool examine = game_state.flags2 & GF2_FROM_EXAMINE;
    const int start = u->hex;
    std::vector<int> stack{start};
    while (!stack.empty()) {
        const int cur = stack.back();
        stack.pop_back();
        const MoveCell& c = cells[cur];
        if (cur != start) {
            const uint32_t f = c.cell_flags;
            if (skimmer) {
                if (((f & MC_ENEMY_UPPER) && (f & MC_UPPER_TAKEN)) || ((f & MC_ZOC_UPPER) && (f & MC_ZOC))) continue;
            } else if (((f & MC_BLOCKED) && (f & MC_ENEMY_LOWER) && (f & MC_LOWER_TAKEN)) ||
                       ((f & MC_ZOC_KNOWN) && (f & MC_ZOC_LOWER) && (f & MC_ZOC))) {
                continue;
            }
        }
        int32_t nb[6];
        bordered_neighbours(map->width, map->height, cur, nb);
        for (int n : nb) {
            if (n < 0) continue;
            MoveCell& m = cells[n];
            const uint32_t f = m.cell_flags;
            if (f & MC_START) continue;
            if (skimmer) {
                if ((f & MC_UPPER_TAKEN) && (f & MC_ENEMY_UPPER)) continue;
            } else if ((f & MC_LOWER_TAKEN) && (f & MC_ENEMY_LOWER) && (f & MC_BLOCKED)) {
                continue;
            }
            const HexState& hs = map->hexes[n];
            const bool explored = race >= 0 && race < 32 && ((hs.explored >> race) & 1u);
            if (!ground && (hs.hex_flags & HF_PLANET) && explored) continue;
            if (ground && !skimmer && ((hs.hex_flags & HF_LAKE) || (f & MC_ECONOMIC))) continue;
            if (ground && (hs.hex_flags & HF_LANDING_ZONE)) continue;
            if (m.cost == 0) m.cost = 255;
            int fuel = 0;
            int mc = hex_move_cost(u, n, &fuel, 0);
            if (examine) mc = FUEL_COST_IMPASSABLE;
            const int new_cost = std::min(c.cost + std::max(mc, 0), 255);
            const int new_fuel = std::min(c.fuel_cost + std::max(fuel, 0), 255);
            if (new_cost >= m.cost) continue;
            m.cost = static_cast<uint8_t>(new_cost);
            m.fuel_cost = static_cast<uint8_t>(new_fuel);
            m.pred = static_cast<int16_t>(cur);
            if (new_cost > left || new_fuel > fuel_limit) continue;
            m.cell_flags |= MC_REACHABLE;
            const bool stop_only = skimmer ? (m.cell_flags & MC_UPPER_TAKEN)
                                           : (m.cell_flags & MC_LOWER_TAKEN) && (m.cell_flags & MC_BLOCKED);
            if (!(m.cell_flags & MC_HIGHLIGHTED) && !stop_only) highlight(n);
            stack.push_back(n);
        }
    }
    return r;
}

// The world test resets the movement state whenever its world is made or freed.
class MovementSearchDiffTest : public test::WorldTest {
protected:
    // Runs the search through the selection and compares it with the reference over the same table.
    void expect_same_as_reference(Unit* u, const std::string& what) {
        mvmnt_unselect();
        set_bits(u);
        const SearchResult want = reference_search(u);
        expect_same_as_reference(u, what, want);
    }
    void expect_same_as_reference(Unit* u, const std::string& what, const SearchResult& want) {
        mvmnt_select_unit(u, 0);
        ASSERT_EQ(movement_unit, u) << what;
        ASSERT_EQ(std::vector<int32_t>(highlight_hexes, highlight_hexes + highlight_count), want.highlights) << what;
        int mismatches = 0;
        for (int h = 0; h <= u->map->last_hex && mismatches < 5; ++h) {
            const MoveCell& got = move_cells[h];
            const MoveCell& ref = want.cells[h];
            if (got.cost != ref.cost || got.fuel_cost != ref.fuel_cost || got.pred != ref.pred ||
                got.cell_flags != ref.cell_flags) {
                ++mismatches;
                ADD_FAILURE() << what << ": hex " << h << " cost " << int(got.cost) << "/" << int(ref.cost) << " fuel "
                              << int(got.fuel_cost) << "/" << int(ref.fuel_cost) << " pred " << got.pred << "/"
                              << ref.pred << " flags " << got.cell_flags << "/" << ref.cell_flags;
            }
        }
    }
    Unit* place_mover(MapRecord& map, std::mt19937& rng, bool ground, int unit_class) {
        for (int tries = 0; tries < 1000; ++tries) {
            const int hex = static_cast<int>(rng() % (map.last_hex + 1));
            if (map.hexes[hex].hex_flags & (HF_LAKE | HF_LANDING_ZONE | HF_PLANET | HF_BLACK_HOLE)) continue;
            if (Unit* u = test::unit_where_it_fits(*world, map, hex, 0, ground, unit_class)) return u;
        }
        return nullptr;
    }
    // A random allowance (at most 40), fuel and spent moves.
    static void ready(Unit* u, std::mt19937& rng) {
        const int allowance = 1 + static_cast<int>(rng() % 40), fuel = 5 + static_cast<int>(rng() % 95);
        ready(u, allowance, fuel);
        u->moves_used = rng() % 3 == 0 ? static_cast<int>(rng() % (u->type->movement + 1)) : 0;
    }
    static void ready(Unit* u, int allowance, int fuel) {
        u->type->movement = allowance;
        u->type->max_fuel = 99;
        u->moves_used = 0;
        u->fuel = fuel;
    }
    // A random planet of the given size with ground units of both sides scattered over it.
    MapRecord& random_planet(std::mt19937& rng, int size) {
        static constexpr uint32_t terrain[] = {0,           0,        0,         0,       HF_FOREST,
                                               HF_MOUNTAIN, HF_RIVER, HF_CRATER, HF_LAKE, HF_LANDING_ZONE};
        world->space(10, 10);
        MapRecord& p = world->planet(size, size, 44, 0);
        world->player(0);
        world->player(1);
        for (int h = 0; h <= p.last_hex; ++h)
            p.hexes[h].hex_flags |= terrain[rng() % 10];
        for (int i = 0; i < (p.last_hex + 1) / 10; ++i) {
            const int hex = static_cast<int>(rng() % (p.last_hex + 1));
            const int kind = static_cast<int>(rng() % 10);
            const int cls = kind < 6 ? 5 : kind < 8 ? 23 + static_cast<int>(rng() % 6) : 14;
            test::unit_where_it_fits(*world, p, hex, static_cast<int>(rng() % 2), true, cls);
        }
        return p;
    }
    void fresh_world() {
        world.reset();
        reset_movement_state();
        world = std::make_unique<test::WorldBuilder>();
    }
};

TEST_F(MovementSearchDiffTest, PlanetSearchEqualsTheReference) {
    for (int seed = 1; seed <= 150; ++seed) {
        fresh_world();
        std::mt19937 rng(seed);
        const int size = seed % 15 == 0 ? 125 : 8 + static_cast<int>(rng() % 40);
        MapRecord& p = random_planet(rng, size);
        Unit* u = place_mover(p, rng, true, seed % 3 == 0 ? 25 : 5);
        ASSERT_NE(u, nullptr);
        ready(u, rng);
        world->show(p);
        expect_same_as_reference(u, "planet seed " + std::to_string(seed));
    }
}

TEST_F(MovementSearchDiffTest, SpaceSearchEqualsTheReference) {
    for (int seed = 1; seed <= 150; ++seed) {
        fresh_world();
        std::mt19937 rng(5000 + seed);
        const int size = seed % 15 == 0 ? 125 : 8 + static_cast<int>(rng() % 40);
        MapRecord& s = test::random_space_map(*world, rng, size);
        for (int i = 0; i < (s.last_hex + 1) / 12; ++i) {
            const int hex = static_cast<int>(rng() % (s.last_hex + 1)), owner = static_cast<int>(rng() % 2);
            test::unit_where_it_fits(*world, s, hex, owner, false, 1);
        }
        Unit* u = place_mover(s, rng, false, 1);
        ASSERT_NE(u, nullptr);
        ready(u, rng);
        world->show(s);
        game_state.flags2 =
            seed % 20 == 0 ? game_state.flags2 | GF2_FROM_EXAMINE : game_state.flags2 & ~GF2_FROM_EXAMINE;
        expect_same_as_reference(u, "space seed " + std::to_string(seed));
    }
    game_state.flags2 &= ~GF2_FROM_EXAMINE;
}

// A unit on a planet that is not shown: hex_move_cost reports each asking and answers a black hole's
// cost, so the search asks it at every relaxation as the reference does, and nothing is reached.
TEST_F(MovementSearchDiffTest, SearchOnAMapNotShownAsksTheCostAtEveryRelaxation) {
    for (int seed = 1; seed <= 10; ++seed) {
        fresh_world();
        std::mt19937 rng(9000 + seed);
        MapRecord& p = random_planet(rng, 8 + static_cast<int>(rng() % 30));
        Unit* u = place_mover(p, rng, true, 5);
        ASSERT_NE(u, nullptr);
        ready(u, rng);
        world->show(space_map);
        mvmnt_unselect();
        set_bits(u);
        reports.clear();
        const SearchResult want = reference_search(u);
        const int askings = reports.count(3762);
        EXPECT_GT(askings, 0);
        reports.clear();
        expect_same_as_reference(u, "planet not shown, seed " + std::to_string(seed), want);
        EXPECT_EQ(reports.count(3762), askings) << seed;
        EXPECT_EQ(highlight_count, 1) << seed;
    }
}

// In a network game while another machine has the turn, the search serves that machine's messages
// as it goes, but no more than once a millisecond: on a still clock a search over thousands of
// hexes yields at most once, and reaches what the same search in a game of one machine reaches.
TEST_F(MovementSearchDiffTest, SearchDuringAnotherMachinesTurnYieldsAtMostOnceAMillisecond) {
    struct CountingNet : NetPort {
        int serviced = 0;
        void net_service_io() override { ++serviced; }
    } net;
    std::mt19937 rng(77);
    world->space(10, 10);
    MapRecord& p = world->planet(125, 125, 44, 0);
    world->player(0);
    world->player(1);
    Unit* u = place_mover(p, rng, true, 5);
    ASSERT_NE(u, nullptr);
    ready(u, 40, 99);
    world->show(p);
    mvmnt_select_unit(u, 0);
    const std::vector<int32_t> alone(highlight_hexes, highlight_hexes + highlight_count);
    mvmnt_unselect();

    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    mvmnt_select_unit(u, 0);
    game_state.flags &= ~GF_NETWORK;
    net_slot.install(nullptr);
    EXPECT_GT(highlight_count, 1000);
    EXPECT_LE(net.serviced, 1);
    EXPECT_EQ(std::vector<int32_t>(highlight_hexes, highlight_hexes + highlight_count), alone);
}

// A search that yields many times on its way (the clock moves at every reading) gives back its
// pending hexes, serves the other machine and takes up its work again: costs, fuel and paths equal
// the reference's, on planets and in space.
TEST_F(MovementSearchDiffTest, SearchThatYieldsOnItsWayEqualsTheReference) {
    struct CountingNet : NetPort {
        int serviced = 0;
        void net_service_io() override { ++serviced; }
    } net;
    for (int seed = 1; seed <= 6; ++seed) {
        fresh_world();
        std::mt19937 rng(7000 + seed);
        const bool ground = seed % 2 == 0;
        MapRecord& map = ground ? random_planet(rng, 60) : test::random_space_map(*world, rng, 60);
        Unit* u = place_mover(map, rng, ground, ground ? 5 : 1);
        ASSERT_NE(u, nullptr);
        ready(u, 40, 99);
        world->show(map);
        mvmnt_unselect();
        set_bits(u);
        const SearchResult want = reference_search(u);
        net.serviced = 0;
        const test::InstalledPort net_installed(net_slot, &net);
        game_state.flags |= GF_NETWORK;
        game_state.flags2 &= ~GF2_LOCAL_TURN;
        platform::headless::set_time_per_reading(1);
        expect_same_as_reference(u, "yielding, seed " + std::to_string(seed), want);
        platform::headless::set_time_per_reading(0);
        game_state.flags &= ~GF_NETWORK;
        net_slot.install(nullptr);
        EXPECT_GT(net.serviced, 10) << "the search yielded on its way, seed " << seed;
    }
}

} // namespace
