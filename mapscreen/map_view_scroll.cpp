// Scrolling by pixels with clamping at the map's edges, the drag and its glide, the hex under a
// point, and the moves of the scroll position that bring hexes on screen.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "mapscreen/map_view_draw.h"

#include "mapscreen/hover.h"
#include "mapscreen/status_fields.h"
#include "shell/diagnostics.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/records.h"

namespace {

// Guards the cell array for the view moves below: a null view, a view without cells and an index
// outside 0..cell_count-1 all fail here.
bool index_ok(const tactical_map* view, int i) {
    return view && view->cells && i >= 0 && i < view->cell_count;
}

// Steps 1 to 5 of the clamping for one axis. `first` and `offset` are the scroll position along
// it, `step` the cell step, `low` the largest offset kept (30 for columns, 0 for rows) and
// `high` the most negative one.
void clamp_axis(int32_t& first, int32_t& offset, int step, int last_first, int low, int high, int& edge) {
    // Whole steps in the offset become columns or rows, and the picture's place stays the same.
    // With step 40, first 5 and offset 90, first becomes 3 and the remainder below leaves 10. For
    // rows (low 0) that 10 is then traded for one more row: first 2, offset -30, and 3 x 40 - 30
    // is still 90.
    first -= offset / step;
    // A shift by one step can put `first` on an edge, so the edge tests run again after it. The
    // bound ends the loop should high..low be narrower than a step, where the two shifts would
    // undo each other forever.
    for (int guard = 0; guard < 8; ++guard) {
        if (first < 1) {
            first = 1;
            offset = 0;
            edge = 1;
            return;
        }
        // At the first position a positive offset would pull the picture past the map's start, so
        // it is dropped and reported as an edge.
        if (first == 1 && offset > 0) {
            offset = 0;
            edge = 1;
            return;
        }
        if (first > last_first) {
            // On a map smaller than the view last_first can be below 1; the position then stays
            // pinned at 1.
            first = std::max(1, last_first);
            offset = 0;
            edge = 1;
            return;
        }
        if (first == last_first && offset < 0) {
            offset = 0;
            edge = 1;
            return;
        }
        // The remainder keeps the offset's sign, so a negative offset stays negative and is
        // compared with `high`.
        offset %= step;
        if (offset > low) {
            offset -= step;
            first -= 1;
        } else if (offset < high) {
            offset += step;
            first += 1;
        } else {
            return;
        }
    }
}

// Scroll positions handed out by save_view_position and restore_view_position for the world's
// per-player slots; they live for the whole run.
std::deque<ViewPosition>& position_pool() {
    // A deque, because adding at its end leaves pointers to the earlier records valid; a vector
    // would move them when it grows.
    static std::deque<ViewPosition> pool;
    return pool;
}

ViewPosition* new_position() {
    return &position_pool().emplace_back();
}

// For any view but the space map's this is false without asking the game query.
bool unexplored_space(const tactical_map* view, int i) {
    return is_space_view(view) && game_query.hex_unexplored(i);
}

// Judges by the marks and places the last drawing left in the cells, not by the present scroll
// position, so a move that has not been drawn yet does not count. The index must have been checked
// already. With a view 400 high and cells 50 high, a cell at screen_y 350 passes, but fails when
// strict_bottom is set.
bool passes_test(const tactical_map* view, int i, bool strict_bottom) {
    if (!view->in_view || view->in_view[i] != IN_VIEW_MARK) return false;
    const tactical_hex& c = view->cells[i];
    const int bottom = view_height(view) - view->cell_height;
    return c.screen_x >= 0 && c.screen_y >= 0 && c.screen_x <= view_width(view) - view->cell_width &&
           (strict_bottom ? c.screen_y < bottom : c.screen_y <= bottom);
}

} // namespace

