// Machines that leave and worlds that differ: a departed player's side goes to the computer, the
// host compares every machine's checksum at each end of turn and drops the one that differs, and
// a machine whose game cannot go on in step goes on alone.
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
#include "world/unit_utils.h"
#include "world/unit_types.h"
#include "world/ui_text.h"
#include "world/validation.h"
#include "world/world_builder.h"
#include "net/mpp_hnd_shared.h"
#include "shell/log_lines.h"

using namespace mpp_hnd;

namespace mpp_hnd {

// The side of a player who left goes on as a computer player, played by the host from the same
// point in the message order on every machine; the turn it was playing ends.
void player_left(int slot) {
    if (slot < 0 || !in_game()) return;
    // The replies the departed machine still owed will never come.
    mpp_write_off_replies(slot);
    const int player = player_index_of_race(mpp_slots[slot].race);
    if (player < 0) return;
    const bool its_turn = player_now() == player;
    players[player].human = 0;
    mpp_session_broken = 1;
    log_error_line("MPP: the player of race %d left the game; the computer plays the side", mpp_slots[slot].race);
    // The notice names the side, by the race's whole name.
    const std::string shown =
        std::string("A player has left the game: the computer plays the ") + race_name(players[player].race) + " side.";
    tell(shown.c_str());
    if (!its_turn) return;
    // The host's order decides whose turn it was: another machine may have ended its own player's
    // turn already, its end of turn still on the way to the host, and would end the next turn in
    // its place. So the host alone ends the departed player's turn here, and tells the others by an
    // end of turn of its own, which they handle at this point of the order as a computer's end.
    if (!is_host()) return;
    net_trace_end_of_turn(player);
    MPP_end_turn();
    end_player_turn();
}

} // namespace mpp_hnd

namespace {

// The game goes on as a game of this machine alone: the other machines' sides are played here by
// the computer. `end_turn`: a turn of another machine's player that runs now ends (the caller ends
// it otherwise).
void go_on_alone(const char* log_text, const char* shown, bool end_turn) {
    if (!in_game()) return;
    const bool remote_turn = is_remote_player(player_now());
    // A landing another machine's player had begun here ends as its launch would have ended it:
    // nothing more of it comes, and its page would stay up in place of this machine's own view.
    if (landing_transport && is_live_unit(landing_transport) && is_remote_player(landing_transport->owner))
        lu_finish_drop_transport();
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (p != mpp_local_player_index) players[p].human = 0;
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    mpp_session_broken = 1;
    log_error_line("%s", log_text);
    tell(shown);
    if (end_turn && remote_turn) end_player_turn();
}

// The sides that the computer plays from now on when this machine goes on alone, by their races'
// names: "the Fleet side", "the Fleet and Hressa sides", "the Fleet, Hressa and Xritra sides".
std::string sides_taken_over() {
    std::vector<std::string> names;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (p != mpp_local_player_index && !players[p].eliminated && !players[p].neutral &&
            race_name(players[p].race)[0])
            names.push_back(race_name(players[p].race));
    if (names.empty()) return "the other sides";
    std::string text = "the ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text + (names.size() == 1 ? " side" : " sides");
}

} // namespace

namespace mpp_hnd {

// Without the host nothing more arrives.
void session_lost() {
    const std::string shown = "The network game was lost: the computer plays " + sides_taken_over() + ".";
    go_on_alone("MPP: the session was lost; the computer plays the other sides", shown.c_str(), true);
}

// This machine's world differs from the host's: it leaves the session, so that the others play on
// in step, and plays on by itself.
void leave_for_desync(bool end_turn) {
    go_on_alone("MPP: this machine's game differs from the host's; it leaves the network game",
                "This game differs from the host's: it goes on against computer players.", end_turn);
    if (mpp_dplay) mpp_dplay->Release();
}

// Set while the host replays another machine's end of turn: the turn ends there anyway.
bool ending_turn_here = false;

} // namespace mpp_hnd

