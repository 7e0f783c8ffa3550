// Where the computer players place the units they buy, and the order of a planet's landing zones.
#include <gtest/gtest.h>

#include <vector>

#include "ai/placement.h"
#include "ai/race_strength.h"
#include "ai/unit_counts.h"
#include "rules/placement.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

// A 16 x 16 planet of race 0 with two cities far apart and a Military Complex beside the first;
// race 2 invades it.
class AiPlacementTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world();
        planet = &world->planet(16, 16, hex_at(12, 3), 0);
        world->landing_zone(*planet, at(8, 1));
        city_a = at(4, 4);
        city_b = at(11, 11);
        world->city(*planet, city_a, 0);
        world->city(*planet, city_b, 0);
        complex = world->unit(*planet, at(5, 4), 0, true, 21);
        planet->invader_race = 2;
    }
    int at(int column, int row) const { return column * planet->height + row; }
    const UnitType* type(int race, int unit_class) const {
        const int i = test::WorldBuilder::type_index(race, true, unit_class);
        return i >= 0 ? &unit_types[i] : nullptr;
    }
    std::vector<int> candidates(int race, const UnitType* t) {
        uint16_t* list = nullptr;
        const int n = ai_placement_hexes(race_player[race], t, planet, &list);
        return std::vector<int>(list, list + n);
    }
    MapRecord* planet = nullptr;
    int city_a = -1, city_b = -1;
    Unit* complex = nullptr;
};

// The first candidate (list order) for which the test holds, -1 none.
template <typename Test> int first_of(const std::vector<int>& cs, Test&& test) {
    for (int c : cs)
        if (test(c)) return c;
    return -1;
}

TEST_F(AiPlacementTest, MilitiaGoesAroundTheCityWhoseNearestMilitiaIsFarElseNearTheLeastGuardedCity) {
    ASSERT_TRUE(complex);
    const UnitType* militia = type(0, 8);
    const std::vector<int> cs = candidates(0, militia);
    ASSERT_GT(cs.size(), 2u);
    int hex = -2;
    // No Mil Infantry of the race yet: both cities are passed over and the default rule takes the
    // candidate nearest the first city without any of the race's units within 5 (city B; the
    // complex guards city A).
    DrawRecorder draws;
    EXPECT_EQ(ai_compute_location(planet, 0, militia, &hex), 1);
    int best = 9999;
    for (int c : cs)
        best = std::min(best, hex_distance(planet, c, city_b));
    EXPECT_EQ(hex_distance(planet, hex, city_b), best);
    // A Mil Infantry beside city A: city B's nearest is far, so the first candidate on or next to B.
    ASSERT_TRUE(world->unit(*planet, at(4, 5), 0, true, 8));
    ASSERT_TRUE(world->unit(*planet, at(10, 11), 0, true, 5)); // city B is guarded now
    EXPECT_EQ(ai_compute_location(planet, 0, militia, &hex), 1);
    EXPECT_EQ(hex, first_of(candidates(0, militia),
                            [&](int c) { return game_query.hex_same_or_adjacent(planet, c, city_b) != 0; }));
    EXPECT_TRUE(draws.draws().empty()) << "planet rules other than the bomb's draw nothing";
    EXPECT_TRUE(world_valid());
}

TEST_F(AiPlacementTest, EconomicUnitsGoBesideACityWithAtMostOneNearby) {
    ASSERT_TRUE(complex);
    const UnitType* mine = type(0, 18);
    int hex = -2;
    const std::vector<int> cs = candidates(0, mine);
    ASSERT_GT(cs.size(), 1u);
    const City* first_city = planet->cities;
    EXPECT_EQ(ai_compute_location(planet, 0, mine, &hex), 1);
    EXPECT_EQ(hex, first_of(cs, [&](int c) { return hex_distance(planet, c, first_city->hex) <= 2; }));
    // Two more economic units beside the first city: the second city takes the next one.
    const int other = first_city->next_on_planet->hex;
    ASSERT_TRUE(world->unit(*planet, hex, 0, true, 18));
    const std::vector<int> rest = candidates(0, mine);
    const int second = first_of(rest, [&](int c) { return hex_distance(planet, c, first_city->hex) <= 2; });
    if (second >= 0) {
        ASSERT_TRUE(world->unit(*planet, second, 0, true, 14));
    }
    EXPECT_EQ(ai_compute_location(planet, 0, mine, &hex), 1);
    EXPECT_LE(hex_distance(planet, hex, other), 2);
    EXPECT_TRUE(world_valid());
}

