// Turn control driven through whole turns with the real space and ground turns and recording
// stand-ins for the computer players, the network and the view: the order of steps (port calls,
// the ground turn's state words, main-state writes), the player types, resuming from copied state
// words and refusing damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/ground_turn.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "shell/ai_port.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"

namespace {

constexpr int DOME = 14; // an economic ground unit

// The game's random sequence as a fresh process starts it: every test starts from it, so that the
// ion storms and other draws of the real space turn are the same whatever ran before.
const RandomSnapshot fresh_random = random_save();

std::vector<std::string> steps_log;
int remembered_planet = 0;
int ai_leaves_on_planet = -1; // the planet on which the computer calls ai_ending_early
int turn_control_local_player = -1;
// The network port's answer for the player played on this machine.
struct TurnControlLocalPlayerNet : NetPort {
    int mpp_local_player() override { return turn_control_local_player; }
};

void note(const std::string& s) {
    steps_log.push_back(s);
}

// The computer's ground phase: the next planet with ground turns left, entered as goto_ground does.
void fake_next_ground_planet() {
    for (int i = remembered_planet; i < planet_count; ++i) {
        if (!planet_has_ground_turns(&planets[i])) continue;
        note("enter " + std::to_string(i));
        remembered_planet = i + 1;
        current_map = &planets[i];
        current_hexes = planets[i].hexes;
        game_state.flags &= ~GF_AI_LEAVES_GROUND;
        return;
    }
    note("no planet left");
    remembered_planet = 0;
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    main_state = st_turn_control;
}

int invader_lost_on_planet = -1; // the planet on which the computer's last invading unit dies

void fake_planet_ai_turn() {
    note("planet_ai_turn " + std::to_string(current_map->index));
    if (current_map->index == ai_leaves_on_planet) ai_ending_early();
    // The computer's last unit there dies in its move: the rules end the failed invasion at once.
    if (current_map->index == invader_lost_on_planet) {
        invader_lost_on_planet = -1;
        end_failed_invasion_step(current_map);
    }
}

// The computer players, the network and the map view record what turn control asks of them.
struct RecordingComputers : AiPort {
    void space_ai() override {
        note("space_ai");
        game_state.space_player_state = TC_GOTO_GROUND;
        main_state = st_turn_control;
    }
    void next_ground_planet() override { fake_next_ground_planet(); }
    void planet_ai_turn() override { fake_planet_ai_turn(); }
};
RecordingComputers recording_computers;
// It plays the local player as well (the one the net fake above names).
struct EndTurnRecordingNet : TurnControlLocalPlayerNet {
    void send_end_turn(int p) override { note("send_end_turn " + std::to_string(p)); }
};
EndTurnRecordingNet end_turn_recording_net;
struct RecordingView : MapScreenPort {
    // The rules have made the space map current already.
    void return_to_space(int redraw) override { note("return_to_space " + std::to_string(redraw)); }
    void show_space_turn() override { note("show_space_turn"); }
    void hand_over_view(int p, int n) override { note("hand_over " + std::to_string(p) + ">" + std::to_string(n)); }
};
RecordingView recording_view;

void install_recording_ports() {
    ai_slot.install(&recording_computers);
    net_slot.install(&end_turn_recording_net);
    map_screen_slot.install(&recording_view);
}

// The names of the ground turn's state words, for the step log.
std::string ground_word(int32_t v) {
    switch (v) {
    case TC_GROUND_INIT:
        return "ground INIT";
    case TC_GROUND_TURN:
        return "ground TURN";
    case TC_GROUND_CONCLUDE:
        return "ground CONCLUDE";
    case TC_GROUND_PLAYER_INIT:
        return "ground player INIT";
    case TC_GROUND_DO_TURN:
        return "ground player DO_TURN";
    case TC_PLANET_CONQUERED:
        return "ground player CONQUERED";
    case TC_INVASION_FAILED:
        return "ground player INVASION_FAILED";
    case TC_GROUND_PLAYER_DONE:
        return "ground player DONE";
    default:
        return "ground word " + std::to_string(v);
    }
}

class TurnControlTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        install_recording_ports();
        random_restore(fresh_random);
        steps_log.clear();
        remembered_planet = 0;
        ai_leaves_on_planet = -1;
        invader_lost_on_planet = -1;
        turn_control_local_player = -1;
        live_player_count = 0;
        world->space(10, 10);
        current_map = &space_map;
        current_hexes = space_map.hexes;
        game_state.space_state = TC_SPACE_INIT;
        game_state.ground_turn_limit = 1;
        // A random war: with no planet held, no race wins when a space turn ends.
        game_state.random_war = 1;
        game_state.flags &= ~GF_AUTOSAVE;
        main_state = st_turn_control;
        leave_event_loop = 0;
    }

    // One call of turn control. Logged after it: the ground turn's state words that changed, a
    // pause of the program (the headless clock moves only then), and a main state other than
    // st_turn_control; the wait that main state stands for is played as a human would: a summary
    // or hand-over box is closed, a turn is ended.
    void step() {
        const int32_t ground = game_state.ground_state, ground_player = game_state.ground_player_state;
        const uint32_t before = platform::tick_count();
        turn_control_step();
        if (game_state.ground_state != ground) note(ground_word(game_state.ground_state));
        if (game_state.ground_player_state != ground_player) note(ground_word(game_state.ground_player_state));
        if (platform::tick_count() != before) note("pause");
        const int state = main_state;
        if (state == st_turn_control) return;
        note("main " + std::to_string(state));
        if (state == st_get_events)
            end_player_turn();
        else
            main_state = st_turn_control;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            step();
    }
    // The log since the last call.
    std::vector<std::string> take_log() {
        std::vector<std::string> out;
        out.swap(steps_log);
        return out;
    }
};

