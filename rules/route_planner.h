// The route planner of standing move orders: greedy depth-first searches toward a distant hex
// (one by distance, one by distance and step cost, five with a random factor), each with its
// detours cut out, scored by the cost of their steps; the cheapest is kept, shown and stored on
// the unit. It also answers whether a unit can reach a space hex at all.
#pragma once

#include <cstdint>

#include "world/records.h"

constexpr int ROUTE_AVOID_CAPACITY = 10;
constexpr int32_t ROUTE_NO_COST = 99999999;

// The best route of the last plan, start hex first, and the map it was planned on: its hex numbers
// are that map's, and no other map's view is ever lit or cleared by them.
inline int16_t planned_route[MAX_HEXES];
inline int32_t planned_route_length = 0;
inline int32_t planned_route_cost = ROUTE_NO_COST;
inline int32_t planned_route_found = 0;
inline MapRecord* planned_route_map = nullptr;

// Plans the best route from `from` to `to` on the map for the unit; 0 when found, -1 when none.
int plan_route(Unit* unit, int from, int to, MapRecord* map, int race);
// Whether a route leads over the space map from the unit (or its planet) to the space hex.
int route_exists(Unit* unit, int space_hex);
void set_route_avoid_hexes(int count, const int32_t* hexes);
// Lights the planned route on the map's view, when it was planned on that map; its length.
int show_planned_route(MapRecord* map);
// Forgets the plan, whatever map it was planned on, and clears it from the map's view when it was
// planned on that map; the length it had.
int discard_planned_route(MapRecord* map);
// Stores the planned route on the unit, when it was planned on the unit's map.
void store_unit_route(Unit* unit);
void free_unit_route(Unit* unit);
void show_unit_route(Unit* unit);
void hide_unit_route(Unit* unit);
// The cost of one route step: the hex's movement cost, or a whole turn next to an enemy.
int route_step_cost(Unit* unit, MapRecord* map, int hex);
// Cuts the detours out of a route in place; returns the new length.
int remove_route_loops(const MapRecord* map, int16_t* route, int length);
