// The whole program in process over the sample kit, driven by scripted mouse and key input through
// the headless back end and the real state machine: a hot-seat battle through two full turns of
// both humans, Esc during a battle and outside one, and the screens not built yet, each reached the
// way a player reaches it and left again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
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
#include "rules/city_capture.h"
#include "rules/ground_turn.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/world_reset.h"
#include "screens/net_setup_screen.h"
#include "screens/battles_screen.h"
#include "screens/chat_screen.h"
#include "screens/landing_screen.h"
#include "screens/orders_screen.h"
#include "screens/save_load_screen.h"
#include "screens/turn_summary.h"
#include "screens/war_setup_screen.h"
#include "shell/cursor.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/support/kit_battle.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/byte_io.h"
#include "world/game_query.h"
#include "world/unit_utils.h"
#include "world/game_state.h"
#include "world/planet_owner.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/world_builder.h"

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
    EXPECT_TRUE(recorder.were({}));
}

// A box with one OK that waits for its reader answers Esc as its OK in a battle too: a message over
// the map of the player on turn gives the map back (asking nothing), and the hot-seat hand-over box
// leads on to the next player's summary.
TEST_F(GameFlow, EscAnswersABoxWithOneOkAsItsOkDuringABattle) {
    begin_first_battle(true);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    const int first = player_on_space_turn();

    queue_message_popup("The Fleet have been destroyed!");
    play_script();
    ASSERT_EQ(current_sm, popup_sm);
    ASSERT_TRUE(popup_sm->waits_for_reader());
    key(platform::VK_ESCAPE);
    play_script();
    ASSERT_TRUE(platform::window_exists());
    EXPECT_EQ(current_sm, main_sm) << "Esc did not answer the message";
    EXPECT_EQ(panel_question, nullptr) << "Esc answered the message and asked to quit as well";

    click_slot(slot_of(CMD_END_TURN));
    click_slot(0);
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_turn_control);
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_hotseat_dlg);
    // The box comes up in the next step, whose events then take the Esc.
    key(platform::VK_ESCAPE);
    game_fsm.step();
    ASSERT_TRUE(platform::window_exists());
    ASSERT_EQ(game_fsm.state, st_turn_transit) << "Esc did not answer the hand-over box";
    continue_from_summary();
    if (HasFatalFailure()) return;
    EXPECT_NE(player_on_space_turn(), first);
    EXPECT_TRUE(recorder.were({}));
}

// Esc during a battle asks the Files menu's quit question: No keeps the game and brings back the menu
// it was asked over, Yes ends the program. The help line, which named the button the pointer was on,
// names nothing once the question stands there.
TEST_F(GameFlow, EscDuringABattleAsksBeforeItQuits) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    ASSERT_EQ(menu_mode, MENU_MAIN_MODE);
    mainscr_set_text_line("Planet Inventory", 0);

    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    play_script();
    ASSERT_TRUE(platform::window_exists()) << "Esc did not end the battle";
    ASSERT_NE(panel_question, nullptr);
    EXPECT_STREQ(panel_question, ui_string(312));
    EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);
    EXPECT_STREQ(field_text(MW_HELP), "");

    // No: the main menu it was asked over, the battle goes on.
    click_slot(1);
    play_script();
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    EXPECT_EQ(slot_of(CMD_END_TURN), 11);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);

    // Esc again, Yes: the program ends.
    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    click_slot(0);
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
    EXPECT_TRUE(recorder.were({}));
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

// Esc on each screen with an Exit or Cancel button goes back as that button does, here to the map;
// in a battle Shift+F9 to Shift+F12 ask the quit question as Esc does on the map, and No keeps the
// game.
TEST_F(GameFlow, EscLeavesEachScreenByItsExitAndTheQuittingKeysAskFirst) {
    reach_map();
    if (HasFatalFailure()) return;
    const struct Case {
        const char* what;
        int menu, command;
        ScreenSM** screen;
    } cases[] = {
        {"Unit Inventory", MENU_MAIN_MODE, CMD_UNIT_INVENTORY, &unit_inventory_sm},
        {"Planet Inventory", MENU_MAIN_MODE, CMD_PLANET_INVENTORY, &planet_inventory_sm},
        {"Ship Info", MENU_MAIN_MODE, CMD_SHIP_INFO, &ship_info_sm},
        {"Race Statistics", MENU_MAIN_MODE, CMD_RACE_STATISTICS, &casualty_sm},
        {"Diplomacy", MENU_MAIN_MODE, CMD_DIPLOMACY, &diplomacy_sm},
        {"Purchase", MENU_MAIN_MODE, CMD_PURCHASE_UNIT, &purchase_sm},
        {"Save", MENU_SAVE_LOAD_QUIT_MODE, CMD_SAVE_GAME, &save_sm},
        {"Load", MENU_SAVE_LOAD_QUIT_MODE, CMD_LOAD_GAME, &load_sm},
        {"Examine", MENU_UNIT_MODE, CMD_EXAMINE_UNIT, &unit_info_sm},
        {"Landing", MENU_UNIT_MODE, CMD_LAND_ON_PLANET, &landing_sm},
    };
    const int me = player_on_space_turn();
    Unit* unit = nullptr;
    for (Unit* u = players[me].units; u && !unit; u = u->next_of_player)
        if (u->map == &space_map) unit = u;
    ASSERT_NE(unit, nullptr);
    // A transport next to a planet opens the landing screen; Esc there launches it again, as Exit.
    Unit* transport = nullptr;
    for (Unit* u = players[me].units; u && !transport; u = u->next_of_player) {
        MapRecord* planet = nullptr;
        if (u->map == &space_map && is_transport_type(u->type) && lu_able_to_land(u, &planet)) transport = u;
    }
    ASSERT_NE(transport, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.menu == MENU_UNIT_MODE) {
            game_state.selected_unit = c.command == CMD_LAND_ON_PLANET ? transport : unit;
            select_menu(MENU_UNIT_MODE);
        } else {
            select_menu(c.menu);
        }
        const int slot = slot_of(c.command);
        ASSERT_GE(slot, 0);
        click_slot(slot);
        play_script();
        ASSERT_EQ(current_sm, *c.screen);
        key(platform::VK_ESCAPE);
        play_script();
        EXPECT_EQ(current_sm, main_sm);
        EXPECT_TRUE(platform::window_exists());
        EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
    }
    for (const uint32_t vk : {platform::VK_F9, platform::VK_F10, platform::VK_F11, platform::VK_F12}) {
        SCOPED_TRACE(vk);
        select_menu(MENU_MAIN_MODE);
        hl::script_key_down(platform::VK_SHIFT);
        key(vk);
        hl::script_key_up(platform::VK_SHIFT);
        hl::script_wait(30);
        play_script();
        ASSERT_TRUE(platform::window_exists()) << "the key did not end the battle";
        ASSERT_NE(panel_question, nullptr);
        EXPECT_STREQ(panel_question, ui_string(312));
        click_slot(1); // No
        play_script();
        EXPECT_EQ(panel_question, nullptr);
    }
    EXPECT_TRUE(recorder.were({}));
}

