// Movement costs and the reachable-hex search, checked against a plain shortest-path search over
// random maps with terrain, zones of control and stacking.
#include "rules/movement.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <vector>

#include "rules/path_move.h"
#include "rules/rules_engine.h"
#include "tests/rules/random_space_map.h"
#include "tests/rules/units_where_they_fit.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// The space class that the random fleets use in place of class 7, so that the drawn classes are 0
// to 6 and 15.
constexpr int SPACE_SUBETHER = 15;

// Each vector has one entry per hex, indexed by hex number, and works as a set of flags: nonzero
// means yes. reference_layers fills them for one mover, and reference_reachable turns them into
// entry and stop rules.
struct Layers {
    std::vector<int> lower_enemy_known; // an enemy the mover knows of in the lower slot
    std::vector<int> upper_enemy;
    std::vector<int> economic;
    std::vector<int> stop_lower; // next to a known enemy of the lower layer (the last one decides)
    std::vector<int> stop_upper; // next to an enemy skimmer
};

// The race is a bit number in the explored mask, so it must not be negative or reach the mask's
// width; nothing here checks it.
bool explored_by(const HexState& h, int race) {
    return (h.explored >> race) & 1u;
}

// What the units of the map mean to the mover, worked out unit by unit.
Layers reference_layers(const Unit* mover) {
    const MapRecord* map = mover->map;
    const int n = map->last_hex + 1;
    Layers l{std::vector<int>(n), std::vector<int>(n), std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
    std::vector<int> zoc_lower(n), zoc_known(n);
    // The order of the map's unit list matters, because a later unit can overwrite what an earlier
    // one wrote to zoc_known.
    for (const Unit* v = map->units; v; v = v->next_on_map) {
        int32_t nb[6];
        bordered_neighbours(map->width, map->height, v->hex, nb);
        const bool ground = v->type->ground;
        const bool upper = v->unit_flags & UF_UPPER;
        // A military complex covers three hexes: its own and its neighbours 4 and 5, either of
        // which may lie off the map as -1.
        const bool complex = ground && v->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
        // Marked before the owner is looked at, so the mover's own economic units bar a ground
        // unit just as an enemy's do.
        if (ground && v->type->econ) l.economic[v->hex] = 1;
        if (complex)
            for (int s : {4, 5})
                if (nb[s] >= 0) l.economic[nb[s]] = 1;
        if (v->owner == mover->owner) continue;
        bool known = ground;
        // Ground enemies are known without a test. A space unit counts as known only on the space
        // map, in a hex that is in the visible set and also detected by subether. The visible set
        // is asked with the hex number plus one.
        if (!ground)
            known = map == &space_map && hexset_test(v->hex + 1, map->visible_set) &&
                    game_query.subether_detected(v->hex, 0);
        // An enemy in the lower slot that is not known leaves no mark, so the plan may lead
        // straight through its hex.
        if (upper)
            l.upper_enemy[v->hex] = 1;
        else if (known) {
            l.lower_enemy_known[v->hex] = 1;
            if (complex)
                for (int s : {4, 5})
                    if (nb[s] >= 0) l.lower_enemy_known[nb[s]] = 1;
        }
        // Economic units exert no zone of control, yet the hexes they occupy have already been
        // marked above.
        if (v->type->econ) continue;
        for (int x : nb) {
            if (x < 0) continue;
            if (upper)
                l.stop_upper[x] = 1;
            else
                zoc_lower[x] = 1;
            // Assigned, not accumulated: if a known enemy and then an unseen one border the same
            // hex, the entry goes from 1 to 0 and the hex does not stop the mover, although the
            // known enemy is still there.
            zoc_known[x] = known;
        }
    }
    // Both marks are needed. An enemy skimmer sets zoc_known without zoc_lower, so on its own it
    // does not stop a unit of the lower layer.
    for (int h = 0; h < n; ++h)
        l.stop_lower[h] = zoc_lower[h] && zoc_known[h];
    return l;
}

// The movement cost of entering a hex while planning, written out from the terrain tables.
int reference_cost(const Unit* u, int hex) {
    const MapRecord* map = u->map;
    const HexState& h = map->hexes[hex];
    const int allow = u->type->movement, race = u->type->race;
    // All the moves left, but at least 1: allowance 5 with 1 spent gives 4, allowance 6 with 9
    // spent gives 1.
    const int left1 = std::max(allow - u->moves_used, 1);
    // Slow terrain is capped by the full allowance, not by what is left. A unit with allowance 1
    // pays 1 and can still enter, while one with allowance 5 and a single move left is asked for 2
    // and cannot.
    const int slow2 = std::max(std::min(allow, 2), 1), slow3 = std::max(std::min(allow, 3), 1);
    const uint32_t f = h.hex_flags;
    if (map == &space_map) {
        // Must come before the terrain tests: an unexplored hex costs a plain 1, whatever lies in
        // it.
        if (!explored_by(h, race)) return 1;
        bool gravity = false;
        if (f & HF_NEAR_BLACK_HOLE) {
            int32_t nb[6];
            bordered_neighbours(map->width, map->height, hex, nb);
            for (int x : nb)
                if (x >= 0 && (map->hexes[x].hex_flags & HF_BLACK_HOLE)) {
                    // The first black hole among the neighbours decides, and the break keeps a
                    // second one from changing the answer. Without knowledge of that hole the hex
                    // is priced by its terrain.
                    gravity = explored_by(map->hexes[x], race);
                    break;
                }
        }
        if ((f & (HF_RIFT | HF_PLANET | HF_ASTEROID)) && !gravity) return left1;
        // Gravity goes before nebula and cloud: with allowance 5 and 4 moves left, a nebula beside
        // a known hole costs 4 and not 2.
        if (gravity) return left1;
        if (f & (HF_NEBULA | HF_CLOUD)) return slow2;
        // More than the largest allowance these searches are given, 60, so no path can pay for it.
        if (f & HF_BLACK_HOLE) return 100;
        return 1;
    }
    // Asked before the planet's terrain, so a skimmer pays 1 over forest, mountain, river and
    // crater alike.
    if (u->unit_flags & UF_UPPER) return 1;
    if (f & HF_FOREST) return slow2;
    if (f & (HF_MOUNTAIN | HF_RIVER)) return left1;
    if (f & HF_CRATER) return slow3;
    return 1;
}

// Dijkstra over the same entry and stop rules; -1 for hexes not reachable this turn.
std::vector<int> reference_reachable(const Unit* u) {
    const MapRecord* map = u->map;
    const Layers l = reference_layers(u);
    const bool ground = u->type->ground, skimmer = ground && (u->unit_flags & UF_UPPER);
    // Stops at 0 where reference_cost stops at 1. As every step costs at least 1, a unit with
    // nothing left reaches nothing.
    const int left = std::max(u->type->movement - u->moves_used, 0);
    std::vector<int> dist(map->last_hex + 1, -1);
    using Item = std::pair<int, int>;
    // std::greater puts the smallest cost on top; equal costs come out by hex number, which does
    // not affect the distances.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[u->hex] = 0;
    queue.push({0, u->hex});
    while (!queue.empty()) {
        auto [d, cur] = queue.top();
        queue.pop();
        // A hex found again at a lower cost is pushed a second time instead of being updated in
        // the queue. The older entry surfaces later with a cost that no longer matches and is
        // dropped here.
        if (d != dist[cur]) continue;
        // A stop hex keeps the distance it was entered with but is not expanded, so a path may end
        // there and not pass. The start is exempt, otherwise a unit beginning its turn beside an
        // enemy could not move at all.
        if (cur != u->hex && (skimmer ? l.upper_enemy[cur] || l.stop_upper[cur] : l.stop_lower[cur])) continue;
        int32_t nb[6];
        bordered_neighbours(map->width, map->height, cur, nb);
        for (int x : nb) {
            if (x < 0 || x == u->hex) continue;
            const uint32_t f = map->hexes[x].hex_flags;
            if (skimmer ? l.upper_enemy[x] : l.lower_enemy_known[x]) continue;
            // Only a planet the race has explored is barred to space units; an unexplored one is
            // entered at cost 1 like any unknown hex.
            if (!ground && (f & HF_PLANET) && explored_by(map->hexes[x], u->type->race)) continue;
            // Lakes and economic hexes bar the lower layer only, whereas the landing zone below
            // bars skimmers as well.
            if (ground && !skimmer && ((f & HF_LAKE) || l.economic[x])) continue;
            if (ground && (f & HF_LANDING_ZONE)) continue;
            // Terrain that takes all remaining moves is priced from the moves left at the start,
            // not along the path. With 6 left a mountain costs 6, so it is reachable as a first
            // step, but after one clear hex the sum is 7 and it is refused.
            const int nd = d + reference_cost(u, x);
            if (nd > left || (dist[x] >= 0 && nd >= dist[x])) continue;
            dist[x] = nd;
            queue.push({nd, x});
        }
    }
    // The search does not flag the start as reachable, so the distance 0 that seeded the queue
    // must not be compared.
    dist[u->hex] = -1;
    return dist;
}

// The world test resets the movement state whenever its world is made or freed.
class MovementTest : public test::WorldTest {
protected:
    // The mover's type gets the allowance; the mover has used nothing and is fully fuelled.
    void ready(Unit* u, int allowance, int fuel = 99) {
        // The allowance is stored in the type, not in the unit, so it applies to whatever else
        // shares that type.
        u->type->movement = allowance;
        u->type->max_fuel = 99;
        u->moves_used = 0;
        u->fuel = fuel;
    }

    // Checks the table against the reference and the recorded paths against the costs.
    void expect_matches_reference(Unit* u, const char* what) {
        // The table must come from a selection of this same unit, with the map and the unit
        // unchanged since, because the reference reads their present state.
        const std::vector<int> want = reference_reachable(u);
        int mismatches = 0;
        for (int h = 0; h <= u->map->last_hex && mismatches < 5; ++h) {
            const bool reachable = move_cells[h].cell_flags & MC_REACHABLE;
            // Costs are compared for reachable hexes only: the table can also hold the cost of a
            // hex that was too dear to enter.
            if (reachable != (want[h] >= 0) || (reachable && move_cells[h].cost != want[h])) {
                ++mismatches;
                ADD_FAILURE() << what << ": hex " << h << " search " << reachable << "/" << int(move_cells[h].cost)
                              << " reference " << want[h];
            }
            if (!reachable) continue;
            // Walking back along pred sums exactly the recorded cost and fuel.
            int cost = 0, fuel = 0, at = h, steps = 0;
            // The step limit is the number of hexes on the map, so a loop in pred ends as a
            // failure instead of hanging the test.
            while (at != u->hex && steps++ <= u->map->last_hex) {
                int f = 0;
                cost += hex_move_cost(u, at, &f, 0);
                fuel += f;
                at = move_cells[at].pred;
            }
            EXPECT_EQ(at, u->hex) << what << ": broken chain from " << h;
            EXPECT_EQ(cost, move_cells[h].cost) << what << ": hex " << h;
            EXPECT_EQ(fuel, move_cells[h].fuel_cost) << what << ": hex " << h;
            // reference_reachable knows nothing of fuel, so this is where the fuel limit is
            // checked; the default of 99 keeps fuel from cutting the search short.
            EXPECT_LE(fuel, u->fuel);
        }
    }
};

// A planet with random terrain and random units of two players; the mover is a ground unit or a
// skimmer of player 0.
void fill_planet(MapRecord& p, std::mt19937& rng, test::WorldBuilder& w) {
    const uint32_t terrain[] = {0, 0, 0, 0, HF_FOREST, HF_MOUNTAIN, HF_RIVER, HF_CRATER, HF_LAKE, HF_LANDING_ZONE};
    for (int h = 0; h <= p.last_hex; ++h)
        p.hexes[h].hex_flags |= terrain[rng() % 10];
    // An upper bound: draws that land on a lake or landing zone, or that do not fit, are not
    // replaced.
    const int units = (p.last_hex + 1) / 12;
    for (int i = 0; i < units; ++i) {
        const int hex = static_cast<int>(rng() % (p.last_hex + 1));
        if (p.hexes[hex].hex_flags & (HF_LAKE | HF_LANDING_ZONE)) continue;
        const int kind = static_cast<int>(rng() % 10);
        // Kinds 0 to 4 give class 5, kinds 5 and 6 a class from 23 to 28, kinds 7 and 8 classes 14
        // and 15, and kind 9 class 21.
        const int cls = kind < 5 ? 5 : kind < 7 ? 23 + static_cast<int>(rng() % 6) : kind < 9 ? 14 + kind - 7 : 21;
        test::unit_where_it_fits(w, p, hex, static_cast<int>(rng() % 2), true, cls);
    }
}

TEST_F(MovementTest, PlanetSearchMatchesShortestPaths) {
    for (int seed = 1; seed <= 40; ++seed) {
        // The old world is freed first: assigning a new builder directly would construct it while
        // the old one still existed.
        world.reset();
        reset_movement_state();
        world = std::make_unique<test::WorldBuilder>();
        // Seeded anew each round, so a failing seed gives the same map without the rounds before
        // it.
        std::mt19937 rng(seed);
        const int size = seed % 10 == 0 ? 125 : 12 + static_cast<int>(rng() % 30);
        world->space(10, 10);
        MapRecord& p = world->planet(size, size, 44, 0);
        world->player(0);
        world->player(1);
        fill_planet(p, rng, *world);
        // The mover stands on a clear hex; a skimmer every third seed.
        const bool skim = seed % 3 == 0;
        Unit* u = nullptr;
        for (int tries = 0; !u && tries < 1000; ++tries) {
            const int hex = static_cast<int>(rng() % (p.last_hex + 1));
            if (p.hexes[hex].hex_flags & (HF_LAKE | HF_LANDING_ZONE)) continue;
            u = test::unit_where_it_fits(*world, p, hex, 0, true, skim ? 25 : 5);
        }
        ASSERT_NE(u, nullptr);
        // Every tenth round pairs the 125 by 125 map with 60 moves for a long search; the others
        // get 1 to 12.
        ready(u, seed % 10 == 0 ? 60 : 1 + static_cast<int>(rng() % 12));
        // The map must be shown before selecting, since hex_move_cost reports and refuses hexes of
        // a map that is not shown.
        world->show(p);
        reports.clear();
        mvmnt_select_unit(u, 0);
        EXPECT_EQ(movement_unit, u);
        EXPECT_TRUE(move_cells[u->hex].cell_flags & MC_START);
        expect_matches_reference(u, ("planet seed " + std::to_string(seed)).c_str());
        // No planet's search comes near the work stack's size that is reported.
        EXPECT_TRUE(reports.were({})) << "seed " << seed;
    }
}

TEST_F(MovementTest, SpaceSearchMatchesShortestPaths) {
    for (int seed = 1; seed <= 40; ++seed) {
        world.reset();
        reset_movement_state();
        world = std::make_unique<test::WorldBuilder>();
        // The offset gives the space maps other random sequences than the planets with the same
        // seed number.
        std::mt19937 rng(1000 + seed);
        const int size = seed % 10 == 0 ? 125 : 12 + static_cast<int>(rng() % 30);
        MapRecord& s = test::random_space_map(*world, rng, size);
        for (int i = 0; i < (s.last_hex + 1) / 15; ++i) {
            const int hex = static_cast<int>(rng() % (s.last_hex + 1));
            const int cls = static_cast<int>(rng() % 8);
            test::unit_where_it_fits(*world, s, hex, static_cast<int>(rng() % 2), false,
                                     cls == 7 ? SPACE_SUBETHER : cls);
        }
        Unit* u = nullptr;
        for (int tries = 0; !u && tries < 1000; ++tries)
            u = test::unit_where_it_fits(*world, s, static_cast<int>(rng() % (s.last_hex + 1)), 0, false, 1);
        ASSERT_NE(u, nullptr);
        ready(u, seed % 10 == 0 ? 60 : 1 + static_cast<int>(rng() % 12));
        world->show(s);
        reports.clear();
        mvmnt_select_unit(u, 0);
        expect_matches_reference(u, ("space seed " + std::to_string(seed)).c_str());
    }
}

} // namespace

