// Hex explosions: the kit's explosion art against the offsets the routine draws it at, the frames
// shown by mode and speed option, the virtual-clock pacing, the unit's fate whether or not the
// explosion is seen, the survivor's label, the Military Complex's three hexes and refused units.
#include "rules/hex_explosion.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

struct Drawn {
    int hex;
    ShapeFile* shape;
    int frame, dx, dy;
};
std::vector<Drawn> drawn;
std::vector<uint32_t> flush_ticks;
// The map screen records the frames drawn over cells and the time of each presenting.
struct EffectFrames : MapScreenPort {
    void draw_shape_at_cell(tactical_map*, int hex, ShapeFile* s, int f, int, int dx, int dy) override {
        drawn.push_back({hex, s, f, dx, dy});
    }
    void flush_map_view(tactical_map*) override { flush_ticks.push_back(platform::tick_count()); }
} frames;
// A label frame no unit label uses: the cell keeps it until a label is drawn there.
constexpr uint8_t UNTOUCHED_LABEL = 127;

class HexExplosionTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        unload_explosion_shapes();
        ASSERT_TRUE(mkdata::write_effects_art());
        drawn.clear();
        flush_ticks.clear();
        map_screen_slot.install(&frames);
        world->space(12, 12);
        viewer = world->player(0, true);
        world->player(3, false);
        game_state.view_player = viewer;
        game_state.flags &= ~(GF_FAST | GF_SHOW_TECH_LEVELS | GF_HIDE_COMPUTER_MOVES);
        game_state.flags2 &= ~GF2_SUPERFAST;
        game_state.support_fire_hex = -1;
        world->show(space_map);
        world->explore_all(0);
    }
    void TearDown() override {
        map_screen_slot.install(nullptr);
        unload_explosion_shapes();
        reset_movement_state();
        WorldTest::TearDown();
    }
    // Marks the label of a cell as untouched; label() reads it back.
    static void mark_label(const MapRecord& m, int hex) { m.view->cells[hex].label_frame = UNTOUCHED_LABEL; }
    static int label(const MapRecord& m, int hex) { return m.view->cells[hex].label_frame; }
    std::vector<int> frames_drawn() const {
        std::vector<int> f;
        for (const Drawn& d : drawn)
            f.push_back(d.frame);
        return f;
    }
    static std::vector<int> range(int first, int end, int step) {
        std::vector<int> v;
        for (int f = first; f < end; f += step)
            v.push_back(f);
        return v;
    }
    // A planet of race 3 with its landing zone.
    MapRecord& add_planet() {
        MapRecord& planet = world->planet(10, 10, 66, 3);
        world->landing_zone(planet, 22);
        return planet;
    }
    int viewer = 0;
};

TEST_F(HexExplosionTest, KitArtHasFramesThatFitTheOffsetsTheyAreDrawnAt) {
    hex_explosion(-1, nullptr, 0, 0); // loads only
    EXPECT_TRUE(reports.codes().empty());
    auto fits = [](const ShapeFile* s, int width, int height) {
        for (int f = 0; f < s->frame_count; ++f) {
            const ShapeImage& img = s->prepared(f);
            if (img.x1 < img.x0) continue;
            if (img.x0 < 0 || img.y0 < 0 || img.x1 >= width || img.y1 >= height) return false;
        }
        return true;
    };
    ASSERT_NE(ground_explosion_shapes, nullptr);
    EXPECT_GT(ground_explosion_frames, 1);
    EXPECT_TRUE(fits(ground_explosion_shapes, VIEW_CELL_WIDTH, VIEW_CELL_HEIGHT));
    for (int r = 0; r < NUM_RACES; ++r) {
        ASSERT_NE(race_explosion_shapes[r], nullptr) << r;
        EXPECT_GT(race_explosion_frames[r], 2) << r;
        // Centred on the cell: the offset's margin on both sides.
        EXPECT_TRUE(fits(race_explosion_shapes[r], VIEW_CELL_WIDTH - 2 * race_explosion_dx[r],
                         VIEW_CELL_HEIGHT - 2 * race_explosion_dy[r]))
            << r;
    }
    // The storm, drawn at its offset over the storm cell, is centred on the cell too.
    const auto storm = load_shape_file(IONSTORM_SHAPES);
    ASSERT_NE(storm, nullptr);
    EXPECT_GT(storm->frame_count, 1);
    EXPECT_TRUE(fits(storm.get(), VIEW_CELL_WIDTH - 2 * IONSTORM_DX, VIEW_CELL_HEIGHT - 2 * IONSTORM_DY));
}

