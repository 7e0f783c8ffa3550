// The local player's landing from a transport: may the selected transport land on the planet next
// to it, Land on Planet, the choice and confirmation of the landing hex by map clicks, loading and
// unloading by further clicks, and the launch back to space.
//
// The landing screen (through the screens' port) shows the planet, the prompts, the cargo and the
// launch button; the map's clicks come here while the landing runs. Without that screen the
// planet stays on the main screen, the message line carries the prompts and the panel offers the
// launch (Back to Space). Every change of the world goes through the landing rules, the same
// actions a peer replays, and in a network game each step is sent before it is carried out.
#pragma once

#include <cstdint>

#include "rules/landing.h"

// 1 while the local player's landing runs on the main screen (the landing screen's place).
inline int32_t human_landing = 0;
// The chosen landing hex (-1 none) and whether the landing was confirmed (map clicks then load
// and unload).
inline int32_t landing_hex = -1;
inline int32_t landing_done = 0;
// Keeps prepare_landing from running twice at once.
inline int32_t prepare_landing_latch = 0;

// 1 when the selected unit may land on a planet next to it (or on its hex); with only_test 0 the
// landing is set up: the transport is unselected and the planet becomes the current map.
int prepare_landing(int only_test);
// The Land on Planet command; 1 when the landing began.
int land_on_planet();
// A left click on a hex of the landing planet while the landing runs.
void landing_left_btn(int hex);
// Leaves the landing: back to the space map and the main screen's menu.
void landing_launch();
// The player of the landing: the player on turn on the planet while more transports land during a
// ground war, otherwise the player of the space turn.
int landing_player();
// Forgets a landing (a new world, a test).
void reset_human_landing();
