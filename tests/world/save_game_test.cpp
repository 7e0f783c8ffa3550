// Saved games: save, load and save again gives the same bytes and the same world for wars of
// every size; the slots, the autosave and the fast save; the header the save/load screen reads; and
// damaged files, which are refused with the running world untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/world/map_fixture.h"
#include "world/byte_io.h"
#include "world/city_names.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/save_views.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/war_generator.h"

namespace {

constexpr int32_t SAVE_TIME = 1700000000;
uint32_t fixed_clock() {
    return SAVE_TIME;
}

// The world's content as text: tables, every map's records and checksums, every unit and city
// with its links, and the views' cells; two worlds with the same text are the same world. The hex
// flag a save file does not keep (the second race field) is left out: it is clear in a loaded world.
std::string world_dump() {
    std::ostringstream s;
    StateChecksum sum;
    s << NumPlayers << ' ' << planet_count << ' ' << asteroid_count << ' ' << black_hole_count << ' '
      << feature_hex_count << ' ' << sum.checksum_players() << ' ' << sum.checksum_relations() << '\n';
    s << game_state.space_state << ' ' << game_state.ground_state << ' ' << game_state.current_map_index << ' '
      << (current_map == &space_map ? -1 : static_cast<int>(current_map - planets)) << ' '
      << (current_view == (current_map ? current_map->view : nullptr)) << '\n';
    auto map_dump = [&](const MapRecord& m) {
        s << (m.name ? m.name : "-") << ' ' << m.width << 'x' << m.height << ' ' << m.owner_race << ' '
          << sum.checksum_map(&m) << ' ' << sum.checksum_units(&m, -1, -1) << ' ' << sum.checksum_cities(&m) << '\n';
        for (int h = 0; h <= m.last_hex; ++h) {
            const HexState& x = m.hexes[h];
            s << x.explored << ',' << (x.hex_flags & ~HF_FILE_RACE) << ',' << (x.lower_unit ? x.lower_unit->id : 0)
              << ',' << (x.upper_unit ? x.upper_unit->id : 0) << ',' << x.column << ',' << x.row << ';';
        }
        for (const LandingZone* z = m.landing_zones; z; z = z->next)
            s << 'z' << z->hex;
        const tactical_map* v = m.view;
        s << "\nview " << v->first_column << ' ' << v->first_row << ' ' << v->selection << ' ' << v->view_flags;
        for (int i = 0; i < v->cell_count; ++i) {
            const tactical_hex& c = v->cells[i];
            s << ' ' << int(c.terrain_frame) << '/' << int(c.overlay_frame) << '/' << int(c.front_frame) << '/'
              << int(c.back_frame) << '/' << int(c.label_frame) << '/' << (c.cell_flags & ~CELL_TARGET);
        }
        s << '\n';
        for (const Unit* u = m.units; u; u = u->next_on_map)
            s << 'u' << u->id << ' ';
        for (const City* c = m.cities; c; c = c->next_on_planet)
            s << 'c' << c->hex << (c->name ? c->name : "-") << ' ';
        s << '\n';
    };
    map_dump(space_map);
    for (int i = 0; i < planet_count; ++i)
        map_dump(planets[i]);
    for (int p = 0; p < NumPlayers; ++p) {
        s << "player " << p << ' ' << players[p].race << ' ' << players[p].prestige << ' ' << players[p].message_count;
        for (int i = 0; i < players[p].message_count; ++i)
            s << " [" << players[p].messages[i] << ']';
        for (const Unit* u = players[p].units; u; u = u->next_of_player) {
            s << "\n  " << u->id << ' ' << u->hex << ' ' << u->strength << ' ' << (u->name ? u->name : "-") << ' '
              << (u->map == &space_map ? -1
                  : u->map             ? static_cast<int>(u->map - planets)
                                       : -2)
              << ' ' << (u->view == (u->map ? u->map->view : nullptr)) << ' ' << (u->carrier ? u->carrier->id : 0)
              << ' ' << (u->next_in_cargo ? u->next_in_cargo->id : 0) << ' ' << u->route_length;
            for (int i = 0; u->route && i < u->route_length; ++i)
                s << ',' << u->route[i];
        }
        s << '\n';
    }
    return s.str();
}

class SaveGameTest : public test::MapWorldTest {
protected:
    void SetUp() override {
        MapWorldTest::SetUp();
        save_clock = fixed_clock;
        autosave_slot = AUTOSAVE_FIRST_SLOT;
        autosave_number = 0;
        std::filesystem::create_directories(folder.path() + "/save");
    }
    void TearDown() override {
        save_clock = nullptr;
        hexset_free(game_state.saved_visibility);
        game_state.saved_visibility = nullptr;
        MapWorldTest::TearDown();
    }

    // A generated war of the map size, with units: per player a warship and a loaded transport
    // next to its first planet, a named ground unit with a route on that planet, and a message.
    void start_populated_war(int mapsize, int seed) {
        WarSetup& ws = game_state.war_setup;
        set_war_setup_defaults(ws);
        for (int r : {0, 2, 4})
            ws.race_present[r] = 1, ws.RP[r] = 2;
        ws.race_human[0] = 1;
        ws.density = 5;
        ws.mapsize = mapsize;
        game_state.random_war = 1;
        const std::string name = std::string(war_map_size_names[mapsize]) + "1";
        write_kit_folder(name);
        seed_random(seed);
        build_war(name.c_str());
        ASSERT_EQ(generate_war_map(), 0);
        set_city_names(0);
        for (int p = 0; p < NumPlayers; ++p) {
            Player& pl = players[p];
            ASSERT_NE(pl.planets, nullptr);
            pl.homeworld_i = pl.planets->index;
            MapRecord& planet = *pl.planets;
            const int near = free_space_hex(planet.space_hex);
            Unit* ship = create_unit(&space_map, near, best_unit_type(0, pl.race, 0, 1));
            Unit* transport =
                create_unit(&space_map, free_space_hex(near), best_unit_type(0, pl.race, SPACE_CLASS_TRANSPORT_A, 1));
            ASSERT_NE(ship, nullptr);
            ASSERT_NE(transport, nullptr);
            Unit* cargo = create_unit(&planet, free_planet_hex(planet), best_unit_type(1, pl.race, 0, 1));
            ASSERT_NE(cargo, nullptr);
            load_unit_into_transport(cargo, transport);
            ASSERT_EQ(cargo->carrier, transport);
            Unit* named = create_unit(&planet, free_planet_hex(planet), best_unit_type(1, pl.race, 0, 1));
            ASSERT_NE(named, nullptr);
            named->name = copy_text("Old Guard");
            named->unit_flags |= UF_HAS_ROUTE;
            named->route_length = 3;
            named->route = static_cast<int16_t*>(mem_alloc(3 * sizeof(int16_t)));
            for (int i = 0; i < 3; ++i)
                named->route[i] = static_cast<int16_t>(i + 1);
            pl.messages[0] = copy_text("Welcome");
            pl.message_count = 1;
        }
        select_cell(space_map.view, players[0].planets->space_hex, 1);
        set_cell_front_unit_mirrored(space_map.view, players[0].planets->space_hex, 1);
        ASSERT_TRUE(world_valid());
        reports.clear();
    }
    static int free_space_hex(int from) {
        for (int h = from + 1; h <= space_map.last_hex; ++h) {
            const HexState& x = space_map.hexes[h];
            if (!x.lower_unit && !(x.hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE))) return h;
        }
        return -1;
    }
    // An asteroid field of its own at a free space hex, listed there; null when the list is full.
    static AsteroidContent* place_asteroid_field(int hex) {
        AsteroidContent* field = new_asteroid_record();
        field->magic = ASTEROID_MAGIC;
        space_map.hexes[hex].hex_flags |= HF_ASTEROID;
        space_map.hexes[hex].content = field;
        return add_asteroid_hex(hex) ? field : nullptr;
    }
    static int free_planet_hex(const MapRecord& m) {
        for (int h = 0; h <= m.last_hex; ++h)
            if (!m.hexes[h].lower_unit && !m.hexes[h].upper_unit && !(m.hexes[h].hex_flags & HF_CITY)) return h;
        return -1;
    }
    static std::vector<uint8_t> image() { return save_game_image("test", SAVE_TIME); }
    // A file that loads without a refusal or a report and is saved again to its own bytes.
    ::testing::AssertionResult loads_clean_and_saves_alike(const std::vector<uint8_t>& file) {
        reports.clear();
        if (load_game_image(file) != 0) return ::testing::AssertionFailure() << "refused: " << last_load_refusal();
        if (!reports.were({})) return ::testing::AssertionFailure() << "a report during the load";
        if (image() != file) return ::testing::AssertionFailure() << "saved again to other bytes";
        return ::testing::AssertionSuccess();
    }
    std::string read_slot(int slot) { return folder.read("save/game" + std::to_string(slot) + ".sav"); }
};

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_F(SaveGameTest, SavingLoadingAndSavingAgainGivesTheSameBytesAndWorldForWarsOfEverySize) {
    for (int mapsize = 1; mapsize <= WAR_MAP_SIZES; ++mapsize) {
        SCOPED_TRACE(mapsize);
        free_built_world();
        start_populated_war(mapsize, 40 + mapsize);
        const std::string before = world_dump();
        const std::vector<uint8_t> first = image();
        ASSERT_FALSE(first.empty());
        auto second_race_fields = [] {
            int n = 0;
            for (int h = 0; h <= space_map.last_hex; ++h)
                n += (space_map.hexes[h].hex_flags & HF_FILE_RACE) != 0;
            return n;
        };
        EXPECT_GT(second_race_fields(), 0);
        ASSERT_EQ(load_game_image(first), 0);
        EXPECT_EQ(world_dump(), before);
        // The file keeps only the first race field.
        EXPECT_EQ(second_race_fields(), 0);
        EXPECT_TRUE(world_valid());
        EXPECT_EQ(image(), first);
    }
}

// The computer's mark of an asteroid field it explored rides in the file: a loaded game's computers
// do not explore again what they explored before the save. A file without the marks (one written
// before they were kept holds none) loads with none, whatever the running game had marked.
TEST_F(SaveGameTest, TheComputersMarksOfExploredAsteroidFieldsComeBackWithTheFile) {
    start_populated_war(2, 21);
    ASSERT_GE(asteroid_count, 2);
    const auto marked = [] {
        std::vector<int> hexes;
        for (int h = 0; h <= space_map.last_hex; ++h)
            if (space_map.hexes[h].hex_flags & HF_AI_EXPLORED) hexes.push_back(h);
        return hexes;
    };
    const std::vector<uint8_t> unmarked = image();
    for (int i = 0; i < asteroid_count; i += 2)
        space_map.hexes[asteroid_hexes[i]].hex_flags |= HF_AI_EXPLORED;
    const std::vector<int> expected = marked();
    const std::vector<uint8_t> first = image();
    ASSERT_EQ(load_game_image(first), 0);
    EXPECT_EQ(marked(), expected);
    EXPECT_EQ(image(), first);
    ASSERT_EQ(load_game_image(unmarked), 0);
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(image(), unmarked);
}

// A loaded game starts with no unit selected and no cell marked for one, but in a landing, whose
// transport goes on landing: the file holds the selection in a landing alone (the movement colours
// of its reach too), and a game saved with a unit selected loads and saves again to the same bytes.
TEST_F(SaveGameTest, TheSelectionIsSavedInALandingAloneSoALoadedGameSavesTheSameBytes) {
    for (const bool landing : {false, true}) {
        SCOPED_TRACE(landing ? "landing" : "not landing");
        free_built_world();
        start_populated_war(1, 9);
        // A landing's unit is the transport chosen to land on the ground war's planet.
        Unit* ship = players[0].units;
        while (ship && (ship->map != &space_map || ship->type->unit_class != SPACE_CLASS_TRANSPORT_A))
            ship = ship->next_of_player;
        ASSERT_NE(ship, nullptr);
        const int hex = ship->hex;
        game_state.selected_unit = ship;
        select_cell(space_map.view, hex, 1);
        ASSERT_EQ(selected_cell(space_map.view), hex);
        // Its reach is drawn in the movement colours.
        space_map.view->view_flags |= VIEW_HIGHLIGHT_MOVES;
        if (landing) {
            game_state.flags |= GF_LANDING_MODE;
            game_state.ground_planet = players[0].planets;
        }
        const std::vector<uint8_t> first = image();
        ASSERT_EQ(load_game_image(first), 0);
        EXPECT_EQ(game_state.selected_unit != nullptr, landing);
        EXPECT_EQ(selected_cell(space_map.view), landing ? hex : -1);
        EXPECT_EQ((space_map.view->view_flags & VIEW_HIGHLIGHT_MOVES) != 0, landing);
        EXPECT_TRUE(image() == first);
        game_state.flags &= ~GF_LANDING_MODE;
        game_state.ground_planet = nullptr;
    }
}

