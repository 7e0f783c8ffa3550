// Casualty statistics: the rows built from a unit-type table, loss counting through the unit
// lifecycle against the losses of a seeded battle, the clearing for a new game, and the counts of
// living units with the spotting gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "rules/casualties.h"
#include "rules/combat.h"
#include "rules/rules_engine.h"
#include "rules/victory.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

class CasualtiesTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&rules_engine());
        build_unit_class_tables();
    }
    void TearDown() override { WorldTest::TearDown(); }
};

UnitType type_of(int race, bool ground, int cls, int level, int shape, bool econ = false, int cost = 10) {
    UnitType t{};
    t.race = race;
    t.ground = ground;
    t.unit_class = cls;
    t.tech_level = level;
    t.shape = shape;
    t.econ = econ;
    t.cost = cost;
    return t;
}

std::vector<int> as_vector(const int32_t* list, int n) {
    return std::vector<int>(list, list + n);
}

TEST_F(CasualtiesTest, RowsAreBuiltPerPictureKindAndRace) {
    // Pictures in the file's numbering; installing makes them 0-based and gives the economic types
    // their fixed pictures.
    test::install_unit_types_for_test({
        type_of(0, false, 1, 1, 2),                             // 0: space row
        type_of(0, false, 1, 2, 2),                             // 1: same picture
        type_of(0, false, 2, 1, 2),                             // 2: another class, same picture
        type_of(0, false, 3, 1, 5),                             // 3: space row
        type_of(0, false, SPACE_CLASS_MERCHANT, 1, 19),         // 4: Merchants have no row
        type_of(0, false, 28, 1, 30),                           // 5: the Space Dragon has none either
        type_of(0, false, SPACE_CLASS_SPACE_DOCK, 1, 27, true), // 6: economic row
        type_of(0, true, 0, 1, 1),                              // 7: ground row
        type_of(0, true, 14, 1, 15, true),                      // 8: economic row
        type_of(0, true, 15, 1, 15, true),                      // 9: same picture
        type_of(0, true, 3, 1, 7),                              // 10: ground row
        type_of(1, false, 1, 1, 2),                             // 11: race 1's own row
    });                                                         // 12..18: the generic ground types
    EXPECT_EQ(build_unit_class_tables(), unit_type_count);
    auto key = [](int type) { return static_cast<int>(unit_types[type].shape); };
    const int32_t* list = nullptr;
    struct Row {
        int race, ground, econ;
        std::vector<int> types;
    };
    const Row rows[] = {
        {0, 0, 0, {0, 3}}, {0, 1, 0, {7, 10}}, {0, 0, 1, {6, 8}}, {1, 0, 0, {11}}, {1, 1, 0, {13}}, {7, 0, 0, {}},
    };
    for (const Row& r : rows) {
        std::vector<int> keys;
        for (int t : r.types)
            keys.push_back(key(t));
        const int n = get_class_key_list(r.race, r.ground, r.econ, &list);
        EXPECT_EQ(as_vector(list, n), keys) << r.race << " " << r.ground << " " << r.econ;
        const int m = get_class_type_list(r.race, r.ground, r.econ, &list);
        EXPECT_EQ(as_vector(list, m), r.types) << r.race << " " << r.ground << " " << r.econ;
    }

    // Losses land in the row of their picture; a Merchant's is not counted.
    EXPECT_EQ(count_unit_loss(0, key(2), 0, 0), 0);
    EXPECT_EQ(count_unit_loss(0, key(3), 0, 0), 1);
    EXPECT_EQ(count_unit_loss(0, key(4), 0, 0), -1);
    EXPECT_EQ(count_unit_loss(0, key(9), 1, 1), 1);
    add_rp_loss(0, key(3), 0, 40);
    add_rp_loss(0, key(3), 0, 2);
    add_rp_loss(0, key(4), 0, 99);
    add_experience_gained(0, key(7), 1, 7);
    EXPECT_TRUE(reports.codes().empty());
    const int32_t *lost, *rps, *experience;
    get_loss_tables(0, 0, &lost, &rps, &experience);
    EXPECT_EQ(as_vector(lost, 2), (std::vector<int>{1, 1}));
    EXPECT_EQ(as_vector(rps, 2), (std::vector<int>{0, 42}));
    get_loss_tables(0, 1, &lost, &rps, &experience);
    EXPECT_EQ(experience[0], 7);

    // Keys without a row where every picture must have one, and races that do not exist.
    const struct {
        int race, key, econ, ground, code;
    } bad[] = {{0, 99, 1, 0, 641}, {0, 99, 0, 1, 643}, {7, 2, 0, 0, 640}, {-1, 2, 0, 0, 640}};
    for (const auto& b : bad) {
        reports.clear();
        EXPECT_EQ(count_unit_loss(b.race, b.key, b.econ, b.ground), -1);
        EXPECT_TRUE(reports.saw(b.code)) << b.code;
    }
    reports.clear();
    add_rp_loss(0, 99, 1, 5);
    add_rp_loss(9, 2, 0, 5);
    EXPECT_TRUE(reports.saw(653));
    EXPECT_TRUE(reports.saw(652));
}

