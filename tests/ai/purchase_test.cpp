// The tech level at which a computer race buys a class, the purchase line, the race strength's
// baseline, and the Space Dock that buys a defender when an enemy comes near: what it buys, where,
// when it buys nothing, the order of its draws, and its purchase reaching the peers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/race_strength.h"
#include "ai/space_dock.h"
#include "ai/tech_level.h"
#include "rules/unit_actions.h"
#include "shell/ai_port.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

constexpr int MISSILE_BOAT = 10;
constexpr int ORBITAL_STATION = 22;
using test::sample_class::SPACE_DOCK;

// A draw's value that makes a chance p succeed.
bool succeeds(int value, double p) {
    return value / 32767.0 < p;
}

TEST_F(AiTest, TheTechLevelIsOneBelowTheBestAndTheBestForRacesOfStrongCharacter) {
    space_world();
    struct Case {
        int race;
        int ground, unit_class;
        int tech_base;       // the game's base: with no facilities it gives the best level allowed now
        int lowest, highest; // the race's levels of the class
        int without_draw;    // the level when no draw is made or the draw fails
        int on_success;      // the level when the draw succeeds (0: the race never draws)
    };
    // Space levels by base 0..8: 1 2 2 3 3 4 4 5 6; ground levels: 1 1 2 2 3 3 4 4 4.
    const Case cases[] = {
        {0, 0, ORBITAL_STATION, 0, 1, 3, 1, 1}, // best 1, lowest 1: 1 whatever the draw
        {1, 0, ORBITAL_STATION, 5, 1, 6, 3, 0}, // best 4: one below, and race 1 never draws
        {0, 0, ORBITAL_STATION, 5, 1, 6, 3, 4}, // race 0: nine times in ten the best
        {1, 0, ORBITAL_STATION, 1, 3, 3, 3, 0}, // best 2 below the lowest 3: the lowest
        {0, 0, ORBITAL_STATION, 1, 3, 3, 3, 2}, // ... or the best, a level without a type
        {2, 0, ORBITAL_STATION, 8, 1, 3, 2, 0}, // the highest type (3) caps the allowed 6
        {0, 0, ORBITAL_STATION, 5, 0, 0, 1, 1}, // no type of the class at all
        {5, 1, 5, 5, 1, 4, 2, 0},               // ground: best 3, one below
        {6, 1, 5, 5, 1, 4, 2, 3},               // ground, race 6 (first trait 4)
    };
    std::set<std::pair<int, int>> outcomes; // (case, level) seen
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        TechRange& range =
            c.ground ? ground_tech_ranges[c.race][c.unit_class] : space_tech_ranges[c.race][c.unit_class];
        const TechRange saved = range;
        range.lowest = c.lowest;
        range.highest = c.highest;
        game_state.space_tech_base = game_state.ground_tech_base = c.tech_base;
        for (int seed = 1; seed <= 30; ++seed) {
            seed_random(seed * 1000 + 7);
            DrawRecorder recorder;
            const int level = ai_compute_tech_level(c.ground, c.race, c.unit_class);
            if (!c.on_success) {
                EXPECT_TRUE(recorder.draws().empty()) << "no draw for a race of mild character";
                EXPECT_EQ(level, c.without_draw);
                continue;
            }
            ASSERT_EQ(recorder.sites(), std::vector<std::string>{"ai_compute_tech_level"});
            const bool success = succeeds(recorder.draws()[0].value, 0.9);
            EXPECT_EQ(level, success ? c.on_success : c.without_draw);
            outcomes.insert({static_cast<int>(n), success});
        }
        range = saved;
    }
    EXPECT_TRUE(outcomes.count({2, 0}) && outcomes.count({2, 1})) << "both outcomes of the draw were seen";
    game_state.space_tech_base = game_state.ground_tech_base = 0;

    // The entry and exit lines name the arguments (not the result).
    game_state.log_level = 1;
    debug.text.clear();
    ai_compute_tech_level(0, 1, MISSILE_BOAT);
    EXPECT_EQ(debug.text, "Enter ai_compute_tech_level 0 1 10\nExit ai_compute_tech_level 0 1 10\n");
    // Arguments outside the tables: reported, level 1, no draw.
    DrawRecorder recorder;
    EXPECT_EQ(ai_compute_tech_level(0, 9, 2), 1);
    EXPECT_EQ(ai_compute_tech_level(0, 1, 29), 1);
    EXPECT_EQ(ai_compute_tech_level(1, 1, -1), 1);
    EXPECT_TRUE(reports.saw(3700));
    EXPECT_TRUE(recorder.draws().empty());
}

