// The in-process back end: the machines of one hub meet in memory. A send is queued at once for
// every receiver, in the order the sends are made, so all machines see one order as over TCP.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "net/transport.h"

namespace net {

namespace {

using Queued = QueuedMessage;

class LocalPlay;

// `machine` stays a valid pointer because a LocalPlay takes its players out of the session in
// Release, which its destructor calls too.
struct LocalPlayer {
    DPID id = 0;
    std::string name;
    LocalPlay* machine = nullptr;
};

struct LocalSession {
    SessionDesc desc;
    // Set once by the machine that creates the session and never handed on: when the host
    // releases, the session ends for every machine.
    LocalPlay* host = nullptr;
    std::vector<LocalPlay*> machines;
    std::vector<LocalPlayer> players;
    // Ids count up from 1 and are not given again after a player leaves; 0 is kept for "every
    // player" as a receiver and for system messages as a sender.
    DPID next_id = 1;
    bool open_to_new = true;
    bool hold = false; // the host checks and passes on what the others send to every player
};

} // namespace

// Holds the sessions that machines sharing this hub can find. Each joined machine also shares
// ownership of its session, so erasing the map entry alone does not destroy it.
class LocalHub {
public:
    std::map<uint32_t, std::shared_ptr<LocalSession>> sessions;
    uint32_t next_session = 1;
};

namespace {

// Packs each word lowest byte first, whatever the byte order of the processor: 0x01020304 becomes
// 04 03 02 01.
std::vector<uint8_t> words(std::initializer_list<uint32_t> list) {
    std::vector<uint8_t> out;
    for (uint32_t w : list)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

class LocalPlay final : public DirectPlay {
public:
    explicit LocalPlay(std::shared_ptr<LocalHub> hub) : hub_(std::move(hub)) {}
    ~LocalPlay() override { Release(); }

    int EnumSessions(const Guid& app, uint32_t, const std::function<bool(const SessionDesc*)>& callback) override {
        int found = 0;
        for (auto& [id, s] : hub_->sessions) {
            if (s->desc.app != app) continue;
            // The callback gets a copy with the player count filled in now, because the stored
            // description is not updated as players come and go.
            SessionDesc d = s->desc;
            d.cur_players = static_cast<uint32_t>(s->players.size());
            ++found;
            // A callback that returns false ends the search with DP_OK and gets no closing null
            // call.
            if (!callback(&d)) return DP_OK;
        }
        // The null call marks the end of the list, and is made even when no session matched.
        callback(nullptr);
        return found ? DP_OK : DPERR_NOSESSIONS;
    }

    int Open(SessionDesc& desc, uint32_t flags) override {
        if (session_) return DPERR_ALREADYINITIALIZED;
        if (flags == DPOPEN_CREATESESSION) {
            auto s = std::make_shared<LocalSession>();
            // The new id goes into the caller's description before the copy below, so that caller,
            // session and map key agree.
            desc.session = hub_->next_session++;
            s->desc = desc;
            s->host = this;
            s->machines.push_back(this);
            hub_->sessions[desc.session] = s;
            session_ = s;
            return DP_OK;
        }
        if (flags != DPOPEN_OPENSESSION) return DPERR_INVALIDFLAGS;
        auto it = hub_->sessions.find(desc.session);
        if (it == hub_->sessions.end() || it->second->desc.app != desc.app) return DPERR_NOSESSIONS;
        if (!it->second->open_to_new) return DPERR_CANTADDPLAYER;
        session_ = it->second;
        session_->machines.push_back(this);
        return DP_OK;
    }

    // Closing the session only stops further machines in Open; a machine already in it can still
    // create players, as CreatePlayer does not look at this flag.
    int EnableNewPlayers(bool enable) override {
        if (!session_ || session_->host != this) return DPERR_ACCESSDENIED;
        session_->open_to_new = enable;
        return DP_OK;
    }

    int CreatePlayer(DPID* id, const char* friendly, const char*) override {
        if (!session_) return DPERR_NOCONNECTION;
        if (!id) return DPERR_INVALIDPARAM;
        // A limit of 0 means no limit. With a limit of 2, the third creation is refused until one
        // of the two players leaves.
        if (session_->desc.max_players && session_->players.size() >= session_->desc.max_players)
            return DPERR_CANTADDPLAYER;
        const DPID new_id = session_->next_id++;
        LocalPlayer p{new_id, friendly ? friendly : "", this};
        session_->players.push_back(p);
        // The announcement is three words, then the name with its terminator: "Bob" makes 12 + 4 =
        // 16 bytes. The creating machine gets no such message, as it learns the id from the return
        // parameter.
        std::vector<uint8_t> add = words({DPSYS_ADDPLAYER, 1, new_id});
        add.insert(add.end(), p.name.begin(), p.name.end());
        add.push_back(0);
        for (LocalPlay* m : session_->machines)
            if (m != this) m->inbox_.queue.push_back({0, 0, add});
        *id = new_id;
        return DP_OK;
    }

    int EnumPlayers(const std::function<bool(DPID, const char*)>& callback) override {
        if (!session_) return DPERR_NOCONNECTION;
        for (const LocalPlayer& p : session_->players)
            if (!callback(p.id, p.name.c_str())) break;
        return DP_OK;
    }

    // Changes the name in the shared player list and queues no message: the other machines see it
    // when they next enumerate. A machine can rename only its own players.
    int SetPlayerName(DPID id, const char* friendly, const char*) override {
        if (!session_) return DPERR_NOCONNECTION;
        for (LocalPlayer& p : session_->players)
            if (p.id == id && p.machine == this) {
                p.name = friendly ? friendly : "";
                return DP_OK;
            }
        return DPERR_INVALIDPLAYER;
    }

    int GetMessageCount(DPID id, uint32_t* count) override {
        if (!count) return DPERR_INVALIDPARAM;
        *count = inbox_.count_for(id);
        return DP_OK;
    }

    // Needs no open session, so a machine whose host has left can still take the DPSYS_SESSIONLOST
    // waiting in its inbox.
    int Receive(DPID* from, DPID* to, uint32_t, void* buffer, uint32_t* size) override {
        if (!size) return DPERR_INVALIDPARAM;
        return inbox_.receive(from, to, buffer, size);
    }

    int Send(DPID from, DPID to, uint32_t, const void* data, uint32_t size) override {
        if (!session_) return DPERR_NOCONNECTION;
        if (size > MAX_MESSAGE_SIZE) return DPERR_SENDTOOBIG;
        if (!owns(from)) return DPERR_INVALIDPLAYER;
        const auto* p = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> bytes(p, p + size);
        if (to != 0) {
            for (const LocalPlayer& pl : session_->players)
                if (pl.id == to) {
                    // For a player of a third machine, while relays are held: the host checks it first.
                    LocalPlay* receiver =
                        session_->hold && session_->host != this && pl.machine != session_->host ? session_->host
                                                                                                  : pl.machine;
                    receiver->inbox_.queue.push_back({from, to, bytes});
                    return DP_OK;
                }
            return DPERR_INVALIDPLAYER;
        }
        // One copy goes to the host alone, still addressed to 0; the others get it when the host
        // calls Forward.
        if (session_->hold && session_->host != this) {
            session_->host->inbox_.queue.push_back({from, 0, bytes});
            return DP_OK;
        }
        deliver_to_all(from, bytes, nullptr);
        return DP_OK;
    }

    // Players stand in creation order, so this is the host's earliest remaining player, or 0 while
    // the host has none.
    DPID HostPlayer() const override {
        if (!session_) return 0;
        for (const LocalPlayer& p : session_->players)
            if (p.machine == session_->host) return p.id;
        return 0;
    }

    void HoldRelays(bool hold) override {
        if (session_ && session_->host == this) session_->hold = hold;
    }

    void Forward(DPID from, const void* data, uint32_t size) override {
        if (!session_ || session_->host != this || size > MAX_MESSAGE_SIZE) return;
        const auto* p = static_cast<const uint8_t*>(data);
        const std::vector<uint8_t> bytes(p, p + size);
        if (!session_->hold) return;
        // The host is skipped because the held message already came through its own inbox.
        deliver_to_all(from, bytes, this);
    }

    // `from` is the original sender, so it is not checked against the host's own players. If the
    // receiver has left, nothing is queued.
    void ForwardTo(DPID from, DPID to, const void* data, uint32_t size) override {
        if (!session_ || session_->host != this || !session_->hold || size > MAX_MESSAGE_SIZE) return;
        const auto* p = static_cast<const uint8_t*>(data);
        for (const LocalPlayer& pl : session_->players)
            if (pl.id == to) {
                pl.machine->inbox_.queue.push_back({from, to, std::vector<uint8_t>(p, p + size)});
                return;
            }
    }

    void ForwardDeleted(DPID id) override {
        if (!session_ || session_->host != this) return;
        for (LocalPlay* m : session_->machines)
            if (m != this) m->inbox_.queue.push_back({0, 0, words({DPSYS_DELETEPLAYER, id})});
    }

    void Release() override {
        if (!session_) return;
        // Keeps the session alive through the rest of this method, after this machine and perhaps
        // the hub have let go of it.
        auto s = session_;
        session_.reset();
        inbox_.queue.clear();
        // The ids are gathered before the players are erased, since the departure messages below
        // still need them.
        std::vector<DPID> mine;
        for (const LocalPlayer& p : s->players)
            if (p.machine == this) mine.push_back(p.id);
        std::erase_if(s->players, [&](const LocalPlayer& p) { return p.machine == this; });
        std::erase(s->machines, this);
        if (s->host == this) {
            for (LocalPlay* m : s->machines) {
                // The others keep their inboxes, so this notice comes after whatever they had not
                // yet received.
                m->inbox_.queue.push_back({0, 0, words({DPSYS_SESSIONLOST})});
                m->session_.reset();
            }
            hub_->sessions.erase(s->desc.session);
            return;
        }
        // While relays are held only the host hears of the departure, and passes it on with
        // ForwardDeleted at its own point in the message order.
        for (DPID id : mine)
            for (LocalPlay* m : s->machines)
                if (!s->hold || m == s->host) m->inbox_.queue.push_back({0, 0, words({DPSYS_DELETEPLAYER, id})});
    }

private:
    // A message for every player: one copy, addressed to 0, to every machine with a player other
    // than the sender (and other than `skip`).
    void deliver_to_all(DPID from, const std::vector<uint8_t>& bytes, const LocalPlay* skip) {
        // Machines already served: if one machine has players 2 and 3, a message from player 1 to
        // everyone reaches its inbox once. A sender's machine gets a copy only if it has another
        // player.
        std::vector<LocalPlay*> done;
        for (const LocalPlayer& pl : session_->players) {
            if (pl.id == from || pl.machine == skip) continue;
            if (std::find(done.begin(), done.end(), pl.machine) != done.end()) continue;
            done.push_back(pl.machine);
            pl.machine->inbox_.queue.push_back({from, 0, bytes});
        }
    }

    bool owns(DPID id) const {
        return std::any_of(session_->players.begin(), session_->players.end(),
                           [&](const LocalPlayer& p) { return p.id == id && p.machine == this; });
    }

    std::shared_ptr<LocalHub> hub_;
    std::shared_ptr<LocalSession> session_;
    Inbox inbox_;
};

} // namespace

std::shared_ptr<LocalHub> make_local_hub() {
    return std::make_shared<LocalHub>();
}

std::unique_ptr<DirectPlay> make_local_play(std::shared_ptr<LocalHub> hub) {
    return std::make_unique<LocalPlay>(std::move(hub));
}

// One hub for the whole process, created on first use, so that separately created loopback objects
// find each other's sessions.
std::shared_ptr<LocalHub> default_local_hub() {
    static std::shared_ptr<LocalHub> hub = make_local_hub();
    return hub;
}

uint32_t Inbox::count_for(DPID id) const {
    // The host also holds what one machine sends to a player of another for its check: every
    // message waiting is received in its turn, as receive takes the oldest.
    (void)id;
    return static_cast<uint32_t>(queue.size());
}

// `size` must not be null: it brings in the buffer's capacity and takes back the message's length.
int Inbox::receive(DPID* from, DPID* to, void* buffer, uint32_t* size) {
    if (queue.empty()) return DPERR_NOMESSAGES;
    const QueuedMessage& q = queue.front();
    // The message stays queued and `from` and `to` stay untouched, so a caller can pass a null
    // buffer to learn the length, then call again.
    if (!buffer || *size < q.bytes.size()) {
        *size = static_cast<uint32_t>(q.bytes.size());
        return DPERR_BUFFERTOOSMALL;
    }
    // An empty message holds no bytes to copy (and no pointer to copy them from).
    if (!q.bytes.empty()) std::memcpy(buffer, q.bytes.data(), q.bytes.size());
    *size = static_cast<uint32_t>(q.bytes.size());
    if (from) *from = q.from;
    if (to) *to = q.to;
    // Comes last, because `q` refers to the element removed here.
    queue.pop_front();
    return DP_OK;
}

} // namespace net
