// The route planner and standing move orders followed over several turns.
#include "rules/route_planner.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "rules/movement.h"
#include "rules/path_move.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"

namespace {

class RoutePlannerTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        set_route_avoid_hexes(0, nullptr);
        world->space(30, 30);
        world->player(0);
        world->player(1);
        world->explore_all(0);
        world->show(space_map);
        seed_random(11);
    }
    void TearDown() override {
        reset_movement_state();
        test::WorldTest::TearDown();
    }
    static int hex(int column, int row) { return column * 30 + row; }
    Unit* ship(int at, int race = 0) { return world->route_ship(at, race); }
    // Entries adjacent one to the next, no hex twice, from `from` to `to`.
    void expect_well_formed(int from, int to) {
        ASSERT_GT(planned_route_length, 0);
        EXPECT_EQ(planned_route[0], from);
        EXPECT_EQ(planned_route[planned_route_length - 1], to);
        std::set<int> seen;
        for (int i = 0; i < planned_route_length; ++i) {
            EXPECT_TRUE(seen.insert(planned_route[i]).second) << "hex twice: " << planned_route[i];
            if (i > 0) {
                EXPECT_TRUE(game_query.hexes_adjacent(&space_map, planned_route[i - 1], planned_route[i]));
            }
        }
    }
};

TEST_F(RoutePlannerTest, PlansAWellFormedRouteAndStartEqualsGoalGivesOneHex) {
    Unit* u = ship(hex(3, 5));
    ASSERT_EQ(plan_route(u, u->hex, hex(20, 22), &space_map, 0), 0);
    expect_well_formed(u->hex, hex(20, 22));
    ASSERT_EQ(plan_route(u, u->hex, u->hex, &space_map, 0), 0);
    EXPECT_EQ(planned_route_length, 1);
    store_unit_route(u);
    EXPECT_EQ(u->route_length, 1);
    EXPECT_TRUE(u->unit_flags & UF_HAS_ROUTE);
    free_unit_route(u);
    EXPECT_EQ(u->route, nullptr);
    EXPECT_FALSE(u->unit_flags & UF_HAS_ROUTE);
}

TEST_F(RoutePlannerTest, RouteGoesAroundVisibleEnemiesAndFailsWhenWalledIn) {
    Unit* u = ship(hex(3, 10));
    // A wall of visible enemy ships across column 10, rows 2..20.
    for (int r = 2; r <= 20; ++r) {
        ASSERT_TRUE(ship(hex(10, r), 1));
        hexset_set(hex(10, r) + 1, space_map.visible_set);
    }
    ASSERT_EQ(plan_route(u, u->hex, hex(16, 10), &space_map, 0), 0);
    expect_well_formed(u->hex, hex(16, 10));
    for (int i = 0; i < planned_route_length; ++i) {
        const int column = planned_route[i] / 30, row = planned_route[i] % 30;
        EXPECT_FALSE(column == 10 && row >= 2 && row <= 20) << "through the wall at row " << row;
    }
    // Enemies on every hex around the goal: nothing can step into it.
    int32_t nb[6];
    game_query.hex_neighbours(hex(22, 24), nb, &space_map);
    for (int n : nb) {
        ASSERT_GE(n, 0);
        ASSERT_TRUE(ship(n, 1));
        hexset_set(n + 1, space_map.visible_set);
    }
    EXPECT_EQ(plan_route(u, u->hex, hex(22, 24), &space_map, 0), -1);
    EXPECT_EQ(planned_route_found, 0);
}

// A search that finds no way on the largest space map walks every hex there and back, more than
// 10,000 steps: that is the search doing its work, not running away, and it reports nothing.
class LargeMapRoutePlannerTest : public test::WorldTest {};

