// Supply, repair and replacements: the refusals and their texts, the golden costs and amounts
// (single-precision replacement prices included), balances at or below zero, and what the wrappers
// for a human and for a computer change.
#include "rules/supply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/unit_actions.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

using test::sample_class::BIODOME;
using test::sample_class::CRUISER;
using test::sample_class::INFANTRY;
using test::sample_class::SKIMMER;
using test::sample_class::TRANSPORT;
// Class indices that make() takes for the two supplying ships. The cases below show that they
// refill a neighbouring ship in full, while a CRUISER in the same hex does not.
constexpr int TENDER = 16, STATION = 22;

// Lives outside the fixture, so SetUp must empty it. Otherwise the tests that count messages would
// see those of an earlier test.
std::vector<std::string> supply_messages;
struct SupplyMessageRecorder : MapScreenPort {
    void show_message(const char* text, int) override { supply_messages.emplace_back(text); }
} supply_message_recorder;
// What Routes::route_exists answers. Zero, the value SetUp restores, means that no supply line
// exists.
int route_answer = 0;

// The rules as the world asks them here: the test's route answer, and the rules' own resupply of
// a unit taken aboard.
struct Routes : RulesPort {
    // Ignores the unit and the destination: a test switches a supply line on or off without
    // building one on the map.
    int route_exists(Unit*, int) override { return route_answer; }
    // Forwards to the real action instead of a canned answer, so a unit loaded into a transport is
    // really refilled. The last test depends on this.
    int supply_unit(Unit* unit, int value, int silent) override {
        return unit_actions.supply_unit(unit, value, silent);
    }
};

