// The planet list over a battle of the sample kit: opened from the main map screen's panel, it lists
// the viewer's planets at war, then at peace, then the explored planets of the other players, shows
// each with its picture, name, owner's emblem and attack marker, pages and moves its selection by
// buttons and keys, centres the space map on the selected planet and goes back to the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screens/planet_list_screen.h"
#include "tests/support/kit_battle.h"
#include "world/map_view.h"

namespace {

class PlanetList : public test::KitBattleTest {
protected:
    PlanetInventorySM& screen() { return *static_cast<PlanetInventorySM*>(planet_inventory_sm); }
    void open() { open_from_panel(CMD_PLANET_INVENTORY, planet_inventory_sm); }
    static int viewer_race() { return players[game_query.whose_turn(current_map)].race; }
    static bool explored(const MapRecord& p, int race) { return space_map.hexes[p.space_hex].explored & (1u << race); }
    static void set_explored(const MapRecord& p, int race, bool on) {
        uint32_t& bits = space_map.hexes[p.space_hex].explored;
        bits = on ? bits | (1u << race) : bits & ~(1u << race);
    }

    // The list written out from its rule: the viewer's planets at war, then its other planets,
    // then, player by player, the explored planets of the other races.
    static std::vector<int> expected_list(int race) {
        std::vector<int> list;
        auto listed = [&](int i) {
            for (int x : list)
                if (x == i) return true;
            return false;
        };
        for (int i = 0; i < planet_count; ++i)
            if ((planets[i].planet_flags & PF_AT_WAR) && game_query.race_on_planet(race, &planets[i]))
                list.push_back(i);
        for (int i = 0; i < planet_count; ++i)
            if (!(planets[i].planet_flags & PF_AT_WAR) && game_query.race_on_planet(race, &planets[i]))
                list.push_back(i);
        for (int p = 0; p < NumPlayers; ++p)
            if (players[p].race != race)
                for (int i = 0; i < planet_count; ++i)
                    if (planets[i].owner_race == players[p].race && explored(planets[i], race) && !listed(i))
                        list.push_back(i);
        return list;
    }
    void expect_list(const std::vector<int>& want) {
        PlanetInventorySM& s = screen();
        ASSERT_EQ(s.listed_count, static_cast<int>(want.size()));
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(s.planet_list[i], want[i]) << i;
    }
    // Each slot of the page shows its planet's name under the picture and its attack marker.
    void expect_page(const std::vector<int>& list, int first) {
        PlanetInventorySM& s = screen();
        for (int k = 0; k < PLANETLIST_SLOTS; ++k) {
            const Widget* slot = s.slot_widget(k);
            const Widget* marker = s.marker_widget(k);
            if (first + k >= static_cast<int>(list.size())) {
                EXPECT_EQ(slot->on_enter, nullptr) << k;
                EXPECT_EQ(marker->on_enter, nullptr) << k;
                EXPECT_EQ(marker->frames[0], PLF_AT_PEACE) << k;
                continue;
            }
            const MapRecord& p = planets[list[static_cast<size_t>(first + k)]];
            EXPECT_TRUE(text_at(slot->x, slot->y + 60, font3, p.name, 0)) << k << " " << p.name;
            EXPECT_EQ(marker->frames[0], (p.planet_flags & PF_AT_WAR) ? PLF_UNDER_ATTACK : PLF_AT_PEACE) << k;
            EXPECT_NE(slot->on_enter, nullptr) << k;
        }
    }
};

} // namespace

