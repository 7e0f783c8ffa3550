/*
 * Checks the shell's drawing and presenting on the headless display by reading single pixels back.
 * Drawing goes into screen_bitmap and presenting carries a changed area on to the display pages,
 * so a test draws first, presents, then compares. The bitmap, the blit count, the last presented
 * rectangle and the log stream are globals shared with the code under test. Rectangles given to
 * present_screen include their right and bottom edges, while those given to fill_rect and
 * clear_rect exclude them.
 */
#include <cstring>
#include <random>
#include <vector>

#include "platform/display_internal.h"
#include "platform/headless/headless.h"
#include "shell/diagnostics.h"
#include "shell/surfaces.h"
#include "tests/support/test_support.h"

using platform::display_counters;
using platform::display_page;
using platform::SCREEN_BYTES;
using platform::SCREEN_PITCH;

namespace {

class Surfaces : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_display();
        // A fatal failure here keeps the test body from running without a back buffer.
        ASSERT_EQ(setup_back_buffer(), 0);
        // The count is a global that outlives a test, so the exact total checked later needs a
        // start from zero.
        blt_count = 0;
    }
    // One byte per pixel, found at row times pitch plus column with no bounds check, so x must
    // stay in 0..639 and y in 0..479.
    static uint8_t work(int x, int y) { return screen_bitmap.pixels[y * SCREEN_PITCH + x]; }
    static uint8_t back(int x, int y) { return display_page(platform::SURFACE_BACK)[y * SCREEN_PITCH + x]; }
    static uint8_t front(int x, int y) { return display_page(platform::SURFACE_PRIMARY)[y * SCREEN_PITCH + x]; }
    test::ReportRecorder recorder;
};

} // namespace

TEST(Rects, UnionIgnoresEmptySourcesAndTakesIntoEmptyTargets) {
    Rect empty;
    rect_set_empty(empty);
    EXPECT_TRUE(rect_is_empty(empty));
    Rect t = empty;
    rect_union(t, Rect{5, 6, 7, 8});
    EXPECT_EQ(t.left, 5);
    EXPECT_EQ(t.bottom, 8);
    rect_union(t, empty);
    EXPECT_EQ(t.right, 7);
    // Each edge moves outward on its own: {5, 6, 7, 8} joined with {0, 10, 3, 12} gives {0, 6, 7,
    // 12}.
    rect_union(t, Rect{0, 10, 3, 12});
    EXPECT_EQ(t.left, 0);
    EXPECT_EQ(t.top, 6);
    EXPECT_EQ(t.right, 7);
    EXPECT_EQ(t.bottom, 12);
    // Edges are inclusive, so equal ones still hold one pixel.
    EXPECT_FALSE(rect_is_empty(Rect{3, 3, 3, 3}));
}

TEST_F(Surfaces, PresentCopiesTheChangedRectangleJoinedWithTheLastOneThenNothing) {
    // Nothing changed and nothing presented before: no blit, no flip.
    present_screen(nullptr);
    EXPECT_EQ(display_counters().blits, 0u);
    EXPECT_EQ(display_counters().flips, 0u);

    std::memset(screen_bitmap.pixels, 5, SCREEN_BYTES);
    const Rect a{10, 20, 19, 29};
    present_screen(&a);
    EXPECT_EQ(display_counters().blits, 1u);
    EXPECT_EQ(display_counters().flips, 1u);
    EXPECT_EQ(front(10, 20), 5);
    EXPECT_EQ(front(19, 29), 5);
    EXPECT_EQ(front(20, 29), 0) << "only the rectangle is copied, right and bottom included";
    EXPECT_EQ(front(19, 30), 0);

    // The other page still lacks it: the next present copies it again, even with nothing new.
    present_screen(nullptr);
    EXPECT_EQ(display_counters().blits, 2u);
    EXPECT_EQ(front(15, 25), 5);
    EXPECT_EQ(back(15, 25), 5);
    present_screen(nullptr);
    EXPECT_EQ(display_counters().blits, 2u) << "both pages are up to date";

    // A new rectangle is joined with the one before it.
    const Rect b{100, 100, 109, 109};
    present_screen(&a);
    // The copy spans {10, 20, 109, 109}, which holds (50, 50) although neither a nor b does.
    // Afterwards only b is remembered, hence a left edge of 100.
    present_screen(&b);
    EXPECT_EQ(front(50, 50), 5) << "the join of a and b covers the space between them";
    EXPECT_EQ(last_present_rect.left, 100);
    EXPECT_EQ(blt_count, 4);
}

TEST_F(Surfaces, APresentPastTheScreenIsClippedNotFatal) {
    std::memset(screen_bitmap.pixels, 9, SCREEN_BYTES);
    // Clipping leaves columns 600..639 and rows 400..479.
    const Rect r{600, 400, 700, 500};
    EXPECT_NO_THROW(present_screen(&r));
    EXPECT_EQ(front(639, 479), 9);
    EXPECT_EQ(front(599, 479), 0);
}

