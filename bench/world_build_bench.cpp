// Building the largest war: the world builder reading the kit's biggest war folder (a 121 x 97
// space map and its 96 planet maps) into a world, alone and then with the war generator reshaping
// it; each build timed beside a plain read of the same files (fopen, one fread of each whole file
// into a buffer, fclose). Each benchmark prints "ratio": building time over reading time.
//
// Goal: building within twice the plain read, as it was set before anything was measured. It is
// not met: on a quiet machine the ratio measured 4.8 to 5.7 (four runs); on a machine loaded by
// eight parallel builds it measured 2.0 to 2.7, because the read's system calls slow down more
// than the build's arithmetic.
// Where a build's time goes (callgrind, instructions of the map's build alone, about 16.5 million a
// build, the shape files already loaded; 17.8 million while each cell looked its file up by name):
//   21%  zeroing the blocks allocated for the maps (calloc's memset, about 390 blocks a build)
//   20%  decoding the planet maps' hexes into the world's records (build_planet_map), 6% parsing
//        the planet files, 3% turning terrain codes into terrain
//   13%  binding each cell's terrain picture (about 47,000 cells), each map's terrain files found
//        once in the shape cache, not once a cell
//   12%  the space map: parsing and decoding its 11,737 hexes (read_space_map, parse_space_map)
//    6%  creating the views and the hex arrays, 2% allocating
// The plain read costs almost no instructions of its own: its time is the kernel's, opening 97
// files and copying 428 KB out of the page cache. The ratio therefore sets work in proportion to
// the hexes against file handling in proportion to the files, and moves with the load of the
// machine, not with the build's cost. The goal stands as it was set; the ratio says how far the
// build is from it, and the profile what would close the gap first: zeroing less of what the maps
// allocate.
//
// The shape files the maps show are in the cache from the first build on, as in a game, where the
// start-up and the first war load them; the kit is written into a temporary game folder of the
// benchmark's own.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/platform.h"
#include "shell/shapes.h"
#include "tools/mkdata/kit.h"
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

// The real paths of the files a build of the folder reads: its space map and every planet map
// the space map names.
std::vector<std::string> files_of_war(const char* folder) {
    std::vector<std::string> logical = {map_file_path(folder, SPACE_MAP_FILE_NAME)};
    std::unique_ptr<FileBlock> space = load_file(logical[0].c_str());
    if (!space) return {};
    SpaceMapFile file;
    parse_space_map(std::span<const uint8_t>(space->bytes(), space->size()), file);
    for (const SpaceMapHex& h : file.hexes)
        if (space_hex_extra(h.flags) == SpaceExtra::planet) logical.push_back(map_file_path(folder, h.file_name));
    std::vector<std::string> real;
    for (const std::string& l : logical) {
        std::string path;
        if (platform::map_path(l, path)) real.push_back(path);
    }
    return real;
}

// Reads every file whole into `buffer`; the bytes read.
size_t read_files(const std::vector<std::string>& paths, std::vector<uint8_t>& buffer) {
    size_t total = 0;
    for (const std::string& p : paths) {
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        total += std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
    }
    return total;
}

void BM_BuildLargestWar(benchmark::State& state, bool generate) {
    if (!prepare()) return state.SkipWithError("no game data");
    const std::vector<std::string> files = files_of_war(LARGEST_WAR);
    if (files.size() < 2) return state.SkipWithError("the war's files were not found");
    std::vector<uint8_t> buffer(1 << 20);
    size_t bytes = 0;
    int planets = 0, seed = 1;
    SideBySide timing;
    for (auto _ : state) {
        set_up_war();
        seed_random(seed++);
        timing.subject([&] {
            build_war(LARGEST_WAR);
            if (generate && generate_war_map() != 0) state.SkipWithError("the war did not generate");
        });
        planets = planet_count;
        free_built_world();
        timing.reference([&] { bytes = read_files(files, buffer); });
        timing.next(state);
    }
    timing.report(state);
    if (planets == 0) state.SkipWithError("the war map did not build");
    state.counters["planets"] = planets;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_BuildLargestWar, map, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildLargestWar, map_and_generator, true)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
