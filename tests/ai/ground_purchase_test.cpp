// How the computer players buy ground units for a planet: the worker for one class and the
// reinforcements of one planet.
#include <gtest/gtest.h>

#include "ai/ground_purchase.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

// A 16 x 16 planet of race 0 with two cities and a Military Complex, invaded by race 2.
class GroundPurchaseTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world();
        planet = &world->planet(16, 16, hex_at(12, 3), 0);
        world->landing_zone(*planet, at(8, 1));
        world->city(*planet, at(4, 4), 0);
        world->city(*planet, at(11, 11), 0);
        ASSERT_TRUE(world->unit(*planet, at(5, 4), 0, true, 21));
        planet->invader_race = 2;
        planet->planet_flags |= PF_AT_WAR;
        ai_purch_reset();
    }
    void TearDown() override {
        ai_purch_reset();
        AiTest::TearDown();
    }
    int at(int column, int row) const { return column * planet->height + row; }
    int count(int race, int unit_class) {
        int power = 0;
        return ai_count_unit_type(planet, race, unit_class, 0, 0, &power);
    }
    int& rp(int race) { return players[race_player[race]].prestige; }
    MapRecord* planet = nullptr;
};

TEST_F(GroundPurchaseTest, APoorRaceWritesOnlyItsEntryAndExitAndRestartsAtClassZero) {
    game_state.log_level = 1;
    for (int money : {0, 10}) {
        rp(0) = money;
        ai_next_ground_class[0] = 7;
        debug.text.clear();
        DrawRecorder draws;
        ai_buy_ground_units_planet(0, 5000, planet);
        EXPECT_EQ(debug.text, "Entered ai_buy_ground_units_planet 0 5000 " + std::to_string(planet->index) +
                                  "\nExit ai_buy_ground_units_planet 0 5000 " + std::to_string(planet->index) + "\n");
        EXPECT_TRUE(draws.draws().empty());
        EXPECT_EQ(ai_next_ground_class[0], 0);
    }
}

TEST_F(GroundPurchaseTest, EnemySkimmersCountFightersAndBombersWholeAndTheOtherAirHalf) {
    for (int h : {at(12, 2), at(12, 4), at(12, 6)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 25));
    ASSERT_TRUE(world->unit(*planet, at(13, 2), 2, true, 23));
    for (int h : {at(13, 4), at(13, 6), at(13, 8)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 28));
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 0), 3 + 0 + 1);
    // The invader counts the owner's air units; at peace there is none to answer.
    ASSERT_TRUE(world->unit(*planet, at(6, 8), 0, true, 27));
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 2), 1);
    planet->planet_flags &= ~PF_AT_WAR;
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 0), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, MilitiaFirstThenALowBudgetEndsThePurchase) {
    ASSERT_TRUE(world->unit(*planet, at(4, 5), 0, true, 8));
    rp(0) = 100000;
    const int militia = count(0, 8), artillery = count(0, 4), afv = count(0, 0);
    // A budget that pays for the militia up to twice the cities and leaves less than 150.
    DrawRecorder draws;
    ai_buy_ground_units_planet(0, 149, planet);
    const int spent = 100000 - rp(0);
    EXPECT_LE(spent, 149);
    EXPECT_LE(count(0, 8), 4);
    EXPECT_EQ(count(0, 4), artillery) << "the budget left after the militia is below 150";
    EXPECT_EQ(count(0, 0), afv);
    EXPECT_EQ(draws.count("ai_buy_ground_units_planet class"), 0);
    (void)militia;
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, ARaceClearlyStrongerAtWarBuysNoClassPassAndAWeakerOneStartsAtItsStoredClass) {
    rp(0) = 100000;
    ASSERT_TRUE(world->unit(*planet, at(12, 12), 2, true, 5));
    for (int h : {at(6, 6), at(6, 8), at(7, 6)})
        ASSERT_TRUE(world->unit(*planet, h, 0, true, 5));
    {
        DrawRecorder draws;
        ai_next_ground_class[0] = 5;
        ai_buy_ground_units_planet(0, 100000, planet);
        EXPECT_EQ(draws.count("ai_buy_ground_units_planet class"), 0) << "three against one: safe";
        EXPECT_EQ(ai_next_ground_class[0], 0);
    }
    // Now the invader is strong: the pass runs from the stored class and stores its last purchase.
    for (int h : {at(13, 12), at(13, 14), at(14, 12), at(14, 14), at(12, 14), at(13, 10), at(14, 10), at(12, 10)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 6));
    ai_next_ground_class[0] = 5;
    const int before = rp(0);
    DrawRecorder draws;
    ai_buy_ground_units_planet(0, 3000, planet);
    EXPECT_GT(draws.count("ai_buy_ground_units_planet class"), 0);
    EXPECT_LE(before - rp(0), 3000 + 0) << "the budget bounds the spending";
    EXPECT_TRUE(world_valid());
}

} // namespace
