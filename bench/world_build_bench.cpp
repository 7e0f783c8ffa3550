// Building the largest war: the world builder reading the kit's biggest war folder (a 121 x 97 space
// map with about a hundred planet maps) into a world, then the war generator reshaping it; against
// reading the same files' bytes from disk, so that the cost of the build itself shows apart from
// the disk's. The game folder is the benchmark's own, with the data kit written into it
// (bench_support.h).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/platform.h"
#include "shell/shapes.h"
#include "world/game_state.h"
#include "world/map_files.h"
#include "world/random.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

constexpr const char* LARGEST_WAR = "warhuge1";

bool prepare() {
    static const bool ready = [] {
        if (!bench::use_kit_game_folder()) return false;
        select_text_tables(0);
        init_game_options();
        return load_unit_types();
    }();
    return ready;
}

void set_up_war() {
    init_game_options();
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r = 0; r < NUM_RACES; ++r)
        ws.race_present[r] = 1;
    ws.race_human[0] = 1;
    ws.density = 5;
    ws.mapsize = 5;
}

// The space map and every planet map of the folder, read whole.
size_t read_folder_bytes() {
    size_t total = 0;
    std::unique_ptr<FileBlock> space = load_file(map_file_path(LARGEST_WAR, SPACE_MAP_FILE_NAME).c_str());
    if (!space) return 0;
    total += space->size();
    SpaceMapFile file;
    parse_space_map(std::span<const uint8_t>(space->bytes(), space->size()), file);
    for (const SpaceMapHex& h : file.hexes)
        if (space_hex_extra(h.flags) == SpaceExtra::planet)
            if (auto p = load_file(map_file_path(LARGEST_WAR, h.file_name).c_str())) total += p->size();
    return total;
}

void BM_ReadLargestWarFiles(benchmark::State& state) {
    if (!prepare()) return state.SkipWithError("no game data");
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = read_folder_bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadLargestWarFiles)->Unit(benchmark::kMillisecond);

void BM_BuildLargestWarMap(benchmark::State& state) {
    if (!prepare()) return state.SkipWithError("no game data");
    int planets = 0;
    for (auto _ : state) {
        set_up_war();
        build_war(LARGEST_WAR);
        planets = planet_count;
        state.PauseTiming();
        free_built_world();
        state.ResumeTiming();
    }
    if (planets == 0) state.SkipWithError("the war map did not build");
    state.counters["planets"] = planets;
}
BENCHMARK(BM_BuildLargestWarMap)->Unit(benchmark::kMillisecond);

void BM_BuildAndGenerateLargestWar(benchmark::State& state) {
    if (!prepare()) return state.SkipWithError("no game data");
    int seed = 1;
    for (auto _ : state) {
        set_up_war();
        seed_random(seed++);
        build_war(LARGEST_WAR);
        if (generate_war_map() != 0) state.SkipWithError("the war did not generate");
        benchmark::DoNotOptimize(planet_count);
        state.PauseTiming();
        free_built_world();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndGenerateLargestWar)->Unit(benchmark::kMillisecond);

} // namespace
