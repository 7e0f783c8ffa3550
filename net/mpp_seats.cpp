// The seats of the session while the game is set up: a player who joined and never takes part
// (claims no race and does not say that it watches) loses its seat after a long while, so that a
// machine that made a player and went on doing nothing cannot keep the seven seats taken.
#include <map>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "shell/diagnostics.h"
#include "world/game_state.h"

namespace {

// When the host first saw each player of another machine that holds no race and does not watch.
std::map<net::DPID, uint64_t> unclaimed_since;

bool takes_part(net::DPID id) {
    if (mpp_watchers.count(id)) return true;
    for (const MppPlayerSlot& s : mpp_slots)
        if (s.in_use && s.claimed && s.player_id == id) return true;
    return false;
}

} // namespace

int mpp_seated_machines() {
    int n = 0;
    if (mpp_dplay)
        mpp_dplay->EnumPlayers([&n](net::DPID id, const char*) {
            if (id != 0 && (id == mpp_local_id || takes_part(id)) && !mpp_hnd::dropped_players.count(id)) ++n;
            return true;
        });
    return n;
}

void mpp_forget_unclaimed_seats() {
    unclaimed_since.clear();
}

void mpp_expire_unclaimed_seats(uint64_t now_ms) {
    if (!mpp_dplay || !(game_state.flags & GF_HOST) || mpp_game_begun || mpp_reconnecting) {
        unclaimed_since.clear();
        return;
    }
    std::map<net::DPID, uint64_t> seen;
    std::vector<net::DPID> expired;
    mpp_dplay->EnumPlayers([&](net::DPID id, const char*) {
        if (id == 0 || id == mpp_local_id || takes_part(id)) return true;
        auto it = unclaimed_since.find(id);
        const uint64_t since = it == unclaimed_since.end() ? now_ms : it->second;
        if (now_ms - since >= MPP_SEAT_CLAIM_MS)
            expired.push_back(id);
        else
            seen.emplace(id, since);
        return true;
    });
    // Players that left, claimed or were dropped are forgotten.
    unclaimed_since = std::move(seen);
    for (net::DPID id : expired) {
        log_error_line("MPP: player %u claimed no race and watches nothing after %u s: the host drops the machine", id,
                       static_cast<unsigned>(MPP_SEAT_CLAIM_MS / 1000));
        mpp_dplay->DropPlayer(id);
    }
}
