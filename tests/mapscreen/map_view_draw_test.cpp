// The map view's drawing, scrolling and picking: cell positions and in-view marks after a drawing
// against a plain reference of the geometry, the hex under every visible cell's centre, the
// clamping of scrolls, the glide, and the pixels of a scroll against a drawing from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mapscreen/map_view_draw.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/screen.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "tests/support/world_builder.h"
#include "tests/shell/shape_samples.h"
#include "tools/mkdata/kit.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/records.h"
#include "world/startup_data.h"

namespace {

class MapViewDraw : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        open_game_window();
        reset_map_view_state();
    }

    // A space map of the size, shown, explored by the viewer, every hex with a terrain picture.
    tactical_map* space_view(int columns, int rows) {
        world->space(columns, rows);
        world->player(0);
        world->explore_all(0);
        world->show(space_map);
        tactical_map* v = space_map.view;
        for (int i = 0; i < v->cell_count; ++i)
            set_cell_terrain(v, i, 0, i % 7, "shapes\\misc.shp");
        return v;
    }

    // The viewport's pixels.
    std::vector<uint8_t> view_pixels(const tactical_map* v) {
        std::vector<uint8_t> out;
        for (int y = v->viewport.top; y < v->viewport.bottom; ++y)
            for (int x = v->viewport.left; x < v->viewport.right; ++x)
                out.push_back(screen_bitmap.pixels[y * 640 + x]);
        return out;
    }
};

// Where the plain geometry puts cell (c, r), and whether a full drawing visits it.
struct ReferenceCell {
    bool visited;
    int x, y;
};

ReferenceCell reference_cell(const tactical_map* v, int c, int r) {
    ReferenceCell ref{};
    ref.x = v->scroll_x + (c - v->first_column) * 45;
    ref.y = v->scroll_y + (r - v->first_row) * 50 + (c % 2 == 0 ? 25 : 0);
    // Every column whose left edge lies inside the view is walked, also past the whole steps that fit.
    const bool column_walked =
        c >= v->first_column - 1 && (c <= v->first_column + v->visible_columns || ref.x <= view_width(v));
    const bool row_walked = c % 2 == 1 ? r >= v->first_row && r <= v->first_row + v->visible_rows + 1
                                       : r >= v->first_row - 1 && r <= v->first_row + v->visible_rows;
    ref.visited = column_walked && row_walked;
    return ref;
}

// The hex under a point by brute force: among all drawn cells whose rows span the point's y, the
// one whose centre is nearest (the lowest index among equals); -1 when no centre lies within a
// cell's reach (the point is off the map's cells).
int reference_hex(const tactical_map* v, int x, int y) {
    int best = -1;
    long best_d = 0;
    for (int i = 0; i < v->cell_count; ++i) {
        if (v->in_view[i] != IN_VIEW_MARK) continue;
        const tactical_hex& c = v->cells[i];
        if (y < c.screen_y || y > c.screen_y + 50) continue;
        const long dx = x - (c.screen_x + 29), dy = y - (c.screen_y + 25);
        if (best < 0 || dx * dx + dy * dy < best_d) best = i, best_d = dx * dx + dy * dy;
    }
    // Within the circle that fits the hex the nearest centre is the hex itself; beyond the hex's
    // corners no cell is under the point.
    if (best >= 0 && best_d > 25 * 25) return -2;
    return best;
}

