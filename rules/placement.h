// Placement hex sets: where a bought unit may be placed and where a transport's cargo may land,
// computed as members (hex + 1) of a map's `placement_set`. The purchase screen shades the set, the
// purchase action checks the chosen hex against it, the purchase test counts hexes without marking
// them, the landing rules use the two-ring landing scan and the computer players get the hexes as a
// list computed in a scratch set that leaves the map's own set alone.
//
// Every scan keeps inside the map it scans: a centre outside the map is reported and nothing is
// marked.
#pragma once

#include <cstdint>

#include "world/records.h"

// Puts a scratch set in place of a map's placement set and always puts the map's own set back.
struct PlacementSetSwap {
    MapRecord* map;
    HexSet* saved;
    PlacementSetSwap(MapRecord* m, HexSet* scratch) : map(m), saved(m->placement_set) { map->placement_set = scratch; }
    ~PlacementSetSwap() { map->placement_set = saved; }
    PlacementSetSwap(const PlacementSetSwap&) = delete;
    PlacementSetSwap& operator=(const PlacementSetSwap&) = delete;
};

// The shared list that list_marked_hexes, highlight_marked_hexes and unhighlight_marked_hexes fill
// (each call overwrites it): room for every hex of the largest map plus the terminating 0. Hex 0 is
// a real hex, so readers go by the returned count, never by the terminator.
constexpr int PLACEMENT_LIST_SIZE = MAX_HEXES + 1;
inline uint16_t marked_hex_list[PLACEMENT_LIST_SIZE] = {};

// Clears the map's `placement_set`, or creates it empty.
void new_hex_set(MapRecord* map);
// new_hex_set(current_map).
void new_current_hex_set();

// Marks the placeable hexes around a centre in the map's `placement_set` and returns how many were
// accepted (a hex accepted twice counts twice). A placeable hex has both slots empty and no city,
// landing zone, lake or river; strictly placeable moreover no mountain, forest or crater. With
// count_only nothing is marked; with highlight the view cell of each accepted hex is marked too.
// A ground type of class 21 (Military Complex) only accepts anchors where the complex fits.
int mark_hexes_in_radius(MapRecord* map, int centre, const UnitType* type, int radius, int highlight, int skip_centre,
                         int strict, int count_only, int skip_complex_extra);
// 1 when a Military Complex fits with its anchor on A: A (checked only with check_anchor) and A's
// bordered neighbours in slots 4 and 5 strictly placeable, and a city next to one of the three.
int big_unit_fits(MapRecord* map, int anchor, int check_anchor);

// Fills the map's `placement_set` with the hexes where the player may place a unit of the type
// (cleared first); the hexes are shaded only for a human at this machine.
void mark_placement_hexes(int player, const UnitType* type, MapRecord* map);
// mark_placement_hexes with a type index, the form the public actions call; an index outside the
// table is reported (602) and leaves the set empty.
void mark_placement_hexes_by_index(int player, int type_index, MapRecord* map);
// mark_placement_hexes on the current map; a negative index changes nothing.
void mark_placement_for_type(int player, int type_index);

// Adds the landing ring of a hex (the hexes within 2 of it, except the hex itself, hexes with a
// city, lake, river, mountain, forest or crater, and hexes whose lower slot holds an economic unit)
// to the map's `placement_set` without clearing it first; returns the number added.
int mark_landing_ring(int hex, MapRecord* map, int highlight);
int mark_landing_ring_current(int hex);

// Non-zero when the hex is in the current map's / the map's `placement_set`.
int hex_is_marked(int hex);
int map_hex_is_marked(MapRecord* map, int hex);

// Marks / unmarks the view cell of every member of the current map's set; returns their number.
int highlight_marked_hexes();
int unhighlight_marked_hexes();
// The members of the set in ascending order as 0-based hex numbers, then a 0 entry, in
// marked_hex_list; `*list` (when given) points at it. Returns the number of members.
int list_marked_hexes(const HexSet* set, uint16_t** list);
// The placement hexes of a type for a computer player, computed in a scratch set: the map's own
// `placement_set` (and what a human sees shaded) is left as it was. Listed as by list_marked_hexes.
int ai_placement_hexes(int player, const UnitType* type, MapRecord* map, uint16_t** list);
// 1 when the hex is one of those the player may place a unit of the type on (the set that
// mark_placement_hexes fills), computed in a scratch set of its own: the map's own set and its
// shading, and the computer's lists, are left as they were.
int placement_allows(int player, const UnitType* type, MapRecord* map, int hex);

// The map's view shades marked cells with the placement colours.
void set_map_placement_highlight_mode(MapRecord* map);
void set_placement_highlight_mode();
