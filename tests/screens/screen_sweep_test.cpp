// Every screen and panel menu of a kit battle and of a war, opened as a player opens them and
// checked on its page: each text stands out from what is around its glyphs, crosses no line of the
// art and stays in its field's box, and no two text fields overlap. HALCY_SCREEN_DUMPS=<folder>
// keeps each page as sweep_<name>.pcx.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mapscreen/map_view_draw.h"
#include "rules/turn_control.h"
#include "screens/purchase_screen.h"
#include "shell/map_screen_port.h"
#include "screens/war_setup_screen.h"
#include "tests/screens/kit_map_fixture.h"
#include "tests/screens/page_checks.h"
#include "world/random.h"
#include "world/unit_utils.h"

namespace {

// Faults the sweep knows of and that are not mended yet: a piece of the page's name and a piece
// of the fault's text. Each stays listed until its page is mended.
const struct {
    const char* page;
    const char* fault;
} KNOWN_FAULTS[] = {
    // The unit information screen's two top fields hold two lines of the label font each in boxes
    // of 23 pixels: the lines touch the boxes' edges.
    {"examine", "\"Vigilant\" at 16,6: a line of the art"},
    {"examine", "\"Cruiser (10)\" at 16,18: a line of the art"},
    {"examine", "\"Experience:\" at 171,18: a line of the art"},
    // Purchase: a row's level digit runs out of its 31 x 11 box, and on the chosen row's light
    // plate the digit's ink has too little contrast.
    {"purchase", "widget 33 \"1\" leaves its box"},
    {"purchase", "\"1\" at 351,216: contrast"},
};

class ScreenSweep : public test::KitMapScreen {
protected:
    static bool on_map(const Unit* u) {
        return u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD) && u->type && u->map == current_map && u->hex >= 0;
    }
    // A unit on the map of the human whose turn it is (a combat unit when asked), or null.
    static Unit* own_unit(bool combat) {
        for (int p = 0; p < NumPlayers; ++p)
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                if (on_map(u) && (!combat || !u->type->econ) && player_type_of(p) == PT_LOCAL_HUMAN &&
                    p == game_query.whose_turn(current_map))
                    return u;
        return nullptr;
    }
    void SetUp() override {
        KitMapScreen::SetUp();
        trace = std::make_unique<test::TextTraceScope>();
    }
    void TearDown() override {
        trace.reset();
        KitMapScreen::TearDown();
    }
    // Checks the page as it stands and keeps its faults under its name.
    void check(const std::string& name) {
        keep_page("sweep_" + name);
        ++pages;
        for (const std::string& f : test::page_faults()) {
            bool known = false;
            for (const auto& k : KNOWN_FAULTS)
                known = known || (name.find(k.page) != std::string::npos && f.find(k.fault) != std::string::npos);
            if (!known) faults.push_back(name + ": " + f);
        }
    }
    // A screen drawn anew: the trace starts with it.
    void fresh() { test::drawn_texts().clear(); }
    void open(int mode, int command, ScreenSM* expected, const std::string& name) {
        fresh();
        run_command(mode, command);
        ASSERT_EQ(current_sm, expected) << name;
        check(name);
    }
    // Back to the map by the main screen's own drawing.
    void back_to_map() {
        fresh();
        map_screen_port().return_to_main_screen();
    }
    void check_menus(const std::string& where) {
        for (const auto& [mode, name] : {std::pair{MENU_MAIN_MODE, "main"},
                                         {MENU_OPTIONS_MODE, "options"},
                                         {MENU_SAVE_LOAD_QUIT_MODE, "files"},
                                         {MENU_SOUND_MODE, "sound"},
                                         {MENU_MUSIC_MODE, "music"}}) {
            select_menu(mode);
            check(where + "_menu_" + name);
        }
        select_menu(MENU_MAIN_MODE);
    }
    // The screens the panel opens, each checked and left again.
    void check_panel_screens(const std::string& where) {
        const struct {
            int command;
            ScreenSM** screen;
            const char* name;
        } screens[] = {
            {CMD_UNIT_INVENTORY, &unit_inventory_sm, "unit_inventory"},
            {CMD_PLANET_INVENTORY, &planet_inventory_sm, "planet_inventory"},
            {CMD_DIPLOMACY, &diplomacy_sm, "diplomacy"},
            {CMD_RACE_STATISTICS, &casualty_sm, "race_statistics"},
            {CMD_SHIP_INFO, &ship_info_sm, "ship_info"},
            {CMD_PURCHASE_UNIT, &purchase_sm, "purchase"},
        };
        for (const auto& s : screens) {
            open(MENU_MAIN_MODE, s.command, *s.screen, where + "_" + s.name);
            if (HasFatalFailure()) return;
            if (s.command == CMD_PURCHASE_UNIT) {
                // A row pointed at shows its unit's card.
                click(static_cast<PurchaseSM*>(purchase_sm)->items[purch_row_button(0)]);
                play_script();
                check(where + "_purchase_card");
            }
            back_to_map();
        }
        for (const auto& [command, screen, name] :
             {std::tuple{CMD_SAVE_GAME, save_sm, "save"}, {CMD_LOAD_GAME, load_sm, "load"}}) {
            open(MENU_SAVE_LOAD_QUIT_MODE, command, screen, where + "_" + name);
            if (HasFatalFailure()) return;
            back_to_map();
        }
    }
    // A unit of the player on turn selected on the map: its menu, and Examine.
    void check_unit(const std::string& where) {
        Unit* unit = own_unit(false);
        // A war's human starts with no unit in space.
        if (!unit && where == "war") return;
        ASSERT_NE(unit, nullptr) << where;
        // A click on the unit, as a player selects it: the hexes it can reach are lit.
        tactical_map* view = current_view;
        ensure_hex_visible(view, unit->hex);
        draw_map_view(view, 0, 0, 0, 0);
        const auto& cell = view->cells[unit->hex];
        click_at(view->screen_left + cell.screen_x + 29, view->screen_top + cell.screen_y + 25);
        play_script();
        ASSERT_EQ(menu_mode, MENU_UNIT_MODE) << where;
        check(where + "_unit_selected");
        select_menu(MENU_UNIT_OPTIONS_MODE);
        check(where + "_menu_unit_options");
        open(MENU_UNIT_MODE, CMD_EXAMINE_UNIT, unit_info_sm, where + "_examine");
        back_to_map();
    }

