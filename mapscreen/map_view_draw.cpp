#include "mapscreen/map_view_draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "mapscreen/waiting_view.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/palette.h"
#include "shell/screen.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/unseen_pages.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/startup_data.h"

namespace {

bool index_ok(const tactical_map* view, int i) {
    return view && i >= 0 && i < view->cell_count && view->cells;
}

bool in_view(const tactical_map* view, int i) {
    return view->in_view && view->in_view[i] == IN_VIEW_MARK;
}

int badge_of(const tactical_hex& cell) {
    return static_cast<int>((cell.cell_flags & CELL_BADGE) >> CELL_BADGE_SHIFT);
}

// Whether the view is drawn in its movement colours: the highlight mode the rules set, except on a
// machine whose player waits (no side's reach is its to see; its views keep their plain colours).
bool movement_colours(const tactical_map* view) {
    return (view->view_flags & VIEW_HIGHLIGHT_MOVES) && waiting_viewer_race() < 0;
}

// Whether a cell is drawn lit as a unit's reach.
bool lit(const tactical_map* view, const tactical_hex& cell) {
    return movement_colours(view) && (cell.cell_flags & CELL_HIGHLIGHTED);
}

bool shaded(const tactical_map* view, const tactical_hex& cell) {
    if (movement_colours(view)) return (cell.cell_flags & CELL_HIGHLIGHTED) != 0;
    return (cell.cell_flags & CELL_MARKED) != 0;
}

void draw_layer(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y, bool remap) {
    // A layer without a shape or with a frame its file lacks is refused by the primitives, so a
    // frame that a setter could not check is never read outside its file.
    if (frame == NO_FRAME || !shape) return;
    if (remap)
        draw_shape_remapped(vp, shape, frame, x, y);
    else
        draw_shape(vp, shape, frame, x, y);
}

void draw_terrain(tactical_map* view, const tactical_hex& cell, int x, int y) {
    draw_layer(&view->viewport, cell.terrain_shape, cell.terrain_frame, x, y, shaded(view, cell));
}

void draw_unit_picture(tactical_map* view, ShapeFile* shape, int frame, bool mirrored, int x, int y) {
    if (frame == NO_FRAME || !shape) return;
    if (mirrored)
        draw_shape_scaled(&view->viewport, shape, frame, x + 60, y, map_view_state.scratch,
                          sizeof map_view_state.scratch, 0, -65536, 65536, 0);
    else
        draw_shape(&view->viewport, shape, frame, x, y);
}

// The front unit with its label and markers (the layers the blink pass redraws).
void draw_front_unit(tactical_map* view, const tactical_hex& cell, int x, int y) {
    if (cell.front_frame == NO_FRAME) return;
    draw_unit_picture(view, cell.front_shape, cell.front_frame, (cell.cell_flags & CELL_FRONT_MIRRORED) != 0, x, y);
    const Viewport* vp = &view->viewport;
    if ((view->view_flags & VIEW_LABELS) && cell.label_frame != NO_FRAME) {
        const bool blink_phase = (cell.cell_flags & CELL_BLINK) && map_view_state.blink_phase == 1;
        draw_layer(vp, blink_phase ? view->label_blink_shape : view->label_shape, cell.label_frame, x, y, false);
    }
    if (cell.cell_flags & CELL_DAMAGE_MARK) draw_layer(vp, misc_shapes, 1, x + 38, y + 39, false);
    if (cell.cell_flags & CELL_READY_MARK) draw_layer(vp, misc_shapes, 0, x + 34, y + 2, false);
    const int badge = badge_of(cell);
    if (badge && is_space_view(view)) draw_layer(vp, misc_shapes, badge + 9, x + 15, y + 3, false);
}

void draw_units(tactical_map* view, const tactical_hex& cell, int x, int y) {
    if (!(cell.cell_flags & CELL_UNITS_SHOWN)) return;
    draw_unit_picture(view, cell.back_shape, cell.back_frame, (cell.cell_flags & CELL_BACK_MIRRORED) != 0, x, y);
    draw_front_unit(view, cell, x, y);
}

void draw_grid(tactical_map* view, int x, int y) {
    if ((view->view_flags & VIEW_GRID) && view->grid_frame >= 0)
        draw_layer(&view->viewport, view->hexlines, view->grid_frame, x, y, false);
}

void draw_cursor_at(tactical_map* view, int x, int y) {
    if (view->cursor_frame >= 0) draw_layer(&view->viewport, view->hexlines, view->cursor_frame, x, y, false);
}

// The cursor over the selected cell when the last drawing visited it (the passes end with it).
void draw_selection_cursor(tactical_map* view) {
    const int s = view->selection;
    if (index_ok(view, s) && in_view(view, s)) draw_cursor_at(view, view->cells[s].screen_x, view->cells[s].screen_y);
}

bool unexplored_space(const tactical_map* view, int i) {
    return is_space_view(view) && game_query.hex_unexplored(i);
}

void draw_unexplored(tactical_map* view, const tactical_hex& cell, int x, int y) {
    const bool remap = lit(view, cell);
    draw_layer(&view->viewport, view->hexlines, HEXLINES_UNDISCOVERED, x, y, remap);
    draw_grid(view, x, y);
}

void add_to_list(int* list, int& count, int i, int overflow_code) {
    if (count >= ANIMATION_LIST_SIZE) {
        report_exception(overflow_code);
        return;
    }
    list[count++] = i;
}

void present_if(tactical_map* view, int present) {
    if (!present) return;
    if (view != current_view) report_exception(3751);
    present_viewport(&view->viewport);
}

// How many MapViewOwnPage scopes are open.
int own_page_drawings = 0;

} // namespace