TEST_F(AiPlacementTest, NeutronBombFallsOnAnEnemyAmongManyOfTheRaceOrFindsNoHex) {
    ASSERT_TRUE(complex);
    const UnitType* bomb = type(2, 30);
    ASSERT_TRUE(bomb);
    // Race 2 invades; it needs two of its own complexes' hexes to buy at all.
    Unit* base = world->unit(*planet, at(12, 3), 2, true, 21);
    ASSERT_TRUE(base);
    ASSERT_GT(candidates(2, bomb).size(), 1u);
    int hex = -2;
    {
        // Only the complex of race 0 and race 2's own units: the target is the complex (n = 1).
        DrawRecorder draws;
        int power = 0;
        ai_cnt_units_nearby(planet, 2, -1, complex->hex, 1, &power);
        const int p = power + ai_unit_power(complex);
        const int found = ai_compute_location(planet, 2, bomb, &hex);
        EXPECT_EQ(draws.draws().size(), p >= 33 ? 1u : 0u);
        if (p < 33) {
            EXPECT_EQ(found, 0);
        }
    }
    // An enemy infantry with four of race 2's units on and next to it: chosen in the first walk.
    Unit* target = world->unit(*planet, at(8, 8), 0, true, 5);
    ASSERT_TRUE(target);
    int placed = 0;
    for (int h : {at(8, 7), at(8, 9), at(7, 8), at(9, 8)})
        placed += world->unit(*planet, h, 2, true, 5) != nullptr;
    ASSERT_EQ(placed, 4);
    DrawRecorder draws;
    EXPECT_EQ(ai_compute_location(planet, 2, bomb, &hex), 1);
    EXPECT_EQ(hex, target->hex);
    EXPECT_TRUE(draws.draws().empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(AiPlacementTest, NeutronBombSecondWalkFollowsCountAndPowerWithAThirdChanceAtTheEdge) {
    ASSERT_TRUE(complex);
    const UnitType* bomb = type(2, 30);
    ASSERT_TRUE(world->unit(*planet, at(12, 3), 2, true, 21));
    Unit* target = world->unit(*planet, at(8, 8), 0, true, 5);
    ASSERT_TRUE(target);
    // Heavier weapons, so that the power reaches both bounds.
    unit_types[test::WorldBuilder::type_index(2, true, 6)].soft_attack = 20;
    std::vector<Unit*> own;
    for (int h : {at(8, 7), at(8, 9)})
        own.push_back(world->unit(*planet, h, 2, true, 6));
    for (Unit* u : own)
        ASSERT_TRUE(u);
    // The reference: each target of the list in order, sure above the bounds, a 34 % draw at the edge.
    struct Seen {
        int hex, n, power;
    };
    int sure = 0, drawn = 0, refused = 0;
    for (int seed = 1; seed <= 40; ++seed) {
        // Two of race 2's units beside the target, then one, at strengths that move the power.
        if (seed == 21) {
            destroy_unit(own.back());
            own.pop_back();
        }
        for (Unit* u : own)
            u->destroyed = (seed * 3) % u->strength;
        std::vector<Seen> targets;
        for (Unit* u = planet->units; u; u = u->next_on_map) {
            if (u->type->race == 2) continue;
            int power = 0;
            const int n = ai_cnt_units_nearby(planet, 2, -1, u->hex, 1, &power) + 1;
            targets.push_back({u->hex, n, power + ai_unit_power(u)});
        }
        seed_random(seed);
        DrawRecorder draws;
        int hex = -2;
        const int found = ai_compute_location(planet, 2, bomb, &hex);
        size_t d = 0;
        int expect_hex = -1;
        for (const Seen& t : targets) {
            if ((t.n >= 4 && t.power >= 36) || (t.n >= 3 && t.power >= 33)) {
                expect_hex = t.hex;
                ++sure;
                break;
            }
            if (t.n >= 3 || t.power >= 33) {
                ASSERT_LT(d, draws.draws().size()) << seed;
                ++drawn;
                if (draws.draws()[d++].value / static_cast<double>(RANDOM_MAX) < 0.34) {
                    expect_hex = t.hex;
                    break;
                }
            }
        }
        EXPECT_EQ(d, draws.draws().size()) << seed;
        EXPECT_EQ(found, expect_hex >= 0 ? 1 : 0) << seed;
        if (expect_hex >= 0) {
            EXPECT_EQ(hex, expect_hex) << seed;
        }
        refused += expect_hex < 0;
    }
    EXPECT_GT(sure, 0);
    EXPECT_GT(drawn, 0);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(AiPlacementTest, DocksGoBesideAPlanetWithoutOneWhileFewerThanPlanets) {
    planet->planet_flags |= PF_ECONOMY_BUILT;
    const int i = test::WorldBuilder::type_index(0, false, 26);
    ASSERT_GE(i, 0);
    const UnitType* dock = &unit_types[i];
    uint16_t* list = nullptr;
    ASSERT_GT(ai_placement_hexes(race_player[0], dock, &space_map, &list), 1);
    compute_race_strength(0);
    ASSERT_EQ(race_strength[0].owned_planets, 1);
    int hex = -2;
    race_strength[0].dock_units = 1;
    EXPECT_EQ(ai_compute_location(&space_map, 0, dock, &hex), 0);
    EXPECT_GE(hex, 0) << "the first offered hex stays in out";
    race_strength[0].dock_units = 0;
    EXPECT_EQ(ai_compute_location(&space_map, 0, dock, &hex), 1);
    EXPECT_EQ(hex_distance(&space_map, hex, planet->space_hex), 1);
    // No player for the race, or no map: nothing found, the fault reported.
    reports.clear();
    EXPECT_EQ(ai_compute_location(&space_map, 5, dock, &hex), 0);
    EXPECT_EQ(hex, -1);
    EXPECT_EQ(ai_compute_location(nullptr, 0, dock, &hex), 0);
    EXPECT_TRUE(reports.were({1901, 1903}));
}

TEST_F(AiPlacementTest, LandingZonesSortByDistance) {
    // Distances 5, 3, 4, 1 from the centre give 1, 3, 4, 5; a single node stays.
    const int centre = at(2, 8);
    for (int d : {1, 4, 3})
        world->landing_zone(*planet, at(2 + d, 8));
    ai_sort_lz_by_distance(planet, at(8, 1)); // the first zone made comes to the front
    EXPECT_EQ(planet->landing_zones->hex, at(8, 1));
    // The hex values are reordered in place; put 5, 3, 4, 1 in list order.
    const int order[] = {5, 3, 4, 1};
    int i = 0;
    for (LandingZone* z = planet->landing_zones; z; z = z->next)
        z->hex = at(2 + order[i++], 8);
    ai_sort_lz_by_distance(planet, centre);
    std::vector<int> got;
    for (LandingZone* z = planet->landing_zones; z; z = z->next)
        got.push_back(hex_distance(planet, z->hex, centre));
    EXPECT_EQ(got, (std::vector<int>{1, 3, 4, 5}));
}

} // namespace
