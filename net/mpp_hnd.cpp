// The network poll and the replay of received messages. Every field of a message comes from
// another machine: each is checked before it names a unit, a slot, a map, a player, a type, a hex,
// a save slot or a text, and a message that fails a check is reported and dropped before anything
// (its seed included) is applied. An action is replayed through the same public action that this
// machine's players use, with a player of another machine as the acting player, so it is not sent
// again.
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

namespace {

constexpr size_t RECEIVE_BUFFER_SIZE = 512;
// A player's or a map's unit list longer than this is not followed further (a broken list must
// not hang the search).
constexpr int UNIT_LIST_LIMIT = 100000;

// The machine whose message is being handled, and how many of its messages this machine refused.
net::DPID handling_from = 0;
std::map<net::DPID, int> refused_count;
// Machines the host dropped, or whose messages this machine handles no more: what they sent before
// is not handled.
std::set<net::DPID> dropped_players;
// A machine that sends this many messages it may not send is dropped by the host, and no other
// machine handles its messages any more: it can make no machine's log, work and answers grow further.
constexpr int REFUSED_LIMIT = MPP_REFUSED_LIMIT;
// A log line that comes again and again is written this many times; after that it is counted, and
// the count is written at each power of ten.
constexpr int LOG_REPEAT_LIMIT = 10;
constexpr size_t LOG_LINES_KEPT = 256;
std::map<std::string, int> log_repeats;
// On the host: the chat lines each machine may still send now, and when that was reckoned.
struct ChatAllowance {
    int lines = MPP_CHAT_BURST;
    uint64_t at = 0;
};
std::map<net::DPID, ChatAllowance> chat_allowance;

uint64_t chat_clock() {
    if (mpp_chat_clock) return mpp_chat_clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// On the host: whether the machine may send one more chat line now (a line is taken if so).
bool chat_line_allowed(net::DPID from) {
    const uint64_t now = chat_clock();
    auto [it, fresh] = chat_allowance.try_emplace(from);
    ChatAllowance& a = it->second;
    if (fresh) a.at = now;
    if (now > a.at) {
        const uint64_t regained = (now - a.at) / MPP_CHAT_LINE_MS;
        if (regained > 0) {
            a.lines = static_cast<int>(std::min<uint64_t>(MPP_CHAT_BURST, a.lines + regained));
            a.at = a.lines == MPP_CHAT_BURST ? now : a.at + regained * MPP_CHAT_LINE_MS;
        }
    }
    if (a.lines <= 0) return false;
    --a.lines;
    return true;
}

bool is_host() {
    return (game_state.flags & GF_HOST) != 0;
}

bool from_host(net::DPID from) {
    return from != 0 && from == mpp_host_id();
}

// Writes a line of the log unless the same line came too often; `key` names the line's kind.
void log_bounded(const std::string& key, const char* line) {
    auto it = log_repeats.find(key);
    if (it == log_repeats.end()) {
        if (log_repeats.size() >= LOG_LINES_KEPT) it = log_repeats.try_emplace("(other lines)", 0).first;
        else it = log_repeats.emplace(key, 0).first;
    }
    const int n = ++it->second;
    if (n <= LOG_REPEAT_LIMIT) {
        log_error_line("%s", line);
        if (n == LOG_REPEAT_LIMIT)
            log_error_line("MPP: that line came %d times: more of it are counted, not written", LOG_REPEAT_LIMIT);
        return;
    }
    for (int power = 100; power > 0 && power <= n; power *= 10)
        if (n == power) log_error_line("MPP: the line \"%s\" came %d times", it->first.c_str(), n);
}

// The line for a message taken from the session: one machine's messages are a repeated line too.
void log_received(net::DPID from) {
    char line[64];
    std::snprintf(line, sizeof line, "MPP_check_messages: got message!  from = %d", static_cast<int>(from));
    log_bounded(line, line);
}

// One more message of the handled machine that this machine refused, or that reported a difference.
// Past the limit the host drops the machine and the others handle nothing more from it; the host's
// own messages are never ignored (the session ends with the host).
void count_refusal(net::DPID from) {
    if (from == 0 || from == mpp_local_id || !mpp_dplay || dropped_players.count(from)) return;
    if (++refused_count[from] < REFUSED_LIMIT) return;
    if (is_host()) {
        log_error_line("MPP: player %u sent %d messages it may not send: the host drops the machine", from,
                       REFUSED_LIMIT);
        dropped_players.insert(from);
        mpp_dplay->DropPlayer(from);
    } else if (!from_host(from)) {
        log_error_line("MPP: player %u sent %d messages it may not send: this machine handles no more of them", from,
                       REFUSED_LIMIT);
        dropped_players.insert(from);
    }
}

// A message that fails a check: one line that says which and why, and nothing else happens.
void reject(const MppMessage* m, const char* why) {
    const int type = m ? m->type() : -1;
    const char* name = mpp_type_name(type);
    char line[256];
    std::snprintf(line, sizeof line, "MPP: message dropped (%s %d): %s", name ? name : "type", name ? type : -1, why);
    log_bounded(line, line);
    slog_print("*** handle_message(REJECTED) ***");
    count_refusal(handling_from);
}

bool map_holds_hex(const MapRecord* map, int32_t hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

bool is_remote_player(int player) {
    return player >= 0 && player < NumPlayers && player_type_of(player) == PT_REMOTE_HUMAN;
}

// A message for the players, on the screen and in the log: shown at once, not at the next drawing,
// in a box over whatever screen is up (the turn summary that a departed player's ended turn brings
// covers the map), and held on the map's message line.
void tell(const char* text) {
    log_error_line("MPP message: %s", text);
    map_screen_port().show_message(text, 1);
    hold_message();
    post_notice(text);
}

// Whether the sending machine is the one that plays the player.
bool plays(net::DPID from, int player) {
    return from != 0 && mpp_machine_of_player(player) == from;
}

// The unit named by the message, when it is a unit in the game of a player that another machine
// plays; else null with the reason.
Unit* acting_unit(const MppMessage& m, const char** why) {
    Unit* unit = find_unit_by_id(m.get(MO_UNIT_ID));
    if (!unit) {
        *why = "no unit with that id";
        return nullptr;
    }
    if (!is_remote_player(unit->owner)) {
        *why = "the unit's player is not played on the sending machine";
        return nullptr;
    }
    return unit;
}

bool has_unit(int type) {
    switch (type) {
    case MPP_ATTACK:
    case MPP_DROP_TRANSPORT:
    case MPP_LOAD_UNIT:
    case MPP_MOVE_UNIT:
    case MPP_REPAIR:
    case MPP_REPLACEMENTS:
    case MPP_SELECT:
    case MPP_SUPPLY:
    case MPP_UPGRADE:
    case MPP_UNLOAD_UNIT:
    case MPP_DISBAND:
    case MPP_NAME_UNIT:
    case MPP_EXPLORE_ASTEROID:
        return true;
    default:
        return false;
    }
}

// The player whose turn runs now on the map that is played.
int player_now() {
    if (game_state.space_state == TC_SPACE_TURN && game_state.space_player_state == TC_ON_GROUND && current_map)
        return game_query.whose_turn(current_map);
    return game_query.whose_turn(&space_map);
}

bool in_game() {
    return (game_state.flags & GF_NETWORK) && !(game_state.flags & GF_NO_WORLD);
}

// The checks of one message by its type; false with the reason when it must be dropped. A message
// that acts for a player comes only from the machine that plays that player, in that player's
// turn; the messages that set up or save the game come only from the host, in their phase.
bool check_message(const MppMessage& m, net::DPID from, const char** why) {
    const int type = m.type();
    if (has_unit(type)) {
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        Unit* unit = acting_unit(m, why);
        if (!unit) return false;
        if (!plays(from, unit->owner)) {
            *why = "the unit's player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "it is not the turn of a player of the sending machine";
            return false;
        }
        switch (type) {
        case MPP_ATTACK: {
            Unit* target = find_unit_by_id(m.get(MO_TARGET_ID));
            if (!target || target->owner == unit->owner) {
                *why = "no target with that id";
                return false;
            }
            break;
        }
        case MPP_MOVE_UNIT:
            if (!map_holds_hex(unit->map, m.get(MO_P0))) {
                *why = "destination hex outside the unit's map";
                return false;
            }
            break;
        case MPP_DROP_TRANSPORT:
        case MPP_UNLOAD_UNIT:
            if (m.get(MO_P0) < 0 || m.get(MO_P0) >= MAX_HEXES) {
                *why = "hex out of range";
                return false;
            }
            break;
        case MPP_REPLACEMENTS:
            if (m.get(MO_P0) != 0 && m.get(MO_P0) != 1) {
                *why = "elite flag not 0 or 1";
                return false;
            }
            break;
        case MPP_UPGRADE:
            if (m.get(MO_P0) < 1 || m.get(MO_P0) > TECH_LEVEL_SLOTS) {
                *why = "upgrade steps out of range";
                return false;
            }
            break;
        case MPP_SUPPLY:
            if (m.get(MO_P0) < 0 || m.get(MO_P0) > 1000) {
                *why = "supply value out of range";
                return false;
            }
            break;
        case MPP_NAME_UNIT:
            if (!m.text_terminated(MO_UNIT_NAME, MO_UNIT_NAME_SIZE)) {
                *why = "name not terminated";
                return false;
            }
            break;
        default:
            break;
        }
        return true;
    }
    switch (type) {
    case MPP_END_TURN:
    case MPP_GOTO_SPACE:
    case MPP_LAUNCH_TRANSPORT:
    case MPP_UNDO_MOVE:
    case MPP_UNSELECT:
    case MPP_RECON_PLANET:
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        if (!is_remote_player(player_now()) || !plays(from, player_now())) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        return true;
    case MPP_NEXT_UNIT:
        if (!in_game() || (m.get(MO_P0) != 0 && m.get(MO_P0) != 1)) {
            *why = "direction not 0 or 1";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        return true;
    case MPP_GOTO_GROUND: {
        const MapRecord* planet = msg_world(m.get(MO_MAP_INDEX));
        if (!in_game() || !planet || planet == &space_map) {
            *why = "no planet with that index";
            return false;
        }
        if (!plays(from, game_query.whose_turn(&space_map))) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        return true;
    }
    case MPP_PURCHASE: {
        const int player = m.get(MO_P0), type_index = m.get(MO_P1);
        const MapRecord* map = msg_world(m.get(MO_MAP_INDEX));
        if (!in_game() || !is_remote_player(player) || !plays(from, player)) {
            *why = "the buying player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "it is not the turn of a player of the sending machine";
            return false;
        }
        if (type_index < 0 || type_index >= unit_type_count || !map || !map_holds_hex(map, m.get(MO_HEX))) {
            *why = "unit type, map or hex out of range";
            return false;
        }
        return true;
    }
    case MPP_GIFT: {
        // The giving race's player is played on the sending machine and is on turn; the receiver
        // is another race with a player. The amount is checked again by the gift itself.
        const int giver = player_index_of_race(m.get(MO_P0));
        const int receiver = player_index_of_race(m.get(MO_P1));
        if (!in_game() || giver < 0 || !is_remote_player(giver) || !plays(from, giver)) {
            *why = "the giving race's player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now()) || player_now() != giver) {
            *why = "it is not the turn of the giving race's player";
            return false;
        }
        if (receiver < 0 || receiver == giver || m.get(MO_P2) <= 0) {
            *why = "receiving race or amount out of range";
            return false;
        }
        return true;
    }
    case MPP_START_GAME:
    case MPP_START_WAR:
        if (!m.text_terminated(MO_VERSION, MO_VERSION_SIZE)) {
            *why = "version text not terminated";
            return false;
        }
        if (!from_host(from) || mpp_game_begun) {
            *why = "only the host starts the game, once";
            return false;
        }
        if ((game_state.flags & GF_HOST) || !mpp_player_created) {
            *why = "this machine starts no game it did not join";
            return false;
        }
        if (type == MPP_START_GAME && (game_state.scenario_index < 0 || game_state.scenario_index >= NumScen)) {
            *why = "the session's battle is not in the battle table";
            return false;
        }
        return true;
    case MPP_WAR_SETUP:
    case MPP_GAME_PARAMS:
        if (!from_host(from) || mpp_game_begun || (game_state.flags & GF_NETWORK)) {
            *why = "only the host sets the game up, before it starts";
            return false;
        }
        if (type == MPP_GAME_PARAMS) return true;
        {
        WarSetup setup;
        if (!read_war_setup_message(m, setup)) {
            *why = "war set-up field out of range";
            return false;
        }
        if (m.get(MO_WAR_MAP_VARIANT) < 0 || m.get(MO_WAR_MAP_VARIANT) > 4) {
            *why = "war map folder out of range";
            return false;
        }
        return true;
        }
    case MPP_SAVE_GAME:
        if (!from_host(from)) {
            *why = "only the host saves the game on every machine";
            return false;
        }
        if (!in_game() || m.get(MO_P0) < 0 || m.get(MO_P0) > 9) {
            *why = "save slot out of range";
            return false;
        }
        if (!m.text_terminated(MO_DESCRIPTION, MO_DESCRIPTION_SIZE)) {
            *why = "description not terminated";
            return false;
        }
        return true;
    case MPP_CHAT: {
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        const int32_t sender = m.get(MO_P0), recipient = m.get(MO_P1);
        if (sender < 0 || sender >= NUM_RACES || recipient < 0 || recipient >= NUM_RACES) {
            *why = "race out of range";
            return false;
        }
        // A line names its sender: only the machine that plays that human race may speak for it.
        const int player = player_index_of_race(sender);
        if (player < 0 || !players[player].human || !plays(from, player)) {
            *why = "the sending machine does not play the race the line names";
            return false;
        }
        if (!m.text_terminated(MO_DESCRIPTION, MO_DESCRIPTION_SIZE)) {
            *why = "chat line not terminated";
            return false;
        }
        // The host passes on no more lines than a person types; the rest are refused and counted.
        if (is_host() && from != mpp_local_id && !chat_line_allowed(from)) {
            *why = "chat lines faster than a person types";
            return false;
        }
        return true;
    }
    case MPP_GENERATE_PATH:
        *why = "path messages are never sent";
        return false;
    case MPP_NULL_MSG:
        // The host's own passes on to no machine: from another machine its seed would move the
        // host's generator alone.
        if (!from_host(from)) {
            *why = "only the host sends an empty message";
            return false;
        }
        return true;
    default:
        return true;
    }
}

// The acting unit becomes the selected unit before its action is replayed, as it was on the sending
// machine when the action was taken there (the computer players' selections are not sent), whatever
// this machine had selected.
void select_for_replay(Unit* unit) {
    if (unit == game_state.selected_unit) return;
    unit_actions.show_unit_selection(unit);
    if (unit != game_state.selected_unit) select_unit(unit, 0, 1, 0);
}

void redraw() {
    map_screen_port().draw_current_map_view();
}

// The local player's record once a game starts: the player of the local slot's race.
void take_local_player() {
    mpp_local_player_index = -1;
    // A joined machine that holds no slot watches: its save says so, and its reconnection claims
    // no slot.
    if (mpp_local_slot < 0) game_state.net_slot = -1;
    game_state.net_watchers = 0;
    if (mpp_local_slot >= 0 && mpp_local_slot < MPP_SLOTS)
        mpp_local_player_index = player_index_of_race(mpp_slots[mpp_local_slot].race);
}

bool version_matches(const MppMessage& m) {
    const std::string received = m.text(MO_VERSION, MO_VERSION_SIZE);
    if (received == mpp_version_text()) return true;
    stream_printf(main_log, "Received: %s,  Expected: %s\n", received.c_str(), mpp_version_text());
    if (main_log) main_log->flush();
    report_exception_hint(3555, "Remote Version Mismatch");
    return false;
}

void handle_start(net::DPID from, const MppMessage& m, bool war) {
    // A machine of another build would not replay the same game: it does not start it.
    if (!version_matches(m)) return;
    send_reply(from, m);
    mpp_game_begun = 1;
    mpp_start_failed = 0;
    game_state.flags |= GF_NETWORK | GF_HIDE_COMPUTER_MOVES;
    mpp_apply_host_settings(m);
    if (war) {
        if (screens_port().start_war() != 0) {
            // No world was built: the set-up screen says why, and no turn is played.
            mpp_start_failed = 1;
            game_state.flags &= ~GF_NETWORK;
            log_error_line("MPP: the war the host started could not be built here");
            return;
        }
    } else {
        start_scenario();
    }
    take_local_player();
    if (!war) mpp_copy_slots_to_players();
    set_main_state(st_turn_control);
}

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
    if (its_turn) end_player_turn();
}

// The game goes on as a game of this machine alone: the other machines' sides are played here by
// the computer. `end_turn`: a turn of another machine's player that runs now ends (the caller ends
// it otherwise).
void go_on_alone(const char* log_text, const char* shown, bool end_turn) {
    if (!in_game()) return;
    const bool remote_turn = is_remote_player(player_now());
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
bool other_world(const MppMessage& m) {
    return is_host() && mpp_reconnecting && m.get(MO_CLAIM_WORLD_SET) == 1 &&
           m.get(MO_CLAIM_WORLD) != mpp_saved_world_checksum();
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

// On the host while a saved game reconnects: the last player refused for its saved game, and while
// its machine is in the session that machine, which a machine that joins later is told of too.
// Once the machine left, the waits still name the player (its side is missing for that reason),
// but a machine that joins is not told: it is most likely that player coming back.
std::string refused_world_name;
net::DPID refused_world_id = 0;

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

// A race claim. The host arbitrates: the first claim of a free slot that it handles wins and goes
// on to every machine; a claim of a held slot, one made once the game has begun and one from
// another build are refused, and the claimant is told why. A joined machine takes the host's word:
// the claims it passed on, its table for a newcomer and its refusals.
void handle_claim(net::DPID from, net::DPID to, const MppMessage& m) {
    const int slot = m.get(MO_P0);
    // A machine that watches says so with a claim of no slot: the host checks its build as it
    // checks a player's, and drops a machine of another build, which would not replay the same game.
    if (slot == -1 && is_host()) {
        const std::string version =
            m.text_terminated(MO_CLAIM_VERSION, MO_VERSION_SIZE) ? m.text(MO_CLAIM_VERSION, MO_VERSION_SIZE) : "";
        if (version == mpp_version_text() && other_world(m)) {
            const std::string name =
                m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE) ? m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE) : "";
            refuse_other_world(from, -1, name);
            return;
        }
        if (version == mpp_version_text()) {
            log_error_line("MPP: player %u watches the game", from);
            // A watcher whose saved game was refused is back with the host's.
            if (mpp_reconnecting && m.text_terminated(MO_RACE_NAME, MO_RACE_NAME_SIZE) &&
                m.text(MO_RACE_NAME, MO_RACE_NAME_SIZE) == refused_world_name)
                withdraw_other_world();
            mpp_watchers.insert(from);
            // The count a save records; a reconnection keeps the loaded count until it is over.
            if (!mpp_reconnecting) game_state.net_watchers = static_cast<int32_t>(mpp_watchers.size());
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
        if (to == 0 && mpp_dplay) mpp_dplay->Forward(from, m.bytes.data(), MPP_MSG_SIZE);
        // The player whose saved game was refused is back with the host's.
        if (mpp_reconnecting && name == refused_world_name) withdraw_other_world();
        guarded(9261, "handle_message", [&] {
            assign_race_to_player(from, slot, name.c_str());
            // A reconnecting machine goes on only on this answer, which must go also while the
            // host holds no slot yet (it claims its own after the watchers are back).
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

} // namespace

void mpp_send_slot_table(net::DPID to) {
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].claimed && mpp_slots[i].in_use && mpp_slots[i].player_id != 0)
            send_claim(i, mpp_slots[i].name, to, 0, mpp_slots[i].player_id, 1);
}

Unit* find_unit_by_id(int32_t id) {
    if (id == 0) return nullptr;
    auto live = [&](Unit* u) { return u && is_unit_record(u) && u->magic == UNIT_MAGIC && u->type && u->id == id; };
    auto search = [&](Unit* first, Unit* Unit::*next) -> Unit* {
        int n = 0;
        for (Unit* u = first; u && n < UNIT_LIST_LIMIT && is_unit_record(u); u = u->*next, ++n)
            if (live(u)) return u;
        return nullptr;
    };
    if (current_map)
        if (Unit* u = search(current_map->units, &Unit::next_on_map)) return u;
    if (Unit* u = search(space_map.units, &Unit::next_on_map)) return u;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (Unit* u = search(players[p].units, &Unit::next_of_player)) return u;
    return nullptr;
}

int32_t mpp_world_checksum() {
    // Folded without sign, so that it wraps as a checksum should.
    uint32_t sum = static_cast<uint32_t>(state_checksum.checksum_map(&space_map)) +
                   static_cast<uint32_t>(state_checksum.checksum_players());
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        sum = sum * 31u + static_cast<uint32_t>(state_checksum.checksum_map(&planets[i]));
    // Each player's points field by field: a plain sum would not see points spent on one machine
    // only, which move from one field to another.
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        for (int32_t v : {r.prestige, r.eliminated, r.tech_facilities, r.ai_ground_savings, r.last_income,
                          r.ground_rp_gained, r.ground_rp_used, r.rp_gained, r.rp_used})
            sum = (sum ^ static_cast<uint32_t>(v)) * 16777619u;
    }
    // Where every unit stands and what it has used and lost, which the map sums leave out. The
    // units are summed in any order: a computer player sorts its own list on the host alone.
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        int n = 0;
        uint32_t units = 0;
        for (const Unit* u = players[p].units; u && n < UNIT_LIST_LIMIT; u = u->next_of_player, ++n) {
            uint32_t h = static_cast<uint32_t>(u->id) * 2654435761u;
            h = (h ^ static_cast<uint32_t>(u->hex)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->moves_used)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->fuel)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->damaged)) * 16777619u;
            units += h;
        }
        sum = sum * 31u + units + static_cast<uint32_t>(n);
    }
    // The relations between the races and the gifts logged: a gift changes only these and the RP.
    for (const auto& row : race_relations)
        for (const RaceRelation& r : row)
            sum = sum * 31u + static_cast<uint32_t>(r.threat) * 257u + static_cast<uint32_t>(r.attitude) +
                  static_cast<uint32_t>(r.attitude_modifier) * 65537u + static_cast<uint32_t>(r.threat_modifier);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        sum = sum * 31u + static_cast<uint32_t>(players[p].gifts_made) * 101u +
              static_cast<uint32_t>(players[p].message_count);
    return static_cast<int32_t>(sum);
}

