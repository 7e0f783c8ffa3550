#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/world/map_fixture.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_utils.h"
#include "world/war_generator.h"

namespace {

using test::empty_space;
using test::MapWorldTest;
using test::put_planet;
using test::small_planet;

int count_units(const MapRecord& m) {
    int n = 0;
    for (const Unit* u = m.units; u; u = u->next_on_map)
        ++n;
    return n;
}

class WorldBuilderTest : public MapWorldTest {
protected:
    // Starts battle `index` of the table with the folder given to it.
    void start_battle(int index, const char* folder_name) {
        scenario_table[index].map_dir = folder_name;
        game_state.random_war = 0;
        game_state.scenario_index = index;
        start_scenario();
    }
};

// ---------------------------------------------------------------------------------------------
// The kit's maps

TEST_F(WorldBuilderTest, EveryBattleOfTheTableBuildsAValidWorldFromTheKitsMaps) {
    for (int s = 0; s < NumScen; ++s) {
        SCOPED_TRACE(scenario_table[s].map_dir);
        start_kit_battle(s);
        EXPECT_TRUE(reports.codes().empty()) << "first code " << (reports.codes().empty() ? 0 : reports.codes()[0]);
        EXPECT_TRUE(world_valid());
        EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
        // Exactly the two sides play, the human side as the table says, each with a home.
        ASSERT_EQ(NumPlayers, 2);
        std::set<int> races = {players[0].race, players[1].race};
        EXPECT_EQ(races, (std::set<int>{scenario_table[s].side_a, scenario_table[s].side_b}));
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(players[p].human, scenario_table[s].human[players[p].race]);
            EXPECT_GE(players[p].homeworld_i, 0);
            EXPECT_NE(players[p].units, nullptr);
        }
        for (int i = 0; i < planet_count; ++i) {
            EXPECT_NE(planets[i].cities, nullptr) << planets[i].name;
            EXPECT_NE(planets[i].landing_zones, nullptr) << planets[i].name;
        }
        reports.clear();
    }
}

