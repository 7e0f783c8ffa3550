// The pacing of visible steps against the virtual clock, the attack display, the animated move of
// a computer's unit (the same world whether shown or not), raising and selecting a unit, the
// selected-unit panel, and the war state, spotting, merchant income and visible-set copy.
#include "rules/attack_display.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/combat.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/war_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/validation.h"

namespace {

constexpr int CENTRE = 44; // column 4, row 4 of a 10 x 10 map
constexpr int ABOVE = 43;

std::vector<std::string> shown_texts;

class AttackDisplayTest : public test::WorldTest {
public:
    void SetUp() override {
        test::WorldTest::SetUp();
        fresh_world(true);
    }
    void TearDown() override {
        hexset_free(game_state.saved_visibility);
        game_state.saved_visibility = nullptr;
        test::WorldTest::TearDown();
    }
    void fresh_world(bool second_human) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(10, 10);
        world->player(0, true);
        world->player(1, second_human);
        planet = &world->planet(10, 10, 7, 1);
        world->landing_zone(*planet, 90);
        world->show(*planet);
    }
    Unit* ground(int hex, int race, int cls = 1) {
        Unit* u = world->unit(*planet, hex, race, true, cls);
        EXPECT_TRUE(u) << "no unit of class " << cls << " at " << hex;
        return u;
    }
    uint32_t now() { return platform::tick_count(); }
    MapRecord* planet = nullptr;
};

} // namespace

TEST_F(AttackDisplayTest, WaitSinceTimerPacesAgainstTheClock) {
    struct Case {
        uint32_t flags;
        int ms;
        uint32_t already, least, most;
    } cases[] = {
        {0, 1000, 0, 500, 510},       // half the nominal time
        {GF_FAST, 1000, 0, 250, 260}, // a quarter in fast mode
        {0, 1000, 200, 500, 510},     // the time already spent counts
        {0, 1000, 700, 700, 700},     // nothing left to wait
        {GF_FAST, 1003, 0, 250, 260}, // the two lowest bits are dropped
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        game_state.flags = c.flags;
        const uint32_t start = start_anim_timer();
        platform::headless::advance_time(c.already);
        wait_since_timer(c.ms);
        const uint32_t spent = now() - start;
        EXPECT_GE(spent, c.least) << c.flags << " " << c.ms << " " << c.already;
        EXPECT_LE(spent, c.most) << c.flags << " " << c.ms << " " << c.already;
    }
    // A ground war of computers only that is not on screen is not paced; on screen it is.
    game_state.flags = GF_AI_ONLY_GROUND_WAR;
    current_view = space_map.view;
    uint32_t start = start_anim_timer();
    wait_since_timer(1000);
    EXPECT_EQ(now(), start);
    current_view = planet->view;
    start = start_anim_timer();
    wait_since_timer(1000);
    EXPECT_GE(now() - start, 500u);
}

TEST_F(AttackDisplayTest, AttackDisplayMarksTheTargetAndEndsCleanly) {
    Unit* a = ground(CENTRE, 0);
    Unit* t = ground(ABOVE, 1);
    a->unit_flags &= ~UF_DONE;
    game_state.selected_unit = a;
    std::vector<int> info;
    static std::vector<int>* info_seen = nullptr;
    info_seen = &info;
    // The map screen's pictures of the attack, in order; -2 the start, -3 the end.
    static struct HexInfo : MapScreenPort {
        void show_hex_info(int hex, int) override { info_seen->push_back(hex); }
        void show_attack_approach(Unit*, Unit*) override { info_seen->push_back(-2); }
        void show_attack_target(Unit* target) override {
            // The target's cell is marked before it is shown.
            info_seen->push_back(target->view->cells[target->hex].cell_flags & CELL_MARKED ? target->hex : -99);
        }
        void show_attack_end() override { info_seen->push_back(-3); }
    } hex_info;
    map_screen_slot.install(&hex_info);
    const uint32_t start = now();
    begin_attack_display(t);
    EXPECT_EQ(game_state.attack_target, t);
    EXPECT_TRUE(a->unit_flags & UF_DONE);
    EXPECT_TRUE(planet->view->cells[ABOVE].cell_flags & CELL_MARKED);
    EXPECT_EQ(info, (std::vector<int>{-2, ABOVE, ABOVE}));
    EXPECT_FALSE(reports.saw(215));
    end_attack_display();
    EXPECT_EQ(game_state.attack_target, nullptr);
    EXPECT_FALSE(planet->view->cells[ABOVE].cell_flags & CELL_MARKED);
    EXPECT_EQ(info, (std::vector<int>{-2, ABOVE, ABOVE, -1, -3}));
    // The pictures' pauses are the map screen's; the rules' own pacing after a target is half of
    // its 1,000 ms.
    EXPECT_LE(now() - start, 510u);
    EXPECT_TRUE(world_valid());

    // Without a selected unit nothing is framed.
    game_state.selected_unit = nullptr;
    begin_attack_display(t);
    EXPECT_TRUE(reports.saw(214));
    EXPECT_EQ(game_state.attack_target, nullptr);
    reports.clear();
}

