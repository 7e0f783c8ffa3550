// The strategic overview: the whole current map shrunk (or, for a map smaller than the area,
// stretched) into the map area of the main screen, with every hex in the colour of the race that
// owns what stands in it. It is assembled tile by tile from ordinary drawings of the map's own view
// into the borrowed scratch buffer, each tile scaled into place with a pixel-row scaler. A click
// centres the hex view on the hex (or, in long-range navigation, plans a route there); moving the
// pointer shows the hex's information.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "shell/surfaces.h"

struct MapRecord;
struct Unit;
struct Widget;
struct tactical_map;

// One line of a scaled copy. Modes: 0 copy (equal lengths), 1 stretch (source shorter), 2 shrink.
struct RowScaler {
    uint32_t source_length = 0;
    uint32_t destination_length = 0;
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    int32_t mode = 0;
};

// The screen rectangle the shrunken map covers (the area less the centring margins), and the hex
// the hover handler reported last (-1 none; every drawing resets it).
inline int overview_left = 0, overview_top = 0, overview_right = 0, overview_bottom = 0;
inline int overview_hover_hex = -1;

// The overview's geometry for a view: the area (inclusive, one pixel wider and taller than the
// view's rectangle), the map's size in map pixels, the scale, the margins and a tile's size on
// screen. ok is false for a map too small to have hexes inside its border or a view that shows none.
struct OverviewLayout {
    bool ok = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    int map_width = 0, map_height = 0;
    double scale = 0;
    int x_margin = 0, y_margin = 0;
    int tile_width = 0, tile_height = 0;
};
OverviewLayout overview_layout(const tactical_map* view);
// The first column and row of each tile, in drawing order, for a map of columns x rows hexes shown
// visible_columns x visible_rows at a time; every origin is 1 or more (at most 21 x 21 tiles).
std::vector<std::pair<int, int>> overview_tile_origins(int columns, int rows, int visible_columns, int visible_rows);

void init_row_scaler(RowScaler& scaler, uint32_t source_length, uint32_t destination_length);
// Writes destination_length pixels from source_length source pixels.
void scale_pixel_row(const RowScaler& scaler, const uint8_t* source, uint8_t* destination);
// Copies the rectangle of one 8-bit bitmap into the rectangle of another (both inclusive), scaling
// both ways. Rectangles outside their bitmaps are refused.
void stretch_blit(const Viewport& source, const Viewport& destination);

// Switches the map area to the overview (widget: the released command button, or null when a
// screen other than the main one asks).
void show_strategic_map(Widget* widget);
// The same in long-range navigation (GF_LONG_RANGE_NAV is set by the caller).
void long_range_nav(Widget* widget);
void draw_strategic_map(tactical_map* view);
// The hex under a screen point of the overview; -1 off the map (the margins included).
int overview_point_to_hex(const tactical_map* view, int x, int y);
void strategic_map_click(tactical_map* view, int x, int y);
void strategic_map_hover(tactical_map* view, int x, int y);
// Up to three route plans for the selected unit to the hex; 0 when one was found, else -1.
int try_path_to_hex(int hex);

// The route planner the overview asks (the rules' one; a test may put another in its place).
using RoutePlanner = int (*)(Unit* unit, int from, int to, MapRecord* map, int race);
extern RoutePlanner overview_route_planner;

// Installs the overview behind the command panel's strategic map and long-range navigation.
void install_strategic_map();
