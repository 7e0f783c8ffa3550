// What the computer races know about strength: one summary record per race, counted from the race's
// player (its planets, cities, resource points and units by kind), and the searches that pick a
// unit to attack from a list of enemies ordered nearest first, with their reach and adjacency tests.
#pragma once

#include <cstdint>

#include "ai/move_choices.h"
#include "world/records.h"

// The summary of one race as last counted. The space fields leave out Transports of the first
// Transport class (8), Recons of the first Recon class (13), Orbital Stations (22) and Space Docks
// (26), which are counted apart; the ground fields leave out the economic classes 14..22.
struct RaceStrength {
    int32_t owned_planets = 0;
    int32_t owned_cities = 0;
    int32_t space_units = 0;
    int32_t space_strength = 0;
    int32_t space_remaining = 0;
    int32_t ground_units = 0;
    int32_t ground_strength = 0;
    int32_t ground_remaining = 0;
    int32_t biodome_units = 0;          // ground classes 14..17
    int32_t mine_units = 0;             // 18
    int32_t factory_units = 0;          // 19
    int32_t plant_units = 0;            // 20
    int32_t military_complex_units = 0; // 21
    int32_t tech_facility_units = 0;    // 22
    int32_t dock_units = 0;             // space class 26
    int32_t station_units = 0;          // space class 22
    int32_t resource_points = 0;
    int32_t transport_units = 0; // space class 8 only
    int32_t recon_units = 0;     // space class 13 only
};

// One record per race; each stays as last counted until the race is counted again. Not saved.
inline RaceStrength race_strength[NUM_RACES] = {};

// The first complete count of each race after a reset, and whether it is still to be taken (set for
// every race by the reset, cleared when the race's baseline is taken). Not saved.
inline RaceStrength race_strength_baseline[NUM_RACES] = {};
inline int32_t race_strength_baseline_due[NUM_RACES] = {1, 1, 1, 1, 1, 1, 1};

// Counts the race's record afresh from its player's lists; the first count after a reset is also
// kept as the race's baseline. A race without a player keeps an empty record. Returns 1.
int compute_race_strength(int race);
// Empties every record and the baselines, and sets every race's baseline flag (a new war, a loaded
// game).
void reset_race_strength();

// The margin by which the class attack rank of a unit of the other race may exceed the own one
// before an attack on it needs a predicted kill: `base`, one more when the own race is much
// stronger in space than the other, two more when it is far stronger.
int ai_strength_margin(int own_race, int other_race, int base);

// Of the enemies in the list (nearest first) within `range` of the unit, the one with the least
// remaining strength; class -1 looks only at static (economic) units. Stops at the first entry
// beyond the range. Units of races the unit's race is not at war with are never chosen.
int can_attack(Unit* unit, int range, int unit_class, const AiUnitList& units, int* index);
// 1 when the attacker reaches the target (a flying ground unit strikes a ground unit only in its
// own hex).
int ai_target_in_range(const Unit* attacker, const Unit* target);
// 1 when an enemy unit stands next to the unit.
int ai_enemy_adjacent(const Unit* unit);
// The nearest enemy within the range whose remaining strength is at most `bound` (not the weakest).
int ai_find_weakest_unit(Unit* unit, int range, int bound, const AiUnitList& units, int* index);
