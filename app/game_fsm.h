// The main state machine: which front-end screen is up, whether turn control runs, and the steps of
// the end-of-game sequence. Screens, turn control, the network layer and the rules write the next
// state (shell/main_state.h) and raise `leave_event_loop`; the machine acts on it.
#pragma once

#include <cstdint>

#include "shell/main_state.h"

struct GameFSM {
    // The state word lives below the spine, where the layers that write it can reach it.
    int32_t& state = main_state;

    // Runs the states until the program is shut down (it does not return in the program).
    void fsm();
    // Pumps messages until `leave_event_loop` is raised; the quit message ends the program.
    void fsm_run_events();
    // One step of the machine: the action of the current state. The state machine is this in a loop.
    void step();
};

inline GameFSM game_fsm;
