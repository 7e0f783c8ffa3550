// The strategic overview: the row scaler and the scaled copy against a closed-form reference, the
// overview's layout and tiles on maps of every size, a click on any hex of the overview centring the
// hex view there, long-range navigation's three planner tries, and the overview opening on every
// map of the kit's battles and random wars, its page written as an image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hover.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/strategic_map.h"
#include "platform/headless/headless.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/world_reset.h"
#include "shell/game_state.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/screen.h"
#include "shell/screen_manager.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tools/mkdata/map_kit.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/world_builder.h"

namespace {

// Carries of an error term that starts at r / 2 and gains r per step against `length`, after k
// steps: with `strict` a carry needs the term to pass the length, else to reach it.
uint32_t carries(uint32_t r, uint32_t length, uint32_t k, bool strict) {
    // The 64-bit total keeps k * r from wrapping. It starts at r / 2, so the carries fall evenly
    // around the middle of the row.
    const uint64_t total = r / 2 + static_cast<uint64_t>(k) * r;
    if (!strict) return static_cast<uint32_t>(total / length);
    // A strict carry needs the total to go past a multiple of the length, so a total equal to the
    // length gives none: (10 - 1) / 10 = 0. A total of 0 is caught first because the unsigned
    // subtraction would wrap; this happens at each step when r is 0, as for 640 -> 1.
    return total == 0 ? 0 : static_cast<uint32_t>((total - 1) / length);
}

// The source index each destination index takes, written out from the closed form.
std::vector<uint32_t> reference_map(uint32_t a, uint32_t b) {
    std::vector<uint32_t> out;
    if (a == b) {
        for (uint32_t i = 0; i < b; ++i)
            out.push_back(i);
    } else if (a < b) {
        // Enlarging repeats each source pixel q times, and once more where the error term carries
        // during its step. For 10 -> 25, q = 2 and r = 5; the totals 2, 7, 12, 17, 22 give the
        // counts 2, 3, 2, 3. Over the whole row the carries add up to r, so exactly a * q + r = b
        // entries come out.
        const uint32_t q = b / a, r = b % a;
        for (uint32_t i = 0; i < a; ++i)
            for (uint32_t n = q + carries(r, a, i + 1, false) - carries(r, a, i, false); n > 0; --n)
                out.push_back(i);
    } else {
        // Shrinking steps q source pixels per destination pixel, plus the carries so far. For 25
        // -> 10, q = 2 and r = 5; the totals 2, 7, 12, 17 carry 0, 0, 1, 1 times, which gives the
        // sources 0, 2, 5, 7.
        const uint32_t q = a / b, r = a % b;
        for (uint32_t j = 0; j < b; ++j)
            out.push_back(j * q + carries(r, b, j, true));
    }
    return out;
}

// Source pixel i has the value i + 1 (mod 250); guard bytes of 255 stand around both rows.
std::vector<uint8_t> scaled(uint32_t a, uint32_t b) {
    // The values run from 1 to 250, so no source pixel can be mistaken for a guard byte of 255.
    // Source pixels 250 apart share a value, which is why the comparison with the reference is
    // made modulo 250 too.
    std::vector<uint8_t> source(a);
    for (uint32_t i = 0; i < a; ++i)
        source[i] = static_cast<uint8_t>(i % 250 + 1);
    // The row of b pixels starts at index 8, with 8 guard bytes before it and 8 after it. Callers
    // therefore read pixel j at 8 + j.
    std::vector<uint8_t> destination(b + 16, 255);
    RowScaler s;
    init_row_scaler(s, a, b);
    scale_pixel_row(s, source.data(), destination.data() + 8);
    return destination;
}

TEST(RowScaler, MatchesTheReferenceOverRandomLengths) {
    // The fixed seed and the plain remainder, instead of a library distribution, give the same
    // lengths on every standard library, so a failure can be repeated.
    std::mt19937 rng(12345);
    // The fixed pairs cover enlarging, shrinking, equal lengths and a single pixel at either end.
    // 512 -> 150 is the tile width that the layout test below expects.
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{10, 25}, {25, 10}, {7, 7}, {1, 640}, {640, 1}, {512, 150}};
    for (int k = 0; k < 400; ++k) {
        // As two arguments of one call the draws would have no fixed order. The + 1 keeps both
        // lengths from 1 to 700, since the reference divides by them.
        const uint32_t from = rng() % 700 + 1, to = rng() % 700 + 1; // one after the other, on every compiler
        sizes.emplace_back(from, to);
    }
    for (const auto& [a, b] : sizes) {
        SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
        const std::vector<uint32_t> want = reference_map(a, b);
        // This has to be fatal: the loop below reads want[j] for every j below b.
        ASSERT_EQ(want.size(), b);
        const std::vector<uint8_t> got = scaled(a, b);
        for (int g = 0; g < 8; ++g) {
            ASSERT_EQ(got[g], 255) << "written before the row";
            ASSERT_EQ(got[8 + b + g], 255) << "written past the row";
        }
        for (uint32_t j = 0; j < b; ++j) {
            ASSERT_LT(want[j], a) << "the reference reads past the source";
            ASSERT_EQ(got[8 + j], want[j] % 250 + 1) << "pixel " << j;
        }
    }
}

