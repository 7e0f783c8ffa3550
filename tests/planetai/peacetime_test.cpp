// The peacetime turn of a computer race on its own planet: line units keep still in the rings
// around a landing zone and head for them from afar, a unit near a landing zone keeps still while
// no transport waits in orbit, every elite chance of the skill is drawn, and the planet's ground
// phase ends early when no line unit asks for more time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planetai/planet_war.h"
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

constexpr int OWNER = 2;
using test::sample_class::INFANTRY;
constexpr int MIL_INFANTRY = 8;
constexpr int FIGHTER = 25;

class PeacetimeTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world(16, 12);
        planet = &world->planet(16, 16, hex_at(5, 5), OWNER);
        planet->invader_race = -1;
        planet->planet_flags &= ~PF_AT_WAR;
        world->show(*planet);
        game_state.ground_planet = planet;
        game_state.ai_skill = 2;
        for (MapRecord* map : {planet, &space_map})
            for (int i = 0; i < 8; ++i)
                if (map->turn_order[i] == player_index_of_race(OWNER)) map->turn_position = i;
        players[player_index_of_race(OWNER)].prestige = 0;
        current = this;
        planetai::after_notwar_unit_hook = [] { EXPECT_TRUE(current->world_valid()) << "after a unit"; };
    }
    void TearDown() override {
        planetai::after_notwar_unit_hook = nullptr;
        current = nullptr;
        AiTest::TearDown();
    }
    int at(int column, int row) const { return column * planet->height + row; }
    Unit* ground(int hex, int unit_class) {
        Unit* u = world->unit(*planet, hex, OWNER, true, unit_class);
        EXPECT_TRUE(u);
        if (u) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
        }
        return u;
    }
    void play() {
        game_state.flags &= ~GF_AI_LEAVES_GROUND;
        planetai::ai_planet_notwar(OWNER);
    }
    MapRecord* planet = nullptr;
    static inline PeacetimeTest* current = nullptr;
};

TEST_F(PeacetimeTest, LineUnitsHoldInTheRingsAndHeadForThemFromAfar) {
    const int lz = at(8, 8);
    world->landing_zone(*planet, lz);
    Unit* ringed = ground(at(8, 3), INFANTRY);
    ASSERT_GE(hex_distance(planet, ringed->hex, lz), 3);
    ASSERT_LE(hex_distance(planet, ringed->hex, lz), 8);
    const int ringed_at = ringed->hex;
    play();
    EXPECT_EQ(ringed->hex, ringed_at) << "3 to 8 hexes from a landing zone: it holds";
    EXPECT_TRUE(world_valid());

    // One far off: it heads for the hexes beyond the kept-free zone, and draws for more time.
    kill_unit(ringed, 1);
    Unit* distant = ground(at(0, 15), INFANTRY);
    ASSERT_GT(hex_distance(planet, distant->hex, lz), 8);
    const int before = hex_distance(planet, distant->hex, lz);
    DrawRecorder draws;
    play();
    EXPECT_LT(hex_distance(planet, distant->hex, lz), before);
    EXPECT_GT(hex_distance(planet, distant->hex, lz), 2) << "the zone and two rings stay free";
    EXPECT_EQ(draws.count("ai_planet_notwar more time"), 1);
}

// A unit near a landing zone keeps still; with a transport of its race in orbit it plays.
TEST_F(PeacetimeTest, AUnitNearALandingZoneKeepsStillUnlessATransportWaits) {
    const int lz = at(8, 8);
    world->landing_zone(*planet, lz);
    // Two hexes off, inside the zone its class keeps free.
    Unit* u = ground(at(8, 6), INFANTRY);
    ASSERT_EQ(hex_distance(planet, u->hex, lz), 2);
    const int start = u->hex;
    play();
    EXPECT_EQ(u->hex, start) << "no transport in orbit";
    ASSERT_TRUE(ship(hex_at(5, 6), OWNER, 8));
    u->moves_used = 0;
    u->unit_flags &= ~UF_DONE;
    play();
    EXPECT_NE(u->hex, start) << "a transport waits: the unit steps out of the zone kept free";
    EXPECT_GT(hex_distance(planet, u->hex, lz), 2);
    EXPECT_TRUE(world_valid());
}

TEST_F(PeacetimeTest, APlanetWithoutLineUnitsEndsItsGroundPhaseEarly) {
    world->landing_zone(*planet, at(8, 8));
    world->city(*planet, at(3, 3), OWNER);
    ground(at(12, 12), MIL_INFANTRY);
    ground(at(3, 4), FIGHTER);
    play();
    EXPECT_TRUE(game_state.flags & GF_AI_LEAVES_GROUND);
}

// Peacetime replacements draw every elite chance of the skill level, whatever the one before gave.
TEST_F(PeacetimeTest, EliteReplacementsDrawEveryChanceOfTheSkillLevel) {
    world->landing_zone(*planet, at(8, 8));
    Unit* u = ground(at(8, 14), INFANTRY);
    for (int skill : {2, 3, 4}) {
        for (int seed = 1; seed <= 6; ++seed) {
            game_state.ai_skill = skill;
            seed_random(seed * 977);
            u->destroyed = u->strength - 3;
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            DrawRecorder draws;
            play();
            EXPECT_EQ(draws.count("elite_replacements"), skill == 2 ? 1 : 2) << skill << " " << seed;
        }
    }
}

} // namespace
