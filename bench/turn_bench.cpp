// The cost of a turn: every race's space turn and its ground turns on the planets, played by the
// computer players alone (AIWAR, SUPERFAST, nobody human, space on screen, headless), on the
// largest war (a 121 x 97 space map, seven races) and the largest battle of the kit (45 x 33). The
// game is first played for a few turns so that the computer players have bought fleets and armies;
// then each iteration is the next whole turn of the same game. Goals: under 100 ms a turn on the
// largest war and under 30 ms on the largest battle.
//
// Each benchmark also prints how many presents and whole-map drawings a turn made, and "checks":
// the time the per-turn check of every map's unit slots takes on that world times the number of
// times a turn runs it, as a share of the turn (goal: under 5%).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "platform/platform.h"
#include "rules/casualties.h"
#include "rules/turn_control.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/trace_counts.h"
#include "world/city_names.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/startup_data.h"
#include "world/validation.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

constexpr int TURNS_BEFORE = 6; // turns the computer players buy and move in before the measuring

// The program started as the game starts it: data, display, screens, ports.
bool open_game() {
    static const bool ready = [] {
        if (!bench::use_kit_game_folder()) return false;
        if (!platform::platform_init(platform::BackendKind::headless)) return false;
        if (init_game_data() != 0) return false;
        if (!init_display(1)) return false;
        init_game();
        install_ports();
        build_unit_class_tables();
        return true;
    }();
    return ready;
}

// Computer players only, every delay skipped, space on screen.
void computer_only_settings() {
    for (int p = 0; p < NumPlayers; ++p)
        players[p].human = 0;
    reset_visibility_sets();
    current_map = &space_map;
    current_hexes = space_map.hexes;
    current_view = space_map.view;
    game_state.current_map_index = -1;
    game_state.flags &= ~(GF_AUTOSAVE | GF_HIDE_COMPUTER_MOVES);
    game_state.flags |= GF_FAST | GF_NO_SOUND;
    game_state.flags2 |= GF2_SUPERFAST | GF2_AIWAR;
    game_state.ground_turn_limit = 2;
    game_state.space_turn_limit = 999;
    game_state.space_state = TC_SPACE_INIT;
    main_state = st_turn_control;
    leave_event_loop = 0;
    game_state.game_over_flag = 0;
}

bool start_largest_war(int seed) {
    if (!bench::build_computer_war(WAR_MAP_SIZES, seed)) return false;
    computer_only_settings();
    return true;
}

bool start_battle(const char* dir, int seed) {
    int scenario = -1;
    for (int s = 0; s < NumScen; ++s)
        if (scenario_table[s].map_dir && std::string(scenario_table[s].map_dir) == dir) scenario = s;
    if (scenario < 0) return false;
    free_built_world();
    reset_rules_state();
    game_state.ai_rp_percent = 100;
    game_state.random_war = 0;
    game_state.scenario_index = scenario;
    seed_random(seed);
    random_info(nullptr, nullptr, nullptr, 1);
    start_scenario();
    if (game_state.flags & GF_NO_WORLD) return false;
    computer_only_settings();
    return true;
}

// Turn control until the next space turn begins; false when the game ended or stuck.
bool play_one_turn() {
    const int before = space_map.turn_counter;
    for (int step = 0; step < 5000; ++step) {
        if (game_state.game_over_flag) return false;
        turn_control_step();
        main_state = st_turn_control;
        if (space_map.turn_counter != before) return true;
    }
    return false;
}

// Every map's units, cities and state, and the players and their relations, in one sum.
int32_t world_checksum() {
    int32_t sum = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
                  state_checksum.checksum_units(&space_map, -1, -1) ^ state_checksum.checksum_map(&space_map);
    for (int i = 0; i < planet_count; ++i)
        sum ^= state_checksum.checksum_map(&planets[i]) + state_checksum.checksum_cities(&planets[i]) +
               state_checksum.checksum_units(&planets[i], -1, -1);
    return sum;
}

int units_on_maps() {
    int n = 0;
    for (Unit* u = space_map.units; u; u = u->next_on_map)
        ++n;
    for (int i = 0; i < planet_count; ++i)
        for (Unit* u = planets[i].units; u; u = u->next_on_map)
            ++n;
    return n;
}

