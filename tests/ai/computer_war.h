// A random war of computer players for the whole-game tests: four races (or the races given) at the
// highest starting RP level (10000 RP each) on a kit map folder of the given size.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "world/city_names.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace test {

// Builds the war after the caller has freed the last world; `write_maps` writes the kit's map
// folder of that name into the game folder. False when the map cannot be made.
inline bool build_computer_war(int size, int seed, const std::function<void(const std::string&)>& write_maps,
                               std::initializer_list<int> races = {0, 2, 3, 5}) {
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r : races) {
        ws.race_present[r] = 1;
        ws.race_human[r] = 0;
        ws.RP[r] = 4;
    }
    ws.mapsize = size;
    game_state.random_war = 1;
    const std::string name = std::string(war_map_size_names[size]) + "1";
    write_maps(name);
    seed_random(seed);
    random_info(nullptr, nullptr, nullptr, 1);
    build_war(name.c_str());
    if (generate_war_map() != 0) return false;
    set_city_names(0);
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].planets) players[p].homeworld_i = players[p].planets->index;
    return true;
}

} // namespace test