TEST_F(MapViewDraw, ColumnZeroLiesLeftOfTheViewAndEvenColumnsHalfACellLower) {
    tactical_map* v = space_view(30, 20);
    draw_map_view(v, 0, 0, 0, 0);
    int x = 0, y = 0;
    get_cell_screen_pos(v, 0 * 20 + 1, &x, &y);
    EXPECT_EQ(x, -45);
    EXPECT_EQ(y, 25) << "even column: row 1 half a cell lower";
    get_cell_screen_pos(v, 1 * 20 + 1, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(v->in_view[0], IN_VIEW_MARK) << "the even column's row above the first is drawn";
    EXPECT_EQ(v->in_view[1 * 20 + 0], 0) << "the odd column starts at the first row";
    EXPECT_EQ(cell_is_on_screen(v, 1 * 20 + 1), 1);
    EXPECT_EQ(cell_is_on_screen(v, 0 * 20 + 1), 0) << "column 0 shows only its right edge";
}

// Positions and in-view marks against the plain geometry, and the hex under every visible cell's
// centre, over random map sizes (many smaller than the view) and random scroll positions, and
// under random points against a brute-force search.
TEST_F(MapViewDraw, PositionsMarksAndPickingAgreeWithThePlainGeometry) {
    std::mt19937 rng(20260215);
    for (int round = 0; round < 60; ++round) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        const int columns = 1 + static_cast<int>(rng() % 40), rows = 1 + static_cast<int>(rng() % 30);
        tactical_map* v = space_view(columns, rows);
        v->first_column = 1 + static_cast<int>(rng() % static_cast<unsigned>(v->last_first_column));
        v->first_row = 1 + static_cast<int>(rng() % static_cast<unsigned>(v->last_first_row));
        v->scroll_x = static_cast<int>(rng() % 61) - 30;
        v->scroll_y = -static_cast<int>(rng() % 50);
        draw_map_view(v, 0, 0, 0, 0);
        const int w = view_width(v), h = view_height(v);
        int visible = 0;
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) {
                const int i = c * rows + r;
                const ReferenceCell ref = reference_cell(v, c, r);
                ASSERT_EQ(v->in_view[i] == IN_VIEW_MARK, ref.visited)
                    << columns << "x" << rows << " cell " << c << "," << r;
                if (!ref.visited) continue;
                ASSERT_EQ(v->cells[i].screen_x, ref.x);
                ASSERT_EQ(v->cells[i].screen_y, ref.y);
                const int cx = ref.x + 29, cy = ref.y + 25;
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                ++visible;
                int hex = -2;
                ASSERT_EQ(screen_to_hex(v, v->screen_left + cx, v->screen_top + cy, &hex), 0);
                ASSERT_EQ(hex, i) << columns << "x" << rows << " first " << v->first_column << "," << v->first_row
                                  << " scroll " << v->scroll_x << "," << v->scroll_y;
            }
        }
        if (columns >= 2 && rows >= 2) {
            EXPECT_GT(visible, 0) << columns << "x" << rows;
        }
        for (int k = 0; k < 200; ++k) {
            const int x = static_cast<int>(rng() % static_cast<unsigned>(w));
            const int y = static_cast<int>(rng() % static_cast<unsigned>(h));
            int hex = -2;
            const int result = screen_to_hex(v, v->screen_left + x, v->screen_top + y, &hex);
            const int expected = reference_hex(v, x, y);
            if (expected == -2) continue; // near a corner or off the cells: no plain answer
            ASSERT_EQ(hex, expected) << "point " << x << "," << y << " on " << columns << "x" << rows;
            ASSERT_EQ(result, expected < 0 ? -1 : 0);
        }
    }
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(MapViewDraw, ScrollsClampAtTheMapsEdges) {
    struct Case {
        int first, scroll, dx, dy;
        int want_first, want_scroll, edge;
        bool rows;
    };
    const Case cases[] = {
        {5, 15, 20, 0, 4, -10, 0, false},  // 35 is past 30: one column back
        {1, 0, 20, 0, 1, 0, 1, false},     // at column 1 a positive step hits the edge
        {5, 0, -100, 0, 7, -10, 0, false}, // two columns on and 10 pixels
        {28, 0, -20, 0, 28, 0, 1, false},  // the last column takes no negative offset
        {5, -30, 0, -30, 6, -10, 0, true}, // -60: one row on
        {1, 0, 0, 10, 1, 0, 1, true},      // row 1 takes no positive offset
        {5, -10, 0, 20, 4, -40, 0, true},  // 10 becomes -40 a row back
    };
    for (const Case& k : cases) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        tactical_map* v = space_view(40, 30);
        ASSERT_EQ(v->last_first_column, 28);
        ASSERT_EQ(v->last_first_row, 21);
        draw_map_view(v, 0, 0, 0, 0);
        map_view_state.edge_hit = 0;
        if (k.rows) {
            v->first_row = k.first;
            v->scroll_y = k.scroll;
        } else {
            v->first_column = k.first;
            v->scroll_x = k.scroll;
        }
        scroll_map_view(v, k.dx, k.dy);
        EXPECT_EQ(k.rows ? v->first_row : v->first_column, k.want_first) << k.first << " " << k.dx << " " << k.dy;
        EXPECT_EQ(k.rows ? v->scroll_y : v->scroll_x, k.want_scroll) << k.first << " " << k.dx << " " << k.dy;
        EXPECT_EQ(map_view_state.edge_hit, k.edge) << k.first << " " << k.dx << " " << k.dy;
    }
}

