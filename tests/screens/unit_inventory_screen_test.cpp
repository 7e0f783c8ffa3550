// The unit inventory over a battle of the sample kit: opened from the main map screen's panel, it
// lists the owner's units eight to a page with their strength, tech level and experience, shows
// the selected unit's details, pages and moves its selection by buttons and keys, switches between
// space and ground units and goes back to the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/film_screens.h"
#include "screens/unit_inventory_screen.h"
#include "shell/sound_port.h"
#include "tests/screens/page_checks.h"
#include "tests/support/kit_battle.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace hl = platform::headless;

namespace {

class UnitInventory : public test::KitBattleTest {
protected:
    UnitInventorySM& screen() { return *static_cast<UnitInventorySM*>(unit_inventory_sm); }
    void open() { open_from_panel(CMD_UNIT_INVENTORY, unit_inventory_sm); }

    // The owner's units of a kind in list order: the reference the pages are checked against.
    static std::vector<Unit*> units_of_kind(bool ground) {
        std::vector<Unit*> list;
        const int owner = game_query.whose_turn(current_map);
        for (Unit* u = players[owner].units; u; u = u->next_of_player)
            if ((u->type->ground != 0) == ground) list.push_back(u);
        return list;
    }
    // Adds space units of the owner's race on free hexes of the space map until it has `count`.
    static void top_up_space_units(size_t count) {
        const int owner = game_query.whose_turn(current_map);
        int type = -1;
        for (int t = 0; t < unit_type_count && type < 0; ++t)
            if (unit_types[t].race == players[owner].race && !unit_types[t].ground && !is_econ_type(unit_types[t]) &&
                unit_types[t].unit_class < 8)
                type = t;
        ASSERT_GE(type, 0);
        constexpr uint32_t BUSY = HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE | HF_NEAR_BLACK_HOLE | HF_RIFT;
        for (int hex = 0; hex < space_map.width * space_map.height && units_of_kind(false).size() < count; ++hex) {
            const HexState& h = space_map.hexes[hex];
            if (h.lower_unit || h.upper_unit || (h.hex_flags & BUSY)) continue;
            create_unit(&space_map, hex, type);
        }
        ASSERT_EQ(units_of_kind(false).size(), count);
    }
    // The details of a unit as the panel must show them, written out from the record: an economic
    // unit's price, production and target type (and a space one's spotting), any other unit's
    // whole table.
    static std::string expected_values(const Unit* u) {
        const UnitType& t = *u->type;
        auto n = [](int v) { return std::to_string(v); };
        if (is_econ_type(t))
            return "\n\n" + n(game_query.econ_unit_price(u->map, &t)) + "\n" +
                   n(t.ground ? game_query.econ_unit_production(u->map, &t) : 0) + "\n" +
                   (t.target_type == 1 ? "Hard" : "Soft") + (t.ground ? "" : "\n" + n(t.spotting));
        std::string v = "\n\n" + n(t.cost) + "\n";
        if (t.ground) v += std::string(t.target_type == 1 ? "Hard" : "Soft") + "\n";
        v += n(t.tech_level) + "\n\n" + n(u->fuel) + "\n" + n(t.max_fuel) + "\n" + n(u->ammo) + "\n" + n(t.max_ammo) +
             "\n\n" + n(t.movement) + "\n" + n(t.spotting) + "\n" + n(t.range) + "\n" + n(t.initiative) + "\n\n" +
             n(u->strength - u->destroyed) + "\n" + n(u->damaged) + "\n" +
             n(u->experience * 100 + u->experience_points) + "\n";
        if (t.ground) v += n(u->entrenchment) + "\n";
        v += n(u->battles) + "\n" + n(u->kills) + "\n\n";
        if (t.ground)
            v += n(t.soft_attack) + "\n" + n(t.hard_attack) + "\n" + n(t.air_attack) + "\n" + n(t.ground_defense) +
                 "\n" + n(t.air_defense);
        else
            v += n(t.ray_attack) + "\n" + n(t.missile_attack) + "\n" + n(t.ray_defense) + "\n" + n(t.missile_defense);
        return v;
    }
    // Each slot shows the listed unit (or none) with its labels and markers.
    void expect_page(const std::vector<Unit*>& list, int first, const char* where) {
        UnitInventorySM& s = screen();
        for (int n = 0; n < UNITINV_SLOTS; ++n) {
            const int c = n / UNITINV_ROWS, r = n % UNITINV_ROWS;
            Unit* want = first + n < static_cast<int>(list.size()) ? list[static_cast<size_t>(first + n)] : nullptr;
            ASSERT_EQ(s.slot_units[c][r], want) << where << " slot " << n;
            EXPECT_EQ(s.slot_widget(c, r, UIS_BUTTON)->no_shape, want ? 0 : 1) << where << " slot " << n;
            EXPECT_EQ(s.slot_widget(c, r, UIS_BUTTON)->on_enter != nullptr, want != nullptr) << where << n;
            if (!want) continue;
            const int race = want->type->race;
            const Widget* strength = s.slot_widget(c, r, UIS_STRENGTH);
            EXPECT_EQ(strength->frames[0],
                      strength_digit_base[race] + want->strength - want->destroyed - want->damaged - 1)
                << where << n;
            EXPECT_EQ(s.slot_widget(c, r, UIS_TECH)->frames[0], tech_digit_base[race] + want->type->tech_level - 1);
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(s.slot_widget(c, r, UIS_FIRST_MARKER + k)->frames[0],
                          want->experience >= k + 1 ? UIF_EARNED : UIF_NOT_EARNED);
        }
    }
    static std::string help_line() {
        const Widget* help = unit_inventory_sm->help_widget;
        return help->text ? help->text : "";
    }
};

} // namespace