using Log = std::vector<std::string>;

TEST_F(TurnControlTest, HotSeatHumansAndComputerPlayOneSpaceTurnInOrder) {
    game_state.flags |= GF_HOT_SEAT;
    PopupSM box;
    popup_sm = &box;
    world->player(0, true);
    world->player(1, false);
    world->player(2, true);

    step(); // the turn order: humans 0 and 2, then the computer 1
    EXPECT_EQ(live_player_count, 3);
    EXPECT_EQ(take_log(), Log{});
    steps(2); // player 0: first turn of the game, no hand-over box
    EXPECT_EQ(take_log(), (Log{"main 13", "show_space_turn", "main 11"}));
    steps(3); // player 0 ends; player 2 gets the hand-over box
    EXPECT_EQ(take_log(), (Log{"hand_over 0>2", "main 12", "show_space_turn", "main 11"}));
    EXPECT_EQ(game_state.space_player_type, PT_LOCAL_HUMAN);
    EXPECT_EQ(box.action, POPUP_TURN_TRANSIT);
    steps(5); // player 2 ends; the computer plays its space and ground phases in place
    EXPECT_EQ(take_log(),
              (Log{"hand_over 2>1", "show_space_turn", "space_ai", "no planet left", "ground INIT", "hand_over 1>0"}));
    EXPECT_EQ(game_state.space_player_type, PT_AI);
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
    EXPECT_EQ(main_state, st_turn_control);

    steps(3); // the turn is concluded; the next one starts with the hand-over box for player 0
    EXPECT_EQ(space_map.turn_counter, 1);
    EXPECT_EQ(take_log(), (Log{"main 12"}));
    EXPECT_TRUE(world_valid());
    popup_sm = nullptr;
}