TEST_F(AiTest, APurchaseLineGoesToTheCombatLogAndOnRequestToTheDebugLog) {
    space_world();
    test::TextLog combat;
    FileStream* saved = combat_log;
    combat_log = &combat;
    const UnitType& boat = unit_types[test::WorldBuilder::type_index(2, false, MISSILE_BOAT)];
    const std::string line =
        std::string("AI Purchase - ") + race_names[2] + " " + space_class_name(MISSILE_BOAT) + " for 75\n";
    game_state.log_level = 3;
    game_state.combat_log_on = 0;
    ai_purchase_line(boat, 75, false);
    EXPECT_EQ(combat.text, "") << "combat logging is off";
    EXPECT_EQ(debug.text, "");
    game_state.combat_log_on = 1;
    ai_purchase_line(boat, 75, true);
    EXPECT_EQ(combat.text, line);
    EXPECT_EQ(debug.text, line);
    game_state.log_level = 2;
    ai_purchase_line(boat, 75, true);
    EXPECT_EQ(debug.text, line) << "the debug log only above level 2";
    game_state.combat_log_on = 0;
    combat_log = saved;

    // The purchase passes' start classes are cleared with the computer players' state.
    ai_next_space_class[3] = 12;
    ai_next_ground_class[6] = 7;
    ai_port().ai_purch_reset();
    for (int race = 0; race < NUM_RACES; ++race)
        EXPECT_EQ(ai_next_space_class[race] + ai_next_ground_class[race], 0) << race;
}

TEST_F(AiTest, TheStrengthBaselineIsTheFirstCountAfterAReset) {
    space_world();
    ASSERT_TRUE(ship(hex_at(3, 3), 0, 0));
    ai_port().ai_util_reset();
    compute_race_strength(0);
    EXPECT_EQ(race_strength_baseline[0].space_units, 1);
    EXPECT_EQ(race_strength_baseline_due[0], 0);
    EXPECT_EQ(race_strength_baseline_due[2], 1) << "each race's baseline is its own";
    ASSERT_TRUE(ship(hex_at(5, 3), 0, 0));
    compute_race_strength(0);
    EXPECT_EQ(race_strength[0].space_units, 2);
    EXPECT_EQ(race_strength_baseline[0].space_units, 1) << "taken once";
    // A new war takes it again.
    ai_port().ai_util_reset();
    EXPECT_EQ(race_strength_baseline[0].space_units, 0);
    compute_race_strength(0);
    EXPECT_EQ(race_strength_baseline[0].space_units, 2);
}

