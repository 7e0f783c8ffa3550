// The network's answer to the layers below: the local player, the services at start-up, the poll,
// the byte pump of the session and the senders of the rules' actions.
#pragma once

#include "shell/net_port.h"

class MppNetPort final : public NetPort {
public:
    int mpp_local_player() override;
    const char* net_player_name(int player) override;
    bool net_side_left(int player) override;
    void mpp_enum_services() override;
    int MPP_check_messages() override;
    void net_service_io() override;
    bool net_session_open() override;
    bool net_drop_waits() override;
    void mpp_set_war_races() override;

    int net_get_services(char (*names)[24], int max) override;
    int net_select_service(int index) override;
    int net_new_session() override;
    int net_get_sessions(char (*names)[32], int max) override;
    int net_join_session_by_name(const char* name) override;
    const char* net_join_refusal() override;
    int net_create_player_numbered() override;
    int net_request_race(int slot, const char* name) override;
    void net_report_slots() override;
    NetSetupStatus net_setup_status() override;
    void net_start_game() override;
    void net_start_war() override;

    void MPP_name_unit(Unit* unit) override;
    void send_select_unit(Unit* unit) override;
    void send_purchase(int player, int type_index, int hex, MapRecord* map) override;
    void send_goto_ground(MapRecord* planet) override;
    void send_goto_space() override;
    void send_next_unit(int backwards) override;
    void send_supply_unit(Unit* unit, int value) override;
    void send_repair_unit(Unit* unit) override;
    void send_replacements(Unit* unit, int elite) override;
    void send_upgrade_unit(Unit* unit, int steps) override;
    void send_explore_asteroid(Unit* unit) override;
    void send_end_turn(int player) override;
    void send_move_unit(Unit* unit, int hex) override;
    void send_attack(Unit* attacker, Unit* target) override;
    void send_land_transport(Unit* transport, int hex) override;
    void send_launch_transport() override;
    void send_load_unit(Unit* unit) override;
    void send_unload_unit(Unit* unit, int hex) override;
    void send_undo_move() override;
    void send_unselect_unit() override;
    void send_disband_unit(Unit* unit) override;
    void send_recon_planet(Unit* unit) override;
    bool send_save_game(int slot, const char* description) override;
    void send_reload_game(int slot) override;
    void send_gift(int from_race, int to_race, int amount) override;
    void send_chat(int from_race, int to_race, const char* text) override;
    void mpp_reconnect() override;
    void net_leave_session(const char* why) override;
};

// The one instance the program installs.
MppNetPort& mpp_net_port();

// The one way out of a network game: the session is closed (the others hear of it at once, as of a
// machine that left, or of the host: the game was lost) and the game here is no network game any
// more. Every way out comes here: the port's leave, and a machine that goes on alone. `why` goes to
// the log.
void mpp_leave_game(const char* why);
