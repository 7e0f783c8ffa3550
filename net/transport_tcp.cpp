// The TCP back end of the session layer, a star over POSIX sockets. The host listens, answers
// session queries, takes joining machines, gives every player its id (never 0, never given twice
// in a session) and relays every data message, so that all machines see the messages in the order
// the host relayed them. Every socket is non-blocking and moved by service_io; only the calls that
// must wait for an answer (a query, a join, a player's creation) wait, each for a bounded time.
//
// A frame is [u32 length][u8 kind][u32 from][u32 to][payload], little-endian, the length counting
// the bytes after itself and bounded. A peer that sends a frame out of bounds, a frame it may not
// send, no whole frame for too long, that takes too long to join or to finish a frame, that
// leaves more unread on the host than the host keeps for it, whose messages waiting on the host
// pass their bound, or that sends frames which do nothing (pings, names, messages to nobody) faster
// than a machine of ours ever does, is dropped: its players are deleted for the others, or, for the
// host, the session is lost; the host's log says why a machine with a player was dropped. A machine
// dropped for its silence is told so, and learns it before anything it had not received yet. The host
// hands its game the waiting messages of each machine in turn, so that a machine that sends much
// holds up no other.
//
// Room for honest machines: a machine may make as many players as this program ever makes on one
// connection (one), and a machine that joined and made no player is dropped after a while, or at
// once when the host's connections are all taken and another machine knocks.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "net/transport.h"
#include "net/transport_tcp_wire.h"
#include "shell/diagnostics.h"

