// The edges of the space turn: the turn order and its length across a save, passing to the next
// player, the end of a player's turn (black holes, supply flags, the player it belongs to), the
// end of the space turn (limit, victory, resupply) and income.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "rules/space_turn.h"
#include "rules/supply.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/victory.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/map_screen_port.h"
#include "shell/timers.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/save_game.h"
#include "world/unit_utils.h"

namespace {

constexpr int SPACE_TENDER = 16;

int space_turn_local_player = -1;
// The network port's answer for the player played on this machine.
struct SpaceTurnLocalPlayerNet : NetPort {
    int mpp_local_player() override { return space_turn_local_player; }
} space_turn_net;
std::vector<std::pair<int, int>> hand_overs;

// Every relation between races 0..2 set to a threat that the relation model recomputes to 0 on
// an empty space map (no fleets near any planet): after a step, the relations still at this
// threat are those that no diplomacy step recomputed.
constexpr int UNTOUCHED_THREAT = 97;
void mark_relations() {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            race_relations[a][b] = RaceRelation{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (a != b) race_relations[a][b].threat = UNTOUCHED_THREAT;
}
// The pairs whose relations were recomputed, as "ab".
std::vector<std::string> recomputed_relations() {
    std::vector<std::string> out;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (a != b && race_relations[a][b].threat != UNTOUCHED_THREAT)
                out.push_back(std::to_string(a) + std::to_string(b));
    return out;
}

class SpaceTurnTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        game_state.game_over_flag = 0;
        space_turn_local_player = -1;
        hand_overs.clear();
        live_player_count = 0;
        net_slot.install(&space_turn_net);
        // The map view records the hand-overs it is asked to show.
        static struct HandOvers : MapScreenPort {
            void hand_over_view(int p, int n) override { hand_overs.push_back({p, n}); }
        } recording_view;
        map_screen_slot.install(&recording_view);
        world->space(10, 10);
        current_map = &space_map;
        current_hexes = space_map.hexes;
        game_state.space_state = TC_SPACE_TURN;
        game_state.flags &= ~GF_AUTOSAVE;
    }
    std::vector<int> order() const {
        return std::vector<int>(space_map.turn_order, space_map.turn_order + live_player_count);
    }
};

TEST_F(SpaceTurnTest, TurnOrderPutsHumansFirstThenComputersLeavingOutTheEliminated) {
    world->player(0, false);
    world->player(1, true);
    world->player(2, false);
    world->player(3, true);
    world->player(4, false);
    players[2].eliminated = 1;
    MapRecord& at_war = world->planet(6, 6, 11, 0);
    MapRecord& at_peace = world->planet(6, 6, 22, 1);
    at_war.planet_flags |= PF_AT_WAR;
    at_war.turn_counter = at_peace.turn_counter = 4;
    at_war.war_turns = 2;

    turn_init();
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 4}));
    EXPECT_EQ(space_map.turn_order[4], -1);
    EXPECT_EQ(space_map.turn_position, 0);
    EXPECT_EQ(at_war.turn_counter, 0);
    EXPECT_EQ(at_peace.turn_counter, 0);
    EXPECT_EQ(at_war.war_turns, 3);
    EXPECT_EQ(at_peace.war_turns, 0);
}

TEST_F(SpaceTurnTest, NeutralPlayerAtTheHeadDoesNotPlay) {
    world->player(0, true);
    world->player(1, true);
    players[0].neutral = 1;
    turn_init();
    EXPECT_EQ(order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(game_query.whose_turn(&space_map), 1);
}

TEST_F(SpaceTurnTest, NetworkTurnInitMarksTheLocalTurn) {
    game_state.flags |= GF_NETWORK;
    world->player(0, true);
    world->player(1, true);
    space_turn_local_player = 1;
    turn_init();
    EXPECT_FALSE(game_state.flags2 & GF2_LOCAL_TURN);
    space_turn_local_player = 0;
    turn_init();
    EXPECT_TRUE(game_state.flags2 & GF2_LOCAL_TURN);
}

TEST_F(SpaceTurnTest, AdvanceSkipsEliminatedAndNeutralPlayersAndEndsTheTurn) {
    for (int r = 0; r < 5; ++r)
        world->player(r, true);
    turn_init();
    players[1].eliminated = 1;
    players[2].neutral = 1;
    leave_event_loop = 0;
    main_state = st_get_events;
    advance_player();
    EXPECT_EQ(space_map.turn_position, 3);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_PLAYER_INIT);
    EXPECT_EQ(game_state.space_state, TC_SPACE_TURN);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    advance_player();
    EXPECT_EQ(space_map.turn_position, 4);
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    advance_player();
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_PLAYER_DONE);
}

