/*
 * Exercises the scenario table, the prestige paid out per turn, and the loading and windowed
 * display of battle texts, all through globals such as scenario_table, battle_texts, game_state
 * and players. The battle-text tests write a file, load it into battle_texts, then read that table
 * directly or let format_battle_text lay out the entry picked by game_state.scenario_index. In
 * such a file the first line is skipped, a line with just '#' closes a field, and nine fields make
 * an entry. Globals outlive a test, so the fixture resets several of them afterwards, and tests
 * that need the scenario table fill it first.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

namespace {

class Scenarios : public test::HeadlessTest {
protected:
    // The base fixture comes up before the logs are opened; TearDown mirrors this by running the
    // base part last.
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        init_game_options();
    }
    void TearDown() override {
        free_battle_texts();
        // Back to language 0, because the kit test ends with language 1 selected and titles depend
        // on the selected tables.
        select_text_tables(0);
        NumPlayers = 0;
        space_map.turn_counter = 0;
        HeadlessTest::TearDown();
    }
    std::string log_text() {
        // Lines still held in the stream's buffer would be missing from the file, so they are
        // flushed before it is read.
        if (main_log) main_log->flush();
        return folder.read("log/halcy.out");
    }
    // Loads a battle-text file given as text.
    void load(const std::string& text) {
        // Written with a forward slash but loaded with a backslash, so each load also relies on
        // the reader accepting backslash paths.
        folder.write("shapes/ebattle.txt", text);
        load_battle_texts("shapes\\ebattle.txt");
    }
    // Fields are stored as [field][entry]. "<null>" keeps a field the file never reached apart
    // from one that was closed while empty, which reads as "".
    std::string field(int f, int entry) { return battle_texts[f][entry] ? battle_texts[f][entry] : "<null>"; }
    test::ReportRecorder reports;
};

// Gives "L0\nL1\n" and so on, so the text of a line tells its position after scrolling.
std::string numbered_lines(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "L" + std::to_string(i) + "\n";
    return s;
}

} // namespace

TEST_F(Scenarios, TableHoldsTheBuiltInBattles) {
    init_scenario_table();
    EXPECT_EQ(NumScen, 47);
    EXPECT_NE(log_text().find("NumScen = 47\n"), std::string::npos);
    struct Row {
        int index;
        const char* title;
        const char* dir;
        int a, b, turns, prestige_a, prestige_b, victory;
    };
    // The two prestige values are looked up by side number: for row 0, prestige[2] is 850 and
    // prestige[3] is 100.
    for (const Row& r : std::vector<Row>{{0, "Tutorial", "tutmap", 2, 3, 24, 850, 100, 0},
                                         {3, "Castle Run", "castle", 1, 3, 24, 800, 800, 6},
                                         {10, "Arms Race", "armsrace", 0, 4, 36, 1200, 1200, 13},
                                         {20, "Withdrawl", "withdraw", 2, 0, 45, 2100, 2100, 23},
                                         {25, "Total War", "totalwar", 2, 4, 45, 2100, 2100, 28},
                                         {46, "Delos Test", "testmap", 2, 3, 20, 1500, 1500, 0}}) {
        const Scenario& s = scenario_table[r.index];
        EXPECT_STREQ(s.title, r.title) << r.index;
        EXPECT_STREQ(s.map_dir, r.dir) << r.index;
        EXPECT_EQ(s.side_a, r.a) << r.index;
        EXPECT_EQ(s.side_b, r.b) << r.index;
        EXPECT_EQ(s.space_turn_limit, r.turns) << r.index;
        EXPECT_EQ(s.prestige[r.a], r.prestige_a) << r.index;
        EXPECT_EQ(s.prestige[r.b], r.prestige_b) << r.index;
        EXPECT_EQ(s.victory_id, r.victory) << r.index;
    }
    // Side pairs for entries 26 to 45 in table order; entry 26 + i takes its title from
    // ui_string(479 + i), so reordering either one breaks the match.
    const int series_sides[20][2] = {{0, 2}, {0, 6}, {0, 3}, {0, 5}, {2, 6}, {2, 4}, {2, 1}, {2, 3}, {2, 5}, {4, 6},
                                     {4, 1}, {4, 3}, {4, 5}, {6, 1}, {1, 3}, {0, 4}, {1, 5}, {6, 3}, {3, 5}, {6, 5}};
    for (int i = 0; i < 20; ++i) {
        const Scenario& s = scenario_table[26 + i];
        EXPECT_EQ(s.side_a, series_sides[i][0]);
        EXPECT_EQ(s.side_b, series_sides[i][1]);
        EXPECT_EQ(s.space_turn_limit, 30);
        EXPECT_STREQ(s.title, ui_string(479 + i));
        EXPECT_EQ(s.victory_id, 0);
    }
    std::set<std::string> dirs;
    for (int i = 0; i < NumScen; ++i) {
        const Scenario& s = scenario_table[i];
        // insert reports false for a directory already in the set, so two scenarios sharing a map
        // directory fail here.
        EXPECT_TRUE(dirs.insert(s.map_dir).second) << s.map_dir;
        EXPECT_EQ(s.start_tech, 1);
        EXPECT_EQ(s.start_exp, 1);
        for (int r = 0; r < 7; ++r) {
            // Of the seven sides, side_a alone is marked human, and sides outside the battle start
            // with no prestige.
            EXPECT_EQ(s.human[r], r == s.side_a ? 1 : 0) << i;
            if (r != s.side_a && r != s.side_b) {
                EXPECT_EQ(s.prestige[r], 0) << i;
            }
            for (int t = 0; t < SCENARIO_TURNS; ++t)
                EXPECT_EQ(s.turn_prestige[r][t], 0);
        }
    }
    // The slot after the last scenario stays empty, so the array needs room for more than NumScen
    // entries.
    EXPECT_EQ(scenario_table[47].map_dir, nullptr);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(Scenarios, ScenarioPrestigeGoesToPlayersStillInTheBattle) {
    init_scenario_table();
    game_state.random_war = 0;
    game_state.scenario_index = 5;
    NumPlayers = 3;
    const int races[3] = {2, 4, 6};
    for (int p = 0; p < 3; ++p) {
        players[p] = Player{};
        players[p].race = races[p];
        players[p].prestige = 100;
        // The bonus is looked up by the player's race and the turn, not by player number: on turn
        // 3, race 2 gets 10, race 4 gets 20 and race 6 would get 30.
        scenario_table[5].turn_prestige[races[p]][3] = static_cast<int16_t>(10 * (p + 1));
    }
    players[2].eliminated = 1;
    space_map.turn_counter = 3;
    add_scenario_prestige();
    EXPECT_EQ(players[0].prestige, 110);
    EXPECT_EQ(players[1].prestige, 120);
    // The eliminated player keeps 100 although the table holds 30 for that race.
    EXPECT_EQ(players[2].prestige, 100);
    // Past the table's turns, and in a war, nothing is added.
    space_map.turn_counter = SCENARIO_TURNS;
    add_scenario_prestige();
    game_state.random_war = 1;
    // The turn is valid again, so the war flag alone has to hold the payment back.
    space_map.turn_counter = 3;
    add_scenario_prestige();
    EXPECT_EQ(players[0].prestige, 110);
}

TEST_F(Scenarios, FieldsKeepLinesOrWordsAsTheirKindSays) {
    load("header line\n"
         "Heading  of   battle\n#\n"
         "two  words\nsecond line\n#\n"
         "two  words\nnext line\n#\n"
         "#\n#\n#\n#\n#\n#\n"
         "Second entry\n#\n");
    // Nine '#' lines complete entry 0, and the text after them opens entry 1.
    EXPECT_EQ(battle_text_count, 2);
    // Runs of spaces shrink to one in both kinds. Field 1 keeps its line breaks, while fields 0
    // and 2 join their lines with a space.
    EXPECT_EQ(field(0, 0), "Heading of battle");
    EXPECT_EQ(field(1, 0), "two words\nsecond line\n");
    EXPECT_EQ(field(2, 0), "two words next line");
    EXPECT_EQ(field(3, 0), "");
    EXPECT_EQ(field(0, 1), "Second entry");
    EXPECT_EQ(field(1, 1), "<null>");
    const char* h = nullptr;
    const char* t[4] = {};
    get_battle_texts(0, 1, &h, &t[0], &t[1], &t[2], &t[3]);
    // Side 1 has its first and last texts in fields 1 and 6, side 2 in fields 3 and 8.
    EXPECT_EQ(t[0], battle_texts[1][0]);
    EXPECT_EQ(t[3], battle_texts[6][0]);
    get_battle_texts(0, 2, &h, &t[0], &t[1], &t[2], &t[3]);
    EXPECT_EQ(t[0], battle_texts[3][0]);
    EXPECT_EQ(t[3], battle_texts[8][0]);
    // With two entries loaded, 2 is the first index out of range. The pointers still hold the
    // previous results, so null shows that they were overwritten.
    for (int entry : {2, -1, 1000}) {
        get_battle_texts(entry, 1, &h, &t[0], &t[1], &t[2], &t[3]);
        EXPECT_EQ(h, nullptr);
        for (const char* x : t)
            EXPECT_EQ(x, nullptr);
    }
}

TEST_F(Scenarios, AnEntryWithFewFieldsIsCountedAndAnEmptyFileGivesOneEntry) {
    load("h\nA\n#\nB\n#\nC\n#\nD\n#\n");
    EXPECT_EQ(battle_text_count, 1);
    EXPECT_EQ(field(3, 0), "D\n");
    for (int f = 4; f < 9; ++f)
        EXPECT_EQ(field(f, 0), "<null>");
    load("");
    // A readable but empty file still counts one entry, without any fields; a file that cannot be
    // read leaves the count at 0.
    EXPECT_EQ(battle_text_count, 1);
    EXPECT_EQ(field(0, 0), "<null>");
    EXPECT_TRUE(reports.codes().empty());
    load_battle_texts("shapes\\none.txt");
    EXPECT_TRUE(reports.saw(3814));
    EXPECT_EQ(battle_text_count, 0);
    // The code is followed by the line that names the file and the reason, again after any report.
    folder.write("shapes/folder.txt/inside", "");
    // Cleared so that were() sees the second failure on its own.
    reports.clear();
    load_battle_texts("shapes\\folder.txt");
    EXPECT_TRUE(reports.were({3814}));
    const std::string log = log_text();
    EXPECT_NE(log.find("cannot read shapes\\none.txt: no such file; the battles start without their texts\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cannot read shapes\\folder.txt: a folder, not a file;"), std::string::npos) << log;
}

TEST_F(Scenarios, HostileFilesStayWithinTheBuffers) {
    // A field line of 300 characters whose second piece starts with '#', CRLF line ends, a field
    // far beyond 1023 characters and more than 100 entries.
    std::string text = "header\r\n";
    text += "Head\r\n#\r\n";
    // The '#' comes right after 255 characters, where a reader taking the line in pieces could
    // mistake it for the end of the field. It has to stay text.
    text += std::string(255, 'x') + "#tail\n#\n";
    std::string words;
    for (int i = 0; i < 400; ++i)
        words += "word" + std::to_string(i) + " ";
    text += words + "\n#\n";
    // Entry 0 still lacks six fields and takes the first six '#' lines; the rest are enough to run
    // past the limit of 100 entries.
    for (int e = 0; e < 120; ++e)
        text += "#\n#\n#\n#\n#\n#\n#\n#\n#\n";
    load(text);
    EXPECT_EQ(field(0, 0), "Head");
    EXPECT_EQ(field(1, 0), std::string(255, 'x') + "#tail\n");
    // The 400 words come to 3090 characters, so the field is cut but must still begin with the
    // first words.
    EXPECT_LE(field(2, 0).size(), 1023u);
    EXPECT_EQ(field(2, 0).substr(0, 12), "word0 word1 ");
    EXPECT_EQ(battle_text_count, MAX_BATTLE_TEXT_ENTRIES);
    EXPECT_NE(log_text().find("more than 100 battle texts"), std::string::npos);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(Scenarios, FormattedWindowFollowsTheRequestedLine) {
    // 30 lines in all: 0 the heading, 1 blank, 2..23 the 22 lines of t1, 24 blank, 25 t2, 26 blank,
    // 27 t3, 28 blank and 29 the empty t4.
    std::string text = "h\nHeading\n#\n" + numbered_lines(22) + "#\nT2\n#\n#\n#\nT3\n#\n#\n#\n#\n";
    load(text);
    game_state.scenario_index = 0;
    char out[BATTLE_TEXT_SIZE];
    EXPECT_EQ(format_battle_text(1, 15, out, 52, 20), 11);
    std::string got = out;
    EXPECT_EQ(got.substr(0, 4), "L9\nL");
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 18); // lines 11..29
    EXPECT_EQ(format_battle_text(1, 5, out, 52, 20), 5);
    got = out;
    EXPECT_EQ(got.substr(0, 3), "L3\n");
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 19); // lines 5..24, the last one empty
    EXPECT_EQ(got.substr(got.size() - 4), "L21\n");
    // A negative request is raised to the first line.
    EXPECT_EQ(format_battle_text(1, -3, out, 52, 20), 0);
    // An entry that does not exist shows a blank.
    game_state.scenario_index = 1;
    EXPECT_EQ(format_battle_text(1, 4, out, 52, 20), 0);
    EXPECT_STREQ(out, " ");
    EXPECT_NE(log_text().find("Return 0...\n"), std::string::npos);
    // A small buffer is never overrun.
    game_state.scenario_index = 0;
    char small[8];
    // Eight bytes hold the seven letters of "Heading" and the terminator, so the text is cut there
    // and still ends properly.
    format_battle_text(1, 0, small, 52, 20, sizeof small);
    EXPECT_EQ(std::string(small), "Heading");
}

TEST_F(Scenarios, FormattingWrapsEachTextAtTheColumns) {
    load("h\nHead\n#\nside\n#\nalpha beta gamma delta\n#\n#\n#\nfive\n#\nsix\n#\n#\n#\n");
    game_state.scenario_index = 0;
    char out[BATTLE_TEXT_SIZE];
    EXPECT_EQ(format_battle_text(1, 0, out, 11, 50), 0);
    // At 11 columns "alpha beta" takes 10 and has no room for "gamma", while "gamma delta" fills
    // exactly 11 and stays whole. Side 1 shows fields 1, 2, 5 and 6 below the heading, with a
    // blank line between texts.
    EXPECT_STREQ(out, "Head\n\nside\n\nalpha beta\ngamma delta\n\nfive\n\nsix");
}

// The kit's battle texts through the real reader: every scenario has its texts in both languages,
// each side's window fits the screens without losing a word.
TEST_F(Scenarios, KitBattleTextsGiveEveryScenarioItsTexts) {
    ASSERT_TRUE(mkdata::write_text_data());
    for (int language : {0, 1}) {
        select_text_tables(language);
        // Runs after the language is chosen, because the titles compared with the headings below
        // come from the selected tables.
        init_scenario_table();
        const std::vector<BattleTextEntry> kit = mkdata::kit_battle_texts(language);
        ASSERT_EQ(kit.size(), 47u);
        load_battle_texts(BATTLE_TEXT_FILES[language]);
        ASSERT_EQ(battle_text_count, 48); // the last '#' opens an empty entry
        for (int e = 0; e < 47; ++e) {
            for (int f = 0; f < BATTLE_TEXT_FIELDS; ++f) {
                // Stops the test on a null field, since building a std::string from a null pointer
                // is undefined.
                ASSERT_NE(battle_texts[f][e], nullptr) << e << " " << f;
                EXPECT_EQ(std::string(battle_texts[f][e]), kit[e].fields[f]) << language << " " << e << " " << f;
            }
            EXPECT_NE(std::string(battle_texts[0][e]).find(scenario_table[e].title), std::string::npos);
            game_state.scenario_index = e;
            for (int side : {1, 2}) {
                for (auto [columns, lines] : {std::pair{31, 23}, {52, 20}}) {
                    char out[BATTLE_TEXT_SIZE];
                    // The whole text at once: its last words are there, so nothing was cut.
                    format_battle_text(side, 0, out, columns, BATTLE_TEXT_MAX_LINES);
                    const std::string whole = out;
                    const std::string& last = kit[e].fields[side == 1 ? 6 : 8];
                    // Without a space in the field, find_last_of gives npos, and adding 1 wraps to
                    // 0, so the whole field counts as the last word.
                    const std::string last_word = last.substr(last.find_last_of(' ') + 1);
                    // Strictly longer, so that the index of the character before the last word
                    // cannot wrap below zero.
                    ASSERT_GT(whole.size(), last_word.size());
                    EXPECT_EQ(whole.substr(whole.size() - last_word.size()), last_word) << e;
                    // A space or line break before the word shows that it was not split by
                    // wrapping.
                    EXPECT_NE(std::string(" \n").find(whole[whole.size() - last_word.size() - 1]), std::string::npos);
                    // Staying under the line limit shows that the window did not fill up.
                    EXPECT_LT(std::count(whole.begin(), whole.end(), '\n'), BATTLE_TEXT_MAX_LINES - 1) << e;
                    EXPECT_GE(format_battle_text(side, 1000, out, columns, lines), 0);
                }
            }
        }
    }
    EXPECT_TRUE(reports.codes().empty());
}
