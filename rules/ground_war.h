// Entering a planet's ground level during a space turn: starting a ground war, going on with one,
// moving ground units in peacetime, the computer's own entry, and the paced display of a computer
// or remote player's unit selection.
#pragma once

#include <cstdint>

#include "world/records.h"

// Re-entry guard of ai_goto_ground.
inline int32_t ai_goto_ground_running = 0;

// The human entries act on game_state.ground_planet, which the caller has set.
void start_ground_war();
void continue_ground_war();
void peacetime_ground_movement();
// A game loaded on a planet (the map of the machine that saved it): each machine shows what live
// play shows it. A network machine whose side is not on turn and takes no part there keeps its
// space map on screen while the planet stays the map played; every other machine shows the planet.
void show_loaded_map();
// A network game that goes on as this machine's own: the ground war being played is worked out
// again as one without the network. When no local human takes part in it (and computer ground wars
// are not shown), this machine shows its space map while the planet stays the map played, as when
// the computer enters a planet.
void hide_ground_war_gone_local();
// The computer's entry: decides war or peace itself; leaves the turn-control words alone.
void ai_goto_ground(MapRecord* planet);
// Shows a computer or remote player's unit selection at a steady pace; 1 when it was selected.
// `as_clicked` 1 takes any unit of the side on turn, as a human's click on the map does (a unit that
// cannot move, a Space Dock); a computer player selects only units that can move.
int ai_select_unit(Unit* unit, int as_clicked = 0);
