// The computer players' unit memory and list handling: the goal-hex stack of a unit, patrol plans,
// the weak marks of enemies lost from sight, the reordering of a player's unit list by class, and a
// planet's space hex by its name.
#pragma once

#include <cstddef>

#include "ai/move_choices.h"
#include "world/records.h"

// Pushes the hex (-1: the unit's own hex) on the unit's goal stack of four; the oldest is lost.
int ai_push_goal_hex(Unit* unit, int hex);
// The top of the goal stack (-1 when empty); the rest moves up.
int ai_pop_goal_hex(Unit* unit);
// 1 when the top of the goal stack holds a hex.
int ai_has_goal_hex(const Unit* unit);

// Moves the units whose type has the class and kind (ground 0/1) to the end of the list that starts
// at `first`, keeping orders; the unit that was last is never moved. Returns the new first unit.
Unit* ai_bubble_to_bottom(Unit* first, int unit_class, int ground);
// Moves them to the front: a leading run of matching units stays, every later match (but the last
// unit) becomes the new first unit in turn. Returns the new first unit.
Unit* ai_bubble_to_top(Unit* first, int unit_class, int ground);

// The space hex of the first planet (in index order) with exactly this name; -1 when none.
int planet_hex_by_name(const char* name);

// Patrol plans. The eight border waypoints lie three hexes in from the space map's edges: the four
// corners and the four edge midpoints, in an order that crosses the map from each to the next.
// Every plan runs through all eight in that cyclic order; each new plan starts one waypoint
// further on than the previous plan of its kind (Recons count apart from the other units).
inline int32_t ai_patrol_waypoints[8] = {};
inline int32_t ai_patrol_turn = 0;
inline int32_t ai_recon_patrol_turn = 0;
// Both plan counters back to 0 (a new war). Returns 0.
int ai_patrol_reset();
// Gives the space unit its patrol plan. Returns 1.
int ai_search_plan(Unit* unit);
// The waypoint just reached goes to the back of the plan. Returns 1.
int ai_rotate_plan(Unit* unit);
// 1 when the unit's plan holds a waypoint.
int ai_has_plan(const Unit* unit);

// Marks as weak the units of `before` (those in sight at the end of the previous run) that are no
// longer in `now`, are live and have 5 or less remaining strength; the units in `now` lose the mark.
// When `now` is empty, `before` takes its place (at most `capacity` entries) and nothing is marked.
void ai_mark_weak_units(const AiUnitList& before, AiUnitList& now, std::size_t capacity);
