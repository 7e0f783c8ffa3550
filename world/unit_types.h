// The unit-type table and its indexes: the unit-type file "shapes\hy_units.dat" (a count, then
// that many 136-byte records), the seven generic Neutron Bomb types and the terminator added after
// them, the per-type corrections made at start-up, the race x class x tech-level indexes, the tech
// ranges, the frame-to-type maps and the strengthened values of the DEADLY races.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/records.h"

constexpr const char* UNIT_TYPE_FILE = "shapes\\hy_units.dat";
// The file's count must lie in 1..UNIT_TYPE_FILE_MAX_COUNT.
constexpr int UNIT_TYPE_FILE_MAX_COUNT = 2999;
constexpr size_t UNIT_TYPE_FILE_HEADER_SIZE = 4;
// One generic Neutron Bomb type per race follows the file's types.
constexpr int GENERIC_TYPE_COUNT = NUM_RACES;
constexpr int GROUND_CLASS_NEUTRON_BOMB = 30;
constexpr int SPACE_CLASS_SPACE_DRAGON = 28;
constexpr int GENERIC_TYPE_COST = 200;
// Tech levels run 1..6; the indexes keep a slot for level 0, which no type has.
constexpr int MAX_TECH_LEVEL = 6;
constexpr int TECH_LEVEL_SLOTS = MAX_TECH_LEVEL + 1;
// A map cell keeps a unit's frame in one byte and 255 means none, so frames (1-based in the file)
// run 1..255.
constexpr int UNIT_FRAME_LIMIT = 255;
// The frame every Merchant gets in the file's numbering (it is drawn from "shapes\misc.shp").
constexpr int MERCHANT_FILE_FRAME = 19;
// The name index of a ground type points into the ground class names, that of a space type into
// the ship model names (world/ui_text.h).
constexpr int GROUND_NAME_INDEX_LIMIT = 31 + 19;
constexpr int SPACE_NAME_INDEX_LIMIT = 599;
// Fuel capacities run to 99 (larger ones are cut to it) and a type's fuel capacity is raised to
// its movement: a movement above 99 would outrun the fuel any unit can hold.
constexpr int UNIT_FUEL_LIMIT = 99;
constexpr int UNIT_MOVEMENT_LIMIT = UNIT_FUEL_LIMIT;
// A file's fuel and ammunition capacities of 100 or more are cut to 99 as the types are indexed;
// one past this is no capacity but damage.
constexpr int UNIT_STORE_FILE_LIMIT = 999;
// A unit sees, and so fires, at most this many hexes around it (the largest radius the space
// map's reveal covers); a firing range is cut to the spotting radius.
constexpr int UNIT_SPOTTING_LIMIT = 24;
// A transport carries at most this many units (the slots of the landing's cargo list).
constexpr int UNIT_CAPACITY_LIMIT = 32;
// Initiative compares two units: the rules read values up to the movement's limit.
constexpr int UNIT_INITIATIVE_LIMIT = 99;
// A type's ship-information film is numbered like the ship models (one film for each at most).
constexpr int UNIT_FILM_LIMIT = SPACE_NAME_INDEX_LIMIT - 1;

// A unit has this many steps when built; elite replacements may raise a veteran up to
// UNIT_STEP_LIMIT, and nothing else changes its steps.
constexpr int UNIT_FULL_STEPS = 10;
constexpr int UNIT_STEP_LIMIT = 15;
// Experience stars a unit gains in combat, at most.
constexpr int UNIT_EXPERIENCE_CAP = 5;
// The entrenchment a ground unit reaches by standing still (and at once next to an engineer).
constexpr int UNIT_ENTRENCHMENT_LIMIT = 3;

// A value with the range the rules keep it in, as the checks of the files that hold it take it.
struct FieldRange {
    const char* name;
    int32_t value;
    int32_t lo, hi;
};
// "0 to 24", or "0 up" for a field without a limit of its own.
std::string range_text(const FieldRange& f);

// What the unit checks take from the whole table: the most experience a kill is worth, and the
// floor of experience (0 while no type has a negative prestige value).
struct UnitValueRules {
    int64_t kill_worth = 1;
    int32_t floor = 0;
};
UnitValueRules unit_value_rules();

