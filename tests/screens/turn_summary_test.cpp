// The turn summary's texts over small built worlds: the headings, the columns' line layout, the
// class rows, what the player sees of the other races, and that building them changes nothing.
#include <sstream>

#include "rules/ground_turn.h"
#include "rules/space_turn.h"
#include "screens/turn_summary.h"
#include "shell/game_state.h"
#include "world/ui_text.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/random.h"
#include "world/records.h"

namespace {

using test::sample_class::BATTLESHIP;
using test::sample_class::INFANTRY;
using test::sample_class::TRANSPORT;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    if (!text.empty() && text.back() == '\n') out.push_back("");
    return out;
}

// The figure in a column on the line where the labels column holds `label`.
std::string row(const TurnSummaryText& t, const std::string& label, int column) {
    const auto labels = lines_of(t.column[0]);
    const auto values = lines_of(t.column[column]);
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label) return i < values.size() ? values[i] : "<missing>";
    return "<no row " + label + ">";
}

class TurnSummary : public test::WorldTest {
protected:
    // Two races at war in space: race 0 (the viewer) and race 1.
    void two_races(int space_turn, int limit) {
        world->space(12, 12);
        p0 = world->player(0, true);
        p1 = world->player(1, false);
        world->show(space_map);
        space_map.turn_counter = space_turn;
        game_state.space_turn_limit = limit;
        game_state.random_war = 0;
    }
    int p0 = -1, p1 = -1;
};

TEST_F(TurnSummary, TheSpaceHeadingsCountTheTurnsLeft) {
    two_races(4, 5);
    TurnSummaryText t = build_turn_summary();
    EXPECT_EQ(t.line[0], "Space Turn 5");
    EXPECT_EQ(t.line[2], "1 Space Turn Remaining");
    game_state.space_turn_limit = 6;
    t = build_turn_summary();
    EXPECT_EQ(t.line[2], "2 Space Turns Remaining");
    EXPECT_EQ(t.race, 0);
}

TEST_F(TurnSummary, OwnRaceIsCountedExactlyTheOtherOnlyAsSpotted) {
    two_races(0, 10);
    // Own: two destroyers (classes 6, 7), a transport and a battleship.
    ASSERT_TRUE(world->unit(space_map, 1, 0, false, 6));
    ASSERT_TRUE(world->unit(space_map, 2, 0, false, 7));
    ASSERT_TRUE(world->unit(space_map, 3, 0, false, TRANSPORT));
    ASSERT_TRUE(world->unit(space_map, 4, 0, false, BATTLESHIP));
    // The other race: three destroyers, one of them spotted by race 0.
    Unit* seen = world->unit(space_map, 30, 1, false, 6);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(world->unit(space_map, 31, 1, false, 6));
    ASSERT_TRUE(world->unit(space_map, 32, 1, false, 6));
    seen->spotted_by[0] = 'X';
    const TurnSummaryText t = build_turn_summary();
    const auto b = lines_of(t.column[2]), c = lines_of(t.column[3]);
    ASSERT_GE(b.size(), 17u);
    ASSERT_GE(c.size(), 17u);
    EXPECT_EQ(b[3], "") << "no estimate for the player's own race";
    EXPECT_EQ(b[4], race_names_plural[0]);
    EXPECT_EQ(c[3], "(Estimate)");
    EXPECT_EQ(c[4], race_names_plural[1]);
    // Rows: each heading counts the classes it names.
    EXPECT_EQ(row(t, "#Destroyers", 2), "2");
    EXPECT_EQ(row(t, "#Battleships", 2), "1");
    EXPECT_EQ(row(t, "#Other", 2), "1") << "the transport";
    EXPECT_EQ(row(t, "#Destroyers", 3), "1") << "only the spotted one";
    EXPECT_EQ(lines_of(t.column[1])[0], std::to_string(players[p0].prestige));
    EXPECT_EQ(lines_of(t.column[1]).size(), 3u) << "column A holds the RP figures only";
}

TEST_F(TurnSummary, RpsGainedAndUsedShowWhatCameAndWentSinceTheLastTurnBegan) {
    two_races(0, 999);
    for (int race : {0, 1}) {
        MapRecord& p = world->planet(8, 8, 20 + race, race, 3);
        world->city(p, 9, race);
    }
    turn_init();
    player_turn_init();
    const int on_turn = game_query.whose_turn(&space_map);
    ASSERT_GE(on_turn, 0);
    TurnSummaryText t = build_turn_summary();
    EXPECT_EQ(lines_of(t.column[1])[1], "0") << "nothing is paid before the first turn";
    // During the turn the player buys and gains; the end of the space turn pays every player; the
    // player's next turn starts and the summary shows all of it, as every machine computes it.
    const int before = players[on_turn].prestige;
    players[on_turn].rp_gained += 5;
    players[on_turn].rp_used += 273;
    space_turn_conclude();
    const int income = players[on_turn].prestige - before;
    ASSERT_GT(income, 0);
    player_turn_init();
    t = build_turn_summary();
    const auto a = lines_of(t.column[1]);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], std::to_string(players[on_turn].prestige));
    EXPECT_EQ(a[1], std::to_string(income + 5));
    EXPECT_EQ(a[2], "273");
    // The turn after shows only what came since.
    space_turn_conclude();
    player_turn_init();
    EXPECT_EQ(lines_of(build_turn_summary().column[1])[2], "0");

    // On a planet the player's ground turn shows what its ground units cost since its last one.
    MapRecord& planet = planets[0];
    world->show(planet);
    planet.turn_position = 0;
    planet.turn_order[0] = on_turn;
    player_ground_turn_init();
    players[on_turn].ground_rp_used += 40;
    players[on_turn].ground_rp_gained += 7;
    player_ground_turn_init();
    const auto g = lines_of(build_turn_summary().column[1]);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1], "7");
    EXPECT_EQ(g[2], "40");
}

