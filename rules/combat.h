// Combat resolution: one unit attacks another. A fight is two steps: combat_fight works out the
// losses of both sides into a CombatResult without touching the units, and combat_update applies
// the result to the world (losses, experience, prestige, diplomacy, deaths). Every draw of chance
// goes through the counted generator so that peers sharing a seed reach the same results; all
// factors are doubles.
#pragma once

#include <cstdint>

#include "shell/cursor.h"
#include "world/records.h"

// The outcome of one combat. Pairs are indexed [0] attacker, [1] defender; apart from the fired
// flags, a pair holds what happened to that side. Outcome codes: 0 no loss, 1 hit, 2 destroyed.
struct CombatResult {
    int32_t occurred = 0;
    int32_t kind = 0; // 0 space, 1 ground
    int32_t swapped = 0;
    int32_t distance = 0;
    Unit* attacker = nullptr;
    Unit* defender = nullptr;
    int32_t missile_fired[2] = {};
    int32_t beam_fired[2] = {};
    int32_t missile_outcome[2] = {};
    int32_t beam_outcome[2] = {};
    int32_t missile_damaged[2] = {};
    int32_t missile_destroyed[2] = {};
    int32_t beam_damaged[2] = {};
    int32_t beam_destroyed[2] = {};
    int32_t damaged_total[2] = {};
    int32_t destroyed_total[2] = {};
};

// Luck rows: {minimum, maximum, range} by ai_skill 0..4 and owner human (1) or not (0).
struct LuckEntry {
    double minimum, maximum, range;
};
inline constexpr LuckEntry luck_table[5][2] = {
    {{0.6, 1.1, 0.5}, {0.8, 1.2, 0.4}},   {{0.7, 1.2, 0.5}, {0.8, 1.2, 0.4}},     {{0.8, 1.2, 0.4}, {0.8, 1.2, 0.4}},
    {{0.9, 1.3, 0.4}, {0.9, 1.25, 0.35}}, {{1.0, 1.45, 0.45}, {0.9, 1.25, 0.35}},
};

// Space terrain codes 0..6 (of the firing unit's hex).
constexpr int SPACE_TERRAIN_COUNT = 7;
inline constexpr double missile_terrain_reduction[SPACE_TERRAIN_COUNT] = {0.0, 0.5, 0.3, 0.0, 0.1, 0.5, 0.0};
inline constexpr double missile_terrain_factor[SPACE_TERRAIN_COUNT] = {1.0, 1.0, 1.0, 1.5, 1.5, 1.5, 1.5};
inline constexpr double beam_terrain_reduction[SPACE_TERRAIN_COUNT] = {0.0, 0.2, 0.2, 0.3, 0.5, 0.8, 0.0};
inline constexpr double beam_terrain_bonus[SPACE_TERRAIN_COUNT] = {1.0, 1.0, 1.0, 1.5, 1.5, 1.5, 1.0};

// Range factors by hex distance; distances of 7 and more use the last entry (no effect).
constexpr int RANGE_TABLE_SIZE = 8;
inline constexpr double missile_range_factor[RANGE_TABLE_SIZE] = {1.0, 1.0, 0.9, 0.7, 0.0, 0.0, 0.0, 0.0};
inline constexpr double beam_range_factor[RANGE_TABLE_SIZE] = {1.0, 1.0, 1.0, 0.9, 0.75, 0.5, 0.0, 0.0};

// Space class of the Manned Torpedo: it never survives a combat and draws no return fire.
constexpr int SPACE_CLASS_MANNED_TORPEDO = 12;

// 1 while combat results are applied: a selection made meanwhile is not sent to the peers.
inline int32_t combat_update_running = 0;

// Clears the result, then runs the space (kind 0) or ground (kind 1) combat with return fire
// allowed. Nonzero when a combat took place; any other kind returns 0.
int combat_fight(Unit* attacker, Unit* defender, int kind, CombatResult* result);
// The same with the no-return-fire argument passed on (support fire).
int combat_fight_once(Unit* attacker, Unit* defender, int kind, CombatResult* result, int no_return_fire);
// The empty step every caller takes between combat_fight and combat_update.
int combat_result_hook(CombatResult* result);
// Applies a result to the world. Returns 0.
int combat_update(CombatResult* result);
// Space combat: a missile exchange, then (when nobody died) a beam exchange.
int combat_s(Unit* attacker, Unit* defender, CombatResult* result, int no_return_fire);
// The evasion of a target against beams (1 or more evades completely).
double beam_evasion(const Unit* target, const Unit* attacker, int distance);
// The terrain code of a hex: space (ground 0) 0..6, ground (ground 1) 8..15; other values 0.
int terrain_index(const HexState* hex, int ground);
// The unit with the greater column faces left (mirrored), the other right; equal columns change
// nothing.
void face_combatants(Unit* attacker, Unit* defender);
// A space Manned Torpedo is marked destroyed on its side of the result.
void mark_torpedo_destroyed(Unit* unit, CombatResult* result, int side);
// Losses of a unit hit by something that is not a unit (ion storms, asteroids).
void calculate_beam_damage(int owner_is_human, int attack, int experience, int defence, int tech_level, int damaged,
                           int destroyed, int strength, int distance, int space_hex, int* destroyed_out,
                           int* damaged_out);

// The prediction under the pointer: the hex of the last one (-99 none), and whether one is shown
// (at start it counts as shown, so that the first refusal clears the gauges).
inline int32_t predicted_hex = -99;
inline int32_t prediction_shown = 1;
// The expected losses of an attack by the selected unit on a hex of the current map, shown in the
// gauges; returns the attack cursor, or null when no attack is possible there. The prediction
// fights on the real units with the generator set to a value fixed for the pair of hexes, and puts
// the generator and its counters back afterwards, so that the shared sequence is not changed.
const CursorShape* combat_predict(int hex);

// The pieces of the arithmetic, exposed for their checks.
// luck = minimum + fraction x range of the row (ai_skill clamped to 0..4).
double combat_luck(int ai_skill, int human, double fraction);
double missile_hex_factor(int distance, int terrain);
double beam_hex_factor(int distance, int terrain);
double experience_factor(int experience);
// The prestige a side's owner earns from the other side's losses.
int combat_prestige_gain(int prestige_value, int strength, int destroyed_total, int damaged_total);
// The experience points a killer earns.
int combat_kill_points(int prestige_value, int destroyed_total, int strength);
// Adds points and raises the level at 100 (at most level 5).
void add_experience_points(Unit* unit, int points);
// The combat entry of the unit actions: fight, the result hook and the update. 1 when a combat
// took place.
int combat_attack(Unit* attacker, Unit* defender, int kind);
