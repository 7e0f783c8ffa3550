/*
 * Keeps up to NOTICE_LINES wrapped lines of text and lays them, in a framed box, over the page at
 * the moment it goes to the screen. Posting or closing changes the lines, rebuilds the joined text
 * and presents the box's rectangle again; the drawing itself happens in notice_present_draw, which
 * first saves the page's pixels. Each draw that returns true has to be followed by
 * notice_present_restore before the page is drawn on again. A running text field holds the box
 * back without losing its lines.
 */
#include "shell/notice.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/fonts.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "shell/text_field.h"
#include "shell/widgets.h"

namespace {

constexpr const char* BOX_SHAPES = "shapes\\popup.shp";
constexpr const char* BUTTON_SHAPES = "shapes\\screens.shp";
constexpr int OK_FRAME = 51, OK_X = 292, OK_Y = 270;
// The text stands right of the emblem's well (empty: a notice comes from no side), above the OK
// button.
constexpr int TEXT_LEFT = 180, TEXT_RIGHT = 520, TEXT_MIDDLE = 232;

// The wrapped lines, oldest at the front. The joined text below is derived from them, so whatever
// changes the lines has to rebuild or clear it too.
std::deque<std::string> lines;
std::string joined;
// The pixels of the page under the box while it is drawn for a present.
std::vector<uint8_t> saved_under;
// Valid while drawn_for_present is set: the restore uses this rectangle and does not work the
// bounds out again, so it matches the saved pixels even if the box has changed since.
Rect saved_rect;
bool drawn_for_present = false;
// A press that closed the box: its release is taken too (1 left, 2 right, 0 none).
int release_to_take = 0;

void join_lines() {
    joined.clear();
    for (const std::string& l : lines) {
        if (!joined.empty()) joined += '\n';
        joined += l;
    }
}

// Cuts a notice into lines that fit the box, at spaces where it can.
std::vector<std::string> wrap(const std::string& text) {
    return wrap_text(font3, text, TEXT_RIGHT - TEXT_LEFT);
}

// A frame's origin and size each pack two numbers, horizontal in the high half and vertical in the
// low half. Rect edges are inclusive, hence the -1: a frame 20 wide at left 10 ends at 29. A
// missing shape or frame leaves the rectangle as it was.
void grow_by_frame(Rect& r, ShapeFile* shape, int frame, int x, int y) {
    if (!shape || !shape->has_frame(frame)) return;
    const int32_t origin = shape_frame_origin(shape, frame), size = shape_frame_size(shape, frame);
    const int left = x + shape_high(origin), top = y + shape_low(origin);
    const Rect drawn{left, top, left + shape_high(size) - 1, top + shape_low(size) - 1};
    rect_union(r, drawn);
}

// Everything the box draws on, on the screen.
Rect box_bounds() {
    Rect r = NOTICE_BOX;
    grow_by_frame(r, get_shape(BOX_SHAPES), 0, 0, 0);
    grow_by_frame(r, get_shape(BUTTON_SHAPES), OK_FRAME, OK_X, OK_Y);
    // The bounds are used to index the work surface row by row, so they must not reach past the
    // screen's edges.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, platform::SCREEN_WIDTH - 1);
    r.bottom = std::min(r.bottom, platform::SCREEN_HEIGHT - 1);
    return r;
}

// Inclusive edges: rectangles that share a single row or column of pixels do meet.
bool meets(const Rect& a, const Rect& b) {
    return !rect_is_empty(a) && !rect_is_empty(b) && a.left <= b.right && b.left <= a.right && a.top <= b.bottom &&
           b.top <= a.bottom;
}

void draw_box(const Viewport* vp) {
    if (ShapeFile* box = get_shape(BOX_SHAPES); box && box->has_frame(0)) draw_shape(vp, box, 0, 0, 0);
    if (ShapeFile* buttons = get_shape(BUTTON_SHAPES); buttons && buttons->has_frame(OK_FRAME))
        draw_shape(vp, buttons, OK_FRAME, OK_X, OK_Y);
    if (!font3 || joined.empty()) return;
    Widget text{};
    text.font = font3;
    text.text = joined.c_str();
    const int step = font_height(font3) + 2;
    const int count = static_cast<int>(lines.size());
    // The block of lines is centred on TEXT_MIDDLE. With a font 12 high the step is 14, so three
    // lines take 42 and start at 232 - 21 = 211.
    draw_widget_text(&text, vp, TEXT_LEFT, TEXT_MIDDLE - count * step / 2);
}

// The box is on the page: it holds lines and no text field runs, which it would cover.
bool box_up() {
    return !lines.empty() && !text_field_running();
}

// Draws nothing itself. It works after a close as well: with no lines left the box is not drawn,
// and the same rectangle shows the bare page.
void present_box() {
    if (!screen_bitmap.pixels || text_field_running()) return;
    const Rect r = box_bounds();
    present_screen(&r);
}

} // namespace

