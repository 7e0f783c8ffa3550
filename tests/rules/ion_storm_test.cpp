// Ion storms and black holes: the storm hex's rejection rules against a simple reference, the
// bounded search on a map without clear space, the seven hexes a storm can hurt, deaths seen and
// unseen (same outcome and draws, animation only when seen), the pull's spiral and its certain
// end, the reported refusals, and a seeded run of many storm rolls on a generated world that stays
// valid and reproducible.
#include "rules/ion_storm.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "rules/hex_explosion.h"
#include "shell/map_screen_port.h"
#include "shell/sound_port.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"

namespace {

struct StormDrawn {
    int hex;
    ShapeFile* shape;
    int frame, dx, dy;
    int32_t scale;
};
std::vector<StormDrawn> storm_drawn;
std::vector<int> sounds;

// The map screen records the frames drawn over cells, with their scale.
struct StormFrames : MapScreenPort {
    void draw_shape_at_cell(tactical_map*, int hex, ShapeFile* s, int f, int, int dx, int dy) override {
        storm_drawn.push_back({hex, s, f, dx, dy, 65536});
    }
    void draw_scaled_shape_at_cell(tactical_map*, int hex, ShapeFile* s, int f, int, int dx, int dy, int32_t sx,
                                   int32_t) override {
        storm_drawn.push_back({hex, s, f, dx, dy, sx});
    }
} storm_frames;

uint32_t draw_count() {
    int count = 0;
    random_info(&count, nullptr, nullptr, 0);
    return static_cast<uint32_t>(count);
}

class IonStormTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        open_display(); // the storm and the spiral present the screen
        unload_explosion_shapes();
        ASSERT_TRUE(mkdata::write_effects_art());
        shape_cache_clear();
        storm_drawn.clear();
        sounds.clear();
        map_screen_slot.install(&storm_frames);
        // The sound system records what is played.
        static struct Sounds : SoundPort {
            void play_sound(int sound, int, int, int, int) override { sounds.push_back(sound); }
        } recording_sounds;
        sound_slot.install(&recording_sounds);
        game_state.flags &= ~(GF_FAST | GF_HIDE_COMPUTER_MOVES);
        game_state.flags2 &= ~GF2_SUPERFAST;
        game_state.support_fire_hex = -1;
    }
    void TearDown() override {
        map_screen_slot.install(nullptr);
        unload_explosion_shapes();
        ionstorm_shapes = nullptr;
        ionstorm_frame_count = 0;
        WorldTest::TearDown();
    }
    // A space map with two players, the space view on screen and everything explored by race 0.
    void open_space(int width, int height) {
        world->space(width, height);
        game_state.view_player = world->player(0, true);
        world->player(3, false);
        world->show(space_map);
        world->explore_all(0);
        game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
        load_ionstorm_shapes();
    }
    int count_of(ShapeFile* shape) const {
        int n = 0;
        for (const StormDrawn& d : storm_drawn)
            n += d.shape == shape;
        return n;
    }
};

// The reference: the hex and its six neighbours lie inside the playing area and hold no planet,
// nebula, black hole or asteroid field.
bool storm_hex_clear(int hex) {
    const uint32_t blocking = HF_PLANET | HF_NEBULA | HF_BLACK_HOLE | HF_ASTEROID;
    if (space_map.hexes[hex].hex_flags & blocking) return false;
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, hex, n);
    for (int32_t h : n)
        if (h < 0 || (space_map.hexes[h].hex_flags & blocking)) return false;
    return true;
}

