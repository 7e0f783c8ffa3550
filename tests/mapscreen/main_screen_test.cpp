// The main map screen driven through the game's own window procedure and the scripted input of the
// headless back end: coming back to the screen draws the map and the fields, the arrow keys, the
// edge strips and a right-button drag scroll the map, a click selects a unit and the fields follow,
// the message line covers the lower fields and expires; and the screen's page as an image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/world_builder.h"
#include "app/ports.h"

namespace {

namespace hl = platform::headless;

class MainScreen : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        build_world();
    }

    static void drain_messages_now() { test::drain_messages(); }

    // A 40 x 30 space map of star fields with a few planets, explored by the human player of race
    // 0 whose space turn it is, with 250 resource points and a battleship.
    void build_world() {
        world->space(40, 30);
        world->player(0, true);
        world->explore_all(0);
        world->show(space_map);
        tactical_map* v = space_map.view;
        for (int i = 0; i < v->cell_count; ++i)
            set_cell_terrain(v, i, 0, i % 60, STARS_SHAPES);
        const int planets[] = {3 * 30 + 4, 6 * 30 + 2, 9 * 30 + 6, 12 * 30 + 3, 15 * 30 + 12};
        for (int k = 0; k < 5; ++k) {
            char path[64];
            std::snprintf(path, sizeof path, PLANET_PICTURE_FORMAT, k);
            set_cell_overlay(v, planets[k], 0, path);
            set_cell_overlay_shown(v, planets[k], 1);
            set_cell_overlay_animated(v, planets[k], 1);
        }
        space_map.turn_position = 0;
        players[0].prestige = 250;
        ship = world->unit(space_map, SHIP_HEX, 0, false, test::sample_class::BATTLESHIP);
        ASSERT_NE(ship, nullptr) << ::testing::PrintToString(reports.codes());
        v->first_column = v->first_row = 1;
    }

    // Runs the pump until the script has been taken and `ms` more of virtual time have passed.
    void run_script(uint32_t ms = 50) {
        for (int guard = 0; guard < 100000 && hl::script_remaining() > 0; ++guard)
            pump_messages();
        const uint32_t end = platform::tick_count() + ms;
        for (int guard = 0; guard < 100000 && static_cast<int32_t>(platform::tick_count() - end) < 0; ++guard)
            pump_messages();
    }

    // The screen point of a hex's centre after the last drawing.
    std::pair<int, int> centre_of(int hex) {
        const tactical_map* v = space_map.view;
        return {v->screen_left + v->cells[hex].screen_x + 29, v->screen_top + v->cells[hex].screen_y + 25};
    }

    // The map's scroll position in pixels.
    std::pair<int, int> scroll_pixels() {
        const tactical_map* v = space_map.view;
        return {v->first_column * 45 - v->scroll_x, v->first_row * 50 - v->scroll_y};
    }

    static constexpr int SHIP_HEX = 5 * 30 + 5;
    Unit* ship = nullptr;
};

TEST_F(MainScreen, ComingBackShowsTheMapAndTheResourcePoints) {
    return_to_main_screen();
    EXPECT_EQ(is_main_screen_current(), 1);
    EXPECT_TRUE(game_state.flags2 & GF2_MAP_ANIMATION);
    EXPECT_STREQ(field_text(MW_RP), "250 RP");
    const tactical_map* v = space_map.view;
    EXPECT_EQ(v->in_view[SHIP_HEX], IN_VIEW_MARK);
    // -1 shows the value shown last again, as when a turn comes back to this machine.
    mainscr_set_rp_line(RP_LINE_SHOWN_LAST, 0);
    EXPECT_STREQ(field_text(MW_RP), "250 RP");
    // Another side's turn empties the field; the turn coming back shows the same value again.
    players[0].human = 0;
    mainscr_set_rp_line(250, 0);
    EXPECT_STREQ(field_text(MW_RP), "");
    players[0].human = 1;
    mainscr_set_rp_line(250, 0);
    EXPECT_STREQ(field_text(MW_RP), "250 RP");
}