// On a planet at war the hand-over box is skipped only for the first ground player of the planet's
// first ground turn in this space turn.
TEST_F(TurnControlTest, HotSeatHandOverOnAPlanetAtWar) {
    game_state.flags |= GF_HOT_SEAT;
    world->player(0, true);
    world->player(1, true);
    MapRecord& p = world->planet(8, 8, 12, 1, 1);
    p.planet_flags |= PF_AT_WAR;
    struct Case {
        int counter, position, want;
    };
    const Case cases[] = {{0, 0, st_turn_transit}, {0, 1, st_hotseat_dlg}, {2, 0, st_hotseat_dlg}};
    for (const Case& c : cases) {
        space_map.turn_position = 0;
        current_map = &p;
        p.turn_order[0] = c.position == 0 ? 0 : 1;
        p.turn_order[1] = c.position == 0 ? 1 : 0;
        p.turn_position = c.position;
        p.turn_counter = c.counter;
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_ON_GROUND;
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
        main_state = st_turn_control;
        turn_control_step();
        EXPECT_EQ(main_state, c.want) << "counter " << c.counter << " position " << c.position;
        EXPECT_EQ(game_state.ground_player_state, TC_GROUND_DO_TURN);
        EXPECT_EQ(game_state.ground_player_type, PT_LOCAL_HUMAN);
    }
}

TEST_F(TurnControlTest, WithoutHotSeatEveryHumanTurnStartsWithTheSummary) {
    world->player(0, true);
    world->player(1, true);
    steps(3);
    take_log();
    steps(3);
    EXPECT_EQ(take_log(), (Log{"hand_over 0>1", "main 13", "show_space_turn", "main 11"}));
}

// A human enters a planet at war with a computer defender: both ground turns, then back to space.
TEST_F(TurnControlTest, HumanGroundWarAgainstComputer) {
    world->player(0, true);
    world->player(1, false);
    MapRecord& p = world->planet(8, 8, 12, 1, 1);
    world->landing_zone(p, 0); // a whole planet: the turn's checks of the world report one without
    world->unit(p, 10, 0, true, 0);
    world->unit(p, 30, 1, true, 0);
    p.planet_flags |= PF_AT_WAR;
    steps(3); // player 0 waits in the event loop; this test's event loop enters the planet instead
    take_log();
    game_state.space_player_state = TC_GOTO_GROUND;
    current_map = &p;
    current_hexes = p.hexes;
    main_state = st_turn_control;

    steps(2);
    // The ground turn starts with the human (the space player) first in the planet's order.
    EXPECT_EQ(take_log(), (Log{"ground TURN", "ground player DO_TURN", "main 13", "main 11"}));
    EXPECT_EQ(p.turn_order[0], 0);
    EXPECT_EQ(p.turn_order[1], 1);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
    steps(4); // the human's turn ends, the computer's is played and ends
    EXPECT_EQ(take_log(), (Log{"ground player INIT", "ground player DO_TURN", "planet_ai_turn 0", "ground player DONE",
                               "ground CONCLUDE"}));
    EXPECT_TRUE(p.planet_flags & PF_AT_WAR) << "both races still stand: the war goes on";
    EXPECT_EQ(game_state.ground_player_type, PT_AI);
    EXPECT_EQ(game_state.ground_state, TC_GROUND_CONCLUDE);
    steps(2); // the ground turn limit is reached: back to space
    EXPECT_EQ(p.turn_counter, 1);
    EXPECT_EQ(take_log(), (Log{"return_to_space 0", "main 11"}));
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_PLAYER_DONE);
    EXPECT_EQ(current_map, &space_map);
}

// Without a map view's own return to space, coming back from a planet still makes the space map
// the one played and shown: later steps (ion storms, the next ground war) read the shown view.
TEST_F(TurnControlTest, BackToSpaceShowsTheSpaceMapAgainWithoutAMapView) {
    map_screen_slot.install(nullptr);
    world->player(0, true);
    MapRecord& p = world->planet(8, 8, 12, 0, 1);
    world->landing_zone(p, 0); // a whole planet: the turn's checks of the world report one without
    ASSERT_NE(p.view, nullptr);
    steps(3);
    for (int32_t from : {TC_BACK_FROM_GROUND, TC_SPACE_PLAYER_DONE}) {
        world->show(p);
        game_state.space_state = TC_SPACE_TURN;
        space_map.turn_position = 0;
        game_state.space_player_state = from;
        main_state = st_turn_control;
        turn_control_step();
        EXPECT_EQ(current_map, &space_map) << from;
        EXPECT_EQ(current_hexes, space_map.hexes) << from;
        EXPECT_EQ(current_view, space_map.view) << from;
        EXPECT_EQ(game_state.current_map_index, -1) << from;
    }
    // A computer's ground war is played with space on screen while the planet is the current map.
    world->show(space_map);
    current_map = &p;
    current_hexes = p.hexes;
    game_state.space_state = TC_SPACE_TURN;
    space_map.turn_position = 0;
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    turn_control_step();
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view, space_map.view);
}

