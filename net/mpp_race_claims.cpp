// The race claims: the host arbitrates who holds which race slot, refuses claims of a held slot,
// of a begun game, of another build and, while a saved game reconnects, of another saved game;
// a joined machine takes the host's word.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/net_script.h"
#include "rules/asteroids.h"
#include "rules/diplomacy_gift.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/war_start.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/notice.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/ui_text.h"
#include "world/validation.h"
#include "world/world_builder.h"
#include "net/mpp_hnd_shared.h"

using namespace mpp_hnd;

namespace mpp_hnd {

// On the host while a saved game reconnects: the last player refused for its saved game, and while
// its machine is in the session that machine, which a machine that joins later is told of too.
// Once the machine left, the waits still name the player (its side is missing for that reason),
// but a machine that joins is not told: it is most likely that player coming back.
std::string refused_world_name;
net::DPID refused_world_id = 0;

} // namespace mpp_hnd

namespace {

const char* refusal_text(int reason) {
    switch (reason) {
    case CLAIM_TAKEN:
        return "another player holds the slot";
    case CLAIM_GAME_BEGUN:
        return "the game has begun";
    case CLAIM_OTHER_BUILD:
        return "the machine runs another build of the game";
    case CLAIM_OTHER_WORLD:
        return "the machine's saved game differs from the host's";
    default:
        return "unknown reason";
    }
}

} // namespace

namespace mpp_hnd {

// A claim, an answer to one or an entry of the slot table, from this machine to `to` (0: all).
void send_claim(int slot, const char* name, net::DPID to, int refused, net::DPID holder, int table) {
    MppSentCopy& copy = mpp_alloc_msg(MPP_REQUEST_RACE);
    copy.message.set(MO_P0, slot);
    copy.message.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, name);
    copy.message.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    copy.message.set(MO_CLAIM_REFUSED, refused);
    copy.message.set(MO_CLAIM_HOLDER, static_cast<int32_t>(holder));
    copy.message.set(MO_CLAIM_TABLE, table);
    copy.replies_outstanding = mpp_dp_send(copy.message, to);
}

} // namespace mpp_hnd

namespace {

constexpr const char* OWN_WORLD_DIFFERS = "This machine's saved game differs from the host's: it cannot play on.";

// This machine's saved game was refused. A reconnection in progress says so in its own box, whose
// OK leads to the load screen: a notice over it would only say it twice and take the first click.
void tell_own_world_differs() {
    if (mpp_reconnecting)
        log_error_line("MPP message: %s", OWN_WORLD_DIFFERS);
    else
        tell(OWN_WORLD_DIFFERS);
}

// On the host while a saved game reconnects: whether a claim carries another world than the host's.
// A claim that carries no checksum of a saved game comes from a machine that loaded none: it would
// take a seat in a game it does not hold, and is refused as one whose saved game differs.
bool other_world(const MppMessage& m) {
    return is_host() && mpp_reconnecting &&
           (m.get(MO_CLAIM_WORLD_SET) != 1 || m.get(MO_CLAIM_WORLD) != mpp_saved_world_checksum());
}

// Which machine's saved game differs, for the wait's box, which is the one place that shows it (a
// notice or the message line would stand over the backdrop, and over the game once it goes on).
// Only a reconnection waits for it: after that the note would be stale.
void note_other_world(const std::string& name) {
    if (!mpp_reconnecting) {
        log_error_line("MPP: a refusal of another machine's saved game came after the reconnection: not shown");
        return;
    }
    std::snprintf(mpp_reconnect_note, sizeof mpp_reconnect_note, "The saved game of %s differs from the host's",
                  name.empty() ? "a machine" : name.c_str());
    log_error_line("MPP message: %s", mpp_reconnect_note);
}

// The host's answer to a claim it took, whether or not the host holds a slot itself.
void answer_claim(net::DPID from, const MppMessage& claim) {
    MppMessage reply = claim;
    reply.set(MO_TYPE, MPP_REPLY);
    if (mpp_dplay) mpp_dplay->Send(mpp_local_id, from, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE);
}

// On the host: the refused player came back with the host's game. The refusal is forgotten, and
// while the reconnection waits every machine drops it from its wait.
void withdraw_other_world() {
    if (refused_world_name.empty()) return;
    log_error_line("MPP reconnect: the refusal of the saved game of %s is withdrawn", refused_world_name.c_str());
    refused_world_id = 0;
    refused_world_name.clear();
    if (!mpp_reconnecting) return; // no wait shows it any more
    mpp_reconnect_note[0] = 0;
    send_claim(-1, "", 0, 0, 0, CLAIM_TABLE_OTHER_WORLD);
}

// On the host: a machine whose claim it took while a refusal stands learns whose saved game was
// refused, whatever the order the machines came in: the refused machine may have left before this
// one joined, and its side is still missing for that reason. The refused player itself, back with
// the host's game, has withdrawn the refusal by then.
void tell_standing_refusal(net::DPID to, const std::string& claimant) {
    if (!mpp_reconnecting || refused_world_name.empty() || claimant == refused_world_name) return;
    send_claim(-1, refused_world_name.c_str(), to, CLAIM_OTHER_WORLD, 0, CLAIM_TABLE_OTHER_WORLD);
}

// On the host: the claim of `from` (slot -1: a watcher) carries another world. The machine is told
// why, every other machine which machine it is, and the host's wait names it.
void refuse_other_world(net::DPID from, int slot, const std::string& name) {
    refused_world_name = name;
    refused_world_id = from;
    log_error_line("MPP reconnect: the saved game of %s (race slot %d) differs from the host's", name.c_str(), slot);
    note_other_world(name);
    char line[160];
    std::snprintf(line, sizeof line, "MPP: race slot %d refused to player %u: %s", slot, from,
                  refusal_text(CLAIM_OTHER_WORLD));
    log_bounded(line, line);
    ++mpp_refusals_made;
    count_refusal(from);
    const bool held = slot >= 0 && slot < MPP_SLOTS;
    send_claim(slot, held ? mpp_slots[slot].name : "", from, CLAIM_OTHER_WORLD, held ? mpp_slots[slot].player_id : 0,
               0);
    send_claim(slot, name.c_str(), 0, CLAIM_OTHER_WORLD, from, CLAIM_TABLE_OTHER_WORLD);
}

} // namespace

