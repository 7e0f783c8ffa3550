// The whole program in process over the sample kit, with every screen the registry makes, driven by
// scripted mouse input through the headless back end and the real state machine: the Battles
// screen's first battle, its orders and turn summary, up to the first human's turn on the main map
// screen. Screens opened from the map are tested from there as a player reaches them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
#include "sound/cd_audio.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/startup_data.h"

namespace test {

class KitBattleTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        ASSERT_TRUE(write_game_kit());
        shape_cache_clear();
        destroy_screens(); // an earlier test's screens hold that test's pictures
        install_ports();
        map_view_state.hex_colour_shape = nullptr;
        ASSERT_EQ(init_game_data(), 0);
        ASSERT_EQ(init_display(1), 1);
        init_game();
        reset_map_view_state();
        reset_status_fields();
        reset_input_state(); // the pointer of an earlier test is not this one's
        clear_event_timers();
        idle_pending = 0;
        drain_messages();
        app_active = 1;
        platform::headless::set_idle_quit_after(60000);
    }
    void TearDown() override {
        // A test that ends the program leaves the pump it ended in marked busy.
        pump_busy = 0;
        busy_latch = 0;
        platform::headless::set_idle_quit_after(0);
        platform::headless::clear_script();
        clear_world();
        destroy_screens();
        // The start-up opened the music and the sound output: closed here, so that the next test's
        // start-up finds neither a playing track nor an output that is gone.
        // The track's stream holds the output it plays on: it is let go before the output closes.
        sound_port().music_close();
        cd_reset();
        sound_port().sound_close();
        set_vertical_key_handlers(nullptr, nullptr);
        set_horizontal_key_handler(nullptr);
        cursor_mouse_position = nullptr;
        delete exp_marker_shapes;
        delete race_logo_shapes;
        exp_marker_shapes = race_logo_shapes = nullptr;
        stop_map_timers();
        reset_status_fields();
        release_display();
        if (platform::window_exists()) platform::window_destroy();
        uninstall_ports();
        shape_cache_clear();
        HeadlessTest::TearDown();
    }

    // A left click at the centre of a widget, with the pointer moved there first.
    static void click(const Widget& w) {
        // A widget not drawn yet has no size: a point just inside its corner.
        const int x = w.width ? w.x + w.width / 2 : w.x + 8, y = w.height ? w.y + w.height / 2 : w.y + 8;
        platform::headless::script_mouse_move(x, y);
        platform::headless::script_wait(20);
        platform::headless::script_left_click(x, y);
        platform::headless::script_wait(50);
    }
    // A key pressed and let go.
    static void key(uintptr_t vk) {
        platform::headless::script_key(vk);
        platform::headless::script_wait(30);
    }
    // The pointer moved over a widget, so that its help text shows.
    static void point_at(const Widget& w) {
        platform::headless::script_mouse_move(w.x + (w.width ? w.width / 2 : 4), w.y + (w.height ? w.height / 2 : 4));
        platform::headless::script_wait(30);
    }
    // Pumps until the script has been played, then lets a little virtual time pass.
    static void play_script() {
        for (int guard = 0; guard < 100000 && platform::headless::script_remaining() > 0; ++guard)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    // The panel slot that carries a command now; -1 when none does.
    static int slot_of(int command) {
        for (int slot = 0; slot < PANEL_SLOTS; ++slot)
            if (command_of_slot(slot) == command) return slot;
        return -1;
    }
    static void click_slot(int slot) { click(first_command_button[slot]); }

    // Battles screen (the battle of the given row of its first page, the first by default; the
    // second side made human when asked), Begin; Orders, Begin Battle; turn control up to the first
    // human's turn summary.
    void begin_first_battle(bool second_side_human, int row = 0) {
        game_fsm.state = st_battle_setup;
        draw_widget_list(battles_sm->widgets, battles_sm->widget_count, 0);
        auto* battles = static_cast<BattlesSM*>(battles_sm);
        if (row > 0) click(battles->items[BATTLES_ROW_WIDGETS[row]]);
        if (second_side_human) click(battles->items[BW_SIDE_B_HUMAN]);
        click(battles->items[BW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_battle_orders);
        draw_widget_list(orders_sm->widgets, orders_sm->widget_count, 0);
        click(static_cast<OrdersSM*>(orders_sm)->items[OW_BEGIN]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_transit);
    }
    // From the turn summary to the human's own event loop on the main screen.
    void continue_from_summary() {
        ASSERT_EQ(game_fsm.state, st_turn_transit);
        click(static_cast<TurnSummarySM*>(turn_summary_sm)->items[1]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_get_events);
        play_script();
        ASSERT_EQ(current_sm, main_sm);
    }
    // End Turn and Yes on the panel, up to the turn control that takes the next side.
    void end_turn_by_panel() {
        click_slot(slot_of(CMD_END_TURN));
        click_slot(0);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control);
    }
    // The first battle with its first side human, up to that side's turn on the main screen.
    void reach_map() {
        begin_first_battle(false);
        if (::testing::Test::HasFatalFailure()) return;
        continue_from_summary();
    }
    // Opens a screen by its command on the panel's main menu.
    void open_from_panel(int command, ScreenSM* expected) {
        select_menu(MENU_MAIN_MODE);
        const int slot = slot_of(command);
        ASSERT_GE(slot, 0) << command;
        click_slot(slot);
        play_script();
        ASSERT_EQ(current_sm, expected) << command;
    }
    static int player_on_space_turn() { return game_query.whose_turn(&space_map); }

    // Whether a text stands on the page at (x, y) in a font and ink: drawn alone into a blank page,
    // every pixel of it is found on the screen. Ink 0 in another font than font1: the font's own
    // colours.
    static bool text_at(int x, int y, const Font* font, const char* text, uint8_t ink) {
        std::vector<uint8_t> blank(640 * 480, 0), copy(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        Bitmap b;
        b.pixels = blank.data();
        b.max_x = 639;
        b.max_y = 479;
        Viewport vp{&b, 0, 0, 639, 479};
        uint8_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = font == font1 ? text_colors[i] : plain_colors[i];
        if (font == font1 || ink != 0) colours[TEXT_INK] = ink;
        draw_text(&vp, x, y, font, text, colours);
        int inked = 0;
        for (int i = 0; i < 640 * 480; ++i)
            if (blank[static_cast<size_t>(i)] != 0) {
                ++inked;
                if (copy[static_cast<size_t>(i)] != blank[static_cast<size_t>(i)]) return false;
            }
        return inked > 0;
    }

    // Writes the page as a picture into the test's folder, and into HALCY_SCREEN_DUMPS when set.
    void dump_page(const char* name) {
        write_screen_pcx(name);
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
            std::filesystem::copy_file(std::filesystem::path(folder.path()) / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    }

    ReportRecorder recorder;
};

} // namespace test
