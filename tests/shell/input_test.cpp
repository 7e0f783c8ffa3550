/*
 * Plays scripted mouse and key input through the headless platform and the message pump, and
 * checks what reaches widgets, key handlers and game flags. A press or release is looked up among
 * the hot spots, whose value picks an entry of current_widgets, and the widget callbacks append a
 * line to g_events. Hover and key repeats are served by the idle pass, win_ev_idle, so play pumps
 * until the script, the queue and idle_pending are empty. The options, hot spots and widget list
 * are globals, set afresh before each test.
 */
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/hotspots.h"
#include "shell/input.h"
#include "shell/pump.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/game_state.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

std::vector<std::string> g_events;

int record(Widget* w, const char* what) {
    g_events.push_back(std::string(what) + " " + std::to_string(w->index));
    return 0;
}

// A screen of three widgets: a background that takes releases, and two buttons that take presses
// and hover events.
class Input : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
        init_game_options();
        g_events.clear();
        for (int i = 0; i < 3; ++i) {
            widgets[i] = Widget{};
            widgets[i].index = static_cast<int16_t>(i);
            widgets[i].hotspot_value = static_cast<int16_t>(i);
        }
        widgets[0].on_left_up = [](Widget* w) { return record(w, "up"); };
        for (int i = 1; i < 3; ++i) {
            widgets[i].on_left_down = [](Widget* w) { return record(w, "down"); };
            widgets[i].on_right_down = [](Widget* w) { return record(w, right_double_click ? "double" : "right"); };
            widgets[i].on_enter = [](Widget* w) { return record(w, "enter"); };
            widgets[i].on_leave = [](Widget* w) { return record(w, "leave"); };
        }
        widgets[2].on_move = [](Widget* w) {
            // value packs the pointer position, x in the low 16 bits and y above them: 130 * 65536
            // + 250 = 8519930 gives back "250,130".
            g_events.push_back("move " + std::to_string(w->value & 0xFFFF) + "," + std::to_string(w->value >> 16));
            return 0;
        };
        current_widgets = widgets;
        current_widget_count = 3;
        hotspots_clear();
        // The background overlaps both buttons but has only the release flag, so a press at (150,
        // 120) passes over it to button 1, while a release there goes to the background.
        hotspots_add(0, 0, 639, 479, 0, HS_LEFT_UP);
        hotspots_add(100, 100, 199, 149, 1, HS_LEFT_DOWN | HS_RIGHT_DOWN | HS_ENTER | HS_LEAVE);
        hotspots_add(200, 100, 299, 149, 2, HS_LEFT_DOWN | HS_RIGHT_DOWN | HS_ENTER | HS_LEAVE | HS_MOVE);
    }
    void TearDown() override {
        // current_widgets points into this fixture, which is destroyed after the test, so the
        // pointer is dropped first.
        current_widgets = nullptr;
        current_widget_count = 0;
        HeadlessTest::TearDown();
    }
    // Runs the pump until the script is played out and the idle work is done.
    void play() {
        // The bound of 2000 passes ends a test whose work never drains, instead of letting it
        // hang.
        for (int i = 0; i < 2000 && (hl::script_remaining() > 0 || peek_message() || idle_pending); ++i)
            pump_messages();
    }
    Widget widgets[3];
};

} // namespace

TEST_F(Input, APressOnAButtonAndTheReleaseElsewhereReachTheirWidgets) {
    hl::script_left_down(150, 120);
    hl::script_left_up(400, 300);
    hl::script_left_down(400, 300); // the background takes no press
    play();
    EXPECT_EQ(g_events, (std::vector<std::string>{"down 1", "up 0"}));
}

TEST_F(Input, HoverLeavesTheOldWidgetBeforeEnteringTheNewAndPassesMoves) {
    hl::script_mouse_move(150, 120);
    // Hover is worked out in the idle pass, so the wait lets each position be handled before the
    // next move arrives.
    hl::script_wait(10);
    hl::script_mouse_move(250, 130);
    hl::script_wait(10);
    hl::script_mouse_move(500, 400);
    play();
    EXPECT_EQ(g_events, (std::vector<std::string>{"enter 1", "leave 1", "enter 2", "move 250,130", "leave 2"}));
}

