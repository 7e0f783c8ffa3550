// Presenting a page: the 8-bit page through the palette into 32-bit pixels, each iteration timed
// beside one memcpy of the 1.2 MB of 32-bit pixels it produced (the least presenting could cost).
// Three pages: an ordinary one (panels, tiles and text: areas of a few colours), a noise page
// (every pixel unpredictable) and an ordinary page shown while the palette fades, so that every
// frame comes with a new palette. Each benchmark prints "ratio": presenting time over copy time.
// The pages again on the table path ("_table_path"), what processors without the byte permutes run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/headless/headless.h"
#include "platform/palette_convert.h"
#include "platform/platform.h"
#include "platform/screen_map.h"

using namespace platform;

namespace {

// A page like the game's: panels, hex tiles and text, areas of a few colours each.
std::vector<uint8_t> game_like_page() {
    std::vector<uint8_t> page(SCREEN_BYTES);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int tile = (x / 37 + (y / 23) * 5) & 0x3F;
            const bool edge = (x % 37) == 0 || (y % 23) == 0;
            page[y * SCREEN_PITCH + x] = static_cast<uint8_t>(edge ? 250 : 16 + tile + ((x ^ y) & 1));
        }
    return page;
}

// Every pixel a different, unpredictable colour.
std::vector<uint8_t> noise_page() {
    std::vector<uint8_t> page(SCREEN_BYTES);
    uint32_t x = 12345;
    for (auto& p : page) {
        x = x * 1103515245u + 12345u;
        p = static_cast<uint8_t>(x >> 16);
    }
    return page;
}

std::vector<PaletteEntry> sample_palette() {
    std::vector<PaletteEntry> pal(256);
    for (int i = 0; i < 256; ++i)
        pal[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 5), 0};
    return pal;
}

// The palette at step `level` (0..63) of a fade to black.
void faded(const std::vector<PaletteEntry>& from, int level, std::vector<PaletteEntry>& out) {
    out.resize(from.size());
    for (size_t i = 0; i < from.size(); ++i)
        out[i] = PaletteEntry{static_cast<uint8_t>(from[i].red * level / 63),
                              static_cast<uint8_t>(from[i].green * level / 63),
                              static_cast<uint8_t>(from[i].blue * level / 63), 0};
}

enum class Page { ordinary, noise, fading };

// Every frame as a back end presents it: the palette handed over (the converter notices whether
// it changed), then the page converted.
void BM_Present(benchmark::State& state, Page kind, ConvertPath path) {
    const std::vector<uint8_t> page = kind == Page::noise ? noise_page() : game_like_page();
    const std::vector<PaletteEntry> base = sample_palette();
    std::vector<PaletteEntry> pal = base;
    std::vector<uint32_t> out(SCREEN_BYTES), copy(SCREEN_BYTES);
    PageConverter conv;
    conv.set_path(path);
    conv.set_palette(pal.data());
    SideBySide timing;
    int level = 0;
    for (auto _ : state) {
        if (kind == Page::fading) faded(base, 63 - (level++ & 63), pal);
        timing.subject([&] {
            conv.set_palette(pal.data());
            conv.convert(page.data(), out.data(), SCREEN_BYTES);
        });
        timing.reference([&] { std::memcpy(copy.data(), out.data(), SCREEN_BYTES * 4); });
        timing.next(state);
    }
    timing.report(state);
    state.SetBytesProcessed(state.iterations() * SCREEN_BYTES * 4);
}
BENCHMARK_CAPTURE(BM_Present, ordinary_page, Page::ordinary, best_convert_path())->UseManualTime();
BENCHMARK_CAPTURE(BM_Present, noise_page, Page::noise, best_convert_path())->UseManualTime();
BENCHMARK_CAPTURE(BM_Present, palette_fading, Page::fading, best_convert_path())->UseManualTime();
BENCHMARK_CAPTURE(BM_Present, ordinary_page_table_path, Page::ordinary, ConvertPath::table)->UseManualTime();
BENCHMARK_CAPTURE(BM_Present, noise_page_table_path, Page::noise, ConvertPath::table)->UseManualTime();
BENCHMARK_CAPTURE(BM_Present, palette_fading_table_path, Page::fading, ConvertPath::table)->UseManualTime();