TEST_F(UnitInventory, ShowsTheOwnersUnitsWithDetailsSwitchesKindAndGoesBack) {
    reach_map();
    if (HasFatalFailure()) return;
    open();
    if (HasFatalFailure()) return;
    UnitInventorySM& s = screen();
    const std::vector<Unit*> space = units_of_kind(false), ground = units_of_kind(true);
    ASSERT_FALSE(space.empty());
    ASSERT_FALSE(ground.empty());
    EXPECT_EQ(s.ground_mode, 0);
    expect_page(space, 0, "space");
    const std::string page = "Page 1 of " + std::to_string((space.size() + 7) / 8);
    EXPECT_STREQ(s.page_text, page.c_str());
    EXPECT_TRUE(text_at(23, 26, font3, page.c_str(), 0));

    // The first slot is selected: its details, under the unit's shown name.
    const char* name = nullptr;
    get_unit_names(space[0], &name, nullptr);
    EXPECT_EQ(std::string(s.detail_labels),
              std::string(name) + "\n\n" + ui_string(375) + ui_string(82) + ui_string(85));
    EXPECT_EQ(std::string(s.detail_values), expected_values(space[0]));
    EXPECT_TRUE(text_at(346 + 7, 84 + 8, font3, name, 0));
    // Name, blank line, then the labels beside their values.
    const int cost_y = 84 + 8 + UNITINV_TEXT_LINE + UNITINV_BLANK_LINE;
    EXPECT_TRUE(text_at(346 + 7, cost_y, font3, "Cost", 0));
    const Widget& values = s.items[UIW_DETAIL_VALUES];
    EXPECT_TRUE(
        text_at(values.x + UNITINV_DETAIL_MARGIN, cost_y, font3, std::to_string(space[0]->type->cost).c_str(), 0));
    EXPECT_LE(84 + 8 + 23 * UNITINV_TEXT_LINE + 5 * UNITINV_BLANK_LINE, s.items[UIW_PREVIOUS].y)
        << "a ground unit's 23 lines and 5 blank ones end above the page buttons";
    dump_page("unit_inventory.pcx");

    // Pointing at a button or a zone names it in the help line.
    const struct {
        const Widget* widget;
        const char* help;
    } hovers[] = {
        {&s.items[UIW_SWITCH], "Show Ground Unit Inventory"},
        {&s.items[UIW_EXIT], "Exit Unit Inventory"},
        {&s.items[UIW_NEXT], "Next Page of Units"},
        {&s.items[UIW_PREVIOUS], "Previous Page of Units"},
        {s.slot_widget(0, 0, UIS_BUTTON), "Left button click to show detailed unit info"},
        {s.slot_widget(0, 0, UIS_STRENGTH_ZONE), "Unit Strength"},
        {s.slot_widget(0, 0, UIS_TECH_ZONE), "Tech Level"},
        {s.slot_widget(0, 0, UIS_EXPERIENCE_ZONE), "Experience"},
    };
    for (const auto& h : hovers) {
        point_at(*h.widget);
        play_script();
        EXPECT_EQ(help_line(), h.help);
        EXPECT_TRUE(text_at(35 + 3, 451 + 5, font3, h.help, 0)) << h.help;
        point_at(s.items[UIW_PAGE_LINE]);
        play_script();
    }

    // A click on a slot selects it; an economic unit shows its own short table.
    ASSERT_GE(space.size(), 2u);
    click(*s.slot_widget(0, 1, UIS_BUTTON));
    play_script();
    EXPECT_EQ(s.sel_row, 1);
    get_unit_names(space[1], &name, nullptr);
    EXPECT_EQ(std::string(s.detail_labels),
              std::string(name) + "\n\n" +
                  (is_econ_type(*space[1]->type) ? ui_string(377)
                                                 : std::string(ui_string(375)) + ui_string(82) + ui_string(85)));
    EXPECT_EQ(std::string(s.detail_values), expected_values(space[1]));

    // The switch lists the ground units, each with the map it stands on (or its transport).
    click(s.items[UIW_SWITCH]);
    play_script();
    EXPECT_EQ(s.ground_mode, 1);
    EXPECT_EQ(s.items[UIW_SWITCH].frames[0], UIF_SHOWING_GROUND);
    EXPECT_EQ(help_line(), "Show Space Unit Inventory");
    expect_page(ground, 0, "ground");
    const Widget* place = s.slot_widget(0, 0, UIS_NAME);
    const char* where = ground[0]->map ? ground[0]->map->name : "Transport";
    EXPECT_STREQ(place->text, where);
    EXPECT_TRUE(text_at(place->x, place->y, font3, where, 0));
    EXPECT_EQ(s.sel_row, 1) << "the selected slot stays";

    // Exit: pressed, released anywhere; the map comes back with its menu. The kind listed stays
    // for the next visit; the page and the selection start again.
    platform::headless::script_mouse_move(s.items[UIW_EXIT].x + 5, s.items[UIW_EXIT].y + 5);
    platform::headless::script_left_down(s.items[UIW_EXIT].x + 5, s.items[UIW_EXIT].y + 5);
    platform::headless::script_wait(30);
    platform::headless::script_left_up(150, 470);
    platform::headless::script_wait(30);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    open();
    if (HasFatalFailure()) return;
    EXPECT_EQ(s.ground_mode, 1);
    EXPECT_EQ(s.sel_row, 0);
    EXPECT_TRUE(recorder.were({}));
}

