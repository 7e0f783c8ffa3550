#include "world/save_views.h"

#include <algorithm>
#include <functional>
#include <string>

#include "shell/diagnostics.h"
#include "shell/shapes.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

// The cell flags a saved cell keeps: bits 0..14 as they are, the two mirror flags packed into
// bits 15 and 16. The target marker is not kept.
constexpr uint32_t CELL_STORED_LOW_BITS = 0x7FFFu;
constexpr uint32_t VIEW_FLAG_BITS = VIEW_GRID | VIEW_HIGHLIGHT_MOVES | VIEW_LABELS | VIEW_FROZEN;
// Largest cell size and screen coordinate a stored view may name.
constexpr int32_t VIEW_GEOMETRY_LIMIT = 1024;
constexpr int32_t SCREEN_LIMIT = 4096;

uint32_t pack_cell_flags(uint32_t flags) {
    uint32_t packed = flags & CELL_STORED_LOW_BITS;
    if (flags & CELL_FRONT_MIRRORED) packed |= 1u << 15;
    if (flags & CELL_BACK_MIRRORED) packed |= 1u << 16;
    return packed;
}

uint32_t unpack_cell_flags(uint32_t packed) {
    uint32_t flags = packed & CELL_STORED_LOW_BITS;
    if (packed & (1u << 15)) flags |= CELL_FRONT_MIRRORED;
    if (packed & (1u << 16)) flags |= CELL_BACK_MIRRORED;
    return flags;
}

// Binding a view's stored shape keys and frames; the first fault found ends it with its reason.
// The keys name files through a loading game's stage, or else through the table of the last game
// loaded (`saved_shapes`).
struct Binder {
    const ShapeStage* stage = nullptr;
    std::string why;

    ShapeFile* lookup(int32_t key, bool& held) const {
        if (stage) return staged_shape(*stage, key, &held);
        held = false;
        for (int i = 0; i < saved_shape_count && !held; ++i)
            held = saved_shapes[i].key == key;
        return lookup_saved_shape(key);
    }

    // The shape a stored key names. A key whose table entry named a file that does not load (said
    // in the log when the table was opened) leaves the layer without a picture, reported with the
    // layer's code; a key the table does not hold at all is damage, and fails the binding.
    ShapeFile* shape(int32_t key, int code) {
        if (key == 0 || !why.empty()) return nullptr;
        bool held = false;
        ShapeFile* found = lookup(key, held);
        if (found) return found;
        report_exception(code);
        if (!held) why = "a picture key " + std::to_string(key) + " that its shape table does not hold";
        return nullptr;
    }

    // A frame drawn from a shape must lie within the shape's frames; a frame without a shape is
    // never drawn and stays as stored.
    void frame(int frame, int none, const ShapeFile* shape, int code) {
        if (!why.empty() || frame == none || !shape || shape->has_frame(frame)) return;
        report_exception(code);
        why = "frame " + std::to_string(frame) + " of a picture file that has " + std::to_string(shape->frame_count) +
              " frames";
    }
};

bool within(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

// The header's fields against each other and against the map the view belongs to.
bool header_is_sound(const tactical_map& v, int columns, int rows) {
    if (v.rows < 1 || v.columns < 1 || v.columns != columns || v.rows != rows) return false;
    if (v.cell_count != v.columns * v.rows) return false;
    if (!within(v.cell_width, 1, VIEW_GEOMETRY_LIMIT) || !within(v.cell_height, 1, VIEW_GEOMETRY_LIMIT)) return false;
    if (!within(v.centre_x, 0, VIEW_GEOMETRY_LIMIT) || !within(v.centre_y, 0, VIEW_GEOMETRY_LIMIT)) return false;
    if (!within(v.hex_side, 0, VIEW_GEOMETRY_LIMIT) || !within(v.hex_slant, 0, VIEW_GEOMETRY_LIMIT)) return false;
    if (v.column_step != v.hex_side + v.hex_slant || v.column_step < 1) return false;
    if (!within(v.screen_left, 0, SCREEN_LIMIT) || !within(v.screen_top, 0, SCREEN_LIMIT)) return false;
    const Viewport& p = v.viewport;
    if (!within(p.left, 0, SCREEN_LIMIT) || !within(p.top, 0, SCREEN_LIMIT) ||
        !within(p.right, p.left - 1, SCREEN_LIMIT) || !within(p.bottom, p.top - 1, SCREEN_LIMIT))
        return false;
    if (!within(v.visible_columns, 0, SCREEN_LIMIT) || !within(v.visible_rows, 0, SCREEN_LIMIT)) return false;
    // The scroll position stays within the map: columns and rows from 1 up to their largest values.
    if (!within(v.last_first_column, 1, std::max(1, v.columns)) || !within(v.last_first_row, 1, std::max(1, v.rows)))
        return false;
    if (!within(v.first_column, 1, v.last_first_column) || !within(v.first_row, 1, v.last_first_row)) return false;
    if (!within(v.scroll_x, -v.column_step, v.column_step) || !within(v.scroll_y, -v.cell_height, 0)) return false;
    if (!within(v.selection, -1, v.cell_count - 1)) return false;
    if (!within(v.grid_frame, -1, 255) || !within(v.cursor_frame, -1, 255)) return false;
    if (v.view_flags & ~VIEW_FLAG_BITS) return false;
    return true;
}

// A shape key kept in a shape field until the view's shapes are bound; nothing reads through it.
ShapeFile* key_placeholder(int32_t key) {
    return reinterpret_cast<ShapeFile*>(static_cast<uintptr_t>(static_cast<uint32_t>(key)));
}
int32_t placeholder_key(const ShapeFile* shape) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(shape)));
}

} // namespace