// A network machine that waits for another machine's side has no commands on its panel, but leaving
// the game is no game action: Esc and the quitting keys ask "Quit Game?" there too, No brings back
// the panel that names whom the game waits for, and Yes ends the program (which the other machines
// see as a player leaving).
TEST_F(GameFlow, AMachineWaitingForAnotherMachinesSideCanQuitByKeys) {
    reach_map();
    if (HasFatalFailure()) return;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    ASSERT_EQ(slot_of(CMD_END_TURN), -1) << "a waiting machine offers no game action";
    // A click on an empty slot of the waiting panel does nothing.
    click_slot(0);
    play_script();
    EXPECT_EQ(panel_question, nullptr);

    for (const uint32_t vk : {platform::VK_ESCAPE, platform::VK_F9, platform::VK_F12}) {
        SCOPED_TRACE(vk);
        const bool shifted = vk != platform::VK_ESCAPE;
        if (shifted) hl::script_key_down(platform::VK_SHIFT);
        key(vk);
        if (shifted) hl::script_key_up(platform::VK_SHIFT);
        hl::script_wait(30);
        play_script();
        ASSERT_TRUE(platform::window_exists());
        ASSERT_NE(panel_question, nullptr) << "the quitting key was not heard while waiting";
        EXPECT_STREQ(panel_question, ui_string(312));
        EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);
        EXPECT_EQ(slot_of(CMD_END_TURN), -1);

        // No: the waiting panel again, still without game actions.
        click_slot(1);
        play_script();
        EXPECT_EQ(panel_question, nullptr);
        EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), -1);
        EXPECT_EQ(slot_of(CMD_END_TURN), -1);
        EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
    }

    // Esc again, Yes: the program ends.
    key(platform::VK_ESCAPE);
    click_slot(0);
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
    EXPECT_TRUE(recorder.were({}));
}

// A notice over the map of a machine that waits for another machine's side (a player who left) is a
// box with one OK: Esc answers it as that OK does and asks "Quit Game?"; with the question already on
// the panel, Esc answers the notice and the question stays.
TEST_F(GameFlow, EscOnANoticeOverTheWaitingMapAnswersItAndAsksToLeave) {
    reach_map();
    if (HasFatalFailure()) return;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    const char* left = "A player has left the game: the computer plays the Fleet side.";
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "the question already asked" : "no question yet");
        post_notice(left);
        ASSERT_TRUE(notice_holds(left));
        EXPECT_EQ(quit_question_while_waiting(), asked);
        key(platform::VK_ESCAPE);
        play_script();
        ASSERT_TRUE(platform::window_exists());
        EXPECT_FALSE(notice_shown()) << "Esc left the notice up: " << notice_text();
        EXPECT_TRUE(quit_question_while_waiting());
        EXPECT_STREQ(panel_question, ui_string(312));
        EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);
    }
    click_slot(1); // No
    play_script();
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
    EXPECT_TRUE(recorder.were({}));
}

// A machine that shows the other sides' moves (a replayed computer's ground war: one move after the
// other, each pumping the input under the pump's latch) keeps F5 and Esc pressed meanwhile and
// serves them at the event loop's next pass: a player's chat screen opens, a watcher is told that it
// cannot chat, and Esc asks "Quit Game?", which No answers between two moves.
TEST_F(GameFlow, F5AndEscPressedWhileAnotherSidesMoveIsShownAreServedAfterIt) {
    reach_map();
    if (HasFatalFailure()) return;
    // Every poll of the session shows a move (a pause that pumps the input), until `moves` were
    // shown; then the event loop is left.
    struct ReplayingNet : NetPort {
        int local = -1;
        int moves = 0;
        int shown = 0;
        int mpp_local_player() override { return local; }
        int MPP_check_messages() override {
            if (busy_latch) return 0;
            if (shown < moves) {
                ++shown;
                pause_ms(400);
            } else {
                leave_event_loop = 1;
            }
            return 0;
        }
    } net;
    const test::InstalledPort installed(net_slot, &net);
    const int me = player_on_space_turn();
    int other = -1;
    for (int p = 0; p < NumPlayers; ++p)
        if (p != me) other = p;
    ASSERT_GE(other, 0);
    players[other].human = 1;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    const char* cannot_chat = "This machine watches the game: it cannot chat";
    // Runs the event loop through `moves` shown moves with the key pressed 100 ms into the first.
    const auto key_in_move = [&](uint32_t vk, int moves) {
        net.shown = 0;
        net.moves = moves;
        hl::script_wait(100);
        key(vk);
        game_fsm.fsm_run_events();
        EXPECT_EQ(net.shown, moves);
        EXPECT_EQ(hl::script_remaining(), 0u) << "the key came after the moves";
    };

    // A watcher: F5 tells it on the message line.
    net.local = -1;
    key_in_move(platform::VK_F5, 2);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_STREQ(message_text(), cannot_chat);
    clear_message();

    // A player: F5 opens the chat screen; its Exit comes back.
    net.local = me;
    key_in_move(platform::VK_F5, 2);
    ASSERT_EQ(current_sm, chat_sm);
    key(platform::VK_ESCAPE);
    play_script();
    ASSERT_EQ(current_sm, main_sm);

    // Esc asks "Quit Game?"; No, clicked while the next move is shown, gives the waiting panel back.
    key_in_move(platform::VK_ESCAPE, 2);
    ASSERT_TRUE(platform::window_exists());
    EXPECT_TRUE(quit_question_while_waiting()) << "Esc was not heard while a move was shown";
    EXPECT_STREQ(panel_question, ui_string(312));
    net.shown = 0;
    net.moves = 1;
    hl::script_wait(100);
    click_slot(1);
    game_fsm.fsm_run_events();
    EXPECT_EQ(hl::script_remaining(), 0u);
    EXPECT_FALSE(quit_question_while_waiting()) << "No was not heard while a move was shown";
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
    EXPECT_TRUE(recorder.were({}));
}

