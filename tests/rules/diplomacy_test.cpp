// The diplomacy relation model: the threat and attitude formula with its edge values, the flags,
// the nudges and their fading, open war, and a scripted sequence of turns.
#include "rules/diplomacy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "rules/space_turn.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/unit_utils.h"

namespace {

constexpr int W = 20; // the space map's height: hex = column x W + row

int diplomacy_hex_at(int column, int row) {
    return column * W + row;
}

class DiplomacyTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        game_state.random_war = 1;
        world->space(W, W);
        p0 = world->player(0);
        p1 = world->player(1);
        planet = &world->planet(6, 6, diplomacy_hex_at(8, 8), 0);
        // A whole planet has a landing zone; the turn's checks of the world report one without.
        world->landing_zone(*planet, 0);
    }
    void TearDown() override { test::WorldTest::TearDown(); }
    // A space unit with the given weapons (the type is the race's class at that level, changed for
    // this test only).
    Unit* ship(int race, int hex, int ray, int missile, int unit_class = 1) {
        Unit* u = world->unit(space_map, hex, race, false, unit_class);
        if (u) {
            u->type->ray_attack = ray;
            u->type->missile_attack = missile;
        }
        return u;
    }
    static void move(Unit* u, int hex) {
        space_map.hexes[u->hex].lower_unit = nullptr;
        u->hex = hex;
        space_map.hexes[hex].lower_unit = u;
    }
    static RaceRelation& rel(int a, int b) { return race_relations[a][b]; }

    int p0 = 0, p1 = 0;
    MapRecord* planet = nullptr;
};

int distance(int a, int b) {
    return game_query.hex_distance_cr(a / W, a % W, b / W, b % W);
}

TEST_F(DiplomacyTest, EnemyShipAtDistanceTwoGivesThreat42AndAttitudeFallsTenAtATime) {
    Unit* e = ship(1, diplomacy_hex_at(8, 10), 3, 2);
    ASSERT_TRUE(e);
    ASSERT_EQ(distance(e->hex, planet->space_hex), 2);
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 42);
    EXPECT_EQ(rel(0, 1).attitude, -10);
    EXPECT_EQ(rel(0, 1).no_threat, 0);
    EXPECT_EQ(rel(0, 1).at_war, 0);
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 42);
    EXPECT_EQ(rel(0, 1).attitude, -16);
    // Race 1 holds no planet: nothing threatens it.
    calculate_relation(p1, p0);
    EXPECT_EQ(rel(1, 0).threat, 0);
    EXPECT_EQ(rel(1, 0).attitude, 0);
    EXPECT_EQ(rel(1, 0).no_threat, 1);
    // The fleet leaves: the threat falls by 10 per recomputation, not at once.
    move(e, diplomacy_hex_at(18, 18));
    for (int expected : {32, 22, 12, 2, 0}) {
        calculate_relation(p0, p1);
        EXPECT_EQ(rel(0, 1).threat, expected);
        EXPECT_EQ(rel(0, 1).attitude, 0);
    }
}

TEST_F(DiplomacyTest, DistanceWeightsAndFixedAdditions) {
    struct Case {
        int hex;
        int distance;
        int threat, attitude; // after one recomputation from zero
    };
    // s = 5 x (7 - d); t gets 20 within 4 and 10 more within 2, h 10 within 2; then t += s / 2 and
    // h += s / 4.
    const Case cases[] = {
        {diplomacy_hex_at(8, 13), 5, 5, -2},  // s 10: weight 2, no fixed additions
        {diplomacy_hex_at(8, 12), 4, 27, -3}, // s 15: 20 + 7, h 3
        {diplomacy_hex_at(8, 11), 3, 30, -5}, // s 20: 20 + 10, h 5
        {diplomacy_hex_at(8, 9), 1, 45, -10}, // s 30: 30 + 15, h 10 + 7 = 17, limited to -10
        {diplomacy_hex_at(8, 14), 6, 0, 0},   // beyond 5
        {diplomacy_hex_at(16, 8), 8, 0, 0},   // 8 columns away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        race_relations[0][1] = RaceRelation{};
        Unit* e = ship(1, c.hex, 3, 2);
        ASSERT_TRUE(e);
        ASSERT_EQ(distance(c.hex, planet->space_hex), c.distance);
        calculate_relation(p0, p1);
        EXPECT_EQ(rel(0, 1).threat, c.threat);
        EXPECT_EQ(rel(0, 1).attitude, c.attitude);
        move(e, diplomacy_hex_at(0, 0));
        e->hex = -1; // out of play for the next case
        space_map.hexes[0].lower_unit = nullptr;
    }
}

