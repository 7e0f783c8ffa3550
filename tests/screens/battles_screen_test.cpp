// The Battles screen through its real widgets and scripted mouse and key input.
#include <algorithm>
#include <cstring>

#include "shell/game_state.h"
#include "tests/screens/screens_fixture.h"
#include "world/records.h"

namespace {

namespace hl = platform::headless;

class Battles : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        battles_page = 0;
        battles_side_a_human = 1;
        battles_side_b_human = 0;
        battles_orders_side = 1;
        battles_orders_first_line = 0;
        game_state.scenario_index = 0;
        game_state.flags2 &= ~GF2_RP_ONLY;
        battles.switch_to();
        set_main_state(st_battle_setup);
        leave_event_loop = 0;
    }
    void click(int widget) {
        click_widget(battles.items[widget]);
        play_script();
    }
    // The last first line of the shown side's text.
    static int last_first_line() {
        char buffer[BATTLE_TEXT_SIZE];
        return format_battle_text(battles_orders_side, 10000, buffer, BATTLES_TEXT_COLUMNS, BATTLES_TEXT_LINES,
                                  sizeof buffer);
    }
    test::ReportRecorder recorder;
};

TEST(BattlesPages, TheLastPageIsTheOneThatHoldsTheLastScenario) {
    const int saved = NumScen;
    const struct { int scenarios, last_page; } cases[] = {{47, 5}, {48, 5}, {49, 6}, {8, 0}, {9, 1}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        NumScen = c.scenarios;
        EXPECT_EQ(battles_last_page(), c.last_page) << c.scenarios;
    }
    NumScen = saved;
}

TEST_F(Battles, NextPageStopsAtTheLastPageWhoseEmptyRowCannotBeSelected) {
    ASSERT_EQ(NumScen, 47);
    for (int i = 0; i < 8; ++i)
        click(BW_PAGE_FORWARD);
    EXPECT_EQ(battles_page, 5);
    // Row 7 of page 5 would be scenario 47: nothing to select and no help for it.
    click(BW_FIRST_CLICK_AREA + 7);
    EXPECT_EQ(game_state.scenario_index, 0);
    hl::script_mouse_move(battles.items[BW_FIRST_CLICK_AREA + 7].x + 5, battles.items[BW_FIRST_CLICK_AREA + 7].y + 5);
    play_script();
    EXPECT_EQ(battles.help_widget->text, nullptr);
    click(BW_FIRST_CLICK_AREA + 6);
    EXPECT_EQ(game_state.scenario_index, 46);
    for (int i = 0; i < 8; ++i)
        click(BW_PAGE_BACK);
    EXPECT_EQ(battles_page, 0);
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Battles, SelectingAnotherBattleShowsItsOrdersFromTheTopAndTheSameBattleChangesNothing) {
    battles_orders_first_line = 5;
    click(BW_FIRST_CLICK_AREA);
    EXPECT_EQ(battles_orders_first_line, 5) << "the battle already selected";
    click(BW_FIRST_CLICK_AREA + 2);
    EXPECT_EQ(game_state.scenario_index, 2);
    EXPECT_EQ(battles_orders_first_line, 0);
    EXPECT_STREQ(battles.items[BW_TITLE].text, scenario_table[2].title);
    EXPECT_EQ(battles.items[BATTLES_ROW_WIDGETS[2]].state, 1);
    EXPECT_EQ(battles.items[BATTLES_ROW_WIDGETS[0]].state, 0);
    // The other side's orders, from their first line.
    char first[BATTLE_TEXT_SIZE];
    std::strcpy(first, battles.orders_text);
    click(BW_SIDE_B);
    EXPECT_EQ(battles_orders_side, 2);
    EXPECT_STRNE(first, battles.orders_text);
}

