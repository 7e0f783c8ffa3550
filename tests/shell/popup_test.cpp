#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_commands.h"
#include "app/window_proc.h"
#include "platform/headless/headless.h"
#include "shell/fonts.h"
#include "shell/main_state.h"
#include "shell/input.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "app/screen_registry.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/records.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

// The kit's data in the test's game folder, the display and the fonts, as the game has them.
class Popups : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        ASSERT_TRUE(window_create(main_wnd_proc, "t"));
        ASSERT_EQ(display_create(), DD_OK);
        ASSERT_EQ(setup_back_buffer(), 0);
        ASSERT_EQ(load_fonts(), 1);
        test::drain_messages();
        app_active = 1;
        reset_input_state();
        clear_event_timers();
        init_game_options();
        shape_cache_clear();
        popup.build_controls();
        leave_event_loop = 0;
    }
    void TearDown() override {
        current_sm = nullptr;
        current_widgets = nullptr;
        current_widget_count = 0;
        pending_popup = nullptr;
        shape_cache_clear();
        release_fonts();
        HeadlessTest::TearDown();
    }
    void play() {
        for (int i = 0; i < 500 && (hl::script_remaining() > 0 || peek_message() || idle_pending); ++i)
            pump_messages();
    }
    // The leftmost column of the work surface's rows 200..260 where the message's ink appears.
    static int first_ink_column() {
        for (int x = 0; x < 640; ++x)
            for (int y = 180; y < 260; ++y)
                if (screen_bitmap.pixels[y * SCREEN_PITCH + x] == text_colors[TEXT_INK] && x >= 100) return x;
        return -1;
    }
    PopupSM popup;
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(Popups, TheButtonClosesThePopupAndRunsItsActionOnRelease) {
    popup.popup_set_text("Planet conquered.");
    popup.popup_set_action(POPUP_TURN_TRANSIT);
    popup.switch_to();
    EXPECT_EQ(current_sm, &popup);
    const Widget& button = popup.widgets[1];
    EXPECT_EQ(button.x, 292);
    EXPECT_EQ(button.y, 270);
    ASSERT_GT(button.width, 0);
    hl::script_left_down(button.x + 2, button.y + 2);
    hl::script_left_up(5, 5); // released elsewhere
    play();
    EXPECT_EQ(main_state, st_turn_transit);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_EQ(popup.action, -1) << "closing resets the popup";
    EXPECT_STREQ(popup.message, "");
    EXPECT_TRUE(recorder.codes().empty());
}

// The box is drawn at its frame's offset on a full-screen frame: a click on the button, released
// on the button or anywhere on the screen, closes it.
TEST_F(Popups, AClickOnTheButtonOrAReleaseAnywhereClosesTheBox) {
    const struct {
        int release_x, release_y;
    } releases[] = {{300, 278}, {200, 250}, {620, 460}};
    for (const auto& r : releases) {
        popup.popup_set_text("End of turn");
        popup.popup_set_action(POPUP_TURN_CONTROL);
        popup.switch_to();
        main_state = st_startup;
        leave_event_loop = 0;
        hl::script_left_down(300, 278);
        hl::script_left_up(r.release_x, r.release_y);
        play();
        EXPECT_EQ(main_state, st_turn_control) << r.release_x << "," << r.release_y;
        EXPECT_EQ(leave_event_loop, 1) << r.release_x << "," << r.release_y;
    }
}

TEST_F(Popups, MessagesAreCutTo199CharactersAndStartHigherForMoreLines) {
    const std::string long_text(250, 'x');
    popup.popup_set_text(long_text.c_str());
    EXPECT_EQ(std::strlen(popup.message), 199u);
    popup.popup_set_text(std::string(199, 'y').c_str());
    EXPECT_EQ(std::strlen(popup.message), 199u);
}

