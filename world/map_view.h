// The on-screen view of a map: what every hex of the space map or of a planet shows, kept apart from
// the world records. A view holds one display cell per hex (five picture layers and a word of
// display flags) and, for the whole view, the cell geometry, the screen rectangle, the scroll
// position, the selected cell, the grid and cursor frames and the view flags. The world, the rules,
// the screens and the computer players change a view only through the setters below; drawing and
// scrolling read it. This module holds the records and the cell state only, nothing here draws.
#pragma once

#include <cstdint>

#include "shell/surfaces.h"

struct MapRecord;
struct ShapeFile;

// A layer whose frame is NO_FRAME is not drawn.
constexpr uint8_t NO_FRAME = 255;

// View flags (`view_flags`).
constexpr uint32_t VIEW_GRID = 1u << 0;
constexpr uint32_t VIEW_HIGHLIGHT_MOVES = 1u << 1; // clear: marked cells are shaded
constexpr uint32_t VIEW_LABELS = 1u << 2;
constexpr uint32_t VIEW_FROZEN = 1u << 3;

// Display flags of a cell (`cell_flags`).
constexpr uint32_t CELL_OVERLAY_ANIMATED = 1u << 0;
constexpr uint32_t CELL_OVERLAY_CYCLING = 1u << 1;
constexpr uint32_t CELL_BLINK = 1u << 2;
constexpr uint32_t CELL_MARKED = 1u << 3;
constexpr uint32_t CELL_HIGHLIGHTED = 1u << 4;
constexpr uint32_t CELL_UNITS_SHOWN = 1u << 5;
constexpr uint32_t CELL_OVERLAY_SHOWN = 1u << 6;
constexpr uint32_t CELL_SELECTED = 1u << 7;
constexpr int CELL_CYCLE_PHASE_SHIFT = 8;
constexpr uint32_t CELL_CYCLE_PHASE = 3u << CELL_CYCLE_PHASE_SHIFT;
constexpr uint32_t CELL_DAMAGE_MARK = 1u << 10;
constexpr uint32_t CELL_READY_MARK = 1u << 11;
constexpr int CELL_BADGE_SHIFT = 12;
constexpr uint32_t CELL_BADGE = 7u << CELL_BADGE_SHIFT;
constexpr uint32_t CELL_TARGET = 1u << 15;
constexpr uint32_t CELL_FRONT_MIRRORED = 1u << 16;
constexpr uint32_t CELL_BACK_MIRRORED = 1u << 17;

// The value of an `in_view` byte for a cell the last full drawing visited.
constexpr uint8_t IN_VIEW_MARK = 'Y';

// The geometry every map view uses, and the main screen's rectangle.
constexpr int VIEW_CELL_WIDTH = 59;
constexpr int VIEW_CELL_HEIGHT = 50;
constexpr int VIEW_CENTRE_X = 29;
constexpr int VIEW_CENTRE_Y = 25;
constexpr int VIEW_HEX_SIDE = 30;
constexpr int VIEW_HEX_SLANT = 15;
constexpr int MAIN_VIEW_LEFT = 24;
constexpr int MAIN_VIEW_TOP = 28;
constexpr int MAIN_VIEW_WIDTH = 510;
constexpr int MAIN_VIEW_HEIGHT = 400;
constexpr const char* HEXLINES_SHAPE = "shapes\\hexlines.shp";
constexpr int HEXLINES_SPACE_GRID = 4;
constexpr int HEXLINES_CURSOR = 5;

// One display cell.
struct tactical_hex {
    ShapeFile* terrain_shape = nullptr;
    ShapeFile* overlay_shape = nullptr; // planet, city, asteroid field, space dock and the like
    ShapeFile* front_shape = nullptr;
    ShapeFile* back_shape = nullptr;
    int16_t column = 0;
    int16_t row = 0;
    int16_t screen_x = 0; // top left corner relative to the viewport, written by the last drawing
    int16_t screen_y = 0;
    uint8_t terrain_code = 0; // index into the terrain name table
    uint8_t terrain_frame = NO_FRAME;
    uint8_t overlay_frame = NO_FRAME;
    uint8_t front_frame = NO_FRAME;
    uint8_t back_frame = NO_FRAME;
    uint8_t label_frame = NO_FRAME;
    // The overlay's frame and cycle phase as play (or the load) last set them. The map's animation
    // moves the frame and phase drawn (overlay_frame, CELL_CYCLE_PHASE) on; a save writes these, so
    // that a game loaded and saved at once gives the file's own bytes however long its map was shown.
    uint8_t set_overlay_frame = NO_FRAME;
    uint8_t set_cycle_phase = 0;
    uint32_t cell_flags = 0;
};