TEST_F(LargeMapRoutePlannerTest, ASearchThroughTheWholeLargestMapReportsNothing) {
    constexpr int SIZE = 120;
    world->space(SIZE, SIZE);
    world->player(0);
    world->player(1);
    world->explore_all(0);
    world->show(space_map);
    seed_random(11);
    Unit* u = world->route_ship(1 * SIZE + 1, 0);
    ASSERT_TRUE(u);
    const int goal = 100 * SIZE + 100;
    int32_t nb[6];
    game_query.hex_neighbours(goal, nb, &space_map);
    for (int n : nb) {
        ASSERT_GE(n, 0);
        ASSERT_TRUE(world->route_ship(n, 1));
        hexset_set(n + 1, space_map.visible_set);
    }
    reports.clear();
    EXPECT_EQ(plan_route(u, u->hex, goal, &space_map, 0), -1);
    EXPECT_FALSE(reports.saw(905));
    EXPECT_FALSE(reports.saw(915));
    EXPECT_EQ(reports.codes().size(), 0u);
}

TEST_F(RoutePlannerTest, LoopRemovalCutsDetours) {
    // 3,5 -> 3,6 -> 4,6 -> 4,5 -> 4,4 -> 3,4: 3,4 is next to 3,5, so the detour goes.
    int16_t r[] = {static_cast<int16_t>(hex(3, 5)), static_cast<int16_t>(hex(3, 6)), static_cast<int16_t>(hex(4, 6)),
                   static_cast<int16_t>(hex(4, 5)), static_cast<int16_t>(hex(4, 4)), static_cast<int16_t>(hex(3, 4))};
    const int n = remove_route_loops(&space_map, r, 6);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(r[0], hex(3, 5));
    EXPECT_EQ(r[1], hex(3, 4));
}

// The loop removal as the rule reads: after each cut the scan starts again from the first hex.
std::vector<int16_t> reference_loop_removal(std::vector<int16_t> r) {
    size_t p = 0;
    while (p + 2 < r.size()) {
        size_t cut = 0;
        for (size_t q = p + 2; q < r.size() && !cut; ++q)
            if (game_query.hexes_adjacent(&space_map, r[p], r[q])) cut = q;
        if (!cut) {
            ++p;
            continue;
        }
        r.erase(r.begin() + static_cast<long>(p) + 1, r.begin() + static_cast<long>(cut));
        p = 0;
    }
    return r;
}

TEST_F(RoutePlannerTest, LoopRemovalMatchesTheRuleOnRandomWalks) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 300; ++trial) {
        // A self-avoiding random walk, as the searches produce; every tenth one repeats a hex.
        const int column = 2 + static_cast<int>(rng() % 25), row = 2 + static_cast<int>(rng() % 25);
        std::vector<int16_t> walk{static_cast<int16_t>(hex(column, row))};
        std::set<int> used{walk[0]};
        for (int step = 0; step < 80; ++step) {
            int32_t nb[6];
            game_query.hex_neighbours(walk.back(), nb, &space_map);
            const int x = nb[rng() % 6];
            if (x < 0 || used.count(x)) continue;
            used.insert(x);
            walk.push_back(static_cast<int16_t>(x));
        }
        if (trial % 10 == 0 && walk.size() > 3) walk.push_back(walk[1]);
        std::vector<int16_t> got = walk;
        got.resize(static_cast<size_t>(remove_route_loops(&space_map, got.data(), static_cast<int>(got.size()))));
        EXPECT_EQ(got, reference_loop_removal(walk)) << "trial " << trial;
    }
}

TEST_F(RoutePlannerTest, PlanningIsReproducibleFromTheSameSeed) {
    Unit* u = ship(hex(2, 2));
    for (int c = 5; c < 25; c += 4)
        space_map.hexes[hex(c, 12)].hex_flags |= HF_NEBULA;
    seed_random(3);
    ASSERT_EQ(plan_route(u, u->hex, hex(27, 25), &space_map, 0), 0);
    const std::vector<int16_t> first(planned_route, planned_route + planned_route_length);
    seed_random(3);
    ASSERT_EQ(plan_route(u, u->hex, hex(27, 25), &space_map, 0), 0);
    EXPECT_EQ(std::vector<int16_t>(planned_route, planned_route + planned_route_length), first);
}

