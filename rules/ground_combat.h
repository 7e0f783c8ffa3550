// Ground combat on a planet's tactical map. The attacker fires, then (unless return fire is
// barred) the defender; ground fire only destroys steps. The result goes into the same
// CombatResult as space combat, in the missile fields and the totals.
#pragma once

#include "rules/combat.h"
#include "world/unit_utils.h"

// Ground classes that matter to the fire (with GROUND_CLASS_MIL_INFANTRY and GROUND_CLASS_AA).
constexpr int GROUND_CLASS_INFANTRY = 5;
constexpr int GROUND_CLASS_HEAVIES = 6;
constexpr int GROUND_CLASS_AWAC = 28;
// The race whose ground fire an Awac spots for.
constexpr int RACE_SPOTTED_BY_AWAC = 2;

// Cover by terrain code (0..14; the space codes 0..6 hold -99 and are never used on planets).
constexpr int GROUND_TERRAIN_COUNT = 15;
inline constexpr int32_t ground_terrain_base[GROUND_TERRAIN_COUNT] = {-99, -99, -99, -99, -99, -99, -99, 0,
                                                                      0,   0,   1,   2,   1,   3,   4};
inline constexpr int32_t ground_terrain_max[GROUND_TERRAIN_COUNT] = {-99, -99, -99, -99, -99, -99, -99, 5,
                                                                     5,   5,   6,   7,   6,   8,   8};

// 1 when a combat took place.
int combat_g(Unit* attacker, Unit* defender, CombatResult* result, int no_return_fire);
// One side's fire; 1 when the target is destroyed by it.
int combat_g_fight(Unit* firing, Unit* target, int is_attacker, CombatResult* result);
// Cover points of the unit's hex: half the base when not entrenched, else base + entrenchment up
// to the terrain's maximum. A landing zone (and any code outside the tables) counts as clear.
int ground_terrain_defense(const Unit* unit);
