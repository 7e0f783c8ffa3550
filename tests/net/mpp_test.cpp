// The message layer over the in-process back end: this machine is the message layer, the other
// machine a bare session object of the same hub that the test drives. Actions taken here are sent
// with their fields and seeds; messages received are checked, replayed through the public actions
// and answered; malformed ones are dropped with nothing changed; replies are counted and compared;
// a player who leaves or a lost session ends the wait; the host's settings reach every machine.
#include <gtest/gtest.h>

#include "rules/war_start.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "mapscreen/command_dispatch.h"
#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_port_impl.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "app/ports.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/world_builder.h"
#include "rules/diplomacy_gift.h"
#include "rules/ground_turn.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/rules_port.h"
#include "shell/screens_port.h"
#include "shell/shape_format.h"
#include "shell/text_field.h"
#include "tests/rules/explosion_pictures.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/unit_lifecycle.h"
#include "world/ui_text.h"
#include "world/byte_io.h"
#include "world/unit_types.h"
#include "world/validation.h"

namespace {

using net::DPID;

using Got = test::ReceivedFrame;

// Placement as the world's purchase checks ask it: every purchase finds a free hex. A failed
// invasion ends as the rules end it.
struct FreePlacement : RulesPort {
    int mark_hexes_in_radius(MapRecord*, int, const UnitType*, int, int, int, int, int, int) override { return 1; }
    void invasion_failed(MapRecord* planet) override { end_failed_invasion_step(planet); }
};

class Mpp : public test::WorldTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        // The program makes its save folder at start: the autosave at the end of every human side's
        // turn writes there.
        std::filesystem::create_directories(folder.path() + "/save");
        // Losses are drawn as in the game, with the explosions' pictures.
        test::write_explosion_pictures(folder);
        test::reset_message_layer();
        reset_movement_state();
        reset_unit_actions();
        rules_slot.install(&placement);
        net_slot.install(&mpp_net_port());

        // The other machine hosts; this machine joins and plays race 0, the other race 1.
        ASSERT_NO_FATAL_FAILURE(join_peers_session());
        drain_peer();
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(mpp_local_id, 0, "me");
        mpp_local_slot = 0;
        assign_race_to_player(peer_id, 1, "peer");

        world->space(20, 20);
        planet = &world->planet(20, 20, 44, 0);
        world->landing_zone(*planet, 17 * 20 + 17);
        world->player(0);
        world->player(1);
        world->show(*planet);
        players[0].prestige = players[1].prestige = 1000;
        players[1].tech_facilities = 8;
        mine = world->unit(*planet, hex(4, 5), 0, true, 5);
        theirs = world->unit(*planet, hex(12, 12), 1, true, 5);
        ASSERT_TRUE(mine && theirs);
        mine->moves_used = theirs->moves_used = 0;
        mine->unit_flags &= ~UF_DONE;
        theirs->unit_flags &= ~UF_DONE;
        mine->type->movement = theirs->type->movement = 6;
        mpp_local_player_index = 0;
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~(GF_HOST | GF_NO_WORLD);
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_ON_GROUND;
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_DO_TURN;
        turn_to(1);
        leave_event_loop = 0;
        main_state = st_get_events; // the map screen waits for the other machine's actions
    }
    void TearDown() override {
        net_slot.install(nullptr);
        rules_slot.install(nullptr);
        leave_session();
        reset_movement_state();
        test::WorldTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }
    // A new transport of the other player in space beside the planet, with its moves of the turn.
    Unit* new_transport_beside_planet() {
        int32_t around[6];
        game_query.hex_neighbours(planet->space_hex, around, &space_map);
        Unit* transport =
            world->unit(space_map, around[0] >= 0 ? around[0] : around[1], 1, false, test::sample_class::TRANSPORT);
        if (!transport) return nullptr;
        transport->moves_used = 0;
        transport->unit_flags &= ~UF_DONE;
        return transport;
    }
    // The game's window and display and the message box's pictures (its frame, and the common
    // screens file with its buttons), for a test whose box is shown and drawn as in the game.
    void open_box_screen() {
        ShapeFrameImage frame;
        frame.width = frame.height = frame.box_width = frame.box_height = 1;
        frame.pixels = {1};
        for (const auto& [name, frames] :
             {std::pair{"shapes/popup.shp", 2}, std::pair{"shapes/screens.shp", int{mkdata::SCREENS_FRAME_COUNT}}}) {
            const std::vector<uint8_t> bytes = build_shape_file(std::vector<ShapeFrameImage>(frames, frame));
            folder.write(name, std::string(bytes.begin(), bytes.end()));
        }
        open_game_window();
    }
    // Makes it the player's turn on the planet (and in space).
    void turn_to(int player) {
        for (MapRecord* map : {&space_map, planet})
            for (int i = 0; i < 8; ++i)
                if (map->turn_order[i] == player) map->turn_position = i;
        ASSERT_EQ(game_query.whose_turn(planet), player);
    }

    std::vector<Got> drain_peer() { return test::received_frames(*peer); }
    // A third machine joins and plays race 2; this machine fills its ring, and the host answers every
    // message of it at once: the third machine owes every answer.
    void third_owes_the_ring(std::unique_ptr<net::DirectPlay>& third, DPID& third_id) {
        third = net::make_local_play(hub);
        ASSERT_EQ(third->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
        ASSERT_EQ(third->CreatePlayer(&third_id, "third", "third"), net::DP_OK);
        assign_race_to_player(third_id, 2, "third");
        MPP_check_messages();
        drain_peer();
        for (int i = 0; i < MPP_RING_SIZE; ++i)
            mpp_send_msg(MPP_SELECT, mine);
        for (int i = 0; i < MPP_RING_SIZE; ++i) {
            MppMessage reply = mpp_ring[i].message;
            reply.set(MO_TYPE, MPP_REPLY);
            ASSERT_EQ(peer->Send(peer_id, mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                      net::DP_OK);
        }
    }
    // A message from the other machine, as its layer would make it.
    MppMessage from_peer(int type, const Unit* unit = nullptr) {
        MppMessage m;
        m.set(MO_TYPE, type);
        m.set(MO_SEQUENCE, 7);
        m.set(MO_SERIAL, 77);
        if (unit) mpp_set_unit_fields(m, unit);
        return m;
    }
    MppMessage gift_from_peer(int from_race, int to_race, int amount) {
        MppMessage m = from_peer(MPP_GIFT);
        m.set(MO_P0, from_race);
        m.set(MO_P1, to_race);
        m.set(MO_P2, amount);
        return m;
    }
    void send_from_peer(const MppMessage& m, uint32_t size = MPP_MSG_SIZE) {
        ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), size), net::DP_OK);
    }
    // The host's word to this machine alone that it drops it for an answer owed too long.
    void send_drop_notice() {
        MppMessage note = from_peer(MPP_DESYNC);
        note.set(MO_P0, -1);
        note.set(MO_P1, -1);
        note.set(MO_P2, -1);
        note.set(MO_P3, DESYNC_DROPPED);
        ASSERT_EQ(peer->Send(peer_id, mpp_local_id, net::DPSEND_GUARANTEE, note.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
    }
    uint32_t waiting_here() {
        uint32_t n = 0;
        mpp_dplay->GetMessageCount(mpp_local_id, &n);
        return n;
    }
    // Everything a dropped message must leave as it was.
    struct State {
        int32_t units = 0, cities = 0, players = 0;
        uint32_t random = 0, flags = 0;
        std::string slots;
        std::string names;
        Unit* selected = nullptr;
        bool operator==(const State&) const = default;
    };
    State state() {
        State s;
        s.units = state_checksum.checksum_units(planet, -1, -1) + state_checksum.checksum_units(&space_map, -1, -1);
        s.cities = state_checksum.checksum_cities(planet);
        s.players = state_checksum.checksum_players();
        s.random = random_state();
        s.flags = game_state.flags;
        s.slots.assign(reinterpret_cast<const char*>(mpp_slots), sizeof mpp_slots);
        s.names = std::string(mine->name ? mine->name : "") + "|" + (theirs->name ? theirs->name : "");
        s.selected = game_state.selected_unit;
        return s;
    }

    FreePlacement placement;
    MapRecord* planet = nullptr;
    Unit* mine = nullptr;
    Unit* theirs = nullptr;
};

TEST_F(Mpp, AMoveHereIsSentWithItsUnitMapChecksumAndSeedAndExpectsOneReply) {
    turn_to(0);
    select_unit(mine, 0, 0, 0);
    const int32_t checksum = state_checksum.checksum_units(planet, -1, -1);
    unit_actions.move_unit(mine, hex(4, 8));
    EXPECT_EQ(mine->hex, hex(4, 8));
    const std::vector<Got> got = drain_peer();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), 144u);
    EXPECT_EQ(got[0].from, mpp_local_id);
    const MppMessage m = got[0].message();
    EXPECT_EQ(m.type(), MPP_MOVE_UNIT);
    EXPECT_EQ(m.get(MO_UNIT_ID), mine->id);
    EXPECT_EQ(m.get(MO_UNIT_MAP), planet->index);
    EXPECT_EQ(m.get(MO_UNIT_MAP_CHECKSUM), checksum) << "the checksum of the map before the move";
    EXPECT_EQ(m.get(MO_P0), hex(4, 8));
    EXPECT_NE(m.get(MO_SEED), 0);
    EXPECT_EQ(m.get(MO_SEQUENCE), 0);
    EXPECT_EQ(m.get(MO_SERIAL), 0);
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 1) << "the other race slot is held by a human";
}

// The host's program has ended while this machine's player moves, before the loss is handled: the
// move is made here and its message goes nowhere. The log says that the session is gone, and
// nothing is reported: a send into a lost session is no fault of this program.
TEST_F(Mpp, AMoveSentOnceTheSessionIsGoneIsLoggedAsSuchAndReportsNothing) {
    open_logs();
    turn_to(0);
    select_unit(mine, 0, 0, 0);
    peer->Release();
    unit_actions.move_unit(mine, hex(4, 8));
    EXPECT_EQ(mine->hex, hex(4, 8));
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 0) << "no machine answers it";
    main_log->flush();
    EXPECT_NE(folder.read("log/halcy.out").find("a message could not be sent: the session is gone"), std::string::npos);
}

TEST_F(Mpp, AComputerPlayersAttackIsSentByTheHostWithItsTargetAndSeed) {
    players[1].human = 0;
    Unit* attacker = world->unit(*planet, hex(4, 6), 1, true, 5);
    ASSERT_TRUE(attacker);
    attacker->moves_used = 0;
    attacker->unit_flags &= ~UF_DONE;
    EXPECT_EQ(player_type_of(1), PT_REMOTE_HUMAN) << "another machine's computer player is replayed here";
    game_state.flags |= GF_HOST;
    EXPECT_EQ(player_type_of(1), PT_AI) << "the host plays every computer player";
    select_unit(attacker, 0, 0, 0);
    unit_actions.do_combat(attacker, mine);
    const std::vector<Got> got = drain_peer();
    ASSERT_GE(got.size(), 1u);
    const MppMessage m = got[0].message();
    EXPECT_EQ(m.type(), MPP_ATTACK);
    EXPECT_EQ(m.get(MO_UNIT_ID), attacker->id);
    EXPECT_EQ(m.get(MO_TARGET_ID), mine->id);
    EXPECT_NE(m.get(MO_SEED), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(Mpp, AComputerPlayersGroundWarIsAnnouncedByTheHostAndEnteredTheComputersWayEverywhere) {
    players[1].human = 0;
    game_state.space_player_state = TC_SPACE_DO_TURN;
    ASSERT_EQ(game_query.whose_turn(&space_map), 1);
    // The computer has landed a unit there and the war's ground turns are not spent: the planet has
    // ground turns for it.
    ASSERT_TRUE(world->unit(*planet, hex(10, 10), 1, true, 5));
    game_state.ground_turn_limit = 10;
    // On the host the computer player goes down to its planet: the others hear of it first.
    game_state.flags |= GF_HOST;
    unit_actions.goto_ground(planet);
    EXPECT_TRUE(game_state.flags & GF_AI_GROUND_TURN);
    const std::vector<Got> got = drain_peer();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].message().type(), MPP_GOTO_GROUND);
    EXPECT_EQ(got[0].message().get(MO_MAP_INDEX), planet->index);

    // A joined machine that receives it from the machine that plays the computer enters the same
    // way; from any other machine it is dropped.
    game_state.flags &= ~(GF_HOST | GF_AI_GROUND_TURN);
    current_map = &space_map;
    current_hexes = space_map.hexes;
    MppMessage go = from_peer(MPP_GOTO_GROUND);
    go.set(MO_MAP_INDEX, planet->index);
    EXPECT_EQ(handle_message(peer_id + 7, go.bytes.data(), MPP_MSG_SIZE), 0);
    EXPECT_FALSE(game_state.flags & GF_AI_GROUND_TURN);
    handle_message(peer_id, go.bytes.data(), MPP_MSG_SIZE);
    EXPECT_TRUE(game_state.flags & GF_AI_GROUND_TURN);
    EXPECT_EQ(game_state.ground_planet, planet);
    // It goes on to the ground turn as the host's turn control did, so that the computer's next
    // end of turn ends that ground turn and not its space turn.
    EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
    EXPECT_EQ(main_state, st_turn_control);
}

TEST_F(Mpp, TheComputersReserveComesWithTheHostsMessagesAndMovesItsPointsAsOnTheHost) {
    players[1].human = 0;
    players[1].prestige = 1000;
    players[1].ai_ground_savings = 40;
    MppMessage m = from_peer(MPP_NULL_MSG);
    m.set(MO_AI_SAVINGS, 150);
    m.set(MO_AI_SAVINGS_SET, 1);
    // From a machine that is not the host nothing moves; from the host the reserve's gain is the
    // RP's loss.
    handle_message(peer_id + 7, m.bytes.data(), MPP_MSG_SIZE);
    EXPECT_EQ(players[1].prestige, 1000);
    handle_message(peer_id, m.bytes.data(), MPP_MSG_SIZE);
    EXPECT_EQ(players[1].prestige, 890);
    EXPECT_EQ(players[1].ai_ground_savings, 150);
    // In a human's turn the words mean nothing.
    players[1].human = 1;
    m.set(MO_AI_SAVINGS, 0);
    handle_message(peer_id, m.bytes.data(), MPP_MSG_SIZE);
    EXPECT_EQ(players[1].ai_ground_savings, 150);

    // The host puts the reserve into what it sends in a computer's turn, and the whole world's
    // checksum sees points moved between a player's fields.
    players[1].human = 0;
    game_state.flags |= GF_HOST;
    EXPECT_EQ(mpp_alloc_msg(MPP_NULL_MSG).message.get(MO_AI_SAVINGS), 150);
    const int32_t before = mpp_world_checksum();
    players[1].prestige -= 5;
    players[1].rp_used += 5;
    EXPECT_NE(mpp_world_checksum(), before);
}

TEST_F(Mpp, AReplayedAttackLeavesTheWorldTheAttackLeavesWithTheSameSeed) {
    auto attack = [&](bool replayed) {
        Unit* attacker = world->unit(*planet, hex(4, 6), 1, true, 5);
        EXPECT_TRUE(attacker);
        attacker->moves_used = 0;
        attacker->unit_flags &= ~UF_DONE;
        attacker->type->range = 1;
        attacker->type->max_ammo = 9;
        attacker->ammo = 5;
        attacker->type->soft_attack = attacker->type->hard_attack = 12;
        if (replayed) {
            MppMessage m = from_peer(MPP_ATTACK, attacker);
            m.set(MO_TARGET_ID, mine->id);
            m.set(MO_SEED, 2468);
            send_from_peer(m);
            EXPECT_EQ(MPP_check_messages(), 0);
        } else {
            game_state.flags &= ~GF_NETWORK;
            select_unit(attacker, 0, 0, 0);
            seed_random(2468);
            unit_actions.do_combat(attacker, mine);
        }
        EXPECT_TRUE(world_valid());
        EXPECT_GT(attacker->battles, 0) << "the attack was fought";
        return std::vector<int64_t>{state_checksum.checksum_units(planet, -1, -1),
                                    state_checksum.checksum_players(),
                                    static_cast<int64_t>(random_state()),
                                    mine->damaged,
                                    attacker->damaged,
                                    mine->experience_points};
    };
    const std::vector<int64_t> replayed = attack(true);
    TearDown();
    SetUp();
    const std::vector<int64_t> local = attack(false);
    EXPECT_EQ(replayed, local);
}

TEST_F(Mpp, AGiftIsSentBeforeItIsMadeAndReplaysOnASecondWorldToTheSameWorld) {
    // World A: this machine plays race 0, whose turn it is; its player gives race 1 RP.
    auto world_after_gift = [&] {
        std::string s = std::to_string(mpp_world_checksum());
        for (int p = 0; p < NumPlayers; ++p)
            s += " " + std::to_string(players[p].prestige) + "/" + std::to_string(players[p].rp_used) + "/" +
                 std::to_string(players[p].gifts_made) + "/" +
                 (players[p].message_count > 0 ? players[p].messages[players[p].message_count - 1] : "");
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                s += " " + std::to_string(race_relations[a][b].attitude) + "," +
                     std::to_string(race_relations[a][b].attitude_modifier);
        return s;
    };
    race_relations[1][0].threat = 50;
    turn_to(0);
    const int32_t before = mpp_world_checksum();
    int sent = 0;
    diplom_send_rp(0, 1, 300, &sent);
    ASSERT_EQ(sent, 300);
    EXPECT_EQ(race_relations[1][0].attitude, 30);
    const std::string a = world_after_gift();
    EXPECT_NE(mpp_world_checksum(), before) << "the world checksum sees a gift";
    const std::vector<Got> got = drain_peer();
    ASSERT_EQ(got.size(), 1u);
    const MppMessage m = got[0].message();
    EXPECT_EQ(m.type(), MPP_GIFT);
    EXPECT_EQ(m.get(MO_P0), 0);
    EXPECT_EQ(m.get(MO_P1), 1);
    EXPECT_EQ(m.get(MO_P2), 300);
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 1);

    // World B: the same world on the other machine, where race 0 is played by the sender. The
    // recorded bytes replay through the real handler and leave the same world, sending nothing on.
    TearDown();
    SetUp();
    mpp_setup_players();
    assign_race_to_player(peer_id, 0, "peer");
    assign_race_to_player(mpp_local_id, 1, "me");
    mpp_local_slot = 1;
    mpp_local_player_index = 1;
    race_relations[1][0].threat = 50;
    turn_to(0);
    ASSERT_EQ(mpp_world_checksum(), before);
    EXPECT_EQ(handle_message(peer_id, got[0].bytes.data(), static_cast<uint32_t>(got[0].bytes.size())), 0);
    EXPECT_EQ(world_after_gift(), a);
    const std::vector<Got> answered = drain_peer();
    ASSERT_EQ(answered.size(), 1u) << "a reply, and no gift sent again";
    EXPECT_EQ(answered[0].message().type(), MPP_REPLY);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(Mpp, AReceivedMoveIsAnsweredThenReplayedThroughTheMove) {
    const MppMessage m = [&] {
        MppMessage x = from_peer(MPP_MOVE_UNIT, theirs);
        x.set(MO_P0, hex(12, 9));
        x.set(MO_SEED, 1234);
        return x;
    }();
    send_from_peer(m);
    select_unit(mine, 0, 0, 0); // another unit is selected here: the replay selects the mover first
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(theirs->hex, hex(12, 9));
    EXPECT_TRUE(world_valid());
    const std::vector<Got> got = drain_peer();
    ASSERT_EQ(got.size(), 1u);
    const MppMessage reply = got[0].message();
    EXPECT_EQ(reply.type(), MPP_REPLY);
    EXPECT_EQ(reply.get(MO_SEQUENCE), 7);
    EXPECT_EQ(reply.get(MO_SERIAL), 77);
    EXPECT_EQ(reply.get(MO_UNIT_MAP_CHECKSUM), m.get(MO_UNIT_MAP_CHECKSUM))
        << "answered before the move: both machines' checksums describe the map before it";
}

