// Victory conditions: the random-war thresholds, and for every victory type of the scenario table a
// small world tested during play and in the final verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rules/victory.h"
#include "tests/support/world_builder.h"
#include "tests/world/map_fixture.h"
#include "tools/mkdata/map_kit.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_files.h"
#include "world/scenarios.h"
#include "world/unit_utils.h"

namespace {

// No race uses this number, so build() can tell "not given" from an explicit first owner, race 0
// included.
constexpr int SAME = -2; // initial owner: the owner

// One planet of a case. Its place in the case's list decides its space hex, and its name is the
// key by which UnitSpec refers to it, so names within a case must be unique.
struct PlanetSpec {
    const char* name;
    int owner;
    // Independent of the owner: {4, 2} puts a city of race 4 on hex 9 and one of race 2 on hex 10,
    // whoever owns the planet. Left empty, the planet has no city from the case, which several
    // victory types count as held by either side.
    std::vector<int> cities; // races of its cities
    int initial = SAME;
    bool at_war = false;
};

// `count` units of the race on the planet of that name, or on the space map when `where` is null.
struct UnitSpec {
    // The race of the units, which need not own the planet they stand on.
    int race;
    const char* where;
    int count = 1;
    // Name of the planet the units come from. It is applied to ground units only; null leaves the
    // home that the world builder gave.
    const char* home = nullptr;
    int unit_class = -1; // -1: a fighting class (space 1, ground 0)
};

// Results: 'M' major, 'm' minor, '-' none.
struct Case {
    // Shown in the failure messages, where it tells apart cases of the same type.
    const char* what;
    int type;
    // The race whose victory is asked about; the other side needs a case of its own.
    int race;
    std::vector<PlanetSpec> planets;
    std::vector<UnitSpec> units;
    char play;  // during play
    char final; // in the final verdict
};

// Builds one small world per case and asks the product for a verdict on it. fresh_world() empties
// the state, build() adds planets and then units, and run() compares the verdict with the case
// twice, once with game_over_flag clear and once with it set. The rules read global state
// (game_state, planets, space_map), so a world has to be complete before verdict() is called.
class VictoryTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        fresh_world();
    }
    void TearDown() override { WorldTest::TearDown(); }
    // Used by SetUp() and again by each build(), so no planet or unit of one case reaches the
    // next.
    void fresh_world() {
        // The old builder must be gone before the new one is made. Assigning over it would
        // construct the second while the first is still alive, and destroy the first after the
        // global world had been set up anew.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(30, 30);
        for (int r = 0; r < NUM_RACES; ++r)
            world->player(r, false);
        // The random-war test sets this to 1 after building. Cleared here, it cannot make a typed
        // case be judged by the random-war thresholds.
        game_state.random_war = 0;
    }
    // The space hex of the k-th planet built: every other column, rows three apart.
    static int planet_hex(int k) { return (2 + k % 12 * 2) * 30 + 2 + k / 12 * 3; }
    // Finds the first planet with exactly this name, or null. It searches only planets already
    // built, which is why build() makes all planets before any unit.
    MapRecord* planet_named(const char* name) {
        for (int i = 0; i < planet_count; ++i)
            if (std::string(planets[i].name) == name) return &planets[i];
        return nullptr;
    }
    // Hexes on the 8 by 8 planets are shared out by number: the landing zone on 1, cities from 9,
    // ordinary ground units from 17 and a complex on 45. A case may therefore have up to 8 cities
    // and 28 ordinary units on a planet before the ranges meet; the largest here are 3 and 15.
    void build(const Case& c) {
        fresh_world();
        for (size_t k = 0; k < c.planets.size(); ++k) {
            const PlanetSpec& s = c.planets[k];
            MapRecord& m = world->planet(8, 8, planet_hex(static_cast<int>(k)), s.owner);
            // The heap is told the size of the block it gets back, and that size is worked out
            // from the old text, so the old name has to be freed before the new one replaces it.
            mem_free(m.name, text_block_size(m.name));
            m.name = copy_text(s.name);
            // The first owner matters to types that count captured or kept planets, such as 14 and
            // 15.
            m.initial_owner = s.initial == SAME ? s.owner : s.initial;
            if (s.at_war) m.planet_flags |= PF_AT_WAR;
            world->landing_zone(m, 1);
            for (size_t i = 0; i < s.cities.size(); ++i)
                world->city(m, 9 + static_cast<int>(i), s.cities[i]);
        }
        // Column 20, row 2 of the 30 by 30 space map, hex 602. Each further unit goes one column
        // on, so ten fit before the map ends. It is also planet_hex(9), the hex of a tenth planet;
        // the cases with units in space have a single planet.
        int space_hex = 20 * 30 + 2;
        // One counter per planet, shared by all unit entries of the case, so a second entry for
        // the same planet continues where the first stopped. Seven units in the castle take hexes
        // 17 to 23. It is sized here because planet_count is final only after the loop above.
        std::vector<int> next_hex(planet_count, 17);
        for (const UnitSpec& u : c.units) {
            for (int n = 0; n < u.count; ++n) {
                Unit* unit = nullptr;
                if (!u.where && u.unit_class == SPACE_CLASS_SPACE_DOCK) {
                    // A dock serves a planet of its race and stands beside it, below it on its column.
                    const auto own = std::find_if(planets, planets + planet_count,
                                                  [&](const MapRecord& m) { return m.owner_race == u.race; });
                    ASSERT_NE(own, planets + planet_count) << c.what;
                    // The position in the planets array serves as the build number k. The first
                    // planet is on hex 62, so its dock goes to 63. The hex does not move with n,
                    // so a dock entry keeps a count of 1.
                    unit = world->unit(space_map, planet_hex(static_cast<int>(own - planets)) + 1, u.race, false,
                                       u.unit_class);
                } else if (!u.where) {
                    unit = world->unit(space_map, space_hex, u.race, false, u.unit_class < 0 ? 1 : u.unit_class);
                    space_hex += 30;
                } else {
                    MapRecord* m = planet_named(u.where);
                    ASSERT_NE(m, nullptr) << u.where;
                    const bool complex = u.unit_class == GROUND_CLASS_MILITARY_COMPLEX;
                    // A complex also covers two neighbouring hexes, so it gets a fixed place away
                    // from the row of ordinary units and does not advance the counter. As with a
                    // dock, its count stays 1.
                    const int hex = complex ? 45 : next_hex[m->index]++;
                    unit = world->unit(*m, hex, u.race, true, u.unit_class < 0 ? 0 : u.unit_class);
                    // The home has to be one of the case's planets, since its index is read at
                    // once. A null unit is passed over here so that the assertion below can report
                    // it with the name of the case.
                    if (unit && u.home) unit->home_planet = planet_named(u.home)->index;
                }
                ASSERT_NE(unit, nullptr) << c.what;
            }
        }
    }
    // Turns the two results into the letter used in the tables. Both start at -1, which counts as
    // true, so a check that writes neither fails the expectation below, as does one that grants a
    // major and a minor victory together.
    static char verdict(int type, int race) {
        int major = -1, minor = -1;
        victory_check.check_victory(type, race, &major, &minor);
        EXPECT_FALSE(major && minor);
        return major ? 'M' : minor ? 'm' : '-';
    }
    // Both verdicts are taken from the same built world, so only game_over_flag differs between
    // them. A pair such as '-' and 'M' thus shows a victory that is granted only at the end.
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            build(c);
            game_state.game_over_flag = 0;
            EXPECT_EQ(verdict(c.type, c.race), c.play) << "type " << c.type << ": " << c.what << " (during play)";
            game_state.game_over_flag = 1;
            EXPECT_EQ(verdict(c.type, c.race), c.final) << "type " << c.type << ": " << c.what << " (final)";
        }
    }
};