// A player eliminated earlier in the space turn stays in the stored order: after a load the order's
// length is read back from the order itself, so the players after it still play.
TEST_F(SpaceTurnTest, OrderLengthSurvivesALoadAfterAnEliminationInTheTurn) {
    world->player(0, true);
    world->player(1, true);
    world->player(2, true);
    turn_init();
    players[1].eliminated = 1;
    live_player_count = 0; // not stored in a saved game
    count_live_players();
    EXPECT_EQ(live_player_count, 3);
    advance_player();
    EXPECT_EQ(game_query.whose_turn(&space_map), 2);
    EXPECT_EQ(game_state.space_state, TC_SPACE_TURN);
}

TEST_F(SpaceTurnTest, OrderLengthFromStoredOrders) {
    world->player(0, true);
    world->player(1, true);
    world->player(2, true);
    struct Case {
        std::vector<int> stored;
        int want;
    };
    const Case cases[] = {
        {{2, 0, 1, -1, -1, -1, -1, -1}, 3},
        {{0, 2, 0, 0, 0, 0, 0, 0}, 2},     // a tail of zeros from an older writer
        {{1, 7, 0, 2, -1, -1, -1, -1}, 1}, // an entry naming no player ends the order
        {{-5, 0, 1, 2, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::copy(c.stored.begin(), c.stored.end(), space_map.turn_order);
        count_live_players();
        EXPECT_EQ(live_player_count, c.want) << "order starting " << c.stored[0];
    }
}

TEST_F(SpaceTurnTest, PositionPastTheOrderEndsTheTurnWithoutReadingBeyondIt) {
    world->player(0, true);
    world->player(1, true);
    turn_init();
    space_map.turn_position = 5;
    advance_player();
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
    live_player_count = 40; // never read past the stored array
    game_state.space_state = TC_SPACE_TURN;
    space_map.turn_position = 6;
    advance_player();
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
}

TEST_F(SpaceTurnTest, SpaceTurnLimitEndsTheGameAtOrPastIt) {
    world->player(0, true);
    turn_init();
    struct Case {
        int limit, counter_before;
        bool ends;
    };
    const Case cases[] = {{10, 8, false}, {10, 9, true}, {10, 15, true}, {999, 998, true}, {0, 50, false}};
    for (const Case& c : cases) {
        game_state.game_over_flag = 0;
        game_state.space_turn_limit = c.limit;
        space_map.turn_counter = c.counter_before;
        const int prestige = players[0].prestige;
        world->planet(4, 4, 33, RACE_NONE, 1);
        space_turn_conclude();
        EXPECT_EQ(space_map.turn_counter, c.counter_before + 1);
        EXPECT_EQ(game_state.game_over_flag, c.ends ? 1 : 0) << "limit " << c.limit << " counter " << c.counter_before;
        (void)prestige;
    }
}

// In a random war to the last planet, race 1 holding all planets but one has a minor victory, all
// of them a major one.
TEST_F(SpaceTurnTest, OnlyAMajorVictoryEndsTheGameBeforeIncome) {
    world->player(0, true);
    world->player(1, false);
    MapRecord& p = world->planet(6, 6, 11, 1, 3);
    world->city(p, 7, 1);
    MapRecord& last = world->planet(6, 6, 22, 0, 1);
    game_state.random_war = 1;
    game_state.war_setup.genocide = 1;
    game_state.space_turn_limit = 999;
    int major = 0, minor = 0;
    check_victory(0, 1, &major, &minor);
    ASSERT_EQ(std::make_pair(major, minor), std::make_pair(0, 1));
    space_turn_conclude();
    EXPECT_EQ(game_state.game_over_flag, 0);
    EXPECT_EQ(players[1].last_income, 10);
    last.owner_race = 1;
    check_victory(0, 1, &major, &minor);
    ASSERT_EQ(major, 1);
    space_turn_conclude();
    EXPECT_EQ(game_state.game_over_flag, 1);
    EXPECT_EQ(players[1].prestige, 10) << "no income once the game is over";
    // An eliminated or neutral player's victory is not tested.
    game_state.game_over_flag = 0;
    players[1].neutral = 1;
    space_turn_conclude();
    EXPECT_EQ(game_state.game_over_flag, 0);
}

// Both of race 0's ships stand next to its tender, so only standing still decides.
TEST_F(SpaceTurnTest, ResupplyOnlyUnitsThatStoodStill) {
    world->player(0, true);
    world->player(1, false);
    int32_t around[6];
    game_query.hex_neighbours(44, around, &space_map);
    Unit* tender = world->unit(space_map, 44, 0, false, SPACE_TENDER);
    Unit* still = world->unit(space_map, around[0], 0, false, 0);
    Unit* moved = world->unit(space_map, around[1], 0, false, 0);
    Unit* other = world->unit(space_map, 88, 1, false, 0); // far: no enemy stops the supply
    ASSERT_TRUE(tender && still && moved && other);
    tender->fuel = tender->type->max_fuel;
    tender->ammo = tender->type->max_ammo;
    ASSERT_GT(still->type->max_ammo, 0);
    still->ammo = moved->ammo = 0;
    players[0].prestige = 10;
    turn_init();
    player_turn_init();
    moved->moves_used = 1;
    other->moves_used = 0;
    other->unit_flags &= ~UF_DONE;
    player_turn_conclude();
    EXPECT_TRUE(still->unit_flags & UF_IN_SUPPLY);
    EXPECT_FALSE(moved->unit_flags & UF_IN_SUPPLY);
    EXPECT_TRUE((still->unit_flags & UF_DONE) && (moved->unit_flags & UF_DONE));
    EXPECT_FALSE(other->unit_flags & UF_DONE) << "another player's units are left alone";
    game_state.space_turn_limit = 999;
    game_state.random_war = 1; // no planets: no victory ends the game before the resupply
    space_turn_conclude();
    ASSERT_EQ(game_state.game_over_flag, 0);
    EXPECT_EQ(still->ammo, still->type->max_ammo) << "resupplied in full next to the tender";
    EXPECT_EQ(moved->ammo, 0);
    EXPECT_EQ(players[0].prestige, 10 - 1 + players[0].last_income) << "one supply paid";
    // The counters the next turn summary shows: what the end of the turn brought and cost.
    EXPECT_EQ(players[0].rp_used, 1);
    EXPECT_EQ(players[0].rp_gained, players[0].last_income);
    EXPECT_TRUE(world_valid());
}

TEST_F(SpaceTurnTest, StandingRouteOrdersMoveOnAtTheEndOfTheTurn) {
    world->player(0, true);
    world->explore_all(0);
    Unit* u = world->unit(space_map, 11, 0, false, 1);
    ASSERT_TRUE(u);
    u->type->movement = 3;
    u->fuel = u->type->max_fuel = 99;
    turn_init();
    player_turn_init();
    ASSERT_EQ(plan_route(u, u->hex, 66, &space_map, 0), 0);
    store_unit_route(u);
    ASSERT_TRUE(u->unit_flags & UF_HAS_ROUTE);
    player_turn_conclude();
    EXPECT_NE(u->hex, 11) << "the unit moved on along its route";
    auto to_goal = [](int hex) { return game_query.hex_distance_cr(hex / 10, hex % 10, 6, 6); };
    EXPECT_LT(to_goal(u->hex), to_goal(11)) << "closer to the order's destination";
    EXPECT_TRUE(world_valid());
}

// A computer side's last move is settled by the next selection on the machine that plays the
// computer, which no other machine sees: there the move stays pending until the end of the turn.
// The end of the turn settles it alike on every machine, so that the next side's first selection
// finds nothing of the previous side's left to settle, and that side's visible hexes are its own
// sight alone on every machine, with the same hexes explored and units spotted.
TEST_F(SpaceTurnTest, LastMoveIsSettledAtTheEndOfTheTurnWhetherASelectionSettledItOrNot) {
    struct Outcome {
        std::vector<int> visible, explored;
        std::string spotted;
    };
    // One machine's play of the turn: the computer's ship moves two hexes toward the middle; on
    // the machine that plays the computer (`selected_after`) its next ship is selected after the
    // move. Then the next side's turn begins and its ship is selected, as its first replayed move
    // selects it.
    auto play = [&](bool selected_after) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(20, 20);
        current_map = &space_map;
        current_hexes = space_map.hexes;
        game_state.space_state = TC_SPACE_TURN;
        world->player(0, false);
        world->player(1, false);
        world->show(space_map);
        const int mover_start = 2 * 20 + 2, mover_end = 4 * 20 + 2;
        Unit* mover = world->unit(space_map, mover_start, 0, false, 1);
        Unit* other = world->unit(space_map, 2 * 20 + 17, 0, false, 1);
        Unit* next_side = world->unit(space_map, 17 * 20 + 17, 1, false, 1);
        Unit* watched = world->unit(space_map, 7 * 20 + 2, 1, false, 1);
        EXPECT_TRUE(mover && other && next_side && watched);
        if (!mover || !other || !next_side || !watched) return Outcome{};
        mover->type->movement = 4;
        mover->fuel = mover->type->max_fuel = 99;
        turn_init();
        player_turn_init();
        EXPECT_EQ(game_query.whose_turn(&space_map), 0);
        unit_actions.show_unit_selection(mover);
        unit_actions.move_unit(mover, mover_end, 0);
        EXPECT_EQ(mover->hex, mover_end);
        EXPECT_EQ(get_last_moved_unit(), mover) << "the move is pending";
        if (selected_after) unit_actions.show_unit_selection(other);
        game_state.space_player_state = TC_SPACE_PLAYER_DONE;
        player_turn_conclude();
        EXPECT_EQ(get_last_moved_unit(), nullptr) << "settled at the end of the turn";
        advance_player();
        player_turn_init();
        EXPECT_EQ(game_query.whose_turn(&space_map), 1);
        unit_actions.show_unit_selection(next_side);
        Outcome out;
        HexSet sight;
        race_sight(1, &sight);
        for (int hex = 0; hex <= space_map.last_hex; ++hex) {
            if (hexset_test(hex + 1, space_map.visible_set)) out.visible.push_back(hex);
            EXPECT_EQ(hexset_test(hex + 1, space_map.visible_set) != 0, hexset_test(hex + 1, &sight) != 0)
                << "hex " << hex << ": the next side sees its own sight alone";
            out.explored.push_back(space_map.hexes[hex].explored);
        }
        for (const Unit* u : {mover, other, next_side, watched})
            out.spotted += std::string(u->spotted_by, u->spotted_by + NUM_RACES) + "|";
        EXPECT_TRUE(world_valid());
        return out;
    };
    const Outcome host = play(true);
    const Outcome other = play(false);
    EXPECT_FALSE(host.visible.empty());
    EXPECT_EQ(host.visible, other.visible);
    EXPECT_EQ(host.explored, other.explored);
    EXPECT_EQ(host.spotted, other.spotted);
}

TEST_F(SpaceTurnTest, BlackHoleDrainsUnitsThatDidNotMoveAndPullsThemIn) {
    world->player(0, true);
    world->player(1, true);
    const int hole = 44;
    ASSERT_TRUE(add_black_hole_hex(hole));
    int32_t around[6];
    game_query.hex_neighbours(hole, around, &space_map);
    Unit* full = world->unit(space_map, around[0], 0, false, 0);
    Unit* low = world->unit(space_map, around[1], 0, false, 0);
    Unit* moved = world->unit(space_map, around[2], 0, false, 0);
    Unit* enemy = world->unit(space_map, around[3], 1, false, 0);
    Unit* far = world->unit(space_map, 0, 0, false, 0);
    ASSERT_TRUE(full && low && moved && enemy && far);
    full->type->max_fuel = enemy->type->max_fuel = 100; // room for a unit that survives a drain
    game_state.flags2 |= GF2_SUPERFAST;                 // the pull is drawn without pauses
    full->fuel = 30;
    low->fuel = 20;
    moved->fuel = 30;
    enemy->fuel = 30;
    far->fuel = 30;
    turn_init();
    player_turn_init();
    moved->moves_used = 2;
    enemy->moves_used = 0;
    player_turn_conclude();
    EXPECT_EQ(full->fuel, 10);
    EXPECT_EQ(moved->fuel, 30);
    EXPECT_EQ(enemy->fuel, 30);
    EXPECT_EQ(far->fuel, 30);
    // The unit out of fuel was pulled into the hole: gone from its hex and from the map; the
    // others stand where they were.
    EXPECT_EQ(space_map.hexes[around[1]].lower_unit, nullptr);
    int on_map = 0;
    for (Unit* u = space_map.units; u && on_map < 100; u = u->next_on_map)
        ++on_map;
    EXPECT_EQ(on_map, 4);
    EXPECT_EQ(space_map.hexes[around[0]].lower_unit, full);
    EXPECT_EQ(space_map.hexes[around[2]].lower_unit, moved);
    EXPECT_TRUE(world_valid());
}

TEST_F(SpaceTurnTest, BlackHoleOutsideTheMapIsReportedAndSkipped) {
    world->player(0, true);
    ASSERT_TRUE(add_black_hole_hex(5000));
    turn_init();
    player_turn_conclude();
    EXPECT_TRUE(reports.saw(614));
}

// Shift+F4 at one machine swaps the side that ends its turn between human and computer; in a network
// game the other machines would not know of it, so the request is dropped and every machine keeps
// the same sides.
TEST_F(SpaceTurnTest, SwapAtOneMachineIsDroppedInANetworkGame) {
    world->player(0, true);
    world->player(1, true);
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network game" : "single machine");
        int human[2] = {};
        for (const bool asked : {false, true}) {
            players[0].human = players[1].human = 1;
            turn_init();
            if (network) game_state.flags |= GF_NETWORK;
            if (asked) game_state.flags2 |= GF2_SWAP_HUMAN;
            player_turn_conclude();
            game_state.flags &= ~GF_NETWORK;
            EXPECT_FALSE(game_state.flags2 & GF2_SWAP_HUMAN) << "the request is used up either way";
            human[asked] = players[0].human;
        }
        EXPECT_EQ(human[0], 1);
        EXPECT_EQ(human[1], network ? 1 : 0);
    }
}

