#include "rules/ground_war.h"

#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/visibility.h"
#include "rules/city_capture.h"
#include "rules/diplomacy.h"
#include "rules/ground_turn.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// Computer selections on the shown map are spaced by at least this long.
constexpr uint32_t SELECTION_SPACING_MS = 800;

bool live_map(const MapRecord* m) {
    return m && m->magic == MAP_MAGIC;
}

// Whether the viewer sees the hex: a planet's hexes while the planet is shown, space hexes by the
// viewing player's visibility.
int hex_seen(const MapRecord* map, int hex) {
    if (map != &space_map) return map && map->view && map->view == current_view ? 1 : 0;
    return game_query.hex_visible(map, hex);
}

void set_ai_only(const MapRecord* m) {
    if (game_query.ground_war_is_ai_only(m))
        game_state.flags |= GF_AI_ONLY_GROUND_WAR;
    else
        game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
}

// Sets the war marker of the planet's space hex; whether the marker changed.
bool war_marker(const MapRecord* planet) {
    if (!space_map.view || planet->space_hex < 0 || planet->space_hex >= space_map.view->cell_count) return false;
    const tactical_hex* cell = space_map.view->cells ? &space_map.view->cells[planet->space_hex] : nullptr;
    const uint32_t before = cell ? cell->cell_flags : 0;
    set_cell_markers(space_map.view, planet->space_hex, 0, (planet->planet_flags & PF_AT_WAR) ? 1 : 0);
    return cell && cell->cell_flags != before;
}

void draw_map(tactical_map* view) {
    if (view) map_screen_port().draw_map_view(view, 0, 0, 0, 0);
}

// The map becomes the one played and shown.
void set_current_map(MapRecord* map) {
    if (map == current_map && current_view == map->view) return;
    current_map = map;
    current_hexes = map->hexes;
    current_view = map->view;
    game_state.current_map_index = map == &space_map ? -1 : map->index;
    if (!(game_state.flags & GF_LANDING_MODE)) map_screen_port().select_menu(MENU_MAIN);
}

// Both races at war with each other. Never called with a race that is not one.
void war_both_ways(const MapRecord* planet) {
    if (!is_race(planet->invader_race) || !is_race(planet->owner_race)) return;
    force_war(planet->invader_race, planet->owner_race);
    force_war(planet->owner_race, planet->invader_race);
}

// Whether this machine keeps its space map on screen while the side on turn plays on the planet: a
// network game whose local player is not the one going down and whose race takes no part there
// (no unit, no city, not its planet) sees nothing of that ground turn. A machine that plays no race
// follows every side.
bool ground_turn_out_of_sight(const MapRecord* planet) {
    if (!(game_state.flags & GF_NETWORK)) return false;
    if (is_local_human(game_query.whose_turn(&space_map))) return false;
    if (game_query.first_human_player() < 0) return false;
    return game_query.ground_war_is_ai_only(planet) != 0;
}

void common_tail(MapRecord* planet) {
    set_ai_only(planet);
    const bool unseen = ground_turn_out_of_sight(planet);
    if (unseen) {
        // The planet is played, the space map stays shown, as in a computer's ground war.
        if (current_view != space_map.view) set_current_map(&space_map);
        current_map = planet;
        current_hexes = planet->hexes;
    } else {
        set_current_map(planet);
    }
    map_screen_port().select_menu(MENU_MAIN);
    right_button_down = 0;
    map_screen_port().track_view_mouse(nullptr);
    map_screen_port().track_view_mouse(current_view);
    map_screen_port().refresh_unit_info(-1, 0);
    // Nothing else draws the space map again: the panel and the help line that say what the other
    // side does are put on screen now.
    if (unseen) update_screen();
}

void hand_over() {
    game_state.space_player_state = TC_GOTO_GROUND;
    set_main_state(st_turn_control);
}

// The hand-over of continue_ground_war and peacetime_ground_movement: back to the planet's map
// screen while landing, else to turn control.
void hand_over_unless_landing() {
    if (game_state.flags & GF_LANDING_MODE) {
        game_state.flags &= ~GF_LANDING_MODE;
        set_main_state(st_end_landing_mode);
        return;
    }
    hand_over();
}

MapRecord* entered_planet(int code_missing, int code_magic) {
    MapRecord* planet = game_state.ground_planet;
    if (!planet) {
        report_exception(code_missing);
        return nullptr;
    }
    if (!live_map(planet) || planet == &space_map) {
        report_exception(code_magic);
        return nullptr;
    }
    return planet;
}

} // namespace