TEST_F(Battles, HoldingScrollDownScrollsToTheEndAndStopsThere) {
    // The battle whose orders run longest past the panel.
    int longest = 0, end = -1;
    for (int s = 0; s < NumScen; ++s) {
        game_state.scenario_index = s;
        if (last_first_line() > end) end = last_first_line(), longest = s;
    }
    game_state.scenario_index = longest;
    battles.switch_to();
    ASSERT_GE(end, 2) << "some orders are longer than the panel";
    const Widget& down = battles.items[BW_SCROLL_DOWN];
    hl::script_left_down(down.x + 5, down.y + 5);
    play_script();
    let_time_pass(3000);
    EXPECT_EQ(battles_orders_first_line, end);
    hl::script_left_up(down.x + 5, down.y + 5);
    hl::script_wait(50);
    play_script();
    EXPECT_EQ(down.state, 0);
    // The keys: Up one line, Page Up to the top, Page Down to the last window.
    hl::script_key(platform::VK_UP);
    hl::script_wait(50);
    play_script();
    EXPECT_EQ(battles_orders_first_line, end - 1);
    hl::script_key(platform::VK_PRIOR);
    hl::script_wait(50);
    play_script();
    EXPECT_EQ(battles_orders_first_line, 0);
    hl::script_key(platform::VK_NEXT);
    hl::script_wait(50);
    play_script();
    EXPECT_EQ(battles_orders_first_line, end);
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Battles, StartWithRpsOnlyChangesAtThePress) {
    const Widget& w = battles.items[BW_RP_ONLY];
    hl::script_left_down(w.x + 5, w.y + 5);
    hl::script_wait(30);
    play_script();
    EXPECT_TRUE(game_state.flags2 & GF2_RP_ONLY);
    hl::script_left_up(w.x + 5, w.y + 5);
    hl::script_wait(30);
    play_script();
    EXPECT_TRUE(game_state.flags2 & GF2_RP_ONLY);
    click(BW_RP_ONLY);
    EXPECT_FALSE(game_state.flags2 & GF2_RP_ONLY);
}

TEST_F(Battles, TheScalesSetTheComputersSkillAndStartingRps) {
    click(BW_FIRST_SKILL + 4);
    EXPECT_EQ(game_state.ai_skill, 4);
    EXPECT_EQ(battles_skill_index, 4);
    click(BW_FIRST_RP);
    EXPECT_EQ(game_state.ai_rp_percent, 50);
    hl::script_mouse_move(battles.items[BW_FIRST_SKILL + 1].x + 3, battles.items[BW_FIRST_SKILL + 1].y + 3);
    play_script();
    ASSERT_NE(battles.help_widget->text, nullptr);
    EXPECT_STREQ(battles.help_widget->text, "Set AI skill level to Ensign");
}

