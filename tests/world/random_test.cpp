#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_support.h"
#include "world/random.h"

namespace {

// Starts every test from a known generator and zero counters.
class Random : public ::testing::Test {
protected:
    void SetUp() override {
        seed_random(1);
        random_info(nullptr, nullptr, nullptr, 1);
        random_last = 0;
    }
};

// A plain reference of the classic generator, written apart from the one under test.
std::vector<int> reference_draws(uint32_t seed, int n) {
    std::vector<int> out;
    uint64_t s = seed;
    for (int i = 0; i < n; ++i) {
        s = (s * 214013u + 2531011u) % 4294967296u;
        out.push_back(static_cast<int>((s / 65536u) % 32768u));
    }
    return out;
}

} // namespace

TEST_F(Random, ReproducesTheClassicSequenceFromKnownSeeds) {
    struct Case {
        int seed;
        std::vector<int> first;
    };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},          {2, {45, 29216, 24198, 17795, 29484}},
        {42, {175, 400, 17869, 30056, 16083}},         {12345, {7584, 19164, 25795, 22125, 5828}},
        {0x7FFFFFFF, {35, 29739, 3374, 11141, 31308}}, {-1, {35, 29739, 3374, 11141, 31308}},
    };
    for (const Case& c : cases) {
        seed_random(c.seed);
        std::vector<int> got;
        for (size_t i = 0; i < c.first.size(); ++i)
            got.push_back(random_range(0, 32767));
        EXPECT_EQ(got, c.first) << "seed " << c.seed;
    }
}

TEST_F(Random, LongRunMatchesReferenceAndCountsAndChecksumsEveryDraw) {
    seed_random(987654);
    const std::vector<int> ref = reference_draws(987654, 5000);
    uint32_t xor_sum = 0;
    for (int i = 0; i < 5000; ++i) {
        // Alternate the three draw kinds: each is one draw of the same sequence.
        int r;
        if (i % 3 == 0)
            r = random_range(0, 32767);
        else if (i % 3 == 1)
            r = static_cast<int>(random_fraction() * 32767.0 + 0.5);
        else {
            random_chance(0.5);
            r = static_cast<int>(random_last);
        }
        ASSERT_EQ(r, ref[i]) << "draw " << i;
        xor_sum ^= static_cast<uint32_t>(ref[i]);
    }
    int count = 0, checksum = 0, last = 0;
    EXPECT_EQ(random_info(&count, &checksum, &last, 0), ref.back());
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(static_cast<uint32_t>(checksum), xor_sum);
    EXPECT_EQ(last, ref.back());
}

TEST_F(Random, RangeMapsTheDrawByUnsignedRemainder) {
    const int a = -7, b = 12;
    const std::vector<int> ref = reference_draws(1, 200);
    for (int r : ref) {
        const int v = random_range(a, b);
        EXPECT_EQ(v, a + r % (b - a + 1));
        EXPECT_GE(v, a);
        EXPECT_LE(v, b);
    }
    // The full int range keeps the classic unsigned arithmetic.
    seed_random(1);
    EXPECT_EQ(random_range(INT32_MIN, INT32_MAX), INT32_MIN + 41);
    // After seed 1 the first draw is 41, so random_range(0, 1) gives 41 mod 2.
    seed_random(1);
    EXPECT_EQ(random_range(0, 1), 1);
}

TEST_F(Random, EqualBoundsDrawNothing) {
    EXPECT_EQ(random_range(5, 5), 5);
    EXPECT_EQ(random_count, 0u);
    EXPECT_EQ(random_checksum, 0u);
    EXPECT_EQ(random_range(0, 32767), 41); // the sequence did not move
}

TEST_F(Random, ReversedBoundsReportAndGiveTheLowerArgumentWithoutDrawing) {
    test::ReportRecorder rec;
    for (auto [a, b] : {std::pair{5, 4}, std::pair{10, -3}, std::pair{0, INT32_MIN}}) {
        EXPECT_EQ(random_range(a, b), a);
    }
    EXPECT_TRUE(rec.were({3083, 3083, 3083}));
    EXPECT_EQ(random_count, 0u);
}

TEST_F(Random, FractionAndChance) {
    const std::vector<int> ref = reference_draws(1, 3);
    EXPECT_DOUBLE_EQ(random_fraction(), ref[0] / 32767.0);
    // chance(0) is never met; chance(1) is met unless the draw is 32767.
    EXPECT_EQ(random_chance(0.0), 0.0);
    EXPECT_EQ(random_chance(1.0), 1.0);
    EXPECT_EQ(random_count, 3u);
    // Find a seed whose first draw is 32767: chance(1.0) fails there.
    uint32_t seed = 0;
    while (reference_draws(seed, 1)[0] != 32767)
        ++seed;
    seed_random(static_cast<int>(seed));
    EXPECT_EQ(random_chance(1.0), 0.0);
    EXPECT_EQ(random_last, 32767u);
}