TEST_F(MapViewDraw, GlideFollowsTheAveragedDrag) {
    tactical_map* v = space_view(40, 30);
    v->first_column = v->first_row = 10;
    draw_map_view(v, 0, 0, 0, 0);
    struct Case {
        int sx, sy, step_x, step_y;
    };
    for (const Case& k : {Case{30, 5, 12, 0}, Case{30, 30, 8, 8}, Case{-30, 30, -8, 8}, Case{0, -40, 0, -12}}) {
        v->first_column = v->first_row = 10;
        v->scroll_x = v->scroll_y = 0;
        start_view_drag();
        map_view_state.ring_x[0] = k.sx;
        map_view_state.ring_y[0] = k.sy;
        const int before_x = v->first_column * 45 - v->scroll_x, before_y = v->first_row * 50 - v->scroll_y;
        EXPECT_EQ(scroll_view_step(v, 1, 0), 0);
        EXPECT_EQ(before_x - (v->first_column * 45 - v->scroll_x), k.step_x) << k.sx << "," << k.sy;
        EXPECT_EQ(before_y - (v->first_row * 50 - v->scroll_y), k.step_y) << k.sx << "," << k.sy;
    }
    start_view_drag();
    EXPECT_EQ(scroll_view_step(v, 1, 0), 0) << "no drag: nothing moves";
    EXPECT_EQ(scroll_view_step(nullptr, 1, 0), 1);
}

// A scroll moves the valid pixels and redraws only the uncovered strips; the result is the picture
// a drawing from scratch at the new position gives. A drag of the view's size or more redraws whole.
TEST_F(MapViewDraw, ScrolledPictureEqualsADrawingFromScratch) {
    ASSERT_TRUE(test::write_game_kit());
    shape_cache_clear();
    misc_shapes = get_shape("shapes\\misc.shp");
    tactical_map* v = space_view(60, 50);
    for (int i = 0; i < v->cell_count; ++i)
        set_cell_terrain(v, i, 0, i % 5, "shapes\\earthhex.shp");
    set_view_hexlines(v, "shapes\\hexlines.shp");
    v->first_column = 20;
    v->first_row = 20;
    draw_map_view(v, 0, 0, 0, 0);
    const std::pair<int, int> steps[] = {{12, 0}, {0, -12}, {-7, 9}, {20, 20}, {-600, 0}, {0, 450}};
    for (auto [dx, dy] : steps) {
        scroll_map_view(v, dx, dy);
        EXPECT_EQ(map_view_state.edge_hit, 0) << dx << "," << dy;
        const std::vector<uint8_t> scrolled = view_pixels(v);
        draw_map_view(v, 0, 0, 0, 0);
        const std::vector<uint8_t> fresh = view_pixels(v);
        int diff = 0, fx = -1, fy = -1, lx = -1, ly = -1;
        for (size_t k = 0; k < fresh.size(); ++k)
            if (fresh[k] != scrolled[k]) {
                if (!diff) fx = k % 510, fy = k / 510;
                lx = k % 510, ly = k / 510;
                ++diff;
            }
        EXPECT_EQ(diff, 0) << dx << "," << dy << " first " << fx << "," << fy << " last " << lx << "," << ly
                           << " scroll " << v->scroll_x << "," << v->scroll_y;
    }
}

namespace {

// A screen that stands in the screen pointers' place: only which screen is shown matters here.
struct StandInScreen : ScreenSM {
    void build_controls() override {}
    void switch_to() override {}
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
};

} // namespace

