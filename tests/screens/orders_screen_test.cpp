// The Orders screen through its real widgets and scripted input, and the start of the battle.
#include <algorithm>
#include <cstring>

#include "rules/world_reset.h"
#include "shell/game_state.h"
#include "tests/screens/screens_fixture.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

// Fixture that opens the Orders screen on known texts, so a test can predict each scroll position
// from the line counts alone. Tests act through scripted clicks and keys, then read the screen
// object and the game's globals.
class Orders : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Orders of 40 lines for the first side, 3 for the second, in every battle.
        std::string lines;
        // The fortieth line gets no line end, so the text is exactly 40 lines with no empty one
        // after it.
        for (int i = 1; i <= 40; ++i)
            lines += "Line " + std::to_string(i) + (i < 40 ? "\n" : "");
        use_texts(lines, "Short orders\nfor the second side");
        game_state.scenario_index = 2;
        orders.orders_side = 1;
        orders.first_line = 0;
        battle_sides = BattleSides{1, 0};
        // Comes last: the texts, the side and the first line set above must be in place when the
        // screen is entered.
        enter();
    }
    // Also called again by tests that replace the texts, so that the screen is entered afresh with
    // the new ones.
    void enter() {
        orders.switch_to();
        set_main_state(st_battle_orders);
        leave_event_loop = 0;
    }
    void click(int widget) {
        click_widget(orders.items[widget]);
        play_script();
    }
    static void key(uint32_t vk) {
        hl::script_key(vk);
        hl::script_wait(30);
        play_script();
    }
    static int last_first_line(int side) {
        char buffer[BATTLE_TEXT_SIZE];
        return format_battle_text(side, 10000, buffer, ORDERS_TEXT_COLUMNS, ORDERS_TEXT_LINES, sizeof buffer);
    }
    // Battle texts of our own: the same two sides' orders in every battle.
    void use_texts(const std::string& first, const std::string& second) {
        BattleTextEntry entry;
        entry.fields[0] = "Orders";
        entry.fields[1] = first;
        entry.fields[3] = second;
        // One copy of the entry per scenario, so the texts don't depend on which scenario_index a
        // test runs with.
        const std::vector<BattleTextEntry> entries(static_cast<size_t>(NumScen), entry);
        folder.write("shapes/orders.txt", battle_text_file_image(entries, "Battle texts"));
        load_battle_texts("shapes\\orders.txt");
    }
    test::ReportRecorder recorder;
};

TEST_F(Orders, KeysAndButtonsScrollTheOrdersWithinTheText) {
    const int end = last_first_line(1);
    ASSERT_GE(end, 2);
    key(platform::VK_DOWN);
    EXPECT_EQ(orders.first_line, 1);
    key(platform::VK_NEXT);
    EXPECT_EQ(orders.first_line, end) << "Page Down shows the last full window";
    key(platform::VK_DOWN);
    EXPECT_EQ(orders.first_line, end);
    key(platform::VK_PRIOR);
    EXPECT_EQ(orders.first_line, 0);
    // Holding Scroll Down runs to the end and stops; the release ends the scrolling.
    const Widget& down = orders.items[OW_SCROLL_DOWN];
    // The button is pressed without a release, so the scrolling goes on while time passes below.
    hl::script_left_down(down.x + 5, down.y + 5);
    play_script();
    EXPECT_EQ(orders.scrolling, 1);
    let_time_pass(3000);
    EXPECT_EQ(orders.first_line, end);
    hl::script_left_up(down.x + 5, down.y + 5);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(orders.scrolling, 0);
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Orders, ASideKeepsItsPlaceTheOtherSideStartsAtItsFirstLine) {
    key(platform::VK_DOWN);
    ASSERT_EQ(orders.first_line, 1);
    click(OW_SIDE_A);
    EXPECT_EQ(orders.orders_side, 1);
    EXPECT_EQ(orders.first_line, 1) << "the side already shown";
    click(OW_SIDE_B);
    EXPECT_EQ(orders.orders_side, 2);
    EXPECT_EQ(orders.first_line, 0);
    hl::script_mouse_move(orders.items[OW_SIDE_B].x + 3, orders.items[OW_SIDE_B].y + 3);
    play_script();
    // Stops the test here on a null text, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(orders.help_widget->text, nullptr);
    EXPECT_EQ(std::string(orders.help_widget->text), std::string("Press for ") +
                                                         race_name(scenario_table[game_state.scenario_index].side_b) +
                                                         " battle orders");
}

