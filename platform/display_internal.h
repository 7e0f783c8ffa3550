// Inspection of the surfaces, for the back ends and for tests; the game never calls these.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

struct DisplayCounters {
    uint32_t blits = 0;
    uint32_t flips = 0;
    uint32_t fills = 0;
};

// The pixels of a surface (SCREEN_BYTES, pitch SCREEN_PITCH), or null without a display.
const uint8_t* display_page(SurfaceId id);
const PaletteEntry* display_palette();
// Marks all three surfaces lost, as when another program takes the display.
void display_lose_surfaces();
bool display_surface_lost(SurfaceId id);
DisplayCounters display_counters();

} // namespace platform