namespace {

// Small fixed cases on an empty 20 by 20 space map that is already shown, with players 0 and 1
// present.
class MovementCostTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        world->space(20, 20);
        world->player(0);
        world->player(1);
        world->show(space_map);
    }
    void TearDown() override {
        // Done before the base class frees the world, while the selected unit and its map still
        // exist.
        reset_movement_state();
        // The flags are global, so an assertion that ends a test early would otherwise leave
        // examine mode on for the next one.
        game_state.flags2 &= ~GF2_FROM_EXAMINE;
        test::WorldTest::TearDown();
    }
    // Hexes are numbered down the columns, so hex(4, 5) is 85. It holds only for maps 20 rows
    // high.
    static int hex(int column, int row) { return column * 20 + row; }
};

TEST_F(MovementCostTest, SpaceCostsForPlanningAndForTheRealStep) {
    Unit* u = world->unit(space_map, hex(4, 5), 0, false, 1);
    ASSERT_TRUE(u);
    u->type->movement = 5;
    u->moves_used = 1; // 4 left
    const int bh = hex(8, 8);
    space_map.hexes[bh].hex_flags |= HF_BLACK_HOLE;
    const int ring = hex(8, 7); // the black hole's upper neighbour
    space_map.hexes[ring].hex_flags |= HF_NEAR_BLACK_HOLE | HF_NEBULA;
    // The two explored fields are masks written straight into the hexes; 1 sets bit 0, the mover's
    // race.
    struct Case {
        const char* what;
        int hex;
        uint32_t explored_ring, explored_hole;
        int actual, cost, fuel;
    } cases[] = {
        {"unexplored, planning", ring, 0, 0, 0, 1, 1},
        {"explored ring, hole unknown: by terrain", ring, 1, 0, 0, 2, 2},
        {"explored ring and hole: gravity", ring, 1, 1, 0, 4, 10},
        {"real step always feels gravity", ring, 0, 0, 1, 4, 10},
        {"black hole", bh, 1, 1, 0, MOVE_COST_IMPASSABLE, FUEL_COST_IMPASSABLE},
    };
    // With allowance 5 and 4 moves left, the nebula costs min(5, 2) = 2 by terrain and all 4 under
    // gravity. Fuel follows the cost except under gravity, where it is 10.
    for (const Case& c : cases) {
        space_map.hexes[ring].explored = c.explored_ring;
        space_map.hexes[bh].explored = c.explored_hole;
        // Starts at a value no case expects, so a call that leaves the fuel unwritten fails.
        int fuel = -1;
        EXPECT_EQ(hex_move_cost(u, c.hex, &fuel, c.actual), c.cost) << c.what;
        EXPECT_EQ(fuel, c.fuel) << c.what;
    }
    // A unit with no allowance pays at least one point everywhere.
    u->type->movement = 0;
    // The hole is hidden again so that the nebula rule applies: min(0, 2) is 0 and is raised to 1.
    space_map.hexes[ring].explored = 1;
    space_map.hexes[bh].explored = 0;
    int fuel = 0;
    EXPECT_EQ(hex_move_cost(u, ring, &fuel, 0), 1);
    // Bad arguments are reported and cost what cannot be paid.
    reports.clear();
    EXPECT_EQ(hex_move_cost(u, -1, &fuel, 0), MOVE_COST_IMPASSABLE);
    EXPECT_EQ(hex_move_cost(nullptr, ring, &fuel, 0), MOVE_COST_IMPASSABLE);
    EXPECT_TRUE(reports.saw(3762));
}