void post_notice(const char* text) {
    if (!text) return;
    for (std::string& line : wrap(text))
        lines.push_back(std::move(line));
    // The limit counts wrapped lines, not notices: three lines held and a new notice of two make
    // five, so the oldest goes. A notice that wraps to more than four lines loses its own
    // beginning.
    while (static_cast<int>(lines.size()) > NOTICE_LINES)
        lines.pop_front();
    join_lines();
    present_box();
}

void notice_field_ended() {
    if (!lines.empty()) present_box();
}

bool notice_shown() {
    return box_up();
}

bool notice_holds(const char* text) {
    if (!text || !box_up()) return false;
    // A notice cut into lines is found whole too.
    std::string spaced = joined;
    // Wrapping may have put a line break where the caller's text has a space. The unchanged text
    // is searched as well, for a caller whose text contains the break itself.
    std::replace(spaced.begin(), spaced.end(), '\n', ' ');
    return std::strstr(spaced.c_str(), text) != nullptr || std::strstr(joined.c_str(), text) != nullptr;
}

const char* notice_text() {
    return joined.c_str();
}

void close_notice() {
    if (lines.empty()) return;
    lines.clear();
    join_lines();
    present_box();
}

void reset_notice() {
    lines.clear();
    joined.clear();
    drawn_for_present = false;
    release_to_take = 0;
}

bool notice_present_draw(Rect& r) {
    // The last test matters most: a second draw before the restore would save the box's own pixels
    // as if they were the page.
    if (!box_up() || !screen_bitmap.pixels || drawn_for_present) return false;
    const Rect bounds = box_bounds();
    if (!meets(r, bounds)) return false;
    // The surface holds one byte per pixel, and max_x is its last column, so a row is max_x + 1
    // bytes.
    const int pitch = screen_bitmap.max_x + 1;
    const int width = bounds.right - bounds.left + 1;
    saved_under.resize(static_cast<size_t>(width) * static_cast<size_t>(bounds.bottom - bounds.top + 1));
    for (int y = bounds.top; y <= bounds.bottom; ++y)
        std::memcpy(&saved_under[static_cast<size_t>(y - bounds.top) * width],
                    screen_bitmap.pixels + static_cast<size_t>(y) * pitch + bounds.left, static_cast<size_t>(width));
    saved_rect = bounds;
    drawn_for_present = true;
    draw_box(&screen_viewport);
    // The caller presents r, so it must cover the whole box even when just a corner of it was
    // touched.
    rect_union(r, bounds);
    return true;
}

void notice_present_restore() {
    if (!drawn_for_present) return;
    // Cleared before the surface is checked, so that a surface that has gone does not block later
    // draws.
    drawn_for_present = false;
    if (!screen_bitmap.pixels) return;
    const int pitch = screen_bitmap.max_x + 1;
    const int width = saved_rect.right - saved_rect.left + 1;
    for (int y = saved_rect.top; y <= saved_rect.bottom; ++y)
        std::memcpy(screen_bitmap.pixels + static_cast<size_t>(y) * pitch + saved_rect.left,
                    &saved_under[static_cast<size_t>(y - saved_rect.top) * width], static_cast<size_t>(width));
}

void notice_draw_over(const Viewport* vp) {
    if (box_up() && vp) draw_box(vp);
}

bool notice_takes_input(uint32_t message, intptr_t lparam) {
    switch (message) {
    case platform::WM_LBUTTONDOWN:
    case platform::WM_RBUTTONDOWN: {
        if (!box_up()) return false;
        // The position is packed as x in the low 16 bits and y in the next 16: 0x00C80078 is x
        // 120, y 200, which lies inside NOTICE_BOX. The whole panel answers, not just the OK
        // button.
        const int x = static_cast<int>(lparam & 0xFFFF), y = static_cast<int>((lparam >> 16) & 0xFFFF);
        const Rect& box = NOTICE_BOX;
        if (x < box.left || x > box.right || y < box.top || y > box.bottom) return false;
        release_to_take = message == platform::WM_LBUTTONDOWN ? 1 : 2;
        close_notice();
        return true;
    }
    case platform::WM_LBUTTONUP:
    case platform::WM_RBUTTONUP:
        // With nothing pending the value is 0 and matches neither button, so ordinary releases
        // pass through. The position is not checked: the release is taken even if the mouse has
        // left the box.
        if (release_to_take != (message == platform::WM_LBUTTONUP ? 1 : 2)) return false;
        release_to_take = 0;
        return true;
    default:
        return false;
    }
}
