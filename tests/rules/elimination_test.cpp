// Race elimination: who is out, who takes over the economic installations of the eliminated, the
// messages, when the game ends (also in a network game), and the final verdict of game over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rules/combat.h"
#include "rules/elimination.h"
#include "rules/rules_engine.h"
#include "rules/victory.h"
#include "shell/main_state.h"
#include "shell/popup.h"
#include "shell/screen.h"
#include "shell/net_port.h"
#include "shell/widgets.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

int local_player = -1;
// The network port's answer for the player played on this machine.
struct EliminationLocalPlayerNet : NetPort {
    int mpp_local_player() override { return local_player; }
} elimination_net;

std::string plural(int race) {
    return race_names_plural[race];
}

class EliminationTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&rules_engine());
        local_player = -1;
        net_slot.install(&elimination_net);
        popup_sm = &box;
        leave_event_loop = 0;
        main_state = st_turn_control;
        world->space(12, 12);
    }
    void TearDown() override {
        popup_sm = nullptr;
        pending_popup = nullptr;
        current_sm = nullptr;
        current_widgets = nullptr;
        current_widget_count = 0;
        WorldTest::TearDown();
    }
    // A planet with a city of its owner, so that the owner is never out.
    MapRecord& held_planet(int space_hex, int race) {
        MapRecord& p = world->planet(6, 6, space_hex, race);
        world->city(p, 0, race);
        world->landing_zone(p, 7);
        return p;
    }
    std::string check() {
        char text[POPUP_MESSAGE_SIZE] = {};
        last_result = check_races_eliminated(text, sizeof text);
        return text;
    }

    PopupSM box;
    int last_result = -1;
};

