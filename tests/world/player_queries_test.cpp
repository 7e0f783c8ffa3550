#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/net_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/planet_owner.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

using namespace test::sample_class;


// A 12 x 10 space map with two planets: planet 0 of race 2 at space hex 55, planet 1 of race 4 at
// space hex 24; players for races 2 (index 0), 4 (index 1) and 6 (index 2, a computer player).
class PlayerQueries : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        space = &world->space(12, 10);
        home = &world->planet(10, 9, 55, 2);
        other = &world->planet(8, 8, 24, 4);
        world->player(2);
        world->player(4);
        world->player(6, false);
        world->landing_zone(*home, 10);
        world->landing_zone(*other, 10);
    }
    MapRecord* space = nullptr;
    MapRecord* home = nullptr;
    MapRecord* other = nullptr;
};

} // namespace

TEST_F(PlayerQueries, WhoseTurnAndWhoIsWatching) {
    home->turn_position = 2;
    EXPECT_EQ(game_query.whose_turn(home), 2);
    home->turn_position = -1;
    EXPECT_EQ(game_query.whose_turn(home), -1);
    home->turn_position = 0;
    world->show(*home);
    // A human to move is watched by itself.
    EXPECT_EQ(game_query.viewing_player(), 0);
    // A computer to move: while its moves are hidden, the first human watches.
    home->turn_position = 2;
    players[0].human = 0;
    EXPECT_EQ(game_query.viewing_player(), 1);
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    EXPECT_EQ(game_query.viewing_player(), 2);
    // Nobody human at all: computer moves are shown from now on.
    players[1].human = 0;
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    EXPECT_EQ(game_query.viewing_player(), 2);
    EXPECT_FALSE(game_state.flags & GF_HIDE_COMPUTER_MOVES);
    // In a network game only the local player is a human at this machine.
    players[0].human = players[1].human = 1;
    players[0].eliminated = 1;
    EXPECT_EQ(game_query.first_human_player(), 1);
    game_state.flags |= GF_NETWORK;
    static int local;
    local = 2;
    struct LocalNet : NetPort {
        int mpp_local_player() override { return local; }
    } local_net;
    const test::InstalledPort local_net_installed(net_slot, &local_net);
    EXPECT_EQ(game_query.first_human_player(), 2);
    EXPECT_TRUE(is_local_human(2));
    EXPECT_FALSE(is_local_human(1));
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
    EXPECT_EQ(game_query.count_active_players(), 2);
    players[1].neutral = 1;
    EXPECT_EQ(game_query.count_active_players(), 1);
}

// What the other sides do is hidden at a machine by its preference for computer moves, and in a
// network game always where the machine's own player plays, whatever the host's preference sent:
// a waiting machine views as its own player and sees the other side's hexes only in its sight.
TEST_F(PlayerQueries, ANetworkMachineViewsAsItsOwnPlayerWhateverTheComputerMovesPreference) {
    static int local;
    struct LocalNet : NetPort {
        int mpp_local_player() override { return local; }
    } local_net;
    const test::InstalledPort local_net_installed(net_slot, &local_net);
    home->turn_position = 1; // player 1 (race 4) plays on another machine
    world->show(*home);
    struct Case {
        uint32_t flags;
        int local;
        bool eliminated;
        bool hidden;
        int viewer;
    };
    const Case cases[] = {
        {0, 0, false, false, 1},                     // one machine, computer moves shown
        {GF_HIDE_COMPUTER_MOVES, 0, false, true, 0}, // one machine, hidden
        {GF_NETWORK, 0, false, true, 0},             // network, host shows computer moves
        {GF_NETWORK | GF_HIDE_COMPUTER_MOVES, 0, false, true, 0},
        {GF_NETWORK, -1, false, false, 1}, // a watcher sees every side
        {GF_NETWORK, 0, true, false, 1},   // an eliminated player's machine
    };
    for (const Case& c : cases) {
        game_state.flags = (game_state.flags & ~(GF_NETWORK | GF_HIDE_COMPUTER_MOVES)) | c.flags;
        local = c.local;
        players[0].eliminated = c.eliminated ? 1 : 0;
        players[0].human = 1;
        players[1].human = 0;
        EXPECT_EQ(other_sides_hidden(), c.hidden) << c.flags << " " << c.local << " " << c.eliminated;
        EXPECT_EQ(game_query.viewing_player(), c.viewer) << c.flags << " " << c.local << " " << c.eliminated;
    }
    players[0].eliminated = 0;
    net_slot.install(nullptr);
    game_state.flags &= ~GF_NETWORK;
}

