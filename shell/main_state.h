// The main state machine's state word and the flag that ends a running event loop. Turn control,
// the rules, the popups and the screens write the next state here; the machine itself (app/game_fsm.h)
// sits at the top of the program and acts on it. Ending the program likewise goes through one
// handler that the program's entry point sets.
#pragma once

#include <cstdint>

enum FsmState : int32_t {
    st_turn_control = 0,
    st_startup = 1,
    st_battle_setup = 3,
    st_load = 4,
    st_war_setup = 5,
    st_battle_orders = 6,
    st_netplay_setup = 7,
    st_end_smacker = 8,
    st_game_init = 9,
    st_shutdown = 10,
    st_get_events = 11,
    st_hotseat_dlg = 12,
    st_turn_transit = 13,
    st_end_landing_mode = 14,
    st_major_victory = 15,
    st_minor_victory = 16,
    st_no_victories = 17,
    st_prepare_restart = 18,
};

// The state the main state machine runs next.
inline int32_t main_state = st_startup;
inline int leave_event_loop = 0;

// Writes a new state and raises the flag, so that a running event loop returns.
inline void set_main_state(int32_t state) {
    main_state = state;
    leave_event_loop = 1;
}

// Ends the program: runs the handler the entry point set (saving the preferences), closes video,
// sound and music, releases the display, destroys the window and ends the process. Does not return.
[[noreturn]] void exit_game();
// What the program's spine does first when the program ends; null does nothing.
inline void (*exit_game_handler)() = nullptr;
