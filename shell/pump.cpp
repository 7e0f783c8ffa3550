#include "shell/pump.h"

#include <cstdio>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/popup.h"
#include "shell/timers.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/cursor.h"
#include "shell/video_player.h"
#include "shell/game_state.h"

// The longest a pumping delay sleeps between passes, so that the video, the music and the map
// animation keep their pace while input is quiet.
static constexpr uint32_t PUMP_SLICE_MS = 10;

// The longest the idle pump sleeps with no timer due: short while a film plays or a network
// session is open (both are polled on every pass), long otherwise, so that an idle screen costs
// next to nothing.
static uint32_t idle_wait_limit() {
    return (smack_player.playing || net_port().net_session_open()) ? MAX_IDLE_WAIT : QUIET_IDLE_WAIT;
}

static uint32_t trace_previous_tick = 0;
static const char* trace_previous_path = "NONE";
static int trace_previous_line = 0;

uint32_t delay_ms(int ms, int pump, int animate) {
    if (ms < 0 || ms >= 20000) report_exception(3855);
    if (game_state.flags2 & GF2_SUPERFAST) return 0;
    // A negative delay waits as a zero one: any tick moves past it.
    const uint32_t limit = ms > 0 ? static_cast<uint32_t>(ms) : 0u;
    const uint32_t start = platform::tick_count();
    for (;;) {
        const bool nested = busy_latch != 0;
        if (pump) {
            trace_time(__FILE__, __LINE__);
            yield_messages(animate);
        }
        const uint32_t elapsed = platform::tick_count() - start;
        if (elapsed > limit || showing_cut_short()) return elapsed;
        // Sleep instead of spinning: until the next message or the end of the delay when this
        // pass could pump, otherwise (no pumping, or inside a pump step, where queued messages
        // stay queued) for the time alone.
        const uint32_t remaining = limit - elapsed + 1;
        if (pump && !nested)
            platform::wait_for_event(remaining < PUMP_SLICE_MS ? remaining : PUMP_SLICE_MS);
        else
            platform::sleep_ms(remaining);
    }
}

uint32_t pause_ms(int ms) {
    return delay_ms(ms, 1, 1);
}

int yield_messages(int animate) {
    if (busy_latch) {
        report_exception(3502);
        return 0;
    }
    if (game_state.flags2 & GF2_SUPERFAST) {
        if (++superfast_skip < 100) return 0;
        superfast_skip = 0;
    }
    // The latch is cleared however the step ends, also when a handler's exception passes through.
    struct Latch {
        Latch() { busy_latch = 1; }
        ~Latch() { busy_latch = 0; }
    } latch;
    if (platform::peek_message()) {
        platform::Message msg;
        if (platform::get_message(msg)) {
            platform::translate_message(msg);
            platform::dispatch_message(msg);
        } else {
            // The window was closed while game logic runs: end the program as the main loop
            // would, instead of losing the quit message and running on without a window.
            exit_game();
        }
    }
    const bool pointer_moved = cursor_pointer_changed();
    net_port().net_service_io();
    smack_player.smack_tick();
    sound_port().music_tick();
    if (animate && current_view && map_screen_port().animate_map_view(current_view)) {
        trace_point(__FILE__, __LINE__);
        update_screen();
        return 1;
    }
    if (pointer_moved) {
        // An empty rectangle presents only the pointer's old and new places.
        Rect empty;
        present_screen(&empty);
    }
    return 0;
}

void yield_and_animate() {
    yield_messages(1);
}

bool showing_cut_short() {
    return net_port().net_drop_waits();
}

void serve_network_while_waiting() {
    // As the pump's pass serves it: a box that a replayed action opened closes once its time is up,
    // and one opened in this pass is shown at its end, so that the replay that waits for the box (and
    // this machine's answers with it) goes on while a person types or thinks.
    close_due_popup();
    net_port().net_service_io();
    net_port().MPP_check_messages();
    show_delayed_popup();
}

uint32_t waiting_sleep_limit() {
    return idle_wait_limit();
}

void trace_time(const char* source_path, int line) {
    const uint32_t now = platform::tick_count();
    const uint32_t elapsed = now - trace_previous_tick;
    if (elapsed >= 100 && game_state.log_level >= 8) {
        stream_printf(debug_log, "TRACE: %s:%d - %s:%d, time=%d\n", trace_previous_path, trace_previous_line,
                      source_path, line, static_cast<int>(elapsed));
        if (debug_log) debug_log->flush();
    }
    trace_previous_tick = now;
    trace_previous_path = source_path ? source_path : "NONE";
    trace_previous_line = line;
}

void trace_line(const char* source_path, int line) {
    stream_printf(main_log, "TRACE: %s, line %d\n", source_path, line);
    if (main_log) main_log->flush();
}

int pump_messages() {
    if (pump_busy) report_exception(3927);
    // A box that closes by itself, shown by an earlier pass's step, closes once its time is up.
    if (!pump_busy) close_due_popup();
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
        const int leaving_before = leave_event_loop;
        if (app_active && (poll_event_timers() > 0 || idle_pending != 0)) win_ev_idle();
        // Nothing to do until the next message or the next timer: sleep instead of spinning. While
        // the window is inactive, due timers and pending idle work wait for it to come back, so they
        // are no reason to stay awake: only a message (or the polled work's pace) wakes the pump.
        // Idle work that ended the event loop in this pass, or asked for a popup, is served without a
        // sleep. A request to leave left standing from before does not keep the pump awake: a loop
        // that waits for time to pass (a popup's auto-close) would spin through it.
        const bool idle_work_asked = (leave_event_loop && !leaving_before) || pending_popup;
        if (!platform::peek_message() && !idle_work_asked) {
            if (!app_active)
                platform::wait_for_event(popup_close_wait(idle_wait_limit()));
            else if (idle_pending == 0)
                platform::wait_for_event(next_timer_wait(popup_close_wait(idle_wait_limit())));
        }
    }
    show_pending_popup();
    smack_player.smack_tick();
    sound_port().music_tick();
    net_port().net_service_io();
    net_port().MPP_check_messages();
    show_delayed_popup();
    pump_busy = 0;
    return 0;
}

[[noreturn]] void exit_game() {
    // A network game is left through its session's own close: the others hear of it at once.
    net_port().net_leave_session("the program ends");
    if (exit_game_handler) exit_game_handler();
    smack_player.smack_close();
    sound_port().sound_close();
    sound_port().music_close();
    if (platform::display_exists()) platform::display_release();
    platform::window_destroy();
    std::fflush(nullptr);
    platform::exit_process(0);
}
