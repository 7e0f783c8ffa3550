// The ground turn on a planet: turn order, the end of a player's turn and of the ground turn
// (entrenchment, Engineers, crashes of air units), the hold count that conquers a planet, the
// conquest itself and the four ways a failed invasion hands play on.
#include "rules/ground_turn.h"
#include "shell/rules_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "rules/ground_war.h"
#include "rules/movement.h"
#include "rules/supply.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/path_move.h"
#include "rules/space_turn.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "tests/support/rules_fakes.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace {

test::FailedInvasionRules failed_invasion;

constexpr int TURN_INFANTRY = 0;
constexpr int ENGINEERS = 10;
constexpr int TURN_FACTORY = 16;
constexpr int TURN_SKIMMER = 25;

class GroundTurnTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&failed_invasion);
        fresh_world();
    }
    // Race 0 and 1 (a human and a computer, race 2 a computer too) and race 1's planet, shown.
    void fresh_world() {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        reset_movement_state();
        conquest_pending = ground_conclude_running = show_conquer_running = planet_conquered_running = 0;
        world->space(8, 8);
        p0 = world->player(0, true);
        p1 = world->player(1, false);
        world->player(2, false);
        planet = &world->planet(10, 10, 10, 1);
        planet->invader_race = -1;
        world->landing_zone(*planet, 99);
        world->show(*planet);
        game_state.flags &= ~GF_AUTOSAVE;
        game_state.ground_turn_limit = 3;
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_ON_GROUND;
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_DO_TURN;
    }
    City* city(int hex, int race) {
        City* c = world->city(*planet, hex, race);
        // The builder names its cities "City <hex>".
        return c;
    }
    Unit* unit(int hex, int race, int cls = TURN_INFANTRY) { return world->unit(*planet, hex, race, true, cls); }
    // Race 0 invades race 1's planet.
    void start_war() {
        planet->planet_flags |= PF_AT_WAR;
        planet->invader_race = 0;
    }
    int p0 = 0, p1 = 1;
    MapRecord* planet = nullptr;
};

TEST_F(GroundTurnTest, TurnOrderAndAdvance) {
    unit(11, 1);
    ground_turn_init(); // the owner alone: one player, a peaceful turn
    EXPECT_EQ(planet->turn_order[0], p1);
    EXPECT_EQ(planet->turn_order[1], -1);
    ground_advance_player();
    EXPECT_EQ(game_state.ground_state, TC_GROUND_CONCLUDE);
    EXPECT_EQ(planet->turn_position, 0);

    unit(55, 0);
    start_war();
    game_state.ground_state = TC_GROUND_TURN;
    ground_turn_init(); // the space player (the invader) first, then the owner
    EXPECT_EQ(planet->turn_order[0], p0);
    EXPECT_EQ(planet->turn_order[1], p1);
    ground_advance_player();
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_INIT);
    EXPECT_EQ(game_state.ground_state, TC_GROUND_TURN);
    EXPECT_EQ(planet->turn_position, 1);
    ground_advance_player();
    EXPECT_EQ(game_state.ground_state, TC_GROUND_CONCLUDE);
    EXPECT_EQ(planet->turn_position, 0);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_TRUE(world_valid());
}

// Shift+F4 asked during a ground turn hands the side over only when its space turn ends: the end of
// a ground turn, of the space player or of another side inside its space turn, changes no side and
// leaves the request waiting.
TEST_F(GroundTurnTest, AGroundTurnsEndHandsNoSideOver) {
    unit(11, 1);
    unit(55, 0);
    start_war(); // the space player (race 0) first, then the owner
    for (const int position : {0, 1}) {
        SCOPED_TRACE(position);
        players[p0].human = 1;
        players[p1].human = 0;
        ground_turn_init();
        game_state.ground_state = TC_GROUND_TURN;
        planet->turn_position = position;
        const int mover = game_query.whose_turn(planet);
        ASSERT_GE(mover, 0);
        player_ground_turn_init();
        const int was = players[mover].human;
        game_state.flags2 |= GF2_SWAP_HUMAN;
        swap_side_player = mover;
        player_ground_turn_conclude();
        EXPECT_EQ(players[mover].human, was);
        EXPECT_TRUE(game_state.flags2 & GF2_SWAP_HUMAN) << "the request waits for the space turn's end";
        EXPECT_EQ(swap_side_player, mover);
        game_state.flags2 &= ~GF2_SWAP_HUMAN;
        swap_side_player = -1;
    }
}

