// The first war a player starts, as the player waits for it: the program started up as the game
// starts (data, display, screens), the War Setup screen opened with every race present and the
// largest map chosen, then Begin War (start_war: the map read, the war generated, the world
// checked). "cold" starts a fresh copy of this program for each build (executed anew, not forked:
// a forked copy shares the started program's pages and pays a copy for each one it writes, which a
// player's program never does), which starts up as the game does and builds once, so that every
// build is the first of its process, as a player's is, and pays the page faults of every page it
// touches first; "warm" builds again and again in one process. Counters: "page_faults" (minor
// faults of the build, each build), "cpu_ms" (the build's processor time, which a loaded machine
// does not stretch as it stretches the wall time) and "sys_ms" (the part of it the system spent
// for the build: its page faults, its files). Goal: the cold build under 50 ms.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/platform.h"
#include "rules/world_reset.h"
#include "screens/war_setup_screen.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/war_generator.h"

extern char** environ;

namespace {

// Set in the fresh copy that the cold benchmark starts: the game folder of the program that
// started it (the kit is already written there) and the pipe to write the figures into.
constexpr const char* CHILD_FOLDER = "HALCY_FIRST_WAR_FOLDER";
constexpr const char* CHILD_PIPE = "HALCY_FIRST_WAR_PIPE";

bool start_program() {
    static const bool ready = [] {
        if (const char* folder = std::getenv(CHILD_FOLDER))
            platform::set_game_folder(folder);
        else if (!bench::use_kit_game_folder())
            return false;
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

// The fresh copy's whole work: start up as the game does, build once, hand the figures over.
void BM_FreshCopyBuild(benchmark::State& state) {
    Figures f;
    if (start_program()) f = measured_build();
    const int pipe_end = std::atoi(std::getenv(CHILD_PIPE));
    const bool handed = ::write(pipe_end, &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    for (auto _ : state) {
    }
    if (!handed) state.SkipWithError("the figures were not handed over");
}
// Registered only in the fresh copy (which runs it alone).
const bool fresh_copy = std::getenv(CHILD_PIPE) && std::getenv(CHILD_FOLDER) &&
                        benchmark::RegisterBenchmark("fresh_copy_build", BM_FreshCopyBuild)->Iterations(1);

// Starts a fresh copy of this program that starts up, builds once and writes the build's figures;
// the figures, or a wall time of -1 when none came.
Figures build_in_fresh_copy() {
    Figures f;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return f;
    const std::string folder = std::string(CHILD_FOLDER) + "=" + platform::game_folder();
    const std::string pipe_end = std::string(CHILD_PIPE) + "=" + std::to_string(pipe_ends[1]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HALCY_FIRST_WAR_", 16) != 0) env_text.emplace_back(*e);
    env_text.push_back(folder);
    env_text.push_back(pipe_end);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--benchmark_filter=^fresh_copy_build/";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    // Its report goes nowhere: only the figures count.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0 || ::read(pipe_ends[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.us = -1;
    ::close(pipe_ends[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(child, &status, 0);
    return f;
}

void BM_BeginLargestWar(benchmark::State& state, bool cold) {
    if (!start_program()) return state.SkipWithError("the program did not start");
    double cpu_us = 0, sys_us = 0, faults = 0;
    for (auto _ : state) {
        double us = -1;
        if (cold) {
            const Figures f = build_in_fresh_copy();
            us = f.us;
            cpu_us += f.cpu_us;
            sys_us += f.sys_us;
            faults += f.faults;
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
// (Not in the fresh copy, which runs its build alone.)
const bool main_copy = !fresh_copy && [] {
    benchmark::RegisterBenchmark("BM_BeginLargestWar/cold", BM_BeginLargestWar, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(15);
    benchmark::RegisterBenchmark("BM_BeginLargestWar/warm", BM_BeginLargestWar, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(15);
    return true;
}();

} // namespace
