#include "rules/space_turn.h"

#include "rules/attack_display.h"
#include "rules/diplomacy.h"
#include "rules/elimination.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/victory.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

// A bound on every walk of a linked world list, so that a damaged list cannot hang a turn.
constexpr int LIST_WALK_LIMIT = 100000;

bool plays_in_turn(int player) {
    const Player* p = player_at(player);
    return p && !p->eliminated && !p->neutral;
}

// The number of turn-order entries that can be read: never past the stored array.
int turn_order_length() {
    if (live_player_count < 0) return 0;
    return live_player_count < MAX_PLAYERS ? live_player_count : MAX_PLAYERS;
}

} // namespace

void turn_init() {
    guarded(9021, "turn_init", [&] {
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
            planets[i].turn_counter = 0;
            if (planets[i].planet_flags & PF_AT_WAR) planets[i].war_turns += 1;
        }

        int n = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool want_human = pass == 0;
            for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
                if (!players[i].eliminated && (players[i].human != 0) == want_human) space_map.turn_order[n++] = i;
        }
        // Unused entries name no player, so that the order's length can be read back from it.
        for (int i = n; i < MAX_PLAYERS; ++i)
            space_map.turn_order[i] = -1;
        live_player_count = n;

        add_scenario_prestige();

        // A neutral player never plays a turn, not even at the head of the order.
        int position = 0;
        while (position < n && players[space_map.turn_order[position]].neutral)
            ++position;
        space_map.turn_position = position < n ? position : 0;

        if (game_state.flags & GF_NETWORK) {
            if (game_query.whose_turn(&space_map) == net_port().mpp_local_player())
                game_state.flags2 |= GF2_LOCAL_TURN;
            else
                game_state.flags2 &= ~GF2_LOCAL_TURN;
        }
        map_screen_port().select_menu(MENU_MAIN);
    });
}

void player_turn_init() {
    guarded(9024, "player_turn_init", [&] {
        if (!current_map) report_exception(3099);
        validate_space();
        if (check_player_unit_lists() == 0) report_exception(561);
        if (space_map.turn_position < 0) {
            report_exception(397);
            return;
        }
        // The space turn belongs to the player at the space map's position, whatever map is current.
        const int p = game_query.whose_turn(&space_map);
        Player* player = player_at(p);
        if (!player) {
            report_exception(397);
            return;
        }
        if (player->eliminated) report_exception(3160);
        // A ground turn another player left for space is no turn of this one's.
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
            planets[i].planet_flags &= ~PF_GROUND_TURN_PAUSED;

        calculate_diplom(p);
        // The counters run from the start of the player's last turn: the summary shown now takes
        // them, and they start again on every machine alike.
        summary_rp_gained[p] = player->rp_gained;
        summary_rp_used[p] = player->rp_used;
        player->rp_gained = player->rp_used = 0;

        game_state.view_player = game_query.viewing_player();

        int steps = 0;
        for (Unit* u = player->units; u && steps < LIST_WALK_LIMIT; u = u->next_of_player, ++steps) {
            if (!u->type || u->type->ground) continue;
            u->unit_flags &= ~(UF_FIRED_SUPPORT | UF_DONE);
            u->moves_used = 0;
        }

        // The space map's visible hexes become those of the player on turn: movement and spotting
        // read them, so every machine rebuilds them for that player whatever it shows. The picture
        // is reset first (the reset hides every unit; the sight shows the seen ones again) and
        // then drawn from the new sight.
        map_screen_port().refresh_space_view();
        reveal_for_player(p);
        map_screen_port().show_player_turn(p);

        if (game_state.flags2 & GF2_SHOW_AI_GROUND)
            game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
        else
            game_state.flags |= GF_AI_ONLY_GROUND_WAR;
    });
}

void show_space_turn() {
    map_screen_port().return_to_main_screen();
    if (!current_map) report_exception(3100);
    if (space_map.turn_position < 0) report_exception(398);
    map_screen_port().show_space_turn();
}

