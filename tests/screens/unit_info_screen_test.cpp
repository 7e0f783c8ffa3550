// The unit information screen over a battle of the sample kit: Examine opens it for the selected
// unit, its name line and columns show the unit's state and its type's values where the screen
// places them, the step buttons walk the owner's combat units, map clicks show other units, the
// picture of a warship opens its ship card, and OK or a right click outside the map go back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/platform.h"
#include "rules/movement.h"
#include "screens/screens.h"
#include "screens/ship_info_screen.h"
#include "screens/unit_info_screen.h"
#include "shell/map_screen_port.h"
#include "shell/screens_port.h"
#include "tests/screens/kit_map_fixture.h"
#include "world/game_query.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace hl = platform::headless;

namespace {

class UnitInfoScreen : public test::KitMapScreen {
protected:
    UnitInfoSM& screen() { return *static_cast<UnitInfoSM*>(unit_info_sm); }

    static int player_on_turn() { return game_query.whose_turn(current_map); }
    static bool combat_unit_here(const Unit* u) {
        return is_live_unit(u) && u->type && !u->type->econ && u->map == current_map && u->hex >= 0;
    }
    // The owner's combat units on the current map in the order of the owner's list.
    static std::vector<Unit*> own_combat_units() {
        std::vector<Unit*> out;
        const int p = player_on_turn();
        if (p < 0) return out;
        for (Unit* u = players[p].units; u; u = u->next_of_player)
            if (combat_unit_here(u)) out.push_back(u);
        return out;
    }
    static Unit* enemy_unit() {
        const int me = player_on_turn();
        for (int p = 0; p < NumPlayers; ++p) {
            if (p == me) continue;
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                if (combat_unit_here(u)) return u;
        }
        return nullptr;
    }
    // Selects a unit as a click on the map selects it, and opens the screen with Examine.
    void examine(Unit* unit) {
        ASSERT_TRUE(select_unit_at_hex(current_map, unit->hex, 0, 1, 0));
        run_command(MENU_UNIT_MODE, CMD_EXAMINE_UNIT);
        ASSERT_EQ(current_sm, unit_info_sm);
    }

    // The name line and the columns as the screen must show them, built here from the records.
    static std::string name_line(const Unit& u) {
        const char* name = "";
        const char* cls = "";
        get_unit_names(&u, &name, &cls);
        char line[80];
        std::snprintf(line, sizeof line, "%s\n%s (%d)", name, cls, u.strength - u.destroyed - u.damaged);
        return line;
    }
    static std::string space_values1(const Unit& u) {
        const UnitType& t = *u.type;
        char text[256];
        std::snprintf(text, sizeof text, "%s\n%d\n%d\n\n%d\n%d\n%d\n%d\n\n%d\n%d\n%d\n%d",
                      race_name(players[u.owner].race), t.cost, t.tech_level, u.fuel, t.max_fuel, u.ammo, t.max_ammo,
                      t.movement, t.spotting, t.range, t.initiative);
        return text;
    }
    static std::string space_values2(const Unit& u) {
        const UnitType& t = *u.type;
        char text[256];
        std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n\n%d\n%d\n%d\n%d", u.strength - u.destroyed, u.damaged,
                      u.experience * 100 + u.experience_points, u.battles, u.kills, t.ray_attack, t.missile_attack,
                      t.ray_defense, t.missile_defense);
        return text;
    }

    // Every column of the screen drawn at its place, and the name line in its field.
    void expect_columns_drawn(const Unit& u) {
        UnitInfoSM& s = screen();
        const char* name = "";
        get_unit_names(&u, &name, nullptr);
        EXPECT_TRUE(text_at(416, 52, font1, name, 241)) << name;
        for (int w : {UW_LABELS1, UW_VALUES1, UW_LABELS2, UW_VALUES2})
            EXPECT_EQ(missing_line(s.items[w].x, s.items[w].y, font1, s.items[w].text, 241), "") << w;
        EXPECT_EQ(missing_line(18, 5, font1, name_line(u), 241), "");
    }
};

