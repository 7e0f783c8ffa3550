// The in-process session that the message layer's tests play in: this machine's message layer and
// bare session objects of the same hub that stand for the other machines, which the test drives.
// Either another machine (`peer`) hosts and this machine joins, or this machine hosts and holds
// what it relays until its layer passes it on, and `others` join. What reached a bare machine is
// read back in order, the session's own notices apart from the game's messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "net/mpp.h"
#include "net/transport.h"
#include "world/game_state.h"

namespace test {

// The message layer as a fresh process has it: no session, an empty ring of sent copies, no counts.
inline void reset_message_layer() {
    mpp_close_session();
    for (MppSentCopy& c : mpp_ring)
        c = MppSentCopy{};
    mpp_next_slot = 0;
    mpp_serial = 0;
    mpp_desync_count = 0;
    mpp_polling = 0;
    mpp_reconnecting = 0;
    mpp_local_player_index = -1;
    mpp_while_waiting = nullptr;
}

// One frame a machine received: who sent it (0: the session itself) and its bytes.
struct ReceivedFrame {
    net::DPID from = 0;
    std::vector<uint8_t> bytes;
    // A message of the game: sent by a machine, at the game's message size.
    bool is_game_message() const { return from != 0 && bytes.size() == MPP_MSG_SIZE; }
    MppMessage message() const {
        MppMessage m;
        std::memcpy(m.bytes.data(), bytes.data(), std::min<size_t>(bytes.size(), MPP_MSG_SIZE));
        return m;
    }
};

// Every frame that reached `machine` since it was last asked, in their order.
inline std::vector<ReceivedFrame> received_frames(net::DirectPlay& machine) {
    std::vector<ReceivedFrame> out;
    for (int guard = 0; guard < 100000; ++guard) {
        ReceivedFrame f;
        f.bytes.resize(512);
        uint32_t size = 512;
        net::DPID to = 0;
        if (machine.Receive(&f.from, &to, net::DPRECEIVE_ALL, f.bytes.data(), &size) != net::DP_OK) break;
        f.bytes.resize(size);
        out.push_back(std::move(f));
    }
    return out;
}

// The game's messages among them, with their senders.
inline std::vector<ReceivedFrame> received_game_frames(net::DirectPlay& machine) {
    std::vector<ReceivedFrame> out;
    for (ReceivedFrame& f : received_frames(machine))
        if (f.is_game_message()) out.push_back(std::move(f));
    return out;
}

// The game's messages alone.
inline std::vector<MppMessage> received_messages(net::DirectPlay& machine) {
    std::vector<MppMessage> out;
    for (const ReceivedFrame& f : received_game_frames(machine))
        out.push_back(f.message());
    return out;
}

// The session a test opens: the game's, for seven players; `random_war` 0 makes it a battle's.
inline net::SessionDesc game_session(int random_war = 1) {
    net::SessionDesc d;
    d.app = mpp_app_guid;
    d.max_players = 7;
    d.user[0] = random_war;
    return d;
}

// A fixture's share of the session (a fixture derives from it beside its test base). The helpers
// assert: call them in ASSERT_NO_FATAL_FAILURE where the test must stop when one fails.
class InProcessSession {
protected:
    // Another machine hosts the session as "peer" and this machine's message layer joins it as
    // "me". What the join told the peer stays to be read.
    void join_peers_session(int random_war = 1) {
        session = game_session(random_war);
        peer = net::make_local_play(hub);
        ASSERT_EQ(peer->Open(session, net::DPOPEN_CREATESESSION), net::DP_OK);
        ASSERT_EQ(peer->CreatePlayer(&peer_id, "peer", "peer"), net::DP_OK);
        mpp_dplay = net::make_local_play(hub);
        ASSERT_EQ(mpp_dplay->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
        ASSERT_EQ(mpp_dplay->CreatePlayer(&mpp_local_id, "me", "me"), net::DP_OK);
        mpp_player_created = 1;
    }
    // This machine's message layer hosts the session as "host" and holds what it relays until the
    // layer passes it on; `machines` other machines (at most two) join it.
    void host_session(int machines) {
        session = game_session();
        mpp_dplay = net::make_local_play(hub);
        ASSERT_EQ(mpp_dplay->Open(session, net::DPOPEN_CREATESESSION), net::DP_OK);
        game_state.flags |= GF_HOST;
        mpp_dplay->HoldRelays(true);
        ASSERT_EQ(mpp_dplay->CreatePlayer(&mpp_local_id, "host", "host"), net::DP_OK);
        mpp_player_created = 1;
        ASSERT_LE(machines, static_cast<int>(std::size(others)));
        for (int i = 0; i < machines; ++i) {
            others[i] = net::make_local_play(hub);
            ASSERT_EQ(others[i]->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
            ASSERT_EQ(others[i]->CreatePlayer(&other_ids[i], "p", "p"), net::DP_OK);
        }
    }
    // The message layer closed and the other machines gone.
    void leave_session() {
        reset_message_layer();
        peer.reset();
        for (auto& o : others)
            o.reset();
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
    }

    std::shared_ptr<net::LocalHub> hub = net::make_local_hub();
    net::SessionDesc session;
    std::unique_ptr<net::DirectPlay> peer;
    net::DPID peer_id = 0;
    std::unique_ptr<net::DirectPlay> others[2];
    net::DPID other_ids[2] = {};
};

} // namespace test
