// The map-screen commands from the command panel: reconnoitring a planet from space (on the
// machine that opens the planet's view, and as a peer replays it), leaving that view with the unit
// selected again, selecting a transport while more transports land (and who may land them), the
// F1 label switch, the Back to Space lock of a war's second player, and the hover fields drawn
// once per hex.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/hover.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_commands.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/turn_display.h"
#include "platform/headless/headless.h"
#include "rules/ground_turn.h"
#include "rules/movement.h"
#include "rules/rules_engine.h"
#include "rules/space_turn.h"
#include "rules/unit_actions.h"
#include "shell/game_state.h"
#include "shell/net_port.h"
#include "shell/rules_port.h"
#include "shell/screen.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/unit_utils.h"
#include "world/map_view.h"
#include "world/save_game.h"
#include "world/unit_lifecycle.h"

namespace {

std::vector<std::string> sent_commands;
struct CommandRecordingNet : NetPort {
    int mpp_local_player() override { return 0; }
    void send_recon_planet(Unit*) override { sent_commands.push_back("recon"); }
    void send_unselect_unit() override { sent_commands.push_back("unselect"); }
    void send_select_unit(Unit*) override { sent_commands.push_back("select"); }
};

class MapCommands : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        reset_movement_state();
        reset_command_panel();
        sent_commands.clear();
        world->space(20, 20);
        planet = &world->planet(20, 20, hex(10, 10), 1);
        world->landing_zone(*planet, hex(17, 17));
        world->player(0, true);
        world->player(1, true);
        world->explore_all(0);
        space_map.turn_position = 0;
        world->show(space_map);
        scout = world->unit(space_map, hex(10, 9), 0, false, test::sample_class::BATTLESHIP);
        far_ship = world->unit(space_map, hex(3, 3), 0, false, test::sample_class::BATTLESHIP);
        guard = world->unit(*planet, hex(5, 5), 1, true, test::sample_class::INFANTRY);
        ASSERT_TRUE(scout && far_ship && guard);
        // Another suite may have taken the panel's hooks away.
        install_map_commands();
        return_to_main_screen();
    }
    void TearDown() override {
        reset_movement_state();
        net_slot.install(nullptr);
        game_state.flags &= ~GF_NETWORK;
        test::MapScreenTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }
    // F1 through the window procedure, as the player presses it.
    static void press_f1() {
        platform::headless::script_key(platform::VK_F1);
        for (int i = 0; i < 50; ++i)
            pump_messages();
    }
    void select(Unit* u) {
        ASSERT_TRUE(select_unit_at_hex(u->map, u->hex, 0, 0, 0));
        ASSERT_EQ(game_state.selected_unit, u);
    }

    MapRecord* planet = nullptr;
    Unit* scout = nullptr;
    Unit* far_ship = nullptr;
    Unit* guard = nullptr;
};

TEST_F(MapCommands, ViewingAPlanetsTerrainAndComingBack) {
    select(scout);
    EXPECT_EQ(guard->spotted_by[0], 0);
    run_command(CMD_VIEW_PLANET_TERRAIN);
    EXPECT_TRUE(game_state.flags & GF_PLANET_VIEW);
    EXPECT_EQ(guard->spotted_by[0], 'X') << "the planet's units are spotted by the scout's race";
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(current_view, planet->view);
    EXPECT_EQ(game_state.current_map_index, planet->index);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(game_state.recon_unit, scout);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    // The planet's hexes take no clicks while it is only looked at.
    left_btn_down_in_hex(guard->hex);
    EXPECT_EQ(game_state.selected_unit, nullptr);

    // The panel offers the way back; a click on it closes the view.
    const int32_t* slot = std::find(panel_commands, panel_commands + PANEL_SLOTS, CMD_LEAVE_PLANET_VIEW);
    ASSERT_NE(slot, panel_commands + PANEL_SLOTS);
    const Widget& button = first_command_button[slot - panel_commands];
    platform::headless::script_mouse_move(button.x + 10, button.y + 10);
    platform::headless::script_left_click(button.x + 10, button.y + 10);
    for (int i = 0; i < 200; ++i)
        pump_messages();
    EXPECT_FALSE(game_state.flags & GF_PLANET_VIEW);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view, space_map.view);
    EXPECT_EQ(game_state.selected_unit, scout) << "the scout is selected again";
    EXPECT_EQ(space_map.view->selection, scout->hex);
    EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
    EXPECT_EQ(game_state.recon_unit, nullptr);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
    EXPECT_TRUE(world_valid());
}