TEST_F(Mpp, MalformedMessagesAreDroppedWithNothingChanged) {
    struct Case {
        const char* name;
        std::function<MppMessage()> make;
        uint32_t size = MPP_MSG_SIZE;
    };
    // The other player's space turn, with the space map on screen.
    auto space_turn = [&] {
        game_state.space_player_state = TC_SPACE_DO_TURN;
        world->show(space_map);
    };
    // A ship of the other player in space, far from the planet and from any asteroid field.
    Unit* ship = nullptr;
    auto far_ship = [&] {
        if (!ship) ship = world->unit(space_map, hex(15, 15), 1, false, test::sample_class::BATTLESHIP);
        return ship;
    };
    // A transport of the other player with moves left in space beside the planet.
    Unit* transport = nullptr;
    auto transport_beside_planet = [&] {
        if (!transport) transport = new_transport_beside_planet();
        return transport;
    };
    const std::vector<Case> cases = {
        {"short", [&] { return from_peer(MPP_MOVE_UNIT, theirs); }, 100},
        {"long", [&] { return from_peer(MPP_MOVE_UNIT, theirs); }, 143},
        {"unknown unit",
         [&] {
             MppMessage m = from_peer(MPP_MOVE_UNIT);
             m.set(MO_UNIT_ID, 99999);
             return m;
         }},
        {"this machine's unit",
         [&] {
             MppMessage m = from_peer(MPP_MOVE_UNIT, mine);
             m.set(MO_P0, hex(4, 6));
             return m;
         }},
        {"hex outside the map",
         [&] {
             MppMessage m = from_peer(MPP_MOVE_UNIT, theirs);
             m.set(MO_P0, 400);
             return m;
         }},
        {"negative hex",
         [&] {
             MppMessage m = from_peer(MPP_MOVE_UNIT, theirs);
             m.set(MO_P0, -5);
             return m;
         }},
        {"attack on own unit",
         [&] {
             MppMessage m = from_peer(MPP_ATTACK, theirs);
             m.set(MO_TARGET_ID, theirs->id);
             return m;
         }},
        {"purchase for this machine's player",
         [&] {
             MppMessage m = from_peer(MPP_PURCHASE);
             m.set(MO_P0, 0);
             m.set(MO_P1, 0);
             m.set(MO_MAP_INDEX, planet->index);
             m.set(MO_HEX, hex(17, 17));
             return m;
         }},
        {"purchase of an unknown type",
         [&] {
             MppMessage m = from_peer(MPP_PURCHASE);
             m.set(MO_P0, 1);
             m.set(MO_P1, unit_type_count + 5);
             m.set(MO_MAP_INDEX, planet->index);
             return m;
         }},
        {"purchase on an unknown map",
         [&] {
             MppMessage m = from_peer(MPP_PURCHASE);
             m.set(MO_P0, 1);
             m.set(MO_MAP_INDEX, 55);
             return m;
         }},
        {"purchase by an unknown player",
         [&] {
             MppMessage m = from_peer(MPP_PURCHASE);
             m.set(MO_P0, 9);
             m.set(MO_MAP_INDEX, -1);
             return m;
         }},
        {"ground on an unknown planet",
         [&] {
             MppMessage m = from_peer(MPP_GOTO_GROUND);
             m.set(MO_MAP_INDEX, 30);
             return m;
         }},
        {"race slot out of range",
         [&] {
             MppMessage m = from_peer(MPP_REQUEST_RACE);
             m.set(MO_P0, 7);
             return m;
         }},
        {"negative race slot",
         [&] {
             MppMessage m = from_peer(MPP_REQUEST_RACE);
             m.set(MO_P0, -1);
             return m;
         }},
        {"race name not terminated",
         [&] {
             MppMessage m = from_peer(MPP_REQUEST_RACE);
             m.set(MO_P0, 2);
             std::memset(m.bytes.data() + MO_RACE_NAME, 'x', MO_RACE_NAME_SIZE);
             return m;
         }},
        {"unit name not terminated",
         [&] {
             MppMessage m = from_peer(MPP_NAME_UNIT, theirs);
             std::memset(m.bytes.data() + MO_UNIT_NAME, 'y', MO_UNIT_NAME_SIZE);
             return m;
         }},
        {"save slot out of range",
         [&] {
             MppMessage m = from_peer(MPP_SAVE_GAME);
             m.set(MO_P0, 12);
             return m;
         }},
        {"save description not terminated",
         [&] {
             MppMessage m = from_peer(MPP_SAVE_GAME);
             m.set(MO_P0, 2);
             std::memset(m.bytes.data() + MO_DESCRIPTION, 'z', MO_DESCRIPTION_SIZE);
             return m;
         }},
        {"war set-up out of range",
         [&] {
             MppMessage m = from_peer(MPP_WAR_SETUP);
             std::vector<uint8_t> image;
             ByteWriter w(image);
             WarSetup s;
             set_war_setup_defaults(s);
             s.density = 9;
             write_war_setup(w, s);
             std::memcpy(m.bytes.data() + MO_WAR_SETUP, image.data(), image.size());
             return m;
         }},
        {"war map folder out of range",
         [&] {
             MppMessage m = from_peer(MPP_WAR_SETUP);
             std::vector<uint8_t> image;
             ByteWriter w(image);
             WarSetup s;
             set_war_setup_defaults(s);
             write_war_setup(w, s);
             std::memcpy(m.bytes.data() + MO_WAR_SETUP, image.data(), image.size());
             m.set(MO_WAR_MAP_VARIANT, 5);
             return m;
         }},
        {"end of a turn played here",
         [&] {
             turn_to(0);
             return from_peer(MPP_END_TURN);
         }},
        {"upgrade steps out of range",
         [&] {
             MppMessage m = from_peer(MPP_UPGRADE, theirs);
             m.set(MO_P0, 40);
             return m;
         }},
        {"path message", [&] { return from_peer(MPP_GENERATE_PATH, theirs); }},
        {"disband of a unit on a planet while the space turn is played",
         [&] {
             game_state.space_player_state = TC_SPACE_DO_TURN;
             return from_peer(MPP_DISBAND, theirs);
         }},
        {"back to space in the space turn",
         [&] {
             space_turn();
             return from_peer(MPP_GOTO_SPACE);
         }},
        {"undo with nothing selected", [&] { return from_peer(MPP_UNDO_MOVE); }},
        {"undo with no move to undo",
         [&] {
             select_unit(theirs, 0, 0, 0);
             return from_peer(MPP_UNDO_MOVE);
         }},
        {"reconnaissance by a ground unit", [&] { return from_peer(MPP_RECON_PLANET, theirs); }},
        {"reconnaissance away from every planet",
         [&] {
             space_turn();
             return from_peer(MPP_RECON_PLANET, far_ship());
         }},
        {"selection of a unit on a planet while the space turn is played",
         [&] {
             space_turn();
             return from_peer(MPP_SELECT, theirs);
         }},
        // In a ground turn a unit in space is selected only to land more transports.
        {"selection of a ship in space during a ground turn", [&] { return from_peer(MPP_SELECT, far_ship()); }},
        {"selection of a transport beside the planet in another player's space turn",
         [&] {
             game_state.ground_planet = planet;
             space_map.turn_position = 0;
             return from_peer(MPP_SELECT, transport_beside_planet());
         }},
        {"exploration by a unit on a planet", [&] { return from_peer(MPP_EXPLORE_ASTEROID, theirs); }},
        {"exploration with no asteroid field near",
         [&] {
             space_turn();
             return from_peer(MPP_EXPLORE_ASTEROID, far_ship());
         }},
        {"start while hosting",
         [&] {
             game_state.flags |= GF_HOST;
             MppMessage m = from_peer(MPP_START_WAR);
             m.set_text(MO_VERSION, MO_VERSION_SIZE, mpp_version_text());
             return m;
         }},
        {"gift from this machine's race", [&] { return gift_from_peer(0, 1, 100); }},
        {"gift to a race without a player", [&] { return gift_from_peer(1, 6, 100); }},
        {"gift to itself", [&] { return gift_from_peer(1, 1, 100); }},
        {"gift of nothing", [&] { return gift_from_peer(1, 0, 0); }},
        {"gift outside its turn",
         [&] {
             turn_to(0);
             return gift_from_peer(1, 0, 100);
         }},
        {"type 28", [&] { return from_peer(28); }},
        {"type 45", [&] { return from_peer(45); }},
        {"negative type", [&] { return from_peer(-3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MppMessage m = c.make();
        m.set(MO_SEED, 4321);
        const State before = state();
        send_from_peer(m, c.size);
        EXPECT_EQ(MPP_check_messages(), 0);
        EXPECT_TRUE(state() == before);
        EXPECT_TRUE(drain_peer().empty()) << "no reply to a dropped message";
        EXPECT_EQ(waiting_here(), 0u);
        game_state.flags &= ~GF_HOST;
        game_state.space_player_state = TC_ON_GROUND;
        world->show(*planet);
        mvmnt_unselect();
        game_state.selected_unit = nullptr;
        game_state.ground_planet = nullptr;
        turn_to(1);
    }
    EXPECT_TRUE(world_valid());
}

// A move to a hex the unit cannot reach this turn is found out where every machine replays it, once
// the unit is selected: it is refused alike everywhere (no move, no report) and counted against its
// sender, whose messages are handled no more once it sent as many as the refusal limit.
TEST_F(Mpp, AMoveToAHexTheUnitCannotReachIsRefusedAndCountedAgainstItsSender) {
    open_logs();
    // Race 1 is played by a third machine, not the host: this machine counts what it refuses.
    const DPID mover = peer_id + 7;
    mpp_slots[1].player_id = mover;
    auto move_to = [&](int to) {
        MppMessage m = from_peer(MPP_MOVE_UNIT, theirs);
        m.set(MO_P0, to);
        return handle_message(mover, m.bytes.data(), MPP_MSG_SIZE);
    };
    const int far = hex(19, 1); // on the map, well beyond a move of 6
    for (int i = 0; i < MPP_REFUSED_LIMIT - 1; ++i)
        move_to(i % 2 ? far : theirs->hex); // no machine sends a move to the hex the unit stands on
    EXPECT_EQ(theirs->hex, hex(12, 12));
    EXPECT_FALSE(reports.saw(3515)) << "refused before the move, not reported by it";
    move_to(hex(12, 9));
    EXPECT_EQ(theirs->hex, hex(12, 9)) << "short of the limit the machine's moves are played";
    move_to(far);
    move_to(hex(12, 8));
    EXPECT_EQ(theirs->hex, hex(12, 9)) << "past the limit nothing of the machine is handled";
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("destination hex the unit cannot reach"), std::string::npos);
    EXPECT_NE(log.find("this machine handles no more of them"), std::string::npos);
    EXPECT_TRUE(world_valid());
}

// A player's orders that the action they replay would refuse, and report: each is refused by the
// checks before it is passed on or replayed, with the number the action would report in the log's
// line, counted against the machine that sent it; nothing is reported, nothing changes. (Race 1 is
// played by a third machine: the host's own orders are made by the actions themselves.)
TEST_F(Mpp, APlayersOrdersThatTheRulesRefuseAreRefusedBeforeTheyAreReplayed) {
    open_logs();
    const DPID player = peer_id + 7;
    mpp_slots[1].player_id = player;
    using test::WorldBuilder;
    // A ship of the other player in space, far from the planet and any asteroid field, and another.
    Unit* ship = world->unit(space_map, hex(15, 15), 1, false, test::sample_class::BATTLESHIP);
    ASSERT_TRUE(ship && world->unit(space_map, hex(2, 2), 1, false, test::sample_class::BATTLESHIP));
    // An Infantry of the other player aboard its transport beside the planet.
    Unit* transport = new_transport_beside_planet();
    Unit* cargo = world->unit(*planet, hex(16, 16), 1, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(transport && cargo);
    load_unit_into_transport(cargo, transport);
    // A planet that race 0 alone holds, and a city of race 1 on the planet played.
    MapRecord& held = world->planet(10, 10, hex(3, 15), 0);
    world->landing_zone(held, 77);
    ASSERT_TRUE(world->unit(held, 55, 0, true, test::sample_class::INFANTRY));
    ASSERT_TRUE(world->city(*planet, hex(2, 17), 1));
    // A unit of this machine's race beside the other player's Infantry, within its reach.
    Unit* beside = world->unit(*planet, hex(12, 13), 0, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(beside);
    auto purchase = [&](int type_index, int map_index, int at) {
        MppMessage m = from_peer(MPP_PURCHASE);
        m.set(MO_P0, 1);
        m.set(MO_P1, type_index);
        m.set(MO_MAP_INDEX, map_index);
        m.set(MO_HEX, at);
        return m;
    };
    auto with = [](MppMessage m, int offset, int32_t value) {
        m.set(offset, value);
        return m;
    };
    const struct {
        const char* what;
        int code;
        std::function<MppMessage()> make;
    } cases[] = {
        {"a load with no landing under way", 3224, [&] { return from_peer(MPP_LOAD_UNIT, theirs); }},
        {"an unload with no landing under way", 3216, [&] { return from_peer(MPP_UNLOAD_UNIT, cargo); }},
        {"a landing by a unit that is no transport", 3228, [&] { return from_peer(MPP_DROP_TRANSPORT, theirs); }},
        {"purchase of another race's ship", 3189,
         [&] { return purchase(WorldBuilder::type_index(0, false, test::sample_class::BATTLESHIP), -1, 100); }},
        {"purchase of another race's ground unit", 3189,
         [&] { return purchase(WorldBuilder::type_index(0, true, test::sample_class::INFANTRY), planet->index, 5); }},
        {"purchase of a ground unit in space", 3187,
         [&] { return purchase(WorldBuilder::type_index(1, true, test::sample_class::INFANTRY), -1, 5); }},
        {"purchase of a ship on a planet", 3188,
         [&] {
             return purchase(WorldBuilder::type_index(1, false, test::sample_class::BATTLESHIP), planet->index, 5);
         }},
        {"purchase of a militia unit far from its race's city", 843,
         [&] {
             return purchase(WorldBuilder::type_index(1, true, test::sample_class::MILITIA), planet->index, hex(15, 2));
         }},
        {"purchase beyond its RP", 844,
         [&] {
             players[1].prestige = 0;
             return purchase(WorldBuilder::type_index(1, true, test::sample_class::INFANTRY), planet->index, 5);
         }},
        {"gift to a destroyed race", 3162,
         [&] {
             players[0].eliminated = 1;
             return gift_from_peer(1, 0, 100);
         }},
        {"attack by a unit aboard a transport", 3491,
         [&] { return with(from_peer(MPP_ATTACK, cargo), MO_TARGET_ID, mine->id); }},
        {"attack by a unit that is done", 215,
         [&] {
             theirs->unit_flags |= UF_DONE;
             return with(from_peer(MPP_ATTACK, theirs), MO_TARGET_ID, beside->id);
         }},
        {"repair of a unit aboard a transport", 3491, [&] { return from_peer(MPP_REPAIR, cargo); }},
        {"move of a ship in space while a ground turn is played", 3933,
         [&] { return with(from_peer(MPP_MOVE_UNIT, ship), MO_P0, hex(15, 16)); }},
        {"exploration from space while a ground turn is played", 3933,
         [&] { return from_peer(MPP_EXPLORE_ASTEROID, ship); }},
        {"step from a ship in space to the next while a ground turn is played", 3930,
         [&] {
             game_state.selected_unit = ship; // as the other machine left it
             return from_peer(MPP_NEXT_UNIT);
         }},
        {"descent to a planet that race 0 alone holds", 3534,
         [&] {
             game_state.ground_turn_limit = 10; // the planet has its ground turns of the space turn
             game_state.space_player_state = TC_SPACE_DO_TURN;
             world->show(space_map);
             return with(from_peer(MPP_GOTO_GROUND), MO_MAP_INDEX, held.index);
         }},
    };
    int counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MppMessage m = c.make();
        const State before = state();
        EXPECT_EQ(handle_message(player, m.bytes.data(), MPP_MSG_SIZE), 0);
        EXPECT_TRUE(state() == before) << "refused with nothing changed";
        EXPECT_EQ(mpp_hnd::refused_count[player], ++counted) << "counted against the machine that sent it";
        main_log->flush();
        const std::string said = "would be refused (report " + std::to_string(c.code) + ")";
        EXPECT_NE(folder.read("log/halcy.out").find(said), std::string::npos) << said;
        game_state.space_player_state = TC_ON_GROUND;
        world->show(*planet);
        game_state.selected_unit = nullptr;
        theirs->unit_flags &= ~UF_DONE;
        players[1].prestige = 1000;
        players[0].eliminated = 0;
    }
    EXPECT_TRUE(drain_peer().empty()) << "nothing was passed on or answered";
    EXPECT_TRUE(world_valid());
}

// Every machine saves the game where the save message stands in the host's order. The host may send
// it at any time; another machine only in its own player's turn, when nothing but that player's
// actions (which went before it) changes the world: it saves as it sends, and the others save the
// same world on reaching the message. A save from any other machine is refused and written nowhere.
TEST_F(Mpp, AGameIsSavedEverywhereFromTheHostOrTheMachineWhosePlayerIsOnTurnAlone) {
    const DPID third = peer_id + 7, watcher = peer_id + 9;
    mpp_slots[1].player_id = third; // race 1 is played by a third machine, not by the host
    std::filesystem::create_directories(folder.path() + "/save");
    struct Case {
        const char* name;
        DPID from;
        int turn;
        bool saved;
    };
    int slot = 0;
    for (const Case& c :
         {Case{"the host, in another machine's turn", peer_id, 1, true},
          Case{"the machine whose player is on turn", third, 1, true},
          Case{"a machine whose player waits", third, 0, false}, Case{"a watching machine", watcher, 1, false}}) {
        SCOPED_TRACE(c.name);
        turn_to(c.turn);
        MppMessage m = from_peer(MPP_SAVE_GAME);
        m.set(MO_P0, ++slot);
        m.set_text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE, "SAVED");
        handle_message(c.from, m.bytes.data(), MPP_MSG_SIZE);
        EXPECT_EQ(folder.exists("save/game" + std::to_string(slot) + ".sav"), c.saved);
    }

    // This machine, not the host, sends a save only in its own player's turn: else the caller is
    // told that nothing was sent, and saves nothing.
    drain_peer();
    for (const bool own_turn : {false, true}) {
        SCOPED_TRACE(own_turn ? "in this machine's turn" : "in another machine's turn");
        if (own_turn)
            game_state.flags2 |= GF2_LOCAL_TURN;
        else
            game_state.flags2 &= ~GF2_LOCAL_TURN;
        EXPECT_EQ(net_port().send_save_game(9, "FAST SAVE"), own_turn);
        const std::vector<Got> sent = drain_peer();
        ASSERT_EQ(sent.size(), own_turn ? 1u : 0u);
        for (const Got& g : sent)
            EXPECT_EQ(g.message().get(MO_P0), 9);
    }
    EXPECT_TRUE(world_valid());
}

// A machine that reloads the game tells the others which slot: each leaves the network game (its
// sides are not taken over by the computer: the game is being reloaded, not lost), and its player is
// told who reloads which slot in a box that leads to the load screen. A watching machine may not end
// the game for the others, and a slot outside 0 to 9 is no slot.
TEST_F(Mpp, AReloadFromAPlayersMachineEndsTheGameHereAndAsksForItsSlot) {
    open_logs();
    open_box_screen();
    PopupSM box;
    box.build_controls();
    popup_sm = &box;
    const DPID watcher = peer_id + 9;
    struct Case {
        const char* name;
        DPID from;
        int slot;
        bool ends;
    };
    for (const Case& c :
         {Case{"a watching machine", watcher, 4, false}, Case{"a slot out of range", peer_id, 10, false},
          Case{"the machine of a player", peer_id, 4, true}}) {
        SCOPED_TRACE(c.name);
        MppMessage m = from_peer(MPP_RELOAD_GAME);
        m.set(MO_P0, c.slot);
        handle_message(c.from, m.bytes.data(), MPP_MSG_SIZE);
        EXPECT_EQ((game_state.flags & GF_NETWORK) == 0, c.ends);
        EXPECT_EQ(mpp_dplay == nullptr, c.ends) << "the session is left";
        EXPECT_EQ(std::strstr(box.message, "is reloading the network game from slot 4.") != nullptr, c.ends)
            << box.message;
    }
    EXPECT_NE(std::strstr(box.message, "peer ("), nullptr) << "the player who reloads is named: " << box.message;
    EXPECT_NE(std::strstr(box.message, "Load slot 4 here to play on."), nullptr) << box.message;
    EXPECT_EQ(current_sm, &box);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD) << "nothing of the game is played on here";
    EXPECT_EQ(players[1].human, 1) << "the other side is not taken over";
    const std::string log = folder.read("log/halcy.out");
    EXPECT_EQ(log.find("network game was lost"), std::string::npos);
    EXPECT_EQ(box.action, POPUP_LOAD_SCREEN) << "the box's OK shows the load screen";
    popup_sm = nullptr;
    current_sm = nullptr;
}

// A world that differs at an end of turn is logged with the space turn the screens show (the counter
// counts from 0) and with the machine named as the log names players ("this machine plays player
// 1"): the host as the host, another machine by the player record it plays, never by its session id.
TEST_F(Mpp, ADifferingWorldNamesTheTurnOnScreenAndTheMachineAsThePlayersAreNamed) {
    open_logs();
    const DPID third = peer_id + 7; // race 1 is played by a third machine, not by the host
    mpp_slots[1].player_id = third;
    space_map.turn_counter = 4;
    const int32_t here = mpp_world_checksum();
    mpp_check_world(peer_id, here + 1);
    mpp_check_world(third, here + 2);
    const DPID watcher = peer_id + 9;
    mpp_check_world(watcher, here + 3);
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    const std::string head =
        "MPP desync: the world differs at the end of a turn (space turn 5): " + std::to_string(here) + " here";
    EXPECT_NE(log.find(head + ", " + std::to_string(here + 1) + " on the host\n"), std::string::npos) << log;
    EXPECT_NE(log.find(head + ", " + std::to_string(here + 2) + " on the machine of player 1 (" +
                       race_name(players[1].race) + ")\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(head + ", " + std::to_string(here + 3) + " on the machine of session player " +
                       std::to_string(watcher) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(mpp_desync_count, 3);
}

// One poll handles a bounded number of messages: whatever keeps arriving, the game gets its turn
// between polls, and the rest waits in its order for the next poll.
TEST_F(Mpp, APollHandlesABoundedNumberOfMessagesAndTheRestWaits) {
    const MppMessage m = from_peer(28); // refused, and never counted against the host
    for (int i = 0; i < MPP_MESSAGES_PER_POLL + 40; ++i)
        send_from_peer(m);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(waiting_here(), 40u);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(waiting_here(), 0u);
}

TEST_F(Mpp, AReceivedEndOfTurnEndsTheRemoteTurnAndTheRestWaits) {
    send_from_peer(from_peer(MPP_END_TURN));
    MppMessage next = from_peer(MPP_MOVE_UNIT, theirs);
    next.set(MO_P0, hex(12, 9));
    send_from_peer(next);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_EQ(waiting_here(), 1u) << "the next message waits until turn control has moved on";
    EXPECT_EQ(theirs->hex, hex(12, 12));
    ASSERT_EQ(drain_peer().size(), 1u);
}

// The other machine's player takes a city of this machine's race on the planet it invades: the box
// that says so here closes by itself (the sender's player closes his), and stays up for its time;
// what the sender did after his box (his end of turn, which enters the conquest where it conquers
// the planet) waits for it. Nothing runs inside the step that replays the move (no nested message
// pump: no report), the conquest's state is entered at once, and once the box has closed the end
// of turn enters the conquest as on the sender's machine: the planet is the invader's and the
// ground turn goes on with the sender's side, whose moves this machine waits for.
TEST_F(Mpp, ABoxThatAReplayedCaptureOpensClosesByItselfAndTheNextMessageWaitsForIt) {
    struct Case {
        const char* name;
        bool last_city;
        const char* text;
    };
    const Case cases[] = {
        {"a city of two", false, "captured"},
        {"the last city, no defender left", true, "conquered planet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_box_screen();
        PopupSM box;
        box.build_controls();
        popup_sm = &box;
        conquest_pending = 0;
        for (const int h : {hex(12, 10), hex(2, 2)})
            if (City* city = h == hex(12, 10) || !c.last_city ? world->city(*planet, h, 0) : nullptr) {
                if (city->name) mem_free(city->name, text_block_size(city->name));
                city->name = copy_text("Kelane City");
            }
        // Race 1 invades this machine's race's planet: with a city and a unit of the defender left
        // the war goes on, with neither it conquers the planet.
        if (c.last_city) kill_unit(mine, 1);
        planet->planet_flags |= PF_AT_WAR;
        planet->invader_race = 1;
        game_state.selected_unit = nullptr;
        MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
        move.set(MO_P0, hex(12, 10));
        send_from_peer(move);
        MppMessage end = from_peer(MPP_END_TURN);
        end.set(MO_CONQUEST, c.last_city ? 1 : 0);
        send_from_peer(end);
        reports.clear();

        ASSERT_EQ(pump_messages(), 0);
        EXPECT_EQ(theirs->hex, hex(12, 10)) << "the move was replayed";
        EXPECT_FALSE(reports.saw(3927)) << "no message pump ran inside the replay";
        EXPECT_TRUE(popup_close_pending());
        EXPECT_EQ(current_sm, &box) << "the box is up";
        EXPECT_NE(std::strstr(box.message, c.text), nullptr) << box.message;
        EXPECT_EQ(game_state.ground_player_state, c.last_city ? TC_PLANET_CONQUERED : TC_GROUND_DO_TURN);
        EXPECT_EQ(main_state, st_get_events) << "the end of turn waits for the box";
        const unsigned closes = box.closes;
        const uint32_t shown = platform::tick_count();
        for (int pass = 0; pass < 1000 && main_state == st_get_events && box.closes == closes; ++pass)
            pump_messages();
        EXPECT_EQ(box.closes, closes + 1) << "the box closed by itself";
        EXPECT_GE(platform::tick_count() - shown, 2000u) << "after its time";
        for (int pass = 0; pass < 20 && main_state == st_get_events; ++pass)
            pump_messages();
        EXPECT_EQ(main_state, st_turn_control) << "the end of turn came after the box";
        for (int step = 0; step < 20 && main_state == st_turn_control; ++step)
            turn_control_step();
        if (c.last_city) {
            EXPECT_EQ(planet->owner_race, 1) << "the conquest was entered";
            EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
            EXPECT_EQ(game_query.whose_turn(planet), 1);
            EXPECT_EQ(game_state.ground_player_state, TC_GROUND_DO_TURN);
            EXPECT_EQ(main_state, st_get_events) << "waiting for the conqueror's next action";
        }
        EXPECT_FALSE(reports.saw(3927));
        EXPECT_TRUE(world_valid());
        popup_sm = nullptr;
        current_sm = nullptr;
        TearDown();
        SetUp();
    }
}

// The other machine's player disbands the last unit of his invasion of this machine's planet: the
// invasion ends at once (as on his machine, where closing his box ends it), and the box that says
// so here stays up for its time while his next message waits, with no message pump inside the
// replay.
// The player types in a text field, opened by a press that a pass of the pump handles, when the
// other machine's move captures a city of this machine's race: the replay goes on in the field's own
// loop as in the pump's. The box that the capture opens is shown there at once (and so ends the field,
// as a screen that leaves it would), closes by itself after its time, and the other machine's next
// message, which waited for it, is replayed and answered long before the player would have ended
// the field.
TEST_F(Mpp, AReplayedBoxOpenedWhileAPlayerTypesIsShownAndTheReplayAndItsAnswersGoOn) {
    open_box_screen();
    PopupSM box;
    box.build_controls();
    popup_sm = &box;
    test::MapScreenShown map;
    map.show();
    for (const int h : {hex(12, 10), hex(2, 2)})
        world->city(*planet, h, 0);
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 1;
    game_state.selected_unit = nullptr;
    MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
    move.set(MO_P0, hex(12, 10));
    send_from_peer(move);
    MppMessage next = from_peer(MPP_UNSELECT);
    next.set(MO_SEQUENCE, 8);
    next.set(MO_SERIAL, 78);
    send_from_peer(next);
    std::vector<FontGlyph> glyphs(256);
    for (int c = 32; c < 127; ++c) {
        glyphs[c].width = 6;
        glyphs[c].pixels.assign(6 * 8, 1);
    }
    const std::vector<uint8_t> font_file = build_font_file(8, 0, glyphs);
    const std::unique_ptr<Font> font = font_from_bytes(font_file.data(), font_file.size());
    ASSERT_NE(font, nullptr);
    // The player would end the field 20 s on.
    constexpr uint32_t typing_ms = 20000;
    platform::headless::script_wait(typing_ms);
    platform::headless::script_key_down(platform::VK_RETURN);
    const uint32_t opened = platform::tick_count();
    const auto answered = [](const std::vector<Got>& got, int32_t serial) {
        for (const Got& g : got)
            if (g.is_game_message() && g.message().type() == MPP_REPLY && g.message().get(MO_SERIAL) == serial)
                return true;
        return false;
    };

    char text[16] = "";
    const Viewport line{&screen_bitmap, 23, 432, 534, 456};
    pump_busy = 1; // the field runs inside the pass of the pump that handled the press
    const int ended = run_text_field("", text, 15, &line, font.get(), 0, 1);
    pump_busy = 0;
    EXPECT_EQ(ended, 1) << "the field ran on over the replay";
    EXPECT_LT(platform::tick_count() - opened, typing_ms);
    EXPECT_EQ(theirs->hex, hex(12, 10)) << "the move was replayed";
    EXPECT_EQ(current_sm, &box) << "the box is shown";
    EXPECT_NE(std::strstr(box.message, "captured"), nullptr) << box.message;
    std::vector<Got> got = drain_peer();
    EXPECT_TRUE(answered(got, 77)) << "the move was answered";
    EXPECT_FALSE(answered(got, 78)) << "the next message did not wait for the box";
    const unsigned closes = box.closes;
    for (int pass = 0; pass < 1000 && !answered(got, 78) && platform::tick_count() - opened < typing_ms; ++pass) {
        pump_messages();
        for (Got& g : drain_peer())
            got.push_back(std::move(g));
    }
    EXPECT_EQ(box.closes, closes + 1) << "the box closed by itself";
    EXPECT_TRUE(answered(got, 78)) << "the next message was not replayed and answered";
    EXPECT_LT(platform::tick_count() - opened, typing_ms);
    EXPECT_FALSE(reports.saw(3927)) << "no message pump ran inside the replay";
    popup_sm = nullptr;
    current_sm = nullptr;
}

// This machine's sender never takes a ring slot whose message still waits for an answer: it waits,
// counting the answers that come and holding what else the other machines send (nothing is replayed
// meanwhile), until the machine that owes the rest is gone: the host dropped it, or the session was
// lost. The held messages are replayed afterwards, in their order, and nothing is reported.
TEST_F(Mpp, ASenderWaitsForItsSlotsAnswersHoldingWhatElseComesUntilTheMachineThatOwesThemIsGone) {
    struct Case {
        const char* name;
        bool session_lost;
    };
    for (const Case c : {Case{"the host drops the machine that owes", false}, Case{"the session is lost", true}}) {
        SCOPED_TRACE(c.name);
        open_logs();
        std::unique_ptr<net::DirectPlay> third;
        DPID third_id = 0;
        ASSERT_NO_FATAL_FAILURE(third_owes_the_ring(third, third_id));
        // The host's player moves.
        MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
        move.set(MO_P0, hex(12, 9));
        send_from_peer(move);
        static int passes;
        static bool replayed_meanwhile;
        static std::function<void()> gone;
        passes = 0;
        replayed_meanwhile = false;
        gone = [&] {
            if (c.session_lost)
                peer->Release();
            else
                third->Release(); // as when the host drops it: its player is deleted
        };
        const Unit* moved = theirs;
        static const Unit* watched;
        watched = moved;
        mpp_while_waiting = [] {
            replayed_meanwhile = replayed_meanwhile || watched->hex != hex(12, 12);
            if (++passes == 5) gone();
        };
        mpp_send_msg(MPP_SELECT, mine);
        mpp_while_waiting = nullptr;
        EXPECT_EQ(passes, 5) << "the sender did not wait until the machine was gone";
        EXPECT_FALSE(replayed_meanwhile) << "the host's move was replayed during the wait";
        EXPECT_EQ(mpp_serial, MPP_RING_SIZE + 1);
        EXPECT_EQ(mpp_ring[1].replied_mask & (1u << 1), 1u << 1) << "the host's answer was not counted";
        EXPECT_EQ(theirs->hex, hex(12, 12)) << "the move was replayed before the action was done";
        if (!c.session_lost) {
            const std::vector<Got> got = drain_peer();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back().message().get(MO_SERIAL), MPP_RING_SIZE) << "the message was not sent";
        }
        MPP_check_messages();
        if (c.session_lost) {
            // The message that waited went out on the lost session, which refused it: the log says so.
            main_log->flush();
            EXPECT_NE(folder.read("log/halcy.out").find("the session is gone"), std::string::npos);
            EXPECT_FALSE(game_state.flags & GF_NETWORK) << "the lost session did not end the network game";
        } else {
            EXPECT_EQ(theirs->hex, hex(12, 9)) << "the held move was not replayed after the action";
            EXPECT_LT(find_player_slot(third_id), 0) << "the departure was not handled";
        }
        TearDown();
        SetUp();
    }
}

// A sender's wait for its ring's answers lasts as long as the game goes on: the machine that owes
// the answer may answer in order behind a ring of another machine's messages that it shows at a
// person's pace, minutes late, while the host's messages keep coming. Only a wait in which nothing
// came at all for the sender's limit is given up.
TEST_F(Mpp, ASendersWaitForItsSlotsAnswersLastsWhileTheGameGoesOnAndIsGivenUpOnlyWhenNothingCame) {
    struct Case {
        const char* name;
        bool game_goes_on;
    };
    for (const Case c : {Case{"the host's messages keep coming", true}, Case{"nothing comes", false}}) {
        SCOPED_TRACE(c.name);
        open_logs();
        static uint64_t now;
        now = 1000;
        mpp_chat_clock = [] { return now; };
        std::unique_ptr<net::DirectPlay> third;
        DPID third_id = 0;
        ASSERT_NO_FATAL_FAILURE(third_owes_the_ring(third, third_id));
        constexpr int answered_after_s = 90;
        static int seconds;
        seconds = 0;
        static std::function<void()> each_second;
        each_second = [&] {
            ++seconds;
            now += 1000;
            // The host's computer plays on as the third machine answers its messages.
            if (c.game_goes_on && seconds % 5 == 0) send_from_peer(from_peer(MPP_NULL_MSG));
            if (seconds == answered_after_s) {
                MppMessage reply = mpp_ring[0].message;
                reply.set(MO_TYPE, MPP_REPLY);
                ASSERT_EQ(third->Send(third_id, mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                          net::DP_OK);
            }
        };
        mpp_while_waiting = [] { each_second(); };
        mpp_send_msg(MPP_SELECT, mine);
        mpp_while_waiting = nullptr;
        EXPECT_EQ(mpp_serial, MPP_RING_SIZE + 1);
        main_log->flush();
        const bool given_up = folder.read("log/halcy.out").find("never came") != std::string::npos;
        if (c.game_goes_on) {
            EXPECT_FALSE(given_up) << "the wait was given up while the game went on";
            EXPECT_EQ(seconds, answered_after_s) << "the sender did not wait for the late answer";
        } else {
            EXPECT_TRUE(given_up) << "a wait in which nothing came was not given up";
            EXPECT_GE(seconds * 1000, static_cast<int>(MPP_SEND_WAIT_LIMIT_MS));
            EXPECT_LE(seconds * 1000, static_cast<int>(MPP_SEND_WAIT_LIMIT_MS) + 2000);
        }
        mpp_chat_clock = nullptr;
        third->Release();
        TearDown();
        SetUp();
    }
}

// While a sender waits for its ring's answers, its window is served as the pump serves it: the input
// that comes meanwhile is taken (a desktop takes a window that leaves it waiting for a lost one).
TEST_F(Mpp, ASendersWaitForItsSlotsAnswersServesTheWindow) {
    open_game_window();
    std::unique_ptr<net::DirectPlay> third;
    DPID third_id = 0;
    ASSERT_NO_FATAL_FAILURE(third_owes_the_ring(third, third_id));
    // Key releases that nothing acts on: they only have to be taken.
    for (int i = 0; i < 3; ++i)
        platform::headless::script_key_up(platform::VK_SHIFT);
    ASSERT_EQ(platform::headless::script_remaining(), 3u);
    static int passes;
    static std::function<void()> answer;
    passes = 0;
    answer = [&] {
        MppMessage reply = mpp_ring[0].message;
        reply.set(MO_TYPE, MPP_REPLY);
        ASSERT_EQ(third->Send(third_id, mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
    };
    mpp_while_waiting = [] {
        if (++passes == 20) answer();
    };
    mpp_send_msg(MPP_SELECT, mine);
    mpp_while_waiting = nullptr;
    EXPECT_EQ(passes, 20) << "the sender did not wait for the answer";
    EXPECT_EQ(platform::headless::script_remaining(), 0u) << "the window's input waited for the end of the wait";
    third->Release();
}

// The answer to a message of a machine that left before this machine replayed it (this machine's
// session no longer knows it) goes to the host alone, naming that machine: the host counts it as this
// machine's answer in its order.
TEST_F(Mpp, AnAnswerToAMachineThatLeftGoesToTheHostAloneNamingThatMachine) {
    std::unique_ptr<net::DirectPlay> third = net::make_local_play(hub);
    ASSERT_EQ(third->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
    DPID third_id = 0;
    ASSERT_EQ(third->CreatePlayer(&third_id, "third", "third"), net::DP_OK);
    MPP_check_messages();
    drain_peer();
    const MppMessage m = from_peer(MPP_SELECT, theirs);
    third->Release();
    send_reply(third_id, m);
    const std::vector<Got> got = test::received_game_frames(*peer);
    ASSERT_EQ(got.size(), 1u) << "the answer did not reach the host";
    MppMessage expected = m;
    expected.set(MO_TYPE, MPP_REPLY);
    expected.set(MO_LEFT_SENDER, static_cast<int32_t>(third_id));
    EXPECT_EQ(got[0].message().bytes, expected.bytes);
    EXPECT_EQ(got[0].from, mpp_local_id);
}

// A machine that the host drops for an answer owed too long is told so before its session ends: it
// says that plainly, never that the network game was lost, and plays on alone.
TEST_F(Mpp, AMachineTheHostDropsIsToldThatPlainlyAndNotThatTheGameWasLost) {
    main_state = st_get_events;
    mpp_game_begun = 1;
    send_drop_notice();
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_TRUE(game_state.flags & GF_NETWORK) << "the word alone ended the network game";
    peer->Release(); // the host ends the connection
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(players[1].human, 0) << "the computer does not play the other side";
    EXPECT_TRUE(notice_holds("The host dropped this machine: it answered nothing for 15 s.")) << notice_text();
    EXPECT_FALSE(notice_holds("The network game was lost")) << notice_text();
}

// A drop notice that no drop follows (the host's next message comes instead: it kept this machine)
// is forgotten: a later loss of the host is told as the loss of the network game, not as a drop.
TEST_F(Mpp, ADropNoticeThatNoDropFollowsLeavesALaterLossToldAsALoss) {
    main_state = st_get_events;
    mpp_game_begun = 1;
    send_drop_notice();
    EXPECT_EQ(MPP_check_messages(), 0);
    send_from_peer(from_peer(MPP_SELECT, theirs));
    MPP_check_messages();
    ASSERT_EQ(game_state.selected_unit, theirs) << "the host's next message was not replayed";
    ASSERT_TRUE(game_state.flags & GF_NETWORK);
    peer->Release(); // the host's machine is lost
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_TRUE(notice_holds("The network game was lost")) << notice_text();
    EXPECT_FALSE(notice_holds("The host dropped this machine")) << notice_text();
}

// This machine's session as its layer sees it, with the session's loss as the host's drop for this
// machine's silence put ahead of what the session holds, as the TCP back end puts it.
class DroppedSession : public net::DirectPlay {
public:
    explicit DroppedSession(std::unique_ptr<net::DirectPlay> real) : real_(std::move(real)) {}
    void drop_silent() { dropped_ = true; }
    // The drop comes once this machine sent its next message (the reply of a move it replays): the
    // host dropped it while that move was shown.
    void drop_silent_after_next_send() { drop_after_send_ = true; }
    int EnumSessions(const net::Guid& app, uint32_t timeout_ms,
                     const std::function<bool(const net::SessionDesc*)>& callback) override {
        return real_->EnumSessions(app, timeout_ms, callback);
    }
    int Open(net::SessionDesc& desc, uint32_t flags) override { return real_->Open(desc, flags); }
    int EnableNewPlayers(bool enable) override { return real_->EnableNewPlayers(enable); }
    int CreatePlayer(DPID* id, const char* friendly, const char* formal) override {
        return real_->CreatePlayer(id, friendly, formal);
    }
    int EnumPlayers(const std::function<bool(DPID, const char*)>& callback) override {
        return real_->EnumPlayers(callback);
    }
    int SetPlayerName(DPID id, const char* friendly, const char* formal) override {
        return real_->SetPlayerName(id, friendly, formal);
    }
    // Once the session is lost nothing more comes: the host's messages not yet received are gone.
    int GetMessageCount(DPID id, uint32_t* count) override {
        if (!dropped_ && !lost_) return real_->GetMessageCount(id, count);
        *count = dropped_ ? 1 : 0;
        return net::DP_OK;
    }
    int Receive(DPID* from, DPID* to, uint32_t flags, void* buffer, uint32_t* size) override {
        if (lost_) return net::DPERR_NOMESSAGES;
        if (!dropped_) return real_->Receive(from, to, flags, buffer, size);
        const uint32_t words[] = {net::DPSYS_SESSIONLOST, net::LOST_DROPPED_SILENT};
        if (*size < sizeof words) return net::DPERR_BUFFERTOOSMALL;
        std::memcpy(buffer, words, sizeof words);
        *size = sizeof words;
        *from = *to = 0;
        dropped_ = false;
        lost_ = true;
        return net::DP_OK;
    }
    int Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) override {
        if (lost_) return net::DPERR_NOCONNECTION;
        const int result = real_->Send(from, to, flags, data, size);
        if (drop_after_send_) dropped_ = true;
        drop_after_send_ = false;
        return result;
    }
    void Release() override { real_->Release(); }
    bool DroppedByHost() const override { return dropped_; }

private:
    std::unique_ptr<net::DirectPlay> real_;
    bool drop_after_send_ = false;
    bool dropped_ = false;
    bool lost_ = false;
};

// A machine that the host dropped for its silence (its program was stopped) is told so at once when
// it runs again, before the moves it holds from the game it no longer plays, which are not
// replayed: whether the drop comes while the game cannot replay (the moves held already, and the
// drop held with them) or once it can.
TEST_F(Mpp, AMachineDroppedForItsSilenceIsToldSoBeforeTheMovesItHolds) {
    for (const bool while_held : {true, false}) {
        SCOPED_TRACE(while_held ? "the drop comes while the game cannot replay" : "the drop comes once it can");
        mpp_game_begun = 1;
        auto* session_here = new DroppedSession(std::move(mpp_dplay));
        mpp_dplay.reset(session_here);
        // The game cannot replay now: the host's moves are held.
        main_state = st_turn_control;
        for (int32_t i = 0; i < 3; ++i) {
            MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
            move.set(MO_SEQUENCE, 7 + i);
            move.set(MO_SERIAL, 77 + i);
            move.set(MO_P0, hex(12, 11 - i));
            send_from_peer(move);
        }
        MPP_check_messages();
        ASSERT_EQ(mpp_held_message_count(), 3u);
        session_here->drop_silent();
        if (while_held) MPP_check_messages();
        main_state = st_get_events;
        MPP_check_messages();
        EXPECT_EQ(theirs->hex, hex(12, 12)) << "a held move was replayed";
        EXPECT_EQ(mpp_held_message_count(), 0u);
        EXPECT_FALSE(game_state.flags & GF_NETWORK);
        EXPECT_TRUE(notice_holds("The host dropped this machine: it answered nothing for 15 s.")) << notice_text();
        EXPECT_FALSE(notice_holds("The network game was lost")) << notice_text();
        TearDown();
        SetUp();
    }
}

// The drop may come while a held move is replayed and shown (the program stopped in the middle of
// it), or while the held moves fill their whole store: the moves held behind it are not replayed,
// and the drop is told first.
TEST_F(Mpp, AMachineDroppedWhileItReplaysHeldMovesIsToldSoBeforeTheNextOne) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "the held moves fill their store" : "three held moves");
        mpp_game_begun = 1;
        auto* session_here = new DroppedSession(std::move(mpp_dplay));
        mpp_dplay.reset(session_here);
        main_state = st_turn_control;
        // The unit goes two hexes on, one at a time: where it stands tells how many moves were
        // replayed.
        const int32_t sent = full ? 5000 : 3;
        for (int32_t i = 0; i < sent; ++i) {
            MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
            move.set(MO_SEQUENCE, 7 + i);
            move.set(MO_SERIAL, 77 + i);
            move.set(MO_P0, hex(12, 11 - std::min<int32_t>(i, 2)));
            send_from_peer(move);
        }
        MPP_check_messages();
        const size_t held = mpp_held_message_count();
        ASSERT_GE(held, 3u);
        ASSERT_LT(held, static_cast<size_t>(sent) + (full ? 0 : 1)) << "the store has a bound";
        if (full) {
            session_here->drop_silent();
        } else {
            session_here->drop_silent_after_next_send();
        }
        main_state = st_get_events;
        MPP_check_messages();
        if (full)
            EXPECT_EQ(theirs->hex, hex(12, 12)) << "a held move was replayed";
        else
            EXPECT_EQ(theirs->hex, hex(12, 11)) << "the moves held behind the drop were replayed";
        EXPECT_EQ(mpp_held_message_count(), 0u);
        EXPECT_FALSE(game_state.flags & GF_NETWORK);
        EXPECT_TRUE(notice_holds("The host dropped this machine: it answered nothing for 15 s.")) << notice_text();
        TearDown();
        SetUp();
    }
}

// The drop may come while a replayed attack is shown (the program stopped in the middle of it, and
// runs again): the attack is fought to its end as on every machine, but nothing more of it is waited
// for, and the drop is told before the next message, which is not replayed. Without the drop the
// attack is shown for its time, and the next message replayed.
TEST_F(Mpp, AMachineDroppedWhileAnAttackIsShownIsToldSoWithoutTheRestOfIt) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped as the attack is shown" : "not dropped");
        mpp_game_begun = 1;
        auto* session_here = new DroppedSession(std::move(mpp_dplay));
        mpp_dplay.reset(session_here);
        Unit* attacker = world->unit(*planet, hex(4, 6), 1, true, 5);
        ASSERT_TRUE(attacker);
        attacker->moves_used = 0;
        attacker->unit_flags &= ~UF_DONE;
        attacker->type->range = 1;
        attacker->type->max_ammo = 9;
        attacker->ammo = 5;
        attacker->type->soft_attack = attacker->type->hard_attack = 12;
        MppMessage attack = from_peer(MPP_ATTACK, attacker);
        attack.set(MO_TARGET_ID, mine->id);
        attack.set(MO_SEED, 2468);
        send_from_peer(attack);
        MppMessage move = from_peer(MPP_MOVE_UNIT, theirs);
        move.set(MO_SEQUENCE, 8);
        move.set(MO_SERIAL, 78);
        move.set(MO_P0, hex(12, 11));
        send_from_peer(move);
        // The host's drop comes once this machine answered the attack, which it does before it shows it.
        if (dropped) session_here->drop_silent_after_next_send();
        const uint32_t started = platform::tick_count();
        EXPECT_EQ(MPP_check_messages(), 0);
        const uint32_t shown_for = platform::tick_count() - started;
        EXPECT_GT(attacker->battles, 0) << "the attack was fought";
        EXPECT_TRUE(world_valid());
        if (dropped) {
            EXPECT_LT(shown_for, 100u) << "the rest of the attack was shown before the drop was told";
            EXPECT_FALSE(game_state.flags & GF_NETWORK);
            EXPECT_TRUE(notice_holds("The host dropped this machine: it answered nothing for 15 s.")) << notice_text();
            EXPECT_EQ(theirs->hex, hex(12, 12)) << "a move after the drop was replayed";
        } else {
            EXPECT_GE(shown_for, 500u) << "the attack was not shown for its time";
            EXPECT_TRUE(game_state.flags & GF_NETWORK);
            EXPECT_EQ(theirs->hex, hex(12, 11));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Mpp, AnInvasionThatAReplayedDisbandEndsIsEndedAtOnceAndItsBoxStaysForItsTime) {
    open_box_screen();
    PopupSM box;
    box.build_controls();
    popup_sm = &box;
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 1;
    send_from_peer(from_peer(MPP_DISBAND, theirs));
    send_from_peer(from_peer(MPP_END_TURN));
    reports.clear();

    ASSERT_EQ(pump_messages(), 0);
    EXPECT_FALSE(reports.saw(3927)) << "no message pump ran inside the replay";
    EXPECT_TRUE(theirs->unit_flags & UF_DEAD);
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR) << "the invasion ended at once";
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_EQ(current_sm, &box);
    EXPECT_STREQ(box.message, "The invasion of Planet 0 has failed!");
    EXPECT_EQ(mpp_held_message_count() + waiting_here(), 1u) << "the end of turn waits for the box";
    const unsigned closes = box.closes;
    const uint32_t opened = platform::tick_count();
    for (int pass = 0; pass < 1000 && box.closes == closes; ++pass)
        pump_messages();
    EXPECT_EQ(box.closes, closes + 1) << "the box closed by itself";
    EXPECT_GE(platform::tick_count() - opened, 2000u);
    EXPECT_FALSE(reports.saw(3927));
    EXPECT_TRUE(world_valid());
    popup_sm = nullptr;
    current_sm = nullptr;
}

// The local-turn flag, which opens this machine's input and commands, follows whose turn it is at
// every change of turn, whatever it held before: a space turn and a ground turn passing to either
// machine, a departed player's side played by the computer, and a received end of turn.
TEST_F(Mpp, TheLocalTurnFollowsWhoseTurnItIsAtEveryChangeOfTurn) {
    struct Case {
        const char* name;
        bool ground;
        int space_player, ground_player;
        bool departed, host;
        bool local;
    };
    const Case cases[] = {
        {"space turn of this machine's player", false, 0, 0, false, false, true},
        {"space turn of the other machine's player", false, 1, 1, false, false, false},
        {"ground turn of the other machine inside this one's space turn", true, 0, 1, false, false, false},
        {"ground turn of this machine inside the other's space turn", true, 1, 0, false, false, true},
        {"space turn of a departed player, on a joined machine", false, 1, 1, true, false, false},
        {"space turn of a departed player, on the host", false, 1, 1, true, true, false},
    };
    const auto show = [](MapRecord* map) {
        current_map = map;
        current_hexes = map->hexes;
    };
    for (const Case& c : cases) {
        for (const bool stale : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stale ? ", flag set before" : ", flag clear before"));
            players[1].human = c.departed ? 0 : 1;
            if (c.host)
                game_state.flags |= GF_HOST;
            else
                game_state.flags &= ~GF_HOST;
            for (int i = 0; i < 8; ++i) {
                if (space_map.turn_order[i] == c.space_player) space_map.turn_position = i;
                if (planet->turn_order[i] == c.ground_player) planet->turn_position = i;
            }
            ASSERT_EQ(game_query.whose_turn(&space_map), c.space_player);
            ASSERT_EQ(game_query.whose_turn(planet), c.ground_player);
            game_state.space_state = TC_SPACE_TURN;
            if (c.ground) {
                show(planet);
                game_state.space_player_state = TC_ON_GROUND;
                game_state.ground_state = TC_GROUND_TURN;
                game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
            } else {
                show(&space_map);
                game_state.space_player_state = TC_SPACE_PLAYER_INIT;
            }
            if (stale)
                game_state.flags2 |= GF2_LOCAL_TURN;
            else
                game_state.flags2 &= ~GF2_LOCAL_TURN;
            turn_control_step();
            EXPECT_EQ((game_state.flags2 & GF2_LOCAL_TURN) != 0, c.local);
        }
    }
    game_state.flags &= ~GF_HOST;
    players[1].human = 1;

    // The other machine's ground turn ends by its message: turn control passes the turn on, and the
    // flag says whether this machine's player is on turn now.
    show(planet);
    game_state.space_player_state = TC_ON_GROUND;
    game_state.ground_state = TC_GROUND_TURN;
    game_state.ground_player_state = TC_GROUND_DO_TURN;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    turn_to(1);
    send_from_peer(from_peer(MPP_END_TURN));
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    for (int step = 0; step < 20 && main_state == st_turn_control; ++step)
        turn_control_step();
    ASSERT_NE(player_playing_now(), 1);
    EXPECT_EQ((game_state.flags2 & GF2_LOCAL_TURN) != 0, player_playing_now() == 0);
}

