// The purchase step of a computer race: the budgets and the reserve by the worked numbers, the steps
// a poor or human race skips, the battle without purchases, the space purchases (the dock first, the
// class pass's draws and laps, a purchase through the rules' action), the special units' draws per
// race and the upgrades' draws against a reference of their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_stats.h"
#include "ai/ground_purchase.h"
#include "ai/purchase.h"
#include "ai/race_strength.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

using test::sample_class::DESTROYER;
using test::sample_class::SPACE_DOCK;

bool draw_succeeds(int value, double p) {
    return value / 32767.0 < p;
}

class PurchaseTest : public AiTest {
protected:
    // Races `a` and `b` (b < 0: none), computer players at war, on a space map every hex of which
    // they explored.
    void world_of(int a, int b = -1) {
        world->space(16, 12);
        world->player(a, false);
        if (b >= 0) world->player(b, false);
        world->explore_all(a);
        if (b >= 0) world->explore_all(b);
        world->show(space_map);
        game_state.flags2 |= GF2_AIWAR;
        game_state.random_war = 1;
        game_state.flags |= GF_FAST;
        game_state.flags2 |= GF2_SUPERFAST;
        game_state.ai_skill = 2;
        space_map.turn_counter = 1;
        reports.clear();
    }
    Player& player(int race) { return *player_of_race(race); }
    // Every space type of the race gets the purchase chance.
    void buy_chance(int race, int percent, int only_class = -1) {
        for (int i = 0; i < unit_type_count; ++i)
            if (unit_types[i].race == race && !unit_types[i].ground &&
                (only_class < 0 || unit_types[i].unit_class == only_class))
                unit_types[i].ai_buy_chance = percent;
    }
    int count(int race, int unit_class) {
        int power = 0;
        return ai_count_unit_type(&space_map, race, unit_class, 0, 0, &power);
    }
};

TEST_F(PurchaseTest, TheBudgetsAndTheReserveFollowTheWorkedNumbers) {
    const struct {
        int race, rp;
        bool enemies;
        int rp_after, saved_after;
        int space, ground; // -1: a draw decides between these and 0
    } cases[] = {
        {0, 8001, true, 5573, 2428, 702, 702},   {3, 150, true, 135, 15, 67, 40},
        {0, 111, true, 100, 11, 40, 40},         // f = 100: always budgets, no draw
        {0, 110, true, 99, 11, 39, 39},          // f = 99: a draw
        {1, 3500, false, 3000, 500, 1160, 1595}, // f = 3000 - 100
        {6, 4000, true, 3429, 571, 887, 564},    // f = 3429 / 2 - 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rp);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world_of(c.race, c.enemies ? (c.race == 0 ? 2 : 0) : -1);
        ASSERT_EQ(race_has_enemies(c.race) != 0, c.enemies);
        player(c.race).prestige = c.rp;
        DrawRecorder draws;
        int space = -5, ground = -5;
        ai_compute_limits(c.race, &space, &ground);
        EXPECT_EQ(player(c.race).prestige, c.rp_after);
        EXPECT_EQ(player(c.race).ai_ground_savings, c.saved_after);
        const bool draw = c.rp_after - (c.rp_after > 150 ? 100 : 0) < 100;
        ASSERT_EQ(draws.draws().size(), draw ? 1u : 0u);
        const bool zero = draw && draw_succeeds(draws.draws()[0].value, 0.5);
        EXPECT_EQ(space, zero ? 0 : c.space);
        EXPECT_EQ(ground, zero ? 0 : c.ground);
    }
}

TEST_F(PurchaseTest, APoorOrHumanRaceWritesOnlyItsEntryAndExitLines) {
    world_of(0, 2);
    game_state.log_level = 1;
    for (const auto& [rp, human] : {std::pair{10, 0}, std::pair{5000, 1}}) {
        player(0).prestige = rp;
        player(0).human = human;
        debug.text.clear();
        DrawRecorder draws;
        EXPECT_EQ(aipurch(0), 0);
        EXPECT_EQ(debug.text, "Enter aipurch 0 Race = " + std::string(race_names[0]) +
                                  ", prestige = " + std::to_string(rp) + "\nExit aipurch\n");
        EXPECT_TRUE(draws.draws().empty());
        EXPECT_EQ(player(0).prestige, rp);
    }
}