namespace mpp_hnd {

// A race claim. The host arbitrates: the first claim of a free slot that it handles wins and goes
// on to every machine; a claim of a held slot, one made once the game has begun and one from
// another build are refused, and the claimant is told why. A joined machine takes the host's word:
// the claims it passed on, its table for a newcomer and its refusals.
void handle_claim(net::DPID from, net::DPID to, const MppMessage& m) {
    const int slot = m.get(MO_P0);
    // A machine that watches says so with a claim of no slot: the host checks its build as it
    // checks a player's, and drops a machine of another build, which would not replay the same game.
    if (slot == -1 && is_host()) {
        // A machine holds one place: one that holds a race slot does not watch besides, or the wait
        // of a reloaded game would count it as a watcher too and begin without the one it awaits.
        if (from != mpp_local_id && find_player_slot(from) >= 0)
            return reject(&m, "a claim to watch from a machine that holds a race slot");
        const std::string version =
            m.text_terminated(MO_CLAIM_VERSION, MO_VERSION_SIZE) ? m.text(MO_CLAIM_VERSION, MO_VERSION_SIZE) : "";
        if (version == mpp_version_text() && other_world(m)) {
            const std::string name =
                m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE) ? m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE) : "";
            refuse_other_world(from, -1, name);
            return;
        }
        // A machine says once that it watches: a claim again is refused and counted, and logged as
        // a refusal (a bounded line).
        if (version == mpp_version_text() && from != mpp_local_id && !first_watch_claim(from))
            return reject(&m, "a second claim to watch from one machine");
        if (version == mpp_version_text()) {
            log_error_line("MPP: player %u watches the game", from);
            // A watcher whose saved game was refused is back with the host's.
            const std::string name =
                m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE) ? m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE) : "";
            if (mpp_reconnecting && !name.empty() && name == refused_world_name) withdraw_other_world();
            tell_standing_refusal(from, name);
            mpp_watchers.insert(from);
            // The count a save records; a reconnection keeps the loaded count until it is over.
            if (!mpp_reconnecting) game_state.net_watchers = static_cast<int32_t>(mpp_watchers.size());
            // A watcher that comes while the host holds its own side back learns so, as a player does.
            if (mpp_reconnecting && mpp_host_awaiting_slot >= 0) mpp_send_watchers_awaited(from);
            // The answer tells a reconnecting watcher that the host took it.
            answer_claim(from, m);
            return;
        }
        log_error_line("MPP: the watching machine of player %u runs another build: the host drops it", from);
        log_error_line("MPP: Received: %s,  Expected: %s", version.c_str(), mpp_version_text());
        send_claim(-1, "", from, CLAIM_OTHER_BUILD, 0, 0);
        if (mpp_dplay && from != mpp_local_id) {
            dropped_players.insert(from);
            mpp_dplay->DropPlayer(from);
        }
        return;
    }
    // The host says that it is there and holds its own side back until every other side and every
    // machine that watched is back, and how many watching machines it still waits for.
    if (from_host(from) && m.get(MO_CLAIM_TABLE) == CLAIM_TABLE_HOST_AWAITS_WATCHERS) {
        if (!mpp_reconnecting) return; // the wait it speaks of is over here
        const int32_t count = m.get(MO_CLAIM_HOLDER), host_slot = m.get(MO_CLAIM_HOST_SLOT);
        if (count < 0 || count > 64) return reject(&m, "watcher count out of range");
        mpp_host_awaited_watchers = count;
        mpp_host_awaiting_slot = host_slot >= 0 && host_slot < mpp_slot_count && host_slot < MPP_SLOTS ? host_slot : -1;
        return;
    }
    // The host's player gave the reconnection up: its session closes next.
    if (from_host(from) && m.get(MO_CLAIM_TABLE) == CLAIM_TABLE_HOST_GAVE_UP) {
        if (!mpp_reconnecting || is_host()) return; // no wait of this machine's ends by it
        log_error_line("MPP: the host gave the reconnection up");
        mpp_reconnect_host_gone = HOST_GAVE_UP;
        return;
    }
    // The host tells every machine whose saved game it refused, so that each can say which.
    if (from_host(from) && m.get(MO_CLAIM_TABLE) == CLAIM_TABLE_OTHER_WORLD) {
        if (m.get(MO_CLAIM_REFUSED) == 0) {
            mpp_reconnect_note[0] = 0;
            return;
        }
        if (static_cast<net::DPID>(m.get(MO_CLAIM_HOLDER)) == mpp_local_id) return; // its own answer says it
        if (!m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE)) return reject(&m, "name not terminated");
        note_other_world(m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE));
        return;
    }
    if (slot == -1 && from_host(from) &&
        (m.get(MO_CLAIM_REFUSED) == CLAIM_OTHER_BUILD || m.get(MO_CLAIM_REFUSED) == CLAIM_OTHER_WORLD)) {
        const int reason = m.get(MO_CLAIM_REFUSED);
        mpp_claim_refused = reason;
        log_error_line("MPP: the host refused this watching machine: %s", refusal_text(reason));
        if (reason == CLAIM_OTHER_BUILD)
            tell("The host runs another build of the game: this machine cannot join.");
        else
            tell_own_world_differs();
        return;
    }
    if (slot < 0 || slot >= mpp_slot_count || slot >= MPP_SLOTS) return reject(&m, "race slot out of range");
    if (!m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE)) return reject(&m, "name not terminated");
    const std::string name = m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE);
    const std::string version =
        m.text_terminated(MO_CLAIM_VERSION, MO_VERSION_SIZE) ? m.text(MO_CLAIM_VERSION, MO_VERSION_SIZE) : "";
    if (is_host()) {
        int refused = 0;
        if (mpp_game_begun)
            refused = CLAIM_GAME_BEGUN;
        else if (version != mpp_version_text())
            refused = CLAIM_OTHER_BUILD;
        else if (mpp_slots[slot].claimed && mpp_slots[slot].player_id != from)
            refused = CLAIM_TAKEN;
        // The slot the host holds back while a saved game reconnects is the host's own.
        else if (mpp_reconnecting && slot == mpp_host_awaiting_slot && from != mpp_local_id)
            refused = CLAIM_TAKEN;
        // A saved game goes on only where every machine loaded the host's world: a machine whose
        // save differs would play another game from the first move on.
        if (!refused && other_world(m)) {
            refuse_other_world(from, slot, name);
            return;
        }
        if (refused) {
            char line[160];
            std::snprintf(line, sizeof line, "MPP: race slot %d refused to player %u: %s", slot, from,
                          refusal_text(refused));
            log_bounded(line, line);
            ++mpp_refusals_made;
            count_refusal(from);
            if (refused == CLAIM_OTHER_BUILD)
                log_error_line("MPP: Received: %s,  Expected: %s", version.c_str(), mpp_version_text());
            send_claim(slot, mpp_slots[slot].name, from, refused, mpp_slots[slot].player_id, 0);
            return;
        }
        slog_print("*** handle_message(MPP_REQUEST_RACE) ***");
        if (to == 0 && mpp_dplay) {
            mpp_dplay->Forward(from, m.bytes.data(), MPP_MSG_SIZE);
            note_passed_on(from, m);
        }
        // The player whose saved game was refused is back with the host's.
        if (mpp_reconnecting && name == refused_world_name) withdraw_other_world();
        tell_standing_refusal(from, name);
        // A watcher that takes a slot watches no more: a reloaded game still waits for as many
        // other machines as watched when it was saved.
        if (mpp_watchers.erase(from) && !mpp_reconnecting)
            game_state.net_watchers = static_cast<int32_t>(mpp_watchers.size());
        // A machine that comes while the host holds its own side back learns so.
        if (mpp_reconnecting && mpp_host_awaiting_slot >= 0) mpp_send_watchers_awaited(from);
        guarded(9261, "handle_message", [&] {
            assign_race_to_player(from, slot, name.c_str());
            // A reconnecting machine goes on only on this answer, which must go also while the
            // host holds no slot yet (it claims its own once every other machine is back).
            if (mpp_reconnecting)
                answer_claim(from, m);
            else
                send_reply(from, m);
        });
        return;
    }
    if (from_host(from) && m.get(MO_CLAIM_REFUSED) != 0) {
        const int reason = m.get(MO_CLAIM_REFUSED);
        if (reason < CLAIM_TAKEN || reason > CLAIM_OTHER_WORLD) return reject(&m, "refusal out of range");
        mpp_claim_refused = reason;
        MppPlayerSlot& s = mpp_slots[slot];
        if (s.player_id == mpp_local_id && mpp_local_id != 0) {
            s.claimed = s.in_use = 0;
            s.player_id = 0;
            s.name[0] = 0;
        }
        if (mpp_local_slot == slot) mpp_local_slot = -1;
        log_error_line("MPP: the host refused race slot %d: %s", slot, refusal_text(reason));
        if (reason == CLAIM_OTHER_BUILD)
            tell("The host runs another build of the game: this machine cannot join.");
        if (reason == CLAIM_OTHER_WORLD) tell_own_world_differs();
        return;
    }
    if (mpp_game_begun) return reject(&m, "the game has begun: no race is claimed");
    net::DPID holder = from;
    if (from_host(from) && m.get(MO_CLAIM_TABLE) == 1) holder = static_cast<net::DPID>(m.get(MO_CLAIM_HOLDER));
    if (holder == 0) return reject(&m, "no holder");
    slog_print("*** handle_message(MPP_REQUEST_RACE) ***");
    guarded(9261, "handle_message", [&] {
        assign_race_to_player(holder, slot, name.c_str());
        if (holder == from) send_reply(from, m);
    });
}

} // namespace mpp_hnd

