// The race statistics screen over a battle of the sample kit: opened from the main map screen's
// panel, it shows the two sides' races with their class rows and totals, its lamps, view buttons
// and switch change what the charts show, pointing names a class or a column, and Exit goes back
// to the map with the menu it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/game_fsm.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/screen_registry.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "rules/casualties.h"
#include "screens/battles_screen.h"
#include "screens/casualty_screen.h"
#include "screens/diplomacy_screen.h"
#include "screens/save_load_screen.h"
#include "screens/ship_info_screen.h"
#include "screens/orders_screen.h"
#include "screens/turn_summary.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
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
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace hl = platform::headless;

namespace {

class CasualtyScreen : public test::KitBattleTest {
protected:
    void open_from_panel() { KitBattleTest::open_from_panel(CMD_RACE_STATISTICS, casualty_sm); }
    CasualtySM& screen() { return *static_cast<CasualtySM*>(casualty_sm); }
};

TEST_F(CasualtyScreen, OpensFromTheMapWithBothSidesAndGoesBack) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    CasualtySM& s = screen();
    // A battle: the first player's race on the left, the second's on the right, their lamps lit.
    ASSERT_GE(NumPlayers, 2);
    EXPECT_EQ(CasualtySM::race_at(s.left), players[0].race);
    EXPECT_EQ(CasualtySM::race_at(s.right), players[1].race);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.items[CW_LEFT_LAMP + i].state, i == s.left ? 1 : 0) << i;
        EXPECT_EQ(s.items[CW_RIGHT_LAMP + i].state, i == s.right ? 1 : 0) << i;
    }
    // The lit lamps look lit: their pixels differ from a dark lamp's.
    const Widget& lit = s.items[CW_LEFT_LAMP + s.left];
    const Widget& dark = s.items[CW_LEFT_LAMP + (s.left + 1) % 7];
    EXPECT_NE(screen_bitmap.pixels[(lit.y + 3) * 640 + lit.x + 4],
              screen_bitmap.pixels[(dark.y + 3) * 640 + dark.x + 4]);
    EXPECT_EQ(s.view, 0);
    EXPECT_EQ(s.space, 1);
    EXPECT_TRUE(text_at(265, 323, font1, "# Units", 241));
    EXPECT_TRUE(text_at(330, 323, font1, "# Units", 241));
    // No losses yet: both totals are 0.
    EXPECT_TRUE(text_at(285, 346, font1, "0", 241));
    EXPECT_TRUE(text_at(350, 346, font1, "0", 241));

    // Forces: the left side's own space units, counted by hand; the rows have the class pictures.
    click(s.items[CW_FORCES]);
    play_script();
    EXPECT_EQ(s.view, 2);
    int own_space = 0;
    const int left_race = players[0].race;
    for (Unit* u = players[0].units; u; u = u->next_of_player)
        if (u->type && !u->type->ground && !u->type->econ && u->type->unit_class != 27 && u->type->unit_class != 28)
            ++own_space;
    ASSERT_GT(own_space, 0);
    const CasualtyColumn col = s.column(left_race);
    EXPECT_EQ(col.total, own_space);
    EXPECT_TRUE(text_at(285, 346, font1, std::to_string(own_space).c_str(), 241));
    // Each row with units shows its count at x + 60 and row top + 11.
    const int h = CasualtySM::row_height(static_cast<int>(col.rows.size()));
    int shown = 0;
    for (size_t i = 0; i < col.rows.size(); ++i)
        if (col.rows[i].value[0][0]) {
            EXPECT_TRUE(text_at(80, 20 + static_cast<int>(i) * h + 11, font1, col.rows[i].value[0], 241)) << i;
            ++shown;
        }
    EXPECT_GT(shown, 0);
    dump_page("casualty.pcx");

    // Ground: the switch turns to its ground picture.
    click(s.items[CW_GROUND_ZONE]);
    play_script();
    EXPECT_EQ(s.space, 0);
    EXPECT_EQ(s.items[CW_SWITCH].frames[0], CAF_SWITCH_GROUND);
    click(s.items[CW_SPACE_ZONE]);
    play_script();
    EXPECT_EQ(s.space, 1);

    // A lamp: the same race may stand on both sides.
    click(s.items[CW_RIGHT_LAMP + s.left]);
    play_script();
    EXPECT_EQ(s.right, s.left);
    EXPECT_EQ(s.items[CW_RIGHT_LAMP + s.left].state, 1);

    // Pointing at a class picture names its class; at a value column it says what it counts.
    const int first_type = col.rows.front().type;
    ASSERT_GE(first_type, 0);
    hl::script_mouse_move(30, 20 + h / 2);
    hl::script_wait(30);
    play_script();
    EXPECT_TRUE(s.tip_shown);
    EXPECT_TRUE(text_at(61, 31, font3, space_class_name(unit_types[first_type].unit_class), 0));
    hl::script_mouse_move(100, 200);
    hl::script_wait(30);
    play_script();
    EXPECT_FALSE(s.tip_shown);
    EXPECT_STREQ(s.header, "Number of existing units");
    EXPECT_TRUE(text_at(28, 6, font1, "Number of existing units", 241));

    // Exit: pressed, then released anywhere; the map comes back with its menu.
    hl::script_mouse_move(s.items[CW_EXIT].x + 5, s.items[CW_EXIT].y + 5);
    hl::script_left_down(s.items[CW_EXIT].x + 5, s.items[CW_EXIT].y + 5);
    hl::script_wait(30);
    hl::script_left_up(150, 470);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);

    // The view and kind persist; the races are picked again.
    open_from_panel();
    EXPECT_EQ(s.view, 2);
    EXPECT_EQ(CasualtySM::race_at(s.right), players[1].race);
    EXPECT_TRUE(recorder.were({}));
}

