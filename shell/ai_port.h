// What turn control and the front end ask of the computer players. Until they are built, the null
// port ends a computer player's phase at once, the way a finished phase ends: the state word moves
// on and the state machine runs turn control again.
#pragma once

#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/port.h"

class AiPort {
public:
    virtual ~AiPort() = default;

    // A computer player's space turn.
    virtual void space_ai() {
        game_state.space_player_state = TC_GOTO_GROUND;
        main_state = st_turn_control;
    }
    // The computer player's next planet with a ground war to play.
    virtual void next_ground_planet() {
        game_state.space_player_state = TC_SPACE_PLAYER_DONE;
        main_state = st_turn_control;
    }
    // A computer player's ground turn on the planet being played.
    virtual void planet_ai_turn() {}
    // Forget what the computer players planned in an earlier game.
    virtual void ai_purch_reset() {}
    virtual void ai_util_reset() {}
};

inline PortSlot<AiPort> ai_slot;
inline AiPort& ai_port() {
    return ai_slot.get();
}
