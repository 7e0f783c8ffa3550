#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display_internal.h"
#include "shell/cursor.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"

using platform::SCREEN_BYTES;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

namespace {

int g_mouse_x = 0, g_mouse_y = 0;

// One frame of the test cursor file: cell w x h with its hot spot, the box at (x0, y0) of bw x bh
// pixels of one colour with a transparent pixel in its top-left corner.
ShapeFrameImage cursor_frame(int w, int h, int hx, int hy, int x0, int y0, int bw, int bh, uint8_t colour) {
    ShapeFrameImage f;
    f.width = w;
    f.height = h;
    f.hot_x = hx;
    f.hot_y = hy;
    f.x0 = x0;
    f.y0 = y0;
    f.box_width = bw;
    f.box_height = bh;
    f.pixels.assign(static_cast<size_t>(bw * bh), colour);
    f.pixels[0] = 0;
    f.transparent = 0;
    return f;
}

class Cursor : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_display();
        ASSERT_EQ(setup_back_buffer(), 0);
        cursor_shutdown();
        g_mouse_x = g_mouse_y = 0;
        cursor_mouse_position = [](int& x, int& y) {
            x = g_mouse_x;
            y = g_mouse_y;
        };
        model.resize(SCREEN_BYTES);
        for (size_t i = 0; i < model.size(); ++i)
            model[i] = static_cast<uint8_t>(1 + i % 97);
        std::memcpy(screen_bitmap.pixels, model.data(), SCREEN_BYTES);
        // Both pages start out showing the model.
        const Rect whole{0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
        present_screen(&whole);
        present_screen(&whole);
    }
    void TearDown() override {
        cursor_shutdown();
        cursor_mouse_position = nullptr;
        // The display goes away with the platform: nothing may present into it afterwards.
        screen_bitmap = Bitmap{};
        screen_viewport = Viewport{};
        rect_set_empty(last_present_rect);
        flip_page = 0;
        HeadlessTest::TearDown();
    }
    // Frame 2 is damaged: its box reaches beyond the cell placed at its hot spot.
    void write_cursors(int frames = 5) {
        std::vector<ShapeFrameImage> f = {
            cursor_frame(5, 4, 1, 1, -1, -1, 5, 4, 200), cursor_frame(9, 9, 4, 4, -4, -4, 9, 9, 201),
            cursor_frame(3, 3, 0, 0, -2, -2, 8, 8, 202), cursor_frame(4, 4, 0, 0, 0, 0, 4, 4, 203),
            cursor_frame(2, 2, 0, 0, 0, 0, 2, 2, 204)};
        f.resize(static_cast<size_t>(frames));
        const std::vector<uint8_t> bytes = build_shape_file(f);
        folder.write("shapes/cursors.shp", std::string(bytes.begin(), bytes.end()));
    }
    void move(int x, int y) {
        g_mouse_x = x;
        g_mouse_y = y;
        mark_cursor_dirty();
    }
    // Draws a rectangle into the work surface and the model alike.
    void paint(const Rect& r, uint8_t colour) {
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x)
                model[static_cast<size_t>(y * SCREEN_WIDTH + x)] = colour;
        std::memcpy(screen_bitmap.pixels, model.data(), SCREEN_BYTES);
    }
    // What the screen should show: the model with the current cursor drawn into its rectangle.
    std::vector<uint8_t> expected_screen() const {
        std::vector<uint8_t> s = model;
        const CursorShape* c = current_cursor;
        if (!c || !c->shape) return s;
        Bitmap b{s.data(), SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
        Viewport vp{&b, std::max(g_mouse_x - c->hot_x, 0), std::max(g_mouse_y - c->hot_y, 0),
                    std::min(g_mouse_x - c->hot_x + c->width - 1, SCREEN_WIDTH - 1),
                    std::min(g_mouse_y - c->hot_y + c->height - 1, SCREEN_HEIGHT - 1)};
        draw_shape(&vp, c->shape, c->frame, g_mouse_x - vp.left, g_mouse_y - vp.top);
        return s;
    }
    std::vector<uint8_t> work() const {
        return std::vector<uint8_t>(screen_bitmap.pixels, screen_bitmap.pixels + SCREEN_BYTES);
    }
    std::vector<uint8_t> front() const {
        const uint8_t* p = platform::display_page(platform::SURFACE_PRIMARY);
        return std::vector<uint8_t>(p, p + SCREEN_BYTES);
    }
    std::vector<uint8_t> model;
    test::ReportRecorder recorder;
};

