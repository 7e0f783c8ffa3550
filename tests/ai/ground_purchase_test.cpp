// How the computer players buy ground units for a planet: the worker for one class and the
// reinforcements of one planet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ground_purchase.h"
#include "ai/race_strength.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_lifecycle.h"
#include "world/random.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

// A 16 x 16 planet of race 0 with two cities and a Military Complex, invaded by race 2.
class GroundPurchaseTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        space_world();
        planet = &world->planet(16, 16, hex_at(12, 3), 0);
        world->landing_zone(*planet, at(8, 1));
        world->city(*planet, at(4, 4), 0);
        world->city(*planet, at(11, 11), 0);
        ASSERT_TRUE(world->unit(*planet, at(5, 4), 0, true, 21));
        planet->invader_race = 2;
        planet->planet_flags |= PF_AT_WAR;
        ai_purch_reset();
    }
    void TearDown() override {
        ai_purch_reset();
        AiTest::TearDown();
    }
    int at(int column, int row) const { return column * planet->height + row; }
    int count(int race, int unit_class) {
        int power = 0;
        return ai_count_unit_type(planet, race, unit_class, 0, 0, &power);
    }
    int& rp(int race) { return players[race_player[race]].prestige; }
    // The purchase lines of the debug log (level 3): the class names and the sum of the prices.
    std::vector<std::string> bought(int* sum) const {
        std::vector<std::string> names;
        *sum = 0;
        const std::string mark = "AI Purchase - ";
        for (size_t at = debug.text.find(mark); at != std::string::npos; at = debug.text.find(mark, at + 1)) {
            const size_t end = debug.text.find('\n', at);
            const std::string line = debug.text.substr(at, end - at);
            const size_t f = line.rfind(" for ");
            *sum += std::stoi(line.substr(f + 5));
            names.push_back(line.substr(0, f));
        }
        return names;
    }
    MapRecord* planet = nullptr;
};

TEST_F(GroundPurchaseTest, APoorRaceWritesOnlyItsEntryAndExitAndRestartsAtClassZero) {
    game_state.log_level = 1;
    for (int money : {0, 10}) {
        rp(0) = money;
        ai_next_ground_class[0] = 7;
        debug.text.clear();
        DrawRecorder draws;
        ai_buy_ground_units_planet(0, 5000, planet);
        EXPECT_EQ(debug.text, "Entered ai_buy_ground_units_planet 0 5000 " + std::to_string(planet->index) +
                                  "\nExit ai_buy_ground_units_planet 0 5000 " + std::to_string(planet->index) + "\n");
        EXPECT_TRUE(draws.draws().empty());
        EXPECT_EQ(ai_next_ground_class[0], 0);
    }
}

