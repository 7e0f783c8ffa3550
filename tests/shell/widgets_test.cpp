/*
 * Checks how widget lists are laid out, drawn and registered as hot spots, and how mouse input
 * then reaches a screen. The first tests call the drawing functions directly and read back
 * positions, pixels and hot spots. The later ones script mouse events and pump them through to a
 * small screen class that records its actions. Callbacks find their screen through the global
 * current_sm, and a press is remembered in the screen until a release runs its action. The
 * fixtures reset these globals after each test, because they point at objects that live only as
 * long as the test.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/hotspots.h"
#include "shell/input.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screen_manager.h"
#include "shell/popup.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"
#include "shell/pump.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

class Widgets : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
    }
    void TearDown() override {
        // The widget arrays belong to the tests and are gone by now, so the globals must let go of
        // them before the base fixture cleans up.
        current_widgets = nullptr;
        current_widget_count = 0;
        current_sm = nullptr;
        busy_latch = 0;
        HeadlessTest::TearDown();
    }
    // Makes a widget with no shape file, so a test needs no artwork. All other fields are zero: no
    // callbacks, and hot spot value 0.
    static Widget box(int x, int y, int w, int h) {
        Widget b{};
        b.no_shape = 1;
        b.x = static_cast<int16_t>(x);
        b.y = static_cast<int16_t>(y);
        b.width = static_cast<int16_t>(w);
        b.height = static_cast<int16_t>(h);
        return b;
    }
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(Widgets, RelativeLayoutsFollowTheirReferenceDrawnFirstAndOnce) {
    Widget w[6];
    w[0] = box(0, 0, 10, 10);
    w[0].layout = LAYOUT_RIGHT_OF, w[0].ref_index = 5, w[0].dx = 3, w[0].dy = 1; // refers to a later widget
    w[1] = box(0, 0, 10, 10);
    w[1].layout = LAYOUT_LEFT_OF, w[1].ref_index = 5, w[1].dx = 2;
    w[2] = box(0, 0, 10, 8);
    w[2].layout = LAYOUT_ABOVE, w[2].ref_index = 5, w[2].dy = 4;
    w[3] = box(0, 0, 10, 10);
    w[3].layout = LAYOUT_BELOW, w[3].ref_index = 2, w[3].dx = 1; // a chain: 3 -> 2 -> 5
    w[4] = box(0, 0, 10, 10);
    w[4].layout = LAYOUT_OFFSET, w[4].ref_index = 5, w[4].dx = -5, w[4].dy = 6;
    // The one widget with a fixed place; the others are worked out from it. Right of: 100 + 40 + 3
    // = 143. Left of: 100 - 10 - 2 = 88. Above: 200 - 8 - 4 = 188. Widget 3 sits below widget 2,
    // at 188 + 8 = 196, so widget 2 has to be placed before it.
    w[5] = box(100, 200, 40, 20);
    draw_widget_list(w, 6, 0);
    EXPECT_EQ(w[0].x, 143);
    EXPECT_EQ(w[0].y, 201);
    EXPECT_EQ(w[1].x, 88);
    EXPECT_EQ(w[1].y, 200);
    EXPECT_EQ(w[2].x, 100);
    EXPECT_EQ(w[2].y, 188);
    EXPECT_EQ(w[3].x, 101);
    EXPECT_EQ(w[3].y, 196);
    EXPECT_EQ(w[4].x, 95);
    EXPECT_EQ(w[4].y, 206);
    for (const Widget& x : w) EXPECT_EQ(x.drawn, 'D');
    EXPECT_TRUE(recorder.codes().empty());
}

// The shape cache frees its files when it is emptied (between tests, and whenever a caller asks).
// A widget, or a message box, that took a file before draws the file as the cache holds it now,
// never the freed one.
TEST_F(Widgets, AfterTheShapeCacheIsEmptiedWidgetsDrawTheFileAnew) {
    // Builds a file of 52 equal frames, each 8 by 6 pixels in one colour (hence 48 bytes), so a
    // single pixel tells which version of the file was drawn.
    const auto file_of_colour = [](uint8_t colour) {
        ShapeFrameImage f;
        f.width = f.box_width = 8;
        f.height = f.box_height = 6;
        f.pixels.assign(48, colour);
        std::vector<ShapeFrameImage> frames(52, f);
        const std::vector<uint8_t> bytes = build_shape_file(frames);
        return std::string(bytes.begin(), bytes.end());
    };
    constexpr const char* PATH = "shapes\\screens.shp";
    folder.write("shapes/screens.shp", file_of_colour(7));
    shape_cache_clear();
    Widget w{};
    w.shape_path = PATH;
    w.x = 10, w.y = 20;
    draw_widget(&w, 0, 1);
    // Pixel (12, 22) lies inside the frame drawn at (10, 20).
    EXPECT_EQ(screen_bitmap.pixels[22 * 640 + 12], 7);

    // The file changes and the cache is emptied: the next drawing reads the new one.
    folder.write("shapes/screens.shp", file_of_colour(9));
    shape_cache_clear();
    draw_widget(&w, 0, 1);
    EXPECT_EQ(screen_bitmap.pixels[22 * 640 + 12], 9);
    // The widget must have taken up the cache's present shape and not kept the pointer from its
    // first drawing.
    EXPECT_EQ(w.shape, get_shape(PATH));
    register_widget_hotspots(&w, 1);

    // A message box built before the cache was emptied draws its pressed button from the new file.
    PopupSM box;
    box.popup_set_mode(2);
    box.build_controls();
    folder.write("shapes/screens.shp", file_of_colour(11));
    shape_cache_clear();
    // A copy is moved to a known place, so that pixel (102, 102) falls inside the button. The
    // press acts on box.current, which therefore has to be set first.
    Widget pressed_button = box.widget_array[1];
    pressed_button.x = 100, pressed_button.y = 100;
    box.current = &pressed_button;
    box.left_btn_down(51);
    EXPECT_EQ(screen_bitmap.pixels[102 * 640 + 102], 11);
    EXPECT_EQ(box.pressed, &pressed_button);
    shape_cache_clear();
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Widgets, BadReferencesAndLoopsAreReportedNotFollowed) {
    Widget w[2];
    w[0] = box(5, 5, 10, 10);
    w[0].layout = LAYOUT_OFFSET, w[0].ref_index = 1;
    w[1] = box(7, 7, 10, 10);
    w[1].layout = LAYOUT_OFFSET, w[1].ref_index = 0; // each refers to the other
    draw_widget_list(w, 2, 0);
    Widget lone = box(1, 1, 5, 5);
    // Index 40 is outside a list of one widget. The reference is reported and the widget keeps its
    // own position.
    lone.layout = LAYOUT_BELOW, lone.ref_index = 40;
    draw_widget_list(&lone, 1, 0);
    EXPECT_EQ(lone.x, 1);
    EXPECT_TRUE(recorder.saw(3772));
}

TEST_F(Widgets, TheListRegistersCallbacksAsHotSpotsAndEmptyWidgetsAreUnreachable) {
    Widget w[3];
    w[0] = box(0, 0, 640, 480);
    w[0].on_left_up = SM_btn_up;
    w[1] = box(10, 10, 20, 20);
    w[1].hotspot_value = 1;
    w[1].on_left_down = SM_left_btn_down;
    w[1].on_enter = SM_move_in;
    w[2] = box(50, 50, 0, 20); // zero width
    w[2].hotspot_value = 2;
    w[2].on_left_down = SM_left_btn_down;
    draw_widget_list(w, 3, 0);
    // The mask is derived from the callbacks that are set: left down and enter here, and nothing
    // for those left null.
    EXPECT_EQ(w[1].hotspot_mask, HS_LEFT_DOWN | HS_ENTER);
    EXPECT_EQ(hotspots_find(29, 29, HS_LEFT_DOWN), 1);
    // The widget covers x from 10 to 29, so 30 is already outside. Widget 0 lies there too but has
    // no left-down callback, and so is not found.
    EXPECT_EQ(hotspots_find(30, 29, HS_LEFT_DOWN), -1);
    EXPECT_EQ(hotspots_find(50, 55, HS_LEFT_DOWN), -1);
    EXPECT_EQ(hotspots_find(300, 300, HS_LEFT_UP), 0);
}

TEST_F(Widgets, ActivatingWithClearBlanksTheScreenAndForgetsTheHover) {
    std::memset(screen_bitmap.pixels, 9, SCREEN_BYTES);
    Widget w[1];
    w[0] = box(0, 0, 10, 10);
    // The widget doesn't clear its own area, and the pixel tested lies outside it anyway, so the
    // zero can come only from clearing the whole screen.
    w[0].no_clear = 1;
    Widget other{};
    hovered_widget = &other;
    activate_screen(w, 1, 0, 1);
    EXPECT_EQ(screen_bitmap.pixels[100 * SCREEN_PITCH + 100], 0);
    EXPECT_EQ(hovered_widget, nullptr);
    EXPECT_EQ(current_widgets, w);
    EXPECT_EQ(current_sm, nullptr);
}

// A widget's clear blanks its own rectangle and not a pixel of its neighbours' right or below.
TEST_F(Widgets, AClearCoversTheWidgetsOwnRectangleOnly) {
    std::memset(screen_bitmap.pixels, 9, SCREEN_BYTES);
    Widget w[1];
    w[0] = box(20, 30, 10, 6);
    draw_widget_list(w, 1, 0);
    int cleared = 0;
    // Scans a margin around the widget, which covers x 20 to 29 and y 30 to 35. One column or row
    // too many would show up as a zero outside, and the count must come to 60.
    for (int y = 25; y < 45; ++y)
        for (int x = 15; x < 35; ++x) {
            const bool inside = x >= 20 && x < 30 && y >= 30 && y < 36;
            const uint8_t pixel = screen_bitmap.pixels[y * SCREEN_PITCH + x];
            EXPECT_EQ(pixel, inside ? 0 : 9) << x << "," << y;
            cleared += pixel == 0;
        }
    EXPECT_EQ(cleared, 10 * 6);
}

namespace {

std::vector<std::string> g_actions;

// A screen with a full-size background, two buttons and a help line. Only the background has a
// left-up callback, so a release anywhere goes to it, while presses belong to the buttons.
class ButtonScreen : public ScreenSM {
public:
    ButtonScreen() {
        for (int i = 0; i < 3; ++i) {
            array[i] = Widget{};
            array[i].no_shape = 1;
            array[i].index = array[i].hotspot_value = static_cast<int16_t>(i);
        }
        array[0].width = 640, array[0].height = 480;
        array[0].on_left_up = SM_btn_up;
        for (int i = 1; i < 3; ++i) {
            // Button 1 covers x 100 to 149 and button 2 covers 200 to 249, both at y 100 to 119.
            // Their values are 10 and 20, which the tests see in the recorded actions.
            array[i].x = static_cast<int16_t>(100 * i), array[i].y = 100;
            array[i].width = 50, array[i].height = 20;
            array[i].on_left_down = SM_left_btn_down;
            array[i].on_enter = SM_move_in;
            array[i].on_leave = SM_move_out;
            array[i].value = 10 * i;
        }
        array[3] = Widget{};
        array[3].no_shape = 1, array[3].index = 3, array[3].x = 0, array[3].y = 400, array[3].width = 600;
        array[3].height = 20;
        widgets = array;
        widget_count = 4;
        help_widget = &array[3];
    }
    void build_controls() override {}
    void switch_to() override {
        activate_screen(widgets, widget_count, 0, 1);
        // From here on the SM_ callbacks have a screen to work on; without one they only report.
        current_sm = this;
    }
    void btn_up(int value) override { g_actions.push_back("action " + std::to_string(value)); }
    const char* help_text(int value) override { return value == 10 ? "First button" : "Second button"; }
    // Storing the pressed widget is what accepts a press. A refused value leaves it unset, and the
    // later release then finds nothing to run.
    void left_btn_down(int value) override {
        if (value != refused) pressed = current;
    }
    int refused = -1;
    Widget array[4];
};

class ScreenManager : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        g_actions.clear();
        screen.switch_to();
    }
    void play() {
        // Pumps until the script, the message queue and the idle work are all used up. The limit
        // of 500 passes keeps a test from hanging if one of them never ends.
        for (int i = 0; i < 500 && (hl::script_remaining() > 0 || peek_message() || idle_pending); ++i)
            pump_messages();
    }
    ButtonScreen screen;
};

} // namespace

TEST_F(ScreenManager, TheActionOfThePressedButtonRunsOnReleaseWhereverThePointerIs) {
    hl::script_left_down(110, 110);
    // The action belongs to the button that was pressed, so this release gives "action 10"
    // although the pointer is over the button with value 20.
    hl::script_left_up(210, 110); // over the other button
    hl::script_left_down(210, 110);
    hl::script_left_up(5, 470); // over empty background
    hl::script_left_up(5, 470); // a release with nothing pressed does nothing
    play();
    EXPECT_EQ(g_actions, (std::vector<std::string>{"action 10", "action 20"}));
    EXPECT_EQ(screen.pressed, nullptr);
}

TEST_F(ScreenManager, ARefusedPressOrOneDuringGameLogicMakesTheReleaseDoNothing) {
    screen.refused = 10;
    hl::script_left_down(110, 110);
    hl::script_left_up(110, 110);
    play();
    // The second button's value, 20, is not refused, so only the latch can be what blocks this
    // press.
    busy_latch = 1;
    hl::script_left_down(210, 110);
    hl::script_left_up(210, 110);
    play();
    busy_latch = 0;
    EXPECT_TRUE(g_actions.empty());
}

// A wait outside the event loop pumps through delays, whose steps hold the busy latch: a click
// handed out there reaches the screen named to take its own presses, and no other screen.
TEST_F(ScreenManager, OnlyTheScreenNamedForItTakesPressesInsideAPumpStep) {
    ButtonScreen other;
    for (ScreenSM* named :
         {static_cast<ScreenSM*>(nullptr), static_cast<ScreenSM*>(&other), static_cast<ScreenSM*>(&screen)}) {
        g_actions.clear();
        screen_taking_presses_in_pump = named;
        hl::script_left_down(210, 110);
        hl::script_left_up(210, 110);
        // pause_ms pumps from inside a delay, which is the case under test; play() would pump from
        // outside it. At most 20 passes are made.
        for (int i = 0; i < 20 && (hl::script_remaining() > 0 || peek_message()); ++i)
            pause_ms(20);
        // Cleared before the pointer can outlive the local screen it may name.
        screen_taking_presses_in_pump = nullptr;
        EXPECT_EQ(busy_latch, 0);
        EXPECT_EQ(g_actions, named == &screen ? std::vector<std::string>{"action 20"} : std::vector<std::string>{})
            << (named == &screen ? "the named screen"
                : named          ? "another screen named"
                                 : "none named");
        // Each round starts with no press left over from the one before.
        screen.pressed = nullptr;
    }
}

TEST_F(ScreenManager, AHeldScreenRepeatsItsActionOnTheNextRelease) {
    // With hold set, a release leaves the button pressed, so a second release over empty
    // background runs the same action again.
    screen.hold = 1;
    hl::script_left_down(210, 110);
    hl::script_left_up(210, 110);
    hl::script_left_up(400, 400);
    play();
    EXPECT_EQ(g_actions, (std::vector<std::string>{"action 20", "action 20"}));
}

TEST_F(ScreenManager, HoveringAButtonShowsItsHelpTextAndLeavingClearsIt) {
    hl::script_mouse_move(120, 110);
    play();
    EXPECT_STREQ(screen.help_widget->text, "First button");
    hl::script_mouse_move(600, 300);
    play();
    // Leaving resets the text to null, not to an empty string.
    EXPECT_EQ(screen.help_widget->text, nullptr);
}

TEST_F(ScreenManager, CallbacksWithoutAScreenReportAndReturn) {
    current_sm = nullptr;
    SM_left_btn_down(&screen.array[1]);
    SM_btn_up(&screen.array[0]);
    SM_move_in(nullptr);
    // Three calls give four reports, so a single call can report more than once. The order matters
    // in this comparison.
    EXPECT_TRUE(recorder.were({3777, 3787, 3783, 3784}));
}

TEST(SaveBuffer, OnlyOneUserMayHoldIt) {
    test::ReportRecorder recorder;
    uint8_t* a = take_save_buffer();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(take_save_buffer(), nullptr);
    EXPECT_TRUE(recorder.were({3775}));
    release_save_buffer();
    // The buffer is already free, so this extra release is reported, and the take below shows that
    // it does not upset the state.
    release_save_buffer();
    EXPECT_TRUE(recorder.saw(3453));
    EXPECT_NE(take_save_buffer(), nullptr);
    release_save_buffer();
}