void player_turn_conclude() {
    guarded(9023, "player_turn_conclude", [&] {
        // The turn's last move is settled here on every machine alike, whether or not a
        // selection that only one machine made settled it already; the autosave holds it settled.
        settle_last_move();
        autosave_at_turn_end(game_query.whose_turn(&space_map));

        validate_all();
        if (!current_map) report_exception(3098);
        if (check_player_unit_lists() == 0) report_exception(562);
        if (space_map.turn_position < 0) {
            report_exception(396);
            return;
        }
        // Taken from the space map: after a computer's ground phase the current map may still be a
        // planet whose own order names another player.
        const int p = game_query.whose_turn(&space_map);
        Player* player = player_at(p);
        if (!player) {
            report_exception(396);
            return;
        }

        if (!player->human) wait_since_timer(500);

        // No unit of this turn stays selected into the next player's turn.
        mvmnt_unselect();
        game_state.selected_unit = nullptr;
        if (current_map != &space_map || (current_view && current_view != space_map.view)) return_to_space(1);
        if (space_map.view) clear_selected_cell(space_map.view);

        continue_path_moves(p, &space_map);

        // Units next to a black hole that did not move lose fuel, and are pulled in when it runs out.
        for (int b = 0; b < black_hole_count && b < MAX_BLACK_HOLES; ++b) {
            const int hole = black_hole_hexes[b];
            if (hole < 0 || hole > space_map.last_hex || !space_map.hexes) {
                report_exception(614);
                continue;
            }
            int32_t around[6];
            game_query.hex_neighbours(hole, around, &space_map);
            for (int32_t hex : around) {
                if (hex < 0 || hex > space_map.last_hex) continue;
                Unit* u = space_map.hexes[hex].lower_unit;
                if (!u || u->owner != p || u->moves_used != 0) continue;
                u->fuel -= 20;
                if (u->fuel <= 0) pull_unit_into_hazard(u, hole);
            }
        }

        const int local = is_local_human(p) ? 1 : 0;
        int steps = 0;
        for (Unit* u = space_map.units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps) {
            if (u->owner != p) continue;
            if (game_query.unit_can_act(u))
                u->unit_flags |= UF_IN_SUPPLY;
            else
                u->unit_flags &= ~UF_IN_SUPPLY;
            end_unit_move(u, local);
        }

        ion_storm_events();

        // A player eliminated during its own turn (its last planet lost in its ground wars) has no
        // relations left to weigh.
        if (!player->eliminated) calculate_diplom(p);
        decay_diplom(player->race);

        // The next player to play, skipping those that will not play, so that the view is handed
        // to the right one.
        int next = p;
        const int length = turn_order_length();
        for (int k = 1; k <= length; ++k) {
            const int candidate = space_map.turn_order[(space_map.turn_position + k) % length];
            if (plays_in_turn(candidate)) {
                next = candidate;
                break;
            }
        }
        map_screen_port().hand_over_view(p, next);
        // The message line of this turn goes with it.
        game_state.flags &= ~GF_MESSAGE_LINE;
        stop_message_timeout();

        // The swap is asked for at one machine's keyboard; in a network game the other machines
        // would not know of it, so it is dropped there.
        apply_side_swap(p);

        validate_asteroids();
        validate_all_planet_units();
    });
}

void advance_player() {
    guarded(9340, "advance_player", [&] {
        // Compared with >= and bounded by the array: a position that is already past the order
        // ends the space turn instead of reading beyond it.
        const int length = turn_order_length();
        for (;;) {
            space_map.turn_position += 1;
            if (space_map.turn_position >= length) {
                game_state.space_state = TC_SPACE_CONCLUDE;
                break;
            }
            if (!plays_in_turn(space_map.turn_order[space_map.turn_position])) continue;
            game_state.space_player_state = TC_SPACE_PLAYER_INIT;
            break;
        }
        set_main_state(st_turn_control);
    });
}

void space_turn_conclude() {
    guarded(9022, "space_turn_conclude", [&] {
        space_map.turn_counter += 1;
        // A counter already past the limit (an edited or loaded game) ends the game as well;
        // a limit of 0 or less sets none.
        if (game_state.space_turn_limit > 0 && space_map.turn_counter >= game_state.space_turn_limit) {
            announce_game_over();
            return;
        }

        const int s = game_state.scenario_index;
        const int victory_id = s >= 0 && s < MAX_SCENARIOS ? scenario_table[s].victory_id : 0;
        for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
            if (!plays_in_turn(i)) continue;
            int major = 0, minor = 0;
            check_victory(victory_id, players[i].race, &major, &minor);
            if (major) {
                announce_game_over();
                return;
            }
        }

        // The supply costs and the income below are added to each player's RP counters, which run
        // from the start of its last turn to the start of its next one (its turn summary).
        int steps = 0;
        for (Unit* u = space_map.units; u && steps < LIST_WALK_LIMIT; ++steps) {
            Unit* next = u->next_on_map;
            if (u->unit_flags & UF_IN_SUPPLY) unit_actions.supply_unit(u, 0, 1);
            u = next;
        }

        for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
            Player& p = players[i];
            if (p.eliminated) continue;
            p.last_income = compute_income(p.race);
            p.prestige += p.last_income;
            p.rp_gained += p.last_income;
        }
    });
}

void count_live_players() {
    int n = 0;
    bool seen[MAX_PLAYERS] = {};
    while (n < MAX_PLAYERS) {
        const int entry = space_map.turn_order[n];
        if (entry < 0 || entry >= NumPlayers || entry >= MAX_PLAYERS || seen[entry]) break;
        seen[entry] = true;
        ++n;
    }
    live_player_count = n;
}

int compute_income(int race) {
    const Player* player = player_of_race(race);
    if (!player) return 0;
    int income = 0;
    int steps = 0;
    for (const Unit* u = player->units; u && steps < LIST_WALK_LIMIT; u = u->next_of_player, ++steps)
        if (u->type && u->type->econ && u->type->ground) income += game_query.econ_unit_production(u->map, u->type);
    steps = 0;
    for (const City* c = player->cities; c && steps < LIST_WALK_LIMIT; c = c->next_of_player, ++steps) {
        const int terrain = c->planet ? c->planet->terrain : 0;
        if (terrain >= 1 && terrain <= 4) income += CITY_INCOME_BY_TERRAIN[terrain];
    }
    return income;
}

void return_to_space(int redraw) {
    // The world's part comes first, so that later steps never take a planet's view for the one on
    // screen, whether a map screen shows it or not.
    current_map = &space_map;
    current_hexes = space_map.hexes;
    current_view = space_map.view;
    game_state.current_map_index = -1;
    map_screen_port().return_to_space(redraw);
}