// A key kept while a move is shown acts on the map it was pressed on: when the move brings a box
// first (the message of a side's loss, a notice), the key is dropped. The box stays up unanswered,
// no "Quit Game?" is asked and no chat screen opens, then or after the box is answered.
TEST_F(GameFlow, AKeyPressedWhileAMoveIsShownIsDroppedWhenABoxComesFirst) {
    reach_map();
    if (HasFatalFailure()) return;
    // Every poll of the session shows a move (a pause that pumps the input); the first move brings
    // the box, as a replayed attack brings the message of the side it ends; then the event loop is
    // left.
    struct ReplayingNet : NetPort {
        int moves = 0;
        int shown = 0;
        std::function<void()> bring_box;
        int mpp_local_player() override { return player_on_space_turn(); }
        int MPP_check_messages() override {
            if (busy_latch) return 0;
            if (shown < moves) {
                ++shown;
                pause_ms(400);
                if (shown == 1 && bring_box) bring_box();
            } else {
                leave_event_loop = 1;
            }
            return 0;
        }
    } net;
    const test::InstalledPort installed(net_slot, &net);
    const int me = player_on_space_turn();
    for (int p = 0; p < NumPlayers; ++p)
        if (p != me) players[p].human = 1;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    const char* lost = "The campaign is lost!\nYou may watch the war go on; Esc leaves.";
    const char* left = "A player has left the game: the computer plays the Fleet side.";
    const struct {
        const char* box;
        std::function<void()> bring;
        std::function<bool()> up;
        std::function<void()> answer;
    } boxes[] = {
        {"a message that waits for its reader", [&] { queue_message_popup(lost); },
         [&] { return current_sm == popup_sm && std::string(popup_sm->message) == lost; },
         [&] {
             click(popup_sm->widget_array[1]);
             play_script();
         }},
        {"a notice", [&] { post_notice(left); }, [&] { return notice_holds(left); }, [&] { close_notice(); }},
    };
    for (const auto& b : boxes) {
        for (const uint32_t vk : {platform::VK_ESCAPE, platform::VK_F5}) {
            SCOPED_TRACE(std::string(b.box) + (vk == platform::VK_ESCAPE ? ", Esc" : ", F5"));
            net.shown = 0;
            net.moves = 2;
            net.bring_box = b.bring;
            hl::script_wait(100);
            key(vk);
            game_fsm.fsm_run_events();
            EXPECT_EQ(hl::script_remaining(), 0u) << "the key came after the moves";
            ASSERT_TRUE(platform::window_exists());
            EXPECT_TRUE(b.up()) << "the box was answered by a key pressed before it showed";
            EXPECT_FALSE(quit_question_while_waiting());
            EXPECT_EQ(panel_question, nullptr);
            EXPECT_NE(current_sm, chat_sm);
            b.answer();
            ASSERT_EQ(current_sm, main_sm);
            EXPECT_FALSE(notice_shown());
            // Nothing of the key is served later.
            net.shown = 0;
            net.moves = 1;
            net.bring_box = nullptr;
            game_fsm.fsm_run_events();
            EXPECT_EQ(current_sm, main_sm);
            EXPECT_FALSE(quit_question_while_waiting());
            EXPECT_EQ(panel_question, nullptr);
        }
    }
    // Without a box the key acts on the map as before.
    net.shown = 0;
    net.moves = 2;
    hl::script_wait(100);
    key(platform::VK_ESCAPE);
    game_fsm.fsm_run_events();
    EXPECT_TRUE(quit_question_while_waiting()) << "Esc was not heard while a move was shown";
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
    EXPECT_TRUE(recorder.were({}));
}

// The box that tells a network player its side is out says that Esc leaves: on that box (and on any
// later one that waits for its reader over the waiting map) Esc answers the box as its OK does and
// asks "Quit Game?" on the panel, whose Yes ends the program. A message held for after the box's OK
// takes its place, and the question waits on the panel under it. The box's OK answers it as before,
// asking nothing.
TEST_F(GameFlow, EscOnTheBoxOfALostSideAsksToLeaveAndYesLeaves) {
    reach_map();
    if (HasFatalFailure()) return;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    const char* lost = "The campaign is lost!\nYou may watch the war go on; Esc leaves.";
    const auto show_box = [&](std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            queue_message_popup(text);
        play_script();
        ASSERT_EQ(current_sm, popup_sm);
        ASSERT_TRUE(popup_sm->waits_for_reader());
    };

    // OK answers the box and asks nothing.
    show_box({lost});
    if (HasFatalFailure()) return;
    click(popup_sm->widget_array[1]);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(panel_question, nullptr);

    // Esc with a message held after the box: that message takes the box's place, the question waits
    // on the panel under it and stands once the message's OK brings the map back; No keeps the game.
    show_box({lost, "The Fleet have been destroyed!"});
    if (HasFatalFailure()) return;
    key(platform::VK_ESCAPE);
    play_script();
    ASSERT_TRUE(platform::window_exists());
    EXPECT_EQ(current_sm, popup_sm);
    EXPECT_STREQ(popup_sm->message, "The Fleet have been destroyed!");
    click(popup_sm->widget_array[1]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    EXPECT_STREQ(panel_question, ui_string(312));
    EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);
    click_slot(1);
    play_script();
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);

    // Esc on the box alone: the map with the question; Yes ends the program.
    show_box({lost});
    if (HasFatalFailure()) return;
    key(platform::VK_ESCAPE);
    play_script();
    ASSERT_EQ(current_sm, main_sm) << "Esc did not answer the box";
    EXPECT_STREQ(panel_question, ui_string(312));
    EXPECT_EQ(slot_of(CMD_QUIT_CONFIRMED), 0);
    click_slot(0);
    EXPECT_THROW(play_script(), platform::ProcessExit);
    EXPECT_TRUE(recorder.were({}));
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
    EXPECT_TRUE(recorder.were({}));
}

// Whether the page shows nothing but the message box: every pixel outside the box's frame has the
// colour of the blank screen, and the emblem's place inside it is not empty.
bool only_the_box_shows(const PopupSM& box) {
    const uint8_t* page = screen_bitmap.pixels;
    const uint8_t blank = page[0];
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in_box = x >= 112 && x < 531 && y >= 189 && y < 311;
            if (!in_box && page[y * 640 + x] != blank) return false;
        }
    int emblem = 0;
    for (int y = 210; y < 246; ++y)
        for (int x = 126; x < 169; ++x)
            emblem += page[y * 640 + x] != page[208 * 640 + 124];
    return box.icon_race >= 0 && emblem > 0;
}

// A war of race 0, human, and race 3, human or not, with one computer race drawn at random.
void set_up_war(bool second_human) {
    WarSetup& s = game_state.war_setup;
    set_war_setup_defaults(s);
    for (int r = 0; r < NUM_RACES; ++r)
        s.race_present[r] = 0, s.race_human[r] = 0;
    s.race_present[0] = 1, s.race_human[0] = 1;
    s.race_present[3] = 1, s.race_human[3] = second_human ? 1 : 0;
    s.expansion = 0;
    s.random_ai_players = 1;
}

// A new war forgets the rules' hold on the battle before it: the movement highlight of a unit
// selected in the battle names the battle's map view, which the war frees; the war's first
// selection would otherwise clear the old highlight in freed memory.
TEST_F(GameFlow, ANewWarBegunWithABattlesUnitSelectedKeepsNothingOfTheBattlesView) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    ASSERT_NE(space_map.view, nullptr);
    highlight_view = space_map.view;
    set_up_war(false);
    ASSERT_EQ(start_war(), 0);
    EXPECT_EQ(highlight_view, nullptr);
}

