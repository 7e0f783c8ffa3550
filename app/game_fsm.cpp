#include "app/game_fsm.h"

#include "app/game_commands.h"

#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "app/program.h"
#include "app/window_proc.h"
#include "rules/elimination.h"
#include "rules/turn_control.h"
#include "rules/world_reset.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/timers.h"
#include "world/game_state.h"
#include "world/startup_data.h"

namespace {

const char* state_name(int32_t state) {
    switch (state) {
    case st_turn_control: return "st_turn_control";
    case st_startup: return "st_startup";
    case st_battle_setup: return "st_battle_setup";
    case st_load: return "st_load";
    case st_war_setup: return "st_war_setup";
    case st_battle_orders: return "st_battle_orders";
    case st_netplay_setup: return "st_netplay_setup";
    case st_end_smacker: return "st_end_smacker";
    case st_game_init: return "st_game_init";
    case st_get_events: return "st_get_events";
    case st_hotseat_dlg: return "st_hotseat_dlg";
    case st_turn_transit: return "st_turn_transit";
    case st_end_landing_mode: return "st_end_landing_mode";
    case st_major_victory: return "st_major_victory";
    case st_minor_victory: return "st_minor_victory";
    case st_no_victories: return "st_no_victories";
    case st_prepare_restart: return "st_prepare_restart";
    default: return "default";
    }
}

// A game folder whose save folder is not writable: the first time the title comes up, a box over
// it tells the player that games cannot be saved; its OK leaves the event loop, and the title is
// shown again. False when there is nothing to tell.
bool tell_unwritable_save_folder() {
    if (unwritable_save_folder.empty() || told_unwritable_save_folder || !title_sm || !popup_sm) return false;
    told_unwritable_save_folder = true;
    title_sm->switch_to();
    popup_sm->popup_set_text("Games cannot be saved: the game's\nsave folder is not writable.");
    popup_sm->popup_set_icon(-1);
    popup_sm->popup_set_action(POPUP_LEAVE_LOOP);
    popup_sm->switch_to();
    return true;
}

// Shows a screen: its switch_to draws it and makes it current; then the event loop runs on it.
void show_screen(ScreenSM* screen) {
    if (screen) screen->switch_to();
    game_fsm.fsm_run_events();
}

// Runs the event loop for as long as the box that tells the end of the game stays up: it closes on
// a key or click made after it appeared. A network game is left as its verdict is given, not once
// the box is read and the film seen: the others are not kept waiting for this machine meanwhile.
void wait_for_game_over_box() {
    net_port().net_leave_session("the network game is over");
    while (game_over_popup_shown())
        game_fsm.fsm_run_events();
}

// A unit's loss or a capture ended the game while turn control ran: its message waits for the
// player, and its close gives the verdict (the victory states). Without a box to close the verdict
// is given at once.
void end_game_in_turn_control() {
    show_pending_popup();
    while (game_fsm.state == st_turn_control && game_over_popup_shown())
        game_fsm.fsm_run_events();
    if (game_fsm.state == st_turn_control) announce_game_over();
}

} // namespace

void GameFSM::fsm_run_events() {
    leave_event_loop = 0;
    if (current_sm) current_sm->events_resumed();
    for (;;) {
        if (pump_messages() < 0) {
            // The window was closed: end the program instead of running the same state again.
            leave_event_loop = 0;
            exit_game();
        }
        if (!leave_event_loop) serve_keys_held_in_move();
        // A box that closes by itself stays up for its time before the state machine moves on.
        if (leave_event_loop && !popup_close_pending()) break;
    }
    leave_event_loop = 0;
}

void GameFSM::step() {
    const int32_t s = state;
    trace_printf("FSM - %s", state_name(s));
    switch (s) {
    case st_turn_control:
        while (state == st_turn_control) {
            if (game_state.game_over_flag) {
                end_game_in_turn_control();
                return;
            }
            turn_control_step();
        }
        return;
    case st_startup:
        guarded(9252, "st_startup", [] { show_screen(intro_sm); });
        return;
    case st_battle_setup:
        guarded(9303, "fsm", [] { show_screen(battles_sm); });
        return;
    case st_load:
        guarded(9304, "fsm", [] { show_screen(load_sm); });
        return;
    case st_war_setup:
        guarded(9305, "fsm", [] { show_screen(war_setup_sm); });
        return;
    case st_battle_orders:
        guarded(9306, "fsm", [] { show_screen(orders_sm); });
        return;
    case st_netplay_setup:
        guarded(9307, "fsm", [] { show_screen(net_play_sm); });
        return;
    case st_end_smacker:
        guarded(9301, "fsm", [] { show_screen(ending_sm); });
        return;
    case st_game_init:
        guarded(9319, "fsm", [] {
            if (tell_unwritable_save_folder())
                game_fsm.fsm_run_events();
            else
                show_screen(title_sm);
        });
        return;
    case st_get_events:
        guarded(9312, "fsm", [this] { fsm_run_events(); });
        return;
    case st_hotseat_dlg:
        // The hand-over box waits for the next player's OK: its close runs the action turn control
        // set (the turn summary) and leaves the event loop.
        guarded(9314, "fsm", [this] {
            show_hotseat_popup();
            fsm_run_events();
        });
        return;
    case st_turn_transit:
        guarded(9309, "fsm", [] { show_screen(turn_summary_sm); });
        return;
    case st_end_landing_mode:
        guarded(9321, "fsm", [this] {
            if (map_screen_port().current_map_view_is_shown()) {
                map_screen_port().select_menu(1);
                map_screen_port().return_to_main_screen();
            }
            fsm_run_events();
        });
        return;
    case st_major_victory:
        guarded(9316, "fsm", [this] {
            wait_for_game_over_box();
            state = st_end_smacker;
        });
        return;
    case st_minor_victory:
        guarded(9317, "fsm", [this] {
            wait_for_game_over_box();
            state = st_end_smacker;
        });
        return;
    case st_no_victories:
        guarded(9318, "fsm", [this] {
            wait_for_game_over_box();
            state = st_prepare_restart;
        });
        return;
    case st_prepare_restart:
        guarded(9320, "fsm", [this] {
            state = st_startup;
            // A network game ends with its verdict (it was left then): its session goes with its
            // world at the latest, so that the next game, load or join of this machine meets no
            // session of a game that is over.
            net_port().net_leave_session("the network game is over");
            reset_game_world();
            stop_map_timers();
            game_state.game_over_flag = 0;
        });
        return;
    default:
        // State 10 and every value outside 0 to 18 shut the program down.
        exit_game();
    }
}

void GameFSM::fsm() {
    for (;;) step();
}