// A saved game reconnects only where every machine loaded the host's world: the host refuses the
// claim of a machine whose loaded world differs, even by one bit, or that carries no world at all
// (a machine that loaded no saved game), whether it plays a race or watches, names that machine,
// and that machine learns why; the same claim with the host's world is taken, after a refusal too.
TEST_F(Mpp, AReconnectingClaimWithAnotherWorldIsRefusedAndNamed) {
    game_state.flags |= GF_HOST;
    mpp_game_begun = 0;
    mpp_reconnecting = 1;
    mpp_reconnect_note[0] = 0;
    const int32_t world = mpp_saved_world_checksum();
    struct Case {
        const char* name;
        int slot; // -1: the machine watches
        int32_t world;
        bool refused;
        bool world_set = true;
    };
    for (const Case& c : {Case{"another world", 1, world ^ 1, true}, Case{"the host's world", 1, world, false},
                          Case{"no saved game", 1, world, true, false}, Case{"the host's world again", 1, world, false},
                          Case{"a watcher of another world", -1, world ^ 1, true},
                          Case{"a watcher of the host's world", -1, world, false},
                          Case{"a watcher with no saved game", -1, 0, true, false}}) {
        SCOPED_TRACE(c.name);
        mpp_slots[1].name[0] = 0;
        mpp_watchers.clear();
        // A machine that watches holds no slot.
        if (c.slot < 0) mpp_free_player_slots(peer_id);
        MppMessage claim = from_peer(MPP_REQUEST_RACE);
        claim.set(MO_P0, c.slot);
        claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "ALPHA");
        claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        claim.set(MO_CLAIM_WORLD, c.world);
        claim.set(MO_CLAIM_WORLD_SET, c.world_set ? 1 : 0);
        handle_message(peer_id, claim.bytes.data(), MPP_MSG_SIZE);
        bool refusal = false;
        for (const Got& g : drain_peer())
            if (g.message().type() == MPP_REQUEST_RACE && g.message().get(MO_P0) == c.slot &&
                g.message().get(MO_CLAIM_REFUSED) == CLAIM_OTHER_WORLD)
                refusal = true;
        EXPECT_EQ(refusal, c.refused);
        EXPECT_EQ(std::string(mpp_reconnect_note).find("ALPHA") != std::string::npos, c.refused);
        if (c.slot >= 0)
            EXPECT_EQ(std::string(mpp_slots[1].name) == "ALPHA", !c.refused);
        else
            EXPECT_EQ(mpp_watchers.count(peer_id) != 0, !c.refused);
        mpp_reconnect_note[0] = 0;
    }
    mpp_watchers.clear();
    // The refused machine learns why from the host's answer, a watcher as a player.
    game_state.flags &= ~GF_HOST;
    for (int slot : {0, -1}) {
        SCOPED_TRACE(slot);
        mpp_claim_refused = 0;
        MppMessage answer = from_peer(MPP_REQUEST_RACE);
        answer.set(MO_P0, slot);
        answer.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, slot < 0 ? "" : "me");
        answer.set(MO_CLAIM_REFUSED, CLAIM_OTHER_WORLD);
        handle_message(peer_id, answer.bytes.data(), MPP_MSG_SIZE);
        EXPECT_EQ(mpp_claim_refused, CLAIM_OTHER_WORLD);
    }
    mpp_reconnecting = 0;
    mpp_claim_refused = 0;
}

