// Machines that leave and worlds that differ: a departed player's side goes to the computer, the
// host compares every machine's checksum at each end of turn and drops those that differ from its
// own, and a machine whose game cannot go on in step goes on alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/mpp.h"
#include "net/net_port_impl.h"
#include "net/net_script.h"
#include "rules/asteroids.h"
#include "rules/diplomacy_gift.h"
#include "rules/ground_turn.h"
#include "rules/ground_war.h"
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

namespace {

// On the host: the sides whose machines left or were dropped and that the computer does not play
// yet, by their player records.
std::set<int> departures_due;
// On the host: the races whose machines it dropped at once because every other machine's game
// differed from its own. The notice of that said that the game goes on against computer players,
// so the computer's taking over of each of those sides is not told again.
std::set<int> taken_over_untold;
// On every machine: the sides whose machines left or were dropped and that the computer does not
// play yet, by their player records.
std::set<int> sides_left;

// Whether player `p` is a side of the war that a player may still play.
bool live_side(int p) {
    return p >= 0 && p < NumPlayers && p < MAX_PLAYERS && !players[p].eliminated;
}

// From here the computer plays side `player`, on every machine at the same point of the order: the
// host as it sends its word, the others as they replay it. A landing the side had begun ends as its
// launch would have ended it, and a move it could still have taken back is settled, as its end of
// turn would have settled it; the host's computer goes on from there.
void take_over_side(int player) {
    sides_left.erase(player);
    if (!live_side(player) || !players[player].human) return;
    players[player].human = 0;
    if (landing_transport && is_live_unit(landing_transport) && landing_transport->owner == player)
        lu_finish_drop_transport();
    if (player_now() == player) settle_last_move();
    log_error_line("MPP: the computer plays the side of race %d from here", players[player].race);
    if (taken_over_untold.erase(players[player].race)) return;
    // The notice names the side, by the race's whole name.
    const std::string shown =
        std::string("A player has left the game: the computer plays the ") + race_name(players[player].race) + " side.";
    tell(shown.c_str());
}

} // namespace

