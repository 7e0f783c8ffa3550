// Every screen and panel menu of a kit battle and of a war (its space map and its human's home
// planet), opened as a player opens them and checked on its page: each text stands out from what is
// around its glyphs, crosses no line of the art and stays in its field's box, and no two text
// fields overlap. Every page, the film screens and the network set-up screens too, stays as the
// screen drew it when the window loses the focus and takes it back, with what the screen draws
// over its widgets (emblems, marks, a slider's marker, a help line) still on it.
// HALCY_SCREEN_DUMPS=<folder> keeps each page as sweep_<name>.pcx.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mapscreen/map_view_draw.h"
#include "rules/placement.h"
#include "rules/turn_control.h"
#include "screens/net_setup_screen.h"
#include "screens/purchase_screen.h"
#include "screens/ship_info_screen.h"
#include "shell/map_screen_port.h"
#include "shell/video_player.h"
#include "screens/war_setup_screen.h"
#include "tests/screens/kit_map_fixture.h"
#include "tests/screens/page_checks.h"
#include "world/random.h"
#include "world/unit_utils.h"

namespace {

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
        for (const std::string& f : test::page_faults())
            faults.push_back(name + ": " + f);
        check_focus(name);
    }
    // The window loses the focus and takes it back: the page is the one the screen drew.
    void check_focus(const std::string& name) {
        ++focus_pages;
        const std::string changed = test::page_changes_on_focus_redraw();
        if (!changed.empty()) faults.push_back(name + ": the focus's return changed " + changed);
    }
    // How many pixels of each rectangle the page shows otherwise than its widgets alone draw them:
    // what the screen drew over its widgets there (the page itself is left as it is).
    static std::vector<int> drawn_over_widgets(const std::vector<Rect>& rects) {
        const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        draw_widget_list(current_widgets, current_widget_count, 0);
        std::vector<int> counts;
        for (const Rect& r : rects) {
            int n = 0;
            for (int y = r.top; y <= r.bottom; ++y)
                for (int x = r.left; x <= r.right; ++x)
                    n += page[static_cast<size_t>(y * 640 + x)] != screen_bitmap.pixels[y * 640 + x];
            counts.push_back(n);
        }
        std::copy(page.begin(), page.end(), screen_bitmap.pixels);
        return counts;
    }
    static Rect box_of(const Widget& w) { return Rect{w.x, w.y, w.x + w.width - 1, w.y + w.height - 1}; }
    // The marks a screen draws over its widgets are on its page, each in its widget's box.
    void expect_marks(const std::string& name, const std::vector<std::pair<const char*, Rect>>& marks) {
        std::vector<Rect> rects;
        for (const auto& m : marks)
            rects.push_back(m.second);
        const std::vector<int> counts = drawn_over_widgets(rects);
        for (size_t i = 0; i < marks.size(); ++i)
            EXPECT_GT(counts[i], 8) << name << ": " << marks[i].first << " is not on the page";
    }
    // A film screen a few frames into its film.
    void check_film(ScreenSM* film, const std::string& name) {
        ASSERT_NE(film, nullptr) << name;
        film->switch_to();
        for (int i = 0; i < 3; ++i)
            smack_player.smack_advance();
        keep_page("sweep_" + name);
        check_focus(name);
        smack_player.smack_close();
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
            // A planet's menu has no planet list and no ship information.
            select_menu(MENU_MAIN_MODE);
            if (current_map != &space_map && (s.command == CMD_PLANET_INVENTORY || s.command == CMD_SHIP_INFO)) {
                EXPECT_LT(slot_of(s.command), 0) << where << " " << s.name;
                continue;
            }
            open(MENU_MAIN_MODE, s.command, *s.screen, where + "_" + s.name);
            if (HasFatalFailure()) return;
            if (s.command == CMD_PURCHASE_UNIT) {
                // A row pointed at shows its unit's card.
                click(static_cast<PurchaseSM*>(purchase_sm)->items[purch_row_button(0)]);
                play_script();
                check(where + "_purchase_card");
            }
            if (s.command == CMD_SHIP_INFO) {
                // Left by its own Exit, which closes its film: the map's drawing alone would leave
                // the film running over the next pages.
                fresh();
                press_and_release_elsewhere(static_cast<ShipInfoSM*>(ship_info_sm)->items[SW_EXIT], 320, 300);
                play_script();
                ASSERT_EQ(current_sm, main_sm) << where;
            } else {
                back_to_map();
            }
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

    // A new war's human has no unit on its home planet: one is bought as a player buys it, a row
    // of the purchase screen chosen (the first that has somewhere to place its unit) and a marked
    // hex of its map area clicked.
    void buy_ground_unit() {
        run_command(MENU_MAIN_MODE, CMD_PURCHASE_UNIT);
        ASSERT_EQ(current_sm, purchase_sm);
        int at_x = -1, at_y = -1;
        for (int row = 0; row < PURCH_ROWS && at_x < 0; ++row) {
            if (!row_available[row]) continue;
            click(static_cast<PurchaseSM*>(purchase_sm)->items[purch_row_button(row)]);
            play_script();
            find_marked_point(at_x, at_y);
        }
        ASSERT_GE(at_x, 0) << "no hex to place a ground unit on";
        click_at(at_x, at_y);
        play_script();
        back_to_map();
        ASSERT_NE(own_unit(false), nullptr) << "the ground unit was not bought";
    }
    // A point of the purchase screen's map area on a free marked hex, or -1, -1.
    static void find_marked_point(int& at_x, int& at_y) {
        at_x = at_y = -1;
        for (int y = PURCH_MAP_TOP + 2; y < PURCH_MAP_TOP + PURCH_MAP_HEIGHT - 2 && at_x < 0; y += 3)
            for (int x = PURCH_MAP_LEFT + 2; x < PURCH_MAP_LEFT + PURCH_MAP_WIDTH - 2 && at_x < 0; x += 3) {
                int hex = -1;
                screen_to_hex(current_view, x, y, &hex);
                if (hex >= 0 && map_hex_is_marked(current_map, hex) && !current_map->hexes[hex].lower_unit &&
                    !current_map->hexes[hex].upper_unit)
                    at_x = x, at_y = y;
            }
    }

    std::unique_ptr<test::TextTraceScope> trace;
    std::vector<std::string> faults;
    int pages = 0, focus_pages = 0;
};

