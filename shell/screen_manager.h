// The screen manager: the widget callbacks that turn mouse events on a screen's widgets into calls
// of the current screen's operations, and the one full-screen background buffer lent to one user
// at a time.
#pragma once

#include <cstdint>

struct Widget;
class ScreenSM;

// The one screen whose own buttons are taken inside a pump step (while `busy_latch` is held), or
// null. A wait that runs outside the event loop and pumps only through delays (a saved network
// game's reconnection) names its box here while it runs: the box's buttons are its only way out,
// and the latch would otherwise drop every press on them. Any other screen's presses stay ignored
// under the latch, so that no action of another screen runs inside the pump step.
inline ScreenSM* screen_taking_presses_in_pump = nullptr;

int SM_left_btn_down(Widget* widget);
int SM_btn_up(Widget* widget);
int SM_move_in(Widget* widget);
int SM_move_out(Widget* widget);

// The 640 x 480 buffer; null when it is already taken (reported).
uint8_t* take_save_buffer();
void release_save_buffer();
