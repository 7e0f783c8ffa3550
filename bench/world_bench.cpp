// The world model's hot small services: counted random draws (each one also counted and folded
// into the running checksum) and hex-set operations over the largest map, 125 x 125 hexes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "world/hex_set.h"
#include "world/random.h"

namespace {

void BM_RandomRange(benchmark::State& state) {
    seed_random(12345);
    int sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            sink += random_range(0, 99);
        benchmark::DoNotOptimize(sink);
    }
    benchmark::DoNotOptimize(random_checksum);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RandomRange);

void BM_RandomChance(benchmark::State& state) {
    seed_random(12345);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            sink += random_chance(0.3);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RandomChance);

// Draw a thousand numbers, then read and reset the counters, as a network peer does before it
// sends an attack or the end of a turn.
void BM_RandomDrawAndChecksum(benchmark::State& state) {
    seed_random(1);
    int count = 0, checksum = 0, last = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            random_range(1, 6);
        random_info(&count, &checksum, &last, 1);
        seed_random(last);
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RandomDrawAndChecksum);

constexpr int HEXES = 125 * 125;

// Set, test and reset every hex of the largest map.
void BM_HexSetSetTestReset(benchmark::State& state) {
    HexSet* set = hexset_alloc(HEXES);
    for (auto _ : state) {
        for (int hex = 0; hex < HEXES; ++hex)
            hexset_set(hex + 1, set);
        int members = 0;
        for (int hex = 0; hex < HEXES; ++hex)
            members += hexset_test(hex + 1, set) != 0;
        for (int hex = 0; hex < HEXES; ++hex)
            hexset_reset(hex + 1, set);
        benchmark::DoNotOptimize(members);
    }
    state.SetItemsProcessed(state.iterations() * HEXES * 3);
    hexset_free(set);
}
BENCHMARK(BM_HexSetSetTestReset);

// Clear, mark a spread of hexes (a third of the map), count and list them.
void BM_HexSetClearCountList(benchmark::State& state) {
    HexSet* set = hexset_alloc(HEXES);
    std::vector<uint16_t> out(HEXES + 1);
    for (auto _ : state) {
        hexset_clear(set, HEXES);
        for (int hex = 0; hex < HEXES; hex += 3)
            hexset_set(hex + 1, set);
        benchmark::DoNotOptimize(hexset_count(set, HEXES));
        hexset_list(out.data(), set, HEXES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * HEXES);
    hexset_free(set);
}
BENCHMARK(BM_HexSetClearCountList);

} // namespace