void mpp_check_world(net::DPID from, int32_t theirs) {
    const int32_t mine = mpp_world_checksum();
    if (mine == theirs) return;
    ++mpp_desync_count;
    char line[200];
    // The space turn as the screens number it (the counter starts at 0); the machine as the log names
    // its players elsewhere, not by its session id.
    std::snprintf(line, sizeof line,
                  "MPP desync: the world differs at the end of a turn (space turn %d): %d here, %d on %s",
                  space_map.turn_counter + 1, mine, theirs, mpp_machine_name(from).c_str());
    char key[64];
    std::snprintf(key, sizeof key, "world differs from %u", from);
    log_bounded(key, line);
    // The host tells which machine differs once every machine said its checksum at this point: the
    // one that differs from the host's and the others' leaves, or the network game ends when it is
    // the host's that differs from all of them. Until then this machine plays on.
}

namespace {

// On the host: the world checksums that the machines had at one end of turn, the host's own
// included, until every player's machine said its own.
struct EndTurnCheck {
    net::DPID sender = 0;
    int32_t serial = 0;
    std::map<net::DPID, int32_t> sums;
};
std::vector<EndTurnCheck> end_turn_checks;
// The ends of turn whose checksums are still awaited; past this, the oldest is decided by what came.
constexpr size_t END_TURN_CHECKS_KEPT = 8;

// The machines of the human players other than the host, which say their checksums.
std::set<net::DPID> checksum_machines() {
    std::set<net::DPID> ids;
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].in_use && mpp_slots[i].human && mpp_slots[i].player_id != 0 &&
            mpp_slots[i].player_id != mpp_local_id && !dropped_players.count(mpp_slots[i].player_id))
            ids.insert(mpp_slots[i].player_id);
    return ids;
}

} // namespace

namespace mpp_hnd {

// The network game ends on every machine: the host's world differs from all the others'.
void end_for_host_desync(bool on_host) {
    if (!in_game()) return;
    if (on_host) {
        MppSentCopy& copy = mpp_alloc_msg(MPP_DESYNC);
        copy.message.set(MO_P0, -1);
        copy.message.set(MO_P1, -1);
        copy.message.set(MO_P2, mpp_world_checksum());
        copy.message.set(MO_P3, DESYNC_HOST_DIFFERS);
        copy.replies_outstanding = mpp_dp_send(copy.message, 0);
        copy.replies_outstanding = 0;
        go_on_alone("MPP desync: this machine's game differs from every other machine's; the network game ends",
                    "This game differs from every other machine's: the network game ends.", !ending_turn_here);
    } else {
        go_on_alone("MPP desync: the host's game differs from every other machine's; the network game ends",
                    "The host's game differs from every other machine's: the network game ends.", true);
    }
    if (mpp_dplay) mpp_dplay->Release();
}

} // namespace mpp_hnd

