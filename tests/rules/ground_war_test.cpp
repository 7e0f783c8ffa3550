// Entering a planet's ground level: a human starting a ground war, going on with one, moving in
// peace or landing more transports; the computer's own entry in war and in peace, with and without
// a human to watch; and the pacing of the computer's unit selections.
#include "rules/ground_war.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/ground_turn.h"
#include "rules/movement.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/trace_counts.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// Computer selections on the shown map are spaced by at least this long.
constexpr uint32_t SPACING_MS = 800;

class GroundWarTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        reset_movement_state();
        ai_goto_ground_running = 0;
        world->space(8, 8);
        human = world->player(0, true);
        computer = world->player(1, false);
        planet = &world->planet(10, 10, 10, 1);
        planet->invader_race = -1;
        world->landing_zone(*planet, 99);
        world->show(space_map);
        game_state.ground_turn_limit = 2;
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_SPACE_DO_TURN;
        main_state = st_get_events;
        leave_event_loop = 0;
        for (auto& row : race_relations)
            for (RaceRelation& r : row)
                r = RaceRelation{};
    }
    void space_turn_of(int player) { space_map.turn_position = player; }
    Unit* unit(int hex, int race, int cls = 0) { return world->unit(*planet, hex, race, true, cls); }
    bool at_war(int a, int b) { return race_relations[a][b].threat == 100 && race_relations[a][b].attitude == -100; }

    int human = 0, computer = 1;
    MapRecord* planet = nullptr;
};

TEST_F(GroundWarTest, HumanStartsAWarAgainstTheOwner) {
    unit(11, 0);
    unit(55, 1);
    unit_actions.goto_ground(planet);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, 0);
    EXPECT_EQ(planet->war_turns, 0);
    EXPECT_TRUE(at_war(0, 1));
    EXPECT_TRUE(at_war(1, 0));
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(current_view, planet->view);
    EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundWarTest, HumanAloneOnItsPlanetMovesInPeace) {
    planet->owner_race = 0;
    unit(11, 0);
    planet->invader_race = 3; // stale
    unit_actions.goto_ground(planet);
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_FALSE(at_war(0, 1));
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
}

// Landing more transports on a planet at war goes back to its map instead of a ground phase.
TEST_F(GroundWarTest, LandingModeReturnsToThePlanetMap) {
    unit(11, 0);
    unit(55, 1);
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 0;
    for (bool landing : {true, false}) {
        SCOPED_TRACE(landing ? "landing" : "not landing");
        game_state.space_player_state = TC_SPACE_DO_TURN;
        if (landing) game_state.flags |= GF_LANDING_MODE;
        game_state.ground_planet = planet;
        continue_ground_war();
        EXPECT_EQ(game_state.flags & GF_LANDING_MODE, 0u);
        EXPECT_EQ(main_state, landing ? st_end_landing_mode : st_turn_control);
        EXPECT_EQ(game_state.space_player_state, landing ? TC_SPACE_DO_TURN : TC_GOTO_GROUND);
        EXPECT_EQ(leave_event_loop, 1);
    }
}

// In a network game a machine follows another side's player down to a planet only where its own
// race takes part there; elsewhere the planet is played while its space map stays on screen, and
// nothing of that ground turn is shown. A machine that plays no race follows every side.
TEST_F(GroundWarTest, ANetworkMachineFollowsAnotherSidesGroundTurnOnlyWhereItsRaceTakesPart) {
    struct LocalNet : NetPort {
        int local = -1;
        int mpp_local_player() override { return local; }
    } net;
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    world->player(2, true);
    players[computer].human = 1;
    unit(11, 0);
    unit(55, 1);
    struct Case {
        int local;
        bool follows;
        const char* why;
    } cases[] = {{2, false, "a third side with nothing on the planet"},
                 {1, true, "the defender of its planet"},
                 {0, true, "the player who goes down"},
                 {-1, true, "a watcher"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        net.local = c.local;
        current_map = &space_map;
        current_hexes = space_map.hexes;
        current_view = space_map.view;
        planet->planet_flags &= ~PF_AT_WAR;
        space_turn_of(human);
        game_state.ground_planet = planet;
        start_ground_war();
        EXPECT_EQ(current_map, planet) << "the planet is played on every machine";
        EXPECT_EQ(current_view, c.follows ? planet->view : space_map.view);
        EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
    }
    game_state.flags &= ~GF_NETWORK;
    net_slot.install(nullptr);
}

// With nobody else on the planet there is no invader: no war starts, -1 never reaches the
// relations, and the player enters in peace.
TEST_F(GroundWarTest, StartWithoutAnEnemyDeclaresNothing) {
    planet->owner_race = 0;
    unit(11, 0);
    game_state.ground_planet = planet;
    start_ground_war();
    EXPECT_TRUE(reports.saw(369));
    reports.clear();
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, -1);
    for (auto& row : race_relations)
        for (RaceRelation& r : row)
            EXPECT_EQ(r.threat, 0);
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
}