// Adds the step to the offsets, clamps both axes, then either shifts the pixels and draws the
// uncovered strips or draws the whole view.
void scroll_map_view(tactical_map* view, int dx, int dy) {
    MapViewState& s = map_view_state;
    if (!view) {
        s.last_scroll_hover_hex = -1;
        return;
    }
    // Both steps are divisors in clamp_axis.
    if (view->column_step <= 0 || view->cell_height <= 0) return;
    int edge = 0;
    view->scroll_x += dx;
    view->scroll_y += dy;
    clamp_axis(view->first_column, view->scroll_x, view->column_step, view->last_first_column, view->hex_side,
               -view->hex_side, edge);
    clamp_axis(view->first_row, view->scroll_y, view->cell_height, view->last_first_row, 0, -(view->cell_height - 1),
               edge);
    if (view != current_view) {
        trace_point(__FILE__, __LINE__);
        report_exception(3752);
    }
    const int w = view_width(view), h = view_height(view);
    // After clamping the picture has moved by something other than (dx, dy), so shifting the old
    // pixels would misplace them and the whole view is drawn.
    if (edge) {
        s.edge_hit = 1;
        int hex = -1;
        if (screen_to_hex(view, mouse_x, mouse_y, &hex) == 0) {
            // Pushing on against the edge comes here at every step; the hex is described only when
            // it changes.
            if (hex != s.last_scroll_hover_hex) {
                const tactical_hex& c = view->cells[hex];
                map_screen_port().show_hex_info(hex, 0);
                mainscr_set_hex_info(hex, c.terrain_code, c.column, c.row, 0);
                s.last_scroll_hover_hex = hex;
            }
        } else {
            s.last_scroll_hover_hex = -1;
        }
        draw_map_view(view, 0, 0, 0, 0);
    } else if (std::abs(dx) >= w || std::abs(dy) >= h || !map_view_pixels_shown()) {
        // A shift of the whole rectangle or more keeps no pixel: the view is drawn anew. A view
        // that is not on the page shown moves none of the page's pixels.
        draw_map_view(view, 0, 0, 0, 0);
    } else {
        scroll_viewport(&view->viewport, dx, dy);
        // The corners enclose the pixels that the shift kept. In a 600 x 400 view, dx 12 and dy -5
        // keep (12, 0)-(600, 395), leaving a strip at the left and one at the bottom to draw.
        // Shifts of a full width or height were taken out above, so the right and bottom values
        // stay above 0 and cannot be mistaken for the redraw-all call.
        draw_map_view(view, dx > 0 ? dx : 0, dy > 0 ? dy : 0, dx > 0 ? w : w + dx, dy > 0 ? h : h + dy);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    // The next drag step is measured from here; without this each step would add the earlier
    // movement again.
    s.last_x = mouse_x;
    s.last_y = mouse_y;
}

// Must run when a drag begins: it sets the point the first step is measured from and empties the
// ring, so that a glide does not follow the previous drag.
void start_view_drag() {
    MapViewState& s = map_view_state;
    s.last_x = mouse_x;
    s.last_y = mouse_y;
    s.last_dx = s.last_dy = 0;
    for (int k = 0; k < 5; ++k)
        s.ring_x[k] = s.ring_y[k] = 0;
    s.ring_position = 0;
}

int track_view_mouse(tactical_map* view) {
    MapViewState& s = map_view_state;
    if (!view) {
        // Clears the scroll's own hover hex too, so both reports start afresh even if the pointer
        // is still on the same hex.
        scroll_map_view(nullptr, 0, 0);
        s.last_hover_hex = -1;
        return 0;
    }
    if (right_button_down) {
        const int dx = mouse_x - s.last_x, dy = mouse_y - s.last_y;
        // A pointer at rest enters no zeros in the ring, so the glide follows the last five real
        // movements.
        if (dx == 0 && dy == 0) return 0;
        s.last_dx = dx;
        s.last_dy = dy;
        s.ring_x[s.ring_position] = dx;
        s.ring_y[s.ring_position] = dy;
        s.ring_position = (s.ring_position + 1) % 5;
        scroll_map_view(view, dx, dy);
        return 1;
    }
    int hex = -1;
    if (screen_to_hex(view, mouse_x, mouse_y, &hex) != 0) {
        // Forgetting the hex here makes a return to the same hex count as new.
        s.last_hover_hex = -1;
    } else if (hex != s.last_hover_hex && hex < view->cell_count) {
        const tactical_hex& c = view->cells[hex];
        mouse_over_hex(hex, c.terrain_code, c.column, c.row);
        hover_changed = 1;
        s.last_hover_hex = hex;
    }
    return 0;
}

int scroll_view_step(tactical_map* view, int glide, int direction) {
    MapViewState& s = map_view_state;
    // scroll_map_view only ever sets this flag, so it is cleared first and then tells whether this
    // one step met an edge.
    s.edge_hit = 0;
    if (!view) return 1;
    if (glide) {
        // The sums are not divided by five: only their direction matters, as the step's length is
        // fixed below.
        int sx = 0, sy = 0;
        for (int k = 0; k < 5; ++k) {
            sx += s.ring_x[k];
            sy += s.ring_y[k];
        }
        const int sign_x = sx < 0 ? -1 : 1, sign_y = sy < 0 ? -1 : 1;
        sx = std::abs(sx);
        sy = std::abs(sy);
        // A drag at least five times longer along one axis glides along that axis only.
        if (sx > sy && sy != 0 && sx / sy > 4)
            sy = 0;
        else if (sx <= sy && sx != 0 && sy / sx > 4)
            sx = 0;
        int step_x = 0, step_y = 0;
        if (sy != 0) {
            // Scales the direction to a length of 12 pixels. Sums of 30 and 40 give q 0.75 and k
            // 9.6, so the step is 7 by 9 after truncation.
            const double q = static_cast<double>(sx) / sy, k = 12.0 / std::sqrt(q * q + 1.0);
            step_x = static_cast<int>(k * q);
            step_y = static_cast<int>(k);
        } else if (sx != 0) {
            // Reached when sy is 0, so the division goes by sx: q is 0 and the step is 12 by 0.
            const double q = static_cast<double>(sy) / sx, k = 12.0 / std::sqrt(q * q + 1.0);
            step_x = static_cast<int>(k);
            step_y = static_cast<int>(k * q);
        } else {
            return 0;
        }
        if (step_x == 0 && step_y == 0) return 1;
        scroll_map_view(view, sign_x * step_x, sign_y * step_y);
        return s.edge_hit;
    }
    switch (direction) {
    case 1:
        scroll_map_view(view, 0, -12);
        break;
    case 2:
        scroll_map_view(view, 0, 12);
        break;
    case 3:
        scroll_map_view(view, -12, 0);
        break;
    case 4:
        scroll_map_view(view, 12, 0);
        break;
    default:
        // An unknown direction scrolls nothing and answers like an edge.
        return 1;
    }
    return s.edge_hit;
}

// Estimates a column and row by division, then picks, among the drawn cells around them, the one
// whose centre is nearest to the point.
int screen_to_hex(const tactical_map* view, int x, int y, int* hex) {
    if (hex) *hex = -1;
    if (!view || !view->cells || !view->in_view || view->column_step <= 0 || view->cell_height <= 0) return -1;
    x -= view->screen_left;
    y -= view->screen_top;
    // One less than the column whose left edge lies at or before x, so the search from c - 1 to c
    // + 1 covers that column and two to its left, whose cells may reach over it. With step 44,
    // scroll_x 0, first_column 3 and x 100, c is 4 and columns 3 to 5 are tried.
    const int c = (x - view->scroll_x) / view->column_step + view->first_column - 1;
    if (c < 0 || c >= view->columns) return -1;
    // The reference cell (column c, the first row) lies where the drawing put that row; computing
    // it keeps maps with fewer rows than the scroll position names pickable.
    const int ref_y = view->scroll_y + ((c & 1) ? 0 : view->centre_y);
    const int r = (y - ref_y) / view->cell_height + view->first_row;
    int best = -1;
    long best_d = 0;
    for (int cc = c - 1; cc <= c + 1; ++cc) {
        if (cc < 0 || cc >= view->columns) continue;
        for (int rr = r - 1; rr <= r + 1; ++rr) {
            if (rr < 0 || rr >= view->rows) continue;
            // Cells are stored column by column.
            const int i = cc * view->rows + rr;
            // Cells left out of the last drawing hold no current screen place.
            if (view->in_view[i] != IN_VIEW_MARK) continue;
            const tactical_hex& cell = view->cells[i];
            // Only the height is tested; sideways the nearest centre decides between overlapping
            // columns.
            if (y < cell.screen_y || y > cell.screen_y + view->cell_height) continue;
            const long ddx = x - (cell.screen_x + view->centre_x), ddy = y - (cell.screen_y + view->centre_y);
            const long d = ddx * ddx + ddy * ddy;
            // On equal distance the cell met first stays: the left column, then the upper row.
            if (best < 0 || d < best_d) {
                best = i;
                best_d = d;
            }
        }
    }
    if (best < 0) return -1;
    if (hex) *hex = best;
    return 0;
}

void center_view_on_hex(tactical_map* view, int i, int only_if_off) {
    if (!index_ok(view, i)) {
        report_exception(776);
        return;
    }
    if (unexplored_space(view, i)) return;
    if (only_if_off && passes_test(view, i, true)) return;
    const tactical_hex& c = view->cells[i];
    // Column 20 with 10 visible columns gives 15, or last_first_column if that is smaller. The
    // inner max keeps the upper bound from falling below 1, which std::clamp does not allow.
    view->first_column = std::clamp(c.column - view->visible_columns / 2, 1, std::max(1, view->last_first_column));
    view->first_row = std::clamp(c.row - view->visible_rows / 2, 1, std::max(1, view->last_first_row));
    view->scroll_x = view->scroll_y = 0;
}

void center_view_on_selection(tactical_map* view, int only_if_off) {
    if (!view || view->selection < 0) return;
    if (unexplored_space(view, view->selection)) return;
    center_view_on_hex(view, view->selection, only_if_off);
}

// Moves the position only as far as needed instead of centring. The result 1 says that a position
// was set, even if to the value it had.
int ensure_hex_visible(tactical_map* view, int i) {
    if (!index_ok(view, i)) {
        report_exception(777);
        return 0;
    }
    if (unexplored_space(view, i) || passes_test(view, i, false)) return 0;
    const int c = view->cells[i].column, r = view->cells[i].row;
    int moved = 0;
    auto set_column = [&](int v) { view->first_column = v, view->scroll_x = 0, moved = 1; };
    auto set_row = [&](int v) { view->first_row = v, view->scroll_y = 0, moved = 1; };
    if (c < view->first_column) set_column(c);
    if (r < view->first_row) set_row(r);
    // Puts the hex in the last visible column: column 25 with 12 visible gives 14, so 14 to 25
    // show.
    if (c > view->first_column + view->visible_columns - 1) set_column(c - view->visible_columns + 1);
    if (r > view->first_row + view->visible_rows - 2) set_row(r - view->visible_rows + 1);
    // Near the map's far edge the last full page is shown, whatever the steps above chose.
    if (c > view->last_first_column) set_column(view->last_first_column);
    if (r > view->last_first_row) set_row(view->last_first_row);
    // The drawing starts at column and row 1 at the least (column and row 0 show at the edge).
    view->first_column = std::max(1, view->first_column);
    view->first_row = std::max(1, view->first_row);
    return moved;
}

int bring_hexes_into_view(tactical_map* view, int a, int b) {
    if (!index_ok(view, a)) {
        report_exception(774);
        return 0;
    }
    if (!index_ok(view, b)) {
        report_exception(775);
        return 0;
    }
    if (unexplored_space(view, a) && unexplored_space(view, b)) return 0;
    if (passes_test(view, a, true) && passes_test(view, b, true)) return 0;
    int moved = 0;
    auto adjust = [&](int i) {
        const int c = view->cells[i].column, r = view->cells[i].row;
        auto set_column = [&](int v) { view->first_column = v, view->scroll_x = 0, moved = 1; };
        auto set_row = [&](int v) { view->first_row = v, view->scroll_y = 0, moved = 1; };
        if (c < view->first_column) set_column(c);
        if (r < view->first_row) set_row(r);
        // Unlike ensure_hex_visible, this makes the hex's column the first one, which leaves room
        // to its right for the other hex.
        if (c > view->first_column + view->visible_columns - 1) set_column(c);
        if (r > view->visible_rows + view->first_row - 2) set_row(r - 1);
        if (c > view->last_first_column) set_column(view->last_first_column);
        if (r > view->last_first_row) set_row(view->last_first_row);
    };
    // Moving for b can push a out again, hence the second round. With 10 visible columns from 1, a
    // in column 8 and b in 12, b sets 12, a sets 8, and then both fit. If they are too far apart,
    // b comes last and wins.
    adjust(a);
    adjust(b);
    adjust(a);
    adjust(b);
    view->first_column = std::max(1, view->first_column);
    view->first_row = std::max(1, view->first_row);
    return moved;
}

// Takes the position as given, without clamping; the next scroll_map_view brings it within the
// map.
void set_view_origin(tactical_map* view, int column, int row) {
    if (!view) return;
    view->first_column = column;
    view->first_row = row;
    view->scroll_x = view->scroll_y = 0;
}

ViewPosition* save_view_position(tactical_map* view, ViewPosition* pos) {
    // The new record belongs to the pool, so the caller keeps the pointer but must not delete it.
    if (!pos) pos = new_position();
    if (!pos) {
        report_exception(569);
        return nullptr;
    }
    if (!view) {
        report_exception(570);
        return pos;
    }
    pos->scroll_x = view->scroll_x;
    pos->scroll_y = view->scroll_y;
    pos->first_column = view->first_column;
    pos->first_row = view->first_row;
    return pos;
}

ViewPosition* restore_view_position(tactical_map* view, ViewPosition* pos) {
    if (!pos) return new_position();
    if (!view) {
        report_exception(572);
        return pos;
    }
    // A position kept from another map size, or read from a file, is kept within this map.
    view->scroll_x = pos->scroll_x;
    view->scroll_y = pos->scroll_y;
    // On a map smaller than the view the inner max leaves 1 as the only position.
    view->first_column = std::clamp(pos->first_column, 1, std::max(1, view->last_first_column));
    view->first_row = std::clamp(pos->first_row, 1, std::max(1, view->last_first_row));
    return pos;
}