void show_loaded_map() {
    MapRecord* planet = current_map;
    if (!planet || planet == &space_map) return;
    set_ai_only(planet);
    if (!ground_turn_out_of_sight(planet)) return;
    // The planet stays the map played; this machine shows its space map, as live play does.
    set_current_map(&space_map);
    current_map = planet;
    current_hexes = planet->hexes;
}

void hide_ground_war_gone_local() {
    MapRecord* planet = current_map;
    if (!live_map(planet) || planet == &space_map) return;
    if (game_state.space_player_state != TC_ON_GROUND && game_state.space_player_state != TC_GOTO_GROUND) return;
    set_ai_only(planet);
    if (!(game_state.flags & GF_AI_ONLY_GROUND_WAR) || !space_map.view || current_view == space_map.view) return;
    set_current_map(&space_map);
    map_screen_port().refresh_unit_info(-1, 0);
    draw_map(current_view);
    update_screen();
    current_map = planet;
    current_hexes = planet->hexes;
}

void start_ground_war() {
    guarded(9219, "start_ground_war", [&] {
        MapRecord* planet = entered_planet(344, 345);
        if (!planet) return;
        planet->war_turns = 0;
        if (choose_invader(planet) < 0) {
            // Nobody else stands on the planet: no war is declared (and no relation is touched);
            // the player moves there in peace.
            planet->invader_race = -1;
            common_tail(planet);
            hand_over();
            return;
        }
        // A new war: the hold count left by an earlier one (a conquest leaves it at its maximum)
        // would hand the planet over at the first check that finds every city taken.
        planet->captured_count = 0;
        planet->planet_flags |= PF_AT_WAR;
        war_marker(planet);
        war_both_ways(planet);
        common_tail(planet);
        hand_over();
    });
}

void continue_ground_war() {
    guarded(9218, "continue_ground_war", [&] {
        MapRecord* planet = entered_planet(350, 351);
        if (!planet) return;
        if (!(planet->planet_flags & PF_AT_WAR)) report_exception(371);
        common_tail(planet);
        hand_over_unless_landing();
    });
}

void peacetime_ground_movement() {
    guarded(9217, "peacetime_ground_movement", [&] {
        MapRecord* planet = entered_planet(367, 368);
        if (!planet) return;
        if (planet->planet_flags & PF_AT_WAR) report_exception(372);
        planet->invader_race = -1;
        common_tail(planet);
        hand_over_unless_landing();
    });
}

void ai_goto_ground(MapRecord* planet) {
    guarded(9216, "ai_goto_ground", [&] {
        if (ai_goto_ground_running) report_exception(4422);
        ai_goto_ground_running = 1;
        // A refused call is no exception: the guard stays set only when one escapes.
        if (!planet || !live_map(planet) || planet == &space_map) {
            ai_goto_ground_running = 0;
            return report_exception(planet ? 3234 : 3233);
        }
        if (!planet_has_ground_turns(planet)) report_exception(3235);
        game_state.flags &= ~GF_AI_LEAVES_GROUND;
        game_state.flags |= GF_AI_GROUND_TURN;
        game_state.ground_planet = planet;
        planet->war_turns = 0;
        int first = -1, second = -1;
        game_query.planet_races(planet, &first, &second);
        if (first < 0 || second < 0 || choose_invader(planet) < 0) {
            planet->invader_race = -1;
            planet->planet_flags &= ~PF_AT_WAR;
        } else {
            // Only a war that starts here begins its hold count afresh; a running one keeps it.
            if (!(planet->planet_flags & PF_AT_WAR)) planet->captured_count = 0;
            planet->planet_flags |= PF_AT_WAR;
            war_both_ways(planet);
        }
        const bool marker_changed = war_marker(planet);
        const int ai_only = game_query.ground_war_is_ai_only(planet);
        set_ai_only(planet);
        if (!ai_only) {
            set_current_map(planet);
            map_screen_port().refresh_unit_info(-1, 0);
            draw_map(current_view);
            update_screen();
        } else {
            // The computer's ground war is played on the planet while space stays on screen. The
            // space map is drawn and presented again only when what it shows changed: a war
            // marker, a selection taken off, the view switched back to space; a computer-only
            // game enters every planet in every turn, and redrawing an unchanged screen each
            // time cost more than the ground war itself.
            bool changed = marker_changed;
            if (space_map.view != current_view) {
                set_current_map(&space_map);
                map_screen_port().refresh_unit_info(-1, 0);
                changed = true;
            }
            if (space_map.view) {
                if (selected_cell(space_map.view) >= 0) changed = true;
                clear_selected_cell(space_map.view);
            }
            if (changed) {
                draw_map(current_view);
                update_screen();
            }
            current_map = planet;
            current_hexes = planet->hexes;
        }
        ai_goto_ground_running = 0;
    });
}

