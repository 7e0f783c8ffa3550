// For the fuzz targets of the TCP back end's frame layer: raw loopback sockets of the target's own,
// the frames the back end sends read back and checked, and the seeds: frames captured from a real
// joined machine and a real host talking through a recording relay.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/transport.h"
#include "net/transport_tcp_wire.h"

namespace fuzz::tcp {

// The frame layout of the back end: [u32 length][u8 kind][u32 from][u32 to][payload], the length
// counting the bytes after itself.
constexpr uint32_t FRAME_HEADER = 9;
constexpr uint32_t MAX_FRAME = FRAME_HEADER + 1024;
constexpr uint8_t F_HELLO = 3;
constexpr uint8_t F_BYE = 13;

// The application the sessions belong to.
constexpr net::Guid APP = {0x46, 0x55, 0x5a, 0x5a, 0x54, 0x43, 0x50, 0x00,
                           0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

inline uint32_t get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline std::vector<uint8_t> frame(uint8_t kind, uint32_t from, uint32_t to, const std::vector<uint8_t>& payload) {
    return net::tcp_wire::frame_bytes(kind, from, to, payload);
}

// The kinds of the frames in a stream; false when the stream holds a frame out of bounds or ends
// inside one. What the back end sends must always read back whole.
inline bool frame_kinds(const std::vector<uint8_t>& stream, std::vector<uint8_t>& kinds) {
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 4) return false;
        const uint32_t length = get32(stream.data() + at);
        if (length < FRAME_HEADER || length > MAX_FRAME || stream.size() - at - 4 < length) return false;
        kinds.push_back(stream[at + 4]);
        at += 4 + length;
    }
    return true;
}

// A listening loopback socket on a free port; aborts when there is none (the target cannot run).
inline int listen_socket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "fuzz: no loopback socket to listen on\n");
        std::abort();
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// A connection to the loopback port; -1 when refused.
inline int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection made by `connect` (a socket, or -1), tried up to `tries` times `pause_ms` apart: a
// machine with thousands of sockets waiting out their close (TIME_WAIT) or its descriptors all taken
// may have no loopback connection to give for a moment. That is the machine, not the input: -1 when
// none came, for the caller to pass the input over rather than report it.
template <typename Connect> int connect_patiently(Connect connect, int tries, int pause_ms) {
    for (int i = 0; i < tries; ++i) {
        const int fd = connect();
        if (fd >= 0) return fd;
        if (i + 1 < tries) ::poll(nullptr, 0, pause_ms);
    }
    return -1;
}

inline void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// Writes all of it (a blocking socket); false when the peer is gone.
inline bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads what the socket holds now: OPEN while more may come, ENDED at the end of the stream, BROKEN
// on an error (the peer reset the connection).
enum Read { OPEN, ENDED, BROKEN };
inline Read read_some(int fd, std::vector<uint8_t>& into) {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into.insert(into.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0) return ENDED;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? OPEN : BROKEN;
    }
}

// The back end's options for a target: loopback, any free port, a clock that stands still (no
// input is ever dropped for being slow, however loaded the machine).
inline net::TcpOptions options() {
    net::TcpOptions o;
    o.bind_host = "127.0.0.1";
    o.port_base = 0;
    o.port_span = 1;
    o.clock = [] { return uint64_t{1000}; };
    return o;
}

// What a real joined machine sent its host and what the host sent it back, captured by a relay
// between them: the machine joins, creates a player, names it, sends to every player and to the
// host's player, and leaves; the host creates a second player of its own meanwhile and sends to
// the joined player.
struct Capture {
    std::vector<uint8_t> to_host;
    std::vector<uint8_t> to_client;
};
inline Capture capture_session() {
    Capture got;
    auto host = net::make_tcp_play(options());
    net::SessionDesc desc;
    desc.app = APP;
    desc.max_players = 8;
    std::strcpy(desc.name, "Capture");
    net::DPID host_player = 0;
    if (host->Open(desc, net::DPOPEN_CREATESESSION) != net::DP_OK ||
        host->CreatePlayer(&host_player, "Host", "Host") != net::DP_OK)
        return got;
    uint16_t relay_port = 0;
    const int relay = listen_socket(relay_port);
    int from_client = -1, to_host = -1;
    // The relay: every byte either way is passed on and recorded.
    auto pump = [&] {
        host->service_io();
        if (from_client < 0) {
            pollfd p{relay, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                from_client = ::accept(relay, nullptr, nullptr);
                to_host = connect_to(desc.port);
            }
        }
        if (from_client < 0 || to_host < 0) return;
        std::vector<uint8_t> up, down;
        read_some(from_client, up);
        if (!up.empty()) write_all(to_host, up.data(), up.size());
        got.to_host.insert(got.to_host.end(), up.begin(), up.end());
        host->service_io();
        read_some(to_host, down);
        if (!down.empty()) write_all(from_client, down.data(), down.size());
        got.to_client.insert(got.to_client.end(), down.begin(), down.end());
    };
    net::TcpOptions o = options();
    o.while_waiting = pump;
    auto client = net::make_tcp_play(o);
    net::SessionDesc join = desc;
    join.host = "127.0.0.1";
    join.port = relay_port;
    net::DPID me = 0, second = 0;
    if (client->Open(join, net::DPOPEN_OPENSESSION) == net::DP_OK &&
        client->CreatePlayer(&me, "Joined", "Joined") == net::DP_OK) {
        client->SetPlayerName(me, "Renamed", "Renamed");
        host->CreatePlayer(&second, "Second", "Second");
        std::vector<uint8_t> message(144);
        for (size_t i = 0; i < message.size(); ++i)
            message[i] = static_cast<uint8_t>(i * 7);
        client->Send(me, 0, net::DPSEND_GUARANTEE, message.data(), static_cast<uint32_t>(message.size()));
        client->Send(me, host_player, net::DPSEND_GUARANTEE, message.data(), 16);
        host->Send(host_player, me, net::DPSEND_GUARANTEE, message.data(), 40);
        host->Send(host_player, 0, net::DPSEND_GUARANTEE, message.data(), 144);
        for (int i = 0; i < 20; ++i) {
            pump();
            client->service_io();
        }
        client->Release();
        for (int i = 0; i < 20; ++i)
            pump();
    }
    if (from_client >= 0) ::close(from_client);
    if (to_host >= 0) ::close(to_host);
    ::close(relay);
    return got;
}

// Writes a seed into the folder HALCY_WRITE_SEED names, when it is set.
inline void write_seed(const char* name, const std::vector<uint8_t>& bytes) {
    const char* folder = std::getenv("HALCY_WRITE_SEED");
    if (!folder || bytes.empty()) return;
    if (FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace fuzz::tcp
