// Providers, sessions, the local player and the race slots through which the players of a session
// claim their races.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_setup.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/log_lines.h"
#include "shell/game_state.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/world_builder.h"

namespace {

// The format must hold exactly one %s, which takes the text; a message without a variable part is
// passed as the text with "%s" as the format. The flush puts the line in the log at once, so it is
// there even if the next network call ends the program.
void log_line(const char* format, const char* text) {
    stream_printf(main_log, format, text);
    if (main_log) main_log->flush();
}

// The whole buffer is zeroed first and at most size - 1 characters are copied, so the result is
// terminated and no bytes of an older name stay behind it: a 24-byte field keeps 23 characters. A
// null text gives an empty name. The size must be at least 1, and the text must not lie inside the
// buffer, since the zeroing would wipe it before the copy.
void copy_name(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

// The index is checked against both the number of scenarios and the size of the table, because on
// a joining machine it comes from the host's session description. Callers must expect null;
// mpp_setup_players then falls back to races 0 and 1.
const Scenario* session_scenario() {
    const int i = game_state.scenario_index;
    return i >= 0 && i < NumScen && i < MAX_SCENARIOS ? &scenario_table[i] : nullptr;
}

bool is_host() {
    return (game_state.flags & GF_HOST) != 0;
}

} // namespace

// The result points to one static buffer that the next call overwrites, so use it before asking
// for another name and do not put two calls into one log line. A code that is not in the list
// comes back as bare hexadecimal digits, 255 as "ff".
const char* dplay_error_name(int result) {
    static char buffer[40];
    const char* name = nullptr;
    switch (result) {
// The macro makes the case label and its text from the same word, so the two cannot drift apart:
// NAME(DP_OK) becomes the case net::DP_OK with the name "DP_OK".
#define NAME(x)                                                                                                        \
    case net::x:                                                                                                       \
        name = #x;                                                                                                     \
        break;
        NAME(DP_OK)
        NAME(DPERR_ALREADYINITIALIZED)
        NAME(DPERR_ACCESSDENIED)
        NAME(DPERR_ACTIVEPLAYERS)
        NAME(DPERR_BUFFERTOOSMALL)
        NAME(DPERR_CANTADDPLAYER)
        NAME(DPERR_CANTCREATEGROUP)
        NAME(DPERR_CANTCREATEPLAYER)
        NAME(DPERR_CANTCREATESESSION)
        NAME(DPERR_CAPSNOTAVAILABLEYET)
        NAME(DPERR_EXCEPTION)
        NAME(DPERR_GENERIC)
        NAME(DPERR_INVALIDFLAGS)
        NAME(DPERR_INVALIDOBJECT)
        NAME(DPERR_INVALIDPARAM)
        NAME(DPERR_INVALIDPLAYER)
        NAME(DPERR_NOCAPS)
        NAME(DPERR_NOCONNECTION)
        NAME(DPERR_NOMEMORY)
        NAME(DPERR_NOMESSAGES)
        NAME(DPERR_NONAMESERVERFOUND)
        NAME(DPERR_NOPLAYERS)
        NAME(DPERR_NOSESSIONS)
        NAME(DPERR_SENDTOOBIG)
        NAME(DPERR_TIMEOUT)
        NAME(DPERR_UNAVAILABLE)
        NAME(DPERR_UNSUPPORTED)
        NAME(DPERR_BUSY)
        NAME(DPERR_USERCANCEL)
#undef NAME
    default:
        break;
    }
    if (name)
        std::snprintf(buffer, sizeof buffer, "%s", name);
    else
        std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(result));
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Providers and sessions

bool enum_services_callback(const net::Guid& guid, const char* name, int major, int minor) {
    // False tells the caller to stop: mpp_enum_services leaves its loop when the table is full.
    if (mpp_service_count >= MPP_MAX_SERVICES) return false;
    MppService& s = mpp_services[mpp_service_count];
    s = MppService{};
    s.guid = guid;
    copy_name(s.full_name, sizeof s.full_name, name);
    char copy[80] = {};
    copy_name(copy, sizeof copy, name);
    // The short name is the full name up to the first "Connection", cut in a local copy because
    // the given text is constant. "Serial Connection" becomes "Serial " with its space kept; a
    // name without the word stays whole, up to the size of the field.
    if (char* cut = std::strstr(copy, "Connection")) *cut = 0;
    copy_name(s.short_name, sizeof s.short_name, copy);
    s.major_version = major;
    s.minor_version = minor;
    ++mpp_service_count;
    stream_printf(main_log, "Service: '%s'  %d,%d\n", name ? name : "", major, minor);
    if (main_log) main_log->flush();
    return true;
}

void mpp_enum_services() {
    if (mpp_services_enumerated) return;
    // The mark is set before the loop, so a second call adds nothing and the table does not fill
    // with duplicates.
    mpp_services_enumerated = 1;
    for (const net::ServiceProvider& p : net::service_providers())
        if (!enum_services_callback(p.guid, p.name.c_str(), p.major, p.minor)) break;
}

// The names come out in table order, so the position of a name is the index that
// MPP_select_service expects. With 5 services and a max of 3 the first 3 are given; a max of 0 or
// below gives none.
int MPP_get_services(char (*names)[24], int max) {
    const int count = std::max(0, std::min(mpp_service_count, max));
    for (int i = 0; i < count; ++i)
        copy_name(names[i], 24, mpp_services[i].short_name);
    return count;
}

namespace {

// EnumSessions calls this for the sessions it finds. The whole description is copied, not just the
// name, because MPP_join_session later opens the session from this copy and mpp_setup_players
// reads the host's choice of game from it. A null description or a full table ends the
// enumeration.
bool enum_sessions_callback(const net::SessionDesc* d) {
    if (!d || mpp_session_count >= MPP_MAX_SESSIONS) return false;
    mpp_sessions[mpp_session_count++] = *d;
    stream_printf(main_log, "Session: %s\n", d->name);
    // The user values are those that MPP_new_session writes: user[0] is 0 for a scenario, whose
    // index is then in user[1], and not 0 for a random war. In user[2], bit r stands for race r,
    // so a value of 5 lists races 0 and 2.
    if (d->user[0] == 0) {
        stream_printf(main_log, "\tSCENARIO %d\n", d->user[1]);
    } else {
        stream_printf(main_log, "\tCAMPAIGN %d\n", d->user[1]);
        for (int r = 0; r < NUM_RACES; ++r)
            if (d->user[2] & (1 << r)) stream_printf(main_log, "\t\t%s\n", race_name(r));
    }
    if (main_log) main_log->flush();
    return true;
}

} // namespace

// Selecting a service ends the session at hand, creates the provider object and fills mpp_sessions
// before it returns. It must come before MPP_new_session, MPP_join_session and MPP_create_player,
// which all work on the mpp_dplay made here.
int MPP_select_service(int index) {
    slog_print("--- MPP_select_service() ---");
    if (index < 0 || index >= mpp_service_count) {
        report_exception(3370);
        return -1;
    }
    // The closing must come before the creation: it releases and clears mpp_dplay, and so would
    // throw away the new object. A bad index has already returned above and leaves the running
    // session alone.
    mpp_close_session();
    // The full name is stored, since that is the form mpp_select_service_by_name compares; the
    // short one would not match.
    copy_name(game_state.service_name, sizeof game_state.service_name, mpp_services[index].full_name);
    int result = net::DP_OK;
    mpp_dplay = net::DirectPlayCreate(mpp_services[index].guid, &result);
    if (!mpp_dplay) {
        log_line("DirectPlayCreate failed, result = %s\n", dplay_error_name(result));
        return -1;
    }
    mpp_session_count = 0;
    result = mpp_dplay->EnumSessions(mpp_app_guid, mpp_enum_timeout_ms, enum_sessions_callback);
    // Finding no session counts as success, because a machine that wants to host needs the
    // provider but no session of others.
    if (result == net::DP_OK || result == net::DPERR_NOSESSIONS) return 0;
    log_line("DP EnumSessions failed, result = %s\n", dplay_error_name(result));
    return -1;
}

// The order is that of mpp_sessions, so a chosen position can go straight to MPP_join_session. It
// holds until the next MPP_select_service or mpp_close_session, which empty the list.
int MPP_get_sessions(char (*names)[32], int max) {
    slog_print("--- MPP_get_sessions() ---");
    const int count = std::max(0, std::min(mpp_session_count, max));
    for (int i = 0; i < count; ++i)
        copy_name(names[i], 32, mpp_sessions[i].name);
    return count;
}

// The match is exact, case included, and on the full name. The services must have been enumerated
// before, or nothing is found. The result is that of MPP_select_service, so -1 can mean an unknown
// name or a failed selection.
int mpp_select_service_by_name(const char* text) {
    if (!text) return -1;
    for (int i = 0; i < mpp_service_count; ++i)
        if (std::strcmp(mpp_services[i].full_name, text) == 0) return MPP_select_service(i);
    return -1;
}

// This looks only through the sessions that the last MPP_select_service found. If two sessions
// share a name, the first in the list is joined.
int mpp_join_session_by_name(const char* text) {
    if (!text) return -1;
    for (int i = 0; i < mpp_session_count; ++i)
        if (std::strncmp(mpp_sessions[i].name, text, sizeof mpp_sessions[i].name) == 0) return MPP_join_session(i);
    return -1;
}

namespace {

// A set-up from the screens starts as in a fresh program, whatever network game came before; a
// reloaded game that meets the others again keeps what its load gave it.
void reset_for_set_up() {
    // The full reset would also clear the network and host flags, the local player index and the
    // message serial, which a reconnecting game still needs.
    mpp_reset_network_state(mpp_reconnecting ? MPP_RESET_SESSION : MPP_RESET_ALL);
}

} // namespace

// A failure to open drops mpp_dplay, so a service must be selected again before the next attempt.
// On success the session has a host but no player yet: MPP_create_player makes that one.
int MPP_new_session() {
    slog_print("--- MPP_new_session() ---");
    if (!mpp_dplay) {
        report_exception(3372);
        return -1;
    }
    // The reset clears the session id, the slots and, in its full form, the host flag, so it must
    // run before any of them is set below.
    reset_for_set_up();
    net::SessionDesc d;
    d.app = mpp_app_guid;
    copy_name(d.name, sizeof d.name, game_state.session_name);
    d.max_players = 7;
    // This is how the joining machines learn the game: mpp_setup_players there reads user[0] as
    // the kind of game and user[1] as the scenario. For a random war no index is sent.
    d.user[0] = game_state.random_war;
    if (!game_state.random_war) d.user[1] = game_state.scenario_index;
    const int result = mpp_dplay->Open(d, net::DPOPEN_CREATESESSION);
    if (result != net::DP_OK) {
        mpp_dplay.reset();
        log_line("MPP_new_session: result = %s\n", dplay_error_name(result));
        return -1;
    }
    // The host's flag only once the session exists: a failed creation leaves this machine as it was.
    game_state.flags |= GF_HOST;
    mpp_dplay->EnableNewPlayers(true);
    // What the others send for every player is checked here before it is passed on: the host
    // gives the one order and keeps out what a machine may not send.
    mpp_dplay->HoldRelays(true);
    mpp_session_id = d.session;
    // By now the host flag is set, so the slots follow this machine's own choice in game_state and
    // not the description of a joined session.
    mpp_setup_players();
    log_line("%s", "New Session created!\n");
    return 0;
}

// The index counts in mpp_sessions as filled by the last MPP_select_service. As when hosting, a
// failed opening drops mpp_dplay, and a service must be selected again before another try.
int MPP_join_session(int index) {
    slog_print("--- MPP_join_session() ---");
    if (!mpp_dplay) {
        report_exception(3373);
        return -1;
    }
    if (index < 0 || index >= mpp_session_count) {
        report_exception(3454);
        return -1;
    }
    // The reset sets mpp_joined_session to -1, so it has to come before the index is stored
    // further down.
    reset_for_set_up();
    // This machine joins: it is not the host, whatever a reloaded game's flags say.
    game_state.flags &= ~GF_HOST;
    // The text is cleared here as well because the session-only reset of a reconnecting game
    // returns before it reaches it; an old refusal would otherwise be shown for this join.
    mpp_join_refused_text[0] = '\0';
    net::SessionDesc d = mpp_sessions[index];
    const int result = mpp_dplay->Open(d, net::DPOPEN_OPENSESSION);
    if (result != net::DP_OK) {
        mpp_dplay.reset();
        log_line("MPP_join_session: result = %s\n", dplay_error_name(result));
        // The host takes no more players: its game has begun (a player who left it cannot come
        // back into it), or every seat of the session is taken. The machine is told which.
        if (result == net::DPERR_CANTADDPLAYER) {
            // A max_players of 0 means no limit, so such a session is not reported as full. With 7
            // of 7 players the text says the game is full; with 5 of 7 the refusal is put down to
            // a game that has begun.
            const bool full = d.max_players != 0 && d.cur_players >= d.max_players;
            copy_name(mpp_join_refused_text, sizeof mpp_join_refused_text,
                      full ? "The game is full: the host takes no more players." : MPP_JOIN_GAME_BEGUN);
            log_error_line("MPP: the host refused the join: %s", mpp_join_refused_text);
        }
        return -1;
    }
    mpp_session_id = d.session;
    // This must be set before mpp_setup_players, which uses it to find the description holding the
    // host's scenario or random war.
    mpp_joined_session = index;
    // Kept with the game, so that a saved network game finds its session again.
    copy_name(game_state.join_session_name, sizeof game_state.join_session_name, d.name);
    mpp_setup_players();
    log_line("%s", "Session joined!\n");
    return 0;
}

// The new id is kept in mpp_local_id, by which the rest of the code tells this machine from the
// others. The enumeration afterwards only writes the players present to the log.
int MPP_create_player(const char* name) {
    log_line("MPP_create_player: name = %s\n", name ? name : "");
    if (!mpp_dplay) {
        report_exception(3375);
        return -1;
    }
    slog_print("--- MPP_create_player() ---");
    net::DPID id = 0;
    int result = mpp_dplay->CreatePlayer(&id, name, name);
    if (result != net::DP_OK) {
        log_line("MPP_create_player: result = %s\n", dplay_error_name(result));
        return -1;
    }
    mpp_local_id = id;
    stream_printf(main_log, "MPP_create_player: ID = %d\n", static_cast<int>(id));
    mpp_player_created = 1;
    result = mpp_dplay->EnumPlayers([](net::DPID pid, const char* formal) {
        stream_printf(main_log, "enum_players_callback - ID = %d, name = %s\n", static_cast<int>(pid),
                      formal ? formal : "");
        if (main_log) main_log->flush();
        return true;
    });
    if (result != net::DP_OK) {
        log_line("MPP_create_player: enum failed - result = %s\n", dplay_error_name(result));
        return -1;
    }
    return 0;
}

int mpp_create_player_numbered() {
    slog_print("--- MPP_create_player() ---");
    char name[16];
    // The name is the last four digits of the tick count, without leading zeros: 1234567 gives
    // "4567" and 1230042 gives "42". It is a stand-by name, and two machines may get the same one.
    std::snprintf(name, sizeof name, "%d", static_cast<int>(platform::tick_count() % 10000));
    return MPP_create_player(name);
}

// MPP_create_player must have run before, since the player to rename is the one in mpp_local_id.
int MPP_set_player_name(const char* name) {
    slog_print("--- MPP_set_player_name() ---");
    if (!mpp_dplay) {
        report_exception(3459);
        return -1;
    }
    const int result = mpp_dplay->SetPlayerName(mpp_local_id, name, name);
    if (result != net::DP_OK) {
        log_line("MPP_set_player_name: result = %s\n", dplay_error_name(result));
        return -1;
    }
    return 0;
}

int mpp_local_player() {
    return mpp_local_player_index;
}

// ---------------------------------------------------------------------------------------------
// Race slots

void mpp_setup_players() {
    // A joining machine overwrites its own choice of game with the host's, so that both sides
    // build the same slots. The host, or a machine that has joined nothing, keeps what game_state
    // holds.
    if (!is_host() && mpp_joined_session >= 0 && mpp_joined_session < MPP_MAX_SESSIONS) {
        const net::SessionDesc& d = mpp_sessions[mpp_joined_session];
        if (d.user[0] == 0) {
            game_state.random_war = 0;
            game_state.scenario_index = d.user[1];
        } else {
            game_state.random_war = 1;
        }
    }
    // Every slot is set afresh, not only those of this game: a slot of an earlier session must
    // not count as held.
    for (MppPlayerSlot& s : mpp_slots)
        s = MppPlayerSlot{};
    // The pointer is null for a random war and also for an index outside the scenario table; in
    // the second case the two slots take races 0 and 1.
    const Scenario* scenario = game_state.random_war ? nullptr : session_scenario();
    if (!game_state.random_war) {
        mpp_slot_count = 2;
        mpp_slots[0].race = scenario ? scenario->side_a : 0;
        mpp_slots[1].race = scenario ? scenario->side_b : 1;
    } else {
        mpp_slot_count = MPP_SLOTS;
        // In a random war slot i stands for race i, whereas the two slots of a scenario carry
        // whatever races its sides name.
        for (int i = 0; i < MPP_SLOTS; ++i)
            mpp_slots[i].race = i;
    }
    // Human here means open to a player, not taken: a slot counts as held only once
    // assign_race_to_player sets claimed and in_use as well.
    for (int i = 0; i < mpp_slot_count; ++i)
        mpp_slots[i].human = 1;
    mpp_local_slot = -1;
}

// A player holds one slot at a time, so claiming a new one gives up the old: player 5 moving from
// slot 1 to slot 4 leaves slot 1 empty. A slot out of range is reported and changes nothing.
// Whoever held the target slot is overwritten, so the caller must decide beforehand whether the
// claim is allowed.
void assign_race_to_player(net::DPID id, int slot, const char* name) {
    if (slot < 0 || slot >= mpp_slot_count || slot >= MPP_SLOTS) {
        report_exception(3454);
        return;
    }
    stream_printf(main_log, "assign_race_to_player(%d, %d, %s)\n", static_cast<int>(id), slot, name ? name : "");
    for (int i = 0; i < MPP_SLOTS; ++i)
        if (i != slot && mpp_slots[i].player_id == id) {
            // The race is left as it is, because it belongs to the slot and not to the player; the
            // next claim relies on it.
            MppPlayerSlot& s = mpp_slots[i];
            s.claimed = s.in_use = s.human = 0;
            s.player_id = 0;
            s.name[0] = 0;
        }
    stream_printf(main_log, "mpp_player_i = %d, name = %s\n", slot, name ? name : "");
    if (main_log) main_log->flush();
    MppPlayerSlot& s = mpp_slots[slot];
    s.claimed = 1;
    s.player_id = id;
    s.in_use = 1;
    s.human = 1;
    copy_name(s.name, sizeof s.name, name);
    // If another machine's player gets the slot this machine had, the local slot is given up. The
    // opposite case is left to the caller: a claim by the local player does not set mpp_local_slot
    // here.
    if (id != mpp_local_id && mpp_local_slot == slot) mpp_local_slot = -1;
}

// The race and the player_id stay in the slot. The old id does no harm to find_player_slot and
// mpp_machine_of_player, which also ask for claimed and in_use.
void mpp_free_player_slots(net::DPID id) {
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        MppPlayerSlot& s = mpp_slots[i];
        if (s.player_id != id) continue;
        s.name[0] = 0;
        s.claimed = s.human = s.in_use = 0;
    }
}