TEST_F(TurnControlTest, PeacefulPlanetStartsTheHumanTurnInOneStepWithoutHandOver) {
    game_state.flags |= GF_HOT_SEAT;
    world->player(0, true);
    MapRecord& p = world->planet(8, 8, 12, 0, 1);
    p.turn_counter = 0;
    p.turn_position = 0;
    steps(3);
    take_log();
    game_state.space_player_state = TC_GOTO_GROUND;
    current_map = &p;
    p.turn_counter = 3; // a later ground turn: at war it would show the hand-over box
    main_state = st_turn_control;
    turn_control_step();
    EXPECT_EQ(main_state, st_get_events);
    // The ground turn was set up, and the human's turn started and begun, in that one step.
    EXPECT_EQ(game_state.ground_state, TC_GROUND_TURN);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_DO_TURN);
    EXPECT_EQ(p.turn_order[0], 0);
    EXPECT_EQ(p.turn_position, 0);
    EXPECT_EQ(take_log(), Log{});
}

TEST_F(TurnControlTest, ConquestIsShownOnceAndTheTurnIsNotConcluded) {
    world->player(0, true);
    world->player(1, false);
    // Race 0 invades race 1's planet, holds its only city and has no fighting unit against it: the
    // end of its ground turn finds the planet conquered.
    MapRecord& p = world->planet(8, 8, 12, 1, 1);
    world->unit(p, 10, 0, true, 0);
    world->city(p, 20, 0);
    world->unit(p, 40, 1, true, DOME); // race 1 is still there, with nothing to fight with
    p.planet_flags |= PF_AT_WAR;
    p.invader_race = 0;
    steps(3);
    game_state.space_player_state = TC_GOTO_GROUND;
    current_map = &p;
    main_state = st_turn_control;
    steps(2);
    take_log();
    steps(3);
    // The conquest is entered once; then the same player's ground turn starts again (the planet,
    // at peace now, shows no hand-over): neither the player's nor the ground turn was concluded.
    EXPECT_EQ(take_log(), (Log{"ground player CONQUERED", "ground player INIT", "ground player DO_TURN", "main 11"}));
    EXPECT_EQ(p.owner_race, 0);
    EXPECT_FALSE(p.planet_flags & PF_AT_WAR);
    EXPECT_EQ(p.turn_position, 0);
    EXPECT_EQ(game_state.ground_state, TC_GROUND_TURN);
}

// The computer plays every planet where it stands, leaving one early; a human never leaves early.
TEST_F(TurnControlTest, ComputerPassesOverItsPlanetsAndLeavesEarlyWhenItAsks) {
    world->player(0, false);
    // A game of two: with one player left the check for eliminated races reports a game not over.
    world->player(1, false);
    world->unit(space_map, 90, 1, false, 1);
    for (int i = 0; i < 3; ++i)
        world->landing_zone(world->planet(8, 8, 12 + i, RACE_NONE, 1), 0);
    world->unit(planets[0], 5, 0, true, 0);
    world->unit(planets[2], 5, 0, true, 0);
    game_state.ground_turn_limit = 3;
    ai_leaves_on_planet = 0;
    steps(30);
    const Log log = take_log();
    Log planets_played;
    for (const auto& s : log)
        if (s.rfind("enter", 0) == 0 || s.rfind("planet_ai_turn", 0) == 0 || s == "no planet left")
            planets_played.push_back(s);
    ASSERT_GE(planets_played.size(), 7u);
    EXPECT_EQ(Log(planets_played.begin(), planets_played.begin() + 7),
              (Log{"enter 0", "planet_ai_turn 0", "enter 2", "planet_ai_turn 2", "planet_ai_turn 2", "planet_ai_turn 2",
                   "no planet left"}));
}

