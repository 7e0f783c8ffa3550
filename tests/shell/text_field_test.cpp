#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "shell/fonts.h"
#include "shell/hotspots.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

TEST(TextBuffer, WordsAreJoinedByOneBlankAndTheLastUnfinishedWordIsDropped) {
    TextBuffer b(200);
    b.text_append_words("  The fleet\tarrives  at dawn\n");
    EXPECT_STREQ(b.text(), "The fleet\tarrives  at dawn") << "a tab ends a word only where no blank is left";
    b.text_squeeze_blanks();
    EXPECT_STREQ(b.text(), "The fleet\tarrives at dawn");
    EXPECT_EQ(b.length, static_cast<int>(std::string(b.text()).size()));
    TextBuffer c(200);
    c.text_append_words("no final separator");
    EXPECT_STREQ(c.text(), "no final");
}

TEST(TextBuffer, WrappingBreaksAtTheLastBlankAndLeavesLongWords) {
    TextBuffer b(200);
    b.text_append("twelvechars!");
    b.text_wrap_columns(10);
    EXPECT_STREQ(b.text(), "twelvechars!");
    TextBuffer c(200);
    c.text_append("aaa bbb ccc ddd\neee fff");
    c.text_wrap_columns(8);
    EXPECT_STREQ(c.text(), "aaa bbb\nccc ddd\neee fff");
}

TEST(TextBuffer, AppendingPastTheCapacityKeepsWhatFits) {
    TextBuffer b(5);
    b.text_append("abc");
    b.text_append_word("defgh");
    EXPECT_STREQ(b.text(), "abc d");
    EXPECT_EQ(b.length, 5);
}

namespace {

// A font of 8 x 8 glyphs, each 6 pixels wide, for every printable character.
std::unique_ptr<Font> test_font() {
    std::vector<FontGlyph> glyphs(256);
    for (int c = 32; c < 127; ++c) {
        glyphs[c].width = 6;
        glyphs[c].pixels.assign(6 * 8, 1);
    }
    const auto bytes = build_font_file(8, 0, glyphs);
    return font_from_bytes(bytes.data(), bytes.size());
}

class Field : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
        font = test_font();
        ASSERT_NE(font, nullptr);
        clicks = 0;
        sound_slot.install(&click_counter);
    }
    void TearDown() override {
        sound_slot.install(nullptr);
        HeadlessTest::TearDown();
    }
    int run(const char* prompt, char* text, int capacity, int width = 500, int pass_other = 0) {
        Viewport vp{&screen_bitmap, 23, 432, 23 + width - 1, 456};
        return run_text_field(prompt, text, capacity, &vp, font.get(), 0, pass_other);
    }
    std::unique_ptr<Font> font;
    static inline int clicks = 0;
    // Counts the interface clicks.
    struct ClickCounter : SoundPort {
        void sound_click() override { ++clicks; }
    } click_counter;
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(Field, LettersDigitsAndSpacesAreTypedAndEnterEnds) {
    for (uint32_t vk : {uint32_t('A'), uint32_t('7'), uint32_t(VK_SPACE), uint32_t(VK_OEM_COMMA), uint32_t('B'),
                        uint32_t(VK_BACK), uint32_t('C'), uint32_t(VK_RETURN)}) {
        hl::script_key_down(vk);
        hl::script_wait(30);
    }
    char text[16] = "";
    EXPECT_EQ(run("Unit Name:", text, 15), 0);
    EXPECT_STREQ(text, "A7 ,C");
    EXPECT_EQ(clicks, 8) << "every key clicks";
    EXPECT_TRUE(recorder.codes().empty());
}

