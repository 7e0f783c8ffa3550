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
#include <cstdlib>
#include <string>

#include "app/ports.h"
#include "platform/platform.h"
#include "rules/landing.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "world/hex_geometry.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/validation.h"

namespace {

constexpr int TRANSPORT_CLASS = 8;
constexpr int INFANTRY_CLASS = 5;
constexpr uint32_t NOT_TO_STAND_ON =
    HF_PLANET | HF_CITY | HF_LANDING_ZONE | HF_LAKE | HF_RIVER | HF_MOUNTAIN | HF_FOREST | HF_CRATER;

int reports = 0;
uint32_t saved_at = 0;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "stage_war_invasion: %s\n", why.c_str());
    std::exit(1);
}

bool free_hex(const MapRecord& map, int hex) {
    if (hex < 0 || hex > map.last_hex) return false;
    const HexState& h = map.hexes[hex];
    return !h.lower_unit && !h.upper_unit && (h.hex_flags & NOT_TO_STAND_ON) == 0;
}

// The first free neighbour of a hex, in the order of the neighbour slots; -1 when none.
int free_neighbour(const MapRecord& map, int hex) {
    int32_t around[6];
    bordered_neighbours(map.width, map.height, hex, around);
    for (int h : around)
        if (free_hex(map, h)) return h;
    return -1;
}

Unit* make(MapRecord* map, int hex, int player, bool ground, int unit_class) {
    const int type = type_index_of(ground, players[player].race, unit_class, 1);
    if (type < 0) fail("no level-1 type of class " + std::to_string(unit_class));
    Unit* unit = hex >= 0 ? create_unit(map, hex, type) : nullptr;
    if (!unit) fail("a unit of class " + std::to_string(unit_class) + " was refused at hex " + std::to_string(hex));
    return unit;
}

MapRecord& home_of(int player) {
    const int i = players[player].homeworld_i;
    if (i < 0 || i >= planet_count || !planets[i].hexes) fail("player " + std::to_string(player) + " has no home");
    return planets[i];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: stage_war_invasion FOLDER SLOT");
    const int slot = std::atoi(argv[2]);
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) fail("no such slot");
    if (!platform::platform_init(platform::BackendKind::headless)) fail(platform::last_error());
    platform::set_game_folder(argv[1]);
    set_report_observer([](int code, const char*) {
        std::fprintf(stderr, "stage_war_invasion: report %d\n", code);
        ++reports;
    });
    install_ports();
    if (init_game_data() != 0) fail("the game's data did not load");
    char name[32];
    save_slot_name(slot, name, sizeof name);
    SaveHeader header;
    if (!read_save_header(name, header)) fail(std::string("the save ") + name + " has no sound header");
    if (load_game(name) != 0) fail(std::string("the save ") + name + " did not load");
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
    if (reports) fail(std::to_string(reports) + " faults were reported");
    // Written back with the description and the time it had.
    saved_at = header.time;
    save_clock = [] { return saved_at; };
    if (save_game(name, header.description) != 0) fail(std::string("the save ") + name + " was not written");
    std::printf("transport at hex %d beside planet %d (%d x %d), which two defenders hold; its landing zones:",
                transport->hex, defenders_home.index, defenders_home.width, defenders_home.height);
    for (const LandingZone* z = defenders_home.landing_zones; z; z = z->next)
        std::printf(" %d", z->hex);
    std::printf("\n");
    return 0;
}