TEST_F(WorldBuilderTest, BattleMapsNameThePlanetsTheirVictoryTestsAndComputerPlayersLookFor) {
    const struct {
        const char* folder;
        std::vector<const char*> names;
    } cases[] = {
        {"castle", {"Castle"}},
        {"roads", {"Roc", "Gryphon", "Pegasus", "Harpy"}},
        {"jumppay", {"Cheval"}},
        {"longrun", {"Mystery"}},
        {"raiders", {"Harpy", "Roc"}},
        {"riches", {"Hercules"}},
        {"salient", {"Victory", "Ranger"}},
        {"armsrace", {"Alpha", "Beta", "Gamma", "Arjut", "Kerget", "Gershap"}},
        {"attack", {"Crul"}},
        {"home", {"Khalia", "Neptune"}},
        {"migrate", {"Prosp", "Lucra", "Opport", "Hexa"}},
        {"pirates", {"Chort", "Capella", "Soph", "Erisanus", "Petal", "Enif"}},
        {"withdraw", {"Delos", "Darkwolf", "Tarsis"}},
        {"cavalry", {"Uranus"}},
        {"family", {"Darkwolf", "Delos"}},
        {"swarm", {"Bootes", "Mebsuta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const mkdata::KitMapFolder f = mkdata::kit_map_folder(c.folder);
        std::set<std::string> names;
        for (const SpaceMapHex& h : f.space.hexes)
            if (h.flags & SMF_PLANET) names.insert(h.name);
        for (const char* n : c.names)
            EXPECT_TRUE(names.count(n)) << n;
    }
}

TEST_F(WorldBuilderTest, EveryWarFolderBuildsAMapWithoutUnitsOrPlayers) {
    game_state.random_war = 1;
    for (const std::string& name : mkdata::kit_map_folders()) {
        if (name.rfind("war", 0) != 0) continue;
        SCOPED_TRACE(name);
        write_kit_folder(name);
        build_war(name.c_str());
        EXPECT_TRUE(reports.codes().empty());
        EXPECT_GE(planet_count, 8);
        EXPECT_EQ(NumPlayers, 0);
        EXPECT_EQ(space_map.units, nullptr);
        for (int i = 0; i < planet_count; ++i)
            EXPECT_EQ(planets[i].units, nullptr);
        EXPECT_EQ(game_state.space_turn_limit, 999);
        reports.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Reading rules, on hand-made maps

TEST_F(WorldBuilderTest, HexesAreReadColumnByColumn) {
    SpaceMapFile s = empty_space(3, 2);
    for (int i = 0; i < 6; ++i)
        s.hexes[static_cast<size_t>(i)].flags |= i % 2 ? SMF_CLOUD : 0;
    write_folder("tiny", s, {});
    start_battle(46, "tiny");
    const int want[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(space_map.hexes[i].column, want[i][0]);
        EXPECT_EQ(space_map.hexes[i].row, want[i][1]);
        EXPECT_EQ((space_map.hexes[i].hex_flags & HF_CLOUD) != 0, i % 2 == 1);
    }
    EXPECT_EQ(feature_hex_count, 3);
}

TEST_F(WorldBuilderTest, ContentFlagsTerrainCodesAndPicturesFollowTheEntries) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 3 * 10 + 4, 2, "a.dat", "Alpha", 5);
    s.hexes[3 * 10 + 4].flags |= SMF_NEBULA;
    SpaceMapHex& ast = s.hexes[6 * 10 + 4];
    ast.flags = SMF_ASTEROID | map_file_race_bits(7);
    std::strcpy(ast.shape, "Ast_8.shp");
    SpaceMapHex& hole = s.hexes[8 * 10 + 5];
    hole.flags = SMF_BLACK_HOLE | SMF_ASTEROID | map_file_race_bits(7); // the black hole wins
    write_folder("kinds", s, {{"a.dat", small_planet(10, 10, 2, 44, 55)}});
    start_battle(46, "kinds");

    const HexState& ph = space_map.hexes[34];
    EXPECT_TRUE(ph.hex_flags & HF_PLANET);
    EXPECT_TRUE(ph.hex_flags & HF_NEBULA);
    EXPECT_EQ(hex_planet(ph), &planets[0]);
    EXPECT_EQ(space_map.view->cells[34].terrain_code, 4);
    EXPECT_EQ(planets[0].image, 5);
    EXPECT_EQ(get_cell_overlay_shape(space_map.view, 64), get_shape("shapes\\Ast_7.shp"));
    EXPECT_TRUE(space_map.hexes[85].hex_flags & HF_BLACK_HOLE);
    EXPECT_FALSE(space_map.hexes[85].hex_flags & HF_ASTEROID);
    EXPECT_EQ(asteroid_count, 1);
    EXPECT_EQ(black_hole_count, 1);
    // The planet, the asteroid field and the black hole are one feature each.
    EXPECT_EQ(feature_hex_count, 3);
    int32_t n[6];
    whole_map_neighbours(12, 10, 85, n);
    int near = 0;
    for (int i = 0; i < 120; ++i)
        near += (space_map.hexes[i].hex_flags & HF_NEAR_BLACK_HOLE) != 0;
    EXPECT_EQ(near, 6);
    for (int32_t x : n)
        EXPECT_TRUE(space_map.hexes[x].hex_flags & HF_NEAR_BLACK_HOLE);
    EXPECT_TRUE(world_valid());
}

TEST_F(WorldBuilderTest, PlanetHexesOfNoRaceTakeTheOwnerAndCitiesGetTheirRace) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 3, "a.dat", "Alpha");
    PlanetMapFile p = small_planet(10, 10, 7, 44, 55);
    p.hexes[66].flags = PMF_CITY | map_file_race_bits(2);
    p.hexes[66].extra = 0;
    write_folder("owner", s, {{"a.dat", p}});
    start_battle(46, "owner");
    const MapRecord& m = planets[0];
    EXPECT_EQ(m.owner_race, 3);
    EXPECT_EQ(hex_race(m.hexes[44]), 3);
    EXPECT_EQ(hex_city(m.hexes[44])->race, 3);
    EXPECT_EQ(hex_city(m.hexes[66])->race, 2);
    EXPECT_EQ(hex_race(m.hexes[0]), 3);
    EXPECT_TRUE(m.hexes[55].hex_flags & HF_LANDING_ZONE);
    EXPECT_EQ(m.landing_zones->hex, 55);
}