// Every way into the next game starts that game whole. A war begun on the War Setup screen with a
// unit line on its map, given up by Files > Battles and its "Quit Game?" answered Yes; then the
// Battles screen's first battle, Begin: it has its two sides (the war's mark made the builder add
// none, and the battle ended at once), and its map shows the main menu with nothing of the war's
// question or unit line. A war after that battle is a war again.
TEST_F(GameFlow, ABattleAfterAWarAndAWarAfterItStartWhole) {
    const auto give_up_for = [&](int command, ScreenSM* screen) {
        select_menu(MENU_SAVE_LOAD_QUIT_MODE);
        click_slot(slot_of(command));
        play_script();
        ASSERT_STREQ(panel_question, ui_string(312));
        click_slot(0);
        play_script();
        ASSERT_EQ(current_sm, screen);
    };
    const auto to_the_map = [&] {
        for (int i = 0; i < 20 && game_fsm.state != st_turn_transit; ++i)
            game_fsm.step();
        continue_from_summary();
    };
    set_up_war(false);
    ASSERT_EQ(start_war(), 0);
    game_fsm.state = st_turn_control;
    to_the_map();
    if (HasFatalFailure()) return;
    // The unit line as a selection in the war leaves it.
    mainscr_set_selected_line_for_hex(current_map, -1, players[player_on_space_turn()].race, "AA / AA (10)", 0);
    ASSERT_STRNE(field_text(MW_SELECTED), "");
    give_up_for(CMD_BATTLES_SCREEN, battles_sm);
    if (HasFatalFailure()) return;

    begin_first_battle(false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(game_state.random_war, 0);
    EXPECT_EQ(NumPlayers, 2);
    continue_from_summary();
    if (HasFatalFailure()) return;
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_STREQ(field_text(MW_SELECTED), "") << "the war's unit line";
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    EXPECT_GE(slot_of(CMD_END_TURN), 0);

    give_up_for(CMD_WARS_SCREEN, war_setup_sm);
    if (HasFatalFailure()) return;
    set_up_war(false);
    ASSERT_EQ(start_war(), 0);
    EXPECT_EQ(game_state.random_war, 1);
    game_fsm.state = st_turn_control;
    to_the_map();
    EXPECT_TRUE(recorder.were({}));
}

// A game without a human plays fast with the computer's moves shown whatever the player chose; the
// game after it, a battle, a war or a load, plays at the player's own pace again, and the
// preferences written while it runs keep the player's pace. Nor does a
// conquest the computer-only game left entered (given up from its message) follow into the next
// game: its first conquest would be reported as entered twice, or announced to a network game that
// is gone.
TEST_F(GameFlow, TheGameAfterAComputerOnlyGameHasThePlayersPaceAndNoConquestOfIt) {
    const auto computer_only_battle = [&] {
        game_state.scenario_index = 0;
        ASSERT_EQ(start_scenario(0, 0), 0);
        ASSERT_EQ(game_query.first_human_player(), -1);
        ASSERT_TRUE(game_state.flags & GF_FAST);
        ASSERT_FALSE(game_state.flags & GF_HIDE_COMPUTER_MOVES);
        conquest_pending = 1;
        conquest_announce = 1;
    };
    const auto players_pace = [&](const char* game) {
        EXPECT_FALSE(game_state.flags & GF_FAST) << game;
        EXPECT_TRUE(game_state.flags & GF_HIDE_COMPUTER_MOVES) << game;
        EXPECT_EQ(conquest_pending, 0) << game;
        EXPECT_EQ(conquest_announce, 0) << game;
    };
    game_state.flags = (game_state.flags & ~GF_FAST) | GF_HIDE_COMPUTER_MOVES;
    game_state.scenario_index = 0;
    ASSERT_EQ(start_scenario(1, 0), 0);
    const std::vector<uint8_t> human_battle = save_game_image("human battle", 0);
    ASSERT_FALSE(human_battle.empty());

    computer_only_battle();
    if (HasFatalFailure()) return;
    // The preferences written while it runs (at the program's end, or by F6) keep the player's pace.
    save_preferences();
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    load_preferences();
    EXPECT_FALSE(game_state.flags & GF_FAST) << "the preferences";
    EXPECT_TRUE(game_state.flags & GF_HIDE_COMPUTER_MOVES) << "the preferences";
    ASSERT_EQ(start_scenario(1, 0), 0);
    players_pace("a battle");

    computer_only_battle();
    if (HasFatalFailure()) return;
    set_up_war(false);
    ASSERT_EQ(start_war(), 0);
    players_pace("a war");

    computer_only_battle();
    if (HasFatalFailure()) return;
    ASSERT_EQ(load_game_image(human_battle), 0);
    players_pace("a load");
    EXPECT_TRUE(recorder.were({}));
}

// A saved network game loads with the hiding of computer moves and the supply rule it was saved
// with, whatever this machine's player had; the preferences written while it runs keep the
// player's own values, and the game after it has them back.
TEST_F(GameFlow, ALoadedNetworkGamePlaysByItsSettingsAndThePreferencesKeepThePlayers) {
    constexpr uint32_t BOTH = GF_HIDE_COMPUTER_MOVES | GF_SUPPLY;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the player's own settings on" : "the player's own settings off");
        game_state.flags = own ? game_state.flags | BOTH : game_state.flags & ~BOTH;
        game_state.scenario_index = 0;
        ASSERT_EQ(start_scenario(1, 0), 0);
        // The network game's save: it played by the other values.
        const uint32_t player = game_state.flags;
        game_state.flags = (own ? player & ~BOTH : player | BOTH) | GF_NETWORK;
        // It holds the provider and session its machines meet again in.
        std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "TCP");
        std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s", "Duel");
        game_state.net_slot = 0;
        const std::vector<uint8_t> network_save = save_game_image("network", 0);
        game_state.flags = player;
        ASSERT_FALSE(network_save.empty());

        ASSERT_EQ(load_game_image(network_save), 0);
        EXPECT_EQ(game_state.flags & BOTH, own ? 0u : BOTH) << "the loaded game's settings";
        save_preferences();
        const uint32_t loaded = game_state.flags;
        game_state.flags ^= BOTH;
        load_preferences();
        EXPECT_EQ(game_state.flags & BOTH, own ? BOTH : 0u) << "the preferences";
        game_state.flags = loaded & ~GF_NETWORK;
        ASSERT_EQ(start_scenario(1, 0), 0);
        EXPECT_EQ(game_state.flags & BOTH, own ? BOTH : 0u) << "the next game";
    }
    EXPECT_TRUE(recorder.were({}));
}

