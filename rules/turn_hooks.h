// What turn control and the space turn use of other rule modules: the ground turn, diplomacy,
// victory, supply, hazards, autosave and pacing. Each operation forwards to a hook that its owner
// installs at start-up (tests install fakes). Without a hook the operation does the least that keeps
// a game running: a ground turn returns play to space. The computer players, the network and the
// map view's turn hand-over are reached through their ports (shell/ai_port.h, shell/net_port.h,
// shell/map_screen_port.h).
#pragma once

struct MapRecord;
struct Unit;

struct TurnHooks {
    // Ground turn, invasion and conquest
    void (*ground_turn_init)() = nullptr;
    void (*player_ground_turn_init)() = nullptr;
    void (*begin_ground_player_turn)() = nullptr;
    void (*player_ground_turn_conclude)() = nullptr;
    void (*ground_advance_player)() = nullptr;
    void (*ground_turn_conclude)() = nullptr;
    int (*check_invasion_over)(int count) = nullptr;
    void (*show_planet_conquer)() = nullptr;
    void (*update_planet_war_state)(MapRecord* planet) = nullptr;

    // Space-turn rules
    void (*calculate_diplom)(int player) = nullptr;
    void (*decay_diplom)(int race) = nullptr;
    void (*check_victory)(int victory_id, int race, int* major, int* minor) = nullptr;
    void (*supply_unit)(Unit* unit, int value, int silent) = nullptr;
    void (*continue_path_moves)(int player, MapRecord* map) = nullptr;
    void (*ion_storm_events)() = nullptr;
    void (*pull_unit_into_hazard)(Unit* unit, int hazard_hex) = nullptr;
    void (*autosave_game)() = nullptr;
    void (*wait_since_timer)(int ms) = nullptr;
};
inline TurnHooks turn_hooks;

// Forgets every installed hook (tests).
void reset_turn_hooks();

void run_ground_turn_init();
void run_player_ground_turn_init();
void run_begin_ground_player_turn();
void run_player_ground_turn_conclude();
void run_ground_advance_player();
void run_ground_turn_conclude();
int run_check_invasion_over(int count);
void run_show_planet_conquer();
void run_update_planet_war_state(MapRecord* planet);

void run_calculate_diplom(int player);
void run_decay_diplom(int race);
void run_check_victory(int victory_id, int race, int* major, int* minor);
void run_supply_unit(Unit* unit, int value, int silent);
void run_continue_path_moves(int player, MapRecord* map);
void run_ion_storm_events();
void run_pull_unit_into_hazard(Unit* unit, int hazard_hex);
void run_autosave_game();
void run_wait_since_timer(int ms);