// The first value of a unit (one read from a saved game) outside the range play keeps it in for its
// type; null name when every one is within. `deadly`: the unit's race is DEADLY in the game it comes
// from, and its fuel and ammunition may stand up to the limit every type's stores are cut to; else
// they stand within its type's own capacities, whatever DEADLY races the table now follows.
FieldRange bad_unit_value(const Unit& unit, bool deadly, const UnitValueRules& rules = unit_value_rules());

// The lowest and highest tech level at which a race has a type of a class; `shown` starts equal to
// `lowest`. All 0 when the race has no type of the class.
struct TechRange {
    int32_t shown = 0;
    int32_t highest = 0;
    int32_t lowest = 0;
};

// Index of the type with a race, class and tech level; -1 where none exists. Space Dragons are
// never entered; the generic Neutron Bombs are (ground class 30, level 1).
inline int32_t space_type_index[NUM_RACES][SPACE_CLASS_COUNT][TECH_LEVEL_SLOTS];
inline int32_t ground_type_index[NUM_RACES][GROUND_CLASS_COUNT][TECH_LEVEL_SLOTS];
inline TechRange space_tech_ranges[NUM_RACES][SPACE_CLASS_COUNT];
inline TechRange ground_tech_ranges[NUM_RACES][GROUND_CLASS_COUNT];
// By 0-based frame, unit_type_count entries each: the first type of each run of types with the
// same frame, -1 for a frame that no type has. Ground class 30 is never entered.
inline int32_t* space_shape_to_type = nullptr;
inline int32_t* ground_shape_to_type = nullptr;
// The one Space Dragon type (space class 28), null when the table has none.
inline UnitType* space_dragon_type = nullptr;

// ---------------------------------------------------------------------------------------------
// The file

// The whole file for a list of types, as the game reads it.
std::vector<uint8_t> unit_type_file_image(std::span<const UnitType> types);

// What reading the file's bytes gave. `fatal` is set when start-up cannot go on: the count lies
// outside 1..2999 (reported 3798 / 3797), the file holds fewer records than its count (3799: a file
// cut short would start the game with part of the unit types) or no record is usable; `problem`
// then says why, for the message that names the file.
struct UnitTypeFileContents {
    int32_t count = 0;           // as the file states it
    std::vector<UnitType> types; // the records kept, in file order (Merchants already at frame 19)
    int records_read = 0;        // whole records present, at most count
    int rejected = 0;            // records with an index field out of range
    size_t extra_bytes = 0;      // bytes past the last counted record
    bool fatal = false;
    std::string problem;
};

// Reads a file image. The file is used whole or not at all: one that ends before its count of
// records, holds bytes after them (a count lower than its records) or a record with a field out of
// the range the rules read it in (race, class, tech level, ground flag, frame, name index, cost 0
// up, movement 0..99, spotting and range 0..24, fuel and ammunition 0..999, initiative 0..99,
// capacity 0..32, film 0..598) reports 3799 and is fatal, with `problem` saying which field and
// its range; each such record is also named in the diagnostic output.
UnitTypeFileContents parse_unit_type_file(std::span<const uint8_t> bytes);

// Reads "shapes\hy_units.dat" and builds `unit_types`: the file's records, the seven generic types
// and the terminator. False when start-up cannot go on (no file: 3796, or a fatal read); the table
// is then left empty and `why`, when given, says why.
bool load_unit_types(const char* path = UNIT_TYPE_FILE, std::string* why = nullptr);

// Builds `unit_types` from records already read (the generic types and the terminator are added).
void install_unit_types(std::span<const UnitType> file_types);

// Frees the table and the frame maps (a new load replaces them).
void release_unit_types();

// ---------------------------------------------------------------------------------------------
// Start-up passes over the table

// Counts the types, builds the frame maps and both type indexes, and applies the per-type
// corrections and the DEADLY values of the races game_state names.
void index_unit_types();
// Makes the table's values those of the DEADLY races game_state names now (a loaded game's, or the
// player's own settings' for a new game): a race no longer DEADLY gets its types' own values back.
// The types stay where they are, so the units that point at them keep their types. True when any
// race changed.
bool follow_deadly_races();
// The fixed frame of an economic type (frames are 0-based by then).
void set_econ_unit_shape(int type_index);
// 0-based frames, range and fuel corrections, frame maps, the Space Dragon, the economic-flag check.
void build_shape_to_type_maps();
// The two TechRange tables from the two type indexes.
void compute_tech_ranges();

// The type index of a race, class and level from the right index; -1 when any part is out of range
// or no type exists.
int type_index_of(bool ground, int race, int unit_class, int level);
