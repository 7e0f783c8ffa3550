// Widgets: the elements of a screen. A screen is an array of widgets, a full-screen background
// first; each says where it is (absolutely or relative to another widget of the array), what it
// shows (a shape frame, text, or both) and which mouse events it wants.
#pragma once

#include <cstdint>

struct ShapeFile;
struct Font;
struct Viewport;

constexpr uint32_t WIDGET_MAGIC = 0x15DF0127u;

enum WidgetLayout : int16_t {
    LAYOUT_ABSOLUTE = 0,
    LAYOUT_LEFT_OF = 1,
    LAYOUT_RIGHT_OF = 2,
    LAYOUT_ABOVE = 3,
    LAYOUT_BELOW = 4,
    LAYOUT_OFFSET = 5,
};

struct Widget;
using WidgetCallback = int (*)(Widget* widget);

struct Widget {
    uint32_t magic = WIDGET_MAGIC;
    int16_t index = 0;
    int16_t hotspot_value = 0;
    int16_t x = 0, y = 0;
    int16_t width = 0, height = 0;
    int16_t layout = LAYOUT_ABSOLUTE;
    int16_t ref_index = 0;
    int16_t dx = 0, dy = 0;
    // The picture's file, looked up through the shape cache from `shape_path` when first drawn;
    // read it through widget_shape, which looks it up again once the cache has been emptied.
    ShapeFile* shape = nullptr;
    const char* shape_path = nullptr;
    int32_t shape_generation = -1; // the cache's generation `shape` was taken in
    uint8_t no_shape = 0;
    uint8_t no_clear = 0;
    int8_t state = 0;
    int16_t frames[6] = {};
    const Font* font = nullptr;
    const char* text = nullptr;
    uint8_t text_colour = 0;
    int16_t text_dx = 0, text_dy = 0;
    // The text is drawn only inside the widget's own box (a field whose text may be longer than it,
    // such as a screen's help line): what stands past the box would stay on the page when the field
    // is drawn again with a shorter text.
    uint8_t clip_text = 0;
    WidgetCallback on_left_down = nullptr;
    WidgetCallback on_left_up = nullptr;
    WidgetCallback on_right_down = nullptr;
    WidgetCallback on_enter = nullptr;
    WidgetCallback on_leave = nullptr;
    WidgetCallback on_move = nullptr;
    int32_t value = 0;
    uint8_t drawn = 0;
    int16_t hotspot_mask = 0;
};

// The widget list of the active screen.
inline Widget* current_widgets = nullptr;
inline int current_widget_count = 0;

// The widget's picture file: the one it holds while the shape cache has not been emptied since it
// was taken, else the file of its path again (null when it has none). A widget never draws from a
// file the cache has freed.
ShapeFile* widget_shape(Widget& widget);

// The widget at a position of the active list, or null when the position lies outside it.
Widget* current_widget_at(int position);

void draw_widget(Widget* widgets, int position, int count);
void draw_widget_text(Widget* widget, const Viewport* viewport, int x, int y);
void draw_widget_list(Widget* widgets, int count, int present);
void register_widget_hotspots(Widget* widgets, int count);
void activate_screen(Widget* widgets, int count, int present, int clear);
void activate_screen_cleared(Widget* widgets, int count, int present);
// Resets the computer players' state (start-up and each new world).
void reset_ai_state();
