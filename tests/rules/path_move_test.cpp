// Moves along the recorded path, the undo of the last move, the end of movement after an attack and
// the transfer, with the world validated after each step.
#include "rules/path_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "rules/movement.h"
#include "rules/placement.h"
#include "rules/visibility.h"
#include "shell/palette.h"
#include "shell/map_screen_port.h"
#include "shell/shape_draw.h"
#include "shell/sound_port.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"

namespace {

class PathMoveTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        world->space(20, 20);
        planet = &world->planet(20, 20, 44, 0);
        world->player(0);
        world->player(1);
        world->landing_zone(*planet, hex(17, 17));
        world->show(*planet);
        game_state.flags |= GF_SUPPLY;
    }
    void TearDown() override {
        reset_movement_state();
        test::WorldTest::TearDown();
    }
    Unit* ground(int hex, int race = 0, int cls = 5) {
        Unit* u = world->unit(*planet, hex, race, true, cls);
        if (u) {
            u->type->movement = 6;
            u->type->max_fuel = 40;
            u->fuel = 40;
            u->moves_used = 0;
        }
        return u;
    }
    void select(Unit* u) {
        mvmnt_select_unit(u, 0);
        game_state.selected_unit = u;
    }
    static int hex(int column, int row) { return column * 20 + row; }

    MapRecord* planet = nullptr;
};

TEST_F(PathMoveTest, MoveChargesPlannedCostAndUndoRestores) {
    Unit* u = ground(hex(4, 5));
    planet->hexes[hex(4, 6)].hex_flags |= HF_FOREST;
    ASSERT_TRUE(u);
    select(u);
    const int dest = hex(4, 8);
    ASSERT_TRUE(is_valid_destination(dest));
    const int planned = move_cells[dest].cost, fuel = move_cells[dest].fuel_cost;
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 1);
    EXPECT_EQ(u->hex, dest);
    EXPECT_EQ(planet->hexes[dest].lower_unit, u);
    EXPECT_EQ(planet->hexes[hex(4, 5)].lower_unit, nullptr);
    EXPECT_EQ(u->moves_used, planned);
    EXPECT_EQ(u->fuel, 40 - fuel);
    EXPECT_EQ(get_last_moved_unit(), u);
    EXPECT_TRUE(world_valid());

    mvmnt_undo();
    EXPECT_EQ(u->hex, hex(4, 5));
    EXPECT_EQ(planet->hexes[hex(4, 5)].lower_unit, u);
    EXPECT_EQ(planet->hexes[dest].lower_unit, nullptr);
    EXPECT_EQ(u->moves_used, 0);
    EXPECT_EQ(u->fuel, 40);
    EXPECT_EQ(get_last_moved_unit(), nullptr);
    EXPECT_EQ(game_state.selected_unit, u);
    EXPECT_TRUE(world_valid());
    // A second undo does nothing.
    mvmnt_undo();
    EXPECT_EQ(u->hex, hex(4, 5));
    EXPECT_TRUE(world_valid());
}

// A move is heard once where it is watched, and the same move on a map that is not shown is silent
// and changes the world alike.
TEST_F(PathMoveTest, AMoveIsHeardOnlyOnTheMapShown) {
    struct MoveSounds : SoundPort {
        std::vector<Unit*> moved;
        void sound_unit_move(Unit* unit) override { moved.push_back(unit); }
    } sounds;
    const test::InstalledPort sounds_installed(sound_slot, &sounds);
    std::tuple<int, int, int> outcome[2];
    for (const bool shown : {true, false}) {
        Unit* u = ground(hex(4, shown ? 5 : 12));
        ASSERT_TRUE(u);
        select(u);
        sounds.moved.clear();
        current_view = shown ? planet->view : nullptr;
        EXPECT_EQ(mvmnt_shortest_path(u->hex + 3, 0, 0), 1);
        current_view = planet->view;
        EXPECT_EQ(sounds.moved, shown ? std::vector<Unit*>{u} : std::vector<Unit*>{});
        outcome[shown ? 0 : 1] = {u->hex - (shown ? hex(4, 5) : hex(4, 12)), u->moves_used, u->fuel};
        mvmnt_unselect();
        EXPECT_TRUE(world_valid());
    }
    sound_slot.install(nullptr);
    EXPECT_EQ(outcome[0], outcome[1]);
}

