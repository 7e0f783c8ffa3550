// The session layer under the network messages: providers, sessions, players with 32-bit ids and
// guaranteed, ordered messages, with the operations and results the message layer calls. Two back
// ends share the interface: TCP on POSIX sockets (a star: the host accepts the others, gives every
// player its id, relays every data message and so gives all machines one order) and an in-process
// one that the tests use.
//
// Id 0 is reserved: as a destination it means every other player, as a sender it marks a system
// message (a player added or deleted, the session lost), which begins with its 32-bit type.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net {

using DPID = uint32_t;

// Results. Only their names reach the logs (dplay_error_name).
enum DpResult : int32_t {
    DP_OK = 0,
    DPERR_ALREADYINITIALIZED = 5,
    DPERR_ACCESSDENIED = 10,
    DPERR_ACTIVEPLAYERS = 20,
    DPERR_BUFFERTOOSMALL = 30,
    DPERR_CANTADDPLAYER = 40,
    DPERR_CANTCREATEGROUP = 50,
    DPERR_CANTCREATEPLAYER = 60,
    DPERR_CANTCREATESESSION = 70,
    DPERR_CAPSNOTAVAILABLEYET = 80,
    DPERR_EXCEPTION = 90,
    DPERR_GENERIC = 100,
    DPERR_INVALIDFLAGS = 120,
    DPERR_INVALIDOBJECT = 130,
    DPERR_INVALIDPARAM = 140,
    DPERR_INVALIDPLAYER = 150,
    DPERR_NOCAPS = 160,
    DPERR_NOCONNECTION = 170,
    DPERR_NOMEMORY = 180,
    DPERR_NOMESSAGES = 190,
    DPERR_NONAMESERVERFOUND = 200,
    DPERR_NOPLAYERS = 210,
    DPERR_NOSESSIONS = 220,
    DPERR_SENDTOOBIG = 230,
    DPERR_TIMEOUT = 240,
    DPERR_UNAVAILABLE = 250,
    DPERR_UNSUPPORTED = 260,
    DPERR_BUSY = 270,
    DPERR_USERCANCEL = 280,
};

constexpr uint32_t DPOPEN_OPENSESSION = 1;
constexpr uint32_t DPOPEN_CREATESESSION = 2;
constexpr uint32_t DPSEND_GUARANTEE = 1;
constexpr uint32_t DPRECEIVE_ALL = 1;

// System message types (the first word of a message from id 0).
constexpr uint32_t DPSYS_ADDPLAYER = 3;      // word 1 player type (1), word 2 the new id, then the name
constexpr uint32_t DPSYS_DELETEPLAYER = 5;   // word 1 the departed id
constexpr uint32_t DPSYS_DELETEGROUP = 0x20; // never made here
constexpr uint32_t DPSYS_SESSIONLOST = 0x31; // word 1 (when there) why: 0 or LOST_DROPPED_SILENT
// Word 1 of DPSYS_SESSIONLOST: the host dropped this machine because it heard nothing from it for
// too long. The session's loss is then the first message the machine receives: what it had not
// received yet belonged to a game it no longer plays.
constexpr uint32_t LOST_DROPPED_SILENT = 1;

// The largest message a player may send or receive.
constexpr uint32_t MAX_MESSAGE_SIZE = 512;
// The version of the wire protocol, checked when a machine asks for sessions or joins one.
constexpr uint32_t PROTOCOL_VERSION = 2;
// How long a peer may stay silent before it is taken for lost (TcpOptions::silence_ms); the message
// layer gives a machine as long to answer a message.
constexpr uint32_t SILENCE_MS = 15000;

using Guid = std::array<uint8_t, 16>;

// A session as enumerated, created or joined.
struct SessionDesc {
    Guid app{};               // the application's id: only sessions of the same one are found
    uint32_t session = 0;     // the session's id, given by its host
    uint32_t max_players = 0; // 0 means no limit
    uint32_t cur_players = 0;
    uint32_t flags = 0;
    char name[32] = {};   // at most 31 characters
    int32_t user[4] = {}; // user1..user4
    std::string host;     // where the session's host listens (TCP)
    uint16_t port = 0;
};

