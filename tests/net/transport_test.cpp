// The session layer, TCP on loopback and the in-process back end, every machine in this process:
// enumeration by application, player ids, who hears of a new player, broadcasts, one order for
// all, invalid players, a buffer that is too small, leaving, losing the session, refused joins, and
// (TCP) peers that send garbage, an unknown protocol or nothing at all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fuzz/tcp_support.h"
#include "net/transport.h"
#include "net/transport_tcp_wire.h"
#include "shell/diagnostics.h"

namespace {

using namespace net;

constexpr Guid APP_A = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr Guid APP_B = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

struct Received {
    DPID from = 0;
    DPID to = 0;
    std::vector<uint8_t> bytes;
    uint32_t word(size_t i) const {
        uint32_t v = 0;
        if (bytes.size() >= 4 * (i + 1)) std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    }
};

enum class Backend { Local, Tcp };

class Transport : public ::testing::TestWithParam<Backend> {
protected:
    // A machine of this test; TCP machines let all the others move their bytes while they wait.
    DirectPlay& machine() {
        if (GetParam() == Backend::Local) {
            machines.push_back(make_local_play(hub));
        } else {
            TcpOptions o;
            o.port_base = 0;
            o.endpoints = endpoints;
            o.clock = [this] { return now += tick; };
            o.silence_ms = 5000;
            if (queued_limit) o.max_queued_messages = queued_limit;
            if (queued_bytes) o.max_queued_bytes = queued_bytes;
            o.while_waiting = [this] {
                now += wait_step; // a wait's own passes move the clock too, so that a lost answer ends it
                if (also_while_waiting) also_while_waiting();
                pump(1);
            };
            machines.push_back(make_tcp_play(o));
        }
        return *machines.back();
    }
    DirectPlay& host(const Guid& app, const char* name, int user1 = 0, int user2 = 0) {
        DirectPlay& h = machine();
        SessionDesc d;
        d.app = app;
        std::strncpy(d.name, name, sizeof d.name - 1);
        d.max_players = 7;
        d.user[0] = user1;
        d.user[1] = user2;
        EXPECT_EQ(h.Open(d, DPOPEN_CREATESESSION), DP_OK);
        EXPECT_NE(d.session, 0u);
        if (GetParam() == Backend::Tcp) endpoints.emplace_back("127.0.0.1", d.port);
        return h;
    }
    std::vector<SessionDesc> sessions(DirectPlay& m, const Guid& app) {
        std::vector<SessionDesc> found;
        int nulls = 0;
        m.EnumSessions(app, 2000, [&](const SessionDesc* d) {
            if (d)
                found.push_back(*d);
            else
                ++nulls;
            return true;
        });
        EXPECT_EQ(nulls, 1) << "the enumeration ends with one null call";
        return found;
    }
    // A machine that joined the first session of `app`.
    DirectPlay& joined(const Guid& app, int* result = nullptr) {
        DirectPlay& m = machine();
        std::vector<SessionDesc> found = sessions(m, app);
        EXPECT_EQ(found.size(), 1u);
        if (found.empty()) return m;
        const int r = m.Open(found[0], DPOPEN_OPENSESSION);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, DP_OK);
        return m;
    }
    DPID player(DirectPlay& m, const char* name) {
        DPID id = 0;
        EXPECT_EQ(m.CreatePlayer(&id, name, name), DP_OK);
        pump();
        return id;
    }
    void pump(int rounds = 20) {
        for (int i = 0; i < rounds; ++i)
            for (auto& m : machines)
                if (m && (m.get() != busy || now >= busy_until)) m->service_io();
    }
    std::vector<Received> drain(DirectPlay& m) {
        pump();
        std::vector<Received> out;
        for (;;) {
            Received r;
            r.bytes.resize(MAX_MESSAGE_SIZE);
            uint32_t size = MAX_MESSAGE_SIZE;
            if (m.Receive(&r.from, &r.to, DPRECEIVE_ALL, r.bytes.data(), &size) != DP_OK) break;
            r.bytes.resize(size);
            out.push_back(r);
        }
        return out;
    }
    // A host that holds relays, with a player of its own, and two joined machines with a player each.
    struct HeldSession {
        DirectPlay* host = nullptr;
        DPID host_player = 0;
        DirectPlay* machine[2] = {};
        DPID player[2] = {};
    };
    HeldSession held_session(const char* first, const char* second) {
        HeldSession s;
        s.host = &host(APP_A, "game");
        s.host_player = player(*s.host, "host");
        s.host->HoldRelays(true);
        const char* names[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            s.machine[i] = &joined(APP_A);
            s.player[i] = player(*s.machine[i], names[i]);
        }
        drain(*s.host);
        return s;
    }
    static std::vector<uint8_t> bytes_of(uint32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }

    std::shared_ptr<LocalHub> hub = make_local_hub();
    std::vector<std::pair<std::string, uint16_t>> endpoints;
    std::vector<std::unique_ptr<DirectPlay>> machines;
    uint64_t now = 1000;
    size_t queued_limit = 0; // the TCP hosts' bound of one player's waiting messages (0: the default)
    size_t queued_bytes = 0; // the TCP hosts' bound of one machine's unread bytes (0: the default)
    uint64_t tick = 0;       // how far every reading of a TCP machine's clock moves it
    uint64_t wait_step = 1;  // how far each pass of a TCP machine's wait moves the clock
    // A machine busy with its game: pump leaves its sockets alone until busy_until.
    const DirectPlay* busy = nullptr;
    uint64_t busy_until = 0;
    // More that happens on every pass of a TCP machine's wait (a peer this test plays by hand).
    std::function<void()> also_while_waiting;
};

