/*
 * Checks how messages travel from a post or an input script through the queue to the window
 * procedure, and how script text and key names are read. A window's creation and destruction call
 * the procedure directly, while queued messages are taken with get_message and reach it through
 * dispatch_message. The procedure notes what it gets in g_seen, which the fixture empties before a
 * test creates its window. Exact times can be compared because the headless clock moves by
 * waiting, not by real time. The last two tests need neither fixture nor window.
 */
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

std::vector<uint32_t> g_seen;
intptr_t recording_proc(uint32_t message, uintptr_t wparam, intptr_t) {
    g_seen.push_back(message);
    // A key message takes two entries, the message and then its key, so expected lists must name
    // both.
    if (message == WM_KEYDOWN || message == WM_KEYUP) g_seen.push_back(static_cast<uint32_t>(wparam));
    return 0;
}

class Messages : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The list outlives each test; it is emptied before window_create so that WM_CREATE is its
        // first entry.
        g_seen.clear();
    }
};

} // namespace

TEST_F(Messages, CreateIsSentAtOnceAndActivationIsQueued) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{WM_CREATE}));
    Message m;
    ASSERT_TRUE(peek_message());
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, WM_ACTIVATEAPP);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_FALSE(window_create(recording_proc, "second window"));
}

TEST_F(Messages, OneMessagePerGetInOrderAndPeekRemovesNothing) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    post_message(WM_KEYDOWN, VK_F1, 1);
    post_message(WM_MOUSEMOVE, 0, make_mouse_lparam(5, 6));
    post_message(WM_KEYUP, VK_F1, 1);
    ASSERT_TRUE(peek_message());
    ASSERT_TRUE(peek_message());
    Message m;
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    dispatch_message(m);
    // The activation drained above is missing here because taking a message does not call the
    // procedure; only the dispatched key-down was added.
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{WM_CREATE, WM_KEYDOWN, VK_F1}));
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    // The position is packed with x in the low 16 bits and y in the next 16, so (5, 6) is
    // 0x00060005.
    EXPECT_EQ(m.lparam & 0xFFFF, 5);
    EXPECT_EQ((m.lparam >> 16) & 0xFFFF, 6);
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, WM_KEYUP);
    EXPECT_FALSE(peek_message());
}

TEST_F(Messages, QuitEndsTheLoopAndDestroySendsDestroy) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    hl::script_close();
    Message m;
    EXPECT_FALSE(get_message(m));
    EXPECT_EQ(m.message, WM_QUIT);
    window_destroy();
    EXPECT_EQ(g_seen.back(), WM_DESTROY);
    EXPECT_FALSE(window_exists());
    // Messages for a window that is gone reach nobody.
    EXPECT_EQ(dispatch_message(Message{WM_KEYDOWN, VK_F1, 1, 0}), 0);
    // Had the key-down been delivered, the last entry would now be VK_F1.
    EXPECT_EQ(g_seen.back(), WM_DESTROY);
}

TEST_F(Messages, HeldKeyRepeatsLikeTheSystemAndMarksRepeats) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    const uint32_t start = tick_count();
    hl::script_hold_key(VK_DOWN, 600);
    std::vector<std::pair<uint32_t, Message>> got;
    Message m;
    // Both conditions are needed: peek_message alone is false during the 500 ms before the first
    // repeat, and would end the loop while events are still to come. get_message moves the clock
    // on to the next one.
    while (hl::script_remaining() > 0 || peek_message()) {
        ASSERT_TRUE(get_message(m));
        got.emplace_back(tick_count() - start, m);
    }
    // Down at 0, repeats from 500 ms every 33 ms while held, up at 600 ms.
    std::vector<uint32_t> times;
    for (auto& [t, msg] : got) times.push_back(t);
    // The third repeat falls at 500 + 2 * 33 = 566 and the fourth at 599; a fifth at 632 would
    // come after the release.
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 500, 533, 566, 599, 600}));
    EXPECT_EQ(got.front().second.lparam & KEY_PREVIOUSLY_DOWN, 0);
    // Skips the first key-down and the final key-up, leaving the four repeats.
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].second.message, WM_KEYDOWN);
        EXPECT_NE(got[i].second.lparam & KEY_PREVIOUSLY_DOWN, 0);
    }
    EXPECT_EQ(got.back().second.message, WM_KEYUP);
}