TEST_F(UnitInfoScreen, ExamineShowsTheUnitWhereThePanelsStandAndOkGoesBack) {
    reach_map();
    if (HasFatalFailure()) return;
    std::vector<Unit*> own = own_combat_units();
    ASSERT_FALSE(own.empty());
    Unit* unit = own.front();
    for (Unit* u : own)
        if (!u->type->ground && u->type->unit_class != 8 && u->type->unit_class != 9) unit = u;
    ASSERT_FALSE(unit->type->ground);
    // A little history, so that every value differs from its neighbours.
    unit->damaged = 1;
    unit->battles = 3;
    unit->kills = 2;
    unit->experience_points = 40;
    examine(unit);
    if (HasFatalFailure()) return;
    UnitInfoSM& s = screen();
    EXPECT_TRUE(game_state.flags2 & GF2_FROM_EXAMINE);
    EXPECT_EQ(u_info_unit, unit);
    EXPECT_EQ(u_info_home_unit, unit);
    EXPECT_EQ(u_info_own, 1);
    EXPECT_EQ(game_state.selected_unit, unit);
    // The panels stand where the layout puts them.
    const int places[][3] = {{UW_TITLE, 416, 52},    {UW_LABELS1, 416, 67},  {UW_VALUES1, 546, 67},
                             {UW_LABELS2, 416, 238}, {UW_VALUES2, 546, 238}, {UW_PREV, 465, 430}};
    for (const auto& p : places) {
        EXPECT_EQ(s.items[p[0]].x, p[1]) << p[0];
        EXPECT_EQ(s.items[p[0]].y, p[2]) << p[0];
    }
    // A warship: ray and missile values, no target type and no entrenchment.
    EXPECT_STREQ(s.items[UW_LABELS1].text, ui_string(307));
    EXPECT_EQ(std::string(s.items[UW_VALUES1].text), space_values1(*unit));
    EXPECT_EQ(std::string(s.items[UW_LABELS2].text), std::string(ui_string(82)) + ui_string(85));
    EXPECT_EQ(std::string(s.items[UW_VALUES2].text), space_values2(*unit));
    EXPECT_EQ(std::string(s.name_line), name_line(*unit));
    expect_columns_drawn(*unit);
    // Units Remaining counts the damaged unit; the name line does not.
    EXPECT_NE(std::string(s.items[UW_VALUES2].text).substr(0, 2), std::to_string(unit->strength - unit->destroyed - 1));
    // The map draws in the screen's smaller rectangle.
    Rect r;
    map_screen_port().get_view_rect(current_view, r);
    EXPECT_EQ(r.left, UINFO_MAP_LEFT);
    EXPECT_EQ(r.top, UINFO_MAP_TOP);
    EXPECT_EQ(r.right - r.left, UINFO_MAP_WIDTH);
    keep_page("unit_info");
    const int clicks = sounds.count("click");

    // OK: pressed, released elsewhere; the map comes back in its own rectangle, the unit still
    // selected.
    press_and_release_elsewhere(s.items[UW_OK], 300, 470);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_FALSE(game_state.flags2 & GF2_FROM_EXAMINE);
    EXPECT_EQ(game_state.selected_unit, unit);
    EXPECT_EQ(sounds.count("click"), clicks + 1);
    EXPECT_EQ(sounds.count("dismiss"), 0);
    map_screen_port().get_view_rect(current_view, r);
    EXPECT_NE(r.left, UINFO_MAP_LEFT);
    keep_page("main_after_unit_info");
    EXPECT_TRUE(recorder.were({}));
}

// The window losing the focus and taking it again draws the whole page anew from what the program
// holds: the unit information screen comes back as it was, its map and gauges included.
TEST_F(UnitInfoScreen, ThePageDrawnAnewWhenTheFocusComesBackIsThePageShown) {
    reach_map();
    if (HasFatalFailure()) return;
    std::vector<Unit*> own = own_combat_units();
    ASSERT_FALSE(own.empty());
    own.front()->experience_points = 40;
    examine(own.front());
    if (HasFatalFailure()) return;
    play_script();
    EXPECT_EQ(test::page_changes_on_focus_redraw(), "");
}

