// The chat screen through its real widgets and scripted mouse and key input, on the main map screen
// of a war of two human races and a computer race: a line typed and ended with Enter shows in the
// panel (compared pixel for pixel with a fresh drawing of the expected text) and goes to the
// network for the chosen recipient; a received line shows as received, with bytes no font shows
// replaced; the history keeps 50 lines and scrolls within its bounds; Back during the typing ends
// it without a line; without a network game or another human the screen is not shown.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/game_fsm.h"
#include "rules/turn_control.h"
#include "rules/war_start.h"
#include "screens/war_setup_screen.h"
#include "world/random.h"
#include "screens/chat_screen.h"
#include "screens/net_setup_screen.h"
#include "shell/net_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "tests/screens/screens_fixture.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

namespace hl = platform::headless;

// The network as the chat screen sees it: the local player, and the lines it is asked to send.
struct ChatNet : NetPort {
    struct Sent {
        int from, to;
        std::string text;
    };
    int local = 0;
    std::vector<Sent> sent;
    // What the other machines' messages do, on every poll of the session (none: nothing).
    std::function<void()> on_poll;
    int mpp_local_player() override { return local; }
    int MPP_check_messages() override {
        if (on_poll) on_poll();
        return 0;
    }
    void send_chat(int from_race, int to_race, const char* text) override {
        sent.push_back({from_race, to_race, text ? text : ""});
    }
};

constexpr int HUMAN_A = 0, HUMAN_B = 3, COMPUTER = 5;

class ChatScreen : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        chat.build_controls();
        chat_sm = &chat;
        // A war of two human races and a computer race, played to the first human's turn.
        WarSetup& s = game_state.war_setup;
        set_war_setup_defaults(s);
        for (int r : {HUMAN_A, HUMAN_B, COMPUTER}) {
            s.race_present[r] = 1;
            s.race_human[r] = r != COMPUTER;
            s.RP[r] = 3;
        }
        s.mapsize = 1;
        s.density = 3;
        seed_random(4711);
        ASSERT_EQ(::start_war(), 0);
        game_state.flags &= ~GF_AUTOSAVE;
        game_fsm.state = main_state;
        for (int i = 0; i < 80 && game_fsm.state != st_get_events; ++i) {
            if (game_fsm.state == st_turn_transit) click_widget(summary.items[1]);
            game_fsm.step();
        }
        ASSERT_EQ(game_fsm.state, st_get_events);
        ASSERT_EQ(current_sm, main_sm);
        // This machine plays the first human race of a network game.
        net.local = player_index_of_race(HUMAN_A);
        ASSERT_GE(net.local, 0);
        net_slot.install(&net);
        game_state.flags |= GF_NETWORK;
        platform::headless::set_idle_quit_after(0);
    }
    void TearDown() override {
        game_state.flags &= ~GF_NETWORK;
        install_ports();
        chat_sm = nullptr;
        ScreensTest::TearDown();
    }
    void type(const std::string& text) {
        for (char c : text) {
            hl::script_key_down(static_cast<uint32_t>(c));
            hl::script_key_up(static_cast<uint32_t>(c));
            hl::script_wait(20);
        }
    }
    // The panel's pixels.
    std::vector<uint8_t> panel_pixels() const {
        const Widget& p = *chat.history_panel;
        std::vector<uint8_t> out;
        for (int y = p.y; y < p.y + p.height; ++y)
            for (int x = p.x; x < p.x + p.width; ++x)
                out.push_back(screen_bitmap.pixels[y * 640 + x]);
        return out;
    }
    // The panel drawn afresh with the given lines from its top.
    std::vector<uint8_t> fresh_panel(const std::vector<std::string>& lines) {
        draw_widget(chat.items, CHW_HISTORY, CHAT_WIDGET_COUNT);
        const Widget& p = *chat.history_panel;
        for (size_t k = 0; k < lines.size(); ++k)
            draw_text(&screen_viewport, p.x + 12, p.y + 17 + 12 * static_cast<int>(k), font3, lines[k].c_str(),
                      plain_colors);
        return panel_pixels();
    }
    std::string line(int i) const {
        char out[64];
        return chat.shown_line(i, out, sizeof out);
    }

    ChatSM chat;
    ChatNet net;
};

