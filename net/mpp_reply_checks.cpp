// On the host: the replies that one machine sends another through the host. The host replays
// every message that it passes on and makes its own answer to it at the same point, whether or not
// it sends one. A reply of another machine is passed on only when it answers a message that the
// host passed on from the machine it is addressed to, once, and says what the host's answer says
// (or what the message itself said: then the sender and the replier agree, and the end of turn's
// comparison finds the host's world to differ). A reply that says another world is the replier's
// difference, not the sender's: the replier is told to leave, named to the others and dropped, and
// the machine it answered never sees it, so it reports nothing and nothing is counted against it.
//
// So that an honest replier is never blamed for its sender, the host also holds every sender to the
// numbering that this game's machines give their messages: each message takes the next serial
// (one past the last, from whatever number the machine had reached when it joined the session) at
// the ring slot of that serial, and a message never takes a slot whose message still waits for the
// answers of other players' machines. A message numbered otherwise, or one that would take such a
// slot, is the sender's fault: refused and counted against it, and the slot keeps its message.
#include <cstring>
#include <map>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "shell/diagnostics.h"
#include "world/game_state.h"

using namespace mpp_hnd;

namespace {

// A message that the host passed on, as it came, and the host's own answer to it.
struct PassedOn {
    bool held = false;
    MppMessage message;
    bool answered_here = false;
    MppMessage answer;
    // The race slots whose machines replied to it.
    uint32_t replied = 0;
};

// What the host knows of one sending machine: the serial its next message must carry (once one
// came), and by the message's slot in that machine's ring, what it passed on: a sender holds no
// more copies than its ring, so a reply to an older message can count nowhere.
struct Sender {
    bool watch_claimed = false;
    bool numbered = false;
    int32_t next_serial = 0;
    std::vector<PassedOn> ring;
};
std::map<net::DPID, Sender> senders;
// When each machine's last answer that counted reached the host (mpp_now_ms).
std::map<net::DPID, uint64_t> last_answer_ms;

// Whether the machine answered nothing for MPP_OWED_GRACE_MS (or never did).
bool silent_for_long(net::DPID id, uint64_t now) {
    const auto it = last_answer_ms.find(id);
    return it == last_answer_ms.end() || now >= it->second + MPP_OWED_GRACE_MS;
}

PassedOn* find_passed_on(net::DPID sender, const MppMessage& m) {
    const auto it = senders.find(sender);
    const int32_t sequence = m.get(MO_SEQUENCE);
    if (it == senders.end() || it->second.ring.empty() || sequence < 0 || sequence >= MPP_RING_SIZE) return nullptr;
    PassedOn& p = it->second.ring[static_cast<size_t>(sequence)];
    if (!p.held || p.message.get(MO_SERIAL) != m.get(MO_SERIAL)) return nullptr;
    return &p;
}

// The machines of human players other than the sender and the host (which answers at once) that
// have still to answer the message: its sender keeps the message's slot until every answer came.
std::vector<net::DPID> owing(net::DPID sender, const PassedOn& p) {
    std::vector<net::DPID> ids;
    if (!p.held || !mpp_answered(p.message.type())) return ids;
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        const net::DPID id = mpp_slots[i].player_id;
        if (id == 0 || id == sender || id == mpp_local_id || dropped_players.count(id)) continue;
        const int slot = find_player_slot(id);
        if (slot >= 0 && !(p.replied & (1u << slot))) ids.push_back(id);
    }
    return ids;
}

bool replies_due(net::DPID sender, const PassedOn& p) {
    return !owing(sender, p).empty();
}

// The serials whose answers, still owed, drop the machines that owe them once `serial` comes: the
// one MPP_OWED_LIMIT before it, and the one whose ring slot it takes.
int32_t owed_serials(int32_t serial, int32_t out[2]) {
    int n = 0;
    for (const int32_t back : {MPP_OWED_LIMIT, MPP_RING_SIZE})
        if (serial >= back) out[n++] = serial - back;
    return n;
}

bool same_bytes(const MppMessage& a, const MppMessage& b) {
    return a.bytes == b.bytes;
}

} // namespace

