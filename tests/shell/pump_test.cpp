#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/cursor.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/shape_format.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "tests/support/test_support.h"
#include "shell/pump.h"
#include "world/game_state.h"

namespace hl = platform::headless;
using platform::tick_count;

namespace {

std::vector<uint32_t> g_seen;
uint32_t g_seen_at_first_key = 0;
int g_nested_delay_ms = -1;
int g_nested_result = -2;

intptr_t recording_proc(uint32_t message, uintptr_t wparam, intptr_t) {
    if (message == platform::WM_CREATE || message == platform::WM_ACTIVATEAPP) return 0;
    g_seen.push_back(message == platform::WM_KEYDOWN ? static_cast<uint32_t>(wparam) : message);
    if (g_seen.size() == 1) g_seen_at_first_key = tick_count();
    if (g_nested_delay_ms >= 0) {
        const int ms = g_nested_delay_ms;
        g_nested_delay_ms = -1;
        g_nested_result = yield_messages(0);
        delay_ms(ms, 1, 0);
    }
    return 0;
}

int g_animate_calls = 0;
int g_animate_result = 0;
int g_ticks = 0;

// The map view's animation step, answered as the test sets it.
struct AnimationRecorder : MapScreenPort {
    int animate_map_view(tactical_map*) override {
        ++g_animate_calls;
        return g_animate_result;
    }
} g_animation;

// The music's per-pass step: it runs on every pumping pass, beside the film player's.
struct PassCounter : SoundPort {
    void music_tick() override { ++g_ticks; }
} g_passes;

class Delays : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        init_game_options();
        g_seen.clear();
        g_seen_at_first_key = 0;
        g_nested_delay_ms = -1;
        g_nested_result = -2;
        g_animate_calls = 0;
        g_animate_result = 0;
        g_ticks = 0;
        superfast_skip = 0;
        busy_latch = 0;
        ASSERT_TRUE(platform::window_create(recording_proc, "t"));
        ASSERT_EQ(platform::display_create(), platform::DD_OK);
        ASSERT_EQ(setup_back_buffer(), 0);
        test::drain_messages();
        map_screen_slot.install(&g_animation);
        sound_slot.install(&g_passes);
    }
    void TearDown() override {
        map_screen_slot.install(nullptr);
        sound_slot.install(nullptr);
        cursor_shutdown();
        cursor_mouse_position = nullptr;
        current_view = nullptr;
        platform::display_release();
        platform::window_destroy();
        HeadlessTest::TearDown();
    }
    test::ReportRecorder rec;
};

} // namespace

TEST_F(Delays, WaitsLongerThanAskedOnTheVirtualClockAndPumpsQueuedMessages) {
    for (uint32_t key : {0x41u, 0x42u, 0x43u})
        platform::post_message(platform::WM_KEYDOWN, key, 0);
    const uint32_t start = tick_count();
    const uint32_t elapsed = delay_ms(250, 1, 0);
    EXPECT_EQ(tick_count() - start, elapsed);
    EXPECT_GT(elapsed, 250u);
    EXPECT_LT(elapsed, 250u + 20u); // it woke near the end, it did not oversleep
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x41, 0x42, 0x43}));
    EXPECT_GT(g_ticks, 0); // the per-pass steps (film, music) kept running
    EXPECT_FALSE(platform::peek_message());
    EXPECT_TRUE(rec.codes().empty());
    EXPECT_EQ(busy_latch, 0);
}

TEST_F(Delays, InputArrivingDuringTheDelayIsHandledWhenItArrives) {
    hl::script_wait(120);
    hl::script_key_down(0x51);
    const uint32_t start = tick_count();
    delay_ms(500, 1, 0);
    ASSERT_EQ(g_seen, std::vector<uint32_t>{0x51});
    EXPECT_GE(g_seen_at_first_key - start, 120u);
    EXPECT_LT(g_seen_at_first_key - start, 120u + 15u);
}

TEST_F(Delays, ZeroDelayReturnsOnceTheClockMoves) {
    const uint32_t start = tick_count();
    EXPECT_EQ(delay_ms(0, 0, 0), 1u);
    EXPECT_EQ(tick_count() - start, 1u);
}

