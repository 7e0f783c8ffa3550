// The stored images of the world records: little-endian, field by field, at the sizes and offsets
// of the save file. Every pointer is stored as a 32-bit key that `PointerKeys` gives and relocates
// (world/byte_io.h). A reader fills its record only when the whole image was read and every key
// was known; otherwise it returns false and leaves the record as it was.
#pragma once

#include <cstddef>

#include "world/byte_io.h"
#include "world/records.h"

constexpr size_t UNIT_TYPE_RECORD_SIZE = 136;
constexpr size_t UNIT_RECORD_SIZE = 188;
constexpr size_t MAP_RECORD_SIZE = 388;
constexpr size_t HEX_STATE_RECORD_SIZE = 32;
constexpr size_t CITY_RECORD_SIZE = 28;
constexpr size_t ASTEROID_RECORD_SIZE = 60;
constexpr size_t PLAYER_RECORD_SIZE = 504;
constexpr size_t RACE_RELATION_RECORD_SIZE = 28;

void write_unit_type(ByteWriter& w, const UnitType& t);
bool read_unit_type(ByteReader& r, UnitType& t);

void write_unit(ByteWriter& w, const Unit& u, const PointerKeys& keys);
bool read_unit(ByteReader& r, Unit& u, const PointerKeys& keys);

void write_map_record(ByteWriter& w, const MapRecord& m, const PointerKeys& keys);
bool read_map_record(ByteReader& r, MapRecord& m, const PointerKeys& keys);

// The hex's content is stored with the kind its flags name (city, planet, asteroid field).
void write_hex_state(ByteWriter& w, const HexState& h, const PointerKeys& keys);
bool read_hex_state(ByteReader& r, HexState& h, const PointerKeys& keys);

void write_city(ByteWriter& w, const City& c, const PointerKeys& keys);
bool read_city(ByteReader& r, City& c, const PointerKeys& keys);

void write_asteroid(ByteWriter& w, const AsteroidContent& a);
bool read_asteroid(ByteReader& r, AsteroidContent& a);

void write_player(ByteWriter& w, const Player& p, const PointerKeys& keys);
bool read_player(ByteReader& r, Player& p, const PointerKeys& keys);

void write_race_relation(ByteWriter& w, const RaceRelation& rel);
bool read_race_relation(ByteReader& r, RaceRelation& rel);