TEST_F(PlayerQueries, TechLevelsFollowFacilitiesAndStopAtTheirCeilings) {
    const int ground[] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 4};
    const int spacel[] = {1, 2, 2, 3, 3, 4, 4, 5, 6, 6};
    game_state.ground_tech_base = game_state.space_tech_base = 0;
    for (int t = 0; t < 10; ++t) {
        players[0].tech_facilities = t;
        EXPECT_EQ(game_query.max_tech_level(2, 1, INFANTRY), ground[t]) << t;
        EXPECT_EQ(game_query.max_tech_level(2, 0, BATTLESHIP), spacel[t]) << t;
    }
    players[0].tech_facilities = 20;
    EXPECT_EQ(game_query.max_tech_level(2, 1, INFANTRY), 4);
    game_state.ground_tech_base = 2;
    players[0].tech_facilities = 1;
    EXPECT_EQ(game_query.max_tech_level(2, 1, INFANTRY), 2);
    // All tech: the shown level of the race's range for the class.
    game_state.flags2 |= GF2_ALL_TECH;
    ground_tech_ranges[2][INFANTRY].shown = 3;
    EXPECT_EQ(game_query.max_tech_level(2, 1, INFANTRY), 3);
}

TEST_F(PlayerQueries, CountsOfCitiesUnitsAndPlanets) {
    world->city(*home, 20, 2);
    world->city(*home, 40, 4);
    world->city(*other, 20, 4);
    EXPECT_EQ(game_query.count_cities(-1, 2, "Planet 0"), 2);
    EXPECT_EQ(game_query.count_cities(4, 2, "Planet 0"), 1);
    EXPECT_EQ(game_query.count_cities(4, 0, "Planet 0"), 2); // the name only counts in mode 2
    EXPECT_EQ(game_query.count_cities(-1, 2, "Nowhere"), 0);
    Unit* tr = world->unit(*space, 44, 2, false, 8);
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(world->unit(*space, 45, 2, false, BATTLESHIP), nullptr);
    ASSERT_NE(world->unit(*home, 21, 2, true, INFANTRY), nullptr);
    ASSERT_NE(world->unit(*home, 22, 2, true, 14), nullptr);
    ASSERT_NE(world->unit(*home, 23, 2, true, GROUND_CLASS_MIL_INFANTRY), nullptr);
    ASSERT_NE(world->unit(*other, 21, 2, true, INFANTRY), nullptr);
    Unit* carried = world->unit(*home, 30, 2, true, FIGHTER);
    ASSERT_NE(carried, nullptr);
    load_unit_into_transport(carried, tr);
    const struct {
        int with_econ, with_space, planets_mode, cls;
        const char* name;
        int expected;
    } first_form[] = {
        {1, 1, 1, -1, nullptr, 7}, {0, 1, 1, -1, nullptr, 6},    {1, 1, 0, -1, nullptr, 2},
        {1, 0, 1, -1, nullptr, 5}, {1, 0, 2, -1, "Planet 0", 3}, {1, 0, 1, INFANTRY, nullptr, 2},
    };
    for (const auto& c : first_form)
        EXPECT_EQ(game_query.unit_count(2, c.with_econ, c.with_space, c.planets_mode, c.cls, c.name), c.expected)
            << c.with_econ << c.with_space << c.planets_mode << c.cls;
    // The second form never counts space units; mode 2 keeps to the named planet and drops carried
    // units; a home name keeps units made there.
    EXPECT_EQ(game_query.unit_count(2, 1, 0, -1, nullptr, nullptr), 5);
    EXPECT_EQ(game_query.unit_count(2, 0, 2, -1, "Planet 0", nullptr), 2);
    EXPECT_EQ(game_query.unit_count(2, 1, 0, -1, nullptr, "Planet 1"), 1);
    EXPECT_EQ(game_query.unit_count(2, 1, 0, -1, nullptr, "Nowhere"), 0);
    EXPECT_EQ(game_query.unit_count(2, 1, 2, -1, nullptr, nullptr), 0);
    EXPECT_TRUE(reports.were({3844}));
    EXPECT_EQ(game_query.count_militia_on_map(home, 2), 1);
    int counts[20];
    game_query.count_map_units_by_class(home, 2, counts, 20);
    EXPECT_EQ(counts[INFANTRY], 1);
    EXPECT_EQ(counts[14], 1);
    EXPECT_EQ(counts[GROUND_CLASS_MIL_INFANTRY], 1);
    EXPECT_EQ(counts[0], 0);
    space->units->spotted_by[4] = 'X'; // the battleship, newest on the space map
    game_query.count_spotted_space_units_by_class(4, 2, counts, 20);
    EXPECT_EQ(counts[BATTLESHIP], 1);
    EXPECT_EQ(counts[8], 0);
    EXPECT_EQ(game_query.count_owned_planets(2), 1);
    home->planet_flags |= PF_AT_WAR;
    home->invader_race = 4;
    int peace = -1, invading = -1, defending = -1;
    EXPECT_EQ(game_query.count_planets_of_race(4, &peace, &invading, &defending), 2);
    EXPECT_EQ(std::vector<int>({peace, invading, defending}), std::vector<int>({1, 1, 0}));
    game_query.count_planets_of_race(2, &peace, &invading, &defending);
    EXPECT_EQ(std::vector<int>({peace, invading, defending}), std::vector<int>({0, 0, 1}));
}