TEST_F(TurnControlTest, HumanSpacePlayerDoesNotLeaveEarly) {
    world->player(0, true);
    MapRecord& p = world->planet(8, 8, 12, 0, 1);
    game_state.ground_turn_limit = 3;
    steps(3);
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_state = TC_GROUND_CONCLUDE;
    current_map = &p;
    game_state.flags |= GF_AI_LEAVES_GROUND;
    turn_control_step();
    EXPECT_EQ(game_state.space_player_state, TC_ON_GROUND);
    EXPECT_EQ(game_state.ground_state, TC_GROUND_INIT);
}

TEST_F(TurnControlTest, AiEndingEarlyOnlyWhenTheSpacePlayerPlaysTheGroundTurn) {
    world->player(0, false);
    world->player(1, false);
    MapRecord& p = world->planet(8, 8, 12, 1, 1);
    current_map = &p;
    p.turn_order[0] = 1;
    p.turn_position = 0;
    space_map.turn_order[0] = 0;
    space_map.turn_position = 0;
    ai_ending_early();
    EXPECT_FALSE(game_state.flags & GF_AI_LEAVES_GROUND);
    p.turn_order[0] = 0;
    ai_ending_early();
    EXPECT_TRUE(game_state.flags & GF_AI_LEAVES_GROUND);
}

TEST_F(TurnControlTest, PlanetHasGroundTurnsNeedsTheSpaceRaceAndTurnsLeft) {
    world->player(0, false);
    world->player(1, false);
    MapRecord& p = world->planet(8, 8, 12, RACE_NONE, 1);
    space_map.turn_position = 0;
    game_state.ground_turn_limit = 2;
    EXPECT_EQ(planet_has_ground_turns(&p), 0);
    world->unit(p, 5, 1, true, 0);
    EXPECT_EQ(planet_has_ground_turns(&p), 0); // another race's unit
    world->city(p, 20, 0);
    EXPECT_EQ(planet_has_ground_turns(&p), 1);
    p.turn_counter = 2;
    EXPECT_EQ(planet_has_ground_turns(&p), 0);
    EXPECT_EQ(planet_has_ground_turns(nullptr), 0);
    EXPECT_TRUE(reports.saw(3820));
}

