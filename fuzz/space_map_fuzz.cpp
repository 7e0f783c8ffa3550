// The space map file comes from outside: whatever it holds, building a battle's world from it
// stays in bounds, keeps every list within its room, reads planet maps only from its own folder
// and leaves a world whose hexes agree with the lists, which is then freed again. The game folder
// holds the data kit, so that the map views bind the kit's pictures as in the game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "world/game_state.h"
#include "world/map_files.h"
#include "world/records.h"
#include "world/unit_types.h"
#include "world/world_builder.h"

namespace {

// Every race has every class at level 1, each model with its own frame.
void install_types() {
    std::vector<UnitType> types;
    for (int race = 0; race < NUM_RACES; ++race)
        for (int ground = 0; ground < 2; ++ground)
            for (int cls = 0; cls < (ground ? 30 : 28); ++cls) {
                UnitType t{};
                t.race = race;
                t.ground = ground;
                t.unit_class = cls;
                t.tech_level = 1;
                t.shape = static_cast<int32_t>(types.size() % 250) + 1;
                t.movement = 3;
                t.max_fuel = 10;
                t.econ = ground ? cls >= 14 && cls <= 22 : cls == 26;
                types.push_back(t);
            }
    install_unit_types(types);
    index_unit_types();
    compute_tech_ranges();
}

// The planet maps a fuzzed space map may name.
void write_planets(const std::string& root) {
    PlanetMapFile p;
    p.width = 8;
    p.height = 6;
    p.terrain = 1;
    p.hexes.resize(48);
    p.hexes[14].flags = PMF_CITY | map_file_race_bits(2);
    p.hexes[14].extra = 3;
    p.hexes[20].flags = PMF_LANDING_ZONE;
    p.hexes[20].extra = 1;
    p.hexes[27].unit = 40;
    p.hexes[27].flags = map_file_race_bits(4);
    const std::vector<uint8_t> image = planet_map_file_image(p);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "maps/fz/pl00" + std::to_string(i) + ".dat";
        fuzz::write_input(root, name.c_str(), image.data(), image.size());
    }
}

} // namespace

// The kit is written once, before the first input: writing it takes seconds on a busy machine, which
// must not count against the first input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& root = fuzz::game_folder("space-map", "maps/fz");
    if (!fuzz::write_kit()) std::abort();
    install_types();
    write_planets(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz::game_folder("space-map");
    if (!fuzz::write_input(root, "maps/fz/hy_space.dat", data, size)) return 0;
    init_game_options();
    game_state.random_war = size % 2;
    game_state.flags2 |= size % 3 == 0 ? GF2_RP_ONLY : 0;
    build_world("fz");
    if (planet_count > MAX_PLANETS || asteroid_count > MAX_ASTEROIDS || black_hole_count > MAX_BLACK_HOLES ||
        feature_hex_count > MAX_FEATURE_HEXES)
        __builtin_trap();
    for (int i = 0; i < planet_count; ++i) {
        const MapRecord& m = planets[i];
        if (m.space_hex < 0 || m.space_hex > space_map.last_hex || hex_planet(space_map.hexes[m.space_hex]) != &m)
            __builtin_trap();
    }
    for (int i = 0; i < asteroid_count; ++i)
        if (!(space_map.hexes[asteroid_hexes[i]].hex_flags & HF_ASTEROID)) __builtin_trap();
    free_built_world();
    return 0;
}
