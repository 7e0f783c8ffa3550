// What the set-up screens ask of the message layer, and the reports of the race slots to the
// race-slot screen: after every poll and every claim made here, each slot whose holder, name or
// kind changed since it was last reported is reported again.
#include "net/net_setup.h"

#include <cstring>

#include "net/mpp.h"
#include "shell/screens_port.h"
#include "world/game_state.h"

namespace {

struct Reported {
    bool valid = false;
    MppPlayerSlot slot;
};
Reported reported[MPP_SLOTS];
// The session and the local player whose slots were reported, and the status the help line was told.
uint32_t reported_session = 0;
net::DPID reported_local = 0;
NetSetupStatus reported_status;

bool same(const MppPlayerSlot& a, const MppPlayerSlot& b) {
    return a.in_use == b.in_use && a.human == b.human && a.claimed == b.claimed && a.player_id == b.player_id &&
           std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

} // namespace

void mpp_report_slots(bool all) {
    // A new session: every row is told afresh.
    if (reported_session != mpp_session_id || reported_local != mpp_local_id) {
        reported_session = mpp_session_id;
        reported_local = mpp_local_id;
        all = true;
    }
    // The status the screen's help line shows: told when it changed.
    const NetSetupStatus now = mpp_setup_status();
    if (all || std::memcmp(&now, &reported_status, sizeof now) != 0) {
        reported_status = now;
        screens_port().net_status_update();
    }
    for (int row = 0; row < MPP_SLOTS; ++row) {
        const MppPlayerSlot& s = mpp_slots[row];
        Reported& r = reported[row];
        if (!all && r.valid && same(r.slot, s)) continue;
        r.valid = true;
        r.slot = s;
        if (row >= mpp_slot_count) {
            screens_port().net_slot_update(row, "", 0, 0, 0);
            continue;
        }
        // A free slot may be typed into; a held one only by the machine that holds it. A computer
        // player's slot is the host's to give, not a player's to claim.
        const bool own = s.claimed && mpp_local_id != 0 && s.player_id == mpp_local_id;
        const int editable = !s.in_use || own ? 1 : 0;
        screens_port().net_slot_update(row, s.in_use ? s.name : "", s.in_use ? s.human : 0, s.in_use, editable);
    }
}

void mpp_forget_reported_slots() {
    for (Reported& r : reported)
        r = Reported{};
    reported_session = 0;
    reported_local = 0;
    reported_status = NetSetupStatus{};
}

NetSetupStatus mpp_setup_status() {
    NetSetupStatus status;
    status.host = (game_state.flags & GF_HOST) != 0 && mpp_dplay ? 1 : 0;
    if (mpp_dplay && mpp_player_created) {
        int n = 0;
        mpp_dplay->EnumPlayers([&n](net::DPID, const char*) { return ++n, true; });
        status.machines = n;
    }
    status.local_slot = mpp_local_slot;
    status.claim_refused = mpp_claim_refused;
    status.refusals_made = mpp_refusals_made;
    status.game_begun = mpp_game_begun;
    status.session_lost = mpp_setup_lost;
    return status;
}
