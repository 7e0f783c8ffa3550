// The spine of the program: the entry point, the window and the display set-up, game
// initialisation, the message pump that every waiting loop calls, and the shutdown.
#pragma once

#include <cstdint>

struct ShapeFile;

// 1 while the application is active (it has the focus); idle work and timers run only then.
inline int app_active = 0;
// 1 while pump_messages runs (a nested call is reported).
inline int pump_busy = 0;
// Work for the idle processing: bits set by pointer moves and the software timers.
inline uint32_t idle_pending = 0;
// Set when the display could not be set up, so that the program can say so and fail.
inline int display_failed = 0;

// Experience stars and the race emblems, loaded at start-up outside the shape cache.
inline ShapeFile* exp_marker_shapes = nullptr;
inline ShapeFile* race_logo_shapes = nullptr;

// The entry point: initialises everything and runs the main state machine. Returns 0.
int WinMain(int show_command = 1);
int init_display(int show_command);
void release_display();
void init_game();
// One step of the message pump: 0 normally, -1 when the quit message was taken.
int pump_messages();
intptr_t main_wnd_proc(uint32_t message, uintptr_t wparam, intptr_t lparam);
void win_ev_idle();
// Saves the preferences, closes video, sound and music, releases the display, destroys the
// window and ends the process. Does not return.
[[noreturn]] void exit_game();