TEST_F(Surfaces, LostSurfacesAreRestoredAndThePresentGoesOn) {
    ASSERT_TRUE(platform::ensure_game_folders());
    main_log = stream_open("log\\halcy.out", "w");
    std::memset(screen_bitmap.pixels, 3, SCREEN_BYTES);
    platform::headless::lose_surfaces();
    update_screen();
    EXPECT_FALSE(platform::display_surface_lost(platform::SURFACE_WORK));
    EXPECT_EQ(front(320, 240), 3);
    // Closed before the file is read back, and cleared so that no later code writes to a closed
    // stream.
    main_log->close();
    main_log = nullptr;
    EXPECT_EQ(folder.read("log/halcy.out"),
              "**************** Surfaces lost! ****************\nTRACE: Surface, line 158\n");
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Surfaces, FillsAreClippedToTheScreenAndRightBottomAreExclusive) {
    fill_rect(630, 470, 700, 500, 7);
    EXPECT_EQ(work(639, 479), 7);
    EXPECT_EQ(work(629, 479), 0);
    clear_rect(635, 475, 640, 480);
    EXPECT_EQ(work(639, 479), 0);
    EXPECT_EQ(work(634, 479), 7);
    // Only columns 0..2 and rows 0..1 remain after clipping.
    fill_rect(-5, -5, 3, 2, 4);
    EXPECT_EQ(work(0, 0), 4);
    EXPECT_EQ(work(2, 1), 4);
    EXPECT_EQ(work(3, 1), 0);
    EXPECT_EQ(work(2, 2), 0);
    fill_viewport(&screen_viewport, 6);
    for (int i = 0; i < SCREEN_BYTES; ++i) ASSERT_EQ(screen_bitmap.pixels[i], 6) << i;
    EXPECT_TRUE(recorder.codes().empty());
}

// Scrolling against a plain reference: every pixel of the viewport whose source lies inside it
// takes the source's old value; everything else keeps its own.
TEST_F(Surfaces, ScrollMovesPixelsInsideTheViewportOnly) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        for (int i = 0; i < SCREEN_BYTES; ++i) screen_bitmap.pixels[i] = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> before(screen_bitmap.pixels, screen_bitmap.pixels + SCREEN_BYTES);
        Viewport vp{&screen_bitmap, 0, 0, 0, 0};
        vp.left = static_cast<int>(rng() % 600);
        vp.top = static_cast<int>(rng() % 440);
        // The remainder is at most 639 - left, so right never passes 639 and the viewport is at
        // least one pixel wide.
        vp.right = vp.left + static_cast<int>(rng() % (640 - vp.left));
        vp.bottom = vp.top + static_cast<int>(rng() % (480 - vp.top));
        const int w = vp.right - vp.left + 1, h = vp.bottom - vp.top + 1;
        // Offsets up to and past the viewport's size, both directions.
        const int dx = static_cast<int>(rng() % (2 * w + 3)) - w - 1;
        // For h = 10 the remainder is 0..22, giving offsets -11..11. The cast comes before the
        // subtraction so that the result can be negative.
        const int dy = static_cast<int>(rng() % (2 * h + 3)) - h - 1;
        scroll_viewport(&vp, dx, dy);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t want = before[y * SCREEN_PITCH + x];
                const bool inside = x >= vp.left && x <= vp.right && y >= vp.top && y <= vp.bottom;
                // With left = 10 and dx = 3, column 13 takes old column 10, while column 12 would
                // need column 9, outside, and keeps its value.
                const int sx = x - dx, sy = y - dy;
                if (inside && sx >= vp.left && sx <= vp.right && sy >= vp.top && sy <= vp.bottom)
                    want = before[sy * SCREEN_PITCH + sx];
                ASSERT_EQ(screen_bitmap.pixels[y * SCREEN_PITCH + x], want)
                    << "round " << round << " at " << x << "," << y << " dx " << dx << " dy " << dy;
            }
    }
    EXPECT_TRUE(recorder.codes().empty());
    // Comes after the check for no reports, since this call adds one.
    scroll_viewport(nullptr, 1, 1);
    EXPECT_TRUE(recorder.saw(3181));
}

TEST_F(Surfaces, NullViewportsAreReported) {
    present_viewport(nullptr);
    EXPECT_TRUE(recorder.were({3176}));
}

TEST(DisplayNames, KnownResultsHaveTheirNamesAndOthersQuestionMarks) {
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the description after the name free.
    EXPECT_EQ(std::string(ddraw_error_name(platform::DDERR_SURFACELOST)).rfind("DDERR_SURFACELOST ", 0), 0u);
    EXPECT_STREQ(ddraw_error_name(12345), "???");
}