TEST_F(DiplomacyTest, FarHexesAreNotMeasured) {
    int d = 0;
    // Eight columns apart: refused at once with max + 1, not the true distance.
    EXPECT_EQ(hexes_within_distance(5, diplomacy_hex_at(8, 8), diplomacy_hex_at(16, 8), &d), 0);
    EXPECT_EQ(d, 6);
    EXPECT_EQ(hexes_within_distance(5, diplomacy_hex_at(8, 2), diplomacy_hex_at(8, 12), &d), 0);
    EXPECT_EQ(d, 6);
    EXPECT_EQ(hexes_within_distance(5, diplomacy_hex_at(8, 8), diplomacy_hex_at(8, 13), &d), 1);
    EXPECT_EQ(d, 5);
    // Within the box but further than max: measured.
    EXPECT_EQ(hexes_within_distance(3, diplomacy_hex_at(5, 5), diplomacy_hex_at(8, 8), &d), 0);
    EXPECT_EQ(d, distance(diplomacy_hex_at(5, 5), diplomacy_hex_at(8, 8)));
}

TEST_F(DiplomacyTest, OwnShipsLowerTheThreatAndSumsTruncateTowardZero) {
    // Enemy at 4: s = 15, t = 20. Own ship of fire power 22 at distance 3: s = 15 - 22 = -7, and
    // no -4 (only within 2). t = 20 + (-7 / 2) = 17 (truncated toward zero, not 16).
    ASSERT_TRUE(ship(1, diplomacy_hex_at(8, 12), 3, 2));
    Unit* own = ship(0, diplomacy_hex_at(8, 5), 11, 11, 2);
    ASSERT_TRUE(own);
    ASSERT_EQ(distance(own->hex, planet->space_hex), 3);
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 17);
    EXPECT_EQ(rel(0, 1).attitude, 0);
    // The same own ship at distance 2: s = 15 - 44 = -29, t = 20 - 4 - 14 = 2.
    race_relations[0][1] = RaceRelation{};
    move(own, diplomacy_hex_at(8, 6));
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 2);
}

TEST_F(DiplomacyTest, WorstPlanetCountsAndHighThreatSoursTheAttitude) {
    // A second planet far from the enemy changes nothing: the worst planet counts.
    world->planet(6, 6, diplomacy_hex_at(1, 1), 0);
    Unit* e = ship(1, diplomacy_hex_at(8, 10), 3, 2);
    ASSERT_TRUE(e);
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 42);
    // Threat 90 from the modifier alone: the attitude drops by 90 - 84 = 6 more.
    race_relations[0][1] = RaceRelation{};
    rel(0, 1).threat_modifier = 90;
    rel(0, 1).attitude_modifier = 0;
    move(e, diplomacy_hex_at(18, 18));
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 90);
    EXPECT_EQ(rel(0, 1).attitude, -6);
    // 85 is the first threat that sours it (by one).
    race_relations[0][1] = RaceRelation{};
    rel(0, 1).threat_modifier = 85;
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).attitude, -1);
    race_relations[0][1] = RaceRelation{};
    rel(0, 1).threat_modifier = 84;
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).attitude, 0);
    // Capped at 100; the attitude modifier is subtracted from the hostility.
    race_relations[0][1] = RaceRelation{};
    rel(0, 1).threat_modifier = 500;
    rel(0, 1).attitude_modifier = 8;
    calculate_relation(p0, p1);
    EXPECT_EQ(rel(0, 1).threat, 100);
    EXPECT_EQ(rel(0, 1).attitude, -8); // +8 from the modifier, then 100 - 84 = 16 off
}

