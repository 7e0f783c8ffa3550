// A computer unit that closes on the nearest enemy of a class and strikes it: a move next to the
// enemy through the guarded move step, then the attack on the unit in the chosen slot of its hex.
#pragma once

#include "ai/move_choices.h"
#include "world/records.h"

// The unit (taken up: selected, guard armed, `candidates` its destinations nearest first) moves next
// to the nearest unit of the class of a race at war with `race`, when that unit lies within the
// unit's fuel, and attacks the unit in the slot (0 or 1, also the combat kind) of that hex. Returns 1
// when an attack took place.
int ai_approach_and_attack(Unit* unit, int race, int unit_class, int slot, const AiHexList& candidates);