TEST_F(Input, APointerMoveAloneWaitsForTheIdlePass) {
    post_message(WM_MOUSEMOVE, 0, make_mouse_lparam(150, 120));
    Message m;
    ASSERT_TRUE(get_message(m));
    dispatch_message(m);
    EXPECT_TRUE(g_events.empty());
    EXPECT_NE(idle_pending & IDLE_POINTER_MOVED, 0u);
    win_ev_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"enter 1"}));
}

TEST_F(Input, ARightPressWithin299MsIsADoubleClickAt300ItIsNot) {
    hl::script_right_click(150, 120);
    // The presses come at 0, 299 and 599 ms. The gap of 299 still counts as a double click, the
    // gap of 300 does not.
    hl::script_wait(299);
    hl::script_right_click(150, 120);
    hl::script_wait(300);
    hl::script_right_click(150, 120);
    play();
    std::vector<std::string> presses;
    for (const auto& e : g_events)
        if (e.rfind("right", 0) == 0 || e.rfind("double", 0) == 0) presses.push_back(e);
    EXPECT_EQ(presses, (std::vector<std::string>{"right 1", "double 1", "right 1"}));
    EXPECT_EQ(right_double_click, 0);
    EXPECT_EQ(right_button_down, 0);
}

TEST_F(Input, HeldDownRepeatsAt120MsThenEvery60UntilReleased) {
    // Statics, because a lambda without captures cannot reach the test's ordinary locals; they
    // outlive the test, so calls is emptied first.
    static std::vector<uint32_t> calls;
    static uint32_t start;
    calls.clear();
    set_vertical_key_handlers([](int value) {
        calls.push_back(tick_count() - start);
        // Down passes 2 and gets 1 back, which keeps the repeat going; Up gets 0, so its first
        // call is its last.
        return value == 2 ? 1 : 0;
    }, nullptr);
    start = tick_count();
    hl::script_key_down(VK_DOWN);
    // The release at 400 ms falls between the repeat at 360 and the one that would be due at 420.
    hl::script_wait(400);
    hl::script_key_up(VK_DOWN);
    play();
    // The timer fires at 120 with its first period still set, so the second repeat comes 120 ms
    // later; from then on every 60 ms.
    EXPECT_EQ(calls, (std::vector<uint32_t>{0, 120, 240, 300, 360}));
    calls.clear();
    hl::script_key(VK_UP);
    play();
    EXPECT_EQ(calls.size(), 1u) << "a handler that returns 0 is not repeated";
}

TEST_F(Input, TheKeyCodeTypedBackwardsOpensAllTechAndTableKeysNeverCount) {
    // F1, Space and Left are mixed into W, D, Q, 7 and must not break the sequence; the X in the
    // second run does break it.
    for (uint32_t vk : {uint32_t('W'), uint32_t('D'), uint32_t(VK_F1), uint32_t(VK_SPACE), uint32_t('Q'),
                        uint32_t(VK_LEFT), uint32_t('7')})
        hl::script_key(vk);
    play();
    EXPECT_NE(game_state.flags2 & GF2_ALL_TECH, 0u);
    init_game_options();
    for (uint32_t vk : {uint32_t('W'), uint32_t('D'), uint32_t('X'), uint32_t('Q'), uint32_t('7')}) hl::script_key(vk);
    play();
    EXPECT_EQ(game_state.flags2 & GF2_ALL_TECH, 0u);
}

