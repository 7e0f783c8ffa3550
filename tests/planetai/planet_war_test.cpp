// The ground war of the computer players on a planet: the entry checks, an invader taking an empty
// city, a defender striking an adjacent invader, the early end of the defender's war and the order
// of the decisions' draws, the world validated after every unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planetai/planet_war.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

constexpr int INVADER = 0;
constexpr int DEFENDER = 2;
using test::sample_class::INFANTRY;

class PlanetWarTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world(16, 12);
        planet = &world->planet(10, 10, hex_at(5, 5), DEFENDER);
        world->landing_zone(*planet, 99);
        planet->planet_flags |= PF_AT_WAR;
        planet->invader_race = INVADER;
        world->show(*planet);
        game_state.ground_planet = planet;
        game_state.ai_skill = 2;
        int32_t nb[6];
        game_query.hex_neighbours(CENTRE, nb, planet);
        for (int32_t h : nb)
            around.push_back(h);
        current = this;
        planetai::after_unit_hook = [] {
            ++current->units_played;
            EXPECT_TRUE(current->world_valid()) << "after a unit";
        };
    }
    void TearDown() override {
        planetai::after_unit_hook = nullptr;
        current = nullptr;
        AiTest::TearDown();
    }
    // A ground unit as a turn finds it: no move made, no action taken, full gauges.
    Unit* ground(int hex, int race, int unit_class) {
        Unit* u = world->unit(*planet, hex, race, true, unit_class);
        EXPECT_TRUE(u) << "race " << race << " class " << unit_class << " at " << hex;
        if (u) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
        }
        return u;
    }
    // The planet's turn passes to the race's player (a unit is selected only in its player's turn).
    void play_turn_of(int race) {
        for (MapRecord* map : {planet, &space_map})
            for (int i = 0; i < 8; ++i)
                if (map->turn_order[i] == player_index_of_race(race)) map->turn_position = i;
        ASSERT_EQ(game_query.whose_turn(planet), player_index_of_race(race));
    }
    static constexpr int CENTRE = 44;
    MapRecord* planet = nullptr;
    std::vector<int> around;
    int units_played = 0;
    static inline PlanetWarTest* current = nullptr;
};

TEST_F(PlanetWarTest, AnInvaderNextToAnEmptyEnemyCityMovesInAndTakesIt) {
    City* city = world->city(*planet, around[0], DEFENDER);
    Unit* trooper = ground(CENTRE, INVADER, INFANTRY);
    ground(88, DEFENDER, INFANTRY); // the defender still holds the planet elsewhere
    planetai::ai_planet_war_attack(INVADER);
    EXPECT_EQ(units_played, 1) << "only the invader's own units act";
    EXPECT_EQ(trooper->hex, around[0]);
    EXPECT_EQ(city->race, INVADER) << "the city changed hands";
    EXPECT_FALSE(reports.saw(9333)) << "no unit's turn ended in a caught exception";
}

TEST_F(PlanetWarTest, ADefenderStrikesAnAdjacentInvader) {
    ground(CENTRE, DEFENDER, INFANTRY);
    Unit* invader = ground(around[2], INVADER, INFANTRY);
    const int64_t attacks = ai_attacks_made;
    const int strength = invader->strength - invader->destroyed - invader->damaged;
    play_turn_of(DEFENDER);
    planetai::ai_planet_war_defend(DEFENDER);
    EXPECT_EQ(ai_attacks_made, attacks + 1);
    EXPECT_TRUE(!is_live_unit(invader) || invader->strength - invader->destroyed - invader->damaged < strength ||
                invader->battles > 0);
    EXPECT_FALSE(reports.saw(9332));
}