// Shorthand for the tables; the planet is at peace, and its first owner is its present one unless
// given.
PlanetSpec named(const char* name, int owner, std::vector<int> cities = {}, int initial = SAME) {
    return {name, owner, std::move(cities), initial};
}

// Without genocide, 15 of 20 planets are a major victory, 14 a minor one and 13 none. With
// genocide the steps are 20, 19 and 18. A planet at war is taken off first: 16 owned with one at
// war count as 15, still major.
TEST_F(VictoryTest, RandomWarCountsPlanetsHeldAtPeace) {
    struct War {
        int genocide, owned, at_war, planets;
        char result;
    };
    const War wars[] = {
        {0, 15, 0, 20, 'M'}, {0, 14, 0, 20, 'm'}, {0, 13, 0, 20, '-'},
        {0, 16, 1, 20, 'M'}, {0, 15, 1, 20, 'm'}, // the planet still at war does not count
        {1, 20, 0, 20, 'M'}, {1, 19, 0, 20, 'm'}, {1, 18, 0, 20, '-'},
        {0, 0, 0, 0, '-'}, // no planets: no victory and no division by zero
        {1, 0, 0, 1, '-'}, // holding nothing is no victory, even with one planet in the world
    };
    // Twenty names, so a row of the table may ask for at most twenty planets.
    static const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                  "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"};
    for (const War& w : wars) {
        // Only the planets of this case are used. The type and the two expected letters just fill
        // the structure, as verdict() is called directly below and not through run().
        Case c{"random war", 0, 3, {}, {}, w.result, w.result};
        for (int i = 0; i < w.planets; ++i) {
            // The first planets go to race 3 and the rest to race 5. Those at war are also taken
            // from the front, so they are planets race 3 owns and their loss shows in its count.
            c.planets.push_back(named(names[i], i < w.owned ? 3 : 5, {}));
            c.planets.back().at_war = i < w.at_war;
        }
        build(c);
        // Has to follow build(), which clears it.
        game_state.random_war = 1;
        game_state.war_setup.genocide = w.genocide;
        // No typed case uses 99, so the expected letters can come only from the random-war
        // thresholds and not from a victory type.
        EXPECT_EQ(verdict(99, 3), w.result) << w.genocide << " " << w.owned << "/" << w.planets << " war " << w.at_war;
    }
}

