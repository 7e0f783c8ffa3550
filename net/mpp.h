// The network message layer: the 144-byte message and the ring of sent copies, the providers,
// sessions and race slots, the senders, and the poll that receives and replays the messages of the
// other machines through the same public actions that this machine's players use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "net/transport.h"

struct MapRecord;
struct Unit;
struct WarSetup;
struct GameStart;

// ---------------------------------------------------------------------------------------------
// The message

constexpr int MPP_MSG_SIZE = 144;

enum MppType : int32_t {
    MPP_ATTACK = 0,
    MPP_DROP_TRANSPORT = 1,
    MPP_END_TURN = 2,
    MPP_GOTO_GROUND = 3,
    MPP_GOTO_SPACE = 4,
    MPP_LAUNCH_TRANSPORT = 5,
    MPP_LOAD_UNIT = 6,
    MPP_MOVE_UNIT = 7,
    MPP_NEXT_UNIT = 8,
    MPP_NULL_MSG = 9,
    MPP_REQUEST_RACE = 10,
    MPP_PURCHASE = 11,
    MPP_REPAIR = 12,
    MPP_REPLACEMENTS = 13,
    MPP_REPLY = 14,
    MPP_SELECT = 15,
    MPP_START_GAME = 16,
    MPP_SUPPLY = 17,
    MPP_UNDO_MOVE = 18,
    MPP_UPGRADE = 19,
    MPP_UNLOAD_UNIT = 20,
    MPP_UNSELECT = 21,
    MPP_CHAT = 22,
    MPP_DISBAND = 23,
    MPP_NAME_UNIT = 24,
    MPP_EXPLORE_ASTEROID = 25,
    MPP_RECON_PLANET = 26,
    MPP_GENERATE_PATH = 27,
    MPP_GIFT = 29, // p0 the giving race, p1 the receiving race, p2 the RP given
    MPP_WAR_SETUP = 30,
    MPP_START_WAR = 31,
    MPP_SAVE_GAME = 32,
    MPP_GAME_PARAMS = 33,
    MPP_DESYNC = 34,
    MPP_RELOAD_GAME = 35, // p0 the slot every machine is to load
    MPP_TYPE_LIMIT = 40,
};

