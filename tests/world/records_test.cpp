/*
 * Checks the world's shared tables and its heap helpers through their global state. The fixture
 * empties the player, race and hex tables and drains the unit free list before each of its tests,
 * so counts and heap totals start from a known point. Records drained or taken go into one vector,
 * which gives their memory back at the end. The heap test runs without the fixture and compares
 * totals with the value it read at its start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_support.h"
#include "world/heap.h"
#include "world/records.h"

namespace {

class WorldTables : public ::testing::Test {
protected:
    void SetUp() override {
        NumPlayers = 0;
        for (int r = 0; r < NUM_RACES; ++r) {
            race_player[r] = 0;
            race_has_player[r] = 0;
        }
        feature_hex_count = black_hole_count = asteroid_count = 0;
        // Start from an empty free list; records left there by other tests are given back.
        while (unit_free_list)
            kept.push_back(take_unit_record());
    }
    void TearDown() override {
        for (Unit* u : kept)
            mem_free(u, sizeof(Unit));
        // The list may still link records freed just above, so it must be dropped before another
        // test takes from it.
        unit_free_list = nullptr;
    }
    // Owns each record once: a unit taken again after retirement is already here, and a second
    // entry would free it twice.
    std::vector<Unit*> kept;
};

} // namespace

TEST_F(WorldTables, RaceLookupsNeverIndexOutsideThePlayerTable) {
    NumPlayers = 2;
    race_player[1] = 1;
    race_has_player[1] = 1;
    race_player[3] = 0;
    race_has_player[3] = 1;
    race_player[4] = -1; // a war writes -1 for absent races
    race_has_player[5] = 1;
    race_player[5] = 6; // a stale entry past the players in use
    // Race 0 has the table entry 0 but no player mark, so it gives -1, not player 0. Race 5 has
    // the mark, but its entry 6 is not below NumPlayers, 2.
    const std::pair<int, int> cases[] = {{1, 1}, {3, 0}, {0, -1}, {4, -1}, {5, -1}, {-1, -1}, {7, -1}, {99, -1}};
    for (auto [race, index] : cases) {
        EXPECT_EQ(player_index_of_race(race), index) << race;
        EXPECT_EQ(player_of_race(race), index < 0 ? nullptr : &players[index]) << race;
    }
    EXPECT_EQ(player_at(1), &players[1]);
    EXPECT_EQ(player_at(2), nullptr);
    EXPECT_EQ(player_at(-1), nullptr);
}

TEST_F(WorldTables, FullHexListsReportAndKeepTheirEntries) {
    test::ReportRecorder rec;
    const struct {
        bool (*add)(int);
        int* count;
        int32_t* list;
        int capacity;
        int code;
    } lists[] = {
        {add_feature_hex, &feature_hex_count, feature_hexes, MAX_FEATURE_HEXES, 311},
        {add_black_hole_hex, &black_hole_count, black_hole_hexes, MAX_BLACK_HOLES, 543},
        {add_asteroid_hex, &asteroid_count, asteroid_hexes, MAX_ASTEROIDS, 792},
    };
    for (const auto& l : lists) {
        rec.clear();
        // Multiples of 3 give each slot its own value, so the last slot shows whether the refused
        // 77777 overwrote it.
        for (int i = 0; i < l.capacity; ++i)
            ASSERT_TRUE(l.add(i * 3));
        EXPECT_FALSE(l.add(77777));
        EXPECT_EQ(*l.count, l.capacity);
        EXPECT_EQ(l.list[l.capacity - 1], (l.capacity - 1) * 3);
        EXPECT_TRUE(rec.were({l.code}));
        // A corrupted count is refused the same way.
        rec.clear();
        *l.count = -4;
        EXPECT_FALSE(l.add(1));
        EXPECT_TRUE(rec.were({l.code}));
        *l.count = 0;
    }
}

TEST_F(WorldTables, RemovingAnAsteroidKeepsTheOrderOfTheOthers) {
    for (int hex : {10, 20, 30, 40})
        add_asteroid_hex(hex);
    EXPECT_TRUE(remove_asteroid_hex(20));
    EXPECT_FALSE(remove_asteroid_hex(20));
    ASSERT_EQ(asteroid_count, 3);
    EXPECT_EQ(std::vector<int32_t>(asteroid_hexes, asteroid_hexes + 3), (std::vector<int32_t>{10, 30, 40}));
}

TEST_F(WorldTables, RetiredRecordsFreeTheirNameAndRouteAndAreReusedNewestFirst) {
    const int64_t heap_before = heap_total;
    Unit* a = take_unit_record();
    Unit* b = take_unit_record();
    ASSERT_TRUE(a && b);
    kept.push_back(a);
    kept.push_back(b);
    a->magic = UNIT_MAGIC;
    a->name = copy_text("Vanguard");
    a->route = static_cast<int16_t*>(mem_alloc(5 * sizeof(int16_t)));
    a->route_length = 5;
    a->unit_flags = UF_HAS_ROUTE | UF_FRONT;
    b->magic = UNIT_MAGIC;
    const int64_t with_owned = heap_total;
    // The free list was empty, so both records are new allocations. "Vanguard" takes 8 characters
    // and a terminator, 9 bytes; five 2-byte route steps take 10.
    EXPECT_EQ(with_owned - heap_before, static_cast<int64_t>(2 * sizeof(Unit) + 9 + 10));

    retire_unit_record(a);
    EXPECT_EQ(heap_total, with_owned - 19); // the name and the route went back
    EXPECT_EQ(a->magic, 0u);
    EXPECT_EQ(a->hex, DEAD_UNIT_HEX);
    EXPECT_EQ(a->unit_flags, UF_DEAD);
    EXPECT_EQ(a->name, nullptr);
    EXPECT_EQ(a->route, nullptr);
    EXPECT_EQ(unit_free_list, a);
    retire_unit_record(b);
    retire_unit_record(b); // a second retirement does not list it twice
    EXPECT_EQ(unit_free_list, b);
    // Free records are chained through next_of_player, newest first: b, then a, then null.
    EXPECT_EQ(b->next_of_player, a);
    EXPECT_EQ(a->next_of_player, nullptr);

    Unit* again = take_unit_record();
    EXPECT_EQ(again, b);
    // Retirement left UF_DEAD and DEAD_UNIT_HEX in the record; taking it again must clear both.
    EXPECT_EQ(again->unit_flags, 0u);
    EXPECT_EQ(again->hex, 0);
    EXPECT_EQ(take_unit_record(), a);
    EXPECT_EQ(unit_free_list, nullptr);
}

TEST(Heap, TotalsRangeAndTextHelpers) {
    const int64_t before = heap_total;
    char* text = copy_text("Halcyon drive");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Halcyon drive");
    // 13 characters and the terminator.
    EXPECT_EQ(heap_total - before, 14);
    EXPECT_EQ(is_heap_pointer(text), 1);
    // Offset 13 is the terminator, the last byte of the block.
    EXPECT_EQ(is_heap_pointer(text + 13), 1);
    text_to_upper(text);
    EXPECT_STREQ(text, "HALCYON DRIVE");
    // The caller states the size to free, and it must match the 14 bytes allocated for the total
    // to return to its start.
    mem_free(text, text_block_size(text));
    EXPECT_EQ(heap_total, before);
    EXPECT_EQ(copy_text(nullptr), nullptr);
    text_to_upper(nullptr);

    auto* block = static_cast<unsigned char*>(mem_alloc(64, "zeroed"));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    EXPECT_LE(heap_low, reinterpret_cast<uintptr_t>(block));
    // The upper bound reaches at least one past the block's last byte.
    EXPECT_GE(heap_high, reinterpret_cast<uintptr_t>(block) + 64);
    mem_free(block, 64);
    // Freeing null must not take the stated 10 bytes off the total.
    mem_free(nullptr, 10);
    EXPECT_EQ(heap_total, before);
}
