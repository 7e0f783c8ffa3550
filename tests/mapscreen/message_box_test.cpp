// A message box with no follow-up action of its own (a race destroyed, left for the pump to show)
// over each screen it can lie over, in the first battle of the kit played through the real
// program's screens: its OK gives the input back to the screen under it.
#include <functional>
#include <string>
#include <vector>

#include "app/game_commands.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "screens/turn_summary.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "tests/support/kit_battle.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/unit_lifecycle.h"
#include "world/ui_text.h"

namespace {

namespace hl = platform::headless;

using MessageBoxes = test::KitBattleTest;

constexpr const char* DESTROYED = "The Dragonians have been destroyed!";
// The whole page, the message box's place on it and the map screen's command panel.
constexpr Rect WHOLE{0, 0, platform::SCREEN_WIDTH - 1, platform::SCREEN_HEIGHT - 1};
constexpr Rect BOX{112, 189, 530, 310};
constexpr Rect PANEL{MAP_AREA_LEFT + MAP_AREA_WIDTH, 0, platform::SCREEN_WIDTH - 1, platform::SCREEN_HEIGHT - 1};

// The page as drawn now (the work surface, without the pointer, which the presentation adds).
std::vector<uint8_t> drawn_page() {
    return std::vector<uint8_t>(screen_bitmap.pixels, screen_bitmap.pixels + platform::SCREEN_BYTES);
}

// The pixels of the page drawn now that differ from `before` inside a rectangle.
int changed_pixels(const std::vector<uint8_t>& before, const Rect& r) {
    const std::vector<uint8_t> now = drawn_page();
    int changed = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            const size_t i = static_cast<size_t>(y) * platform::SCREEN_PITCH + static_cast<size_t>(x);
            changed += i < before.size() && now[i] != before[i];
        }
    return changed;
}