TEST_F(PlayerQueries, RacesOnAPlanet) {
    int r1 = 0, r2 = 0;
    game_query.planet_races(home, &r1, &r2);
    EXPECT_EQ(std::make_pair(r1, r2), std::make_pair(-1, -1));
    ASSERT_NE(world->unit(*home, 21, 4, true, 14), nullptr);
    ASSERT_NE(world->unit(*home, 22, 2, true, INFANTRY), nullptr);
    world->city(*home, 40, 6);
    // Units in list order (newest first), then cities; a third race is reported and left out.
    game_query.planet_races(home, &r1, &r2);
    EXPECT_EQ(std::make_pair(r1, r2), std::make_pair(2, 4));
    EXPECT_TRUE(reports.were({3764}));
    reports.clear();
    game_query.planet_combat_races(home, &r1, &r2);
    EXPECT_EQ(std::make_pair(r1, r2), std::make_pair(2, 6));
    game_query.planet_city_races(home, &r1, &r2);
    EXPECT_EQ(std::make_pair(r1, r2), std::make_pair(6, -1));
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(game_query.race_on_planet(6, home), 1);
    EXPECT_EQ(game_query.race_on_planet(4, home), 1);
    EXPECT_EQ(game_query.race_on_planet(4, other), 0);
}

TEST_F(PlayerQueries, GroundWarStateOfAPlanet) {
    EXPECT_EQ(game_query.planet_fully_held(home), 0); // nothing on it: not held
    Unit* own = world->unit(*home, 21, 2, true, INFANTRY);
    ASSERT_NE(own, nullptr);
    // Held by its owner, with ground turns of this space turn left: the count is the space turn's,
    // and a visit goes on with it; once they are used up the planet is not entered again.
    game_state.ground_turn_limit = 5;
    home->turn_counter = 3;
    EXPECT_EQ(game_query.planet_fully_held(home), 1);
    EXPECT_EQ(home->turn_counter, 3);
    home->turn_counter = 5;
    EXPECT_EQ(game_query.planet_fully_held(home), 0);
    EXPECT_EQ(home->turn_counter, 5);
    Unit* enemy = world->unit(*home, 40, 4, true, INFANTRY);
    ASSERT_NE(enemy, nullptr);
    home->turn_counter = 3;
    EXPECT_EQ(game_query.planet_fully_held(home), 0);
    EXPECT_EQ(home->turn_counter, 3);
    EXPECT_EQ(game_query.planet_has_enemy(home), 1);
    EXPECT_EQ(game_query.ground_war_continues(home), 0); // no war runs
    home->planet_flags |= PF_AT_WAR;
    EXPECT_EQ(game_query.planet_has_enemy(home), 0);
    home->turn_counter = 3;
    EXPECT_EQ(game_query.ground_war_continues(home), 1);
    home->turn_counter = 5;
    EXPECT_EQ(game_query.ground_war_continues(home), 0);
    home->turn_counter = 1;
    kill_unit(enemy, 1);
    home->planet_flags |= PF_AT_WAR;
    EXPECT_EQ(game_query.ground_war_continues(home), 0);
    EXPECT_TRUE(reports.were({370}));
}