namespace {

// FNV-1a steps over 32-bit words.
struct WordHash {
    uint32_t h = 2166136261u;
    void add(int64_t v) {
        uint32_t w = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i, w >>= 8)
            h = (h ^ (w & 0xFFu)) * 16777619u;
    }
};

int32_t unit_key(const Unit* u) {
    return u && is_unit_record(u) && u->magic == UNIT_MAGIC ? u->id : 0;
}

int32_t map_number(const MapRecord* m) {
    if (!m) return -2;
    if (m == &space_map) return -1;
    const ptrdiff_t i = m - planets;
    return i >= 0 && i < planet_count ? static_cast<int32_t>(i) : -3;
}

// What a unit is in the rules. Left out: what one machine keeps for itself (when it was selected,
// whom it was spotted by, its view) and the computer's plans and marks, which only the machine
// that plays the computer holds.
uint32_t unit_hash(const Unit& u) {
    constexpr uint32_t RULE_FLAGS = UF_DONE | UF_UPPER | UF_HAS_ROUTE | UF_DEAD | UF_FIRED_SUPPORT;
    WordHash w;
    const ptrdiff_t type = u.type && unit_types ? u.type - unit_types : -1;
    const int64_t values[] = {u.id,
                              type,
                              map_number(u.map),
                              u.hex,
                              u.owner,
                              u.home_planet,
                              u.strength,
                              u.destroyed,
                              u.damaged,
                              u.experience,
                              u.experience_points,
                              u.battles,
                              u.kills,
                              u.entrenchment,
                              u.fuel,
                              u.ammo,
                              u.serial,
                              unit_key(u.carrier),
                              u.moves_used,
                              u.route_length,
                              u.unit_flags & RULE_FLAGS};
    for (int64_t v : values)
        w.add(v);
    return w.h;
}

} // namespace

