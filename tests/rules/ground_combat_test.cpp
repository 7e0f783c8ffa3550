// Ground combat: cover by terrain, fire by layer, golden hits with pinned draws, the computer
// players' skill adjustment, the spotter bonus, refusals, and a result applied to the world.
#include "rules/ground_combat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

using Draw = std::function<bool(int)>;

// A seed whose draws pass the tests in order.
int seed_for(const std::vector<Draw>& draws) {
    // Seeds are tried upward from 1, so the same list of draws gives the same seed on each run.
    // The search ends only when a seed is found, so the listed draws must be possible together; an
    // empty list gives 1.
    for (uint32_t seed = 1;; ++seed) {
        uint32_t s = seed;
        bool ok = true;
        for (const Draw& d : draws) {
            // The generator's steps are replayed on a local state, so the search leaves the game's
            // own stream and its draw count alone.
            s = random_next_state(s);
            if (!d(random_output(s))) {
                ok = false;
                break;
            }
        }
        if (ok) return static_cast<int>(seed);
    }
}
// Tests the raw output, not a fraction: exactly(0) pins a draw at the bottom of its range, which
// makes the luck the lowest of its row.
Draw exactly(int value) {
    return [value](int x) { return x == value; };
}
// Follows a chance roll made by comparing draw / 32767 with p. For p = 0.66 the outputs 0 to 21626
// succeed and 21627 upward fail; `yes` picks the side wanted.
Draw chance(double p, bool yes) {
    return [p, yes](int x) { return (x / 32767.0 < p) == yes; };
}

// Reads the running count of draws. Tests take it after seeding and again after the fight, so the
// difference holds the fight's draws and nothing of the seeding.
uint32_t ground_combat_draws_so_far() {
    int count = 0;
    random_info(&count, nullptr, nullptr, 0);
    return static_cast<uint32_t>(count);
}

// Fixture for a duel on a planet of race 1. Its members are public because the setup lambdas in
// GoldenHits reach them through a GroundCombatTest reference, which protected access from the
// derived test class would not allow.
class GroundCombatTest : public test::WorldTest {
public:
    void SetUp() override {
        test::WorldTest::SetUp();
        fresh_world(true);
    }
    void fresh_world(bool human) {
        // The old builder must be gone before the new one is made. Assignment alone would
        // construct the new world first and destroy the old one afterwards, while both work on the
        // same global game state.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        // Skill 2 draws nothing for the skill adjustment, so it is the neutral setting. A test
        // that wants another skill must set it after this call.
        game_state.ai_skill = 2;
        world->space(6, 6);
        // Race 0 is the usual attacker, so this flag decides whether its fire uses the luck of a
        // human or of a computer player.
        world->player(0, human);
        world->player(1, true);
        world->player(2, true);
        planet = &world->planet(10, 10, 7, 1);
        world->landing_zone(*planet, 90);
    }
    // Attacker of `race` (class `cls`) at column 0 row 0, defender of race 1 one hex below; only
    // the attacker fires (the defender's range is 0), soft attack 10 against no defence.
    void make_duel(int cls = 1, int race = 0) {
        // Hex numbers run down the columns: on this 10 x 10 planet hex 0 is column 0 row 0 and hex
        // 1 is column 0 row 1, so the two stand at distance 1.
        a = world->unit(*planet, 0, race, true, cls);
        d = world->unit(*planet, 1, 1, true, 1);
        ASSERT_TRUE(a && d);
        // These writes go to the type entry, which units of the same race, class and level share.
        // The attacker must therefore be of another type than the defender, or the defender's
        // lines below would overwrite its range.
        a->type->range = 1;
        a->type->soft_attack = 10;
        a->type->hard_attack = 20;
        d->type->range = 0;
        d->type->target_type = 0;
        d->type->ground_defense = d->type->close_defense = d->type->air_defense = 0;
        d->experience = 1;
        d->entrenchment = 0;
    }
    MapRecord* planet = nullptr;
    Unit* a = nullptr;
    Unit* d = nullptr;
    CombatResult r;
};