// On the host this is its own id, which is 0 until its player is created. Elsewhere the provider
// is asked, and without one the answer is 0.
net::DPID mpp_host_id() {
    if (is_host()) return mpp_local_id;
    return mpp_dplay ? mpp_dplay->HostPlayer() : 0;
}

// The text is for messages and gets less exact by steps: the host first, then the player whose
// race the machine's slot holds, and last the bare session id, for instance for a watcher without
// a slot.
std::string mpp_machine_name(net::DPID id) {
    char text[96];
    if (id != 0 && id == mpp_host_id()) return "the host";
    const int slot = find_player_slot(id);
    const int race = slot >= 0 ? mpp_slots[slot].race : -1;
    for (int p = 0; race >= 0 && p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (players[p].race == race) {
            std::snprintf(text, sizeof text, "the machine of player %d (%s)", p, race_name(race));
            return text;
        }
    std::snprintf(text, sizeof text, "the machine of session player %u", id);
    return text;
}

net::DPID mpp_machine_of_player(int player) {
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS) return 0;
    // Computer players belong to the host's machine, so it answers for them.
    if (!players[player].human) return mpp_host_id();
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        const MppPlayerSlot& s = mpp_slots[i];
        // Slots and players are numbered differently, so the race links the two. If no claimed
        // slot holds the race, the result is 0, which callers must take as no machine.
        if (s.in_use && s.claimed && s.race == players[player].race) return s.player_id;
    }
    return 0;
}

