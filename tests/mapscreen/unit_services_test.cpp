// The unit services given by the unit menu's buttons (a ground unit's: its menu offers no Repair) on the real main
// screen, through the game's window procedure and scripted clicks: after a service the unit stays selected and its menu
// is built anew, so that every button the panel then shows does what it says (a greyed one nothing).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/view_report.h"
#include "platform/headless/headless.h"
#include "rules/movement.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/map_view.h"

namespace {

namespace hl = platform::headless;

constexpr int SLOT_OPTIONS = 1, SLOT_REPLACE = 2, SLOT_ELITE = 3, SLOT_REPAIR = 4, SLOT_SUPPLY = 5;

class UnitServices : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        reset_movement_state();
        reset_command_panel();
        world->space(20, 20);
        planet = &world->planet(20, 20, hex(15, 15), 0);
        world->landing_zone(*planet, hex(17, 17));
        world->player(0, true);
        world->player(1, true);
        world->explore_all(0);
        players[0].prestige = 1000;
        unit = world->unit(*planet, hex(4, 5), 0, true, test::sample_class::INFANTRY);
        ASSERT_TRUE(unit);
        unit->moves_used = 0;
        unit->unit_flags &= ~UF_DONE;
        unit->type->movement = 6;
        unit->type->cost = 60;
        unit->type->max_fuel = 8;
        unit->type->max_ammo = 4;
        unit->fuel = 2;
        unit->ammo = 1;
        world->show(*planet);
        planet->view->first_column = planet->view->first_row = 1;
        game_state.flags |= GF_SUPPLY;
        for (MapRecord* map : {&space_map, planet})
            for (int i = 0; i < 8; ++i)
                if (map->turn_order[i] == 0) map->turn_position = i;
    }
    void TearDown() override {
        reset_movement_state();
        test::MapScreenTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }

    void run_script() {
        for (int guard = 0; guard < 100000 && hl::script_remaining() > 0; ++guard)
            pump_messages();
        const uint32_t end = platform::tick_count() + 50;
        for (int guard = 0; guard < 100000 && static_cast<int32_t>(platform::tick_count() - end) < 0; ++guard)
            pump_messages();
    }
    void click_at(int x, int y) {
        hl::script_mouse_move(x, y);
        hl::script_left_click(x, y);
        run_script();
    }
    void click_unit() {
        draw_map_view(current_view, 0, 0, 0, 0);
        const tactical_map* v = current_view;
        click_at(v->screen_left + v->cells[unit->hex].screen_x + 29, v->screen_top + v->cells[unit->hex].screen_y + 25);
    }
    void click_slot(int slot) {
        const Widget& b = first_command_button[slot];
        click_at(b.x + 10, b.y + 10);
    }

    MapRecord* planet = nullptr;
    Unit* unit = nullptr;
};

TEST_F(UnitServices, AServiceKeepsItsUnitSelectedAndRebuildsAMenuWhoseButtonsWork) {
    struct Case {
        const char* name;
        int slot;
        std::function<void(Unit*)> prepare;
        std::function<bool(const Unit*)> served;
    };
    const std::vector<Case> cases = {
        {"replacements", SLOT_REPLACE, [](Unit* u) { u->destroyed = 3; },
         [](const Unit* u) { return u->destroyed == 0; }},
        {"elite replacements", SLOT_ELITE, [](Unit* u) { u->experience = 3; },
         [](const Unit* u) { return u->strength - u->destroyed == 11; }},
        {"supply", SLOT_SUPPLY, [](Unit*) {}, [](const Unit* u) { return u->fuel > 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(unit);
        return_to_main_screen();
        click_unit();
        ASSERT_EQ(game_state.selected_unit, unit);
        ASSERT_EQ(menu_mode, MENU_UNIT_MODE);
        ASSERT_LT(panel_commands[c.slot], CMD_DISABLED) << "the service is offered";
        click_slot(c.slot);
        EXPECT_TRUE(c.served(unit)) << "the service was given";
        EXPECT_TRUE(unit->unit_flags & UF_DONE) << "and ended the unit's move";
        EXPECT_EQ(game_state.selected_unit, unit) << "the unit stays selected";
        EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
        // The rebuilt menu no longer offers what a unit that has acted cannot do.
        for (int slot : {SLOT_REPLACE, SLOT_ELITE, SLOT_REPAIR, SLOT_SUPPLY})
            EXPECT_GE(panel_commands[slot], CMD_DISABLED) << "slot " << slot;
        // Every button of the panel now does what it shows: no press reports a fault.
        for (int slot : {SLOT_SUPPLY, SLOT_REPAIR, SLOT_REPLACE, SLOT_ELITE, SLOT_OPTIONS})
            click_slot(slot);
        test::expect_no_reports(reports);
        reports.clear();
        // The next case starts from a unit that can act, with nothing selected.
        mvmnt_unselect();
        unit->moves_used = 0;
        unit->unit_flags &= ~UF_DONE;
        unit->strength = 10;
        unit->destroyed = unit->damaged = unit->experience = 0;
        unit->fuel = 2;
        reset_command_panel();
    }
}

// Disband, Yes: the unit is gone, and so are its name, its line and its gauges under the map, also
// once the pointer has moved over the hex it stood on and away.
TEST_F(UnitServices, DisbandEmptiesTheUnitsFields) {
    return_to_main_screen();
    click_unit();
    ASSERT_EQ(game_state.selected_unit, unit);
    ASSERT_STRNE(field_text(MW_SELECTED), "");
    ASSERT_NE(gauges_shown().fuel, -1);
    const Widget& at = first_command_button[SLOT_OPTIONS];
    click_slot(SLOT_OPTIONS);
    ASSERT_EQ(menu_mode, MENU_UNIT_OPTIONS_MODE);
    ASSERT_EQ(panel_commands[2], CMD_DISBAND_UNIT);
    click_slot(2);
    ASSERT_EQ(panel_commands[0], CMD_DISBAND_CONFIRMED);
    click_slot(0);
    ASSERT_NE(unit->magic, UNIT_MAGIC) << "disbanded";
    EXPECT_EQ(game_state.selected_unit, nullptr);
    const tactical_map* v = current_view;
    const int h = hex(4, 5);
    for (const auto& [x, y] :
         {std::pair{v->screen_left + v->cells[h].screen_x + 29, v->screen_top + v->cells[h].screen_y + 25},
          std::pair{at.x + 10, at.y + 10}}) {
        hl::script_mouse_move(x, y);
        run_script();
        EXPECT_STREQ(field_text(MW_NAME), "");
        EXPECT_STREQ(field_text(MW_SELECTED), "");
        EXPECT_EQ(gauges_shown().fuel, -1);
        EXPECT_EQ(gauges_shown().ammo, -1);
    }
}

} // namespace