TEST_F(GroundCombatTest, CoverPointsByTerrainAndEntrenchment) {
    make_duel();
    struct Case {
        uint32_t flags;
        int entrenchment, cover;
    } cases[] = {
        {0, 0, 0},
        {0, 9, 5},
        {HF_CITY, 0, 2},
        {HF_CITY, 3, 7},
        {HF_CITY, 20, 8},
        {HF_FOREST, 0, 1},
        {HF_FOREST, 9, 7},
        {HF_CRATER, 0, 0},
        {HF_MOUNTAIN, 2, 3},
        {0x80u, 0, 1},
        {HF_RIVER, 1, 1},
        {HF_LANDING_ZONE, 0, 0},
        {HF_LANDING_ZONE, 9, 5}, // a landing zone covers as clear ground
    };
    for (const Case& c : cases) {
        // Assigned rather than or-ed, so that no terrain of the previous row is left to add to
        // this one.
        planet->hexes[d->hex].hex_flags = c.flags;
        // Entrenchment does not simply add up: on clear ground 9 gives 5 points, while in a city 3
        // gives 7 and 20 gives no more than 8.
        d->entrenchment = c.entrenchment;
        EXPECT_EQ(ground_terrain_defense(d), c.cover) << std::hex << c.flags << std::dec << " " << c.entrenchment;
    }
}

TEST_F(GroundCombatTest, GoldenHits) {
    // Luck 0.8 (fraction 0): soft attack 10 gives 8; distance 1: x 0.96; x 0.6 + 0.7.
    struct Case {
        const char* what;
        bool bonus; // the attacker's 0.66 chance of one more
        std::function<void(GroundCombatTest&)> setup;
        int destroyed, outcome;
    } cases[] = {
        {"plain", false, nullptr, 5, 1},
        {"plain with the attacker's bonus", true, nullptr, 6, 1},
        {"hard target", false, [](GroundCombatTest& t) { t.d->type->target_type = 1; }, 9, 1},
        {"hard target with bonus dies", true, [](GroundCombatTest& t) { t.d->type->target_type = 1; }, 10, 2},
        {"veteran target", false, [](GroundCombatTest& t) { t.d->experience = 5; }, 7, 1},
        {"defence 50", false, [](GroundCombatTest& t) { t.d->type->ground_defense = 50; }, 3, 1},
        {"target without ammunition", false, [](GroundCombatTest& t) { t.d->ammo = 0; }, 10, 2},
        {"target in a city", false,
         [](GroundCombatTest& t) {
             t.a->type->soft_attack = 20;
             t.planet->hexes[t.d->hex].hex_flags |= HF_CITY;
             t.d->entrenchment = 3; // 7 points: 21 per cent less
         },
         7, 1},
        {"hurt firer", false, [](GroundCombatTest& t) { t.a->damaged = 5; }, 3, 1}, // 2.304 + 0.7
        {"almost dead target", false, [](GroundCombatTest& t) { t.d->destroyed = 7; }, 3, 2},
    };
    // Fractions are cut off: the plain hit is 10 x 0.8 x 0.96 x 0.6 + 0.7 = 5.308, so 5 steps. The
    // doubling for an empty target comes after the 0.7 is added, since 9.216 + 0.7 would give only
    // 9. A hit is also limited to the steps left, so a target with 7 of 10 destroyed loses 3 and
    // dies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_world(true);
        make_duel();
        // Runs after make_duel, so a row overrides the plain values. The next row starts from a
        // fresh duel that sets them again.
        if (c.setup) c.setup(*this);
        // Order matters: the luck is drawn first, then the chance of one more hit.
        seed_random(seed_for({exactly(0), chance(0.66, c.bonus)}));
        const uint32_t before = ground_combat_draws_so_far();
        ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
        // One draw for luck and one for the bonus. The defender's range of 0 keeps it from
        // answering, so it adds none.
        EXPECT_EQ(ground_combat_draws_so_far() - before, 2u);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.distance, 1);
        EXPECT_EQ(r.missile_fired[0], 1);
        EXPECT_EQ(r.missile_fired[1], 0);
        EXPECT_EQ(r.missile_destroyed[1], c.destroyed);
        EXPECT_EQ(r.missile_outcome[1], c.outcome);
        EXPECT_EQ(r.damaged_total[1], 0); // ground fire never damages
    }
}

