// Visibility on the space map: the set of hexes the player whose turn it is sees now
// (`space_map.visible_set`), the hexes each race has explored for good (`HexState::explored`), the
// units each race has spotted (`Unit::spotted_by`), the hexes that became visible during the
// current move (kept so that the move can be undone, and its newly seen units shown when it is
// accepted), and the list of visible enemy units for the computer players.
//
// What the rules decide from visibility (blocked hexes, routes, targets) reads only the set
// rebuilt for the player whose turn it is; the display follows the same set.
#pragma once

#include <cstdint>

#include "world/hex_set.h"
#include "world/records.h"

// The largest number of units list_visible_enemies returns; further visible units are left out.
constexpr int VISIBLE_ENEMY_CAPACITY = 1000;
// The number of newly seen hexes a move is expected to reveal at most (more are reported, 226,
// and still kept: the list has room for every hex of the largest map).
constexpr int SEEN_LIST_EXPECTED = 1000;

// The hexes that became visible since the last move was settled, in the order they were revealed.
inline HexSet seen_set = {};
inline int32_t seen_list[MAX_HEXES] = {};
inline int seen_count = 0;
// The result table of list_visible_enemies.
inline Unit* visible_enemy_table[VISIBLE_ENEMY_CAPACITY] = {};

// Creates (first use, once the space map exists) or empties the space map's visible_set, and
// empties seen_set and seen_list.
// The world builder and loading call it before the first reveal_for_player of a world.
void reset_visibility_sets();

// Reveals one space hex for the race: with `track`, a hex not yet visible joins the newly seen
// hexes; with `highlight` its cell is marked; with `spot` its lower unit becomes spotted by the
// race and shown (unless it is an undetected Subether Ship); with `explore` the race explores it.
void reveal_hex(int hex, int track, int highlight, int spot, int race, int explore);
// Reveals every hex within the unit's spotting radius (nothing for a ground unit).
void reveal_around_unit(Unit* unit, int highlight, int track, int spot, int explore);
// Reveals every hex within 4 of the planet's space hex for the race that owns it; spot and explore
// both follow `spot`.
void reveal_around_planet(MapRecord* planet, int highlight, int track, int spot);
// Rebuilds visible_set for the player: around each of its space units and its planets. The hexes
// become explored by its race and their units spotted and shown.
void reveal_for_player(int player);
// Rebuilds visible_set for the player as reveal_for_player does, and nothing else: no hex is
// explored, no unit spotted, no cell of the view changes. Loading uses it, so that a loaded world
// holds exactly what was saved.
void recompute_visible_hexes(int player);
// The hexes the race sees now by the same reach as reveal_for_player (around each of its space
// units and its planets), written into `out` and nowhere else: no hex is explored, no unit spotted,
// the space map's visible set is left alone. A machine whose player waits draws from it.
void race_sight(int race, HexSet* out);
// Shows each feature hex's overlay on the space view exactly when the race has explored it.
void show_explored_features(int race);

// Marking of the visible hexes on the space view (only while the space view is shown).
void highlight_visible_hexes();
void unhighlight_visible_hexes();
void unhighlight_space_visible_hexes();
void unhighlight_hex_set(const HexSet* set);
void reset_highlight_mode();

void spot_units_in_new_hexes();
void hide_undetected_subether_ships();
// Settles the last move: the newly seen hexes become explored, their units spotted, and the set
// of new hexes starts again from the moved unit's surroundings.
void update_visibility_after_move();
// Takes the hexes the last move revealed out of visible_set again (undo).
void forget_new_hexes(Unit* unit);
// Whether the hex became visible during the current move.
int hex_newly_seen(int hex);
// Lists the visible units of the space map (see the arguments) in visible_enemy_table; *out gets
// the table. Subether Ships count only when the race on turn detects them (never this machine's
// viewer). Returns the count, at most VISIBLE_ENEMY_CAPACITY.
int list_visible_enemies(Unit*** out, int excluded_race, int only_race, int include_econ, int include_others);