// Most limits are tested from both sides. In type 6 the attacker needs seven units in the castle
// for a major and gets a minor with three, while the defender gets a major with none left, a minor
// with three and nothing with four. In type 12 the sides count differently: race 4 wins by planets
// owned although all their cities are race 5's, and race 2 by cities held, where a planet without
// cities counts as held even under another owner.
TEST_F(VictoryTest, BattleVictoryTypesFourToTwelve) {
    run({
        {"never", 4, 2, {named("A", 2, {2})}, {}, '-', '-'},
        {"the hunted fleet is gone", 5, 4, {named("A", 4)}, {}, 'M', 'M'},
        {"the hunted fleet lives", 5, 4, {named("A", 4)}, {{6, nullptr}}, '-', '-'},
        {"the hunted keep four", 5, 2, {named("A", 4)}, {{6, nullptr, 4}}, '-', 'M'},
        {"the hunted keep one", 5, 6, {named("A", 4)}, {{6, nullptr, 1}}, '-', 'm'},
        {"seven in the castle", 6, 3, {named("Castle", 1)}, {{3, "Castle", 7}}, 'M', 'M'},
        {"three in the castle", 6, 3, {named("Castle", 1)}, {{3, "Castle", 3}}, 'm', 'm'},
        {"castle cleared", 6, 1, {named("Castle", 1)}, {}, '-', 'M'},
        {"castle held by three", 6, 1, {named("Castle", 1)}, {{3, "Castle", 3}}, '-', 'm'},
        {"castle held by four", 6, 1, {named("Castle", 1)}, {{3, "Castle", 4}}, '-', '-'},
        {"fifteen from Gryphon on Roc",
         7,
         4,
         {named("Roc", 5), named("Gryphon", 4)},
         {{4, "Roc", 15, "Gryphon"}},
         'M',
         'M'},
        {"fifteen from elsewhere", 7, 4, {named("Roc", 5), named("Gryphon", 4)}, {{4, "Roc", 15}}, '-', '-'},
        {"more on Roc than on Pegasus",
         7,
         4,
         {named("Roc", 5), named("Gryphon", 4), named("Pegasus", 4), named("Harpy", 5)},
         {{4, "Roc", 2, "Gryphon"}, {5, "Pegasus", 1, "Harpy"}},
         '-',
         'm'},
        {"ten from Harpy on Pegasus",
         7,
         5,
         {named("Roc", 5), named("Gryphon", 4), named("Pegasus", 4), named("Harpy", 5)},
         {{4, "Roc", 2, "Gryphon"}, {5, "Pegasus", 10, "Harpy"}},
         'M',
         'M'},
        {"fewer on Roc",
         7,
         5,
         {named("Roc", 5), named("Gryphon", 4), named("Pegasus", 4), named("Harpy", 5)},
         {{4, "Roc", 1, "Gryphon"}, {5, "Pegasus", 2, "Harpy"}},
         '-',
         'm'},
        {"every city of Cheval", 8, 4, {named("Cheval", 2, {4, 4})}, {{4, nullptr}}, '-', 'M'},
        {"some cities of Cheval", 8, 4, {named("Cheval", 2, {4, 2})}, {{4, nullptr}}, '-', 'm'},
        {"Cheval held, raiders gone", 8, 2, {named("Cheval", 2, {2})}, {}, 'M', 'M'},
        {"Cheval lost, raiders gone", 8, 2, {named("Cheval", 2, {4})}, {}, 'm', 'm'},
        {"raiders still in space", 8, 2, {named("Cheval", 2, {2})}, {{4, nullptr}}, '-', '-'},
        {"on Mystery", 9, 2, {named("Mystery", 0)}, {{2, "Mystery"}}, 'M', 'M'},
        {"the other side on Mystery", 9, 0, {named("Mystery", 0)}, {{0, "Mystery"}}, 'M', 'M'},
        {"a race the type does not name", 9, 1, {named("Mystery", 0)}, {{1, "Mystery"}}, '-', '-'},
        {"the convoys are gone", 10, 4, {named("A", 4)}, {{4, nullptr}}, 'M', 'M'},
        {"two raiders live on", 10, 4, {named("A", 4)}, {{4, nullptr, 2}, {2, nullptr}}, '-', 'm'},
        {"the raiders are gone", 10, 2, {named("A", 4)}, {{2, nullptr}}, 'M', 'M'},
        {"never", 11, 4, {named("A", 4, {4})}, {}, '-', '-'},
        {"three owned", 12, 4, {named("A", 4, {5}), named("B", 4, {5}), named("C", 4, {5})}, {}, '-', 'M'},
        {"one owned", 12, 4, {named("A", 4, {5}), named("B", 5, {5}), named("C", 5, {5})}, {}, '-', 'm'},
        {"three held, cityless ones too", 12, 2, {named("A", 5, {2}), named("B", 5), named("C", 5)}, {}, 'M', 'M'},
        {"two held", 12, 2, {named("A", 5, {2}), named("B", 5), named("C", 5, {5})}, {}, 'm', 'm'},
    });
}

