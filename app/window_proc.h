// The window procedure and the game's key table: the window's messages routed to the input
// handlers of the shell, and the keys that act on the game (quit, labels, autosave, preferences,
// the screen dump and the debug keys).
#pragma once

#include <cstdint>

intptr_t main_wnd_proc(uint32_t message, uintptr_t wparam, intptr_t lparam);
void on_key_down(uintptr_t vk);
// Forgets the keys remembered between events (tests).
void reset_key_state();
// The quit question that a box over the page asks in a game that only computers play, while it
// stands; null otherwise (the input script's `until` reads it, as it reads a message box's text).
const char* quit_question_in_box();
// F5 and the quitting keys pressed on a network game's map while this machine shows a move (another
// machine's replayed move, the computer's): they are kept and served here, at the event loop's next
// pass, where the chat screen opens and the quit question is asked as at any other time. The replay
// of the other machines' messages lets that pass come as soon as the move shown has ended.
void serve_keys_held_in_move();