TEST_F(GroundCombatTest, CloseDefenceOnlyForInfantryInCover) {
    struct Case {
        int cls;
        uint32_t firer_hex;
        int destroyed;
    } cases[] = {{GROUND_CLASS_INFANTRY, HF_FOREST, 3},
                 {GROUND_CLASS_HEAVIES, HF_CITY, 3},
                 {GROUND_CLASS_MIL_INFANTRY, HF_MOUNTAIN, 3},
                 {GROUND_CLASS_INFANTRY, 0, 5},
                 {1, HF_FOREST, 5}};
    // With a close defence of 50 and a ground defence of 0, the result shows which one was used:
    // 4.608 halved plus 0.7 is 3.004, so 3 steps, against 5 when the ground defence counts.
    for (const Case& c : cases) {
        fresh_world(true);
        make_duel(c.cls);
        d->type->close_defense = 50;
        // The cover goes on the firer's hex. On the target's hex it would reduce the hit as
        // terrain defence and blur the result.
        planet->hexes[a->hex].hex_flags |= c.firer_hex;
        seed_random(seed_for({exactly(0), chance(0.66, false)}));
        ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
        EXPECT_EQ(r.missile_destroyed[1], c.destroyed) << c.cls << " " << c.firer_hex;
    }
}

TEST_F(GroundCombatTest, ComputerSkillAdjustsTheHit) {
    // Computer rows at fraction 0: luck 0.6, 0.7, 0.8, 0.9, 1.0; soft attack 10 x 0.96 x 0.6 + 0.7
    // gives 4, 4, 5, 5, 6 before the adjustment. Captain draws nothing for it.
    struct Case {
        int skill;
        bool adjust;
        int destroyed;
        unsigned draws;
    } cases[] = {
        {0, true, 3, 3}, {0, false, 4, 3}, {1, true, 3, 3}, {2, true, 5, 2}, {3, true, 6, 3}, {4, true, 7, 3},
    };
    for (const Case& c : cases) {
        fresh_world(false);
        make_duel();
        // Must follow fresh_world, which sets the skill back to 2.
        game_state.ai_skill = c.skill;
        // The two outer skills adjust with a chance of 0.05, skills 1 and 3 with 0.03. A
        // successful roll takes one step off at skills 0 and 1 and adds one at 3 and 4, for
        // example 4 to 3 at skill 0 and 6 to 7 at skill 4.
        const double p = c.skill == 0 || c.skill == 4 ? 0.05 : 0.03;
        std::vector<Draw> draws = {exactly(0), chance(0.66, false)};
        // Skill 2 makes no third draw, so its `adjust` value has no effect.
        if (c.skill != 2) draws.push_back(chance(p, c.adjust));
        seed_random(seed_for(draws));
        const uint32_t before = ground_combat_draws_so_far();
        ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
        EXPECT_EQ(ground_combat_draws_so_far() - before, c.draws) << c.skill;
        EXPECT_EQ(r.missile_destroyed[1], c.destroyed) << c.skill << " " << c.adjust;
    }
}

TEST_F(GroundCombatTest, AwacSpotsForItsOwnRaceOnly) {
    // The Awac belongs to the attacker's race both times, yet only race 2 gains from it. The bonus
    // is half the hit in whole numbers: 5 + 2 = 7.
    for (int race : {2, 0}) {
        fresh_world(true);
        make_duel(1, race);
        ASSERT_NE(world->unit(*planet, 55, race, true, GROUND_CLASS_AWAC), nullptr);
        seed_random(seed_for({exactly(0), chance(0.66, false)}));
        ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
        EXPECT_EQ(r.missile_destroyed[1], race == 2 ? 7 : 5) << race; // 5 + 5 / 2
    }
    // Too far from the Awac: no bonus.
    fresh_world(true);
    make_duel(1, 2);
    // Hex 99 is column 9 row 9, the corner farthest from the duel in column 0.
    ASSERT_NE(world->unit(*planet, 99, 2, true, GROUND_CLASS_AWAC), nullptr);
    seed_random(seed_for({exactly(0), chance(0.66, false)}));
    ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
    EXPECT_EQ(r.missile_destroyed[1], 5);
}