TEST_F(HexExplosionTest, SeenDestructionShowsEveryFrameAtItsPaceThenRemovesTheUnit) {
    Unit* u = world->unit(space_map, 40, 3, false, 2);
    ASSERT_NE(u, nullptr);
    mark_label(space_map, 40);
    hex_explosion(40, u, EXPLODE_DESTROYED, 0);
    EXPECT_EQ(frames_drawn(), range(0, race_explosion_frames[3], 1));
    for (const Drawn& d : drawn) {
        EXPECT_EQ(d.hex, 40);
        EXPECT_EQ(d.shape, race_explosion_shapes[3]);
        EXPECT_EQ(d.dx, race_explosion_dx[3]);
        EXPECT_EQ(d.dy, race_explosion_dy[3]);
    }
    // Every frame stays at least its frame time; the final redraw presents through the cell.
    ASSERT_EQ(flush_ticks.size(), drawn.size());
    for (size_t i = 1; i < flush_ticks.size(); ++i)
        EXPECT_GE(flush_ticks[i] - flush_ticks[i - 1], static_cast<uint32_t>(SPACE_EXPLOSION_FRAME_MS)) << i;
    EXPECT_EQ(u->magic, 0u);
    EXPECT_EQ(space_map.hexes[40].lower_unit, nullptr);
    EXPECT_EQ(label(space_map, 40), NO_FRAME); // no label is left for the dead unit
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, SpeedOptionsChooseTheFramesShown) {
    struct Case {
        bool ground, fast, superfast;
        int step; // 0: only the last frame
    } cases[] = {
        {false, false, false, 1}, {false, true, false, 2}, {false, false, true, 0},
        {false, true, true, 0},   {true, true, false, 1},  {true, false, true, 0},
    };
    MapRecord& planet = add_planet();
    for (const Case& c : cases) {
        drawn.clear();
        game_state.flags = c.fast ? game_state.flags | GF_FAST : game_state.flags & ~GF_FAST;
        game_state.flags2 = c.superfast ? game_state.flags2 | GF2_SUPERFAST : game_state.flags2 & ~GF2_SUPERFAST;
        MapRecord& map = c.ground ? planet : space_map;
        world->show(map);
        Unit* u = world->unit(map, 34, 3, c.ground, 1);
        ASSERT_NE(u, nullptr);
        hex_explosion(34, u, EXPLODE_DESTROYED, 0);
        const int n = c.ground ? ground_explosion_frames : race_explosion_frames[3];
        const std::vector<int> expected = c.step ? range(0, n, c.step) : std::vector<int>{n - 1};
        EXPECT_EQ(frames_drawn(), expected) << c.ground << c.fast << c.superfast;
        EXPECT_EQ(u->magic, 0u);
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, UnseenExplosionDrawsNothingButStillRemovesTheUnit) {
    // A computer's unit on a hex the viewer has not explored, with computer moves hidden.
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    space_map.hexes[50].explored = 0;
    Unit* u = world->unit(space_map, 50, 3, false, 2);
    ASSERT_NE(u, nullptr);
    hex_explosion(50, u, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(u->magic, 0u);
    EXPECT_EQ(space_map.hexes[50].lower_unit, nullptr);

    // Another map's view on screen: the same.
    MapRecord& planet = add_planet();
    Unit* g = world->unit(planet, 34, 3, true, 1);
    ASSERT_NE(g, nullptr);
    world->show(space_map);
    hex_explosion(34, g, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(g->magic, 0u);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, SurvivorGetsTheRemainingStrengthOnItsLabel) {
    Unit* u = world->unit(space_map, 40, 3, false, 2);
    ASSERT_NE(u, nullptr);
    u->strength = 10;
    u->damaged = 4;
    mark_label(space_map, 40);
    hex_explosion(40, u, EXPLODE_DAMAGED, 6);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(u->magic, UNIT_MAGIC);
    EXPECT_EQ(label(space_map, 40), strength_digit_base[3] + 6 - 1);

    // A survivor the caller says has nothing left is reported and its label left alone.
    mark_label(space_map, 40);
    u->damaged = 10;
    hex_explosion(40, u, EXPLODE_SHOWN, 0);
    EXPECT_TRUE(reports.saw(584));
    EXPECT_EQ(label(space_map, 40), UNTOUCHED_LABEL);
    reports.clear();
    u->damaged = 0;

    // An economic unit keeps its label.
    MapRecord& planet = add_planet();
    world->show(planet);
    Unit* mine = world->unit(planet, 34, 3, true, 15);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(mine->type->econ);
    mark_label(planet, 34);
    hex_explosion(34, mine, EXPLODE_DAMAGED, 2);
    EXPECT_EQ(label(planet, 34), UNTOUCHED_LABEL);
    planet.view->cells[34].label_frame = NO_FRAME; // the mark itself is no label of the world
    EXPECT_EQ(mine->magic, UNIT_MAGIC);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, MilitaryComplexExplodesOnItsThreeHexes) {
    MapRecord& planet = add_planet();
    world->show(planet);
    const int hex = 3 * 10 + 4; // column 3, row 4
    Unit* complex = world->unit(planet, hex, 3, true, GROUND_CLASS_MILITARY_COMPLEX);
    ASSERT_NE(complex, nullptr);
    hex_explosion(hex, complex, EXPLODE_DESTROYED, 0);
    // Odd column: the right-hand neighbours are at rows r - 1 and r of the next column.
    const std::vector<int> hexes = {hex, 4 * 10 + 3, 4 * 10 + 4};
    ASSERT_EQ(drawn.size(), hexes.size() * static_cast<size_t>(ground_explosion_frames));
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].hex, hexes[i % 3]) << i;
        EXPECT_EQ(drawn[i].frame, static_cast<int>(i / 3)) << i;
        EXPECT_EQ(drawn[i].dx, 0);
        EXPECT_EQ(drawn[i].dy, 0);
    }
    EXPECT_EQ(complex->magic, 0u);
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, RefusedUnitsAreReportedAndNeverTouched) {
    Unit* u = world->unit(space_map, 40, 3, false, 2);
    ASSERT_NE(u, nullptr);
    destroy_unit(u);
    Unit* free_head = unit_free_list;
    // A unit destroyed earlier in the same combat step is not destroyed again.
    hex_explosion(40, u, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(reports.saw(3735));
    EXPECT_EQ(unit_free_list, free_head);
    hex_explosion(40, nullptr, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(reports.saw(3734));
    Unit* v = world->unit(space_map, 41, 3, false, 2);
    ASSERT_NE(v, nullptr);
    hex_explosion(space_map.last_hex + 1, v, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(reports.saw(612));
    EXPECT_EQ(v->magic, UNIT_MAGIC);
    EXPECT_TRUE(drawn.empty());
    reports.clear();
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, MissingArtIsReportedAndTheUnitStillDies) {
    folder.write("shapes/hexp1.shp", "not a shape file");
    Unit* u = world->unit(space_map, 40, 3, false, 2);
    ASSERT_NE(u, nullptr);
    hex_explosion(40, u, EXPLODE_DESTROYED, 0);
    EXPECT_TRUE(reports.saw(3974));
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(u->magic, 0u);
    reports.clear();
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, KillNextToTheSelectedUnitRefreshesItsMoves) {
    Unit* mover = world->unit(space_map, 40, 0, false, 2);
    Unit* enemy = world->unit(space_map, 41, 3, false, 2);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(enemy, nullptr);
    mover->fuel = mover->type->max_fuel = 50;
    mover->type->movement = 4;
    mover->moves_used = 0;
    ASSERT_EQ(game_query.whose_turn(&space_map), viewer);
    ASSERT_TRUE(unit_can_move(mover));
    ASSERT_EQ(select_unit(mover, 1, 0, 0), 1);
    ASSERT_TRUE(move_cells[41].cell_flags & MC_ENEMY_LOWER);
    hex_explosion(41, enemy, EXPLODE_DESTROYED, 0);
    EXPECT_EQ(game_state.selected_unit, mover);
    EXPECT_FALSE(move_cells[41].cell_flags & MC_ENEMY_LOWER);
    EXPECT_FALSE(reports.saw(528));
    EXPECT_TRUE(world_valid());
}

TEST_F(HexExplosionTest, ALossDestroysTheUnitWithItsExplosionDrawn) {
    Unit* u = world->unit(space_map, 40, 3, false, 2);
    ASSERT_NE(u, nullptr);
    hex_explosion(40, u, EXPLODE_DESTROYED, 0);
    EXPECT_EQ(u->magic, 0u);
    EXPECT_FALSE(drawn.empty());
}

} // namespace