// What is typed is the character the keys give, Shift included, never the key's code: a shifted
// digit is its sign, punctuation is kept, a small letter is its capital (the field holds capitals).
// A character the field cannot hold (outside printable ASCII, or one the font has no picture of) is
// refused with no click, and nothing stands in for it.
TEST_F(Field, TheTypedCharacterIsTakenAndOneTheFieldCannotHoldIsRefused) {
    struct Case {
        const char* name;
        // Keys by name ("+" before a key: with Shift held), or "#n": the character n typed as it is.
        std::vector<const char*> input;
        const char* typed;
        int clicks; // Enter's included
    };
    const Case cases[] = {
        {"a game name", {"+A", "+1", "+B", "COMMA", "+C", "+SLASH", "D", "+2", "2"}, "A!B,C?D@2", 10},
        {"a chat line",
         {"+H", "I", "SPACE", "A", "L", "L", "COMMA", "SPACE", "G", "O", "SPACE", "2", "+1"},
         "HI ALL, GO 2!",
         14},
        {"characters outside printable ASCII", {"A", "#228", "#127", "#9", "B"}, "AB", 3},
        {"a sign the font has no picture of", {"A", "+BACKSLASH", "BACKSLASH", "B"}, "AB", 3},
        {"both quotes and a tilde", {"QUOTE", "+QUOTE", "+BACKQUOTE"}, "'\"~", 4},
    };
    // The font has no picture of the backslash and the bar.
    std::vector<FontGlyph> glyphs(256);
    for (int c = 32; c < 127; ++c)
        if (c != '\\' && c != '|') {
            glyphs[c].width = 6;
            glyphs[c].pixels.assign(6 * 8, 1);
        }
    const auto bytes = build_font_file(8, 0, glyphs);
    font = font_from_bytes(bytes.data(), bytes.size());
    ASSERT_NE(font, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        for (const char* key : c.input) {
            if (key[0] == '#') {
                hl::script_message(WM_CHAR, static_cast<uintptr_t>(std::atoi(key + 1)), 1);
                continue;
            }
            const bool shifted = key[0] == '+';
            const uint32_t vk = vk_from_name(key + (shifted ? 1 : 0));
            ASSERT_NE(vk, 0u) << key;
            if (shifted) hl::script_key_down(VK_SHIFT);
            hl::script_key(vk);
            if (shifted) hl::script_key_up(VK_SHIFT);
            hl::script_wait(30);
        }
        hl::script_key_down(VK_RETURN);
        char text[32] = "";
        EXPECT_EQ(run("", text, 20), 0);
        EXPECT_STREQ(text, c.typed);
        EXPECT_EQ(clicks, c.clicks);
    }
    // The keypad types through its keys as the headless keyboard gives them.
    for (uint32_t vk : {uint32_t(VK_NUMPAD0 + 5), uint32_t(VK_MULTIPLY), uint32_t(VK_DECIMAL), uint32_t(VK_RETURN)})
        hl::script_key(vk);
    char text[32] = "";
    run("", text, 20);
    EXPECT_STREQ(text, "5*.");
    EXPECT_TRUE(recorder.codes().empty());
}

// The field's rule for one typed character, over every code: exactly printable ASCII that the font
// draws, small letters as capitals, each other character as it is.
TEST(TextFieldChar, PrintableAsciiTheFontDrawsIsTakenAndSmallLettersAsCapitals) {
    std::vector<FontGlyph> glyphs(256);
    for (int c = 0; c < 256; ++c)
        if (c != '@' && c != 'q') {
            glyphs[c].width = 5;
            glyphs[c].pixels.assign(5 * 8, 1);
        }
    const auto bytes = build_font_file(8, 0, glyphs);
    const auto font = font_from_bytes(bytes.data(), bytes.size());
    ASSERT_NE(font, nullptr);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        char expected = 0;
        if (c >= 'a' && c <= 'z')
            expected = static_cast<char>(c - 'a' + 'A');
        else if (c >= 32 && c < 127 && c != '@')
            expected = static_cast<char>(c);
        EXPECT_EQ(text_field_char(static_cast<uint8_t>(c), font.get()), expected);
    }
    // The font's missing small q does not matter: the field holds its capital.
    EXPECT_EQ(text_field_char('q', font.get()), 'Q');
    EXPECT_EQ(text_field_char('@', nullptr), '@') << "without a font every printable character is taken";
}

TEST_F(Field, TheSixteenthCharacterIsRefusedAndBackspaceOnEmptyOnlyClicks) {
    hl::script_key_down(VK_BACK);
    for (int i = 0; i < 17; ++i) hl::script_key_down('A' + i);
    hl::script_key_down(VK_RETURN);
    char text[16] = "";
    run("Unit Name:", text, 15);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNO");
}

TEST_F(Field, TextThatNoLongerFitsTheRectangleIsRefused) {
    for (int i = 0; i < 10; ++i) hl::script_key_down('A');
    hl::script_key_down(VK_RETURN);
    char text[40] = "";
    // 4 + prompt 12 + 4 + n x 6 must stay below 80 - 10: eight letters fit, the ninth does not.
    run("AB", text, 30, 80);
    EXPECT_STREQ(text, "AAAAAAAA");
}

TEST_F(Field, AFieldEndedByAButtonReturnsOneWithTheTextSoFar) {
    static Widget button;
    button = Widget{};
    button.on_left_down = [](Widget*) {
        end_text_field();
        return 0;
    };
    current_widgets = &button;
    current_widget_count = 1;
    hotspots_clear();
    hotspots_add(0, 0, 20, 20, 0, HS_LEFT_DOWN);
    hl::script_key_down('X');
    hl::script_left_down(10, 10);
    char text[16] = "";
    EXPECT_EQ(run("Name:", text, 15, 500, 1), 1);
    EXPECT_STREQ(text, "X");
    current_widgets = nullptr;
    current_widget_count = 0;
}

