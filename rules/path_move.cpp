// Moving a unit along the path of the movement work table, the undo of the last move, the end of
// movement after an attack, the transfer, and the destination queries.
#include "rules/path_move.h"

#include <algorithm>
#include <initializer_list>

#include "rules/attack_display.h"
#include "rules/city_capture.h"
#include "rules/ground_turn.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "rules/movement.h"
#include "rules/route_planner.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

Unit* get_last_moved_unit() {
    return last_moved_unit;
}

void clear_last_moved_unit() {
    last_moved_unit = nullptr;
}

void settle_last_move() {
    if (!last_moved_unit) return;
    update_visibility_after_move();
    clear_last_moved_unit();
}

void mark_hex_blocked(int hex) {
    if (hex < 0 || hex >= MAX_HEXES) return;
    move_cells[hex].cell_flags |= MC_BLOCKED;
    move_cells_in_use = std::max(move_cells_in_use, hex + 1);
}

namespace {

bool live(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

bool ground_artillery(const Unit* u) {
    return u->type->ground && (u->type->unit_class == 3 || u->type->unit_class == GROUND_CLASS_MIL_ARTILLERY);
}

// A move carries the front picture of the unit's hex along, so a ground unit that stands behind
// the other unit of its hex comes to the front before it leaves: the picture moved is then its own,
// and the unit staying behind keeps its picture and shows in front. The computer brings the unit it
// plays to the front on the host only; the machines that replay its moves do it here.
void lead_from_front(Unit* u) {
    if (u->map != &space_map && u->type->ground && !u->type->econ) bring_unit_to_front(u);
}

// The unit becomes the front unit of the hex it is entering.
void take_front(Unit* u, int hex) {
    send_occupant_to_back(u, hex);
    u->unit_flags |= UF_FRONT;
    HexState& h = u->map->hexes[hex];
    if (u->unit_flags & UF_UPPER)
        h.hex_flags = (h.hex_flags | HF_UPPER_FRONT) & ~HF_LOWER_FRONT;
    else
        h.hex_flags = (h.hex_flags | HF_LOWER_FRONT) & ~HF_UPPER_FRONT;
}

bool slot_taken_by_other(const Unit* u, int hex) {
    const HexState& h = u->map->hexes[hex];
    const Unit* other = u->unit_flags & UF_UPPER ? h.upper_unit : h.lower_unit;
    return other && other != u;
}

bool zoc_stops(const Unit* u, uint32_t f) {
    return unit_is_skimmer(u) ? (f & MC_ZOC) && (f & MC_ZOC_UPPER) : (f & MC_ZOC) && (f & MC_ZOC_LOWER);
}

// The cities of the race on the planet.
int cities_of_race(const MapRecord* map, int race) {
    int n = 0, steps = 0;
    for (const City* c = map->cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
        n += c->race == race ? 1 : 0;
    return n;
}

// Returns whether a city changed hands.
bool capture_city_at_end(Unit* u, int e) {
    if (u->map == &space_map || is_skimmer_type(u->type) || !(u->map->hexes[e].hex_flags & HF_CITY)) return false;
    const int race = u->type->race, held = cities_of_race(u->map, race);
    takeover_city(e, race, 0);
    capture_all_cities(u->map, race);
    check_invasion_over(u->map, 0);
    return cities_of_race(u->map, race) != held;
}

void reveal(Unit* u) {
    reveal_around_unit(u, 1, 1, 0, 0);
}

bool shown(const tactical_map* view) {
    return view && view == current_view;
}

// One step of a move on the map shown: the view drawn whole from its cells and presented, so that
// the picture never lags behind where the unit is.
void draw_step(tactical_map* view) {
    if (!shown(view)) return;
    map_screen_port().draw_map_view(view, 0, 0, 0, 0);
    map_screen_port().flush_map_view(view);
}

// Whether the steps of a move are drawn one by one. In fast mode nothing waits between two steps,
// so no step's picture could stay on screen before the next replaced it: only the end of the move
// is drawn (show_moved_unit), as fast mode shows only the last frame of an explosion.
bool steps_drawn() {
    return !(game_state.flags2 & GF2_SUPERFAST);
}

// Whether the view's picture may show any of the cells: the last drawing of the view visited them
// (a cell partly on screen counts). A view never drawn may show anything.
bool any_in_view(const tactical_map* view, std::initializer_list<int> cells) {
    if (!view || !view->in_view) return true;
    for (const int i : cells)
        if (i >= 0 && i < view->cell_count && view->in_view[i] == IN_VIEW_MARK) return true;
    return false;
}

// The scroll position of a view, to notice a step that scrolled it.
struct ScrollPosition {
    int32_t column, row, x, y;
    bool operator==(const ScrollPosition&) const = default;
};
ScrollPosition scroll_position(const tactical_map* view) {
    return view ? ScrollPosition{view->first_column, view->first_row, view->scroll_x, view->scroll_y} : ScrollPosition{};
}

// The end of a move, an undo or a standing order on the map shown: the gauges of the unit, the
// hex fields of its hex, the view and the whole screen. A machine whose player waits gives no field
// of the other side's unit.
void show_moved_unit(Unit* u) {
    if (!shown(u->view)) return;
    if (side_shown_here(u->owner)) {
        show_unit_gauges(u, u->experience * 100 + u->experience_points, 0);
        map_screen_port().show_hex_info(-1, 0);
        map_screen_port().show_hex_info(u->hex, 0);
    }
    map_screen_port().draw_map_view(u->view, 0, 0, 0, 0);
    update_screen();
}

// A computer's move while its moves are hidden (the space view frozen on what the human saw): the
// unit is drawn only on the hexes the human sees, with a pause where it appears or disappears.
// Returns whether the unit is seen on the hex.
bool show_hidden_step(Unit* u, int hex, bool was_seen) {
    tactical_map* view = u->view;
    const bool seen = game_query.hex_visible(u->map, hex) != 0;
    set_view_frozen(view, 0);
    set_cell_units_shown(view, hex, seen ? 1 : 0);
    select_cell(view, hex, seen ? 1 : 0);
    if (seen != was_seen) {
        draw_step(view);
        start_anim_timer();
        wait_since_timer(500);
        if (!seen)
            sound_port().sound_cut_off();
        else
            sound_port().sound_unit_move(u);
    }
    set_view_frozen(view, 1);
    return seen;
}

} // namespace

int hex_free_for_unit(Unit* u, int hex) {
    if (!unit_on_map(u) || hex < 0 || hex > u->map->last_hex) return 0;
    const bool upper = u->unit_flags & UF_UPPER;
    const bool skimmer_type = is_skimmer_type(u->type);
    if (!upper && u->type->ground && skimmer_type) report_exception(3385);
    if (upper && !skimmer_type) report_exception(3384);
    const HexState& h = u->map->hexes[hex];
    if (!u->type->ground) return h.lower_unit ? 0 : 1;
    if (h.hex_flags & HF_LANDING_ZONE) return 0;
    if (upper) return h.upper_unit ? 0 : 1;
    return !(h.hex_flags & HF_LAKE) && !h.lower_unit ? 1 : 0;
}

int is_valid_destination(int hex) {
    const Unit* u = game_state.selected_unit;
    if (!live(u)) return 0;
    if (hex < 0 || hex >= MAX_HEXES) {
        report_exception(106);
        return 0;
    }
    const uint32_t f = move_cells[hex].cell_flags;
    if (!(f & MC_REACHABLE) || (f & MC_START)) return 0;
    if (unit_is_skimmer(u)) return f & MC_UPPER_TAKEN ? 0 : 1;
    return (f & MC_LOWER_TAKEN) && (f & MC_BLOCKED) ? 0 : 1;
}

int mvmnt_list_destinations(Unit* u, int** list) {
    if (list) *list = destination_hexes;
    if (u != movement_unit) {
        report_exception(3742);
        return 0;
    }
    if (u != game_state.selected_unit) {
        report_exception(3743);
        return 0;
    }
    int n = 0;
    for (int i = 0; i < highlight_count; ++i) {
        const int hex = highlight_hexes[i];
        if (hex_free_for_unit(u, hex) && is_valid_destination(hex)) destination_hexes[n++] = hex;
    }
    if (n > 0 && u->view != highlight_view) report_exception(3571);
    return n;
}

void reselect_unit() {
    Unit* u = game_state.selected_unit;
    if (!live(u)) {
        report_exception(3431);
        return;
    }
    mvmnt_unselect();
    mvmnt_select_unit(u, 0);
    game_state.selected_unit = u;
}

void set_map_highlight_mode(MapRecord* map) {
    // Reachable hexes are drawn through the map's movement colours.
    planet_apply_remap(map, 2);
    if (map->view) set_view_highlight_mode(map->view, 2);
}

void set_movement_highlight_mode() {
    if (!current_map) return;
    if (current_map != &space_map && current_map->view != current_view) report_exception(3569);
    set_map_highlight_mode(current_map);
}

int mvmnt_shortest_path(int dest, int delay, int follow) {
    int result = 0;
    guarded(9098, "mvmnt_shortest_path", [&] {
        (void)follow;
        Unit* u = game_state.selected_unit;
        if (!live(u) || !unit_on_map(u)) {
            report_exception(243);
            return;
        }
        if (u->map != current_map) {
            report_exception(3619);
            return;
        }
        if (current_map->hexes != current_hexes) report_exception(3677);
        MapRecord* map = u->map;
        if (dest < 0 || dest > map->last_hex) {
            report_exception(128);
            return;
        }
        if (map != &space_map && (map->hexes[dest].hex_flags & HF_LANDING_ZONE)) {
            report_exception(3332);
            return;
        }
        // The path is read from the table, which must describe this unit, and the destination must
        // be a hex the unit may stop on; anything else would follow stale predecessors or write
        // over another unit's slot.
        if (movement_unit != u || !is_valid_destination(dest) || !hex_free_for_unit(u, dest)) {
            report_exception(128);
            return;
        }
        // The path from the destination back to the start, bounded by its array.
        int16_t path[MOVE_PATH_CAPACITY];
        int length = 0;
        for (int at = dest;;) {
            if (at < 0 || at > map->last_hex) {
                report_exception(107);
                return;
            }
            if (length >= MOVE_PATH_CAPACITY) {
                report_exception(108);
                return;
            }
            path[length++] = static_cast<int16_t>(at);
            if (move_cells[at].cell_flags & MC_START) break;
            at = move_cells[at].pred;
        }
        const int start = path[length - 1];
        if (start != u->hex) {
            report_exception(107);
            return;
        }
        const int left = u->type->movement - u->moves_used;
        tactical_map* view = u->view;
        // A computer's hidden moves on the space view: the view keeps what the human saw.
        const bool frozen = shown(view) && view == space_map.view && view_is_frozen(view);
        bool seen = shown(view) && game_query.hex_visible(map, u->hex);
        // The move is heard where it is watched: on the map shown, from a hex its viewer sees.
        if (seen) sound_port().sound_unit_move(u);
        // A mover that follows its unit brings it on screen first.
        if (follow && seen) map_screen_port().center_view_on_hex(view, u->hex, 1);
        lead_from_front(u);
        stash_cell_front_unit(view, 0, -1);
        int spent = 0, fuel = 0, ambushed = 0;
        int prev = start, at = length - 1; // path[at] is prev
        for (int i = length - 2; i >= 0; --i) {
            const int next = path[i];
            // Paced only where it is watched: a map that is not shown is never asked about.
            if (delay > 0 && view && view == current_view && game_query.hex_visible(map, prev))
                pause_ms(game_state.flags & GF_FAST ? delay / 4 : delay / 2);
            const Unit* occupant = map->hexes[next].lower_unit;
            if ((map == &space_map || !(u->unit_flags & UF_UPPER)) && live(occupant) && occupant->type->econ &&
                occupant->type->race != u->type->race) {
                ambushed = 1; // an enemy building ends the move before it
                break;
            }
            int fc = 0;
            spent += hex_move_cost(u, next, &fc, 1);
            fuel += fc;
            if (spent > left || fuel > u->fuel) {
                fuel -= fc;
                break;
            }
            stash_cell_front_unit(view, next, 1);
            move_cell_units(view, prev, next);
            u->unit_flags =
                cell_front_unit_mirrored(view, next) ? u->unit_flags | UF_MIRRORED : u->unit_flags & ~UF_MIRRORED;
            const ScrollPosition scrolled_from = scroll_position(view);
            if (follow && shown(view) && game_query.hex_visible(map, next)) {
                if (delay == 0) delay = 100;
                map_screen_port().ensure_hex_visible(view, next);
            }
            const int selected_before = view ? view->selection : -1;
            if (frozen) seen = show_hidden_step(u, next, seen);
            u->hex = next;
            reveal(u);
            // The own unit of the hex passed through is drawn there again before the step is shown.
            if (prev != start) stash_cell_front_unit(view, prev, 0);
            if (shown(view) && (!frozen || seen)) select_cell(view, next, 1);
            // A step whose cells (the two hexes and the selection it took away) all lie off the
            // picture, in a view that did not scroll, changes nothing the player sees: on a large
            // map most of a computer player's steps are such, and drawing the whole view for each
            // was most of the cost of its turn.
            if (steps_drawn() &&
                (!(scroll_position(view) == scrolled_from) || any_in_view(view, {prev, next, selected_before})))
                draw_step(view);
            prev = next;
            at = i;
            if (zoc_stops(u, move_cells[next].cell_flags)) {
                ambushed = move_cells[next].cell_flags & MC_ZOC_UNSEEN ? 1 : 0;
                break;
            }
        }
        // A move cut short may end on a hex that an own unit holds (passable, but not a place to
        // stop): it then ends on the last hex before it with the unit's slot free.
        int stop = at;
        while (stop < length - 1 && slot_taken_by_other(u, path[stop]))
            ++stop;
        const int e = path[stop];
        if (e != prev) {
            move_cell_units(view, prev, e);
            // The own unit of the hex stepped back from is drawn there again.
            if (prev != start) stash_cell_front_unit(view, prev, 0);
        }
        u->hex = start;
        stash_cell_front_unit(view, 0, -1);
        if (map == &space_map && map->hexes[e].lower_unit && map->hexes[e].lower_unit != u) report_exception(3732);
        // The unit comes to the front of the hex where it really stops.
        if (e != start) take_front(u, e);
        mvmnt_place_unit(u, start, e);
        const bool captured = capture_city_at_end(u, e);
        const uint32_t end_flags = move_cells[e].cell_flags;
        const int planned = move_cells[e].cost;
        mvmnt_unselect();
        const int charge = zoc_stops(u, end_flags) ? std::max(left, 0) : planned;
        undo_moves = charge;
        undo_fuel = fuel;
        undo_was_done = u->unit_flags & UF_DONE ? 1 : 0;
        u->moves_used += charge;
        if (game_state.flags & GF_SUPPLY) u->fuel -= fuel;
        if (u->fuel > u->type->max_fuel) report_exception(3262);
        if (u->moves_used > u->type->movement) report_exception(129);
        if (ground_artillery(u)) set_cell_markers(view, u->hex, 0, u->damaged > 0);
        mvmnt_select_unit(u, 0);
        game_state.selected_unit = u;
        reveal(u);
        // A move that took a city is final as well: an undo would give the move back and keep the city.
        const bool undoable = !(move_cells[e].cell_flags & MC_ZOC_UNSEEN) && !ambushed && !captured;
        last_moved_unit = u;
        undo_start_hex = start;
        undo_mirrored = cell_front_unit_mirrored(view, e);
        if (undoable) {
            result = 1;
        } else {
            update_visibility_after_move();
            clear_last_moved_unit();
            merchant_arrival_income(u);
        }
        if (ground_artillery(u) && e != start) {
            u->unit_flags |= UF_DONE;
            set_cell_markers(view, u->hex, 0, u->damaged > 0);
        }
        show_moved_unit(u);
        if (e == start) result = 0;
    });
    return result;
}

void mvmnt_undo() {
    guarded(9099, "mvmnt_undo", [&] {
        Unit* u = last_moved_unit;
        if (!u) return;
        if (!live(u) || !unit_on_map(u)) {
            report_exception(130);
            clear_last_moved_unit();
            return;
        }
        const int s = undo_start_hex, h = u->hex;
        MapRecord* map = u->map;
        // A move that ended where it started (stopped by a zone of control before it could leave)
        // is reported, but its points are still given back: there is nothing to move back.
        const bool stayed = s == h;
        if (stayed) report_exception(313);
        // The start hex must still hold a free slot for the unit.
        if (!stayed && (s < 0 || s > map->last_hex || !hex_free_for_unit(u, s))) {
            report_exception(132);
            clear_last_moved_unit();
            return;
        }
        if (!stayed) {
            take_front(u, s);
            move_cell_units(u->view, h, s);
            set_cell_front_unit_mirrored(u->view, s, undo_mirrored);
            u->unit_flags = undo_mirrored ? u->unit_flags | UF_MIRRORED : u->unit_flags & ~UF_MIRRORED;
            mvmnt_place_unit(u, h, s);
        }
        mvmnt_unselect();
        u->moves_used = std::max(u->moves_used - undo_moves, 0);
        if (game_state.flags & GF_SUPPLY) {
            u->fuel += undo_fuel;
            if (u->fuel > u->type->max_fuel) {
                report_exception(435);
                u->fuel = u->type->max_fuel;
            }
        }
        u->unit_flags = undo_was_done ? u->unit_flags | UF_DONE : u->unit_flags & ~UF_DONE;
        set_cell_markers(u->view, s, u->unit_flags & UF_DONE ? 0 : 1, u->damaged > 0);
        mvmnt_select_unit(u, 0);
        if (u->type->econ) report_exception(137);
        set_cell_blink(u->view, s, 1);
        forget_new_hexes(u);
        // A planet played out of sight (another machine's ground turn while this one shows space)
        // takes its movement colours without becoming the map shown; a local player's undo is
        // always on the map shown. A machine whose player waits shows nothing of the other side's
        // selection and keeps its view where its player left it.
        const bool shown_here = side_shown_here(u->owner);
        if (shown_here && (map == &space_map || shown(u->view) || is_local_human(u->owner)))
            set_movement_highlight_mode();
        else if (shown_here)
            set_map_highlight_mode(map);
        clear_last_moved_unit();
        game_state.selected_unit = u;
        if (shown(u->view) && shown_here) {
            select_cell(u->view, s, 1);
            map_screen_port().ensure_hex_visible(u->view, s);
        }
        show_moved_unit(u);
    });
}

void mvmnt_after_combat(Unit* u) {
    guarded(9100, "mvmnt_after_combat", [&] {
        if (!live(u)) {
            report_exception(133);
            return;
        }
        if (!unit_on_map(u)) {
            report_exception(184);
            return;
        }
        if (u->moves_used <= 0) return;
        u->moves_used = u->type->movement;
        if (u->type->econ) report_exception(138);
        // The unit's own view: the map may not be the one shown.
        set_cell_blink(u->view, u->hex, 0);
        reveal(u);
        last_moved_unit = u;
        update_visibility_after_move();
        clear_last_moved_unit();
        mvmnt_unselect();
        select_cell(u->view, u->hex, 0);
    });
}

void mvmnt_transfer_unit(Unit* u, int hex) {
    guarded(9102, "mvmnt_transfer_unit", [&] {
        if (!live(u) || !unit_on_map(u)) {
            report_exception(3431);
            return;
        }
        MapRecord* map = u->map;
        if (hex < 0 || hex > map->last_hex) {
            report_exception(3423);
            return;
        }
        if (map != &space_map && (map->hexes[hex].hex_flags & HF_LANDING_ZONE)) {
            report_exception(3424);
            return;
        }
        if (hex == u->hex || !hex_free_for_unit(u, hex)) {
            report_exception(3425);
            return;
        }
        lead_from_front(u);
        take_front(u, hex);
        move_cell_units(u->view, u->hex, hex);
        u->unit_flags =
            cell_front_unit_mirrored(u->view, hex) ? u->unit_flags | UF_MIRRORED : u->unit_flags & ~UF_MIRRORED;
        mvmnt_place_unit(u, u->hex, hex);
        mvmnt_unselect();
        mvmnt_select_unit(u, 0);
        game_state.selected_unit = u;
    });
}

namespace {

// Walks the stored route without moving: the number of route steps the unit can take this turn
// (stopping before a step it cannot pay, after a step next to an enemy). Hexes passed that hold a
// unit are collected when `collect` is given.
int walk_route(Unit* u, int left, int32_t* collect, int* collected) {
    int spent = 0, fuel = 0, steps = 0;
    for (int i = 0; i + 1 < u->route_length; ++i) {
        const int next = u->route[i + 1];
        int fc = 0;
        spent += hex_move_cost(u, next, &fc, 1);
        fuel += fc;
        if (spent > left || fuel > u->fuel) break;
        steps = i + 1;
        if (collect && *collected < ROUTE_AVOID_CAPACITY) {
            const HexState& h = u->map->hexes[next];
            if (h.lower_unit || h.upper_unit) collect[(*collected)++] = next;
        }
        if (game_query.enemy_adjacent_to_hex(u, next)) break;
    }
    return steps;
}

// Plans from the unit's hex to the final hex and stores the route; false when none was found.
bool replan(Unit* u, int final_hex) {
    if (plan_route(u, u->hex, final_hex, u->map, u->type->race) < 0) return false;
    store_unit_route(u);
    if (!(u->unit_flags & UF_HAS_ROUTE) || u->route_length < 1 || u->route[0] != u->hex) {
        report_exception(921);
        return false;
    }
    return true;
}

void give_up_route(Unit* u) {
    free_unit_route(u);
    set_route_avoid_hexes(0, nullptr);
    mvmnt_select_unit(u, 0);
    map_screen_port().show_message(ui_string(230), 0);
    map_screen_port().clear_message();
}

} // namespace

void path_move(Unit* u) {
    guarded(9101, "path_move", [&] {
        if (!u) {
            report_exception(924);
            return;
        }
        if (u->magic != UNIT_MAGIC || !u->type || !unit_on_map(u)) {
            report_exception(925);
            return;
        }
        if (!(u->unit_flags & UF_HAS_ROUTE) || !u->route) {
            report_exception(922);
            return;
        }
        if (u->route_length <= 0) {
            report_exception(923);
            free_unit_route(u);
            return;
        }
        if (u->map->hexes != current_hexes || u->map != current_map) {
            report_exception(926);
            return;
        }
        MapRecord* map = u->map;
        const int final_hex = u->route[u->route_length - 1];
        if (final_hex < 0 || final_hex > map->last_hex) {
            report_exception(923);
            free_unit_route(u);
            return;
        }
        const int left = u->type->movement - u->moves_used;
        if (!replan(u, final_hex)) {
            give_up_route(u);
            return;
        }
        int32_t taken[ROUTE_AVOID_CAPACITY];
        int taken_count = 0;
        walk_route(u, left, taken, &taken_count);
        set_route_avoid_hexes(taken_count, taken);
        const bool planned = replan(u, final_hex);
        int steps = planned ? walk_route(u, left, nullptr, nullptr) : 0;
        set_route_avoid_hexes(0, nullptr);
        if (!planned) {
            give_up_route(u);
            return;
        }
        // The farthest reachable route hex where the unit's slot is free.
        const bool upper = u->unit_flags & UF_UPPER;
        while (steps > 0) {
            const HexState& h = map->hexes[u->route[steps]];
            const bool free = upper ? !h.upper_unit
                                    : !(h.hex_flags & HF_PLANET) && !h.lower_unit &&
                                          !(u->type->ground && (h.hex_flags & (HF_LAKE | HF_LANDING_ZONE)));
            if (free) break;
            --steps;
        }
        if (steps == 0) {
            free_unit_route(u);
            return;
        }
        const int start = u->hex;
        tactical_map* view = u->view;
        int spent = 0, fuel = 0;
        bool out_of_fuel = false;
        int e = start;
        lead_from_front(u);
        stash_cell_front_unit(view, 0, -1);
        for (int i = 0; i + 1 < u->route_length && i != steps; ++i) {
            const int next = u->route[i + 1];
            int fc = 0;
            spent += hex_move_cost(u, next, &fc, 1);
            fuel += fc;
            if (spent > left || fuel > u->fuel) {
                out_of_fuel = fuel > u->fuel;
                fuel -= fc;
                break;
            }
            // An own unit on the way keeps its picture: its layer waits in the stash while the
            // mover passes and comes back when it leaves.
            stash_cell_front_unit(view, next, 1);
            move_cell_units(view, e, next);
            u->unit_flags =
                cell_front_unit_mirrored(view, next) ? u->unit_flags | UF_MIRRORED : u->unit_flags & ~UF_MIRRORED;
            if (shown(view)) map_screen_port().ensure_hex_visible(view, next);
            if (e != start) stash_cell_front_unit(view, e, 0);
            e = next;
            u->hex = next;
            reveal_around_unit(u, 1, 1, 1, 1);
            if (steps_drawn()) draw_step(view);
            if (game_query.enemy_adjacent_to_hex(u, u->hex)) break;
        }
        // The route's stop was chosen free; a hex passed on the way may hold an own unit, so the
        // unit steps back to the last free one, and its picture with it.
        u->hex = start;
        const int reached = e;
        int at = 0;
        while (at + 1 < u->route_length && u->route[at] != e)
            ++at;
        while (e != start && slot_taken_by_other(u, e))
            e = u->route[--at];
        if (e != reached) {
            move_cell_units(view, reached, e);
            if (reached != start) stash_cell_front_unit(view, reached, 0);
        }
        stash_cell_front_unit(view, 0, -1);
        if (e != start) take_front(u, e);
        mvmnt_place_unit(u, start, e);
        capture_city_at_end(u, e);
        mvmnt_unselect();
        if (game_state.flags & GF_SUPPLY) {
            u->fuel -= fuel;
            if (u->fuel > u->type->max_fuel || u->fuel < 0) report_exception(3261);
        }
        reveal_around_unit(u, 1, 1, 1, 1);
        show_moved_unit(u);
        hide_unit_route(u);
        // The order for the next turn.
        if (out_of_fuel || e == final_hex) {
            free_unit_route(u);
            return;
        }
        for (int attempt = 0; attempt < 4; ++attempt)
            if (replan(u, final_hex)) return;
        free_unit_route(u);
    });
}

void continue_path_moves(int player, MapRecord* map) {
    const Player* p = player_at(player);
    if (!p || !map) return;
    int guard = 0;
    for (Unit* u = p->units; u && ++guard <= 4 * MAX_HEXES;) {
        Unit* next = u->next_of_player; // a move never kills, but keep the walk independent of it
        if (u->magic == UNIT_MAGIC && u->map == map && (u->unit_flags & UF_HAS_ROUTE) &&
            game_query.unit_has_moves_left(u)) {
            path_move(u);
            merchant_arrival_income(u);
        }
        u = next;
    }
}