TEST_F(DiplomacyTest, FlagsFollowThreatAndAttitude) {
    struct Case {
        int threat, attitude;
        int at_war, allied, no_threat;
    };
    const Case cases[] = {
        {25, 0, 0, 0, 0},   {24, 0, 0, 0, 1},   {80, -60, 1, 0, 0}, {90, -60, 0, 0, 0}, {100, -80, 1, 0, 0},
        {80, -80, 1, 0, 0}, {80, 71, 0, 1, 0},  {100, 71, 0, 0, 0}, {100, 76, 0, 1, 0}, {70, 70, 0, 0, 0},
        {50, -51, 1, 0, 0}, {50, -50, 0, 0, 0}, {100, 75, 0, 0, 0}, // 7500 is not above 7500
        {0, -76, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threat << " " << c.attitude);
        rel(2, 3).threat = c.threat;
        rel(2, 3).attitude = c.attitude;
        derive_relation_flags(2, 3);
        EXPECT_EQ(rel(2, 3).at_war, c.at_war);
        EXPECT_EQ(rel(2, 3).allied, c.allied);
        EXPECT_EQ(rel(2, 3).no_threat, c.no_threat);
    }
    // Outside random wars every pair is at war.
    game_state.random_war = 0;
    rel(2, 3).threat = 10;
    rel(2, 3).attitude = 80;
    derive_relation_flags(2, 3);
    EXPECT_EQ(rel(2, 3).at_war, 1);
    EXPECT_EQ(rel(2, 3).allied, 0);
    EXPECT_EQ(rel(2, 3).no_threat, 0);
}

TEST_F(DiplomacyTest, ModifiersFadeToEightyPercentTruncated) {
    rel(0, 1).threat_modifier = 7;
    rel(0, 1).attitude_modifier = -7;
    rel(0, 4).threat_modifier = 100;
    rel(1, 0).threat_modifier = 7; // another race's row is left alone
    decay_diplom(0);
    EXPECT_EQ(rel(0, 1).threat_modifier, 5);
    EXPECT_EQ(rel(0, 1).attitude_modifier, -5);
    EXPECT_EQ(rel(0, 4).threat_modifier, 80);
    EXPECT_EQ(rel(1, 0).threat_modifier, 7);
    decay_diplom(0);
    EXPECT_EQ(rel(0, 1).threat_modifier, 4);
    EXPECT_EQ(rel(0, 1).attitude_modifier, -4);
    // Battles keep no modifiers to fade.
    game_state.random_war = 0;
    decay_diplom(0);
    EXPECT_EQ(rel(0, 1).threat_modifier, 4);
}

