/*
 * Forwards calls made through the NetPort interface to the network code's free functions, mostly
 * one to one. The class adds no fields: what lasts between calls lives in shared globals such as
 * mpp_dplay, mpp_slots and game_state. The poll, MPP_check_messages, also moves a scripted run on
 * and looks after the race slots before the game begins. A send method is one half of an action:
 * the script, for example, follows send_end_turn with its own end_player_turn.
 */
#include "net/net_port_impl.h"

#include <chrono>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_script.h"
#include "net/net_setup.h"
#include "rules/path_move.h"
#include "shell/diagnostics.h"
#include "world/game_state.h"
#include "world/records.h"

int MppNetPort::mpp_local_player() {
    // The leading :: picks the free function; without it the name would find this method again and
    // recurse without end. The other methods that share a name with a free function need it too.
    return ::mpp_local_player();
}

const char* MppNetPort::net_player_name(int player) {
    // Both limits are tested before players is indexed, so a bad number gives an empty text, as a
    // computer player does, and not a null pointer.
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS || !players[player].human) return "";
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i) {
        MppPlayerSlot& s = mpp_slots[i];
        // The slot is found by race, since a slot's index need not be the player's number: player
        // 0 may have claimed slot 1.
        if (s.in_use && s.claimed && s.race == players[player].race) {
            // Ends a name that fills its whole array. The pointer returned leads into the slot
            // itself, so its text changes when the slot does.
            s.name[sizeof s.name - 1] = 0;
            return s.name;
        }
    }
    return "";
}
bool MppNetPort::net_side_left(int player) {
    return mpp_hnd::side_left(player);
}
void MppNetPort::mpp_enum_services() {
    ::mpp_enum_services();
}
int MppNetPort::MPP_check_messages() {
    // The script steps before messages are handled, so its action goes ahead of what this pass
    // receives. It may also end the program here.
    if (net_script_active()) net_script_step();
    const int handled = ::MPP_check_messages();
    // The race slots change only while the game is set up.
    if (mpp_dplay && !mpp_game_begun) {
        // The steady clock keeps a change of the system's time from ageing a seat; its count has
        // no calendar meaning.
        mpp_expire_unclaimed_seats(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count()));
        mpp_report_slots(false);
    }
    return handled;
}
void MppNetPort::net_service_io() {
    // mpp_dplay is null while no session is open, and the pump then does nothing.
    if (mpp_dplay) mpp_dplay->service_io();
}
bool MppNetPort::net_session_open() {
    return mpp_dplay != nullptr;
}
bool MppNetPort::net_drop_waits() {
    return mpp_drop_waits();
}
void MppNetPort::mpp_set_war_races() {
    ::mpp_set_war_races();
}
int MppNetPort::net_get_services(char (*names)[24], int max) {
    return MPP_get_services(names, max);
}
int MppNetPort::net_select_service(int index) {
    return MPP_select_service(index);
}
int MppNetPort::net_new_session() {
    return MPP_new_session();
}
int MppNetPort::net_get_sessions(char (*names)[32], int max) {
    return MPP_get_sessions(names, max);
}
int MppNetPort::net_join_session_by_name(const char* name) {
    return mpp_join_session_by_name(name);
}
const char* MppNetPort::net_join_refusal() {
    // Empty when the host gave no reason: the script then tries the join again, but gives up on a
    // text.
    return mpp_join_refused_text;
}
int MppNetPort::net_create_player_numbered() {
    return mpp_create_player_numbered();
}
int MppNetPort::net_request_race(int slot, const char* name) {
    // The result is kept across the report, which is made whether or not the claim succeeded; the
    // script takes 1 as success.
    const int made = MPP_request_race(slot, name);
    mpp_report_slots(false);
    return made;
}
void MppNetPort::net_report_slots() {
    mpp_report_slots(true);
}
NetSetupStatus MppNetPort::net_setup_status() {
    return mpp_setup_status();
}
void MppNetPort::net_start_game() {
    MPP_game_params();
    MPP_start_game();
}
void MppNetPort::net_start_war() {
    MPP_game_params();
    MPP_start_war();
}
void MppNetPort::MPP_name_unit(Unit* unit) {
    ::MPP_name_unit(unit);
}
void MppNetPort::send_select_unit(Unit* unit) {
    MPP_select_unit(unit);
}
void MppNetPort::send_purchase(int player, int type_index, int hex, MapRecord* map) {
    MPP_purchase(player, type_index, hex, map);
}
void MppNetPort::send_goto_ground(MapRecord* planet) {
    MPP_goto_ground(planet);
}
void MppNetPort::send_goto_space() {
    MPP_goto_space();
}
void MppNetPort::send_next_unit(int backwards) {
    MPP_next_unit(backwards);
}
void MppNetPort::send_supply_unit(Unit* unit, int value) {
    MPP_supply_unit(unit, value);
}
void MppNetPort::send_repair_unit(Unit* unit) {
    MPP_repair_unit(unit);
}
void MppNetPort::send_replacements(Unit* unit, int elite) {
    MPP_replacements(unit, elite);
}
void MppNetPort::send_upgrade_unit(Unit* unit, int steps) {
    MPP_upgrade_unit(unit, steps);
}
void MppNetPort::send_explore_asteroid(Unit* unit) {
    MPP_explore_asteroid(unit);
}
void MppNetPort::send_end_turn(int player) {
    // The checksum compares settled worlds (see the end of turn's handler).
    settle_last_move();
    // The trace takes its checksum after the last move is settled and before the caller's
    // end_player_turn changes the world.
    net_trace_end_of_turn(player);
    MPP_end_turn();
}
void MppNetPort::send_move_unit(Unit* unit, int hex) {
    MPP_move_unit(unit, hex);
}
void MppNetPort::send_attack(Unit* attacker, Unit* target) {
    MPP_attack(attacker, target);
}
void MppNetPort::send_land_transport(Unit* transport, int hex) {
    MPP_land_transport(transport, hex);
}
void MppNetPort::send_launch_transport() {
    MPP_launch_transport();
}
void MppNetPort::send_load_unit(Unit* unit) {
    MPP_load_unit(unit);
}
void MppNetPort::send_unload_unit(Unit* unit, int hex) {
    MPP_unload_unit(unit, hex);
}
void MppNetPort::send_undo_move() {
    MPP_undo_move();
}
void MppNetPort::send_unselect_unit() {
    MPP_unselect_unit();
}
void MppNetPort::send_disband_unit(Unit* unit) {
    MPP_disband_unit(unit);
}
void MppNetPort::send_recon_planet(Unit* unit) {
    MPP_recon_planet(unit);
}
bool MppNetPort::send_save_game(int slot, const char* description) {
    // This covers the message only; the script writes its own file with save_game afterwards.
    return MPP_save_game(slot, description);
}

void MppNetPort::send_reload_game(int slot) {
    MPP_reload_game(slot);
}

void MppNetPort::send_gift(int from_race, int to_race, int amount) {
    MPP_gift(from_race, to_race, amount);
}

void MppNetPort::send_chat(int from_race, int to_race, const char* text) {
    MPP_chat(from_race, to_race, text);
}
void MppNetPort::mpp_reconnect() {
    ::mpp_reconnect();
}
void MppNetPort::net_leave_session(const char* why) {
    mpp_leave_game(why);
}

void mpp_leave_game(const char* why) {
    if (mpp_dplay) {
        log_error_line("MPP: %s: this machine leaves its session", why ? why : "the network game ends here");
        mpp_close_session();
    }
    // Cleared even when no session was open, so a call without one still turns the game into a
    // local one. The other flags stay as they are.
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

MppNetPort& mpp_net_port() {
    // Built at the first call and kept until the program ends, so a stored reference stays valid.
    static MppNetPort port;
    return port;
}
