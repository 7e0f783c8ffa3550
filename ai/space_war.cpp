/*
 * Plays one computer race's turn on the space map and supplies the steps its units share with the
 * other AI code. ai_space_war sets up the battle's targets, takes a list of the race's units and
 * hands each to play_unit, which fills ai_current and the candidate hexes before it calls
 * ai_space_unit_decisions. The shared steps below work on the unit in ai_current, not on a
 * parameter, so that record must be set first. Moves draw on ai_candidate_hexes and attacks on
 * ai_current.enemies; both go stale once something moves or dies and have to be refreshed.
 */
#include "ai/space_war.h"

#include <algorithm>

#include "ai/checked_move.h"
#include "ai/guarded_move.h"
#include "ai/nearest.h"
#include "ai/race_strength.h"
#include "ai/space_dock.h"
#include "ai/unit_memory.h"
#include "rules/asteroids.h"
#include "rules/path_move.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int ORBITAL_STATION = 22;
constexpr int MERCHANT = 27;
constexpr int SPACE_DOCK = 26;

// Also false while the space map has no hexes, so a true result allows indexing space_map.hexes.
bool on_space(int hex) {
    return space_map.hexes && hex >= 0 && hex <= space_map.last_hex;
}

// The planets a battle's computer races look up by name on its first turns.
void look_up_scenario_targets(int scenario) {
    switch (scenario) {
    case 7:
        ai_scenario_planet_a = planet_hex_by_name("Harpy");
        ai_scenario_planet_b = planet_hex_by_name("Roc");
        break;
    case 8:
        ai_scenario_target = planet_hex_by_name("Hercules");
        break;
    case 9:
        ai_scenario_target = planet_hex_by_name("Victory");
        break;
    case 10:
        ai_scenario_target = planet_hex_by_name("Ranger");
        break;
    // Battle 13 fills two rows of three planets: row 0 for race 0 and row 1 for the other races.
    // push_scenario_goal reads them by the same row numbers.
    case 13: {
        const char* others[3] = {"Alpha", "Beta", "Gamma"};
        const char* race0[3] = {"Arjut", "Kerget", "Gershap"};
        for (int i = 0; i < 3; ++i) {
            ai_scenario_targets[0][i] = planet_hex_by_name(race0[i]);
            ai_scenario_targets[1][i] = planet_hex_by_name(others[i]);
        }
        break;
    }
    case 22:
        ai_scenario_target = planet_hex_by_name("Uranus");
        break;
    case 23:
        ai_scenario_planet_a = planet_hex_by_name("Darkwolf");
        ai_scenario_planet_b = planet_hex_by_name("Delos");
        break;
    case 26:
        ai_scenario_target = planet_hex_by_name(AI_SCENARIO_26_TARGET);
        break;
    case 27:
        ai_scenario_planet_a = planet_hex_by_name("Bootes");
        ai_scenario_planet_b = planet_hex_by_name("Mebsuta");
        break;
    default:
        break;
    }
}

// The goal a battle gives a unit without one.
void push_scenario_goal(Unit* unit, int race, int scenario) {
    switch (scenario) {
    case 7:
        // The shared target is set anew for each unit from its race, so the two sides head for
        // different planets although they use one variable.
        if (race == 5) ai_scenario_target = ai_scenario_planet_a;
        if (race == 4) ai_scenario_target = ai_scenario_planet_b;
        ai_push_goal_hex(unit, ai_scenario_target);
        break;
    case 8:
    case 9:
    case 10:
        ai_push_goal_hex(unit, ai_scenario_target);
        break;
    case 13: {
        const int table = race == 0 ? 0 : 1;
        // Hands the three planets out in turn, so the fleet splits up: the first unit without a
        // goal gets entry 0, the next 1, then 2, then 0 again. The position lasts across turns,
        // and a value outside 0 to 2 starts over.
        int& position = ai_scenario_rotation[table];
        if (position < 0 || position > 2) position = 0;
        ai_push_goal_hex(unit, ai_scenario_targets[table][position]);
        position = (position + 1) % 3;
        break;
    }
    case 22:
        if (race == 1) ai_push_goal_hex(unit, ai_scenario_target);
        break;
    case 23:
        if (race == 0) ai_scenario_target = ai_scenario_planet_a;
        if (race == 2) ai_scenario_target = ai_scenario_planet_b;
        ai_push_goal_hex(unit, ai_scenario_target);
        break;
    case 26:
        if (race == 5) ai_push_goal_hex(unit, ai_scenario_target);
        break;
    default:
        break;
    }
}

