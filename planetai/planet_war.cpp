/*
 * Plays the computer's ground turn on a planet at war, as invader or as defender, in one walk over
 * the planet's units. planet_war resets the shared state pw, spends on replacements and then on
 * reinforcements or a bomb, and passes each unit of the race to play_unit, which prepares it and
 * ends in unit_decisions. The shared steps work on pw.enemies and ai_candidate_hexes, which belong
 * to one unit at a time and have to be refreshed before they are used. Because an attack or a move
 * can cost a unit its life, the steps that go on afterwards fetch it again through live().
 */
#include "planetai/planet_war.h"

#include <vector>

#include "ai/ai_stats.h"
#include "ai/checked_move.h"
#include "ai/ground_purchase.h"
#include "ai/guarded_move.h"
#include "ai/placement.h"
#include "ai/planet_care.h"
#include "ai/space_war.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "rules/attack_display.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace planetai {

namespace {

constexpr int SPACE_BATTLESHIP_CLASSES = 3; // space classes 0, 1 and 2
constexpr int NEUTRON_BOMB = 30;

bool unit_of_race(const Unit* unit, int race) {
    return unit && unit->type && unit->type->race == race;
}

// Hexes are numbered column by column, so the index is column * height + row. A missing map or a
// height of zero gives 0 instead of a division by zero.
int column_of(const MapRecord* map, int hex) {
    return map && map->height > 0 ? hex / map->height : 0;
}
int row_of(const MapRecord* map, int hex) {
    return map && map->height > 0 ? hex % map->height : 0;
}

// The defender's reinforcements: a third of its RP, when that is above 30.
void defender_reinforcements(int race, MapRecord* planet) {
    Player* player = player_of_race(race);
    if (!player) return;
    // The division drops the remainder: 92 gives 30 and buys nothing, while 93 gives 31 and does.
    const int budget = player->prestige / 3;
    if (budget > 30) ai_buy_ground_units_planet(race, budget, planet);
}

// The invader's neutron bomb strike from orbit, bought when its battleships hold the planet's orbit.
void invader_neutron_strike(int race, MapRecord* planet) {
    const int t = ai_race_traits[race][0];
    // The race's first trait sets the odds: a trait of 0 gives 26 percent, a trait of 3 gives 56.
    if (!ai_chance_percent(10 * t + 26, "ai_neutron_strike")) return;
    // Ships of the three classes are added up around the planet's space hex, and a single one is
    // enough.
    int battleships = 0;
    for (int unit_class = 0; unit_class < SPACE_BATTLESHIP_CLASSES; ++unit_class) {
        int power = 0;
        battleships += ai_cnt_units_nearby(&space_map, race, unit_class, planet->space_hex, 1, &power);
    }
    if (battleships <= 0) return;
    const int level = ai_compute_tech_level(1, race, NEUTRON_BOMB);
    const int type = type_index_of(true, race, NEUTRON_BOMB, level);
    // The index is checked before it is used on unit_types; a race without such a type ends the
    // strike here.
    if (type < 0 || type >= unit_type_count) return;
    const UnitType& bomb = unit_types[type];
    const int player = player_index_of_race(race);
    if (player < 0) return;
    const int price = bomb.econ ? game_query.econ_unit_price(planet, &bomb) : bomb.cost;
    if (players[player].prestige < price || !can_purchase_type(planet, player, type)) return;
    // The location search has to succeed and give a hex on this map before anything is announced
    // or built.
    int hex = -1;
    if (!ai_compute_location(planet, race, &bomb, &hex) || hex < 0 || hex > planet->last_hex) return;
    ai_purchase_line(bomb, price, false);
    ai_build_unit(player, type, hex, planet);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The shared steps

void ai_refresh_candidates(Unit* unit, const char* source_file, int line) {
    ai_refresh_unit_candidates(unit, source_file, line);
}

// The list is emptied first, so a unit off the map leaves it empty rather than holding the enemies
// of the unit before. It is sorted by distance from this unit, which makes an index into it valid
// only until the next refresh.
void refresh_enemies(Unit* unit) {
    pw.enemies.clear();
    if (!ai_unit_on_map(unit)) return;
    spot_ground_units(pw.race, unit->map, pw.enemies);
    ai_order_units_by_distance(unit, pw.enemies);
}

// Staying in place is not a move and orders nothing. The line is the caller's, so the move is
// reported under the place that asked for it.
void move_to(Unit* unit, int hex, int line) {
    if (!ai_unit_on_map(unit) || hex == unit->hex) return;
    ai_guarded_move(unit, hex, __FILE__, line);
}

// Picks from ai_candidate_hexes as the caller left it. The result is 1 once a destination is
// found, even if that is the unit's own hex.
int ai_withdraw(Unit* unit) {
    if (!ai_unit_on_map(unit)) return 0;
    int destination = unit->hex;
    if (!ai_move_awayfrom(unit, unit->hex, &destination, ai_candidate_hexes)) return 0;
    move_to(unit, destination, __LINE__);
    return 1;
}

// The chosen target of the list, null when the index is out of it or the target died.
static Unit* target_at(int index) {
    if (index < 0 || index >= static_cast<int>(pw.enemies.size())) return nullptr;
    return pw.enemies[static_cast<size_t>(index)].get();
}

// Returns 0 only if the unit is off the map or no target was picked. A target that is gone or too
// strong gives 1 without an attack. A negative limit switches the strength test off; with a limit
// of 5, a target of 10 with 2 destroyed and 2 damaged has 6 left and is spared.
int choose_and_attack(Unit* unit, int reach, int max_target_strength) {
    if (!ai_unit_on_map(unit)) return 0;
    int k = 0;
    if (!ai_who_to_attack_ground(pw.race, unit, reach, pw.enemies, &k)) return 0;
    Unit* target = target_at(k);
    if (!target) return 1;
    if (max_target_strength >= 0 && target->strength - target->destroyed - target->damaged > max_target_strength)
        return 1;
    do_ai_attack(unit, target, 1, &pw.result);
    return 1;
}

int ai_strike(Unit* unit, int j) {
    if (!ai_unit_on_map(unit)) return 0;
    refresh_enemies(unit);
    int k = 0;
    if (!ai_who_to_attack_ground(pw.race, unit, j, pw.enemies, &k)) return 0;
    ai_log(2, "Before attack n %d jj %d\n", static_cast<int>(pw.enemies.size()), k);
    // Held as a reference, not a bare pointer, so that get() can tell after the attack whether the
    // target still lives.
    const AiUnitRef target(target_at(k));
    if (!target.unit) return 1;
    const int hex_before = unit->hex;
    do_ai_attack(unit, target.unit, 1, &pw.result);
    // Only a unit left weak and short of ammunition by a close attack from where it stood falls back.
    unit = live();
    // A reach of 1 is the close attack. A unit of 10 with 4 destroyed and 2 damaged has 4 left and
    // falls back with 2 ammunition, but stays with 3.
    if (!ai_unit_on_map(unit) || unit->moves_used != 0 || j != 1 || unit->ammo > 2 ||
        unit->strength - unit->destroyed - unit->damaged > 4)
        return 1;
    // An attack that ended the unit's move leaves it unselected: it cannot fall back.
    if (game_state.selected_unit != unit) return 1;
    // The enemy list is still right unless the target died or the unit changed its hex, so it is
    // rebuilt only then.
    if (!target.get() || unit->hex != hex_before) refresh_enemies(unit);
    // The order matters: fresh candidates first, then the weighing against the enemies, then the
    // withdrawal that chooses from what remains.
    ai_refresh_candidates(unit, __FILE__, __LINE__);
    ai_avoid_enemy(pw.race, unit, j, pw.enemies, ai_candidate_hexes, 1, 0);
    ai_withdraw(unit);
    return 1;
}

void ai_attack_after_move(Unit* unit, int j) {
    // The pointer passed in may be stale after the move, so it is replaced before it is read.
    unit = live();
    if (!ai_unit_on_map(unit)) return;
    refresh_enemies(unit);
    choose_and_attack(unit, j);
}

void ai_repair_or_supply(Unit* unit) {
    // Drawn before the map test, so a unit off the map uses up a draw too. A draw for repair still
    // ends in supply when nothing is damaged.
    const int repair = ai_chance(0.66, "ai_repair_or_supply");
    if (!ai_unit_on_map(unit)) return;
    if (repair && unit->damaged > 0) {
        AiDrawScope scope("repair_unit");
        unit_actions.repair_unit(unit);
    } else {
        AiDrawScope scope("supply_unit");
        unit_actions.supply_unit(unit, 0, 0);
    }
}

void adjust_occupied(Unit* unit, int* hex) {
    if (!ai_unit_on_map(unit) || !hex || *hex < 0 || *hex > unit->map->last_hex) return;
    const HexState& h = unit->map->hexes[*hex];
    // A hex holds one unit in each of two layers, and only the unit's own layer can block it.
    const Unit* occupant = (unit->unit_flags & UF_UPPER) ? h.upper_unit : h.lower_unit;
    if (!occupant || occupant == unit) return;
    // If no candidate can be found, the wanted hex is left as it was, still occupied.
    int other = *hex;
    if (ai_move_closeto(unit, unit, *hex, &other, ai_candidate_hexes, 2)) *hex = other;
}

// ---------------------------------------------------------------------------------------------
// The frame

namespace {

const char* side_name(bool invader) {
    return invader ? "ai_planet_war_attack" : "ai_planet_war_defend";
}

// The preparation of one unit and its decisions (steps 1 to 17 of the walk).
void play_unit(Unit* unit) {
    const int race = pw.race;
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    ai_log(3, "\n ************************** \n\nai 0.1\n");
    if (!check_player_unit_lists()) report_exception(551);
    if (!unit) return report_exception(1938);
    if (unit->magic != UNIT_MAGIC) return report_exception(1937);
    if (!unit->type || unit->type->race != race) return report_exception(546);
    ai_log(3, "ai 0.2\n");
    // Comes before the test for economic units, which ends the turn of any such unit.
    if (!pw.invader) military_complex_step(unit);
    if (unit->type->econ) return;
    bring_unit_to_front(unit);
    if (unit->map != current_map) report_exception(pw.invader ? 3938 : 3937);
    // The selection refuses a unit that may not act now and leaves the selection as it was: such a
    // unit does nothing more this turn.
    ai_show_unit_selection(unit);
    if (game_state.selected_unit != unit) return;
    if (unit->hex < 0) return;
    if (!ai_unit_on_map(unit)) return;
    // Defending militia (classes 8 and 4) in a city hold it: they neither move, attack nor take
    // supply this turn.
    if (!pw.invader && (unit->type->unit_class == 8 || unit->type->unit_class == 4) &&
        (unit->map->hexes[unit->hex].hex_flags & HF_CITY))
        return;
    ai_log(3, "ai 0.7\n");
    if (game_state.log_level > 3 && debug_log) dump_unit(unit, debug_log);
    // Set before the decisions start, and cleared by the walk after the unit's turn.
    pw.self = AiUnitRef(unit);
    ai_refresh_candidates(unit, __FILE__, __LINE__);
    refresh_enemies(unit);
    ai_log(3, "ai 1\t Unit is %s %s at [%d,%d]\n", race_names[race], ground_class_name(unit->type->unit_class),
           column_of(unit->map, unit->hex), row_of(unit->map, unit->hex));
    unit_decisions(unit);
}

void planet_war(int race, bool invader) {
    if (!check_player_unit_lists()) report_exception(550);
    ai_log(1, "\n\nEnter %s ++++++++++\n", side_name(invader));
    pw = PlanetWarTurn{};
    pw.race = race;
    pw.invader = invader;
    ai_candidate_hexes.clear();
    if (game_state.game_over_flag) return;
    if (current_map == &space_map) return report_exception(1859);
    if (!current_map) return report_exception(1856);
    if (!is_race(race)) return report_exception(1962);
    MapRecord* planet = current_map;
    pw.planet = planet;
    pw.defending_race = planet->owner_race;
    // Without a war nothing is bought and no unit acts; the phase is ended only if it is the
    // computer's ground turn.
    if (!(planet->planet_flags & PF_AT_WAR)) {
        if (game_state.flags & GF_AI_GROUND_TURN) ai_ending_early();
        return;
    }
    // Replacements come first, so the defender's budget is a third of what they leave.
    ai_planet_replacements(planet, race);
    // Both kinds of purchase happen before the list of units is taken, so what is bought here
    // still acts this turn.
    if (invader) {
        invader_neutron_strike(race, planet);
        ai_log(3, "ai 0.06\n");
    } else {
        defender_reinforcements(race, planet);
    }
    // The units are taken by id before the walk: a unit that dies during another's turn is passed
    // over and the units behind it still get theirs; a unit bought during the walk waits for the
    // next turn.
    std::vector<AiUnitRef> units;
    for (Unit* u = planet->units; u; u = u->next_on_map)
        units.emplace_back(u);
    for (const AiUnitRef& ref : units) {
        if (game_state.game_over_flag) break;
        Unit* unit = ref.get();
        if (!unit || unit->map != planet) continue;
        // Worked out before the unit plays, since it may be gone when the hook below asks.
        const bool own = unit_of_race(unit, race);
        if (own)
            guarded(invader ? 9333 : 9332, invader ? "ai-planet-attack" : "ai-planet-defend", [&] { play_unit(unit); });
        ai_log(3, "ai 10.0 %d\n", ref.id);
        pw.self = AiUnitRef();
        if (own && after_unit_hook) after_unit_hook();
    }
    // Counted after the walk, so this turn's losses show. Economic units are left out. The
    // defender stays in the phase only with at least 4 units more than the others: against 4
    // foreign units, 7 leave early and 8 do not.
    if (!invader) {
        int own = 0;
        int foreign = 0;
        for (Unit* u = planet->units; u; u = u->next_on_map) {
            if (!is_live_unit(u) || u->type->econ) continue;
            (u->type->race == race ? own : foreign) += 1;
        }
        if (own < foreign + 4 && (game_state.flags & GF_AI_GROUND_TURN)) ai_ending_early();
    }
    ai_log(1, "Exit %s ++++++++++\n", side_name(invader));
}

} // namespace

void ai_planet_war_defend(int race) {
    planet_war(race, false);
}

void ai_planet_war_attack(int race) {
    planet_war(race, true);
}

} // namespace planetai

PlanetWarAi& planet_war_ai() {
    // Created on the first call; later calls return the same object, so its settings are shared by
    // all callers.
    static PlanetWarAi ai;
    return ai;
}