TEST_F(ScreenSweep, EveryPageOfABattleAndAWarShowsItsTextsClearlyAndKeepsThemOverAFocusChange) {
    // The front end: the films, the title, the Battles screen with its emblems and marks, the War
    // Setup screen and the network set-up screens.
    check_film(intro_sm, "intro");
    check_film(credits_sm, "credits");
    if (HasFatalFailure()) return;
    fresh();
    title_sm->switch_to();
    check("title");
    fresh();
    game_fsm.state = st_battle_setup;
    battles_sm->switch_to();
    {
        const Widget* items = static_cast<BattlesSM*>(battles_sm)->items;
        expect_marks("battles", {{"side A's emblem", box_of(items[BW_SIDE_A])},
                                 {"side B's emblem", box_of(items[BW_SIDE_B])},
                                 {"side A's Human/Computer mark",
                                  box_of(items[battles_side_a_human ? BW_SIDE_A_HUMAN : BW_SIDE_A_COMPUTER])},
                                 {"side B's Human/Computer mark",
                                  box_of(items[battles_side_b_human ? BW_SIDE_B_HUMAN : BW_SIDE_B_COMPUTER])},
                                 {"the AI skill's marker", box_of(items[BW_SKILL_SCALE])}});
    }
    check("battles");
    fresh();
    war_setup_sm->switch_to();
    check("war_setup");
    // Multi-Player Setup as a player fills it in: Create New Game, the TCP/IP provider (its help
    // line shows while the pointer rests on it); then the race slots.
    fresh();
    net_setup_opened_from(1);
    net_play_sm->switch_to();
    {
        NetPlaySM* setup = static_cast<NetPlaySM*>(net_play_sm);
        click(*setup->create_button);
        play_script();
        click(*setup->list_buttons[0]);
        play_script();
        expect_marks("net_setup", {{"the Create New Game mark", box_of(*setup->create_button)},
                                   {"the TCP/IP provider's frame", box_of(*setup->list_buttons[0])}});
        // The help line names the provider the pointer rests on.
        const char* help = setup->items[NSW_HELP].text;
        ASSERT_TRUE(help && *help) << "net_setup: no help line";
        EXPECT_TRUE(
            std::any_of(test::drawn_texts().begin(), test::drawn_texts().end(),
                        [&](const test::DrawnText& d) { return d.text == help && !test::shown_ink(d).empty(); }))
            << "net_setup: the help line \"" << help << "\" is not on the page";
    }
    keep_page("sweep_net_setup");
    check_focus("net_setup");
    fresh();
    net_player_sm->switch_to();
    keep_page("sweep_net_slots");
    check_focus("net_slots");
    fresh();
    backdrop_sm->switch_to();
    check_focus("backdrop");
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
    // The same command leaves the overview, as a player leaves it, and the unit menu's Exit drops
    // the battle's selection before the war begins.
    run_command(MENU_MAIN_MODE, CMD_STRATEGIC_MAP);
    ASSERT_FALSE(game_state.flags & GF_STRATEGIC_MAP);
    if (game_state.selected_unit) run_command(MENU_UNIT_MODE, CMD_EXIT_UNIT_MENU);
    ASSERT_EQ(game_state.selected_unit, nullptr);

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

    // The human's home planet, entered as a player enters it: a click on its hex of the space map
    // with no unit selected, after which turn control starts the ground turn there. Its map, menus,
    // a ground unit and every screen the panel opens (the purchase of ground units among them).
    const int human = game_query.whose_turn(&space_map);
    ASSERT_TRUE(human >= 0 && human < NumPlayers);
    MapRecord* home = nullptr;
    for (int i = 0; i < planet_count && !home; ++i)
        if (planets[i].owner_race == players[human].race) home = &planets[i];
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(game_state.selected_unit, nullptr);
    ASSERT_EQ(hex_planet(space_map.hexes[home->space_hex]), home);
    {
        tactical_map* view = current_view;
        ensure_hex_visible(view, home->space_hex);
        draw_map_view(view, 0, 0, 0, 0);
        const auto& cell = view->cells[home->space_hex];
        click_at(view->screen_left + cell.screen_x + 29, view->screen_top + cell.screen_y + 25);
        play_script();
    }
    ASSERT_EQ(game_state.ground_planet, home) << "the click on the home planet was not taken";
    for (int i = 0; i < 80 && !(game_fsm.state == st_get_events && current_map == home); ++i)
        game_fsm.step();
    ASSERT_EQ(current_map, home) << "the click on the home planet did not lead to its ground turn";
    ASSERT_EQ(game_fsm.state, st_get_events);
    play_script();
    back_to_map();
    check("war_planet_map");
    check_menus("war_planet");
    check_panel_screens("war_planet");
    if (HasFatalFailure()) return;
    buy_ground_unit();
    if (HasFatalFailure()) return;
    check_unit("war_planet");
    for (const std::string& f : faults)
        ADD_FAILURE() << f;
    EXPECT_GE(pages, 55);
    EXPECT_EQ(focus_pages, pages + 5) << "every page and the pages of the films and the network set-up";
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