// Shift+F4 asks for the side on turn as the player sees it: the space player, or the ground player of
// a ground turn on screen; a computer's ground turn played out of sight behind the space map is part
// of the space player's turn.
TEST_F(TurnControlTest, ASwapIsAskedForTheSideOnTurnAsShown) {
    world->player(0, true);
    world->player(1, true);
    MapRecord& p = world->planet(8, 8, 12, 1, 1);
    space_map.turn_order[0] = 0;
    space_map.turn_position = 0;
    p.turn_order[0] = 0;
    p.turn_order[1] = 1;
    p.turn_position = 1;
    struct Case {
        const char* name;
        int32_t space_player_state;
        MapRecord* shown;
        int want;
    };
    const Case cases[] = {{"in space", TC_SPACE_DO_TURN, &space_map, 0},
                          {"the defender's ground turn on screen", TC_ON_GROUND, &p, 1},
                          {"a ground turn played unseen", TC_ON_GROUND, &space_map, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = c.space_player_state;
        world->show(*c.shown);
        current_map = c.space_player_state == TC_ON_GROUND ? &p : &space_map;
        game_state.flags2 &= ~GF2_SWAP_HUMAN;
        request_side_swap();
        EXPECT_TRUE(game_state.flags2 & GF2_SWAP_HUMAN);
        EXPECT_EQ(swap_side_player, c.want);
    }
}

TEST_F(TurnControlTest, PlayerTypes) {
    world->player(0, true);
    world->player(1, false);
    world->player(2, true);
    struct Case {
        uint32_t flags;
        int local;
        PlayerType want[3];
    };
    const Case cases[] = {
        {0, -1, {PT_LOCAL_HUMAN, PT_AI, PT_LOCAL_HUMAN}},
        {GF_NETWORK | GF_HOST, 0, {PT_LOCAL_HUMAN, PT_AI, PT_REMOTE_HUMAN}},
        {GF_NETWORK, 2, {PT_REMOTE_HUMAN, PT_REMOTE_HUMAN, PT_LOCAL_HUMAN}},
    };
    for (const Case& c : cases) {
        game_state.flags = (game_state.flags & ~(GF_NETWORK | GF_HOST)) | c.flags;
        turn_control_local_player = c.local;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(player_type_of(p), c.want[p]) << "flags " << c.flags << " player " << p;
    }
}

// On a machine that does not play them, a remote human's and a remote computer's turns wait in the
// event loop with the space map shown, and the received end of turn makes the same transitions as
// End Turn.
TEST_F(TurnControlTest, RemotePlayersAdvanceByTheirEndOfTurn) {
    game_state.flags |= GF_NETWORK;
    turn_control_local_player = 0;
    world->player(0, true);
    world->player(1, true);
    world->player(2, false);
    steps(3); // the local player's turn, ended by this machine's End Turn
    take_log();
    turn_control_step(); // player 1 comes next
    turn_control_step();
    EXPECT_EQ(game_state.space_player_type, PT_REMOTE_HUMAN);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_DO_TURN);
    EXPECT_EQ(main_state, st_get_events);
    main_state = st_turn_control; // the event loop returned without an end of turn (after loading, say)
    turn_control_step();
    EXPECT_EQ(main_state, st_get_events);
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_DO_TURN);

    end_player_turn(); // player 1's end of turn arrives
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_PLAYER_DONE);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    turn_control_step();
    turn_control_step(); // player 2, the host's computer, is remote on this machine
    EXPECT_EQ(game_state.space_player_type, PT_REMOTE_HUMAN);
    EXPECT_EQ(main_state, st_get_events);
    end_player_turn();
    turn_control_step();
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
    const Log log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "space_ai"), 0);
    EXPECT_EQ(log, (Log{"hand_over 0>1", "show_space_turn", "hand_over 1>2", "show_space_turn", "hand_over 2>0"}));
}

TEST_F(TurnControlTest, HostSendsTheEndOfItsComputerPlayersTurns) {
    game_state.flags |= GF_NETWORK | GF_HOST;
    turn_control_local_player = 0;
    world->player(0, true);
    world->player(1, false);
    steps(8);
    const Log log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "send_end_turn 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "send_end_turn 0"), 0);
}