// The details' labels and values stand inside their own panels, clear of the panels' edges and of
// the divider between them, for a space unit and for a ground unit.
TEST_F(UnitInventory, DetailLabelsAndValuesStandInsideTheirPanels) {
    reach_map();
    if (HasFatalFailure()) return;
    open();
    if (HasFatalFailure()) return;
    UnitInventorySM& s = screen();
    ShapeFile* shapes = get_shape(SCREENS_SHAPES);
    for (const char* kind : {"space", "ground"}) {
        SCOPED_TRACE(kind);
        if (kind[0] == 'g') {
            click(s.items[UIW_SWITCH]);
            play_script();
            ASSERT_EQ(s.ground_mode, 1);
        }
        ASSERT_TRUE(s.detail_values[0]);
        const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        const Widget& labels = s.items[UIW_DETAIL_LABELS];
        const Widget& values = s.items[UIW_DETAIL_VALUES];
        draw_frame_at(shapes, labels.frames[0], labels.x, labels.y);
        draw_frame_at(shapes, values.frames[0], values.x, values.y);
        int outside = 0;
        const auto ink = test::ink_in_boxes(
            shown,
            {{labels.x, labels.y, labels.width, labels.height}, {values.x, values.y, values.width, values.height}}, 4,
            &outside);
        EXPECT_GT(ink[0].ink, 0) << "labels";
        EXPECT_GT(ink[1].ink, 0) << "values";
        EXPECT_EQ(ink[0].at_edge, 0) << "labels at their panel's edge";
        EXPECT_EQ(ink[1].at_edge, 0) << "values at their panel's edge";
        EXPECT_EQ(outside, 0);
    }
}