// The map file's race goes into both race fields of the hex flags, on the space map and on planets.
TEST_F(WorldBuilderTest, TheFilesRaceFillsBothRaceFieldsOfTheHexFlags) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 3, "a.dat", "Alpha");
    s.hexes[50].flags = SMF_NEBULA | map_file_race_bits(5);
    PlanetMapFile p = small_planet(10, 10, 7, 44, 55);
    p.hexes[66].flags = PMF_CITY | map_file_race_bits(2);
    p.hexes[66].extra = 0;
    write_folder("fields", s, {{"a.dat", p}});
    start_battle(46, "fields");
    auto fields = [](const HexState& h) {
        return std::make_pair(hex_race(h), static_cast<int>((h.hex_flags & HF_FILE_RACE) >> HF_FILE_RACE_SHIFT));
    };
    const MapRecord& m = planets[0];
    EXPECT_EQ(fields(space_map.hexes[34]), std::make_pair(3, 3));
    EXPECT_EQ(fields(space_map.hexes[50]), std::make_pair(5, 5));
    EXPECT_EQ(fields(space_map.hexes[0]), std::make_pair(RACE_NONE, RACE_NONE));
    EXPECT_EQ(fields(m.hexes[66]), std::make_pair(2, 2));
    // A planet hex of no race takes the owner's in both fields.
    EXPECT_EQ(fields(m.hexes[0]), std::make_pair(3, 3));
    EXPECT_EQ(fields(m.hexes[44]), std::make_pair(3, 3));
}

TEST_F(WorldBuilderTest, BattleUnitsArePlacedAndOtherRacesJoinTheComputerSide) {
    // Battle 46 is Fleet (2, human) against Hressa (3).
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 2, "a.dat", "Alpha");
    s.hexes[54].unit = test::kit_frame(false, 5, 3); // a Schleinel cruiser
    PlanetMapFile p = small_planet(10, 10, 2, 44, 55);
    p.hexes[33].unit = test::kit_frame(true, 3, 5); // Hressa infantry, an invader
    write_folder("units", s, {{"a.dat", p}});
    start_battle(46, "units");
    ASSERT_NE(space_map.hexes[54].lower_unit, nullptr);
    const UnitType* t = space_map.hexes[54].lower_unit->type;
    EXPECT_EQ(t->race, 3);
    EXPECT_EQ(t->unit_class, 3);
    EXPECT_EQ(planets[0].invader_race, 3);
    EXPECT_TRUE(planets[0].planet_flags & PF_AT_WAR);
    EXPECT_TRUE(space_map.hexes[34].explored & (1u << 3));
    EXPECT_TRUE(world_valid());
}

TEST_F(WorldBuilderTest, WithRpOnlyUnitsBecomeRpUpToTheCap) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 2, "a.dat", "Alpha");
    const int t = world->type_index(2, false, 0);
    unit_types[t].cost = 2000;
    for (int hex : {52, 62, 72}) {
        s.hexes[static_cast<size_t>(hex)].unit = test::kit_frame(false, 2, 0);
        s.hexes[static_cast<size_t>(hex)].flags = map_file_race_bits(2);
    }
    write_folder("rp", s, {{"a.dat", small_planet(10, 10, 2, 44, 55)}});
    scenario_table[46].prestige[2] = 0;
    game_state.flags2 |= GF2_RP_ONLY;
    start_battle(46, "rp");
    EXPECT_EQ(player_of_race(2)->prestige, RP_ONLY_PRESTIGE_CAP);
    EXPECT_EQ(count_units(space_map), 0);
}

