// Starting a random war from the War Setup's choices: the checks every set-up passes (whether it
// comes from this machine's screen and preferences or from a network peer), the war map folder,
// and the building of the war's world. The folder's number is drawn once, by the machine that
// starts the war, and carried with the set-up, so that every machine builds the same war.
#pragma once

#include <cstdint>
#include <string>

#include "shell/game_state.h"

// The folder number (1..4) of the next war's map, carried with the war's set-up; 0 while none has
// been drawn (the war's start then draws it).
inline int32_t war_map_variant = 0;

// The map folder of the war built last ("warmed3"), for the log and the tests.
inline std::string war_map_folder_built;

// The races the set-up makes present, and those of them that are human.
int count_present_races(const WarSetup& setup);
int count_present_humans(const WarSetup& setup);

// Null when the set-up can start a war; else why not. Every field is checked against its range, a
// war needs two players or more (present races and random computer races together), and an
// expansion war needs a race to spare for the neutral planets (not seven present humans).
const char* war_setup_fault(const WarSetup& setup);

// Draws the map folder's number from the game's generator and keeps it for the war's start.
int draw_war_map_variant();
// "warmed3" for map size 2 and number 3; empty for a size or number out of range.
std::string war_map_folder(int mapsize, int variant);

// Builds the random war of the game state's set-up: its map folder (the carried number, else one
// drawn now), in a network game the races of the occupied slots, the world and its players, the
// diplomacy, the city names and the homeworlds, then the world's validation. Returns 0 when the
// war stands; -1 with the reason in `why` when the set-up is refused or the world cannot be built,
// and then no world is left behind. The player's own choices in the set-up are kept as they were
// (the generator's random races and neutral race are this war's, not the next one's).
int build_random_war(std::string& why);
