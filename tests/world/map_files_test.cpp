/*
 * Checks the space and planet map formats, then the maps the kit builds. Two small sample maps are
 * written to bytes, parsed back and cut at every length, and hand-made headers probe the size
 * limits; each parse is judged by its result and by the codes reported. The kit tests build whole
 * folders in memory and follow each planet hex by its file name to the planet map it stands for,
 * checking limits, repeatability and the balance of battles. They need the scenario table, so a
 * test that reads it fills it first if it is empty.
 */
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/map_kit.h"
#include "world/byte_io.h"
#include "world/hex_geometry.h"
#include "world/map_files.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/war_generator.h"

namespace {

// A space map with one entry of every kind, in a map small enough to cut at every byte.
SpaceMapFile sample_space() {
    // Hexes are stored column by column, so the vector must hold width * height entries, here 3 *
    // 2 = 6. The flags of a hex decide which extra fields follow its record in the file; the names
    // and pictures set here matter only where those flags call for them.
    SpaceMapFile s;
    s.width = 3;
    s.height = 2;
    s.reserved = 77;
    s.hexes.resize(6);
    s.hexes[0].flags = SMF_PLANET | SMF_NEBULA | map_file_race_bits(4);
    s.hexes[0].picture = 9;
    std::strcpy(s.hexes[0].file_name, "p1.dat");
    std::strcpy(s.hexes[0].name, "Alpha");
    // With both flags set the black hole wins: the image size expected below has room for one
    // asteroid shape, that of hex 2, so this hex must write none.
    s.hexes[1].flags = SMF_BLACK_HOLE | SMF_ASTEROID;
    s.hexes[2].flags = SMF_ASTEROID | map_file_race_bits(7);
    std::strcpy(s.hexes[2].shape, "Ast_3.shp");
    s.hexes[3].flags = SMF_NAMED_OBJECT;
    std::strcpy(s.hexes[3].shape, "relic1.shp");
    s.hexes[4].frame = 5;
    s.hexes[4].unit = 12;
    s.hexes[4].flags = SMF_RIFT | map_file_race_bits(2);
    return s;
}

// Two hexes carry an extra value. Hex 2 is both landing zone and city yet stores a single one, and
// its -1 shows that the sign survives; the mountain hex stores none.
PlanetMapFile sample_planet() {
    PlanetMapFile p;
    p.width = 2;
    p.height = 3;
    p.terrain = 4;
    p.hexes.resize(6);
    p.hexes[1].flags = PMF_CITY | map_file_race_bits(3);
    p.hexes[1].extra = 7;
    p.hexes[2].flags = PMF_LANDING_ZONE | PMF_CITY;
    p.hexes[2].extra = -1;
    p.hexes[4].flags = PMF_MOUNTAIN | PMF_CRATER;
    p.hexes[4].unit = 40;
    p.hexes[4].frame = 3;
    return p;
}

// Compares just what the file can carry: frame, unit and flags for each hex, but picture, names
// and shape only for the kinds that store them. A difference in a field that is not stored does
// not count.
bool same(const SpaceMapFile& a, const SpaceMapFile& b) {
    if (a.width != b.width || a.height != b.height || a.reserved != b.reserved || a.hexes.size() != b.hexes.size())
        return false;
    for (size_t i = 0; i < a.hexes.size(); ++i) {
        const SpaceMapHex &x = a.hexes[i], &y = b.hexes[i];
        // Taking the kind from one side is enough, because the next check returns false if the
        // flags differ.
        const SpaceExtra kind = space_hex_extra(x.flags);
        if (x.frame != y.frame || x.unit != y.unit || x.flags != y.flags) return false;
        if (kind == SpaceExtra::planet &&
            (x.picture != y.picture || std::strcmp(x.file_name, y.file_name) || std::strcmp(x.name, y.name)))
            return false;
        if ((kind == SpaceExtra::asteroid || kind == SpaceExtra::named_object) && std::strcmp(x.shape, y.shape))
            return false;
    }
    return true;
}

TEST(MapFiles, BothFormatsReadBackWhatWasWritten) {
    test::ReportRecorder reports;
    const SpaceMapFile s = sample_space();
    const std::vector<uint8_t> image = space_map_file_image(s);
    // Header, six records and the extras of the planet, the asteroid and the named object.
    EXPECT_EQ(image.size(), 12u + 6 * 12 + (4 + 16 + 16) + 16 + 16);
    SpaceMapFile back;
    const MapParseResult r = parse_space_map(image, back);
    EXPECT_TRUE(r.usable && r.complete);
    EXPECT_TRUE(same(s, back));
    // Writing the parsed map again must give the same bytes, which ties the reader and the writer
    // to one layout.
    EXPECT_EQ(space_map_file_image(back), image);

    const PlanetMapFile p = sample_planet();
    const std::vector<uint8_t> pimage = planet_map_file_image(p);
    EXPECT_EQ(pimage.size(), 12u + 6 * 12 + 2 * 4);
    PlanetMapFile pback;
    EXPECT_TRUE(parse_planet_map(pimage, pback).complete);
    EXPECT_EQ(planet_map_file_image(pback), pimage);
    EXPECT_EQ(pback.hexes[4].unit, 40);
    EXPECT_EQ(pback.hexes[2].extra, -1);
    EXPECT_TRUE(reports.codes().empty());
}

TEST(MapFiles, ATruncatedFileKeepsWhatItHoldsAndReportsWhereItEnds) {
    const std::vector<uint8_t> image = space_map_file_image(sample_space());
    std::map<int, int> seen;
    // Stops one byte short of the full image, so every prefix is incomplete and must give exactly
    // one report, with the same code as the result. The recorder is created anew for each length
    // to keep the cuts apart.
    for (size_t n = 0; n < image.size(); ++n) {
        test::ReportRecorder reports;
        SpaceMapFile out;
        const MapParseResult r = parse_space_map(std::span<const uint8_t>(image.data(), n), out);
        ASSERT_FALSE(r.complete) << n;
        ASSERT_TRUE(reports.were({r.code})) << n;
        ++seen[r.code];
        if (r.usable) {
            // A usable map has its full number of hexes even if the records ran out, so indexing
            // by hex number stays valid.
            EXPECT_EQ(out.hexes.size(), 6u);
        }
    }
    // Every short read has its own code: the three header words, a record, and each extra field.
    for (int code : {3439, 3440, 3441, 3442, 3444, 3445, 3451, 3446})
        EXPECT_GT(seen[code], 0) << code;

    const std::vector<uint8_t> pimage = planet_map_file_image(sample_planet());
    for (size_t n = 0; n < pimage.size(); ++n) {
        test::ReportRecorder reports;
        PlanetMapFile out;
        const MapParseResult r = parse_planet_map(std::span<const uint8_t>(pimage.data(), n), out);
        ASSERT_FALSE(r.complete) << n;
        EXPECT_TRUE(reports.were({r.code})) << n;
        // The header is three words of 4 bytes: at 11 bytes there is no map yet, at 12 the size is
        // known and the map is usable, though without any record read.
        EXPECT_EQ(r.usable, n >= 12) << n;
    }
}

TEST(MapFiles, HeadersOutsideTheLimitsAreRefusedBeforeAnythingIsAllocated) {
    // Covers both ends of the ranges and the values just outside: 1 and 125 pass for a side, 0 and
    // 126 do not; 1 and 4 pass for the third word, 0 and 5 do not. The height of 2000000000 times
    // 10 would not fit in 32 bits, so it has to be refused before the sides are multiplied.
    const struct {
        int32_t width, height, third;
        int code; // 0: accepted
    } cases[] = {
        {125, 125, 1, 0}, {1, 1, 4, 0},       {0, 10, 1, 3439},          {126, 10, 1, 3439}, {-5, 10, 1, 3439},
        {10, 0, 1, 3440}, {10, 126, 1, 3440}, {10, 2000000000, 1, 3440}, {10, 10, 0, 3441},  {10, 10, 5, 3441},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> header;
        ByteWriter w(header);
        w.i32(c.width);
        w.i32(c.height);
        w.i32(c.third);
        test::ReportRecorder reports;
        PlanetMapFile p;
        const MapParseResult r = parse_planet_map(header, p);
        EXPECT_EQ(r.usable, c.code == 0) << c.width << " x " << c.height;
        // An accepted header alone is a file cut short in its first record.
        EXPECT_TRUE(reports.were({c.code ? c.code : 3442}));
        if (c.code) {
            EXPECT_TRUE(p.hexes.empty());
        }
        // The space map's reserved word may hold anything; only its size counts.
        reports.clear();
        SpaceMapFile s;
        // Code 3441 belongs to the planet map's third word. The space map accepts those same
        // headers and then fails at its first record, with 3442.
        const bool space_usable = c.code == 0 || c.code == 3441;
        EXPECT_EQ(parse_space_map(header, s).usable, space_usable);
        EXPECT_TRUE(reports.were({space_usable ? 3442 : c.code}));
    }
    test::ReportRecorder reports;
    PlanetMapFile p;
    // A file of zeros would be refused for its width anyway, so it is code 500 that shows the size
    // limit was applied.
    EXPECT_FALSE(parse_planet_map(std::vector<uint8_t>(PLANET_MAP_MAX_BYTES + 1), p).usable);
    EXPECT_TRUE(reports.saw(500));
}

TEST(MapFiles, OnlyPlainNamesInTheirFolderAreAccepted) {
    for (const char* good : {"pl000.dat", "Ast_7.shp", "a", "x-y.z", "ABCDEFGHIJKLMNO"})
        EXPECT_TRUE(is_plain_map_file_name(good)) << good;
    // Folder separators, a drive colon, a leading dot and blanks are refused. So are 16
    // characters, where the 15 of the longest good name still leave room for a terminator in a
    // 16-byte name field.
    for (const char* bad : {"", ".", "..", "..\\x.dat", "../x.dat", "a/b.dat", "a\\b.dat", "c:x.dat", ".hidden",
                            "ABCDEFGHIJKLMNOP", "sp ace.dat", "t\tab"})
        EXPECT_FALSE(is_plain_map_file_name(bad)) << bad;
    EXPECT_FALSE(is_plain_map_file_name(nullptr));
    EXPECT_EQ(map_file_path("warmed3", "hy_space.dat"), "maps\\warmed3\\hy_space.dat");
}

// ---------------------------------------------------------------------------------------------
// The kit's maps keep every limit the game relies on

bool in_play_area(int width, int height, int hex) {
    // Even columns end one row earlier than odd ones. With height 10, hex 38 is column 3, row 8
    // and inside, while hex 48 is column 4, row 8 and outside, as row 7 is the last there.
    const int c = hex / height, r = hex % height;
    return c >= 1 && c <= width - 2 && r >= 1 && r <= (c % 2 ? height - 2 : height - 3);
}

TEST(KitMaps, EveryFolderKeepsTheMapLimits) {
    if (NumScen == 0) init_scenario_table();
    // Maps a battle's folder to its two sides. A folder without an entry here is treated as a war
    // map and gets the planet and city minimums at the end of the loop instead of the side checks.
    std::map<std::string, std::pair<int, int>> sides;
    for (int s = 0; s < NumScen; ++s)
        sides[scenario_table[s].map_dir] = {scenario_table[s].side_a, scenario_table[s].side_b};
    const std::vector<std::string> folders = mkdata::kit_map_folders();
    EXPECT_EQ(folders.size(), static_cast<size_t>(BUILT_IN_SCENARIO_COUNT + WAR_MAP_SIZES * WAR_MAP_VARIANTS));
    for (const std::string& name : folders) {
        SCOPED_TRACE(name);
        const mkdata::KitMapFolder f = mkdata::kit_map_folder(name);
        const SpaceMapFile& s = f.space;
        ASSERT_GE(s.width, 1);
        ASSERT_LE(s.width, MAX_MAP_SIZE);
        ASSERT_LE(s.height, MAX_MAP_SIZE);
        const bool battle = sides.count(name) == 1;
        int planets = 0, asteroids = 0, holes = 0, features = 0, rich = 0;
        std::set<std::string> names;
        // Holds pointers into f.planets, valid because f lives to the end of this pass.
        std::map<std::string, const PlanetMapFile*> files;
        for (const auto& [file, p] : f.planets)
            files[file] = &p;
        for (size_t i = 0; i < s.hexes.size(); ++i) {
            const SpaceMapHex& h = s.hexes[i];
            const int hex = static_cast<int>(i);
            const SpaceExtra kind = space_hex_extra(h.flags);
            // Adds 0 or 1 per hex, so a planet inside a nebula takes one feature place, not two.
            features +=
                (h.flags & (SMF_PLANET | SMF_ASTEROID | SMF_BLACK_HOLE | SMF_RIFT | SMF_CLOUD | SMF_NEBULA)) != 0;
            if (kind != SpaceExtra::none || h.unit >= 0) {
                EXPECT_TRUE(in_play_area(s.width, s.height, hex)) << hex;
            }
            if (battle && h.unit >= 0) {
                const int race = map_file_race(h.flags);
                EXPECT_TRUE(race == sides[name].first || race == sides[name].second);
            }
            if (kind == SpaceExtra::asteroid || kind == SpaceExtra::named_object) {
                EXPECT_TRUE(is_plain_map_file_name(h.shape));
            }
            asteroids += kind == SpaceExtra::asteroid;
            holes += kind == SpaceExtra::black_hole;
            if (kind != SpaceExtra::planet) continue;
            ++planets;
            // The insertion fails on a repeated name, so planet names must be unique within a
            // folder.
            EXPECT_TRUE(names.insert(h.name).second) << h.name;
            EXPECT_TRUE(is_plain_map_file_name(h.file_name));
            const int owner = map_file_race(h.flags);
            EXPECT_LT(owner, NUM_RACES);
            if (battle) {
                EXPECT_TRUE(owner == sides[name].first || owner == sides[name].second) << h.name;
            }
            // Must stop the test before the lookup below, which would insert a null pointer for an
            // unknown name and then follow it.
            ASSERT_TRUE(files.count(h.file_name)) << h.file_name;
            const PlanetMapFile& p = *files[h.file_name];
            EXPECT_LE(planet_map_file_image(p).size(), PLANET_MAP_MAX_BYTES);
            EXPECT_LE(p.width, MAX_MAP_SIZE);
            EXPECT_LE(p.height, MAX_MAP_SIZE);
            int cities = 0, zones = 0;
            for (size_t k = 0; k < p.hexes.size(); ++k) {
                const PlanetMapHex& e = p.hexes[k];
                const int hk = static_cast<int>(k);
                if (e.flags & PMF_CITY) {
                    ++cities;
                    EXPECT_LT(map_file_race(e.flags), NUM_RACES);
                    EXPECT_LT(e.extra, mkdata::KIT_CITY_TILES);
                }
                if (e.flags & PMF_LANDING_ZONE) {
                    ++zones;
                    EXPECT_LT(e.extra, mkdata::KIT_LANDING_ZONE_MARKS);
                }
                if (e.flags & (PMF_CITY | PMF_LANDING_ZONE) || e.unit >= 0) {
                    EXPECT_TRUE(in_play_area(p.width, p.height, hk)) << h.name << " " << hk;
                }
            }
            EXPECT_GE(cities, 1) << h.name;
            EXPECT_GE(zones, 1) << h.name;
            rich += cities > 2;
        }
        EXPECT_GE(planets, 2);
        EXPECT_LE(planets, MAX_PLANETS);
        // Planets and asteroids share this limit, on top of the separate limit each has.
        EXPECT_LE(planets + asteroids, WAR_CANDIDATE_LIMIT);
        EXPECT_LE(asteroids, MAX_ASTEROIDS);
        EXPECT_LE(holes, MAX_BLACK_HOLES);
        EXPECT_LE(features, MAX_FEATURE_HEXES);
        if (!battle) {
            // Seven races may play, and in an expansion war each wants a planet of more than two
            // cities.
            EXPECT_GE(planets, 8);
            EXPECT_GE(rich, NUM_RACES);
        }
    }
}

TEST(KitMaps, AreTheSameEveryTime) {
    for (const char* name : {"tutmap", "warhuge4"}) {
        const mkdata::KitMapFolder a = mkdata::kit_map_folder(name), b = mkdata::kit_map_folder(name);
        EXPECT_EQ(space_map_file_image(a.space), space_map_file_image(b.space));
        // Equal counts are required first, since the loop indexes both lists with the same i.
        ASSERT_EQ(a.planets.size(), b.planets.size());
        for (size_t i = 0; i < a.planets.size(); ++i)
            EXPECT_EQ(planet_map_file_image(a.planets[i].second), planet_map_file_image(b.planets[i].second));
    }
}

// Mirrored battles: the two sides' planets and fleets match.
TEST(KitMaps, BattleSidesStartAlike) {
    if (NumScen == 0) init_scenario_table();
    // Space Docks are the economy, not the fleet: a battle may give one side more.
    std::set<int> docks;
    // A map hex stores a unit as its type's shape number less one, so the docks are kept in that
    // form: shape 13 would be found as unit 12.
    for (const UnitType& t : mkdata::kit_unit_types())
        if (!t.ground && t.unit_class == SPACE_CLASS_SPACE_DOCK) docks.insert(t.shape - 1);
    for (int s = 0; s < NumScen; ++s) {
        SCOPED_TRACE(scenario_table[s].map_dir);
        const mkdata::KitMapFolder f = mkdata::kit_map_folder(scenario_table[s].map_dir);
        int planets[2] = {}, cities[2] = {}, ships[2] = {};
        std::map<std::string, const PlanetMapFile*> files;
        for (const auto& [file, p] : f.planets)
            files[file] = &p;
        for (const SpaceMapHex& h : f.space.hexes) {
            const int race = map_file_race(h.flags);
            // A hex of any other race gets side -1 and is left out of the counts.
            const int side = race == scenario_table[s].side_a ? 0 : race == scenario_table[s].side_b ? 1 : -1;
            if (side < 0) continue;
            // Ships are counted before the planet check, so fleets in open space count as well as
            // those at a planet.
            if (h.unit >= 0 && !docks.count(h.unit)) ++ships[side];
            if (!(h.flags & SMF_PLANET)) continue;
            ++planets[side];
            for (const PlanetMapHex& e : files[h.file_name]->hexes)
                cities[side] += (e.flags & PMF_CITY) != 0;
        }
        EXPECT_GE(planets[0], 2);
        EXPECT_EQ(ships[0], ships[1]);
        // Asking this of one side is enough, as the ship counts were just compared.
        EXPECT_GE(ships[0], 3);
        // Objectives in the middle may tip the count by their own planets and cities.
        EXPECT_LE(std::abs(planets[0] - planets[1]), 2);
        EXPECT_LE(std::abs(cities[0] - cities[1]), 8);
    }
}

} // namespace
