// Whole invasions driven through turn control: troops land from a transport, the human enters the
// planet, units move into the cities, and ground turns run until the planet falls, the invasion
// fails, or the ground-turn limit sends play back to space. The world is validated after every
// step of turn control.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>

#include "rules/ground_turn.h"
#include "shell/rules_port.h"
#include "rules/ground_war.h"
#include "rules/movement.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/ai_port.h"
#include "shell/main_state.h"
#include "tests/support/rules_fakes.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/unit_lifecycle.h"

namespace {

test::FailedInvasionRules scenario_failed_invasion;

constexpr int SCENARIO_INFANTRY = 0;
constexpr int SCENARIO_FACTORY = 16;
using test::sample_class::TRANSPORT;
// Planet hexes (10 x 10, hex = column x 10 + row).
constexpr int LANDING_HEX = 33;
constexpr int CITY_A = 35;
constexpr int CITY_B = 53;
constexpr int FACTORY_HEX = 36;
constexpr int DEFENDER_HEX = 88;

class InvasionScenarioTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&scenario_failed_invasion);
        reset_movement_state();
        conquest_pending = ground_conclude_running = show_conquer_running = planet_conquered_running = 0;
        world->space(8, 8);
        human = world->player(0, true);
        computer = world->player(1, false);
        planet = &world->planet(10, 10, 10, 1);
        planet->invader_race = -1;
        world->landing_zone(*planet, LANDING_HEX);
        for (int hex : {CITY_A, CITY_B}) {
            City* c = world->city(*planet, hex, 1);
            // The builder names its cities "City <hex>" already.
            ASSERT_NE(c->name, nullptr);
        }
        factory = world->unit(*planet, FACTORY_HEX, 1, true, SCENARIO_FACTORY);
        defender = world->unit(*planet, DEFENDER_HEX, 1, true, SCENARIO_INFANTRY);
        ASSERT_TRUE(factory && defender);
        world->show(space_map);
        game_state.space_state = TC_SPACE_INIT;
        game_state.ground_turn_limit = 2;
        game_state.flags &= ~(GF_AUTOSAVE | GF_NO_AI_CENTRING);
        main_state = st_turn_control;
        leave_event_loop = 0;
    }

    // Two infantry units land on the planet's landing zone from a transport next to the planet.
    void land_troops() {
        Unit* transport = world->unit(space_map, 11, 0, false, TRANSPORT);
        ASSERT_TRUE(transport);
        for (int k = 0; k < 2; ++k) {
            Unit* u = world->unit(*planet, LANDING_HEX, 0, true, SCENARIO_INFANTRY);
            ASSERT_TRUE(u);
            load_unit_into_transport(u, transport);
            troops[k] = u;
        }
        int32_t around[6];
        game_query.hex_neighbours(LANDING_HEX, around, planet);
        unload_unit_onto_hex(planet, LANDING_HEX, troops[0], transport);
        unload_unit_onto_hex(planet, around[0], troops[1], transport);
        EXPECT_TRUE(world_valid());
    }

    // One call of turn control. The event loop is played by `human_acts` for the human's turns
    // and by ending the turn otherwise; summary and hand-over boxes are closed at once.
    void step() {
        turn_control_step();
        ++steps_taken;
        EXPECT_TRUE(world_valid()) << "after step " << steps_taken;
        if (main_state == st_turn_control) return;
        if (main_state != st_get_events) {
            main_state = st_turn_control;
            return;
        }
        if (!human_acts || !human_acts()) end_player_turn();
    }
    // Steps until the condition holds; false after too many steps.
    bool run_until(const std::function<bool()>& done, int limit = 200) {
        for (int i = 0; i < limit && !HasFatalFailure(); ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    bool human_space_turn() const {
        return game_state.space_state == TC_SPACE_TURN && game_state.space_player_state == TC_SPACE_DO_TURN &&
               game_query.whose_turn(&space_map) == human;
    }
    bool on_ground() const { return game_state.space_player_state == TC_ON_GROUND; }
    // Back on the space map after a ground phase (the human's space turn may have ended since).
    bool back_in_space() const {
        return current_map == &space_map && game_state.space_player_state != TC_ON_GROUND &&
               game_state.space_player_state != TC_BACK_FROM_GROUND && game_state.space_player_state != TC_GOTO_GROUND;
    }
    bool human_ground_turn() const {
        return on_ground() && game_query.whose_turn(current_map) == human &&
               game_state.ground_player_state == TC_GROUND_DO_TURN;
    }
    // Plays until the human's first space turn, where the troops land and the human enters the
    // planet.
    void land_and_enter() {
        bool entered = false;
        human_acts = [&] {
            if (entered || !human_space_turn()) return false;
            entered = true;
            land_troops();
            unit_actions.goto_ground(planet);
            EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
            EXPECT_EQ(planet->invader_race, 0);
            EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
            return true;
        };
        ASSERT_TRUE(run_until([&] { return entered; }));
        human_acts = nullptr;
    }
    // The human moves a unit to a hex through the public actions.
    void move(Unit* u, int hex) {
        ASSERT_EQ(select_unit(u, 1, 0, 0), 1);
        unit_actions.move_unit(u, hex);
        EXPECT_EQ(u->hex, hex);
    }

    int human = 0, computer = 1;
    MapRecord* planet = nullptr;
    Unit* factory = nullptr;
    Unit* defender = nullptr;
    Unit* troops[2] = {};
    int steps_taken = 0;
    std::function<bool()> human_acts; // true when it acted instead of ending the turn
};

// The invader takes both cities in its first ground turn and holds them: the hold is counted at
// the end of every ground player's turn; after two ground turns the limit sends play back to
// space, the war goes on in the next space turn, and the sixth count conquers the planet.
TEST_F(InvasionScenarioTest, LandingToConquestOverTwoSpaceTurns) {
    land_and_enter();

    bool moved = false;
    human_acts = [&] {
        if (!human_ground_turn() || moved) return false;
        moved = true;
        move(troops[0], CITY_A);
        move(troops[1], CITY_B);
        return false; // and end the turn
    };
    ASSERT_TRUE(run_until([&] { return moved && back_in_space(); }));
    // Both cities changed hands, with the factory next to the first.
    EXPECT_EQ(static_cast<City*>(planet->hexes[CITY_A].content)->race, 0);
    EXPECT_EQ(static_cast<City*>(planet->hexes[CITY_B].content)->race, 0);
    EXPECT_EQ(factory->type->race, 0);
    // Two ground turns of two players each: four counted holds, then back to space.
    EXPECT_EQ(planet->captured_count, 4);
    EXPECT_EQ(planet->turn_counter, 2);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);

    // The next space turn: the human goes down again and the war continues to the conquest.
    human_acts = [&] {
        if (human_space_turn() && (planet->planet_flags & PF_AT_WAR) && planet->turn_counter == 0) {
            unit_actions.goto_ground(planet);
            return true;
        }
        return false;
    };
    int most_held = 0;
    ASSERT_TRUE(run_until([&] {
        most_held = std::max(most_held, int(planet->captured_count));
        return planet->owner_race == 0;
    }));
    EXPECT_EQ(most_held, 6);
    EXPECT_EQ(planet->captured_count, 0); // the war is over; a later one counts its own holds
    EXPECT_EQ(players[human].planets, planet);
    EXPECT_EQ(players[computer].planets, nullptr);
    EXPECT_TRUE(defender->unit_flags & UF_DEAD);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_INIT);

    // The conqueror plays on in peace until the limit returns play to space.
    human_acts = nullptr;
    ASSERT_TRUE(run_until([&] { return back_in_space(); }));
    EXPECT_EQ(planet->owner_race, 0);
}

