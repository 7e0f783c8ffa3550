// What a joined machine hears from its host over TCP comes from outside: whatever bytes the host
// sends, however they are cut, the joined machine reassembles them in bounds, joins only on a sound
// welcome, never knows a player of id 0, hands its players only messages that fit and system
// messages of a known type, loses the session once the stream ends, and sends its host only whole
// frames whose join the host's own check accepts. The joined machine is the real back end; the host
// is a loopback socket of the target's own that answers the join with the input.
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

int listener = -1;
uint16_t port = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("HALCY_WRITE_SEED")) write_seed("captured-host", capture_session().to_client);
    listener = listen_socket(port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The host: takes the connection, sends the input in two writes and ends its stream.
    int conn = -1;
    std::vector<uint8_t> heard;
    auto serve = [&] {
        if (conn >= 0) {
            read_some(conn, heard);
            // A machine knocks again when its first connection ended before anything whole came:
            // the input was the host's one answer, the knocks after it end unanswered.
            pollfd again{listener, POLLIN, 0};
            if (::poll(&again, 1, 0) > 0) {
                const int late = ::accept(listener, nullptr, nullptr);
                if (late >= 0) ::close(late);
            }
            return;
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        conn = ::accept(listener, nullptr, nullptr);
        if (conn < 0) return;
        const size_t half = size / 2;
        if (write_all(conn, data, half) && write_all(conn, data + half, size - half)) ::shutdown(conn, SHUT_WR);
        ::shutdown(conn, SHUT_WR);
    };
    net::TcpOptions o = options();
    o.while_waiting = serve;
    auto machine = net::make_tcp_play(o);
    net::SessionDesc join;
    join.app = APP;
    join.session = 7;
    join.host = "127.0.0.1";
    join.port = port;
    bool lost = false;
    if (machine->Open(join, net::DPOPEN_OPENSESSION) == net::DP_OK) {
        net::DPID me = 0;
        if (machine->CreatePlayer(&me, "Me", "Me") == net::DP_OK && me == 0) __builtin_trap();
        uint8_t buffer[2048];
        for (int pass = 0; pass < 2000 && !lost; ++pass) {
            serve();
            machine->wait_io(pass < 10 ? 0 : 1);
            for (;;) {
                net::DPID from = 0, to = 0;
                uint32_t got = sizeof buffer;
                if (machine->Receive(&from, &to, net::DPRECEIVE_ALL, buffer, &got) != net::DP_OK) break;
                if (from != 0) {
                    if (got > net::MAX_MESSAGE_SIZE) __builtin_trap();
                    continue;
                }
                if (got < 4) __builtin_trap();
                const uint32_t type = get32(buffer);
                if (type == net::DPSYS_SESSIONLOST)
                    lost = true;
                else if (type != net::DPSYS_ADDPLAYER && type != net::DPSYS_DELETEPLAYER)
                    __builtin_trap();
            }
        }
        // The host's stream ended: the session is lost.
        if (!lost) __builtin_trap();
        machine->EnumPlayers([](net::DPID id, const char*) {
            if (id == 0) __builtin_trap();
            return true;
        });
    }
    machine->Release();
    serve();
    if (conn >= 0) {
        for (int pass = 0; pass < 100 && read_some(conn, heard) == OPEN; ++pass) {
            pollfd p{conn, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
        ::close(conn);
    }
    // What the machine sent: whole frames, beginning with a join the host accepts.
    std::vector<uint8_t> kinds;
    if (!frame_kinds(heard, kinds)) __builtin_trap();
    if (!kinds.empty()) {
        if (kinds[0] != F_HELLO) __builtin_trap();
        const std::vector<uint8_t> hello(heard.begin() + 4 + FRAME_HEADER, heard.begin() + 4 + get32(heard.data()));
        if (!net::tcp_wire::hello_matches(hello, APP, 28)) __builtin_trap();
    }
    return 0;
}
