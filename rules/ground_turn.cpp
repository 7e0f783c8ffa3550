#include "rules/ground_turn.h"

#include <cstdio>
#include <vector>

#include "rules/hex_explosion.h"
#include "rules/attack_display.h"
#include "rules/elimination.h"
#include "rules/city_capture.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/planet_owner.h"
#include "world/save_game.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

constexpr int LIST_WALK_LIMIT = 100000;
// Race 1's Engineers dig in the units of their race around them.
constexpr int ENGINEER_RACE = 1;
constexpr int GROUND_CLASS_ENGINEERS = 10;
constexpr int MAX_ENTRENCHMENT = UNIT_ENTRENCHMENT_LIMIT;
// The explosion mode that destroys the unit.
constexpr int EXPLOSION_DESTROYS = 2;

bool at_war(const MapRecord* m) {
    return m && (m->planet_flags & PF_AT_WAR);
}

bool view_shown(const MapRecord* m) {
    return m && m->view && m->view == current_view;
}

// Whether the last drawing of the shown view put the hex's cell on screen.
bool cell_on_screen(const MapRecord* m, int hex) {
    const tactical_map* v = m ? m->view : nullptr;
    return v && v == current_view && v->in_view && hex >= 0 && hex < v->cell_count && v->in_view[hex] == IN_VIEW_MARK;
}

void set_ai_only(const MapRecord* m) {
    if (game_query.ground_war_is_ai_only(m))
        game_state.flags |= GF_AI_ONLY_GROUND_WAR;
    else
        game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
}

const char* plural_name(int race) {
    return is_race(race) && race_names_plural && race_names_plural[race] ? race_names_plural[race] : "";
}

void center_view(tactical_map* view, int hex) {
    if (view) map_screen_port().center_view_on_hex(view, hex, 1);
}

void space_war_marker(const MapRecord* planet, int at_war_now) {
    if (space_map.view && planet->space_hex >= 0 && planet->space_hex < space_map.view->cell_count)
        set_cell_markers(space_map.view, planet->space_hex, 0, at_war_now);
}

// A unit destroyed as a loss: with its explosion when its cell is on screen, else at once. Either
// way the unit is gone afterwards, so no loop ever waits for something to be shown.
void destroy_with_explosion(MapRecord* m, Unit* u) {
    if (cell_on_screen(m, u->hex)) {
        hex_explosion(u->hex, u, EXPLOSION_DESTROYS, 0);
        pause_ms((game_state.flags & GF_FAST) ? 125 : 250);
    }
    if (is_live_unit(u)) destroy_unit(u);
}

// The units on the planet that fight for another race than `race`.
std::vector<Unit*> resistance(MapRecord* planet, int race) {
    std::vector<Unit*> out;
    int steps = 0;
    for (Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
        if (is_live_unit(u) && !u->type->econ && u->type->race != race) out.push_back(u);
    return out;
}

void end_ground_turn_steps() {
    set_main_state(st_turn_control);
}

} // namespace

bool ground_turn_bars_space(const MapRecord* planet) {
    return planet && planet != &space_map && at_war(planet) && planet->turn_position != 0;
}