TEST_F(IonStormTest, PickedHexIsTheFirstDrawnHexWithAClearNeighbourhood) {
    open_space(16, 16);
    const uint32_t flags[] = {HF_PLANET, HF_NEBULA, HF_BLACK_HOLE, HF_ASTEROID};
    std::mt19937 layout(7);
    for (int k = 0; k < 40; ++k)
        space_map.hexes[layout() % (space_map.last_hex + 1)].hex_flags |= flags[k % 4];
    for (int seed = 1; seed <= 60; ++seed) {
        // The reference replays the same draws and takes the first clear one.
        seed_random(seed);
        int expected = -1, expected_draws = 0;
        for (int attempt = 0; attempt < ION_STORM_PICK_ATTEMPTS && expected < 0; ++attempt) {
            const int h = random_range(1, space_map.last_hex - 1);
            ++expected_draws;
            if (storm_hex_clear(h)) expected = h;
        }
        seed_random(seed);
        const uint32_t before = draw_count();
        EXPECT_EQ(pick_ion_storm_hex(), expected) << seed;
        EXPECT_EQ(draw_count() - before, static_cast<uint32_t>(expected_draws)) << seed;
    }
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(IonStormTest, MapWithoutClearSpaceGivesNoStormAfterABoundedSearch) {
    open_space(12, 12);
    for (int h = 0; h <= space_map.last_hex; h += 2)
        space_map.hexes[h].hex_flags |= HF_NEBULA;
    seed_random(5);
    const uint32_t before = draw_count();
    EXPECT_EQ(pick_ion_storm_hex(), -1);
    EXPECT_EQ(draw_count() - before, static_cast<uint32_t>(ION_STORM_PICK_ATTEMPTS));
    // Too small for any interior hex at all: nothing is drawn.
    test::clear_world();
    world->space(2, 1);
    EXPECT_EQ(pick_ion_storm_hex(), -1);
}

TEST_F(IonStormTest, StormHurtsOnlyItsHexAndTheSixAroundIt) {
    open_space(14, 14);
    current_view = nullptr; // nobody watches: no animation, same outcome
    std::vector<Unit*> units;
    for (int h = 0; h <= space_map.last_hex; ++h)
        if (Unit* u = world->unit(space_map, h, h % 2 ? 3 : 0, false, 2)) {
            u->strength = 3;
            units.push_back(u);
        }
    ASSERT_GT(units.size(), 100u);
    const int storm = 6 * 14 + 6;
    int32_t n[6];
    whole_map_neighbours(14, 14, storm, n);
    const std::set<int> struck = {storm, n[0], n[1], n[2], n[3], n[4], n[5]};
    std::vector<int> hexes;
    for (Unit* u : units)
        hexes.push_back(u->hex);
    int hurt = 0;
    for (int seed = 1; seed <= 20; ++seed) {
        seed_random(seed);
        EXPECT_EQ(ion_storm_strike(storm), 0);
    }
    for (size_t i = 0; i < units.size(); ++i) {
        const bool alive = units[i]->magic == UNIT_MAGIC;
        const bool touched = !alive || units[i]->damaged || units[i]->destroyed;
        if (!struck.count(hexes[i])) {
            EXPECT_FALSE(touched) << hexes[i];
        } else {
            hurt += touched;
        }
    }
    EXPECT_GT(hurt, 0);
    EXPECT_LE(hurt, 7);
    EXPECT_TRUE(storm_drawn.empty());
    EXPECT_TRUE(world_valid());
}

// A storm that destroys a unit, seen and unseen: the same draws and the same death, only the seen
// one animated (the storm, then the race's explosion).
TEST_F(IonStormTest, DeathIsTheSameSeenOrUnseenOnlyTheSeenOneIsAnimated) {
    open_space(14, 14);
    const int hex = 6 * 14 + 6;
    ShapeFile* explosion = nullptr;
    int seed = 0;
    uint32_t seen_draws = 0;
    for (int s = 1; s <= 300 && !seed; ++s) {
        Unit* u = world->unit(space_map, hex, 3, false, 2);
        ASSERT_NE(u, nullptr);
        u->strength = 2;
        u->damaged = 1;
        world->show(space_map);
        storm_drawn.clear();
        seed_random(s);
        const uint32_t before = draw_count();
        ion_storm_strike(hex);
        if (u->magic != UNIT_MAGIC) {
            seed = s;
            seen_draws = draw_count() - before;
            explosion = race_explosion_shapes[3];
        } else {
            destroy_unit(u);
        }
    }
    ASSERT_NE(seed, 0);
    EXPECT_EQ(count_of(ionstorm_shapes), 2 * ionstorm_frame_count);
    EXPECT_EQ(count_of(explosion), race_explosion_frames[3]);
    EXPECT_EQ(sounds, std::vector<int>{IONSTORM_SOUND});

    // The same storm while another race watches with computer moves hidden and the hexes unexplored.
    Unit* u = world->unit(space_map, hex, 3, false, 2);
    ASSERT_NE(u, nullptr);
    u->strength = 2;
    u->damaged = 1;
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    for (int h = 0; h <= space_map.last_hex; ++h)
        space_map.hexes[h].explored = 0;
    storm_drawn.clear();
    seed_random(seed);
    const uint32_t before = draw_count();
    ion_storm_strike(hex);
    EXPECT_EQ(u->magic, 0u);
    EXPECT_EQ(draw_count() - before, seen_draws);
    EXPECT_TRUE(storm_drawn.empty());
    EXPECT_TRUE(world_valid());
}

TEST_F(IonStormTest, PulledUnitSpiralsInWhenSeenAndAlwaysDies) {
    open_space(14, 14);
    const int hole = 6 * 14 + 6;
    ASSERT_TRUE(add_black_hole_hex(hole));
    space_map.hexes[hole].hex_flags |= HF_BLACK_HOLE;
    Unit* u = world->unit(space_map, hole + 1, 3, false, 2);
    ASSERT_NE(u, nullptr);
    const uint32_t start = platform::tick_count();
    pull_unit_into_hazard(u, hole);
    EXPECT_EQ(u->magic, 0u);
    EXPECT_EQ(sounds, std::vector<int>{HAZARD_PULL_SOUND});
    std::vector<StormDrawn> spiral;
    for (const StormDrawn& d : storm_drawn)
        if (d.hex == hole) spiral.push_back(d);
    ASSERT_EQ(spiral.size(), 31u);
    for (size_t k = 0; k < spiral.size(); ++k)
        EXPECT_EQ(spiral[k].scale, 65536 - 2000 * static_cast<int32_t>(k)) << k;
    EXPECT_EQ(spiral[0].dx, 60); // radius 60 to the right, full size
    EXPECT_EQ(spiral[0].dy, 0);
    EXPECT_EQ(spiral[2].dx, 2); // a quarter turn later: straight up, radius 56, scale 0.939
    EXPECT_EQ(spiral[2].dy, -54);
    EXPECT_EQ(spiral[30].dx, 28); // the centre, nearly vanished (scale 0.084)
    // Each of the 30 later steps waits its delay: 179 ms down to 150 ms.
    EXPECT_GE(platform::tick_count() - start, 4935u);

    // Unseen (nobody watching), and in superfast mode: no spiral, the same end.
    for (int variant = 0; variant < 2; ++variant) {
        storm_drawn.clear();
        Unit* v = world->unit(space_map, hole - 1, 3, false, 2);
        ASSERT_NE(v, nullptr);
        if (variant == 0)
            current_view = nullptr;
        else
            game_state.flags2 |= GF2_SUPERFAST;
        pull_unit_into_hazard(v, hole);
        EXPECT_EQ(v->magic, 0u);
        int steps = 0;
        for (const StormDrawn& d : storm_drawn)
            steps += d.hex == hole;
        EXPECT_EQ(steps, variant == 0 ? 0 : 31);
        world->show(space_map);
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(IonStormTest, BadArgumentsAreReportedAndChangeNothing) {
    open_space(10, 10);
    Unit* u = world->unit(space_map, 33, 3, false, 2);
    ASSERT_NE(u, nullptr);
    struct Case {
        Unit* unit;
        int hazard, code;
    } cases[] = {{nullptr, 34, 974}, {u, -1, 972}, {u, 100, 3338}};
    for (const Case& c : cases) {
        reports.clear();
        pull_unit_into_hazard(c.unit, c.hazard);
        EXPECT_TRUE(reports.saw(c.code)) << c.code;
    }
    EXPECT_EQ(u->magic, UNIT_MAGIC);
    reports.clear();
    EXPECT_EQ(ion_storm_strike(-5), -1);
    EXPECT_TRUE(reports.saw(861));
    // Storms belong to the space map.
    reports.clear();
    MapRecord& planet = world->planet(8, 8, 44, 3);
    world->landing_zone(planet, 20);
    world->show(planet);
    const uint32_t before = draw_count();
    ion_storm_events();
    EXPECT_TRUE(reports.saw(537));
    EXPECT_EQ(draw_count(), before);
    reports.clear();
    EXPECT_TRUE(world_valid());
}

// A planet's view on screen: a storm or pull the player would have seen is reported and not drawn;
// one out of sight is not reported. Either way the units suffer alike.
TEST_F(IonStormTest, AnotherViewOnScreenIsReportedOnlyForWhatWouldBeShown) {
    open_space(14, 14);
    const int hex = 6 * 14 + 6;
    MapRecord& planet = world->planet(8, 8, 2 * 14 + 2, 3);
    world->landing_zone(planet, 20);
    world->show(planet);
    const int hole = 10 * 14 + 6;
    ASSERT_TRUE(add_black_hole_hex(hole));
    space_map.hexes[hole].hex_flags |= HF_BLACK_HOLE;
    for (int in_sight = 0; in_sight < 2; ++in_sight) {
        // Computer moves hidden and nothing in sight, or everything shown.
        if (in_sight)
            game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
        else
            game_state.flags |= GF_HIDE_COMPUTER_MOVES;
        reports.clear();
        storm_drawn.clear();
        EXPECT_EQ(ion_storm_strike(hex), 0);
        EXPECT_EQ(reports.saw(3759), in_sight == 1) << in_sight;
        Unit* u = world->unit(space_map, hole + 1, 3, false, 2);
        ASSERT_NE(u, nullptr);
        pull_unit_into_hazard(u, hole);
        EXPECT_EQ(u->magic, 0u);
        EXPECT_EQ(reports.saw(3760), in_sight == 1) << in_sight;
        EXPECT_EQ(reports.count(3752), 0) << "the pull's end reports no more, " << in_sight;
        EXPECT_TRUE(storm_drawn.empty());
    }
    reports.clear();
    EXPECT_TRUE(world_valid());
}

// A generated world: planets, nebulae, asteroid fields and black holes scattered by a fixed layout,
// and three players' fleets on the free hexes.
void generate_world(test::WorldBuilder& world, int layout_seed) {
    world.space(24, 20);
    game_state.view_player = world.player(0, true);
    world.player(3, false);
    world.player(5, false);
    std::mt19937 layout(static_cast<uint32_t>(layout_seed));
    auto any_hex = [&] { return static_cast<int>(layout() % static_cast<uint32_t>(space_map.last_hex + 1)); };
    for (int k = 0; k < 6; ++k) {
        const int h = any_hex();
        if (!space_map.hexes[h].hex_flags) world.landing_zone(world.planet(8, 8, h, k % 2 ? 3 : 7), 20);
    }
    for (int k = 0; k < 30; ++k)
        space_map.hexes[any_hex()].hex_flags |= HF_NEBULA;
    for (int k = 0; k < 3; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & HF_PLANET) continue;
        space_map.hexes[h].hex_flags |= HF_BLACK_HOLE;
        add_black_hole_hex(h);
    }
    const int races[] = {0, 3, 5};
    for (int k = 0; k < 150; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & (HF_PLANET | HF_BLACK_HOLE) || space_map.hexes[h].lower_unit) continue;
        if (Unit* u = world.unit(space_map, h, races[k % 3], false, k % 12)) u->strength = 2 + k % 5;
    }
}

// What a run leaves: the draws, their checksum and every live space unit's hex and losses.
using Outcome = std::tuple<int, int, std::vector<std::tuple<int, int, int>>>;

Outcome storm_run(test::WorldBuilder& world, test::ReportRecorder& reports, bool watched, int* initial_units) {
    generate_world(world, 11);
    *initial_units = 0;
    for (Unit* u = space_map.units; u; u = u->next_on_map)
        ++*initial_units;
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    load_ionstorm_shapes();
    if (watched) {
        world.show(space_map);
        world.explore_all(0);
    } else {
        current_map = &space_map;
        current_hexes = space_map.hexes;
        current_view = nullptr;
    }
    seed_random(20261214);
    random_info(nullptr, nullptr, nullptr, 1);
    for (int turn = 1; turn <= 400; ++turn) {
        ion_storm_events();
        if (turn % 100 == 0) {
            EXPECT_TRUE(test::world_is_valid(reports)) << turn;
        }
    }
    int count = 0, checksum = 0;
    random_info(&count, &checksum, nullptr, 0);
    std::vector<std::tuple<int, int, int>> units;
    for (Unit* u = space_map.units; u; u = u->next_on_map)
        units.emplace_back(u->hex, u->destroyed, u->damaged);
    return {count, checksum, units};
}

TEST_F(IonStormTest, SeededRunOnAGeneratedWorldStaysValidAndRepeatsWhateverIsShown) {
    int initial = 0;
    const Outcome first = storm_run(*world, reports, false, &initial);
    int losses = 0;
    for (const auto& [hex, destroyed, damaged] : std::get<2>(first))
        losses += destroyed + damaged;
    const int survivors = static_cast<int>(std::get<2>(first).size());
    test::clear_world();
    const Outcome again = storm_run(*world, reports, false, &initial);
    EXPECT_EQ(again, first);
    // Watched on screen, with every storm and explosion animated: the same world and draws.
    test::clear_world();
    storm_drawn.clear();
    const Outcome watched = storm_run(*world, reports, true, &initial);
    EXPECT_EQ(watched, first);
    EXPECT_GT(count_of(ionstorm_shapes), 0);
    // The storms did strike: losses or deaths among the fleets. Every roll draws at least twice.
    EXPECT_GT(initial, 60);
    EXPECT_TRUE(losses > 0 || survivors < initial) << losses << " " << survivors;
    EXPECT_GE(std::get<0>(first), 800);
}

} // namespace
