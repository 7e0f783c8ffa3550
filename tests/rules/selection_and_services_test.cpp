// The selection at a hex, the standing move orders of a player, entering and leaving the ground
// war, the unit services, the selection display, stepping to the next unit and the undo through
// the actions: each main path, the refusal of invalid arguments (reported, nothing changed,
// nothing sent) and the world's validity after each change.
#include "rules/unit_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// What the fakes saw: every network message and every message shown on the map screen, in order.
std::vector<std::string> sent_selections;
std::vector<std::string> messages;
int selections_local_player = 0;
// The network port's answer for the player played on this machine.
struct SelectionsLocalPlayerNet : NetPort {
    int mpp_local_player() override { return selections_local_player; }
};

// The network: records what the actions send.
// It plays the local player as well (the one the net fake above names).
struct SelectionRecordingNet : SelectionsLocalPlayerNet {
    void send_select_unit(Unit*) override { sent_selections.push_back("select"); }
    void send_goto_ground(MapRecord*) override { sent_selections.push_back("goto_ground"); }
    void send_goto_space() override { sent_selections.push_back("goto_space"); }
    void send_next_unit(int backwards) override { sent_selections.push_back(backwards ? "prev_unit" : "next_unit"); }
    void send_supply_unit(Unit*, int) override { sent_selections.push_back("supply"); }
    void send_repair_unit(Unit*) override { sent_selections.push_back("repair"); }
    void send_replacements(Unit*, int) override { sent_selections.push_back("replacements"); }
    void send_upgrade_unit(Unit*, int) override { sent_selections.push_back("upgrade"); }
};
SelectionRecordingNet selection_recording_net;

// The map screen: records the messages the services show to the human at this machine.
struct RecordingScreen : MapScreenPort {
    void show_message(const char* text, int) override { messages.push_back(text ? text : ""); }
};
RecordingScreen recording_screen;

class SelectionAndServicesTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        reset_unit_actions();
        set_route_avoid_hexes(0, nullptr);
        sent_selections.clear();
        messages.clear();
        selections_local_player = 0;
        seed_random(5);
        net_slot.install(&selection_recording_net);
        map_screen_slot.install(&recording_screen);

        world->space(20, 20);
        planet = &world->planet(20, 20, 44, 0);
        world->landing_zone(*planet, 17 * 20 + 17);
        world->player(0);
        world->player(1);
        world->explore_all(0);
        world->show(*planet);
        players[0].prestige = players[1].prestige = 1000;
        mine = world->unit(*planet, hex(4, 5), 0, true, 5);
        mine2 = world->unit(*planet, hex(8, 8), 0, true, 5);
        theirs = world->unit(*planet, hex(12, 12), 1, true, 5);
        ASSERT_TRUE(mine && mine2 && theirs);
        for (Unit* u : {mine, mine2, theirs}) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
        }
        mine->type->movement = 6;
    }
    void TearDown() override {
        net_slot.install(nullptr);
        map_screen_slot.install(nullptr);
        set_route_avoid_hexes(0, nullptr);
        reset_movement_state();
        reset_unit_actions();
        test::WorldTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }

    // Everything an action may change, to show that a refused one changed nothing.
    std::vector<long> snapshot() const {
        std::vector<long> s;
        s.push_back(reinterpret_cast<long>(game_state.selected_unit));
        s.push_back(reinterpret_cast<long>(game_state.ground_planet));
        for (int p = 0; p < NumPlayers; ++p) {
            s.push_back(players[p].prestige);
            for (const Unit* u = players[p].units; u; u = u->next_of_player) {
                s.push_back(u->hex);
                s.push_back(u->moves_used);
                s.push_back(u->fuel);
                s.push_back(u->ammo);
                s.push_back(u->unit_flags);
                s.push_back(static_cast<long>(u->type - unit_types));
            }
        }
        return s;
    }
    // Runs a call that must be refused: the report of its refusal, no change, nothing sent or
    // shown, no pause.
    void expect_refused(const char* what, int code, const std::function<void()>& call) {
        const auto before = snapshot();
        reports.clear();
        sent_selections.clear();
        messages.clear();
        const uint32_t start = platform::tick_count();
        call();
        EXPECT_EQ(snapshot(), before) << what;
        EXPECT_TRUE(reports.were({code})) << what;
        EXPECT_TRUE(sent_selections.empty()) << what;
        EXPECT_TRUE(messages.empty()) << what;
        EXPECT_EQ(platform::tick_count(), start) << what;
    }
    // A record that is not a unit of the world, and a unit that has been killed.
    Unit* fake_unit() {
        fake.magic = UNIT_MAGIC;
        fake.type = mine->type;
        fake.map = planet;
        fake.hex = hex(1, 1);
        return &fake;
    }

    MapRecord* planet = nullptr;
    Unit* mine = nullptr;
    Unit* mine2 = nullptr;
    Unit* theirs = nullptr;
    Unit fake;
};

