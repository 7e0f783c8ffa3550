// Landing rules: each reason a transport may not land, the landing ring and the free hexes in it,
// the units that may be taken up at war and at peace, a whole landing step by step (shown and
// hidden), and the refusal of bad arguments as they may arrive from another machine.
#include "rules/landing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "rules/placement.h"
#include "rules/rules_engine.h"
#include "rules/supply.h"
#include "shell/main_state.h"
#include "shell/palette.h"
#include "shell/map_screen_port.h"
#include "shell/screens_port.h"
#include "shell/shape_draw.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

using test::sample_class::BIODOME;
using test::sample_class::CRUISER;
using test::sample_class::INFANTRY;
using test::sample_class::MILITIA;
using test::sample_class::SKIMMER;
using test::sample_class::TRANSPORT;

std::vector<std::string> screen_calls;

// The landing screen: records what it is asked to show.
struct RecordingScreens : ScreensPort {
    void enter_landing_screen() override { screen_calls.push_back("enter"); }
    void ai_transport_land(Unit* t, MapRecord*, int h, int shown) override {
        screen_calls.push_back("land " + std::to_string(h) + " " + std::to_string(shown));
        end_unit_move(t, 1);
    }
    void launch_ai_transport(int shown) override { screen_calls.push_back("launch " + std::to_string(shown)); }
};
RecordingScreens recording_screens;

class LandingTest : public test::WorldTest {
public: // the case tables below set the world up through a reference to the fixture
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_landing_state();
        screen_calls.clear();
        build_world();
    }
    // The space map, three players (0 the human at this machine), race 0's planet next to the
    // transport of race 1, one landing zone and a city.
    void build_world() {
        world->space(20, 20);
        world->player(0, true);  // the human at this machine
        world->player(1, false); // the computer that lands
        world->player(2, false);
        planet = &world->planet(20, 20, space(5, 5), 0);
        zone = hex(10, 10);
        world->landing_zone(*planet, zone);
        world->city(*planet, hex(3, 3), 0);
        transport = unit(space_map, space(5, 6), 1, false, TRANSPORT);
        players[0].prestige = players[1].prestige = 1000;
    }
    void TearDown() override {
        reset_landing_state();
        test::WorldTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }
    static int space(int column, int row) { return column * 20 + row; }
    Unit* unit(MapRecord& map, int h, int race, bool ground, int cls) {
        Unit* u = world->unit(map, h, race, ground, cls);
        EXPECT_NE(u, nullptr);
        if (u) {
            u->unit_flags &= ~UF_DONE;
            u->moves_used = 0;
            if (u->type->max_fuel > 0) u->fuel = u->type->max_fuel;
        }
        return u;
    }
    // Starts again from an empty world.
    void rebuild() {
        reset_landing_state();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        for (auto& row : race_relations)
            for (RaceRelation& r : row)
                r = RaceRelation{};
        build_world();
    }
    // Puts the transport elsewhere in space (a new one, empty).
    void relocate(int space_hex) {
        kill_unit(transport, 1);
        transport = unit(space_map, space_hex, 1, false, TRANSPORT);
    }
    // Loads a unit of the race into the transport through the world's own loading.
    Unit* cargo(int race) {
        Unit* u = unit(*planet, hex(15, 15), race, true, INFANTRY);
        load_unit_into_transport(u, transport);
        return u;
    }
    int able() {
        MapRecord* p = nullptr;
        const int r = lu_able_to_land(transport, &p);
        if (r) {
            EXPECT_EQ(p, planet);
        }
        return r;
    }
    static void record_screen() { screens_slot.install(&recording_screens); }
    std::set<int> ring_of(int h) {
        int16_t* list = nullptr;
        landing_transport = transport;
        const int n = lu_landing_all_hexes(planet, h, &list);
        landing_transport = nullptr;
        return std::set<int>(list, list + n);
    }
    MapRecord* planet = nullptr;
    Unit* transport = nullptr;
    int zone = 0;
};

// ---------------------------------------------------------------------------------------------
// May it land?