void mpp_write_off_replies(int slot) {
    if (slot < 0 || slot >= MPP_SLOTS) return;
    // Only a copy that awaited the slot's answer is owed one (a copy sent to another machine alone,
    // or after the machine left or was dropped, waits for the others' answers alone).
    for (MppSentCopy& copy : mpp_ring)
        if (copy.replies_outstanding > 0 && (copy.awaited_mask & (1u << slot)) && !(copy.replied_mask & (1u << slot))) {
            --copy.replies_outstanding;
            copy.replied_mask |= 1u << slot;
        }
}

void mpp_set_computer_slot(int slot) {
    if (slot < 0 || slot >= mpp_slot_count || slot >= MPP_SLOTS) return;
    MppPlayerSlot& s = mpp_slots[slot];
    // The new value is built from the old race before it is assigned, so the race survives while
    // the former player's id, name and claim are replaced by the defaults.
    s = MppPlayerSlot{s.race};
    // In use makes mpp_set_war_races and mpp_copy_slots_to_players take the slot into the game
    // although no machine has claimed it.
    s.in_use = 1;
    copy_name(s.name, sizeof s.name, "Computer");
    if (mpp_local_slot == slot) mpp_local_slot = -1;
}

// A slot counts only if it is claimed, in use and human, so one that was freed or given to the
// computer is not found even if an old id is still in it. The result is -1 for a watcher or an
// unknown id.
int find_player_slot(net::DPID id) {
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        const MppPlayerSlot& s = mpp_slots[i];
        if (s.claimed && s.in_use && s.human && s.player_id == id) return i;
    }
    return -1;
}

