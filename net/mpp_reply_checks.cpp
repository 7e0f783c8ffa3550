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
// Honest senders wait for their slots' answers; a machine that keeps one waiting past the limit,
// whether it answers nothing or answers some messages and skips others, is dropped. The limit runs
// from the later of when the message was sent or passed on and when the machine answered the one
// before it: every machine answers in the host's one order, so one that answers in order, however
// slowly it shows what it shows, is making progress and only slows the game. Only an answer that
// the machine owes counts: a reply to its own message, a refused one or one it gave before earns
// nothing. An answer to a message of a machine that left or was dropped goes nowhere, but given in
// order it counts as any other (a machine that shows a departed player's last moves is busy). A
// machine whose next message waits for the answers that others owe to its ring slot answers nothing
// meanwhile: its limit runs from the end of that wait, and the machines that owe are the late ones.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "shell/diagnostics.h"
#include "world/game_state.h"

using namespace mpp_hnd;

namespace {

// A message that the host passed on, as it came, when (mpp_now_ms), and the host's own answer to it.
struct PassedOn {
    bool held = false;
    MppMessage message;
    uint64_t passed_ms = 0;
    // Its place in the host's order of sent and passed-on messages.
    uint64_t order = 0;
    bool answered_here = false;
    MppMessage answer;
    // The race slots whose machines were to answer it when it was passed on (the sender's aside).
    uint32_t expected = 0;
    // The race slots whose machines replied to it.
    uint32_t replied = 0;
};

// What the host knows of one sending machine: the serial its next message must carry (once one
// came), and by the message's slot in that machine's ring, what it passed on: a sender holds no
// more copies than its ring, so a reply to an older message can count nowhere. A machine that left
// is kept as gone while others still have to answer what it sent: their answers go nowhere, but
// each one given in order is their progress.
struct Sender {
    bool watch_claimed = false;
    bool gone = false;
    bool numbered = false;
    int32_t next_serial = 0;
    std::vector<PassedOn> ring;
};
std::map<net::DPID, Sender> senders;

// The last place given in the host's order of sent and passed-on messages.
uint64_t last_order = 0;
// By machine: when it last made progress, an answer to a message with no earlier one still owed.
std::map<net::DPID, uint64_t> progress_at;
// By sending machine: when the host last saw the next slot of its ring still owed by other machines.
// A machine that would send then waits for those answers and answers nothing meanwhile (it cannot
// replay in the middle of its own action): the answers it owes are not owed from before then, and
// its wait counts against the machines that owe, whose own answers are overdue.
std::map<net::DPID, uint64_t> waited_at;

// The oldest answer (in the host's order) that one machine owes, and when that message was sent or
// passed on.
struct OldestOwed {
    uint64_t order = 0;
    uint64_t since_ms = 0;
};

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
        if (id == 0 || id == sender || id == mpp_local_id || dropped_players.count(id) || departures_held.count(id))
            continue;
        const int slot = find_player_slot(id);
        if (slot >= 0 && !(p.replied & (1u << slot))) ids.push_back(id);
    }
    return ids;
}

bool replies_due(net::DPID sender, const PassedOn& p) {
    return !owing(sender, p).empty();
}

bool same_bytes(const MppMessage& a, const MppMessage& b) {
    return a.bytes == b.bytes;
}

// The race slots whose machines still owe an answer to a message passed on: they were to answer it,
// still answer, and have not.
uint32_t still_owed(const PassedOn& p) {
    if (!p.held || !mpp_answered(p.message.type())) return 0;
    return p.expected & ~p.replied & answering_slots(0);
}

// The passed-on message in the slot of the sender's ring that its next message takes (null before
// its first message).
const PassedOn* in_next_slot(const Sender& known) {
    if (!known.numbered || known.ring.empty()) return nullptr;
    const int32_t slot = ((known.next_serial % MPP_RING_SIZE) + MPP_RING_SIZE) % MPP_RING_SIZE;
    return &known.ring[static_cast<size_t>(slot)];
}

// Whether another machine still owes an answer to that message: the sender's next message waits.
bool next_slot_owed(const Sender& known) {
    const PassedOn* p = in_next_slot(known);
    return p && still_owed(*p) != 0;
}

// Machine `from` answered the passed-on message `p` of `sender`: progress where it owed that answer
// (see note_answered), and the end of a wait of the sender where `p` held its next ring slot.
void note_passed_on_answered(net::DPID from, net::DPID sender, const PassedOn& p, bool owed) {
    if (!owed) return;
    note_answered(from, p.order);
    const auto it = senders.find(sender);
    if (it != senders.end() && !it->second.gone && in_next_slot(it->second) == &p) waited_at[sender] = mpp_now_ms();
}

// The machines that left are forgotten once nobody still owes an answer to what they sent.
void forget_answered_departures() {
    for (auto it = senders.begin(); it != senders.end();) {
        const bool awaited = std::any_of(it->second.ring.begin(), it->second.ring.end(),
                                         [](const PassedOn& p) { return still_owed(p) != 0; });
        if (it->second.gone && !awaited)
            it = senders.erase(it);
        else
            ++it;
    }
}

void note_owed(std::map<net::DPID, OldestOwed>& oldest, uint32_t owed_slots, uint64_t order, uint64_t since_ms) {
    for (int s = 0; s < MPP_SLOTS; ++s) {
        if (!(owed_slots & (1u << s)) || mpp_slots[s].player_id == 0) continue;
        const auto [it, added] = oldest.try_emplace(mpp_slots[s].player_id, OldestOwed{order, since_ms});
        if (!added && order < it->second.order) it->second = OldestOwed{order, since_ms};
    }
}

