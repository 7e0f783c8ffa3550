// Turn control: the resumable state machine that walks a game through its space turns, the player
// turns inside them and the ground turns on planets. Its whole position lives in the turn-control
// words of `game_state`, so a saved game resumes at the stored step; each call of `turn_control`
// performs one step and returns.
#pragma once

#include <cstdint>

#include "shell/game_state.h"

struct MapRecord;
struct GameState;
struct Player;

// Who plays a player's turn on this machine.
enum PlayerType : int32_t {
    PT_LOCAL_HUMAN = 0,
    PT_REMOTE_HUMAN = 1,
    PT_AI = 2,
};

// The type of a player index. In a network game each player is played on one machine: a human on
// its own, every computer player on the host; every other machine sees that player as remote.
// Outside a network game a human is local and everyone else is the computer.
PlayerType player_type_of(int player);

// Whether nobody sees what the computer players' turns draw: no player is human at this machine,
// the game is no network game, and the pace is superfast, so nothing waits between two pictures.
// Turn control's steps then draw and present no page (shell/unseen_pages.h), and the screen is
// drawn whole once a round.
bool turn_pages_unseen();

// One step of turn control; the main state machine calls it while its state is st_turn_control.
// In a network game every step ends with update_local_turn, so that the local-turn flag follows
// each change of turn.
void turn_control_step();

// The player whose turn runs now: inside a ground turn the player on turn on the current planet,
// else the space map's player on turn.
int player_playing_now();
// The swap Shift+F4 asks for, made at the end of the player's turn: a human side goes to the computer
// and a computer side to a human, at one machine only (dropped in a network game, whose other
// machines would not know of it). A side handed to the computer loses its units' stored routes:
// the computer gives its own orders, and its selection of a unit with a route computes no moves.
// The hot-seat state is then counted afresh from the players, so that the hand-over box follows
// who plays each side.
void swap_side_control(::Player* player);
// The side a pending Shift+F4 (GF2_SWAP_HUMAN) hands over, -1 for none named (then the space player
// whose turn ends next).
inline int32_t swap_side_player = -1;
// Shift+F4: asks for the side on turn to be handed over when its space turn ends. The side on turn
// is the ground player of a ground turn shown here, else the space player (a computer's ground turn
// played out of sight is part of the space turn on screen).
void request_side_swap();
// The end of `player`'s space turn: a pending swap asked for that side (or for no side named) is
// made and used up; one asked for another side waits for that side's turn to end. Only there does
// a side change hands: turn control has then finished the side's turn, ground turns and all, and
// the next step takes each player's type afresh.
void apply_side_swap(int player);
// In a network game, GF2_LOCAL_TURN := the player playing now is this machine's human, the one
// flag that opens the screens' input and the commands; when the flag changes the command panel is
// drawn again, so that it shows the commands or whose turn is waited for. Nothing outside a
// network game.
void update_local_turn();
// The three nested levels, called from within turn control only.
void space_player_control();
void ground_control();
void ground_player_control();

// 1 when the race of the space player has a unit or a city on the planet and the planet's ground
// turns of this space turn are not used up. A null planet reports 3820 and gives 0.
int planet_has_ground_turns(MapRecord* planet);
// Called by the planetary AI when the computer space player wants to leave the current planet after
// this ground turn: sets GF_AI_LEAVES_GROUND when the space player also plays the ground turn.
void ai_ending_early();

// The end of the turn of the player who is playing now, as the End Turn command makes it: on the
// space map the space player's turn is done, on a planet the ground player's. The network layer calls
// it for a received end of turn, so that every machine passes through the same states.
void end_player_turn();

// Whether the turn-control words that the stored step uses hold values of their own ranges: the
// space state; the space-player state and type inside a space turn; the ground state on the ground;
// the ground-player state and type inside a ground turn. A loaded game is refused when not.
bool turn_states_valid(const GameState& state);