// Field offsets.
constexpr int MO_TYPE = 0;
constexpr int MO_SEQUENCE = 4;
constexpr int MO_SERIAL = 8;
// A reply to a message of a machine that left (or was dropped) meanwhile goes to the host alone, with
// that machine's session id here (0 in every other message): the host counts it as the answer given
// in its order, and passes it to no one.
constexpr int MO_LEFT_SENDER = 12;
constexpr int MO_SEED = 16;
constexpr int MO_UNIT_MAP = 20;
constexpr int MO_UNIT_MAP_CHECKSUM = 24;
constexpr int MO_P0 = 28;
constexpr int MO_P1 = 32;
constexpr int MO_P2 = 36;
constexpr int MO_P3 = 40;
constexpr int MO_MAP_INDEX = 44;
constexpr int MO_HEX = 48;
constexpr int MO_DESCRIPTION = 56;
constexpr int MO_DESCRIPTION_SIZE = 48;
constexpr int MO_UNIT_ID = 104;
constexpr int MO_TARGET_ID = 108;
// Texts laid over the parameters.
constexpr int MO_VERSION = 28; // the start messages' version text
constexpr int MO_VERSION_SIZE = 21;
constexpr int MO_RACE_NAME = 32; // MPP_REQUEST_RACE: the player's name, the byte at 55 always 0
constexpr int MO_RACE_NAME_SIZE = 24;
constexpr int MO_UNIT_NAME = 28; // MPP_NAME_UNIT: at most 15 characters
constexpr int MO_UNIT_NAME_SIZE = 16;
constexpr int MO_WAR_SETUP = 28; // MPP_WAR_SETUP: the 104-byte war set-up
// MPP_WAR_SETUP: the war map folder's number 1..4, drawn once by the host (0: none, each machine
// draws it from the shared generator).
constexpr int MO_WAR_MAP_VARIANT = 20;
// The start messages carry the host's settings that change the world, in the spare words: the
// whole state of the counted generator and the DEADLY races as a bit mask.
constexpr int MO_HOST_RANDOM_STATE = 112;
constexpr int MO_HOST_RANDOM_COUNT = 116;
constexpr int MO_HOST_RANDOM_CHECKSUM = 120;
constexpr int MO_HOST_RANDOM_LAST = 124;
constexpr int MO_HOST_DEADLY = 128;
constexpr int MO_HOST_SETTINGS = 132; // 1 when the words above are filled
constexpr int MO_HOST_COMPUTER_SLOTS = 136; // the race slots the host gave to computer players, as bits
// The rest of what the host's game starts from (GameStart; its DEADLY races are the mask above), in
// words that the start messages' version text leaves free.
constexpr int MO_HOST_AI_SKILL = 56;
constexpr int MO_HOST_AI_RP_PERCENT = 60;
constexpr int MO_HOST_FLAGS = 64;  // the GAME_START_FLAGS bits
constexpr int MO_HOST_FLAGS2 = 68; // the GAME_START_FLAGS2 bits
// MPP_REQUEST_RACE carries the claimant's version text in the spare words; the host's answers use
// words its name leaves free: why a claim was refused (0: not a refusal), the slot's holder, and 1
// for an entry of the host's slot table sent to a machine that joined.
constexpr int MO_CLAIM_VERSION = 112;
constexpr int MO_CLAIM_REFUSED = 44;
constexpr int MO_CLAIM_HOLDER = 48;
constexpr int MO_CLAIM_TABLE = 108;
// A claim made while a saved game reconnects carries the claimant's mpp_saved_world_checksum of its
// loaded save, and 1 in the word after it; the host refuses a claim whose world is not its own.
constexpr int MO_CLAIM_WORLD = 136;
constexpr int MO_CLAIM_WORLD_SET = 140;
enum MppClaimRefusal : int32_t { CLAIM_TAKEN = 1, CLAIM_GAME_BEGUN = 2, CLAIM_OTHER_BUILD = 3, CLAIM_OTHER_WORLD = 4 };
// MO_CLAIM_TABLE of the host's word to every machine that the saved game of the machine of
// MO_CLAIM_HOLDER (named at MO_RACE_NAME) differs from the host's. With MO_CLAIM_REFUSED 0 the word
// withdraws it: that machine left, or came back with the host's game.
constexpr int32_t CLAIM_TABLE_OTHER_WORLD = 2;
// MO_CLAIM_TABLE of the host's word, while a saved game reconnects, that it is there and holds its own
// race slot, given at MO_CLAIM_HOST_SLOT, back until every other side is back and MO_CLAIM_HOLDER
// more watching machines (0: it waits for none). MO_P0 is -1 and MO_CLAIM_REFUSED 0, so that a build
// that does not know the word drops it as a claim of no slot and changes nothing.
constexpr int32_t CLAIM_TABLE_HOST_AWAITS_WATCHERS = 3;
// MO_CLAIM_TABLE of the host's word, while a saved game reconnects, that its player gave the
// reconnection up: the session closes next, and the other machines say why. MO_P0 is -1 and
// MO_CLAIM_REFUSED 0, as above.
constexpr int32_t CLAIM_TABLE_HOST_GAVE_UP = 4;
constexpr int MO_CLAIM_HOST_SLOT = 136;
// MPP_CHAT: the sender's race at p0, the recipient's race at p1 and the line in the description
// field; a line holds at most MPP_CHAT_CHARS characters.
constexpr int MPP_CHAT_CHARS = 24;
// MPP_END_TURN carries the sender's checksum of the whole world, taken just before it was sent.
constexpr int MO_WORLD_CHECKSUM = 112;
constexpr int MO_WORLD_CHECKSUM_SET = 116; // 1 when the word above is filled
// MPP_END_TURN of a computer's ground turn: 1 when the computer leaves the planet after this ground
// turn, which the machines that replay it cannot know by themselves.
constexpr int MO_AI_LEAVES_GROUND = 120;
// MPP_END_TURN sent when the turn's player enters a conquest that its own actions brought about:
// 1 here, and the other machines enter the conquest at this point instead of ending the turn.
constexpr int MO_CONQUEST = 124;
// Every message the host sends in a computer player's turn carries that player's reserve for
// ground purchases: the computer moves points between it and its RP while it plans, on the host
// alone, and the other machines follow each move before they replay the message.
constexpr int MO_AI_SAVINGS = 128;
constexpr int MO_AI_SAVINGS_SET = 132; // 1 when the word above is filled
// MPP_DESYNC with p3 = 1, from the host to one machine: its world differs from the host's and it
// leaves the network game.
constexpr int DESYNC_LEAVE = 1;
// MPP_DESYNC with p3 = 3, from the host to every machine: the world of the machine that plays the
// race at p0 differs from the host's, and that machine leaves the network game.
constexpr int DESYNC_NAMED = 3;
// MPP_DESYNC with p3 = 5, from the host to a machine that watches: the host's world checksum (p2)
// at the end of turn that the machine of session player MO_UNIT_ID sent as its message MO_TARGET_ID
// (p0 and p1 are -1). A watcher whose own world differed there leaves the network game.
constexpr int DESYNC_VERDICT = 5;
// MPP_DESYNC with p3 = 7, from the host to one machine just before it drops that machine for an
// answer owed past MPP_OWED_MS (p0 to p2 are -1): the session's loss is then told as that drop.
constexpr int DESYNC_DROPPED = 7;
// MPP_DESYNC with p3 = 8, from the host to every machine: the machine that played the race at p0
// left the game or was dropped (p1 and p2 are -1). From this point of the order the computer plays
// that side, on every machine alike: the host plays it, the others replay it.
constexpr int DESYNC_TAKEN_OVER = 8;
// p3 = 6 is sent by no machine of this build (watchers once said their checksums with it): it is
// refused as any other report of a difference from a machine that is not the host. Nor are p3 = 2
// and 4 (the host once ended the network game with them; its world now always stands): they are
// logged and counted as any other report of a difference.