void mpp_set_war_races() {
    // The network war is played by the races of its slots; the set-up the player chose stays his
    // own (the War Setup screen and the preferences keep it).
    WarSetup w = game_state.war_setup;
    for (auto& present : w.race_present)
        present = 0;
    // All human races start with the highest RP among them, while computer races keep their own.
    // With humans at 300 and 500 and a computer at 900, both humans get 500 and the computer stays
    // at 900. This takes two passes, because the highest value is known only after every slot has
    // been seen.
    int highest = 0;
    for (const MppPlayerSlot& s : mpp_slots) {
        if (!s.in_use || s.race < 0 || s.race >= NUM_RACES) continue;
        w.race_present[s.race] = 1;
        w.race_human[s.race] = static_cast<int16_t>(s.human);
        if (s.human && w.RP[s.race] > highest) highest = w.RP[s.race];
    }
    for (const MppPlayerSlot& s : mpp_slots)
        if (s.in_use && s.race >= 0 && s.race < NUM_RACES && w.race_human[s.race])
            w.RP[s.race] = static_cast<uint16_t>(highest);
    play_by_war_setup(w, true);
}

// The player is looked up by race, since the slot number is not the player number. Slots not in
// use are skipped, so their players keep the human mark and name they had.
void mpp_copy_slots_to_players() {
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        const MppPlayerSlot& s = mpp_slots[i];
        if (!s.in_use) continue;
        // A race without a player in this game has no record to take the slot.
        Player* p = player_of_race(s.race);
        if (!p) continue;
        p->human = s.human;
        copy_name(p->spare_text, sizeof p->spare_text, s.name);
    }
}