TEST_F(UnitInfoScreen, StepButtonsWalkTheOwnersCombatUnitsRoundTheList) {
    reach_map();
    if (HasFatalFailure()) return;
    const std::vector<Unit*> own = own_combat_units();
    ASSERT_GE(own.size(), 2u);
    examine(own[0]);
    if (HasFatalFailure()) return;
    const size_t n = own.size();
    // Next goes down the list and wraps to its first unit; Previous goes back up and wraps too.
    for (size_t k = 1; k <= n; ++k) {
        press_and_release_elsewhere(screen().items[UW_NEXT], 600, 300);
        play_script();
        ASSERT_EQ(game_state.selected_unit, own[k % n]) << k;
        EXPECT_EQ(u_info_unit, own[k % n]);
        EXPECT_EQ(std::string(screen().name_line), name_line(*own[k % n]));
    }
    press_and_release_elsewhere(screen().items[UW_PREV], 600, 300);
    play_script();
    EXPECT_EQ(game_state.selected_unit, own[n - 1]);
    expect_columns_drawn(*own[n - 1]);
    EXPECT_EQ(current_sm, unit_info_sm);
    EXPECT_TRUE(recorder.were({}));
}

TEST_F(UnitInfoScreen, ARightClickLeavesOnlyOutsideTheMapWithTheDismissSound) {
    reach_map();
    if (HasFatalFailure()) return;
    examine(own_combat_units().front());
    if (HasFatalFailure()) return;
    right_click_at(200, 200);
    play_script();
    EXPECT_EQ(current_sm, unit_info_sm);
    EXPECT_EQ(sounds.count("dismiss"), 0);
    right_click_at(500, 300);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(sounds.count("dismiss"), 1);
    EXPECT_FALSE(game_state.flags2 & GF2_FROM_EXAMINE);
}

TEST_F(UnitInfoScreen, MapClicksShowOtherUnitsAndLeavingGivesTheSelectionBack) {
    reach_map();
    if (HasFatalFailure()) return;
    const std::vector<Unit*> own = own_combat_units();
    ASSERT_GE(own.size(), 2u);
    Unit* enemy = enemy_unit();
    ASSERT_NE(enemy, nullptr);
    examine(own[0]);
    if (HasFatalFailure()) return;
    // A click on another own unit selects and shows it.
    map_hex_left_down(own[1]->hex);
    EXPECT_EQ(game_state.selected_unit, own[1]);
    EXPECT_EQ(u_info_unit, own[1]);
    EXPECT_EQ(u_info_home_unit, own[1]);
    expect_columns_drawn(*own[1]);
    // A click on an enemy of the space map selects nothing and shows nothing.
    map_hex_left_down(enemy->hex);
    EXPECT_EQ(u_info_unit, own[1]);
    // A unit that cannot be selected is shown without the selection (as a planet's map shows it).
    screens_port().u_info_show_unit(enemy, 0);
    EXPECT_EQ(u_info_unit, enemy);
    EXPECT_EQ(u_info_own, 0);
    EXPECT_EQ(u_info_home_unit, own[1]);
    EXPECT_EQ(std::string(screen().name_line), name_line(*enemy));
    expect_columns_drawn(*enemy);
    // Leaving gives the selection back to the home unit, with its cell selected.
    press_and_release_elsewhere(screen().items[UW_OK], 300, 470);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(game_state.selected_unit, own[1]);
    EXPECT_EQ(selected_cell(own[1]->view), own[1]->hex);
    EXPECT_TRUE(recorder.were({}));
}

