#include "mapscreen/hex_input.h"

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/sound_port.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

constexpr int SELECT_SOUND = 4;

// Why a click that the rules refuse changed nothing, for the message line.
constexpr const char* TEXT_OUT_OF_RANGE = "Target out of range";
constexpr const char* TEXT_FIRED_ALREADY = "This unit cannot fire again this turn";
constexpr const char* TEXT_NO_AMMUNITION = "This unit has no ammunition left";
constexpr const char* TEXT_CANNOT_ATTACK = "This unit cannot attack that target";
constexpr const char* TEXT_ATTACK_OFF = "Attack switched off on this hex: Space switches it on";
constexpr const char* TEXT_ON_ROUTE = "This unit follows a long-range nav order";
constexpr const char* TEXT_NO_MOVES = "This unit has no moves left";
constexpr const char* TEXT_OUT_OF_REACH = "Out of reach this turn";
constexpr const char* TEXT_CANNOT_STOP = "The unit cannot stop on that hex";
constexpr const char* TEXT_GROUND_TURN = "Ground units move in the planet's ground turn";

bool network_game() {
    return (game_state.flags & GF_NETWORK) != 0;
}

bool locally_played(const Unit* unit) {
    return unit && unit->owner == net_port().mpp_local_player();
}

bool on_map(const Unit* unit) {
    return is_live_unit(unit) && unit->map && unit->map->hexes && unit->hex >= 0 && unit->hex <= unit->map->last_hex;
}

void selection_sound() {
    sound_port().play_sound(SELECT_SOUND, 31, 64, 1, 0);
}

void redraw_and_present() {
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
}

// The selected unit shown as every selection shows it: its cell selected, the movement colours,
// the unit menu and the unit panel.
bool show_selection(int report) {
    Unit* unit = game_state.selected_unit;
    if (!on_map(unit)) {
        report_exception(report);
        return false;
    }
    select_menu(MENU_UNIT_MODE);
    select_cell(unit->view, unit->hex, 1);
    set_movement_highlight_mode();
    refresh_unit_info(unit->hex, 0);
    return true;
}

// A unit that has no moves left stops blinking when it loses the selection.
void stop_blink_if_spent(Unit* previous, Unit* now) {
    if (!on_map(previous) || previous == now) return;
    if (game_query.unit_has_moves_left(previous) || previous->type->econ) return;
    set_cell_blink(previous->view, previous->hex, 0);
}

void log_move(const Unit* unit, int hex) {
    if (game_state.combat_log_on != 1 || !combat_log) return;
    const UnitType& t = *unit->type;
    int from_column = 0, from_row = 0, to_column = 0, to_row = 0;
    hex_to_xy(unit->map, &from_column, &from_row, unit->hex);
    hex_to_xy(unit->map, &to_column, &to_row, hex);
    stream_printf(combat_log, "Human moves %s unit %s [%s] from [%d,%d] to [%d,%d].\n", t.ground ? "Planet" : "Space",
                  t.ground ? ground_class_name(t.name_index) : space_model_name(t.name_index), race_name(t.race),
                  from_column, from_row, to_column, to_row);
}

// A click on a planet of the space map with nothing selected: the player goes down to it when
// the race of the space player may.
void planet_click(int hex) {
    const int player = game_query.whose_turn(&space_map);
    if (space_map.turn_position < 0) return report_exception(403);
    if (player < 0 || player >= MAX_PLAYERS) return;
    const int race = players[player].race;
    const HexState& h = space_map.hexes[hex];
    if (!(h.explored & (1u << race)) || game_state.selected_unit || !is_main_screen_current()) return;
    MapRecord* planet = hex_planet(h);
    if (!planet) return report_exception(3007);
    if (planet->magic != MAP_MAGIC) return report_exception(3008);
    game_state.ground_planet = planet;
    if (!game_query.race_on_planet(race, planet)) return;
    const bool starts = game_query.planet_has_enemy(planet);
    const bool continues = !starts && game_query.ground_war_continues(planet);
    if (starts || continues) {
        if (ask_ground_war)
            ask_ground_war(planet, continues ? 1 : 0);
        else
            unit_actions.goto_ground(planet);
    } else if (game_query.planet_fully_held(planet)) {
        unit_actions.goto_ground(planet);
    }
}