// It can be called with no session open. Afterwards mpp_dplay is empty and the session list is
// gone, so a service has to be selected before anything else can be done on the network.
void mpp_close_session() {
    if (mpp_dplay) mpp_dplay->Release();
    mpp_dplay.reset();
    mpp_session_count = 0;
    mpp_reset_network_state(MPP_RESET_SESSION);
}

// The first part clears what belongs to one session and runs for both scopes; the part after the
// early return clears what belongs to the game. New state must go on the right side of that
// return, or a reconnecting game loses it or a new game inherits it.
void mpp_reset_network_state(MppResetScope scope) {
    // No answer of the session's machines comes any more: a copy that waited for one holds its slot
    // no longer (a machine of the next session never got the message).
    for (MppSentCopy& copy : mpp_ring)
        copy.replies_outstanding = 0;
    mpp_drop_held_messages();
    mpp_joined_session = -1;
    mpp_session_id = 0;
    mpp_local_id = 0;
    mpp_player_created = 0;
    for (MppPlayerSlot& s : mpp_slots)
        s = MppPlayerSlot{};
    mpp_slot_count = 0;
    mpp_local_slot = -1;
    mpp_session_broken = 0;
    mpp_claim_refused = 0;
    mpp_claim_confirmed = 0;
    mpp_refusals_made = 0;
    mpp_game_begun = 0;
    mpp_setup_lost = 0;
    mpp_watchers.clear();
    mpp_hnd::refused_world_name.clear();
    mpp_hnd::refused_world_id = 0;
    // Drops, refusals, chat rates, checksums awaited; and a new session's log counts its repeated
    // lines afresh.
    mpp_forget_machines();
    mpp_forget_unclaimed_seats();
    mpp_forget_reported_slots();
    // Here the messages kept in mpp_ring, their numbering, the local player index and the
    // reconnect outcome survive, so a game that meets the others again can go on from them.
    if (scope == MPP_RESET_SESSION) return;
    for (MppSentCopy& copy : mpp_ring)
        copy = MppSentCopy{};
    // The ring position and the serial start again together with the emptied ring, so that numbers
    // and copies match from the first message on.
    mpp_next_slot = 0;
    mpp_serial = 0;
    mpp_desync_count = 0;
    mpp_start_failed = 0;
    mpp_local_player_index = -1;
    mpp_join_refused_text[0] = '\0';
    mpp_reconnect_outcome = 0;
    mpp_reconnect_note[0] = '\0';
    mpp_host_awaited_watchers = 0;
    mpp_host_awaiting_slot = -1;
    mpp_reconnect_host_gone = HOST_HERE;
    // Since the host flag falls here, MPP_new_session can set it only after its reset.
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    game_state.net_slot = 0;
    game_state.net_slot_race = 0;
    std::memset(game_state.net_player_name, 0, sizeof game_state.net_player_name);
    game_state.net_watchers = 0;
    // The host's hiding of computer moves, supply rule and start settings held for that game only.
    give_back_player_settings();
}
