// The game's random numbers. Every draw of the game logic goes through the counted generator:
// a copy of the classic C run-time linear congruential generator whose draws are counted and
// folded into a running checksum, so that network peers that share a seed can compare their
// states. Draws made only for what one machine shows use the separate display generator, which
// never touches the shared sequence.
#pragma once

#include <cstdint>

// The classic generator: state = state x 214013 + 2531011, result bits 16..30 (0..32767).
constexpr uint32_t RANDOM_MAX = 0x7FFF;
constexpr uint32_t random_next_state(uint32_t state) {
    return state * 214013u + 2531011u;
}
constexpr int random_output(uint32_t state) {
    return static_cast<int>((state >> 16) & RANDOM_MAX);
}

// Draws since start-up or the last reset, XOR of those draws, and the last draw.
inline uint32_t random_count = 0;
inline uint32_t random_checksum = 0;
inline uint32_t random_last = 0;
// When set, every draw is written to the diagnostic output. Nothing turns it on.
inline int random_log_switch = 0;

// Sees every counted draw after it is made (tests record the order and number of draws with it);
// null for none.
using RandomDrawObserver = void (*)(int value);
void set_random_draw_observer(RandomDrawObserver observer);

// A value from a to b inclusive (one draw); a == b returns a without drawing. b below a reports
// 3083 and returns a without drawing.
int random_range(int a, int b);
// A draw divided by 32767.0: 0.0 to 1.0 inclusive.
double random_fraction();
// 1.0 when a draw's fraction is below p, else 0.0 (one draw).
double random_chance(double p);
// Sets the generator's state; seed 0 takes a fresh seed (fresh_seed_sources). Returns the seed used.
// The counters are not touched.
int seed_random(int seed);
// What a fresh seed is made of: the wall clock in nanoseconds and a draw of the system's entropy
// source. Two programs started in the same second differ in both, so their games differ.
struct SeedSources {
    uint64_t clock_ns = 0;
    uint32_t entropy = 0;
};
SeedSources fresh_seed_sources();
// The seed made from them: every bit of each part reaches it; 1 to 2^31 - 1, never 0 (which asks for
// a fresh seed).
int seed_from_sources(const SeedSources& sources);
// Writes "Random Info - ..." to the diagnostic output and hands out the counters (any out
// pointer may be null); with `reset`, the count and checksum start again from 0. Returns the
// last draw.
int random_info(int* count, int* checksum, int* last, int reset);
// The generator's state now (tests, and the desynchronisation trace).
uint32_t random_state();

// The generator's state with its three counters, to put everything back after draws that must not
// count (the combat prediction under the pointer).
struct RandomSnapshot {
    uint32_t state = 0;
    uint32_t count = 0;
    uint32_t checksum = 0;
    uint32_t last = 0;
};
RandomSnapshot random_save();
// Puts the generator and its counters back exactly as saved (a state of 0 included).
void random_restore(const RandomSnapshot& snapshot);

// The display generator: the same arithmetic on a state of its own, uncounted.
int display_random_range(int a, int b);
void seed_display_random(uint32_t seed);
// The display generator's state when the program starts.
constexpr uint32_t DISPLAY_RANDOM_FIRST_STATE = 1;
