/*
 * Feeds small configuration texts to read_config and checks what they leave in the global
 * game_state and in the main log. The fixture puts game_state into a known start state, and each
 * read replaces the text of log/halcy.cfg before it is parsed. The table-driven tests reset the
 * options for each case, because the settings live in that one global and would otherwise carry
 * over from case to case. Tests that look at messages open the logs before the read and flush
 * main_log before they read log/halcy.out back.
 */
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "world/config.h"
#include "world/game_state.h"
#include "tests/support/test_support.h"

namespace {

// Gives each test a headless game folder and start options, so that a check can compare against
// known defaults instead of what an earlier test left in game_state.
class Config : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        init_game_options();
        // init_game_options leaves flags2 at 0, so the bit is set by hand here; without it RANDOM
        // 0 would have nothing to clear and its check would pass even if the line were ignored.
        game_state.flags2 |= GF2_RANDOM_SEED;
    }
    // Writes the text as the whole configuration file and parses it at once. The path is fixed, so
    // a second call in the same test works on the second text alone. Options are not reset here;
    // the caller does that first where it matters.
    void read(const std::string& text) {
        folder.write("log/halcy.cfg", text);
        read_config();
    }
};

// One row of a table: a label for the failure message, the file's text, and a test of the result.
// The text is a C string, so a row of this type cannot hold a NUL byte; the test for such lines
// uses its own struct with std::string.
struct Case {
    const char* name;
    const char* text;
    // A plain function pointer is enough because the lambdas capture nothing and look at the
    // global game_state. It must therefore be called after the read and before the next reset.
    bool (*check)();
};

} // namespace

TEST_F(Config, EachKeySetsItsValue) {
    // Rows whose wanted result equals the start value first move away from it: autosave starts on,
    // so "AUTOSAVE 0" comes before "AUTOSAVE 1", and "SOUND 0" before "SOUND 1" likewise. The "ai
    // autosave" row also has no line end, which covers a last line that stops at the end of the
    // file.
    const Case cases[] = {
        {"autosave 0 is off", "AUTOSAVE 0\n", [] { return (game_state.flags & GF_AUTOSAVE) == 0; }},
        {"autosave 1 is on", "AUTOSAVE 0\nAUTOSAVE 1\n", [] { return (game_state.flags & GF_AUTOSAVE) != 0; }},
        {"ai autosave", "AI_AUTOSAVE 1", [] { return (game_state.flags2 & GF2_AI_AUTOSAVE) != 0; }},
        {"debug level", "DEBUGLEVEL 5\n", [] { return game_state.log_level == 5; }},
        {"autoplay", "AUTOPLAY 1\n", [] { return game_state.autoplay == 1; }},
        {"host", "MPPHOST 1\n", [] { return (game_state.flags & GF_HOST) != 0; }},
        {"sound 0 is off", "SOUND 0\n", [] { return (game_state.flags & GF_NO_SOUND) != 0; }},
        {"sound 1 is on", "SOUND 0\nSOUND 1\n", [] { return (game_state.flags & GF_NO_SOUND) == 0; }},
        {"ai war", "AIWAR 1\n", [] { return (game_state.flags2 & GF2_AIWAR) != 0; }},
        {"german", "LANGUAGE GERMAN\n", [] { return game_state.language == 1; }},
        {"german in lower case", "LANGUAGE german\n", [] { return game_state.language == 0; }},
        {"language as a number", "LANGUAGE 1\n", [] { return game_state.language == 0; }},
        {"show ai ground", "SHOWAIGROUND 1\n", [] { return (game_state.flags2 & GF2_SHOW_AI_GROUND) != 0; }},
        {"superfast 0 is still on", "SUPERFAST 0\n", [] { return (game_state.flags2 & GF2_SUPERFAST) != 0; }},
        {"superfast with a word", "SUPERFAST yes\n", [] { return (game_state.flags2 & GF2_SUPERFAST) != 0; }},
        {"deadly races add up", "DEADLY 3\nDEADLY 0\nDEADLY 7\nDEADLY -1\n",
         [] {
             // Lines for this key accumulate, unlike DEBUGLEVEL, where the last one wins. DEADLY 3
             // and DEADLY 0 mark entries 3 and 0; 7 and -1 lie outside the range 0 to 6 and mark
             // nothing.
             const int want[7] = {1, 0, 0, 1, 0, 0, 0};
             return std::equal(want, want + 7, game_state.deadly_races);
         }},
        {"random 0 clears the seeding bit", "RANDOM 0\n", [] { return (game_state.flags2 & GF2_RANDOM_SEED) == 0; }},
        {"random 1 keeps it", "RANDOM 1\n", [] { return (game_state.flags2 & GF2_RANDOM_SEED) != 0; }},
        {"tabs and blanks", "  \tDEBUGLEVEL\t\t9  \r\n", [] { return game_state.log_level == 9; }},
        {"last line wins", "DEBUGLEVEL 1\nDEBUGLEVEL 2\n", [] { return game_state.log_level == 2; }},
    };
    // The reset clears flags2 again, so the seeding bit has to be set anew for each row, just as
    // in SetUp.
    for (const Case& c : cases) {
        init_game_options();
        game_state.flags2 |= GF2_RANDOM_SEED;
        read(c.text);
        EXPECT_TRUE(c.check()) << c.name;
    }
}

