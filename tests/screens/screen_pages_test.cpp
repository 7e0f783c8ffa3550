// Each screen of the front end writes its page as a screen dump, so that a person can look at it
// (HALCY_SCREEN_DUMPS=<folder> keeps the dumps), and the page must show a picture.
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

} // namespace
