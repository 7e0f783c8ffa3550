#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <tuple>
#include <vector>

#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A reference of the grid written in columns and rows: odd columns sit half a hex higher, so the
// side neighbours of an odd column are at rows r - 1 and r, of an even column at rows r and r + 1.

struct Grid {
    int w, h;
    int hex(int c, int r) const { return c < 0 || c >= w || r < 0 || r >= h ? -1 : c * h + r; }
    std::array<int, 6> whole(int c, int r) const {
        const int side = c % 2 ? r - 1 : r;
        return {hex(c, r - 1),        hex(c, r + 1),    hex(c - 1, side),
                hex(c - 1, side + 1), hex(c + 1, side), hex(c + 1, side + 1)};
    }
    // The playing area: not column 0 or w - 1, not row 0, and above the lowest row of the column.
    bool playable(int n) const {
        if (n < 0) return false;
        const int c = n / h, r = n % h;
        return c >= 1 && c <= w - 2 && r >= 1 && r <= (c % 2 ? h - 2 : h - 3);
    }
    // Distances from one hex to all, by breadth-first search over whole-map neighbours.
    std::vector<int> distances(int from) const {
        std::vector<int> d(static_cast<size_t>(w * h), -1);
        std::deque<int> queue{from};
        d[static_cast<size_t>(from)] = 0;
        while (!queue.empty()) {
            const int n = queue.front();
            queue.pop_front();
            for (int m : whole(n / h, n % h))
                if (m >= 0 && d[static_cast<size_t>(m)] < 0) {
                    d[static_cast<size_t>(m)] = d[static_cast<size_t>(n)] + 1;
                    queue.push_back(m);
                }
        }
        return d;
    }
    // Distances up to `limit` from one hex, by a breadth-first search that stops at that depth (which
    // is exact within it); the hexes reached go to `reached`, their distances into `dist`, whose
    // other entries stay -1.
    void distances_within(int from, int limit, std::vector<int>& dist, std::vector<int>& reached) const {
        reached.assign(1, from);
        dist[static_cast<size_t>(from)] = 0;
        for (size_t i = 0; i < reached.size(); ++i) {
            const int n = reached[i];
            if (dist[static_cast<size_t>(n)] == limit) continue;
            for (int m : whole(n / h, n % h))
                if (m >= 0 && dist[static_cast<size_t>(m)] < 0) {
                    dist[static_cast<size_t>(m)] = dist[static_cast<size_t>(n)] + 1;
                    reached.push_back(m);
                }
        }
    }
    // The radius scan's hexes in its order: the centre column (down before up at each step), the
    // columns to the right nearest first, then those to the left, each top to bottom; the centre
    // column within rows 1..h - 2, the others within columns 1..w - 2 and rows 1..h - 1.
    std::vector<int> scan(int centre, int radius, const std::vector<int>& dist) const {
        std::vector<int> all(static_cast<size_t>(w * h));
        for (int n = 0; n < w * h; ++n)
            all[static_cast<size_t>(n)] = n;
        return scan_of(centre, radius, dist, all);
    }
    std::vector<int> scan_of(int centre, int radius, const std::vector<int>& dist,
                             const std::vector<int>& hexes) const {
        const int c = centre / h, r = centre % h;
        std::vector<std::tuple<int, int, int, int>> keyed;
        for (int n : hexes) {
            const int d = dist[static_cast<size_t>(n)];
            if (d < 1 || d > radius) continue;
            const int cc = n / h, rr = n % h;
            if (cc == c ? rr < 1 || rr > h - 2 : cc < 1 || cc > w - 2 || rr < 1 || rr > h - 1) continue;
            if (cc == c)
                keyed.emplace_back(0, std::abs(rr - r), rr < r, n);
            else
                keyed.emplace_back(cc > c ? 1 : 2, std::abs(cc - c), rr, n);
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<int> out;
        for (const auto& k : keyed)
            out.push_back(std::get<3>(k));
        return out;
    }
};

MapRecord bare_map(int w, int h) {
    MapRecord m;
    m.magic = MAP_MAGIC;
    m.width = w;
    m.height = h;
    m.last_hex = w * h - 1;
    return m;
}

std::array<int, 6> bordered(const MapRecord& m, int hex) {
    int32_t out[6];
    game_query.hex_neighbours(hex, out, &m);
    return {out[0], out[1], out[2], out[3], out[4], out[5]};
}

std::array<int, 6> whole_map(const MapRecord& m, int hex) {
    int32_t out[6];
    game_query.hex_neighbours_whole_map(hex, out, &m);
    return {out[0], out[1], out[2], out[3], out[4], out[5]};
}

// Map sizes with even and odd widths and heights, thin maps and the largest one.
const std::pair<int, int> sizes[] = {{1, 1},   {2, 2},  {3, 5},  {7, 6},   {9, 8},
                                     {13, 11}, {20, 7}, {4, 23}, {125, 3}, {125, 125}};

// Sources for the distance references: every hex of a small map, a seeded sample of a large one.
std::vector<int> sources(const Grid& g) {
    std::vector<int> s;
    if (g.w * g.h <= 400) {
        for (int n = 0; n < g.w * g.h; ++n)
            s.push_back(n);
        return s;
    }
    std::mt19937 rng(2024);
    for (int n : {0, g.h - 1, g.w * g.h - 1, (g.w - 1) * g.h, (g.w / 2) * g.h + g.h / 2})
        s.push_back(n);
    for (int i = 0; i < 40; ++i)
        s.push_back(std::uniform_int_distribution<int>(0, g.w * g.h - 1)(rng));
    return s;
}

} // namespace