namespace mpp_hnd {

void note_passed_on(net::DPID sender, const MppMessage& m) {
    if (!is_host() || sender == 0 || sender == mpp_local_id) return;
    const int32_t sequence = m.get(MO_SEQUENCE);
    if (sequence < 0 || sequence >= MPP_RING_SIZE) return;
    std::vector<PassedOn>& ring = senders[sender].ring;
    if (ring.empty()) ring.resize(MPP_RING_SIZE);
    PassedOn& p = ring[static_cast<size_t>(sequence)];
    p = PassedOn{};
    p.held = true;
    p.message = m;
}

void drop_owing(net::DPID sender, const MppMessage& m) {
    if (!is_host() || !in_game()) return;
    const auto it = senders.find(sender);
    if (it == senders.end() || it->second.ring.empty()) return;
    int32_t serials[2];
    const int n = owed_serials(m.get(MO_SERIAL), serials);
    const uint64_t now = mpp_now_ms();
    for (int i = 0; i < n; ++i) {
        const PassedOn& p = it->second.ring[static_cast<size_t>(serials[i] % MPP_RING_SIZE)];
        if (!p.held || p.message.get(MO_SERIAL) != serials[i]) continue;
        for (net::DPID id : owing(sender, p))
            if (silent_for_long(id, now)) drop_silent(id);
    }
}

void drop_owing_own(int32_t serial) {
    if (!is_host() || !in_game()) return;
    int32_t serials[2];
    const int n = owed_serials(serial, serials);
    const uint64_t now = mpp_now_ms();
    for (int i = 0; i < n; ++i) {
        const MppSentCopy& copy = mpp_ring[serials[i] % MPP_RING_SIZE];
        if (copy.message.get(MO_SERIAL) != serials[i] || copy.replies_outstanding <= 0) continue;
        // The machines of human players that it was sent to and that have not answered it.
        std::vector<net::DPID> ids;
        for (int s = 0; s < mpp_slot_count && s < MPP_SLOTS; ++s) {
            const net::DPID id = mpp_slots[s].player_id;
            if (s == mpp_local_slot || id == 0 || id == mpp_local_id || !mpp_slots[s].in_use || !mpp_slots[s].human ||
                (copy.replied_mask & (1u << s)) || (copy.sent_to != 0 && copy.sent_to != id) ||
                find_player_slot(id) != s)
                continue;
            ids.push_back(id);
        }
        for (net::DPID id : ids)
            if (silent_for_long(id, now)) drop_silent(id);
    }
}

void forget_passed_on(net::DPID sender) {
    if (sender == 0) {
        senders.clear();
        last_answer_ms.clear();
    } else {
        senders.erase(sender);
        last_answer_ms.erase(sender);
    }
}

void note_answered(net::DPID id) {
    if (is_host() && id != 0) last_answer_ms[id] = mpp_now_ms();
}

bool numbered_in_order(net::DPID sender, const MppMessage& m) {
    if (!is_host() || sender == 0 || sender == mpp_local_id || m.type() == MPP_REPLY) return true;
    const int32_t serial = m.get(MO_SERIAL);
    if (serial < 0 || m.get(MO_SEQUENCE) != serial % MPP_RING_SIZE) return false;
    Sender& s = senders[sender];
    if (s.numbered && serial != s.next_serial) return false;
    s.numbered = true;
    s.next_serial = static_cast<int32_t>(static_cast<uint32_t>(serial) + 1u);
    return true;
}

bool first_watch_claim(net::DPID sender) {
    Sender& s = senders[sender];
    const bool first = !s.watch_claimed;
    s.watch_claimed = true;
    return first;
}

bool ring_slot_free(net::DPID sender, const MppMessage& m) {
    const auto it = senders.find(sender);
    const int32_t sequence = m.get(MO_SEQUENCE);
    if (it == senders.end() || it->second.ring.empty() || sequence < 0 || sequence >= MPP_RING_SIZE) return true;
    return !replies_due(sender, it->second.ring[static_cast<size_t>(sequence)]);
}

ReplyVerdict check_relayed_reply(net::DPID from, net::DPID to, const MppMessage& reply, MppMessage* own,
                                 const char** why, MppMessage* echo, uint32_t* replied) {
    PassedOn* p = find_passed_on(to, reply);
    if (!p) {
        *why = "a reply to no message that the host passed on from that machine";
        return REPLY_REFUSED;
    }
    const int slot = find_player_slot(from);
    if (slot < 0 || slot >= MPP_SLOTS || (p->replied & (1u << slot))) {
        *why = "a second reply to one message";
        return REPLY_REFUSED;
    }
    *replied = p->replied;
    p->replied |= 1u << slot;
    note_answered(from);
    // A claim's takers answer it, though its sender waits for none; nothing else is answered that
    // gets no answer.
    if (!mpp_answered(p->message.type()) && p->message.type() != MPP_REQUEST_RACE) {
        *why = "a reply to a message that gets none";
        return REPLY_REFUSED;
    }
    MppMessage echoed = p->message;
    echoed.set(MO_TYPE, MPP_REPLY);
    *echo = echoed;
    if (same_bytes(reply, echoed) || (p->answered_here && same_bytes(reply, p->answer))) return REPLY_PASSED;
    if (!p->answered_here) {
        *why = "a reply to a message that is not answered";
        return REPLY_REFUSED;
    }
    *own = p->answer;
    return REPLY_DIFFERS;
}

} // namespace mpp_hnd

void mpp_note_own_reply(net::DPID sender, const MppMessage& reply) {
    if (!is_host()) return;
    PassedOn* p = find_passed_on(sender, reply);
    if (!p) return;
    p->answered_here = true;
    p->answer = reply;
    // The host's own answer is weighed with the others': where it says another world than the
    // message, the machines that answer tell which of the two differs.
    MppMessage echoed = p->message;
    echoed.set(MO_TYPE, MPP_REPLY);
    note_answer(sender, echoed, p->replied, mpp_local_id, reply);
}