// A click with a unit selected that neither moved, attacked nor selected: the message line says
// why. An enemy the viewer sees was out of the unit's fire; an empty hex was out of its reach. A
// unit the viewer does not see is never mentioned.
void explain_refusal(const Unit* unit, int hex) {
    const HexState& h = current_map->hexes[hex];
    const tactical_map* view = current_map->view;
    const bool units_shown = view && hex < view->cell_count && cell_units_shown(view, hex);
    const Unit* enemy = nullptr;
    for (const Unit* u : {h.lower_unit, h.upper_unit})
        if (units_shown && is_live_unit(u) && u->owner != unit->owner && !u->type->econ) enemy = u;
    const char* why = nullptr;
    if (enemy) {
        if (unit->unit_flags & UF_DONE)
            why = TEXT_FIRED_ALREADY;
        else if (unit->ammo <= 0)
            why = TEXT_NO_AMMUNITION;
        else if (!game_query.hex_in_unit_range(unit, hex))
            why = TEXT_OUT_OF_RANGE;
        else if (attack_off_at(hex))
            why = TEXT_ATTACK_OFF;
        else
            why = TEXT_CANNOT_ATTACK;
    } else if (units_shown && (h.lower_unit || h.upper_unit)) {
        return; // an own unit that cannot be selected: nothing to explain
    } else if (is_valid_destination(hex)) {
        // A lit hex the move was refused on: something the move table did not know of stands
        // there. A hex out of reach says only that, whatever the viewer cannot see on it.
        why = TEXT_CANNOT_STOP;
    } else if (unit->unit_flags & UF_HAS_ROUTE) {
        why = TEXT_ON_ROUTE;
    } else if (!game_query.unit_has_moves_left(unit)) {
        why = TEXT_NO_MOVES;
    } else {
        why = TEXT_OUT_OF_REACH;
    }
    show_message(why, 1);
}

// After an attack: the cells' markers show what the combat left (set after the combat's own
// update, so that a damaged or destroyed unit is not drawn as it was before), the panel follows
// the selection, and the hover fields show the hex afresh.
void after_attack(Unit* attacker, Unit* defender, int hex) {
    for (Unit* u : {attacker, defender})
        if (on_map(u) && u->view) set_cell_markers(u->view, u->hex, !(u->unit_flags & UF_DONE), u->damaged > 0);
    clear_last_moved_unit();
    Unit* selected = game_state.selected_unit;
    if (selected && selected == attacker && on_map(selected)) {
        refresh_unit_info(selected->hex, 0);
        select_menu(MENU_UNIT_MODE);
    } else {
        refresh_unit_info(-1, 0);
        select_menu(MENU_MAIN_MODE);
    }
    map_screen_port().show_hex_info(-1, 0);
    map_screen_port().show_hex_info(hex, 0);
    redraw_and_present();
}

// An attack by the selected unit on the unit in the hex. The attack runs through the public action,
// the same one a peer replays: it is sent first, support fire answers, the fight is fought, and the
// attacker's move ends as it ends on every machine.
void attack_hex(Unit* attacker, int hex) {
    const bool space = attacker->map == &space_map;
    Unit* defender = space ? attacker->map->hexes[hex].lower_unit.get() : find_target_at_hex(attacker, hex);
    if (!on_map(defender)) return;
    if (attacker->unit_flags & UF_DONE) return;
    if (defender->type->race == attacker->type->race) return;
    clear_last_moved_unit();
    select_menu(MENU_UNIT_MODE);
    unit_actions.do_combat(attacker, defender);
    // A fight on a planet takes the way back to space away for the rest of the player's turn.
    if (!space) set_back_to_space_locked(1);
    after_attack(attacker, defender, hex);
}

// A click on the map of the unit information screen: the selected space transport's hex opens its
// cargo view; another unit of the player is selected and shown; on a planet any other unit is
// shown without being selected.
void unit_info_click(Unit* previous, int hex) {
    if (current_map == &space_map && previous && previous->hex == hex && previous->type &&
        (previous->type->unit_class == 8 || previous->type->unit_class == 9)) {
        if (previous->type->ground) return report_exception(3072);
        selection_sound();
        screens_port().landing_open_cargo_view(previous);
        return;
    }
    if (select_unit_at_hex(current_map, hex, 0, 1, 0)) {
        if (!previous || previous->hex != hex) {
            selection_sound();
            screens_port().u_info_show_selected_unit(hex, 1);
        }
        return;
    }
    if (current_map == &space_map) return;
    if (Unit* unit = game_query.unit_at_hex(hex, 1, 0, 1)) {
        selection_sound();
        screens_port().u_info_show_unit(unit, 0);
    }
}

// A click on the planet's terrain viewed from space: the player's own ground units there cannot
// be given orders now, and the message line says why.
void planet_view_click(int hex) {
    if (!current_map || current_map == &space_map || !current_map->hexes || hex < 0 || hex > current_map->last_hex)
        return;
    const HexState& h = current_map->hexes[hex];
    const int player = game_query.whose_turn(&space_map);
    for (const Unit* u : {h.lower_unit, h.upper_unit})
        if (is_live_unit(u) && u->owner == player && u->type->ground && !u->type->econ)
            return show_message(TEXT_GROUND_TURN, 1);
}

} // namespace

