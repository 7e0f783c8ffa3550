// How the computer players look after their ground units on a planet: the list of the other races'
// units on a map (the enemy list of every planetary computer player), the replacements bought for
// damaged units at the start of a race's ground turn, a weak or unarmed flying unit sent home to a
// city of its race, and the striking of hexes out of a candidate list.
#pragma once

#include <vector>

#include "ai/ai_common.h"
#include "ai/move_choices.h"
#include "world/records.h"

// The most units spot_ground_units lists; the rest of the map's list is left out.
inline constexpr int AI_SPOT_CAPACITY = 15625;

// The live units of every race other than `race` on the map (allied, economic and static ones
// too), in the order of the map's unit list, held by id. `units` is cleared first; count (when
// given) gets the number listed. At most `capacity` units are listed.
void spot_ground_units(int race, MapRecord* map, std::vector<AiUnitRef>& units, int* count = nullptr,
                       int capacity = AI_SPOT_CAPACITY);

// Replacements for the race's damaged units on the planet at the start of its ground turn, while a
// ground war runs there and the race's player has more than 10 RP. For each damaged unit of the
// race, in list order: one elite draw ((skill + 1) x 10 %), one replacement draw (90 % for the
// guns and the AA, 35 % + 10 % a skill step for the rest) and, when that succeeds and no enemy
// stands next to the unit, the rules' replacements (elite on the first draw's success). Stops as
// soon as the player is down to 10 RP.
void ai_planet_replacements(MapRecord* planet, int race);

// Sends the selected flying unit (the move guard set) towards the nearest city of its race on the
// ground war's planet for supply or replacements. On the city: supplied when its remaining strength
// is above 7, else elite replacements. Beside a city whose air slot is taken it waits when weak and
// fuelled; else it moves to the city, or to the candidate nearest it, when its fuel reaches. Returns
// 1 when the unit's turn has been dealt with. `candidates` are the hexes the unit may move to.
int resupply_skimmer(Unit* unit, const AiHexList& candidates);

// Strikes every entry equal to one of the given hexes (those of 0 or more) out of the list, which is
// then in ascending hex order. Returns the number of entries left.
int ai_remove_hexes(const AiHexList& hexes, AiHexList& list);
