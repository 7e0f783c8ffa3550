/*
 * Puts the mouse pointer into the work surface for one present and takes it out again. A redraw
 * request makes cursor_draw sample the mouse once into live_cursor; each page then compares its
 * own remembered state with that, so both pages catch up although the first one clears the
 * request. cursor_init must come first, because it makes the cursors and sizes the save-under. A
 * cursor_draw that drew needs its cursor_restore before the next cursor_draw, which forgets the
 * saved area without putting it back.
 */
#include "shell/cursor.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"

namespace {

std::unique_ptr<ShapeFile> cursor_file;
// Whether the presentation draws the pointer: not until cursor_install().
bool cursor_installed = false;
std::vector<uint8_t> save_under;

void set_nothing_saved() {
    cursor_under_view = Viewport{nullptr, 1, 1, 0, 0};
}

// Corners are inclusive and cut to the screen. With the mouse at (2, 3), a hot spot of (5, 5) and
// a size of 16 by 16, left and top become 0, right 12 and bottom 13. Without a drawable cursor the
// mouse position is still kept, with serial 0 and an empty rectangle.
void update_live_cursor() {
    int mx = 0, my = 0;
    if (cursor_mouse_position) cursor_mouse_position(mx, my);
    live_cursor.mouse_x = mx;
    live_cursor.mouse_y = my;
    rect_set_empty(live_cursor.rect);
    live_cursor.serial = 0;
    const CursorShape* c = current_cursor;
    if (!c || c->width <= 0 || c->height <= 0) return;
    Rect r;
    r.left = std::max(mx - c->hot_x, 0);
    r.top = std::max(my - c->hot_y, 0);
    r.right = std::min(mx - c->hot_x + c->width - 1, platform::SCREEN_WIDTH - 1);
    r.bottom = std::min(my - c->hot_y + c->height - 1, platform::SCREEN_HEIGHT - 1);
    if (!rect_is_empty(r) && (r.right - r.left + 1 > cursor_max_width || r.bottom - r.top + 1 > cursor_max_height)) {
        // A cursor that was not measured into the save-under is not shown.
        report_exception(2002);
        return;
    }
    live_cursor.rect = r;
    live_cursor.serial = c->serial;
}

// The rectangle needs no comparing: it follows from the mouse position and the cursor that the
// serial names.
bool same_state(const CursorState& a, const CursorState& b) {
    return a.serial == b.serial && a.mouse_x == b.mouse_x && a.mouse_y == b.mouse_y;
}

// The state of the other flipping page: the one on screen while `page` is being drawn.
const CursorState* other_page(const CursorState& page) {
    if (&page == &cursor_pages[0]) return &cursor_pages[1];
    if (&page == &cursor_pages[1]) return &cursor_pages[0];
    return nullptr;
}

} // namespace

CursorShape make_cursor(const ShapeFile* shape, int frame) {
    CursorShape c;
    c.serial = cursor_serial_counter;
    // Serials start again at 1 after 999,999, since 0 stands for no cursor. A frame that is
    // refused below has used one up too.
    if (++cursor_serial_counter >= 1000000) cursor_serial_counter = 1;
    c.frame = frame;
    if (!shape || !shape->has_frame(frame)) {
        stream_printf(main_log, "Cursor shape number too big: shape num = %d max=%d\n", frame,
                      shape_frame_count(shape));
        report_exception(2001);
        return c;
    }
    c.shape = shape;
    const int32_t dims = shape_frame_dims(shape, frame);
    const int32_t hot = shape_frame_hotspot(shape, frame);
    c.width = shape_high_u(dims);
    c.height = shape_low_u(dims);
    c.hot_x = shape_high(hot);
    c.hot_y = shape_low(hot);
    return c;
}

void cursor_install() {
    cursor_installed = true;
}

void cursor_uninstall() {
    cursor_installed = false;
}

// Only the bit for a drawn pointer counts: a result of 2, where the pointer vanished from the
// page, answers false although r may have grown.
bool cursor_present_draw(int page, Rect& r) {
    return cursor_installed && (cursor_draw(cursor_pages[page & 1], r) & 1) != 0;
}

void cursor_present_restore(int) {
    if (cursor_installed) cursor_restore();
}

bool cursor_pointer_changed() {
    return cursor_installed && cursor_needs_redraw();
}

int cursor_init() {
    cursor_file = load_shape_file("shapes\\cursors.shp");
    CursorShape* cursors[5] = {&arrow_cursor, &space_attack_cursor, &ground_attack_cursor, &spare_cursor_3,
                               &spare_cursor_4};
    cursor_max_width = cursor_max_height = 0;
    for (int i = 0; i < 5; ++i) {
        *cursors[i] = make_cursor(cursor_file.get(), i);
        // Width and height are measured apart: cursors of 32 by 16 and 16 by 32 need room for 32
        // by 32.
        cursor_max_width = std::max(cursor_max_width, cursors[i]->width);
        cursor_max_height = std::max(cursor_max_height, cursors[i]->height);
    }
    // No more of a cursor than the screen holds is ever saved.
    cursor_max_width = std::min(cursor_max_width, platform::SCREEN_WIDTH);
    cursor_max_height = std::min(cursor_max_height, platform::SCREEN_HEIGHT);
    try {
        save_under.assign(static_cast<size_t>(cursor_max_width) * static_cast<size_t>(cursor_max_height), 0);
    } catch (const std::bad_alloc&) {
        report_exception(2002);
        // With both limits at 0, update_live_cursor refuses every cursor that would cover part of
        // the screen, so nothing is saved into the empty buffer.
        cursor_max_width = cursor_max_height = 0;
        save_under.clear();
    }
    cursor_save_bitmap = Bitmap{save_under.data(), cursor_max_width - 1, cursor_max_height - 1};
    cursor_save_view = Viewport{&cursor_save_bitmap, 0, 0, cursor_max_width - 1, cursor_max_height - 1};
    set_nothing_saved();
    cursor_install();
    return cursor_file ? 1 : 0;
}