TEST_F(Messages, ShiftStateFollowsKeysAndIsDroppedWhenFocusIsLost) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    hl::script_key_down(VK_SHIFT);
    test::drain_messages();
    EXPECT_TRUE(key_held(VK_SHIFT));
    // Released while another window had the focus: no key-up ever reaches us.
    hl::script_activate(false);
    test::drain_messages();
    // No key-up was scripted, so only the deactivation can have cleared the state.
    EXPECT_FALSE(key_held(VK_SHIFT));
}

TEST_F(Messages, ScriptedPointerPositionsAreClampedToTheScreen) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    hl::script_mouse_move(700, -20);
    hl::script_left_down(-1, 480);
    // Each call queues a single event: a scripted button press brings no mouse move of its own,
    // unlike a script's click line.
    auto msgs = test::drain_messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].lparam, make_mouse_lparam(639, 0));
    EXPECT_EQ(msgs[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(msgs[1].lparam, make_mouse_lparam(0, 479));
}

TEST_F(Messages, ScriptTextBecomesTimedEvents) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    std::string error;
    ASSERT_TRUE(hl::load_script("# a comment\nwait 250\nclick 10 20\nkey esc\n\nkey 0x41 # A\nleave\n", error))
        << error;
    const uint32_t start = tick_count();
    Message m;
    std::vector<uint32_t> kinds;
    while (hl::script_remaining() > 0 || peek_message()) {
        ASSERT_TRUE(get_message(m));
        kinds.push_back(m.message);
        // Only the first event is timed: the clock stands at 250 when the click's mouse move
        // arrives.
        if (kinds.size() == 1) {
            EXPECT_EQ(tick_count() - start, 250u);
        }
    }
    // The click gives three events, each key line two and leave one, eight in all; the comment and
    // the blank line give none.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP,
                                            WM_KEYDOWN, WM_KEYUP, WM_MOUSELEAVE}));
}

// `until` holds the rest of the script until the program shows the text, `waitfor` until another
// program's signal file exists; the events behind a held step keep their spacing from its release,
// and `signal` leaves its own file for the others.
TEST_F(Messages, HeldScriptWaitsForTextAndSignals) {
    ASSERT_TRUE(window_create(recording_proc, "t"));
    test::drain_messages();
    setenv("HALCY_SIGNALS", folder.path().c_str(), 1);
    static bool shown = false;
    // The static is initialised only once per process, so a repeated run must reset it. It is
    // static so that the probe can read it without a capture.
    shown = false;
    hl::script_text_probe = [](const char* text) { return shown && std::string(text) == "Ready to go"; };
    std::string error;
    // The two blanks after the text must be dropped by the parser, since the probe compares the
    // whole string.
    ASSERT_TRUE(hl::load_script("key A\nuntil Ready to go  \nwait 100\nkey B\nsignal mine\nwaitfor theirs\nkey C\n",
                                error))
        << error;
    // Takes the keys that came within `passes` waits of 5 ms.
    auto keys_after = [](int passes) {
        std::vector<uint32_t> keys;
        for (int i = 0; i < passes; ++i) {
            Message m;
            // get_message is called only when a message is waiting; otherwise it would itself wait
            // on a held script.
            while (peek_message() && get_message(m))
                if (m.message == WM_KEYDOWN) keys.push_back(static_cast<uint32_t>(m.wparam));
            // A wait ends early at an event, so 20 passes cover at most 100 ms and 40 at most 200
            // ms, which leaves room for the script's wait of 100.
            wait_for_event(5);
        }
        return keys;
    };
    EXPECT_EQ(keys_after(20), std::vector<uint32_t>{'A'}) << "held: the text is not shown";
    shown = true;
    const uint32_t released = tick_count();
    EXPECT_EQ(keys_after(40), std::vector<uint32_t>{'B'});
    EXPECT_GE(tick_count() - released, 100u);
    EXPECT_TRUE(folder.exists("mine")) << "the script's own signal";
    EXPECT_TRUE(keys_after(20).empty()) << "held: no signal from the other program";
    folder.write("theirs", "1");
    EXPECT_EQ(keys_after(20), std::vector<uint32_t>{'C'});
    // The probe and the environment variable belong to the whole process and would otherwise carry
    // over into later tests.
    hl::script_text_probe = nullptr;
    unsetenv("HALCY_SIGNALS");
}