TEST(RowScaler, TheNamedCases) {
    // 10 -> 25: every source pixel two or three times, 25 in all.
    const std::vector<uint8_t> up = scaled(10, 25);
    // Ten source pixels have the values 1 to 10, which serve directly as indexes, so slot 0 stays
    // unused.
    std::vector<int> times(11);
    for (int j = 0; j < 25; ++j)
        ++times[up[8 + j]];
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(times[i] == 2 || times[i] == 3) << i;
    // 25 -> 10: source pixels 0, 2, 5, 7, ...
    const std::vector<uint8_t> down = scaled(25, 10);
    // Taking 1 from a pixel's value gives back the index of the source pixel it came from.
    EXPECT_EQ(down[8] - 1, 0);
    EXPECT_EQ(down[9] - 1, 2);
    EXPECT_EQ(down[10] - 1, 5);
    EXPECT_EQ(down[11] - 1, 7);
}

// A bitmap with a border: the rectangle lies at (3, 2) inside it.
struct Canvas {
    // The vector owns the pixels and the bitmap merely points into it, so a Canvas is used where
    // it was built: the bitmap of a copy would still point at the first one's pixels.
    std::vector<uint8_t> pixels;
    Bitmap bitmap;
    Canvas(int w, int h, uint8_t fill) : pixels(static_cast<size_t>(w) * h, fill) {
        bitmap.pixels = pixels.data();
        // max_x and max_y are the last valid coordinates, not sizes. at() therefore adds 1 to
        // max_x to get the length of a row.
        bitmap.max_x = w - 1;
        bitmap.max_y = h - 1;
    }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * (bitmap.max_x + 1) + x]; }
};