// A machine with its player's own settings loads a game saved with others. The loaded game plays by
// those of its file that belong to the game (what it starts from: the computer's skill, its starting
// RPs, RPs Only, war between computers, the supply rule, the DEADLY races; the hiding of computer
// moves; the war set-up) and keeps this machine's own (the volumes and sound, what the map shows,
// the all-tech code, autosave). What it takes holds for that game only: log\pref.dat written
// while it runs keeps the player's own, and the player has them back when the game goes, by a new
// war begun from the War Setup screen or by the front end it was left for (Files > Battles, the
// verdict).
TEST_F(GameFlow, ALoadedGamePlaysByItsFilesSettingsForThatGameOnly) {
    struct Setting {
        const char* name;
        bool game; // the loaded game plays by the file's value; else this machine's own stays
        int own, saved;
        std::function<int(const GameState&)> get;
        std::function<void(GameState&, int)> set;
        std::function<int(const Preferences&)> stored; // null: log\pref.dat does not keep it
    };
    struct Access {
        std::function<int(const GameState&)> get;
        std::function<void(GameState&, int)> set;
    };
    const auto bit = [](uint32_t GameState::*word, uint32_t b) {
        return Access{[=](const GameState& g) { return (g.*word & b) ? 1 : 0; },
                      [=](GameState& g, int on) { g.*word = on ? g.*word | b : g.*word & ~b; }};
    };
    const auto field = [](int32_t GameState::*f) {
        return Access{[=](const GameState& g) { return g.*f; }, [=](GameState& g, int v) { g.*f = v; }};
    };
    const auto setting = [](const char* name, bool game, int own, int saved, const Access& a,
                            std::function<int(const Preferences&)> stored = nullptr) {
        return Setting{name, game, own, saved, a.get, a.set, std::move(stored)};
    };
    const Scenario& battle = scenario_table[0];
    int deadly = 0;
    while (deadly == battle.side_a || deadly == battle.side_b)
        ++deadly;
    const Setting settings[] = {
        setting("the computer's skill", true, 2, 4, field(&GameState::ai_skill),
                [](const Preferences& p) { return p.ai_skill; }),
        setting("the computer's starting RPs", true, 100, 200, field(&GameState::ai_rp_percent)),
        setting("RPs Only", true, 0, 1, bit(&GameState::flags2, GF2_RP_ONLY),
                [](const Preferences& p) { return p.flags[7]; }),
        setting("war between computers", true, 0, 1, bit(&GameState::flags2, GF2_AIWAR)),
        setting("supply", true, 1, 0, bit(&GameState::flags, GF_SUPPLY),
                [](const Preferences& p) { return p.flags[1]; }),
        setting("computer moves hidden", true, 1, 0, bit(&GameState::flags, GF_HIDE_COMPUTER_MOVES),
                [](const Preferences& p) { return p.flags[0]; }),
        setting("a DEADLY race", true, 0, 1,
                {[=](const GameState& g) { return g.deadly_races[deadly]; },
                 [=](GameState& g, int v) { g.deadly_races[deadly] = v; }}),
        setting("the war's map size", true, 1, 3,
                {[](const GameState& g) { return g.war_setup.mapsize; },
                 [](GameState& g, int v) { g.war_setup.mapsize = v; }},
                [](const Preferences& p) { return p.war_setup.mapsize; }),
        setting("genocide", true, 1, 0,
                {[](const GameState& g) { return g.war_setup.genocide; },
                 [](GameState& g, int v) { g.war_setup.genocide = v; }},
                [](const Preferences& p) { return p.war_setup.genocide; }),
        setting("a race's starting RP level", true, 1, 4,
                {[](const GameState& g) { return static_cast<int>(g.war_setup.RP[0]); },
                 [](GameState& g, int v) { g.war_setup.RP[0] = static_cast<uint16_t>(v); }},
                [](const Preferences& p) { return static_cast<int>(p.war_setup.RP[0]); }),
        setting("computer ground wars shown", false, 0, 1, bit(&GameState::flags2, GF2_SHOW_AI_GROUND)),
        setting("all tech", false, 0, 1, bit(&GameState::flags2, GF2_ALL_TECH),
                [](const Preferences& p) { return p.flags[6]; }),
        setting("tech levels shown", false, 0, 1, bit(&GameState::flags, GF_SHOW_TECH_LEVELS),
                [](const Preferences& p) { return p.flags[2]; }),
        setting("sound effects", false, 1, 0, bit(&GameState::flags, GF_SOUND_EFFECTS),
                [](const Preferences& p) { return p.flags[4]; }),
        setting("music", false, 0, 1, bit(&GameState::flags, GF_MUSIC),
                [](const Preferences& p) { return p.flags[5]; }),
        setting("the sound volume", false, 100, 20, field(&GameState::sound_volume),
                [](const Preferences& p) { return p.sound_volume; }),
        setting("the music volume", false, 100, 40, field(&GameState::music_volume),
                [](const Preferences& p) { return p.music_volume; }),
        setting("autosave", false, 1, 0, bit(&GameState::flags, GF_AUTOSAVE)),
    };
    const auto expect_own = [&](const char* when) {
        for (const Setting& s : settings)
            EXPECT_EQ(s.get(game_state), s.own) << s.name << ", " << when;
    };
    const auto expect_stored_own = [&](const char* when) {
        save_preferences();
        const std::string bytes = folder.read("log/pref.dat");
        ASSERT_EQ(bytes.size(), PREFERENCES_SIZE) << when;
        Preferences written;
        ByteReader r(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        read_preferences(r, written);
        for (const Setting& s : settings)
            if (s.stored) {
                EXPECT_EQ(s.stored(written), s.own) << s.name << " in log\\pref.dat, " << when;
            }
    };
    const struct {
        const char* end;
        std::function<void()> leave;
    } ends[] = {
        {"a new war from the War Setup screen",
         [] {
             reset_game_world(); // Files > Wars
             ASSERT_EQ(start_war(), 0);
         }},
        {"the front end (Files > Battles, the verdict)", [] { reset_game_world(); }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.end);
        // The player's own settings, a war set-up among them; the game saved with the others.
        set_up_war(false);
        for (const Setting& s : settings)
            s.set(game_state, s.own);
        ASSERT_EQ(start_scenario(1, 0), 0);
        for (const Setting& s : settings)
            s.set(game_state, s.saved);
        const std::vector<uint8_t> image = save_game_image("other settings", 0);
        for (const Setting& s : settings)
            s.set(game_state, s.own);
        ASSERT_FALSE(image.empty());

        ASSERT_EQ(load_game_image(image), 0) << last_load_refusal();
        for (const Setting& s : settings)
            EXPECT_EQ(s.get(game_state), s.game ? s.saved : s.own) << s.name << ", in the loaded game";
        expect_stored_own("while the loaded game runs");

        e.leave();
        expect_own("after the loaded game");
        expect_stored_own("after the loaded game");
    }
    EXPECT_TRUE(recorder.were({}));
}

// F3 switches the auto-save on the map screen, whose message line says so; on another screen (the
// Load screen) it neither switches it unseen nor draws the map screen's message over that screen.
// Back on the map from a screen, the help line names nothing: it told of the button that opened it.
TEST_F(GameFlow, F3ActsOnTheMapOnlyAndTheHelpLineIsEmptyOnTheReturn) {
    reach_map();
    if (HasFatalFailure()) return;
    const uint32_t autosave = game_state.flags & GF_AUTOSAVE;
    select_menu(MENU_SAVE_LOAD_QUIT_MODE);
    point_at(first_command_button[slot_of(CMD_LOAD_GAME)]);
    play_script();
    const std::string load_help = field_text(MW_HELP);
    ASSERT_NE(load_help, "");
    click_slot(slot_of(CMD_LOAD_GAME));
    play_script();
    ASSERT_EQ(current_sm, load_sm);
    const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    key(platform::VK_F3);
    play_script();
    EXPECT_EQ(game_state.flags & GF_AUTOSAVE, autosave);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), screen_bitmap.pixels)) << "the Load screen was drawn over";

    click(static_cast<SaveLoadSM*>(load_sm)->items[SLW_CANCEL]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    EXPECT_NE(field_text(MW_HELP), load_help);
    key(platform::VK_F3);
    play_script();
    EXPECT_NE(game_state.flags & GF_AUTOSAVE, autosave);
    EXPECT_STREQ(message_text(), ui_string(autosave ? 236 : 235));
    EXPECT_TRUE(recorder.were({}));
}