// The display step of a local space turn empties the hex line and shows the kept RP value again.
TEST_F(MainScreen, ASpaceTurnStartsWithAnEmptyHexLine) {
    return_to_main_screen();
    mainscr_set_hex_info(SHIP_HEX, 1, 5, 5, 0);
    ASSERT_STRNE(field_text(MW_HELP), "");
    map_screen_port().show_space_turn();
    EXPECT_STREQ(field_text(MW_HELP), "");
    EXPECT_STREQ(field_text(MW_RP), "250 RP");
}

// The pointer resting on a command button puts that button's help on the help line; leaving it
// empties the line.
TEST_F(MainScreen, APointerOverACommandButtonShowsItsHelp) {
    return_to_main_screen();
    select_menu(MENU_MAIN_MODE);
    for (const int slot : {0, 3}) {
        const char* help = command_help_text(panel_commands[slot]);
        ASSERT_NE(help, nullptr) << slot;
        hl::script_mouse_move(300, 200);
        hl::script_mouse_move(545 + 20, 87 + 28 * slot + 10);
        run_script();
        EXPECT_STREQ(field_text(MW_HELP), help) << slot;
        hl::script_mouse_move(575, 70); // the panel's background, above the buttons
        run_script();
        EXPECT_STREQ(field_text(MW_HELP), "") << slot;
    }
}

TEST_F(MainScreen, KeysEdgesAndDragScrollTheMap) {
    return_to_main_screen();
    auto start = scroll_pixels();
    hl::script_mouse_move(300, 200);
    hl::script_key(platform::VK_RIGHT);
    hl::script_key(platform::VK_RIGHT);
    run_script();
    EXPECT_EQ(scroll_pixels().first - start.first, 24) << "two steps of 12 pixels to the right";

    start = scroll_pixels();
    hl::script_hold_key(platform::VK_DOWN, 400);
    run_script();
    EXPECT_GT(scroll_pixels().second - start.second, 24) << "a held key repeats";

    // The pointer resting on the right edge strip scrolls until it leaves.
    start = scroll_pixels();
    hl::script_mouse_move(620, 200);
    hl::script_wait(60);
    hl::script_mouse_move(300, 200);
    run_script();
    EXPECT_GT(scroll_pixels().first - start.first, 24);
    EXPECT_FALSE(event_timers[7].active) << "the edge scroll stops when the pointer leaves";

    // Dragging with the right button moves the picture with the pointer.
    start = scroll_pixels();
    hl::script_right_down(300, 200);
    hl::script_wait(20);
    hl::script_mouse_move(280, 190);
    hl::script_wait(20);
    hl::script_mouse_move(250, 170);
    hl::script_wait(20);
    hl::script_right_up(250, 170);
    run_script();
    EXPECT_EQ(scroll_pixels().first - start.first, 50);
    EXPECT_EQ(scroll_pixels().second - start.second, 30);

    // At the left edge the direction scroll stops its own timer.
    set_view_origin(space_map.view, 1, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    hl::script_mouse_move(5, 200);
    hl::script_wait(100);
    run_script();
    EXPECT_EQ(space_map.view->first_column, 1);
    EXPECT_FALSE(event_timers[7].active) << "the scroll timer that hit the edge is stopped";
}

// The pointer resting on an edge strip that leaves the window (or the window that loses the focus)
// stops the edge scroll: the last position stays at the edge but the pointer is no longer there.
// When it comes back onto the edge the map scrolls again by where it rests.
TEST_F(MainScreen, AnEdgeScrollStopsWhenThePointerLeavesTheWindowAndGoesOnWhenItComesBack) {
    const struct Case {
        const char* what;
        void (*away)();
    } cases[] = {
        {"pointer leaves the window", [] { hl::script_pointer_leave(); }},
        {"window loses the focus",
         [] {
             hl::script_activate(false);
             hl::script_wait(20);
             hl::script_activate(true);
         }},
    };
    return_to_main_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_view_origin(space_map.view, 1, 1);
        draw_map_view(space_map.view, 0, 0, 0, 0);
        hl::script_mouse_move(300, 200);
        hl::script_wait(20);
        hl::script_mouse_move(620, 200);
        hl::script_wait(60);
        c.away();
        run_script();
        ASSERT_FALSE(event_timers[7].active) << "the edge scroll goes on after the pointer went away";
        const auto stopped = scroll_pixels();
        hl::script_wait(500);
        run_script();
        EXPECT_EQ(scroll_pixels(), stopped) << "the map moved while the pointer was away";

        // Back on the edge strip: the map scrolls again.
        hl::script_mouse_move(621, 201);
        hl::script_wait(60);
        run_script();
        EXPECT_GT(scroll_pixels().first, stopped.first);
        hl::script_mouse_move(300, 200);
        run_script();
        EXPECT_FALSE(event_timers[7].active);
    }
}