// While a screen or a box covers the map, whatever changes the world underneath (another machine's
// replayed actions) leaves that screen's page alone: the view's drawings, its cell, cursor, target
// and shape drawings, its animation and a scroll draw nothing there. The screens that show the map
// (the map screen, the landing, the purchase, the unit information) get the drawing; once the map
// screen is shown again, the view is drawn as a drawing from scratch draws it.
TEST_F(MapViewDraw, ACoveringScreenKeepsItsPageWhileTheViewChanges) {
    ASSERT_TRUE(test::write_game_kit());
    shape_cache_clear();
    misc_shapes = get_shape("shapes\\misc.shp");
    tactical_map* v = space_view(30, 20);
    set_view_hexlines(v, "shapes\\hexlines.shp");
    const int hex = 5 * 20 + 5;
    set_cell_overlay(v, hex, 4, "shapes\\misc.shp");
    set_cell_overlay_shown(v, hex, 1);
    set_cell_overlay_animated(v, hex, 1);
    game_state.flags2 |= GF2_MAP_ANIMATION;
    ScreenSM** const slots[] = {&main_sm,      &landing_sm,  &purchase_sm,     &unit_info_sm, &chat_sm,
                                &ship_info_sm, &casualty_sm, &turn_summary_sm, &save_sm};
    ScreenSM* before[std::size(slots)];
    StandInScreen stand_ins[std::size(slots)], box;
    for (size_t k = 0; k < std::size(slots); ++k) {
        before[k] = *slots[k];
        *slots[k] = &stand_ins[k];
    }
    ScreenSM* const current_before = current_sm;
    struct Case {
        const char* what;
        ScreenSM* screen;
        bool overview;
        bool drawn;
    };
    const Case cases[] = {
        {"the map screen", main_sm, false, true},
        {"the overview", main_sm, true, false},
        {"the landing", landing_sm, false, true},
        {"the purchase", purchase_sm, false, true},
        {"the unit information", unit_info_sm, false, true},
        {"the chat", chat_sm, false, false},
        {"the ship information", ship_info_sm, false, false},
        {"the race statistics", casualty_sm, false, false},
        {"the turn summary", turn_summary_sm, false, false},
        {"the save screen", save_sm, false, false},
        {"a box", &box, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current_sm = main_sm;
        draw_map_view(v, 0, 0, 0, 0);
        current_sm = c.screen;
        if (c.overview) game_state.flags |= GF_STRATEGIC_MAP;
        // The covering screen's page.
        std::memset(screen_bitmap.pixels, 77, 640 * 480);
        const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        // What replayed actions draw while it stands: a unit appears, the view scrolls to it and
        // draws it, its cell, the cursor, a target mark and an explosion, and the animation runs.
        set_cell_front_unit(v, hex + 1, 1, misc_shapes);
        set_cell_units_shown(v, hex + 1, 1);
        scroll_map_view(v, 12, 0);
        draw_map_view(v, 0, 0, 0, 0);
        redraw_map_cell(v, hex + 1, 0);
        draw_cell_cursor(v, hex + 1, 0);
        mark_cell_target(v, hex + 1, 1);
        draw_shape_at_cell(v, hex + 1, misc_shapes, 0, 0, 0, 0);
        draw_scaled_shape_at_cell(v, hex + 1, misc_shapes, 0, 0, 0, 0, 0x10000, 0x10000);
        platform::headless::advance_time(1000);
        animate_map_view(v);
        const bool same = std::equal(page.begin(), page.end(), screen_bitmap.pixels);
        EXPECT_EQ(same, !c.drawn) << (c.drawn ? "the screen that shows the map gets its drawing"
                                              : "the covering screen's page was drawn over");
        mark_cell_target(v, hex + 1, 0);
        game_state.flags &= ~GF_STRATEGIC_MAP;
        // The map screen again: its whole drawing equals a drawing from scratch.
        current_sm = main_sm;
        draw_map_view(v, 0, 0, 0, 0);
        const std::vector<uint8_t> shown = view_pixels(v);
        forget_drawn_view();
        draw_map_view(v, 0, 0, 0, 0);
        EXPECT_EQ(shown, view_pixels(v)) << "the map shown again is the world's drawing";
        clear_cell_front_unit(v, hex + 1);
        scroll_map_view(v, -12, 0);
    }
    current_sm = current_before;
    for (size_t k = 0; k < std::size(slots); ++k)
        *slots[k] = before[k];
}

TEST_F(MapViewDraw, CityBadgeOnlyOnPlanetViews) {
    ASSERT_TRUE(test::write_game_kit());
    shape_cache_clear();
    misc_shapes = get_shape("shapes\\misc.shp");
    tactical_map* v = space_view(20, 15);
    const int hex = 5 * 15 + 4;
    set_cell_overlay(v, hex, 0, "shapes\\hexlines.shp");
    set_cell_overlay_shown(v, hex, 1);
    draw_map_view(v, 0, 0, 0, 0);
    const std::vector<uint8_t> plain = view_pixels(v);
    set_cell_badge(v, hex, 3); // a transport's cargo count: drawn with the unit, not as a city
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_EQ(view_pixels(v), plain);

    MapRecord& planet = world->planet(20, 15, 3, 0);
    world->show(planet);
    tactical_map* p = planet.view;
    set_cell_overlay(p, hex, 0, "shapes\\hexlines.shp");
    set_cell_overlay_shown(p, hex, 1);
    draw_map_view(p, 0, 0, 0, 0);
    const std::vector<uint8_t> planet_plain = view_pixels(p);
    set_cell_badge(p, hex, 3);
    draw_map_view(p, 0, 0, 0, 0);
    EXPECT_NE(view_pixels(p), planet_plain) << "a city's race badge shows on a planet";
}

// Frames that no setter could check (a view read from a file) are never drawn out of their file.
TEST_F(MapViewDraw, FramesBeyondTheirFileAreNotDrawn) {
    tactical_map* v = space_view(12, 10);
    for (int i = 0; i < v->cell_count; ++i)
        v->cells[i].terrain_frame = NO_FRAME;
    draw_map_view(v, 0, 0, 0, 0);
    const std::vector<uint8_t> empty = view_pixels(v);
    for (int i = 0; i < v->cell_count; ++i) {
        tactical_hex& c = v->cells[i];
        c.terrain_frame = c.overlay_frame = c.front_frame = c.back_frame = c.label_frame = 250;
        c.overlay_shape = c.front_shape = c.back_shape = c.terrain_shape;
        c.cell_flags |= CELL_UNITS_SHOWN | CELL_OVERLAY_SHOWN | CELL_BACK_MIRRORED | CELL_BLINK;
    }
    v->label_shape = v->label_blink_shape = v->cells[0].terrain_shape;
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_EQ(view_pixels(v), empty) << "only the grid is drawn";
    game_state.flags2 |= GF2_MAP_ANIMATION;
    platform::headless::advance_time(600);
    EXPECT_EQ(animate_map_view(v), 1);
}

// A view whose scroll position points before the map or past its end (as a file may hold it) is
// drawn within the map's cells only.
TEST_F(MapViewDraw, ScrollPositionsOutsideTheMapStayWithinItsCells) {
    tactical_map* v = space_view(3, 2);
    for (auto [column, row] : {std::pair{-5, -5}, std::pair{0, 0}, std::pair{50, 80}, std::pair{2, 1}}) {
        v->first_column = column;
        v->first_row = row;
        draw_map_view(v, 0, 0, 0, 0);
        int marked = 0;
        for (int i = 0; i < v->cell_count; ++i)
            marked += v->in_view[i] == IN_VIEW_MARK;
        EXPECT_LE(marked, v->cell_count);
        int hex = 0;
        screen_to_hex(v, v->screen_left + 10, v->screen_top + 10, &hex);
        EXPECT_GE(hex, -1);
        EXPECT_LT(hex, v->cell_count);
    }
    v->first_column = v->first_row = 1;
    scroll_map_view(v, 30, 30);
    EXPECT_EQ(v->first_column, 1);
    EXPECT_EQ(v->first_row, 1);
}

TEST_F(MapViewDraw, AnimationRunsOnlyWhileOnAndWhenDue) {
    tactical_map* v = space_view(20, 15);
    const int hex = 3 * 15 + 3;
    set_cell_overlay(v, hex, 4, "shapes\\misc.shp");
    set_cell_overlay_shown(v, hex, 1);
    set_cell_overlay_animated(v, hex, 1);
    draw_map_view(v, 0, 0, 0, 0);
    game_state.flags2 &= ~GF2_MAP_ANIMATION;
    platform::headless::advance_time(1000);
    EXPECT_EQ(animate_map_view(v), 0);
    EXPECT_EQ(v->cells[hex].overlay_frame, 4);
    game_state.flags2 |= GF2_MAP_ANIMATION;
    EXPECT_EQ(animate_map_view(v), 1);
    EXPECT_EQ(v->cells[hex].overlay_frame, 5);
    const int phase = map_view_state.blink_phase;
    platform::headless::advance_time(100);
    EXPECT_EQ(animate_map_view(v), 0) << "nothing due 100 ms later";
    platform::headless::advance_time(11);
    EXPECT_EQ(animate_map_view(v), 1);
    EXPECT_EQ(v->cells[hex].overlay_frame, 6);
    EXPECT_EQ(map_view_state.blink_phase, phase) << "the blink is not due yet";
}

TEST_F(MapViewDraw, EnsureAndCentreBringTheHexOnScreen) {
    tactical_map* v = space_view(40, 30);
    std::mt19937 rng(7);
    for (int k = 0; k < 50; ++k) {
        const int c = 1 + static_cast<int>(rng() % 38), r = 1 + static_cast<int>(rng() % 27);
        const int hex = c * 30 + r;
        v->first_column = 1 + static_cast<int>(rng() % 28);
        v->first_row = 1 + static_cast<int>(rng() % 21);
        draw_map_view(v, 0, 0, 0, 0);
        ensure_hex_visible(v, hex);
        draw_map_view(v, 0, 0, 0, 0);
        // The least move leaves an even column's lowest row half a cell below the bottom edge.
        if (c % 2 == 1 || r < v->first_row + v->visible_rows - 1) {
            EXPECT_EQ(cell_is_on_screen(v, hex), 1) << c << "," << r;
        }
        EXPECT_EQ(v->in_view[hex], IN_VIEW_MARK) << c << "," << r;
        center_view_on_hex(v, hex, 0);
        draw_map_view(v, 0, 0, 0, 0);
        EXPECT_EQ(cell_is_on_screen(v, hex), 1) << c << "," << r;
    }
    ViewPosition* fresh = restore_view_position(v, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->first_column, 1);
    EXPECT_EQ(fresh->scroll_x, 0);
    ViewPosition* kept = save_view_position(v, nullptr);
    v->first_column = 3;
    restore_view_position(v, kept);
    EXPECT_EQ(v->first_column, kept->first_column);
}

// A view whose scroll state holds anything (a damaged save, a bug elsewhere) is drawn, picked,
// animated and scrolled without reaching outside its cells or the screen.
TEST_F(MapViewDraw, AnyScrollStateStaysInsideTheCellsAndTheScreen) {
    tactical_map* v = space_view(17, 9);
    for (int i = 0; i < v->cell_count; i += 3) {
        set_cell_overlay(v, i, 1, "shapes\\misc.shp");
        set_cell_overlay_shown(v, i, 1);
        set_cell_overlay_animated(v, i, 1);
        set_cell_blink(v, i, 1);
    }
    game_state.flags2 |= GF2_MAP_ANIMATION;
    std::mt19937 rng(99);
    auto any = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int k = 0; k < 300; ++k) {
        v->first_column = any(-200, 200);
        v->first_row = any(-200, 200);
        v->scroll_x = any(-100000, 100000);
        v->scroll_y = any(-100000, 100000);
        v->last_first_column = any(-5, 40);
        v->last_first_row = any(-5, 40);
        v->selection = any(-3, v->cell_count + 3);
        // Drawn one by one: the order in which a call's arguments are computed is the compiler's.
        const int left = any(-50, 600), top = any(-50, 500), right = any(-50, 600), bottom = any(-50, 500);
        draw_map_view(v, left, top, right, bottom);
        int hex = 0;
        const int x = any(-100, 700), y = any(-100, 600);
        ASSERT_GE(screen_to_hex(v, x, y, &hex), -1);
        ASSERT_LT(hex, v->cell_count);
        platform::headless::advance_time(600);
        animate_map_view(v);
        const int dx = any(-700, 700), dy = any(-700, 700);
        scroll_map_view(v, dx, dy);
        ensure_hex_visible(v, any(0, v->cell_count - 1));
        const int first = any(0, v->cell_count - 1), second = any(0, v->cell_count - 1);
        bring_hexes_into_view(v, first, second);
    }
}