TEST_F(MapCommands, APeerMarksTheSpottingOnlyAndTheSenderTellsItsUnselection) {
    CommandRecordingNet net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    select(scout);
    sent_commands.clear();
    const ViewPosition before{space_map.view->scroll_x, space_map.view->scroll_y, space_map.view->first_column,
                              space_map.view->first_row};
    // A peer replays the reconnaissance without opening the view.
    EXPECT_EQ(act_recon(0), 1);
    EXPECT_EQ(guard->spotted_by[0], 'X');
    EXPECT_FALSE(game_state.flags & GF_PLANET_VIEW);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(game_state.selected_unit, scout);
    EXPECT_EQ(game_state.recon_unit, nullptr);
    EXPECT_EQ(space_map.view->first_column, before.first_column);
    EXPECT_EQ(space_map.view->first_row, before.first_row);
    EXPECT_TRUE(sent_commands.empty());
    // The sender tells the reconnaissance, then the selection it drops.
    run_command(CMD_VIEW_PLANET_TERRAIN);
    EXPECT_EQ(sent_commands, (std::vector<std::string>{"recon", "unselect"}));
    EXPECT_EQ(current_map, planet);
}

TEST_F(MapCommands, ReconnaissanceIsRefusedWithoutAScoutOrAPlanet) {
    struct Case {
        Unit* selected;
        int code;
    };
    // Without a selection the command itself refuses; a ship far from any planet finds none.
    for (const Case& k : {Case{nullptr, 3512}, Case{far_ship, 337}}) {
        reset_movement_state();
        game_state.selected_unit = nullptr;
        if (k.selected) select(k.selected);
        reports.clear();
        run_command(CMD_VIEW_PLANET_TERRAIN);
        EXPECT_FALSE(game_state.flags & GF_PLANET_VIEW) << k.code;
        EXPECT_EQ(current_map, &space_map);
        EXPECT_TRUE(reports.saw(k.code)) << ::testing::PrintToString(reports.codes());
        EXPECT_EQ(guard->spotted_by[0], 0);
    }
}

TEST_F(MapCommands, ReselectingAUnitShowsItAndStopsASpentOnesBlink) {
    tactical_map* v = space_map.view;
    for (const bool spent : {false, true}) {
        mvmnt_unselect();
        scout->moves_used = spent ? scout->type->movement : 0;
        scout->fuel = 10;
        set_cell_blink(v, scout->hex, 1);
        act_reselect_unit(scout);
        EXPECT_EQ(game_state.selected_unit, scout) << spent;
        EXPECT_EQ(v->selection, scout->hex);
        EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
        EXPECT_EQ((v->cells[scout->hex].cell_flags & CELL_BLINK) != 0, !spent);
    }
    // A unit that stands on no map is reported and nothing is selected.
    mvmnt_unselect();
    game_state.selected_unit = nullptr;
    Unit carried = *scout;
    carried.map = nullptr;
    carried.hex = -1;
    act_reselect_unit(&carried);
    EXPECT_TRUE(reports.saw(342));
    EXPECT_EQ(game_state.selected_unit, nullptr);
}

TEST_F(MapCommands, ATransportOnScreenIsSelectedWithoutScrolling) {
    tactical_map* v = space_map.view;
    for (const bool on_screen : {true, false}) {
        Unit* transport =
            world->unit(space_map, on_screen ? hex(4, 4) : hex(18, 17), 0, false, test::sample_class::TRANSPORT);
        ASSERT_NE(transport, nullptr);
        transport->moves_used = 0;
        mvmnt_unselect();
        set_view_origin(v, 1, 1);
        draw_map_view(v, 0, 0, 0, 0);
        act_select_transport_for_gw(transport);
        EXPECT_EQ(game_state.selected_unit, transport);
        EXPECT_EQ(v->selection, transport->hex);
        if (on_screen) {
            EXPECT_EQ(v->first_column, 1);
            EXPECT_EQ(v->first_row, 1);
        } else {
            EXPECT_GT(v->first_column, 1) << "centred on a transport off screen";
        }
    }
}

TEST_F(MapCommands, LandingMoreTransportsSelectsTheNextOneInSpace) {
    Unit* transport = world->unit(space_map, hex(11, 10), 0, false, test::sample_class::TRANSPORT);
    ASSERT_NE(transport, nullptr);
    transport->moves_used = 0;
    world->show(*planet);
    game_state.ground_planet = planet;
    run_command(CMD_LAND_MORE_TRANSPORTS);
    EXPECT_TRUE(game_state.flags & GF_LANDING_MODE);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view, space_map.view);
    EXPECT_EQ(game_state.selected_unit, transport);
    EXPECT_EQ(space_map.view->selection, transport->hex);
    EXPECT_EQ(menu_mode, MENU_LANDING_MODE);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
    game_state.flags &= ~GF_LANDING_MODE;
}

