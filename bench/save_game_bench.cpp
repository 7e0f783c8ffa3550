// Saving and loading the largest war: the kit's biggest war folder (a 121 x 97 space map and its
// planets) built and generated with every race, a space unit beside and a ground unit on every
// owned planet; saved to a slot and loaded back. A save is durable: its file is written beside the
// slot, synced to the disk, renamed over the slot and the folder synced, so that a crash or a full
// disk leaves the slot's earlier game whole. Each save is timed beside a plain durable write of the
// same bytes into the same folder, the same way (open, one write, fsync, close, rename, fsync of the
// folder), each load beside a plain read of the saved file (fopen, one fread, fclose): the least
// saving or loading could cost. Each benchmark prints "ratio" and the file's size.
//
// The kit is written into a temporary game folder of the benchmark's own, where the saves go too:
// never the player's game folder.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/platform.h"
#include "tools/mkdata/kit.h"
#include "world/city_names.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

constexpr const char* LARGEST_WAR = "warhuge1";
constexpr const char* BENCH_SLOT = "game8.sav";


// Builds the war once, with a space unit beside and a ground unit on every owned planet.
bool prepare() {
    static const bool ready = [] {
        if (!bench::use_kit_game_folder()) return false;
        select_text_tables(0);
        init_game_options();
        if (!load_unit_types()) return false;
        game_state.random_war = 1;
        WarSetup& ws = game_state.war_setup;
        set_war_setup_defaults(ws);
        for (int r = 0; r < NUM_RACES; ++r)
            ws.race_present[r] = 1;
        ws.race_human[0] = 1;
        ws.density = 5;
        ws.mapsize = 5;
        seed_random(7);
        build_war(LARGEST_WAR);
        if (generate_war_map() != 0) return false;
        set_city_names(0);
        for (int i = 0; i < planet_count; ++i) {
            MapRecord& m = planets[i];
            const int race = m.owner_race;
            if (race < 0 || race >= NUM_RACES) continue;
            for (int h = 0; h <= m.last_hex; ++h)
                if (!m.hexes[h].lower_unit && !(m.hexes[h].hex_flags & HF_CITY)) {
                    create_unit(&m, h, best_unit_type(1, race, 0, 1));
                    break;
                }
            const int near = m.space_hex + 1;
            if (near <= space_map.last_hex && !space_map.hexes[near].lower_unit &&
                !(space_map.hexes[near].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE)))
                create_unit(&space_map, near, best_unit_type(0, race, 0, 1));
        }
        return true;
    }();
    return ready;
}

std::string real_path(const std::string& logical) {
    std::string real;
    platform::map_path(logical, real);
    return real;
}

// The bytes written to `path` as durably as a save writes them, with the plain system calls.
void durable_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string aside = path + ".tmp";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    std::rename(aside.c_str(), path.c_str());
    const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

void BM_SaveLargestWar(benchmark::State& state) {
    if (!prepare()) return state.SkipWithError("no game data");
    const std::vector<uint8_t> image = save_game_image("bench", 0);
    const std::string plain = real_path("save\\plain.sav");
    SideBySide timing;
    for (auto _ : state) {
        int result = 0;
        timing.subject([&] { result = save_game(BENCH_SLOT, "bench"); });
        if (result != 0) return state.SkipWithError("the save failed");
        timing.reference([&] { durable_write(plain, image); });
        timing.next(state);
    }
    timing.report(state);
    state.counters["bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_SaveLargestWar)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadLargestWar(benchmark::State& state) {
    if (!prepare()) return state.SkipWithError("no game data");
    if (save_game(BENCH_SLOT, "bench") != 0) return state.SkipWithError("the save failed");
    const std::string saved = real_path(std::string("save\\") + BENCH_SLOT);
    std::vector<uint8_t> buffer(std::filesystem::file_size(saved) + 1);
    SideBySide timing;
    for (auto _ : state) {
        int result = 0;
        timing.subject([&] { result = load_game(BENCH_SLOT); });
        if (result != 0) return state.SkipWithError("the load failed");
        timing.reference([&] {
            if (FILE* f = std::fopen(saved.c_str(), "rb")) {
                benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
                std::fclose(f);
            }
        });
        timing.next(state);
    }
    timing.report(state);
    state.counters["bytes"] = static_cast<double>(buffer.size() - 1);
}
BENCHMARK(BM_LoadLargestWar)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
