// The stored images of the game-state block (shell/game_state.h) and of the war set-up.
#pragma once

#include "shell/game_state.h"
#include "world/byte_io.h"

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
