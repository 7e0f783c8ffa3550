// The map input and the command dispatcher played through the game's own window procedure and the
// scripted input of the headless back end, on the real main screen: two human players hot-seat
// select, move, undo, attack and end their turns with the mouse, in space and on a planet, with
// the world validated after each step; the network sends in their order; and every command of the
// panel reaching its action, its option or its screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/game_commands.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/hover.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "rules/asteroids.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "rules/rules_engine.h"
#include "rules/unit_actions.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "world/ui_text.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/startup_data.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

// The network: records each send with what the world looked like when it was sent.
std::vector<std::string> sent;
struct RecordingNet : NetPort {
    int mpp_local_player() override { return 0; }
    void send_select_unit(Unit* u) override {
        sent.push_back(game_state.selected_unit == u ? "select(after)" : "select(before)");
    }
    void send_move_unit(Unit* u, int hex) override { sent.push_back(u->hex != hex ? "move(before)" : "move(after)"); }
    void send_attack(Unit* a, Unit*) override {
        sent.push_back(a->unit_flags & UF_DONE ? "attack(after)" : "attack(before)");
    }
    void send_undo_move() override { sent.push_back("undo"); }
    void send_unselect_unit() override { sent.push_back("unselect"); }
    void send_end_turn(int player) override { sent.push_back("end_turn " + std::to_string(player)); }
    bool send_save_game(int slot, const char* d) override {
        sent.push_back("save " + std::to_string(slot) + " " + d);
        return true;
    }
    void send_disband_unit(Unit*) override { sent.push_back("disband"); }
    void send_recon_planet(Unit*) override { sent.push_back("recon"); }
    void send_land_transport(Unit* t, int) override {
        sent.push_back(t->unit_flags & UF_DONE ? "land(after)" : "land(before)");
    }
    void send_load_unit(Unit* u) override { sent.push_back(u->carrier ? "load(after)" : "load(before)"); }
    void send_unload_unit(Unit* u, int) override { sent.push_back(u->carrier ? "unload(before)" : "unload(after)"); }
    void send_launch_transport() override { sent.push_back("launch"); }
};

// The music director: the volumes it is told.
std::vector<int> music_volumes;
struct RecordingSound : SoundPort {
    void music_set_volume(int v) override { music_volumes.push_back(v); }
};

// A screen that only notes that it was opened.
struct FakeScreen : ScreenSM {
    void build_controls() override {}
    void switch_to() override {
        ++opened;
        current_sm = this;
    }
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
    int opened = 0;
};

class HexInput : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        reset_movement_state();
        reset_unit_actions();
        reset_command_panel();
        sent.clear();
        music_volumes.clear();
        world->space(20, 20);
        planet = &world->planet(20, 20, hex(15, 15), 0);
        world->landing_zone(*planet, hex(17, 17));
        world->player(0, true);
        world->player(1, true);
        world->explore_all(0);
        world->explore_all(1);
        space_map.turn_position = 0;
        world->show(space_map);
        space_map.view->first_column = space_map.view->first_row = 1;
        mine = world->unit(space_map, hex(3, 3), 0, false, test::sample_class::BATTLESHIP);
        theirs = world->unit(space_map, hex(7, 4), 1, false, test::sample_class::BATTLESHIP);
        ASSERT_TRUE(mine && theirs);
        for (Unit* u : {mine, theirs}) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel = 99;
            u->ammo = u->type->max_ammo = 9;
        }
        mine->type->movement = 6;
        mine->type->range = 2;
        sound_slot.install(&sound);
    }
    void TearDown() override {
        reset_movement_state();
        net_slot.install(nullptr);
        sound_slot.install(nullptr);
        game_state.flags &= ~(GF_NETWORK);
        act_recon_action = nullptr;
        reset_human_landing();
        reset_landing_state();
        test::MapScreenTest::TearDown();
    }

    static int hex(int column, int row) { return column * 20 + row; }

    void run_script(uint32_t ms = 50) {
        for (int guard = 0; guard < 100000 && hl::script_remaining() > 0; ++guard)
            pump_messages();
        const uint32_t end = platform::tick_count() + ms;
        for (int guard = 0; guard < 100000 && static_cast<int32_t>(platform::tick_count() - end) < 0; ++guard)
            pump_messages();
    }

    // A left click on a hex of the view shown, through the window procedure.
    void click_hex(int h) {
        ensure_hex_visible(current_view, h);
        draw_map_view(current_view, 0, 0, 0, 0);
        const tactical_map* v = current_view;
        const int x = v->screen_left + v->cells[h].screen_x + 29, y = v->screen_top + v->cells[h].screen_y + 25;
        hl::script_mouse_move(x, y);
        hl::script_left_click(x, y);
        run_script(1500);
    }
    // By mouse on the main screen: the infantry moves into the city hex and then attacks the enemy.
    void move_into_city_and_attack(Unit* infantry, Unit* enemy, int city) {
        infantry->moves_used = 0;
        infantry->unit_flags &= ~UF_DONE;
        infantry->type->movement = 6;
        infantry->type->range = 2;
        infantry->ammo = infantry->type->max_ammo = 9;
        world->show(*planet);
        planet->view->first_column = planet->view->first_row = 1;
        return_to_main_screen();
        click_hex(infantry->hex);
        ASSERT_EQ(game_state.selected_unit, infantry);
        ASSERT_TRUE(is_valid_destination(city));
        click_hex(city);
        EXPECT_EQ(infantry->hex, city) << "moved into the city";
        EXPECT_TRUE(world_valid());
        if (game_state.selected_unit != infantry) click_hex(infantry->hex);
        ASSERT_EQ(game_state.selected_unit, infantry);
        ASSERT_TRUE(game_query.can_attack_hex(enemy->hex));
        const int battles = enemy->battles;
        click_hex(enemy->hex);
        EXPECT_EQ(enemy->battles, battles + 1);
    }
    // A left click on a command button of the panel.
    void click_slot(int slot) {
        const Widget& b = first_command_button[slot];
        hl::script_mouse_move(b.x + 10, b.y + 10);
        hl::script_left_click(b.x + 10, b.y + 10);
        run_script();
    }

    RecordingSound sound;
    MapRecord* planet = nullptr;
    Unit* mine = nullptr;
    Unit* theirs = nullptr;
};

TEST_F(HexInput, ASpaceTurnByMouseSelectsMovesUndoesAttacksAndEnds) {
    return_to_main_screen();
    const int start = mine->hex;
    click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    EXPECT_EQ(current_view->selection, start);
    EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
    click_hex(start);
    EXPECT_EQ(game_state.selected_unit, nullptr) << "a click on the selected unit drops the selection";
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    click_hex(theirs->hex);
    EXPECT_EQ(game_state.selected_unit, nullptr) << "the other side's unit is not selected";

    click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    const int dest = hex(5, 3);
    ASSERT_TRUE(is_valid_destination(dest));
    click_hex(dest);
    EXPECT_EQ(mine->hex, dest);
    EXPECT_TRUE(world_valid());

    run_command(CMD_UNDO_MOVE);
    EXPECT_EQ(mine->hex, start);
    EXPECT_TRUE(world_valid());

    click_hex(start);
    if (game_state.selected_unit != mine) click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    click_hex(dest);
    ASSERT_EQ(mine->hex, dest);
    const int battles = theirs->battles;
    ASSERT_TRUE(game_query.can_attack_hex(theirs->hex));
    click_hex(theirs->hex);
    EXPECT_EQ(theirs->battles, battles + 1) << "the attack was fought";
    EXPECT_TRUE(mine->magic != UNIT_MAGIC || (mine->unit_flags & UF_DONE));
    if (mine->magic == UNIT_MAGIC) {
        // The attack ended the move as it ends on a peer that replays it through the same action.
        EXPECT_EQ(mine->moves_used, mine->type->movement);
        EXPECT_EQ(game_state.selected_unit, nullptr);
        // A second attack in the same turn does nothing at all.
        click_hex(mine->hex);
        ASSERT_EQ(game_state.selected_unit, mine);
        if (theirs->magic == UNIT_MAGIC) {
            const int again = theirs->battles;
            click_hex(theirs->hex);
            EXPECT_EQ(theirs->battles, again);
        }
    }
    EXPECT_TRUE(world_valid());

    // End Turn asks first; the yes button ends the space player's turn.
    select_menu(MENU_MAIN_MODE);
    run_command(CMD_END_TURN);
    ASSERT_EQ(panel_commands[0], CMD_END_TURN_CONFIRMED);
    leave_event_loop = 0;
    click_slot(0);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_PLAYER_DONE);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
}