namespace mpp_hnd {

// A machine that played a side left, or was dropped. Every machine hears of it at the same point of
// the host's order, but a point of the order is not yet a point of the game: the machine of the
// player on turn plays ahead of the order (its own end of turn, and the next turn's start, come
// before the host has it). So the side changes hands where the host says, at a point no machine has
// passed: whatever the rules derive from who plays a side (the order of the next turn) is alike on
// every machine.
void player_left(int slot) {
    if (slot < 0 || !in_game()) return;
    // Once the game is over every machine leaves its session: nothing is taken over, nobody told.
    if (game_state.game_over_flag) {
        log_error_line("MPP: the player of race %d left the game after its end", mpp_slots[slot].race);
        mpp_write_off_replies(slot);
        return;
    }
    // The replies the departed machine still owed will never come.
    mpp_write_off_replies(slot);
    // Until a reloaded game begins its machines only hold slots: one that leaves frees its own, and
    // the loaded world stays as saved, so that this machine or another of the game can still come.
    if (mpp_reconnecting) {
        log_error_line("MPP: the machine of race slot %d left before the reloaded game began: its slot is free", slot);
        return;
    }
    const int player = player_index_of_race(mpp_slots[slot].race);
    if (player < 0) return;
    if (players[player].eliminated) {
        // A machine whose race was destroyed watched the war: it leaves nothing to take over. Its
        // side is no longer anyone's, so that a save made from now on waits for no machine of it.
        players[player].human = 0;
        log_error_line("MPP: the player of race %d, destroyed, left the game", mpp_slots[slot].race);
        return;
    }
    mpp_session_broken = 1;
    sides_left.insert(player);
    log_error_line("MPP: the player of race %d left the game; the computer plays the side", mpp_slots[slot].race);
    if (!is_host()) return;
    departures_due.insert(player);
    play_on_departed_sides();
}

// On the host: the departed sides are taken over once the player on turn is played on this machine
// (its human or the computer) or is one of those sides: then no other machine has played past this
// point, and each takes the sides over where the host's word comes in the order. The computer then
// plays on a side it took over from where the side's turn stands: the rest of a ground turn, the
// turn's remaining ground turns, and its space part.
void play_on_departed_sides() {
    if (!is_host() || !in_game()) {
        departures_due.clear();
        return;
    }
    const int now = player_now();
    if (!departures_due.empty() && (!is_remote_player(now) || departures_due.count(now))) {
        const std::set<int> due = std::exchange(departures_due, {});
        for (int player : due) {
            if (!live_side(player) || !players[player].human) continue;
            MppSentCopy& word = mpp_alloc_msg(MPP_DESYNC);
            word.message.set(MO_P0, players[player].race);
            word.message.set(MO_P1, -1);
            word.message.set(MO_P2, -1);
            word.message.set(MO_P3, DESYNC_TAKEN_OVER);
            mpp_dp_send(word.message, 0);
            word.replies_outstanding = 0;
            take_over_side(player);
        }
    }
    // A side the computer plays whose turn runs here as another machine's: the turn control took
    // its type when the turn began, before the side changed hands.
    if (!live_side(now) || players[now].human || game_state.space_state != TC_SPACE_TURN) return;
    if (game_state.space_player_state == TC_ON_GROUND) {
        if (game_state.ground_player_type != PT_REMOTE_HUMAN) return;
        // A conquest that the side's last move brought about is announced as the computer's
        // would be, and entered; the other machines enter it at that end of turn.
        if (game_state.ground_player_state == TC_PLANET_CONQUERED)
            conquest_announce = 1;
        else if (game_state.ground_player_state != TC_GROUND_DO_TURN)
            return;
        game_state.ground_player_type = PT_AI;
    } else {
        if (game_state.space_player_state != TC_SPACE_DO_TURN || game_state.space_player_type != PT_REMOTE_HUMAN ||
            now != game_query.whose_turn(&space_map))
            return;
        game_state.space_player_type = PT_AI;
    }
    log_error_line("MPP: the computer plays on the turn of race %d", players[now].race);
    set_main_state(st_turn_control);
}

bool side_left(int player) {
    return sides_left.count(player) && live_side(player) && players[player].human;
}

void side_taken_over(const MppMessage& m) {
    const int race = m.get(MO_P0);
    const int player = race >= 0 && race < NUM_RACES ? player_index_of_race(race) : -1;
    if (!live_side(player)) {
        log_bounded("taken over no side", "MPP: the host's word that the computer plays a side names no side");
        return;
    }
    if (player == mpp_local_player_index) {
        log_bounded("taken over own side", "MPP: the host's word that the computer plays this machine's own side");
        return;
    }
    take_over_side(player);
}

} // namespace mpp_hnd