TEST_F(SelectionAndServicesTest, SelectUnitAtHexSelectsOwnUnitsAndSendsOnlyTheLocalPlayersSelection) {
    EXPECT_EQ(select_unit_at_hex(planet, mine->hex, 1, 0, 0), 1);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_EQ(movement_unit, mine);
    EXPECT_TRUE(sent_selections.empty()); // not a network game
    EXPECT_TRUE(world_valid());

    game_state.flags |= GF_NETWORK;
    EXPECT_EQ(select_unit_at_hex(planet, mine2->hex, 1, 0, 0), 1);
    EXPECT_EQ(game_state.selected_unit, mine2);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"select"});
    // A selection replayed for another machine's player, or made while combat results are
    // applied, is not sent again.
    sent_selections.clear();
    selections_local_player = 1;
    EXPECT_EQ(select_unit_at_hex(planet, mine->hex, 1, 0, 0), 1);
    selections_local_player = 0;
    combat_update_running = 1;
    EXPECT_EQ(select_unit_at_hex(planet, mine2->hex, 1, 0, 0), 1);
    combat_update_running = 0;
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, SelectUnitAtHexPicksTheUnitDrawnInFront) {
    Unit* skimmer = world->unit(*planet, mine->hex, 0, true, 25);
    ASSERT_TRUE(skimmer);
    HexState& h = planet->hexes[mine->hex];
    ASSERT_EQ(h.lower_unit, mine);
    ASSERT_EQ(h.upper_unit, skimmer);
    const uint32_t flags = h.hex_flags;
    for (bool upper_front : {true, false, true}) {
        h.hex_flags = upper_front ? h.hex_flags | HF_UPPER_FRONT : h.hex_flags & ~HF_UPPER_FRONT;
        EXPECT_EQ(select_unit_at_hex(planet, mine->hex, 0, 0, 0), 1);
        EXPECT_EQ(game_state.selected_unit, upper_front ? skimmer : mine);
        EXPECT_EQ(movement_unit, upper_front ? skimmer : mine);
    }
    h.hex_flags = flags; // the front bits of the units are left as they were made
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, SelectUnitAtHexRefusesWhatCannotBeSelected) {
    game_state.flags |= GF_NETWORK;
    game_state.selected_unit = nullptr;
    MapRecord stray;
    stray.magic = MAP_MAGIC;
    struct Case {
        const char* what;
        MapRecord* map;
        int hex;
        int must_be_movable;
    };
    const Case cases[] = {
        {"null map", nullptr, hex(4, 5), 0}, {"map without hexes", &stray, hex(4, 5), 0},
        {"negative hex", planet, -1, 0},     {"hex past the map", planet, planet->last_hex + 1, 0},
        {"empty hex", planet, hex(2, 2), 0}, {"the other race's unit", planet, theirs->hex, 0},
    };
    for (const Case& c : cases) {
        const auto before = snapshot();
        sent_selections.clear();
        EXPECT_EQ(select_unit_at_hex(c.map, c.hex, c.must_be_movable, 0, 0), 0) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_TRUE(sent_selections.empty()) << c.what;
    }
    // A unit that has used its moves is refused only when it must be movable.
    mine->unit_flags |= UF_DONE;
    mine->moves_used = mine->type->movement;
    EXPECT_EQ(select_unit_at_hex(planet, mine->hex, 1, 0, 0), 0);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_EQ(select_unit_at_hex(planet, mine->hex, 0, 0, 0), 1);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, ContinuePathMovesMovesOnlyThePlayersRoutedUnitsOnTheMap) {
    world->show(space_map);
    auto ship = [&](int at, int race) { return world->route_ship(at, race); };
    Unit* routed = ship(hex(2, 3), 0);
    Unit* idle = ship(hex(2, 10), 0);
    Unit* foreign = ship(hex(15, 3), 1);
    ASSERT_TRUE(routed && idle && foreign);
    ASSERT_EQ(plan_route(routed, routed->hex, hex(15, 15), &space_map, 0), 0);
    store_unit_route(routed);
    ASSERT_EQ(plan_route(foreign, foreign->hex, hex(15, 15), &space_map, 1), 0);
    store_unit_route(foreign);
    ASSERT_TRUE(world_valid());

    // Invalid players and maps move nothing.
    for (auto [player, map] : {std::pair{-1, &space_map}, {NumPlayers, &space_map}, {99, &space_map}, {0, nullptr}}) {
        const auto before = snapshot();
        continue_path_moves(player, map);
        EXPECT_EQ(snapshot(), before) << player;
    }
    // The ground units of the player on the planet have no routes: nothing moves there.
    continue_path_moves(0, planet);
    EXPECT_EQ(mine->hex, hex(4, 5));

    const int foreign_start = foreign->hex, idle_start = idle->hex, start = routed->hex;
    continue_path_moves(0, &space_map);
    EXPECT_NE(routed->hex, start);
    EXPECT_EQ(routed->moves_used, 0); // an order moved at the end of the turn is not charged
    EXPECT_EQ(idle->hex, idle_start);
    EXPECT_EQ(foreign->hex, foreign_start);
    EXPECT_TRUE(world_valid());
    // A unit with no moves left waits for its next turn.
    const int stopped = routed->hex;
    routed->moves_used = routed->type->movement;
    continue_path_moves(0, &space_map);
    EXPECT_EQ(routed->hex, stopped);
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, GotoGroundStartsTheWarForAHumanAndHandsAComputerToItsHalf) {
    ASSERT_TRUE(game_query.planet_has_enemy(planet));
    // The human's entry starts the war on the planet as a human ground turn.
    auto expect_human_war = [&](const char* what) {
        EXPECT_EQ(game_state.ground_planet, planet) << what;
        EXPECT_TRUE(planet->planet_flags & PF_AT_WAR) << what;
        EXPECT_FALSE(game_state.flags & GF_AI_GROUND_TURN) << what;
    };
    game_state.ground_planet = nullptr;
    unit_actions.goto_ground(planet);
    expect_human_war("local");
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(reports.codes().empty()); // the guard was cleared after the first entry

    // A network game: the local player's entry is sent.
    planet->planet_flags &= ~PF_AT_WAR;
    game_state.flags |= GF_NETWORK;
    unit_actions.goto_ground(planet);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"goto_ground"});
    expect_human_war("network");
    // A remote human's replayed entry is carried out, not sent.
    sent_selections.clear();
    planet->planet_flags &= ~PF_AT_WAR;
    selections_local_player = 1;
    unit_actions.goto_ground(planet);
    EXPECT_TRUE(sent_selections.empty());
    expect_human_war("remote");

    // A computer player enters through its own half, without a message: a computer ground turn.
    game_state.flags &= ~GF_NETWORK;
    game_state.ground_planet = nullptr;
    planet->planet_flags &= ~PF_AT_WAR;
    players[0].human = 0;
    planet->turn_counter = 0;
    game_state.ground_turn_limit = 3; // the planet has ground turns left for the computer
    reports.clear();
    unit_actions.goto_ground(planet);
    EXPECT_TRUE(game_state.flags & GF_AI_GROUND_TURN);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(game_state.ground_planet, planet);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, GotoGroundRefusesWhatIsNotAPlanetOfTheWorld) {
    game_state.flags |= GF_NETWORK;
    MapRecord stray;
    stray.magic = MAP_MAGIC;
    stray.hexes = planet->hexes;
    constexpr int no_planet = 3530, not_a_planet = 3531;
    expect_refused("null", no_planet, [&] { unit_actions.goto_ground(nullptr); });
    expect_refused("space", not_a_planet, [&] { unit_actions.goto_ground(&space_map); });
    expect_refused("stray", not_a_planet, [&] { unit_actions.goto_ground(&stray); });
    stray.hexes = nullptr;
    // A refusal leaves no guard set behind: the next entry goes through without a report.
    reports.clear();
    unit_actions.goto_ground(planet);
    EXPECT_FALSE(reports.saw(3672));
    EXPECT_EQ(game_state.ground_planet, planet);
}

