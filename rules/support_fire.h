// Support fire: before an attack, one unit of the target's side that stands by (artillery, AA,
// fighters, missile boats, orbital stations next to the target) may fire first at the attacker.
// Each unit gives support fire at most once per turn.
#pragma once

#include "world/records.h"

// At most this many candidates are gathered for one attack.
constexpr int SUPPORT_FIRE_MAX_CANDIDATES = 32;

// Gathers the units of the target's side that may fire in support, in the map's unit order (at
// most SUPPORT_FIRE_MAX_CANDIDATES). Returns their number.
int support_fire_candidates(Unit* attacker, Unit* target, Unit** out);
// One candidate, chosen with the counted generator, fires at the attacker (no return fire).
// `show` frames the fire on screen. Returns the number of units that fired (0 or 1).
int support_fire(Unit* attacker, Unit* target, int show);