int32_t mpp_saved_world_checksum() {
    WordHash w;
    w.add(mpp_world_checksum());
    w.add(random_state());
    // Units in any order, as the end of turn's checksum sums them.
    uint32_t units = 0;
    int count = 0;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        int n = 0;
        for (const Unit* u = players[p].units; u && n < UNIT_LIST_LIMIT; u = u->next_of_player, ++n, ++count)
            units += unit_hash(*u);
    }
    w.add(units);
    w.add(count);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        for (int32_t v : {r.race, r.human, r.neutral, r.homeworld_i, r.gifts_made, r.message_count})
            w.add(v);
        // Cities in any order too.
        uint32_t cities = 0;
        int n = 0;
        for (const City* c = r.cities; c && n < UNIT_LIST_LIMIT; c = c->next_of_player, ++n) {
            WordHash city;
            city.add(map_number(c->planet));
            city.add(c->hex);
            city.add(c->race);
            cities += city.h;
        }
        w.add(cities);
        w.add(n);
    }
    for (const auto& row : race_relations)
        for (const RaceRelation& r : row)
            for (int32_t v : {r.at_war, r.allied, r.no_threat})
                w.add(v);
    for (int32_t v : race_player)
        w.add(v);
    for (const auto& row : ground_serials)
        for (int32_t v : row)
            w.add(v);
    for (const auto& row : space_serials)
        for (int32_t v : row)
            w.add(v);
    // The hexes: terrain, owner and what stands on them. Left out are the marks the computer puts
    // on the host alone and which of two units shows in front, which a click on the hex changes.
    constexpr uint32_t SHOWN_FLAGS = HF_LOWER_FRONT | HF_UPPER_FRONT | HF_AI_EXPLORED | HF_FILE_RACE;
    auto hexes = [&](const MapRecord& m) {
        w.add(m.width);
        w.add(m.height);
        if (!m.hexes) return;
        for (int h = 0; h <= m.last_hex; ++h) {
            const HexState& hs = m.hexes[h];
            w.add(hs.hex_flags & ~SHOWN_FLAGS);
            w.add(unit_key(hs.lower_unit));
            w.add(unit_key(hs.upper_unit));
        }
    };
    hexes(space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        hexes(planets[i]);
    return static_cast<int32_t>(w.h);
}

