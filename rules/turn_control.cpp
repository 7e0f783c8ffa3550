#include "rules/turn_control.h"

#include "rules/ground_turn.h"
#include "rules/route_planner.h"
#include "rules/space_turn.h"
#include "rules/war_state.h"
#include "shell/ai_port.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "shell/map_screen_port.h"
#include "shell/unseen_pages.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"

namespace {

// The catch code of a turn-control step; also reported when a step meets a state word outside
// its range.
constexpr int TURN_CONTROL_CODE = 9343;

bool in_range(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

bool valid_type(int32_t type) {
    return in_range(type, PT_LOCAL_HUMAN, PT_AI);
}

const char* type_trace(int32_t type) {
    switch (type) {
    case PT_LOCAL_HUMAN:
        return "------- - PT_LOCAL_HUMAN ------";
    case PT_REMOTE_HUMAN:
        return "------- - PT_REMOTE_HUMAN ------";
    default:
        return "------- - PT_AI ------";
    }
}

// A word outside its range would leave turn control without a step to take, and the main state
// machine would call it for ever. Such a word is reported and set back to the start of its level,
// so that the interrupted turn is played again from its beginning.
void repair_state_words() {
    GameState& g = game_state;
    if (!in_range(g.space_state, TC_SPACE_INIT, TC_SPACE_CONCLUDE)) {
        trace_printf("CONTROL - space_state = %d", g.space_state);
        report_exception(TURN_CONTROL_CODE);
        g.space_state = TC_SPACE_TURN;
        g.space_player_state = TC_SPACE_PLAYER_INIT;
    }
    if (g.space_state != TC_SPACE_TURN) return;
    if (!in_range(g.space_player_state, TC_SPACE_PLAYER_INIT, TC_SPACE_PLAYER_DONE)) {
        report_exception(TURN_CONTROL_CODE);
        g.space_player_state = TC_SPACE_PLAYER_INIT;
    }
    if (g.space_player_state != TC_ON_GROUND) return;
    if (!in_range(g.ground_state, TC_GROUND_INIT, TC_GROUND_CONCLUDE)) {
        report_exception(TURN_CONTROL_CODE);
        g.ground_state = TC_GROUND_INIT;
    }
    if (g.ground_state != TC_GROUND_TURN) return;
    if (!in_range(g.ground_player_state, TC_GROUND_PLAYER_INIT, TC_GROUND_PLAYER_DONE)) {
        report_exception(TURN_CONTROL_CODE);
        g.ground_player_state = TC_GROUND_PLAYER_INIT;
    }
}

// The hand-over between local humans: in a hot-seat game the "End of turn" box, except for the
// first player of the map's first turn; otherwise the turn summary.
void hand_over(const MapRecord* map) {
    if ((game_state.flags & GF_HOT_SEAT) && map && (map->turn_counter > 0 || map->turn_position > 0)) {
        if (popup_sm) popup_sm->popup_set_action(POPUP_TURN_TRANSIT);
        main_state = st_hotseat_dlg;
    } else {
        main_state = st_turn_transit;
    }
}

bool planet_at_war(const MapRecord* planet) {
    return planet && (planet->planet_flags & PF_AT_WAR);
}

// The end of a ground player's turn; a conquest found here is entered by check_invasion_over and
// the turn is then not concluded.
void end_ground_player_turn() {
    update_planet_war_state(current_map);
    if (planet_at_war(current_map) && check_invasion_over(current_map, 1) != 0) return;
    player_ground_turn_conclude();
    ground_advance_player();
}

void ground_player_step(int32_t type) {
    int32_t& state = game_state.ground_player_state;
    switch (state) {
    case TC_GROUND_PLAYER_INIT:
        state = TC_GROUND_DO_TURN;
        if (type == PT_LOCAL_HUMAN) {
            trace_printf("CONTROL - TC_GROUND_PLAYER_INIT");
            if (planet_at_war(current_map)) {
                hand_over(current_map);
                return;
            }
            main_state = st_turn_control;
            ground_player_step(type);
        } else if (type == PT_REMOTE_HUMAN) {
            // A remote player's turn starts at once and waits for its messages.
            ground_player_step(type);
        } else {
            trace_printf("AI CONTROL - TC_GROUND_PLAYER_INIT");
        }
        return;
    case TC_GROUND_DO_TURN:
        begin_ground_player_turn();
        if (type == PT_AI) {
            trace_printf("AI CONTROL - TC_GROUND_DO_TURN");
            const int32_t space_before = game_state.space_player_state, ground_before = game_state.ground_state;
            ai_port().planet_ai_turn();
            // The invader's last unit may die in the computer's own ground turn: the war's end then
            // moved turn control on already (back to space, or the planet's ground turns begun
            // anew), on every machine alike as each replays the move that ended it. No end of the
            // ground turn is sent then: the machines that replay it would take it for the end of
            // the turn that comes next (the computer's space turn), while here that turn goes on.
            const bool war_ended_turn =
                game_state.space_player_state != space_before || game_state.ground_state != ground_before;
            if (state == TC_GROUND_DO_TURN && !war_ended_turn) {
                state = TC_GROUND_PLAYER_DONE;
                if (game_state.flags & GF_NETWORK) net_port().send_end_turn(game_query.whose_turn(current_map));
            }
        } else {
            trace_printf("CONTROL - TC_GROUND_DO_TURN");
            main_state = st_get_events;
        }
        return;
    case TC_PLANET_CONQUERED:
        trace_printf("CONTROL - TC_PLANET_CONQUERED");
        if (conquest_announce) {
            conquest_announce = 0;
            if (game_state.flags & GF_NETWORK) net_port().send_end_turn(game_query.whose_turn(current_map));
        }
        show_planet_conquer();
        return;
    case TC_INVASION_FAILED:
        return;
    case TC_GROUND_PLAYER_DONE:
        trace_printf("CONTROL - TC_GROUND_PLAYER_DONE");
        end_ground_player_turn();
        return;
    default:
        return;
    }
}

void space_player_step(int32_t type) {
    int32_t& state = game_state.space_player_state;
    switch (state) {
    case TC_SPACE_PLAYER_INIT:
        state = TC_SPACE_DO_TURN;
        if (type == PT_LOCAL_HUMAN) {
            trace_printf("CONTROL - TC_SPACE_PLAYER_INIT");
            hand_over(&space_map);
        } else if (type == PT_REMOTE_HUMAN) {
            // The waiting machine shows the space map, as during a computer's turn, while the other
            // machine's player plays; a chat screen up here stays, with the line typed in it, and
            // the map comes back when the player leaves it.
            if (!map_screen_port().screen_stays_while_waiting()) show_space_turn();
            main_state = st_get_events;
        } else {
            trace_printf("AI CONTROL - TC_SPACE_PLAYER_INIT");
        }
        return;
    case TC_SPACE_DO_TURN:
        if (type == PT_LOCAL_HUMAN) {
            trace_printf("CONTROL - TC_SPACE_DO_TURN");
            show_space_turn();
            main_state = st_get_events;
        } else if (type == PT_REMOTE_HUMAN) {
            // The turn goes on in the event loop until the player's end of turn arrives.
            main_state = st_get_events;
        } else {
            trace_printf("AI CONTROL - TC_SPACE_DO_TURN");
            // A chat screen the local player has up stays, as during another machine's turn: the
            // computer plays under it, and the map comes back when the player leaves it.
            if (!map_screen_port().screen_stays_while_waiting()) show_space_turn();
            ai_port().space_ai();
        }
        return;
    case TC_GOTO_GROUND:
        game_state.ground_state = TC_GROUND_INIT;
        state = TC_ON_GROUND;
        if (type == PT_LOCAL_HUMAN) {
            trace_printf("CONTROL - TC_GOTO_GROUND");
            ground_control();
        } else if (type == PT_AI) {
            trace_printf("AI CONTROL - TC_GOTO_GROUND");
            ai_port().next_ground_planet();
        }
        return;
    case TC_BACK_FROM_GROUND:
        if (type == PT_AI) {
            trace_printf("AI CONTROL - TC_BACK_FROM_GROUND");
            state = TC_GOTO_GROUND;
            return;
        }
        trace_printf("CONTROL - TC_BACK_FROM_GROUND");
        state = TC_SPACE_DO_TURN;
        return_to_space(0);
        map_screen_port().return_to_main_screen();
        main_state = st_get_events;
        return;
    case TC_SPACE_PLAYER_DONE:
        if (type == PT_AI) {
            trace_printf("AI CONTROL - TC_SPACE_PLAYER_DONE");
            if (game_state.flags & GF_NETWORK) net_port().send_end_turn(game_query.whose_turn(&space_map));
        } else {
            trace_printf("CONTROL - TC_SPACE_PLAYER_DONE");
        }
        player_turn_conclude();
        advance_player();
        return;
    default:
        return;
    }
}

} // namespace

PlayerType player_type_of(int player) {
    const Player* p = player_at(player);
    if (!p) return PT_AI;
    if (game_state.flags & GF_NETWORK) {
        if (player == net_port().mpp_local_player()) return PT_LOCAL_HUMAN;
        if (p->human) return PT_REMOTE_HUMAN;
        // Every computer player is played on the host; the other machines replay its messages.
        return (game_state.flags & GF_HOST) ? PT_AI : PT_REMOTE_HUMAN;
    }
    return p->human ? PT_LOCAL_HUMAN : PT_AI;
}

void swap_side_control(Player* player) {
    if (!player || (game_state.flags & GF_NETWORK)) return;
    player->human = player->human ? 0 : 1;
    // Whoever plays each side now decides the hand-over: a computer side handed to a human makes a
    // second human at this machine (the "End of turn" box comes between them), and a second human
    // handing its side over leaves one human with nobody to hand over to.
    set_hot_seat_from_players();
    if (player->human) return;
    constexpr int list_walk_limit = 100000;
    int steps = 0;
    for (Unit* u = player->units; u && steps < list_walk_limit; u = u->next_of_player, ++steps)
        if (u->magic == UNIT_MAGIC && (u->unit_flags & UF_HAS_ROUTE)) {
            hide_unit_route(u);
            free_unit_route(u);
        }
}

void request_side_swap() {
    game_state.flags2 |= GF2_SWAP_HUMAN;
    const bool ground_shown = game_state.space_state == TC_SPACE_TURN &&
                              game_state.space_player_state == TC_ON_GROUND && current_map &&
                              current_map != &space_map && current_map->view && current_map->view == current_view;
    swap_side_player = ground_shown ? game_query.whose_turn(current_map) : game_query.whose_turn(&space_map);
}

void apply_side_swap(int player) {
    if (!(game_state.flags2 & GF2_SWAP_HUMAN)) return;
    if (swap_side_player >= 0 && swap_side_player != player) return;
    game_state.flags2 &= ~GF2_SWAP_HUMAN;
    swap_side_player = -1;
    swap_side_control(player_at(player));
}

int player_playing_now() {
    if (game_state.space_state == TC_SPACE_TURN && game_state.space_player_state == TC_ON_GROUND && current_map &&
        current_map != &space_map)
        return game_query.whose_turn(current_map);
    return game_query.whose_turn(&space_map);
}

void update_local_turn() {
    // The side the panel last said this machine waits for (-1 for none): a wait that passes from
    // one side to another, or that begins with a game loaded or joined, is said at once, not when
    // something else next draws the panel.
    static int waited_for = -1;
    if (!(game_state.flags & GF_NETWORK)) {
        waited_for = -1;
        return;
    }
    const int p = player_playing_now();
    const bool local = p >= 0 && player_type_of(p) == PT_LOCAL_HUMAN;
    const bool was = (game_state.flags2 & GF2_LOCAL_TURN) != 0;
    if (local)
        game_state.flags2 |= GF2_LOCAL_TURN;
    else
        game_state.flags2 &= ~GF2_LOCAL_TURN;
    const int waiting_for = local ? -1 : p;
    if (local != was)
        map_screen_port().select_menu(MENU_MAIN);
    else if (waiting_for != waited_for)
        map_screen_port().select_menu(-1); // the menu shown, said afresh
    waited_for = waiting_for;
}

bool turn_pages_unseen() {
    if (!(game_state.flags2 & GF2_SUPERFAST) || (game_state.flags & GF_NETWORK)) return false;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (is_local_human(p)) return false;
    return true;
}

void turn_control_step() {
    // Whatever the step did, the local-turn flag follows the player now on turn.
    struct Follow {
        ~Follow() { update_local_turn(); }
    } follow;
    // Nobody watches the computer players: their step draws no page, and the screen is drawn whole
    // once a round, as the round ends, for whoever looks at it between two rounds.
    const bool unseen = turn_pages_unseen();
    const bool round_ends = game_state.space_state == TC_SPACE_CONCLUDE;
    struct RoundPage {
        bool due;
        ~RoundPage() {
            if (due) map_screen_port().redraw_main_page();
        }
    } round_page{unseen && round_ends && pages_gate_enabled};
    const UnseenPages gate(unseen);
    guarded(TURN_CONTROL_CODE, "turn_control", [&] {
        repair_state_words();
        switch (game_state.space_state) {
        case TC_SPACE_INIT:
            trace_printf("CONTROL - TC_SPACE_INIT");
            turn_init();
            game_state.space_state = TC_SPACE_TURN;
            game_state.space_player_state = TC_SPACE_PLAYER_INIT;
            return;
        case TC_SPACE_TURN:
            space_player_control();
            return;
        case TC_SPACE_CONCLUDE:
            trace_printf("CONTROL - TC_SPACE_CONCLUDE");
            space_turn_conclude();
            game_state.space_state = TC_SPACE_INIT;
            return;
        default:
            trace_printf("CONTROL - space_state = %d", game_state.space_state);
            return;
        }
    });
}

void space_player_control() {
    if (game_state.space_player_state == TC_ON_GROUND) {
        ground_control();
        return;
    }
    if (game_state.space_player_state == TC_SPACE_PLAYER_INIT) {
        trace_printf("(CONTROL) - TC_SPACE_PLAYER_INIT");
        player_turn_init();
        game_state.space_player_type = player_type_of(game_query.whose_turn(&space_map));
        trace_printf("%s", type_trace(game_state.space_player_type));
    } else if (!valid_type(game_state.space_player_type)) {
        report_exception(TURN_CONTROL_CODE);
        game_state.space_player_type = player_type_of(game_query.whose_turn(&space_map));
    }
    space_player_step(game_state.space_player_type);
}

void ground_control() {
    switch (game_state.ground_state) {
    case TC_GROUND_INIT:
        trace_printf("CONTROL - TC_GROUND_INIT");
        ground_turn_init();
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
        ground_player_control();
        return;
    case TC_GROUND_TURN:
        ground_player_control();
        return;
    case TC_GROUND_CONCLUDE: {
        trace_printf("CONTROL - TC_GROUND_CONCLUDE");
        ground_turn_conclude();
        const Player* space_player = player_at(game_query.whose_turn(&space_map));
        if (space_player && !space_player->human && (game_state.flags & GF_AI_LEAVES_GROUND)) {
            trace_printf("CONTROL - BACK TO SPACE BECAUSE AI LEAVES EARLY...");
            game_state.space_player_state = TC_BACK_FROM_GROUND;
        }
        return;
    }
    default:
        return;
    }
}

void ground_player_control() {
    if (game_state.ground_player_state == TC_GROUND_PLAYER_INIT) {
        player_ground_turn_init();
        game_state.ground_player_type = player_type_of(game_query.whose_turn(current_map));
        trace_printf("%s", type_trace(game_state.ground_player_type));
    } else if (!valid_type(game_state.ground_player_type)) {
        report_exception(TURN_CONTROL_CODE);
        game_state.ground_player_type = player_type_of(game_query.whose_turn(current_map));
    }
    ground_player_step(game_state.ground_player_type);
}

int planet_has_ground_turns(MapRecord* planet) {
    if (!planet) {
        report_exception(3820);
        return 0;
    }
    const Player* space_player = player_at(game_query.whose_turn(&space_map));
    if (!space_player) return 0;
    if (!game_query.race_on_planet(space_player->race, planet)) return 0;
    return planet->turn_counter < game_state.ground_turn_limit ? 1 : 0;
}

void ai_ending_early() {
    const int space_player = game_query.whose_turn(&space_map);
    if (space_player < 0 || space_player != game_query.whose_turn(current_map)) return;
    trace_printf("AI ENDING EARLY...");
    game_state.flags |= GF_AI_LEAVES_GROUND;
}

void end_player_turn() {
    // A conquest found at the end of the ground turn is entered first; ending the turn again would
    // find it again, and again, without end.
    if (game_state.space_player_state == TC_ON_GROUND && game_state.ground_player_state == TC_PLANET_CONQUERED) {
        set_main_state(st_turn_control);
        return;
    }
    if (game_state.space_player_state == TC_ON_GROUND)
        game_state.ground_player_state = TC_GROUND_PLAYER_DONE;
    else
        game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    set_main_state(st_turn_control);
}

bool turn_states_valid(const GameState& state) {
    if (!in_range(state.space_state, TC_SPACE_INIT, TC_SPACE_CONCLUDE)) return false;
    if (state.space_state != TC_SPACE_TURN) return true;
    if (!in_range(state.space_player_state, TC_SPACE_PLAYER_INIT, TC_SPACE_PLAYER_DONE)) return false;
    if (!valid_type(state.space_player_type)) return false;
    if (state.space_player_state != TC_ON_GROUND) return true;
    if (!in_range(state.ground_state, TC_GROUND_INIT, TC_GROUND_CONCLUDE)) return false;
    if (state.ground_state != TC_GROUND_TURN) return true;
    return in_range(state.ground_player_state, TC_GROUND_PLAYER_INIT, TC_GROUND_PLAYER_DONE) &&
           valid_type(state.ground_player_type);
}
