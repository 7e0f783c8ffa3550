/*
 * Shows the whole map scaled down to fit the map viewport and turns pointer positions on that
 * picture back into hexes. Opening it saves the player's view; drawing then walks the view over
 * the map in full-size tiles, renders each into a scratch buffer and stretches it onto the screen.
 * Drawing also stores the picture's bounds in overview_left, overview_right, overview_top and
 * overview_bottom, which clicks and hovering are measured against, so a picture has to be drawn
 * first. A click either centres the normal view on the hex and leaves, or plans a route for the
 * selected unit and draws the picture again.
 */
#include "mapscreen/strategic_map.h"

#include <algorithm>
#include <cstring>

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hover.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/route_planner.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/screen.h"
#include "shell/screen_manager.h"
#include "shell/screens_port.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"
#include "world/validation.h"

// Called through a pointer, so another planner can be put in its place; try_path_to_hex takes a
// result of zero or more as a route found.
RoutePlanner overview_route_planner = plan_route;

namespace {

// Bounds both tile loops, so that one picture takes at most 21 x 21 = 441 tiles.
constexpr int MAX_TILES_PER_SIDE = 21;
constexpr int TEXT_NO_PATH = 234;

// A rectangle of a bitmap that lies wholly inside it.
bool rect_inside(const Viewport& v) {
    // right and bottom are inclusive and max_x and max_y are the last valid indexes, hence <=
    // rather than <.
    return v.bitmap && v.bitmap->pixels && v.left >= 0 && v.top >= 0 && v.left <= v.right && v.top <= v.bottom &&
           v.right <= v.bitmap->max_x && v.bottom <= v.bitmap->max_y;
}

// The layout and the hit test leave out a border of one hex on each side, so three columns and
// rows are the least that leave one to show; this also keeps the later divisions by the row count
// away from zero.
bool view_usable(const tactical_map* view) {
    return view && view->cells && view->columns >= 3 && view->rows >= 3 && view->visible_columns >= 1 &&
           view->visible_rows >= 1 && view->column_step > 0 && view->cell_height > 0;
}

void open_overview(bool from_panel, bool navigation, Widget* widget) {
    // Has to come before the drawing, which moves the view's origin from tile to tile and does not
    // put it back.
    save_player_view();
    game_state.flags |= GF_STRATEGIC_MAP;
    // A navigation starts with no route planned: a plan left from an earlier one (of this unit or
    // another) is no destination chosen now, and Set Path stays greyed until one is.
    if (navigation && is_live_unit(game_state.selected_unit) && game_state.selected_unit->map)
        discard_planned_route(game_state.selected_unit->map);
    if (from_panel) {
        select_menu(navigation ? MENU_UNIT_GOTO_MODE : MENU_STRATEGIC_MAP_MODE);
        // The command panel's hook passes no widget: the menu is still selected then, but there is
        // no slot to take a help line from.
        if (widget) show_command_help(command_of_slot(widget->value));
        update_screen();
    }
    tactical_map* view = current_view;
    if (view) {
        // A toggle that returns 0 is followed by a second one, so the grid ends in its nonzero
        // state whichever state it started from.
        if (toggle_view_grid(view) == 0) toggle_view_grid(view);
        set_view_labels(view, 0);
    }
    stop_map_timers();
    // A null view is passed on as well; draw_strategic_map reports it.
    draw_strategic_map(view);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scaling

void init_row_scaler(RowScaler& s, uint32_t a, uint32_t b) {
    s.source_length = a;
    s.destination_length = b;
    // Equal lengths need no scaling, and a zero length must not reach the division below; in mode
    // 0 the shorter length is copied, which is nothing when one of them is zero.
    if (a == b || a == 0 || b == 0) {
        s.mode = 0;
        s.quotient = s.remainder = 0;
        return;
    }
    // Mode 1 enlarges and mode 2 shrinks. For 3 to 8 pixels, and for 8 to 3, the quotient is 2 and
    // the remainder 2.
    s.mode = a < b ? 1 : 2;
    const uint32_t larger = std::max(a, b), smaller = std::min(a, b);
    s.quotient = larger / smaller;
    s.remainder = larger % smaller;
}

// Scales one row with integer steps: the quotient is applied at each pixel and the remainder
// gathers in e, which adds one more step whenever it overflows. The destination must have room for
// destination_length bytes.
void scale_pixel_row(const RowScaler& s, const uint8_t* source, uint8_t* destination) {
    const uint32_t a = s.source_length, b = s.destination_length;
    if (s.mode == 0) {
        std::memcpy(destination, source, std::min(a, b));
        return;
    }
    // Starting at half the remainder spreads the extra steps evenly instead of pushing them
    // towards the end of the row.
    uint32_t e = s.remainder / 2;
    if (s.mode == 1) {
        // Each source pixel is repeated quotient times, or once more on a carry. The carries add
        // up to the remainder, so exactly b bytes are written: for 3 to 8, e starts at 1 and the
        // runs are 3, 2 and 3.
        for (uint32_t i = 0; i < a; ++i) {
            uint32_t n = s.quotient;
            e += s.remainder;
            if (e >= a) {
                ++n;
                e -= a;
            }
            std::memset(destination, source[i], n);
            destination += n;
        }
        return;
    }
    const uint8_t* p = source;
    // One source pixel is picked per destination pixel and the rest are skipped. For 8 to 3 the
    // picks are source pixels 0, 2 and 5.
    for (uint32_t i = 0; i < b; ++i) {
        destination[i] = *p;
        e += s.remainder;
        p += s.quotient;
        if (e > b) {
            e -= b;
            ++p;
        }
    }
}

// Copies a rectangle into one of another size, scaling columns through a RowScaler and rows with
// the same quotient and remainder stepping. Nothing is drawn if either rectangle leaves its
// bitmap. The two must not share pixels, since rows are copied with memcpy and source rows are
// read after destination rows were written.
void stretch_blit(const Viewport& source, const Viewport& destination) {
    if (!rect_inside(source) || !rect_inside(destination)) return;
    // Rows are stored without padding, so the pitch is the last column index plus one.
    const size_t source_pitch = static_cast<size_t>(source.bitmap->max_x) + 1;
    const size_t destination_pitch = static_cast<size_t>(destination.bitmap->max_x) + 1;
    const uint32_t sw = source.right - source.left + 1, sh = source.bottom - source.top + 1;
    const uint32_t dw = destination.right - destination.left + 1, dh = destination.bottom - destination.top + 1;
    const uint8_t* from = source.bitmap->pixels + source.top * source_pitch + source.left;
    uint8_t* to = destination.bitmap->pixels + destination.top * destination_pitch + destination.left;
    RowScaler scaler;
    init_row_scaler(scaler, sw, dw);
    if (sh == dh) {
        for (uint32_t y = 0; y < sh; ++y, from += source_pitch, to += destination_pitch)
            scale_pixel_row(scaler, from, to);
        return;
    }
    if (sh < dh) {
        const uint32_t q = dh / sh, r = dh % sh;
        uint32_t e = r / 2;
        for (uint32_t y = 0; y < sh; ++y, from += source_pitch) {
            uint32_t n = q;
            e += r;
            if (e >= sh) {
                ++n;
                e -= sh;
            }
            if (n == 0) continue;
            scale_pixel_row(scaler, from, to);
            // The row is scaled once and its repeats are copied from the finished result.
            const uint8_t* row = to;
            to += destination_pitch;
            for (uint32_t k = 1; k < n; ++k, to += destination_pitch)
                std::memcpy(to, row, dw);
        }
        return;
    }
    const uint32_t q = sh / dh, r = sh % dh;
    uint32_t e = r / 2;
    for (uint32_t y = 0; y < dh; ++y, to += destination_pitch) {
        scale_pixel_row(scaler, from, to);
        from += q * source_pitch;
        e += r;
        // The strict comparison matches the shrinking case of scale_pixel_row, so rows are picked
        // by the same pattern as columns.
        if (e > dh) {
            e -= dh;
            from += source_pitch;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

OverviewLayout overview_layout(const tactical_map* view) {
    OverviewLayout l;
    if (!view_usable(view)) return l;
    // The border columns and rows are not part of the picture.
    const int columns = view->columns - 2, rows = view->rows - 2;
    // Full-size map pixels: each column adds 45 and the last one needs 15 more for its full width;
    // each row adds 49.
    l.map_width = 45 * columns + 15;
    l.map_height = 49 * rows;
    l.left = view->viewport.left;
    l.top = view->viewport.top;
    l.right = view->viewport.right + 1;
    l.bottom = view->viewport.bottom + 1;
    const int area_width = l.right - l.left + 1, area_height = l.bottom - l.top + 1;
    if (area_width <= 1 || area_height <= 1) return l;
    const double sx = static_cast<double>(area_width) / l.map_width;
    const double sy = static_cast<double>(area_height) / l.map_height;
    // The smaller factor wins, so the whole map fits without distortion, and the space left on the
    // other axis is split into two margins. With 20 x 20 hexes the map is 915 x 980; in an area of
    // 512 x 400 the factors are about 0.56 and 0.41, so the scale is 0.41 and x_margin is 69.
    if (sy > sx) {
        l.scale = sx;
        l.y_margin = (static_cast<int>(l.map_height * sy) - static_cast<int>(l.map_height * sx)) / 2;
    } else {
        l.scale = sy;
        l.x_margin = (static_cast<int>(l.map_width * sx) - static_cast<int>(l.map_width * sy)) / 2;
    }
    // A tile is one full view of the area at normal size, so its size on the overview is the area
    // times the scale: 208 x 163 in the example above.
    l.tile_width = static_cast<int>(area_width * l.scale);
    l.tile_height = static_cast<int>(area_height * l.scale);
    l.ok = l.tile_width > 0 && l.tile_height > 0;
    return l;
}

// Lists the view origins whose views together cover the map, column by column from the top down.
// The last tile on each axis is pulled back to end at the map's edge, so it may overlap its
// neighbour. With 20 inner columns and 9 visible, the origins are 1, 10 and 12; with 20 inner rows
// and 8 visible, they are 1, 9 and 13.
std::vector<std::pair<int, int>> overview_tile_origins(int columns, int rows, int visible_columns, int visible_rows) {
    std::vector<std::pair<int, int>> tiles;
    const int c = columns - 2, r = rows - 2;
    if (c < 1 || r < 1 || visible_columns < 1 || visible_rows < 1) return tiles;
    int d = 1;
    for (int tile_column = 0; tile_column < MAX_TILES_PER_SIDE; ++tile_column) {
        bool last_column = false;
        int e = 1;
        for (int tile_row = 0; tile_row < MAX_TILES_PER_SIDE; ++tile_row) {
            bool last_tile = false;
            if (e + visible_rows > r) {
                // A map with fewer rows than the view shows starts at its first row, never before.
                e = std::max(1, r - visible_rows + 1);
                last_tile = true;
                if (d + visible_columns > c) last_column = true;
            }
            // Repeating this on the later rows changes nothing: after the pull back d +
            // visible_columns is still greater than c, so the test for the last column also holds
            // when the bottom tile is reached.
            if (d + visible_columns > c) d = std::max(1, c - visible_columns + 1);
            tiles.emplace_back(d, e);
            if (last_tile) break;
            e += visible_rows;
        }
        if (last_column) break;
        d += visible_columns;
    }
    return tiles;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void draw_strategic_map(tactical_map* view) {
    // Forgetting the hex makes the next hover over the new picture report its hex again, even if
    // the pointer has not moved.
    overview_hover_hex = -1;
    // Until a picture is drawn no point lies on the overview.
    overview_left = overview_right = overview_top = overview_bottom = 0;
    if (!view) return report_exception(3590);
    if (!is_map_view_pointer(view)) return report_exception(3591);
    if (view != current_view) {
        trace_point(__FILE__, __LINE__);
        return report_exception(3752);
    }
    const OverviewLayout l = overview_layout(view);
    if (!l.ok || !screen_bitmap.pixels) return;
    uint8_t* scratch_pixels = take_save_buffer();
    if (!scratch_pixels) return;
    // The copy keeps the screen's dimensions and differs in its pixels alone, so the save buffer
    // must hold a full screen. From here on, a return has to release that buffer first.
    Bitmap scratch = screen_bitmap;
    scratch.pixels = scratch_pixels;

    fill_rect(l.left, l.top, l.right + 1, l.bottom + 1, 0);
    // The margins are taken off both sides, leaving the bounds of the map itself for
    // overview_point_to_hex.
    overview_left = l.left + l.x_margin;
    overview_right = l.right - l.x_margin;
    overview_top = l.top + l.y_margin;
    overview_bottom = l.bottom - l.y_margin;
    const int area_width = l.right - l.left + 1, area_height = l.bottom - l.top + 1;

    for (const auto& [d, e] :
         overview_tile_origins(view->columns, view->rows, view->visible_columns, view->visible_rows)) {
        // Position of the tile in full-size map pixels. Tiles past the first column start 15
        // pixels further left, matching the slanted hex edge that reaches into the column before:
        // for d = 10 this is 405 - 15 = 390, which at scale 0.408 lands 159 pixels into the
        // picture.
        const int tx = 45 * (d - 1) - (d > 1 ? 15 : 0);
        const int ty = 49 * (e - 1);
        set_view_origin(view, d, e);
        // The tile is drawn into the scratch buffer in place of the work surface; nothing is
        // presented or pumped while the pixels are swapped.
        uint8_t* const screen_pixels = screen_bitmap.pixels;
        screen_bitmap.pixels = scratch_pixels;
        {
            const MapViewOwnPage tiles;
            draw_map_view(view, 0, 0, 0, 0);
        }
        // The screen's own pixels must be back before the blit, which writes through
        // screen_bitmap.
        screen_bitmap.pixels = screen_pixels;

        const int x1 = static_cast<int>(tx * l.scale) + l.x_margin + l.left;
        const int y1 = static_cast<int>(ty * l.scale) + l.y_margin + l.top;
        const int x2 = std::min(x1 + l.tile_width, l.right);
        const int y2 = std::min(y1 + l.tile_height, l.bottom);
        if (x2 < x1 || y2 < y1) continue;
        // A tile cut at the area's edge takes the matching part of its source, so that every tile
        // keeps the one scale the clicks are measured with.
        const int source_width = std::clamp(
            static_cast<int>((static_cast<int64_t>(x2 - x1 + 1) * area_width) / (l.tile_width + 1)), 1, area_width);
        const int source_height = std::clamp(
            static_cast<int>((static_cast<int64_t>(y2 - y1 + 1) * area_height) / (l.tile_height + 1)), 1, area_height);
        const Viewport from{&scratch, l.left, l.top, l.left + source_width - 1, l.top + source_height - 1};
        const Viewport to{&screen_bitmap, x1, y1, x2, y2};
        stretch_blit(from, to);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    release_save_buffer();
}

// ---------------------------------------------------------------------------------------------
// Pointer

int overview_point_to_hex(const tactical_map* view, int x, int y) {
    // Returns the hex under a screen point, or -1 when it lies off the map. It divides the picture
    // evenly into the inner columns and rows and adds one to step over the border. For a 22 x 22
    // map in a picture 373 x 399, the point 100 right and 200 down is in column 6; with 8 visible
    // rows it is raised by 10, giving row 10 and hex 6 * 22 + 10 = 142.
    if (!view_usable(view) || !current_map || !current_map->hexes) return -1;
    const int c = view->columns - 2, r = view->rows - 2;
    const int width = overview_right - overview_left, height = overview_bottom - overview_top;
    if (width <= 0 || height <= 0) return -1;
    // Points in the margins are off the map: each of column and row is checked on its own.
    if (x < overview_left || x >= overview_right) return -1;
    const int column = static_cast<int>(static_cast<double>(c) * (x - overview_left) / width) + 1;
    if (column < 1 || column > c) return -1;
    // Even columns sit half a hex lower, so the point is raised by that much in overview pixels.
    // This comes before the vertical check, so the strip above the first hex of an even column
    // counts as off the map.
    if (column % 2 == 0) y -= (view->visible_rows * 25) / r;
    if (y < overview_top || y >= overview_bottom) return -1;
    const int row = static_cast<int>(static_cast<double>(r) * (y - overview_top) / height) + 1;
    if (row < 1 || row > r) return -1;
    const int hex = column * current_map->height + row;
    return hex >= 0 && hex <= current_map->last_hex ? hex : -1;
}

// Without GF_LONG_RANGE_NAV a click jumps to the hex and closes the overview; with it, the click
// chooses a destination and the overview stays open. Clicks off the map do nothing.
void strategic_map_click(tactical_map* view, int x, int y) {
    const int hex = overview_point_to_hex(view, x, y);
    if (hex < 0) return;
    if (!(game_state.flags & GF_LONG_RANGE_NAV)) {
        center_view_on_hex(view, hex, 0);
        // Saved after centring, so that the new position replaces the view stored when the
        // overview was opened.
        save_player_view();
        leave_strategic_map();
        return;
    }
    const bool found = try_path_to_hex(hex) >= 0;
    // Set Path is offered as the plan now stands: live after a route was found, greyed after none.
    if (is_main_screen_current()) select_menu(MENU_UNIT_GOTO_MODE);
    if (!found) {
        show_message(ui_string(TEXT_NO_PATH), 1);
    } else {
        clear_message();
        update_screen();
    }
}

// Refreshes the hex information when the pointer reaches another hex, not on each movement.
// Leaving the map counts as a change to -1, which is passed on so that the display can follow.
void strategic_map_hover(tactical_map* view, int x, int y) {
    const int hex = overview_point_to_hex(view, x, y);
    if (hex == overview_hover_hex) return;
    overview_hover_hex = hex;
    if (is_main_screen_current()) {
        show_hex_info(hex, 1);
    } else if (landing_sm && current_sm == landing_sm) {
        screens_port().landing_show_unit_info(hex >= 0 ? game_query.unit_at_hex(hex, 1, 0, 1) : nullptr);
        update_screen();
    }
}

// Plans a route for the selected unit to the hex and returns 0 if one was found, otherwise -1. The
// earlier plan is discarded before the first attempt, so it is lost even when no route is found.
int try_path_to_hex(int hex) {
    Unit* unit = game_state.selected_unit;
    if (!is_live_unit(unit) || !unit->type || !unit->map) {
        report_exception(898);
        return -1;
    }
    // The planner draws random numbers: a later try may find what an earlier one missed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        discard_planned_route(unit->map);
        if (overview_route_planner(unit, unit->hex, hex, current_map, unit->type->race) >= 0) {
            show_planned_route(unit->map);
            // The picture is drawn again after the route is shown on the map, so that the new
            // route can appear on it.
            draw_strategic_map(current_view);
            return 0;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------

void show_strategic_map(Widget* widget) {
    // A call without a widget does not come from the panel, so the menu and the help line are left
    // as they are.
    open_overview(widget != nullptr, false, widget);
}

void long_range_nav(Widget* widget) {
    // Differs from show_strategic_map in discarding the unit's old route and, when called from the
    // panel, selecting the go-to menu.
    open_overview(widget != nullptr, true, widget);
}

void install_strategic_map() {
    // The command panel opens the overview: its menu and help line follow.
    strategic_map_action = [](int plan_route) { open_overview(true, plan_route != 0, nullptr); };
}