TEST_F(PlanetWarTest, APlanetNoLongerAtWarPlaysNothingAndEndsTheGroundTurn) {
    planet->planet_flags &= ~PF_AT_WAR;
    Unit* u = ground(CENTRE, DEFENDER, INFANTRY);
    ground(around[1], INVADER, INFANTRY);
    play_turn_of(DEFENDER);
    game_state.flags |= GF_AI_GROUND_TURN;
    DrawRecorder draws;
    planetai::ai_planet_war_defend(DEFENDER);
    EXPECT_TRUE(draws.draws().empty());
    EXPECT_EQ(units_played, 0);
    EXPECT_EQ(u->hex, CENTRE);
    EXPECT_TRUE(game_state.flags & GF_AI_LEAVES_GROUND);
}

// The defender leaves the ground war when it does not outnumber the invader by four units.
TEST_F(PlanetWarTest, TheDefenderEndsTheGroundWarEarlyUnlessItOutnumbersTheInvaderByFour) {
    const struct {
        int own;
        bool ends;
    } cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        for (Unit* u = planet->units; u; u = planet->units)
            kill_unit(u, 1);
        planet->planet_flags |= PF_AT_WAR; // the last defender's death ended the war
        for (int i = 0; i < c.own; ++i)
            ground(90 + i, DEFENDER, INFANTRY);
        play_turn_of(DEFENDER);
        game_state.flags |= GF_AI_GROUND_TURN;
        game_state.flags &= ~GF_AI_LEAVES_GROUND;
        planetai::ai_planet_war_defend(DEFENDER);
        EXPECT_EQ((game_state.flags & GF_AI_LEAVES_GROUND) != 0, c.ends);
    }
}

