// Each screen of the front end writes its page as a screen dump, so that a person can look at it
// (HALCY_SCREEN_DUMPS=<folder> keeps the dumps), and the page must show a picture.
#include <sstream>

#include "tests/screens/screens_fixture.h"
#include "world/records.h"
#include "world/world_builder.h"

namespace {

using test::ScreensTest;

class ScreenPages : public ScreensTest {};

TEST_F(ScreenPages, EachScreenWritesItsPage) {
    test::ReportRecorder recorder;
    intro->switch_to();
    for (int i = 0; i < 5; ++i)
        smack_player.smack_advance();
    dump_page("intro");
    smack_player.smack_close();
    title.switch_to();
    dump_page("title");
    credits->switch_to();
    smack_player.smack_advance();
    dump_page("credits");
    smack_player.smack_close();
    backdrop.switch_to();
    dump_page("backdrop");
    game_state.scenario_index = 3;
    battles.switch_to();
    dump_page("battles");
    orders.switch_to();
    dump_page("orders");
    ASSERT_EQ(start_scenario(1, 0), 0);
    current_map = &space_map;
    summary.switch_to();
    dump_page("turn_summary");
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

// The turn summary's table: every column's lines stand inside its panel, clear of the edges by
// at least 4 pixels; the page shows the bare panel in those margins.
TEST_F(ScreenPages, TheTurnSummaryTableStandsInsideItsPanels) {
    test::ReportRecorder recorder;
    ASSERT_EQ(start_scenario(1, 0), 0);
    current_map = &space_map;
    summary.switch_to();
    dump_page("turn_summary_table");
    constexpr int MARGIN = 4;
    ShapeFile* shapes = get_shape(SCREENS_SHAPES);
    for (int i = 9; i <= 12; ++i) {
        const Widget& w = summary.items[i];
        ASSERT_TRUE(w.text) << i;
        ASSERT_GT(w.width, 0);
        EXPECT_GE(w.text_dx, MARGIN) << "column " << i;
        std::stringstream lines(w.text);
        std::string line;
        int count = 0;
        for (; std::getline(lines, line); ++count)
            EXPECT_LE(w.text_dx + text_width(font3, line.c_str()), w.width - MARGIN) << "column " << i << ": " << line;
        EXPECT_LE(w.text_dy + count * (font_height(font3) + 2), w.height - MARGIN) << "column " << i;

        std::vector<uint8_t> shown;
        const auto read = [&w] {
            std::vector<uint8_t> out;
            for (int y = w.y; y < w.y + w.height; ++y)
                for (int x = w.x; x < w.x + w.width; ++x)
                    out.push_back(screen_bitmap.pixels[y * 640 + x]);
            return out;
        };
        shown = read();
        draw_frame_at(shapes, w.frames[0], w.x, w.y);
        const std::vector<uint8_t> bare = read();
        int inked = 0, in_margin = 0;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const size_t at = static_cast<size_t>(y * w.width + x);
                if (shown[at] == bare[at]) continue;
                ++inked;
                if (x < MARGIN || y < MARGIN || x >= w.width - MARGIN || y >= w.height - MARGIN) ++in_margin;
            }
        EXPECT_GT(inked, 0) << "column " << i << " shows no text";
        EXPECT_EQ(in_margin, 0) << "column " << i << " has ink at its edge";
    }
    EXPECT_TRUE(recorder.codes().empty());
}

} // namespace
