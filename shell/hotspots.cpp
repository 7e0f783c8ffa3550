#include "shell/hotspots.h"

#include <algorithm>

#include "shell/diagnostics.h"

void hotspots_clear() {
    for (auto& column : hotspot_index.cell_counts)
        for (auto& count : column) count = 0;
    hotspot_index.region_count = 0;
}

void hotspots_add(int x1, int y1, int x2, int y2, int value, int mask) {
    HotSpotIndex& h = hotspot_index;
    if (h.region_count >= HOTSPOT_MAX_REGIONS) {
        report_exception(3769);
        return;
    }
    const int region = h.region_count;
    h.regions[region] = HotSpotRect{x1, y1, x2, y2};
    h.region_values[region] = value;
    h.region_masks[region] = mask;
    // Truncating division, as the cells of points are found; cells off the grid are skipped.
    const int c1 = std::max(x1 / HOTSPOT_CELL_WIDTH, 0), c2 = std::min(x2 / HOTSPOT_CELL_WIDTH, HOTSPOT_COLUMNS - 1);
    const int r1 = std::max(y1 / HOTSPOT_CELL_HEIGHT, 0), r2 = std::min(y2 / HOTSPOT_CELL_HEIGHT, HOTSPOT_ROWS - 1);
    bool cell_full = false;
    for (int c = c1; c <= c2; ++c)
        for (int r = r1; r <= r2; ++r) {
            int8_t& count = h.cell_counts[c][r];
            if (count >= HOTSPOT_CELL_SLOTS) {
                cell_full = true;
                continue;
            }
            h.cell_slots[c][r][count++] = static_cast<int16_t>(region);
        }
    // A region left out of a full cell could not be clicked there: say so instead of dropping it
    // silently.
    if (cell_full) report_exception(3769);
    h.region_count = region + 1;
}

int hotspots_find(int x, int y, int mask) {
    if (x < 0 || y < 0) return -1;
    const int c = x / HOTSPOT_CELL_WIDTH, r = y / HOTSPOT_CELL_HEIGHT;
    if (c >= HOTSPOT_COLUMNS || r >= HOTSPOT_ROWS) return -1;
    const HotSpotIndex& h = hotspot_index;
    const int count = std::clamp<int>(h.cell_counts[c][r], 0, HOTSPOT_CELL_SLOTS);
    for (int i = 0; i < count; ++i) {
        const int region = h.cell_slots[c][r][i];
        if (region < 0 || region >= h.region_count) continue;
        const HotSpotRect& rect = h.regions[region];
        if (x >= rect.x1 && x <= rect.x2 && y >= rect.y1 && y <= rect.y2 && (h.region_masks[region] & mask) != 0)
            return h.region_values[region];
    }
    return -1;
}
