/*
 * Turns constant tables of widget rows into live widget arrays and holds the release bookkeeping
 * and drawing arithmetic that screens share. Building resets each widget, so a screen's own
 * handlers and values, or those taken from the main screen, have to be set afterwards. The frame
 * helpers test the shape file and frame first, so a missing picture draws nothing and measures 0.
 */
#include "screens/screen_kit.h"

#include "shell/fonts.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screen_manager.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"

WidgetCallbacks framework_callbacks() {
    return {SM_left_btn_down, SM_btn_up, SM_move_in, SM_move_out};
}

void build_widget_table(const WidgetSpec* specs, int count, Widget* out, const WidgetCallbacks& callbacks) {
    for (int i = 0; i < count; ++i) {
        const WidgetSpec& s = specs[i];
        Widget& w = out[i];
        // Drops whatever the widget held, so fields the row doesn't set, such as the unused
        // position pair below, start from their defaults.
        w = Widget{};
        w.index = static_cast<int16_t>(i);
        w.hotspot_value = static_cast<int16_t>(i);
        w.layout = s.layout;
        w.ref_index = s.ref;
        if (s.layout == LAYOUT_ABSOLUTE) {
            w.x = s.x;
            w.y = s.y;
        } else {
            w.dx = s.x;
            w.dy = s.y;
        }
        w.shape_path = s.shape;
        w.no_shape = s.shape ? 0 : 1;
        w.width = s.width;
        w.height = s.height;
        w.frames[0] = s.frame;
        // A second frame of 0 means none was given: frame 5 with frame2 0 shows 5 in both states.
        w.frames[1] = s.frame2 ? s.frame2 : s.frame;
        w.no_clear = s.no_clear;
        w.font = s.font == WF_FONT1 ? font1 : s.font == WF_FONT3 ? font3 : nullptr;
        w.text_colour = s.colour;
        w.text_dx = s.text_dx;
        w.text_dy = s.text_dy;
        w.clip_text = s.clip_text;
        if (s.handlers & WH_PRESS) w.on_left_down = callbacks.press;
        if (s.handlers & WH_RELEASE) w.on_left_up = callbacks.release;
        if (s.handlers & WH_HOVER) {
            w.on_enter = callbacks.enter;
            w.on_leave = callbacks.leave;
        }
        w.value = s.value;
    }
}

bool DeferredRelease::run() {
    // A release with only one half set is dropped as a whole, so no half stays behind for the next
    // press.
    if (!widget || !action) {
        clear();
        return false;
    }
    // Cleared before the action runs: an action that switches screens or stores a new release
    // is not undone afterwards.
    Widget* w = widget;
    void (*a)(Widget*) = action;
    clear();
    a(w);
    return true;
}

bool screen_input_open() {
    return busy_latch == 0;
}

void draw_frame_at(ShapeFile* shapes, int frame, int x, int y) {
    if (!shapes || !shapes->has_frame(frame)) return;
    draw_shape(&screen_viewport, shapes, frame, x, y);
}

int frame_width(const ShapeFile* shapes, int frame) {
    if (!shapes || !shapes->has_frame(frame)) return 0;
    // The size packs width in the high 16 bits and height in the low 16: 0x00490021 is 73 wide and
    // 33 high. The unsigned cast keeps the shift from spreading a sign bit.
    return static_cast<int>(static_cast<uint32_t>(shape_frame_size(shapes, frame)) >> 16);
}

int frame_height(const ShapeFile* shapes, int frame) {
    if (!shapes || !shapes->has_frame(frame)) return 0;
    return static_cast<int>(shape_frame_size(shapes, frame) & 0xFFFF);
}

void draw_frame_centred(ShapeFile* shapes, int frame, int left, int top, int right, int bottom) {
    if (!shapes || !shapes->has_frame(frame)) return;
    // The + 1 counts both inclusive corners: left 10 and right 19 span 10 pixels, so a frame 4
    // wide starts at 13. A larger frame starts before the left edge.
    const int x = left + (right - left + 1 - frame_width(shapes, frame)) / 2;
    const int y = top + (bottom - top + 1 - frame_height(shapes, frame)) / 2;
    draw_shape(&screen_viewport, shapes, frame, x, y);
}

int centre_offset(int width, const Font* font, const char* text) {
    if (!font || !text) return 0;
    const int offset = (width - text_width(font, text)) / 2;
    // A text wider than the space starts at its left edge: width 100 with a text of 120 gives -10,
    // returned as 0.
    return offset > 0 ? offset : 0;
}

void redraw_widget(Widget* widgets, int count, Widget* widget) {
    if (!widgets || !widget) return;
    // The subtraction gives an index only when the widget lies in this same array.
    const int position = static_cast<int>(widget - widgets);
    if (position < 0 || position >= count) return;
    draw_widget(widgets, position, count);
}

void take_main_map_handlers(Widget* items, int last, bool right_button) {
    // All or nothing: unless the main screen has a widget numbered `last`, no handler changes.
    // Widget 0 and the left-up handlers are left alone.
    if (!main_sm || !main_sm->widgets || main_sm->widget_count <= last) return;
    for (int i = 1; i <= last; ++i) {
        const Widget& m = main_sm->widgets[i];
        Widget& w = items[i];
        w.on_left_down = m.on_left_down;
        if (right_button) w.on_right_down = m.on_right_down;
        w.on_enter = m.on_enter;
        w.on_leave = m.on_leave;
        w.on_move = m.on_move;
    }
}
