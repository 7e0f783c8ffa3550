// What turn control and the front end ask of the computer players. Until they are built, the null
// port ends a computer player's phase at once, the way a finished phase ends: the state word moves
// on and the state machine runs turn control again.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/port.h"

struct Unit;

// What the computer players carry from one turn to the next and play by: the class each race buys
// next in space and on the ground, the counts of patrol plans made (of Recons and of the other
// units; a plan starts at the waypoint its count names, modulo the 8 waypoints), the positions in
// the two target rotations of a battle and the planet hex a battle sends its races to, and the
// enemy list of the last space war, nearest first, by its live units. A saved game keeps it, so
// that a loaded game plays on as the game that was saved.
struct AiMemory {
    int32_t next_space_class[7] = {}; // by race
    int32_t next_ground_class[7] = {};
    int32_t patrol_turn = 0;
    int32_t recon_patrol_turn = 0;
    int32_t scenario_rotation[2] = {};
    int32_t scenario_target = 0;
    std::vector<Unit*> enemies;
};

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
    // The memory above as it stands, and put back (after a load: its units are the loaded world's).
    virtual AiMemory memory() const { return {}; }
    virtual void restore_memory(const AiMemory&) {}
};

inline PortSlot<AiPort> ai_slot;
inline AiPort& ai_port() {
    return ai_slot.get();
}
