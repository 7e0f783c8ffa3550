// What the computer players did, counted per race for the computer-only game reports and the
// tests: units bought in space and on the ground, upgrades, and what the merchants earned. Also the
// one purchase step every buyer of the computer players goes through.
#pragma once

#include <cstdint>

#include "world/records.h"

struct AiRaceStats {
    int64_t space_bought = 0;
    int64_t ground_bought = 0;
    int64_t upgrades = 0;
    int64_t merchant_income = 0;
};
// Counted since the program started or the last reset; not saved.
inline AiRaceStats ai_race_stats[NUM_RACES] = {};
void ai_reset_stats();

// Buys the unit through the rules' purchase action (which checks, pays, places and sends it). True
// when the player paid for it; the purchase is then counted for the type's race.
bool ai_build_unit(int player, int type_index, int hex, MapRecord* map);
