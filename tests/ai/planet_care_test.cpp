// The computer players' care of their ground units on a planet: the list of the other races' units
// on a map, and the replacements bought for damaged units at the start of a ground turn.
#include <gtest/gtest.h>

#include "ai/checked_move.h"
#include "ai/planet_care.h"
#include "ai/space_war.h"
#include "rules/unit_actions.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

// A planet of race 0 with units of races 0, 2 and 3 (economic and static ones among them).
class PlanetCareTest : public AiTest {
protected:
    void planet_world() {
        space_world();
        world->player(3, false);
        planet = &world->planet(8, 8, hex_at(12, 3), 0);
        world->landing_zone(*planet, 9);
    }
    // A unit of the race as its ground turn finds it, with three strength steps lost.
    static void hurt(Unit* u, int full) {
        u->strength = full;
        u->destroyed = 3;
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
    }
    MapRecord* planet = nullptr;
};

TEST_F(PlanetCareTest, SpotListsEveryLiveForeignUnitInListOrderEconomicOnesToo) {
    planet_world();
    game_state.log_level = 3;
    world->unit(*planet, 10, 0, true, 5);
    Unit* enemy = world->unit(*planet, 12, 2, true, 5);
    Unit* mine = world->unit(*planet, 14, 0, true, 18); // an economic unit of the owner
    Unit* third = world->unit(*planet, 22, 3, true, 5); // a unit of a third race
    world->unit(*planet, 16, 0, true, 1);
    Unit* tank = world->unit(*planet, 18, 2, true, 1);
    Unit* gone = world->unit(*planet, 20, 2, true, 5);
    ASSERT_TRUE(enemy && mine && third && tank && gone);
    destroy_unit(gone);
    EXPECT_TRUE(world_valid());

    std::vector<Unit*> expected;
    for (Unit* u = planet->units; u; u = u->next_on_map)
        if (u->type->race != 0) expected.push_back(u);
    ASSERT_EQ(expected.size(), 3u);

    std::vector<AiUnitRef> spotted{AiUnitRef(enemy)}; // stale entries are cleared
    int count = -1;
    spot_ground_units(0, planet, spotted, &count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(spotted.size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(spotted[i].get(), expected[i]) << i;
        EXPECT_EQ(spotted[i].id, expected[i]->id);
    }
    EXPECT_NE(debug.text.find("Entered spot_ground_units\n"), std::string::npos);
    EXPECT_NE(debug.text.find("Exit\tspot_ground_units 3 \n"), std::string::npos);

    // A unit flagged dead is left out; the capacity bounds the list.
    tank->unit_flags |= UF_DEAD;
    spot_ground_units(0, planet, spotted, &count);
    tank->unit_flags &= ~UF_DEAD;
    EXPECT_EQ(count, 2);
    spot_ground_units(0, planet, spotted, &count, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(spotted[0].get(), expected[0]);

    // Seen from race 2 the owner's units are listed, its economic unit too.
    spot_ground_units(2, planet, spotted, &count);
    ASSERT_EQ(count, 4);
    int economic = 0;
    for (const AiUnitRef& r : spotted) {
        EXPECT_NE(r.get()->type->race, 2);
        economic += r.get() == mine;
    }
    EXPECT_EQ(economic, 1);
    // A map with no foreign unit gives none.
    spot_ground_units(0, nullptr, spotted, &count);
    EXPECT_EQ(count, 0);
    MapRecord& empty = world->planet(6, 6, hex_at(4, 4), 0);
    world->landing_zone(empty, 7);
    world->unit(empty, 8, 0, true, 5);
    spot_ground_units(0, &empty, spotted, &count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(spotted.empty());
    EXPECT_NE(debug.text.find("Exit\tspot_ground_units 0 \n"), std::string::npos);
    EXPECT_TRUE(world_valid());
}

// Whether a recorded draw succeeded for a chance in percent, as the counted generator decides.
bool drew(const DrawRecorder::Draw& d, int percent) {
    return d.value / static_cast<double>(RANDOM_MAX) < percent / 100.0;
}

TEST_F(PlanetCareTest, ReplacementsDrawEliteThenClassForEveryDamagedUnitAndBuyOnlyAwayFromEnemies) {
    planet_world();
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 2;
    Unit* infantry = world->unit(*planet, 10, 0, true, 5);  // other classes: 35 % + 10 % a skill step
    Unit* artillery = world->unit(*planet, 26, 0, true, 3); // guns: 90 %
    Unit* beside = world->unit(*planet, 42, 0, true, 5);    // an enemy stands next to it
    Unit* whole = world->unit(*planet, 44, 0, true, 5);     // not damaged: no draws
    Unit* enemy = world->unit(*planet, 43, 2, true, 5);
    Unit* hurt_enemy = world->unit(*planet, 12, 2, true, 5); // another race's damage is not ours
    ASSERT_TRUE(infantry && artillery && beside && whole && enemy && hurt_enemy);
    ASSERT_TRUE(game_query.hexes_adjacent(planet, 42, 43));
    ASSERT_FALSE(game_query.hexes_adjacent(planet, 10, 12));
    const int full = infantry->strength;

    int bought_elite = 0, bought_plain = 0, refused = 0;
    for (int seed = 1; seed <= 24; ++seed) {
        game_state.ai_skill = seed % 5;
        for (Unit* u : {infantry, artillery, beside, hurt_enemy})
            hurt(u, full);
        players[race_player[0]].prestige = 5000;
        seed_random(seed);
        DrawRecorder draws;
        ai_planet_replacements(planet, 0);

        // Two draws for each damaged unit of the race, in list order, whatever their outcome.
        std::vector<Unit*> damaged;
        for (Unit* u = planet->units; u; u = u->next_on_map)
            if (u->type->race == 0 && u != whole) damaged.push_back(u);
        size_t i = 0;
        for (Unit* u : damaged) {
            ASSERT_LT(i + 1, draws.draws().size());
            const DrawRecorder::Draw elite = draws.draws()[i++];
            const DrawRecorder::Draw chance = draws.draws()[i++];
            EXPECT_EQ(elite.site, "ai_planet_replacements elite");
            EXPECT_EQ(chance.site, "ai_planet_replacements");
            const int percent = u == artillery ? 90 : 10 * game_state.ai_skill + 35;
            const bool buys = drew(chance, percent) && u != beside;
            // Whatever the rules draw while replacing comes between this unit's draws and the next.
            while (i < draws.draws().size() && draws.draws()[i].site == "replacements")
                ++i;
            EXPECT_EQ(u->destroyed < 3, buys) << "seed " << seed << " unit " << u->id;
            if (buys) (drew(elite, (game_state.ai_skill + 1) * 10) ? bought_elite : bought_plain)++;
            if (!buys) ++refused;
        }
        EXPECT_EQ(i, draws.draws().size()) << "no draws beyond the units'";
        EXPECT_EQ(hurt_enemy->destroyed, 3);
    }
    // The seeds reach every outcome.
    EXPECT_GT(bought_elite, 0);
    EXPECT_GT(bought_plain, 0);
    EXPECT_GT(refused, 0);
    game_state.ai_skill = 0;
    EXPECT_TRUE(world_valid());
}

TEST_F(PlanetCareTest, ReplacementsKeepTenRpAndNeedAGroundWar) {
    planet_world();
    Unit* a = world->unit(*planet, 10, 0, true, 3);
    Unit* b = world->unit(*planet, 26, 0, true, 3);
    ASSERT_TRUE(a && b && a->type == b->type);
    struct Case {
        bool at_war;
        int rp;
        bool draws;
    };
    for (const Case& c : {Case{true, 10, false}, Case{false, 5000, false}, Case{true, 11, true}}) {
        planet->planet_flags = c.at_war ? PF_AT_WAR : 0;
        for (Unit* u : {a, b})
            hurt(u, a->strength);
        players[race_player[0]].prestige = c.rp;
        DrawRecorder draws;
        ai_planet_replacements(planet, 0);
        EXPECT_EQ(draws.count("ai_planet_replacements elite") > 0, c.draws) << c.rp;
        if (c.rp <= 10 || !c.at_war) {
            EXPECT_EQ(players[race_player[0]].prestige, c.rp);
        }
    }
    // With 11 RP a purchase takes the player to 10 or below and the walk stops there: the unit
    // after the buyer gets no draws. (A cheap gun: one step costs 1 RP, 4 RP elite.)
    const int cost = a->type->cost;
    a->type->cost = 12;
    int stopped = 0;
    for (int seed = 1; seed <= 10; ++seed) {
        planet->planet_flags = PF_AT_WAR;
        for (Unit* u : {a, b})
            hurt(u, a->strength);
        players[race_player[0]].prestige = 11;
        seed_random(seed);
        DrawRecorder draws;
        ai_planet_replacements(planet, 0);
        Unit* first = planet->units;
        if (first->destroyed < 3) {
            EXPECT_LE(players[race_player[0]].prestige, 10);
            EXPECT_EQ(draws.count("ai_planet_replacements elite"), 1) << seed;
            ++stopped;
        } else {
            EXPECT_EQ(draws.count("ai_planet_replacements elite"), 2) << seed;
        }
    }
    a->type->cost = cost;
    EXPECT_GT(stopped, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(PlanetCareTest, RemovingHexesLeavesTheRestInHexOrder) {
    struct Case {
        AiHexList hexes, list, left;
    };
    const Case cases[] = {
        {{7, -1, 3}, {9, 3, 7, 1, 3}, {1, 9}},
        {{5, 2}, {5, 2, 5}, {}},
        {{-1}, {4, 2}, {2, 4}},
    };
    for (const Case& c : cases) {
        AiHexList list = c.list;
        EXPECT_EQ(ai_remove_hexes(c.hexes, list), static_cast<int>(c.left.size()));
        EXPECT_EQ(list, c.left);
    }
}

// A Fighter of race 0 on the ground war's planet, taken up, with a city of its race.
class SkimmerTest : public PlanetCareTest {
protected:
    void SetUp() override {
        PlanetCareTest::SetUp();
        planet_world();
        world->landing_zone(*planet, 9);
        world->show(*planet);
        game_state.ground_planet = planet;
        city = 3 * planet->height + 3;
        world->city(*planet, city, 0);
    }
    void TearDown() override {
        game_state.ground_planet = nullptr;
        PlanetCareTest::TearDown();
    }
    Unit* skimmer(int hex, int remaining, int fuel) {
        Unit* u = world->unit(*planet, hex, 0, true, 25);
        if (!u) return nullptr;
        u->destroyed = u->strength - remaining;
        u->fuel = fuel;
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
        unit_actions.show_unit_selection(u);
        ai_may_move = 1;
        int32_t* list = nullptr;
        const int n = ai_list_destinations(u, &list);
        candidates.assign(list, list + n);
        return u;
    }
    int city = -1;
    AiHexList candidates;
};

TEST_F(SkimmerTest, OnItsCityAStrongSkimmerIsSuppliedAndAWeakOneGetsEliteReplacements) {
    players[race_player[0]].prestige = 5000;
    Unit* u = skimmer(city, 8, 1);
    ASSERT_TRUE(u);
    u->ammo = 0;
    EXPECT_EQ(resupply_skimmer(u, candidates), 1);
    EXPECT_EQ(u->hex, city);
    EXPECT_GT(u->ammo, 0) << "supplied";
    EXPECT_EQ(u->destroyed, u->strength - 8);
    destroy_unit(u);

    u = skimmer(city, 7, 1);
    ASSERT_TRUE(u);
    const int rp = players[race_player[0]].prestige;
    EXPECT_EQ(resupply_skimmer(u, candidates), 1);
    EXPECT_LT(u->destroyed, u->strength - 7) << "replacements bought";
    EXPECT_LT(players[race_player[0]].prestige, rp);
    EXPECT_EQ(u->hex, city);
    EXPECT_TRUE(world_valid());
}

TEST_F(SkimmerTest, AwayFromItsCityASkimmerWaitsMovesOrGivesUpByFuelAndTheCitysAirSlot) {
    const int two_away = city + 2; // same column, two rows down
    ASSERT_EQ(hex_distance(planet, two_away, city), 2);
    struct Case {
        bool city_air_taken;
        int remaining, fuel, handled;
        bool moves;
    };
    const Case cases[] = {
        {true, 5, 4, 1, false},  // waits beside the city
        {false, 5, 1, 0, false}, // out of reach
        {false, 5, 4, 1, true},  // flies onto the city
        {true, 8, 4, 1, true},   // strong: next to the taken city
    };
    for (const Case& c : cases) {
        Unit* blocker = c.city_air_taken ? world->unit(*planet, city, 0, true, 25) : nullptr;
        ASSERT_EQ(c.city_air_taken, blocker != nullptr);
        Unit* u = skimmer(two_away, c.remaining, c.fuel);
        ASSERT_TRUE(u);
        EXPECT_EQ(resupply_skimmer(u, candidates), c.handled) << c.remaining << " " << c.fuel;
        EXPECT_EQ(u->hex != two_away, c.moves) << c.remaining << " " << c.fuel;
        if (c.moves) {
            EXPECT_LT(hex_distance(planet, u->hex, city), 2);
        }
        EXPECT_TRUE(world_valid());
        destroy_unit(u);
        if (blocker) destroy_unit(blocker);
    }
}

} // namespace