TEST_F(Orders, ScrollDownOverAShortTextStopsAtOnce) {
    use_texts("Two lines\nof orders", "");
    enter();
    // Both lines fit in the window, so 0 is the only valid first line and neither the button nor
    // Page Down may move it.
    ASSERT_EQ(last_first_line(1), 0);
    const Widget& down = orders.items[OW_SCROLL_DOWN];
    hl::script_left_down(down.x + 5, down.y + 5);
    play_script();
    let_time_pass(500);
    EXPECT_EQ(orders.first_line, 0);
    key(platform::VK_NEXT);
    EXPECT_EQ(orders.first_line, 0);
}

TEST_F(Orders, BeginBattleBuildsTheWorldWithTheSidesHandedOverAndRemovesTheKeys) {
    // A copy, not a reference: it is compared with the table after the battle has begun, to show
    // that the sides handed over did not change the scenario's own human flags.
    const Scenario before = scenario_table[game_state.scenario_index];
    // The reverse of the fixture's {1, 0}: the human player must now be the one whose race is
    // side_b.
    battle_sides = BattleSides{0, 1};
    click(OW_BEGIN);
    EXPECT_EQ(main_state, st_turn_control);
    EXPECT_EQ(game_state.space_state, TC_SPACE_INIT);
    EXPECT_EQ(up_down_handler, nullptr);
    ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
    for (int p = 0; p < NumPlayers; ++p)
        EXPECT_EQ(players[p].human, players[p].race == before.side_b ? 1 : 0) << p;
    EXPECT_TRUE(std::equal(std::begin(before.human), std::end(before.human),
                           std::begin(scenario_table[game_state.scenario_index].human)));
}

TEST_F(Orders, ABattleThatCannotBeBuiltLeavesNoWorldAndTheScreenUsable) {
    // Without the maps folder the world can't be built, which forces Begin down its failure path.
    std::filesystem::remove_all(std::filesystem::path(folder.path()) / "maps");
    // Drops earlier reports, so the check below sees only what Begin itself reports.
    recorder.clear();
    click(OW_BEGIN);
    EXPECT_TRUE(recorder.were({293})) << "the missing map is named";
    EXPECT_EQ(main_state, st_battle_orders) << "the game does not go on into a battle";
    EXPECT_EQ(leave_event_loop, 0);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(current_sm, &orders);
    ASSERT_NE(orders.help_widget->text, nullptr);
    EXPECT_NE(up_down_handler, nullptr) << "the orders scroll again";
    key(platform::VK_DOWN);
    EXPECT_EQ(orders.first_line, 1);
}

TEST_F(Orders, OneRaceOnBothSidesKeepsTheHumanSide) {
    // A reference into the global table, so giving side_b the race of side_a changes what
    // start_scenario reads; the saved copy puts the entry back at the end.
    Scenario& sc = scenario_table[game_state.scenario_index];
    const Scenario saved = sc;
    sc.side_b = sc.side_a;
    ASSERT_EQ(start_scenario(0, 1), 0);
    bool human = false;
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].race == sc.side_a) human = human || players[p].human;
    EXPECT_TRUE(human) << "the second side's human flag was not lost to the first's";
    sc = saved;
}

} // namespace

namespace {

// Twenty full lines of 52 characters with their line ends are more than the text window holds:
// the window is cut at its end, never written past it.
TEST_F(Orders, FullLinesOfOrdersStayWithinTheTextWindow) {
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines += std::string(52, static_cast<char>('a' + i % 26)) + (i < 29 ? "\n" : "");
    use_texts(lines, "");
    enter();
    const size_t length = std::strlen(orders.orders_text);
    EXPECT_LT(length, sizeof orders.orders_text);
    // Line ends stand only between lines, so a full window has one fewer than it has lines.
    EXPECT_EQ(std::count(orders.orders_text, orders.orders_text + length, '\n'), ORDERS_TEXT_LINES - 1)
        << "a full window of lines";
    // The first two lines must appear whole and next to each other, which shows that a
    // 52-character line is neither cut nor wrapped.
    EXPECT_NE(std::string(orders.orders_text).find(std::string(52, 'a') + "\n" + std::string(52, 'b')),
              std::string::npos);
    EXPECT_TRUE(recorder.codes().empty());
}

} // namespace
