// World validation and game-state checksums. The checks walk the web of world records at fixed
// points of the game (start of a war or battle, end of every player turn, saving and loading) and
// report every breach through the exception reporter; they repair nothing but one clamp of unit
// fuel. A pointer is followed only once it is known to be a live record of its kind (a unit, city
// or landing-zone record, a planet of the table): a stray pointer is reported, never read through.
// The checksums let network peers notice when their worlds differ.
#pragma once

#include <array>
#include <cstdint>

#include "world/records.h"

// Every player's race lies in 0..6 (3452).
void validate_player_races();
// The highest template index an asteroid field may name.
constexpr int ASTEROID_TEMPLATE_INDEX_LIMIT = 200;

// Every listed asteroid hex holds an asteroid field (3030, 3031, 3032, 3033).
void validate_asteroids();
// Every unit in a space hex's lower slot is a live unit (957).
void validate_space();
// Walks every player's unit and planet lists (3856, 3857, 3595, 956, 3617, 3858, 3131). A unit of
// another race than the player's is logged and counted without a report; fuel above the type's
// maximum is lowered to it. 1 when no unit stands in another race's list.
int check_player_unit_lists();
// The units of the map's list against their slots and the view's cells (3620, 3621, 684, 675,
// 676, 678, 680, 681, 682, 683). Nothing for a null map.
void validate_tacmap_units(const MapRecord* map);
// How a unit on a map disagrees with the pictures of its hex's cell in the map's view, which is
// drawn from the hex's slots (678, 680, 681, 682, 683), in the order the check above reports
// them; the codes that are not 0 come first. The unit's hex must be a cell of the view.
std::array<int, 3> unit_cell_breaches(const Unit& unit, const HexState& hex, const tactical_map* view);
// The names of the maps, units and cities and the landing-zone chains (9207, 9208), and the
// asteroid list (939, 940).
void walk_pointers();
void walk_planet(const MapRecord* map);
void check_planet_ownership(int player);
void check_city_ownership(int player);
// A planet without landing zones is logged and reported with 4421, "No LZs on planet".
void validate_lz_count(const MapRecord* planet);
// Every city of a planet's list names that planet (3872).
void validate_cities();
// Every unit of the space map's list is the lower-slot unit of its hex (3624).
void validate_double_units();
// Every unit of the map's list stands in the slot of its layer (668, 669, 670, 671).
void validate_skimmers(const MapRecord* map);
// Every unit in a slot of the map is a live unit (3598-3601, 3614, 3615); returns the number of
// occupied slots. For the world's own maps only the hexes that held a unit at the last check or
// were given one since (UnitSlot) are visited, in hex order, so the reports are those of a scan of
// every hex at a cost that follows the units, not the size of the maps.
int validate_planet_units(const MapRecord* map);
// The same check by a scan of every hex of the map: the reference for the check above.
int validate_planet_units_full_scan(const MapRecord* map);
void validate_all_planet_units();
// How many times validate_all_planet_units has run (for the benchmarks' share of a turn).
inline uint64_t planet_unit_checks = 0;
// All checks in order: player races, asteroids, space, player unit lists, the space map's units,
// pointers, each player's planets and cities, the space map's units again, each planet's units and
// landing zones, cities, and the space map's slots.
void validate_all();
// Called at the end of a unit's move; checks nothing.
void validate_move();

// Whether an address is one of the first planet_count entries of the planet table.
int is_planet_pointer(const void* address);
// Whether a view is the space map's view or a planet's view.
int is_map_view_pointer(const void* view);

// The checksums; sums are 32-bit and wrap.
class StateChecksum {
public:
    // Over the map's units whose type's race and class match (-1 matches any).
    int32_t checksum_units(const MapRecord* map, int race, int unit_class);
    int32_t checksum_cities(const MapRecord* map);
    int32_t checksum_map(const MapRecord* map);
    int32_t checksum_players();
    int32_t checksum_relations();
};
inline StateChecksum state_checksum;
