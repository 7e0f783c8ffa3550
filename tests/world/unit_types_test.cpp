/*
 * Checks how the unit type file is read and reworked at start-up. The tests build UnitType records
 * in memory, write them as shapes/hy_units.dat into a private folder, run the loader, then the
 * index pass, then the tech range pass, and look at the global tables these leave behind. A loaded
 * table holds the file's records in file order, then seven generic types, one per race, then a
 * terminator that the count leaves out. Refused files are judged by report codes, the log and the
 * reason text. The last tests send the kit's own table through the same reader and through
 * init_game_data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/record_io.h"
#include "world/startup_data.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// For an ordinary class these defaults pass start-up unchanged: fuel 30 lies between movement 4
// and the cap of 99, ammunition 8 is below its cap, and range 1 lies within spotting 3. A test
// therefore sets just the fields it is about. The frame counts from 1, as in the file, and
// start-up makes it 0-based.
UnitType space(int race, int cls, int level, int frame) {
    UnitType t;
    t.race = race;
    t.unit_class = cls;
    t.tech_level = level;
    t.shape = frame;
    t.ground = 0;
    t.name_index = cls;
    t.cost = 100;
    t.movement = 4;
    t.spotting = 3;
    t.max_fuel = 30;
    t.max_ammo = 8;
    t.range = 1;
    return t;
}

// Both kinds share one set of defaults, but the ground flag changes the limits that apply: classes
// run to 30 instead of 28, and names to 49 instead of 598.
UnitType ground(int race, int cls, int level, int frame) {
    UnitType t = space(race, cls, level, frame);
    t.ground = 1;
    return t;
}

// The image is binary and can hold zero bytes; building the string from two iterators keeps them,
// where a C string would end at the first one.
std::string image_text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A private game folder with the logs open and every report recorded.
class UnitTypes : public test::HeadlessTest {
protected:
    // The logs are opened here, before a test loads a file, so that log_text can find the loader's
    // messages.
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        init_game_options();
    }
    // The type tables are global, so they are released here and not carried into the next test.
    void TearDown() override {
        release_unit_types();
        HeadlessTest::TearDown();
    }
    void write_file(const std::vector<UnitType>& types) {
        folder.write("shapes/hy_units.dat", image_text(unit_type_file_image(types)));
    }
    // The start-up passes over a file of these types.
    bool load(const std::vector<UnitType>& types) {
        // The order matters: the index and range passes work on the table the loader has built, so
        // a refused file returns before them.
        write_file(types);
        if (!load_unit_types()) return false;
        index_unit_types();
        compute_tech_ranges();
        return true;
    }
    std::string log_text() {
        // Lines still in the log's buffer would be missing from the file, hence the flush before
        // reading.
        if (main_log) main_log->flush();
        return folder.read("log/halcy.out");
    }
    test::ReportRecorder reports;
};

} // namespace

TEST_F(UnitTypes, TwoRecordFileGivesTheGenericTypesAndTheTerminator) {
    // Two records plus seven generic types give a count of 9. The generic type of race r lands at
    // 2 + r, so race 0 is at index 2 and race 6 at index 8, and the terminator sits at 9, one past
    // the count.
    ASSERT_TRUE(load({space(2, 3, 1, 1), ground(4, 5, 2, 1)}));
    EXPECT_EQ(unit_type_count, 9);
    for (int r = 0; r < 7; ++r) {
        const UnitType& g = unit_types[2 + r];
        EXPECT_EQ(g.race, r);
        EXPECT_EQ(g.unit_class, 30);
        EXPECT_EQ(g.ground, 1);
        EXPECT_EQ(g.tech_level, 1);
        EXPECT_EQ(g.cost, 200);
        EXPECT_EQ(g.name_index, 30);
        EXPECT_EQ(g.shape, 0); // 1 in the table, 0-based after start-up
        EXPECT_EQ(ground_type_index[r][30][1], 2 + r);
    }
    // Every word of the terminator reads -1.
    std::vector<uint8_t> image;
    ByteWriter w(image);
    // Writing the terminator back in file form checks its fields in one go: -1 is stored as 0xFF
    // bytes, so a single field with another value spoils the comparison.
    write_unit_type(w, unit_types[9]);
    EXPECT_EQ(image, std::vector<uint8_t>(UNIT_TYPE_RECORD_SIZE, 0xFF));
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(UnitTypes, StartUpCorrectsFramesFuelAndRange) {
    // The four numbers are the values expected after start-up, while the type holds what the file
    // says.
    struct Case {
        const char* what;
        UnitType type;
        int shape, max_fuel, max_ammo, range;
    };
    // Frame 7 would become 6 by the usual step to 0-based, but this class comes out as 18. In the
    // same way the economic Factory goes from 3 to 28 and the Space Dock from 5 to 16.
    UnitType merchant = space(0, 27, 1, 7);
    UnitType factory = ground(0, 19, 1, 3);
    factory.econ = 1;
    // Economic types and skimmers may keep a range of 0, while an ordinary unit with 0 is raised
    // to 1, as no_range shows.
    factory.range = 0;
    UnitType dock = space(0, 26, 1, 5);
    dock.econ = 1;
    dock.range = 0;
    UnitType full = space(0, 0, 1, 2);
    // Stores above 99 are cut, so 120 and 150 both end at 99. The loader still accepts them, as it
    // refuses stores from 1000 up.
    full.max_fuel = 120;
    full.max_ammo = 150;
    // Fuel below movement is raised to it: 4 becomes 6 here.
    UnitType short_fuel = space(0, 1, 1, 4);
    short_fuel.movement = 6;
    short_fuel.max_fuel = 4;
    UnitType long_range = ground(0, 3, 1, 5);
    long_range.range = 5;
    long_range.spotting = 3;
    UnitType no_range = ground(0, 5, 1, 6);
    no_range.range = 0;
    UnitType skimmer = ground(0, 25, 1, 7);
    skimmer.range = 0;
    const std::vector<Case> cases = {
        {"Merchant", merchant, 18, 30, 8, 1},
        {"economic Factory", factory, 28, 30, 8, 0},
        {"Space Dock", dock, 16, 30, 8, 0},
        {"full tanks", full, 1, 99, 99, 1},
        {"fuel below movement", short_fuel, 3, 6, 8, 1},
        {"range beyond sight", long_range, 4, 30, 8, 3},
        {"no range", no_range, 5, 30, 8, 1},
        {"skimmer", skimmer, 6, 30, 8, 0},
    };
    std::vector<UnitType> types;
    for (const Case& c : cases)
        types.push_back(c.type);
    ASSERT_TRUE(load(types));
    // Record i of the file stays at index i of the table, because the generic types are added
    // behind the file's records, so cases and results match by position.
    for (size_t i = 0; i < cases.size(); ++i) {
        const UnitType& t = unit_types[i];
        EXPECT_EQ(t.shape, cases[i].shape) << cases[i].what;
        EXPECT_EQ(t.max_fuel, cases[i].max_fuel) << cases[i].what;
        EXPECT_EQ(t.max_ammo, cases[i].max_ammo) << cases[i].what;
        EXPECT_EQ(t.range, cases[i].range) << cases[i].what;
    }
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(UnitTypes, IndexesKeepTheLaterTypeAndRangesSpanTheLevels) {
    ASSERT_TRUE(load({
        space(3, 4, 2, 1),  // 0
        space(3, 4, 5, 1),  // 1
        space(3, 4, 5, 2),  // 2: same key as 1
        ground(3, 4, 2, 1), // 3
        space(1, 28, 6, 3), // 4: the Space Dragon
    }));
    // Types 1 and 2 share race 3, class 4 and level 5, and the later one wins the slot. Level 3
    // has no type and stays at -1 although it lies inside the range 2 to 5, so code that walks a
    // range has to expect gaps.
    EXPECT_EQ(space_type_index[3][4][5], 2);
    EXPECT_EQ(space_type_index[3][4][2], 0);
    EXPECT_EQ(space_type_index[3][4][3], -1);
    EXPECT_EQ(ground_type_index[3][4][2], 3);
    const TechRange& r = space_tech_ranges[3][4];
    EXPECT_EQ(r.lowest, 2);
    EXPECT_EQ(r.highest, 5);
    EXPECT_EQ(r.shown, 2);
    // No type was loaded for race 2, class 4, so its range stays at zero; valid levels start at 1,
    // so zero can't be mistaken for one.
    const TechRange& none = space_tech_ranges[2][4];
    EXPECT_EQ(none.lowest + none.highest + none.shown, 0);
    // The dragon is known apart and never in the index.
    EXPECT_EQ(space_dragon_type, &unit_types[4]);
    EXPECT_EQ(space_type_index[1][28][6], -1);
    // The lookup takes the ground flag, then race, class and level. Class 31 is one past the last
    // ground class and race 7 one past the last race; both give -1 instead of an index.
    EXPECT_EQ(type_index_of(false, 3, 4, 5), 2);
    EXPECT_EQ(type_index_of(true, 3, 31, 1), -1);
    EXPECT_EQ(type_index_of(false, 7, 4, 5), -1);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(UnitTypes, FrameMapsNameTheFirstTypeOfEachRun) {
    ASSERT_TRUE(load({
        space(0, 0, 1, 1),   // 0: run of frame 0
        space(0, 0, 2, 1),   // 1
        ground(0, 0, 1, 1),  // 2: ground frames are numbered apart
        space(0, 3, 1, 3),   // 3: frame 2
        ground(0, 1, 1, 2),  // 4: frame 1
        ground(0, 1, 2, 2),  // 5
        ground(0, 30, 1, 4), // 6: a Neutron Bomb in the file is never mapped
    }));
    const int size = unit_type_count; // 7 + 7 generic
    ASSERT_EQ(size, 14);
    std::vector<int> space_map(space_shape_to_type, space_shape_to_type + size);
    std::vector<int> ground_map(ground_shape_to_type, ground_shape_to_type + size);
    // Frames without a type keep -1. Ground frame 0 names type 2 and not one of the generic types
    // further on, which have frame 0 as well. Ground frame 3 is used just by the file's class 30
    // type and so stays at -1.
    std::vector<int> want_space(size, -1), want_ground(size, -1);
    want_space[0] = 0;
    want_space[2] = 3;
    want_ground[0] = 2;
    want_ground[1] = 4;
    EXPECT_EQ(space_map, want_space);
    EXPECT_EQ(ground_map, want_ground);
}

TEST_F(UnitTypes, SecondDragonAndWronglyMarkedEconomicTypesAreReported) {
    UnitType wrong_a = ground(0, 5, 1, 1);
    wrong_a.econ = 1;
    UnitType wrong_b = space(0, 3, 1, 2);
    wrong_b.econ = 1;
    // The dragons are records 2 and 3. Nothing here stops the load: the second dragon raises
    // report 238 once and takes over space_dragon_type, and the two econ marks, on classes that
    // aren't economic, are logged by record number.
    ASSERT_TRUE(load({wrong_a, wrong_b, space(1, 28, 5, 3), space(2, 28, 5, 4)}));
    EXPECT_EQ(reports.count(238), 1);
    EXPECT_TRUE(reports.saw(810));
    EXPECT_EQ(space_dragon_type, &unit_types[3]);
    const std::string log = log_text();
    EXPECT_NE(log.find("Unit 0 wrongly marked as econ unit\n"), std::string::npos);
    EXPECT_NE(log.find("Unit 1 wrongly marked as econ unit\n"), std::string::npos);
}

TEST_F(UnitTypes, DeadlyRacesGetTheStrengthenedValues) {
    // The mark has to be set before the load, since the values are changed during the start-up
    // passes.
    game_state.deadly_races[3] = 1;
    UnitType slow = ground(3, 0, 1, 1);
    slow.movement = 4;
    slow.soft_attack = 3;
    UnitType fast = space(3, 0, 1, 2);
    fast.movement = 10;
    fast.max_fuel = 10;
    UnitType other = space(4, 0, 1, 3);
    other.ray_attack = 5;
    UnitType bomb = ground(3, 30, 2, 4);
    bomb.soft_attack = 2;
    ASSERT_TRUE(load({slow, fast, other, bomb}));
    // The values are set, not added: slow comes in with soft_attack 3 and fast with the default,
    // and both leave with 21. Fuel of 30 and of 10 both end at 99.
    for (int i : {0, 1}) {
        const UnitType& t = unit_types[i];
        EXPECT_EQ(t.ray_defense, 50);
        EXPECT_EQ(t.missile_defense, 50);
        EXPECT_EQ(t.ground_defense, 20);
        EXPECT_EQ(t.air_defense, 12);
        EXPECT_EQ(t.close_defense, 12);
        EXPECT_EQ(t.ray_attack, 15);
        EXPECT_EQ(t.missile_attack, 15);
        EXPECT_EQ(t.soft_attack, 21);
        EXPECT_EQ(t.hard_attack, 21);
        EXPECT_EQ(t.air_attack, 20);
        EXPECT_EQ(t.air_ground_attack, 10);
        EXPECT_EQ(t.max_ammo, 99);
        EXPECT_EQ(t.max_fuel, 99);
        EXPECT_EQ(t.initiative, 10);
    }
    // Movement gets a floor of 8 and not a fixed value: 4 is raised to 8, while 10 stays as it is.
    EXPECT_EQ(unit_types[0].movement, 8);
    EXPECT_EQ(unit_types[1].movement, 10);
    EXPECT_EQ(unit_types[2].ray_attack, 5);
    EXPECT_EQ(unit_types[3].soft_attack, 2); // the race's Neutron Bombs keep theirs
    // Four records come first, so the generic type of race 3 is at index 7; it isn't strengthened
    // either.
    EXPECT_EQ(unit_types[4 + 3].ray_defense, 0);
}

TEST_F(UnitTypes, BadFilesGetTheirReportAndStopStartUpWhenCutShortOrNothingIsUsable) {
    const std::vector<uint8_t> two = unit_type_file_image(std::vector<UnitType>{space(0, 0, 1, 1), space(0, 1, 1, 2)});
    // Writes the given count whatever number of records follows, to make headers that don't match
    // their content. The remainders keep the class within 0 to 19 and the frame within 1 to 200,
    // so the records themselves are valid and the count is what gets the file refused.
    auto with_count = [](int32_t count, size_t records) {
        std::vector<uint8_t> bytes;
        ByteWriter w(bytes);
        w.i32(count);
        for (size_t i = 0; i < records; ++i)
            write_unit_type(w, space(0, static_cast<int>(i % 20), 1, 1 + static_cast<int>(i % 200)));
        return bytes;
    };
    std::vector<uint8_t> truncated = two;
    // Four bytes of count, one whole record of 136 bytes and 50 bytes of the next: the file ends
    // inside record 1.
    truncated.resize(4 + 136 + 50);
    std::vector<uint8_t> oversized = two;
    oversized.insert(oversized.end(), 77, 0xAB);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool usable;
        int code; // 0: none
        int types;
    };
    // The count is judged before the records: 3000 and above gives 3797, while zero, a negative
    // number or an incomplete count gives 3798. A count that passes, such as 2999, must then match
    // the file's length exactly; too few and too many bytes both give 3799.
    const std::vector<Case> cases = {
        {"empty file", {}, false, 3798, 0},
        {"three bytes", {1, 0, 0}, false, 3798, 0},
        {"count 3000", with_count(3000, 3), false, 3797, 0},
        {"count 2999 with 3 records", with_count(2999, 3), false, 3799, 0},
        {"count 0", with_count(0, 2), false, 3798, 0},
        {"negative count", with_count(-5, 2), false, 3798, 0},
        {"huge count", with_count(0x7FFFFFFF, 1), false, 3797, 0},
        {"count without records", with_count(4, 0), false, 3799, 0},
        {"record cut short", truncated, false, 3799, 0},
        {"bytes after the records", oversized, false, 3799, 0},
        {"a count lower than the records held", with_count(2, 3), false, 3799, 0},
    };
    for (const Case& c : cases) {
        reports.clear();
        folder.write("shapes/hy_units.dat", std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(load_unit_types(), c.usable) << c.what;
        if (c.code) {
            EXPECT_TRUE(reports.saw(c.code)) << c.what;
        } else {
            EXPECT_TRUE(reports.codes().empty()) << c.what;
        }
        // A refused file leaves the count at 0 and the table pointer null, so there is no
        // half-filled table to go on with.
        EXPECT_EQ(unit_type_count, c.usable ? c.types + 7 : 0) << c.what;
        EXPECT_EQ(unit_types != nullptr, c.usable) << c.what;
    }
    // A file that is not what its count says says how, for the message that names it.
    const std::vector<uint8_t> lower_count = with_count(2, 3);
    // The texts follow from the sizes: the 50 odd bytes of truncated aren't counted as a record,
    // and three records under a count of 2 leave 136 bytes over, the size of one record.
    for (const auto& [bytes, said] :
         {std::pair{truncated, "it ends after 1 of its 2 records"},
          std::pair{oversized, "it holds 77 bytes after the 2 records its count gives"},
          std::pair{lower_count, "it holds 136 bytes after the 2 records its count gives"}}) {
        folder.write("shapes/hy_units.dat", std::string(bytes.begin(), bytes.end()));
        std::string why;
        reports.clear();
        EXPECT_FALSE(load_unit_types(UNIT_TYPE_FILE, &why));
        EXPECT_TRUE(reports.were({3799}));
        EXPECT_EQ(why, said);
    }
}

// A record with an index field out of range stops the start naming the record: dropped, it would
// leave another type in its place (a model's index falls back to a neighbouring level).
TEST_F(UnitTypes, ARecordWithAFieldOutOfRangeRefusesTheFileNamingIt) {
    using Change = void (*)(UnitType&);
    // Lambdas without captures convert to plain function pointers, so they fit in this table. Some
    // entries set the ground flag too, because the limits for class and name depend on it: class
    // 29 is refused in space, but on the ground it takes 31 to be refused.
    const std::vector<std::pair<const char*, Change>> bad = {
        {"race 7", [](UnitType& t) { t.race = 7; }},
        {"race -1", [](UnitType& t) { t.race = -1; }},
        {"ground flag 2", [](UnitType& t) { t.ground = 2; }},
        {"space class 29", [](UnitType& t) { t.unit_class = 29; }},
        {"ground class 31", [](UnitType& t) { t.ground = 1, t.unit_class = 31; }},
        {"class -1", [](UnitType& t) { t.unit_class = -1; }},
        {"tech level 0", [](UnitType& t) { t.tech_level = 0; }},
        {"tech level 7", [](UnitType& t) { t.tech_level = 7; }},
        {"frame 0", [](UnitType& t) { t.shape = 0; }},
        {"frame 256", [](UnitType& t) { t.shape = 256; }},
        {"model name 599", [](UnitType& t) { t.name_index = 599; }},
        {"ground name 50", [](UnitType& t) { t.ground = 1, t.name_index = 50; }},
        {"name -1", [](UnitType& t) { t.name_index = -1; }},
        {"cost -1", [](UnitType& t) { t.cost = -1; }},
        {"movement 100", [](UnitType& t) { t.movement = 100; }},
        {"spotting 25", [](UnitType& t) { t.spotting = 25; }},
        {"spotting -1", [](UnitType& t) { t.spotting = -1; }},
        {"fuel 1000", [](UnitType& t) { t.max_fuel = 1000; }},
        {"fuel -1", [](UnitType& t) { t.max_fuel = -1; }},
        {"ammunition 1000", [](UnitType& t) { t.max_ammo = 1000; }},
        {"initiative 100", [](UnitType& t) { t.initiative = 100; }},
        {"initiative -1", [](UnitType& t) { t.initiative = -1; }},
        {"range 25", [](UnitType& t) { t.range = 25; }},
        {"capacity 33", [](UnitType& t) { t.capacity = 33; }},
        {"capacity -1", [](UnitType& t) { t.capacity = -1; }},
        {"film 599", [](UnitType& t) { t.video_clip = 599; }},
        {"film -1", [](UnitType& t) { t.video_clip = -1; }},
    };
    for (const auto& [what, change] : bad) {
        reports.clear();
        // The spoilt record sits between two good ones as record 1, so the refusal can't hang on
        // its being first or last.
        UnitType t = space(2, 3, 2, 5);
        change(t);
        EXPECT_FALSE(load({space(1, 1, 1, 1), t, space(1, 2, 1, 2)})) << what;
        EXPECT_TRUE(reports.saw(3799)) << what;
        EXPECT_EQ(unit_types, nullptr) << what;
    }
    // The log keeps growing during the loop, so the line of the first case, race 7, is still in
    // it.
    EXPECT_NE(log_text().find("Unit type 1 rejected: race 7 out of range"), std::string::npos);
    UnitType t = space(2, 3, 2, 5);
    t.tech_level = 99;
    const std::vector<uint8_t> image = unit_type_file_image(std::vector<UnitType>{space(1, 1, 1, 1), t});
    folder.write("shapes/hy_units.dat", std::string(image.begin(), image.end()));
    std::string why;
    reports.clear();
    EXPECT_FALSE(load_unit_types(UNIT_TYPE_FILE, &why));
    EXPECT_EQ(why, "its record 1 has the tech level 99, out of range 1 to 6");
    EXPECT_TRUE(reports.saw(3799));
    // The edges of each range are accepted (a file's stores of 100 up are then cut to 99).
    reports.clear();
    // The space type takes the highest race, class, level and frame; the ground type takes the
    // highest ground class and name with the lowest race, level and frame. Two records plus seven
    // generic types give the count of 9, so neither was dropped.
    UnitType edge_space = space(6, 28, 6, 255);
    edge_space.name_index = 598;
    edge_space.movement = edge_space.initiative = 99;
    edge_space.spotting = edge_space.range = 24;
    edge_space.max_fuel = edge_space.max_ammo = 999;
    edge_space.capacity = 32;
    edge_space.video_clip = 598;
    UnitType edge_ground = ground(0, 30, 1, 1);
    edge_ground.name_index = 49;
    ASSERT_TRUE(load({edge_space, edge_ground}));
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(unit_type_count, 9);
}

TEST_F(UnitTypes, MissingFileReportsWithItsHint) {
    reports.clear();
    // This test writes no file. The hint gives the path with a backslash, although the tests write
    // it with a forward slash.
    EXPECT_FALSE(load_unit_types());
    EXPECT_TRUE(reports.saw(3796));
    EXPECT_EQ(reports.hint_of(3796), "Failed to open\nshapes\\hy_units.dat");
    EXPECT_EQ(unit_types, nullptr);
}

// The kit's table, through the real reader: every race has the classes the rules and the computer
// players rely on, and the indexes and tech ranges agree with a plain count over the kit's list.
TEST_F(UnitTypes, KitTableLoadsCleanlyWithEveryClassOfEveryRace) {
    ASSERT_TRUE(mkdata::write_unit_data());
    ASSERT_TRUE(load_unit_types());
    index_unit_types();
    compute_tech_ranges();
    EXPECT_TRUE(reports.codes().empty());
    const std::vector<UnitType>& kit = mkdata::kit_unit_types();
    ASSERT_EQ(unit_type_count, static_cast<int>(kit.size()) + 7);

    // Reference ranges and a check that each model's levels are consecutive and share a frame.
    std::map<std::tuple<int, int, int>, std::pair<int, int>> levels; // (ground, race, class) -> (lo, hi)
    int dragons = 0;
    for (size_t i = 0; i < kit.size(); ++i) {
        // Here k is the type as the kit lists it and t the same record after loading, so the
        // comparison keeps to fields that these passes leave alone.
        const UnitType& k = kit[i];
        const UnitType& t = unit_types[i];
        EXPECT_EQ(t.cost, k.cost);
        EXPECT_EQ(t.ray_attack, k.ray_attack);
        EXPECT_EQ(t.soft_attack, k.soft_attack);
        EXPECT_EQ(t.capacity, k.capacity);
        EXPECT_LE(k.shape, UNIT_FRAME_LIMIT);
        if (k.ground) {
            EXPECT_LE(k.tech_level, 4) << i;
        }
        // The dragon is kept out of the index and the ranges, so it must not enter the reference
        // either.
        if (!k.ground && k.unit_class == 28) {
            ++dragons;
            continue;
        }
        // A neighbour of the same class and kind is taken for the previous level of the same
        // model, whatever its race. This ties the check to the order of the kit's list, where a
        // model's levels stand together.
        if (i > 0 && kit[i - 1].unit_class == k.unit_class && kit[i - 1].ground == k.ground) {
            EXPECT_EQ(kit[i - 1].tech_level + 1, k.tech_level) << i;
            EXPECT_EQ(kit[i - 1].shape, k.shape) << i;
        }
        // The first level seen fills both ends of the pair; later ones leave the entry in place
        // and widen it. Levels 2, 3 and 4 give (2, 2), then (2, 3), then (2, 4).
        auto [it, fresh] = levels.try_emplace({k.ground, k.race, k.unit_class}, k.tech_level, k.tech_level);
        it->second.first = std::min(it->second.first, k.tech_level);
        it->second.second = std::max(it->second.second, k.tech_level);
        if (is_econ_type(k)) {
            EXPECT_EQ(k.econ, 1) << i;
            EXPECT_EQ(k.tech_level, 1) << i;
        } else {
            EXPECT_EQ(k.econ, 0) << i;
        }
        if (is_transport_type(&k)) {
            EXPECT_GE(k.capacity, 1) << i;
            EXPECT_LE(k.capacity, 7) << i; // a transport's cargo badge shows 0..7
        }
    }
    EXPECT_EQ(dragons, 1);
    ASSERT_NE(space_dragon_type, nullptr);
    // The unit art draws this many frames; the Merchants' frame lies inside the space run.
    EXPECT_LE(mkdata::kit_space_frame_count(), UNIT_FRAME_LIMIT);
    EXPECT_LE(mkdata::kit_ground_frame_count(), UNIT_FRAME_LIMIT);
    EXPECT_GT(mkdata::kit_space_frame_count(), MERCHANT_FILE_FRAME);
    // The loaded frame is 0-based, so this makes the dragon's frame the last one of the space run.
    EXPECT_EQ(space_dragon_type->shape + 1, mkdata::kit_space_frame_count());
    for (int race = 0; race < 7; ++race) {
        // Class 28 is left out because the dragon isn't indexed. The ground loop below stops
        // before class 30, whose generic types the loader adds itself.
        for (int cls = 0; cls < 28; ++cls) {
            const auto it = levels.find({0, race, cls});
            ASSERT_NE(it, levels.end()) << race << " space " << cls;
            EXPECT_EQ(space_tech_ranges[race][cls].lowest, it->second.first);
            EXPECT_EQ(space_tech_ranges[race][cls].highest, it->second.second);
            // The computer's class pass looks for a type at level 1 or 3.
            EXPECT_TRUE(space_type_index[race][cls][1] >= 0 || space_type_index[race][cls][3] >= 0) << cls;
        }
        for (int cls = 0; cls < 30; ++cls) {
            const auto it = levels.find({1, race, cls});
            ASSERT_NE(it, levels.end()) << race << " ground " << cls;
            EXPECT_EQ(ground_tech_ranges[race][cls].lowest, it->second.first);
            EXPECT_EQ(ground_tech_ranges[race][cls].highest, it->second.second);
            EXPECT_GE(ground_type_index[race][cls][it->second.first], 0);
        }
        // The map readers put in the level-1 economic type of the hex's race.
        for (int cls = 14; cls <= 22; ++cls)
            EXPECT_GE(ground_type_index[race][cls][1], 0);
        EXPECT_GE(space_type_index[race][26][1], 0);
        EXPECT_EQ(ground_type_index[race][30][1], static_cast<int>(kit.size()) + race);
    }
}

TEST_F(UnitTypes, StartUpLoadsTheKitsTableWithTheDeadlyRaceOfTheConfiguration) {
    ASSERT_TRUE(test::write_game_kit());
    // The deadly race comes from the configuration file here, which has to be in place before
    // init_game_data reads it.
    folder.write("log/halcy.cfg", "DEADLY 3\n");
    init_game_data();
    const std::vector<UnitType>& kit = mkdata::kit_unit_types();
    ASSERT_EQ(unit_type_count, static_cast<int>(kit.size()) + 7);
    int strengthened = 0;
    for (size_t i = 0; i < kit.size(); ++i) {
        const UnitType& t = unit_types[i];
        // Race 3 must show the strengthened values while the others still match the kit, so the
        // change can't have spilled over to another race.
        if (kit[i].race == 3) {
            EXPECT_EQ(t.ray_attack, 15) << i;
            EXPECT_EQ(t.initiative, 10) << i;
            // Economic units (Factories, Mines, Plants, BioDomes, Space Docks) stay where they stand.
            if (kit[i].econ)
                EXPECT_EQ(t.movement, kit[i].movement) << i;
            else
                EXPECT_GE(t.movement, 8) << i;
            ++strengthened;
        } else {
            EXPECT_EQ(t.ray_attack, kit[i].ray_attack) << i;
            EXPECT_EQ(t.initiative, kit[i].initiative) << i;
        }
    }
    // Without this the loop would also pass for a kit with no types of race 3.
    EXPECT_GT(strengthened, 100);
    EXPECT_EQ(unit_types[kit.size() + 3].ray_attack, 0); // race 3's Neutron Bomb
    EXPECT_TRUE(reports.codes().empty());
}