void BM_Turn(benchmark::State& state, bool war) {
    if (!open_game()) return state.SkipWithError("no game data");
    if (!(war ? start_largest_war(1) : start_battle("frontier", 1))) return state.SkipWithError("no world");
    for (int t = 0; t < TURNS_BEFORE; ++t)
        if (!play_one_turn()) return state.SkipWithError("the game ended before the measuring");
    const uint64_t checks_before = planet_unit_checks, presents_before = trace_counts.presents,
                   draws_before = trace_counts.view_draws;
    int turns = 0;
    for (auto _ : state) {
        if (!play_one_turn()) {
            state.SkipWithError("the game ended");
            break;
        }
        ++turns;
    }
    if (turns == 0) return;
    const double checks_per_turn = static_cast<double>(planet_unit_checks - checks_before) / turns;
    // One check on the world as the last turn left it, timed over many runs.
    constexpr int RUNS = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < RUNS; ++i)
        validate_all_planet_units();
    const double check_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / RUNS;
    state.counters["units"] = units_on_maps();
    state.counters["planets"] = planet_count;
    state.counters["presents"] = static_cast<double>(trace_counts.presents - presents_before) / turns;
    state.counters["view_draws"] = static_cast<double>(trace_counts.view_draws - draws_before) / turns;
    state.counters["checks"] = checks_per_turn;
    state.counters["check_us"] = check_us;
    // The share of a turn: the time per turn comes from the benchmark's own figure.
    state.counters["check_us_per_turn"] = check_us * checks_per_turn;
}
BENCHMARK_CAPTURE(BM_Turn, largest_war, true)->Unit(benchmark::kMillisecond)->Iterations(8);

// Every turn of a largest war from its first turn to its 30th, as a player waits through them: the
// fleets and armies grow (about 500 units by the end), and the slowest turn is the one that counts.
// The iteration's time is the whole 30 turns; the counters give the fastest, the slowest, the
// median and the last turn in milliseconds (processor time of this thread), the number of turns
// over the goal of 100 ms, the units on the maps at the end, and the pages presented and map views
// drawn per turn (nobody watches these turns: the screen is drawn once a round).
constexpr int WAR_TURNS = 30;
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
void BM_WarTurns(benchmark::State& state) {
    if (!open_game()) return state.SkipWithError("no game data");
    std::vector<double> turns;
    TraceCounts before{};
    for (auto _ : state) {
        state.PauseTiming();
        const bool started = start_largest_war(1);
        // The generator's count and checksum from here: the draws of the 30 turns alone.
        random_info(nullptr, nullptr, nullptr, 1);
        state.ResumeTiming();
        if (!started) return state.SkipWithError("no world");
        turns.clear();
        before = trace_counts;
        for (int t = 0; t < WAR_TURNS; ++t) {
            const double t0 = thread_ms();
            if (!play_one_turn()) return state.SkipWithError("the game ended before its 30th turn");
            turns.push_back(thread_ms() - t0);
        }
    }
    std::vector<double> sorted = turns;
    std::sort(sorted.begin(), sorted.end());
    state.counters["fastest_ms"] = sorted.front();
    state.counters["slowest_ms"] = sorted.back();
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["last_ms"] = turns.back();
    state.counters["over_100ms"] =
        static_cast<double>(std::count_if(turns.begin(), turns.end(), [](double ms) { return ms > 100; }));
    state.counters["units"] = units_on_maps();
    state.counters["presents"] = static_cast<double>(trace_counts.presents - before.presents) / WAR_TURNS;
    state.counters["view_draws"] = static_cast<double>(trace_counts.view_draws - before.view_draws) / WAR_TURNS;
    // The game played: the world after the 30 turns and the generator's draws in them, which a change that
    // only makes turns cheaper leaves as they were.
    state.counters["world_checksum"] = world_checksum();
    int draws = 0, draws_checksum = 0;
    random_info(&draws, &draws_checksum, nullptr, 0);
    state.counters["draws"] = draws;
    state.counters["draws_checksum"] = draws_checksum;
}
BENCHMARK(BM_WarTurns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Turn, largest_battle, false)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
