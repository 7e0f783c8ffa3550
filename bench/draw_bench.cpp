// Drawing a screen's worth of shape frames (hex-like tiles of textured ground with fills and
// transparent corners, as the map views draw them) against a plain row-by-row copy of the same
// tiles from an uncompressed picture. Goal: drawing costs at most three times the copy.
// BM_DrawAgainstCopy measures both in the same run and reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"

using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

namespace {

constexpr int TILE_W = 64;
constexpr int TILE_H = 48;
constexpr int TILE_KINDS = 8;

// Tile k: a hexagon (transparent corners) of ground: stretches of one colour and of noise.
std::vector<uint8_t> tile_pixels(int k) {
    std::vector<uint8_t> px(TILE_W * TILE_H, 255);
    uint32_t seed = 1234 + 77 * static_cast<uint32_t>(k);
    for (int y = 0; y < TILE_H; ++y) {
        const int inset = std::abs(y - TILE_H / 2) / 3;
        for (int x = inset; x < TILE_W - inset; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool flat = ((x / 16 + y / 12 + k) % 3) == 0;
            px[static_cast<size_t>(y * TILE_W + x)] = static_cast<uint8_t>(flat ? 40 + k : 60 + (seed >> 16) % 40);
        }
    }
    return px;
}

struct Scene {
    std::unique_ptr<ShapeFile> shape;
    std::vector<std::vector<uint8_t>> tiles;
    std::vector<uint8_t> screen = std::vector<uint8_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
    Bitmap bitmap{screen.data(), SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    Viewport vp{&bitmap, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    long pixels_per_screen = 0;

    Scene() {
        std::vector<ShapeFrameImage> frames;
        for (int k = 0; k < TILE_KINDS; ++k) {
            tiles.push_back(tile_pixels(k));
            frames.push_back(frame_from_pixels(tiles.back().data(), TILE_W, TILE_W, TILE_H, 255));
        }
        const std::vector<uint8_t> bytes = build_shape_file(frames);
        shape = shape_file_from_bytes(bytes.data(), bytes.size());
        pixels_per_screen = static_cast<long>(SCREEN_WIDTH / TILE_W) * (SCREEN_HEIGHT / TILE_H) * TILE_W * TILE_H;
    }

    void draw_screen() {
        int k = 0;
        for (int y = 0; y + TILE_H <= SCREEN_HEIGHT; y += TILE_H)
            for (int x = 0; x + TILE_W <= SCREEN_WIDTH; x += TILE_W)
                draw_shape(&vp, shape.get(), k++ % TILE_KINDS, x, y);
    }

    // The same tiles copied whole, row by row, from their uncompressed pictures.
    void copy_screen() {
        int k = 0;
        for (int y = 0; y + TILE_H <= SCREEN_HEIGHT; y += TILE_H)
            for (int x = 0; x + TILE_W <= SCREEN_WIDTH; x += TILE_W) {
                const uint8_t* src = tiles[static_cast<size_t>(k++ % TILE_KINDS)].data();
                for (int r = 0; r < TILE_H; ++r)
                    std::memcpy(screen.data() + (y + r) * SCREEN_WIDTH + x, src + r * TILE_W, TILE_W);
            }
    }
};

void BM_DrawScreenOfFrames(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.draw_screen();
        benchmark::DoNotOptimize(scene.screen.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.pixels_per_screen);
}
BENCHMARK(BM_DrawScreenOfFrames);

void BM_PlainCopyOfTheSamePixels(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.copy_screen();
        benchmark::DoNotOptimize(scene.screen.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.pixels_per_screen);
}
BENCHMARK(BM_PlainCopyOfTheSamePixels);

// Both in turn, timed in the same run; the counter "ratio" is drawing time over copying time.
void BM_DrawAgainstCopy(benchmark::State& state) {
    Scene scene;
    using Clock = std::chrono::steady_clock;
    Clock::duration draw{}, copy{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.draw_screen();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        scene.copy_screen();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        draw += t1 - t0;
        copy += t2 - t1;
    }
    state.counters["ratio"] =
        copy.count() > 0 ? static_cast<double>(draw.count()) / static_cast<double>(copy.count()) : 0.0;
}
BENCHMARK(BM_DrawAgainstCopy);

// The same screen through a viewport that cuts every tile of the outer ring.
void BM_DrawClippedScreenOfFrames(benchmark::State& state) {
    Scene scene;
    scene.vp = Viewport{&scene.bitmap, 20, 15, SCREEN_WIDTH - 21, SCREEN_HEIGHT - 16};
    for (auto _ : state) {
        scene.draw_screen();
        benchmark::DoNotOptimize(scene.screen.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.pixels_per_screen);
}
BENCHMARK(BM_DrawClippedScreenOfFrames);

} // namespace