// The shipped unit-type table: the loss of any economic or ground unit of any race finds its row;
// a missing one would be reported and the loss dropped at every kill.
TEST_F(CasualtiesTest, EveryShippedTypeHasARow) {
    test::install_unit_types_for_test(mkdata::kit_unit_types());
    build_unit_class_tables();
    int checked = 0;
    reports.clear();
    for (int i = 0; i < unit_type_count; ++i) {
        const UnitType& t = unit_types[i];
        if (t.race < 0 || t.race >= NUM_RACES) continue;
        // Merchants and the Space Dragon are never counted on the casualty screen.
        if (!t.ground && (t.unit_class == 27 || t.unit_class == 28)) continue;
        const int32_t* keys = nullptr;
        const int n = get_class_key_list(t.race, t.ground, t.econ, &keys);
        EXPECT_NE(std::find(keys, keys + n, t.shape), keys + n)
            << "type " << i << " race " << t.race << " ground " << int(t.ground) << " class " << t.unit_class;
        EXPECT_GE(count_unit_loss(t.race, t.shape, t.econ, t.ground), 0) << "type " << i;
        ++checked;
    }
    EXPECT_GT(checked, 300);
    EXPECT_TRUE(reports.codes().empty());
    // Later tests find the sample table and its rows again.
    test::install_unit_types_for_test(test::sample_unit_types());
    build_unit_class_tables();
}

// The shipped table numbers its pictures on across the races, so the later races' keys run far
// past the first races' ones: every race's living units of every row are counted on its space and
// ground pages, with no report.
TEST_F(CasualtiesTest, EveryRacesUnitsAreCountedInEveryRow) {
    test::install_unit_types_for_test(mkdata::kit_unit_types());
    build_unit_class_tables();
    // Unit pictures with a frame for every picture of the kit's table.
    ShapeFrameImage frame;
    frame.width = frame.height = frame.box_width = frame.box_height = 1;
    frame.pixels = {1};
    const std::vector<uint8_t> bytes = build_shape_file(std::vector<ShapeFrameImage>(255, frame));
    for (const char* name : {"gndunt1", "spcunit1"})
        folder.write(std::string("shapes/") + name + ".shp", std::string(bytes.begin(), bytes.end()));
    shape_cache_clear();
    world->space(30, 30);
    for (int race = 0; race < NUM_RACES; ++race)
        world->player(race, race == 0);
    MapRecord& home = world->planet(20, 20, 33, 0);
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    reports.clear();
    for (int race = 0; race < NUM_RACES; ++race) {
        for (int ground = 0; ground < 2; ++ground) {
            MapRecord& map = ground ? home : space_map;
            const int32_t *keys, *types;
            const int n = get_class_key_list(race, ground, 0, &keys);
            ASSERT_EQ(get_class_type_list(race, ground, 0, &types), n);
            ASSERT_GT(n, 20) << race << " " << ground;
            // Two units in each row: one of the row's first type, one made a veteran.
            std::vector<Unit*> made;
            for (int i = 0; i < n; ++i) {
                for (int copy = 0; copy < 2; ++copy) {
                    const int hex = 2 * i + copy + 1;
                    Unit* u = create_unit(&map, hex, types[i]);
                    ASSERT_NE(u, nullptr) << race << " " << ground << " row " << i;
                    u->experience = copy;
                    made.push_back(u);
                }
            }
            const int32_t *counts, *experience, *tech;
            count_units_by_class(race, ground, keys, &counts, &experience, &tech);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(counts[i], 2) << "race " << race << " ground " << ground << " key " << keys[i];
                EXPECT_EQ(experience[i], 100) << "race " << race << " ground " << ground << " key " << keys[i];
                EXPECT_EQ(tech[i], 2 * unit_types[types[i]].tech_level) << "race " << race << " key " << keys[i];
            }
            for (Unit* u : made)
                kill_unit(u, 1);
        }
    }
    EXPECT_TRUE(reports.codes().empty()) << reports.codes()[0];
    test::install_unit_types_for_test(test::sample_unit_types());
    build_unit_class_tables();
}