// Entry: the scenario targets. Returns false when the race's space war ends at once.
bool set_up_scenario(int race) {
    if (game_state.random_war) return true;
    const int scenario = game_state.scenario_index;
    const int turn = space_map.turn_counter;
    // Turn 1 clears what an earlier battle left behind. The lookup must come after it, or the new
    // targets would be wiped.
    if (turn == 1) {
        ai_scenario_target = ai_scenario_planet_a = ai_scenario_planet_b = 0;
        ai_scenario_rotation[0] = ai_scenario_rotation[1] = 0;
        ai_current.hold = 0;
    }
    // Later turns look the names up only if the remembered battle is a different one, as it is
    // after ai_space_war_reset has set it to -1.
    if (turn <= 1 || ai_scenario_looked_up != scenario) {
        look_up_scenario_targets(scenario);
        ai_scenario_looked_up = scenario;
    }
    // In battle 18 race 4 keeps its fleet still while the planets are looked up: turns 0 and 1.
    return !(scenario == 18 && race == 4 && turn <= 1);
}

// The preparation and decisions of one unit. Returns false when the race's space war ends.
void play_unit(Unit* unit, int race) {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    if (unit->magic != UNIT_MAGIC) return report_exception(1974);
    // The list of units was made before the first one was played, so each is checked again for
    // still being on the space map.
    if (unit->map != &space_map || !on_space(unit->hex)) return;
    ai_log(3, "ai 0.5 %s\n", space_class_name(unit->type->unit_class));
    const int unit_class = unit->type->unit_class;
    if (unit_class == ORBITAL_STATION || unit_class == MERCHANT) return;
    if (unit_class == SPACE_DOCK) {
        ai_space_dock(unit, race);
        return;
    }
    if (unit->map != current_map) report_exception(3936);
    unit_actions.show_unit_selection(unit);
    // The steps act on the selected unit, so a unit that could not be selected is not played.
    if (game_state.selected_unit != unit) return;

    // The shared steps read the unit and race from here, and the results of the unit played before
    // must not carry over.
    ai_current.unit = unit;
    ai_current.self = AiUnitRef(unit);
    ai_current.race = race;
    ai_current.enemies.clear();
    ai_current.repaired = ai_current.replaced = 0;

    int field = -1;
    // A field not yet explored takes the unit's whole turn. The mark is set whatever the
    // exploration brought, so the next unit near it does not repeat it.
    if (find_asteroid_near_hex(unit->hex, &field) && on_space(field) &&
        !(space_map.hexes[field].hex_flags & HF_AI_EXPLORED)) {
        AiDrawScope scope("explore_asteroid");
        explore_asteroid(unit);
        if (on_space(field)) space_map.hexes[field].hex_flags |= HF_AI_EXPLORED;
        return;
    }
    // Only a unit without a goal receives the battle's, so a goal still waiting is not buried
    // under a new one.
    if (!game_state.random_war && !ai_has_goal_hex(unit)) push_scenario_goal(unit, race, game_state.scenario_index);
    if (!ai_has_plan(unit)) ai_search_plan(unit);
    // Candidates come before enemies: ai_refresh_enemies applies the avoidance to the candidate
    // hexes, and building them afterwards would discard that.
    ai_refresh_candidates();
    ai_refresh_enemies();
    const int scenario = game_state.random_war ? -1 : game_state.scenario_index;
    if ((scenario == 12 || scenario == 16) && race == 4 && !ai_current.enemies.empty()) ai_current.hold = 1;
    ai_log(3, "ai 1\n");
    ai_space_unit_decisions();
}

} // namespace

// Returns the space war's state to that of a new game, including the race strengths and patrols
// kept by other modules. The battle number -1 makes the next set_up_scenario look the planets up
// again.
void ai_space_war_reset() {
    ai_may_move = 0;
    ai_candidate_hexes.clear();
    ai_enemy_list.clear();
    ai_enemy_count = 0;
    ai_scenario_target = ai_scenario_planet_a = ai_scenario_planet_b = 0;
    for (auto& table : ai_scenario_targets)
        std::fill(std::begin(table), std::end(table), 0);
    ai_scenario_rotation[0] = ai_scenario_rotation[1] = 0;
    ai_scenario_looked_up = -1;
    ai_current = SpaceWarUnit{};
    reset_race_strength();
    ai_patrol_reset();
}

