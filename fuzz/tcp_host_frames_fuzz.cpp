// What a machine sends a host over TCP comes from outside: whatever bytes arrive, however they are
// cut into frames, the host reassembles them in bounds, answers only with whole frames, and once
// the machine's connection ends (it left, or was dropped for what it sent) none of its players is
// left in the session and every player it added was deleted again for the host. The host is the
// real back end on a loopback port of the target's own, with a clock that stands still.
//
// Input: a flags byte, then the bytes the machine sends. Flag 1: a join of the right session is sent
// first (its session id is the host's own, unknown to a stored input); flag 2: the host holds what
// is sent to every player for its own check; flag 4: the host takes no new machines. The bytes
// go in two writes, the host reading between them, so that frames are also cut across reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/tcp_support.h"
#include "net/transport_tcp_wire.h"

namespace {

using namespace fuzz::tcp;

std::unique_ptr<net::DirectPlay> host;
net::SessionDesc session;
net::DPID host_player = 0;

// What the host's own player received: system messages name a known type, data messages fit,
// and every player added is counted.
void drain(int& added, int& deleted) {
    uint8_t buffer[2048];
    for (;;) {
        net::DPID from = 0, to = 0;
        uint32_t size = sizeof buffer;
        if (host->Receive(&from, &to, net::DPRECEIVE_ALL, buffer, &size) != net::DP_OK) return;
        if (from != 0) {
            if (size > net::MAX_MESSAGE_SIZE) __builtin_trap();
            continue;
        }
        if (size < 4) __builtin_trap();
        const uint32_t type = get32(buffer);
        if (type == net::DPSYS_ADDPLAYER)
            ++added;
        else if (type == net::DPSYS_DELETEPLAYER)
            ++deleted;
        else
            __builtin_trap();
    }
}

// The wire forms read without a connection: a description read from any 64 bytes is written back
// as bytes that read as the same description.
void check_wire(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    (void)net::tcp_wire::hello_matches(bytes, APP, 24);
    (void)net::tcp_wire::hello_matches(bytes, APP, 28);
    if (size < net::tcp_wire::SESSION_DESC_SIZE) return;
    net::SessionDesc d;
    net::tcp_wire::read_session_desc(bytes.data(), d);
    if (!std::memchr(d.name, 0, sizeof d.name)) __builtin_trap();
    const std::vector<uint8_t> again = net::tcp_wire::session_desc_bytes(d, d.cur_players);
    if (again.size() != net::tcp_wire::SESSION_DESC_SIZE) __builtin_trap();
    net::SessionDesc e;
    net::tcp_wire::read_session_desc(again.data(), e);
    if (e.session != d.session || e.max_players != d.max_players || e.cur_players != d.cur_players ||
        e.flags != d.flags || std::memcmp(e.name, d.name, sizeof d.name) != 0 ||
        std::memcmp(e.user, d.user, sizeof d.user) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("HALCY_WRITE_SEED")) {
        const Capture c = capture_session();
        // The join is the flag's; the captured stream goes on after it.
        std::vector<uint8_t> seed = {1};
        if (c.to_host.size() > 4) {
            const size_t hello = 4 + get32(c.to_host.data());
            if (hello <= c.to_host.size())
                seed.insert(seed.end(), c.to_host.begin() + static_cast<long>(hello), c.to_host.end());
        }
        write_seed("captured-joined-machine", seed);
        seed[0] = 3;
        write_seed("captured-joined-machine-held", seed);
        std::vector<uint8_t> whole = {0};
        whole.insert(whole.end(), c.to_host.begin(), c.to_host.end());
        write_seed("captured-stale-join", whole);
    }
    host = net::make_tcp_play(options());
    session.app = APP;
    session.max_players = 8;
    std::strcpy(session.name, "Fuzz");
    if (host->Open(session, net::DPOPEN_CREATESESSION) != net::DP_OK ||
        host->CreatePlayer(&host_player, "Host", "Host") != net::DP_OK)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    check_wire(data + 1, size - 1);
    const uint8_t flags = data[0];
    host->HoldRelays(flags & 2);
    host->EnableNewPlayers(!(flags & 4));
    const int fd = connect_patiently([] { return connect_to(session.port); }, 50, 20);
    if (fd < 0) {
        // No connection to be had on this machine now: the input is passed over (and kept out of
        // the corpus), not taken for a crash.
        static bool told = false;
        if (!told) std::fprintf(stderr, "fuzz: no loopback connection to the host now; inputs are passed over\n");
        told = true;
        return -1;
    }
    host->service_io();
    bool open = true;
    if (flags & 1) {
        const auto hello = frame(F_HELLO, 0, 0, net::tcp_wire::hello_payload(APP, session.session, true));
        open = write_all(fd, hello.data(), hello.size());
    }
    const size_t half = (size - 1) / 2;
    open = open && write_all(fd, data + 1, half);
    host->service_io();
    if (open) write_all(fd, data + 1 + half, size - 1 - half);
    ::shutdown(fd, SHUT_WR);

    // The host reads to the end of the stream and then closes the connection.
    int added = 0, deleted = 0;
    std::vector<uint8_t> replies;
    Read state = OPEN;
    for (int pass = 0; pass < 2000 && state == OPEN; ++pass) {
        host->service_io();
        drain(added, deleted);
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, pass < 10 ? 0 : 1);
        state = read_some(fd, replies);
    }
    ::close(fd);
    host->service_io();
    drain(added, deleted);
    if (state == OPEN) __builtin_trap(); // the host kept a connection whose stream had ended
    // A connection the host reset for unread bytes may lose the end of what it was sent.
    std::vector<uint8_t> kinds;
    if (state == ENDED && !frame_kinds(replies, kinds)) __builtin_trap();
    // Only the host's own player is left.
    int players = 0;
    bool only_host = true;
    host->EnumPlayers([&](net::DPID id, const char*) {
        ++players;
        only_host = only_host && id == host_player;
        return true;
    });
    if (players != 1 || !only_host || added != deleted) __builtin_trap();
    return 0;
}