// One message, kept as its 144 bytes; the fields are read and written little-endian at their
// offsets, so the bytes on the wire are the same on every machine.
struct MppMessage {
    std::array<uint8_t, MPP_MSG_SIZE> bytes{};

    int32_t get(int offset) const;
    void set(int offset, int32_t value);
    int32_t type() const { return get(MO_TYPE); }
    // A text field: written cut to size - 1 characters and terminated; read up to the terminator,
    // empty when the field holds none (the sender did not terminate it).
    void set_text(int offset, int size, const char* text);
    bool text_terminated(int offset, int size) const;
    std::string text(int offset, int size) const;
};

// The name of a type as the logs give it ("MPP_ATTACK"); null for a type without one.
const char* mpp_type_name(int type);
// Whether the machines that receive a message of `type` answer it, and its sender waits for the answers.
bool mpp_answered(int type);

// ---------------------------------------------------------------------------------------------
// The ring of sent copies

constexpr int MPP_RING_SIZE = 150;

struct MppSentCopy {
    int32_t replies_outstanding = 0;
    int32_t sequence = 0;
    uint32_t replied_mask = 0;
    // The player it was sent to (0: every player): only that player's machine answers it.
    net::DPID sent_to = 0;
    // The race slots whose machines' answers it awaited when it was sent.
    uint32_t awaited_mask = 0;
    // When it took its slot (mpp_now_ms): the host drops a machine that owes an answer to it past
    // MPP_OWED_MS (counted from this or from the machine's answer to the message before it).
    uint64_t sent_ms = 0;
    // On the host: its place in the one order in which the host sends and passes on messages, which
    // every machine answers in (see mpp_hnd::take_order).
    uint64_t order = 0;
    MppMessage message;
};

