// A kit program in the headless back end, played up to the first human side's turn on the main map
// screen (the first battle, first side human), for the screens that open from the map. The sound
// port records the sounds and music lists the screens ask for.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_fsm.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/screen_registry.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "screens/battles_screen.h"
#include "screens/orders_screen.h"
#include "screens/turn_summary.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/support/kit_battle.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/records.h"
#include "world/startup_data.h"

namespace test {

// The sounds asked for, by name, in order.
class RecordingSound : public SoundPort {
public:
    void sound_click() override { calls.push_back("click"); }
    void sound_dismiss() override { calls.push_back("dismiss"); }
    void music_select_list(int list) override { calls.push_back("music " + std::to_string(list)); }
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c == name;
        return n;
    }
    std::vector<std::string> calls;
};

class KitMapScreen : public KitBattleTest {
protected:
    void SetUp() override {
        KitBattleTest::SetUp();
        if (HasFatalFailure()) return;
        real_sound = &sound_port();
        sound_slot.install(&sounds);
    }
    void TearDown() override {
        // The program's own sound closes its music and output in the base's tear-down.
        if (real_sound) sound_slot.install(real_sound);
        KitBattleTest::TearDown();
    }

    static void click_at(int x, int y) {
        platform::headless::script_mouse_move(x, y);
        platform::headless::script_wait(20);
        platform::headless::script_left_click(x, y);
        platform::headless::script_wait(50);
    }
    // A press on a widget and the release elsewhere: the deferred release runs anyway.
    static void press_and_release_elsewhere(const Widget& w, int x, int y) {
        platform::headless::script_mouse_move(w.x + 3, w.y + 3);
        platform::headless::script_left_down(w.x + 3, w.y + 3);
        platform::headless::script_wait(30);
        platform::headless::script_left_up(x, y);
        platform::headless::script_wait(30);
    }
    static void right_click_at(int x, int y) {
        platform::headless::script_mouse_move(x, y);
        platform::headless::script_wait(20);
        platform::headless::script_right_down(x, y);
        platform::headless::script_wait(20);
        platform::headless::script_right_up(x, y);
        platform::headless::script_wait(50);
    }
    // Runs a command of the panel's menu in a mode by a click on its button.
    static void run_command(int mode, int command) {
        select_menu(mode);
        const int slot = slot_of(command);
        ASSERT_GE(slot, 0) << command;
        click(first_command_button[slot]);
        play_script();
    }

    // The first battle with its first side human, up to that side's turn on the main screen.
    void reach_map() {
        game_fsm.state = st_battle_setup;
        draw_widget_list(battles_sm->widgets, battles_sm->widget_count, 0);
        click(static_cast<BattlesSM*>(battles_sm)->items[BW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_battle_orders);
        draw_widget_list(orders_sm->widgets, orders_sm->widget_count, 0);
        click(static_cast<OrdersSM*>(orders_sm)->items[OW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit);
        click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
        game_fsm.step();
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_get_events);
        play_script();
        ASSERT_EQ(current_sm, main_sm);
    }

    // Whether a text stands on the page at (x, y) in a font and ink: drawn alone into a blank page,
    // every pixel of it is found on the screen.
    static bool text_at(int x, int y, const Font* font, const char* text, uint8_t ink) {
        std::vector<uint8_t> blank(640 * 480, 0), copy(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        Bitmap b;
        b.pixels = blank.data();
        b.max_x = 639;
        b.max_y = 479;
        Viewport vp{&b, 0, 0, 639, 479};
        uint8_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = text_colors[i];
        colours[TEXT_INK] = ink;
        draw_text(&vp, x, y, font, text, colours);
        int inked = 0;
        for (int i = 0; i < 640 * 480; ++i)
            if (blank[static_cast<size_t>(i)] != 0) {
                ++inked;
                if (copy[static_cast<size_t>(i)] != blank[static_cast<size_t>(i)]) return false;
            }
        return inked > 0;
    }
    // Each line of a multi-line text at (x, y), 12 pixels apart as widgets draw them; empty lines
    // are skipped. Returns the first line not found, or an empty string.
    static std::string missing_line(int x, int y, const Font* font, const std::string& text, uint8_t ink) {
        size_t start = 0;
        for (int line = 0;; ++line) {
            const size_t end = text.find('\n', start);
            const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty() && !text_at(x, y + 12 * line, font, piece.c_str(), ink)) return piece;
            if (end == std::string::npos) return {};
            start = end + 1;
        }
    }
    // Writes the page as a picture; with HALCY_SCREEN_DUMPS naming a folder, it is kept there.
    void keep_page(const std::string& name) {
        write_screen_pcx((name + ".pcx").c_str());
        const auto file = std::filesystem::path(folder.path()) / (name + ".pcx");
        ASSERT_TRUE(std::filesystem::exists(file));
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
            std::filesystem::copy_file(file, std::filesystem::path(keep) / (name + ".pcx"),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    RecordingSound sounds;
    SoundPort* real_sound = nullptr;
    ReportRecorder recorder;
};

} // namespace test