TEST(HexGeometry, WholeMapNeighboursMatchTheGridOnEveryHex) {
    for (auto [w, h] : sizes) {
        const Grid g{w, h};
        const MapRecord m = bare_map(w, h);
        for (int n = 0; n < w * h; ++n)
            ASSERT_EQ(whole_map(m, n), g.whole(n / h, n % h)) << w << "x" << h << " hex " << n;
    }
}

TEST(HexGeometry, BorderedNeighboursKeepToThePlayingArea) {
    for (auto [w, h] : sizes) {
        const Grid g{w, h};
        const MapRecord m = bare_map(w, h);
        for (int n = 0; n < w * h; ++n) {
            const auto got = bordered(m, n);
            const auto all = g.whole(n / h, n % h);
            for (int s = 0; s < 6; ++s) {
                // Whatever the hex, a bordered neighbour is one of its whole-map neighbours in that slot.
                if (got[s] >= 0) {
                    ASSERT_EQ(got[s], all[s]) << w << "x" << h << " hex " << n << " slot " << s;
                }
                // Inside the playing area they are exactly the neighbours that are inside it too.
                if (g.playable(n)) {
                    ASSERT_EQ(got[s], g.playable(all[s]) ? all[s] : -1)
                        << w << "x" << h << " hex " << n << " slot " << s;
                }
            }
        }
    }
}

TEST(HexGeometry, NeighbourEdgeCases) {
    const MapRecord m = bare_map(10, 8);
    const int h = 8;
    // (2, 0): even column, row 0: no up, the upper pair at row 0.
    EXPECT_EQ(bordered(m, 2 * h), (std::array<int, 6>{-1, 2 * h + 1, 1 * h, 1 * h + 1, 3 * h, 3 * h + 1}));
    // (1, 0): odd column, row 0.
    const auto b10 = bordered(m, 1 * h);
    EXPECT_EQ(b10[0], -1);
    EXPECT_EQ(b10[2], -1);
    EXPECT_EQ(b10[3], -1);
    EXPECT_EQ(b10[4], -1);
    // An even column never reaches row h - 2 downwards; an odd one does.
    EXPECT_EQ(bordered(m, 4 * h + (h - 3))[1], -1);
    EXPECT_EQ(bordered(m, 3 * h + (h - 3))[1], 3 * h + (h - 2));
    EXPECT_EQ(whole_map(m, 0), (std::array<int, 6>{-1, 1, -1, -1, h, h + 1}));
}

