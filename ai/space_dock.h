// A computer race's Space Dock in the space war: when an enemy comes within 3 hexes it buys a
// defender next to itself, an Orbital Station when the race's nearest station stands farther off,
// else a Missile Boat. Bought through the public purchase, so that the peers of a network game get
// it and the price is paid as a human pays it.
#pragma once

#include "world/records.h"

// The dock's turn. Returns 1 when a unit was bought.
int ai_space_dock(Unit* dock, int race);
