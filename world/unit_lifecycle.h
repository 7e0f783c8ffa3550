// Units coming into play and leaving it, the two unit slots of a hex and which of their units is
// drawn in front, loading into and unloading from transports, cities, and a few small world
// utilities (map names, unit dumps, view rectangles).
//
// A hex has a lower slot and an upper slot. Skimmers (ground classes 23-28) stand in the upper slot
// and carry UF_UPPER; every other unit stands in the lower slot; the space map uses only the lower
// slot. One unit of a hex is drawn as the cell's front unit (HF_LOWER_FRONT / HF_UPPER_FRONT on the
// hex, UF_FRONT on the unit), the other as its back unit. Economic units (ground classes 14-22 and
// the Space Dock) have no unit picture: they show as an overlay of the cell and are never in front.
// A Military Complex (ground class 21) fills the lower slot of its own hex and of the hex's
// neighbours in slots 4 and 5, and is listed once in its map's unit list.
#pragma once

#include <cstdint>

#include "world/records.h"

class FileStream;
struct ShapeFile;

// Shape files of unit pictures, economic overlays and unit labels.
constexpr const char* GROUND_UNIT_SHAPES = "shapes\\gndunt1.shp";
constexpr const char* SPACE_UNIT_SHAPES = "shapes\\spcunit1.shp";
constexpr const char* MERCHANT_SHAPES = "shapes\\misc.shp";
constexpr const char* ECON_SHAPES = "shapes\\econ.shp";
constexpr const char* STRENGTH_LABEL_SHAPES = "shapes\\strn.shp";
constexpr const char* STRENGTH_LABEL_BLINK_SHAPES = "shapes\\strn1.shp";
constexpr const char* TECH_LABEL_SHAPES = "shapes\\tech.shp";
constexpr const char* TECH_LABEL_BLINK_SHAPES = "shapes\\tech1.shp";
// The shape files of unit pictures, economic overlays and unit labels, bound through the shape
// cache once: when the data is initialised and whenever a world is built or loaded. Creating,
// moving and labelling units then read no file. A file that does not load stays null (its layers
// are left without a picture), and after the shape cache has been emptied (tests) every file is
// null until they are bound again.
struct UnitShapeFiles {
    ShapeFile* ground = nullptr;
    ShapeFile* space = nullptr;
    ShapeFile* merchant = nullptr;
    ShapeFile* econ = nullptr;
    ShapeFile* strength = nullptr;
    ShapeFile* strength_blink = nullptr;
    ShapeFile* tech = nullptr;
    ShapeFile* tech_blink = nullptr;
};
void bind_unit_shapes();
const UnitShapeFiles& unit_shapes();
// The label files: the tech-level digits with GF_SHOW_TECH_LEVELS, else the strength digits.
ShapeFile* unit_label_shape(bool blink);

// Overlay frames of a Military Complex in "shapes\econ.shp": its own hex and its two right-hand
// neighbours.
constexpr int COMPLEX_OVERLAY_FRAMES[3] = {32, 36, 40};

// ---------------------------------------------------------------------------------------------
// Creating and removing units

// Makes a unit of the type on the hex and returns it. The unit is refused (null), after the report,
// when the hex lies outside the map (3169), the type is unknown or of the wrong kind for the map
// (3800 space map, 3801 planet), its slot is taken (252 upper, 253 lower), a Military Complex's two
// right-hand neighbours are missing or taken (85, 86), no player has the type's race (242), or no
// record can be had.
Unit* create_unit(MapRecord* map, int hex, int type_index);
// Removes a unit from play: its cargo first, the loss statistics (unless disbanding), its lists,
// slots and pictures, then the record goes to the free list; afterwards the race-elimination check
// (unless disbanding) or the end of a failed invasion may leave a popup pending. Returns 0.
int kill_unit(Unit* unit, int disband);
// A unit lost in combat, to a hazard or an explosion: kill_unit(unit, 0).
void destroy_unit(Unit* unit);
// Undoes an economic unit's counters, unlinks the unit from its map's list and clears its slots.
void remove_unit_from_map(Unit* unit);
// Takes the unit out of its owner's list; returns the unit that followed it.
Unit* unlink_unit_from_player(Unit* unit);
// Takes the unit out of the transport's cargo chain and clears its link; returns the unit, or null
// when it was not in the chain.
Unit* unlink_from_cargo(Unit* unit, Unit* transport);

// ---------------------------------------------------------------------------------------------
// Transport

// Takes a ground unit off its planet into a transport. Refused, after the report, when either is not
// a live unit (586, 587, 196, 197), the unit stands on no map (198) or the carrier is no Transport.
void load_unit_into_transport(Unit* unit, Unit* transport);
// Puts a carried unit on a free planet hex; refused when the hex's slot is taken (253, 252).
void unload_unit_onto_hex(MapRecord* planet, int hex, Unit* unit, Unit* transport);
// Recomputes a planet's ground-war state from the first two races on it, and its war marker on the
// space view.
void recompute_planet_war_state(MapRecord* planet);

// ---------------------------------------------------------------------------------------------
// Slots and the front unit

// Before a unit enters a hex of its map, moves the other slot's unit to the back.
void send_occupant_to_back(Unit* unit, int hex);
// Whether a unit of the ground type arriving on the hex is drawn in front (1) or behind (0); sets
// the hex's front bits and the pictures of both layers.
int choose_front_layer(MapRecord* map, int hex, const UnitType* type);
// choose_front_layer for the unit, then its mirror flag on the layer it went to.
int stack_unit_on_hex(MapRecord* map, int hex, Unit* unit);
// Draws the unit as its hex's front unit; 1, or 0 for an economic unit.
int put_unit_in_front(MapRecord* map, int hex, Unit* unit);
// Exchanges front and back between the two units of one hex.
void swap_front_unit(MapRecord* map, Unit* a, Unit* b);
// Makes a non-economic unit its hex's front unit.
void bring_unit_to_front(Unit* unit);
// Takes a unit's picture and label off its cell and brings the other slot's unit forward.
void erase_unit_marker(MapRecord* map, Unit* unit);
// Switches GF_SKIMMERS_IN_FRONT and re-orders every two-unit planet hex.
void toggle_stack_display(int present);
// Shows a Space Dock's overlay when the race has explored its hex (or, for a waiting viewer's picture, sees
// it now: `seen_now`), else hides it.
void update_space_dock_marker(int hex, int race, bool seen_now = false);

// ---------------------------------------------------------------------------------------------
// Cities and small utilities

// A new city of the race on the planet's hex, listed with the planet and the race's player; null
// (reported) when the hex lies outside the planet, the race has no player or memory runs out.
City* create_city(MapRecord* planet, int hex, int race);
// The player's economic units on the planet by kind (Tech Facilities are not counted); any out
// pointer may be null. Returns the number of Military Complexes.
int count_econ_units_of_race(const MapRecord* planet, int player, int* biodomes, int* mines, int* factories,
                             int* plants, int* military_complexes);
int can_purchase_type(MapRecord* map, int player, int type_index);
// "Space" for the space view, the planet's name for a planet's view, else "Unknown".
const char* map_name(const tactical_map* view);
void set_all_view_viewports(int x, int y, int width, int height);
// Shows the prestige of the player whose turn it is on the current map in the RP field.
void show_current_player_rp(int flag);
// 1 when the current screen is one of the four map screens.
int is_map_screen();
void dump_unit(const Unit* unit, FileStream* stream);
void dump_unit_type(FileStream* stream, const UnitType* type);
