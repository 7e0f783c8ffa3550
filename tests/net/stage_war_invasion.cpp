// stage_war_invasion FOLDER SLOT: readies a saved network war for an invasion that a test then plays
// by clicks and keys. A war starts with no units, and buying a transport and an army and flying it to
// another race's home takes many turns; this puts the pieces in place in one step, through the
// world's own functions, in the save of one machine's game folder:
// - the first player's Transport (space class 8) on the first free space hex beside the second
//   player's home planet, carrying two of the first player's Infantry (made on its own home planet
//   and taken aboard as a landing takes them), with what it sees there explored and its moves of the
//   turn left, as after a flight in an earlier turn;
// - two of the second player's Infantry on its home planet, each beside one of its cities, to defend.
// The save is written back with the description and time it had: every machine's copy, edited
// alike, stays alike. Exits with 0 when the save was written; 1 (with a line on stderr) when the
// folder holds no such war or anything was refused or reported.
#include <cstdio>
#include <string>

#include "rules/landing.h"
#include "rules/visibility.h"
#include "tests/net/stage_kit.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hex;
using stage_kit::free_neighbour;
using stage_kit::home_of;
using stage_kit::make;

constexpr int TRANSPORT_CLASS = 8;
constexpr int INFANTRY_CLASS = 5;

} // namespace

int main(int argc, char** argv) {
    stage_kit::tool = "stage_war_invasion";
    if (argc != 3) fail("usage: stage_war_invasion FOLDER SLOT");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    if (!game_state.random_war || NumPlayers < 3) fail("the save is not a war of three or more players");

    MapRecord& attackers_home = home_of(0);
    MapRecord& defenders_home = home_of(1);
    Unit* transport = make(&space_map, free_neighbour(space_map, defenders_home.space_hex), 0, false, TRANSPORT_CLASS);
    for (int i = 0; i < 2; ++i) {
        int hex = -1;
        for (int h = 0; h <= attackers_home.last_hex && hex < 0; ++h)
            if (free_hex(attackers_home, h)) hex = h;
        load_unit_into_transport(make(&attackers_home, hex, 0, true, INFANTRY_CLASS), transport);
    }
    // It flew there in an earlier turn: what it saw on arrival is explored, the planet beside it with
    // it, and this turn it has all its moves (a unit made now has none left, as a bought one).
    reveal_around_unit(transport, 0, 0, 1, 1);
    transport->moves_used = 0;
    transport->unit_flags &= ~UF_DONE;
    int defenders = 0;
    for (City* city = defenders_home.cities; city && defenders < 2; city = city->next_on_planet)
        if (city->race == players[1].race) {
            make(&defenders_home, free_neighbour(defenders_home, city->hex), 1, true, INFANTRY_CLASS);
            ++defenders;
        }
    if (defenders < 2) fail("the second player's home has fewer than two cities");

    MapRecord* landing_on = nullptr;
    if (!lu_able_to_land(transport, &landing_on) || landing_on != &defenders_home)
        fail(std::string("the transport cannot land on the second player's home: ") +
             (lu_landing_refusal(transport, &defenders_home, -1) ? lu_landing_refusal(transport, &defenders_home, -1)
                                                                 : "its planet is another"));
    validate_all();
    stage_kit::write_back(name, header);
    std::printf("transport at hex %d beside planet %d (%d x %d), which two defenders hold; its landing zones:",
                transport->hex, defenders_home.index, defenders_home.width, defenders_home.height);
    for (const LandingZone* z = defenders_home.landing_zones; z; z = z->next)
        std::printf(" %d", z->hex);
    std::printf("\n");
    return 0;
}
