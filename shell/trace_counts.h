// Counts kept by the trace hooks: how often a page was presented and a map view drawn whole. The
// hooks stand where the program draws and presents, so a test or a benchmark can ask how much
// drawing an action caused (a computer player's turn on a map nobody watches should cause none).
#pragma once

#include <cstdint>

struct TraceCounts {
    uint64_t presents = 0;   // present_screen calls
    uint64_t view_draws = 0; // draw_map_view calls that drew a view
};

inline TraceCounts trace_counts;