TEST_F(SelectionAndServicesTest, PauseGroundWarConcludesTheTurnAndSendsByTheSendRule) {
    // The conclusion of the player's ground turn shows in the world: the selection is cleared, and
    // the player is back in space, in the space turn, with the space map current.
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    ASSERT_EQ(current_map, planet);
    game_state.space_player_state = TC_ON_GROUND;
    unit_actions.pause_ground_war();
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view, space_map.view);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_DO_TURN);
    world->show(*planet);

    // A network game: the local player's return is sent.
    game_state.flags |= GF_NETWORK;
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    unit_actions.pause_ground_war();
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"goto_space"});
    EXPECT_EQ(current_map, &space_map);
    world->show(*planet);

    // The replay of a remote player's return is not sent again; after it the guard is clear.
    sent_selections.clear();
    selections_local_player = 1;
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    unit_actions.pause_ground_war();
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(current_map, &space_map);
    world->show(*planet);

    // Without a current map there is no ground war to leave.
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    current_map = nullptr;
    unit_actions.pause_ground_war();
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, ServicesRunTheHumanOrComputerHalfAndFollowTheSendRule) {
    // Each service on a unit that can use it (`possible`) or cannot; `done` tells whether it took
    // effect. The human half shows a message and answers as the rule does (repair and
    // replacements always 0); the computer half shows nothing, answers what it did and pauses
    // where its unit can be seen (about 350 ms of the clock per pause after the pause timer started).
    mine->type->max_fuel = 10;
    mine->type->max_ammo = 10;
    auto prepare = [&](bool possible) {
        mine->moves_used = 0;
        mine->unit_flags &= ~UF_DONE;
        mine->fuel = possible ? 1 : mine->type->max_fuel;
        mine->ammo = possible ? 1 : mine->type->max_ammo;
        mine->damaged = possible ? 2 : 0;
        mine->destroyed = possible ? 2 : 0;
        game_state.selected_unit = mine;
    };
    struct Case {
        const char* what;
        std::function<int()> call;
        std::function<bool()> done;
        int human_result;
        int human_messages;
        double computer_pause;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"supply",
         [&] { return unit_actions.supply_unit(mine, 3, 0); },
         [&] { return mine->fuel > 1; },
         1,
         1,
         350,
         {"supply"}},
        {"silent supply",
         [&] { return unit_actions.supply_unit(mine, 3, 1); },
         [&] { return mine->fuel > 1; },
         1,
         0,
         350,
         {}},
        {"repair",
         [&] { return unit_actions.repair_unit(mine); },
         [&] { return mine->damaged == 0; },
         0,
         1,
         350,
         {"repair"}},
        {"replacements",
         [&] { return unit_actions.replacements(mine, 0); },
         [&] { return mine->destroyed < 2; },
         0,
         1,
         700,
         {"replacements"}},
    };
    auto run = [&](const Case& c, bool possible, int* result) {
        prepare(possible);
        sent_selections.clear();
        messages.clear();
        reports.clear();
        start_anim_timer();
        const uint32_t start = platform::tick_count();
        *result = c.call();
        return static_cast<double>(platform::tick_count() - start);
    };
    for (const Case& c : cases) {
        int result = 0;
        // The local human, in a game on one machine and in a network game.
        for (bool network : {false, true}) {
            game_state.flags = network ? game_state.flags | GF_NETWORK : game_state.flags & ~GF_NETWORK;
            players[0].human = 1;
            selections_local_player = 0;
            EXPECT_EQ(run(c, true, &result), 0.0) << c.what;
            EXPECT_EQ(result, c.human_result) << c.what;
            EXPECT_TRUE(c.done()) << c.what;
            EXPECT_EQ(static_cast<int>(messages.size()), c.human_messages) << c.what << " network " << network;
            EXPECT_EQ(sent_selections, network ? c.messages : std::vector<std::string>{}) << c.what;
            EXPECT_TRUE(reports.codes().empty()) << c.what;
        }
        // A computer player on one machine: the visible pause, its half, nothing sent or shown.
        game_state.flags &= ~GF_NETWORK;
        players[0].human = 0;
        EXPECT_NEAR(run(c, true, &result), c.computer_pause, 5) << c.what;
        EXPECT_GT(result, 0) << c.what;
        EXPECT_TRUE(c.done()) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_TRUE(sent_selections.empty()) << c.what;
        // A remote human's service replayed here: carried out by the computer half, not sent; a
        // service the unit cannot use is refused and the refusal is passed on.
        game_state.flags |= GF_NETWORK;
        players[0].human = 1;
        selections_local_player = 1;
        EXPECT_NEAR(run(c, false, &result), c.computer_pause, 5) << c.what;
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_TRUE(sent_selections.empty()) << c.what;
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, AHumansResupplyEndsTheMoveOnlyWhenItSucceeds) {
    mine->type->max_fuel = 10;
    mine->type->max_ammo = 10;
    // At capacity: refused, and the move goes on.
    mine->fuel = mine->type->max_fuel;
    mine->ammo = mine->type->max_ammo;
    EXPECT_EQ(unit_actions.supply_unit(mine, 0, 0), 0);
    EXPECT_EQ(mine->moves_used, 0);
    EXPECT_FALSE(mine->unit_flags & UF_DONE);
    mine->fuel = 1;
    EXPECT_EQ(unit_actions.supply_unit(mine, 0, 0), 1);
    EXPECT_EQ(mine->fuel, 6); // half the capacity over the line of supply
    EXPECT_EQ(mine->moves_used, mine->type->movement);
    EXPECT_TRUE(mine->unit_flags & UF_DONE);
    // A computer's resupply shows nothing and leaves the move to its player.
    players[1].human = 0;
    theirs->type->max_fuel = 10;
    theirs->type->max_ammo = 10;
    theirs->fuel = 1;
    messages.clear();
    EXPECT_EQ(unit_actions.supply_unit(theirs, 2, 0), 1);
    EXPECT_EQ(theirs->fuel, 6);
    EXPECT_EQ(theirs->moves_used, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, ServicesAndSelectionDisplayRefuseInvalidUnits) {
    game_state.flags |= GF_NETWORK;
    Unit* fake = fake_unit();
    Unit* dead = world->unit(*planet, hex(2, 2), 0, true, 5);
    ASSERT_TRUE(dead);
    destroy_unit(dead); // the record stays, retired
    // The services and the display report a unit not in play as such; the upgrade tells no unit
    // from a unit that is not alive.
    constexpr int not_in_play = 3491, no_unit = 893, not_alive = 894;
    for (Unit* u : {static_cast<Unit*>(nullptr), fake, dead}) {
        expect_refused("supply", not_in_play, [&] { EXPECT_EQ(unit_actions.supply_unit(u, 1, 0), 0); });
        expect_refused("silent supply", not_in_play, [&] { EXPECT_EQ(unit_actions.supply_unit(u, 1, 1), 0); });
        expect_refused("repair", not_in_play, [&] { EXPECT_EQ(unit_actions.repair_unit(u), 0); });
        expect_refused("replacements", not_in_play, [&] { EXPECT_EQ(unit_actions.replacements(u, 1), 0); });
        expect_refused("upgrade", u ? not_alive : no_unit,
                       [&] { EXPECT_EQ(unit_actions.upgrade_unit(u, 1, 0, 0), 0); });
        expect_refused("show selection", not_in_play, [&] { unit_actions.show_unit_selection(u); });
    }
    expect_refused("elite flag out of range", not_in_play, [&] { EXPECT_EQ(unit_actions.replacements(mine, 2), 0); });
    expect_refused("negative elite flag", not_in_play, [&] { EXPECT_EQ(unit_actions.replacements(mine, -1), 0); });

    // The selection display shows a live unit, remembered as the last one shown for the pacing of
    // the next, and sends nothing.
    unit_actions.show_unit_selection(theirs);
    EXPECT_EQ(unit_actions.last_shown_unit, theirs);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, AReplayedSelectionTakesTheUnitsAHumansClickTakes) {
    // Player 0 plays at another machine; its click selected a spent unit, then a Space Dock-like
    // economic one: this machine selects the same units. A computer player's selection display
    // still takes only units that can move.
    game_state.flags |= GF_NETWORK;
    selections_local_player = 1;
    mine->moves_used = mine->type->movement;
    mine->unit_flags |= UF_DONE;
    for (const int human : {1, 0}) {
        players[0].human = human;
        game_state.selected_unit = nullptr;
        unit_actions.show_unit_selection(mine);
        EXPECT_EQ(game_state.selected_unit, human ? mine : nullptr) << "spent, human " << human;
        mine2->type->econ = 1;
        game_state.selected_unit = nullptr;
        unit_actions.show_unit_selection(mine2);
        EXPECT_EQ(game_state.selected_unit, human ? mine2 : nullptr) << "economic, human " << human;
        mine2->type->econ = 0;
    }
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, UpgradeIsSentOnlyWhenItCanHappen) {
    game_state.flags |= GF_NETWORK;
    players[0].tech_facilities = 8;
    // A unit that has finished its turn cannot be upgraded: nothing is sent or paid.
    mine->unit_flags |= UF_DONE;
    mine->moves_used = mine->type->movement;
    const auto before = snapshot();
    EXPECT_EQ(unit_actions.upgrade_unit(mine, 1, 0, 0), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(sent_selections.empty());

    mine->unit_flags &= ~UF_DONE;
    mine->moves_used = 0;
    const int cost = game_query.upgrade_cost(mine);
    EXPECT_EQ(unit_actions.upgrade_unit(mine, 1, 0, 0), 1);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"upgrade"});
    EXPECT_EQ(players[0].prestige, 1000 - cost);
    EXPECT_EQ(mine->type->tech_level, 2);
    EXPECT_TRUE(world_valid());
    // The remote player's replayed upgrade is carried out and not sent again.
    sent_selections.clear();
    selections_local_player = 1;
    mine->unit_flags &= ~UF_DONE;
    mine->moves_used = 0;
    EXPECT_EQ(unit_actions.upgrade_unit(mine, 1, 0, 0), 1);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_EQ(mine->type->tech_level, 3);
    EXPECT_TRUE(world_valid());
}