// The computer decides war or peace itself and leaves the turn-control words alone; without a
// human at this machine taking part, space stays on screen while the planet is played.
TEST_F(GroundWarTest, ComputerEntry) {
    struct Case {
        const char* name;
        bool enemy;       // a unit of race 0 stands on the computer's planet too
        bool human_there; // ... and race 0 is a human at this machine
        bool want_war;
        bool want_planet_shown;
    };
    const Case cases[] = {
        {"alone", false, false, false, false},
        {"against another computer", true, false, true, false},
        {"against the local human", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(8, 8);
        world->player(0, c.human_there);
        computer = world->player(1, false);
        planet = &world->planet(10, 10, 10, 1);
        planet->invader_race = -1;
        world->landing_zone(*planet, 99);
        world->show(space_map);
        game_state.ground_turn_limit = 2;
        game_state.flags2 |= GF2_AIWAR;
        for (auto& row : race_relations)
            for (RaceRelation& r : row)
                r = RaceRelation{};
        unit(55, 1);
        if (c.enemy) unit(11, 0);
        space_turn_of(computer);
        game_state.space_player_state = TC_GOTO_GROUND;
        main_state = st_turn_control;
        game_state.flags |= GF_AI_LEAVES_GROUND;

        unit_actions.goto_ground(planet);

        EXPECT_EQ(game_state.ground_planet, planet);
        EXPECT_EQ(bool(planet->planet_flags & PF_AT_WAR), c.want_war);
        EXPECT_EQ(planet->invader_race, c.want_war ? 0 : -1);
        EXPECT_EQ(at_war(0, 1), c.want_war);
        EXPECT_EQ(at_war(1, 0), c.want_war);
        EXPECT_EQ(current_map, planet);
        EXPECT_EQ(current_view, c.want_planet_shown ? planet->view : space_map.view);
        EXPECT_EQ(bool(game_state.flags & GF_AI_ONLY_GROUND_WAR), !c.want_planet_shown);
        EXPECT_TRUE(game_state.flags & GF_AI_GROUND_TURN);
        EXPECT_FALSE(game_state.flags & GF_AI_LEAVES_GROUND);
        EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
        EXPECT_EQ(main_state, st_turn_control);
        EXPECT_EQ(ai_goto_ground_running, 0);
        EXPECT_TRUE(world_valid());
    }
}

// The hold count of an earlier war on the planet (a conquest leaves it at its maximum) does not
// carry into a new war: the new invader must hold every city six times anew. A war already
// running keeps its count when the computer goes down again.
TEST_F(GroundWarTest, NewWarStartsItsHoldCountAfresh) {
    unit(11, 0);
    unit(55, 1);
    planet->captured_count = 6;
    unit_actions.goto_ground(planet);
    ASSERT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->captured_count, 0);

    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "war running" : "new war");
        planet->planet_flags = running ? PF_AT_WAR : 0;
        planet->invader_race = running ? 0 : -1;
        planet->captured_count = 4;
        space_turn_of(computer);
        ai_goto_ground(planet);
        ASSERT_TRUE(planet->planet_flags & PF_AT_WAR);
        EXPECT_EQ(planet->captured_count, running ? 4 : 0);
    }
}

// A call refused for a missing or damaged planet reports only that and leaves the re-entry guard
// clear: the next good entry reports no re-entry.
TEST_F(GroundWarTest, RefusedComputerEntryLeavesTheGuardClear) {
    unit(55, 1);
    space_turn_of(computer);
    MapRecord damaged{};
    for (MapRecord* bad : {static_cast<MapRecord*>(nullptr), &damaged}) {
        ai_goto_ground(bad);
        EXPECT_TRUE(reports.saw(bad ? 3234 : 3233));
        EXPECT_EQ(ai_goto_ground_running, 0);
    }
    reports.clear();
    ai_goto_ground(planet);
    EXPECT_FALSE(reports.saw(4422));
    EXPECT_EQ(game_state.ground_planet, planet);
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(ai_goto_ground_running, 0);
}

