// The replies that one machine sends another through the host. This machine is the host of three
// race-holding machines (the other two are bare session objects the test drives): a reply goes on
// only when it answers a message the host passed on from the machine it is addressed to, once, and
// says what the host's own answer says or what the message said. What the machines answered is
// weighed once every machine answered: each one that differs from the host's is dropped and named
// (the machine it answered never sees its reply), however many agree against the host. A machine
// that owes answers past the bound is dropped, and the messages of the others go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_port_impl.h"
#include "rules/turn_control.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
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
        clock_now = 1000;
        mpp_chat_clock = [] { return clock_now; };
        MPP_check_messages();
        for (auto& o : others)
            drain(*o);
    }
    void TearDown() override {
        mpp_chat_clock = nullptr;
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
    // Whether the sender's message reached the replier through the host.
    bool passes_on(const MppMessage& m) {
        EXPECT_EQ(others[0]->Send(other_ids[0], 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        MPP_check_messages();
        drain(*others[0]);
        for (const RelayedMessage& g : drain(*others[1]))
            if (g.message().type() == m.type() && g.message().get(MO_SERIAL) == m.get(MO_SERIAL)) return true;
        return false;
    }
    // The messages of the host's that a machine refused, counted against it.
    static int refused(DPID id) {
        const auto it = mpp_hnd::refused_count.find(id);
        return it == mpp_hnd::refused_count.end() ? 0 : it->second;
    }
    static MppMessage numbered(int type, int32_t serial) {
        MppMessage m;
        m.set(MO_TYPE, type);
        m.set(MO_SEQUENCE, serial % MPP_RING_SIZE);
        m.set(MO_SERIAL, serial);
        return m;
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

    // The host's own message `serial` answered by `id` as it was sent, or with `checksum_change`
    // added to its checksum at `field` (the unit's map's, or the world's of an end of turn).
    void answer_own(DPID id, int serial, int32_t checksum_change = 0, int field = MO_UNIT_MAP_CHECKSUM) {
        answer_own_from(*others[id == other_ids[0] ? 0 : 1], id, serial, checksum_change, field);
    }
    static void answer_own_from(net::DirectPlay& machine, DPID id, int serial, int32_t checksum_change, int field) {
        MppMessage reply = as_reply(mpp_ring[serial % MPP_RING_SIZE].message);
        reply.set(field, reply.get(field) + checksum_change);
        EXPECT_EQ(machine.Send(id, mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        MPP_check_messages();
    }
    bool in_network_game() const { return (game_state.flags & GF_NETWORK) != 0; }
    // The host sends a burst of messages (by `send`); the sender's machine answers every one with
    // another checksum at `field` than the host's, then the replier's machine answers them alike.
    void burst_answered_against_host(const std::function<void()>& send, int field) {
        constexpr int burst = 40;
        static_assert(burst < MPP_RING_SIZE, "the burst fits the ring: the host never waits for its answers");
        for (int i = 0; i < burst; ++i)
            send();
        drain(*others[0]);
        drain(*others[1]);
        for (int serial = 0; serial < burst; ++serial)
            answer_own(other_ids[0], serial, 5, field);
        EXPECT_TRUE(mpp_hnd::dropped_players.empty()) << "dropped on one machine's answers alone";
        EXPECT_TRUE(in_network_game()) << "decided before the other machine answered";
        for (int serial = 0; serial < burst; ++serial)
            answer_own(other_ids[1], serial, 5, field);
        expect_both_leave();
    }
    // The outcome where the host's world alone differs: it stands, both other machines are told to
    // leave and dropped, and the host plays on in the network game.
    void expect_both_leave() {
        EXPECT_EQ(mpp_hnd::dropped_players, (std::set<DPID>{other_ids[0], other_ids[1]}));
        for (size_t i = 0; i < 2; ++i)
            EXPECT_TRUE(has(drain(*others[i]), MPP_DESYNC, DESYNC_LEAVE)) << "machine " << i << " was not told";
        EXPECT_TRUE(in_network_game()) << "the host's game ended";
    }

    // The replier's answer to the sender's message as its layer sends it: to the sender, or where its
    // session no longer knows the sender (it left), to the host alone, naming the sender.
    void reply_as_its_layer_does(MppMessage reply) {
        int result =
            others[1]->Send(other_ids[1], other_ids[0], net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE);
        if (result == net::DPERR_INVALIDPLAYER) {
            reply.set(MO_LEFT_SENDER, static_cast<int32_t>(other_ids[0]));
            result =
                others[1]->Send(other_ids[1], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE);
        }
        EXPECT_EQ(result, net::DP_OK);
        MPP_check_messages();
    }
    // The host drops the sender for sending messages it may not send (numbered out of its order).
    void sender_breaks_the_rules() {
        const MppMessage wrong = numbered(MPP_SELECT, 100000);
        for (int i = 0; i < MPP_REFUSED_LIMIT; ++i)
            ASSERT_EQ(others[0]->Send(other_ids[0], 0, net::DPSEND_GUARANTEE, wrong.bytes.data(), MPP_MSG_SIZE),
                      net::DP_OK);
        for (int poll = 0; poll < 10 * MPP_REFUSED_LIMIT && !mpp_hnd::dropped_players.count(other_ids[0]); ++poll)
            MPP_check_messages();
        ASSERT_TRUE(mpp_hnd::dropped_players.count(other_ids[0])) << "the rule-breaker was not dropped";
    }

    // The sender's space turn as the host holds it: another machine's, whose messages it awaits.
    static void sender_on_turn_in_space() {
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_SPACE_DO_TURN;
        game_state.space_player_type = PT_REMOTE_HUMAN;
        main_state = st_get_events;
        leave_event_loop = 0;
    }
    // The host's turn control, as its main state machine runs it until the map waits again.
    static void run_turn_control() {
        for (int i = 0; i < 50 && main_state == st_turn_control; ++i)
            turn_control_step();
        leave_event_loop = 0;
    }

    static inline uint64_t clock_now = 0;
    Unit* unit = nullptr;
};

// Who differs from whom, by the players' machines' answers (the host is machine 1): the host's world
// always stands, and every machine whose answer differs from the host's is blamed, whether the others
// agree with the host, agree with each other against it, or each go their own way.
TEST(Blame, TheHostsWorldStandsAgainstAnyNumberOfMachines) {
    using mpp_hnd::Blame;
    struct Case {
        const char* name;
        std::map<DPID, std::string> answers;
        std::vector<DPID> expelled;
    };
    const Case cases[] = {
        {"all agree", {{1, "a"}, {2, "a"}, {3, "a"}}, {}},
        {"the host alone", {{1, "a"}}, {}},
        {"no answer of the host", {{2, "a"}, {3, "b"}}, {}},
        {"a tie of two", {{1, "a"}, {2, "b"}}, {2}},
        {"one of three differs", {{1, "a"}, {2, "a"}, {3, "b"}}, {3}},
        {"a tie of four", {{1, "a"}, {2, "a"}, {3, "b"}, {4, "b"}}, {3, 4}},
        {"two of five differ, each its own way", {{1, "a"}, {2, "a"}, {3, "a"}, {4, "b"}, {5, "c"}}, {4, 5}},
        {"a tie of six against two worlds", {{1, "a"}, {2, "a"}, {3, "b"}, {4, "b"}, {5, "c"}, {6, "c"}}, {3, 4, 5, 6}},
        {"two of three against the host, alike", {{1, "a"}, {2, "b"}, {3, "b"}}, {2, 3}},
        {"two of three against the host, split", {{1, "a"}, {2, "b"}, {3, "c"}}, {2, 3}},
        {"three of four against the host, alike", {{1, "a"}, {2, "b"}, {3, "b"}, {4, "b"}}, {2, 3, 4}},
        {"three of five against the host, alike", {{1, "a"}, {2, "a"}, {3, "b"}, {4, "b"}, {5, "b"}}, {3, 4, 5}},
        {"three of five against the host, split", {{1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {5, "b"}}, {2, 4, 5}},
        {"four of five against the host, alike", {{1, "a"}, {2, "b"}, {3, "b"}, {4, "b"}, {5, "b"}}, {2, 3, 4, 5}},
        {"four of five against the host, split", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "b"}, {5, "d"}}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blame blame = mpp_hnd::decide_blame(1, c.answers);
        EXPECT_EQ(blame.kind, c.expelled.empty() ? mpp_hnd::BLAME_NONE : mpp_hnd::BLAME_EXPEL);
        EXPECT_EQ(blame.expelled, c.expelled);
    }
}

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
    launch.set(MO_SERIAL, 6);
    launch.set(MO_SEQUENCE, 6);
    launch.set(MO_UNIT_ID, 0);
    sent_by_sender(launch);
    EXPECT_TRUE(replied(as_reply(launch)).empty()) << "an echo of a message that gets no answer";
    MppMessage forged = as_reply(launch);
    forged.set(MO_UNIT_MAP_CHECKSUM, 1234);
    EXPECT_TRUE(replied(forged).empty()) << "a reply to a message that is not answered";
    EXPECT_TRUE(mpp_machine_of_player(player_index_of_race(2)) == other_ids[1]) << "the replier is kept";
    EXPECT_EQ(mpp_desync_count, 0);
}

// A reply that says another world than the host's and the message's is the replier's: the sender
// never sees it and reports nothing, the replier is told to leave and dropped, and every machine
// learns whose game differs.
TEST_F(ReplyRelay, AReplyThatSaysAnotherWorldThanTheSendersAndTheHostsDropsTheReplierAndReachesNoOne) {
    const int32_t checksum = state_checksum.checksum_units(&space_map, -1, -1);
    const MppMessage m = select(4);
    sent_by_sender(m);
    MppMessage forged = as_reply(m);
    forged.set(MO_UNIT_MAP_CHECKSUM, checksum + 1);
    const std::vector<RelayedMessage> at_sender = replied(forged);
    EXPECT_FALSE(has(at_sender, MPP_REPLY)) << "the forged reply reached the machine it answers";
    EXPECT_TRUE(has(at_sender, MPP_DESYNC, DESYNC_NAMED)) << "the sender learns whose game differs";
    EXPECT_TRUE(has(drain(*others[1]), MPP_DESYNC, DESYNC_LEAVE)) << "the replier is told to leave";
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0])) << "the sender is kept";
    // The host handles nothing more from the replier (the session drops its machine).
    const MppMessage next = select(5);
    sent_by_sender(next);
    EXPECT_TRUE(replied(as_reply(next)).empty()) << "the dropped replier's messages are still handled";
    EXPECT_EQ(mpp_desync_count, 0) << "the host counts no difference of its own";
    EXPECT_TRUE(in_network_game());
}

// Where the sender and the replier agree against the host, the host's world still stands: nothing is
// decided on the host's own answer alone, and once the replier answered both are told to leave and
// dropped, and the host plays on.
TEST_F(ReplyRelay, WhereTheSenderAndTheReplierAgreeAgainstTheHostBothLeaveAndTheHostPlaysOn) {
    const int32_t checksum = state_checksum.checksum_units(&space_map, -1, -1);
    MppMessage odd_host = select(3);
    odd_host.set(MO_UNIT_MAP_CHECKSUM, checksum + 7); // the sender's and the replier's world
    sent_by_sender(odd_host);
    EXPECT_TRUE(in_network_game()) << "the host decided before the replier answered";
    const std::vector<RelayedMessage> at_sender = replied(as_reply(odd_host));
    EXPECT_TRUE(has(at_sender, MPP_DESYNC, DESYNC_LEAVE)) << "the sender was not told to leave";
    EXPECT_TRUE(has(drain(*others[1]), MPP_DESYNC, DESYNC_LEAVE)) << "the replier was not told to leave";
    EXPECT_EQ(mpp_hnd::dropped_players, (std::set<DPID>{other_ids[0], other_ids[1]}));
    EXPECT_TRUE(in_network_game()) << "the host's game ended";
}

// A message that the game's machines never send is the sender's fault: refused, counted against it
// and passed on to no one (the messages before it went on), whatever its other fields say.
TEST_F(ReplyRelay, AMessageNumberedOrMadeAsNoMachineMakesItIsRefusedAndCountedAgainstItsSender) {
    auto end_turn = [](int32_t serial, int32_t checksum_set, int32_t conquest) {
        MppMessage m = numbered(MPP_END_TURN, serial);
        m.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
        m.set(MO_WORLD_CHECKSUM_SET, checksum_set);
        m.set(MO_CONQUEST, conquest);
        return m;
    };
    auto watch = [](int32_t serial) {
        MppMessage m = numbered(MPP_REQUEST_RACE, serial);
        m.set(MO_P0, -1);
        m.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        return m;
    };
    MppMessage off_slot = select(1);
    off_slot.set(MO_SEQUENCE, 5);
    struct Case {
        const char* name;
        std::vector<MppMessage> before;
        MppMessage refused;
        bool seated = true; // the sender holds its race slot
    };
    const Case cases[] = {
        {"a serial sent before", {select(0)}, select(0)},
        {"a serial skipped", {select(0)}, select(2)},
        {"a ring slot not its serial's", {select(0)}, off_slot},
        {"an end of turn without its world checksum", {}, end_turn(0, 0, 0)},
        {"a conquest that the host does not find", {}, end_turn(0, 1, 1)},
        {"a second claim to watch", {watch(0)}, watch(1), false},
        {"a claim to watch from a machine that holds a race slot", {}, watch(0)},
        {"the next unit when no unit is selected", {}, numbered(MPP_NEXT_UNIT, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpp_hnd::forget_passed_on(0);
        mpp_hnd::refused_count.clear();
        game_state.selected_unit = nullptr;
        if (c.seated)
            assign_race_to_player(other_ids[0], 1, "sender");
        else
            mpp_free_player_slots(other_ids[0]);
        for (const MppMessage& m : c.before)
            passes_on(m);
        ASSERT_EQ(refused(other_ids[0]), 0);
        EXPECT_FALSE(passes_on(c.refused));
        EXPECT_EQ(refused(other_ids[0]), 1);
        EXPECT_EQ(refused(other_ids[1]), 0);
    }
}

// A sender holds no more messages than its ring: where its burst outruns a machine that answers (its
// last answer came within the grace), a message that would take the slot of a message that the
// replier has still to answer is refused and counted against the sender, the replier is kept, and its
// answer still finds its message.
TEST_F(ReplyRelay, ASenderPastItsRingIsRefusedAndTheReplierStillAnswers) {
    ASSERT_TRUE(passes_on(select(0)));
    ASSERT_EQ(replied(as_reply(select(0))).size(), 1u);
    for (int32_t serial = 1; serial <= MPP_RING_SIZE; ++serial)
        ASSERT_TRUE(passes_on(select(serial))) << serial;
    EXPECT_FALSE(passes_on(select(MPP_RING_SIZE + 1))) << "the slot of message 1 is still awaited";
    EXPECT_EQ(refused(other_ids[0]), 1);
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[1])) << "a machine that answers was dropped";
    EXPECT_EQ(replied(as_reply(select(1))).size(), 1u) << "the answer finds its message";
    EXPECT_EQ(refused(other_ids[1]), 0);
}

// On the host, a player who leaves in its space turn: the host tells every machine that the computer
// plays the side from this point of the order, and its computer plays the rest of the turn and ends
// it, so that every machine ends it at that point of the order.
TEST_F(ReplyRelay, TheHostsComputerPlaysOnTheTurnOfAPlayerWhoLeftInItAndSendsItsEnd) {
    sender_on_turn_in_space();
    const uint32_t words[2] = {net::DPSYS_DELETEPLAYER, other_ids[0]};
    handle_system_message(reinterpret_cast<const uint8_t*>(words), sizeof words);
    EXPECT_FALSE(players[player_index_of_race(1)].human);
    EXPECT_EQ(game_state.space_player_type, PT_AI);
    run_turn_control();
    EXPECT_NE(game_query.whose_turn(&space_map), player_index_of_race(1)) << "the turn passed on";
    const std::vector<RelayedMessage> got = drain(*others[1]);
    EXPECT_TRUE(has(got, MPP_DESYNC, DESYNC_TAKEN_OVER)) << "the others were not told";
    EXPECT_TRUE(has(got, MPP_END_TURN)) << "the others were not sent the end of the turn";
    EXPECT_TRUE(in_network_game());
}

// Answers to the host's own messages are weighed once every machine answered: a forged reply alone
// drops nobody until the other machine's answer shows the forger alone differs; then it is dropped
// and named once, with no report to every machine for every race. An echo of a message that gets no
// answer is refused and counted.
TEST_F(ReplyRelay, AnswersToTheHostsOwnMessageDropOnlyTheMachineThatDiffersFromTheOthers) {
    mpp_send_msg(MPP_NULL_MSG);
    const MppMessage null_sent = mpp_ring[0].message;
    drain(*others[0]);
    drain(*others[1]);
    EXPECT_EQ(others[1]->Send(other_ids[1], mpp_local_id, net::DPSEND_GUARANTEE, as_reply(null_sent).bytes.data(),
                              MPP_MSG_SIZE),
              net::DP_OK);
    MPP_check_messages();
    EXPECT_EQ(refused(other_ids[1]), 1) << "an echo of a message that gets no answer";

    mpp_send_msg(MPP_SELECT, unit);
    drain(*others[0]);
    drain(*others[1]);
    answer_own(other_ids[1], 1, 1);
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[1])) << "dropped before the other machine answered";
    answer_own(other_ids[0], 1);
    EXPECT_TRUE(mpp_hnd::dropped_players.count(other_ids[1])) << "the forger is dropped";
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0]));
    EXPECT_TRUE(has(drain(*others[1]), MPP_DESYNC, DESYNC_LEAVE)) << "the replier is told to leave";
    const std::vector<RelayedMessage> at_sender = drain(*others[0]);
    int reports = 0;
    for (const RelayedMessage& g : at_sender)
        reports += g.message().type() == MPP_DESYNC;
    EXPECT_EQ(reports, 1) << "one word names the machine that leaves; no report for every race";
    EXPECT_TRUE(has(at_sender, MPP_DESYNC, DESYNC_NAMED));
    EXPECT_EQ(mpp_desync_count, 0);
    EXPECT_TRUE(in_network_game());
}