TEST_F(PlayerQueries, GroundWarWithoutHumansAtThisMachine) {
    // A planet of the computer's race 6, first with no human on it, then invaded by race 4.
    other->owner_race = 6;
    ASSERT_NE(world->unit(*other, 21, 6, true, INFANTRY), nullptr);
    space->turn_position = 2;
    EXPECT_EQ(game_query.ground_war_is_ai_only(other), 1);
    Unit* invader = world->unit(*other, 30, 4, true, INFANTRY);
    ASSERT_NE(invader, nullptr);
    EXPECT_EQ(game_query.ground_war_is_ai_only(other), 0);
    players[1].human = 0;
    EXPECT_EQ(game_query.ground_war_is_ai_only(other), 1);
    game_state.flags2 |= GF2_SHOW_AI_GROUND;
    EXPECT_EQ(game_query.ground_war_is_ai_only(other), 0);
}

TEST_F(PlayerQueries, PlanetsNearHexes) {
    EXPECT_EQ(game_query.planet_next_to_hex(56), home);
    EXPECT_EQ(game_query.planet_next_to_hex(55), nullptr); // the planet's own hex is not next to it
    EXPECT_EQ(game_query.planet_next_to_hex(2), nullptr);
    EXPECT_EQ(game_query.nearest_planet_to_hex(70), home);
    EXPECT_EQ(game_query.nearest_planet_to_hex(3), other);
    // A tie goes to the first planet.
    const int between = 4 * 10 + 0; // as far from one as from the other
    ASSERT_EQ(hex_distance(space, between, 55), hex_distance(space, between, 24));
    EXPECT_EQ(game_query.nearest_planet_to_hex(between), home);
    EXPECT_EQ(game_query.planet_next_to_hex(-3), nullptr);
    EXPECT_TRUE(reports.were({615}));
    // Known planets: explored by the viewer, or holding something of its race.
    world->show(*space);
    game_state.view_player = 0;
    EXPECT_EQ(game_query.planet_known_to_player(1), 0);
    space->hexes[24].explored |= 1u << 2;
    EXPECT_EQ(game_query.planet_known_to_player(1), 1);
    space->hexes[24].explored = 0;
    ASSERT_NE(world->unit(*other, 21, 2, true, INFANTRY), nullptr);
    EXPECT_EQ(game_query.planet_known_to_player(1), 1);
    EXPECT_EQ(game_query.planet_known_to_player(2), 0);
    EXPECT_TRUE(reports.were({615, 3520}));
}

