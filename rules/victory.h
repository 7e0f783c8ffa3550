// Victory conditions. In a random war a race wins by the share of planets it holds at peace; in a
// battle the scenario's victory type names the races, planets, cities and unit counts that decide.
// Tests marked as final verdicts count only once `game_over_flag` is set.
#pragma once

// The second objective planet of victory type 23, next to "Delos" and "Darkwolf".
constexpr const char* VICTORY_23_SECOND_PLANET = "Tarsis";

class VictoryCheck {
public:
    // Clears both results, then runs the random-war test when `random_war` is 1, otherwise the test
    // of the victory type (the scenario's `victory_id`).
    void check_victory(int type, int race, int* major, int* minor);
    // The random-war test: the share of the planets that the race owns and that are not at war.
    void random_war_victory(int race, int* major, int* minor);
};

inline VictoryCheck victory_check;

// victory_check.check_victory, as the space turn calls it for every race.
void check_victory(int victory_id, int race, int* major, int* minor);
