#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/city_names.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/startup_data.h"

namespace {

// Planets with cities of the given races, in list order (the first city of each planet is the
// head of its list).
class CityNames : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        seed_random(1);
    }
    void TearDown() override {
        for (auto& planet : cities)
            for (City& c : planet)
                if (c.name) mem_free(c.name, text_block_size(c.name));
        for (int i = 0; i < MAX_PLANETS; ++i)
            planets[i].cities = nullptr;
        planet_count = 0;
        HeadlessTest::TearDown();
    }
    void make_world(const std::vector<std::vector<int>>& races) {
        cities.assign(races.size(), {});
        planet_count = static_cast<int>(races.size());
        for (size_t p = 0; p < races.size(); ++p) {
            cities[p].resize(races[p].size());
            for (size_t i = 0; i < races[p].size(); ++i) {
                cities[p][i].race = races[p][i];
                cities[p][i].next_on_planet = i + 1 < races[p].size() ? &cities[p][i + 1] : nullptr;
            }
            planets[p].cities = races[p].empty() ? nullptr : &cities[p][0];
        }
    }
    void write_names(const CityNameLists& lists) { folder.write("shapes/citynam.txt", city_name_file_image(lists)); }
    std::string name_of(size_t planet, size_t city) {
        const char* n = cities[planet][city].name;
        return n ? n : "<none>";
    }
    std::vector<std::vector<City>> cities;
    test::ReportRecorder reports;
};

CityNameLists small_lists(int per_race) {
    CityNameLists lists;
    for (int r = 0; r < NUM_RACES; ++r)
        for (int i = 0; i < per_race; ++i)
            lists.names[r].push_back(std::string(1, city_name_letters[r]) + "town" + std::to_string(i));
    return lists;
}

// The naming as a plain reference: the same picks, written out without the file.
std::vector<std::string> reference_names(const CityNameLists& lists, const std::vector<std::vector<int>>& races,
                                         int start, uint32_t seed) {
    seed_random(static_cast<int>(seed));
    std::vector<std::string> out;
    std::map<int, std::set<int>> used;
    int p = start;
    for (const auto& planet : races)
        for (int r : planet) {
            const int n = static_cast<int>(lists.names[r].size());
            p = (p + random_range(1, 1000)) % n;
            const int begin = p;
            while (used[r].count(p)) {
                p = (p + 1) % n;
                if (p == begin) {
                    used[r].clear();
                    break;
                }
            }
            used[r].insert(p);
            out.push_back(lists.names[r][static_cast<size_t>(p)]);
        }
    return out;
}

} // namespace

TEST_F(CityNames, KitFilePassesItsIntegrityTest) {
    ASSERT_TRUE(mkdata::write_text_data());
    CityNameLists lists;
    CityNameCheck check;
    ASSERT_TRUE(read_city_name_file(CITY_NAME_FILE, lists, check));
    EXPECT_TRUE(check == expected_city_name_check());
    const CityNameLists kit = mkdata::kit_city_names();
    for (int r = 0; r < NUM_RACES; ++r) {
        EXPECT_EQ(lists.names[r], kit.names[r]);
        EXPECT_GE(lists.names[r].size(), 20u);
        EXPECT_LE(lists.names[r].size(), static_cast<size_t>(CITY_NAME_LIST_ROOM));
        EXPECT_EQ(std::set<std::string>(kit.names[r].begin(), kit.names[r].end()).size(), kit.names[r].size());
    }
    make_world({{0, 1, 2}, {3, 4, 5, 6}});
    set_city_names(0);
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_NE(name_of(1, 3), "<none>");
}

TEST_F(CityNames, NamingMatchesAPlainReference) {
    const CityNameLists lists = small_lists(5);
    write_names(lists);
    const std::vector<std::vector<int>> races = {{2, 2, 0}, {}, {2, 6, 2, 2, 2, 2}, {0, 2, 2}};
    const std::vector<std::string> want = reference_names(lists, races, 7, 99);
    make_world(races);
    seed_random(99);
    const uint32_t draws = random_count;
    set_city_names(7);
    EXPECT_EQ(random_count - draws, 12u); // one draw per city, none for the planet without cities
    std::vector<std::string> got;
    for (size_t p = 0; p < races.size(); ++p)
        for (size_t c = 0; c < races[p].size(); ++c)
            got.push_back(name_of(p, c));
    EXPECT_EQ(got, want);
    // The integrity test's reports, all three: this file is not the shipped one (its sum, its folded
    // sum and its list sizes differ).
    EXPECT_TRUE(reports.were({730, 731, 726}));
}

