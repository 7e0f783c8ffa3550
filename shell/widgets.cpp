/*
 * Lays out and draws a screen's array of widgets and turns their mouse handlers into hot spots.
 * activate_screen makes an array the current one, resets what the former screen left running and
 * hands over to draw_widget_list, which draws in array order and then registers the hot spots. A
 * widget placed relative to another has that one drawn first by recursion, so a reference may
 * point ahead in the array. The drawn mark links these steps: the list clears it, drawing sets it
 * to 'D', and a marked widget keeps its place and size when draw_widget draws it again alone.
 */
#include "shell/widgets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/hotspots.h"
#include "shell/input.h"
#include "shell/screen.h"
#include "shell/ai_port.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/game_state.h"

namespace {

// Lays out and draws one widget; `depth` bounds chains of relative references, so that a widget
// array whose references form a loop cannot recurse without end.
void draw_at(Widget* widgets, int position, int count, int depth) {
    if (!widgets || position < 0 || position >= count) return;
    Widget& w = widgets[position];
    int frame = -1;
    if (!w.no_shape) {
        if (!widget_shape(w) && !w.shape_path) report_exception(3080);
        // A state outside 0 to 5 falls back to entry 0, which keeps the index inside the six
        // frames.
        const int state = (w.state >= 0 && w.state < 6) ? w.state : 0;
        frame = w.frames[state];
        if (w.shape && !w.shape->has_frame(frame)) {
            stream_printf(main_log, "Shape number too big: shape file = %s, shape num = %d\n",
                          w.shape_path ? w.shape_path : "", frame);
            report_exception(69);
            frame = -1; // the picture is left out; the text and the hot spot stay
        }
    }
    // Size and place are worked out on the first drawing after the mark was cleared. A later
    // change of state swaps the picture but not the box, so widgets laid out against this one
    // still fit.
    if (w.drawn != 'D') {
        if (!w.no_shape && w.shape && frame >= 0) {
            // The size comes packed, width in the high 16 bits and height in the low: 0x00500014
            // is 80 by 20.
            const int32_t size = shape_frame_size(w.shape, frame);
            w.width = static_cast<int16_t>(size >> 16);
            w.height = static_cast<int16_t>(size & 0xFFFF);
        }
        if (w.layout != LAYOUT_ABSOLUTE) {
            // The mark is set at the very end of drawing, so it can't reveal a loop; the depth
            // does. Two widgets that refer to each other (count 2) go through depths 0, 1 and 2
            // and are stopped at 3.
            if (w.ref_index < 0 || w.ref_index >= count || w.ref_index == position || depth > count) {
                // A reference outside the array cannot be laid out against: the widget stays put.
                report_exception(3772);
            } else {
                Widget& ref = widgets[w.ref_index];
                // The reference's box must be final before it is used below. The list loop later
                // finds it marked and passes over it.
                if (ref.drawn != 'D') draw_at(widgets, w.ref_index, count, depth + 1);
                switch (w.layout) {
                case LAYOUT_LEFT_OF:
                    // Here and in LAYOUT_ABOVE the offset is a gap that pushes away from the
                    // reference: with ref.x 200, width 50 and dx 10 the widget starts at 140,
                    // leaving 10 free pixels between them.
                    w.x = static_cast<int16_t>(ref.x - w.width - w.dx);
                    w.y = static_cast<int16_t>(ref.y + w.dy);
                    break;
                case LAYOUT_RIGHT_OF:
                    w.x = static_cast<int16_t>(ref.x + ref.width + w.dx);
                    w.y = static_cast<int16_t>(ref.y + w.dy);
                    break;
                case LAYOUT_ABOVE:
                    w.x = static_cast<int16_t>(ref.x + w.dx);
                    w.y = static_cast<int16_t>(ref.y - w.height - w.dy);
                    break;
                case LAYOUT_BELOW:
                    w.x = static_cast<int16_t>(ref.x + w.dx);
                    w.y = static_cast<int16_t>(ref.y + ref.height + w.dy);
                    break;
                case LAYOUT_OFFSET:
                    w.x = static_cast<int16_t>(ref.x + w.dx);
                    w.y = static_cast<int16_t>(ref.y + w.dy);
                    break;
                default: break;
                }
            }
        }
    }
    // clear_rect's right and bottom are one past the last pixel: the widget's own rectangle only.
    if (!w.no_clear) clear_rect(w.x, w.y, w.x + w.width, w.y + w.height);
    // The order is clear, picture, text, so the text lies on top. A frame of -1, set above for a
    // missing frame, skips only the picture.
    if (!w.no_shape && w.shape && frame >= 0) draw_shape(&screen_viewport, w.shape, frame, w.x, w.y);
    if (w.text && w.clip_text) {
        // Nothing at all when the widget has no box yet.
        const Viewport field{screen_viewport.bitmap, screen_viewport.left + w.x, screen_viewport.top + w.y,
                             screen_viewport.left + w.x + w.width - 1, screen_viewport.top + w.y + w.height - 1};
        // The field already starts at the widget's corner, so the text is drawn at 0,0 in it; its
        // right and bottom edges are the last pixels inside, hence the -1.
        draw_widget_text(&w, &field, 0, 0);
    } else if (w.text) {
        draw_widget_text(&w, &screen_viewport, w.x, w.y);
    }
    w.drawn = 'D';
}

} // namespace

// A null result isn't remembered: with no shape held, each call asks the cache again. A pointer
// from an older cache generation is replaced without being read.
ShapeFile* widget_shape(Widget& w) {
    if (w.shape && w.shape_generation == shape_cache_generation) return w.shape;
    w.shape = w.shape_path ? get_shape(w.shape_path) : nullptr;
    w.shape_generation = shape_cache_generation;
    return w.shape;
}