TEST_F(CasualtiesTest, ANewGameStartsWithNoLossesAndTheSameRows) {
    ASSERT_GE(count_unit_loss(2, 1, 0, 1), 0);
    add_rp_loss(2, 1, 1, 300);
    const int32_t* keys = nullptr;
    const int rows = get_class_key_list(2, 1, 0, &keys);
    reset_casualty_losses();
    const int32_t *lost, *rps, *experience;
    get_loss_tables(2, 1, &lost, &rps, &experience);
    EXPECT_EQ(lost[0], 0);
    EXPECT_EQ(rps[0], 0);
    EXPECT_EQ(get_class_key_list(2, 1, 0, &keys), rows);
    EXPECT_GT(rows, 0);
}

// A seeded battle of space and ground units of three races, with a few units disbanded and a few
// lost outside combat: the tables must hold exactly the losses that happened and the experience
// that the fights gave, by race and picture.
TEST_F(CasualtiesTest, LossesMatchASeededBattle) {
    world->space(14, 14);
    for (int race = 0; race < 3; ++race) {
        world->player(race, race == 0);
        MapRecord& home = world->planet(10, 10, 30 + 40 * race, race);
        world->landing_zone(home, 1);
        world->city(home, 2, race);
    }
    MapRecord& front = planets[0];
    seed_display_random(77);
    struct Info {
        int race, key, econ, ground, cost;
    };
    std::map<Unit*, Info> all;
    std::vector<Unit*> space_units, ground_units;
    for (int hex = 15; hex < 180; hex += 3) {
        const int race = display_random_range(0, 2);
        const int cls = display_random_range(0, 1) ? display_random_range(0, 5) : SPACE_CLASS_MANNED_TORPEDO;
        if (Unit* u = world->unit(space_map, hex, race, false, cls, display_random_range(1, 3))) {
            u->type->range = 3;
            u->damaged = display_random_range(0, 3);
            space_units.push_back(u);
        }
    }
    for (int hex = 11; hex < 90; hex += 2) {
        const int race = display_random_range(0, 2);
        const int cls = display_random_range(0, 6), level = display_random_range(1, 3); // drawn in this order
        if (Unit* u = world->unit(front, hex, race, true, cls, level))
            ground_units.push_back(u);
    }
    Unit* mine = world->unit(front, 95, 1, true, 18);
    Unit* merchant = world->unit(space_map, 190, 2, false, SPACE_CLASS_MERCHANT);
    ASSERT_TRUE(mine && merchant);
    for (auto* list : {&space_units, &ground_units})
        for (Unit* u : *list)
            all[u] = {u->type->race, u->type->shape, u->type->econ, u->type->ground, u->type->cost};
    all[mine] = {1, mine->type->shape, 1, 1, mine->type->cost};
    all[merchant] = {2, merchant->type->shape, 0, 0, merchant->type->cost};

    game_state.ai_skill = 2;
    seed_random(2024);
    auto alive = [](Unit* u) { return u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD); };
    auto experience_of = [](const Unit* u) { return u->experience * 100 + u->experience_points; };
    std::map<std::tuple<int, int, int>, int> gained;
    int fights = 0;
    for (int step = 0; step < 600; ++step) {
        const bool ground = display_random_range(0, 1);
        auto& list = ground ? ground_units : space_units;
        Unit* a = list[display_random_range(0, static_cast<int>(list.size()) - 1)];
        if (!alive(a)) continue;
        std::vector<Unit*> targets;
        for (Unit* d : list)
            if (alive(d) && d->owner != a->owner && game_query.unit_distance(a, d) <= 2) targets.push_back(d);
        if (targets.empty()) continue;
        Unit* d = targets[display_random_range(0, static_cast<int>(targets.size()) - 1)];
        const int before_a = experience_of(a), before_d = experience_of(d);
        CombatResult r;
        if (combat_fight(a, d, ground ? 1 : 0, &r)) ++fights;
        combat_update(&r);
        // What the survivors gained in the fight (no unit here reaches the highest experience).
        for (auto [u, before] : {std::pair{a, before_a}, std::pair{d, before_d}}) {
            if (!alive(u)) continue;
            ASSERT_LT(u->experience, 5);
            if (!u->type->econ)
                gained[{u->type->race, u->type->ground ? CK_GROUND : CK_SPACE, u->type->shape}] +=
                    experience_of(u) - before;
        }
    }
    destroy_unit(mine);
    destroy_unit(merchant);
    // Disbanded units are no losses.
    std::vector<Unit*> disbanded;
    for (Unit* u : space_units)
        if (alive(u) && disbanded.size() < 3) disbanded.push_back(u);
    for (Unit* u : disbanded) {
        kill_unit(u, 1);
        all.erase(u);
    }
    EXPECT_GT(fights, 40);
    EXPECT_TRUE(world_valid());

    // The reference: what died, by race, kind and picture.
    std::map<std::tuple<int, int, int>, int> lost, rps;
    // A lost unit whose picture has no row of its kind is not counted (a Merchant, unless a warship
    // shares its picture, as one does in the sample table).
    auto has_row = [](const Info& info) {
        const int32_t* keys;
        const int n = get_class_key_list(info.race, info.ground, info.econ, &keys);
        return std::find(keys, keys + n, info.key) != keys + n;
    };
    int dead = 0;
    for (const auto& [u, info] : all) {
        if (alive(u) || !has_row(info)) continue;
        ++dead;
        const int kind = info.econ ? CK_ECON : info.ground ? CK_GROUND : CK_SPACE;
        ++lost[{info.race, kind, info.key}];
        if (!info.econ) rps[{info.race, kind, info.key}] += info.cost;
    }
    EXPECT_GT(dead, 10);
    int counted = 0, gained_total = 0;
    for (int race = 0; race < 3; ++race) {
        for (int kind : {CK_SPACE, CK_GROUND}) {
            const int32_t *keys, *units_lost, *rps_lost, *experience;
            const int n = get_class_key_list(race, kind == CK_GROUND, 0, &keys);
            get_loss_tables(race, kind == CK_GROUND, &units_lost, &rps_lost, &experience);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(units_lost[i], (lost[{race, kind, keys[i]}])) << race << " " << kind << " key " << keys[i];
                EXPECT_EQ(rps_lost[i], (rps[{race, kind, keys[i]}])) << race << " " << kind << " key " << keys[i];
                EXPECT_EQ(experience[i], (gained[{race, kind, keys[i]}])) << race << " " << kind << " key " << keys[i];
                counted += units_lost[i];
                gained_total += experience[i];
            }
        }
        const int32_t *keys, *counts, *production, *econ_lost;
        const int n = get_class_key_list(race, 0, 1, &keys);
        count_econ_units_by_class(race, keys, &counts, &production, &econ_lost);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(econ_lost[i], (lost[{race, CK_ECON, keys[i]}])) << race << " econ key " << keys[i];
            counted += econ_lost[i];
        }
    }
    EXPECT_EQ(counted, dead);
    EXPECT_GT(gained_total, 100);
    EXPECT_FALSE(alive(merchant));
}