long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

} // namespace

TEST_F(Cursor, AfterAnyPresentTheWorkSurfaceHoldsNoCursorAndTheScreenShowsIt) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    const CursorShape* choices[] = {&arrow_cursor, &space_attack_cursor, &ground_attack_cursor, nullptr};
    cursor_set(&arrow_cursor);
    std::mt19937 rng(8);
    auto coord = [&](int limit) {
        const int k = static_cast<int>(rng() % 6);
        return k == 0 ? 0 : k == 1 ? limit - 1 : static_cast<int>(rng() % static_cast<uint32_t>(limit));
    };
    for (int step = 0; step < 500; ++step) {
        switch (rng() % 4) {
        case 0:
            move(coord(SCREEN_WIDTH), coord(SCREEN_HEIGHT));
            break;
        case 1:
            cursor_set(choices[rng() % 4]);
            break;
        default:
            break;
        }
        // Some drawing presented as the game does, or a present of nothing (a pointer move alone).
        if (rng() % 2) {
            const int x = coord(SCREEN_WIDTH), y = coord(SCREEN_HEIGHT);
            const Rect r{x, y, std::min(x + static_cast<int>(rng() % 40), SCREEN_WIDTH - 1),
                         std::min(y + static_cast<int>(rng() % 40), SCREEN_HEIGHT - 1)};
            paint(r, static_cast<uint8_t>(rng()));
            present_screen(&r);
        } else {
            Rect none;
            present_screen(rng() % 2 ? &none : nullptr);
        }
        ASSERT_EQ(first_difference(work(), model), -1) << "step " << step;
        // The page just shown holds every change of the last two presents and the cursor.
        const long d = first_difference(front(), expected_screen());
        ASSERT_EQ(d, -1) << "step " << step << " at " << d % SCREEN_WIDTH << "," << d / SCREEN_WIDTH;
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Cursor, AMoveAloneRedrawsTheOldAndNewPlaceOncePerPage) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    move(100, 100);
    cursor_set(&arrow_cursor);
    for (CursorState& page : cursor_pages) {
        Rect r;
        EXPECT_EQ(cursor_draw(page, r), 3) << "drawn and changed";
        cursor_restore();
        EXPECT_EQ(r.left, 99);
        EXPECT_EQ(r.bottom, 102);
    }
    move(200, 50);
    for (CursorState& page : cursor_pages) {
        Rect r;
        EXPECT_EQ(cursor_draw(page, r), 3);
        cursor_restore();
        // The old rectangle (99, 99)-(103, 102) joined with the new (199, 49)-(203, 52).
        EXPECT_EQ(r.left, 99);
        EXPECT_EQ(r.top, 49);
        EXPECT_EQ(r.right, 203);
        EXPECT_EQ(r.bottom, 102);
    }
    for (CursorState& page : cursor_pages) {
        Rect r;
        EXPECT_EQ(cursor_draw(page, r), 0) << "nothing changed on either page";
        EXPECT_TRUE(rect_is_empty(r));
    }
    // A present far from the cursor leaves it alone; one that covers it draws it again.
    Rect far{0, 0, 10, 10}, near{190, 40, 205, 60};
    EXPECT_EQ(cursor_draw(cursor_pages[0], far), 0);
    EXPECT_EQ(far.right, 10);
    EXPECT_EQ(cursor_draw(cursor_pages[0], near), 1);
    cursor_restore();
    EXPECT_EQ(first_difference(work(), model), -1);
}

TEST_F(Cursor, ACursorChangedAndChangedBackIsStillShown) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    move(300, 200);
    cursor_set(&arrow_cursor);
    present_screen(nullptr);
    present_screen(nullptr); // both pages show the arrow
    cursor_set(nullptr);
    present_screen(nullptr); // the page shown has none, the other still the arrow
    EXPECT_EQ(first_difference(front(), model), -1);
    cursor_set(&arrow_cursor);
    present_screen(nullptr); // the page with the arrow must come back on screen
    EXPECT_EQ(first_difference(front(), expected_screen()), -1);
    EXPECT_NE(first_difference(front(), model), -1);
}

