// The senders: one per action, each adding its line to the on-screen log and broadcasting the
// message; the caller carries out the action on this machine afterwards. The three that start a
// game also do the local part of the start.
#include <cstdio>
#include <cstring>

#include "build_id.h"
#include "net/mpp.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/notice.h"
#include "shell/screens_port.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/startup_data.h"
#include "world/unit_types.h"
#include "world/world_builder.h"
#include "rules/war_start.h"
#include "shell/rules_port.h"

namespace {

void start_local_player() {
    mpp_local_player_index = -1;
    // Every other machine of the session that holds no slot watches, whether it said so with a
    // claim of no slot or only took no race on the race-slot screen: the saves count it, so that a
    // reloaded game waits for it and keeps its place in the session open.
    if ((game_state.flags & GF_HOST) && mpp_dplay)
        mpp_dplay->EnumPlayers([](net::DPID id, const char*) {
            if (id != mpp_local_id && find_player_slot(id) < 0) mpp_watchers.insert(id);
            return true;
        });
    game_state.net_watchers = static_cast<int32_t>(mpp_watchers.size());
    if (mpp_local_slot >= 0 && mpp_local_slot < MPP_SLOTS)
        mpp_local_player_index = player_index_of_race(mpp_slots[mpp_local_slot].race);
}

// What a player who was still typing its race's name when the host began the game is told.
constexpr const char* LATE_CLAIM_NOTICE =
    "The host began the game before your race was claimed: this machine watches the game.";

// A fresh number drawn and made the seed of the start (never 0, so that every machine reseeds).
int start_seed() {
    random_range(0, 10);
    int last = 0;
    random_info(nullptr, nullptr, &last, 1);
    const int seed = last != 0 ? last : 1;
    mpp_apply_seed(seed);
    return seed;
}

void store(MppSentCopy& copy) {
    copy.replies_outstanding = mpp_broadcast(copy.message);
}

} // namespace

const char* mpp_version_text() {
    // The protocol and the build's identity: a program of another build would not replay the
    // same game.
    static char text[MO_VERSION_SIZE];
    if (!text[0]) std::snprintf(text, sizeof text, "halcyra %u %s", net::PROTOCOL_VERSION, HALCY_BUILD_ID);
    return text;
}

void hide_computer_moves_for_network_game() {
    // For this game only: the player's own choice stays in the preferences and comes back with the
    // next game.
    force_game_settings(GF_HIDE_COMPUTER_MOVES, GF_HIDE_COMPUTER_MOVES, true);
}

void mpp_take_host_game_params(const MppMessage& m) {
    uint32_t values = 0;
    if (m.get(MO_P0) & 1) values |= GF_HIDE_COMPUTER_MOVES;
    if (m.get(MO_P1) & 1) values |= GF_SUPPLY;
    // The host's rules hold for the network game about to start, not for this machine's player
    // after it.
    force_game_settings(GF_HIDE_COMPUTER_MOVES | GF_SUPPLY, values, true);
}

void mpp_put_game_start(MppMessage& m, const GameStart& start) {
    m.set(MO_HOST_AI_SKILL, start.ai_skill);
    m.set(MO_HOST_AI_RP_PERCENT, start.ai_rp_percent);
    m.set(MO_HOST_FLAGS, static_cast<int32_t>(start.flags & GAME_START_FLAGS));
    m.set(MO_HOST_FLAGS2, static_cast<int32_t>(start.flags2 & GAME_START_FLAGS2));
    int32_t deadly = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        if (start.deadly_races[r]) deadly |= 1 << r;
    m.set(MO_HOST_DEADLY, deadly);
}

bool mpp_read_game_start(const MppMessage& m, GameStart& start) {
    GameStart read;
    read.ai_skill = m.get(MO_HOST_AI_SKILL);
    read.ai_rp_percent = m.get(MO_HOST_AI_RP_PERCENT);
    read.flags = static_cast<uint32_t>(m.get(MO_HOST_FLAGS));
    read.flags2 = static_cast<uint32_t>(m.get(MO_HOST_FLAGS2));
    const auto deadly = static_cast<uint32_t>(m.get(MO_HOST_DEADLY));
    for (int r = 0; r < NUM_RACES; ++r)
        read.deadly_races[r] = (deadly >> r) & 1;
    // The Battles screen's skill and prestige scales; flags and races of no other meaning.
    if (read.ai_skill < 0 || read.ai_skill > 4 || read.ai_rp_percent < 0 || read.ai_rp_percent > MAX_AI_RP_PERCENT ||
        (read.flags & ~GAME_START_FLAGS) || (read.flags2 & ~GAME_START_FLAGS2) || (deadly >> NUM_RACES) != 0)
        return false;
    start = read;
    return true;
}