// Examine begun with an economic unit (a click selects one, and its menu examines it) goes back to it
// after showing a unit it could not select: an economic unit is a selection the player may hold.
TEST_F(UnitInfoScreen, LeavingGivesTheSelectionBackToAnEconomicUnit) {
    reach_map();
    if (HasFatalFailure()) return;
    const int me = player_on_turn();
    Unit* dock = nullptr;
    for (Unit* u = players[me].units; u && !dock; u = u->next_of_player)
        if (is_live_unit(u) && u->type->econ && u->map == current_map && u->hex >= 0) dock = u;
    ASSERT_NE(dock, nullptr);
    Unit* enemy = enemy_unit();
    ASSERT_NE(enemy, nullptr);
    examine(dock);
    if (HasFatalFailure()) return;
    screens_port().u_info_show_unit(enemy, 0);
    ASSERT_EQ(u_info_own, 0);
    press_and_release_elsewhere(screen().items[UW_OK], 300, 470);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(game_state.selected_unit, dock);
    EXPECT_EQ(selected_cell(dock->view), dock->hex);
    EXPECT_TRUE(recorder.were({}));
}

// The landing screen's cargo view answers a click on the selected transport's hex.
class CargoViewRecorder : public Screens {
public:
    void landing_open_cargo_view(Unit* transport) override { opened.push_back(transport); }
    std::vector<Unit*> opened;
};

TEST_F(UnitInfoScreen, AClickOnTheSelectedTransportOpensItsCargoView) {
    reach_map();
    if (HasFatalFailure()) return;
    CargoViewRecorder cargo;
    const test::InstalledPort cargo_installed(screens_slot, &cargo);
    std::vector<Unit*> own = own_combat_units();
    ASSERT_FALSE(own.empty());
    Unit* transport = nullptr;
    for (Unit* u : own)
        if (u->type->unit_class == 8 || u->type->unit_class == 9) transport = u;
    Unit* warship = nullptr;
    for (Unit* u : own)
        if (u->type->unit_class != 8 && u->type->unit_class != 9) warship = u;
    ASSERT_NE(transport, nullptr) << "the battle gives the side a transport";
    ASSERT_NE(warship, nullptr);
    // A warship's own hex opens nothing.
    examine(warship);
    if (HasFatalFailure()) return;
    map_hex_left_down(warship->hex);
    EXPECT_TRUE(cargo.opened.empty());
    map_hex_left_down(transport->hex); // selects the transport
    EXPECT_EQ(u_info_unit, transport);
    EXPECT_TRUE(cargo.opened.empty());
    map_hex_left_down(transport->hex); // its own hex: the cargo view
    EXPECT_EQ(cargo.opened, std::vector<Unit*>{transport});
    screens_slot.install(&screens_subsystem());
}

TEST_F(UnitInfoScreen, AWarshipsPictureOpensItsShipCardWhoseExitComesBack) {
    reach_map();
    if (HasFatalFailure()) return;
    Unit* warship = nullptr;
    for (Unit* u : own_combat_units())
        if (!u->type->ground && u->type->unit_class != 27) warship = u;
    ASSERT_NE(warship, nullptr);
    examine(warship);
    if (HasFatalFailure()) return;
    click(screen().items[UW_PICTURE]);
    play_script();
    ASSERT_EQ(current_sm, ship_info_sm);
    EXPECT_EQ(ship_info_race, warship->type->race);
    EXPECT_EQ(ship_info_class, warship->type->unit_class);
    EXPECT_EQ(ship_info_level, warship->type->tech_level);
    EXPECT_EQ(ship_info_to_main, 0);
    auto* card = static_cast<ShipInfoSM*>(ship_info_sm);
    press_and_release_elsewhere(card->items[SW_EXIT], 320, 300);
    play_script();
    ASSERT_EQ(current_sm, unit_info_sm);
    EXPECT_EQ(u_info_unit, warship);
    expect_columns_drawn(*warship);
    EXPECT_EQ(ship_info_to_main, 1);
    press_and_release_elsewhere(screen().items[UW_OK], 300, 470);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    // Opened from the panel now, the card's exit goes to the map.
    run_command(MENU_MAIN_MODE, CMD_SHIP_INFO);
    ASSERT_EQ(current_sm, ship_info_sm);
    press_and_release_elsewhere(card->items[SW_EXIT], 320, 300);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
}

