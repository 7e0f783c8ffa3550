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
#include <string>
#include <vector>

#include "rules/visibility.h"
#include "tests/net/stage_kit.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hexes_near;
using stage_kit::home_of;
using stage_kit::make;
using stage_kit::player_of;

constexpr int DESTROYER_CLASS = 6;
constexpr int BATTLESHIP_CLASS = 0;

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
    const std::vector<int> hexes = free_hexes_near(space_map, home_of(watched).space_hex, count);
    if (static_cast<int>(hexes.size()) < count)
        fail("too few free space hexes near the home of race " + std::string(argv[4]));
    for (int i = 0; i < count; ++i) {
        // Every other hex a Battleship of the watched race, for the Destroyers to attack.
        const bool target = i % 2 == 1;
        Unit* ship = make(&space_map, hexes[static_cast<size_t>(i)], target ? watched : owner, false,
                          target ? BATTLESHIP_CLASS : DESTROYER_CLASS);
        reveal_around_unit(ship, 0, 0, 1, 1);
        ship->moves_used = 0;
        ship->unit_flags &= ~UF_DONE;
    }
    validate_all();
    stage_kit::write_back(name, header);
    std::printf("%d ships of races %s and %s beside the home of race %s\n", count, argv[3], argv[4], argv[4]);
    return 0;
}