// Columns and rows are scaled independently, so two one-dimensional reference maps together
// predict every pixel of the rectangle.
TEST(StretchBlit, MatchesTheReferenceInBothDirections) {
    std::mt19937 rng(777);
    std::vector<std::array<int, 4>> sizes = {{10, 10, 25, 25}, {25, 25, 10, 10}, {512, 402, 150, 117}, {5, 3, 5, 3}};
    // The elements of a braced list are evaluated from left to right, so the four draws have a
    // fixed order here.
    for (int k = 0; k < 150; ++k)
        sizes.push_back({static_cast<int>(rng() % 90 + 1), static_cast<int>(rng() % 90 + 1),
                         static_cast<int>(rng() % 90 + 1), static_cast<int>(rng() % 90 + 1)});
    for (const auto& [sw, sh, dw, dh] : sizes) {
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x" +
                     std::to_string(dh));
        // The rectangle has 3 pixels of border on the left and right and 2 above and below. The
        // source border is 0, a value no pixel inside has, so a read outside the rectangle shows
        // up as a mismatch.
        Canvas source(sw + 6, sh + 4, 0);
        // The value changes by 7 along a row and by 13 down a column, modulo 250, so a shifted or
        // swapped row or column gives other values.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                source.pixels[static_cast<size_t>(y + 2) * (sw + 6) + x + 3] =
                    static_cast<uint8_t>((x * 7 + y * 13) % 250 + 1);
        Canvas destination(dw + 6, dh + 4, 255);
        // The viewport corners are inclusive, hence the - 1 on the right and bottom edges.
        stretch_blit(Viewport{&source.bitmap, 3, 2, 3 + sw - 1, 2 + sh - 1},
                     Viewport{&destination.bitmap, 3, 2, 3 + dw - 1, 2 + dh - 1});
        const std::vector<uint32_t> columns = reference_map(sw, dw), rows = reference_map(sh, dh);
        for (int y = 0; y < dh + 4; ++y)
            for (int x = 0; x < dw + 6; ++x) {
                // Pixels outside the rectangle must still hold the fill of 255, so the same loop
                // also catches a write into the border.
                const bool inside = x >= 3 && x < 3 + dw && y >= 2 && y < 2 + dh;
                const int want = inside ? source.at(3 + columns[x - 3], 2 + rows[y - 2]) : 255;
                ASSERT_EQ(destination.at(x, y), want) << "at " << x << "," << y;
            }
    }
    // A rectangle outside its bitmap is refused and nothing is written.
    Canvas small(8, 8, 1), target(8, 8, 9);
    // The source's right edge of 8 lies one past the last column, 7, of an 8 pixel wide bitmap.
    stretch_blit(Viewport{&small.bitmap, 0, 0, 8, 7}, Viewport{&target.bitmap, 0, 0, 7, 7});
    EXPECT_EQ(target.at(0, 0), 9);
}

// ---------------------------------------------------------------------------------------------
// On the main screen

class StrategicMap : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        build(40, 30);
        install_strategic_map();
    }
    void TearDown() override {
        overview_route_planner = plan_route_default;
        test::MapScreenTest::TearDown();
    }

    // A space map explored by the human player of race 0, shown on the main screen.
    void build(int columns, int rows) {
        // The old builder clears the world it leaves: it goes before the new one starts.
        world.reset();
        // Assigning the new builder over the old one would construct the new world first and
        // destroy the old builder afterwards, clearing the world just begun.
        world = std::make_unique<test::WorldBuilder>();
        world->space(columns, rows);
        world->player(0, true);
        world->explore_all(0);
        world->show(space_map);
        space_map.turn_position = 0;
        return_to_main_screen();
    }

    // A screen point inside the overview's picture of the hex at (column, row).
    static std::pair<int, int> point_of(const tactical_map* v, int column, int row) {
        // The outermost hexes are border and are not counted. The overview must be open, since its
        // edges are read here, and the map needs at least 3 columns and 3 rows, or c or r would be
        // 0 and the divisions would fail.
        const int c = v->columns - 2, r = v->rows - 2;
        const double w = overview_right - overview_left, h = overview_bottom - overview_top;
        // Subtracting 0.5 aims at the middle of a hex, as the first column inside the border is 1.
        // With a width of 511 and 38 columns, column 20 lies 19.5 * 511 / 38 = 262 pixels from the
        // left edge.
        int x = overview_left + static_cast<int>((column - 0.5) * w / c);
        int y = overview_top + static_cast<int>((row - 0.5) * h / r);
        // Hexes in even columns sit lower in the picture than those in odd columns, so the point
        // moves down with them.
        if (column % 2 == 0) y += (v->visible_rows * 25) / r;
        return {x, y};
    }

    // Saved during static initialisation, before any test runs, so it holds the planner that was
    // in place before a test replaced it.
    static inline RoutePlanner plan_route_default = overview_route_planner;
};