void draw_widget(Widget* widgets, int position, int count) { draw_at(widgets, position, count, 0); }

void draw_widget_text(Widget* w, const Viewport* viewport, int x, int y) {
    if (!w || !w->text) return;
    const uint8_t* colours = plain_colors;
    if (w->font != font2 && w->font != font3) {
        // text_colors is shared, so the ink has to be set anew before each text that uses it.
        // Widgets in font2 or font3 take plain_colors and ignore text_colour.
        text_colors[TEXT_INK] = w->text_colour;
        colours = text_colors;
    }
    const int line_height = font_height(w->font);
    int cx = x + w->text_dx, cy = y + w->text_dy;
    // Each line is drawn from a copy, so the widget's text (often a literal) is never written.
    const char* p = w->text;
    for (;;) {
        const char* end = std::strchr(p, '\n');
        const std::string line = end ? std::string(p, end) : std::string(p);
        if (!line.empty()) draw_text(viewport, cx, cy, w->font, line.c_str(), colours);
        if (!end) break;
        // Empty lines draw nothing but still take their height: with a line height of 10, "A\n\nB"
        // puts A at 0 and B at 24.
        cy += line_height + 2;
        p = end + 1;
    }
}

void draw_widget_list(Widget* widgets, int count, int present) {
    if (!widgets || count <= 0) return;
    for (int i = 0; i < count; ++i)
        if (widgets[i].magic != WIDGET_MAGIC) report_exception(3772);
    // All marks are cleared before the first widget is drawn; otherwise a reference further on
    // could still be marked from the last drawing and lend its old place.
    for (int i = 0; i < count; ++i) widgets[i].drawn = 0;
    for (int i = 0; i < count; ++i)
        if (widgets[i].drawn != 'D') draw_widget(widgets, i, count);
    // Hot spots are taken from the boxes that drawing has just worked out, so they can't be
    // registered earlier. They are in place before the page is presented.
    register_widget_hotspots(widgets, count);
    if (present) {
        trace_point(__FILE__, __LINE__);
        update_screen();
    }
    // The second check, under its own number, catches a widget overwritten while the list was
    // drawn.
    for (int i = 0; i < count; ++i)
        if (widgets[i].magic != WIDGET_MAGIC) report_exception(3771);
}

// The old hot spots go even when the array is null, which leaves the screen with none.
void register_widget_hotspots(Widget* widgets, int count) {
    hotspots_clear();
    if (!widgets) return;
    for (int i = 0; i < count; ++i) {
        Widget& w = widgets[i];
        int mask = 0;
        if (w.on_left_down) mask |= HS_LEFT_DOWN;
        if (w.on_left_up) mask |= HS_LEFT_UP;
        if (w.on_right_down) mask |= HS_RIGHT_DOWN;
        if (w.on_enter) mask |= HS_ENTER;
        if (w.on_leave) mask |= HS_LEAVE;
        if (w.on_move) mask |= HS_MOVE;
        if (!mask) continue;
        w.hotspot_mask = static_cast<int16_t>(mask);
        // The hot spot covers the picture where it is drawn (its box lies at the frame's origin
        // offset) and the frame's whole cell from the widget's corner: a message box drawn on a
        // full-screen frame takes a release anywhere on the screen, and its button's press lies
        // inside it.
        int x1 = w.x, y1 = w.y, x2 = w.x + w.width - 1, y2 = w.y + w.height - 1;
        if (!w.no_shape && widget_shape(w)) {
            const int frame = w.frames[(w.state >= 0 && w.state < 6) ? w.state : 0];
            if (w.shape->has_frame(frame) && w.width > 0 && w.height > 0) {
                const int32_t origin = shape_frame_origin(w.shape, frame);
                const int32_t dims = shape_frame_dims(w.shape, frame);
                const int ox = shape_high(origin), oy = shape_low(origin);
                // The result is the smallest box around both areas, corners included. With x 0, an
                // origin offset of 100, width 80 and a cell 640 wide, it runs from 0 to the larger
                // of 179 and 639.
                x1 = std::min(w.x + ox, static_cast<int>(w.x));
                y1 = std::min(w.y + oy, static_cast<int>(w.y));
                x2 = std::max({w.x + ox + w.width - 1, w.x + shape_high_u(dims) - 1, static_cast<int>(w.x)});
                y2 = std::max({w.y + oy + w.height - 1, w.y + shape_low_u(dims) - 1, static_cast<int>(w.y)});
            }
        }
        hotspots_add(x1, y1, x2, y2, w.hotspot_value, mask);
    }
}

void activate_screen(Widget* widgets, int count, int present, int clear) {
    // The null test comes first, so widgets[0] is read only from a real array. After the report a
    // null array counts as empty, and draw_widget_list returns at once.
    if (!widgets || count <= 0 || widgets[0].magic != WIDGET_MAGIC) report_exception(3770);
    current_widgets = widgets;
    current_widget_count = widgets ? count : 0;
    // Hover, timers and the message flag are reset before anything is drawn, so the new page
    // starts without state carried over from the old one.
    clear_hovered_widget();
    stop_ticker_timer();
    stop_message_timeout();
    game_state.flags &= ~GF_MESSAGE_LINE;
    if (clear && screen_bitmap.pixels)
        std::memset(screen_bitmap.pixels, 0, static_cast<size_t>(platform::SCREEN_BYTES));
    draw_widget_list(widgets, count, present);
    current_sm = nullptr;
}

void activate_screen_cleared(Widget* widgets, int count, int present) { activate_screen(widgets, count, present, 1); }

void reset_ai_state() {
    ai_port().ai_purch_reset();
    ai_port().ai_util_reset();
}
