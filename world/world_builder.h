// The world builder: turns a map folder into a world. The space map file gives the space map's
// terrain, planets, black holes, asteroid fields and named objects; each planet's map file gives
// its terrain, cities and landing zones; in a battle both give the units that start the game and
// the players come into being as their races turn up. A battle of the scenario table starts with
// start_scenario, a random war's map with build_war (the war generator then reshapes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/game_state.h"
#include "world/records.h"

// The largest last-hex number of all planet maps read in this run.
inline int32_t largest_planet_hexes = 0;

// A unit placed by a battle map while RP are given in place of units raises its race's RP up to
// this much.
constexpr int32_t RP_ONLY_PRESTIGE_CAP = 5000;

// ---------------------------------------------------------------------------------------------
// Pictures the maps show (logical paths)

constexpr const char* STARS_SHAPES = "shapes\\stars.shp"; // space backgrounds, 60 frames
constexpr int STARS_FRAME_COUNT = 60;
constexpr const char* NEBULA_SHAPES = "shapes\\neb1.shp";
constexpr const char* RIFT_SHAPES = "shapes\\str1.shp";
constexpr const char* BLACK_HOLE_SHAPES = "shapes\\blackh.shp";
// The planet pictures: "shapes\planets\pln_<picture>.shp", pictures 0 .. PLANET_PICTURE_COUNT - 1,
// each held by the start-up check; a space map whose planet names another is refused.
constexpr const char* PLANET_PICTURE_FORMAT = "shapes\\planets\\pln_%d.shp";
constexpr int PLANET_PICTURE_COUNT = 12;
constexpr const char* LANDING_ZONE_SHAPES = "shapes\\lzone.shp";
constexpr const char* CITY_TILE_SHAPES = "shapes\\ctytile.shp";
// Overlay frames of cities, landing zones and rivers stay below this.
constexpr int MAP_OVERLAY_FRAME_LIMIT = 200;
// A cell holds its terrain picture's frame in a byte: a map's terrain frame is at most this.
constexpr int MAP_TERRAIN_FRAME_MAX = 255;
// Frames of an animated overlay (planets, black holes, asteroid fields, named objects).
constexpr int ANIMATED_OVERLAY_FRAMES = 32;
// The river base pictures of terrain type 1 are frames 0..30 of its hex file.
constexpr int MARS_BASE_FRAMES = 31;

// The terrain shape files of a planet's terrain type (1..4) by what the hex holds.
struct PlanetTerrainShapes {
    const char* crater = nullptr;
    const char* mountain = nullptr;
    const char* forest = nullptr;
    const char* lake = nullptr;
    const char* river = nullptr; // type 1: the river overlay drawn over a base picture
    const char* base = nullptr;
};
// Null for a type outside 1..4.
const PlanetTerrainShapes* planet_terrain_shapes(int terrain);

// Terrain codes (index into the terrain names) of a space map file's flags and of a planet map
// file's flags.
int space_terrain_code(uint32_t file_flags);
int planet_terrain_code(uint32_t file_flags);

// ---------------------------------------------------------------------------------------------
// Building

// Starts the battle `scenario_index` of the game state, its players human as the scenario table
// says.
void start_scenario();
// Starts the battle `scenario_index` with the human flags of its first and second side as given
// (the scenario table is not written). Returns 0, or -1 when there is no such battle or its world
// could not be built.
int start_scenario(int side_a_human, int side_b_human);
// Builds a war map from the folder under "maps\" (no units are placed).
void build_war(const char* game_dir);
// Builds the world from the folder under "maps\". GF_NO_WORLD is clear afterwards, unless a map
// file of the folder cannot be read whole: then GF_NO_WORLD is set and world_build_failure says why.
// Whatever path starts the game and whatever this program played before, the new world's game state
// starts as in a fresh program: turn control before the first space turn, no ground turn, selection,
// frozen view or flag of a game under way, units numbered from the first id.
void build_world(const char* game_dir);
// Why the last world could not be built: "cannot read <file>: <reason>"; empty after a world was
// built. A battle or a war is never started with part of its maps.
inline std::string world_build_failure;
// Reads the space map file and, through read_planet_map, every planet. Returns 0; -1 when the file,
// or a planet's map it names, cannot be read whole or holds a hex that cannot be built as its fields
// say (world_build_failure says which and why; nothing of the world stays).
int read_space_map(const char* path, const char* game_dir);
// Reads a planet's map file into planets[planet_number]. Returns 0; -1 when the file cannot be read
// whole (world_build_failure says why; the planet's record stays empty) or a hex of it cannot be
// built as its fields say (what was built of the planet stays, for the world's freeing).
int read_planet_map(int planet_number, const char* path, const char* name, int space_hex, int race);
// The same from a file image already in memory, without world_build_failure.
int read_planet_map_image(int planet_number, const uint8_t* bytes, size_t size, const char* name, int space_hex,
                          int race);
