// The goals a computer race gives its space units once a turn: around each of its planets an enemy
// ship comes near, its ships close by fall back to a safer planet when outweighed, or fresh ships
// are sent when the own side is short; and the nearest own unit of each enemy marked weak is sent
// after it. Goals are hexes pushed on the units' goal-hex stacks; nothing moves here.
#pragma once

#include "world/records.h"

// The race's goals for this space turn. Returns 0.
int ai_goals(int race);
// The planet step. Returns 0.
int if_planet_under_attack(int race);
// The units of every other race (side -1) or of the race `side` on the map within the radius of the
// hex: their count, remaining strength and power. 1 when there is any.
int ai_sum_units_near_hex(MapRecord* map, int race, int side, int radius, int hex, int* count, int* strength,
                          int* power);
// Sends the race's units of at least the class's power rank, not too close and not too far, toward
// the hex until two of the three sums match the needed ones.
void ai_send_reinforcements(MapRecord* map, int hex, int race, int unit_class, int radius, int needed_count,
                            int needed_strength, int needed_power);
// Sends the race's units within 2 hexes of the hex to its nearest planet more than 2 hexes away.
void ai_withdraw_from_hex(MapRecord* map, int hex, int race);
// The weak-enemy step.
void ai_check_weak_enemies(int race);