// A world for the dock: race 0's planet with its dock on the next hex, race 2's ships placed by the
// cases.
class SpaceDockTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        build();
    }
    void build() {
        space_world(20, 14);
        game_state.ai_skill = 2;
        planet = &world->planet(6, 6, hex_at(6, 6), 0);
        world->landing_zone(*planet, 8);
        dock_hex = hex_near(planet->space_hex, 1, -1);
        dock = ship(dock_hex, 0, SPACE_DOCK);
        ASSERT_TRUE(dock);
        ASSERT_EQ(planet->space_docks, 1);
        players[0].prestige = 5000;
        // The race may buy tech level 1 only.
        game_state.space_tech_base = 0;
        players[0].tech_facilities = 0;
        reports.clear();
    }
    // The first hex (in hex order) at the distance from `from` and from `other` (-1: any).
    static int hex_near(int from, int distance, int other, int other_distance = 0) {
        for (int h = 0; h <= space_map.last_hex; ++h)
            if (hex_distance(&space_map, from, h) == distance && !space_map.hexes[h].lower_unit &&
                !(space_map.hexes[h].hex_flags & HF_PLANET) &&
                (other < 0 || hex_distance(&space_map, other, h) == other_distance))
                return h;
        return -1;
    }
    // Race 0's units of the class.
    static std::vector<Unit*> own(int unit_class) {
        std::vector<Unit*> out;
        for (Unit* u = players[0].units; u; u = u->next_of_player)
            if (u->type->unit_class == unit_class) out.push_back(u);
        return out;
    }
    int cost(int unit_class, int level) {
        return unit_types[test::WorldBuilder::type_index(0, false, unit_class, level)].cost;
    }

    MapRecord* planet = nullptr;
    Unit* dock = nullptr;
    int dock_hex = -1;
};

TEST_F(SpaceDockTest, AnEnemyThreeHexesOffMakesTheDockBuyAMissileBoatNextToIt) {
    Unit* enemy = ship(hex_near(dock_hex, 3, -1), 2, 0);
    ASSERT_TRUE(enemy);
    game_state.log_level = 3;
    DrawRecorder recorder;
    ai_space_war(0);
    // One draw for the boat's tech level (the race may buy level 1 only: 1 either way), none for the
    // purchase itself.
    EXPECT_EQ(recorder.sites(), std::vector<std::string>{"ai_compute_tech_level"});
    const int level = 1;
    const std::vector<Unit*> boats = own(MISSILE_BOAT);
    ASSERT_EQ(boats.size(), 1u);
    EXPECT_EQ(hex_distance(&space_map, boats[0]->hex, dock_hex), 1);
    EXPECT_EQ(boats[0]->type->tech_level, level);
    EXPECT_EQ(players[0].prestige, 5000 - cost(MISSILE_BOAT, level));
    // Bought while the race's units were played: it waits for the next turn.
    EXPECT_EQ(debug.text.find(std::string("ai 0.5 ") + space_class_name(MISSILE_BOAT)), std::string::npos);
    EXPECT_TRUE(world_valid());
}

TEST_F(SpaceDockTest, AFarStationMakesItBuyAStationAndNoEnemyNearMakesItBuyNothing) {
    struct Case {
        int enemy_distance;
        int station_distance; // 0: no station
        int prestige;         // -1: just below the station's price
        int bought_class;     // -1: nothing
        int level_draws;
    };
    const Case cases[] = {
        {3, 5, 5000, ORBITAL_STATION, 1},
        {3, 3, 5000, MISSILE_BOAT, 1}, // a station within 3 hexes: a boat
        {4, 0, 5000, -1, 0},           // no enemy within 3 hexes: nothing, no draw
        {2, 5, -1, -1, 1},             // the station unaffordable: nothing, and no boat tried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station_distance * 10 + c.enemy_distance);
        ASSERT_TRUE(ship(hex_near(dock_hex, c.enemy_distance, -1), 2, 0));
        if (c.station_distance) {
            ASSERT_TRUE(ship(hex_near(dock_hex, c.station_distance, -1), 0, ORBITAL_STATION));
        }
        players[0].prestige = c.prestige >= 0 ? c.prestige : cost(ORBITAL_STATION, 1) - 1;
        const int prestige = players[0].prestige;
        const size_t stations = own(ORBITAL_STATION).size();
        seed_random(11);
        DrawRecorder recorder;
        EXPECT_EQ(ai_space_dock(dock, 0), c.bought_class >= 0 ? 1 : 0);
        EXPECT_EQ(recorder.count("ai_compute_tech_level"), c.level_draws);
        EXPECT_EQ(recorder.draws().size(), static_cast<size_t>(c.level_draws));
        const size_t new_stations = own(ORBITAL_STATION).size() - stations;
        const size_t boats = own(MISSILE_BOAT).size();
        EXPECT_EQ(new_stations, c.bought_class == ORBITAL_STATION ? 1u : 0u);
        EXPECT_EQ(boats, c.bought_class == MISSILE_BOAT ? 1u : 0u);
        if (c.bought_class == ORBITAL_STATION) {
            Unit* bought = own(ORBITAL_STATION).front(); // new units lead the list
            EXPECT_LE(hex_distance(&space_map, bought->hex, dock_hex), 2);
            EXPECT_LT(players[0].prestige, prestige);
        } else if (c.bought_class < 0) {
            EXPECT_EQ(players[0].prestige, prestige);
        }
        EXPECT_TRUE(world_valid());
        // Only the dock, its planet and the race's players stay for the next case.
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build();
    }
}

