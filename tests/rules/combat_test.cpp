// Combat resolution: the formulas against golden values (luck, range, terrain, experience,
// damage and kills, prestige), whole space combats with pinned draws, the application of a result
// to the world, seeded reproducibility with its draw count, and a soak of many combats with the
// world validated after each.
#include "rules/combat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "rules/movement.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "tests/support/world_builder.h"
#include "world/unit_utils.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"

namespace {

// A seed whose first draw gives `first` and whose second draw passes `second` (any when null).
int seed_for_draws(int first, const std::function<bool(int)>& second = nullptr) {
    // The search has no upper bound: it returns the smallest matching seed and ends only because
    // some seed gives the wanted draw. Ask only for values the generator can give; the tests use 0
    // and 32767, the two ends of its range.
    for (uint32_t seed = 1;; ++seed) {
        const uint32_t s1 = random_next_state(seed);
        if (random_output(s1) != first) continue;
        // The second draw is worked out from the state the first one left, just as the generator
        // itself will step on, and the predicate is asked only once the first draw fits.
        if (second && !second(random_output(random_next_state(s1)))) continue;
        return static_cast<int>(seed);
    }
}

// The last argument 0 only reads the counter, while 1 would restart it. The tests therefore take
// one reading before a fight and one after, and compare the difference.
uint32_t combat_draws_so_far() {
    int count = 0;
    random_info(&count, nullptr, nullptr, 0);
    return static_cast<uint32_t>(count);
}

// ---------------------------------------------------------------------------------------------
// The formulas

TEST(CombatFormulas, LuckRowsByAiSkillAndOwner) {
    // The fraction moves the luck evenly between the two ends of a row: at skill 2 these are 0.8
    // and 1.2, so 0.5 gives 1.0. The last two rows pass skills outside the 0 to 4 of the others
    // and must still get an ordinary luck value.
    struct Case {
        int skill, human;
        double fraction, luck;
    } cases[] = {
        {0, 0, 0.0, 0.6},  {0, 0, 1.0, 1.1},  {0, 1, 1.0, 1.2}, {1, 0, 0.0, 0.7}, {2, 0, 0.5, 1.0},
        {3, 1, 1.0, 1.25}, {4, 0, 1.0, 1.45}, {4, 1, 0.0, 0.9}, {9, 0, 0.0, 1.0}, {-3, 1, 0.0, 0.8},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(combat_luck(c.skill, c.human, c.fraction), c.luck, 1e-12) << c.skill << " " << c.human;
}

TEST(CombatFormulas, HexFactorsByRangeAndTerrain) {
    // Expected values are written as range factor times terrain factors, so a wrong factor can be
    // told from the product. The codes are those of the terrain test below: 1 nebula, 2 cloud, 3
    // rift, 4 planet, 5 black hole, 6 asteroid.
    struct Case {
        int distance, terrain;
        double missile, beam;
    } cases[] = {
        {0, 0, 1.0, 1.01},
        {1, 1, 0.995, 1.01 * 0.998},            // nebula: half a per cent off missiles
        {2, 3, 0.9 * 1.5, 1.0 * 1.015 * 0.997}, // rift
        {3, 4, 0.7 * 1.5 * 0.999, 0.9 * 1.015 * 0.995},
        {4, 5, 0.0, 0.75 * 1.015 * 0.992}, // missiles reach no further than 3
        {5, 6, 0.0, 0.5 * 1.01},
        {6, 2, 0.0, 0.0},
        {7, 0, 0.0, 0.0}, // beyond the table: no effect
        {500, 0, 0.0, 0.0},
        {1, 42, 1.0, 1.01}, // an unknown terrain code counts as open space
        {1, -1, 1.0, 1.01},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(missile_hex_factor(c.distance, c.terrain), c.missile, 1e-12) << c.distance << " " << c.terrain;
        EXPECT_NEAR(beam_hex_factor(c.distance, c.terrain), c.beam, 1e-12) << c.distance << " " << c.terrain;
    }
}

TEST(CombatFormulas, ExperiencePrestigeAndKillPoints) {
    // A level adds a tenth above the first: level 3 gives 1 + 2 x 0.1.
    EXPECT_DOUBLE_EQ(experience_factor(1), 1.0);
    EXPECT_DOUBLE_EQ(experience_factor(3), 1.2);
    EXPECT_DOUBLE_EQ(experience_factor(5), 1.4);

    // One step of a unit is worth value / strength. A destroyed step pays that in full and a
    // damaged one a fifth of it, and only the sum loses its fraction.
    struct Gain {
        int value, strength, destroyed, damaged, gain;
    } gains[] = {
        {30, 10, 2, 5, 9},                     // 3 x 2 + 3 x 5 x 0.2
        {7, 10, 1, 1, 0},                      // 0.7 + 0.14 rounds toward zero
        {10, 10, 10, 0, 10}, {10, 0, 3, 3, 0}, // a side of no strength pays nothing instead of dividing by zero
        {10, -5, 3, 3, 0},
    };
    for (const Gain& g : gains)
        EXPECT_EQ(combat_prestige_gain(g.value, g.strength, g.destroyed, g.damaged), g.gain) << g.value;

    // First argument times second, divided by the third, fraction dropped: 10 x 3 / 7 = 4.28 gives
    // 4. A third argument of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(combat_kill_points(30, 4, 10), 12);
    EXPECT_EQ(combat_kill_points(10, 3, 7), 4);
    EXPECT_EQ(combat_kill_points(10, 3, 0), 0);
}

TEST(CombatFormulas, ExperienceRuleRaisesOneLevelAtMostToFive) {
    struct Case {
        // Reaching 100 is enough to rise, and the points above it are kept: 95 + 10 leaves 5 at
        // the next level, 99 + 1 leaves 0. At level 5 the 100 points are still taken off although
        // the level stays.
        int level, points, add, level_after, points_after;
    } cases[] = {{1, 95, 10, 2, 5}, {2, 50, 10, 2, 60}, {5, 95, 10, 5, 5}, {4, 99, 1, 5, 0}, {1, 0, 100, 2, 0}};
    for (const Case& c : cases) {
        Unit u;
        u.experience = c.level;
        u.experience_points = c.points;
        add_experience_points(&u, c.add);
        EXPECT_EQ(u.experience, c.level_after) << c.level << " " << c.points;
        EXPECT_EQ(u.experience_points, c.points_after) << c.level << " " << c.points;
    }
}

TEST(CombatFormulas, TerrainCodesBySpaceAndGroundFlags) {
    // Rows with two flags fix which one wins. In space rift beats nebula, nebula beats cloud,
    // black hole beats planet and planet beats asteroid; on the ground the order is river, crater,
    // forest, mountain. The last row shows that a ground value of 2 gives 0 whatever the flags.
    struct Case {
        uint32_t flags;
        int ground, code;
    } cases[] = {
        {0, 0, 0},
        {HF_RIFT | HF_NEBULA, 0, 3},
        {HF_NEBULA | HF_CLOUD, 0, 1},
        {HF_CLOUD, 0, 2},
        {HF_BLACK_HOLE | HF_PLANET, 0, 5},
        {HF_PLANET | HF_ASTEROID, 0, 4},
        {HF_ASTEROID, 0, 6},
        {0, 1, 8},
        {HF_RIVER | HF_CRATER, 1, 9},
        {HF_CRATER | HF_FOREST, 1, 10},
        {HF_FOREST | HF_MOUNTAIN, 1, 11},
        {HF_MOUNTAIN, 1, 12},
        {0x80u | HF_CITY, 1, 13},
        {HF_CITY, 1, 14},
        {HF_LANDING_ZONE, 1, 15},
        {HF_RIVER, 2, 0},
    };
    for (const Case& c : cases) {
        HexState h;
        h.hex_flags = c.flags;
        EXPECT_EQ(terrain_index(&h, c.ground), c.code) << std::hex << c.flags << " " << c.ground;
    }
    // A missing hex counts as open space, code 0.
    EXPECT_EQ(terrain_index(nullptr, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Whole combats on a small space map

class CombatTest : public test::WorldTest {
public:
    void SetUp() override {
        test::WorldTest::SetUp();
        fresh_world();
    }
    // An 8 x 8 space map with a human player for races 0 and 1, at Captain skill.
    void fresh_world() {
        // The old world has to go first. Without this line the assignment below would build the
        // new one and only then destroy the old, while both work on the same global map and
        // players.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        // The worked numbers of the duels rest on this skill, whose luck runs from 0.8 to 1.2.
        // Another value here shifts nearly all the expected losses.
        game_state.ai_skill = 2;
        world->space(8, 8);
        world->player(0, true);
        world->player(1, true);
    }
    void TearDown() override { test::WorldTest::TearDown(); }
    // Attacker of race 0 at column 0 row 0, defender of race 1 in the same column `distance` rows
    // away. Missile-only duel: the defender never fires and the attacker has no beams.
    void make_duel(int distance, int attacker_level = 1, int defender_level = 1) {
        // Hexes are numbered down the columns, 8 to a column on this map, so hex `distance` is row
        // `distance` of column 0 as long as it stays below 8.
        a = world->unit(space_map, 0, 0, false, 1, attacker_level);
        d = world->unit(space_map, distance, 1, false, 1, defender_level);
        // The ASSERT macros return without a value, which is why this helper has to be void.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(d, nullptr);
        // These values belong to the UnitType, not to the unit, so another unit pointing to the
        // same type gets them too. Attacker and defender are of different races and so have
        // separate types, and each can be set up alone.
        a->type->range = 3;
        // The field names run crosswise to their effect: ray_attack and ray_defense feed the
        // missile exchange, missile_attack and missile_defense the beam exchange. Setting
        // ray_attack to 10 and missile_attack to 0 thus gives a unit with missiles and no beams.
        a->type->ray_attack = 10;
        a->type->missile_attack = 0;
        a->type->initiative = 0;
        d->type->ray_attack = d->type->missile_attack = 0;
        d->type->ray_defense = d->type->missile_defense = 0;
        // A defender of higher tech level than the attacker evades more beams, so 0 keeps that
        // bonus out of the duel.
        d->type->tech_level = 0;
        d->type->initiative = 0;
        // Level 1 has the experience factor 1.0, so it drops out of the expected numbers.
        a->experience = d->experience = 1;
    }
    // Both units live in the current world. After fresh_world they have to be set again by
    // make_duel before use.
    Unit* a = nullptr;
    Unit* d = nullptr;
    CombatResult r;
};

TEST_F(CombatTest, MissileExchangeGoldenCases) {
    // With no defence and no earlier damage the only draw is the luck: fraction 0 gives luck 0.8
    // (attack 10: combat value 8), fraction 1 gives 1.2.
    struct Case {
        // Hits are the combat value plus 0.7 without the fraction; three tenths of them destroy
        // and seven tenths damage, each share cut down by itself. Plain: 8 + 0.7 gives 8 hits, 2.4
        // and 5.6 become 2 and 5. Losses stop at the steps still fit, destroyed ones first: with 8
        // of 10 steps already gone, the 2 destroyed use up the rest and nothing is left to damage.
        const char* what;
        // 0 is the lowest draw and 32767 the highest; divided by 32767 they give the fractions 0
        // and 1.
        int first_draw;
        std::function<void(CombatTest&)> setup;
        int distance, destroyed, damaged, outcome;
    } cases[] = {
        {"plain", 0, nullptr, 1, 2, 5, 1},
        {"best luck: 12 hits on 10 steps", 32767, nullptr, 1, 3, 7, 2},
        {"defence 50 halves", 0, [](CombatTest& t) { t.d->type->ray_defense = 50; }, 1, 1, 2, 1},
        {"no ammunition doubles", 0, [](CombatTest& t) { t.d->ammo = 0; }, 1, 4, 6, 2},
        {"distance 2", 0, nullptr, 2, 2, 4, 1},
        {"distance 3", 0, nullptr, 3, 1, 4, 1}, // 5.6 + 0.7 -> 6
        {"attacker on a nebula", 0, [](CombatTest& t) { space_map.hexes[0].hex_flags |= HF_NEBULA; }, 1, 2, 5, 1},
        {"attacker on a rift", 0, [](CombatTest& t) { space_map.hexes[0].hex_flags |= HF_RIFT; }, 1, 3, 7, 2},
        {"veteran", 0, [](CombatTest& t) { t.a->experience = 5; }, 1, 3, 7, 2},
        {"initiative 5 higher", 0, [](CombatTest& t) { t.a->type->initiative = 5; }, 1, 2, 6, 1},
        {"initiative capped", 0, [](CombatTest& t) { t.a->type->initiative = 50; }, 1, 3, 7, 2},
        {"half strength fires half", 0, [](CombatTest& t) { t.a->damaged = 5; }, 1, 1, 2, 1},
        {"already hurt target dies", 0, [](CombatTest& t) { t.d->destroyed = 8; }, 1, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases alter unit types and the terrain of hex 0, so without a new world one case
        // would carry over into the next.
        fresh_world();
        make_duel(c.distance);
        // Runs after make_duel, which would otherwise overwrite what the case has changed.
        if (c.setup) c.setup(*this);
        // Seeding comes last, so that the luck is the first number drawn from this seed.
        seed_random(seed_for_draws(c.first_draw));
        const uint32_t before = combat_draws_so_far();
        ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
        // A defence adds the evasion draw (which helps nothing against a target without damage).
        EXPECT_EQ(combat_draws_so_far() - before, d->type->ray_defense > 0 ? 2u : 1u);
        EXPECT_EQ(r.distance, c.distance);
        // Index 0 is the attacker's side and 1 the defender's. The fired fields show who shot, 1
        // for yes and -1 for no, while the loss totals belong to the side that was hit.
        EXPECT_EQ(r.missile_fired[0], 1);
        EXPECT_EQ(r.missile_fired[1], -1); // the defender has nothing to fire
        EXPECT_EQ(r.destroyed_total[1], c.destroyed);
        EXPECT_EQ(r.damaged_total[1], c.damaged);
        // Outcome 1 means losses with fit steps left and 2 that no fit step remains, whether the
        // steps were destroyed or just damaged: 3 + 7 on 10 steps is already a 2.
        EXPECT_EQ(r.missile_outcome[1], c.outcome);
        EXPECT_EQ(r.destroyed_total[0] + r.damaged_total[0], 0);
        EXPECT_EQ(r.beam_fired[0], -1); // no beam weapons
    }
}

TEST_F(CombatTest, MissilesDoNothingBeyondThreeHexes) {
    make_duel(4);
    // With range 3 the fight would be refused as out of reach. Range 4 lets it take place, and the
    // missile factor of 0 at that distance then has to cancel even the best luck.
    a->type->range = 4;
    seed_random(seed_for_draws(32767));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    EXPECT_EQ(r.destroyed_total[1] + r.damaged_total[1], 0);
    EXPECT_EQ(r.missile_outcome[1], 0);
}

TEST_F(CombatTest, BeamExchangeWithAndWithoutEvasion) {
    // Beams only, attack 12: luck 0.8 gives 9.6; at distance 1 one chance of 0.05 evasion.
    for (bool evaded : {true, false}) {
        SCOPED_TRACE(evaded);
        fresh_world();
        make_duel(1);
        // Swaps the weapons of make_duel: no missiles, and beams of attack 12 through
        // missile_attack.
        a->type->ray_attack = 0;
        a->type->missile_attack = 12;
        // The first draw fixes the luck at 0.8 and the second decides the one evasion chance at
        // distance 1, where a fraction below one half counts as evaded.
        seed_random(seed_for_draws(0, [&](int x) { return (x / 32767.0 < 0.5) == evaded; }));
        const uint32_t before = combat_draws_so_far();
        ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
        EXPECT_EQ(combat_draws_so_far() - before, 2u);
        EXPECT_EQ(r.missile_fired[0], -1);
        EXPECT_EQ(r.beam_fired[0], 1);
        // 9.6 x 1.01 is 9.7, and with 0.7 added gives 10 hits: 7 destroyed, 3 damaged, no step
        // left. Evading 0.05 brings it to 9.2 and so to 9 hits, 6.3 and 2.7 cut to 6 and 2. Here
        // beams destroy seven tenths and damage three, the reverse of missiles.
        EXPECT_EQ(r.beam_destroyed[1], evaded ? 6 : 7);
        EXPECT_EQ(r.beam_damaged[1], evaded ? 2 : 3);
        EXPECT_EQ(r.beam_outcome[1], evaded ? 1 : 2);
    }
}

TEST_F(CombatTest, BeamEvasionEdges) {
    make_duel(1, 1, 2);
    // Must follow make_duel, which sets the defender's tech level to 0.
    d->type->tech_level = a->type->tech_level + 1;
    d->type->missile_defense = 10;
    // One tech level up with defence 10: (10 + 1) x 10 / 100 = 1.1, halved at distance 0.
    EXPECT_NEAR(beam_evasion(d, a, 0), 0.55, 1e-12);
    // Each hex of distance up to the fourth gives one draw with a chance of 0.05 more evasion. At
    // distance 5 the result thus lies between 1.1 and 1.3 after four draws, not five.
    for (int distance = 1; distance <= 5; ++distance) {
        const uint32_t before = combat_draws_so_far();
        const double e = beam_evasion(d, a, distance);
        EXPECT_GE(e, 1.1 - 1e-12);
        EXPECT_LE(e, 1.1 + 0.05 * std::min(distance, 4) + 1e-12);
        EXPECT_EQ(combat_draws_so_far() - before, static_cast<uint32_t>(std::min(distance, 4)));
    }
    // An evasion of 1 or more stops every beam.
    a->type->ray_attack = 0;
    a->type->missile_attack = 30;
    seed_random(seed_for_draws(32767));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    // The beams do count as fired although nothing hits, so a shot without effect can be told from
    // no shot.
    EXPECT_EQ(r.beam_fired[0], 1);
    EXPECT_EQ(r.beam_outcome[1], 0);
    EXPECT_EQ(r.destroyed_total[1] + r.damaged_total[1], 0);
    // A target of no strength evades nothing rather than dividing by zero.
    d->strength = 0;
    EXPECT_EQ(beam_evasion(d, a, 2), 0.0);
}

TEST_F(CombatTest, RefusedFightsLeaveTheResultEmpty) {
    make_duel(1);
    // Of race 0 like the attacker, which alone is reason to refuse the fight.
    Unit* same = world->unit(space_map, 20, 0, false, 1);
    ASSERT_NE(same, nullptr);
    const uint32_t before = combat_draws_so_far();
    EXPECT_EQ(combat_fight(a, same, 0, &r), 0);
    EXPECT_EQ(r.occurred, 0);
    EXPECT_EQ(combat_fight(a, nullptr, 0, &r), 0);
    EXPECT_EQ(combat_fight(a, d, 7, &r), 0);
    // Class 2 gives this unit a type of its own, so the short range set on it does not change the
    // defender `d`.
    Unit* far = world->unit(space_map, 7, 1, false, 2);
    ASSERT_NE(far, nullptr);
    far->type->range = 1;
    EXPECT_EQ(combat_fight(a, far, 0, &r), 0); // 7 hexes: out of both ranges
    EXPECT_EQ(combat_fight(a, far, 1, &r), 0); // the ground fight refuses the same distance
    EXPECT_EQ(r.occurred, 0);
    // A refusal must not use up a random number, or the fights after it would come out differently
    // for the same seed.
    EXPECT_EQ(combat_draws_so_far(), before);
    // combat_update returns 0 for an applied result as well, so the return value proves little;
    // the unchanged battle count does.
    EXPECT_EQ(combat_update(&r), 0); // a refused result changes nothing
    EXPECT_EQ(a->battles, 0);
}

TEST_F(CombatTest, OnlyTheDefenderInRangeFiresBack) {
    make_duel(2);
    // At distance 2 the attacker is out of its own range, but the fight takes place because the
    // defender reaches that far. It is refused only when neither side does.
    a->type->range = 1;
    d->type->range = 2;
    d->type->ray_attack = 10;
    seed_random(seed_for_draws(0));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    EXPECT_EQ(r.missile_fired[0], -1);
    EXPECT_EQ(r.missile_fired[1], 1);
    EXPECT_EQ(r.destroyed_total[1] + r.damaged_total[1], 0);
    EXPECT_GT(r.destroyed_total[0] + r.damaged_total[0], 0);
}

TEST_F(CombatTest, UpdateAppliesLossesPrestigeExperienceAndSupply) {
    make_duel(1);
    a->type->prestige_value = 20;
    d->type->prestige_value = 30;
    // With supply switched on, the salvo costs the attacker one unit of ammunition, checked below.
    game_state.flags |= GF_SUPPLY;
    const int ammo_a = a->ammo;
    seed_random(seed_for_draws(0)); // defender: 2 destroyed, 5 damaged
    // combat_fight only works out the losses and writes them to `r`. The units, players and
    // experience change in combat_update, so both calls are needed in this order.
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    combat_result_hook(&r);
    EXPECT_EQ(combat_update(&r), 0);
    // The flag must be down again once the update returns; the soak test checks the same after its
    // fights.
    EXPECT_EQ(combat_update_running, 0);
    EXPECT_EQ(d->destroyed, 2);
    EXPECT_EQ(d->damaged, 5);
    EXPECT_EQ(players[0].prestige, 9); // w = 3: 6 + 3
    EXPECT_EQ(players[0].rp_gained, 9);
    EXPECT_EQ(players[1].prestige, 0);
    EXPECT_EQ(a->battles, 1);
    EXPECT_EQ(d->battles, 1);
    // Taking part earns points on both sides: 10 for the attacker, 5 for the defender, even though
    // the latter never fired.
    EXPECT_EQ(a->experience_points, 10);
    EXPECT_EQ(d->experience_points, 5);
    EXPECT_EQ(a->ammo, ammo_a - 1);
    EXPECT_EQ(a->kills, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(CombatTest, KillerGainsAKillAndPointsAndTheDeadUnitIsGone) {
    make_duel(1);
    d->type->prestige_value = 30;
    d->destroyed = 8; // two steps left: any hit kills
    a->experience_points = 95;
    const int attacker_left = a->strength - a->destroyed - a->damaged;
    seed_random(seed_for_draws(0));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    ASSERT_EQ(r.missile_outcome[1], 2);
    combat_update(&r);
    // The update clears the pointer of a side that died, so callers cannot go on using it through
    // the result. The test keeps its own `d`, whose flags can still be read after death.
    EXPECT_EQ(r.defender, nullptr);
    // The loser's explosion destroyed it and removed it from its hex; the winner's took nothing.
    EXPECT_TRUE(d->unit_flags & UF_DEAD);
    EXPECT_EQ(space_map.hexes[1].lower_unit, nullptr);
    EXPECT_TRUE(is_live_unit(a));
    EXPECT_EQ(a->strength - a->destroyed - a->damaged, attacker_left);
    EXPECT_EQ(a->kills, 1);
    // 95 + 10 rises a level (5 left), then 30 x 2 / 10 kill points.
    EXPECT_EQ(a->experience, 2);
    EXPECT_EQ(a->experience_points, 11);
    // 30 / 10 x 2: only the two steps destroyed in this fight pay, not the eight lost before it.
    EXPECT_EQ(players[0].prestige, 6);
    EXPECT_TRUE(world_valid());
}

TEST_F(CombatTest, ADeadSideIsRemovedWhenItsExplosionIsNotShown) {
    make_duel(1);
    // One step is left, so the 8 hits of the lowest luck are more than enough.
    d->destroyed = 9;
    seed_random(seed_for_draws(0));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    combat_update(&r);
    EXPECT_TRUE(d->unit_flags & UF_DEAD);
    EXPECT_EQ(space_map.hexes[1].lower_unit, nullptr);
    EXPECT_TRUE(world_valid());
}

TEST_F(CombatTest, AShownFightAsksTheMapScreenForItsCellsAndTheWorldIsTheSameUnshown) {
    // The map screen records the cells of each fight it is asked to show.
    static std::vector<std::pair<Unit*, Unit*>> cells;
    // A class defined inside a function cannot use that function's automatic variables, so the
    // list it writes to has to be static. It then outlives each run and is cleared by hand.
    static struct Cells : MapScreenPort {
        void show_combat_cells(Unit* x, Unit* y) override { cells.emplace_back(x, y); }
    } recording;
    std::vector<int> outcome[2];
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        fresh_world();
        make_duel(1);
        world->show(space_map);
        world->explore_all(0);
        // Taken away only after the same setup as in the shown run, so the two runs differ in
        // nothing but the display.
        if (!shown) current_view = nullptr;
        cells.clear();
        map_screen_slot.install(&recording);
        seed_random(seed_for_draws(0));
        random_info(nullptr, nullptr, nullptr, 1); // the counter starts again for each run
        ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
        combat_result_hook(&r);
        combat_update(&r);
        // The recorder is taken out before the checks, so it sees this one fight and nothing
        // later.
        map_screen_slot.install(nullptr);
        if (shown)
            EXPECT_EQ(cells, (std::vector<std::pair<Unit*, Unit*>>{{a, d}}));
        else
            EXPECT_TRUE(cells.empty());
        int draws = 0, draw_sum = 0;
        random_info(&draws, &draw_sum, nullptr, 0);
        // Indexed by the flag: 0 is the unshown run, 1 the shown one. Draw count and sum are
        // included so that an effect drawing from the combat sequence is caught even when the
        // losses happen to agree.
        outcome[shown] = {d->destroyed, d->damaged, a->experience_points, players[0].prestige, draws, draw_sum};
        EXPECT_TRUE(world_valid());
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    reports.clear();
}

TEST_F(CombatTest, MannedTorpedoDiesAndDrawsNoReturnFire) {
    a = world->unit(space_map, 0, 0, false, SPACE_CLASS_MANNED_TORPEDO);
    d = world->unit(space_map, 1, 1, false, 1);
    ASSERT_TRUE(a && d);
    seed_random(77);
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    EXPECT_EQ(r.missile_fired[1], -1);
    // The fight reports no losses for the torpedo. Its death comes only with combat_update, which
    // also credits the kill to the defender.
    EXPECT_EQ(r.destroyed_total[0] + r.damaged_total[0], 0);
    combat_update(&r);
    EXPECT_EQ(r.attacker, nullptr);
    EXPECT_TRUE(a->unit_flags & UF_DEAD);
    EXPECT_EQ(d->kills, 1);
    EXPECT_TRUE(world_valid());
}

TEST_F(CombatTest, NoStrengthUnitsNeitherFireNorDivideByZero) {
    make_duel(1);
    a->strength = 0;
    a->destroyed = a->damaged = 0;
    d->strength = 0;
    d->destroyed = d->damaged = 0;
    seed_random(5);
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    EXPECT_EQ(r.missile_fired[0], -1);
    // Starting from -1 shows that the function really writes its zeros.
    int out_d = -1, out_g = -1;
    // The eighth argument is the strength, 0 here and 10 in the next test; the two before it are
    // the damaged and the destroyed steps.
    calculate_beam_damage(0, 4, 1, 5, 1, 0, 0, 0, 1, 0, &out_d, &out_g);
    EXPECT_EQ(out_d, 0);
    EXPECT_EQ(out_g, 0);
}

TEST_F(CombatTest, BeamDamageWithoutAFiringUnit) {
    // Defence 0: the luck is the only draw (Captain, computer row: 0.8 at fraction 0, 1.2 at 1).
    struct Case {
        // Steps already lost weaken the fire as well as limiting the losses. Attack 20 at luck 1.2
        // is 24, halved to 12 because 5 of 10 steps are gone; that is 3 destroyed and 8 damaged,
        // and the 5 fit steps leave room for only 2 of the 8.
        int first_draw, attack, damaged, strength_destroyed, out_d, out_g;
    } cases[] = {
        {0, 10, 0, 0, 2, 5},      {32767, 10, 0, 0, 3, 7}, // 12 hits: 3 + 8 is cut to the 10 fit steps
        {32767, 100, 0, 9, 1, 0},                          // one fit step left: it is destroyed
        {32767, 20, 0, 5, 3, 2},                           // 3 + 8 on 5 fit steps: 3 destroyed, 2 damaged
        {0, 4, 0, 0, 0, 2},       {32767, 10, 8, 0, 0, 2}, // readiness 0.2: 2.4 + 0.7
    };
    for (const Case& c : cases) {
        seed_random(seed_for_draws(c.first_draw));
        const uint32_t before = combat_draws_so_far();
        int out_d = -1, out_g = -1;
        calculate_beam_damage(0, c.attack, 1, 0, 0, c.damaged, c.strength_destroyed, 10, 1, 0, &out_d, &out_g);
        EXPECT_EQ(combat_draws_so_far(), 1u + before) << c.first_draw << " " << c.attack;
        EXPECT_EQ(out_d, c.out_d) << c.first_draw << " " << c.attack;
        EXPECT_EQ(out_g, c.out_g) << c.first_draw << " " << c.attack;
    }
}

TEST_F(CombatTest, PredictionShowsCappedLossesAndLeavesTheSequenceAlone) {
    make_duel(1);
    a->type->ray_attack = 200; // far more than 10 steps
    world->show(space_map);
    world->explore_all(0);
    // The prediction takes the selected unit as the attacker and is given only the hex of the
    // target.
    game_state.selected_unit = a;
    a->unit_flags &= ~UF_DONE; // a new unit waits for the next turn
    static std::vector<std::pair<int, int>> odds;
    static std::vector<int> gauges;
    odds.clear();
    gauges.clear();
    // The main screen is current and shows the prediction and the gauges.
    static struct MainScreen : MapScreenPort {
        int main_screen_current() override { return 1; }
        void mainscr_set_combat_odds(int x, int y, int) override { odds.emplace_back(x, y); }
        void mainscr_set_gauges(int fuel, int, int, int) override { gauges.push_back(fuel); }
    } main_screen;
    map_screen_slot.install(&main_screen);
    // A hex that is not on the map, so that the first call counts as a new target. A repeated call
    // for the remembered hex is not fought again.
    predicted_hex = -99;
    prediction_shown = 1;

    seed_random(2024);
    // State, count, checksum and last draw are all noted, because the prediction must leave no
    // trace in the sequence. Otherwise moving the cursor would change the next real combat.
    const uint32_t state = random_state();
    int count = 0, checksum = 0, last = 0;
    random_info(&count, &checksum, &last, 0);
    ASSERT_EQ(combat_predict(d->hex), &space_attack_cursor);
    ASSERT_EQ(odds.size(), 1u);
    // The attacker's expected loss comes first, 0 against a target that cannot fire, then the
    // defender's, held to its 10 steps.
    EXPECT_EQ(odds[0], std::make_pair(0, 10));
    EXPECT_EQ(random_state(), state);
    int count2 = 0, checksum2 = 0, last2 = 0;
    random_info(&count2, &checksum2, &last2, 0);
    EXPECT_EQ(count2, count);
    EXPECT_EQ(checksum2, checksum);
    EXPECT_EQ(last2, last);
    EXPECT_EQ(d->destroyed + d->damaged, 0); // the real units are untouched
    EXPECT_EQ(combat_predict(d->hex), &space_attack_cursor);
    EXPECT_EQ(odds.size(), 1u); // the same hex is not fought again

    // An empty hex clears the gauges once, back to the selected unit's own values.
    EXPECT_EQ(combat_predict(20), nullptr);
    EXPECT_EQ(combat_predict(21), nullptr);
    // One entry for two empty hexes: the first call restores the gauges and the second finds
    // nothing left to clear.
    EXPECT_EQ(gauges, std::vector<int>{a->fuel});
    // A hex off the map gives no cursor and files a report instead of being looked up.
    EXPECT_EQ(combat_predict(-5), nullptr);
    EXPECT_TRUE(reports.saw(3582));
    reports.clear();
}

// ---------------------------------------------------------------------------------------------
// Reproducibility and the soak

struct Snapshot {
    std::vector<int> values;
    bool operator==(const Snapshot&) const = default;
};

Snapshot seeded_battle(int seed) {
    test::WorldBuilder w;
    w.space(8, 8);
    w.player(0, false);
    w.player(1, true);
    game_state.ai_skill = 3;
    Unit* a = w.unit(space_map, 0, 0, false, 1, 2);
    Unit* d = w.unit(space_map, 1, 1, false, 1, 1);
    a->damaged = 2;
    d->damaged = 3;
    a->type->range = d->type->range = 2;
    seed_random(seed);
    // Restarts the counter after the world is built, so that count and checksum cover the battle
    // alone.
    random_info(nullptr, nullptr, nullptr, 1);
    Snapshot s;
    for (int round = 0; round < 3 && (a->unit_flags & UF_DEAD) == 0 && (d->unit_flags & UF_DEAD) == 0; ++round) {
        CombatResult r;
        combat_fight(a, d, 0, &r);
        const int32_t* fields = &r.missile_fired[0];
        s.values.insert(s.values.end(), fields, fields + 20);
        // Applies the losses, so the next round starts from weakened units; the loop ends early
        // once one of them is dead.
        combat_update(&r);
    }
    int count = 0, checksum = 0;
    random_info(&count, &checksum, nullptr, 0);
    // Count first, checksum last: the test below finds the count as the last value but one.
    s.values.push_back(count);
    s.values.push_back(checksum);
    return s;
}

TEST_F(CombatTest, SeededBattleIsTheSameEveryRun) {
    const Snapshot first = seeded_battle(4242);
    const Snapshot again = seeded_battle(4242);
    EXPECT_EQ(first, again);
    EXPECT_GT(first.values[first.values.size() - 2], 3); // the combat really drew
    // Another seed has to give another battle, otherwise the equality above would also hold for a
    // snapshot that ignores the draws.
    EXPECT_FALSE(seeded_battle(99) == first);
}

TEST_F(CombatTest, SoakOfRandomCombatsKeepsTheWorldValid) {
    world.reset();
    world = std::make_unique<test::WorldBuilder>();
    world->space(12, 12);
    for (int race = 0; race < 4; ++race)
        world->player(race, race % 2 == 0);
    // The layout and the choice of opponents use the display generator, so they take nothing from
    // the combat sequence seeded separately below.
    seed_display_random(1234);
    std::vector<Unit*> units;
    for (int hex = 0; hex < 144; hex += 2) {
        const int race = display_random_range(0, 3);
        const int cls = display_random_range(0, 1) ? 1 : SPACE_CLASS_MANNED_TORPEDO;
        if (Unit* u = world->unit(space_map, hex, race, false, cls, display_random_range(1, 3))) {
            // The range belongs to the type, so a later unit of the same type changes it for the
            // earlier ones too. The soak needs variety here, not a fixed value per unit.
            u->type->range = display_random_range(1, 4);
            u->damaged = display_random_range(0, 3);
            u->ammo = display_random_range(0, 3);
            u->experience = display_random_range(1, 5);
            u->experience_points = display_random_range(0, 99);
        }
    }
    game_state.flags |= GF_SUPPLY;
    seed_random(31337);
    int fought = 0;
    for (int step = 0; step < 400; ++step) {
        game_state.ai_skill = display_random_range(0, 4);
        // Collected anew at each step, since a combat may have removed units from the map and old
        // pointers would name dead ones.
        std::vector<Unit*> live;
        for (Unit* u = space_map.units; u; u = u->next_on_map)
            live.push_back(u);
        // Keeps the index range below from being empty, and ensures that a pair of different units
        // exists.
        ASSERT_GE(live.size(), 2u) << "after step " << step;
        Unit* a = live[display_random_range(0, static_cast<int>(live.size()) - 1)];
        Unit* d = live[display_random_range(0, static_cast<int>(live.size()) - 1)];
        if (a == d) continue;
        fought += combat_attack(a, d, 0);
        ASSERT_TRUE(world_valid()) << "after step " << step;
        ASSERT_EQ(combat_update_running, 0);
    }
    // Many random pairs are refused, being of one race or too far apart. This bound makes sure
    // that the soak did not pass without enough real fights.
    EXPECT_GT(fought, 30);
}

} // namespace

TEST_F(CombatTest, DetailedLogNamesBothUnitsByModelRaceAndPlace) {
    open_logs();
    make_duel(2);
    game_state.log_level = 3;
    ASSERT_EQ(combat_s(a, d, &r, 0), 1);
    // The log text has to be written out before the file is read back.
    debug_log->flush();
    const std::string log = folder.read("log/debug.log");
    char expected[200];
    std::snprintf(expected, sizeof expected, "SPACE COMBAT between %s [%s] at [0,0] and %s [%s] at [0,2]\n",
                  space_model_name(a->type->name_index), race_name(0), space_model_name(d->type->name_index),
                  race_name(1));
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // The numbers are the distance 2, the attacker's range 3 and the defender's own range, in that
    // order.
    EXPECT_NE(log.find("\tCombat_s 1.0 2 3 " + std::to_string(d->type->range) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tCombat_s 4.0\n"), std::string::npos) << log;

    // Below level 3 only the entry and exit lines are written.
    game_state.log_level = 1;
    // Remembers where the file ends now, so that the comparison sees only what the second fight
    // adds. The same units can fight again because combat_s alone applies no losses.
    const size_t before = folder.read("log/debug.log").size();
    ASSERT_EQ(combat_s(a, d, &r, 0), 1);
    debug_log->flush();
    EXPECT_EQ(folder.read("log/debug.log").substr(before), "Entered Combat_s\nExit    Combat_s\n");
}

TEST_F(CombatTest, DetailedLogNamesTheFiringModelAndEveryFightLeaves) {
    open_logs();
    make_duel(1);
    a->type->missile_attack = 5;
    game_state.log_level = 3;
    ASSERT_EQ(combat_s(a, d, &r, 0), 1);
    debug_log->flush();
    const std::string model = space_model_name(a->type->name_index);
    const std::string log = folder.read("log/debug.log");
    // Compared letter by letter, spelling and tabs included, so a change in the wording of the log
    // line has to be made here too.
    EXPECT_NE(log.find("\tCombat_s 1.1\n" + model + " fires missles\n\tcombatvalue = "), std::string::npos) << log;

    // A refused fight (same race) still writes its way out.
    Unit* same = world->unit(space_map, 20, 0, false, 1);
    ASSERT_NE(same, nullptr);
    game_state.log_level = 1;
    const size_t before = folder.read("log/debug.log").size();
    EXPECT_EQ(combat_s(a, same, &r, 0), 0);
    debug_log->flush();
    EXPECT_EQ(folder.read("log/debug.log").substr(before), "Entered Combat_s\nExit    Combat_s\n");
}

TEST_F(CombatTest, ATargetDestroyedOutrightNetsItsEarlierDamageOut) {
    // 3 damaged steps of 10, then far more hits than steps: all 10 count as destroyed and the
    // damaged total is -3, so the fit steps lost add up to 7 and the killer's prestige is paid on
    // 10 destroyed less a fifth of 3 damaged: 30 - 1.8.
    make_duel(1);
    a->type->ray_attack = 200;
    d->type->prestige_value = 30;
    d->damaged = 3;
    seed_random(seed_for_draws(0));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    EXPECT_EQ(r.missile_outcome[1], 2);
    EXPECT_EQ(r.destroyed_total[1], 10);
    EXPECT_EQ(r.damaged_total[1], -3);
    combat_update(&r);
    EXPECT_TRUE(d->unit_flags & UF_DEAD);
    // 30 - 1.8 is 28.2, and the fraction is dropped.
    EXPECT_EQ(players[0].prestige, 28);
    EXPECT_TRUE(world_valid());
}

TEST_F(CombatTest, AUnitNotOfItsOwnersRaceIsReported) {
    make_duel(1);
    d->owner = 0; // a race 1 unit in the hands of race 0
    seed_random(seed_for_draws(0));
    ASSERT_EQ(combat_fight(a, d, 0, &r), 1);
    // The defender has to survive with losses, so the update handles a living unit and not a
    // removal.
    ASSERT_EQ(r.missile_outcome[1], 1);
    combat_update(&r);
    // Only the defender's race and owner disagree, so of these four reports just 301 and 303 may
    // appear.
    EXPECT_FALSE(reports.saw(300));
    EXPECT_TRUE(reports.saw(301));
    EXPECT_FALSE(reports.saw(302));
    EXPECT_TRUE(reports.saw(303));
    reports.clear();
}
