// Unit-class predicates, the relation tests between races, and the unit utilities that movement,
// combat, the screens and the computer players share: ending a unit's move, unit labels, names and
// designations, the target at a hex, transports near a planet, map edges, redrawing around a hex,
// per-player view positions, refilling all units and the strength-label switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "world/records.h"

// ---------------------------------------------------------------------------------------------
// Unit classes

constexpr int SPACE_CLASS_TRANSPORT_A = 8;
constexpr int SPACE_CLASS_TRANSPORT_B = 9;
constexpr int SPACE_CLASS_SPACE_DOCK = 26;
constexpr int SPACE_CLASS_MERCHANT = 27;
constexpr int GROUND_CLASS_MIL_ARTILLERY = 4;
constexpr int GROUND_CLASS_MIL_INFANTRY = 8;
constexpr int GROUND_CLASS_AA = 9;
constexpr int GROUND_CLASS_FIRST_ECON = 14;
constexpr int GROUND_CLASS_MILITARY_COMPLEX = 21;
constexpr int GROUND_CLASS_LAST_ECON = 22;
constexpr int GROUND_CLASS_FIRST_SKIMMER = 23;
constexpr int GROUND_CLASS_LAST_SKIMMER = 28;

// Economic: ground classes 14-22 and the Space Dock (space class 26).
// A race number of the table (0..6).
inline bool is_race(int race) {
    return race >= 0 && race < NUM_RACES;
}
// A unit in play: one of the world's unit records, with its type, not killed.
bool is_live_unit(const Unit* unit);

bool is_econ_type(const UnitType& type);
// 1 when the type with this index in unit_types has an economic class; 0 for any other index.
int is_econ_class(int type_index);
// 1 for a ground type of class 23-28 (skimmers, which stand in a hex's upper slot).
int is_skimmer_type(const UnitType* type);
// 1 for ground classes 4 and 8 (militia).
int is_militia_class(int ground_class);
// A space Transport (space class 8 or 9).
bool is_transport_type(const UnitType* type);

// ---------------------------------------------------------------------------------------------
// Relations between races

// 1 when units of the two races may fight: never within one player or when either race has no
// player; between two computer players only with GF2_AIWAR; otherwise always in a battle, and
// by the relation's `at_war` in a random war.
int races_hostile(int race_a, int race_b);
// 1 when some other race is hostile to the race.
int race_has_enemies(int race);
// 1 when relation [a][b] is `allied`.
int races_allied(int race_a, int race_b);
// 1 when a planet of the race's player has a ground war running.
int race_has_planet_at_war(int race);

// ---------------------------------------------------------------------------------------------
// Unit utilities

// First label frame of each race in "shapes\strn.shp" (steps fit to fight) and "shapes\tech.shp".
inline constexpr int strength_digit_base[NUM_RACES] = {0, 15, 30, 50, 65, 80, 95};
inline constexpr int tech_digit_base[NUM_RACES] = {0, 6, 12, 18, 24, 30, 36};
// The highest value a strength label shows; each race has this many digit frames.
constexpr int STRENGTH_DIGITS = 15;
constexpr int TECH_DIGITS = 6;

// Ends a unit's move for this turn: no moves left and UF_DONE. With `redraw`, a non-economic unit
// on a map stops blinking; every non-economic unit on a map loses its ready marker.
void end_unit_move(Unit* unit, int redraw);
// Sets the label of the unit's cell: its tech level with GF_SHOW_TECH_LEVELS, else `value`
// (-1: the steps fit to fight). A value below 1 shows no label.
void draw_unit_label(Unit* unit, int value);
// The unit's shown name (its own, else its ground class name or space model name) and its class
// name. Nothing for a null unit; an out pointer may be null.
void get_unit_names(const Unit* unit, const char** name, const char** class_name);
// A ground unit's class name, or a space unit's "%s-%d" with its class abbreviation and serial;
// at most size - 1 characters and a terminator. Nothing for a null unit or buffer.
void format_unit_designation(const Unit* unit, char* buffer, size_t size);
// The enemy unit on the hex of the unit's map that the unit would engage, or null.
Unit* find_target_at_hex(const Unit* unit, int hex);
// The first Transport of the race with moves left in the lower slot of the planet's space hex's
// neighbours (in slot order), then of the space hex itself; null when none.
Unit* find_transport_near_planet(MapRecord* planet, int race);
// The next Transport with moves left next to the planet, after `transport` in its owner's unit
// list (wrapping round); the transport itself when no other one qualifies and it has moves left.
Unit* next_transport_at_planet(Unit* transport, MapRecord* planet);
// Whether the hex lies within two columns or rows of the map's edges; the four flags say which.
int map_edge(const MapRecord* map, int hex, int* near_top, int* near_bottom, int* near_left, int* near_right);
// Redraws the cells within two rings of the hex, each once, then the centre, presenting it when
// `present` is set.
void redraw_hex_area(MapRecord* map, int hex, int present);
// Stores the shown view's scroll position for the player whose turn it is on the current map.
void save_player_view();
// Scrolls the current map to the stored position of the player whose turn it is there.
ViewPosition* restore_player_view();
// After a load: the players whose stored positions restore_player_view reads on each map keep the
// place the file has the map's view at.
void remember_loaded_view_places();
// Gives every unit of every player still in the game full fuel and ammunition.
void refill_all_units();
// Reads (state -1) or sets the unit-strength labels of the player whose turn it is on the current
// map; returns the previous state.
int set_strength_display(int state, int redraw);

// The hexes around which an economic unit of the race is placed on a planet: each city of the race
// that supports fewer than two economic units, and the economic units next to such a city. Returns
// the number of those cities (0: every city of the race there has its two).
int for_econ_placement_centres(MapRecord* map, int race, const std::function<void(int hex)>& visit);
