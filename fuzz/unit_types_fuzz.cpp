// The unit-type file comes from outside: whatever it holds, reading it, building the table and its
// indexes stays in bounds, and every type that makes it into the table can be indexed safely.
#include <cstddef>
#include <cstdint>
#include <span>

#include "world/game_state.h"
#include "world/unit_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const UnitTypeFileContents c = parse_unit_type_file(std::span<const uint8_t>(data, size));
    if (c.fatal) return 0;
    init_game_options();
    // The first byte picks a strengthened race, so that those values are applied too.
    if (size > 0) game_state.deadly_races[data[0] % 7] = 1;
    install_unit_types(c.types);
    index_unit_types();
    compute_tech_ranges();
    for (int i = 0; i < unit_type_count; ++i) {
        const UnitType& t = unit_types[i];
        if (t.race < 0 || t.race > 6 || t.tech_level < 1 || t.tech_level > 6 || t.shape < 0 || t.shape > 254)
            __builtin_trap();
        if (type_index_of(t.ground != 0, t.race, t.unit_class, t.tech_level) < 0 && t.unit_class != 28)
            __builtin_trap();
    }
    if (unit_types[unit_type_count].race != -1) __builtin_trap();
    release_unit_types();
    return 0;
}
