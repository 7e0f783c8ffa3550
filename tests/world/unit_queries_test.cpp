#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

using namespace test::sample_class;

constexpr int RECON = 13;
constexpr int SUBETHER = 15;
constexpr int TENDER = 16;

// A 12 x 10 space map with a 10 x 9 planet of race 2 at space hex 55; players for races 2
// (index 0) and 4 (index 1).
// The rules' answers a test gives the queries; an empty one gives the rules port's least answer.
struct AnsweringRules : RulesPort {
    int (*route)(Unit*, int) = nullptr;
    int (*can_move)(Unit*) = nullptr;
    int (*placement)(MapRecord*, int, const UnitType*, int, int, int, int, int, int) = nullptr;
    int route_exists(Unit* unit, int space_hex) override { return route ? route(unit, space_hex) : 0; }
    int unit_can_move(Unit* unit) override { return can_move ? can_move(unit) : 0; }
    int mark_hexes_in_radius(MapRecord* map, int hex, const UnitType* type, int radius, int highlight, int skip_centre,
                             int strict, int count_only, int skip_complex_extra) override {
        return placement
                   ? placement(map, hex, type, radius, highlight, skip_centre, strict, count_only, skip_complex_extra)
                   : 0;
    }
};

class UnitQueries : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&rules);
        space = &world->space(12, 10);
        planet = &world->planet(10, 9, 55, 2);
        world->player(2);
        world->player(4);
        world->landing_zone(*planet, at(1, 1));
    }
    int at(int c, int r) const { return c * planet->height + r; }
    AnsweringRules rules;
    // A unit that may still act this turn.
    static Unit* ready(Unit* u) {
        if (u) {
            u->unit_flags &= ~UF_DONE;
            u->moves_used = 0;
        }
        return u;
    }
    const UnitType* type(int race, bool ground, int cls, int level = 1) {
        return &unit_types[world->type_index(race, ground, cls, level)];
    }
    MapRecord* space = nullptr;
    MapRecord* planet = nullptr;
};

} // namespace

TEST_F(UnitQueries, EconomicPricesAndProductionByClassAndTerrain) {
    const struct {
        int cls;
        int price[4];
        int production[4];
    } table[] = {
        {14, {30, 20, 20, 40}, {4, 5, 5, 3}}, {17, {30, 20, 20, 40}, {4, 5, 5, 3}},
        {18, {20, 30, 20, 20}, {5, 4, 4, 4}}, {19, {40, 50, 40, 50}, {10, 8, 10, 10}},
        {20, {30, 30, 30, 40}, {6, 5, 6, 5}}, {21, {50, 50, 50, 50}, {0, 0, 0, 0}},
    };
    for (const auto& row : table)
        for (int terrain = 1; terrain <= 4; ++terrain) {
            planet->terrain = terrain;
            const UnitType* t = type(2, true, row.cls);
            EXPECT_EQ(game_query.econ_unit_price(planet, t), row.price[terrain - 1]) << row.cls << "/" << terrain;
            EXPECT_EQ(game_query.econ_unit_production(planet, t), row.production[terrain - 1]) << row.cls;
            EXPECT_EQ(game_query.econ_unit_price(space, t), 100);
        }
    // A Tech Facility's price grows with the facilities of the player to move.
    const int facility_prices[] = {200, 200, 500, 600, 1000, 1500, 2000, 3000, 3000};
    for (int n = 0; n < 9; ++n) {
        players[0].tech_facilities = n;
        EXPECT_EQ(game_query.econ_unit_price(planet, type(2, true, 22)), facility_prices[n]) << n;
    }
    EXPECT_TRUE(reports.codes().empty());
    // Errors cost 1000.
    planet->terrain = 0;
    EXPECT_EQ(game_query.econ_unit_price(planet, type(2, true, 18)), 1000);
    EXPECT_EQ(game_query.econ_unit_production(planet, type(2, true, 20)), 1000);
    planet->terrain = 1;
    EXPECT_EQ(game_query.econ_unit_price(planet, type(2, true, INFANTRY)), 1000);
    EXPECT_EQ(game_query.econ_unit_price(planet, type(2, false, SPACE_CLASS_SPACE_DOCK)), 1000);
    EXPECT_TRUE(reports.were({162, 167, 444, 447, 166, 167, 167}));
}

