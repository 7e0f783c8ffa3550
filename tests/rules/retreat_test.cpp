// Retreat after a ground combat: who falls back (scripted draws for shaken and routed sides), which
// hex a retreating unit takes (neighbour order, the sideways terrain rule), units that stay
// (surrounded, economic), and the world after each move.
#include "rules/retreat.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "rules/combat.h"
#include "rules/movement.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_utils.h"

namespace {

// A seed whose next draws of random_range(1, 10) are the values given.
int seed_for_tenths(const std::vector<int>& values) {
    for (uint32_t seed = 1;; ++seed) {
        uint32_t s = seed;
        bool ok = true;
        for (int v : values) {
            s = random_next_state(s);
            if (1 + random_output(s) % 10 != v) {
                ok = false;
                break;
            }
        }
        if (ok) return static_cast<int>(seed);
    }
}

uint32_t draws() {
    return random_count;
}

class RetreatTest : public test::WorldTest {
public:
    void SetUp() override {
        test::WorldTest::SetUp();
        fresh_world();
    }
    void TearDown() override { test::WorldTest::TearDown(); }
    void fresh_world() {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(6, 6);
        world->player(0, true);
        world->player(1, true);
        planet = &world->planet(10, 10, 7, 1);
        world->landing_zone(*planet, 90);
        world->show(*planet);
    }
    Unit* ground(int hex, int race, int cls = 1) {
        Unit* u = world->unit(*planet, hex, race, true, cls);
        EXPECT_TRUE(u) << "no unit at " << hex;
        return u;
    }
    std::vector<int32_t> neighbours(int hex) {
        int32_t n[6];
        game_query.hex_neighbours(hex, n, planet);
        return {n, n + 6};
    }
    // Units of race 1 on the hexes, to block them.
    void block(std::initializer_list<int> hexes) {
        for (int h : hexes)
            ground(h, 1);
    }
    MapRecord* planet = nullptr;
};

constexpr int RETREAT_CENTRE = 44; // column 4, row 4
constexpr int RETREAT_ABOVE = 43;  // its upper neighbour

} // namespace