TEST_F(Input, FunctionKeysChangeTheirOptions) {
    static std::string message;
    struct MessageRecorder : MapScreenPort {
        void show_message(const char* text, int) override { message = text; }
        // F3 is the map screen's switch: it acts while the map is the screen up.
        int main_screen_current() override { return 1; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    hl::script_key(VK_F3);
    play();
    EXPECT_EQ(game_state.flags & GF_AUTOSAVE, 0u);
    EXPECT_EQ(message, "Auto-save is now OFF");
    hl::script_key(VK_F3);
    hl::script_key(VK_F4); // without Shift: nothing
    hl::script_key(VK_F2);
    play();
    EXPECT_EQ(message, "Auto-save is now ON");
    EXPECT_EQ(game_state.flags2 & GF2_SWAP_HUMAN, 0u);
    EXPECT_TRUE(hl::window_minimised());
    // Shift is held across both F4 and F5, since the same F4 without it did nothing.
    hl::script_key_down(VK_SHIFT);
    hl::script_key(VK_F4);
    hl::script_key(VK_F5);
    hl::script_key_up(VK_SHIFT);
    play();
    EXPECT_NE(game_state.flags2 & GF2_SWAP_HUMAN, 0u);
    EXPECT_NE(game_state.flags2 & GF2_DEBUG_11, 0u);
    // In a network game the swap is refused at the key, with a message.
    game_state.flags2 &= ~GF2_SWAP_HUMAN;
    game_state.flags |= GF_NETWORK;
    hl::script_key_down(VK_SHIFT);
    hl::script_key(VK_F4);
    hl::script_key_up(VK_SHIFT);
    play();
    game_state.flags &= ~GF_NETWORK;
    EXPECT_EQ(game_state.flags2 & GF2_SWAP_HUMAN, 0u);
    EXPECT_EQ(message, "Not in a network game");
}

TEST_F(Input, SpaceTogglesAttackForTheHexItIsBoundTo) {
    // attack_toggled_off also changes state: asking for hex 8 clears what Space set for hex 7, so
    // the order of these checks matters.
    EXPECT_EQ(attack_toggled_off(7), 0);
    hl::script_key(VK_SPACE);
    play();
    EXPECT_EQ(attack_toggled_off(7), 1) << "the next test binds the toggle to its hex";
    EXPECT_EQ(attack_toggled_off(7), 1);
    EXPECT_EQ(attack_toggled_off(8), 0) << "another hex unbinds and clears it";
    EXPECT_EQ(attack_toggled_off(7), 0);
    // A network machine that waits for another machine's side leaves the toggle alone; on its own
    // turn Space switches it again.
    game_state.flags |= GF_NETWORK;
    // The waiting pass goes first, with the toggle at 0 from the check above: it must stay 0, and
    // the own turn then takes it to 1.
    for (const bool own_turn : {false, true}) {
        SCOPED_TRACE(own_turn ? "its own turn" : "waiting");
        if (own_turn)
            game_state.flags2 |= GF2_LOCAL_TURN;
        else
            game_state.flags2 &= ~GF2_LOCAL_TURN;
        hl::script_key(VK_SPACE);
        play();
        EXPECT_EQ(attack_toggled_off(7), own_turn ? 1 : 0);
        EXPECT_EQ(attack_off_at(7), own_turn ? 1 : 0);
    }
    game_state.flags &= ~GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

TEST_F(Input, WhileAKeyRepeatsTheOtherIdleWorkWaits) {
    static int handler_calls;
    handler_calls = 0;
    static int cleared;
    cleared = 0;
    struct ClearRecorder : MapScreenPort {
        void clear_message() override { ++cleared; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    up_down_handler = [](int) {
        ++handler_calls;
        return 1;
    };
    // Both bits are set by hand so that one pass has to choose: the first serves the repeat and
    // leaves the message bit, the second clears the message.
    idle_pending = IDLE_KEY_REPEAT | IDLE_MESSAGE_EXPIRY;
    win_ev_idle();
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(idle_pending, static_cast<uint32_t>(IDLE_MESSAGE_EXPIRY));
    win_ev_idle();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(idle_pending, 0u);
}

TEST_F(Input, HotSpotValuesOutsideTheActiveListAreIgnored) {
    // Value 7 has no widget in a list of 3 (0 to 2). The press must be dropped rather than used as
    // an index past the end.
    hotspots_add(300, 300, 350, 350, 7, HS_LEFT_DOWN);
    hl::script_left_down(320, 320);
    play();
    EXPECT_TRUE(g_events.empty());
}