// A save writes the whole black-hole list, past its count too: a world built after one with more
// black holes must hold none of the earlier world's entries, or the same game saves differently
// depending on what ran before it.
TEST_F(SaveGameTest, AWorldBuiltAfterAnotherHoldsNoneOfItsBlackHoles) {
    start_populated_war(WAR_MAP_SIZES, 3);
    const int earlier = black_hole_count;
    free_built_world();
    EXPECT_TRUE(
        std::all_of(std::begin(black_hole_hexes), std::end(black_hole_hexes), [](int32_t h) { return h == 0; }));
    start_populated_war(1, 7);
    ASSERT_LT(black_hole_count, earlier);
    EXPECT_TRUE(
        std::all_of(black_hole_hexes + black_hole_count, std::end(black_hole_hexes), [](int32_t h) { return h == 0; }));
}

TEST_F(SaveGameTest, CarriedNamedAndRoutedUnitsAndThePlanetShownComeBackAsTheyWere) {
    start_populated_war(1, 7);
    MapRecord& planet = *players[1].planets;
    world->show(planet);
    const std::vector<uint8_t> saved = image();
    // Change the world, then load: everything is as saved.
    players[0].prestige += 999;
    world->show(space_map);
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_EQ(current_map, &planet);
    EXPECT_EQ(current_view, planet.view);
    EXPECT_EQ(current_hexes, planet.hexes);
    int carried = 0, named = 0;
    for (int p = 0; p < NumPlayers; ++p)
        for (const Unit* u = players[p].units; u; u = u->next_of_player) {
            if (u->carrier) {
                ++carried;
                EXPECT_EQ(u->map, nullptr);
                EXPECT_EQ(u->view, nullptr);
                EXPECT_EQ(u->carrier->next_in_cargo, u);
            } else {
                EXPECT_EQ(u->view, u->map->view);
            }
            if (u->name) {
                ++named;
                EXPECT_STREQ(u->name, "Old Guard");
                ASSERT_EQ(u->route_length, 3);
                EXPECT_EQ(u->route[2], 3);
            }
        }
    EXPECT_EQ(carried, NumPlayers);
    EXPECT_EQ(named, NumPlayers);
    EXPECT_STREQ(players[0].messages[0], "Welcome");
    // The hexes' places are computed again, so distances and neighbours are as before.
    for (int h : {0, 17, planet.last_hex}) {
        EXPECT_EQ(planet.hexes[h].column, h / planet.height);
        EXPECT_EQ(planet.hexes[h].row, h % planet.height);
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(SaveGameTest, ATransportCarryingSeveralUnitsKeepsItsWholeCargoChain) {
    start_populated_war(1, 13);
    Player& pl = players[0];
    MapRecord& planet = *pl.planets;
    Unit* transport = nullptr;
    for (Unit* u = pl.units; u; u = u->next_of_player)
        if (u->next_in_cargo) transport = u;
    ASSERT_NE(transport, nullptr);
    for (int i = 0; i < 2; ++i) {
        Unit* more = create_unit(&planet, free_planet_hex(planet), best_unit_type(1, pl.race, 0, 1));
        ASSERT_NE(more, nullptr);
        load_unit_into_transport(more, transport);
    }
    ASSERT_NE(transport->next_in_cargo->next_in_cargo->next_in_cargo, nullptr);
    const std::string before = world_dump();
    const std::vector<uint8_t> saved = image();
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_EQ(world_dump(), before);
    int chain = 0;
    for (const Unit* u = players[0].units; u; u = u->next_of_player)
        if (u->next_in_cargo && !u->carrier) {
            for (const Unit* c = u->next_in_cargo; c; c = c->next_in_cargo, ++chain)
                EXPECT_EQ(c->carrier, u);
        }
    EXPECT_EQ(chain, 3);
    EXPECT_EQ(image(), saved);
}

TEST_F(SaveGameTest, AMilitaryComplexFillingThreeHexesLoadsBack) {
    start_populated_war(1, 17);
    Player& pl = players[0];
    MapRecord& planet = *pl.planets;
    const int type = best_unit_type(1, pl.race, GROUND_CLASS_MILITARY_COMPLEX, 1);
    ASSERT_GE(type, 0);
    Unit* complex = nullptr;
    for (int h = 0; h <= planet.last_hex && !complex; ++h) {
        int32_t n[6];
        bordered_neighbours(planet.width, planet.height, h, n);
        auto free_hex = [&](int x) {
            return x >= 0 && !planet.hexes[x].lower_unit && !(planet.hexes[x].hex_flags & (HF_CITY | HF_LAKE));
        };
        if (free_hex(h) && free_hex(n[SLOT_UPPER_RIGHT]) && free_hex(n[SLOT_LOWER_RIGHT]))
            complex = create_unit(&planet, h, type);
    }
    ASSERT_NE(complex, nullptr);
    int32_t n[6];
    bordered_neighbours(planet.width, planet.height, complex->hex, n);
    ASSERT_EQ(planet.hexes[n[SLOT_UPPER_RIGHT]].lower_unit, complex);
    const std::string before = world_dump();
    const std::vector<uint8_t> saved = image();
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_EQ(world_dump(), before);
    EXPECT_EQ(image(), saved);
}

TEST_F(SaveGameTest, ACityThatNoPlayerListsIsSavedWithItsPlanet) {
    start_populated_war(1, 11);
    MapRecord& planet = *players[0].planets;
    const int hex = free_planet_hex(planet);
    City* lone = new_city_record();
    lone->planet = &planet;
    lone->hex = hex;
    lone->race = RACE_NONE;
    lone->view = planet.view;
    lone->name = copy_text("Nowhere");
    lone->next_on_planet = planet.cities;
    planet.cities = lone;
    planet.hexes[hex].hex_flags |= HF_CITY;
    planet.hexes[hex].content = lone;
    const std::string before = world_dump();
    const std::vector<uint8_t> saved = image();
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_FALSE(reports.saw(708));
    EXPECT_EQ(world_dump(), before);
    const City* back = hex_city(planet.hexes[hex]);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "Nowhere");
    EXPECT_EQ(image(), saved);
}

TEST_F(SaveGameTest, MachineLocalSettingsStayAsThisMachineHasThem) {
    start_populated_war(1, 3);
    const std::vector<uint8_t> saved = image();
    game_state.flags |= GF_NO_SOUND | GF_FAST;
    game_state.log_level = 5;
    game_state.autoplay = 1;
    game_state.language = 1;
    game_state.flags2 |= GF2_SUPERFAST;
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_TRUE(game_state.flags & GF_NO_SOUND);
    EXPECT_TRUE(game_state.flags & GF_FAST);
    EXPECT_TRUE(game_state.flags2 & GF2_SUPERFAST);
    EXPECT_EQ(game_state.log_level, 5);
    EXPECT_EQ(game_state.autoplay, 1);
    EXPECT_EQ(game_state.language, 1);
    EXPECT_FALSE(game_state.flags & GF_NO_WORLD);
}

// The DEADLY races are the settings of the machine where a game began; a loaded game plays on by its
// own, wherever it is loaded: its new units get the stores of those races' types, its next save loads
// back where it began, and the next game plays by this machine's settings again.
TEST_F(SaveGameTest, ALoadedGamePlaysByItsOwnDeadlyRacesAndItsSavesLoadWhereItBegan) {
    constexpr int RACE = 0;
    // One machine's start-up: its settings name the DEADLY races the unit types are indexed for.
    const auto start_machine = [](bool deadly) {
        free_built_world();
        for (int32_t& d : game_state.deadly_races)
            d = 0;
        game_state.deadly_races[RACE] = deadly ? 1 : 0;
        test::install_unit_types_for_test(mkdata::kit_unit_types());
    };
    const struct {
        const char* what;
        bool begun_deadly, here_deadly;
    } cases[] = {
        {"begun with no DEADLY race, played where the race is", false, true},
        {"begun with the race DEADLY, played where none is", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_machine(c.begun_deadly);
        ASSERT_NO_FATAL_FAILURE(start_populated_war(1, 3));
        const int ship_type = best_unit_type(0, RACE, 0, 1);
        ASSERT_GE(ship_type, 0);
        const int32_t plain_fuel = mkdata::kit_unit_types()[static_cast<size_t>(ship_type)].max_fuel;
        ASSERT_LT(plain_fuel, UNIT_FUEL_LIMIT);
        const int32_t fuel_of_game = c.begun_deadly ? UNIT_FUEL_LIMIT : plain_fuel;
        const int player = player_index_of_race(RACE);
        ASSERT_GE(player, 0);
        // The same game with a ship's tanks filled past what its rules allow: refused by those
        // rules, whatever this machine's settings allow.
        Unit* ship = players[player].units;
        while (ship && ship->type != &unit_types[ship_type])
            ship = ship->next_of_player;
        ASSERT_NE(ship, nullptr);
        const int32_t kept_fuel = ship->fuel;
        ship->fuel = fuel_of_game + 1;
        const std::vector<uint8_t> overfull = image();
        ship->fuel = kept_fuel;
        const std::string overfull_why = "its unit " + std::to_string(ship->id) + " has the fuel " +
                                         std::to_string(fuel_of_game + 1) + ", out of range 0 to " +
                                         std::to_string(c.begun_deadly ? UNIT_FUEL_LIMIT : plain_fuel);
        const std::vector<uint8_t> begun = image();

        start_machine(c.here_deadly);
        reports.clear();
        EXPECT_EQ(load_game_image(overfull), -1);
        EXPECT_TRUE(reports.were({SAVE_DAMAGED_CODE}));
        EXPECT_EQ(last_load_refusal(), overfull_why);
        ASSERT_EQ(load_game_image(begun), 0);
        EXPECT_EQ(game_state.deadly_races[RACE], c.begun_deadly ? 1 : 0);
        Unit* fresh = create_unit(&space_map, free_space_hex(players[player].planets->space_hex), ship_type);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->fuel, fuel_of_game) << "a new unit has the stores of the game's own rules";
        EXPECT_EQ(fresh->type->ray_defense, c.begun_deadly ? 50 : mkdata::kit_unit_types()[ship_type].ray_defense);
        const std::vector<uint8_t> played = image();
        // The next game plays by this machine's settings.
        free_built_world();
        EXPECT_EQ(game_state.deadly_races[RACE], c.here_deadly ? 1 : 0);
        EXPECT_EQ(unit_types[ship_type].max_fuel, c.here_deadly ? UNIT_FUEL_LIMIT : plain_fuel);

        start_machine(c.begun_deadly);
        reports.clear();
        EXPECT_EQ(load_game_image(played), 0) << "a save the game wrote loads where it began";
        EXPECT_TRUE(reports.were({}));
        EXPECT_EQ(image(), played);
    }
    start_machine(false);
}

// A loaded game draws where the saved one stood: from the generator's state, and with its last
// draw, which the next action of a network game takes for its seed on every machine.
TEST_F(SaveGameTest, TheGeneratorGoesOnFromItsStateAndLastDrawAtTheSave) {
    start_populated_war(1, 7);
    random_range(0, 1000);
    const RandomSnapshot at_save = random_save();
    ASSERT_NE(at_save.last, 0u);
    const std::vector<uint8_t> saved = image();
    seed_random(99);
    random_range(0, 1000);
    ASSERT_NE(random_last, at_save.last);
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_EQ(random_state(), at_save.state);
    EXPECT_EQ(random_last, at_save.last);
}

// The flags that say what the saving program had under way or on show (a world being built, the
// recon view, the message line, the strategic map, a route being planned, an asteroid field being
// explored, a unit examined, a landing with no transport chosen) are cleared by the load, the world
// otherwise as saved; the flags a game carries stay, and so does a landing with its transport.
TEST_F(SaveGameTest, FlagsOnlyARunningProgramSetsAreClearedByTheLoad) {
    start_populated_war(1, 3);
    const std::string before = world_dump();
    const struct {
        const char* what;
        uint32_t flag, flag2;
    } cases[] = {
        {"building the world", GF_BUILDING_WORLD, 0},
        {"the recon view", GF_PLANET_VIEW, 0},
        {"the message line", GF_MESSAGE_LINE, 0},
        {"bit 11", GF_SPARE_11, 0},
        {"the strategic map", GF_STRATEGIC_MAP, 0},
        {"long-range navigation", GF_LONG_RANGE_NAV, 0},
        {"exploring an asteroid field", GF_EXPLORING_ASTEROID, 0},
        {"landing mode with no transport", GF_LANDING_MODE, 0},
        {"a unit examined", 0, GF2_FROM_EXAMINE},
    };
    const uint32_t kept_flags = game_state.flags, kept_flags2 = game_state.flags2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game_state.flags |= c.flag;
        game_state.flags2 |= c.flag2;
        const std::vector<uint8_t> saved = image();
        game_state.flags = kept_flags;
        game_state.flags2 = kept_flags2;
        reports.clear();
        ASSERT_EQ(load_game_image(saved), 0);
        EXPECT_TRUE(reports.were({}));
        EXPECT_EQ(game_state.flags, kept_flags);
        EXPECT_EQ(game_state.flags2, kept_flags2);
        EXPECT_EQ(world_dump(), before);
    }
    // The whole low half of the word: the settings a game carries stay as saved.
    game_state.flags |= 0xFFFFu;
    reports.clear();
    ASSERT_EQ(load_game_image(image()), 0);
    EXPECT_TRUE(reports.were({}));
    EXPECT_EQ(game_state.flags & (GF_BUILDING_WORLD | GF_PLANET_VIEW | GF_LANDING_MODE | GF_STRATEGIC_MAP), 0u);
    const uint32_t carried = GF_HIDE_COMPUTER_MOVES | GF_SUPPLY | GF_SHOW_TECH_LEVELS | GF_SKIMMERS_IN_FRONT;
    EXPECT_EQ(game_state.flags & carried, carried);
    // A landing saved with its planet and its transport chosen goes on after the load.
    Unit* transport = nullptr;
    for (Unit* u = players[0].units; u && !transport; u = u->next_of_player)
        if (!u->type->ground && u->type->unit_class == SPACE_CLASS_TRANSPORT_A) transport = u;
    ASSERT_NE(transport, nullptr);
    game_state.ground_planet = players[0].planets;
    game_state.selected_unit = transport;
    game_state.flags |= GF_LANDING_MODE;
    const int transport_id = transport->id;
    ASSERT_EQ(load_game_image(image()), 0);
    EXPECT_TRUE(game_state.flags & GF_LANDING_MODE);
    ASSERT_NE(game_state.selected_unit, nullptr);
    EXPECT_EQ(game_state.selected_unit->id, transport_id);
    game_state.flags = kept_flags;
}

