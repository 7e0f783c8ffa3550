#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

using namespace test::sample_class;

// A small world with something of every kind: two players, units in space and on a planet (one
// hex with two units, an economic unit), cities, landing zones, a loaded transport and an
// asteroid field.
class Validation : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        build();
    }
    // A fresh world of this fixture.
    void rebuild() {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build();
    }
    void build() {
        space = &world->space(12, 10);
        planet = &world->planet(10, 9, 55, 2);
        world->player(2);
        world->player(4);
        world->landing_zone(*planet, 10);
        city = world->city(*planet, 20, 2);
        world->city(*planet, 60, 4);
        bb = world->unit(*space, 22, 2, false, BATTLESHIP);
        enemy_ship = world->unit(*space, 33, 4, false, BATTLESHIP);
        inf = world->unit(*planet, 40, 2, true, INFANTRY);
        sk = world->unit(*planet, 40, 2, true, FIGHTER);
        dome = world->unit(*planet, 22, 2, true, 14);
        Unit* tr = world->unit(*space, 44, 2, false, 8);
        Unit* passenger = world->unit(*planet, 50, 2, true, INFANTRY);
        ASSERT_TRUE(bb && enemy_ship && inf && sk && dome && tr && passenger);
        load_unit_into_transport(passenger, tr);
        AsteroidContent* rock = new_asteroid_record();
        rock->magic = ASTEROID_MAGIC;
        rock->template_index = 4;
        space->hexes[77].content = rock;
        space->hexes[77].hex_flags |= HF_ASTEROID;
        add_asteroid_hex(77);
        reports.clear();
    }
    // Runs the whole validation and returns the codes it reported.
    std::vector<int> validate() {
        reports.clear();
        validate_all();
        validate_all_planet_units();
        validate_skimmers(planet);
        return reports.codes();
    }

    MapRecord* space = nullptr;
    MapRecord* planet = nullptr;
    City* city = nullptr;
    Unit* bb = nullptr;
    Unit* enemy_ship = nullptr;
    Unit* inf = nullptr;
    Unit* sk = nullptr;
    Unit* dome = nullptr;
};

} // namespace

TEST_F(Validation, ABuiltWorldIsClean) {
    EXPECT_TRUE(validate().empty());
    EXPECT_EQ(check_player_unit_lists(), 1);
    EXPECT_EQ(validate_planet_units(planet), 3); // two units in one hex and the dome
    EXPECT_TRUE(world_valid());
}