TEST_F(StrategicMap, LayoutOfAFortyByThirtyMap) {
    const OverviewLayout l = overview_layout(space_map.view);
    ASSERT_TRUE(l.ok);
    // The edges are inclusive, so the size is their difference plus 1.
    EXPECT_EQ(l.right - l.left + 1, 512);
    EXPECT_EQ(l.bottom - l.top + 1, 402);
    EXPECT_EQ(l.map_width, 1725);
    EXPECT_EQ(l.map_height, 1372);
    // These figures fit a single scale set by the height, 402 / 1372. The width becomes 1725 * 402
    // / 1372 = 505, which leaves 7 of the 512 pixels, 3 of them as the left margin, while the
    // height is filled without a margin.
    EXPECT_EQ(l.x_margin, 3);
    EXPECT_EQ(l.y_margin, 0);
    // At the same scale a 512 by 402 tile shrinks to 150 by 117, with fractions dropped.
    EXPECT_EQ(l.tile_width, 150);
    EXPECT_EQ(l.tile_height, 117);
}

TEST_F(StrategicMap, TilesCoverEveryMapSizeWithoutLeavingIt) {
    const int vc = space_map.view->visible_columns, vr = space_map.view->visible_rows;
    // Three columns is the smallest map with a hex inside its border. The row counts around vr + 2
    // matter because exactly that many rows fit one tile once the two border rows are taken off.
    for (int columns = 3; columns <= 125; columns += 1)
        for (int rows : {3, 4, vr + 1, vr + 2, vr + 3, 31, 125}) {
            SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
            const auto tiles = overview_tile_origins(columns, rows, vc, vr);
            ASSERT_FALSE(tiles.empty());
            ASSERT_LE(tiles.size(), 21u * 21u);
            std::set<int> first_columns;
            for (const auto& [d, e] : tiles) {
                // Column 0 and row 0 are border, so no tile may start before 1.
                ASSERT_GE(d, 1);
                ASSERT_GE(e, 1);
                first_columns.insert(d);
            }
            // The last tile reaches the last column and row inside the border.
            EXPECT_GE(tiles.back().first + vc - 1, std::min(columns - 2, vc));
            EXPECT_GE(tiles.back().second + vr - 1, std::min(rows - 2, vr));
            // With at most vc columns inside the border, one tile spans the whole width, so all
            // tiles must share the same first column.
            if (columns <= vc + 2) {
                EXPECT_EQ(first_columns.size(), 1u) << "one column of tiles";
            }
        }
    EXPECT_TRUE(overview_tile_origins(2, 30, vc, vr).empty()) << "a map that is all border has no tiles";
}

