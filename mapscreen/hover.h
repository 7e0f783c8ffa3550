// The hover fields of the main screen (the name line and the hover line for the hex under the
// pointer), the pointer's shape over a hex, and switching the map that is played and shown. The
// hover fields are drawn once per hex: a second call for the same hex does nothing, and the lines
// are emptied only once however often the pointer leaves the map.
#pragma once

struct MapRecord;

// The hex the hover fields show (-1: they were emptied last), and whether the lines are empty.
inline int last_info_hex = -1;
inline int info_fields_blank = 0;

// Forgets the hover state (a new world, or a test).
void reset_hover_state();

// The name line and hover line for a hex: its unit when the cell shows units, else its city (on a
// planet) or its planet (on the space map, when the viewer has explored it); -1 empties them.
void show_hex_info(int hex, int present);
// The view's hover tracking reached a new hex: on the main screen the pointer and the hover fields
// follow it, on the landing screen the unit information does.
void mouse_over_hex(int hex, int terrain, int column, int row);
// The pointer over a hex of the main screen: the attack cursor when the selected unit could attack
// there (the expected losses go to the gauges) and the game is not over, else the arrow; then the
// hover fields.
void mainscr_hover_hex(int hex, int present);
// The pointer goes back to the arrow: nothing is attacked any more (the game is over), whatever
// the pointer stood over when it ended.
void reset_map_pointer();
// Makes the space map or a planet the map that is played and shown. Nothing may be selected.
void set_current_map(MapRecord* map);