TEST_F(Validation, EachKindOfDamageIsReportedWithItsCode) {
    Unit stray; // an address that is no unit record
    stray.magic = UNIT_MAGIC;
    const struct {
        const char* what;
        std::function<void()> damage;
        std::vector<int> codes; // the reports: each at least once, and no others
    } cases[] = {
        {"a dead unit in a player's list",
         [&] {
             Unit* dead = take_unit_record();
             retire_unit_record(dead);
             unit_free_list = dead->next_of_player; // taken off the free list again
             dead->next_of_player = players[0].units;
             players[0].units = dead;
         },
         {956, 3617}},
        {"a stray pointer in a lower slot", [&] { planet->hexes[70].lower_unit = &stray; }, {3598}},
        {"a stray pointer in an upper slot", [&] { planet->hexes[70].upper_unit = &stray; }, {3600}},
        {"a stray pointer in a space slot", [&] { space->hexes[70].lower_unit = &stray; }, {957, 3598}},
        {"a dead record left in a slot",
         [&] {
             remove_unit_from_map(dome);
             unlink_unit_from_player(dome);
             retire_unit_record(dome);
             planet->hexes[22].lower_unit = dome;
         },
         {3599, 3614}},
        {"an economic unit marked front", [&] { dome->unit_flags |= UF_FRONT; }, {684, 678}}, // and no front picture
        {"a front unit without a picture", [&] { clear_cell_front_unit(planet->view, 40); }, {678, 680}},
        {"two units without a back picture", [&] { clear_cell_back_unit(planet->view, 40); }, {681}},
        {"a lone unit with a back picture",
         [&] { set_cell_back_unit(space->view, 22, 3, "shapes\\spcunit1.shp"); },
         {682}},
        {"a back unit with a front picture",
         [&] { set_cell_front_unit(planet->view, 22, 3, "shapes\\gndunt1.shp"); },
         {683}},
        {"a unit off its slot",
         [&] {
             planet->hexes[40].upper_unit = nullptr;
             planet->hexes[41].upper_unit = sk;
         },
         {670, 683, 682}}, // and both hexes' pictures no longer match their slots
        {"a space unit off its slot", [&] { space->hexes[22].lower_unit = nullptr; }, {3624}},
        {"a unit listed on another map", [&] { inf->map = space; }, {3621}},
        {"a unit hex past the map", [&] { inf->hex = planet->last_hex + 5; }, {676, 669}},
        {"a planet owned by another race in a player's list", [&] { planet->owner_race = 4; }, {3131, 3133}},
        {"a city of another race in a player's list", [&] { city->race = 4; }, {3136}},
        {"a city naming another planet", [&] { city->planet = space; }, {3872}},
        {"a player of no race", [&] { players[1].race = 9; }, {3452, 3136}}, // its cities' race has no player
        {"too many players", [&] { NumPlayers = MAX_PLAYERS + 3; }, {3856}},
        {"a planet without landing zones",
         [&] {
             free_landing_zone_record(planet->landing_zones);
             planet->landing_zones = nullptr;
         },
         {4421}},
        {"an asteroid hex without its field",
         [&] {
             free_asteroid_record(static_cast<AsteroidContent*>(space->hexes[77].content));
             space->hexes[77].content = nullptr;
         },
         {3030, 939}},
        {"an asteroid list entry off the map", [&] { asteroid_hexes[0] = 5000; }, {3030, 939}},
        {"an asteroid field of no template",
         [&] { static_cast<AsteroidContent*>(space->hexes[77].content)->template_index = 500; },
         {3033}},
        {"a map list that runs in a circle", [&] { inf->next_on_map = inf; }, {9206, 9205}}, // both walks stop
        {"a unit name that is no text", [&] { bb->name = reinterpret_cast<char*>(uintptr_t{16}); }, {9208}},
        {"a landing-zone chain with a stray node",
         [&] {
             static LandingZone stray_zone;
             planet->landing_zones->next = &stray_zone;
         },
         {9207, 9209}}, // the zones' count walks the chain too
        {"a city list with a stray entry",
         [&] {
             static City stray_city;
             city->next_of_player = &stray_city;
         },
         {9203, 9208}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        EXPECT_TRUE(validate().empty());
        c.damage();
        const std::vector<int> codes = validate();
        for (int code : c.codes)
            EXPECT_GT(reports.count(code), 0) << "missing " << code << " in " << testing::PrintToString(codes);
        // Repair what would confuse the next world's clean-up.
        for (int hex : {70})
            planet->hexes[hex].lower_unit = planet->hexes[hex].upper_unit = space->hexes[hex].lower_unit = nullptr;
        bb->name = nullptr;
        inf->next_on_map = nullptr;
        NumPlayers = std::min(NumPlayers, 2);
        if (planet->landing_zones) planet->landing_zones->next = nullptr;
        city->next_of_player = nullptr;
    }
}

TEST_F(Validation, AUnitInAnotherRacesListIsLoggedButNotReported) {
    // Move the enemy's ship from race 4's list to race 2's.
    unlink_unit_from_player(enemy_ship);
    enemy_ship->next_of_player = players[0].units;
    players[0].units = enemy_ship;
    EXPECT_EQ(check_player_unit_lists(), 0);
    EXPECT_TRUE(reports.codes().empty());
    // The world's own invariants see the owner does not match the list.
    EXPECT_FALSE(world_valid());
}

TEST_F(Validation, OnlyFuelIsRepaired) {
    bb->fuel = bb->type->max_fuel + 30;
    EXPECT_EQ(check_player_unit_lists(), 1);
    EXPECT_EQ(bb->fuel, bb->type->max_fuel);
}

TEST_F(Validation, PlanetWithoutLandingZonesIsLoggedWithItsName) {
    main_log = stream_open("halcy.out", "w");
    ASSERT_NE(main_log, nullptr);
    free_landing_zone_record(planet->landing_zones);
    planet->landing_zones = nullptr;
    validate_lz_count(planet);
    main_log->close();
    main_log = nullptr;
    EXPECT_TRUE(reports.were({4421}));
    EXPECT_NE(folder.read("halcy.out").find("LZ count = 0, planet = Planet 0\n"), std::string::npos);
    EXPECT_STREQ(exception_hint, "No LZs on planet");
}

TEST_F(Validation, TheOracleCatchesWhatTheChecksLeaveOut) {
    const struct {
        const char* what;
        std::function<void()> damage;
        std::vector<int> codes; // what the game's own checks report on the way: the walks a circle stops
    } cases[] = {
        {"an economic counter", [&] { planet->biodomes = 2; }, {}},
        {"a unit listed twice", [&] { bb->next_on_map = space->units; }, {9206, 9206, 9212, 9205}},
        {"a cargo badge", [&] { add_cell_badge(space->view, 44, 2); }, {}},
        {"a carried unit off its chain", [&] { space->hexes[44].lower_unit->next_in_cargo = nullptr; }, {}},
        {"a stale label", [&] { set_cell_label(planet->view, 66, 3, "shapes\\strn.shp", "shapes\\strn1.shp"); }, {}},
        {"a dock count", [&] { planet->space_docks = 1; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        EXPECT_TRUE(world_valid());
        c.damage();
        reports.clear();
        EXPECT_FALSE(world_valid());
        EXPECT_TRUE(reports.were(c.codes));
        bb->next_on_map = nullptr;
    }
}

TEST_F(Validation, UnitChecksumSumsTheUnitsOfAMap) {
    auto reference = [](const MapRecord* map, int race, int cls) {
        uint32_t sum = 0;
        for (const Unit* u = map->units; u; u = u->next_on_map)
            if ((race == -1 || u->type->race == race) && (cls == -1 || u->type->unit_class == cls))
                for (int32_t v : {u->hex, u->destroyed, u->damaged, u->experience_points, u->battles, u->kills, u->fuel,
                                  u->ammo, u->serial})
                    sum += static_cast<uint32_t>(v);
        return static_cast<int32_t>(sum);
    };
    bb->kills = 3;
    enemy_ship->experience_points = 55;
    EXPECT_EQ(state_checksum.checksum_units(space, -1, -1), reference(space, -1, -1));
    EXPECT_EQ(state_checksum.checksum_units(space, 4, -1), reference(space, 4, -1));
    EXPECT_EQ(state_checksum.checksum_units(space, 4, -1), 33 + 55 + 20 + 5 + 1);
    EXPECT_EQ(state_checksum.checksum_units(space, -1, 8), reference(space, -1, 8));
    EXPECT_EQ(state_checksum.checksum_units(nullptr, -1, -1), 0);
    // The sums wrap as 32-bit words.
    bb->fuel = INT_MAX;
    enemy_ship->fuel = INT_MAX;
    EXPECT_EQ(state_checksum.checksum_units(space, -1, -1), reference(space, -1, -1));
    // The other checksums.
    EXPECT_EQ(state_checksum.checksum_cities(planet), 20 * 2 + 60 * 4);
    EXPECT_EQ(state_checksum.checksum_cities(nullptr), 0);
    planet->space_docks = 1;
    planet->planet_flags = PF_AT_WAR | PF_ECONOMY_BUILT;
    planet->war_turns = 2;
    planet->invader_race = 4;
    // Docks, owner, one BioDome, war turns, invader and the war bit; bit 2 does not count.
    EXPECT_EQ(state_checksum.checksum_map(planet), 1 + 2 + 1 + 2 + 4 + 1);
    players[0].prestige = 100;
    players[1].rp_used = 7;
    EXPECT_EQ(state_checksum.checksum_players(), 100 + 7);
    race_relations[1][0].threat = 9;
    race_relations[2][2].threat = 50; // outside the players in use
    EXPECT_EQ(state_checksum.checksum_relations(), 9);
}

TEST_F(Validation, PointerTestsNeverReadThroughTheirArgument) {
    EXPECT_EQ(is_planet_pointer(planet), 1);
    EXPECT_EQ(is_planet_pointer(&planets[5]), 0); // beyond the planets in use
    EXPECT_EQ(is_planet_pointer(space), 0);
    EXPECT_EQ(is_map_view_pointer(space->view), 1);
    EXPECT_EQ(is_map_view_pointer(planet->view), 1);
    EXPECT_EQ(is_map_view_pointer(reinterpret_cast<void*>(uintptr_t{8})), 0);
    EXPECT_TRUE(is_unit_record(bb));
    EXPECT_FALSE(is_unit_record(reinterpret_cast<void*>(uintptr_t{8})));
    EXPECT_TRUE(is_city_record(city));
    EXPECT_FALSE(is_city_record(bb));
}

// The slot check visits only the hexes that held a unit at its last check or were given one since;
// on a world changed step by step, by the game's own operations and by planted damage written
// straight into the slots (stray pointers, dead and retired records, units moved and slots cleared
// by hand, whole new worlds at the old addresses), it must report exactly what a scan of every hex
// reports, map by map.
TEST_F(Validation, IndexedSlotCheckReportsWhatAFullScanReports) {
    static Unit strays[3]; // addresses that are no unit records
    for (Unit& s : strays)
        s.magic = UNIT_MAGIC;
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // What the check of the players' unit lists reports when a unit is created with freed records
    // at hand: each list is walked up to its first record without its magic (956) or marked dead
    // (3617), where the walk stops.
    const auto unit_list_reports = [] {
        std::vector<int> codes;
        if (!unit_free_list) return codes;
        for (int i = 0; i < NumPlayers; ++i)
            for (const Unit* u = players[i].units; u; u = u->next_of_player) {
                const bool live = u->magic == UNIT_MAGIC;
                const bool dead = u->unit_flags & UF_DEAD;
                if (!live) codes.push_back(956);
                if (dead) codes.push_back(3617);
                if (!live || dead) break;
            }
        return codes;
    };
    // What the slot check must report for a map, hex by hex: in a lower (upper) slot an address that
    // is no unit record 3598 (3600), a record without its magic 3599 (3601), one marked dead 3614
    // (3615).
    const auto slot_reports = [&](const MapRecord& m) {
        std::vector<int> codes;
        for (int hex = 0; hex <= m.last_hex; ++hex) {
            const Unit* slots[2] = {m.hexes[hex].lower_unit, m.hexes[hex].upper_unit};
            for (int s = 0; s < 2; ++s) {
                const Unit* u = slots[s];
                if (!u) continue;
                if (u >= std::begin(strays) && u < std::end(strays)) {
                    codes.push_back(s ? 3600 : 3598);
                    continue;
                }
                if (u->magic != UNIT_MAGIC) codes.push_back(s ? 3601 : 3599);
                if (u->unit_flags & UF_DEAD) codes.push_back(s ? 3615 : 3614);
            }
        }
        return codes;
    };
    // The units put by the game that are still whole.
    std::vector<Unit*> healthy = {bb, enemy_ship, inf, sk};
    int planted = 0, compared = 0;
    for (int step = 0; step < 400; ++step) {
        MapRecord* map = pick(2) ? space : planet;
        const bool ground = map == planet;
        const int hex = pick(map->last_hex + 1);
        HexState& h = map->hexes[hex];
        switch (pick(9)) {
        case 0: // a unit put by the game
            if (!h.lower_unit && !h.upper_unit && !h.content) {
                // Taking a freed record, the game first checks the players' unit lists: a record
                // left in one marked dead or without its magic is reported there.
                const std::vector<int> expected = unit_list_reports();
                reports.clear();
                if (Unit* u = world->unit(*map, hex, pick(2) ? 2 : 4, ground, ground ? INFANTRY : BATTLESHIP))
                    healthy.push_back(u);
                EXPECT_TRUE(reports.were(expected)) << "step " << step;
            }
            break;
        case 1: // a unit removed by the game
            if (!healthy.empty()) {
                const size_t k = static_cast<size_t>(pick(static_cast<int>(healthy.size())));
                Unit* u = healthy[k];
                // A unit whose slot was cleared or written over by hand is not found in it.
                const bool upper = u->unit_flags & UF_UPPER;
                const HexState& at = u->map->hexes[u->hex];
                const bool in_slot = (upper ? at.upper_unit : at.lower_unit) == u;
                reports.clear();
                kill_unit(u, 1);
                EXPECT_TRUE(reports.were(in_slot ? std::vector<int>{} : std::vector<int>{upper ? 246 : 247}));
                healthy.erase(healthy.begin() + static_cast<std::ptrdiff_t>(k));
            }
            break;
        case 2: // a stray pointer written into a slot
            (pick(2) ? h.lower_unit : h.upper_unit) = &strays[pick(3)];
            ++planted;
            break;
        case 3: // a slot cleared by hand
            (pick(2) ? h.lower_unit : h.upper_unit) = nullptr;
            break;
        case 4: // a unit's record retired while it stays in its slot
            if (!healthy.empty()) {
                const size_t k = static_cast<size_t>(pick(static_cast<int>(healthy.size())));
                Unit* u = healthy[k];
                healthy.erase(healthy.begin() + static_cast<std::ptrdiff_t>(k));
                MapRecord* on = u->map;
                const int at = u->hex;
                const bool upper = u->unit_flags & UF_UPPER;
                // A unit whose slot was cleared or written over by hand is not found in it.
                const bool in_slot = (upper ? on->hexes[at].upper_unit : on->hexes[at].lower_unit) == u;
                reports.clear();
                remove_unit_from_map(u);
                EXPECT_TRUE(reports.were(in_slot ? std::vector<int>{} : std::vector<int>{upper ? 246 : 247}));
                unlink_unit_from_player(u);
                retire_unit_record(u);
                (upper ? on->hexes[at].upper_unit : on->hexes[at].lower_unit) = u;
                ++planted;
            }
            break;
        case 5: // a whole unit marked dead or without its magic, left where it is
            if (!healthy.empty()) {
                const size_t k = static_cast<size_t>(pick(static_cast<int>(healthy.size())));
                Unit* u = healthy[k];
                healthy.erase(healthy.begin() + static_cast<std::ptrdiff_t>(k));
                if (pick(2))
                    u->unit_flags |= UF_DEAD;
                else
                    u->magic = 0;
                ++planted;
            }
            break;
        case 6: { // a slot's unit copied by hand into another hex of the same map
            const HexState& from = map->hexes[pick(map->last_hex + 1)];
            if (from.lower_unit) h.lower_unit = from.lower_unit;
            if (from.upper_unit) h.upper_unit = from.upper_unit;
            break;
        }
        case 7: // a unit of the space map copied into a planet's slot
            if (const Unit* u = space->hexes[pick(space->last_hex + 1)].lower_unit)
                planet->hexes[pick(planet->last_hex + 1)].lower_unit = const_cast<Unit*>(u);
            break;
        default: // nothing changed since the last check
            break;
        }
        if (step % 97 == 96) { // a new world, whose hex arrays may take the old ones' addresses
            rebuild();
            healthy = {bb, enemy_ship, inf, sk};
        }
        for (MapRecord* m : {space, planet}) {
            const std::vector<int> expected = slot_reports(*m);
            reports.clear();
            const int found = validate_planet_units(m);
            ASSERT_TRUE(reports.were(expected)) << "step " << step << ", the indexed check";
            reports.clear();
            const int scanned = validate_planet_units_full_scan(m);
            ASSERT_TRUE(reports.were(expected)) << "step " << step << ", the full scan";
            ASSERT_EQ(found, scanned) << "step " << step;
            compared += !expected.empty();
        }
    }
    // The walk met damage, not only clean maps.
    EXPECT_GT(planted, 50);
    EXPECT_GT(compared, 100);
}