// The refusal of a machine's saved game is shown in the reconnection's wait alone (neither a notice
// nor the message line, which would stand over the backdrop and then over the game). Once that
// machine left, a machine that joins (most likely the same player again) is not told it; once the
// player is back with the host's game it is withdrawn from every machine's wait.
TEST_F(Mpp, ARefusalOfASavedGameShowsInTheWaitAloneAndIsWithdrawnOnceItsPlayerIsBackRight) {
    struct Lines : MapScreenPort {
        void show_message(const char* text, int) override { shown.push_back(text ? text : ""); }
        std::vector<std::string> shown;
    } lines;
    const test::InstalledPort lines_installed(map_screen_slot, &lines);
    reset_notice();
    game_state.flags |= GF_HOST;
    mpp_game_begun = 0;
    mpp_reconnecting = 1;
    mpp_reconnect_note[0] = 0;
    mpp_free_player_slots(peer_id); // the claimant holds no slot until its claim is taken
    // Another machine of the session, and the host's words about refused saves that reach it.
    std::unique_ptr<net::DirectPlay> other = net::make_local_play(hub);
    DPID other_id = 0;
    ASSERT_EQ(other->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
    ASSERT_EQ(other->CreatePlayer(&other_id, "other", "other"), net::DP_OK);
    const auto told_other = [&] {
        std::vector<int32_t> refusals;
        for (const MppMessage& m : test::received_messages(*other))
            if (m.type() == MPP_REQUEST_RACE && m.get(MO_CLAIM_TABLE) == CLAIM_TABLE_OTHER_WORLD)
                refusals.push_back(m.get(MO_CLAIM_REFUSED));
        return refusals;
    };
    const auto claim = [&](DPID from, int32_t world) {
        MppMessage m = from_peer(MPP_REQUEST_RACE);
        m.set(MO_P0, 1);
        m.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "GUESTB");
        m.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        m.set(MO_CLAIM_WORLD, world);
        m.set(MO_CLAIM_WORLD_SET, 1);
        handle_message(from, m.bytes.data(), MPP_MSG_SIZE);
    };
    const auto joins = [&](DPID id) {
        const uint32_t added[3] = {net::DPSYS_ADDPLAYER, 0, id};
        handle_system_message(reinterpret_cast<const uint8_t*>(added), sizeof added);
    };
    const int32_t world = mpp_saved_world_checksum();

    claim(peer_id, world ^ 1);
    EXPECT_NE(std::string(mpp_reconnect_note).find("GUESTB"), std::string::npos) << "the wait names it";
    EXPECT_FALSE(notice_shown()) << notice_text();
    EXPECT_TRUE(lines.shown.empty()) << lines.shown.front();
    EXPECT_EQ(told_other(), std::vector<int32_t>{CLAIM_OTHER_WORLD}) << "every machine learns whose save differs";
    // While the refused machine is in the session a machine that joins is told too.
    joins(other_id);
    EXPECT_EQ(told_other(), std::vector<int32_t>{CLAIM_OTHER_WORLD});
    // The refused machine leaves: the wait still says why its side is missing, a machine that joins
    // now (the player loading the right save) is told nothing.
    const uint32_t deleted[2] = {net::DPSYS_DELETEPLAYER, peer_id};
    handle_system_message(reinterpret_cast<const uint8_t*>(deleted), sizeof deleted);
    EXPECT_NE(std::string(mpp_reconnect_note).find("GUESTB"), std::string::npos);
    joins(other_id);
    EXPECT_TRUE(told_other().empty()) << "a machine that joins is told a stale refusal";
    // Once that machine's claim shows it is another one (here a watcher under its own name), it is
    // told whose save was refused, as it would have been had it come before the refused machine left.
    MppMessage watches = from_peer(MPP_REQUEST_RACE);
    watches.set(MO_P0, -1);
    watches.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "WATCHER");
    watches.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    watches.set(MO_CLAIM_WORLD, world);
    watches.set(MO_CLAIM_WORLD_SET, 1);
    handle_message(other_id, watches.bytes.data(), MPP_MSG_SIZE);
    EXPECT_EQ(told_other(), std::vector<int32_t>{CLAIM_OTHER_WORLD}) << "a watcher that came late is told";
    // The player is back with the host's game: its claim is taken and the refusal withdrawn here
    // and on every machine.
    claim(peer_id, world);
    EXPECT_EQ(find_player_slot(peer_id), 1) << "the claim with the host's game is taken";
    EXPECT_STREQ(mpp_reconnect_note, "");
    EXPECT_EQ(told_other(), std::vector<int32_t>{0}) << "the refusal is withdrawn";
    joins(other_id);
    EXPECT_TRUE(told_other().empty());
    EXPECT_FALSE(notice_shown()) << notice_text();

    // On a joined machine: the host's word that another machine's save differs goes into the wait
    // alone, its withdrawal takes it out, and once the reconnection is over it is not shown at all.
    game_state.flags &= ~GF_HOST;
    reset_notice();
    lines.shown.clear();
    const auto host_says = [&](int32_t refused) {
        MppMessage m = from_peer(MPP_REQUEST_RACE);
        m.set(MO_P0, -1);
        m.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, refused ? "GUESTB" : "");
        m.set(MO_CLAIM_REFUSED, refused);
        m.set(MO_CLAIM_HOLDER, refused ? 99 : 0);
        m.set(MO_CLAIM_TABLE, CLAIM_TABLE_OTHER_WORLD);
        handle_message(peer_id, m.bytes.data(), MPP_MSG_SIZE);
    };
    host_says(CLAIM_OTHER_WORLD);
    EXPECT_NE(std::string(mpp_reconnect_note).find("GUESTB"), std::string::npos);
    host_says(0);
    EXPECT_STREQ(mpp_reconnect_note, "");
    mpp_reconnecting = 0;
    host_says(CLAIM_OTHER_WORLD);
    EXPECT_STREQ(mpp_reconnect_note, "") << "a stale refusal over the running game";
    EXPECT_FALSE(notice_shown()) << notice_text();
    EXPECT_TRUE(lines.shown.empty()) << lines.shown.front();
    map_screen_slot.install(nullptr);
}

// While a saved game reconnects the host claims its own side only once every other side and every
// watching machine is back. Its own wait names what is missing but its own side; the other
// machines' waits say what the host waits for instead of naming the host's side as missing: a
// machine that comes meanwhile is told by the host, and while the host waits for no watching
// machine its side is still not named. Over a running game the word changes nothing.
TEST_F(Mpp, WhileTheHostWaitsForWatchersTheOtherWaitsSaySoInsteadOfNamingItsSide) {
    players[0].human = players[1].human = 1;
    mpp_reconnecting = 1;
    mpp_reconnect_note[0] = 0;
    mpp_host_awaited_watchers = 0;
    mpp_host_awaiting_slot = -1;
    const std::string host_side = race_name(players[1].race), own_side = race_name(players[0].race);

    // On the host (this machine, slot 0), waiting for two watchers: a machine that claims its side
    // meanwhile is told so.
    game_state.flags |= GF_HOST;
    game_state.net_slot = 0;
    mpp_slots[0].claimed = 0;
    mpp_free_player_slots(peer_id);
    mpp_host_awaited_watchers = 2;
    mpp_host_awaiting_slot = 0;
    EXPECT_EQ(mpp_reconnect_wait_text(), "Waiting for " + host_side + "\nWaiting for 2 watching machines");
    MppMessage claim = from_peer(MPP_REQUEST_RACE);
    claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "peer");
    claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    claim.set(MO_CLAIM_WORLD, mpp_saved_world_checksum());
    claim.set(MO_CLAIM_WORLD_SET, 1);
    // The slot the host holds back is refused as held.
    claim.set(MO_P0, 0);
    handle_message(peer_id, claim.bytes.data(), MPP_MSG_SIZE);
    EXPECT_EQ(find_player_slot(peer_id), -1);
    std::vector<int32_t> refusals;
    for (const Got& g : drain_peer())
        if (g.message().type() == MPP_REQUEST_RACE && g.message().get(MO_P0) == 0)
            refusals.push_back(g.message().get(MO_CLAIM_REFUSED));
    EXPECT_EQ(refusals, std::vector<int32_t>{CLAIM_TAKEN});
    claim.set(MO_P0, 1);
    handle_message(peer_id, claim.bytes.data(), MPP_MSG_SIZE);
    ASSERT_EQ(find_player_slot(peer_id), 1);
    std::vector<std::pair<int32_t, int32_t>> told;
    for (const Got& g : drain_peer())
        if (g.message().type() == MPP_REQUEST_RACE &&
            g.message().get(MO_CLAIM_TABLE) == CLAIM_TABLE_HOST_AWAITS_WATCHERS) {
            EXPECT_EQ(g.message().get(MO_P0), -1) << "a build without the word drops it";
            EXPECT_EQ(g.message().get(MO_CLAIM_REFUSED), 0) << "a build without the word drops it";
            told.emplace_back(g.message().get(MO_CLAIM_HOLDER), g.message().get(MO_CLAIM_HOST_SLOT));
        }
    EXPECT_EQ(told, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
    EXPECT_EQ(mpp_reconnect_wait_text(), "Waiting for 2 watching machines");

    // On a joined machine (slot 0) while the host (slot 1) has not claimed its side yet.
    game_state.flags &= ~GF_HOST;
    mpp_host_awaited_watchers = 0;
    mpp_host_awaiting_slot = -1;
    assign_race_to_player(mpp_local_id, 0, "me");
    mpp_free_player_slots(peer_id);
    mpp_slots[1].claimed = 0;
    const auto host_says = [&](int32_t count) {
        MppMessage m = from_peer(MPP_REQUEST_RACE);
        m.set(MO_P0, -1);
        m.set(MO_CLAIM_HOLDER, count);
        m.set(MO_CLAIM_TABLE, CLAIM_TABLE_HOST_AWAITS_WATCHERS);
        m.set(MO_CLAIM_HOST_SLOT, 1);
        handle_message(peer_id, m.bytes.data(), MPP_MSG_SIZE);
    };
    EXPECT_EQ(mpp_reconnect_wait_text(), "Waiting for " + host_side);
    host_says(1);
    EXPECT_EQ(mpp_reconnect_wait_text(), "The host waits for 1 watching machine");
    // Another side missing too is still named.
    mpp_slots[0].claimed = 0;
    EXPECT_EQ(mpp_reconnect_wait_text(), "Waiting for " + own_side + "\nThe host waits for 1 watching machine");
    // Every watching machine back: the host still holds its side back while this one is missing.
    host_says(0);
    EXPECT_EQ(mpp_reconnect_wait_text(), "Waiting for " + own_side);
    mpp_slots[0].claimed = 1;
    EXPECT_EQ(mpp_reconnect_wait_text(), "");
    mpp_reconnecting = 0;
    host_says(3);
    EXPECT_EQ(mpp_host_awaited_watchers, 0) << "a word over the running game";
    EXPECT_EQ(reports.codes(), std::vector<int>{});
    mpp_host_awaiting_slot = -1;
}

