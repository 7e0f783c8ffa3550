// How a computer race buys ground units: the worker that buys up to a number of units of one class
// at the race's tech level, and the reinforcements of one planet (militia, guns, fighters against
// the other side's air units, troops for waiting transports, then a pass over the ground classes by
// their purchase chances). RP are paid by the rules' purchase action; the budget is the caller's.
#pragma once

#include "world/records.h"

// Buys up to want - have units of the ground class on the map for the race, each at the tech level
// the race buys the class at now and on the hex its placement rule chooses, taking each price off
// the budget. Stops at a price above the RP or the budget, or when the rules refuse the type; a
// class the race has no type of ends it at once.
void ai_try_to_buy_ground(int race, MapRecord* map, int have, int want, int unit_class, int* budget);

// The air units of the race's opponent on a planet at war that its Fighters should answer: its
// Fighters and Tactical Bombers, plus half its Flying Spotters, half its Air Support and half its
// Awacs (each half truncated). 0 on a planet without a ground war.
int ai_enemy_skimmer_count(MapRecord* planet, int race);

// Whether the race may buy static (economic) units: not in the battles whose scenario forbids it.
int ai_econ_allowed(int race);

// The ground step of the race's purchase step, within the ground budget (a local copy): founds the
// economic base of one more planet now and then, then reinforces each of the race's planets (at
// war: militia, guns and fighters; at peace: economic units and troops for waiting transports) and
// runs a pass over the ground classes on each planet that needs it. Ends the whole purchase when a
// planet at war is clearly held. Stores the class of its last purchase as the next start class.
void ai_buy_ground_units(int race, int budget);

// Buys reinforcements for one planet within the budget (a local copy): Mil Infantry to twice the
// city count, Mil Artillery to the city count, three AFVs, Fighters against the opponent's air
// units, then (at peace) troops when a transport of the race waits nearby, and a pass over the
// ground classes starting at the race's stored start class, unless (at war) the race is already
// clearly the stronger there. Stores the class of its last purchase as the next start class.
void ai_buy_ground_units_planet(int race, int budget, MapRecord* planet);

// Buys ground units on the planet for the race's transports waiting beside it: a pass over the
// ground classes from the race's stored start class (militia and static types left out, each class
// passed by one time in three), until the waiting room is filled, a one-in-ten stop, or the budget
// runs low. The first unit is bought even when no transport waits. Returns and stores the class of
// the last purchase (the start class when none).
int ai_buy_ground_units_for_transports(MapRecord* planet, int race, int distance, int* budget);