namespace {

// The game goes on as a game of this machine alone: the other machines' sides are played here by
// the computer. `end_turn`: a turn of another machine's player that runs now ends (the caller ends
// it otherwise).
void go_on_alone(const char* log_text, const char* shown, bool end_turn) {
    // A reloaded game that has not begun is never played alone: its reconnection ends instead.
    if (!in_game() || mpp_reconnecting) return;
    const bool remote_turn = is_remote_player(player_now());
    // A landing another machine's player had begun here ends as its launch would have ended it:
    // nothing more of it comes, and its page would stay up in place of this machine's own view.
    if (landing_transport && is_live_unit(landing_transport) && is_remote_player(landing_transport->owner))
        lu_finish_drop_transport();
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (p != mpp_local_player_index) players[p].human = 0;
    log_error_line("%s", log_text);
    // Its session is left as every way out of a network game leaves it: nothing more of it is
    // handled, and the next network game of this machine starts from no session of this one.
    mpp_leave_game("it goes on alone");
    // The settings of this machine's player stay as they are; what the network game worked out for
    // itself is worked out again for a game of this machine: no turn is one of this machine's in
    // the network's sense any more, and a ground war that now has no local human in it is hidden
    // unless computer ground wars are shown.
    hide_ground_war_gone_local();
    mpp_session_broken = 1;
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
    // The host left a game that is over, as every machine does: there is nothing to go on with.
    if (in_game() && game_state.game_over_flag) {
        log_error_line("MPP: the session ended after the game's end");
        net_script_network_ended();
        return;
    }
    if (dropped_by_host) {
        // Not a lost game: the host plays on without this machine, which it dropped.
        dropped_by_host = false;
        char shown[96];
        std::snprintf(shown, sizeof shown, "The host dropped this machine: it answered nothing for %d s.",
                      static_cast<int>(MPP_OWED_MS / 1000));
        go_on_alone("MPP: the host dropped this machine; the computer plays the other sides", shown, true);
        net_script_network_ended();
        return;
    }
    const std::string shown = "The network game was lost: the computer plays " + sides_taken_over() + ".";
    go_on_alone("MPP: the session was lost; the computer plays the other sides", shown.c_str(), true);
    net_script_network_ended();
}

// This machine's world differs from the host's: it leaves the session, so that the others play on
// in step, and plays on by itself.
void leave_for_desync(bool end_turn) {
    go_on_alone("MPP: this machine's game differs from the host's; it leaves the network game",
                "This game differs from the host's: it goes on against computer players.", end_turn);
    // Left there, or here where no game of it was under way.
    mpp_leave_game("its game differs from the host's");
    net_script_network_ended();
}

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
    // The host tells which machines differ once every machine said its checksum at this point: each
    // one that differs from the host's leaves. Until then this machine plays on.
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
// The ends of turn whose checksums are still awaited. As for the answers to a message (see
// DISPUTES_KEPT), each holds its sender's ring slot until every machine answered, and one is never
// decided on the checksums of some machines alone: computer sides end many turns before any answer
// comes. Past this bound the oldest is forgotten and blames nobody.
constexpr size_t END_TURN_CHECKS_KEPT = static_cast<size_t>(MPP_RING_SIZE) * (MPP_SLOTS + 1);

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

// The host orders and checks every message: its world stands against any number of machines. Every
// machine whose answer differs from the host's leaves, whether the others agree with the host, with
// each other or with nobody; where none agrees with the host, all of them leave and each goes on
// against the computer, as the host does.
Blame decide_blame(net::DPID host, const std::map<net::DPID, std::string>& answers) {
    Blame blame;
    const auto mine = answers.find(host);
    if (mine == answers.end()) return blame;
    for (const auto& [id, answer] : answers)
        if (answer != mine->second) blame.expelled.push_back(id);
    if (!blame.expelled.empty()) blame.kind = BLAME_EXPEL;
    return blame;
}

} // namespace mpp_hnd

