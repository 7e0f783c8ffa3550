// The guarded move step of the computer players on a planet: one move per taking-up, the bug line
// for a second, and the checks that trace and report but leave the refusal to the checked move; and
// the approach and attack that moves through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/approach_attack.h"
#include "ai/checked_move.h"
#include "ai/guarded_move.h"
#include "ai/space_war.h"
#include "rules/unit_actions.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"

namespace {

class GuardedMoveTest : public test::AiTest {
protected:
    // Race 0's infantry on its own 10 x 10 planet, taken up: selected, guard armed, its
    // destinations listed.
    void SetUp() override {
        AiTest::SetUp();
        space_world();
        planet = &world->planet(10, 10, hex_at(5, 5), 0);
        world->landing_zone(*planet, 8);
        world->show(*planet);
        game_state.ground_planet = planet;
        unit = world->unit(*planet, 44, 0, true, 5);
        other = world->unit(*planet, 66, 0, true, 5);
        ASSERT_TRUE(unit && other);
        take_up(unit);
        reports.clear();
    }
    void TearDown() override {
        game_state.ground_planet = nullptr;
        AiTest::TearDown();
    }
    void take_up(Unit* u) {
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
        unit_actions.show_unit_selection(u);
        ASSERT_EQ(game_state.selected_unit, u);
        ai_may_move = 1;
        int32_t* list = nullptr;
        const int n = ai_list_destinations(u, &list);
        ai_candidate_hexes.assign(list, list + n);
        ASSERT_GE(ai_candidate_hexes.size(), 2u);
    }

public:
    MapRecord* planet = nullptr;
    Unit* unit = nullptr;
    Unit* other = nullptr;
};

TEST_F(GuardedMoveTest, OneMovePerTakingUpAndASecondOnlyWritesTheBugLine) {
    const int first = ai_candidate_hexes.front();
    ai_guarded_move(unit, first, "planet_ai.cpp", 10);
    EXPECT_EQ(unit->hex, first);
    EXPECT_EQ(ai_may_move, 0);
    for (int code : {3745, 3746, 3747, 3748})
        EXPECT_FALSE(reports.saw(code)) << code;
    EXPECT_TRUE(world_valid());

    diagnostic.text.clear();
    ai_guarded_move(unit, 44, "planet_ai.cpp", 11);
    EXPECT_EQ(unit->hex, first) << "nothing moves";
    EXPECT_NE(diagnostic.text.find("BUG 3829/3745 would have occured!\n"), std::string::npos);
    for (int code : {3745, 3746, 3747, 3748, 3829})
        EXPECT_FALSE(reports.saw(code)) << "nothing goes to the reporter: " << code;

    // Re-armed, the unit that already moved is noted, and the move is still made.
    ai_may_move = 1;
    const int used = unit->moves_used;
    ASSERT_GT(used, 0);
    int32_t* list = nullptr;
    const int n = ai_list_destinations(unit, &list);
    ASSERT_GT(n, 0);
    const int next = list[0];
    diagnostic.text.clear();
    ai_guarded_move(unit, next, "planet_ai.cpp", 12);
    EXPECT_NE(diagnostic.text.find("ALREADY MOVED " + std::to_string(used) + " HEXES\n"), std::string::npos);
    EXPECT_EQ(unit->hex, next);
    EXPECT_TRUE(world_valid());
}

TEST_F(GuardedMoveTest, FailedChecksAreReportedAndTheCheckedMoveRefusesTheMove) {
    // Every check that fails is reported, in the order checked; a move to a hex the unit may not
    // enter is then refused on the map (204).
    struct Case {
        const char* what;
        std::vector<int> codes;
        void (*spoil)(GuardedMoveTest&, int&);
    };
    const Case cases[] = {
        {"no unit selected", {3747, 3748, 3745}, [](GuardedMoveTest&, int&) { game_state.selected_unit = nullptr; }},
        {"another unit selected", {3748}, [](GuardedMoveTest& t, int&) { game_state.selected_unit = t.other; }},
        {"a hex it cannot reach", {3745, 204}, [](GuardedMoveTest&, int& to) { to = 99; }},
        {"a hex it cannot stop on", {3745, 3746, 204}, [](GuardedMoveTest& t, int& to) { to = t.other->hex; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        take_up(unit);
        reports.clear();
        int destination = ai_candidate_hexes.front();
        c.spoil(*this, destination);
        const int at = unit->hex;
        ai_guarded_move(unit, destination, "planet_ai.cpp", 20);
        EXPECT_TRUE(reports.were(c.codes));
        EXPECT_EQ(ai_may_move, 0) << "the guard is spent all the same";
        EXPECT_EQ(unit->hex, at) << "the checked move refused it";
        EXPECT_TRUE(world_valid());
    }
}

} // namespace

namespace {

// A unit taken up in space closes on the nearest enemy of a class within its fuel and strikes it;
// an enemy beyond its fuel, or none of the class, leaves it where it is.
using test::AiTest;

TEST_F(AiTest, ApproachAndAttackMovesNextToTheNearestEnemyOfTheClassAndStrikes) {
    struct Case {
        int enemy_class, wanted_class, fuel;
        int result;
    };
    const Case cases[] = {{13, 13, 99, 1}, {13, 13, 2, 0}, {13, 0, 99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuel * 100 + c.wanted_class);
        space_world();
        Unit* u = ship(hex_at(4, 6), 0, 6);
        Unit* enemy = ship(hex_at(7, 6), 2, c.enemy_class);
        ASSERT_TRUE(u && enemy);
        ASSERT_EQ(hex_distance(&space_map, u->hex, enemy->hex), 3);
        // Fuel within the type's tank: more is a corrupt unit, reported when it moves.
        u->fuel = std::min(c.fuel, static_cast<int>(u->type->max_fuel));
        unit_actions.show_unit_selection(u);
        ASSERT_EQ(game_state.selected_unit, u);
        ai_may_move = 1;
        int32_t* list = nullptr;
        const int n = ai_list_destinations(u, &list);
        AiHexList candidates(list, list + n);
        ai_order_hexes_from_unit(u, candidates);
        const int64_t attacks = ai_attacks_made;
        EXPECT_EQ(ai_approach_and_attack(u, 0, c.wanted_class, 0, candidates), c.result);
        EXPECT_EQ(ai_attacks_made - attacks, c.result);
        EXPECT_EQ(hex_distance(&space_map, u->hex, enemy->hex), c.result ? 1 : 3);
        EXPECT_TRUE(world_valid());
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
    }
    reports.clear();
    EXPECT_EQ(ai_approach_and_attack(nullptr, 9, 0, 2, {}), 0);
    EXPECT_TRUE(reports.were({1944, 1943, 1941}));
}

} // namespace