// Hot-seat play comes from the game that starts, whatever came before: a hot-seat battle, then a war
// with one human (no hand-over box between its turns), a war with two humans (the box between
// them, over a blank page with the emblem of the race whose turn comes), and the hot-seat battle
// loaded again from its save.
TEST_F(GameFlow, HotSeatComesFromTheGameThatStarts) {
    begin_first_battle(true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(game_state.flags & GF_HOT_SEAT);
    const std::vector<uint8_t> hot_seat_save = save_game_image("hot seat", 0);
    ASSERT_FALSE(hot_seat_save.empty());

    for (const bool second_human : {false, true}) {
        SCOPED_TRACE(second_human ? "a war with two humans" : "a war with one human");
        set_up_war(second_human);
        ASSERT_EQ(start_war(), 0);
        EXPECT_EQ((game_state.flags & GF_HOT_SEAT) != 0, second_human);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit);
        continue_from_summary();
        if (HasFatalFailure()) return;
        const int first = player_on_space_turn();
        end_turn_by_panel();
        if (HasFatalFailure()) return;
        game_fsm.step();
        if (!second_human) {
            EXPECT_EQ(game_fsm.state, st_turn_transit) << "one human: the next summary, no box";
            continue;
        }
        ASSERT_EQ(game_fsm.state, st_hotseat_dlg);
        const int next = player_on_space_turn();
        EXPECT_NE(next, first);
        EXPECT_TRUE(players[next].human);
        click(popup_sm->widgets[1]);
        game_fsm.step();
        // The box was up during that step: its page is the one shown before the OK.
        EXPECT_EQ(game_fsm.state, st_turn_transit);
    }

    ASSERT_EQ(load_game_image(hot_seat_save), 0);
    EXPECT_TRUE(game_state.flags & GF_HOT_SEAT) << "the loaded battle has its two humans";
    test::expect_no_reports(recorder);
}

// Shift+F4 hands a side over in the game that runs: pressed before any game (on the title), it is
// not kept for the first game, whose human plays on as a human after its first turn.
TEST_F(GameFlow, ShiftF4BeforeAnyGameHandsNoSideOverInTheFirst) {
    ASSERT_TRUE(game_state.flags & GF_NO_WORLD);
    hl::script_key_down(platform::VK_SHIFT);
    key(platform::VK_F4);
    hl::script_key_up(platform::VK_SHIFT);
    play_script();
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(game_state.flags2 & GF2_SWAP_HUMAN);
    continue_from_summary();
    if (HasFatalFailure()) return;
    const int first = player_on_space_turn();
    end_turn_by_panel();
    if (HasFatalFailure()) return;
    game_fsm.step();
    EXPECT_TRUE(players[first].human);
    EXPECT_EQ(game_fsm.state, st_turn_transit) << "the human's next turn";
    test::expect_no_reports(recorder);
}

