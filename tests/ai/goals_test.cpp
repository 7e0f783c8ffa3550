// The merchants and the fleet goals of a computer race: where a merchant heads and when the race
// buys one, and the goals its ships get when an enemy comes near one of its planets or an enemy is
// marked weak.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/goals.h"
#include "ai/merchants.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "ai/unit_memory.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

constexpr int MERCHANT = 27;
using test::sample_class::BATTLESHIP;
using test::sample_class::DESTROYER;
using test::sample_class::SPACE_DOCK;

class GoalsTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world(20, 14);
        game_state.ai_skill = 2;
        space_map.turn_counter = 3;
    }
    MapRecord& planet_of(int race, int column, int row) {
        MapRecord& p = world->planet(6, 6, hex_at(column, row), race);
        world->landing_zone(p, 8);
        return p;
    }
    int merchants(int race) {
        int power = 0;
        return ai_count_unit_type(&space_map, race, MERCHANT, 0, 0, &power);
    }
};

// Where a merchant heads: without a destination the first planet more than 3 hexes off (else the
// first); arrived at the first planet, the second; arrived anywhere else, the first.
TEST_F(GoalsTest, AMerchantShuttlesBetweenTheFirstTwoPlanetsOfItsList) {
    planet_of(0, 3, 3);
    planet_of(0, 15, 3);
    planet_of(0, 15, 11);
    // The planets in the order of the race's list.
    std::vector<int> list;
    for (const MapRecord* m = players[player_index_of_race(0)].planets; m; m = m->next_of_owner)
        list.push_back(m->space_hex);
    ASSERT_EQ(list.size(), 3u);
    const auto beside = [&](int hex) { return hex - 1; }; // the hex above: one hex off
    const int between = hex_at(9, 7);
    const struct {
        const char* what;
        int hex, goal, expected;
    } cases[] = {
        {"no goal, the first planet near", beside(list[0]), 0, list[1]},
        {"no goal, the first planet far", between, 0, list[0]},
        {"arrived at the first", beside(list[0]), list[0], list[1]},
        {"arrived at the second", beside(list[1]), list[1], list[0]},
        {"arrived at the third", beside(list[2]), list[2], list[0]},
        {"on the way", between, list[1], list[1]},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        for (Unit* u = space_map.units; u; u = space_map.units)
            kill_unit(u, 1);
        ASSERT_LE(hex_distance(&space_map, cs.hex, list[0]) <= 3, cs.hex != between);
        Unit* m = ship(cs.hex, 0, MERCHANT);
        ASSERT_TRUE(m);
        m->goal_hexes[0] = cs.goal;
        players[player_index_of_race(0)].prestige = 0;
        const int before = hex_distance(&space_map, m->hex, cs.expected);
        ai_merchant(0);
        EXPECT_EQ(m->goal_hexes[0], cs.expected);
        EXPECT_LT(hex_distance(&space_map, m->hex, cs.expected), before) << "moved toward it";
        EXPECT_TRUE(world_valid());
    }
}

// The purchase: only with more than one planet and fewer merchants than planets - 1; the chance is
// drawn once, a merchant is bought exactly when the draw says buy, and nothing else is bought.
// Each drawing case is played on several seeds until the draw has said both buy and not buy.
TEST_F(GoalsTest, AMerchantIsBoughtOnlyWhenThePlanetsOutnumberTheMerchants) {
    const struct {
        int planets, merchants;
        bool draws;
    } cases[] = {{1, 0, false}, {2, 0, true}, {3, 2, false}, {3, 1, true}};
    const int* traits = ai_race_traits[0];
    const double chance = std::min(8 * std::max(0, traits[4] - traits[5]) + 40, 85) / 100.0;
    for (const auto& c : cases) {
        bool saw_buy = false, saw_no_buy = false;
        for (int seed = 1; seed <= 40 && !(saw_buy && saw_no_buy); ++seed) {
            SCOPED_TRACE(std::to_string(c.planets * 10 + c.merchants) + " seed " + std::to_string(seed));
            world.reset();
            world = std::make_unique<test::WorldBuilder>();
            space_world(20, 14);
            // Each planet with a dock below it: bought ships are placed around planets with docks.
            for (int i = 0; i < c.planets; ++i) {
                planet_of(0, 3 + 6 * i, 3);
                ASSERT_TRUE(ship(hex_at(3 + 6 * i, 4), 0, SPACE_DOCK));
            }
            for (int i = 0; i < c.merchants; ++i)
                ship(hex_at(3 + 6 * i, 10), 0, MERCHANT);
            players[player_index_of_race(0)].prestige = 5000;
            seed_random(seed * 1000003); // seeds far apart: the first draws of near seeds are alike
            DrawRecorder draws;
            ai_merchant(0);
            EXPECT_EQ(draws.count("ai_merchant buy"), c.draws ? 1 : 0);
            bool says_buy = false;
            for (const DrawRecorder::Draw& d : DrawRecorder::draws())
                if (d.site == "ai_merchant buy") says_buy = d.value / 32767.0 < chance;
            EXPECT_EQ(merchants(0), c.merchants + (says_buy ? 1 : 0)) << "bought exactly when the draw says buy";
            EXPECT_TRUE(world_valid());
            (says_buy ? saw_buy : saw_no_buy) = true;
            if (!c.draws) break;
        }
        if (c.draws) {
            EXPECT_TRUE(saw_buy && saw_no_buy) << c.planets * 10 + c.merchants;
        }
    }
}

