// Drawing, scrolling, picking and animating the map view that is on screen. Everything here reads
// a view (world/map_view.h) and writes pixels into its viewport; no world record changes.
//
// Cell (c, r) lies, after a drawing, at x = scroll_x + (c - first_column) x column_step and
// y = scroll_y + (r - first_row) x cell_height, half a cell lower in even columns, relative to the
// viewport. Every walk over cells keeps to columns 0..columns-1 and rows 0..rows-1 whatever the
// scroll position says, so a small map or a position read from a file never reaches outside the
// cell array.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "shell/surfaces.h"
#include "world/map_view.h"

struct ShapeFile;

constexpr const char* HEX_COLOUR_SHAPE = "shapes\\hexcol.shp";
constexpr int HEXLINES_TARGET = 6;
constexpr int HEXLINES_UNDISCOVERED = 14;
// The animation lists hold at most this many cells each.
constexpr int ANIMATION_LIST_SIZE = 200;
constexpr int BLINK_PERIOD_MS = 500;
constexpr int CYCLE_PERIOD_MS = 400;
constexpr int OVERLAY_PERIOD_MS = 110;
// The mirrored drawing's scratch row block: a whole 59 x 50 cell.
constexpr int MIRROR_SCRATCH_SIZE = 3000;

// What decides the pixels of one drawn cell: its layers, its flags, and what the drawing reads
// besides (unexplored space, shading, the cursor on it, the label's blink phase, the owner's colour
// on the overview). Two cells with equal keys look the same wherever they are drawn.
struct DrawnCellKey {
    ShapeFile* terrain_shape = nullptr;
    ShapeFile* overlay_shape = nullptr;
    ShapeFile* front_shape = nullptr;
    ShapeFile* back_shape = nullptr;
    uint32_t cell_flags = 0;
    int32_t race = -1;
    uint8_t terrain_frame = 0, overlay_frame = 0, front_frame = 0, back_frame = 0, label_frame = 0;
    uint8_t unexplored = 0, selected = 0, blink_phase = 0;
    // Shaded as a marked cell or highlighted as a move's reach: drawn through the colour translation.
    uint8_t shaded = 0, highlighted = 0;
    bool operator==(const DrawnCellKey&) const = default;
};

// What decides the pixels of the whole view besides its cells and its scroll position: the view,
// its place and geometry, its grid and labels, and the shapes every cell shares.
struct DrawnViewKey {
    const tactical_map* view = nullptr;
    const tactical_hex* cells = nullptr;
    Viewport viewport;
    int32_t cell_count = 0, columns = 0, rows = 0, cell_width = 0, cell_height = 0, column_step = 0, centre_y = 0;
    int32_t grid_frame = 0, cursor_frame = 0;
    uint32_t view_flags = 0; // the grid and the labels
    int32_t shape_generation = 0; // the shape cache's: the shapes named by address are still those
    uint8_t strategic = 0, space = 0;
    ShapeFile *hexlines = nullptr, *label_shape = nullptr, *label_blink_shape = nullptr, *misc = nullptr,
              *hex_colours = nullptr;
    bool operator==(const DrawnViewKey& o) const {
        return view == o.view && cells == o.cells && viewport.bitmap == o.viewport.bitmap &&
               viewport.left == o.viewport.left && viewport.top == o.viewport.top &&
               viewport.right == o.viewport.right && viewport.bottom == o.viewport.bottom &&
               cell_count == o.cell_count && columns == o.columns && rows == o.rows && cell_width == o.cell_width &&
               cell_height == o.cell_height && column_step == o.column_step && centre_y == o.centre_y &&
               grid_frame == o.grid_frame && cursor_frame == o.cursor_frame && view_flags == o.view_flags &&
               shape_generation == o.shape_generation &&
               strategic == o.strategic && space == o.space && hexlines == o.hexlines &&
               label_shape == o.label_shape && label_blink_shape == o.label_blink_shape && misc == o.misc &&
               hex_colours == o.hex_colours;
    }
};

// The last whole drawing of the shown view, kept aside from the screen: its pixels and, for every
// cell it drew, the cell's key and the box its drawing covered. A whole drawing moves the kept
// picture along when only the scroll position changed, redraws in it the uncovered edges and the
// cells whose key changed (with the neighbours they overlap), and copies it over the view's
// rectangle: the screen gets exactly what a drawing from scratch gives, whatever was drawn over
// the view meanwhile.
struct DrawnViewCache {
    bool valid = false;
    DrawnViewKey key;
    int32_t origin_x = 0, origin_y = 0;  // where the scroll position put column 0, row 0
    std::array<uint8_t, 256> remap{};     // the colour translation shaded cells were drawn with
    std::vector<DrawnCellKey> cells;      // by cell index, for the cells drawn
    std::vector<Rect> extents;            // what each cell's drawing covers, relative to the cell
    std::vector<Rect> boxes;              // the same in the kept picture
    std::vector<uint8_t> drawn;           // 1: the cell is in the kept picture
    std::vector<uint32_t> visit_mark;     // the drawing that last counted the cell in
    uint32_t visit = 0;
    std::vector<int> drawn_list;          // the cells in the kept picture
    std::vector<uint8_t> pixels;          // (right - left + 1) x (bottom - top + 1) of the view's rectangle
};

