// What turn control and the space turn use of rules and subsystems that are built elsewhere: the
// computer players, the ground turn, diplomacy, victory, supply, hazards, autosave, pacing and the
// map view's turn hand-over. Each operation forwards to a hook that its owner installs at start-up
// (tests install fakes). Without a hook the operation does the least that keeps a game running:
// a computer player ends its phase at once, a ground turn returns play to space, nothing is drawn.
#pragma once

struct MapRecord;
struct Unit;

struct TurnHooks {
    // Computer players
    void (*space_ai)() = nullptr;
    void (*next_ground_planet)() = nullptr;
    void (*planet_ai_turn)() = nullptr;
    // Network: tells the peers that the turn of a player played on this machine ended.
    void (*send_end_turn)(int player) = nullptr;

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

    // Map view and main screen
    void (*return_to_space)(int redraw) = nullptr;
    // Rebuilds the space view's marks for the viewing player.
    void (*refresh_space_view)() = nullptr;
    // The picture at the start of player p's space turn (markers, grid, visibility, RP line).
    void (*show_player_turn)(int player) = nullptr;
    // The display step of a local human's or a computer's space turn.
    void (*show_space_turn)() = nullptr;
    // The picture at the end of player p's space turn, handing the view over to player next.
    void (*hand_over_view)(int player, int next) = nullptr;
};
inline TurnHooks turn_hooks;

// Forgets every installed hook (tests).
void reset_turn_hooks();

void run_space_ai();
void run_next_ground_planet();
void run_planet_ai_turn();
void run_send_end_turn(int player);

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

void run_return_to_space(int redraw);
void run_refresh_space_view();
void run_show_player_turn(int player);
void run_show_space_turn();
void run_hand_over_view(int player, int next);