void mpp_put_host_settings(MppMessage& m) {
    const RandomSnapshot s = random_save();
    m.set(MO_HOST_RANDOM_STATE, static_cast<int32_t>(s.state));
    m.set(MO_HOST_RANDOM_COUNT, static_cast<int32_t>(s.count));
    m.set(MO_HOST_RANDOM_CHECKSUM, static_cast<int32_t>(s.checksum));
    m.set(MO_HOST_RANDOM_LAST, static_cast<int32_t>(s.last));
    // Whole, as this machine's next game would start from it.
    mpp_put_game_start(m, game_start_of(game_state));
    int32_t computer = 0;
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].in_use && !mpp_slots[i].human) computer |= 1 << i;
    m.set(MO_HOST_COMPUTER_SLOTS, computer);
    m.set(MO_HOST_SETTINGS, 1);
}

void mpp_apply_host_settings(const MppMessage& m) {
    if (m.get(MO_HOST_SETTINGS) != 1) return;
    // The host's generator, counters included: every machine builds the world from the same draws,
    // whatever its own RANDOM line said.
    RandomSnapshot s;
    s.state = static_cast<uint32_t>(m.get(MO_HOST_RANDOM_STATE));
    s.count = static_cast<uint32_t>(m.get(MO_HOST_RANDOM_COUNT));
    s.checksum = static_cast<uint32_t>(m.get(MO_HOST_RANDOM_CHECKSUM));
    s.last = static_cast<uint32_t>(m.get(MO_HOST_RANDOM_LAST));
    random_restore(s);
    // The slots the host gave to computer players (a slot a player of this session holds stays his).
    const int32_t computer = m.get(MO_HOST_COMPUTER_SLOTS);
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (((computer >> i) & 1) && !mpp_slots[i].claimed) mpp_set_computer_slot(i);
    // What the host's game starts from, for this game only: this machine's player gets his own
    // back when its world goes. The unit types follow the host's DEADLY races before any unit of
    // the new game exists.
    GameStart start;
    if (!mpp_read_game_start(m, start)) {
        log_error_line("MPP: the host's game start is out of range: this machine's own settings hold");
        return;
    }
    play_by_game_start(start, true);
}

void MPP_attack(Unit* attacker, Unit* target) {
    slog_print("--- MPP_attack() ---");
    mpp_send_msg(MPP_ATTACK, attacker, target);
}

void MPP_land_transport(Unit* transport, int hex) {
    slog_print("--- MPP_land_transport() ---");
    mpp_send_msg(MPP_DROP_TRANSPORT, transport, hex);
}

void MPP_end_turn() {
    slog_print("--- MPP_end_turn() ---");
    MppSentCopy& copy = mpp_alloc_msg(MPP_END_TURN);
    // Every machine compares the world with this one's at this point of the one order.
    copy.message.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
    copy.message.set(MO_WORLD_CHECKSUM_SET, 1);
    copy.message.set(MO_AI_LEAVES_GROUND, (game_state.flags & GF_AI_LEAVES_GROUND) ? 1 : 0);
    copy.message.set(MO_CONQUEST, game_state.space_player_state == TC_ON_GROUND &&
                                      game_state.ground_player_state == TC_PLANET_CONQUERED ? 1 : 0);
    mpp_sync_seed(copy.message);
    store(copy);
    // On the host, its own checksum is the first of this end of turn's: a watcher's may come
    // before any player's answer.
    mpp_note_end_turn_checksum(mpp_local_id, copy.message.get(MO_SERIAL), mpp_local_id,
                               copy.message.get(MO_WORLD_CHECKSUM));
}

void MPP_goto_ground(MapRecord* planet) {
    slog_print("--- MPP_goto_ground() ---");
    mpp_send_msg(MPP_GOTO_GROUND, planet);
}

void MPP_goto_space() {
    slog_print("--- MPP_goto_space() ---");
    mpp_send_msg(MPP_GOTO_SPACE);
}

void MPP_launch_transport() {
    slog_print("--- MPP_launch_transport() ---");
    mpp_send_msg(MPP_LAUNCH_TRANSPORT);
}

