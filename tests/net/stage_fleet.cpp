// stage_fleet FOLDER SLOT OWNER WATCHED COUNT: readies a saved network war for a burst of attacks and
// moves in sight of another race: COUNT ships on the free space hexes nearest the home planet of the
// race WATCHED, in turn a Destroyer of the race OWNER and a Battleship of the race WATCHED for it to
// attack, what they see there explored and all their moves of the turn left, as after a flight in an
// earlier turn. The races are given by their numbers. The save is written back
// with the description and time it had: every machine's copy, edited alike, stays alike. Exits with
// 0 when the save was written; 1 (with a line on stderr) when the folder holds no such war or
// anything was refused or reported.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "rules/visibility.h"
#include "tests/net/stage_kit.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hex;
using stage_kit::home_of;
using stage_kit::make;

constexpr int DESTROYER_CLASS = 6;
constexpr int BATTLESHIP_CLASS = 0;

int player_of(const char* race_text) {
    const int race = std::atoi(race_text);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (players[p].race == race && !players[p].neutral) return p;
    fail(std::string("no player of race ") + race_text);
}

} // namespace

int main(int argc, char** argv) {
    stage_kit::tool = "stage_fleet";
    if (argc != 6) fail("usage: stage_fleet FOLDER SLOT OWNER WATCHED COUNT");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    if (!game_state.random_war) fail("the save is not a war");
    const int owner = player_of(argv[3]);
    const int watched = player_of(argv[4]);
    const int count = std::atoi(argv[5]);
    if (count < 1) fail("no ships to make");
    // The free space hexes nearest the watched race's home, ring by ring of neighbours.
    const int home = home_of(watched).space_hex;
    std::vector<bool> seen(static_cast<size_t>(space_map.last_hex) + 1, false);
    std::deque<int> next{home};
    seen[static_cast<size_t>(home)] = true;
    int made = 0;
    while (!next.empty() && made < count) {
        const int h = next.front();
        next.pop_front();
        if (free_hex(space_map, h)) {
            // Every other hex a Battleship of the watched race, for the Destroyers to attack.
            const bool target = made % 2 == 1;
            Unit* ship =
                make(&space_map, h, target ? watched : owner, false, target ? BATTLESHIP_CLASS : DESTROYER_CLASS);
            reveal_around_unit(ship, 0, 0, 1, 1);
            ship->moves_used = 0;
            ship->unit_flags &= ~UF_DONE;
            ++made;
        }
        int32_t around[6];
        bordered_neighbours(space_map.width, space_map.height, h, around);
        for (int a : around)
            if (a >= 0 && a <= space_map.last_hex && !seen[static_cast<size_t>(a)]) {
                seen[static_cast<size_t>(a)] = true;
                next.push_back(a);
            }
    }
    if (made < count) fail("too few free space hexes near the home of race " + std::string(argv[4]));
    validate_all();
    stage_kit::write_back(name, header);
    std::printf("%d ships of races %s and %s beside the home of race %s\n", made, argv[3], argv[4], argv[4]);
    return 0;
}