TEST_F(Delays, WithoutPumpingMessagesStayQueued) {
    platform::post_message(platform::WM_KEYDOWN, 0x41, 0);
    EXPECT_GT(delay_ms(40, 0, 0), 40u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(platform::peek_message());
}

TEST_F(Delays, OutOfRangeDelaysReportAndStillWait) {
    const struct {
        int ms;
        uint32_t at_least;
    } cases[] = {{20000, 20000}, {-5, 0}, {19999, 19999}};
    for (const auto& c : cases) {
        rec.clear();
        EXPECT_GT(delay_ms(c.ms, 0, 0), c.at_least);
        EXPECT_TRUE(rec.were(c.ms == 19999 ? std::vector<int>{} : std::vector<int>{3855})) << c.ms;
    }
}

TEST_F(Delays, FastModeSkipsDelaysAndNinetyNineOfAHundredPumpSteps) {
    game_state.flags2 |= GF2_SUPERFAST;
    const uint32_t start = tick_count();
    EXPECT_EQ(pause_ms(5000), 0u);
    EXPECT_EQ(tick_count(), start);
    for (int i = 0; i < 250; ++i)
        platform::post_message(platform::WM_KEYDOWN, 0x41, 0);
    for (int i = 0; i < 250; ++i)
        yield_messages(0);
    // Calls 100 and 200 did their work.
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(superfast_skip, 50);
}

TEST_F(Delays, NestedPumpStepReportsAndANestedDelayStillEnds) {
    g_nested_delay_ms = 30;
    platform::post_message(platform::WM_KEYDOWN, 0x41, 0);
    platform::post_message(platform::WM_KEYDOWN, 0x42, 0);
    const uint32_t start = tick_count();
    EXPECT_EQ(yield_messages(0), 0);
    // The handler's own pump step did nothing; its delay waited without taking the second key.
    EXPECT_EQ(g_nested_result, 0);
    EXPECT_TRUE(rec.saw(3502));
    EXPECT_GT(tick_count() - start, 30u);
    EXPECT_EQ(g_seen, std::vector<uint32_t>{0x41});
    EXPECT_EQ(busy_latch, 0);
    EXPECT_EQ(yield_messages(0), 0);
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x41, 0x42}));
}

TEST_F(Delays, AnimationRedrawPresentsTheScreen) {
    static int dummy;
    current_view = reinterpret_cast<tactical_map*>(&dummy);
    const uint32_t presents = hl::present_count();
    g_animate_result = 0;
    EXPECT_EQ(yield_messages(1), 0);
    EXPECT_EQ(hl::present_count(), presents);
    g_animate_result = 1;
    EXPECT_EQ(yield_messages(0), 0); // not asked to animate
    EXPECT_EQ(g_animate_calls, 1);
    yield_and_animate();
    EXPECT_EQ(g_animate_calls, 2);
    EXPECT_EQ(hl::present_count(), presents + 1);
}