void MPP_load_unit(Unit* unit) {
    slog_print("--- MPP_load_unit() ---");
    mpp_send_msg(MPP_LOAD_UNIT, unit);
}

void MPP_move_unit(Unit* unit, int hex) {
    slog_print("--- MPP_move_unit() ---");
    mpp_send_msg(MPP_MOVE_UNIT, unit, hex);
}

void MPP_next_unit(int backwards) {
    slog_print("--- MPP_next_unit() ---");
    mpp_send_msg_value(MPP_NEXT_UNIT, backwards);
}

void MPP_null_msg() {
    slog_print("--- MPP_null_msg() ---");
    mpp_send_msg(MPP_NULL_MSG);
}

void mpp_send_request_race(int slot, const char* name, net::DPID to) {
    MppSentCopy& copy = mpp_alloc_msg(MPP_REQUEST_RACE);
    copy.message.set(MO_P0, slot);
    copy.message.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, name);
    copy.message.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    if (mpp_reconnecting) {
        copy.message.set(MO_CLAIM_WORLD, mpp_saved_world_checksum());
        copy.message.set(MO_CLAIM_WORLD_SET, 1);
    }
    copy.replies_outstanding = mpp_dp_send(copy.message, to);
}

void MPP_purchase(int player, int type_index, int hex, MapRecord* map) {
    slog_print("--- MPP_purchase() ---");
    MppSentCopy& copy = mpp_alloc_msg(MPP_PURCHASE);
    copy.message.set(MO_P0, player);
    copy.message.set(MO_P1, type_index);
    copy.message.set(MO_HEX, hex);
    copy.message.set(MO_MAP_INDEX, !map || map == &space_map ? -1 : map->index);
    mpp_sync_seed(copy.message);
    store(copy);
}

void MPP_repair_unit(Unit* unit) {
    slog_print("--- MPP_repair_unit() ---");
    mpp_send_msg(MPP_REPAIR, unit);
}

void MPP_replacements(Unit* unit, int elite) {
    slog_print("--- MPP_replacements() ---");
    mpp_send_msg(MPP_REPLACEMENTS, unit, elite);
}

void MPP_select_unit(Unit* unit) {
    slog_print("--- MPP_select_unit() ---");
    mpp_send_msg(MPP_SELECT, unit);
}

void MPP_supply_unit(Unit* unit, int value) {
    slog_print("--- MPP_supply_unit() ---");
    mpp_send_msg(MPP_SUPPLY, unit, value);
}

void MPP_undo_move() {
    slog_print("--- MPP_undo_move() ---");
    mpp_send_msg(MPP_UNDO_MOVE);
}

void MPP_upgrade_unit(Unit* unit, int steps) {
    slog_print("--- MPP_upgrade_unit() ---");
    mpp_send_msg(MPP_UPGRADE, unit, steps);
}

void MPP_unload_unit(Unit* unit, int hex) {
    slog_print("--- MPP_unload_unit() ---");
    mpp_send_msg(MPP_UNLOAD_UNIT, unit, hex);
}

void MPP_unselect_unit() {
    slog_print("--- MPP_unselect_unit() ---");
    mpp_send_msg(MPP_UNSELECT);
}

void MPP_disband_unit(Unit* unit) {
    slog_print("--- MPP_disband_unit() ---");
    mpp_send_msg(MPP_DISBAND, unit);
}

void MPP_name_unit(Unit* unit) {
    if (!unit) return;
    MppSentCopy& copy = mpp_alloc_msg(MPP_NAME_UNIT);
    mpp_set_unit_fields(copy.message, unit);
    copy.message.set_text(MO_UNIT_NAME, MO_UNIT_NAME_SIZE, unit->name);
    store(copy);
}

void MPP_explore_asteroid(Unit* unit) {
    slog_print("--- MPP_explore_asteroid() ---");
    // The exploration draws from the counted generator: it carries a seed like an attack.
    guarded(9292, "mpp_send_msg", [&] {
        MppSentCopy& copy = mpp_alloc_msg(MPP_EXPLORE_ASTEROID);
        mpp_set_unit_fields(copy.message, unit);
        mpp_sync_seed(copy.message);
        store(copy);
    });
}

void MPP_recon_planet(Unit* unit) {
    slog_print("--- MPP_recon_planet() ---");
    mpp_send_msg(MPP_RECON_PLANET, unit);
}