void left_btn_down_in_hex(int hex) {
    guarded(9113, "left_btn_down_in_hex", [&] {
        if (game_state.flags & GF_PLANET_VIEW) return planet_view_click(hex);
        // While the player's landing runs, its clicks choose the landing hex, load and unload.
        if (human_landing || cargo_view) return landing_left_btn(hex);
        if (game_state.flags & GF_LANDING_MODE) return;
        if (!current_map || !current_map->hexes || hex < 0 || hex > current_map->last_hex) return;
        // The hex is one of the map shown. While another map is played unseen behind it (a
        // computer's ground turn shown from space), the click has nothing of its own to act on.
        if (!current_map_view_shown()) return;
        const bool main = is_main_screen_current() != 0;
        Unit* previous = game_state.selected_unit;
        if (previous && !on_map(previous)) return report_exception(177);
        if (unit_info_sm && current_sm == unit_info_sm) return unit_info_click(previous, hex);
        const bool target = previous && game_query.can_attack_hex(hex);
        // A hex the unit could pass but not stop on (a unit there that the move table did not
        // know of) is no destination: the move would be refused.
        const bool reachable = main && previous && is_valid_destination(hex) && hex_free_for_unit(previous, hex);

        if (current_map == &space_map && (current_map->hexes[hex].hex_flags & HF_PLANET)) {
            if (!previous) planet_click(hex);
            return;
        }
        if (previous && previous->hex == hex && !target) {
            if (network_game() && locally_played(previous)) net_port().send_unselect_unit();
            unselect_unit_and_redraw(1);
            return;
        }
        if (main && !target && !reachable && select_unit_at_hex(current_map, hex, 0, 1, 1)) {
            if (busy_latch) report_exception(3501);
            stop_blink_if_spent(previous, game_state.selected_unit);
            selection_sound();
            update_visibility_after_move();
            if (show_selection(819)) redraw_and_present();
            return;
        }
        if (previous && !(previous->unit_flags & UF_HAS_ROUTE) && !target && reachable) {
            set_back_to_space_locked(current_map->planet_flags & 1u);
            log_move(previous, hex);
            // The public action sends the move to the peers before carrying it out here.
            unit_actions.move_unit(previous, hex, 0);
            select_menu(MENU_UNIT_MODE);
            update_screen();
            return;
        }
        // On the purchase screen a click places the selected unit.
        if (!main && purchase_sm && current_sm == purchase_sm) return screens_port().purchase_attempt(hex);
        if (main && previous && target) return attack_hex(previous, hex);
        if (main && previous) explain_refusal(previous, hex);
    });
}

void right_btn_down_in_hex(int hex) {
    guarded(9114, "right_btn_down_in_hex", [&] {
        if (!right_double_click || !is_main_screen_current() || (game_state.flags & GF_LANDING_MODE) || human_landing)
            return;
        if (!current_map || !current_map->hexes || hex < 0 || hex > current_map->last_hex) return;
        if (!current_map_view_shown()) return;
        Unit* previous = game_state.selected_unit;
        if (on_map(previous) && previous->hex == hex) return examine_selected_unit();
        if (!select_unit_at_hex(current_map, hex, 0, 0, 1)) return;
        stop_blink_if_spent(previous, game_state.selected_unit);
        update_visibility_after_move();
        if (show_selection(821)) examine_selected_unit();
    });
}

void unselect_unit_and_redraw(int redraw) {
    Unit* unit = game_state.selected_unit;
    if (!unit) return;
    if (!on_map(unit)) {
        // A selection that no longer stands on a map is dropped without touching its cell.
        report_exception(176);
        mvmnt_unselect();
        return;
    }
    merchant_arrival_income(unit);
    const bool main = is_main_screen_current() != 0;
    tactical_map* view = unit->view;
    const int hex = unit->hex;
    if (!game_query.unit_has_moves_left(unit)) set_cell_blink(view, hex, 0);
    // Letting go of the unit settles its pending move, on whatever screen; the other machines
    // settle it where they replay the unselection.
    if (get_last_moved_unit()) update_visibility_after_move();
    if (main) {
        if (!game_state.selected_unit) return report_exception(118);
        select_menu(MENU_UNIT_MODE);
    }
    if (unit->unit_flags & UF_HAS_ROUTE) hide_unit_route(unit);
    mvmnt_unselect();
    if (current_map_view_shown()) {
        if (main) {
            reset_highlight_mode();
            select_menu(MENU_MAIN_MODE);
        }
        select_cell(view, hex, 0);
        refresh_unit_info(-1, 0);
        if (redraw) redraw_and_present();
    }
}

void unselect_unit_if_spent() {
    if (game_state.selected_unit && !unit_can_move(game_state.selected_unit)) unselect_unit_and_redraw(0);
}

void install_hex_input() {
    map_hex_left_down = left_btn_down_in_hex;
    map_hex_right_down = right_btn_down_in_hex;
    // A ground war that starts or goes on below is asked first; the yes answer goes down.
    ask_ground_war = [](MapRecord*, int) {
        show_confirm_panel(ui_string(143), CMD_GO_TO_PLANET, CMD_MAIN_MENU);
        update_screen();
    };
}
