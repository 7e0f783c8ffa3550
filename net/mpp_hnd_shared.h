// What the files of the message handling share: the machine whose message is handled, the
// refusals counted against each machine, the machines whose messages are no longer handled, the
// bounded log, and the small questions about the session and the game that every check asks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/mpp.h"

namespace mpp_hnd {

// A player's or a map's unit list longer than this is not followed further (a broken list must
// not hang the search).
constexpr int UNIT_LIST_LIMIT = 100000;

// The machine whose message is being handled, and how many of its messages this machine refused.
extern net::DPID handling_from;
extern std::map<net::DPID, int> refused_count;
// Machines the host dropped, or whose messages this machine handles no more: what they sent before
// is not handled.
extern std::set<net::DPID> dropped_players;
// The log lines counted so far, by their kind.
// On the host: the chat lines each machine may still send now, and when that was reckoned.
struct ChatAllowance {
    int lines = MPP_CHAT_BURST;
    uint64_t at = 0;
};
extern std::map<net::DPID, ChatAllowance> chat_allowance;

bool is_host();
bool from_host(net::DPID from);
// Writes a line of the log unless the same line came too often; `key` names the line's kind.
void log_bounded(const std::string& key, const char* line);
// The line for a message taken from the session: one machine's messages are a repeated line too.
void log_received(net::DPID from);
// One more message of the handled machine that this machine refused, or that reported a difference.
void count_refusal(net::DPID from);
// A message that fails a check: one line that says which and why, and nothing else happens.
void reject(const MppMessage* m, const char* why);
bool map_holds_hex(const MapRecord* map, int32_t hex);
bool is_remote_player(int player);
// A message for the players, on the screen and in the log.
void tell(const char* text);
// Whether the sending machine is the one that plays the player.
bool plays(net::DPID from, int player);
// The player whose turn runs now on the map that is played.
int player_now();
// The map that is played now: the planet shown in a ground turn, else the space map.
const MapRecord* map_in_play();
// Whether a selection of the unit in space starts the landing of more transports during the ground
// turn played here: a transport with moves left beside the planet, of the player on turn both there
// and in space.
bool starts_landing_more(const Unit* unit);
bool in_game();

// The checks of messages (mpp_msg_checks.cpp).
Unit* acting_unit(const MppMessage& m, const char** why);
bool has_unit(int type);
bool check_message(const MppMessage& m, net::DPID from, const char** why);

// The race claims (mpp_race_claims.cpp).
void send_claim(int slot, const char* name, net::DPID to, int refused, net::DPID holder, int table);
void handle_claim(net::DPID from, net::DPID to, const MppMessage& m);
extern std::string refused_world_name;
extern net::DPID refused_world_id;

// On the host: the replies passed between two machines (mpp_reply_checks.cpp).
enum ReplyVerdict { REPLY_PASSED, REPLY_REFUSED, REPLY_DIFFERS };
// A message of `sender` that the host passes on to every player, as it came.
void note_passed_on(net::DPID sender, const MppMessage& m);
// What the host keeps of a machine's messages (0: of every machine). A machine that left sends
// nothing more, but what it sent is kept until nobody still owes an answer to it.
void forget_passed_on(net::DPID sender);
// A reply of `from` to a message of `sender`, a machine that left or was dropped: it goes nowhere
// and counts against no one, but where `from` owed that answer it is progress as any other. False
// (with the reason) where it answers no message still held of `sender` (an id never given, or a
// machine whose messages were all answered), answers one a second time, or comes from a machine
// that plays no race: the caller refuses it.
bool note_late_answer(net::DPID from, net::DPID sender, const MppMessage& reply, const char** why);
// On the host, for each message of another machine as it comes from the session (a reply aside):
// whether it carries the next serial of its machine at that serial's ring slot; the first message
// of a machine sets where its count stands.
bool numbered_in_order(net::DPID sender, const MppMessage& m);
// On the host: whether the message may take its slot of the sender's ring (no machine has still to
// answer the message passed on from there).
bool ring_slot_free(net::DPID sender, const MppMessage& m);
// On the host: true for the first claim to watch that a machine makes, false for every later one.
bool first_watch_claim(net::DPID sender);
// A reply of `from` to a message of `to`: passed on, refused (with the reason), or differing from
// the host's own answer, which `own` receives. Unless refused, `echo` receives the message made a
// reply and `replied` the race slots whose machines had answered it before.
ReplyVerdict check_relayed_reply(net::DPID from, net::DPID to, const MppMessage& reply, MppMessage* own,
                                 const char** why, MppMessage* echo, uint32_t* replied);
// On the host: every machine that owes an answer to a message of its own ring, or of another
// machine's that it passed on, past MPP_OWED_MS is dropped: the oldest answer it owes, counted from
// the latest of when that message was sent or passed on, when the machine answered the message
// before it, and when the host last saw the machine's next message wait for the answers that other
// machines owe to its ring slot (a machine waiting to send answers nothing meanwhile). Called only
// once everything the session held was taken, so that an answer that came is never taken for one
// owed.
void drop_overdue();
// On the host: the next place in the one order in which it sends its own messages and passes on
// the others' (every machine receives them, and answers them, in that order).
uint64_t take_order();
// On the host: machine `from` answered the message at place `order` of that order, an answer it
// owed (callers pass no other: a refused reply, one to its own message or one it was never to give
// earns nothing). When it owes no answer to an earlier message, the answer is progress: its next
// answer is owed from now.
void note_answered(net::DPID from, uint64_t order);
// The race slots whose machines answer a message sent to `to` (0: every player) now: claimed by a
// human player's machine other than this one (the one of `to`, when sent to one) that is neither
// dropped nor gone.
uint32_t answering_slots(net::DPID to);
// The race slots whose machines still owe answers to a copy of this machine's ring and can still
// give them: awaited when it was sent, not answered yet, and still answering.
uint32_t owed_slots(const MppSentCopy& copy);

// The poll (mpp_hnd.cpp). The machines whose departure the session told while the game could not
// handle it (it waits in order with the other held messages): nothing more comes from them. And
// whether the session's loss waits there.
extern std::set<net::DPID> departures_held;
extern bool session_lost_held;
// When (mpp_now_ms) this machine last heard the game go on: an answer to one of its messages, or a
// message of the game from the session. A sender's wait for its ring's answers gives up only after
// MPP_SEND_WAIT_LIMIT_MS with no such progress.
extern uint64_t last_progress_ms;
// Set when the host told this machine that it drops it for an answer owed past MPP_OWED_MS: the
// loss of the session that follows is told as that, not as a lost game.
extern bool dropped_by_host;
// One pass of the service while a sender waits for its answers: what the session holds is taken,
// the replies to this machine's messages (and on the host, those it passes between two machines)
// and chat lines handled, everything else held in order for the game.
void serve_while_sending();

// Machines that leave and worlds that differ (mpp_desync.cpp).
// Who differs from whom, by the answers that the players' machines gave at one point of the message
// order (one key per machine, the host's among them): nobody is blamed where they agree; otherwise
// the machines in `expelled`, each one whose answer differs from the host's, however many of them
// there are and whether or not they agree with each other: the host's world always stands.
// A watching machine has no say: the host's verdict tells it whether its own world differs.
enum BlameKind { BLAME_NONE, BLAME_EXPEL };
struct Blame {
    BlameKind kind = BLAME_NONE;
    std::vector<net::DPID> expelled;
};
Blame decide_blame(net::DPID host, const std::map<net::DPID, std::string>& answers);
// On the host: the answer `answer` of machine `voter` to message `echo` (made a reply) of `sender`,
// which the machines in the race slots `replied` had answered before as the message said. Nothing
// is decided until every machine that answers has answered (or left): see decide_blame.
void note_answer(net::DPID sender, const MppMessage& echo, uint32_t replied, net::DPID voter, const MppMessage& answer);
// On the host: the answers still awaited are decided anew once a machine left or was dropped.
void recheck_answers();
// On the host: machine `id` owes an answer past MPP_OWED_MS and is dropped.
void drop_silent(net::DPID id);
// On a machine other than the host: its own world checksum at the end of turn `serial` of `sender`,
// kept for the host's word about it (DESYNC_VERDICT), which `take_verdict` acts on.
void note_own_end_turn(net::DPID sender, int32_t serial);
void take_verdict(const MppMessage& m);
// A machine that played a side left or was dropped. On the host the side is taken over at a point
// of the order that no machine has passed (see play_on_departed_sides); the others wait for the
// host's word (DESYNC_TAKEN_OVER), which `side_taken_over` acts on where it comes.
void player_left(int slot);
// On the host, whenever the map waits for events: the departed sides whose point has come are taken
// over and announced, and a side the computer now plays is played on from where its turn stands.
void play_on_departed_sides();
// The host's word that the computer plays the side of race `race` from here.
void side_taken_over(const MppMessage& m);
// Whether player `player`'s machine left (or was dropped) and the computer does not play the side
// yet: the host's word has not come (on the host: has not been given). A save records such a side
// as the computer's, which it is from that word on: a reload waits for no machine that left.
bool side_left(int player);
void session_lost();
void leave_for_desync(bool end_turn);

} // namespace mpp_hnd