TEST_F(StrategicMap, AClickOnAnyHexCentresTheViewThere) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 12; ++round) {
        const int columns = 3 + static_cast<int>(rng() % 60), rows = 3 + static_cast<int>(rng() % 50);
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        build(columns, rows);
        // Each build makes a new world, so the view is fetched again instead of being kept from
        // the round before.
        tactical_map* v = space_map.view;
        for (int k = 0; k < 15; ++k) {
            // The range is 1 to columns - 2, which leaves out the border; rows are drawn the same
            // way.
            const int column = 1 + static_cast<int>(rng() % (columns - 2));
            const int row = 1 + static_cast<int>(rng() % (rows - 2));
            // The click at the end of each pass closes the overview, so it has to be opened again
            // for the next one.
            run_command(CMD_STRATEGIC_MAP);
            ASSERT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
            const auto [x, y] = point_of(v, column, row);
            // Hexes are numbered column by column: on a map with 30 rows, column 20 and row 15
            // give 20 * 30 + 15 = 615.
            const int hex = column * rows + row;
            ASSERT_EQ(overview_point_to_hex(v, x, y), hex) << column << "," << row;
            strategic_map_click(v, x, y);
            EXPECT_FALSE(game_state.flags & GF_STRATEGIC_MAP);
            // Half the visible columns are taken off to centre the hex, and the result is held
            // between 1 and the last allowed first column. Near an edge the hex is therefore in
            // view but not centred. std::clamp requires last_first_column to be at least 1, even
            // on maps smaller than the view.
            EXPECT_EQ(v->first_column, std::clamp(column - v->visible_columns / 2, 1, v->last_first_column));
            EXPECT_EQ(v->first_row, std::clamp(row - v->visible_rows / 2, 1, v->last_first_row));
        }
        // Points in the margins and outside the picture are off the map: nothing happens.
        run_command(CMD_STRATEGIC_MAP);
        // One point is taken beyond each side. The one at overview_right itself must already miss,
        // so the right edge does not belong to the picture.
        for (const auto& [x, y] :
             {std::pair{overview_left - 1, (overview_top + overview_bottom) / 2},
              std::pair{overview_right, overview_top + 1}, std::pair{overview_left + 1, overview_bottom + 2},
              std::pair{overview_left + 1, overview_top - 1}}) {
            EXPECT_EQ(overview_point_to_hex(v, x, y), -1) << x << "," << y;
            strategic_map_click(v, x, y);
            EXPECT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
        }
        // The rejected clicks left the overview open, so it is closed by hand before the next
        // round builds another world.
        leave_strategic_map();
    }
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

