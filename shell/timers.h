// Software timers: twelve polled slots. A timer that has come due ORs its bits into its target word
// (the idle work flags); the idle processing then does the work the bits name.
#pragma once

#include <cstdint>

struct EventTimer {
    int active = 0;
    uint32_t due = 0;
    int period = 0;
    uint32_t* target = nullptr;
    int bits = 0;
};

constexpr int EVENT_TIMER_COUNT = 12;
inline EventTimer event_timers[EVENT_TIMER_COUNT];

void clear_event_timers();
void start_event_timer(int id, int period, uint32_t* target, int bits);
void set_event_timer_period(int id, int period);
void stop_event_timer(int id);
// Fires every due timer once; returns how many fired.
int poll_event_timers();

void start_map_timers();
void stop_map_timers();
void start_ticker_timer();
void stop_ticker_timer();
void start_message_timeout();
void stop_message_timeout();
// The message line's text stays until the player presses a key or a button (a notice the player
// must have had the chance to read); that press starts the usual timeout.
void hold_message();
void release_held_message();

// How long the pump may sleep: until the next timer is due, at most `longest` ms. MAX_IDLE_WAIT
// while work polled on every pass (a film, the network) needs its pace; QUIET_IDLE_WAIT when only a
// message or a timer can bring work (a message ends the wait at once in either case).
constexpr uint32_t MAX_IDLE_WAIT = 10;
constexpr uint32_t QUIET_IDLE_WAIT = 250;
uint32_t next_timer_wait(uint32_t longest = MAX_IDLE_WAIT);

// Drag scrolling of the map view with the right button (timer 6).
int start_view_scroll(int right_button_only, int period);
void stop_view_scroll();
// Scrolling the map view in a direction, 1 up, 2 down, 3 left, 4 right (timer 7).
int start_dir_scroll(int direction);
void stop_dir_scroll();
// Whether the map view scrolls in a direction now.
bool dir_scroll_active();
// Repeating an Up/Down key's handler while the key is held (timer 9).
int start_key_repeat(int (*handler)(int), int value, int first_period);
void stop_key_repeat();
// The text field's caret (timer 8).
void start_caret_blink();
void stop_caret_blink();
