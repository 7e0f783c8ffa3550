// The road of a new player through the real state machine, with scripted mouse input through the
// headless back end: intro, title, Battles, Orders, the battle's first turn, the turn summary, the
// main map screen (still the null port's: its End Turn is made as the command makes it), and the
// next turn's summary. Every step checks the state machine's state and the screen shown, and each
// screen's page is written as a screen dump.
#include "app/game_fsm.h"
#include "rules/turn_control.h"
#include "shell/map_screen_port.h"
#include "world/world_builder.h"
#include "tests/screens/screens_fixture.h"
#include "world/game_query.h"
#include "world/records.h"

namespace {

using test::expect_no_reports;

using test::ScreensTest;

class FrontEndFlow : public ScreensTest {};

TEST_F(FrontEndFlow, TitleBattlesOrdersBattleSummaryAndTheNextTurn) {
    test::ReportRecorder recorder;
    game_fsm.state = st_startup;

    // Intro: the film plays; its button leads to the title.
    click_widget(intro->items[2]);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_game_init);
    EXPECT_EQ(current_sm, intro.get());
    EXPECT_EQ(smack_player.movie, nullptr) << "leaving closes the film";

    // Title: hovering Start Game names it on the help line; its release starts the Battles screen.
    platform::headless::script_mouse_move(138, 420);
    platform::headless::script_wait(50);
    click_widget(title.items[1]);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_battle_setup);
    EXPECT_EQ(current_sm, &title);

    // Battles: pick the second battle, make both sides as they are (first human, second computer),
    // begin.
    lay_out(battles);
    click_widget(battles.items[BW_FIRST_CLICK_AREA + 1]);
    click_widget(battles.items[BW_BEGIN]);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_battle_orders);
    EXPECT_EQ(current_sm, &battles);
    EXPECT_EQ(game_state.scenario_index, 1);
    EXPECT_EQ(game_state.autoplay, 0);
    EXPECT_EQ(up_down_handler, nullptr) << "leaving removes the key handlers";

    // Orders: the battle's title, then Begin Battle builds the world and hands over to turn control.
    click_widget(orders.items[OW_BEGIN]);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_turn_control);
    EXPECT_EQ(current_sm, &backdrop) << "the world builder shows the backdrop while it works";
    ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
    EXPECT_STREQ(orders.title_panel->text, scenario_table[1].title);
    const Scenario& sc = scenario_table[1];
    int humans = 0;
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].human) {
            ++humans;
            EXPECT_EQ(players[p].race, sc.side_a);
        }
    EXPECT_EQ(humans, 1);

    // Turn control runs until the human's turn: the turn summary comes first.
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_turn_transit);
    click_widget(summary.items[1]);
    game_fsm.step();
    EXPECT_EQ(current_sm, &summary);
    EXPECT_EQ(summary.text.line[0], "Space Turn 1");
    EXPECT_EQ(game_fsm.state, st_turn_control);

    // The human's turn: the event loop of the main map screen.
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_get_events);
    EXPECT_EQ(game_query.whose_turn(&space_map) >= 0 && players[game_query.whose_turn(&space_map)].human, true);

    // End Turn, as the main screen's command makes it; the computer's turn passes and the next
    // space turn's summary shows.
    end_player_turn();
    for (int i = 0; i < 50 && game_fsm.state == st_turn_control; ++i)
        game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_turn_transit);
    EXPECT_EQ(space_map.turn_counter, 1);
    click_widget(summary.items[1]);
    game_fsm.step();
    EXPECT_EQ(summary.text.line[0], "Space Turn 2");
    EXPECT_EQ(game_fsm.state, st_turn_control);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_get_events) << "the next turn is the human's again";
    expect_no_reports(recorder);
}

} // namespace

namespace {

class Autoplay : public test::ScreensTest {
protected:
    Autoplay() { config_text = "AUTOPLAY 1\n"; }
};

// With AUTOPLAY in the configuration, a battle begun on the Battles screen has no human side: turn
// control plays every turn without waiting for anyone and the game runs to its end, then starts
// over with the intro.
TEST_F(Autoplay, ABattleBegunHereIsPlayedByTheComputerToItsEnd) {
    test::ReportRecorder recorder;
    // The computer players take their time on the virtual clock; nobody's input is awaited.
    platform::headless::set_idle_quit_after(0);
    ASSERT_EQ(battles_autoplay_configured, 1);
    game_fsm.state = st_battle_setup;
    lay_out(battles);
    click_widget(battles.items[BW_BEGIN]);
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_battle_orders);
    EXPECT_EQ(game_state.autoplay, 1);
    EXPECT_EQ(battle_sides.side_a_human, 0);
    EXPECT_EQ(battle_sides.side_b_human, 0);
    click_widget(orders.items[OW_BEGIN]);
    game_fsm.step();
    ASSERT_EQ(game_fsm.state, st_turn_control);
    for (int p = 0; p < NumPlayers; ++p)
        EXPECT_EQ(players[p].human, 0) << p;
    EXPECT_EQ(game_query.first_human_player(), -1);

    // Turn control runs the whole battle; its end leads to the ending film (a victory) or straight
    // to the restart (no victory).
    for (int i = 0; i < 20 && game_fsm.state != st_end_smacker && game_fsm.state != st_prepare_restart; ++i) {
        game_fsm.step();
        ASSERT_NE(game_fsm.state, st_get_events) << "nobody is waited for";
        ASSERT_NE(game_fsm.state, st_turn_transit) << "no summary for a computer player";
        ASSERT_NE(game_fsm.state, st_startup);
    }
    EXPECT_GE(space_map.turn_counter, 1) << "turns were played";
    if (game_fsm.state == st_end_smacker) {
        lay_out(*ending);
        click_widget(ending->items[2]);
        game_fsm.step();
    }
    ASSERT_EQ(game_fsm.state, st_prepare_restart);
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_startup);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD) << "the restart resets the world";
    expect_no_reports(recorder);
}

} // namespace

namespace {

struct MenuRecorder : MapScreenPort {
    std::vector<int> modes;
    void select_menu(int mode) override { modes.push_back(mode); }
};

class SummaryButton : public test::ScreensTest {};

// The summary's only button: no help and no hover, and its release puts the command panel back to
// its main menu and goes on with turn control.
TEST_F(SummaryButton, ContinueSetsTheMainMenuAndGoesOnWithTurnControl) {
    MenuRecorder menus;
    ASSERT_EQ(start_scenario(1, 0), 0);
    current_map = &space_map;
    const test::InstalledPort menus_installed(map_screen_slot, &menus);
    summary.switch_to();
    set_main_state(st_turn_transit);
    leave_event_loop = 0;
    EXPECT_EQ(summary.items[1].on_enter, nullptr);
    EXPECT_EQ(summary.help_text(CMD_FE_CONTINUE), nullptr);
    press_and_release(summary.items[1], 10, 470);
    play_script();
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_EQ(menus.modes, (std::vector<int>{1}));
    map_screen_slot.install(nullptr);
}

} // namespace