void MPP_generate_path(Unit* unit, int value) {
    slog_print("--- MPP_generate_path() ---");
    mpp_send_msg(MPP_GENERATE_PATH, unit, value);
}

bool MPP_save_game(int slot, const char* description) {
    slog_print("--- MPP_save_game() ---");
    // Every machine saves where the message stands in the host's order. The host may send it at any
    // time. Another machine sends it only in its own player's turn: then nothing but that player's
    // actions, which go before the message, changes the world, so the save it makes as it sends
    // holds the world every other machine saves on reaching the message. Otherwise nothing is sent
    // and the caller saves nothing either.
    if (!(game_state.flags & GF_HOST) && !(game_state.flags2 & GF2_LOCAL_TURN)) return false;
    mpp_send_msg(MPP_SAVE_GAME, slot, description);
    return true;
}

void MPP_gift(int from_race, int to_race, int amount) {
    slog_print("--- MPP_gift() ---");
    // A gift draws nothing from the generator: it carries no seed.
    mpp_send_msg(MPP_GIFT, from_race, to_race, amount, 0);
}

void MPP_chat(int from_race, int to_race, const char* text) {
    slog_print("--- MPP_chat() ---");
    if (!(game_state.flags & GF_NETWORK) || !mpp_dplay || !text) return;
    if (from_race < 0 || from_race >= NUM_RACES || to_race < 0 || to_race >= NUM_RACES) return;
    char line[MPP_CHAT_CHARS + 1] = {};
    std::memcpy(line, text, strnlen(text, MPP_CHAT_CHARS));
    MppSentCopy& copy = mpp_alloc_msg(MPP_CHAT);
    copy.message.set(MO_P0, from_race);
    copy.message.set(MO_P1, to_race);
    copy.message.set_text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE, line);
    mpp_broadcast(copy.message);
    // Chat lines are not answered: the ring's slot waits for no reply.
    copy.replies_outstanding = 0;
}

void MPP_reload_game(int slot) {
    slog_print("--- MPP_reload_game() ---");
    if (!(game_state.flags & GF_NETWORK) || !mpp_dplay || slot < 0 || slot > 9) return;
    // A watching machine reloads for itself alone: the others would refuse its word.
    if (!(game_state.flags & GF_HOST) && mpp_local_slot < 0) return;
    MppSentCopy& copy = mpp_alloc_msg(MPP_RELOAD_GAME);
    copy.message.set(MO_P0, slot);
    mpp_broadcast(copy.message);
    // Nobody answers: the machines that get it leave the game.
    copy.replies_outstanding = 0;
}

void MPP_game_params() {
    slog_print("--- MPP_game_params() ---");
    guarded(9331, "MPP_game_params", [&] {
        MppSentCopy& copy = mpp_alloc_msg(MPP_GAME_PARAMS);
        copy.message.set(MO_P0, (game_state.flags & GF_HIDE_COMPUTER_MOVES) ? 1 : 0);
        copy.message.set(MO_P1, (game_state.flags & GF_SUPPLY) ? 1 : 0);
        store(copy);
    });
}

void MPP_start_game() {
    slog_print("--- MPP_start_game() ---");
    // Every machine starts from the host's table of slots, whatever it has heard so far.
    mpp_send_slot_table(0);
    const int seed = start_seed();
    MppSentCopy& copy = mpp_alloc_msg(MPP_START_GAME);
    copy.message.set(MO_SEED, seed);
    copy.message.set_text(MO_VERSION, MO_VERSION_SIZE, mpp_version_text());
    mpp_put_host_settings(copy.message);
    store(copy);
    // Once the game runs the session takes no new machine and no claim.
    if (mpp_dplay) mpp_dplay->EnableNewPlayers(false);
    mpp_game_begun = 1;
    restart_autosaves();
    game_state.flags |= GF_NETWORK;
    hide_computer_moves_for_network_game();
    // The battle's sides are the race slots' on every machine: none is built by this machine's
    // AUTOPLAY line or the last battle on it.
    game_state.autoplay = 0;
    start_scenario();
    start_local_player();
    mpp_copy_slots_to_players();
    dump_players();
    set_main_state(st_turn_control);
}

