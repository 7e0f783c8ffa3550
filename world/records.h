// The world records: units, unit types, maps, hexes, cities, asteroid fields and players, the
// global tables that hold them and the small operations that keep those tables within their
// bounds. Records live in memory as plain structs with native pointers; their stored images are
// written and read field by field by world/record_io.h.
#pragma once

#include <cstdint>

struct tactical_map; // the on-screen view of a map, owned by the map view
struct ViewPosition; // a view's scroll position, owned by the map view
struct HexSet;
struct MapRecord;
struct City;
struct Player;

constexpr uint32_t UNIT_MAGIC = 0x89782319u;
constexpr uint32_t MAP_MAGIC = 0xAAA38990u;
constexpr uint32_t ASTEROID_MAGIC = 0x3AAB9051u;

constexpr int NUM_RACES = 7;
constexpr int RACE_NONE = 7; // in `owner_race` and the hex race bits
constexpr int MAX_PLAYERS = 8;
constexpr int MAX_PLANETS = 120;
constexpr int MAX_MAP_SIZE = 125; // columns and rows
constexpr int MAX_HEXES = MAX_MAP_SIZE * MAX_MAP_SIZE;
constexpr int SPACE_CLASS_COUNT = 29;
constexpr int GROUND_CLASS_COUNT = 31;
constexpr int MAX_FEATURE_HEXES = 2000;
constexpr int MAX_BLACK_HOLES = 40;
constexpr int MAX_ASTEROIDS = 200;
constexpr int MAX_PLAYER_MESSAGES = 100;
// The hex of a dead unit record.
constexpr int32_t DEAD_UNIT_HEX = 999999;

// ---------------------------------------------------------------------------------------------
// Unit types

// One unit type: 34 signed words, stored exactly as in the unit-type file.
struct UnitType {
    int32_t race = 0; // -1 in the terminator record
    int32_t unit_class = 0;
    int32_t tech_level = 0;
    int32_t shape = 0;
    int32_t ground = 0;
    int32_t name_index = 0;
    int32_t cost = 0;
    int32_t prestige_value = 0;
    int32_t movement = 0;
    int32_t spotting = 0;
    int32_t max_fuel = 0;
    int32_t max_ammo = 0;
    int32_t initiative = 0;
    int32_t range = 0;
    int32_t ray_attack = 0;
    int32_t missile_attack = 0;
    int32_t capacity = 0;
    int32_t ray_defense = 0;
    int32_t missile_defense = 0;
    int32_t ground_defense = 0;
    int32_t air_defense = 0;
    int32_t close_defense = 0;
    int32_t target_type = 0;
    int32_t soft_attack = 0;
    int32_t hard_attack = 0;
    int32_t air_attack = 0;
    int32_t reserved26 = 0;
    int32_t econ = 0;
    int32_t ai_buy_chance = 0;
    int32_t reserved29 = 0;
    int32_t air_ground_attack = 0;
    int32_t reserved31 = 0;
    int32_t reserved32 = 0;
    int32_t video_clip = 0;
};

// ---------------------------------------------------------------------------------------------
// Units

constexpr uint32_t UF_DONE = 0x4;
constexpr uint32_t UF_UPPER = 0x8;
constexpr uint32_t UF_FRONT = 0x10;
constexpr uint32_t UF_IN_SUPPLY = 0x20;
constexpr uint32_t UF_NEEDS_HELP = 0x40;
constexpr uint32_t UF_HAS_ROUTE = 0x80;
constexpr uint32_t UF_WEAK = 0x100;
constexpr uint32_t UF_STATIONARY = 0x200;
constexpr uint32_t UF_CUT_OFF = 0x400;
constexpr uint32_t UF_REACHED = 0x800;
constexpr uint32_t UF_MIRRORED = 0x1000;
constexpr uint32_t UF_DEAD = 0x2000;
constexpr uint32_t UF_FIRED_SUPPORT = 0x4000;