// Back to Space in the middle of a ground turn leaves it for later: a visit in the same space turn
// goes on with it (the same count, the moves used stay used, no end-of-turn rule ran), the next ground
// turn starts afresh, and a space turn of another player starts its own.
TEST_F(GroundTurnTest, AGroundTurnLeftForSpaceGoesOnAtTheNextVisit) {
    space_map.turn_order[0] = p1;
    space_map.turn_position = 0;
    Unit* mover = unit(11, 1);
    Unit* still = unit(33, 1);
    ASSERT_TRUE(mover && still);
    still->entrenchment = 2;
    still->unit_flags |= UF_STATIONARY;
    const auto visit = [&] {
        world->show(*planet);
        game_state.space_player_state = TC_ON_GROUND;
        ground_turn_init();
        game_state.ground_state = TC_GROUND_TURN;
        player_ground_turn_init();
    };
    const auto leave = [&] {
        game_state.space_player_state = TC_ON_GROUND;
        unit_actions.pause_ground_war();
        ASSERT_EQ(current_map, &space_map);
    };
    planet->turn_counter = 1;
    visit();
    mover->moves_used = 1;
    leave();
    EXPECT_EQ(planet->turn_counter, 1);
    EXPECT_EQ(mover->moves_used, 1) << "leaving spends no moves";
    EXPECT_FALSE(still->unit_flags & UF_DONE);
    visit();
    EXPECT_EQ(planet->turn_counter, 1);
    EXPECT_EQ(mover->moves_used, 1) << "the ground turn goes on";
    EXPECT_EQ(still->moves_used, 0);
    EXPECT_EQ(still->entrenchment, 2);
    // Ended, the turn runs its end-of-turn rules once, and the next one starts afresh.
    player_ground_turn_conclude();
    ground_turn_conclude();
    EXPECT_EQ(planet->turn_counter, 2);
    EXPECT_EQ(still->entrenchment, 3);
    game_state.ground_state = TC_GROUND_TURN;
    player_ground_turn_init();
    EXPECT_EQ(mover->moves_used, 0);
    // Left again; the next space player's turn does not go on with it.
    mover->moves_used = 1;
    leave();
    player_turn_init();
    visit();
    EXPECT_EQ(mover->moves_used, 0);
    EXPECT_TRUE(world_valid());
}

// A unit that stands still digs in by one a ground turn up to 3; a move at any time resets it at
// the end of its owner's turn.
TEST_F(GroundTurnTest, EntrenchmentGrowsWhileStationary) {
    Unit* still = unit(11, 1);
    Unit* mover = unit(33, 1);
    ground_turn_init();
    const int expected[] = {1, 2, 3, 3};
    for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        game_state.ground_state = TC_GROUND_TURN;
        player_ground_turn_init();
        if (turn == 3) mover->moves_used = 2;
        player_ground_turn_conclude();
        planet->turn_counter = 0;
        ground_turn_conclude();
        EXPECT_EQ(still->entrenchment, expected[turn]);
        EXPECT_EQ(mover->entrenchment, turn == 3 ? 0 : expected[turn]);
    }
    EXPECT_TRUE(world_valid());
}

// Only air units that neither moved nor acted in their owner's turn are resupplied when the ground
// turn ends; ground units are not. Each air unit stands on a city of its race, so where it is
// does not decide.
TEST_F(GroundTurnTest, AirUnitsThatStoodStillAreResupplied) {
    city(11, 1);
    city(22, 1);
    Unit* idle_air = unit(11, 1, TURN_SKIMMER);
    Unit* busy_air = unit(22, 1, TURN_SKIMMER);
    Unit* idle_ground = unit(33, 1);
    ASSERT_TRUE(idle_air && busy_air && idle_ground);
    ASSERT_GT(idle_air->type->max_ammo, 0);
    idle_air->ammo = busy_air->ammo = 0;
    players[p1].prestige = 10;
    ground_turn_init();
    player_ground_turn_init();
    busy_air->moves_used = 1;
    player_ground_turn_conclude();
    EXPECT_TRUE(idle_air->unit_flags & UF_IN_SUPPLY);
    EXPECT_FALSE(busy_air->unit_flags & UF_IN_SUPPLY);
    EXPECT_FALSE(idle_ground->unit_flags & UF_IN_SUPPLY);
    ground_turn_conclude();
    EXPECT_GT(idle_air->ammo, 0) << "resupplied";
    EXPECT_EQ(busy_air->ammo, 0);
    EXPECT_EQ(players[p1].prestige, 9) << "one supply paid, by the idle air unit alone";
    EXPECT_FALSE(idle_air->unit_flags & UF_IN_SUPPLY);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundTurnTest, EngineersDigInTheirOwnRaceAround) {
    int32_t around[6];
    game_query.hex_neighbours(44, around, planet);
    Unit* engineers = unit(44, 1, ENGINEERS);
    Unit* friend_unit = unit(around[0], 1);
    Unit* other_race = unit(around[1], 2);
    Unit* far_friend = unit(88, 1);
    ASSERT_TRUE(engineers && friend_unit && other_race && far_friend);
    for (Unit* u : {friend_unit, other_race, far_friend})
        u->moves_used = 1; // moved: no entrenchment of their own
    ground_turn_conclude();
    EXPECT_EQ(friend_unit->entrenchment, 3);
    EXPECT_EQ(other_race->entrenchment, 0);
    EXPECT_EQ(far_friend->entrenchment, 0);
    EXPECT_TRUE(world_valid());
}