namespace {
// The computer player whose turn runs, or -1.
int computer_now() {
    const int p = player_now();
    if (p < 0 || p >= NumPlayers || p >= MAX_PLAYERS || players[p].human) return -1;
    return p;
}
bool carries_savings(int type) {
    return type != MPP_REPLY && type != MPP_REQUEST_RACE && type != MPP_START_GAME && type != MPP_START_WAR &&
           type != MPP_WAR_SETUP && type != MPP_GAME_PARAMS && type != MPP_DESYNC && type != MPP_CHAT;
}
} // namespace

void mpp_put_ai_savings(MppMessage& m) {
    if (!is_host() || !in_game() || !carries_savings(m.type())) return;
    const int p = computer_now();
    if (p < 0) return;
    m.set(MO_AI_SAVINGS, players[p].ai_ground_savings);
    m.set(MO_AI_SAVINGS_SET, 1);
}

void mpp_take_ai_savings(net::DPID from, const MppMessage& m) {
    if (is_host() || !from_host(from) || !in_game() || !carries_savings(m.type()) || m.get(MO_AI_SAVINGS_SET) != 1)
        return;
    const int p = computer_now();
    const int32_t savings = m.get(MO_AI_SAVINGS);
    if (p < 0 || savings < 0) return;
    // The points move as the computer moved them: what the reserve gained, the RP lost.
    Player& r = players[p];
    const int64_t moved = static_cast<int64_t>(savings) - r.ai_ground_savings;
    r.prestige = static_cast<int32_t>(static_cast<int64_t>(r.prestige) - moved);
    r.ai_ground_savings = savings;
}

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
// Set while the host replays another machine's end of turn: the turn ends there anyway.
bool ending_turn_here = false;