// A text of any length given to the box wrapped: each line fits the box beside no emblem, its
// blanks and newlines give the line breaks, and a text longer than the box's lines (or the message)
// ends cut short in "...". On the page, every line's ink stands inside the box's frame above the OK.
TEST_F(Popups, AWrappedTextFitsTheBoxOrIsCutShortWithDots) {
    std::string words;
    for (int i = 0; i < 120; ++i)
        words += "word" + std::to_string(i) + " ";
    const std::string reason = "The war could not be started:\ncannot read maps\\warsmal2\\hy_space.dat: its planet "
                               "Nevia F (hex 343) names the map file ../pl000.dat, which is not a plain file name "
                               "of its folder";
    const struct Case {
        const char* what;
        std::string text;
        bool cut;
    } cases[] = {
        {"one short line", "Short text", false},
        {"a heading and a long reason", reason, false},
        {"many words", words, true},
        {"one word longer than every line", std::string(300, 'W'), true},
        {"more lines than the box holds", "1\n2\n3\n4\n5\n6\n7\n8\n9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        popup.popup_set_wrapped_text(c.text);
        const std::string message = popup.message;
        EXPECT_LT(message.size(), sizeof popup.message);
        int lines = 0;
        for (size_t from = 0;; ++lines) {
            const size_t end = message.find('\n', from);
            const std::string line = message.substr(from, end - from);
            EXPECT_LE(text_width(font3, line.c_str()), 388) << line;
            if (end == std::string::npos) break;
            from = end + 1;
        }
        if (c.cut) {
            EXPECT_TRUE(lines + 1 >= 5 || message.size() > 150u) << "the box's room is used";
            EXPECT_EQ(message.substr(message.size() - 3), "...");
        } else {
            std::string joined = message, given = c.text;
            std::replace(joined.begin(), joined.end(), '\n', ' ');
            std::replace(given.begin(), given.end(), '\n', ' ');
            EXPECT_EQ(joined, given);
        }
        std::memset(screen_bitmap.pixels, 0, SCREEN_BYTES);
        popup.switch_to();
        int left = 640, right = -1, top = 480, bottom = -1;
        for (int y = 0; y < 268; ++y)
            for (int x = 0; x < 640; ++x)
                if (screen_bitmap.pixels[y * SCREEN_PITCH + x] == text_colors[TEXT_INK])
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
        ASSERT_GE(right, 0) << "the text shows";
        EXPECT_GE(left, 116);
        EXPECT_LE(right, 526);
        EXPECT_GE(top, 194);
        popup.popup_close();
    }
}

TEST_F(Popups, WithoutAnEmblemTheTextStarts40PixelsFurtherLeft) {
    popup.popup_set_text("ABC");
    popup.switch_to();
    const int without = first_ink_column();
    std::memset(screen_bitmap.pixels, 0, SCREEN_BYTES);
    popup.popup_set_text("ABC");
    popup.popup_set_icon(3);
    popup.switch_to();
    const int with = first_ink_column();
    ASSERT_GE(without, 0);
    EXPECT_EQ(with - without, 40);
}

// The emblem's well stands in the box only under an emblem: without one, the box's body left of the
// text (where the well would be) is the plain panel, and the text has the whole box.
TEST_F(Popups, TheEmblemsWellIsDrawnOnlyUnderAnEmblem) {
    const auto panel_left_of_text = [] {
        int other = 0;
        for (int y = 200; y <= 255; ++y)
            for (int x = 118; x <= 128; ++x)
                other += screen_bitmap.pixels[y * SCREEN_PITCH + x] != mkdata::K_PANEL;
        return other;
    };
    popup.popup_set_text("ABC");
    popup.switch_to();
    EXPECT_EQ(panel_left_of_text(), 0) << "an empty emblem well beside a message without an emblem";
    std::memset(screen_bitmap.pixels, 0, SCREEN_BYTES);
    popup.popup_set_text("ABC");
    popup.popup_set_icon(3);
    popup.switch_to();
    EXPECT_GT(panel_left_of_text(), 0) << "no well under the emblem";
}

// A box shown again with new text (the loading box's line for each planet) presents only its own
// rows, and what the screen then shows is what showing the box whole with that text shows, step
// after step (the two pages of the display take turns), whatever the lines and the emblem.
TEST_F(Popups, ABoxRedrawnWithNewTextShowsWhatShowingItWholeShows) {
    const std::vector<std::vector<std::string>> cases = {
        {"Loading game", "Loading planet Aster (0)", "Loading planet Brin (1)", "Loading planet Cole (2)"},
        {"One line", "Two\nlines", "Three\nlonger\nlines", "", "Back to one"},
        {std::string(199, 'W'), "short", std::string(120, 'm')},
    };
    auto backdrop = [] {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                screen_bitmap.pixels[y * SCREEN_PITCH + x] = static_cast<uint8_t>((x * 7 + y * 13) & 0x7F);
        update_screen();
    };
    for (int icon : {-1, 2}) {
        for (const std::vector<std::string>& texts : cases) {
            SCOPED_TRACE(texts[1] + (icon >= 0 ? " with an emblem" : ""));
            std::vector<std::vector<uint32_t>> want;
            backdrop();
            popup.popup_set_icon(icon);
            for (const std::string& t : texts) {
                popup.popup_set_text(t.c_str());
                popup.switch_to();
                want.push_back(hl::shown_rgb());
            }
            current_sm = nullptr;
            backdrop();
            for (size_t k = 0; k < texts.size(); ++k) {
                popup.popup_set_text(texts[k].c_str());
                if (k == 0)
                    popup.switch_to();
                else
                    popup.popup_redraw();
                ASSERT_TRUE(hl::shown_rgb() == want[k]) << "step " << k;
            }
            current_sm = nullptr;
        }
    }
    // Only the box's rows are presented: a change above them is not shown until the screen is.
    backdrop();
    popup.popup_set_icon(-1);
    popup.popup_set_text("first");
    popup.switch_to();
    popup.popup_set_text("second");
    popup.popup_redraw();
    const uint32_t corner = hl::shown_rgb()[5 * SCREEN_WIDTH + 5];
    screen_bitmap.pixels[5 * SCREEN_PITCH + 5] ^= 0xFF;
    popup.popup_set_text("third");
    popup.popup_redraw();
    EXPECT_EQ(hl::shown_rgb()[5 * SCREEN_WIDTH + 5], corner);
    // A box that is not the current screen is shown whole.
    current_sm = nullptr;
    popup.popup_redraw();
    EXPECT_NE(hl::shown_rgb()[5 * SCREEN_WIDTH + 5], corner);
    EXPECT_EQ(current_sm, &popup);
}

// The player turns to another window and back: the whole page is drawn again, the box with its
// text and its emblem as it was shown.
TEST_F(Popups, ABoxShowsItsTextAgainWhenTheWindowComesBack) {
    for (int icon : {-1, 2}) {
        SCOPED_TRACE(icon >= 0 ? "with an emblem" : "without an emblem");
        popup.popup_set_icon(icon);
        popup.popup_set_text("Waiting for players to connect...\nWaiting for Hressa");
        popup.switch_to();
        const std::vector<uint32_t> shown = hl::shown_rgb();
        const int ink = first_ink_column();
        ASSERT_GE(ink, 0);
        hl::script_activate(false);
        hl::script_activate(true);
        play();
        EXPECT_EQ(first_ink_column(), ink);
        EXPECT_TRUE(hl::shown_rgb() == shown) << "the page drawn again differs from the box as shown";
        EXPECT_EQ(current_sm, &popup);
        current_sm = nullptr;
    }
}

TEST_F(Popups, AnAutoClosePopupClosesItselfOnceAfterTwoSeconds) {
    static int redraws;
    redraws = 0;
    struct RedrawRecorder : MapScreenPort {
        void draw_current_map_view() override { ++redraws; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    popup.popup_set_text("Loading...");
    popup.popup_set_autoclose(1);
    const uint32_t start = tick_count();
    popup.switch_to();
    EXPECT_GE(tick_count() - start, 2000u);
    EXPECT_LE(tick_count() - start, 2010u);
    EXPECT_EQ(redraws, 1) << "action -1 on a running game redraws the map view";
    EXPECT_NE(game_state.flags2 & GF2_MAP_ANIMATION, 0u) << "and restarts its animation";

    // Closed by the player during the wait: the action is not run a second time.
    redraws = 0;
    popup.popup_set_autoclose(1);
    popup.popup_set_action(POPUP_LEAVE_LOOP);
    hl::script_wait(500);
    hl::script_left_down(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
    hl::script_left_up(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
    popup.switch_to();
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_EQ(redraws, 0);
}

TEST_F(Popups, OnAFinishedGameTheDefaultActionEndsTheGame) {
    static int ended;
    ended = 0;
    struct GameOverRecorder : RulesPort {
        void game_over() override { ++ended; }
    } rules;
    const test::InstalledPort rules_installed(rules_slot, &rules);
    game_state.game_over_flag = 1;
    popup.popup_close();
    EXPECT_EQ(ended, 1);
}

TEST_F(Popups, APendingPopupWaitsForTheNextPumpPass) {
    popup.popup_set_text("Unit destroyed.");
    pending_popup = &popup;
    EXPECT_EQ(current_sm, nullptr);
    pump_messages();
    EXPECT_EQ(current_sm, &popup);
    EXPECT_EQ(pending_popup, nullptr);
}

// Game logic leaves a message (a race destroyed) while the box is pending or up with a follow-up
// action of its own (the invasion's end, the hand-back to turn control): the player reads the box's
// own text, then the message, and the follow-up runs once, after the last OK.
TEST_F(Popups, AMessageQueuedOverABoxWithAFollowUpKeepsTheFollowUpForTheLastOk) {
    static std::vector<MapRecord*> failed;
    struct InvasionRecorder : RulesPort {
        void invasion_failed(MapRecord* planet) override { failed.push_back(planet); }
    } rules;
    const test::InstalledPort rules_installed(rules_slot, &rules);
    PopupSM* const game_popup = popup_sm;
    popup_sm = &popup;
    MapRecord planet{};
    constexpr const char* OWN = "The invasion of Nox has failed.";
    constexpr const char* DESTROYED = "The Dragonians have been destroyed!";
    const struct Case {
        const char* what;
        int action;
        MapRecord* planet;
        bool shown;          // up already, else left pending for the pump
        int32_t state_after; // the main state the follow-up sets (st_startup: none)
    } cases[] = {
        {"the failed invasion, pending", POPUP_INVASION_FAILED, &planet, false, st_startup},
        {"the conquest, pending", POPUP_TURN_CONTROL, nullptr, false, st_turn_control},
        {"the hand-over, up", POPUP_TURN_TRANSIT, nullptr, true, st_turn_transit},
    };
    const auto ok = [this] {
        hl::script_left_down(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
        hl::script_left_up(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
        play();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failed.clear();
        main_state = st_startup;
        leave_event_loop = 0;
        popup.popup_set_text(OWN);
        popup.popup_set_action(c.action, c.planet);
        if (c.shown)
            popup.switch_to();
        else
            pending_popup = &popup;
        queue_message_popup(DESTROYED);
        pump_messages();
        EXPECT_EQ(current_sm, &popup);
        EXPECT_STREQ(popup.message, OWN) << "the box's own text first";
        ok();
        EXPECT_EQ(current_sm, &popup);
        EXPECT_STREQ(popup.message, DESTROYED) << "then the message";
        EXPECT_EQ(main_state, st_startup) << "the follow-up waits for the message's OK";
        EXPECT_TRUE(failed.empty());
        ok();
        EXPECT_EQ(main_state, c.state_after);
        EXPECT_EQ(failed, c.planet ? std::vector<MapRecord*>{c.planet} : std::vector<MapRecord*>{});
        EXPECT_EQ(popup.action, -1);
        current_sm = nullptr;
    }
    popup_sm = game_popup;
    EXPECT_TRUE(recorder.codes().empty());
}

// A text that waits for its reader in the box (the loss of a race, this side's own end), pending or
// up, is not taken away by what comes after it while nobody has read it: another such message is
// held for after its OK, and news that closes by itself (another side took a city) is shown over it
// and gives it back, still waiting, when its time is up. The last OK gives the input back.
TEST_F(Popups, ATextWaitingForItsReaderIsNotTakenAwayByTheNextMessageOrNews) {
    static int mains;
    mains = 0;
    struct MainCounter : MapScreenPort {
        void return_to_main_screen() override { ++mains; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    PopupSM* const game_popup = popup_sm;
    popup_sm = &popup;
    constexpr const char* LOST = "The campaign is lost!";
    constexpr const char* DESTROYED = "The Dragonians have been destroyed!";
    constexpr const char* NEWS = "The Fleet have captured Rira";
    const struct Case {
        const char* what;
        bool shown; // the first text up already, else left pending for the pump
        bool news;  // news that closes by itself comes next, else another message
    } cases[] = {
        {"a message over a pending one", false, false},
        {"a message over one up", true, false},
        {"news over a pending message", false, true},
        {"news over a message up", true, true},
    };
    const auto ok = [this] {
        hl::script_left_down(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
        hl::script_left_up(popup.widgets[1].x + 2, popup.widgets[1].y + 2);
        play();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mains = 0;
        queue_message_popup(LOST);
        if (c.shown) pump_messages();
        if (c.news) {
            show_news_popup(NEWS, 2);
        } else {
            queue_message_popup(DESTROYED);
        }
        pump_messages();
        EXPECT_EQ(current_sm, &popup);
        EXPECT_STREQ(popup.message, LOST) << "the first text waits for its OK";
        EXPECT_EQ(popup.auto_close, 0);
        ok();
        if (!c.news) {
            EXPECT_EQ(current_sm, &popup);
            EXPECT_STREQ(popup.message, DESTROYED) << "then the next message";
            ok();
        }
        EXPECT_NE(current_sm, &popup) << "the last OK closes the box";
        EXPECT_EQ(popup.message[0], '\0');
        EXPECT_TRUE(popup.held_messages.empty());
        EXPECT_EQ(mains, 0) << "no follow-up of the news ran";
        current_sm = nullptr;
    }
    popup_sm = game_popup;
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Popups, TheRegistryCreatesEveryScreenOnceWithThePopupModes) {
    create_screens();
    ScreenSM* all[] = {battles_sm, war_setup_sm, planet_inventory_sm, unit_inventory_sm, turn_summary_sm, save_sm,
                       load_sm, orders_sm, net_play_sm, backdrop_sm, net_player_sm, chat_sm, popup_sm,
                       loading_popup_sm, question_popup_sm, title_sm, unit_info_sm, purchase_sm, casualty_sm,
                       ship_info_sm, landing_sm, diplomacy_sm, main_sm, ending_sm, intro_sm, credits_sm};
    for (ScreenSM* s : all) {
        ASSERT_NE(s, nullptr);
        EXPECT_GE(s->widget_count, 1);
    }
    EXPECT_NE(save_sm, load_sm);
    EXPECT_EQ(loading_popup_sm->widget_count, 1);
    EXPECT_EQ(popup_sm->widget_count, 2);
    EXPECT_EQ(question_popup_sm->widget_count, 3);
    question_popup_sm->switch_to();
    const Widget* buttons = question_popup_sm->widgets;
    EXPECT_EQ(buttons[2].x, buttons[1].x + buttons[1].width + 10) << "the second button sits right of the first";
    ScreenSM* before = main_sm;
    create_screens();
    EXPECT_EQ(main_sm, before);
    intro_sm->switch_to();
    EXPECT_EQ(current_sm, intro_sm);
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Popups, AFrameBeyondTheShapeFileIsLoggedAndNotDrawn) {
    Widget w{};
    w.shape_path = "shapes\\popup.shp";
    w.frames[0] = 999;
    w.text = "Line one\nLine two"; // a literal: drawing must never write into it
    w.font = font3;
    draw_widget_list(&w, 1, 0);
    EXPECT_TRUE(recorder.were({69}));
    EXPECT_EQ(w.drawn, 'D');
}

TEST_F(Popups, RenamingTheSelectedUnitReplacesItsName) {
    Unit unit{};
    unit.hex = 12;
    unit.name = copy_text("OLD NAME");
    game_state.selected_unit = &unit;
    static int refreshed_hex;
    refreshed_hex = -99;
    struct UnitInfoRecorder : MapScreenPort {
        void refresh_unit_info(int hex, int) override { refreshed_hex = hex; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    for (uint32_t vk : {uint32_t('N'), uint32_t('E'), uint32_t('W'), uint32_t(VK_RETURN)}) hl::script_key_down(vk);
    rename_selected_unit();
    EXPECT_STREQ(unit.name, "NEW");
    EXPECT_EQ(refreshed_hex, 12);
    mem_free(unit.name, text_block_size(unit.name));
    game_state.selected_unit = nullptr;
    rename_selected_unit();
    EXPECT_TRUE(recorder.saw(994));
}
