// The display palette, read once at start-up from palette.bmp, and the colour translation tables
// through which map hexes the player should notice (reachable, placeable) are drawn: a pair per
// planet type read from ".lk" files, and three built into the program for the space map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileStream;

// ---------------------------------------------------------------------------------------------
// The palette

// 256 entries {blue, green, red, reserved}, as the bitmap file stores them.
inline uint8_t palette_colors_table[256][4] = {};
// Set once the display palette has been made from the table; later loads re-read the table only.
inline bool ddraw_palette = false;

// The palette file as the data kit spells it on disk; messages name it so.
constexpr const char* PALETTE_FILE = "palette.bmp";

// palette.bmp: the 14-byte file header ("BM", ..., pixel data offset at 10), an information
// header whose own first field gives its size (at least 40 bytes; bits per pixel at its offset
// 14, colours used at its offset 32), then the colour entries. Only these are read.
constexpr size_t BMP_FILE_HEADER_SIZE = 14;
constexpr size_t BMP_INFO_HEADER_SIZE = 40;
constexpr size_t BMP_MAX_INFO_HEADER_SIZE = 1024;

// Opens palette.bmp, trying "palette.bmp", "..\palette.bmp" and "shapes\palette.bmp" in that
// order (each part matched without regard to case); the first that opens is used. (The platform
// layer refuses paths that climb out of the game folder, so the second never opens.) Null when
// none opens.
FileStream* open_palette_file();
// Reads the palette into palette_colors_table and, the first time, makes the display palette.
// 1 on success; 0 when no file opens (2000), the file is not an 8-bit bitmap or is too short.
// Every failure writes the file and the reason to the diagnostic log.
int load_palette();
// Address of palette_colors_table.
const uint8_t* palette_colors();
// The entry of the palette (255, the transparent one, aside) whose colour stands out most from
// `background`'s, by the ratio of their relative luminances: the ink for text on that colour.
uint8_t palette_ink_on(uint8_t background);

// Reads the colour entries of an 8-bit bitmap image by its own header sizes. Entries the file
// does not hold (fewer colours used) are black. False when it is not such a bitmap, with the
// reason in `why` when given.
bool parse_palette_bmp(const uint8_t* data, size_t size, uint8_t out[256][4], std::string* why = nullptr);
// A 1 x 1 8-bit bitmap with this palette ({blue, green, red, reserved} entries).
std::vector<uint8_t> build_palette_bmp(const uint8_t colours[256][4]);

// ---------------------------------------------------------------------------------------------
// Colour translation tables

enum PlanetTable {
    MARS_MOVE_TABLE,
    MARS_PLACE_TABLE,
    EARTH_MOVE_TABLE,
    EARTH_PLACE_TABLE,
    MOON_MOVE_TABLE,
    MOON_PLACE_TABLE,
    VENUS_MOVE_TABLE,
    VENUS_PLACE_TABLE,
    PLANET_TABLE_COUNT
};

struct PlanetTableFile {
    const char* path;
    int missing_code; // reported when the file does not load
};

// In the order they are read. A ".lk" file is exactly 256 bytes: the table itself.
inline constexpr PlanetTableFile PLANET_TABLE_FILES[PLANET_TABLE_COUNT] = {
    {"shapes\\mars_m.lk", 2009},  {"shapes\\mars_p.lk", 2010},  {"shapes\\earth_m.lk", 2011},
    {"shapes\\earth_p.lk", 2012}, {"shapes\\moon_m.lk", 2013},  {"shapes\\moon_p.lk", 2014},
    {"shapes\\venus_m.lk", 2015}, {"shapes\\venus_p.lk", 2016},
};

inline uint8_t planet_remap_tables[PLANET_TABLE_COUNT][256] = {};
inline uint8_t space_normal_colors[256] = {};
inline uint8_t space_move_colors[256] = {};
inline uint8_t space_place_colors[256] = {};

// A colour table file's contents; false unless it is exactly 256 bytes.
bool parse_colour_table(const uint8_t* data, size_t size, uint8_t out[256]);
// Reads a colour table file into `out`. Empty when it holds a table, else why not: it does not
// open, or it is not exactly 256 bytes (`out` is then left as it was).
std::string read_colour_table_file(const char* path, uint8_t out[256]);
// Reads the eight planet tables (a file that does not load is reported with its code, its name and
// the reason go to the diagnostic log, and its table becomes the identity, so highlighting leaves
// those colours as they are) and builds the three space tables.
void load_planet_remap_tables();
void build_space_remap_tables();

// Map terrain types of the tables: 0 the space map, then the four planet types.
enum MapTerrain { TERRAIN_SPACE = 0, TERRAIN_MARS = 1, TERRAIN_VENUS = 2, TERRAIN_EARTH = 3, TERRAIN_MOON = 4 };
// Highlight kinds: 1 normal, 2 movement, 3 placement.
// The table for a map of that terrain type and kind; null where the current translation stays
// (kind 1 on a planet, an unknown terrain or kind).
const uint8_t* planet_remap_table(int terrain, int kind);
// Passes that table to set_remap_table; false when it leaves the translation as it was. The world
// model's planet_apply_remap(map, kind) calls it for the map being shown.
bool select_planet_remap(int terrain, int kind);
// The terrain and the highlight kind whose table select_planet_remap put in place last (-1 before any).
inline int selected_remap_terrain = -1;
inline int selected_remap_kind = -1;
