// Race elimination and the end of the game. A race is out when it holds no city, no planet and no
// unit that can fight. After each unit loss the survivors take over the economic installations of
// the races just eliminated and the players are told; when nobody or one player is left, or no
// human of this machine is left on one machine, the game is over (in hot-seat the seat of a human
// destroyed is out and the others play on). `announce_game_over` gives the final verdict: the first
// major victory in player order, else the last minor one, else no victory.
#pragma once

// The races whose action takes units, cities or planets now: a combat's two sides, the race that
// conquers a planet or lands on one. A player destroyed meanwhile is told which of them destroyed
// it. Every machine replays the same actions, so every machine names the same race. -1 where
// nobody acts (a hazard of space).
struct ActingRaces {
    int first = -1, second = -1;
};
inline ActingRaces acting_races;

// Names the acting races for as long as it lives, then restores those named before.
class ActingRacesScope {
public:
    explicit ActingRacesScope(int first, int second = -1) : saved_(acting_races) { acting_races = {first, second}; }
    ~ActingRacesScope() { acting_races = saved_; }
    ActingRacesScope(const ActingRacesScope&) = delete;
    ActingRacesScope& operator=(const ActingRacesScope&) = delete;

private:
    ActingRaces saved_;
};

// 1 when the player has just been found eliminated (its `eliminated` is then set), else 0. A player
// that still holds cities or planets gets its ownership records checked on the way.
int player_eliminated(int player);

// Finds the newly eliminated players, hands their economic units on the maps to the owners of the
// planets they stand on (a Space Dock to the owner of the planet next to it), frees the units they
// still carry, and writes the message to show into `buffer` (at most size - 1 characters). Returns
// 1 when a message was written, 0 when nothing changed. Sets `game_over_flag` when the game cannot
// go on. The unit lifecycle calls it after each unit loss. A local human destroyed is told which
// race destroyed it (the acting race, see `acting_races`); in a network game, where the others play
// on, also that it may watch on or leave.
int check_races_eliminated(char* buffer, int size);

// A capture (a planet conquered or left to one race, a city taken) can leave a race with nothing,
// as a unit's loss can: checks for races eliminated now and, when there are, leaves the message box
// pending as a unit's loss does. Returns 1 when a message was left.
int report_races_eliminated();

// The message for races eliminated while the game goes on: "The %s have been destroyed!" and its
// forms for two and more races.
void elimination_text(char* buffer, int size, const int races[], int count);
// The message when an elimination ends the game; `winner` is a race, or -1 when nobody is left. A
// network machine with no side in the war (it watches, or its race was destroyed earlier) is told
// the races destroyed now, and the verdict that follows names the winner.
void final_elimination_text(char* buffer, int size, int winner, const int races[], int count);

// Chooses and announces the end of the game: sets `game_over_flag`, shows the victory popup and sets
// the main state to st_major_victory, st_minor_victory or st_no_victories, raising
// `leave_event_loop` in every case. A closing popup reaches it through the rules port's game_over().
void announce_game_over();