// Two computer selections on the shown map are spaced to the remaining part of 800 ms.
TEST_F(GroundWarTest, ComputerSelectionsArePaced) {
    planet->owner_race = 1;
    Unit* a = unit(11, 1);
    Unit* b = unit(55, 1);
    Unit* c = unit(77, 1);
    world->show(*planet);
    planet->turn_order[0] = computer;
    planet->turn_position = 0;
    player_ground_turn_init();      // the computer's units may move
    game_state.flags &= ~(GF_NO_AI_CENTRING | GF_FAST);
    // The headless clock moves only when the program pauses: what a selection adds to the clock
    // is the pauses it made. The pacing pause is half the remaining spacing (a quarter when fast).
    auto select = [](Unit* u) {
        const uint32_t start = platform::tick_count();
        EXPECT_EQ(ai_select_unit(u), 1);
        EXPECT_EQ(game_state.selected_unit, u);
        return platform::tick_count() - start;
    };
    select(a);
    const uint32_t paced = select(b);
    EXPECT_EQ(unit_actions.last_shown_unit, b);
    pause_ms(SPACING_MS);
    const uint32_t unpaced = select(c);
    EXPECT_EQ(unpaced, 0u) << "a selection long after the last one is not paced";
    // The pacing pause, then the selection's own showing time (1000 ms at half speed) counted
    // from the animation timer that the pacing restarted.
    EXPECT_GT(paced, SPACING_MS / 2) << "the second selection waited for the spacing";
    EXPECT_LE(paced, SPACING_MS / 2 + 1 + 1000 / 2);
    EXPECT_TRUE(world_valid());
}

// A computer's ground war played while space stays on screen: its selections change no menu and
// draw nothing.
TEST_F(GroundWarTest, UnseenSelectionDrawsNothing) {
    static std::vector<int> menus;
    static int draws;
    menus.clear();
    draws = 0;
    struct Screen : MapScreenPort {
        void select_menu(int mode) override { menus.push_back(mode); }
        void draw_map_view(tactical_map*, int, int, int, int) override { ++draws; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    Unit* a = unit(11, 1);
    planet->turn_order[0] = computer;
    planet->turn_position = 0;
    current_map = planet; // the planet is played, space is shown
    current_hexes = planet->hexes;
    player_ground_turn_init();
    menus.clear();
    EXPECT_EQ(ai_select_unit(a), 1);
    EXPECT_EQ(game_state.selected_unit, a);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(std::count(menus.begin(), menus.end(), 2), 0);
    EXPECT_TRUE(world_valid());
}

// A computer's selection on the map shown draws the view and presents it, except in fast mode:
// there the unit's move, its attack or the next selection replaces the picture before anyone
// could see it. The selection itself is made either way.
TEST_F(GroundWarTest, SeenSelectionIsDrawnExceptInFastMode) {
    static int draws;
    struct Screen : MapScreenPort {
        void draw_map_view(tactical_map*, int, int, int, int) override { ++draws; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    planet->owner_race = 1;
    Unit* units[2] = {unit(11, 1), unit(55, 1)};
    world->show(*planet);
    planet->turn_order[0] = computer;
    planet->turn_position = 0;
    player_ground_turn_init();
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "normal");
        game_state.flags2 = fast ? game_state.flags2 | GF2_SUPERFAST : game_state.flags2 & ~GF2_SUPERFAST;
        draws = 0;
        const uint64_t presents = trace_counts.presents;
        Unit* u = units[fast ? 1 : 0];
        EXPECT_EQ(ai_select_unit(u), 1);
        EXPECT_EQ(game_state.selected_unit, u);
        EXPECT_EQ(draws, fast ? 0 : 1);
        EXPECT_EQ(trace_counts.presents > presents, !fast);
    }
    game_state.flags2 &= ~GF2_SUPERFAST;
    map_screen_slot.install(nullptr);
    EXPECT_TRUE(world_valid());
}

// A computer-only ground war keeps space on screen: entering the planet draws and presents the
// space map only when what it shows changed (the planet's war marker, a selection taken off);
// entering it again in the same state draws nothing.
TEST_F(GroundWarTest, ComputerOnlyEntryRedrawsSpaceOnlyWhenItChanged) {
    static int draws;
    draws = 0;
    struct Screen : MapScreenPort {
        void draw_map_view(tactical_map*, int, int, int, int) override { ++draws; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    planet->owner_race = 0;
    unit(11, 0);
    unit(55, 1);
    for (int p = 0; p < NumPlayers; ++p)
        players[p].human = 0;
    for (int race = 0; race < 3; ++race)
        world->explore_all(race);
    space_turn_of(computer);
    struct Case {
        const char* what;
        bool select_first;
        int draws;
    } cases[] = {
        {"a war starts: the marker appears", false, 1},
        {"the war goes on, nothing selected", false, 0},
        {"a selection is taken off", true, 1},
        {"again, nothing changed", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world->show(space_map);
        if (c.select_first) select_cell(space_map.view, 3, 1);
        draws = 0;
        const uint64_t presents = trace_counts.presents;
        ai_goto_ground(planet);
        EXPECT_TRUE(game_state.flags & GF_AI_ONLY_GROUND_WAR);
        EXPECT_EQ(current_map, planet);
        EXPECT_EQ(current_view, space_map.view);
        EXPECT_EQ(selected_cell(space_map.view), -1);
        EXPECT_EQ(draws, c.draws);
        EXPECT_EQ(trace_counts.presents - presents, static_cast<uint64_t>(c.draws));
    }
}

} // namespace