// The defender destroys the invader's last unit during its ground turn: the invasion fails, the
// defender's turn ends, and play returns to space at the ground-turn limit.
TEST_F(InvasionScenarioTest, LandingToFailure) {
    land_and_enter();
    destroy_unit(troops[1]);
    troops[1] = nullptr;

    int defender_turns = 0;
    static int state_after_kill;
    state_after_kill = -1;
    static struct Defender : AiPort {
        void planet_ai_turn() override {
            // The computer defender destroys the landed unit.
            for (Unit* u = current_map->units; u; u = u->next_on_map)
                if (u->type->race == 0 && !u->type->econ) {
                    destroy_unit(u);
                    state_after_kill = game_state.ground_player_state;
                    return;
                }
        }
    } defender;
    const test::InstalledPort defender_installed(ai_slot, &defender);
    ASSERT_TRUE(run_until([&] {
        if (on_ground() && game_query.whose_turn(current_map) == computer) ++defender_turns;
        return !(planet->planet_flags & PF_AT_WAR);
    }));
    EXPECT_TRUE(troops[0]->unit_flags & UF_DEAD);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_EQ(planet->turn_counter, 0);
    EXPECT_EQ(planet->owner_race, 1);
    EXPECT_EQ(players[computer].planets, planet);
    // The space player was the invader but the defender was playing: its turn goes on.
    EXPECT_EQ(state_after_kill, TC_GROUND_DO_TURN);
    ASSERT_TRUE(run_until([&] { return back_in_space(); }));
    EXPECT_GT(defender_turns, 0);
}

// Neither side gives way: at the ground-turn limit play returns to space with the war paused, and
// the planet's counter starts again in the next space turn.
TEST_F(InvasionScenarioTest, GroundTurnLimitReturnsToSpace) {
    land_and_enter();
    ASSERT_TRUE(run_until([&] { return back_in_space() && planet->turn_counter > 0; }));
    EXPECT_EQ(planet->turn_counter, game_state.ground_turn_limit);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, 0);
    EXPECT_EQ(planet->captured_count, 0); // the invader holds no city
    EXPECT_EQ(planet->owner_race, 1);
    // The next space turn resets the planet's ground turns.
    human_acts = nullptr;
    ASSERT_TRUE(run_until([&] { return game_state.space_state == TC_SPACE_TURN && planet->turn_counter == 0; }));
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
}

} // namespace