// By machine, the oldest answer it owes: to a message of the host's own ring, or to one that the
// host passed on from another machine (not one that left or was dropped: those answers go nowhere).
std::map<net::DPID, OldestOwed> oldest_owed() {
    std::map<net::DPID, OldestOwed> oldest;
    for (const MppSentCopy& copy : mpp_ring)
        if (copy.replies_outstanding > 0) note_owed(oldest, owed_slots(copy), copy.order, copy.sent_ms);
    for (const auto& [sender, known] : senders) {
        if (known.gone || dropped_players.count(sender) || departures_held.count(sender)) continue;
        for (const PassedOn& p : known.ring)
            if (const uint32_t owed = still_owed(p)) note_owed(oldest, owed, p.order, p.passed_ms);
    }
    return oldest;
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
    p.passed_ms = mpp_now_ms();
    p.order = take_order();
    // Every machine that answers, but the sender.
    p.expected = answering_slots(0);
    const int slot = find_player_slot(sender);
    if (slot >= 0 && slot < MPP_SLOTS) p.expected &= ~(1u << slot);
}

uint64_t take_order() {
    return ++last_order;
}

void note_answered(net::DPID from, uint64_t order) {
    if (!is_host() || from == 0) return;
    const auto oldest = oldest_owed();
    const auto it = oldest.find(from);
    if (it == oldest.end() || it->second.order > order) progress_at[from] = mpp_now_ms();
}

uint32_t answering_slots(net::DPID to) {
    uint32_t slots = 0;
    for (int s = 0; s < mpp_slot_count && s < MPP_SLOTS; ++s) {
        const MppPlayerSlot& slot = mpp_slots[s];
        const net::DPID id = slot.player_id;
        if (s == mpp_local_slot || id == 0 || id == mpp_local_id || !slot.in_use || !slot.human || !slot.claimed ||
            (to != 0 && to != id) || dropped_players.count(id) || departures_held.count(id))
            continue;
        slots |= 1u << s;
    }
    return slots;
}

uint32_t owed_slots(const MppSentCopy& copy) {
    if (copy.replies_outstanding <= 0) return 0;
    return copy.awaited_mask & ~copy.replied_mask & answering_slots(copy.sent_to);
}

void drop_overdue() {
    if (!is_host() || !in_game()) return;
    const uint64_t now = mpp_now_ms();
    forget_answered_departures();
    // A machine whose next message would wait for others' answers is waiting, not silent.
    for (const auto& [sender, known] : senders)
        if (!known.gone && !dropped_players.count(sender) && !departures_held.count(sender) && next_slot_owed(known))
            waited_at[sender] = now;
    // The machines are gathered first: a drop changes what the session and these records hold.
    std::set<net::DPID> late;
    for (const auto& [id, owed] : oldest_owed()) {
        // Owed from when the message came, from the machine's answer to the one before it, or from
        // the end of its wait for others' answers.
        uint64_t since = owed.since_ms;
        if (const auto progress = progress_at.find(id); progress != progress_at.end())
            since = std::max(since, progress->second);
        if (const auto waited = waited_at.find(id); waited != waited_at.end()) since = std::max(since, waited->second);
        if (now >= since + MPP_OWED_MS) late.insert(id);
    }
    for (net::DPID id : late)
        drop_silent(id);
}

void forget_passed_on(net::DPID sender) {
    if (sender == 0) {
        senders.clear();
        progress_at.clear();
        waited_at.clear();
        return;
    }
    progress_at.erase(sender);
    waited_at.erase(sender);
    // What it sent stays while others still owe answers to it: those answers are still progress.
    const auto it = senders.find(sender);
    if (it == senders.end()) return;
    it->second.gone = true;
    forget_answered_departures();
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
    if (from == to) {
        *why = "a reply to its own message";
        return REPLY_REFUSED;
    }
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
    const bool owed = (still_owed(*p) & (1u << slot)) != 0;
    p->replied |= 1u << slot;
    // A claim's takers answer it, though its sender waits for none; nothing else is answered that
    // gets no answer.
    if (!mpp_answered(p->message.type()) && p->message.type() != MPP_REQUEST_RACE) {
        *why = "a reply to a message that gets none";
        return REPLY_REFUSED;
    }
    MppMessage echoed = p->message;
    echoed.set(MO_TYPE, MPP_REPLY);
    *echo = echoed;
    if (same_bytes(reply, echoed) || (p->answered_here && same_bytes(reply, p->answer))) {
        note_passed_on_answered(from, to, *p, owed);
        return REPLY_PASSED;
    }
    if (!p->answered_here) {
        *why = "a reply to a message that is not answered";
        return REPLY_REFUSED;
    }
    // An answer that says another world is still an answer given in order; the weighing of what it
    // says decides about the machine.
    note_passed_on_answered(from, to, *p, owed);
    *own = p->answer;
    return REPLY_DIFFERS;
}

bool note_late_answer(net::DPID from, net::DPID sender, const MppMessage& reply, const char** why) {
    if (!is_host()) return true;
    if (from == sender) {
        *why = "a reply to its own message";
        return false;
    }
    const int slot = find_player_slot(from);
    if (slot < 0 || slot >= MPP_SLOTS) {
        *why = "a reply from a machine that plays no race";
        return false;
    }
    // What a machine that left sent is held while others still owe answers to it: an id that the
    // session never gave, or a machine whose messages were all answered, holds nothing to answer.
    PassedOn* p = find_passed_on(sender, reply);
    if (!p) {
        *why = "a reply to no message held of a machine that left";
        return false;
    }
    if (p->replied & (1u << slot)) {
        *why = "a second reply to one message";
        return false;
    }
    const bool owed = (still_owed(*p) & (1u << slot)) != 0;
    p->replied |= 1u << slot;
    note_passed_on_answered(from, sender, *p, owed);
    return true;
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