// An air unit out of fuel crashes; a ground unit without fuel does not. Every other unit gets its
// entrenchment once, whichever side of the crash it stands in the unit list.
TEST_F(GroundTurnTest, AirUnitOutOfFuelCrashes) {
    Unit* before = unit(11, 1);
    Unit* air = unit(22, 1, TURN_SKIMMER);
    Unit* dry_ground = unit(33, 1);
    Unit* after = unit(45, 1);
    ASSERT_TRUE(air && (air->unit_flags & UF_UPPER));
    for (Unit* u : {before, dry_ground, after})
        u->unit_flags |= UF_STATIONARY;
    air->fuel = 0;
    dry_ground->fuel = 0;
    ground_turn_conclude();
    EXPECT_TRUE(air->unit_flags & UF_DEAD);
    EXPECT_EQ(planet->hexes[22].upper_unit, nullptr);
    EXPECT_FALSE(dry_ground->unit_flags & UF_DEAD);
    EXPECT_EQ(before->entrenchment, 1);
    EXPECT_EQ(dry_ground->entrenchment, 1);
    EXPECT_EQ(after->entrenchment, 1);
    EXPECT_TRUE(world_valid());
}

// The same crash with a moved unit selected, once on the planet shown and once hidden: the
// selection and the move's undo come out alike on every machine.
TEST_F(GroundTurnTest, ACrashLeavesTheSameWorldShownOrNot) {
    std::tuple<bool, bool, int, int> outcome[2];
    for (const bool shown : {true, false}) {
        fresh_world();
        Unit* mover = unit(11, 0);
        Unit* air = unit(44, 0, TURN_SKIMMER);
        ASSERT_TRUE(mover && air);
        air->fuel = 0;
        mover->moves_used = 0;
        select_unit(mover, 0, 0, 0);
        ASSERT_EQ(game_state.selected_unit, mover);
        unit_actions.move_unit(mover, 12);
        ASSERT_EQ(get_last_moved_unit(), mover);
        current_view = shown ? planet->view : nullptr;
        ground_turn_conclude();
        EXPECT_TRUE(air->unit_flags & UF_DEAD);
        outcome[shown ? 0 : 1] = {get_last_moved_unit() == mover, game_state.selected_unit == mover, mover->hex,
                                  mover->moves_used};
        EXPECT_TRUE(world_valid());
    }
    EXPECT_EQ(outcome[0], outcome[1]);
}

TEST_F(GroundTurnTest, GroundTurnLimitReturnsToSpace) {
    unit(11, 1);
    planet->turn_counter = 1;
    game_state.flags |= GF_AI_GROUND_TURN | GF_AI_LEAVES_GROUND;
    ground_turn_conclude();
    EXPECT_EQ(game_state.ground_state, TC_GROUND_INIT);
    EXPECT_EQ(game_state.space_player_state, TC_ON_GROUND);
    ground_turn_conclude();
    EXPECT_EQ(planet->turn_counter, 3);
    EXPECT_EQ(game_state.space_player_state, TC_BACK_FROM_GROUND);
    EXPECT_EQ(game_state.flags & (GF_AI_GROUND_TURN | GF_AI_LEAVES_GROUND), 0u);
}