// A defender's ground turn runs in the invader's space turn, where the defender selects nothing:
// Land More Transports is neither offered nor carried out there, and the planet stays played. The
// player of both turns is offered it and lands from space.
TEST_F(MapCommands, OnlyThePlayerOfTheSpaceTurnLandsMoreTransports) {
    Unit* invaders = world->unit(space_map, hex(11, 10), 0, false, test::sample_class::TRANSPORT);
    Unit* defenders = world->unit(space_map, hex(9, 10), 1, false, test::sample_class::TRANSPORT);
    ASSERT_TRUE(invaders && defenders);
    invaders->moves_used = defenders->moves_used = 0;
    ASSERT_EQ(find_transport_near_planet(planet, 1), defenders) << "the defender has a transport to land";
    planet->planet_flags |= PF_AT_WAR;
    game_state.ground_planet = planet;
    ASSERT_EQ(game_query.whose_turn(&space_map), 0);
    for (const auto& [ground_player, lands] : {std::pair{1, false}, std::pair{0, true}}) {
        SCOPED_TRACE(ground_player);
        for (int i = 0; i < 8; ++i)
            if (planet->turn_order[i] == ground_player) planet->turn_position = i;
        world->show(*planet);
        select_menu(MENU_MAIN_MODE);
        const bool offered = std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_LAND_MORE_TRANSPORTS) > 0;
        EXPECT_EQ(offered, lands);
        run_command(CMD_LAND_MORE_TRANSPORTS);
        EXPECT_EQ((game_state.flags & GF_LANDING_MODE) != 0, lands);
        EXPECT_EQ(current_map, lands ? &space_map : planet);
        EXPECT_EQ(game_state.selected_unit, lands ? invaders : nullptr);
    }
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
    game_state.flags &= ~GF_LANDING_MODE;
}

TEST_F(MapCommands, F1TwiceRestoresTheLabels) {
    tactical_map* v = space_map.view;
    scout->experience = 0;
    draw_unit_label(scout, -1);
    const uint8_t strength = v->cells[scout->hex].label_frame;
    const uint8_t planet_strength = planet->view->cells[guard->hex].label_frame;
    const uint32_t flags = game_state.flags;
    press_f1();
    EXPECT_TRUE(game_state.flags & GF_SHOW_TECH_LEVELS);
    EXPECT_NE(v->cells[scout->hex].label_frame, strength) << "the tech level shows";
    // Every label of every view is one its view's label shapes hold.
    for (tactical_map* view : {space_map.view, planet->view})
        for (int i = 0; i < view->cell_count; ++i)
            if (view->cells[i].label_frame != NO_FRAME) {
                EXPECT_TRUE(view->label_shape && view->label_shape->has_frame(view->cells[i].label_frame)) << i;
            }
    press_f1();
    EXPECT_EQ(game_state.flags, flags);
    EXPECT_EQ(v->cells[scout->hex].label_frame, strength);
    EXPECT_EQ(planet->view->cells[guard->hex].label_frame, planet_strength) << "every map follows";
}

TEST_F(MapCommands, TheSecondPlayerOfAWarCannotGoBackToSpace) {
    planet->planet_flags |= PF_AT_WAR;
    planet->turn_order[0] = 0;
    planet->turn_order[1] = 1;
    world->show(*planet);
    for (const auto& [position, locked] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 0}}) {
        planet->planet_flags |= PF_AT_WAR; // the war state is worked out anew from who stands there
        planet->turn_position = position;
        begin_ground_player_turn();
        EXPECT_EQ(back_to_space_locked, locked) << position;
    }
}