class SupplyTest : public test::WorldTest {
protected:
    // The base class sets up first because the rest needs its world. Race 0 is the human and owns
    // the planet, race 1 is the computer, and both start with 1000 RP, the balance that later
    // checks count down from.
    void SetUp() override {
        test::WorldTest::SetUp();
        supply_messages.clear();
        route_answer = 0;
        map_screen_slot.install(&supply_message_recorder);
        rules_slot.install(&routes);
        world->space(20, 20);
        world->player(0, true);
        world->player(1, false);
        planet = &world->planet(20, 20, hex(5, 5), 0);
        // Lies far from the hexes where the tests put their units, so it does not supply the
        // skimmer at (6, 6), which has to be refused at first.
        world->landing_zone(*planet, hex(15, 15));
        world->show(*planet);
        players[0].prestige = players[1].prestige = 1000;
    }
    void TearDown() override {
        // Emptying the slot before the base class tears down keeps the recorder from being called
        // during that teardown.
        map_screen_slot.install(nullptr);
        test::WorldTest::TearDown();
    }
    // Works for the space map and the planet alike because both are 20 by 20: hex(5, 5) is 105 on
    // either. The row must stay within 0 to 19, or the number falls into another column.
    static int hex(int column, int row) { return column * 20 + row; }
    Routes routes;
    // Makes a unit that can still act: UF_DONE is cleared and no moves are used, since the
    // computer's services refuse a unit that has moved. If the unit cannot be placed, the test is
    // marked failed and null is returned.
    Unit* make(MapRecord& map, int h, int race, bool ground, int cls) {
        Unit* u = world->unit(map, h, race, ground, cls);
        EXPECT_NE(u, nullptr);
        if (u) {
            u->unit_flags &= ~UF_DONE;
            u->moves_used = 0;
        }
        return u;
    }
    // Points at a record held by the world and is set anew by each SetUp; the fixture does not own
    // it.
    MapRecord* planet = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Repair

TEST_F(SupplyTest, RepairPaysATenthOfTheCostPerStepAsFarAsTheBalanceGoes) {
    struct Case {
        int cost, damaged, prestige, steps, price;
        const char* text;
    };
    // The price is a tenth of the unit's cost times the steps, with the fraction dropped from the
    // total. At cost 25, five steps come to 12.5 and are charged 12, which a balance of 12 just
    // covers, while six would be 15. Seven steps come to 17.5 and are charged 17. With 1 RP not
    // even one step, charged 2, can be paid. A negative balance is refused even when the step
    // would be free.
    const Case cases[] = {
        {25, 7, 12, 5, 12, "Repairs ...\t5 repaired for 12 RP"},
        {25, 7, 100, 7, 17, "Repairs ...\t7 repaired for 17 RP"},
        {5, 1, 0, 1, 0, "Repairs ...\t1 repaired for 0 RP"}, // a step under 10 RP costs nothing
        {25, 3, 1, 0, 0, "Repairs ... Not enough RP to make repairs"},
        {25, 3, -5, 0, 0, "Repairs ... Not enough RP to make repairs"}, // never gives points
        {5, 2, -1, 0, 0, "Repairs ... Not enough RP to make repairs"},
        {25, 0, 100, 0, 0, "Repairs ... No units are damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
        u->type->cost = c.cost;
        u->damaged = c.damaged;
        players[0].prestige = c.prestige;
        // Both counters add up across repairs, so they start from zero in each case. A unit on a
        // planet must be charged to ground_rp_used and leave rp_used alone.
        players[0].ground_rp_used = players[0].rp_used = 0;
        char text[SERVICE_TEXT_SIZE] = {};
        EXPECT_EQ(do_repair(u, text), c.steps);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(players[0].prestige, c.prestige - c.price);
        EXPECT_EQ(players[0].ground_rp_used, c.price);
        EXPECT_EQ(players[0].rp_used, 0);
        EXPECT_EQ(u->damaged, c.damaged - c.steps);
        // Frees hex (4, 4) for the unit of the next case.
        kill_unit(u, 1);
    }
}

TEST_F(SupplyTest, RepairRefusedNextToAnEnemyAndPaidAsSpaceForShips) {
    Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
    u->damaged = 3;
    // The row differs by one in the same column, which makes the two units neighbours. The refusal
    // must leave the balance untouched.
    make(*planet, hex(4, 5), 1, true, INFANTRY);
    char text[SERVICE_TEXT_SIZE] = {};
    EXPECT_EQ(do_repair(u, text), 0);
    EXPECT_STREQ(text, "Repairs ... Cannot be adjacent to enemy");
    EXPECT_EQ(players[0].prestige, 1000);

    Unit* ship = make(space_map, hex(10, 10), 0, false, CRUISER);
    ship->type->cost = 40;
    ship->damaged = 2;
    // The text buffer may be null. Two steps at 40 / 10 = 4 RP each make 8 RP, booked to rp_used
    // because the ship is in space.
    EXPECT_EQ(do_repair(ship, nullptr), 2);
    EXPECT_EQ(players[0].rp_used, 8);
    EXPECT_EQ(players[0].ground_rp_used, 0);
}

// ---------------------------------------------------------------------------------------------
// Replacements

TEST_F(SupplyTest, ReplacementCountsAndPricesInSinglePrecision) {
    // The step price a peer computes: cost / 12 held as a float.
    EXPECT_EQ(static_cast<float>(50 / 12.0), 4.1666665f);
    // The unit's experience is given as a level and points, but new_experience is one number,
    // level times 100 plus points: level 2 with 50 points counts as 250.
    struct Case {
        int cost, strength, destroyed, experience, points, prestige, elite, enemies;
        int count, price, new_experience;
        const char* text;
    };
    // New steps dilute experience: the old total is multiplied by the steps present before and
    // divided by those present after. In the first row 4 of 10 steps are left and 20 RP buy 4 more
    // at 60 / 12 = 5, so 250 * 4 / 8 = 125. With 19 RP it is 3 steps, 250 * 4 / 7 = 142. Elite
    // steps cost 20 instead of 5 and leave the experience as it was. They can raise strength past
    // 10 by the level, counted up to 5, so 15 is the ceiling.
    const Case cases[] = {
        {60, 10, 6, 2, 50, 20, 0, 0, 4, 20, 125, " "},
        {60, 10, 6, 2, 50, 19, 0, 0, 3, 15, 142, " "},
        {50, 10, 6, 0, 0, 25, 0, 0, 6, 24, 0, " "}, // running sum 24.999998 fits into 25
        {50, 10, 6, 0, 0, 24, 0, 0, 5, 20, 0, " "},
        {50, 10, 3, 0, 0, 100, 0, 0, 3, 12, 0, " "},
        {60, 10, 0, 3, 10, 100, 1, 0, 1, 20, 310, " "}, // elite over-strength: 1 step at 20.0
        {60, 12, 0, 3, 10, 100, 1, 0, 1, 20, 310, " "}, // 12 steps < 10 + level 3
        {60, 13, 0, 3, 10, 100, 1, 0, 0, 0, 310,
         "Elite Replacements ... Not enough experience to increase overstrength"},
        {60, 10, 0, 9, 0, 100, 1, 0, 1, 20, 900, " "}, // the level counts at most 5
        {60, 15, 0, 9, 0, 100, 1, 0, 0, 0, 900, "Elite Replacments ... Already at max strength"},
        {60, 10, 2, 1, 0, 100, 1, 0, 2, 40, 100, " "}, // elite below 10: four times the price, no dilution
        {60, 10, 0, 1, 0, 100, 0, 0, 0, 0, 100, "Replacments ... Already at max strength"},
        {60, 10, 4, 1, 0, 100, 0, 1, 0, 0, 100, "Replacements ... Enemy units adjacent"},
        {60, 10, 4, 1, 0, 100, 0, 5, 0, 0, 100, "Replacements ... Enemy units adjacent"},
        {60, 10, 0, 3, 0, 100, 1, 1, 0, 0, 300,
         "Elite Replacements ... Not enough experience to increase overstrength"},
        {60, 10, 6, 1, 0, 4, 0, 0, 0, 0, 100, "Replacements ... Not enough resource points"},
        {60, 10, 10, 1, 0, 0, 0, 0, 0, 0, 100,
         "Replacements ... Not enough resource points"}, // nothing left, nothing bought
        {60, 10, 6, 1, 0, -30, 0, 0, 0, 0, 100, "Replacements ... Not enough resource points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cost << " " << c.strength - c.destroyed << " " << c.prestige);
        Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
        u->type->cost = c.cost;
        u->strength = c.strength;
        u->destroyed = c.destroyed;
        u->experience = c.experience;
        u->experience_points = c.points;
        players[0].prestige = c.prestige;
        char text[SERVICE_TEXT_SIZE] = {};
        // Starting from -1 shows that both outputs are written even on a refusal, where the price
        // must be 0 and the experience the unchanged total.
        int experience = -1, cost = -1;
        // The number of adjacent enemies is passed in, so no enemy unit has to be placed for the
        // cases that need one.
        EXPECT_EQ(get_num_replace(u, c.enemies, &experience, &cost, c.elite, text), c.count);
        EXPECT_EQ(cost, c.price);
        EXPECT_EQ(experience, c.new_experience);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(players[0].prestige, c.prestige); // only a question
        kill_unit(u, 1);
    }
}

TEST_F(SupplyTest, ReplacementsRestoreDestroyedStepsFirstThenRaiseStrength) {
    Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
    u->type->cost = 60;
    u->destroyed = 6;
    u->experience = 2;
    u->experience_points = 50;
    players[0].prestige = 20; // pays for 4 of the 6 steps missing
    char text[SERVICE_TEXT_SIZE] = {};
    // Four steps at 5 RP use up the balance. They come off destroyed, 6 to 2, while strength stays
    // at 10. The diluted total 250 * 4 / 8 = 125 is stored back as level 1 and 25 points.
    EXPECT_EQ(do_replacements(u, 0, text), 4);
    EXPECT_STREQ(text, "Replacements ...\t4 purchased for 20 RP");
    EXPECT_EQ(u->destroyed, 2);
    EXPECT_EQ(u->strength, 10);
    EXPECT_EQ(u->experience, 1);
    EXPECT_EQ(u->experience_points, 25);
    EXPECT_EQ(players[0].prestige, 0);
    EXPECT_EQ(players[0].ground_rp_used, 20);

    players[0].prestige = 100;
    // With no destroyed steps left, an elite purchase has to raise strength itself, here from 10
    // to 11 for 4 * 5 = 20 RP. Level 3 allows it.
    u->destroyed = 0;
    u->experience = 3;
    EXPECT_EQ(do_replacements(u, 1, text), 1);
    EXPECT_STREQ(text, "Elite Replacements ...\t1 purchased for 20 RP");
    EXPECT_EQ(u->strength, 11);
    EXPECT_EQ(u->destroyed, 0);
    EXPECT_EQ(u->experience, 3);

    Unit* econ = make(*planet, hex(8, 8), 0, true, BIODOME);
    econ->type->cost = 120;
    econ->destroyed = 1;
    EXPECT_EQ(do_replacements(econ, 0, text), 1);
    // An economic unit gets a differently worded text from a fighting unit. The price follows the
    // same rule: 120 / 12 = 10 RP for one step.
    EXPECT_STREQ(text, "Replacements ... 1 cost 10 RP");
}

TEST_F(SupplyTest, ShipsNeedATenderOrDockForReplacements) {
    Unit* ship = make(space_map, hex(10, 10), 0, false, CRUISER);
    ship->type->cost = 120;
    ship->destroyed = 2;
    char text[SERVICE_TEXT_SIZE] = {};
    // The balance of 1000 would pay for both steps, so the refusal comes from the ship's position
    // alone, and nothing is charged.
    EXPECT_EQ(do_replacements(ship, 0, text), 0);
    EXPECT_STREQ(text, "Replacements ... Must be adjacent to tender or space dock");
    EXPECT_EQ(players[0].prestige, 1000);
    // Stands next to the ship, which is all that was lacking: two steps at 120 / 12 = 10 RP are
    // then booked to rp_used.
    make(space_map, hex(10, 11), 0, false, TENDER);
    EXPECT_EQ(do_replacements(ship, 0, text), 2);
    EXPECT_EQ(players[0].rp_used, 20);
    EXPECT_EQ(ship->destroyed, 0);
}

// ---------------------------------------------------------------------------------------------
// Resupply

TEST_F(SupplyTest, ShipsRefillInFullNextToStationOrTenderElseHalfOverASupplyLine) {
    // The neighbours of (10, 10) in slot order: up, down, upper-left, lower-left, upper-right,
    // lower-right.
    int32_t n[6];
    bordered_neighbours(20, 20, hex(10, 10), n);
    // A slot is an index into n, and -1 places nothing there. A case names slots rather than hexes
    // because the outcome depends on their order.
    struct Case {
        const char* name;
        int station_slot, station_class, black_hole_slot, route;
        int result, fuel, ammo;
        const char* text;
    };
    // Capacities 9 fuel and 1 ammunition, starting from 0 and 0.
    const Case cases[] = {
        {"station", 3, STATION, -1, 0, 1, 9, 1, ""},
        {"tender", 5, TENDER, -1, 0, 1, 9, 1, ""},
        {"supply line", -1, 0, -1, 1, 1, 4, 1, ""},
        {"nothing", -1, 0, -1, 0, 0, 0, 0, "Resupply ... No line of supply exists to tender or dock."},
        {"black hole first", 4, STATION, 2, 1, 0, 0, 0, ""},
        {"station first", 1, STATION, 4, 0, 1, 9, 1, ""},
        {"other class", 3, CRUISER, -1, 0, 0, 0, 0, "Resupply ... No line of supply exists to tender or dock."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit* ship = make(space_map, hex(10, 10), 0, false, CRUISER);
        ship->type->max_fuel = 9;
        ship->type->max_ammo = 1;
        ship->fuel = ship->ammo = 0;
        Unit* station = c.station_slot >= 0 ? make(space_map, n[c.station_slot], 0, false, c.station_class) : nullptr;
        if (c.black_hole_slot >= 0) space_map.hexes[n[c.black_hole_slot]].hex_flags |= HF_BLACK_HOLE;
        route_answer = c.route;
        players[0].rp_used = 0;
        char text[SERVICE_TEXT_SIZE] = "untouched";
        // A successful resupply leaves the buffer alone, so it must still read "untouched". A
        // refusal does write to it, and for the black hole what it writes is an empty text.
        const bool written = c.text[0] || c.result == 0;
        EXPECT_EQ(do_supply(ship, 0, text), c.result);
        EXPECT_EQ(ship->fuel, c.fuel);
        EXPECT_EQ(ship->ammo, c.ammo);
        EXPECT_STREQ(text, written ? c.text : "untouched");
        // A resupply costs 1 RP however much is loaded, and a refused one costs nothing, so the
        // result doubles as the price.
        EXPECT_EQ(players[0].prestige, 1000 - c.result);
        EXPECT_EQ(players[0].rp_used, c.result);
        players[0].prestige = 1000;
        // The space map is shared by all the cases, so a hole left behind would change the outcome
        // of the later ones.
        if (c.black_hole_slot >= 0) space_map.hexes[n[c.black_hole_slot]].hex_flags &= ~HF_BLACK_HOLE;
        if (station) kill_unit(station, 1);
        kill_unit(ship, 1);
    }
}

TEST_F(SupplyTest, ResupplyRefusals) {
    Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
    u->type->max_fuel = 6;
    u->type->max_ammo = 4;
    char text[SERVICE_TEXT_SIZE] = {};

    u->fuel = 6;
    u->ammo = 4;
    EXPECT_EQ(do_supply(u, 0, text), 0);
    EXPECT_STREQ(text, "Resupply ... Unit already at capacity");

    // Emptying the fuel gets the unit past the capacity refusal, so that the missing RP is what
    // stops it.
    u->fuel = 0;
    players[0].prestige = 0;
    EXPECT_EQ(do_supply(u, 0, text), 0);
    EXPECT_STREQ(text, "Need 1 RP to resupply");
    players[0].prestige = 1000;

    Unit* enemy = make(*planet, hex(4, 5), 1, true, INFANTRY);
    EXPECT_EQ(do_supply(u, 0, text), 0);
    EXPECT_STREQ(text, "Resupply ... No resupply because of enemy units");
    kill_unit(enemy, 1);

    // A ground unit gets half of each capacity.
    u->ammo = 3;
    // Half of 6 lifts the fuel from 0 to 3. Half of 4 would bring the ammunition from 3 to 5, but
    // it is capped at the capacity of 4.
    EXPECT_EQ(do_supply(u, 0, text), 1);
    EXPECT_EQ(u->fuel, 3);
    EXPECT_EQ(u->ammo, 4);
    EXPECT_EQ(players[0].ground_rp_used, 1);

    u->type->max_fuel = 0;
    u->type->max_ammo = 0;
    EXPECT_EQ(do_supply(u, 0, text), 0);
    EXPECT_STREQ(text, "Resupply ... Unit does not use fuel or ammo!");
    // One RP has gone in the whole test, for the single resupply that succeeded; the four refusals
    // were free.
    EXPECT_EQ(players[0].prestige, 999);
}

TEST_F(SupplyTest, SkimmersNeedAnOwnCityOrALandingZoneNearby) {
    Unit* s = make(*planet, hex(6, 6), 0, true, SKIMMER);
    ASSERT_TRUE(s->unit_flags & UF_UPPER);
    s->type->max_fuel = 4;
    s->fuel = 0;
    char text[SERVICE_TEXT_SIZE] = {};
    EXPECT_EQ(do_supply(s, 0, text), 0);
    EXPECT_STREQ(text, "Resupply ... Must be adjacent to LZ or controlled city");
    world->player(2, false);
    // This city is adjacent but belongs to a third race, so it must not help the skimmer. The one
    // added next, on the other side, is race 0's own.
    world->city(*planet, hex(6, 7), 2);
    EXPECT_EQ(do_supply(s, 0, text), 0);
    world->city(*planet, hex(6, 5), 0);
    EXPECT_EQ(do_supply(s, 0, text), 1);
    // Like other ground units, a skimmer gets half its capacity: 2 of 4.
    EXPECT_EQ(s->fuel, 2);
}

TEST_F(SupplyTest, CarriedUnitsRefillAtHalfRateWhateverIsAround) {
    Unit* transport = make(space_map, hex(5, 6), 0, false, TRANSPORT);
    Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
    load_unit_into_transport(u, transport);
    // A carried unit has no hex of its own, so its surroundings cannot be judged as they are for a
    // unit on the map.
    ASSERT_EQ(u->hex, -1);
    make(space_map, hex(5, 7), 1, false, CRUISER); // an enemy next to the transport
    // Capacities and stocks are set after the loading because loading resupplies the unit by
    // itself. Half of 8 gives 4 fuel, and half of 3, rounded down, gives 1 ammunition.
    u->type->max_fuel = 8;
    u->type->max_ammo = 3;
    u->fuel = 0;
    u->ammo = 0;
    char text[SERVICE_TEXT_SIZE] = {};
    EXPECT_EQ(do_supply(u, 0, text), 1);
    EXPECT_EQ(u->fuel, 4);
    EXPECT_EQ(u->ammo, 1);
    u->type->max_fuel = u->type->max_ammo = 0;
    EXPECT_EQ(do_supply(u, 0, text), 0);
    EXPECT_STREQ(text, "Resupply ... Unit does not use fuel or ammo!");
}

// ---------------------------------------------------------------------------------------------
// The wrappers and the actions

TEST_F(SupplyTest, HumanRepairShowsTheTextAndEndsTheMove) {
    Unit* u = make(*planet, hex(4, 4), 0, true, INFANTRY);
    u->type->cost = 30;
    u->damaged = 2;
    game_state.selected_unit = u;
    // The wrapper for a human returns 0 even though both steps were repaired, so success has to be
    // read from the unit and the message. The price is 2 * 30 / 10 = 6 RP.
    EXPECT_EQ(human_repair(u), 0);
    EXPECT_EQ(u->damaged, 0);
    EXPECT_TRUE(u->unit_flags & UF_DONE);
    ASSERT_EQ(supply_messages.size(), 1u);
    EXPECT_EQ(supply_messages[0], "Repairs ...\t2 repaired for 6 RP");
    EXPECT_TRUE(world_valid());
}

TEST_F(SupplyTest, ComputerReplacementsRepairGroundUnitsButAHumansDoNot) {
    for (int human : {1, 0}) {
        SCOPED_TRACE(human);
        Unit* u = make(*planet, hex(4, 4), human ? 0 : 1, true, INFANTRY);
        u->type->cost = 60;
        u->damaged = 2;
        u->destroyed = 2;
        // The computer's wrapper repairs the 2 damaged steps, buys the 2 destroyed ones and
        // returns the sum, 4. The human's buys replacements, leaves the damage and returns 0.
        const int repaired_and_bought = human ? human_replacements(u, 0) : ai_replacements(u, 0);
        EXPECT_EQ(u->destroyed, 0);
        EXPECT_EQ(u->damaged, human ? 2 : 0);
        EXPECT_EQ(repaired_and_bought, human ? 0 : 4);
        EXPECT_TRUE(u->unit_flags & UF_DONE);
        kill_unit(u, 1);
    }
    // The loop ran both wrappers, so a single message means that the computer's showed none. The
    // human's text ends in extra spaces that do_replacements itself does not write.
    ASSERT_EQ(supply_messages.size(), 1u);
    EXPECT_EQ(supply_messages[0], "Replacements ...\t2 purchased for 10 RP    ");
}

// A hex of a planet has one label, the front unit's: a computer's service to the unit behind it
// (an economic unit under a skimmer, an infantry unit behind a skimmer shown in front) leaves it.
TEST_F(SupplyTest, AComputersServiceToTheUnitBehindKeepsTheFrontUnitsLabel) {
    const struct {
        const char* name;
        int back_class;
        bool skimmers_in_front;
    } cases[] = {
        {"an economic unit under a skimmer", BIODOME, false},
        {"an infantry unit behind a skimmer", INFANTRY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag puts the skimmer in front of the infantry unit. The economic unit stands behind
        // the skimmer without it. The assertions below make sure that each case really starts with
        // the skimmer in front.
        if (c.skimmers_in_front)
            game_state.flags |= GF_SKIMMERS_IN_FRONT;
        else
            game_state.flags &= ~GF_SKIMMERS_IN_FRONT;
        const int h = hex(4, 4);
        Unit* back = make(*planet, h, 1, true, c.back_class);
        Unit* skimmer = make(*planet, h, 1, true, SKIMMER);
        ASSERT_TRUE(back && skimmer);
        ASSERT_TRUE(skimmer->unit_flags & UF_FRONT);
        ASSERT_FALSE(back->unit_flags & UF_FRONT);
        skimmer->damaged = 3;
        draw_unit_label(skimmer, -1);
        // Noted after the damaged skimmer's label is drawn and before the unit behind is served,
        // so any relabelling of the hex by that service shows up as a difference.
        const int label = planet->view->cells[h].label_frame;
        back->type->cost = 60;
        back->destroyed = 2;
        EXPECT_GT(ai_replacements(back, 0), 0);
        EXPECT_EQ(back->destroyed, 0);
        EXPECT_EQ(planet->view->cells[h].label_frame, label);
        EXPECT_TRUE(world_valid());
        kill_unit(back, 1);
        kill_unit(skimmer, 1);
    }
    game_state.flags &= ~GF_SKIMMERS_IN_FRONT;
}

// A computer's repair or replacements are shown (the view drawn again) only where the unit stands
// on the map on screen, whatever map the turn is played on: a machine that shows space while the
// computer's ground war goes on below, or a planet while a ship is served, draws nothing for it.
TEST_F(SupplyTest, AComputersServiceIsShownOnlyWhereItsUnitIsOnScreen) {
    // Counts redraws of the map view. It takes the place of the message recorder in the slot, so
    // no messages are collected in this test.
    struct Draws : MapScreenPort {
        int count = 0;
        void draw_map_view(tactical_map*, int, int, int, int) override { ++count; }
    } draws;
    const test::InstalledPort installed(map_screen_slot, &draws);
    // Stays next to the ship's hex (3, 5) throughout, because a ship is refused replacements
    // without a tender or dock beside it.
    make(space_map, hex(3, 4), 1, false, TENDER);
    const struct {
        const char* name;
        bool in_space;         // the unit served is a ship, else an infantry unit on the planet
        bool planet_on_screen; // else space
        bool drawn;
    } cases[] = {
        {"a unit on the planet on screen", false, true, true},
        {"a ship while the planet is on screen", true, true, false},
        {"a unit on the planet while space is on screen", false, false, false},
    };
    int row = 4;
    for (const auto& c : cases) {
        for (const bool replacements : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (replacements ? ", replacements" : ", repair"));
            // Infantry units are not removed between rounds, so each needs a hex of its own. Steps
            // of two give rows 6 and 8 for the first case, and 14 and 16 for the last.
            row += 2;
            Unit* u = c.in_space ? make(space_map, hex(3, 5), 1, false, CRUISER)
                                 : make(*planet, hex(8, row), 1, true, INFANTRY);
            ASSERT_TRUE(u);
            if (c.in_space) {
                ASSERT_TRUE(game_query.unit_near_tender_or_dock(u));
            }
            u->type->cost = 60;
            // One damaged and one destroyed step give both services something to do, so a missing
            // redraw cannot come from a service that did nothing.
            u->damaged = 1;
            u->destroyed = 1;
            // The computer's turn is played on the planet; the screen shows the planet or space.
            current_map = planet;
            // The current map stays the planet in every case while the view varies. A service that
            // decided by the current map would fail the last case.
            current_view = c.planet_on_screen ? planet->view : space_map.view;
            draws.count = 0;
            EXPECT_GT(replacements ? ai_replacements(u, 0) : ai_repair(u), 0);
            EXPECT_EQ(draws.count > 0, c.drawn);
            // The ship's hex is the same in each round, so it has to be freed; the infantry units
            // may stay.
            if (c.in_space) kill_unit(u, 1);
        }
    }
    world->show(*planet);
}

TEST_F(SupplyTest, ComputerServicesNeedAUnitThatCanAct) {
    Unit* u = make(*planet, hex(4, 4), 1, true, INFANTRY);
    u->damaged = 2;
    // One used move is enough to refuse both services. The unit keeps its damage and its owner
    // pays nothing.
    u->moves_used = 1;
    EXPECT_EQ(ai_repair(u), 0);
    EXPECT_EQ(ai_replacements(u, 0), 0);
    EXPECT_EQ(u->damaged, 2);
    EXPECT_EQ(players[1].prestige, 1000);
}

TEST_F(SupplyTest, ActionsReachTheServicesThroughTheInstalledHooks) {
    Unit* u = make(*planet, hex(4, 4), 1, true, INFANTRY);
    u->type->cost = 60;
    u->type->max_fuel = 4;
    u->fuel = 0;
    u->damaged = 1;
    EXPECT_EQ(unit_actions.repair_unit(u), 1);
    EXPECT_EQ(u->damaged, 0);
    // Being served can end a unit's turn, so the flag is cleared to let the next action start with
    // a unit that can act.
    u->unit_flags &= ~UF_DONE;
    EXPECT_EQ(unit_actions.supply_unit(u, 1, 1), 1);
    EXPECT_EQ(u->fuel, 2);
    // The world's own transport loading resupplies through the lifecycle hook.
    Unit* transport = make(space_map, hex(5, 6), 1, false, TRANSPORT);
    u->fuel = 0;
    load_unit_into_transport(u, transport);
    // The fuel comes from the loading alone: it calls the installed Routes port, which passes the
    // request to unit_actions.supply_unit, and half of the capacity of 4 is loaded.
    EXPECT_EQ(u->fuel, 2);
    EXPECT_TRUE(world_valid());
}

} // namespace