// The machines of the human players other than the host, which say their checksums.
std::set<net::DPID> checksum_machines() {
    std::set<net::DPID> ids;
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].in_use && mpp_slots[i].human && mpp_slots[i].player_id != 0 &&
            mpp_slots[i].player_id != mpp_local_id && !dropped_players.count(mpp_slots[i].player_id))
            ids.insert(mpp_slots[i].player_id);
    return ids;
}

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

void mpp_forget_machines() {
    dropped_players.clear();
    refused_count.clear();
    chat_allowance.clear();
    end_turn_checks.clear();
    // A new session's log counts its repeated lines afresh.
    log_repeats.clear();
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

MapRecord* msg_world(int32_t map_index) {
    if (map_index == -1) return &space_map;
    if (map_index < 0 || map_index >= planet_count || map_index >= MAX_PLANETS) return nullptr;
    MapRecord* planet = &planets[map_index];
    return planet->hexes ? planet : nullptr;
}

bool read_war_setup_message(const MppMessage& m, WarSetup& setup) {
    ByteReader r(std::span<const uint8_t>(m.bytes.data() + MO_WAR_SETUP, WAR_SETUP_SIZE));
    WarSetup s;
    if (!read_war_setup(r, s)) return false;
    auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    for (int race = 0; race < NUM_RACES; ++race)
        if (!in(s.race_present2[race], 0, 1) || !in(s.race_present[race], 0, 1) || !in(s.race_human[race], 0, 1) ||
            !in(s.RP[race], 0, 4))
            return false;
    if (!in(s.density, 1, 5) || !in(s.mapsize, 1, 5) || !in(s.starting_exp, 1, 5) || !in(s.space_start_tech, 1, 6) ||
        !in(s.ground_start_tech, 1, 4) || !in(s.random_ai_players, 0, 6) || !in(s.diplomacy, 0, 1) ||
        !in(s.expansion, 0, 1) || !in(s.genocide, 0, 1) || !in(s.space_turns_per_tech, 1, 25) ||
        !in(s.ground_turns_per_tech, 1, 25) || !in(s.ground_turns_per_space_turn, 5, 50))
        return false;
    setup = s;
    return true;
}

void dump_war_setup() {
    if (game_state.log_level < 2) return;
    const WarSetup& s = game_state.war_setup;
    stream_printf(debug_log, "War setup:\n");
    for (int r = 0; r < NUM_RACES; ++r)
        stream_printf(debug_log, "  race %d: present %d/%d human %d RP level %d\n", r, s.race_present[r],
                      s.race_present2[r], s.race_human[r], s.RP[r]);
    stream_printf(debug_log,
                  "  density %d mapsize %d exp %d space tech %d ground tech %d random ai %d diplomacy %d "
                  "expansion %d genocide %d turns/tech %d/%d ground turns %d\n",
                  s.density, s.mapsize, s.starting_exp, s.space_start_tech, s.ground_start_tech, s.random_ai_players,
                  s.diplomacy, s.expansion, s.genocide, s.space_turns_per_tech, s.ground_turns_per_tech,
                  s.ground_turns_per_space_turn);
    if (debug_log) debug_log->flush();
}

void dump_players() {
    if (game_state.log_level < 2) return;
    stream_printf(debug_log, "Players: %d\n", NumPlayers);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        stream_printf(debug_log, "  player %d: race %d human %d RP %d eliminated %d\n", p, players[p].race,
                      players[p].human, players[p].prestige, players[p].eliminated);
    if (game_state.log_level >= 4)
        for (int i = 0; i < MPP_SLOTS; ++i)
            stream_printf(debug_log, "  slot %d: race %d in use %d human %d claimed %d id %u name %s\n", i,
                          mpp_slots[i].race, mpp_slots[i].in_use, mpp_slots[i].human, mpp_slots[i].claimed,
                          mpp_slots[i].player_id, mpp_slots[i].name);
    if (debug_log) debug_log->flush();
}

// A chat line for this machine's player goes into the chat screen's history and is announced on
// the map; a line for another player passes by. The line is cut to its length and bytes no font
// shows are shown as '?'.
void receive_chat(const MppMessage& m) {
    const int sender = m.get(MO_P0), recipient = m.get(MO_P1);
    const int local = mpp_local_player_index;
    if (local < 0 || local >= NumPlayers || players[local].race != recipient) return;
    std::string text = m.text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE);
    if (text.size() > MPP_CHAT_CHARS) text.resize(MPP_CHAT_CHARS);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    // The sender is named as the chat screen's history names it: by the race's plural name.
    const char* senders =
        sender >= 0 && sender < RACE_NAME_COUNT && race_names_plural[sender] ? race_names_plural[sender] : "";
    char line[96];
    std::snprintf(line, sizeof line, "MPP chat: <<< %s: %s", senders, text.c_str());
    log_bounded(line, line);
    screens_port().chat_add_received(sender, text.c_str());
    char shown[80];
    std::snprintf(shown, sizeof shown, "Chat from the %s: %s", senders, text.c_str());
    // The map shows it on the message line and the chat screen in its history; over any other
    // screen a notice shows it at once.
    if (main_sm && current_sm == main_sm)
        map_screen_port().show_message(shown, 1);
    else if (!chat_sm || current_sm != chat_sm)
        post_notice(shown);
}

void mpp_refuse(const MppMessage* message, const char* why) {
    reject(message, why);
}