// A step is drawn only when the picture may show one of its cells: a move wholly off the picture
// draws no step, one onto it draws the steps that reach it, and the world comes out the same. In
// fast mode, where nothing waits between steps, only the end of the move is drawn.
TEST_F(PathMoveTest, OnlyStepsThePictureShowsAreDrawn) {
    static int draws;
    struct Screen : MapScreenPort {
        void draw_map_view(tactical_map*, int, int, int, int) override { ++draws; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    struct Case {
        const char* what;
        int first_cell_shown; // the picture shows the cells from this one on (by hex number)
        bool fast;
        int step_draws;
    } cases[] = {
        {"every cell shown", 0, false, 3},
        {"no cell of the move shown", hex(10, 0), false, 0},
        {"only the destination shown", hex(4, 8), false, 1},
        {"every cell shown, fast mode", 0, true, 0},
    };
    int end_draws = -1;
    std::tuple<int, int, int> first_outcome{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit* u = ground(hex(4, 5));
        ASSERT_TRUE(u);
        select(u);
        tactical_map* view = planet->view;
        ASSERT_TRUE(view->in_view);
        for (int i = 0; i < view->cell_count; ++i)
            view->in_view[i] = i >= c.first_cell_shown ? IN_VIEW_MARK : 0;
        draws = 0;
        if (c.fast) game_state.flags2 |= GF2_SUPERFAST;
        EXPECT_EQ(mvmnt_shortest_path(hex(4, 8), 0, 0), 1);
        game_state.flags2 &= ~GF2_SUPERFAST;
        // What the end of the move draws does not depend on the picture.
        if (end_draws < 0) end_draws = draws - c.step_draws;
        EXPECT_EQ(draws, end_draws + c.step_draws);
        const std::tuple<int, int, int> outcome{u->hex, u->moves_used, u->fuel};
        if (c.first_cell_shown == 0) first_outcome = outcome;
        EXPECT_EQ(outcome, first_outcome);
        mvmnt_unselect();
        EXPECT_TRUE(world_valid());
        destroy_unit(u);
    }
    map_screen_slot.install(nullptr);
}

TEST_F(PathMoveTest, WithoutSupplyRuleNoFuelIsUsedOrRefunded) {
    game_state.flags &= ~GF_SUPPLY;
    Unit* u = ground(hex(4, 5));
    select(u);
    EXPECT_EQ(mvmnt_shortest_path(hex(4, 7), 0, 0), 1);
    EXPECT_EQ(u->fuel, 40);
    mvmnt_undo();
    EXPECT_EQ(u->fuel, 40);
}

TEST_F(PathMoveTest, KnownEnemyZoneStopsTheMoveAndChargesEverythingButCanBeUndone) {
    Unit* u = ground(hex(4, 5));
    ASSERT_TRUE(ground(hex(6, 9), 1));
    select(u);
    // (4,8) lies next to nothing; (5,9) lies next to the enemy: the move can end there only.
    const int dest = hex(5, 9);
    ASSERT_TRUE(move_cells[dest].cell_flags & MC_ZOC);
    ASSERT_TRUE(is_valid_destination(dest));
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 1);
    EXPECT_EQ(u->hex, dest);
    EXPECT_EQ(u->moves_used, 6);
    EXPECT_TRUE(world_valid());
    mvmnt_undo();
    EXPECT_EQ(u->hex, hex(4, 5));
    EXPECT_EQ(u->moves_used, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(PathMoveTest, MoveEndingOnItsStartInAnEnemyZoneIsReportedAndStillRefunded) {
    Unit* u = ground(hex(4, 5));
    ASSERT_TRUE(ground(hex(4, 4), 1)); // the start lies in the enemy's zone
    planet->hexes[hex(4, 6)].hex_flags |= HF_FOREST;
    select(u);
    const int dest = hex(4, 6);
    ASSERT_TRUE(move_cells[hex(4, 5)].cell_flags & MC_ZOC);
    ASSERT_TRUE(is_valid_destination(dest));
    ASSERT_GE(move_cells[dest].cost, 2);
    // Points used since the search leave too few for the forest: the move ends before its first
    // step, in the enemy's zone, which takes every point left.
    const int before = u->type->movement - 1;
    u->moves_used = before;
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 0);
    ASSERT_EQ(u->hex, hex(4, 5));
    ASSERT_EQ(u->moves_used, u->type->movement);
    ASSERT_EQ(get_last_moved_unit(), u);
    mvmnt_undo();
    EXPECT_TRUE(reports.saw(313));
    EXPECT_EQ(u->moves_used, before) << "the points of the move are given back";
    EXPECT_EQ(u->hex, hex(4, 5));
    EXPECT_EQ(planet->hexes[hex(4, 5)].lower_unit, u);
    EXPECT_EQ(get_last_moved_unit(), nullptr);
    EXPECT_EQ(game_state.selected_unit, u);
    EXPECT_TRUE(world_valid());
    reports.clear();
}

TEST_F(PathMoveTest, UnseenSpaceEnemyStopsTheMoveForGood) {
    world->show(space_map);
    world->explore_all(0);
    Unit* u = world->unit(space_map, 3 * 20 + 5, 0, false, 1);
    Unit* enemy = world->unit(space_map, 3 * 20 + 10, 1, false, 1);
    ASSERT_TRUE(u && enemy);
    u->type->movement = 8;
    u->moves_used = 0;
    u->fuel = u->type->max_fuel = 50;
    // The enemy is not in the visible set: its zone does not stop the search.
    select(u);
    const int dest = 3 * 20 + 12;
    ASSERT_TRUE(is_valid_destination(dest));
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 0);
    EXPECT_EQ(u->hex, 3 * 20 + 9); // stopped in the enemy's zone
    EXPECT_EQ(get_last_moved_unit(), nullptr);
    EXPECT_TRUE(world_valid());
}

TEST_F(PathMoveTest, AMoveStoppedOnAFriendsHexStepsBackAndLeavesTheFriendsPicture) {
    world->show(space_map);
    world->explore_all(0);
    Unit* u = world->unit(space_map, 3 * 20 + 5, 0, false, 1);
    Unit* friend_unit = world->unit(space_map, 3 * 20 + 9, 0, false, 2);
    Unit* enemy = world->unit(space_map, 3 * 20 + 10, 1, false, 1);
    ASSERT_TRUE(u && friend_unit && enemy);
    u->type->movement = 8;
    u->moves_used = 0;
    u->fuel = u->type->max_fuel = 50;
    // The unseen enemy's zone stops the move on the friend's hex, where it cannot stay: it ends
    // one hex before, and the friend is drawn on its own hex again.
    select(u);
    const int dest = 3 * 20 + 12;
    ASSERT_TRUE(is_valid_destination(dest));
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 0);
    EXPECT_EQ(u->hex, 3 * 20 + 8);
    EXPECT_EQ(space_map.hexes[3 * 20 + 9].lower_unit, friend_unit);
    EXPECT_TRUE(world_valid());
}