// One machine's object of a selected provider.
class DirectPlay {
public:
    virtual ~DirectPlay() = default;
    // Calls `callback` for every session of `app` that answers within `timeout_ms`, then once with
    // null; a false return stops the enumeration. DP_OK, or DPERR_NOSESSIONS when none answered.
    virtual int EnumSessions(const Guid& app, uint32_t timeout_ms,
                             const std::function<bool(const SessionDesc*)>& callback) = 0;
    // DPOPEN_CREATESESSION: become the host of a new session (desc.session is filled in);
    // DPOPEN_OPENSESSION: join the session of an enumerated description.
    virtual int Open(SessionDesc& desc, uint32_t flags) = 0;
    // While off, the host refuses machines that join.
    virtual int EnableNewPlayers(bool enable) = 0;
    // A new player of this machine; every other player gets DPSYS_ADDPLAYER.
    virtual int CreatePlayer(DPID* id, const char* friendly, const char* formal) = 0;
    virtual int EnumPlayers(const std::function<bool(DPID, const char*)>& callback) = 0;
    virtual int SetPlayerName(DPID id, const char* friendly, const char* formal) = 0;
    // Messages waiting for the player `id`.
    virtual int GetMessageCount(DPID id, uint32_t* count) = 0;
    // The oldest message of this machine's players. A buffer that is too small gets
    // DPERR_BUFFERTOOSMALL with the size needed in *size, and the message stays queued.
    virtual int Receive(DPID* from, DPID* to, uint32_t flags, void* buffer, uint32_t* size) = 0;
    // Guaranteed, in order; `to` 0 sends to every player but the sender, and such a message is
    // received once on each machine, with `to` 0.
    virtual int Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) = 0;
    // Leaves the session: a host's players all lose it, a joined machine's players are deleted.
    virtual void Release() = 0;
    // Moves bytes (accepts, reads, relays, writes, keep-alive); no message is handled here.
    virtual void service_io() {}
    // Sleeps until bytes may be moved (a connection, bytes to read, room to write) or `max_ms`
    // passes: a program that only waits for other machines waits here instead of spinning.
    virtual void wait_io(int max_ms) { (void)max_ms; }
    // A player of the session's host machine (the first it created); 0 while none is known.
    virtual DPID HostPlayer() const { return 0; }
    // On a joined machine: the host ended this machine's connection for its silence
    // (LOST_DROPPED_SILENT), and the session's loss that says so waits to be received.
    virtual bool DroppedByHost() const { return false; }
    // On the host: what the other machines send to every player, and the news that a machine's
    // player left, is held for this machine's own check (a held message is received with `to` 0)
    // instead of being relayed at once; Forward and ForwardDeleted then pass it on to every other
    // machine at the point where this machine handles it, so that all machines handle everything
    // in one order, the host's.
    virtual void HoldRelays(bool hold) { (void)hold; }
    virtual void Forward(DPID from, const void* data, uint32_t size) { (void)from, (void)data, (void)size; }
    // On the host, while relays are held: what another machine sends to one player of a third
    // machine is held too (received with its `to`), and passed on to that player alone once this
    // machine checked it.
    virtual void ForwardTo(DPID from, DPID to, const void* data, uint32_t size) {
        (void)from, (void)to, (void)data, (void)size;
    }
    virtual void ForwardDeleted(DPID id) { (void)id; }
    // On the host: ends the connection of the machine that plays `id` (it keeps breaking the rules);
    // its players are deleted as if it had left.
    virtual void DropPlayer(DPID id) { (void)id; }
    // On the host: as DropPlayer, for a machine that answered nothing for too long; the machine is
    // told so (LOST_DROPPED_SILENT) before its connection ends.
    virtual void DropSilentPlayer(DPID id) { DropPlayer(id); }
};

// A provider as enumerated.
struct ServiceProvider {
    Guid guid{};
    std::string name;
    int32_t major = 0;
    int32_t minor = 0;
};

// The providers of this build: "TCP/IP Connection" and "Local Loopback Connection" (the in-process
// back end, for one program holding several machines).
const std::vector<ServiceProvider>& service_providers();
// The object of the provider `guid`; null with DPERR_UNAVAILABLE in *result for an unknown one.
std::unique_ptr<DirectPlay> DirectPlayCreate(const Guid& guid, int* result);

// ---------------------------------------------------------------------------------------------
// TCP back end

struct TcpOptions {
    // Where a host listens: the address and the first port tried; port_span ports are tried
    // (0 as port_base: any free port, for tests).
    std::string bind_host = "127.0.0.1";
    uint16_t port_base = 47600;
    int port_span = 8;
    // Where EnumSessions looks; empty: bind_host, ports port_base .. port_base + port_span - 1.
    std::vector<std::pair<std::string, uint16_t>> endpoints;
    // A peer that sends no whole frame for this long is dropped; the others ping at a third of it.
    uint32_t silence_ms = SILENCE_MS;
    // On the host, how long a machine that connected may take to ask or join, and to finish a frame
    // it has begun. A join or a player's creation waits for the host's answer this long or
    // silence_ms, whichever is longer: a host busy with its game answers only when it next moves
    // its bytes.
    uint32_t handshake_ms = 2000;
    // On the host: how long a machine that joined may stay without making a player. Our program
    // makes its player right after its join is answered.
    uint32_t player_wait_ms = 20000;
    // The bytes the host keeps for one machine that does not read them; past it the machine is
    // dropped.
    size_t max_queued_bytes = 1u << 20;
    // On a host that holds relays: the messages of one player that may wait unread; past it the
    // machine is dropped (and what it sent with it), so that no machine makes the host's memory grow.
    size_t max_queued_messages = 4096;
    // The clock of the keep-alive (milliseconds); tests may drive it.
    std::function<uint64_t()> clock;
    // Called on every pass of a wait for an answer (tests that hold every machine in one process
    // let the other machines move their bytes here).
    std::function<void()> while_waiting;
};
// The options from the environment: HALCY_NET_BIND, HALCY_NET_PORT (the base port) and
// HALCY_NET_HOSTS ("host:port,host:port,...", added to the loopback list).
TcpOptions tcp_options_from_environment();
std::unique_ptr<DirectPlay> make_tcp_play(TcpOptions options);

// The messages a machine has received and not yet read, in arrival order, shared by the back ends.
struct QueuedMessage {
    DPID from = 0;
    DPID to = 0; // 0: every player of the machine
    std::vector<uint8_t> bytes;
    bool counted = false; // a TCP host counts it among its sender's waiting messages
};
class Inbox {
public:
    std::deque<QueuedMessage> queue;
    // How many are waiting to be received (whoever they are for: receive takes the oldest).
    uint32_t count_for(DPID id) const;
    // Takes out the oldest into the buffer; one that does not fit stays, and `size` says what it
    // needs (DPERR_BUFFERTOOSMALL).
    int receive(DPID* from, DPID* to, void* buffer, uint32_t* size);
};

// ---------------------------------------------------------------------------------------------
// In-process back end

// Every in-process object made by make_local_play meets the others of the same hub.
class LocalHub;
std::shared_ptr<LocalHub> make_local_hub();
std::unique_ptr<DirectPlay> make_local_play(std::shared_ptr<LocalHub> hub);
// The hub that DirectPlayCreate gives the loopback provider's objects.
std::shared_ptr<LocalHub> default_local_hub();

} // namespace net
