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
#include "net/net_port_impl.h"
#include "net/net_script.h"
#include "rules/asteroids.h"
#include "rules/diplomacy_gift.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/visibility.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/war_start.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/input.h"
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

namespace {

constexpr size_t RECEIVE_BUFFER_SIZE = 512;
// What a machine that lost the session before the game began is told.
constexpr const char* SETUP_LOST_NOTICE =
    "The network game was lost before it began: the host left or stopped answering.";

// The host's war set-up, received just ahead of its start: the war is played by it once it starts,
// and this machine's player keeps his own (a start that never comes leaves his own untouched).
WarSetup host_war_setup;
bool host_war_setup_held = false;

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

// Whether a player of the session has the id (a machine that left has none).
bool in_session(net::DPID id) {
    bool found = false;
    if (mpp_dplay)
        mpp_dplay->EnumPlayers([&](net::DPID player, const char*) {
            found = player == id;
            return !found;
        });
    return found;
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
    restart_autosaves();
    mpp_start_failed = 0;
    game_state.flags |= GF_NETWORK;
    hide_computer_moves_for_network_game();
    mpp_apply_host_settings(m);
    if (war) {
        if (host_war_setup_held) play_by_war_setup(host_war_setup, true);
        host_war_setup_held = false;
        if (screens_port().start_war() != 0) {
            // No world was built: the set-up screen says why, and no turn is played.
            mpp_start_failed = 1;
            game_state.flags &= ~GF_NETWORK;
            give_back_player_settings();
            log_error_line("MPP: the war the host started could not be built here");
            return;
        }
    } else {
        // The battle's sides are the race slots' on every machine, as on the host.
        game_state.autoplay = 0;
        start_scenario();
    }
    take_local_player();
    if (!war) mpp_copy_slots_to_players();
    set_main_state(st_turn_control);
}

} // namespace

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

void dump_war_setup() {
    dump_war_setup(game_state.war_setup);
}

