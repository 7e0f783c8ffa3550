#include "shell/program.h"

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/palette.h"
#include "shell/game_fsm.h"
#include "shell/popup.h"
#include "shell/screen_registry.h"
#include "shell/services.h"
#include "shell/shapes.h"
#include "shell/startup.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "world/game_state.h"

int init_display(int) {
    if (!platform::window_create(main_wnd_proc, "Halcyra")) {
        display_failed = 1;
        return 0;
    }
    if (platform::display_create() != platform::DD_OK) {
        release_display();
        platform::window_destroy();
        display_failed = 1;
        return 0;
    }
    // The game draws its own pointer.
    platform::show_system_cursor(false);
    return 1;
}

void release_display() {
    if (platform::display_exists()) platform::display_release();
}

void init_game() {
    // The film player installs its per-pass step and its close into the shell's services.
    video_player_init();
    load_palette();
    load_fonts();
    exp_marker_shapes = load_shape_file("shapes\\expstar.shp").release();
    if (!exp_marker_shapes) report_exception(3037);
    race_logo_shapes = load_shape_file("shapes\\halcylogo.shp").release();
    if (!race_logo_shapes) report_exception(3036);
    if (setup_back_buffer() != 0) report_exception(2007);
    load_planet_remap_tables();
    clear_screen();
    cursor_install();
    cursor_mouse_position = [](int& x, int& y) {
        x = mouse_x;
        y = mouse_y;
    };
    cursor_set(&arrow_cursor);
    create_screens();
    sound_init();
    music_init();
    smack_set_window();
    mpp_enum_services();
    load_preferences();
    music_set_volume(game_state.music_volume);
    for (auto& rp : game_state.war_setup.RP)
        if (rp == 0) rp = 1;
}

int WinMain(int show_command) {
    init_game_data();
    if (!init_display(show_command)) return 0;
    init_game();
    app_active = 1;
    platform::set_high_priority();
    game_state.flags |= GF_HIGH_PRIORITY;
    guarded(9115, "WinMain", [] {
        const std::time_t now = std::time(nullptr);
        const char* text = std::ctime(&now);
        stream_printf(main_log, "time = %s\n", text ? text : "?\n");
        game_fsm.fsm();
    });
    return 0;
}

int pump_messages() {
    if (pump_busy) report_exception(3927);
    pump_busy = 1;
    if (platform::peek_message()) {
        platform::Message msg;
        if (!platform::get_message(msg)) {
            pump_busy = 0;
            return -1;
        }
        platform::translate_message(msg);
        platform::dispatch_message(msg);
    } else {
        if (app_active && (poll_event_timers() > 0 || idle_pending != 0)) win_ev_idle();
        // Nothing to do until the next message or the next timer: sleep instead of spinning.
        if (!platform::peek_message() && idle_pending == 0) platform::wait_for_event(next_timer_wait());
    }
    show_pending_popup();
    smack_tick();
    music_tick();
    MPP_check_messages();
    pump_busy = 0;
    return 0;
}

[[noreturn]] void exit_game() {
    save_preferences();
    smack_close();
    sound_close();
    music_close();
    release_display();
    platform::window_destroy();
    std::fflush(nullptr);
    platform::exit_process(0);
}
