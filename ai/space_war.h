// The space war of one computer race for one space turn: the frame around the decisions of each of
// its space units (entry, the scenario targets, the unit loop, the preparation every unit gets, the
// exit) and the shared steps in whose terms the decisions are written: the guarded move, the
// candidate and enemy lists, resupply, retreat and the three ways of attacking.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/move_choices.h"
#include "rules/combat.h"
#include "world/records.h"

// The move guard: 1 while the unit being played may make its one move, 0 after it.
inline int32_t ai_may_move = 0;
// The current unit's candidate destinations, nearest first (as many as the map has hexes).
inline AiHexList ai_candidate_hexes;
// The enemy list of the last run of the space war (of any computer race), at most 2,048 entries,
// held by id so that a later run never reads a unit that died meanwhile.
constexpr int AI_ENEMY_LIST_CAPACITY = 2048;
inline AiUnitList ai_enemy_list;
inline int32_t ai_enemy_count = 0;
// The scenario targets: the planet hex the races of a battle are sent to, two further planets,
// the two rotation tables of scenario 13 (race 0, the other races) and their positions.
inline int32_t ai_scenario_target = 0;
inline int32_t ai_scenario_planet_a = 0;
inline int32_t ai_scenario_planet_b = 0;
inline int32_t ai_scenario_targets[2][3] = {};
inline int32_t ai_scenario_rotation[2] = {};
// The battle whose planets the values above were looked up for (-1: none this run). A battle loaded
// after its first turn looks them up again instead of sending its units to hex 0.
inline int32_t ai_scenario_looked_up = -1;
// The name of the planet the Schleinel of the last battle are sent to.
constexpr const char* AI_SCENARIO_26_TARGET = "Beacon";

// Called after each unit the space war has played (tests validate the world there).
inline void (*ai_after_unit_hook)() = nullptr;

// Plays every space unit of the race once. Race 0..6.
void ai_space_war(int race);
// Forgets the enemy list and the scenario values (a new war, a loaded game).
void ai_space_war_reset();

// What the shared steps work on: the unit being played, its race, its enemy list and the space
// war's combat result.
struct SpaceWarUnit {
    Unit* unit = nullptr;
    AiUnitRef self; // the unit by id: null once it died
    int race = 0;
    AiUnitList enemies;
    CombatResult result{};
    int hold = 0;
    int repaired = 0;
    int replaced = 0;
    bool end_war = false; // the race's whole space war ends after this unit
};
inline SpaceWarUnit ai_current;
// The unit being played while it lives; null after it died.
inline Unit* ai_live_current() {
    return ai_current.self.get();
}

// The shared steps, on ai_current. A step that returns bool says whether it ended the unit's turn
// (a move or an action was made).
// The trace lines of a refused or doubtful move name `source_file` (this module when null) and the call site.
bool ai_guarded_move(int destination, int call_site, const char* source_file = nullptr);
void ai_refresh_candidates();
// The refresh for any unit (space or planet): re-arms the move guard and lists the unit's
// destinations, nearest first. With `source_file`, a trace line names it and `line` when no
// unit is selected.
void ai_refresh_unit_candidates(Unit* unit, const char* source_file = nullptr, int line = 0);
void ai_refresh_enemies();
void ai_resupply();
bool ai_retreat(int threshold);
void ai_attack_after_move(int range);
bool ai_hit_and_run(int range);
bool ai_attack_sweep();
// The live units of the other races on the unit's map, nearest first.
void ai_spot_enemies_on_map();

// The decisions of one space unit, after its preparation; ends when a step ends the unit's turn.
void ai_space_unit_decisions();

// The target choice in space: 1 with the target's index in the list when one of the units within
// the range is worth attacking.
int ai_who_to_attack_space(int race, Unit* attacker, int range, const AiUnitList& units, int* index);
// The target choice on a planet's map, by the race's lists for the attacker's class, ring by ring.
int ai_who_to_attack_ground(int race, Unit* attacker, int range, const AiUnitList& units, int* index);
// An attack of the unit on the target (kind 0 in space, 1 on the ground) through the same steps as
// a human's attack, sent to the peers in a network game; 1 when support fire or a combat took place.
int do_ai_attack(Unit* attacker, Unit* target, int kind, CombatResult* result);
// The attacks (support fire or a combat took place) the computer players made since the start of
// the run; tests read it.
inline int64_t ai_attacks_made = 0;