TEST_F(AttackDisplayTest, EndOfAttackEndsTheMoveWhetherShownOrNot) {
    // A unit that moved and then attacked has no movement left, on every machine, whichever view
    // that machine shows (a ground war of computers only is not on screen on the host).
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        fresh_world(false);
        game_state.flags |= GF_AI_ONLY_GROUND_WAR;
        Unit* a = ground(CENTRE, 0);
        Unit* t = ground(ABOVE, 1);
        ASSERT_TRUE(a && t);
        a->unit_flags &= ~UF_DONE;
        a->moves_used = 1;
        ASSERT_GT(a->type->movement, 1);
        mvmnt_select_unit(a, 0);
        game_state.selected_unit = a;
        if (!shown) current_view = space_map.view;
        begin_attack_display(t);
        end_attack_display();
        EXPECT_EQ(a->moves_used, a->type->movement);
        EXPECT_EQ(game_state.attack_target, nullptr);
        EXPECT_TRUE(reports.were({}));
        current_view = planet->view;
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(AttackDisplayTest, ComputerMoveGivesTheSameWorldShownOrNot) {
    // The moved unit is the selected one, or another unit of the same side is selected (the move
    // then selects the unit it is given): either way the map on screen or not makes no difference.
    // Turn control makes a computer's moves with the map screen the current screen, whether the
    // moving unit's map is shown in it or not.
    static struct MapScreenCurrent : MapScreenPort {
        int main_screen_current() override { return 1; }
    } map_screen;
    map_screen_slot.install(&map_screen);
    for (const bool other_selected : {false, true}) {
        SCOPED_TRACE(other_selected ? "another unit selected" : "the unit selected");
        std::tuple<int, int, int, int32_t, bool> outcome[2];
        for (const bool shown : {true, false}) {
            fresh_world(false);
            Unit* u = ground(CENTRE, 1);
            Unit* other = ground(CENTRE - 20, 1);
            ASSERT_TRUE(u && other);
            u->unit_flags &= ~UF_DONE;
            u->moves_used = 0;
            mvmnt_select_unit(other_selected ? other : u, 0);
            game_state.selected_unit = other_selected ? other : u;
            const int dest = CENTRE + 2;
            if (!shown) current_view = nullptr;
            move_unit_animated(u, dest);
            outcome[shown ? 0 : 1] = {u->hex, u->moves_used, u->fuel, state_checksum.checksum_units(planet, -1, -1),
                                      game_state.selected_unit == u};
            EXPECT_EQ(u->hex, dest);
            EXPECT_EQ(reports.saw(965), other_selected);
            reports.clear();
            current_view = planet->view;
            EXPECT_TRUE(world_valid());
        }
        EXPECT_EQ(outcome[0], outcome[1]);
        EXPECT_GT(std::get<1>(outcome[0]), 0) << "the move was paid for";
        EXPECT_TRUE(std::get<4>(outcome[0]));
    }
    map_screen_slot.install(nullptr);
}

TEST_F(AttackDisplayTest, RaiseAndSelectBringsTheUnitToTheFront) {
    Unit* tank = ground(CENTRE, 0);
    Unit* skimmer = ground(CENTRE, 0, 23);
    ASSERT_TRUE(tank && skimmer);
    Unit* back = (tank->unit_flags & UF_FRONT) ? skimmer : tank;
    Unit* front = back == tank ? skimmer : tank;
    EXPECT_EQ(raise_and_select_unit(back), 1);
    EXPECT_TRUE(back->unit_flags & UF_FRONT);
    EXPECT_FALSE(front->unit_flags & UF_FRONT);
    EXPECT_EQ(game_state.selected_unit, back);
    EXPECT_EQ(movement_unit, back);
    EXPECT_TRUE(world_valid());
    // A unit of a map that is not the current one is refused.
    mvmnt_unselect();
    Unit* ship = world->unit(space_map, 12, 0, false, 1);
    EXPECT_EQ(raise_and_select_unit(ship), 0);
    EXPECT_TRUE(reports.saw(3930));
    EXPECT_EQ(game_state.selected_unit, nullptr);
    reports.clear();
}

TEST_F(AttackDisplayTest, StatusPanelShowsTheSelectedUnit) {
    static std::string name_line, selected_line;
    static int gauges[3];
    static struct StatusPanel : MapScreenPort {
        void mainscr_set_name_line_for_hex(const char* text, MapRecord*, int, int) override {
            name_line = text ? text : "<none>";
        }
        void mainscr_set_selected_line_for_hex(MapRecord*, int, int, const char* text, int) override {
            selected_line = text ? text : "<none>";
        }
        void mainscr_set_gauges(int f, int a, int e, int) override { gauges[0] = f, gauges[1] = a, gauges[2] = e; }
    } status_panel;
    map_screen_slot.install(&status_panel);
    Unit* u = ground(CENTRE, 0);
    u->damaged = 3;
    u->destroyed = 2;
    u->fuel = 40;
    u->ammo = 4;
    u->experience = 2;
    u->experience_points = 35;
    show_unit_in_status_panel(u, 1);
    EXPECT_NE(name_line, "<none>");
    EXPECT_EQ(selected_line.substr(selected_line.size() - 4), " (5)");
    EXPECT_NE(selected_line.find('\n'), std::string::npos);
    EXPECT_EQ(gauges[0], 40);
    EXPECT_EQ(gauges[1], 4);
    EXPECT_EQ(gauges[2], 235);
    Unit* factory = ground(ABOVE, 0, 16);
    show_unit_in_status_panel(factory, 1);
    EXPECT_EQ(gauges[0], -1);
    EXPECT_EQ(gauges[2], -1);
    // While the message line is up nothing changes.
    game_state.flags |= GF_MESSAGE_LINE;
    show_unit_in_status_panel(nullptr, 1);
    EXPECT_NE(selected_line, "<none>");
    game_state.flags &= ~GF_MESSAGE_LINE;
    show_unit_in_status_panel(nullptr, 1);
    EXPECT_EQ(selected_line, "<none>");
    EXPECT_EQ(name_line, "<none>");

    // In a network game a machine names and shows the fuel, ammunition and experience of its own
    // race's units only (the other side's unit that moves there is neither named nor given its
    // figures); a machine that plays no race shows every unit's.
    struct LocalNet : NetPort {
        int local = 0;
        int mpp_local_player() override { return local; }
    } net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    Unit* enemy = ground(CENTRE + 10, 1);
    enemy->fuel = 30;
    enemy->ammo = 6;
    struct Case {
        int local;
        Unit* unit;
        int fuel;
    } cases[] = {{0, u, 40}, {0, enemy, -1}, {1, enemy, 30}, {1, u, -1}, {-1, enemy, 30}};
    for (const Case& c : cases) {
        net.local = c.local;
        selected_line = "<none>";
        show_unit_in_status_panel(c.unit, 1);
        EXPECT_EQ(selected_line != "<none>", c.fuel >= 0) << "the unit is named on machine " << c.local;
        EXPECT_EQ(gauges[0], c.fuel) << "machine " << c.local << ", unit of race " << c.unit->type->race;
        EXPECT_EQ(gauges[1] >= 0, c.fuel >= 0);
        EXPECT_EQ(gauges[2] >= 0, c.fuel >= 0);
    }
    game_state.flags &= ~GF_NETWORK;
    net_slot.install(nullptr);
}

TEST_F(AttackDisplayTest, WarStateFollowsTheRacesOnThePlanet) {
    // Race 1 owns the planet but only race 0 stands on it: race 0 owns it now, in its player's list.
    Unit* invader = ground(CENTRE, 0);
    ASSERT_TRUE(invader);
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 0;
    planet->captured_count = 4;
    update_planet_war_state(planet);
    EXPECT_EQ(planet->captured_count, 0) << "the war ended: no hold count for the next one";
    EXPECT_EQ(planet->owner_race, 0);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(players[0].planets, planet);
    EXPECT_EQ(players[1].planets, nullptr);
    EXPECT_FALSE(space_map.view->cells[planet->space_hex].cell_flags & CELL_DAMAGE_MARK);
    EXPECT_TRUE(world_valid());

    // Race 1 lands: a ground war with race 1 as the invader, and open war both ways.
    ground(ABOVE, 1);
    planet->captured_count = 2;
    update_planet_war_state(planet);
    EXPECT_EQ(planet->captured_count, 0) << "a new war counts its holds afresh";
    planet->captured_count = 2;
    update_planet_war_state(planet);
    EXPECT_EQ(planet->captured_count, 2) << "a war that goes on keeps its count";
    EXPECT_EQ(planet->owner_race, 0);
    EXPECT_EQ(planet->invader_race, 1);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(race_relations[1][0].threat, 100);
    EXPECT_EQ(race_relations[1][0].attitude, -100);
    EXPECT_EQ(race_relations[0][1].attitude, -100);
    EXPECT_TRUE(space_map.view->cells[planet->space_hex].cell_flags & CELL_DAMAGE_MARK);
    EXPECT_TRUE(world_valid());
}

TEST_F(AttackDisplayTest, MarkMapUnitsSpotted) {
    Unit* a = ground(CENTRE, 0);
    Unit* b = ground(ABOVE, 1);
    b->spotted_by[0] = 0;
    mark_map_units_spotted(0, planet);
    EXPECT_EQ(a->spotted_by[0], 'X');
    EXPECT_EQ(b->spotted_by[0], 'X');
    EXPECT_EQ(b->spotted_by[2], 0);
    mark_map_units_spotted(-1, planet); // refused, nothing written
    mark_map_units_spotted(2, nullptr);
    EXPECT_EQ(b->spotted_by[2], 0);
}

TEST_F(AttackDisplayTest, MerchantEarnsForTheWayFromItsPreviousPlanet) {
    shown_texts.clear();
    struct MessageRecorder : MapScreenPort {
        void show_message(const char* text, int) override { shown_texts.push_back(text); }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    MapRecord& home = world->planet(8, 8, 11, 0); // column 1, row 1
    MapRecord& far = world->planet(8, 8, 66, 0);  // column 6, row 6
    world->planet(8, 8, 33, 1);                   // another race's
    const int beside_far = 65, beside_other = 32;
    Unit* m = world->unit(space_map, beside_far, 0, false, 27);
    ASSERT_TRUE(m);
    m->home_planet = home.index;
    players[0].prestige = 100;
    players[0].rp_gained = 7;
    const int expected = hex_distance(&space_map, 11, 66) * 30 / 100;
    ASSERT_GT(expected, 0);
    merchant_arrival_income(m);
    EXPECT_EQ(players[0].prestige, 100 + expected);
    EXPECT_EQ(players[0].rp_gained, 7 + expected);
    EXPECT_EQ(m->home_planet, far.index);
    ASSERT_EQ(shown_texts.size(), 1u);
    char text[160];
    std::snprintf(text, sizeof text, ui_string(444), expected);
    EXPECT_EQ(shown_texts[0], text);
    // The same planet again: nothing.
    merchant_arrival_income(m);
    EXPECT_EQ(players[0].prestige, 100 + expected);
    // Next to another race's planet: nothing, and it is not remembered.
    mvmnt_place_unit(m, m->hex, beside_other);
    merchant_arrival_income(m);
    EXPECT_EQ(m->home_planet, far.index);
    EXPECT_EQ(players[0].prestige, 100 + expected);
    // Without a previous planet the first arrival earns nothing but is remembered.
    mvmnt_place_unit(m, m->hex, beside_far);
    m->home_planet = -1;
    merchant_arrival_income(m);
    EXPECT_EQ(players[0].prestige, 100 + expected);
    EXPECT_EQ(m->home_planet, far.index);
    EXPECT_EQ(shown_texts.size(), 1u);
}

TEST_F(AttackDisplayTest, CopyViewerVisibleSet) {
    HexSet* set = hexset_alloc(HEXSET_MEMBERS);
    ASSERT_TRUE(set);
    hexset_set(1, set);
    hexset_set(HEXSET_MEMBERS, set);
    ASSERT_EQ(game_state.saved_visibility, nullptr);
    copy_viewer_visible_set(set);
    HexSet* saved = game_state.saved_visibility;
    ASSERT_TRUE(saved);
    EXPECT_EQ(hexset_count(saved, HEXSET_MEMBERS), 2);
    EXPECT_TRUE(hexset_test(HEXSET_MEMBERS, saved));
    hexset_clear(set, HEXSET_MEMBERS);
    hexset_set(77, set);
    copy_viewer_visible_set(set);
    EXPECT_EQ(game_state.saved_visibility, saved);
    EXPECT_EQ(hexset_count(saved, HEXSET_MEMBERS), 1);
    EXPECT_TRUE(hexset_test(77, saved));
    hexset_free(set);
}