// The state of the drawing and scrolling: it always describes the view drawn last.
struct MapViewState {
    int animated[ANIMATION_LIST_SIZE] = {};
    int animated_count = 0;
    int blink[ANIMATION_LIST_SIZE] = {};
    int blink_count = 0;
    int cycling[ANIMATION_LIST_SIZE] = {};
    int cycling_count = 0;
    int blink_phase = 0;
    uint32_t last_blink = 0, last_cycle = 0, last_overlay = 0;
    // The drag: the pointer's last position, the last step and the last five steps in x and y.
    int last_x = 0, last_y = 0;
    int last_dx = 0, last_dy = 0;
    int ring_x[5] = {}, ring_y[5] = {};
    int ring_position = 0;
    int edge_hit = 0;
    int last_hover_hex = -1;
    int last_scroll_hover_hex = -1;
    ShapeFile* hex_colour_shape = nullptr;
    uint8_t scratch[MIRROR_SCRATCH_SIZE] = {};
    DrawnViewCache drawn;
};
inline MapViewState map_view_state;

// Forgets the lists, the drag, the hover and the pass times (a new world, or a test).
void reset_map_view_state();

// The view's rectangle size: right - left and bottom - top.
int view_width(const tactical_map* view);
int view_height(const tactical_map* view);
// 1 when the view is the space map's.
int is_space_view(const tactical_map* view);

// --- Where the pixels go ------------------------------------------------------------------------
// Whether the map view's pixels reach the page shown: the map screen shows the view (not the
// overview in its place), a screen shows the map in its own rectangle (the landing, the purchase,
// the unit information), or no screen stands over the map. A screen or a box that covers the map
// keeps its page while actions (another machine's, replayed) change the world underneath: every
// drawing below keeps what it records besides pixels (the cells' places and in-view marks, the
// animation lists) and leaves the pixels out; the map is drawn whole when it is shown again.
bool map_view_pixels_shown();
// For its lifetime the view draws into a page of its own that nobody sees yet (the overview's
// tiles, which are scaled onto the page shown afterwards).
struct MapViewOwnPage {
    MapViewOwnPage();
    ~MapViewOwnPage();
    MapViewOwnPage(const MapViewOwnPage&) = delete;
    MapViewOwnPage& operator=(const MapViewOwnPage&) = delete;
};

// --- Drawing -----------------------------------------------------------------------------------
// Draws the visible cells except those wholly inside (x1, y1)-(x2, y2), whose pixels are still
// valid; (0, 0, 0, 0) redraws all after clearing the view's rectangle. Only the shown view.
void draw_map_view(tactical_map* view, int x1, int y1, int x2, int y2);
// Forgets the kept drawing, so that the next whole drawing draws every cell (tests compare the
// two ways).
void forget_drawn_view();
// The layers of one cell at (x, y).
void draw_map_cell(tactical_map* view, int i, tactical_hex* cell, int x, int y);
void redraw_map_cell(tactical_map* view, int i, int present);
void flush_map_view(tactical_map* view);
void draw_cell_cursor(tactical_map* view, int i, int present);
void mark_cell_target(tactical_map* view, int i, int on);
void draw_shape_at_cell(tactical_map* view, int i, ShapeFile* shape, int frame, int present, int dx, int dy);
void draw_scaled_shape_at_cell(tactical_map* view, int i, ShapeFile* shape, int frame, int present, int dx, int dy,
                               int32_t x_scale, int32_t y_scale);
void get_cell_screen_pos(const tactical_map* view, int i, int* x, int* y);
// The cell was drawn by the last full drawing and lies wholly inside the rectangle.
int cell_is_on_screen(const tactical_map* view, int i);
void load_hex_colour_shape();

// --- Animation ---------------------------------------------------------------------------------
// Runs each pass that is due (blink 500 ms, cycle 400 ms, overlay 110 ms) while the map animation
// runs; 1 when any ran. Nothing is presented.
int animate_map_view(tactical_map* view);
void blink_unit_labels(tactical_map* view, int present);
void step_cycling_overlays(tactical_map* view, int present);
void animate_cell_overlays(tactical_map* view, int present);

// --- Scrolling and picking ---------------------------------------------------------------------
// Scrolls by pixels, clamped at the map's edges, and redraws; a null view forgets the last hover
// hex of a scroll.
void scroll_map_view(tactical_map* view, int dx, int dy);
void start_view_drag();
// The pointer moved over the map: drags while the right button is held (1 when it scrolled),
// else reports a new hover hex. A null view resets the hover.
int track_view_mouse(tactical_map* view);
// One timed scroll step: the glide along the averaged drag, or 12 pixels in a direction (1 the
// picture up, 2 down, 3 left, 4 right). 1 when it ran into an edge or the glide has stopped.
int scroll_view_step(tactical_map* view, int glide, int direction);
// The hex under the screen point; 0 and the hex, or -1 and hex -1.
int screen_to_hex(const tactical_map* view, int x, int y, int* hex);

// --- Moving the scroll position (nothing is drawn) ---------------------------------------------
void center_view_on_hex(tactical_map* view, int i, int only_if_off);
void center_view_on_selection(tactical_map* view, int only_if_off);
int ensure_hex_visible(tactical_map* view, int i);
int bring_hexes_into_view(tactical_map* view, int a, int b);
void set_view_origin(tactical_map* view, int column, int row);
// Copies the scroll position into `pos` (null: a new record owned by this module).
ViewPosition* save_view_position(tactical_map* view, ViewPosition* pos);
// Scrolls the view to `pos`; a null pos returns a new default record and leaves the view alone.
ViewPosition* restore_view_position(tactical_map* view, ViewPosition* pos);
