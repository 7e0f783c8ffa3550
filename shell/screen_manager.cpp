#include "shell/screen_manager.h"

#include <vector>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/screen.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"
#include "shell/pump.h"

namespace {
std::vector<uint8_t> save_buffer(platform::SCREEN_BYTES);
bool save_buffer_taken = false;

void redraw(ScreenSM* screen, Widget* w) {
    if (screen && w) draw_widget(screen->widgets, w->index, screen->widget_count);
}

// Whether a press or a release is ignored now: inside a pump step, unless the current screen is the
// one named to take its own presses there.
bool presses_held() {
    return busy_latch && !(current_sm && current_sm == screen_taking_presses_in_pump);
}
} // namespace

int SM_left_btn_down(Widget* widget) {
    if (presses_held()) return 0;
    guarded(9118, "SM_left_btn_down", [&] {
        if (!current_sm) report_exception(3777);
        if (!widget) report_exception(3778);
        // Without a screen or a widget there is nothing to press.
        if (!current_sm || !widget) return;
        ScreenSM* screen = current_sm;
        screen->current = widget;
        screen->pressed = nullptr;
        screen->left_btn_down(widget->value);
        trace_point(__FILE__, __LINE__);
        update_screen();
        screen->current = nullptr;
    });
    return 0;
}

int SM_btn_up(Widget* widget) {
    if (presses_held()) return 0;
    if (!current_sm) {
        report_exception(3787);
        return 0;
    }
    if (!current_sm->pressed) return 0;
    guarded(9117, "SM_btn_up", [&] {
        if (!widget) report_exception(3788);
        else if (widget->magic != WIDGET_MAGIC) report_exception(3625);
        ScreenSM* screen = current_sm;
        Widget* pressed = screen->pressed;
        redraw(screen, pressed);
        screen->current = pressed;
        screen->btn_up(pressed->value);
        trace_point(__FILE__, __LINE__);
        update_screen();
        // btn_up may have switched screens: clear the screen that took the press.
        if (!screen->hold) {
            screen->current = nullptr;
            screen->pressed = nullptr;
        }
    });
    return 0;
}

int SM_move_in(Widget* widget) {
    if (!current_sm) report_exception(3783);
    if (!widget) report_exception(3784);
    if (!current_sm || !widget) return 0;
    current_sm->current = widget;
    if (Widget* help = current_sm->help_widget) {
        help->text = current_sm->help_text(widget->value);
        redraw(current_sm, help);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

int SM_move_out(Widget* widget) {
    if (!current_sm) report_exception(3785);
    if (!widget) report_exception(3786);
    if (!current_sm) return 0;
    if (Widget* help = current_sm->help_widget) {
        help->text = nullptr;
        redraw(current_sm, help);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

uint8_t* take_save_buffer() {
    if (save_buffer_taken) {
        // A second taker would overwrite the first one's picture.
        report_exception(3775);
        return nullptr;
    }
    save_buffer_taken = true;
    return save_buffer.data();
}

void release_save_buffer() {
    if (!save_buffer_taken) report_exception(3453);
    save_buffer_taken = false;
}
