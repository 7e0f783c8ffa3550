// The spine of the program: the entry point, the window and the display set-up, game
// initialisation and the shutdown.
#pragma once

#include <cstdint>

// Set when the display could not be set up, so that the program can say so and fail.
inline int display_failed = 0;

// The entry point: initialises everything and runs the main state machine. Returns 0.
int WinMain(int show_command = 1);
int init_display(int show_command);
void release_display();
void init_game();
// The program's part of ending the program: saves the preferences. The entry point makes it the
// exit handler of exit_game (shell/main_state.h), which then closes everything else.
void shutdown_program();
