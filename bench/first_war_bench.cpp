// The first war a player starts, as the player waits for it: the program started up as the game
// starts (data, display, screens), the War Setup screen opened with every race present and the
// largest map chosen, then Begin War (start_war: the map read, the war generated, the world
// checked). "cold" forks a fresh copy of the started program for each build, so that every build
// is the first of its process, as a player's is; "warm" builds again and again in one process.
// Goal: the cold build under 50 ms.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "app/program.h"
#include "platform/platform.h"
#include "rules/world_reset.h"
#include "screens/war_setup_screen.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/war_generator.h"

namespace {


bool start_program() {
    static const bool ready = [] {
        if (!bench::use_kit_game_folder()) return false;
        if (!platform::platform_init(platform::BackendKind::headless)) return false;
        if (init_game_data() != 0) return false;
        if (!init_display(1)) return false;
        init_game();
        return war_setup_screen != nullptr;
    }();
    return ready;
}

// Opens War Setup with every race present, all computer, the largest map; then Begin War. The
// time of Begin War in microseconds, or -1 when the war was not built.
double begin_largest_war() {
    war_setup_screen->switch_to();
    WarSetup& ws = game_state.war_setup;
    for (int r = 0; r < NUM_RACES; ++r) {
        ws.race_present[r] = 1;
        ws.race_human[r] = 0;
    }
    ws.mapsize = WAR_MAP_SIZES;
    const auto t0 = std::chrono::steady_clock::now();
    const int result = start_war();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    return result == 0 && planet_count > 0 ? us : -1;
}

void BM_BeginLargestWar(benchmark::State& state, bool cold) {
    if (!start_program()) return state.SkipWithError("the program did not start");
    for (auto _ : state) {
        double us = -1;
        if (cold) {
            int pipe_ends[2];
            if (::pipe(pipe_ends) != 0) return state.SkipWithError("no pipe");
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(pipe_ends[0]);
                const double t = begin_largest_war();
                const ssize_t written = ::write(pipe_ends[1], &t, sizeof t);
                ::_exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);
            }
            ::close(pipe_ends[1]);
            if (child < 0 || ::read(pipe_ends[0], &us, sizeof us) != static_cast<ssize_t>(sizeof us)) us = -1;
            ::close(pipe_ends[0]);
            int status = 0;
            if (child > 0) ::waitpid(child, &status, 0);
        } else {
            us = begin_largest_war();
            reset_game_world();
        }
        if (us < 0) return state.SkipWithError("the war was not built");
        state.SetIterationTime(us / 1e6);
    }
}
BENCHMARK_CAPTURE(BM_BeginLargestWar, cold, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_BeginLargestWar, warm, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
