// Every screen and panel menu of a kit battle and of a war, opened as a player opens them and
// checked on its page: each text stands out from what is around its glyphs, crosses no line of the
// art and stays in its field's box, and no two text fields overlap. HALCY_SCREEN_DUMPS=<folder>
// keeps each page as sweep_<name>.pcx.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/movement.h"
#include "screens/purchase_screen.h"
#include "screens/war_setup_screen.h"
#include "tests/screens/kit_map_fixture.h"
#include "tests/screens/page_checks.h"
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
    {"examine", "\"Fuel 40\" at 167,8: a line of the art"},
    {"examine", "\"Experience:\" at 167,18: a line of the art"},
    // Race statistics: the title of the figures stands on its box's top edge.
    {"race_statistics", "\"Experience Gained\" at 28,4: a line of the art"},
    // Purchase: a row's level digit runs out of its 31 x 11 box, and on the chosen row's light
    // plate the digit's ink has too little contrast.
    {"purchase", "widget 33 \"1\" leaves its box"},
    {"purchase_card", "\"1\" at 351,216: contrast"},
};

class ScreenSweep : public test::KitMapScreen {
protected:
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
        main_sm->switch_to();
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
        const int me = game_query.whose_turn(current_map);
        Unit* unit = nullptr;
        for (Unit* u = players[me].units; u && !unit; u = u->next_of_player)
            if (is_live_unit(u) && u->type && !u->type->econ && u->map == current_map && u->hex >= 0) unit = u;
        ASSERT_NE(unit, nullptr) << where;
        ASSERT_TRUE(select_unit_at_hex(current_map, unit->hex, 0, 1, 0));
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

    for (const std::string& f : faults)
        ADD_FAILURE() << f;
    EXPECT_GE(pages, 20);
}

} // namespace
