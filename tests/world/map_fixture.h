// The fixture of the map reader, world builder and war generator tests: a world test whose game
// folder holds the kit's unit table, city names, map pictures and unit pictures, with helpers that
// write map folders (the kit's own or hand-made ones) into it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/map_kit.h"
#include "world/game_state.h"
#include "world/map_files.h"
#include "world/scenarios.h"
#include "world/world_builder.h"
#include "world/unit_types.h"

namespace test {

class MapWorldTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        install_unit_types_for_test(mkdata::kit_unit_types());
        // Unit pictures with a frame for every model of the kit's table.
        ShapeFrameImage frame;
        frame.width = frame.height = 1;
        frame.box_width = frame.box_height = 1;
        frame.pixels = {1};
        const std::vector<uint8_t> bytes = build_shape_file(std::vector<ShapeFrameImage>(255, frame));
        for (const char* name : {"gndunt1", "spcunit1", "misc", "econ"})
            folder.write(std::string("shapes/") + name + ".shp", std::string(bytes.begin(), bytes.end()));
        mkdata::write_map_art_data();
        mkdata::write_text_data();
        shape_cache_clear();
        init_scenario_table();
        game_state.ai_rp_percent = 100;
        reports.clear();
    }
    void TearDown() override {
        free_built_world();
        WorldTest::TearDown();
    }

    void write_folder(const std::string& name, const SpaceMapFile& space,
                      const std::vector<std::pair<std::string, PlanetMapFile>>& planets) {
        const auto image = space_map_file_image(space);
        folder.write("maps/" + name + "/hy_space.dat", std::string(image.begin(), image.end()));
        for (const auto& [file, planet] : planets) {
            const auto p = planet_map_file_image(planet);
            folder.write("maps/" + name + "/" + file, std::string(p.begin(), p.end()));
        }
    }
    void write_kit_folder(const std::string& name) {
        const mkdata::KitMapFolder f = mkdata::kit_map_folder(name);
        write_folder(name, f.space, f.planets);
    }
    // Writes the kit's maps of battle `index` of the table and starts that battle.
    void start_kit_battle(int index) {
        write_kit_folder(scenario_table[index].map_dir);
        game_state.random_war = 0;
        game_state.scenario_index = index;
        start_scenario();
    }
};

// The frame a map names a model of the kit's table by (its file frame, 0-based); -1 none.
inline int kit_frame(bool ground, int race, int cls) {
    for (const UnitType& t : mkdata::kit_unit_types())
        if ((t.ground != 0) == ground && t.race == race && t.unit_class == cls) return t.shape - 1;
    return -1;
}

// A planet map of the size and terrain with one city of the race at hex `city` and one landing
// zone at hex `zone`.
inline PlanetMapFile small_planet(int width, int height, int race, int city, int zone, int terrain = 3) {
    PlanetMapFile p;
    p.width = width;
    p.height = height;
    p.terrain = terrain;
    p.hexes.resize(static_cast<size_t>(width * height));
    PlanetMapHex& c = p.hexes[static_cast<size_t>(city)];
    c.flags = PMF_CITY | map_file_race_bits(race);
    c.extra = 1;
    PlanetMapHex& z = p.hexes[static_cast<size_t>(zone)];
    z.flags |= PMF_LANDING_ZONE;
    z.extra = 0;
    return p;
}

// An empty space map.
inline SpaceMapFile empty_space(int width, int height) {
    SpaceMapFile s;
    s.width = width;
    s.height = height;
    s.hexes.resize(static_cast<size_t>(width * height));
    return s;
}

// Puts a planet entry on a space hex.
inline void put_planet(SpaceMapFile& s, int hex, int race, const char* file, const char* name, int picture = 0) {
    SpaceMapHex& h = s.hexes[static_cast<size_t>(hex)];
    h.flags = SMF_PLANET | map_file_race_bits(race);
    h.picture = picture;
    std::snprintf(h.file_name, sizeof h.file_name, "%s", file);
    std::snprintf(h.name, sizeof h.name, "%s", name);
}

} // namespace test
