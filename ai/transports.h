// The computer players' troop transports (space classes 8 and 9): each transport makes one decision
// a turn: run from danger, fetch ground units from an own planet (land, load and lift off in one
// step), or carry them to an enemy planet, decide whether to land and put them down there, which
// starts the ground war. Landings, loads and unloads go through the landing rules, each checked
// first and sent to the peers before it is made when this machine plays the transport's player.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/move_choices.h"
#include "world/records.h"

// The decision of one transport, the unit being played by the space war (its move goes through the
// space war's move guard). `enemies` is the space war's enemy list, `hexes` the transport's
// candidate destinations, which the safety filter shortens. Returns 0.
int ai_transports(int race, Unit* transport, AiUnitList& enemies, AiHexList& hexes);

// Loads units of the candidates into the landed transport, class by class in a fixed order of passes
// (each unit passed over at a chance of 0.15), then anything left, until the transport is full.
// Loaded entries become null. Returns 0 when the free places counted agree with the cargo after.
int ai_select_units_toload_transports(MapRecord* planet, Unit* transport, std::vector<Unit*>& candidates);

// Chooses the enemy planet the loaded transport heads for, decides whether to land next to it, and
// moves toward it or lands and unloads. Returns 1.
int ai_find_planet_to_land_on(Unit* transport, AiHexList& hexes);

// What the transports did since the start of the run (tests read them): landings at enemy planets
// that put troops down, ground wars those landings started, and units taken aboard.
inline int64_t ai_landings_made = 0;
inline int64_t ai_ground_wars_started = 0;
inline int64_t ai_units_loaded = 0;

// Called after each landing step a transport makes (tests validate the world there).
inline void (*ai_after_landing_step_hook)() = nullptr;