inline MppSentCopy mpp_ring[MPP_RING_SIZE];
inline int32_t mpp_next_slot = 0;
inline int32_t mpp_serial = 0;
// Desynchronisation reports received or made (for the player's message and the logs).
inline int32_t mpp_desync_count = 0;
// Why the host refused this machine's last race claim (a MppClaimRefusal), 0 when it did not.
inline int32_t mpp_claim_refused = 0;
// On the host: the race claims it refused in this session (shown on its race-slot screen).
inline int32_t mpp_refusals_made = 0;
// Set when the network game has begun here (started or joined): the slots are claimed no more.
inline int32_t mpp_game_begun = 0;
// Set when this machine lost the session while the game was still set up (the host left, or it or
// this machine stopped answering): the set-up screen says so instead of waiting for a start that
// cannot come.
inline int32_t mpp_setup_lost = 0;
// Set when the war the host started could not be built here: this machine stays on its set-up
// screen, which says why, and no network game runs.
inline int32_t mpp_start_failed = 0;

// Takes the next ring slot and starts a message of `type` in it. A slot whose message still waits
// for answers is never taken: first the answers are awaited, while the session is served (its bytes
// moved, the replies to this machine's messages counted, chat lines shown; every other message is
// held in its order for the game, which replays nothing meanwhile). The wait ends once the answers
// came or can no longer come: the machines that owed them left or were dropped (the host drops a
// machine that owes an answer past MPP_OWED_MS), or the session is gone.
MppSentCopy& mpp_alloc_msg(int type);
// Called on every pass of that wait; tests that hold every machine in one process answer there or
// move the clock on.
inline void (*mpp_while_waiting)() = nullptr;
// Sends the 144 bytes from the local player to `to` (0: every player); the replies expected.
int mpp_dp_send(const MppMessage& message, net::DPID to);
int mpp_broadcast(const MppMessage& message);
// A fresh seed into the message, applied on this machine too.
void mpp_sync_seed(MppMessage& message);
// Seeds the counted generator with a message's seed and starts its counters again, as every machine
// does for the same message.
void mpp_apply_seed(int seed);
// Messages the session delivered while the game could not replay them wait in order (chat lines
// alone are shown at once); how many wait, and forgetting them with the session (the host's war
// set-up held for its start too).
size_t mpp_held_message_count();
void mpp_drop_held_messages();
// Whether the host dropped this machine from the game it plays and that word waits to be told: in
// the session, or held ahead of everything else.
bool mpp_drop_waits();
// The unit fields: id, map index (-1 for the space map or no map) and that map's checksum.
void mpp_set_unit_fields(MppMessage& message, const Unit* unit);

// The sending variants by parameter kind; each stores the expected replies in the slot.
void mpp_send_msg(int type);
void mpp_send_msg(int type, Unit* unit);
void mpp_send_msg(int type, MapRecord* map);
void mpp_send_msg(int type, Unit* unit, int value);
void mpp_send_msg_value(int type, int value);
void mpp_send_msg(int type, int value, const char* text);
void mpp_send_msg(int type, Unit* unit, Unit* other);
void mpp_send_msg(int type, int p0, int p1, int p2, int p3);

void send_reply(net::DPID from, const MppMessage& message);
// On the host: its own answer to a message of `sender` that it passed on, made whether or not it is
// sent; the other machines' replies to that message must say the same.
void mpp_note_own_reply(net::DPID sender, const MppMessage& reply);
void handle_reply(net::DPID from, const MppMessage& reply);
// A reply of `from` whose map checksum differs from the copy's. On the host the replier's world
// differs from the host's: it is named and dropped. Elsewhere the difference is logged and reported.
void compare_reply(MppSentCopy& copy, const MppMessage& reply, net::DPID from);
// A message from another machine that this machine refuses: logged (a line that repeats is written
// a bounded number of times, then counted) and counted against the sending machine, which the host
// drops, and every other machine stops handling, once it sent too many.
void mpp_refuse(const MppMessage* message, const char* why);
// On the host: the world checksum that machine `machine` had at the end of turn that player
// `sender` sent as message `serial`; once every player's machine said its own, the machine that
// differs leaves, or, when the host differs from all the others, the network game ends.
void mpp_note_end_turn_checksum(net::DPID sender, int32_t serial, net::DPID machine, int32_t checksum);

// ---------------------------------------------------------------------------------------------
// Providers, sessions and race slots