// Modifiers sum every gift of a long game (and come from saved games and peers): fading the
// largest of them must not overflow.
TEST_F(DiplomacyTest, LargestModifiersFadeWithoutOverflow) {
    rel(0, 1).threat_modifier = INT32_MAX;
    rel(0, 1).attitude_modifier = INT32_MIN;
    rel(0, 2).threat_modifier = 100'000'000;
    decay_diplom(0);
    EXPECT_EQ(rel(0, 1).threat_modifier, 1'717'986'917);
    EXPECT_EQ(rel(0, 1).attitude_modifier, -1'717'986'918);
    EXPECT_EQ(rel(0, 2).threat_modifier, 80'000'000);
}

TEST_F(DiplomacyTest, AdjustMovesModifiersAndValuesWithinBounds) {
    rel(0, 1).threat = 10;
    rel(0, 1).attitude = 5;
    adjust_diplom(0, 1, 5, -10); // as combat calls it
    EXPECT_EQ(rel(0, 1).threat_modifier, 5);
    EXPECT_EQ(rel(0, 1).attitude_modifier, -10);
    EXPECT_EQ(rel(0, 1).threat, 15);
    EXPECT_EQ(rel(0, 1).attitude, -5);
    // The attitude is held within the new threat.
    rel(2, 3).threat = 3;
    rel(2, 3).attitude = 2;
    adjust_diplom(2, 3, -10, -20);
    EXPECT_EQ(rel(2, 3).threat, 0);
    EXPECT_EQ(rel(2, 3).attitude, 0);
    EXPECT_EQ(rel(2, 3).no_threat, 1);
    rel(2, 3) = RaceRelation{};
    rel(2, 3).threat = 98;
    adjust_diplom(2, 3, 5, -120);
    EXPECT_EQ(rel(2, 3).threat, 100);
    EXPECT_EQ(rel(2, 3).attitude, -100);
    EXPECT_EQ(rel(2, 3).at_war, 1);
    // Huge gifts saturate instead of wrapping.
    adjust_diplom(4, 5, INT32_MAX, INT32_MAX);
    adjust_diplom(4, 5, INT32_MAX, INT32_MAX);
    EXPECT_EQ(rel(4, 5).threat_modifier, INT32_MAX);
    EXPECT_EQ(rel(4, 5).threat, 100);
    EXPECT_EQ(rel(4, 5).attitude, 100);
    // Battles: nothing.
    game_state.random_war = 0;
    const RaceRelation before = rel(0, 1);
    adjust_diplom(0, 1, 50, 50);
    EXPECT_EQ(std::memcmp(&before, &rel(0, 1), sizeof before), 0);
}

TEST_F(DiplomacyTest, ForcedWarHoldsUntilAGiftLiftsIt) {
    ASSERT_TRUE(ship(1, diplomacy_hex_at(8, 12), 3, 2));
    rel(0, 1).threat_modifier = 3;
    force_war(0, 1);
    EXPECT_EQ(rel(0, 1).threat, 100);
    EXPECT_EQ(rel(0, 1).attitude, -100);
    EXPECT_EQ(rel(0, 1).at_war, 1);
    EXPECT_EQ(rel(0, 1).threat_modifier, 3);
    EXPECT_TRUE(races_hostile(0, 1));
    // A relation at war is not recomputed.
    calculate_diplom(p0);
    EXPECT_EQ(rel(0, 1).threat, 100);
    EXPECT_EQ(rel(0, 1).attitude, -100);
    // A gift lowers the threat and raises the attitude: the relation leaves war and is computed again,
    // falling by at most 10.
    adjust_diplom(0, 1, -40, 60);
    EXPECT_EQ(rel(0, 1).threat, 60);
    EXPECT_EQ(rel(0, 1).attitude, -40);
    EXPECT_EQ(rel(0, 1).at_war, 0);
    calculate_diplom(p0);
    // t = 27 - 37 modifier -> 0, so the threat falls to 50; the hostility 3 - 63 < 0 gives 0.
    EXPECT_EQ(rel(0, 1).threat, 50);
    EXPECT_EQ(rel(0, 1).attitude, 0);
    // In a battle too, and whatever the model says there.
    game_state.random_war = 0;
    force_war(3, 4);
    EXPECT_EQ(rel(3, 4).threat, 100);
    EXPECT_EQ(rel(3, 4).at_war, 1);
}

TEST_F(DiplomacyTest, RacesOutsideTheMatrixAreRefusedAndReported) {
    RaceRelation before[8][8];
    std::memcpy(before, race_relations, sizeof before);
    for (auto [a, b] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {7, 0}, {0, 8}, {-5, 99}}) {
        reports.clear();
        force_war(a, b);
        EXPECT_TRUE(reports.were({3162})) << a << " " << b;
        reports.clear();
        adjust_diplom(a, b, 10, 10);
        EXPECT_TRUE(reports.were({3162})) << a << " " << b;
    }
    for (int race : {-1, 7}) {
        reports.clear();
        decay_diplom(race);
        EXPECT_TRUE(reports.were({3162})) << race;
    }
    for (int player : {-1, MAX_PLAYERS}) {
        reports.clear();
        calculate_diplom(player);
        EXPECT_TRUE(reports.were({3162})) << player;
    }
    EXPECT_EQ(std::memcmp(before, race_relations, sizeof before), 0);
}

TEST_F(DiplomacyTest, OnlyRandomWarsAndLivePlayersAreComputed) {
    ASSERT_TRUE(ship(1, diplomacy_hex_at(8, 10), 3, 2));
    game_state.random_war = 0;
    calculate_diplom(p0);
    EXPECT_EQ(rel(0, 1).threat, 0);
    game_state.random_war = 1;
    players[p1].eliminated = 1;
    calculate_diplom(p0);
    EXPECT_EQ(rel(0, 1).threat, 0);
    players[p1].eliminated = 0;
    players[p0].eliminated = 1;
    reports.clear();
    calculate_diplom(p0);
    EXPECT_TRUE(reports.saw(3162));
}

// Two players' turns: the recomputations at turn start and end, a combat, the fading at turn end,
// the enemy fleet closing in and leaving again. Expected values worked out by hand from the rules.
TEST_F(DiplomacyTest, ScriptedTurnsMoveThreatAndAttitude) {
    Unit* enemy = ship(1, diplomacy_hex_at(8, 12), 3, 2); // distance 4 from the planet
    Unit* own = ship(0, diplomacy_hex_at(8, 9), 2, 0, 2); // distance 1
    ASSERT_TRUE(enemy && own);
    struct Step {
        const char* what;
        std::function<void()> act;
        RaceRelation r01, r10; // modifiers, threat, attitude, at_war, allied, no_threat
    };
    const std::vector<Step> script = {
        // s = 15 - 6 = 9, t = 20 - 4 + 4 = 20, h = 2.
        {"player 0 starts", [&] { calculate_diplom(p0); }, {0, 0, 20, -2, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1}},
        {"combat",
         [&] {
             adjust_diplom(0, 1, 5, -10);
             adjust_diplom(1, 0, 5, -10);
         },
         {5, -10, 25, -12, 0, 0, 0},
         {5, -10, 5, -5, 0, 0, 1}},
        // The enemy closes to 2: s = 25 - 6 = 19, t = 26 + 9 = 35, h = 10 + 4 = 14; T = 40, H = 24,
        // the attitude falls to -22 only.
        {"enemy closes in, player 0 ends",
         [&] {
             move(enemy, diplomacy_hex_at(8, 10));
             calculate_diplom(p0);
             decay_diplom(0);
         },
         {4, -8, 40, -22, 0, 0, 0},
         {5, -10, 5, -5, 0, 0, 1}},
        {"player 1 plays",
         [&] {
             calculate_diplom(p1);
             calculate_diplom(p1);
             decay_diplom(1);
         },
         {4, -8, 39, -22, 0, 0, 0},
         {4, -8, 5, -5, 0, 0, 1}},
        // The enemy leaves: T = 0 + 4, H = 8 (attitude -4); the threat falls by 10 per pass.
        {"enemy leaves, player 0 starts",
         [&] {
             move(enemy, diplomacy_hex_at(18, 18));
             calculate_diplom(p0);
         },
         {4, -8, 29, -4, 0, 0, 0},
         {4, -8, 4, -4, 0, 0, 1}},
        {"player 0 ends",
         [&] {
             calculate_diplom(p0);
             decay_diplom(0);
         },
         {3, -6, 19, -4, 0, 0, 1},
         {4, -8, 4, -4, 0, 0, 1}},
        {"player 0 starts again", [&] { calculate_diplom(p0); }, {3, -6, 9, -3, 0, 0, 1}, {4, -8, 4, -4, 0, 0, 1}},
    };
    auto same = [](const RaceRelation& got, const RaceRelation& want) {
        return std::memcmp(&got, &want, sizeof got) == 0;
    };
    auto show = [](const RaceRelation& r) {
        return testing::Message() << "{" << r.threat_modifier << ", " << r.attitude_modifier << ", " << r.threat << ", "
                                  << r.attitude << ", " << r.at_war << ", " << r.allied << ", " << r.no_threat << "}";
    };
    for (const Step& step : script) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(same(rel(0, 1), step.r01)) << show(rel(0, 1));
        EXPECT_TRUE(same(rel(1, 0), step.r10)) << show(rel(1, 0));
    }
}

// Through the space turn: a player's turn recomputes at its start and end, and fades at its end.
TEST_F(DiplomacyTest, PlayerTurnRecomputesAtStartAndEndAndFadesAtEnd) {
    ASSERT_TRUE(ship(1, diplomacy_hex_at(8, 12), 3, 2));   // distance 4
    ASSERT_TRUE(ship(0, diplomacy_hex_at(8, 9), 2, 0, 2)); // distance 1: t = 20, h = 2 as in the script
    current_map = &space_map;
    current_hexes = space_map.hexes;
    space_map.turn_position = 0;
    live_player_count = 2;
    rel(0, 1).threat_modifier = 10;
    player_turn_init();
    EXPECT_EQ(rel(0, 1).threat, 30);
    EXPECT_EQ(rel(0, 1).attitude, -2);
    EXPECT_EQ(rel(0, 1).threat_modifier, 10);
    player_turn_conclude();
    EXPECT_EQ(rel(0, 1).threat, 30);
    EXPECT_EQ(rel(0, 1).threat_modifier, 8);
    player_turn_init();
    EXPECT_EQ(rel(0, 1).threat, 28);
    EXPECT_EQ(rel(0, 1).attitude, -2);
}

} // namespace
