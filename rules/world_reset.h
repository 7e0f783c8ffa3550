// Resetting the world before a new war, a new battle or a load, with the rules' per-game state,
// and the steps of loading that belong to the rules (loading reaches them through the rules port).
// The main state machine calls reset_game_world directly.
#pragma once

// Frees and clears the world and every rule's per-game state; nothing when no world is loaded.
void reset_game_world();
// Clears the rules' per-game state only (movement, unit actions, ...); loading runs it when it puts
// a new world in place.
void reset_rules_state();
// After a load: the asteroid fields' texts as the templates have them now, the space map's
// visible hexes for the player whose turn it is, and the space turn's count of live players.
void after_load();