// The columns of each kind of unit, as strings; the economic ones show the map's price and
// production, and a space economic unit produces nothing.
TEST_F(UnitInfoScreen, ColumnsOfGroundSpaceAndEconomicUnits) {
    reach_map();
    if (HasFatalFailure()) return;
    auto first_type = [](auto pick) -> const UnitType* {
        for (int i = 0; i < unit_type_count; ++i)
            if (pick(unit_types[i])) return &unit_types[i];
        return nullptr;
    };
    const UnitType* ground = first_type([](const UnitType& t) { return t.ground && !t.econ && t.target_type == 1; });
    const UnitType* ground_econ = first_type([](const UnitType& t) { return t.ground && t.econ; });
    const UnitType* space_econ = first_type([](const UnitType& t) { return !t.ground && t.econ; });
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ground_econ, nullptr);
    Unit u;
    u.map = current_map;
    u.owner = 0;
    u.strength = 10;
    u.destroyed = 2;
    u.damaged = 3;
    u.experience = 1;
    u.experience_points = 25;
    u.battles = 4;
    u.kills = 5;
    u.entrenchment = 6;
    u.fuel = 7;
    u.ammo = 8;
    const char* race = race_name(players[0].race);
    UnitInfoTexts texts;

    u.type = const_cast<UnitType*>(ground);
    u_info_fill_combat_stats(u, texts);
    const UnitType& g = *ground;
    char expected[256];
    std::snprintf(expected, sizeof expected, "%s\n%d\nHard\n%d\n\n7\n%d\n8\n%d\n\n%d\n%d\n%d\n%d", race, g.cost,
                  g.tech_level, g.max_fuel, g.max_ammo, g.movement, g.spotting, g.range, g.initiative);
    EXPECT_STREQ(texts.values1, expected);
    EXPECT_STREQ(texts.labels1, ui_string(81));
    EXPECT_EQ(std::string(texts.labels2),
              std::string("Units Remaining\nUnits Damaged\nExperience\nEntrenchment\n# Battles\n# Kills\n\n") +
                  "Soft Attack\nHard Attack\nAir Attack\nGround Defense\nAir Defense");
    std::snprintf(expected, sizeof expected, "8\n3\n125\n6\n4\n5\n\n%d\n%d\n%d\n%d\n%d", g.soft_attack, g.hard_attack,
                  g.air_attack, g.ground_defense, g.air_defense);
    EXPECT_STREQ(texts.values2, expected);

    // A ground economic unit stands on a planet, whose terrain sets its price and production.
    MapRecord* home = nullptr;
    for (int i = 0; i < planet_count && !home; ++i)
        if (planets[i].terrain >= 1 && planets[i].terrain <= 4) home = &planets[i];
    ASSERT_NE(home, nullptr);
    u.map = home;
    u.type = const_cast<UnitType*>(ground_econ);
    u_info_fill_econ_stats(u, texts);
    std::snprintf(expected, sizeof expected, "%s\n%d\n%d\n%s\n%d\n", race,
                  game_query.econ_unit_price(home, ground_econ),
                  game_query.econ_unit_production(home, ground_econ),
                  ground_econ->target_type == 1 ? "Hard" : "Soft", ground_econ->spotting);
    EXPECT_STREQ(texts.values1, expected);
    EXPECT_STREQ(texts.labels1, "Race\nCost\nRP Production\nTarget Type\nSpotting");
    EXPECT_STREQ(texts.labels2, "Units Remaining\nUnits Damaged");
    EXPECT_STREQ(texts.values2, "8\n3");

    if (space_econ) {
        u.map = current_map;
        u.type = const_cast<UnitType*>(space_econ);
        u_info_fill_econ_stats(u, texts);
        std::snprintf(expected, sizeof expected, "%s\n%d\n0\n%s\n%d\n", race,
                      game_query.econ_unit_price(current_map, space_econ),
                      space_econ->target_type == 1 ? "Hard" : "Soft", space_econ->spotting);
        EXPECT_STREQ(texts.values1, expected);
    }
}

} // namespace