bool map_view_pixels_shown() {
    if (own_page_drawings > 0) return true;
    const ScreenSM* shown = current_sm;
    if (!shown) return true;
    if (shown == main_sm) return !(game_state.flags & GF_STRATEGIC_MAP);
    return shown == landing_sm || shown == purchase_sm || shown == unit_info_sm;
}

MapViewOwnPage::MapViewOwnPage() {
    ++own_page_drawings;
}
MapViewOwnPage::~MapViewOwnPage() {
    --own_page_drawings;
}

void reset_map_view_state() {
    ShapeFile* colours = map_view_state.hex_colour_shape;
    map_view_state = MapViewState{};
    map_view_state.hex_colour_shape = colours;
}

int view_width(const tactical_map* view) {
    return view ? view->viewport.right - view->viewport.left : 0;
}
int view_height(const tactical_map* view) {
    return view ? view->viewport.bottom - view->viewport.top : 0;
}
int is_space_view(const tactical_map* view) {
    return view && view == space_map.view ? 1 : 0;
}

void load_hex_colour_shape() {
    // Through the shape cache, so that a saved game's shape table can name it like every other.
    if (!map_view_state.hex_colour_shape) map_view_state.hex_colour_shape = get_shape(HEX_COLOUR_SHAPE);
}

void draw_map_cell(tactical_map* view, int i, tactical_hex* cell_ptr, int x, int y) {
    if (!view || !cell_ptr) return;
    tactical_hex& cell = *cell_ptr;
    const Viewport* vp = &view->viewport;
    // 1. Terrain, shaded by the highlight mode, or the owner's colour on the overview.
    if (cell.terrain_frame != NO_FRAME) {
        if ((game_state.flags & GF_STRATEGIC_MAP) && !lit(view, cell)) {
            const int race = game_query.race_of_hex(i);
            if (race >= 0 && map_view_state.hex_colour_shape)
                draw_layer(vp, map_view_state.hex_colour_shape, race, x, y, false);
            else
                draw_layer(vp, cell.terrain_shape, cell.terrain_frame, x, y, false);
        } else {
            draw_terrain(view, cell, x, y);
        }
    }
    // 2. Overlay. On a planet the badge names a city's race; on the space map it counts a
    // transport's cargo and is drawn with the unit, never as a city badge.
    if ((cell.cell_flags & CELL_OVERLAY_SHOWN) && cell.overlay_frame != NO_FRAME) {
        draw_layer(vp, cell.overlay_shape, cell.overlay_frame, x, y, false);
        const int badge = badge_of(cell);
        if (is_space_view(view)) {
            if (cell.cell_flags & CELL_DAMAGE_MARK) draw_layer(vp, misc_shapes, 0, x + 34, y + 2, false);
        } else if (badge) {
            draw_layer(vp, misc_shapes, badge + 1, x + 24, y + 19, false);
        }
    }
    // 3. Units, label and markers.
    draw_units(view, cell, x, y);
    // 4. Grid, or the cursor on the selected cell; a stray selection flag is cleared.
    const bool selected = (cell.cell_flags & CELL_SELECTED) != 0;
    if (!(view->view_flags & VIEW_GRID) && !selected) return;
    if (selected) {
        if (view->selection == i) {
            draw_cursor_at(view, x, y);
            return;
        }
        cell.cell_flags &= ~CELL_SELECTED;
    }
    draw_grid(view, x, y);
}