int handle_message(net::DPID from, const uint8_t* bytes, uint32_t size, net::DPID to) {
    handling_from = from;
    if (from != 0 && dropped_players.count(from)) return 0;
    if (!bytes || size != MPP_MSG_SIZE) {
        reject(nullptr, "not a message of 144 bytes");
        return 0;
    }
    MppMessage m;
    std::memcpy(m.bytes.data(), bytes, MPP_MSG_SIZE);
    const int type = m.type();
    const char* name = mpp_type_name(type);
    // On the host: what another machine sends to a player of a third machine is checked here as
    // what it sends to every player is, and passed on to that player alone; it is not replayed here.
    // Another machine sends a single machine nothing but the answers to its messages.
    if (is_host() && to != 0 && to != mpp_local_id && from != mpp_local_id) {
        if (type != MPP_REPLY) {
            reject(&m, "a message for one machine alone from a machine that is not the host");
            return 0;
        }
        if (find_player_slot(from) < 0 || find_player_slot(to) < 0) {
            reject(&m, "a reply between machines that play no race");
            return 0;
        }
        // The answer to another player's end of turn carries the answering machine's checksum.
        if (m.get(MO_WORLD_CHECKSUM_SET) == 1 && in_game())
            mpp_note_end_turn_checksum(to, m.get(MO_SERIAL), from, m.get(MO_WORLD_CHECKSUM));
        if (mpp_dplay) mpp_dplay->ForwardTo(from, to, m.bytes.data(), MPP_MSG_SIZE);
        return 0;
    }
    if (type == MPP_DESYNC) {
        if (from_host(from) && in_game()) {
            // The host found this machine's world different from its own and the others': this
            // machine leaves.
            if (m.get(MO_P3) == DESYNC_LEAVE && to != 0 && to == mpp_local_id) {
                log_error_line("MPP desync reported: the host found this machine's world different (checksum %d "
                               "there)",
                               m.get(MO_P2));
                leave_for_desync(true);
                return 1;
            }
            // The host's world differs from every other machine's: the network game ends here too.
            if (m.get(MO_P3) == DESYNC_HOST_DIFFERS && to == 0) {
                end_for_host_desync(false);
                return 1;
            }
            if (m.get(MO_P3) == DESYNC_NAMED && to == 0) {
                const int race = m.get(MO_P0);
                if (race < 0 || race >= NUM_RACES) {
                    reject(&m, "race out of range");
                    return 0;
                }
                const int local = mpp_local_player_index;
                if (local >= 0 && local < NumPlayers && local < MAX_PLAYERS && players[local].race == race) return 0;
                char shown[160];
                std::snprintf(shown, sizeof shown,
                              "The game of the %s player differs from the host's: that machine leaves the game.",
                              race_name(race));
                tell(shown);
                return 0;
            }
        }
        // A report of a difference that another machine found: logged a bounded number of times,
        // and counted against its sender as a refused message is.
        ++mpp_desync_count;
        char line[160];
        std::snprintf(line, sizeof line, "MPP desync reported: map %d, race %d, checksum %d", m.get(MO_P0),
                      m.get(MO_P1), m.get(MO_P2));
        char key[64];
        std::snprintf(key, sizeof key, "desync reported by %u", from);
        log_bounded(key, line);
        count_refusal(from);
        return 0;
    }
    if (!name) {
        // No machine of this build sends a type without a name: it is refused and counted.
        slog_print("*** handle_message(UNKNOWN) ***");
        reject(&m, "a type of message this game does not send");
        return 0;
    }
    // What one machine alone is sent is a reply or comes from the host: everything else goes to
    // every player, through the host.
    if (to != 0 && type != MPP_REPLY && !from_host(from)) {
        reject(&m, "a message for this machine alone from a machine that is not the host");
        return 0;
    }
    if (type == MPP_REQUEST_RACE) {
        handle_claim(from, to, m);
        return 0;
    }
    const char* why = nullptr;
    if (!check_message(m, from, &why)) {
        reject(&m, why);
        return 0;
    }
    // On the host: what another machine sent to every player passed the checks, and goes on to the
    // others at this point of the order, before it is replayed here.
    if (is_host() && to == 0 && from != mpp_local_id && type != MPP_REPLY && type != MPP_NULL_MSG && mpp_dplay)
        mpp_dplay->Forward(from, m.bytes.data(), MPP_MSG_SIZE);
    // The seed of a reply is the one this machine sent and already used: applying it again when the
    // reply comes back would take its generator back to a point the others have passed.
    if (type != MPP_REPLY && m.get(MO_SEED) != 0) mpp_apply_seed(m.get(MO_SEED));
    mpp_take_ai_savings(from, m);
    char line[64];
    if (type == MPP_REPLY)
        std::snprintf(line, sizeof line, "@@@");
    else
        std::snprintf(line, sizeof line, "*** handle_message(%s) ***", name);
    slog_print(line);

    int stop = 0;
    Unit* unit = has_unit(type) ? find_unit_by_id(m.get(MO_UNIT_ID)) : nullptr;
    switch (type) {
    case MPP_ATTACK:
        guarded(9264, "handle_message", [&] {
            Unit* target = find_unit_by_id(m.get(MO_TARGET_ID));
            send_reply(from, m);
            select_for_replay(unit);
            unit_actions.do_combat(unit, target);
        });
        break;
    case MPP_DROP_TRANSPORT:
        guarded(9275, "handle_message", [&] {
            send_reply(from, m);
            select_for_replay(unit);
            if (unit != game_state.selected_unit) report_exception(3992);
            MapRecord* planet = nullptr;
            if (!lu_able_to_land(unit, &planet)) report_exception(4005);
            lu_drop_transport(m.get(MO_P0));
        });
        break;
    case MPP_END_TURN:
        guarded(9279, "handle_message", [&] {
            // The answer says this machine's checksum of the world at the same point, for the host
            // to tell which machine differs.
            MppMessage answer = m;
            if (m.get(MO_WORLD_CHECKSUM_SET) == 1) answer.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
            send_reply(from, answer);
            if (current_map == &space_map && (game_state.flags & GF_SPARE_11)) map_screen_port().message_ticker_stop();
            net_trace_end_of_turn(player_now());
            if (m.get(MO_WORLD_CHECKSUM_SET) == 1) {
                mpp_check_world(from, m.get(MO_WORLD_CHECKSUM));
                if (is_host()) {
                    ending_turn_here = true;
                    mpp_note_end_turn_checksum(from, m.get(MO_SERIAL), mpp_local_id, mpp_world_checksum());
                    mpp_note_end_turn_checksum(from, m.get(MO_SERIAL), from, m.get(MO_WORLD_CHECKSUM));
                    ending_turn_here = false;
                    if (!in_game()) return;
                }
            }
            if (m.get(MO_CONQUEST) == 1) {
                // The conquest found while the turn was replayed is entered here, where its
                // player entered it; the turn itself goes on after it.
                if (game_state.ground_player_state == TC_PLANET_CONQUERED)
                    set_main_state(st_turn_control);
                else
                    stream_printf(main_log, "MPP: a conquest was announced that this machine did not find\n");
                return;
            }
            // Only a computer's own ground turn can end its ground war early.
            const int ending = player_now();
            if (m.get(MO_AI_LEAVES_GROUND) == 1 && current_map && current_map != &space_map &&
                ending == game_query.whose_turn(&space_map) && ending >= 0 && ending < NumPlayers &&
                ending < MAX_PLAYERS && !players[ending].human)
                game_state.flags |= GF_AI_LEAVES_GROUND;
            end_player_turn();
        });
        stop = 1;
        break;
    case MPP_GOTO_GROUND:
        guarded(9273, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.goto_ground(msg_world(m.get(MO_MAP_INDEX)));
        });
        stop = 1;
        break;
    case MPP_GOTO_SPACE:
        guarded(9274, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.pause_ground_war();
            set_main_state(st_get_events);
        });
        stop = 1;
        break;
    case MPP_LAUNCH_TRANSPORT:
        guarded(9276, "handle_message", [&] { lu_finish_drop_transport(); });
        break;
    case MPP_LOAD_UNIT:
        guarded(9277, "handle_message", [&] {
            send_reply(from, m);
            lu_load_unit(unit);
        });
        break;
    case MPP_MOVE_UNIT:
        guarded(9263, "handle_message", [&] {
            send_reply(from, m);
            select_for_replay(unit);
            // Where the unit can go is known once it is selected, as on the sending machine: a
            // move to a hex it cannot reach (its own hex included: no machine sends a move that
            // goes nowhere) is refused on every machine alike, and counted.
            const int destination = m.get(MO_P0);
            if (unit == game_state.selected_unit && unit_on_map(unit) && unit->map == current_map) {
                if (movement_unit != unit) mvmnt_select_unit(unit, 0);
                if (!is_valid_destination(destination) || !hex_free_for_unit(unit, destination)) {
                    reject(&m, "destination hex the unit cannot reach");
                    return;
                }
            }
            unit_actions.move_unit(unit, destination);
        });
        break;
    case MPP_NEXT_UNIT:
        guarded(9267, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.goto_next_unit(m.get(MO_P0), 1);
        });
        break;
    case MPP_NULL_MSG:
        break;
    case MPP_PURCHASE:
        guarded(9268, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.build_unit(m.get(MO_P0), m.get(MO_P1), m.get(MO_HEX), msg_world(m.get(MO_MAP_INDEX)));
        });
        break;
    case MPP_GIFT:
        guarded(9290, "handle_message", [&] {
            send_reply(from, m);
            diplom_send_rp(m.get(MO_P0), m.get(MO_P1), m.get(MO_P2), nullptr);
        });
        break;
    case MPP_REPAIR:
        guarded(9269, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.repair_unit(unit);
            redraw();
        });
        break;
    case MPP_REPLACEMENTS:
        guarded(9271, "handle_message", [&] {
            send_reply(from, m);
            trace_line("mpp_hnd", 257);
            unit_actions.replacements(unit, m.get(MO_P0));
            redraw();
        });
        break;
    case MPP_REPLY:
        guarded(9262, "handle_message", [&] { handle_reply(from, m); });
        break;
    case MPP_SELECT:
        guarded(9265, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.show_unit_selection(unit);
        });
        break;
    case MPP_START_GAME:
        guarded(9259, "handle_message", [&] { handle_start(from, m, false); });
        stop = 1;
        break;
    case MPP_SUPPLY:
        guarded(9270, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.supply_unit(unit, m.get(MO_P0), 0);
            redraw();
        });
        break;
    case MPP_UNDO_MOVE:
        guarded(9280, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.undo_last_move();
        });
        break;
    case MPP_UPGRADE:
        guarded(9272, "handle_message", [&] {
            send_reply(from, m);
            unit_actions.upgrade_unit(unit, m.get(MO_P0), 0, 0);
            redraw();
        });
        break;
    case MPP_UNLOAD_UNIT:
        guarded(9278, "handle_message", [&] {
            send_reply(from, m);
            lu_unload_unit(unit, m.get(MO_P0));
        });
        break;
    case MPP_UNSELECT:
        guarded(9266, "handle_message", [&] {
            send_reply(from, m);
            // Unselecting pays a merchant's arrival income on the sending machine: pay it here too,
            // or the machines' players would differ.
            merchant_arrival_income(game_state.selected_unit);
            mvmnt_unselect();
            // The unit panel let go of the unit as the sender's did: the hex lines that its last
            // move or fight described, the selected line and the gauges would otherwise go on
            // showing it while this machine waits (its own pointer describes a hex again when it
            // next moves).
            map_screen_port().show_hex_info(-1, 0);
            map_screen_port().refresh_unit_info(-1, 0);
            redraw();
        });
        break;
    case MPP_CHAT:
        guarded(9281, "handle_message", [&] { receive_chat(m); });
        break;
    case MPP_DISBAND:
        guarded(9282, "handle_message", [&] {
            kill_unit(unit, 1);
            redraw();
        });
        break;
    case MPP_NAME_UNIT:
        guarded(9283, "handle_message", [&] {
            send_reply(from, m);
            const std::string text = m.text(MO_UNIT_NAME, MO_UNIT_NAME_SIZE);
            char* name_copy = copy_text(text.c_str());
            if (!name_copy) return;
            if (unit->name) mem_free(unit->name, text_block_size(unit->name));
            unit->name = name_copy;
            redraw();
        });
        break;
    case MPP_EXPLORE_ASTEROID:
        guarded(9284, "handle_message", [&] {
            // The explorer is the selected unit on the sending machine: it becomes the selected unit
            // here too, whatever was selected, so that the exploration is carried out on every machine.
            select_for_replay(unit);
            explore_asteroid(unit);
        });
        break;
    case MPP_RECON_PLANET:
        guarded(9285, "handle_message", [&] {
            // The sender's unit reconnoitres here too: the planet's units are spotted on every
            // machine. Only the sender opens the planet's view.
            const char* why = nullptr;
            if (Unit* scout = acting_unit(m, &why)) recon_planet(scout);
            map_screen_port().draw_current_map_view();
        });
        break;
    case MPP_WAR_SETUP:
        guarded(9287, "handle_message", [&] {
            read_war_setup_message(m, game_state.war_setup);
            war_map_variant = m.get(MO_WAR_MAP_VARIANT);
            dump_war_setup();
        });
        break;
    case MPP_START_WAR:
        guarded(9260, "handle_message",
                [&] { guarded(9255, "handle_start_war", [&] { handle_start(from, m, true); }); });
        stop = 1;
        break;
    case MPP_SAVE_GAME:
        guarded(9288, "handle_message", [&] {
            char file[16];
            std::snprintf(file, sizeof file, "game%d.sav", m.get(MO_P0));
            const int result = save_game(file, m.text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE).c_str());
            if (result != 0 && last_save_failure() != SAVE_FAILED_NOT) tell_save_failure(m.get(MO_P0));
            log_error_line("MPP: the network save into %s %s, world %d", file, result == 0 ? "done" : "failed",
                           mpp_world_checksum());
        });
        break;
    case MPP_GAME_PARAMS:
        if (m.get(MO_P0) & 1)
            game_state.flags |= GF_HIDE_COMPUTER_MOVES;
        else
            game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
        if (m.get(MO_P1) & 1)
            game_state.flags |= GF_SUPPLY;
        else
            game_state.flags &= ~GF_SUPPLY;
        break;
    default:
        break;
    }
    return stop;
}