TEST_F(PlayerQueries, EstimatesAreShapedByTheDisplayGeneratorOnly) {
    world->show(*space);
    space->turn_position = 0; // race 2 estimates race 4
    for (int k = 0; k < 6; ++k)
        ASSERT_NE(world->unit(*space, 10 * k + 1, 4, false, BATTLESHIP), nullptr);
    for (int k = 0; k < 4; ++k)
        ASSERT_NE(world->unit(*other, 21 + k, 4, true, INFANTRY), nullptr);
    const uint32_t counted = random_count;
    // Nothing spotted: nothing known.
    EXPECT_EQ(game_query.estimate_space_units(20, 4), 0);
    int marked = 0;
    for (Unit* u = space->units; u; u = u->next_on_map)
        if (marked++ < 2) u->spotted_by[2] = 'X';
    for (uint32_t seed : {1u, 99u, 12345u}) {
        seed_display_random(seed);
        const int r1 = display_random_range(0, 100);
        const int r2 = display_random_range(0, 210);
        const int d = (6 - 2) * r1 / 100;
        const int e = std::max(0, (100 - 20) * (d * r2 / 100) / 100);
        seed_display_random(seed);
        EXPECT_EQ(game_query.estimate_space_units(20, 4), 2 + d + e) << seed;
    }
    EXPECT_EQ(game_query.estimate_ground_units(20, 0, 4), 0);
    EXPECT_EQ(random_count, counted);
    // Planets: the explored ones plus a share of all by the number of rivals.
    space->hexes[24].explored |= 1u << 2;
    EXPECT_EQ(game_query.estimate_planet_count(40, 4), 1 + ((100 - 40) / 2) * 2 / 100);
    int explored = -1, visible = -1;
    world->explore_all(2);
    hexset_set(1, space->visible_set);
    game_query.space_seen_percent(2, &explored, &visible);
    EXPECT_EQ(explored, 40 * 300 / 119);
    EXPECT_EQ(visible, 300 / 119);
}

TEST_F(PlayerQueries, APlanetChangesOwnerInOnePlaceAndTheListsFollow) {
    Player& two = players[player_index_of_race(2)];
    Player& four = players[player_index_of_race(4)];
    Player& six = players[player_index_of_race(6)];
    auto listed = [](const Player& p, const MapRecord* m) {
        for (const MapRecord* q = p.planets; q; q = q->next_of_owner)
            if (q == m) return true;
        return false;
    };
    ASSERT_TRUE(transfer_planet(home, 2));
    ASSERT_TRUE(transfer_planet(other, 4));
    ASSERT_TRUE(world_valid());

    // The conqueror gets the planet at the head of its list; nobody else keeps it.
    ASSERT_TRUE(transfer_planet(home, 6));
    EXPECT_EQ(home->owner_race, 6);
    EXPECT_EQ(six.planets, home);
    EXPECT_FALSE(listed(two, home));
    EXPECT_TRUE(listed(four, other));
    EXPECT_TRUE(world_valid());

    // Handing it over twice never lists it twice; a race without a player only owns it.
    ASSERT_TRUE(transfer_planet(home, 6));
    EXPECT_EQ(six.planets, home);
    EXPECT_EQ(home->next_of_owner, nullptr);
    ASSERT_TRUE(transfer_planet(home, 3));
    EXPECT_EQ(home->owner_race, 3);
    EXPECT_FALSE(listed(six, home));
    EXPECT_TRUE(world_valid());

    // Refused: a race outside the table, and an address that is no planet record.
    reports.clear();
    EXPECT_FALSE(transfer_planet(home, -1));
    EXPECT_FALSE(transfer_planet(home, 8));
    MapRecord stray;
    EXPECT_FALSE(transfer_planet(&stray, 2));
    EXPECT_EQ(home->owner_race, 3);
    EXPECT_EQ(reports.count(3135), 3);
}