// Over each screen the box can come over, the box's OK (a click on it) gives the input back to that
// screen: it is the current screen again with its own widgets, its page is shown as it was, and the
// player's next click or key acts on it as it did before the box came.
TEST_F(MessageBoxes, ClosingAMessageGivesTheInputBackToTheScreenUnderIt) {
    const auto main_menu = [] {
        select_menu(MENU_MAIN_MODE);
        redraw_main_page();
    };
    const auto quit_asked = [] { return panel_question != nullptr && command_of_slot(0) == CMD_QUIT_CONFIRMED; };
    const struct Case {
        const char* what;
        bool summary; // over the turn summary, else over the space map with the main menu
        std::function<void()> bring_about;
        // The player's next step after the OK, and whether it did what it does.
        std::function<void()> next;
        std::function<bool()> next_done;
    } cases[] = {
        {"the space map with the main menu", false, main_menu, [] { click_slot(slot_of(CMD_END_TURN)); },
         [] { return panel_question != nullptr && command_of_slot(0) == CMD_END_TURN_CONFIRMED; }},
        {"the space map with a unit's menu", false,
         [] {
             // The player clicks a unit of its own in space.
             Unit* unit = nullptr;
             for (Unit* u = players[player_on_space_turn()].units; u && !unit; u = u->next_of_player)
                 if (u->map == &space_map && !u->type->econ) unit = u;
             ASSERT_NE(unit, nullptr);
             ensure_hex_visible(current_view, unit->hex);
             redraw_main_page();
             const tactical_map* v = current_view;
             const int x = v->screen_left + v->cells[unit->hex].screen_x + 29,
                       y = v->screen_top + v->cells[unit->hex].screen_y + 25;
             hl::script_mouse_move(x, y);
             hl::script_wait(20);
             hl::script_left_click(x, y);
             hl::script_wait(50);
             play_script();
             ASSERT_EQ(game_state.selected_unit, unit);
             ASSERT_EQ(command_of_slot(11), CMD_EXIT_UNIT_MENU) << "the unit's menu";
         },
         [] { click_slot(11); }, [] { return command_of_slot(11) == CMD_END_TURN && !game_state.selected_unit; }},
        {"the map of the home planet", false,
         [&] {
             MapRecord& home = planets[players[player_on_space_turn()].homeworld_i];
             unit_actions.goto_ground(&home);
             play_script();
             ASSERT_EQ(current_map, &home);
             main_menu();
         },
         [] { key(platform::VK_ESCAPE); }, quit_asked},
        {"the overview map", false,
         [] {
             run_command(CMD_STRATEGIC_MAP);
             ASSERT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
         },
         [] { click_slot(1); }, [] { return !(game_state.flags & GF_STRATEGIC_MAP); }},
        {"another box", false,
         [] {
             question_popup_sm->popup_set_text("A question");
             question_popup_sm->popup_set_action(POPUP_MAIN_SCREEN);
             question_popup_sm->switch_to();
         },
         [] { click(question_popup_sm->widgets[1]); }, [] { return current_sm == main_sm; }},
        {"a screen of its own", false, [this] { open_from_panel(CMD_PLANET_INVENTORY, planet_inventory_sm); },
         [] { key(platform::VK_ESCAPE); }, [] { return current_sm == main_sm; }},
        {"the turn summary", true, [] { turn_summary_sm->switch_to(); },
         [] { click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]); },
         [] { return main_state == st_turn_control && leave_event_loop != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin_first_battle(false);
        if (HasFatalFailure()) return;
        if (!c.summary) {
            continue_from_summary();
            if (HasFatalFailure()) return;
        }
        c.bring_about();
        if (HasFatalFailure()) return;
        play_script();
        ScreenSM* const screen = current_sm;
        Widget* const widgets = current_widgets;
        ASSERT_NE(screen, nullptr);
        const std::vector<uint8_t> page = drawn_page();

        // A unit's loss leaves the message for the pump; the pump shows it over the screen.
        queue_message_popup(DESTROYED);
        play_script();
        ASSERT_EQ(current_sm, popup_sm);
        ASSERT_GT(changed_pixels(page, BOX), 0) << "the box is on the page";
        click(popup_sm->widgets[1]);
        play_script();
        EXPECT_EQ(current_sm, screen);
        EXPECT_EQ(current_widgets, widgets);
        EXPECT_EQ(is_main_screen_current() != 0, screen == main_sm);
        // The map screen draws its page anew from the world (its view animates meanwhile): where the
        // box stood, the page shows what a fresh drawing shows, and its panel is the panel it showed.
        // Any other page is shown as it was.
        const std::vector<uint8_t> shown = drawn_page();
        if (map_screen_port().redraw_main_page()) {
            EXPECT_EQ(changed_pixels(shown, BOX), 0) << "the map screen's fresh drawing where the box stood";
            EXPECT_EQ(changed_pixels(page, PANEL), 0) << "the panel as it was";
        } else {
            EXPECT_EQ(changed_pixels(page, WHOLE), 0) << "the page under the box as it was";
        }

        leave_event_loop = 0;
        c.next();
        play_script();
        EXPECT_TRUE(c.next_done()) << "the player's next step after the box";
        // Back to the Battles screen for the next case.
        game_fsm.state = st_prepare_restart;
        game_fsm.step();
    }
    test::expect_no_reports(recorder);
}

// A message for its reader stays up while the turns go on under it (the news of a loss on a machine
// whose side is out, or that watches): where the turn brings the map screen back (a computer's space
// turn begins), the map screen comes back under the box, and the box stays whole on the page, its
// text waiting. Its OK gives the input back to the map screen, drawn afresh.
TEST_F(MessageBoxes, AMessageForItsReaderStaysUpWhenTheTurnBringsTheMapBack) {
    reach_map();
    if (HasFatalFailure()) return;
    queue_message_popup(DESTROYED);
    play_script();
    ASSERT_EQ(current_sm, popup_sm);
    const std::vector<uint8_t> page = drawn_page();
    const std::vector<uint32_t> shown = hl::shown_rgb();

    show_space_turn();
    EXPECT_EQ(current_sm, popup_sm);
    EXPECT_STREQ(popup_sm->message, DESTROYED);
    EXPECT_EQ(changed_pixels(page, BOX), 0) << "the box is whole on the page";
    const std::vector<uint32_t> now = hl::shown_rgb();
    int shown_changed = 0;
    for (int y = BOX.top; y <= BOX.bottom; ++y)
        for (int x = BOX.left; x <= BOX.right; ++x)
            shown_changed += now[static_cast<size_t>(y) * 640 + x] != shown[static_cast<size_t>(y) * 640 + x];
    EXPECT_EQ(shown_changed, 0) << "the box is whole on the page shown";

    click(popup_sm->widgets[1]);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    const std::vector<uint8_t> after = drawn_page();
    ASSERT_TRUE(map_screen_port().redraw_main_page());
    EXPECT_EQ(changed_pixels(after, WHOLE), 0) << "the map screen as a fresh drawing shows it";
    test::expect_no_reports(recorder);
}

