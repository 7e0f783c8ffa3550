// The screen manager: the widget callbacks that turn mouse events on a screen's widgets into calls
// of the current screen's operations, and the one full-screen background buffer lent to one user
// at a time.
#pragma once

#include <cstdint>

struct Widget;

int SM_left_btn_down(Widget* widget);
int SM_btn_up(Widget* widget);
int SM_move_in(Widget* widget);
int SM_move_out(Widget* widget);

// The 640 x 480 buffer; null when it is already taken (reported).
uint8_t* take_save_buffer();
void release_save_buffer();
