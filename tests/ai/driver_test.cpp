// The turn driver through turn control: a computer player's space phase leaves its entry and exit
// lines, and its ground phase enters every planet where it has ground turns once a space turn,
// however many ground turns each planet holds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ai/turn_driver.h"
#include "rules/turn_control.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/main_state.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// The computer players, noting each planet their ground phase enters: (space turn, race, planet).
struct NotingPlayers : ComputerPlayers {
    std::vector<std::tuple<int, int, int>> entered;
    void next_ground_planet() override {
        ComputerPlayers::next_ground_planet();
        if (game_state.space_player_state != TC_SPACE_PLAYER_DONE && game_state.ground_planet)
            entered.emplace_back(space_map.turn_counter, players[game_query.whose_turn(&space_map)].race,
                                 game_state.ground_planet->index);
    }
};

class DriverTest : public test::AiTest {
protected:
    void TearDown() override {
        ai_slot.install(nullptr);
        AiTest::TearDown();
    }
};

TEST_F(DriverTest, EachPlanetWithGroundTurnsIsEnteredOnceASpaceTurn) {
    space_world(18, 14);
    reset_rules_state();
    // Planets 0 and 2 hold race 0's troops beside race 2's city; planet 1 holds nobody of race 0.
    for (int i = 0; i < 3; ++i) {
        MapRecord& p = world->planet(8, 8, hex_at(4 + 5 * i, 7), 2);
        world->landing_zone(p, 20);
        world->city(p, 27, 2);
        if (i != 1) {
            world->unit(p, 10, 0, true, 5);
            world->unit(p, 12, 0, true, 5);
        }
    }
    ship(hex_at(1, 1), 0, 6);
    ship(hex_at(16, 12), 2, 6);
    reset_visibility_sets();
    world->show(space_map);
    NotingPlayers noting;
    const test::InstalledPort noting_installed(ai_slot, &noting);
    game_state.ground_turn_limit = 3;
    game_state.space_turn_limit = 999;
    game_state.ai_skill = 2;
    game_state.space_state = TC_SPACE_INIT;
    game_state.log_level = 1;
    main_state = st_turn_control;
    int begun = 0;
    for (int step = 0; step < 3000 && begun < 3 && !game_state.game_over_flag; ++step) {
        const int before = space_map.turn_counter;
        turn_control_step();
        ASSERT_TRUE(world_valid()) << "step " << step;
        if (space_map.turn_counter != before) ++begun;
        ASSERT_NE(main_state, st_get_events);
        main_state = st_turn_control;
    }
    ASSERT_EQ(begun, 3);
    std::map<std::tuple<int, int, int>, int> times;
    for (const auto& e : noting.entered)
        ++times[e];
    int race0_entries = 0;
    for (const auto& [key, n] : times) {
        EXPECT_EQ(n, 1) << "turn " << std::get<0>(key) << " race " << std::get<1>(key) << " planet "
                        << std::get<2>(key);
        if (std::get<1>(key) == 0) {
            EXPECT_NE(std::get<2>(key), 1) << "race 0 has nothing on planet 1";
            ++race0_entries;
        }
    }
    EXPECT_GE(race0_entries, 4) << "planets 0 and 2 in each of the played space turns";
    EXPECT_EQ(ai_ground_planet_index, 0);
    // The space phase's entry and exit lines, with the space war's inside.
    const std::string enter = "\nEnter SpaceAI " + std::string(46, '-') + "\n";
    const std::string exit = "Exit SpaceAI " + std::string(46, '*') + "\n\n";
    const size_t at = debug.text.find(enter);
    ASSERT_NE(at, std::string::npos);
    const size_t war = debug.text.find("\n\nEntered ai_space_war ", at);
    const size_t war_exit = debug.text.find("Exit ai_space_war ----------\n", at);
    const size_t out = debug.text.find(exit, at);
    EXPECT_TRUE(at < war && war < war_exit && war_exit < out) << debug.text.substr(at, 400);
    EXPECT_FALSE(reports.saw(9233));
}

// A race that invades a planet at war (and holds a city there) buys its reinforcements in its
// ground turn, from a third of its RP, before the invader's planetary war plays.
TEST_F(DriverTest, AnInvaderBuysGroundUnitsOnThePlanetAtWar) {
    space_world(16, 12);
    MapRecord& p = world->planet(10, 10, hex_at(5, 5), 2);
    world->landing_zone(p, 44);
    world->city(p, 66, 0); // a city the invader took
    world->city(p, 77, 2);
    world->unit(p, 45, 0, true, 5);
    world->unit(p, 88, 2, true, 5);
    p.planet_flags |= PF_AT_WAR;
    p.invader_race = 0;
    world->show(p);
    game_state.ground_planet = &p;
    game_state.ai_skill = 2;
    for (MapRecord* map : {&p, &space_map})
        for (int i = 0; i < 8; ++i)
            if (map->turn_order[i] == player_index_of_race(0)) map->turn_position = i;
    ASSERT_EQ(game_query.whose_turn(&p), player_index_of_race(0));
    players[player_index_of_race(0)].prestige = 900;
    int before = 0;
    for (Unit* u = p.units; u; u = u->next_on_map)
        before += u->owner == player_index_of_race(0);
    game_state.log_level = 1;
    planet_ai_turn();
    int after = 0;
    for (Unit* u = p.units; u; u = u->next_on_map)
        after += u->owner == player_index_of_race(0) && is_live_unit(u);
    EXPECT_NE(debug.text.find("Entered ai_buy_ground_units_planet 0 300 "), std::string::npos);
    EXPECT_GT(after, before) << "the invader was reinforced";
    EXPECT_LT(players[player_index_of_race(0)].prestige, 900);
    EXPECT_TRUE(world_valid());
}

} // namespace