void list_map_view_shapes(const tactical_map& v, const std::function<void(const ShapeFile*)>& visit) {
    visit(v.label_shape);
    visit(v.label_blink_shape);
    visit(v.hexlines);
    for (int i = 0; i < v.cell_count && v.cells; ++i) {
        const tactical_hex& c = v.cells[i];
        if (c.terrain_frame != NO_FRAME) visit(c.terrain_shape);
        if (c.set_overlay_frame != NO_FRAME) visit(c.overlay_shape);
        if (c.front_frame != NO_FRAME) visit(c.front_shape);
        if (c.back_frame != NO_FRAME) visit(c.back_shape);
    }
}

void write_map_view(ByteWriter& w, const tactical_map& v, bool with_selection, const ShapeKeyOf& key_of) {
    const auto shape_key = [&key_of](const ShapeFile* shape) { return key_of ? key_of(shape) : ::shape_key(shape); };
    w.i32(shape_key(v.label_shape));
    w.i32(shape_key(v.label_blink_shape));
    w.i32(v.cell_width);
    w.i32(v.cell_height);
    w.i32(v.centre_x);
    w.i32(v.centre_y);
    w.i32(v.hex_side);
    w.i32(v.hex_slant);
    w.i32(v.column_step);
    w.i32(v.columns);
    w.i32(v.rows);
    w.i32(v.screen_left);
    w.i32(v.screen_top);
    w.i32(v.visible_columns);
    w.i32(v.visible_rows);
    w.i32(v.first_column);
    w.i32(v.first_row);
    w.u32(0); // the cells: rebuilt on loading
    w.u32(0); // the drawing bitmap: always the work bitmap
    w.i32(v.viewport.left);
    w.i32(v.viewport.top);
    w.i32(v.viewport.right);
    w.i32(v.viewport.bottom);
    w.i32(v.cell_count);
    w.i32(v.scroll_x);
    w.i32(v.scroll_y);
    w.i32(v.last_first_row);
    w.i32(v.last_first_column);
    w.u32(0); // the in-view marks: empty after loading
    w.i32(with_selection ? v.selection : -1);
    w.i32(v.grid_frame);
    w.i32(v.cursor_frame);
    w.i32(shape_key(v.hexlines));
    // The reach of a selected unit is drawn in the movement colours; with no selection there is none.
    w.u32(with_selection ? v.view_flags : v.view_flags & ~VIEW_HIGHLIGHT_MOVES);
    for (int i = 0; i < v.cell_count && v.cells; ++i) {
        const tactical_hex& c = v.cells[i];
        // The overlay as play set it, whatever frame and phase the map's animation shows now.
        uint32_t flags = (c.cell_flags & ~CELL_CYCLE_PHASE) |
                         ((static_cast<uint32_t>(c.set_cycle_phase) << CELL_CYCLE_PHASE_SHIFT) & CELL_CYCLE_PHASE);
        if (!with_selection && i == v.selection) flags &= ~CELL_SELECTED;
        w.u8(c.terrain_code);
        w.u8(c.terrain_frame);
        w.u8(c.set_overlay_frame);
        w.u8(c.front_frame);
        w.u8(c.back_frame);
        w.u8(c.label_frame);
        w.u16(0);
        w.u32(pack_cell_flags(flags));
        if (c.terrain_frame != NO_FRAME) w.i32(shape_key(c.terrain_shape));
        if (c.set_overlay_frame != NO_FRAME) w.i32(shape_key(c.overlay_shape));
        if (c.front_frame != NO_FRAME) w.i32(shape_key(c.front_shape));
        if (c.back_frame != NO_FRAME) w.i32(shape_key(c.back_shape));
    }
}

