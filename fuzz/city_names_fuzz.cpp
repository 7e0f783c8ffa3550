// The city-name file comes from outside: whatever it holds, reading it and naming the cities of a
// small world stays in bounds and every name given comes from the right race's list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "world/city_names.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("city-names", "shapes");
    if (!fuzz::write_input(folder, "shapes/citynam.txt", data, size)) return 0;

    // Two planets with cities of every race and of none.
    static City cities[2][9];
    planet_count = 2;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 9; ++i) {
            cities[p][i] = City{};
            cities[p][i].race = i == 8 ? 7 : i % 7;
            cities[p][i].next_on_planet = i + 1 < 9 ? &cities[p][i + 1] : nullptr;
        }
        planets[p].cities = &cities[p][0];
    }
    seed_random(static_cast<int>(size) + 1);
    set_city_names(static_cast<int>(size));

    CityNameLists lists;
    CityNameCheck check;
    read_city_name_file(CITY_NAME_FILE, lists, check);
    for (int p = 0; p < 2; ++p)
        for (City& c : cities[p]) {
            if (c.name) {
                if (c.race < 0 || c.race > 6) __builtin_trap();
                bool found = false;
                for (const std::string& n : lists.names[c.race])
                    found = found || n == c.name;
                if (!found) __builtin_trap();
                mem_free(c.name, text_block_size(c.name));
            }
            c.name = nullptr;
        }
    planets[0].cities = planets[1].cities = nullptr;
    planet_count = 0;
    return 0;
}