struct MppService {
    net::Guid guid{};
    char full_name[40] = {};
    char short_name[24] = {};
    int32_t major_version = 0;
    int32_t minor_version = 0;
};

struct MppPlayerSlot {
    int32_t race = 0;
    char name[40] = {};
    int32_t human = 0;
    int32_t in_use = 0;
    int32_t claimed = 0;
    net::DPID player_id = 0;
};

constexpr int MPP_MAX_SERVICES = 4;
constexpr int MPP_MAX_SESSIONS = 8;
constexpr int MPP_SLOTS = 7;
constexpr uint32_t MPP_ENUM_TIMEOUT_MS = 2000;

inline std::unique_ptr<net::DirectPlay> mpp_dplay;
inline MppService mpp_services[MPP_MAX_SERVICES];
inline int mpp_service_count = 0;
inline int mpp_services_enumerated = 0;
inline net::SessionDesc mpp_sessions[MPP_MAX_SESSIONS];
inline int mpp_session_count = 0;
inline int mpp_joined_session = -1;
inline uint32_t mpp_session_id = 0;
inline net::DPID mpp_local_id = 0;
inline int mpp_player_created = 0;
inline MppPlayerSlot mpp_slots[MPP_SLOTS];
inline int mpp_slot_count = 0;
inline int mpp_local_slot = -1;
inline int mpp_local_player_index = -1;
// How long the session enumeration waits; tests shorten it.
inline uint32_t mpp_enum_timeout_ms = MPP_ENUM_TIMEOUT_MS;
// The application's id: only sessions of this game are found.
constexpr net::Guid mpp_app_guid = {0x6b, 0x1d, 0x4e, 0x93, 0x27, 0xa0, 0x4c, 0x55,
                                    0x8e, 0x02, 0x61, 0xf3, 0x9d, 0x47, 0xb8, 0x1c};

// The result's name for the logs; an unknown value as lower-case hexadecimal.
const char* dplay_error_name(int result);