TEST(HexGeometry, DistanceIsTheShortestPathOnEveryMapSize) {
    for (auto [w, h] : sizes) {
        const Grid g{w, h};
        const MapRecord m = bare_map(w, h);
        for (int from : sources(g)) {
            const auto d = g.distances(from);
            for (int to = 0; to < w * h; ++to)
                ASSERT_EQ(hex_distance(&m, from, to), d[static_cast<size_t>(to)])
                    << w << "x" << h << " from " << from << " to " << to;
        }
    }
    EXPECT_EQ(game_query.hex_distance_cr(0, 0, 1, 1), 1);
    EXPECT_EQ(game_query.hex_distance_cr(1, 1, 2, 0), 1);
    EXPECT_EQ(game_query.hex_distance_cr(0, 0, 2, 1), 2);
    EXPECT_EQ(game_query.hex_distance_cr(3, 4, 3, 4), 0);
}

TEST(HexGeometry, RadiusScanListsTheRingsInScanOrder) {
    for (auto [w, h] : sizes) {
        const Grid g{w, h};
        const MapRecord m = bare_map(w, h);
        const std::vector<int> radii = w * h > 400 ? std::vector<int>{1, 2, 5, 24} : std::vector<int>{0, 1, 2, 3, 6};
        for (int centre : sources(g)) {
            const auto d = g.distances(centre);
            for (int radius : radii) {
                const int32_t* list = nullptr;
                const int n = game_query.hexes_in_range(&m, centre, radius, &list);
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(std::vector<int>(list, list + n), g.scan(centre, radius, d))
                    << w << "x" << h << " centre " << centre << " radius " << radius;
            }
        }
    }
}

TEST(HexGeometry, RadiusScanAroundEveryHexOfTheLargestMap) {
    const Grid g{MAX_MAP_SIZE, MAX_MAP_SIZE};
    const MapRecord m = bare_map(g.w, g.h);
    std::vector<int> dist(static_cast<size_t>(g.w * g.h), -1), reached;
    for (int radius : {1, 2, 5}) {
        for (int centre = 0; centre < g.w * g.h; ++centre) {
            g.distances_within(centre, radius, dist, reached);
            const int32_t* list = nullptr;
            const int n = game_query.hexes_in_range(&m, centre, radius, &list);
            ASSERT_EQ(std::vector<int>(list, list + n), g.scan_of(centre, radius, dist, reached))
                << "centre " << centre << " radius " << radius;
            for (int x : reached)
                dist[static_cast<size_t>(x)] = -1;
        }
    }
}

TEST(HexGeometry, RadiusOneIsDownUpThenTheRightAndLeftPairs) {
    const MapRecord m = bare_map(10, 8);
    const int centre = 4 * 8 + 3; // even column
    const int32_t* list = nullptr;
    ASSERT_EQ(game_query.hexes_in_range(&m, centre, 1, &list), 6);
    EXPECT_EQ(std::vector<int>(list, list + 6),
              (std::vector<int>{centre + 1, centre - 1, centre + 8, centre + 9, centre - 8, centre - 7}));
}

TEST(HexGeometry, BadHexesAreReportedAndGiveNothing) {
    test::ReportRecorder rec;
    const MapRecord m = bare_map(6, 5);
    EXPECT_EQ(bordered(m, 30), (std::array<int, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(bordered(m, -1), (std::array<int, 6>{-1, -1, -1, -1, -1, -1}));
    int32_t out[6];
    game_query.hex_neighbours_whole_map(3, out, nullptr);
    EXPECT_EQ(hex_distance(&m, 0, 30), 0);
    EXPECT_EQ(hex_distance(&m, -5, 0), 0);
    EXPECT_EQ(hex_distance(nullptr, 0, 0), 0);
    const int32_t* list = nullptr;
    EXPECT_EQ(game_query.hexes_in_range(&m, 30, 2, &list), 0);
    EXPECT_EQ(game_query.hexes_adjacent(&m, 30, 0), 0);
    EXPECT_TRUE(rec.were({89, 89, 3549, 1896, 1897, 3967, 3870, 864}));
}

// ---------------------------------------------------------------------------------------------
// Hex queries over a built world

namespace {

class HexQueries : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        space = &world->space(12, 10);
        planet = &world->planet(10, 9, 5 * 10 + 5, 2);
        world->player(2);
        world->player(4);
        world->landing_zone(*planet, 2 * 9 + 2);
    }
    int at(int c, int r) const { return c * planet->height + r; }
    MapRecord* space = nullptr;
    MapRecord* planet = nullptr;
};

} // namespace