TEST_F(RetreatTest, WhoFallsBackAfterTheLosses) {
    // The attacker stands in the centre, the defender above it. Each side's state after the
    // combat: its loss this combat and its steps still fit to fight; the draws of random_range(1, 10)
    // the sides make (attacker first); who moves.
    struct Case {
        const char* what;
        int a_loss, a_fit, d_loss, d_fit;
        std::vector<int> draws;
        bool a_moves, d_moves;
    } cases[] = {
        {"attacker left with one step retreats", 1, 1, 0, 5, {}, true, false},
        {"defender left with one step retreats", 0, 6, 2, 1, {}, false, true},
        {"one fit step but no loss: steady", 0, 1, 0, 5, {}, false, false},
        {"both shaken: nobody moves", 1, 1, 1, 1, {}, false, false},
        {"loss of 3 never draws", 3, 4, 0, 5, {}, false, false},
        {"loss 4 holds on a draw of 6", 4, 4, 0, 5, {6}, false, false},
        {"loss 4 breaks on a draw of 5", 4, 4, 0, 5, {5}, true, false},
        {"loss 8 that breaks is routed and holds", 8, 2, 0, 5, {9}, false, false},
        {"loss 7 that breaks is only shaken", 7, 2, 0, 5, {8}, true, false},
        {"routed attacker holds, steady defender stays too", 9, 1, 0, 5, {1}, false, false},
        {"attacker draws first: breaks, defender holds", 5, 3, 5, 3, {1, 10}, true, false},
        {"attacker draws first: holds, defender breaks", 5, 3, 5, 3, {10, 1}, false, true},
        {"a routed defender keeps a shaken attacker from moving", 1, 1, 9, 1, {1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_world();
        Unit* a = ground(RETREAT_CENTRE, 0);
        Unit* d = ground(RETREAT_ABOVE, 1);
        ASSERT_TRUE(a && d);
        a->damaged = 10 - c.a_fit;
        d->damaged = 10 - c.d_fit;
        CombatResult r;
        r.kind = 1;
        r.occurred = 1;
        r.attacker = a;
        r.defender = d;
        r.damaged_total[0] = c.a_loss;
        r.damaged_total[1] = c.d_loss;
        seed_random(seed_for_tenths(c.draws.empty() ? std::vector<int>{1} : c.draws));
        const uint32_t before = draws();
        combat_ground_retreat(&r);
        EXPECT_EQ(draws() - before, c.draws.size());
        EXPECT_EQ(a->hex != RETREAT_CENTRE, c.a_moves);
        EXPECT_EQ(d->hex != RETREAT_ABOVE, c.d_moves);
        if (c.a_moves) {
            EXPECT_GT(hex_distance(planet, a->hex, d->hex), 1);
        }
        if (c.d_moves) {
            EXPECT_GT(hex_distance(planet, d->hex, a->hex), 1);
        }
        // A unit that fell back has used its turn.
        if (c.a_moves) {
            EXPECT_TRUE(a->unit_flags & UF_DONE);
        }
        if (c.d_moves) {
            EXPECT_TRUE(d->unit_flags & UF_DONE);
        }
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(RetreatTest, TakesTheLastFreeHexFartherAwayInNeighbourOrder) {
    Unit* u = ground(RETREAT_CENTRE, 0);
    Unit* e = ground(RETREAT_ABOVE, 1);
    const std::vector<int32_t> n = neighbours(RETREAT_CENTRE);
    ASSERT_EQ(n[SLOT_UP], RETREAT_ABOVE);
    for (int slot : {SLOT_DOWN, SLOT_LOWER_LEFT, SLOT_LOWER_RIGHT})
        ASSERT_EQ(hex_distance(planet, n[slot], RETREAT_ABOVE), 2);
    for (int slot : {SLOT_UPPER_LEFT, SLOT_UPPER_RIGHT})
        ASSERT_EQ(hex_distance(planet, n[slot], RETREAT_ABOVE), 1);

    EXPECT_EQ(choose_retreat_hex(u, e), n[SLOT_LOWER_RIGHT]);
    block({n[SLOT_LOWER_RIGHT]});
    EXPECT_EQ(choose_retreat_hex(u, e), n[SLOT_LOWER_LEFT]);
    // A lake is no place to go.
    planet->hexes[n[SLOT_LOWER_LEFT]].hex_flags |= HF_LAKE;
    EXPECT_EQ(choose_retreat_hex(u, e), n[SLOT_DOWN]);

    combat_retreat(u, e);
    EXPECT_EQ(u->hex, n[SLOT_DOWN]);
    EXPECT_EQ(planet->hexes[n[SLOT_DOWN]].lower_unit, u);
    EXPECT_EQ(planet->hexes[RETREAT_CENTRE].lower_unit, nullptr);
    EXPECT_TRUE(planet->hexes[u->hex].hex_flags & HF_LOWER_FRONT);
    EXPECT_EQ(u->moves_used, u->type->movement);
    EXPECT_TRUE(world_valid());
}

TEST_F(RetreatTest, SidewaysHexReplacesAChoiceOnWorseGround) {
    // Only "down" is farther; upper-left and upper-right are as far as now. A sideways hex met
    // after "down" replaces it when down is poor ground to stand on, judged against the unit's own.
    struct Case {
        uint32_t down_flags, own_flags;
        bool sideways;
    } cases[] = {
        {0, 0, false},        {HF_RIVER, HF_RIVER, true},      {HF_MOUNTAIN, 0, true}, {HF_MOUNTAIN, HF_RIVER, false},
        {HF_CRATER, 0, true}, {HF_CRATER, HF_MOUNTAIN, false}, {HF_FOREST, 0, true},   {HF_FOREST, HF_CRATER, false},
    };
    Unit* u = ground(RETREAT_CENTRE, 0);
    Unit* e = ground(RETREAT_ABOVE, 1);
    const std::vector<int32_t> n = neighbours(RETREAT_CENTRE);
    block({n[SLOT_LOWER_LEFT], n[SLOT_LOWER_RIGHT]});
    for (const Case& c : cases) {
        planet->hexes[n[SLOT_DOWN]].hex_flags = c.down_flags;
        planet->hexes[RETREAT_CENTRE].hex_flags =
            (planet->hexes[RETREAT_CENTRE].hex_flags & (HF_LOWER_FRONT | HF_UPPER_FRONT)) | c.own_flags;
        EXPECT_EQ(choose_retreat_hex(u, e), c.sideways ? n[SLOT_UPPER_LEFT] : n[SLOT_DOWN])
            << std::hex << c.down_flags << " " << c.own_flags;
    }
}

TEST_F(RetreatTest, StaysWhenOnlySidewaysOrNoHexIsFree) {
    Unit* u = ground(RETREAT_CENTRE, 0);
    Unit* e = ground(RETREAT_ABOVE, 1);
    const std::vector<int32_t> n = neighbours(RETREAT_CENTRE);
    // Only the sideways hexes are free: with nothing chosen yet they are not taken.
    block({n[SLOT_DOWN], n[SLOT_LOWER_LEFT], n[SLOT_LOWER_RIGHT]});
    u->unit_flags &= ~UF_DONE;
    EXPECT_EQ(choose_retreat_hex(u, e), -1);
    combat_retreat(u, e);
    EXPECT_EQ(u->hex, RETREAT_CENTRE);
    block({n[SLOT_UPPER_LEFT], n[SLOT_UPPER_RIGHT]});
    combat_retreat(u, e);
    EXPECT_EQ(u->hex, RETREAT_CENTRE);
    EXPECT_EQ(u->unit_flags & UF_DONE, 0u);
    EXPECT_TRUE(world_valid());
}

TEST_F(RetreatTest, EconomicUnitsNeverRetreat) {
    Unit* factory = ground(RETREAT_CENTRE, 0, 16);
    Unit* e = ground(RETREAT_ABOVE, 1);
    ASSERT_TRUE(factory->type->econ);
    combat_retreat(factory, e);
    EXPECT_EQ(factory->hex, RETREAT_CENTRE);
    EXPECT_EQ(choose_retreat_hex(factory, e), -1);
    EXPECT_TRUE(world_valid());
}

TEST_F(RetreatTest, SkimmerFallsBackInTheUpperSlotUnderAGroundUnit) {
    Unit* sk = ground(RETREAT_CENTRE, 0, 23);
    Unit* e = ground(RETREAT_ABOVE, 1);
    ASSERT_TRUE(sk->unit_flags & UF_UPPER);
    const std::vector<int32_t> n = neighbours(RETREAT_CENTRE);
    // A friendly tank on the hex it falls back to: the skimmer comes to the front over it.
    Unit* tank = ground(n[SLOT_LOWER_RIGHT], 0);
    combat_retreat(sk, e);
    ASSERT_EQ(sk->hex, n[SLOT_LOWER_RIGHT]);
    const HexState& h = planet->hexes[sk->hex];
    EXPECT_EQ(h.upper_unit, sk);
    EXPECT_EQ(h.lower_unit, tank);
    EXPECT_TRUE(h.hex_flags & HF_UPPER_FRONT);
    EXPECT_FALSE(h.hex_flags & HF_LOWER_FRONT);
    EXPECT_TRUE(sk->unit_flags & UF_FRONT);
    EXPECT_TRUE(world_valid());
}

TEST_F(RetreatTest, BadArgumentsAreReportedAndNothingMoves) {
    Unit* u = ground(RETREAT_CENTRE, 0);
    combat_retreat(nullptr, u);
    combat_retreat(u, nullptr);
    EXPECT_EQ(u->hex, RETREAT_CENTRE);
    EXPECT_TRUE(reports.saw(3395));
    EXPECT_TRUE(reports.saw(3397));
    reports.clear();
    // A space combat never leads to a retreat.
    Unit* e = ground(RETREAT_ABOVE, 1);
    u->damaged = 9;
    CombatResult r;
    r.kind = 0;
    r.attacker = u;
    r.defender = e;
    r.damaged_total[0] = 1;
    combat_ground_retreat(&r);
    EXPECT_EQ(u->hex, RETREAT_CENTRE);
    EXPECT_TRUE(world_valid());
}

namespace {

int soak_retreats = 0;

// One seeded run of ground combats between neighbours of two races on a crowded planet, with the
// retreats they cause; the world is validated after every combat. Returns a trace of the run.
std::vector<int> combat_soak(test::WorldBuilder& world, MapRecord& planet, int seed,
                             const std::function<::testing::AssertionResult()>& valid) {
    std::vector<int> trace;
    for (int c = 2; c <= 7; ++c)
        for (int r = 2; r <= 7; ++r)
            world.unit(planet, c * planet.height + r, (c + r) % 2, true, 1 + (c * 3 + r) % 3);
    seed_random(seed);
    for (int round = 0; round < 120; ++round) {
        std::vector<std::pair<Unit*, Unit*>> pairs;
        for (Unit* a = planet.units; a; a = a->next_on_map)
            for (Unit* d = planet.units; d; d = d->next_on_map)
                if (a->type->race != d->type->race && game_query.units_adjacent(a, d)) pairs.emplace_back(a, d);
        if (pairs.empty()) break;
        auto [a, d] = pairs[static_cast<size_t>(random_range(0, static_cast<int>(pairs.size()) - 1))];
        trace.push_back(a->hex);
        trace.push_back(d->hex);
        // Counts the combats after which a surviving unit fell back (combat itself moves no one).
        const int ha = a->hex, hd = d->hex;
        combat_attack(a, d, 1);
        if ((is_live_unit(a) && a->hex != ha) || (is_live_unit(d) && d->hex != hd)) ++soak_retreats;
        EXPECT_TRUE(valid()) << "after combat " << round;
        for (Unit* u = planet.units; u; u = u->next_on_map) {
            trace.push_back(u->hex);
            trace.push_back(u->damaged + u->destroyed * 100);
        }
    }
    trace.push_back(static_cast<int>(random_count));
    trace.push_back(static_cast<int>(random_checksum));
    return trace;
}

} // namespace

TEST_F(RetreatTest, SeededCombatSoakIsValidAndReproducible) {
    std::vector<int> runs[2];
    for (std::vector<int>& run : runs) {
        fresh_world();
        soak_retreats = 0;
        random_info(nullptr, nullptr, nullptr, 1);
        run = combat_soak(*world, *planet, 4242, [this] { return world_valid(); });
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_GT(runs[0].size(), 200u);
    EXPECT_GT(soak_retreats, 0);
}
