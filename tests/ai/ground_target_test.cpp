// The target choice on a planet: classes that never choose, the fall-back's layer rule and
// hostility, and the chance gates of the Xritra lists, drawn at each ring before their class test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/space_war.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

class GroundTargetTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world(16, 12);
        world->player(6, false);
        world->player(4, true);
        for (int r : {0, 2, 6}) {
            race_relations[r][4].at_war = 0;
            race_relations[4][r].at_war = 0;
        }
        planet = &world->planet(10, 10, hex_at(5, 5), 0);
        world->landing_zone(*planet, 90);
        world->show(*planet);
        int32_t nb[6];
        game_query.hex_neighbours(CENTRE, nb, planet);
        for (int32_t h : nb)
            around.push_back(h);
    }
    Unit* ground(int hex, int race, int unit_class, int left = -1) {
        Unit* u = world->unit(*planet, hex, race, true, unit_class);
        EXPECT_TRUE(u) << "race " << race << " class " << unit_class << " at " << hex;
        if (u && left >= 0) u->damaged = u->strength - left;
        return u;
    }
    int choose(int race, Unit* attacker, const std::vector<Unit*>& units) {
        AiUnitList list;
        for (Unit* u : units)
            list.emplace_back(u);
        game_state.selected_unit = attacker;
        int index = -7;
        return ai_who_to_attack_ground(race, attacker, attacker->type->range, list, &index) ? index : -1;
    }
    static constexpr int CENTRE = 44;
    MapRecord* planet = nullptr;
    std::vector<int> around;
};

// Beyond the weak-unit test that every attacker makes first (a unit with 3 or less left next to it),
// economic units, spotters, air support and Awacs choose nothing.
TEST_F(GroundTargetTest, EconomicAndSpotterClassesChooseOnlyAWeakUnit) {
    for (int c : {18, 21, 23, 24, 28}) {
        SCOPED_TRACE(c);
        Unit* a = ground(CENTRE, 0, c);
        Unit* t = ground(around[0], 2, 5, 4);
        EXPECT_EQ(choose(0, a, {t}), -1);
        t->damaged = t->strength - 3;
        EXPECT_EQ(choose(0, a, {t}), 0);
        kill_unit(a, 1);
        kill_unit(t, 1);
    }
}

TEST_F(GroundTargetTest, TheFallBackTakesTheWeakestHostileUnitItCanReach) {
    // A Mine Field has no list of its own: the weakest in reach, but never a neutral's unit, and a
    // flyer only when its type can strike the upper layer.
    Unit* a = ground(CENTRE, 0, 7);
    Unit* neutral = ground(around[0], 4, 5, 4);
    Unit* flyer = ground(around[1], 2, 25, 5);
    Unit* infantry = ground(around[2], 2, 5, 8);
    ASSERT_TRUE(a && neutral && flyer && infantry);
    ASSERT_TRUE(flyer->unit_flags & UF_UPPER);
    a->type->air_attack = 0;
    EXPECT_EQ(choose(0, a, {neutral, flyer, infantry}), 2);
    a->type->air_attack = 5;
    EXPECT_EQ(choose(0, a, {neutral, flyer, infantry}), 1);
    EXPECT_EQ(choose(0, a, {neutral}), -1);
    EXPECT_TRUE(world_valid());
}

// An Xritra AFV next to an enemy Military Complex and an enemy AFV: the 0.1 gate of the complex and
// the 0.25 gate of the Tech Facility are drawn at ring 1 before any class test; the complex is
// attacked only when its gate opens, the AFV otherwise.
TEST_F(GroundTargetTest, XritraGatesAreDrawnAtEachRingBeforeTheirClassTests) {
    Unit* a = ground(CENTRE, 6, 0);
    Unit* complex = ground(around[0], 2, 21);
    Unit* afv = ground(around[3], 2, 0);
    ASSERT_TRUE(a && complex && afv);
    int complex_chosen = 0, afv_chosen = 0;
    for (int seed = 1; seed <= 60; ++seed) {
        seed_random(seed * 7919 + 104729);
        DrawRecorder recorder;
        const int chosen = choose(6, a, {complex, afv});
        const std::vector<std::string> sites = recorder.sites();
        ASSERT_FALSE(sites.empty());
        EXPECT_EQ(sites[0], "ground target gate") << "the gate is the first draw";
        if (chosen == 0) {
            ++complex_chosen;
            EXPECT_EQ(sites.size(), 1u) << "the open gate's class test decides at once";
        } else {
            ++afv_chosen;
            EXPECT_EQ(chosen, 1);
            EXPECT_EQ(sites.size(), 2u) << "both gates drawn, then the AFV found without a draw";
        }
    }
    EXPECT_GT(complex_chosen, 0);
    EXPECT_GT(afv_chosen, complex_chosen);
}

} // namespace