TEST_F(HexQueries, MilitaryComplexCountsWithItsWholeFootprint) {
    const int anchor = at(3, 4);
    Unit* complex = world->unit(*planet, anchor, 2, true, GROUND_CLASS_MILITARY_COMPLEX);
    ASSERT_NE(complex, nullptr);
    EXPECT_TRUE(world_valid());
    // Beyond the right pair: two columns to the right of the anchor.
    Unit* far = world->unit(*planet, at(5, 4), 4, true, 5);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(hex_distance(planet, anchor, far->hex), 2);
    EXPECT_EQ(game_query.units_adjacent(far, complex), 1);
    EXPECT_EQ(game_query.units_adjacent(complex, far), 1);
    EXPECT_EQ(game_query.unit_distance(far, complex), 1);
    EXPECT_EQ(game_query.unit_distance(complex, far), 1);
    EXPECT_EQ(game_query.unit_adjacent_to_hex(complex, at(5, 4)), 1);
    EXPECT_EQ(game_query.unit_adjacent_to_hex(complex, at(6, 4)), 0);
    // Two units stacked in one hex are not next to each other.
    Unit* below = world->unit(*planet, at(7, 2), 4, true, 5);
    Unit* above = world->unit(*planet, at(7, 2), 4, true, 25);
    ASSERT_TRUE(below && above);
    EXPECT_EQ(game_query.units_adjacent(below, above), 0);
    EXPECT_EQ(game_query.unit_distance(below, above), 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexQueries, EnemiesAndCitiesNextToAHex) {
    Unit* mine = world->unit(*planet, at(3, 4), 2, true, 5);
    Unit* enemy_below = world->unit(*planet, at(4, 4), 4, true, 5);
    Unit* enemy_skimmer = world->unit(*planet, at(3, 2), 4, true, 25);
    Unit* my_skimmer = world->unit(*planet, at(3, 4), 2, true, 25);
    ASSERT_TRUE(mine && enemy_below && enemy_skimmer && my_skimmer);
    EXPECT_TRUE(world_valid());
    // Each layer sees the enemies of its own layer only.
    const struct {
        Unit* unit;
        int hex;
        int expected;
    } cases[] = {
        {mine, at(3, 4), 1},       // the ground enemy at (4, 4)
        {mine, at(3, 3), 0},       // next to (3, 2), whose enemy flies above
        {my_skimmer, at(3, 3), 1}, // ... which a skimmer sees
        {my_skimmer, at(3, 5), 0}, // only an own skimmer in the upper slots around
        {mine, at(2, 2), 0},       {my_skimmer, at(2, 2), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(game_query.enemy_adjacent_to_hex(c.unit, c.hex), c.expected) << c.hex;

    world->city(*planet, at(6, 6), 4);
    int city = -1, lz = -1;
    game_query.city_or_lz_adjacent(planet, at(6, 5), &city, &lz);
    EXPECT_EQ(city, 1);
    EXPECT_EQ(lz, 0);
    game_query.city_or_lz_adjacent(planet, at(2, 2), &city, &lz); // the landing zone's own hex
    EXPECT_EQ(city, 0);
    EXPECT_EQ(lz, 1);
    game_query.city_or_lz_adjacent(planet, at(8, 1), &city, &lz);
    EXPECT_EQ(city + lz, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexQueries, AttackOnAHexDependsOnLayerClassAndRange) {
    world->show(*planet);
    Unit* infantry = world->unit(*planet, at(3, 4), 2, true, 5);
    Unit* aa = world->unit(*planet, at(5, 4), 2, true, GROUND_CLASS_AA);
    Unit* fighter = world->unit(*planet, at(5, 5), 2, true, 25);
    Unit* support = world->unit(*planet, at(7, 6), 2, true, 24);
    Unit* enemy = world->unit(*planet, at(4, 4), 4, true, 5);
    Unit* enemy_air = world->unit(*planet, at(6, 4), 4, true, 26);
    Unit* far_enemy = world->unit(*planet, at(8, 2), 4, true, 5);
    ASSERT_TRUE(infantry && aa && fighter && support && enemy && enemy_air && far_enemy);
    for (Unit* u : {infantry, aa, fighter, support}) {
        u->unit_flags &= ~UF_DONE;
        u->moves_used = 0;
    }
    aa->type->range = 2;
    const struct {
        Unit* attacker;
        int hex;
        int expected;
    } cases[] = {
        {infantry, at(4, 4), 1}, // a ground enemy next to it
        {infantry, at(6, 4), 0}, // a skimmer is no target for infantry
        {infantry, at(8, 2), 0}, // out of range
        {infantry, at(2, 2), 0}, // an empty hex
        {aa, at(6, 4), 1},       // AA against a skimmer
        {aa, at(4, 4), 0},       // AA never against a ground unit
        {fighter, at(6, 4), 1},  // a fighter against a skimmer next to it
        {fighter, at(4, 4), 0},  // and not against a ground unit elsewhere
        {support, at(6, 4), 0},  // air support never attacks by itself
    };
    for (const auto& c : cases) {
        game_state.selected_unit = c.attacker;
        EXPECT_EQ(game_query.can_attack_hex(c.hex), c.expected)
            << "class " << c.attacker->type->unit_class << " at hex " << c.hex;
    }
    // A unit that has fired its last round, or is done, attacks nothing.
    game_state.selected_unit = infantry;
    infantry->ammo = 0;
    EXPECT_EQ(game_query.can_attack_hex(at(4, 4)), 0);
    infantry->ammo = 3;
    infantry->unit_flags |= UF_DONE;
    EXPECT_EQ(game_query.can_attack_hex(at(4, 4)), 0);
    infantry->unit_flags &= ~UF_DONE;
    // A bomber over an enemy ground unit in its own hex.
    Unit* bomber = world->unit(*planet, at(4, 4), 2, true, 27);
    ASSERT_NE(bomber, nullptr);
    bomber->unit_flags &= ~UF_DONE;
    game_state.selected_unit = bomber;
    EXPECT_EQ(game_query.can_attack_hex(at(4, 4)), 1);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexQueries, ExploredAndVisibleSpaceHexes) {
    world->show(*space);
    game_state.view_player = 0; // race 2
    const int explored = 3 * 10 + 3, unexplored = 7 * 10 + 7, mine = 8 * 10 + 2;
    space->hexes[explored].explored |= 1u << 2;
    ASSERT_NE(world->unit(*space, mine, 2, false, 0), nullptr);
    EXPECT_EQ(game_query.hex_unexplored(unexplored), 1);
    EXPECT_EQ(game_query.hex_unexplored(explored), 0);
    // Computer moves shown: every explored hex, and the viewer's own units, can be seen.
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    EXPECT_EQ(game_query.hex_visible(space, explored), 1);
    EXPECT_EQ(game_query.hex_visible(space, unexplored), 0);
    EXPECT_EQ(game_query.hex_visible(space, mine), 1);
    // Hidden: only the hexes of the visibility set.
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    EXPECT_EQ(game_query.hex_visible(space, explored), 0);
    hexset_set(explored + 1, space->visible_set);
    EXPECT_EQ(game_query.hex_visible(space, explored), 1);
    // A frozen space view reads the saved set instead.
    game_state.saved_visibility = hexset_alloc(HEXSET_MEMBERS);
    set_view_frozen(space->view, 1);
    EXPECT_EQ(game_query.hex_visible(space, explored), 0);
    set_view_frozen(space->view, 0);
    hexset_free(game_state.saved_visibility);
    game_state.saved_visibility = nullptr;
    // Another view shown: nothing is unexplored, and a planet is seen only while shown.
    world->show(*planet);
    EXPECT_EQ(game_query.hex_unexplored(unexplored), 0);
    EXPECT_EQ(game_query.hex_visible(planet, at(1, 1)), 1);
    world->show(*space);
    EXPECT_EQ(game_query.hex_visible(planet, at(1, 1)), 0);
    EXPECT_TRUE(reports.were({3580}));
}

// What the space map draws as unexplored for its viewer: a hex its race explored, a hex one of its
// units holds (a move reaches it before the move is settled and explores it), and, while the picture
// is frozen for a viewer waiting through another side's turn, a hex its sight reaches now.
TEST_F(HexQueries, TheViewerSeesTheHexesItsUnitsHoldAndItsSightReaches) {
    world->show(*space);
    game_state.view_player = 0; // race 2
    const int held = 7 * 10 + 7, theirs = 6 * 10 + 6, sighted = 5 * 10 + 5;
    ASSERT_NE(world->unit(*space, held, 2, false, 0), nullptr);
    ASSERT_NE(world->unit(*space, theirs, 4, false, 0), nullptr);
    EXPECT_EQ(game_query.hex_unexplored(held), 0) << "the viewer's own unit stands there";
    EXPECT_EQ(game_query.hex_unexplored(theirs), 1) << "another race's unit explores nothing for the viewer";
    EXPECT_EQ(game_query.hex_unexplored(sighted), 1);
    game_state.saved_visibility = hexset_alloc(HEXSET_MEMBERS);
    hexset_set(sighted + 1, game_state.saved_visibility);
    EXPECT_EQ(game_query.hex_unexplored(sighted), 1) << "the kept sight counts only while the picture is frozen";
    set_view_frozen(space->view, 1);
    EXPECT_EQ(game_query.hex_unexplored(sighted), 0);
    EXPECT_EQ(game_query.hex_unexplored(theirs), 1);
    set_view_frozen(space->view, 0);
    hexset_free(game_state.saved_visibility);
    game_state.saved_visibility = nullptr;
    EXPECT_EQ(space->hexes[held].explored & (1u << 2), 0u) << "nothing is explored by asking";
}

TEST_F(HexQueries, RaceOfAHexAndAnOwnerlessPlanet) {
    world->show(*space);
    EXPECT_EQ(game_query.race_of_hex(planet->space_hex), 2);
    ASSERT_NE(world->unit(*space, 2 * 10 + 2, 4, false, 0), nullptr);
    EXPECT_EQ(game_query.race_of_hex(2 * 10 + 2), 4);
    EXPECT_EQ(game_query.race_of_hex(2 * 10 + 3), -1);
    planet->owner_race = RACE_NONE;
    EXPECT_EQ(game_query.race_of_hex(planet->space_hex), 7);
    EXPECT_TRUE(reports.were({3588}));
    planet->owner_race = 2;
    world->show(*planet);
    world->city(*planet, at(6, 6), 4);
    ASSERT_NE(world->unit(*planet, at(3, 3), 2, true, 25), nullptr);
    EXPECT_EQ(game_query.race_of_hex(at(6, 6)), 4);
    EXPECT_EQ(game_query.race_of_hex(at(3, 3)), 2);
}

TEST_F(HexQueries, EconomicPlacesOfCities) {
    City* crowded = world->city(*planet, at(3, 4), 2);
    City* near = world->city(*planet, at(5, 4), 2);
    ASSERT_TRUE(crowded && near);
    // Three economic units within two hexes of the first city, one of them a Military Complex whose
    // three hexes all lie in the ring.
    ASSERT_NE(world->unit(*planet, at(3, 2), 2, true, 14), nullptr);
    ASSERT_NE(world->unit(*planet, at(1, 4), 2, true, 18), nullptr);
    ASSERT_NE(world->unit(*planet, at(3, 5), 2, true, GROUND_CLASS_MILITARY_COMPLEX), nullptr);
    EXPECT_TRUE(world_valid());
    EXPECT_EQ(game_query.city_econ_unit_count(crowded), 3);
    // The complex covers two hexes of the second city's ring and counts once.
    EXPECT_EQ(game_query.city_econ_unit_count(near), 1);
    // A full ring adds nothing (not a negative number) to the planet's free places.
    EXPECT_EQ(game_query.planet_econ_unit_count(planet), 1);
}