// The invader must hold every city at six counted checks while the defender still fights; the
// count goes back to 0 only when cities of two races are found.
TEST_F(GroundTurnTest, HoldCountConquersAfterSixChecks) {
    City* a = city(22, 0);
    City* b = city(66, 0);
    unit(23, 0);
    unit(80, 1); // the defender still fights
    start_war();
    ground_turn_init();
    struct Step {
        const char* what;
        int count;
        int owner_of_a; // race of city a during the check
        int owner_of_b;
        int want_count;
        int want_result;
    };
    const Step steps[] = {
        {"first hold", 1, 0, 0, 1, 0},
        {"second", 1, 0, 0, 2, 0},
        {"a check after a move", 0, 0, 0, 2, 0},
        {"all cities back with the owner", 1, 1, 1, 2, 0},
        {"cities of two races", 1, 1, 0, 0, 0},
        {"1", 1, 0, 0, 1, 0},
        {"2", 1, 0, 0, 2, 0},
        {"3", 1, 0, 0, 3, 0},
        {"4", 1, 0, 0, 4, 0},
        {"5", 1, 0, 0, 5, 0},
        {"6: conquered", 1, 0, 0, 6, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        a->race = s.owner_of_a;
        b->race = s.owner_of_b;
        EXPECT_EQ(check_invasion_over(planet, s.count), s.want_result);
        EXPECT_EQ(planet->captured_count, s.want_count);
    }
    EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED);
    EXPECT_EQ(conquest_pending, 0);
}

TEST_F(GroundTurnTest, HoldingEveryCityWithNoDefenderLeftConquersAtOnce) {
    city(22, 0);
    unit(23, 0);
    unit(80, 1, TURN_FACTORY); // economic units do not defend
    start_war();
    ground_turn_init();
    EXPECT_EQ(check_invasion_over(planet, 0), 1);
    EXPECT_EQ(planet->captured_count, 0);
    EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED);
    EXPECT_EQ(check_invasion_over(planet, 0), 1);
    planet->planet_flags &= ~PF_AT_WAR;
    EXPECT_EQ(check_invasion_over(planet, 1), 0); // at peace nothing is checked
}

// The conquest: economic units change sides, the resistance is destroyed (without waiting for
// anything to be shown), the war ends and the planet moves into the conqueror's list.
TEST_F(GroundTurnTest, ConquestHandsThePlanetOver) {
    city(22, 0);
    Unit* invader = unit(23, 0);
    Unit* factory = unit(50, 1, TURN_FACTORY);
    Unit* tech = unit(60, 1, 22);
    Unit* defender = unit(80, 1);
    Unit* air_defender = unit(81, 1, TURN_SKIMMER);
    ASSERT_TRUE(invader && factory && tech && defender && air_defender);
    start_war();
    ground_turn_init();
    planet->turn_counter = game_state.ground_turn_limit;
    planet->captured_count = CAPTURE_CHECKS_TO_CONQUER;
    const int tech1 = players[p1].tech_facilities;
    ASSERT_EQ(players[p1].planets, planet);

    planet_conquered_init();
    EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED);
    show_planet_conquer();

    EXPECT_EQ(planet->owner_race, 0);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_EQ(planet->planet_flags & PF_AT_WAR, 0u);
    EXPECT_EQ(planet->war_turns, 0);
    EXPECT_EQ(planet->captured_count, 0); // a later war counts its own holds
    EXPECT_EQ(players[p0].planets, planet);
    EXPECT_EQ(players[p1].planets, nullptr);
    EXPECT_EQ(factory->type->race, 0);
    EXPECT_EQ(factory->owner, p0);
    EXPECT_EQ(tech->owner, p0);
    EXPECT_EQ(players[p1].tech_facilities, tech1 - 1);
    EXPECT_TRUE(defender->unit_flags & UF_DEAD);
    EXPECT_TRUE(air_defender->unit_flags & UF_DEAD);
    EXPECT_FALSE(invader->unit_flags & UF_DEAD);
    EXPECT_EQ(planet->turn_order[0], p0);
    EXPECT_EQ(planet->turn_counter, game_state.ground_turn_limit - 1); // one more ground turn here
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_INIT);
    EXPECT_EQ(show_conquer_running, 0);
    EXPECT_TRUE(world_valid());
}

