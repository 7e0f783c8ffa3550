// Keyboard and mouse input: the input state, the mouse routing through the hot-spot index to
// widget callbacks, and the idle processing that does the work timers and pointer moves leave
// pending. The window procedure and the game's key table are the program's (app/window_proc.h).
#pragma once

#include <cstdint>

struct Widget;

inline int mouse_x = 0;
inline int mouse_y = 0;
inline int shift_down = 0;
inline int right_button_down = 0;
inline int right_double_click = 0;
inline Widget* hovered_widget = nullptr;
inline int attack_toggle = 0;

// Bits of idle_pending: what the idle processing has to do.
enum : uint32_t {
    IDLE_POINTER_MOVED = 0x1,
    IDLE_DIR_SCROLL = 0x2,
    IDLE_DRAG_SCROLL = 0x4,
    IDLE_MESSAGE_EXPIRY = 0x8,
    IDLE_CYCLE_OVERLAYS = 0x10,
    IDLE_OVERLAY_ANIMATION = 0x20,
    IDLE_BLINK = 0x40,
    IDLE_TICKER = 0x80,
    IDLE_CARET = 0x100,
    IDLE_KEY_REPEAT = 0x200,
};

using UpDownHandler = int (*)(int value);   // 1 Up, 2 Down; non-zero: keep repeating
using PageHandler = void (*)(int value);    // 1 PgUp, 2 PgDn
using LeftRightHandler = void (*)(int value); // 3 Left, 4 Right

inline UpDownHandler up_down_handler = nullptr;
inline PageHandler page_handler = nullptr;
inline LeftRightHandler left_right_handler = nullptr;
// The argument of the repeating key handler, or the direction of the direction scroll.
inline int repeat_value = 1;
// 1 while F5 or a quitting key, pressed on a network game's map while a move was shown there, waits
// for the event loop's next pass (the window procedure keeps it): the replay of the other machines'
// messages stops after the move in hand, so that the key acts between two moves.
inline int keys_wait_after_move = 0;

void set_vertical_key_handlers(UpDownHandler up_down, PageHandler page);
void set_horizontal_key_handler(LeftRightHandler left_right);

// The attack toggle (the space bar): flips it and binds the pointer's hex again (not on a network
// machine that waits for another machine's side).
void toggle_attack_mode();
void on_key_up(uintptr_t vk);
void on_mouse_move(intptr_t lparam);
void on_left_down(intptr_t lparam);
void on_left_up(intptr_t lparam);
void on_right_down(intptr_t lparam);
void on_right_up(intptr_t lparam);
void on_text_field_mouse_move(intptr_t lparam);
void hover_dispatch();
void clear_hovered_widget();
// The pointer left the window, or the window lost the focus: the widget under the pointer is left
// (the map's edge stops scrolling, a drag no longer glides) and the next pointer move enters again
// whatever it then rests on.
void on_pointer_left_window();
int attack_toggled_off(int hex);
// Whether the toggle, as the last attack test bound it, keeps `hex` from being attacked (no binding
// or unbinding: for a refusal that says why).
int attack_off_at(int hex);
void record_input_event(uint32_t message, uintptr_t wparam, intptr_t lparam);
// The idle processing: the work that timers and pointer moves left pending in `idle_pending`.
void win_ev_idle();
// Forgets everything held between events (tests).
void reset_input_state();
