// Read-only counts of units near a hex, by race and class, with the strength measure they share,
// and the choice of the planet where a transport picks up troops. They change nothing in the world.
#pragma once

#include "world/records.h"

// Remaining over full strength times the unit's attack weight (beam + missiles on the space map,
// soft + hard attack elsewhere, carried units included), in integer arithmetic truncated toward
// zero. A unit of full strength 0 has no power.
int ai_unit_power(const Unit* unit);

// The race's units on the map, walked over the race's player list. With class -1, militia classes
// (4 and 8, compared by number only) are left out when `exclude_militia` is set and static units when
// `exclude_static` is; `power` gets the sum of their unit power. With a class, only that class
// counts and power stays 0.
int ai_count_unit_type(MapRecord* map, int race, int unit_class, int exclude_militia, int exclude_static, int* power);
// 1 when a unit of the map (race and class -1 for any) stands within `distance` of the hex.
int ai_unit_near_hex(MapRecord* map, int race, int unit_class, int hex, int distance);
// The number of such units, with their power sum.
int ai_cnt_units_nearby(MapRecord* map, int race, int unit_class, int hex, int distance, int* power);
// The static units of the race (-1 any) within the distance.
int ai_cnt_econ_nearby(MapRecord* map, int race, int hex, int distance);
// The units carried by the race's transports (space classes 8, 9) within the distance of the space
// hex, with the power sum of the carried units.
int ai_cnt_units_on_trans_nearby(int race, int hex, int distance, int* power);
// The free cargo room of the race's transports within the distance of the space hex.
int ai_cnt_transport_room_nearby(int race, int hex, int distance);
// The planet (owned by the race, no ground war) where the transport should load troops: the
// nearest with at least capacity + 6 of the race's non-militia, non-static units, else the nearest.
int ai_find_planet_to_load_from(int race, Unit* transport, int* out_hex, MapRecord** out_planet);