// A conquered planet's economic unit for which the conqueror has no type of the same class and
// tech level stays with its owner, reported with the conquest's own code.
TEST_F(GroundTurnTest, ClaimWithoutAMatchingTypeKeepsTheUnit) {
    Unit* factory = unit(50, 1, TURN_FACTORY);
    ASSERT_TRUE(factory);
    UnitType* type = factory->type;
    int32_t& index = ground_type_index[0][TURN_FACTORY][type->tech_level];
    const int32_t saved = index;
    index = -1;
    claim_econ_units(planet, 0);
    index = saved;
    EXPECT_TRUE(reports.saw(523));
    EXPECT_FALSE(reports.saw(3284));
    reports.clear();
    EXPECT_EQ(factory->type, type);
    EXPECT_EQ(factory->owner, p1);
    claim_econ_units(planet, 0);
    EXPECT_EQ(factory->type->race, 0);
    EXPECT_EQ(factory->owner, p0);
    EXPECT_TRUE(world_valid());
}

// The resistance is destroyed whether or not anything is on screen: a unit whose cell is shown gets
// its explosion and the pause after it (250 ms of the clock), one off screen goes at once.
TEST_F(GroundTurnTest, ConquestNeverWaitsForTheScreen) {
    uint32_t took[2] = {};
    for (int shown_cells : {0, 1}) {
        fresh_world();
        city(22, 0);
        unit(23, 0);
        Unit* shown = unit(80, 1);
        Unit* hidden = unit(81, 1);
        ASSERT_TRUE(planet->view->in_view);
        planet->view->in_view[80] = shown_cells ? IN_VIEW_MARK : 0;
        planet->view->in_view[81] = 0;
        start_war();
        ground_turn_init();
        const uint32_t start = platform::tick_count();
        planet_conquered(planet, 0);
        took[shown_cells] = platform::tick_count() - start;
        EXPECT_TRUE(shown->unit_flags & UF_DEAD);
        EXPECT_TRUE(hidden->unit_flags & UF_DEAD);
        EXPECT_EQ(planet->owner_race, 0);
        EXPECT_TRUE(world_valid());
    }
    EXPECT_GE(took[1] - took[0], 250u);
}

// A local human conqueror reads the message before turn control goes on; a computer's message
// closes by itself.
TEST_F(GroundTurnTest, ConquestMessageWaitsForTheLocalHuman) {
    PopupSM box;
    popup_sm = &box;
    city(22, 0);
    unit(23, 0);
    start_war();
    ground_turn_init();
    planet_conquered_init();
    EXPECT_EQ(pending_popup, &box);
    EXPECT_STREQ(box.message, "The Vevozors have conquered planet Planet 0!");
    EXPECT_EQ(box.action, POPUP_TURN_CONTROL);
    EXPECT_EQ(main_state, st_get_events);
    pending_popup = nullptr;
    popup_sm = nullptr;
}

// A conquest that takes the last thing a race held (no other planet, no city, no unit anywhere)
// puts the race out of the game with its message, as the loss of its last unit would; a race with a
// ship left in space stays in.
TEST_F(GroundTurnTest, ConquestOfTheLastPlanetOfARaceWithoutUnitsEliminatesIt) {
    for (const bool ship_in_space : {false, true}) {
        SCOPED_TRACE(ship_in_space ? "a ship left in space" : "nothing left");
        fresh_world();
        PopupSM box;
        popup_sm = &box;
        city(22, 0);
        unit(23, 0);
        // Race 2 keeps a planet of its own, so that two races are still in the war.
        world->landing_zone(world->planet(6, 6, 40, 2), 7);
        if (ship_in_space) {
            ASSERT_NE(world->unit(space_map, 30, 1, false, 1), nullptr);
        }
        start_war();
        ground_turn_init();
        planet_conquered(planet, 0);
        EXPECT_EQ(planet->owner_race, 0);
        EXPECT_EQ(players[p1].eliminated, ship_in_space ? 0 : 1);
        if (ship_in_space) {
            EXPECT_EQ(pending_popup, nullptr);
        } else {
            EXPECT_EQ(pending_popup, &box);
            EXPECT_EQ(std::string(box.message), "The " + std::string(race_names_plural[1]) + " have been destroyed!");
        }
        EXPECT_EQ(game_state.game_over_flag, 0) << "two races are still in the war";
        EXPECT_TRUE(world_valid());
        pending_popup = nullptr;
        popup_sm = nullptr;
    }
}