TEST_F(SelectionAndServicesTest, GotoNextUnitStepsThroughTheOwnersUnits) {
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    game_state.flags |= GF_NETWORK;
    unit_actions.goto_next_unit(0, 1);
    EXPECT_EQ(game_state.selected_unit, mine2);
    EXPECT_EQ(movement_unit, mine2);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"next_unit"});
    EXPECT_TRUE(world_valid());
    sent_selections.clear();
    unit_actions.goto_next_unit(1, 1);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_EQ(sent_selections, std::vector<std::string>{"prev_unit"});
    // The replay of another machine's step is not sent again.
    sent_selections.clear();
    selections_local_player = 1;
    unit_actions.goto_next_unit(0, 1);
    EXPECT_EQ(game_state.selected_unit, mine2);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());

    selections_local_player = 0;
    game_state.selected_unit = nullptr;
    expect_refused("nothing selected", 958, [&] { unit_actions.goto_next_unit(0, 1); });
    game_state.selected_unit = fake_unit();
    expect_refused("a fake unit selected", 960, [&] { unit_actions.goto_next_unit(0, 1); });
}

TEST_F(SelectionAndServicesTest, UndoWithoutAMoveOrSelectionChangesNothing) {
    expect_refused("nothing selected", 822, [&] { unit_actions.undo_last_move(); });
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    // Selected, but nothing moved yet.
    const auto before = snapshot();
    unit_actions.undo_last_move();
    EXPECT_EQ(snapshot(), before);
    // A move undone once; a second undo changes nothing.
    unit_actions.move_unit(mine, hex(4, 7));
    ASSERT_EQ(mine->hex, hex(4, 7));
    unit_actions.undo_last_move();
    EXPECT_EQ(mine->hex, hex(4, 5));
    EXPECT_TRUE(world_valid());
    ASSERT_EQ(select_unit(mine, 0, 0, 0), 1);
    const auto after = snapshot();
    unit_actions.undo_last_move();
    EXPECT_EQ(snapshot(), after);
    EXPECT_TRUE(sent_selections.empty());
    EXPECT_TRUE(world_valid());
}

} // namespace