TEST_F(SaveGameTest, TheNetworkAndHostFlagsComeWithTheSavedGame) {
    // Saved on a network game's host, a joined machine of it, and a machine alone; each loaded on a
    // machine whose own flags say otherwise: the saved game's flags hold, so that a saved network
    // game meets its machines again.
    const uint32_t kinds[] = {GF_NETWORK | GF_HOST, GF_NETWORK, 0u};
    start_populated_war(1, 3);
    // What a network game's machines meet again by: the provider, the session, the race slot.
    std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "TCP");
    std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", "Duel");
    std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s", "Duel");
    game_state.net_slot = 2;
    for (uint32_t saved_flags : kinds) {
        game_state.flags = (game_state.flags & ~(GF_NETWORK | GF_HOST)) | saved_flags;
        const std::vector<uint8_t> saved = image();
        game_state.flags = (game_state.flags & ~(GF_NETWORK | GF_HOST)) | ((GF_NETWORK | GF_HOST) ^ saved_flags);
        ASSERT_EQ(load_game_image(saved), 0);
        EXPECT_EQ(game_state.flags & (GF_NETWORK | GF_HOST), saved_flags);
    }
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
}

TEST_F(SaveGameTest, TheSavedVisibilitySetKeepsItsAddressAndTakesTheStoredMembers) {
    start_populated_war(1, 5);
    hexset_set(12, game_state.saved_visibility ? game_state.saved_visibility
                                               : (game_state.saved_visibility = hexset_alloc(HEXSET_MEMBERS)));
    const std::vector<uint8_t> saved = image();
    HexSet* running = game_state.saved_visibility;
    hexset_reset(12, running);
    hexset_set(40, running);
    ASSERT_EQ(load_game_image(saved), 0);
    EXPECT_EQ(game_state.saved_visibility, running);
    EXPECT_TRUE(hexset_test(12, running));
    EXPECT_FALSE(hexset_test(40, running));
}

// ---------------------------------------------------------------------------------------------
// Files, slots and headers

// The end of a side's turn: outside a network game only this machine's human side saves; in a
// network game every machine (this one plays no side: a watcher) saves at every human side's end,
// with autosave off all the same, so that every machine's slots hold the same games.
TEST_F(SaveGameTest, AutosaveAtTurnEndSavesEveryHumanSideOfANetworkGameOnEveryMachine) {
    start_populated_war(1, 9);
    int human = -1, computer = -1;
    for (int p = 0; p < NumPlayers; ++p)
        (players[p].human ? human : computer) = p;
    ASSERT_GE(human, 0);
    ASSERT_GE(computer, 0);
    struct Case {
        const char* name;
        bool network, autosave, human_side;
        bool written;
        int next_slot;
    };
    const Case cases[] = {
        {"alone, own human side", false, true, true, true, 7},
        {"alone, computer side", false, true, false, false, 6},
        {"alone, autosave off", false, false, true, false, 6},
        {"network, another machine's human side", true, true, true, true, 7},
        {"network, autosave off saves all the same", true, false, true, true, 7},
        {"network, computer side", true, true, false, false, 6},
    };
    const uint32_t flags = game_state.flags;
    for (const Case& c : cases) {
        restart_autosaves();
        std::filesystem::remove(folder.path() + "/save/game6.sav");
        game_state.flags =
            (flags & ~(GF_NETWORK | GF_AUTOSAVE)) | (c.network ? GF_NETWORK : 0u) | (c.autosave ? GF_AUTOSAVE : 0u);
        autosave_at_turn_end(c.human_side ? human : computer);
        SaveHeader h;
        EXPECT_EQ(read_save_slot_header(6, h), c.written) << c.name;
        EXPECT_EQ(autosave_slot, c.next_slot) << c.name;
        EXPECT_EQ(autosave_number, c.next_slot == 7 ? 1 : 0) << c.name;
    }
    game_state.flags = flags;
}

// Whether a slot holds a save of the game that runs (for a reload every machine is asked to make):
// a save of it holds, also once the game went on; a slot without a file, a damaged one and a save
// of another game (another session, other races' players, another kind of game) do not.
TEST_F(SaveGameTest, ASlotHoldsTheRunningGameOnlyWithASaveOfThatGame) {
    start_populated_war(1, 9);
    game_state.flags |= GF_NETWORK;
    std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", "GAMEW");
    ASSERT_EQ(save_game("game3.sav", "NET"), 0);
    const std::string saved = read_slot(3);
    EXPECT_TRUE(slot_holds_running_game(3));
    // The game goes on: the slot still holds a save of it.
    space_map.turn_counter += 3;
    game_state.next_unit_id += 5;
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    EXPECT_TRUE(slot_holds_running_game(3));
    EXPECT_FALSE(slot_holds_running_game(4)) << "no file";
    EXPECT_FALSE(slot_holds_running_game(-1));
    EXPECT_FALSE(slot_holds_running_game(SAVE_SLOT_COUNT));
    folder.write("save/game5.sav", saved.substr(0, 60));
    EXPECT_FALSE(slot_holds_running_game(5)) << "cut short";

    const GameState kept = game_state;
    int32_t races[NUM_RACES];
    std::copy(race_player, race_player + NUM_RACES, races);
    const struct {
        const char* other;
        void (*change)();
    } others[] = {
        {"another session", [] { game_state.session_name[4] = 'X'; }},
        {"another player's race", [] { std::swap(race_player[0], race_player[2]); }},
        {"a scenario battle", [] { game_state.random_war = 0; }},
        {"another war set-up", [] { game_state.war_setup.density += 1; }},
        {"a game of one machine", [] { game_state.flags &= ~GF_NETWORK; }},
    };
    for (const auto& o : others) {
        o.change();
        EXPECT_FALSE(slot_holds_running_game(3)) << o.other;
        game_state = kept;
        std::copy(races, races + NUM_RACES, race_player);
        EXPECT_TRUE(slot_holds_running_game(3)) << o.other;
    }
}

TEST_F(SaveGameTest, AutosavesAlternateSlotsSixAndSevenAndTheFastSaveUsesSlotNine) {
    start_populated_war(1, 9);
    SaveHeader h;
    const char* expected[] = {"auto0", "auto1", "auto2"};
    const int slots[] = {6, 7, 6};
    for (int i = 0; i < 3; ++i) {
        autosave_game();
        ASSERT_TRUE(read_save_slot_header(slots[i], h)) << i;
        EXPECT_STREQ(h.description, expected[i]);
        EXPECT_EQ(h.time, SAVE_TIME);
    }
    fast_save_game();
    ASSERT_TRUE(read_save_slot_header(FAST_SAVE_SLOT, h));
    EXPECT_STREQ(h.description, "FAST SAVE");
    EXPECT_EQ(h.race, players[game_query.whose_turn(&space_map)].race);
    EXPECT_GT(h.block_count, 0);
    EXPECT_FALSE(read_save_slot_header(0, h));
    EXPECT_FALSE(read_save_slot_header(10, h));
    // A file saved to a slot loads back.
    const std::string before = world_dump();
    ASSERT_EQ(load_game("game9.sav"), 0);
    EXPECT_EQ(world_dump(), before);
    EXPECT_FALSE(folder.exists("save/game9.sav.tmp"));
}

