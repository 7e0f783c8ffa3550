// What a human's mouse buttons on a hex of the main screen's map do: select and unselect a unit,
// move it, attack with it, go down to a planet from the space map, and open the unit information
// screen with a right double click. Every change to the world goes through the public unit
// actions, which send moves and attacks to the peers; the selection display is kept in step here.
#pragma once

struct MapRecord;

void left_btn_down_in_hex(int hex);
void right_btn_down_in_hex(int hex);
// Drops the selection; redraws the view when redraw is non-zero.
void unselect_unit_and_redraw(int redraw);
// Drops the selection when the selected unit cannot move any more.
void unselect_unit_if_spent();

// What a click on a planet of the space map does when a ground war starts or goes on there: asks
// the player. Null: the player goes down at once.
inline void (*ask_ground_war)(MapRecord* planet, int continues) = nullptr;

// Installs the map input into the main screen's map area.
void install_hex_input();
