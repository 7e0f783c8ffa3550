// The whole program in process over the sample kit, driven by scripted mouse and key input through
// the headless back end and the real state machine: a hot-seat battle through two full turns of
// both humans, Esc during a battle and outside one, and the screens not built yet, each reached the
// way a player reaches it and left again.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_fsm.h"
#include "app/placeholder_screen.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/screen_registry.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "rules/movement.h"
#include "screens/net_setup_screen.h"
#include "screens/battles_screen.h"
#include "screens/orders_screen.h"
#include "screens/turn_summary.h"
#include "shell/cursor.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/support/kit_battle.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

namespace hl = platform::headless;

namespace {

using GameFlow = test::KitBattleTest;

// The hot-seat hand-over: each End Turn of one human brings the "End of turn" box, whose OK leads
// to the other human's turn summary and turn, through two full space turns of both.
TEST_F(GameFlow, HotSeatHandsOverBetweenTheTwoHumansEveryTurn) {
    begin_first_battle(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(game_state.flags & GF_HOT_SEAT);
    std::vector<int> humans;
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].human) humans.push_back(p);
    ASSERT_EQ(humans.size(), 2u);

    continue_from_summary();
    if (HasFatalFailure()) return;
    std::vector<int> turns = {player_on_space_turn()};
    for (int hand_over = 0; hand_over < 4; ++hand_over) {
        // End Turn, then Yes on the panel's question.
        const int end_turn = slot_of(CMD_END_TURN);
        ASSERT_GE(end_turn, 0) << hand_over;
        click_slot(end_turn);
        click_slot(0);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control) << hand_over;
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_hotseat_dlg) << hand_over;

        // The box waits for its OK; the OK leads on to the next human's summary.
        click(popup_sm->widgets[1]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit) << "the hand-over box took its OK, " << hand_over;
        EXPECT_EQ(hl::script_remaining(), 0u);
        continue_from_summary();
        if (HasFatalFailure()) return;
        turns.push_back(player_on_space_turn());
    }
    // Each End Turn passed the turn to the other human: first, second, first, second, first.
    ASSERT_EQ(turns.size(), 5u);
    for (size_t i = 0; i < turns.size(); ++i)
        EXPECT_EQ(turns[i], humans[i % 2]) << i;
    EXPECT_EQ(space_map.turn_counter, 2) << "two full turns of both humans were played";
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// Esc during a battle asks the Files menu's quit question: No keeps the game, Yes ends the program.
TEST_F(GameFlow, EscDuringABattleAsksBeforeItQuits) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;

    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    play_script();
    ASSERT_TRUE(platform::window_exists()) << "Esc did not end the battle";
    ASSERT_NE(panel_question, nullptr);
    EXPECT_STREQ(panel_question, ui_string(312));
    EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);

    // No: the Files menu, the battle goes on.
    click_slot(1);
    play_script();
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_EQ(menu_mode, MENU_SAVE_LOAD_QUIT_MODE);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);

    // Esc again, Yes: the program ends.
    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    click_slot(0);
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// While the battle's summary is up the panel cannot ask: Esc does nothing there.
TEST_F(GameFlow, EscOnTheTurnSummaryOfABattleDoesNotQuit) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_turn_control);
    EXPECT_TRUE(platform::window_exists());
}

// Outside a battle Esc ends the program at once, as on the Battles screen.
TEST_F(GameFlow, EscOutsideABattleQuitsAtOnce) {
    game_fsm.state = st_battle_setup;
    hl::script_wait(100);
    hl::script_key(platform::VK_ESCAPE);
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
}

