// The notice box: laid over whatever page is presented without touching the page itself, kept on
// top when the screen beneath changes, in the screen dump, and closed only by a click on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/palette.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

constexpr const char* LEFT = "A player has left the game: the computer plays the side.";
constexpr const char* DIFFER =
    "The games differ (checksum 1538846293 here, 1386155788 there): that machine leaves the game.";

class Notices : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        open_game_window();
        ASSERT_EQ(load_palette(), 1);
        ASSERT_EQ(load_fonts(), 1);
        shape_cache_clear();
        reset_notice();
    }
    void TearDown() override {
        reset_notice();
        shape_cache_clear();
        release_fonts();
        HeadlessTest::TearDown();
    }
    // A whole page of one colour, presented as a screen's switch_to presents it.
    static void show_page(int colour) {
        fill_viewport(&screen_viewport, colour);
        update_screen();
    }
    void play() {
        for (int i = 0; i < 200 && (hl::script_remaining() > 0 || peek_message()); ++i)
            pump_messages();
    }
    static bool in_box(int x, int y) {
        return x >= NOTICE_BOX.left && x <= NOTICE_BOX.right && y >= NOTICE_BOX.top && y <= NOTICE_BOX.bottom;
    }
    // The shown page's pixels inside the box.
    static std::vector<uint32_t> box_pixels(const std::vector<uint32_t>& page) {
        std::vector<uint32_t> out;
        for (int y = NOTICE_BOX.top; y <= NOTICE_BOX.bottom; ++y)
            for (int x = NOTICE_BOX.left; x <= NOTICE_BOX.right; ++x)
                out.push_back(page[y * SCREEN_WIDTH + x]);
        return out;
    }
    // Whether every pixel outside the box shows `rgb`.
    static bool outside_is(const std::vector<uint32_t>& page, uint32_t rgb) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                if (!in_box(x, y) && page[y * SCREEN_WIDTH + x] != rgb) return false;
        return true;
    }
};

TEST_F(Notices, TheBoxLiesOverEveryPageShownUntilAClickOnItAndNeverInThePageItself) {
    show_page(7);
    const uint32_t first = hl::shown_rgb()[0];
    post_notice(LEFT);
    ASSERT_TRUE(notice_shown());
    const std::vector<uint32_t> with_box = hl::shown_rgb();
    EXPECT_TRUE(outside_is(with_box, first));
    const std::vector<uint32_t> box = box_pixels(with_box);
    EXPECT_NE(box, std::vector<uint32_t>(box.size(), first)) << "shown at once, without another drawing";
    EXPECT_EQ(screen_bitmap.pixels[250 * SCREEN_PITCH + 400], 7) << "the screen's own page is not drawn on";

    // Another screen comes up (a turn summary after the departed player's turn ended): the box stays
    // on top of it, and of a small drawing elsewhere.
    show_page(9);
    const uint32_t second = hl::shown_rgb()[0];
    ASSERT_NE(second, first);
    EXPECT_TRUE(outside_is(hl::shown_rgb(), second));
    EXPECT_EQ(box_pixels(hl::shown_rgb()), box);
    const Rect corner{0, 0, 20, 20};
    present_screen(&corner);
    present_screen(&corner);
    EXPECT_EQ(box_pixels(hl::shown_rgb()), box);

    // The screen dump holds what the player sees.
    write_screen_pcx("notice.pcx");
    std::vector<uint8_t> pixels;
    uint8_t palette[256 * 4];
    int width = 0, height = 0;
    ASSERT_EQ(pcx_read("notice.pcx", pixels, palette, width, height), SCREEN_HEIGHT);
    ASSERT_EQ(width, SCREEN_WIDTH);
    EXPECT_EQ(pixels[10 * SCREEN_WIDTH + 10], 9);
    EXPECT_NE(pixels[(NOTICE_BOX.top + 3) * SCREEN_WIDTH + NOTICE_BOX.left + 3], 9);
    EXPECT_EQ(screen_bitmap.pixels[(NOTICE_BOX.top + 3) * SCREEN_PITCH + NOTICE_BOX.left + 3], 9);

    // A click beside the box goes to the screen as always and leaves the box up; a click on it
    // closes it and shows the page beneath.
    hl::script_left_click(50, 50);
    play();
    EXPECT_TRUE(notice_shown());
    EXPECT_EQ(box_pixels(hl::shown_rgb()), box);
    hl::script_left_click(300, 220);
    play();
    EXPECT_FALSE(notice_shown());
    const std::vector<uint32_t> after = hl::shown_rgb();
    EXPECT_EQ(after, std::vector<uint32_t>(after.size(), second));
    // Both pages of the flip chain lost the box.
    present_screen(&corner);
    EXPECT_EQ(hl::shown_rgb(), after);
}