TEST_F(MainScreen, ClickSelectsAUnitAndTheFieldsFollow) {
    return_to_main_screen();
    const auto [x, y] = centre_of(SHIP_HEX);
    hl::script_mouse_move(x, y);
    run_script();
    const std::string hover = field_text(MW_HELP);
    EXPECT_NE(hover.find("(5,5)"), std::string::npos) << hover;
    hl::script_left_click(x, y);
    run_script();
    EXPECT_EQ(game_state.selected_unit, ship);
    EXPECT_STRNE(field_text(MW_SELECTED), "") << "the selected-unit line names the unit";
    EXPECT_EQ(space_map.view->selection, SHIP_HEX);

    // The message line covers the lower fields for 3.5 s; the fields come back after it.
    show_message("Ion Storm", 1);
    EXPECT_TRUE(game_state.flags & GF_MESSAGE_LINE);
    mainscr_set_selected_line(-1, "hidden", 0);
    EXPECT_STRNE(field_text(MW_SELECTED), "hidden") << "covered fields are not written";
    run_script(3400);
    EXPECT_TRUE(game_state.flags & GF_MESSAGE_LINE) << "3.4 s: still shown";
    run_script(200);
    EXPECT_FALSE(game_state.flags & GF_MESSAGE_LINE);
    EXPECT_STRNE(field_text(MW_SELECTED), "");

    // The combat odds go to the gauge field.
    mainscr_set_combat_odds(2, 5, 0);
    EXPECT_STREQ(field_text(MW_GAUGE), "");
}

TEST_F(MainScreen, GaugeColoursAndStarsFollowWhatIsLeft) {
    struct Case {
        int value, maximum, ink;
    };
    // The share of the maximum picks the ink: at most 32 % low, below 66 % half, else normal.
    for (const Case& k :
         {Case{10, 40, INK_LOW}, Case{26, 40, INK_HALF}, Case{27, 40, INK_FIELD}, Case{5, 0, INK_FIELD}}) {
        return_to_main_screen();
        game_state.selected_unit = ship;
        ship->type->max_fuel = k.maximum;
        mainscr_set_gauges(k.value, 0, -1, 0);
        // "Fuel" is drawn at the field's left; find its ink among the field's pixels.
        bool found = false;
        for (int y = gauge_field->y; y < gauge_field->y + 14 && !found; ++y)
            for (int x = gauge_field->x; x < gauge_field->x + 50 && !found; ++x)
                found = screen_bitmap.pixels[y * 640 + x] == k.ink;
        EXPECT_TRUE(found) << k.value << " of " << k.maximum;
    }
    struct Stars {
        int experience;
        int frames[5];
    };
    for (const Stars& s : {Stars{100, {0, 0, 0, 0, 0}}, Stars{250, {5, 2, 0, 0, 0}}, Stars{600, {5, 5, 5, 5, 5}},
                           Stars{330, {5, 5, 1, 0, 0}}}) {
        int frames[5];
        experience_star_frames(s.experience, frames);
        EXPECT_EQ(std::vector<int>(frames, frames + 5), std::vector<int>(s.frames, s.frames + 5)) << s.experience;
    }
}