// A unit with full gauges draws the ammunition test (the third test) and the fuel test; only the
// two lowest skill levels then draw an idle chance, before the unit's own decisions.
TEST_F(PlanetWarTest, UnitCareDrawsInOrderAndOnlyLowSkillLevelsIdle) {
    const struct {
        int skill;
        std::vector<std::string> first;
    } cases[] = {
        {2, {"ai_neutron_strike", "short_of_ammunition", "short_of_fuel"}},
        {0, {"ai_neutron_strike", "short_of_ammunition", "short_of_fuel", "idle"}},
        {1, {"ai_neutron_strike", "short_of_ammunition", "short_of_fuel", "idle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        for (Unit* u = planet->units; u; u = planet->units)
            kill_unit(u, 1);
        planet->planet_flags |= PF_AT_WAR; // the last defender's death ended the war
        ground(CENTRE, INVADER, INFANTRY);
        ground(88, DEFENDER, INFANTRY);
        game_state.ai_skill = c.skill;
        DrawRecorder draws;
        planetai::ai_planet_war_attack(INVADER);
        std::vector<std::string> sites = draws.sites();
        ASSERT_GE(sites.size(), c.first.size());
        sites.resize(c.first.size());
        EXPECT_EQ(sites, c.first);
        if (c.skill == 2) {
            EXPECT_EQ(draws.count("idle"), 0);
        }
    }
}

// The defender's unit care by the unit's gauges: a unit short of ammunition with no enemy next to it
// is looked after at once (the short test drawn no further); a unit at or below its race's weak
// threshold (5 for this race) with destroyed parts draws for elite replacements.
TEST_F(PlanetWarTest, TheDefendersUnitCareFollowsTheUnitsGauges) {
    const struct {
        const char* name;
        int ammo; // -1: full
        int left; // remaining strength after destroyed parts, -1: full strength
        std::vector<std::string> first;
        bool elite_draw;
    } cases[] = {
        {"short of ammunition", 1, -1, {"ai_repair_or_supply"}, false},
        {"weak", -1, 5, {"short_of_ammunition", "short_of_fuel", "elite_replacements"}, true},
        {"not weak", -1, 6, {"short_of_ammunition", "short_of_fuel"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Unit* u = planet->units; u; u = planet->units)
            kill_unit(u, 1);
        planet->planet_flags |= PF_AT_WAR;
        Unit* u = ground(CENTRE, DEFENDER, INFANTRY);
        ground(88, INVADER, INFANTRY);
        ASSERT_GT(u->type->max_ammo, 3);
        ASSERT_GT(u->strength, 6);
        if (c.ammo >= 0) u->ammo = c.ammo;
        if (c.left >= 0) u->destroyed = u->strength - c.left;
        players[player_index_of_race(DEFENDER)].prestige = 0; // no purchases, no replacements at entry
        play_turn_of(DEFENDER);
        DrawRecorder draws;
        planetai::ai_planet_war_defend(DEFENDER);
        std::vector<std::string> sites = draws.sites();
        ASSERT_GE(sites.size(), c.first.size());
        sites.resize(c.first.size());
        EXPECT_EQ(sites, c.first);
        EXPECT_EQ(draws.count("elite_replacements") > 0, c.elite_draw);
    }
}

// An aircraft on its own city with nothing to hunt and no enemy on the planet takes on supply there.
TEST_F(PlanetWarTest, AnAircraftOnItsCityWithNothingToHuntIsSupplied) {
    world->city(*planet, CENTRE, DEFENDER);
    Unit* fighter = ground(CENTRE, DEFENDER, test::sample_class::FIGHTER);
    ASSERT_TRUE(fighter);
    ASSERT_GT(fighter->type->max_fuel, 2);
    fighter->fuel = fighter->type->max_fuel - 1;
    players[player_index_of_race(DEFENDER)].prestige = 50; // pays for the supply, buys nothing
    play_turn_of(DEFENDER);
    planetai::ai_planet_war_defend(DEFENDER);
    EXPECT_EQ(fighter->hex, CENTRE);
    EXPECT_EQ(fighter->fuel, fighter->type->max_fuel);
}

// The planetary unit care draws every elite chance its skill level has, whatever the one before
// gave: one at Captain, two at Commodore and at Admiral.
TEST_F(PlanetWarTest, PlanetaryEliteReplacementsDrawEveryChanceOfTheSkillLevel) {
    for (int skill : {2, 3, 4}) {
        for (int seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(seed);
            for (Unit* u = planet->units; u; u = planet->units)
                kill_unit(u, 1);
            planet->planet_flags |= PF_AT_WAR;
            Unit* u = ground(CENTRE, DEFENDER, INFANTRY);
            ground(88, INVADER, INFANTRY);
            u->destroyed = u->strength - 5;
            players[player_index_of_race(DEFENDER)].prestige = 0;
            game_state.ai_skill = skill;
            seed_random(seed * 4099);
            play_turn_of(DEFENDER);
            DrawRecorder draws;
            planetai::ai_planet_war_defend(DEFENDER);
            EXPECT_EQ(draws.count("elite_replacements"), skill == 2 ? 1 : 2) << "skill " << skill;
        }
    }
}

// A gun that fires ends its move: it is not asked for destinations nor withdrawn afterwards.
TEST_F(PlanetWarTest, AGunThatFiredIsNotMovedAfterItsAttack) {
    Unit* gun = ground(CENTRE, DEFENDER, 3);
    ASSERT_TRUE(gun);
    // A gun that reaches two hexes (the sample's guns reach one).
    const int saved_range = gun->type->range;
    gun->type->range = 2;
    gun->ammo = gun->type->max_ammo;
    int32_t ring[6];
    game_query.hex_neighbours(around[0], ring, planet);
    int target_hex = -1;
    for (int32_t h : ring)
        if (h >= 0 && h != CENTRE && hex_distance(planet, CENTRE, h) == 2) target_hex = h;
    ASSERT_GE(target_hex, 0);
    ground(target_hex, INVADER, INFANTRY);
    players[player_index_of_race(DEFENDER)].prestige = 0;
    play_turn_of(DEFENDER);
    const int64_t attacks = ai_attacks_made;
    planetai::ai_planet_war_defend(DEFENDER);
    EXPECT_EQ(ai_attacks_made, attacks + 1);
    EXPECT_FALSE(reports.saw(3742));
    EXPECT_FALSE(reports.saw(1009));
    EXPECT_EQ(gun->hex, CENTRE);
    gun->type->range = saved_range;
}

} // namespace
