// Placement hex sets: the placement scan and its terrain rules, the Military Complex fit, the
// placement sets of every kind of unit against a brute-force reference on random worlds, the
// landing ring, and the computer players' listing that leaves the map's own set alone.
#include "rules/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "rules/rules_engine.h"
#include "shell/palette.h"
#include "shell/shape_draw.h"
#include "tests/rules/units_where_they_fit.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_utils.h"

namespace {

using test::sample_class::BIODOME;
using test::sample_class::CRUISER;
using test::sample_class::INFANTRY;
using test::sample_class::MILITIA;
using test::sample_class::SKIMMER;
using test::sample_class::SPACE_DOCK;
// Two unit classes the rules below single out. The hexes around a 19 take militia. A 21 covers
// three hexes, its anchor and the two to the right, and other non-economic ground units are placed
// around it.
constexpr int PLACEMENT_FACTORY = 19, COMPLEX = 21;

// Gives null when the builder has no type for the combination, so callers assert on the result
// before they use it.
const UnitType* type_of(int race, bool ground, int unit_class) {
    const int i = test::WorldBuilder::type_index(race, ground, unit_class);
    return i >= 0 ? &unit_types[i] : nullptr;
}

// Reads the bits directly, so that the comparison does not lean on the listing code under test.
// Hex h is bit h & 31 of word h >> 5: hex 37 is bit 5 of word 1. A null set counts as empty, and
// the result is ordered by hex number.
std::set<int> members(const HexSet* set) {
    std::set<int> out;
    if (!set) return out;
    for (int h = 0; h < MAX_HEXES; ++h)
        if (set->words[h >> 5] & (1u << (h & 31))) out.insert(h);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The reference, written from the rules as stated, by brute force over whole columns.

bool ref_placeable(const MapRecord& m, int h, bool strict) {
    // Both unit slots must be empty. Cities, landing zones, water and planets refuse a unit in
    // either mode, while rough ground refuses it only in a strict scan.
    const HexState& s = m.hexes[h];
    if (s.lower_unit || s.upper_unit) return false;
    if (s.hex_flags & (HF_CITY | HF_LANDING_ZONE | HF_LAKE | HF_RIVER | HF_PLANET)) return false;
    return !strict || !(s.hex_flags & (HF_MOUNTAIN | HF_FOREST | HF_CRATER));
}

// Looks at the six neighbours only, not at h itself. A neighbour beyond the map's border comes
// back negative and must be skipped before it is used as an index.
bool ref_city_near(const MapRecord& m, int h) {
    int32_t n[6];
    bordered_neighbours(m.width, m.height, h, n);
    for (int32_t x : n)
        if (x >= 0 && (m.hexes[x].hex_flags & HF_CITY)) return true;
    return false;
}

// A Military Complex is named by its left hex, the anchor, and also covers the anchor's two right
// neighbours. Those two must exist and pass the strict rule whatever the scan's mode, and a city
// must touch at least one of the three hexes. With check_anchor false the caller has already
// tested the anchor under its own strictness.
bool ref_fits(const MapRecord& m, int a, bool check_anchor) {
    if (a < 0) return false;
    if (check_anchor && !ref_placeable(m, a, true)) return false;
    int32_t n[6];
    bordered_neighbours(m.width, m.height, a, n);
    const int ur = n[SLOT_UPPER_RIGHT], lr = n[SLOT_LOWER_RIGHT];
    if (ur < 0 || lr < 0 || !ref_placeable(m, ur, true) || !ref_placeable(m, lr, true)) return false;
    return ref_city_near(m, a) || ref_city_near(m, ur) || ref_city_near(m, lr);
}

// The scan's cells: the centre column's rows 1..height - 2 within the radius; in a side column the
// cells within the radius counted from the top (k), kept while row - radius + k lies in
// 1..height - 3 (row: the centre's), and only those on the map.
std::vector<int> ref_scan(const MapRecord& m, int centre, int radius) {
    std::vector<int> out;
    const int c = centre / m.height, r = centre % m.height;
    // The centre is left out here because ref_mark decides whether to add it. This column is
    // scanned even when it is the first or last of the map, unlike the side columns below.
    for (int y = std::max(1, r - radius); y <= std::min(m.height - 2, r + radius); ++y)
        if (y != r) out.push_back(c * m.height + y);
    for (int col = std::max(1, c - radius); col <= std::min(m.width - 2, c + radius); ++col) {
        if (col == c) continue;
        int k = 0;
        // The walk starts well above the highest cell that can lie within the radius and may run
        // over rows off the map. Those rows still have to be visited, because k counts every cell
        // in reach, on the map or not.
        for (int y = r - 3 * radius - 2; y <= r + 3 * radius + 2; ++y) {
            if (hex_distance_of(c, r, col, y) > radius) continue;
            // The limits apply to this position and not to the row itself, and k advances even for
            // a cell that is then dropped. In an odd side column next to an even centre column the
            // two differ by one, which is why a hex on the map can be passed over.
            const int index = r - radius + k++;
            if (index < 1) continue;
            if (index >= m.height - 2) break;
            if (y >= 1 && y <= m.height - 1) out.push_back(col * m.height + y);
        }
    }
    return out;
}

// The set merges repeats but the count does not: a hex accepted twice in one scan adds two. The
// scan under test returns such a count, so the two are kept apart.
struct RefMarks {
    std::set<int> hexes;
    int count = 0;
    void accept(int h) {
        hexes.insert(h);
        ++count;
    }
};

// Collects what one scan accepts. Marks pile up in out, so several scans can be joined into one
// set. A null type is allowed and means a plain scan without the Military Complex rule.
void ref_mark(const MapRecord& m, int centre, const UnitType* type, int radius, bool skip_centre, bool strict,
              RefMarks& out) {
    const bool complex = type && type->ground && type->unit_class == COMPLEX;
    if (complex) {
        // An anchor two hexes to the left of the centre can still put its right-hand hexes next to
        // the centre, where a scan of radius 1 would miss it. These five anchors are tried
        // whatever the radius, always strictly. With a radius of 2 or more the scan below can meet
        // them again and count them twice.
        int32_t n[6], a[6];
        bordered_neighbours(m.width, m.height, centre, n);
        if (n[SLOT_UPPER_LEFT] >= 0) {
            bordered_neighbours(m.width, m.height, n[SLOT_UPPER_LEFT], a);
            for (int s : {SLOT_UP, SLOT_UPPER_LEFT, SLOT_LOWER_LEFT})
                if (ref_fits(m, a[s], true)) out.accept(a[s]);
        }
        // Only two slots are tried here, because the upper left neighbour of this hex is the lower
        // left neighbour of the one above and has been tried already.
        if (n[SLOT_LOWER_LEFT] >= 0) {
            bordered_neighbours(m.width, m.height, n[SLOT_LOWER_LEFT], a);
            for (int s : {SLOT_DOWN, SLOT_LOWER_LEFT})
                if (ref_fits(m, a[s], true)) out.accept(a[s]);
        }
    }
    // Scanned cells are tested with the caller's strictness, so a loose scan accepts a rough
    // anchor hex, though the two right-hand hexes must still be clear.
    std::vector<int> cells = ref_scan(m, centre, radius);
    if (!skip_centre) cells.push_back(centre);
    for (int h : cells)
        if (ref_placeable(m, h, strict) && (!complex || ref_fits(m, h, false))) out.accept(h);
}

// Joins the scans that make up the placement set of one type for one player. Planets and cities
// are matched by the player's race, units by the player's number. The order of the branches
// matters: ground types are tested as economic first, then as militia, and the rest fall through
// to the last loop.
std::set<int> ref_placement(int player, const UnitType* type, MapRecord& map) {
    RefMarks out;
    const int race = players[player].race;
    if (!type->ground) {
        // Ships ignore the map passed in and go on the space map. A new Space Dock needs an own
        // planet with a built economy and no dock yet, and goes next to it. Any other ship needs
        // an own planet that has a dock, and may appear up to two hexes away.
        for (int i = 0; i < planet_count; ++i) {
            const MapRecord& p = planets[i];
            if (p.owner_race != race) continue;
            if (type->unit_class == SPACE_DOCK) {
                if ((p.planet_flags & PF_ECONOMY_BUILT) && p.space_docks == 0)
                    ref_mark(space_map, p.space_hex, type, 1, true, false, out);
            } else if (p.space_docks > 0) {
                ref_mark(space_map, p.space_hex, type, 2, true, false, out);
            }
        }
        return out.hexes;
    }
    if (type->econ) {
        for (City* c = map.cities; c; c = c->next_on_planet) {
            // The count of economic units near a city is the world's own query.
            if (c->race != race || game_query.city_econ_unit_count(c) >= 2) continue;
            // A city offers its own ring, and each neighbouring hex with an economic unit in its
            // lower slot offers a ring too, so buildings can spread one hex further out. The owner
            // of that unit is not looked at.
            ref_mark(map, c->hex, type, 1, true, true, out);
            int32_t n[6];
            bordered_neighbours(map.width, map.height, c->hex, n);
            for (int32_t h : n)
                if (h >= 0 && map.hexes[h].lower_unit && map.hexes[h].lower_unit->type->econ)
                    ref_mark(map, h, type, 1, true, true, out);
        }
        return out.hexes;
    }
    if (is_militia_class(type->unit_class)) {
        // Militia may stand on rough ground, hence the loose scans: two hexes around a city of the
        // race, but one around the player's own factory.
        for (City* c = map.cities; c; c = c->next_on_planet)
            if (c->race == race) ref_mark(map, c->hex, type, 2, true, false, out);
        for (Unit* u = map.units; u; u = u->next_on_map)
            if (u->owner == player && u->type->unit_class == PLACEMENT_FACTORY)
                ref_mark(map, u->hex, type, 1, true, false, out);
        return out.hexes;
    }
    // The remaining ground units appear next to the player's own Military Complexes. The unit's
    // hex is the anchor, so the two right-hand hexes are scanned as well to cover the whole
    // outline. Overlapping rings merge in the set.
    for (Unit* u = map.units; u; u = u->next_on_map) {
        if (u->owner != player || u->type->unit_class != COMPLEX) continue;
        int32_t n[6];
        bordered_neighbours(map.width, map.height, u->hex, n);
        for (int h : {u->hex, n[SLOT_UPPER_RIGHT], n[SLOT_LOWER_RIGHT]})
            if (h >= 0) ref_mark(map, h, type, 1, true, true, out);
    }
    return out.hexes;
}

// The landing ring: the hexes at distance 1 or 2 inside the radius scan's frame (rows 1..height - 2
// in the centre's column, columns 1..width - 2 and rows 1..height - 1 elsewhere), without cities,
// water, rough terrain or economic units.
std::set<int> ref_landing_ring(const MapRecord& m, int centre) {
    std::set<int> out;
    const int c = centre / m.height, r = centre % m.height;
    for (int h = 0; h <= m.last_hex; ++h) {
        const int hc = h / m.height, hr = h % m.height;
        const int d = hex_distance_of(c, r, hc, hr);
        // Distance 0 is the centre, which is never part of its own ring.
        if (d < 1 || d > 2) continue;
        // The last row is closed only in the centre's own column. On a map 12 rows high, row 11 is
        // refused there but allowed in the side columns.
        if (hc == c ? hr < 1 || hr > m.height - 2 : hc < 1 || hc > m.width - 2 || hr < 1 || hr > m.height - 1) continue;
        const HexState& s = m.hexes[h];
        if (s.hex_flags & (HF_CITY | HF_LAKE | HF_RIVER | HF_MOUNTAIN | HF_FOREST | HF_CRATER)) continue;
        // Only an economic unit in the lower slot blocks a hex. Combat units do not, and landing
        // zones are deliberately absent from the flags above.
        if (s.lower_unit && s.lower_unit->type->econ) continue;
        out.insert(h);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

class PlacementTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        rules_slot.install(&rules_engine());
    }
    // Hexes are numbered down the columns, so the number depends on the height of the map: column
    // 4, row 5 is 53 on a map 12 high but 45 on one 10 high. Always pass the map the hex belongs
    // to.
    int hex(const MapRecord& m, int column, int row) const { return column * m.height + row; }

    // A planet of the given size with terrain, cities, landing zones and units drawn from the seed.
    MapRecord& random_world(uint32_t seed) {
        // Every choice comes from this one generator, so adding, removing or moving a draw changes
        // everything drawn after it for the same seed. pick(n) gives 0 to n - 1.
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        world->space(20, 20);
        world->player(0, true);
        world->player(1, false);
        // Both sides run from 8 to 21, so edges are close to many of the scans and height and
        // width usually differ, which would show up a mix-up of the two.
        const int width = 8 + pick(14), height = 8 + pick(14);
        MapRecord& m = world->planet(width, height, hex(space_map, 5, 5), 0);
        // Three entries in eight are clear ground. Strict scans and the three-hex fit need enough
        // of it to find any hex at all.
        constexpr uint32_t terrain[] = {0, 0, 0, HF_FOREST, HF_MOUNTAIN, HF_CRATER, HF_RIVER, HF_LAKE};
        for (int h = 0; h <= m.last_hex; ++h)
            m.hexes[h].hex_flags |= terrain[pick(8)];
        for (int i = 0; i < 5; ++i)
            world->city(m, pick(m.last_hex + 1), pick(2));
        for (int i = 0; i < 3; ++i) {
            const int h = pick(m.last_hex + 1);
            if (!(m.hexes[h].hex_flags & HF_CITY)) world->landing_zone(m, h);
        }
        // COMPLEX is listed twice to be drawn twice as often, since the sets of ordinary ground
        // units are empty without one.
        constexpr int classes[] = {INFANTRY, MILITIA, BIODOME, 15, PLACEMENT_FACTORY, COMPLEX, COMPLEX, SKIMMER};
        for (int i = 0; i < 30; ++i) {
            const int h = pick(m.last_hex + 1);
            const int cls = classes[pick(8)];
            if (m.hexes[h].hex_flags & (HF_CITY | HF_LANDING_ZONE)) continue;
            test::unit_where_it_fits(*world, m, h, pick(2), true, cls);
        }
        // Space: more planets of both races, with and without docks and a built economy, and ships.
        for (int i = 0; i < 4; ++i) {
            // The columns are 2, 6, 10 and 14, so these planets never share a hex with each other
            // or with the first one in column 5.
            MapRecord& p = world->planet(10, 10, hex(space_map, 2 + 4 * i, 2 + pick(15)), pick(2));
            p.space_docks = pick(2);
            if (pick(2)) p.planet_flags |= PF_ECONOMY_BUILT;
        }
        planets[0].space_docks = pick(2);
        for (int i = 0; i < 25; ++i) {
            const int h = pick(space_map.last_hex + 1);
            if (!(space_map.hexes[h].hex_flags & HF_PLANET))
                test::unit_where_it_fits(*world, space_map, h, pick(2), false, CRUISER);
        }
        return m;
    }
};

TEST_F(PlacementTest, SetsOfEveryKindMatchTheReferenceOnRandomWorlds) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // The old world is destroyed before the next is built. With the assignment alone, the new
        // builder would be constructed while the old one was still alive.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        MapRecord& m = random_world(seed);
        for (int player : {0, 1}) {
            const std::initializer_list<std::pair<bool, int>> kinds = {
                {true, INFANTRY}, {true, MILITIA},     {true, BIODOME}, {true, PLACEMENT_FACTORY},
                {true, COMPLEX},  {false, SPACE_DOCK}, {false, CRUISER}};
            for (auto [ground, cls] : kinds) {
                SCOPED_TRACE(cls);
                const UnitType* t = type_of(players[player].race, ground, cls);
                ASSERT_NE(t, nullptr);
                // The set is not cleared between the kinds. The marking has to start afresh by
                // itself, or the hexes of the kind before would show up in the comparison.
                mark_placement_hexes(player, t, &m);
                // Ship types are marked in the space map's set even though the planet is passed
                // in.
                MapRecord& target = ground ? m : space_map;
                EXPECT_EQ(members(target.placement_set), ref_placement(player, t, m));
            }
        }
        // The landing ring around every hex.
        for (int centre = 0; centre <= m.last_hex; ++centre) {
            // Starts each centre with an empty set, so that the ring of the centre before cannot
            // be mistaken for part of this one.
            new_hex_set(&m);
            const int added = mark_landing_ring(centre, &m, 0);
            const std::set<int> expected = ref_landing_ring(m, centre);
            EXPECT_EQ(members(m.placement_set), expected) << "centre " << centre;
            EXPECT_EQ(added, static_cast<int>(expected.size()));
        }
        // The counts of single scans, every centre, radius and flag, unmarked.
        std::mt19937 rng(seed * 7919);
        const UnitType* complex = type_of(0, true, COMPLEX);
        const UnitType* infantry = type_of(0, true, INFANTRY);
        for (int i = 0; i < 200; ++i) {
            const int centre = static_cast<int>(rng() % static_cast<uint32_t>(m.last_hex + 1));
            const int radius = 1 + static_cast<int>(rng() % 4);
            const bool skip = rng() & 1, strict = rng() & 1;
            const UnitType* t = (rng() & 1) ? complex : infantry;
            RefMarks expected;
            ref_mark(m, centre, t, radius, skip, strict, expected);
            // The eighth argument is 1 here and 0 in the tests that read the marks afterwards. The
            // result is compared with the count and not with the size of the set, because a
            // Military Complex anchor found in two ways counts twice.
            EXPECT_EQ(mark_hexes_in_radius(&m, centre, t, radius, 0, skip, strict, 1, 0), expected.count)
                << "centre " << centre << " radius " << radius;
        }
    }
}