// Pointing at a value column of the right chart explains it in the right chart's title box; the left
// one stays as drawn. The explanation moves with the pointer from one chart to the other.
TEST_F(CasualtyScreen, AColumnIsExplainedInTheTitleBoxOfItsOwnChart) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    CasualtySM& s = screen();
    const auto box = [](const Widget& w) {
        std::vector<uint8_t> out;
        for (int y = w.y; y < w.y + 16; ++y)
            out.insert(out.end(), screen_bitmap.pixels + y * 640 + w.x, screen_bitmap.pixels + y * 640 + w.x + 200);
        return out;
    };
    // A title box as a fresh drawing of its widget shows it, the page left as it was.
    const auto fresh = [&](int index) {
        const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        draw_widget(s.items, index, CASUALTY_WIDGET_COUNT);
        const std::vector<uint8_t> drawn = box(s.items[index]);
        std::copy(page.begin(), page.end(), screen_bitmap.pixels);
        return drawn;
    };
    hl::script_mouse_move(500, 200); // the right chart's first value column
    hl::script_wait(30);
    play_script();
    EXPECT_STREQ(s.header, "Number of units lost");
    EXPECT_TRUE(text_at(s.items[CW_RIGHT_TITLE].x + 10, s.items[CW_RIGHT_TITLE].y + 3, font1, s.header, 241));
    EXPECT_EQ(box(s.items[CW_LEFT_TITLE]), fresh(CW_LEFT_TITLE)) << "the left chart's title box shows nothing";
    hl::script_mouse_move(100, 200); // the left chart's first value column
    hl::script_wait(30);
    play_script();
    EXPECT_TRUE(text_at(s.items[CW_LEFT_TITLE].x + 10, s.items[CW_LEFT_TITLE].y + 3, font1, s.header, 241));
    EXPECT_EQ(box(s.items[CW_RIGHT_TITLE]), fresh(CW_RIGHT_TITLE)) << "the right chart's explanation is gone";
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// Race Statistics, and every other screen whose way back restores the player's view, is left for
// the map exactly as the player left it: scrolled after an earlier screen put the map somewhere
// else, the way back keeps the scroll position of the moment the screen opened.
TEST_F(CasualtyScreen, LeavingPutsTheMapBackWhereItWas) {
    reach_map();
    if (HasFatalFailure()) return;
    ASSERT_NE(current_view, nullptr);
    struct Case {
        const char* name;
        int command;
        ScreenSM** screen;
        const Widget& (*exit)(); // the screen's own way back
    };
    const Case cases[] = {{"Race Statistics", CMD_RACE_STATISTICS, &casualty_sm,
                           []() -> const Widget& { return static_cast<CasualtySM*>(casualty_sm)->items[CW_EXIT]; }},
                          {"Diplomacy", CMD_DIPLOMACY, &diplomacy_sm,
                           []() -> const Widget& { return static_cast<DiplomacySM*>(diplomacy_sm)->items[DW_EXIT]; }},
                          {"Ship Info", CMD_SHIP_INFO, &ship_info_sm,
                           []() -> const Widget& { return static_cast<ShipInfoSM*>(ship_info_sm)->items[SW_EXIT]; }},
                          {"Save", CMD_SAVE_GAME, &save_sm,
                           []() -> const Widget& { return static_cast<SaveLoadSM*>(save_sm)->items[SLW_CANCEL]; }},
                          {"Load", CMD_LOAD_GAME, &load_sm,
                           []() -> const Widget& { return static_cast<SaveLoadSM*>(load_sm)->items[SLW_CANCEL]; }}};
    // Where the view's corner lies on the map, in pixels (a position has more than one spelling).
    const auto corner = [] {
        const tactical_map& v = *current_view;
        return std::pair<int, int>{(v.first_column - 1) * v.column_step - v.scroll_x,
                                   (v.first_row - 1) * v.cell_height - v.scroll_y};
    };
    int sign = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier screen's way back (Purchase's) remembered the map somewhere; the player scrolled on.
        scroll_map_view(current_view, sign * 60, sign * 37);
        save_player_view();
        const std::pair<int, int> saved_earlier = corner();
        scroll_map_view(current_view, sign * 60, sign * 37);
        sign = -sign;
        const std::pair<int, int> scrolled = corner();
        ASSERT_NE(scrolled, saved_earlier);
        if (c.command == CMD_RACE_STATISTICS) {
            open_from_panel();
        } else {
            run_command(c.command);
            play_script();
        }
        if (HasFatalFailure()) return;
        ASSERT_EQ(current_sm, *c.screen);
        EXPECT_EQ(corner(), scrolled);
        click(c.exit());
        play_script();
        ASSERT_EQ(current_sm, main_sm);
        EXPECT_EQ(corner(), scrolled);
    }
    EXPECT_EQ(recorder.codes(), std::vector<int>{});
}

