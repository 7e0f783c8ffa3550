// The ground war of a computer race on one planet for one ground turn: the frame both sides share
// (entry checks, reinforcements, the walk over the planet's units with the preparation every unit
// gets, a catch-all around each unit, the early end of the defender's war) and the steps the
// decisions are written in (candidate refresh, withdraw, strike, follow-up attack, care and the
// occupied-hex adjustment).
//
// The steps live in namespace `planetai`: the space war has steps of the same names that work on
// the space war's own current unit.
#pragma once

#include <cstdint>

#include "ai/ai_common.h"
#include "ai/move_choices.h"
#include "rules/combat.h"
#include "world/records.h"

namespace planetai {

// The working state of one call of either side; nothing in it outlives the call but what the unit
// actions changed in the world.
struct PlanetWarTurn {
    int race = 0;
    bool invader = false;
    int defending_race = 0; // the planet's owner, read once at entry
    MapRecord* planet = nullptr;
    CombatResult result{};
    AiUnitRef self;     // the unit whose turn it is, by id (null once it died)
    AiUnitList enemies; // the live units of the other races on the planet, nearest first
    int reach = 0;      // the distance or reach the current branch hands to the toolbox
    int free_city = 0;  // the free city hex of the city hunt (0: none)
    int aim_hex = 0;    // the invader's siege slot
};
inline PlanetWarTurn pw;

// Called after each unit of the walk (tests validate the world there).
inline void (*after_unit_hook)() = nullptr;

// The two sides. Race 0..6; the current map is the planet of the ground turn.
void ai_planet_war_defend(int race);
void ai_planet_war_attack(int race);

// The peacetime turn of the race on the current planet, which it owns and where no war runs.
void ai_planet_notwar(int race);
// The goal-hex stack as the peacetime posts use it: emptied, and its top entry (-1 when empty).
void ai_clear_goal_hexes(Unit* unit);
int ai_top_goal_hex(const Unit* unit);
// Called after each own unit of the peacetime walk (tests validate the world there).
inline void (*after_notwar_unit_hook)() = nullptr;

// The unit of the turn while it lives (null after it died).
inline Unit* live() {
    return pw.self.get();
}

// Re-arms the move guard and lists the unit's destinations again, nearest first; the trace line
// names `source_file` and `line` when no unit is selected.
void ai_refresh_candidates(Unit* unit, const char* source_file, int line);
// Rebuilds the enemy list (the live units of the other races on the map) ordered from the unit.
void refresh_enemies(Unit* unit);
// Moves the unit to the candidate farthest from where it stands; 1 when one was found.
int ai_withdraw(Unit* unit);
// Attacks the target of the unit within reach j; a unit left weak by a reach-1 attack falls back.
// 1 when a target was chosen.
int ai_strike(Unit* unit, int j);
// Attacks the target of the unit within reach j on a fresh enemy list, and nothing else.
void ai_attack_after_move(Unit* unit, int j);
// Repairs a damaged unit two times in three (the chance is drawn first), else supplies it.
void ai_repair_or_supply(Unit* unit);
// When the hex holds a unit in the unit's own layer, the candidate nearest it instead.
void adjust_occupied(Unit* unit, int* hex);
// A guarded move to the hex unless it is the unit's own; traced to the caller's line.
void move_to(Unit* unit, int hex, int line);
// The target of the unit within the reach on the current enemy list, attacked; 1 when one was
// chosen. `max_target_strength` (when >= 0) leaves alone a target stronger than that.
int choose_and_attack(Unit* unit, int reach, int max_target_strength = -1);
// The decisions of one unit after its preparation (both sides; pw.invader says which).
void unit_decisions(Unit* unit);
// The defender's military complex: one AA unit bought beside it when enemy aircraft come near.
void military_complex_step(Unit* complex);

} // namespace planetai

// The planetary computer players installed into the planetary slot.
class PlanetWarAi final : public PlanetaryAi {
public:
    void ai_planet_war_defend(int race) override { planetai::ai_planet_war_defend(race); }
    void ai_planet_war_attack(int race) override { planetai::ai_planet_war_attack(race); }
    void ai_planet_notwar(int race) override { planetai::ai_planet_notwar(race); }
    void ai_planet_reset() override { planetai::pw = planetai::PlanetWarTurn{}; }
};
PlanetWarAi& planet_war_ai();