// After an undo the unit's menu is rebuilt for the unit as it stands, a second undo says there is
// nothing to undo, and with the selection dropped the name line names no unit.
TEST_F(HexInput, AnUndoShowsTheUnitsMenuAsItStandsAndSaysWhenNothingIsLeft) {
    return_to_main_screen();
    const int start = mine->hex;
    click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    const std::vector<int> before(panel_commands, panel_commands + PANEL_SLOTS);
    click_hex(hex(5, 3));
    ASSERT_EQ(mine->hex, hex(5, 3));
    ASSERT_EQ(panel_commands[0], CMD_UNDO_MOVE);
    click_slot(0);
    EXPECT_EQ(mine->hex, start);
    ASSERT_EQ(game_state.selected_unit, mine);
    const std::vector<int> after(panel_commands, panel_commands + PANEL_SLOTS);
    EXPECT_EQ(after, before) << "the menu of the unit that has not moved";
    EXPECT_STREQ(message_text(), "");
    run_command(CMD_UNDO_MOVE);
    EXPECT_EQ(mine->hex, start);
    EXPECT_STREQ(message_text(), "There is no move to undo");

    ASSERT_STRNE(field_text(name_field->index), "");
    for (int menu : {CMD_MAIN_MENU, CMD_OPTIONS_MENU}) {
        run_command(CMD_EXIT_UNIT_MENU);
        ASSERT_EQ(game_state.selected_unit, nullptr);
        run_command(menu);
        EXPECT_STREQ(field_text(name_field->index), "") << "no unit is selected";
        click_hex(start);
        ASSERT_EQ(game_state.selected_unit, mine);
    }
}

// In the space turn the planet's terrain view shows the player's ground units, which take no
// orders there: a click on one says why nothing happens.
TEST_F(HexInput, AClickOnAnOwnGroundUnitInThePlanetViewSaysWhyNothingHappens) {
    Unit* infantry = world->unit(*planet, hex(5, 5), 0, true, test::sample_class::INFANTRY);
    ASSERT_NE(infantry, nullptr);
    world->show(*planet);
    planet->view->first_column = planet->view->first_row = 1;
    return_to_main_screen();
    game_state.flags |= GF_PLANET_VIEW;
    click_hex(infantry->hex);
    game_state.flags &= ~GF_PLANET_VIEW;
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_STREQ(message_text(), "Ground units move in the planet's ground turn");
}