TEST_F(ChatScreen, ATypedLineShowsInThePanelAndGoesToTheChosenRecipient) {
    chat.switch_to();
    ASSERT_EQ(current_sm, &chat);
    // One recipient: the other human race, with its emblem; the computer race and this machine's
    // own race have none.
    EXPECT_EQ(chat.recipient_races[0], HUMAN_B);
    EXPECT_EQ(chat.recipient_buttons[0]->frames[0], race_icon_frame(HUMAN_B));
    EXPECT_EQ(chat.recipient_buttons[0]->value, CHC_RECIPIENT);
    for (int i = 1; i < CHAT_RECIPIENTS; ++i)
        EXPECT_EQ(chat.recipient_races[i], -1);

    click_widget(*chat.input_line);
    type("HELLO THERE");
    hl::script_key(platform::VK_RETURN);
    hl::script_wait(50);
    play_script();

    ASSERT_EQ(chat.line_count, 1);
    const std::string expected = std::string(">>> ") + race_names_plural[HUMAN_B] + ": HELLO THERE";
    EXPECT_EQ(line(0), expected);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].from, HUMAN_A);
    EXPECT_EQ(net.sent[0].to, HUMAN_B);
    EXPECT_EQ(net.sent[0].text, "HELLO THERE");
    const std::vector<uint8_t> shown = panel_pixels();
    EXPECT_EQ(shown, fresh_panel({expected})) << "the panel shows the line as drawn afresh";

    // A line longer than the input line takes is cut at 24 characters.
    click_widget(*chat.input_line);
    type("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    hl::script_key(platform::VK_RETURN);
    play_script();
    ASSERT_EQ(net.sent.size(), 2u);
    EXPECT_EQ(net.sent[1].text, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(current_sm, &chat);
}

// The game moves on under the chat screen while a line is typed (another side's turn ends, a
// replayed action ends the event loop): the line is kept, the typing goes on where it stood once
// the game's event loop runs again, and Enter sends the whole line.
TEST_F(ChatScreen, ALineTypedWhileTheGameMovesOnIsKeptAndSentWhole) {
    chat.switch_to();
    const uint32_t moves_on = platform::tick_count() + 1000;
    int ends = 0;
    net.on_poll = [&] {
        // Once a second into the typing, and once every scripted key was taken (so that the test's
        // last run of the event loop ends).
        if ((ends == 0 && static_cast<int32_t>(platform::tick_count() - moves_on) >= 0) ||
            (ends == 1 && hl::script_remaining() == 0 && !platform::peek_message())) {
            ++ends;
            set_main_state(st_get_events);
        }
    };
    click_widget(*chat.input_line);
    type("HEL");
    hl::script_wait(2000);
    type("LO");
    hl::script_key(platform::VK_RETURN);
    // The game's event loop, run again after each time it ended.
    for (int run = 0; run < 3 && ends < 2; ++run)
        game_fsm.step();
    net.on_poll = nullptr;
    EXPECT_EQ(ends, 2);
    ASSERT_EQ(net.sent.size(), 1u) << "the line was sent once";
    EXPECT_EQ(net.sent[0].text, "HELLO") << "with what was typed before the game moved on";
    EXPECT_EQ(line(0), std::string(">>> ") + race_names_plural[HUMAN_B] + ": HELLO");
    EXPECT_EQ(current_sm, &chat);
    EXPECT_EQ(chat.input_running, 0);
}

TEST_F(ChatScreen, AReceivedLineIsShownAsReceivedWithUnprintableBytesReplaced) {
    chat.switch_to();
    // The network hands the line to the screens' port, which gives it to the chat screen.
    screens_subsystem().chat_add_received(HUMAN_B, "GG\x01\xff!");
    ASSERT_EQ(chat.line_count, 1);
    const std::string expected = std::string("<<< ") + race_names_plural[HUMAN_B] + ": GG?" "?!";
    EXPECT_EQ(line(0), expected);
    const std::vector<uint8_t> shown = panel_pixels();
    EXPECT_EQ(shown, fresh_panel({expected}));
    EXPECT_TRUE(net.sent.empty());
}

// A network set-up opened from the Battles or War Setup screen forgets the last game's lines: the
// next game's history begins empty.
TEST_F(ChatScreen, ANewNetworkSetUpForgetsTheLastGamesLines) {
    screens_subsystem().chat_add_received(HUMAN_B, "GG");
    chat.chat_add_sent(HUMAN_B, "BYE");
    ASSERT_EQ(chat.line_count, 2);
    net_setup_opened_from(0);
    EXPECT_EQ(line(0), "");
    chat.switch_to();
    EXPECT_EQ(panel_pixels(), fresh_panel({}));
    screens_subsystem().chat_add_received(HUMAN_B, "HI");
    EXPECT_EQ(line(0), std::string("<<< ") + race_names_plural[HUMAN_B] + ": HI") << "the next game's first line";
}

TEST_F(ChatScreen, TheHistoryKeepsFiftyLinesAndScrollsWithinItsBounds) {
    // A 51st line drops the oldest; the others keep their own direction and race.
    for (int i = 0; i < 51; ++i)
        chat.chat_add_line(i % 2, i % 7, std::to_string(i).c_str());
    ASSERT_EQ(chat.line_count, CHAT_HISTORY);
    EXPECT_STREQ(chat.texts[0], "1");
    EXPECT_EQ(chat.directions[0], 1);
    EXPECT_EQ(chat.races[0], 1);
    EXPECT_STREQ(chat.texts[49], "50");
    EXPECT_EQ(chat.directions[49], 0);
    EXPECT_EQ(chat.races[49], 50 % 7);
    EXPECT_EQ(chat.first_shown_line, CHAT_HISTORY - CHAT_SHOWN_LINES);

    struct Case {
        int lines;
        std::vector<int> presses; // scroll buttons pressed in turn
        int first;                // first shown line (0-based) afterwards
    };
    const Case cases[] = {
        {30, {}, 6},                                          // lines 7 to 30 shown after the last addition
        {30, {CHC_SCROLL_DOWN}, 6},                           // already at the end
        {30, {CHC_SCROLL_UP}, 5},                             // lines 6 to 29
        {30, {CHC_SCROLL_UP, CHC_SCROLL_UP, CHC_SCROLL_DOWN}, 5},
        {10, {CHC_SCROLL_UP}, 0},                             // fewer than 24: nothing moves
        {10, {CHC_SCROLL_DOWN}, 0},
    };
    for (const Case& c : cases) {
        ChatSM fresh;
        fresh.build_controls();
        chat_sm = &fresh;
        fresh.switch_to();
        ASSERT_EQ(current_sm, &fresh);
        for (int i = 0; i < c.lines; ++i)
            fresh.chat_add_line(0, HUMAN_B, std::to_string(i + 1).c_str());
        for (int value : c.presses) {
            const Widget& w = *(value == CHC_SCROLL_UP ? fresh.scroll_up_button : fresh.scroll_down_button);
            click_widget(w);
        }
        play_script();
        EXPECT_EQ(fresh.first_shown_line, c.first) << c.lines << " lines, " << c.presses.size() << " presses";
        std::vector<std::string> lines;
        for (int i = c.first; i < c.lines && i < c.first + CHAT_SHOWN_LINES; ++i) {
            char out[64];
            lines.push_back(fresh.shown_line(i, out, sizeof out));
        }
        // What the panel shows is exactly the lines from the first shown one.
        const std::vector<uint8_t> shown = [&] {
            std::vector<uint8_t> out;
            const Widget& p = *fresh.history_panel;
            for (int y = p.y; y < p.y + p.height; ++y)
                for (int x = p.x; x < p.x + p.width; ++x)
                    out.push_back(screen_bitmap.pixels[y * 640 + x]);
            return out;
        }();
        draw_widget(fresh.items, CHW_HISTORY, CHAT_WIDGET_COUNT);
        const Widget& p = *fresh.history_panel;
        for (size_t k = 0; k < lines.size(); ++k)
            draw_text(&screen_viewport, p.x + 12, p.y + 17 + 12 * static_cast<int>(k), font3, lines[k].c_str(),
                      plain_colors);
        std::vector<uint8_t> drawn;
        for (int y = p.y; y < p.y + p.height; ++y)
            for (int x = p.x; x < p.x + p.width; ++x)
                drawn.push_back(screen_bitmap.pixels[y * 640 + x]);
        EXPECT_EQ(shown, drawn) << c.lines << " lines";
        fresh.btn_up(CHC_BACK);
        chat_sm = &chat;
    }
}

TEST_F(ChatScreen, BackDuringTheTypingEndsItWithoutALineAndReturnsToTheMap) {
    chat.switch_to();
    click_widget(*chat.input_line);
    type("NEVER SENT");
    // Back is pressed while the line is typed: the typing ends, its release returns to the map.
    const Widget& back = chat.items[CHW_BACK];
    hl::script_left_down(back.x + back.width / 2, back.y + back.height / 2);
    hl::script_wait(30);
    hl::script_left_up(back.x + back.width / 2, back.y + back.height / 2);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(chat.line_count, 0);
    EXPECT_TRUE(net.sent.empty());
    EXPECT_EQ(chat.input_running, 0);
    EXPECT_EQ(current_sm, main_sm);
}

// Esc leaves the chat screen as its Exit button does, also while a line is typed (which it drops).
TEST_F(ChatScreen, EscLeavesTheScreenAsItsExitButtonDoes) {
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "while typing" : "not typing");
        chat.switch_to();
        ASSERT_EQ(current_sm, &chat);
        if (typing) {
            click_widget(*chat.input_line);
            type("NEVER SENT");
        }
        hl::script_key(platform::VK_ESCAPE);
        hl::script_wait(50);
        play_script();
        EXPECT_EQ(current_sm, main_sm);
        EXPECT_EQ(chat.input_running, 0);
        EXPECT_TRUE(net.sent.empty());
        EXPECT_TRUE(platform::window_exists());
    }
}