// A game saved in a war's ground turn and loaded keeps the war's rule on going back to space as the
// turn left it, although the panel forgets its lock with the old world: the second player may not
// leave, nor the first once one of its units moved; the first before any move may. A Back to Space
// given all the same (a panel drawn before, a lock left clear) leaves the player on the planet.
TEST_F(MapCommands, ALoadedWarKeepsTheWayBackToSpaceAsTheTurnLeftIt) {
    rules_slot.install(&rules_engine());
    const int invader_hex = hex(8, 8);
    ASSERT_NE(world->unit(*planet, invader_hex, 0, true, test::sample_class::INFANTRY), nullptr);
    world->city(*planet, hex(2, 2), 1);
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 0;
    planet->turn_order[0] = 0;
    planet->turn_order[1] = 1;
    game_state.ground_planet = planet;
    game_state.flags &= ~GF_NO_WORLD;
    // The turn limits every world the game builds has, which a load checks.
    game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
    game_state.ground_turn_limit = 10;
    world->show(*planet);
    const struct {
        int position;
        bool moved;
        bool locked;
    } cases[] = {{1, false, true}, {0, true, true}, {0, false, false}, {1, true, true}};
    for (const auto& c : cases) {
        MapRecord& war = planets[0];
        war.turn_position = c.position;
        Unit* invader = war.hexes[invader_hex].lower_unit;
        ASSERT_NE(invader, nullptr);
        invader->moves_used = c.moved ? 1 : 0;
        invader->unit_flags &= ~UF_DONE;
        // The panel before the save says the opposite: only the loaded world decides.
        set_back_to_space_locked(c.locked ? 0 : 1);
        ASSERT_EQ(load_game_image(save_game_image("war", 0)), 0);
        ASSERT_EQ(current_map, &planets[0]);
        EXPECT_EQ(back_to_space_locked, c.locked ? 1 : 0) << c.position << c.moved;
        select_menu(MENU_MAIN_MODE);
        const bool offered = std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_BACK_TO_SPACE) == 1;
        EXPECT_EQ(offered, !c.locked) << c.position << c.moved;
        if (!c.locked) continue;
        // The second player's bar holds even with the lock cleared.
        if (c.position == 1) set_back_to_space_locked(0);
        run_command(CMD_BACK_TO_SPACE);
        run_command(CMD_BACK_TO_SPACE_CONFIRMED);
        EXPECT_EQ(current_map, &planets[0]) << c.position << c.moved;
        EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
        EXPECT_EQ(std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_BACK_TO_SPACE), 0);
    }
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

TEST_F(MapCommands, HoverFieldsAreDrawnOncePerHex) {
    set_cell_units_shown(space_map.view, scout->hex, 1);
    show_hex_info(scout->hex, 0);
    EXPECT_NE(std::string(field_text(MW_INFO)).find("("), std::string::npos) << field_text(MW_INFO);
    EXPECT_FALSE(info_fields_blank);
    // The same hex again draws nothing: a text written meanwhile stays.
    mainscr_set_name_line("kept", 0);
    show_hex_info(scout->hex, 0);
    EXPECT_STREQ(field_text(MW_NAME), "kept");
    // Off the map the lines are emptied once.
    show_hex_info(-1, 0);
    EXPECT_STREQ(field_text(MW_NAME), "");
    EXPECT_TRUE(info_fields_blank);
    mainscr_set_name_line("kept", 0);
    show_hex_info(-1, 0);
    EXPECT_STREQ(field_text(MW_NAME), "kept");
    // A planet explored by the viewer names itself; one not explored stays empty.
    show_hex_info(planet->space_hex, 0);
    EXPECT_STREQ(field_text(MW_NAME), planet->name ? planet->name : "");
    space_map.hexes[planet->space_hex].explored = 0;
    show_hex_info(-1, 0);
    show_hex_info(planet->space_hex, 0);
    EXPECT_STREQ(field_text(MW_NAME), "");
}

// With a unit selected, a hex that shows nothing (another unit's hex left, an empty hex, the pointer
// off the map) leaves the selected unit's class in the name line; without a selection it is empty.
TEST_F(MapCommands, TheNameLineFallsBackToTheSelectedUnitsClass) {
    set_cell_units_shown(space_map.view, scout->hex, 1);
    set_cell_units_shown(space_map.view, far_ship->hex, 1);
    select(scout);
    const char* name = nullptr;
    const char* class_name = nullptr;
    get_unit_names(scout, &name, &class_name);
    ASSERT_TRUE(class_name && *class_name);
    for (const int at : {far_ship->hex, -1, far_ship->hex, hex(15, 15)}) {
        show_hex_info(at, 0);
        if (at != far_ship->hex) {
            EXPECT_STREQ(field_text(MW_NAME), class_name) << "after hex " << at;
        }
    }
    unselect_unit_and_redraw(0);
    show_hex_info(far_ship->hex, 0);
    show_hex_info(-1, 0);
    EXPECT_STREQ(field_text(MW_NAME), "");
}

} // namespace