// The end of turn's checksum sees every value a rule reads: a unit's strength, experience,
// entrenchment, ammunition, the flags the rules read (stationary, in supply), the races that spotted
// it; a hex's terrain, the races that explored it and whether the side on turn has it in sight; a
// city's owner, a war between races, a planet's paused ground turn. The checksum a reconnecting claim carries sees all of that and
// besides the counted generator and who plays each side. What each machine keeps for itself
// (selection time, the computer's plans and marks, the unit in front) counts in neither, so that
// machines in step agree.
TEST_F(Mpp, TheWorldChecksumsSeeEveryRuleValueAndNoMachinesOwn) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool seen_at_end_of_turn;
        bool seen_in_save;
    };
    HexState& hex_of_mine = planet->hexes[mine->hex];
    const int space_hex = 3;
    ASSERT_TRUE(space_map.visible_set);
    City* city = world->city(*planet, hex(8, 8), 0);
    ASSERT_TRUE(city);
    const Case cases[] = {
        {"strength", [&] { mine->strength ^= 2; }, true, true},
        {"experience", [&] { theirs->experience ^= 1; }, true, true},
        {"entrenchment", [&] { mine->entrenchment ^= 1; }, true, true},
        {"ammunition", [&] { theirs->ammo ^= 4; }, true, true},
        {"kills", [&] { mine->kills ^= 1; }, true, true},
        {"stationary", [&] { mine->unit_flags ^= UF_STATIONARY; }, true, true},
        {"in supply", [&] { theirs->unit_flags ^= UF_IN_SUPPLY; }, true, true},
        {"spotted", [&] { theirs->spotted_by[0] ^= 'X'; }, true, true},
        {"terrain", [&] { planet->hexes[0].hex_flags ^= HF_FOREST; }, true, true},
        {"explored", [&] { space_map.hexes[space_hex].explored ^= 2u; }, true, true},
        {"in sight",
         [&] {
             if (hexset_test(space_hex + 1, space_map.visible_set))
                 hexset_reset(space_hex + 1, space_map.visible_set);
             else
                 hexset_set(space_hex + 1, space_map.visible_set);
         },
         true, true},
        {"city's owner", [&] { city->race ^= 1; }, true, true},
        {"war", [&] { race_relations[0][1].at_war ^= 1; }, true, true},
        {"paused ground turn", [&] { planet->planet_flags ^= PF_GROUND_TURN_PAUSED; }, true, true},
        {"generator",
         [&] {
             RandomSnapshot r = random_save();
             r.state ^= 1;
             random_restore(r);
         },
         false, true},
        {"who plays the side", [&] { players[1].human ^= 1; }, false, true},
        {"selection time", [&] { mine->select_time ^= 1234; }, false, false},
        {"computer's plan", [&] { theirs->patrol_plan[2] ^= 7; }, false, false},
        {"computer's mark", [&] { hex_of_mine.hex_flags ^= HF_AI_EXPLORED; }, false, false},
        {"unit in front", [&] { hex_of_mine.hex_flags ^= HF_LOWER_FRONT; }, false, false},
        {"unit shown in front", [&] { mine->unit_flags ^= UF_FRONT; }, false, false},
        {"computer's help mark", [&] { mine->unit_flags ^= UF_NEEDS_HELP; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t world_before = mpp_world_checksum();
        const int32_t saved_before = mpp_saved_world_checksum();
        c.change();
        EXPECT_EQ(mpp_world_checksum() != world_before, c.seen_at_end_of_turn);
        EXPECT_EQ(mpp_saved_world_checksum() != saved_before, c.seen_in_save);
        c.change(); // each change is its own undoing
        EXPECT_EQ(mpp_world_checksum(), world_before);
        EXPECT_EQ(mpp_saved_world_checksum(), saved_before);
    }
}

TEST_F(Mpp, ServiceMessagesAreReplayedAndAnswered) {
    MppMessage name = from_peer(MPP_NAME_UNIT, theirs);
    name.set_text(MO_UNIT_NAME, MO_UNIT_NAME_SIZE, "Lancer");
    send_from_peer(name);
    MppMessage params = from_peer(MPP_GAME_PARAMS);
    params.set(MO_P0, 3);
    params.set(MO_P1, 0);
    send_from_peer(params);
    MppMessage race = from_peer(MPP_REQUEST_RACE);
    race.set(MO_P0, 4);
    race.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "Orla");
    send_from_peer(race);
    game_state.flags |= GF_SUPPLY;
    const uint32_t flags = game_state.flags;
    mpp_game_begun = 1;
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_TRUE(theirs->name);
    EXPECT_STREQ(theirs->name, "Lancer");
    EXPECT_EQ(game_state.flags, flags) << "the game's parameters are set before it starts";
    EXPECT_EQ(find_player_slot(peer_id), 1) << "no race is claimed once the game runs";
    EXPECT_FALSE(mpp_slots[4].in_use);
    const std::vector<Got> got = drain_peer();
    ASSERT_EQ(got.size(), 1u) << "the name is answered; the parameters and the claim are dropped";
    EXPECT_EQ(got[0].message().type(), MPP_REPLY);
}

TEST_F(Mpp, TheHostsParametersAndClaimsAreTakenWhileTheGameIsSetUp) {
    game_state.flags &= ~GF_NETWORK;
    MppMessage params = from_peer(MPP_GAME_PARAMS);
    params.set(MO_P0, 3);
    params.set(MO_P1, 0);
    send_from_peer(params);
    MppMessage race = from_peer(MPP_REQUEST_RACE);
    race.set(MO_P0, 4);
    race.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "Orla");
    send_from_peer(race);
    const uint32_t other_flags = game_state.flags & ~(GF_HIDE_COMPUTER_MOVES | GF_SUPPLY);
    game_state.flags |= GF_SUPPLY;
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_TRUE(game_state.flags & GF_HIDE_COMPUTER_MOVES);
    EXPECT_FALSE(game_state.flags & GF_SUPPLY);
    EXPECT_EQ(game_state.flags & ~(GF_HIDE_COMPUTER_MOVES | GF_SUPPLY), other_flags);
    EXPECT_EQ(find_player_slot(peer_id), 4) << "a player holds one slot: the claim frees slot 1";
    EXPECT_STREQ(mpp_slots[4].name, "Orla");
    EXPECT_FALSE(mpp_slots[1].in_use);
    const std::vector<Got> got = drain_peer();
    ASSERT_EQ(got.size(), 1u) << "the claim is answered, the parameters are not";
    EXPECT_EQ(got[0].message().type(), MPP_REPLY);
}

// The other machine's ship explores the asteroid field next to it in its space turn while another
// of its ships is selected here: the explorer is selected first, and explores.
TEST_F(Mpp, AReplayedExplorationSelectsItsUnitFirst) {
    world->show(space_map);
    game_state.space_player_state = TC_SPACE_DO_TURN;
    ASSERT_EQ(game_query.whose_turn(&space_map), 1);
    Unit* other = world->unit(space_map, hex(2, 2), 1, false, test::sample_class::BATTLESHIP);
    Unit* explorer = world->unit(space_map, hex(10, 10), 1, false, test::sample_class::BATTLESHIP);
    ASSERT_TRUE(other && explorer);
    AsteroidContent* field = new_asteroid_record();
    field->magic = ASTEROID_MAGIC; // an empty field: nothing found, nothing lost
    space_map.hexes[hex(10, 11)].content = field;
    space_map.hexes[hex(10, 11)].hex_flags |= HF_ASTEROID;
    ASSERT_TRUE(add_asteroid_hex(hex(10, 11)));
    ASSERT_TRUE(select_unit(other, 0, 0, 0));
    send_from_peer(from_peer(MPP_EXPLORE_ASTEROID, explorer));
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(reports.saw(3387)) << "the exploration is not refused for another selected unit";
    EXPECT_EQ(game_state.selected_unit, explorer);
    EXPECT_NE(field->explored_by, 0) << "the field was explored";
    EXPECT_TRUE(world_valid());
}

// A landing names its transport, which the replay selects first: when the unit it names cannot
// be selected here (a unit on a planet while the space turn is played), the landing is refused,
// and no other transport that happens to be selected lands in its place.
TEST_F(Mpp, AReplayedLandingWhoseUnitIsNotSelectedLandsNothing) {
    world->show(space_map);
    game_state.space_player_state = TC_SPACE_DO_TURN;
    Unit* transport = new_transport_beside_planet();
    Unit* cargo = world->unit(*planet, hex(16, 16), 1, true, test::sample_class::INFANTRY);
    ASSERT_TRUE(transport && cargo);
    load_unit_into_transport(cargo, transport);
    ASSERT_TRUE(select_unit(transport, 0, 0, 0));
    MapRecord* next_to = nullptr;
    ASSERT_TRUE(lu_able_to_land(transport, &next_to)) << "the selected transport could land";
    reports.clear();
    MppMessage drop = from_peer(MPP_DROP_TRANSPORT, theirs);
    drop.set(MO_P0, hex(17, 17)); // the planet's landing zone
    send_from_peer(drop);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(transport->unit_flags & UF_DONE) << "the selected transport did not land";
    EXPECT_EQ(cargo->carrier, transport);
    // The named unit's selection refused (it is not on the map shown), and the landing with it.
    EXPECT_TRUE(reports.were({3933, 3932, 3932, 3992}));
    EXPECT_TRUE(world_valid());
}

TEST_F(Mpp, AReplayedReconnaissanceSpotsThePlanetsUnitsAndShowsNothing) {
    Unit* scout = world->unit(space_map, 43, 1, false, 0); // next to the planet at space hex 44
    ASSERT_NE(scout, nullptr);
    select_unit(theirs, 0, 0, 0);
    Unit* selected = game_state.selected_unit;
    ASSERT_NE(selected, nullptr);
    MapRecord* shown = current_map;
    ASSERT_EQ(mine->spotted_by[1], 0);
    send_from_peer(from_peer(MPP_RECON_PLANET, scout));
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mine->spotted_by[1], 'X') << "the peer's race knows the planet's units here too";
    EXPECT_EQ(current_map, shown);
    EXPECT_EQ(game_state.selected_unit, selected);
    EXPECT_FALSE(game_state.flags & GF_PLANET_VIEW);
}

TEST_F(Mpp, AReplayedUnselectPaysAMerchantsArrivalAsTheSenderDid) {
    MapRecord& market = world->planet(20, 20, 305, 1);
    Unit* merchant = world->unit(space_map, 306, 1, false, SPACE_CLASS_MERCHANT);
    ASSERT_NE(merchant, nullptr);
    merchant->home_planet = planet->index;
    game_state.selected_unit = merchant;
    const int before = players[1].prestige;
    send_from_peer(from_peer(MPP_UNSELECT));
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(merchant->home_planet, market.index);
    EXPECT_GT(players[1].prestige, before) << "the income the sending machine paid when it unselected";
}

// The sender's Exit from its unit menu reaches this machine as an unselect: the lines that described
// the unit's last move (its hex's unit line and name) are emptied with the selection, so that a
// waiting machine never goes on showing another machine's unit as if it were selected.
TEST_F(Mpp, AReplayedUnselectEmptiesTheHexLinesOfTheUnitItsMoveDescribed) {
    struct HexLines : MapScreenPort {
        std::vector<int> shown;
        std::vector<int> refreshed;
        void show_hex_info(int hex, int) override { shown.push_back(hex); }
        void refresh_unit_info(int hex, int) override { refreshed.push_back(hex); }
    } lines;
    const test::InstalledPort lines_installed(map_screen_slot, &lines);
    select_unit(theirs, 0, 0, 0);
    ASSERT_EQ(game_state.selected_unit, theirs);
    lines.shown.clear();
    send_from_peer(from_peer(MPP_UNSELECT));
    EXPECT_EQ(MPP_check_messages(), 0);
    map_screen_slot.install(nullptr);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(lines.shown, std::vector<int>{-1}) << "the hex lines are emptied";
    EXPECT_EQ(lines.refreshed, std::vector<int>{-1});
}

TEST_F(Mpp, RepliesAreCountedAndADifferentChecksumIsReported) {
    open_logs();
    turn_to(0);
    select_unit(mine, 0, 0, 0);
    unit_actions.move_unit(mine, hex(4, 8));
    const std::vector<Got> sent = drain_peer();
    ASSERT_EQ(sent.size(), 1u);
    MppMessage reply = sent[0].message();
    reply.set(MO_TYPE, MPP_REPLY);
    send_from_peer(reply);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 0);
    EXPECT_EQ(mpp_ring[0].replied_mask, 1u << 1);
    EXPECT_EQ(mpp_desync_count, 0);
    EXPECT_TRUE(drain_peer().empty());

    // The same reply again, but with another checksum: one desynchronisation report per player.
    mpp_ring[0].replies_outstanding = 1;
    mpp_ring[0].replied_mask = 0;
    reply.set(MO_UNIT_MAP_CHECKSUM, reply.get(MO_UNIT_MAP_CHECKSUM) + 1);
    send_from_peer(reply);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mpp_desync_count, 1);
    const std::vector<Got> reports_sent = drain_peer();
    ASSERT_EQ(reports_sent.size(), static_cast<size_t>(NumPlayers));
    EXPECT_EQ(reports_sent[1].message().type(), MPP_DESYNC);
    EXPECT_EQ(reports_sent[1].message().get(MO_P1), players[1].race);
    EXPECT_EQ(mpp_ring[0].message.get(MO_UNIT_MAP_CHECKSUM), sent[0].message().get(MO_UNIT_MAP_CHECKSUM))
        << "the copy keeps its checksum for the next machine's reply";

    // A reply naming a slot outside the ring, or a copy that was replaced, is not compared.
    for (int32_t sequence : {-1, 150, 100000}) {
        MppMessage bad = reply;
        bad.set(MO_SEQUENCE, sequence);
        send_from_peer(bad);
    }
    MppMessage late = reply;
    late.set(MO_SERIAL, 9999);
    send_from_peer(late);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mpp_desync_count, 1);
    // What the other machine sent wrong is a line about its message, not a report of a fault here.
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("MPP: message dropped (MPP_REPLY 14): a reply to no message of the ring"), std::string::npos);
    EXPECT_NE(log.find("MPP: message dropped (MPP_REPLY 14): a reply to a message this machine no longer holds"),
              std::string::npos);
}

// A reply counts only when it answers a message this machine sent, from the machine it went to, and
// once: a copy from a machine that plays no race, a second answer and the answer to a message sent
// to another machine are refused and compared with nothing.
TEST_F(Mpp, OnlyTheMachineAMessageWentToAnswersItAndOnlyOnce) {
    std::unique_ptr<net::DirectPlay> third = net::make_local_play(hub);
    ASSERT_EQ(third->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
    DPID third_id = 0;
    ASSERT_EQ(third->CreatePlayer(&third_id, "third", "third"), net::DP_OK);
    drain_peer();
    turn_to(0);
    select_unit(mine, 0, 0, 0);
    unit_actions.move_unit(mine, hex(4, 8));
    const std::vector<Got> sent = drain_peer();
    ASSERT_EQ(sent.size(), 1u);
    MppMessage answer = sent[0].message();
    answer.set(MO_TYPE, MPP_REPLY);
    MppMessage forged = answer;
    forged.set(MO_UNIT_MAP_CHECKSUM, forged.get(MO_UNIT_MAP_CHECKSUM) + 1);
    auto from_third = [&](const MppMessage& m) {
        ASSERT_EQ(third->Send(third_id, mpp_local_id, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    };

    from_third(forged);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 1) << "a machine that plays no race was not waited for";
    send_from_peer(answer);
    send_from_peer(forged);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(mpp_ring[0].replies_outstanding, 0);
    EXPECT_EQ(mpp_ring[0].replied_mask, 1u << 1);
    EXPECT_EQ(mpp_desync_count, 0) << "neither the stranger's copy nor a second answer is compared";
    EXPECT_TRUE(drain_peer().empty()) << "no difference is reported";

    // A message for the third machine alone: the other player's answer to it does not count.
    MppSentCopy& copy = mpp_alloc_msg(MPP_SELECT);
    copy.replies_outstanding = mpp_dp_send(copy.message, third_id);
    EXPECT_EQ(copy.sent_to, third_id);
    MppMessage other = copy.message;
    other.set(MO_TYPE, MPP_REPLY);
    other.set(MO_UNIT_MAP_CHECKSUM, 5);
    send_from_peer(other);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(copy.replies_outstanding, 1);
    EXPECT_EQ(copy.replied_mask, 0u);
    EXPECT_EQ(mpp_desync_count, 0);
}

// A war that cannot be built here leaves no network game and no turn to play: the set-up screen
// (which start_war shows) says why.
TEST_F(Mpp, AWarTheHostStartedThatCannotBeBuiltHereStartsNoTurn) {
    struct FailingWar : ScreensPort {
        int start_war() override { return -1; }
    } screens;
    const test::InstalledPort screens_installed(screens_slot, &screens);
    game_state.flags &= ~GF_NETWORK;
    mpp_game_begun = 0;
    main_state = st_netplay_setup;
    MppMessage start = from_peer(MPP_START_WAR);
    start.set_text(MO_VERSION, MO_VERSION_SIZE, mpp_version_text());
    send_from_peer(start);
    MPP_check_messages();
    screens_slot.install(nullptr);
    EXPECT_EQ(mpp_start_failed, 1);
    EXPECT_NE(main_state, st_turn_control);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
}

TEST_F(Mpp, ASeedPutsTheGeneratorAndItsCountersInStepAndAReplysSeedIsNotApplied) {
    seed_random(777);
    for (int i = 0; i < 5; ++i)
        random_range(0, 100);
    MppMessage sent = from_peer(MPP_NULL_MSG);
    mpp_sync_seed(sent);
    const RandomSnapshot sender = random_save();
    ASSERT_NE(sent.get(MO_SEED), 0);

    seed_random(31337); // the receiver's generator went its own way meanwhile
    random_range(0, 100);
    send_from_peer(sent);
    EXPECT_EQ(MPP_check_messages(), 0);
    const RandomSnapshot receiver = random_save();
    EXPECT_EQ(receiver.state, sender.state);
    EXPECT_EQ(receiver.count, sender.count);
    EXPECT_EQ(receiver.checksum, sender.checksum);
    EXPECT_EQ(receiver.last, sender.last);

    // A reply carries the seed its message was sent with; the sender used it already.
    random_range(0, 100);
    const RandomSnapshot before = random_save();
    MppMessage reply = sent;
    reply.set(MO_TYPE, MPP_REPLY);
    send_from_peer(reply);
    reports.clear();
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_TRUE(reports.codes().empty()) << "this machine never sent the message, and refuses the reply";
    EXPECT_EQ(random_save().state, before.state);
}

TEST_F(Mpp, TheRingWrapsAfter150Messages) {
    for (int i = 0; i < 150; ++i)
        MPP_null_msg();
    MPP_null_msg();
    EXPECT_EQ(mpp_ring[0].message.get(MO_SERIAL), 150);
    EXPECT_EQ(mpp_ring[0].message.get(MO_SEQUENCE), 0);
    EXPECT_EQ(mpp_next_slot, 1);
    EXPECT_FALSE(reports.saw(3468)) << "unanswered types expect no reply";
    mpp_send_request_race(0, "a name that is much longer than twenty-three", 0);
    const MppSentCopy& copy = mpp_ring[1];
    EXPECT_EQ(copy.replies_outstanding, 0);
    EXPECT_EQ(copy.message.text(MO_RACE_NAME, MO_RACE_NAME_SIZE), "a name that is much lon");
    EXPECT_EQ(copy.message.bytes[55], 0);
}

TEST_F(Mpp, APlayerWhoLeavesDuringHisTurnIsPlayedByTheComputer) {
    main_state = st_get_events;
    peer->Release(); // the other machine hosted: its players are gone and the session is lost
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(players[1].human, 0);
    EXPECT_EQ(players[0].human, 1);
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE) << "the wait for the lost machine ends";
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(mpp_session_broken, 1);
    EXPECT_TRUE(notice_holds("The network game was lost: the computer plays the Dragonian side."))
        << "told over whatever screen comes next, with the side it names";
}

// A watching machine plays no side: once the host is gone the computer plays every side, and the
// notice names them all.
TEST_F(Mpp, AWatcherLeftAloneIsToldEverySideTheComputerNowPlays) {
    mpp_local_player_index = -1;
    players[0].human = 1;
    main_state = st_get_events;
    peer->Release();
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_TRUE(notice_holds("The network game was lost: the computer plays the Vevozor and Dragonian sides."))
        << notice_text();
}

// A watcher shows the other machines' landings. When the host is lost in the middle of one, nothing
// more of it comes: the landing ends as its launch would have ended it, and the notice stands over
// the watcher's own space map, not over the landing page of the side the computer now plays.
TEST_F(Mpp, AWatcherLeftAloneInAnotherSidesLandingGoesBackToItsOwnView) {
    struct Landings : ScreensPort {
        std::vector<std::string> calls;
        void enter_landing_screen() override { calls.push_back("enter"); }
        void launch_ai_transport(int shown) override { calls.push_back("launch " + std::to_string(shown)); }
    } screens;
    const test::InstalledPort screens_installed(screens_slot, &screens);
    mpp_local_player_index = -1;
    // A machine with nobody of its own to show hides nothing of the others.
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    world->show(space_map);
    game_state.space_player_state = TC_SPACE_DO_TURN;
    Unit* transport = new_transport_beside_planet();
    ASSERT_NE(transport, nullptr);
    MppMessage drop = from_peer(MPP_DROP_TRANSPORT, transport);
    drop.set(MO_P0, hex(17, 17)); // the planet's landing zone
    send_from_peer(drop);
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_EQ(landing_transport, transport);
    ASSERT_EQ(drop_shown, 1) << "the landing is shown here";
    ASSERT_EQ(current_map, planet);

    peer->Release();
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(landing_transport, nullptr);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"enter", "launch 1"}));
    EXPECT_TRUE(notice_holds("The network game was lost")) << notice_text();
    EXPECT_TRUE(world_valid());
}