TEST_F(CasualtiesTest, LivingUnitsAreCountedAsTheViewerMaySeeThem) {
    world->space(10, 10);
    world->player(0, true);
    world->player(3, false);
    MapRecord& home = world->planet(8, 8, 33, 3);
    world->landing_zone(home, 1);
    world->show(space_map);
    space_map.turn_position = 0; // player 0 (race 0) is on turn
    Unit* seen = world->unit(space_map, 44, 3, false, 1, 2);
    Unit* hidden = world->unit(space_map, 46, 3, false, 1, 3);
    Unit* other = world->unit(space_map, 48, 3, false, 4, 1);
    Unit* soldier = world->unit(home, 20, 3, true, 0, 1);
    Unit* mine = world->unit(home, 22, 3, true, 18);
    ASSERT_TRUE(seen && hidden && other && soldier && mine);
    seen->experience = 2;
    seen->experience_points = 30;
    hidden->experience = 1;
    seen->spotted_by[0] = 1;
    other->spotted_by[0] = 1;
    mine->spotted_by[0] = 1;

    const int32_t *keys, *counts, *experience, *tech;
    const int n = get_class_key_list(3, 0, 0, &keys);
    const int row1 = static_cast<int>(std::find(keys, keys + n, seen->type->shape) - keys);
    const int row4 = static_cast<int>(std::find(keys, keys + n, other->type->shape) - keys);
    ASSERT_LT(row1, n);
    ASSERT_LT(row4, n);

    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    count_units_by_class(3, 0, keys, &counts, &experience, &tech);
    EXPECT_EQ(counts[row1], 2);
    EXPECT_EQ(experience[row1], 230 + 100);
    EXPECT_EQ(tech[row1], 5);
    EXPECT_EQ(counts[row4], 1);
    EXPECT_EQ(std::accumulate(counts, counts + CASUALTY_ROWS, 0), 3); // the soldier and the mine are elsewhere

    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    count_units_by_class(3, 0, keys, &counts, &experience, &tech);
    EXPECT_EQ(counts[row1], 1);
    EXPECT_EQ(tech[row1], 2);
    EXPECT_EQ(counts[row4], 1);

    const int32_t *econ_keys, *econ_counts, *production, *losses;
    const int e = get_class_key_list(3, 0, 1, &econ_keys);
    count_econ_units_by_class(3, econ_keys, &econ_counts, &production, &losses);
    EXPECT_EQ(std::accumulate(econ_counts, econ_counts + e, 0), 1);

    // A race without a player: rows of zeros.
    count_units_by_class(5, 0, keys, &counts, &experience, &tech);
    EXPECT_EQ(std::count(counts, counts + CASUALTY_ROWS, 0), CASUALTY_ROWS);
}

} // namespace
