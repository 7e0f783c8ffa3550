// stage_last_stand FOLDER SLOT VICTIM: readies a saved war in which the first player, on turn, can
// destroy the race of player VICTIM by one attack, for a test that then plays it by clicks and keys.
// Through the world's own functions, in the save of one game folder:
// - every planet of the victim's race, with its cities, goes to the race of the remaining player of
//   the first three (as a conquest leaves them), and the victim's fighting units leave play;
// - the victim keeps one Destroyer, at one point of strength, two hexes above the first player's
//   home planet in its column, with a Battleship of the first player between them and two more
//   beside the Destroyer, their moves of the turn left and what they see explored, as after a
//   flight in an earlier turn.
// The save is written back with the description and time it had. Prints the hexes ("home H
// battleship H destroyer H"). Exits with 0 when the save was written; 1 (with a line on stderr) when the folder
// holds no such war or anything was refused or reported.
#include <cstdio>
#include <string>
#include <vector>

#include "rules/city_capture.h"
#include "rules/visibility.h"
#include "tests/net/stage_kit.h"
#include "world/planet_owner.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hex;
using stage_kit::make;

constexpr int BATTLESHIP_CLASS = 0;
constexpr int DESTROYER_CLASS = 6;
constexpr int ATTACKER = 0;

// The hex above another (the first neighbour slot); -1 at the map's top.
int hex_above(int hex) {
    int32_t around[6];
    bordered_neighbours(space_map.width, space_map.height, hex, around);
    return around[0];
}

} // namespace

int main(int argc, char** argv) {
    stage_kit::tool = "stage_last_stand";
    if (argc != 4) fail("usage: stage_last_stand FOLDER SLOT VICTIM");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    const int victim = std::atoi(argv[3]);
    if (!game_state.random_war || NumPlayers < 3) fail("the save is not a war of three or more players");
    if (victim <= ATTACKER || victim >= NumPlayers) fail("no such victim");
    // The victim's planets go to the third player, so that the first player's view opens on its
    // own home as it did.
    int receiver = -1;
    for (int i = 1; i < NumPlayers && receiver < 0; ++i)
        if (i != victim) receiver = i;
    const int receiver_race = players[receiver].race, victim_race = players[victim].race;

    // The victim's fighting units leave play; its planets and cities go to the third player.
    std::vector<Unit*> fighting;
    for (Unit* u = players[victim].units; u; u = u->next_of_player)
        if (u->type && !u->type->econ) fighting.push_back(u);
    for (Unit* u : fighting)
        kill_unit(u, 1);
    for (int i = 0; i < planet_count; ++i)
        if (planets[i].owner_race == victim_race) {
            capture_all_cities(&planets[i], receiver_race);
            if (!transfer_planet(&planets[i], receiver_race)) fail("planet " + std::to_string(i) + " was not taken");
        }
    if (players[victim].cities || players[victim].planets) fail("the victim still holds a city or a planet");

    // Above the first player's home, in its column: a Battleship, and above it the Destroyer, which
    // two more Battleships flank.
    const int home = stage_kit::home_of(ATTACKER).space_hex;
    const int below = hex_above(home), destroyer_hex = below >= 0 ? hex_above(below) : -1;
    if (!free_hex(space_map, below) || !free_hex(space_map, destroyer_hex))
        fail("the two hexes above the first player's home are not free");
    Unit* destroyer = make(&space_map, destroyer_hex, victim, false, DESTROYER_CLASS);
    make(&space_map, below, ATTACKER, false, BATTLESHIP_CLASS);
    for (int k = 0; k < 2; ++k)
        make(&space_map, stage_kit::free_neighbour(space_map, destroyer_hex), ATTACKER, false, BATTLESHIP_CLASS);
    destroyer->strength = 1;
    for (Unit* u = players[ATTACKER].units; u; u = u->next_of_player)
        if (u->map == &space_map && u->type && u->type->unit_class == BATTLESHIP_CLASS) {
            reveal_around_unit(u, 0, 0, 1, 1);
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
        }
    validate_all();
    stage_kit::write_back(name, header);
    std::printf("home %d battleship %d destroyer %d\n", home, below, destroyer_hex);
    return 0;
}
