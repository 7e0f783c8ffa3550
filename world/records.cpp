#include "world/records.h"

#include <new>

#include "shell/diagnostics.h"
#include "world/address_set.h"
#include "world/heap.h"

City* hex_city(const HexState& h) {
    return h.hex_flags & HF_CITY ? static_cast<City*>(h.content) : nullptr;
}

MapRecord* hex_planet(const HexState& h) {
    return h.hex_flags & HF_PLANET ? static_cast<MapRecord*>(h.content) : nullptr;
}

AsteroidContent* hex_asteroid(const HexState& h) {
    return h.hex_flags & HF_ASTEROID ? static_cast<AsteroidContent*>(h.content) : nullptr;
}

int player_index_of_race(int race) {
    // A race without a player keeps a stale or -1 entry in race_player; only the mark counts.
    if (race < 0 || race >= NUM_RACES || !race_has_player[race]) return -1;
    const int index = race_player[race];
    if (index < 0 || index >= NumPlayers || index >= MAX_PLAYERS) return -1;
    return index;
}

Player* player_of_race(int race) {
    const int index = player_index_of_race(race);
    return index < 0 ? nullptr : &players[index];
}

Player* player_at(int index) {
    if (index < 0 || index >= NumPlayers || index >= MAX_PLAYERS) return nullptr;
    return &players[index];
}

// Appends to one of the fixed-size hex lists; a full list reports and stays as it is.
static bool append_hex(int32_t* list, int& count, int capacity, int hex, int code) {
    if (count < 0 || count >= capacity) {
        report_exception(code);
        return false;
    }
    list[count++] = hex;
    return true;
}

bool add_feature_hex(int hex) {
    return append_hex(feature_hexes, feature_hex_count, MAX_FEATURE_HEXES, hex, 311);
}

bool add_black_hole_hex(int hex) {
    return append_hex(black_hole_hexes, black_hole_count, MAX_BLACK_HOLES, hex, 543);
}

bool add_asteroid_hex(int hex) {
    return append_hex(asteroid_hexes, asteroid_count, MAX_ASTEROIDS, hex, 792);
}

bool remove_asteroid_hex(int hex) {
    const int count = asteroid_count < MAX_ASTEROIDS ? asteroid_count : MAX_ASTEROIDS;
    for (int i = 0; i < count; ++i) {
        if (asteroid_hexes[i] != hex) continue;
        for (int j = i + 1; j < count; ++j)
            asteroid_hexes[j - 1] = asteroid_hexes[j];
        asteroid_hexes[count - 1] = 0;
        asteroid_count = count - 1;
        return true;
    }
    return false;
}

// The records made and not yet freed, by kind.
static AddressSet& live_records(int kind) {
    static AddressSet sets[4];
    return sets[kind];
}
enum RecordKind { KIND_UNIT, KIND_CITY, KIND_LANDING_ZONE, KIND_ASTEROID };

// A zeroed record of type T, listed under its kind; null when memory runs out.
template <typename T> static T* new_record(int kind, const char* tag) {
    void* block = mem_alloc(sizeof(T), tag);
    if (!block) return nullptr;
    T* record = new (block) T{};
    live_records(kind).insert(record);
    return record;
}

template <typename T> static void free_record(int kind, T* record) {
    if (!record || !live_records(kind).erase(record)) return;
    record->~T();
    mem_free(record, sizeof(T));
}

Unit* take_unit_record() {
    if (Unit* unit = unit_free_list) {
        unit_free_list = unit->next_of_player;
        *unit = Unit{};
        return unit;
    }
    return new_record<Unit>(KIND_UNIT, "Unit");
}

void free_unit_record(Unit* unit) {
    if (!unit) return;
    free_unit_name_and_route(unit);
    free_record(KIND_UNIT, unit);
}

City* new_city_record() {
    return new_record<City>(KIND_CITY, "City");
}

void free_city_record(City* city) {
    if (!city) return;
    if (city->name) mem_free(city->name, text_block_size(city->name));
    city->name = nullptr;
    free_record(KIND_CITY, city);
}

LandingZone* new_landing_zone_record(int hex) {
    LandingZone* node = new_record<LandingZone>(KIND_LANDING_ZONE, "LandingZone");
    if (node) node->hex = hex;
    return node;
}

void free_landing_zone_record(LandingZone* node) {
    free_record(KIND_LANDING_ZONE, node);
}

AsteroidContent* new_asteroid_record() {
    return new_record<AsteroidContent>(KIND_ASTEROID, "AsteroidContent");
}

void free_asteroid_record(AsteroidContent* content) {
    free_record(KIND_ASTEROID, content);
}

bool is_unit_record(const void* address) {
    return live_records(KIND_UNIT).contains(address);
}
bool is_city_record(const void* address) {
    return live_records(KIND_CITY).contains(address);
}
bool is_landing_zone_record(const void* address) {
    return live_records(KIND_LANDING_ZONE).contains(address);
}
bool is_asteroid_record(const void* address) {
    return live_records(KIND_ASTEROID).contains(address);
}

void free_unit_name_and_route(Unit* unit) {
    if (!unit) return;
    if (unit->name) {
        mem_free(unit->name, text_block_size(unit->name));
        unit->name = nullptr;
    }
    if (unit->route) {
        const size_t entries = unit->route_length > 0 ? static_cast<size_t>(unit->route_length) : 0;
        mem_free(unit->route, entries * sizeof(int16_t));
        unit->route = nullptr;
    }
    unit->route_length = 0;
    unit->unit_flags &= ~UF_HAS_ROUTE;
}

void retire_unit_record(Unit* unit) {
    // A record already on the free list stays there once: listing it twice would hand the same
    // record out for two units.
    if (!unit || (unit->magic == 0 && (unit->unit_flags & UF_DEAD))) return;
    free_unit_name_and_route(unit);
    *unit = Unit{};
    unit->magic = 0;
    unit->hex = DEAD_UNIT_HEX;
    unit->unit_flags = UF_DEAD;
    unit->next_of_player = unit_free_list;
    unit_free_list = unit;
}
