// Two machines in one process for the screens' replay tests: this machine's message layer and a
// bare session of the same in-process hub that stands for the other machine. First this machine
// plays and its sends are collected where the other machine receives them; then, on a world built
// again, the collected messages are handed to this machine's real message handler as if the other
// machine had sent them, and what this machine sends back is collected in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "net/mpp.h"
#include "net/transport.h"
#include "tests/support/net_session.h"
#include "shell/game_state.h"
#include "world/game_state.h"

namespace test {

class NetReplay : InProcessSession {
public:
    ~NetReplay() { close(); }

    // The other machine hosts; this machine joins.
    void open() {
        close();
        hub = net::make_local_hub();
        ASSERT_NO_FATAL_FAILURE(join_peers_session());
        receive();
        game_state.random_war = 1;
    }
    // This machine plays the race of `local`, the other machine the race of `remote` (both
    // players human), in a running network game.
    void play(int local, int remote) {
        // Slots are races by their index, as in a war (a world built since open() may have reset the
        // flag, and a battle's slots would take the races of whatever battle an earlier test chose).
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(mpp_local_id, local, "me");
        assign_race_to_player(peer_id, remote, "peer");
        mpp_local_slot = local;
        mpp_local_player_index = local;
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~(GF_HOST | GF_NO_WORLD);
    }
    // The messages that reached the other machine since the last call, replies left out.
    std::vector<MppMessage> receive() {
        std::vector<MppMessage> out;
        if (!peer) return out;
        for (const MppMessage& m : received_messages(*peer))
            if (m.type() != MPP_REPLY) out.push_back(m);
        return out;
    }
    // Hands the messages to this machine's handler as the other machine's; returns what this
    // machine sent to everybody in return (replies left out).
    // `before_each` may repeat on this world what the test did by hand on the first before the message.
    std::vector<MppMessage> replay(const std::vector<MppMessage>& messages, const std::function<void()>& after_each,
                                   const std::function<void(const MppMessage&)>& before_each = nullptr) {
        std::vector<MppMessage> echoed;
        for (const MppMessage& m : messages) {
            SCOPED_TRACE(mpp_type_name(m.type()));
            if (before_each) before_each(m);
            handle_message(peer_id, m.bytes.data(), MPP_MSG_SIZE);
            if (after_each) after_each();
            for (const MppMessage& back : receive())
                echoed.push_back(back);
        }
        return echoed;
    }
    void close() {
        if (!peer && !mpp_dplay) return;
        leave_session();
    }
};

} // namespace test