TEST_F(PlacementTest, TerrainRulesOfStrictAndLooseScans) {
    world->space(10, 10);
    MapRecord& m = world->planet(12, 12, 44, 0);
    // The target lies directly below the centre, so it is within radius 1 and clear of the edge
    // rules. Only its flags decide the outcome.
    const int centre = hex(m, 4, 5), target = hex(m, 4, 6);
    struct Case {
        uint32_t flag;
        bool loose, strict;
    };
    const Case cases[] = {{0, true, true},          {HF_FOREST, true, false},       {HF_MOUNTAIN, true, false},
                          {HF_CRATER, true, false}, {HF_RIVER, false, false},       {HF_LAKE, false, false},
                          {HF_CITY, false, false},  {HF_LANDING_ZONE, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        // Assigned and not or-ed in, so that each case is judged on its own flag alone.
        m.hexes[target].hex_flags = c.flag;
        for (int strict : {0, 1}) {
            new_hex_set(&m);
            mark_hexes_in_radius(&m, centre, nullptr, 1, 0, 1, strict, 0, 0);
            EXPECT_EQ(map_hex_is_marked(&m, target) != 0, strict ? c.strict : c.loose);
            EXPECT_EQ(map_hex_is_marked(&m, centre), 0);
        }
    }
}

TEST_F(PlacementTest, FreeHexCountAroundAPlanetSkipsThePlanetAndCountsNeighboursOnce) {
    world->space(10, 10);
    world->planet(10, 10, hex(space_map, 4, 4), 0);
    EXPECT_EQ(count_free_hexes_in_radius(&space_map, hex(space_map, 4, 4), 1, 1, 0), 6);
    world->player(1, false);
    world->unit(space_map, hex(space_map, 4, 5), 1, false, CRUISER);
    // The ship takes one of the six neighbours, which leaves five.
    EXPECT_EQ(count_free_hexes_in_radius(&space_map, hex(space_map, 4, 4), 1, 1, 0), 5);
}

// A ship is never placed on a planet's own hex: another planet within reach of a dock is passed
// over, for every ship and for a new Space Dock alike, and is no free hex around a planet either.
TEST_F(PlacementTest, ShipsAreNeverPlacedOnAnotherPlanetsHex) {
    world->space(12, 12);
    world->player(0, true);
    world->player(1, false);
    MapRecord& own = world->planet(10, 10, hex(space_map, 4, 4), 0);
    const int other_hex = hex(space_map, 5, 4); // next to the own planet
    world->planet(10, 10, other_hex, 1);
    own.space_docks = 1;
    const int cruiser = test::WorldBuilder::type_index(0, false, CRUISER);
    mark_placement_hexes_by_index(0, cruiser, &space_map);
    EXPECT_FALSE(map_hex_is_marked(&space_map, other_hex));
    EXPECT_TRUE(map_hex_is_marked(&space_map, hex(space_map, 4, 5))) << "the other neighbours are offered";
    // A planet with a dock is offered no second one, so the dock count has to go back to zero and
    // the economy has to be built before the Space Dock rule applies to it.
    own.space_docks = 0;
    own.planet_flags |= PF_ECONOMY_BUILT;
    mark_placement_hexes_by_index(0, test::WorldBuilder::type_index(0, false, SPACE_DOCK), &space_map);
    EXPECT_FALSE(map_hex_is_marked(&space_map, other_hex));
    EXPECT_TRUE(map_hex_is_marked(&space_map, hex(space_map, 4, 5)));
    EXPECT_EQ(count_free_hexes_in_radius(&space_map, own.space_hex, 1, 1, 0), 5);
}

TEST_F(PlacementTest, UpperRightNeighbourOfAnEvenColumnCentreInRowOneIsNotOffered) {
    world->space(10, 10);
    MapRecord& m = world->planet(10, 10, 44, 0);
    const int centre = hex(m, 4, 1);
    int32_t n[6];
    bordered_neighbours(m.width, m.height, centre, n);
    // Makes sure the hex is a true neighbour on the map, so that its absence below comes from the
    // scan's limits and not from the geometry.
    ASSERT_EQ(n[SLOT_UPPER_RIGHT], hex(m, 5, 1));
    // In column 5 the cells in reach are rows 1 and 2. The first has position 1 - 1 + 0 = 0, below
    // the limit of 1, and is dropped. The second has position 1 and is kept.
    mark_hexes_in_radius(&m, centre, nullptr, 1, 0, 1, 1, 0, 0);
    EXPECT_FALSE(map_hex_is_marked(&m, hex(m, 5, 1)));
    EXPECT_TRUE(map_hex_is_marked(&m, hex(m, 5, 2)));
    EXPECT_TRUE(map_hex_is_marked(&m, hex(m, 3, 2)));
}

TEST_F(PlacementTest, ScansNearTheEdgeStayInsideTheMap) {
    world->space(10, 10);
    MapRecord& m = world->planet(6, 6, 44, 0);
    for (int centre = 0; centre <= m.last_hex; ++centre) {
        new_hex_set(&m);
        // A radius of 9 on a 6 by 6 map reaches past the edges from every centre, which tries the
        // clipping on all sides.
        mark_hexes_in_radius(&m, centre, nullptr, 9, 0, 0, 0, 0, 0);
        for (int h : members(m.placement_set))
            EXPECT_LE(h, m.last_hex);
    }
    reports.clear();
    new_hex_set(&m);
    // One past the last hex and -1 are the nearest bad centres on either side. Both must return 0
    // and leave the fresh set empty.
    EXPECT_EQ(mark_hexes_in_radius(&m, m.last_hex + 1, nullptr, 2, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(mark_hexes_in_radius(&m, -1, nullptr, 2, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(reports.saw(631));
    EXPECT_TRUE(members(m.placement_set).empty());
}

TEST_F(PlacementTest, MilitaryComplexNeedsFreeRightNeighboursAndACity) {
    world->space(10, 10);
    world->player(0, true);
    MapRecord& m = world->planet(12, 12, 44, 0);
    const int anchor = hex(m, 4, 5);
    int32_t n[6];
    bordered_neighbours(m.width, m.height, anchor, n);
    EXPECT_EQ(big_unit_fits(&m, anchor, 1), 0); // no city near
    // The city is two columns from the anchor and touches only the two right-hand hexes. The fit
    // therefore has to look for a city around all three hexes, not just around the anchor.
    world->city(m, hex(m, 6, 5), 0);
    EXPECT_EQ(big_unit_fits(&m, anchor, 1), 1);
    m.hexes[n[SLOT_LOWER_RIGHT]].hex_flags |= HF_FOREST;
    EXPECT_EQ(big_unit_fits(&m, anchor, 1), 0);
    // The forest is taken away again, so that the next refusal can only come from the unit.
    m.hexes[n[SLOT_LOWER_RIGHT]].hex_flags &= ~HF_FOREST;
    world->unit(m, n[SLOT_UPPER_RIGHT], 0, true, INFANTRY);
    EXPECT_EQ(big_unit_fits(&m, anchor, 1), 0);
    EXPECT_EQ(big_unit_fits(&m, -1, 1), 0);
    reports.clear();
    // A hex beyond the map is refused with a report even when the anchor's own ground is not to be
    // checked.
    EXPECT_EQ(big_unit_fits(&m, m.last_hex + 5, 0), 0);
    EXPECT_TRUE(reports.saw(630));
}

TEST_F(PlacementTest, LandingRingTakesZonesAndOwnUnitsButNoCityOrEconomy) {
    world->space(10, 10);
    world->player(0, true);
    MapRecord& m = world->planet(12, 12, 44, 0);
    const int centre = hex(m, 5, 5);
    world->city(m, hex(m, 5, 4), 0);
    world->landing_zone(m, hex(m, 5, 6));
    world->unit(m, hex(m, 6, 5), 0, true, INFANTRY);
    world->unit(m, hex(m, 4, 5), 0, true, BIODOME);
    m.hexes[hex(m, 5, 7)].hex_flags |= HF_MOUNTAIN;
    new_hex_set(&m);
    // Within two hexes there are 6 + 12 = 18, the centre not counted. The city, the Biodome and
    // the mountain are refused. The landing zone and the hex with the infantry stay in.
    const int added = mark_landing_ring(centre, &m, 0);
    const std::set<int> ring = members(m.placement_set);
    EXPECT_EQ(added, static_cast<int>(ring.size()));
    EXPECT_FALSE(ring.count(centre));
    EXPECT_FALSE(ring.count(hex(m, 5, 4)));
    EXPECT_FALSE(ring.count(hex(m, 4, 5)));
    EXPECT_FALSE(ring.count(hex(m, 5, 7)));
    EXPECT_TRUE(ring.count(hex(m, 5, 6)));
    EXPECT_TRUE(ring.count(hex(m, 6, 5)));
    // The 18 hexes within two, less the four refused.
    EXPECT_EQ(added, 18 - 3);
}

TEST_F(PlacementTest, ComputerListingLeavesTheMapsSetAndShadingAlone) {
    world->space(10, 10);
    world->player(0, true);
    MapRecord& m = world->planet(12, 12, 44, 0);
    world->city(m, hex(m, 5, 5), 0);
    world->show(m);
    const UnitType* militia = type_of(0, true, MILITIA);
    // Gives the map a set and shading of another kind first, so that any change made by the
    // listing would be noticed.
    mark_placement_hexes(0, type_of(0, true, BIODOME), &m);
    const std::set<int> before = members(m.placement_set);
    const int shaded = count_highlighted_cells(m.view);
    ASSERT_FALSE(before.empty());
    uint16_t* list = nullptr;
    const int n = ai_placement_hexes(0, militia, &m, &list);
    EXPECT_EQ(members(m.placement_set), before);
    EXPECT_EQ(count_highlighted_cells(m.view), shaded);
    // Militia reach two hexes from the city, up to 18, while the Biodome is limited to the 6 next
    // to it. A longer list shows that the militia rule was used and not the set already on the
    // map.
    ASSERT_GT(n, static_cast<int>(before.size()));
    std::set<int> listed(list, list + n);
    // Equal sizes mean that no hex is listed twice.
    EXPECT_EQ(listed.size(), static_cast<size_t>(n));
    EXPECT_TRUE(std::is_sorted(list, list + n));
    // One zero follows the last entry, so the buffer holds n + 1 values. Hex 0 can be a real
    // member, so a reader must go by the returned count and not stop at the first zero.
    EXPECT_EQ(list[n], 0);
    // A negative type index leaves the current map's set as it was.
    mark_placement_for_type(0, -1);
    EXPECT_EQ(members(m.placement_set), before);
}

TEST_F(PlacementTest, ListCountsHexZeroAndHighlightMarksEveryMember) {
    world->space(10, 10);
    MapRecord& m = world->planet(8, 8, 44, 0);
    world->show(m);
    new_hex_set(&m);
    // hexset_set numbers the hexes from one, hence h + 1, while the listing and the queries below
    // number them from zero. Hex 0 and the last hex try both ends.
    for (int h : {0, 9, m.last_hex})
        hexset_set(h + 1, m.placement_set);
    uint16_t* list = nullptr;
    ASSERT_EQ(list_marked_hexes(m.placement_set, &list), 3);
    EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{0, 9, m.last_hex, 0}));
    EXPECT_EQ(highlight_marked_hexes(), 3);
    for (int h : {0, 9, m.last_hex})
        EXPECT_TRUE(m.view->cells[h].cell_flags & CELL_MARKED);
    // Taking the shading away leaves the set itself intact: hex 9 loses its mark in the view but
    // is still a member below.
    EXPECT_EQ(unhighlight_marked_hexes(), 3);
    EXPECT_FALSE(m.view->cells[9].cell_flags & CELL_MARKED);
    EXPECT_TRUE(hex_is_marked(9));
    EXPECT_FALSE(hex_is_marked(10));
}

TEST_F(PlacementTest, PurchaseOnlyOnMarkedHexes) {
    world->space(10, 10);
    world->player(0, true);
    MapRecord& m = world->planet(12, 12, 44, 0);
    world->city(m, hex(m, 5, 5), 0);
    world->show(m);
    players[0].prestige = 10000;
    const int militia = test::WorldBuilder::type_index(0, true, MILITIA);
    mark_placement_hexes_by_index(0, militia, &m);
    // Row 7 is two hexes from the city in row 5 and within the militia's reach, row 8 is three
    // away, and the city's own hex is never offered.
    EXPECT_TRUE(map_hex_is_marked(&m, hex(m, 5, 7)));
    EXPECT_FALSE(map_hex_is_marked(&m, hex(m, 5, 8)));
    EXPECT_FALSE(map_hex_is_marked(&m, hex(m, 5, 5)));
    // A human at this machine sees the hexes shaded.
    EXPECT_TRUE(m.view->cells[hex(m, 5, 7)].cell_flags & CELL_MARKED);
}

// The placement colours are a display choice for the map on screen: asking for them on a map that is
// not shown leaves the colour translation of the map that is.
TEST_F(PlacementTest, PlacementColoursAreSelectedOnlyForTheMapShown) {
    world->space(10, 10);
    MapRecord& shown = world->planet(8, 8, 44, 0, TERRAIN_MARS);
    MapRecord& other = world->planet(8, 8, 66, 0, TERRAIN_VENUS);
    world->show(shown);
    const uint8_t* place_colours = planet_remap_table(TERRAIN_VENUS, 3);
    ASSERT_NE(place_colours, nullptr);
    uint8_t before[256];
    // Flipping every bit makes each byte differ from the placement table, so a table selected by
    // mistake cannot pass for an unchanged one.
    for (int i = 0; i < 256; ++i)
        before[i] = shape_remap_table[i] = static_cast<uint8_t>(place_colours[i] ^ 0xFF);

    set_map_placement_highlight_mode(&other);
    EXPECT_TRUE(std::equal(before, before + 256, shape_remap_table));

    // The same call on the same map now takes effect, which shows that being on screen is what
    // decides.
    world->show(other);
    set_map_placement_highlight_mode(&other);
    EXPECT_TRUE(std::equal(place_colours, place_colours + 256, shape_remap_table));
}

} // namespace