TEST_F(GroundCombatTest, LayersDecideWhoMayFire) {
    Unit* infantry = world->unit(*planet, 0, 0, true, GROUND_CLASS_INFANTRY);
    Unit* aa = world->unit(*planet, 2, 0, true, GROUND_CLASS_AA);
    Unit* skimmer = world->unit(*planet, 1, 1, true, GROUND_CLASS_FIRST_SKIMMER);
    ASSERT_TRUE(infantry && aa && skimmer);
    ASSERT_TRUE(skimmer->unit_flags & UF_UPPER);
    // The refused fight below must not use up a draw, or each later random result of the game
    // would shift.
    const uint32_t before = ground_combat_draws_so_far();
    EXPECT_EQ(combat_fight(infantry, skimmer, 1, &r), 0);
    EXPECT_EQ(ground_combat_draws_so_far(), before);
    aa->type->air_attack = 30;
    // With no soft or hard attack left, a hit on the skimmer can come only from the air attack.
    aa->type->soft_attack = aa->type->hard_attack = 0;
    skimmer->type->air_defense = 0;
    // A skimmer answering a ground unit uses that unit's air attack against its own ground
    // defence: a full ground defence stops the answer.
    skimmer->type->ground_defense = 100;
    seed_random(seed_for({exactly(0), chance(0.66, false)}));
    ASSERT_EQ(combat_fight(aa, skimmer, 1, &r), 1);
    // 30 x 0.8 x 0.96 x 0.6 + 0.7 = 14.524: the skimmer's 10 steps all go.
    EXPECT_EQ(r.missile_outcome[1], 2);
    EXPECT_EQ(r.missile_destroyed[1], 10);
    EXPECT_EQ(r.missile_fired[1], 1); // destroyed, it still fires back
    EXPECT_EQ(r.missile_destroyed[0], 0);
    skimmer->type->ground_defense = 0;
    // No combat_update came after the first fight, so its losses were never applied and the
    // skimmer enters this one whole. The seed pins just the first two draws, so the answer is
    // checked only for being above zero.
    seed_random(seed_for({exactly(0), chance(0.66, false)}));
    ASSERT_EQ(combat_fight(aa, skimmer, 1, &r), 1);
    EXPECT_GT(r.missile_destroyed[0], 0);
}