// The scales mark what Begin plays the battle by. On entry they mark the player's own skill and
// starting RPs (log\pref.dat is read after the screen is built, and a game that played by others
// has given his back); Begin plays by the marks, whatever wrote the game state since.
TEST_F(Battles, BeginPlaysTheBattleByTheSkillAndStartingRpsTheScalesMark) {
    const struct {
        const char* what;
        int own_skill, own_percent; // the player's own when the screen is entered
        int skill_area, rp_area;    // pressed on the scales; -1 none
        int written_skill;          // written into the game state after that; -1 none
        int skill_mark, rp_mark;
    } cases[] = {
        {"the player's own", 4, 200, -1, -1, -1, 4, 4},
        {"set on the scales", 4, 200, 0, 1, -1, 0, 1},
        {"a skill written since", 1, 75, -1, -1, 3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game_state.ai_skill = c.own_skill;
        game_state.ai_rp_percent = c.own_percent;
        battles.switch_to();
        set_main_state(st_battle_setup);
        leave_event_loop = 0;
        if (c.skill_area >= 0) click(BW_FIRST_SKILL + c.skill_area);
        if (c.rp_area >= 0) click(BW_FIRST_RP + c.rp_area);
        if (c.written_skill >= 0) game_state.ai_skill = c.written_skill;
        EXPECT_EQ(battles_skill_index, c.skill_mark);
        EXPECT_EQ(battles_rp_index, c.rp_mark);
        click(BW_BEGIN);
        ASSERT_EQ(main_state, st_battle_orders);
        EXPECT_EQ(game_state.ai_skill, c.skill_mark);
        EXPECT_EQ(game_state.ai_rp_percent, rp_percent_table[c.rp_mark]);
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Battles, EveryButtonThatLeavesRemovesTheKeyHandlers) {
    const struct {
        int widget;
        int32_t next;
    } cases[] = {{BW_LOAD, st_load},
                 {BW_NETWORK, st_netplay_setup},
                 {BW_WAR_SETUP, st_war_setup},
                 {BW_EXIT, st_startup},
                 {BW_BEGIN, st_battle_orders}};
    for (const auto& c : cases) {
        battles.switch_to();
        set_main_state(st_battle_setup);
        leave_event_loop = 0;
        ASSERT_NE(up_down_handler, nullptr);
        click(c.widget);
        EXPECT_EQ(main_state, c.next) << c.widget;
        EXPECT_EQ(leave_event_loop, 1) << c.widget;
        EXPECT_EQ(up_down_handler, nullptr) << c.widget;
        EXPECT_EQ(page_handler, nullptr) << c.widget;
    }
}

TEST_F(Battles, BeginBattleCountsTheHumanSidesAndLeavesTheScenarioTableAlone) {
    const Scenario before = scenario_table[0];
    const struct {
        int a_human_widget, b_human_widget;
        int autoplay, hot_seat, a, b;
    } cases[] = {
        {BW_SIDE_A_COMPUTER, BW_SIDE_B_COMPUTER, 1, 0, 0, 0},
        {BW_SIDE_A_HUMAN, BW_SIDE_B_HUMAN, 0, 1, 1, 1},
        {BW_SIDE_A_COMPUTER, BW_SIDE_B_HUMAN, 0, 0, 0, 1},
        {BW_SIDE_A_HUMAN, BW_SIDE_B_COMPUTER, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        game_state.flags |= GF_NETWORK;
        click(c.a_human_widget);
        click(c.b_human_widget);
        click(BW_BEGIN);
        EXPECT_EQ(game_state.autoplay, c.autoplay);
        EXPECT_EQ((game_state.flags & GF_HOT_SEAT) != 0, c.hot_seat != 0);
        EXPECT_FALSE(game_state.flags & GF_NETWORK);
        EXPECT_EQ(battle_sides.side_a_human, c.a);
        EXPECT_EQ(battle_sides.side_b_human, c.b);
        EXPECT_TRUE(std::equal(std::begin(before.human), std::end(before.human), std::begin(scenario_table[0].human)));
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Battles, AScenarioIndexThatNamesNoBattleFallsBackToTheFirst) {
    for (int bad : {-3, 47, 1000000}) {
        game_state.scenario_index = bad;
        battles.switch_to();
        EXPECT_EQ(game_state.scenario_index, 0) << bad;
        EXPECT_STREQ(battles.items[BW_TITLE].text, scenario_table[0].title);
    }
    EXPECT_EQ(battles_emblem_frame(7), -1);
    EXPECT_TRUE(recorder.were({3802, 3803}));
}

} // namespace

namespace {

// A row's help names the battle and both races: a title longer than the help line is cut to the
// line's buffer, never written past it.
TEST_F(Battles, ALongTitleIsCutToTheHelpLine) {
    const std::string long_title(400, 'T');
    const char* saved = scenario_table[0].title;
    scenario_table[0].title = long_title.c_str();
    const Widget& row = battles.items[BW_FIRST_CLICK_AREA];
    hl::script_mouse_move(row.x + 5, row.y + 5);
    play_script();
    ASSERT_NE(battles.help_widget->text, nullptr);
    const std::string help = battles.help_widget->text;
    EXPECT_EQ(help.size(), static_cast<size_t>(BATTLES_HELP_SIZE - 1));
    EXPECT_EQ(help.rfind("Press to select TTT", 0), 0u);
    hl::script_mouse_move(5, 5);
    play_script();
    scenario_table[0].title = saved;
}

} // namespace

namespace {

// The page's pixels inside a widget's rectangle.
std::vector<uint8_t> pixels_under(const Widget& w) {
    std::vector<uint8_t> out;
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x)
            out.push_back(screen_bitmap.pixels[y * 640 + x]);
    return out;
}

TEST_F(Battles, TheScrollArrowsShowOverTheOrdersPanelFromTheStart) {
    // On entry, after a change of side and after Page Up, the arrows are on the page: drawing them
    // afresh over it changes no pixel.
    const auto check = [&](const char* when) {
        for (const auto& [index, frame] : {std::pair{BW_SCROLL_UP, BF_SCROLL_UP}, {BW_SCROLL_DOWN, BF_SCROLL_DOWN}}) {
            const Widget& w = battles.items[index];
            ASSERT_GT(w.width, 0);
            const std::vector<uint8_t> shown = pixels_under(w);
            draw_frame_at(get_shape(BATTLES_SHAPES), frame, w.x, w.y);
            EXPECT_EQ(shown, pixels_under(w)) << when << ": arrow " << index << " is hidden";
        }
    };
    check("entry");
    click(BW_SIDE_B);
    check("other side");
    battles_scroll_end(1);
    check("page up");
    EXPECT_TRUE(recorder.codes().empty());
}

} // namespace
