#include "shell/surfaces.h"

#include <algorithm>
#include <cstring>

#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/notice.h"
#include "shell/pump.h"
#include "shell/unseen_pages.h"

using platform::DisplayResult;

namespace {

// Bounds the retry loops: the display answers "still drawing" or "lost" only for a moment, and a
// display that keeps failing must not hang the game.
constexpr int MAX_TRIES = 100;

void log_result(DisplayResult r) {
    stream_printf(main_log, "ddrval = %s\n", ddraw_error_name(r));
    if (main_log) main_log->flush();
}

// Waits while the back buffer's last blit is still running; other failures are logged and reported.
void wait_for_blit(int code) {
    for (int i = 0; i < MAX_TRIES; ++i) {
        const DisplayResult r = platform::blt_status();
        if (r == platform::DDERR_WASSTILLDRAWING) continue;
        if (r != platform::DD_OK) {
            log_result(r);
            report_exception(code);
        }
        return;
    }
}

void wait_for_flip(int code) {
    for (int i = 0; i < MAX_TRIES; ++i) {
        const DisplayResult r = platform::flip_status();
        if (r == platform::DDERR_WASSTILLDRAWING) continue;
        if (r != platform::DD_OK) {
            log_result(r);
            report_exception(code);
        }
        return;
    }
}

// Runs a display operation, restoring lost surfaces and retrying while the display is busy.
template <typename Op>
DisplayResult with_retries(Op op) {
    DisplayResult r = platform::DDERR_GENERIC;
    for (int i = 0; i < MAX_TRIES; ++i) {
        r = op();
        if (r == platform::DDERR_SURFACELOST) {
            restore_surfaces();
            continue;
        }
        if (r == platform::DDERR_WASSTILLDRAWING) continue;
        return r;
    }
    return r;
}

// A rectangle of the work surface (right and bottom one past the end) clipped to the screen.
platform::PixelRect clipped(int left, int top, int right, int bottom) {
    platform::PixelRect r;
    r.left = std::max(left, 0);
    r.top = std::max(top, 0);
    r.right = std::min(right, platform::SCREEN_WIDTH);
    r.bottom = std::min(bottom, platform::SCREEN_HEIGHT);
    return r;
}

void fill(int left, int top, int right, int bottom, int colour, int code, bool raw_value) {
    wait_for_blit(3575);
    const platform::PixelRect r = clipped(left, top, right, bottom);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const DisplayResult res =
        with_retries([&] { return platform::fill_work(r, static_cast<uint8_t>(colour)); });
    if (res != platform::DD_OK) {
        if (raw_value) stream_printf(main_log, "ddrval = %x\n", static_cast<unsigned>(res));
        else stream_printf(main_log, "ddrval = %s\n", ddraw_error_name(res));
        report_exception(code);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rectangles

void rect_set_empty(Rect& r) { r = Rect{1, 1, 0, 0}; }
void rect_copy(Rect& dst, const Rect& src) { dst = src; }
bool rect_is_empty(const Rect& r) { return r.right < r.left || r.bottom < r.top; }

void rect_union(Rect& target, const Rect& source) {
    if (rect_is_empty(source)) return;
    if (rect_is_empty(target)) {
        target = source;
        return;
    }
    target.left = std::min(target.left, source.left);
    target.top = std::min(target.top, source.top);
    target.right = std::max(target.right, source.right);
    target.bottom = std::max(target.bottom, source.bottom);
}

// ---------------------------------------------------------------------------------------------
// Screen bitmap

// Whether a present was left out since the screen was last presented whole.
static bool whole_owed = false;

int setup_back_buffer() {
    uint8_t* pixels = platform::work_pixels();
    if (!pixels) return 1;
    screen_bitmap = Bitmap{pixels, platform::SCREEN_PITCH - 1, platform::SCREEN_HEIGHT - 1, 0, 0};
    screen_viewport = Viewport{&screen_bitmap, 0, 0, platform::SCREEN_WIDTH - 1, platform::SCREEN_HEIGHT - 1};
    rect_set_empty(last_present_rect);
    flip_page = 0;
    whole_owed = false;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Presenting

void present_screen(const Rect* r) {
    // A page nobody sees is not presented; the first page presented after it is presented whole, on
    // both pages of the flip, since the skipped ones changed what lies under any rectangle.
    if (pages_unseen) {
        whole_owed = true;
        return;
    }
    slog_draw();
    trace_present();
    Rect work;
    if (r) work = *r;
    const Rect whole{screen_viewport.left, screen_viewport.top, screen_viewport.right, screen_viewport.bottom};
    const bool pay_whole = whole_owed;
    whole_owed = false;
    if (pay_whole) last_present_rect = whole;
    rect_union(work, last_present_rect);
    // A notice's box lies over the page, under the pointer.
    const bool notice_drawn = notice_present_draw(work);
    const bool cursor_drawn = cursor_present_draw(flip_page, work);
    if (rect_is_empty(work)) return;

    // A rectangle reaching past the screen is clipped to it; the blit ends one past the last pixel.
    const platform::PixelRect blit = clipped(work.left, work.top, work.right + 1, work.bottom + 1);
    wait_for_blit(3575);
    wait_for_flip(3574);
    if (blit.left < blit.right && blit.top < blit.bottom) {
        const DisplayResult res = with_retries([&] {
            ++blt_count;
            return platform::blt_work_to_back(blit);
        });
        if (res != platform::DD_OK) {
            stream_printf(main_log, "r.left=%d r.top=%d r.right=%d r.bottom=%d\n", blit.left, blit.top, blit.right,
                          blit.bottom);
            log_result(res);
            if (cursor_drawn) cursor_present_restore(flip_page);
            if (notice_drawn) notice_present_restore();
            exit_game();
        }
    }
    if (cursor_drawn) cursor_present_restore(flip_page);
    if (notice_drawn) notice_present_restore();
    flip_page ^= 1;
    flip_screen();
    if (r) last_present_rect = *r;
    else rect_set_empty(last_present_rect);
    // The other page of the flip is owed the whole screen too.
    if (pay_whole) last_present_rect = whole;
}

void present_viewport(const Viewport* vp) {
    if (!vp) {
        report_exception(3176);
        return;
    }
    const Rect r{vp->left, vp->top, vp->right, vp->bottom};
    present_screen(&r);
}

void update_screen() { present_viewport(&screen_viewport); }

void flip_screen() {
    wait_for_blit(3575);
    wait_for_flip(3574);
    const DisplayResult res = with_retries([] {
        platform::wait_for_vertical_blank();
        return platform::flip();
    });
    if (res != platform::DD_OK) {
        log_result(res);
        report_exception(512);
    }
}

// ---------------------------------------------------------------------------------------------
// Fills and scrolling

void clear_rect(int left, int top, int right, int bottom) { fill(left, top, right, bottom, 0, 510, true); }

void fill_rect(int left, int top, int right, int bottom, int colour) {
    fill(left, top, right, bottom, colour, 3020, false);
}

void fill_viewport(const Viewport* vp, int colour) {
    if (!vp || !vp->bitmap || !vp->bitmap->pixels) return;
    const Bitmap& b = *vp->bitmap;
    const int left = std::max(vp->left, 0), top = std::max(vp->top, 0);
    const int right = std::min(vp->right, b.max_x), bottom = std::min(vp->bottom, b.max_y);
    if (right < left || bottom < top) return;
    const size_t pitch = static_cast<size_t>(b.max_x) + 1;
    for (int y = top; y <= bottom; ++y)
        std::memset(b.pixels + static_cast<size_t>(y) * pitch + left, colour, static_cast<size_t>(right - left + 1));
}

void clear_screen() {
    fill_viewport(&screen_viewport, 0);
    present_viewport(&screen_viewport);
}

void scroll_viewport(const Viewport* vp, int dx, int dy) {
    wait_for_blit(3575);
    if (!vp) {
        report_exception(3181);
        return;
    }
    if (!screen_bitmap.pixels || pages_unseen) return;
    // Only the part of the viewport that lies on the screen is moved.
    const int left = std::max(vp->left, 0), top = std::max(vp->top, 0);
    const int right = std::min(vp->right, screen_bitmap.max_x), bottom = std::min(vp->bottom, screen_bitmap.max_y);
    int src_left, src_right, dst_left, dst_right, src_top, src_bottom, dst_top, dst_bottom;
    if (dx > 0) {
        src_left = left, src_right = right - dx, dst_left = left + dx, dst_right = right;
    } else {
        src_left = left - dx, src_right = right, dst_left = left, dst_right = right + dx;
    }
    if (dy > 0) {
        src_top = top, src_bottom = bottom - dy, dst_top = top + dy, dst_bottom = bottom;
    } else {
        src_top = top - dy, src_bottom = bottom, dst_top = top, dst_bottom = bottom + dy;
    }
    if (src_bottom - src_top != dst_bottom - dst_top) report_exception(983);
    if (src_right - src_left != dst_right - dst_left) report_exception(984);
    // An offset as large as the viewport leaves nothing to move.
    if (src_right < src_left || src_bottom < src_top) return;
    const size_t width = static_cast<size_t>(src_right - src_left + 1);
    const size_t pitch = static_cast<size_t>(screen_bitmap.max_x) + 1;
    uint8_t* px = screen_bitmap.pixels;
    auto move_row = [&](int row) {
        std::memmove(px + static_cast<size_t>(dst_top + row) * pitch + dst_left,
                     px + static_cast<size_t>(src_top + row) * pitch + src_left, width);
    };
    const int rows = src_bottom - src_top + 1;
    if (src_top < dst_top)
        for (int row = rows - 1; row >= 0; --row) move_row(row); // the picture moves down: bottom row first
    else
        for (int row = 0; row < rows; ++row) move_row(row);
}

// ---------------------------------------------------------------------------------------------
// Surface loss and reports

void restore_surfaces() {
    stream_printf(main_log, "**************** Surfaces lost! ****************\n");
    if (main_log) main_log->flush();
    trace_line("Surface", 158);
    if (platform::restore_surface(platform::SURFACE_PRIMARY) != platform::DD_OK) report_exception(2004);
    if (platform::restore_surface(platform::SURFACE_BACK) != platform::DD_OK) report_exception(2005);
    if (platform::restore_surface(platform::SURFACE_WORK) != platform::DD_OK) report_exception(2006);
}

const char* ddraw_error_name(int32_t result) {
    // Padded to one column, as the log shows them.
    switch (result) {
    case platform::DD_OK: return "DD_OK                           ";
    case platform::DDERR_SURFACELOST: return "DDERR_SURFACELOST               ";
    case platform::DDERR_WASSTILLDRAWING: return "DDERR_WASSTILLDRAWING           ";
    case platform::DDERR_INVALIDPARAMS: return "DDERR_INVALIDPARAMS             ";
    case platform::DDERR_INVALIDRECT: return "DDERR_INVALIDRECT               ";
    case platform::DDERR_GENERIC: return "DDERR_GENERIC                   ";
    case platform::DDERR_OUTOFMEMORY: return "DDERR_OUTOFMEMORY               ";
    case platform::DDERR_UNSUPPORTED: return "DDERR_UNSUPPORTED               ";
    case platform::DDERR_NOTINITIALIZED: return "DDERR_NOTINITIALIZED            ";
    default: return "???";
    }
}

void reset_blt_count() { blt_count = 0; }

void log_blt_count() {
    stream_printf(main_log, "BltCount = %d\n", blt_count);
    if (main_log) main_log->flush();
}