TEST_F(HexInput, AGroundTurnMovesIntoACityAndAttacks) {
    world->city(*planet, hex(6, 5), 0);
    Unit* infantry = world->unit(*planet, hex(4, 5), 0, true, test::sample_class::INFANTRY);
    Unit* enemy = world->unit(*planet, hex(8, 5), 1, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(infantry && enemy);
    move_into_city_and_attack(infantry, enemy, hex(6, 5));
    if (HasFatalFailure()) return;
    EXPECT_EQ(back_to_space_locked, 1) << "a fight on a planet takes the way back to space away";
    EXPECT_TRUE(world_valid());
}

// A move that took a city is final: the panel offers no Undo after it, and Undo asked all the same
// leaves the unit in the city it took, the city taken and the move paid.
TEST_F(HexInput, AMoveThatTakesACityCannotBeUndone) {
    City* city = world->city(*planet, hex(6, 5), 1);
    Unit* infantry = world->unit(*planet, hex(4, 5), 0, true, test::sample_class::INFANTRY);
    Unit* enemy = world->unit(*planet, hex(12, 12), 1, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(city && infantry && enemy);
    infantry->moves_used = 0;
    infantry->unit_flags &= ~UF_DONE;
    infantry->type->movement = 6;
    world->show(*planet);
    planet->view->first_column = planet->view->first_row = 1;
    return_to_main_screen();
    click_hex(infantry->hex);
    ASSERT_EQ(game_state.selected_unit, infantry);
    click_hex(hex(6, 5));
    ASSERT_EQ(infantry->hex, hex(6, 5));
    ASSERT_EQ(city->race, 0) << "the city was taken";
    const int moves = infantry->moves_used;
    EXPECT_GT(moves, 0);
    EXPECT_EQ(get_last_moved_unit(), nullptr);
    EXPECT_NE(panel_commands[0], CMD_UNDO_MOVE);
    ASSERT_EQ(game_state.selected_unit, infantry);
    run_command(CMD_UNDO_MOVE);
    EXPECT_EQ(infantry->hex, hex(6, 5));
    EXPECT_EQ(infantry->moves_used, moves);
    EXPECT_EQ(city->race, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexInput, ANetworkGameSendsEachActionInItsOrder) {
    RecordingNet net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    return_to_main_screen();
    click_hex(mine->hex);
    click_hex(mine->hex);
    click_hex(mine->hex);
    click_hex(hex(5, 3));
    run_command(CMD_UNDO_MOVE);
    if (game_state.selected_unit != mine) click_hex(mine->hex);
    click_hex(hex(5, 3));
    click_hex(theirs->hex);
    select_menu(MENU_MAIN_MODE);
    if (game_state.selected_unit) run_command(CMD_EXIT_UNIT_MENU);
    run_command(CMD_END_TURN);
    run_command(CMD_END_TURN_CONFIRMED);
    std::vector<std::string> expected = {"select(after)", "unselect", "select(after)", "move(before)", "undo"};
    if (sent.size() > 5 && sent[5] == "select(after)") expected.push_back("select(after)");
    expected.insert(expected.end(), {"move(before)", "attack(before)"});
    if (sent.size() > expected.size() && sent[expected.size()] == "unselect") expected.push_back("unselect");
    expected.push_back("end_turn 0");
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(world_valid());
}

// In a network game only the machine that plays the side on turn ends its turn: here the other
// machine's side is on turn, and a confirmed End Turn (even with the local-turn flag left set) sends
// nothing and changes no turn state.
TEST_F(HexInput, ANetworkGameEndsOnlyATurnThisMachinePlays) {
    RecordingNet net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    return_to_main_screen();
    for (int i = 0; i < 8; ++i)
        if (space_map.turn_order[i] == 1) space_map.turn_position = i;
    ASSERT_EQ(game_query.whose_turn(current_map), 1);
    const int32_t space_player_state = game_state.space_player_state;
    main_state = st_get_events;
    leave_event_loop = 0;
    run_command(CMD_END_TURN_CONFIRMED);
    EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
    EXPECT_EQ(game_state.space_player_state, space_player_state);
    EXPECT_EQ(main_state, st_get_events);
    EXPECT_EQ(leave_event_loop, 0);
    game_state.flags &= ~GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

// Every command of the panel against what it reaches.
TEST_F(HexInput, EveryCommandReachesItsActionOrScreen) {
    FakeScreen screens[10];
    ScreenSM** slots[] = {&ship_info_sm, &diplomacy_sm, &casualty_sm, &purchase_sm,       &save_sm,
                          &load_sm,      &war_setup_sm, &battles_sm,  &unit_inventory_sm, &planet_inventory_sm};
    ScreenSM* kept[10];
    for (int i = 0; i < 10; ++i) {
        kept[i] = *slots[i];
        *slots[i] = &screens[i];
    }
    RecordingNet net;
    const test::InstalledPort net_installed(net_slot, &net);
    // The table's world lives on through all its commands: the world's reset has its own test.
    void (*reset_world)() = reset_world_action;
    reset_world_action = nullptr;
    return_to_main_screen();
    struct Case {
        int command;
        std::function<void()> setup;
        std::function<bool()> reached;
    };
    auto select_mine = [&] {
        return_to_main_screen();
        select_unit(mine, 0, 1, 0);
    };
    auto none = [] {};
    auto mode = [](int m) { return [m] { return menu_mode == m; }; };
    auto asks = [](int yes, int no) {
        return [yes, no] { return panel_commands[0] == yes && panel_commands[1] == no; };
    };
    auto opened = [&](int i) { return [&, i] { return screens[i].opened == 1; }; };
    const uint32_t grid_before = space_map.view->view_flags & VIEW_GRID;
    SaveHeader header{};
    folder.write("save/readme.txt", "the save slots");
    const std::vector<Case> cases = {
        {CMD_OPTIONS_MENU, none, mode(MENU_OPTIONS_MODE)},
        {CMD_SAVE_LOAD_QUIT_MENU, none, mode(MENU_SAVE_LOAD_QUIT_MODE)},
        {CMD_MUSIC_MENU, none, mode(MENU_MUSIC_MODE)},
        {CMD_SOUND_MENU, none, mode(MENU_SOUND_MODE)},
        // Without a selected unit the unit options menu is reported and the main menu stands in.
        {CMD_UNIT_OPTIONS_MENU, none, [&] { return menu_mode == MENU_UNIT_OPTIONS_MODE && reports.count(3637) == 1; }},
        {CMD_EXIT_UNIT_OPTIONS, none, mode(MENU_UNIT_MODE)},
        {CMD_MAIN_MENU, none, mode(MENU_MAIN_MODE)},
        // Quit asks over the menu it was chosen from (or a quitting key was pressed over); No brings
        // that menu back.
        {CMD_QUIT, none, asks(CMD_QUIT_CONFIRMED, CMD_MAIN_MENU)},
        {CMD_QUIT, [] { select_menu(MENU_SAVE_LOAD_QUIT_MODE); }, asks(CMD_QUIT_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU)},
        {CMD_QUIT, [] { select_menu(MENU_OPTIONS_MODE); }, asks(CMD_QUIT_CONFIRMED, CMD_OPTIONS_MENU)},
        {CMD_DISBAND_UNIT, select_mine, asks(CMD_DISBAND_CONFIRMED, CMD_UNIT_OPTIONS_MENU)},
        {CMD_DISBAND_UNIT,
         [] {
             reset_command_panel();
             mvmnt_unselect();
         },
         [&] { return panel_commands[0] == 0 && reports.count(986) == 1; }},
        {CMD_END_TURN, none, asks(CMD_END_TURN_CONFIRMED, CMD_MAIN_MENU)},
        {CMD_WARS_SCREEN, none, asks(CMD_WARS_SCREEN_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU)},
        {CMD_BATTLES_SCREEN, none, asks(CMD_BATTLES_SCREEN_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU)},
        {CMD_SHIP_INFO, none, opened(0)},
        {CMD_DIPLOMACY, none, opened(1)},
        {CMD_RACE_STATISTICS, none, opened(2)},
        {CMD_PURCHASE_UNIT, none, opened(3)},
        {CMD_SAVE_GAME, none, opened(4)},
        {CMD_LOAD_GAME, none, opened(5)},
        {CMD_WARS_SCREEN_CONFIRMED, none, opened(6)},
        {CMD_BATTLES_SCREEN_CONFIRMED, none, opened(7)},
        {CMD_UNIT_INVENTORY, none, opened(8)},
        {CMD_PLANET_INVENTORY, none, opened(9)},
        {CMD_TOGGLE_FAST_MODE, [] { game_state.flags &= ~GF_FAST; }, [] { return (game_state.flags & GF_FAST) != 0; }},
        {CMD_TOGGLE_SUPPLY, [] { game_state.flags &= ~GF_SUPPLY; }, [] { return (game_state.flags & GF_SUPPLY) != 0; }},
        {CMD_TOGGLE_SUPPLY,
         [] {
             game_state.flags |= GF_NETWORK;
             game_state.flags &= ~GF_SUPPLY;
         },
         [] { return !(game_state.flags & GF_SUPPLY); }},
        {CMD_TOGGLE_COMPUTER_MOVES, [] { game_state.flags &= ~GF_HIDE_COMPUTER_MOVES; },
         [] { return (game_state.flags & GF_HIDE_COMPUTER_MOVES) != 0; }},
        {CMD_TOGGLE_COMPUTER_MOVES,
         [] {
             game_state.flags |= GF_NETWORK;
             game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
         },
         [] { return !(game_state.flags & GF_HIDE_COMPUTER_MOVES); }},
        {CMD_TOGGLE_HEXSIDES, [] { return_to_main_screen(); },
         [&] {
             const uint32_t now = space_map.view->view_flags & VIEW_GRID;
             return now != grid_before && ((players[0].display_flags & 1u) != 0) == (now != 0);
         }},
        {CMD_TOGGLE_SKIMMERS, [] { game_state.flags &= ~GF_SKIMMERS_IN_FRONT; },
         [] { return (game_state.flags & GF_SKIMMERS_IN_FRONT) != 0; }},
        {CMD_EXIT_UNIT_MENU, select_mine, [] { return game_state.selected_unit == nullptr; }},
        {CMD_NEXT_UNIT, select_mine, [&] { return game_state.selected_unit != nullptr; }},
        {CMD_END_TURN_CONFIRMED,
         [] {
             leave_event_loop = 0;
             game_state.space_player_state = 0;
         },
         [] { return game_state.space_player_state == TC_SPACE_PLAYER_DONE && leave_event_loop == 1; }},
        // The planet-terrain view closes the space map to clicks only once it has opened.
        {CMD_VIEW_PLANET_TERRAIN,
         [&] {
             select_mine();
             act_recon_action = [](int) { return 0; };
         },
         [] { return !(game_state.flags & GF_PLANET_VIEW); }},
        {CMD_VIEW_PLANET_TERRAIN,
         [&] {
             select_mine();
             act_recon_action = [](int) { return 1; };
         },
         [] { return (game_state.flags & GF_PLANET_VIEW) != 0; }},
        {CMD_LEAVE_PLANET_VIEW,
         [] {
             game_state.flags |= GF_PLANET_VIEW;
             game_state.recon_unit = nullptr;
         },
         // No unit opened the view: the way back reports that there is none to select again.
         [&] { return !(game_state.flags & GF_PLANET_VIEW) && reports.count(339) == 1; }},
        {CMD_MUSIC_ON, [] { game_state.music_volume = 35; },
         [] { return game_state.music_volume == 100 && (game_state.flags & GF_MUSIC); }},
        {CMD_MUSIC_OFF, none, [] { return game_state.music_volume == 0 && !(game_state.flags & GF_MUSIC); }},
        {CMD_MUSIC_UP, [] { game_state.music_volume = 95; }, [] { return game_state.music_volume == 100; }},
        {CMD_MUSIC_DOWN,
         [] {
             game_state.music_volume = 5;
             game_state.flags |= GF_MUSIC;
         },
         [] { return game_state.music_volume == 0 && !(game_state.flags & GF_MUSIC) && music_volumes.back() == 0; }},
        {CMD_MUSIC_DOWN,
         [] {
             game_state.music_volume = 0;
             music_volumes.clear();
         },
         [] { return game_state.music_volume == 0 && music_volumes == std::vector<int>{0}; }},
        {CMD_SOUND_ON, [] { game_state.sound_volume = 15; },
         [] { return game_state.sound_volume == 100 && (game_state.flags & GF_SOUND_EFFECTS); }},
        {CMD_SOUND_OFF, none, [] { return game_state.sound_volume == 0 && !(game_state.flags & GF_SOUND_EFFECTS); }},
        {CMD_SOUND_UP, [] { game_state.sound_volume = 100; }, [] { return game_state.sound_volume == 100; }},
        {CMD_SOUND_DOWN,
         [] {
             game_state.sound_volume = 10;
             game_state.flags |= GF_SOUND_EFFECTS;
         },
         [] { return game_state.sound_volume == 0 && !(game_state.flags & GF_SOUND_EFFECTS); }},
        {CMD_FAST_SAVE, [] { game_state.flags = (game_state.flags | GF_NETWORK) & ~GF_NO_WORLD; },
         [&] {
             return sent == std::vector<std::string>{"save 9 FAST SAVE"} &&
                    read_save_slot_header(FAST_SAVE_SLOT, header) && std::string(header.description) == "FAST SAVE";
         }},
        {CMD_DISBAND_CONFIRMED, select_mine,
         [&] { return mine->magic != UNIT_MAGIC && game_state.selected_unit == nullptr; }},
        // A transport next to the planet lands; during the landing Back to Space is its launch.
        {CMD_LAND_ON_PLANET,
         [&] {
             return_to_main_screen();
             select_unit(world->unit(space_map, hex(15, 14), 0, false, test::sample_class::TRANSPORT), 0, 1, 0);
         },
         [&] { return human_landing == 1 && current_map == planet && panel_commands[0] == CMD_BACK_TO_SPACE; }},
        {CMD_BACK_TO_SPACE, none, [] { return human_landing == 0 && current_map == &space_map; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sent.clear();
        for (FakeScreen& s : screens)
            s.opened = 0;
        game_state.flags &= ~GF_NETWORK;
        c.setup();
        run_command(c.command);
        EXPECT_TRUE(c.reached()) << ::testing::PrintToString(reports.codes());
        // A greyed copy of the command does nothing at all.
        const int mode_before = menu_mode;
        const uint32_t flags_before = game_state.flags;
        run_command(c.command + CMD_DISABLED);
        EXPECT_EQ(menu_mode, mode_before);
        EXPECT_EQ(game_state.flags, flags_before);
        EXPECT_TRUE(world_valid());
    }
    for (int i = 0; i < 10; ++i)
        *slots[i] = kept[i];
    reset_world_action = reset_world;
    current_sm = main_sm;
}

// The hooks the panel's commands and the map input rely on are installed by the game: a click on a
// planet where a ground war starts asks first and the yes goes down, Name Unit takes a typed name,
// and the Wars screen leaves no world behind.
TEST_F(HexInput, TheInstalledHooksAskForTheGroundWarRenameAndResetTheWorld) {
    world->unit(*planet, hex(4, 5), 0, true, test::sample_class::INFANTRY);
    world->unit(*planet, hex(8, 5), 1, true, test::sample_class::INFANTRY);
    return_to_main_screen();
    ASSERT_EQ(rename_unit_action, &rename_selected_unit);
    select_unit(mine, 0, 1, 0);
    for (uint32_t vk : {uint32_t('A'), uint32_t('C'), uint32_t('E'), uint32_t(platform::VK_RETURN)})
        hl::script_key_down(vk);
    ASSERT_EQ(game_state.selected_unit, mine);
    run_command(CMD_NAME_UNIT);
    ASSERT_NE(mine->name, nullptr) << ::testing::PrintToString(reports.codes());
    EXPECT_STREQ(mine->name, "ACE");
    mvmnt_unselect();
    ASSERT_TRUE(game_query.planet_has_enemy(planet) || game_query.ground_war_continues(planet));
    click_hex(hex(15, 15));
    EXPECT_EQ(game_state.ground_planet, planet);
    EXPECT_STREQ(panel_question, "Ground\nWar?");
    EXPECT_EQ(panel_commands[0], CMD_GO_TO_PLANET);
    EXPECT_EQ(panel_commands[1], CMD_MAIN_MENU);
    EXPECT_NE(game_state.space_player_state, TC_GOTO_GROUND) << "the question alone goes nowhere";
    click_slot(0);
    EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
    EXPECT_TRUE(world_valid());

    FakeScreen setup;
    ScreenSM* kept = war_setup_sm;
    war_setup_sm = &setup;
    run_command(CMD_WARS_SCREEN_CONFIRMED);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(setup.opened, 1);
    war_setup_sm = kept;
    current_sm = main_sm;
}

// A chat line that comes while the player types a unit's name (the network is served inside the
// field) is not drawn over the field, whose line it would take, nor lost when the field's end clears
// the line: once the name is entered it shows on the message line, for the line's usual time. So
// does a line that comes while the name goes to the other machines (a sender that waits for its
// ring slot takes the chat lines that come meanwhile): the field's clean-up does not wipe it.
TEST_F(HexInput, AChatLineThatComesWhileAUnitIsNamedShowsWhenTheNameFieldEnds) {
    constexpr const char* LINE = "Chat from the Dragonians: HI";
    // The network's pass brings the line, as the chat handler shows it on the map: inside the field,
    // or while the name is sent.
    struct ChatWhileNaming : NetPort {
        bool in_field = true;
        bool delivered = false;
        bool field_was_running = false;
        void deliver() {
            if (delivered) return;
            delivered = true;
            field_was_running = text_field_running();
            map_screen_port().show_message(LINE, 1);
        }
        int MPP_check_messages() override {
            if (in_field && text_field_running()) deliver();
            return 0;
        }
        void MPP_name_unit(Unit*) override {
            if (!in_field) deliver();
        }
    };
    for (const bool in_field : {true, false}) {
        SCOPED_TRACE(in_field ? "the line came while the field ran" : "the line came while the name was sent");
        ChatWhileNaming net;
        net.in_field = in_field;
        const test::InstalledPort net_installed(net_slot, &net);
        game_state.flags |= GF_NETWORK;
        game_state.flags2 |= GF2_LOCAL_TURN;
        return_to_main_screen();
        select_unit(mine, 0, 1, 0);
        ASSERT_EQ(game_state.selected_unit, mine);
        for (uint32_t vk : {uint32_t('A'), uint32_t('C'), uint32_t('E')})
            hl::script_key_down(vk);
        hl::script_wait(200);
        hl::script_key_down(platform::VK_RETURN);
        run_command(CMD_NAME_UNIT);
        game_state.flags &= ~GF_NETWORK;
        game_state.flags2 &= ~GF2_LOCAL_TURN;
        ASSERT_TRUE(net.delivered);
        EXPECT_EQ(net.field_was_running, in_field);
        ASSERT_NE(mine->name, nullptr);
        EXPECT_STREQ(mine->name, "ACE") << "the typed name was taken";
        EXPECT_STREQ(message_text(), LINE);
        EXPECT_TRUE(game_state.flags & GF_MESSAGE_LINE);
        // The line is on the page: the message ink stands in the message line.
        int inked = 0;
        for (int y = MESSAGE_LINE_TOP; y < MESSAGE_LINE_BOTTOM; ++y)
            for (int x = MESSAGE_LINE_LEFT; x < MESSAGE_LINE_RIGHT; ++x)
                inked += screen_bitmap.pixels[y * 640 + x] == INK_MESSAGE ? 1 : 0;
        EXPECT_GT(inked, 0) << "the chat line is not drawn on the message line";
        // It goes after its time, as any message does.
        run_script(5000);
        EXPECT_STREQ(message_text(), "");
    }
}

// A screen whose opening fails.
struct FailingScreen : FakeScreen {
    void switch_to() override { throw std::runtime_error("screen failed"); }
};

// Each command reports a failure under its own catch code and the dispatcher goes on (the help line
// and the screen); the commands the panel runs without a catch-all let the failure through.
TEST_F(HexInput, EachCommandReportsAFailureUnderItsOwnCode) {
    FailingScreen failing;
    ScreenSM** slots[] = {&ship_info_sm, &diplomacy_sm, &casualty_sm, &purchase_sm,       &save_sm,
                          &load_sm,      &war_setup_sm, &battles_sm,  &unit_inventory_sm, &planet_inventory_sm};
    ScreenSM* kept[10];
    for (int i = 0; i < 10; ++i) {
        kept[i] = *slots[i];
        *slots[i] = &failing;
    }
    return_to_main_screen();
    struct Case {
        int command;
        int code; // 0: no catch-all of its own
    };
    for (const Case& c : {Case{CMD_SHIP_INFO, 9038}, Case{CMD_DIPLOMACY, 9039}, Case{CMD_RACE_STATISTICS, 9040},
                          Case{CMD_PURCHASE_UNIT, 9041}, Case{CMD_SAVE_GAME, 9076}, Case{CMD_LOAD_GAME, 9077},
                          Case{CMD_WARS_SCREEN_CONFIRMED, 9078}, Case{CMD_BATTLES_SCREEN_CONFIRMED, 9079},
                          Case{CMD_UNIT_INVENTORY, 0}, Case{CMD_PLANET_INVENTORY, 0}}) {
        SCOPED_TRACE(c.command);
        reports.clear();
        if (c.code) {
            EXPECT_NO_THROW(run_command(c.command));
            EXPECT_TRUE(reports.were({c.code}));
        } else {
            EXPECT_THROW(run_command(c.command), std::runtime_error);
        }
    }
    for (int i = 0; i < 10; ++i)
        *slots[i] = kept[i];
    // The hooks of the commands fail the same way.
    rename_unit_action = [] { throw std::runtime_error("rename failed"); };
    reports.clear();
    run_command(CMD_NAME_UNIT);
    EXPECT_TRUE(reports.were({9067}));
    rename_unit_action = nullptr;
    current_sm = main_sm;
}

TEST(PreferenceVolumes, AreKeptInsideTheRangeAtLoad) {
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{{-5, 0}, {105, 100}, {55, 55}, {1 << 30, 100}}) {
        Preferences p{};
        p.music_volume = p.sound_volume = in;
        GameState s{};
        apply_preferences(p, s);
        EXPECT_EQ(s.music_volume, out);
        EXPECT_EQ(s.sound_volume, out);
    }
}

} // namespace

namespace {

// A selection that no longer stands on a map is reported and dropped, never used.
TEST_F(HexInput, ADeadSelectionIsReportedAndNotUsed) {
    return_to_main_screen();
    select_unit(mine, 0, 1, 0);
    ASSERT_EQ(game_state.selected_unit, mine);
    const int h = mine->hex;
    mine->hex = -1; // as a unit carried away or destroyed under the selection
    left_btn_down_in_hex(h);
    EXPECT_EQ(reports.count(177), 1);
    unselect_unit_and_redraw(1);
    EXPECT_EQ(reports.count(176), 1);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    mine->hex = h;
}

// While a planet is played unseen behind the space map shown (a computer's ground turn), a click
// on the map names a hex of the space map: it selects nothing of the planet's, left or right.
TEST_F(HexInput, AClickActsOnlyOnTheMapShown) {
    const int h = hex(5, 5);
    Unit* infantry = world->unit(*planet, h, 0, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(infantry);
    infantry->moves_used = 0;
    infantry->unit_flags &= ~UF_DONE;
    for (int i = 0; i < 8; ++i)
        if (planet->turn_order[i] == 0) planet->turn_position = i;
    return_to_main_screen();
    current_map = planet;
    current_hexes = planet->hexes;
    ASSERT_EQ(current_view, space_map.view);
    click_hex(h);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    right_double_click = 1;
    right_btn_down_in_hex(h);
    right_double_click = 0;
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
}

// While a planet is played unseen behind the space map shown (a computer's ground war, which leaves
// the space map's index as the map's own), the pointer and the buttons on the map name hexes of the
// space map: a left or right press, a double click and the pointer over the other side's ship, with
// the computer's moves hidden, ask nothing of the planet played and report nothing.
TEST_F(HexInput, PressesAndThePointerOverTheSpaceMapAskNothingOfThePlanetPlayedUnseen) {
    test::ReportRecorder recorder;
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    for (int i = 0; i < 8; ++i)
        if (planet->turn_order[i] == 0) planet->turn_position = i;
    return_to_main_screen();
    ASSERT_TRUE(ensure_hex_visible(current_view, theirs->hex) >= 0);
    // The other side's ship is in sight: on the page, and in the space map's visible set.
    set_cell_units_shown(space_map.view, theirs->hex, 1);
    ASSERT_TRUE(space_map.visible_set);
    hexset_set(theirs->hex + 1, space_map.visible_set);
    draw_map_view(current_view, 0, 0, 0, 0);
    current_map = planet;
    current_hexes = planet->hexes;
    ASSERT_EQ(current_view, space_map.view);
    ASSERT_EQ(game_state.current_map_index, -1);
    const tactical_map* v = current_view;
    const int x = v->screen_left + v->cells[theirs->hex].screen_x + 29;
    const int y = v->screen_top + v->cells[theirs->hex].screen_y + 25;
    hl::script_mouse_move(x - 40, y);
    hl::script_mouse_move(x, y);
    hl::script_left_click(x, y);
    hl::script_right_click(x, y);
    hl::script_right_click(x, y);
    hl::script_left_click(x, y);
    hl::script_left_click(x, y);
    hl::script_mouse_move(x + 1, y + 1);
    run_script();
    test::expect_no_reports(recorder);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_STREQ(field_text(MW_NAME), "") << "the planet played names nothing for a space hex";
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
}

// A right click acts only as a double click: it selects the unit and opens the unit information.
TEST_F(HexInput, OnlyARightDoubleClickSelectsAndExamines) {
    FakeScreen info;
    ScreenSM* kept = unit_info_sm;
    unit_info_sm = &info;
    return_to_main_screen();
    right_double_click = 0;
    right_btn_down_in_hex(mine->hex);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(info.opened, 0);
    right_double_click = 1;
    right_btn_down_in_hex(mine->hex);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_EQ(info.opened, 1);
    right_double_click = 0;
    unit_info_sm = kept;
    current_sm = main_sm;
}

// On the space map a planet hex never selects, moves or attacks; with nothing selected a planet
// the race holds whole takes the player down to it.
TEST_F(HexInput, APlanetClickGoesDownOnlyWithoutASelection) {
    return_to_main_screen();
    select_unit(mine, 0, 1, 0);
    left_btn_down_in_hex(hex(15, 15));
    EXPECT_EQ(game_state.ground_planet, nullptr);
    EXPECT_EQ(mine->hex, hex(3, 3));
    mvmnt_unselect();
    left_btn_down_in_hex(hex(15, 15));
    EXPECT_EQ(game_state.ground_planet, planet);
    EXPECT_TRUE(world_valid());
}

} // namespace

namespace {

// The help line names the command under the pointer as it stands now; a greyed command explains
// the command it stands for, an empty slot empties the line.
TEST_F(HexInput, TheHelpLineExplainsTheCommandUnderThePointer) {
    return_to_main_screen();
    struct Case {
        int command;
        uint32_t flags;
        const char* text;
    };
    for (const Case& c : {Case{CMD_END_TURN, 0, "End Turn"}, Case{CMD_REPLACEMENTS + CMD_DISABLED, 0, "Replacements"},
                          Case{CMD_TOGGLE_FAST_MODE, GF_FAST, "Fast Mode Off"},
                          Case{CMD_TOGGLE_FAST_MODE, 0, "Fast Mode On"}, Case{0, 0, ""}, Case{28, 0, ""}}) {
        game_state.flags = (game_state.flags & ~GF_FAST) | c.flags;
        mainscr_set_text_line("before", 0);
        show_command_help(c.command);
        EXPECT_STREQ(field_text(MW_HELP), c.text) << c.command;
    }
    // Through the mouse: End Turn turns the panel into its question, whose yes slot now explains
    // the confirmed command.
    select_menu(MENU_MAIN_MODE);
    panel_commands[0] = CMD_END_TURN;
    click_slot(0);
    EXPECT_EQ(panel_commands[0], CMD_END_TURN_CONFIRMED);
    EXPECT_STREQ(field_text(MW_HELP), "End Turn");
    EXPECT_NE(game_state.space_player_state, TC_SPACE_PLAYER_DONE) << "one press only asks";
}

} // namespace

namespace {

// The panel's slots for each menu and situation, and the buttons that show them.
TEST_F(HexInput, EachMenuFillsItsSlotsForTheSituation) {
    return_to_main_screen();
    auto commands = [] { return std::vector<int>(panel_commands, panel_commands + PANEL_SLOTS); };
    select_menu(MENU_MAIN_MODE);
    EXPECT_EQ(commands(), (std::vector<int>{1, 15, 125, 26, 65, 67, 14, 66, 16, 17, 18, 12}))
        << "space map: Fast Save in slot 5";
    EXPECT_EQ(first_command_button[5].frames[0], 31);
    EXPECT_EQ(first_command_button[2].frames[0], 69) << "greyed skimmer switch";
    select_menu(MENU_OPTIONS_MODE);
    EXPECT_EQ(commands(), (std::vector<int>{8, 29, 0, 67, 14, 30, 4, 5, 32, 31, 17, 3}));
    struct Volume {
        int value;
        std::vector<int> slots;
    };
    for (const Volume& v : {Volume{0, {1, 59, 63, 0}}, Volume{50, {1, 60, 63, 64}}, Volume{100, {1, 60, 0, 64}}}) {
        game_state.sound_volume = v.value;
        select_menu(MENU_SOUND_MODE);
        EXPECT_EQ(std::vector<int>(panel_commands, panel_commands + 4), v.slots) << v.value;
        EXPECT_EQ(std::string(panel_title), "Sound\n" + std::to_string(v.value) + "%");
    }
    select_menu(MENU_SAVE_LOAD_QUIT_MODE);
    EXPECT_EQ(commands(), (std::vector<int>{8, 1, 19, 20, 21, 22, 9, 0, 0, 0, 0, 0}));
    // The rules and the screens ask for a menu through the port: the same panel.
    map_screen_port().select_menu(MENU_OPTIONS_MODE);
    EXPECT_EQ(commands(), (std::vector<int>{8, 29, 0, 67, 14, 30, 4, 5, 32, 31, 17, 3}));
    select_menu(MENU_SAVE_LOAD_QUIT_MODE);
    // The unit menu without a selection shows the main menu and keeps asking for the unit menu.
    select_menu(MENU_UNIT_MODE);
    EXPECT_EQ(panel_commands[0], 1);
    EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
    select_unit(mine, 0, 1, 0);
    select_menu(MENU_CURRENT_MODE);
    EXPECT_EQ(panel_commands[0], CMD_LONG_RANGE_NAV);
    EXPECT_EQ(panel_commands[11], CMD_EXIT_UNIT_MENU);
    EXPECT_EQ(std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_FAST_SAVE), 0);
    // Mode 6 is stored and changes nothing.
    const std::vector<int> before = commands();
    select_menu(6);
    EXPECT_EQ(commands(), before);
    // Another side's turn: a computer's empties the panel, a remote human's too in a network game,
    // where the panel names the race and the player waited for.
    players[0].human = 0;
    select_menu(MENU_MAIN_MODE);
    EXPECT_EQ(commands(), std::vector<int>(PANEL_SLOTS, 0));
    EXPECT_STREQ(panel_title, "AI\nRunning");
    players[0].human = 1;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    struct Named : NetPort {
        const char* net_player_name(int) override { return "ALPHA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    select_menu(MENU_MAIN_MODE);
    EXPECT_EQ(std::string(panel_title), std::string(race_name(players[0].race)) + "\nALPHA");
    EXPECT_EQ(commands(), std::vector<int>(PANEL_SLOTS, 0));
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
    // On a planet Fast Save stands in slot 6, also when the way back to space is locked: Back to
    // Space's slot 7 then stays empty, so that a click where it stood saves nothing.
    world->show(*planet);
    return_to_main_screen();
    mvmnt_unselect();
    for (int locked : {0, 1}) {
        set_back_to_space_locked(locked);
        select_menu(MENU_MAIN_MODE);
        EXPECT_EQ(panel_commands[6], CMD_FAST_SAVE) << locked;
        EXPECT_EQ(panel_commands[7], locked ? 0 : CMD_BACK_TO_SPACE) << locked;
        EXPECT_EQ(std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_FAST_SAVE), 1) << locked;
    }
    set_back_to_space_locked(0);
    // Once the game is over the panel behind the verdict offers nothing and names nobody running.
    players[0].human = 0;
    game_state.game_over_flag = 1;
    select_menu(MENU_MAIN_MODE);
    EXPECT_EQ(commands(), std::vector<int>(PANEL_SLOTS, 0));
    EXPECT_EQ(panel_title, nullptr);
    game_state.game_over_flag = 0;
    players[0].human = 1;
}

// The buttons of a route: the one that confirms a planned route has a picture of its own (not the
// fast-mode switch's) and is greyed until a route is planned, Cancel Path and Cancel Nav show
// Cancel (not Undo), and Cancel Nav gives the unit its menu as it then stands, Navigate first.
TEST_F(HexInput, TheRouteButtonsShowWhatTheyDo) {
    return_to_main_screen();
    for (bool space : {true, false}) {
        SCOPED_TRACE(space ? "space" : "planet");
        world->show(space ? space_map : *planet);
        return_to_main_screen();
        // No route planned: Set Path is offered greyed, in its own greyed picture.
        discard_planned_route(space ? &space_map : planet);
        select_menu(MENU_UNIT_GOTO_MODE);
        ASSERT_EQ(panel_commands[0], CMD_SET_PATH + CMD_DISABLED);
        EXPECT_EQ(panel_icons[0], 127) << "the kit's Set Path, greyed";
    }
    world->show(space_map);
    return_to_main_screen();
    click_hex(mine->hex);
    ASSERT_EQ(game_state.selected_unit, mine);
    ASSERT_GE(plan_route(mine, mine->hex, hex(12, 3), &space_map, mine->type->race), 0);
    select_menu(MENU_OPTIONS_MODE);
    ASSERT_EQ(panel_commands[1], CMD_TOGGLE_FAST_MODE);
    const int fast_icon = panel_icons[1];
    select_menu(MENU_UNIT_GOTO_MODE);
    ASSERT_EQ(panel_commands[0], CMD_SET_PATH);
    EXPECT_NE(panel_icons[0], fast_icon);
    EXPECT_EQ(panel_icons[0], 66) << "the kit's Set Path";
    EXPECT_EQ(panel_icons[1], 126) << "Cancel Path in the kit's Cancel picture";
    store_unit_route(mine);
    ASSERT_TRUE(mine->unit_flags & UF_HAS_ROUTE);
    select_menu(MENU_UNIT_MODE);
    ASSERT_EQ(panel_commands[0], CMD_CANCEL_NAV);
    EXPECT_EQ(panel_icons[0], 126) << "Cancel Nav in the kit's Cancel picture, not Undo's";
    click_slot(0);
    EXPECT_FALSE(mine->unit_flags & UF_HAS_ROUTE);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_EQ(panel_commands[0], CMD_LONG_RANGE_NAV);
    EXPECT_EQ(panel_icons[0], 21);
    EXPECT_EQ(first_command_button[0].frames[0], 21) << "the button drawn";
}

// What the panel's words say: the Files menu has a title, the volume menus offer On and Off (not
// the question's Yes and No), and a network game greys Navigate, which it refuses, and the supply
// switch, which the host's choice settles.
TEST_F(HexInput, ThePanelsWordsFitWhatTheyDo) {
    return_to_main_screen();
    select_menu(MENU_SAVE_LOAD_QUIT_MODE);
    EXPECT_STREQ(panel_title, "Files\nMenu");
    for (int volume : {0, 50}) {
        game_state.sound_volume = volume;
        select_menu(MENU_SOUND_MODE);
        EXPECT_EQ(panel_icons[1], volume == 0 ? 64 : 65) << "On or Off at volume " << volume;
    }
    show_confirm_panel("Quit\nGame?", CMD_END_TURN_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU);
    EXPECT_EQ(panel_icons[0], 63);
    EXPECT_EQ(panel_icons[1], 62);
    select_unit(mine, 0, 1, 0);
    select_menu(MENU_UNIT_MODE);
    EXPECT_EQ(panel_commands[0], CMD_LONG_RANGE_NAV);
    EXPECT_EQ(panel_icons[0], 21);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    select_menu(MENU_UNIT_MODE);
    EXPECT_EQ(panel_commands[0], CMD_LONG_RANGE_NAV + CMD_DISABLED);
    EXPECT_EQ(panel_icons[0], 21 + 62) << "greyed";
    // The supply rule is the host's, chosen at the start: its switch is greyed and says so.
    select_menu(MENU_OPTIONS_MODE);
    EXPECT_EQ(panel_commands[5], CMD_TOGGLE_SUPPLY + CMD_DISABLED);
    EXPECT_EQ(panel_icons[5], 15 + 62) << "greyed";
    show_command_help(panel_commands[5]);
    EXPECT_STREQ(field_text(MW_HELP), "Supply is set by the host in a network game");
    game_state.flags &= ~GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

} // namespace

namespace {

// The landing of a test: a transport of race 0 next to the planet (race 0's own, at war with race
// 1) with an infantry unit aboard, a landing zone, a unit of the other race next to it that the
// landing destroys, and the own city and the enemy of the ground turn that follows.
struct RulesInstalled {
    RulesInstalled() { rules_slot.install(&rules_engine()); }
    ~RulesInstalled() { rules_slot.install(nullptr); }
};

struct LandingScene {
    Unit* transport = nullptr;
    Unit* infantry = nullptr;
    Unit* doomed = nullptr;
    Unit* enemy = nullptr;
};

class Landing : public HexInput {
protected:
    void SetUp() override {
        HexInput::SetUp();
        world->city(*planet, hex(6, 5), 0);
        world->landing_zone(*planet, hex(3, 5));
        scene.transport = world->unit(space_map, hex(15, 14), 0, false, test::sample_class::TRANSPORT);
        scene.infantry = world->unit(*planet, hex(10, 10), 0, true, test::sample_class::INFANTRY);
        scene.doomed = world->unit(*planet, hex(2, 6), 1, true, test::sample_class::INFANTRY);
        scene.enemy = world->unit(*planet, hex(8, 5), 1, true, test::sample_class::INFANTRY);
        ASSERT_TRUE(scene.transport && scene.infantry && scene.doomed && scene.enemy);
        Unit* t = scene.transport;
        if (t->type->capacity == 0) t->type->capacity = 4;
        t->moves_used = 0;
        t->unit_flags &= ~UF_DONE;
        t->fuel = t->type->max_fuel = 99;
        load_unit_into_transport(scene.infantry, t);
        ASSERT_EQ(scene.infantry->carrier, t);
        ASSERT_TRUE(world_valid());
    }
    // The fixture's units hold the stores of the types as this test changed them, which no unit-type
    // file gives: a saved game's check measures them against the types the table was read with, so a
    // test that saves and loads brings them back within those first.
    void keep_stores_within_the_read_types() {
        for (Unit* u : {mine, theirs, scene.transport})
            for (FieldRange bad = bad_unit_value(*u, false); bad.name; bad = bad_unit_value(*u, false)) {
                if (std::string(bad.name) == "fuel")
                    u->fuel = bad.hi;
                else if (std::string(bad.name) == "ammunition")
                    u->ammo = bad.hi;
                else
                    FAIL() << "unit " << u->id << " has the " << bad.name << " " << bad.value;
            }
    }
    // Whether the selected transport's menu offers Land on Planet now.
    bool land_offered() {
        select_menu(MENU_UNIT_MODE);
        return panel_commands[7] == CMD_LAND_ON_PLANET;
    }
    // The landing by mouse: select the transport, Land on Planet, a landing zone chosen and
    // confirmed, the infantry put down, taken up again and put down again, and the launch.
    void land_by_mouse() {
        return_to_main_screen();
        click_hex(scene.transport->hex);
        ASSERT_EQ(game_state.selected_unit, scene.transport);
        ASSERT_EQ(panel_commands[7], CMD_LAND_ON_PLANET) << "Land on Planet is offered next to the planet";
        click_slot(7);
        ASSERT_EQ(current_map, planet);
        ASSERT_EQ(human_landing, 1);
        EXPECT_EQ(game_state.selected_unit, nullptr);
        EXPECT_EQ(panel_commands[0], CMD_BACK_TO_SPACE) << "the launch";
        EXPECT_TRUE(world_valid());

        planet->view->first_column = planet->view->first_row = 1;
        const int site = hex(3, 5);
        click_hex(hex(6, 5));
        EXPECT_EQ(landing_hex, -1) << "at war only a landing zone is taken";
        click_hex(site);
        EXPECT_EQ(landing_hex, site);
        EXPECT_EQ(scene.doomed->magic, UNIT_MAGIC) << "choosing changes nothing yet";
        click_hex(site);
        ASSERT_EQ(landing_done, 1);
        EXPECT_NE(scene.doomed->magic, UNIT_MAGIC) << "the landing clears the other race off its surroundings";
        EXPECT_TRUE(scene.transport->unit_flags & UF_DONE) << "the landing ends the transport's move";
        EXPECT_FALSE(game_query.unit_has_moves_left(scene.transport));
        EXPECT_TRUE(world_valid());

        click_hex(hex(4, 5));
        EXPECT_EQ(scene.infantry->map, planet);
        EXPECT_EQ(scene.infantry->hex, hex(4, 5));
        EXPECT_EQ(game_query.cargo_count(scene.transport), 0);
        EXPECT_TRUE(world_valid());
        click_hex(hex(4, 5));
        EXPECT_EQ(scene.infantry->carrier, scene.transport) << "a click on an own unit takes it up";
        EXPECT_TRUE(world_valid());
        click_hex(hex(4, 5));
        EXPECT_EQ(scene.infantry->hex, hex(4, 5));
        EXPECT_TRUE(world_valid());

        click_slot(0);
        EXPECT_EQ(human_landing, 0);
        EXPECT_EQ(current_map, &space_map);
        EXPECT_EQ(drop_hex, -1);
        EXPECT_EQ(planet->turn_position, 0) << "the planet's turn order is as before the landing";
        EXPECT_TRUE(world_valid());
    }
    LandingScene scene;
};

// Two humans at one machine: the first lands from a transport, moves into a city and attacks; the
// second answers in its own ground turn.
TEST_F(Landing, AGroundTurnLandsFromATransportMovesIntoACityAndAttacks) {
    land_by_mouse();
    // The next ground turn on the planet, as turn control enters it: the landed infantry moves into
    // the city and attacks.
    game_state.space_player_state = TC_ON_GROUND;
    Unit* infantry = scene.infantry;
    move_into_city_and_attack(infantry, scene.enemy, hex(6, 5));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(world_valid());

    // End Turn, and the other human at the same machine plays its ground turn: its unit answers.
    select_menu(MENU_MAIN_MODE);
    run_command(CMD_END_TURN);
    leave_event_loop = 0;
    click_slot(0);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
    if (infantry->magic != UNIT_MAGIC || scene.enemy->magic != UNIT_MAGIC) return; // the fight decided it
    mvmnt_unselect();
    planet->turn_position = 1; // turn control's hand-over to the next player of the planet
    Unit* enemy = scene.enemy;
    enemy->moves_used = 0;
    enemy->unit_flags &= ~UF_DONE;
    enemy->type->range = 5; // the first fight may have pushed the landed unit back
    enemy->ammo = enemy->type->max_ammo = 9;
    return_to_main_screen();
    click_hex(enemy->hex);
    ASSERT_EQ(game_state.selected_unit, enemy);
    ASSERT_TRUE(game_query.can_attack_hex(infantry->hex)) << ::testing::PrintToString(reports.codes());
    const int fought = infantry->battles;
    click_hex(infantry->hex);
    EXPECT_EQ(infantry->battles, fought + 1);
    EXPECT_TRUE(world_valid());
}

// The unit menu offers Land on Planet and View Planet Terrain to a transport next to a known planet
// that it may land on, Explore Asteroid next to a field where the war is won by exploring, and
// greys them where they do not apply.
// The landing player's fields speak for it on the planet, whoever the planet's own turn belongs to.
TEST_F(Landing, TheHexLineNamesTheHexesOfTheLandingPlanet) {
    return_to_main_screen();
    click_hex(scene.transport->hex);
    ASSERT_EQ(panel_commands[7], CMD_LAND_ON_PLANET);
    planet->turn_position = -1; // a planet at peace: nobody has its turn
    click_slot(7);
    ASSERT_EQ(human_landing, 1);
    mouse_over_hex(hex(3, 5), 1, 3, 5);
    ASSERT_NE(field_text(MW_HELP), nullptr);
    EXPECT_NE(std::string(field_text(MW_HELP)).find("(3,5)"), std::string::npos) << field_text(MW_HELP);
}

TEST_F(Landing, TheUnitMenuOffersLandingTerrainAndExplorationWhereTheyApply) {
    return_to_main_screen();
    Unit* t = scene.transport;
    Unit* explorer = nullptr;
    const Scenario kept = scenario_table[game_state.scenario_index];
    struct Case {
        const char* name;
        std::function<void()> setup;
        Unit* unit;
        int terrain_slot, land_slot;
    };
    const Case cases[] = {
        {"a transport next to the planet", [] {}, t, CMD_VIEW_PLANET_TERRAIN, CMD_LAND_ON_PLANET},
        {"a battleship far from it", [] {}, mine, CMD_EXPLORE_ASTEROID + CMD_DISABLED,
         CMD_LAND_ON_PLANET + CMD_DISABLED},
        {"a transport without moves", [t] { t->moves_used = t->type->movement; }, t, CMD_VIEW_PLANET_TERRAIN,
         CMD_LAND_ON_PLANET + CMD_DISABLED},
        {"a transport next to an asteroid field in a random war",
         [&] {
             explorer = world->unit(space_map, hex(3, 10), 0, false, test::sample_class::TRANSPORT);
             AsteroidContent* a = new_asteroid_record();
             a->magic = ASTEROID_MAGIC;
             space_map.hexes[hex(3, 11)].hex_flags |= HF_ASTEROID;
             space_map.hexes[hex(3, 11)].content = a;
             add_asteroid_hex(hex(3, 11));
             game_state.random_war = 1;
         },
         nullptr, CMD_EXPLORE_ASTEROID, CMD_LAND_ON_PLANET + CMD_DISABLED},
        {"the same in a battle not won by exploring",
         [] {
             game_state.random_war = 0;
             scenario_table[game_state.scenario_index].victory_id = 1;
         },
         nullptr, CMD_EXPLORE_ASTEROID + CMD_DISABLED, CMD_LAND_ON_PLANET + CMD_DISABLED},
        {"the same in a battle won by exploring", [] { scenario_table[game_state.scenario_index].victory_id = 11; },
         nullptr, CMD_EXPLORE_ASTEROID, CMD_LAND_ON_PLANET + CMD_DISABLED},
        {"another race in space next to the planet",
         [&] { world->unit(space_map, hex(16, 15), 1, false, test::sample_class::BATTLESHIP); }, t,
         CMD_VIEW_PLANET_TERRAIN, CMD_LAND_ON_PLANET + CMD_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        mvmnt_unselect();
        game_state.selected_unit = c.unit ? c.unit : explorer;
        ASSERT_TRUE(game_state.selected_unit);
        select_menu(MENU_UNIT_MODE);
        EXPECT_EQ(panel_commands[6], c.terrain_slot);
        EXPECT_EQ(panel_commands[7], c.land_slot);
    }
    game_state.selected_unit = nullptr;
    scenario_table[game_state.scenario_index] = kept;
    // Without a selection nothing can land.
    EXPECT_EQ(prepare_landing(1), 0);
}

// While more transports land during a ground war, the landing starts from the landing menu and the
// launch of the last transport that can move takes the player back down to the ground war.
TEST_F(Landing, TheLastTransportOfALandingModeGoesBackToTheGroundWar) {
    game_state.ground_turn_limit = 10; // the ground war has turns left
    return_to_main_screen();
    game_state.flags |= GF_LANDING_MODE;
    game_state.ground_planet = planet;
    const int position = planet->turn_position;
    select_unit(scene.transport, 0, 1, 0);
    select_menu(MENU_LANDING_MODE);
    ASSERT_EQ(panel_commands[0], CMD_LAND_ON_PLANET);
    click_slot(0);
    ASSERT_EQ(human_landing, 1);
    EXPECT_EQ(planet->turn_position, position) << "the planet's player on turn lands";
    planet->view->first_column = planet->view->first_row = 1;
    click_hex(hex(3, 5));
    click_hex(hex(3, 5));
    click_hex(hex(4, 5));
    EXPECT_EQ(scene.infantry->hex, hex(4, 5));
    click_slot(0);
    EXPECT_EQ(human_landing, 0);
    EXPECT_FALSE(game_state.flags & GF_LANDING_MODE);
    EXPECT_EQ(main_state, st_end_landing_mode);
    EXPECT_TRUE(world_valid());
}

// A landing hex the rules refuse says why on the message line.
TEST_F(Landing, ALandingHexTheRulesRefuseSaysWhy) {
    return_to_main_screen();
    click_hex(scene.transport->hex);
    ASSERT_EQ(panel_commands[7], CMD_LAND_ON_PLANET);
    click_slot(7);
    ASSERT_EQ(human_landing, 1);
    planet->view->first_column = planet->view->first_row = 1;
    ensure_hex_visible(current_view, hex(6, 5));
    draw_map_view(current_view, 0, 0, 0, 0);
    const tactical_map* v = current_view;
    const int x = v->screen_left + v->cells[hex(6, 5)].screen_x + 29;
    const int y = v->screen_top + v->cells[hex(6, 5)].screen_y + 25;
    hl::script_mouse_move(x, y);
    hl::script_left_click(x, y);
    // Only until the click is handled: the message line empties itself after a while.
    for (int guard = 0; guard < 1000 && (hl::script_remaining() > 0 || platform::peek_message()); ++guard)
        pump_messages();
    EXPECT_EQ(landing_hex, -1) << "at war only a landing zone is taken";
    EXPECT_STREQ(message_text(), "Only a landing zone can be chosen here")
        << "the reason, on the message line without the landing screen";
}

// In a network game each step of the landing goes to the peers before it is carried out here.
TEST_F(Landing, ANetworkGameSendsEachLandingStepBeforeItIsMade) {
    RecordingNet net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    land_by_mouse();
    EXPECT_EQ(sent, (std::vector<std::string>{"select(after)", "land(before)", "unload(before)", "load(before)",
                                              "unload(before)", "launch"}));
}

// A game saved while the landing screen is open (a network game's save reaches every machine, the
// lander's too) loads back: the landing ends with the save as its launch would end it, the planet's
// turn order as every machine has it, the transport back in space with its move spent and the unit
// it put down on the planet, and the loaded game opens on the space map.
TEST_F(Landing, AGameSavedOnTheLandingScreenLoadsBackWithTheLandingEnded) {
    keep_stores_within_the_read_types();
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / "save");
    game_state.flags &= ~GF_NO_WORLD;
    // The turn limits every world the game builds has, which a load checks.
    game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
    game_state.ground_turn_limit = 10;
    // The game's rules, which finish a load.
    RulesInstalled rules;
    const int position = planet->turn_position;
    const int transport_hex = scene.transport->hex;
    return_to_main_screen();
    click_hex(transport_hex);
    click_slot(7);
    ASSERT_EQ(human_landing, 1);
    EXPECT_EQ(planet->turn_position, position) << "the landing screen leaves the planet's turn order alone";
    planet->view->first_column = planet->view->first_row = 1;
    click_hex(hex(3, 5));
    click_hex(hex(3, 5));
    ASSERT_EQ(landing_done, 1);
    click_hex(hex(4, 5));
    ASSERT_EQ(scene.infantry->hex, hex(4, 5));
    ASSERT_EQ(fast_save_game(), 0);
    click_slot(0);
    ASSERT_EQ(human_landing, 0);

    char name[32];
    save_slot_name(FAST_SAVE_SLOT, name, sizeof name);
    ASSERT_EQ(load_game(name), 0) << "the save made on the landing screen loads";
    EXPECT_EQ(current_map, &space_map) << "the loaded game opens where the transport is";
    EXPECT_EQ(game_state.current_map_index, -1);
    EXPECT_EQ(planets[0].turn_position, position);
    const Unit* transport = space_map.hexes[transport_hex].lower_unit;
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->map, &space_map);
    EXPECT_FALSE(game_query.unit_has_moves_left(transport)) << "the landing spent the transport's move";
    const Unit* put_down = planets[0].hexes[hex(4, 5)].lower_unit;
    ASSERT_NE(put_down, nullptr);
    EXPECT_EQ(put_down->carrier, nullptr);
    EXPECT_EQ(game_query.cargo_count(transport), 0);
    EXPECT_TRUE(world_valid());
    return_to_main_screen();
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

// A game saved while more transports land during a ground war (the landing menu's Fast Save) comes
// back to that landing: the landing menu, not the main menu of the game left, with the transport
// chosen, and its Land on Planet lands as before.
TEST_F(Landing, AGameSavedWhileMoreTransportsLandComesBackToTheLandingMenu) {
    keep_stores_within_the_read_types();
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / "save");
    game_state.flags &= ~GF_NO_WORLD;
    // The game's rules, which finish a load.
    RulesInstalled rules;
    game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
    game_state.ground_turn_limit = 10;
    return_to_main_screen();
    game_state.flags |= GF_LANDING_MODE;
    game_state.ground_planet = planet;
    const int transport_hex = scene.transport->hex;
    select_unit(scene.transport, 0, 1, 0);
    select_menu(MENU_LANDING_MODE);
    ASSERT_EQ(std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_FAST_SAVE), 1);
    run_command(CMD_FAST_SAVE);
    // The player went on to another game's main menu before loading this one.
    select_menu(MENU_MAIN_MODE);

    char name[32];
    save_slot_name(FAST_SAVE_SLOT, name, sizeof name);
    ASSERT_EQ(load_game(name), 0);
    // The save screen's way back to the map after a load.
    map_screen_port().return_to_main_screen();
    EXPECT_TRUE(game_state.flags & GF_LANDING_MODE);
    EXPECT_EQ(menu_mode, MENU_LANDING_MODE);
    EXPECT_EQ(panel_commands[0], CMD_LAND_ON_PLANET);
    ASSERT_NE(game_state.selected_unit, nullptr);
    EXPECT_EQ(game_state.selected_unit->hex, transport_hex);
    click_slot(0);
    EXPECT_EQ(human_landing, 1) << "the loaded landing goes on";
    EXPECT_EQ(current_map, &planets[0]);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

// A peer replays the landing through the landing rules, as its network handler does: the world
// comes out of it as it comes out of the landing by mouse above.
TEST_F(Landing, APeersReplayMakesTheSameWorld) {
    return_to_main_screen();
    select_unit(scene.transport, 0, 1, 0);
    lu_drop_transport(hex(3, 5));
    EXPECT_EQ(drop_hex, hex(3, 5));
    lu_unload_unit(scene.infantry, hex(4, 5));
    lu_load_unit(scene.infantry);
    lu_unload_unit(scene.infantry, hex(4, 5));
    lu_finish_drop_transport();
    EXPECT_NE(scene.doomed->magic, UNIT_MAGIC);
    EXPECT_EQ(scene.infantry->hex, hex(4, 5));
    EXPECT_TRUE(scene.transport->unit_flags & UF_DONE);
    EXPECT_FALSE(game_query.unit_has_moves_left(scene.transport));
    EXPECT_EQ(drop_hex, -1);
    EXPECT_TRUE(world_valid());
}

} // namespace