TEST_F(Delays, AMovedPointerIsPresentedByItself) {
    // A cursor file of five 4 x 4 frames; the pointer module draws the first at (10, 10).
    ShapeFrameImage frame;
    frame.width = frame.height = frame.box_width = frame.box_height = 4;
    frame.pixels.assign(16, 9);
    const std::vector<uint8_t> bytes = build_shape_file(std::vector<ShapeFrameImage>(5, frame));
    folder.write("shapes/cursors.shp", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(cursor_init(), 1);
    cursor_mouse_position = [](int& x, int& y) { x = y = 10; };
    cursor_set(&arrow_cursor);
    const uint32_t presents = hl::present_count();
    EXPECT_EQ(yield_messages(0), 0);
    EXPECT_EQ(cursor_pages[0].serial, arrow_cursor.serial) << "the pointer was drawn on the page presented";
    EXPECT_EQ(cursor_pages[1].serial, 0u) << "and on that page only";
    EXPECT_EQ(cursor_pages[0].rect.left, 10);
    EXPECT_FALSE(cursor_needs_redraw());
    EXPECT_EQ(hl::present_count(), presents + 1);
}

TEST_F(Delays, TimingTracesNeedAHundredMillisecondsAndLevelEight) {
    ASSERT_TRUE(platform::ensure_game_folders());
    debug_log = stream_open("log\\debug.log", "w");
    ASSERT_NE(debug_log, nullptr);
    game_state.log_level = 8;
    trace_time("ai/goals.cpp", 10); // the first point
    hl::advance_time(150);
    trace_time("ai/goals.cpp", 20); // 150 ms later: written
    hl::advance_time(99);
    trace_time("rules/move.cpp", 30); // too soon: not written
    game_state.log_level = 7;
    hl::advance_time(500);
    trace_time("rules/move.cpp", 40); // level too low
    debug_log->close();
    debug_log = nullptr;
    const std::string text = folder.read("log/debug.log");
    EXPECT_NE(text.find("TRACE: ai/goals.cpp:10 - ai/goals.cpp:20, time=150\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("rules/move.cpp:30 - rules"), std::string::npos) << text;
    EXPECT_EQ(text.find(":40"), std::string::npos) << text;
}

TEST_F(Delays, LineTraceGoesToTheDiagnosticOutput) {
    ASSERT_TRUE(platform::ensure_game_folders());
    main_log = stream_open("log\\halcy.out", "w");
    ASSERT_NE(main_log, nullptr);
    trace_line("world/delays.cpp", 77);
    EXPECT_EQ(folder.read("log/halcy.out"), "TRACE: world/delays.cpp, line 77\n"); // flushed at once
    main_log->close();
    main_log = nullptr;
}

TEST_F(Delays, ClosingTheWindowDuringADelayEndsTheProgram) {
    platform::headless::script_wait(100);
    platform::headless::script_close();
    EXPECT_THROW(delay_ms(1000, 1, 0), platform::ProcessExit);
}

// An idle screen costs next to nothing: with no message and no timer the pump sleeps the long
// pace, a message or a due timer ends the sleep at once, and the short pace is kept only while a
// film plays or a network session is open, whose work is polled on every pass.
TEST_F(Delays, TheIdlePumpSleepsUntilAMessageOrATimerAndPollsOftenOnlyForFilmsAndSessions) {
    app_active = 1;
    idle_pending = 0;
    clear_event_timers();
    // Pump passes (each calls the music step once) during `ms` of the virtual clock.
    auto passes_in = [](uint32_t ms) {
        g_ticks = 0;
        const uint32_t start = tick_count();
        while (tick_count() - start < ms && g_ticks < 100000)
            pump_messages();
        return g_ticks;
    };
    EXPECT_LE(passes_in(1000), static_cast<int>(1000 / QUIET_IDLE_WAIT) + 1);

    smack_player.playing = 1;
    EXPECT_GE(passes_in(100), static_cast<int>(100 / MAX_IDLE_WAIT)) << "a playing film keeps its frame pace";
    smack_player.playing = 0;

    struct OpenSession : NetPort {
        bool net_session_open() override { return true; }
    } session;
    const test::InstalledPort session_installed(net_slot, &session);
    EXPECT_GE(passes_in(100), static_cast<int>(100 / MAX_IDLE_WAIT)) << "an open session's traffic is polled often";
    net_slot.install(nullptr);

    // A key pressed 30 ms into the long sleep wakes the pump then, not at the end of the sleep.
    hl::script_wait(30);
    hl::script_key(0x41);
    uint32_t start = tick_count();
    ASSERT_EQ(pump_messages(), 0);
    EXPECT_EQ(tick_count() - start, 30u);
    pump_messages();
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.front(), 0x41u);
    test::drain_messages();

    // A timer due in 70 ms ends the sleep exactly then, and the idle work runs on the next pass.
    start_event_timer(2, 70, &idle_pending, 0x40);
    start = tick_count();
    pump_messages();
    EXPECT_EQ(tick_count() - start, 70u);
    clear_event_timers();
    idle_pending = 0;
}