void mpp_send_watchers_awaited(net::DPID to) {
    if (!is_host()) return;
    MppSentCopy& copy = mpp_alloc_msg(MPP_REQUEST_RACE);
    copy.message.set(MO_P0, -1);
    copy.message.set(MO_CLAIM_REFUSED, 0);
    copy.message.set(MO_CLAIM_HOLDER, mpp_host_awaited_watchers);
    copy.message.set(MO_CLAIM_TABLE, CLAIM_TABLE_HOST_AWAITS_WATCHERS);
    copy.message.set(MO_CLAIM_HOST_SLOT, game_state.net_slot);
    copy.replies_outstanding = mpp_dp_send(copy.message, to);
}

void mpp_send_host_gave_up() {
    if (!is_host()) return;
    MppSentCopy& copy = mpp_alloc_msg(MPP_REQUEST_RACE);
    copy.message.set(MO_P0, -1);
    copy.message.set(MO_CLAIM_REFUSED, 0);
    copy.message.set(MO_CLAIM_TABLE, CLAIM_TABLE_HOST_GAVE_UP);
    copy.replies_outstanding = mpp_dp_send(copy.message, 0);
}

void mpp_send_slot_table(net::DPID to) {
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].claimed && mpp_slots[i].in_use && mpp_slots[i].player_id != 0)
            send_claim(i, mpp_slots[i].name, to, 0, mpp_slots[i].player_id, 1);
}