// The two ways a whole page reaches the player's eyes, timed in turn in every iteration beside the
// same copy of the 1.2 MB of 32-bit pixels a page becomes: the present's table path (the page
// through the palette table into 32-bit pixels) and the window's own paint (the page at twice its
// size into a full-HD window's 32-bit pixels, 4.9 MB written). Counters: "table_ratio" and
// "paint_ratio", each path over the copy (goal: 2 for the table path), and "copy_us".
void BM_PresentPathsBesideOneCopy(benchmark::State& state) {
    const std::vector<uint8_t> page = game_like_page();
    const std::vector<PaletteEntry> pal = sample_palette();
    std::vector<uint32_t> out(SCREEN_BYTES), copy(SCREEN_BYTES);
    PageConverter conv;
    conv.set_path(ConvertPath::table);
    conv.set_palette(pal.data());
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | (i * 0x010101u);
    const int w = 1920, h = 1080;
    const ScreenPlacement place = place_screen(w, h);
    // The window's pixels start on a cache line, as a window surface's do.
    std::vector<uint8_t> window_store(static_cast<size_t>(w) * h * 4 + 64);
    uint8_t* const window_at = window_store.data() + (64 - reinterpret_cast<uintptr_t>(window_store.data()) % 64) % 64;
    using Clock = std::chrono::steady_clock;
    Clock::duration table{}, paint{}, reference{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        conv.convert(page.data(), out.data(), SCREEN_BYTES);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        const PixelRect whole{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        paint_scaled(page.data(), colours, place, whole, window_at, w * 4, 4);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        std::memcpy(copy.data(), out.data(), SCREEN_BYTES * 4);
        benchmark::ClobberMemory();
        auto t3 = Clock::now();
        table += t1 - t0;
        paint += t2 - t1;
        reference += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double r = std::chrono::duration<double>(reference).count();
    state.counters["table_ratio"] = r > 0 ? std::chrono::duration<double>(table).count() / r : 0.0;
    state.counters["paint_ratio"] = r > 0 ? std::chrono::duration<double>(paint).count() / r : 0.0;
    state.counters["copy_us"] = state.iterations() > 0 ? r * 1e6 / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_PresentPathsBesideOneCopy)->UseManualTime();

// The whole present path of the headless back end (blit of the full screen, flip, conversion),
// beside one copy of the 32-bit page.
intptr_t ignore(uint32_t, uintptr_t, intptr_t) {
    return 0;
}
void BM_BlitFlipPresent(benchmark::State& state) {
    platform_init(BackendKind::headless);
    window_create(ignore, "bench");
    display_create();
    set_palette(sample_palette().data());
    const auto page = game_like_page();
    std::memcpy(work_pixels(), page.data(), SCREEN_BYTES);
    std::vector<uint32_t> from(SCREEN_BYTES, 0x11223344u), to(SCREEN_BYTES);
    SideBySide timing;
    for (auto _ : state) {
        timing.subject([&] {
            blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
            flip();
        });
        timing.reference([&] { std::memcpy(to.data(), from.data(), SCREEN_BYTES * 4); });
        timing.next(state);
    }
    timing.report(state);
    platform_shutdown();
}
BENCHMARK(BM_BlitFlipPresent)->UseManualTime();

// What the SDL back end does with a page handed over: find the changed rectangles and paint them
// into a full-HD window's 32-bit pixels at twice the size. Three pages: the same page again (the
// idle screen: nothing painted), a 12 x 12 marker blinking, and every pixel changed.
enum class Change { none, marker, whole };
void BM_PaintChanged(benchmark::State& state, Change change) {
    const std::vector<uint8_t> shown = game_like_page();
    std::vector<uint8_t> page = shown;
    if (change == Change::marker)
        for (int y = 200; y < 212; ++y)
            for (int x = 300; x < 312; ++x)
                page[y * SCREEN_PITCH + x] ^= 0x40;
    if (change == Change::whole)
        for (auto& p : page)
            p ^= 0x01;
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | (i * 0x010101u);
    const int w = 1920, h = 1080;
    const ScreenPlacement place = place_screen(w, h);
    std::vector<uint8_t> window(static_cast<size_t>(w) * h * 4);
    size_t painted = 0;
    for (auto _ : state) {
        const std::vector<PixelRect> rects = changed_rects(shown.data(), page.data());
        for (const PixelRect& r : rects)
            paint_scaled(page.data(), colours, place, r, window.data(), w * 4, 4);
        painted += rects.size();
        benchmark::DoNotOptimize(window.data());
    }
    state.counters["rects"] = static_cast<double>(painted) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_PaintChanged, same_page, Change::none);
BENCHMARK_CAPTURE(BM_PaintChanged, blinking_marker, Change::marker);
BENCHMARK_CAPTURE(BM_PaintChanged, every_pixel, Change::whole);

} // namespace
