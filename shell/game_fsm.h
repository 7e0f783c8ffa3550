// The main state machine: which front-end screen is up, whether turn control runs, and the steps of
// the end-of-game sequence. Screens, turn control, the network layer and the rules write the next
// state and raise `leave_event_loop`; the machine acts on it.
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

struct GameFSM {
    int32_t state = st_startup;

    // Runs the states until the program is shut down (it does not return in the program).
    void fsm();
    // Pumps messages until `leave_event_loop` is raised; the quit message ends the program.
    void fsm_run_events();
    // One step of the machine: the action of the current state. The state machine is this in a loop.
    void step();
};

inline GameFSM game_fsm;
inline int leave_event_loop = 0;

// Writes a new state and raises the flag, so that a running event loop returns.
inline void set_main_state(int32_t state) {
    game_fsm.state = state;
    leave_event_loop = 1;
}