TEST_F(UnitQueries, UpgradeCostsAndLevels) {
    UnitType ground = *type(2, true, INFANTRY);
    UnitType spaceship = *type(2, false, BATTLESHIP);
    Unit u;
    u.type = &ground;
    ground.cost = 175;
    EXPECT_EQ(game_query.upgrade_cost(&u), 35);
    u.type = &spaceship;
    spaceship.cost = 175;
    EXPECT_EQ(game_query.upgrade_cost(&u), 26);
    spaceship.cost = 100;
    spaceship.tech_level = 5;
    EXPECT_EQ(game_query.upgrade_cost(&u), 15);
    spaceship.tech_level = 6;
    EXPECT_EQ(game_query.upgrade_cost(&u), -1);
    // A level may be bought up to the race's highest level.
    game_state.space_tech_base = 3; // space level 3
    spaceship.tech_level = 2;
    EXPECT_EQ(game_query.unit_can_upgrade(&u), 1);
    spaceship.tech_level = 3;
    EXPECT_EQ(game_query.unit_can_upgrade(&u), 0);
}

TEST_F(UnitQueries, NextAndPreviousUnitWalkTheOwnersListInCircles) {
    Unit* a = world->unit(*planet, at(2, 2), 2, true, INFANTRY);
    Unit* dome = world->unit(*planet, at(2, 4), 2, true, 14);
    Unit* in_space = world->unit(*space, 22, 2, false, TRANSPORT);
    Unit* b = world->unit(*planet, at(2, 5), 2, true, INFANTRY);
    Unit* c = world->unit(*planet, at(4, 5), 2, true, INFANTRY);
    ASSERT_TRUE(a && dome && in_space && b && c);
    load_unit_into_transport(b, in_space);
    // List order (newest first): c, b (carried), transport, dome, a.
    EXPECT_EQ(game_query.next_unit_of_player(c, 1), a);
    EXPECT_EQ(game_query.next_unit_of_player(c, 0), dome);
    EXPECT_EQ(game_query.next_unit_of_player(a, 1), c);
    EXPECT_EQ(game_query.prev_unit_of_player(a, 1), c);
    EXPECT_EQ(game_query.prev_unit_of_player(c, 0), a);
    EXPECT_EQ(game_query.prev_unit_of_player(a, 0), dome);
    EXPECT_EQ(game_query.next_unit_of_player(in_space, 1), in_space); // alone on its map
    EXPECT_EQ(game_query.prev_unit_of_player(in_space, 1), in_space);
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitQueries, EnemiesNextToAUnit) {
    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* enemy_skimmer = world->unit(*planet, at(4, 4), 4, true, FIGHTER);
    Unit* enemy_next = world->unit(*planet, at(4, 5), 4, true, INFANTRY);
    Unit* enemy_econ = world->unit(*planet, at(3, 4), 4, true, 14);
    Unit* enemy_air_next = world->unit(*planet, at(5, 4), 4, true, 26);
    ASSERT_TRUE(inf && enemy_skimmer && enemy_next && enemy_econ && enemy_air_next);
    // The skimmer above it, the ground unit and the skimmer next to it; not the economic unit.
    EXPECT_EQ(game_query.num_enemy_adjacent(inf), 3);
    // Allies do not count.
    race_relations[2][4].allied = 1;
    EXPECT_EQ(game_query.num_enemy_adjacent(inf), 0);
    race_relations[2][4].allied = 0;
    // The skimmer sees the unit under it and its neighbours' two layers.
    EXPECT_EQ(game_query.num_enemy_adjacent(enemy_skimmer), 1);
    // A carried unit counts the enemies around its transport.
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    Unit* passenger = world->unit(*planet, at(7, 2), 2, true, INFANTRY);
    ASSERT_NE(world->unit(*space, 45, 4, false, BATTLESHIP), nullptr);
    ASSERT_TRUE(tr && passenger);
    load_unit_into_transport(passenger, tr);
    EXPECT_EQ(game_query.num_enemy_adjacent(passenger), 1);
    EXPECT_EQ(game_query.unit_can_repair(ready(inf)), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitQueries, UnitAtAHexIsTheOneInFront) {
    world->show(*planet);
    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* sk = world->unit(*planet, at(4, 4), 2, true, FIGHTER);
    Unit* dome = world->unit(*planet, at(6, 6), 2, true, 14);
    Unit* enemy = world->unit(*planet, at(7, 2), 4, true, INFANTRY);
    ASSERT_TRUE(inf && sk && dome && enemy);
    EXPECT_EQ(game_query.unit_at_hex(at(4, 4), 0, 0, 0), inf); // the ground unit is drawn in front
    toggle_stack_display(0);
    EXPECT_EQ(game_query.unit_at_hex(at(4, 4), 0, 0, 0), sk);
    EXPECT_EQ(game_query.unit_at_hex(at(6, 6), 0, 0, 0), nullptr);
    EXPECT_EQ(game_query.unit_at_hex(at(6, 6), 1, 0, 0), dome);
    EXPECT_EQ(game_query.unit_at_hex(at(7, 2), 0, 0, 0), nullptr); // not the mover's race
    EXPECT_EQ(game_query.unit_at_hex(at(7, 2), 0, 0, 1), enemy);
    EXPECT_EQ(game_query.unit_at_hex(at(5, 5), 1, 0, 1), nullptr);
    // Whether it can move is the movement rules' answer.
    EXPECT_EQ(game_query.unit_at_hex(at(4, 4), 0, 1, 0), nullptr);
    rules.can_move = [](Unit* u) { return u->type->unit_class == FIGHTER ? 1 : 0; };
    EXPECT_EQ(game_query.unit_at_hex(at(4, 4), 0, 1, 0), sk);
}

TEST_F(UnitQueries, AttackReachByLayerAndClass) {
    Unit* aa = ready(world->unit(*planet, at(4, 4), 2, true, GROUND_CLASS_AA));
    Unit* inf = ready(world->unit(*planet, at(6, 6), 2, true, INFANTRY));
    Unit* fighter = ready(world->unit(*planet, at(6, 6), 2, true, FIGHTER));
    Unit* spotter = ready(world->unit(*planet, at(2, 2), 2, true, 23));
    Unit* enemy_air = world->unit(*planet, at(6, 4), 4, true, 26);
    Unit* enemy_ground = world->unit(*planet, at(5, 4), 4, true, INFANTRY);
    Unit* enemy_below = world->unit(*planet, at(2, 2), 4, true, INFANTRY);
    ASSERT_TRUE(aa && inf && fighter && spotter && enemy_air && enemy_ground && enemy_below);
    aa->type->range = 2;
    ASSERT_EQ(hex_distance(planet, aa->hex, enemy_air->hex), 2);
    const struct {
        Unit* attacker;
        Unit* target;
        int expected;
    } cases[] = {
        {aa, enemy_air, 1},        // AA reaches a skimmer two hexes away
        {aa, enemy_ground, 0},     // but never a ground unit
        {inf, enemy_ground, 0},    // out of range
        {fighter, enemy_below, 0}, // a skimmer reaches ground units only in its own hex
        {spotter, enemy_below, 0}, // a flying spotter never attacks
        {inf, enemy_air, 0},       // ground against air
    };
    for (const auto& c : cases)
        EXPECT_EQ(game_query.unit_can_attack_unit(c.attacker, c.target), c.expected)
            << c.attacker->type->unit_class << " -> " << c.target->type->unit_class;
    Unit* bomber = ready(world->unit(*planet, at(5, 4), 2, true, 27));
    ASSERT_NE(bomber, nullptr);
    EXPECT_EQ(game_query.unit_can_attack_unit(bomber, enemy_ground), 1);
    bomber->ammo = 0;
    EXPECT_EQ(game_query.unit_can_attack_unit(bomber, enemy_ground), 0);
}

TEST_F(UnitQueries, HiddenSubetherShipsAndRecon) {
    world->show(*space);
    game_state.view_player = 0; // race 2
    Unit* sub = world->unit(*space, 33, 4, false, SUBETHER);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(game_query.subether_detected(33, 0), 0);
    // Another view shown: everything counts as detected.
    world->show(*planet);
    EXPECT_EQ(game_query.subether_detected(33, 0), 1);
    world->show(*space);
    // A unit of the viewer next to it finds it; flagged as the selected unit it finds it only when
    // the cell shows its units.
    Unit* bb = world->unit(*space, 34, 2, false, BATTLESHIP);
    ASSERT_NE(bb, nullptr);
    EXPECT_EQ(game_query.subether_detected(33, 0), 1);
    game_state.selected_unit = bb;
    set_cell_units_shown(space->view, 33, 0);
    EXPECT_EQ(game_query.subether_detected(33, 1), 0);
    set_cell_units_shown(space->view, 33, 1);
    EXPECT_EQ(game_query.subether_detected(33, 1), 1);
    kill_unit(bb, 1);
    // A Recon of the viewer within its spotting radius.
    Unit* recon = world->unit(*space, 36, 2, false, RECON);
    ASSERT_NE(recon, nullptr);
    EXPECT_EQ(game_query.hex_within_unit_radius(recon, 33), 1); // three hexes away, spotting 3
    EXPECT_EQ(game_query.hex_within_unit_radius(recon, 36), 0); // its own hex is not in the scan
    EXPECT_EQ(game_query.detected_by_recon(sub), 1);
    EXPECT_EQ(game_query.subether_detected(33, 0), 1);
    recon->type->spotting = 2;
    EXPECT_EQ(game_query.subether_detected(33, 0), 0);
    recon->type->spotting = 3;
    kill_unit(recon, 1);
    // Asked for a race, the answer comes from the world alone: whichever player watches and
    // whatever is shown (or nothing at all), the ship's own race sees it and race 2 does not until
    // a unit of race 2 stands next to it.
    for (int shown = 0; shown < 3; ++shown) {
        if (shown == 0) world->show(*space);
        if (shown == 1) world->show(*planet);
        if (shown == 2) current_view = nullptr;
        for (int watcher : {0, 1}) {
            game_state.view_player = watcher;
            EXPECT_EQ(game_query.subether_detected_by(33, 4), 1);
            EXPECT_EQ(game_query.subether_detected_by(33, 2), 0) << shown << " " << watcher;
        }
    }
    world->show(*space);
    game_state.view_player = 0;
    Unit* finder = world->unit(*space, 34, 2, false, BATTLESHIP);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(game_query.subether_detected_by(33, 2), 1);
    kill_unit(finder, 1);
    // Tenders and docks supply their neighbours.
    Unit* tender = world->unit(*space, 76, 2, false, TENDER);
    Unit* near = world->unit(*space, 77, 2, false, BATTLESHIP);
    Unit* foreign = world->unit(*space, 75, 4, false, BATTLESHIP);
    ASSERT_TRUE(tender && near && foreign);
    EXPECT_EQ(game_query.unit_near_tender_or_dock(tender), 1);
    EXPECT_EQ(game_query.unit_near_tender_or_dock(near), 1);
    EXPECT_EQ(game_query.unit_near_tender_or_dock(foreign), 0);
    EXPECT_EQ(game_query.unit_near_tender_or_dock(sub), 0);
}

TEST_F(UnitQueries, ActingMovingCargoAndSupply) {
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(game_query.unit_can_act(tr), 0); // new units are done
    ready(tr);
    EXPECT_EQ(game_query.unit_can_act(tr), 1);
    EXPECT_EQ(game_query.unit_has_moves_left(tr), 1);
    tr->moves_used = 2;
    EXPECT_EQ(game_query.unit_can_act(tr), 0);
    EXPECT_EQ(game_query.unit_has_action_left(tr), 1);
    tr->fuel = 0;
    EXPECT_EQ(game_query.unit_has_moves_left(tr), 0);
    tr->unit_flags |= UF_DONE;
    EXPECT_EQ(game_query.unit_has_action_left(tr), 0);
    for (int k = 0; k < 3; ++k) {
        Unit* u = world->unit(*planet, at(2 + k, 2), 2, true, INFANTRY);
        ASSERT_NE(u, nullptr);
        load_unit_into_transport(u, tr);
        EXPECT_EQ(game_query.cargo_count(tr), k + 1);
    }
    // A supply route leads to an own dock or planet.
    EXPECT_EQ(game_query.has_supply_route(tr), 0);
    static int asked_hex;
    rules.route = [](Unit*, int hex) {
        asked_hex = hex;
        return hex == 55 ? 1 : 0;
    };
    EXPECT_EQ(game_query.has_supply_route(tr), 1);
    EXPECT_EQ(asked_hex, 55);
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitQueries, ResupplyNeedsAnActingUnitAndASourceForSkimmers) {
    world->city(*planet, at(4, 2), 2);
    world->city(*planet, at(7, 2), 4);
    Unit* inf = ready(world->unit(*planet, at(6, 6), 2, true, INFANTRY));
    Unit* near_city = ready(world->unit(*planet, at(4, 3), 2, true, FIGHTER));
    Unit* near_enemy_city = ready(world->unit(*planet, at(7, 3), 2, true, FIGHTER));
    Unit* near_lz = ready(world->unit(*planet, at(1, 2), 2, true, FIGHTER));
    ASSERT_TRUE(inf && near_city && near_enemy_city && near_lz);
    EXPECT_EQ(game_query.unit_can_resupply(inf, 0), 1);
    EXPECT_EQ(game_query.unit_can_resupply(near_city, 0), 1);
    EXPECT_EQ(game_query.unit_can_resupply(near_enemy_city, 0), 0);
    EXPECT_EQ(game_query.unit_can_resupply(near_lz, 0), 1);
    Unit* enemy = world->unit(*planet, at(6, 5), 4, true, INFANTRY);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(game_query.unit_can_resupply(inf, 0), 0);
    EXPECT_EQ(game_query.unit_can_resupply(inf, 1), 1);
    inf->moves_used = 1;
    EXPECT_EQ(game_query.unit_can_resupply(inf, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Purchases

namespace {

class Purchase : public UnitQueries {
protected:
    void SetUp() override {
        UnitQueries::SetUp();
        players[0].prestige = 5000;
        // Placement counts: a fixed number of hexes around any centre unless set otherwise.
        free_hexes = 3;
        rules.placement = [](MapRecord*, int, const UnitType*, int, int, int, int, int, int) { return free_hexes; };
        world->city(*planet, at(2, 3), 2);
        world->city(*planet, at(6, 3), 2);
    }
    // The result and the text of a purchase by player 0 on the planet.
    std::pair<int, std::string> buy(int race_type_class, bool ground, MapRecord* on = nullptr, int level = 1) {
        const char* text = nullptr;
        const int type = world->type_index(2, ground, race_type_class, level);
        const int ok = game_query.able_to_purchase(on ? on : planet, 0, type, &text);
        return {ok, text ? text : "(none)"};
    }
    static inline int free_hexes = 0;
};

} // namespace

TEST_F(Purchase, EconomicUnitsOnAPlanet) {
    EXPECT_EQ(buy(14, true), std::make_pair(1, std::string("Purchase adjacent to city or economic unit")));
    // Two cities allow four of each kind; these four stand outside the cities' rings.
    for (int hex : {at(8, 6), at(8, 7), at(7, 6), at(7, 7)})
        ASSERT_NE(world->unit(*planet, hex, 2, true, 18), nullptr);
    EXPECT_EQ(buy(18, true), std::make_pair(0, std::string("Planet cannot support more units of this type")));
    // A Military Complex needs three cities of any race, and one of each kind of economic unit.
    EXPECT_EQ(buy(21, true), std::make_pair(0, std::string("Planet must have 3 or more cities to build this unit")));
    world->city(*planet, at(8, 3), 4);
    EXPECT_EQ(buy(21, true), std::make_pair(0, std::string("Need 1 of each: BioDome,Factory,Plant,Mine")));
    ASSERT_NE(world->unit(*planet, at(2, 2), 2, true, 14), nullptr);
    ASSERT_NE(world->unit(*planet, at(6, 2), 2, true, 19), nullptr);
    ASSERT_NE(world->unit(*planet, at(7, 4), 2, true, 20), nullptr);
    EXPECT_EQ(game_query.planet_econ_unit_count(planet), 1);
    EXPECT_EQ(buy(21, true).first, 1);
    EXPECT_EQ(buy(22, true).first, 1);
    ASSERT_NE(world->unit(*planet, at(1, 6), 2, true, 22), nullptr);
    EXPECT_EQ(buy(22, true), std::make_pair(0, std::string("Maximum of one tech facility per planet")));
    players[0].prestige = 10;
    EXPECT_EQ(buy(19, true), std::make_pair(0, std::string("Need more RPs to purchase")));
    EXPECT_TRUE(world_valid());
}

TEST_F(Purchase, NoRoomForEconomicUnits) {
    // Both cities have two economic units within their rings: no free places remain.
    for (int hex : {at(2, 2), at(1, 3), at(6, 2), at(5, 3)})
        ASSERT_NE(world->unit(*planet, hex, 2, true, 15), nullptr);
    EXPECT_EQ(game_query.planet_econ_unit_count(planet), 0);
    EXPECT_EQ(buy(19, true), std::make_pair(0, std::string("Planet cannot support any more economic units")));
}

// A third economic unit next to a city: when no hex can take it the purchase says why instead of
// offering a unit that no hex takes, whether the race's cities have their two each (the room left
// on the planet is at another race's city) or no hex next to them is free.
TEST_F(Purchase, AnEconomicUnitNoHexCanTakeSaysWhy) {
    world->city(*planet, at(8, 7), 4);
    Unit* first = nullptr;
    for (int hex : {at(2, 2), at(1, 3), at(6, 2), at(5, 3)}) {
        Unit* u = world->unit(*planet, hex, 2, true, 15);
        ASSERT_NE(u, nullptr);
        if (!first) first = u;
    }
    ASSERT_EQ(game_query.planet_econ_unit_count(planet), 2);
    EXPECT_EQ(buy(19, true), std::make_pair(0, std::string("Each city supports only two economic units")));
    kill_unit(first, 1);
    free_hexes = 0;
    EXPECT_EQ(buy(19, true), std::make_pair(0, std::string("No valid hexes exist for placement")));
    free_hexes = 3;
    EXPECT_EQ(buy(19, true), std::make_pair(1, std::string("Purchase adjacent to city or economic unit")));
    EXPECT_TRUE(world_valid());
}

TEST_F(Purchase, TechLevelRefusalEvaluatesNothingElse) {
    players[0].prestige = 0;
    EXPECT_EQ(buy(INFANTRY, true, nullptr, 2),
              std::make_pair(0, std::string("Cannot purchase - tech level is too high")));
    // A negative type index leaves the caller's text alone.
    const char* text = "untouched";
    EXPECT_EQ(game_query.able_to_purchase(planet, 0, -1, &text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(Purchase, AllTechCountsOnlyOutsideANetworkGame) {
    // Two machines judge the same purchase of a level above the facilities' (with the prices met),
    // one of them with the all-tech flag set: in a network game both answer alike, elsewhere the
    // flag opens the race's shown level.
    ground_tech_ranges[2][INFANTRY].shown = 3;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network game" : "single machine");
        std::pair<int, std::string> answer[2];
        for (const bool all_tech : {false, true}) {
            if (network) game_state.flags |= GF_NETWORK;
            if (all_tech) game_state.flags2 |= GF2_ALL_TECH;
            answer[all_tech] = buy(INFANTRY, true, nullptr, 3);
            game_state.flags &= ~GF_NETWORK;
            game_state.flags2 &= ~GF2_ALL_TECH;
        }
        EXPECT_EQ(answer[0].second, "Cannot purchase - tech level is too high");
        if (network)
            EXPECT_EQ(answer[1], answer[0]);
        else
            EXPECT_NE(answer[1].second, answer[0].second);
    }
}

TEST_F(Purchase, GroundUnitsNeedAComplexOrACityAndRoom) {
    EXPECT_EQ(buy(INFANTRY, true), std::make_pair(0, std::string("No valid hexes exist for placement")));
    ASSERT_NE(world->unit(*planet, at(3, 5), 2, true, GROUND_CLASS_MILITARY_COMPLEX), nullptr);
    EXPECT_EQ(buy(INFANTRY, true), std::make_pair(1, std::string("Purchase adjacent to Military Complex")));
    EXPECT_EQ(buy(GROUND_CLASS_MIL_INFANTRY, true),
              std::make_pair(1, std::string("Purchase within 2 hexes of a city")));
    free_hexes = 0;
    EXPECT_EQ(buy(GROUND_CLASS_MIL_INFANTRY, true),
              std::make_pair(0, std::string("No valid hexes exist for placement")));
    free_hexes = 3;
    players[0].prestige = 50;
    EXPECT_EQ(buy(INFANTRY, true), std::make_pair(0, std::string("Need more RPs to purchase")));
}

TEST_F(Purchase, NeutronBombNeedsAnyBattleshipInOrbit) {
    EXPECT_EQ(buy(GROUND_CLASS_NEUTRON_BOMB, true),
              std::make_pair(0, std::string("Need battleship in orbit to purchase")));
    ASSERT_NE(world->unit(*space, 56, 4, false, 1), nullptr); // an enemy's Battleship counts too
    EXPECT_EQ(buy(GROUND_CLASS_NEUTRON_BOMB, true), std::make_pair(1, std::string("Place anywhere")));
}

TEST_F(Purchase, SpaceUnitsNeedADockAndDocksNeedAnEconomy) {
    EXPECT_EQ(buy(BATTLESHIP, false, space), std::make_pair(0, std::string("Need to purchase a space dock first")));
    EXPECT_EQ(buy(SPACE_CLASS_SPACE_DOCK, false, space),
              std::make_pair(0, std::string("1/planet: BioDome,Factory,Plant,Mine")));
    for (auto [hex, cls] : {std::pair{at(2, 2), 14}, {at(6, 2), 18}, {at(5, 3), 19}, {at(1, 3), 20}})
        ASSERT_NE(world->unit(*planet, hex, 2, true, cls), nullptr);
    EXPECT_EQ(buy(SPACE_CLASS_SPACE_DOCK, false, space), std::make_pair(1, std::string("Purchase adjacent to Planet")));
    EXPECT_TRUE(planet->planet_flags & PF_ECONOMY_BUILT);
    free_hexes = 0;
    EXPECT_EQ(buy(SPACE_CLASS_SPACE_DOCK, false, space),
              std::make_pair(0, std::string("No valid hexes exist for placement")));
    free_hexes = 3;
    ASSERT_NE(world->unit(*space, 56, 2, false, SPACE_CLASS_SPACE_DOCK), nullptr);
    EXPECT_EQ(buy(SPACE_CLASS_SPACE_DOCK, false, space),
              std::make_pair(0, std::string("A planet can only support one space dock")));
    EXPECT_EQ(buy(BATTLESHIP, false, space), std::make_pair(1, std::string("Purchase within 2 hexes of planet")));
    free_hexes = 0;
    EXPECT_EQ(buy(BATTLESHIP, false, space), std::make_pair(0, std::string("No valid hexes exist for placement")));
    EXPECT_TRUE(world_valid());
}