TEST_F(WorldBuilderTest, InAWarMapUnitsPlaceNothing) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 2, "a.dat", "Alpha");
    s.hexes[54].unit = test::kit_frame(false, 2, 3);
    PlanetMapFile p = small_planet(10, 10, 2, 44, 55);
    p.hexes[33].unit = test::kit_frame(true, 2, 5);
    write_folder("war", s, {{"a.dat", p}});
    game_state.random_war = 1;
    build_war("war");
    EXPECT_EQ(count_units(space_map), 0);
    EXPECT_EQ(count_units(planets[0]), 0);
    EXPECT_NE(planets[0].cities, nullptr);
}

// Every unit's id and place on the maps of a built world, and the game's tech levels.
std::set<std::pair<int, int>> unit_ids_and_hexes() {
    std::set<std::pair<int, int>> ids;
    for (int p = 0; p < NumPlayers; ++p)
        for (const Unit* u = players[p].units; u; u = u->next_of_player)
            ids.insert({u->id, u->map == &space_map ? u->hex : (u->map->index + 1) * 100000 + u->hex});
    return ids;
}

// The game state's words of a game under way: turn control's, the ground turn's planet, the units on
// show, and the option flags of a turn in progress.
std::vector<int64_t> game_under_way() {
    const GameState& g = game_state;
    return {g.space_state,
            g.space_player_state,
            g.space_player_type,
            g.ground_state,
            g.ground_player_state,
            g.ground_player_type,
            g.ground_planet != nullptr,
            g.selected_unit != nullptr,
            g.recon_unit != nullptr,
            g.attack_target != nullptr,
            g.support_fire_hex,
            g.view_player,
            g.flags & (GF_HOT_SEAT | GF_AI_ONLY_GROUND_WAR | GF_AI_LEAVES_GROUND | GF_LANDING_MODE),
            g.flags2 & GF2_LOCAL_TURN};
}

TEST_F(WorldBuilderTest, ABattleStartsAsInAFreshProgramWhateverWasBuiltBefore) {
    start_kit_battle(0);
    const auto fresh = unit_ids_and_hexes();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.begin()->first, 1) << "the first unit's id";
    const std::pair<int32_t, int32_t> fresh_tech{game_state.space_tech_base, game_state.ground_tech_base};
    const std::vector<int64_t> fresh_state = game_under_way();
    EXPECT_EQ(fresh_state[0], TC_SPACE_INIT) << "before the first space turn";

    // A war at higher starting tech levels between the two battles, left at the end of a human's
    // turn in a computer's ground war, two humans at this machine, with a unit on show.
    write_folder("war", empty_space(12, 10), {});
    game_state.random_war = 1;
    game_state.war_setup.space_start_tech = 4;
    game_state.war_setup.ground_start_tech = 3;
    build_war("war");
    ASSERT_EQ(game_state.space_tech_base, 4);
    // The war was left in the middle of a player's space turn.
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    game_state.space_player_type = 2;
    game_state.ground_state = TC_GROUND_TURN;
    game_state.ground_player_state = TC_GROUND_PLAYER_DONE;
    game_state.ground_player_type = 1;
    game_state.ground_planet = &planets[0];
    game_state.support_fire_hex = 12;
    game_state.view_player = 2;
    game_state.flags |= GF_HOT_SEAT | GF_AI_ONLY_GROUND_WAR | GF_AI_LEAVES_GROUND;
    game_state.flags2 |= GF2_LOCAL_TURN;

    start_kit_battle(0);
    EXPECT_EQ(game_state.space_state, TC_SPACE_INIT) << "the battle begins with its first space turn";
    EXPECT_EQ(unit_ids_and_hexes(), fresh) << "the same ids on the same hexes";
    EXPECT_EQ((std::pair<int32_t, int32_t>{game_state.space_tech_base, game_state.ground_tech_base}), fresh_tech);
    EXPECT_EQ(game_under_way(), fresh_state);
    EXPECT_TRUE(world_valid());
}

