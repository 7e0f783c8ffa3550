#include "rules/attack_display.h"

#include <cstdio>

#include "platform/platform.h"
#include "rules/visibility.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/unit_actions.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/surfaces.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

bool tagged(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

bool map_holds(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

} // namespace

bool hex_shown(const MapRecord* map, int hex) {
    if (!map || !map->view || map->view != current_view || !map_holds(map, hex)) return false;
    return game_query.hex_visible(map, hex) != 0;
}

void redraw_shown_view(tactical_map* view) {
    if (!view || view != current_view) return;
    map_screen_port().redraw_map_view(view);
}

void present_view(tactical_map* view) {
    if (!view || view != current_view) return;
    map_screen_port().flush_map_view(view);
}

void mark_target(tactical_map* view, int hex, int on) {
    if (!view) return;
    // The marker is the cell's marked flag, which combat removes when it applies a result; the map
    // screen only draws it.
    set_cell_marked(view, hex, on);
    map_screen_port().mark_cell_target(view, hex, on);
}

uint32_t start_anim_timer() {
    anim_timer_start = platform::tick_count();
    return anim_timer_start;
}

void wait_since_timer(int ms) {
    // A ground war of computers only that is not on screen is not paced.
    if ((game_state.flags & GF_AI_ONLY_GROUND_WAR) && (!current_map || current_map->view != current_view)) return;
    if (ms <= 0) return;
    const uint32_t wait = static_cast<uint32_t>(ms) >> (game_state.flags & GF_FAST ? 2 : 1);
    // Ticks are 32-bit and wrap: the difference is taken unsigned.
    const uint32_t passed = platform::tick_count() - anim_timer_start;
    if (passed < wait) pause_ms(static_cast<int>(wait - passed));
}

void begin_attack_display(Unit* target) {
    Unit* attacker = game_state.selected_unit;
    if (!attacker) return report_exception(214);
    // Nothing shown at all is reported, but the attack's rules (the attacker's turn is done) hold
    // as on every other machine.
    if (!current_view) report_exception(207);
    if (!tagged(target)) return report_exception(208);
    if (!target->map) return report_exception(3879);
    if (!map_holds(target->map, target->hex)) return report_exception(209);
    game_state.attack_target = target;
    const bool visible = hex_shown(target->map, target->hex);
    if (visible) map_screen_port().show_attack_approach(attacker, target);
    yield_and_animate();
    // The pump step may have run anything: the attacker must still be the selected unit.
    if (!tagged(attacker) || game_state.selected_unit != attacker) return report_exception(214);
    if (attacker->unit_flags & UF_DONE) report_exception(215);
    map_screen_port().show_hex_info(visible ? target->hex : -1, 0);
    attacker->unit_flags |= UF_DONE;
    if (attacker->view) set_cell_markers(attacker->view, attacker->hex, 0, attacker->damaged > 0 ? 1 : 0);
    if (visible && tagged(target)) {
        // The marker is the cell's marked flag, which combat removes when it applies a result; the
        // map screen shows the target.
        set_cell_marked(target->view, target->hex, 1);
        map_screen_port().show_attack_target(target);
    }
    start_anim_timer();
    yield_and_animate();
}

void end_attack_display() {
    if (!current_map || current_map->view != current_view) {
        // Nothing is shown, but the attack still ends the attacker's move: whether a unit may move
        // on after attacking must not depend on what this machine shows, or machines that replay
        // the same attack would part ways.
        game_state.attack_target = nullptr;
        update_visibility_after_move();
        if (Unit* selected = game_state.selected_unit; tagged(selected)) mvmnt_after_combat(selected);
        return;
    }
    if (!current_view) return report_exception(206);
    if (Unit* target = game_state.attack_target) {
        // The target may have died in the combat; a dead record has no cell to unmark.
        if (tagged(target) && hex_shown(target->map, target->hex)) mark_target(target->view, target->hex, 0);
        game_state.attack_target = nullptr;
        wait_since_timer(1000);
    }
    update_visibility_after_move();
    if (Unit* selected = game_state.selected_unit; tagged(selected)) mvmnt_after_combat(selected);
    map_screen_port().show_hex_info(-1, 0);
    map_screen_port().refresh_unit_info(-1, 0);
    map_screen_port().show_attack_end();
    start_anim_timer();
    yield_and_animate();
}

void move_unit_animated(Unit* unit, int hex) {
    yield_and_animate();
    if (!game_state.selected_unit) return report_exception(216);
    // The move is drawn on the map screen. A message box may stay up over it while the computer
    // plays on (one that waits for its reader on a machine whose side is out or that watches), and
    // so may the chat screen: the move is made under it, and its page stays as it is.
    if (!map_screen_port().main_screen_current() && !box_shown() && !map_screen_port().screen_stays_while_waiting())
        report_exception(205);
    if (!tagged(unit)) return report_exception(212);
    if (!unit->map || !map_holds(unit->map, unit->hex)) return report_exception(3880);
    if (!map_holds(unit->map, hex)) return report_exception(213);
    MapRecord* map = unit->map;
    // What this machine shows decides only the pacing and the pictures; which move is made and
    // what it costs depend on the world alone, so that every machine, the ones that replay the
    // move included, reaches the same world whether the map is on its screen or not.
    const bool shown = map->view && map->view == current_view;
    const bool seen = shown && game_query.hex_visible(map, unit->hex) != 0;
    if (seen && !(game_state.flags & GF_NO_AI_CENTRING)) map_screen_port().center_view_on_hex(map->view, unit->hex, 1);
    if (seen) wait_since_timer(1000);
    if (hex == unit->hex) return;
    // Costs are known on the map being played only (the path search works there); a unit of
    // another map is transferred.
    const bool paid = map == current_map;
    if (paid && game_state.selected_unit != unit) {
        // A computer moves its selected unit. Another unit is selected first, as a player would,
        // so that its own move table is read and its move costs what any move costs.
        report_exception(965);
        mvmnt_select_unit(unit, 0);
        game_state.selected_unit = unit;
    }
    if (!is_valid_destination(hex) || !hex_free_for_unit(unit, hex)) {
        if (shown) return report_exception(204);
        stream_printf(main_log, "*********************************************\n");
        stream_printf(main_log, is_valid_destination(hex) ? "2) AI tried to move to an invalid destination!\n"
                                                          : "1) AI tried to move to an invalid destination!\n");
        stream_printf(main_log, "*********************************************\n");
        return;
    }
    if (paid)
        mvmnt_shortest_path(hex, seen ? 100 : 0, 1);
    else
        mvmnt_transfer_unit(unit, hex);
    if (seen) map_screen_port().select_menu(MENU_UNIT);
    if (tagged(unit)) merchant_arrival_income(unit);
    if (!shown) return;
    if (map == &space_map && other_sides_hidden()) {
        redraw_shown_view(current_view);
        update_screen();
    }
    start_anim_timer();
    if (!seen && tagged(unit)) {
        if (unit->hex < 0)
            report_exception(976);
        else if (hex_shown(unit->map, unit->hex))
            wait_since_timer(1000);
    }
    yield_and_animate();
}

void ai_trace_point(const char*, int) {}

void show_unit_in_status_panel(Unit* unit, int present) {
    if (game_state.flags & GF_MESSAGE_LINE) return;
    MapScreenPort& h = map_screen_port();
    // A machine whose player waits names none of another side's units in the fields.
    if (unit && tagged(unit) && !side_shown_here(unit->owner)) unit = nullptr;
    if (!unit) {
        h.mainscr_set_name_line_for_hex(nullptr, nullptr, -1, present);
        h.mainscr_set_selected_line_for_hex(nullptr, -1, -1, nullptr, present);
        h.mainscr_set_gauges(-1, -1, -1, present);
        return;
    }
    if (!tagged(unit)) return report_exception(927);
    const char* name = nullptr;
    const char* class_name = nullptr;
    get_unit_names(unit, &name, &class_name);
    char designation[81] = {};
    format_unit_designation(unit, designation, sizeof designation);
    char text[256];
    std::snprintf(text, sizeof text, "%s\n%s (%d)", name ? name : "", designation,
                  unit->strength - unit->damaged - unit->destroyed);
    h.mainscr_set_name_line_for_hex(class_name, unit->map, unit->hex, present);
    h.mainscr_set_selected_line_for_hex(unit->map, unit->hex, unit->type->race, text, present);
    if (unit->type->econ)
        h.mainscr_set_gauges(-1, -1, -1, present);
    else
        show_unit_gauges(unit, unit->experience * 100 + unit->experience_points, present);
}

bool unit_figures_shown(const Unit* unit) {
    if (!unit || !unit->type) return false;
    // Fuel, ammunition and experience are figures a player reads only of its own units: a machine
    // that shows another machine's side moving keeps them blank, unless it plays no race itself.
    if (!(game_state.flags & GF_NETWORK)) return true;
    return game_query.first_human_player() < 0 || race_is_local_human(unit->type->race);
}

void show_unit_gauges(const Unit* unit, int experience, int present) {
    if (unit_figures_shown(unit))
        map_screen_port().mainscr_set_gauges(unit->fuel, unit->ammo, experience, present);
    else
        map_screen_port().mainscr_set_gauges(-1, -1, -1, present);
}

int raise_and_select_unit(Unit* unit) {
    if (!tagged(unit)) {
        report_exception(990);
        return 0;
    }
    MapRecord* map = unit->map;
    if (!map || !map_holds(map, unit->hex)) {
        report_exception(3675);
        return 0;
    }
    if (!unit->type->econ) {
        const HexState& h = map->hexes[unit->hex];
        const bool upper = unit->unit_flags & UF_UPPER;
        const bool upper_front = h.hex_flags & HF_UPPER_FRONT;
        Unit* other = upper ? h.lower_unit : h.upper_unit;
        if (upper != upper_front && other && other != unit) swap_front_unit(map, unit, other);
    }
    if (map != current_map) {
        report_exception(3930);
        return 0;
    }
    // The new selection ends the chance to take the last move back: the move is settled first, so
    // that the hexes it brought into sight are explored (and their planets and units shown) rather
    // than left seen but unexplored.
    if (get_last_moved_unit()) update_visibility_after_move();
    mvmnt_select_unit(unit, 0);
    game_state.selected_unit = unit;
    return 1;
}

void ai_show_unit_selection(Unit* unit) {
    unit_actions.show_unit_selection(unit);
}
