// Moving a unit: along the path the reachable-hex search recorded, with the undo of the last move,
// the end of movement after an attack, the transfer without costs, standing multi-turn move orders
// along a stored route, and the small destination queries on the movement work table.
#pragma once

#include <cstdint>

#include "world/records.h"

// The longest path one move follows, start and destination included.
constexpr int MOVE_PATH_CAPACITY = 128;

// The undo record of the last move; last_moved_unit null means no undo is possible.
inline Unit* last_moved_unit = nullptr;
inline int32_t undo_start_hex = 0;
inline int32_t undo_moves = 0;
inline int32_t undo_fuel = 0;
inline int32_t undo_mirrored = 0;
inline int32_t undo_was_done = 0;

// The result list of mvmnt_list_destinations.
inline int32_t destination_hexes[MAX_HEXES];

Unit* get_last_moved_unit();
void clear_last_moved_unit();
// Makes the last move final: the hexes it newly showed are explored and their units spotted by the
// mover's race, and it can no longer be undone. A selection settles the move it follows, but the
// computer's selections are made on the machine that plays it alone; so every machine settles the
// move left pending at the same point, the end of the side's turn, before the next side's sight is
// rebuilt (else the moved unit's sight would be added to the next side's).
void settle_last_move();
void mark_hex_blocked(int hex);

// Moves the selected unit toward dest_hex along the recorded path; 1 when the move may be undone.
int mvmnt_shortest_path(int dest_hex, int step_delay_ms, int follow);
void mvmnt_undo();
void mvmnt_after_combat(Unit* unit);
void mvmnt_transfer_unit(Unit* unit, int hex);
int hex_free_for_unit(Unit* unit, int hex);
int is_valid_destination(int hex);
int mvmnt_list_destinations(Unit* unit, int** list);
void reselect_unit();
void set_movement_highlight_mode();
// The same for a map played out of sight (a computer's ground war on a planet not shown), which the
// shown map's version reports.
void set_map_highlight_mode(MapRecord* map);
// One turn's progress of the unit's standing move order along its stored route; the order is
// dropped on arrival, when fuel runs out, when no progress is possible or when planning fails.
void path_move(Unit* unit);
// path_move for every unit of the player on the map with a stored route and moves left.
void continue_path_moves(int player, MapRecord* map);