// The computer invades in its own space turn and its last unit there dies in its own ground turn: the
// war's end takes turn control back to its space turn at once, as every machine that replays the
// move does. The host then sends no end of that ground turn (the others would take it for the end of
// the computer's space turn, which goes on here): one end of turn of the computer's, its space turn's.
TEST_F(TurnControlTest, AComputersInvasionThatFailsInItsOwnGroundTurnSendsNoEndOfThatTurn) {
    game_state.flags |= GF_NETWORK | GF_HOST;
    turn_control_local_player = 0;
    world->player(0, true);
    world->player(1, false);
    MapRecord& home = world->planet(8, 8, 12, 0, 1);
    world->landing_zone(home, 0);
    world->unit(home, 5, 0, true, 0);
    world->unit(home, 20, 1, true, 0);
    recompute_planet_war_state(&home);
    ASSERT_EQ(home.invader_race, 1);
    invader_lost_on_planet = home.index;
    steps(12);
    const Log log = take_log();
    const auto played = std::find(log.begin(), log.end(), "planet_ai_turn " + std::to_string(home.index));
    ASSERT_NE(played, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(home.invader_race, -1) << "the invasion did not end";
    EXPECT_EQ(std::count(log.begin(), log.end(), "send_end_turn 1"), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(std::find(played, log.end(), "send_end_turn 1"),
              std::find(std::find(played, log.end(), "no planet left"), log.end(), "send_end_turn 1"))
        << "an end of turn was sent before the computer's space turn ended: " << ::testing::PrintToString(log);
}

// On the host a screen that stays while this machine waits (the chat screen) stays through a
// computer's turn, its space phase and a ground phase on a planet shown alike: the map screen is not
// brought back over it, and the computer plays under it.
TEST_F(TurnControlTest, AScreenThatStaysWhileWaitingStaysThroughAComputersTurn) {
    static bool stays;
    stays = false;
    struct StayingView : RecordingView {
        int screen_stays_while_waiting() override { return stays ? 1 : 0; }
        void return_to_main_screen() override {
            if (stays) note("return_to_main_screen");
        }
    } view;
    const test::InstalledPort view_installed(map_screen_slot, &view);
    // The computer's war on the planet has a human side: entering it shows the planet.
    struct ShowingComputers : RecordingComputers {
        void next_ground_planet() override {
            fake_next_ground_planet();
            if (current_map != &space_map) current_view = current_map->view;
        }
    } computers;
    const test::InstalledPort ai_installed(ai_slot, &computers);
    game_state.flags |= GF_NETWORK | GF_HOST;
    game_state.ground_turn_limit = 1;
    turn_control_local_player = 0;
    world->player(0, true);
    world->player(1, false);
    MapRecord& planet = world->planet(8, 8, 12, 1);
    world->landing_zone(planet, 30);
    world->unit(planet, 20, 1, true, DOME);
    ASSERT_NE(planet.view, nullptr);
    steps(3); // the local player's turn, ended by this machine's End Turn
    take_log();
    // The local player opens the chat.
    stays = true;
    for (int i = 0; i < 20 && game_state.space_state != TC_SPACE_CONCLUDE; ++i)
        step();
    const Log log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "space_ai"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "enter 0"), 1) << "the computer's ground phase on the planet";
    EXPECT_EQ(std::count(log.begin(), log.end(), "return_to_main_screen"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "show_space_turn"), 0);
    EXPECT_EQ(game_state.space_state, TC_SPACE_CONCLUDE);
}

// With the state words copied out and back in before every step (and live_player_count lost, as a
// saved game loses it), a run takes exactly the same steps as an uninterrupted one.
TEST_F(TurnControlTest, ResumesAtTheSameStepFromCopiedStateWords) {
    auto run = [&](bool reload) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(10, 10);
        current_map = &space_map;
        current_hexes = space_map.hexes;
        game_state.flags &= ~GF_AUTOSAVE;
        game_state.flags |= GF_HOT_SEAT;
        game_state.ground_turn_limit = 2;
        main_state = st_turn_control;
        remembered_planet = 0;
        live_player_count = 0;
        world->player(0, true);
        world->player(1, false);
        world->player(2, false);
        MapRecord& p = world->planet(8, 8, 12, 2, 1);
        world->landing_zone(p, 0); // a whole planet: the turn's checks of the world report one without
        world->unit(p, 5, 1, true, 0);
        world->unit(p, 30, 2, true, 0);
        p.planet_flags |= PF_AT_WAR;
        steps_log.clear();
        std::vector<Log> per_step;
        for (int i = 0; i < 40; ++i) {
            if (reload) {
                const GameState saved = game_state;
                const MapRecord saved_space = space_map;
                const int saved_remembered = remembered_planet;
                game_state = GameState{};
                live_player_count = 99;
                game_state = saved;
                space_map = saved_space;
                remembered_planet = saved_remembered;
                count_live_players();
            }
            step();
            per_step.push_back(take_log());
        }
        return per_step;
    };
    const std::vector<Log> straight = run(false);
    const std::vector<Log> reloaded = run(true);
    ASSERT_EQ(straight.size(), reloaded.size());
    for (size_t i = 0; i < straight.size(); ++i)
        EXPECT_EQ(straight[i], reloaded[i]) << "step " << i;
    // The run covered computer ground turns and more than one space turn.
    int ground_turns = 0;
    for (const Log& l : straight)
        ground_turns += static_cast<int>(std::count(l.begin(), l.end(), "planet_ai_turn 0"));
    EXPECT_GE(ground_turns, 2);
    EXPECT_GE(space_map.turn_counter, 1);
}

