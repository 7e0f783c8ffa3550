// The stored images of the game-state block (shell/game_state.h) and of the war set-up.
#pragma once

#include "shell/game_state.h"
#include "world/byte_io.h"

struct FieldRange;

// ---------------------------------------------------------------------------------------------
// Stored images

// Writes the 104-byte war set-up image.
void write_war_setup(ByteWriter& w, const WarSetup& setup);
// Reads a 104-byte war set-up image; false on a short buffer.
bool read_war_setup(ByteReader& r, WarSetup& setup);

// Writes the 428-byte image of the block. Pointer fields are written as the keys `keys` gives.
void write_game_state(ByteWriter& w, const GameState& state, const PointerKeys& keys);
// Reads a 428-byte image into `state`. The pointer keys are relocated through `keys`; a short
// buffer or a key that names nothing fails the read and leaves `state` unchanged.
bool read_game_state(ByteReader& r, GameState& state, const PointerKeys& keys);

// ---------------------------------------------------------------------------------------------
// The ranges the rules keep the block's values in

// The computer players' skill levels, from Cadet (0) to the highest.
constexpr int32_t AI_SKILL_MAX = 4;
// The space turns of a war; a battle's limit is its scenario's, lower.
constexpr int32_t WAR_SPACE_TURN_LIMIT = 999;
// The most ground turns a space turn holds: the War Setup's highest choice (a battle has 10).
constexpr int32_t GROUND_TURN_LIMIT_MAX = 50;
// The highest of the Battles screen's scale of the computers' starting RP, in percent.
constexpr int32_t AI_RP_PERCENT_MAX = 200;
// The start tech levels the War Setup offers (a battle starts at 1).
constexpr int32_t SPACE_TECH_BASE_MAX = 6;
constexpr int32_t GROUND_TECH_BASE_MAX = 4;
// The highest next unit id a saved game may hold: each unit ever built takes one id, far fewer than
// this in any game, and a value near the type's end would overflow as the next unit takes it.
constexpr int32_t NEXT_UNIT_ID_MAX = 1 << 30;

// What the check of a loaded block takes from the rest of the file and from the program.
struct GameStateLimits {
    int32_t scenario_count = 0;      // battles in the scenario table
    int32_t lowest_next_unit_id = 1; // one past the highest id of the file's units
};

// The first value of a block read from a saved game outside the range the rules keep it in; null
// name when every one is within. The pointers, the turn-control words, the map and player
// indexes, and the settings this machine keeps as its own are checked elsewhere or not taken.
FieldRange bad_game_state_value(const GameState& state, const GameStateLimits& limits);