// A game loaded from an autosave goes on with the autosaves of the game that wrote it, in a program
// that saved nothing before too: the next End Turn writes the number after the loaded one into the
// other slot, as the unbroken game would have, and the slot just loaded keeps its game. A game loaded
// from another save (a description an autosave is never given included) keeps the run's numbers; a
// network game's reconnection then starts them again from slot 6 and 0 on every machine.
TEST_F(SaveGameTest, TheAutosaveAfterALoadedAutosaveTakesTheNextNumberAndTheOtherSlot) {
    start_populated_war(1, 9);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(autosave_game(), 0); // auto0 in slot 6, auto1 in slot 7, auto2 in slot 6
    const char* others[] = {"MIDGAME", "auto007", "auto 3", "auto-1", "auto2147483647", "autosave"};
    for (int slot = 0; slot < 6; ++slot)
        ASSERT_EQ(save_game(("game" + std::to_string(slot) + ".sav").c_str(), others[slot]), 0);
    const std::string autosaves[] = {read_slot(6), read_slot(7)};
    struct Case {
        int slot;                          // the slot loaded
        int run_number, run_slot;          // the run's next autosave before the load
        const char* next;                  // the next autosave's description after the load
        int next_slot, after_reconnection; // its slot; the number a reconnection then starts from
    };
    const Case cases[] = {
        {6, 0, 6, "auto3", 7, 3}, {7, 0, 6, "auto2", 6, 2}, {6, 9, 7, "auto3", 7, 3},
        {0, 5, 7, "auto5", 7, 0}, {1, 4, 6, "auto4", 6, 0}, {2, 1, 7, "auto1", 7, 0},
        {3, 0, 6, "auto0", 6, 0}, {4, 8, 6, "auto8", 6, 0}, {5, 3, 7, "auto3", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        folder.write("save/game6.sav", autosaves[0]);
        folder.write("save/game7.sav", autosaves[1]);
        autosave_number = c.run_number;
        autosave_slot = c.run_slot;
        char name[32];
        save_slot_name(c.slot, name, sizeof name);
        ASSERT_EQ(load_game(name), 0);
        const int other_slot = c.next_slot == 6 ? 7 : 6;
        const std::string kept = read_slot(other_slot);
        ASSERT_EQ(autosave_game(), 0);
        SaveHeader h;
        ASSERT_TRUE(read_save_slot_header(c.next_slot, h));
        EXPECT_STREQ(h.description, c.next);
        EXPECT_TRUE(read_slot(other_slot) == kept) << "the other slot keeps its game";
        // A network game's reconnection comes after its load.
        restart_autosaves_after_load();
        EXPECT_EQ(autosave_number, c.after_reconnection);
        EXPECT_EQ(autosave_slot, c.after_reconnection % 2 == 0 ? 6 : 7);
    }
}

TEST_F(SaveGameTest, TheDescriptionKeepsFifteenCharactersAndAShortHeaderIsRefused) {
    start_populated_war(1, 9);
    ASSERT_EQ(save_game("game2.sav", "ABCDEFGHIJKLMNOPQRST"), 0);
    SaveHeader h;
    ASSERT_TRUE(read_save_header("game2.sav", h));
    EXPECT_STREQ(h.description, "ABCDEFGHIJKLMNO");
    const std::string bytes = read_slot(2);
    folder.write("save/game3.sav", bytes.substr(0, SAVE_HEADER_SIZE - 1));
    EXPECT_FALSE(read_save_header("game3.sav", h));
    std::string zero_count = bytes.substr(0, SAVE_HEADER_SIZE);
    std::memset(zero_count.data(), 0, 4);
    folder.write("save/game4.sav", zero_count);
    EXPECT_FALSE(read_save_header("game4.sav", h));
    std::string unterminated = bytes.substr(0, SAVE_HEADER_SIZE);
    std::memset(unterminated.data() + 4, 'x', SAVE_DESCRIPTION_SIZE);
    folder.write("save/game5.sav", unterminated);
    EXPECT_FALSE(read_save_header("game5.sav", h));
}

// A save reaches the disk before it takes the slot's name: the temporary file's data is synced
// before the rename and the folder's entries after it, so that a power loss leaves the slot with
// its earlier or its new game, never an empty or torn file.
TEST_F(SaveGameTest, ASaveIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    start_populated_war(1, 9);
    static std::vector<std::string> calls;
    calls.clear();
    platform::set_file_call_hook([](const char* call, const std::string& path) {
        calls.push_back(std::string(call) + " " + path);
        return 0;
    });
    const int saved = save_game("game4.sav", "durable");
    platform::set_file_call_hook(nullptr);
    ASSERT_EQ(saved, 0);
    const std::string slot = folder.path() + "/save/game4.sav";
    EXPECT_EQ(calls, (std::vector<std::string>{"open " + slot + ".tmp", "write " + slot + ".tmp",
                                               "fsync " + slot + ".tmp", "close " + slot + ".tmp", "rename " + slot,
                                               "fsync folder " + folder.path() + "/save"}));
    SaveHeader h;
    ASSERT_TRUE(read_save_slot_header(4, h));
    EXPECT_STREQ(h.description, "durable");
    EXPECT_FALSE(std::filesystem::exists(slot + ".tmp"));
}

TEST_F(SaveGameTest, SavingWithoutAWorldOrIntoAnUnwritableSlotKeepsTheSlotsEarlierFile) {
    start_populated_war(1, 9);
    ASSERT_EQ(save_game("game1.sav", "first"), 0);
    const std::string earlier = read_slot(1);
    // The temporary file cannot be made: the save fails and the slot keeps its game.
    std::filesystem::create_directories(folder.path() + "/save/game1.sav.tmp/blocker");
    players[0].prestige += 5;
    open_logs();
    EXPECT_EQ(save_game("game1.sav", "second"), -1);
    EXPECT_TRUE(reports.saw(663));
    EXPECT_EQ(read_slot(1), earlier);
    main_log->flush();
    EXPECT_NE(folder.read("log/halcy.out")
                  .find("cannot write save\\game1.sav: a folder, not a file; the slot keeps its earlier game\n"),
              std::string::npos);
    std::filesystem::remove_all(folder.path() + "/save/game1.sav.tmp");
    free_built_world();
    game_state.flags |= GF_NO_WORLD;
    EXPECT_EQ(save_game("game1.sav", "none"), -1);
    EXPECT_EQ(read_slot(1), earlier);
}

// A save killed mid-write leaves its slot's temporary file: the next save (and the next start)
// removes it, and only it: another copy's save in progress (a young file), a folder of that name
// and files that are not a slot's temporary stay.
TEST_F(SaveGameTest, TemporaryFilesLeftByAnInterruptedSaveAreRemovedByTheNextSave) {
    start_populated_war(1, 9);
    open_logs();
    namespace fs = std::filesystem;
    const fs::path save = fs::path(folder.path()) / "save";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"game3.sav.tmp", "game9.sav.tmp", "game5.sav.tmp", "notes.tmp", "game3.sav.tmp.tmp"}) {
        folder.write(std::string("save/") + name, "half a game");
        if (std::string(name) != "game5.sav.tmp") fs::last_write_time(save / name, old);
    }
    fs::create_directories(save / "game4.sav.tmp" / "inside");
    fs::last_write_time(save / "game4.sav.tmp", old);
    ASSERT_EQ(save_game("game1.sav", "next"), 0);
    EXPECT_FALSE(fs::exists(save / "game3.sav.tmp"));
    EXPECT_FALSE(fs::exists(save / "game9.sav.tmp"));
    EXPECT_FALSE(fs::exists(save / "game1.sav.tmp"));
    for (const char* kept : {"game5.sav.tmp", "notes.tmp", "game3.sav.tmp.tmp", "game4.sav.tmp/inside"})
        EXPECT_TRUE(fs::exists(save / kept)) << kept;
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("removed save\\game3.sav.tmp, left by a save that did not finish\n"), std::string::npos) << log;
    EXPECT_NE(log.find("removed save\\game9.sav.tmp, left by a save that did not finish\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("game5.sav.tmp"), std::string::npos) << log;
    // At start-up the same.
    folder.write("save/game8.sav.tmp", "half a game");
    fs::last_write_time(save / "game8.sav.tmp", old);
    remove_stale_save_temporaries();
    EXPECT_FALSE(fs::exists(save / "game8.sav.tmp"));
}

// A save the system refuses at the temporary file's creation is logged with the system's reason,
// not as a file that is missing.
TEST_F(SaveGameTest, ASaveRefusedAtItsTemporaryFileIsLoggedWithTheRealReason) {
    start_populated_war(1, 9);
    static int failing_error = 0;
    platform::set_file_call_hook(
        [](const char* call, const std::string&) { return std::strcmp(call, "open") == 0 ? failing_error : 0; });
    struct Unhook {
        ~Unhook() { platform::set_file_call_hook(nullptr); }
    } unhook;
    const struct {
        int error;
        const char* said;
    } cases[] = {
        {EACCES, "cannot write save\\game2.sav: Permission denied; the slot keeps its earlier game\n"},
        {EROFS, "cannot write save\\game2.sav: Read-only file system; the slot keeps its earlier game\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        open_logs();
        failing_error = c.error;
        reports.clear();
        EXPECT_EQ(save_game("game2.sav", "refused"), -1);
        EXPECT_TRUE(reports.saw(663));
        EXPECT_EQ(last_save_failure(), SAVE_FAILED_READ_ONLY);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(log.find("no such file"), std::string::npos) << log;
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged files

class DamagedSaveTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        start_populated_war(1, 21);
        good_ = image();
        before_ = world_dump();
    }
    // Loads the damaged image, which must be refused with exactly the reports `codes`; the world
    // and its next save are then exactly as before.
    void expect_refused(const std::vector<uint8_t>& damaged, const std::vector<int>& codes) {
        reports.clear();
        ASSERT_EQ(load_game_image(damaged), -1);
        EXPECT_TRUE(reports.were(codes));
        ASSERT_EQ(world_dump(), before_);
        ASSERT_EQ(image(), good_);
    }
    // The size of the map views in a save of the running world: they are the file's last section.
    static size_t views_size() {
        size_t views = 0;
        for (int slot = 0; slot <= planet_count; ++slot) {
            std::vector<uint8_t> one;
            ByteWriter w(one);
            write_map_view(w, *(slot == 0 ? space_map.view : planets[slot - 1].view));
            views += one.size();
        }
        return views;
    }
    // Loads the damaged image from the last slot through the game's own load, which must refuse it
    // as damaged with `reason` in the log; the world and its next save are then exactly as before.
    void expect_slot_refused_saying(const std::vector<uint8_t>& damaged, const std::string& reason) {
        folder.write("save/game9.sav", std::string(damaged.begin(), damaged.end()));
        reports.clear();
        EXPECT_EQ(load_game("game9.sav"), -1);
        EXPECT_TRUE(reports.were({SAVE_DAMAGED_CODE}));
        EXPECT_EQ(world_dump(), before_);
        EXPECT_EQ(image(), good_);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        EXPECT_NE(log.find("cannot read save\\game9.sav: " + reason), std::string::npos) << log;
    }
    // Loads an image of random damage: either it is refused and the world and its next save are
    // exactly as before, or (a change the checks cannot tell from a real game) it loads with nothing
    // reported, and the good image then puts the world back.
    //
    // Where the damage lands is not known here: a refused file gives the reports of the damage
    // found and nothing else: the file cut short or its counts unsound (3381, 664), a unit record
    // without its mark (3380), a space record where a planet's must be (3001, 3034), a planet or
    // asteroid hex with no record behind it (3002, 3035), a key no record holds (708), a view's
    // picture key or frame unknown (737..743).
    void expect_refused_or_sound(const std::vector<uint8_t>& damaged) {
        reports.clear();
        const int result = load_game_image(damaged);
        if (result != 0) {
            ASSERT_EQ(result, -1);
            const std::vector<int> codes = reports.codes();
            EXPECT_FALSE(codes.empty()) << "a refused file is reported";
            for (int code : {SAVE_DAMAGED_CODE, 3381, 3380, 3001, 3002, 3034, 3035, 708, 737, 738, 739, 740, 741, 742,
                             743})
                reports.count(code);
            ASSERT_EQ(world_dump(), before_);
            ASSERT_EQ(image(), good_);
            return;
        }
        for (int code : reports.codes())
            ADD_FAILURE() << "loaded after EXCEPTION " << code;
        ASSERT_EQ(load_game_image(good_), 0);
        ASSERT_EQ(world_dump(), before_);
        // The loaded file may have named shape files the cache did not hold yet; the cache keeps
        // them, so the shape table of later saves lists them too.
        good_ = image();
    }
    std::vector<uint8_t> good_;
    std::string before_;
};

TEST_F(DamagedSaveTest, ATruncatedFileIsRefusedAtEveryCutAndTheWorldStaysAsItWas) {
    const size_t size = good_.size();
    SaveHeader header;
    ASSERT_TRUE(parse_save_header(good_, header));
    // A cut header is no saved game; past it, a file too short for its records' count (each takes at
    // least 32 bytes) is refused at once with 3381, a longer one where its blocks run out.
    const auto code_of_cut = [&](size_t cut) {
        return cut >= SAVE_HEADER_SIZE && static_cast<size_t>(header.block_count) > cut / 32 ? 3381 : SAVE_DAMAGED_CODE;
    };
    for (size_t cut = 0; cut < size; cut += cut < 4096 ? 7 : size / 97) {
        SCOPED_TRACE(cut);
        expect_refused(std::vector<uint8_t>(good_.begin(), good_.begin() + static_cast<ptrdiff_t>(cut)),
                       {code_of_cut(cut)});
    }
    expect_refused(std::vector<uint8_t>(good_.begin(), good_.end() - 1), {SAVE_DAMAGED_CODE});
    EXPECT_EQ(load_game("missing.sav"), -1);
    EXPECT_TRUE(reports.saw(664));
    EXPECT_EQ(world_dump(), before_);
}

// Bytes after the last block are not a file this program wrote: refused, whatever they hold.
TEST_F(DamagedSaveTest, AFileLongerThanItsBlocksIsRefused) {
    for (const std::vector<uint8_t>& tail : {std::vector<uint8_t>{0}, std::vector<uint8_t>(4096, 0x5A)}) {
        std::vector<uint8_t> longer = good_;
        longer.insert(longer.end(), tail.begin(), tail.end());
        expect_refused(longer, {SAVE_DAMAGED_CODE});
    }
}

// A refused or missing save is said in the log with the file and the reason, every time: the
// report's code alone is written only for the first report of a run.
TEST_F(DamagedSaveTest, ARefusedFileIsNamedInTheLogWithTheReasonEveryTime) {
    open_logs();
    report_exception(1);
    EXPECT_TRUE(reports.were({1}));
    reports.clear();
    folder.write("save/game5.sav", std::string(good_.begin(), good_.end()) + "tail");
    std::vector<uint8_t> cut(good_.begin(), good_.begin() + static_cast<ptrdiff_t>(good_.size() / 2));
    folder.write("save/game6.sav", std::string(cut.begin(), cut.end()));
    folder.write("save/game7.sav", "not a game");
    for (const char* name : {"game5.sav", "game6.sav", "game7.sav", "game8.sav"})
        EXPECT_EQ(load_game(name), -1) << name;
    EXPECT_EQ(reports.count(SAVE_DAMAGED_CODE), 4) << "each refusal is reported";
    EXPECT_EQ(world_dump(), before_);
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    for (const char* line : {
             "cannot read save\\game5.sav: 4 bytes after its last block; the game goes on as it was\n",
             "cannot read save\\game6.sav: damaged or cut short in the ",
             "cannot read save\\game7.sav: not a saved game: its header is cut short or unsound;",
             "cannot read save\\game8.sav: no such file; the game goes on as it was\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A shape file the file's shape table names that does not load (gone since the game was saved, or
// a damaged name) refuses the file with its reason: a game loaded without some of its pictures would
// show maps with parts missing.
TEST_F(DamagedSaveTest, AShapeFileTheTableNamesThatDoesNotLoadRefusesTheFileNamingIt) {
    open_logs();
    std::filesystem::rename(folder.path() + "/shapes/spcunit1.shp", folder.path() + "/spcunit1.shp");
    reports.clear();
    EXPECT_EQ(load_game_image(good_), -1);
    EXPECT_TRUE(reports.saw(SAVE_DAMAGED_CODE));
    EXPECT_EQ(world_dump(), before_);
    main_log->flush();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("cannot read the saved game: its picture file shapes\\spcunit1.shp does not load (no such "
                       "file); the game goes on as it was\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Game Loaded Successfully"), std::string::npos) << log;
    std::filesystem::rename(folder.path() + "/spcunit1.shp", folder.path() + "/shapes/spcunit1.shp");
}

// The image with entries added at the end of its shape table (the block after the header).
std::vector<uint8_t> with_shape_entries(const std::vector<uint8_t>& image, const std::vector<SavedShape>& extra) {
    ByteReader r(image);
    r.skip(SAVE_HEADER_SIZE);
    const size_t count_at = r.position();
    const int32_t count = r.i32();
    for (int i = 0; i < count; ++i) {
        r.skip(static_cast<size_t>(r.i32()));
        r.skip(4);
    }
    EXPECT_TRUE(r.ok());
    std::vector<uint8_t> entries;
    ByteWriter w(entries);
    for (const SavedShape& e : extra) {
        w.i32(static_cast<int32_t>(e.name.size() + 1));
        w.bytes(e.name.c_str(), e.name.size() + 1);
        w.i32(e.key);
    }
    std::vector<uint8_t> out = image;
    out.insert(out.begin() + static_cast<ptrdiff_t>(r.position()), entries.begin(), entries.end());
    const int32_t total = count + static_cast<int32_t>(extra.size());
    for (int i = 0; i < 4; ++i)
        out[count_at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(total) >> (8 * i));
    return out;
}

// A refused game leaves the running one whole, its shape cache too: the picture files a game's table
// names go into the cache only with the whole game. A game refused at a later entry of its table or
// in its map views, after an entry that names a file the running game never loaded, leaves that
// file out of the cache and the next save byte for byte as before; the same game without the damage
// loads, and the file then joins the cache.
TEST_F(DamagedSaveTest, ARefusedGameLeavesTheShapeCacheAndTheNextSaveAsTheyWere) {
    open_logs();
    ShapeFrameImage frame;
    frame.width = frame.height = frame.box_width = frame.box_height = 1;
    frame.pixels = {1};
    const std::vector<uint8_t> picture = build_shape_file({frame});
    folder.write("shapes/staged.shp", std::string(picture.begin(), picture.end()));
    const char* const staged = "shapes\\staged.shp";
    ASSERT_EQ(cached_shape(staged), nullptr);
    const int32_t next_key = shape_cache_count + 1;
    const std::vector<uint8_t> with_staged = with_shape_entries(good_, {{staged, next_key}});
    // The views are the last section, the space map's first; its blink label's key is its second word.
    const size_t views = views_size();
    std::vector<uint8_t> bad_view = with_staged;
    bad_view[bad_view.size() - views + 4] = 77;
    // The entries the cases add follow the saved table (the picture files the game's views name).
    ByteReader table(good_);
    table.skip(SAVE_HEADER_SIZE);
    const int32_t saved_entries = table.i32();
    ASSERT_GT(saved_entries, 0);
    const std::string first_path(reinterpret_cast<const char*>(good_.data() + table.position() + 4));
    const auto picture_entry = [saved_entries](int added) {
        return "its picture table entry " + std::to_string(saved_entries + added);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::vector<int> codes;
        std::string reason;
    };
    const Case cases[] = {
        {"a picture entry with one byte changed",
         with_shape_entries(good_, {{staged, next_key}, {"shapes\\tacscr>shp", next_key + 1}}),
         {SAVE_DAMAGED_CODE},
         "its picture file shapes\\tacscr>shp does not load (no such file)"},
        {"a picture entry that is no shape file",
         with_shape_entries(good_, {{staged, next_key}, {"log\\halcy.out", next_key + 1}}),
         {SAVE_DAMAGED_CODE},
         "its picture file log\\halcy.out does not load (not a sound shape file)"},
        {"a map view naming a picture key the table lacks",
         bad_view,
         {742, SAVE_DAMAGED_CODE},
         "damaged in the map views: a picture key 77 that its shape table does not hold"},
        // Tables the cache never writes: a key without a path (the views that use it would lose their
        // pictures), a path without a key, a key past the cache's slots, a key or a path twice.
        {"a picture entry with a key and no path",
         with_shape_entries(good_, {{staged, next_key}, {"", next_key + 1}}),
         {SAVE_DAMAGED_CODE},
         picture_entry(1) + " has the key " + std::to_string(next_key + 1) + " and no path"},
        {"a picture entry with a path and no key",
         with_shape_entries(good_, {{staged, 0}}),
         {SAVE_DAMAGED_CODE},
         picture_entry(0) + " has the key 0, out of range 1 to 200"},
        {"a picture key past the cache's slots",
         with_shape_entries(good_, {{staged, 201}}),
         {SAVE_DAMAGED_CODE},
         picture_entry(0) + " has the key 201, out of range 1 to 200"},
        {"a picture key twice",
         with_shape_entries(good_, {{staged, 1}}),
         {SAVE_DAMAGED_CODE},
         picture_entry(0) + " has the key 1 of an earlier entry"},
        {"a picture path twice",
         with_shape_entries(good_, {{first_path, next_key}}),
         {SAVE_DAMAGED_CODE},
         picture_entry(0) + " names " + first_path + " as an earlier entry does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("save/game9.sav", std::string(c.image.begin(), c.image.end()));
        reports.clear();
        EXPECT_EQ(load_game("game9.sav"), -1);
        EXPECT_TRUE(reports.were(c.codes));
        EXPECT_EQ(cached_shape(staged), nullptr);
        EXPECT_EQ(world_dump(), before_);
        EXPECT_EQ(image(), good_);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        EXPECT_NE(log.find(std::string("cannot read save\\game9.sav: ") + c.reason + "; the game goes on as it was"),
                  std::string::npos)
            << log;
        // A table the cache never writes is said in the load screen's box as well.
        if (c.reason.starts_with("its picture table")) {
            EXPECT_EQ(last_load_refusal(), c.reason);
        }
    }
    reports.clear();
    ASSERT_EQ(load_game_image(with_staged), 0);
    EXPECT_TRUE(reports.were({}));
    EXPECT_NE(cached_shape(staged), nullptr);
    EXPECT_EQ(world_dump(), before_);
}

// A picture key the file's shape table does not hold, or a frame beyond the frames of its picture
// file, in any map view: the file is refused with its reason, never loaded with the picture dropped.
TEST_F(DamagedSaveTest, AViewNamingAPictureOrFrameTheFileLacksIsRefusedWithItsReason) {
    open_logs();
    // The views are the last section: the space map's first. Its first cell with terrain and front
    // unit pictures, and where its record lies in the file.
    const size_t views = views_size();
    const size_t space_view = good_.size() - views;
    const tactical_map& v = *space_map.view;
    size_t cell_at = space_view + VIEW_HEADER_SIZE;
    int cell = 0;
    for (; cell < v.cell_count; ++cell) {
        const tactical_hex& c = v.cells[cell];
        if (c.terrain_frame != NO_FRAME && c.front_frame != NO_FRAME && c.terrain_shape && c.front_shape) break;
        cell_at += VIEW_CELL_RECORD_SIZE;
        for (uint8_t f : {c.terrain_frame, c.overlay_frame, c.front_frame, c.back_frame})
            cell_at += f != NO_FRAME ? 4 : 0;
    }
    ASSERT_LT(cell, v.cell_count);
    const tactical_hex& c = v.cells[cell];
    const size_t front_key_at = cell_at + VIEW_CELL_RECORD_SIZE + 4 + (c.overlay_frame != NO_FRAME ? 4 : 0);
    ASSERT_NE(v.hexlines, nullptr);
    ASSERT_GE(v.grid_frame, 0);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {"front unit key", front_key_at, {0xFF, 0, 0, 0}, 739, "a picture key 255 that its shape table does not hold"},
        {"label blink key", space_view + 4, {77, 0, 0, 0}, 742, "a picture key 77 that its shape table does not hold"},
        {"terrain frame", cell_at + 1, {250}, 737, "frame 250 of a picture file that has "},
        {"grid frame", space_view + 120, {254, 0, 0, 0}, 743, "frame 254 of a picture file that has "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bad = good_;
        std::copy(k.bytes.begin(), k.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(k.at));
        folder.write("save/game9.sav", std::string(bad.begin(), bad.end()));
        reports.clear();
        EXPECT_EQ(load_game("game9.sav"), -1);
        EXPECT_TRUE(reports.were({k.code, SAVE_DAMAGED_CODE}));
        EXPECT_EQ(world_dump(), before_);
        EXPECT_EQ(image(), good_);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        EXPECT_NE(log.find(std::string("cannot read save\\game9.sav: damaged in the map views: ") + k.reason),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Game Loaded Successfully"), std::string::npos);
    }
}

// A sound file whose value lies outside every range the rules keep it in (one flipped bit) is
// refused with its reason, the world and its next save as they were; the edge of the range loads,
// and so does a debt of RP, which a contaminated asteroid field leaves.
TEST_F(DamagedSaveTest, AValueNoRuleAllowsIsRefusedWithItsReason) {
    open_logs();
    const int32_t rp = players[1].prestige, reserve = players[1].ai_ground_savings;
    const struct {
        const char* what;
        int32_t prestige, reserve;
        const char* reason;
    } cases[] = {
        {"a reserve of -1", rp, -1, "its player 1 keeps -1 RP in reserve, and no rule takes a reserve below 0"},
        {"the reserve's top bit flipped", rp, reserve | INT32_MIN, "its player 1 keeps -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        players[1].prestige = c.prestige;
        players[1].ai_ground_savings = c.reserve;
        const std::vector<uint8_t> bad = image();
        players[1].prestige = rp;
        players[1].ai_ground_savings = reserve;
        expect_slot_refused_saying(bad, c.reason);
    }
    // No reserve is in range, and so is any RP: none, a debt, the bottom of the range.
    for (const int32_t debt : {0, -41, INT32_MIN}) {
        SCOPED_TRACE(debt);
        players[1].prestige = debt;
        players[1].ai_ground_savings = 0;
        const std::vector<uint8_t> edge = image();
        EXPECT_TRUE(loads_clean_and_saves_alike(edge));
        EXPECT_EQ(players[1].prestige, debt);
    }
}

// A unit whose values lie outside the ranges play keeps them in for its type is refused with the
// unit and the value named, the world and its next save as they were; values play reaches load.
TEST_F(DamagedSaveTest, AUnitValueOutOfItsTypesRangeIsRefusedNamingTheUnitAndValue) {
    open_logs();
    Unit* ship = nullptr;
    for (Unit* u = players[1].units; u && !ship; u = u->next_of_player)
        if (u->map == &space_map && !u->type->econ && u->type->max_fuel > 0 && u->type->max_ammo > 0) ship = u;
    ASSERT_NE(ship, nullptr);
    // The values the cases change, put back without the links (a load replaces the records).
    const Unit kept = *ship;
    const auto put_back = [&kept](Unit& u) {
        u.strength = kept.strength;
        u.destroyed = kept.destroyed;
        u.damaged = kept.damaged;
        u.experience = kept.experience;
        u.experience_points = kept.experience_points;
        u.battles = kept.battles;
        u.kills = kept.kills;
        u.entrenchment = kept.entrenchment;
        u.fuel = kept.fuel;
        u.ammo = kept.ammo;
    };
    const std::string unit = "its unit " + std::to_string(ship->id) + " has the ";
    const std::string fuel_range = "0 to " + std::to_string(ship->type->max_fuel);
    const std::string ammo_range = "0 to " + std::to_string(ship->type->max_ammo);
    struct Case {
        const char* what;
        void (*damage)(Unit&);
        std::string reason;
    };
    const Case cases[] = {
        {"strength -3", [](Unit& u) { u.strength = -3; }, "strength -3, out of range 1 to 15"},
        {"no strength", [](Unit& u) { u.strength = 0; }, "strength 0, out of range 1 to 15"},
        {"strength past the elite limit", [](Unit& u) { u.strength = 16; }, "strength 16, out of range 1 to 15"},
        {"losses above the strength", [](Unit& u) { u.destroyed = 32; }, "losses 32, out of range 0 to 10"},
        {"losses -1", [](Unit& u) { u.destroyed = -1; }, "losses -1, out of range 0 to 10"},
        {"damage -1", [](Unit& u) { u.damaged = -1; }, "damage -1, out of range 0 to 10"},
        {"damage past the steps left",
         [](Unit& u) {
             u.destroyed = 4;
             u.damaged = 7;
         },
         "damage 7, out of range 0 to 6"},
        {"experience -100", [](Unit& u) { u.experience = -1; }, "experience stars -1, out of range 0 up"},
        {"experience points -5", [](Unit& u) { u.experience_points = -5; }, "experience points -5, out of range 0 up"},
        {"experience 9900", [](Unit& u) { u.experience = 99; }, "experience 9900, out of range 0 to 599"},
        {"kills without battles", [](Unit& u) { u.kills = 2; }, "kills 2, out of range 0 to 0"},
        {"entrenchment 4", [](Unit& u) { u.entrenchment = 4; }, "entrenchment 4, out of range 0 to 3"},
        {"fuel -1", [](Unit& u) { u.fuel = -1; }, "fuel -1, out of range " + fuel_range},
        {"fuel above the capacity", [](Unit& u) { u.fuel = u.type->max_fuel + 1; },
         "fuel " + std::to_string(ship->type->max_fuel + 1) + ", out of range " + fuel_range},
        {"ammunition -1", [](Unit& u) { u.ammo = -1; }, "ammunition -1, out of range " + ammo_range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_back(*ship);
        ship->battles = ship->kills = ship->experience_points = 0;
        ship->experience = 1;
        c.damage(*ship);
        const std::vector<uint8_t> bad = image();
        put_back(*ship);
        expect_slot_refused_saying(bad, unit + c.reason + "; the game goes on as it was");
    }
    // What play reaches: a veteran raised by elite replacements with its losses and damage taking
    // every step, five stars and the points short of a sixth, more after kills worth 100 points or
    // more, empty stores, and the full stores of a DEADLY race's types (the loaded game plays by its
    // DEADLY races, whatever this machine's settings name, and keeps them full).
    const struct {
        const char* what;
        void (*set)(Unit&);
    } edges[] = {
        {"an elite veteran with every step lost or damaged",
         [](Unit& u) {
             u.strength = 15;
             u.destroyed = 9;
             u.damaged = 6;
         }},
        {"five stars and 99 points", [](Unit& u) { u.experience = 5, u.experience_points = 99; }},
        {"stars raised past five by a replacement after kills",
         [](Unit& u) {
             u.battles = u.kills = 4;
             u.experience = 9;
             u.experience_points = 20;
         }},
        {"empty stores", [](Unit& u) { u.fuel = u.ammo = 0; }},
        {"entrenched", [](Unit& u) { u.entrenchment = 3; }},
        {"full DEADLY stores",
         [](Unit& u) {
             u.fuel = u.ammo = 99;
             game_state.deadly_races[u.type->race] = 1;
         }},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.what);
        put_back(*ship);
        e.set(*ship);
        const std::vector<uint8_t> edge = image();
        ASSERT_TRUE(loads_clean_and_saves_alike(edge));
        for (int& deadly : game_state.deadly_races)
            deadly = 0;
        ASSERT_EQ(load_game_image(good_), 0);
        ship = nullptr;
        for (Unit* u = players[1].units; u; u = u->next_of_player)
            if (u->id == kept.id) ship = u;
        ASSERT_NE(ship, nullptr);
    }
    EXPECT_EQ(world_dump(), before_);
}

// A game state value outside what the game ever gives it (a battle's or a war's limits, the Battles
// screen's choices, the next id above every unit's) is refused with the field and its range named,
// the world and its next save as they were; the edges of each range load.
TEST_F(DamagedSaveTest, AGameStateValueOutOfItsRangeIsRefusedNamingTheField) {
    open_logs();
    int32_t highest_id = 0;
    for (int p = 0; p < NumPlayers; ++p)
        for (const Unit* u = players[p].units; u; u = u->next_of_player)
            highest_id = std::max(highest_id, u->id);
    ASSERT_GT(game_state.next_unit_id, highest_id);
    ASSERT_GE(NumScen, 2);
    const std::string last_battle = std::to_string(NumScen - 1);
    const std::string ids = std::to_string(highest_id + 1) + " to " + std::to_string(NEXT_UNIT_ID_MAX);
    struct Case {
        const char* what;
        std::function<void(GameState&)> change;
        std::string reason;
    };
    const Case cases[] = {
        {"AI skill 7", [](GameState& g) { g.ai_skill = 7; }, "AI skill 7, out of range 0 to 4"},
        {"AI skill near the top", [](GameState& g) { g.ai_skill = 2147483600; },
         "AI skill 2147483600, out of range 0 to 4"},
        {"AI skill near the bottom", [](GameState& g) { g.ai_skill = -2147483600; },
         "AI skill -2147483600, out of range 0 to 4"},
        {"space turn limit INT_MIN", [](GameState& g) { g.space_turn_limit = INT32_MIN; },
         "space turn limit -2147483648, out of range 1 to 999"},
        {"space turn limit -7", [](GameState& g) { g.space_turn_limit = -7; },
         "space turn limit -7, out of range 1 to 999"},
        {"ground turn limit 0", [](GameState& g) { g.ground_turn_limit = 0; },
         "ground turn limit 0, out of range 1 to 50"},
        {"ground turn limit -5", [](GameState& g) { g.ground_turn_limit = -5; },
         "ground turn limit -5, out of range 1 to 50"},
        {"ground turn limit 51", [](GameState& g) { g.ground_turn_limit = 51; },
         "ground turn limit 51, out of range 1 to 50"},
        {"battle number -1", [](GameState& g) { g.scenario_index = -1; },
         "battle number -1, out of range 0 to " + last_battle},
        {"battle number past the table", [](GameState& g) { g.scenario_index = NumScen; },
         "battle number " + std::to_string(NumScen) + ", out of range 0 to " + last_battle},
        {"language 2", [](GameState& g) { g.language = 2; }, "language 2, out of range 0 to 1"},
        {"DEADLY word 2", [](GameState& g) { g.deadly_races[3] = 2; }, "race 3 DEADLY mark 2, out of range 0 to 1"},
        {"DEADLY word -1", [](GameState& g) { g.deadly_races[6] = -1; }, "race 6 DEADLY mark -1, out of range 0 to 1"},
        {"next unit id 0", [](GameState& g) { g.next_unit_id = 0; }, "next unit id 0, out of range " + ids},
        {"next unit id a unit has", [highest_id](GameState& g) { g.next_unit_id = highest_id; },
         "next unit id " + std::to_string(highest_id) + ", out of range " + ids},
        {"next unit id at the type's end", [](GameState& g) { g.next_unit_id = INT32_MAX; },
         "next unit id " + std::to_string(INT32_MAX) + ", out of range " + ids},
        {"RP percentage -1", [](GameState& g) { g.ai_rp_percent = -1; },
         "computer RP percentage -1, out of range 0 to 200"},
        {"RP percentage 201", [](GameState& g) { g.ai_rp_percent = 201; },
         "computer RP percentage 201, out of range 0 to 200"},
        {"game-over flag 2", [](GameState& g) { g.game_over_flag = 2; }, "game-over flag 2, out of range 0 to 1"},
        {"war flag 3", [](GameState& g) { g.random_war = 3; }, "war flag 3, out of range 0 to 1"},
        {"ground tech base 5", [](GameState& g) { g.ground_tech_base = 5; }, "ground tech base 5, out of range 1 to 4"},
        {"space tech base 0", [](GameState& g) { g.space_tech_base = 0; }, "space tech base 0, out of range 1 to 6"},
        {"combat log 2", [](GameState& g) { g.combat_log_on = 2; }, "combat log setting 2, out of range 0 to 1"},
        {"support fire hex -2", [](GameState& g) { g.support_fire_hex = -2; },
         "support fire hex -2, out of range -1 to " + std::to_string(MAX_HEXES - 1)},
        {"sound volume 101", [](GameState& g) { g.sound_volume = 101; }, "sound volume 101, out of range 0 to 100"},
        {"music volume -1", [](GameState& g) { g.music_volume = -1; }, "music volume -1, out of range 0 to 100"},
        {"genocide 2", [](GameState& g) { g.war_setup.genocide = 2; }, "genocide setting 2, out of range 0 to 1"},
        // A war's set-up: its build and rules read every value (each new unit takes the starting
        // experience as its own).
        {"starting experience at the type's end", [](GameState& g) { g.war_setup.starting_exp = INT32_MAX; },
         "war set-up's starting experience 2147483647, out of range 1 to 5"},
        {"starting experience 0", [](GameState& g) { g.war_setup.starting_exp = 0; },
         "war set-up's starting experience 0, out of range 1 to 5"},
        {"map size 6", [](GameState& g) { g.war_setup.mapsize = 6; }, "war set-up's map size 6, out of range 1 to 5"},
        {"race RP level 5", [](GameState& g) { g.war_setup.RP[3] = 5; },
         "war set-up's race 3 RP level 5, out of range 0 to 4"},
        {"race human mark -1", [](GameState& g) { g.war_setup.race_human[6] = -1; },
         "war set-up's race 6 human mark -1, out of range 0 to 1"},
        {"seven random computer players", [](GameState& g) { g.war_setup.random_ai_players = 7; },
         "war set-up's random computer players 7, out of range 0 to 6"},
        {"space start tech 7", [](GameState& g) { g.war_setup.space_start_tech = 7; },
         "war set-up's space start tech 7, out of range 1 to 6"},
        {"ground turns per space turn 4", [](GameState& g) { g.war_setup.ground_turns_per_space_turn = 4; },
         "war set-up's ground turns per space turn 4, out of range 5 to 50"},
        {"space turns per tech 26", [](GameState& g) { g.war_setup.space_turns_per_tech = 26; },
         "war set-up's space turns per tech 26, out of range 1 to 25"},
    };
    const GameState kept = game_state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(game_state);
        const std::vector<uint8_t> bad = image();
        game_state = kept;
        const std::string reason = "its game state has the " + c.reason;
        expect_slot_refused_saying(bad, reason + "; the game goes on as it was");
        EXPECT_EQ(last_load_refusal(), reason);
    }
    // The edges of the ranges: what the game gives the fields at their highest and lowest.
    const struct {
        const char* what;
        std::function<void(GameState&)> set;
    } edges[] = {
        {"the highest skill, limits and percentage",
         [](GameState& g) {
             g.ai_skill = 4;
             g.space_turn_limit = 999;
             g.ground_turn_limit = 50;
             g.ai_rp_percent = 200;
             g.scenario_index = NumScen - 1;
             g.war_setup.starting_exp = 5;
             g.war_setup.mapsize = WAR_MAP_SIZES;
             g.war_setup.ground_turns_per_space_turn = 50;
         }},
        {"a battle's set-up, which no rule of a battle reads but the genocide mark",
         [](GameState& g) {
             g.random_war = 0;
             g.war_setup.starting_exp = INT32_MAX;
             g.war_setup.density = 0;
         }},
        {"the lowest",
         [highest_id](GameState& g) {
             g.ai_skill = 0;
             g.ai_rp_percent = 0;
             g.next_unit_id = highest_id + 1;
             g.support_fire_hex = -1;
             g.deadly_races[2] = 1;
         }},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.what);
        e.set(game_state);
        const std::vector<uint8_t> edge = image();
        game_state = kept;
        ASSERT_TRUE(loads_clean_and_saves_alike(edge));
        for (int& deadly : game_state.deadly_races)
            deadly = 0;
        ASSERT_EQ(load_game_image(good_), 0);
    }
    EXPECT_EQ(world_dump(), before_);
    EXPECT_EQ(image(), good_);
}

// Records that the checks at every end of turn would report (a city or planet listed by a player
// of another race, an asteroid field of no template, a planet without landing zones, a turn past
// the limit, a unit its hex or its view's cell does not show as it stands) are refused at the load
// with the record named, the world and its next save as they were.
TEST_F(DamagedSaveTest, ARecordTheTurnChecksWouldReportIsRefusedNamingIt) {
    open_logs();
    // An asteroid field of its own, listed at its hex, in the good save.
    const int field_hex = free_space_hex(0);
    ASSERT_GE(field_hex, 0);
    AsteroidContent* field = place_asteroid_field(field_hex);
    ASSERT_NE(field, nullptr);
    good_ = image();
    before_ = world_dump();
    const Player& first = players[0];
    const Player& second = players[1];
    ASSERT_NE(first.race, second.race);
    const int second_race = second.race;
    ASSERT_NE(first.cities, nullptr);
    ASSERT_NE(first.planets, nullptr);
    const int home = static_cast<int>(first.planets - planets);
    const std::string player_0 = "its player 0 of race " + std::to_string(first.race);
    const City& city = *first.cities;
    const std::string city_at =
        " on planet " + std::to_string(city.planet - planets) + " hex " + std::to_string(city.hex);
    Unit* ship = nullptr;
    for (Unit* u = players[0].units; u && !ship; u = u->next_of_player)
        if (u->map == &space_map && !u->carrier && (u->unit_flags & UF_FRONT)) ship = u;
    ASSERT_NE(ship, nullptr);
    const std::string unit = "its unit " + std::to_string(ship->id);
    const int asteroid = asteroid_count - 1;
    ASSERT_EQ(asteroid_hexes[asteroid], field_hex);
    LandingZone* held_zones = nullptr;
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        std::string reason;
    };
    const Case cases[] = {
        {"a ship drawn behind with its picture in front", [&] { ship->unit_flags &= ~UF_FRONT; },
         [&] { ship->unit_flags |= UF_FRONT; },
         unit + " is not drawn as the slots of its hex " + std::to_string(ship->hex) + " hold it (check 683)"},
        {"a unit its hex does not hold", [&] { space_map.hexes[ship->hex].lower_unit = nullptr; },
         [&] { space_map.hexes[ship->hex].lower_unit = ship; },
         unit + " is not in its slot of its hex " + std::to_string(ship->hex)},
        {"two players of one race", [&] { players[1].race = first.race; }, [&] { players[1].race = second_race; },
         "its players 0 and 1 are both of race " + std::to_string(first.race)},
        {"a city of another race in a player's list", [&] { first.cities->race = second.race; },
         [&] { first.cities->race = first.race; },
         player_0 + " lists a city of race " + std::to_string(second.race) + city_at},
        {"a planet of another race in a player's list", [&] { first.planets->owner_race = second.race; },
         [&] { first.planets->owner_race = first.race; },
         player_0 + " lists the planet " + std::to_string(home) + " of race " + std::to_string(second.race)},
        {"an asteroid field's template past the table", [&] { field->template_index = 300; },
         [&] { field->template_index = 0; },
         "its asteroid field " + std::to_string(asteroid) + " has the template 300, out of range 0 to 200"},
        {"an asteroid field's template -1", [&] { field->template_index = -1; }, [&] { field->template_index = 0; },
         "its asteroid field " + std::to_string(asteroid) + " has the template -1, out of range 0 to 200"},
        {"a space turn past the limit", [] { space_map.turn_counter = game_state.space_turn_limit + 1; },
         [] { space_map.turn_counter = 0; },
         "its space map is at the turn " + std::to_string(game_state.space_turn_limit + 1) + ", out of range 0 to " +
             std::to_string(game_state.space_turn_limit)},
        {"a ground turn below 0", [&] { first.planets->turn_counter = -1; }, [&] { first.planets->turn_counter = 0; },
         "its planet " + std::to_string(home) + " is at the turn -1, out of range 0 to " +
             std::to_string(game_state.ground_turn_limit)},
        {"a planet without landing zones",
         [&] {
             held_zones = first.planets->landing_zones;
             first.planets->landing_zones = nullptr;
         },
         [&] { first.planets->landing_zones = held_zones; },
         "its planet " + std::to_string(home) + " has no landing zone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::vector<uint8_t> bad = image();
        c.undo();
        expect_slot_refused_saying(bad, c.reason + "; the game goes on as it was");
        // A load that went through has replaced the records the next cases change.
        ASSERT_EQ(last_load_refusal(), c.reason);
    }
}

// Records that contradict each other or hold what no play reaches (a turn order that names a player
// twice or leaves one out, a turn position past the order, a race table that misses a player, a map
// without its record mark or number, a player's mark out of range or eliminated while it holds
// units) are refused with the record named, the world and its next save as they were: loaded, each
// would freeze or break the game at the next turn. The same game in its space turn, with its order
// as the turn's start makes it, loads, and so does the position past the last player as the space
// turn ends.
TEST_F(DamagedSaveTest, RecordsThatContradictEachOtherAreRefusedNamingThem) {
    open_logs();
    ASSERT_EQ(NumPlayers, 3);
    // The game in the first player's space turn, its order as the turn's start makes it.
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_SPACE_DO_TURN;
    for (int i = 0; i < MAX_PLAYERS; ++i)
        space_map.turn_order[i] = i < NumPlayers ? i : -1;
    space_map.turn_position = 0;
    good_ = image();
    before_ = world_dump();
    reports.clear();
    ASSERT_EQ(load_game_image(good_), 0);
    EXPECT_TRUE(reports.were({}));
    const Player& second = players[1];
    ASSERT_NE(second.units, nullptr);
    ASSERT_NE(players[0].planets, nullptr);
    const int home = static_cast<int>(players[0].planets - planets);
    MapRecord& planet = planets[home];
    const MapRecord kept_planet = planet;
    const int32_t second_entry = race_player[second.race];
    ASSERT_EQ(second_entry, 1);
    const std::string second_race = std::to_string(second.race);
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        std::string reason;
    };
    const auto order = [](std::vector<int32_t> entries, int32_t position) {
        return [entries, position] {
            for (int i = 0; i < MAX_PLAYERS; ++i)
                space_map.turn_order[i] = i < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(i)] : -1;
            space_map.turn_position = position;
        };
    };
    const auto good_order = order({0, 1, 2}, 0);
    const Case cases[] = {
        {"a turn order naming a player twice", order({0, 1, 0}, 0), good_order,
         "its space map's turn order names its player 0 twice"},
        {"a turn position past the players", order({0, 1, 2}, 3), good_order,
         "its space map's turn position is 3, out of range 0 to 2"},
        {"a turn order leaving a live player out", order({0, 2}, 0), good_order,
         "its space map's turn order leaves out its player 1, who is not eliminated"},
        {"a turn order naming a player past the table", order({0, 1, 2, 5}, 0), good_order,
         "its space map's turn order names the player 5, out of range 0 to 2"},
        {"a turn order going on after its end", order({0, 1, 2, -1, 1}, 0), good_order,
         "its space map's turn order has the entry 1 after its end at 3"},
        {"a planet's ground turn past its two places", [&] { planet.turn_position = 2; },
         [&] { planet.turn_position = kept_planet.turn_position; },
         "its planet " + std::to_string(home) + "'s turn position is 2, out of range 0 to 1"},
        {"a planet's ground turn naming no player",
         [&] {
             planet.turn_order[1] = -1;
             planet.turn_position = 1;
         },
         [&] {
             planet.turn_order[1] = kept_planet.turn_order[1];
             planet.turn_position = kept_planet.turn_position;
         },
         "its planet " + std::to_string(home) + "'s turn order names the player -1, out of range 0 to 2"},
        {"a race table without a live race's player", [&] { race_player[second.race] = -1; },
         [&] { race_player[second.race] = second_entry; },
         "its race table gives race " + second_race + " the player -1, and its player 1 is of that race"},
        {"a race table naming another player", [&] { race_player[second.race] = 2; },
         [&] { race_player[second.race] = second_entry; },
         "its race table gives race " + second_race + " the player 2, and its player 1 is of that race"},
        {"the space map without its record mark", [] { space_map.magic = 0x12345678u; },
         [] { space_map.magic = MAP_MAGIC; }, "its space map has the record mark 0x12345678, not a map's"},
        {"a planet without its record mark", [&] { planet.magic = UNIT_MAGIC; }, [&] { planet.magic = MAP_MAGIC; },
         "its planet " + std::to_string(home) + " has the record mark 0x89782319, not a map's"},
        {"a planet numbered as another", [&] { planet.index = home + 1; }, [&] { planet.index = home; },
         "its planet " + std::to_string(home) + " is numbered " + std::to_string(home + 1)},
        {"an eliminated mark of -1", [] { players[1].eliminated = -1; }, [] { players[1].eliminated = 0; },
         "its player 1 has the eliminated mark -1, out of range 0 to 1"},
        {"a player eliminated while it holds units", [] { players[1].eliminated = 1; },
         [] { players[1].eliminated = 0; }, "its player 1 is marked eliminated and holds units"},
        {"a neutral mark of 2", [] { players[2].neutral = 2; }, [] { players[2].neutral = 0; },
         "its player 2 has the neutral mark 2, out of range 0 to 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::vector<uint8_t> bad = image();
        c.undo();
        expect_slot_refused_saying(bad, c.reason + "; the game goes on as it was");
        // A load that went through has replaced the records the next cases change.
        ASSERT_EQ(last_load_refusal(), c.reason);
    }
    // As the space turn ends the position stands past the last player; a game saved before its first
    // space turn began holds no order yet. Both load.
    const struct {
        const char* what;
        int32_t space_state;
        std::vector<int32_t> entries;
        int32_t position;
    } edges[] = {
        {"the space turn ending", TC_SPACE_CONCLUDE, {0, 1, 2}, 3},
        {"no order before the first turn", TC_SPACE_INIT, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.what);
        game_state.space_state = e.space_state;
        order(e.entries, e.position)();
        const std::vector<uint8_t> edge = image();
        ASSERT_TRUE(loads_clean_and_saves_alike(edge));
        ASSERT_EQ(load_game_image(good_), 0);
    }
    EXPECT_EQ(world_dump(), before_);
}

// A saved network game loads to meet its machines again, by the provider, the session and the race
// slot it keeps; one with the network mark that lacks any of them was saved on one machine (the mark
// is damage) and could meet nobody: it is refused with the reason, the running game as it was.
TEST_F(DamagedSaveTest, ANetworkMarkWithoutItsSessionIsRefused) {
    open_logs();
    struct Case {
        const char* what;
        uint32_t flags;
        const char *service, *session, *joined;
        int32_t slot;
        std::string reason;
    };
    const Case cases[] = {
        {"a one-machine game", GF_NETWORK, "", "", "", 0,
         "its game state marks a network game without the name of its network provider"},
        {"a host without its session", GF_NETWORK | GF_HOST, "TCP", "", "Duel", 0,
         "its game state marks a network game without the name of its session"},
        {"a joined machine without its session", GF_NETWORK, "TCP", "Duel", "", 0,
         "its game state marks a network game without the name of its session"},
        {"a host that watched", GF_NETWORK | GF_HOST, "TCP", "Duel", "", -1,
         "its game state has the network race slot -1, out of range 0 to 6"},
        {"a slot past the races", GF_NETWORK, "TCP", "", "Duel", 7,
         "its game state has the network race slot 7, out of range -1 to 6"},
    };
    const GameState kept = game_state;
    const auto set = [](GameState& g, uint32_t flags, const char* service, const char* session, const char* joined,
                        int32_t slot) {
        g.flags = (g.flags & ~(GF_NETWORK | GF_HOST)) | flags;
        std::snprintf(g.service_name, sizeof g.service_name, "%s", service);
        std::snprintf(g.session_name, sizeof g.session_name, "%s", session);
        std::snprintf(g.join_session_name, sizeof g.join_session_name, "%s", joined);
        g.net_slot = slot;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(game_state, c.flags, c.service, c.session, c.joined, c.slot);
        const std::vector<uint8_t> bad = image();
        game_state = kept;
        expect_slot_refused_saying(bad, c.reason + "; the game goes on as it was");
        EXPECT_EQ(last_load_refusal(), c.reason);
    }
    // A machine that watched rejoins its session without a slot, and a game of one machine keeps no
    // session at all: both load.
    const Case edges[] = {
        {"a joined machine that watched", GF_NETWORK, "TCP", "", "Duel", -1, ""},
        {"a game of one machine", 0u, "", "", "", 9, ""},
    };
    for (const Case& e : edges) {
        SCOPED_TRACE(e.what);
        set(game_state, e.flags, e.service, e.session, e.joined, e.slot);
        const std::vector<uint8_t> edge = image();
        game_state = kept;
        ASSERT_TRUE(loads_clean_and_saves_alike(edge));
        EXPECT_EQ(game_state.flags & (GF_NETWORK | GF_HOST), e.flags);
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
        ASSERT_EQ(load_game_image(good_), 0);
    }
    EXPECT_EQ(world_dump(), before_);
}

// Every game the game makes has two players or more, and one that lost all but one is over; its
// planets hold cities, and no rule takes a city away. A file of one player, or of no city, is refused
// with its count, the running game as it was.
TEST_F(SaveGameTest, AGameOfOnePlayerOrNoCityIsRefusedWithItsCount) {
    open_logs();
    const struct {
        const char* what;
        int players;
        bool city;
        int code;
        const char* reason;
    } cases[] = {
        {"one player", 1, true, 3383, "its player count is 1, out of range 2 to 7"},
        {"no city", 2, false, 3382, "its city count is 0, out of range 1 to 99998"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::clear_world();
        world->space(8, 6);
        MapRecord& planet = world->planet(5, 4, 9, 0);
        for (int p = 0; p < c.players; ++p)
            world->player(2 * p, p == 0);
        if (c.city) world->city(planet, 3, 0);
        world->landing_zone(planet, 2);
        ASSERT_NE(world->unit(space_map, 3, 0, false, 0), nullptr);
        world->show(space_map);
        game_state.flags &= ~GF_NO_WORLD;
        game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
        game_state.ground_turn_limit = 10;
        // The war set-up the program starts with, which a game keeps whatever it plays.
        set_war_setup_defaults(game_state.war_setup);
        ASSERT_EQ(NumPlayers, c.players);
        const std::vector<uint8_t> refused = image();
        start_populated_war(1, 3);
        const std::string before = world_dump();
        const std::vector<uint8_t> good = image();
        reports.clear();
        EXPECT_EQ(load_game_image(refused), -1);
        EXPECT_TRUE(reports.were({c.code, SAVE_DAMAGED_CODE}));
        EXPECT_EQ(last_load_refusal(), c.reason);
        EXPECT_EQ(world_dump(), before);
        EXPECT_EQ(image(), good);
    }
}

TEST_F(DamagedSaveTest, CountsOutOfRangeAreRefusedWithTheirCodes) {
    // The counts' places follow from the layout: header, shape table, game state and the tables.
    ByteReader r(good_);
    r.skip(SAVE_HEADER_SIZE);
    const int32_t shapes = r.i32();
    for (int i = 0; i < shapes; ++i) {
        r.skip(static_cast<size_t>(r.i32()));
        r.skip(4);
    }
    r.skip(GAME_STATE_SIZE + HEXSET_WORDS * 4 + 28 + 868 + 812);
    const size_t feature_at = r.position();
    const int32_t features = r.i32();
    r.skip(2 * static_cast<size_t>(features));
    const size_t players_at = r.position();
    struct Case {
        size_t at;
        int32_t value;
        int code;
    };
    const Case cases[] = {
        {0, 0, 3381},
        {0, -5, 3381},
        {0, 1, 3381},
        {players_at, 9, 3383},
        {players_at, 0, 3383},
        {players_at, -1, 3383},
        {feature_at, 2001, SAVE_DAMAGED_CODE},
        {feature_at, -1, SAVE_DAMAGED_CODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<uint8_t> bad = good_;
        for (int i = 0; i < 4; ++i)
            bad[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
        SCOPED_TRACE(c.value);
        expect_refused(bad, {c.code});
    }
}

TEST_F(DamagedSaveTest, AUnitCityOrAsteroidFieldHeldByAHexThatIsNotItsOwnIsRefused) {
    // Code that takes a unit, city or field off the map clears the hex it names: a record also
    // held by another hex would stay there after it is gone.
    Unit* ship = nullptr;
    for (Unit* u = players[0].units; u; u = u->next_of_player)
        if (u->map == &space_map) ship = u;
    ASSERT_NE(ship, nullptr);
    City* city = players[0].cities;
    ASSERT_NE(city, nullptr);
    MapRecord& planet = *city->planet;
    const int space_hex = free_space_hex(ship->hex);
    const int planet_hex = free_planet_hex(planet);
    ASSERT_GE(space_hex, 0);
    ASSERT_GE(planet_hex, 0);
    // An asteroid field of its own, listed at its hex.
    const int field_hex = free_space_hex(space_hex);
    ASSERT_GE(field_hex, 0);
    AsteroidContent* field = place_asteroid_field(field_hex);
    ASSERT_NE(field, nullptr);
    good_ = image();
    before_ = world_dump();
    const int second_field_hex = free_space_hex(field_hex);
    ASSERT_GE(second_field_hex, 0);
    struct Case {
        const char* what;
        HexState* hex;
        uint32_t flag;
        void* content; // a city or field put in the hex with the flag; the ship: moved to the upper slot
    };
    const Case cases[] = {
        {"unit in a second hex", &space_map.hexes[space_hex], 0, nullptr},
        {"unit in both slots of its hex", &space_map.hexes[ship->hex], 0, nullptr},
        {"unit without the upper flag in the upper slot", &space_map.hexes[ship->hex], 0, ship},
        {"city in a second hex", &planet.hexes[planet_hex], HF_CITY, city},
        {"asteroid field in a second hex", &space_map.hexes[second_field_hex], HF_ASTEROID, field},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HexState kept = *c.hex;
        if (c.content == ship) {
            c.hex->lower_unit = nullptr;
            c.hex->upper_unit = ship;
        } else if (c.content) {
            c.hex->hex_flags |= c.flag;
            c.hex->content = c.content;
        } else {
            c.hex->upper_unit = ship;
        }
        const std::vector<uint8_t> bad = image();
        *c.hex = kept;
        expect_refused(bad, {SAVE_DAMAGED_CODE});
    }
}

TEST_F(DamagedSaveTest, RandomDamageNeverCrashesAndAFailedLoadLeavesTheWorldIntact) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = good_;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = rng() % bad.size();
            if (rng() % 2) {
                bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            } else {
                // A key or count: a whole word of garbage.
                for (size_t k = 0; k < 4 && at + k < bad.size(); ++k)
                    bad[at + k] = static_cast<uint8_t>(rng());
            }
        }
        SCOPED_TRACE(round);
        expect_refused_or_sound(bad);
    }
}

// ---------------------------------------------------------------------------------------------
// Views

class SavedViewTest : public test::WorldTest {
protected:
    // A 6 x 5 view set up as a map's, with a few cells drawn.
    void SetUp() override {
        WorldTest::SetUp();
        view = create_map_view(6, 5);
        set_up_map_view(view, HEXLINES_SPACE_GRID);
        set_cell_front_unit(view, 7, 2, GROUND_UNIT_SHAPES);
        set_cell_back_unit(view, 7, 3, GROUND_UNIT_SHAPES);
        set_cell_overlay(view, 7, 1, ECON_SHAPES);
        set_cell_terrain(view, 7, 4, 1, SPACE_UNIT_SHAPES);
        set_cell_front_unit_mirrored(view, 7, 1);
        set_cell_back_unit_mirrored(view, 7, 1);
        view->cells[7].cell_flags |= CELL_TARGET | CELL_MARKED;
        select_cell(view, 12, 1);
        set_view_frozen(view, 1);
        ByteWriter w(bytes);
        write_map_view(w, *view);
        reports.clear();
    }
    void TearDown() override {
        free_map_view(view);
        WorldTest::TearDown();
    }
    // Reads the stored view back with the cache's own table as the save's shape table.
    tactical_map* read_back(const std::vector<uint8_t>& image, int columns = 6, int rows = 5) {
        saved_shape_count = shape_cache_count;
        for (int i = 0; i < shape_cache_count; ++i)
            saved_shapes[i] = SavedShape{shape_cache[i].path, i + 1};
        ByteReader r(image);
        return read_map_view(r, columns, rows);
    }
    tactical_map* view = nullptr;
    std::vector<uint8_t> bytes;
};

TEST_F(SavedViewTest, AViewComesBackWithItsCellsButNoTargetMarkerAndCellsTakeTheirSizes) {
    // 29 empty cells of 12 bytes and one with four layers of 28.
    EXPECT_EQ(bytes.size(), VIEW_HEADER_SIZE + 29 * 12 + 28);
    tactical_map* back = read_back(bytes);
    ASSERT_NE(back, nullptr);
    const tactical_hex& c = back->cells[7];
    EXPECT_EQ(c.front_frame, 2);
    EXPECT_EQ(c.front_shape, view->cells[7].front_shape);
    EXPECT_EQ(c.overlay_shape, view->cells[7].overlay_shape);
    EXPECT_EQ(c.terrain_shape, view->cells[7].terrain_shape);
    EXPECT_TRUE(c.cell_flags & CELL_FRONT_MIRRORED);
    EXPECT_TRUE(c.cell_flags & CELL_BACK_MIRRORED);
    EXPECT_TRUE(c.cell_flags & CELL_MARKED);
    EXPECT_FALSE(c.cell_flags & CELL_TARGET);
    EXPECT_EQ(back->selection, view->selection);
    EXPECT_TRUE(view_is_frozen(back));
    EXPECT_EQ(back->hexlines, view->hexlines);
    for (int i = 0; i < back->cell_count; ++i) {
        EXPECT_EQ(back->cells[i].column, i / 5);
        EXPECT_EQ(back->cells[i].row, i % 5);
        EXPECT_EQ(back->in_view[i], 0);
        EXPECT_EQ(back->cells[i].screen_x, 0);
    }
    std::vector<uint8_t> again;
    ByteWriter w(again);
    write_map_view(w, *back);
    EXPECT_EQ(again, bytes);
    free_map_view(back);
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(SavedViewTest, EveryHeaderFieldOutOfRangeIsRefused) {
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {"rows 0", 40, 0},
        {"rows beyond the map", 40, 6},
        {"columns", 36, 7},
        {"cell count", 92, 31},
        {"selection past the cells", 116, 30},
        {"selection below -1", 116, -2},
        {"first column 0", 60, 0},
        {"first row past last", 64, 9},
        {"last first row", 104, 50},
        {"cell height 0", 12, 0},
        {"column step", 32, 44},
        {"scroll x", 96, 500},
        {"scroll y", 100, 1},
        {"grid frame", 120, 300},
        {"cursor frame", 124, -7},
        {"view flags", 132, 0x10},
        {"viewport right", 84, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = bytes;
        for (int i = 0; i < 4; ++i)
            bad[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
        reports.clear();
        EXPECT_EQ(read_back(bad), nullptr);
        EXPECT_TRUE(reports.saw(SAVE_DAMAGED_CODE));
    }
    // A view of another map's size is refused; a rows value of 0 never divides.
    reports.clear();
    EXPECT_EQ(read_back(bytes, 5, 6), nullptr);
    EXPECT_TRUE(reports.saw(SAVE_DAMAGED_CODE));
}

TEST_F(SavedViewTest, CellsWithUnknownShapesOrFramesOrTerrainAreRefusedAndGoneFilesLeaveNoPicture) {
    const size_t cell7 = VIEW_HEADER_SIZE + 7 * 12;
    {
        // A key the table does not hold is damage: reported and refused.
        std::vector<uint8_t> bad = bytes;
        bad[cell7 + 12 + 4 + 4] = 99; // the front unit's key
        EXPECT_EQ(read_back(bad), nullptr);
        EXPECT_TRUE(reports.saw(739));
    }
    {
        // So is a frame beyond its shape's frames.
        std::vector<uint8_t> bad = bytes;
        bad[cell7 + 3] = 254;
        reports.clear();
        EXPECT_EQ(read_back(bad), nullptr);
        EXPECT_TRUE(reports.saw(739));
    }
    {
        // A key the table holds for a file that does not load leaves the layer without a picture.
        std::vector<uint8_t> bad = bytes;
        reports.clear();
        saved_shape_count = shape_cache_count;
        for (int i = 0; i < shape_cache_count; ++i)
            saved_shapes[i] = SavedShape{shape_cache[i].path, i + 1};
        const int32_t front_key = bad[cell7 + 12 + 4 + 4];
        saved_shapes[front_key - 1].name.clear();
        ByteReader r(bad);
        tactical_map* back = read_map_view(r, 6, 5);
        ASSERT_NE(back, nullptr);
        // The front and the back layer each name the file that did not load.
        EXPECT_TRUE(reports.were({739, 740}));
        EXPECT_EQ(back->cells[7].front_shape, nullptr);
        EXPECT_EQ(back->cells[7].front_frame, 2);
        free_map_view(back);
    }
    {
        std::vector<uint8_t> bad = bytes;
        bad[cell7] = TERRAIN_NAME_COUNT;
        reports.clear();
        EXPECT_EQ(read_back(bad), nullptr);
        EXPECT_TRUE(reports.were({SAVE_DAMAGED_CODE}));
    }
    // Every cut of the view's image is refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 5)
        EXPECT_EQ(read_back(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut))), nullptr);
}

} // namespace