TEST_P(Transport, EnumerationFindsOnlySessionsOfTheSameApplication) {
    host(APP_A, "alpha", 0, 5);
    host(APP_B, "beta", 1, 0);
    DirectPlay& c = machine();
    const std::vector<SessionDesc> a = sessions(c, APP_A);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_STREQ(a[0].name, "alpha");
    EXPECT_EQ(a[0].user[0], 0);
    EXPECT_EQ(a[0].user[1], 5);
    const std::vector<SessionDesc> b = sessions(c, APP_B);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_STREQ(b[0].name, "beta");
    EXPECT_EQ(b[0].user[0], 1);
    const Guid none = {};
    EXPECT_EQ(c.EnumSessions(none, 100, [](const SessionDesc*) { return true; }), DPERR_NOSESSIONS);
}

TEST_P(Transport, PlayersGetDistinctIdsAndOnlyTheOthersHearOfANewOne) {
    DirectPlay& h = host(APP_A, "game");
    const DPID hp = player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    DirectPlay& c2 = joined(APP_A);
    const DPID p2 = player(c2, "two");
    EXPECT_NE(hp, 0u);
    EXPECT_NE(p1, 0u);
    EXPECT_NE(p2, 0u);
    EXPECT_NE(hp, p1);
    EXPECT_NE(hp, p2);
    EXPECT_NE(p1, p2);

    const auto on_host = drain(h);
    ASSERT_EQ(on_host.size(), 2u);
    EXPECT_EQ(on_host[0].from, 0u);
    EXPECT_EQ(on_host[0].word(0), DPSYS_ADDPLAYER);
    EXPECT_EQ(on_host[0].word(2), p1);
    EXPECT_EQ(on_host[1].word(2), p2);
    const auto on_c1 = drain(c1);
    ASSERT_EQ(on_c1.size(), 1u) << "a machine never hears of its own player";
    EXPECT_EQ(on_c1[0].word(0), DPSYS_ADDPLAYER);
    EXPECT_EQ(on_c1[0].word(2), p2);
    EXPECT_TRUE(drain(c2).empty());

    std::map<DPID, std::string> listed;
    c2.EnumPlayers([&](DPID id, const char* name) {
        listed[id] = name;
        return true;
    });
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[hp], "host");
    EXPECT_EQ(listed[p1], "one");
}

