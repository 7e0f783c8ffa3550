// The one step through which the computer players' routines on the planets move a unit: at most one
// move of the unit that was taken up (the move guard `ai_may_move`, shared with the space war), and
// every move traced to the place in the code that asked for it.
#pragma once

#include "world/records.h"

// Moves the unit to the destination when the guard allows a move; the guard is then spent. With the
// guard spent, only the complaint "BUG 3829/3745 would have occured!" goes to the diagnostic output
// and nothing moves. Otherwise each failed check (no selected unit 3747, another selected unit 3748,
// a unit that already moved, a destination the unit cannot reach 3745 or stop on 3746) is traced and
// reported, and the move is still handed to the checked move, which refuses what it must. Callers
// test first that the destination is not the unit's own hex. `source_file` and `line` name the use.
void ai_guarded_move(Unit* unit, int destination, const char* source_file, int line);