void handle_system_message(const uint8_t* bytes, uint32_t size) {
    auto word = [&](uint32_t i) -> uint32_t {
        const uint8_t* p = bytes + 4 * i;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    };
    if (!bytes || size < 4) {
        log_error_line("MPP System Message: too short (%u bytes), dropped", size);
        return;
    }
    const uint32_t type = word(0);
    auto log = [](const char* text) {
        stream_printf(main_log, "%s", text);
        if (main_log) main_log->flush();
    };
    switch (type) {
    case net::DPSYS_ADDPLAYER: {
        log("MPP System Message: DPSYS_ADDPLAYER\n");
        if (size < 12) return;
        const net::DPID id = word(2);
        // The host tells the newcomer who holds which slot; the host's table is the one that counts,
        // so the other machines announce nothing. The session is reliable: once is enough.
        if (!is_host() || id == 0 || mpp_game_begun) return;
        mpp_send_slot_table(id);
        if (mpp_reconnecting && mpp_reconnect_note[0] && refused_world_id != 0)
            send_claim(-1, refused_world_name.c_str(), id, CLAIM_OTHER_WORLD, refused_world_id,
                       CLAIM_TABLE_OTHER_WORLD);
        return;
    }
    case net::DPSYS_DELETEPLAYER: {
        log("MPP System Message: DPSYS_DELETEPLAYER\n");
        if (size < 8) return;
        const net::DPID id = word(1);
        // The others learn it at this point of the host's order, and handle it at the same point.
        if (is_host() && mpp_dplay) mpp_dplay->ForwardDeleted(id);
        if (is_host() && id == refused_world_id) refused_world_id = 0;
        refused_count.erase(id);
        chat_allowance.erase(id);
        if (mpp_watchers.erase(id) && !mpp_reconnecting)
            game_state.net_watchers = static_cast<int32_t>(mpp_watchers.size());
        const int slot = find_player_slot(id);
        mpp_free_player_slots(id);
        player_left(slot);
        return;
    }
    case net::DPSYS_DELETEGROUP:
        log("MPP System Message: DPSYS_DELETEGROUP\n");
        return;
    case net::DPSYS_SESSIONLOST:
        log("MPP System Message: DPSYS_SESSIONLOST\n");
        session_lost();
        return;
    default:
        log("MPP System Message: UNKNOWN\n");
        return;
    }
}

