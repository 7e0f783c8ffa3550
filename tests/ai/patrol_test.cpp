// Patrol plans: the eight border waypoints, the plans that start one waypoint further on each time
// (Recons counted apart), the rotation, and a unit with nothing else to do heading for its waypoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/space_war.h"
#include "ai/unit_memory.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"

namespace {

using test::AiTest;

std::vector<int> plan(const Unit* u) {
    return std::vector<int>(u->patrol_plan, u->patrol_plan + 8);
}

TEST_F(AiTest, PatrolPlansCrossTheMapAndEachStartsOneWaypointOn) {
    space_world(40, 30);
    Unit* a = ship(hex_at(20, 15), 0, 0);
    Unit* b = ship(hex_at(20, 17), 0, 6);
    Unit* recon = ship(hex_at(22, 15), 0, 13);
    ASSERT_TRUE(a && b && recon);
    game_state.selected_unit = a;
    ai_patrol_reset();
    ai_search_plan(a);
    const std::vector<int> expected = {hex_at(3, 3),   hex_at(37, 13), hex_at(3, 27), hex_at(18, 3),
                                       hex_at(37, 27), hex_at(3, 13),  hex_at(37, 3), hex_at(18, 27)};
    EXPECT_EQ(plan(a), expected);
    ai_search_plan(b);
    std::vector<int> shifted(expected.begin() + 1, expected.end());
    shifted.push_back(expected[0]);
    EXPECT_EQ(plan(b), shifted) << "the second plan starts at waypoint 1";
    ai_search_plan(recon);
    EXPECT_EQ(plan(recon), expected) << "Recons have a counter of their own";
    // Eight rotations bring the plan back; one puts the first waypoint last.
    ai_rotate_plan(a);
    EXPECT_EQ(plan(a), shifted);
    for (int i = 0; i < 7; ++i)
        ai_rotate_plan(a);
    EXPECT_EQ(plan(a), expected);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(AiTest, OnATinyMapEveryWaypointStaysOnTheMap) {
    space_world(5, 4);
    Unit* a = ship(hex_at(2, 2), 0, 0);
    ASSERT_TRUE(a);
    game_state.selected_unit = a;
    ai_search_plan(a);
    for (int h : plan(a)) {
        EXPECT_GE(h, 0);
        EXPECT_LE(h, space_map.last_hex);
    }
    EXPECT_FALSE(reports.saw(1846));
}

// A lone Battleship of a race without planets and no enemy in sight: the space war gives it a plan
// and it heads for the plan's first waypoint instead of standing idle.
TEST_F(AiTest, AnIdleUnitFollowsItsPatrolPlan) {
    space_world(30, 20);
    game_state.ai_skill = 2;
    Unit* u = ship(hex_at(15, 10), 0, 0);
    ASSERT_TRUE(u);
    ai_patrol_reset();
    game_state.log_level = 3;
    ai_space_war(0);
    ASSERT_TRUE(ai_has_plan(u));
    const int waypoint = u->patrol_plan[0];
    EXPECT_NE(debug.text.find("ai 7.1 " + std::to_string(waypoint) + "\n"), std::string::npos) << debug.text;
    EXPECT_LT(hex_distance(&space_map, u->hex, waypoint), hex_distance(&space_map, hex_at(15, 10), waypoint));
    EXPECT_EQ(debug.text.find("ai 7.5.0"), std::string::npos) << "the patrol ended the turn before roaming";
    EXPECT_TRUE(world_valid());
}

// Enemies seen before and lost from sight are marked weak when 5 or less is left of them; those in
// sight now lose the mark; with nothing in sight the old list takes the new one's place, unmarked.
TEST_F(AiTest, EnemiesLostFromSightWhileWeakAreMarked) {
    space_world();
    Unit* gone_weak = ship(hex_at(2, 2), 2, 0);
    Unit* gone_strong = ship(hex_at(4, 2), 2, 0);
    Unit* seen_weak = ship(hex_at(6, 2), 2, 0);
    ASSERT_TRUE(gone_weak && gone_strong && seen_weak);
    gone_weak->damaged = gone_weak->strength - 5;
    gone_strong->damaged = gone_strong->strength - 6;
    seen_weak->damaged = seen_weak->strength - 1;
    seen_weak->unit_flags |= UF_WEAK;
    const AiUnitList before = {AiUnitRef(gone_weak), AiUnitRef(gone_strong), AiUnitRef(seen_weak)};
    AiUnitList now = {AiUnitRef(seen_weak)};
    ai_mark_weak_units(before, now, 2048);
    EXPECT_TRUE(gone_weak->unit_flags & UF_WEAK);
    EXPECT_FALSE(gone_strong->unit_flags & UF_WEAK);
    EXPECT_FALSE(seen_weak->unit_flags & UF_WEAK);
    EXPECT_EQ(now.size(), 1u);
    AiUnitList empty;
    ai_mark_weak_units(before, empty, 2);
    ASSERT_EQ(empty.size(), 2u) << "the old list, cut to the room there is";
    EXPECT_FALSE(gone_weak->unit_flags & UF_WEAK) << "copied units lose the mark";
}

// A Recon with an enemy three hexes off moves away from it instead of following its patrol.
TEST_F(AiTest, ARecon3HexesFromAnEnemyMovesAwayInsteadOfPatrolling) {
    space_world(24, 16);
    game_state.ai_skill = 2;
    Unit* recon = ship(hex_at(12, 8), 0, 13);
    Unit* enemy = ship(hex_at(15, 8), 2, 0);
    ASSERT_TRUE(recon && enemy);
    ASSERT_EQ(hex_distance(&space_map, recon->hex, enemy->hex), 3);
    ai_patrol_reset();
    game_state.log_level = 3;
    ai_space_war(0);
    EXPECT_NE(debug.text.find("ai 1.7.1 RECON " + std::to_string(hex_at(12, 8)) + " [12,8]\n"), std::string::npos);
    EXPECT_GT(hex_distance(&space_map, recon->hex, enemy->hex), 3);
    EXPECT_EQ(debug.text.find("ai 7.1"), std::string::npos) << "no patrol this turn";
    EXPECT_TRUE(world_valid());
}

} // namespace
