#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace fs = std::filesystem;

namespace {

class TextTables : public ::testing::Test {
protected:
    void TearDown() override { select_text_tables(0); }
};

// The placeholders of a text in order ("%s", "%d", "%x", "<rp>", "<race>"), so that a text of one
// language can be formatted with the arguments meant for the other.
std::string placeholders(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '%' && p[1])
            out += p[1], ++p;
        else if (!std::strncmp(p, "<rp>", 4))
            out += 'R';
        else if (!std::strncmp(p, "<race>", 6))
            out += 'A';
    }
    return out;
}

// The repository's top folder: as the build gives it, else HALCY_SOURCE_DIR from the environment,
// else the first folder up from the working folder that holds this module's header.
fs::path source_root() {
#ifdef HALCY_SOURCE_DIR
    return HALCY_SOURCE_DIR;
#else
    if (const char* env = std::getenv("HALCY_SOURCE_DIR")) return env;
    for (fs::path p = fs::current_path(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "world" / "ui_text.h")) return p;
        if (p == p.parent_path()) break;
    }
    return {};
#endif
}

bool is_source_file(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

// Every source file of the program and its tools (not the tests, not build folders).
std::vector<fs::path> program_sources(const fs::path& root) {
    std::vector<fs::path> out;
    for (const char* folder : {"platform", "shell", "world", "rules", "mapscreen", "screens", "ai", "planetai", "net",
                               "sound", "app", "tools"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file() && is_source_file(entry.path())) out.push_back(entry.path());
    }
    if (fs::exists(root / "main.cpp")) out.push_back(root / "main.cpp");
    return out;
}

// The numbers in "ui_string(<digits>)" calls of a source text (blanks allowed inside the brackets).
std::vector<long> text_numbers_used(const std::string& text) {
    std::vector<long> out;
    const std::string call = "ui_string(";
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        // A longer name that ends in ui_string is not a use.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        size_t i = at + call.size();
        while (i < text.size() && text[i] == ' ')
            ++i;
        const size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == digits) continue;
        const std::string number = text.substr(digits, i - digits);
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i < text.size() && text[i] == ')') out.push_back(number.size() > 9 ? 1L << 40 : std::stol(number));
    }
    return out;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(TextTables, BothLanguagesHoldEveryNumberAndDifferOnlyInText452) {
    for (const UiTextTable& table : ui_text_tables) {
        for (int n = 0; n < UI_TEXT_COUNT; ++n)
            ASSERT_NE(table.texts[n], nullptr) << n;
        EXPECT_EQ(table.texts[UI_TEXT_COUNT], nullptr);
    }
    for (int n = 0; n < UI_TEXT_COUNT; ++n) {
        if (n == 452) continue;
        EXPECT_STREQ(ui_text_tables[0].texts[n], ui_text_tables[1].texts[n]) << n;
    }
    EXPECT_STREQ(ui_text_tables[0].texts[452], "Purchase within 2 hexes of a city");
    EXPECT_STREQ(ui_text_tables[1].texts[452], "Purchase adjacent to economic unit");
}

TEST_F(TextTables, NumbersLandOnTheirTexts) {
    // Spot checks across the table: a shifted entry anywhere moves one of these.
    const std::map<int, const char*> expected = {
        {0, "Ship is destroyed!"},
        {12, "Undecided"},
        {13, ""},
        {17, "Quadlithium Deposit"},
        {63, "Exit"},
        {64, ""},
        {65, "Capacity: %d   Remaining: %d"},
        {92, "End of turn"},
        {117, "%sReplacements ...\t%d purchased for %d RP"},
        {232, "Experience:"},
        {233, ""},
        {234, "Cannot find a path..."},
        {235, "Auto-save is now ON"},
        {236, "Auto-save is now OFF"},
        {265, "%m/%d %H:%M"},
        {267, ""},
        {268, "Tutorial"},
        {294, "Delos Test"},
        {297, ""},
        {298, "BioDome"},
        {355, "Victory Condition is to conquer 51% of planets"},
        {478, "Credits"},
        {499, ""},
        {514, ""},
        {515, "Please wait, restoring connections..."},
        {518, "Waiting for players to connect..."},
    };
    for (const auto& [n, text] : expected)
        EXPECT_STREQ(ui_string(n), text) << n;
    EXPECT_STREQ(ui_string(128), "Options\nMenu");
    EXPECT_EQ(std::string(ui_string(70)).substr(0, 11), "\n\nMax Ammo\n");
    // The battle series has a title for each of its 20 records.
    for (int n = 479; n <= 498; ++n)
        EXPECT_STRNE(ui_string(n), "") << n;
}

TEST_F(TextTables, NumbersOutsideTheTableGiveAnEmptyText) {
    EXPECT_STREQ(ui_string(-1), "");
    EXPECT_STREQ(ui_string(UI_TEXT_COUNT), "");
    EXPECT_STREQ(ui_string(1 << 30), "");
}