// A machine that goes on alone leaves its session as every way out of a network game does: nothing
// of it is handled any more, the host hears at once that it left (where the host is still there),
// and the next network game of this machine starts from no session of this one.
TEST_F(Mpp, AMachineThatGoesOnAloneLeavesItsSession) {
    enum How { HOST_LOST, DROPPED, DIFFERS };
    const struct {
        const char* name;
        How how;
        const char* told;
    } cases[] = {
        {"the host left", HOST_LOST, "The network game was lost"},
        {"the host dropped this machine", DROPPED, "The host dropped this machine"},
        {"this machine's world differs from the host's", DIFFERS, "This game differs from the host's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mpp_game_begun = 1;
        const DPID me = mpp_local_id;
        if (c.how == DIFFERS) {
            MppMessage word = from_peer(MPP_DESYNC);
            word.set(MO_P0, -1);
            word.set(MO_P1, -1);
            word.set(MO_P2, mpp_world_checksum() + 1);
            word.set(MO_P3, DESYNC_LEAVE);
            ASSERT_EQ(peer->Send(peer_id, me, net::DPSEND_GUARANTEE, word.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        } else {
            if (c.how == DROPPED) {
                ASSERT_NO_FATAL_FAILURE(send_drop_notice());
                MPP_check_messages();
            }
            peer->Release();
        }
        EXPECT_EQ(MPP_check_messages(), 0);
        ASSERT_TRUE(notice_holds(c.told)) << notice_text();
        EXPECT_FALSE(game_state.flags & GF_NETWORK);
        EXPECT_FALSE(net_port().net_session_open()) << "the session is still open";
        EXPECT_EQ(mpp_slot_count, 0) << "the race slots of the game left";
        EXPECT_EQ(MPP_check_messages(), 0) << "a poll after it handles nothing";
        if (c.how == DIFFERS) {
            // The host is still there: it hears that this machine's player left.
            const auto word = [](const Got& f, size_t i) {
                return static_cast<uint32_t>(f.bytes[4 * i] | (f.bytes[4 * i + 1] << 8) | (f.bytes[4 * i + 2] << 16) |
                                             (static_cast<uint32_t>(f.bytes[4 * i + 3]) << 24));
            };
            bool told = false;
            for (const Got& f : drain_peer())
                told = told || (f.from == 0 && f.bytes.size() >= 8 && word(f, 0) == net::DPSYS_DELETEPLAYER &&
                                word(f, 1) == me);
            EXPECT_TRUE(told) << "the host did not hear that this machine left";
        }
        EXPECT_TRUE(world_valid());
    }
}

// A machine that goes on alone keeps what its player set, whichever way each setting stood, and the
// ground war being played is worked out again for a game of this machine: one in which no local
// human takes part is hidden (the space map shown, the planet still the map played) unless computer
// ground wars are shown.
TEST_F(Mpp, AMachineThatGoesOnAloneKeepsItsSettingsAndHidesAComputerOnlyGroundWar) {
    struct Setting {
        const char* name;
        uint32_t GameState::*word;
        uint32_t bit;
    };
    const Setting settings[] = {
        {"fast", &GameState::flags, GF_FAST},
        {"supply", &GameState::flags, GF_SUPPLY},
        {"sound effects", &GameState::flags, GF_SOUND_EFFECTS},
        {"music", &GameState::flags, GF_MUSIC},
        {"no sound", &GameState::flags, GF_NO_SOUND},
        {"hide computer moves", &GameState::flags, GF_HIDE_COMPUTER_MOVES},
        {"autosave", &GameState::flags, GF_AUTOSAVE},
        {"no computer centring", &GameState::flags, GF_NO_AI_CENTRING},
        {"tech levels", &GameState::flags, GF_SHOW_TECH_LEVELS},
        {"long range", &GameState::flags, GF_LONG_RANGE_NAV},
        {"skimmers in front", &GameState::flags, GF_SKIMMERS_IN_FRONT},
        {"computer ground wars shown", &GameState::flags2, GF2_SHOW_AI_GROUND},
        {"superfast", &GameState::flags2, GF2_SUPERFAST},
        {"computer war", &GameState::flags2, GF2_AIWAR},
        {"computer autosave", &GameState::flags2, GF2_AI_AUTOSAVE},
        {"resource points only", &GameState::flags2, GF2_RP_ONLY},
        {"all tech", &GameState::flags2, GF2_ALL_TECH},
        {"map animation", &GameState::flags2, GF2_MAP_ANIMATION},
    };
    struct Case {
        const char* who;
        bool watcher;
        bool ground_shown; // SHOWAIGROUND
        bool hidden;       // the space map is shown afterwards, the planet still played
    };
    const Case cases[] = {
        {"a watcher, computer ground wars not shown", true, false, true},
        {"a watcher, computer ground wars shown", true, true, false},
        {"a player whose side is on the planet", false, false, false},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case& k = cases[c];
        SCOPED_TRACE(k.who);
        TearDown();
        SetUp();
        if (k.watcher) mpp_local_player_index = -1;
        // Every setting stands one way in one case and the other way in the next.
        for (size_t i = 0; i < std::size(settings); ++i) {
            uint32_t& word = game_state.*settings[i].word;
            if ((i + c) % 2 == 0)
                word |= settings[i].bit;
            else
                word &= ~settings[i].bit;
        }
        if (k.ground_shown)
            game_state.flags2 |= GF2_SHOW_AI_GROUND;
        else
            game_state.flags2 &= ~GF2_SHOW_AI_GROUND;
        game_state.sound_volume = 30 + static_cast<int>(c);
        game_state.music_volume = 60 - static_cast<int>(c);
        game_state.flags2 &= ~GF2_LOCAL_TURN;
        // The other side's ground turn on the planet, shown here as a network machine shows it.
        ASSERT_EQ(current_view, planet->view);
        const GameState before = game_state;

        peer->Release();
        EXPECT_EQ(MPP_check_messages(), 0);
        ASSERT_FALSE(game_state.flags & GF_NETWORK);
        ASSERT_TRUE(notice_holds("The network game was lost")) << notice_text();
        for (const Setting& s : settings)
            EXPECT_EQ(game_state.*s.word & s.bit, before.*s.word & s.bit) << s.name;
        EXPECT_EQ(game_state.sound_volume, before.sound_volume);
        EXPECT_EQ(game_state.music_volume, before.music_volume);
        EXPECT_FALSE(game_state.flags2 & GF2_LOCAL_TURN) << "no turn is this machine's in the network's sense";
        EXPECT_EQ((game_state.flags & GF_AI_ONLY_GROUND_WAR) != 0, k.hidden);
        EXPECT_EQ(current_view, k.hidden ? space_map.view : planet->view);
        EXPECT_EQ(current_map, planet) << "the planet's ground turn goes on";
        EXPECT_TRUE(world_valid());
    }
}

// A watching machine answers nothing and says nothing at an end of turn; the host tells it its own
// world there, and a watcher whose world differed there leaves the network game and goes on alone,
// told why; one that agreed plays on.
TEST_F(Mpp, AWatcherWhoseWorldDiffersFromTheHostsAtAnEndOfTurnLeavesAndIsTold) {
    for (const bool differs : {false, true}) {
        SCOPED_TRACE(differs ? "differs" : "agrees");
        game_state.flags |= GF_NETWORK;
        mpp_local_slot = -1;
        mpp_local_player_index = -1;
        main_state = st_get_events;
        MppMessage end = from_peer(MPP_END_TURN);
        end.set(MO_SERIAL, differs ? 78 : 77);
        end.set(MO_SEQUENCE, differs ? 8 : 7);
        end.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
        end.set(MO_WORLD_CHECKSUM_SET, 1);
        const int32_t mine = mpp_world_checksum();
        send_from_peer(end);
        drain_peer();
        MPP_check_messages();
        ASSERT_EQ(main_state, st_turn_control) << "the end of turn was replayed";
        EXPECT_TRUE(drain_peer().empty()) << "a watcher answers nothing and has no say";
        // The map screen waits for events again.
        main_state = st_get_events;
        leave_event_loop = 0;
        MppMessage verdict = from_peer(MPP_DESYNC);
        verdict.set(MO_P0, -1);
        verdict.set(MO_P1, -1);
        verdict.set(MO_P2, differs ? mine + 1 : mine);
        verdict.set(MO_P3, DESYNC_VERDICT);
        verdict.set(MO_UNIT_ID, static_cast<int32_t>(peer_id));
        verdict.set(MO_TARGET_ID, end.get(MO_SERIAL));
        ASSERT_EQ(peer->Send(peer_id, mpp_local_id, net::DPSEND_GUARANTEE, verdict.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
        MPP_check_messages();
        EXPECT_EQ((game_state.flags & GF_NETWORK) == 0, differs);
        EXPECT_EQ(notice_holds("This game differs from the host's"), differs) << notice_text();
    }
}

// A machine other than the host does not hand the departed player's side over by its own view of
// whose turn runs, which may be ahead of the host's order: the host's word hands it over where it
// comes, and only a word from the host that names another side than this machine's own does.
TEST_F(Mpp, ADeletedPlayerFreesHisSlotAndTheHostsWordHandsHisSideToTheComputer) {
    main_state = st_get_events;
    game_state.ground_player_type = PT_REMOTE_HUMAN;
    const int32_t ground_state = game_state.ground_player_state;
    const int32_t space_state = game_state.space_player_state;
    const uint32_t words[2] = {net::DPSYS_DELETEPLAYER, peer_id};
    handle_system_message(reinterpret_cast<const uint8_t*>(words), sizeof words);
    EXPECT_EQ(find_player_slot(peer_id), -1);
    EXPECT_EQ(players[1].human, 1) << "the side changes hands where the host says";
    EXPECT_TRUE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(mpp_session_broken, 1);
    EXPECT_EQ(game_state.ground_player_state, ground_state) << "the turn ended before the host's end of turn";
    EXPECT_EQ(game_state.space_player_state, space_state);
    EXPECT_EQ(main_state, st_get_events);
    const uint8_t short_message[3] = {5, 0, 0};
    handle_system_message(short_message, sizeof short_message);

    // Words that name no side, or this machine's own, hand nothing over.
    for (const int32_t race : {-1, NUM_RACES, 6, 0}) {
        SCOPED_TRACE(race);
        MppMessage word = from_peer(MPP_DESYNC);
        word.set(MO_P0, race);
        word.set(MO_P1, -1);
        word.set(MO_P2, -1);
        word.set(MO_P3, DESYNC_TAKEN_OVER);
        EXPECT_EQ(handle_message(peer_id, word.bytes.data(), MPP_MSG_SIZE), 1);
        EXPECT_EQ(players[0].human, 1);
        EXPECT_EQ(players[1].human, 1);
        EXPECT_FALSE(notice_holds("A player has left the game")) << notice_text();
    }
    MppMessage word = from_peer(MPP_DESYNC);
    word.set(MO_P0, 1);
    word.set(MO_P1, -1);
    word.set(MO_P2, -1);
    word.set(MO_P3, DESYNC_TAKEN_OVER);
    EXPECT_EQ(handle_message(peer_id, word.bytes.data(), MPP_MSG_SIZE), 1);
    EXPECT_EQ(players[1].human, 0);
    EXPECT_EQ(player_type_of(1), PT_REMOTE_HUMAN) << "played by the host, replayed here";
    EXPECT_EQ(game_state.ground_player_type, PT_REMOTE_HUMAN);
    EXPECT_EQ(game_state.ground_player_state, ground_state) << "the host's computer ends the turn";
    EXPECT_TRUE(notice_holds("A player has left the game")) << "told over whatever screen comes next";
    EXPECT_TRUE(notice_holds("the computer plays the Dragonian side.")) << "the side is named by its whole name";
    EXPECT_EQ(mpp_desync_count, 0) << "the host's word is no report of a difference";
}

// The machine of a player whose race was destroyed leaves as a watcher does: no side to take over,
// no notice, and the session is not broken.
TEST_F(Mpp, APlayerWhoseRaceWasDestroyedLeavesQuietly) {
    main_state = st_get_events;
    players[1].eliminated = 1;
    const uint32_t words[2] = {net::DPSYS_DELETEPLAYER, peer_id};
    handle_system_message(reinterpret_cast<const uint8_t*>(words), sizeof words);
    EXPECT_EQ(find_player_slot(peer_id), -1);
    EXPECT_TRUE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(mpp_session_broken, 0);
    EXPECT_FALSE(notice_holds("A player has left the game")) << notice_text();
}

// The host hands the side of a player who left in its ground turn to the computer where it handles
// the departure: it tells every machine so, and its computer plays the rest of that ground turn and
// ends it with an end of turn that carries its world's checksum.
TEST_F(Mpp, TheHostsComputerPlaysOnTheTurnOfAPlayerWhoLeftInItAndTellsTheOthers) {
    main_state = st_get_events;
    game_state.flags |= GF_HOST;
    game_state.space_player_type = game_state.ground_player_type = PT_REMOTE_HUMAN;
    drain_peer();
    const uint32_t words[2] = {net::DPSYS_DELETEPLAYER, peer_id};
    handle_system_message(reinterpret_cast<const uint8_t*>(words), sizeof words);
    EXPECT_EQ(players[1].human, 0);
    EXPECT_EQ(game_state.ground_player_type, PT_AI) << "the computer plays on the ground turn";
    EXPECT_EQ(main_state, st_turn_control);
    turn_control_step();
    EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
    std::vector<int> sent;
    for (const Got& g : drain_peer()) {
        if (!g.is_game_message()) continue;
        const MppMessage m = g.message();
        sent.push_back(m.type());
        if (m.type() == MPP_DESYNC) {
            EXPECT_EQ(m.get(MO_P3), DESYNC_TAKEN_OVER);
            EXPECT_EQ(m.get(MO_P0), 1) << "the word names the side's race";
        }
        if (m.type() == MPP_END_TURN) {
            EXPECT_EQ(m.get(MO_WORLD_CHECKSUM_SET), 1);
        }
    }
    EXPECT_EQ(sent, (std::vector<int>{MPP_DESYNC, MPP_END_TURN})) << "the word comes before the computer's moves";
}

// What the checks of a received message let through is refused where it is replayed, by the
// action's own first test, with the one code of that refusal: a load or an unload with no landing
// under way, a landing by a unit that is no transport. (A reply to no message this machine holds is
// the sender's fault: a counted log line about it, no report.)
TEST_F(Mpp, EachRefusalOfAReplayedMessageGivesItsCode) {
    const struct {
        const char* what;
        int type;
        Unit* unit;
        std::vector<int> codes;
    } cases[] = {
        {"a load with no landing under way", MPP_LOAD_UNIT, theirs, {3224}},
        {"an unload with no landing under way", MPP_UNLOAD_UNIT, theirs, {3216}},
        {"a landing by a unit that is no transport", MPP_DROP_TRANSPORT, theirs, {3228, 4005}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const State before = state();
        reports.clear();
        handle_message(peer_id, from_peer(c.type, c.unit).bytes.data(), MPP_MSG_SIZE);
        EXPECT_TRUE(reports.were(c.codes));
        game_state.selected_unit = before.selected; // the replay selected the unit it names
        EXPECT_EQ(state(), before) << "refused with nothing changed";
        drain_peer();
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(Mpp, RandomAndShortMessagesNeverBreakTheWorld) {
    uint32_t x = 12345;
    auto next = [&] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    std::vector<int32_t> ids = {mine->id, theirs->id, 0, -1, 99999};
    for (int round = 0; round < 3000; ++round) {
        MppMessage m;
        for (auto& b : m.bytes)
            b = static_cast<uint8_t>(next());
        m.set(MO_TYPE, static_cast<int32_t>(next() % 44) - 2);
        if (next() % 2) m.set(MO_UNIT_ID, ids[next() % ids.size()]);
        if (next() % 2) m.set(MO_TARGET_ID, ids[next() % ids.size()]);
        if (next() % 2) m.set(MO_P0, static_cast<int32_t>(next() % 500) - 50);
        if (next() % 4 == 0) m.set(MO_MAP_INDEX, static_cast<int32_t>(next() % 4) - 2);
        if (m.type() == MPP_START_GAME || m.type() == MPP_START_WAR || m.type() == MPP_SAVE_GAME) continue;
        const uint32_t size = next() % 5 == 0 ? next() % 200 : MPP_MSG_SIZE;
        reports.clear();
        handle_message(peer_id, m.bytes.data(), size);
        // What of such messages the checks let through is refused where it is replayed, with the
        // code of its type's refusal (EachRefusalOfAReplayedMessageGivesItsCode): nothing else.
        if (!reports.codes().empty()) {
            const std::vector<int> got = reports.codes();
            const bool refused = (m.type() == MPP_LOAD_UNIT && reports.were({3224})) ||
                                 (m.type() == MPP_UNLOAD_UNIT && reports.were({3216})) ||
                                 (m.type() == MPP_DROP_TRANSPORT && reports.were({3228, 4005}));
            EXPECT_TRUE(refused) << "message " << mpp_type_name(m.type()) << " reported "
                                 << testing::PrintToString(got);
        }
        drain_peer();
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~GF_HOST;
        if (!mine->type || mine->magic != UNIT_MAGIC) break;
    }
    leave_event_loop = 0;
    EXPECT_TRUE(world_valid());
}

TEST_F(Mpp, DplayResultNamesAndExactSessionNames) {
    EXPECT_STREQ(dplay_error_name(net::DPERR_INVALIDPLAYER), "DPERR_INVALIDPLAYER");
    EXPECT_STREQ(dplay_error_name(0x12345), "12345");
    mpp_session_count = 1;
    std::strcpy(mpp_sessions[0].name, "ABC");
    EXPECT_EQ(mpp_join_session_by_name("AB"), -1) << "a name picks only the session of that name";
}

TEST_F(Mpp, WarRacesTakeTheHighestStartingLevelOfTheHumanRaces) {
    WarSetup& w = game_state.war_setup;
    for (MppPlayerSlot& s : mpp_slots)
        s.in_use = 0;
    mpp_slots[0].in_use = mpp_slots[0].human = 1;
    mpp_slots[2].in_use = mpp_slots[2].human = 1;
    mpp_slots[3].in_use = 1;
    mpp_slots[3].human = 0;
    w.RP[0] = 1;
    w.RP[2] = 3;
    w.RP[3] = 2;
    mpp_set_war_races();
    EXPECT_EQ(w.RP[0], 3);
    EXPECT_EQ(w.RP[2], 3);
    EXPECT_EQ(w.RP[3], 2);
    EXPECT_EQ(w.race_present[1], 0);
    EXPECT_EQ(w.race_present[3], 1);
    EXPECT_EQ(w.race_human[3], 0);
}

// The host's network war is played by the starting RP levels that its human slots raise; the set-up
// its player chose stays his: log\pref.dat written meanwhile keeps it, and he has it back when
// the network game goes.
TEST_F(Mpp, TheHostsPreferencesKeepTheStartingLevelsItsPlayerChose) {
    for (MppPlayerSlot& s : mpp_slots)
        s.in_use = 0;
    mpp_slots[0].in_use = mpp_slots[0].human = 1;
    mpp_slots[2].in_use = mpp_slots[2].human = 1;
    WarSetup own;
    set_war_setup_defaults(own);
    own.RP[0] = 1;
    own.RP[2] = 3;
    own.race_present[5] = 1;
    game_state.war_setup = own;
    mpp_set_war_races();
    ASSERT_EQ(game_state.war_setup.RP[0], 3) << "the network war";
    ASSERT_EQ(game_state.war_setup.race_present[5], 0) << "the network war";

    platform::ensure_game_folders();
    save_preferences();
    const std::string bytes = folder.read("log/pref.dat");
    ASSERT_EQ(bytes.size(), PREFERENCES_SIZE);
    Preferences written;
    ByteReader r(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    read_preferences(r, written);
    EXPECT_EQ(written.war_setup.RP[0], 1);
    EXPECT_EQ(written.war_setup.RP[2], 3);
    EXPECT_EQ(written.war_setup.race_present[5], 1);
    EXPECT_EQ(written.war_setup.race_present[2], 0);

    give_back_player_settings();
    EXPECT_EQ(game_state.war_setup.RP[0], 1) << "after the network game";
    EXPECT_EQ(game_state.war_setup.race_present[5], 1) << "after the network game";
}

// The host draws the war's map folder once; every other machine builds the war from the folder the
// set-up message carries. The set-up is held for the war's start: until then this machine's player
// keeps his own.
TEST_F(Mpp, AReceivedWarSetUpCarriesTheMapFolder) {
    game_state.flags &= ~GF_NETWORK; // the host sends the set-up before the game starts
    set_war_setup_defaults(game_state.war_setup);
    MppMessage m = from_peer(MPP_WAR_SETUP);
    std::vector<uint8_t> image;
    ByteWriter w(image);
    WarSetup s;
    set_war_setup_defaults(s);
    s.mapsize = 3;
    write_war_setup(w, s);
    std::memcpy(m.bytes.data() + MO_WAR_SETUP, image.data(), image.size());
    m.set(MO_WAR_MAP_VARIANT, 3);
    war_map_variant = 0;
    send_from_peer(m);
    MPP_check_messages();
    EXPECT_EQ(war_map_variant, 3);
    EXPECT_EQ(war_map_folder(s.mapsize, war_map_variant), "warlg3");
    EXPECT_EQ(game_state.war_setup.mapsize, 1) << "the player's own until the war starts";
    war_map_variant = 0;
}

TEST_F(Mpp, SetUpDumpsGoToTheDebugLogOnlyAtTheTraceLevels) {
    open_logs();
    game_state.log_level = 1;
    dump_war_setup();
    dump_players();
    EXPECT_EQ(folder.read("log/debug.log").find("Players"), std::string::npos);
    game_state.log_level = 2;
    dump_war_setup();
    dump_players();
    const std::string log = folder.read("log/debug.log");
    EXPECT_NE(log.find("War setup:"), std::string::npos);
    EXPECT_NE(log.find("Players: 2"), std::string::npos);
    EXPECT_EQ(log.find("slot 0:"), std::string::npos) << "the slots only from level 4";
    game_state.log_level = 4;
    dump_players();
    EXPECT_NE(folder.read("log/debug.log").find("slot 0: race 0 in use 1"), std::string::npos);
}

// --- The host's settings that change the world --------------------------------------------------

class HostSettings : public test::HeadlessTest {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        ASSERT_TRUE(load_unit_types());
        index_unit_types();
        compute_tech_ranges();
    }
    void TearDown() override {
        for (auto& d : game_state.deadly_races)
            d = 0;
        release_unit_types();
        test::HeadlessTest::TearDown();
    }
    static int ray_defense_of(int race) {
        for (int i = 0; i < unit_type_count; ++i)
            if (unit_types[i].race == race && !unit_types[i].ground) return unit_types[i].ray_defense;
        return -1;
    }
};

TEST_F(HostSettings, TheHostsGeneratorAndDeadlyRacesHoldOnEveryMachine) {
    const int plain = ray_defense_of(2);
    ASSERT_NE(plain, 50);
    // The host: its own RANDOM seeding and a DEADLY race 2.
    seed_random(987654);
    random_range(0, 100);
    game_state.deadly_races[2] = 1;
    MppMessage start;
    mpp_put_host_settings(start);
    const RandomSnapshot host = random_save();
    game_state.deadly_races[2] = 0;
    game_state.deadly_races[5] = 1; // this machine's own line, which the host's replaces

    seed_random(42);
    mpp_apply_host_settings(start);
    const RandomSnapshot here = random_save();
    EXPECT_EQ(here.state, host.state);
    EXPECT_EQ(here.count, host.count);
    EXPECT_EQ(here.checksum, host.checksum);
    EXPECT_EQ(game_state.deadly_races[2], 1);
    EXPECT_EQ(game_state.deadly_races[5], 0);
    EXPECT_EQ(ray_defense_of(2), 50);
    EXPECT_NE(ray_defense_of(5), 50) << "the types were read again without this machine's DEADLY race";

    MppMessage none;
    mpp_put_host_settings(none);
    none.set(MO_HOST_DEADLY, 0);
    mpp_apply_host_settings(none);
    EXPECT_EQ(ray_defense_of(2), plain);
}

// Everything a game starts from that a player may have set otherwise on another machine, and a
// second set of values apart from it in every field.
GameStart start_of_host() {
    GameStart s;
    s.ai_skill = 4;
    s.ai_rp_percent = 200;
    s.flags = 0; // no supply rule
    s.flags2 = GF2_RP_ONLY | GF2_AIWAR;
    s.deadly_races[2] = 1;
    return s;
}

GameStart start_of_joiner() {
    GameStart s;
    s.ai_skill = 1;
    s.ai_rp_percent = 75;
    s.flags = GF_SUPPLY;
    s.flags2 = 0;
    return s;
}

void expect_start(const GameStart& want, const char* what) {
    const GameStart got = game_start_of(game_state);
    EXPECT_EQ(got.ai_skill, want.ai_skill) << what;
    EXPECT_EQ(got.ai_rp_percent, want.ai_rp_percent) << what;
    EXPECT_EQ(got.flags, want.flags) << what;
    EXPECT_EQ(got.flags2, want.flags2) << what;
    EXPECT_TRUE(std::equal(std::begin(got.deadly_races), std::end(got.deadly_races), std::begin(want.deadly_races)))
        << what;
}

TEST_F(HostSettings, AJoinerPlaysByWhatTheHostsGameStartsFromForThatGameOnly) {
    const int plain = ray_defense_of(2);
    put_game_start(start_of_host(), game_state);
    MppMessage start;
    mpp_put_host_settings(start);
    put_game_start(start_of_joiner(), game_state);

    mpp_apply_host_settings(start);
    expect_start(start_of_host(), "in the network game");
    EXPECT_EQ(ray_defense_of(2), 50) << "the unit types follow the host's DEADLY race";

    // The preferences written meanwhile keep the player's own.
    platform::ensure_game_folders();
    save_preferences();
    const std::string bytes = folder.read("log/pref.dat");
    ASSERT_EQ(bytes.size(), PREFERENCES_SIZE);
    Preferences written;
    ByteReader r(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    read_preferences(r, written);
    EXPECT_EQ(written.ai_skill, start_of_joiner().ai_skill);
    EXPECT_EQ(written.flags[1], 1) << "supply";
    EXPECT_EQ(written.flags[7], 0) << "RPs Only";

    // The network game's world goes: the next game is the player's own, DEADLY races too.
    give_back_player_settings();
    expect_start(start_of_joiner(), "after the network game");
    EXPECT_EQ(ray_defense_of(2), plain);
}

TEST_F(HostSettings, WhatThePlayerChoosesAfterTheNetworkGameIsHisOwn) {
    put_game_start(start_of_host(), game_state);
    MppMessage start;
    mpp_put_host_settings(start);
    put_game_start(start_of_joiner(), game_state);
    mpp_apply_host_settings(start);

    // On the Battles screen: another skill and RPs Only switched off again; the prestige scale untouched.
    game_state.ai_skill = 3;
    player_chose_start_settings(START_AI_SKILL, 0);
    game_state.flags2 &= ~GF2_RP_ONLY;
    player_chose_start_settings(0, GF2_RP_ONLY);
    give_back_player_settings();
    GameStart want = start_of_joiner();
    want.ai_skill = 3;
    expect_start(want, "the next game");
}

TEST(GameStartMessage, AStartOutsideWhatAProgramSendsIsRefusedWhole) {
    MppMessage m;
    mpp_put_game_start(m, start_of_host());
    GameStart read;
    ASSERT_TRUE(mpp_read_game_start(m, read));
    EXPECT_EQ(read.ai_skill, 4);
    EXPECT_EQ(read.ai_rp_percent, 200);
    EXPECT_EQ(read.flags2, GF2_RP_ONLY | GF2_AIWAR);
    EXPECT_EQ(read.deadly_races[2], 1);
    const struct {
        int offset;
        int32_t value;
    } cases[] = {
        {MO_HOST_AI_SKILL, -1},
        {MO_HOST_AI_SKILL, 5},
        {MO_HOST_AI_RP_PERCENT, -50},
        {MO_HOST_AI_RP_PERCENT, MAX_AI_RP_PERCENT + 1},
        {MO_HOST_FLAGS, static_cast<int32_t>(GF_SUPPLY | GF_NETWORK)},
        {MO_HOST_FLAGS2, static_cast<int32_t>(GF2_RP_ONLY | GF2_SUPERFAST)},
        {MO_HOST_DEADLY, 1 << 7},
    };
    for (const auto& c : cases) {
        MppMessage bad = m;
        bad.set(c.offset, c.value);
        GameStart kept = start_of_joiner();
        EXPECT_FALSE(mpp_read_game_start(bad, kept)) << c.offset << " " << c.value;
        EXPECT_EQ(kept.ai_skill, start_of_joiner().ai_skill) << "nothing of it is taken";
    }
}

// --- A network battle starts on a machine that joined --------------------------------------------

class NetworkStart : public test::HeadlessTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        test::reset_message_layer();
        ASSERT_TRUE(test::write_game_kit());
        install_ports();
        ASSERT_EQ(init_game_data(), 0);
        // The session of battle 0: the other machine hosts it and holds the second side.
        game_state.random_war = 0;
        game_state.scenario_index = 0;
        ASSERT_GT(NumScen, 0);
        ASSERT_NO_FATAL_FAILURE(join_peers_session(0));
        mpp_setup_players();
        ASSERT_EQ(MPP_request_race(0, "me"), 1);
        assign_race_to_player(peer_id, 1, "host");
    }
    void TearDown() override {
        leave_session();
        free_built_world();
        for (auto& d : game_state.deadly_races)
            d = 0;
        uninstall_ports();
        test::HeadlessTest::TearDown();
    }
    MppMessage start_message(const char* version) {
        MppMessage m;
        m.set(MO_TYPE, MPP_START_GAME);
        m.set(MO_SEED, 555);
        m.set_text(MO_VERSION, MO_VERSION_SIZE, version);
        seed_random(555);
        for (auto& d : game_state.deadly_races)
            d = 0;
        game_state.deadly_races[scenario_table[0].side_b] = 1;
        mpp_put_host_settings(m);
        game_state.deadly_races[scenario_table[0].side_b] = 0;
        seed_random(1);
        return m;
    }
    test::ReportRecorder reports;
};

TEST_F(NetworkStart, TheHostsStartBuildsTheBattleHereWithTheHostsSettings) {
    const MppMessage m = start_message(mpp_version_text());
    ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_TRUE(game_state.flags & GF_NETWORK);
    EXPECT_FALSE(game_state.flags & GF_HOST);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_GT(NumPlayers, 0);
    EXPECT_EQ(mpp_local_player(), player_index_of_race(scenario_table[0].side_a));
    EXPECT_EQ(game_state.deadly_races[scenario_table[0].side_b], 1) << "the host's DEADLY race holds here";
    // What the other machine got: this machine's player, its claim of slot 0, the answer to the start.
    std::vector<int32_t> types;
    for (const test::ReceivedFrame& f : test::received_frames(*peer))
        types.push_back(f.from == 0 ? -1 : f.bytes[0]);
    EXPECT_EQ(types, (std::vector<int32_t>{-1, MPP_REQUEST_RACE, MPP_REPLY}));
}

TEST_F(NetworkStart, TheBattlesSidesAreBuiltAsOnAFreshMachineWhateverThisOnePlayedAlone) {
    game_state.ai_rp_percent = 50;
    const MppMessage m = start_message(mpp_version_text());
    // A battle of computers alone played here before: Begin left AUTOPLAY on.
    game_state.autoplay = 1;
    ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_EQ(main_state, st_turn_control);
    const Scenario& s = scenario_table[0];
    for (int race : {s.side_a, s.side_b}) {
        const Player* p = player_of_race(race);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(s.prestige[race], 0);
        // The computer's starting prestige is scaled, a human side's as the battle gives it.
        EXPECT_EQ(p->prestige, s.human[race] ? s.prestige[race] : s.prestige[race] / 2) << "race " << race;
    }
}

TEST_F(NetworkStart, AStartWhoseGameStartIsOutOfRangeIsNotPlayed) {
    MppMessage m = start_message(mpp_version_text());
    m.set(MO_HOST_AI_SKILL, 9);
    ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(main_state, st_get_events);
    EXPECT_NE(game_state.ai_skill, 9);
}

TEST_F(NetworkStart, AStartFromAnotherBuildIsReportedAndNotPlayed) {
    const MppMessage m = start_message("another build");
    ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_TRUE(reports.saw(3555));
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(main_state, st_get_events);
}

// --- A network game starts as in a fresh program, whatever this one played before -------------------

// A game played on this machine alone before the network game: a battle against the computer, a war
// of one human and two computers, a battle of two humans at this machine, or a war saved at its
// human's second turn and loaded. Each is played by turn control, its humans' turns ended as End Turn
// ends them, until `ends` turns were ended; the last end is left where End Turn leaves it (the
// player's turn done, its end not yet played), as when the player then leaves the game for the
// network set-up. The network game it is compared with is this machine's first of the test, so that
// each case also starts a network game after another.
enum class Earlier { battle, war, hot_seat, load };
struct EarlierGameCase {
    const char* name;
    Earlier game;
    int ends;
};

// The map screen as the computer's moves find it, drawing nothing: turn control's steps run without
// pages here.
struct MapScreenUp : MapScreenPort {
    int main_screen_current() override { return 1; }
};

// The game played before, and whether the network game is a war (else a battle).
class NetworkStartAfterAGame : public NetworkStart,
                               public ::testing::WithParamInterface<std::tuple<EarlierGameCase, bool>> {
protected:
    void SetUp() override {
        NetworkStart::SetUp();
        map_screen_slot.install(&map_screen_up);
    }
    MapScreenUp map_screen_up;
    // This machine joins the other's session of a battle or a war again, and claims the first slot.
    void join_again(bool war) {
        leave_session();
        free_built_world();
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
        give_back_player_settings();
        ASSERT_NO_FATAL_FAILURE(join_peers_session(war ? 1 : 0));
        // The set-up's race slots are the session's battle's sides or the war's races.
        game_state.random_war = war ? 1 : 0;
        game_state.scenario_index = 0;
        mpp_setup_players();
        ASSERT_EQ(MPP_request_race(0, "me"), 1);
        assign_race_to_player(peer_id, 1, "host");
    }
    // Plays turn control on; each time a human's turn waits for its events, ends it, until `ends`
    // turns are ended. With `to_next_turn` the game goes on to the next human's turn and stops there.
    static void play_on(int ends, bool to_next_turn = false) {
        main_state = st_turn_control;
        for (int guard = 0; guard < 5000; ++guard) {
            turn_control_step();
            if (main_state != st_get_events) continue;
            if (ends == 0) return;
            end_player_turn();
            if (--ends == 0 && !to_next_turn) return;
        }
        ADD_FAILURE() << "turn control did not reach a human's turn";
    }
    static void start_war_alone() {
        WarSetup& w = game_state.war_setup;
        set_war_setup_defaults(w);
        for (int r : {0, 1, 2})
            w.race_present[r] = 1;
        w.race_human[0] = 1;
        std::string why;
        ASSERT_EQ(build_random_war(why), 0) << why;
    }
    static void play_earlier(const EarlierGameCase& c) {
        switch (c.game) {
        case Earlier::battle:
            ASSERT_EQ(start_scenario(1, 0), 0);
            break;
        case Earlier::hot_seat:
            ASSERT_EQ(start_scenario(1, 1), 0);
            break;
        case Earlier::war:
            ASSERT_NO_FATAL_FAILURE(start_war_alone());
            break;
        case Earlier::load:
            ASSERT_NO_FATAL_FAILURE(start_war_alone());
            play_on(1, true);
            ASSERT_EQ(save_game("earlier.sav", "EARLIER"), 0);
            ASSERT_EQ(load_game("earlier.sav"), 0);
            break;
        }
        play_on(c.ends);
        ASSERT_FALSE(game_state.flags & GF_NETWORK);
        // The network set-up names the battle of the session.
        game_state.scenario_index = 0;
    }

    // The network game's start arrives from the host (a war's after its set-up), and turn control
    // plays its first turn up to the first human's: what it then holds.
    struct Started {
        std::vector<int64_t> turn_words;
        std::vector<int32_t> turn_order;
        int32_t checksum = 0;
        uint32_t generator = 0;
        bool operator==(const Started&) const = default;
    };
    Started start_network_game(bool war) {
        if (war) {
            MppMessage setup;
            setup.set(MO_TYPE, MPP_WAR_SETUP);
            WarSetup w;
            set_war_setup_defaults(w);
            std::vector<uint8_t> image;
            ByteWriter out(image);
            write_war_setup(out, w);
            std::memcpy(setup.bytes.data() + MO_WAR_SETUP, image.data(), image.size());
            setup.set(MO_WAR_MAP_VARIANT, 1);
            EXPECT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, setup.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        }
        MppMessage m = start_message(mpp_version_text());
        if (war) m.set(MO_TYPE, MPP_START_WAR);
        EXPECT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        main_state = st_get_events;
        EXPECT_EQ(MPP_check_messages(), 0);
        EXPECT_EQ(main_state, st_turn_control);
        Started s;
        const GameState& g = game_state;
        s.turn_words = {g.space_state,
                        g.space_player_state,
                        g.space_player_type,
                        g.ground_state,
                        g.ground_player_state,
                        g.ground_player_type,
                        g.ground_planet != nullptr,
                        g.recon_unit != nullptr,
                        g.attack_target != nullptr,
                        g.support_fire_hex,
                        g.view_player,
                        g.flags,
                        g.flags2,
                        live_player_count,
                        space_map.turn_position};
        // The first turn up to the first human's (or the computer's, played here as the host plays
        // it elsewhere): ion storms and the turn's start draw from the shared generator.
        for (int guard = 0; guard < 50 && main_state == st_turn_control; ++guard)
            turn_control_step();
        s.turn_order.assign(std::begin(space_map.turn_order), std::end(space_map.turn_order));
        s.turn_order.push_back(space_map.turn_position);
        s.turn_order.push_back(live_player_count);
        s.checksum = mpp_world_checksum();
        s.generator = random_state();
        return s;
    }
};

TEST_P(NetworkStartAfterAGame, TheTurnControlAndWorldAreAFreshProgramsWhateverWasPlayedBefore) {
    const auto& [earlier, war] = GetParam();
    ASSERT_NO_FATAL_FAILURE(join_again(war));
    const Started fresh = start_network_game(war);
    ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
    ASSERT_NO_FATAL_FAILURE(join_again(war));

    ASSERT_NO_FATAL_FAILURE(play_earlier(earlier));
    const Started after = start_network_game(war);
    EXPECT_EQ(after.turn_words, fresh.turn_words) << "space, player, ground words; live players; turn position";
    EXPECT_EQ(after.turn_order, fresh.turn_order);
    EXPECT_EQ(after.checksum, fresh.checksum);
    EXPECT_EQ(after.generator, fresh.generator);
}

INSTANTIATE_TEST_SUITE_P(EarlierGames, NetworkStartAfterAGame,
                         ::testing::Combine(::testing::Values(EarlierGameCase{"battle", Earlier::battle, 2},
                                                              EarlierGameCase{"war", Earlier::war, 1},
                                                              EarlierGameCase{"hot_seat", Earlier::hot_seat, 3},
                                                              EarlierGameCase{"load", Earlier::load, 1}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_then_network_war" : "_then_network_battle");
                         });

// A joining machine's war: the other machine hosts it and holds race 1, this machine race 0.
class NetworkWarStart : public test::HeadlessTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        test::reset_message_layer();
        ASSERT_TRUE(test::write_game_kit());
        install_ports();
        ASSERT_EQ(init_game_data(), 0);
        game_state.random_war = 1;
        ASSERT_NO_FATAL_FAILURE(join_peers_session(1));
        mpp_setup_players();
        ASSERT_EQ(MPP_request_race(0, "me"), 1);
        assign_race_to_player(peer_id, 1, "host");
    }
    void TearDown() override {
        leave_session();
        free_built_world();
        uninstall_ports();
        test::HeadlessTest::TearDown();
    }
    Preferences written() {
        save_preferences();
        const std::string bytes = folder.read("log/pref.dat");
        Preferences p;
        EXPECT_EQ(bytes.size(), PREFERENCES_SIZE);
        ByteReader r(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        read_preferences(r, p);
        return p;
    }
    test::ReportRecorder reports;
};

// The joining machine builds and plays the war by the host's set-up (its map size, its genocide
// rule); its player's own set-up stays his: log\pref.dat written while the war runs keeps it, and
// he has it back when the network game goes.
TEST_F(NetworkWarStart, AJoinersPreferencesKeepItsOwnWarSetUp) {
    WarSetup own;
    set_war_setup_defaults(own);
    own.race_present[4] = 1;
    game_state.war_setup = own;
    WarSetup host;
    set_war_setup_defaults(host);
    host.mapsize = 2;
    host.genocide = 0;
    host.RP[0] = host.RP[1] = 3;
    MppMessage setup;
    setup.set(MO_TYPE, MPP_WAR_SETUP);
    std::vector<uint8_t> image;
    ByteWriter w(image);
    write_war_setup(w, host);
    std::memcpy(setup.bytes.data() + MO_WAR_SETUP, image.data(), image.size());
    setup.set(MO_WAR_MAP_VARIANT, 1);
    MppMessage start;
    start.set(MO_TYPE, MPP_START_WAR);
    start.set(MO_SEED, 555);
    start.set_text(MO_VERSION, MO_VERSION_SIZE, mpp_version_text());
    mpp_put_host_settings(start);
    for (const MppMessage* m : {&setup, &start})
        ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m->bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_EQ(main_state, st_turn_control);
    ASSERT_TRUE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(war_map_folder_built, "warmed1");
    EXPECT_EQ(game_state.war_setup.genocide, 0) << "the war plays by the host's rule";

    const Preferences during = written();
    EXPECT_EQ(during.war_setup.mapsize, own.mapsize);
    EXPECT_EQ(during.war_setup.genocide, own.genocide);
    EXPECT_EQ(during.war_setup.RP[0], own.RP[0]);
    EXPECT_EQ(during.war_setup.race_present[4], 1);

    // The network game's world goes: the next game is set up from the player's own.
    leave_session();
    free_built_world();
    EXPECT_EQ(game_state.war_setup.mapsize, own.mapsize);
    EXPECT_EQ(game_state.war_setup.genocide, own.genocide);
    EXPECT_EQ(game_state.war_setup.race_present[4], 1);
    EXPECT_EQ(written().war_setup.mapsize, own.mapsize);
}

// --- The settings a network game takes are its own, not the player's ----------------------------------

// A network game hides the computer's moves, and a joining machine plays by the host's hiding of
// them and supply rule. That holds for the network game alone (and after it goes on here alone):
// the preferences written while it runs keep this machine's player's own values, and the next game
// has them back. A setting the player switches himself in the menu is his: it is written and kept
// as he set it.
struct NetworkSettingCase {
    uint32_t bit;
    int command;         // the menu command that switches it
    size_t offset;       // its word in the preferences file
    bool own;            // the player's value before the network game
    bool switch_in_menu; // the player sets it himself once the game is his alone
};

class NetworkGameSettings : public NetworkStart, public ::testing::WithParamInterface<NetworkSettingCase> {
protected:
    void SetUp() override {
        NetworkStart::SetUp();
        // Going on alone tells the player on the map.
        open_game_window();
    }
    int32_t stored() const {
        const std::string bytes = folder.read("log/pref.dat");
        if (bytes.size() != PREFERENCES_SIZE) return -1;
        const size_t at = GetParam().offset;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    }
    bool on() const { return (game_state.flags & GetParam().bit) != 0; }
};

TEST_P(NetworkGameSettings, ThePreferencesKeepThePlayersOwnValue) {
    const NetworkSettingCase c = GetParam();
    game_state.flags = c.own ? game_state.flags | c.bit : game_state.flags & ~c.bit;
    // The host plays with the other value where it may: hiding the computer's moves is on in every
    // network game, the supply rule is the host's.
    const bool host_value = c.bit == GF_HIDE_COMPUTER_MOVES ? true : !c.own;
    MppMessage params;
    params.set(MO_TYPE, MPP_GAME_PARAMS);
    params.set(MO_P0, (c.bit == GF_HIDE_COMPUTER_MOVES ? !c.own : (game_state.flags & GF_HIDE_COMPUTER_MOVES) != 0));
    params.set(MO_P1, (c.bit == GF_SUPPLY ? !c.own : (game_state.flags & GF_SUPPLY) != 0));
    // The start carries the host's supply rule again, with the rest of what its game starts from.
    MppMessage start = start_message(mpp_version_text());
    start.set(MO_HOST_FLAGS, params.get(MO_P1) ? static_cast<int32_t>(GF_SUPPLY) : 0);
    for (const MppMessage* m : {&params, &start})
        ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m->bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    main_state = st_get_events;
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_EQ(main_state, st_turn_control);
    EXPECT_EQ(on(), host_value) << "the network game plays by its own setting";
    save_preferences();
    EXPECT_EQ(stored(), c.own ? 1 : 0) << "written while the network game runs";

    // The host goes while the map waits for events: the game goes on here alone, by the setting it had.
    main_state = st_get_events;
    leave_event_loop = 0;
    peer->Release();
    EXPECT_EQ(MPP_check_messages(), 0);
    ASSERT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_EQ(on(), host_value) << "the rules do not change in the game";
    save_preferences();
    EXPECT_EQ(stored(), c.own ? 1 : 0) << "written once the game goes on alone";

    bool players = c.own;
    if (c.switch_in_menu) {
        // He ends with the value he did not have before: switched once, or off and on again.
        do {
            run_command(c.command);
        } while (on() == c.own);
        players = on();
        save_preferences();
        EXPECT_EQ(stored(), players ? 1 : 0) << "switched by the player in the menu";
    }
    // The network game's world goes: the next game plays with the player's value.
    free_built_world();
    EXPECT_EQ(on(), players) << "the next game";
    save_preferences();
    EXPECT_EQ(stored(), players ? 1 : 0) << "written after the network game";
}

INSTANTIATE_TEST_SUITE_P(
    EachForcedSetting, NetworkGameSettings,
    ::testing::Values(NetworkSettingCase{GF_HIDE_COMPUTER_MOVES, CMD_TOGGLE_COMPUTER_MOVES, 20, false, false},
                      NetworkSettingCase{GF_HIDE_COMPUTER_MOVES, CMD_TOGGLE_COMPUTER_MOVES, 20, true, false},
                      NetworkSettingCase{GF_HIDE_COMPUTER_MOVES, CMD_TOGGLE_COMPUTER_MOVES, 20, false, true},
                      NetworkSettingCase{GF_HIDE_COMPUTER_MOVES, CMD_TOGGLE_COMPUTER_MOVES, 20, true, true},
                      NetworkSettingCase{GF_SUPPLY, CMD_TOGGLE_SUPPLY, 24, false, false},
                      NetworkSettingCase{GF_SUPPLY, CMD_TOGGLE_SUPPLY, 24, true, false},
                      NetworkSettingCase{GF_SUPPLY, CMD_TOGGLE_SUPPLY, 24, false, true},
                      NetworkSettingCase{GF_SUPPLY, CMD_TOGGLE_SUPPLY, 24, true, true}),
    [](const ::testing::TestParamInfo<NetworkSettingCase>& info) {
        const NetworkSettingCase& c = info.param;
        return std::string(c.bit == GF_SUPPLY ? "Supply" : "HideComputerMoves") + (c.own ? "On" : "Off") +
               (c.switch_in_menu ? "SwitchedInTheMenu" : "Untouched");
    });

// --- Providers, a session and its race slots through the loopback provider -------------------------

class Sessions : public test::HeadlessTest {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        test::reset_message_layer();
        init_scenario_table();
        mpp_services_enumerated = 0;
        mpp_service_count = 0;
        game_state.flags &= ~GF_HOST;
    }
    void TearDown() override {
        test::reset_message_layer();
        test::HeadlessTest::TearDown();
    }
    test::ReportRecorder reports;
};

TEST_F(Sessions, AHostedBattleIsFoundJoinedAndItsSlotsClaimed) {
    mpp_enum_services();
    mpp_enum_services(); // a second call lists nothing again
    char names[8][24] = {};
    ASSERT_EQ(MPP_get_services(names, 8), 2);
    EXPECT_STREQ(names[0], "TCP/IP ") << "the name cut before the word Connection";
    EXPECT_STREQ(names[1], "Local Loopback ");
    EXPECT_EQ(MPP_select_service(5), -1);
    EXPECT_TRUE(reports.saw(3370));
    EXPECT_EQ(MPP_new_session(), -1) << "no provider selected";
    EXPECT_TRUE(reports.saw(3372));
    EXPECT_FALSE(game_state.flags & GF_HOST);

    ASSERT_EQ(mpp_select_service_by_name("Local Loopback Connection"), 0);
    EXPECT_STREQ(game_state.service_name, "Local Loopback Connection");
    std::strcpy(game_state.session_name, "Duel");
    game_state.random_war = 0;
    game_state.scenario_index = NumScen - 1;
    ASSERT_EQ(MPP_new_session(), 0);
    EXPECT_TRUE(game_state.flags & GF_HOST);
    ASSERT_EQ(mpp_slot_count, 2);
    EXPECT_EQ(mpp_slots[0].race, scenario_table[NumScen - 1].side_a);
    EXPECT_EQ(mpp_slots[1].race, scenario_table[NumScen - 1].side_b);
    ASSERT_EQ(mpp_create_player_numbered(), 0);
    EXPECT_NE(mpp_local_id, 0u);

    // Another machine of the same hub finds the battle by the application's id and joins it.
    int result = 0;
    std::unique_ptr<net::DirectPlay> other = net::DirectPlayCreate(mpp_services[1].guid, &result);
    ASSERT_TRUE(other);
    std::vector<net::SessionDesc> found;
    other->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
        if (d) found.push_back(*d);
        return true;
    });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].name, "Duel");
    EXPECT_EQ(found[0].user[0], 0);
    EXPECT_EQ(found[0].user[1], NumScen - 1);
    ASSERT_EQ(other->Open(found[0], net::DPOPEN_OPENSESSION), net::DP_OK);
    DPID other_id = 0;
    ASSERT_EQ(other->CreatePlayer(&other_id, "x", "x"), net::DP_OK);
    EXPECT_EQ(MPP_check_messages(), 0) << "a new player while this machine holds no slot: only logged";

    ASSERT_EQ(MPP_request_race(1, "Ann"), 1);
    EXPECT_EQ(mpp_local_slot, 1);
    EXPECT_EQ(game_state.net_slot, 1);
    EXPECT_STREQ(game_state.net_player_name, "Ann");
    EXPECT_EQ(find_player_slot(mpp_local_id), 1);
    // The other machine claims slot 0; this machine sees it held and cannot take it.
    MppMessage claim;
    claim.set(MO_TYPE, MPP_REQUEST_RACE);
    claim.set(MO_P0, 0);
    claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "Bo");
    claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    ASSERT_EQ(other->Send(other_id, 0, net::DPSEND_GUARANTEE, claim.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(find_player_slot(other_id), 0);
    EXPECT_EQ(MPP_request_race(0, "Ann"), 0);
    EXPECT_EQ(mpp_local_slot, 1);

    // The other machine leaves: its slot is free again.
    other->Release();
    EXPECT_EQ(MPP_check_messages(), 0);
    EXPECT_EQ(find_player_slot(other_id), -1);
    EXPECT_FALSE(mpp_slots[0].in_use);
}

// A loaded network game claims its slot again under the name it saved: the name passed is the
// saved one itself, and the claim keeps it and tells it to the other machines.
TEST_F(Sessions, AClaimUnderTheSavedNameKeepsTheNameAndSendsIt) {
    mpp_enum_services();
    ASSERT_EQ(mpp_select_service_by_name("Local Loopback Connection"), 0);
    std::strcpy(game_state.session_name, "Again");
    game_state.random_war = 0;
    game_state.scenario_index = NumScen - 1;
    ASSERT_EQ(MPP_new_session(), 0);
    ASSERT_EQ(mpp_create_player_numbered(), 0);
    int result = 0;
    std::unique_ptr<net::DirectPlay> other = net::DirectPlayCreate(mpp_services[1].guid, &result);
    ASSERT_TRUE(other);
    std::vector<net::SessionDesc> found;
    other->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
        if (d) found.push_back(*d);
        return true;
    });
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(other->Open(found[0], net::DPOPEN_OPENSESSION), net::DP_OK);
    DPID other_id = 0;
    ASSERT_EQ(other->CreatePlayer(&other_id, "x", "x"), net::DP_OK);
    MPP_check_messages();

    std::strcpy(game_state.net_player_name, "HOST");
    ASSERT_EQ(MPP_request_race(0, game_state.net_player_name), 1);
    EXPECT_STREQ(game_state.net_player_name, "HOST");
    EXPECT_STREQ(mpp_slots[0].name, "HOST");
    std::string sent = "(no claim)";
    for (const MppMessage& m : test::received_messages(*other))
        if (m.type() == MPP_REQUEST_RACE) sent = m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE);
    EXPECT_EQ(sent, "HOST");
    other->Release();
}