TEST_P(Transport, BroadcastsSkipTheSenderAndEveryMachineSeesOneOrder) {
    DirectPlay& h = host(APP_A, "game");
    const DPID hp = player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    DirectPlay& c2 = joined(APP_A);
    const DPID p2 = player(c2, "two");
    drain(h);
    drain(c1);
    drain(c2);

    struct Sender {
        DirectPlay* m;
        DPID id;
    };
    const Sender senders[3] = {{&h, hp}, {&c1, p1}, {&c2, p2}};
    // Sends from all three machines, interleaved and without letting the bytes move in between.
    for (uint32_t n = 0; n < 12; ++n) {
        const Sender& s = senders[n % 3];
        const std::vector<uint8_t> b = bytes_of(n);
        ASSERT_EQ(s.m->Send(s.id, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    }
    std::map<DPID, std::vector<uint32_t>> order;
    for (const Sender& s : senders) {
        for (const Received& r : drain(*s.m)) {
            EXPECT_NE(r.from, s.id) << "a broadcast does not come back to its sender";
            EXPECT_EQ(r.to, 0u) << "a message for every player is received as sent";
            order[s.id].push_back(r.word(0));
        }
        EXPECT_EQ(order[s.id].size(), 8u);
    }
    // Any two messages that two machines both received come in the same order on both.
    for (const Sender& a : senders)
        for (const Sender& b : senders) {
            std::vector<uint32_t> common_a, common_b;
            for (uint32_t v : order[a.id])
                if (std::find(order[b.id].begin(), order[b.id].end(), v) != order[b.id].end()) common_a.push_back(v);
            for (uint32_t v : order[b.id])
                if (std::find(order[a.id].begin(), order[a.id].end(), v) != order[a.id].end()) common_b.push_back(v);
            EXPECT_EQ(common_a, common_b);
        }
    // Each sender's own messages keep their order.
    for (const Sender& s : senders)
        for (const Sender& r : senders) {
            uint32_t last = 0;
            bool first = true;
            for (uint32_t v : order[r.id])
                if (senders[v % 3].id == s.id) {
                    if (!first) {
                        EXPECT_GT(v, last);
                    }
                    last = v;
                    first = false;
                }
        }
}

TEST_P(Transport, UnknownPlayersAreRefusedAndASmallBufferKeepsTheMessage) {
    DirectPlay& h = host(APP_A, "game");
    const DPID hp = player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    drain(h);
    const uint8_t data[144] = {7};
    EXPECT_EQ(h.Send(hp, 9999, DPSEND_GUARANTEE, data, sizeof data), DPERR_INVALIDPLAYER);
    EXPECT_EQ(c1.Send(hp, 0, DPSEND_GUARANTEE, data, sizeof data), DPERR_INVALIDPLAYER)
        << "a machine sends only as its own players";
    std::vector<uint8_t> big(MAX_MESSAGE_SIZE + 1);
    EXPECT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, big.data(), static_cast<uint32_t>(big.size())), DPERR_SENDTOOBIG);

    ASSERT_EQ(c1.Send(p1, hp, DPSEND_GUARANTEE, data, sizeof data), DP_OK);
    pump();
    uint32_t count = 0;
    ASSERT_EQ(h.GetMessageCount(hp, &count), DP_OK);
    EXPECT_EQ(count, 1u);
    uint8_t small[10];
    uint32_t size = sizeof small;
    DPID from = 0, to = 0;
    EXPECT_EQ(h.Receive(&from, &to, DPRECEIVE_ALL, small, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 144u);
    uint8_t buffer[512];
    size = sizeof buffer;
    ASSERT_EQ(h.Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
    EXPECT_EQ(size, 144u);
    EXPECT_EQ(from, p1);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(h.Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_NOMESSAGES);
    // An empty message (a hostile peer's frame can carry one) is received as empty.
    ASSERT_EQ(c1.Send(p1, hp, DPSEND_GUARANTEE, data, 0), DP_OK);
    pump();
    size = sizeof buffer;
    ASSERT_EQ(h.Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
    EXPECT_EQ(size, 0u);
}

TEST_P(Transport, LeavingDeletesThePlayerAndTheHostLeavingLosesTheSession) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    DirectPlay& c2 = joined(APP_A);
    player(c2, "two");
    drain(h);
    drain(c1);
    drain(c2);

    c1.Release();
    const auto on_host = drain(h);
    ASSERT_EQ(on_host.size(), 1u);
    EXPECT_EQ(on_host[0].from, 0u);
    EXPECT_EQ(on_host[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(on_host[0].word(1), p1);
    const auto on_c2 = drain(c2);
    ASSERT_EQ(on_c2.size(), 1u);
    EXPECT_EQ(on_c2[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(on_c2[0].word(1), p1);

    h.Release();
    const auto lost = drain(c2);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].from, 0u);
    EXPECT_EQ(lost[0].word(0), DPSYS_SESSIONLOST);
}

TEST_P(Transport, JoinsAreRefusedWhileNewPlayersAreDisabled) {
    DirectPlay& h = host(APP_A, "game");
    ASSERT_EQ(h.EnableNewPlayers(false), DP_OK);
    int result = DP_OK;
    joined(APP_A, &result);
    EXPECT_EQ(result, DPERR_CANTADDPLAYER);
    ASSERT_EQ(h.EnableNewPlayers(true), DP_OK);
    joined(APP_A, &result);
    EXPECT_EQ(result, DP_OK);
}

TEST_P(Transport, AHoldingHostPassesOnWhatItCheckedInItsOwnOrder) {
    const HeldSession s = held_session("one", "two");
    DirectPlay &h = *s.host, &c1 = *s.machine[0], &c2 = *s.machine[1];
    const DPID hp = s.host_player, p1 = s.player[0], p2 = s.player[1];
    drain(c1);
    drain(c2);
    EXPECT_EQ(c1.HostPlayer(), hp);
    EXPECT_EQ(c2.HostPlayer(), hp);
    EXPECT_EQ(h.HostPlayer(), hp);

    const std::vector<uint8_t> first = bytes_of(1), second = bytes_of(2);
    ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, first.data(), 4), DP_OK);
    ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, second.data(), 4), DP_OK);
    EXPECT_TRUE(drain(c2).empty()) << "nothing reaches the others before the host passed it on";
    const auto held = drain(h);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].to, 0u);
    // The host passes on the second and not the first (it failed a check here).
    h.Forward(p1, held[1].bytes.data(), static_cast<uint32_t>(held[1].bytes.size()));
    const auto on_c2 = drain(c2);
    ASSERT_EQ(on_c2.size(), 1u);
    EXPECT_EQ(on_c2[0].from, p1);
    EXPECT_EQ(on_c2[0].word(0), 2u);
    EXPECT_TRUE(drain(c1).empty()) << "the sender does not get its own message back";

    // A machine's leaving reaches the others when the host hands it on.
    c2.Release();
    const auto left = drain(h);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(left[0].word(1), p2);
    EXPECT_TRUE(drain(c1).empty());
    h.ForwardDeleted(p2);
    const auto told = drain(c1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(told[0].word(1), p2);
}

INSTANTIATE_TEST_SUITE_P(Backends, Transport, ::testing::Values(Backend::Local, Backend::Tcp),
                         [](const auto& info) { return info.param == Backend::Local ? "Local" : "Tcp"; });

// --- TCP only: what a peer of ours would never send -------------------------------------------

class TcpPeers : public Transport {
protected:
    // A raw socket to the first host, for bytes no machine of ours sends.
    int raw_socket() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(endpoints.at(0).second);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    static std::vector<uint8_t> frame(uint8_t kind, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> f;
        put32(f, 9 + static_cast<uint32_t>(payload.size()));
        f.push_back(kind);
        put32(f, 0);
        put32(f, 0);
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
    // Reads what the host answers until it closes the socket (bounded).
    std::vector<uint8_t> answer(int fd) {
        std::vector<uint8_t> got;
        for (int i = 0; i < 2000; ++i) {
            pump(1);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) continue;
            uint8_t b[256];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0) break;
            got.insert(got.end(), b, b + n);
        }
        return got;
    }
};