TEST_F(ChatScreen, WithoutANetworkGameOrAnotherHumanTheScreenIsNotShown) {
    game_state.flags &= ~GF_NETWORK;
    chat.switch_to();
    EXPECT_EQ(current_sm, main_sm) << "not a network game";
    game_state.flags |= GF_NETWORK;
    const int other = player_index_of_race(HUMAN_B);
    players[other].human = 0;
    chat.switch_to();
    EXPECT_EQ(current_sm, main_sm) << "no other human player";
    players[other].human = 1;
    players[other].eliminated = 1;
    chat.switch_to();
    EXPECT_EQ(current_sm, main_sm) << "the other human is out of the game";
    players[other].eliminated = 0;
    // Not entered from the main map screen: nothing.
    current_sm = &summary;
    chat.switch_to();
    EXPECT_EQ(current_sm, &summary);
    current_sm = main_sm;
    chat.switch_to();
    EXPECT_EQ(current_sm, &chat);
}

// The player turns to another window and back: the page drawn anew from the screen shows the lines
// and the chosen recipient's mark as before.
TEST_F(ChatScreen, ThePageDrawnAnewWhenTheWindowComesBackKeepsTheLinesAndTheMark) {
    chat.switch_to();
    chat.chat_add_received(HUMAN_B, "HI THERE");
    chat.chat_add_sent(HUMAN_B, "HELLO");
    const std::vector<uint8_t> lines = panel_pixels();
    const std::vector<uint32_t> shown = hl::shown_rgb();
    hl::script_activate(false);
    hl::script_activate(true);
    play_script();
    ASSERT_EQ(current_sm, &chat);
    EXPECT_EQ(panel_pixels(), lines);
    EXPECT_TRUE(hl::shown_rgb() == shown) << "the page drawn anew differs from the page shown";
}

// The page with three lines is written as an image of the page on screen, whose panel shows the
// three lines, oldest first, as they are drawn afresh.
TEST_F(ChatScreen, ThePageIsWrittenAsAnImage) {
    chat.switch_to();
    chat.chat_add_received(HUMAN_B, "READY WHEN YOU ARE");
    chat.chat_add_sent(HUMAN_B, "ON MY WAY");
    chat.chat_add_received(HUMAN_B, "GOOD LUCK");
    dump_page("chat_screen");
    const std::string race = race_names_plural[HUMAN_B];
    const std::vector<std::string> expected = {"<<< " + race + ": READY WHEN YOU ARE", ">>> " + race + ": ON MY WAY",
                                               "<<< " + race + ": GOOD LUCK"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line(i), expected[static_cast<size_t>(i)]);
    const std::vector<uint8_t> shown = panel_pixels();
    EXPECT_EQ(shown, fresh_panel(expected)) << "the panel shows the three lines as drawn afresh";
}

} // namespace