TEST_F(WorldBuilderTest, SpaceDocksAreCountedByTheirPlanet) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 2, "a.dat", "Alpha");
    int32_t n[6];
    bordered_neighbours(12, 10, 34, n);
    s.hexes[static_cast<size_t>(n[SLOT_DOWN])].unit = test::kit_frame(false, 2, SPACE_CLASS_SPACE_DOCK);
    s.hexes[static_cast<size_t>(n[SLOT_DOWN])].flags = map_file_race_bits(2);
    write_folder("dock", s, {{"a.dat", small_planet(10, 10, 2, 44, 55)}});
    start_battle(46, "dock");
    ASSERT_NE(space_map.hexes[n[SLOT_DOWN]].lower_unit, nullptr);
    EXPECT_EQ(planets[0].space_docks, 1);
    EXPECT_TRUE(world_valid());
}

// ---------------------------------------------------------------------------------------------
// Bad maps

TEST_F(WorldBuilderTest, AMissingSpaceMapIsReportedAndLeavesNoWorld) {
    open_logs();
    start_battle(46, "nowhere");
    EXPECT_TRUE(reports.saw(293));
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(planet_count, 0);
    main_log->flush();
    EXPECT_NE(folder.read("log/halcy.out")
                  .find("cannot read maps\\nowhere\\hy_space.dat: the folder maps\\nowhere is missing\n"),
              std::string::npos);
}