// Nine units of a kind make two pages; the buttons and the Page keys page within them, the arrow
// keys move the selection round the slots that hold units, and on a page without one at the
// selected place the keys search one round and stop.
TEST_F(UnitInventory, PagesAndKeysStayWithinTheUnits) {
    reach_map();
    if (HasFatalFailure()) return;
    top_up_space_units(9);
    if (HasFatalFailure()) return;
    open();
    if (HasFatalFailure()) return;
    UnitInventorySM& s = screen();
    const std::vector<Unit*> space = units_of_kind(false);
    EXPECT_EQ(s.space_page_count, 2);

    // Arrow keys on a full page: each step from the selection, wrapping round.
    const struct {
        uintptr_t key;
        int column, row;
    } steps[] = {
        {platform::VK_DOWN, 0, 1}, {platform::VK_UP, 0, 0},    {platform::VK_UP, 0, 3},
        {platform::VK_LEFT, 1, 3}, {platform::VK_RIGHT, 0, 3}, {platform::VK_RIGHT, 1, 3},
    };
    for (const auto& step : steps) {
        key(step.key);
        play_script();
        EXPECT_EQ(s.sel_column, step.column) << step.key;
        EXPECT_EQ(s.sel_row, step.row) << step.key;
    }
    const Unit* selected = s.slot_units[1][3];
    EXPECT_EQ(std::string(s.detail_values), expected_values(selected));

    // Next page: the ninth unit alone; the selection stays on its empty slot, the panel is empty.
    click(s.items[UIW_NEXT]);
    play_script();
    EXPECT_EQ(s.space_page, 1);
    expect_page(space, 8, "second page");
    EXPECT_TRUE(text_at(23, 26, font3, "Page 2 of 2", 0));
    EXPECT_STREQ(s.detail_labels, "");
    for (uintptr_t k : {platform::VK_DOWN, platform::VK_UP, platform::VK_RIGHT}) {
        key(k);
        play_script();
        EXPECT_EQ(s.sel_column, 1) << k;
        EXPECT_EQ(s.sel_row, 3) << k;
    }
    key(platform::VK_NEXT); // no third page
    play_script();
    EXPECT_EQ(s.space_page, 1);
    key(platform::VK_PRIOR);
    play_script();
    EXPECT_EQ(s.space_page, 0);
    expect_page(space, 0, "first page again");
    click(s.items[UIW_PREVIOUS]); // no page before the first
    play_script();
    EXPECT_EQ(s.space_page, 0);
    EXPECT_TRUE(recorder.were({}));
}

// An owner without units of the listed kind sees one empty page and an empty panel; the keys find
// nothing and stop.
TEST_F(UnitInventory, AnOwnerWithoutUnitsSeesOneEmptyPage) {
    reach_map();
    if (HasFatalFailure()) return;
    Player& owner = players[game_query.whose_turn(current_map)];
    Unit* units = owner.units;
    owner.units = nullptr;
    open();
    if (!HasFatalFailure()) {
        UnitInventorySM& s = screen();
        EXPECT_STREQ(s.page_text, "Page 1 of 1");
        expect_page({}, 0, "empty");
        EXPECT_STREQ(s.detail_labels, "");
        for (uintptr_t k : {platform::VK_DOWN, platform::VK_LEFT, platform::VK_NEXT})
            key(k);
        click(s.items[UIW_SWITCH]);
        click(*s.slot_widget(1, 2, UIS_BUTTON));
        play_script();
        EXPECT_EQ(s.ground_mode, 1);
        EXPECT_STREQ(s.page_text, "Page 1 of 1");
        EXPECT_STREQ(s.detail_labels, "");
        EXPECT_EQ(current_sm, unit_inventory_sm);
    }
    owner.units = units;
    EXPECT_TRUE(recorder.were({}));
}