TEST(Script, BadLinesAreRefusedWithTheirNumber) {
    const char* bad[] = {"jump 1",      "key NOSUCHKEY",       "wait -5",    "wait x",
                         "move 1",      "click 1 2 3",         "hold A",     "activate 2",
                         "key 0x1FF",   "close now",           "leave 1 2",  "until ",
                         "signal ../x", "waitfor /etc/passwd", "signal a b", "waitfor .hidden"};
    for (const char* line : bad) {
        std::string error;
        // The good first line makes the expected number 2, so an error that always named the first
        // line would be noticed.
        EXPECT_FALSE(hl::load_script(std::string("wait 1\n") + line + "\n", error)) << line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << line << ": " << error;
    }
    // The script is shared by the process; anything these loads left in it must not reach the next
    // test.
    hl::clear_script();
}

TEST(KeyMap, NamesAndSdlKeysGiveVirtualKeys) {
    struct Case {
        SDL_Keycode sdl;
        const char* name;
        uint32_t vk;
    } cases[] = {
        {SDLK_ESCAPE, "ESC", VK_ESCAPE}, {SDLK_F1, "F1", VK_F1},         {SDLK_F12, "F12", VK_F12},
        {SDLK_a, "a", 'A'},              {SDLK_z, "Z", 'Z'},             {SDLK_0, "0", '0'},
        {SDLK_7, "7", '7'},              {SDLK_SPACE, "SPACE", VK_SPACE}, {SDLK_PAGEUP, "PGUP", VK_PRIOR},
        {SDLK_PAGEDOWN, "PGDN", VK_NEXT}, {SDLK_UP, "UP", VK_UP},        {SDLK_DOWN, "DOWN", VK_DOWN},
        {SDLK_LEFT, "LEFT", VK_LEFT},    {SDLK_RIGHT, "RIGHT", VK_RIGHT}, {SDLK_LSHIFT, "SHIFT", VK_SHIFT},
        {SDLK_RSHIFT, "SHIFT", VK_SHIFT}, {SDLK_BACKSPACE, "BACKSPACE", VK_BACK},
        {SDLK_RETURN, "ENTER", VK_RETURN}, {SDLK_DELETE, "DELETE", VK_DELETE},
    };
    for (const Case& c : cases) {
        // Both shift keys give the one VK_SHIFT, and names of letters work in either case.
        EXPECT_EQ(sdl::vk_from_sdl(c.sdl), c.vk) << c.name;
        EXPECT_EQ(vk_from_name(c.name), c.vk) << c.name;
    }
    EXPECT_EQ(sdl::vk_from_sdl(SDLK_KP_5), VK_NUMPAD0 + 5);
    // Zero stands for no such key, in both lookups; function key names are refused just outside F1
    // to F12.
    EXPECT_EQ(sdl::vk_from_sdl(SDLK_VOLUMEUP), 0u);
    EXPECT_EQ(vk_from_name("F13"), 0u);
    EXPECT_EQ(vk_from_name(""), 0u);
    EXPECT_EQ(vk_from_name("F0"), 0u);
}