// A station is tried first; with its placement hexes all farther than 2 from the dock, the boat is
// tried (its own tech level draw), and finds no hex next to the dock either.
TEST_F(SpaceDockTest, AStationWithNoHexNearTheDockFallsBackToTheBoat) {
    // A second planet of race 0 with a dock, far off: station hexes exist there.
    MapRecord& far = world->planet(6, 6, hex_at(16, 10), 0);
    world->landing_zone(far, 8);
    ASSERT_TRUE(ship(hex_near(far.space_hex, 1, -1), 0, SPACE_DOCK));
    ASSERT_TRUE(ship(hex_near(dock_hex, 3, -1), 2, 0));
    ASSERT_TRUE(ship(hex_near(dock_hex, 5, -1), 0, ORBITAL_STATION));
    // Every free hex within 2 of the first dock is taken.
    for (int h = 0; h <= space_map.last_hex; ++h) {
        if (hex_distance(&space_map, dock_hex, h) <= 2 && !space_map.hexes[h].lower_unit &&
            !(space_map.hexes[h].hex_flags & HF_PLANET)) {
            ASSERT_TRUE(ship(h, 0, 20)) << h;
        }
    }
    const size_t stations = own(ORBITAL_STATION).size();
    DrawRecorder recorder;
    EXPECT_EQ(ai_space_dock(dock, 0), 0);
    EXPECT_EQ(recorder.sites(), (std::vector<std::string>{"ai_compute_tech_level", "ai_compute_tech_level"}));
    EXPECT_EQ(own(ORBITAL_STATION).size(), stations);
    EXPECT_TRUE(own(MISSILE_BOAT).empty());
    EXPECT_EQ(players[0].prestige, 5000);
    EXPECT_TRUE(world_valid());
}

// In a network game on the host, the dock's purchase goes to the peers through the public purchase.
TEST_F(SpaceDockTest, TheHostSendsTheDocksPurchase) {
    struct SendingNet : NetPort {
        std::vector<std::pair<int, int>> purchases; // (type, hex)
        int mpp_local_player() override { return 5; }
        void send_purchase(int, int type_index, int hex, MapRecord*) override {
            purchases.emplace_back(type_index, hex);
        }
    } net;
    ASSERT_TRUE(ship(hex_near(dock_hex, 2, -1), 2, 0));
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK | GF_HOST;
    const int bought = ai_space_dock(dock, 0);
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    net_slot.install(nullptr);
    ASSERT_EQ(bought, 1);
    const std::vector<Unit*> boats = own(MISSILE_BOAT);
    ASSERT_EQ(boats.size(), 1u);
    ASSERT_EQ(net.purchases.size(), 1u);
    EXPECT_EQ(net.purchases[0], std::make_pair(static_cast<int>(boats[0]->type - unit_types), boats[0]->hex));
    EXPECT_TRUE(world_valid());
}

} // namespace