TEST_F(GroundPurchaseTest, EnemySkimmersCountFightersAndBombersWholeAndTheOtherAirHalf) {
    for (int h : {at(12, 2), at(12, 4), at(12, 6)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 25));
    ASSERT_TRUE(world->unit(*planet, at(13, 2), 2, true, 23));
    for (int h : {at(13, 4), at(13, 6), at(13, 8)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 28));
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 0), 3 + 0 + 1);
    // The invader counts the owner's air units; at peace there is none to answer.
    ASSERT_TRUE(world->unit(*planet, at(6, 8), 0, true, 27));
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 2), 1);
    planet->planet_flags &= ~PF_AT_WAR;
    EXPECT_EQ(ai_enemy_skimmer_count(planet, 0), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, MilitiaFirstThenALowBudgetEndsThePurchase) {
    ASSERT_TRUE(world->unit(*planet, at(4, 5), 0, true, 8));
    rp(0) = 100000;
    game_state.log_level = 3;
    const int militia = count(0, 8), artillery = count(0, 4), afv = count(0, 0);
    // A budget that pays for the militia up to twice the cities and leaves less than 150.
    DrawRecorder draws;
    ai_buy_ground_units_planet(0, 149, planet);
    const int spent = 100000 - rp(0);
    int sum = 0;
    const std::vector<std::string> lines = bought(&sum);
    EXPECT_EQ(sum, spent);
    EXPECT_LE(spent, 149);
    EXPECT_GT(count(0, 8), militia);
    EXPECT_LE(count(0, 8), 4);
    EXPECT_EQ(count(0, 4), artillery) << "the budget left after the militia is below 150";
    EXPECT_EQ(count(0, 0), afv);
    EXPECT_EQ(draws.count("ai_buy_ground_units_planet class"), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, MilitiaGunsAndAfvsComeFirstAndTheClassPassRunsOnlyWhenTheRaceIsNotClearlyStronger) {
    // Assault and Heavies are the classes the pass buys (the sample types have no purchase chance).
    for (int c : {2, 6})
        for (int level = 1; level < TECH_LEVEL_SLOTS; ++level) {
            const int i = ground_type_index[0][c][level];
            if (i >= 0) unit_types[i].ai_buy_chance = 100;
        }
    rp(0) = 100000;
    game_state.log_level = 3;
    ASSERT_TRUE(world->unit(*planet, at(4, 5), 0, true, 8));
    ASSERT_TRUE(world->unit(*planet, at(12, 12), 2, true, 5));
    for (int h : {at(6, 6), at(6, 8), at(7, 6)})
        ASSERT_TRUE(world->unit(*planet, h, 0, true, 5));
    const std::string race = std::string("AI Purchase - ") + race_names[0] + " ";
    const auto names = [&](std::initializer_list<int> classes) {
        std::vector<std::string> out;
        for (int c : classes)
            out.push_back(race + ground_class_name(c));
        return out;
    };
    {
        // Three against one: militia to twice the cities, Mil Artillery to the cities, three AFVs,
        // and no class pass.
        DrawRecorder draws;
        ai_next_ground_class[0] = 5;
        const int before = rp(0);
        ai_buy_ground_units_planet(0, 100000, planet);
        int sum = 0;
        EXPECT_EQ(bought(&sum), names({8, 8, 8, 4, 4, 0, 0, 0}));
        EXPECT_EQ(sum, before - rp(0));
        EXPECT_EQ(draws.count("ai_buy_ground_units_planet class"), 0);
        EXPECT_EQ(ai_next_ground_class[0], 0);
        EXPECT_TRUE(world_valid());
    }
    // A strong invader: three more AFVs, then the pass from the stored class, which stores the class
    // of its last purchase.
    for (int h : {at(13, 12), at(13, 14), at(14, 12), at(14, 14), at(12, 14), at(13, 10), at(14, 10), at(12, 10)})
        ASSERT_TRUE(world->unit(*planet, h, 2, true, 6));
    debug.text.clear();
    ai_next_ground_class[0] = 5;
    const int before = rp(0);
    DrawRecorder draws;
    ai_buy_ground_units_planet(0, 100000, planet);
    int sum = 0;
    const std::vector<std::string> lines = bought(&sum);
    EXPECT_EQ(sum, before - rp(0));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), names({0, 0, 0}));
    // Started at class 5, the pass meets the Heavies before the Assault.
    EXPECT_EQ(lines[3], race + ground_class_name(6));
    int assault = 0;
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i] == race + ground_class_name(6) || lines[i] == race + ground_class_name(2)) << lines[i];
        assault += lines[i] == race + ground_class_name(2);
    }
    EXPECT_GT(assault, 0);
    EXPECT_GT(draws.count("ai_buy_ground_units_planet class"), 0);
    EXPECT_EQ(lines.back(), race + ground_class_name(ai_next_ground_class[0]));
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, AtPeaceAFullPlanetEndsAfterOneDrawAndAWaitingTransportGetsTroopsFirst) {
    planet->planet_flags &= ~PF_AT_WAR;
    rp(0) = 100000;
    for (int h : {at(12, 4), at(12, 6), at(12, 8), at(13, 4), at(13, 6), at(13, 8), at(14, 4), at(14, 6), at(14, 8)})
        ASSERT_TRUE(world->unit(*planet, h, 0, true, 5)); // nine troops: more than four a city
    {
        DrawRecorder draws;
        ai_buy_ground_units_planet(0, 100000, planet);
        EXPECT_EQ(draws.count("ai_buy_ground_units_planet"), 1);
        EXPECT_EQ(draws.count("ai_buy_ground_units_planet class"), 0);
    }
    // A transport of the race beside the planet: three draws for Assault, Hunters and AFVs, then
    // the pass.
    ASSERT_TRUE(ship(hex_at(12, 4), 0, 8));
    DrawRecorder draws;
    ai_buy_ground_units_planet(0, 100000, planet);
    EXPECT_EQ(draws.count("ai_buy_ground_units_planet"), 3);
    EXPECT_GT(draws.count("ai_buy_ground_units_planet class"), 0);
    EXPECT_TRUE(world_valid());
}

