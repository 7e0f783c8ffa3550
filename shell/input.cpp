#include "shell/input.h"

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/cursor.h"
#include "shell/hotspots.h"
#include "shell/pump.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "shell/game_state.h"

using namespace platform;

namespace {

intptr_t last_pointer_lparam = 0;
uint32_t last_hover_check = 0;
int attack_bound_hex = -1;
int attack_rebind = 0;

int signed_low(intptr_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int signed_high(intptr_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }
int unsigned_low(intptr_t lparam) { return static_cast<int>(lparam & 0xFFFF); }
int unsigned_high(intptr_t lparam) { return static_cast<int>((lparam >> 16) & 0xFFFF); }

// The widget of the active list that a hot spot names, or null.
Widget* widget_at_pointer(int mask) {
    return current_widget_at(hotspots_find(mouse_x, mouse_y, mask));
}

void click(intptr_t lparam, int mask, WidgetCallback Widget::*callback) {
    mouse_x = signed_low(lparam);
    mouse_y = signed_high(lparam);
    Widget* w = widget_at_pointer(mask);
    if (w && w->*callback) (w->*callback)(w);
}

void track_pointer_again() {
    map_screen_port().track_view_mouse(nullptr);
    map_screen_port().track_view_mouse(current_view);
}

} // namespace

Widget* current_widget_at(int position) {
    if (!current_widgets || position < 0 || position >= current_widget_count) return nullptr;
    return &current_widgets[position];
}

void set_vertical_key_handlers(UpDownHandler up_down, PageHandler page) {
    up_down_handler = up_down;
    page_handler = page;
}

void set_horizontal_key_handler(LeftRightHandler left_right) { left_right_handler = left_right; }

void record_input_event(uint32_t message, uintptr_t wparam, intptr_t) {
    // The input journal is not kept; key-downs of F10 are never offered to it.
    if (message == WM_KEYDOWN && wparam == VK_F10) return;
    // A held notice starts to time out once the player acts after it appeared.
    if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) release_held_message();
}

void toggle_attack_mode() {
    // A machine that waits for another machine's side has no attack to switch: its keys leave the
    // toggle as its player set it, so that its own next turn does not begin with attacks off.
    if ((game_state.flags & GF_NETWORK) && !(game_state.flags2 & GF2_LOCAL_TURN)) return;
    attack_toggle = attack_toggle ? 0 : 1;
    attack_rebind = 1;
    right_button_down = 0;
    track_pointer_again();
}

void on_key_up(uintptr_t vk) {
    if (vk == VK_SHIFT) shift_down = 0;
    if ((vk == VK_UP || vk == VK_DOWN) && up_down_handler) stop_key_repeat();
}

void on_mouse_move(intptr_t lparam) {
    last_pointer_lparam = lparam;
    mouse_x = unsigned_low(lparam);
    mouse_y = unsigned_high(lparam);
    idle_pending |= IDLE_POINTER_MOVED;
    mark_cursor_dirty();
}

void on_text_field_mouse_move(intptr_t lparam) {
    last_pointer_lparam = lparam;
    mouse_x = unsigned_low(lparam);
    mouse_y = unsigned_high(lparam);
    mark_cursor_dirty();
    Rect empty;
    present_screen(&empty);
}

void on_left_down(intptr_t lparam) { click(lparam, HS_LEFT_DOWN, &Widget::on_left_down); }
void on_left_up(intptr_t lparam) { click(lparam, HS_LEFT_UP, &Widget::on_left_up); }
void on_right_down(intptr_t lparam) { click(lparam, HS_RIGHT_DOWN, &Widget::on_right_down); }

void on_right_up(intptr_t lparam) {
    mouse_x = signed_low(lparam);
    mouse_y = signed_high(lparam);
    stop_view_scroll();
    right_button_down = 0;
    if (!(game_state.flags & GF_STRATEGIC_MAP)) map_screen_port().track_view_mouse(current_view);
}

void hover_dispatch() {
    Widget* w = widget_at_pointer(HS_ENTER | HS_LEAVE | HS_MOVE);
    if (hovered_widget && hovered_widget != w) {
        Widget* old = hovered_widget;
        if (old->on_leave) old->on_leave(old);
        hovered_widget = nullptr;
    }
    if (!w) return;
    if (w != hovered_widget) {
        if (w->on_enter) w->on_enter(w);
        hovered_widget = w;
    }
    if (w->on_move) {
        w->value = static_cast<int32_t>(last_pointer_lparam);
        w->on_move(w);
    }
}

