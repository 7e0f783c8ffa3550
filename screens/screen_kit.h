// What the front-end screens share: widget arrays built from tables, the deferred release of the
// screens whose buttons carry their own press handler, the input gate of a game screen's mouse
// callbacks, and small drawing helpers over the screen's work surface.
#pragma once

#include <cstdint>

#include "shell/widgets.h"

struct ShapeFile;
struct Font;

// Which callbacks a widget of a table gets.
enum WidgetHandlers : uint16_t {
    WH_NONE = 0,
    WH_RELEASE = 1 << 0, // left up: the screen framework's SM_btn_up, or the table's own release
    WH_PRESS = 1 << 1,   // left down: SM_left_btn_down, or the table's own press
    WH_HOVER = 1 << 2,   // enter and leave: SM_move_in / SM_move_out, or the table's own
};

// Which of the shell's fonts a widget's text uses.
enum WidgetFont : uint8_t { WF_NONE = 0, WF_FONT1 = 1, WF_FONT3 = 3 };

// One row of a screen's widget table.
struct WidgetSpec {
    int32_t value = 0;                // command value (0 = none)
    int16_t layout = LAYOUT_ABSOLUTE; // position: absolute or relative to `ref`
    int16_t ref = 0;                  // the reference widget's index
    int16_t x = 0, y = 0;             // absolute position, or dx / dy of the layout
    const char* shape = nullptr;      // shape file; null: no picture (the size below is kept)
    int16_t frame = 0, frame2 = 0;    // state 0 and state 1 frames
    int16_t width = 0, height = 0;    // size of a widget without a picture
    uint16_t handlers = WH_NONE;
    uint8_t no_clear = 0;
    uint8_t font = WF_NONE;
    uint8_t colour = 0;
    int16_t text_dx = 0, text_dy = 0;
    uint8_t clip_text = 0; // the text stays inside the widget's box (a help line)
};

// The callbacks a table's handler flags stand for; the defaults are the screen framework's.
struct WidgetCallbacks {
    WidgetCallback press = nullptr;
    WidgetCallback release = nullptr;
    WidgetCallback enter = nullptr;
    WidgetCallback leave = nullptr;
};
WidgetCallbacks framework_callbacks();

// A screen laid over the main screen's map: its widgets 1..`last` (the edge strips and the map
// area) take the main screen's mouse handlers, so scrolling and clicking the map act as there;
// without `right_button` the widgets keep their own right-button handler.
void take_main_map_handlers(Widget* items, int last, bool right_button = true);

// Fills `out[0..count)` from the table: index and hot-spot value, position and layout, shape and
// frames, font and text placement, callbacks. Widgets stay undrawn (laid out when first drawn).
void build_widget_table(const WidgetSpec* specs, int count, Widget* out, const WidgetCallbacks& callbacks);

// A press stores its button and the action its release runs; the release anywhere over the screen
// runs it once. Screens whose buttons carry their own press handler share this.
struct DeferredRelease {
    Widget* widget = nullptr;
    void (*action)(Widget*) = nullptr;

    void store(Widget* pressed, void (*release)(Widget*)) {
        widget = pressed;
        action = release;
    }
    // Runs the stored action with its widget, once; false when nothing was stored.
    bool run();
    void clear() {
        widget = nullptr;
        action = nullptr;
    }
};

// Whether a mouse callback of a screen may act now: not while the pump's one-message step runs.
bool screen_input_open();

// Draws a frame of a shape file at a screen position (nothing for a missing file or frame).
void draw_frame_at(ShapeFile* shapes, int frame, int x, int y);
// Draws a frame centred in a rectangle (inclusive corners).
void draw_frame_centred(ShapeFile* shapes, int frame, int left, int top, int right, int bottom);
// Width and height of a frame; 0 for a missing one.
int frame_width(const ShapeFile* shapes, int frame);
int frame_height(const ShapeFile* shapes, int frame);
// The x offset that centres a text in a width, measured in the font it is drawn in.
int centre_offset(int width, const Font* font, const char* text);
// Redraws one widget of the current screen's array and presents the screen.
void redraw_widget(Widget* widgets, int count, Widget* widget);