TEST_F(VictoryTest, BattleVictoryTypesFourteenToEighteen) {
    // Crul and B have passed from race 6 to race 2, D was race 2's from the start, and C is still
    // race 6's. That makes two captures with Crul among them, which is no victory. In the minor
    // case before it, Crul was race 2's own and both captures came on top of it.
    const std::vector<PlanetSpec> conquest = {named("Crul", 2, {2}, 6), named("B", 2, {2}, 6), named("C", 6, {6}, 6),
                                              named("D", 2, {2}, 2)};
    // First owners decide some of these. The two type 15 cases about planets kept differ only in
    // B, whose first owner is 0 in one and 6 in the other, and that alone turns a minor victory
    // into none. In the last case of type 18, race 5 owns three bases, and five planets without
    // cities also count as held; only I, with a city of race 2, does not, which gives eight of
    // nine.
    run({
        {"all held", 14, 2, {named("A", 2, {2}), named("B", 6)}, {}, 'M', 'M'},
        {"Crul and two of the enemy's",
         14,
         2,
         {named("Crul", 2, {6}, 2), named("B", 2, {6}, 6), named("C", 2, {6}, 6), named("D", 6, {6})},
         {},
         'm',
         'm'},
        {"two of the enemy's", 14, 2, conquest, {}, '-', '-'},
        {"three of its own held",
         14,
         6,
         {named("A", 6, {6}, 6), named("B", 6, {}, 6), named("C", 2, {6}, 6), named("D", 2, {2}, 6)},
         {},
         'm',
         'm'},
        {"all held", 15, 0, {named("A", 0, {0}), named("B", 6)}, {}, 'M', 'M'},
        {"two of its own kept", 15, 0, {named("A", 0, {6}), named("B", 0, {6}), named("C", 6, {6})}, {}, 'm', 'm'},
        {"one of its own kept", 15, 0, {named("A", 0, {6}), named("B", 0, {6}, 6), named("C", 6, {6})}, {}, '-', '-'},
        {"three held", 15, 6, {named("A", 0, {6}), named("B", 0), named("C", 6), named("D", 0, {0})}, {}, 'm', 'm'},
        {"all owned", 16, 4, {named("Khalia", 4, {2}), named("B", 4)}, {}, '-', 'M'},
        {"Khalia owned", 16, 4, {named("Khalia", 4), named("B", 2)}, {}, '-', 'm'},
        {"all owned", 16, 2, {named("Khalia", 2, {4}), named("B", 2)}, {}, 'M', 'M'},
        {"Khalia and Neptune", 16, 2, {named("Khalia", 2), named("Neptune", 2), named("C", 4)}, {}, 'm', 'm'},
        {"Khalia only", 16, 2, {named("Khalia", 2), named("Neptune", 4), named("C", 4)}, {}, '-', '-'},
        {"the three colonies",
         17,
         1,
         {named("Prosp", 6, {1}), named("Lucra", 6, {1}), named("Opport", 6, {1}), named("Hexa", 6, {6})},
         {},
         'm',
         'm'},
        {"two colonies",
         17,
         1,
         {named("Prosp", 6, {1}), named("Lucra", 6, {1}), named("Opport", 6, {6}), named("Hexa", 6, {6})},
         {},
         '-',
         '-'},
        {"three with Hexa",
         17,
         6,
         {named("Prosp", 6, {6}), named("Lucra", 6, {6}), named("Opport", 6, {1}), named("Hexa", 6, {6})},
         {},
         'm',
         'm'},
        {"three without Hexa",
         17,
         6,
         {named("Prosp", 6, {6}), named("Lucra", 6, {6}), named("Opport", 6, {6}), named("Hexa", 6, {1})},
         {},
         '-',
         '-'},
        {"all held and the bases owned",
         18,
         2,
         {named("Chort", 2), named("Capella", 2), named("Soph", 2)},
         {},
         'M',
         'M'},
        {"all held, a base not owned", 18, 2, {named("Chort", 2), named("Capella", 2), named("Soph", 5)}, {}, '-', '-'},
        {"eight held with the bases",
         18,
         5,
         {named("Erisanus", 5), named("Petal", 5), named("Enif", 5), named("D", 2), named("E", 2), named("F", 2),
          named("G", 2), named("H", 2), named("I", 2, {2})},
         {},
         '-',
         'm'},
    });
}

