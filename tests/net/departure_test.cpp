// A machine that leaves a network game, or that the host drops, at any point of its side's turn or
// of another's: the side changes hands at one point of the order on every machine, and the computer
// plays it on from where its turn stands. Each case is played twice over the in-process session: by
// the host (this machine's layer, with the machine that goes and another player's machine as bare
// session objects; the other player ends each of its turns as soon as it comes), and then by that
// other player's machine, from the same world, replaying what reached it from the host and ending its
// own turns as soon as they come, ahead of the host's order, as a machine whose player is quick does.
// Both must start every space turn with the same order of turn and the same world.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_port_impl.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/ground_war.h"
#include "rules/unit_actions.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/unit_lifecycle.h"

namespace {

namespace sc = test::sample_class;

// The player records, each of the race of its number: the host's, the one whose machine goes, the
// other player's, and a neutral side that plays no turn, last in the order.
constexpr int HOST = 0, LEAVER = 1, OTHER = 2, NEUTRAL = 3;
constexpr int GROUND_TURNS = 2;
// The space turns that both machines must begin alike after the departure.
constexpr int TURNS_AFTER = 3;

// What every machine holds as a space turn begins.
struct TurnStart {
    int32_t counter = 0;
    std::array<int32_t, MAX_PLAYERS> order{};
    int32_t checksum = 0;
};

std::string print(const std::vector<TurnStart>& starts) {
    std::ostringstream s;
    for (const TurnStart& t : starts) {
        s << "turn " << t.counter << " order";
        for (int32_t p : t.order)
            s << " " << p;
        s << " world " << t.checksum << "\n";
    }
    return s.str();
}

// Where the departure finds the game, as every machine holds it.
enum Point { SPACE_TURN, GROUND_TURN, CONQUEST, BETWEEN_GROUND_AND_SPACE, LANDING, HOSTS_SUMMARY_UP, OTHERS_TURN };

class Departure : public test::WorldTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        fresh_machine();
        // No time passes: no machine is dropped for its silence but the one a case drops.
        mpp_chat_clock = [] { return uint64_t{1000}; };
    }
    void TearDown() override {
        mpp_chat_clock = nullptr;
        net_slot.install(nullptr);
        leave_session();
        reset_movement_state();
        test::WorldTest::TearDown();
    }
    void fresh_machine() {
        net_slot.install(nullptr);
        leave_session();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        hub = net::make_local_hub();
        test::reset_message_layer();
        reset_movement_state();
        reset_unit_actions();
        landing_transport = nullptr;
        landing_planet = nullptr;
        drop_hex = -1;
        net_slot.install(&mpp_net_port());
    }

    static int hex(int column, int row) { return column * 20 + row; }

    // The same world on every machine: the leaver's home planet, where it plays ground turns in
    // peace, and the other player's planet, which the leaver invades; a ship of each side in space
    // and a transport of the leaver beside its home.
    void build_world() {
        world->space(20, 20);
        home = &world->planet(20, 20, hex(3, 3), LEAVER);
        front = &world->planet(20, 20, hex(15, 15), OTHER);
        // A second planet of the other's, so that the loss of the first ends no game.
        MapRecord& colony = world->planet(20, 20, hex(17, 3), OTHER);
        world->landing_zone(colony, hex(10, 10));
        world->landing_zone(*home, hex(5, 5));
        world->landing_zone(*front, hex(8, 8));
        for (int race : {HOST, LEAVER, OTHER, NEUTRAL})
            ASSERT_EQ(world->player(race, race != NEUTRAL), race);
        players[NEUTRAL].neutral = 1;
        count_live_players();
        for (int p : {HOST, LEAVER, OTHER})
            players[p].prestige = 1000;
        ASSERT_TRUE(world->unit(*home, hex(4, 4), LEAVER, true, sc::INFANTRY));
        ASSERT_TRUE(world->city(*front, CITY, OTHER));
        ASSERT_TRUE(world->city(colony, hex(9, 9), OTHER));
        defender = world->unit(*front, hex(6, 7), OTHER, true, sc::INFANTRY);
        invader = world->unit(*front, hex(2, 2), LEAVER, true, sc::INFANTRY);
        ASSERT_TRUE(defender && invader);
        ASSERT_TRUE(world->unit(space_map, hex(10, 2), HOST, false, sc::BATTLESHIP));
        ASSERT_TRUE(world->unit(space_map, hex(10, 10), OTHER, false, sc::BATTLESHIP));
        transport = world->unit(space_map, hex(4, 3), LEAVER, false, sc::TRANSPORT);
        ASSERT_TRUE(transport);
        for (int race : {HOST, LEAVER, OTHER})
            world->explore_all(race);
        world->show(space_map);
        // The autosave at the end of every human side's turn writes here.
        std::filesystem::create_directories(folder.path() + "/save");
        game_state.ground_turn_limit = GROUND_TURNS;
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~GF_NO_WORLD;
        seed_random(1);
    }

    // The machines' slots: the host's player, the leaver's and the other's by their session ids.
    void seat(net::DPID host, net::DPID leaver, net::DPID other) {
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(host, HOST, "host");
        assign_race_to_player(leaver, LEAVER, "leaver");
        assign_race_to_player(other, OTHER, "other");
    }

    // Turn control as the main state machine runs it; each space turn's start is noted.
    void step_turn_control() {
        const bool starting = game_state.space_state == TC_SPACE_INIT;
        turn_control_step();
        if (starting && game_state.space_state == TC_SPACE_TURN) {
            TurnStart t;
            t.counter = space_map.turn_counter;
            for (int i = 0; i < MAX_PLAYERS; ++i)
                t.order[static_cast<size_t>(i)] = space_map.turn_order[i];
            t.checksum = mpp_world_checksum();
            starts.push_back(t);
        }
    }
    // Until the map waits for events; a turn summary or hand-over is closed at once, unless
    // `keep_summary` (the case leaves it up).
    void run_until_waiting(bool keep_summary = false) {
        for (int i = 0; i < 200; ++i) {
            if (main_state == st_turn_control) {
                step_turn_control();
            } else if ((main_state == st_turn_transit || main_state == st_hotseat_dlg) && !keep_summary) {
                main_state = st_turn_control;
            } else {
                break;
            }
        }
        leave_event_loop = 0;
    }
    // The turn of `player` in space begins, and the map waits.
    void space_turn_of(int player, bool keep_summary = false) {
        for (int i = 0; i < MAX_PLAYERS; ++i)
            if (space_map.turn_order[i] == player) space_map.turn_position = i;
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_SPACE_PLAYER_INIT;
        main_state = st_turn_control;
        run_until_waiting(keep_summary);
    }
    // The space player goes down to the planet (as each machine replays it) and the map waits for
    // the first ground turn.
    void down_to(MapRecord* planet) {
        unit_actions.goto_ground(planet);
        main_state = st_turn_control;
        run_until_waiting();
        ASSERT_EQ(current_map, planet);
    }

    // Every machine holds the game at `point`.
    void prepare(Point point) {
        switch (point) {
        case SPACE_TURN:
            space_turn_of(LEAVER);
            break;
        case GROUND_TURN:
            space_turn_of(LEAVER);
            ASSERT_NO_FATAL_FAILURE(down_to(home));
            ASSERT_EQ(player_playing_now(), LEAVER);
            break;
        case CONQUEST: {
            // The leaver's last move (its replay) took the other's last city: the conquest is found,
            // and the leaver's machine would have announced it with its end of turn.
            kill_unit(defender, 1);
            space_turn_of(LEAVER);
            ASSERT_NO_FATAL_FAILURE(down_to(front));
            ASSERT_TRUE(front->planet_flags & PF_AT_WAR);
            invader->moves_used = 0;
            invader->unit_flags &= ~UF_DONE;
            ASSERT_EQ(select_unit(invader, 0, 1, 0), 1);
            unit_actions.move_unit(invader, CITY);
            ASSERT_EQ(invader->hex, CITY);
            ASSERT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED);
            main_state = st_get_events;
            leave_event_loop = 0;
            break;
        }
        case BETWEEN_GROUND_AND_SPACE:
            // The leaver's last ground turn on the other's planet is over (its end of turn was
            // replayed everywhere); the defender's, the last of the space turn's, runs.
            space_turn_of(LEAVER);
            ASSERT_NO_FATAL_FAILURE(down_to(front));
            front->turn_counter = GROUND_TURNS - 1;
            ASSERT_EQ(player_playing_now(), LEAVER);
            end_player_turn();
            run_until_waiting();
            ASSERT_EQ(player_playing_now(), OTHER);
            break;
        case LANDING:
            // The leaver's transport lands on its home (the landing's replay), and the machine goes
            // before the landing is over.
            space_turn_of(LEAVER);
            landing_transport = transport;
            landing_planet = home;
            drop_hex = hex(5, 5);
            break;
        case HOSTS_SUMMARY_UP:
            space_turn_of(HOST, true);
            break;
        case OTHERS_TURN:
            space_turn_of(OTHER);
            break;
        }
    }

    // The end of a turn that this machine's player gives.
    static void end_own_turn() {
        settle_last_move();
        MPP_end_turn();
        end_player_turn();
    }
    // The other player's end of turn, as its machine's layer makes it at this point.
    void others_end_of_turn() {
        MppMessage m;
        m.set(MO_TYPE, MPP_END_TURN);
        m.set(MO_SERIAL, others_serial);
        m.set(MO_SEQUENCE, others_serial % MPP_RING_SIZE);
        ++others_serial;
        m.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
        m.set(MO_WORLD_CHECKSUM_SET, 1);
        // The fresh seed that its layer takes from the generator's last draw.
        int last = 0;
        random_info(nullptr, nullptr, &last, 0);
        m.set(MO_SEED, last != 0 ? last : 1);
        ASSERT_EQ(others[1]->Send(other_ids[1], 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    }

    // The host plays on until TURNS_AFTER space turns began: its player and the other player end
    // their turns as they come, the computer plays the rest. A map that waits for a side nobody
    // plays fails the case.
    void play_host() {
        const size_t until = starts.size() + TURNS_AFTER;
        int idle = 0;
        for (int i = 0; i < 5000 && starts.size() < until; ++i) {
            if (main_state != st_get_events && main_state != st_end_landing_mode) {
                run_until_waiting();
                ASSERT_TRUE(main_state == st_get_events || main_state == st_end_landing_mode) << main_state;
                continue;
            }
            MPP_check_messages();
            if (main_state != st_get_events) {
                idle = 0;
                continue;
            }
            const int now = player_playing_now();
            if (now == HOST) {
                end_own_turn();
                idle = 0;
                continue;
            }
            if (now == OTHER) {
                ASSERT_NO_FATAL_FAILURE(others_end_of_turn());
                MPP_check_messages();
                if (main_state != st_get_events) {
                    idle = 0;
                    continue;
                }
            }
            ASSERT_LT(++idle, 3) << "the host waits for ever for player " << now << ", space state "
                                 << game_state.space_player_state << ", ground state "
                                 << game_state.ground_player_state;
        }
        ASSERT_GE(starts.size(), until);
    }

    // The other player's machine replays what reached it, and ends each of its turns as soon as it
    // comes, before it handles anything more.
    void play_other(const std::vector<test::ReceivedFrame>& frames) {
        size_t next = 0;
        for (int i = 0; i < 5000; ++i) {
            if (main_state != st_get_events && main_state != st_end_landing_mode) {
                run_until_waiting();
                if (main_state != st_get_events && main_state != st_end_landing_mode) break;
                continue;
            }
            if (player_playing_now() == OTHER) {
                end_own_turn();
                continue;
            }
            if (next == frames.size()) break;
            const test::ReceivedFrame& f = frames[next++];
            if (f.from == 0) {
                handle_system_message(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
            } else if (f.is_game_message() && f.message().type() != MPP_REPLY) {
                // The answers to its own messages change nothing in the game.
                handle_message(f.from, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
            }
            leave_event_loop = 0;
        }
        EXPECT_EQ(next, frames.size()) << "the other machine stopped before it replayed everything";
    }

    // A fresh machine in a game under way, with its world: the host (`host`), the leaver's and the
    // other player's machines its bare session objects; or the other player's, the host and the
    // leaver's machine bare session objects (`peer` and `others[0]`), which relay nothing for it.
    void host_game(bool host) {
        fresh_machine();
        starts.clear();
        others_serial = 0;
        if (host) {
            ASSERT_NO_FATAL_FAILURE(host_session(2));
            ASSERT_NO_FATAL_FAILURE(build_world());
            ASSERT_NO_FATAL_FAILURE(seat(mpp_local_id, other_ids[0], other_ids[1]));
        } else {
            peer = net::make_local_play(hub);
            session = test::game_session();
            ASSERT_EQ(peer->Open(session, net::DPOPEN_CREATESESSION), net::DP_OK);
            ASSERT_EQ(peer->CreatePlayer(&peer_id, "host", "host"), net::DP_OK);
            others[0] = net::make_local_play(hub);
            ASSERT_EQ(others[0]->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
            net::DPID leaver = 0;
            ASSERT_EQ(others[0]->CreatePlayer(&leaver, "leaver", "leaver"), net::DP_OK);
            mpp_dplay = net::make_local_play(hub);
            ASSERT_EQ(mpp_dplay->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
            ASSERT_EQ(mpp_dplay->CreatePlayer(&mpp_local_id, "other", "other"), net::DP_OK);
            mpp_player_created = 1;
            ASSERT_NO_FATAL_FAILURE(build_world());
            ASSERT_NO_FATAL_FAILURE(seat(peer_id, leaver, mpp_local_id));
        }
        mpp_local_slot = host ? HOST : OTHER;
        mpp_local_player_index = host ? HOST : OTHER;
        mpp_game_begun = 1;
    }

    // One case: the host's game from `point`, where the leaver's machine goes (or is dropped), then
    // the other player's game from the same point, replaying what reached it.
    void play_case(Point point, bool dropped) {
        // The host's game.
        ASSERT_NO_FATAL_FAILURE(host_game(true));
        ASSERT_NO_FATAL_FAILURE(prepare(point));
        const std::vector<TurnStart> before = starts;
        const int32_t world_before = mpp_world_checksum();
        for (auto& o : others)
            test::received_frames(*o);
        if (dropped) mpp_hnd::drop_silent(other_ids[0]);
        others[0]->Release();
        // The host's poll hears of it at once; under its turn summary it holds it for the map.
        MPP_check_messages();
        if (point == HOSTS_SUMMARY_UP) {
            EXPECT_GT(mpp_held_message_count(), 0u);
            EXPECT_EQ(players[LEAVER].human, 1) << "the side changed hands under the summary";
        }
        ASSERT_NO_FATAL_FAILURE(play_host());
        EXPECT_EQ(players[LEAVER].human, 0) << "the computer plays the side";
        EXPECT_EQ(landing_transport, nullptr);
        const std::vector<TurnStart> on_host = starts;
        {
            SCOPED_TRACE("on the host");
            test::expect_no_reports(reports);
        }
        reports.clear();
        const std::vector<test::ReceivedFrame> sent = test::received_frames(*others[1]);
        int words = 0;
        for (const test::ReceivedFrame& f : sent)
            if (f.is_game_message() && f.message().type() == MPP_DESYNC && f.message().get(MO_P3) == DESYNC_TAKEN_OVER)
                ++words;
        EXPECT_EQ(words, 1) << "the host's word that the computer plays the side";

        // The other player's game, from the same world.
        ASSERT_NO_FATAL_FAILURE(host_game(false));
        ASSERT_EQ(mpp_local_id, other_ids[1]) << "the machines are numbered as in the host's game";
        ASSERT_NO_FATAL_FAILURE(prepare(point));
        ASSERT_EQ(print(starts), print(before));
        ASSERT_EQ(mpp_world_checksum(), world_before) << "both machines hold the same world at the point";
        play_other(sent);
        EXPECT_EQ(players[LEAVER].human, 0);
        EXPECT_EQ(landing_transport, nullptr);
        EXPECT_EQ(mpp_desync_count, 0) << "the host's ends of turn said another world";
        ASSERT_GE(starts.size(), on_host.size());
        starts.resize(on_host.size());
        EXPECT_EQ(print(starts), print(on_host));
        test::expect_no_reports(reports);
        reports.clear();
    }

    static constexpr int CITY = 6 * 20 + 6;
    MapRecord* home = nullptr;
    MapRecord* front = nullptr;
    Unit* defender = nullptr;
    Unit* invader = nullptr;
    Unit* transport = nullptr;
    std::vector<TurnStart> starts;
    int32_t others_serial = 0;
};

// A departure and a drop at each point: the host's computer plays the side on, no machine waits for
// it, and the host and the other player's machine begin the next space turns with the same order
// and world.
TEST_F(Departure, ASideChangesHandsAtOnePointOfTheOrderAndTheComputerPlaysItOnEverywhere) {
    struct Case {
        const char* name;
        Point point;
    };
    const Case cases[] = {
        {"in its space turn", SPACE_TURN},
        {"in its ground turn", GROUND_TURN},
        {"after its move that conquered a planet", CONQUEST},
        {"between its last ground turn and its space turn", BETWEEN_GROUND_AND_SPACE},
        {"in its landing", LANDING},
        {"while the host's turn summary is up", HOSTS_SUMMARY_UP},
        {"in the other player's turn, which ends the round", OTHERS_TURN},
    };
    for (const Case& c : cases) {
        for (const bool dropped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", left"));
            play_case(c.point, dropped);
        }
    }
}

// The autosave at the end of the other player's turn, in which the leaver's machine went, is written
// after the departure and before the host's word that the computer plays the side: on the host, which
// gives the word once the turn passed on, and on the other player's machine, whose player ends the
// turn before the word comes. It records the side as the computer's, which it is from the word on:
// its reload waits for no machine of that side.
TEST_F(Departure, AnAutosaveBetweenADepartureAndTheHostsWordRecordsTheSideAsTheComputers) {
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "on the host" : "on the other player's machine");
        ASSERT_NO_FATAL_FAILURE(host_game(host));
        ASSERT_NO_FATAL_FAILURE(prepare(OTHERS_TURN));
        // A limit and a war set-up that a game started from the screens has, so that the save loads.
        game_state.space_turn_limit = 100;
        set_war_setup_defaults(game_state.war_setup);
        // A network save holds the provider and session its machines meet again in.
        std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "TCP");
        std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", "War");
        std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s", "War");
        const int slot = autosave_slot;
        others[0]->Release();
        MPP_check_messages();
        // The other player's end of turn: replayed on the host, given by the player on its machine.
        if (host) {
            ASSERT_NO_FATAL_FAILURE(others_end_of_turn());
            MPP_check_messages();
        } else {
            end_own_turn();
        }
        run_until_waiting();
        ASSERT_EQ(players[LEAVER].human, 1) << "the side changed hands before the autosave";
        char name[32];
        save_slot_name(slot, name, sizeof name);
        ASSERT_TRUE(folder.exists(std::string("save/") + name)) << "no autosave at the end of the turn";

        ASSERT_EQ(load_game(name), 0) << last_load_refusal();
        EXPECT_EQ(players[LEAVER].human, 0) << "the autosave holds the side as a human's";
        EXPECT_EQ(players[OTHER].human, 1);
        // Its reload: the host's and the other player's machines are back.
        mpp_setup_players();
        assign_race_to_player(host ? mpp_local_id : peer_id, HOST, "host");
        assign_race_to_player(host ? other_ids[1] : mpp_local_id, OTHER, "other");
        EXPECT_EQ(mpp_all_sides_joined(), 1) << "the reload waits for " << mpp_missing_sides();
        test::expect_no_reports(reports);
        reports.clear();
    }
}

} // namespace
