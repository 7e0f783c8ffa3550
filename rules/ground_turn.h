// The ground turn on the current planet: its turn order, the start and end of each ground player's
// turn, the end of the ground turn (air resupply, entrenchment, Engineers, crashes of air units out
// of fuel, the ground-turn limit that returns play to space) and the end of an invasion: conquest
// after the invader has held every city long enough (or at once when nobody else can fight there),
// or failure when the invader has nothing left on the planet.
#pragma once

#include <cstdint>

#include "world/records.h"

// Re-entry guards: planet_conquered_init, player_ground_turn_conclude, show_planet_conquer,
// planet_conquered.
inline int32_t conquest_pending = 0;
// 1 when this machine plays the turn in which a network game's conquest was found: entering the
// conquest sends the end-of-turn message that tells the other machines to enter it too.
inline int32_t conquest_announce = 0;
inline int32_t ground_conclude_running = 0;
// A new world forgets a conquest the last game left entered but not shown (a game given up from
// the conquest's message): the next game's first conquest is neither reported as re-entered nor
// announced to machines of a game that is gone.
void reset_conquest_state();
inline int32_t show_conquer_running = 0;
inline int32_t planet_conquered_running = 0;

// How many checks the invader must hold every city for before the planet falls.
constexpr int CAPTURE_CHECKS_TO_CONQUER = 6;

// Whether the rules keep the player on turn on the planet from going back to space: while the
// planet is at war only the first player of its ground turn may leave (the others end their turn).
bool ground_turn_bars_space(const MapRecord* planet);
// The Back to Space lock as the world shows it, for a game that did not run the turn's start on
// this machine (a loaded one): barred as above, or, during a war, the player on turn has already
// moved, fought or bought on the planet in this turn (a unit of theirs there has spent moves or
// its action). A service action also spends the unit's action and cannot be told from those
// after a load: it locks too, which keeps the war's rule rather than lets it be broken.
bool back_to_space_lock_from_world(const MapRecord* planet);

// Turn-control steps on the current planet.
void ground_turn_init();
void player_ground_turn_init();
void begin_ground_player_turn();
void player_ground_turn_conclude();
// Back to Space in the middle of the first player's turn: the planet is left with that turn
// unfinished (PF_GROUND_TURN_PAUSED), and a later visit in the same space turn goes on with it.
void pause_ground_turn();
void ground_advance_player();
void ground_turn_conclude();
void planet_conquered_init();
void show_planet_conquer();
// The end of a failed invasion on the planet where the invader lost its last unit: the planet's war
// ends. When that planet is the one whose ground turn is being played, turn control goes on with
// whoever plays next; a war that ends elsewhere (a landing in the space turn destroyed the
// invader's last unit there) leaves the turn where it is. The shell and the world reach it through
// the rules port's invasion_failed().
void end_failed_invasion_step(MapRecord* planet);

// 1 when the planet has just been conquered (the conquest is then already entered; one already
// entered in this ground turn is not entered again), else 0.
// `count` non-zero counts this check towards the invader's hold of every city. Only the planet
// whose ground turn is being played is checked: a unit that dies on another planet (a landing in
// the space turn destroys the units around its zone, shown on one machine and not on another)
// changes nothing here, and that planet's hold is checked at the end of its next ground turn, alike
// on every machine.
int check_invasion_over(MapRecord* planet, int count);
// Whether the planet's ground turn is the one being played now (every machine plays it with the
// planet current, whether it shows it or not).
bool ground_turn_played_on(const MapRecord* planet);
// Hands a conquered planet to the race: the loser's economic units change sides, every other
// unit not of the race is destroyed, the war ends and the planet joins the race's planet list.
void planet_conquered(MapRecord* planet, int race);
// The economic units on the planet that are not of the race become the race's. A unit for which
// the race has no type of the same class and tech level stays with its owner (reported).
void claim_econ_units(MapRecord* planet, int race);