// Shift+F4 hands a side over, and whoever plays each side then decides the hand-over box. In a war
// with one human, a computer side taken by a human while it plays (the keys pressed in its turn)
// makes two humans at the machine: the "End of turn" box comes before each of their turns. The one
// human handing its own side over and a computer side taken leave one human again: no box. In
// hot-seat, a human handing its side over leaves the other human alone, with no box before its
// turns; a computer side taken after that brings the box back. A save made after a side changed
// hands is loaded as the same game.
TEST_F(GameFlow, TheHandOverBoxFollowsTheSidesShiftF4HandsOver) {
    const struct Case {
        const char* what;
        bool hot_seat_war;     // the war's second race is human
        bool human_hands_over; // the first human presses Shift+F4 in its own turn
        bool computer_taken;   // Shift+F4 in the turn of a computer that plays after it
        bool one_turn_between; // ... after one turn of the human left alone
        bool box;              // the hand-over box before the next human turn
    } cases[] = {
        {"one human, a computer taken", false, false, true, false, true},
        {"one human hands over, a computer taken", false, true, true, false, false},
        {"hot-seat, a human hands over", true, true, false, false, false},
        {"hot-seat, a human hands over, then a computer taken", true, true, true, true, true},
    };
    // Presses Shift+F4 once, while the first computer other than `skip` plays its space turn once
    // armed (the computer's moves pump the window's messages); and notes each box shown.
    struct Keys : NetPort {
        int skip = -1, pressed_for = -1;
        bool armed = false;
        std::vector<std::string> boxes;
        void net_service_io() override {
            if (!armed || game_state.space_state != TC_SPACE_TURN || game_state.space_player_state != TC_SPACE_DO_TURN)
                return;
            const int p = game_query.whose_turn(&space_map);
            if (p < 0 || p == skip || players[p].human) return;
            armed = false;
            pressed_for = p;
            // Queued as the keyboard queues them, at once: the script's clock stands still while
            // the computer plays.
            const intptr_t up = 1 | platform::KEY_PREVIOUSLY_DOWN | platform::KEY_TRANSITION_UP;
            platform::post_message(platform::WM_KEYDOWN, platform::VK_SHIFT, 1);
            platform::post_message(platform::WM_KEYDOWN, platform::VK_F4, 1);
            platform::post_message(platform::WM_KEYUP, platform::VK_F4, up);
            platform::post_message(platform::WM_KEYUP, platform::VK_SHIFT, up);
        }
        int MPP_check_messages() override {
            if (popup_sm && current_sm == popup_sm && popup_sm->message[0] &&
                (boxes.empty() || boxes.back() != popup_sm->message))
                boxes.emplace_back(popup_sm->message);
            return 0;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_up_war(c.hot_seat_war);
        ASSERT_EQ(start_war(), 0);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit);
        continue_from_summary();
        if (HasFatalFailure()) return;
        const int first = player_on_space_turn();
        ASSERT_TRUE(players[first].human);
        if (c.human_hands_over) {
            hl::script_key_down(platform::VK_SHIFT);
            key(platform::VK_F4);
            hl::script_key_up(platform::VK_SHIFT);
            play_script();
            ASSERT_TRUE(game_state.flags2 & GF2_SWAP_HUMAN);
        }
        Keys keys;
        keys.skip = c.one_turn_between ? -1 : first;
        keys.armed = c.computer_taken && !c.one_turn_between;
        const test::InstalledPort installed(net_slot, &keys);
        end_turn_by_panel();
        if (HasFatalFailure()) return;
        game_fsm.step();
        if (c.one_turn_between) {
            // The human left alone plays its turn after no box, then the computers play.
            EXPECT_EQ(game_fsm.state, st_turn_transit) << "one human left, no box";
            EXPECT_FALSE(game_state.flags & GF_HOT_SEAT);
            EXPECT_TRUE(keys.boxes.empty());
            continue_from_summary();
            if (HasFatalFailure()) return;
            keys.armed = true;
            end_turn_by_panel();
            if (HasFatalFailure()) return;
            game_fsm.step();
        }
        if (keys.pressed_for != first) {
            EXPECT_EQ(players[first].human != 0, !c.human_hands_over);
        }
        if (c.computer_taken) {
            ASSERT_GE(keys.pressed_for, 0) << "no computer played";
            EXPECT_TRUE(players[keys.pressed_for].human) << "the computer side went to a human";
        }
        EXPECT_EQ((game_state.flags & GF_HOT_SEAT) != 0, c.box);
        const int next = player_on_space_turn();
        ASSERT_TRUE(players[next].human);
        // A save made now holds the state of the players that play now: loaded, it is the same game,
        // and saved again it gives the same bytes.
        const std::vector<uint8_t> saved = save_game_image("handed over", 0);
        ASSERT_EQ(load_game_image(saved), 0);
        EXPECT_EQ((game_state.flags & GF_HOT_SEAT) != 0, c.box);
        EXPECT_TRUE(save_game_image("handed over", 0) == saved) << "saved, loaded and saved again";
        if (!c.box) {
            EXPECT_EQ(game_fsm.state, st_turn_transit) << "the one human's summary, no box";
            EXPECT_TRUE(keys.boxes.empty());
            continue;
        }
        ASSERT_EQ(game_fsm.state, st_hotseat_dlg) << "the box between the two humans";
        // Each of the two humans' turns now starts with the box, its OK leading to the summary.
        for (int turn = 0; turn < 2; ++turn) {
            SCOPED_TRACE(turn);
            if (turn > 0) {
                continue_from_summary();
                if (HasFatalFailure()) return;
                const int before = player_on_space_turn();
                end_turn_by_panel();
                if (HasFatalFailure()) return;
                game_fsm.step();
                ASSERT_EQ(game_fsm.state, st_hotseat_dlg);
                EXPECT_NE(player_on_space_turn(), before);
            }
            keys.boxes.clear();
            const unsigned closes = popup_sm->closes;
            click(popup_sm->widgets[1]);
            game_fsm.step();
            EXPECT_EQ(game_fsm.state, st_turn_transit);
            EXPECT_EQ(popup_sm->closes, closes + 1) << "the box took its OK";
            EXPECT_EQ(keys.boxes, std::vector<std::string>{"End of turn"});
        }
    }
    EXPECT_TRUE(recorder.were({}));
}

// The hand-over box gives nothing of either side away: the page is blank but for the box, whose
// emblem is that of the race whose turn comes.
TEST_F(GameFlow, TheHandOverBoxShowsNothingOfEitherSide) {
    begin_first_battle(true);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    end_turn_by_panel();
    if (HasFatalFailure()) return;
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_hotseat_dlg);
    // The box stays up while the next player has not pressed its OK: the step runs until then, so
    // the page is looked at from inside the event loop, on the first pass.
    bool looked = false;
    const int next = player_on_space_turn();
    struct Look : NetPort {
        std::function<void()> look;
        int MPP_check_messages() override {
            if (look) std::exchange(look, nullptr)();
            return 0;
        }
    } port;
    port.look = [&] {
        looked = true;
        EXPECT_EQ(current_sm, popup_sm);
        EXPECT_STREQ(popup_sm->message, "End of turn");
        EXPECT_EQ(popup_sm->icon_race, players[next].race);
        EXPECT_TRUE(only_the_box_shows(*popup_sm));
        dump_page("hand_over.pcx");
    };
    const test::InstalledPort port_installed(net_slot, &port);
    click(popup_sm->widgets[1]);
    game_fsm.step();
    net_slot.install(nullptr);
    EXPECT_TRUE(looked);
    EXPECT_EQ(game_fsm.state, st_turn_transit);
}

// Every planet and city of the battle passes to the race.
void hand_everything_to(int race) {
    MapRecord* const saved = current_map;
    for (int i = 0; i < planet_count; ++i) {
        MapRecord& planet = planets[i];
        current_map = &planet;
        std::vector<int> hexes;
        for (City* c = planet.cities; c; c = c->next_on_planet)
            if (c->race != race) hexes.push_back(c->hex);
        for (int hex : hexes)
            takeover_city(hex, race, 1);
        if (planet.owner_race != race) transfer_planet(&planet, race);
    }
    current_map = saved;
}

// Every unit of the player dies, the last one as a loss that asks who is out.
void destroy_every_unit_of(int player) {
    for (int guard = 0; guard < 1000 && players[player].units; ++guard)
        kill_unit(players[player].units, 0);
}

// The player's troops on the planets leave the battle quietly, so that no ground war takes a city back.
void remove_ground_units_of(int player) {
    std::vector<Unit*> ground;
    for (Unit* u = players[player].units; u; u = u->next_of_player)
        if (u->map != &space_map) ground.push_back(u);
    for (Unit* u : ground)
        if (u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD)) kill_unit(u, 1);
}