TEST(GroundPurchaseRules, StaticUnitsAreForbiddenInTheBattlesThatSaySo) {
    struct Case {
        int random_war, scenario, race, allowed;
    };
    const Case cases[] = {{0, 4, 2, 0},  {0, 28, 0, 0}, {0, 5, 0, 1}, {0, 13, 6, 0}, {0, 13, 5, 1},
                          {0, 23, 0, 0}, {0, 23, 1, 1}, {1, 4, 2, 1}, {0, 21, 3, 0}, {0, 22, 3, 1}};
    const auto saved = game_state;
    for (const Case& c : cases) {
        game_state.random_war = c.random_war;
        game_state.scenario_index = c.scenario;
        EXPECT_EQ(ai_econ_allowed(c.race), c.allowed) << c.scenario << " " << c.race;
    }
    game_state.random_war = saved.random_war;
    game_state.scenario_index = saved.scenario_index;
}

TEST_F(GroundPurchaseTest, TheRaceWideStepEndsAtTenRpAndBuysAnEconomicBaseOnlyWhereStaticUnitsAreAllowed) {
    game_state.log_level = 3;
    rp(0) = 10;
    ai_next_ground_class[0] = 9;
    ai_buy_ground_units(0, 5000);
    EXPECT_EQ(debug.text, "Entered ai_buy_ground_units 0 5000\nExit ai_buy_ground_units 0 5000\n");
    EXPECT_EQ(ai_next_ground_class[0], 0);

    // A third city, the planet at peace and without a complex of its own: the base is founded.
    MapRecord& fresh = world->planet(16, 16, hex_at(2, 9), 0);
    world->landing_zone(fresh, 8 * 16 + 1);
    for (int h : {4 * 16 + 4, 11 * 16 + 11, 4 * 16 + 11})
        world->city(fresh, h, 0);
    planet->planet_flags &= ~PF_AT_WAR;
    const auto static_purchases = [&] {
        int sum = 0;
        int n = 0;
        for (const std::string& line : bought(&sum))
            for (int c : {14, 18, 19, 20, 21, 22})
                n += line.size() > 0 && line.find(ground_class_name(c)) != std::string::npos;
        return n;
    };
    game_state.random_war = 0;
    game_state.scenario_index = 4;
    rp(0) = 100000;
    compute_race_strength(0);
    debug.text.clear();
    ai_buy_ground_units(0, 100000);
    EXPECT_EQ(static_purchases(), 0) << "a battle without an economy";
    EXPECT_TRUE(world_valid());

    game_state.random_war = 1;
    debug.text.clear();
    ai_buy_ground_units(0, 100000);
    EXPECT_GT(static_purchases(), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(GroundPurchaseTest, AClearlyHeldPlanetAtWarEndsTheWholeStepAndALowBudgetSkipsPlanetsAtPeace) {
    // No economy in this battle, so only reinforcements are bought.
    game_state.random_war = 0;
    game_state.scenario_index = 4;
    // Heavies are bought by every class pass that reaches them.
    for (int level = 1; level < TECH_LEVEL_SLOTS; ++level) {
        const int i = ground_type_index[0][6][level];
        if (i >= 0) unit_types[i].ai_buy_chance = 100;
    }
    MapRecord& quiet = world->planet(16, 16, hex_at(2, 9), 0);
    world->landing_zone(quiet, 8 * 16 + 1);
    world->city(quiet, 4 * 16 + 4, 0);
    ASSERT_TRUE(world->unit(quiet, 5 * 16 + 4, 0, true, 21));
    // The planet at war is walked first.
    players[race_player[0]].planets = planet;
    planet->next_of_owner = &quiet;
    quiet.next_of_owner = nullptr;
    ASSERT_TRUE(world->unit(*planet, at(12, 12), 2, true, 5));
    for (int h : {at(6, 6), at(6, 8), at(7, 6)})
        ASSERT_TRUE(world->unit(*planet, h, 0, true, 5));
    const auto units_on = [](MapRecord& m) {
        int n = 0;
        for (Unit* u = m.units; u; u = u->next_on_map)
            ++n;
        return n;
    };
    rp(0) = 100000;
    compute_race_strength(0);
    const int quiet_units = units_on(quiet), war_units = units_on(*planet);
    DrawRecorder draws;
    ai_buy_ground_units(0, 100000);
    EXPECT_GT(units_on(*planet), war_units) << "reinforcements first";
    EXPECT_EQ(units_on(quiet), quiet_units) << "the step ended on the held planet";
    EXPECT_EQ(draws.count("ai_buy_ground_units class"), 0);
    EXPECT_TRUE(world_valid());

    // A budget below 200 while a planet is at war: planets at peace are passed by, and the one at
    // war buys from its budget only.
    planet->planet_flags |= PF_AT_WAR;
    players[race_player[0]].planets = &quiet;
    quiet.next_of_owner = planet;
    planet->next_of_owner = nullptr;
    const int before = rp(0);
    ai_buy_ground_units(0, 199);
    EXPECT_EQ(units_on(quiet), quiet_units);
    EXPECT_LE(before - rp(0), 199);
    // With the money, the planet at peace gets its Heavies.
    ai_buy_ground_units(0, 100000);
    EXPECT_GT(units_on(quiet), quiet_units);
    EXPECT_TRUE(world_valid());
}

// Troops for waiting transports: at most one unit with no transport beside the planet, up to the
// transports' free room with them; militia and static types never; a budget of 20 or less ends the
// pass after its first placement attempt.
TEST_F(GroundPurchaseTest, TroopsForWaitingTransportsFillTheirRoomAtMost) {
    planet->planet_flags &= ~PF_AT_WAR;
    planet->invader_race = -1;
    world->show(*planet);
    // Every race-0 ground type is bought when its class is not passed by.
    for (int i = 0; i < unit_type_count; ++i)
        if (unit_types[i].race == 0 && unit_types[i].ground) unit_types[i].ai_buy_chance = 100;
    const struct {
        int transports;
        int budget;
        int at_most;
    } cases[] = {{0, 5000, 1}, {2, 5000, 8}, {2, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transports * 100 + c.budget);
        for (Unit* u = planet->units; u;) {
            Unit* next = u->next_on_map;
            if (u->type->race == 0 && !u->type->econ) kill_unit(u, 1);
            u = next;
        }
        for (Unit* u = space_map.units; u; u = space_map.units)
            kill_unit(u, 1);
        for (int i = 0; i < c.transports; ++i)
            ASSERT_TRUE(ship(planet->space_hex + 1 + i, 0, test::sample_class::TRANSPORT));
        rp(0) = 50000;
        int budget = c.budget;
        for (int seed = 1; seed <= 5; ++seed) {
            seed_random(seed * 101);
            ai_buy_ground_units_for_transports(planet, 0, 1, &budget);
            int mobile = 0, militia = 0;
            for (Unit* u = planet->units; u; u = u->next_on_map) {
                if (u->type->race != 0 || u->type->econ || u->type->unit_class == 21) continue;
                ++mobile;
                militia += u->type->unit_class == 4 || u->type->unit_class == 8;
            }
            EXPECT_LE(mobile, c.at_most * seed);
            EXPECT_EQ(militia, 0);
            if (c.budget <= 20) {
                EXPECT_EQ(budget, c.budget) << "nothing costs 20 or less";
            }
        }
        EXPECT_TRUE(world_valid());
    }
}

} // namespace