// The battle table's flags: battle 10 buys nothing, yet the reserve is still taken; the battles
// without an economy forbid static units to all or to one side.
TEST_F(PurchaseTest, TheBattleFlagsStopPurchasesOrStaticUnits) {
    world_of(2, 0);
    MapRecord& home = world->planet(6, 6, 5 * space_map.height + 5, 2);
    world->landing_zone(home, 8);
    game_state.random_war = 0;
    game_state.scenario_index = 10;
    player(2).prestige = 3000;
    buy_chance(2, 100);
    aipurch(2);
    EXPECT_EQ(count(2, -1), 0) << "nothing bought";
    EXPECT_GT(player(2).ai_ground_savings, 0) << "the reserve was taken";
    EXPECT_EQ(ai_purchases_allowed(), 0);

    const struct {
        int scenario, race, econ;
    } flags[] = {{4, 0, 0}, {13, 6, 0}, {13, 0, 1}, {23, 0, 0}, {23, 6, 1}, {10, 3, 1}, {2, 2, 1}};
    for (const auto& f : flags) {
        game_state.scenario_index = f.scenario;
        EXPECT_EQ(ai_econ_allowed(f.race), f.econ) << f.scenario << " " << f.race;
    }
    game_state.random_war = 1;
    EXPECT_EQ(ai_econ_allowed(0), 1);
    EXPECT_EQ(ai_purchases_allowed(), 1);
}

TEST_F(PurchaseTest, WithoutADockItCanPayForTheRaceBuysNoShipAndStartsItsNextPassAtZero) {
    world_of(2, 0);
    MapRecord& home = world->planet(6, 6, 5 * space_map.height + 5, 2);
    world->landing_zone(home, 8);
    compute_race_strength(2);
    player(2).prestige = 90; // a dock costs 100
    ai_next_space_class[2] = 7;
    buy_chance(2, 100);
    DrawRecorder draws;
    ai_buy_space_units(2, 500);
    EXPECT_EQ(count(2, -1), 0);
    EXPECT_EQ(ai_next_space_class[2], 0);
    EXPECT_EQ(player(2).prestige, 90);
}

// The class pass of a race with a dock and no lead over its rival: the gate's draw, then one draw for
// each class with a level-1 or level-3 type that no rule skips, lap after lap from the stored start
// class: two laps for race 2, three for the others (no purchase moves the mark).
TEST_F(PurchaseTest, TheClassPassDrawsOncePerClassForTwoOrThreeLaps) {
    for (int race : {2, 5}) {
        SCOPED_TRACE(race);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world_of(race, race == 2 ? 0 : 2);
        // A dock beside no planet of its race: its placing reports it once.
        reports.clear();
        ASSERT_TRUE(ship(2 * space_map.height + 2, race, SPACE_DOCK));
        EXPECT_TRUE(reports.were({326}));
        compute_race_strength(race);
        player(race).prestige = 5000;
        buy_chance(race, 0);
        ai_next_space_class[race] = 9;
        DrawRecorder draws;
        ai_buy_space_units(race, 1000);
        const std::vector<std::string> sites = draws.sites();
        ASSERT_FALSE(sites.empty());
        EXPECT_EQ(sites[0], "ai_buy_space_units gate");
        // Classes 0..27 have types; on turn 1 the Manned Torpedo (12) and the Merchant (27) are passed
        // by without a draw: 26 draws a lap.
        const int laps = race == 2 ? 2 : 3;
        EXPECT_EQ(draws.count("ai_buy_space_units class"), 26 * laps);
        EXPECT_EQ(sites.size(), 1u + 26 * laps);
        EXPECT_EQ(ai_next_space_class[race], 9);
    }
}

// A class the race buys for sure: one Destroyer at its tech level through the rules' purchase
// action, paid from the RP; the next pass starts at its class.
TEST_F(PurchaseTest, TheClassPassBuysThroughTheRulesAndMarksTheClass) {
    world_of(2, 0);
    MapRecord& home = world->planet(6, 6, 5 * space_map.height + 5, 2);
    world->landing_zone(home, 8);
    ASSERT_TRUE(ship(5 * space_map.height + 6, 2, SPACE_DOCK));
    compute_race_strength(2);
    player(2).prestige = 5000;
    buy_chance(2, 0);
    buy_chance(2, 100, DESTROYER);
    ai_next_space_class[2] = 0;
    const int before = count(2, DESTROYER);
    ai_buy_space_units(2, 150);
    EXPECT_EQ(count(2, DESTROYER), before + 1);
    EXPECT_LT(player(2).prestige, 5000);
    EXPECT_EQ(ai_next_space_class[2], DESTROYER);
    EXPECT_TRUE(world_valid());
}

// Every rule of a race's doctrine draws its chance once, bought or not: the dock, the race's own
// rules and the Recon rule.
TEST_F(PurchaseTest, SpecialUnitsDrawOncePerRuleForEachRace) {
    const int expected[NUM_RACES] = {8, 8, 11, 9, 8, 8, 10};
    for (int race = 0; race < NUM_RACES; ++race) {
        SCOPED_TRACE(race);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world_of(race, race == 0 ? 1 : 0);
        compute_race_strength(race);
        player(race).prestige = 0; // nothing can be paid for
        DrawRecorder draws;
        ai_build_special_units(race);
        const int rules = draws.count("ai_build_special_units dock") + draws.count("ai_build_special_units rule") +
                          draws.count("ai_build_special_units recon");
        EXPECT_EQ(rules, expected[race]);
        EXPECT_EQ(draws.count("ai_build_special_units dock"), 1);
        EXPECT_EQ(draws.count("ai_build_special_units recon"), 1);
        EXPECT_EQ(count(race, -1), 0);
    }
}