// Makes the race's player as it turns up while a world is built; `from` only names the caller in
// the log. Returns the player index (0 for race 7, -1 when no record is left).
int add_player(int race, int from);
// In a battle, moves a unit type of a race that takes no part to the computer side's best match;
// -1 when the type's tech level is not 1..6.
void closest_udef_i(int* type_index);

// Frees a map record's hexes (with the asteroid fields on them), landing zones, view, name and hex
// sets, and clears the record. Its units and cities are not touched.
void free_map_record(MapRecord& m);
// Frees every record a built world holds (maps, views, hexes, cities, landing zones, asteroid fields
// and units) and empties the world's tables and players, so that another world can be built. The
// computer players' state that names any of them is reset first.
void free_built_world();
// Settings a game overrides while it is played: a game without a human plays fast with the
// computer's moves shown; a network game hides the computer's moves and plays by the host's supply
// rule; a loaded game plays by the hiding of computer moves and the supply rule of its file. The
// player's own value of each overridden setting is kept: the preferences write it, and it
// is given back when that game's world goes (the next game plays with the player's settings). A
// setting the player switches himself in the menu while the game runs is his own again.
//
// Overrides the flag bits of `mask` with those of `values`. A network game's settings come before
// its world is built (`before_world`): that world's build keeps them; otherwise they hold for the
// world in play.
void force_game_settings(uint32_t mask, uint32_t values, bool before_world);
void force_computer_only_pace();
// A game plays by the DEADLY races it was started or saved with, whatever the player's settings
// name: the unit types' values follow them (new units, supply and the next save's stores), and the
// player's own come back with the overridden flags.
void play_by_deadly_races(const int32_t (&deadly)[NUM_RACES]);
// A game plays by what it starts from (its skill, its rules, its DEADLY races), whatever this
// machine's player chose: a network game by its host's, which hold for the world about to be built
// (`before_world`); a loaded game by its file's, which hold for the world in play. The player's own
// come back with the overridden flags.
void play_by_game_start(const GameStart& start, bool before_world);
// The same for the war set-up: a network war's is its host's (races raised to its slots), a loaded
// game's is its file's; the War Setup screen and the preferences keep the player's own.
void play_by_war_setup(const WarSetup& setup, bool before_world);
// The fields of a game's start that play_by_game_start overrides besides the flags and the races.
constexpr uint32_t START_AI_SKILL = 1u << 0;
constexpr uint32_t START_AI_RP_PERCENT = 1u << 1;
// The player chose these fields of a game's start (START_*) and these GF2 bits himself: their values
// are his own from now on.
void player_chose_start_settings(uint32_t fields, uint32_t flags2);
// The game state with the player's own values in place of every override (what the preferences
// keep).
GameState players_own_state();
// Gives the player's own values of the overridden settings (the game's start and the DEADLY races
// too) back and ends the override.
void give_back_player_settings();
// The same as the world in play goes: what a network game took for the world about to be built
// stays.
void give_back_settings_of_world_in_play();
// The player switched these flag bits himself: their values are his own from now on.
void player_chose_settings(uint32_t mask);
// The flags with the player's own values in place of a game's overrides (what the preferences keep).
uint32_t players_own_flags(uint32_t flags);