int ai_select_unit(Unit* unit, int as_clicked) {
    int result = 0;
    guarded(9215, "ai_select_unit", [&] {
        if (!unit) return report_exception(3227);
        if (unit->magic != UNIT_MAGIC || !unit->type) return report_exception(210);
        MapRecord* map = unit->map;
        if (!map || unit->hex < 0) return; // carried
        if (unit->hex > map->last_hex) return report_exception(211);
        if ((unit->type->ground || (unit->unit_flags & UF_UPPER)) && map == &space_map) return report_exception(3839);

        // A machine whose player waits for another side shows nothing of that side's selection.
        const int seen = hex_seen(map, unit->hex) && side_shown_here(unit->owner) ? 1 : 0;
        const int frozen = map == &space_map && space_map.view ? view_is_frozen(space_map.view) : 0;
        if (seen && (game_state.flags & GF_NO_AI_CENTRING)) wait_since_timer(1000);

        // Pacing: the previous selection shown on this map stays up long enough to be followed.
        Unit* last = unit_actions.last_shown_unit;
        if (last && last->magic == UNIT_MAGIC && last->map == map && map->view == current_view &&
            (unit->type->ground || hex_seen(last->map, last->hex))) {
            const uint32_t elapsed = platform::tick_count() - unit_actions.last_shown_time;
            if (elapsed < SELECTION_SPACING_MS) {
                start_anim_timer();
                wait_since_timer(static_cast<int>(SELECTION_SPACING_MS - elapsed));
            }
        }
        unit_actions.last_shown_unit = unit;
        unit_actions.last_shown_time = platform::tick_count();

        Unit* prev = game_state.selected_unit;
        if (map != current_map) report_exception(3933);
        // The last move is accepted before the next selection, as a human's is: selecting forgets
        // the moved unit, after which the move could no longer be settled and its newly seen
        // hexes would pile up over the whole turn, neither explored nor their units spotted.
        if (get_last_moved_unit()) update_visibility_after_move();
        if (!select_unit(unit, as_clicked ? 0 : 1, as_clicked ? 1 : 0, 0)) return;
        trace_point(__FILE__, __LINE__);
        yield_and_animate();

        if (!prev || prev->hex != unit->hex) {
            if (prev && prev->magic == UNIT_MAGIC && prev->view && prev->hex >= 0 &&
                prev->hex < prev->view->cell_count && !game_query.unit_has_moves_left(prev)) {
                if (prev->type && prev->type->econ && !as_clicked) report_exception(203);
                set_cell_blink(prev->view, prev->hex, 0);
            }
            update_visibility_after_move();
            if (!game_state.selected_unit) report_exception(964);
            if (seen) map_screen_port().select_menu(MENU_UNIT);
            if (map == &space_map && space_map.view) {
                const bool thaw = seen && frozen;
                if (thaw) set_view_frozen(space_map.view, 0);
                select_cell(space_map.view, unit->hex, 1);
                if (thaw) set_view_frozen(space_map.view, 1);
            }
            if (!frozen && seen && (map == &space_map || map->view == current_view))
                set_movement_highlight_mode();
            else if (!frozen && seen)
                set_map_highlight_mode(map); // a ground war played out of sight
            if (seen) map_screen_port().refresh_unit_info(unit->hex, 0);
        }
        if (seen && (game_state.flags & GF_NO_AI_CENTRING) && unit->view)
            map_screen_port().center_view_on_hex(unit->view, unit->hex, 1);
        if (map != &space_map && unit->view && side_shown_here(unit->owner)) {
            clear_selected_cell(unit->view);
            select_cell(unit->view, unit->hex, 1);
        }
        // In fast mode nothing waits after the selection: its picture would be replaced at once by
        // the unit's move, its attack or the next selection, all of which draw the view, before
        // anyone could see it. A computer player's turn drew the whole view twice a unit.
        if (seen && !(game_state.flags2 & GF2_SUPERFAST)) {
            draw_map(current_view);
            update_screen();
        }
        start_anim_timer();
        trace_point(__FILE__, __LINE__);
        yield_and_animate();
        result = 1;
    });
    return result;
}
