// The edges of a space turn and of each player's turn on the space map: building the turn order,
// starting a player's turn, ending it (autosave, standing route moves, black holes, supply flags,
// ion storms, diplomacy decay, the view hand-over), passing to the next player, and concluding the
// space turn (turn limit, victory, resupply, income). Called by turn control.
#pragma once

#include <cstdint>

#include "world/records.h"

// The number of entries of the space map's turn order; the space turn ends when the turn position
// reaches it. Not stored in saved games: count_live_players rebuilds it from the stored order.
inline int live_player_count = 0;

// RP a city yields per space turn, by the terrain type (1..4) of its planet; other terrains yield 0.
constexpr int CITY_INCOME_BY_TERRAIN[5] = {0, 8, 6, 10, 5};

// What a player's turn summary shows as RPs gained and used: the player's counters as they stood
// when its turn began (its space turn, or its ground turn on a planet), before they started again.
// So the summary covers everything since the player's last turn began: its purchases and gifts,
// and the supply and income of the turn's end. Shown only, never part of the world.
inline int32_t summary_rp_gained[MAX_PLAYERS] = {};
inline int32_t summary_rp_used[MAX_PLAYERS] = {};

// The menu mode of the main command panel.
constexpr int MENU_MAIN = 1;

// Start of a space turn: planet counters, the turn order (humans first, then computers, each in
// player order; eliminated players left out), scenario RP, position 0.
void turn_init();
// Start of the turn of the player at the space map's turn position.
void player_turn_init();
// The display step of a local human's or a computer's space turn.
void show_space_turn();
// End of the turn of the player at the space map's turn position.
void player_turn_conclude();
// Passes to the next player that is neither eliminated nor neutral, or ends the space turn.
void advance_player();
// End of a space turn: the turn limit, a major victory, resupply of units that stood still, income.
void space_turn_conclude();
// Rebuilds live_player_count from the space map's stored turn order (after loading a game or a
// network reconnection): the leading entries that name distinct players.
void count_live_players();
// The RP income of a race for one space turn: its cities by their planet's terrain and the
// production of its economic ground units.
int compute_income(int race);
// Leaves a planet for the space map: the space map becomes the current map and its view the view
// shown, then the map screen shows it, redrawn when `redraw` is set. Turn control relies on the
// space map being current afterwards, with or without a map screen.
void return_to_space(int redraw);