    std::unique_ptr<test::TextTraceScope> trace;
    std::vector<std::string> faults;
    int pages = 0;
};

TEST_F(ScreenSweep, EveryPageOfABattleAndAWarShowsItsTextsClearly) {
    // The front end.
    fresh();
    title_sm->switch_to();
    check("title");
    fresh();
    game_fsm.state = st_battle_setup;
    battles_sm->switch_to();
    check("battles");
    fresh();
    war_setup_sm->switch_to();
    check("war_setup");
    // The battle: its orders, its first turn summary, the map and everything opened from it.
    fresh();
    reach_map();
    if (HasFatalFailure()) return;
    fresh();
    orders_sm->switch_to();
    check("orders");
    fresh();
    turn_summary_sm->switch_to();
    check("turn_summary");
    back_to_map();
    check("battle_map");
    check_menus("battle");
    check_unit("battle");
    check_panel_screens("battle");
    if (HasFatalFailure()) return;
    fresh();
    select_menu(MENU_MAIN_MODE);
    run_command(MENU_MAIN_MODE, CMD_STRATEGIC_MAP);
    check("battle_overview");

    // A war of a human race and a computer race, at the human's first turn: its map, menus and
    // screens.
    WarSetup& setup = game_state.war_setup;
    set_war_setup_defaults(setup);
    setup.race_present[0] = 1, setup.race_human[0] = 1, setup.RP[0] = 3;
    setup.race_present[3] = 1, setup.race_human[3] = 0, setup.RP[3] = 3;
    setup.mapsize = 1;
    setup.density = 3;
    setup.expansion = 0;
    seed_random(4711);
    ASSERT_EQ(::start_war(), 0);
    game_state.flags &= ~GF_AUTOSAVE;
    game_fsm.state = main_state;
    for (int i = 0; i < 80 && game_fsm.state != st_get_events; ++i) {
        if (game_fsm.state == st_turn_transit) {
            fresh();
            turn_summary_sm->switch_to();
            check("war_turn_summary");
            click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
        }
        game_fsm.step();
    }
    ASSERT_EQ(game_fsm.state, st_get_events);
    play_script();
    back_to_map();
    check("war_map");
    check_menus("war");
    check_unit("war");
    check_panel_screens("war");
    if (HasFatalFailure()) return;
    for (const std::string& f : faults)
        ADD_FAILURE() << f;
    EXPECT_GE(pages, 35);
}

