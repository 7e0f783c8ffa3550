// The surfaces: a work surface in memory into which the game draws, and a primary surface with
// one back buffer. A blit copies work -> back, a flip swaps back and visible page and hands the
// visible page to the back end. Surfaces can be lost (the headless back end forces it in tests);
// a lost surface fails every operation that touches it until it is restored.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/display_internal.h"
#include "platform/platform.h"

namespace platform {
namespace {

struct DisplayState {
    bool exists = false;
    std::vector<uint8_t> work;
    std::vector<uint8_t> back;
    std::vector<uint8_t> front;
    std::array<bool, 3> lost{};
    std::array<PaletteEntry, 256> palette{};
    // What was blitted into the back buffer since the last flip (a new display: everything).
    PixelRect blitted{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    uint32_t blits = 0;
    uint32_t flips = 0;
    uint32_t fills = 0;
};
DisplayState g_display;

// Clips a rectangle (right and bottom exclusive) to the screen; false when nothing is left.
bool clip_to_screen(const PixelRect& in, PixelRect& out) {
    out.left = std::max(in.left, 0);
    out.top = std::max(in.top, 0);
    out.right = std::min(in.right, SCREEN_WIDTH);
    out.bottom = std::min(in.bottom, SCREEN_HEIGHT);
    return out.left < out.right && out.top < out.bottom;
}

} // namespace

void reset_display_state() { g_display = DisplayState{}; }

DisplayResult display_create() {
    if (!backend() || !window_exists()) return DDERR_NOTINITIALIZED;
    if (g_display.exists) return DD_OK;
    g_display.work.assign(SCREEN_BYTES, 0);
    g_display.back.assign(SCREEN_BYTES, 0);
    g_display.front.assign(SCREEN_BYTES, 0);
    g_display.lost = {};
    // A fresh display shows a grey ramp until the game sets its palette.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        g_display.palette[i] = PaletteEntry{v, v, v, 0};
    }
    g_display.exists = true;
    return DD_OK;
}

void display_release() { reset_display_state(); }

bool display_exists() { return g_display.exists; }

uint8_t* work_pixels() { return g_display.exists ? g_display.work.data() : nullptr; }

// Blits and flips finish at once here, so there is never one still running; a lost surface shows
// in the operations themselves.
DisplayResult blt_status() { return g_display.exists ? DD_OK : DDERR_NOTINITIALIZED; }

DisplayResult flip_status() { return g_display.exists ? DD_OK : DDERR_NOTINITIALIZED; }

DisplayResult blt_work_to_back(const PixelRect& r) {
    if (!g_display.exists) return DDERR_NOTINITIALIZED;
    if (g_display.lost[SURFACE_WORK] || g_display.lost[SURFACE_BACK]) return DDERR_SURFACELOST;
    PixelRect c;
    if (!clip_to_screen(r, c)) return DD_OK;
    const size_t width = static_cast<size_t>(c.right - c.left);
    for (int y = c.top; y < c.bottom; ++y) {
        const size_t at = static_cast<size_t>(y) * SCREEN_PITCH + static_cast<size_t>(c.left);
        std::memcpy(g_display.back.data() + at, g_display.work.data() + at, width);
    }
    PixelRect& b = g_display.blitted;
    if (b.left >= b.right || b.top >= b.bottom) {
        b = c;
    } else {
        b.left = std::min(b.left, c.left);
        b.top = std::min(b.top, c.top);
        b.right = std::max(b.right, c.right);
        b.bottom = std::max(b.bottom, c.bottom);
    }
    ++g_display.blits;
    return DD_OK;
}

DisplayResult fill_work(const PixelRect& r, uint8_t colour) {
    if (!g_display.exists) return DDERR_NOTINITIALIZED;
    if (g_display.lost[SURFACE_WORK]) return DDERR_SURFACELOST;
    PixelRect c;
    if (!clip_to_screen(r, c)) return DD_OK;
    const size_t width = static_cast<size_t>(c.right - c.left);
    for (int y = c.top; y < c.bottom; ++y)
        std::memset(g_display.work.data() + static_cast<size_t>(y) * SCREEN_PITCH + c.left, colour, width);
    ++g_display.fills;
    return DD_OK;
}

DisplayResult wait_for_vertical_blank() { return g_display.exists ? DD_OK : DDERR_NOTINITIALIZED; }

DisplayResult flip() {
    if (!g_display.exists) return DDERR_NOTINITIALIZED;
    if (g_display.lost[SURFACE_PRIMARY] || g_display.lost[SURFACE_BACK]) return DDERR_SURFACELOST;
    std::swap(g_display.back, g_display.front);
    ++g_display.flips;
    const PixelRect blitted = g_display.blitted;
    g_display.blitted = PixelRect{0, 0, 0, 0};
    if (backend()) backend()->present_flipped(g_display.front.data(), g_display.palette.data(), blitted);
    return DD_OK;
}

DisplayResult restore_surface(SurfaceId id) {
    if (!g_display.exists) return DDERR_NOTINITIALIZED;
    if (id < SURFACE_PRIMARY || id > SURFACE_WORK) return DDERR_INVALIDPARAMS;
    g_display.lost[id] = false;
    return DD_OK;
}

DisplayResult set_palette(const PaletteEntry entries[256]) {
    if (!g_display.exists) return DDERR_NOTINITIALIZED;
    if (!entries) return DDERR_INVALIDPARAMS;
    std::copy(entries, entries + 256, g_display.palette.begin());
    // The visible picture changes colour at once, as an 8-bit display does.
    if (backend()) backend()->present(g_display.front.data(), g_display.palette.data());
    return DD_OK;
}

// ---------------------------------------------------------------------------------------------
// Inspection for the headless back end and tests

const uint8_t* display_page(SurfaceId id) {
    if (!g_display.exists) return nullptr;
    switch (id) {
    case SURFACE_PRIMARY: return g_display.front.data();
    case SURFACE_BACK: return g_display.back.data();
    case SURFACE_WORK: return g_display.work.data();
    }
    return nullptr;
}

const PaletteEntry* display_palette() { return g_display.exists ? g_display.palette.data() : nullptr; }

void display_lose_surfaces() {
    if (g_display.exists) g_display.lost = {true, true, true};
}

bool display_surface_lost(SurfaceId id) { return g_display.exists && g_display.lost[id]; }

DisplayCounters display_counters() { return DisplayCounters{g_display.blits, g_display.flips, g_display.fills}; }

} // namespace platform
