// Resetting the world before a new war, a new battle or a load, with the rules' per-game state,
// and the installation of the save and load steps that belong to the rules. The main state machine
// calls reset_game_world directly.
#pragma once

// Frees and clears the world and every rule's per-game state; nothing when no world is loaded.
void reset_game_world();
// Clears the rules' per-game state only (movement, unit actions, ...); loading runs it when it puts
// a new world in place.
void reset_rules_state();
// Fills save_load_hooks (world/save_game.h) and turn_hooks.autosave_game.
void install_save_load_hooks();
