// The kit's frames against the screens' layout: every widget of every screen lies on the page with
// a picture of its own size, and each frame drawn over a button (pressed look, on look, marks) has
// the size of the button it covers.
#include <cstring>

#include "screens/planet_list_screen.h"
#include "screens/save_load_screen.h"
#include "screens/unit_inventory_screen.h"
#include "screens/war_setup_screen.h"
#include "tests/screens/screens_fixture.h"
#include "tools/mkdata/canvas.h"
#include "world/world_builder.h"

namespace {

// Measures the kit's shape frames and the screens' widgets, and fails wherever pictures and layout
// disagree. Frame sizes come through the fixture's two lookups, which give -1 for a file or frame
// that isn't there, so a test must check for a positive size before two equal results mean
// anything. One test enters the screens in turn and measures their widgets, one compares frame
// sizes from tables, and one draws frames into the shared screen bitmap and reads the pixels back.
// That last test clears the area before each draw, because the bitmap keeps what was drawn before.
class ScreenLayout : public test::ScreensTest {
protected:
    // The size arrives packed, width in the high 16 bits and height in the low 16: 640x480 is
    // 0x028001E0, and shifting right by 16 leaves 0x280, or 640. The cast to unsigned before the
    // shift keeps a set top bar from being smeared into the result as a sign. A missing file or
    // frame gives -1, which no real width can equal.
    static int width(const char* file, int frame) {
        ShapeFile* s = get_shape(file);
        return s && s->has_frame(frame) ? static_cast<int>(static_cast<uint32_t>(shape_frame_size(s, frame)) >> 16)
                                        : -1;
    }
    // Masks off the low half of the same packed value, so 0x028001E0 gives 0x1E0, or 480. It
    // returns -1 in the same cases as width, so one check on the width also covers a missing
    // height.
    static int height(const char* file, int frame) {
        ShapeFile* s = get_shape(file);
        return s && s->has_frame(frame) ? static_cast<int>(shape_frame_size(s, frame) & 0xFFFF) : -1;
    }
    // Stops at the first widget that fails and reports its index and rectangle. Right and bottom
    // edges are exclusive: x + width may be exactly 640, and y + height exactly 480. An empty size
    // fails too, while a screen with no widgets passes.
    static ::testing::AssertionResult on_page(const ScreenSM& screen, const char* name) {
        for (int i = 0; i < screen.widget_count; ++i) {
            const Widget& w = screen.widgets[i];
            if (w.width <= 0 || w.height <= 0 || w.x < 0 || w.y < 0 || w.x + w.width > 640 || w.y + w.height > 480)
                return ::testing::AssertionFailure()
                       << name << " widget " << i << " at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        }
        return ::testing::AssertionSuccess();
    }
    // A fixture member, so every test gets its own recorder, constructed before the test body
    // runs.
    test::ReportRecorder recorder;
};

// Each screen is entered with switch_to before its widgets are measured. The order matters from
// the turn summary on, which is opened with a scenario started and a current map set.
TEST_F(ScreenLayout, EveryWidgetOfEveryScreenLiesOnThePage) {
    title.switch_to();
    EXPECT_TRUE(on_page(title, "title"));
    intro->switch_to();
    EXPECT_TRUE(on_page(*intro, "intro"));
    backdrop.switch_to();
    EXPECT_TRUE(on_page(backdrop, "backdrop"));
    battles.switch_to();
    EXPECT_TRUE(on_page(battles, "battles"));
    const Widget& panel = battles.items[BW_ORDERS];
    // y + height is the first row below the panel, so equality means the two touch without
    // overlapping.
    EXPECT_LE(panel.y + panel.height, battles.items[BW_SIDE_A].y) << "the orders panel stays above the side buttons";
    EXPECT_LE(battles.items[BW_SCROLL_DOWN].y + battles.items[BW_SCROLL_DOWN].height, panel.y + panel.height);
    orders.switch_to();
    EXPECT_TRUE(on_page(orders, "orders"));
    // An ASSERT, not an EXPECT: if the scenario doesn't start, the test ends here instead of
    // opening the summary without one.
    ASSERT_EQ(start_scenario(1, 0), 0);
    current_map = &space_map;
    summary.switch_to();
    EXPECT_TRUE(on_page(summary, "turn summary"));
    WarSetupSM wars;
    wars.build_controls();
    wars.switch_to();
    EXPECT_TRUE(on_page(wars, "war setup"));
    // The race rows, their buttons and RP scales stay left of the scales' column.
    for (int r = 0; r < 7; ++r) {
        // The items are laid out with two human/computer entries and five RP scale entries to a
        // race, hence the strides. For r = 3 this compares WW_FIRST_HUMAN + 6 with
        // WW_FIRST_RP_SCALE + 15.
        EXPECT_LE(wars.items[WW_FIRST_HUMAN + 2 * r].x + wars.items[WW_FIRST_HUMAN + 2 * r].width,
                  wars.items[WW_FIRST_RP_SCALE + 5 * r].x);
        // Rows start at y 44 and are 40 pixels apart, so the seventh (r = 6) sits at 284.
        EXPECT_EQ(wars.items[WW_FIRST_RP_SCALE + 5 * r].y, 44 + 40 * r) << "one RP scale a race row";
    }
    // wars is local to this test, so the global pointer is cleared to keep it from outliving the
    // object.
    war_setup_screen = nullptr;
    SaveScreenSM save;
    save.build_controls();
    save.switch_to();
    EXPECT_TRUE(on_page(save, "save"));
    EXPECT_LE(save.slot_buttons[9]->y + save.slot_buttons[9]->height, save.ok_button->y)
        << "the last slot stays above the buttons";
    // Cleared for the same reason: the screens built here die with the test body, and the current
    // screen must not still refer to one of them afterwards.
    current_sm = nullptr;
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

TEST_F(ScreenLayout, FramesDrawnOverAButtonHaveItsSize) {
    // over is the frame drawn on top, under the one it covers, and grow the pixels by which over
    // must exceed under in both width and height. One over frame listed against several under
    // frames also forces those to share a size. A new pressed or marked look needs a row for each
    // button it can cover.
    const struct {
        const char* file;
        int over, under, grow;
    } cases[] = {
        {SCREENS_SHAPES, SCR_BUTTON_PRESSED, SCR_CONTINUE_BUTTON, 0},
        {SCREENS_SHAPES, SCR_BUTTON_PRESSED, SCR_START_BUTTON, 0},
        {SCREENS_SHAPES, SCR_BUTTON_PRESSED, SCR_EXIT_BUTTON, 0},
        {SCREENS_SHAPES, SCR_BUTTON_PRESSED, mkdata::SCREENS_SECOND_BUTTON, 0},
        {SCREENS_SHAPES, UIF_BUTTON_PRESSED, UIF_SHOWING_GROUND, 0},
        {SCREENS_SHAPES, UIF_BUTTON_PRESSED, UIF_SHOWING_SPACE, 0},
        {SCREENS_SHAPES, UIF_BUTTON_PRESSED, UIF_EXIT, 0},
        {SCREENS_SHAPES, PLF_BUTTON_PRESSED, PLF_GOTO, 0},
        {SCREENS_SHAPES, UIF_PREVIOUS_PRESSED, UIF_PREVIOUS, 0},
        {SCREENS_SHAPES, UIF_NEXT_PRESSED, UIF_NEXT, 0},
        {SCREENS_SHAPES, UIF_SLOT_MARKED, UIF_SLOT, 0},
        {SCREENS_SHAPES, UIF_EARNED, UIF_NOT_EARNED, 0},
        {SCREENS_SHAPES, PLF_UNDER_ATTACK, PLF_AT_PEACE, 0},
        {SCREENS_SHAPES, PLF_SELECTED, 57, 0},
        {SCREENS_SHAPES, PLF_SELECTED, 58, 0},
        {SCREENS_SHAPES, PLF_SELECTED, 63, 0},
        {SCREENS_SHAPES, PLF_SELECTED, 64, 0},
        {SCREENS_SHAPES, SCR_CREDITS_PRESSED, SCR_CREDITS_BUTTON, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_RP_ONLY, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_LOAD, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_NETWORK, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_WAR_SETUP, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_EXIT, 0},
        {BATTLES_SHAPES, BF_BUTTON_ON, BF_BEGIN, 0},
        {BATTLES_SHAPES, BF_ROW_SELECTED, BF_ROW, 0},
        {BATTLES_SHAPES, BF_PAGE_BACK_PRESSED, BF_PAGE_BACK, 0},
        {BATTLES_SHAPES, BF_PAGE_FORWARD_PRESSED, BF_PAGE_FORWARD, 0},
        {BATTLES_SHAPES, BF_SCROLL_UP_PRESSED, BF_SCROLL_UP, 0},
        {BATTLES_SHAPES, BF_SCROLL_DOWN_PRESSED, BF_SCROLL_DOWN, 0},
        {BATTLES_SHAPES, BF_SIDE_CHOSEN, BF_SIDE_BUTTON, 0},
        {BATTLES_SHAPES, BF_CONTROL_MARK, BF_HUMAN, 2},
        {BATTLES_SHAPES, BF_CONTROL_MARK, BF_COMPUTER, 2},
        {WARS_SHAPES, WF_BUTTON_PRESSED, WF_BEGIN_WAR, 0},
        {WARS_SHAPES, WF_BUTTON_PRESSED, WF_BATTLES, 0},
        {WARS_SHAPES, WF_BUTTON_PRESSED, WF_NETWORK, 0},
        {WARS_SHAPES, WF_UP_PRESSED, WF_UP, 0},
        {WARS_SHAPES, WF_DOWN_PRESSED, WF_DOWN, 0},
        {WARS_SHAPES, WF_DOWN, WF_UP, 0},
        {WARS_SHAPES, WF_CONTROL_MARK, WF_HUMAN, 0},
        {WARS_SHAPES, WF_CONTROL_MARK, WF_COMPUTER, 0},
        {WARS_SHAPES, WF_DIPLOMACY_CHOSEN, WF_DIPLOMACY_ON, 0},
        {WARS_SHAPES, WF_DIPLOMACY_CHOSEN, WF_DIPLOMACY_OFF, 0},
        {WARS_SHAPES, WF_RADIO_CHOSEN, WF_RADIO, 0},
        {SAVE_LOAD_SHAPES, SLF_PRESSED, SLF_SAVE, 0},
        {SAVE_LOAD_SHAPES, SLF_PRESSED, SLF_LOAD, 0},
        {SAVE_LOAD_SHAPES, SLF_PRESSED, SLF_CANCEL, 0},
        {SAVE_LOAD_SHAPES, SLF_SLOT_SELECTED, SLF_SLOT, 0},
    };
    for (const auto& c : cases) {
        // Without this, two missing frames would compare as -1 and -1 and pass when grow is 0.
        EXPECT_GT(width(c.file, c.under), 0) << c.file << " " << c.under;
        // With grow 2, a button 12 pixels wide would need a mark 14 wide, room for one extra pixel
        // on each side.
        EXPECT_EQ(width(c.file, c.over), width(c.file, c.under) + c.grow) << c.file << " " << c.over;
        EXPECT_EQ(height(c.file, c.over), height(c.file, c.under) + c.grow) << c.file << " " << c.over;
    }
    for (int race = 0; race < 7; ++race) {
        const int emblem = orders_emblem_frame(race);
        EXPECT_EQ(width(SCREENS2_SHAPES, emblem), width(SCREENS2_SHAPES, OF_SIDE_MARK)) << race;
        EXPECT_EQ(height(SCREENS2_SHAPES, emblem), height(SCREENS2_SHAPES, OF_SIDE_MARK)) << race;
        // The emblem only has to fit the side button's width, so this is an upper limit, not an
        // equality.
        EXPECT_LE(width(BATTLES_SHAPES, battles_emblem_frame(race)), width(BATTLES_SHAPES, BF_SIDE_BUTTON)) << race;
    }
    // The full-screen pictures.
    for (const auto& [file, frame] : {std::pair{SCREENS_SHAPES, 2},
                                      {SCREENS_SHAPES, 6},
                                      {SCREENS2_SHAPES, 3},
                                      {SCREENS2_SHAPES, 5},
                                      {BATTLES_SHAPES, 0},
                                      {WARS_SHAPES, WF_BACKGROUND},
                                      {SAVE_LOAD_SHAPES, SLF_BACKGROUND}}) {
        EXPECT_EQ(width(file, frame), 640) << file << " " << frame;
        EXPECT_EQ(height(file, frame), 480) << file << " " << frame;
    }
    // The orders panels hold their windows of text from 20 pixels down: 23 and 20 lines 12 pixels
    // apart, each 10 high.
    EXPECT_GE(height(BATTLES_SHAPES, BF_ORDERS_PANEL), 20 + BATTLES_TEXT_LINES * 12 - 2);
    // The last line starts at 20 + (lines - 1) x 12 and is 10 high, which gives 20 + lines x 12 -
    // 2. For 20 lines it starts at 248 and ends at 258, the least height allowed.
    EXPECT_GE(height(SCREENS2_SHAPES, OF_TEXT_PANEL), 20 + ORDERS_TEXT_LINES * 12 - 2);
    EXPECT_EQ(width(SCREENS2_SHAPES, OF_TITLE_PANEL), ORDERS_TITLE_WIDTH);
    // The War Setup's scales hold their markers (14 x value - 13) at every stop, and their
    // 14-pixel click areas.
    for (const auto& [frame, stops] : {std::pair{WF_SCALE_FOUR, 4}, {WF_SCALE_FIVE, 5}, {WF_SCALE_SIX, 6}}) {
        // At the last stop of the four-stop scale the marker starts at 14 x 4 - 13 = 43, so the
        // scale must be at least 43 pixels plus the marker's width. Six stops put it at 71.
        EXPECT_GE(width(WARS_SHAPES, frame), 14 * stops - 13 + width(WARS_SHAPES, WF_MARKER)) << frame;
        EXPECT_EQ(height(WARS_SHAPES, frame), 12) << frame;
    }
}

// A button's label is its word, drawn into the frame: the white ink of the frame is exactly the
// word in the kit's small font, centred.
TEST_F(ScreenLayout, ButtonLabelsReadTheirWords) {
    const struct {
        const char* file;
        int frame;
        const char* label;
    } cases[] = {
        {SCREENS_SHAPES, SCR_START_BUTTON, "Start"},
        {SCREENS_SHAPES, SCR_CONTINUE_BUTTON, "OK"},
        {SCREENS_SHAPES, UIF_SHOWING_SPACE, "Ground"},
        {SCREENS_SHAPES, UIF_SHOWING_GROUND, "Space"},
        {"shapes\\tacscr.shp", 62, "No"},
        {"shapes\\tacscr.shp", 63, "Yes"},
        {"shapes\\tacscr.shp", 64, "On"},
        {"shapes\\tacscr.shp", 65, "Off"},
        {"shapes\\tacscr.shp", 66, "Set Path"},
    };
    // The same font measures the word and draws it, so the centring below agrees with the expected
    // picture.
    const Font* font = mkdata::kit_font(3);
    for (const auto& c : cases) {
        const int w = width(c.file, c.frame), h = height(c.file, c.frame);
        // Ends the test on a missing frame, before a size of -1 reaches the canvas.
        ASSERT_GT(w, 0) << c.file << " " << c.frame;
        // Clears just the frame's area, row by row because the page is 640 bytes wide. White left
        // by the previous case would otherwise be counted as this label's ink.
        for (int y = 0; y < h; ++y)
            std::memset(screen_bitmap.pixels + y * 640, 0, static_cast<size_t>(w));
        draw_frame_at(get_shape(c.file), c.frame, 0, 0);
        mkdata::Canvas want(w, h, 0);
        // Integer division puts an odd spare pixel on the right or at the bottom: a gap of 5
        // leaves 2 before the word and 3 after. A label drawn into the frame must round the same
        // way to match.
        want.text((w - text_width(font, c.label)) / 2, (h - font_height(font)) / 2, font, c.label, mkdata::K_WHITE);
        int differ = 0, ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool page = screen_bitmap.pixels[y * 640 + x] == mkdata::K_WHITE;
                ink += page;
                // Counts mismatches both ways, white that should not be there and white that is
                // absent. Other colours count as not white, so the button's face and border don't
                // matter.
                differ += page != (want.at(x, y) == mkdata::K_WHITE);
            }
        // Makes sure that something was drawn, since a blank frame against a blank word would also
        // show no differences.
        EXPECT_GT(ink, 0) << c.label;
        EXPECT_EQ(differ, 0) << c.file << " frame " << c.frame << " does not read \"" << c.label << "\"";
    }
    // The second button of the message box, the inventories' Exit and the network screens' Abort
    // is one picture: a cross, mirror-symmetric, its white ink exactly the kit's stroke.
    {
        const int w = width(SCREENS_SHAPES, mkdata::SCREENS_SECOND_BUTTON),
                  h = height(SCREENS_SHAPES, mkdata::SCREENS_SECOND_BUTTON);
        ASSERT_GT(w, 0);
        for (int y = 0; y < h; ++y)
            std::memset(screen_bitmap.pixels + y * 640, 0, static_cast<size_t>(w));
        draw_frame_at(get_shape(SCREENS_SHAPES), mkdata::SCREENS_SECOND_BUTTON, 0, 0);
        // A row-by-row mask of the expected stroke, indexed y * w + x. Setting flags rather than
        // counting makes a pixel listed twice harmless.
        std::vector<uint8_t> cross(static_cast<size_t>(w * h), 0);
        for (const auto& [x, y] : mkdata::close_cross_pixels(w, h))
            cross[static_cast<size_t>(y * w + x)] = 1;
        int ink = 0, differ = 0, asymmetric = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool white = screen_bitmap.pixels[y * 640 + x] == mkdata::K_WHITE;
                ink += white;
                differ += white != (cross[static_cast<size_t>(y * w + x)] != 0);
                // Compares each pixel with its left-right partner, and on the next line with its
                // top-bottom one. In a frame 20 wide, x = 3 is paired with 16. A broken pair is
                // counted from both ends, which is fine as the total must be 0.
                asymmetric += white != (screen_bitmap.pixels[y * 640 + (w - 1 - x)] == mkdata::K_WHITE);
                asymmetric += white != (screen_bitmap.pixels[(h - 1 - y) * 640 + x] == mkdata::K_WHITE);
            }
        // A blank picture would be perfectly symmetric, so a minimum amount of ink is required as
        // well.
        EXPECT_GE(ink, 40);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(asymmetric, 0);
    }
    // The title shows the Start picture on its Start Game button.
    title.switch_to();
    // Picture and command are checked on the same item, so moving the button to another index
    // fails here even if both still exist.
    EXPECT_EQ(title.items[1].frames[0], SCR_START_BUTTON);
    EXPECT_EQ(title.items[1].value, CMD_FE_CONTINUE);
}

} // namespace
