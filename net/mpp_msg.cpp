// The message, the ring of sent copies, the sending variants, the seed, the reply and the
// comparison of a reply with its copy.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_script.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/validation.h"

int32_t MppMessage::get(int offset) const {
    if (offset < 0 || offset + 4 > MPP_MSG_SIZE) return 0;
    const uint8_t* p = bytes.data() + offset;
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void MppMessage::set(int offset, int32_t value) {
    if (offset < 0 || offset + 4 > MPP_MSG_SIZE) return;
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(v >> (8 * i));
}

void MppMessage::set_text(int offset, int size, const char* text) {
    if (offset < 0 || size <= 0 || offset + size > MPP_MSG_SIZE) return;
    std::memset(bytes.data() + offset, 0, static_cast<size_t>(size));
    if (!text) return;
    const size_t n = strnlen(text, static_cast<size_t>(size - 1));
    std::memcpy(bytes.data() + offset, text, n);
}

bool MppMessage::text_terminated(int offset, int size) const {
    if (offset < 0 || size <= 0 || offset + size > MPP_MSG_SIZE) return false;
    return std::memchr(bytes.data() + offset, 0, static_cast<size_t>(size)) != nullptr;
}

std::string MppMessage::text(int offset, int size) const {
    if (!text_terminated(offset, size)) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

const char* mpp_type_name(int type) {
    static const char* const names[MPP_TYPE_LIMIT] = {
        "MPP_ATTACK",
        "MPP_DROP_TRANSPORT",
        "MPP_END_TURN",
        "MPP_GOTO_GROUND",
        "MPP_GOTO_SPACE",
        "MPP_LAUNCH_TRANSPORT",
        "MPP_LOAD_UNIT",
        "MPP_MOVE_UNIT",
        "MPP_NEXT_UNIT",
        "MPP_NULL_MSG",
        "MPP_REQUEST_RACE",
        "MPP_PURCHASE",
        "MPP_REPAIR",
        "MPP_REPLACEMENTS",
        "MPP_REPLY",
        "MPP_SELECT",
        "MPP_START_GAME",
        "MPP_SUPPLY",
        "MPP_UNDO_MOVE",
        "MPP_UPGRADE",
        "MPP_UNLOAD_UNIT",
        "MPP_UNSELECT",
        "MPP_CHAT",
        "MPP_DISBAND",
        "MPP_NAME_UNIT",
        "MPP_EXPLORE_ASTEROID",
        "MPP_RECON_PLANET",
        "MPP_GENERATE_PATH",
        nullptr,
        "MPP_GIFT",
        "MPP_WAR_SETUP",
        "MPP_START_WAR",
        "MPP_SAVE_GAME",
        "MPP_GAME_PARAMS",
        "MPP_DESYNC",
        "MPP_RELOAD_GAME",
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return type >= 0 && type < MPP_TYPE_LIMIT ? names[type] : nullptr;
}

// Types that the receivers do not answer: their slots expect no reply, so that reusing the slot
// later is no reason for a report.
bool mpp_answered(int type) {
    switch (type) {
    case MPP_LAUNCH_TRANSPORT:
    case MPP_NULL_MSG:
    case MPP_REQUEST_RACE:
    case MPP_CHAT:
    case MPP_DISBAND:
    case MPP_EXPLORE_ASTEROID:
    case MPP_RECON_PLANET:
    case MPP_GENERATE_PATH:
    case MPP_WAR_SETUP:
    case MPP_SAVE_GAME:
    case MPP_GAME_PARAMS:
    case MPP_DESYNC:
    case MPP_RELOAD_GAME:
        return false;
    default:
        return true;
    }
}

namespace {

const MapRecord* map_of_index(int32_t index) {
    if (index < 0) return &space_map;
    return index < planet_count ? &planets[index] : nullptr;
}

// The machines that answered the claim in each slot of the ring: a machine that takes a claim
// answers it once, whether or not it holds a race slot (the host of a reloaded game holds none until
// every other machine is back).
std::array<std::vector<net::DPID>, MPP_RING_SIZE> claim_answers;

// Whether this is the first answer of `from` to the claim in ring slot `sequence`; it is noted.
bool first_claim_answer(int32_t sequence, net::DPID from) {
    std::vector<net::DPID>& answered = claim_answers[static_cast<size_t>(sequence)];
    if (std::find(answered.begin(), answered.end(), from) != answered.end()) return false;
    answered.push_back(from);
    return true;
}

void log_send_result(const char* format, int result) {
    stream_printf(main_log, format, dplay_error_name(result));
    if (main_log) main_log->flush();
}

int next_ring_slot() {
    return ((mpp_next_slot % MPP_RING_SIZE) + MPP_RING_SIZE) % MPP_RING_SIZE;
}

// Whether this machine can still hear the answers owed to a copy: in a network game on a session
// that is neither gone nor lost, from machines that still owe them.
bool answers_can_come(const MppSentCopy& copy) {
    return mpp_dplay && (game_state.flags & GF_NETWORK) && !mpp_hnd::session_lost_held &&
           mpp_hnd::owed_slots(copy) != 0;
}

// Waits until the next slot of the ring holds no message that still waits for answers: this machine
// never takes the place of a copy whose late answers would then be refused and counted against the
// honest machine that gave them. The slot is read again after every pass, since what the pass
// handles may send messages of its own.
void await_next_slot() {
    const uint64_t started = mpp_now_ms();
    bool waited = false;
    // Nothing is replayed while this machine waits in the middle of an action: a poll that some
    // handler runs meanwhile handles nothing.
    const int polling = mpp_polling;
    struct Restore {
        int value;
        ~Restore() { mpp_polling = value; }
    } restore{polling};
    for (;;) {
        MppSentCopy& copy = mpp_ring[next_ring_slot()];
        if (copy.replies_outstanding <= 0) break;
        if (!answers_can_come(copy)) {
            copy.replies_outstanding = 0;
            break;
        }
        // Given up only once the game stood still that long: a machine that answers in order
        // behind others that show what they show at a person's pace keeps this machine waiting
        // for as long as they take, and the host drops one that stops.
        const uint64_t since = std::max(started, mpp_hnd::last_progress_ms);
        if (mpp_now_ms() > since && mpp_now_ms() - since > MPP_SEND_WAIT_LIMIT_MS) {
            log_error_line("MPP: the answers to message %d never came; this machine sends on",
                           copy.message.get(MO_SERIAL));
            copy.replies_outstanding = 0;
            break;
        }
        if (!waited) {
            mpp_hnd::log_bounded("sender waits", "MPP: a message waits for the answers that its ring slot still owes");
            waited = true;
            mpp_polling = 1;
        }
        mpp_dplay->service_io();
        mpp_hnd::serve_while_sending();
        // The window is served as the pump serves it (one of its messages, the pointer, the music),
        // so that a desktop never takes it for one that stopped answering while this machine waits
        // for a slow one; its presses are ignored meanwhile. Not inside a pump step, whose window
        // message is still being handled.
        if (!busy_latch) yield_messages(0);
        if (copy.replies_outstanding <= 0 || !answers_can_come(copy)) continue;
        if (mpp_while_waiting)
            mpp_while_waiting();
        else if (mpp_dplay)
            mpp_dplay->wait_io(10);
    }
}

} // namespace

MppSentCopy& mpp_alloc_msg(int type) {
    await_next_slot();
    const int slot = next_ring_slot();
    MppSentCopy& copy = mpp_ring[slot];
    if (copy.replies_outstanding > 0) report_exception(3468);
    mpp_next_slot = slot + 1 >= MPP_RING_SIZE ? 0 : slot + 1;
    copy.message.bytes.fill(0);
    copy.message.set(MO_TYPE, type);
    copy.message.set(MO_SEQUENCE, slot);
    copy.message.set(MO_SERIAL, mpp_serial++);
    copy.sequence = slot;
    claim_answers[static_cast<size_t>(slot)].clear();
    copy.replied_mask = 0;
    copy.sent_to = 0;
    copy.awaited_mask = 0;
    copy.sent_ms = mpp_now_ms();
    copy.order = mpp_hnd::take_order();
    mpp_put_ai_savings(copy.message);
    return copy;
}

int mpp_dp_send(const MppMessage& message, net::DPID to) {
    if (!mpp_dplay) {
        report_exception(3455);
        return 0;
    }
    const int result = mpp_dplay->Send(mpp_local_id, to, net::DPSEND_GUARANTEE, message.bytes.data(), MPP_MSG_SIZE);
    if (result == net::DPERR_INVALIDPLAYER) return 0;
    if (result == net::DPERR_NOCONNECTION) {
        // The link to the host is gone (its program ended, or it dropped this machine): the message
        // goes nowhere, and the session's loss is what the player is told. No fault of this program.
        mpp_hnd::log_bounded("no session to send in",
                             "MPP: a message could not be sent: the session is gone (DPERR_NOCONNECTION)");
        return 0;
    }
    if (result != net::DP_OK) {
        log_send_result("DP->Send result = %s\n", result);
        report_exception(3456);
        return 0;
    }
    // A copy of the ring remembers whom it went to (a reply from any other machine is refused) and
    // whose answers it awaits: the machines that can give them (not one that left, was dropped, or
    // whose messages this machine no longer handles).
    const bool answered = mpp_answered(message.type());
    const uint32_t answering = answered ? mpp_hnd::answering_slots(to) : 0;
    for (MppSentCopy& copy : mpp_ring)
        if (&copy.message == &message) {
            copy.sent_to = to;
            copy.awaited_mask = answering;
        }
    mpp_dplay->service_io();
    if (to != 0) return answered ? 1 : 0;
    return std::popcount(answering);
}

int mpp_broadcast(const MppMessage& message) {
    return mpp_dp_send(message, 0);
}

void mpp_sync_seed(MppMessage& message) {
    int last = 0;
    random_info(nullptr, nullptr, &last, 1);
    // A seed of 0 would mean "none" on the wire, and the machines would go on from states of their
    // own: a last draw of 0 gives the seed 1 instead.
    const int seed = last != 0 ? last : 1;
    message.set(MO_SEED, seed);
    mpp_apply_seed(seed);
}

void mpp_apply_seed(int seed) {
    // The state and the counters alike, so that sender and receivers go on with the same numbers
    // and count and fold the same draws from here.
    seed_random(seed);
    RandomSnapshot s = random_save();
    s.count = 0;
    s.checksum = 0;
    s.last = static_cast<uint32_t>(seed);
    random_restore(s);
}

void mpp_set_unit_fields(MppMessage& message, const Unit* unit) {
    if (!unit) return;
    net_script_before_unit_message(unit);
    message.set(MO_UNIT_ID, unit->id);
    const MapRecord* map = unit->map;
    if (!map) {
        message.set(MO_UNIT_MAP, -1);
        message.set(MO_UNIT_MAP_CHECKSUM, 0);
        return;
    }
    message.set(MO_UNIT_MAP, map == &space_map ? -1 : map->index);
    message.set(MO_UNIT_MAP_CHECKSUM, state_checksum.checksum_units(map, -1, -1));
}

namespace {

template <typename Fill> void send_variant(int code, int type, Fill fill) {
    guarded(code, "mpp_send_msg", [&] {
        MppSentCopy& copy = mpp_alloc_msg(type);
        fill(copy.message);
        copy.replies_outstanding = mpp_broadcast(copy.message);
    });
}

// Every game action carries a fresh seed: the computer players drawn on the host alone, and any
// draw made before, are then no reason for the machines to differ in what the action draws.
bool seeded(int type) {
    return mpp_answered(type) && type != MPP_REPLY && type != MPP_SELECT && type != MPP_NEXT_UNIT &&
           type != MPP_UNSELECT;
}

} // namespace

void mpp_send_msg(int type) {
    send_variant(9291, type, [&](MppMessage& m) {
        if (seeded(type)) mpp_sync_seed(m);
    });
}

void mpp_send_msg(int type, Unit* unit) {
    send_variant(9292, type, [&](MppMessage& m) {
        mpp_set_unit_fields(m, unit);
        if (seeded(type)) mpp_sync_seed(m);
    });
}

void mpp_send_msg(int type, MapRecord* map) {
    send_variant(9293, type, [&](MppMessage& m) {
        m.set(MO_MAP_INDEX, !map || map == &space_map ? -1 : map->index);
        if (seeded(type)) mpp_sync_seed(m);
    });
}

void mpp_send_msg(int type, Unit* unit, int value) {
    send_variant(9294, type, [&](MppMessage& m) {
        mpp_set_unit_fields(m, unit);
        m.set(MO_P0, value);
        if (seeded(type)) mpp_sync_seed(m);
    });
}

void mpp_send_msg_value(int type, int value) {
    send_variant(9295, type, [&](MppMessage& m) {
        m.set(MO_P0, value);
        if (seeded(type)) mpp_sync_seed(m);
    });
}

void mpp_send_msg(int type, int value, const char* text) {
    send_variant(9296, type, [&](MppMessage& m) {
        m.set(MO_P0, value);
        m.set_text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE, text);
    });
}

void mpp_send_msg(int type, Unit* unit, Unit* other) {
    send_variant(9297, type, [&](MppMessage& m) {
        mpp_set_unit_fields(m, unit);
        if (other) m.set(MO_TARGET_ID, other->id);
        mpp_sync_seed(m);
    });
}

void mpp_send_msg(int type, int p0, int p1, int p2, int p3) {
    send_variant(9335, type, [&](MppMessage& m) {
        m.set(MO_P0, p0);
        m.set(MO_P1, p1);
        m.set(MO_P2, p2);
        m.set(MO_P3, p3);
    });
}

void send_reply(net::DPID from, const MppMessage& message) {
    MppMessage reply = message;
    reply.set(MO_TYPE, MPP_REPLY);
    if (const int32_t id = reply.get(MO_UNIT_ID); id != 0)
        if (const Unit* unit = find_unit_by_id(id)) {
            const MapRecord* map = unit->map;
            reply.set(MO_UNIT_MAP, !map || map == &space_map ? -1 : map->index);
            reply.set(MO_UNIT_MAP_CHECKSUM, map ? state_checksum.checksum_units(map, -1, -1) : 0);
        }
    // The host checks the other machines' replies against its own answer, sent or not.
    mpp_note_own_reply(from, reply);
    // Only the machines of human players are waited for: a machine that plays no human race (one
    // that watches, or a host of computer players alone) answers nothing; nor does a test program
    // made to stay silent.
    if (net_script_silent()) return;
    if (mpp_local_slot < 0 || mpp_local_slot >= MPP_SLOTS || !mpp_slots[mpp_local_slot].human ||
        mpp_slots[mpp_local_slot].player_id != mpp_local_id)
        return;
    if (!mpp_dplay) return;
    int result = mpp_dplay->Send(mpp_local_id, from, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE);
    // The sender left (or the host dropped it) after the message was passed on: the answer goes to
    // the host alone, which counts it as this machine's answer in its order (a machine that shows a
    // departed player's last moves is making progress) and passes it to no one.
    const net::DPID host = mpp_host_id();
    if (result == net::DPERR_INVALIDPLAYER && !mpp_hnd::is_host() && host != 0 && host != from &&
        host != mpp_local_id) {
        reply.set(MO_LEFT_SENDER, static_cast<int32_t>(from));
        result = mpp_dplay->Send(mpp_local_id, host, net::DPSEND_GUARANTEE, reply.bytes.data(), MPP_MSG_SIZE);
    }
    if (result == net::DP_OK || result == net::DPERR_INVALIDPLAYER) return;
    // The connection closed under the reply: a line about the machine it was for, counted as its
    // refused messages are, and no report of a fault here.
    char line[128];
    std::snprintf(line, sizeof line, "MPP: the reply to player %u could not be sent: %s", from,
                  dplay_error_name(result));
    mpp_hnd::log_bounded(line, line);
    mpp_hnd::count_refusal(from);
}

void handle_reply(net::DPID from, const MppMessage& reply) {
    // The slot comes from the wire: only a slot of the ring is looked at, and a reply that does not
    // answer the copy now in it (a late one, the slot taken again since) is not compared with it.
    const int32_t sequence = reply.get(MO_SEQUENCE);
    // What another machine sends wrong is refused and counted against it, not reported as a
    // fault of this program.
    if (sequence < 0 || sequence >= MPP_RING_SIZE) {
        mpp_refuse(&reply, "a reply to no message of the ring");
        return;
    }
    MppSentCopy& copy = mpp_ring[sequence];
    if (copy.sequence != sequence || copy.message.get(MO_SERIAL) != reply.get(MO_SERIAL)) {
        mpp_refuse(&reply, "a reply to a message this machine no longer holds");
        return;
    }
    // A reply counts once, from a machine that was sent the message and answers it: the one it was
    // sent to, or for a message to every player, the machine of a human player other than this one.
    // A claim is answered by the machines that take it (the host among them, whether or not it holds
    // a slot yet), each once; the answer changes nothing more, since its sender waits for none. A
    // reply to a message that gets none is refused and counted.
    if (copy.message.type() == MPP_REQUEST_RACE) {
        if ((copy.sent_to != 0 && copy.sent_to != from) || !first_claim_answer(sequence, from)) {
            mpp_refuse(&reply, "a reply to a message this machine did not send to that machine, or a second one");
            return;
        }
        // The host's answer to a reconnecting claim: the host took it.
        if (mpp_reconnecting && from == mpp_host_id() && from != mpp_local_id) mpp_claim_confirmed = 1;
        return;
    }
    if (!mpp_answered(copy.message.type())) {
        mpp_refuse(&reply, "a reply to a message that gets none");
        return;
    }
    const int slot = find_player_slot(from);
    const bool human = slot >= 0 && slot < MPP_SLOTS && slot != mpp_local_slot && mpp_slots[slot].human;
    const bool sent_there = copy.sent_to != 0 ? copy.sent_to == from : human;
    if (!sent_there || !human || (copy.replied_mask & (1u << slot))) {
        mpp_refuse(&reply, "a reply to a message this machine did not send to that machine, or a second one");
        return;
    }
    MppMessage original = copy.message;
    original.set(MO_TYPE, MPP_REPLY);
    // On the host, what the machines answered is weighed once every machine answered: every machine
    // whose answer differs from the host's is dropped; no machine is blamed on the first answer that
    // differs.
    if (mpp_hnd::is_host()) {
        mpp_hnd::note_answer(mpp_local_id, original, copy.replied_mask, from, reply);
        if (mpp_hnd::dropped_players.count(from) || !(game_state.flags & GF_NETWORK)) return;
    } else if (original.bytes != reply.bytes) {
        compare_reply(copy, reply, from);
    }
    if (copy.replies_outstanding > 0) --copy.replies_outstanding;
    copy.replied_mask |= 1u << slot;
    mpp_hnd::last_progress_ms = mpp_now_ms();
    // Only an answer that the machine owed is its progress: one awaited from it when the message went.
    if (copy.awaited_mask & (1u << slot)) mpp_hnd::note_answered(from, copy.order);
    // The answer to this machine's end of turn carries the world checksum of the machine that answers.
    if (copy.message.type() == MPP_END_TURN && reply.get(MO_WORLD_CHECKSUM_SET) == 1) {
        const int32_t serial = copy.message.get(MO_SERIAL);
        mpp_note_end_turn_checksum(mpp_local_id, serial, mpp_local_id, copy.message.get(MO_WORLD_CHECKSUM));
        mpp_note_end_turn_checksum(mpp_local_id, serial, from, reply.get(MO_WORLD_CHECKSUM));
    }
}

void compare_reply(MppSentCopy& copy, const MppMessage& reply, net::DPID from) {
    // Each reply is compared with the checksum as sent, so that one machine's difference does not
    // make the next machine's correct reply look different too.
    if (copy.message.get(MO_UNIT_MAP_CHECKSUM) == reply.get(MO_UNIT_MAP_CHECKSUM)) return;
    const int32_t map_index = copy.message.get(MO_UNIT_MAP);
    const MapRecord* map = map_of_index(map_index);
    ++mpp_desync_count;
    stream_printf(main_log, "MPP desync: message %d (%s), map %d, sent checksum %d, reply checksum %d\n",
                  copy.message.get(MO_SERIAL),
                  mpp_type_name(copy.message.type()) ? mpp_type_name(copy.message.type()) : "?", map_index,
                  copy.message.get(MO_UNIT_MAP_CHECKSUM), reply.get(MO_UNIT_MAP_CHECKSUM));
    if (main_log) main_log->flush();
    if (!map) return;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        mpp_send_msg(MPP_DESYNC, map_index, players[i].race, state_checksum.checksum_units(map, players[i].race, -1),
                     0);
}