TEST_F(MapViewDraw, AnimationListsTakeTwoHundredCellsAndReportTheRest) {
    tactical_map* v = space_view(60, 40);
    // A rectangle far larger than the screen: every cell it covers is visited (drawing is clipped).
    set_view_viewport(v, 0, 0, 2000, 1500);
    for (int i = 0; i < v->cell_count; ++i) {
        set_cell_overlay(v, i, 1, "shapes\\misc.shp");
        set_cell_overlay_shown(v, i, 1);
        set_cell_overlay_animated(v, i, 1);
        set_cell_blink(v, i, 1);
    }
    reports.clear();
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_EQ(map_view_state.animated_count, ANIMATION_LIST_SIZE);
    EXPECT_EQ(map_view_state.blink_count, ANIMATION_LIST_SIZE);
    for (int code : {140, 141})
        EXPECT_TRUE(reports.saw(code)) << code;
    // The cell after the two hundredth is left out of the animation.
    const int later = map_view_state.animated[ANIMATION_LIST_SIZE - 1] + 1;
    const uint8_t frame = v->cells[later].overlay_frame;
    const int first = map_view_state.animated[0];
    const int first_frame = v->cells[first].overlay_frame;
    game_state.flags2 |= GF2_MAP_ANIMATION;
    platform::headless::advance_time(600);
    animate_cell_overlays(v, 0);
    EXPECT_EQ(v->cells[later].overlay_frame, frame);
    EXPECT_EQ(v->cells[first].overlay_frame, first_frame + 1 >= 32 ? 0 : first_frame + 1);
}

} // namespace

