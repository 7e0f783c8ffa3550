// The sample data kit against the program's sources: every file name the program's code spells out
// is written by the kit (or is a file the game makes itself), and a world built from the kit's data
// opens every file it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ports.h"
#include "shell/diagnostics.h"
#include "shell/shapes.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/world_builder.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Finding the names

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of an escape sequence's character after the backslash (only the ones file names and
// messages use; any other stands for itself).
char escaped(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case '0':
        return '\0';
    default:
        return c;
    }
}

// The string literals of a C++ source text, with their escapes decoded and adjacent literals joined
// as the compiler joins them. Comments, character literals and raw strings are passed over.
std::vector<std::string> string_literals(const std::string& text) {
    std::vector<std::string> out;
    bool joining = false; // the last token was a string literal: a next one continues it
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            // R"delimiter( ... )delimiter"
            const size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const size_t end = text.find(close, open + 1);
            out.push_back(text.substr(open + 1, (end == std::string::npos ? n : end) - open - 1));
            joining = false;
            i = end == std::string::npos ? n : end + close.size();
        } else if (c == '"' || c == '\'') {
            std::string value;
            for (++i; i < n && text[i] != c && text[i] != '\n'; ++i) {
                if (text[i] == '\\' && i + 1 < n)
                    value += escaped(text[++i]);
                else
                    value += text[i];
            }
            ++i; // the closing quote
            if (c == '\'') {
                joining = false;
            } else if (joining) {
                out.back() += value;
            } else {
                out.push_back(value);
                joining = true;
            }
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
            ++i;
        }
    }
    return out;
}

// A literal that names a data file: a logical path (folders separated by backslashes) or a bare
// file name, ending in an extension of the game's files; printf conversions may stand for parts.
bool looks_like_logical_name(const std::string& literal) {
    static const std::regex name(R"(^([A-Za-z0-9_%.-]+\\)*[A-Za-z0-9_%-][A-Za-z0-9_%.-]*)"
                                 R"(\.(shp|fnt|dat|txt|lk|smk|bmp|pcx|sav|cfg|out|log|wav|mid)$)",
                                 std::regex::icase);
    return std::regex_match(literal, name);
}

std::vector<std::string> logical_names_in(const std::string& source) {
    std::vector<std::string> out;
    for (const std::string& literal : string_literals(source))
        if (looks_like_logical_name(literal)) out.push_back(literal);
    return out;
}

// The repository's top folder, given by the build.
fs::path source_root() {
#ifdef HALCY_SOURCE_DIR
    return HALCY_SOURCE_DIR;
#else
    return {};
#endif
}

// The program's own sources: every .cpp and .h file of its subsystem folders and its entry point
// (not the kit, which writes the names, nor the tests).
std::vector<fs::path> program_sources(const fs::path& root) {
    std::vector<fs::path> out;
    for (const char* folder :
         {"platform", "shell", "world", "rules", "app", "mapscreen", "screens", "ai", "planetai", "net", "sound"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) out.push_back(entry.path());
        }
    }
    if (fs::exists(root / "main.cpp")) out.push_back(root / "main.cpp");
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names the code spells out that the kit does not write, each for the reason given.
const std::map<std::string, const char*> NOT_IN_THE_KIT = {
    {"log\\halcy.out", "the diagnostic log the game writes"},
    {"log\\debug.log", "the debug log the game writes"},
    {"log\\combat.log", "the combat log the game writes"},
    {"log\\nettrace.txt", "the end-of-turn trace an unattended network battle writes"},
    {"log\\pref.dat", "the preferences the game writes (and reads back; defaults without it)"},
    {"log\\halcy.cfg", "the player's own configuration, read when present (defaults without it)"},
    {"game%d.sav", "the save slots the game writes"},
    {"dump%d.pcx", "the screen dumps the game writes"},
    {"ast_8.shp", "a name a map may give, compared and shown with the seventh asteroid picture's file"},
};

// The kit's files as logical names in lower case ("shapes\misc.shp"), since the game finds its
// files without regard to case.
std::set<std::string> kit_files(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string name = fs::relative(entry.path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        out.insert(lower(name));
    }
    return out;
}

// Whether the kit writes what a name the code spells out stands for. A name with a folder is a
// logical path; a bare name is joined to a folder at run time ("maps\<folder>\" + "hy_space.dat"),
// so it may lie in any folder. printf conversions match any number or any name.
bool kit_writes(const std::set<std::string>& files, const std::string& name) {
    const bool has_folder = name.find('\\') != std::string::npos;
    std::string pattern = has_folder ? "^" : R"(^(.*\\)?)";
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%') {
            size_t j = i + 1;
            while (j < name.size() && (std::isdigit(static_cast<unsigned char>(name[j])) || name[j] == '-'))
                ++j;
            const char conversion = j < name.size() ? name[j] : '\0';
            if (conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 's') {
                pattern += conversion == 's' ? R"([^\\]+)" : "[0-9]+";
                i = j;
                continue;
            }
        }
        if (c != '\0' && std::strchr(R"(\^$.|?*+()[]{}/)", c))
            pattern += std::string("\\") + c;
        else
            pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    pattern += "$";
    const std::regex re(pattern);
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return std::regex_match(f, re); });
}

// ---------------------------------------------------------------------------------------------
// The scan itself