namespace {

// On the host: the machine of player `id` differs from the host and the others. It is told to
// leave and dropped; every other machine is told which it is, and learns that it left as when a
// player leaves, and the computer plays its side from there.
void expel_for_desync(net::DPID id, int32_t mine, int32_t theirs) {
    if (!mpp_dplay || dropped_players.count(id)) return;
    const int slot = find_player_slot(id);
    char shown[160];
    std::snprintf(shown, sizeof shown, "The games differ (checksum %d here, %d there): that machine leaves the game.",
                  mine, theirs);
    tell(shown);
    MppSentCopy& leave = mpp_alloc_msg(MPP_DESYNC);
    leave.message.set(MO_P0, -1);
    leave.message.set(MO_P1, -1);
    leave.message.set(MO_P2, mine);
    leave.message.set(MO_P3, DESYNC_LEAVE);
    mpp_dp_send(leave.message, id);
    leave.replies_outstanding = 0;
    if (slot >= 0) {
        MppSentCopy& named = mpp_alloc_msg(MPP_DESYNC);
        named.message.set(MO_P0, mpp_slots[slot].race);
        named.message.set(MO_P1, -1);
        named.message.set(MO_P2, theirs);
        named.message.set(MO_P3, DESYNC_NAMED);
        mpp_dp_send(named.message, 0);
        named.replies_outstanding = 0;
    }
    log_error_line("MPP desync: %s differs from the host's: the host drops it", mpp_machine_name(id).c_str());
    dropped_players.insert(id);
    mpp_dplay->DropPlayer(id);
}

void decide_end_turn_check(const EndTurnCheck& check) {
    const auto host = check.sums.find(mpp_local_id);
    if (host == check.sums.end() || !in_game() || !is_host()) return;
    const int32_t mine = host->second;
    std::vector<std::pair<net::DPID, int32_t>> differ;
    std::set<int32_t> others;
    size_t other_count = 0;
    for (const auto& [id, sum] : check.sums) {
        if (id == mpp_local_id) continue;
        ++other_count;
        others.insert(sum);
        if (sum != mine) differ.emplace_back(id, sum);
    }
    if (differ.empty()) return;
    if (other_count >= 2 && differ.size() == other_count && others.size() == 1) {
        log_error_line("MPP desync: this machine's world (%d) differs from the %zu other machines' (%d)", mine,
                       other_count, *others.begin());
        end_for_host_desync(true);
        return;
    }
    for (const auto& [id, sum] : differ)
        expel_for_desync(id, mine, sum);
}

} // namespace

namespace mpp_hnd {

void expel_for_reply(net::DPID id, net::DPID answered, const MppMessage& own, const MppMessage& reply) {
    // The world's checksum where the answer to an end of turn says one that differs, else the
    // checksum of the acting unit's map.
    const int field = own.get(MO_WORLD_CHECKSUM_SET) == 1 && own.get(MO_WORLD_CHECKSUM) != reply.get(MO_WORLD_CHECKSUM)
                          ? MO_WORLD_CHECKSUM
                          : MO_UNIT_MAP_CHECKSUM;
    // Machines by their session ids here, as "session player", so that no id reads as a player of the game.
    log_error_line("MPP desync: the reply of session player %u (%s) to message %d of session player %u differs from "
                   "the host's (checksum %d here, %d there)",
                   id, mpp_machine_name(id).c_str(), reply.get(MO_SERIAL), answered, own.get(field), reply.get(field));
    expel_for_desync(id, own.get(field), reply.get(field));
}

} // namespace mpp_hnd

void mpp_forget_machines() {
    forget_passed_on(0);
    dropped_players.clear();
    refused_count.clear();
    chat_allowance.clear();
    end_turn_checks.clear();
    // A new session's log counts its repeated lines afresh.
    forget_repeated_lines();
}

void mpp_note_end_turn_checksum(net::DPID sender, int32_t serial, net::DPID machine, int32_t checksum) {
    if (!is_host() || !in_game() || sender == 0 || machine == 0) return;
    auto it = std::find_if(end_turn_checks.begin(), end_turn_checks.end(),
                           [&](const EndTurnCheck& c) { return c.sender == sender && c.serial == serial; });
    if (it == end_turn_checks.end()) {
        if (end_turn_checks.size() >= END_TURN_CHECKS_KEPT) {
            // A machine that never answered (it left meanwhile): the oldest is decided by what came.
            const EndTurnCheck oldest = end_turn_checks.front();
            end_turn_checks.erase(end_turn_checks.begin());
            decide_end_turn_check(oldest);
            if (!in_game()) return;
        }
        end_turn_checks.push_back({sender, serial, {}});
        it = end_turn_checks.end() - 1;
    }
    it->sums[machine] = checksum;
    if (!it->sums.count(mpp_local_id)) return;
    for (net::DPID id : checksum_machines())
        if (!it->sums.count(id)) return;
    const EndTurnCheck done = *it;
    end_turn_checks.erase(it);
    decide_end_turn_check(done);
}