TEST_F(MovementCostTest, ExamineModeAndStationaryUnitsReachNothing) {
    world->explore_all(0);
    Unit* u = world->unit(space_map, hex(4, 5), 0, false, 1);
    ASSERT_TRUE(u);
    u->type->movement = 6;
    u->moves_used = 0;
    game_state.flags2 |= GF2_FROM_EXAMINE;
    mvmnt_select_unit(u, 0);
    // The one highlighted hex is the unit's own, which is highlighted even when no step can be
    // paid.
    EXPECT_EQ(highlight_count, 1);
    game_state.flags2 &= ~GF2_FROM_EXAMINE;
    mvmnt_select_unit(u, 0);
    EXPECT_GT(highlight_count, 1);
    u->moves_used = 9; // more than the allowance: nothing left, nothing reachable
    mvmnt_select_unit(u, 0);
    EXPECT_EQ(highlight_count, 1);
}

// Killing a unit of the player to move clears the movement selection with its highlight, and the
// highlight mode; the world reaches both through the rules port. Without the rules (the null port)
// the world alone leaves them as they were.
TEST_F(MovementCostTest, KillingTheMoversUnitClearsTheSelectionItsHighlightAndTheHighlightMode) {
    world->explore_all(0);
    space_map.turn_order[0] = 0;
    space_map.turn_position = 0; // player 0 moves
    tactical_map* view = space_map.view;
    // The null port goes first; the end of its round clears the leftovers by hand, so the second
    // round starts from the same state.
    for (const bool rules_installed : {false, true}) {
        SCOPED_TRACE(rules_installed ? "rules port installed" : "null rules port");
        rules_slot.install(rules_installed ? &rules_engine() : nullptr);
        Unit* u = world->unit(space_map, hex(4, 5), 0, false, 1);
        ASSERT_TRUE(u);
        u->type->movement = 6;
        u->moves_used = 0;
        mvmnt_select_unit(u, 0);
        // Set by hand because both rounds expect kill_unit to clear it, with or without the rules.
        game_state.selected_unit = u;
        set_view_highlight_mode(view, 2);
        const int highlighted = count_highlighted_cells(view);
        // More than the start hex must be lit, or the later count of 0 would prove little.
        ASSERT_GT(highlighted, 1);
        ASSERT_TRUE(view->view_flags & VIEW_HIGHLIGHT_MOVES);

        kill_unit(u, 0);
        EXPECT_EQ(game_state.selected_unit, nullptr);
        if (rules_installed) {
            EXPECT_EQ(count_highlighted_cells(view), 0);
            EXPECT_EQ(highlight_count, 0);
            EXPECT_EQ(highlight_view, nullptr);
            EXPECT_EQ(movement_unit, nullptr);
            EXPECT_FALSE(view->view_flags & VIEW_HIGHLIGHT_MOVES);
        } else {
            EXPECT_EQ(count_highlighted_cells(view), highlighted);
            // Only the pointer is compared; the unit has been killed and must not be read through
            // it.
            EXPECT_EQ(movement_unit, u);
            EXPECT_TRUE(view->view_flags & VIEW_HIGHLIGHT_MOVES);
            // Clear what the world alone left, for the second round.
            mvmnt_unselect();
            set_view_highlight_mode(view, 1);
        }
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(MovementCostTest, MilitaryComplexHighlightsItsThreeHexesAndReachesNothing) {
    MapRecord& p = world->planet(20, 20, 44, 0);
    world->landing_zone(p, hex(17, 17));
    world->show(p);
    Unit* complex = world->unit(p, hex(6, 6), 0, true, GROUND_CLASS_MILITARY_COMPLEX);
    ASSERT_TRUE(complex);
    mvmnt_select_unit(complex, 0);
    // Its own hex and its neighbours 4 and 5, all on the map at this position.
    EXPECT_EQ(highlight_count, 3);
    for (int h = 0; h <= p.last_hex; ++h)
        EXPECT_FALSE(move_cells[h].cell_flags & MC_REACHABLE) << h;
}

} // namespace
