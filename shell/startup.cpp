#include "shell/startup.h"

#include "platform/platform.h"
#include "shell/config.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/services.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/game_state.h"

void open_log_files() {
    main_log = stream_open("log\\halcy.out", "w");
    debug_log = stream_open("log\\debug.log", "w");
    combat_log = stream_open("log\\combat.log", "w");
    stream_printf(main_log, "Halcy diagnostic output...\n");
    if (main_log) main_log->flush();
}

int init_game_data() {
    // A missing log or save folder must not stop the program: the logs then stay closed.
    platform::ensure_game_folders();
    open_log_files();
    slog_clear();
    init_game_options();
    set_war_setup_defaults(game_state.war_setup);
    game_state.flags2 &= ~GF2_AIWAR;
    reset_ai_state();
    game_state.combat_log_on = 1;
    game_state.flags &= ~GF_LANDING_MODE;
    game_state.flags2 |= GF2_RANDOM_SEED;
    debug_startup_hook();
    read_config();
    clear_event_timers();
    cursor_init();
    return 0;
}

// The preferences file is read and written by the start-up data module; until it exists the
// defaults stay and nothing is written.
void load_preferences() {}
void save_preferences() {}