TEST(KitFileScan, FindsPathLiteralsInCodeOnly) {
    const std::string code = R"code(
        // "shapes\\in_a_comment.shp" is not code
        /* nor "shapes\\in_a_block.shp" */
        const char* a = "shapes\\misc.shp";
        const char* b = "sinfo\\" "sinfo%d.smk"; // joined as the compiler joins them
        const char* c = "maps\\"
                        "war1\\hy_space.dat";
        std::string d = "shapes\\" + file;       // a folder alone names no file
        const char* e = "palette.bmp";
        const char* f = "Failed to open shapes\\x.shp"; // a message, not a name
        const char* g = "log\\pref.dat: %s out of range";
        char h = '"'; const char* i = "save\\game%d.sav";
        const char* j = R"(shapes\raw.shp)";
        #include "world/records.h"
        const char* k = "shapes\\planets\\pln_%d.shp";
    )code";
    EXPECT_EQ(
        logical_names_in(code),
        (std::vector<std::string>{"shapes\\misc.shp", "sinfo\\sinfo%d.smk", "maps\\war1\\hy_space.dat", "palette.bmp",
                                  "save\\game%d.sav", "shapes\\raw.shp", "shapes\\planets\\pln_%d.shp"}));
}

TEST(KitFileScan, MatchesNamesPatternsAndBareNamesAgainstTheKitsFiles) {
    const std::set<std::string> files = {"palette.bmp",
                                         "shapes\\misc.shp",
                                         "shapes\\ast_7.shp",
                                         "shapes\\planets\\pln_3.shp",
                                         "maps\\war1\\hy_space.dat",
                                         "sinfo\\sinfo12.smk"};
    const struct {
        const char* name;
        bool written;
    } cases[] = {
        {"shapes\\misc.shp", true},
        {"Shapes\\MISC.shp", true}, // the game ignores case
        {"shapes\\strn.shp", false},
        {"misc.shp", true}, // a bare name lies in some folder
        {"Ast_7.shp", true},
        {"hy_space.dat", true},
        {"maps\\hy_space.dat", false}, // a folder fixes where
        {"palette.bmp", true},
        {"shapes\\palette.bmp", false},
        {"shapes\\planets\\pln_%d.shp", true},
        {"shapes\\planets\\pln_%03d.shp", true},
        {"shapes\\pln_%d.shp", false},
        {"sinfo\\sinfo%d.smk", true},
        {"sinfo\\%s.smk", true},
        {"sinfo\\x%d.smk", false},
        {"maps\\%s\\hy_space.dat", true},
        {"shapes\\misc.sh", false},
        {"shapes\\misc_shp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit_writes(files, c.name), c.written) << c.name;
}

// ---------------------------------------------------------------------------------------------
// The kit against the sources

class KitFiles : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(mkdata::write_all_data());
    }
    void TearDown() override {
        // What start-up and the rules installed goes, as the world tests leave it.
        test::clear_world();
        release_unit_types();
        free_battle_texts();
        shape_cache_clear();
        HeadlessTest::TearDown();
    }
    std::string log_text() {
        if (main_log) main_log->flush();
        return folder.read("log/halcy.out");
    }
};

TEST_F(KitFiles, EveryFileNameTheCodeSpellsOutIsWrittenByTheKit) {
    const fs::path root = source_root();
    ASSERT_FALSE(root.empty()) << "the build gives the source folder as HALCY_SOURCE_DIR";
    ASSERT_TRUE(fs::exists(root / "world")) << root;
    const std::set<std::string> files = kit_files(folder.path());
    std::map<std::string, std::vector<std::string>> found; // name -> the files that spell it out
    for (const fs::path& source : program_sources(root))
        for (const std::string& name : logical_names_in(read_all(source)))
            found[name].push_back(fs::relative(source, root).generic_string());

    for (const auto& [name, where] : found) {
        if (NOT_IN_THE_KIT.count(name)) continue;
        EXPECT_TRUE(kit_writes(files, name))
            << "\"" << name << "\", named in " << where.front() << ", is not written by the kit";
    }
    // The list of exceptions holds only names the code still spells out.
    for (const auto& [name, why] : NOT_IN_THE_KIT)
        EXPECT_TRUE(found.count(name)) << name << " (" << why << ") is no longer named in the sources";
    // The scan did reach the files it must: names from every layer it covers.
    for (const char* name : {"log\\halcy.cfg", "shapes\\hyfnt1.fnt", "shapes\\hy_units.dat", "shapes\\strn.shp",
                             "shapes\\t-exp.shp", "shapes\\planets\\pln_%d.shp"})
        EXPECT_TRUE(found.count(name)) << name;
    if (HasFailure()) {
        std::string names;
        for (const auto& entry : found)
            names += "  " + entry.first + "\n";
        std::cout << found.size() << " file names in the sources:\n" << names;
    }
}

// A world built from the kit's data, as the program builds one: start-up with every rule installed,
// then each battle of the table; no file the building asks for is missing.
TEST_F(KitFiles, BuildingEveryBattleFromTheKitOpensEveryFileItAsksFor) {
    test::ReportRecorder reports;
    open_logs();
    install_ports();
    init_game_data();
    ASSERT_GT(NumScen, 0);
    for (int s = 0; s < NumScen; ++s) {
        SCOPED_TRACE(scenario_table[s].map_dir);
        game_state.random_war = 0;
        game_state.scenario_index = s;
        start_scenario();
        EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
        // Both label sets, as the F1 key switches them.
        game_state.flags ^= GF_SHOW_TECH_LEVELS;
        for (int p = 0; p < NumPlayers; ++p)
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                if (u->view && u->hex >= 0) draw_unit_label(u, -1);
    }
    // A file that does not open is named in the log and reported.
    const std::string log = log_text();
    for (const char* line : {"Failed to open", "cannot read"}) {
        const size_t failed = log.find(line);
        EXPECT_EQ(failed, std::string::npos) << log.substr(std::min(failed, log.size()), 400);
    }
    for (int code : {3449, 461, 456, 457})
        EXPECT_FALSE(reports.saw(code)) << code;
}

} // namespace
