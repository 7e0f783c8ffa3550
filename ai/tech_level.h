// What every purchase of the computer players shares: the character of each computer race, the
// tech level at which a race buys a class, the class at which the next class pass of a race starts,
// and the line each bought unit writes to the logs.
#pragma once

#include <cstdint>

#include "world/records.h"

// The character of each computer race: one row per race, six values 1..5. Fixed data, never
// written; each decision that reads it says which column it uses.
using AiRaceTraits = int32_t[NUM_RACES][6];
inline constexpr AiRaceTraits ai_race_traits = {
    {3, 3, 4, 5, 3, 5}, {2, 1, 3, 5, 5, 1}, {3, 3, 3, 3, 3, 2}, {5, 4, 4, 2, 3, 5},
    {5, 4, 5, 1, 2, 4}, {3, 2, 5, 4, 4, 1}, {4, 1, 4, 1, 4, 4},
};

// The space class (0..28) and the ground class (0..30) at which each race's next class pass starts.
// Not saved: cleared at start-up and whenever a world is built, kept across a load.
inline int32_t ai_next_space_class[NUM_RACES] = {};
inline int32_t ai_next_ground_class[NUM_RACES] = {};

// Clears both start classes of every race. Returns 0.
int ai_purch_reset();

// The tech level 1..6 at which the race buys the class (ground 0: a space class, else a ground
// class): one below the best level the race may buy now (not below the lowest level it has a type
// at), and for a race whose first or last trait is 4 or more, nine times in ten the best level (one
// draw; no draw for the other races). May lie above what the race may buy now when its lowest level
// of the class is higher; a class the race has no type of gives 1.
int ai_compute_tech_level(int ground, int race, int unit_class);

// The line a bought unit writes: "AI Purchase - <race> <class> for <price>" to the combat log when
// combat logging is on, and to the debug log above debug level 2 when `to_debug_log` is set.
void ai_purchase_line(const UnitType& type, int price, bool to_debug_log);