// The view of one map. Cells are in hex order: index = column x rows + row.
struct tactical_map {
    ShapeFile* label_shape = nullptr;       // unit labels, normal phase
    ShapeFile* label_blink_shape = nullptr; // unit labels, blink phase
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    int32_t centre_x = 0;
    int32_t centre_y = 0; // also the half-row shift of alternate columns
    int32_t hex_side = 0;
    int32_t hex_slant = 0;
    int32_t column_step = 0; // hex_side + hex_slant
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t screen_left = 0;
    int32_t screen_top = 0;
    int32_t visible_columns = 0;
    int32_t visible_rows = 0;
    int32_t first_column = 1; // scroll position: the column drawn at the left edge
    int32_t first_row = 1;
    tactical_hex* cells = nullptr; // cell_count cells (owned)
    Viewport viewport;
    int32_t cell_count = 0;
    int32_t scroll_x = 0; // pixel offset within the first column, -30..30
    int32_t scroll_y = 0; // pixel offset within the first row, -49..0
    int32_t last_first_row = 1;
    int32_t last_first_column = 1;
    uint8_t* in_view = nullptr; // cell_count marks (owned)
    int32_t selection = -1;     // the selected cell, -1 none
    int32_t grid_frame = -1;
    int32_t cursor_frame = -1;
    ShapeFile* hexlines = nullptr;
    uint32_t view_flags = 0;
};

// A view's scroll position.
struct ViewPosition {
    int32_t scroll_x = 0;
    int32_t scroll_y = 0;
    int32_t first_column = 1;
    int32_t first_row = 1;
};

// ---------------------------------------------------------------------------------------------
// Lifecycle and view settings

// A new view of columns x rows cells (1..125 each), every frame NO_FRAME, no selection, no grid or
// cursor frame, scroll position column 1, row 1; null when the size is outside that range or
// memory runs out.
tactical_map* create_map_view(int columns, int rows);
// Frees the view, its cells and its in-view marks. A null view changes nothing.
void free_map_view(tactical_map* view);
// Sets the cell geometry; the column step is hex_side + hex_slant.
void set_view_geometry(tactical_map* view, int cell_width, int cell_height, int centre_x, int centre_y, int hex_side,
                       int hex_slant);
// Sets the screen rectangle and what fits in it, and keeps the scroll position within the map:
// neither the scroll position nor its largest values go below column 1 and row 1, so a map smaller
// than the rectangle is shown from its first column and row.
void set_view_viewport(tactical_map* view, int left, int top, int width, int height);
// The view's screen rectangle {left, top, right, bottom}.
void copy_view_rect(const tactical_map* view, Rect& rect);
void set_view_hexlines(tactical_map* view, const char* path);
void set_view_grid(tactical_map* view, int grid_frame, int cursor_frame, int shown);
// Flips the grid; 1 when it is now off, 0 when now on.
int toggle_view_grid(tactical_map* view);
void set_view_labels(tactical_map* view, int on);
void set_view_frozen(tactical_map* view, int on);
int view_is_frozen(const tactical_map* view);
// Mode 1 shades marked cells, mode 2 movement-highlighted ones. Nothing on a frozen view, nor
// when neither the current map's view is shown nor the view is the space map's.
void set_view_highlight_mode(tactical_map* view, int mode);
// Selects the colour translation of a map for a highlight kind (1 normal, 2 movement, 3 placement):
// the space map's built-in tables, or the planet type's ".lk" tables (kind 1 on a planet keeps the
// translation as it is). The translation belongs to the screen, so nothing changes unless the map's
// view is the one shown. A null map is reported (3585).
void planet_apply_remap(const MapRecord* map, int kind);
// A view set up as every map's view is: the geometry, the main screen's rectangle, the hex lines,
// the grid frame (with cursor frame 5, shown) and unit labels on.
void set_up_map_view(tactical_map* view, int grid_frame);
// The grid frame of a planet of terrain type 1..4 (3, 1, 2, 0), and of the space map.
int planet_grid_frame(int terrain);

// ---------------------------------------------------------------------------------------------
// Whole-view operations