TEST_F(RoutePlannerTest, StandingOrderIsFollowedOverSeveralTurns) {
    Unit* u = ship(hex(3, 5));
    Unit* blocker = ship(hex(5, 6)); // an own ship that the order may pass but not stop on
    ASSERT_TRUE(blocker);
    const int goal = hex(18, 20);
    ASSERT_EQ(plan_route(u, u->hex, goal, &space_map, 0), 0);
    store_unit_route(u);
    int turns = 0;
    int previous_distance = game_query.hex_distance_cr(3, 5, 18, 20) + 1;
    while ((u->unit_flags & UF_HAS_ROUTE) && turns < 20) {
        ++turns;
        u->moves_used = 0;
        path_move(u);
        ASSERT_TRUE(world_valid()) << "turn " << turns;
        const int d = game_query.hex_distance_cr(u->hex / 30, u->hex % 30, 18, 20);
        EXPECT_LT(d, previous_distance) << "no progress in turn " << turns;
        previous_distance = d;
    }
    EXPECT_EQ(u->hex, goal);
    EXPECT_GT(turns, 3);
    EXPECT_FALSE(u->unit_flags & UF_HAS_ROUTE);
    EXPECT_EQ(u->route, nullptr);
}

TEST_F(RoutePlannerTest, AnOrderThatCannotBePlannedIsCancelled) {
    Unit* u = ship(hex(3, 5));
    ASSERT_EQ(plan_route(u, u->hex, hex(22, 24), &space_map, 0), 0);
    store_unit_route(u);
    int32_t nb[6];
    game_query.hex_neighbours(hex(22, 24), nb, &space_map);
    for (int n : nb) {
        ASSERT_TRUE(ship(n, 1));
        hexset_set(n + 1, space_map.visible_set);
    }
    path_move(u);
    EXPECT_EQ(u->hex, hex(3, 5));
    EXPECT_FALSE(u->unit_flags & UF_HAS_ROUTE);
    EXPECT_TRUE(world_valid());
}

// A plan holds the hex numbers of the map it was planned on: another map's view is neither lit nor
// cleared by it (space hexes past a small planet's last hex were reported there, and those within
// it took the planet's own highlights off), and no unit of another map stores it.
TEST_F(RoutePlannerTest, APlanIsReadOnlyOnTheMapItWasPlannedOn) {
    MapRecord& planet = world->planet(10, 10, hex(15, 15), 0);
    ASSERT_NE(planet.view, nullptr);
    Unit* u = ship(hex(3, 5));
    Unit* infantry = world->unit(planet, 44, 0, true, 0);
    ASSERT_TRUE(u && infantry);
    ASSERT_EQ(plan_route(u, u->hex, hex(20, 22), &space_map, 0), 0);
    ASSERT_GT(show_planned_route(&space_map), 0);
    const int lit_in_space = count_highlighted_cells(space_map.view);
    EXPECT_GT(lit_in_space, 0);
    for (int hex_of_planet : {0, 44, 99})
        set_cell_highlighted(planet.view, hex_of_planet, 1);

    EXPECT_EQ(show_planned_route(&planet), 0);
    store_unit_route(infantry);
    EXPECT_FALSE(infantry->unit_flags & UF_HAS_ROUTE);
    EXPECT_TRUE(reports.were({3366})) << "a plan of another map is no plan for the unit";
    reports.clear();
    discard_planned_route(&planet);
    EXPECT_EQ(count_highlighted_cells(planet.view), 3) << "the planet's own highlights stay";
    EXPECT_EQ(count_highlighted_cells(space_map.view), lit_in_space);
    EXPECT_EQ(planned_route_length, 0) << "the plan is forgotten all the same";
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

TEST_F(RoutePlannerTest, RouteExistsOverExploredSpace) {
    Unit* u = ship(hex(3, 5));
    EXPECT_EQ(route_exists(u, hex(25, 25)), 1);
    EXPECT_EQ(planned_route_length, 0);
    EXPECT_EQ(route_exists(u, -5), 0);
    EXPECT_EQ(route_exists(nullptr, hex(25, 25)), 0);
}

} // namespace