// A message for its reader that is pending or up when a human's own turn begins is not lost to the
// turn's first screen. In hot-seat the hand-over box comes first, so that the seat changes before
// anything is read, and the message follows it; elsewhere (a machine that watched the other sides
// play with the box up) the turn summary comes under the box, and the box's OK gives the summary the
// input. Either way the summary follows, and its Continue goes on with the turn.
TEST_F(MessageBoxes, AMessageForItsReaderOutlastsTheStartOfTheReadersTurn) {
    const auto ok = [] {
        click(popup_sm->widgets[1]);
        play_script();
    };
    for (const bool hot_seat : {false, true}) {
        SCOPED_TRACE(hot_seat ? "hot-seat: pending at the hand-over" : "one human: up at the turn summary");
        begin_first_battle(hot_seat);
        if (HasFatalFailure()) return;
        continue_from_summary();
        if (HasFatalFailure()) return;
        const int first = player_on_space_turn();
        queue_message_popup(DESTROYED);
        if (!hot_seat) {
            play_script();
            ASSERT_EQ(current_sm, popup_sm);
        }
        // The turn ends with the message unread; turn control plays on to the next human's turn.
        end_player_turn();
        game_fsm.step();
        if (hot_seat) {
            ASSERT_EQ(game_fsm.state, st_hotseat_dlg);
            EXPECT_NE(player_on_space_turn(), first);
            // As the state machine's hand-over state shows it.
            show_hotseat_popup();
            play_script();
            ASSERT_EQ(current_sm, popup_sm);
            EXPECT_STREQ(popup_sm->message, ui_string(92)) << "the hand-over first";
            ok();
            ASSERT_EQ(current_sm, popup_sm);
            EXPECT_STREQ(popup_sm->message, DESTROYED) << "then the message, waiting";
            EXPECT_EQ(game_fsm.state, st_hotseat_dlg) << "the summary waits for the message's OK";
            ok();
            ASSERT_EQ(game_fsm.state, st_turn_transit);
        } else {
            ASSERT_EQ(game_fsm.state, st_turn_transit);
            EXPECT_EQ(player_on_space_turn(), first);
        }
        // As the state machine's turn-summary state shows it.
        turn_summary_sm->switch_to();
        play_script();
        if (!hot_seat) {
            ASSERT_EQ(current_sm, popup_sm) << "the message over the summary";
            EXPECT_STREQ(popup_sm->message, DESTROYED);
            ok();
        }
        EXPECT_EQ(current_sm, turn_summary_sm);
        EXPECT_EQ(popup_sm->message[0], '\0');
        EXPECT_TRUE(popup_sm->held_messages.empty());
        leave_event_loop = 0;
        click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
        play_script();
        EXPECT_EQ(main_state, st_turn_control);
        EXPECT_NE(leave_event_loop, 0);
        game_fsm.step();
        EXPECT_EQ(game_fsm.state, st_get_events);
        play_script();
        EXPECT_EQ(current_sm, main_sm);
        game_fsm.state = st_prepare_restart;
        game_fsm.step();
    }
    test::expect_no_reports(recorder);
}

// The fields are not drawn while a box is up over the map screen, but what changes meanwhile (the
// player's RP) is what they show once its OK gives the map screen back.
TEST_F(MessageBoxes, TheFieldsShowTheFiguresOfNowOnceTheBoxCloses) {
    reach_map();
    if (HasFatalFailure()) return;
    ::Player& player = players[player_on_space_turn()];
    queue_message_popup(DESTROYED);
    play_script();
    ASSERT_EQ(current_sm, popup_sm);
    player.prestige += 55;
    show_current_player_rp(1);
    const std::string now = std::to_string(player.prestige) + " RP";
    click(popup_sm->widgets[1]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    EXPECT_EQ(field_text(MW_RP), now);
    test::expect_no_reports(recorder);
}

} // namespace