TEST_F(LandingTest, EachReasonToRefuseALanding) {
    struct Case {
        const char* name;
        std::function<void(LandingTest&)> setup;
        int expected;
    };
    const Case cases[] = {
        {"loaded transport next to a planet", [](LandingTest& t) { t.cargo(1); }, 1},
        {"no moves left",
         [](LandingTest& t) {
             t.cargo(1);
             t.transport->moves_used = t.transport->type->movement;
         },
         0},
        {"not next to a planet",
         [](LandingTest& t) {
             t.relocate(space(15, 15));
             t.cargo(1);
         },
         0},
        {"two other races on the planet",
         [](LandingTest& t) {
             t.cargo(1);
             t.unit(*t.planet, hex(12, 12), 2, true, INFANTRY);
         },
         0},
        {"its own race one of the two",
         [](LandingTest& t) {
             t.cargo(1);
             t.unit(*t.planet, hex(12, 12), 1, true, INFANTRY);
         },
         1},
        {"no landing zones",
         [](LandingTest& t) {
             t.cargo(1);
             while (LandingZone* z = t.planet->landing_zones) {
                 t.planet->landing_zones = z->next;
                 t.planet->hexes[z->hex].hex_flags &= ~HF_LANDING_ZONE;
                 free_landing_zone_record(z);
             }
         },
         0},
        {"another race next to the planet in space",
         [](LandingTest& t) {
             t.cargo(1);
             t.unit(space_map, space(4, 5), 0, false, CRUISER);
         },
         0},
        {"an ally on the planet's own hex",
         [](LandingTest& t) {
             t.cargo(1);
             race_relations[1][2].allied = race_relations[2][1].allied = 1;
             t.unit(space_map, space(5, 5), 2, false, CRUISER);
         },
         0},
        {"its own ships around",
         [](LandingTest& t) {
             t.cargo(1);
             t.unit(space_map, space(5, 4), 1, false, CRUISER);
         },
         1},
        {"empty with nothing to take up", [](LandingTest&) {}, 0},
        {"empty with a unit to take up", [](LandingTest& t) { t.unit(*t.planet, hex(12, 12), 1, true, INFANTRY); }, 1},
        {"empty with only militia and economy there",
         [](LandingTest& t) {
             t.unit(*t.planet, hex(12, 12), 1, true, MILITIA);
             t.unit(*t.planet, hex(13, 13), 1, true, BIODOME);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        c.setup(*this);
        EXPECT_EQ(able(), c.expected);
        // The player is told why whenever the rules refuse.
        const char* why = lu_landing_refusal(transport, c.expected ? planet : nullptr, -1);
        EXPECT_EQ(why == nullptr, c.expected == 1) << (why ? why : "no reason");
        EXPECT_EQ(landing_transport, nullptr);
        EXPECT_EQ(drop_hex, -1);
    }
}

TEST_F(LandingTest, ATransportOnThePlanetsOwnHexOrNoTransportAtAllIsRefused) {
    relocate(space(5, 5));
    cargo(1);
    reports.clear();
    EXPECT_EQ(able(), 0);
    EXPECT_TRUE(reports.were({3544}));
    // A unit that is no space transport, or no unit at all, is reported as such.
    Unit* cruiser = unit(space_map, space(5, 7), 1, false, CRUISER);
    MapRecord* p = nullptr;
    reports.clear();
    EXPECT_EQ(lu_able_to_land(cruiser, &p), 0);
    EXPECT_TRUE(reports.were({3228}));
    reports.clear();
    EXPECT_EQ(lu_able_to_land(nullptr, &p), 0);
    EXPECT_TRUE(reports.were({3228}));
}

// ---------------------------------------------------------------------------------------------
// The ring and the units to take up

TEST_F(LandingTest, RingHoldsZonesAndOwnUnitsButNoCitiesAndTheFreeHexesExcludeThem) {
    planet->planet_flags |= PF_AT_WAR;
    world->city(*planet, hex(10, 8), 0);
    world->landing_zone(*planet, hex(11, 10));
    Unit* tank = unit(*planet, hex(9, 10), 1, true, INFANTRY);
    unit(*planet, hex(10, 11), 0, true, BIODOME);
    const std::set<int> ring = ring_of(zone);
    EXPECT_FALSE(ring.count(zone));
    EXPECT_FALSE(ring.count(hex(10, 8)));
    EXPECT_FALSE(ring.count(hex(10, 11)));
    EXPECT_TRUE(ring.count(hex(11, 10)));
    EXPECT_TRUE(ring.count(tank->hex));
    EXPECT_EQ(ring.size(), 18u - 2u);
    // The ring is the landing ring of the placement module, listed ascending.
    int16_t* list = nullptr;
    landing_transport = transport;
    const int n = lu_landing_all_hexes(planet, zone, &list);
    EXPECT_TRUE(std::is_sorted(list, list + n));
    const int free_count = lu_landing_unload_hexes(planet, zone, &list);
    landing_transport = nullptr;
    const std::set<int> free_hexes(list, list + free_count);
    EXPECT_EQ(free_count, n - 1);
    EXPECT_FALSE(free_hexes.count(tank->hex));
    EXPECT_TRUE(free_hexes.count(hex(11, 10)));
    // The planet's own placement set is not touched by the ring.
    EXPECT_EQ(planet->placement_set, nullptr);
}

TEST_F(LandingTest, NoRingOnItsOwnPlanetAtPeace) {
    planet->owner_race = 1;
    EXPECT_TRUE(ring_of(zone).empty());
    planet->planet_flags |= PF_AT_WAR;
    EXPECT_EQ(ring_of(zone).size(), 18u);
}

TEST_F(LandingTest, LoadableUnitsAtWarAreThoseOnTheRingAtPeaceAllOfTheRace) {
    Unit* near_tank = unit(*planet, hex(10, 12), 1, true, INFANTRY);
    Unit* near_skimmer = unit(*planet, hex(9, 10), 1, true, SKIMMER);
    unit(*planet, hex(11, 10), 1, true, MILITIA);
    Unit* on_zone = unit(*planet, zone, 1, true, INFANTRY);
    Unit* far = unit(*planet, hex(2, 15), 1, true, INFANTRY);
    unit(*planet, hex(10, 9), 1, true, BIODOME);
    unit(*planet, hex(9, 11), 0, true, INFANTRY);
    ASSERT_TRUE(near_skimmer->unit_flags & UF_UPPER);
    landing_transport = transport;
    Unit** list = nullptr;

    planet->planet_flags |= PF_AT_WAR;
    int n = lu_loadable_units(planet, zone, &list);
    EXPECT_EQ(std::set<Unit*>(list, list + n), (std::set<Unit*>{near_tank, near_skimmer}));

    planet->planet_flags &= ~PF_AT_WAR;
    n = lu_loadable_units(planet, zone, &list);
    EXPECT_EQ(std::set<Unit*>(list, list + n), (std::set<Unit*>{near_tank, near_skimmer, on_zone, far}));
    landing_transport = nullptr;
}

TEST_F(LandingTest, LoadableListStopsAtItsSize) {
    world.reset();
    world = std::make_unique<test::WorldBuilder>();
    world->space(20, 20);
    world->player(0, true);
    world->player(1, false);
    planet = &world->planet(40, 40, space(5, 5), 0);
    world->landing_zone(*planet, hex(1, 1));
    transport = unit(space_map, space(5, 6), 1, false, TRANSPORT);
    int made = 0;
    for (int c = 2; c < 38 && made < LOADABLE_UNITS_MAX + 5; ++c)
        for (int r = 2; r < 37 && made < LOADABLE_UNITS_MAX + 5; ++r)
            made += world->unit(*planet, c * 40 + r, 1, true, INFANTRY) != nullptr;
    ASSERT_EQ(made, LOADABLE_UNITS_MAX + 5);
    landing_transport = transport;
    EXPECT_EQ(lu_loadable_units(planet, hex(1, 1), nullptr), LOADABLE_UNITS_MAX);
    landing_transport = nullptr;
    EXPECT_TRUE(reports.saw(4006));
}

// ---------------------------------------------------------------------------------------------
// A landing

// The landing changes the world the same on every machine, shown or not: the other race's units at
// distance 1 and 2 are destroyed (the zone's own hex and the transport's race are left alone), the
// transport's move ends and the planet's units count as spotted by the transport's race.
TEST_F(LandingTest, ADropClearsTheOtherRaceAroundTheZoneAndEndsTheTransportsMove) {
    Unit* carried = cargo(1);
    Unit* near = unit(*planet, hex(10, 12), 0, true, INFANTRY);
    Unit* on_zone = unit(*planet, zone, 0, true, INFANTRY);
    Unit* own = unit(*planet, hex(11, 10), 1, true, INFANTRY);
    Unit* far = unit(*planet, hex(10, 14), 0, true, INFANTRY);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    EXPECT_NE(near->magic, UNIT_MAGIC);
    for (Unit* kept : {on_zone, own, far})
        EXPECT_EQ(kept->magic, UNIT_MAGIC);
    EXPECT_FALSE(game_query.unit_has_moves_left(transport));
    EXPECT_EQ(far->spotted_by[1], 'X');
    EXPECT_EQ(carried->carrier, transport);
    lu_finish_drop_transport();
    EXPECT_TRUE(world_valid());
}

// A landing in the space turn may destroy the last unit of one side of a planet's war: the
// invader's (the owner's landing), or the owner's last fighter (the invader's landing, its race
// holding every city). Whether the landing is shown depends on each machine (its humans, its option
// for computer moves; the planet is current only where it is shown), yet the rules must change the
// world the same on every machine: with the rules themselves, each case is played shown and hidden
// in the same world, and the turn stays where it is. A lost invasion ends that planet's war at once;
// a conquest is left to the end of the planet's next ground turn (no conquest is entered in the
// middle of a landing).
TEST_F(LandingTest, ALandingThatDestroysOneSidesLastUnitChangesTheWorldAlikeShownOrHidden) {
    const test::InstalledPort rules_installed(rules_slot, &rules_engine());
    struct Case {
        const char* name;
        int lander;    // the race whose transport lands (1 owns the planet, 2 invades it)
        int city_race; // who holds the planet's city
        bool war_ends; // the invader's last unit dies: the war is over
    };
    struct Outcome {
        int32_t space_sum, planet_sum, players_sum;
        uint32_t war;
        int invader, captured, space_player_state, ground_state, ground_player_state, main_state, leave;
        bool operator==(const Outcome&) const = default;
    };
    for (const Case& c : {Case{"the owner's landing destroys the invader's last unit", 1, 1, true},
                          Case{"the invader's landing destroys the owner's last fighter", 2, 2, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> outcomes;
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(shown ? "shown" : "hidden");
            reset_landing_state();
            world.reset();
            world = std::make_unique<test::WorldBuilder>();
            world->space(20, 20);
            world->player(0, true); // the human at this machine, with nothing on the planet
            const int owner = world->player(1, false);
            const int invader = world->player(2, false);
            planet = &world->planet(20, 20, space(5, 5), 1);
            world->landing_zone(*planet, zone);
            world->city(*planet, hex(3, 3), c.city_race);
            // Each race keeps a ship in space, so that no race is eliminated.
            for (int race = 0; race < 3; ++race)
                unit(space_map, space(15 + race, 15), race, false, CRUISER);
            transport = unit(space_map, space(5, 6), c.lander, false, TRANSPORT);
            cargo(c.lander);
            // The side that loses its last unit stands next to the zone; the lander's own is further.
            Unit* last = unit(*planet, hex(10, 12), 3 - c.lander, true, INFANTRY);
            unit(*planet, hex(3, 4), c.lander, true, INFANTRY);
            planet->planet_flags |= PF_AT_WAR;
            planet->invader_race = 2;
            planet->war_turns = 3;
            planet->captured_count = 2;
            planet->turn_order[0] = invader;
            planet->turn_order[1] = owner;
            planet->turn_position = 0;
            space_map.turn_order[0] = c.lander == 1 ? owner : invader;
            space_map.turn_position = 0;
            if (shown)
                game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
            else
                game_state.flags |= GF_HIDE_COMPUTER_MOVES;
            game_state.space_state = TC_SPACE_TURN;
            game_state.space_player_state = TC_SPACE_DO_TURN;
            game_state.ground_state = TC_GROUND_CONCLUDE;
            game_state.ground_player_state = TC_GROUND_PLAYER_DONE;
            main_state = st_get_events;
            leave_event_loop = 0;
            world->show(space_map); // the space turn's map
            game_state.selected_unit = transport;

            lu_drop_transport(zone);
            ASSERT_EQ(drop_shown, shown ? 1 : 0);
            EXPECT_NE(last->magic, UNIT_MAGIC);
            lu_finish_drop_transport();
            EXPECT_EQ((planet->planet_flags & PF_AT_WAR) == 0, c.war_ends);
            EXPECT_EQ(game_state.space_player_state, TC_SPACE_DO_TURN);
            EXPECT_EQ(game_state.ground_state, TC_GROUND_CONCLUDE);
            EXPECT_EQ(game_state.ground_player_state, TC_GROUND_PLAYER_DONE);
            EXPECT_EQ(main_state, st_get_events);
            EXPECT_EQ(leave_event_loop, 0);
            if (c.war_ends) {
                EXPECT_EQ(planet->invader_race, -1);
                EXPECT_EQ(planet->war_turns, 0);
                EXPECT_EQ(planet->captured_count, 0);
            }
            EXPECT_TRUE(world_valid());
            outcomes.push_back(Outcome{state_checksum.checksum_map(&space_map), state_checksum.checksum_map(planet),
                                       state_checksum.checksum_players(), planet->planet_flags & PF_AT_WAR,
                                       planet->invader_race, planet->captured_count, game_state.space_player_state,
                                       game_state.ground_state, game_state.ground_player_state, main_state,
                                       leave_event_loop});
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]) << "the landing shown and hidden left different worlds";
    }
}

// Where a transport may come down: a landing zone whatever stands on it; on its own race's planet
// at peace also a free hex of clear or road terrain; never elsewhere.
TEST_F(LandingTest, ALandingHexIsAZoneOrAFreeSiteOnTheOwnPlanetAtPeace) {
    unit(*planet, hex(6, 6), 0, true, INFANTRY);
    planet->hexes[hex(7, 7)].hex_flags |= HF_FOREST;
    struct Case {
        const char* name;
        int owner;
        bool war;
        int hex;
        int accepted;
    };
    for (const Case& c :
         {Case{"a zone of another race's planet", 0, false, zone, 1}, Case{"a zone at war", 1, true, zone, 1},
          Case{"a free hex of another race's planet", 0, false, hex(8, 8), 0},
          Case{"a free hex of the own planet at peace", 1, false, hex(8, 8), 1},
          Case{"a free hex of the own planet at war", 1, true, hex(8, 8), 0},
          Case{"a taken hex", 1, false, hex(6, 6), 0}, Case{"a forest", 1, false, hex(7, 7), 0},
          Case{"a city", 1, false, hex(3, 3), 0}, Case{"outside the planet", 1, false, 400, 0},
          Case{"a negative hex", 1, false, -1, 0}}) {
        SCOPED_TRACE(c.name);
        planet->owner_race = c.owner;
        if (c.war)
            planet->planet_flags |= PF_AT_WAR;
        else
            planet->planet_flags &= ~PF_AT_WAR;
        EXPECT_EQ(lu_landing_hex_acceptable(transport, planet, c.hex), c.accepted);
    }
}

TEST_F(LandingTest, AHiddenLandingDropsLoadsUnloadsAndLaunches) {
    record_screen();
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    players[0].human = 0; // nobody at this machine has anything on the planet
    Unit* carried = cargo(1);
    Unit* pickup = unit(*planet, hex(10, 12), 1, true, INFANTRY);
    planet->planet_flags |= PF_AT_WAR;
    game_state.selected_unit = transport;
    const uint32_t start = platform::tick_count();

    lu_drop_transport(zone);
    EXPECT_EQ(landing_transport, transport);
    EXPECT_EQ(landing_planet, planet);
    EXPECT_EQ(drop_hex, zone);
    EXPECT_EQ(drop_shown, 0);
    EXPECT_EQ(screen_calls, (std::vector<std::string>{"land " + std::to_string(zone) + " 0"}));
    EXPECT_TRUE(world_valid());

    lu_load_unit(pickup);
    EXPECT_EQ(pickup->carrier, transport);
    EXPECT_EQ(pickup->hex, -1);
    EXPECT_EQ(planet->hexes[hex(10, 12)].lower_unit, nullptr);
    EXPECT_TRUE(world_valid());

    lu_unload_unit(carried, hex(10, 8));
    EXPECT_EQ(carried->map, planet);
    EXPECT_EQ(carried->hex, hex(10, 8));
    EXPECT_EQ(game_query.cargo_count(transport), 1);
    EXPECT_TRUE(world_valid());

    lu_finish_drop_transport();
    EXPECT_EQ(landing_transport, nullptr);
    EXPECT_EQ(landing_planet, nullptr);
    EXPECT_EQ(drop_hex, -1);
    EXPECT_EQ(drop_shown, 0);
    EXPECT_EQ(screen_calls.back(), "launch 0");
    EXPECT_TRUE(world_valid());
    // The waits run on the virtual clock: a landing nobody sees makes nobody wait, neither before
    // it nor after it.
    EXPECT_EQ(platform::tick_count() - start, 0u);
}

TEST_F(LandingTest, ALandingIsShownWhenALocalHumanHasSomethingThere) {
    record_screen();
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    cargo(1);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    EXPECT_EQ(drop_shown, 1);
    EXPECT_EQ(screen_calls.front(), "enter");
    EXPECT_EQ(current_map, planet);
    // A shown landing stays on screen a moment before play goes on.
    const uint32_t finishing = platform::tick_count();
    lu_finish_drop_transport();
    EXPECT_GE(platform::tick_count() - finishing, 2000u);
    EXPECT_EQ(screen_calls.back(), "launch 1");
    EXPECT_EQ(drop_shown, 0);
    // Without the landing screen, finishing a shown landing returns play to space.
    screens_slot.install(nullptr);
    transport->moves_used = 0;
    transport->unit_flags &= ~UF_DONE;
    game_state.selected_unit = transport; // the drop unselected it
    lu_drop_transport(zone);
    ASSERT_EQ(landing_transport, transport);
    ASSERT_EQ(current_map, planet);
    EXPECT_EQ(current_view, planet->view);
    lu_finish_drop_transport();
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view, space_map.view);
}

// A shown landing draws the planet with the placement colours of its terrain.
TEST_F(LandingTest, AShownLandingSelectsThePlanetsPlacementColours) {
    cargo(1);
    const uint8_t* place_colours = planet_remap_table(planet->terrain, 3);
    ASSERT_NE(place_colours, nullptr);
    for (int i = 0; i < 256; ++i)
        shape_remap_table[i] = static_cast<uint8_t>(place_colours[i] ^ 0xFF);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    ASSERT_EQ(drop_shown, 1);
    EXPECT_TRUE(std::equal(place_colours, place_colours + 256, shape_remap_table));
    lu_finish_drop_transport();
}

TEST_F(LandingTest, TheLandingTestLeavesALandingInProgressAlone) {
    cargo(1);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    ASSERT_EQ(landing_transport, transport);
    Unit* other = unit(space_map, space(4, 5), 1, false, TRANSPORT);
    unit(*planet, hex(12, 12), 1, true, INFANTRY);
    MapRecord* p = nullptr;
    EXPECT_EQ(lu_able_to_land(other, &p), 1);
    EXPECT_EQ(landing_transport, transport);
    EXPECT_EQ(landing_planet, planet);
    EXPECT_EQ(drop_hex, zone);
    lu_finish_drop_transport();
}

// ---------------------------------------------------------------------------------------------
// Arguments from another machine

TEST_F(LandingTest, BadDropHexesAreRefusedWithoutStartingALanding) {
    cargo(1);
    game_state.selected_unit = transport;
    struct Case {
        int hex, code;
    };
    for (const Case& c :
         {Case{-1, 3195}, Case{400, 3195}, Case{100000, 3195}, Case{hex(3, 3), 3196}, Case{hex(12, 12), 3196}}) {
        SCOPED_TRACE(c.hex);
        reports.clear();
        lu_drop_transport(c.hex);
        EXPECT_TRUE(reports.saw(c.code));
        EXPECT_EQ(landing_transport, nullptr);
        EXPECT_EQ(drop_hex, -1);
    }
    game_state.selected_unit = nullptr;
    reports.clear();
    lu_drop_transport(zone);
    EXPECT_TRUE(reports.saw(3198));
    EXPECT_EQ(landing_transport, nullptr);
    EXPECT_TRUE(world_valid());
}

// A load may come from another machine: a full transport takes nobody more aboard.
TEST_F(LandingTest, AFullTransportTakesNoMoreUnits) {
    cargo(1);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    ASSERT_EQ(landing_transport, transport);
    const int room = transport->type->capacity;
    ASSERT_GT(room, 1);
    std::vector<Unit*> waiting;
    for (int i = 0; i < room; ++i)
        waiting.push_back(unit(*planet, hex(10, 12 + i), 1, true, INFANTRY));
    reports.clear();
    for (Unit* u : waiting)
        lu_load_unit(u);
    EXPECT_EQ(game_query.cargo_count(transport), room);
    EXPECT_TRUE(reports.saw(3091));
    EXPECT_EQ(waiting.back()->map, planet);
    EXPECT_EQ(waiting.back()->carrier, nullptr);
    lu_finish_drop_transport();
    reports.clear();
    EXPECT_TRUE(world_valid());
}

// The cargo list holds 32 units: a type that claims more room takes no more than that, and a chain
// longer than the list (a hostile save) is cut when it is shown.
TEST_F(LandingTest, CargoNeverGoesPastThirtyTwoUnits) {
    transport->type->capacity = 40;
    EXPECT_EQ(transport_cargo_limit(transport), CARGO_SLOTS);
    cargo(1);
    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    ASSERT_EQ(landing_transport, transport);
    std::vector<Unit*> waiting;
    for (int i = 0; i < CARGO_SLOTS; ++i)
        waiting.push_back(unit(*planet, hex(8 + i % 6, 8 + i / 6), 1, true, INFANTRY));
    reports.clear();
    for (Unit* u : waiting)
        lu_load_unit(u);
    EXPECT_EQ(game_query.cargo_count(transport), CARGO_SLOTS);
    EXPECT_EQ(waiting.back()->carrier, nullptr) << "the 33rd unit stays on the planet";
    EXPECT_TRUE(reports.saw(3091));
    EXPECT_EQ(landing_collect_cargo(transport), CARGO_SLOTS);
    lu_finish_drop_transport();
    EXPECT_TRUE(world_valid());

    // A chain that grew past the list by other means is shown up to the list's end.
    reports.clear();
    load_unit_into_transport(waiting.back(), transport);
    ASSERT_EQ(game_query.cargo_count(transport), CARGO_SLOTS + 1);
    EXPECT_EQ(landing_collect_cargo(transport), CARGO_SLOTS);
    EXPECT_TRUE(reports.saw(187));
    EXPECT_EQ(cargo_units[0], waiting.back()) << "the chain takes new units at its head";
}

TEST_F(LandingTest, BadLoadsAndUnloadsAreRefused) {
    Unit* carried = cargo(1);
    Unit* theirs = unit(*planet, hex(10, 14), 0, true, INFANTRY);
    Unit* militia = unit(*planet, hex(10, 13), 1, true, MILITIA);
    planet->planet_flags |= PF_AT_WAR; // after the loading, which recomputes the war state
    reports.clear();
    lu_load_unit(theirs);
    EXPECT_TRUE(reports.saw(3224)); // no landing in progress
    lu_unload_unit(carried, hex(10, 8));
    EXPECT_TRUE(reports.saw(3216));

    game_state.selected_unit = transport;
    lu_drop_transport(zone);
    ASSERT_EQ(landing_transport, transport);
    struct Case {
        const char* name;
        std::function<void()> step;
        int code;
    };
    const Case cases[] = {
        {"another race's unit", [&] { lu_load_unit(theirs); }, 3225},
        {"militia", [&] { lu_load_unit(militia); }, 3812},
        {"a null unit", [&] { lu_load_unit(nullptr); }, 3223},
        {"outside the map", [&] { lu_unload_unit(carried, 5000); }, 3215},
        {"a negative hex", [&] { lu_unload_unit(carried, -3); }, 3215},
        {"outside the ring", [&] { lu_unload_unit(carried, hex(2, 2)); }, 3218},
        {"the zone itself", [&] { lu_unload_unit(carried, zone); }, 3218},
        {"a unit on the planet", [&] { lu_unload_unit(theirs, hex(10, 8)); }, 3214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        c.step();
        EXPECT_TRUE(reports.saw(c.code));
        EXPECT_EQ(carried->hex, -1);
        EXPECT_EQ(carried->carrier, transport);
        EXPECT_EQ(theirs->map, planet);
        EXPECT_EQ(militia->map, planet);
    }
    lu_finish_drop_transport();
    reports.clear();
    EXPECT_TRUE(world_valid());
}

} // namespace