TEST_F(PathMoveTest, InvalidDestinationsAreRefusedWithoutChange) {
    Unit* u = ground(hex(4, 5));
    Unit* own = ground(hex(4, 7));
    ASSERT_TRUE(u && own);
    planet->hexes[hex(10, 10)].hex_flags |= HF_LANDING_ZONE;
    select(u);
    // A destination off the map or not reachable is reported as a bad destination, a landing zone as
    // such.
    constexpr int bad_destination = 128, landing_zone = 3332;
    const struct {
        int dest, code;
    } cases[] = {
        {-1, bad_destination},        {400, bad_destination},       {99999, bad_destination},
        {hex(4, 5), bad_destination}, {hex(4, 7), bad_destination}, {hex(15, 15), bad_destination},
        {hex(10, 10), landing_zone},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(mvmnt_shortest_path(c.dest, 0, 0), 0) << c.dest;
        EXPECT_EQ(u->hex, hex(4, 5)) << c.dest;
        EXPECT_EQ(u->moves_used, 0) << c.dest;
        EXPECT_TRUE(reports.were({c.code})) << c.dest;
    }
    EXPECT_EQ(planet->hexes[hex(4, 7)].lower_unit, own);
    EXPECT_TRUE(world_valid());
}

TEST_F(PathMoveTest, AfterCombatEndsMovementOnlyWhenMoved) {
    Unit* u = ground(hex(4, 5));
    Unit* still = ground(hex(8, 5));
    select(u);
    mvmnt_shortest_path(hex(4, 7), 0, 0);
    mvmnt_after_combat(u);
    EXPECT_EQ(u->moves_used, 6);
    EXPECT_EQ(get_last_moved_unit(), nullptr);
    mvmnt_after_combat(still);
    EXPECT_EQ(still->moves_used, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(PathMoveTest, TransferMovesAtOnceWithoutCost) {
    Unit* u = ground(hex(4, 5));
    mvmnt_transfer_unit(u, hex(12, 12));
    EXPECT_EQ(u->hex, hex(12, 12));
    EXPECT_EQ(u->moves_used, 0);
    EXPECT_EQ(game_state.selected_unit, u);
    EXPECT_TRUE(world_valid());
    planet->hexes[hex(2, 2)].hex_flags |= HF_LAKE;
    reports.clear();
    mvmnt_transfer_unit(u, hex(2, 2));
    EXPECT_EQ(u->hex, hex(12, 12));
    EXPECT_TRUE(reports.were({3425})); // a hex the unit may not stand on
}

// A unit that stands behind the other unit of its hex (on a machine that replays a computer's
// turn, the unit the computer brought to the front on the host may still stand behind) leaves with
// its own picture: the hex keeps the other unit in front and no picture behind, and the mover is
// drawn where it arrives. Moved along its path and transferred alike.
TEST_F(PathMoveTest, AUnitBehindAnotherLeavesWithItsOwnPicture) {
    int column = 2;
    for (const bool skimmer_moves : {false, true}) {
        for (const bool transfer : {false, true}) {
            column += 4;
            const int start = hex(column, 6), dest = hex(column, 8);
            SCOPED_TRACE(std::string(skimmer_moves ? "the skimmer" : "the infantry") + " moves, " +
                         (transfer ? "transferred" : "along its path"));
            Unit* infantry = ground(start);
            Unit* skimmer = ground(start, 0, 25);
            ASSERT_TRUE(infantry && skimmer);
            ASSERT_NE(infantry->type->shape, skimmer->type->shape);
            Unit* mover = skimmer_moves ? skimmer : infantry;
            Unit* stays = skimmer_moves ? infantry : skimmer;
            if (mover->unit_flags & UF_FRONT) swap_front_unit(planet, infantry, skimmer);
            ASSERT_FALSE(mover->unit_flags & UF_FRONT);
            ASSERT_TRUE(world_valid());
            if (transfer) {
                mvmnt_transfer_unit(mover, dest);
            } else {
                select(mover);
                ASSERT_TRUE(is_valid_destination(dest));
                mvmnt_shortest_path(dest, 0, 0);
            }
            ASSERT_EQ(mover->hex, dest);
            EXPECT_TRUE(world_valid());
            int front = NO_FRAME, back = NO_FRAME, shown = 0;
            get_cell_unit_frames(planet->view, start, &front, &back, &shown);
            EXPECT_EQ(front, stays->type->shape);
            EXPECT_EQ(back, NO_FRAME);
            EXPECT_TRUE(stays->unit_flags & UF_FRONT);
            get_cell_unit_frames(planet->view, dest, &front, &back, &shown);
            EXPECT_EQ(front, mover->type->shape);
            EXPECT_EQ(back, NO_FRAME);
            mvmnt_unselect();
        }
    }
}

// Random walks: select, move to a random destination, sometimes undo; the world stays valid and
// the unit pays exactly the planned cost.
TEST_F(PathMoveTest, RandomMovesKeepTheWorldValid) {
    std::mt19937 rng(5);
    const uint32_t terrain[] = {0, 0, 0, HF_FOREST, HF_CRATER, HF_MOUNTAIN};
    for (int h = 0; h <= planet->last_hex; ++h)
        planet->hexes[h].hex_flags |= terrain[rng() % 6];
    std::vector<Unit*> units;
    // The race is drawn before the hex (named, so that every compiler draws them in one order), and a
    // unit goes only on a hex whose lower slot is free: the product refuses a second one there.
    for (int i = 0; i < 30; ++i) {
        const int race = static_cast<int>(rng() % 2);
        const int hex = static_cast<int>(rng() % 400);
        if (planet->hexes[hex].lower_unit) continue;
        if (Unit* u = ground(hex, race)) units.push_back(u);
    }
    for (int step = 0; step < 200; ++step) {
        Unit* u = units[rng() % units.size()];
        u->moves_used = 0;
        select(u);
        int* list = nullptr;
        const int n = mvmnt_list_destinations(u, &list);
        if (n == 0) continue;
        const int dest = list[rng() % n];
        const int before = u->hex, planned = move_cells[dest].cost;
        const uint32_t f = move_cells[dest].cell_flags;
        const bool zone = (f & MC_ZOC) && (f & MC_ZOC_LOWER); // a stop in a zone costs all that is left
        const int undoable = mvmnt_shortest_path(dest, 0, 0);
        EXPECT_EQ(u->hex, dest); // the planned costs are the real ones on explored planet hexes
        EXPECT_EQ(u->moves_used, zone ? 6 : planned);
        ASSERT_TRUE(world_valid()) << "step " << step;
        if (undoable && rng() % 2) {
            mvmnt_undo();
            EXPECT_EQ(u->hex, before);
            ASSERT_TRUE(world_valid()) << "undo " << step;
        }
    }
}

} // namespace

namespace {

// A path longer than the move's path array is refused whole instead of overrunning the array.
TEST_F(PathMoveTest, PathLongerThanThePathArrayIsRefused) {
    world.reset();
    reset_movement_state();
    world = std::make_unique<test::WorldBuilder>();
    world->space(20, 20);
    MapRecord& big = world->planet(125, 125, 44, 0);
    world->landing_zone(big, 124 * 125 - 3);
    world->player(0);
    world->show(big);
    // A lake wall down column 10 with a gap at the bottom: the way round is about 240 steps.
    for (int r = 0; r < 121; ++r)
        big.hexes[10 * 125 + r].hex_flags |= HF_LAKE;
    Unit* u = world->unit(big, 9 * 125 + 2, 0, true, 5);
    ASSERT_TRUE(u);
    u->type->movement = 250;
    // More fuel than any type file gives, so that the search can reach that far at all.
    u->type->max_fuel = u->fuel = 250;
    game_state.flags &= ~GF_SUPPLY;
    u->moves_used = 0;
    mvmnt_select_unit(u, 0);
    game_state.selected_unit = u;
    const int dest = 11 * 125 + 2;
    ASSERT_TRUE(is_valid_destination(dest));
    ASSERT_GT(move_cells[dest].cost, MOVE_PATH_CAPACITY);
    reports.clear();
    EXPECT_EQ(mvmnt_shortest_path(dest, 0, 0), 0);
    EXPECT_TRUE(reports.saw(108));
    EXPECT_EQ(u->hex, 9 * 125 + 2);
    EXPECT_EQ(u->moves_used, 0);
    EXPECT_TRUE(world_valid());
}

} // namespace

namespace {

// The colour translation follows the highlight kind of the map on screen: the movement colours while
// a unit is selected, the placement colours while units are placed, the normal ones afterwards. A
// map that is not the one shown never changes the translation of the map that is.
TEST_F(PathMoveTest, HighlightModesSelectTheColourTableOfTheMapShown) {
    // Distinct contents for every table, so that the table selected can be told apart.
    uint8_t saved_planet[PLANET_TABLE_COUNT][256];
    std::memcpy(saved_planet, planet_remap_tables, sizeof saved_planet);
    for (int t = 0; t < PLANET_TABLE_COUNT; ++t)
        for (int i = 0; i < 256; ++i)
            planet_remap_tables[t][i] = static_cast<uint8_t>(i * 7 + t * 31 + 1);
    build_space_remap_tables();

    enum Mode { MOVEMENT, PLACEMENT, NORMAL };
    struct Case {
        bool space_is_current, space_is_shown;
        Mode mode;
        const uint8_t* expected; // null: the translation stays as it was
        int report = 0;          // reported: a current planet that is not on screen
    };
    const Case cases[] = {
        {false, false, MOVEMENT, planet_remap_tables[MARS_MOVE_TABLE]},
        {true, true, MOVEMENT, space_move_colors},
        {false, false, PLACEMENT, planet_remap_tables[MARS_PLACE_TABLE]},
        {true, true, PLACEMENT, space_place_colors},
        {true, true, NORMAL, space_normal_colors},
        {false, false, NORMAL, nullptr},  // a planet has no normal table
        {true, false, MOVEMENT, nullptr}, // the space map is current, the planet shown
        {true, false, PLACEMENT, nullptr},
        {true, false, NORMAL, nullptr},
        {false, true, MOVEMENT, nullptr, 3569}, // the planet is current, the space map shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "space current " << c.space_is_current << ", shown " << c.space_is_shown
                                          << ", mode " << c.mode);
        world->show(c.space_is_current ? space_map : *planet);
        current_view = c.space_is_shown ? space_map.view : planet->view;
        uint8_t before[256];
        for (int i = 0; i < 256; ++i)
            before[i] = shape_remap_table[i] = static_cast<uint8_t>(255 - i);
        switch (c.mode) {
        case MOVEMENT:
            set_movement_highlight_mode();
            break;
        case PLACEMENT:
            set_placement_highlight_mode();
            break;
        case NORMAL:
            reset_highlight_mode();
            break;
        }
        const uint8_t* expected = c.expected ? c.expected : before;
        EXPECT_TRUE(std::equal(expected, expected + 256, shape_remap_table));
        EXPECT_TRUE(c.report ? reports.were({c.report}) : reports.were({}));
        reports.clear();
    }
    std::memcpy(planet_remap_tables, saved_planet, sizeof saved_planet);
}

} // namespace