namespace net {

namespace {

enum FrameKind : uint8_t {
    F_QUERY = 1,    // magic, version, application id
    F_INFO = 2,     // session description
    F_HELLO = 3,    // magic, version, application id, session id
    F_WELCOME = 4,  // session description, player count, (id, name) each
    F_REFUSE = 5,   // result
    F_CREATE = 6,   // name
    F_CREATED = 7,  // to = the new id (0: refused)
    F_ADDED = 8,    // id, name
    F_DELETED = 9,  // id
    F_SETNAME = 10, // from = id, name
    F_DATA = 11,    // from, to, the message
    F_PING = 12,
    // From the host it may say why the connection ends (LOST_DROPPED_SILENT).
    F_BYE = 13,
};

constexpr uint32_t MAGIC = 0x59434C48; // "HLCY"
constexpr uint32_t FRAME_HEADER = 9;
constexpr uint32_t MAX_FRAME = FRAME_HEADER + 1024;
constexpr size_t NAME_SIZE = 40;
constexpr size_t DESC_SIZE = 4 * 4 + 32 + 4 * 4;
constexpr size_t MAX_CONNECTIONS = 16;
constexpr uint32_t MAX_SESSION_PLAYERS = 16;
// The players one connection may make: this program makes one on each connection it opens.
constexpr size_t PLAYERS_PER_CONNECTION = 1;
// Frames that cost the sender nothing and change nothing (a ping, a name, a message to a player
// that is not there, a player refused): a machine may send this many at once, and one more every
// CHEAP_FRAME_MS. Ours pings every few seconds and names its player once or twice.
constexpr int CHEAP_FRAME_BURST = 200;
constexpr uint64_t CHEAP_FRAME_MS = 50;
// A join whose connection ended unanswered is tried again after a pause of about JOIN_RETRY_MS
// (JOIN_RETRY_PASSES passes at most, so that a clock that stands still ends it too), at most
// JOIN_ATTEMPTS times in all.
constexpr uint64_t JOIN_RETRY_MS = 100;
constexpr int JOIN_RETRY_PASSES = 10;
constexpr int JOIN_ATTEMPTS = 4;

// The time from `then` to `now`; 0 when `then` is later. A stamp taken by a later reading of the
// clock than the pass that checks it (a machine that joined while the host handled its frames) has
// not aged: an unsigned difference would make it look older than any limit.
uint64_t since(uint64_t now, uint64_t then) {
    return now > then ? now - then : 0;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out.push_back(i + 1 < size && i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
// A fixed text field read up to its terminator or its end, never beyond.
std::string get_text(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void put_desc(std::vector<uint8_t>& out, const SessionDesc& d, uint32_t players) {
    put32(out, d.session);
    put32(out, d.max_players);
    put32(out, players);
    put32(out, d.flags);
    put_text(out, d.name, sizeof d.name);
    for (int32_t u : d.user)
        put32(out, static_cast<uint32_t>(u));
}
void get_desc(const uint8_t* p, SessionDesc& d) {
    d.session = get32(p);
    d.max_players = get32(p + 4);
    d.cur_players = get32(p + 8);
    d.flags = get32(p + 12);
    const std::string name = get_text(p + 16, sizeof d.name);
    std::memset(d.name, 0, sizeof d.name);
    std::memcpy(d.name, name.data(), std::min(name.size(), sizeof d.name - 1));
    for (int i = 0; i < 4; ++i)
        d.user[i] = static_cast<int32_t>(get32(p + 48 + 4 * i));
}

std::vector<uint8_t> frame(uint8_t kind, uint32_t from, uint32_t to, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> out;
    put32(out, FRAME_HEADER + static_cast<uint32_t>(payload.size()));
    out.push_back(kind);
    put32(out, from);
    put32(out, to);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> system_words(std::initializer_list<uint32_t> list, const std::string& name = {}) {
    std::vector<uint8_t> out;
    for (uint32_t w : list)
        put32(out, w);
    if (!name.empty() || list.size() > 2) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> hello_payload(const Guid& app, uint32_t session, bool with_session) {
    std::vector<uint8_t> p;
    put32(p, MAGIC);
    put32(p, PROTOCOL_VERSION);
    p.insert(p.end(), app.begin(), app.end());
    if (with_session) put32(p, session);
    return p;
}

bool hello_matches(const std::vector<uint8_t>& p, const Guid& app, size_t size) {
    return p.size() == size && get32(p.data()) == MAGIC && get32(p.data() + 4) == PROTOCOL_VERSION &&
           std::equal(app.begin(), app.end(), p.begin() + 8);
}

struct Frame {
    uint8_t kind = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<uint8_t> payload;
};

// One socket with its unread and unwritten bytes.
struct Conn {
    int fd = -1;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    uint64_t opened = 0;
    uint64_t last_heard = 0; // the last whole frame
    uint64_t last_sent = 0;
    uint64_t partial_since = 0; // when the unfinished frame in `in` began (0: none)
    size_t out_limit = 0;       // 0: no limit
    uint64_t joined_at = 0;
    bool joined = false;
    bool close_after_flush = false;
    bool dead = false;
    int error = 0;             // the socket's error that ended it (0: none, or the peer closed it)
    size_t frames_in = 0;      // the whole frames read from it
    bool misbehaved = false;   // dropped for what it did: what it sent and nobody handled yet goes too
    const char* why = nullptr; // why the host dropped it, for its log (null: it left)
    size_t players = 0;        // the players it made
    int cheap_left = CHEAP_FRAME_BURST;
    uint64_t cheap_at = 0;

    // Marks it dropped for what it did, with the reason (the first reason stays).
    void drop(const char* reason) {
        misbehaved = true;
        end(reason);
    }
    // Marks it ended for a reason that is no fault of what it sent (silence, a slow handshake).
    void end(const char* reason) {
        dead = true;
        if (!why) why = reason;
    }
    // One more frame that does nothing; false once the machine sent them faster than allowed.
    bool cheap_frame(uint64_t now) {
        if (now > cheap_at) {
            const uint64_t regained = (now - cheap_at) / CHEAP_FRAME_MS;
            if (regained > 0) {
                cheap_left = static_cast<int>(std::min<uint64_t>(CHEAP_FRAME_BURST, cheap_left + regained));
                cheap_at = cheap_left == CHEAP_FRAME_BURST ? now : cheap_at + regained * CHEAP_FRAME_MS;
            }
        }
        return --cheap_left >= 0;
    }

    ~Conn() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::vector<uint8_t>& bytes, uint64_t now) {
        if (dead) return;
        // A peer that does not read what it is sent is not kept: its bytes would grow without end.
        if (out_limit && out.size() + bytes.size() > out_limit) {
            drop("it reads nothing: more than the host keeps unread for a machine waits for it");
            out.clear();
            return;
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
        last_sent = now;
    }
    // Writes what the socket takes now.
    void flush() {
        while (!dead && !out.empty()) {
            const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out.erase(out.begin(), out.begin() + n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (n < 0) error = errno;
            dead = true;
        }
        if (out.empty() && close_after_flush) dead = true;
    }
    // Reads what has arrived; false at the end of the stream or on an error.
    bool fill(uint64_t now) {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                in.insert(in.end(), buffer, buffer + n);
                if (!partial_since) partial_since = now ? now : 1;
                if (in.size() > 64 * MAX_FRAME) return true; // parsed before more is read
                continue;
            }
            if (n == 0) return false;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
            error = errno;
            return false;
        }
    }
    // The next whole frame; false when none is complete. A frame out of bounds marks the peer dead.
    // Only a whole frame counts as hearing from the peer.
    bool next(Frame& f, uint64_t now) {
        if (in.empty()) partial_since = 0;
        if (in.size() < 4) return false;
        const uint32_t length = get32(in.data());
        if (length < FRAME_HEADER || length > MAX_FRAME) {
            drop("it sent a frame out of bounds");
            return false;
        }
        if (in.size() < 4 + length) return false;
        f.kind = in[4];
        f.from = get32(in.data() + 5);
        f.to = get32(in.data() + 9);
        f.payload.assign(in.begin() + 4 + FRAME_HEADER, in.begin() + 4 + length);
        in.erase(in.begin(), in.begin() + 4 + length);
        ++frames_in;
        last_heard = now;
        partial_since = in.empty() ? 0 : now;
        return true;
    }
};

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool resolve(const std::string& host, uint16_t port, sockaddr_in& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// A non-blocking connection under way; -1 when it cannot even start.
int start_connect(const std::string& host, uint16_t port) {
    sockaddr_in addr{};
    if (!resolve(host, port, addr)) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    set_nonblocking(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Peer {
    std::string name;
    Conn* conn = nullptr; // null: a player of this machine (host); on a joined machine see `local`
    bool local = false;
};

using Queued = QueuedMessage;

class TcpPlay final : public DirectPlay {
public:
    explicit TcpPlay(TcpOptions options) : opt_(std::move(options)) {
        if (!opt_.clock)
            opt_.clock = [] {
                return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
            };
    }
    ~TcpPlay() override { Release(); }

    int EnumSessions(const Guid& app, uint32_t timeout_ms,
                     const std::function<bool(const SessionDesc*)>& callback) override {
        std::vector<std::pair<std::string, uint16_t>> endpoints = opt_.endpoints;
        if (endpoints.empty())
            for (int i = 0; i < opt_.port_span && opt_.port_base; ++i)
                endpoints.emplace_back(opt_.bind_host, static_cast<uint16_t>(opt_.port_base + i));
        struct Probe {
            std::unique_ptr<Conn> conn;
            std::string host;
            uint16_t port;
            bool done = false;
        };
        std::vector<Probe> probes;
        const uint64_t now = opt_.clock();
        for (auto& [host, port] : endpoints) {
            // A machine never finds its own session through its own listening socket.
            if (listen_fd_ >= 0 && port == listen_port_ && (host == opt_.bind_host)) continue;
            const int fd = start_connect(host, port);
            if (fd < 0) continue;
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->send(frame(F_QUERY, 0, 0, hello_payload(app, 0, false)), now);
            probes.push_back({std::move(c), host, port});
        }
        std::vector<SessionDesc> found;
        const uint64_t deadline = opt_.clock() + timeout_ms;
        while (true) {
            std::vector<pollfd> fds;
            std::vector<Probe*> owners;
            for (Probe& p : probes)
                if (!p.done) {
                    fds.push_back({p.conn->fd, static_cast<short>(POLLIN | (p.conn->out.empty() ? 0 : POLLOUT)), 0});
                    owners.push_back(&p);
                }
            const uint64_t t = opt_.clock();
            if (fds.empty() || t >= deadline) break;
            ::poll(fds.data(), fds.size(),
                   static_cast<int>(std::min<uint64_t>(deadline - t, opt_.while_waiting ? 1 : 50)));
            service_io();
            if (opt_.while_waiting) opt_.while_waiting();
            for (size_t i = 0; i < fds.size(); ++i) {
                Probe& p = *owners[i];
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    if (!(fds[i].revents & POLLIN)) {
                        p.done = true;
                        continue;
                    }
                }
                p.conn->flush();
                bool closed = false;
                if (fds[i].revents & POLLIN) closed = !p.conn->fill(opt_.clock());
                Frame f;
                while (p.conn->next(f, opt_.clock())) {
                    if (f.kind == F_INFO && f.payload.size() == DESC_SIZE) {
                        SessionDesc d;
                        d.app = app;
                        get_desc(f.payload.data(), d);
                        d.host = p.host;
                        d.port = p.port;
                        found.push_back(d);
                    }
                    p.done = true;
                }
                if (p.conn->dead || closed) p.done = true;
            }
        }
        for (const SessionDesc& d : found)
            if (!callback(&d)) return DP_OK;
        callback(nullptr);
        return found.empty() ? DPERR_NOSESSIONS : DP_OK;
    }

    int Open(SessionDesc& desc, uint32_t flags) override {
        if (host_ || host_conn_) return DPERR_ALREADYINITIALIZED;
        if (flags == DPOPEN_CREATESESSION) return create_session(desc);
        if (flags == DPOPEN_OPENSESSION) return join_session(desc);
        return DPERR_INVALIDFLAGS;
    }

    int EnableNewPlayers(bool enable) override {
        if (!host_) return DPERR_ACCESSDENIED;
        open_to_new_ = enable;
        return DP_OK;
    }

    int CreatePlayer(DPID* id, const char* friendly, const char*) override {
        if (!id) return DPERR_INVALIDPARAM;
        const std::string name = friendly ? std::string(friendly).substr(0, NAME_SIZE - 1) : std::string();
        if (host_) {
            if (players_.size() >= player_limit()) return DPERR_CANTADDPLAYER;
            const DPID new_id = next_id_++;
            players_[new_id] = Peer{name, nullptr, true};
            announce_added(new_id, name, nullptr);
            *id = new_id;
            return DP_OK;
        }
        if (!host_conn_ || lost_) return DPERR_NOCONNECTION;
        std::vector<uint8_t> p;
        put_text(p, name, NAME_SIZE);
        created_ = -1;
        pending_name_ = name;
        host_conn_->send(frame(F_CREATE, 0, 0, p), opt_.clock());
        if (!wait_for([&] { return created_ >= 0; })) return DPERR_TIMEOUT;
        if (created_ == 0) return DPERR_CANTCREATEPLAYER;
        *id = static_cast<DPID>(created_);
        return DP_OK;
    }

    int EnumPlayers(const std::function<bool(DPID, const char*)>& callback) override {
        if (!host_ && !host_conn_) return DPERR_NOCONNECTION;
        for (auto& [id, p] : players_)
            if (!callback(id, p.name.c_str())) break;
        return DP_OK;
    }

    int SetPlayerName(DPID id, const char* friendly, const char*) override {
        auto it = players_.find(id);
        if (it == players_.end() || !it->second.local) return DPERR_INVALIDPLAYER;
        it->second.name = friendly ? std::string(friendly).substr(0, NAME_SIZE - 1) : std::string();
        std::vector<uint8_t> p;
        put_text(p, it->second.name, NAME_SIZE);
        const auto f = frame(F_SETNAME, id, 0, p);
        if (host_) {
            for (auto& c : conns_)
                if (c->joined) c->send(f, opt_.clock());
        } else if (host_conn_ && !lost_) {
            host_conn_->send(f, opt_.clock());
        }
        return DP_OK;
    }

    int GetMessageCount(DPID id, uint32_t* count) override {
        if (!count) return DPERR_INVALIDPARAM;
        service_io();
        *count = inbox_.count_for(id);
        return DP_OK;
    }

    int Receive(DPID* from, DPID* to, uint32_t, void* buffer, uint32_t* size) override {
        if (!size) return DPERR_INVALIDPARAM;
        service_io();
        if (host_) next_in_turn();
        const bool counted = !inbox_.queue.empty() && inbox_.queue.front().counted;
        const DPID sender = counted ? inbox_.queue.front().from : 0;
        const int result = inbox_.receive(from, to, buffer, size);
        if (result == DP_OK && counted) taken_from(sender);
        return result;
    }

    int Send(DPID from, DPID to, uint32_t, const void* data, uint32_t size) override {
        if (size > MAX_MESSAGE_SIZE) return DPERR_SENDTOOBIG;
        auto me = players_.find(from);
        if (me == players_.end() || !me->second.local) return DPERR_INVALIDPLAYER;
        if (to != 0 && !players_.count(to)) return DPERR_INVALIDPLAYER;
        const auto* p = static_cast<const uint8_t*>(data);
        const std::vector<uint8_t> bytes(p, p + size);
        if (host_) {
            route(from, to, bytes, nullptr);
        } else {
            if (!host_conn_ || lost_) return DPERR_NOCONNECTION;
            host_conn_->send(frame(F_DATA, from, to, bytes), opt_.clock());
            host_conn_->flush();
        }
        return DP_OK;
    }

    void Release() override {
        const uint64_t now = opt_.clock();
        for (auto& c : conns_) {
            c->send(frame(F_BYE, 0, 0), now);
            c->flush();
        }
        conns_.clear();
        if (host_conn_) {
            host_conn_->send(frame(F_BYE, 0, 0), now);
            host_conn_->flush();
            host_conn_.reset();
        }
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        host_ = false;
        hold_ = false;
        host_player_ = 0;
        lost_ = false;
        dropped_silent_ = false;
        players_.clear();
        inbox_.queue.clear();
        waiting_.clear();
        last_served_ = 0;
    }

    void service_io() override {
        if (in_service_) return;
        in_service_ = true;
        const uint64_t now = opt_.clock();
        if (host_) {
            accept_new(now);
            for (size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = *conns_[i];
                // What arrived before the end of the stream is handled first.
                const bool closed = !c.dead && !c.fill(now);
                Frame f;
                while (!c.dead && c.next(f, now))
                    host_frame(c, f, now);
                if (closed) c.dead = true;
                if (since(now, c.last_heard) > opt_.silence_ms) {
                    // A machine whose program was stopped reads this once it runs again: it is told
                    // that the host dropped it, not merely that the session is gone.
                    if (c.joined && !c.dead) tell_dropped_silent(c, now);
                    c.end("it was silent too long");
                }
                // A machine must ask or join within the handshake's time, and finish a frame it began
                // within it: one that trickles bytes holds no place for long.
                const uint64_t grace = static_cast<uint64_t>(opt_.handshake_ms) + 1000;
                if (!c.joined && since(now, c.opened) > grace) c.dead = true;
                if (c.partial_since && since(now, c.partial_since) > grace)
                    c.end("it began a frame and did not finish it");
                // A machine joins to make its player: one that keeps a connection without one only
                // holds a place that an honest machine may need.
                if (c.joined && c.players == 0 && since(now, c.joined_at) > opt_.player_wait_ms)
                    c.end("it joined and made no player");
                if (c.joined && !c.dead && since(now, c.last_sent) >= opt_.silence_ms / 3)
                    c.send(frame(F_PING, 0, 0), now);
                c.flush();
            }
            drop_dead();
        } else if (host_conn_ && !lost_) {
            Conn& c = *host_conn_;
            const bool closed = !c.fill(now);
            Frame f;
            while (!c.dead && c.next(f, now))
                client_frame(f);
            if (closed) c.dead = true;
            if (since(now, c.last_heard) > opt_.silence_ms) c.dead = true;
            if (c.partial_since && since(now, c.partial_since) > opt_.silence_ms) c.dead = true;
            if (!c.dead && since(now, c.last_sent) >= opt_.silence_ms / 3) c.send(frame(F_PING, 0, 0), now);
            c.flush();
            // A connection that ends while its join waits for an answer loses no session: the join
            // ends (and may be tried again) with no answer.
            if (c.dead && c.joined) lose_session();
            if (c.dead && !c.joined && join_result_ < 0) join_result_ = DPERR_NOCONNECTION;
        }
        in_service_ = false;
    }

    void wait_io(int max_ms) override {
        std::vector<pollfd> fds;
        auto watch = [&](const Conn& c) {
            if (c.fd >= 0 && !c.dead)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        };
        if (host_) {
            if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
            for (auto& c : conns_)
                watch(*c);
        } else if (host_conn_ && !lost_) {
            watch(*host_conn_);
        }
        ::poll(fds.data(), fds.size(), std::max(0, std::min(max_ms, 1000)));
    }

    uint16_t listen_port() const { return listen_port_; }

    DPID HostPlayer() const override {
        if (!host_) return host_player_;
        for (auto& [id, p] : players_)
            if (p.local) return id;
        return 0;
    }

    bool DroppedByHost() const override { return lost_ && dropped_silent_ && !inbox_.queue.empty(); }

    void HoldRelays(bool hold) override { hold_ = hold && host_; }

    void Forward(DPID from, const void* data, uint32_t size) override {
        if (!host_ || !hold_ || size > MAX_MESSAGE_SIZE) return;
        const auto* p = static_cast<const uint8_t*>(data);
        const auto f = frame(F_DATA, from, 0, std::vector<uint8_t>(p, p + size));
        auto sender = players_.find(from);
        const Conn* origin = sender == players_.end() ? nullptr : sender->second.conn;
        const uint64_t now = opt_.clock();
        for (auto& c : conns_)
            if (c.get() != origin && c->joined && !c->dead) {
                c->send(f, now);
                c->flush();
            }
    }

    void ForwardTo(DPID from, DPID to, const void* data, uint32_t size) override {
        if (!host_ || !hold_ || to == 0 || size > MAX_MESSAGE_SIZE) return;
        auto it = players_.find(to);
        if (it == players_.end()) return;
        const auto* p = static_cast<const uint8_t*>(data);
        const std::vector<uint8_t> bytes(p, p + size);
        if (!it->second.conn) {
            inbox_.queue.push_back({from, to, bytes});
            return;
        }
        Conn& c = *it->second.conn;
        if (c.dead) return;
        c.send(frame(F_DATA, from, to, bytes), opt_.clock());
        c.flush();
    }

    void DropPlayer(DPID id) override {
        auto it = players_.find(id);
        if (!host_ || it == players_.end() || !it->second.conn) return;
        Conn* gone = it->second.conn;
        // What the machine was told last (why it is dropped) goes out before the connection ends.
        gone->flush();
        gone->dead = gone->misbehaved = true;
        if (gone->fd >= 0) ::shutdown(gone->fd, SHUT_RDWR);
        forget_sent_by(gone);
    }

    void DropSilentPlayer(DPID id) override {
        auto it = players_.find(id);
        if (!host_ || it == players_.end() || !it->second.conn) return;
        tell_dropped_silent(*it->second.conn, opt_.clock());
        DropPlayer(id);
    }

    // What the machine sent and this machine has not handled yet.
    void forget_sent_by(const Conn* gone) {
        std::set<DPID> ids;
        for (auto& [pid, p] : players_)
            if (p.conn == gone) ids.insert(pid);
        std::erase_if(inbox_.queue, [&](const QueuedMessage& q) { return q.from != 0 && ids.count(q.from); });
        for (DPID id : ids)
            waiting_.erase(id);
    }

    void ForwardDeleted(DPID id) override {
        if (host_) send_deleted(id, nullptr);
    }

private:
    // The host's last word to a machine it drops for its silence, written at once: the connection
    // ends right after.
    static void tell_dropped_silent(Conn& c, uint64_t now) {
        std::vector<uint8_t> why;
        put32(why, LOST_DROPPED_SILENT);
        c.send(frame(F_BYE, 0, 0, why), now);
        c.flush();
    }

    uint32_t player_limit() const {
        return desc_.max_players ? std::min(desc_.max_players, MAX_SESSION_PLAYERS) : MAX_SESSION_PLAYERS;
    }

    int create_session(SessionDesc& desc) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return DPERR_CANTCREATESESSION;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const int span = opt_.port_base ? std::max(1, opt_.port_span) : 1;
        bool bound = false;
        for (int i = 0; i < span && !bound; ++i) {
            sockaddr_in addr{};
            if (!resolve(opt_.bind_host, static_cast<uint16_t>(opt_.port_base ? opt_.port_base + i : 0), addr)) break;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
        // Room for the machines that knock while the host is busy with its game: every program
        // looking for sessions knocks now and then, and a full queue loses a knock (and with it a
        // join) on a loaded machine. The host still keeps at most its own number of connections.
        if (!bound || ::listen(fd, 64) != 0) {
            ::close(fd);
            return DPERR_CANTCREATESESSION;
        }
        sockaddr_in actual{};
        socklen_t len = sizeof actual;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &len);
        listen_port_ = ntohs(actual.sin_port);
        set_nonblocking(fd);
        listen_fd_ = fd;
        host_ = true;
        // A session id of the host's own: the port and the clock, never 0.
        desc.session = (static_cast<uint32_t>(opt_.clock()) << 16 | listen_port_) | 1u;
        desc.host = opt_.bind_host;
        desc.port = listen_port_;
        desc_ = desc;
        return DP_OK;
    }

    // How long a machine waits for the host's answer to its hello or to its player's creation. The
    // host answers when it next services its sockets, which a host busy with its game (drawing, a
    // film, a slow build on a loaded machine) may not do for seconds: the wait is as long as a
    // joined machine waits for a silent host before it counts the session lost.
    uint64_t answer_ms() const { return std::max<uint64_t>(opt_.handshake_ms, opt_.silence_ms); }

    int join_session(SessionDesc& desc) {
        lost_ = false;
        dropped_silent_ = false;
        const uint64_t deadline = opt_.clock() + answer_ms();
        for (int attempt = 1;; ++attempt) {
            const int fd = start_connect(desc.host, desc.port);
            if (fd < 0) return DPERR_NOCONNECTION;
            host_conn_ = std::make_unique<Conn>();
            host_conn_->fd = fd;
            const uint64_t now = opt_.clock();
            host_conn_->last_heard = now;
            host_conn_->send(frame(F_HELLO, 0, 0, hello_payload(desc.app, desc.session, true)), now);
            join_result_ = -1;
            const bool answered = wait_until(deadline, [&] { return join_result_ >= 0; });
            if (!answered) {
                host_conn_.reset();
                return DPERR_TIMEOUT;
            }
            if (join_result_ == DP_OK) {
                desc_ = desc;
                return DP_OK;
            }
            // A connection that ended before the host said anything on it (its queue of knocks
            // overflowed, or it let the connection go to make room) is opened again while the time
            // lasts. An answer, a refusal, bytes that make no sense or a host that is not there
            // (nobody listens on its port) end the join.
            const Conn& c = *host_conn_;
            const bool again = join_result_ == DPERR_NOCONNECTION && c.frames_in == 0 && c.in.empty() &&
                               c.error != ECONNREFUSED && attempt < JOIN_ATTEMPTS && opt_.clock() < deadline;
            const int result = join_result_;
            host_conn_.reset();
            inbox_.queue.clear();
            players_.clear();
            if (!again) return result;
            pause_until(std::min(deadline, opt_.clock() + JOIN_RETRY_MS));
        }
    }

    // Waits without a connection (before a join is tried again) until `until`, or for
    // JOIN_RETRY_PASSES passes.
    void pause_until(uint64_t until) {
        const int pass_ms = static_cast<int>(JOIN_RETRY_MS / JOIN_RETRY_PASSES);
        for (int pass = 0; pass < JOIN_RETRY_PASSES && opt_.clock() < until; ++pass) {
            if (opt_.while_waiting)
                opt_.while_waiting();
            else
                ::poll(nullptr, 0, pass_ms);
        }
    }

    // Services the sockets until `done` holds or the time for the host's answer is over.
    template <typename Done> bool wait_for(Done done) { return wait_until(opt_.clock() + answer_ms(), done); }

    template <typename Done> bool wait_until(uint64_t deadline, Done done) {
        while (!done()) {
            if (!host_conn_ || lost_ || host_conn_->dead) return done();
            const uint64_t t = opt_.clock();
            if (t >= deadline) return false;
            // What waits to go (the join's hello first of all) goes before the program's own work
            // in `while_waiting`, which on a loaded machine can take long enough for the host to
            // give up on a machine that connected and said nothing.
            host_conn_->flush();
            pollfd p{host_conn_->fd, static_cast<short>(POLLIN | (host_conn_->out.empty() ? 0 : POLLOUT)), 0};
            ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - t, opt_.while_waiting ? 1 : 50)));
            if (opt_.while_waiting) opt_.while_waiting();
            if (!host_conn_) return done();
            host_conn_->flush();
            const bool closed = !host_conn_->fill(opt_.clock());
            Frame f;
            while (!host_conn_->dead && host_conn_->next(f, opt_.clock()))
                client_frame(f);
            if (closed) host_conn_->dead = true;
            if (host_conn_->dead) {
                if (join_result_ < 0) join_result_ = DPERR_NOCONNECTION;
                if (host_conn_->joined) lose_session();
                return done();
            }
        }
        return true;
    }

    void accept_new(uint64_t now) {
        for (;;) {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            if (conns_.size() >= MAX_CONNECTIONS) {
                // Full: the oldest machine that has not joined yet makes room, or else the oldest that
                // joined and made no player; a machine with a player stays.
                auto oldest = conns_.end();
                for (int pass = 0; pass < 2 && oldest == conns_.end(); ++pass)
                    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
                        const Conn& c = **it;
                        const bool spare = pass == 0 ? !c.joined : c.players == 0;
                        if (spare && (oldest == conns_.end() || c.opened < (*oldest)->opened)) oldest = it;
                    }
                if (oldest == conns_.end()) {
                    ::close(fd);
                    continue;
                }
                conns_.erase(oldest);
            }
            set_nonblocking(fd);
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->opened = now;
            c->last_heard = now;
            c->last_sent = now;
            c->out_limit = opt_.max_queued_bytes;
            conns_.push_back(std::move(c));
        }
    }

    std::vector<uint8_t> desc_payload() const {
        std::vector<uint8_t> p;
        put_desc(p, desc_, static_cast<uint32_t>(players_.size()));
        return p;
    }

    // What the host does with a frame from a machine; a frame it may not send drops the machine.
    // Every stamp it makes is the pass's time `now`, which the pass's checks compare with.
    void host_frame(Conn& c, const Frame& f, uint64_t now) {
        switch (f.kind) {
        case F_QUERY:
            if (c.joined) break;
            if (hello_matches(f.payload, desc_.app, 24)) c.send(frame(F_INFO, 0, 0, desc_payload()), now);
            c.close_after_flush = true;
            return;
        case F_HELLO: {
            if (c.joined) break;
            int refuse = DP_OK;
            if (!hello_matches(f.payload, desc_.app, 28) || get32(f.payload.data() + 24) != desc_.session)
                refuse = DPERR_INVALIDOBJECT;
            else if (!open_to_new_ || players_.size() >= player_limit())
                refuse = DPERR_CANTADDPLAYER;
            if (refuse != DP_OK) {
                std::vector<uint8_t> p;
                put32(p, static_cast<uint32_t>(refuse));
                c.send(frame(F_REFUSE, 0, 0, p), now);
                c.close_after_flush = true;
                return;
            }
            c.joined = true;
            c.joined_at = now;
            std::vector<uint8_t> p = desc_payload();
            put32(p, static_cast<uint32_t>(players_.size()));
            for (auto& [id, peer] : players_) {
                put32(p, id);
                put_text(p, peer.name, NAME_SIZE);
            }
            // The frame's sender field names the host's own player, so that the machine knows it.
            c.send(frame(F_WELCOME, HostPlayer(), 0, p), now);
            return;
        }
        case F_CREATE: {
            if (!c.joined || f.payload.size() != NAME_SIZE) break;
            if (players_.size() >= player_limit() || c.players >= PLAYERS_PER_CONNECTION) {
                if (!c.cheap_frame(now)) c.drop("it asked for players again and again");
                c.send(frame(F_CREATED, 0, 0), now);
                return;
            }
            ++c.players;
            const DPID id = next_id_++;
            const std::string name = get_text(f.payload.data(), NAME_SIZE);
            players_[id] = Peer{name, &c, false};
            c.send(frame(F_CREATED, 0, id), now);
            announce_added(id, name, &c);
            return;
        }
        case F_SETNAME: {
            if (!c.joined || f.payload.size() != NAME_SIZE) break;
            auto it = players_.find(f.from);
            if (it == players_.end() || it->second.conn != &c) break;
            if (!c.cheap_frame(now)) {
                c.drop("it renamed its player again and again");
                return;
            }
            it->second.name = get_text(f.payload.data(), NAME_SIZE);
            for (auto& other : conns_)
                if (other.get() != &c && other->joined) other->send(frame(F_SETNAME, f.from, 0, f.payload), now);
            return;
        }
        case F_DATA: {
            if (!c.joined || f.payload.size() > MAX_MESSAGE_SIZE) break;
            auto it = players_.find(f.from);
            if (it == players_.end() || it->second.conn != &c) break;
            // A message to a player who left meanwhile is dropped, as a send to him would be refused;
            // while this machine holds relays its game decides about it instead (the sender may not
            // have heard of the departure yet, which the game hands on at its point of the order, and
            // the answer it sends still counts as its machine's progress there).
            if (f.to != 0 && !players_.count(f.to)) {
                if (!c.cheap_frame(now)) {
                    c.drop("it sent messages to players that are not there");
                    return;
                }
                // Only a player who was once here can have left: ids are given in order and never
                // again, so one at or past the next is nobody's, and goes nowhere.
                if (hold_ && f.to < next_id_) wait_from(c, f.from, f.to, f.payload);
                return;
            }
            if (hold_) {
                // For every player, or for one player of another machine: this machine checks it
                // first and passes it on (Forward, ForwardTo).
                wait_from(c, f.from, f.to, f.payload);
                return;
            }
            route(f.from, f.to, f.payload, &c);
            return;
        }
        case F_PING:
            if (!c.cheap_frame(now)) c.drop("it pinged again and again");
            return;
        case F_BYE:
            c.dead = true;
            return;
        default:
            break;
        }
        c.drop("it sent a frame it may not send");
    }

    // Delivers a data message on the host: to its own players and to every machine of a receiver.
    void route(DPID from, DPID to, const std::vector<uint8_t>& bytes, Conn* origin) {
        const uint64_t now = opt_.clock();
        const auto f = frame(F_DATA, from, to, bytes);
        std::set<Conn*> sent;
        bool queued_here = false;
        for (auto& [id, peer] : players_) {
            if (id == from || (to != 0 && id != to)) continue;
            if (!peer.conn) {
                // One copy for this machine, addressed as it was sent (0: every player).
                if (!queued_here) {
                    if (origin)
                        wait_from(*origin, from, to, bytes);
                    else
                        inbox_.queue.push_back({from, to, bytes});
                }
                queued_here = true;
            } else if (!sent.count(peer.conn)) {
                sent.insert(peer.conn);
                peer.conn->send(f, now);
            }
        }
    }

    // A message of a machine's player that waits on the host for its game; a machine whose waiting
    // messages pass the bound is dropped.
    void wait_from(Conn& c, DPID from, DPID to, const std::vector<uint8_t>& bytes) {
        inbox_.queue.push_back({from, to, bytes, true});
        if (++waiting_[from] > opt_.max_queued_messages) c.drop("more of its messages wait than the host keeps");
    }

    void taken_from(DPID sender) {
        last_served_ = sender;
        auto it = waiting_.find(sender);
        if (it != waiting_.end() && --it->second == 0) waiting_.erase(it);
    }

    // On the host: brings to the front the oldest message of the machine whose turn comes after the
    // one served last, among those with messages waiting. Each machine's messages keep their order,
    // and a system message (a player added or deleted) keeps its place: nothing that arrived after
    // it is taken before it.
    void next_in_turn() {
        if (inbox_.queue.empty() || inbox_.queue.front().from == 0 || waiting_.size() < 2) return;
        auto next = waiting_.upper_bound(last_served_);
        if (next == waiting_.end()) next = waiting_.begin();
        const DPID wanted = next->first;
        for (auto it = inbox_.queue.begin(); it != inbox_.queue.end() && it->from != 0; ++it)
            if (it->from == wanted) {
                if (it == inbox_.queue.begin()) return;
                QueuedMessage chosen = std::move(*it);
                inbox_.queue.erase(it);
                inbox_.queue.push_front(std::move(chosen));
                return;
            }
    }

    void announce_added(DPID id, const std::string& name, Conn* creator) {
        const uint64_t now = opt_.clock();
        std::vector<uint8_t> p;
        put32(p, id);
        put_text(p, name, NAME_SIZE);
        for (auto& c : conns_)
            if (c->joined && c.get() != creator) c->send(frame(F_ADDED, 0, creator ? 0 : 1, p), now);
        if (creator) inbox_.queue.push_back({0, 0, system_words({DPSYS_ADDPLAYER, 1, id}, name)});
    }

    void drop_dead() {
        for (size_t i = 0; i < conns_.size();) {
            if (!conns_[i]->dead) {
                ++i;
                continue;
            }
            Conn* gone = conns_[i].get();
            if (gone->misbehaved) forget_sent_by(gone);
            std::vector<DPID> lost;
            for (auto& [id, peer] : players_)
                if (peer.conn == gone) lost.push_back(id);
            // The game hears only that the player left: why the transport ended it is said here.
            if (gone->why && !lost.empty())
                log_error_line("net: the host drops the machine of player %u: %s", lost.front(), gone->why);
            for (DPID id : lost) {
                players_.erase(id);
                // While held, the others learn it when this machine handles it (ForwardDeleted).
                if (!hold_) send_deleted(id, gone);
                inbox_.queue.push_back({0, 0, system_words({DPSYS_DELETEPLAYER, id})});
            }
            conns_.erase(conns_.begin() + static_cast<long>(i));
        }
    }

    void send_deleted(DPID id, const Conn* except) {
        std::vector<uint8_t> p;
        put32(p, id);
        for (auto& c : conns_)
            if (c.get() != except && c->joined && !c->dead) c->send(frame(F_DELETED, 0, 0, p), opt_.clock());
    }

    // What a joined machine does with a frame from the host.
    void client_frame(const Frame& f) {
        Conn& c = *host_conn_;
        switch (f.kind) {
        case F_WELCOME: {
            if (c.joined || f.payload.size() < DESC_SIZE + 4) break;
            const uint32_t count = get32(f.payload.data() + DESC_SIZE);
            if (count > MAX_SESSION_PLAYERS || f.payload.size() != DESC_SIZE + 4 + count * (4 + NAME_SIZE)) break;
            players_.clear();
            host_player_ = f.from;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* p = f.payload.data() + DESC_SIZE + 4 + i * (4 + NAME_SIZE);
                const DPID id = get32(p);
                if (id == 0) {
                    c.dead = true;
                    return;
                }
                players_[id] = Peer{get_text(p + 4, NAME_SIZE), nullptr, false};
            }
            c.joined = true;
            join_result_ = DP_OK;
            return;
        }
        case F_REFUSE:
            if (c.joined || f.payload.size() != 4) break;
            join_result_ = static_cast<int>(get32(f.payload.data()));
            if (join_result_ == DP_OK) join_result_ = DPERR_CANTADDPLAYER;
            c.dead = true;
            return;
        case F_CREATED:
            if (!c.joined || created_ >= 0 || players_.count(f.to)) break;
            created_ = f.to;
            // The player exists from here: what the host sends it right after is for it.
            if (f.to) players_[f.to] = Peer{pending_name_, nullptr, true};
            return;
        case F_ADDED: {
            if (!c.joined || f.payload.size() != 4 + NAME_SIZE) break;
            const DPID id = get32(f.payload.data());
            if (id == 0 || players_.count(id)) break;
            const std::string name = get_text(f.payload.data() + 4, NAME_SIZE);
            players_[id] = Peer{name, nullptr, false};
            if (f.to == 1 && !host_player_) host_player_ = id;
            inbox_.queue.push_back({0, 0, system_words({DPSYS_ADDPLAYER, 1, id}, name)});
            return;
        }
        case F_DELETED: {
            if (!c.joined || f.payload.size() != 4) break;
            const DPID id = get32(f.payload.data());
            auto it = players_.find(id);
            if (it == players_.end()) return; // one this machine never knew: nothing to delete
            if (it->second.local) break;
            players_.erase(it);
            inbox_.queue.push_back({0, 0, system_words({DPSYS_DELETEPLAYER, id})});
            return;
        }
        case F_SETNAME: {
            if (!c.joined || f.payload.size() != NAME_SIZE) break;
            auto it = players_.find(f.from);
            if (it == players_.end()) break;
            it->second.name = get_text(f.payload.data(), NAME_SIZE);
            return;
        }
        case F_DATA: {
            if (!c.joined || f.payload.size() > MAX_MESSAGE_SIZE) break;
            auto sender = players_.find(f.from);
            if (sender == players_.end() || sender->second.local) break;
            for (auto& [id, peer] : players_)
                if (peer.local && (f.to == 0 || f.to == id)) {
                    // One copy, addressed as it was sent (0: every player).
                    inbox_.queue.push_back({f.from, f.to, f.payload});
                    break;
                }
            return;
        }
        case F_PING:
            return;
        case F_BYE:
            // The host says why it ends the connection: it dropped this machine for its silence.
            if (f.payload.size() == 4 && get32(f.payload.data()) == LOST_DROPPED_SILENT) dropped_silent_ = true;
            c.dead = true;
            return;
        default:
            break;
        }
        c.dead = true;
    }

    void lose_session() {
        if (lost_) return;
        lost_ = true;
        if (dropped_silent_) {
            // Dropped by the host: this machine is told at once, and nothing of the game it no longer
            // plays waits before that word.
            inbox_.queue.clear();
            inbox_.queue.push_back({0, 0, system_words({DPSYS_SESSIONLOST, LOST_DROPPED_SILENT})});
        } else {
            inbox_.queue.push_back({0, 0, system_words({DPSYS_SESSIONLOST})});
        }
        if (host_conn_) {
            ::close(host_conn_->fd);
            host_conn_->fd = -1;
        }
    }

    TcpOptions opt_;
    SessionDesc desc_;
    bool host_ = false;
    bool hold_ = false;
    DPID host_player_ = 0;
    bool open_to_new_ = true;
    bool lost_ = false;
    bool dropped_silent_ = false; // the host said it dropped this machine for its silence
    bool in_service_ = false;
    int listen_fd_ = -1;
    uint16_t listen_port_ = 0;
    DPID next_id_ = 1;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::unique_ptr<Conn> host_conn_;
    std::map<DPID, Peer> players_;
    Inbox inbox_;
    // On the host: how many messages of each remote player wait in the inbox, and whose message
    // the game took last.
    std::map<DPID, size_t> waiting_;
    DPID last_served_ = 0;
    int join_result_ = -1;
    int64_t created_ = -1;
    std::string pending_name_;
};

} // namespace

namespace tcp_wire {

static_assert(SESSION_DESC_SIZE == DESC_SIZE);

bool hello_matches(const std::vector<uint8_t>& payload, const Guid& app, size_t size) {
    return net::hello_matches(payload, app, size);
}
std::vector<uint8_t> hello_payload(const Guid& app, uint32_t session, bool with_session) {
    return net::hello_payload(app, session, with_session);
}
void read_session_desc(const uint8_t* p, SessionDesc& d) {
    get_desc(p, d);
}
std::vector<uint8_t> session_desc_bytes(const SessionDesc& d, uint32_t players) {
    std::vector<uint8_t> out;
    put_desc(out, d, players);
    return out;
}
std::vector<uint8_t> frame_bytes(uint8_t kind, uint32_t from, uint32_t to, const std::vector<uint8_t>& payload) {
    return frame(kind, from, to, payload);
}

} // namespace tcp_wire

TcpOptions tcp_options_from_environment() {
    TcpOptions o;
    if (const char* bind = std::getenv("HALCY_NET_BIND"); bind && *bind) o.bind_host = bind;
    if (const char* port = std::getenv("HALCY_NET_PORT"); port && *port) {
        const long p = std::strtol(port, nullptr, 10);
        if (p > 0 && p < 65536 - 8) o.port_base = static_cast<uint16_t>(p);
    }
    for (int i = 0; i < o.port_span; ++i)
        o.endpoints.emplace_back(o.bind_host, static_cast<uint16_t>(o.port_base + i));
    if (const char* hosts = std::getenv("HALCY_NET_HOSTS"); hosts && *hosts) {
        std::string list = hosts;
        size_t start = 0;
        while (start <= list.size() && o.endpoints.size() < 64) {
            const size_t end = std::min(list.find(',', start), list.size());
            const std::string item = list.substr(start, end - start);
            const size_t colon = item.rfind(':');
            if (colon != std::string::npos && colon > 0) {
                const long p = std::strtol(item.c_str() + colon + 1, nullptr, 10);
                if (p > 0 && p < 65536) o.endpoints.emplace_back(item.substr(0, colon), static_cast<uint16_t>(p));
            }
            start = end + 1;
        }
    }
    return o;
}

std::unique_ptr<DirectPlay> make_tcp_play(TcpOptions options) {
    return std::make_unique<TcpPlay>(std::move(options));
}

namespace {
constexpr Guid TCP_PROVIDER = {0x48, 0x41, 0x4c, 0x43, 0x54, 0x43, 0x50, 0x00,
                               0x9a, 0x31, 0x5e, 0x02, 0x71, 0xc4, 0x10, 0x01};
constexpr Guid LOOPBACK_PROVIDER = {0x48, 0x41, 0x4c, 0x43, 0x4c, 0x4f, 0x43, 0x00,
                                    0x9a, 0x31, 0x5e, 0x02, 0x71, 0xc4, 0x10, 0x02};
} // namespace

const std::vector<ServiceProvider>& service_providers() {
    static const std::vector<ServiceProvider> list = {
        {TCP_PROVIDER, "TCP/IP Connection", 1, 0},
        {LOOPBACK_PROVIDER, "Local Loopback Connection", 1, 0},
    };
    return list;
}

std::unique_ptr<DirectPlay> DirectPlayCreate(const Guid& guid, int* result) {
    if (result) *result = DP_OK;
    if (guid == TCP_PROVIDER) return make_tcp_play(tcp_options_from_environment());
    if (guid == LOOPBACK_PROVIDER) return make_local_play(default_local_hub());
    if (result) *result = DPERR_UNAVAILABLE;
    return nullptr;
}

} // namespace net
