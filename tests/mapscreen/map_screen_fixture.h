// The fixture of the map screen's tests: the kit in the test's game folder, the display and the
// program's start-up as the game makes them, the map screen port installed, input, timers, the view
// and the fields as at start, and a fresh world builder. Each suite builds its own world on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/ports.h"
#include "app/program.h"
#include "app/screen_registry.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/platform.h"
#include "shell/cursor.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/timers.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/startup_data.h"

namespace test {

// Undoes what the start-up opened for a test: the pointer, the start-up's own shapes (loaded once in
// the program, anew in each test), the map timers, the fields, the display and the window.
inline void close_program_display() {
    // The screens hold the fonts and pictures of this start-up: the next test's start-up builds its own.
    destroy_screens();
    cursor_mouse_position = nullptr;
    delete exp_marker_shapes;
    delete race_logo_shapes;
    exp_marker_shapes = race_logo_shapes = nullptr;
    stop_map_timers();
    reset_status_fields();
    release_display();
    platform::window_destroy();
}

class MapScreenTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_TRUE(write_game_kit());
        shape_cache_clear();
        destroy_screens(); // an earlier test's screens hold that test's fonts and pictures
        map_screen_slot.install(&map_screen());
        ASSERT_EQ(init_display(1), 1);
        init_game();
        app_active = 1;
        reset_input_state(); // the pointer of an earlier test is not this one's
        clear_event_timers();
        idle_pending = 0;
        drain_messages();
        reset_map_view_state();
        reset_status_fields();
        misc_shapes = get_shape("shapes\\misc.shp");
        // The cache was emptied above: the colours kept from an earlier test are gone with it.
        map_view_state.hex_colour_shape = nullptr;
        load_hex_colour_shape();
        world.reset();
        world = std::make_unique<WorldBuilder>();
    }
    void TearDown() override {
        world.reset();
        close_program_display();
        map_screen_slot.install(nullptr);
        WorldTest::TearDown();
    }
};

// The program's own start-up over the sample kit (every real port installed), for tests that build
// the kit's battles as the game does.
class KitProgramTest : public HeadlessTest {
protected:
    void start_program() {
        open_logs();
        ASSERT_TRUE(write_game_kit());
        install_ports();
        // The start-up loads the overview's race colours anew: an earlier test's cache is gone.
        map_view_state.hex_colour_shape = nullptr;
        ASSERT_EQ(init_game_data(), 0);
        ASSERT_EQ(init_display(1), 1);
        init_game();
        reset_map_view_state();
        reset_status_fields();
    }
    void TearDown() override {
        clear_world();
        close_program_display();
        uninstall_ports();
        HeadlessTest::TearDown();
    }
};

} // namespace test
