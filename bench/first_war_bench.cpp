// The first war a player starts, as the player waits for it: the program started up as the game
// starts (data, display, screens), the War Setup screen opened with every race present and the
// largest map chosen, then Begin War (start_war: the map read, the war generated, the world
// checked). "cold" forks a fresh copy of the started program for each build, so that every build
// is the first of its process, as a player's is, and pays the page faults of every page it touches
// first; "warm" builds again and again in one process. Counters: "page_faults" (minor faults of the
// build, each build), "cpu_ms" (the build's processor time, which a loaded machine does not
// stretch as it stretches the wall time) and "sys_ms" (the part of it the system spent for the
// build: its page faults, its files). Goal: the cold build under 50 ms.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <sys/resource.h>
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

// The build's wall time (us), its processor time (us) and its minor page faults.
struct Figures {
    double us = -1, cpu_us = 0, sys_us = 0, faults = 0;
};
Figures measured_build() {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    Figures f;
    f.us = begin_largest_war();
    ::getrusage(RUSAGE_SELF, &after);
    const auto us_of = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    f.sys_us = us_of(after.ru_stime) - us_of(before.ru_stime);
    f.cpu_us = us_of(after.ru_utime) - us_of(before.ru_utime) + f.sys_us;
    f.faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
    return f;
}

void BM_BeginLargestWar(benchmark::State& state, bool cold) {
    if (!start_program()) return state.SkipWithError("the program did not start");
    double cpu_us = 0, sys_us = 0, faults = 0;
    for (auto _ : state) {
        double us = -1;
        if (cold) {
            int pipe_ends[2];
            if (::pipe(pipe_ends) != 0) return state.SkipWithError("no pipe");
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(pipe_ends[0]);
                const Figures f = measured_build();
                const ssize_t written = ::write(pipe_ends[1], &f, sizeof f);
                ::_exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
            }
            ::close(pipe_ends[1]);
            Figures f;
            if (child < 0 || ::read(pipe_ends[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.us = -1;
            us = f.us;
            cpu_us += f.cpu_us;
            sys_us += f.sys_us;
            faults += f.faults;
            ::close(pipe_ends[0]);
            int status = 0;
            if (child > 0) ::waitpid(child, &status, 0);
        } else {
            const Figures f = measured_build();
            us = f.us;
            cpu_us += f.cpu_us;
            sys_us += f.sys_us;
            faults += f.faults;
            reset_game_world();
        }
        if (us < 0) return state.SkipWithError("the war was not built");
        state.SetIterationTime(us / 1e6);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu_us / 1e3 / n;
    state.counters["sys_ms"] = sys_us / 1e3 / n;
    state.counters["page_faults"] = faults / n;
}
BENCHMARK_CAPTURE(BM_BeginLargestWar, cold, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_BeginLargestWar, warm, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
