// What the layers below the network ask of it: the local player, the services at start-up, the
// pump's receiving step, and the senders that tell every peer about an action taken on this
// machine. Until the network is built, the null port answers: no network game runs, nothing is
// sent or received.
#pragma once

#include "shell/port.h"

struct MapRecord;
struct Unit;

// What the race-slot screen shows besides the rows: who this machine is in the session and what the
// host said of its last claim.
struct NetSetupStatus {
    int host = 0;              // this machine created the session
    int machines = 0;          // machines in the session, this one included (0: no session)
    int local_slot = -1;       // the race slot this machine holds, -1 none
    int claim_refused = 0;     // why the host refused this machine's last claim, 0 it did not
    int refusals_made = 0;     // on the host: claims it refused so far in this session
    int game_begun = 0;        // the game has started here
    int session_lost = 0;      // the session was lost before the game began
};

class NetPort {
public:
    virtual ~NetPort() = default;

    // The player played on this machine in a network game; -1 without one.
    virtual int mpp_local_player() { return -1; }
    // The name under which a human player of a network game claimed the race; "" for a computer
    // player or without one.
    virtual const char* net_player_name(int player) { return ""; }
    // Whether the machine of human player `player` left the network game and the computer takes
    // the side over where the host says, which has not come yet: a save records the side as the
    // computer's already.
    virtual bool net_side_left(int player) { return false; }
    virtual void mpp_enum_services() {}
    // Receives and dispatches the waiting messages (every pump step); the number handled.
    virtual int MPP_check_messages() { return 0; }
    // Moves the session's bytes (accepts, relays, keep-alive) without handling any message; every
    // pump step calls it, also the single steps inside animations and waits.
    virtual void net_service_io() {}
    // True while a session is open: its bytes and messages move only when the pump polls them, so
    // the pump must not sleep long between passes.
    virtual bool net_session_open() { return false; }
    // True while the host's word that it dropped this machine waits to be told: what is being shown
    // (a replayed attack, a move) ends at once, and the drop is told before anything more.
    virtual bool net_drop_waits() { return false; }
    // The races of a network war from the race slots (the war's start calls it in a network game).
    virtual void mpp_set_war_races() {}

    // --- The set-up screens: providers, sessions, the local player and the race slots ---------
    // Up to `max` provider names; the count.
    virtual int net_get_services(char (*names)[24], int max) { return 0; }
    // Chooses a provider and looks for its sessions; -1 on failure.
    virtual int net_select_service(int index) { return -1; }
    // Creates a session of the game state's name and kind, as its host; -1 on failure.
    virtual int net_new_session() { return -1; }
    // Up to `max` names of the sessions found; the count.
    virtual int net_get_sessions(char (*names)[32], int max) { return 0; }
    // Joins the session of that name; -1 on failure.
    virtual int net_join_session_by_name(const char* name) { return -1; }
    // Why the host refused the last join ("" when it did not, or said nothing).
    virtual const char* net_join_refusal() { return ""; }
    // Creates this machine's player in the session; -1 on failure.
    virtual int net_create_player_numbered() { return -1; }
    // Claims a race slot for this machine under the name; 1 when the claim was made.
    virtual int net_request_race(int slot, const char* name) { return 0; }
    // Reports every race slot again to the race-slot screen (its rows were blanked).
    virtual void net_report_slots() {}
    virtual NetSetupStatus net_setup_status() { return {}; }
    // On the host: sends the game's parameters, then starts the battle or the war on every machine.
    virtual void net_start_game() {}
    virtual void net_start_war() {}

    // --- Senders: each sends one message to every peer ----------------------------------------
    virtual void MPP_name_unit(Unit* unit) {}
    virtual void send_select_unit(Unit* unit) {}
    virtual void send_purchase(int player, int type_index, int hex, MapRecord* map) {}
    virtual void send_goto_ground(MapRecord* planet) {}
    virtual void send_goto_space() {}
    virtual void send_next_unit(int backwards) {}
    virtual void send_supply_unit(Unit* unit, int value) {}
    virtual void send_repair_unit(Unit* unit) {}
    virtual void send_replacements(Unit* unit, int elite) {}
    virtual void send_upgrade_unit(Unit* unit, int steps) {}
    // An asteroid field explored by the unit; the peers explore with the same unit.
    virtual void send_explore_asteroid(Unit* unit) {}
    // A computer player's move of its selected unit to the hex, made on this machine.
    virtual void send_move_unit(Unit* unit, int hex) {}
    // An attack of the unit on the target, made on this machine (by its human, or on the host by a
    // computer player); the peers replay it through the public attack action.
    virtual void send_attack(Unit* attacker, Unit* target) {}
    // The turn of a player played on this machine ended.
    virtual void send_end_turn(int player) {}
    virtual void send_land_transport(Unit* transport, int hex) {}
    virtual void send_launch_transport() {}
    virtual void send_load_unit(Unit* unit) {}
    virtual void send_unload_unit(Unit* unit, int hex) {}
    virtual void send_undo_move() {}
    virtual void send_unselect_unit() {}
    virtual void send_disband_unit(Unit* unit) {}
    virtual void send_recon_planet(Unit* unit) {}
    // A save made on every machine at once; false when this machine may not make one now (it is
    // not the host and its player is not on turn): then nothing is sent and nothing may be saved.
    virtual bool send_save_game(int slot, const char* description) { return true; }
    // This machine loaded the saved game of `slot` during a network game: every other machine is told
    // to load it too.
    virtual void send_reload_game(int slot) {}
    // A gift of RP from one race to another, made on this machine by the giving race's player.
    virtual void send_gift(int from_race, int to_race, int amount) {}
    // A chat line of this machine's race `from_race` for the player of `to_race`.
    virtual void send_chat(int from_race, int to_race, const char* text) {}

    // After a saved network game was loaded: meet the other machines again and play on.
    virtual void mpp_reconnect() {}
    // This machine leaves the network game it is in, whichever way it goes (the Files menu's Wars or
    // Battles, a load of another game, the program's end, the war's verdict): its session is closed
    // at once, so that the others hear of it as of a machine that left (of the host: that the game
    // was lost), and the game here is no network game any more. `why` goes to the log. Nothing
    // happens without a network game.
    virtual void net_leave_session(const char* why) {}
};

inline PortSlot<NetPort> net_slot;
inline NetPort& net_port() {
    return net_slot.get();
}