void mpp_enum_services();
bool enum_services_callback(const net::Guid& guid, const char* name, int major, int minor);
int MPP_get_services(char (*names)[24], int max);
int MPP_select_service(int index);
int MPP_get_sessions(char (*names)[32], int max);
// The provider / session whose name equals the text (exact: "AB" does not pick "ABC").
int mpp_select_service_by_name(const char* text);
int mpp_join_session_by_name(const char* text);
int MPP_new_session();
int MPP_join_session(int index);
int MPP_create_player(const char* name);
int mpp_create_player_numbered();
int MPP_set_player_name(const char* name);
int mpp_local_player();
void mpp_setup_players();
int MPP_request_race(int slot, const char* name);
void assign_race_to_player(net::DPID id, int slot, const char* name);
void mpp_free_player_slots(net::DPID id);
int find_player_slot(net::DPID id);
// A player of the host machine: this machine's own on the host, else as the session says; 0 unknown.
net::DPID mpp_host_id();
// A machine named for the log as the game names its players: "the host", "the machine of player 2
// (Hressa)" (the player record it plays, as "this machine plays player 2" counts them), or by its
// session id when it plays no side.
std::string mpp_machine_name(net::DPID id);
// The machine that plays a player record: a human's is the machine holding its race's slot, a
// computer player's the host; 0 when no machine does.
net::DPID mpp_machine_of_player(int player);
// Forgets what a departed player still owed: the replies it would have sent to the ring's copies.
void mpp_write_off_replies(int slot);
// On the host: who holds which slot, to `to` (0: every machine), as entries of its slot table.
void mpp_send_slot_table(net::DPID to);
void mpp_set_war_races();
// On the host, while the game is set up: the slot's race is played by a computer player (on the
// host); the start message tells the other machines.
void mpp_set_computer_slot(int slot);
void mpp_copy_slots_to_players();
// Forgets the session: releases its object, forgets the sessions found, and puts the session's part
// of the network state back to a fresh program's (see mpp_reset_network_state). What the game kept
// beyond its session stays.
void mpp_close_session();
// What mpp_reset_network_state puts back to a fresh program's.
enum MppResetScope : int {
    // What this machine holds of a session and its machines: the ids, the race slots and the claims,
    // the watchers, the messages held for the game and the answers owed, the begun, lost and broken
    // marks, what it held against the machines (drops, refusals, chat rates, checksums awaited,
    // refused saves), the seats the host watches and the slots last reported to the set-up screen.
    // A closed session keeps none of it.
    MPP_RESET_SESSION = 0,
    // Besides, what a network game keeps after its session is closed, for the screens that follow it
    // and for the game that goes on here: the game's network flags (GF_NETWORK, GF_HOST,
    // GF2_LOCAL_TURN) and fields (slot, race, name and watchers its saves record), the ring of sent
    // copies and its counters, the differences counted, the local player, the failed start, the last
    // join's refusal, the reconnection's outcome and notes, and the host's settings that the game
    // played by instead of the player's own. A new network set-up keeps none of it.
    MPP_RESET_ALL = 1,
};
// Puts the network state back to what a fresh program has, so that nothing of a network game
// (however it ended: left, lost, won, dropped, the host gone, a reload given up) reaches the next.
// The provider object and the sessions found are the caller's. mpp_close_session and every set-up
// (MPP_new_session, MPP_join_session) start with it: a set-up from the screens with MPP_RESET_ALL, a
// reloaded game that meets the others again with MPP_RESET_SESSION, since the load gave it its game.
void mpp_reset_network_state(MppResetScope scope);
// Forgets which machines this machine dropped or stopped handling, how many messages of each it
// refused, their chat rates, the log's counts of repeated lines, and the ends of turn whose
// checksums it awaited: a new session numbers its players from 1
// again, and a player of the next game must not pay for what an earlier one with its id did.
void mpp_forget_machines();
// On the host, while the game is set up: a machine whose player has claimed neither a race nor a
// watcher's place MPP_SEAT_CLAIM_MS after the host first saw it is dropped, so that a player who
// never takes part holds no seat that a machine who would play needs. `now_ms` is any steady clock
// in milliseconds. Outside the set-up, or on a joined machine, it forgets what it saw.
constexpr uint64_t MPP_SEAT_CLAIM_MS = 10 * 60 * 1000;
void mpp_expire_unclaimed_seats(uint64_t now_ms);
// Forgets every player the host saw without a claim.
void mpp_forget_unclaimed_seats();
// On the host: the machines of the session that take part, this one included: those that hold a
// race slot or said that they watch (a connection that only made a player is not counted).
int mpp_seated_machines();

// ---------------------------------------------------------------------------------------------
// Receiving

inline int mpp_polling = 0;
// A machine that sends this many messages it may not send is dropped by the host, and no other
// machine handles its messages any more.
constexpr int MPP_REFUSED_LIMIT = 100;
// Chat lines a machine may send at once, and the time after which it may send one more (a person
// types no faster): the host refuses, and counts, the lines beyond that rate.
constexpr int MPP_CHAT_BURST = 8;
constexpr uint32_t MPP_CHAT_LINE_MS = 1000;
// The messages one poll handles at most; the rest wait for the next poll, so that the game goes on
// whatever arrives.
constexpr int MPP_MESSAGES_PER_POLL = 512;
// The clock of the chat rate and of the answers owed (milliseconds); null: the system's steady
// clock. Tests drive it.
inline uint64_t (*mpp_chat_clock)() = nullptr;
uint64_t mpp_now_ms();
// On the host: a machine is judged by its progress. It answers every message in the one order in
// which the host sends and passes them on; an answer counts as overdue once it is owed longer than
// this, counted from the later of when the message was sent (or passed on) and when the machine
// answered the message before it. So a machine that answers in order, however slowly it shows what
// it shows (the computer's moves at a person's pace while the host sends a ring of them at once),
// only slows the game: each sender waits for its ring's answers. One that stops, or skips an answer
// and answers later ones, is dropped once the answer it skipped is owed this long, and its side goes
// to the computer. As long as the transport lets a machine stay silent.
constexpr uint64_t MPP_OWED_MS = net::SILENCE_MS;
// A sender's wait for answers that neither the host's drops nor the transport's silence limit ended
// is given up (the answers are written off) once this long passed with no progress: no answer to
// any of this machine's messages and no message of the game from the session. Never the case while
// the machines follow these rules, but no wait may hold a game for good.
constexpr uint64_t MPP_SEND_WAIT_LIMIT_MS = 4 * MPP_OWED_MS;
// Set when a player left or the session was lost during a network game; the message shown.
inline int mpp_session_broken = 0;

