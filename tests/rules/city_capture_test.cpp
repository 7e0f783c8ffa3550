// City capture: the chain rules of the economic units that change sides with a city (table of
// layouts and a differential check against a plain component search), the tech-facility count,
// own-race entries, capturing every city of a defenceless or neutral owner, moving a unit to a race
// without a matching type, and naming the invader.
#include "rules/city_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "shell/popup.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

constexpr int FACTORY = 16;
constexpr int TECH_FACILITY = 22;
constexpr int SIZE = 14;

int hex_of(int column, int row) {
    return column * SIZE + row;
}

class CityCaptureTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        build();
    }
    // A fresh world: players of races 0 (human), 1 and 2, and race 1's planet shown.
    void build() {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(8, 8);
        world->player(0, true);
        world->player(1, false);
        world->player(2, false);
        planet = &world->planet(SIZE, SIZE, 10, 1);
        planet->invader_race = -1;
        world->landing_zone(*planet, hex_of(SIZE - 2, SIZE - 2));
        world->show(*planet);
    }
    City* named_city(int hex, int race) {
        City* c = world->city(*planet, hex, race);
        // The builder names its cities "City <hex>".
        return c;
    }
    Unit* econ(int hex, int race, int cls = FACTORY) { return world->unit(*planet, hex, race, true, cls); }
    int race_at(int hex) {
        const Unit* u = planet->hexes[hex].lower_unit;
        return u ? u->type->race : -1;
    }
    MapRecord* planet = nullptr;
};

// Layouts in two columns of the planet: the city captured by race 0 stands at column 5, row 2;
// the economic units (race 1) and race 1's other cities stand where the case says.
struct ChainCase {
    const char* name;
    std::vector<int> econ_rows;       // in column 5
    std::vector<int> econ_rows_col6;  // in column 6
    std::vector<int> other_city_rows; // race 1's other cities, column 5
    std::vector<int> defecting_rows;  // column 5 rows that end with race 0
    std::vector<int> defecting_col6;  // column 6 rows that end with race 0
};

