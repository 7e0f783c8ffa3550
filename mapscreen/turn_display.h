// The pictures of the space turn's hand-over, of coming back to space, of a shown combat's two
// cells and of the label switch. They draw only: every change of the world is made by the rules
// before they are called, and nothing here draws a counted random number.
#pragma once

struct Unit;

// The space view's marks for the viewing player: highlights reset, the visible hexes shaded, and
// every planet's overlay and war marker as its knowledge gives them.
void refresh_space_view();
// The picture at the start of a player's space turn: markers and blinking of the player's units,
// grid and label display as the viewing player keeps them, the picture frozen while a computer's
// turn is hidden from the human, the explored features, the highlights and the RP line.
void show_player_turn(int player);
// The picture at the end of a player's space turn, handing the view over to the next player.
void hand_over_view(int player, int next);
// The display part of coming back to space (the space map is current already).
void show_return_to_space(int redraw);
// Redraws and presents the two cells of a shown combat, with the support-fire cursor.
void draw_combat_cells(Unit* attacker, Unit* defender);
// Flips between strength and tech-level labels and relabels every unit on every map.
void toggle_tech_level_labels();