TEST_F(CityNames, NamesRepeatOnlyOnceARaceListIsUsedUp) {
    write_names(small_lists(4));
    make_world({{2, 2, 2}, {2, 2}, {2, 2, 2}});
    set_city_names(0);
    EXPECT_TRUE(reports.were({730, 731, 726})) << "not the shipped file";
    std::vector<std::string> names;
    for (size_t p = 0; p < cities.size(); ++p)
        for (size_t c = 0; c < cities[p].size(); ++c)
            names.push_back(name_of(p, c));
    // Race 2 draws from the "F" list only; the first four are all different, the next four too.
    for (const std::string& n : names)
        EXPECT_EQ(n[0], 'F') << n;
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 4).size(), 4u);
    EXPECT_EQ(std::set<std::string>(names.begin() + 4, names.end()).size(), 4u);
}

TEST_F(CityNames, DamagedFilesAreReportedAndNeverReadOutOfBounds) {
    std::string text;
    text += "Cgood\n";
    text += "Zbad letter\n";                    // 715
    text += "\n";                               // 715
    text += "D" + std::string(300, 'y') + "\n"; // too long: 723, the rest skipped
    text += "Fcrlf\r\n";
    text += std::string("Scut\0off\n", 9); // a name is read up to a zero byte; the next line stays its own
    text += "Skept\n";
    for (int i = 0; i < CITY_NAME_LIST_ROOM + 3; ++i)
        text += "Xn" + std::to_string(i) + "\n"; // the X list is full after 200: 718
    text += "Hlast without line end";            // 723
    folder.write("shapes/citynam.txt", text);
    CityNameLists lists;
    CityNameCheck check;
    ASSERT_TRUE(read_city_name_file(CITY_NAME_FILE, lists, check));
    EXPECT_EQ(reports.count(715), 2);
    EXPECT_EQ(reports.count(723), 2);
    EXPECT_EQ(reports.count(718), 3);
    EXPECT_EQ(lists.names[0], std::vector<std::string>{"good"});
    EXPECT_EQ(lists.names[1].size(), 1u);
    EXPECT_EQ(lists.names[1][0].size(), static_cast<size_t>(CITY_NAME_LINE_SIZE - 2));
    EXPECT_EQ(lists.names[2], std::vector<std::string>{"crlf"});
    EXPECT_EQ(lists.names[5], (std::vector<std::string>{"cut", "kept"}));
    EXPECT_EQ(lists.names[6].size(), static_cast<size_t>(CITY_NAME_LIST_ROOM));
    EXPECT_EQ(lists.names[3], std::vector<std::string>{"last without line end"});

    // Naming with that file: a race without names, and a city of no race, keep no name.
    reports.clear();
    make_world({{0, 4, 7, 6}});
    set_city_names(0);
    // The file's faults again as it is read, then its integrity test: each sum and the sizes differ.
    EXPECT_TRUE(reports.were({715, 715, 723, 718, 718, 718, 723, 730, 731, 726}));
    EXPECT_EQ(name_of(0, 0), "good");
    EXPECT_EQ(name_of(0, 1), "<none>");
    EXPECT_EQ(name_of(0, 2), "<none>");
    EXPECT_EQ(name_of(0, 3).substr(0, 1), "n");
}

TEST_F(CityNames, MissingFileNamesNothing) {
    make_world({{0, 1}});
    const uint32_t draws = random_count;
    set_city_names(0);
    EXPECT_TRUE(reports.saw(728));
    EXPECT_EQ(random_count, draws);
    EXPECT_EQ(name_of(0, 0), "<none>");
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find(std::string("cannot read ") + CITY_NAME_FILE + ": the folder shapes is missing\n"),
              std::string::npos);
}

TEST_F(CityNames, AChangedFileFailsTheIntegrityTest) {
    ASSERT_TRUE(mkdata::write_text_data());
    CityNameLists lists = mkdata::kit_city_names();
    lists.names[3][5] += "x";
    write_names(lists);
    make_world({{3}});
    set_city_names(0);
    // A changed name changes both sums but no list's size.
    EXPECT_TRUE(reports.were({730, 731}));
    lists = mkdata::kit_city_names();
    lists.names[1].pop_back();
    write_names(lists);
    reports.clear();
    set_city_names(0);
    // A name gone changes both sums and a list's size.
    EXPECT_TRUE(reports.were({730, 731, 726}));
}