TEST_F(Cursor, SettingTheSameCursorAgainMarksItButShowsNothingNew) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    move(30, 30);
    cursor_set(&arrow_cursor);
    present_screen(nullptr);
    present_screen(nullptr);
    const uint32_t blits = platform::display_counters().blits;
    cursor_set(&arrow_cursor);
    EXPECT_TRUE(cursor_needs_redraw());
    present_screen(nullptr);
    EXPECT_FALSE(cursor_needs_redraw());
    EXPECT_EQ(platform::display_counters().blits, blits);
}

TEST_F(Cursor, AtTheScreenCornerOnlyTheVisiblePartIsSavedAndRestored) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    move(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
    cursor_set(&space_attack_cursor); // 9 x 9 about its centre: a quarter of it is on the screen
    Rect r;
    EXPECT_EQ(cursor_draw(cursor_pages[0], r), 3);
    EXPECT_EQ(r.left, SCREEN_WIDTH - 5);
    EXPECT_EQ(r.right, SCREEN_WIDTH - 1);
    EXPECT_EQ(r.bottom, SCREEN_HEIGHT - 1);
    EXPECT_EQ(screen_bitmap.pixels[SCREEN_BYTES - 1], 201);
    cursor_restore();
    EXPECT_EQ(first_difference(work(), model), -1);
}

TEST_F(Cursor, AFrameReachingOutsideItsCellLeavesNoTrail) {
    write_cursors();
    ASSERT_EQ(cursor_init(), 1);
    cursor_set(&ground_attack_cursor);
    for (int x : {50, 60, 70}) {
        move(x, 80);
        present_screen(nullptr);
        ASSERT_EQ(first_difference(work(), model), -1);
        ASSERT_EQ(first_difference(front(), expected_screen()), -1);
    }
    // Only the 3 x 3 cell shows: the rest of the 8 x 8 box is cut off.
    int shown = 0;
    const std::vector<uint8_t> f = front();
    for (uint8_t v : f)
        shown += v == 202;
    EXPECT_EQ(shown, 9);
}

TEST_F(Cursor, FramesTheFileLacksAreReportedAndNeverDrawn) {
    write_cursors(3);
    EXPECT_EQ(cursor_init(), 1);
    EXPECT_TRUE(recorder.were({2001, 2001}));
    EXPECT_EQ(spare_cursor_4.width, 0);
    cursor_set(&spare_cursor_4);
    move(10, 10);
    Rect r;
    EXPECT_EQ(cursor_draw(cursor_pages[0], r) & 1, 0);
    EXPECT_EQ(first_difference(work(), model), -1);
}

TEST_F(Cursor, WithoutTheFileThereIsNoCursorButNoFault) {
    EXPECT_EQ(cursor_init(), 0);
    // The file is reported, and each cursor made without its picture.
    EXPECT_TRUE(recorder.saw(3449));
    EXPECT_EQ(recorder.count(2001), 5);
    cursor_set(&arrow_cursor);
    move(5, 5);
    present_screen(nullptr);
    EXPECT_EQ(first_difference(work(), model), -1);
}

TEST_F(Cursor, SerialsRiseAndWrapBelowAMillion) {
    cursor_serial_counter = 999998;
    EXPECT_EQ(make_cursor(nullptr, 0).serial, 999998u);
    EXPECT_EQ(make_cursor(nullptr, 0).serial, 999999u);
    EXPECT_EQ(make_cursor(nullptr, 0).serial, 1u);
    EXPECT_EQ(cursor_serial_counter, 2u);
    EXPECT_EQ(recorder.count(2001), 3) << "each cursor made without a picture is reported";
}

TEST_F(Cursor, KitCursorsShowWithoutTrails) {
    ASSERT_TRUE(mkdata::write_shape_data());
    ASSERT_EQ(cursor_init(), 1);
    EXPECT_GT(cursor_max_width, 0);
    for (const CursorShape* c : {&arrow_cursor, &space_attack_cursor, &ground_attack_cursor}) {
        cursor_set(c);
        for (int x : {0, 320, 639}) {
            move(x, x % 480);
            present_screen(nullptr);
            ASSERT_EQ(first_difference(work(), model), -1);
            ASSERT_EQ(first_difference(front(), expected_screen()), -1);
        }
    }
}