namespace {

// Draws the visited cells that reach into each part of the rectangle `whole`, clipped to the part
// after clearing it, in drawing order, and the cursor last: the part ends up as a drawing from
// scratch would leave it (neighbouring cells overlap by their slanted edges; clipping keeps their
// order intact).
//
// With `extents` (the box each cell's layers cover, relative to the cell), a cell is drawn into a
// part when its box reaches into it, as long as its own rectangle meets the view's (the cells a
// drawing of the whole view draws); without, when its rectangle reaches into the part.
void draw_parts(tactical_map* view, const Viewport& whole, const std::vector<int>& visited,
                const std::vector<uint8_t>& unexplored, const Rect* parts, int part_count,
                const std::vector<Rect>* extents = nullptr) {
    const int w = whole.right - whole.left, h = whole.bottom - whole.top;
    const Viewport shown = view->viewport;
    for (int p = 0; p < part_count; ++p) {
        const Rect& part = parts[p];
        if (rect_is_empty(part)) continue;
        view->viewport = Viewport{whole.bitmap, whole.left + part.left, whole.top + part.top, whole.left + part.right,
                                  whole.top + part.bottom};
        fill_viewport(&view->viewport, 0);
        for (size_t v = 0; v < visited.size(); ++v) {
            const int i = visited[v];
            tactical_hex& cell = view->cells[i];
            const int cx = cell.screen_x, cy = cell.screen_y;
            if (extents) {
                if (cx > w || cy > h || cx + view->cell_width <= 0 || cy + view->cell_height <= 0) continue;
                const Rect& e = (*extents)[static_cast<size_t>(i)];
                if (cx + e.left > part.right || cy + e.top > part.bottom || cx + e.right < part.left ||
                    cy + e.bottom < part.top)
                    continue;
            } else if (cx > part.right || cy > part.bottom || cx + view->cell_width <= part.left ||
                       cy + view->cell_height <= part.top) {
                continue;
            }
            if (unexplored[v])
                draw_unexplored(view, cell, cx - part.left, cy - part.top);
            else
                draw_map_cell(view, i, &cell, cx - part.left, cy - part.top);
        }
        const int sel = view->selection;
        if (index_ok(view, sel) && in_view(view, sel))
            draw_cursor_at(view, view->cells[sel].screen_x - part.left, view->cells[sel].screen_y - part.top);
    }
    view->viewport = shown;
}

DrawnViewKey view_key_of(const tactical_map* view) {
    DrawnViewKey k;
    k.view = view;
    k.cells = view->cells;
    k.viewport = view->viewport;
    k.cell_count = view->cell_count;
    k.columns = view->columns;
    k.rows = view->rows;
    k.cell_width = view->cell_width;
    k.cell_height = view->cell_height;
    k.column_step = view->column_step;
    k.centre_y = view->centre_y;
    k.grid_frame = view->grid_frame;
    k.cursor_frame = view->cursor_frame;
    k.view_flags = view->view_flags & (VIEW_GRID | VIEW_LABELS);
    k.shape_generation = shape_cache_generation;
    k.strategic = (game_state.flags & GF_STRATEGIC_MAP) ? 1 : 0;
    k.space = static_cast<uint8_t>(is_space_view(view));
    k.hexlines = view->hexlines;
    k.label_shape = view->label_shape;
    k.label_blink_shape = view->label_blink_shape;
    k.misc = misc_shapes;
    k.hex_colours = map_view_state.hex_colour_shape;
    return k;
}

DrawnCellKey cell_key_of(const tactical_map* view, int i, bool unexplored, bool strategic) {
    const tactical_hex& cell = view->cells[i];
    DrawnCellKey k;
    k.terrain_shape = cell.terrain_shape;
    k.overlay_shape = cell.overlay_shape;
    k.front_shape = cell.front_shape;
    k.back_shape = cell.back_shape;
    k.cell_flags = cell.cell_flags;
    k.race = strategic && !unexplored ? game_query.race_of_hex(i) : -1;
    k.terrain_frame = cell.terrain_frame;
    k.overlay_frame = cell.overlay_frame;
    k.front_frame = cell.front_frame;
    k.back_frame = cell.back_frame;
    k.label_frame = cell.label_frame;
    k.unexplored = unexplored ? 1 : 0;
    k.selected = view->selection == i ? 1 : 0;
    k.blink_phase = (cell.cell_flags & CELL_BLINK) ? static_cast<uint8_t>(map_view_state.blink_phase) : 0;
    k.shaded = shaded(view, cell) ? 1 : 0;
    k.highlighted = lit(view, cell) ? 1 : 0;
    return k;
}

// Grows `box` by the box of a frame drawn at (dx, dy), or mirrored about x = dx (a little wider
// either side: the mirrored drawing rounds its corners).
void add_frame_box(Rect& box, const ShapeFile* shape, int frame, int dx, int dy, bool mirrored = false) {
    if (!shape || !shape->has_frame(frame)) return;
    const ShapeImage& img = shape->prepared(frame);
    if (img.x1 < img.x0 || img.y1 < img.y0) return;
    const Rect r = mirrored ? Rect{dx - img.x1 - 2, dy + img.y0 - 1, dx - img.x0 + 2, dy + img.y1 + 1}
                            : Rect{dx + img.x0, dy + img.y0, dx + img.x1, dy + img.y1};
    rect_union(box, r);
}

// Everything a cell's drawing may cover, relative to its top left corner: the cell's rectangle and
// the box of each layer draw_map_cell (or draw_unexplored) draws for the key, under the same
// conditions, so that no shape is looked at that the drawing would not use.
Rect cell_extent(const tactical_map* view, const DrawnCellKey& k) {
    Rect box{0, 0, view->cell_width - 1, view->cell_height - 1};
    const uint32_t f = k.cell_flags;
    if (view->view_flags & VIEW_GRID) add_frame_box(box, view->hexlines, view->grid_frame, 0, 0);
    if (k.unexplored) {
        add_frame_box(box, view->hexlines, HEXLINES_UNDISCOVERED, 0, 0);
        return box;
    }
    const bool space = is_space_view(view);
    const int badge = static_cast<int>((f & CELL_BADGE) >> CELL_BADGE_SHIFT);
    if (k.terrain_frame != NO_FRAME) {
        if (k.race >= 0 && !k.highlighted && map_view_state.hex_colour_shape)
            add_frame_box(box, map_view_state.hex_colour_shape, k.race, 0, 0);
        else
            add_frame_box(box, k.terrain_shape, k.terrain_frame, 0, 0);
    }
    if ((f & CELL_OVERLAY_SHOWN) && k.overlay_frame != NO_FRAME) {
        add_frame_box(box, k.overlay_shape, k.overlay_frame, 0, 0);
        if (space && (f & CELL_DAMAGE_MARK)) add_frame_box(box, misc_shapes, 0, 34, 2);
        if (!space && badge) add_frame_box(box, misc_shapes, badge + 1, 24, 19);
    }
    if (f & CELL_UNITS_SHOWN) {
        if (k.back_frame != NO_FRAME)
            add_frame_box(box, k.back_shape, k.back_frame, (f & CELL_BACK_MIRRORED) ? 60 : 0, 0,
                          (f & CELL_BACK_MIRRORED) != 0);
        if (k.front_frame != NO_FRAME) {
            add_frame_box(box, k.front_shape, k.front_frame, (f & CELL_FRONT_MIRRORED) ? 60 : 0, 0,
                          (f & CELL_FRONT_MIRRORED) != 0);
            if ((view->view_flags & VIEW_LABELS) && k.label_frame != NO_FRAME)
                add_frame_box(box, k.blink_phase == 1 ? view->label_blink_shape : view->label_shape, k.label_frame,
                              0, 0);
            if (f & CELL_DAMAGE_MARK) add_frame_box(box, misc_shapes, 1, 38, 39);
            if (f & CELL_READY_MARK) add_frame_box(box, misc_shapes, 0, 34, 2);
            if (badge && space) add_frame_box(box, misc_shapes, badge + 9, 15, 3);
        }
    }
    if (k.selected) add_frame_box(box, view->hexlines, view->cursor_frame, 0, 0);
    return box;
}

// Moves a picture of width x height pixels by (dx, dy); what is uncovered keeps old pixels.
void shift_pixels(std::vector<uint8_t>& px, int width, int height, int dx, int dy) {
    const int rows = height - std::abs(dy), cols = width - std::abs(dx);
    if (rows <= 0 || cols <= 0) return;
    const int src_x = dx > 0 ? 0 : -dx, dst_x = dx > 0 ? dx : 0;
    const int src_y = dy > 0 ? 0 : -dy, dst_y = dy > 0 ? dy : 0;
    auto move_row = [&](int r) {
        std::memmove(px.data() + static_cast<size_t>(dst_y + r) * static_cast<size_t>(width) + static_cast<size_t>(dst_x),
                     px.data() + static_cast<size_t>(src_y + r) * static_cast<size_t>(width) + static_cast<size_t>(src_x),
                     static_cast<size_t>(cols));
    };
    if (dy > 0)
        for (int r = rows - 1; r >= 0; --r) move_row(r); // the picture moves down: bottom row first
    else
        for (int r = 0; r < rows; ++r) move_row(r);
}

// Copies the kept drawing over the view's rectangle, clipped to the bitmap under it.
void copy_drawn_view(const Bitmap& kept, const Viewport& whole) {
    const Bitmap* b = whole.bitmap;
    if (!b || !b->pixels) return;
    const int left = std::max(whole.left, 0), top = std::max(whole.top, 0);
    const int right = std::min(whole.right, b->max_x), bottom = std::min(whole.bottom, b->max_y);
    if (right < left || bottom < top) return;
    const size_t pitch = static_cast<size_t>(b->max_x) + 1, kept_pitch = static_cast<size_t>(kept.max_x) + 1;
    const size_t width = static_cast<size_t>(right - left + 1);
    for (int y = top; y <= bottom; ++y)
        std::memcpy(b->pixels + static_cast<size_t>(y) * pitch + static_cast<size_t>(left),
                    kept.pixels + static_cast<size_t>(y - whole.top) * kept_pitch +
                        static_cast<size_t>(left - whole.left),
                    width);
}

// Replaces `parts` (non-empty rectangles, which may overlap) with rectangles that cover the same
// pixels and do not overlap, so that no pixel is drawn twice: the rows are cut into bands where
// no part starts or ends, each band's stretches are joined, and a band with the same stretches as
// the band above it lengthens that band's rectangles.
void disjoint_parts(std::vector<Rect>& parts) {
    static std::vector<int32_t> edges;
    static std::vector<std::pair<int32_t, int32_t>> spans, above;
    static std::vector<Rect> out;
    static std::vector<size_t> above_at;
    edges.clear();
    for (const Rect& r : parts) {
        edges.push_back(r.top);
        edges.push_back(r.bottom + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    out.clear();
    above.clear();
    above_at.clear();
    int32_t above_bottom = INT32_MIN;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const int32_t top = edges[k], bottom = edges[k + 1] - 1;
        spans.clear();
        for (const Rect& r : parts)
            if (r.top <= top && r.bottom >= bottom) spans.emplace_back(r.left, r.right);
        std::sort(spans.begin(), spans.end());
        size_t n = 0;
        for (const auto& sp : spans) {
            if (n && sp.first <= spans[n - 1].second + 1)
                spans[n - 1].second = std::max(spans[n - 1].second, sp.second);
            else
                spans[n++] = sp;
        }
        spans.resize(n);
        if (above_bottom == top - 1 && spans == above) {
            for (const size_t at : above_at)
                out[at].bottom = bottom;
        } else {
            above_at.clear();
            for (const auto& sp : spans) {
                above_at.push_back(out.size());
                out.push_back(Rect{sp.first, top, sp.second, bottom});
            }
            above.swap(spans);
        }
        above_bottom = above.empty() ? INT32_MIN : bottom;
    }
    parts.swap(out);
}

} // namespace

void forget_drawn_view() { map_view_state.drawn.valid = false; }

void draw_map_view(tactical_map* view, int x1, int y1, int x2, int y2) {
    if (!view || view != current_view) {
        report_exception(3749);
        return;
    }
    if (!view->cells || !view->in_view) return;
    if (!pages_unseen) trace_view_draw(view, __FILE__, __LINE__);
    if (current_map && current_view != current_map->view) view->view_flags &= ~VIEW_HIGHLIGHT_MOVES;
    std::memset(view->in_view, 0, static_cast<size_t>(view->cell_count));
    refresh_waiting_sight();
    // The space map is shaded in its own colours: a step that showed a planet meanwhile (a landing
    // or a conquest replayed from another machine) may have left that planet's in place, and a
    // selection replayed on a machine whose player waits its movement colours.
    const bool plain = waiting_viewer_race() >= 0 && selected_remap_kind != 1;
    if (view == space_map.view && (selected_remap_terrain > TERRAIN_SPACE || plain))
        planet_apply_remap(&space_map, movement_colours(view) ? 2 : 1);
    MapViewState& s = map_view_state;
    s.animated_count = s.blink_count = s.cycling_count = 0;
    // The walk: every cell of the visible columns and rows gets its position and its in-view mark,
    // in drawing order (column by column, top to bottom, which is hex order).
    // With each visited cell, whether it is unexplored space (drawn as such).
    static std::vector<int> visited;
    static std::vector<uint8_t> unexplored_at;
    visited.clear();
    unexplored_at.clear();
    const int step = view->column_step, height = view->cell_height;
    const bool space = is_space_view(view);
    // The columns run on while a cell's left edge lies inside the view: a rectangle that is not a
    // whole number of steps wide (the Purchase screen's map) shows part of one more column when the
    // scroll offset is negative, and a picture that lacks it is scrolled into sight by a drag.
    const int view_right = view_width(view);
    int x = view->scroll_x - step;
    for (int c = view->first_column - 1; c <= view->first_column + view->visible_columns || x <= view_right;
         ++c, x += step) {
        if (c < 0 || c >= view->columns) continue;
        const bool odd = c & 1;
        const int first = odd ? view->first_row : view->first_row - 1;
        const int last = odd ? view->first_row + view->visible_rows + 1 : view->first_row + view->visible_rows;
        int y = odd ? view->scroll_y : view->scroll_y - view->centre_y;
        for (int r = first; r <= last; ++r, y += height) {
            if (r < 0 || r >= view->rows) continue;
            const int i = c * view->rows + r;
            mask_waiting_cell(view, i);
            tactical_hex& cell = view->cells[i];
            view->in_view[i] = IN_VIEW_MARK;
            cell.screen_x = static_cast<int16_t>(x);
            cell.screen_y = static_cast<int16_t>(y);
            const bool unexplored = space && game_query.hex_unexplored(i);
            if ((cell.cell_flags & CELL_OVERLAY_ANIMATED) && !unexplored)
                add_to_list(s.animated, s.animated_count, i, 140);
            if (cell.cell_flags & CELL_BLINK) add_to_list(s.blink, s.blink_count, i, 141);
            if ((cell.cell_flags & CELL_OVERLAY_CYCLING) && !unexplored)
                add_to_list(s.cycling, s.cycling_count, i, 142);
            visited.push_back(i);
            unexplored_at.push_back(unexplored ? 1 : 0);
        }
    }
    DrawnViewCache& d = s.drawn;
    // Nobody sees the page, or the view is not on it: the walk above kept the cells' places and
    // marks, the pixels are left out, and the kept drawing no longer matches the screen.
    if (pages_unseen || !map_view_pixels_shown()) {
        d.valid = false;
        return;
    }
    const Viewport whole = view->viewport;
    const int w = whole.right - whole.left, h = whole.bottom - whole.top;
    if (!(x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0)) {
        // After a scroll: the pixels inside (x1, y1)-(x2, y2) were moved into place on the screen,
        // so only the strips around them are drawn there; the kept drawing no longer matches.
        d.valid = false;
        x1 = std::clamp(x1, 0, w + 1);
        x2 = std::clamp(x2, x1, w + 1);
        y1 = std::clamp(y1, 0, h + 1);
        y2 = std::clamp(y2, y1, h + 1);
        const Rect parts[4] = {Rect{0, 0, x1 - 1, h}, Rect{x2, 0, w, h}, Rect{x1, 0, x2 - 1, y1 - 1},
                               Rect{x1, y2, x2 - 1, h}};
        draw_parts(view, whole, visited, unexplored_at, parts, 4);
        return;
    }
    if (w < 0 || h < 0) return;
    // A whole drawing: into the kept drawing, only where it no longer matches.
    const DrawnViewKey key = view_key_of(view);
    const bool strategic = key.strategic != 0;
    // Cell (c, r) lies at a place fixed by c and r plus this origin, so a new scroll position moves
    // the whole picture by the change of the origin.
    const int origin_x = view->scroll_x - view->first_column * step, origin_y = view->scroll_y - view->first_row * height;
    int dx = 0, dy = 0;
    bool all = !d.valid || !(d.key == key);
    if (!all) {
        dx = origin_x - d.origin_x;
        dy = origin_y - d.origin_y;
        all = std::abs(dx) > w || std::abs(dy) > h;
    }
    static std::vector<Rect> parts;
    parts.clear();
    if (all) {
        const size_t n = static_cast<size_t>(view->cell_count);
        d.pixels.assign(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
        d.cells.assign(n, DrawnCellKey{});
        d.extents.assign(n, Rect{});
        d.boxes.assign(n, Rect{});
        d.drawn.assign(n, 0);
        d.visit_mark.assign(n, 0);
        d.visit = 0;
        d.drawn_list.clear();
        d.key = key;
    } else if (dx || dy) {
        shift_pixels(d.pixels, w + 1, h + 1, dx, dy);
        // The edges the moved picture uncovers.
        if (dx > 0) parts.push_back(Rect{0, 0, dx - 1, h});
        if (dx < 0) parts.push_back(Rect{w + 1 + dx, 0, w, h});
        if (dy > 0) parts.push_back(Rect{0, 0, w, dy - 1});
        if (dy < 0) parts.push_back(Rect{0, h + 1 + dy, w, h});
    }
    const bool remap_changed = !all && std::memcmp(d.remap.data(), shape_remap_table, sizeof shape_remap_table) != 0;
    std::memcpy(d.remap.data(), shape_remap_table, sizeof shape_remap_table);
    d.origin_x = origin_x;
    d.origin_y = origin_y;
    const uint32_t visit = ++d.visit;
    static std::vector<int> now_drawn;
    now_drawn.clear();
    auto moved = [&](const Rect& r) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    auto add_part = [&](const Rect& r) {
        const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
        if (!rect_is_empty(c)) parts.push_back(c);
    };
    for (size_t v = 0; v < visited.size(); ++v) {
        const int i = visited[v];
        tactical_hex& cell = view->cells[i];
        const bool unexplored = unexplored_at[v] != 0;
        // Only the cells whose rectangle meets the view's are drawn (see draw_parts).
        const int cx = cell.screen_x, cy = cell.screen_y;
        if (cx > w || cy > h || cx + view->cell_width <= 0 || cy + view->cell_height <= 0) continue;
        // Drawing a cell clears a selection flag left on it when it is not the selection.
        if (!unexplored && (cell.cell_flags & CELL_SELECTED) && view->selection != i)
            cell.cell_flags &= ~CELL_SELECTED;
        const auto at = static_cast<size_t>(i);
        now_drawn.push_back(i);
        d.visit_mark[at] = visit;
        const DrawnCellKey k = cell_key_of(view, i, unexplored, strategic);
        const bool was_drawn = d.drawn[at] != 0;
        if (all || !was_drawn || !(d.cells[at] == k) || (remap_changed && (k.shaded || k.highlighted))) {
            // The part to draw again covers what the cell's old drawing and its new one reach.
            Rect reach;
            if (was_drawn) reach = moved(d.boxes[at]);
            d.cells[at] = k;
            d.extents[at] = cell_extent(view, k);
            d.drawn[at] = 1;
            const Rect& e = d.extents[at];
            d.boxes[at] = Rect{cx + e.left, cy + e.top, cx + e.right, cy + e.bottom};
            rect_union(reach, d.boxes[at]);
            if (!all) add_part(reach);
        } else {
            const Rect& e = d.extents[at];
            d.boxes[at] = Rect{cx + e.left, cy + e.top, cx + e.right, cy + e.bottom};
        }
    }
    // Cells drawn last time and no longer: what they covered is drawn again without them.
    for (const int i : d.drawn_list) {
        const auto at = static_cast<size_t>(i);
        if (d.visit_mark[at] == visit) continue;
        d.drawn[at] = 0;
        add_part(moved(d.boxes[at]));
    }
    d.drawn_list.swap(now_drawn);
    // Parts that overlap are cut apart, so that no pixel is drawn twice; when there would be many
    // of them, the view is drawn as one part.
    if (!all && parts.size() > 2) disjoint_parts(parts);
    if (all || parts.size() * 2 > visited.size()) parts.assign(1, Rect{0, 0, w, h});
    Bitmap kept{d.pixels.data(), w, h, 0, 0};
    const Viewport kept_view{&kept, 0, 0, w, h};
    if (!parts.empty()) draw_parts(view, kept_view, visited, unexplored_at, parts.data(), static_cast<int>(parts.size()),
                   &d.extents);
    d.valid = true;
    copy_drawn_view(kept, whole);
}

void redraw_map_cell(tactical_map* view, int i, int present) {
    if (view != current_view) report_exception(3860);
    if (!index_ok(view, i)) {
        report_exception(782);
        return;
    }
    if (!in_view(view, i)) return;
    mask_waiting_cell(view, i);
    if (!map_view_pixels_shown()) return;
    tactical_hex& cell = view->cells[i];
    if (unexplored_space(view, i))
        draw_unexplored(view, cell, cell.screen_x, cell.screen_y);
    else
        draw_map_cell(view, i, &cell, cell.screen_x, cell.screen_y);
    present_if(view, present);
}

void flush_map_view(tactical_map* view) {
    if (!view || view != current_view) {
        report_exception(3750);
        return;
    }
    present_viewport(&view->viewport);
}

void draw_cell_cursor(tactical_map* view, int i, int present) {
    if (view != current_view) report_exception(3863);
    if (!index_ok(view, i)) {
        report_exception(779);
        return;
    }
    if (!in_view(view, i) || !map_view_pixels_shown()) return;
    draw_cursor_at(view, view->cells[i].screen_x, view->cells[i].screen_y);
    present_if(view, present);
}

void mark_cell_target(tactical_map* view, int i, int on) {
    if (!index_ok(view, i)) {
        report_exception(778);
        return;
    }
    if (!in_view(view, i)) return;
    tactical_hex& cell = view->cells[i];
    if (on)
        cell.cell_flags |= CELL_TARGET;
    else
        cell.cell_flags &= ~CELL_TARGET;
    if (on && map_view_pixels_shown())
        draw_layer(&view->viewport, view->hexlines, HEXLINES_TARGET, cell.screen_x, cell.screen_y, false);
}

void draw_shape_at_cell(tactical_map* view, int i, ShapeFile* shape, int frame, int present, int dx, int dy) {
    if (view != current_view) report_exception(3862);
    if (!index_ok(view, i)) {
        report_exception(784);
        return;
    }
    if (!in_view(view, i) || !shape || !map_view_pixels_shown()) return;
    draw_shape(&view->viewport, shape, frame, view->cells[i].screen_x + dx, view->cells[i].screen_y + dy);
    present_if(view, present);
}

void draw_scaled_shape_at_cell(tactical_map* view, int i, ShapeFile* shape, int frame, int present, int dx, int dy,
                               int32_t x_scale, int32_t y_scale) {
    if (view != current_view) report_exception(3861);
    if (!index_ok(view, i)) {
        report_exception(781);
        return;
    }
    if (!in_view(view, i) || !shape || !map_view_pixels_shown()) return;
    draw_shape_scaled(&view->viewport, shape, frame, view->cells[i].screen_x + dx, view->cells[i].screen_y + dy,
                      map_view_state.scratch, sizeof map_view_state.scratch, 0, x_scale, y_scale, 0);
    present_if(view, present);
}

void get_cell_screen_pos(const tactical_map* view, int i, int* x, int* y) {
    if (!index_ok(view, i)) {
        report_exception(780);
        return;
    }
    if (x) *x = view->cells[i].screen_x;
    if (y) *y = view->cells[i].screen_y;
}

int cell_is_on_screen(const tactical_map* view, int i) {
    if (!index_ok(view, i)) {
        report_exception(783);
        return 0;
    }
    const tactical_hex& cell = view->cells[i];
    return in_view(view, i) && cell.screen_x >= 0 && cell.screen_y >= 0 &&
                   cell.screen_x <= view_width(view) - view->cell_width &&
                   cell.screen_y <= view_height(view) - view->cell_height
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------------------------
// Animation

int animate_map_view(tactical_map* view) {
    if (!view || !(game_state.flags2 & GF2_MAP_ANIMATION)) return 0;
    MapViewState& s = map_view_state;
    const uint32_t now = platform::tick_count();
    int ran = 0;
    if (now - s.last_blink > static_cast<uint32_t>(BLINK_PERIOD_MS)) {
        blink_unit_labels(view, 0);
        ran = 1;
    }
    if (now - s.last_cycle > static_cast<uint32_t>(CYCLE_PERIOD_MS)) {
        step_cycling_overlays(view, 0);
        ran = 1;
    }
    if (now - s.last_overlay > static_cast<uint32_t>(OVERLAY_PERIOD_MS)) {
        animate_cell_overlays(view, 0);
        ran = 1;
    }
    return ran;
}

void blink_unit_labels(tactical_map* view, int present) {
    MapViewState& s = map_view_state;
    if (!view || view != current_view) {
        report_exception(3754);
        return;
    }
    s.last_blink = platform::tick_count();
    if (!map_view_pixels_shown()) return;
    s.blink_phase ^= 1;
    for (int k = 0; k < s.blink_count; ++k) {
        const int i = s.blink[k];
        if (!index_ok(view, i)) continue;
        tactical_hex& cell = view->cells[i];
        const int x = cell.screen_x, y = cell.screen_y;
        if (cell.cell_flags & CELL_UNITS_SHOWN) {
            draw_unit_picture(view, cell.back_shape, cell.back_frame, (cell.cell_flags & CELL_BACK_MIRRORED) != 0, x,
                              y);
            if (cell.front_frame == NO_FRAME) continue;
            draw_front_unit(view, cell, x, y);
        }
        draw_grid(view, x, y);
    }
    draw_selection_cursor(view);
    present_if(view, present);
}

void step_cycling_overlays(tactical_map* view, int present) {
    MapViewState& s = map_view_state;
    if (!view || view != current_view) {
        report_exception(3761);
        return;
    }
    s.last_cycle = platform::tick_count();
    if (!map_view_pixels_shown()) return;
    for (int k = 0; k < s.cycling_count; ++k) {
        const int i = s.cycling[k];
        if (!index_ok(view, i) || unexplored_space(view, i)) continue;
        tactical_hex& cell = view->cells[i];
        if (cell.overlay_frame == NO_FRAME) continue;
        const int x = cell.screen_x, y = cell.screen_y;
        draw_terrain(view, cell, x, y);
        const uint32_t phase = (((cell.cell_flags & CELL_CYCLE_PHASE) >> CELL_CYCLE_PHASE_SHIFT) + 1) & 3;
        cell.cell_flags = (cell.cell_flags & ~CELL_CYCLE_PHASE) | (phase << CELL_CYCLE_PHASE_SHIFT);
        cell.overlay_frame = static_cast<uint8_t>(phase != 0 ? cell.overlay_frame + 1 : cell.overlay_frame - 3);
        draw_layer(&view->viewport, cell.overlay_shape, cell.overlay_frame, x, y, false);
        if (cell.cell_flags & CELL_UNITS_SHOWN) {
            draw_units(view, cell, x, y);
            if (cell.cell_flags & CELL_TARGET)
                draw_layer(&view->viewport, view->hexlines, HEXLINES_TARGET, x, y, false);
        }
        draw_grid(view, x, y);
    }
    draw_selection_cursor(view);
    present_if(view, present);
}

void animate_cell_overlays(tactical_map* view, int present) {
    MapViewState& s = map_view_state;
    if (!view || view != current_view) {
        report_exception(3753);
        return;
    }
    s.last_overlay = platform::tick_count();
    if (!map_view_pixels_shown()) return;
    for (int k = 0; k < s.animated_count; ++k) {
        const int i = s.animated[k];
        if (!index_ok(view, i)) continue;
        tactical_hex& cell = view->cells[i];
        if (!(cell.cell_flags & CELL_OVERLAY_SHOWN)) continue;
        const int x = cell.screen_x, y = cell.screen_y;
        draw_terrain(view, cell, x, y);
        if (cell.overlay_frame != NO_FRAME) {
            cell.overlay_frame = static_cast<uint8_t>(cell.overlay_frame + 1 >= 32 ? 0 : cell.overlay_frame + 1);
            draw_layer(&view->viewport, cell.overlay_shape, cell.overlay_frame, x, y, false);
            if (is_space_view(view) && (cell.cell_flags & CELL_DAMAGE_MARK))
                draw_layer(&view->viewport, misc_shapes, 0, x + 34, y + 2, false);
        }
        draw_units(view, cell, x, y);
        draw_grid(view, x, y);
    }
    draw_selection_cursor(view);
    present_if(view, present);
}