TEST_F(GroundCombatTest, WithoutAmmunitionNoFireAndBothMayDie) {
    make_duel();
    a->ammo = 0;
    d->type->range = 1;
    d->type->soft_attack = 10;
    seed_random(3);
    ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
    EXPECT_EQ(r.missile_fired[0], 0);
    EXPECT_EQ(r.missile_fired[1], 1);
    EXPECT_GT(r.missile_destroyed[0], 0); // double hits on the empty attacker

    // Both sides nearly dead and both firing: both die, and both records leave play.
    a->ammo = 3;
    // Each side has one of its 10 steps left. Both outcomes can be 2 only if the fire counts as
    // simultaneous, with the dying side still shooting.
    a->destroyed = d->destroyed = 9;
    seed_random(3);
    ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
    ASSERT_EQ(r.missile_outcome[0], 2);
    ASSERT_EQ(r.missile_outcome[1], 2);
    combat_update(&r);
    // The units are read through the fixture's pointers, because combat_update clears those in the
    // result once their units are dead.
    EXPECT_TRUE(a->unit_flags & UF_DEAD);
    EXPECT_TRUE(d->unit_flags & UF_DEAD);
    EXPECT_EQ(r.attacker, nullptr);
    EXPECT_EQ(r.defender, nullptr);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundCombatTest, UpdateAppliesAGroundResultAndTheShakenLoserRetreats) {
    // The defender loses 5 steps, so the retreat decision draws its morale once after the combat:
    // 1 + draw % 10 below 7 shakes it and it falls back from the attacker, else it stands.
    for (bool shaken : {true, false}) {
        fresh_world(true);
        make_duel();
        const int start = d->hex;
        // The third draw of the stream: remainders 0 to 5 shake the unit, 6 to 9 let it stand. It
        // works only while the fight takes exactly two draws and the update takes none before the
        // morale.
        const Draw morale = [shaken](int x) { return (1 + x % 10 < 7) == shaken; };
        seed_random(seed_for({exactly(0), chance(0.66, false), morale}));
        ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
        combat_update(&r);
        EXPECT_EQ(d->destroyed, 5);
        EXPECT_EQ(players[0].ground_rp_gained, 5); // prestige 10 over 10 steps, 5 destroyed
        EXPECT_EQ(players[0].rp_gained, 0);
        if (shaken) {
            EXPECT_NE(d->hex, start);
            // The two started one hex apart, so a move to another hex beside the attacker would
            // not count as falling back.
            EXPECT_GT(hex_distance(planet, d->hex, a->hex), 1);
            EXPECT_TRUE(d->unit_flags & UF_DONE); // the retreat is the unit's move
        } else {
            EXPECT_EQ(d->hex, start);
        }
        EXPECT_EQ(a->hex, 0); // the unhurt attacker never falls back
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(GroundCombatTest, SoakOfRandomGroundCombatsKeepsTheWorldValid) {
    world.reset();
    world = std::make_unique<test::WorldBuilder>();
    world->space(6, 6);
    // Races 0 and 2 are human, 1 and 3 computer players, so the soak runs through both kinds of
    // fire.
    for (int race = 0; race < 4; ++race)
        world->player(race, race % 2 == 0);
    planet = &world->planet(12, 12, 7, 1);
    world->landing_zone(*planet, 143);
    // The setup and the choice of pairs use the display generator, which is seeded apart from the
    // combat stream, so the run repeats exactly.
    seed_display_random(777);
    static constexpr int CLASSES[] = {0,
                                      1,
                                      2,
                                      3,
                                      GROUND_CLASS_INFANTRY,
                                      GROUND_CLASS_HEAVIES,
                                      7,
                                      GROUND_CLASS_MIL_INFANTRY,
                                      GROUND_CLASS_AA,
                                      10,
                                      23,
                                      25,
                                      GROUND_CLASS_AWAC};
    for (int hex = 0; hex < 140; ++hex) {
        if (display_random_range(0, 2) == 0) continue;
        const int cls = CLASSES[display_random_range(0, 12)];
        // Separate declarators keep the order of the two draws fixed. As arguments of one call
        // they could be evaluated in either order, and the soak would differ between compilers.
        const int owner = display_random_range(0, 3), level = display_random_range(1, 3); // in this order
        Unit* u = world->unit(*planet, hex, owner, true, cls, level);
        if (!u) continue;
        // Type values are shared, so among units of the same race, class and level the last one
        // placed sets the range and target type for all of them.
        u->type->range = display_random_range(1, 3);
        u->type->target_type = display_random_range(0, 1);
        u->ammo = display_random_range(0, 3);
        u->damaged = display_random_range(0, 2);
        u->entrenchment = display_random_range(0, 5);
        planet->hexes[hex].hex_flags |= display_random_range(0, 1) ? HF_FOREST : 0;
    }
    seed_random(99);
    int fought = 0;
    for (int step = 0; step < 300; ++step) {
        game_state.ai_skill = display_random_range(0, 4);
        // Gathered anew at each step, since the previous combat may have removed units from the
        // map's list.
        std::vector<Unit*> live;
        for (Unit* u = planet->units; u; u = u->next_on_map)
            live.push_back(u);
        ASSERT_GE(live.size(), 2u);
        Unit* x = live[display_random_range(0, static_cast<int>(live.size()) - 1)];
        Unit* y = live[display_random_range(0, static_cast<int>(live.size()) - 1)];
        if (x == y || x->type->race == y->type->race) continue;
        fought += combat_attack(x, y, 1);
        ASSERT_TRUE(world_valid()) << "after step " << step;
    }
    // Refused attacks add nothing, so this keeps the soak from passing when hardly any combat took
    // place.
    EXPECT_GT(fought, 20);
}

} // namespace

TEST_F(GroundCombatTest, DetailedLogNamesBothUnitsByClassRaceAndPlace) {
    open_logs();
    make_duel();
    game_state.log_level = 3;
    ASSERT_EQ(combat_g(a, d, &r, 0), 1);
    // The log must be flushed before the file is read back, or the last lines could still be in
    // the buffer.
    debug_log->flush();
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "GROUND COMBAT between %s [%s] at [0,0] and %s [%s] at [0,1]\nSwitched 0\n\n", ground_class_name(1),
                  race_name(0), ground_class_name(1), race_name(1));
    // A search for the passage, not a comparison of the whole file, so the random draws need no
    // pinning here.
    EXPECT_NE(folder.read("log/debug.log").find(expected), std::string::npos) << folder.read("log/debug.log");
}

