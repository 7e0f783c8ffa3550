// Where a computer race places a unit it buys: one of the hexes where the rules let its player buy
// the type on the map, chosen by the unit's class and the situation (transports away from the
// enemy, warships toward it, docks and stations beside the race's planets, economic units beside
// cities with few, militia on and around cities, guns and anti-aircraft around military complexes,
// a neutron bomb on a cluster of enemy units). And the order of a planet's landing zones by
// distance.
#pragma once

#include "world/records.h"

// Chooses the hex for a unit of the type bought by the race on the map (space map or planet).
// Returns 1 with the hex in `out_hex` when the purchase should go ahead; 0 when no hex suits (out
// is -1 when the rules offer no hex at all, else the first offered hex). The race's strength record
// is read as last computed. May draw from the counted generator (a warship's course, a neutron
// bomb's target).
int ai_compute_location(MapRecord* map, int race, const UnitType* type, int* out_hex);

// Reorders the hexes held in the planet's landing-zone list from nearest to farthest from the hex
// (equal distances keep their order; the nodes stay linked as they were).
void ai_sort_lz_by_distance(MapRecord* planet, int hex);
