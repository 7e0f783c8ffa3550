// A planet map file comes from outside: whatever it holds, reading it into a planet of a battle
// or a war stays in bounds, gives every city a race and the planet a consistent hex array, and the
// planet is freed again. The game folder holds the data kit and its unit types are installed, so
// that the planet's view binds the kit's pictures and the units a battle map names are placed, as
// in the game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/fuzz_support.h"
#include "world/game_state.h"
#include "world/map_files.h"
#include "world/records.h"
#include "world/unit_types.h"
#include "world/world_builder.h"

// The kit is written once, before the first input: writing it takes seconds on a busy machine, which
// must not count against the first input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::game_folder("planet-map");
    if (!fuzz::write_kit() || !load_unit_types()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser alone, then the whole planet.
    PlanetMapFile file;
    const MapParseResult parsed = parse_planet_map(std::span<const uint8_t>(data, size), file);
    if (parsed.usable && file.hexes.size() != static_cast<size_t>(file.width) * static_cast<size_t>(file.height))
        __builtin_trap();
    init_game_options();
    game_state.random_war = size % 2;
    const int race = size > 0 ? data[0] % 9 - 1 : 7;
    if (read_planet_map_image(0, data, size, "Fuzz", 0, race) == 0) {
        const MapRecord& m = planets[0];
        if (!m.hexes || m.last_hex != m.width * m.height - 1) __builtin_trap();
        int steps = 0;
        for (const City* c = m.cities; c; c = c->next_on_planet) {
            if (c->race < 0 || c->race > 6 || c->hex < 0 || c->hex > m.last_hex || ++steps > 20000) __builtin_trap();
            if (m.hexes[c->hex].content != c) __builtin_trap();
        }
    }
    free_built_world();
    return 0;
}
