#include "shell/timers.h"

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/input.h"
#include "shell/pump.h"
#include "shell/map_screen_port.h"
#include "shell/game_state.h"

namespace {

// The tick counter wraps after about 49.7 days; comparing the signed difference keeps timers
// firing across the wrap.
bool is_due(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

bool valid_id(int id) {
    if (id < 0 || id >= EVENT_TIMER_COUNT) {
        report_exception(567);
        return false;
    }
    return true;
}

bool map_timers_running = false;   // timers 1 and 3
bool blink_timer_running = false;  // timer 2
bool ticker_timer_running = false; // timer 4
bool message_timer_running = false; // timer 5
bool message_held = false;          // the message line waits for a key or a button first
bool view_scroll_running = false;   // timer 6
bool dir_scroll_running = false;    // timer 7
bool caret_timer_running = false;   // timer 8
bool key_repeat_running = false;    // timer 9

} // namespace

void clear_event_timers() {
    for (EventTimer& t : event_timers) t = EventTimer{};
    map_timers_running = blink_timer_running = ticker_timer_running = message_timer_running = false;
    view_scroll_running = dir_scroll_running = caret_timer_running = key_repeat_running = false;
}

void start_event_timer(int id, int period, uint32_t* target, int bits) {
    if (!valid_id(id)) return;
    EventTimer& t = event_timers[id];
    t.active = 1;
    t.period = period;
    t.target = target;
    t.bits = bits;
    t.due = platform::tick_count() + static_cast<uint32_t>(period);
}

void set_event_timer_period(int id, int period) {
    if (!valid_id(id)) return;
    event_timers[id].period = period;
}

void stop_event_timer(int id) {
    if (id < 0 || id >= EVENT_TIMER_COUNT) return;
    event_timers[id].active = 0;
}

int poll_event_timers() {
    const uint32_t now = platform::tick_count();
    int fired = 0;
    for (EventTimer& t : event_timers) {
        if (!t.active || !is_due(t.due, now)) continue;
        if (t.target) *t.target |= static_cast<uint32_t>(t.bits);
        t.due = now + static_cast<uint32_t>(t.period);
        ++fired;
    }
    return fired;
}

void start_map_timers() {
    if (!map_timers_running) {
        start_event_timer(1, 110, &idle_pending, IDLE_OVERLAY_ANIMATION);
        start_event_timer(3, 400, &idle_pending, IDLE_CYCLE_OVERLAYS);
        map_timers_running = true;
    }
    if (!blink_timer_running) {
        start_event_timer(2, 500, &idle_pending, IDLE_BLINK);
        blink_timer_running = true;
    }
    game_state.flags2 |= GF2_MAP_ANIMATION;
}

void stop_map_timers() {
    stop_event_timer(1);
    stop_event_timer(3);
    map_timers_running = false;
    stop_event_timer(2);
    blink_timer_running = false;
    stop_ticker_timer();
    stop_message_timeout();
    game_state.flags2 &= ~GF2_MAP_ANIMATION;
}

void start_ticker_timer() {
    if (ticker_timer_running) return;
    start_event_timer(4, 40, &idle_pending, IDLE_TICKER);
    ticker_timer_running = true;
}

void stop_ticker_timer() {
    if (!ticker_timer_running) return;
    stop_event_timer(4);
    ticker_timer_running = false;
    map_screen_port().message_ticker_stop();
}

void start_message_timeout() {
    if (message_timer_running || message_held) return;
    start_event_timer(5, 3500, &idle_pending, IDLE_MESSAGE_EXPIRY);
    message_timer_running = true;
}

void hold_message() {
    if (message_timer_running) stop_event_timer(5);
    message_timer_running = false;
    message_held = true;
}

void release_held_message() {
    if (!message_held) return;
    message_held = false;
    start_message_timeout();
}

void stop_message_timeout() {
    message_held = false;
    if (!message_timer_running) return;
    stop_event_timer(5);
    message_timer_running = false;
    map_screen_port().clear_message();
}

uint32_t next_timer_wait(uint32_t longest) {
    const uint32_t now = platform::tick_count();
    uint32_t wait = longest;
    for (const EventTimer& t : event_timers) {
        if (!t.active) continue;
        if (is_due(t.due, now)) return 0;
        const uint32_t left = t.due - now;
        if (left < wait) wait = left;
    }
    return wait;
}

int start_view_scroll(int right_button_only, int period) {
    if (right_button_only && !right_button_down) return 0;
    if (view_scroll_running) return 0;
    if (map_screen_port().scroll_view_step(current_view, 1, 0) == 0) {
        start_event_timer(6, period, &idle_pending, IDLE_DRAG_SCROLL);
        view_scroll_running = true;
    }
    return 0;
}

void stop_view_scroll() {
    stop_event_timer(6);
    view_scroll_running = false;
}

int start_dir_scroll(int direction) {
    if (right_button_down || dir_scroll_running) return 0;
    repeat_value = direction;
    if (map_screen_port().scroll_view_step(current_view, 0, direction) == 0) {
        start_event_timer(7, 5, &idle_pending, IDLE_DIR_SCROLL);
        dir_scroll_running = true;
    }
    return 0;
}

bool dir_scroll_active() {
    return dir_scroll_running;
}

void stop_dir_scroll() {
    stop_event_timer(7);
    dir_scroll_running = false;
}

int start_key_repeat(int (*handler)(int), int value, int first_period) {
    up_down_handler = handler;
    if (key_repeat_running || !handler) return 0;
    repeat_value = value;
    if (handler(value) != 0) {
        start_event_timer(9, first_period, &idle_pending, IDLE_KEY_REPEAT);
        key_repeat_running = true;
    }
    return 0;
}

void stop_key_repeat() {
    stop_event_timer(9);
    key_repeat_running = false;
}

void start_caret_blink() {
    if (caret_timer_running) return;
    start_event_timer(8, 400, &idle_pending, IDLE_CARET);
    caret_timer_running = true;
}

void stop_caret_blink() {
    if (!caret_timer_running) return;
    stop_event_timer(8);
    caret_timer_running = false;
}