// The main screen's page written through the screen dump, for a person to look at.
// End Turn asks once more; once Yes answers, the panel neither offers Yes and No nor shows them
// or the question: whatever the end of the turn shows next (a conquest, the game's verdict) comes
// over a panel that asks nothing.
TEST_F(MainScreen, AnsweringEndTurnTakesTheQuestionOffThePanel) {
    return_to_main_screen();
    select_menu(MENU_MAIN_MODE);
    auto click_command = [&](int command) {
        for (int i = 0; i < PANEL_SLOTS; ++i)
            if (panel_commands[i] == command) {
                const Widget& b = first_command_button[i];
                hl::script_mouse_move(b.x + 10, b.y + 10);
                hl::script_left_click(b.x + 10, b.y + 10);
                run_script();
                return true;
            }
        return false;
    };
    // The panel's part of the page: its title and its buttons.
    auto panel_pixels = [] {
        std::vector<uint8_t> px;
        for (int y = 0; y < 430; ++y)
            for (int x = 538; x < 640; ++x)
                px.push_back(screen_bitmap.pixels[y * 640 + x]);
        return px;
    };
    auto dump = [this](const char* name) {
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS")) {
            write_screen_pcx(name);
            const std::string bytes = folder.read(name);
            if (FILE* f = std::fopen((std::string(keep) + "/" + name).c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
    };
    ASSERT_TRUE(click_command(CMD_END_TURN));
    ASSERT_EQ(panel_commands[0], CMD_END_TURN_CONFIRMED);
    ASSERT_STREQ(panel_title, ui_string(142));
    const std::vector<uint8_t> asked = panel_pixels();
    dump("endturn-asked.pcx");
    ASSERT_TRUE(click_command(CMD_END_TURN_CONFIRMED));
    dump("endturn-answered.pcx");
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_STRNE(panel_title ? panel_title : "", ui_string(142));
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        EXPECT_EQ(panel_commands[i], 0) << "slot " << i << " still offers a command";
        EXPECT_EQ(first_command_button[i].frames[0], PANEL_EMPTY_ICON) << "slot " << i << " still shows a button";
    }
    const std::vector<uint8_t> answered = panel_pixels();
    EXPECT_NE(answered, asked) << "the page still shows the question";
    // The page's panel is the empty panel as the panel draws it.
    clear_command_panel(nullptr);
    EXPECT_EQ(panel_pixels(), answered) << "the page's panel is not the empty panel";
}

TEST_F(MainScreen, PageWrittenAsAnImage) {
    return_to_main_screen();
    game_state.selected_unit = ship;
    select_cell(space_map.view, SHIP_HEX, 1);
    set_cell_units_shown(space_map.view, SHIP_HEX, 1);
    refresh_unit_info(SHIP_HEX, 0);
    mainscr_set_text_line("Space (5,5)", 0);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    write_screen_pcx("mainscr.pcx");
    std::vector<uint8_t> pixels;
    uint8_t palette[1024];
    int w = 0, h = 0;
    ASSERT_EQ(pcx_read("mainscr.pcx", pixels, palette, w, h), 480);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(0, std::memcmp(pixels.data(), screen_bitmap.pixels, pixels.size()));
    // The map area holds many colours (terrain, planets, grid), not a flat fill.
    std::vector<bool> seen(256);
    int colours = 0;
    for (int y = 28; y < 428; ++y)
        for (int x = 24; x < 534; ++x)
            if (!seen[pixels[y * 640 + x]]) seen[pixels[y * 640 + x]] = true, ++colours;
    EXPECT_GT(colours, 8);
    if (const char* keep = std::getenv("HALCY_KEEP_DUMP")) {
        const std::string bytes = folder.read("mainscr.pcx");
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace

namespace {

// A battle of the kit, built as the game builds it, shown on the main screen.
using KitBattleOnScreen = test::KitProgramTest;

TEST_F(KitBattleOnScreen, TheFirstBattleShowsItsSpaceMap) {
    start_program();
    if (HasFatalFailure()) return;
    game_state.random_war = 0;
    game_state.scenario_index = 0;
    start_scenario();
    ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
    ASSERT_NE(current_view, nullptr);
    map_screen_port().return_to_main_screen();
    EXPECT_EQ(is_main_screen_current(), 1);
    const tactical_map* v = current_view;
    int drawn = 0;
    for (int i = 0; i < v->cell_count; ++i)
        drawn += v->in_view[i] == IN_VIEW_MARK;
    EXPECT_GT(drawn, 50);
    write_screen_pcx("battle.pcx");
    std::vector<bool> seen(256);
    int colours = 0;
    for (int y = 28; y < 428; ++y)
        for (int x = 24; x < 534; ++x) {
            const uint8_t p = screen_bitmap.pixels[y * 640 + x];
            if (!seen[p]) seen[p] = true, ++colours;
        }
    EXPECT_GT(colours, 8);
    if (const char* keep = std::getenv("HALCY_KEEP_BATTLE")) {
        const std::string bytes = folder.read("battle.pcx");
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace
