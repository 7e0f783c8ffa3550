/*
 * Keeps the display state of a hex map: for each cell its terrain, unit, label and overlay
 * pictures with a word of flags, and for the view its geometry, viewport, selection and shared
 * label files. A view is created, given its geometry, then its viewport, and after that changed
 * cell by cell through setters that look the cell up, report a bad index and turn frames into
 * stored bytes. Picture setters come in pairs, by path or by loaded file, which meet in one
 * helper. Many setters do nothing on a frozen view, while the unit layers, terrain and badges
 * still change. The stash ring is shared by all views.
 */
#include "world/map_view.h"

#include <algorithm>
#include <new>
#include <utility>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/palette.h"
#include "shell/shapes.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/records.h"

namespace {

// The one place where an index is checked; the other lookups go through it, so null stands for a
// missing view, missing cells and an index outside 0..cell_count - 1 alike.
tactical_hex* cell_at(tactical_map* view, int i) {
    if (!view || !view->cells || i < 0 || i >= view->cell_count) return nullptr;
    return &view->cells[i];
}
// Casts const away only to share the lookup above; the result is const again.
const tactical_hex* cell_at(const tactical_map* view, int i) {
    return cell_at(const_cast<tactical_map*>(view), i);
}

// The cell of index i, or null after reporting `code` when the index (or view) is unusable.
tactical_hex* checked_cell(tactical_map* view, int i, int code) {
    tactical_hex* cell = cell_at(view, i);
    if (!cell) report_exception(code);
    return cell;
}
const tactical_hex* checked_cell(const tactical_map* view, int i, int code) {
    return checked_cell(const_cast<tactical_map*>(view), i, code);
}

// A null view counts as not frozen, so setters that test this first still reach the checked
// lookup.
bool frozen(const tactical_map* view) {
    return view && (view->view_flags & VIEW_FROZEN);
}

// Any nonzero `on` sets the flag, so callers can pass a masked flag word directly.
void set_flag(tactical_hex& cell, uint32_t flag, int on) {
    if (on)
        cell.cell_flags |= flag;
    else
        cell.cell_flags &= ~flag;
}

void set_view_flag(tactical_map* view, uint32_t flag, int on) {
    if (!view) return;
    if (on)
        view->view_flags |= flag;
    else
        view->view_flags &= ~flag;
}

// The marks and highlights act only on the space map's view and on the current map's view while it
// is the one shown.
bool marking_allowed(const tactical_map* view) {
    // With the current map on screen this is true whatever `view` is, null included; the setters'
    // cell lookup then deals with the null.
    const bool current_shown = current_map && current_map->view == current_view;
    return current_shown || (view && view == space_map.view);
}

// Turns a requested frame into the stored byte: -1 is none; a frame outside -1..255 is reported with
// `code` and stored as none. Frame 255 itself also means none.
uint8_t frame_byte(int frame, int code) {
    // The test for -1 comes first so that "none" is not reported as a bad frame. For example 12 is
    // stored as 12, while 256 and -2 are reported and stored as none.
    if (frame == -1) return NO_FRAME;
    if (frame < -1 || frame > 255) {
        report_exception(code);
        return NO_FRAME;
    }
    return static_cast<uint8_t>(frame);
}

// A frame the shape file lacks is reported with `code` and becomes none. A file that did not load
// has been reported by the cache already; its layer keeps the frame and is skipped when drawn.
uint8_t frame_in_file(uint8_t frame, const ShapeFile* shape, int code) {
    // Valid frames run from 0 to frame_count - 1: in a file of 10 frames, 9 is kept and 10 is
    // reported.
    if (frame == NO_FRAME || !shape || frame < shape->frame_count) return frame;
    report_exception(code);
    return NO_FRAME;
}

// The ring that carries a front layer while another unit passes through a hex.
struct StashedLayer {
    uint8_t front_frame = NO_FRAME;
    ShapeFile* front_shape = nullptr;
    uint8_t label_frame = NO_FRAME;
    uint32_t flags = 0;
};
// The selection and mirror flags are not in this set, so they stay with the hex when a layer is
// stashed or brought back.
constexpr uint32_t STASHED_FLAGS = CELL_BLINK | CELL_UNITS_SHOWN | CELL_READY_MARK | CELL_DAMAGE_MARK | CELL_BADGE;
constexpr int STASH_SIZE = 3;
StashedLayer stash_ring[STASH_SIZE];
// Both positions advance modulo the ring size, so layers come back in the order they were put in.
// Nothing counts the entries: no more than three may be waiting, since a fourth put overwrites the
// oldest.
int stash_put = 0;
int stash_take = 0;

// Where a picture setter takes its shape file from: a logical path asked of the shape cache, or a
// file its caller bound already (null: none), which reads nothing.
struct ShapeSource {
    const char* path = nullptr;
    ShapeFile* bound = nullptr;
    bool by_path = true;
    // Called by the setters only after their early returns, so a bad index never makes the shape
    // cache look up a file.
    ShapeFile* get() const { return by_path ? get_shape(path) : bound; }
};
ShapeSource from_path(const char* path) {
    return {path, nullptr, true};
}
ShapeSource from_file(ShapeFile* shape) {
    return {nullptr, shape, false};
}

// The file is bound even when the frame is none. The cell's flags are not touched, so whether the
// unit is shown is decided separately by CELL_UNITS_SHOWN.
void put_front_unit(tactical_map* view, int i, int frame, const ShapeSource& source) {
    tactical_hex* c = checked_cell(view, i, 760);
    if (!c) return;
    const uint8_t f = frame_byte(frame, 713);
    c->front_shape = source.get();
    c->front_frame = frame_in_file(f, c->front_shape, 454);
}

// Works like the front layer but with its own codes, so a report tells which layer was at fault.
void put_back_unit(tactical_map* view, int i, int frame, const ShapeSource& source) {
    tactical_hex* c = checked_cell(view, i, 761);
    if (!c) return;
    const uint8_t f = frame_byte(frame, 714);
    c->back_shape = source.get();
    c->back_frame = frame_in_file(f, c->back_shape, 455);
}

void put_label(tactical_map* view, int i, int frame, const ShapeSource& source, const ShapeSource& blink_source) {
    tactical_hex* c = checked_cell(view, i, 764);
    if (!c) return;
    const uint8_t f = frame_byte(frame, 710);
    ShapeFile* const shape = source.get();
    // Both files are fetched before the view changes, because the comparison below needs the old
    // pair still in place.
    ShapeFile* const blink_shape = blink_source.get();
    // The label files are the view's, shared by every cell: when they change (strength digits to
    // tech levels or back), a label of another cell that the new files lack is dropped, so that
    // no drawing ever asks for a frame past them.
    if (shape != view->label_shape || blink_shape != view->label_blink_shape) {
        for (int k = 0; k < view->cell_count; ++k) {
            uint8_t& other = view->cells[k].label_frame;
            if (other == NO_FRAME) continue;
            // A label must exist in both files, the normal and the blinking one. If the new files
            // have 20 and 12 frames, a label of 15 is dropped although the first file has it; if
            // either file is missing, all the other labels go.
            if (!shape || !blink_shape || other >= shape->frame_count || other >= blink_shape->frame_count)
                other = NO_FRAME;
        }
    }
    view->label_shape = shape;
    view->label_blink_shape = blink_shape;
    const uint8_t normal = frame_in_file(f, view->label_shape, 456);
    const uint8_t blink = frame_in_file(f, view->label_blink_shape, 457);
    // One byte serves both files, so a frame missing from either leaves the cell without a label.
    c->label_frame = normal == NO_FRAME || blink == NO_FRAME ? NO_FRAME : f;
}

void put_overlay(tactical_map* view, int i, int frame, const ShapeSource& source) {
    tactical_hex* c = checked_cell(view, i, 769);
    if (!c) return;
    uint8_t f = frame_byte(frame, 712);
    if (f != NO_FRAME && f > 200) {
        // Overlay frames stay below 200: the frames above belong to nothing that an overlay shows.
        report_exception(3671);
        f = NO_FRAME;
    }
    // Placed after the frame checks and before the file is fetched: a frozen view still reports a
    // bad frame, but loads nothing and keeps its overlay.
    if (frozen(view)) return;
    ShapeFile* shape = source.get();
    if (!shape) report_exception(459);
    c->overlay_shape = shape;
    // The two frame fields are set together here and wherever this code clears an overlay, so both
    // start from the same picture.
    c->overlay_frame = c->set_overlay_frame = frame_in_file(f, shape, 458);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and view settings

tactical_map* create_map_view(int columns, int rows) {
    // Checking the sizes first keeps the count positive and bounded before it is used for the
    // allocations.
    if (columns < 1 || rows < 1 || columns > MAX_MAP_SIZE || rows > MAX_MAP_SIZE) return nullptr;
    const int count = columns * rows;
    void* view_block = mem_alloc(sizeof(tactical_map), "tactical_map");
    void* cell_block = mem_alloc(sizeof(tactical_hex) * static_cast<size_t>(count), "tactical_hex array");
    void* in_view = mem_alloc(static_cast<size_t>(count), "tactical map InView char array");
    // All three blocks are requested before any is tested, so a single branch can give back
    // whichever were obtained.
    if (!view_block || !cell_block || !in_view) {
        mem_free(view_block, sizeof(tactical_map));
        mem_free(cell_block, sizeof(tactical_hex) * static_cast<size_t>(count));
        mem_free(in_view, static_cast<size_t>(count));
        return nullptr;
    }
    auto* view = new (view_block) tactical_map{};
    view->cells = static_cast<tactical_hex*>(cell_block);
    for (int i = 0; i < count; ++i) {
        tactical_hex* cell = new (&view->cells[i]) tactical_hex{};
        // Cells are numbered column by column, as in the map files. With 10 rows, index 23 is
        // column 2, row 3.
        cell->column = static_cast<int16_t>(i / rows);
        cell->row = static_cast<int16_t>(i % rows);
    }
    view->in_view = static_cast<uint8_t*>(in_view);
    view->columns = columns;
    view->rows = rows;
    view->cell_count = count;
    return view;
}

void free_map_view(tactical_map* view) {
    if (!view) return;
    // The sizes handed back are worked out from cell_count, so it must still hold the value set at
    // creation. The view itself goes last because its fields are needed for the other two blocks.
    const auto count = static_cast<size_t>(view->cell_count > 0 ? view->cell_count : 0);
    mem_free(view->in_view, count);
    mem_free(view->cells, sizeof(tactical_hex) * count);
    mem_free(view, sizeof(tactical_map));
}

void set_view_geometry(tactical_map* view, int cell_width, int cell_height, int centre_x, int centre_y, int hex_side,
                       int hex_slant) {
    if (!view) return;
    view->cell_width = cell_width;
    view->cell_height = cell_height;
    view->centre_x = centre_x;
    view->centre_y = centre_y;
    view->hex_side = hex_side;
    view->hex_slant = hex_slant;
    // The distance between neighbouring columns is less than a full hex width, since the slanted
    // edges of one column interlock with the next. The viewport setter divides by this value, so
    // geometry must be set first.
    view->column_step = hex_side + hex_slant;
}

void set_view_viewport(tactical_map* view, int left, int top, int width, int height) {
    if (!view) return;
    view->screen_left = left;
    view->screen_top = top;
    // A view whose geometry is not set yet fits nothing rather than dividing by zero.
    view->visible_columns = view->column_step > 0 ? width / view->column_step : 0;
    view->visible_rows = view->cell_height > 0 ? height / view->cell_height : 0;
    view->viewport = Viewport{&screen_bitmap, left, top, left + width, top + height};
    // The drawing starts at column 1 and row 1 at the least: a map smaller than the rectangle is
    // shown from there instead of from a position before its first column.
    view->last_first_row = std::max(1, view->rows - view->visible_rows - 1);
    view->last_first_column = std::max(1, view->columns - view->visible_columns - 1);
    // The scroll position is kept where possible and only pulled back when the new rectangle no
    // longer allows it.
    view->first_column = std::clamp(view->first_column, 1, view->last_first_column);
    view->first_row = std::clamp(view->first_row, 1, view->last_first_row);
}

void copy_view_rect(const tactical_map* view, Rect& rect) {
    // Without a view the caller's rectangle keeps its old contents, so it should be initialised
    // beforehand.
    if (!view) return;
    rect.left = view->viewport.left;
    rect.top = view->viewport.top;
    rect.right = view->viewport.right;
    rect.bottom = view->viewport.bottom;
}

void set_view_hexlines(tactical_map* view, const char* path) {
    if (view) view->hexlines = get_shape(path);
}

void set_view_grid(tactical_map* view, int grid_frame, int cursor_frame, int shown) {
    if (!view) return;
    view->grid_frame = grid_frame;
    view->cursor_frame = cursor_frame;
    // Only the lowest bit of `shown` counts: 1 and 3 show the grid, 0 and 2 hide it.
    set_view_flag(view, VIEW_GRID, shown & 1);
}

int toggle_view_grid(tactical_map* view) {
    if (!view) return 1;
    view->view_flags ^= VIEW_GRID;
    // The result is 1 when the grid is now hidden and 0 when it is shown; a missing view answers
    // as hidden.
    return view->view_flags & VIEW_GRID ? 0 : 1;
}

void set_view_labels(tactical_map* view, int on) {
    set_view_flag(view, VIEW_LABELS, on);
}

void set_view_frozen(tactical_map* view, int on) {
    set_view_flag(view, VIEW_FROZEN, on);
}

int view_is_frozen(const tactical_map* view) {
    return frozen(view) ? 1 : 0;
}

void set_view_highlight_mode(tactical_map* view, int mode) {
    if (!view || frozen(view)) return;
    const bool current_shown = current_map && current_map->view == current_view;
    if (!current_shown && view != space_map.view) return;
    // Mode 1 clears the moves flag and mode 2 sets it; any other value leaves it as it was.
    if (mode == 1) view->view_flags &= ~VIEW_HIGHLIGHT_MOVES;
    if (mode == 2) view->view_flags |= VIEW_HIGHLIGHT_MOVES;
}

void planet_apply_remap(const MapRecord* map, int kind) {
    if (!map) {
        report_exception(3585);
        return;
    }
    // A map that is not on screen must not change the remap in use, so the call ends here without
    // a report.
    if (!map->view || map->view != current_view) return;
    // The space map is recognised by its address and gets its own terrain value; its terrain field
    // is not consulted.
    select_planet_remap(map == &space_map ? TERRAIN_SPACE : map->terrain, kind);
}

// The grid pictures are not in terrain order, hence the table. Any value outside 1..4 gets the
// space grid.
int planet_grid_frame(int terrain) {
    switch (terrain) {
    case 1:
        return 3;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 0;
    default:
        return HEXLINES_SPACE_GRID;
    }
}

void set_up_map_view(tactical_map* view, int grid_frame) {
    // Geometry has to come before the viewport: in a new view the column step and cell height are
    // still zero, and the viewport would work out that no columns or rows fit.
    set_view_geometry(view, VIEW_CELL_WIDTH, VIEW_CELL_HEIGHT, VIEW_CENTRE_X, VIEW_CENTRE_Y, VIEW_HEX_SIDE,
                      VIEW_HEX_SLANT);
    set_view_viewport(view, MAIN_VIEW_LEFT, MAIN_VIEW_TOP, MAIN_VIEW_WIDTH, MAIN_VIEW_HEIGHT);
    set_view_hexlines(view, HEXLINES_SHAPE);
    set_view_grid(view, grid_frame, HEXLINES_CURSOR, 1);
    set_view_labels(view, 1);
}

// ---------------------------------------------------------------------------------------------
// Whole-view operations

namespace {
// Expects a view with cells; the callers test for that, each with its own way of reporting.
void clear_flags_everywhere(tactical_map* view, uint32_t flags) {
    for (int i = 0; i < view->cell_count; ++i)
        view->cells[i].cell_flags &= ~flags;
}
} // namespace

void hide_view_units_and_marks(tactical_map* view) {
    if (!view || !view->cells) return;
    // Only the flags go. The unit pictures stay in the cells, so setting CELL_UNITS_SHOWN again
    // brings them back.
    clear_flags_everywhere(view, CELL_MARKED | CELL_HIGHLIGHTED | CELL_UNITS_SHOWN);
}

void reset_view_cell_flags(tactical_map* view) {
    if (!view || !view->cells) {
        report_exception(4020);
        return;
    }
    // The mirror flags, the badge and CELL_OVERLAY_ANIMATED are not listed and survive the reset,
    // as do all frames and shapes.
    clear_flags_everywhere(view, CELL_OVERLAY_CYCLING | CELL_BLINK | CELL_MARKED | CELL_HIGHLIGHTED | CELL_UNITS_SHOWN |
                                     CELL_OVERLAY_SHOWN | CELL_SELECTED | CELL_DAMAGE_MARK | CELL_READY_MARK);
}

void clear_cell_highlights(tactical_map* view) {
    if (!view || !view->cells) {
        report_exception(3722);
        return;
    }
    clear_flags_everywhere(view, CELL_HIGHLIGHTED);
}

int count_highlighted_cells(const tactical_map* view) {
    if (!view || !view->cells) {
        report_exception(3716);
        return 0;
    }
    int n = 0;
    for (int i = 0; i < view->cell_count; ++i)
        if (view->cells[i].cell_flags & CELL_HIGHLIGHTED) ++n;
    return n;
}

void check_view_overlay_frames(const tactical_map* view) {
    if (!view || !view->cells) return;
    for (int i = 0; i < view->cell_count; ++i) {
        const tactical_hex& c = view->cells[i];
        // The separate test for NO_FRAME is needed because "none" is stored as 255 and would pass
        // the comparison with 200. Each offending cell is reported on its own, and nothing is
        // corrected.
        if ((c.cell_flags & CELL_OVERLAY_SHOWN) && c.overlay_frame != NO_FRAME && c.overlay_frame >= 200)
            report_exception(3670);
    }
}

void clear_view_rect(const tactical_map* view) {
    if (view) fill_viewport(&view->viewport, 0);
}

void swap_cell_overlays(tactical_map* view, int a, int b) {
    tactical_hex* ca = cell_at(view, a);
    tactical_hex* cb = cell_at(view, b);
    // Both cells are looked up before anything is swapped, so a bad index leaves the other cell
    // unchanged.
    if (!ca || !cb) return;
    std::swap(ca->overlay_frame, cb->overlay_frame);
    std::swap(ca->overlay_shape, cb->overlay_shape);
    // The terrain code travels with the overlay, while the terrain picture and the cell flags stay
    // where they are.
    std::swap(ca->terrain_code, cb->terrain_code);
}

// ---------------------------------------------------------------------------------------------
// Marks, selection and simple flags

void set_cell_marked(tactical_map* view, int i, int on) {
    // A frozen or disallowed view returns before the index is looked at, so a bad index is
    // reported only when the mark could have been set.
    if (frozen(view) || !marking_allowed(view)) return;
    if (tactical_hex* c = checked_cell(view, i, 750)) set_flag(*c, CELL_MARKED, on);
}

void set_cell_highlighted(tactical_map* view, int i, int on) {
    if (frozen(view) || !marking_allowed(view)) return;
    // Uses the silent lookup so that the index can be written to the log before the code is
    // reported.
    tactical_hex* c = cell_at(view, i);
    if (!c) {
        stream_printf(main_log, "index = %d\n", i);
        report_exception(751);
        return;
    }
    set_flag(*c, CELL_HIGHLIGHTED, on);
}

void set_cell_blink(tactical_map* view, int i, int on) {
    if (frozen(view)) return;
    if (tactical_hex* c = checked_cell(view, i, 752)) set_flag(*c, CELL_BLINK, on);
}

void select_cell(tactical_map* view, int i, int on) {
    tactical_hex* c = checked_cell(view, i, 754);
    if (!c) return;
    // Choosing an unexplored hex of the space map drops the existing selection instead of leaving
    // it. Other views are not asked about exploration.
    if (on && view == space_map.view && game_query.hex_unexplored(i)) {
        clear_selected_cell(view);
        return;
    }
    // A frozen view keeps no selection, but a cell may still lose its flag.
    if (!on || !frozen(view)) set_flag(*c, CELL_SELECTED, on);
    if (on) {
        if (view->selection != i) {
            // At most one cell should carry the flag, so the previous one loses it before the
            // index moves. When the same cell is chosen again this is skipped, or the flag just
            // set would be lost.
            if (tactical_hex* old = cell_at(view, view->selection)) old->cell_flags &= ~CELL_SELECTED;
        }
        view->selection = frozen(view) ? -1 : i;
    } else {
        view->selection = -1;
    }
}

void clear_selected_cell(tactical_map* view) {
    if (!view) return;
    // The flag and the index describe the same selection and are cleared together; with no
    // selection the lookup gives null and only the index is written.
    if (tactical_hex* c = cell_at(view, view->selection)) c->cell_flags &= ~CELL_SELECTED;
    view->selection = -1;
}

int selected_cell(const tactical_map* view) {
    return view ? view->selection : -1;
}

void set_cell_overlay_shown(tactical_map* view, int i, int on) {
    tactical_hex* c = checked_cell(view, i, 755);
    // The index is checked before the frozen test, so a bad one is reported even while the view is
    // frozen.
    if (c && !frozen(view)) set_flag(*c, CELL_OVERLAY_SHOWN, on);
}

int cell_overlay_shown(const tactical_map* view, int i) {
    const tactical_hex* c = checked_cell(view, i, 3521);
    return c && (c->cell_flags & CELL_OVERLAY_SHOWN) ? 1 : 0;
}

void set_cell_units_shown(tactical_map* view, int i, int on) {
    tactical_hex* c = checked_cell(view, i, 756);
    if (c && !frozen(view)) set_flag(*c, CELL_UNITS_SHOWN, on);
}

int cell_units_shown(const tactical_map* view, int i) {
    const tactical_hex* c = checked_cell(view, i, 757);
    return c && (c->cell_flags & CELL_UNITS_SHOWN) ? 1 : 0;
}

int get_cell_unit_frames(const tactical_map* view, int i, int* front, int* back, int* shown) {
    const tactical_hex* c = checked_cell(view, i, 758);
    // A bad index still gives defined results, no frames and not shown, so the outputs are written
    // in every case. Each output pointer may be null.
    const int f = c ? c->front_frame : NO_FRAME;
    const int b = c ? c->back_frame : NO_FRAME;
    const int s = c && (c->cell_flags & CELL_UNITS_SHOWN) ? 1 : 0;
    if (front) *front = f;
    if (back) *back = b;
    if (shown) *shown = s;
    return s;
}

void set_cell_front_unit_mirrored(tactical_map* view, int i, int on) {
    // Unlike the flags above, mirroring is not held back by a frozen view.
    if (tactical_hex* c = checked_cell(view, i, 3417)) set_flag(*c, CELL_FRONT_MIRRORED, on);
}

void set_cell_back_unit_mirrored(tactical_map* view, int i, int on) {
    if (tactical_hex* c = checked_cell(view, i, 3419)) set_flag(*c, CELL_BACK_MIRRORED, on);
}

int cell_front_unit_mirrored(const tactical_map* view, int i) {
    const tactical_hex* c = checked_cell(view, i, 3418);
    return c && (c->cell_flags & CELL_FRONT_MIRRORED) ? 1 : 0;
}

void set_cell_markers(tactical_map* view, int i, int ready, int damaged) {
    tactical_hex* c = checked_cell(view, i, 765);
    if (!c) return;
    // Both marks are written on each call, so a caller that changes one must pass the current
    // state of the other.
    set_flag(*c, CELL_READY_MARK, ready);
    set_flag(*c, CELL_DAMAGE_MARK, damaged);
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

void put_terrain(tactical_map* view, int i, int code, int frame, const ShapeSource& source) {
    tactical_hex* c = checked_cell(view, i, 759);
    if (!c) return;
    if (code == -1) code = NO_FRAME;
    if (code < -1 || code > 255) {
        report_exception(715);
        code = NO_FRAME;
    }
    // Frames have three meanings here: -1 is no picture, anything lower asks for a random one, and
    // 0 or more names a frame. The test must come before frame_byte, which would report -2 as an
    // error.
    const bool random_picture = frame < -1;
    uint8_t stored = random_picture ? NO_FRAME : frame_byte(frame, 711);
    ShapeFile* shape = source.get();
    const int count = shape ? shape->frame_count : 0;
    // A frame the file lacks shows the file's first picture.
    if (stored != NO_FRAME && shape && stored >= count) stored = 0;
    // A random picture is a matter of looks only: it comes from the display generator, so that
    // what one machine shows never moves the random sequence the network peers share.
    if (random_picture && count > 0) stored = static_cast<uint8_t>(display_random_range(0, std::min(count, 255) - 1));
    c->terrain_code = static_cast<uint8_t>(code);
    c->terrain_frame = stored;
    c->terrain_shape = shape;
}

} // namespace

void set_cell_terrain(tactical_map* view, int i, int code, int frame, const char* path) {
    put_terrain(view, i, code, frame, from_path(path));
}

void set_cell_terrain(tactical_map* view, int i, int code, int frame, ShapeFile* shape) {
    put_terrain(view, i, code, frame, from_file(shape));
}

void set_cell_front_unit(tactical_map* view, int i, int frame, const char* path) {
    put_front_unit(view, i, frame, from_path(path));
}

void set_cell_front_unit(tactical_map* view, int i, int frame, ShapeFile* shape) {
    put_front_unit(view, i, frame, from_file(shape));
}

void set_cell_back_unit(tactical_map* view, int i, int frame, const char* path) {
    put_back_unit(view, i, frame, from_path(path));
}

void set_cell_back_unit(tactical_map* view, int i, int frame, ShapeFile* shape) {
    put_back_unit(view, i, frame, from_file(shape));
}

void clear_cell_front_unit(tactical_map* view, int i) {
    tactical_hex* c = checked_cell(view, i, 762);
    if (!c) return;
    c->front_frame = NO_FRAME;
    // The marks and the label describe the front unit, so they go with it; the back layer is left
    // alone.
    c->cell_flags &= ~(CELL_READY_MARK | CELL_DAMAGE_MARK);
    // The view's index is reset only if this cell was the selected one; a selection elsewhere must
    // survive.
    if (c->cell_flags & CELL_SELECTED) {
        c->cell_flags &= ~CELL_SELECTED;
        view->selection = -1;
    }
    c->label_frame = NO_FRAME;
}

void clear_cell_back_unit(tactical_map* view, int i) {
    if (tactical_hex* c = checked_cell(view, i, 763)) c->back_frame = NO_FRAME;
}

void set_cell_label(tactical_map* view, int i, int frame, const char* path, const char* blink_path) {
    put_label(view, i, frame, from_path(path), from_path(blink_path));
}

void set_cell_label(tactical_map* view, int i, int frame, ShapeFile* shape, ShapeFile* blink_shape) {
    put_label(view, i, frame, from_file(shape), from_file(blink_shape));
}

void stash_cell_front_unit(tactical_map* view, int i, int op) {
    tactical_hex* c = checked_cell(view, i, 766);
    if (!c) return;
    // Resets the ring for every view. The index is checked above first, so even a reset needs a
    // valid cell.
    if (op < 0) {
        stash_put = stash_take = 0;
    } else if (op > 0) {
        // Copies the layer and leaves the cell as it is; the caller puts the passing unit over it
        // afterwards.
        stash_ring[stash_put] =
            StashedLayer{c->front_frame, c->front_shape, c->label_frame, c->cell_flags & STASHED_FLAGS};
        stash_put = (stash_put + 1) % STASH_SIZE;
    } else {
        const StashedLayer& s = stash_ring[stash_take];
        c->front_frame = s.front_frame;
        c->front_shape = s.front_shape;
        c->label_frame = s.label_frame;
        // Only the stashed bits are replaced, so changes made meanwhile to the other flags, such
        // as the selection, are kept.
        c->cell_flags = (c->cell_flags & ~STASHED_FLAGS) | s.flags;
        stash_take = (stash_take + 1) % STASH_SIZE;
    }
}

void move_cell_units(tactical_map* view, int from, int to) {
    tactical_hex* src = checked_cell(view, from, 767);
    // Both cells are validated before the first write, so a bad target does not make the unit
    // vanish from its source.
    if (!src) return;
    tactical_hex* dst = checked_cell(view, to, 768);
    if (!dst) return;
    // Moving a layer onto itself would only take the picture away.
    if (from == to) {
        report_exception(312);
        return;
    }
    dst->front_frame = src->front_frame;
    dst->front_shape = src->front_shape;
    src->front_frame = NO_FRAME;
    dst->label_frame = src->label_frame;
    src->label_frame = NO_FRAME;
    constexpr uint32_t moved = CELL_BLINK | CELL_SELECTED | CELL_READY_MARK | CELL_DAMAGE_MARK;
    // Cleared first because the flags are merged in below with OR; otherwise marks of a unit that
    // stood here before would remain.
    dst->cell_flags &= ~moved;
    // The picture faces the way it moves: from column 5 to 4 it is mirrored, from 5 to 6 it is
    // not. Within a column there is no sideways direction, so it keeps the facing it had.
    if (dst->column < src->column)
        dst->cell_flags |= CELL_FRONT_MIRRORED;
    else if (dst->column > src->column)
        dst->cell_flags &= ~CELL_FRONT_MIRRORED;
    else
        set_flag(*dst, CELL_FRONT_MIRRORED, src->cell_flags & CELL_FRONT_MIRRORED);
    dst->cell_flags |= src->cell_flags & moved;
    // Must run before the source's flags are cleared on the next line, or the view's index would
    // stay on the hex the unit has left.
    if (src->cell_flags & CELL_SELECTED) view->selection = to;
    src->cell_flags &= ~moved;
    // Badges move along only on the space map; in other views each hex keeps its own.
    if (view == space_map.view) {
        dst->cell_flags = (dst->cell_flags & ~CELL_BADGE) | (src->cell_flags & CELL_BADGE);
        src->cell_flags &= ~CELL_BADGE;
    }
    // The target takes over the source's visibility, so a hidden unit stays hidden. The source
    // keeps its flag, which still governs its back layer.
    set_flag(*dst, CELL_UNITS_SHOWN, src->cell_flags & CELL_UNITS_SHOWN);
}

// ---------------------------------------------------------------------------------------------
// Overlays and badges

void set_cell_overlay(tactical_map* view, int i, int frame, const char* path) {
    put_overlay(view, i, frame, from_path(path));
}

void set_cell_overlay(tactical_map* view, int i, int frame, ShapeFile* shape) {
    put_overlay(view, i, frame, from_file(shape));
}

ShapeFile* get_cell_overlay_shape(const tactical_map* view, int i) {
    const tactical_hex* c = checked_cell(view, i, 3833);
    if (!c) return nullptr;
    // A cell without an overlay file is reported as well, with a different code from a bad index;
    // both give null.
    if (!c->overlay_shape) report_exception(3834);
    return c->overlay_shape;
}

void clear_cell_overlay(tactical_map* view, int i) {
    tactical_hex* c = checked_cell(view, i, 770);
    // The picture is removed but CELL_OVERLAY_SHOWN stays, so an overlay set later appears without
    // showing it again.
    if (!c || frozen(view)) return;
    c->overlay_frame = c->set_overlay_frame = NO_FRAME;
    c->overlay_shape = nullptr;
}

void clear_cell_overlay_animation(tactical_map* view, int i) {
    tactical_hex* c = checked_cell(view, i, 3729);
    if (!c) return;
    // Does the same as clear_cell_overlay but also on a frozen view, and ends the animation too.
    c->overlay_frame = c->set_overlay_frame = NO_FRAME;
    c->overlay_shape = nullptr;
    c->cell_flags &= ~CELL_OVERLAY_ANIMATED;
}

void set_cell_overlay_animated(tactical_map* view, int i, int on) {
    tactical_hex* c = checked_cell(view, i, 771);
    if (c && !frozen(view)) set_flag(*c, CELL_OVERLAY_ANIMATED, on);
}

void set_cell_overlay_cycling(tactical_map* view, int i, int on) {
    tactical_hex* c = checked_cell(view, i, 773);
    if (!c || frozen(view)) return;
    set_flag(*c, CELL_OVERLAY_CYCLING, on);
    // The old phase bits must go here because the new phase is merged in with OR further down.
    c->cell_flags &= ~CELL_CYCLE_PHASE;
    // The starting phase only changes the looks, so it comes from the display generator: the
    // shared random sequence must not depend on which overlays a machine happens to show.
    const int steps = display_random_range(0, 3);
    // The loop takes the current frame as phase 0 and moves frame and phase together. With frame 8
    // and two steps the cell ends on frame 10 in phase 2, so the overlay should be set to the
    // first frame of its cycle beforehand.
    int phase = 0;
    for (int k = 0; k < steps; ++k) {
        phase = (phase + 1) % 4;
        // A cell without an overlay keeps none: stepping would turn "none" into a picture.
        if (c->overlay_frame == NO_FRAME) continue;
        c->overlay_frame = static_cast<uint8_t>(phase != 0 ? c->overlay_frame + 1 : c->overlay_frame - 3);
    }
    c->cell_flags |= static_cast<uint32_t>(phase) << CELL_CYCLE_PHASE_SHIFT;
    // Remembers the starting frame and phase as a pair; they only make sense together.
    c->set_overlay_frame = c->overlay_frame;
    c->set_cycle_phase = static_cast<uint8_t>(phase);
}

void set_cell_badge(tactical_map* view, int i, int n) {
    tactical_hex* c = checked_cell(view, i, 772);
    if (!c) return;
    // The number is masked, not clamped: 9 is stored as 1. Callers should keep to 0..7.
    c->cell_flags = (c->cell_flags & ~CELL_BADGE) | (static_cast<uint32_t>(n & 7) << CELL_BADGE_SHIFT);
}

void add_cell_badge(tactical_map* view, int i, int delta) {
    tactical_hex* c = checked_cell(view, i, 3846);
    if (!c) return;
    // The report does not stop the call; the badge of the other view's cell is still changed.
    if (view != space_map.view) report_exception(3864);
    const int badge = static_cast<int>((c->cell_flags & CELL_BADGE) >> CELL_BADGE_SHIFT);
    // Clamping stops at the ends instead of wrapping into neighbouring values: 6 + 3 gives 7 and 1
    // - 4 gives 0.
    const int n = std::clamp(badge + delta, 0, 7);
    c->cell_flags = (c->cell_flags & ~CELL_BADGE) | (static_cast<uint32_t>(n) << CELL_BADGE_SHIFT);
}

int cell_badge(const tactical_map* view, int i) {
    // A bad index is answered with 0 and no report, unlike in the two setters above.
    const tactical_hex* c = cell_at(view, i);
    return c ? static_cast<int>((c->cell_flags & CELL_BADGE) >> CELL_BADGE_SHIFT) : 0;
}
