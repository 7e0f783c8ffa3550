/*
 * Drives a map view through its cell setters, scrolling, selection, unit moves and stash, and
 * checks the stored cells together with the report codes the calls leave. The tests share the
 * fixture's 8 by 6 space view and a list of reports in call order, which several tests clear just
 * before the calls whose codes they compare. Setters write into the view's cells, while the
 * selected index and the view flags live in the view itself, so the two sides are checked
 * separately. Random pictures and overlay phases come from a display generator, and the counted
 * game generator must stay where it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/map_screen_port.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/random.h"

namespace {

// Frames 0 to 127 are therefore valid, and 128 is the first one the file lacks.
constexpr const char* UNITS = "shapes\\gndunt1.shp"; // every sample file has 128 frames
constexpr const char* MISSING = "shapes\\missing.shp";

// Gives each test a space map of 8 columns by 6 rows, which makes 48 cells with indexes 0 to 47.
class MapView : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        world->space(8, 6);
        // The view is borrowed from space_map, so tests do not free it; views they make with
        // create_map_view they free themselves.
        view = space_map.view;
    }
    // Every cell and the view's state as a new view has them.
    void reset_view() {
        // Cells are stored column by column, so the index is column * rows + row. With 6 rows,
        // cell 13 is column 2, row 1.
        for (int i = 0; i < view->cell_count; ++i) {
            view->cells[i] = tactical_hex{};
            view->cells[i].column = static_cast<int16_t>(i / view->rows);
            view->cells[i].row = static_cast<int16_t>(i % view->rows);
        }
        // The selection is held by the view, so clearing the cells alone would leave an index
        // pointing at a cell that no longer has its flag.
        view->selection = -1;
        view->view_flags = 0;
    }
    tactical_hex& cell(int i) { return view->cells[i]; }
    tactical_map* view = nullptr;
};

// Compares whole cells byte by byte, so a change to any field counts without the fields being
// listed here.
bool same_cell(const tactical_hex& a, const tactical_hex& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST_F(MapView, NewViewShowsNothing) {
    tactical_map* v = create_map_view(7, 4);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->cell_count, 28);
    EXPECT_EQ(v->selection, -1);
    EXPECT_EQ(v->grid_frame, -1);
    EXPECT_EQ(v->cursor_frame, -1);
    // The scroll position counts columns and rows from 1, while the cells' own column and row
    // count from 0.
    EXPECT_EQ(v->first_column, 1);
    EXPECT_EQ(v->first_row, 1);
    EXPECT_EQ(v->view_flags, 0u);
    for (int i = 0; i < v->cell_count; ++i) {
        const tactical_hex& c = v->cells[i];
        // With 4 rows to a column, cell 6 must be column 1, row 2.
        EXPECT_EQ(c.column, i / 4);
        EXPECT_EQ(c.row, i % 4);
        for (uint8_t f : {c.terrain_frame, c.overlay_frame, c.front_frame, c.back_frame, c.label_frame})
            EXPECT_EQ(f, NO_FRAME);
        EXPECT_EQ(c.cell_flags, 0u);
        EXPECT_EQ(v->in_view[i], 0);
    }
    free_map_view(v);
    // Sizes the view cannot take give null instead of a view, here no columns at all and 126
    // columns.
    EXPECT_EQ(create_map_view(0, 4), nullptr);
    EXPECT_EQ(create_map_view(126, 4), nullptr);
}

TEST_F(MapView, ViewportKeepsTheScrollPositionWithinTheMapAndNeverBelowOne) {
    tactical_map* v = create_map_view(40, 30);
    set_view_geometry(v, 59, 50, 29, 25, 30, 15);
    EXPECT_EQ(v->column_step, 45);
    // The position is written directly and lies too far right and down, so that setting the
    // viewport has to pull it back, from 35 to 28 and from 25 to 21.
    v->first_column = 35;
    v->first_row = 25;
    set_view_viewport(v, 24, 28, 510, 400);
    // A width of 510 holds 11 whole steps of 45, and a height of 400 holds 8 rows of 50. The last
    // scroll positions then fit 40 - 11 - 1 = 28 and 30 - 8 - 1 = 21.
    EXPECT_EQ(v->visible_columns, 11);
    EXPECT_EQ(v->visible_rows, 8);
    EXPECT_EQ(v->last_first_column, 28);
    EXPECT_EQ(v->last_first_row, 21);
    EXPECT_EQ(v->first_column, 28);
    EXPECT_EQ(v->first_row, 21);
    Rect r;
    copy_view_rect(v, r);
    EXPECT_EQ(r.left, 24);
    EXPECT_EQ(r.top, 28);
    // The viewport's last two arguments are a width and a height, so the right edge is 24 + 510 =
    // 534 and the bottom 28 + 400 = 428.
    EXPECT_EQ(r.right, 534);
    EXPECT_EQ(r.bottom, 428);
    free_map_view(v);
    // A map smaller than the rectangle is shown from its first column and row.
    v = create_map_view(6, 5);
    set_view_geometry(v, 59, 50, 29, 25, 30, 15);
    v->first_column = 3;
    set_view_viewport(v, 24, 28, 510, 400);
    // With 6 columns and room for 11 the same sum gives 6 - 11 - 1 = -6, so the lower limit of 1
    // must win.
    EXPECT_EQ(v->last_first_column, 1);
    EXPECT_EQ(v->last_first_row, 1);
    EXPECT_EQ(v->first_column, 1);
    EXPECT_EQ(v->first_row, 1);
    free_map_view(v);
}

TEST_F(MapView, EverySetterChecksItsCellAndHonoursTheFrozenFlag) {
    // One row of the table: the setter, the report code for an unusable cell index, and how it
    // treats a frozen view.
    struct Setter {
        const char* name;
        int code;
        std::function<void(int)> call;
        // True for setters that still write the cell while the view is frozen.
        bool acts_when_frozen;
        bool frozen_test_first; // a frozen view skips even the index test
    };
    auto& v = view;
    // Each call passes a value that differs from a freshly reset cell, because the loop below
    // tells that a setter acted by finding the cell changed. A new row must do the same.
    const std::vector<Setter> setters = {
        {"marked", 750, [&](int i) { set_cell_marked(v, i, 1); }, false, true},
        {"highlighted", 751, [&](int i) { set_cell_highlighted(v, i, 1); }, false, true},
        {"blink", 752, [&](int i) { set_cell_blink(v, i, 1); }, false, true},
        {"select", 754, [&](int i) { select_cell(v, i, 1); }, false, false},
        {"overlay shown", 755, [&](int i) { set_cell_overlay_shown(v, i, 1); }, false, false},
        {"units shown", 756, [&](int i) { set_cell_units_shown(v, i, 1); }, false, false},
        {"front mirrored", 3417, [&](int i) { set_cell_front_unit_mirrored(v, i, 1); }, true, false},
        {"back mirrored", 3419, [&](int i) { set_cell_back_unit_mirrored(v, i, 1); }, true, false},
        {"terrain", 759, [&](int i) { set_cell_terrain(v, i, 3, 2, UNITS); }, true, false},
        {"front unit", 760, [&](int i) { set_cell_front_unit(v, i, 4, UNITS); }, true, false},
        {"back unit", 761, [&](int i) { set_cell_back_unit(v, i, 4, UNITS); }, true, false},
        {"label", 764, [&](int i) { set_cell_label(v, i, 9, UNITS, UNITS); }, true, false},
        {"markers", 765, [&](int i) { set_cell_markers(v, i, 1, 1); }, true, false},
        {"overlay", 769, [&](int i) { set_cell_overlay(v, i, 8, UNITS); }, false, false},
        {"overlay animated", 771, [&](int i) { set_cell_overlay_animated(v, i, 1); }, false, false},
        {"overlay cycling", 773, [&](int i) { set_cell_overlay_cycling(v, i, 1); }, false, false},
        {"badge", 772, [&](int i) { set_cell_badge(v, i, 3); }, true, false},
        {"add badge", 3846, [&](int i) { add_cell_badge(v, i, 2); }, true, false},
    };
    const int good = 13;
    for (const Setter& s : setters) {
        for (bool frozen : {false, true}) {
            // The reset must come before the freeze, since it zeroes the view's flags.
            reset_view();
            set_view_frozen(view, frozen);
            reports.clear();
            // These are the nearest indexes outside the range on either side: one below the first
            // cell and one past the last.
            for (int bad : {-1, view->cell_count})
                s.call(bad);
            // Two bad indexes give two equal reports, unless the frozen test comes first and
            // returns before the index is looked at.
            const std::vector<int> expected =
                frozen && s.frozen_test_first ? std::vector<int>{} : std::vector<int>{s.code, s.code};
            EXPECT_TRUE(reports.were(expected)) << s.name << (frozen ? " frozen" : "");
            const tactical_hex before = cell(good);
            s.call(good);
            const bool changed = !same_cell(before, cell(good));
            EXPECT_EQ(changed, !frozen || s.acts_when_frozen) << s.name << (frozen ? " frozen" : "");
        }
    }
    // A null view is an unusable index, too.
    reports.clear();
    set_cell_front_unit(nullptr, 0, 1, UNITS);
    EXPECT_EQ(cell_units_shown(nullptr, 0), 0);
    EXPECT_TRUE(reports.were({760, 757}));
}

TEST_F(MapView, FramesTheShapeFileLacksAreStoredAsNone) {
    // The last frame of the file is accepted without a report, which fixes the limit at 128 from
    // below.
    set_cell_front_unit(view, 1, 127, UNITS);
    EXPECT_EQ(cell(1).front_frame, 127);
    EXPECT_TRUE(reports.codes().empty());
    // Each case makes one bad call, names the layer to read back and lists the expected codes. A
    // number such as 128 or 200 is reported as lacking in the file, while 256, 300 or -7 gets a
    // different code. A label is checked against two files, so frame 130 gives two reports.
    // Overlays have a further limit: 150 gives 458, but 201 gives 3671.
    const struct {
        std::function<void()> call;
        std::function<uint8_t()> frame;
        std::vector<int> codes;
    } cases[] = {
        {[&] { set_cell_front_unit(view, 1, 128, UNITS); }, [&] { return cell(1).front_frame; }, {454}},
        {[&] { set_cell_front_unit(view, 1, 300, UNITS); }, [&] { return cell(1).front_frame; }, {713}},
        {[&] { set_cell_front_unit(view, 1, -7, UNITS); }, [&] { return cell(1).front_frame; }, {713}},
        {[&] { set_cell_back_unit(view, 1, 200, UNITS); }, [&] { return cell(1).back_frame; }, {455}},
        {[&] { set_cell_back_unit(view, 1, 256, UNITS); }, [&] { return cell(1).back_frame; }, {714}},
        {[&] { set_cell_label(view, 1, 130, UNITS, UNITS); }, [&] { return cell(1).label_frame; }, {456, 457}},
        {[&] { set_cell_label(view, 1, 999, UNITS, UNITS); }, [&] { return cell(1).label_frame; }, {710}},
        {[&] { set_cell_overlay(view, 1, 150, UNITS); }, [&] { return cell(1).overlay_frame; }, {458}},
        {[&] { set_cell_overlay(view, 1, 201, UNITS); }, [&] { return cell(1).overlay_frame; }, {3671}},
        {[&] { set_cell_overlay(view, 1, 400, UNITS); }, [&] { return cell(1).overlay_frame; }, {712}},
    };
    for (const auto& c : cases) {
        // Every layer first gets a valid frame, so that NO_FRAME afterwards can only come from the
        // bad call and not from the case before.
        set_cell_front_unit(view, 1, 5, UNITS);
        set_cell_back_unit(view, 1, 5, UNITS);
        set_cell_label(view, 1, 5, UNITS, UNITS);
        set_cell_overlay(view, 1, 5, UNITS);
        reports.clear();
        c.call();
        EXPECT_EQ(c.frame(), NO_FRAME);
        EXPECT_TRUE(reports.were(c.codes));
    }
    // A file that does not load is reported (it does not open, and the cache holds no shape for
    // it); the layer keeps its frame without a shape, with no frame report.
    reports.clear();
    set_cell_front_unit(view, 2, 6, MISSING);
    EXPECT_EQ(cell(2).front_frame, 6);
    EXPECT_EQ(cell(2).front_shape, nullptr);
    EXPECT_TRUE(reports.were({3449, 461}));
}

TEST_F(MapView, TerrainFramesAndRandomPicturesLeaveTheSharedSequenceAlone) {
    set_cell_terrain(view, 0, 9, 100, UNITS); // within the file
    EXPECT_EQ(cell(0).terrain_frame, 100);
    set_cell_terrain(view, 0, 9, 200, UNITS); // beyond it: the first picture
    EXPECT_EQ(cell(0).terrain_frame, 0);
    EXPECT_TRUE(reports.codes().empty());
    // Minus one stands for none in both the terrain code and the frame.
    set_cell_terrain(view, 0, -1, -1, UNITS);
    EXPECT_EQ(cell(0).terrain_frame, NO_FRAME);
    EXPECT_EQ(cell(0).terrain_code, NO_FRAME);
    // Taken before the random pictures are drawn and compared after them; a single draw from the
    // counted generator would show here.
    const uint32_t counted = random_count;
    const uint32_t state = random_state();
    // A random picture: the same display seed gives the same pictures, and the counted generator
    // (which network peers compare) is not touched.
    std::vector<int> first, second;
    for (auto* out : {&first, &second}) {
        // Seeding anew before each pass makes the second pass repeat the first, picture by
        // picture.
        seed_display_random(77);
        for (int i = 0; i < view->cell_count; ++i) {
            // A frame of -2 asks for a random picture from the file, unlike -1, which asks for
            // none.
            set_cell_terrain(view, i, 4, -2, UNITS);
            out->push_back(cell(i).terrain_frame);
        }
    }
    EXPECT_EQ(first, second);
    for (int f : first)
        EXPECT_LT(f, 128);
    // Equal passes alone would also be met by a generator stuck on one value, so the 48 cells must
    // show more than 5 different pictures.
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 5u);
    EXPECT_EQ(random_count, counted);
    EXPECT_EQ(random_state(), state);
    // Without a file there is no picture to choose from; the file is reported as above.
    reports.clear();
    set_cell_terrain(view, 3, 4, -2, MISSING);
    EXPECT_EQ(cell(3).terrain_frame, NO_FRAME);
    EXPECT_TRUE(reports.were({3449, 461}));
}

TEST_F(MapView, OverlayCycleStartsAtARandomPhaseFromTheDisplayGenerator) {
    const uint32_t counted = random_count;
    std::set<int> phases;
    for (int i = 0; i < view->cell_count; ++i) {
        set_cell_overlay(view, i, 20, UNITS);
        // Cycling is turned on for odd cells and off for even ones, yet both get a phase and the
        // matching frame.
        set_cell_overlay_cycling(view, i, i % 2);
        const int phase = static_cast<int>((cell(i).cell_flags & CELL_CYCLE_PHASE) >> CELL_CYCLE_PHASE_SHIFT);
        phases.insert(phase);
        // The frame is the picture of the phase reached.
        EXPECT_EQ(cell(i).overlay_frame, 20 + phase);
        EXPECT_EQ((cell(i).cell_flags & CELL_OVERLAY_CYCLING) != 0, i % 2 == 1);
    }
    // All four phases, 0 to 3, must turn up among the 48 cells.
    EXPECT_EQ(phases.size(), 4u);
    EXPECT_EQ(random_count, counted);
    // A cell without an overlay keeps none.
    for (int k = 0; k < 8; ++k) {
        clear_cell_overlay(view, 5);
        set_cell_overlay_cycling(view, 5, 0);
        EXPECT_EQ(cell(5).overlay_frame, NO_FRAME);
    }
}

TEST_F(MapView, SelectionFollowsTheFrozenFlagAndExploration) {
    select_cell(view, 4, 1);
    EXPECT_EQ(selected_cell(view), 4);
    // Selecting a second cell must also take the flag off the first, or two cells would carry it.
    select_cell(view, 7, 1);
    EXPECT_EQ(selected_cell(view), 7);
    EXPECT_FALSE(cell(4).cell_flags & CELL_SELECTED);
    EXPECT_TRUE(cell(7).cell_flags & CELL_SELECTED);
    // Taking the selection off another cell drops the selection but leaves the flag to the drawing.
    select_cell(view, 2, 0);
    EXPECT_EQ(selected_cell(view), -1);
    EXPECT_TRUE(cell(7).cell_flags & CELL_SELECTED);
    clear_selected_cell(view);
    set_view_frozen(view, 1);
    select_cell(view, 3, 1);
    EXPECT_EQ(selected_cell(view), -1);
    EXPECT_FALSE(cell(3).cell_flags & CELL_SELECTED);
    set_view_frozen(view, 0);
    // On the space view shown, an unexplored hex drops the selection instead.
    world->player(1);
    world->show(space_map);
    game_state.view_player = 0;
    // Hex 3 alone is explored at first, so choosing hex 5 is refused and also loses the selection
    // on 3. After explore_all the same call succeeds.
    space_map.hexes[3].explored |= 1u << 1;
    select_cell(view, 3, 1);
    EXPECT_EQ(selected_cell(view), 3);
    select_cell(view, 5, 1);
    EXPECT_EQ(selected_cell(view), -1);
    world->explore_all(1);
    select_cell(view, 5, 1);
    EXPECT_EQ(selected_cell(view), 5);
    // Clearing the front unit takes its selection with it.
    clear_cell_front_unit(view, 5);
    EXPECT_EQ(selected_cell(view), -1);
}

TEST_F(MapView, MarksOnlyOnTheShownMapOrTheSpaceView) {
    MapRecord& planet = world->planet(5, 5, 3, RACE_NONE);
    // The planet's view is not shown yet, so these calls must leave its cells untouched; the same
    // calls are repeated after the map is shown.
    set_cell_marked(planet.view, 2, 1);
    set_cell_highlighted(planet.view, 2, 1);
    EXPECT_EQ(planet.view->cells[2].cell_flags & (CELL_MARKED | CELL_HIGHLIGHTED), 0u);
    set_view_highlight_mode(planet.view, 2);
    EXPECT_FALSE(planet.view->view_flags & VIEW_HIGHLIGHT_MOVES);
    world->show(planet);
    set_cell_marked(planet.view, 2, 1);
    set_cell_highlighted(planet.view, 2, 1);
    EXPECT_EQ(planet.view->cells[2].cell_flags & (CELL_MARKED | CELL_HIGHLIGHTED), CELL_MARKED | CELL_HIGHLIGHTED);
    // Mode 2 turns the flag on and mode 1 turns it off again.
    set_view_highlight_mode(planet.view, 2);
    EXPECT_TRUE(planet.view->view_flags & VIEW_HIGHLIGHT_MOVES);
    set_view_highlight_mode(planet.view, 1);
    EXPECT_FALSE(planet.view->view_flags & VIEW_HIGHLIGHT_MOVES);
    // Just the call made while the map was shown counts, which gives one cell.
    EXPECT_EQ(count_highlighted_cells(planet.view), 1);
    clear_cell_highlights(planet.view);
    EXPECT_EQ(count_highlighted_cells(planet.view), 0);
}

TEST_F(MapView, MovingALayerCarriesItsFlagsAndFacing) {
    // Columns of the 8 x 6 space view: cell 2 * 6 + 1 is column 2.
    const int from = 2 * 6 + 1, left = 1 * 6 + 1, right = 3 * 6 + 2, below = 2 * 6 + 3;
    // Fills the starting cell with a unit, label, marks, badge and selection. It is called again
    // before the second round because a move empties the cell it leaves.
    auto place = [&] {
        set_cell_front_unit(view, from, 7, UNITS);
        set_cell_label(view, from, 12, UNITS, UNITS);
        set_cell_markers(view, from, 1, 1);
        set_cell_blink(view, from, 1);
        set_cell_units_shown(view, from, 1);
        set_cell_badge(view, from, 3);
        select_cell(view, from, 1);
    };
    place();
    move_cell_units(view, from, left);
    EXPECT_EQ(cell(left).front_frame, 7);
    EXPECT_EQ(cell(left).label_frame, 12);
    EXPECT_EQ(cell(from).front_frame, NO_FRAME);
    EXPECT_EQ(cell(from).label_frame, NO_FRAME);
    // These flags belong to the unit and must travel with it. CELL_UNITS_SHOWN is checked apart,
    // as it is set on the target but also stays on the cell left behind.
    constexpr uint32_t moved = CELL_BLINK | CELL_SELECTED | CELL_READY_MARK | CELL_DAMAGE_MARK;
    EXPECT_EQ(cell(left).cell_flags & moved, moved);
    EXPECT_EQ(cell(from).cell_flags & moved, 0u);
    EXPECT_TRUE(cell(left).cell_flags & CELL_FRONT_MIRRORED); // moving to a lower column faces left
    EXPECT_EQ(selected_cell(view), left);
    EXPECT_EQ(cell_badge(view, left), 3); // the space view moves the cargo badge too
    EXPECT_EQ(cell_badge(view, from), 0);
    EXPECT_TRUE(cell(left).cell_flags & CELL_UNITS_SHOWN);
    EXPECT_TRUE(cell(from).cell_flags & CELL_UNITS_SHOWN);
    // From column 1 to column 3 is a move to a higher column, so the mirroring gained on the way
    // left must go.
    move_cell_units(view, left, right);
    EXPECT_FALSE(cell(right).cell_flags & CELL_FRONT_MIRRORED);
    // Mirrored by hand first, so that keeping the facing can be told from clearing it.
    set_cell_front_unit_mirrored(view, right, 1);
    move_cell_units(view, right, right + 1); // the same column keeps the facing
    EXPECT_TRUE(cell(right + 1).cell_flags & CELL_FRONT_MIRRORED);
    // A move onto the same cell is refused instead of taking the picture away.
    place();
    reports.clear();
    move_cell_units(view, from, from);
    EXPECT_EQ(cell(from).front_frame, 7);
    EXPECT_TRUE(reports.were({312}));
    move_cell_units(view, from, below);
    EXPECT_EQ(cell(below).front_frame, 7);
}

TEST_F(MapView, StashRingGivesLayersBackInTheOrderTheyWentIn) {
    // The last argument picks the action: -1 empties the ring, 1 puts the cell's unit in and 0
    // takes the next one out into the cell.
    stash_cell_front_unit(view, 0, -1);
    for (int k = 0; k < 3; ++k) {
        set_cell_front_unit(view, k, 10 + k, UNITS);
        set_cell_label(view, k, 20 + k, UNITS, UNITS);
        // The middle entry alone carries the ready mark, which shows that marks stay with their
        // own unit.
        set_cell_markers(view, k, k == 1, 0);
        stash_cell_front_unit(view, k, 1);
    }
    for (int k = 0; k < 3; ++k) {
        stash_cell_front_unit(view, 10, 0);
        EXPECT_EQ(cell(10).front_frame, 10 + k);
        EXPECT_EQ(cell(10).label_frame, 20 + k);
        EXPECT_EQ((cell(10).cell_flags & CELL_READY_MARK) != 0, k == 1);
    }
    // A fourth put overwrites the oldest entry.
    stash_cell_front_unit(view, 0, -1);
    // The ring has three places, so after 30, 31 and 32 the fourth put lands on the place of 30.
    // The next take reads that place and gives 33, not 31.
    for (int k = 0; k < 4; ++k) {
        set_cell_front_unit(view, 1, 30 + k, UNITS);
        stash_cell_front_unit(view, 1, 1);
    }
    stash_cell_front_unit(view, 11, 0);
    EXPECT_EQ(cell(11).front_frame, 33);
}

TEST_F(MapView, BadgesGridAndWholeViewFlags) {
    add_cell_badge(view, 0, 5);
    add_cell_badge(view, 0, 5);
    // Adding stops at the limits: 5 + 5 ends at 7, and 7 - 9 ends at 0.
    EXPECT_EQ(cell_badge(view, 0), 7);
    add_cell_badge(view, 0, -9);
    EXPECT_EQ(cell_badge(view, 0), 0);
    // Setting does not stop at 7 as adding does but keeps the low three bits, so 11 becomes 3.
    set_cell_badge(view, 0, 11);
    EXPECT_EQ(cell_badge(view, 0), 3);
    MapRecord& planet = world->planet(5, 5, 3, RACE_NONE);
    add_cell_badge(planet.view, 0, 2); // written, and reported: badges belong to the space view
    EXPECT_EQ(cell_badge(planet.view, 0), 2);
    EXPECT_TRUE(reports.were({3864}));

    set_view_grid(view, 4, 5, 1);
    EXPECT_EQ(toggle_view_grid(view), 1);
    EXPECT_EQ(toggle_view_grid(view), 0);

    // Starting with all these flags set shows both which ones a call clears and which it must
    // leave alone.
    const uint32_t all = CELL_OVERLAY_ANIMATED | CELL_OVERLAY_CYCLING | CELL_BLINK | CELL_MARKED | CELL_HIGHLIGHTED |
                         CELL_UNITS_SHOWN | CELL_OVERLAY_SHOWN | CELL_SELECTED | CELL_CYCLE_PHASE | CELL_DAMAGE_MARK |
                         CELL_READY_MARK | CELL_BADGE | CELL_TARGET | CELL_FRONT_MIRRORED | CELL_BACK_MIRRORED;
    cell(9).cell_flags = all;
    hide_view_units_and_marks(view);
    EXPECT_EQ(cell(9).cell_flags, all & ~(CELL_MARKED | CELL_HIGHLIGHTED | CELL_UNITS_SHOWN));
    cell(9).cell_flags = all;
    reset_view_cell_flags(view);
    // The overlay's animation and phase, the badge, the target and the facings survive; selection,
    // marks, blinking, cycling and the shown flags go.
    EXPECT_EQ(cell(9).cell_flags, CELL_OVERLAY_ANIMATED | CELL_CYCLE_PHASE | CELL_BADGE | CELL_TARGET |
                                      CELL_FRONT_MIRRORED | CELL_BACK_MIRRORED);
    reports.clear();
    // A null view is reported by each of the three calls, and the count comes back as 0.
    reset_view_cell_flags(nullptr);
    clear_cell_highlights(nullptr);
    EXPECT_EQ(count_highlighted_cells(nullptr), 0);
    EXPECT_TRUE(reports.were({4020, 3722, 3716}));
    // Overlay frames from 200 up are reported when shown.
    cell(9).overlay_frame = 210;
    // Cell 9 lost its overlay shown flag in the reset above, so of the two cells with frame 210
    // only cell 10 is reported. The frames are written directly because set_cell_overlay would
    // store a number this high as NO_FRAME.
    cell(10).overlay_frame = 210;
    cell(10).cell_flags |= CELL_OVERLAY_SHOWN;
    reports.clear();
    check_view_overlay_frames(view);
    EXPECT_TRUE(reports.were({3670}));
}

namespace {

TEST_F(MapView, ColourTableOfANullMapIsReportedAndLeavesTheTranslation) {
    world->show(space_map);
    // No entry equals its own index in this pattern (entry 0 holds 0x55), so a table reset to
    // plain order would be noticed as well as one filled with new colours.
    for (int i = 0; i < 256; ++i)
        shape_remap_table[i] = static_cast<uint8_t>(i ^ 0x55);
    planet_apply_remap(nullptr, 2);
    EXPECT_TRUE(reports.saw(3585));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(shape_remap_table[i], static_cast<uint8_t>(i ^ 0x55));
}

} // namespace