TEST_F(GroundTurnTest, ConquestWithoutAnInvaderIsRefused) {
    unit(23, 0);
    unit(24, 1);
    start_war();
    planet->invader_race = -1;
    game_state.ground_player_state = TC_PLANET_CONQUERED;
    show_planet_conquer();
    EXPECT_TRUE(reports.saw(3241));
    reports.clear();
    EXPECT_EQ(planet->owner_race, 1);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_INIT); // never shown again and again
}

// Who plays next when the invader's last unit is gone, by whether the invader is the space player
// and whether it is playing the ground turn.
TEST_F(GroundTurnTest, InvasionFailedFourCases) {
    struct Row {
        bool invader_is_space, invader_plays;
        int want_space, want_ground, want_ground_player;
    };
    const Row rows[] = {
        {true, true, TC_BACK_FROM_GROUND, TC_GROUND_TURN, TC_GROUND_PLAYER_DONE},
        {true, false, TC_ON_GROUND, TC_GROUND_TURN, TC_GROUND_DO_TURN},
        {false, true, TC_ON_GROUND, TC_GROUND_INIT, TC_GROUND_PLAYER_DONE},
        {false, false, TC_ON_GROUND, TC_GROUND_TURN, TC_GROUND_DO_TURN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("invader is space player: ") + (r.invader_is_space ? "yes" : "no") +
                     ", invader plays: " + (r.invader_plays ? "yes" : "no"));
        start_war();
        planet->turn_counter = 2;
        planet->war_turns = 4;
        planet->captured_count = 3;
        space_map.turn_order[0] = r.invader_is_space ? p0 : p1;
        planet->turn_order[0] = p0;
        planet->turn_order[1] = p1;
        planet->turn_position = r.invader_plays ? 0 : 1;
        game_state.space_player_state = TC_ON_GROUND;
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_PLAYER_DONE;
        rules_port().invasion_failed(planet); // as the popup's follow-up calls it
        EXPECT_EQ(game_state.space_player_state, r.want_space);
        EXPECT_EQ(game_state.ground_state, r.want_ground);
        EXPECT_EQ(game_state.ground_player_state, r.want_ground_player);
        EXPECT_EQ(planet->invader_race, -1);
        EXPECT_EQ(planet->planet_flags & PF_AT_WAR, 0u);
        EXPECT_EQ(planet->turn_counter, 2) << "the ground turns played in this space turn stay counted";
        EXPECT_EQ(planet->war_turns, 0);
        EXPECT_EQ(planet->captured_count, 0);
        EXPECT_EQ(main_state, st_turn_control);
    }
}

// The planet's ground turns are counted once a space turn: after a failed invasion, a new one landed
// in the same space turn (the same side's second transport) has only the turns left of the limit.
TEST_F(GroundTurnTest, AnInvasionAfterAFailedOneInTheSameSpaceTurnHasOnlyTheTurnsLeft) {
    unit(11, 1);
    space_map.turn_order[0] = p0;
    planet->turn_order[0] = p0;
    planet->turn_order[1] = p1;
    planet->turn_position = 0;
    start_war();
    planet->turn_counter = 2;
    rules_port().invasion_failed(planet);
    ASSERT_EQ(game_state.space_player_state, TC_BACK_FROM_GROUND);
    EXPECT_EQ(planet_has_ground_turns(planet), 0) << "no race of the space player is left there";
    unit(23, 0);
    EXPECT_EQ(planet_has_ground_turns(planet), 1);
    start_war();
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_state = TC_GROUND_TURN;
    ground_turn_conclude();
    EXPECT_EQ(planet->turn_counter, game_state.ground_turn_limit);
    EXPECT_EQ(game_state.space_player_state, TC_BACK_FROM_GROUND) << "the limit's last ground turn was played";
    EXPECT_EQ(planet_has_ground_turns(planet), 0);
}

// Killing the invader's last unit ends the invasion once the local human closes the message.
TEST_F(GroundTurnTest, LastInvaderKilledEndsTheInvasion) {
    PopupSM box;
    popup_sm = &box;
    Unit* invader = unit(23, 0);
    unit(24, 1);
    start_war();
    ground_turn_init();
    destroy_unit(invader);
    ASSERT_EQ(pending_popup, &box);
    EXPECT_EQ(planet->invader_race, 0);
    pending_popup = nullptr;
    box.popup_close();
    popup_sm = nullptr;
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_EQ(planet->planet_flags & PF_AT_WAR, 0u);
    EXPECT_EQ(game_state.space_player_state, TC_BACK_FROM_GROUND); // the invader was the space player
    EXPECT_TRUE(world_valid());
}

} // namespace