// Where both other machines answer the host's message alike against it, both are told to leave and
// dropped, and the host plays on.
TEST_F(ReplyRelay, WhereEveryOtherMachineAnswersTheHostsMessageAlikeAgainstItAllOfThemLeave) {
    mpp_send_msg(MPP_SELECT, unit);
    drain(*others[0]);
    drain(*others[1]);
    answer_own(other_ids[0], 0, 5);
    EXPECT_TRUE(in_network_game()) << "decided before every machine answered";
    answer_own(other_ids[1], 0, 5);
    expect_both_leave();
}

// However many of the host's messages one machine answers against the host before the other machine
// answers any (a computer side's turn sends a burst of moves and ends of turn, and the answers come
// one machine's after another's), nothing is decided on one machine's answers alone: once the other
// machine's answer agrees with the first, the host's world still stands and both leave.
TEST_F(ReplyRelay, ABurstOfTheHostsMovesAnsweredByOneMachineFirstIsDecidedOnceTheOtherAnswers) {
    burst_answered_against_host([this] { mpp_send_msg(MPP_SELECT, unit); }, MO_UNIT_MAP_CHECKSUM);
}

TEST_F(ReplyRelay, ABurstOfTheHostsEndsOfTurnAnsweredByOneMachineFirstIsDecidedOnceTheOtherAnswers) {
    burst_answered_against_host([] { MPP_end_turn(); }, MO_WORLD_CHECKSUM);
}