TEST_F(StrategicMap, MapsWithoutHexesInsideTheirBorderTakeNoClicks) {
    for (const auto& [columns, rows] : {std::pair{2, 8}, std::pair{8, 2}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        build(columns, rows);
        run_command(CMD_STRATEGIC_MAP);
        ASSERT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
        // A plain grid of screen points is used because point_of would divide by zero on these
        // maps.
        for (int x = 20; x < 540; x += 37)
            for (int y = 25; y < 430; y += 31) {
                ASSERT_EQ(overview_point_to_hex(space_map.view, x, y), -1);
                strategic_map_click(space_map.view, x, y);
            }
        EXPECT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
        leave_strategic_map();
    }
}

TEST_F(StrategicMap, ClicksAndMovesOnTheMapAreaReachTheOverview) {
    namespace hl = platform::headless;
    run_command(CMD_STRATEGIC_MAP);
    EXPECT_EQ(menu_mode, MENU_STRATEGIC_MAP_MODE);
    EXPECT_FALSE(space_map.view->view_flags & (VIEW_GRID | VIEW_LABELS));
    const auto [x, y] = point_of(space_map.view, 20, 15);
    // Here the pointer goes through the message pump instead of calling the overview's functions
    // directly, so the routing from the map area is tested as well.
    hl::script_mouse_move(x, y);
    for (int i = 0; i < 50; ++i)
        pump_messages();
    EXPECT_EQ(overview_hover_hex, 20 * 30 + 15);
    hl::script_left_click(x, y);
    for (int i = 0; i < 200; ++i)
        pump_messages();
    EXPECT_FALSE(game_state.flags & GF_STRATEGIC_MAP);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    // Column 20 is far enough from both edges of the 40 columns that the view's first column needs
    // no clamping.
    EXPECT_EQ(space_map.view->first_column, 20 - space_map.view->visible_columns / 2);
}

TEST_F(StrategicMap, LongRangeNavigationTriesThePlannerThreeTimes) {
    Unit* ship = world->unit(space_map, 5 * 30 + 5, 0, false, test::sample_class::BATTLESHIP);
    ASSERT_NE(ship, nullptr);
    select_unit_at_hex(&space_map, ship->hex, 0, 0, 0);
    ASSERT_EQ(game_state.selected_unit, ship);
    // The planner is replaced by a lambda without captures, which can reach these counters because
    // they are static.
    static int calls;
    static int succeed_on;
    overview_route_planner = [](Unit*, int, int, MapRecord*, int) { return ++calls == succeed_on ? 0 : -1; };
    run_command(CMD_LONG_RANGE_NAV);
    ASSERT_TRUE(game_state.flags & GF_LONG_RANGE_NAV);
    EXPECT_EQ(menu_mode, MENU_UNIT_GOTO_MODE);
    const auto [x, y] = point_of(space_map.view, 30, 20);
    // Each row holds the successful try, the calls expected and whether a message appears. The
    // count starts at 1, so 0 means no try succeeds: all three are used and the message comes up.
    // Otherwise the tries stop at the first success.
    for (const auto& [succeeds, tries, message] :
         {std::tuple{0, 3, true}, std::tuple{2, 2, false}, std::tuple{1, 1, false}}) {
        calls = 0;
        succeed_on = succeeds;
        // The message of the failing round would still be up in the next one and spoil its check.
        clear_message();
        strategic_map_click(space_map.view, x, y);
        EXPECT_EQ(calls, tries);
        EXPECT_EQ((game_state.flags & GF_MESSAGE_LINE) != 0, message);
        EXPECT_TRUE(game_state.flags & GF_STRATEGIC_MAP) << "navigation stays on the overview";
    }
    EXPECT_STREQ(ui_string(234), "Cannot find a path...");
    // Without a selected unit there is nothing to plan for.
    game_state.selected_unit = nullptr;
    // The call must return -1 and leave report 898 instead of using the missing unit.
    EXPECT_EQ(try_path_to_hex(30 * 30 + 20), -1);
    EXPECT_TRUE(reports.saw(898));
}

TEST_F(StrategicMap, HoverOffTheMapReportsNoHexOnce) {
    run_command(CMD_STRATEGIC_MAP);
    tactical_map* v = space_map.view;
    const auto [x, y] = point_of(v, 7, 7);
    strategic_map_hover(v, x, y);
    EXPECT_EQ(overview_hover_hex, 7 * 30 + 7);
    strategic_map_hover(v, overview_left - 2, y);
    EXPECT_EQ(overview_hover_hex, -1);
    EXPECT_TRUE(info_fields_blank);
    // Writing the lines now shows whether a second report off the map empties them again: it must not.
    mainscr_set_name_line("kept", 0);
    // The hovered hex is already -1, so moving between two points off the map is no change and
    // must leave the fields alone.
    strategic_map_hover(v, overview_left - 3, y);
    EXPECT_STREQ(field_text(MW_NAME), "kept");
}

// ---------------------------------------------------------------------------------------------
// The kit's maps

class KitOverview : public test::KitProgramTest {
protected:
    void SetUp() override {
        test::KitProgramTest::SetUp();
        start_program();
        // The loading popup's widgets keep the shapes of the test that built them: it stays off.
        kept_popup = loading_popup_sm;
        // The pointer is put back in TearDown, ahead of the base class's own clean-up.
        loading_popup_sm = nullptr;
    }
    void TearDown() override {
        loading_popup_sm = kept_popup;
        test::KitProgramTest::TearDown();
    }

    // Opens the overview of every map of the world in turn; each shows a picture in the area and
    // a click in its middle brings the hex view back.
    void overview_of_every_map(const std::string& name) {
        std::vector<MapRecord*> maps = {&space_map};
        for (int i = 0; i < planet_count; ++i)
            maps.push_back(&planets[i]);
        for (MapRecord* map : maps) {
            SCOPED_TRACE(name + (map == &space_map ? " space" : " planet " + std::to_string(map->index)));
            // The selection is dropped before the map changes, so that no unit of the previous map
            // stays selected on the next one.
            mvmnt_unselect();
            game_state.selected_unit = nullptr;
            set_current_map(map);
            ASSERT_EQ(current_view, map->view);
            map_screen_port().return_to_main_screen();
            // The action is checked before it is called, since calling an empty one would end the
            // run instead of failing the test.
            ASSERT_TRUE(strategic_map_action);
            strategic_map_action(0);
            ASSERT_TRUE(game_state.flags & GF_STRATEGIC_MAP);
            ASSERT_LT(overview_left, overview_right);
            ASSERT_LT(overview_top, overview_bottom);
            // More than one colour inside the picture shows that something was drawn there and not
            // just a plain fill.
            std::set<uint8_t> colours;
            for (int y = overview_top; y < overview_bottom; ++y)
                for (int x = overview_left; x < overview_right; ++x)
                    colours.insert(screen_bitmap.pixels[y * 640 + x]);
            EXPECT_GT(colours.size(), 1u) << "the overview shows the map";
            const int x = (overview_left + overview_right) / 2, y = (overview_top + overview_bottom) / 2;
            strategic_map_click(current_view, x, y);
            EXPECT_FALSE(game_state.flags & GF_STRATEGIC_MAP);
            // The scratch buffer went back.
            ASSERT_NE(take_save_buffer(), nullptr);
            // The test took the buffer merely to check it, and gives it back before the next map's
            // overview opens.
            release_save_buffer();
        }
    }
    test::ReportRecorder reports;
    PopupSM* kept_popup = nullptr;
};

TEST_F(KitOverview, OpensOnEveryMapOfEveryBattleAndWar) {
    for (int s = 0; s < NumScen; ++s) {
        reset_game_world();
        game_state.random_war = 0;
        game_state.scenario_index = s;
        start_scenario();
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD) << s;
        // A fatal check inside the helper leaves the helper alone, so the loop still goes on to
        // the next battle.
        overview_of_every_map("battle " + std::to_string(s));
    }
    for (const std::string& folder : mkdata::kit_map_folders()) {
        // Searching backwards from position 0 can match only at the start, so this passes over
        // folders whose names do not begin with "war".
        if (folder.rfind("war", 0) != 0) continue;
        reset_game_world();
        game_state.random_war = 1;
        build_war(folder.c_str());
        set_all_view_viewports(MAIN_VIEW_LEFT, MAIN_VIEW_TOP, MAIN_VIEW_WIDTH, MAIN_VIEW_HEIGHT);
        overview_of_every_map(folder);
    }
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

TEST_F(KitOverview, PageWrittenAsAnImage) {
    // The battle with the largest space map, so that the picture shows the map shrunk.
    int battle = 0, largest = 0;
    for (int s = 0; s < NumScen; ++s) {
        const SpaceMapFile& space = mkdata::kit_map_folder(scenario_table[s].map_dir).space;
        // The strict comparison keeps the first battle among those of equal size.
        if (space.width * space.height > largest) largest = space.width * space.height, battle = s;
    }
    game_state.random_war = 0;
    game_state.scenario_index = battle;
    start_scenario();
    // The viewer sees the whole map, so that every side's colours show.
    for (int i = 0; i <= space_map.last_hex; ++i)
        space_map.hexes[i].explored = 0x7F;
    map_screen_port().return_to_main_screen();
    strategic_map_action(0);
    std::set<uint8_t> colours(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    EXPECT_GT(colours.size(), 8u);
    write_screen_pcx("overview.pcx");
    const std::string bytes = folder.read("overview.pcx");
    // A PCX file begins with a 128-byte header, so a longer file also holds picture data.
    EXPECT_GT(bytes.size(), 128u);
    // When this variable names an existing directory, the image is copied there and replaces one
    // from an earlier run. When it is unset nothing is copied; a failed copy throws and fails the
    // test.
    if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS")) {
        std::filesystem::copy_file(std::filesystem::path(folder.path()) / "overview.pcx",
                                   std::filesystem::path(keep) / "overview.pcx",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