// An enemy 3 hexes from a planet: a lone own ship near it against three foreign ones falls back to
// the race's nearest planet more than 2 hexes from the enemy (the threatened one itself); at 4
// hexes nothing is ordered.
TEST_F(GoalsTest, ShipsOutweighedNearAThreatenedPlanetFallBackToAnotherPlanet) {
    MapRecord& home = planet_of(0, 5, 6);
    planet_of(0, 16, 6);
    for (int distance : {3, 4}) {
        SCOPED_TRACE(distance);
        for (Unit* u = space_map.units; u; u = space_map.units)
            kill_unit(u, 1);
        const int e = hex_at(5 + distance, 6);
        ASSERT_EQ(hex_distance(&space_map, home.space_hex, e), distance);
        ship(e, 2, DESTROYER);
        ship(hex_at(5 + distance, 7), 2, DESTROYER);
        ship(hex_at(5 + distance, 5), 2, DESTROYER);
        Unit* own = ship(hex_at(5 + distance - 1, 6), 0, DESTROYER);
        ASSERT_TRUE(own);
        ai_goals(0);
        if (distance == 3) {
            ASSERT_TRUE(ai_has_goal_hex(own));
            EXPECT_EQ(ai_pop_goal_hex(own), home.space_hex);
        } else {
            EXPECT_FALSE(ai_has_goal_hex(own));
        }
    }
}

// Own count 2 against 5 foreign ships of the same kind: no withdrawal (5 is not below 2 x 2 + 1),
// but reinforcements: ships far enough off and in reach get the enemy's hex until two sums match.
TEST_F(GoalsTest, AShortOwnSideNearAThreatenedPlanetGetsReinforcements) {
    planet_of(0, 5, 6);
    const int e = hex_at(8, 6);
    ship(e, 2, DESTROYER);
    for (int hex : {hex_at(10, 4), hex_at(10, 6), hex_at(10, 8), hex_at(11, 6)})
        ship(hex, 2, DESTROYER);
    Unit* near1 = ship(hex_at(7, 6), 0, DESTROYER);
    Unit* near2 = ship(hex_at(7, 7), 0, DESTROYER);
    std::vector<Unit*> far;
    for (int row : {1, 3, 5, 7, 9, 11})
        far.push_back(ship(hex_at(2, row), 0, BATTLESHIP));
    for (Unit* u : far)
        ASSERT_LE(hex_distance(&space_map, u->hex, e), u->type->movement + 2);
    ai_goals(0);
    EXPECT_FALSE(ai_has_goal_hex(near1)) << "no withdrawal, and too close to be sent";
    EXPECT_FALSE(ai_has_goal_hex(near2));
    int sent = 0;
    for (Unit* u : far)
        if (ai_has_goal_hex(u)) {
            ++sent;
            EXPECT_EQ(ai_pop_goal_hex(u), e);
        }
    // Every unit here is as strong as each foreign one: count and strength match at the fifth.
    EXPECT_EQ(sent, 5);
}

// A weak enemy near an own ship that is at least as strong: the ship is sent to the enemy's hex and
// the mark stays; an enemy no longer weak loses its mark.
TEST_F(GoalsTest, TheNearestOwnShipIsSentAfterAWeakEnemy) {
    Unit* hunter = ship(hex_at(5, 5), 0, DESTROYER);
    Unit* weak = ship(hex_at(9, 5), 2, DESTROYER);
    Unit* healed = ship(hex_at(15, 9), 2, DESTROYER);
    weak->destroyed = weak->strength - 2;
    weak->unit_flags |= UF_WEAK;
    healed->unit_flags |= UF_WEAK;
    ASSERT_GT(healed->strength, 5);
    ai_check_weak_enemies(0);
    EXPECT_TRUE(weak->unit_flags & UF_WEAK);
    ASSERT_TRUE(ai_has_goal_hex(hunter));
    EXPECT_EQ(ai_pop_goal_hex(hunter), weak->hex);
    EXPECT_FALSE(healed->unit_flags & UF_WEAK);
}

} // namespace
