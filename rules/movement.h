// Movement: which hexes a unit may reach this turn and at what cost. Selecting a unit fills the
// movement work table of its map (slot occupancy, enemies, zones of control), then a search from
// the unit's hex accumulates per hex the movement points and fuel needed and keeps each hex's
// predecessor. The table is read afterwards by the moves along paths, the undo, the destination
// queries and the computer players.
#pragma once

#include <cstdint>

#include "world/records.h"

// One entry of the movement work table.
struct MoveCell {
    int16_t pred = 0;      // predecessor on the cheapest path found
    uint8_t cost = 0;      // movement points to reach the hex; 0 never considered, 255 considered
    uint8_t fuel_cost = 0; // fuel along the recorded path
    uint32_t cell_flags = 0;
};

constexpr uint32_t MC_ZOC = 0x1;
constexpr uint32_t MC_LOWER_TAKEN = 0x2;
constexpr uint32_t MC_UPPER_TAKEN = 0x4;
constexpr uint32_t MC_ECONOMIC = 0x8;
constexpr uint32_t MC_ENEMY_LOWER = 0x10;
constexpr uint32_t MC_ENEMY_UPPER = 0x20;
constexpr uint32_t MC_BLOCKED = 0x40;
constexpr uint32_t MC_ZOC_LOWER = 0x80;
constexpr uint32_t MC_ZOC_KNOWN = 0x100;
constexpr uint32_t MC_ZOC_UPPER = 0x200;
constexpr uint32_t MC_REACHABLE = 0x400;
constexpr uint32_t MC_START = 0x800;
constexpr uint32_t MC_ZOC_UNSEEN = 0x1000;
constexpr uint32_t MC_HIGHLIGHTED = 0x2000;

// The pending stack of the search reports when it grows to this many entries; it then grows on
// instead of dropping hexes, so that the search stays complete.
constexpr int MOVE_STACK_REPORT_SIZE = 1000;
// The cost of a hex that cannot be entered at all (a black hole) and of a hex asked about with bad
// arguments.
constexpr int MOVE_COST_IMPASSABLE = 100;
constexpr int FUEL_COST_IMPASSABLE = 99999;

// The work table, one entry per hex of the largest map; it describes the map of `movement_unit`.
inline MoveCell move_cells[MAX_HEXES];
// Every entry of the work table from this index on is clear: filling the table for a unit clears
// only the entries before it (the largest map's table is cleared for each unit selected on the
// smallest otherwise). Each writer of the table moves it past what it writes.
inline int32_t move_cells_in_use = MAX_HEXES;
// The hexes highlighted for the selected unit, and the view they are highlighted on.
inline int32_t highlight_hexes[MAX_HEXES];
inline int32_t highlight_count = 0;
inline tactical_map* highlight_view = nullptr;
// The unit whose moves the table holds.
inline Unit* movement_unit = nullptr;

// A live unit record standing on a hex of a map with hexes and a type.
bool unit_on_map(const Unit* unit);
// A skimmer in the sense of movement: a ground type in the upper slot.
bool unit_is_skimmer(const Unit* unit);

// Forgets the selection, the highlight list and the undo record without touching any view: for a
// world that is being reset (its views are freed).
void reset_movement_state();

void hex_to_xy(const MapRecord* map, int* column, int* row, int hex);
// Movement points of entering the hex; its fuel through `fuel`. `actual` is 1 for a real step and
// 0 for planning.
int hex_move_cost(Unit* unit, int hex, int* fuel, int actual);
// Rebuilds the occupancy and zone-of-control bits of the table for the unit's map.
void set_bits(Unit* unit);
// Computes and highlights the unit's moves. Returns 0.
int mvmnt_select_unit(Unit* unit, int update_visibility_first);
void mvmnt_unhighlight();
void mvmnt_unselect();
int unit_can_move(Unit* unit);
int select_unit_at_hex(MapRecord* map, int hex, int must_be_movable, int allow_economic, int update_visibility);
int select_unit(Unit* unit, int must_be_movable, int allow_economic, int update_visibility);
// Moves a unit from its slot of one hex to the same slot of another, bringing the unit left in the
// other slot of the old hex to the front.
void mvmnt_place_unit(Unit* unit, int from_hex, int to_hex);