TEST_F(Config, LinesThatDoNotFitTheirKeyChangeNothing) {
    // Each check asks for the start value, so a row passes only if its line had no effect:
    // autosave stays on, the log level 0. SUPERFAST alone is refused although SUPERFAST 0 switches
    // it on, since what counts for that key is that a value is there. The number too large has 14
    // digits, more than 32 bits can hold, and must not be taken in a truncated form.
    const Case cases[] = {
        {"a word for an integer key", "DEBUGLEVEL high\n", [] { return game_state.log_level == 0; }},
        {"autosave ON keeps the default", "AUTOSAVE ON\n", [] { return (game_state.flags & GF_AUTOSAVE) != 0; }},
        {"a key alone", "SUPERFAST\n", [] { return (game_state.flags2 & GF2_SUPERFAST) == 0; }},
        {"keys are case-sensitive", "debuglevel 4\n", [] { return game_state.log_level == 0; }},
        {"unknown keys", "VOLUME 7\n", [] { return game_state.log_level == 0 && game_state.autoplay == 0; }},
        {"a number too large", "DEBUGLEVEL 99999999999999\n", [] { return game_state.log_level == 0; }},
        {"empty lines", "\n\n\n", [] { return game_state.log_level == 0; }},
    };
    for (const Case& c : cases) {
        init_game_options();
        read(c.text);
        EXPECT_TRUE(c.check()) << c.name;
    }
}