// A selected unit's reachable hexes are plainly lit, explored or not: in the middle of each cell
// shown (cells without units), the colour most of it shows is, for the cells in reach, clearly
// lighter than for the cells out of reach, and the same whether the hex was explored or not.
TEST_F(ScreenSweep, ReachableHexesArePlainlyLitExploredOrNot) {
    reach_map();
    if (HasFatalFailure()) return;
    const int me = game_query.whose_turn(current_map);
    Unit* unit = nullptr;
    for (Unit* u = players[me].units; u && !unit; u = u->next_of_player)
        if (is_live_unit(u) && u->type && !u->type->econ && u->map == current_map && u->hex >= 0) unit = u;
    ASSERT_NE(unit, nullptr);
    tactical_map* view = current_view;
    ensure_hex_visible(view, unit->hex);
    draw_map_view(view, 0, 0, 0, 0);
    click_at(view->screen_left + view->cells[unit->hex].screen_x + 29,
             view->screen_top + view->cells[unit->hex].screen_y + 25);
    play_script();
    ASSERT_EQ(menu_mode, MENU_UNIT_MODE);
    keep_page("sweep_reach");
    // The colour most of the middles of the shown cells without units show, by kind: in reach or
    // not, explored or not; with the highlight, and again drawn without it.
    const auto gather = [&] {
        std::map<std::pair<bool, bool>, std::map<uint8_t, int>> colours;
        for (int h = 0; h < view->cell_count; ++h) {
            const auto& c = view->cells[h];
            if (view->in_view[h] != IN_VIEW_MARK || (c.cell_flags & CELL_UNITS_SHOWN) || c.overlay_frame != NO_FRAME)
                continue;
            const int x0 = view->screen_left + c.screen_x + 19, y0 = view->screen_top + c.screen_y + 15;
            if (x0 < view->viewport.left || y0 < view->viewport.top || x0 + 20 > view->viewport.right ||
                y0 + 20 > view->viewport.bottom)
                continue;
            const bool lit = c.cell_flags & CELL_HIGHLIGHTED, fog = game_query.hex_unexplored(h);
            for (int y = y0; y < y0 + 20; ++y)
                for (int x = x0; x < x0 + 20; ++x)
                    ++colours[std::make_pair(lit, fog)][screen_bitmap.pixels[y * 640 + x]];
        }
        return colours;
    };
    const auto main_colour = [](const std::map<uint8_t, int>& m) {
        return std::max_element(m.begin(), m.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    };
    auto lit = gather();
    // The same cells drawn plainly: their highlight flags taken off for one drawing.
    std::vector<uint32_t> flags;
    for (int h = 0; h < view->cell_count; ++h) {
        flags.push_back(view->cells[h].cell_flags);
        view->cells[h].cell_flags &= ~CELL_HIGHLIGHTED;
    }
    draw_map_view(view, 0, 0, 0, 0);
    auto plain = lit;
    {
        const auto drawn = gather();
        plain[std::make_pair(true, false)] = drawn.count(std::make_pair(false, false))
                                                 ? drawn.at(std::make_pair(false, false))
                                                 : std::map<uint8_t, int>{};
    }
    for (int h = 0; h < view->cell_count; ++h)
        view->cells[h].cell_flags = flags[static_cast<size_t>(h)];
    const auto& reach = lit[std::make_pair(true, false)];
    ASSERT_FALSE(reach.empty());
    const uint8_t shown = main_colour(reach), unlit = main_colour(plain[std::make_pair(true, false)]);
    // Dark colours give small luminance ratios: 1.3 : 1 is a plain step on space's near-black, where
    // a hardly lit hex gives about 1.05 : 1.
    EXPECT_GE(test::contrast_ratio(shown, unlit), 1.3) << "hexes in reach are hardly lit";
    const auto& fog = lit[std::make_pair(true, true)];
    if (!fog.empty()) {
        EXPECT_LE(test::contrast_ratio(main_colour(fog), shown), 1.2)
            << "unexplored hexes in reach look unlike explored ones in reach";
    }
    EXPECT_FALSE(fog.empty()) << "the battle's first unit reaches no unexplored hex";
}

} // namespace