void clear_hovered_widget() { hovered_widget = nullptr; }

void on_pointer_left_window() {
    // A move not dispatched yet would enter what the pointer has left.
    idle_pending &= ~IDLE_POINTER_MOVED;
    if (Widget* old = hovered_widget) {
        hovered_widget = nullptr;
        if (old->on_leave) old->on_leave(old);
    }
    // Whatever the widget's own leave did, nothing scrolls on by a position the pointer has left.
    stop_dir_scroll();
    stop_view_scroll();
}

int attack_off_at(int hex) {
    return attack_toggle && !attack_rebind && hex >= 0 && hex == attack_bound_hex ? 1 : 0;
}

int attack_toggled_off(int hex) {
    if (attack_rebind) {
        attack_bound_hex = hex;
        attack_rebind = 0;
        return attack_toggle;
    }
    if (hex == attack_bound_hex) return attack_toggle;
    attack_bound_hex = -1;
    attack_toggle = 0;
    return 0;
}

void reset_input_state() {
    mouse_x = mouse_y = 0;
    shift_down = right_button_down = right_double_click = 0;
    hovered_widget = nullptr;
    attack_toggle = 0;
    attack_bound_hex = -1;
    attack_rebind = 0;
    up_down_handler = nullptr;
    page_handler = nullptr;
    left_right_handler = nullptr;
    repeat_value = 1;
    last_pointer_lparam = 0;
    last_hover_check = 0;
}

// ---------------------------------------------------------------------------------------------
// The idle processing

void win_ev_idle() {
    Rect r;
    bool present = false;
    if (idle_pending & IDLE_POINTER_MOVED) {
        hover_changed = 0;
        hover_dispatch();
        if (hover_changed) {
            r = Rect{0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
            present = true;
        }
        last_hover_check = tick_count();
        idle_pending &= ~IDLE_POINTER_MOVED;
    }
    if (cursor_pointer_changed()) present = true;

    if (idle_pending & IDLE_KEY_REPEAT) {
        set_event_timer_period(9, 60);
        if (!up_down_handler || up_down_handler(repeat_value) == 0) {
            stop_key_repeat();
        } else {
            // The other pending work waits for the next pass.
            idle_pending &= ~IDLE_KEY_REPEAT;
            return;
        }
    }
    if (idle_pending & IDLE_DIR_SCROLL) {
        // The direction scroll that reached the view's edge stops its own timer.
        if (map_screen_port().scroll_view_step(current_view, 0, repeat_value) != 0) {
            stop_dir_scroll();
        } else {
            idle_pending &= ~IDLE_DIR_SCROLL;
            trace_point(__FILE__, __LINE__);
            update_screen();
            return;
        }
    }
    if (idle_pending & IDLE_DRAG_SCROLL) {
        if (map_screen_port().scroll_view_step(current_view, 1, 0) != 0) {
            stop_view_scroll();
        } else {
            idle_pending &= ~IDLE_DRAG_SCROLL;
            trace_point(__FILE__, __LINE__);
            update_screen();
            return;
        }
    }

    const bool animate = !right_button_down || tick_count() - last_hover_check > 100;
    if (!animate) {
        stop_ticker_timer();
    } else {
        Rect view_rect;
        auto grow_by_view = [&] {
            map_screen_port().get_view_rect(current_view, view_rect);
            rect_union(r, view_rect);
            present = true;
        };
        const Rect message_line{23, 431, 535, 457};
        if (idle_pending & IDLE_CARET) {
            text_field_blink_caret();
            rect_union(r, Rect{0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1});
            present = true;
        }
        if (idle_pending & IDLE_BLINK) {
            map_screen_port().blink_unit_labels(current_view, 0);
            grow_by_view();
        }
        if (idle_pending & IDLE_OVERLAY_ANIMATION) {
            map_screen_port().animate_cell_overlays(current_view, 0);
            grow_by_view();
        }
        if (idle_pending & IDLE_CYCLE_OVERLAYS) {
            map_screen_port().step_cycling_overlays(current_view, 0);
            grow_by_view();
        }
        if (idle_pending & IDLE_TICKER) {
            map_screen_port().message_ticker_step(0);
            rect_union(r, message_line);
            present = true;
        }
        if (idle_pending & IDLE_MESSAGE_EXPIRY) {
            map_screen_port().clear_message();
            rect_union(r, message_line);
            present = true;
        }
    }
    if (present) present_screen(&r);
    idle_pending = 0;
}