tactical_map* read_map_view_unbound(ByteReader& r, int columns, int rows) {
    tactical_map h;
    const int32_t label_key = r.i32();
    const int32_t blink_key = r.i32();
    h.cell_width = r.i32();
    h.cell_height = r.i32();
    h.centre_x = r.i32();
    h.centre_y = r.i32();
    h.hex_side = r.i32();
    h.hex_slant = r.i32();
    h.column_step = r.i32();
    h.columns = r.i32();
    h.rows = r.i32();
    h.screen_left = r.i32();
    h.screen_top = r.i32();
    h.visible_columns = r.i32();
    h.visible_rows = r.i32();
    h.first_column = r.i32();
    h.first_row = r.i32();
    r.skip(8);
    h.viewport.left = r.i32();
    h.viewport.top = r.i32();
    h.viewport.right = r.i32();
    h.viewport.bottom = r.i32();
    h.cell_count = r.i32();
    h.scroll_x = r.i32();
    h.scroll_y = r.i32();
    h.last_first_row = r.i32();
    h.last_first_column = r.i32();
    r.skip(4);
    h.selection = r.i32();
    h.grid_frame = r.i32();
    h.cursor_frame = r.i32();
    const int32_t hexlines_key = r.i32();
    h.view_flags = r.u32();
    if (!r.ok()) return nullptr;
    if (!header_is_sound(h, columns, rows)) {
        report_exception(SAVE_DAMAGED_CODE);
        r.fail();
        return nullptr;
    }
    // Every cell takes at least its record: a count the rest of the file cannot hold is refused
    // before anything is allocated for it.
    if (r.remaining() / VIEW_CELL_RECORD_SIZE < static_cast<size_t>(h.cell_count)) {
        r.fail();
        return nullptr;
    }
    tactical_map* view = create_map_view(h.columns, h.rows);
    if (!view) {
        r.fail();
        return nullptr;
    }
    tactical_hex* cells = view->cells;
    uint8_t* in_view = view->in_view;
    *view = h;
    view->cells = cells;
    view->in_view = in_view;
    view->viewport.bitmap = &screen_bitmap;
    view->label_shape = key_placeholder(label_key);
    view->label_blink_shape = key_placeholder(blink_key);
    view->hexlines = key_placeholder(hexlines_key);
    for (int i = 0; i < view->cell_count; ++i) {
        tactical_hex& c = view->cells[i];
        c.terrain_code = r.u8();
        c.terrain_frame = r.u8();
        c.overlay_frame = r.u8();
        c.front_frame = r.u8();
        c.back_frame = r.u8();
        c.label_frame = r.u8();
        r.skip(2);
        c.cell_flags = unpack_cell_flags(r.u32());
        c.set_overlay_frame = c.overlay_frame;
        c.set_cycle_phase = static_cast<uint8_t>((c.cell_flags & CELL_CYCLE_PHASE) >> CELL_CYCLE_PHASE_SHIFT);
        const int32_t terrain_key = c.terrain_frame != NO_FRAME ? r.i32() : 0;
        const int32_t overlay_key = c.overlay_frame != NO_FRAME ? r.i32() : 0;
        const int32_t front_key = c.front_frame != NO_FRAME ? r.i32() : 0;
        const int32_t back_key = c.back_frame != NO_FRAME ? r.i32() : 0;
        if (!r.ok() || (c.terrain_code >= TERRAIN_NAME_COUNT && c.terrain_code != NO_FRAME)) {
            if (r.ok()) report_exception(SAVE_DAMAGED_CODE);
            free_map_view(view);
            r.fail();
            return nullptr;
        }
        c.terrain_shape = key_placeholder(terrain_key);
        c.overlay_shape = key_placeholder(overlay_key);
        c.front_shape = key_placeholder(front_key);
        c.back_shape = key_placeholder(back_key);
    }
    return view;
}

namespace {

bool bind_view(tactical_map* view, const ShapeStage* stage, std::string& why) {
    if (!view) return true;
    Binder b{stage, {}};
    view->label_shape = b.shape(placeholder_key(view->label_shape), 741);
    view->label_blink_shape = b.shape(placeholder_key(view->label_blink_shape), 742);
    view->hexlines = b.shape(placeholder_key(view->hexlines), 743);
    // The grid and cursor frames are drawn from the hex lines.
    b.frame(view->grid_frame, -1, view->hexlines, 743);
    b.frame(view->cursor_frame, -1, view->hexlines, 743);
    for (int i = 0; i < view->cell_count; ++i) {
        tactical_hex& c = view->cells[i];
        c.terrain_shape = b.shape(placeholder_key(c.terrain_shape), 737);
        c.overlay_shape = b.shape(placeholder_key(c.overlay_shape), 738);
        c.front_shape = b.shape(placeholder_key(c.front_shape), 739);
        c.back_shape = b.shape(placeholder_key(c.back_shape), 740);
        b.frame(c.terrain_frame, NO_FRAME, c.terrain_shape, 737);
        b.frame(c.overlay_frame, NO_FRAME, c.overlay_shape, 738);
        b.frame(c.front_frame, NO_FRAME, c.front_shape, 739);
        b.frame(c.back_frame, NO_FRAME, c.back_shape, 740);
        b.frame(c.label_frame, NO_FRAME, view->label_shape, 741);
    }
    if (b.why.empty()) return true;
    why = b.why;
    return false;
}

} // namespace

bool bind_map_view_shapes(tactical_map* view, const ShapeStage& stage, std::string& why) {
    return bind_view(view, &stage, why);
}

tactical_map* read_map_view(ByteReader& r, int columns, int rows) {
    tactical_map* view = read_map_view_unbound(r, columns, rows);
    std::string why;
    if (bind_view(view, nullptr, why)) return view;
    // The fields left unbound hold keys, which freeing the view never reads.
    free_map_view(view);
    r.fail();
    return nullptr;
}
