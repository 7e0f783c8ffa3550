// A builder of small synthetic worlds for tests: a space map and planets of any size with their
// views, players, units made through create_unit, cities and landing zones, over a unit-type table
// that gives every race every class. And world validation as one call: every check of the world's
// own validation plus the invariants that the world keeps (lists, slots, front units, cargo,
// counters, view cells), which tests run after each operation that changes the world.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/test_support.h"
#include "world/records.h"

namespace test {

// Classes of the sample unit types that tests name (the kind, space or ground, goes with the call).
// A test source names those it uses with using-declarations: the test programs' sources may share a
// translation unit, where a constant of the same name defined by two of them would clash.
namespace sample_class {
constexpr int BATTLESHIP = 0;  // space
constexpr int CRUISER = 3;     // space
constexpr int DESTROYER = 6;   // space
constexpr int TRANSPORT = 8;   // space
constexpr int SPACE_DOCK = 26; // space, the economic class
constexpr int MILITIA = 4;     // ground
constexpr int INFANTRY = 5;    // ground
constexpr int BIODOME = 14;    // ground, the first economic class
constexpr int SKIMMER = 23;    // ground, the first skimmer
constexpr int FIGHTER = 25;    // ground, an upper-slot skimmer
} // namespace sample_class

// A unit-type table: for every race, space classes 0..27 and ground classes 0..29 at tech levels
// 1..3 (the economic classes and the Space Dock at level 1 only). Frames are in the file's
// numbering (1-based); a type's frame is its class + 1, Merchants use frame 19.
std::vector<UnitType> sample_unit_types();
// Installs a table as start-up does: the generic types and the terminator, the indexes, the frame
// maps and the tech ranges.
void install_unit_types_for_test(const std::vector<UnitType>& types);

// Writes the shape files that unit pictures, labels, overlays and hex lines come from into the
// game folder, each with enough frames for every frame the world uses, and empties the shape
// cache so that they are read from there.
void write_world_shapes(const TempFolder& folder);

// Frees every map, view, city, landing zone and unit record and clears the world's tables, the
// game-state block (new-game defaults), the current map and view, and sets the name tables of the
// first language.
void clear_world();

class WorldBuilder {
public:
    // Starts from an empty world with the sample unit types.
    WorldBuilder();
    ~WorldBuilder();
    WorldBuilder(const WorldBuilder&) = delete;
    WorldBuilder& operator=(const WorldBuilder&) = delete;

    // The space map, width x height, with its view and an empty visibility set.
    MapRecord& space(int width, int height);
    // A planet in the next slot of the planet table, standing on a space hex (HF_PLANET); owned by
    // the race (7 none) and listed with the race's player when it has one.
    MapRecord& planet(int width, int height, int space_hex, int owner_race, int terrain = 1);
    // A player for the race, added to the turn order of every map; returns its index.
    int player(int race, bool human = true);
    // The type index of a race, kind, class and level in the installed table (-1 none).
    static int type_index(int race, bool ground, int unit_class, int level = 1);
    // A unit made by create_unit (null when it refused).
    Unit* unit(MapRecord& map, int hex, int race, bool ground, int unit_class, int level = 1);
    // A space unit of class 1 on the space map for route tests: 3 moves a turn, none used, and 99
    // fuel of 99 (null when create_unit refused).
    Unit* route_ship(int hex, int race = 0);
    // A city made by create_city, with HF_CITY on its hex.
    City* city(MapRecord& planet, int hex, int race);
    void landing_zone(MapRecord& planet, int hex);
    // Makes the map the current one and its view the view shown.
    void show(MapRecord& map);
    // Marks every space hex explored by the race.
    void explore_all(int race);
};

// Runs the world's validation (every check, over every map) and the invariants of the world
// records, and gives a failure that names each breach and each code reported meanwhile. Codes are
// taken through `reports`, which must be the recorder alive in the test.
::testing::AssertionResult world_is_valid(ReportRecorder& reports);

// The fixture for world tests: a headless game folder with the world's shape files, a recorder of
// reports alive for the whole test, and an empty world with the sample unit types.
class WorldTest : public HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // EXPECT_TRUE(world_valid()) after each step that changes the world.
    ::testing::AssertionResult world_valid() { return world_is_valid(reports); }

    ReportRecorder reports;
    std::unique_ptr<WorldBuilder> world;
};

} // namespace test
