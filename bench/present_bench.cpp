// Presenting a full page: the 8-bit page through the palette into 32-bit pixels, against a plain
// copy of the same 1.2 MB of 32-bit pixels. Goal: presenting costs at most twice the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/palette_convert.h"
#include "platform/platform.h"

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

// Every pixel a different, unpredictable colour: the worst case for the pair table.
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

void convert_bench(benchmark::State& state, const std::vector<uint8_t>& page) {
    PageConverter conv;
    conv.set_palette(sample_palette().data());
    std::vector<uint32_t> out(SCREEN_BYTES);
    for (auto _ : state) {
        conv.convert(page.data(), out.data(), SCREEN_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SCREEN_BYTES * 4);
}

void BM_ConvertGamePage(benchmark::State& state) { convert_bench(state, game_like_page()); }
BENCHMARK(BM_ConvertGamePage);
void BM_ConvertNoisePage(benchmark::State& state) { convert_bench(state, noise_page()); }
BENCHMARK(BM_ConvertNoisePage);

// The plain one-lookup-a-pixel conversion, for comparison.
void BM_ConvertGamePagePlain(benchmark::State& state) {
    const auto page = game_like_page();
    uint32_t rgb[256];
    palette_to_rgb(sample_palette().data(), rgb);
    std::vector<uint32_t> out(SCREEN_BYTES);
    for (auto _ : state) {
        convert_page(page.data(), rgb, out.data(), SCREEN_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SCREEN_BYTES * 4);
}
BENCHMARK(BM_ConvertGamePagePlain);

void BM_PaletteChange(benchmark::State& state) {
    PageConverter conv;
    auto pal = sample_palette();
    for (auto _ : state) {
        pal[0].red++;
        conv.set_palette(pal.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaletteChange);

void BM_MemcpyOf32BitPage(benchmark::State& state) {
    std::vector<uint32_t> src(SCREEN_BYTES, 0x11223344u), out(SCREEN_BYTES);
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), SCREEN_BYTES * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SCREEN_BYTES * 4);
}
BENCHMARK(BM_MemcpyOf32BitPage);

// The whole present path of the headless back end: blit of the full screen, flip, conversion.
intptr_t ignore(uint32_t, uintptr_t, intptr_t) { return 0; }
void BM_BlitFlipPresent(benchmark::State& state) {
    platform_init(BackendKind::headless);
    window_create(ignore, "bench");
    display_create();
    const auto page = game_like_page();
    std::memcpy(work_pixels(), page.data(), SCREEN_BYTES);
    for (auto _ : state) {
        blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
        flip();
    }
    platform_shutdown();
}
BENCHMARK(BM_BlitFlipPresent);

} // namespace
