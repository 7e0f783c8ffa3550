// The computer players' toolbox: class ranks and the combat prediction, unit counts near a hex,
// the movement choices, filters and orderings, and the nearest searches.
#include <gtest/gtest.h>

#include "ai/class_ranks.h"
#include "ai/move_choices.h"
#include "ai/nearest.h"
#include "ai/unit_counts.h"
#include "rules/combat.h"
#include "rules/movement.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

TEST(ClassRanks, EveryClassHasItsPowerAndAttackRankAndTheMerchantRanksZero) {
    struct Case {
        int space_class, power, attack;
    };
    const Case cases[] = {{26, 0, 0},  {13, 1, 1},   {20, 3, 2},   {12, 3, 5},   {18, 8, 5},   {16, 10, 3},
                          {15, 11, 7}, {6, 12, 10},  {25, 14, 7},  {8, 14, 2},   {10, 15, 7},  {17, 18, 9},
                          {3, 25, 10}, {22, 25, 7},  {24, 26, 11}, {21, 28, 12}, {23, 28, 12}, {0, 30, 13},
                          {2, 30, 13}, {28, 99, 14}, {27, 0, 0},   {29, 0, 0},   {-1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ai_class_power_rank(c.space_class), c.power) << c.space_class;
        EXPECT_EQ(ai_class_attack_rank(c.space_class), c.attack) << c.space_class;
    }
}