TEST_F(EliminationTest, ARaceIsOutOnlyWithoutCitiesPlanetsAndFightingUnits) {
    struct Case {
        const char* what;
        bool city, planet, econ_unit, fighting_unit, eliminated;
    };
    const Case cases[] = {
        {"a city and nothing else", true, false, false, false, false},
        {"a planet and nothing else", false, true, false, false, false},
        {"a fighting unit only", false, false, false, true, false},
        {"only economic units", false, false, true, false, true},
        {"nothing at all", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(12, 12);
        const int owner = world->player(1);
        const int p = world->player(0);
        MapRecord& planet = world->planet(6, 6, 30, c.planet ? 0 : 1);
        if (c.city) world->city(planet, 5, 0);
        if (c.econ_unit) {
            ASSERT_NE(world->unit(planet, 8, 0, true, GROUND_CLASS_FIRST_ECON), nullptr);
        }
        if (c.fighting_unit) {
            ASSERT_NE(world->unit(space_map, 50, 0, false, 1), nullptr);
        }
        EXPECT_EQ(player_eliminated(p), c.eliminated ? 1 : 0) << c.what;
        EXPECT_EQ(players[p].eliminated, c.eliminated ? 1 : 0) << c.what;
        EXPECT_EQ(players[owner].eliminated, 0);
    }
    reports.clear();
    EXPECT_EQ(player_eliminated(NumPlayers), 0);
    EXPECT_EQ(player_eliminated(-1), 0);
    EXPECT_TRUE(reports.saw(3154));
}

// The last fighting unit of race 0 dies: its factory goes to the owner of the planet it stands on,
// its Space Dock to the owner of the planet next to it, and the mine it carried is freed.
TEST_F(EliminationTest, LosingTheLastFightingUnitHandsTheEconomyToThePlanetOwners) {
    const int victim = world->player(0, false);
    const int p1 = world->player(1);
    const int p2 = world->player(2);
    MapRecord& a = held_planet(27, 1); // column 2, row 3
    held_planet(76, 2);                // column 6, row 4
    Unit* factory = world->unit(a, 20, 0, true, 19);
    Unit* mine = world->unit(a, 21, 0, true, 18);
    Unit* dock = world->unit(space_map, 75, 0, false, SPACE_CLASS_SPACE_DOCK); // next to the second planet
    Unit* carrier = world->unit(space_map, 28, 1, false, SPACE_CLASS_TRANSPORT_A);
    Unit* last = world->unit(space_map, 100, 0, false, 1);
    ASSERT_TRUE(factory && mine && dock && carrier && last);
    load_unit_into_transport(mine, carrier);
    ASSERT_EQ(mine->carrier, carrier);

    kill_unit(last, 0);

    EXPECT_EQ(players[victim].eliminated, 1);
    EXPECT_EQ(players[victim].units, nullptr);
    EXPECT_EQ(factory->owner, p1);
    EXPECT_EQ(factory->type, &unit_types[test::WorldBuilder::type_index(1, true, 19)]);
    EXPECT_EQ(factory->map, &a);
    EXPECT_EQ(dock->owner, p2);
    EXPECT_EQ(dock->type, &unit_types[test::WorldBuilder::type_index(2, false, SPACE_CLASS_SPACE_DOCK)]);
    EXPECT_EQ(players[p1].units, factory); // pushed at the head of the new owner's list
    EXPECT_NE(mine->magic, UNIT_MAGIC);    // the carried mine is gone
    EXPECT_EQ(carrier->next_in_cargo, nullptr);
    EXPECT_EQ(pending_popup, &box);
    EXPECT_EQ(std::string(box.message), "The " + plural(0) + " have been destroyed!");
    EXPECT_EQ(box.action, -1);
    EXPECT_EQ(game_state.game_over_flag, 0);
    EXPECT_TRUE(world_valid());
}

// An economic unit on a planet of nobody, or one whose new owner's race has no type of its class
// and level, is removed from play; it never goes to a player that does not exist.
TEST_F(EliminationTest, AUnitThatCannotBeHandedOverIsRemoved) {
    struct Case {
        const char* what;
        int planet_owner;
        int code;
    };
    const Case cases[] = {{"an unowned planet", RACE_NONE, 3119}, {"no type for the new owner", 1, 3120}};
    for (const Case& c : cases) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(12, 12);
        world->player(0, false);
        world->player(1);
        world->player(2);
        held_planet(27, 1);
        held_planet(76, 2);
        MapRecord& planet = world->planet(6, 6, 100, c.planet_owner);
        world->landing_zone(planet, 7);
        Unit* plant = world->unit(planet, 8, 0, true, 20);
        ASSERT_NE(plant, nullptr);
        if (c.code == 3120) ground_type_index[1][20][1] = -1;
        reports.clear();
        EXPECT_EQ(check(), "The " + plural(0) + " have been destroyed!") << c.what;
        EXPECT_TRUE(reports.saw(c.code)) << c.what;
        EXPECT_NE(plant->magic, UNIT_MAGIC) << c.what;
        EXPECT_EQ(planet.units, nullptr) << c.what;
        for (int i = 0; i < NumPlayers; ++i)
            for (const Unit* u = players[i].units; u; u = u->next_of_player)
                EXPECT_NE(u, plant) << c.what;
        EXPECT_TRUE(world_valid()) << c.what;
    }
}

TEST_F(EliminationTest, RacesOutAtOnceShareOneMessage) {
    world->player(3, false);
    world->player(4, false);
    world->player(1);
    world->player(2);
    held_planet(27, 1);
    held_planet(76, 2);
    EXPECT_EQ(check(), "The " + plural(3) + " and " + plural(4) + " have been destroyed!");
    EXPECT_EQ(last_result, 1);
    EXPECT_EQ(game_state.game_over_flag, 0);
    // Nothing new: no message.
    EXPECT_EQ(check(), "");
    EXPECT_EQ(last_result, 0);
}

TEST_F(EliminationTest, MessageTexts) {
    char text[POPUP_MESSAGE_SIZE];
    const int four[] = {2, 3, 0, 1};
    elimination_text(text, sizeof text, four, 4);
    EXPECT_EQ(std::string(text),
              "The " + plural(0) + ", " + plural(1) + ", " + plural(2) + " and " + plural(3) + " have been destroyed!");
    elimination_text(text, 8, four, 1);
    EXPECT_EQ(std::string(text), ("The " + plural(2)).substr(0, 7)); // cut to the buffer

    world->player(0, true);
    world->player(1, false);
    const int lost[] = {1};
    struct Case {
        int random_war, winner;
        std::string text;
    };
    const Case cases[] = {
        {0, -1, "All intelligent life in the universe is dead!"},
        {0, 0, "You have defeated the " + plural(1) + "!"},
        {0, 1, "The " + plural(1) + " have destroyed you!"},
        {1, 0, "Victory!"},
        {1, 1, "The campaign is lost!"},
    };
    for (const Case& c : cases) {
        game_state.random_war = c.random_war;
        final_elimination_text(text, sizeof text, c.winner, lost, 1);
        EXPECT_EQ(std::string(text), c.text) << c.random_war << " " << c.winner;
    }
}