// The ends of a battle, the human winning and losing: at the turn limit, by a conquest found at the
// end of a space turn, and by an elimination (found in the computer's turn, with a click and a key
// already waiting when its message appears). Each message of the end stays until a click made after
// it appeared, and the game then goes on to the ending film after a victory or straight to the intro.
TEST_F(GameFlow, EachEndOfABattleWaitsForThePlayerThenGoesToItsFilm) {
    enum How { TURN_LIMIT, CONQUEST, ELIMINATION };
    const struct Case {
        const char* what;
        How how;
        bool human_wins;
        const char* first_text; // the elimination's message, before the verdict
        const char* verdict;    // "%s": the winner's plural name
        int32_t end_state, film_state;
    } cases[] = {
        {"the turn limit", TURN_LIMIT, false, nullptr, "Game over, no victories achieved", st_no_victories,
         st_prepare_restart},
        {"a conquest by the human", CONQUEST, true, nullptr, "Major victory by the %s!", st_major_victory,
         st_end_smacker},
        {"a conquest by the computer", CONQUEST, false, nullptr, "Major victory by the %s!", st_major_victory,
         st_end_smacker},
        {"the human eliminated", ELIMINATION, false, "The %s have destroyed you!", "Major victory by the %s!",
         st_major_victory, st_end_smacker},
        {"the computer eliminated", ELIMINATION, true, "You have defeated the %s!", "Major victory by the %s!",
         st_major_victory, st_end_smacker},
    };
    const auto text_of = [](const char* format, int race) {
        char line[POPUP_MESSAGE_SIZE];
        std::snprintf(line, sizeof line, format, race_names_plural[race]);
        return std::string(line);
    };
    const auto click_ok = [] {
        hl::script_wait(200);
        hl::script_left_click(300, 278);
        hl::script_wait(50);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin_first_battle(false);
        if (HasFatalFailure()) return;
        continue_from_summary();
        if (HasFatalFailure()) return;
        const int human = player_on_space_turn(), computer = 1 - human;
        ASSERT_TRUE(players[human].human);
        const int winner = c.human_wins ? players[human].race : players[computer].race;

        if (c.how == ELIMINATION) {
            // The computer's turn destroys the last unit of the side left with nothing.
            hand_everything_to(winner);
            destroy_every_unit_of(c.human_wins ? computer : human);
            ASSERT_EQ(pending_popup, popup_sm);
            EXPECT_EQ(std::string(popup_sm->message), text_of(c.first_text, players[computer].race));
            game_fsm.state = st_turn_control;
            platform::post_message(platform::WM_LBUTTONDOWN, 1, platform::make_mouse_lparam(300, 278));
            platform::post_message(platform::WM_LBUTTONUP, 0, platform::make_mouse_lparam(300, 278));
            platform::post_message(platform::WM_KEYDOWN, platform::VK_SPACE, 1);
            click_ok();
            game_fsm.step();
            EXPECT_EQ(hl::script_remaining(), 0u) << "the message waited for the click made after it";
        } else {
            if (c.how == TURN_LIMIT) {
                game_state.space_turn_limit = space_map.turn_counter + 1;
            } else {
                remove_ground_units_of(c.human_wins ? computer : human);
                hand_everything_to(winner);
            }
            end_turn_by_panel();
            if (HasFatalFailure()) return;
            game_fsm.step();
        }
        ASSERT_EQ(game_fsm.state, c.end_state);
        ASSERT_NE(game_over_popup_shown(), nullptr);
        // The panel behind the verdict offers nothing, and no longer says that the computer runs.
        EXPECT_EQ(panel_title, nullptr);
        EXPECT_EQ(std::vector<int>(panel_commands, panel_commands + PANEL_SLOTS), std::vector<int>(PANEL_SLOTS, 0));
        EXPECT_EQ(std::string(popup_sm->message),
                  c.how == TURN_LIMIT ? std::string(c.verdict) : text_of(c.verdict, winner));
        dump_page("game_over.pcx");

        // The verdict stays through a step of the state machine until a click made after it.
        click_ok();
        game_fsm.step();
        EXPECT_EQ(hl::script_remaining(), 0u);
        EXPECT_EQ(game_fsm.state, c.film_state);
        EXPECT_EQ(game_over_popup_shown(), nullptr);
        if (c.film_state == st_prepare_restart) {
            game_fsm.step();
            EXPECT_EQ(game_fsm.state, st_startup) << "no victory: straight to the intro";
        }
        // Back to the Battles screen for the next case, as after the films.
        game_fsm.state = st_prepare_restart;
        game_fsm.step();
        ASSERT_EQ(game_state.game_over_flag, 0);
    }
    test::expect_no_reports(recorder);
}

// A notice (another machine left the game) up when the game ends, or coming while the verdict is
// up, lies over the verdict's box and hides it. The first key or click the player makes is meant
// for the notice: it closes the notice and never the verdict, a held key's repeats neither. The
// verdict is then seen as it is drawn and waits for a click made after it.
TEST_F(GameFlow, ANoticeOverTheVerdictTakesTheInputMeantForItAndTheVerdictIsThenSeen) {
    constexpr const char* LEFT = "A player has left the game: the computer plays the Xritra side.";
    const struct Case {
        const char* what;
        bool after_verdict; // the notice comes while the verdict is already up
        void (*answer)();
    } cases[] = {
        {"Enter", false, [] { hl::script_key(platform::VK_RETURN); }},
        {"Space held until it repeats", false, [] { hl::script_hold_key(platform::VK_SPACE, 800); }},
        {"a click beside the notice", false, [] { hl::script_left_click(50, 50); }},
        {"a click on the notice's OK", false, [] { hl::script_left_click(300, 278); }},
        {"Enter on a notice that came after the verdict", true, [] { hl::script_key(platform::VK_RETURN); }},
    };
    const auto box_rows = [](const std::vector<uint32_t>& page) {
        return std::vector<uint32_t>(page.begin() + NOTICE_BOX.top * platform::SCREEN_WIDTH,
                                     page.begin() + (NOTICE_BOX.bottom + 1) * platform::SCREEN_WIDTH);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin_first_battle(false);
        if (HasFatalFailure()) return;
        continue_from_summary();
        if (HasFatalFailure()) return;
        const int human = player_on_space_turn(), computer = 1 - human;
        remove_ground_units_of(computer);
        hand_everything_to(players[human].race);
        end_turn_by_panel();
        if (HasFatalFailure()) return;
        if (!c.after_verdict) post_notice(LEFT);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_major_victory);
        ASSERT_EQ(game_over_popup_shown(), popup_sm);
        const std::string verdict = popup_sm->message;
        if (c.after_verdict) post_notice(LEFT);
        ASSERT_TRUE(notice_holds(LEFT));

        hl::script_wait(200);
        c.answer();
        hl::script_wait(100);
        play_script();
        EXPECT_FALSE(notice_shown()) << "the notice took its answer";
        ASSERT_EQ(game_over_popup_shown(), popup_sm) << "the verdict closed unseen";
        EXPECT_EQ(popup_sm->message, verdict);
        // The page shows the verdict's box as a fresh drawing of it gives it.
        const std::vector<uint32_t> shown = hl::shown_rgb();
        popup_sm->popup_redraw();
        EXPECT_TRUE(box_rows(shown) == box_rows(hl::shown_rgb())) << "the verdict is not what the page shows";

        // The verdict closes on a click made after it, and the film follows.
        hl::script_wait(200);
        hl::script_left_click(300, 278);
        hl::script_wait(50);
        game_fsm.step();
        EXPECT_EQ(game_fsm.state, st_end_smacker);
        EXPECT_EQ(game_over_popup_shown(), nullptr);
        EXPECT_FALSE(notice_shown());
        game_fsm.state = st_prepare_restart;
        game_fsm.step();
        ASSERT_EQ(game_state.game_over_flag, 0);
    }
    test::expect_no_reports(recorder);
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
    EXPECT_TRUE(recorder.were({}));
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
