// How the computer players choose where a unit goes: the unit's reachable hexes are copied into a
// candidate list, ordered by distance, narrowed by the filters (enemies, planets, black holes,
// range) and one destination is picked by a move choice. Nothing here moves a unit or changes the
// world, except that the enemy filter's combat prediction draws from the counted generator.
//
// Candidate lists are the caller's: a vector of hexes, nearest first. Every choice takes a
// candidate only when it is strictly better than the best so far, so ties go to the first met.
#pragma once

#include <vector>

#include "ai/ai_common.h"
#include "world/records.h"

using AiHexList = std::vector<int32_t>;
using AiUnitList = std::vector<AiUnitRef>;

// The unit's reachable hex nearest the far hex (the only choice that lists the destinations
// itself). Found when that hex is not the unit's own; `out` keeps its value when far is the unit's
// own hex.
int ai_move_far(Unit* unit, int far_hex, int* out);
// The candidate farthest from the threat hex.
int ai_move_awayfrom(Unit* unit, int threat_hex, int* out, const AiHexList& candidates);
// Mode 1: next to the other unit's hex; else next to the given hex. Among the target's neighbours
// (in slot order) that are candidates, the one nearest the unit.
int ai_move_nextto(Unit* unit, Unit* other, int target_hex, int* out, const AiHexList& candidates, int mode);
// The candidate nearest the target (mode as above); the target itself ends the walk.
int ai_move_closeto(Unit* unit, Unit* other, int target_hex, int* out, const AiHexList& candidates, int mode);

// Stable orderings by distance, nearest first, so that equally near entries keep their order and
// seeded games repeat.
int ai_order_units_by_distance(const Unit* unit, AiUnitList& units);
int ai_order_hexes_from_unit(const Unit* unit, AiHexList& hexes);
int ai_order_hexes_from_hex(const MapRecord* map, int hex, AiHexList& hexes);

// Drops the candidates that are unsafe for the unit: near planets (with avoid_planets, on the space
// map), on or next to black holes the race has explored, and within the threat range of an enemy
// of a race at war (tolerant keeps hexes near a weaker enemy that the unit would destroy). Returns
// 1 when the list changed; the kept hexes are ordered from the unit.
int ai_avoid_enemy(int race, Unit* unit, int threat_range, const AiUnitList& enemies, AiHexList& candidates,
                   int avoid_planets, int tolerant);
// Drops the candidates farther than `range` from the hex; the rest ordered from the hex.
int ai_limit_range(const MapRecord* map, int hex, int range, AiHexList& candidates);
// A hex on a ring around a distant target, off to one side of the straight line.
int ai_find_approach_hex(Unit* unit, int target_hex, int* out);