void cursor_set(const CursorShape* cursor) {
    set_current_cursor(cursor);
}

// Installs the pointer too, so setting a cursor undoes an earlier cursor_uninstall. Only the
// address is kept: the cursor must stay alive while it is current.
void set_current_cursor(const CursorShape* cursor) {
    cursor_install();
    current_cursor = cursor;
    mark_cursor_dirty();
}

void mark_cursor_dirty() {
    cursor_redraw = true;
}

bool cursor_needs_redraw() {
    return cursor_redraw;
}

bool rects_overlap(const Rect& r, const CursorState& state) {
    const Rect& s = state.rect;
    if (rect_is_empty(r) || rect_is_empty(s)) return false;
    return r.left <= s.right && s.left <= r.right && r.top <= s.bottom && s.top <= r.bottom;
}

int cursor_draw(CursorState& page, Rect& r) {
    if (cursor_redraw) {
        update_live_cursor();
        cursor_redraw = false;
    }
    const bool changed = !same_state(page, live_cursor);
    if (changed) {
        // The old image on this page is overwritten and the new one shown.
        rect_union(r, page.rect);
        rect_union(r, live_cursor.rect);
        page = live_cursor;
    } else if (!rects_overlap(r, page)) {
        // This page's cursor image is still intact. But when the page on screen shows another
        // state (the cursor went back to what this page already shows, before the other page
        // caught up), this page must be shown all the same, or the screen would keep the stale
        // cursor until the next change.
        const CursorState* shown = other_page(page);
        // Say both pages show place A, page 0 is presented at B, and the pointer returns to A.
        // Page 1 then equals live_cursor but page 0 does not, so drawing goes on and the result
        // lacks the 2.
        if (!shown || same_state(*shown, live_cursor)) return 0;
        rect_union(r, shown->rect);
        rect_union(r, page.rect);
    }

    int drawn = 0;
    set_nothing_saved();
    const CursorShape* c = current_cursor;
    if (!rect_is_empty(page.rect) && c && c->shape) {
        const Rect& a = page.rect;
        const int32_t w = a.right - a.left + 1, h = a.bottom - a.top + 1;
        if (w <= cursor_max_width && h <= cursor_max_height) {
            cursor_under_view = Viewport{&screen_bitmap, a.left, a.top, a.right, a.bottom};
            cursor_save_bitmap = Bitmap{save_under.data(), w - 1, h - 1};
            cursor_save_view = Viewport{&cursor_save_bitmap, 0, 0, w - 1, h - 1};
            // The save must succeed before anything is drawn, or the covered pixels would be lost.
            // The pointer is placed relative to the saved area: with mouse x 2 and left 0 it goes
            // to 2, so a hot spot of 5 puts three columns outside, where they are cut off.
            if (copy_bitmap_rect(&cursor_under_view, 0, 0, &cursor_save_view, 0, 0, -1) == DRAW_OK) {
                // Drawn through the saved area itself, so that no pixel outside it can be touched
                // and left behind, whatever the frame's box.
                draw_shape(&cursor_under_view, c->shape, c->frame, page.mouse_x - a.left, page.mouse_y - a.top);
                drawn = 1;
            } else {
                set_nothing_saved();
            }
        }
    }
    return drawn + (changed ? 2 : 0);
}

void cursor_restore() {
    if (!cursor_under_view.bitmap || cursor_under_view.right < cursor_under_view.left ||
        cursor_under_view.bottom < cursor_under_view.top)
        return;
    copy_bitmap_rect(&cursor_save_view, 0, 0, &cursor_under_view, 0, 0, -1);
    // Makes a second call do nothing, instead of copying old pixels over newer drawing.
    set_nothing_saved();
}

// The cursors and views hold plain addresses into cursor_file and save_under, so all of them are
// cleared here along with their owners. The serial counter is left to run on.
void cursor_shutdown() {
    cursor_uninstall();
    current_cursor = nullptr;
    cursor_redraw = false;
    live_cursor = CursorState{};
    cursor_pages[0] = cursor_pages[1] = CursorState{};
    for (CursorShape* c :
         {&arrow_cursor, &space_attack_cursor, &ground_attack_cursor, &spare_cursor_3, &spare_cursor_4})
        *c = CursorShape{};
    cursor_file.reset();
    save_under.clear();
    save_under.shrink_to_fit();
    cursor_max_width = cursor_max_height = 0;
    cursor_save_bitmap = Bitmap{};
    cursor_save_view = Viewport{};
    set_nothing_saved();
}