int MPP_check_messages();

// ---------------------------------------------------------------------------------------------
// Reconnection after loading a saved network game

// Set while the reconnection runs: the poll handles the claims whatever state the game is in.
inline int mpp_reconnecting = 0;
// On the host while a saved game reconnects: which machine's save was refused for differing, for the
// wait's message ("" while none was).
inline char mpp_reconnect_note[96] = {};
// On a machine other than the host while a saved game reconnects: 1 once the host answered this
// machine's claim, which it does only when it took the claim.
inline int mpp_claim_confirmed = 0;
// How the last reconnection ended: 1 back in the game, -1 failed or given up, 0 none yet.
inline int mpp_reconnect_outcome = 0;
// How long a machine that is not the host looks for the host's session before it gives up.
inline uint32_t mpp_reconnect_limit_ms = 120000;
// On the host: the machines of this session that watch (their claim of no slot was accepted).
inline std::set<net::DPID> mpp_watchers;
// Why the host refused this machine's last join, as the screens and the log say it ("" when it was
// not refused).
inline char mpp_join_refused_text[96] = {};
// What mpp_join_refused_text says when the host's game has begun.
constexpr const char* MPP_JOIN_GAME_BEGUN = "The game has begun: the host takes no more players.";
// While a saved game reconnects: the host holds its own race slot back until every other side and
// every machine that watched is back; how many watching machines it still waits for, and its slot
// (-1: the host holds no slot back, or its word has not come). On the host its own count, elsewhere
// the host's word.
inline int mpp_host_awaited_watchers = 0;
inline int mpp_host_awaiting_slot = -1;
// On a machine other than the host while a saved game reconnects: why the host's session ended
// before the game began (none yet, its player gave the reconnection up, or its machine left).
enum MppHostGone : int { HOST_HERE = 0, HOST_GAVE_UP = 1, HOST_LEFT = 2 };
inline int mpp_reconnect_host_gone = HOST_HERE;
// On the host: tells `to` (0: every machine) that it holds its own slot back, and how many watching
// machines it still waits for.
void mpp_send_watchers_awaited(net::DPID to);
// On the host: tells every machine that its player gave the reconnection up, before it closes the
// session.
void mpp_send_host_gave_up();
// What a reconnection's wait says after its heading: the sides still missing, the watching machines
// the host still waits for, and the note. While the host holds its own slot back its side is not
// named: on the host it is this machine's, elsewhere the host's word says that it is there
// ("" when nothing is awaited).
std::string mpp_reconnect_wait_text();
// 1 when every living human player has an in-use, claimed slot of its race: a destroyed side is not
// waited for (its machine may still come while others are awaited, and watches).
int mpp_all_sides_joined();
// The races of the living human sides that mpp_all_sides_joined still waits for, as the wait names
// them ("Hressa, Xritra"); "" when none is missing.
std::string mpp_missing_sides();
// Meets the other machines again after the saved network game was loaded (host: the session is
// made again; others: found and joined), claims the saved slot and waits for every living human
// side; then the game goes on at the main map screen. A failure shows the load screen, and the
// loaded world is put away: nothing of it runs until a load meets the others again.
void mpp_reconnect();
// Replays one message from `from` to `to` (0: every player). It is checked first: a message that
// fails a check is logged and dropped, and the host does not pass it on. On the host a message of
// another machine for every player is passed on to the others once it passed, just before it is
// replayed here. `size` is the number of bytes received. 1 when the poll must stop after it (the
// turn or the game changed, so that the next message is replayed in the state it was sent in).
int handle_message(net::DPID from, const uint8_t* bytes, uint32_t size, net::DPID to = 0);
void handle_system_message(const uint8_t* bytes, uint32_t size);
Unit* find_unit_by_id(int32_t id);
// The checksum of the whole world: every map, every player and every unit's place and state.
int32_t mpp_world_checksum();
// The checksum a reconnecting claim carries: the world checksum above and, besides, every value of
// the rules that a saved game holds (each unit's strength, experience, ammunition..., the hexes'
// terrain and owners, the cities, the relations, the counted generator), so that any change of a
// machine's save is seen. What a machine keeps for itself alone (its fog, the selection, the
// computer's plans on the host) is left out, so that the saves of machines in step agree.
int32_t mpp_saved_world_checksum();
// The computer player's reserve on the host, into a message it sends; and on another machine,
// taken from a message of the host before the message is replayed.
void mpp_put_ai_savings(MppMessage& message);
void mpp_take_ai_savings(net::DPID from, const MppMessage& message);
// Compares a machine's end-of-turn checksum with this machine's, and acts on a difference.
void mpp_check_world(net::DPID from, int32_t theirs);
// The space map for -1, a planet of the world for its index, else null.
MapRecord* msg_world(int32_t map_index);