void hide_view_units_and_marks(tactical_map* view);
void reset_view_cell_flags(tactical_map* view);
void clear_cell_highlights(tactical_map* view);
int count_highlighted_cells(const tactical_map* view);
// Reports 3670 for each cell whose shown overlay frame is neither NO_FRAME nor below 200.
void check_view_overlay_frames(const tactical_map* view);
// Fills the view's rectangle with colour 0.
void clear_view_rect(const tactical_map* view);
// Exchanges the overlay frames and shapes and the terrain codes of two cells.
void swap_cell_overlays(tactical_map* view, int a, int b);

// ---------------------------------------------------------------------------------------------
// Cell setters and getters. Each reports its own code for a cell index outside the view (or a
// null view) and then changes nothing. A frame outside -1..255 or beyond its shape file's frames
// is reported and stored as NO_FRAME, so that nothing ever draws a frame the file lacks; a shape
// file that does not load is reported by the shape cache and leaves the layer without a shape.

void set_cell_marked(tactical_map* view, int i, int on);
void set_cell_highlighted(tactical_map* view, int i, int on);
void set_cell_blink(tactical_map* view, int i, int on);
void select_cell(tactical_map* view, int i, int on);
void clear_selected_cell(tactical_map* view);
int selected_cell(const tactical_map* view);
void set_cell_overlay_shown(tactical_map* view, int i, int on);
int cell_overlay_shown(const tactical_map* view, int i);
void set_cell_units_shown(tactical_map* view, int i, int on);
int cell_units_shown(const tactical_map* view, int i);
// The front and back frames and the units-shown flag; returns the flag (0 for a bad index, with
// both frames NO_FRAME).
int get_cell_unit_frames(const tactical_map* view, int i, int* front, int* back, int* shown);
void set_cell_front_unit_mirrored(tactical_map* view, int i, int on);
void set_cell_back_unit_mirrored(tactical_map* view, int i, int on);
int cell_front_unit_mirrored(const tactical_map* view, int i);
// Terrain code (-1 none) and base picture: frame -1 none, a frame beyond the file's frames becomes
// 0, a frame below -1 asks for a random picture of the file (from the display generator).
void set_cell_terrain(tactical_map* view, int i, int code, int frame, const char* path);
// The same with a shape file its caller has bound (null: none), which asks the shape cache nothing.
void set_cell_terrain(tactical_map* view, int i, int code, int frame, ShapeFile* shape);
void set_cell_front_unit(tactical_map* view, int i, int frame, const char* path);
void set_cell_back_unit(tactical_map* view, int i, int frame, const char* path);
// The picture setters also take a shape file bound already (null: none); these read no file.
void set_cell_front_unit(tactical_map* view, int i, int frame, ShapeFile* shape);
void set_cell_back_unit(tactical_map* view, int i, int frame, ShapeFile* shape);
// Removes the front picture and its label, the ready and damage markers and the cell's selection.
void clear_cell_front_unit(tactical_map* view, int i);
void clear_cell_back_unit(tactical_map* view, int i);
// The label frame (-1 none) and the view's two label shape files.
void set_cell_label(tactical_map* view, int i, int frame, const char* path, const char* blink_path);
void set_cell_label(tactical_map* view, int i, int frame, ShapeFile* shape, ShapeFile* blink_shape);
void set_cell_markers(tactical_map* view, int i, int ready, int damaged);
// A three-entry ring that carries a cell's front layer while another unit passes through: op < 0
// empties the ring, op > 0 puts cell i's layer in, op 0 takes the oldest entry back into cell i.
void stash_cell_front_unit(tactical_map* view, int i, int op);
// Moves the front layer (picture, label, blink, selection, markers, shown flag) of one cell to
// another, mirrored when moving to a lower column. A move onto the same cell reports 312 and
// changes nothing.
void move_cell_units(tactical_map* view, int from, int to);
void set_cell_overlay(tactical_map* view, int i, int frame, const char* path);
void set_cell_overlay(tactical_map* view, int i, int frame, ShapeFile* shape);
ShapeFile* get_cell_overlay_shape(const tactical_map* view, int i);
void clear_cell_overlay(tactical_map* view, int i);
void clear_cell_overlay_animation(tactical_map* view, int i);
void set_cell_overlay_animated(tactical_map* view, int i, int on);
// Starts or stops the four-frame overlay cycle; either way the cycle's phase is advanced a random
// number of steps (0..3, from the display generator) from the frame set for phase 0.
void set_cell_overlay_cycling(tactical_map* view, int i, int on);
void set_cell_badge(tactical_map* view, int i, int n);
// Adds to the badge, kept within 0..7; reports 3864 (and still writes) when the view is not the
// space map's.
void add_cell_badge(tactical_map* view, int i, int delta);
int cell_badge(const tactical_map* view, int i);
