#include "world/random.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

#include "shell/diagnostics.h"
#include "shell/log_lines.h"

static uint32_t game_random_state = 1;
static uint32_t display_random_state = DISPLAY_RANDOM_FIRST_STATE;
static RandomDrawObserver draw_observer = nullptr;

void set_random_draw_observer(RandomDrawObserver observer) {
    draw_observer = observer;
}

// One counted draw: advances the generator and folds the result into the counters.
static uint32_t counted_draw() {
    game_random_state = random_next_state(game_random_state);
    const auto r = static_cast<uint32_t>(random_output(game_random_state));
    ++random_count;
    if (random_log_switch) stream_printf(main_log, "R = %d\n", static_cast<int>(r));
    random_last = r;
    random_checksum ^= r;
    if (draw_observer) draw_observer(static_cast<int>(r));
    return r;
}

// The remainder is taken on unsigned values so that wide ranges keep the classic results.
static int pick(int a, int b, uint32_t r) {
    const uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
    // The whole int range has 2^32 values: its span wraps to 0, and every draw fits as it is.
    return static_cast<int>(static_cast<uint32_t>(a) + (span ? r % span : r));
}

int random_range(int a, int b) {
    if (a == b) return a;
    if (a > b) {
        // Reversed bounds have no value to give; drawing would yield one outside them (or divide
        // by zero when b is a - 1).
        report_exception(3083);
        return a;
    }
    return pick(a, b, counted_draw());
}

double random_fraction() {
    return static_cast<double>(counted_draw()) / 32767.0;
}

double random_chance(double p) {
    return random_fraction() < p ? 1.0 : 0.0;
}

SeedSources fresh_seed_sources() {
    SeedSources s;
    s.clock_ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // A system without an entropy source leaves the clock alone to tell programs apart.
    try {
        std::random_device device;
        s.entropy = static_cast<uint32_t>(device());
    } catch (const std::exception&) {
        s.entropy = 0;
    }
    return s;
}

namespace {

// A 64-bit mixing step (the finaliser of splitmix64): each input bit changes about half the output's.
uint64_t mix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

int seed_from_sources(const SeedSources& sources) {
    const uint64_t mixed = mix64(mix64(sources.clock_ns) ^ sources.entropy);
    const auto seed = static_cast<int>((mixed ^ (mixed >> 32)) & 0x7FFFFFFFu);
    return seed != 0 ? seed : 1;
}

int seed_random(int seed) {
    if (seed == 0) seed = seed_from_sources(fresh_seed_sources());
    game_random_state = static_cast<uint32_t>(seed);
    return seed;
}

int random_info(int* count, int* checksum, int* last, int reset) {
    const int c = static_cast<int>(random_count);
    const int s = static_cast<int>(random_checksum);
    const int l = static_cast<int>(random_last);
    // Every network message that carries a seed reads the counters: in ordinary play the line is
    // written a few times and then counted, so that the log does not grow with the game.
    char line[96];
    std::snprintf(line, sizeof line, "Random Info - count = %d, chksum = %d, last = %d", c, s, l);
    log_repeated_line("Random Info", line);
    if (count) *count = c;
    if (checksum) *checksum = s;
    if (last) *last = l;
    if (reset) {
        random_count = 0;
        random_checksum = 0;
    }
    return l;
}

uint32_t random_state() {
    return game_random_state;
}

RandomSnapshot random_save() {
    return RandomSnapshot{game_random_state, random_count, random_checksum, random_last};
}

void random_restore(const RandomSnapshot& snapshot) {
    game_random_state = snapshot.state;
    random_count = snapshot.count;
    random_checksum = snapshot.checksum;
    random_last = snapshot.last;
}

int display_random_range(int a, int b) {
    if (a >= b) return a;
    display_random_state = random_next_state(display_random_state);
    return pick(a, b, static_cast<uint32_t>(random_output(display_random_state)));
}

void seed_display_random(uint32_t seed) {
    display_random_state = seed;
}