TEST_F(Notices, TheClickThatClosesTheBoxGoesNowhereElse) {
    show_page(3);
    post_notice("Chat from Xritra: HI");
    const intptr_t on_box = make_mouse_lparam(300, 220), beside = make_mouse_lparam(50, 50);
    EXPECT_FALSE(notice_takes_input(WM_LBUTTONDOWN, beside));
    EXPECT_FALSE(notice_takes_input(WM_LBUTTONUP, beside));
    EXPECT_TRUE(notice_takes_input(WM_RBUTTONDOWN, on_box));
    EXPECT_FALSE(notice_shown());
    EXPECT_FALSE(notice_takes_input(WM_LBUTTONUP, on_box)) << "only the closing button's release";
    EXPECT_TRUE(notice_takes_input(WM_RBUTTONUP, on_box));
    EXPECT_FALSE(notice_takes_input(WM_RBUTTONUP, on_box)) << "once";
    EXPECT_FALSE(notice_takes_input(WM_LBUTTONDOWN, on_box)) << "with the box down a click is the screen's";
    EXPECT_FALSE(notice_takes_input(WM_KEYDOWN, VK_RETURN));
}

// A notice that comes while a text field runs (a chat line arrives while the player types a save's
// description under where the box stands) waits for the field: it is not up while the player types,
// a click where it would stand goes to the screen as any click, and the box comes up once the field
// ended.
TEST_F(Notices, ANoticeThatComesWhileATextFieldRunsWaitsForTheField) {
    show_page(7);
    const uint32_t page = hl::shown_rgb()[0];
    // The network's pass inside the field brings the notice, and later looks at the box.
    struct Net : NetPort {
        int passes = 0;
        bool up_while_typing = false;
        int MPP_check_messages() override {
            if (++passes == 1) post_notice(LEFT);
            up_while_typing = up_while_typing || (text_field_running() && notice_shown());
            return 0;
        }
    } net;
    const test::InstalledPort installed(net_slot, &net);
    hl::script_key_down('A');
    hl::script_wait(30);
    hl::script_left_click(320, 280); // where the box's OK would stand
    hl::script_wait(30);
    hl::script_key_down('B');
    hl::script_wait(30);
    hl::script_key_down(VK_RETURN);
    char text[16] = "";
    const Viewport field{&screen_bitmap, 150, 240, 450, 262};
    run_text_field("", text, 15, &field, font3, 249, 1);
    EXPECT_STREQ(text, "AB");
    ASSERT_GT(net.passes, 1);
    EXPECT_FALSE(net.up_while_typing) << "the box stood over the field";
    EXPECT_TRUE(notice_holds(LEFT)) << "the box came up, and the click made meanwhile did not close it";
    const std::vector<uint32_t> box = box_pixels(hl::shown_rgb());
    EXPECT_NE(std::count(box.begin(), box.end(), page), static_cast<long>(box.size())) << "the box is on the page";
}

TEST_F(Notices, ANewerNoticeAddsItsLinesAndTheNewestLinesAreKept) {
    show_page(3);
    post_notice(DIFFER);
    EXPECT_TRUE(notice_holds(DIFFER)) << "a notice cut into lines is found whole";
    const std::string text = notice_text();
    EXPECT_NE(text.find('\n'), std::string::npos) << "too wide for the box on one line: " << text;
    for (const char* line :
         {"Chat from Xritra: ONE", "Chat from Xritra: TWO", "Chat from Xritra: THREE", "Chat from Xritra: FOUR"})
        post_notice(line);
    EXPECT_STREQ(notice_text(),
                 "Chat from Xritra: ONE\nChat from Xritra: TWO\nChat from Xritra: THREE\nChat from Xritra: FOUR");
    EXPECT_FALSE(notice_holds("games differ"));
    // A word longer than the box is wide is cut, never drawn past the box.
    post_notice(std::string(200, 'W').c_str());
    for (size_t at = 0, end = 0; at < std::string(notice_text()).size(); at = end + 1) {
        const std::string all = notice_text();
        end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        EXPECT_LE(text_width(font3, all.substr(at, end - at).c_str()), 520 - 180);
    }
    close_notice();
    EXPECT_STREQ(notice_text(), "");
    EXPECT_FALSE(notice_holds("W"));
}

} // namespace