TEST_F(VictoryTest, BattleVictoryTypesNineteenToTwentyEight) {
    std::vector<Case> cases;
    // Types won by holding all planets (major), or all but one in the final verdict (minor).
    const int holds[][3] = {{19, 0, 6}, {21, 3, 5}, {24, 5, 3}, {25, 5, 6}, {26, 5, 2}, {27, 0, 1}};
    // Each row is a victory type followed by the two races it names; both sides are tested with
    // the same pair of worlds.
    for (const auto& h : holds) {
        for (int side = 1; side <= 2; ++side) {
            // The opponent only has to differ from r, so it need not be the other race of the row.
            const int r = h[side], other = r == 1 ? 2 : 1;
            // B belongs to the opponent but has no city, so a major victory here shows that
            // holding goes by cities and not by owner.
            cases.push_back({"all held", h[0], r, {named("A", r, {r}), named("B", other)}, {}, 'M', 'M'});
            // Only C fails, through its one city of the other race; B still counts as held.
            cases.push_back({"all but one",
                             h[0],
                             r,
                             {named("A", r, {r}), named("B", other), named("C", other, {other})},
                             {},
                             '-',
                             'm'});
        }
        // Race 4 is in none of the rows above. It owns the whole world here and still wins
        // nothing.
        cases.push_back({"a race the type does not name", h[0], 4, {named("A", 4, {4})}, {}, '-', '-'});
    }
    // All ten belong to race 3 and have no cities, so in the type 20 cases only the presence of
    // units can make a difference: ten planets give a major victory, seven a minor one at the end
    // and six none.
    std::vector<PlanetSpec> ten;
    static const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    for (const char* n : names)
        ten.push_back(named(n, 3));
    cases.push_back(
        {"on ten planets",
         20,
         1,
         ten,
         {{1, "A"}, {1, "B"}, {1, "C"}, {1, "D"}, {1, "E"}, {1, "F"}, {1, "G"}, {1, "H"}, {1, "I"}, {1, "J"}},
         'M',
         'M'});
    cases.push_back({"on seven planets",
                     20,
                     5,
                     ten,
                     {{5, "A"}, {5, "B"}, {5, "C"}, {5, "D"}, {5, "E"}, {5, "F"}, {5, "G"}},
                     '-',
                     'm'});
    cases.push_back(
        {"on six planets", 20, 5, ten, {{5, "A"}, {5, "B"}, {5, "C"}, {5, "D"}, {5, "E"}, {5, "F"}}, '-', '-'});
    // Race 0 owns all three planets but every city is race 2's. The same world is a major victory
    // for race 2 and nothing for race 0, so ownership alone does not count.
    const std::vector<PlanetSpec> withdrawal = {named("Delos", 0, {2}), named(VICTORY_23_SECOND_PLANET, 0, {2}),
                                                named("Darkwolf", 0, {2, 2})};
    cases.push_back({"the three objectives", 23, 2, withdrawal, {}, 'M', 'M'});
    cases.push_back({"Delos only",
                     23,
                     0,
                     {named("Delos", 2, {0}), named(VICTORY_23_SECOND_PLANET, 2, {2}), named("Darkwolf", 2, {0, 2})},
                     {},
                     'm',
                     'm'});
    cases.push_back({"Delos lost", 23, 0, withdrawal, {}, '-', '-'});
    // Race 4 has no planet, city or unit here, and still wins once the game has run to its end.
    cases.push_back({"the last stand", 28, 4, {named("A", 2, {2})}, {}, '-', 'M'});
    // An ordinary ship and a city of race 4 do not stand in the way; only a dock or a complex
    // does. One dock lowers the result to minor, and a dock with a complex to none.
    cases.push_back({"no dock, no complex", 28, 2, {named("A", 4, {4})}, {{4, nullptr}}, 'M', 'M'});
    cases.push_back({"one dock", 28, 2, {named("A", 4)}, {{4, nullptr, 1, nullptr, SPACE_CLASS_SPACE_DOCK}}, 'm', 'm'});
    cases.push_back(
        {"a dock and a complex",
         28,
         2,
         {named("A", 4)},
         {{4, nullptr, 1, nullptr, SPACE_CLASS_SPACE_DOCK}, {4, "A", 1, nullptr, GROUND_CLASS_MILITARY_COMPLEX}},
         '-',
         '-'});
    run(cases);
}

