/*
 * Drives the event timer table on a virtual clock. A timer ORs or stores its bits into the
 * fixture's word when a poll finds it due, and the poll returns how many fired. SetUp empties the
 * table and zeroes the word, because the table is shared by all tests. Time moves by explicit
 * steps, so due times can be checked to the millisecond.
 */
#include "platform/headless/headless.h"
#include "shell/pump.h"
#include "shell/timers.h"
#include "world/game_state.h"
#include "tests/support/test_support.h"

namespace hl = platform::headless;

namespace {
class Timers : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        clear_event_timers();
        word = 0;
    }
    uint32_t word = 0;
    test::ReportRecorder recorder;
};
} // namespace

TEST_F(Timers, ADueTimerFiresOnceAndCountsItsNextTimeFromNow) {
    start_event_timer(3, 100, &word, 0x10);
    EXPECT_EQ(poll_event_timers(), 0);
    // Due at 100, polled at 350: one firing, and the next due time is 350 + 100 = 450, so 449 is
    // still too early.
    hl::advance_time(350); // late by several periods
    EXPECT_EQ(poll_event_timers(), 1);
    EXPECT_EQ(word, 0x10u);
    word = 0;
    EXPECT_EQ(poll_event_timers(), 0);
    hl::advance_time(99);
    EXPECT_EQ(poll_event_timers(), 0);
    hl::advance_time(1);
    EXPECT_EQ(poll_event_timers(), 1);
}

TEST_F(Timers, PeriodZeroFiresOnEveryPollAndARestartResetsTheDueTime) {
    start_event_timer(0, 0, &word, 1);
    EXPECT_EQ(poll_event_timers(), 1);
    EXPECT_EQ(poll_event_timers(), 1);
    stop_event_timer(0);
    EXPECT_EQ(poll_event_timers(), 0);
    start_event_timer(5, 50, &word, 2);
    hl::advance_time(40);
    // The first start would be due at 50; restarting at 40 moves that to 90, so the poll at 80
    // finds nothing.
    start_event_timer(5, 50, &word, 2);
    hl::advance_time(40);
    EXPECT_EQ(poll_event_timers(), 0) << "restarted 40 ms ago";
}

TEST_F(Timers, TimersKeepFiringAcrossTheTickWrap) {
    // This is 256 ms before the 32-bit count wraps, so the due time 500 ms on is stored as 244.
    hl::set_time(0xFFFFFF00u);
    start_event_timer(2, 500, &word, 4);
    hl::advance_time(499);
    EXPECT_EQ(poll_event_timers(), 0) << "not yet due, though the tick count has wrapped";
    hl::advance_time(1);
    EXPECT_EQ(poll_event_timers(), 1);
}

TEST_F(Timers, BadIdsAreReported) {
    start_event_timer(12, 10, &word, 1);
    set_event_timer_period(-1, 10);
    EXPECT_TRUE(recorder.were({567, 567}));
    EXPECT_EQ(poll_event_timers(), 0);
}

TEST_F(Timers, StartingTheMapTimersTwiceKeepsTheirDueTimes) {
    start_map_timers();
    EXPECT_NE(game_state.flags2 & GF2_MAP_ANIMATION, 0u);
    const uint32_t due1 = event_timers[1].due, due2 = event_timers[2].due;
    // Time must pass here, or a wrongly restarted timer would get the same due time and go
    // unnoticed.
    hl::advance_time(50);
    start_map_timers();
    EXPECT_EQ(event_timers[1].due, due1);
    EXPECT_EQ(event_timers[2].due, due2);
    stop_map_timers();
    EXPECT_FALSE(event_timers[1].active || event_timers[2].active || event_timers[3].active);
    EXPECT_EQ(game_state.flags2 & GF2_MAP_ANIMATION, 0u);
}