// A battle is never built with part of its maps: a planet's map missing or cut short, the space
// map cut short, or a hex of it that cannot be built as it says (a planet, nebula, rift or object
// naming a picture there is none of, a planet's map or an object's picture named with a folder
// part, a unit no type has), leaves no world, even when the hex comes after planets already built,
// and the failure names the file and says why (the log too).
TEST_F(WorldBuilderTest, AMapFileThatCannotBeReadWholeLeavesNoWorldAndSaysWhich) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 2, "a.dat", "First");
    put_planet(s, 74, 2, "b.dat", "Second");
    const std::vector<uint8_t> planet = planet_map_file_image(small_planet(10, 10, 2, 44, 55));
    const std::vector<uint8_t> space = space_map_file_image(s);
    const auto half = [](const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    };
    // The space map with one hex changed.
    const auto with_hex = [&s](int hex, auto change) {
        SpaceMapFile changed = s;
        change(changed.hexes[static_cast<size_t>(hex)]);
        const std::vector<uint8_t> bytes = space_map_file_image(changed);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto with_picture = [&](int32_t picture) {
        return with_hex(74, [picture](SpaceMapHex& h) { h.picture = picture; });
    };
    // The second planet's map named with a folder part; b.dat stands beside it in maps\broken.
    const auto with_map_file = [&](const char* name) {
        return with_hex(74, [name](SpaceMapHex& h) { std::snprintf(h.file_name, sizeof h.file_name, "%s", name); });
    };
    // The last hex, after both planets, made a nebula, a rift, an object or a unit.
    const auto last_hex = [&](uint32_t flags, int32_t frame, const char* shape, int32_t unit = -1) {
        return with_hex(119, [=](SpaceMapHex& h) {
            h.flags = flags | map_file_race_bits(1);
            h.frame = frame;
            h.unit = unit;
            std::snprintf(h.shape, sizeof h.shape, "%s", shape);
        });
    };
    const struct {
        const char* damage;
        const char* file; // in maps/broken, written as `bytes`, or removed when bytes is null
        std::optional<std::string> bytes;
        const char* failure; // how the failure begins
        const char* then;    // and what it says after
        int code;            // the report: the file missing, a hex record or the head's height cut short, a planet's
                             // picture number out of range; 0 none
    } cases[] = {
        {"a planet's map missing", "b.dat", std::nullopt, "cannot read maps\\broken\\b.dat: no such file", "", 3448},
        {"a planet's map cut in half", "b.dat", half(planet), "cannot read maps\\broken\\b.dat: it ends after ",
         " of its 100 hexes", 3442},
        {"a planet's map with a short head", "a.dat", std::string("\x05\x00\x00\x00", 4),
         "cannot read maps\\broken\\a.dat: its head is cut short", "", 3440},
        {"the space map cut in half", "hy_space.dat", half(space),
         "cannot read maps\\broken\\hy_space.dat: it ends after ", " of its 120 hexes", 3442},
        {"a planet's picture past the last", "hy_space.dat", with_picture(PLANET_PICTURE_COUNT),
         "cannot read maps\\broken\\hy_space.dat: its planet Second (hex 74) names the picture 12, ",
         "there are pictures 0 to 11", 3444},
        {"a planet's picture below the first", "hy_space.dat", with_picture(INT32_MIN),
         "cannot read maps\\broken\\hy_space.dat: its planet Second (hex 74) names the picture -2147483648",
         "there are pictures 0 to 11", 3444},
        {"a nebula's picture past the last", "hy_space.dat", last_hex(SMF_NEBULA | SMF_RIFT, 8, ""),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the nebula picture 8, ",
         "there are nebula pictures 0 to 7", 0},
        {"a rift's picture below none", "hy_space.dat", last_hex(SMF_RIFT, -2, ""),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the rift picture -2, ",
         "there are rift pictures 0 to 7", 0},
        {"an object's picture missing", "hy_space.dat", last_hex(SMF_NAMED_OBJECT, 0, "gone.shp"),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the object picture shapes\\gone.shp, ",
         "which cannot be read: no such file", 0},
        {"an asteroid field's picture too short to turn", "hy_space.dat", last_hex(SMF_ASTEROID, 0, "neb1.shp"),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the object picture shapes\\neb1.shp, ",
         "which holds 8 pictures, its animation needs 32", 0},
        {"a planet's map named in the folder above", "hy_space.dat", with_map_file("../broken/b.dat"),
         "cannot read maps\\broken\\hy_space.dat: its planet Second (hex 74) names the map file ../broken/b.dat, ",
         "which is not a plain file name of its folder", 0},
        {"a planet's map named in a folder below", "hy_space.dat", with_map_file("sub\\b.dat"),
         "cannot read maps\\broken\\hy_space.dat: its planet Second (hex 74) names the map file sub\\b.dat, ",
         "which is not a plain file name of its folder", 0},
        {"an asteroid field's picture named in a folder below", "hy_space.dat",
         last_hex(SMF_ASTEROID, 0, "sub/relic1.shp"),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the object picture sub/relic1.shp, ",
         "which is not a plain file name of its folder", 0},
        {"a named object's picture named in the folder above", "hy_space.dat",
         last_hex(SMF_NAMED_OBJECT, 0, "../relic1.shp"),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the object picture ../relic1.shp, ",
         "which is not a plain file name of its folder", 0},
        {"a unit picture no type has", "hy_space.dat", last_hex(0, 0, "", 100000),
         "cannot read maps\\broken\\hy_space.dat: its hex 119 names the unit picture 100000, ",
         "there are unit pictures 0 to ", 0},
    };
    open_logs();
    scenario_table[46].map_dir = "broken";
    game_state.random_war = 0;
    game_state.scenario_index = 46;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        write_folder("broken", s,
                     {{"a.dat", small_planet(10, 10, 2, 44, 55)}, {"b.dat", small_planet(10, 10, 2, 44, 55)}});
        if (c.bytes)
            folder.write(std::string("maps/broken/") + c.file, *c.bytes);
        else
            std::filesystem::remove(std::filesystem::path(folder.path()) / "maps" / "broken" / c.file);
        reports.clear();
        EXPECT_EQ(start_scenario(1, 0), -1);
        EXPECT_TRUE(reports.were(c.code ? std::vector<int>{c.code} : std::vector<int>{}));
        EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
        // Nothing of the half-built world stays: no planet, no player, no space map.
        EXPECT_EQ(planet_count, 0);
        EXPECT_EQ(NumPlayers, 0);
        EXPECT_EQ(space_map.hexes, nullptr);
        EXPECT_EQ(world_build_failure.rfind(c.failure, 0), 0u) << world_build_failure;
        EXPECT_NE(world_build_failure.find(c.then), std::string::npos) << world_build_failure;
        main_log->flush();
        EXPECT_NE(folder.read("log/halcy.out").find(world_build_failure.substr(0, world_build_failure.find(':'))),
                  std::string::npos);
    }
    // The whole folder builds, and says nothing.
    write_folder("broken", s, {{"a.dat", small_planet(10, 10, 2, 44, 55)}, {"b.dat", small_planet(10, 10, 2, 44, 55)}});
    EXPECT_EQ(start_scenario(1, 0), 0);
    EXPECT_EQ(planet_count, 2);
    EXPECT_TRUE(world_build_failure.empty());
}

