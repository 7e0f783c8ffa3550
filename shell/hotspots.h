// The hot-spot index: which widget of the active screen lies under the pointer and wants this kind
// of mouse event. The screen is cut into 16 x 16 cells of 40 x 30 pixels; each cell lists the
// regions that touch it, so a query looks only at one cell's regions.
#pragma once

#include <cstdint>

enum : int32_t {
    HS_LEFT_DOWN = 0x1,
    HS_RIGHT_DOWN = 0x2,
    HS_ENTER = 0x4,
    HS_LEAVE = 0x8,
    HS_MOVE = 0x10,
    HS_LEFT_UP = 0x20,
};

constexpr int HOTSPOT_COLUMNS = 16;
constexpr int HOTSPOT_ROWS = 16;
constexpr int HOTSPOT_CELL_WIDTH = 40;
constexpr int HOTSPOT_CELL_HEIGHT = 30;
constexpr int HOTSPOT_CELL_SLOTS = 16;
constexpr int HOTSPOT_MAX_REGIONS = 256;

struct HotSpotRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct HotSpotIndex {
    int8_t cell_counts[HOTSPOT_COLUMNS][HOTSPOT_ROWS] = {};
    int16_t cell_slots[HOTSPOT_COLUMNS][HOTSPOT_ROWS][HOTSPOT_CELL_SLOTS] = {};
    int32_t region_count = 0;
    HotSpotRect regions[HOTSPOT_MAX_REGIONS] = {};
    int32_t region_values[HOTSPOT_MAX_REGIONS] = {};
    int32_t region_masks[HOTSPOT_MAX_REGIONS] = {};
};

inline HotSpotIndex hotspot_index;

void hotspots_clear();
void hotspots_add(int x1, int y1, int x2, int y2, int value, int mask);
// The value of the first region added that contains the point and accepts one of the mask's
// events; -1 when none does (also for points off the screen).
int hotspots_find(int x, int y, int mask);
