// The status fields and the command buttons of the main screen: what the help line shows for a hex
// by turn, exploration and map, which fields stay empty on another side's turn, that the message
// line keeps the lower fields and a second message restarts the time, and that a command runs on
// the release of its button wherever the release happens, never while input is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hover.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "rules/movement.h"
#include "rules/turn_control.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

namespace {

namespace hl = platform::headless;

class StatusFields : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        world->space(30, 20);
        world->player(0, true);
        world->player(1, true);
        world->show(space_map);
        space_map.turn_position = 0;
        players[0].prestige = 120;
        return_to_main_screen();
    }
    void TearDown() override {
        main_command_action = nullptr;
        test::MapScreenTest::TearDown();
    }
    void run_for(uint32_t ms) {
        for (int guard = 0; guard < 100000 && hl::script_remaining() > 0; ++guard)
            pump_messages();
        const uint32_t end = platform::tick_count() + ms;
        for (int guard = 0; guard < 100000 && static_cast<int32_t>(platform::tick_count() - end) < 0; ++guard)
            pump_messages();
    }
};

TEST_F(StatusFields, HelpLineNamesTheHexOnlyAsFarAsTheViewerMayKnow) {
    const int hex = 4 * 20 + 7;
    // Unexplored space gives nothing away.
    mainscr_set_hex_info(hex, 4, 4, 7, 0);
    EXPECT_STREQ(field_text(MW_HELP), "Space (4,7)");
    world->explore_all(0);
    mainscr_set_hex_info(hex, 4, 4, 7, 0);
    EXPECT_STREQ(field_text(MW_HELP), "Planet (4,7)");
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    EXPECT_STREQ(field_text(MW_HELP), "Nebula (4,7)");
    mainscr_set_hex_info(hex, 200, 4, 7, 0);
    EXPECT_STREQ(field_text(MW_HELP), " (4,7)") << "a terrain code outside the table names nothing";
    mainscr_set_hex_info(-1, -1, -1, -1, 0);
    EXPECT_STREQ(field_text(MW_HELP), "");
    // Another side's turn: the computer is running; in a network game while another machine's side
    // is on turn the line names the race waited for and the name its player took.
    space_map.turn_position = 1;
    players[1].human = 0;
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    EXPECT_STREQ(field_text(MW_HELP), "AI Running");
    space_map.turn_position = 0;
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    struct Named : NetPort {
        const char* net_player_name(int) override { return "ALPHA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    EXPECT_EQ(std::string(field_text(MW_HELP)), std::string("Waiting for ") + race_name(players[0].race) + ", ALPHA");
    space_map.turn_position = 1;
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    // "Waiting for Dragonian, Computer" is wider than the line.
    EXPECT_EQ(std::string(field_text(MW_HELP)), std::string(race_name(players[1].race)) + ", Computer");
    // A name too long for the line leaves out the words before it, then the name itself, rather
    // than be cut at both ends.
    players[1].race = 5;
    players[1].human = 1;
    struct LongNamed : NetPort {
        const char* net_player_name(int) override { return "WWWWWWWWWWWWWWWWWWWWWWW"; }
    } long_named;
    const test::InstalledPort long_named_installed(net_slot, &long_named);
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    EXPECT_EQ(std::string(field_text(MW_HELP)), race_name(5));
    struct MiddleNamed : NetPort {
        const char* net_player_name(int) override { return "GAMEPLAYER"; }
    } middle_named;
    const test::InstalledPort middle_named_installed(net_slot, &middle_named);
    mainscr_set_hex_info(hex, 1, 4, 7, 0);
    EXPECT_EQ(std::string(field_text(MW_HELP)), std::string(race_name(5)) + ", GAMEPLAYER");
    const Widget& help = main_sm->widgets[MW_HELP];
    EXPECT_LE(text_width(help.font, field_text(MW_HELP)), help.width);
    space_map.turn_position = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

// While the other machine's player buys on a planet or opens a ground war there, this machine shows
// the planet before the planet has a player on turn: the help line and the panel still name the
// side waited for (never "AI Running", never a menu left standing whose buttons do nothing), and
// Esc's question to leave the game is put on screen when it is asked.
TEST_F(StatusFields, AWaitingMachineNamesWhomItWaitsForOnAPlanetWithoutATurn) {
    MapRecord& planet = world->planet(12, 10, 4 * 20 + 4, players[1].race);
    world->show(planet);
    struct Named : NetPort {
        const char* net_player_name(int) override { return "ALPHA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    game_state.flags |= GF_NETWORK;
    // Our turn on space: the full main menu.
    game_state.flags2 |= GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    ASSERT_NE(command_of_slot(0), 0) << "the main menu stands on the panel";
    // The other side (player 1) plays; the planet it buys on is current and has no turn of its own.
    space_map.turn_position = 1;
    set_current_map(&planet);
    planet.turn_position = -1;
    ASSERT_LT(game_query.whose_turn(&planet), 0);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    select_menu(MENU_MAIN_MODE);
    const std::string waited = std::string(race_name(players[1].race)) + ", ALPHA";
    EXPECT_NE(std::string(field_text(MW_HELP)).find(waited), std::string::npos) << field_text(MW_HELP);
    ASSERT_NE(panel_title, nullptr) << "the panel names whom it waits for";
    EXPECT_EQ(std::string(panel_title), std::string(race_name(players[1].race)) + "\nALPHA");
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) {
        EXPECT_EQ(panel_icons[slot], PANEL_EMPTY_ICON) << "no button of the old menu is left standing: " << slot;
        EXPECT_EQ(first_command_button[slot].no_shape, 1) << "no empty button is drawn while waiting: " << slot;
    }

    // Esc while waiting: the question is on the screen, not only on the panel's record.
    const uint32_t presents = hl::present_count();
    show_quit_question_while_waiting();
    EXPECT_EQ(command_of_slot(0), CMD_QUIT_CONFIRMED);
    EXPECT_GT(hl::present_count(), presents) << "the question was drawn but never put on screen";

    // No: the panel goes back to the wait, and the page shows it as a whole drawing of the screen
    // does (no Yes or No left standing, dead).
    main_command_action = [](int slot) { run_command(command_of_slot(slot)); };
    mainscr_button_press(&first_command_button[1]);
    mainscr_background_left_up(&main_sm->widgets[MW_BACKGROUND]);
    EXPECT_EQ(command_of_slot(0), 0) << "the question is gone";
    update_screen();
    const std::vector<uint32_t> answered = hl::shown_rgb();
    main_sm->switch_to();
    update_screen();
    const std::vector<uint32_t> fresh = hl::shown_rgb();
    int differ = 0;
    for (int y = 80; y < 80 + PANEL_SLOTS * 29; ++y)
        for (int x = 540; x < 606; ++x)
            differ += answered[y * 640 + x] != fresh[y * 640 + x] ? 1 : 0;
    EXPECT_EQ(differ, 0) << "pixels of the panel differ from a whole drawing of the waiting screen";

    space_map.turn_position = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

// Esc's question to leave, asked while another machine's side plays, waits for its answer: the turn
// passing on to the next other side, and the map screen coming back as that turn begins, leave it on
// the panel (the help line naming the side waited for now); its No gives the panel back to the wait.
// The machine's own turn takes the question away with the wait, and offers its menu.
TEST_F(StatusFields, TheQuestionToLeaveStaysWhileTheTurnPassesBetweenOtherSides) {
    world->player(2, true);
    struct Named : NetPort {
        int mpp_local_player() override { return 0; }
        const char* net_player_name(int player) override { return player == 1 ? "ALPHA" : "BETA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    game_state.flags |= GF_NETWORK;
    space_map.turn_position = 1;
    update_local_turn();
    ASSERT_FALSE(game_state.flags2 & GF2_LOCAL_TURN) << "this machine waits";
    show_quit_question_while_waiting();
    ASSERT_TRUE(quit_question_while_waiting());

    space_map.turn_position = 2;
    update_local_turn();
    return_to_main_screen();
    EXPECT_TRUE(quit_question_while_waiting()) << "the turn's start took the question away";
    EXPECT_EQ(command_of_slot(0), CMD_QUIT_CONFIRMED);
    EXPECT_EQ(command_of_slot(1), CMD_MAIN_MENU);
    ASSERT_NE(panel_title, nullptr);
    EXPECT_STREQ(panel_title, ui_string(312));
    const std::string beta = race_name(players[2].race);
    EXPECT_NE(std::string(field_text(MW_HELP)).find(beta + ", BETA"), std::string::npos) << field_text(MW_HELP);

    main_command_action = [](int slot) { run_command(command_of_slot(slot)); };
    mainscr_button_press(&first_command_button[1]);
    mainscr_background_left_up(&main_sm->widgets[MW_BACKGROUND]);
    EXPECT_FALSE(quit_question_while_waiting());
    EXPECT_EQ(command_of_slot(0), 0);
    ASSERT_NE(panel_title, nullptr);
    EXPECT_EQ(std::string(panel_title), beta + "\nBETA");

    show_quit_question_while_waiting();
    space_map.turn_position = 0;
    update_local_turn();
    EXPECT_EQ(panel_question, nullptr) << "the question stayed into this machine's own turn";
    EXPECT_NE(command_of_slot(0), 0) << "the own turn's menu stands";
    EXPECT_NE(command_of_slot(0), CMD_QUIT_CONFIRMED);

    space_map.turn_position = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

// A ground war on a planet ends in a conquest while another machine's sides play: the waiting machine
// no longer names the side whose ground turn the planet stood at (the defender), but the space
// turn's side, which the game goes on with, on the help line and the panel alike, whether it shows
// the planet or the space map.
TEST_F(StatusFields, AfterAConquestAWaitingMachineNamesTheSpaceTurnsSide) {
    MapRecord& planet = world->planet(12, 10, 4 * 20 + 4, players[1].race);
    struct Named : NetPort {
        const char* net_player_name(int player) override { return player == 0 ? "HOST" : "ALPHA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    // Player 0 invaded in its space turn; the planet's ground turn stands at the defender, player 1.
    space_map.turn_position = 0;
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_player_state = TC_GROUND_DO_TURN;
    planet.turn_order[0] = 0;
    planet.turn_order[1] = 1;
    planet.turn_position = 1;
    const std::string defender = race_name(players[1].race), invader = race_name(players[0].race);
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "the planet shown" : "the space map shown");
        world->show(shown ? planet : space_map);
        current_map = &planet;
        game_state.ground_player_state = TC_GROUND_DO_TURN;
        select_menu(MENU_MAIN_MODE);
        ASSERT_NE(std::string(field_text(MW_HELP)).find(defender), std::string::npos) << field_text(MW_HELP);
        game_state.ground_player_state = TC_PLANET_CONQUERED;
        select_menu(MENU_MAIN_MODE);
        const std::string help = field_text(MW_HELP);
        EXPECT_NE(help.find(invader), std::string::npos) << help;
        EXPECT_EQ(help.find(defender), std::string::npos) << help;
        EXPECT_EQ(help.find("ground turn"), std::string::npos) << help;
        ASSERT_NE(panel_title, nullptr);
        EXPECT_EQ(std::string(panel_title), invader + "\nHOST");
    }
    game_state.space_player_state = TC_SPACE_DO_TURN;
    game_state.ground_player_state = 0;
    current_map = &space_map;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

// The waiting panel's title names the side waited for, its race over its player's name: every race's
// name and a player's name fit the title's field, none cut at its right edge. A name too wide for the
// field (names run up to 39 letters) is left out: the race alone names the side.
TEST_F(StatusFields, TheWaitingPanelsTitleFitsItsFieldForEveryRace) {
    struct Named : NetPort {
        const char* name = "HOST";
        const char* net_player_name(int) override { return name; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    space_map.turn_position = 1;
    players[1].human = 1;
    const Widget& field = main_sm->widgets[MW_MENU_TITLE];
    for (int race = 0; race < NUM_RACES; ++race) {
        SCOPED_TRACE(race_name(race));
        players[1].race = race;
        for (const char* name : {"HOST", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}) {
            named.name = name;
            select_menu(MENU_MAIN_MODE);
            ASSERT_NE(panel_title, nullptr);
            const std::string title = panel_title;
            EXPECT_EQ(title, std::string(race_name(race)) + (name[0] == 'H' ? "\nHOST" : ""));
            for (size_t at = 0; at <= title.size();) {
                const size_t end = std::min(title.find('\n', at), title.size());
                const std::string line = title.substr(at, end - at);
                EXPECT_LE(text_width(field.font, line.c_str()), field.width - field.text_dx) << line;
                at = end + 1;
            }
        }
    }
    space_map.turn_position = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

// The wait is said as it changes: when the turn passes from one other machine's side to another's
// the panel names the new one at once, and a main screen drawn whole (back from another screen, or
// built again after a game was loaded) while another side plays shows the wait, never the menu it
// held before nor a column of empty buttons.
TEST_F(StatusFields, ThePanelSaysTheWaitAsItChanges) {
    world->player(2, true);
    struct Named : NetPort {
        int mpp_local_player() override { return 0; }
        const char* net_player_name(int p) override { return p == 1 ? "ALPHA" : "BETA"; }
    } named;
    const test::InstalledPort named_installed(net_slot, &named);
    game_state.flags |= GF_NETWORK;
    space_map.turn_order[1] = 1;
    space_map.turn_order[2] = 2;
    // This machine's own turn: the full main menu.
    space_map.turn_position = 0;
    update_local_turn();
    ASSERT_TRUE(game_state.flags2 & GF2_LOCAL_TURN);
    select_menu(MENU_MAIN_MODE);
    ASSERT_NE(command_of_slot(0), 0);
    // A game loaded: the local turn is forgotten and the screen is drawn whole while player 1 plays.
    space_map.turn_position = 1;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    main_sm->switch_to();
    ASSERT_NE(panel_title, nullptr);
    EXPECT_EQ(std::string(panel_title), std::string(race_name(players[1].race)) + "\nALPHA");
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) {
        EXPECT_EQ(command_of_slot(slot), 0) << slot;
        EXPECT_EQ(first_command_button[slot].no_shape, 1) << "an empty button drawn while waiting: " << slot;
    }
    update_local_turn();
    // The turn passes to player 2, on a third machine: the panel names player 2 at once.
    space_map.turn_position = 2;
    update_local_turn();
    ASSERT_NE(panel_title, nullptr);
    EXPECT_EQ(std::string(panel_title), std::string(race_name(players[2].race)) + "\nBETA");
    space_map.turn_position = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

TEST_F(StatusFields, SettersDrawOnlyOnTheMainScreen) {
    EXPECT_STREQ(field_text(MW_RP), "120 RP");
    const std::string help = field_text(MW_HELP);
    ScreenSM* main = current_sm;
    current_sm = title_sm;
    mainscr_set_text_line("elsewhere", 0);
    mainscr_set_rp_line(300, 0);
    current_sm = main;
    EXPECT_EQ(field_text(MW_HELP), help);
    EXPECT_STREQ(field_text(MW_RP), "120 RP");
    char long_text[200];
    std::memset(long_text, 'x', sizeof long_text - 1);
    long_text[sizeof long_text - 1] = 0;
    mainscr_set_text_line(long_text, 0);
    EXPECT_EQ(std::string(field_text(MW_HELP)).size(), static_cast<size_t>(HELP_TEXT_SIZE - 1));
}

// A debt of RP (an asteroid field's contamination takes a balance below 0) shows as its figure with
// its minus sign, within the field, down to the lowest balance there is. The figure shown last comes
// back when the turn comes back to this machine, a debt's and a balance of -1 too; before any figure
// was shown the field stays empty.
TEST_F(StatusFields, ADebtShowsItsFigureAndComesBackWithTheTurn) {
    const Widget& field = main_sm->widgets[MW_RP];
    const struct {
        int32_t rp;
        const char* text;
    } cases[] = {
        {-1, "-1 RP"}, {-100, "-100 RP"}, {0, "0 RP"}, {INT32_MIN, "-2147483648 RP"}, {INT32_MAX, "2147483647 RP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        players[0].prestige = c.rp;
        mainscr_set_rp_line(players[0].prestige, 0);
        EXPECT_STREQ(field_text(MW_RP), c.text);
        EXPECT_LE(text_width(label_font, field_text(MW_RP)), field.width - field.text_dx) << "wider than the field";
        // Another side's turn empties the field; the turn coming back shows the same figure again.
        players[0].human = 0;
        mainscr_set_rp_line(players[0].prestige, 0);
        EXPECT_STREQ(field_text(MW_RP), "");
        players[0].human = 1;
        mainscr_set_rp_line(RP_LINE_SHOWN_LAST, 0);
        EXPECT_STREQ(field_text(MW_RP), c.text);
    }
    reset_status_fields();
    mainscr_set_rp_line(RP_LINE_SHOWN_LAST, 0);
    EXPECT_STREQ(field_text(MW_RP), "") << "no figure was shown yet";
}

TEST_F(StatusFields, TheWholePageDrawnAgainIsThePageShown) {
    // What the page shows is drawn again from what the screen holds: the map view, the fields' texts
    // and what is drawn over them (the selected unit's gauges and logo, the unit line's logo,
    // entrenchment and experience), then the message line over the lower fields.
    world->explore_all(0);
    Unit* unit = world->unit(space_map, 5 * 20 + 6, players[0].race, false, 6);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(select_unit_at_hex(&space_map, unit->hex, 0, 1, 1));
    refresh_unit_info(unit->hex, 0);
    mainscr_set_unit_line(players[0].race, "Arrow", 2, 3, 0);
    draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
    const auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += a[i] != b[i];
        return n;
    };
    for (const char* message : {static_cast<const char*>(nullptr), "A player has left the game"}) {
        if (message) show_message(message, 1);
        const std::vector<uint32_t> shown = hl::shown_rgb();
        fill_rect(0, 0, 640, 480, 7);
        update_screen();
        ASSERT_GT(differing(hl::shown_rgb(), shown), 0u);
        redraw_main_page();
        EXPECT_EQ(differing(hl::shown_rgb(), shown), 0u) << (message ? message : "the unit's fields");
    }
}

TEST_F(StatusFields, SecondMessageReplacesTheFirstForTheFullTime) {
    show_message("first", 0);
    run_for(2000);
    show_message("second", 0);
    EXPECT_EQ(message_pending, 1);
    run_for(3000);
    EXPECT_TRUE(game_state.flags & GF_MESSAGE_LINE) << "5 s after the first, 3 s after the second";
    run_for(600);
    EXPECT_FALSE(game_state.flags & GF_MESSAGE_LINE);
    EXPECT_EQ(message_pending, 0);
    // While the line is up the lower fields keep what they show.
    mainscr_set_selected_line(0, "Tempest", 0);
    show_message("third", 0);
    mainscr_set_selected_line(-1, nullptr, 0);
    mainscr_set_combat_odds(1, 2, 0);
    EXPECT_STREQ(field_text(MW_SELECTED), "Tempest");
    clear_message();
    EXPECT_FALSE(game_state.flags & GF_MESSAGE_LINE);
}

// A message whose time runs out gives back the page under it as it was: the lower fields with their
// texts and what is drawn over them, and the frames around them, which run through the message
// line. (The map above animates meanwhile, and is left out.)
TEST_F(StatusFields, AMessageWhoseTimeRunsOutLeavesThePageBelowTheMapAsItWas) {
    world->explore_all(0);
    Unit* unit = world->unit(space_map, 5 * 20 + 6, players[0].race, false, 6);
    ASSERT_TRUE(unit);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a unit selected" : "nothing selected");
        if (selected) {
            ASSERT_TRUE(select_unit_at_hex(&space_map, unit->hex, 0, 1, 1));
        }
        refresh_unit_info(selected ? unit->hex : -1, 0);
        // Without a selection the unit line tells of the unit under the pointer.
        if (!selected) mainscr_set_unit_line(players[0].race, "Arrow", 2, 3, 0);
        redraw_main_page();
        const std::vector<uint8_t> before(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        show_message("A player has left the game", 1);
        run_for(4000);
        ASSERT_FALSE(game_state.flags & GF_MESSAGE_LINE);
        int changed = 0, first_x = -1, first_y = -1;
        for (int y = MAP_AREA_TOP + MAP_AREA_HEIGHT; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (screen_bitmap.pixels[y * 640 + x] != before[static_cast<size_t>(y) * 640 + x] && changed++ == 0) {
                    first_x = x;
                    first_y = y;
                }
        EXPECT_EQ(changed, 0) << "first at (" << first_x << ", " << first_y << ")";
    }
}

// A message for the map that comes while another screen stands (a player left while the chat
// screen is up) is neither drawn over that screen nor cleared from it when its time is over, which
// left a black band over the screen's buttons.
TEST_F(StatusFields, AMessageThatComesOverAnotherScreenWaitsForTheMap) {
    struct Other : ScreenSM {
        void build_controls() override {}
        void switch_to() override {
            fill_rect(0, 0, 640, 480, 77);
            current_sm = this;
            update_screen();
        }
        void btn_up(int) override {}
        const char* help_text(int) override { return nullptr; }
        void left_btn_down(int) override {}
    } other;
    const auto band_untouched = [] {
        for (int y = MESSAGE_LINE_TOP; y <= MESSAGE_LINE_BOTTOM; ++y)
            for (int x = MESSAGE_LINE_LEFT; x < MESSAGE_LINE_RIGHT; ++x)
                if (screen_bitmap.pixels[y * 640 + x] != 77) return false;
        return true;
    };
    other.switch_to();
    show_message("A player has left the game", 1);
    hold_message();
    EXPECT_TRUE(band_untouched()) << "drawn over the other screen";
    EXPECT_STREQ(message_text(), "A player has left the game");
    // The player's click on the other screen lets the message go; its time runs out there.
    release_held_message();
    run_for(4000);
    EXPECT_FALSE(game_state.flags & GF_MESSAGE_LINE);
    EXPECT_TRUE(band_untouched()) << "cleared over the other screen";
    return_to_main_screen();
}

TEST_F(StatusFields, CommandRunsOnReleaseAnywhereAndNeverWhileInputIsClosed) {
    static std::vector<int> ran;
    ran.clear();
    main_command_action = [](int slot) { ran.push_back(slot); };
    const int x = 545 + 20, y3 = 87 + 3 * 28 + 10;
    hl::script_left_down(x, y3);
    hl::script_wait(20);
    hl::script_mouse_move(300, 200);
    hl::script_wait(20);
    hl::script_left_up(300, 200);
    run_for(20);
    EXPECT_EQ(ran, std::vector<int>{3});
    EXPECT_EQ(pressed_button, nullptr);
    // The slot frames keep their places after a press and release.
    EXPECT_EQ(main_sm->widgets[MW_FIRST_FRAME + 11].y, 85 + 11 * 28);
    EXPECT_EQ(main_sm->widgets[MW_FIRST_BUTTON + 11].y, 87 + 11 * 28);

    hl::script_left_click(300, 200); // a release with no press pending
    run_for(20);
    EXPECT_EQ(ran.size(), 1u);

    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    const auto before = std::pair{space_map.view->first_column, space_map.view->scroll_x};
    hl::script_left_down(x, y3);
    hl::script_left_up(x, y3);
    hl::script_key(platform::VK_RIGHT);
    hl::script_mouse_move(630, 200);
    hl::script_wait(100);
    run_for(20);
    EXPECT_EQ(ran.size(), 1u) << "no command while another machine has the turn";
    EXPECT_EQ(before, (std::pair{space_map.view->first_column, space_map.view->scroll_x})) << "no scrolling either";
    game_state.flags &= ~GF_NETWORK;
}

TEST_F(StatusFields, LeavingTheOverviewRestoresThePlayersGridAndLabels) {
    tactical_map* v = space_map.view;
    for (const uint32_t flags : {0u, 1u, 2u, 3u}) {
        game_state.flags |= GF_STRATEGIC_MAP;
        stop_map_timers();
        players[0].display_flags = flags;
        leave_strategic_map();
        EXPECT_FALSE(game_state.flags & GF_STRATEGIC_MAP);
        EXPECT_EQ((v->view_flags & VIEW_GRID) != 0, (flags & 1u) != 0) << flags;
        EXPECT_EQ((v->view_flags & VIEW_LABELS) != 0, (flags & 2u) != 0) << flags;
        EXPECT_TRUE(game_state.flags2 & GF2_MAP_ANIMATION);
    }
    examine_selected_unit();
    EXPECT_EQ(current_sm, main_sm) << "nothing selected: the main screen stays";
    game_state.selected_unit = world->unit(space_map, 5 * 20 + 5, 0, false, test::sample_class::BATTLESHIP);
    ASSERT_NE(game_state.selected_unit, nullptr);
    examine_selected_unit();
    EXPECT_EQ(current_sm, unit_info_sm);
    EXPECT_TRUE(game_state.flags2 & GF2_FROM_EXAMINE);
}

} // namespace