TEST_F(TextTables, LanguageOneChoosesTheSecondTablesAndAnyOtherTheFirst) {
    select_text_tables(1);
    EXPECT_STREQ(ui_string(452), "Purchase adjacent to economic unit");
    EXPECT_STREQ(terrain_names[16], "See");
    EXPECT_STREQ(terrain_names[5], "Schwarzes Loch");
    EXPECT_STREQ(race_names[2], "Flotte");
    EXPECT_STREQ(race_names_plural[2], "Flotte");
    EXPECT_STREQ(owner_names[0], "Raum");
    EXPECT_STREQ(owner_names[4], "Flotte");
    EXPECT_STREQ(space_class_name(0), "Schlachtschiff");
    EXPECT_STREQ(ground_class_name(30), "Neutronenbombe");
    // The unit utilities name units from the same tables.
    UnitType dock_type;
    dock_type.unit_class = 26;
    UnitType complex_type;
    complex_type.ground = true;
    complex_type.unit_class = 21;
    Unit dock, complex;
    dock.type = &dock_type;
    complex.type = &complex_type;
    const char* class_name = nullptr;
    get_unit_names(&dock, nullptr, &class_name);
    EXPECT_STREQ(class_name, "Raumdock");

    for (int language : {0, 2, -1}) {
        select_text_tables(language);
        EXPECT_STREQ(ui_string(452), "Purchase within 2 hexes of a city") << language;
        EXPECT_STREQ(race_names[2], "Fleet");
        EXPECT_STREQ(owner_names[4], "Fleet");
        EXPECT_STREQ(terrain_names[15], "Landing Zone");
        get_unit_names(&complex, nullptr, &class_name);
        EXPECT_STREQ(class_name, "Military Complex");
    }
}

TEST_F(TextTables, NameTablesKeepTheirIndexingInBothLanguages) {
    for (const LanguageNames& n : language_names) {
        for (int i = 29; i < SPACE_CLASS_NAME_COUNT; ++i) {
            EXPECT_STREQ(n.space_class[i], n.space_class[29]) << i; // "Unknown" padding
            EXPECT_STREQ(n.space_class_abbrev[i], n.space_class[29]) << i;
        }
        for (int i = 31; i < GROUND_CLASS_NAME_COUNT; ++i)
            EXPECT_STREQ(n.ground_class[i], n.space_class[29]) << i;
        // Classes that share a name: 0-2, 3-5, 6-7, 8-9, 10-11, 13-14, 18-19; ground 14-17, 25-26.
        for (auto [a, b] : {std::pair{0, 2}, {3, 5}, {6, 7}, {8, 9}, {10, 11}, {13, 14}, {18, 19}})
            for (int c = a; c <= b; ++c)
                EXPECT_STREQ(n.space_class[c], n.space_class[a]) << c;
        for (int c = 14; c <= 17; ++c)
            EXPECT_STREQ(n.ground_class[c], n.ground_class[14]);
        EXPECT_STREQ(n.ground_class[26], n.ground_class[25]);
        for (int i = 0; i < SPACE_MODEL_NAME_COUNT; ++i)
            ASSERT_NE(n.space_model[i], nullptr) << i;
        EXPECT_EQ(n.space_model[SPACE_MODEL_NAME_COUNT], nullptr);
    }
    EXPECT_STREQ(language_names[0].space_class_abbrev[26], "SD");
    EXPECT_STREQ(language_names[0].ground_class[13], "Death Blossom");
    EXPECT_STREQ(language_names[0].race_plural[3], "Hressan");
}

TEST_F(TextTables, SecondLanguageTextsUseOnlyTheFontsLetters) {
    // The fonts hold printable ASCII and the German letters of Latin-1.
    const std::set<unsigned char> german = {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC};
    auto check = [&](const char* text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            if (*p >= 0x80) {
                EXPECT_TRUE(german.count(*p)) << text;
            }
    };
    const LanguageNames& n = language_names[1];
    for (const char* t : n.terrain)
        check(t);
    for (const char* t : n.space_class)
        check(t);
    for (const char* t : n.ground_class)
        check(t);
    for (int i = 0; i < SPACE_MODEL_NAME_COUNT; ++i)
        check(n.space_model[i]);
}

TEST_F(TextTables, BothLanguagesTakeTheSameArguments) {
    for (int n = 0; n < UI_TEXT_COUNT; ++n)
        EXPECT_EQ(placeholders(ui_text_tables[0].texts[n]), placeholders(ui_text_tables[1].texts[n])) << n;
}

// The check over the source: every text number the program reads exists in both languages, and
// no code reads the tables except through ui_string.
TEST(TextCatalogueUse, EveryTextNumberTheCodeUsesExistsInBothLanguages) {
    const fs::path root = source_root();
    ASSERT_FALSE(root.empty()) << "set HALCY_SOURCE_DIR to the repository's folder";
    std::set<long> used;
    for (const fs::path& file : program_sources(root)) {
        const std::string text = read_all(file);
        for (const long n : text_numbers_used(text)) {
            used.insert(n);
            ASSERT_LT(n, UI_TEXT_COUNT) << file << " uses text " << n;
            for (const UiTextTable& table : ui_text_tables) {
                ASSERT_NE(table.texts[n], nullptr) << file << " uses text " << n;
                EXPECT_EQ(std::strlen(table.texts[n]) > 0, std::strlen(ui_text_tables[0].texts[n]) > 0) << n;
            }
        }
        // Reading the tables directly would hide a number from this check.
        if (file.filename() != "ui_text.cpp" && file.filename() != "ui_text.h") {
            EXPECT_EQ(text.find("->texts["), std::string::npos) << file;
        }
    }
    // The texts the shell is known to read: the scan did find the uses.
    for (int n : {92, 235, 236})
        EXPECT_TRUE(used.count(n)) << n;
}

TEST(TextCatalogueUse, TheScanFindsEveryFormOfACall) {
    const std::string code = "a = ui_string(12); b = my_ui_string(5); c = ui_string( 7 ); d = ui_string(n);"
                             " e = ui_string(99999999999);";
    EXPECT_EQ(text_numbers_used(code), (std::vector<long>{12, 7, 1L << 40}));
}
