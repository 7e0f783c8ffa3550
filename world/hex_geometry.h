// Hex geometry of the offset grid every map uses. Hexes are numbered column by column
// (hex = column x height + row); odd columns sit half a hex higher than the even columns beside
// them. The six neighbours of a hex are always listed in the slot order up, down, upper-left,
// lower-left, upper-right, lower-right, with -1 for a missing one.
//
// The rules treat a frame of every map as outside the playing area: columns 0 and width - 1, row 0
// of every column, row height - 1 of odd columns and rows height - 2 and height - 1 of even
// columns. The bordered neighbours apply that frame, the whole-map neighbours do not.
//
// Everything here is a closed formula over the map's size with no allocation: these are called in
// the inner loops of movement, combat, route planning and the computer players.
#pragma once

#include <algorithm>
#include <cstdint>

#include "world/records.h"

enum NeighbourSlot : int {
    SLOT_UP = 0,
    SLOT_DOWN = 1,
    SLOT_UPPER_LEFT = 2,
    SLOT_LOWER_LEFT = 3,
    SLOT_UPPER_RIGHT = 4,
    SLOT_LOWER_RIGHT = 5,
};

// The largest number of hexes the radius scan can list: every hex of the largest map.
constexpr int HEX_SCAN_CAPACITY = MAX_HEXES;

// The bordered neighbours of a hex of a width x height map. `hex` must lie in the map.
inline void bordered_neighbours(int width, int height, int hex, int32_t out[6]) {
    const int c = hex / height, r = hex % height;
    const int last = width * height - 1;
    const bool odd = c & 1;
    auto keep = [last](int n) { return n < 0 || n > last ? -1 : n; };
    out[SLOT_UP] = r > 1 ? hex - 1 : -1;
    out[SLOT_DOWN] = r < (odd ? height - 2 : height - 3) ? hex + 1 : -1;
    for (int s = SLOT_UPPER_LEFT; s <= SLOT_LOWER_RIGHT; ++s)
        out[s] = -1;
    const bool upper_ok = !odd || r > 1;  // slots 2 and 4
    const bool lower_ok = r < height - 2; // slots 3 and 5
    // In numbers: the side neighbours of an odd column are at rows r - 1 and r, of an even one at
    // rows r and r + 1.
    const int upper_row_offset = odd ? -1 : 0;
    if (c > 1) {
        if (upper_ok) out[SLOT_UPPER_LEFT] = keep(hex - height + upper_row_offset);
        if (lower_ok) out[SLOT_LOWER_LEFT] = keep(hex - height + upper_row_offset + 1);
    }
    if (c < width - 2) {
        if (upper_ok) out[SLOT_UPPER_RIGHT] = keep(hex + height + upper_row_offset);
        if (lower_ok) out[SLOT_LOWER_RIGHT] = keep(hex + height + upper_row_offset + 1);
    }
}

// The whole-map neighbours of a hex of a width x height map. `hex` must lie in the map.
inline void whole_map_neighbours(int width, int height, int hex, int32_t out[6]) {
    const int c = hex / height, r = hex % height;
    const bool odd = c & 1;
    out[SLOT_UP] = r > 0 ? hex - 1 : -1;
    out[SLOT_DOWN] = r < height - 1 ? hex + 1 : -1;
    // Odd columns: the side pairs at rows r - 1 (needs r > 0) and r; even columns: at rows r and
    // r + 1 (needs r < height - 1).
    const bool upper_ok = !odd || r > 0;
    const bool lower_ok = odd || r < height - 1;
    const int upper_row_offset = odd ? -1 : 0;
    out[SLOT_UPPER_LEFT] = c > 0 && upper_ok ? hex - height + upper_row_offset : -1;
    out[SLOT_LOWER_LEFT] = c > 0 && lower_ok ? hex - height + upper_row_offset + 1 : -1;
    out[SLOT_UPPER_RIGHT] = c < width - 1 && upper_ok ? hex + height + upper_row_offset : -1;
    out[SLOT_LOWER_RIGHT] = c < width - 1 && lower_ok ? hex + height + upper_row_offset + 1 : -1;
}

// The number of steps between two hexes over whole-map neighbours.
constexpr int hex_distance_of(int column_a, int row_a, int column_b, int row_b) {
    const int dc = column_a > column_b ? column_a - column_b : column_b - column_a;
    const int dr = row_a > row_b ? row_a - row_b : row_b - row_a;
    const bool a_odd = column_a & 1, b_odd = column_b & 1;
    const int adj = ((!a_odd && b_odd && row_b > row_a) || (a_odd && !b_odd && row_b < row_a)) ? 1 : 0;
    const int rest = dr - adj - dc / 2;
    return dc + (rest > 0 ? rest : 0);
}

// The hex distance between two hex numbers of a map; reports 3967 for a null map and 1897 / 1896
// for a hex outside it, and then gives 0.
int hex_distance(const MapRecord* map, int a, int b);

// The radius scan: calls visit(hex) for every hex at distance 1..radius from the centre (never the
// centre itself), in this order: the centre column (row + 1, row - 1, row + 2, row - 2, ...),
// then the columns to the right, nearest first, each top to bottom, then those to the left. The
// centre column keeps to rows 1..height - 2, the others to columns 1..width - 2 and rows
// 1..height - 1. Stops early when visit returns false; returns false then.
template <typename Visit> bool scan_hexes_in_range(int width, int height, int centre, int radius, Visit&& visit) {
    if (radius <= 0 || width <= 0 || height <= 0) return true;
    // No two hexes of the largest map lie further apart than this.
    radius = std::min(radius, 2 * MAX_MAP_SIZE);
    const int last = width * height - 1;
    const int c = centre / height, r = centre % height;
    for (int k = 1; k <= radius; ++k) {
        if (r + k < height - 1 && !visit(centre + k)) return false;
        if (r - k > 0 && !visit(centre - k)) return false;
    }
    for (int side = 1; side >= -1; side -= 2) {
        int odd_columns = 0; // odd columns between the centre and this column
        for (int d = 1; d <= radius; ++d) {
            const int column = c + side * d;
            if (side > 0 ? column >= width - 1 : column < 1) break;
            // The column crossed on the way: c + d on the right, c - d on the left.
            odd_columns += column & 1;
            const int top = r - radius + odd_columns;
            const int bottom = top + 2 * radius - d; // 2 x radius + 1 - d candidates
            const int first = std::max(top, 1);
            const int end = std::min(bottom, height - 1);
            const int base = column * height;
            for (int row = first; row <= end; ++row)
                if (base + row <= last && !visit(base + row)) return false;
        }
    }
    return true;
}