TEST_F(TurnControlTest, StateWordsOutOfRangeAreRepairedInsteadOfSpinning) {
    world->player(0, true);
    steps(3);
    struct Case {
        int32_t space, space_player, ground, ground_player;
        int32_t want_space, want_space_player;
    };
    const Case cases[] = {
        {77, 5, 9, 12, TC_SPACE_TURN, TC_SPACE_DO_TURN},
        {-1, 0, 0, 0, TC_SPACE_TURN, TC_SPACE_DO_TURN},
        {TC_SPACE_TURN, 42, 0, 0, TC_SPACE_TURN, TC_SPACE_DO_TURN},
    };
    for (const Case& c : cases) {
        reports.clear();
        game_state.space_state = c.space;
        game_state.space_player_state = c.space_player;
        game_state.ground_state = c.ground;
        game_state.ground_player_state = c.ground_player;
        EXPECT_FALSE(turn_states_valid(game_state));
        main_state = st_turn_control;
        turn_control_step();
        EXPECT_TRUE(reports.saw(9343));
        EXPECT_EQ(game_state.space_state, c.want_space);
        EXPECT_EQ(game_state.space_player_state, c.want_space_player);
        EXPECT_NE(main_state, st_turn_control) << "the player's turn restarted and waits for the player";
    }
}

TEST_F(TurnControlTest, GroundWordsOutOfRangeAreRepaired) {
    world->player(0, true);
    MapRecord& p = world->planet(8, 8, 12, 0, 1);
    steps(3);
    current_map = &p;
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_state = TC_GROUND_TURN;
    game_state.ground_player_state = 3;
    EXPECT_FALSE(turn_states_valid(game_state));
    take_log();
    turn_control_step();
    EXPECT_TRUE(reports.saw(9343));
    // The player's ground turn was started again and begun.
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_DO_TURN);
    EXPECT_EQ(main_state, st_get_events);
    reports.clear();
    game_state.ground_state = 1234;
    turn_control_step();
    EXPECT_TRUE(reports.were({9343})) << "the repaired word is reported";
    EXPECT_EQ(game_state.ground_state, TC_GROUND_TURN);
    EXPECT_TRUE(turn_states_valid(game_state));
}

TEST_F(TurnControlTest, StateWordsOfUnusedLevelsAreNotChecked) {
    GameState fresh{};
    EXPECT_TRUE(turn_states_valid(fresh)); // a new game: only the space state is in use
    fresh.space_state = TC_SPACE_TURN;
    fresh.space_player_state = TC_SPACE_DO_TURN;
    EXPECT_TRUE(turn_states_valid(fresh));
    fresh.space_player_type = 3;
    EXPECT_FALSE(turn_states_valid(fresh));
}

} // namespace

// Ending a ground turn while the conquest found at its end waits enters the conquest; setting the
// turn done again would find the conquest again, over and over.
TEST_F(TurnControlTest, EndingATurnWhileAConquestWaitsEntersTheConquest) {
    world->player(0, true);
    MapRecord& p = world->planet(8, 8, 12, 0, 1);
    current_map = &p;
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_state = TC_GROUND_TURN;
    game_state.ground_player_state = TC_PLANET_CONQUERED;
    main_state = st_get_events;
    end_player_turn();
    EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED);
    EXPECT_EQ(main_state, st_turn_control);
    game_state.ground_player_state = TC_GROUND_DO_TURN;
    end_player_turn();
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
}