// A pending Shift+F4 is for the side on turn when it was pressed: it hands that side over when its own
// space turn ends; the end of another side's space turn leaves it waiting. One that names no side
// is the space player's.
TEST_F(SpaceTurnTest, ASwapHandsOverTheSideItWasAskedForAtTheEndOfItsSpaceTurn) {
    world->player(0, true);
    world->player(1, true);
    struct Case {
        const char* name;
        int asked_for;
        int human0_after_first, human1_after_second;
    };
    const Case cases[] = {
        {"the side whose turn ends", 0, 0, 1}, {"no side named", -1, 0, 1}, {"the next side", 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        players[0].human = players[1].human = 1;
        turn_init(); // order 0, 1
        game_state.flags2 |= GF2_SWAP_HUMAN;
        swap_side_player = c.asked_for;
        player_turn_conclude();
        EXPECT_EQ(players[0].human, c.human0_after_first);
        EXPECT_EQ(players[1].human, 1);
        advance_player();
        ASSERT_EQ(game_query.whose_turn(&space_map), 1);
        player_turn_conclude();
        EXPECT_EQ(players[1].human, c.human1_after_second);
        EXPECT_FALSE(game_state.flags2 & GF2_SWAP_HUMAN) << "used up by the side it was for";
        EXPECT_EQ(swap_side_player, -1);
    }
}

// After a computer's ground phase the current map can be a planet whose own order names another
// player; the space turn that ends is still the space player's.
TEST_F(SpaceTurnTest, PlayerTurnConcludeTakesThePlayerFromTheSpaceMap) {
    world->player(0, false);
    world->player(1, true);
    world->player(2, false);
    players[2].neutral = 1; // a third race, so that the relations recomputed name the player
    game_state.random_war = 1;
    MapRecord& p = world->planet(6, 6, 11, 1);
    world->landing_zone(p, 0); // a whole planet: the turn's checks of the world report one without
    turn_init();               // order: 1, 0, 2
    advance_player();
    ASSERT_EQ(game_query.whose_turn(&space_map), 0);
    p.turn_order[0] = 1;
    p.turn_position = 0;
    current_map = &p;
    current_hexes = p.hexes;
    Unit* mine = world->unit(space_map, 30, 0, false, 0);
    Unit* theirs = world->unit(space_map, 40, 1, false, 0);
    ASSERT_TRUE(mine && theirs);
    for (Unit* u : {mine, theirs}) {
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
    }
    game_state.flags2 |= GF2_SWAP_HUMAN;
    // A message of this turn is still on its line, waiting to expire.
    game_state.flags |= GF_MESSAGE_LINE;
    start_message_timeout();
    ASSERT_TRUE(event_timers[5].active);
    game_state.selected_unit = mine;
    mark_relations();
    player_turn_conclude();
    EXPECT_EQ(game_state.selected_unit, nullptr) << "no unit stays selected into the next player's turn";
    EXPECT_FALSE(game_state.flags & GF_MESSAGE_LINE);
    EXPECT_FALSE(event_timers[5].active) << "the next player's turn starts without the old message";
    EXPECT_EQ(current_map, &space_map);
    EXPECT_TRUE(mine->unit_flags & UF_IN_SUPPLY);
    EXPECT_FALSE(theirs->unit_flags & (UF_IN_SUPPLY | UF_DONE));
    EXPECT_EQ(recomputed_relations(), (std::vector<std::string>{"01", "02", "10", "20"}))
        << "the relations of the space player's race";
    EXPECT_EQ(players[0].human, 1) << "the swap goes to the space player";
    EXPECT_EQ(players[1].human, 1);
    EXPECT_FALSE(game_state.flags2 & GF2_SWAP_HUMAN);
    EXPECT_EQ(hand_overs, (std::vector<std::pair<int, int>>{{0, 1}}));
}

// A computer race can lose its last planet in the ground wars of its own turn: the end of that turn
// weighs no relations for it, and reports nothing.
TEST_F(SpaceTurnTest, APlayerEliminatedDuringItsTurnEndsItWithoutDiplomacy) {
    world->player(0, false);
    world->player(1, true);
    world->player(2, false);
    game_state.random_war = 1;
    MapRecord& p = world->planet(6, 6, 11, 1);
    world->landing_zone(p, 0);
    turn_init(); // order: 1, 0, 2
    advance_player();
    ASSERT_EQ(game_query.whose_turn(&space_map), 0);
    players[0].eliminated = 1;
    mark_relations();
    player_turn_conclude();
    EXPECT_EQ(recomputed_relations(), std::vector<std::string>{});
    EXPECT_EQ(hand_overs, (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST_F(SpaceTurnTest, ViewIsHandedToTheNextPlayerThatPlays) {
    for (int r = 0; r < 4; ++r)
        world->player(r, true);
    turn_init();
    players[1].eliminated = 1;
    players[2].neutral = 1;
    game_state.flags |= GF_AUTOSAVE;
    const int saves = autosave_number;
    player_turn_conclude();
    EXPECT_EQ(hand_overs, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(autosave_number, saves + 1) << "the human's turn was saved";
}

TEST_F(SpaceTurnTest, PlayerTurnInitResetsTheSpacePlayersUnitsAndHandsItsRpCountersToTheSummary) {
    world->player(0, false);
    world->player(1, true);
    world->player(2, false);
    players[2].neutral = 1; // a third race, so that the relations recomputed name the player
    game_state.random_war = 1;
    MapRecord& p = world->planet(6, 6, 11, 1);
    Unit* ship = world->unit(space_map, 30, 1, false, 0);
    Unit* tank = world->unit(p, 8, 1, true, 0);
    Unit* foreign = world->unit(space_map, 40, 0, false, 0);
    ASSERT_TRUE(ship && tank && foreign);
    for (Unit* u : {ship, tank, foreign}) {
        u->unit_flags |= UF_DONE | UF_FIRED_SUPPORT;
        u->moves_used = 3;
    }
    players[1].rp_gained = players[1].rp_used = 50;
    turn_init();      // order: 1, 0
    current_map = &p; // the current map does not decide whose turn starts
    game_state.flags2 |= GF2_SHOW_AI_GROUND;
    mark_relations();
    player_turn_init();
    EXPECT_EQ(summary_rp_gained[1], 50) << "the summary shows the counters since the player's last turn began";
    EXPECT_EQ(summary_rp_used[1], 50);
    EXPECT_EQ(players[1].rp_gained, 0) << "the counters start again with the turn";
    EXPECT_EQ(players[1].rp_used, 0);
    EXPECT_EQ(ship->moves_used, 0);
    EXPECT_FALSE(ship->unit_flags & (UF_DONE | UF_FIRED_SUPPORT));
    EXPECT_EQ(tank->moves_used, 3) << "ground units are reset by the ground turn";
    EXPECT_EQ(foreign->moves_used, 3);
    EXPECT_EQ(recomputed_relations(), (std::vector<std::string>{"01", "10", "12", "21"}))
        << "the relations of the space player's race";
    EXPECT_FALSE(game_state.flags & GF_AI_ONLY_GROUND_WAR);
    game_state.flags2 &= ~GF2_SHOW_AI_GROUND;
    player_turn_init();
    EXPECT_TRUE(game_state.flags & GF_AI_ONLY_GROUND_WAR);
}

TEST_F(SpaceTurnTest, IncomeByCityTerrainAndEconomicUnits) {
    world->player(0, true);
    world->player(1, false);
    world->player(2, false);
    const int per_city[6] = {0, 8, 6, 10, 5, 0};
    int want = 0;
    for (int terrain = 1; terrain <= 5; ++terrain) {
        MapRecord& p = world->planet(8, 8, 10 + terrain, 0, terrain);
        for (int c = 0; c < terrain; ++c)
            world->city(p, 9 + 9 * c, 0);
        want += terrain * per_city[terrain];
    }
    EXPECT_EQ(compute_income(0), want);

    // Economic ground units add what they produce on their planet; fighting units add nothing.
    MapRecord& farm = planets[2];
    Unit* dome = world->unit(farm, 40, 0, true, 14);
    Unit* factory = world->unit(farm, 50, 0, true, 20);
    Unit* tank = world->unit(farm, 60, 0, true, 0);
    ASSERT_TRUE(dome && factory && tank);
    const int econ =
        game_query.econ_unit_production(&farm, dome->type) + game_query.econ_unit_production(&farm, factory->type);
    EXPECT_GT(econ, 0);
    EXPECT_EQ(compute_income(0), want + econ);
    EXPECT_EQ(compute_income(1), 0);
    EXPECT_EQ(compute_income(6), 0); // a race without a player

    // Paid at the end of the space turn to every player still in the game, neutral ones included.
    players[0].prestige = 100;
    players[0].rp_gained = 7;
    players[1].neutral = 1;
    MapRecord& other = world->planet(8, 8, 70, 1, 3);
    world->city(other, 9, 1);
    players[2].eliminated = 1;
    MapRecord& lost = world->planet(8, 8, 80, 2, 3);
    world->city(lost, 9, 2);
    game_state.space_turn_limit = 999;
    space_turn_conclude();
    EXPECT_EQ(players[0].last_income, want + econ);
    EXPECT_EQ(players[0].prestige, 100 + want + econ);
    EXPECT_EQ(players[0].rp_gained, 7 + want + econ) << "the income is added to what the turn gained";
    EXPECT_EQ(players[1].last_income, 10);
    EXPECT_EQ(players[2].last_income, 0);
    EXPECT_EQ(players[2].prestige, 0);
}

} // namespace

TEST_F(SpaceTurnTest, PlayerTurnStartsWithTheVisibleHexesOfThatPlayer) {
    world->player(0, true);
    world->player(1, false);
    Unit* ship = world->unit(space_map, 44, 1, false, 0);
    ASSERT_NE(ship, nullptr);
    turn_init(); // order: 0 (the human), 1
    space_map.turn_position = 1;
    hexset_set(1, space_map.visible_set); // hex 0, left over from the viewer's turn
    player_turn_init();
    EXPECT_FALSE(hexset_test(1, space_map.visible_set));
    EXPECT_TRUE(hexset_test(44 + 1, space_map.visible_set));
    EXPECT_TRUE(space_map.hexes[44].explored & (1u << 1));
    EXPECT_FALSE(space_map.hexes[44].explored & 1u);
    EXPECT_TRUE(world_valid());
}