TEST_F(PlanetList, ListsWarThenPeaceThenExploredAndGoesToThePlanet) {
    reach_map();
    if (HasFatalFailure()) return;
    const int race = viewer_race();
    // A planet of the viewer later in the array is at war: it comes first. One planet of another
    // race is explored, one not.
    std::vector<int> own, others;
    for (int i = 0; i < planet_count; ++i)
        (game_query.race_on_planet(race, &planets[i]) ? own : others).push_back(i);
    ASSERT_GE(own.size(), 2u);
    ASSERT_GE(others.size(), 2u);
    planets[own.back()].planet_flags |= PF_AT_WAR;
    int enemy_race = -1;
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].race != race) enemy_race = players[p].race;
    ASSERT_GE(enemy_race, 0);
    planets[others[0]].owner_race = enemy_race;
    set_explored(planets[others[0]], race, true);
    planets[others[1]].owner_race = enemy_race;
    set_explored(planets[others[1]], race, false);

    open();
    if (HasFatalFailure()) return;
    PlanetInventorySM& s = screen();
    const std::vector<int> want = expected_list(race);
    expect_list(want);
    ASSERT_EQ(want.front(), own.back());
    EXPECT_NE(std::find(want.begin(), want.end(), others[0]), want.end()) << "explored: listed";
    EXPECT_EQ(std::find(want.begin(), want.end(), others[1]), want.end()) << "never explored: not listed";
    expect_page(want, 0);
    const std::string page = "Page 1 of " + std::to_string((want.size() + 7) / 8);
    EXPECT_TRUE(text_at(23, 26, font3, page.c_str(), 0));
    dump_page("planet_list.pcx");

    // Pointing names what is under the pointer.
    const struct {
        const Widget* widget;
        const char* help;
    } hovers[] = {
        {&s.items[PLW_GOTO], "Goto selected planet in space map"},
        {&s.items[PLW_EXIT], "Exit Planet Inventory"},
        {&s.items[PLW_PREVIOUS], "Previous page of planets"},
        {&s.items[PLW_NEXT], "Next page of planets"},
        {s.slot_widget(0), "Press to select planet"},
        {s.marker_widget(0), "Planet under attack"},
        {s.marker_widget(1), "Planet not under attack"},
    };
    for (const auto& h : hovers) {
        point_at(*h.widget);
        play_script();
        EXPECT_STREQ(s.help_widget->text ? s.help_widget->text : "", h.help);
        EXPECT_TRUE(text_at(35 + 3, 451 + 5, font3, h.help, 0)) << h.help;
        point_at(s.items[PLW_PAGE_LINE]);
        play_script();
    }

    // A click selects the second planet; Go To centres the space map on it and goes back.
    click(*s.slot_widget(1));
    play_script();
    EXPECT_EQ(s.sel_slot, 1);
    click(s.items[PLW_GOTO]);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    const tactical_map* v = space_map.view;
    const HexState& h = space_map.hexes[planets[want[1]].space_hex];
    EXPECT_GE(h.column, v->first_column);
    EXPECT_LT(h.column, v->first_column + v->visible_columns);
    EXPECT_GE(h.row, v->first_row);
    EXPECT_LT(h.row, v->first_row + v->visible_rows);
    EXPECT_TRUE(recorder.were({}));
}

// A list of twelve: pages of eight, the keys and buttons within them; a selection left past the end
// of a shorter list moves onto its last planet when the screen is entered again.
TEST_F(PlanetList, PagesKeysAndAKeptSelection) {
    reach_map();
    if (HasFatalFailure()) return;
    const int race = viewer_race();
    open();
    if (HasFatalFailure()) return;
    PlanetInventorySM& s = screen();
    // The kit's battle has a handful of planets: the list is stretched to twelve entries by naming
    // them again, as a long war's list would run.
    ASSERT_GT(planet_count, 0);
    for (int i = 0; i < 12; ++i)
        s.planet_list[i] = i % planet_count;
    s.listed_count = 12;
    s.page_count = 2;
    key(platform::VK_PRIOR); // no page before the first; the page is drawn again
    play_script();
    EXPECT_EQ(s.first_shown, 0);
    EXPECT_TRUE(text_at(23, 26, font3, "Page 1 of 2", 0));

    const struct {
        uintptr_t key;
        int slot;
    } steps[] = {
        {platform::VK_DOWN, 4},  {platform::VK_UP, 0},    {platform::VK_LEFT, 7},
        {platform::VK_RIGHT, 0}, {platform::VK_RIGHT, 1},
    };
    for (const auto& step : steps) {
        key(step.key);
        play_script();
        EXPECT_EQ(s.sel_slot, step.slot) << step.key;
    }
    // Page Down: the next page of four planets, the selection on its first slot; the keys stay on
    // the four.
    const std::vector<int> list(s.planet_list, s.planet_list + 12);
    key(platform::VK_NEXT);
    play_script();
    EXPECT_EQ(s.first_shown, 8);
    EXPECT_EQ(s.sel_slot, 0);
    expect_page(list, 8);
    EXPECT_TRUE(text_at(23, 26, font3, "Page 2 of 2", 0));
    key(platform::VK_LEFT);
    play_script();
    EXPECT_EQ(s.sel_slot, 3);
    key(platform::VK_DOWN); // the lower row is empty: one round, and the selection stays
    play_script();
    EXPECT_EQ(s.sel_slot, 3);
    click(s.items[PLW_NEXT]); // no third page
    play_script();
    EXPECT_EQ(s.first_shown, 8);
    click(s.items[PLW_PREVIOUS]);
    play_script();
    EXPECT_EQ(s.first_shown, 0);

    // The last slot chosen, then a shorter list: on entry the selection is on its last planet.
    key(platform::VK_DOWN);
    play_script();
    EXPECT_EQ(s.sel_slot, 7);
    click(s.items[PLW_EXIT]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    open();
    if (HasFatalFailure()) return;
    const std::vector<int> want = expected_list(race);
    expect_list(want);
    ASSERT_LT(want.size(), 8u);
    EXPECT_EQ(s.sel_slot, static_cast<int>(want.size()) - 1);
    EXPECT_TRUE(recorder.were({}));
}
