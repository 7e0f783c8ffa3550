// On the host: the replies that one machine sends another through the host. The host replays
// every message that it passes on and makes its own answer to it at the same point, whether or not
// it sends one. A reply of another machine is passed on only when it answers a message that the
// host passed on from the machine it is addressed to, once, and says what the host's answer says
// (or what the message itself said: then the sender and the replier agree, and the end of turn's
// comparison finds the host's world to differ). A reply that says another world is the replier's
// difference, not the sender's: the replier is told to leave, named to the others and dropped, and
// the machine it answered never sees it, so it reports nothing and nothing is counted against it.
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

// By the sending machine and the message's slot in that machine's ring: a sender holds no more
// copies than its ring, so a reply to an older message can count nowhere.
std::map<net::DPID, std::vector<PassedOn>> passed_on;

PassedOn* find_passed_on(net::DPID sender, const MppMessage& m) {
    const auto it = passed_on.find(sender);
    const int32_t sequence = m.get(MO_SEQUENCE);
    if (it == passed_on.end() || sequence < 0 || sequence >= MPP_RING_SIZE) return nullptr;
    PassedOn& p = it->second[static_cast<size_t>(sequence)];
    if (!p.held || p.message.get(MO_SERIAL) != m.get(MO_SERIAL)) return nullptr;
    return &p;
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
    std::vector<PassedOn>& ring = passed_on[sender];
    if (ring.empty()) ring.resize(MPP_RING_SIZE);
    PassedOn& p = ring[static_cast<size_t>(sequence)];
    p = PassedOn{};
    p.held = true;
    p.message = m;
}

void forget_passed_on(net::DPID sender) {
    if (sender == 0)
        passed_on.clear();
    else
        passed_on.erase(sender);
}

ReplyVerdict check_relayed_reply(net::DPID from, net::DPID to, const MppMessage& reply, MppMessage* own,
                                 const char** why) {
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
    p->replied |= 1u << slot;
    MppMessage echoed = p->message;
    echoed.set(MO_TYPE, MPP_REPLY);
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
}