// A war the host cannot build ends its session: the other machines have the start (and fail it as
// the host did), then learn that the session is over, and a machine that looks for games no longer
// finds one that takes nobody.
TEST_F(Sessions, AWarTheHostCannotStartEndsItsSession) {
    struct FailingWar : ScreensPort {
        int start_war() override { return -1; }
    } screens;
    mpp_enum_services();
    ASSERT_EQ(mpp_select_service_by_name("Local Loopback Connection"), 0);
    std::strcpy(game_state.session_name, "War");
    game_state.random_war = 1;
    ASSERT_EQ(MPP_new_session(), 0);
    ASSERT_EQ(mpp_create_player_numbered(), 0);
    int result = 0;
    std::unique_ptr<net::DirectPlay> other = net::DirectPlayCreate(mpp_services[1].guid, &result);
    ASSERT_TRUE(other);
    net::SessionDesc found;
    other->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
        if (d) found = *d;
        return true;
    });
    ASSERT_EQ(other->Open(found, net::DPOPEN_OPENSESSION), net::DP_OK);
    DPID other_id = 0;
    ASSERT_EQ(other->CreatePlayer(&other_id, "x", "x"), net::DP_OK);

    const test::InstalledPort screens_installed(screens_slot, &screens);
    MPP_start_war();
    screens_slot.install(nullptr);
    EXPECT_EQ(mpp_start_failed, 1);
    EXPECT_FALSE(game_state.flags & GF_NETWORK);
    EXPECT_FALSE(mpp_dplay) << "the session ended with the start";
    std::vector<int32_t> got;
    bool lost = false;
    for (;;) {
        uint8_t bytes[512];
        uint32_t size = sizeof bytes;
        DPID from = 0, to = 0;
        if (other->Receive(&from, &to, net::DPRECEIVE_ALL, bytes, &size) != net::DP_OK) break;
        MppMessage m;
        std::memcpy(m.bytes.data(), bytes, std::min<uint32_t>(size, MPP_MSG_SIZE));
        if (from == 0 && m.type() == static_cast<int32_t>(net::DPSYS_SESSIONLOST))
            lost = true;
        else if (from != 0)
            got.push_back(m.type());
    }
    EXPECT_NE(std::find(got.begin(), got.end(), MPP_START_WAR), got.end()) << "the start reached the other machine";
    EXPECT_TRUE(lost);
    int listed = 0;
    other->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
        listed += d ? 1 : 0;
        return true;
    });
    EXPECT_EQ(listed, 0);
    mpp_start_failed = 0;
}