TEST_F(GroundCombatTest, DetailedLogOfOneFireNamesClassesAndTheStepsRecorded) {
    open_logs();
    make_duel(GROUND_CLASS_INFANTRY);
    game_state.log_level = 3;
    seed_random(seed_for({exactly(0), chance(0.66, false)}));
    ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
    ASSERT_EQ(r.missile_destroyed[1], 5);
    debug_log->flush();
    const std::string log = folder.read("log/debug.log");
    const std::string firer = ground_class_name(GROUND_CLASS_INFANTRY);
    const std::string target = ground_class_name(1);
    EXPECT_NE(log.find(firer + " fires \n"), std::string::npos) << log;
    EXPECT_NE(log.find("Attacker is " + firer + " 1\n" + target + " strength 10 destroyed 0 current_damaged 5 0\n\n"),
              std::string::npos)
        << log;
}

TEST_F(GroundCombatTest, AwacSearchStopsAtTheFirstOneWithinOneHex) {
    // Firer at [0,1] with a range of 8, target at [0,9]. One Awac shares the firer's hex (8 from
    // the target), another is one hex away at [0,0] (9 from the target) and comes first in the
    // map's list: the search ends there, so no Awac is close enough to the target.
    a = world->unit(*planet, 1, 2, true, 1);
    d = world->unit(*planet, 9, 1, true, 1);
    ASSERT_TRUE(a && d);
    Unit* beside = world->unit(*planet, 1, 2, true, GROUND_CLASS_AWAC);
    // Made last on purpose: new units go to the head of the map's list, so this Awac is met before
    // the one on the firer's hex. The assertions below hold this order and the three distances in
    // place.
    Unit* first = world->unit(*planet, 0, 2, true, GROUND_CLASS_AWAC);
    ASSERT_TRUE(beside && first);
    ASSERT_EQ(planet->units, first);
    ASSERT_EQ(hex_distance(planet, a->hex, first->hex), 1);
    ASSERT_EQ(hex_distance(planet, d->hex, first->hex), 9);
    ASSERT_EQ(hex_distance(planet, d->hex, beside->hex), 8);
    a->type->range = 8;
    a->type->soft_attack = 10;
    d->type->range = 0;
    d->type->target_type = 0;
    d->type->ground_defense = d->type->close_defense = d->type->air_defense = 0;
    d->experience = 1;
    d->entrenchment = 0;
    seed_random(seed_for({exactly(0), chance(0.66, false)}));
    ASSERT_EQ(combat_fight(a, d, 1, &r), 1);
    EXPECT_EQ(r.distance, 8);
    // The distance factor falls from 0.96 at one hex to 0.68 at eight, giving 3.964 and so 3
    // steps. With the spotter bonus it would be 3 + 3 / 2 = 4.
    EXPECT_EQ(r.missile_destroyed[1], 3); // 10 x 0.8 x 0.68 x 0.6 + 0.7, no spotter bonus
}