// The upgrades' draws for one undamaged unit below the top level, against a reference that walks
// the decision with the values drawn: the far-behind chance (only three levels behind), the skill,
// the war, the one-level and the two-level chances, each ending the draws when it decides.
TEST_F(PurchaseTest, UpgradeDrawsFollowTheirOrder) {
    int upgraded = 0;
    for (int seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        const int race = seed % 2 ? 1 : 0; // race 0 always takes the one-level upgrade, race 1 not
        world_of(race, race == 0 ? 2 : 0);
        game_state.space_tech_base = seed % 4 == 0 ? 8 : 3; // top 6 or top 3
        Unit* u = ship(3 * space_map.height + 3, race, DESTROYER);
        ASSERT_TRUE(u);
        player(race).prestige = 5000;
        const int level = u->type->tech_level;
        const int top = game_query.max_tech_level(race, 0, DESTROYER);
        ASSERT_LT(level, top);
        seed_random(seed * 31337);
        DrawRecorder draws;
        EXPECT_EQ(ai_upgrade_units(0, race), 1);
        // The reference.
        std::vector<std::string> expected;
        const auto& d = draws.draws();
        size_t i = 0;
        const auto next = [&](const char* site, double p) {
            expected.push_back(site);
            return i < d.size() && draw_succeeds(d[i++].value, p);
        };
        const bool can = true; // the sample has higher types and the RP pay for them
        [&] {
            if (level + 2 < top && next("ai_upgrade_units far behind", 0.4) && can) return;
            if (next("ai_upgrade_units skill", 0.2)) return;
            if (next("ai_upgrade_units war", 0.2) && !race_has_enemies(race)) return;
            if (next("ai_upgrade_units one level", 0.67) || race == 0) return;
            if (next("ai_upgrade_units two levels", 0.2) && level + 1 < top) return;
        }();
        std::vector<std::string> sites;
        for (const auto& x : d)
            if (x.site.rfind("ai_upgrade_units", 0) == 0) sites.push_back(x.site);
        EXPECT_EQ(sites, expected);
        upgraded += u->type->tech_level > level;
    }
    EXPECT_GT(upgraded, 0);
}

TEST_F(PurchaseTest, UpgradesPassOverUnitsOfTheOtherModeDamagedOrAtTheTop) {
    world_of(0, 2);
    MapRecord& home = world->planet(6, 6, 5 * space_map.height + 5, 0);
    Unit* ground = world->unit(home, 8, 0, true, 5);
    ASSERT_TRUE(ground);
    game_state.space_tech_base = game_state.ground_tech_base = 8;
    Unit* damaged = ship(3 * space_map.height + 3, 0, DESTROYER);
    damaged->damaged = 2;
    player(0).prestige = 5000;
    DrawRecorder draws;
    ai_upgrade_units(0, 0);
    EXPECT_EQ(draws.count("ai_upgrade_units skill"), 0) << "the ground unit is not looked at, the damaged one repaired";
    EXPECT_EQ(damaged->type->tech_level, 1);
    player(0).prestige = 10;
    EXPECT_EQ(ai_upgrade_units(1, 0), 0) << "10 RP: nothing is looked at";
}

// On the host of a network game the purchase step's purchases and upgrades reach the peers through
// the rules' actions: one purchase message for each unit bought, one upgrade message for each
// upgrade made, each sent before it is made.
TEST_F(PurchaseTest, TheHostSendsTheComputersPurchasesAndUpgrades) {
    struct SendingNet : NetPort {
        int purchases = 0, upgrades = 0;
        int mpp_local_player() override { return 5; }
        void send_purchase(int, int, int, MapRecord*) override { ++purchases; }
        void send_upgrade_unit(Unit*, int) override { ++upgrades; }
    } net;
    world_of(2, 0);
    MapRecord& home = world->planet(6, 6, 5 * space_map.height + 5, 2);
    world->landing_zone(home, 8);
    ASSERT_TRUE(ship(5 * space_map.height + 6, 2, SPACE_DOCK));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ship((2 + i) * space_map.height + 2, 2, DESTROYER));
    game_state.space_tech_base = 8;
    player(2).prestige = 20000;
    buy_chance(2, 100);
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK | GF_HOST;
    ai_reset_stats();
    aipurch(2);
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    net_slot.install(nullptr);
    const AiRaceStats& done = ai_race_stats[2];
    EXPECT_GT(done.space_bought, 0);
    EXPECT_EQ(net.purchases, done.space_bought + done.ground_bought);
    EXPECT_GT(done.upgrades, 0);
    EXPECT_GE(net.upgrades, done.upgrades) << "every upgrade made was sent";
    EXPECT_TRUE(world_valid());
}

} // namespace