namespace {

// Messages taken from the session while the game could not replay them (outside the map's wait for
// events): they wait here in their order. Chat lines change nothing in the game and carry no seed:
// those are shown as they arrive, on whatever screen is up.
struct HeldMessage {
    net::DPID from = 0, to = 0;
    std::vector<uint8_t> bytes;
};
std::deque<HeldMessage> held_messages;
// More than this waits in the session itself.
constexpr size_t HELD_LIMIT = 4096;

// The next message of the session: 1 when one was taken, 0 when none waits, -1 on a failure.
int receive_next(net::DPID& from, net::DPID& to, uint8_t* buffer, uint32_t& size) {
    uint32_t count = 0;
    int result = mpp_dplay->GetMessageCount(mpp_local_id, &count);
    if (result == net::DP_OK && count == 0) return 0;
    if (result == net::DP_OK) result = mpp_dplay->Receive(&from, &to, net::DPRECEIVE_ALL, buffer, &size);
    if (result != net::DP_OK) {
        stream_printf(main_log, "MPP_check_messages: result = %s\n", dplay_error_name(result));
        if (main_log) main_log->flush();
        return -1;
    }
    return 1;
}

bool is_plain_chat(net::DPID from, const uint8_t* bytes, uint32_t size) {
    if (from == 0 || size != MPP_MSG_SIZE) return false;
    MppMessage m;
    std::memcpy(m.bytes.data(), bytes, MPP_MSG_SIZE);
    return m.type() == MPP_CHAT && m.get(MO_SEED) == 0;
}

// While the game cannot replay messages: takes what the session holds, shows the chat lines now and
// keeps the rest in order for the map's wait.
int take_chat_lines_early() {
    while (mpp_dplay && held_messages.size() < HELD_LIMIT) {
        uint8_t buffer[RECEIVE_BUFFER_SIZE];
        uint32_t size = sizeof buffer;
        net::DPID from = 0, to = 0;
        const int result = receive_next(from, to, buffer, size);
        if (result <= 0) return result;
        if (from != 0 && dropped_players.count(from)) continue;
        if (is_plain_chat(from, buffer, size)) {
            log_received(from);
            handle_message(from, buffer, size, to);
            continue;
        }
        held_messages.push_back(HeldMessage{from, to, std::vector<uint8_t>(buffer, buffer + size)});
    }
    return 0;
}

// Whether the game may replay the next message now: the map screen waits for events, and no box
// that a replayed action opened is up (the sender's player read it before acting on; here it closes
// by itself, and what follows it waits for that).
bool replay_open() {
    return !leave_event_loop && (main_state == st_get_events || main_state == st_end_landing_mode) &&
           !popup_close_pending();
}

} // namespace

void mpp_drop_held_messages() {
    held_messages.clear();
}

size_t mpp_held_message_count() {
    return held_messages.size();
}

int MPP_check_messages() {
    if (mpp_polling || busy_latch || !mpp_dplay || !mpp_player_created) return 0;
    // In a game, messages are handled only while the map screen waits for events: a turn that just
    // ended here (or a map that is being left) is concluded by the state machine first, so that
    // every message is replayed in the state its sender sent it in. Chat lines alone are shown at
    // once meanwhile.
    if ((game_state.flags & GF_NETWORK) && !mpp_reconnecting && !replay_open()) {
        mpp_polling = 1;
        struct Clear {
            ~Clear() { mpp_polling = 0; }
        } clear;
        return take_chat_lines_early();
    }
    if (mpp_polling) report_exception(3500);
    mpp_polling = 1;
    struct Clear {
        ~Clear() { mpp_polling = 0; }
    } clear;
    for (int taken = 0; taken < MPP_MESSAGES_PER_POLL; ++taken) {
        uint8_t buffer[RECEIVE_BUFFER_SIZE];
        uint32_t size = sizeof buffer;
        net::DPID from = 0, to = 0;
        if (!held_messages.empty()) {
            // What was taken while the game could not replay it comes first, in its order.
            HeldMessage& first = held_messages.front();
            from = first.from;
            to = first.to;
            size = static_cast<uint32_t>(std::min(first.bytes.size(), sizeof buffer));
            if (size > 0) std::memcpy(buffer, first.bytes.data(), size);
            held_messages.pop_front();
        } else {
            const int result = receive_next(from, to, buffer, size);
            if (result <= 0) return result;
        }
        // What a machine the host dropped sent before is not handled, nor logged.
        if (from != 0 && dropped_players.count(from)) continue;
        log_received(from);
        if (from == 0) {
            handle_system_message(buffer, size);
            // A player who left or the lost session may have ended a turn.
            if (leave_event_loop) return 0;
            continue;
        }
        // After a message that ends a turn, changes the map or starts the game the rest waits, so
        // that the main state machine moves on before the next message is replayed.
        if (handle_message(from, buffer, size, to)) return 0;
        if (!mpp_dplay) return 0;
        // A reconnection handles only what brings the sides back; the game's own messages wait
        // for the game.
        if (mpp_reconnecting && mpp_all_sides_joined()) return 0;
        // A replayed action that changed the state of the game (a popup, a race's end) is followed
        // through before the next message, as on the machine that sent it.
        if (!mpp_reconnecting && (game_state.flags & GF_NETWORK) && !replay_open()) return 0;
    }
    // The rest waits for the next poll.
    return 0;
}