// Types 0, 13, 22 and any unknown one: every planet and city owned is major, one failing planet minor.
TEST_F(VictoryTest, TheDefaultTestCountsFailingPlanets) {
    std::vector<Case> cases;
    for (int type : {0, 13, 22, 3, 29, -1}) {
        cases.push_back({"everything", type, 3, {named("A", 3, {3}), named("B", 3)}, {}, 'M', 'M'});
        // Two cities of A are lost, yet the result is minor: failing planets are counted, not
        // failing cities.
        cases.push_back({"a city lost", type, 3, {named("A", 3, {3, 5, 5}), named("B", 3)}, {}, 'm', 'm'});
        cases.push_back({"a planet lost", type, 3, {named("A", 3, {3}), named("B", 5)}, {}, 'm', 'm'});
        // A fails by its city and B by its owner. The two kinds add up to two failing planets, one
        // too many for a minor victory.
        cases.push_back({"two failing", type, 3, {named("A", 3, {5}), named("B", 5)}, {}, '-', '-'});
    }
    run(cases);
}

TEST_F(VictoryTest, TheSpaceTurnsEntryGivesTheSameVerdict) {
    // The world of the type 12 case with three planets held, whose result is major both during
    // play and at the end, so the check does not depend on game_over_flag.
    build({"", 12, 2, {named("A", 5, {2}), named("B", 5), named("C", 5)}, {}, 'M', 'M'});
    // Each starts at the opposite of the expected value, so the call has to write both.
    int major = 0, minor = 1;
    check_victory(12, 2, &major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
}

// The named planets of the victory types exist on the maps the data kit writes for the battles
// that use them, spelt exactly.
TEST(VictoryPlanetNames, EveryNamedPlanetIsOnItsBattlesMap) {
    const std::vector<std::pair<int, std::vector<std::string>>> named_planets = {
        {6, {"Castle"}},
        {7, {"Roc", "Gryphon", "Pegasus", "Harpy"}},
        {8, {"Cheval"}},
        {9, {"Mystery"}},
        {14, {"Crul"}},
        {16, {"Khalia", "Neptune"}},
        {17, {"Prosp", "Lucra", "Opport", "Hexa"}},
        {18, {"Chort", "Capella", "Soph", "Erisanus", "Petal", "Enif"}},
        {23, {"Delos", VICTORY_23_SECOND_PLANET, "Darkwolf"}},
    };
    // This test has no fixture to prepare the table, and the loop below reads it.
    init_scenario_table();
    int checked = 0;
    for (const auto& [type, names] : named_planets) {
        for (int i = 0; i < NumScen; ++i) {
            if (scenario_table[i].victory_id != type) continue;
            const mkdata::KitMapFolder maps = mkdata::kit_map_folder(scenario_table[i].map_dir);
            std::vector<std::string> on_map;
            // A name that fills its field may have no terminating zero, so its length is bounded
            // by the field size.
            for (const SpaceMapHex& h : maps.space.hexes)
                if (h.flags & SMF_PLANET) on_map.emplace_back(h.name, strnlen(h.name, MAP_NAME_FIELD_SIZE));
            for (const std::string& n : names) {
                EXPECT_NE(std::find(on_map.begin(), on_map.end(), n), on_map.end())
                    << n << " of type " << type << " in " << scenario_table[i].map_dir;
                ++checked;
            }
        }
    }
    // 1 + 4 + 1 + 1 + 1 + 2 + 4 + 6 + 3 names, each looked up once. Without this, a type that no
    // scenario uses would pass with nothing compared.
    EXPECT_EQ(checked, 23);
}

} // namespace

namespace {

using KitBattleVictory = test::MapWorldTest;

// A battle of the kit that a side has won before its first turn would end at once. (A minor
// victory at the start is the defender's goal in some battles: keep what it holds.)
TEST_F(KitBattleVictory, NoKitBattleIsDecidedWhenItBegins) {
    for (int s = 0; s < NumScen; ++s) {
        // Adds the battle's map folder to any failure below, which would otherwise name only the
        // race.
        SCOPED_TRACE(scenario_table[s].map_dir);
        start_kit_battle(s);
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        for (int p = 0; p < NumPlayers; ++p) {
            // Starts at neither answer, so a call that leaves it unwritten fails too.
            int major = -1;
            // Null for the minor result: only a major victory at the start is ruled out.
            check_victory(scenario_table[s].victory_id, players[p].race, &major, nullptr);
            EXPECT_EQ(major, 0) << "race " << players[p].race;
        }
        // Each battle's world is released before the next one is started.
        free_built_world();
    }
}

} // namespace
