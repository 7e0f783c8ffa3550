// The front-end screens over the sample data kit, in the headless back end: the game's data read as
// at start-up, the game's window with its drawing target, and a fresh set of the screens owned by
// the test (so that no screen keeps pictures of another test's files).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/ports.h"
#include "mapscreen/main_screen.h"
#include "rules/world_reset.h"
#include "platform/headless/headless.h"
#include "screens/battles_screen.h"
#include "screens/film_screens.h"
#include "screens/orders_screen.h"
#include "screens/screens.h"
#include "screens/turn_summary.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/palette.h"
#include "shell/notice.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/hex_set.h"
#include "world/startup_data.h"

namespace test {

class ScreensTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        if (!config_text.empty()) folder.write("log/halcy.cfg", config_text);
        shape_cache_clear();
        install_ports();
        ASSERT_EQ(init_game_data(), 0);
        // Sound opens as the program opens it (the headless run plays on the null output).
        sound_port().sound_init();
        open_game_window();
        video_player_init();
        load_palette();
        load_fonts();
        race_logo_shapes = get_shape("shapes\\halcylogo.shp");
        intro = std::make_unique<FilmSM>(INTRO_FILM, st_game_init, true);
        credits = std::make_unique<FilmSM>(CREDITS_FILM, st_game_init, false);
        ending = std::make_unique<FilmSM>(ENDING_FILM, st_prepare_restart, false);
        for (ScreenSM* s : std::initializer_list<ScreenSM*>{&title, intro.get(), credits.get(), ending.get(), &backdrop,
                                                            &battles, &orders, &summary})
            s->build_controls();
        // The main map screen, where turn control shows every space turn, the computer's too.
        main_screen = std::make_unique<MainSM>();
        main_screen->build_controls();
        main_sm = main_screen.get();
        title_sm = &title, intro_sm = intro.get(), credits_sm = credits.get(), ending_sm = ending.get();
        backdrop_sm = &backdrop, battles_sm = &battles, orders_sm = &orders, turn_summary_sm = &summary;
        set_main_state(st_startup);
        leave_event_loop = 0;
        platform::headless::set_idle_quit_after(120000);
    }
    void TearDown() override {
        smack_player.smack_close();
        sound_port().sound_close();
        stop_key_repeat();
        set_vertical_key_handlers(nullptr, nullptr);
        title_sm = intro_sm = credits_sm = ending_sm = backdrop_sm = battles_sm = orders_sm = turn_summary_sm = nullptr;
        main_sm = nullptr;
        current_sm = nullptr;
        current_widgets = nullptr;
        current_widget_count = 0;
        battles_screen = nullptr;
        orders_screen = nullptr;
        platform::headless::set_idle_quit_after(0);
        platform::headless::clear_script();
        // The battles played leave their world and the state's saved visibility behind.
        reset_game_world();
        hexset_free(game_state.saved_visibility);
        game_state.saved_visibility = nullptr;
        shape_cache_clear();
        race_logo_shapes = nullptr; // the cache owned it
        HeadlessTest::TearDown();
    }

    // Writes the page as a screen dump and checks that it shows a picture; with HALCY_SCREEN_DUMPS
    // naming a folder, the dump is kept there as `name`.pcx for a person to look at.
    void dump_page(const std::string& name) {
        std::set<uint8_t> colours(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        EXPECT_GT(colours.size(), 8u) << name << " shows hardly anything";
        const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
        // The number the dump took: a number whose file is there already is passed over.
        const int number = dump_screen_pcx();
        const auto file = std::filesystem::path(folder.path()) / ("dump" + std::to_string(number) + ".pcx");
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        // The file holds the page as drawn, pixel for pixel.
        std::vector<uint8_t> pixels;
        uint8_t palette[256 * 4];
        int width = 0, height = 0;
        const std::string bytes = folder.read(file.filename().string());
        ASSERT_EQ(pcx_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pixels, palette, width,
                             height),
                  480)
            << name;
        EXPECT_EQ(width, 640) << name;
        // A notice is laid over the page when the dump is written; without one the file is the page.
        if (!notice_shown()) {
            EXPECT_TRUE(pixels == page) << name << ": the image differs from the page on screen";
        }
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
            std::filesystem::copy_file(file, std::filesystem::path(keep) / (name + ".pcx"),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // Runs the message pump until the script has been played, and a few passes more.
    static void play_script() {
        // As the program's event loop does on entry: a request to leave it that an earlier step
        // made is spent, else the pump serves it at once instead of letting the script's time pass.
        leave_event_loop = 0;
        for (int i = 0; i < 2000 && platform::headless::script_remaining() > 0; ++i)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    // Lets virtual time pass in steps, pumping messages and timers between them.
    static void let_time_pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20) {
            platform::headless::advance_time(20);
            pump_messages();
        }
    }
    // A press on a widget and the release at another place.
    static void press_and_release(const Widget& w, int release_x, int release_y) {
        platform::headless::script_left_down(w.x + w.width / 2, w.y + w.height / 2);
        platform::headless::script_wait(30);
        platform::headless::script_left_up(release_x, release_y);
        platform::headless::script_wait(30);
    }

    // Works out the places of a screen's widgets (relative ones are placed when first drawn), so
    // that clicks can be scripted before the screen is shown.
    static void lay_out(ScreenSM& screen) { draw_widget_list(screen.widgets, screen.widget_count, 0); }

    // A left click at the centre of a widget of the shown screen, at the script's cursor.
    static void click_widget(const Widget& w) {
        platform::headless::script_left_click(w.x + w.width / 2, w.y + w.height / 2);
        platform::headless::script_wait(50);
    }

    // The configuration file's text; none when empty.
    std::string config_text;
    TitleSM title;
    std::unique_ptr<FilmSM> intro, credits, ending;
    BackdropSM backdrop;
    BattlesSM battles;
    OrdersSM orders;
    TurnSummarySM summary;
    std::unique_ptr<MainSM> main_screen;
};

} // namespace test