void MPP_start_war() {
    slog_print("--- MPP_start_war() ---");
    mpp_send_slot_table(0);
    MppSentCopy& setup = mpp_alloc_msg(MPP_WAR_SETUP);
    std::vector<uint8_t> image;
    ByteWriter w(image);
    write_war_setup(w, game_state.war_setup);
    std::memcpy(setup.message.bytes.data() + MO_WAR_SETUP, image.data(),
                std::min<size_t>(image.size(), WAR_SETUP_SIZE));
    // The map folder is drawn here, once, and travels with the set-up: every machine builds the
    // war from the same folder.
    setup.message.set(MO_WAR_MAP_VARIANT, draw_war_map_variant());
    store(setup);
    dump_war_setup();
    const int seed = start_seed();
    MppSentCopy& copy = mpp_alloc_msg(MPP_START_WAR);
    copy.message.set(MO_SEED, seed);
    copy.message.set_text(MO_VERSION, MO_VERSION_SIZE, mpp_version_text());
    mpp_put_host_settings(copy.message);
    store(copy);
    if (mpp_dplay) mpp_dplay->EnableNewPlayers(false);
    mpp_game_begun = 1;
    restart_autosaves();
    mpp_start_failed = 0;
    game_state.flags |= GF_NETWORK;
    hide_computer_moves_for_network_game();
    if (screens_port().start_war() != 0) {
        // No world was built: the set-up screen says why, and no turn is played.
        mpp_start_failed = 1;
        game_state.flags &= ~GF_NETWORK;
        // Nor does the network game's setting outlast it.
        give_back_player_settings();
        log_error_line("MPP: the war could not be started");
        // The session ends with the start that failed: a new set-up begins with the choice of a
        // provider, which makes a new session, and this one, closed to new machines and claims,
        // would only be listed to machines that look for a game and cannot join it. The others
        // have had the start, failed it as this machine did, and learn that the session is over.
        mpp_close_session();
        return;
    }
    start_local_player();
    dump_players();
    set_main_state(st_turn_control);
}

int MPP_request_race(int slot, const char* given_name) {
    slog_print("--- MPP_request_race() ---");
    if (slot < 0 || slot >= mpp_slot_count || slot >= MPP_SLOTS) return 0;
    // A copy: the reconnection passes the saved name, whose buffer is written over below.
    char kept[sizeof game_state.net_player_name] = {};
    if (given_name) std::memcpy(kept, given_name, strnlen(given_name, sizeof kept - 1));
    const char* name = given_name ? kept : nullptr;
    // A session lost while the game was set up takes no claim: nothing is sent into it, and no
    // slot is marked taken in a game that no longer exists.
    if (mpp_setup_lost || !mpp_dplay || !mpp_player_created) {
        log_error_line("MPP: race slot %d is not claimed: no session is open", slot);
        return 0;
    }
    // Slots are claimed while the game is set up, never once it runs. A claim whose name the player
    // was still typing when the host began the game comes too late: the player is told that this
    // machine watches, as the host would refuse the claim.
    if (mpp_game_begun) {
        mpp_claim_refused = CLAIM_GAME_BEGUN;
        if (mpp_local_slot < 0 && mpp_reconnecting == 0) {
            log_error_line("MPP: race slot %d is not claimed: the game has begun", slot);
            post_notice(LATE_CLAIM_NOTICE);
        }
        return 0;
    }
    mpp_claim_refused = 0;
    MppPlayerSlot& s = mpp_slots[slot];
    if (s.claimed && s.player_id != mpp_local_id) {
        // Another machine took the race while this player typed its name (the host's word of it was
        // handled meanwhile): the claim is not made, and the screen says why, as the host would.
        mpp_claim_refused = CLAIM_TAKEN;
        log_error_line("MPP: race slot %d is held by another player: the claim is not made", slot);
        return 0;
    }
    if (s.claimed) {
        mpp_local_slot = slot;
        MPP_set_player_name(name);
        mpp_send_request_race(slot, name, 0);
        return 1;
    }
    mpp_local_slot = slot;
    if (MPP_set_player_name(name) != 0) report_exception(3458);
    assign_race_to_player(mpp_local_id, slot, name);
    game_state.net_slot_race = s.race;
    game_state.net_slot = slot;
    std::memset(game_state.net_player_name, 0, sizeof game_state.net_player_name);
    if (name) std::memcpy(game_state.net_player_name, name, strnlen(name, sizeof game_state.net_player_name - 1));
    mpp_send_request_race(slot, name, 0);
    return 1;
}