// A new session numbers its players from 1 again: a machine that the host dropped in an earlier
// game of the same run, or whose messages it refused just short of the limit, leaves nothing held
// against the machine that gets its id in the next game.
TEST_F(Sessions, ANewSessionHoldsNothingAgainstTheIdsOfAnEarlierGame) {
    mpp_enum_services();
    struct Case {
        const char* name;
        int refused_before; // bad messages of the other machine in the first game
    };
    for (const Case& c : {Case{"dropped in the first game", 100}, Case{"refused just short of the limit", 99}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<net::DirectPlay> others[2];
        DPID ids[2] = {};
        for (int game = 0; game < 2; ++game) {
            ASSERT_EQ(mpp_select_service_by_name("Local Loopback Connection"), 0);
            std::snprintf(game_state.session_name, sizeof game_state.session_name, "Game %d", game);
            game_state.random_war = 0;
            game_state.scenario_index = NumScen - 1;
            ASSERT_EQ(MPP_new_session(), 0);
            ASSERT_EQ(mpp_create_player_numbered(), 0);
            int result = 0;
            others[game] = net::DirectPlayCreate(mpp_services[1].guid, &result);
            ASSERT_TRUE(others[game]);
            net::SessionDesc found;
            others[game]->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
                if (d && d->session == mpp_session_id) found = *d;
                return true;
            });
            ASSERT_EQ(others[game]->Open(found, net::DPOPEN_OPENSESSION), net::DP_OK);
            ASSERT_EQ(others[game]->CreatePlayer(&ids[game], "x", "x"), net::DP_OK);
            EXPECT_EQ(MPP_check_messages(), 0);
            const int bad = game == 0 ? c.refused_before : 1;
            const uint8_t junk[10] = {};
            for (int i = 0; i < bad; ++i)
                ASSERT_EQ(others[game]->Send(ids[game], 0, net::DPSEND_GUARANTEE, junk, sizeof junk), net::DP_OK);
            EXPECT_EQ(MPP_check_messages(), 0);
            if (game == 0) continue;
            // The machine of the second game claims a race: the host takes its claim.
            MppMessage claim;
            claim.set(MO_TYPE, MPP_REQUEST_RACE);
            claim.set(MO_P0, 0);
            claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "Bo");
            claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
            ASSERT_EQ(others[game]->Send(ids[game], 0, net::DPSEND_GUARANTEE, claim.bytes.data(), MPP_MSG_SIZE),
                      net::DP_OK);
            EXPECT_EQ(MPP_check_messages(), 0);
            EXPECT_EQ(find_player_slot(ids[game]), 0);
        }
        ASSERT_EQ(ids[0], ids[1]) << "each session numbers its players from 1";
        for (auto& other : others)
            other.reset();
        mpp_close_session();
    }
}

} // namespace

// Orders of every kind that replays a public action, their fields drawn among the units, hexes,
// types and maps of a small world, from a player's machine in its ground turns, its space turns and
// its landings: each is refused by the checks or replayed, and no replay reports anything (any
// report fails the test). Enough of each kind are taken to show that the replays were made.
TEST_F(Mpp, OrdersThatPassTheChecksReplayWithoutAReport) {
    using test::WorldBuilder;
    // Race 1 is played by a third machine, whose refusals are forgotten after each order (a
    // machine refused a hundred times is heard no more).
    const DPID player = peer_id + 7;
    mpp_slots[1].player_id = player;
    uint32_t x = 777;
    auto next = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return static_cast<int>((x >> 8) % n);
    };
    world->city(*planet, hex(14, 14), 1);
    // Targets of this machine's race beside the other's units, in space and on the planet.
    Unit* targets[] = {world->unit(space_map, hex(15, 16), 0, false, test::sample_class::BATTLESHIP),
                       world->unit(*planet, hex(12, 13), 0, true, test::sample_class::INFANTRY)};
    ASSERT_TRUE(targets[0] && targets[1]);
    Unit* transport = nullptr;
    Unit* ship = nullptr;
    int32_t ids_kept[3] = {theirs->id, 0, 0};
    // The other player's units, made again when an order destroyed them (found by their ids: a
    // record freed may hold another unit since): an Infantry on the planet, a Battleship in space,
    // a transport beside the planet with an Infantry aboard.
    auto units = [&] {
        Unit** kept[3] = {&theirs, &ship, &transport};
        for (int i = 0; i < 3; ++i)
            *kept[i] = ids_kept[i] ? find_unit_by_id(ids_kept[i]) : nullptr;
        if (!theirs) theirs = world->unit(*planet, hex(12, 12), 1, true, test::sample_class::INFANTRY);
        if (!ship) ship = world->unit(space_map, hex(15, 15), 1, false, test::sample_class::BATTLESHIP);
        if (!transport) transport = new_transport_beside_planet();
        for (int i = 0; i < 3; ++i)
            ids_kept[i] = *kept[i] ? (*kept[i])->id : 0;
        if (transport && !transport->next_in_cargo)
            if (Unit* cargo = world->unit(*planet, hex(16, 16), 1, true, test::sample_class::INFANTRY))
                load_unit_into_transport(cargo, transport);
        std::vector<int32_t> ids = {0, mine->id, targets[0]->id, targets[1]->id};
        for (Unit* u : {theirs, ship, transport, transport ? transport->next_in_cargo : nullptr})
            if (is_live_unit(u)) ids.push_back(u->id);
        return ids;
    };
    const int kinds[] = {
        MPP_ATTACK,    MPP_DROP_TRANSPORT,   MPP_GOTO_GROUND,  MPP_GOTO_SPACE,  MPP_LAUNCH_TRANSPORT, MPP_LOAD_UNIT,
        MPP_MOVE_UNIT, MPP_NEXT_UNIT,        MPP_PURCHASE,     MPP_REPAIR,      MPP_REPLACEMENTS,     MPP_SELECT,
        MPP_SUPPLY,    MPP_UNDO_MOVE,        MPP_UPGRADE,      MPP_UNLOAD_UNIT, MPP_UNSELECT,         MPP_DISBAND,
        MPP_NAME_UNIT, MPP_EXPLORE_ASTEROID, MPP_RECON_PLANET, MPP_GIFT};
    // Types of both races and kinds: a Battleship, an Infantry, a militia unit.
    const int types[] = {WorldBuilder::type_index(1, false, test::sample_class::BATTLESHIP),
                         WorldBuilder::type_index(0, false, test::sample_class::BATTLESHIP),
                         WorldBuilder::type_index(1, true, test::sample_class::INFANTRY),
                         WorldBuilder::type_index(0, true, test::sample_class::INFANTRY),
                         WorldBuilder::type_index(1, true, test::sample_class::MILITIA)};
    // Hexes: the landing zone and its ring, the units' hexes and their neighbours, the map's edges.
    const int hexes[] = {0, 1, 5, hex(17, 17), hex(16, 17), hex(12, 13), hex(14, 15), hex(15, 16), 43, 45, 399, -1};
    std::map<int, int> taken;
    for (int round = 0; round < 10000; ++round) {
        const std::vector<int32_t> ids = units();
        ASSERT_TRUE(theirs && ship && transport);
        // Now and then the turn moves between space and the planet (a landing may be under way).
        if (next(40) == 0) {
            game_state.space_player_state = next(2) ? TC_SPACE_DO_TURN : TC_ON_GROUND;
            world->show(game_state.space_player_state == TC_ON_GROUND ? *planet : space_map);
        }
        if (next(100) == 0) {
            for (Unit* u : {theirs, ship, transport}) {
                u->moves_used = 0;
                u->unit_flags &= ~UF_DONE;
            }
        }
        // A landing under way takes its steps more often than other orders come.
        const int steps[] = {MPP_LOAD_UNIT, MPP_UNLOAD_UNIT, MPP_LAUNCH_TRANSPORT};
        MppMessage m = from_peer(landing_transport && next(2) ? steps[next(3)] : kinds[next(std::size(kinds))]);
        m.set(MO_UNIT_ID, ids[next(ids.size())]);
        m.set(MO_TARGET_ID, ids[next(ids.size())]);
        m.set(MO_P0, next(3) ? hexes[next(std::size(hexes))] : next(400));
        m.set(MO_P1, types[next(std::size(types))]);
        m.set(MO_P2, next(200));
        m.set(MO_HEX, next(2) ? hexes[next(std::size(hexes))] : next(400));
        m.set(MO_MAP_INDEX, next(2) ? -1 : planet->index);
        if (m.type() == MPP_DROP_TRANSPORT && next(2)) { // the transport, at the zone
            m.set(MO_UNIT_ID, transport->id);
            m.set(MO_P0, hex(17, 17));
        }
        if (m.type() == MPP_PURCHASE) m.set(MO_P0, next(4) ? 1 : 0); // the buying player
        if (m.type() == MPP_NEXT_UNIT) m.set(MO_P0, next(2));        // the direction
        if (m.type() == MPP_GIFT) {
            m.set(MO_P0, next(4) ? 1 : 0); // the giving race
            m.set(MO_P1, next(3));         // the receiving race (race 2 has no player)
        }
        players[1].prestige = 1000;
        const char* why = nullptr;
        if (mpp_hnd::check_message(m, player, &why)) ++taken[m.type()];
        handle_message(player, m.bytes.data(), MPP_MSG_SIZE);
        EXPECT_EQ(reports.codes(), std::vector<int>{}) << "round " << round << ": " << mpp_type_name(m.type());
        if (!reports.codes().empty()) break;
        mpp_hnd::refused_count.clear();
        drain_peer();
        leave_event_loop = 0;
        main_state = st_get_events;
    }
    for (int kind : {MPP_ATTACK, MPP_DROP_TRANSPORT, MPP_GOTO_GROUND, MPP_LOAD_UNIT, MPP_MOVE_UNIT, MPP_NEXT_UNIT,
                     MPP_PURCHASE, MPP_REPAIR, MPP_SELECT, MPP_SUPPLY, MPP_UPGRADE, MPP_GIFT})
        EXPECT_GT(taken[kind], 0) << mpp_type_name(kind) << " was never replayed";
    EXPECT_TRUE(world_valid());
}