// Two machines that play (the host and the sender) differ at an end of turn, the sender's or the
// host's own: the host's world stands and the sender leaves. The machine that does not play watches
// or takes no part; a watcher has no say: a checksum it sends (the host's, the sender's, or
// another), before the sender's answer or after, is refused and changes nothing, and the watcher
// stays and is told the host's world.
struct VoteCase {
    const char* name;
    bool hosts_end;      // the host's own end of turn, else the sender's
    bool watcher;        // the other machine watches
    bool watcher_first;  // its checksum comes before the sender's answer to the host's end of turn
    int32_t watcher_off; // its checksum less the host's
};
void PrintTo(const VoteCase& c, std::ostream* os) {
    *os << c.name;
}
class EndTurnVote : public ReplyRelay, public ::testing::WithParamInterface<VoteCase> {};

TEST_P(EndTurnVote, BetweenTwoMachinesThatDifferTheHostsWorldStandsWhateverAWatcherSays) {
    const VoteCase& c = GetParam();
    const DPID sender = other_ids[0], other = other_ids[1];
    mpp_free_player_slots(other);
    if (c.watcher) mpp_watchers.insert(other);
    const int32_t mine = mpp_world_checksum();
    constexpr int32_t SENDER_OFF = 5;
    if (c.hosts_end) {
        MPP_end_turn();
    } else {
        MppMessage end = numbered(MPP_END_TURN, 0);
        end.set(MO_WORLD_CHECKSUM, mine + SENDER_OFF);
        end.set(MO_WORLD_CHECKSUM_SET, 1);
        ASSERT_EQ(others[0]->Send(sender, 0, net::DPSEND_GUARANTEE, end.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        MPP_check_messages();
        // The turn ended here; the map waits for events again.
        main_state = st_get_events;
        leave_event_loop = 0;
    }
    // The word by which watchers once said their own checksum at an end of turn.
    constexpr int32_t WATCH_SUM = 6;
    const auto watcher_says = [&] {
        MppMessage sum = numbered(MPP_DESYNC, 0);
        sum.set(MO_P0, -1);
        sum.set(MO_P1, -1);
        sum.set(MO_P2, mine + c.watcher_off);
        sum.set(MO_P3, WATCH_SUM);
        sum.set(MO_UNIT_ID, static_cast<int32_t>(c.hosts_end ? mpp_local_id : sender));
        sum.set(MO_TARGET_ID, 0);
        ASSERT_EQ(others[1]->Send(other, mpp_local_id, net::DPSEND_GUARANTEE, sum.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
        MPP_check_messages();
    };
    if (c.watcher && c.watcher_first) watcher_says();
    if (c.hosts_end) answer_own(sender, 0, SENDER_OFF, MO_WORLD_CHECKSUM);
    EXPECT_EQ(mpp_hnd::dropped_players.count(sender), 1u) << "the verdict waited";
    if (c.watcher && !c.watcher_first) watcher_says();
    EXPECT_TRUE(has(drain(*others[0]), MPP_DESYNC, DESYNC_LEAVE)) << "the sender was not told";
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other)) << "the other machine was dropped";
    EXPECT_TRUE(in_network_game());
    const std::vector<RelayedMessage> at_other = drain(*others[1]);
    EXPECT_FALSE(has(at_other, MPP_DESYNC, DESYNC_LEAVE)) << "the other machine was told to leave";
    EXPECT_EQ(has(at_other, MPP_DESYNC, DESYNC_VERDICT), c.watcher) << "the watcher was not told the host's world";
    EXPECT_EQ(refused(other), c.watcher ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ReplyRelay, EndTurnVote,
                         ::testing::Values(VoteCase{"SendersEndNoWatcher", false, false, false, 0},
                                           VoteCase{"HostsEndNoWatcher", true, false, false, 0},
                                           VoteCase{"SendersEndWatcherWithTheHost", false, true, false, 0},
                                           VoteCase{"HostsEndWatcherWithTheHostFirst", true, true, true, 0},
                                           VoteCase{"SendersEndWatcherWithTheSender", false, true, false, 5},
                                           VoteCase{"HostsEndWatcherWithTheSenderFirst", true, true, true, 5},
                                           VoteCase{"HostsEndWatcherWithTheSenderLast", true, true, false, 5},
                                           VoteCase{"SendersEndWatcherWithNeither", false, true, false, 9}),
                         [](const ::testing::TestParamInfo<VoteCase>& info) { return std::string(info.param.name); });

// How a watching machine behaves at the host's ends of turn: it says the host's checksum, the
// rule-breaker's, or nothing, with the word by which watchers once said their own.
enum WatcherWay { WATCHER_HONEST, WATCHER_LYING, WATCHER_MUTE };
struct WatcherCase {
    const char* name;
    bool three_races; // the replier plays race 2, else it takes no part
    std::vector<WatcherWay> watchers;
};
void PrintTo(const WatcherCase& c, std::ostream* os) {
    *os << c.name;
}

// The host, the rule-breaker (the sender's machine, which says a wrong checksum), the replier when it
// plays, and two machines that may watch.
class WatchingMachines : public ReplyRelay {
protected:
    void SetUp() override {
        ReplyRelay::SetUp();
        for (size_t i = 0; i < std::size(watchers); ++i) {
            watchers[i] = net::make_local_play(hub);
            ASSERT_EQ(watchers[i]->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
            ASSERT_EQ(watchers[i]->CreatePlayer(&watcher_ids[i], "w", "w"), net::DP_OK);
        }
        MPP_check_messages();
    }
    void TearDown() override {
        for (auto& w : watchers)
            w.reset();
        ReplyRelay::TearDown();
    }
    // Watcher `i` says `checksum` at the host's end of turn `end`, with the word by which watchers
    // once said their own.
    void watcher_says(size_t i, int32_t end, int32_t checksum) {
        constexpr int32_t WATCH_SUM = 6;
        MppMessage sum = numbered(MPP_DESYNC, watcher_serials[i]++);
        sum.set(MO_P0, -1);
        sum.set(MO_P1, -1);
        sum.set(MO_P2, checksum);
        sum.set(MO_P3, WATCH_SUM);
        sum.set(MO_UNIT_ID, static_cast<int32_t>(mpp_local_id));
        sum.set(MO_TARGET_ID, end);
        ASSERT_EQ(
            watchers[i]->Send(watcher_ids[i], mpp_local_id, net::DPSEND_GUARANTEE, sum.bytes.data(), MPP_MSG_SIZE),
            net::DP_OK);
        MPP_check_messages();
    }
    bool decided() const { return mpp_hnd::dropped_players.count(other_ids[0]) || !in_network_game(); }

    std::unique_ptr<net::DirectPlay> watchers[2];
    DPID watcher_ids[2] = {};
    int32_t watcher_serials[2] = {};
};

// The answers to a move are weighed among the players' machines alone: a watcher's answer is refused
// and counted against it, and the rule-breaker is dropped however the watchers answer, in a game of
// two races (the host's world stands between the host and one machine) as in a game of three.
TEST_F(WatchingMachines, AWatchersAnswerToAMoveIsNeverWeighed) {
    for (const bool three_races : {false, true}) {
        SCOPED_TRACE(three_races ? "three races" : "two races");
        const DPID breaker = other_ids[0], replier = other_ids[1];
        if (!three_races) mpp_free_player_slots(replier);
        for (const DPID id : watcher_ids)
            mpp_watchers.insert(id);
        mpp_send_msg(MPP_SELECT, unit);
        drain(*others[0]);
        drain(*others[1]);
        // In two races the watchers side with the host, in three with the rule-breaker.
        MppMessage reply = as_reply(mpp_ring[0].message);
        if (three_races) reply.set(MO_UNIT_MAP_CHECKSUM, reply.get(MO_UNIT_MAP_CHECKSUM) + 5);
        for (size_t i = 0; i < std::size(watchers); ++i) {
            ASSERT_EQ(watchers[i]->Send(watcher_ids[i], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(),
                                        MPP_MSG_SIZE),
                      net::DP_OK);
            MPP_check_messages();
            EXPECT_EQ(refused(watcher_ids[i]), 1) << "a watcher's answer was taken";
        }
        if (three_races) answer_own(replier, 0);
        answer_own(breaker, 0, 5);
        EXPECT_EQ(mpp_hnd::dropped_players.count(breaker), 1u);
        EXPECT_TRUE(in_network_game());
        EXPECT_TRUE(has(drain(*others[0]), MPP_DESYNC, DESYNC_LEAVE));
        for (const DPID id : watcher_ids)
            EXPECT_FALSE(mpp_hnd::dropped_players.count(id));
        TearDown();
        SetUp();
    }
}

// Four players' machines split two against two over the host's move (two that answer alike against
// the host's and the honest player's), an honest watcher beside them: the host's world stands, the
// two that differ from it leave, and the host, the honest player and the watcher play on.
TEST_F(WatchingMachines, WherePlayersSplitTwoAgainstTwoOverAMoveTheTwoAgainstTheHostLeave) {
    const DPID liar = other_ids[0], honest = other_ids[1], other_liar = watcher_ids[0], watcher = watcher_ids[1];
    assign_race_to_player(other_liar, 3, "other liar");
    mpp_watchers.insert(watcher);
    mpp_send_msg(MPP_SELECT, unit);
    for (auto* m : {others[0].get(), others[1].get(), watchers[0].get(), watchers[1].get()})
        drain(*m);
    answer_own(honest, 0);
    answer_own(liar, 0, 5);
    EXPECT_TRUE(mpp_hnd::dropped_players.empty()) << "decided before every player's machine answered";
    MppMessage lie = as_reply(mpp_ring[0].message);
    lie.set(MO_UNIT_MAP_CHECKSUM, lie.get(MO_UNIT_MAP_CHECKSUM) + 5);
    ASSERT_EQ(watchers[0]->Send(other_liar, mpp_local_id, net::DPSEND_GUARANTEE, lie.bytes.data(), MPP_MSG_SIZE),
              net::DP_OK);
    MPP_check_messages();
    EXPECT_EQ(mpp_hnd::dropped_players, (std::set<DPID>{liar, other_liar}));
    EXPECT_TRUE(in_network_game());
    EXPECT_TRUE(has(drain(*others[0]), MPP_DESYNC, DESYNC_LEAVE));
    EXPECT_TRUE(has(drain(*watchers[0]), MPP_DESYNC, DESYNC_LEAVE));
    for (auto* m : {others[1].get(), watchers[1].get()}) {
        const std::vector<RelayedMessage> got = drain(*m);
        EXPECT_TRUE(has(got, MPP_DESYNC, DESYNC_NAMED)) << "not told who leaves";
        EXPECT_FALSE(has(got, MPP_DESYNC, DESYNC_LEAVE)) << "told to leave";
    }
}

// Machines against the host: two of three, three of five and four of five players' machines answer
// the host's move (the weighing of answers) or its end of turn (the comparison of world checksums)
// otherwise than the host, alike or each its own way. The host's world stands whatever their number:
// each machine that differs is told to leave and dropped, the one that agrees with the host is told
// which leave and stays, and the host plays on in the network game. Nothing is decided before the
// last machine answered. The host's player is told of each machine that leaves, or where every other
// machine differs, once and plainly that they all leave and the game goes on against the computer.
struct AgainstHostCase {
    const char* name;
    bool end_of_turn;             // the host's end of turn, else its move
    std::vector<int32_t> offsets; // each other machine's checksum less the host's (0: agrees)
};
void PrintTo(const AgainstHostCase& c, std::ostream* os) {
    *os << c.name;
}
class AgainstHost : public WatchingMachines, public ::testing::WithParamInterface<AgainstHostCase> {};

TEST_P(AgainstHost, TheHostsWorldStandsAndEveryMachineThatDiffersFromItLeaves) {
    const AgainstHostCase& c = GetParam();
    ASSERT_TRUE(c.offsets.size() == 2 || c.offsets.size() == 4);
    // What the host's player is told, in order.
    struct Told : MapScreenPort {
        void show_message(const char* text, int) override { lines.push_back(text ? text : ""); }
        int count(const char* part) const {
            return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                                  [&](const std::string& l) { return l.find(part) != l.npos; }));
        }
        std::vector<std::string> lines;
    } told;
    const test::InstalledPort told_installed(map_screen_slot, &told);
    // The machines of races 1 and 2, and in a game of five those of races 3 and 4.
    struct Machine {
        net::DirectPlay* session;
        DPID id;
    };
    std::vector<Machine> machines = {{others[0].get(), other_ids[0]}, {others[1].get(), other_ids[1]}};
    if (c.offsets.size() == 4) {
        assign_race_to_player(watcher_ids[0], 3, "third");
        assign_race_to_player(watcher_ids[1], 4, "fourth");
        machines.push_back({watchers[0].get(), watcher_ids[0]});
        machines.push_back({watchers[1].get(), watcher_ids[1]});
    }
    if (c.end_of_turn)
        MPP_end_turn();
    else
        mpp_send_msg(MPP_SELECT, unit);
    for (const Machine& m : machines)
        drain(*m.session);
    const int field = c.end_of_turn ? MO_WORLD_CHECKSUM : MO_UNIT_MAP_CHECKSUM;
    for (size_t i = 0; i < machines.size(); ++i) {
        if (i + 1 == machines.size()) {
            ASSERT_TRUE(mpp_hnd::dropped_players.empty()) << "decided before every machine answered";
        }
        answer_own_from(*machines[i].session, machines[i].id, 0, c.offsets[i], field);
    }
    std::set<DPID> differing;
    for (size_t i = 0; i < machines.size(); ++i)
        if (c.offsets[i] != 0) differing.insert(machines[i].id);
    EXPECT_EQ(mpp_hnd::dropped_players, differing);
    EXPECT_TRUE(in_network_game()) << "the host's game ended";
    for (size_t i = 0; i < machines.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<RelayedMessage> got = drain(*machines[i].session);
        EXPECT_EQ(has(got, MPP_DESYNC, DESYNC_LEAVE), c.offsets[i] != 0);
        if (c.offsets[i] == 0) {
            EXPECT_TRUE(has(got, MPP_DESYNC, DESYNC_NAMED)) << "not told who leaves";
        }
    }
    // The machines that differ are gone (this session's drop ends no connection): the host learns
    // it as the map waits for events, and the computer takes their sides over.
    for (const Machine& m : machines)
        if (differing.count(m.id)) m.session->Release();
    main_state = st_get_events;
    leave_event_loop = 0;
    MPP_check_messages();
    const bool all_differ = differing.size() == machines.size();
    const std::string told_lines = ::testing::PrintToString(told.lines);
    EXPECT_EQ(told.count("The game of every other machine differs from this one: they all leave, and the game goes "
                         "on against computer players."),
              all_differ ? 1 : 0)
        << told_lines;
    EXPECT_EQ(told.count("that machine leaves the game"), all_differ ? 0 : static_cast<int>(differing.size()))
        << told_lines;
    if (all_differ) {
        EXPECT_EQ(told.count("A player has left the game"), 0) << "the sides taken over, told again: " << told_lines;
    }
}

INSTANTIATE_TEST_SUITE_P(ReplyRelay, AgainstHost,
                         ::testing::Values(AgainstHostCase{"TwoOfThreeAlikeOverAMove", false, {5, 5}},
                                           AgainstHostCase{"TwoOfThreeSplitOverAMove", false, {5, 7}},
                                           AgainstHostCase{"ThreeOfFiveAlikeOverAMove", false, {0, 5, 5, 5}},
                                           AgainstHostCase{"ThreeOfFiveSplitOverAMove", false, {5, 0, 7, 5}},
                                           AgainstHostCase{"FourOfFiveAlikeOverAMove", false, {5, 5, 5, 5}},
                                           AgainstHostCase{"FourOfFiveSplitOverAMove", false, {5, 7, 5, 9}},
                                           AgainstHostCase{"TwoOfThreeAlikeAtAnEndOfTurn", true, {5, 5}},
                                           AgainstHostCase{"TwoOfThreeSplitAtAnEndOfTurn", true, {5, 7}},
                                           AgainstHostCase{"ThreeOfFiveAlikeAtAnEndOfTurn", true, {0, 5, 5, 5}},
                                           AgainstHostCase{"ThreeOfFiveSplitAtAnEndOfTurn", true, {5, 0, 7, 5}},
                                           AgainstHostCase{"FourOfFiveAlikeAtAnEndOfTurn", true, {5, 5, 5, 5}},
                                           AgainstHostCase{"FourOfFiveSplitAtAnEndOfTurn", true, {5, 7, 5, 9}}),
                         [](const ::testing::TestParamInfo<AgainstHostCase>& info) {
                             return std::string(info.param.name);
                         });

// The same over a message of a player's machine (the sender's move, or its end of turn) in a game of
// five: three or four players' machines say another world than the host's, the three that answer
// alike or each its own way, and with the fourth the sender itself, whose message says the world
// that the three answer. Each that differs from the host is told to leave and dropped; where the
// sender agrees with the host it stays and is told which leave, and the host plays on.
struct PlayersMessageCase {
    const char* name;
    bool end_of_turn;             // the sender's end of turn, else its move
    int32_t sender_offset;        // what the sender's message says, less the host's world
    std::vector<int32_t> offsets; // each of the three other machines' answers, less the host's
};
void PrintTo(const PlayersMessageCase& c, std::ostream* os) {
    *os << c.name;
}
class AgainstHostOverAPlayersMessage : public WatchingMachines,
                                       public ::testing::WithParamInterface<PlayersMessageCase> {};

TEST_P(AgainstHostOverAPlayersMessage, TheHostsWorldStandsAndEveryMachineThatDiffersFromItLeaves) {
    const PlayersMessageCase& c = GetParam();
    ASSERT_EQ(c.offsets.size(), 3u);
    const DPID sender = other_ids[0];
    assign_race_to_player(watcher_ids[0], 3, "third");
    assign_race_to_player(watcher_ids[1], 4, "fourth");
    struct Machine {
        net::DirectPlay* session;
        DPID id;
    };
    const Machine repliers[] = {
        {others[1].get(), other_ids[1]}, {watchers[0].get(), watcher_ids[0]}, {watchers[1].get(), watcher_ids[1]}};
    const int field = c.end_of_turn ? MO_WORLD_CHECKSUM : MO_UNIT_MAP_CHECKSUM;
    MppMessage m = select(0);
    if (c.end_of_turn) {
        m = numbered(MPP_END_TURN, 0);
        m.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
        m.set(MO_WORLD_CHECKSUM_SET, 1);
    }
    const int32_t hosts = m.get(field);
    m.set(field, hosts + c.sender_offset);
    ASSERT_EQ(others[0]->Send(sender, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    MPP_check_messages();
    // The turn ended here; the map waits for events again.
    main_state = st_get_events;
    leave_event_loop = 0;
    drain(*others[0]);
    for (const Machine& r : repliers)
        drain(*r.session);
    std::set<DPID> differing;
    if (c.sender_offset != 0) differing.insert(sender);
    for (size_t i = 0; i < std::size(repliers); ++i) {
        ASSERT_TRUE(mpp_hnd::dropped_players.empty()) << "decided before every machine answered";
        MppMessage reply = as_reply(m);
        reply.set(field, hosts + c.offsets[i]);
        ASSERT_EQ(
            repliers[i].session->Send(repliers[i].id, sender, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
            net::DP_OK);
        MPP_check_messages();
        if (c.offsets[i] != 0) differing.insert(repliers[i].id);
    }
    EXPECT_EQ(mpp_hnd::dropped_players, differing);
    EXPECT_TRUE(in_network_game()) << "the host's game ended";
    EXPECT_EQ(has(drain(*others[0]), MPP_DESYNC, DESYNC_LEAVE), c.sender_offset != 0) << "the sender";
    for (size_t i = 0; i < std::size(repliers); ++i) {
        SCOPED_TRACE(i);
        const std::vector<RelayedMessage> got = drain(*repliers[i].session);
        EXPECT_EQ(has(got, MPP_DESYNC, DESYNC_LEAVE), c.offsets[i] != 0);
        if (c.offsets[i] == 0) {
            EXPECT_TRUE(has(got, MPP_DESYNC, DESYNC_NAMED)) << "not told who leaves";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReplyRelay, AgainstHostOverAPlayersMessage,
    ::testing::Values(PlayersMessageCase{"ThreeOfFiveAlikeOverAMove", false, 0, {5, 5, 5}},
                      PlayersMessageCase{"ThreeOfFiveSplitOverAMove", false, 0, {5, 7, 9}},
                      PlayersMessageCase{"FourOfFiveWithTheSenderOverAMove", false, 5, {5, 5, 5}},
                      PlayersMessageCase{"ThreeOfFiveAlikeAtAnEndOfTurn", true, 0, {5, 5, 5}},
                      PlayersMessageCase{"ThreeOfFiveSplitAtAnEndOfTurn", true, 0, {5, 7, 9}},
                      PlayersMessageCase{"FourOfFiveWithTheSenderAtAnEndOfTurn", true, 5, {5, 5, 5}}),
    [](const ::testing::TestParamInfo<PlayersMessageCase>& info) { return std::string(info.param.name); });

class WatcherVerdict : public WatchingMachines, public ::testing::WithParamInterface<WatcherCase> {};

// The watchers have no say at an end of turn: the rule-breaker is dropped as the players' machines
// disagree, at once, whatever the watchers say (their words are refused) and whether there is a
// third player or the host's world stands between the host and the rule-breaker alone. No watcher
// is dropped, not even one that says nothing while the host plays on, and each is told the host's
// world, never to leave.
TEST_P(WatcherVerdict, TheRuleBreakerIsDroppedAtOnceWhateverTheWatchersSay) {
    const WatcherCase& c = GetParam();
    const DPID breaker = other_ids[0], replier = other_ids[1];
    if (!c.three_races) mpp_free_player_slots(replier);
    for (size_t i = 0; i < c.watchers.size(); ++i)
        mpp_watchers.insert(watcher_ids[i]);
    const auto host_sum = [](int32_t end) { return mpp_ring[end % MPP_RING_SIZE].message.get(MO_WORLD_CHECKSUM); };
    constexpr int32_t BREAKER_OFF = 5;
    // Earlier ends of turn on which every player's machine agrees; the disputed one comes last.
    constexpr int32_t EARLIER = 2;
    for (int32_t end = 0; end <= EARLIER; ++end)
        MPP_end_turn();
    for (int32_t end = 0; end < EARLIER; ++end) {
        answer_own(breaker, end, 0, MO_WORLD_CHECKSUM);
        if (c.three_races) answer_own(replier, end, 0, MO_WORLD_CHECKSUM);
    }
    ASSERT_FALSE(decided()) << "an end of turn on which the players agree";
    int words = 0;
    for (size_t i = 0; i < c.watchers.size(); ++i)
        if (c.watchers[i] != WATCHER_MUTE) {
            watcher_says(i, EARLIER, host_sum(EARLIER) + (c.watchers[i] == WATCHER_LYING ? BREAKER_OFF : 0));
            ++words;
        }
    if (c.three_races) answer_own(replier, EARLIER, 0, MO_WORLD_CHECKSUM);
    ASSERT_FALSE(decided()) << "decided before every player's machine answered";
    answer_own(breaker, EARLIER, BREAKER_OFF, MO_WORLD_CHECKSUM);
    EXPECT_EQ(mpp_hnd::dropped_players.count(breaker), 1u) << "the verdict waited";
    // The host plays on past the time a machine may stay silent: nobody else goes.
    constexpr uint64_t STEP = 500;
    for (uint64_t waited = STEP; waited <= 2 * MPP_OWED_MS; waited += STEP) {
        clock_now += STEP;
        MPP_check_messages();
    }
    EXPECT_TRUE(in_network_game());
    EXPECT_EQ(mpp_hnd::dropped_players.size(), 1u) << "a machine other than the rule-breaker was dropped";
    int refused_words = 0;
    for (size_t i = 0; i < c.watchers.size(); ++i) {
        SCOPED_TRACE(i);
        refused_words += refused(watcher_ids[i]);
        const std::vector<RelayedMessage> got = drain(*watchers[i]);
        EXPECT_FALSE(has(got, MPP_DESYNC, DESYNC_LEAVE)) << "a watcher was told to leave";
        EXPECT_TRUE(has(got, MPP_DESYNC, DESYNC_VERDICT)) << "not told the host's world";
    }
    EXPECT_EQ(refused_words, words) << "a watcher's checksum was taken";
    EXPECT_TRUE(has(drain(*others[0]), MPP_DESYNC, DESYNC_LEAVE));
}

INSTANTIATE_TEST_SUITE_P(
    ReplyRelay, WatcherVerdict,
    ::testing::Values(WatcherCase{"ThreeRacesALyingWatcher", true, {WATCHER_LYING}},
                      WatcherCase{"ThreeRacesTwoLyingWatchers", true, {WATCHER_LYING, WATCHER_LYING}},
                      WatcherCase{"TwoRacesNoWatcher", false, {}},
                      WatcherCase{"TwoRacesAnHonestWatcher", false, {WATCHER_HONEST}},
                      WatcherCase{"TwoRacesALyingWatcher", false, {WATCHER_LYING}},
                      WatcherCase{"TwoRacesTwoLyingWatchers", false, {WATCHER_LYING, WATCHER_LYING}},
                      WatcherCase{"TwoRacesAnHonestAndALyingWatcher", false, {WATCHER_HONEST, WATCHER_LYING}},
                      WatcherCase{"TwoRacesAMuteWatcherBesideALyingOne", false, {WATCHER_MUTE, WATCHER_LYING}}),
    [](const ::testing::TestParamInfo<WatcherCase>& info) { return std::string(info.param.name); });

// How a machine answers the messages it is sent, for the cases of the drop by the oldest answer
// owed: not at all, only every second one (at once), or every one but late (`late_ms` after it was
// sent). Only a machine that keeps one answer owing past the limit is dropped.
struct Answering {
    const char* name;
    int every = 0; // 0: no answer; 1: every message; 2: every second message
    uint64_t late_ms = 0;
    bool dropped = false;
    bool answers(int32_t serial) const { return every != 0 && serial % every == 0; }
};
const Answering answering_cases[] = {
    {"answers none", 0, 0, true},
    {"answers every second message at once", 2, 0, true},
    {"answers every message, each 14 s late", 1, 14000, false},
};

// A machine that owes an answer to another machine's message that the host passed on longer ago than
// the limit is dropped, however many later ones it answered; one that answers every message, however
// late within the limit, is kept. The sender is never refused or counted, and nobody is dropped
// before the limit.
TEST_F(ReplyRelay, AMachineThatOwesAnAnswerToAnotherMachinePastTheLimitIsDroppedHoweverManyItAnswers) {
    for (const Answering& c : answering_cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> passed_at;
        int32_t answered_up_to = 0;
        uint64_t dropped_at = 0;
        for (int32_t serial = 0; serial < 100; ++serial) {
            clock_now += 200;
            ASSERT_TRUE(passes_on(select(serial))) << serial;
            passed_at.push_back(clock_now);
            for (; answered_up_to <= serial && passed_at[answered_up_to] + c.late_ms <= clock_now; ++answered_up_to)
                if (c.answers(answered_up_to) && !mpp_hnd::dropped_players.count(other_ids[1])) {
                    EXPECT_EQ(replied(as_reply(select(answered_up_to))).size(), 1u);
                }
            if (!dropped_at && mpp_hnd::dropped_players.count(other_ids[1])) dropped_at = clock_now;
        }
        EXPECT_EQ(dropped_at != 0, c.dropped);
        if (dropped_at) {
            const uint64_t oldest_owed = passed_at[c.every == 2 ? 1 : 0];
            EXPECT_GE(dropped_at, oldest_owed + MPP_OWED_MS) << "dropped before its oldest answer was owed that long";
            EXPECT_LT(dropped_at, oldest_owed + MPP_OWED_MS + 200) << "kept past the limit";
        }
        EXPECT_EQ(refused(other_ids[0]), 0) << "the sender was counted for the machine that owes";
        EXPECT_EQ(refused(other_ids[1]), 0);
        EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0]));
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

// The answers to a machine that the host dropped go nowhere: they are owed to no one, and the
// machine that would have given them is kept however long it takes.
TEST_F(ReplyRelay, TheAnswersToADroppedMachineAreOwedToNoOne) {
    ASSERT_TRUE(passes_on(select(0)));
    mpp_hnd::drop_silent(other_ids[0]);
    clock_now += MPP_OWED_MS + 1000;
    MPP_check_messages();
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[1])) << "dropped for answers owed to no one";
    EXPECT_TRUE(in_network_game());
}

// A machine dropped for an answer owed past the limit is told so before its connection ends.
TEST_F(ReplyRelay, AMachineDroppedForAnAnswerOwedTooLongIsToldWhyBeforeItGoes) {
    ASSERT_TRUE(passes_on(select(0)));
    clock_now += MPP_OWED_MS - 1;
    MPP_check_messages();
    EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[1])) << "dropped before the limit";
    EXPECT_FALSE(has(drain(*others[1]), MPP_DESYNC, DESYNC_DROPPED));
    clock_now += 1;
    MPP_check_messages();
    EXPECT_TRUE(mpp_hnd::dropped_players.count(other_ids[1]));
    EXPECT_TRUE(has(drain(*others[1]), MPP_DESYNC, DESYNC_DROPPED)) << "the machine was not told why";
    EXPECT_FALSE(has(drain(*others[0]), MPP_DESYNC, DESYNC_DROPPED)) << "another machine was told";
}

// The host's computer sides send without pause: the host never takes a ring slot whose message still
// waits for an answer (no report, no late answer refused), but waits for the answers, counting them
// as they come; a machine that answers every message, however late within the limit, only slows it,
// while one that keeps an answer owing past the limit is dropped then, and the host sends on.
TEST_F(ReplyRelay, TheHostWaitsForItsRingsAnswersAndDropsOnlyAMachineThatOwesOnePastTheLimit) {
    for (const Answering& c : answering_cases) {
        SCOPED_TRACE(c.name);
        constexpr int32_t messages = 2 * MPP_RING_SIZE + 10;
        std::vector<uint64_t> sent_at;
        int32_t answered_up_to = 0;
        uint64_t dropped_at = 0;
        int waits = 0;
        // The host takes the answers when it waits for its ring: the first wait is when it took the
        // answers to its first messages.
        static uint64_t first_wait_at;
        first_wait_at = 0;
        static std::function<void()> pass;
        pass = [&] {
            // The prompt machine answers every message as it is sent; the other as the case says.
            for (; answered_up_to < static_cast<int32_t>(sent_at.size()) &&
                   sent_at[answered_up_to] + c.late_ms <= clock_now;
                 ++answered_up_to)
                if (c.answers(answered_up_to) && !mpp_hnd::dropped_players.count(other_ids[1])) {
                    const MppMessage reply = as_reply(mpp_ring[answered_up_to % MPP_RING_SIZE].message);
                    ASSERT_EQ(others[1]->Send(other_ids[1], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(),
                                              MPP_MSG_SIZE),
                              net::DP_OK);
                }
            if (!dropped_at && mpp_hnd::dropped_players.count(other_ids[1])) dropped_at = clock_now;
        };
        mpp_while_waiting = [] {
            if (!first_wait_at) first_wait_at = clock_now;
            clock_now += 100;
            pass();
        };
        for (int32_t serial = 0; serial < messages; ++serial) {
            clock_now += 10;
            const uint64_t before = clock_now;
            mpp_send_msg(MPP_SELECT, unit);
            waits += clock_now != before;
            ASSERT_EQ(mpp_serial, serial + 1);
            sent_at.push_back(clock_now);
            const MppMessage reply = as_reply(mpp_ring[serial % MPP_RING_SIZE].message);
            ASSERT_EQ(
                others[0]->Send(other_ids[0], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                net::DP_OK);
            pass();
            drain(*others[0]);
            drain(*others[1]);
        }
        MPP_check_messages();
        mpp_while_waiting = nullptr;
        EXPECT_GT(waits, 0) << "the host never waited for an answer";
        EXPECT_EQ(dropped_at != 0, c.dropped);
        if (dropped_at) {
            // Owed from when it was sent, or from when the host took the answer to the one before it.
            const uint64_t oldest_owed = c.every == 2 ? std::max(sent_at[1], first_wait_at) : sent_at[0];
            EXPECT_GE(dropped_at, oldest_owed + MPP_OWED_MS) << "dropped before its oldest answer was owed that long";
            EXPECT_LT(dropped_at, oldest_owed + MPP_OWED_MS + 200) << "kept past the limit";
        }
        EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0])) << "the prompt machine was dropped";
        EXPECT_EQ(refused(other_ids[0]), 0) << "an answer of the prompt machine was refused";
        EXPECT_EQ(refused(other_ids[1]), 0) << "a late answer was refused";
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

// How a machine that shows what it is sent answers, in the one order in which the host sends and
// passes on messages: each answer `ms_per_answer` after the one before it (or after its message
// came, when that came later), to every message, to every second one, or to none.
struct Paced {
    const char* name;
    uint64_t ms_per_answer;
    int every; // 1: every message; 2: every second message; 0: none
    bool dropped;
    bool answers(int32_t n) const { return every != 0 && n % every == 0; }
};
const Paced paced_cases[] = {
    {"every message, 90 ms each", 90, 1, false},
    {"every message, 120 ms each", 120, 1, false},
    {"every message, 200 ms each", 200, 1, false},
    {"every message, 1600 ms each (the computer's moves at a person's pace)", 1600, 1, false},
    {"every second message, 200 ms each", 200, 2, true},
    {"none", 200, 0, true},
};

// The host's computer sends a ring of messages at once and then as their answers come. A machine is
// judged by its progress: one that answers every message in order is kept however slowly (a ring
// ahead at 1.6 s a message is four minutes behind); one that skips answers, or gives none, is dropped
// once the answer it owes is owed past the limit, counted from when the host took its answer to the
// message before (or from when the message was sent).
TEST_F(ReplyRelay, TheHostKeepsAMachineThatAnswersItsRingInOrderAtAnyPaceAndDropsOneThatSkipsOrStops) {
    for (const Paced& c : paced_cases) {
        SCOPED_TRACE(c.name);
        constexpr int32_t messages = MPP_RING_SIZE + 60;
        static std::vector<uint64_t> sent_at;
        sent_at.clear();
        static int32_t answered_up_to;
        static uint64_t last_answer_at, dropped_at, first_wait_at;
        static const Paced* pace;
        answered_up_to = 0;
        last_answer_at = dropped_at = first_wait_at = 0;
        pace = &c;
        static std::function<void()> pass;
        pass = [&] {
            while (answered_up_to < static_cast<int32_t>(sent_at.size())) {
                const uint64_t due = std::max(sent_at[answered_up_to], last_answer_at) + pace->ms_per_answer;
                if (due > clock_now) break;
                if (pace->answers(answered_up_to) && !mpp_hnd::dropped_players.count(other_ids[1])) {
                    const MppMessage reply = as_reply(mpp_ring[answered_up_to % MPP_RING_SIZE].message);
                    ASSERT_EQ(others[1]->Send(other_ids[1], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(),
                                              MPP_MSG_SIZE),
                              net::DP_OK);
                }
                last_answer_at = due;
                ++answered_up_to;
            }
            if (!dropped_at && mpp_hnd::dropped_players.count(other_ids[1])) dropped_at = clock_now;
        };
        mpp_while_waiting = [] {
            if (!first_wait_at) first_wait_at = clock_now;
            clock_now += 50;
            pass();
        };
        for (int32_t serial = 0; serial < messages; ++serial) {
            clock_now += 10;
            mpp_send_msg(MPP_SELECT, unit);
            ASSERT_EQ(mpp_serial, serial + 1);
            sent_at.push_back(clock_now);
            // The prompt machine answers every message at once.
            const MppMessage reply = as_reply(mpp_ring[serial % MPP_RING_SIZE].message);
            ASSERT_EQ(
                others[0]->Send(other_ids[0], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                net::DP_OK);
            pass();
            drain(*others[0]);
            drain(*others[1]);
        }
        mpp_while_waiting = nullptr;
        // The last ring of answers comes as the host plays on.
        for (int step = 0; step < 10000 && answered_up_to < messages && !dropped_at; ++step) {
            clock_now += 50;
            pass();
            MPP_check_messages();
            pass();
        }
        EXPECT_GT(first_wait_at, 0u) << "the host never waited for an answer";
        EXPECT_EQ(dropped_at != 0, c.dropped);
        if (c.dropped) {
            // Owed from when it was sent, or from when the host took the answer to the one before it
            // (in its first wait for the ring: it took no answer before).
            const uint64_t owed_from = c.every == 0 ? sent_at[0] : std::max(sent_at[1], first_wait_at);
            EXPECT_GE(dropped_at, owed_from + MPP_OWED_MS) << "dropped before its answer was owed that long";
            EXPECT_LT(dropped_at, owed_from + MPP_OWED_MS + 100) << "kept past the limit";
        } else {
            EXPECT_EQ(answered_up_to, messages) << "the answers stopped";
            EXPECT_GT(last_answer_at, sent_at.back() + MPP_OWED_MS / 10) << "the pace never fell behind";
        }
        EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0])) << "the prompt machine was dropped";
        EXPECT_EQ(refused(other_ids[0]), 0);
        EXPECT_EQ(refused(other_ids[1]), 0) << "an answer was refused";
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

// Both rings in one order: the host sends a ring of its own at once, then passes on the sender's
// messages. A machine that answers all of them in order at its pace owes the sender's answers long
// past the limit after they were passed on, and is kept; one that skips one of the sender's
// messages is dropped once that answer is owed past the limit from when the host took its answer to
// the message before.
TEST_F(ReplyRelay, AMachineThatAnswersTheHostsAndThePassedOnMessagesInOrderIsKeptAtAnyPace) {
    struct Case {
        const char* name;
        uint64_t ms_per_answer;
        int32_t skipped; // the sender's message it never answers (-1: none)
    };
    constexpr int32_t from_sender = 40;
    for (const Case& c : {Case{"every message, 200 ms each", 200, -1}, Case{"every message, 1600 ms each", 1600, -1},
                          Case{"skips the sender's tenth message, 200 ms each", 200, 9}}) {
        SCOPED_TRACE(c.name);
        for (int32_t serial = 0; serial < MPP_RING_SIZE; ++serial) {
            mpp_send_msg(MPP_SELECT, unit);
            answer_own(other_ids[0], serial);
        }
        drain(*others[1]);
        for (int32_t serial = 0; serial < from_sender; ++serial)
            ASSERT_TRUE(passes_on(select(serial))) << serial;
        const uint64_t passed_on_at = clock_now;
        // In the host's order: its own ring first, then the sender's messages.
        const int32_t total = MPP_RING_SIZE + from_sender;
        int32_t next = 0;
        uint64_t last_answer_at = clock_now, dropped_at = 0, owed_from = 0;
        // Until every answer came and the limit passed after the last.
        for (int step = 0;
             step < 20000 && !dropped_at && (next < total || clock_now < last_answer_at + MPP_OWED_MS + 500); ++step) {
            clock_now += 50;
            for (; next < total && last_answer_at + c.ms_per_answer <= clock_now; ++next) {
                last_answer_at += c.ms_per_answer;
                if (next < MPP_RING_SIZE) {
                    answer_own(other_ids[1], next);
                } else if (next - MPP_RING_SIZE != c.skipped) {
                    EXPECT_EQ(replied(as_reply(select(next - MPP_RING_SIZE))).size(), 1u) << next;
                    if (next - MPP_RING_SIZE == c.skipped - 1) owed_from = clock_now;
                }
            }
            MPP_check_messages();
            if (mpp_hnd::dropped_players.count(other_ids[1])) dropped_at = clock_now;
        }
        if (c.skipped < 0) {
            EXPECT_EQ(dropped_at, 0u) << "a machine that answers in order was dropped";
            EXPECT_EQ(next, total);
            EXPECT_GT(last_answer_at, passed_on_at + MPP_OWED_MS) << "the sender's answers were never owed that long";
        } else {
            ASSERT_NE(dropped_at, 0u) << "a machine that skips an answer was kept";
            EXPECT_GE(dropped_at, owed_from + MPP_OWED_MS) << "dropped before its answer was owed that long";
            EXPECT_LT(dropped_at, owed_from + MPP_OWED_MS + 100) << "kept past the limit";
        }
        EXPECT_FALSE(mpp_hnd::dropped_players.count(other_ids[0])) << "the sender was dropped";
        EXPECT_EQ(refused(other_ids[0]), 0);
        EXPECT_EQ(refused(other_ids[1]), 0) << "an answer was refused";
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

// A machine that shows another machine's moves at a person's pace answers them in the host's one
// order: where their sender leaves, or the host drops it for messages it may not send, in the middle
// of that backlog, every answer still given to it is progress (it goes to no one and counts against
// no one), and the machine is kept through the backlog and the host's message that follows (the end
// of the departed player's turn, or the host's own move). One that stops answering there is dropped
// once that message is owed past the limit from its last answer.
TEST_F(ReplyRelay, AMachineShowingTheMovesOfASenderThatGoesIsKeptWhileItAnswersInOrder) {
    enum Departure { LEAVES, DROPPED, DROPPED_STILL_CONNECTED };
    struct Case {
        const char* name;
        Departure departure;
        bool answers_on;
    };
    constexpr int32_t sent = 30, answered_before = 10;
    constexpr uint64_t pace = 1600, step = 100;
    for (const Case& c :
         {Case{"the sender leaves", LEAVES, true}, Case{"the host drops the sender, which then goes", DROPPED, true},
          Case{"the host drops the sender, whose connection is still open", DROPPED_STILL_CONNECTED, true},
          Case{"the sender leaves, and the machine stops answering", LEAVES, false}}) {
        SCOPED_TRACE(c.name);
        sender_on_turn_in_space();
        const DPID replier = other_ids[1];
        for (int32_t serial = 0; serial < sent; ++serial)
            ASSERT_TRUE(passes_on(select(serial))) << serial;
        // What the replier answers next, in the host's order.
        std::deque<std::function<void()>> backlog;
        for (int32_t serial = 0; serial < sent; ++serial)
            backlog.push_back([this, serial] { reply_as_its_layer_does(as_reply(select(serial))); });
        int answered = 0;
        bool departed = false;
        uint64_t next_answer_at = clock_now + pace, last_answer_at = clock_now, dropped_at = 0;
        while (!dropped_at && (!backlog.empty() || clock_now < last_answer_at + 2 * MPP_OWED_MS) &&
               clock_now < 300000) {
            clock_now += step;
            if (!departed && answered == answered_before) {
                departed = true;
                drain(*others[0]); // the answers that reached it before
                const int32_t hosts_before = mpp_serial;
                if (c.departure != LEAVES) {
                    ASSERT_NO_FATAL_FAILURE(sender_breaks_the_rules());
                }
                if (c.departure == DROPPED_STILL_CONNECTED)
                    mpp_send_msg(MPP_SELECT, unit); // the host plays on
                else
                    others[0]->Release();
                MPP_check_messages();
                // The computer plays the departed side's turn on.
                run_turn_control();
                ASSERT_GT(mpp_serial, hosts_before) << "the host sent nothing after the departure";
                for (int32_t serial = hosts_before; serial < mpp_serial; ++serial)
                    if (mpp_answered(mpp_ring[serial % MPP_RING_SIZE].message.type()))
                        backlog.push_back([this, replier, serial] { answer_own(replier, serial); });
                drain(*others[1]);
            }
            if (clock_now >= next_answer_at && !backlog.empty() && (c.answers_on || !departed)) {
                backlog.front()();
                backlog.pop_front();
                ++answered;
                last_answer_at = clock_now;
                next_answer_at += pace;
            }
            MPP_check_messages();
            if (mpp_hnd::dropped_players.count(replier)) dropped_at = clock_now;
        }
        if (c.answers_on) {
            EXPECT_EQ(dropped_at, 0u) << "a machine that answers in order was dropped";
            EXPECT_TRUE(backlog.empty()) << "the answers stopped";
        } else {
            ASSERT_NE(dropped_at, 0u) << "a machine that stopped answering was kept";
            EXPECT_GE(dropped_at, last_answer_at + MPP_OWED_MS) << "dropped before its answer was owed that long";
            EXPECT_LE(dropped_at, last_answer_at + MPP_OWED_MS + step) << "kept past the limit";
        }
        EXPECT_EQ(refused(replier), 0) << "an answer to the departed sender was counted against its machine";
        if (c.departure == DROPPED_STILL_CONNECTED) {
            EXPECT_FALSE(has(drain(*others[0]), MPP_REPLY)) << "an answer reached the dropped machine";
        }
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

// A reply that names, in its spare word, the machine that left which it answers is taken only where
// it answers a message that the host passed on from that machine and still holds, once: one that
// names an id the session never gave, a machine whose messages were all answered before it went, or
// a message that machine never sent, and a second answer to one message, are refused and counted
// against the replier; a stream of them has the replier dropped. The answer owed is taken.
TEST_F(ReplyRelay, ALateReplyToNoMessageHeldOfAMachineThatLeftIsRefusedAndCounted) {
    const DPID replier = other_ids[1], sender = other_ids[0];
    constexpr DPID NEVER_GIVEN = 0x7fff0000;
    enum Names { SENDER, UNKNOWN };
    struct Case {
        const char* name;
        int32_t answered_before; // the sender's messages that the replier answered before it left
        Names names;
        int32_t serial; // the message the late reply answers
        int refusals;   // how many of two such replies are refused
    };
    const Case cases[] = {
        {"the answer owed, once", 1, SENDER, 1, 1},
        {"an id never given", 2, UNKNOWN, 1, 2},
        {"a machine whose messages were all answered", 2, SENDER, 1, 2},
        {"a message the machine that left never sent", 1, SENDER, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t serial = 0; serial < 2; ++serial)
            ASSERT_TRUE(passes_on(select(serial))) << serial;
        for (int32_t serial = 0; serial < c.answered_before; ++serial)
            ASSERT_EQ(replied(as_reply(select(serial))).size(), 1u);
        others[0]->Release();
        MPP_check_messages();
        for (int i = 0; i < 2; ++i) {
            MppMessage reply = as_reply(select(c.serial));
            reply.set(MO_LEFT_SENDER, static_cast<int32_t>(c.names == SENDER ? sender : NEVER_GIVEN));
            ASSERT_EQ(others[1]->Send(replier, mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                      net::DP_OK);
            MPP_check_messages();
        }
        EXPECT_EQ(refused(replier), c.refusals);
        TearDown();
        SetUp();
    }
    // A stream of replies naming an id never given has the replier dropped.
    MppMessage forged = as_reply(select(0));
    forged.set(MO_LEFT_SENDER, static_cast<int32_t>(NEVER_GIVEN));
    for (int i = 0; i < MPP_REFUSED_LIMIT; ++i)
        ASSERT_EQ(others[1]->Send(replier, mpp_local_id, net::DPSEND_GUARANTEE, forged.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
    for (int poll = 0; poll < 10 * MPP_REFUSED_LIMIT && !mpp_hnd::dropped_players.count(replier); ++poll)
        MPP_check_messages();
    EXPECT_TRUE(mpp_hnd::dropped_players.count(replier)) << "the forger was kept";
    EXPECT_FALSE(mpp_hnd::dropped_players.count(sender));
}

// A machine whose next message waits for the answers that a slower machine owes to its ring slot
// answers nothing meanwhile (it is in the middle of its own action). The host does not take it for
// a silent one while that slot is owed: the wait counts against the machine that owes, which is
// kept while it answers in order and dropped if it falls silent. Once the slot is answered (or its
// debtor dropped) the waiting machine sends on and answers what it owes, and is kept.
TEST_F(ReplyRelay, AMachineWaitingForTheAnswersASlowerMachineOwesItsRingIsNotTakenForASilentOne) {
    struct Case {
        const char* name;
        uint64_t slow_stops_after; // the slow machine answers nothing more after this (0: never stops)
    };
    constexpr int32_t hosts_first = 100;
    constexpr uint64_t pace = 300, step = 100, run = 45000;
    for (const Case& c : {Case{"the slow machine answers in order", 0}, Case{"the slow machine falls silent", 10000}}) {
        SCOPED_TRACE(c.name);
        const DPID waiting = other_ids[0], slow = other_ids[1];
        std::deque<std::function<void()>> slow_backlog;
        std::vector<int32_t> owed_by_waiting;
        // The host's ring, which the waiting machine answers at once and the slow one at its pace.
        for (int32_t serial = 0; serial < hosts_first; ++serial) {
            mpp_send_msg(MPP_SELECT, unit);
            answer_own(waiting, serial);
            slow_backlog.push_back([this, slow, serial] { answer_own(slow, serial); });
        }
        // The waiting machine fills its ring: its next message takes the slot of its first one.
        for (int32_t serial = 0; serial < MPP_RING_SIZE; ++serial) {
            ASSERT_TRUE(passes_on(select(serial))) << serial;
            slow_backlog.push_back([this, serial] { replied(as_reply(select(serial))); });
        }
        drain(*others[0]);
        drain(*others[1]);
        const uint64_t start = clock_now;
        size_t slow_answered = 0;
        bool sent_on = false;
        uint64_t sent_on_at = 0;
        uint64_t next_slow_at = start + pace, slow_last_at = start, slow_dropped_at = 0, waiting_dropped_at = 0;
        for (uint64_t t = step; t <= run && !waiting_dropped_at; t += step) {
            clock_now += step;
            if (t % 1000 == 0) {
                const int32_t serial = mpp_serial;
                mpp_send_msg(MPP_SELECT, unit); // the host plays on
                owed_by_waiting.push_back(serial);
                slow_backlog.push_back([this, slow, serial] { answer_own(slow, serial); });
                drain(*others[0]);
                drain(*others[1]);
            }
            const bool slow_answers = c.slow_stops_after == 0 || t <= c.slow_stops_after;
            if (slow_answers && clock_now >= next_slow_at && !slow_backlog.empty() &&
                !mpp_hnd::dropped_players.count(slow)) {
                slow_backlog.front()();
                slow_backlog.pop_front();
                ++slow_answered;
                slow_last_at = clock_now;
                next_slow_at += pace;
            }
            // Its first message's slot is free once the slow machine answered that message or was
            // dropped: the waiting machine sends on, then answers what came meanwhile.
            if (!sent_on &&
                (slow_answered > static_cast<size_t>(hosts_first) || mpp_hnd::dropped_players.count(slow))) {
                sent_on = true;
                sent_on_at = clock_now;
                EXPECT_TRUE(passes_on(select(MPP_RING_SIZE))) << "the slot was still taken";
            }
            if (sent_on) {
                for (int32_t serial : owed_by_waiting)
                    answer_own(waiting, serial);
                owed_by_waiting.clear();
            }
            MPP_check_messages();
            if (!slow_dropped_at && mpp_hnd::dropped_players.count(slow)) slow_dropped_at = clock_now;
            if (mpp_hnd::dropped_players.count(waiting)) waiting_dropped_at = clock_now;
        }
        EXPECT_EQ(waiting_dropped_at, 0u) << "the waiting machine was taken for a silent one";
        EXPECT_TRUE(sent_on) << "the waiting machine never sent on";
        EXPECT_GT(sent_on_at, start + MPP_OWED_MS + 1000) << "the wait was not longer than the limit";
        if (c.slow_stops_after == 0) {
            EXPECT_EQ(slow_dropped_at, 0u) << "the slow machine that answers in order was dropped";
        } else {
            ASSERT_NE(slow_dropped_at, 0u) << "the silent machine was kept";
            EXPECT_GE(slow_dropped_at, slow_last_at + MPP_OWED_MS);
            EXPECT_LE(slow_dropped_at, slow_last_at + MPP_OWED_MS + step);
        }
        EXPECT_EQ(refused(waiting), 0);
        EXPECT_EQ(refused(slow), 0);
        TearDown();
        SetUp();
    }
}

// A machine that owes answers earns nothing by replies that answer nothing it owes: a reply to its
// own message addressed to itself, one to a message that gets no answer, or an answer it gave
// before. Each is refused and counted against it, none goes on, and however often it sends them it
// is dropped once the answer it owes is owed past the limit from its last owed answer.
TEST_F(ReplyRelay, RepliesThatAnswerNothingAMachineOwesEarnItNothing) {
    enum Bogus { TO_ITSELF, GETS_NONE, AGAIN };
    struct Case {
        const char* name;
        Bogus bogus;
    };
    constexpr uint64_t step = 100, stops_after = 5000, bogus_every = 13000, run = 60000;
    constexpr int32_t selections = 5, launches = 5;
    for (const Case& c :
         {Case{"replies to its own messages, to itself", TO_ITSELF},
          Case{"replies to messages that get no answer", GETS_NONE}, Case{"repeats an answer it gave", AGAIN}}) {
        SCOPED_TRACE(c.name);
        // The sender's messages: selections, then launches (which get no answer).
        for (int32_t serial = 0; serial < selections + launches; ++serial) {
            MppMessage m = select(serial);
            if (serial >= selections) {
                m.set(MO_TYPE, MPP_LAUNCH_TRANSPORT);
                m.set(MO_UNIT_ID, 0);
            }
            ASSERT_TRUE(passes_on(m)) << serial;
        }
        for (int32_t serial = 0; serial < selections; ++serial)
            ASSERT_EQ(replied(as_reply(select(serial))).size(), 1u);
        // The machine that misbehaves: the sender replies to itself, the replier otherwise.
        const size_t cheat_at = c.bogus == TO_ITSELF ? 0 : 1;
        const DPID cheat = other_ids[cheat_at], honest = other_ids[1 - cheat_at];
        const auto send_bogus = [&](int n) {
            MppMessage reply = as_reply(select(n % selections));
            DPID to = other_ids[0];
            if (c.bogus == TO_ITSELF) to = cheat;
            if (c.bogus == GETS_NONE) {
                reply = as_reply(select(selections + n % launches));
                reply.set(MO_UNIT_ID, 0);
            }
            ASSERT_EQ(others[cheat_at]->Send(cheat, to, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE),
                      net::DP_OK);
        };
        uint64_t owed_from = 0, dropped_at = 0;
        int bogus_sent = 0;
        for (uint64_t t = step; t <= run && !dropped_at; t += step) {
            clock_now += step;
            if (t % 1000 == 0) {
                const int32_t serial = mpp_serial;
                mpp_send_msg(MPP_SELECT, unit);
                answer_own(honest, serial);
                if (t < stops_after)
                    answer_own(cheat, serial);
                else if (!owed_from)
                    owed_from = clock_now; // the first of the host's messages it leaves unanswered
            }
            if (t > stops_after && (t - stops_after) % bogus_every == 0) {
                send_bogus(bogus_sent++);
            }
            MPP_check_messages();
            for (auto& o : others)
                EXPECT_FALSE(has(drain(*o), MPP_REPLY)) << "a reply that answers nothing owed went on";
            if (mpp_hnd::dropped_players.count(cheat)) dropped_at = clock_now;
        }
        ASSERT_NE(dropped_at, 0u) << "the machine that answers nothing it owes was kept";
        EXPECT_GE(dropped_at, owed_from + MPP_OWED_MS) << "dropped before its answer was owed that long";
        EXPECT_LE(dropped_at, owed_from + MPP_OWED_MS + step) << "its replies held off the drop";
        EXPECT_GT(bogus_sent, 0);
        EXPECT_EQ(refused(cheat), bogus_sent) << "a reply that answers nothing owed was not counted";
        EXPECT_EQ(refused(honest), 0);
        EXPECT_FALSE(mpp_hnd::dropped_players.count(honest));
        EXPECT_TRUE(in_network_game());
        TearDown();
        SetUp();
    }
}

} // namespace
