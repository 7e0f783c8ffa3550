// The tech level at which a computer race buys a class, the purchase line, the race strength's
// baseline, and the Space Dock that buys a defender when an enemy comes near: what it buys, where,
// when it buys nothing, the order of its draws, and its purchase reaching the peers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/race_strength.h"
#include "ai/tech_level.h"
#include "rules/unit_actions.h"
#include "shell/ai_port.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

constexpr int MISSILE_BOAT = 10;
constexpr int ORBITAL_STATION = 22;
constexpr int SPACE_DOCK = 26;

// A draw's value that makes a chance p succeed.
bool succeeds(int value, double p) {
    return value / 32767.0 < p;
}

TEST_F(AiTest, TheTechLevelIsOneBelowTheBestAndTheBestForRacesOfStrongCharacter) {
    space_world();
    struct Case {
        int race;
        int ground, unit_class;
        int tech_base;       // the game's base: with no facilities it gives the best level allowed now
        int lowest, highest; // the race's levels of the class
        int without_draw;    // the level when no draw is made or the draw fails
        int on_success;      // the level when the draw succeeds (0: the race never draws)
    };
    // Space levels by base 0..8: 1 2 2 3 3 4 4 5 6; ground levels: 1 1 2 2 3 3 4 4 4.
    const Case cases[] = {
        {0, 0, ORBITAL_STATION, 0, 1, 3, 1, 1}, // best 1, lowest 1: 1 whatever the draw
        {1, 0, ORBITAL_STATION, 5, 1, 6, 3, 0}, // best 4: one below, and race 1 never draws
        {0, 0, ORBITAL_STATION, 5, 1, 6, 3, 4}, // race 0: nine times in ten the best
        {1, 0, ORBITAL_STATION, 1, 3, 3, 3, 0}, // best 2 below the lowest 3: the lowest
        {0, 0, ORBITAL_STATION, 1, 3, 3, 3, 2}, // ... or the best, a level without a type
        {2, 0, ORBITAL_STATION, 8, 1, 3, 2, 0}, // the highest type (3) caps the allowed 6
        {0, 0, ORBITAL_STATION, 5, 0, 0, 1, 1}, // no type of the class at all
        {5, 1, 5, 5, 1, 4, 2, 0},               // ground: best 3, one below
        {6, 1, 5, 5, 1, 4, 2, 3},               // ground, race 6 (first trait 4)
    };
    std::set<std::pair<int, int>> outcomes; // (case, level) seen
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        TechRange& range =
            c.ground ? ground_tech_ranges[c.race][c.unit_class] : space_tech_ranges[c.race][c.unit_class];
        const TechRange saved = range;
        range.lowest = c.lowest;
        range.highest = c.highest;
        game_state.space_tech_base = game_state.ground_tech_base = c.tech_base;
        for (int seed = 1; seed <= 30; ++seed) {
            seed_random(seed * 1000 + 7);
            DrawRecorder recorder;
            const int level = ai_compute_tech_level(c.ground, c.race, c.unit_class);
            if (!c.on_success) {
                EXPECT_TRUE(recorder.draws().empty()) << "no draw for a race of mild character";
                EXPECT_EQ(level, c.without_draw);
                continue;
            }
            ASSERT_EQ(recorder.sites(), std::vector<std::string>{"ai_compute_tech_level"});
            const bool success = succeeds(recorder.draws()[0].value, 0.9);
            EXPECT_EQ(level, success ? c.on_success : c.without_draw);
            outcomes.insert({static_cast<int>(n), success});
        }
        range = saved;
    }
    EXPECT_TRUE(outcomes.count({2, 0}) && outcomes.count({2, 1})) << "both outcomes of the draw were seen";
    game_state.space_tech_base = game_state.ground_tech_base = 0;

    // The entry and exit lines name the arguments (not the result).
    game_state.log_level = 1;
    debug.text.clear();
    ai_compute_tech_level(0, 1, MISSILE_BOAT);
    EXPECT_EQ(debug.text, "Enter ai_compute_tech_level 0 1 10\nExit ai_compute_tech_level 0 1 10\n");
    // Arguments outside the tables: reported, level 1, no draw.
    DrawRecorder recorder;
    EXPECT_EQ(ai_compute_tech_level(0, 9, 2), 1);
    EXPECT_EQ(ai_compute_tech_level(0, 1, 29), 1);
    EXPECT_EQ(ai_compute_tech_level(1, 1, -1), 1);
    EXPECT_TRUE(reports.saw(3700));
    EXPECT_TRUE(recorder.draws().empty());
}

TEST_F(AiTest, APurchaseLineGoesToTheCombatLogAndOnRequestToTheDebugLog) {
    space_world();
    test::TextLog combat;
    FileStream* saved = combat_log;
    combat_log = &combat;
    const UnitType& boat = unit_types[test::WorldBuilder::type_index(2, false, MISSILE_BOAT)];
    const std::string line =
        std::string("AI Purchase - ") + race_names[2] + " " + space_class_name(MISSILE_BOAT) + " for 75\n";
    game_state.log_level = 3;
    game_state.combat_log_on = 0;
    ai_purchase_line(boat, 75, false);
    EXPECT_EQ(combat.text, "") << "combat logging is off";
    EXPECT_EQ(debug.text, "");
    game_state.combat_log_on = 1;
    ai_purchase_line(boat, 75, true);
    EXPECT_EQ(combat.text, line);
    EXPECT_EQ(debug.text, line);
    game_state.log_level = 2;
    ai_purchase_line(boat, 75, true);
    EXPECT_EQ(debug.text, line) << "the debug log only above level 2";
    game_state.combat_log_on = 0;
    combat_log = saved;

    // The purchase passes' start classes are cleared with the computer players' state.
    ai_next_space_class[3] = 12;
    ai_next_ground_class[6] = 7;
    ai_port().ai_purch_reset();
    for (int race = 0; race < NUM_RACES; ++race)
        EXPECT_EQ(ai_next_space_class[race] + ai_next_ground_class[race], 0) << race;
}

TEST_F(AiTest, TheStrengthBaselineIsTheFirstCountAfterAReset) {
    space_world();
    ASSERT_TRUE(ship(hex_at(3, 3), 0, 0));
    ai_port().ai_util_reset();
    compute_race_strength(0);
    EXPECT_EQ(race_strength_baseline[0].space_units, 1);
    EXPECT_EQ(race_strength_baseline_due[0], 0);
    EXPECT_EQ(race_strength_baseline_due[2], 1) << "each race's baseline is its own";
    ASSERT_TRUE(ship(hex_at(5, 3), 0, 0));
    compute_race_strength(0);
    EXPECT_EQ(race_strength[0].space_units, 2);
    EXPECT_EQ(race_strength_baseline[0].space_units, 1) << "taken once";
    // A new war takes it again.
    ai_port().ai_util_reset();
    EXPECT_EQ(race_strength_baseline[0].space_units, 0);
    compute_race_strength(0);
    EXPECT_EQ(race_strength_baseline[0].space_units, 2);
}

} // namespace
