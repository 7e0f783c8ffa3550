// Random shape frames for the shape tests: a frame is a box of pixels (-1 for transparent), and it
// is encoded with randomly chosen but valid tokens (skips of any length including 0, fills and
// literals of any length, rows that end early), so that the reader and the drawing code meet more
// than the kit's own encoder writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "shell/shape_format.h"

namespace test {

struct SampleFrame {
    int x0 = 0, y0 = 0, w = 0, h = 0; // w or h of 0: an empty frame
    std::vector<int> px;              // w x h, -1 transparent
    int32_t dims = 0, hotspot = 0;
    int at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

inline SampleFrame random_frame(std::mt19937& rng, int max_w = 40, int max_h = 30) {
    SampleFrame f;
    f.w = std::uniform_int_distribution<int>(1, max_w)(rng);
    f.h = std::uniform_int_distribution<int>(1, max_h)(rng);
    f.x0 = std::uniform_int_distribution<int>(-20, 20)(rng);
    f.y0 = std::uniform_int_distribution<int>(-20, 20)(rng);
    f.dims = shape_pack(f.w + 3, f.h + 2);
    f.hotspot =
        shape_pack(std::uniform_int_distribution<int>(-5, 5)(rng), std::uniform_int_distribution<int>(-5, 5)(rng));
    // Stretches of one colour, of noise and of transparency, so that every kind of token appears.
    f.px.resize(static_cast<size_t>(f.w * f.h));
    std::uniform_int_distribution<int> colour(0, 255), kind(0, 3), len(1, 12);
    size_t i = 0;
    while (i < f.px.size()) {
        const int k = kind(rng), n = len(rng) * (k == 0 ? 4 : 1), c = colour(rng);
        for (int j = 0; j < n && i < f.px.size(); ++j, ++i)
            f.px[i] = k == 0 ? c : k == 1 ? colour(rng) : k == 2 ? -1 : c;
    }
    return f;
}

inline void encode_random_row(const int* px, int w, std::mt19937& rng, std::vector<uint8_t>& out) {
    std::uniform_int_distribution<int> coin(0, 3);
    int i = 0;
    while (i < w) {
        if (px[i] < 0) {
            int t = i;
            while (t < w && px[t] < 0)
                ++t;
            if (t == w && coin(rng)) break; // a transparent tail may simply be left out
            if (coin(rng) == 0) out.insert(out.end(), {SHAPE_TOKEN_SKIP, 0}); // a skip of nothing
            int n = t - i;
            while (n > 0) {
                const int s = std::uniform_int_distribution<int>(1, std::min(n, 255))(rng);
                out.push_back(SHAPE_TOKEN_SKIP);
                out.push_back(static_cast<uint8_t>(s));
                n -= s;
            }
            i = t;
            continue;
        }
        int same = 1;
        while (i + same < w && same < SHAPE_MAX_RUN && px[i + same] == px[i])
            ++same;
        if (coin(rng) != 0) {
            const int n = std::uniform_int_distribution<int>(1, same)(rng);
            out.push_back(shape_fill_token(n));
            out.push_back(static_cast<uint8_t>(px[i]));
            i += n;
            continue;
        }
        int opaque = 0;
        while (i + opaque < w && opaque < SHAPE_MAX_RUN && px[i + opaque] >= 0)
            ++opaque;
        const int n = std::uniform_int_distribution<int>(1, opaque)(rng);
        out.push_back(shape_literal_token(n));
        for (int j = 0; j < n; ++j)
            out.push_back(static_cast<uint8_t>(px[i + j]));
        i += n;
    }
    out.push_back(SHAPE_TOKEN_END);
}

// A whole file of these frames; some frames get a palette block, and the last frame entry may
// share the image of the first.
inline std::vector<uint8_t> make_shape_file(const std::vector<SampleFrame>& frames, std::mt19937& rng,
                                            bool share_last = false) {
    std::vector<uint8_t> out;
    le_put32(out, static_cast<int32_t>(rng()));
    const size_t count = frames.size() + (share_last && !frames.empty() ? 1 : 0);
    le_put32(out, static_cast<int32_t>(count));
    out.resize(SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * count, 0);
    for (size_t k = 0; k < frames.size(); ++k) {
        const SampleFrame& f = frames[k];
        le_write32(out.data() + SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * k, static_cast<int32_t>(out.size()));
        FrameHeader h;
        h.dims = f.dims;
        h.hotspot = f.hotspot;
        h.x0 = f.x0;
        h.y0 = f.y0;
        h.x1 = f.w > 0 ? f.x0 + f.w - 1 : f.x0 - 1;
        h.y1 = f.h > 0 ? f.y0 + f.h - 1 : f.y0 - 1;
        put_frame_header(out, h);
        if (f.w > 0 && f.h > 0)
            for (int y = 0; y < f.h; ++y)
                encode_random_row(f.px.data() + y * f.w, f.w, rng, out);
        if (rng() % 3 == 0) {
            // A palette block after the image.
            le_write32(out.data() + SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * k + 4,
                       static_cast<int32_t>(out.size()));
            le_put32(out, 2);
            out.insert(out.end(), {7, 1, 2, 3, 9, 4, 5, 6});
        }
    }
    if (count > frames.size())
        std::copy_n(out.data() + SHAPE_FILE_HEADER_SIZE, 4,
                    out.data() + SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * frames.size());
    return out;
}

} // namespace test
