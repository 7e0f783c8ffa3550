// The computer players' one way of moving a selected unit hex to hex (with the checks that refuse
// a move the computer must not make), the list of hexes the selected unit may move to, and the two
// tables the computer players write to the debug log.
#pragma once

#include <cstdint>

#include "shell/diagnostics.h"
#include "world/records.h"

// The reason of the last refused move (for the warning line and for tests).
inline const char* ai_move_refusal = nullptr;

// Moves the selected unit to the hex through the public move of the rules (sent to the peers when
// this machine plays the unit's player), unless the unit is null, not the selected unit, not a unit
// record, dead, or has already moved and attacked: then the reason goes to the debug log (at a
// debug level above 0) with the caller's file and line, and nothing moves.
void ai_move_h2h(Unit* unit, int hex, const char* source_file, int line);
// The hexes the selected unit can move to and stop on: the movement work table's shared list, valid
// until the next call.
int ai_list_destinations(Unit* unit, int32_t** list);

void ai_print_war_table(FileStream* stream);
void ai_print_planet_table(FileStream* stream);