// The right double click on a unit examines it on the unit information screen, and a right click
// outside its map comes back; Wars gives the battle up for the War Setup screen.
TEST_F(GameFlow, ExamineAndWarsReachTheirScreensAndComeBack) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    const int me = player_on_space_turn();
    Unit* unit = nullptr;
    for (Unit* u = players[me].units; u && !unit; u = u->next_of_player)
        if (u->map == &space_map) unit = u;
    ASSERT_NE(unit, nullptr);

    // The right double click on a unit of the side on turn examines it.
    select_menu(MENU_MAIN_MODE);
    ensure_hex_visible(current_view, unit->hex);
    draw_map_view(current_view, 0, 0, 0, 0);
    const tactical_map* v = current_view;
    const int x = v->screen_left + v->cells[unit->hex].screen_x + 29,
              y = v->screen_top + v->cells[unit->hex].screen_y + 25;
    hl::script_mouse_move(x, y);
    hl::script_wait(20);
    hl::script_right_click(x, y);
    hl::script_wait(100);
    hl::script_right_click(x, y);
    hl::script_wait(50);
    play_script();
    ASSERT_EQ(current_sm, unit_info_sm);
    EXPECT_EQ(game_state.selected_unit, unit);
    EXPECT_TRUE(game_state.flags2 & GF2_FROM_EXAMINE);
    // A right click outside its map goes back.
    hl::script_mouse_move(500, 300);
    hl::script_wait(20);
    hl::script_right_click(500, 300);
    hl::script_wait(50);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_FALSE(game_state.flags2 & GF2_FROM_EXAMINE);
    EXPECT_TRUE(platform::window_exists());

    // Wars: the battle is given up after the question and the War Setup screen comes next.
    select_menu(MENU_SAVE_LOAD_QUIT_MODE);
    const int wars = slot_of(CMD_WARS_SCREEN);
    ASSERT_GE(wars, 0);
    click_slot(wars);
    click_slot(0);
    play_script();
    EXPECT_EQ(current_sm, war_setup_sm);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// Network on the Battles screen opens the multi-player set-up, whose Abort leads back to the Battles
// screen.
TEST_F(GameFlow, NetworkButtonOpensTheSetUpAndAbortComesBack) {
    game_fsm.state = st_battle_setup;
    draw_widget_list(battles_sm->widgets, battles_sm->widget_count, 0);
    click(static_cast<BattlesSM*>(battles_sm)->items[BW_NETWORK]);
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_netplay_setup);
    ASSERT_NE(net_setup_screen, nullptr);
    draw_widget_list(net_setup_screen->widgets, net_setup_screen->widget_count, 0);
    const Widget& abort = net_setup_screen->items[NSW_ABORT];
    hl::script_left_click(abort.x + abort.width / 2, abort.y + abort.height / 2);
    hl::script_wait(50);
    game_fsm.step();
    EXPECT_EQ(net_setup_screen->from_battles, 1);
    EXPECT_EQ(game_fsm.state, st_battle_setup);
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// A game folder where nothing can be written. (The check of writability is replaced: a folder's
// mode does not stop root writing, and a read-only mount needs privileges.) Start-up says on the
// standard error which folder is not writable and what is lost, not that a folder is missing; the
// title's first showing has a box over it that tells the player, whose OK brings the title back;
// the next showing has none.
TEST_F(GameFlow, AnUnwritableGameFolderIsToldOnTheStandardErrorAndOnceOnScreen) {
    std::filesystem::remove_all(std::filesystem::path(folder.path()) / "save");
    platform::set_folder_write_check([](const std::string&) { return false; });
    testing::internal::CaptureStderr();
    const bool writable = check_game_folders();
    open_log_files();
    const std::string err = testing::internal::GetCapturedStderr();
    platform::set_folder_write_check(nullptr);
    EXPECT_FALSE(writable);
    EXPECT_NE(err.find("halcy: no logs are written: the folder " + folder.path() + "/log is not writable\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("halcy: games cannot be saved: the game folder " + folder.path() + " is not writable\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("missing"), std::string::npos) << err;

    const unsigned closes = popup_sm->closes;
    game_fsm.state = st_game_init;
    hl::script_wait(300);
    hl::script_left_click(300, 275); // the box's OK
    game_fsm.step();
    EXPECT_EQ(popup_sm->closes, closes + 1) << "the box was shown and closed";
    EXPECT_EQ(game_fsm.state, st_game_init);
    dump_page("unwritable_folder.pcx");
    hl::script_wait(300);
    hl::script_key(platform::VK_ESCAPE);
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
    EXPECT_EQ(popup_sm->closes, closes + 1) << "told once";

    // A writable folder again, for the tests after this one.
    told_unwritable_save_folder = false;
    platform::ensure_game_folders();
    EXPECT_TRUE(check_game_folders());
    EXPECT_TRUE(unwritable_save_folder.empty());
}

} // namespace
