#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {
intptr_t ignore_clock_window_messages(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

class Clock : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(window_create(ignore_clock_window_messages, "t"));
        test::drain_messages();
    }
};
} // namespace

TEST_F(Clock, StartsLikeAMachineThatHasBeenUpAndMovesOnlyWhenWaiting) {
    EXPECT_EQ(tick_count(), hl::START_TICKS);
    EXPECT_EQ(tick_count(), hl::START_TICKS);
    sleep_ms(1234);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 1234);
    wait_for_event(50);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 1284);
}

TEST_F(Clock, WaitStopsAtTheNextScriptedEvent) {
    hl::script_wait(30);
    hl::script_key(VK_F1);
    wait_for_event(1000);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 30);
    EXPECT_TRUE(peek_message());
    // With a message waiting, waiting returns at once.
    wait_for_event(1000);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 30);
}

TEST_F(Clock, SleepKeepsInputQueuedAndTakesTheWholeTime) {
    hl::script_wait(10);
    hl::script_key(VK_F2);
    sleep_ms(100);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 100);
    EXPECT_EQ(test::drain_messages().size(), 2u);
}

TEST_F(Clock, TheClockWrapsLikeTheSystemTickCount) {
    hl::set_time(0xFFFFFFF0u);
    hl::script_wait(0x20);
    hl::script_key(VK_F3);
    Message m;
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(tick_count(), 0x10u);
    EXPECT_EQ(m.wparam, VK_F3);
}

TEST_F(Clock, AnUnattendedRunIsEndedWhenTheScriptRunsOut) {
    hl::set_idle_quit_after(5000);
    Message m;
    // get_message waits in steps; the run ends with the quit message after 5 s of idle virtual time.
    EXPECT_FALSE(get_message(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_GE(tick_count() - hl::START_TICKS, 5000u);
    EXPECT_LE(tick_count() - hl::START_TICKS, 5200u);
}

// A program that works on without waiting (computer players in fast mode skip every delay) leaves
// the clock still; beyond its free passes each pass over the input brings the script a millisecond
// on, so that a script's wait and the close after it come due while the program works.
TEST_F(Clock, ABusyProgramsPassesBringItsScriptOnWhileTheClockStandsStill) {
    hl::script_wait(5000);
    hl::script_close();
    uint32_t passes = 1;
    while (!peek_message() && passes < 100000)
        ++passes;
    // The free passes (a few of them made by the set-up), then one a millisecond.
    EXPECT_GT(passes, 5000u);
    EXPECT_LE(passes, hl::BUSY_PASSES_FREE + 5000);
    EXPECT_EQ(tick_count(), hl::START_TICKS);
    Message m;
    EXPECT_FALSE(get_message(m));
    EXPECT_EQ(m.message, WM_QUIT);
}

// Passes between waits cost the script nothing, however many a program makes over a run: an event
// comes at its own time on the clock, as before.
TEST_F(Clock, PassesBetweenWaitsLeaveTheScriptsTimingAsItWas) {
    hl::script_wait(5000);
    hl::script_key(VK_F4);
    for (int round = 0; round < 20; ++round) {
        for (uint32_t pass = 0; pass < hl::BUSY_PASSES_FREE; ++pass)
            ASSERT_FALSE(peek_message());
        wait_for_event(0);
    }
    EXPECT_FALSE(peek_message());
    Message m;
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.wparam, VK_F4);
    EXPECT_EQ(tick_count(), hl::START_TICKS + 5000);
}
