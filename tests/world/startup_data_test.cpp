/*
 * Checks how start-up fills the shared game_state block: from defaults, from the stored
 * preferences, from the configuration, and from the game's data files. A fixture sets up logs and
 * defaults before a test and undoes the global tables after it. Preference tests write
 * log/pref.dat, either through save_preferences or byte by byte, then call load_preferences and
 * look at game_state and the log. Start-up tests first write a complete data kit, damage or remove
 * one file, and run init_game_data, which on unusable data leaves by throwing
 * platform::ProcessExit. The messages on standard error, the log text and the recorded report
 * codes are then compared with the expected ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/city_names.h"
#include "world/game_state.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace {

// Reads four bytes as a little-endian signed number, whatever the byte order of the machine
// running the test. The caller must make sure that offset + 3 lies inside the string.
int32_t word_at(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    // Goes from the highest byte down, shifting earlier bytes up: 11 00 00 00 (hex) gives 17, and
    // four FF bytes give -1 after the cast.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// The inverse of word_at: 3000 is 0x0BB8 and becomes the bytes B8 0B 00 00. The shift works on the
// unsigned value, so negative numbers such as -1 come out as their two's complement bytes.
std::string word(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// Fixture for tests that work on the global game state. Tests may rely on open logs and default
// settings at their start, and may leave another language or loaded data behind, because TearDown
// resets those.
class StartupData : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        init_game_options();
        set_war_setup_defaults(game_state.war_setup);
    }
    // Frees what init_game_data may have loaded and goes back to the first language's tables
    // before the base class is torn down. Text tables are global, so a test that started in German
    // would otherwise change what later tests read.
    void TearDown() override {
        release_unit_types();
        free_battle_texts();
        select_text_tables(0);
        HeadlessTest::TearDown();
    }
    std::string log_text() {
        // Lines may still sit in the log's buffer, so they are flushed before the file is read
        // back. The pointer is tested because one test sets main_log to null.
        if (main_log) main_log->flush();
        return folder.read("log/halcy.out");
    }
    test::ReportRecorder reports;
};

// Settings unlike every default, so that a field read from the wrong place shows.
void set_distinct_preferences(GameState& g) {
    g.language = 1;
    g.ground_turn_limit = 17;
    g.ai_skill = 3;
    g.sound_volume = 41;
    g.music_volume = 77;
    // GF_NETWORK is set on purpose although the preferences do not keep it: the round trip test
    // expects it to be gone after a reset and a load.
    g.flags = GF_SUPPLY | GF_FAST | GF_MUSIC | GF_NETWORK;
    g.flags2 = GF2_RP_ONLY | GF2_SUPERFAST;
    WarSetup& w = g.war_setup;
    // Gives the races differing patterns: race_present is 0 1 0 1 0 1 0, race_present2 is 0 0 1 1
    // 0 0 1, only race 2 is human, and RP runs 0 1 2 3 4 0 1. Arrays swapped or shifted in the
    // file then compare unequal.
    for (int r = 0; r < 7; ++r) {
        w.race_present[r] = r & 1;
        w.race_present2[r] = (r >> 1) & 1;
        w.race_human[r] = r == 2;
        w.RP[r] = static_cast<uint16_t>(r % 5);
    }
    w.density = 4;
    w.mapsize = 3;
    w.starting_exp = 2;
    w.space_start_tech = 5;
    w.ground_start_tech = 3;
    w.random_ai_players = 2;
    w.diplomacy = 0;
    w.expansion = 1;
    w.genocide = 0;
    w.space_turns_per_tech = 12;
    w.ground_turns_per_tech = 7;
    w.ground_turns_per_space_turn = 25;
}

// Compares the serialized forms instead of the structs, so padding bytes, which may differ between
// equal set-ups, have no say.
bool same_war_setup(const WarSetup& a, const WarSetup& b) {
    std::vector<uint8_t> x, y;
    ByteWriter wx(x), wy(y);
    write_war_setup(wx, a);
    write_war_setup(wy, b);
    return x == y;
}

} // namespace

TEST_F(StartupData, PreferencesRoundTripThroughTheFileAtTheirOffsets) {
    set_distinct_preferences(game_state);
    // A copy is needed because game_state is reset and loaded again below, while the comparisons
    // still need the values that were saved.
    const GameState saved = game_state;
    save_preferences();
    const std::string bytes = folder.read("log/pref.dat");
    ASSERT_EQ(bytes.size(), PREFERENCES_SIZE);
    EXPECT_EQ(word_at(bytes, 0), 1);
    EXPECT_EQ(word_at(bytes, 4), 17);
    EXPECT_EQ(word_at(bytes, 8), 3);
    EXPECT_EQ(word_at(bytes, 12), 41);
    EXPECT_EQ(word_at(bytes, 16), 77);
    // Hide computer moves, supply, tech labels, fast, sound effects, music, all tech, RP only.
    const int32_t flags[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    // The eight flags take one word each after the five plain numbers: flag 0 is at byte 20 and
    // flag 7 at byte 48. The war set-up therefore starts at 52 and fills the remaining 104 of the
    // 156 bytes.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(word_at(bytes, 20 + 4 * static_cast<size_t>(i)), flags[i]) << i;
    std::vector<uint8_t> war;
    ByteWriter w(war);
    write_war_setup(w, saved.war_setup);
    EXPECT_EQ(bytes.substr(52), std::string(war.begin(), war.end()));

    // Loading into a fresh block gives the same settings; flag bits the file does not keep stay.
    init_game_options();
    // These two bits have no place in the file. Setting them after the reset shows that loading
    // replaces only the preference bits and does not overwrite the whole flag words.
    game_state.flags |= GF_HOT_SEAT;
    game_state.flags2 |= GF2_AIWAR;
    load_preferences();
    EXPECT_EQ(game_state.language, 1);
    EXPECT_EQ(game_state.ground_turn_limit, 17);
    EXPECT_EQ(game_state.ai_skill, 3);
    EXPECT_EQ(game_state.sound_volume, 41);
    EXPECT_EQ(game_state.music_volume, 77);
    EXPECT_EQ(game_state.flags & GF_PREFERENCE_BITS, saved.flags & GF_PREFERENCE_BITS);
    EXPECT_EQ(game_state.flags2 & GF2_PREFERENCE_BITS, saved.flags2 & GF2_PREFERENCE_BITS);
    EXPECT_TRUE(game_state.flags & GF_HOT_SEAT);
    EXPECT_TRUE(game_state.flags2 & GF2_AIWAR);
    // The reset cleared this bit and the file cannot bring it back, although it was set when the
    // preferences were saved.
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_TRUE(same_war_setup(game_state.war_setup, saved.war_setup));

    // Saving again gives the same bytes.
    save_preferences();
    EXPECT_EQ(folder.read("log/pref.dat"), bytes);
    EXPECT_TRUE(reports.codes().empty());
}

// Builds the file by hand, since saving would only produce the flag words 0 and 1.
TEST_F(StartupData, OnlyBitZeroOfAStoredFlagCounts) {
    std::string bytes;
    for (int32_t v : {0, 10, 2, 100, 100})
        bytes += word(v);
    // In file order, 2, 0x100, 0 and 4 have bit 0 clear and count as off, while 3, -1, 1 and 5
    // have it set and count as on. A test for non-zero would wrongly turn on hide computer moves,
    // fast and RP only.
    for (int32_t v : {2, 3, -1, 0x100, 1, 0, 5, 4})
        bytes += word(v);
    std::vector<uint8_t> war;
    ByteWriter w(war);
    write_war_setup(w, game_state.war_setup);
    bytes += std::string(war.begin(), war.end());
    folder.write("log/pref.dat", bytes);
    load_preferences();
    EXPECT_FALSE(game_state.flags & GF_HIDE_COMPUTER_MOVES);
    EXPECT_TRUE(game_state.flags & GF_SUPPLY);
    EXPECT_TRUE(game_state.flags & GF_SHOW_TECH_LEVELS);
    EXPECT_FALSE(game_state.flags & GF_FAST);
    EXPECT_TRUE(game_state.flags & GF_SOUND_EFFECTS);
    EXPECT_FALSE(game_state.flags & GF_MUSIC);
    EXPECT_TRUE(game_state.flags2 & GF2_ALL_TECH);
    EXPECT_FALSE(game_state.flags2 & GF2_RP_ONLY);
}

// Covers four file lengths: none, 14 bytes, 155 bytes and more than 156. A number is taken only
// when its four bytes are complete, and the war set-up only as a whole.
TEST_F(StartupData, MissingOrShortPreferencesKeepTheDefaultsOfWhatTheyLack) {
    const GameState defaults = game_state;
    load_preferences();
    EXPECT_EQ(std::memcmp(&defaults.war_setup, &game_state.war_setup, sizeof(WarSetup)), 0);
    EXPECT_EQ(game_state.ai_skill, 2);

    // Language, turn limit and AI skill only: the rest stays.
    folder.write("log/pref.dat", word(1) + word(12) + word(4) + std::string("\x01\x02", 2));
    load_preferences();
    EXPECT_EQ(game_state.language, 1);
    EXPECT_EQ(game_state.ground_turn_limit, 12);
    EXPECT_EQ(game_state.ai_skill, 4);
    EXPECT_EQ(game_state.sound_volume, 100);
    EXPECT_EQ(game_state.flags, defaults.flags);
    EXPECT_TRUE(same_war_setup(game_state.war_setup, defaults.war_setup));
    EXPECT_NE(log_text().find("log\\pref.dat: 14 bytes, 156 expected"), std::string::npos);

    // A war set-up cut short is not taken at all.
    set_distinct_preferences(game_state);
    save_preferences();
    std::string cut = folder.read("log/pref.dat");
    // Leaves 155 bytes, so the war set-up has 103 of its 104 bytes. The music volume at byte 16 is
    // complete and still loads as 77, while the set-up stays at its defaults.
    cut.resize(PREFERENCES_SIZE - 1);
    folder.write("log/pref.dat", cut);
    init_game_options();
    set_war_setup_defaults(game_state.war_setup);
    load_preferences();
    EXPECT_EQ(game_state.music_volume, 77);
    EXPECT_TRUE(same_war_setup(game_state.war_setup, defaults.war_setup));

    // Bytes past the 156 are ignored.
    set_distinct_preferences(game_state);
    save_preferences();
    // The file is now 164 bytes long, yet the log line expected below says "157 bytes or more": it
    // tells that there is something past the end, not how much.
    folder.write("log/pref.dat", folder.read("log/pref.dat") + "trailing");
    init_game_options();
    load_preferences();
    EXPECT_EQ(game_state.war_setup.ground_turns_per_space_turn, 25);
    EXPECT_NE(log_text().find("157 bytes or more, 156 expected"), std::string::npos);
}

// Out-of-range values are handled in two ways. AI skill and the volumes move to the nearest limit:
// 12 becomes 4, -30 becomes 0 and 1000 becomes 100. War set-up fields are replaced by a fixed
// value instead, so map size 77 becomes 1 and 1000 ground turns become 10.
TEST_F(StartupData, DamagedPreferencesAreKeptInTheirRanges) {
    Preferences p = preferences_of(game_state);
    p.language = 9;
    p.ground_turn_limit = -4;
    p.ai_skill = 12;
    p.sound_volume = -30;
    p.music_volume = 1000;
    p.war_setup.RP[3] = 9;
    p.war_setup.race_human[1] = -1;
    p.war_setup.density = 0;
    p.war_setup.mapsize = 77;
    p.war_setup.space_start_tech = 7;
    p.war_setup.ground_start_tech = 5;
    p.war_setup.ground_turns_per_space_turn = 1000;
    p.war_setup.expansion = 2;
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    // The writer stores the values as they are, without bringing them into range, so the bad
    // numbers reach the file and it is the loading that has to deal with them.
    write_preferences(w, p);
    folder.write("log/pref.dat", std::string(bytes.begin(), bytes.end()));
    // Language and turn limit get known values before loading, and the bad 9 and -4 must leave
    // exactly these in place.
    game_state.language = 0;
    game_state.ground_turn_limit = 10;
    load_preferences();
    EXPECT_EQ(game_state.language, 0);
    EXPECT_EQ(game_state.ground_turn_limit, 10);
    EXPECT_EQ(game_state.ai_skill, 4);
    EXPECT_EQ(game_state.sound_volume, 0);
    EXPECT_EQ(game_state.music_volume, 100);
    const WarSetup& s = game_state.war_setup;
    EXPECT_EQ(s.RP[3], 1);
    EXPECT_EQ(s.race_human[1], 0);
    EXPECT_EQ(s.density, 1);
    EXPECT_EQ(s.mapsize, 1);
    EXPECT_EQ(s.space_start_tech, 1);
    EXPECT_EQ(s.ground_start_tech, 1);
    EXPECT_EQ(s.ground_turns_per_space_turn, 10);
    EXPECT_EQ(s.expansion, 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("log\\pref.dat: ai_skill 12 out of range, 4 used"), std::string::npos);
    EXPECT_NE(log.find("log\\pref.dat: density 0 out of range, 1 used"), std::string::npos);
}

TEST_F(StartupData, StartUpFollowsTheConfiguredLanguage) {
    ASSERT_TRUE(test::write_game_kit());
    init_game_data();
    EXPECT_STREQ(ui_string(452), "Purchase within 2 hexes of a city");
    // The text count is one more than the number of built-in scenarios, whereas NumScen, checked
    // further down, equals that number.
    EXPECT_EQ(battle_text_count, BUILT_IN_SCENARIO_COUNT + 1);
    ASSERT_NE(battle_texts[0][0], nullptr);
    EXPECT_EQ(std::string(battle_texts[0][0]), "Tutorial: Fleet against Hressa");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the log begins with the line.
    EXPECT_EQ(log_text().rfind("Halcy diagnostic output...\n", 0), 0u);
    EXPECT_TRUE(reports.codes().empty());

    // Start-up runs a second time in the same process, so texts and names from the first run must
    // be replaced by the German ones, not kept.
    folder.write("log/halcy.cfg", "LANGUAGE GERMAN\n");
    init_game_data();
    EXPECT_EQ(game_state.language, 1);
    EXPECT_STREQ(ui_string(452), "Purchase adjacent to economic unit");
    EXPECT_STREQ(race_names[2], "Flotte");
    ASSERT_NE(battle_texts[0][0], nullptr);
    EXPECT_EQ(std::string(battle_texts[0][0]), "Tutorial: Flotte gegen Hressa");
    EXPECT_EQ(NumScen, BUILT_IN_SCENARIO_COUNT);
    EXPECT_GT(unit_type_count, 0);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(StartupData, StartUpDefaultsAreSetBeforeTheConfiguration) {
    ASSERT_TRUE(test::write_game_kit());
    folder.write("log/halcy.cfg", "AIWAR 1\nRANDOM 0\n");
    // Stale values are planted before start-up. The 5 in reserved76 must be gone afterwards, which
    // shows that the block is reset and not just added to.
    game_state.flags2 = GF2_AIWAR;
    game_state.reserved76 = 5;
    init_game_data();
    EXPECT_TRUE(game_state.flags2 & GF2_AIWAR); // the configuration wins over the defaults
    EXPECT_FALSE(game_state.flags2 & GF2_RANDOM_SEED);
    EXPECT_EQ(game_state.reserved76, 0);
    EXPECT_EQ(game_state.combat_log_on, 1);
    EXPECT_FALSE(game_state.flags & GF_LANDING_MODE);
    EXPECT_EQ(game_state.war_setup.RP[6], 1);
    EXPECT_EQ(game_state.war_setup.genocide, 1);
    EXPECT_EQ(game_state.war_setup.ground_turns_per_space_turn, 10);
    for (const auto& race : space_serials)
        for (int32_t v : race)
            EXPECT_EQ(v, 0);
}

TEST_F(StartupData, StartUpEndsTheProgramWithoutItsUnitTypes) {
    ASSERT_TRUE(test::write_game_kit());
    // The file consists of a count alone, 3000, one above the highest accepted count of 2999. The
    // expected reason names the count, so it is refused before the absent records matter.
    folder.write("shapes/hy_units.dat", word(3000));
    ::testing::internal::CaptureStderr();
    // Start-up ends the program by throwing ProcessExit, which is caught here so that the exit
    // code can be checked as well. Reaching the line after the call means that start-up carried
    // on.
    try {
        init_game_data();
        FAIL() << "start-up went on without unit types";
    } catch (const platform::ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    // The capture has to be ended before the next one starts, as Google Test allows only one
    // capture of a stream at a time.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reports.saw(3797));
    // Where start-up stops, the file and the reason are said in the log, on the standard error and
    // in the error box (which the headless back end writes on the standard error).
    const std::string unusable = "cannot read shapes\\hy_units.dat: its record count 3000 is outside 1 to 2999";
    EXPECT_NE(err.find("halcy: " + unusable), std::string::npos) << err;
    EXPECT_NE(err.find("Halcyra: The game cannot start: it cannot read the file shapes\\hy_units.dat.\n\n"
                       "Reason: its record count 3000 is outside 1 to 2999"),
              std::string::npos)
        << err;
    EXPECT_NE(log_text().find(unusable), std::string::npos);
    std::filesystem::remove(folder.path() + "/shapes/hy_units.dat");
    // Forgets the codes of the first failure, so that 3796 for the missing file is looked for
    // among the second start's reports only.
    reports.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(init_game_data(), platform::ProcessExit);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reports.saw(3796));
    EXPECT_NE(err.find("halcy: cannot read shapes\\hy_units.dat: no such file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Halcyra: The game cannot start: it cannot read the file shapes\\hy_units.dat.\n\n"
                       "Reason: no such file"),
              std::string::npos)
        << err;
}

// Data the game plays from that is not whole stops the start naming the file and what is wrong:
// a unit file whose count is lower than the records it holds or with a record out of range, the
// battle texts missing, cut mid-text or short of a battle, and the city names missing or without a
// race's list.
TEST_F(StartupData, StartUpEndsTheProgramWhenTheUnitTypesBattleTextsOrCityNamesAreNotWhole) {
    ASSERT_TRUE(test::write_game_kit());
    const std::vector<UnitType>& kit = mkdata::kit_unit_types();
    const std::vector<uint8_t> units = unit_type_file_image(kit);
    std::string lower_count(units.begin(), units.end());
    // Overwrites the count in the first four bytes with one less and leaves the records alone. One
    // whole record of 136 bytes is then left over, which is the number the expected reason gives.
    lower_count.replace(0, 4, word(static_cast<int32_t>(kit.size()) - 1));
    std::vector<UnitType> bad_level = kit;
    bad_level[5].tech_level = 99;
    const std::vector<uint8_t> bad_level_image = unit_type_file_image(bad_level);
    const std::string texts = folder.read("shapes/ebattle.txt");
    // The file without its last battle: its last nine fields, each closed by a '#' line.
    size_t cut = texts.size();
    // Each step searches backwards from just before the last match, so it finds the next earlier
    // closing line. The loop runs once more than a battle has fields: the extra step passes the
    // last battle and lands on the closing line of the one before it.
    for (int closing = 0; closing <= BATTLE_TEXT_FIELDS; ++closing)
        cut = texts.rfind("\n#", cut - 1);
    // Keeps the closing line's newline, its '#' and one more character, so the battle before the
    // removed one stays complete and only the number of battles is wrong.
    const std::string last_battle_gone = texts.substr(0, cut + 3) + "\n";
    // Ends the file right before the first "the" in its second half, which leaves a text without
    // its closing line.
    const std::string mid_text = texts.substr(0, texts.find("the", texts.size() / 2));
    // The city names without the lines of race 4's list.
    CityNameLists names = mkdata::kit_city_names();
    names.names[4].clear();
    const std::string no_race_4 = city_name_file_image(names);
    const struct {
        const char* file;
        std::string bytes; // empty: removed
        // Matched directly after "Reason: " but open at its end, so an entry may stop early, as
        // "it is cut short: battle text " does before the part that depends on where the cut fell.
        std::string reason;
        std::vector<int> codes; // reported on the way
    } cases[] = {
        {"shapes/hy_units.dat",
         lower_count,
         "it holds 136 bytes after the " + std::to_string(kit.size() - 1) + " records its count gives",
         {3799}},
        {"shapes/hy_units.dat",
         std::string(bad_level_image.begin(), bad_level_image.end()),
         "its record 5 has the tech level 99, out of range",
         {3799}},
        {"shapes/ebattle.txt", "", "no such file", {3814}},
        {"shapes/ebattle.txt", mid_text, "it is cut short: battle text ", {}},
        {"shapes/ebattle.txt",
         last_battle_gone,
         "it holds the texts of " + std::to_string(BUILT_IN_SCENARIO_COUNT - 1) + " battles, the game has " +
             std::to_string(BUILT_IN_SCENARIO_COUNT),
         {}},
        {"shapes/citynam.txt", "", "no such file", {}},
        {"shapes/citynam.txt", no_race_4, "it holds no names for race 4 (lines starting with K)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Writes the whole kit again for each case. Without this, the file damaged by the previous
        // case would stop start-up first and the wrong reason would be reported.
        ASSERT_TRUE(test::write_game_kit());
        if (c.bytes.empty())
            std::filesystem::remove(folder.path() + "/" + c.file);
        else
            folder.write(c.file, c.bytes);
        reports.clear();
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(init_game_data(), platform::ProcessExit);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reports.were(c.codes));
        std::string logical = c.file;
        // Messages name files with a backslash while the test folder uses a slash. Replacing the
        // first one is enough, since the paths in the table have a single slash.
        logical.replace(logical.find('/'), 1, "\\");
        EXPECT_NE(
            err.find("Halcyra: The game cannot start: it cannot read the file " + logical + ".\n\nReason: " + c.reason),
            std::string::npos)
            << err;
        reports.clear();
    }
}

TEST_F(StartupData, StartUpEndsTheProgramWhenAScreensPicturesAreDamaged) {
    ASSERT_TRUE(test::write_game_kit());
    // A hundred equal bytes stand in for the picture file. The checks below stop after the file
    // name and colon, so they do not depend on the reason given for refusing it.
    folder.write("shapes/battles.shp", std::string(100, '\x7f'));
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(init_game_data(), platform::ProcessExit);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("halcy: cannot read shapes\\battles.shp: "), std::string::npos) << err;
    EXPECT_NE(log_text().find("cannot read shapes\\battles.shp: "), std::string::npos);
}

// Logs that cannot be written, and settings that cannot be read, are said on the standard error:
// the log may not exist to hold the line.
TEST_F(StartupData, AFileNamedLogAndAnUnreadableSettingsFileAreSaidOnTheStandardError) {
    // Writing a file below log/pref.dat makes pref.dat itself a folder, so the path exists but
    // cannot be read as a settings file. This must be reported, unlike a path that does not exist.
    folder.write("log/pref.dat/inside", "a folder where the settings file belongs");
    ::testing::internal::CaptureStderr();
    load_preferences();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("halcy: cannot read log\\pref.dat: a folder, not a file"), std::string::npos) << err;
    EXPECT_NE(log_text().find("cannot read log\\pref.dat: a folder, not a file"), std::string::npos);
    // A settings file that is not there is the first run: nothing is said.
    std::filesystem::remove_all(folder.path() + "/log/pref.dat");
    ::testing::internal::CaptureStderr();
    load_preferences();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The log is closed before its folder is deleted, because some systems refuse to remove an
    // open file. The pointer is then cleared, so the null check after open_log_files shows that no
    // new log was opened.
    main_log->close();
    main_log = nullptr;
    std::filesystem::remove_all(folder.path() + "/log");
    // With a plain file named log in the way, the folder cannot be created and the three log files
    // cannot be opened. Each of them must get its own line on the standard error.
    folder.write("log", "a file where the log folder belongs");
    ::testing::internal::CaptureStderr();
    open_log_files();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(main_log, nullptr);
    for (const char* name : {"halcy.out", "combat.log", "debug.log"})
        EXPECT_NE(err.find(std::string("halcy: cannot write log\\") + name + ": log is a file, not a folder\n"),
                  std::string::npos)
            << err;
}