TEST_F(EliminationTest, TheLastTwoDestroyingEachOtherEndTheGameWithNoSurvivor) {
    world->player(0);
    world->player(1);
    EXPECT_EQ(check(), "All intelligent life in the universe is dead!");
    EXPECT_EQ(last_result, 1);
    EXPECT_EQ(game_state.game_over_flag, 1);
}

TEST_F(EliminationTest, OneSurvivorEndsTheGame) {
    world->player(0, true);
    world->player(5, false);
    world->player(6, false);
    held_planet(27, 0);
    EXPECT_EQ(check(), "You have defeated the " + plural(5) + "!");
    EXPECT_EQ(game_state.game_over_flag, 1);
    // Already down to one: a later loss changes nothing.
    reports.clear();
    EXPECT_EQ(check(), "");
    EXPECT_EQ(last_result, 0);
    EXPECT_EQ(game_state.game_over_flag, 1);
}

// The local human's loss ends the game on one machine when it leaves no human there (a single human,
// or the last seat of a hot-seat game); in hot-seat the other seats play on and the message is the
// loss of a race; in a network game the others play on, and the player out is told it may watch or
// leave.
TEST_F(EliminationTest, LosingTheLocalHumanEndsTheGameOnlyWhenNoHumanIsLeftAtTheMachine) {
    struct Case {
        bool network;
        int local; // the local player in a network game
        int seats; // one machine: how many of players 1 and 2 are humans too
        std::string text;
        int over;
        bool hot_seat_after;
    };
    // Players: 0 the human (race 3) who is out, 1 (race 1), 2 (race 2).
    const std::string lost = "The " + plural(1) + " have destroyed you!";
    const std::string gone = "The " + plural(3) + " have been destroyed!";
    const Case cases[] = {
        {false, -1, 0, lost, 1, false},
        {false, -1, 1, gone, 0, false}, // Human, Human, Computer: one human left, no more hand-over box
        {false, -1, 2, gone, 0, true},  // three humans: two left
        {true, 0, 0, lost + "\nYou may watch the war go on; Esc leaves.", 0, false},
        {true, 1, 0, gone, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.network) + " " + std::to_string(c.local) + " " + std::to_string(c.seats));
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(12, 12);
        world->player(3, true);
        world->player(1, c.network ? c.local == 1 : c.seats >= 1);
        world->player(2, !c.network && c.seats >= 2);
        held_planet(27, 1);
        held_planet(76, 2);
        if (c.network) game_state.flags |= GF_NETWORK;
        local_player = c.local;
        set_hot_seat_from_players();
        EXPECT_EQ(check(), c.text);
        EXPECT_EQ(last_result, 1);
        EXPECT_EQ(game_state.game_over_flag, c.over);
        EXPECT_EQ((game_state.flags & GF_HOT_SEAT) != 0, c.hot_seat_after);
    }
}