bool back_to_space_lock_from_world(const MapRecord* planet) {
    if (!planet || planet == &space_map || !at_war(planet)) return false;
    if (ground_turn_bars_space(planet)) return true;
    const int p = game_query.whose_turn(planet);
    int steps = 0;
    for (const Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
        if (is_live_unit(u) && u->owner == p && (u->moves_used > 0 || (u->unit_flags & UF_DONE))) return true;
    return false;
}

void ground_turn_init() {
    guarded(9029, "ground_turn_init", [&] {
        MapRecord* m = current_map;
        if (!m) return report_exception(3104);
        if (m == &space_map) return report_exception(358);
        update_planet_war_state(m);
        set_ai_only(m);
        if (m->invader_race < -1 || m->invader_race >= NUM_RACES) report_exception(359);
        if (!is_race(m->owner_race)) report_exception(360);
        if (m->owner_race == m->invader_race) report_exception(361);

        int r1 = -1, r2 = -1;
        game_query.planet_races(m, &r1, &r2);
        for (int32_t& entry : m->turn_order)
            entry = -1;
        const int space_player = game_query.whose_turn(&space_map);
        if (r2 < 0) {
            // One side alone: it moves in peace. With nobody on the planet the space player does.
            m->turn_order[0] = r1 >= 0 ? player_index_of_race(r1) : space_player;
        } else {
            m->turn_order[0] = space_player;
            const int owner_player = player_index_of_race(m->owner_race);
            if (space_player == owner_player) {
                if (m->invader_race >= 0) {
                    if (m->invader_race >= NUM_RACES)
                        report_exception(3239);
                    else
                        m->turn_order[1] = player_index_of_race(m->invader_race);
                } else if (at_war(m)) {
                    report_exception(3247);
                }
            } else {
                m->turn_order[1] = owner_player;
            }
        }
        m->turn_position = 0;
        set_ai_only(m);
    });
}

void player_ground_turn_init() {
    guarded(9026, "player_ground_turn_init", [&] {
        if (!check_player_unit_lists()) report_exception(564);
        MapRecord* m = current_map;
        if (!m) return report_exception(3101);
        if (m->turn_position < 0) return report_exception(399);
        if (m == &space_map) return report_exception(357);
        const int p = game_query.whose_turn(m);
        trace_printf("+++ player_ground_turn_init() - player_i = %d", p);
        Player* player = player_at(p);
        if (!player) return;
        // The first player's turn of a ground turn left for space goes on: its units keep the moves
        // and actions they used, and its RP counters run on.
        const bool resumed = m->turn_position == 0 && (m->planet_flags & PF_GROUND_TURN_PAUSED);
        m->planet_flags &= ~PF_GROUND_TURN_PAUSED;
        if (!resumed) {
            summary_rp_gained[p] = player->ground_rp_gained;
            summary_rp_used[p] = player->ground_rp_used;
            player->ground_rp_gained = 0;
            player->ground_rp_used = 0;
        }
        int steps = 0;
        for (Unit* u = player->units; u && steps < LIST_WALK_LIMIT; u = u->next_of_player, ++steps) {
            if (!is_live_unit(u) || u->map != m || !u->type->ground) continue;
            if (!resumed) {
                u->unit_flags &= ~(UF_FIRED_SUPPORT | UF_DONE);
                u->moves_used = 0;
            }
            if (!u->view || u->hex < 0 || u->hex >= u->view->cell_count) continue;
            set_cell_markers(u->view, u->hex, u->ammo > 0, u->damaged > 0);
            if (!u->type->econ && (!resumed || game_query.unit_has_moves_left(u))) set_cell_blink(u->view, u->hex, 1);
        }
        if (view_shown(m)) {
            const bool grid_wanted = player->display_flags & 1u;
            const bool grid_on = toggle_view_grid(m->view) == 0;
            if (grid_on != grid_wanted) toggle_view_grid(m->view);
            set_strength_display((player->display_flags >> 1) & 1u, 0);
            restore_player_view();
        }
        map_screen_port().refresh_unit_info(-1, 0);
        if (is_race(player->race)) mark_map_units_spotted(player->race, m);
        validate_all_planet_units();
    });
}

void begin_ground_player_turn() {
    MapRecord* m = current_map;
    if (!m || m == &space_map) return;
    // During a war only the first player of the ground turn may go back to space.
    // The lock is set before the menu is drawn, so that the panel shows it at once.
    if (at_war(m)) {
        map_screen_port().set_back_to_space_locked(ground_turn_bars_space(m) ? 1 : 0);
        map_screen_port().select_menu(MENU_MAIN);
    } else if (view_shown(m)) {
        map_screen_port().set_back_to_space_locked(0);
        map_screen_port().select_menu(MENU_MAIN);
    }
    // A chat screen up while this machine waits for another side's ground turn stays.
    if (view_shown(m) && !map_screen_port().screen_stays_while_waiting()) {
        map_screen_port().return_to_main_screen();
        map_screen_port().mainscr_set_rp_line(RP_LINE_SHOWN_LAST, 1);
    }
    update_planet_war_state(m);
    trace_printf("+++ begin_ground_player_turn() - player_i = %d", game_query.whose_turn(m));
}

// The planet's selection goes, and the cell its view marked for it.
static void drop_ground_selection(MapRecord* m) {
    mvmnt_unselect();
    game_state.selected_unit = nullptr;
    if (m->view) {
        const int cell = selected_cell(m->view);
        clear_selected_cell(m->view);
        if (cell >= 0 && view_shown(m)) map_screen_port().redraw_map_cell(m->view, cell, 1);
    }
    map_screen_port().refresh_unit_info(-1, 0);
}

void player_ground_turn_conclude() {
    if (ground_conclude_running) return report_exception(4027);
    ground_conclude_running = 1;
    guarded(9028, "player_ground_turn_conclude", [&] {
        MapRecord* m = current_map;
        const int p = m ? game_query.whose_turn(m) : -1;
        autosave_at_turn_end(p);
        validate_all();
        if (!check_player_unit_lists()) report_exception(563);
        if (!m) return report_exception(3103);
        if (m == &space_map) return report_exception(362);
        if (m->turn_position < 0) return report_exception(400);
        Player* player = player_at(p);
        if (player && !player->human) wait_since_timer(500);

        drop_ground_selection(m);
        continue_path_moves(p, m);

        int steps = 0;
        for (Unit* u = m->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps) {
            if (!is_live_unit(u) || u->owner != p) continue;
            if (u->moves_used == 0) {
                u->unit_flags |= UF_STATIONARY;
            } else {
                u->unit_flags &= ~UF_STATIONARY;
                u->entrenchment = 0;
            }
            // Only air units that neither moved nor acted are resupplied at the end of the ground turn.
            if (game_query.unit_can_act(u) && (u->unit_flags & UF_UPPER))
                u->unit_flags |= UF_IN_SUPPLY;
            else
                u->unit_flags &= ~UF_IN_SUPPLY;
            end_unit_move(u, 1);
        }
        game_state.flags &= ~GF_MESSAGE_LINE;
        stop_message_timeout();
        if (m->view) clear_cell_highlights(m->view);
        // Without a view on screen (a headless run) there is no scroll position to keep.
        if (current_view) save_player_view();
        // A side handed over by Shift+F4 changes hands at the end of its space turn, never here: a
        // ground turn ends inside a space turn whose turn control holds the player's type.
        validate_skimmers(m);
        validate_all_planet_units();
        set_ai_only(m);
    });
    ground_conclude_running = 0;
}

void pause_ground_turn() {
    MapRecord* m = current_map;
    if (!m || m == &space_map) return;
    validate_all();
    // The turn is not over: its units keep their moves and orders, and no end-of-turn rule
    // (standing orders, digging in, resupply) runs for it. Only the selection and what the
    // planet's view lit for it go.
    drop_ground_selection(m);
    if (m->view) clear_cell_highlights(m->view);
    game_state.flags &= ~GF_MESSAGE_LINE;
    stop_message_timeout();
    if (current_view) save_player_view();
    if (m->turn_position == 0) m->planet_flags |= PF_GROUND_TURN_PAUSED;
    set_ai_only(m);
}

void ground_advance_player() {
    guarded(9344, "ground_advance_player", [&] {
        MapRecord* m = current_map;
        if (!m || m == &space_map) {
            game_state.ground_state = TC_GROUND_CONCLUDE;
            return;
        }
        m->turn_position += 1;
        // A war has a second player only when the turn order names one.
        if (at_war(m) && m->turn_position <= 1 && m->turn_order[m->turn_position] >= 0) {
            game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
        } else {
            m->turn_position = 0;
            set_ai_only(m);
            game_state.ground_state = TC_GROUND_CONCLUDE;
        }
    });
    end_ground_turn_steps();
}

void ground_turn_conclude() {
    guarded(9027, "ground_turn_conclude", [&] {
        MapRecord* m = current_map;
        if (!m) return report_exception(3102);
        if (m == &space_map) return report_exception(438);
        // Each unit is handled once, even when a crash changes the list on the way.
        std::vector<Unit*> units;
        int steps = 0;
        for (Unit* u = m->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
            units.push_back(u);
        for (Unit* u : units) {
            if (!is_live_unit(u) || u->map != m) continue;
            if (u->unit_flags & UF_IN_SUPPLY) {
                unit_actions.supply_unit(u, 0, 1);
                u->unit_flags &= ~UF_IN_SUPPLY;
            }
            if (!(u->unit_flags & UF_UPPER) && (u->unit_flags & UF_STATIONARY) && u->entrenchment < MAX_ENTRENCHMENT)
                u->entrenchment += 1;
            if (u->type->race == ENGINEER_RACE && u->type->unit_class == GROUND_CLASS_ENGINEERS) {
                if (!u->type->ground) {
                    report_exception(3645);
                } else if (u->hex < 0 || u->hex > m->last_hex) {
                    report_exception(3646);
                } else {
                    int32_t around[6];
                    game_query.hex_neighbours(u->hex, around, m);
                    for (int32_t h : around) {
                        if (h < 0 || h > m->last_hex) continue;
                        Unit* n = m->hexes[h].lower_unit;
                        if (is_live_unit(n) && n->type->race == ENGINEER_RACE) n->entrenchment = MAX_ENTRENCHMENT;
                    }
                }
            }
            if ((u->unit_flags & UF_UPPER) && u->fuel <= 0) {
                // Out of fuel in the air: the unit crashes.
                if (view_shown(m)) center_view(m->view, u->hex);
                destroy_with_explosion(m, u);
            }
        }
        m->turn_counter += 1;
        if (m->turn_counter >= game_state.ground_turn_limit) {
            game_state.flags &= ~(GF_AI_GROUND_TURN | GF_AI_LEAVES_GROUND);
            game_state.space_player_state = TC_BACK_FROM_GROUND;
        } else {
            game_state.ground_state = TC_GROUND_INIT;
        }
    });
    end_ground_turn_steps();
}

bool ground_turn_played_on(const MapRecord* planet) {
    return planet && planet != &space_map && game_state.space_player_state == TC_ON_GROUND && current_map == planet;
}

int check_invasion_over(MapRecord* planet, int count) {
    // The conquest itself destroys units; their deaths do not start it again.
    if (planet_conquered_running) return 0;
    MapRecord* m = planet;
    if (!ground_turn_played_on(m) || !at_war(m)) return 0;
    // A conquest is entered once. A computer player's other units move on after the move that
    // took the planet; entering it again would drop the announcement on the machine that plays the
    // turn and, on a machine that replays the turn, enter it there and then instead of at the end
    // of turn that announces it, where every machine enters it.
    if (game_state.ground_player_state == TC_PLANET_CONQUERED) return 1;
    if (m->owner_race == m->invader_race) {
        report_exception(4028);
        return 0;
    }
    int c1 = -1, c2 = -1;
    game_query.planet_city_races(m, &c1, &c2);
    if (c2 < 0 && c1 >= 0 && c1 != m->owner_race && c1 == m->invader_race) {
        if (m->captured_count < CAPTURE_CHECKS_TO_CONQUER && count) {
            m->captured_count += 1;
            trace_printf("----INCREMENT ALL_CAPTURED_COUNT(%d)", m->captured_count);
        }
        int r1 = -1, r2 = -1;
        if (m->captured_count < CAPTURE_CHECKS_TO_CONQUER) game_query.planet_combat_races(m, &r1, &r2);
        if (m->captured_count >= CAPTURE_CHECKS_TO_CONQUER || (r1 == m->invader_race && r2 < 0)) {
            planet_conquered_init();
            // A conquest that could not be entered must not stop the turn from ending.
            return game_state.ground_player_state == TC_PLANET_CONQUERED ? 1 : 0;
        }
    } else if (c2 >= 0) {
        m->captured_count = 0;
    }
    return 0;
}

void reset_conquest_state() {
    conquest_pending = 0;
    conquest_announce = 0;
}

void planet_conquered_init() {
    if (conquest_pending) report_exception(3925);
    conquest_pending = 1;
    const bool done = guarded(9031, "planet_conquered_init", [&] {
        MapRecord* m = current_map;
        if (!m) return report_exception(3107);
        int r1 = -1, r2 = -1;
        game_query.planet_combat_races(m, &r1, &r2);
        if (r1 >= 0 && r2 < 0) m->invader_race = r1;
        if (!is_race(m->invader_race)) return report_exception(3242);
        char text[POPUP_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, ui_string(95), plural_name(m->invader_race), m->name ? m->name : "");
        const int conqueror = game_query.whose_turn(m);
        const bool local = is_local_human(conqueror);
        // A conquest that one of the turn's own actions brings about: in a network game the
        // machine that plays the turn tells the others at which point of the order it enters the
        // conquest (a computer player may still act after it), and a machine that replays the
        // turn enters it there, not at once.
        const bool in_turn = game_state.ground_player_state == TC_GROUND_DO_TURN;
        const bool network = game_state.flags & GF_NETWORK;
        const bool replayed = network && in_turn && !action_is_sent(conqueror);
        conquest_announce = network && in_turn && action_is_sent(conqueror) ? 1 : 0;
        int32_t next_state = st_turn_control;
        // The state is written before the message is shown: whatever runs while it is up finds the
        // conquest entered.
        game_state.ground_player_state = TC_PLANET_CONQUERED;
        if (popup_sm) {
            if (local) {
                // The player reads the message; closing it hands back to turn control.
                popup_sm->popup_set_text(text);
                popup_sm->popup_set_icon(m->invader_race);
                popup_sm->popup_set_action(POPUP_TURN_CONTROL);
                pending_popup = popup_sm;
                next_state = st_get_events;
            } else {
                show_news_popup(text, m->invader_race);
            }
        }
        if (replayed) return;
        main_state = next_state;
        leave_event_loop = 1;
    });
    if (done) conquest_pending = 0;
}

void show_planet_conquer() {
    if (show_conquer_running) report_exception(3926);
    show_conquer_running = 1;
    const bool done = guarded(9030, "show_planet_conquer", [&] {
        MapRecord* m = current_map;
        if (!m) return report_exception(3106);
        // The move that took the last city is over, and the panel comes back with the main menu:
        // the unit that made it is no longer selected, so that its reach is not lit behind that
        // menu and a click on the map picks anew rather than moving it out of the city.
        map_screen_port().unselect_unit();
        if (view_shown(m)) {
            map_screen_port().draw_current_map_view();
            update_screen();
        }
        if (!is_race(m->invader_race)) {
            report_exception(3241);
        } else {
            planet_conquered(m, m->invader_race);
            if (m->turn_counter == game_state.ground_turn_limit) m->turn_counter -= 1;
        }
        check_player_unit_lists();
    });
    if (done) show_conquer_running = 0;
    // Turn control would otherwise show the conquest again and again.
    game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
    set_main_state(st_turn_control);
}

void planet_conquered(MapRecord* planet, int race) {
    if (planet_conquered_running) return;
    planet_conquered_running = 1;
    guarded(9164, "planet_conquered", [&] {
        if (!planet || planet->magic != MAP_MAGIC || planet == &space_map || !is_race(race))
            return report_exception(3135);
        // The old owner, left with nothing by the conquest, was destroyed by the conquering race.
        const ActingRacesScope acting(race);
        char text[POPUP_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, ui_string(104), plural_name(race), planet->name ? planet->name : "");
        map_screen_port().show_message(text, 1);

        claim_econ_units(planet, race);

        // Every fighting unit of another race is destroyed. Killing one may take others with it
        // (a transport's cargo), so the pass is repeated, a bounded number of times.
        for (int pass = 0; pass < 8; ++pass) {
            const std::vector<Unit*> left = resistance(planet, race);
            if (left.empty()) break;
            for (Unit* u : left)
                if (is_live_unit(u) && u->map == planet) destroy_with_explosion(planet, u);
        }

        planet->invader_race = -1;
        planet->war_turns = 0;
        // The war is over: its hold count must not hand the planet to a later invader at once.
        planet->captured_count = 0;
        planet->planet_flags &= ~PF_AT_WAR;
        space_war_marker(planet, 0);
        transfer_planet(planet, race);
        planet->turn_position = 0;
        planet->turn_order[0] = player_index_of_race(race);
        if (planet->owner_race != race) report_exception(3135);
        map_screen_port().clear_message();
        // The planet may have been the last thing its old owner held.
        report_races_eliminated();
    });
    planet_conquered_running = 0;
}

void claim_econ_units(MapRecord* planet, int race) {
    guarded(9342, "claim_econ_units", [&] {
        if (player_index_of_race(race) < 0) return report_exception(691);
        if (!planet || planet->magic != MAP_MAGIC) return;
        std::vector<Unit*> claimed;
        int steps = 0;
        for (Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
            if (is_live_unit(u) && u->type->econ && u->type->ground && u->type->race != race) claimed.push_back(u);
        // change_unit_race keeps the unit with its owner (reported) when the race has no type of
        // the same class and tech level.
        const RaceChangeCodes codes{523, 524, 525, 526};
        for (Unit* u : claimed)
            change_unit_race(u, race, codes);
    });
}

void end_failed_invasion_step(MapRecord* planet) {
    if (!planet || planet->magic != MAP_MAGIC || planet == &space_map) return;
    // Only the ground turn being played hands on to whoever plays next. The invader's last unit may
    // also die while the space turn goes on (a landing destroys the units around its zone), with
    // the space map or the landing's planet current: that war ends all the same, on every machine,
    // and the turn stays where it is.
    const bool on_turn = ground_turn_played_on(planet);
    guarded(9341, "invasion_failed", [&] {
        MapRecord* m = planet;
        const int s = game_query.whose_turn(&space_map);
        const int i = player_index_of_race(m->invader_race);
        const int g = game_query.whose_turn(m);
        m->planet_flags &= ~PF_AT_WAR;
        m->invader_race = -1;
        // The ground turns played here stay counted: the planet has its limit of them once a space
        // turn, and a new invasion in this space turn plays only those left.
        m->war_turns = 0;
        m->captured_count = 0; // a later war counts its own holds
        space_war_marker(m, 0);
        if (!on_turn) return;
        const bool invader_is_space = i >= 0 && i == s;
        const bool ground_is_invader = i >= 0 && g == i;
        if (invader_is_space && ground_is_invader)
            game_state.space_player_state = TC_BACK_FROM_GROUND;
        else if (!invader_is_space && ground_is_invader)
            game_state.ground_state = TC_GROUND_INIT;
        else
            game_state.ground_player_state = TC_GROUND_DO_TURN;
    });
    if (on_turn) set_main_state(st_turn_control);
}
