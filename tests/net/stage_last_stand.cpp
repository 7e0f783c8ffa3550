// stage_last_stand FOLDER SLOT VICTIM [SECOND]: readies a saved war in which the first player, on
// turn, can destroy the race of player VICTIM by one attack (and that of player SECOND by another),
// for a test that then plays it by clicks and keys. Through the world's own functions, in the save
// of one game folder:
// - every planet of the victims' races, with its cities, goes to the race of the remaining player of
//   the first three, or to the first player when both others are victims (as a conquest leaves
//   them), and the victims' fighting units leave play;
// - the victim keeps one Destroyer, at one point of strength, two hexes above the first player's
//   home planet in its column, with a Battleship of the first player between them and two more
//   beside the Destroyer (the first of them above it), their moves of the turn left and what they
//   see explored, as after a flight in an earlier turn;
// - SECOND keeps one such Destroyer above that Battleship above the first Destroyer.
// With "destroyed" in place of SECOND the victim's race is destroyed instead, as a conquest leaves
// it: its planets and cities go to the receiver as above, every unit of it leaves play, and it is
// out of the game (nothing is placed; a reload of the save shows whether its machine comes back).
// The save is written back with the description and time it had. Prints the hexes ("home H
// battleship H destroyer H"; "destroyed P" for the destroyed player). Exits with 0 when the save
// was written; 1 (with a line on stderr) when the folder holds no such war or anything was refused
// or reported.
#include <cstdio>
#include <string>
#include <vector>

#include "rules/city_capture.h"
#include "rules/elimination.h"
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
    if (argc != 4 && argc != 5) fail("usage: stage_last_stand FOLDER SLOT VICTIM [SECOND]");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    const int victim = std::atoi(argv[3]);
    const bool destroyed = argc == 5 && std::string(argv[4]) == "destroyed";
    const int second = argc == 5 && !destroyed ? std::atoi(argv[4]) : -1;
    if (!game_state.random_war || NumPlayers < 3) fail("the save is not a war of three or more players");
    if (victim <= ATTACKER || victim >= NumPlayers) fail("no such victim");
    if (argc == 5 && !destroyed && (second <= ATTACKER || second >= NumPlayers || second == victim))
        fail("no such second victim");
    // The victims' planets go to the third player (else the first), so that the first player's
    // view opens on its own home as it did.
    int receiver = ATTACKER;
    for (int i = 1; i < NumPlayers && receiver == ATTACKER; ++i)
        if (i != victim && i != second) receiver = i;
    const int receiver_race = players[receiver].race;

    // The victims' fighting units leave play; their planets and cities go to the receiver.
    for (const int loser : {victim, second}) {
        if (loser < 0) continue;
        const int loser_race = players[loser].race;
        std::vector<Unit*> fighting;
        for (Unit* u = players[loser].units; u; u = u->next_of_player)
            if (u->type && !u->type->econ) fighting.push_back(u);
        for (Unit* u : fighting)
            kill_unit(u, 1);
        for (int i = 0; i < planet_count; ++i)
            if (planets[i].owner_race == loser_race) {
                capture_all_cities(&planets[i], receiver_race);
                if (!transfer_planet(&planets[i], receiver_race))
                    fail("planet " + std::to_string(i) + " was not taken");
            }
        if (players[loser].cities || players[loser].planets) fail("a victim still holds a city or a planet");
    }
    // A receiver's view opens on the first planet of its list, which planets taken over head: its
    // home goes back to the head.
    MapRecord* home_planet = &stage_kit::home_of(receiver);
    for (MapRecord** link = &players[receiver].planets; *link; link = &(*link)->next_of_owner)
        if (*link == home_planet) {
            *link = home_planet->next_of_owner;
            home_planet->next_of_owner = players[receiver].planets;
            players[receiver].planets = home_planet;
            break;
        }

    if (destroyed) {
        // What a destruction leaves: nothing of the race, and the race out of the war.
        while (Unit* u = players[victim].units) {
            kill_unit(u, 1);
            if (players[victim].units == u) fail("a unit of the victim stays");
        }
        if (!player_eliminated(victim)) fail("the victim is not out of the game");
        validate_all();
        stage_kit::write_back(name, header);
        std::printf("destroyed %d\n", victim);
        return 0;
    }

    // Above the first player's home, in its column: a Battleship, and above it the Destroyer, which
    // two more Battleships flank.
    const int home = stage_kit::home_of(ATTACKER).space_hex;
    const int below = hex_above(home), destroyer_hex = below >= 0 ? hex_above(below) : -1;
    if (!free_hex(space_map, below) || !free_hex(space_map, destroyer_hex))
        fail("the two hexes above the first player's home are not free");
    Unit* destroyer = make(&space_map, destroyer_hex, victim, false, DESTROYER_CLASS);
    make(&space_map, below, ATTACKER, false, BATTLESHIP_CLASS);
    // The first flanking Battleship stands above the Destroyer; the second victim's Destroyer above it.
    const int above = hex_above(destroyer_hex), second_hex = above >= 0 ? hex_above(above) : -1;
    if (second >= 0 && (!free_hex(space_map, above) || !free_hex(space_map, second_hex)))
        fail("the two hexes above the Destroyer are not free");
    Unit* second_destroyer = second >= 0 ? make(&space_map, second_hex, second, false, DESTROYER_CLASS) : nullptr;
    for (int k = 0; k < 2; ++k)
        make(&space_map, stage_kit::free_neighbour(space_map, destroyer_hex), ATTACKER, false, BATTLESHIP_CLASS);
    destroyer->strength = 1;
    if (second_destroyer) second_destroyer->strength = 1;
    for (Unit* u = players[ATTACKER].units; u; u = u->next_of_player)
        if (u->map == &space_map && u->type && u->type->unit_class == BATTLESHIP_CLASS) {
            reveal_around_unit(u, 0, 0, 1, 1);
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
        }
    validate_all();
    stage_kit::write_back(name, header);
    std::printf("home %d battleship %d destroyer %d", home, below, destroyer_hex);
    if (second_destroyer) std::printf(" battleship %d destroyer %d", above, second_hex);
    std::printf("\n");
    return 0;
}
