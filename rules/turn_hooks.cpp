/*
 * Forwards turn control's calls to whatever functions are installed in the shared `turn_hooks`
 * table, testing the pointer at each call, so a hook can be installed or replaced between two
 * steps. Most operations do nothing while their hook is null. Those that the state machine waits
 * on instead write the next state into `game_state`, and those that give an answer report zero.
 */
#include "rules/turn_hooks.h"

#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "world/game_state.h"
#include "world/records.h"

void reset_turn_hooks() {
    // A fresh table takes its null pointers from the member initialisers, so a hook added to the
    // struct later is cleared here too.
    turn_hooks = TurnHooks{};
}

// ---------------------------------------------------------------------------------------------
// Ground turn. The least ground turn has no players: it ends at once and play returns to space.

void run_ground_turn_init() {
    if (turn_hooks.ground_turn_init) turn_hooks.ground_turn_init();
}

void run_player_ground_turn_init() {
    if (turn_hooks.player_ground_turn_init) turn_hooks.player_ground_turn_init();
}

void run_begin_ground_player_turn() {
    if (turn_hooks.begin_ground_player_turn) turn_hooks.begin_ground_player_turn();
}

void run_player_ground_turn_conclude() {
    if (turn_hooks.player_ground_turn_conclude) turn_hooks.player_ground_turn_conclude();
}

void run_ground_advance_player() {
    // An installed hook replaces the fallback entirely: the two state changes below are skipped,
    // so moving play on is left to the hook.
    if (turn_hooks.ground_advance_player) return turn_hooks.ground_advance_player();
    game_state.ground_state = TC_GROUND_CONCLUDE;
    main_state = st_turn_control;
}

void run_ground_turn_conclude() {
    if (turn_hooks.ground_turn_conclude) return turn_hooks.ground_turn_conclude();
    game_state.space_player_state = TC_BACK_FROM_GROUND;
    // The leave request applies to the ground turn that ends here; left set, it would carry over
    // into a later one.
    game_state.flags &= ~GF_AI_LEAVES_GROUND;
}

int run_check_invasion_over(int count) {
    // Without a hook the answer is 0 whatever `count` is.
    return turn_hooks.check_invasion_over ? turn_hooks.check_invasion_over(count) : 0;
}

void run_show_planet_conquer() {
    if (turn_hooks.show_planet_conquer) return turn_hooks.show_planet_conquer();
    game_state.ground_player_state = TC_GROUND_PLAYER_INIT;
}

void run_update_planet_war_state(MapRecord* planet) {
    if (turn_hooks.update_planet_war_state) turn_hooks.update_planet_war_state(planet);
}

// ---------------------------------------------------------------------------------------------
// Space-turn rules

void run_calculate_diplom(int player) {
    if (turn_hooks.calculate_diplom) turn_hooks.calculate_diplom(player);
}

void run_decay_diplom(int race) {
    if (turn_hooks.decay_diplom) turn_hooks.decay_diplom(race);
}

void run_check_victory(int victory_id, int race, int* major, int* minor) {
    if (turn_hooks.check_victory) return turn_hooks.check_victory(victory_id, race, major, minor);
    // Both results are written even without a hook, so a caller never reads an unset variable;
    // either pointer may be null here, but a hook receives them unchecked.
    if (major) *major = 0;
    if (minor) *minor = 0;
}

void run_supply_unit(Unit* unit, int value, int silent) {
    if (turn_hooks.supply_unit) turn_hooks.supply_unit(unit, value, silent);
}

// Standing route orders are the movement rules' own; a hook only stands in for them (tests).
void run_continue_path_moves(int player, MapRecord* map) {
    if (turn_hooks.continue_path_moves) return turn_hooks.continue_path_moves(player, map);
    continue_path_moves(player, map);
}

void run_ion_storm_events() {
    if (turn_hooks.ion_storm_events) turn_hooks.ion_storm_events();
}

void run_pull_unit_into_hazard(Unit* unit, int hazard_hex) {
    if (turn_hooks.pull_unit_into_hazard) turn_hooks.pull_unit_into_hazard(unit, hazard_hex);
}

void run_autosave_game() {
    if (turn_hooks.autosave_game) turn_hooks.autosave_game();
}

void run_wait_since_timer(int ms) {
    // Without a hook this returns at once, so nothing is paced.
    if (turn_hooks.wait_since_timer) turn_hooks.wait_since_timer(ms);
}