// While the host holds relays, a machine that has not yet heard that a player left (the host's game
// hands the departure on at its point of the order) may still send to that player: the answer to one
// of its messages. The host's game takes it, addressed as it was sent, and decides what it is worth.
TEST_P(TcpPeers, AHoldingHostsGameTakesAMessageToAPlayerWhoLeftMeanwhile) {
    const HeldSession s = held_session("one", "two");
    DirectPlay &h = *s.host, &c1 = *s.machine[0], &c2 = *s.machine[1];
    drain(c1);
    c2.Release();
    const auto left = drain(h);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].word(0), DPSYS_DELETEPLAYER);
    const std::vector<uint8_t> b = bytes_of(9);
    ASSERT_EQ(c1.Send(s.player[0], s.player[1], DPSEND_GUARANTEE, b.data(), 4), DP_OK)
        << "the machine heard of the departure before the host's game handed it on";
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 1u) << "the message was dropped before the host's game saw it";
    EXPECT_EQ(got[0].from, s.player[0]);
    EXPECT_EQ(got[0].to, s.player[1]);
    EXPECT_EQ(got[0].word(0), 9u);
}

TEST_P(TcpPeers, GarbageOrAnUnknownProtocolIsRefusedAndTheSessionGoesOn) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");

    const int garbage = raw_socket();
    const uint8_t junk[] = {0xff, 0xff, 0xff, 0xff, 1, 2, 3};
    ASSERT_EQ(::send(garbage, junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    EXPECT_TRUE(answer(garbage).empty()) << "the host closes a socket that sends an unbounded frame";
    ::close(garbage);

    const int old = raw_socket();
    std::vector<uint8_t> hello;
    put32(hello, 0x59434C48);
    put32(hello, PROTOCOL_VERSION + 1);
    hello.insert(hello.end(), APP_A.begin(), APP_A.end());
    put32(hello, 0);
    const std::vector<uint8_t> f = frame(3, hello);
    ASSERT_EQ(::send(old, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    const std::vector<uint8_t> refused = answer(old);
    ASSERT_GE(refused.size(), 13u);
    EXPECT_EQ(refused[4], 5) << "a machine of another protocol is refused";
    ::close(old);

    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    const uint8_t data[144] = {9};
    ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, data, sizeof data), DP_OK);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].from, p1);
    EXPECT_EQ(got[1].to, 0u);
}

// A machine that the host drops while its program is stopped (it reads nothing meanwhile) finds,
// once it runs again, first that the host dropped it for its silence, and none of the messages that
// came before: they belong to a game it no longer plays. That holds where the host's sockets find it
// silent and where the host's game drops it for the answers it owes; a machine dropped for anything
// else still reads what came before the session's end (a word of why may be among it).
TEST_P(TcpPeers, AMachineDroppedForItsSilenceIsToldSoFirst) {
    enum How { SOCKETS_FIND_IT_SILENT, GAME_DROPS_IT_SILENT, GAME_DROPS_IT };
    for (const How how : {SOCKETS_FIND_IT_SILENT, GAME_DROPS_IT_SILENT, GAME_DROPS_IT}) {
        SCOPED_TRACE(how);
        DirectPlay& h = host(APP_A, "game");
        const DPID hp = player(h, "host");
        DirectPlay& c1 = joined(APP_A);
        const DPID p1 = player(c1, "one");
        drain(h);
        drain(c1);
        // The program of the other machine stops: the host's moves wait for it unread.
        busy = &c1;
        busy_until = UINT64_MAX;
        const uint8_t move[144] = {7};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(h.Send(hp, 0, DPSEND_GUARANTEE, move, sizeof move), DP_OK);
        pump();
        if (how == SOCKETS_FIND_IT_SILENT) {
            now += 6000;
            h.service_io();
        } else if (how == GAME_DROPS_IT_SILENT) {
            h.DropSilentPlayer(p1);
        } else {
            h.DropPlayer(p1);
        }
        const auto on_host = drain(h);
        ASSERT_EQ(on_host.size(), 1u);
        EXPECT_EQ(on_host[0].word(0), DPSYS_DELETEPLAYER);
        EXPECT_EQ(on_host[0].word(1), p1);
        // It runs again.
        busy = nullptr;
        const auto on_c1 = drain(c1);
        ASSERT_FALSE(on_c1.empty());
        EXPECT_EQ(on_c1.back().from, 0u);
        EXPECT_EQ(on_c1.back().word(0), DPSYS_SESSIONLOST);
        if (how == GAME_DROPS_IT) {
            EXPECT_EQ(on_c1.size(), 4u) << "the moves before the session's end were lost";
            EXPECT_EQ(on_c1.back().word(1), 0u);
        } else {
            EXPECT_EQ(on_c1.size(), 1u) << "the drop waited behind the moves";
            EXPECT_EQ(on_c1.back().word(1), LOST_DROPPED_SILENT);
        }
        machines.clear();
        endpoints.clear();
    }
}