void ai_space_war(int race) {
    if (!is_race(race)) return report_exception(1962);
    ai_log(1, "\n\nEntered ai_space_war %d %s ----------\n", race, race_names[race]);
    ai_current.result = CombatResult{};
    ai_current.end_war = false;
    ai_current.enemies.clear();
    ai_log(3, "\n ************************** \n\nai 0.1\n");
    const bool play = set_up_scenario(race);
    Player* player = player_of_race(race);
    if (play && player) {
        if (player->units && player->units->magic != UNIT_MAGIC) report_exception(1963);
        // The units are taken by id at the start: a unit that dies while others are played (its
        // record back on the free list) is never played, and a unit bought meanwhile waits for the
        // next turn.
        std::vector<AiUnitRef> units;
        for (Unit* u = player->units; u; u = u->next_of_player)
            units.emplace_back(u);
        for (const AiUnitRef& ref : units) {
            // Checked before each unit, because the one just played may have ended the game or, by
            // a battle's rule, the race's war.
            if (game_state.game_over_flag || ai_current.end_war) break;
            Unit* unit = ref.get();
            if (!unit) continue;
            guarded(9331, "ai-space-unit", [&] { play_unit(unit, race); });
            ai_log(3, "ai 10\n");
            if (ai_after_unit_hook) ai_after_unit_hook();
        }
    }
    game_state.selected_unit = nullptr;
    // The enemies listed for the last unit played are kept beyond the call. The list is cut to its
    // capacity before the count is taken, so the two agree.
    ai_enemy_list = ai_current.enemies;
    if (ai_enemy_list.size() > static_cast<size_t>(AI_ENEMY_LIST_CAPACITY))
        ai_enemy_list.resize(AI_ENEMY_LIST_CAPACITY);
    ai_enemy_count = static_cast<int32_t>(ai_enemy_list.size());
    ai_current.unit = nullptr;
    ai_current.self = AiUnitRef();
    ai_log(1, "Exit ai_space_war ----------\n");
}

// ---------------------------------------------------------------------------------------------
// The shared steps

bool ai_guarded_move(int destination, int call_site, const char* source_file) {
    // Moves the current unit through the four-argument overload. The result tells whether moving
    // was permitted when the call began, not whether the unit arrived; a missing unit or its own
    // hex gives false.
    Unit* unit = ai_live_current();
    const char* file = source_file ? source_file : __FILE__;
    if (!ai_tagged(unit) || destination == unit->hex) return false;
    const bool allowed = ai_may_move != 0;
    ai_guarded_move(unit, destination, file, call_site);
    return allowed;
}

// Rebuilds the candidate hexes of a unit, ordered from where it stands, and permits a move again.
// The old list is cleared first, so a unit without destinations leaves it empty and not filled
// with another unit's hexes.
void ai_refresh_unit_candidates(Unit* unit, const char* source_file, int line) {
    ai_may_move = 1;
    ai_candidate_hexes.clear();
    if (!ai_tagged(unit)) return;
    if (unit->unit_flags & UF_DEAD) report_exception(3831);
    int32_t* list = nullptr;
    const int n = ai_list_destinations(unit, &list);
    if (n > 0 && list) {
        ai_candidate_hexes.assign(list, list + n);
        if (source_file && !game_state.selected_unit) trace_line(source_file, line);
        ai_order_hexes_from_unit(unit, ai_candidate_hexes);
    }
}

void ai_refresh_candidates() {
    ai_refresh_unit_candidates(ai_live_current());
}

void ai_refresh_enemies() {
    Unit* unit = ai_live_current();
    ai_current.enemies.clear();
    if (current_map != &space_map) return report_exception(3838);
    if (!ai_unit_on_map(unit)) return;
    Unit** list = nullptr;
    const int n = list_visible_enemies(&list, ai_current.race, -1, -1, 1);
    for (int i = 0; i < n && list; ++i)
        ai_current.enemies.emplace_back(list[i]);
    if (ai_current.enemies.empty()) return;
    const int unit_class = unit->type->unit_class;
    // Classes 8 and 9 and ships of range below 2 get margin 0, the others 2. A ship that must be
    // adjacent to attack could not close in if it kept its distance.
    const bool cautious = unit_class == 8 || unit_class == 9 || unit->type->range < 2;
    ai_avoid_enemy(ai_current.race, unit, cautious ? 0 : 2, ai_current.enemies, ai_candidate_hexes, 1,
                   cautious ? 0 : 1);
    ai_order_units_by_distance(unit, ai_current.enemies);
}

void ai_spot_enemies_on_map() {
    Unit* unit = ai_live_current();
    ai_current.enemies.clear();
    if (!ai_unit_on_map(unit)) return;
    // Takes every live unit of another race on the map, with no test for visibility or war, and
    // leaves the candidate hexes alone. Both differ from ai_refresh_enemies.
    for (Unit* u = unit->map->units; u; u = u->next_on_map)
        if (is_live_unit(u) && u->type->race != unit->type->race && u->hex >= 0) ai_current.enemies.emplace_back(u);
    ai_order_units_by_distance(unit, ai_current.enemies);
}

void ai_resupply() {
    Unit* unit = ai_live_current();
    if (!ai_unit_on_map(unit)) return;
    // A damaged unit repairs in about two of three cases and takes supplies otherwise; an
    // undamaged one takes supplies without a draw.
    if (unit->damaged >= 1 && ai_chance(0.66, "ai_resupply")) {
        AiDrawScope scope("repair_unit");
        ai_current.repaired = unit_actions.repair_unit(unit);
    } else {
        AiDrawScope scope("supply_unit");
        unit_actions.supply_unit(unit, 0, 0);
    }
}