TEST_F(Field, ClosingTheWindowEndsTheFieldAndStillEndsTheProgram) {
    hl::script_key_down('X');
    hl::script_close();
    char text[16] = "OLD";
    EXPECT_THROW(run("Name:", text, 15), ProcessExit) << "closing the window ends the program";
    EXPECT_FALSE(window_exists());
}

// Esc in a field whose screen answers nothing while it runs (a unit's name) cancels the entry: the
// text it began with comes back and the key goes no further (here, outside a battle, it would end
// the program). A field whose screen's buttons work meanwhile leaves Esc to the screen, which ends
// the field with its Exit or Cancel.
TEST_F(Field, EscCancelsAFieldThatPassesNothingElseAndIsTheScreensOtherwise) {
    hl::script_key_down('X');
    hl::script_key_down(VK_ESCAPE);
    hl::script_key_down(VK_RETURN);
    char text[16] = "OLD";
    EXPECT_EQ(run("Unit Name:", text, 15), TEXT_FIELD_CANCELLED);
    EXPECT_STREQ(text, "OLD");
    EXPECT_TRUE(window_exists());
    EXPECT_EQ(test::drain_messages().size(), 1u) << "Enter, after the field, is left to the screen";

    hl::script_key_down('X');
    hl::script_key_down(VK_ESCAPE);
    EXPECT_THROW(run("", text, 15, 500, 1), ProcessExit) << "Esc reached the window";
}

namespace {

// A network session seen from the field: counts the passes that serve it, and on its first poll
// from the tick `at` on does what a message of another machine may do.
struct SessionUnderField : NetPort {
    int io = 0, polls = 0;
    uint32_t at = 0;
    bool done = false;
    std::function<void()> message;
    // A pixel inside the field at the poll after the message's (-1: none came).
    int field_pixel_after = -1;
    void net_service_io() override { ++io; }
    int MPP_check_messages() override {
        ++polls;
        if (done && field_pixel_after < 0) field_pixel_after = screen_bitmap.pixels[440 * SCREEN_WIDTH + 520];
        if (!done && static_cast<int32_t>(tick_count() - at) >= 0) {
            done = true;
            message();
        }
        return 0;
    }
    bool net_session_open() override { return true; }
};

} // namespace

// While the player types, the session is served on every pass, as the pump serves it. What the
// other machines' messages do is followed: a field painted over draws itself again and goes on; a
// field whose screen was left, or whose event loop is to end, ends as a press would, with the text
// typed so far.
TEST_F(Field, TheSessionIsServedWhileThePlayerTypesAndWhatItsMessagesDoIsFollowed) {
    constexpr int PAINT = 77;
    ScreenSM* const shown = current_sm;
    int other_screen = 0;
    struct Case {
        const char* name;
        std::function<void()> message;
        int ended;
        const char* text;
        bool painted = false;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0, "AB"},
        {"a redraw over the field", [] { fill_rect(0, 400, 640, 480, PAINT); }, 0, "AB", true},
        {"the game moves on", [] { leave_event_loop = 1; }, 1, "A"},
        {"another screen", [&] { current_sm = reinterpret_cast<ScreenSM*>(&other_screen); }, 1, "A"},
    };
    uint32_t start = 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first key at once, the message a second later, the second key a second after it.
        hl::set_time(start += 1000000);
        SessionUnderField session;
        session.message = c.message;
        session.at = start + 1000;
        net_slot.install(&session);
        leave_event_loop = 0;
        current_sm = shown;
        hl::script_key_down('A');
        hl::script_wait(2000);
        hl::script_key_down('B');
        hl::script_wait(30);
        hl::script_key_down(VK_RETURN);
        char text[16] = "";
        EXPECT_EQ(run("Name:", text, 15), c.ended);
        EXPECT_STREQ(text, c.text);
        EXPECT_TRUE(session.done);
        EXPECT_GE(session.polls, 2);
        EXPECT_EQ(session.io, session.polls) << "every pass moves the bytes and handles the messages";
        // The field's rectangle (23, 432)-(522, 456) holds the field, not what was painted there.
        if (!c.ended) {
            EXPECT_EQ(session.field_pixel_after, 0) << "inside the field, at once";
            EXPECT_EQ(screen_bitmap.pixels[440 * SCREEN_WIDTH + 520], 0) << "inside the field";
            if (c.painted) {
                EXPECT_EQ(screen_bitmap.pixels[470 * SCREEN_WIDTH + 520], PAINT) << "below it";
            }
        }
        net_slot.install(nullptr);
        // What an ended field left unread goes, so that the next case starts afresh.
        hl::clear_script();
        for (Message m; peek_message();)
            get_message(m);
    }
    leave_event_loop = 0;
    current_sm = shown;
    EXPECT_TRUE(recorder.codes().empty());
}