TEST_F(TurnSummary, APlanetAtPeaceShowsItsOwnerUnderTheLabelsColumnsRows) {
    world->space(12, 12);
    MapRecord& planet = world->planet(8, 8, 20, 0);
    world->player(0, true);
    world->city(planet, 9, 0);
    ASSERT_TRUE(world->unit(planet, 10, 0, true, INFANTRY));
    ASSERT_TRUE(world->unit(planet, 11, 0, true, 1)); // a Hunter: foot troops too
    ASSERT_TRUE(world->unit(planet, 12, 0, true, 4)); // militia artillery: militia only
    world->show(planet);
    planet.turn_counter = 2;
    game_state.ground_turn_limit = 10;
    const TurnSummaryText t = build_turn_summary();
    EXPECT_EQ(t.line[0], "Ground Turn 3");
    EXPECT_EQ(t.line[1], std::string("Planet ") + (planet.name ? planet.name : "") + " is uncontested");
    EXPECT_EQ(t.line[2], "8 Ground Turns Left");
    EXPECT_EQ(lines_of(t.column[1]).size(), 3u) << "column A holds the RP figures only";
    const auto labels = lines_of(t.column[0]), values = lines_of(t.column[2]);
    ASSERT_EQ(labels.size(), 17u);
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(labels[6], "#Cities");
    EXPECT_EQ(values[4], race_names_plural[0]);
    EXPECT_EQ(values[6], "1");
    EXPECT_TRUE(t.column[3].empty()) << "no invader";
    EXPECT_EQ(row(t, "#Militia", 2), "1");
    EXPECT_EQ(row(t, "#Infantry", 2), "2");
    EXPECT_EQ(row(t, "#Artillery", 2), "0") << "militia artillery is counted once, as militia";
}

TEST_F(TurnSummary, AnInvasionIsNamedForTheInvaderAndBuildingTheTextsChangesNothing) {
    world->space(12, 12);
    MapRecord& planet = world->planet(8, 8, 20, 1);
    world->player(0, true);
    world->player(1, false);
    ASSERT_TRUE(world->unit(planet, 10, 0, true, INFANTRY));
    ASSERT_TRUE(world->unit(planet, 30, 1, true, INFANTRY));
    planet.planet_flags |= PF_AT_WAR;
    planet.invader_race = 0;
    planet.war_turns = 2;
    world->show(planet);
    const uint32_t flags = planet.planet_flags, draws = random_count, sum = random_checksum;
    const int owner = planet.owner_race, invader = planet.invader_race;
    const TurnSummaryText t = build_turn_summary();
    const std::string whose = t.race == 0 ? "Invasion" : "Defense";
    EXPECT_EQ(t.line[1].rfind(whose + " of planet ", 0), 0u) << t.line[1];
    EXPECT_NE(t.line[2].find("Round 3"), std::string::npos) << t.line[2];
    EXPECT_EQ(row(t, "#Infantry", 2), "1");
    EXPECT_EQ(row(t, "#Infantry", 3), "1");
    EXPECT_EQ(planet.planet_flags, flags);
    EXPECT_EQ(planet.owner_race, owner);
    EXPECT_EQ(planet.invader_race, invader);
    EXPECT_EQ(random_count, draws);
    EXPECT_EQ(random_checksum, sum);
}

TEST_F(TurnSummary, InARandomWarARaceNeverSpottedGetsNoRow) {
    two_races(0, 999);
    world->player(2, false);
    game_state.random_war = 1;
    world->explore_all(0);
    Unit* seen = world->unit(space_map, 30, 1, false, BATTLESHIP);
    ASSERT_TRUE(seen);
    seen->spotted_by[0] = 'X';
    ASSERT_TRUE(world->unit(space_map, 40, 2, false, BATTLESHIP)); // never seen
    const TurnSummaryText t = build_turn_summary();
    const auto labels = lines_of(t.column[0]);
    ASSERT_GE(labels.size(), 7u);
    EXPECT_EQ(lines_of(t.column[1])[5], "Estimated");
    EXPECT_EQ(lines_of(t.column[2])[6], "#Space Units");
    const bool race1_row = std::find(labels.begin(), labels.end(), race_names_plural[1]) != labels.end();
    const bool race2_row = std::find(labels.begin(), labels.end(), race_names_plural[2]) != labels.end();
    EXPECT_EQ(race1_row, game_query.estimate_space_units(100, 1) != 0);
    EXPECT_FALSE(race2_row);
    // With no race spotted there is no row, and the estimate columns are left out altogether.
    seen->spotted_by[0] = 0;
    const TurnSummaryText none = build_turn_summary();
    EXPECT_EQ(none.column[0].find(race_names_plural[1]), std::string::npos);
    EXPECT_EQ(none.column[1].find("Estimated"), std::string::npos);
    EXPECT_EQ(none.column[2], "");
    EXPECT_EQ(none.column[3], "");
}

} // namespace