// Tries to bring the unit out of danger and returns true only if a permitted move was made.
// Callers set the margins first, as the hex is picked from the candidates.
bool ai_retreat(int threshold) {
    Unit* unit = ai_live_current();
    if (!ai_unit_on_map(unit)) return false;
    int out = unit->hex;
    if (unit->map == &space_map) {
        int strong = -1;
        if (find_nearest_unittype(&space_map, ai_current.race, ai_current.race, 3, unit->hex, &strong, 1)) {
            const bool picked = ai_move_closeto(unit, unit, strong, &out, ai_candidate_hexes, 2);
            // Shelter with a strong ship is sought only from beyond the threshold. With threshold
            // 2, a unit 3 hexes away closes in, while one already at 2 moves away from its present
            // hex instead.
            if (picked && hex_distance(&space_map, unit->hex, strong) > threshold)
                return ai_guarded_move(out, __LINE__);
        }
    }
    if (ai_move_awayfrom(unit, unit->hex, &out, ai_candidate_hexes) && out != unit->hex)
        return ai_guarded_move(out, __LINE__);
    return false;
}

// The target of the unit among the list: by the space choice on the space map, else by the ground one.
static int choose_target(Unit* unit, int range, const AiUnitList& list, int* index) {
    if (unit->map == &space_map) return ai_who_to_attack_space(ai_current.race, unit, range, list, index);
    return ai_who_to_attack_ground(ai_current.race, unit, range, list, index);
}

// True means that a target was found and the attack was called, not that it succeeded. The index
// is checked against the list before it is used.
static bool pick_and_attack(int range, const AiUnitList& list, int mode) {
    Unit* unit = ai_live_current();
    int index = -1;
    if (!choose_target(unit, range, list, &index)) return false;
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    Unit* target = list[static_cast<size_t>(index)].get();
    if (!target) return false;
    do_ai_attack(unit, target, mode, &ai_current.result);
    return true;
}

void ai_attack_after_move(int range) {
    Unit* unit = ai_live_current();
    if (!ai_unit_on_map(unit)) return;
    if (unit->map == &space_map) {
        // A move changes what is in sight and in range, so the list is made anew before a target
        // is picked.
        ai_refresh_enemies();
        pick_and_attack(range, ai_current.enemies, 0);
    } else {
        ai_spot_enemies_on_map();
        pick_and_attack(range, ai_current.enemies, 1);
    }
}

// Returns true once a target has been attacked, whether or not the unit then falls back; callers
// take that as the end of its turn. Only false leaves the unit free to act.
bool ai_hit_and_run(int range) {
    Unit* unit = ai_live_current();
    if (!ai_unit_on_map(unit)) return false;
    const bool space = unit->map == &space_map;
    int index = -1;
    if (!choose_target(unit, range, ai_current.enemies, &index)) return false;
    if (index < 0 || index >= static_cast<int>(ai_current.enemies.size())) return false;
    ai_log(2, "Before attack n %d jj %d\n", static_cast<int>(ai_current.enemies.size()), index);
    // Copied rather than referred to in the list, because the refresh below clears that list. It
    // is also how the target's death is noticed.
    const AiUnitRef target = ai_current.enemies[static_cast<size_t>(index)];
    Unit* t = target.get();
    if (!t) return false;
    const int hex_before = unit->hex;
    do_ai_attack(unit, t, space ? 0 : 1, &ai_current.result);
    // The unit fights on only when it survived untouched in place, short of ammunition and weak.
    if (!ai_live_current() || unit->moves_used > 0 || range != 1 || unit->ammo > 2 ||
        unit->strength - unit->destroyed - unit->damaged > 4)
        return true;
    if (!target.get() || unit->hex != hex_before) {
        if (space)
            ai_refresh_enemies();
        else
            ai_spot_enemies_on_map();
    }
    // Candidates are rebuilt first and the avoidance applied after, since the rebuild would
    // discard it; the retreat then picks from the result.
    ai_refresh_candidates();
    ai_avoid_enemy(ai_current.race, unit, range, ai_current.enemies, ai_candidate_hexes, 1, 0);
    ai_retreat(range);
    return true;
}

bool ai_attack_sweep() {
    Unit* unit = ai_live_current();
    if (!ai_unit_on_map(unit)) return false;
    // Near ranges come first and the first attack ends the sweep, so a unit attacks once at most.
    // The enemies must have been refreshed beforehand, as the sweep uses the list as it is.
    for (int range = 1; range <= unit->type->range; ++range) {
        trace_time(__FILE__, __LINE__);
        yield_and_animate();
        if (pick_and_attack(range, ai_current.enemies, 0)) return true;
    }
    return false;
}