namespace {

// On the host: the machine of player `id` differs from the host. It is told to leave and dropped;
// every other machine is told which it is, and learns that it left as when a player leaves, and the
// computer plays its side from there. `told`: the host's player was told already.
void expel_for_desync(net::DPID id, int32_t mine, int32_t theirs, bool told) {
    if (!mpp_dplay || dropped_players.count(id)) return;
    const int slot = find_player_slot(id);
    if (!told) {
        char shown[160];
        std::snprintf(shown, sizeof shown,
                      "The games differ (checksum %d here, %d there): that machine leaves the game.", mine, theirs);
        tell(shown);
    }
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

// The host acts on a decision among the answers of `weighed` machines (its own included): drops the
// machines that differ. `shown`: the checksum that each machine said, for the messages; `sender` and
// `serial` name the message answered, `what` says it for the log.
void act_on_blame(const Blame& blame, size_t weighed, const std::map<net::DPID, int32_t>& shown, net::DPID sender,
                  int32_t serial, const char* what) {
    if (blame.kind != BLAME_EXPEL) return;
    const auto said = [&](net::DPID id) {
        const auto it = shown.find(id);
        return it == shown.end() ? 0 : it->second;
    };
    // Where no machine agrees with the host, that is said once, plainly, in place of a notice for
    // each machine: the host plays on with every other player's side given to the computer.
    const bool all_differ = weighed > 2 && blame.expelled.size() + 1 == weighed;
    if (all_differ) {
        log_error_line("MPP desync: at %s this machine's world (%d) differs from every other player's machine's: "
                       "the host drops them all",
                       what, said(mpp_local_id));
        tell("The game of every other machine differs from this one: they all leave, and the game goes on "
             "against computer players.");
        for (net::DPID id : blame.expelled)
            if (const int slot = find_player_slot(id); slot >= 0 && !dropped_players.count(id))
                taken_over_untold.insert(mpp_slots[slot].race);
    }
    for (net::DPID id : blame.expelled) {
        // Machines by their session ids here, as "session player", so that no id reads as a player of
        // the game.
        if (id == sender)
            log_error_line("MPP desync: message %d of session player %u (%s) differs from the host's answer "
                           "(checksum %d here, %d there)",
                           serial, id, mpp_machine_name(id).c_str(), said(mpp_local_id), said(id));
        else
            log_error_line("MPP desync: the reply of session player %u (%s) to message %d of session player %u "
                           "differs from the host's (checksum %d here, %d there)",
                           id, mpp_machine_name(id).c_str(), serial, sender, said(mpp_local_id), said(id));
        expel_for_desync(id, said(mpp_local_id), said(id), all_differ);
    }
}

// The machines whose answers a message of `sender` awaits: the host, the sender and every human
// player's machine that is still in the game.
std::set<net::DPID> answering_machines(net::DPID sender) {
    std::set<net::DPID> ids = checksum_machines();
    ids.insert(mpp_local_id);
    if (!dropped_players.count(sender) && (sender == mpp_local_id || find_player_slot(sender) >= 0)) ids.insert(sender);
    return ids;
}

// On the host: a message whose answers differ. Each machine's answer is kept (as its bytes, the
// world checksum of an end of turn left out: the end of turn's own check compares that) until every
// machine that answers has answered; then one rule says who differs from whom.
struct Dispute {
    net::DPID sender = 0;
    int32_t serial = 0;
    std::map<net::DPID, std::string> answers;
    std::map<net::DPID, int32_t> shown;
};
std::vector<Dispute> disputes;
// A message whose answers are awaited holds its slot of its sender's ring, so no more than a ring's
// worth for each machine (the host's and one for each race slot) can wait at once. A computer
// side's turn sends a burst of moves before any answer comes, and one machine's answers may all
// come before another's: a message is never decided on the answers of some machines alone (between
// the host and one machine the host's holds, so an honest machine would be dropped where the host's
// world is the one that differs). Past this bound, which only a machine that answers some messages
// and skips others reaches, the oldest is forgotten and blames nobody.
constexpr size_t DISPUTES_KEPT = static_cast<size_t>(MPP_RING_SIZE) * (MPP_SLOTS + 1);
bool deciding = false;

std::string answer_key(MppMessage m) {
    m.set(MO_TYPE, MPP_REPLY);
    if (m.get(MO_WORLD_CHECKSUM_SET) == 1) m.set(MO_WORLD_CHECKSUM, 0);
    return std::string(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
}

void decide_dispute(Dispute d) {
    // What machines that left or were dropped answered counts no more.
    const std::set<net::DPID> machines = answering_machines(d.sender);
    for (auto it = d.answers.begin(); it != d.answers.end();)
        it = machines.count(it->first) ? std::next(it) : d.answers.erase(it);
    char what[96];
    std::snprintf(what, sizeof what, "the answer to message %d of %s", d.serial, mpp_machine_name(d.sender).c_str());
    act_on_blame(decide_blame(mpp_local_id, d.answers), d.answers.size(), d.shown, d.sender, d.serial, what);
}

// Decides the dispute at `index` when every machine that answers has answered.
bool try_decide_dispute(size_t index) {
    const std::set<net::DPID> machines = answering_machines(disputes[index].sender);
    for (net::DPID id : machines)
        if (!disputes[index].answers.count(id)) return false;
    const Dispute d = disputes[index];
    disputes.erase(disputes.begin() + static_cast<std::ptrdiff_t>(index));
    decide_dispute(d);
    return true;
}

} // namespace

namespace mpp_hnd {

void note_answer(net::DPID sender, const MppMessage& echo, uint32_t replied, net::DPID voter,
                 const MppMessage& answer) {
    if (!is_host() || !in_game() || voter == 0) return;
    const int32_t serial = echo.get(MO_SERIAL);
    const std::string agreed = answer_key(echo);
    const std::string key = answer_key(answer);
    auto it = std::find_if(disputes.begin(), disputes.end(),
                           [&](const Dispute& d) { return d.sender == sender && d.serial == serial; });
    if (it == disputes.end()) {
        // No answer differed so far: each machine that answered said what the message said.
        if (key == agreed) return;
        if (disputes.size() >= DISPUTES_KEPT) {
            log_bounded("answers never all came",
                        "MPP: the answers to a message never all came; the host weighs them no more");
            disputes.erase(disputes.begin());
        }
        Dispute d;
        d.sender = sender;
        d.serial = serial;
        const auto agree = [&](net::DPID id) {
            d.answers[id] = agreed;
            d.shown[id] = echo.get(MO_UNIT_MAP_CHECKSUM);
        };
        agree(sender);
        if (voter != mpp_local_id) agree(mpp_local_id);
        for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
            if ((replied & (1u << i)) && mpp_slots[i].player_id != 0) agree(mpp_slots[i].player_id);
        disputes.push_back(std::move(d));
        it = disputes.end() - 1;
    }
    it->answers[voter] = key;
    it->shown[voter] = answer.get(MO_UNIT_MAP_CHECKSUM);
    if (deciding) return;
    deciding = true;
    try_decide_dispute(static_cast<size_t>(it - disputes.begin()));
    deciding = false;
}

} // namespace mpp_hnd

namespace {

void send_verdict(net::DPID watcher, const EndTurnCheck& check, int32_t mine) {
    MppSentCopy& copy = mpp_alloc_msg(MPP_DESYNC);
    copy.message.set(MO_P0, -1);
    copy.message.set(MO_P1, -1);
    copy.message.set(MO_P2, mine);
    copy.message.set(MO_P3, DESYNC_VERDICT);
    copy.message.set(MO_UNIT_ID, static_cast<int32_t>(check.sender));
    copy.message.set(MO_TARGET_ID, check.serial);
    mpp_dp_send(copy.message, watcher);
    copy.replies_outstanding = 0;
}

// Whether the end of turn can be decided: the host and every player's machine said their
// checksums.
bool check_due(const EndTurnCheck& c) {
    if (!c.sums.count(mpp_local_id)) return false;
    for (net::DPID id : checksum_machines())
        if (!c.sums.count(id)) return false;
    return true;
}

void decide_end_turn_check(const EndTurnCheck& check) {
    const auto host = check.sums.find(mpp_local_id);
    if (host == check.sums.end() || !in_game() || !is_host()) return;
    std::map<net::DPID, std::string> answers;
    std::map<net::DPID, int32_t> shown;
    const std::set<net::DPID> machines = answering_machines(check.sender);
    for (const auto& [id, sum] : check.sums) {
        if (machines.count(id) || id == mpp_local_id) {
            answers[id] = std::to_string(sum);
            shown[id] = sum;
        }
    }
    const Blame blame = decide_blame(mpp_local_id, answers);
    // The watching machines, which answer nothing, learn the host's world at this end of turn
    // first: one whose own differs leaves before it is told of anyone else's.
    for (net::DPID watcher : std::set<net::DPID>(mpp_watchers))
        if (!dropped_players.count(watcher)) send_verdict(watcher, check, host->second);
    char what[96];
    std::snprintf(what, sizeof what, "the end of turn of %s (message %d)", mpp_machine_name(check.sender).c_str(),
                  check.serial);
    act_on_blame(blame, answers.size(), shown, check.sender, check.serial, what);
}

// A watching machine's own world checksum at the last ends of turn, for the host's word about them.
// The word on an end of turn comes once every player's machine answered it, which may be many ends
// of turn later (the host's computer sides end their turns in a ground war far faster than the
// others replay): as many are kept as the rings of all the machines hold messages, so that no word
// comes for an end of turn already forgotten.
struct OwnEndTurn {
    net::DPID sender = 0;
    int32_t serial = 0;
    int32_t checksum = 0;
};
std::deque<OwnEndTurn> own_end_turns;
constexpr size_t OWN_END_TURNS_KEPT = static_cast<size_t>(MPP_SLOTS) * MPP_RING_SIZE;

} // namespace

namespace mpp_hnd {

void drop_silent(net::DPID id) {
    if (!is_host() || !mpp_dplay || id == 0 || id == mpp_local_id || dropped_players.count(id)) return;
    log_error_line("MPP: %s owes an answer older than %d s: the host drops it", mpp_machine_name(id).c_str(),
                   static_cast<int>(MPP_OWED_MS / 1000));
    // The machine is told why before its connection ends, so that it says so and not that the game
    // was lost. The word takes no slot of the ring: the drop may come while this machine waits for
    // the next slot's answers, and the machine never answers it.
    MppMessage note;
    note.set(MO_TYPE, MPP_DESYNC);
    note.set(MO_SEQUENCE, -1);
    note.set(MO_SERIAL, -1);
    note.set(MO_P0, -1);
    note.set(MO_P1, -1);
    note.set(MO_P2, -1);
    note.set(MO_P3, DESYNC_DROPPED);
    mpp_dplay->Send(mpp_local_id, id, net::DPSEND_GUARANTEE, note.bytes.data(), MPP_MSG_SIZE);
    dropped_players.insert(id);
    // What it owed to this machine's messages is written off now, so that the ring goes on.
    mpp_write_off_replies(find_player_slot(id));
    // The session tells it too, ahead of whatever it has not handled yet.
    mpp_dplay->DropSilentPlayer(id);
}

void note_own_end_turn(net::DPID sender, int32_t serial) {
    if (is_host()) return;
    if (own_end_turns.size() >= OWN_END_TURNS_KEPT) own_end_turns.pop_front();
    own_end_turns.push_back({sender, serial, mpp_world_checksum()});
}

void take_verdict(const MppMessage& m) {
    const auto sender = static_cast<net::DPID>(m.get(MO_UNIT_ID));
    const int32_t serial = m.get(MO_TARGET_ID);
    const auto it = std::find_if(own_end_turns.begin(), own_end_turns.end(),
                                 [&](const OwnEndTurn& e) { return e.sender == sender && e.serial == serial; });
    if (it == own_end_turns.end()) {
        log_bounded("verdict on no end of turn",
                    "MPP: the host's word on an end of turn that this machine did not see");
        return;
    }
    if (it->checksum == m.get(MO_P2)) return;
    log_error_line("MPP desync: this watching machine's world (%d) differs from the host's (%d) at an end of turn",
                   it->checksum, m.get(MO_P2));
    own_end_turns.clear();
    leave_for_desync(true);
}

} // namespace mpp_hnd

namespace {

// Decides every end of turn that can be decided now.
void decide_due_checks() {
    for (size_t i = 0; i < end_turn_checks.size() && in_game();) {
        if (!check_due(end_turn_checks[i])) {
            ++i;
            continue;
        }
        const EndTurnCheck done = end_turn_checks[i];
        end_turn_checks.erase(end_turn_checks.begin() + static_cast<std::ptrdiff_t>(i));
        decide_end_turn_check(done);
    }
}

} // namespace

namespace mpp_hnd {

void recheck_answers() {
    if (!is_host() || !in_game() || deciding) return;
    deciding = true;
    for (size_t i = 0; i < disputes.size() && in_game();)
        if (!try_decide_dispute(i)) ++i;
    deciding = false;
    decide_due_checks();
}

} // namespace mpp_hnd

void mpp_forget_machines() {
    forget_passed_on(0);
    dropped_by_host = false;
    last_progress_ms = 0;
    dropped_players.clear();
    refused_count.clear();
    chat_allowance.clear();
    end_turn_checks.clear();
    disputes.clear();
    own_end_turns.clear();
    departures_due.clear();
    taken_over_untold.clear();
    sides_left.clear();
    // A new session's log counts its repeated lines afresh.
    forget_repeated_lines();
}

void mpp_note_end_turn_checksum(net::DPID sender, int32_t serial, net::DPID machine, int32_t checksum) {
    if (!is_host() || !in_game() || sender == 0 || machine == 0) return;
    auto it = std::find_if(end_turn_checks.begin(), end_turn_checks.end(),
                           [&](const EndTurnCheck& c) { return c.sender == sender && c.serial == serial; });
    if (it == end_turn_checks.end()) {
        if (end_turn_checks.size() >= END_TURN_CHECKS_KEPT) {
            log_bounded("checksums never all came",
                        "MPP: the checksums of an end of turn never all came; the host weighs them no more");
            end_turn_checks.erase(end_turn_checks.begin());
        }
        end_turn_checks.push_back({sender, serial, {}});
        it = end_turn_checks.end() - 1;
    }
    it->sums[machine] = checksum;
    if (!check_due(*it)) return;
    const EndTurnCheck done = *it;
    end_turn_checks.erase(it);
    decide_end_turn_check(done);
}