// A network machine with no side in the war (a watcher, or a player whose race was destroyed
// earlier) is told, when the last elimination ends the war, which races were destroyed: the verdict's
// box that follows names the winner, once. The player destroyed now and the winner are told their
// own news.
TEST_F(EliminationTest, TheLastEliminationTellsEachMachineItsOwnNews) {
    struct Case {
        const char* what;
        int local, random_war;
        std::string text;
    };
    // Players: 0 (race 0) the winner, 1 (race 5) destroyed now, 2 (race 6) destroyed earlier.
    const std::string gone = "The " + plural(5) + " have been destroyed!";
    const Case cases[] = {
        {"a watcher in a battle", -1, 0, gone},
        {"a watcher in a war", -1, 1, gone},
        {"a player destroyed earlier, battle", 2, 0, gone},
        {"a player destroyed earlier, war", 2, 1, gone},
        {"the player destroyed now, battle", 1, 0, "The " + plural(0) + " have destroyed you!"},
        {"the player destroyed now, war", 1, 1, "The campaign is lost!"},
        {"the winner, war", 0, 1, "Victory!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(12, 12);
        world->player(0, c.local == 0);
        world->player(5, c.local == 1);
        world->player(6, c.local == 2);
        players[2].eliminated = 1;
        held_planet(27, 0);
        game_state.flags |= GF_NETWORK;
        game_state.random_war = c.random_war;
        game_state.scenario_index = 0;
        scenario_table[0].victory_id = 0;
        local_player = c.local;
        EXPECT_EQ(check(), c.text);
        EXPECT_EQ(game_state.game_over_flag, 1);
    }
}

// A human whose last unit dies in a combat is told the race of the other side of that combat, not
// merely some race still in the war; whichever side attacked.
TEST_F(EliminationTest, TheDestroyedAreToldTheRaceThatDestroyedThem) {
    struct Case {
        int enemy_race;
        bool human_attacks;
    };
    const Case cases[] = {{2, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enemy_race) + " " + std::to_string(c.human_attacks));
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(12, 12);
        world->player(3, true);
        world->player(1, false);
        world->player(2, false);
        held_planet(27, 1);
        held_planet(76, 2);
        Unit* last = world->unit(space_map, 50, 3, false, 1);
        Unit* enemy = world->unit(space_map, 51, c.enemy_race, false, 1);
        ASSERT_TRUE(last && enemy);
        pending_popup = nullptr;
        CombatResult r;
        r.occurred = 1;
        r.attacker = c.human_attacks ? last : enemy;
        r.defender = c.human_attacks ? enemy : last;
        (c.human_attacks ? r.missile_outcome[0] : r.missile_outcome[1]) = 2;
        combat_update(&r);
        EXPECT_EQ(players[0].eliminated, 1);
        ASSERT_EQ(pending_popup, &box);
        EXPECT_EQ(std::string(box.message), "The " + plural(c.enemy_race) + " have destroyed you!");
        EXPECT_EQ(acting_races.first, -1) << "the combat's races are named only while it runs";
    }
}

// game_over: the first major victory in player order, else the last minor one, else none; every
// branch leaves the event loop.
class GameOverTest : public EliminationTest {
protected:
    // The end of the game shows the box: the box as start-up builds it, its pictures and the display.
    void SetUp() override {
        EliminationTest::SetUp();
        ASSERT_TRUE(test::write_game_kit()) << "the box's pictures";
        open_display();
        box.build_controls();
    }
    void verdict(int victory_id) {
        game_state.random_war = 0;
        game_state.scenario_index = 0;
        scenario_table[0].victory_id = victory_id;
        announce_game_over();
        EXPECT_EQ(game_state.game_over_flag, 1);
        EXPECT_EQ(leave_event_loop, 1);
        EXPECT_EQ(box.action, POPUP_LEAVE_LOOP);
    }
};

// In type 28 race 4 wins a major victory in the final verdict; race 2, ahead of it in player
// order, has a minor one while race 4 keeps one Space Dock.
TEST_F(GameOverTest, AMajorVictoryBeatsAnEarlierMinorOne) {
    world->player(2);
    world->player(4);
    // The dock serves race 4's planet beside it.
    world->planet(4, 4, 6, 4);
    ASSERT_NE(world->unit(space_map, 5, 4, false, SPACE_CLASS_SPACE_DOCK), nullptr);
    verdict(28);
    EXPECT_EQ(main_state, st_major_victory);
    EXPECT_EQ(std::string(box.message), "Major victory by the " + plural(4) + "!");
    EXPECT_EQ(box.icon_race, 4);
}

// The default test: owning all planets but one is a minor victory for each of the two races.
TEST_F(GameOverTest, TheLaterOfTwoMinorVictoriesIsAnnounced) {
    world->player(0);
    world->player(4);
    world->planet(4, 4, 13, 0);
    world->planet(4, 4, 37, 4);
    verdict(0);
    EXPECT_EQ(main_state, st_minor_victory);
    EXPECT_EQ(std::string(box.message), "Minor victory by the " + plural(4) + ".");
    EXPECT_EQ(box.icon_race, 4);
}

TEST_F(GameOverTest, WithoutVictoriesTheGameEndsWithNone) {
    world->player(0);
    world->player(4);
    world->planet(4, 4, 13, 0);
    world->planet(4, 4, 37, 4);
    world->planet(4, 4, 61, 2);
    verdict(0);
    EXPECT_EQ(main_state, st_no_victories);
    EXPECT_EQ(std::string(box.message), "Game over, no victories achieved");
    EXPECT_EQ(box.icon_race, -1);
}

} // namespace