// Each list the reader fills keeps to its room: one entry too many is reported and left out, and
// the hex's flags then say nothing of it.
TEST_F(WorldBuilderTest, TheReaderStopsAtEveryListsCapacity) {
    enum Kind { PLANETS, ASTEROIDS, BLACK_HOLES, FEATURES };
    const struct {
        Kind kind;
        int room, code;
        uint32_t flag;
        const int* count;
    } cases[] = {
        {PLANETS, MAX_PLANETS, 3444, HF_PLANET, &planet_count},
        {ASTEROIDS, MAX_ASTEROIDS, 792, HF_ASTEROID, &asteroid_count},
        {BLACK_HOLES, MAX_BLACK_HOLES, 543, HF_BLACK_HOLE, &black_hole_count},
        {FEATURES, MAX_FEATURE_HEXES, 311, HF_CLOUD, &feature_hex_count},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SpaceMapFile s = empty_space(MAX_MAP_SIZE, MAX_MAP_SIZE);
        // Entries on every other hex, one more than the list holds; the last one is refused.
        const int last = 2 * c.room;
        for (int i = 0; i <= c.room; ++i) {
            SpaceMapHex& e = s.hexes[static_cast<size_t>(2 * i)];
            switch (c.kind) {
            case PLANETS:
                put_planet(s, 2 * i, 2, "a.dat", ("P" + std::to_string(i)).c_str());
                break;
            case ASTEROIDS:
                e.flags = SMF_ASTEROID | map_file_race_bits(7);
                std::strcpy(e.shape, "Ast_1.shp");
                break;
            case BLACK_HOLES:
                e.flags = SMF_BLACK_HOLE | map_file_race_bits(7);
                break;
            case FEATURES:
                e.flags = SMF_CLOUD | map_file_race_bits(7);
                break;
            }
        }
        write_folder("full", s, {{"a.dat", small_planet(6, 6, 2, 14, 21)}});
        reports.clear();
        start_battle(46, "full");
        EXPECT_TRUE(reports.saw(c.code));
        EXPECT_EQ(*c.count, c.room);
        if (c.kind != FEATURES) {
            EXPECT_TRUE(space_map.hexes[last - 2].hex_flags & c.flag);
            EXPECT_FALSE(space_map.hexes[last].hex_flags & c.flag);
        }
    }
}

TEST_F(WorldBuilderTest, OverlayFramesPastTheLimitAreReportedAndAnUnownedPlanetTakesItsCitysRace) {
    SpaceMapFile s = empty_space(12, 10);
    put_planet(s, 34, 7, "a.dat", "Nobody");
    PlanetMapFile p = small_planet(10, 10, 7, 44, 55, 1);
    p.hexes[55].extra = 60;                               // landing-zone overlay 240
    p.hexes[66].flags = PMF_CITY | map_file_race_bits(2); // gives the planet its owner
    p.hexes[66].extra = 250;                              // city tile past the limit
    p.hexes[22].flags = PMF_RIVER;
    p.hexes[22].frame = 300; // river overlay past the limit
    write_folder("frames", s, {{"a.dat", p}});
    start_battle(46, "frames");
    EXPECT_TRUE(reports.saw(3666));
    EXPECT_TRUE(reports.saw(3665));
    EXPECT_TRUE(reports.saw(3667));
    EXPECT_EQ(planets[0].owner_race, 2);
    EXPECT_EQ(planets[0].view->cells[55].overlay_frame, NO_FRAME);
}

} // namespace