// The war set-up carried by MPP_WAR_SETUP: read field by field and checked; false leaves `setup`.
bool read_war_setup_message(const MppMessage& message, WarSetup& setup);
// Trace dumps of a war set-up (the one this machine plays by, or one received) and of the players, to
// the debug log by the log level.
void dump_war_setup();
void dump_war_setup(const WarSetup& setup);
void dump_players();

// ---------------------------------------------------------------------------------------------
// Senders

void MPP_attack(Unit* attacker, Unit* target);
void MPP_land_transport(Unit* transport, int hex);
void MPP_end_turn();
void MPP_goto_ground(MapRecord* planet);
void MPP_goto_space();
void MPP_launch_transport();
void MPP_load_unit(Unit* unit);
void MPP_move_unit(Unit* unit, int hex);
void MPP_next_unit(int backwards);
void MPP_null_msg();
void mpp_send_request_race(int slot, const char* name, net::DPID to);
void MPP_purchase(int player, int type_index, int hex, MapRecord* map);
void MPP_repair_unit(Unit* unit);
void MPP_replacements(Unit* unit, int elite);
void MPP_select_unit(Unit* unit);
void MPP_start_game();
void MPP_supply_unit(Unit* unit, int value);
void MPP_undo_move();
void MPP_upgrade_unit(Unit* unit, int steps);
void MPP_unload_unit(Unit* unit, int hex);
void MPP_unselect_unit();
void MPP_disband_unit(Unit* unit);
void MPP_name_unit(Unit* unit);
void MPP_explore_asteroid(Unit* unit);
void MPP_recon_planet(Unit* unit);
void MPP_generate_path(Unit* unit, int value);
void MPP_start_war();
bool MPP_save_game(int slot, const char* description);
void MPP_gift(int from_race, int to_race, int amount);
void MPP_game_params();
// A chat line from this machine's race to the player of another; nobody answers it.
void MPP_chat(int from_race, int to_race, const char* text);
// Tells every other machine that this one has loaded the saved game of `slot` and leaves the session
// to meet the others again: each leaves the game too and is asked to load that slot. Nobody answers it.
void MPP_reload_game(int slot);

// The version text of the start messages: this build's protocol and date.
const char* mpp_version_text();
// A network game hides the computer's moves on every machine, and a joining machine plays by the
// host's hiding of computer moves and supply rule (its game-parameters message): for that game
// only. The player's own values stay in the preferences and come back when the game's world goes.
void hide_computer_moves_for_network_game();
void mpp_take_host_game_params(const MppMessage& message);
// The host's settings that change the world, into a start message and out of one.
void mpp_put_host_settings(MppMessage& message);
void mpp_apply_host_settings(const MppMessage& message);
// What a game starts from, into a start message and out of one; false (and `start` as it was) when
// a value is outside what a program of this build sends.
void mpp_put_game_start(MppMessage& message, const GameStart& start);
bool mpp_read_game_start(const MppMessage& message, GameStart& start);