namespace {

// The view's pixels after a whole drawing from scratch, leaving the kept drawing as it was.
std::vector<uint8_t> fresh_drawing(tactical_map* v) {
    const DrawnViewCache kept = map_view_state.drawn;
    forget_drawn_view();
    draw_map_view(v, 0, 0, 0, 0);
    std::vector<uint8_t> out;
    for (int y = v->viewport.top; y <= v->viewport.bottom; ++y)
        for (int x = v->viewport.left; x <= v->viewport.right; ++x)
            out.push_back(screen_bitmap.pixels[y * 640 + x]);
    map_view_state.drawn = kept;
    return out;
}

} // namespace

// A whole drawing redraws only the cells whose picture changed since the last one: after every
// step of a random sequence of changes (units arriving, leaving and turning, labels, markers,
// badges, overlays, shading, the selection, fog, the grid and labels, scrolls drawn as they go
// and new scroll positions drawn whole, the animation and other drawing over the view), the view drawn that way equals a drawing from scratch, pixel for
// pixel.
TEST_F(MapViewDraw, AWholeDrawingAfterChangesEqualsADrawingFromScratch) {
    ASSERT_TRUE(test::write_game_kit());
    shape_cache_clear();
    misc_shapes = get_shape("shapes\\misc.shp");
    tactical_map* v = space_view(30, 24);
    set_view_hexlines(v, HEXLINES_SHAPE);
    set_view_grid(v, 0, 1, 1);
    set_view_labels(v, 1);
    std::mt19937 rng(20261215);
    // Pictures that reach past a cell's rectangle into its neighbours, on every side.
    std::vector<test::SampleFrame> frames;
    for (int f = 0; f < 6; ++f)
        frames.push_back(test::random_frame(rng, 70, 40));
    const std::vector<uint8_t> bytes = test::make_shape_file(frames, rng);
    const std::unique_ptr<ShapeFile> wide = shape_file_from_bytes(bytes.data(), bytes.size());
    ASSERT_NE(wide, nullptr);
    auto any_hex = [&] { return static_cast<int>(rng() % static_cast<unsigned>(v->cell_count)); };
    // Most changes land on a few neighbouring cells in sight, so that their pictures overlap.
    auto shown_hex = [&] {
        if (rng() % 4 == 0) return any_hex();
        const int c = std::min(v->first_column + 2 + static_cast<int>(rng() % 3), v->columns - 1);
        const int r = std::min(v->first_row + 2 + static_cast<int>(rng() % 3), v->rows - 1);
        return c * v->rows + r;
    };
    // Wide pictures all over the map, so that scrolls carry them across the view's edges.
    for (int i = 0; i < v->cell_count; i += 5) {
        set_cell_front_unit(v, i, i % 6, wide.get());
        set_cell_units_shown(v, i, 1);
    }
    draw_map_view(v, 0, 0, 0, 0);
    for (int step = 0; step < 800; ++step) {
        // Every third step makes several changes before the drawing, so that the parts it draws
        // again overlap each other.
        int op = 0;
        const int changes = step % 3 == 2 ? 2 + static_cast<int>(rng() % 6) : 1;
        for (int change = 0; change < changes; ++change) {
        const int i = shown_hex(), on = static_cast<int>(rng() % 2);
        op = static_cast<int>(rng() % 23);
        switch (op) {
        case 0:
            if (rng() % 2)
                set_cell_front_unit(v, i, static_cast<int>(rng() % 4), SPACE_UNIT_SHAPES);
            else
                set_cell_front_unit(v, i, static_cast<int>(rng() % 6), wide.get());
            break;
        case 1: set_cell_back_unit(v, i, static_cast<int>(rng() % 4), GROUND_UNIT_SHAPES); break;
        case 2: set_cell_units_shown(v, i, on); break;
        case 3: set_cell_front_unit_mirrored(v, i, on); break;
        case 4: set_cell_back_unit_mirrored(v, i, on); break;
        case 5: set_cell_label(v, i, static_cast<int>(rng() % 8), STRENGTH_LABEL_SHAPES, STRENGTH_LABEL_BLINK_SHAPES); break;
        case 6: set_cell_markers(v, i, on, static_cast<int>(rng() % 2)); break;
        case 7: set_cell_badge(v, i, static_cast<int>(rng() % 8)); break;
        case 8:
            if (rng() % 2)
                set_cell_overlay(v, i, static_cast<int>(rng() % 4), ECON_SHAPES);
            else
                set_cell_overlay(v, i, static_cast<int>(rng() % 6), wide.get());
            set_cell_overlay_shown(v, i, on);
            break;
        case 9: set_cell_marked(v, i, on); break;
        case 10: set_cell_highlighted(v, i, on); break;
        case 11: set_view_highlight_mode(v, on); break;
        case 12:
            // Unselecting asks for the selected cell; with none there is nothing to unselect.
            if (on || v->selection >= 0) select_cell(v, on ? i : v->selection, on);
            break;
        case 13: // fog: the viewer forgets or learns the hex
            if (i < space_map.last_hex + 1) space_map.hexes[i].explored ^= 1u;
            break;
        case 14: set_view_grid(v, 0, 1, on); break;
        case 15: set_view_labels(v, on); break;
        case 16: {
            const int dx = static_cast<int>(rng() % 61) - 30, dy = static_cast<int>(rng() % 61) - 30;
            scroll_map_view(v, dx, dy);
            break;
        }
        case 17: // the animation passes draw over single cells between whole drawings
            set_cell_blink(v, i, 1);
            set_cell_overlay_animated(v, shown_hex(), 1);
            draw_map_view(v, 0, 0, 0, 0);
            blink_unit_labels(v, 0);
            animate_cell_overlays(v, 0);
            break;
        case 18: redraw_map_cell(v, i, 0); break; // a cell drawn over its neighbours
        case 19: fill_rect(100, 100, 300, 250, 7); break; // a picture laid over the view
        case 20: center_view_on_hex(v, any_hex(), on); break; // the view follows a unit
        case 21: // a scroll position set without drawing
            v->first_column = std::clamp(v->first_column + static_cast<int>(rng() % 5) - 2, 1, v->last_first_column);
            v->first_row = std::clamp(v->first_row + static_cast<int>(rng() % 5) - 2, 1, v->last_first_row);
            v->scroll_x = static_cast<int>(rng() % 61) - 30;
            v->scroll_y = -static_cast<int>(rng() % 50);
            break;
        case 22: { // the shading's colours change with the kind of highlight
            uint8_t table[256];
            for (uint8_t& c : table)
                c = static_cast<uint8_t>(rng());
            set_remap_table(table);
            break;
        }
        }
        }
        draw_map_view(v, 0, 0, 0, 0);
        std::vector<uint8_t> incremental;
        for (int y = v->viewport.top; y <= v->viewport.bottom; ++y)
            for (int x = v->viewport.left; x <= v->viewport.right; ++x)
                incremental.push_back(screen_bitmap.pixels[y * 640 + x]);
        ASSERT_EQ(incremental, fresh_drawing(v)) << "step " << step << " change " << op;
    }
}
