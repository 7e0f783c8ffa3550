// The message pump and waiting while the screen stays alive: the pump step of the event loops,
// delays that keep pumping messages, a single pump step that also animates the map, the end of the
// program, and the timing and line traces of long loops.
#pragma once

#include <cstdint>

// 1 while the application is active (it has the focus); idle work and timers run only then.
inline int app_active = 0;
// 1 while pump_messages runs (a nested call is reported).
inline int pump_busy = 0;
// Work for the idle processing: bits set by pointer moves and the software timers.
inline uint32_t idle_pending = 0;

// One step of the message pump: 0 normally, -1 when the quit message was taken.
int pump_messages();

// 1 while yield_messages runs: the screens ignore button presses and releases meanwhile, and a
// nested yield_messages does nothing.
inline int busy_latch = 0;
// The call counter of yield_messages in fast mode.
inline int superfast_skip = 0;

// Waits at least `ms` milliseconds (more than `ms` must pass), pumping one message per pass when
// `pump` is set and animating the map when `animate` is set. Returns at once in fast mode.
// A delay outside 0..19999 ms reports 3855 and still waits. Returns the milliseconds waited.
uint32_t delay_ms(int ms, int pump, int animate);
// delay_ms(ms, 1, 1).
uint32_t pause_ms(int ms);
// One pump step: at most one window message, the video and music ticks, the pointer, and with
// `animate` the map view's animation. 1 when the map view was redrawn, else 0.
int yield_messages(int animate);
// yield_messages(1).
void yield_and_animate();
// Whether what is being shown ends at once, its waits cut short: the host dropped this machine, and
// that is told before anything more of a move or an attack is shown.
bool showing_cut_short();

// One pass of the network's service inside a loop that waits for a person outside the event loop
// (a text field, a question's own loop): the session's bytes move and the other machines' messages
// are handled as the pump's pass handles them (a box a replayed action opens is shown, and closes
// when its time is up), so that a player who thinks for a minute is never taken for a lost machine,
// and answers what the others sent meanwhile.
void serve_network_while_waiting();
// The longest such a loop sleeps with nothing to do: short while a session is open (its bytes move
// only when polled), long otherwise.
uint32_t waiting_sleep_limit();

// Writes a timing trace to the debug log when at least 100 ms passed since the previous trace
// point and the log level is 8 or more; then this point becomes the previous one.
void trace_time(const char* source_path, int line);
// Writes "TRACE: %s, line %d\n" to the diagnostic output and flushes it.
void trace_line(const char* source_path, int line);
