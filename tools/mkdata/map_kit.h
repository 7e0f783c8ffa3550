// The kit's maps and their pictures: what the map writer and the map art share, and what tests
// ask of the maps.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "world/map_files.h"

namespace mkdata {

// Planet pictures "shapes\planets\pln_<n>.shp", n = 0..11: three looks for each terrain type.
constexpr int KIT_PLANET_PICTURES = 12;
// Asteroid field pictures "shapes\Ast_1.shp" .. "shapes\Ast_7.shp" (maps also name "Ast_8.shp",
// which the game shows with the seventh).
constexpr int KIT_ASTEROID_SHAPES = 7;
constexpr int KIT_RELIC_SHAPES = 2;
// Frames of each terrain picture file (the first type's base file has 31).
constexpr int KIT_TERRAIN_FRAMES = 8;
constexpr int KIT_NEBULA_FRAMES = 8;
constexpr int KIT_RIFT_FRAMES = 8;
// Landing-zone markings (each four frames of "shapes\lzone.shp") and city tiles.
constexpr int KIT_LANDING_ZONE_MARKS = 2;
constexpr int KIT_CITY_TILES = 8;

// The shape file of named object r (0..KIT_RELIC_SHAPES-1), as a map names it.
std::string kit_relic_shape(int r);

// One map folder: its space map and its planet maps by file name.
struct KitMapFolder {
    std::string folder;
    SpaceMapFile space;
    std::vector<std::pair<std::string, PlanetMapFile>> planets;
};

// Every folder the kit writes: the battles of the scenario table in table order, then the war
// folders of every size and number.
std::vector<std::string> kit_map_folders();
// The maps of one folder, made afresh (deterministic). An unknown folder gives an empty record.
KitMapFolder kit_map_folder(const std::string& folder);

} // namespace mkdata
