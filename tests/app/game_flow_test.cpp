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
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

namespace hl = platform::headless;

namespace {

class GameFlow : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        ASSERT_TRUE(test::write_game_kit());
        shape_cache_clear();
        destroy_screens(); // an earlier test's screens hold that test's pictures
        install_ports();
        map_view_state.hex_colour_shape = nullptr;
        ASSERT_EQ(init_game_data(), 0);
        ASSERT_EQ(init_display(1), 1);
        init_game();
        reset_map_view_state();
        reset_status_fields();
        reset_input_state(); // the pointer of an earlier test is not this one's
        clear_event_timers();
        idle_pending = 0;
        test::drain_messages();
        app_active = 1;
        hl::set_idle_quit_after(60000);
    }
    void TearDown() override {
        // A test that ends the program leaves the pump it ended in marked busy.
        pump_busy = 0;
        busy_latch = 0;
        hl::set_idle_quit_after(0);
        hl::clear_script();
        test::clear_world();
        destroy_screens();
        cursor_mouse_position = nullptr;
        delete exp_marker_shapes;
        delete race_logo_shapes;
        exp_marker_shapes = race_logo_shapes = nullptr;
        stop_map_timers();
        reset_status_fields();
        release_display();
        if (platform::window_exists()) platform::window_destroy();
        uninstall_ports();
        shape_cache_clear();
        HeadlessTest::TearDown();
    }

    // A left click at the centre of a widget, with the pointer moved there first.
    static void click(const Widget& w) {
        // A widget not drawn yet has no size: a point just inside its corner.
        const int x = w.width ? w.x + w.width / 2 : w.x + 8, y = w.height ? w.y + w.height / 2 : w.y + 8;
        hl::script_mouse_move(x, y);
        hl::script_wait(20);
        hl::script_left_click(x, y);
        hl::script_wait(50);
    }
    // Pumps until the script has been played, then lets a little virtual time pass.
    static void play_script() {
        for (int guard = 0; guard < 100000 && hl::script_remaining() > 0; ++guard)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    // The panel slot that carries a command now; -1 when none does.
    static int slot_of(int command) {
        for (int slot = 0; slot < PANEL_SLOTS; ++slot)
            if (command_of_slot(slot) == command) return slot;
        return -1;
    }
    static void click_slot(int slot) { click(first_command_button[slot]); }

    // Battles screen (its first battle, the second side made human when asked), Begin; Orders,
    // Begin Battle; turn control up to the first human's turn summary.
    void begin_first_battle(bool second_side_human) {
        game_fsm.state = st_battle_setup;
        draw_widget_list(battles_sm->widgets, battles_sm->widget_count, 0);
        auto* battles = static_cast<BattlesSM*>(battles_sm);
        if (second_side_human) click(battles->items[BW_SIDE_B_HUMAN]);
        click(battles->items[BW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_battle_orders);
        draw_widget_list(orders_sm->widgets, orders_sm->widget_count, 0);
        click(static_cast<OrdersSM*>(orders_sm)->items[OW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit);
    }
    // From the turn summary to the human's own event loop on the main screen.
    void continue_from_summary() {
        ASSERT_EQ(game_fsm.state, st_turn_transit);
        click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_get_events);
        play_script();
        ASSERT_EQ(current_sm, main_sm);
    }
    static int player_on_space_turn() { return game_query.whose_turn(&space_map); }

    test::ReportRecorder recorder;
};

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

// Every command of the panel that opens a screen not built yet reaches that screen's placeholder; a
// click or a key there brings the main screen back with the menu it showed. The right double click
// on a unit examines it on the unit information screen.
TEST_F(GameFlow, PanelCommandsReachTheirPlaceholdersAndComeBack) {
    begin_first_battle(false);
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    const int me = player_on_space_turn();
    Unit* unit = nullptr;
    for (Unit* u = players[me].units; u && !unit; u = u->next_of_player)
        if (u->map == &space_map) unit = u;
    ASSERT_NE(unit, nullptr);

    const struct {
        int menu;
        int command;
        ScreenSM** screen;
        const char* name;
    } cases[] = {
        {MENU_MAIN_MODE, CMD_UNIT_INVENTORY, &unit_inventory_sm, "Unit Inventory"},
        {MENU_MAIN_MODE, CMD_PLANET_INVENTORY, &planet_inventory_sm, "Planet Inventory"},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.menu == MENU_UNIT_MODE) select_unit(unit, 0, 1, 0);
        select_menu(c.menu);
        const int slot = slot_of(c.command);
        ASSERT_GE(slot, 0) << c.name;
        click_slot(slot);
        play_script();
        ASSERT_EQ(current_sm, *c.screen) << c.name;
        auto* placeholder = current_placeholder();
        ASSERT_NE(placeholder, nullptr) << c.name;
        EXPECT_STREQ(placeholder->name(), c.name);
        if (n == 0) write_screen_pcx("placeholder.pcx");
        // Back by a click on every other one, by a key on the rest.
        if (n++ % 2 == 0) {
            hl::script_left_click(320, 100);
            hl::script_wait(50);
        } else {
            hl::script_key('A');
            hl::script_wait(50);
        }
        play_script();
        EXPECT_EQ(current_sm, main_sm) << c.name;
        EXPECT_EQ(menu_mode, c.menu) << c.name;
        EXPECT_FALSE(game_state.flags2 & GF2_FROM_EXAMINE) << c.name;
    }
    if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
        std::filesystem::copy_file(std::filesystem::path(folder.path()) / "placeholder.pcx",
                                   std::filesystem::path(keep) / "placeholder.pcx",
                                   std::filesystem::copy_options::overwrite_existing);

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

} // namespace