struct Unit {
    uint32_t magic = 0;
    int32_t id = 0;
    UnitType* type = nullptr;
    MapRecord* map = nullptr; // null while carried
    tactical_map* view = nullptr;
    int32_t hex = 0; // -1 while carried, DEAD_UNIT_HEX in a dead record
    int32_t reserved_a = 0;
    int32_t reserved_b = 0;
    int32_t owner = 0; // player index
    int32_t home_planet = 0;
    char* name = nullptr; // owned (copy_text)
    int32_t strength = 0;
    int32_t destroyed = 0;
    int32_t damaged = 0;
    int32_t experience = 0;
    int32_t experience_points = 0;
    int32_t battles = 0;
    int32_t kills = 0;
    int32_t entrenchment = 0;
    int32_t fuel = 0;
    int32_t ammo = 0;
    int32_t reserved_c = 0;
    int32_t serial = 0;
    int32_t reserved_d = 0;
    Unit* next_of_player = nullptr; // in a dead record: the next dead record
    Unit* next_on_map = nullptr;
    Unit* next_in_cargo = nullptr;
    Unit* carrier = nullptr;
    int32_t moves_used = 0;
    int32_t patrol_plan[8] = {};
    int32_t goal_hexes[4] = {};
    int16_t* route = nullptr; // owned, route_length entries (mem_alloc)
    int32_t route_length = 0;
    char spotted_by[8] = {};
    uint32_t select_time = 0;
    uint32_t unit_flags = 0;
};

// ---------------------------------------------------------------------------------------------
// Hexes

constexpr uint32_t HF_LOWER_FRONT = 0x1;
constexpr uint32_t HF_UPPER_FRONT = 0x2;
constexpr uint32_t HF_FOREST = 0x4;
constexpr uint32_t HF_MOUNTAIN = 0x8;
constexpr uint32_t HF_CRATER = 0x10;
constexpr uint32_t HF_RIVER = 0x20;
constexpr uint32_t HF_LAKE = 0x40;
constexpr uint32_t HF_CITY = 0x100;
constexpr uint32_t HF_LANDING_ZONE = 0x200;
constexpr uint32_t HF_PLANET = 0x400;
constexpr uint32_t HF_ASTEROID = 0x800;
constexpr uint32_t HF_RIFT = 0x1000;
constexpr uint32_t HF_CLOUD = 0x2000;
constexpr uint32_t HF_NEBULA = 0x4000;
constexpr uint32_t HF_BLACK_HOLE = 0x8000;
constexpr uint32_t HF_NEAR_BLACK_HOLE = 0x10000;
constexpr uint32_t HF_AI_EXPLORED = 0x20000;
constexpr int HF_RACE_SHIFT = 18;
constexpr uint32_t HF_RACE = 0x7u << HF_RACE_SHIFT;
// The map file's race is written into a second field above HF_RACE as well. Saved games keep only
// HF_RACE, so this field is clear in a loaded world.
constexpr int HF_FILE_RACE_SHIFT = 21;
constexpr uint32_t HF_FILE_RACE = 0x7u << HF_FILE_RACE_SHIFT;

struct AsteroidContent;

// Notes the address of a hex's unit slot that has just been given a unit; world/validation.cpp
// keeps the notes so that the check of the maps' slots visits only the hexes that may hold a unit
// instead of every hex of every map.
void note_unit_slot_written(const void* slot) noexcept;

// A hex's unit slot: reads as the unit pointer it holds; every assignment of a unit is noted.
// Construction notes nothing: the hex arrays are made empty and filled by assignment, and the
// copies made along the way (a conditional's value) are no slots of a map.
class UnitSlot {
public:
    UnitSlot() = default;
    UnitSlot(Unit* u) noexcept : unit_(u) {}
    UnitSlot(const UnitSlot& other) noexcept : unit_(other.unit_) {}
    UnitSlot& operator=(const UnitSlot& other) noexcept { return *this = other.unit_; }
    UnitSlot& operator=(Unit* u) noexcept {
        unit_ = u;
        note();
        return *this;
    }
    operator Unit*() const noexcept { return unit_; }
    Unit* operator->() const noexcept { return unit_; }
    Unit* get() const noexcept { return unit_; }

private:
    void note() const noexcept {
        if (unit_) note_unit_slot_written(this);
    }
    Unit* unit_ = nullptr;
};

struct HexState {
    tactical_map* view = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    UnitSlot lower_unit;
    UnitSlot upper_unit;
    // A city (HF_CITY, on a planet), a planet's map record (HF_PLANET) or an asteroid field
    // (HF_ASTEROID); read it through hex_city, hex_planet and hex_asteroid.
    void* content = nullptr;
    uint32_t explored = 0; // bit r: race r has explored the hex
    uint32_t hex_flags = 0;
};

