// What the small tools that ready a saved war for a test share: the save of a game folder's slot
// loaded through the world's own functions, units made on free hexes, and the save written back
// with the description and time it had, so that every machine's copy, edited alike, stays alike.
// A tool stops with status 1 and a line on stderr at the first thing refused or reported.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/ports.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "world/hex_geometry.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace stage_kit {

inline const char* tool = "stage";
inline int reports = 0;
inline uint32_t saved_at = 0;

[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    std::exit(1);
}

constexpr uint32_t NOT_TO_STAND_ON =
    HF_PLANET | HF_CITY | HF_LANDING_ZONE | HF_LAKE | HF_RIVER | HF_MOUNTAIN | HF_FOREST | HF_CRATER;

inline bool free_hex(const MapRecord& map, int hex) {
    if (hex < 0 || hex > map.last_hex) return false;
    const HexState& h = map.hexes[hex];
    return !h.lower_unit && !h.upper_unit && (h.hex_flags & NOT_TO_STAND_ON) == 0;
}

// The first free neighbour of a hex, in the order of the neighbour slots; -1 when none.
inline int free_neighbour(const MapRecord& map, int hex) {
    int32_t around[6];
    bordered_neighbours(map.width, map.height, hex, around);
    for (int h : around)
        if (free_hex(map, h)) return h;
    return -1;
}

// A level-1 unit of the player's race and the class, made on the hex.
inline Unit* make(MapRecord* map, int hex, int player, bool ground, int unit_class) {
    const int type = type_index_of(ground, players[player].race, unit_class, 1);
    if (type < 0) fail("no level-1 type of class " + std::to_string(unit_class));
    Unit* unit = hex >= 0 ? create_unit(map, hex, type) : nullptr;
    if (!unit) fail("a unit of class " + std::to_string(unit_class) + " was refused at hex " + std::to_string(hex));
    return unit;
}

// The free hexes nearest to `hex`, nearest first (ring by ring of neighbours), at most `count`.
inline std::vector<int> free_hexes_near(const MapRecord& map, int hex, int count) {
    std::vector<int> found;
    std::vector<bool> seen(static_cast<size_t>(map.last_hex) + 1, false);
    std::deque<int> next{hex};
    seen[static_cast<size_t>(hex)] = true;
    while (!next.empty() && static_cast<int>(found.size()) < count) {
        const int h = next.front();
        next.pop_front();
        if (h != hex && free_hex(map, h)) found.push_back(h);
        int32_t around[6];
        bordered_neighbours(map.width, map.height, h, around);
        for (int a : around)
            if (a >= 0 && a <= map.last_hex && !seen[static_cast<size_t>(a)]) {
                seen[static_cast<size_t>(a)] = true;
                next.push_back(a);
            }
    }
    return found;
}

// The player of the race whose number the text gives.
inline int player_of(const char* race_text) {
    const int race = std::atoi(race_text);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (players[p].race == race && !players[p].neutral) return p;
    fail(std::string("no player of race ") + race_text);
}

inline MapRecord& home_of(int player) {
    const int i = players[player].homeworld_i;
    if (i < 0 || i >= planet_count || !planets[i].hexes) fail("player " + std::to_string(player) + " has no home");
    return planets[i];
}

// Loads the save of the slot in the folder; returns its file name and header.
inline std::string load_slot(const char* folder, const char* slot_text, SaveHeader& header) {
    const int slot = std::atoi(slot_text);
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) fail("no such slot");
    if (!platform::platform_init(platform::BackendKind::headless)) fail(platform::last_error());
    platform::set_game_folder(folder);
    set_report_observer([](int code, const char*) {
        std::fprintf(stderr, "%s: report %d\n", tool, code);
        ++reports;
    });
    install_ports();
    if (init_game_data() != 0) fail("the game's data did not load");
    char name[32];
    save_slot_name(slot, name, sizeof name);
    if (!read_save_header(name, header)) fail(std::string("the save ") + name + " has no sound header");
    if (load_game(name) != 0) fail(std::string("the save ") + name + " did not load");
    return name;
}

// Writes the save back with the description and the time it had, once nothing was reported.
inline void write_back(const std::string& name, const SaveHeader& header) {
    if (reports) fail(std::to_string(reports) + " faults were reported");
    saved_at = header.time;
    save_clock = [] { return saved_at; };
    if (save_game(name.c_str(), header.description) != 0) fail("the save " + name + " was not written");
}

} // namespace stage_kit
