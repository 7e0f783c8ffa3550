#include "app/program.h"
#include "app/game_commands.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/status_fields.h"
#include "app/window_proc.h"
#include "shell/pump.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/notice.h"
#include "shell/palette.h"
#include "app/game_fsm.h"
#include "shell/popup.h"
#include "app/screen_registry.h"
#include "app/script_screens.h"
#include "shell/net_port.h"
#include "shell/sound_port.h"
#include "shell/shapes.h"
#include "world/startup_data.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "shell/widgets.h"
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

namespace {

// Whether a widget of the screen shown now carries the text (the input script's `until`).
bool screen_shows_text(const char* text) {
    if (!text) return false;
    // A message box's text is drawn, not held by a widget.
    for (const PopupSM* box : {popup_sm, question_popup_sm})
        if (box && current_sm == box && std::strstr(box->message, text)) return true;
    // So are a notice's, the message line's and the quit question's box over a page.
    if (notice_holds(text)) return true;
    if (const char* question = quit_question_in_box(); question && std::strstr(question, text)) return true;
    const char* line = message_text();
    if (*line && std::strstr(line, text)) return true;
    if (!current_widgets) return false;
    for (int i = 0; i < current_widget_count; ++i) {
        const Widget& w = current_widgets[i];
        if (w.text && std::strstr(w.text, text)) return true;
    }
    return false;
}

} // namespace

void init_game() {
    platform::headless::script_text_probe = screen_shows_text;
    // The film player starts with no film; the pump steps it on every pass.
    video_player_init();
    load_palette();
    load_fonts();
    // A start-up run again in the same process (as the tests do) replaces the shapes it loaded.
    delete exp_marker_shapes;
    delete race_logo_shapes;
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
    install_script_screens();
    rename_unit_action = rename_selected_unit;
    sound_port().sound_init();
    sound_port().music_init();
    smack_player.smack_set_window();
    net_port().mpp_enum_services();
    load_preferences();
    sound_port().music_set_volume(game_state.music_volume);
    for (auto& rp : game_state.war_setup.RP)
        if (rp == 0) rp = 1;
}

int WinMain(int show_command) {
    exit_game_handler = shutdown_program;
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

void shutdown_program() {
    save_preferences();
}