// The race the map file gives a hex (RACE_NONE when none).
inline int hex_race(const HexState& h) {
    return static_cast<int>((h.hex_flags & HF_RACE) >> HF_RACE_SHIFT);
}
inline void set_hex_race(HexState& h, int race) {
    h.hex_flags = (h.hex_flags & ~HF_RACE) | ((static_cast<uint32_t>(race) & 7u) << HF_RACE_SHIFT);
}

// The hex's content as what its flags say it is; null when the flag is missing.
City* hex_city(const HexState& h);
MapRecord* hex_planet(const HexState& h);
AsteroidContent* hex_asteroid(const HexState& h);

// ---------------------------------------------------------------------------------------------
// Cities, landing zones, asteroid fields

struct City {
    MapRecord* planet = nullptr;
    int32_t hex = 0;
    tactical_map* view = nullptr;
    int32_t race = 0;
    char* name = nullptr; // owned; null until city names are given
    City* next_of_player = nullptr;
    City* next_on_planet = nullptr;
};

struct LandingZone {
    int32_t hex = 0;
    LandingZone* next = nullptr;
};

struct AsteroidContent {
    uint32_t magic = 0;
    int32_t copy_count = 0;
    int32_t template_index = 0;
    int32_t title_text = 0;
    int32_t first_text = 0;
    int32_t repeat_text = 0;
    int32_t damage = 0;
    int32_t explored_by = 0;
    int32_t first_rp = 0;
    int32_t repeat_rp = 0;
    int32_t kind = 0; // 1 resource, 0 empty, -1 hazard
    int32_t hazard = 0;
    int32_t single_copy = 0;
    int32_t one_shot = 0;
    int32_t sound = 0;
};

// ---------------------------------------------------------------------------------------------
// Maps

// Bits of `planet_flags`.
constexpr uint32_t PF_AT_WAR = 0x1;
constexpr uint32_t PF_AI_PURCHASE = 0x2;
constexpr uint32_t PF_ECONOMY_BUILT = 0x4;
// The space player left the planet's ground turn for space before ending it (Back to Space): a
// later visit in the same player's space turn goes on with that ground turn, its units' moves as
// they were used. Each space player's turn starts with none set.
constexpr uint32_t PF_GROUND_TURN_PAUSED = 0x8;

// One player's remembered scroll positions on a map: a slot number and six slots.
struct PlayerViews {
    int32_t slot = 0;
    ViewPosition* positions[6] = {};
};

struct MapRecord {
    uint32_t magic = 0;
    int32_t index = 0; // planet number, -1 for the space map
    int32_t image = 0;
    char* name = nullptr; // owned
    int32_t terrain = 0;
    int32_t space_hex = 0;
    Unit* units = nullptr;
    City* cities = nullptr;
    LandingZone* landing_zones = nullptr;
    tactical_map* view = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t last_hex = 0;
    HexState* hexes = nullptr; // owned, width x height
    HexSet* visible_set = nullptr;
    HexSet* placement_set = nullptr;
    MapRecord* next_of_owner = nullptr;
    int32_t space_docks = 0;
    int32_t initial_owner = 0;
    int32_t owner_race = 0;
    int32_t biodomes = 0;
    int32_t mines = 0;
    int32_t factories = 0;
    int32_t plants = 0;
    int32_t military_complexes = 0;
    int32_t tech_count = 0;
    int32_t war_turns = 0;
    int32_t turn_counter = 0;
    int32_t turn_order[8] = {};
    int32_t turn_position = 0;
    int32_t reserved_map = 0;
    PlayerViews player_views[8] = {};
    int32_t invader_race = 0;
    int32_t captured_count = 0;
    uint32_t planet_flags = 0;
};

// ---------------------------------------------------------------------------------------------
// Players

constexpr int PLAYER_SPARE_TEXT_SIZE = 24;

struct Player {
    int32_t race = 0;
    int32_t human = 0;
    int32_t prestige = 0; // the player's RP
    int32_t eliminated = 0;
    int32_t neutral = 0;
    int32_t tech_facilities = 0;
    int32_t ai_ground_savings = 0;
    int32_t last_income = 0;
    int32_t ground_rp_gained = 0;
    int32_t ground_rp_used = 0;
    int32_t rp_gained = 0;
    int32_t rp_used = 0;
    Unit* units = nullptr;
    City* cities = nullptr;
    MapRecord* planets = nullptr;
    uint32_t display_flags = 0;               // bit 0 hex grid, bit 1 unit strengths
    char* messages[MAX_PLAYER_MESSAGES] = {}; // owned
    int32_t message_count = 0;
    int32_t spare_word = 0;
    int32_t gifts_made = 0;
    char spare_text[PLAYER_SPARE_TEXT_SIZE] = {};
    int32_t homeworld_i = 0;
};

