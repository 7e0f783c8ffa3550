// The replies that one machine sends another through the host. This machine is the host of three
// race-holding machines (the other two are bare session objects the test drives): a reply goes on
// only when it answers a message the host passed on from the machine it is addressed to, once, and
// says what the host's own answer says or what the message said; a reply that says another world is
// the replier's difference: the replier is dropped and named, the machine it answered never sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/net_port_impl.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

using net::DPID;

using RelayedMessage = test::ReceivedFrame;

class ReplyRelay : public test::WorldTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        test::reset_message_layer();
        net_slot.install(&mpp_net_port());
        ASSERT_NO_FATAL_FAILURE(host_session(2));
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(mpp_local_id, 0, "host");
        mpp_local_slot = 0;
        assign_race_to_player(other_ids[0], 1, "sender");
        assign_race_to_player(other_ids[1], 2, "replier");
        world->space(10, 10);
        // The host shows the space map, where the sender's turn is played.
        current_map = &space_map;
        for (int race : {0, 1, 2})
            world->player(race, true);
        mpp_local_player_index = player_index_of_race(0);
        const int sender = player_index_of_race(1);
        unit = world->unit(space_map, 23, sender, false, SPACE_CLASS_MERCHANT);
        ASSERT_NE(unit, nullptr);
        for (int i = 0; i < 8; ++i)
            if (space_map.turn_order[i] == sender) space_map.turn_position = i;
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~GF_NO_WORLD;
        main_state = st_get_events;
        leave_event_loop = 0;
        mpp_game_begun = 1;
        MPP_check_messages();
        for (auto& o : others)
            drain(*o);
    }
    void TearDown() override {
        net_slot.install(nullptr);
        leave_session();
        test::WorldTest::TearDown();
    }
    static std::vector<RelayedMessage> drain(net::DirectPlay& p) { return test::received_game_frames(p); }
    // The sending machine's selection of its unit, message `serial` of its ring, as its layer makes it.
    MppMessage select(int32_t serial) {
        MppMessage m;
        m.set(MO_TYPE, MPP_SELECT);
        m.set(MO_SEQUENCE, serial % MPP_RING_SIZE);
        m.set(MO_SERIAL, serial);
        mpp_set_unit_fields(m, unit);
        return m;
    }
    // The sender's message reaches the host, which passes it on and replays it.
    void sent_by_sender(const MppMessage& m) {
        ASSERT_EQ(others[0]->Send(other_ids[0], 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        MPP_check_messages();
        const std::vector<RelayedMessage> at_replier = drain(*others[1]);
        ASSERT_EQ(at_replier.size(), 1u) << "the host passes the message on";
        drain(*others[0]); // the host's own answer
    }
    // The replier's answer to the sender, through the host; what reaches the sender.
    std::vector<RelayedMessage> replied(const MppMessage& reply) {
        EXPECT_EQ(others[1]->Send(other_ids[1], other_ids[0], net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
        MPP_check_messages();
        return drain(*others[0]);
    }
    static MppMessage as_reply(MppMessage m) {
        m.set(MO_TYPE, MPP_REPLY);
        return m;
    }
    static bool has(const std::vector<RelayedMessage>& got, int type, int p3 = -1) {
        for (const RelayedMessage& g : got)
            if (g.message().type() == type && (p3 < 0 || g.message().get(MO_P3) == p3)) return true;
        return false;
    }

    Unit* unit = nullptr;
};

// An answer that says what the host's says goes on once; a second one, one to a message the host
// never passed on from that machine and one to a message that is not answered go nowhere, and none
// of them drops anyone.
TEST_F(ReplyRelay, AnAnswerThatAgreesWithTheHostsGoesOnOnceAndNothingElseDoes) {
    const MppMessage first = select(5);
    sent_by_sender(first);
    const std::vector<RelayedMessage> passed = replied(as_reply(first));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].from, other_ids[1]);
    EXPECT_EQ(passed[0].message().bytes, as_reply(first).bytes);
    EXPECT_TRUE(replied(as_reply(first)).empty()) << "a second reply to one message";
    EXPECT_TRUE(replied(as_reply(select(6))).empty()) << "a reply to a message the sender never sent";
    MppMessage launch = first;
    launch.set(MO_TYPE, MPP_LAUNCH_TRANSPORT);
    launch.set(MO_SERIAL, 7);
    launch.set(MO_SEQUENCE, 7);
    launch.set(MO_UNIT_ID, 0);
    sent_by_sender(launch);
    MppMessage forged = as_reply(launch);
    forged.set(MO_UNIT_MAP_CHECKSUM, 1234);
    EXPECT_TRUE(replied(forged).empty()) << "a reply to a message that is not answered";
    EXPECT_TRUE(mpp_machine_of_player(player_index_of_race(2)) == other_ids[1]) << "the replier is kept";
    EXPECT_EQ(mpp_desync_count, 0);
}

// A reply that says another world than the host's (and than the message) is the replier's: the
// sender never sees it and reports nothing, the replier is told to leave and dropped, and every
// machine learns whose game differs. When the replier agrees with the sender against the host, the
// reply goes on: the end of turn's comparison finds the host's world to differ.
TEST_F(ReplyRelay, AReplyThatSaysAnotherWorldDropsTheReplierAndReachesNoOne) {
    const int32_t checksum = state_checksum.checksum_units(&space_map, -1, -1);
    MppMessage odd_host = select(3);
    odd_host.set(MO_UNIT_MAP_CHECKSUM, checksum + 7); // the sender's and the replier's world
    sent_by_sender(odd_host);
    EXPECT_EQ(replied(as_reply(odd_host)).size(), 1u) << "the sender and the replier agree";
    EXPECT_EQ(mpp_machine_of_player(player_index_of_race(2)), other_ids[1]);

    const MppMessage m = select(4);
    sent_by_sender(m);
    MppMessage forged = as_reply(m);
    forged.set(MO_UNIT_MAP_CHECKSUM, checksum + 1);
    const std::vector<RelayedMessage> at_sender = replied(forged);
    EXPECT_FALSE(has(at_sender, MPP_REPLY)) << "the forged reply reached the machine it answers";
    EXPECT_TRUE(has(at_sender, MPP_DESYNC, DESYNC_NAMED)) << "the sender learns whose game differs";
    EXPECT_TRUE(has(drain(*others[1]), MPP_DESYNC, DESYNC_LEAVE)) << "the replier is told to leave";
    // The host handles nothing more from the replier (the session drops its machine).
    const MppMessage next = select(8);
    sent_by_sender(next);
    EXPECT_TRUE(replied(as_reply(next)).empty()) << "the dropped replier's messages are still handled";
    EXPECT_EQ(mpp_desync_count, 0) << "the host counts no difference of its own";
}

} // namespace