TEST_F(CityCaptureTest, ChainRules) {
    const ChainCase cases[] = {
        {"factory two hexes away changes at once", {4}, {}, {}, {4}, {}},
        {"factory three hexes away with nothing between stays", {5}, {}, {}, {}, {}},
        {"chain linked to an enemy city stays beyond the first ring", {3, 4, 5, 6, 7}, {}, {8}, {3, 4}, {}},
        {"chain touching no other city defects whole",
         {3, 4, 5, 6, 7, 8, 9, 10, 11},
         {11, 10, 9, 8, 7, 6, 5, 4, 3},
         {},
         {3, 4, 5, 6, 7, 8, 9, 10, 11},
         {11, 10, 9, 8, 7, 6, 5, 4, 3}},
        {"a gap cuts the chain", {3, 4, 6, 7}, {}, {}, {3, 4}, {}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        const int centre = hex_of(5, 2);
        named_city(centre, 1);
        for (int r : c.other_city_rows)
            named_city(hex_of(5, r), 1);
        for (int r : c.econ_rows)
            ASSERT_TRUE(econ(hex_of(5, r), 1));
        for (int r : c.econ_rows_col6)
            ASSERT_TRUE(econ(hex_of(6, r), 1));

        takeover_city(centre, 0, 1);

        EXPECT_EQ(planet->hexes[centre].content ? static_cast<City*>(planet->hexes[centre].content)->race : -1, 0);
        for (int r : c.econ_rows) {
            const bool defects = std::count(c.defecting_rows.begin(), c.defecting_rows.end(), r) > 0;
            EXPECT_EQ(race_at(hex_of(5, r)), defects ? 0 : 1) << "column 5 row " << r;
        }
        for (int r : c.econ_rows_col6) {
            const bool defects = std::count(c.defecting_col6.begin(), c.defecting_col6.end(), r) > 0;
            EXPECT_EQ(race_at(hex_of(6, r)), defects ? 0 : 1) << "column 6 row " << r;
        }
        EXPECT_EQ(cell_badge(planet->view, centre), 1);
        EXPECT_TRUE(world_valid());
    }
}

// The chain rule as a plain component search: the units within two hexes change sides; of the
// economic units reachable from them through touching economic units, each connected group that
// touches a city of another race stays, every other group changes sides.
TEST_F(CityCaptureTest, MatchesAComponentSearchOnRandomLayouts) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        build();
        const int centre = hex_of(6, 6);
        named_city(centre, 1);
        std::uniform_int_distribution<int> coord(2, SIZE - 3), pct(0, 99), race_pick(0, 9);
        for (int k = 0; k < 2; ++k) {
            const int h = hex_of(coord(rng), coord(rng));
            if (h != centre && !(planet->hexes[h].hex_flags & HF_CITY)) named_city(h, k == 0 ? 1 : 2);
        }
        for (int c = 2; c < SIZE - 2; ++c)
            for (int r = 2; r < SIZE - 2; ++r) {
                if (pct(rng) >= 40) continue;
                const int pick = race_pick(rng);
                econ(hex_of(c, r), pick == 0 ? 0 : (pick == 1 ? 2 : 1));
            }
        std::vector<Unit*> all;
        for (Unit* u = planet->units; u; u = u->next_on_map)
            all.push_back(u);
        std::vector<int> before;
        for (Unit* u : all)
            before.push_back(u->type->race);

        // The reference.
        const int32_t* ring = nullptr;
        const int n = game_query.hexes_in_range(planet, centre, 2, &ring);
        std::set<Unit*> initial, spread;
        for (int i = 0; i < n; ++i)
            if (Unit* u = planet->hexes[ring[i]].lower_unit) initial.insert(u);
        std::vector<Unit*> frontier(initial.begin(), initial.end());
        while (!frontier.empty()) {
            Unit* f = frontier.back();
            frontier.pop_back();
            for (Unit* u : all)
                if (!initial.count(u) && !spread.count(u) && game_query.units_adjacent(u, f)) {
                    spread.insert(u);
                    frontier.push_back(u);
                }
        }
        auto touches_city = [&](const Unit* u) {
            for (const City* c = planet->cities; c; c = c->next_on_planet)
                if (c->hex != centre && c->race != 0 &&
                    (c->hex == u->hex || game_query.unit_adjacent_to_hex(u, c->hex)))
                    return true;
            return false;
        };
        std::set<Unit*> stays;
        for (Unit* start : spread) {
            if (stays.count(start) || !touches_city(start)) continue;
            std::vector<Unit*> group{start};
            stays.insert(start);
            while (!group.empty()) {
                Unit* g = group.back();
                group.pop_back();
                for (Unit* u : spread)
                    if (!stays.count(u) && game_query.units_adjacent(u, g)) {
                        stays.insert(u);
                        group.push_back(u);
                    }
            }
        }
        ASSERT_LT(initial.size() + spread.size(), static_cast<size_t>(CAPTURE_LIST_LIMIT));

        takeover_city(centre, 0, 1);

        for (size_t i = 0; i < all.size(); ++i) {
            Unit* u = all[i];
            const bool defects = initial.count(u) || (spread.count(u) && !stays.count(u));
            EXPECT_EQ(u->type->race, defects ? 0 : before[i]) << "hex " << u->hex;
            EXPECT_EQ(u->owner, player_index_of_race(u->type->race));
        }
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(CityCaptureTest, TechFacilityCountMovesWithTheUnit) {
    named_city(hex_of(5, 2), 1);
    ASSERT_TRUE(econ(hex_of(5, 3), 1, TECH_FACILITY));
    ASSERT_TRUE(econ(hex_of(5, 8), 1, TECH_FACILITY)); // far away: stays
    const int before0 = player_of_race(0)->tech_facilities, before1 = player_of_race(1)->tech_facilities;
    ASSERT_EQ(before1, 2);
    const int max0 = game_query.max_tech_level(0, 1, FACTORY), max1 = game_query.max_tech_level(1, 1, FACTORY);
    takeover_city(hex_of(5, 2), 0, 1);
    EXPECT_EQ(player_of_race(0)->tech_facilities, before0 + 1);
    EXPECT_EQ(player_of_race(1)->tech_facilities, before1 - 1);
    EXPECT_GE(game_query.max_tech_level(0, 1, FACTORY), max0);
    EXPECT_LE(game_query.max_tech_level(1, 1, FACTORY), max1);
    EXPECT_TRUE(world_valid());
}

TEST_F(CityCaptureTest, OwnRaceEntryChangesNothingAndShowsNothing) {
    PopupSM box;
    popup_sm = &box;
    City* c = named_city(hex_of(5, 2), 1);
    econ(hex_of(5, 3), 2);
    takeover_city(hex_of(5, 2), 1, 0);
    EXPECT_EQ(c->race, 1);
    EXPECT_EQ(race_at(hex_of(5, 3)), 2);
    EXPECT_EQ(pending_popup, nullptr);
    EXPECT_EQ(box.message[0], '\0');
    EXPECT_EQ(player_of_race(1)->cities, c);
    popup_sm = nullptr;
    EXPECT_TRUE(world_valid());
}

TEST_F(CityCaptureTest, CaptureByTheLocalHumanLeavesItsMessagePending) {
    PopupSM box;
    popup_sm = &box;
    City* c = named_city(hex_of(5, 2), 1);
    takeover_city(hex_of(5, 2), 0, 0);
    EXPECT_EQ(c->race, 0);
    EXPECT_EQ(player_of_race(0)->cities, c);
    EXPECT_EQ(player_of_race(1)->cities, nullptr);
    EXPECT_EQ(pending_popup, &box);
    EXPECT_STREQ(box.message, "You have captured City 72");
    EXPECT_EQ(box.action, POPUP_MAIN_SCREEN);
    EXPECT_EQ(box.icon_race, 0);
    pending_popup = nullptr;
    popup_sm = nullptr;
    EXPECT_TRUE(world_valid());
}

// Every city of another race passes when the owner has no fighting unit on the planet, or when the
// owner's player is neutral; otherwise none does.
TEST_F(CityCaptureTest, CaptureAllCities) {
    struct Case {
        const char* name;
        bool owner_fighter;
        bool neutral;
        bool all_taken;
    };
    const Case cases[] = {
        {"defended", true, false, false},
        {"only economic units left", false, false, true},
        {"neutral owner with units", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        City* a = named_city(hex_of(3, 3), 1);
        City* b = named_city(hex_of(8, 8), 1);
        City* own = named_city(hex_of(10, 3), 0);
        econ(hex_of(8, 9), 1);
        if (c.owner_fighter) {
            ASSERT_TRUE(world->unit(*planet, hex_of(2, 9), 1, true, 0));
        }
        player_of_race(1)->neutral = c.neutral ? 1 : 0;
        capture_all_cities(planet, 0);
        EXPECT_EQ(a->race, c.all_taken ? 0 : 1);
        EXPECT_EQ(b->race, c.all_taken ? 0 : 1);
        EXPECT_EQ(own->race, 0);
        EXPECT_EQ(race_at(hex_of(8, 9)), c.all_taken ? 0 : 1);
        EXPECT_EQ(pending_popup, nullptr);
        EXPECT_TRUE(world_valid());
    }
}

// A race without a type of the unit's class and level cannot take the unit: it stays as it was.
TEST_F(CityCaptureTest, NoMatchingTypeLeavesTheUnitWithItsOwner) {
    Unit* u = econ(hex_of(5, 3), 1);
    ASSERT_TRUE(u);
    UnitType* type = u->type;
    const int32_t saved = ground_type_index[0][FACTORY][1];
    ground_type_index[0][FACTORY][1] = -1;
    EXPECT_EQ(change_unit_race(u, 0), 0);
    ground_type_index[0][FACTORY][1] = saved;
    EXPECT_TRUE(reports.saw(3284));
    reports.clear();
    EXPECT_EQ(u->type, type);
    EXPECT_EQ(u->owner, player_index_of_race(1));
    EXPECT_EQ(change_unit_race(u, 0), 1);
    EXPECT_EQ(u->type->race, 0);
    EXPECT_EQ(player_of_race(0)->units, u);
    EXPECT_TRUE(world_valid());
}

// A unit that is no ground type in a lower slot near the captured city is reported by where it
// stands (below, above, right, left of the city) and takes no part in the capture.
TEST_F(CityCaptureTest, ForeignTypeNearTheCityIsReportedByItsSide) {
    const int centre = hex_of(5, 5);
    struct Side {
        int hex;
        int code;
    };
    const Side sides[] = {{hex_of(5, 6), 3270}, {hex_of(5, 4), 3274}, {hex_of(6, 5), 3275}, {hex_of(4, 5), 3276}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.code);
        Unit* u = econ(side.hex, 1);
        ASSERT_TRUE(u);
        UnitType* real = u->type;
        UnitType not_ground = *real;
        not_ground.ground = 0;
        u->type = &not_ground;
        Unit* out[CAPTURE_LIST_LIMIT + 1] = {};
        EXPECT_EQ(collect_econ_near_hex(centre, planet, 0, out), 0);
        u->type = real;
        for (const Side& other : sides)
            EXPECT_EQ(reports.saw(other.code), other.code == side.code);
        reports.clear();
        EXPECT_EQ(u->type->race, 1);
        destroy_unit(u);
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(CityCaptureTest, ChooseInvaderPrefersUnitsThenCitiesAndNeverNamesNobody) {
    planet->invader_race = -1;
    EXPECT_EQ(choose_invader(planet), -1);
    EXPECT_TRUE(reports.saw(369));
    EXPECT_EQ(planet->invader_race, -1);
    reports.clear();
    world->unit(*planet, hex_of(4, 4), 1, true, 0); // the owner's own
    named_city(hex_of(9, 9), 2);
    EXPECT_EQ(choose_invader(planet), 2);
    world->unit(*planet, hex_of(4, 6), 0, true, 0);
    EXPECT_EQ(choose_invader(planet), 0);
    EXPECT_EQ(planet->invader_race, 0);
    EXPECT_TRUE(world_valid());
}

} // namespace
