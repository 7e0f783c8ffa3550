// The computer players' nearest-thing searches: each walks one list of the world, keeps the entries
// that pass its filters and hands back the hex of the one nearest a given hex (strictly nearer wins,
// so of equals the first in list order). "Found" is 0 or 1; the out hex keeps the stated default
// when nothing is found.
#pragma once

#include "world/records.h"

// The nearest planet of owner race t (-1 any) whose space hex race s has explored. Out starts as
// the given hex.
int find_nearest_planet(int s, int t, int hex, int* out);
// The nearest unit of race t (-1: any race at war with s; t = s: the own race) on the map. Out -1
// when none.
int find_nearest_enemy(MapRecord* map, int s, int t, int hex, int* out);
// The nearest unit of the unit's race that asked for help (the unit itself included).
int find_unit_needing_help(MapRecord* map, Unit* unit, int* out);
// The nearest unit of class k (or, with by_rank on the space map, of a class ranked at least as
// powerful), filtered as find_nearest_enemy.
int find_nearest_unittype(MapRecord* map, int s, int t, int k, int hex, int* out, int by_rank);
// The nearest own Tender or Space Dock (a tie goes to the dock). Out untouched when none.
int find_nearest_repair_source(MapRecord* map, Unit* unit, int* out);
// On the planet of the ground war being played: the race's nearest city, the nearest landing zone,
// and the nearest economic unit (an adjacent one of any race first). Out starts as the given hex.
int find_nearest_city(int race, int hex, int* out);
int find_nearest_lz(int hex, int* out);
int find_nearest_econ(int race, int hex, int* out);
// The unit in the hex's lower slot (space map, or slot 1) or upper slot (slot 0 on a planet); the
// unit may come back null. Returns 1.
int unit_in_hex_slot(int hex, Unit** unit, MapRecord* map, int slot);