// ---------------------------------------------------------------------------------------------
// Relations between races (kept by the diplomacy model)

struct RaceRelation {
    int32_t threat_modifier = 0;
    int32_t attitude_modifier = 0;
    int32_t threat = 0;
    int32_t attitude = 0;
    int32_t at_war = 0;
    int32_t allied = 0;
    int32_t no_threat = 0;
};

// ---------------------------------------------------------------------------------------------
// The world's global tables

inline MapRecord space_map;
inline MapRecord planets[MAX_PLANETS];
inline int planet_count = 0;
inline Player players[MAX_PLAYERS];
inline int NumPlayers = 0;
// Player index of each race; meaningful only where race_has_player is set.
inline int32_t race_player[NUM_RACES] = {};
inline int32_t race_has_player[MAX_PLAYERS] = {};
inline RaceRelation race_relations[8][8] = {};

// The unit-type table (filled at start-up): unit_type_count records, then a terminator whose
// `race` is -1.
inline UnitType* unit_types = nullptr;
inline int unit_type_count = 0;

inline Unit* unit_free_list = nullptr;
inline int32_t ground_serials[NUM_RACES][GROUND_CLASS_COUNT] = {};
inline int32_t space_serials[NUM_RACES][SPACE_CLASS_COUNT] = {};

inline int32_t feature_hexes[MAX_FEATURE_HEXES] = {};
inline int feature_hex_count = 0;
inline int32_t black_hole_hexes[MAX_BLACK_HOLES] = {};
inline int black_hole_count = 0;
inline int32_t asteroid_hexes[MAX_ASTEROIDS] = {};
inline int asteroid_count = 0;

// The map shown and played now and its hex array, kept together.
inline MapRecord* current_map = nullptr;
inline HexState* current_hexes = nullptr;

// ---------------------------------------------------------------------------------------------
// Table operations

// The player index of a race, or -1 when the race has no player (or is not a race).
int player_index_of_race(int race);
// The player record of a race, or null when the race has none.
Player* player_of_race(int race);
// The player record of a player index, or null outside 0..NumPlayers-1.
Player* player_at(int index);

// Appends to the space-hex lists. A full list reports (311 features, 543 black holes,
// 792 asteroid fields) and keeps its entries: false.
bool add_feature_hex(int hex);
bool add_black_hole_hex(int hex);
bool add_asteroid_hex(int hex);
// Drops a hex from the asteroid list; the others keep their order. False when it is not listed.
bool remove_asteroid_hex(int hex);

// ---------------------------------------------------------------------------------------------
// Record allocation. Every unit, city, landing-zone and asteroid record of the world is made by
// these functions and listed while it exists, so that validation can tell a record from a stray
// pointer without ever reading through the pointer.

// A unit record for a new unit: the head of the free list when there is one, else a new record;
// zeroed either way. Null when memory runs out.
Unit* take_unit_record();
// Gives a unit record back to the heap (when the world is reset); it must be in no list.
void free_unit_record(Unit* unit);
// A new zeroed city record, or null when memory runs out; freed by free_city_record (its name too).
City* new_city_record();
void free_city_record(City* city);
// A new landing-zone node for the hex, or null.
LandingZone* new_landing_zone_record(int hex);
void free_landing_zone_record(LandingZone* node);
// A new zeroed asteroid-field record, or null.
AsteroidContent* new_asteroid_record();
void free_asteroid_record(AsteroidContent* content);
// Whether an address is a unit, city, landing-zone or asteroid record made above and not yet freed
// (a unit record stays one on the free list). Nothing is read through the address.
bool is_unit_record(const void* address);
bool is_city_record(const void* address);
bool is_landing_zone_record(const void* address);
bool is_asteroid_record(const void* address);
// Retires a killed unit's record: frees its owned name and route, clears it (magic 0, hex
// DEAD_UNIT_HEX, UF_DEAD) and puts it at the head of the free list. The caller has unlinked it
// from every other list.
void retire_unit_record(Unit* unit);
// Frees the owned name and route of a unit and forgets them.
void free_unit_name_and_route(Unit* unit);