TEST_P(TcpPeers, ADroppedMachineTakesWhatItSentAlongAndIsDeleted) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    h.HoldRelays(true);
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    drain(h);
    const std::vector<uint8_t> b = bytes_of(5);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    pump();
    uint32_t waiting = 0;
    h.GetMessageCount(0, &waiting);
    ASSERT_EQ(waiting, 3u);
    h.DropPlayer(p1);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 1u) << "what it sent is not handled any more";
    EXPECT_EQ(got[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(got[0].word(1), p1);
}

TEST_P(TcpPeers, AMachineThatReadsNothingIsDroppedPastItsQueue) {
    DirectPlay& h = host(APP_A, "game");
    const DPID hp = player(h, "host");
    (void)hp;
    // A machine of the session that never reads: a raw socket that joined and made a player.
    const int fd = raw_socket();
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<uint8_t> hello;
    put32(hello, 0x59434C48);
    put32(hello, PROTOCOL_VERSION);
    hello.insert(hello.end(), APP_A.begin(), APP_A.end());
    const SessionDesc d = sessions(machine(), APP_A).at(0);
    put32(hello, d.session);
    std::vector<uint8_t> create(40, 0);
    create[0] = 'x';
    for (const auto& f : {frame(3, hello), frame(6, create)})
        ASSERT_EQ(::send(fd, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    pump();
    drain(h);
    // Far more than the kernel's buffers and the host's own bound (1 MB) hold.
    std::vector<uint8_t> big(MAX_MESSAGE_SIZE, 7);
    bool deleted = false;
    for (int i = 0; i < 40000 && !deleted; ++i) {
        ASSERT_EQ(h.Send(hp, 0, DPSEND_GUARANTEE, big.data(), MAX_MESSAGE_SIZE), DP_OK);
        if (i % 100 == 0)
            for (const Received& r : drain(h))
                if (r.from == 0 && r.word(0) == DPSYS_DELETEPLAYER) deleted = true;
    }
    EXPECT_TRUE(deleted) << "the host keeps no machine whose unread bytes pass its bound";
    ::close(fd);
}

TEST_P(TcpPeers, ConnectionsThatTrickleAreDroppedAndWholeFramesKeepAMachine) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    drain(h);
    // A connection that never finishes its first frame, and one that sends half a frame now and then.
    const int silent = raw_socket();
    const uint8_t part[] = {40, 0, 0};
    ASSERT_EQ(::send(silent, part, sizeof part, MSG_NOSIGNAL), 3);
    pump();
    for (int second = 0; second < 4; ++second) {
        now += 1000;
        ::send(silent, part, 1, MSG_NOSIGNAL); // bytes, never a whole frame
        c1.service_io();                       // the joined machine keeps pinging in whole frames
        pump(3);
    }
    EXPECT_TRUE(answer(silent).empty()) << "the host closed the trickling connection";
    ::close(silent);
    // The joined machine is still there: its messages arrive.
    const std::vector<uint8_t> b = bytes_of(3);
    ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, p1);
}

// A holding host hands its game the waiting messages of each machine in turn, each machine's in its
// order: a machine that sends much holds up no other's. A machine whose waiting messages pass the
// bound is dropped with what it sent, and the others play on.
TEST_P(TcpPeers, EachMachinesMessagesAreTakenInTurnAndAPileUpPastTheBoundIsDropped) {
    queued_limit = 50;
    const HeldSession s = held_session("honest", "flood");
    DirectPlay &h = *s.host, &honest = *s.machine[0], &flood = *s.machine[1];
    const DPID ph = s.player[0], pf = s.player[1];
    for (uint32_t i = 0; i < 40; ++i) {
        const std::vector<uint8_t> b = bytes_of(100 + i);
        ASSERT_EQ(flood.Send(pf, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    }
    pump(); // the flood waits on the host before the honest machine's two messages arrive
    for (uint32_t i = 1; i <= 2; ++i) {
        const std::vector<uint8_t> b = bytes_of(i);
        ASSERT_EQ(honest.Send(ph, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    }
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 42u);
    std::vector<size_t> honest_at;
    std::vector<uint32_t> flood_order;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].from == ph)
            honest_at.push_back(i);
        else
            flood_order.push_back(got[i].word(0));
    ASSERT_EQ(honest_at.size(), 2u);
    EXPECT_LE(honest_at[0], 1u) << "the honest machine's first message does not wait behind the flood";
    EXPECT_LE(honest_at[1], 3u);
    EXPECT_EQ(got[honest_at[0]].word(0), 1u);
    EXPECT_EQ(got[honest_at[1]].word(0), 2u);
    ASSERT_EQ(flood_order.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(flood_order[i], 100 + i) << "each machine's messages keep their order";

    // More than the bound waits: the machine is dropped, and what it sent goes with it.
    for (uint32_t i = 0; i < 60; ++i) {
        const std::vector<uint8_t> b = bytes_of(200 + i);
        ASSERT_EQ(flood.Send(pf, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    }
    const auto after = drain(h);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].from, 0u);
    EXPECT_EQ(after[0].word(0), DPSYS_DELETEPLAYER);
    EXPECT_EQ(after[0].word(1), pf);
    const std::vector<uint8_t> b = bytes_of(3);
    ASSERT_EQ(honest.Send(ph, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    const auto still = drain(h);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].from, ph);
}

// A raw machine that joined the first host's session: its socket, and the frames it was sent.
struct RawMachine {
    int fd = -1;
    std::vector<uint8_t> in;
    // The kinds and addressees of the whole frames received so far.
    std::vector<std::pair<uint8_t, uint32_t>> frames;
    bool closed = false;
};

class TcpRaw : public TcpPeers {
protected:
    // The diagnostic log, where the host says why it dropped a machine.
    void SetUp() override {
        log_stream = new StdioStream(std::tmpfile());
        main_log = log_stream;
    }
    void TearDown() override {
        for (RawMachine& r : raws)
            if (r.fd >= 0) ::close(r.fd);
        main_log = nullptr;
        log_stream->close();
    }
    std::string logged() {
        log_stream->flush();
        const long end = log_stream->tell();
        std::string text(static_cast<size_t>(std::max(end, 0L)), '\0');
        log_stream->seek(0, SEEK_SET);
        text.resize(log_stream->read(text.data(), 1, text.size()));
        log_stream->seek(0, SEEK_END);
        return text;
    }
    FileStream* log_stream = nullptr;
    std::vector<uint8_t> hello() {
        if (!session) session = sessions(machine(), APP_A).at(0).session;
        std::vector<uint8_t> h;
        put32(h, 0x59434C48);
        put32(h, PROTOCOL_VERSION);
        h.insert(h.end(), APP_A.begin(), APP_A.end());
        put32(h, session);
        return h;
    }
    static std::vector<uint8_t> frame_from(uint8_t kind, uint32_t from, uint32_t to, const std::vector<uint8_t>& p) {
        std::vector<uint8_t> f = frame(kind, p);
        for (int i = 0; i < 4; ++i) {
            f[5 + i] = static_cast<uint8_t>(from >> (8 * i));
            f[9 + i] = static_cast<uint8_t>(to >> (8 * i));
        }
        return f;
    }
    void send(RawMachine& r, const std::vector<uint8_t>& f) {
        if (!r.closed) r.closed = ::send(r.fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size());
    }
    // Reads what the host sent it by now; a closed connection is marked.
    void read(RawMachine& r) {
        uint8_t b[4096];
        for (;;) {
            const ssize_t n = ::recv(r.fd, b, sizeof b, MSG_DONTWAIT);
            if (n > 0) {
                r.in.insert(r.in.end(), b, b + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) r.closed = true;
            break;
        }
        while (r.in.size() >= 13) {
            uint32_t length = 0, to = 0;
            std::memcpy(&length, r.in.data(), 4);
            if (r.in.size() < 4 + length) break;
            std::memcpy(&to, r.in.data() + 9, 4);
            r.frames.emplace_back(r.in[4], to);
            r.in.erase(r.in.begin(), r.in.begin() + 4 + length);
        }
    }
    // A raw machine that joined and asked for `players` players.
    RawMachine& raw_joined(int players, bool small_buffer = false) {
        raws.emplace_back();
        RawMachine& r = raws.back();
        r.fd = raw_socket();
        if (small_buffer) {
            int size = 4096;
            ::setsockopt(r.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        send(r, frame(3, hello()));
        std::vector<uint8_t> name(40, 0);
        name[0] = 'r';
        for (int i = 0; i < players; ++i)
            send(r, frame(6, name));
        pump();
        read(r);
        return r;
    }
    // The players the host made for the raw machine.
    static std::vector<uint32_t> made(const RawMachine& r) {
        std::vector<uint32_t> ids;
        for (auto [kind, to] : r.frames)
            if (kind == 7 && to != 0) ids.push_back(to);
        return ids;
    }
    // Passes `ms` of the virtual clock in steps of a second, the raw machines pinging at each.
    void pass(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 1000) {
            now += 1000;
            for (RawMachine& r : raws)
                send(r, frame(12, {}));
            pump(3);
        }
        for (RawMachine& r : raws)
            read(r);
    }
    uint32_t session = 0;
    std::deque<RawMachine> raws;
};

// Sixteen machines that join, make no player and keep pinging hold every connection the host
// takes: a machine that asks for the session is still answered and joins, and a machine that never
// makes a player is dropped after its while.
TEST_P(TcpRaw, MachinesThatJoinAndMakeNoPlayerLeaveRoomForOneThatPlays) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    hello();
    for (int i = 0; i < 16; ++i)
        raw_joined(0);
    pass(2000);
    int open = 0;
    for (RawMachine& r : raws)
        open += !r.closed;
    ASSERT_EQ(open, 16) << "the idle machines are kept while there is room";

    DirectPlay& honest = joined(APP_A);
    const DPID p = player(honest, "honest");
    EXPECT_NE(p, 0u);
    const auto got = drain(h);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().word(0), DPSYS_ADDPLAYER);
    EXPECT_EQ(got.back().word(2), p);

    // However often they ping, those that made no player are dropped after the host's while.
    pass(TcpOptions{}.player_wait_ms + 2000);
    for (RawMachine& r : raws)
        EXPECT_TRUE(r.closed) << "a machine without a player holds no connection for ever";
    honest.service_io();
    const std::vector<uint8_t> b = bytes_of(4);
    ASSERT_EQ(honest.Send(p, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    const auto still = drain(h);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].from, p);
}

// A machine makes one player, as ours do: more are refused, and the session keeps its seats for
// the machines that come after it.
TEST_P(TcpRaw, AMachineMakesOnePlayerAndTheSeatsStayForTheOthers) {
    DirectPlay& h = host(APP_A, "game"); // seven seats
    player(h, "host");
    RawMachine& greedy = raw_joined(6);
    EXPECT_EQ(made(greedy).size(), 1u);
    size_t refused = 0;
    for (auto [kind, to] : greedy.frames)
        refused += kind == 7 && to == 0;
    EXPECT_EQ(refused, 5u);
    EXPECT_FALSE(greedy.closed);
    for (const char* name : {"one", "two", "three", "four", "five"}) {
        DirectPlay& m = joined(APP_A);
        EXPECT_NE(player(m, name), 0u) << name;
    }
}

// Frames that do nothing, sent far faster than any machine of ours sends them, drop the machine;
// the same frames at a machine's own pace keep it.
TEST_P(TcpRaw, FramesThatDoNothingDropTheirSenderPastTheirRate) {
    DirectPlay& h = host(APP_A, "game");
    const DPID hp = player(h, "host");
    struct Case {
        const char* what;
        uint8_t kind;
        bool to_nobody;
        bool named;
        const char* why;
    };
    const Case cases[] = {
        {"pings", 12, false, false, "it pinged again and again"},
        {"names", 10, false, true, "it renamed its player again and again"},
        {"messages to nobody", 11, true, false, "it sent messages to players that are not there"},
        {"players asked for again", 6, false, true, "it asked for players again and again"},
    };
    for (const Case& c : cases) {
        RawMachine& steady = raw_joined(1);
        RawMachine& flood = raw_joined(1);
        ASSERT_EQ(made(steady).size(), 1u) << c.what;
        ASSERT_EQ(made(flood).size(), 1u) << c.what;
        auto one = [&](RawMachine& r) {
            std::vector<uint8_t> payload(c.named ? 40 : 144, 0);
            payload[0] = 'n';
            return frame_from(c.kind, made(r)[0], c.to_nobody ? hp + 1000 : 0, payload);
        };
        const auto from_flood = one(flood);
        std::vector<uint8_t> burst;
        // More than a machine may send at once, and few enough bytes for the socket's buffers.
        for (int i = 0; i < 300; ++i)
            burst.insert(burst.end(), from_flood.begin(), from_flood.end());
        send(flood, burst);
        pump();
        read(flood);
        EXPECT_TRUE(flood.closed) << c.what << ": the flood ends at once, long before any silence would";
        drain(h);
        EXPECT_NE(
            logged().find("net: the host drops the machine of player " + std::to_string(made(flood)[0]) + ": " + c.why),
            std::string::npos)
            << c.what << "\n"
            << logged();
        // The steady machine sends the same frame twice a second for a minute.
        for (int i = 0; i < 120; ++i) {
            now += 500;
            send(steady, one(steady));
            pump(2);
        }
        drain(h);
        read(steady);
        EXPECT_FALSE(steady.closed) << c.what;
        ::close(steady.fd);
        steady.fd = -1;
        pump();
        drain(h);
    }
}

// A machine dropped for what piles up on the host (messages its game has not taken, bytes it does not
// read) is named in the host's log with the reason, not only deleted as if it had left.
TEST_P(TcpRaw, AMachineDroppedForWhatPilesUpIsNamedWithTheReason) {
    queued_limit = 50;
    queued_bytes = 64 * 1024;
    const HeldSession s = held_session("honest", "flood");
    DirectPlay &h = *s.host, &flood = *s.machine[1];
    for (uint32_t i = 0; i < 60; ++i) {
        const std::vector<uint8_t> b = bytes_of(i);
        ASSERT_EQ(flood.Send(s.player[1], 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    }
    drain(h);
    EXPECT_NE(logged().find("net: the host drops the machine of player " + std::to_string(s.player[1]) +
                            ": more of its messages wait than the host keeps"),
              std::string::npos)
        << logged();

    // A raw machine with a player that reads nothing while the host sends to every player.
    RawMachine& deaf = raw_joined(1, true);
    ASSERT_EQ(made(deaf).size(), 1u);
    const std::vector<uint8_t> big(MAX_MESSAGE_SIZE, 7);
    for (int i = 0; i < 40000 && logged().find("it reads nothing") == std::string::npos; ++i) {
        ASSERT_EQ(h.Send(s.host_player, 0, DPSEND_GUARANTEE, big.data(), MAX_MESSAGE_SIZE), DP_OK);
        if (i % 100 == 0) drain(h);
    }
    EXPECT_NE(logged().find("net: the host drops the machine of player " + std::to_string(made(deaf)[0]) +
                            ": it reads nothing"),
              std::string::npos)
        << logged();
}

// The host reads its clock once for a pass over its connections, and what it does for a frame
// (a join's welcome, the news of a player) reads it again: a machine that joins while the clock
// moves under the pass is not taken for one that joined long ago and made no player.
TEST_P(TcpPeers, AMachineThatJoinsWhileTheHostsClockMovesStays) {
    tick = 1;
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    DirectPlay& c1 = joined(APP_A);
    const DPID p1 = player(c1, "one");
    ASSERT_NE(p1, 0u);
    const std::vector<uint8_t> b = bytes_of(5);
    ASSERT_EQ(c1.Send(p1, 0, DPSEND_GUARANTEE, b.data(), 4), DP_OK);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), 2u) << "the new player, then its message";
    EXPECT_EQ(got[0].word(0), DPSYS_ADDPLAYER);
    EXPECT_EQ(got[1].from, p1);
}

// A host busy with its game answers a join, or a player's creation, only when it next services its
// sockets: the joining machine waits for it longer than the handshake's time (as long as it would
// wait for a silent host of its session), and no longer.
TEST_P(TcpPeers, AJoinWaitsForAHostBusyLongerThanTheHandshake) {
    DirectPlay& h = host(APP_A, "game");
    player(h, "host");
    DirectPlay& late = machine();
    const std::vector<SessionDesc> found = sessions(late, APP_A);
    ASSERT_EQ(found.size(), 1u);
    SessionDesc d = found[0];
    wait_step = 10;
    busy = &h;
    busy_until = now + 6000; // longer than a silent host is waited for
    EXPECT_EQ(late.Open(d, DPOPEN_OPENSESSION), DPERR_TIMEOUT);
    EXPECT_LT(now, busy_until) << "the wait is bounded";

    DirectPlay& c1 = machine();
    busy_until = now + 3000; // longer than the handshake's 2000 ms
    ASSERT_EQ(c1.Open(d, DPOPEN_OPENSESSION), DP_OK);
    EXPECT_GE(now, busy_until) << "joined once the host got to it";
    busy_until = now + 3000;
    DPID p1 = 0;
    ASSERT_EQ(c1.CreatePlayer(&p1, "one", "one"), DP_OK);
    EXPECT_NE(p1, 0u);
}

// A connection that the host lets go before it says anything on it (its queue of knocks overflowed,
// or it made room for others) is no answer: the joining machine knocks again and joins. Where nobody
// listens, the join ends at once.
TEST_P(TcpPeers, AJoinWhoseConnectionEndsUnansweredIsTriedAgain) {
    // A host played by hand: it closes its first connection unread and welcomes the next.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL, 0) | O_NONBLOCK);
    SessionDesc d;
    d.app = APP_A;
    d.session = 77;
    d.max_players = 7;
    std::strncpy(d.name, "game", sizeof d.name - 1);
    d.host = "127.0.0.1";
    d.port = ntohs(addr.sin_port);
    int knocks = 0;
    std::vector<int> kept;
    also_while_waiting = [&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        if (++knocks == 1) {
            ::close(fd);
            return;
        }
        kept.push_back(fd);
        std::vector<uint8_t> welcome = tcp_wire::session_desc_bytes(d, 1);
        put32(welcome, 1); // one player: the host's, id 1
        put32(welcome, 1);
        welcome.resize(welcome.size() + 40, 0);
        const std::vector<uint8_t> f = tcp_wire::frame_bytes(4, 1, 0, welcome);
        ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    };
    DirectPlay& c1 = machine();
    EXPECT_EQ(c1.Open(d, DPOPEN_OPENSESSION), DP_OK);
    EXPECT_EQ(knocks, 2);
    EXPECT_EQ(c1.HostPlayer(), 1u);

    also_while_waiting = nullptr;
    ::close(listener);
    DirectPlay& c2 = machine();
    const uint64_t before = now;
    EXPECT_EQ(c2.Open(d, DPOPEN_OPENSESSION), DPERR_NOCONNECTION);
    EXPECT_LT(now - before, 1000u) << "nobody listens: not knocked at again and again";
    for (int fd : kept)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Backends, TcpRaw, ::testing::Values(Backend::Tcp),
                         [](const auto&) { return std::string("Tcp"); });

INSTANTIATE_TEST_SUITE_P(Backends, TcpPeers, ::testing::Values(Backend::Tcp),
                         [](const auto&) { return std::string("Tcp"); });

} // namespace

namespace {

TEST(TcpOptions, TheEnvironmentNamesTheBasePortAndMoreHosts) {
    ::setenv("HALCY_NET_PORT", "40000", 1);
    ::setenv("HALCY_NET_HOSTS", "10.0.0.2:5000,nonsense,:12,far.example:70000,lan-host:6001", 1);
    const net::TcpOptions o = net::tcp_options_from_environment();
    ::unsetenv("HALCY_NET_PORT");
    ::unsetenv("HALCY_NET_HOSTS");
    EXPECT_EQ(o.port_base, 40000);
    EXPECT_EQ(o.bind_host, "127.0.0.1");
    ASSERT_EQ(o.endpoints.size(), 10u) << "the eight loopback ports and the two well-formed hosts";
    EXPECT_EQ(o.endpoints[0], (std::pair<std::string, uint16_t>{"127.0.0.1", 40000}));
    EXPECT_EQ(o.endpoints[7].second, 40007);
    EXPECT_EQ(o.endpoints[8], (std::pair<std::string, uint16_t>{"10.0.0.2", 5000}));
    EXPECT_EQ(o.endpoints[9], (std::pair<std::string, uint16_t>{"lan-host", 6001}));
}

} // namespace

namespace {

// The fuzz target of the host's frames connects to its host for every input: a machine that has no
// loopback connection to give for a moment (sockets in TIME_WAIT) gets it tried again, and when
// none comes the input is passed over, never taken for a crash of the host.
TEST(FuzzConnection, AConnectionTheMachineCannotGiveIsTriedAgainThenPassedOver) {
    int calls = 0;
    EXPECT_EQ(fuzz::tcp::connect_patiently([&] { return ++calls < 4 ? -1 : 42; }, 10, 0), 42);
    EXPECT_EQ(calls, 4);
    calls = 0;
    EXPECT_EQ(fuzz::tcp::connect_patiently([&] { return ++calls, -1; }, 5, 0), -1);
    EXPECT_EQ(calls, 5);
}

} // namespace