// A line the game cannot take is ignored whole and named with its own number and the reason: a line
// longer than the limit is never cut into pieces of which one is applied, a NUL byte neither ends
// the line early nor shifts the numbers of the lines after it, and a switch takes 0 or 1 only.
TEST_F(Config, LinesThatCannotBeTakenAreIgnoredWholeAndNamedWithTheirNumber) {
    using namespace std::string_literals;
    // The key has 10 characters and the digit with its final blank 2, so CONFIG_LINE_MAX - 12
    // blanks between them fill the line exactly to the limit. The digit stands near the end, so a
    // line cut short would lose its value, and the CR LF added later must not count towards the
    // length.
    const std::string longest = "DEBUGLEVEL" + std::string(CONFIG_LINE_MAX - 12, ' ') + "4 ";
    ASSERT_EQ(longest.size(), static_cast<size_t>(CONFIG_LINE_MAX));
    // In the first row "#" and 77 dashes make 78 characters, so a reader that took the line in
    // pieces of that size would find LANGUAGE GERMAN as a line of its own and switch the language.
    const struct {
        const char* name;
        // A std::string, with the s suffix on the literals that hold a NUL, keeps the bytes after
        // the NUL; a const char* would end the text there.
        std::string text;
        // The expected messages after the file's name. Those that end in a line end pin the whole
        // rest of the message; those for long lines give only the start of the quoted text. An
        // empty list means that no line may be reported as ignored.
        std::vector<std::string> logged;
        bool (*check)();
    } cases[] = {
        {"a comment of 78 characters with a setting after it",
         "#" + std::string(77, '-') + "LANGUAGE GERMAN\n",
         {"line 1 ignored (longer than 78 characters): #---"},
         [] { return game_state.language == 0; }},
        {"a long line whose tail is a setting",
         std::string(5000, 'K') + " DEBUGLEVEL 6\nAUTOPLAY 1\n",
         {"line 1 ignored (longer than 78 characters): KKKK"},
         [] { return game_state.log_level == 0 && game_state.autoplay == 1; }},
        {"a line of the longest length, with CR LF", longest + "\r\n", {}, [] { return game_state.log_level == 4; }},
        {"a NUL byte",
         "DEBUGLEVEL 3\0x\nVOLUME 7\nAUTOPLAY 1\n"s,
         {"line 1 ignored (it holds a NUL byte): DEBUGLEVEL 3?x\n",
          "line 2 ignored (not a setting the game knows): VOLUME 7\n"},
         [] { return game_state.log_level == 0 && game_state.autoplay == 1; }},
        {"a NUL byte in a line without a value",
         "KEY\0\nVOLUME 7\n"s,
         {"line 1 ignored (it holds a NUL byte): KEY?\n", "line 2 ignored (not a setting the game knows): VOLUME 7\n"},
         [] { return true; }},
        {"autosave 2",
         "AUTOSAVE 2\n",
         {"line 1 ignored (a switch is 0 or 1): AUTOSAVE 2\n"},
         [] { return (game_state.flags & GF_AUTOSAVE) != 0; }},
        {"sound 2",
         "SOUND 0\nSOUND 2\n",
         {"line 2 ignored (a switch is 0 or 1): SOUND 2\n"},
         [] { return (game_state.flags & GF_NO_SOUND) != 0; }},
        {"every other switch",
         "AI_AUTOSAVE 3\nMPPHOST -1\nAIWAR 2\nSHOWAIGROUND 11\nRANDOM 3\nAUTOPLAY 7\n",
         {"line 1 ignored (a switch is 0 or 1): AI_AUTOSAVE 3\n", "line 2 ignored (a switch is 0 or 1): MPPHOST -1\n",
          "line 3 ignored (a switch is 0 or 1): AIWAR 2\n", "line 4 ignored (a switch is 0 or 1): SHOWAIGROUND 11\n",
          "line 5 ignored (a switch is 0 or 1): RANDOM 3\n", "line 6 ignored (a switch is 0 or 1): AUTOPLAY 7\n"},
         [] {
             // RANDOM 3 taken as "on" would also leave the seeding bit set, so for that line it is
             // the log message that shows the refusal. The other bits and autoplay start at 0 and
             // would show a value taken as "on".
             return (game_state.flags2 & (GF2_AI_AUTOSAVE | GF2_AIWAR | GF2_SHOW_AI_GROUND)) == 0 &&
                    (game_state.flags & GF_HOST) == 0 && (game_state.flags2 & GF2_RANDOM_SEED) != 0 &&
                    game_state.autoplay == 0;
         }},
        // A number is the whole value: one read from the value's start would not be what was meant.
        {"a value that is not wholly a number",
         "AUTOSAVE 0x1\nAI_AUTOSAVE 1abc\nDEBUGLEVEL 3x\n",
         {"line 1 ignored (its value is not a number): AUTOSAVE 0x1\n",
          "line 2 ignored (its value is not a number): AI_AUTOSAVE 1abc\n",
          "line 3 ignored (its value is not a number): DEBUGLEVEL 3x\n"},
         [] {
             // Each number read only from its start would show here: 0x1 would give 0 and turn
             // autosave off, 1abc would give 1 and turn AI autosave on, and 3x would set the level
             // to 3.
             return (game_state.flags & GF_AUTOSAVE) != 0 && (game_state.flags2 & GF2_AI_AUTOSAVE) == 0 &&
                    game_state.log_level == 0;
         }},
        {"something after the value",
         "RANDOM 0 extra\nLANGUAGE GERMAN please\nSUPERFAST 1 now\nDEBUGLEVEL 2 \t\r\n",
         {"line 1 ignored (something follows its value): RANDOM 0 extra\n",
          "line 2 ignored (something follows its value): LANGUAGE GERMAN please\n",
          "line 3 ignored (something follows its value): SUPERFAST 1 now\n"},
         [] {
             // The last line is the counterexample: blanks, a tab and the CR after the 2 are not
             // "something", so level 2 is applied and no fourth message is expected.
             return (game_state.flags2 & GF2_RANDOM_SEED) != 0 && game_state.language == 0 &&
                    (game_state.flags2 & GF2_SUPERFAST) == 0 && game_state.log_level == 2;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        init_game_options();
        game_state.flags2 |= GF2_RANDOM_SEED;
        // Opened for each case, since the count below must cover this case's messages alone.
        open_logs();
        read(c.text);
        EXPECT_TRUE(c.check());
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        // Counting the messages catches what the searches below cannot: an extra line reported as
        // ignored, or the same line reported twice.
        size_t ignored = 0;
        for (size_t at = log.find(" ignored ("); at != std::string::npos; at = log.find(" ignored (", at + 1))
            ++ignored;
        EXPECT_EQ(ignored, c.logged.size()) << log;
        for (const std::string& said : c.logged)
            EXPECT_NE(log.find("log\\halcy.cfg " + said), std::string::npos) << said << "\n" << log;
    }
}

// A LANGUAGE line takes effect whatever its word: GERMAN picks the second language, any other word
// the first; a word that names neither language the game has (a typing slip, the right word in
// lower case, a number) is named in the log with its line, so that the player learns why the game
// came up in English.
TEST_F(Config, AnUnknownLanguageIsNamedInTheLogAndEnglishIsUsed) {
    // GERMANX begins with a valid word, so it shows that the whole word is compared. The row with
    // SOUND 1 first shows that the line number counts earlier, accepted lines too.
    const struct {
        const char* text;
        int language;
        const char* logged; // nullptr: nothing
    } cases[] = {
        {"LANGUAGE GERMANX\n", 0, "log\\halcy.cfg line 1: the language GERMANX is not one the game has"},
        {"SOUND 1\nLANGUAGE german\n", 0, "log\\halcy.cfg line 2: the language german is not one the game has"},
        {"LANGUAGE 1\n", 0,
         "log\\halcy.cfg line 1: the language 1 is not one the game has (GERMAN, ENGLISH), "
         "English is used\n"},
        {"LANGUAGE GERMAN\n", 1, nullptr},
        {"LANGUAGE GERMAN\nLANGUAGE ENGLISH\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        init_game_options();
        open_logs();
        read(c.text);
        EXPECT_EQ(game_state.language, c.language);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        // The search is case-sensitive, so it looks for the word as the message writes it and not
        // for the key LANGUAGE.
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("language"), std::string::npos) << log;
    }
}

// A line the game does not understand changes nothing, and the log says which and why, its text
// cut short and shown in printable characters; a file of nothing but such lines writes a bounded
// part of them to the log.
TEST_F(Config, IgnoredLinesAreLoggedWithTheirNumberAndTheLogStaysBounded) {
    open_logs();
    // The four bytes before KEY are not printable characters and must each appear as "?" in the
    // log. The K also ends the last hex escape, as it is no hex digit.
    const std::string binary = "\x01\x02\xff\xfeKEY 7\n";
    read("DEBUGLEVEL 2\nDEBUGLEVEL banana\n\n" + binary + std::string(100000, 'A') + "\nDEADLY 9\nSUPERFAST\n");
    EXPECT_EQ(game_state.log_level, 2);
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    for (const char* said : {"log\\halcy.cfg line 2 ignored (its value is not a number): DEBUGLEVEL banana\n",
                             "log\\halcy.cfg line 4 ignored (not a setting the game knows): ????KEY",
                             "log\\halcy.cfg line 5 ignored (longer than 78 characters): AAAAAAAAAAAAAAAAAAAA",
                             "log\\halcy.cfg line 6 ignored (the race is not 0 to 6): DEADLY 9\n",
                             "log\\halcy.cfg line 7 ignored (no value): SUPERFAST\n"})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(log.find("line 1 ignored"), std::string::npos) << log;
    EXPECT_EQ(log.find("line 3 ignored"), std::string::npos) << "a blank line is no setting\n" << log;
    EXPECT_LT(log.size(), 2000u) << "the long line is listed once";

    // Hostile: many lines, each of them long.
    std::string hostile;
    // All 5000 lines exceed the limit. The summary of 4990 more lines means that 10 are listed one
    // by one and the rest only counted.
    for (int i = 0; i < 5000; ++i)
        hostile += std::string(200, 'Z') + "\n";
    open_logs();
    read(hostile);
    main_log->flush();
    const std::string flooded = folder.read("log/halcy.out");
    EXPECT_LT(flooded.size(), 2000u) << flooded;
    EXPECT_NE(flooded.find("log\\halcy.cfg: 4990 more lines ignored\n"), std::string::npos) << flooded;
}

TEST_F(Config, WithoutAFileTheStartValuesHold) {
    // Values other than the defaults are put in first, so the checks show that read_config itself
    // restores them when there is no file, and does not just leave them as they were.
    game_state.flags &= ~GF_AUTOSAVE;
    game_state.log_level = 7;
    game_state.autoplay = 7;
    read_config();
    EXPECT_NE(game_state.flags & GF_AUTOSAVE, 0u);
    EXPECT_EQ(game_state.log_level, 0);
    EXPECT_EQ(game_state.autoplay, 0);
    EXPECT_EQ(game_state.flags2 & GF2_SUPERFAST, 0u);
}