TEST_F(Random, InfoResetClearsCountAndChecksumButKeepsLast) {
    random_range(0, 100);
    random_range(0, 100);
    int count = -1, checksum = -1, last = -1;
    random_info(&count, &checksum, &last, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(checksum, 41 ^ 18467);
    EXPECT_EQ(last, 18467);
    EXPECT_EQ(random_count, 0u);
    EXPECT_EQ(random_checksum, 0u);
    EXPECT_EQ(random_last, 18467u);
}

// Seed 0 (RANDOM 1 in the configuration) takes a fresh seed each time, never 0; seeding leaves the
// counters, and a given seed is taken as it is (the seed a network game's host sends).
TEST_F(Random, SeedZeroTakesAFreshSeedAndSeedingLeavesTheCounters) {
    random_range(0, 9);
    const int used = seed_random(0);
    EXPECT_NE(used, 0);
    EXPECT_EQ(random_state(), static_cast<uint32_t>(used));
    EXPECT_EQ(random_count, 1u);
    EXPECT_NE(seed_random(0), used) << "two fresh seeds, one after the other";
    EXPECT_EQ(seed_random(77), 77);
    EXPECT_EQ(random_state(), 77u);
}

// Two programs started in the same second (every source but the last is of one second) get different seeds: they
// differ in the clock's nanoseconds and in the system's entropy, and either alone gives another seed.
// The same sources give the same seed.
TEST_F(Random, SeedsOfProgramsStartedInTheSameSecondDiffer) {
    constexpr uint64_t SECOND = 1700000000ull * 1000000000ull;
    const SeedSources sources[] = {
        {SECOND, 12345}, {SECOND + 1, 12345}, {SECOND + 999999999, 12345}, {SECOND, 12346},
        {SECOND, 0},     {SECOND + 1, 0},     {SECOND, 0x80000000u},       {0, 0},
    };
    std::vector<int> seeds;
    for (const SeedSources& s : sources) {
        const int seed = seed_from_sources(s);
        EXPECT_GT(seed, 0) << s.clock_ns << ' ' << s.entropy;
        EXPECT_EQ(seed_from_sources(s), seed);
        for (size_t k = 0; k < seeds.size(); ++k)
            EXPECT_NE(seed, seeds[k]) << s.clock_ns << ' ' << s.entropy << " gives the seed of source " << k;
        seeds.push_back(seed);
    }
}

TEST_F(Random, DisplayGeneratorNeverTouchesTheSharedSequence) {
    seed_display_random(99);
    for (int i = 0; i < 1000; ++i) {
        const int v = display_random_range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 3);
    }
    EXPECT_EQ(random_count, 0u);
    EXPECT_EQ(random_state(), 1u);
    EXPECT_EQ(random_range(0, 32767), 41);
    // It is reproducible from its own seed.
    seed_display_random(99);
    const int first = display_random_range(0, 32767);
    EXPECT_EQ(first, reference_draws(99, 1)[0]);
}

TEST_F(Random, RestoreReplaysTheSameDrawsWithTheSameCounters) {
    for (const int seed : {1, 0x7FFFFFFF}) {
        seed_random(seed);
        random_range(0, 99);
        const RandomSnapshot saved = random_save();
        int first[5];
        for (int& d : first) d = random_range(0, 1000);
        const uint32_t count = random_count, checksum = random_checksum, last = random_last;
        random_restore(saved);
        EXPECT_EQ(random_count, saved.count);
        EXPECT_EQ(random_checksum, saved.checksum);
        EXPECT_EQ(random_last, saved.last);
        for (const int d : first) EXPECT_EQ(random_range(0, 1000), d);
        EXPECT_EQ(random_count, count);
        EXPECT_EQ(random_checksum, checksum);
        EXPECT_EQ(random_last, last);
    }
    // A state of 0 is a state like any other: it comes back as it was, not as a clock seed.
    random_restore(RandomSnapshot{0, 7, 3, 2});
    EXPECT_EQ(random_state(), 0u);
    EXPECT_EQ(random_range(0, 32767), reference_draws(0, 1)[0]);
    EXPECT_EQ(random_count, 8u);
}