TEST_F(AiTest, ThePredictionDrawsAsOneCombatAndChangesNoUnit) {
    space_world();
    Unit* a = world->unit(space_map, hex_at(4, 4), 0, false, 0);
    Unit* t = world->unit(space_map, hex_at(5, 4), 2, false, 13);
    ASSERT_TRUE(a && t);
    const Unit a_before = *a, t_before = *t;
    for (int seed : {1, 2, 3, 77, 1234}) {
        seed_random(seed);
        const uint32_t count = random_count;
        DrawRecorder recorder;
        const int predicted = ai_attack_would_destroy(a, t);
        const uint32_t drawn = random_count - count;
        EXPECT_EQ(recorder.count("ai_attack_would_destroy"), static_cast<int>(drawn)) << "every draw named";
        // The same combat, fought from the same state, draws as often and ends alike.
        seed_random(seed);
        const uint32_t again = random_count;
        CombatResult r{};
        combat_fight(a, t, 0, &r);
        EXPECT_EQ(random_count - again, drawn) << seed;
        EXPECT_EQ(predicted, r.occurred && (r.missile_outcome[1] == 2 || r.beam_outcome[1] == 2) ? 1 : 0) << seed;
        EXPECT_EQ(a->strength - a->destroyed - a->damaged, a_before.strength - a_before.destroyed - a_before.damaged);
        EXPECT_EQ(t->destroyed, t_before.destroyed);
        EXPECT_EQ(t->damaged, t_before.damaged);
        EXPECT_EQ(a->ammo, a_before.ammo);
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, UnitPowerTruncatesAndNearnessCountsByAdjacencyOrDistance) {
    space_world();
    const int centre = hex_at(6, 6);
    Unit* half = world->unit(space_map, centre, 0, false, 0);
    ASSERT_TRUE(half);
    half->type->ray_attack = 4;
    half->type->missile_attack = 3;
    half->strength = 10;
    half->destroyed = 5;
    EXPECT_EQ(ai_unit_power(half), 3) << "7 x 5 / 10 truncated";
    half->strength = 0;
    EXPECT_EQ(ai_unit_power(half), 0) << "no strength, no power (and no division by zero)";
    half->strength = 10;

    int32_t nb[6];
    bordered_neighbours(space_map.width, space_map.height, centre, nb);
    world->unit(space_map, nb[0], 0, false, 6);
    // A hex at distance 2.
    const int far = hex_at(6, 8);
    ASSERT_EQ(hex_distance(&space_map, centre, far), 2);
    world->unit(space_map, far, 0, false, 6);
    int power = -1;
    EXPECT_EQ(ai_cnt_units_nearby(&space_map, 0, -1, centre, 0, &power), 1);
    EXPECT_EQ(ai_cnt_units_nearby(&space_map, 0, -1, centre, 1, &power), 2);
    EXPECT_EQ(ai_cnt_units_nearby(&space_map, 0, -1, centre, 2, &power), 3);
    EXPECT_EQ(ai_cnt_units_nearby(&space_map, 0, 6, centre, 2, &power), 2);
    EXPECT_EQ(ai_cnt_units_nearby(&space_map, 2, -1, centre, 2, &power), 0);
    EXPECT_EQ(power, 0);
    EXPECT_EQ(ai_unit_near_hex(&space_map, 0, 6, centre, 1), 1);
    EXPECT_EQ(ai_unit_near_hex(&space_map, 0, 6, centre, 0), 0);
    // With class -1 and militia left out, space classes 4 and 8 are dropped (the numbers alone are
    // compared).
    world->unit(space_map, hex_at(1, 1), 0, false, 4);
    world->unit(space_map, hex_at(1, 3), 0, false, 8);
    EXPECT_EQ(ai_count_unit_type(&space_map, 0, -1, 0, 0, &power), 5);
    EXPECT_EQ(ai_count_unit_type(&space_map, 0, -1, 1, 0, &power), 3);
    EXPECT_EQ(ai_count_unit_type(&space_map, 0, 8, 1, 1, &power), 1);
    EXPECT_EQ(power, 0);
    EXPECT_EQ(ai_count_unit_type(&space_map, 5, -1, 0, 0, &power), 0) << "a race without a player";
}

TEST_F(AiTest, TransportCountsSeeTheCargoAndTheRoomAndPickAPlanetToLoadFrom) {
    space_world();
    MapRecord& near_planet = world->planet(8, 8, hex_at(3, 6), 0);
    MapRecord& full_planet = world->planet(8, 8, hex_at(12, 6), 0);
    world->landing_zone(near_planet, 20);
    world->landing_zone(full_planet, 20);
    // Transports of capacity 4: one on the hex, one 2 away, one 3 away.
    Unit* on_hex = world->unit(space_map, hex_at(7, 6), 0, false, 8);
    Unit* two_away = world->unit(space_map, hex_at(7, 8), 0, false, 9);
    Unit* three_away = world->unit(space_map, hex_at(7, 9), 0, false, 8);
    ASSERT_TRUE(on_hex && two_away && three_away);
    ASSERT_EQ(hex_distance(&space_map, hex_at(7, 6), two_away->hex), 2);
    ASSERT_EQ(hex_distance(&space_map, hex_at(7, 6), three_away->hex), 3);
    for (Unit* t : {on_hex, two_away, three_away}) {
        Unit* g = world->unit(near_planet, 10 + 2 * (t == two_away) + 4 * (t == three_away), 0, true, 5);
        ASSERT_TRUE(g);
        load_unit_into_transport(g, t);
        ASSERT_EQ(g->carrier, t);
    }
    int power = -1;
    EXPECT_EQ(ai_cnt_units_on_trans_nearby(0, hex_at(7, 6), 2, &power), 2);
    EXPECT_EQ(power, 20) << "the ground weights of two full-strength carried units";
    EXPECT_EQ(ai_cnt_units_on_trans_nearby(2, hex_at(7, 6), 9, &power), 0);
    EXPECT_EQ(ai_cnt_transport_room_nearby(0, hex_at(7, 6), 2), 6);
    EXPECT_EQ(ai_count_unit_type(&near_planet, 0, -1, 0, 0, &power), 0) << "carried units stand on no map";
    // Load planets: the nearer one lacks capacity + 6 troops, the farther one has them.
    for (int i = 0; i < 10; ++i)
        world->unit(full_planet, 2 * i + 1, 0, true, 5);
    int hex = -1;
    MapRecord* chosen = nullptr;
    EXPECT_EQ(ai_find_planet_to_load_from(0, on_hex, &hex, &chosen), 1);
    EXPECT_EQ(chosen, &full_planet);
    EXPECT_EQ(hex, full_planet.space_hex);
    // With too few anywhere, the nearest planet not at war.
    on_hex->type->capacity = 20;
    EXPECT_EQ(ai_find_planet_to_load_from(0, on_hex, &hex, &chosen), 1);
    EXPECT_EQ(chosen, &near_planet);
    near_planet.planet_flags |= PF_AT_WAR;
    full_planet.planet_flags |= PF_AT_WAR;
    EXPECT_EQ(ai_find_planet_to_load_from(0, on_hex, &hex, &chosen), 0);
    near_planet.planet_flags &= ~PF_AT_WAR;
    full_planet.planet_flags &= ~PF_AT_WAR;
    on_hex->type->capacity = 4;
    EXPECT_TRUE(world_valid());
}

// The candidate lists of the move choices: a unit at (4, 4), candidates in a given order.
TEST_F(AiTest, MoveChoicesKeepTheFirstOfEqualsAndStopAtTheTarget) {
    space_world();
    Unit* u = world->unit(space_map, hex_at(4, 4), 0, false, 0);
    ASSERT_TRUE(u);
    game_state.selected_unit = u;
    const int target = hex_at(8, 4);
    // Two candidates equally near the target: the first met wins; the target itself ends the walk.
    const int a = hex_at(7, 4), b = hex_at(9, 4);
    ASSERT_EQ(hex_distance(&space_map, a, target), hex_distance(&space_map, b, target));
    int out = -5;
    EXPECT_EQ(ai_move_closeto(u, u, target, &out, {b, a}, 2), 1);
    EXPECT_EQ(out, b);
    EXPECT_EQ(ai_move_closeto(u, u, target, &out, {hex_at(5, 4), target, a}, 2), 1);
    EXPECT_EQ(out, target);
    EXPECT_EQ(ai_move_closeto(u, u, target, &out, {}, 2), 0);
    EXPECT_EQ(out, u->hex);
    // Away from a threat: the farthest, the first of equals.
    EXPECT_EQ(ai_move_awayfrom(u, target, &out, {a, hex_at(1, 4), hex_at(1, 5)}), 1);
    EXPECT_EQ(out, hex_at(1, 4));
    // Next to: a unit already next to the target finds nothing and stays.
    EXPECT_EQ(ai_move_nextto(u, u, hex_at(5, 4), &out, {hex_at(6, 4)}, 2), 0);
    EXPECT_EQ(out, u->hex);
    int32_t nb[6];
    bordered_neighbours(space_map.width, space_map.height, target, nb);
    EXPECT_EQ(ai_move_nextto(u, u, target, &out, {nb[5], nb[3], target}, 2), 1);
    EXPECT_EQ(out, nb[3]) << "the neighbour nearest the unit";
    // Far: the far hex is the unit's own, and out keeps what it held.
    out = -7;
    EXPECT_EQ(ai_move_far(u, u->hex, &out), 0);
    EXPECT_EQ(out, -7);
}

TEST_F(AiTest, OrderingsAreStableSoEqualDistancesKeepTheirOrder) {
    space_world();
    Unit* u = world->unit(space_map, hex_at(6, 6), 0, false, 0);
    game_state.selected_unit = u;
    int32_t nb[6];
    bordered_neighbours(space_map.width, space_map.height, u->hex, nb);
    AiHexList hexes = {hex_at(6, 9), nb[4], nb[1], hex_at(6, 8), nb[2], u->hex};
    ai_order_hexes_from_unit(u, hexes);
    EXPECT_EQ(hexes, (AiHexList{u->hex, nb[4], nb[1], nb[2], hex_at(6, 8), hex_at(6, 9)}));
}

TEST_F(AiTest, TheEnemyFilterDropsUnsafeHexesAndPredictsOncePerToleratedHex) {
    space_world();
    Unit* u = world->unit(space_map, hex_at(4, 4), 0, false, 0);
    Unit* enemy = world->unit(space_map, hex_at(8, 4), 2, false, 13);
    ASSERT_TRUE(u && enemy);
    // In reach, so that the prediction fights.
    u->type->range = 5;
    game_state.selected_unit = u;
    const AiUnitList enemies = {AiUnitRef(enemy)};
    const AiHexList start = {hex_at(5, 4), hex_at(7, 4), hex_at(7, 5), hex_at(9, 4), hex_at(2, 2)};
    auto within = [&](const AiHexList& l) {
        int n = 0;
        for (int32_t h : l)
            n += hex_distance(&space_map, h, enemy->hex) <= 1;
        return n;
    };
    ASSERT_EQ(within(start), 3);

    // A threat range of 0 applies no enemy test.
    AiHexList c = start;
    DrawRecorder recorder;
    EXPECT_EQ(ai_avoid_enemy(0, u, 0, enemies, c, 0, 0), 0);
    EXPECT_EQ(c, start);
    // Not tolerant: every hex within reach of the enemy goes; the rest ordered from the unit.
    c = start;
    EXPECT_EQ(ai_avoid_enemy(0, u, 1, enemies, c, 0, 0), 1);
    EXPECT_EQ(c, (AiHexList{hex_at(5, 4), hex_at(2, 2)}));
    EXPECT_TRUE(recorder.draws().empty());
    // Tolerant against a weak Recon: one prediction for each hex within its reach, no other draw.
    c = start;
    ai_avoid_enemy(0, u, 1, enemies, c, 0, 1);
    EXPECT_GT(recorder.count("ai_attack_would_destroy"), 0);
    EXPECT_EQ(recorder.sites().size(), static_cast<size_t>(recorder.count("ai_attack_would_destroy")));
    // A Missile Boat of the enemy's race within 2 of a hex drops it without a prediction.
    recorder.clear();
    world->unit(space_map, hex_at(8, 5), 2, false, 10);
    c = start;
    ai_avoid_enemy(0, u, 1, enemies, c, 0, 1);
    EXPECT_EQ(within(c), 0);
    EXPECT_TRUE(recorder.draws().empty());
    // A list whose every hex is dropped ends empty, never with a marker.
    c = {hex_at(7, 4)};
    EXPECT_EQ(ai_avoid_enemy(0, u, 1, enemies, c, 0, 0), 1);
    EXPECT_TRUE(c.empty());
    // Explored black holes and their rims are dropped; unexplored ones stay.
    space_map.hexes[hex_at(2, 2)].hex_flags |= HF_BLACK_HOLE;
    space_map.hexes[hex_at(5, 4)].hex_flags |= HF_NEAR_BLACK_HOLE;
    space_map.hexes[hex_at(5, 4)].explored &= ~1u;
    c = {hex_at(2, 2), hex_at(5, 4)};
    EXPECT_EQ(ai_avoid_enemy(0, u, 0, {}, c, 0, 0), 1);
    EXPECT_EQ(c, (AiHexList{hex_at(5, 4)}));
}

TEST_F(AiTest, TheApproachRingHasItsRadiusByRangeAndDrawsOnceOrTwice) {
    space_world(30, 24);
    Unit* u = world->unit(space_map, hex_at(2, 12), 0, false, 0);
    ASSERT_TRUE(u);
    const int target = hex_at(14, 12);
    for (int range : {1, 7, 8, 9, 10, 14}) {
        u->type->range = range;
        const int radius = range < 8 ? 3 : range < 10 ? 4 : 5;
        for (int seed = 1; seed <= 6; ++seed) {
            seed_random(seed);
            DrawRecorder recorder;
            int out = -1;
            ASSERT_EQ(ai_find_approach_hex(u, target, &out), 1);
            EXPECT_EQ(hex_distance(&space_map, out, target), radius) << range;
            const int n = recorder.count("ai_find_approach_hex");
            EXPECT_TRUE(n == 1 || n == 2) << n;
            EXPECT_EQ(recorder.draws().size(), static_cast<size_t>(n));
        }
    }
    // Standing on the target: no ring hex lies at the wanted distance; a ring hex still answers.
    u->type->range = 1;
    int out = -1;
    EXPECT_EQ(ai_find_approach_hex(u, u->hex, &out), 1);
    EXPECT_EQ(hex_distance(&space_map, out, u->hex), 3);
}

TEST_F(AiTest, NearestSearchesTakeTheFirstOfEqualsAndSeeOnlyExploredHexes) {
    space_world();
    const int from = hex_at(6, 6);
    Unit* first = world->unit(space_map, hex_at(6, 9), 2, false, 0);
    Unit* second = world->unit(space_map, hex_at(6, 3), 2, false, 0);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(hex_distance(&space_map, from, first->hex), hex_distance(&space_map, from, second->hex));
    int out = 0;
    EXPECT_EQ(find_nearest_enemy(&space_map, 0, -1, from, &out), 1);
    EXPECT_EQ(out, space_map.units == first ? first->hex : second->hex) << "the first in the map's list";
    const int first_in_list = out;
    space_map.hexes[first_in_list].explored &= ~1u;
    EXPECT_EQ(find_nearest_enemy(&space_map, 0, -1, from, &out), 1);
    EXPECT_NE(out, first_in_list) << "a unit on a hex the race has not explored is not seen";
    EXPECT_EQ(find_nearest_enemy(&space_map, 0, 5, from, &out), 0);
    EXPECT_EQ(out, -1);
    // A Tender and a Space Dock equally near: the dock.
    Unit* weak = world->unit(space_map, hex_at(10, 6), 0, false, 0);
    world->unit(space_map, hex_at(10, 8), 0, false, 16);
    // The dock stands beside no planet of its race, which its placing reports once.
    reports.clear();
    world->unit(space_map, hex_at(10, 4), 0, false, 26);
    EXPECT_TRUE(reports.were({326}));
    ASSERT_TRUE(weak);
    EXPECT_EQ(find_nearest_repair_source(&space_map, weak, &out), 1);
    EXPECT_EQ(out, hex_at(10, 4));
    // By rank: a Battleship answers a search for Cruisers; by class it does not.
    EXPECT_EQ(find_nearest_unittype(&space_map, 0, 2, 3, from, &out, 1), 1);
    EXPECT_EQ(find_nearest_unittype(&space_map, 0, 2, 3, from, &out, 0), 0);
    // The planets: only those whose hex the searching race explored.
    MapRecord& p = world->planet(6, 6, hex_at(12, 10), 2);
    world->landing_zone(p, 8);
    space_map.hexes[hex_at(12, 10)].explored = 1u << 2;
    EXPECT_EQ(find_nearest_planet(0, 2, from, &out), 0);
    EXPECT_EQ(out, from);
    EXPECT_EQ(find_nearest_planet(2, -1, from, &out), 1);
    EXPECT_EQ(out, hex_at(12, 10));
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, PlanetSearchesWorkOnTheGroundWarsPlanet) {
    space_world();
    MapRecord& p = world->planet(10, 10, hex_at(5, 5), 0);
    world->landing_zone(p, 77);
    world->landing_zone(p, 12);
    world->city(p, 40, 0);
    world->city(p, 15, 0);
    game_state.ground_planet = &p;
    auto at = [&](int column, int row) { return column * p.height + row; };
    const int from = at(2, 2);
    int out = -1;
    EXPECT_EQ(find_nearest_lz(from, &out), 1);
    EXPECT_EQ(out, 12);
    EXPECT_EQ(find_nearest_city(0, from, &out), 1);
    EXPECT_EQ(out, 15);
    EXPECT_EQ(find_nearest_city(2, from, &out), 0);
    EXPECT_EQ(out, from);
    // Own economic units listed at distances 3, 2 and 0: the walk ends at the first at exactly 2.
    const int d0 = from, d2 = at(2, 4), d3 = at(2, 5);
    ASSERT_EQ(hex_distance(&p, from, d2), 2);
    ASSERT_EQ(hex_distance(&p, from, d3), 3);
    for (int h : {d0, d2, d3})
        ASSERT_TRUE(world->unit(p, h, 0, true, 14)) << h;
    EXPECT_EQ(find_nearest_econ(0, from, &out), 1);
    EXPECT_EQ(out, d2);
    // An adjacent economic unit of any race answers first.
    int32_t nb[6];
    bordered_neighbours(p.width, p.height, from, nb);
    ASSERT_TRUE(world->unit(p, nb[3], 2, true, 14));
    EXPECT_EQ(find_nearest_econ(0, from, &out), 1);
    EXPECT_EQ(out, nb[3]);
    Unit* slot = nullptr;
    EXPECT_EQ(unit_in_hex_slot(nb[3], &slot, &p, 1), 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->type->race, 2);
    EXPECT_EQ(unit_in_hex_slot(nb[3], &slot, &p, 0), 1);
    EXPECT_EQ(slot, nullptr) << "the upper slot is empty";
    EXPECT_TRUE(reports.saw(1926));
    game_state.ground_planet = nullptr;
    EXPECT_TRUE(world_valid());
}

// The planet search's trace at level 5: each planet looked at, then the answer.
TEST_F(AiTest, ThePlanetSearchTracesEveryPlanetAboveLevelFour) {
    space_world();
    MapRecord& p = world->planet(6, 6, hex_at(9, 3), 2);
    world->landing_zone(p, 8);
    game_state.log_level = 5;
    int out = -1;
    ASSERT_EQ(find_nearest_planet(0, 2, hex_at(2, 3), &out), 1);
    const int h = hex_at(2, 3), ph = hex_at(9, 3);
    char expected[1024];
    std::snprintf(expected, sizeof expected,
                  "        find_nearest_planet 2 race %s loc %d race %s loc %d dis %d min 99999\n"
                  "        find_nearest_planet race %d [2,3]  %d [9,3]\n"
                  "        discovered %d\n"
                  "        find_nearest_planet race %d [2,3] %d [9,3] %d value=1\n",
                  race_names[2], h, race_names[2], ph, hex_distance(&space_map, h, ph), h, ph,
                  static_cast<int>(space_map.hexes[ph].explored), h, ph, hex_distance(&space_map, h, ph));
    EXPECT_EQ(debug.text, expected);
    debug.text.clear();
    game_state.log_level = 4;
    find_nearest_planet(0, 2, hex_at(2, 3), &out);
    EXPECT_TRUE(debug.text.empty());
}

} // namespace