// A battle of the Xritra, whose pictures the kit numbers last: their own forces page, space and
// ground, counts every unit of theirs, and the other side's as far as they have spotted it.
TEST_F(CasualtyScreen, TheForcesOfALateRaceAreCounted) {
    begin_first_battle(false, 1); // the second battle: Xritra against Hressa
    if (HasFatalFailure()) return;
    continue_from_summary();
    if (HasFatalFailure()) return;
    ASSERT_EQ(players[0].race, 6);
    open_from_panel();
    if (HasFatalFailure()) return;
    CasualtySM& s = screen();
    click(s.items[CW_FORCES]);
    play_script();
    for (const int ground : {0, 1}) {
        click(s.items[ground ? CW_GROUND_ZONE : CW_SPACE_ZONE]);
        play_script();
        ASSERT_EQ(s.space, 1 - ground);
        // The other side's units count as far as the Xritra have spotted them (computer moves are
        // hidden).
        ASSERT_TRUE(game_state.flags & GF_HIDE_COMPUTER_MOVES);
        for (int p = 0; p < 2; ++p) {
            int own = 0;
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                if (u->type && (u->type->ground != 0) == (ground != 0) && !u->type->econ && u->type->unit_class != 27 &&
                    u->type->unit_class != 28 && (p == 0 || u->spotted_by[6]))
                    ++own;
            if (p == 0) {
                EXPECT_GT(own, 0) << "ground " << ground;
            }
            EXPECT_EQ(s.column(players[p].race).total, own) << "player " << p << " ground " << ground;
            EXPECT_TRUE(text_at(p == 0 ? 285 : 350, 346, font1, std::to_string(own).c_str(), 241))
                << "player " << p << " ground " << ground;
        }
        dump_page(ground ? "casualty_xritra_ground.pcx" : "casualty_xritra_space.pcx");
    }
    EXPECT_TRUE(recorder.were({}));
}

// Each race's name stands between its two lamps in the language in use (the Fleet is the "Flotte"
// in German), not in the background's pictures; a name wider than the room is cut after a letter
// and marked with a point.
TEST_F(CasualtyScreen, TheRacesAreNamedInTheLanguageInUse) {
    reach_map();
    if (HasFatalFailure()) return;
    const struct {
        int language;
        const char* names[7]; // from the top, as the lamps order the races
    } cases[] = {
        {0, {"Fleet", "Vevozor", "Hressa", "Dragoni.", "Schlein.", "Vidiziv", "Xritra"}},
        {1, {"Flotte", "Vevozor", "Hressa", "Dragoni.", "Schlein.", "Vidiziv", "Xritra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        select_text_tables(c.language);
        open_from_panel();
        if (HasFatalFailure()) break;
        const CasualtySM& s = screen();
        for (int row = 0; row < 7; ++row) {
            const Widget& left = s.items[CW_LEFT_LAMP + row];
            const Widget& right = s.items[CW_RIGHT_LAMP + row];
            // The name's place in its row, anywhere between the lamps.
            const auto named = [&](const char* name) {
                for (int x = left.x + left.width; x + text_width(font3, name) <= right.x; ++x)
                    if (text_at(x, left.y - 1, font3, name, 241)) return true;
                return false;
            };
            EXPECT_TRUE(named(c.names[row])) << c.names[row];
            if (row == 0) {
                EXPECT_FALSE(named(c.language == 1 ? "Fleet" : "Flotte"));
            }
        }
        click(s.items[CW_EXIT]);
        play_script();
    }
    select_text_tables(0);
    EXPECT_TRUE(recorder.were({}));
}

// Row heights and the forces view's averages.
TEST(CasualtyRows, RowHeightsFollowTheNumberOfRows) {
    EXPECT_EQ(CasualtySM::row_height(14), 31);
    EXPECT_EQ(CasualtySM::row_height(5), 86);
    EXPECT_EQ(CasualtySM::row_height(0), 43);
}

// A side without a race (a one-player battle) draws an empty chart without reading any table.
TEST(CasualtyRows, ASideWithoutARaceHasNoRows) {
    CasualtySM s;
    for (int race : {-1, 7, 100}) {
        EXPECT_TRUE(s.column(race).rows.empty()) << race;
        EXPECT_EQ(s.column(race).total, 0) << race;
    }
    EXPECT_EQ(CasualtySM::race_at(-1), -1);
    EXPECT_EQ(CasualtySM::race_at(7), -1);
}

} // namespace