void dump_war_setup(const WarSetup& s) {
    if (game_state.log_level < 2) return;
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

namespace {

// Another machine loaded a saved game and left to meet the others again: this machine leaves the
// network game too (the sides are not taken over: the game is being reloaded, not lost), and its
// player is told who reloads which slot and shown the load screen, where that slot loads and
// meets the others again (its Cancel goes back to the Battles screen).
void reload_announced(net::DPID from, int slot) {
    const int seat = find_player_slot(from);
    std::string who = "A watching machine";
    if (seat >= 0 && seat < MPP_SLOTS && mpp_slots[seat].name[0])
        who = std::string(mpp_slots[seat].name) + " (" + race_name(mpp_slots[seat].race) + ")";
    else if (from_host(from))
        who = "The host";
    log_error_line("MPP: %s reloads the network game from slot %d; this machine leaves the game to load it",
                   who.c_str(), slot);
    mpp_leave_game("the game is reloaded");
    // The game here is over: nothing of it is played on, and the load screen's Cancel goes to the
    // Battles screen, not back to a map whose other sides nobody plays.
    game_state.flags |= GF_NO_WORLD;
    char text[POPUP_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%s is reloading the network game from slot %d.\nLoad slot %d here to play on.",
                  who.c_str(), slot, slot);
    log_error_line("MPP message: %s", text);
    if (!popup_sm) return;
    popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
    popup_sm->popup_set_icon(-1);
    popup_sm->popup_set_autoclose(0);
    popup_sm->popup_set_text(text);
    popup_sm->switch_to();
}

} // namespace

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
    // The host's word that it drops this machine is followed by the drop itself, before anything
    // else of the host's: where another message of the host's comes instead, the host kept this
    // machine, and a later loss of the session is told as the loss it is.
    if (dropped_by_host && from_host(from) && !(type == MPP_DESYNC && m.get(MO_P3) == DESYNC_DROPPED))
        dropped_by_host = false;
    // On the host: what another machine sends to a player of a third machine is checked here as
    // what it sends to every player is, and passed on to that player alone; it is not replayed here.
    // Another machine sends a single machine nothing but the answers to its messages.
    if (is_host() && to != 0 && to != mpp_local_id && from != mpp_local_id) {
        if (type != MPP_REPLY) {
            reject(&m, "a message for one machine alone from a machine that is not the host");
            return 0;
        }
        if (from == to) {
            reject(&m, "a reply to its own message");
            return 0;
        }
        // A reply to a machine that left or was dropped meanwhile is late, not wrong: where it answers
        // a message still held of that machine, once, it goes nowhere and counts against no one;
        // given in order, it is still its machine's progress.
        if (dropped_players.count(to) || !in_session(to)) {
            const char* why = nullptr;
            if (!note_late_answer(from, to, m, &why)) reject(&m, why);
            return 0;
        }
        if (find_player_slot(from) < 0 || find_player_slot(to) < 0) {
            reject(&m, "a reply between machines that play no race");
            return 0;
        }
        // It answers a message that the host passed on from that machine, once, and says what the
        // host's own answer says; one that says another world is the replier's difference, and goes
        // no further.
        const char* why = nullptr;
        MppMessage own;
        MppMessage echo;
        uint32_t replied_before = 0;
        const ReplyVerdict verdict = check_relayed_reply(from, to, m, &own, &why, &echo, &replied_before);
        if (verdict == REPLY_REFUSED) {
            reject(&m, why);
            return 0;
        }
        // What the reply says is weighed with every other machine's answer to the message once all
        // came: a machine is blamed only where the others agree against it.
        note_answer(to, echo, replied_before, from, m);
        // The answer to another player's end of turn carries the answering machine's checksum.
        if (m.get(MO_WORLD_CHECKSUM_SET) == 1 && in_game())
            mpp_note_end_turn_checksum(to, m.get(MO_SERIAL), from, m.get(MO_WORLD_CHECKSUM));
        // A reply that says another world than both the message and the host's answer goes no
        // further: the machine it answers would take it for its own difference.
        if (verdict == REPLY_DIFFERS || !mpp_dplay || dropped_players.count(from) || dropped_players.count(to))
            return 0;
        mpp_dplay->ForwardTo(from, to, m.bytes.data(), MPP_MSG_SIZE);
        return 0;
    }
    // On the host: another machine's reply to a message of a machine that left before the reply
    // could go to it (its machine learnt of the departure first). It goes no further.
    if (is_host() && type == MPP_REPLY && m.get(MO_LEFT_SENDER) != 0 && from != mpp_local_id) {
        const auto sender = static_cast<net::DPID>(m.get(MO_LEFT_SENDER));
        if (sender == from) {
            reject(&m, "a reply to its own message");
        } else if (to != mpp_local_id || sender == mpp_local_id ||
                   (in_session(sender) && !dropped_players.count(sender))) {
            reject(&m, "a reply for a machine that is still there, sent to the host");
        } else if (const char* why = nullptr; !note_late_answer(from, sender, m, &why)) {
            reject(&m, why);
        }
        return 0;
    }
    if (type == MPP_DESYNC) {
        if (from_host(from) && in_game()) {
            // The host drops this machine for an answer it owed too long: the loss of the session
            // that follows is told as that.
            if (m.get(MO_P3) == DESYNC_DROPPED && to != 0 && to == mpp_local_id) {
                log_error_line("MPP: the host drops this machine for an answer it owed longer than %d s",
                               static_cast<int>(MPP_OWED_MS / 1000));
                dropped_by_host = true;
                return 0;
            }
            // The host found this machine's world different from its own: this machine leaves.
            if (m.get(MO_P3) == DESYNC_LEAVE && to != 0 && to == mpp_local_id) {
                log_error_line("MPP desync reported: the host found this machine's world different (checksum %d "
                               "there)",
                               m.get(MO_P2));
                leave_for_desync(true);
                return 1;
            }
            // The host's world at an end of turn, to a machine that watches: one whose own world
            // differed there leaves.
            if (m.get(MO_P3) == DESYNC_VERDICT && to != 0 && to == mpp_local_id) {
                if (mpp_local_slot >= 0) {
                    reject(&m, "the host's word for a watcher, to a machine that plays");
                    return 0;
                }
                take_verdict(m);
                return in_game() ? 0 : 1;
            }
            // The machine of a side left or was dropped: the computer plays the side from here.
            if (m.get(MO_P3) == DESYNC_TAKEN_OVER && to == 0) {
                if (!is_host()) side_taken_over(m);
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
    if (is_host() && to == 0 && from != mpp_local_id && type != MPP_REPLY && type != MPP_NULL_MSG && mpp_dplay) {
        // A sender that would take a slot of its ring whose message others have still to answer
        // sent more than its ring holds: the message goes nowhere, and the answers still count.
        if (!ring_slot_free(from, m)) {
            reject(&m, "more messages than its ring holds before their answers came");
            return 0;
        }
        mpp_dplay->Forward(from, m.bytes.data(), MPP_MSG_SIZE);
        note_passed_on(from, m);
    }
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
            // The landing takes the selected unit as its transport: when the named one could not
            // be selected, another unit that is selected must not land in its place.
            if (unit != game_state.selected_unit) return report_exception(3992);
            // A transport that cannot land is refused once, here; the landing would refuse it again.
            MapRecord* planet = nullptr;
            if (!lu_able_to_land(unit, &planet)) return report_exception(4005);
            lu_drop_transport(m.get(MO_P0));
        });
        break;
    case MPP_END_TURN:
        guarded(9279, "handle_message", [&] {
            // The answer says this machine's checksum of the world at the same point, for the host
            // to tell which machine differs. The last move is settled first, as the sender settled
            // it: where a computer plays, the host settles it whenever its player picks a unit,
            // also one it then leaves where it stands, which no other machine hears of.
            settle_last_move();
            MppMessage answer = m;
            if (m.get(MO_WORLD_CHECKSUM_SET) == 1) answer.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
            send_reply(from, answer);
            if (current_map == &space_map && (game_state.flags & GF_SPARE_11)) map_screen_port().message_ticker_stop();
            net_trace_end_of_turn(player_now());
            if (m.get(MO_WORLD_CHECKSUM_SET) == 1) {
                note_own_end_turn(from, m.get(MO_SERIAL));
                mpp_check_world(from, m.get(MO_WORLD_CHECKSUM));
                if (is_host()) {
                    mpp_note_end_turn_checksum(from, m.get(MO_SERIAL), mpp_local_id, mpp_world_checksum());
                    mpp_note_end_turn_checksum(from, m.get(MO_SERIAL), from, m.get(MO_WORLD_CHECKSUM));
                    if (!in_game()) return;
                }
            }
            if (m.get(MO_CONQUEST) == 1) {
                // The conquest found while the turn was replayed is entered here, where its
                // player entered it; the turn itself goes on after it.
                if (game_state.ground_player_state == TC_PLANET_CONQUERED)
                    set_main_state(st_turn_control);
                else
                    log_bounded("conquest not found", "MPP: a conquest was announced that this machine did not find");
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
                // A selection without its move table (a file keeps a selection, never the table)
                // gets the table here, and stays selected, as the move itself does.
                if (movement_unit != unit) {
                    mvmnt_select_unit(unit, 0);
                    game_state.selected_unit = unit;
                }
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
            // The landing of more transports goes back to space as it did on the sender, with the
            // landing mode on, so that the transport is selected on the map it is on, and the
            // return to the ground war afterwards goes back to the planet's turn as there.
            if (starts_landing_more(unit)) {
                game_state.flags |= GF_LANDING_MODE;
                return_to_space(1);
            }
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
            // The sender settled the pending move as it let go of the unit: settle it here too.
            if (get_last_moved_unit()) update_visibility_after_move();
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
            host_war_setup = game_state.war_setup;
            host_war_setup_held = read_war_setup_message(m, host_war_setup);
            war_map_variant = m.get(MO_WAR_MAP_VARIANT);
            dump_war_setup(host_war_setup);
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
    case MPP_RELOAD_GAME:
        guarded(9288, "handle_message", [&] { reload_announced(from, m.get(MO_P0)); });
        stop = 1;
        break;
    case MPP_GAME_PARAMS:
        mpp_take_host_game_params(m);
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
        departures_held.erase(id);
        // The others learn it at this point of the host's order, and handle it at the same point.
        if (is_host() && mpp_dplay) mpp_dplay->ForwardDeleted(id);
        if (is_host() && id == refused_world_id) refused_world_id = 0;
        refused_count.erase(id);
        chat_allowance.erase(id);
        forget_passed_on(id);
        // A watcher that leaves lowers the count that saves record only as far as the watchers that
        // stay: those that came to a reload besides the saved game's never raise it.
        if (mpp_watchers.erase(id) && !mpp_reconnecting)
            game_state.net_watchers = std::min(game_state.net_watchers, static_cast<int32_t>(mpp_watchers.size()));
        const int slot = find_player_slot(id);
        mpp_free_player_slots(id);
        player_left(slot);
        // The answers that waited for it are weighed without it.
        recheck_answers();
        return;
    }
    case net::DPSYS_DELETEGROUP:
        log("MPP System Message: DPSYS_DELETEGROUP\n");
        return;
    case net::DPSYS_SESSIONLOST:
        log("MPP System Message: DPSYS_SESSIONLOST\n");
        session_lost_held = false;
        if (size >= 8 && word(1) == net::LOST_DROPPED_SILENT) dropped_by_host = true;
        if (mpp_reconnecting) {
            // A reloaded game that has not begun is not played on alone: the reconnection ends, and
            // says why (the host's word that its player gave up came first, if it did).
            log_error_line("MPP: the session was lost before the reloaded game began");
            if (mpp_reconnect_host_gone == HOST_HERE) mpp_reconnect_host_gone = HOST_LEFT;
            return;
        }
        if (!mpp_game_begun && !mpp_setup_lost) {
            // Before the start nothing is played alone: the machine is told, on whatever screen.
            mpp_setup_lost = 1;
            log_error_line("MPP: the session was lost before the game began");
            post_notice(SETUP_LOST_NOTICE);
        }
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

// On the host, as a message comes from the session, in the order its machine sent it (chat lines are
// handled ahead of what waits meanwhile): one that is not numbered as that machine numbers its
// messages is refused and counted here, and goes no further.
bool refused_on_arrival(net::DPID from, const uint8_t* bytes, uint32_t size) {
    if (from == 0 || size != MPP_MSG_SIZE || !is_host()) return false;
    MppMessage m;
    std::memcpy(m.bytes.data(), bytes, MPP_MSG_SIZE);
    if (numbered_in_order(from, m)) return false;
    log_received(from);
    handling_from = from;
    reject(&m, "a message numbered out of its machine's order");
    return true;
}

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

// A reply to a message of this machine's own: it is weighed against the copy kept in the ring, and
// changes nothing in the game.
bool is_own_reply(net::DPID from, net::DPID to, const uint8_t* bytes, uint32_t size) {
    if (from == 0 || to == 0 || to != mpp_local_id || size != MPP_MSG_SIZE) return false;
    MppMessage m;
    std::memcpy(m.bytes.data(), bytes, MPP_MSG_SIZE);
    return m.type() == MPP_REPLY;
}

// On the host: a reply of one machine to another's message, which the host checks and passes on; it
// changes nothing in the game.
bool is_passed_reply(net::DPID from, net::DPID to, const uint8_t* bytes, uint32_t size) {
    if (!is_host() || from == 0 || to == 0 || to == mpp_local_id || size != MPP_MSG_SIZE) return false;
    MppMessage m;
    std::memcpy(m.bytes.data(), bytes, MPP_MSG_SIZE);
    return m.type() == MPP_REPLY;
}

// A system message kept in order for the game: what it says of the answers still owed counts now.
// A machine that left answers nothing more, and after the session's loss no machine does.
void note_held_system_message(const uint8_t* bytes, uint32_t size) {
    const auto word = [&](uint32_t i) -> uint32_t {
        const uint8_t* p = bytes + 4 * i;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    };
    if (size >= 8 && word(0) == net::DPSYS_DELETEPLAYER && word(1) != 0) {
        departures_held.insert(word(1));
        mpp_write_off_replies(find_player_slot(word(1)));
    } else if (size >= 4 && word(0) == net::DPSYS_SESSIONLOST) {
        session_lost_held = true;
        // The host dropped this machine: that is told first, and nothing held of the game it no
        // longer plays is replayed before or after it.
        if (size >= 8 && word(1) == net::LOST_DROPPED_SILENT) {
            held_messages.clear();
            departures_held.clear();
        }
    }
}

// While the game cannot replay messages: takes what the session holds, shows the chat lines now,
// counts the replies to this machine's own messages now (on the host, checks and passes on those
// between two other machines too), and keeps the rest in order for the map's wait. A reply left
// waiting would not be counted while this machine plays on (the host's computer sides through a
// long war on a planet): its sender would wait for it, and the host take its machine for one that
// does not answer. 1 when the session holds nothing more, 0 when the held messages reached their
// bound (`limit`) first, -1 on a failure.
int take_chat_lines_early(size_t limit = HELD_LIMIT) {
    while (mpp_dplay && held_messages.size() < limit) {
        uint8_t buffer[RECEIVE_BUFFER_SIZE];
        uint32_t size = sizeof buffer;
        net::DPID from = 0, to = 0;
        const int result = receive_next(from, to, buffer, size);
        if (result < 0) return result;
        if (result == 0) return 1;
        if (from != 0 && dropped_players.count(from)) continue;
        if (refused_on_arrival(from, buffer, size)) continue;
        // A message of the game: the game goes on elsewhere while this machine waits.
        if (from != 0 && !is_plain_chat(from, buffer, size)) last_progress_ms = mpp_now_ms();
        if (is_plain_chat(from, buffer, size) || is_own_reply(from, to, buffer, size) ||
            is_passed_reply(from, to, buffer, size)) {
            log_received(from);
            handle_message(from, buffer, size, to);
            continue;
        }
        if (from == 0) note_held_system_message(buffer, size);
        held_messages.push_back(HeldMessage{from, to, std::vector<uint8_t>(buffer, buffer + size)});
    }
    return 0;
}

// On the host, once the session held nothing more: the machines that owe answers past the limit go.
void drop_overdue_when_taken(int taken) {
    if (taken == 1) drop_overdue();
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
    departures_held.clear();
    session_lost_held = false;
    host_war_setup_held = false;
}

namespace mpp_hnd {

std::set<net::DPID> departures_held;
bool session_lost_held = false;
uint64_t last_progress_ms = 0;
bool dropped_by_host = false;

void serve_while_sending() {
    if (!mpp_dplay || !mpp_player_created) return;
    // The pass may run inside the handling of another message (a message sent while one is
    // replayed): the machine that handling names is given back.
    const net::DPID handling = handling_from;
    drop_overdue_when_taken(take_chat_lines_early());
    handling_from = handling;
}

} // namespace mpp_hnd

size_t mpp_held_message_count() {
    return held_messages.size();
}

bool mpp_drop_waits() {
    if (!mpp_dplay || !(game_state.flags & GF_NETWORK) || mpp_reconnecting) return false;
    if (mpp_dplay->DroppedByHost()) return true;
    // Taken from the session already: the drop stands first among the held messages.
    if (held_messages.empty() || held_messages.front().from != 0) return false;
    const std::vector<uint8_t>& b = held_messages.front().bytes;
    const auto word = [&b](size_t i) {
        return b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (static_cast<uint32_t>(b[4 * i + 3]) << 24);
    };
    return b.size() >= 8 && word(0) == net::DPSYS_SESSIONLOST && word(1) == net::LOST_DROPPED_SILENT;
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
        const int taken = take_chat_lines_early();
        drop_overdue_when_taken(taken);
        return taken < 0 ? taken : 0;
    }
    if (mpp_polling) report_exception(3500);
    mpp_polling = 1;
    struct Clear {
        ~Clear() { mpp_polling = 0; }
    } clear;
    if ((game_state.flags & GF_NETWORK) && !mpp_reconnecting) {
        // On the host: a departed side is taken over, and played on, once its point has come.
        play_on_departed_sides();
        if (!replay_open()) return 0;
    }
    for (int taken = 0; taken < MPP_MESSAGES_PER_POLL; ++taken) {
        uint8_t buffer[RECEIVE_BUFFER_SIZE];
        uint32_t size = sizeof buffer;
        net::DPID from = 0, to = 0;
        if (!held_messages.empty()) {
            // Before each held message, what the session brought meanwhile is taken behind the held
            // ones, so that the host's drop of this machine is told before anything more is replayed:
            // it may have come while the message before was shown at a person's pace, or while the
            // program was stopped. The bytes waiting in the socket are read first. One more than the
            // bound is taken, since one held message leaves now: a full store still hears the drop.
            if (mpp_dplay) mpp_dplay->service_io();
            const int result = take_chat_lines_early(HELD_LIMIT + 1);
            if (result < 0) return result;
        }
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
            // Everything the session held was handled, the answers with it.
            if (result == 0 && mpp_dplay) drop_overdue();
            if (result <= 0) return result;
            if (!(from != 0 && dropped_players.count(from)) && refused_on_arrival(from, buffer, size)) continue;
        }
        // What a machine the host dropped sent before is not handled, nor logged.
        if (from != 0 && dropped_players.count(from)) continue;
        log_received(from);
        if (from == 0) {
            handle_system_message(buffer, size);
            // A player who left or the lost session may have ended a turn; a machine that goes on
            // alone has left its session.
            if (leave_event_loop || !mpp_dplay) return 0;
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
        // F5 or Esc pressed while that move was shown acts before the next one is replayed: the rest
        // waits for the next poll, after the event loop's pass that serves the key. (A burst of the
        // computer's ground war would otherwise be replayed whole first, for a minute or more.)
        if (keys_wait_after_move) return 0;
    }
    // The rest waits for the next poll.
    return 0;
}
