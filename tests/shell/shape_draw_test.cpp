#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/shell/shape_samples.h"
#include "tests/support/test_support.h"

namespace {

uint8_t pattern(int x, int y) {
    return static_cast<uint8_t>(x * 7 + y * 13 + 1);
}

// A bitmap filled with the pattern, and a viewport on it.
struct Target {
    int w, h;
    std::vector<uint8_t> px;
    Bitmap bm;
    Viewport vp;
    Target(int width, int height, int left, int top, int right, int bottom, int shift = 0) : w(width), h(height) {
        // Rows are copied out of one large picture of the pattern: the tests make many targets.
        static const std::vector<uint8_t> base = [] {
            std::vector<uint8_t> b(1024 * 1024);
            for (int y = 0; y < 1024; ++y)
                for (int x = 0; x < 1024; ++x)
                    b[static_cast<size_t>(y * 1024 + x)] = pattern(x - 512, y - 512);
            return b;
        }();
        px.resize(static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y)
            std::memcpy(px.data() + y * w, base.data() + (y - shift + 512) * 1024 + (512 - shift),
                        static_cast<size_t>(w));
        bm = Bitmap{px.data(), w - 1, h - 1};
        vp = Viewport{&bm, left, top, right, bottom};
    }
    Target(int width, int height) : Target(width, height, 0, 0, width - 1, height - 1) {}
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

std::unique_ptr<ShapeFile> sample_file(const std::vector<test::SampleFrame>& frames, std::mt19937& rng) {
    const std::vector<uint8_t> bytes = test::make_shape_file(frames, rng);
    return shape_file_from_bytes(bytes.data(), bytes.size());
}

// Draws the frame into a large bitmap (wholly inside it, so without any clipping), in which small
// bitmap pixel (x, y) is big pixel (x + OFF, y + OFF); the small target's expected pixels are cut
// out of it.
constexpr int OFF = 60;

// The first pixel where two pictures of the same size differ, or -1.
long first_pixel_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

template <typename Draw> void expect_same_as_cropped(const Target& small, Draw draw, const char* what) {
    Target big(small.w + 2 * OFF, small.h + 2 * OFF, 0, 0, small.w + 2 * OFF - 1, small.h + 2 * OFF - 1, OFF);
    draw(big.vp, OFF);
    const int cl = std::max(small.vp.left, 0), ct = std::max(small.vp.top, 0);
    const int cr = std::min(small.vp.right, small.w - 1), cb = std::min(small.vp.bottom, small.h - 1);
    std::vector<uint8_t> want(small.px.size());
    for (int y = 0; y < small.h; ++y)
        for (int x = 0; x < small.w; ++x) {
            const bool inside = x >= cl && x <= cr && y >= ct && y <= cb;
            want[static_cast<size_t>(y * small.w + x)] = inside ? big.at(x + OFF, y + OFF) : pattern(x, y);
        }
    const long d = first_pixel_difference(small.px, want);
    ASSERT_EQ(d, -1) << what << ": first difference at " << d % small.w << "," << d / small.w;
}

// The clip rectangles the differential tests use: inside the bitmap, reaching past each side of
// it, and one pixel wide.
const Viewport CLIPS[] = {
    {nullptr, 10, 8, 50, 40},
    {nullptr, -5, -7, 80, 70},
    {nullptr, 0, 0, 69, 59},
    {nullptr, 30, 20, 30, 45},
};

} // namespace

TEST(ShapeDraw, ClippedFramesMatchDrawingIntoALargeBitmapAndCropping) {
    std::mt19937 rng(5);
    for (int round = 0; round < 8; ++round) {
        std::vector<test::SampleFrame> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(test::random_frame(rng));
        auto shape = sample_file(frames, rng);
        ASSERT_TRUE(shape);
        for (int k = 0; k < 3; ++k) {
            const test::SampleFrame& f = frames[static_cast<size_t>(k)];
            // The large bitmap's own result is checked pixel by pixel against the frame first.
            Target big(200, 200);
            ASSERT_EQ(draw_shape(&big.vp, shape.get(), k, 100, 100), DRAW_OK);
            Target want(200, 200);
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x)
                    if (f.at(x, y) >= 0)
                        want.px[static_cast<size_t>((100 + f.y0 + y) * 200 + 100 + f.x0 + x)] =
                            static_cast<uint8_t>(f.at(x, y));
            ASSERT_EQ(big.px, want.px);

            for (const Viewport& clip : CLIPS) {
                const int cl = std::max(clip.left, 0), ct = std::max(clip.top, 0);
                const int cr = std::min(clip.right, 69), cb = std::min(clip.bottom, 59);
                // The box's left edge sweeps across the clip at three heights, its top edge at three places.
                std::vector<std::pair<int, int>> places;
                for (int bl = cl - f.w - 1; bl <= cr + 1; ++bl)
                    for (int bt : {ct - f.h / 2, (ct + cb) / 2, cb - f.h / 2})
                        places.push_back({bl, bt});
                for (int bt = ct - f.h - 1; bt <= cb + 1; ++bt)
                    for (int bl : {cl - f.w / 2, (cl + cr) / 2, cr - f.w / 2})
                        places.push_back({bl, bt});
                for (auto [bl, bt] : places) {
                    Target small(70, 60, clip.left, clip.top, clip.right, clip.bottom);
                    const int x = bl - clip.left - f.x0, y = bt - clip.top - f.y0;
                    const bool meets = bl <= cr && bl + f.w - 1 >= cl && bt <= cb && bt + f.h - 1 >= ct;
                    ASSERT_EQ(draw_shape(&small.vp, shape.get(), k, x, y), meets ? DRAW_OK : DRAW_OUTSIDE);
                    expect_same_as_cropped(
                        small,
                        [&](const Viewport& vp, int off) {
                            draw_shape(&vp, shape.get(), k, x + clip.left + off, y + clip.top + off);
                        },
                        "draw_shape");
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

// Drawing as a plain loop over a frame's pixels: each one that is not transparent lands on
// (left + x + x0 + fx, top + y + y0 + fy) when that point lies in the viewport and the bitmap.
void reference_draw(Target& t, const test::SampleFrame& f, int x, int y) {
    const int cl = std::max(t.vp.left, 0), ct = std::max(t.vp.top, 0);
    const int cr = std::min(t.vp.right, t.w - 1), cb = std::min(t.vp.bottom, t.h - 1);
    for (int fy = 0; fy < f.h; ++fy)
        for (int fx = 0; fx < f.w; ++fx) {
            const int v = f.at(fx, fy);
            const long px = static_cast<long>(t.vp.left) + x + f.x0 + fx,
                       py = static_cast<long>(t.vp.top) + y + f.y0 + fy;
            if (v >= 0 && px >= cl && px <= cr && py >= ct && py <= cb)
                t.px[static_cast<size_t>(py * t.w + px)] = static_cast<uint8_t>(v);
        }
}

// A frame of long stretches of one colour (never 255) between short gaps. Written by the kit's
// encoder (the longest fills it can), its file is small beside its pixels, so that past a point
// its fills stay fills instead of being unpacked.
test::SampleFrame long_fill_frame(std::mt19937& rng, int w, int h) {
    test::SampleFrame f;
    f.w = w;
    f.h = h;
    f.x0 = -7;
    f.y0 = 3;
    f.dims = shape_pack(w, h);
    f.px.resize(static_cast<size_t>(w * h));
    size_t i = 0;
    while (i < f.px.size()) {
        const int colour = static_cast<int>(rng() % 255), run = 100 + static_cast<int>(rng() % 300);
        for (int j = 0; j < run && i < f.px.size(); ++j)
            f.px[i++] = colour;
        for (int j = static_cast<int>(rng() % 3); j > 0 && i < f.px.size(); --j)
            f.px[i++] = -1;
    }
    return f;
}

// draw_shape against the plain loop, with 16- and 32-byte moves, over frames of every kind of
// stretch (short and long copies and fills, fills left as fills), each drawn wholly inside, across
// every side of the viewport and of the bitmap, and wholly outside.
TEST(ShapeDraw, EveryDrawingMatchesAPlainLoopOverThePixels) {
    std::mt19937 rng(17);
    struct Family {
        const char* what;
        std::vector<test::SampleFrame> frames;
    };
    std::vector<Family> families = {
        {"small frames", {test::random_frame(rng), test::random_frame(rng), test::random_frame(rng)}},
        {"wide rows", {test::random_frame(rng, 700, 8), test::random_frame(rng, 300, 12)}},
        {"long fills", {long_fill_frame(rng, 3000, 70)}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.what);
        const bool long_fills = family.frames[0].w == 3000;
        std::unique_ptr<ShapeFile> shape;
        if (long_fills) {
            const test::SampleFrame& f = family.frames[0];
            ShapeFrameImage img;
            img.width = img.box_width = f.w;
            img.height = img.box_height = f.h;
            img.x0 = f.x0;
            img.y0 = f.y0;
            img.transparent = 255;
            for (int v : f.px)
                img.pixels.push_back(v < 0 ? 255 : static_cast<uint8_t>(v));
            const std::vector<uint8_t> bytes = build_shape_file({img});
            shape = shape_file_from_bytes(bytes.data(), bytes.size());
        } else {
            shape = sample_file(family.frames, rng);
        }
        ASSERT_TRUE(shape);
        if (long_fills) {
            bool fills = false;
            prepare_all_shape_images(*shape);
            for (const ShapeSpan& span : shape->spans)
                fills = fills || span.fill;
            ASSERT_TRUE(fills) << "the file should keep some of its fills as fills";
        }
        for (bool wide : {false, true}) {
            SCOPED_TRACE(set_shape_draw_wide_moves(wide) ? "32-byte moves" : "16-byte moves");
            for (int k = 0; k < static_cast<int>(family.frames.size()); ++k) {
                const test::SampleFrame& f = family.frames[static_cast<size_t>(k)];
                const int w = f.w + 40, h = f.h + 30;
                // Viewports: the whole bitmap, one inside it, one reaching past its sides.
                const int views[3][4] = {{0, 0, w - 1, h - 1}, {9, 6, w - 12, h - 8}, {-4, -3, w + 5, h + 2}};
                for (const auto& v : views) {
                    // Positions of the box's left and top: in the middle, cut by each side, outside.
                    for (int bx : {20, -f.w / 2, w - f.w / 2, -f.w - 2, 3})
                        for (int by : {15, -f.h / 3, h - f.h / 2, h + 1}) {
                            Target got(w, h, v[0], v[1], v[2], v[3]), want(w, h, v[0], v[1], v[2], v[3]);
                            const int x = bx - v[0] - f.x0, y = by - v[1] - f.y0;
                            draw_shape(&got.vp, shape.get(), k, x, y);
                            reference_draw(want, f, x, y);
                            const long d = first_pixel_difference(got.px, want.px);
                            ASSERT_EQ(d, -1) << "frame " << k << " at " << bx << "," << by << ": first difference at "
                                             << d % w << "," << d / w;
                        }
                }
            }
        }
    }
    set_shape_draw_wide_moves(true);
}

TEST(ShapeDraw, RemappedDrawingWritesTheTranslationOfEveryPixel) {
    std::mt19937 rng(9);
    std::vector<test::SampleFrame> frames = {test::random_frame(rng), test::random_frame(rng)};
    auto shape = sample_file(frames, rng);
    ASSERT_TRUE(shape);
    // The same file through changing tables, with and without the wide moves: the translated
    // pixels the file keeps follow the table in force and the images prepared since.
    uint8_t map[256];
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        set_shape_draw_wide_moves(round % 2 == 0);
        // Round 1 keeps the table of round 0 and first draws frame 0, whose pixels are translated
        // after those of frame 1; round 3 changes half of round 2's table, and rounds 4 and 5 switch
        // back to each in turn.
        if (round == 0 || round == 2)
            for (int i = 0; i < 256; ++i)
                map[i] = static_cast<uint8_t>(rng());
        if (round >= 3)
            for (int i = 0; i < 128; ++i)
                map[i] = static_cast<uint8_t>(round == 4 ? map[i] - 1 : map[i] + 1);
        set_remap_table(map);
        for (int k = round == 0 ? 1 : 0; k < 2; ++k) {
            const test::SampleFrame& f = frames[static_cast<size_t>(k)];
            Target plain(120, 120), mapped(120, 120);
            draw_shape(&plain.vp, shape.get(), k, 60, 60);
            draw_shape_remapped(&mapped.vp, shape.get(), k, 60, 60);
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 120; ++x) {
                    const int fx = x - 60 - f.x0, fy = y - 60 - f.y0;
                    const bool in = fx >= 0 && fy >= 0 && fx < f.w && fy < f.h && f.at(fx, fy) >= 0;
                    ASSERT_EQ(mapped.at(x, y), in ? map[plain.at(x, y)] : pattern(x, y));
                }
            // And through the clipped path.
            for (int x = -f.w; x < 30; x += 3) {
                Target small(70, 60, 10, 8, 50, 40);
                draw_shape_remapped(&small.vp, shape.get(), k, x, 5);
                expect_same_as_cropped(
                    small,
                    [&](const Viewport& vp, int off) {
                        draw_shape_remapped(&vp, shape.get(), k, x + 10 + off, 5 + 8 + off);
                    },
                    "draw_shape_remapped");
            }
        }
    }
    set_shape_draw_wide_moves(true);
}

TEST(ShapeDraw, RefusalsAndEmptyCasesWriteNothing) {
    std::mt19937 rng(1);
    test::SampleFrame empty;
    empty.x0 = 3;
    auto shape = sample_file({test::random_frame(rng), empty}, rng);
    ASSERT_TRUE(shape);
    Target t(40, 40);
    const std::vector<uint8_t> before = t.px;
    Bitmap no_pixels{nullptr, 39, 39};
    Viewport vp_no_pixels{&no_pixels, 0, 0, 39, 39};
    Bitmap zero_wide{t.px.data(), -1, 39};
    Viewport vp_zero_wide{&zero_wide, 0, 0, 39, 39};
    Viewport off_bitmap{&t.bm, 50, 0, 60, 39};
    Viewport inverted{&t.bm, 20, 20, 19, 30};
    struct Case {
        const Viewport* vp;
        const ShapeFile* shape;
        int frame, x, y, status;
    };
    const Case cases[] = {
        {nullptr, shape.get(), 0, 5, 5, DRAW_EMPTY_BITMAP},
        {&vp_no_pixels, shape.get(), 0, 5, 5, DRAW_EMPTY_BITMAP},
        {&vp_zero_wide, shape.get(), 0, 5, 5, DRAW_EMPTY_BITMAP},
        {&off_bitmap, shape.get(), 0, 5, 5, DRAW_EMPTY_CLIP},
        {&inverted, shape.get(), 0, 5, 5, DRAW_EMPTY_CLIP},
        {&t.vp, shape.get(), 1, 5, 5, DRAW_EMPTY_FRAME},
        {&t.vp, shape.get(), 2, 5, 5, DRAW_BAD_FRAME},
        {&t.vp, shape.get(), -1, 5, 5, DRAW_BAD_FRAME},
        {&t.vp, nullptr, 0, 5, 5, DRAW_BAD_FRAME},
        {&t.vp, shape.get(), 0, 100, 5, DRAW_OUTSIDE},
        {&t.vp, shape.get(), 0, 5, -100, DRAW_OUTSIDE},
        {&t.vp, shape.get(), 0, 2000000000, 2000000000, DRAW_OUTSIDE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw_shape(c.vp, c.shape, c.frame, c.x, c.y), c.status) << c.frame << " " << c.x;
        EXPECT_EQ(draw_shape_remapped(c.vp, c.shape, c.frame, c.x, c.y), c.status);
        EXPECT_EQ(t.px, before);
    }
}

TEST(ShapeDraw, SkipsLeavePixelsAndAFillOf255IsWritten) {
    // One row: fill 3 of 255, skip 2, literal {4, 5}.
    std::vector<uint8_t> file;
    le_put32(file, 0);
    le_put32(file, 1);
    le_put32(file, 16);
    le_put32(file, 0);
    put_frame_header(file, FrameHeader{0, 0, 0, 0, 6, 0});
    file.insert(file.end(),
                {shape_fill_token(3), 255, SHAPE_TOKEN_SKIP, 2, shape_literal_token(2), 4, 5, SHAPE_TOKEN_END});
    auto s = shape_file_from_bytes(file.data(), file.size());
    ASSERT_TRUE(s);
    Target t(10, 1);
    ASSERT_EQ(draw_shape(&t.vp, s.get(), 0, 1, 0), DRAW_OK);
    EXPECT_EQ(t.px, (std::vector<uint8_t>{pattern(0, 0), 255, 255, 255, pattern(4, 0), pattern(5, 0), 4, 5,
                                          pattern(8, 0), pattern(9, 0)}));
}

// ---------------------------------------------------------------------------------------------
// Scaled, mirrored and turned drawing

namespace {

// The frame's opaque pixels moved one by one: each source pixel at (sx, sy) from the origin goes
// to `to(sx, sy)` from the drawing position.
Target forward_mapped(const test::SampleFrame& f, int ox, int oy, std::function<std::pair<int, int>(int, int)> to) {
    Target t(200, 200);
    for (int r = 0; r < f.h; ++r)
        for (int c = 0; c < f.w; ++c)
            if (f.at(c, r) >= 0) {
                auto [dx, dy] = to(f.x0 + c, f.y0 + r);
                t.px[static_cast<size_t>((oy + dy) * 200 + ox + dx)] = static_cast<uint8_t>(f.at(c, r));
            }
    return t;
}

test::SampleFrame without_255(test::SampleFrame f) {
    for (int& v : f.px)
        if (v == 255) v = 254; // 255 in the scratch stands for transparent
    return f;
}

} // namespace

TEST(ShapeDrawScaled, UnitScaleDrawsExactlyAsDrawShapeAndLeavesTheScratch) {
    std::mt19937 rng(21);
    test::SampleFrame f = test::random_frame(rng);
    auto s = sample_file({f}, rng);
    ASSERT_TRUE(s);
    std::vector<uint8_t> scratch(4096, 77);
    for (int x : {-30, 0, 40, 90}) {
        Target a(100, 80, 5, 5, 90, 70), b(100, 80, 5, 5, 90, 70);
        EXPECT_EQ(draw_shape_scaled(&a.vp, s.get(), 0, x, 20, scratch.data(), scratch.size(), 3600, 65536, 65536, 0),
                  draw_shape(&b.vp, s.get(), 0, x, 20));
        EXPECT_EQ(a.px, b.px);
    }
    EXPECT_EQ(scratch, std::vector<uint8_t>(4096, 77));
}

TEST(ShapeDrawScaled, MirrorsAndQuarterTurnsMoveEveryPixelExactly) {
    std::mt19937 rng(23);
    struct Transform {
        const char* name;
        int angle;
        int32_t xs, ys;
        std::function<std::pair<int, int>(int, int)> to;
    };
    const Transform transforms[] = {
        {"mirror left to right", 0, -65536, 65536,
         [](int x, int y) {
             return std::pair{-x, y};
         }},
        {"mirror top to bottom", 0, 65536, -65536,
         [](int x, int y) {
             return std::pair{x, -y};
         }},
        {"quarter turn", 900, 65536, 65536,
         [](int x, int y) {
             return std::pair{-y, x};
         }},
        {"half turn", 1800, 65536, 65536,
         [](int x, int y) {
             return std::pair{-x, -y};
         }},
        {"three quarters", 2700, 65536, 65536,
         [](int x, int y) {
             return std::pair{y, -x};
         }},
        {"both mirrors", 0, -65536, -65536,
         [](int x, int y) {
             return std::pair{-x, -y};
         }},
        {"mirror and a turn", -900, -65536, 65536,
         [](int x, int y) {
             return std::pair{y, x};
         }},
    };
    std::vector<uint8_t> scratch(2000);
    for (int round = 0; round < 20; ++round) {
        test::SampleFrame f = without_255(test::random_frame(rng));
        if (round == 0) f.h = 1, f.px.resize(static_cast<size_t>(f.w)); // a single row
        if (round == 1) f.w = 1, f.h = 1, f.px.resize(1), f.px[0] = 3;
        auto s = sample_file({f}, rng);
        ASSERT_TRUE(s);
        for (const Transform& t : transforms) {
            Target got(200, 200);
            ASSERT_EQ(draw_shape_scaled(&got.vp, s.get(), 0, 100, 100, scratch.data(), scratch.size(), t.angle, t.xs,
                                        t.ys, 0),
                      DRAW_OK);
            EXPECT_EQ(got.px, forward_mapped(f, 100, 100, t.to).px) << t.name << ", round " << round;
        }
    }
}

TEST(ShapeDrawScaled, DoubleSizeRepeatsPixelsAlongTheCornersPixelCentres) {
    // With the corners at pixel centres a box of w columns covers 2w - 1 target columns: target
    // column k shows source column (k + 1) / 2, and the same for rows.
    std::mt19937 rng(29);
    std::vector<uint8_t> scratch(2000);
    for (int round = 0; round < 10; ++round) {
        const test::SampleFrame f = without_255(test::random_frame(rng, 30, 20));
        auto s = sample_file({f}, rng);
        ASSERT_TRUE(s);
        Target got(200, 200);
        draw_shape_scaled(&got.vp, s.get(), 0, 100, 100, scratch.data(), scratch.size(), 0, 131072, 131072, 0);
        Target want(200, 200);
        for (int j = 0; j <= 2 * (f.h - 1); ++j)
            for (int k = 0; k <= 2 * (f.w - 1); ++k) {
                const int v = f.at((k + 1) / 2, (j + 1) / 2);
                if (v >= 0)
                    want.px[static_cast<size_t>((100 + 2 * f.y0 + j) * 200 + 100 + 2 * f.x0 + k)] =
                        static_cast<uint8_t>(v);
            }
        EXPECT_EQ(got.px, want.px) << "round " << round;
    }
}

TEST(ShapeDrawScaled, ClippedTransformsMatchDrawingIntoALargeBitmapAndCropping) {
    std::mt19937 rng(31);
    std::vector<uint8_t> scratch(2000);
    for (int round = 0; round < 40; ++round) {
        const test::SampleFrame f = test::random_frame(rng);
        auto s = sample_file({f}, rng);
        ASSERT_TRUE(s);
        const int angle = std::uniform_int_distribution<int>(-4000, 4000)(rng);
        const int32_t xs = std::uniform_int_distribution<int32_t>(-200000, 200000)(rng);
        const int32_t ys = std::uniform_int_distribution<int32_t>(-200000, 200000)(rng);
        const int flags = round % 2 ? SCALED_REMAP : 0;
        for (const Viewport& clip : CLIPS)
            for (int x = -40; x <= 110; x += 9)
                for (int y : {-30, 10, 40, 90}) {
                    Target small(70, 60, clip.left, clip.top, clip.right, clip.bottom);
                    draw_shape_scaled(&small.vp, s.get(), 0, x, y, scratch.data(), scratch.size(), angle, xs, ys,
                                      flags);
                    expect_same_as_cropped(
                        small,
                        [&](const Viewport& vp, int off) {
                            draw_shape_scaled(&vp, s.get(), 0, x + clip.left + off, y + clip.top + off, scratch.data(),
                                              scratch.size(), angle, xs, ys, flags);
                        },
                        "draw_shape_scaled");
                    if (::testing::Test::HasFatalFailure()) return;
                }
    }
}

TEST(ShapeDrawScaled, TranslationAndAPreparedScratchAreHonoured) {
    std::mt19937 rng(37);
    const test::SampleFrame f = without_255(test::random_frame(rng));
    auto s = sample_file({f}, rng);
    ASSERT_TRUE(s);
    uint8_t map[256];
    for (int i = 0; i < 255; ++i)
        map[i] = static_cast<uint8_t>((i * 5 + 1) % 255);
    map[255] = 255;
    set_remap_table(map);
    std::vector<uint8_t> scratch(2000);
    test::SampleFrame translated = f;
    for (int& v : translated.px)
        if (v >= 0) v = map[v];
    Target mapped(200, 200);
    draw_shape_scaled(&mapped.vp, s.get(), 0, 100, 100, scratch.data(), scratch.size(), 0, -65536, 65536, SCALED_REMAP);
    EXPECT_EQ(mapped.px, forward_mapped(translated, 100, 100, [](int x, int y) { return std::pair{-x, y}; }).px);

    // A scratch said to hold the frame already is drawn as it is.
    std::fill(scratch.begin(), scratch.end(), 9);
    Target ready(200, 200);
    draw_shape_scaled(&ready.vp, s.get(), 0, 100, 100, scratch.data(), scratch.size(), 0, -65536, 65536,
                      SCALED_SCRATCH_READY);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
            ASSERT_EQ(ready.at(100 - f.x0 - x, 100 + f.y0 + y), 9);
}

TEST(ShapeDrawScaled, AScratchTooSmallForTheFrameIsRefused) {
    test::SampleFrame f;
    f.w = 20;
    f.h = 10;
    f.px.assign(200, 4);
    std::mt19937 rng(41);
    auto s = sample_file({f}, rng);
    std::vector<uint8_t> scratch(201, 0xEE);
    Target t(100, 100);
    const std::vector<uint8_t> before = t.px;
    EXPECT_EQ(draw_shape_scaled(&t.vp, s.get(), 0, 50, 50, scratch.data(), 199, 0, -65536, 65536, 0),
              DRAW_SCRATCH_SMALL);
    EXPECT_EQ(draw_shape_scaled(&t.vp, s.get(), 0, 50, 50, nullptr, 5000, 0, -65536, 65536, 0), DRAW_SCRATCH_SMALL);
    EXPECT_EQ(t.px, before);
    EXPECT_EQ(scratch, std::vector<uint8_t>(201, 0xEE));
    EXPECT_EQ(draw_shape_scaled(&t.vp, s.get(), 0, 50, 50, scratch.data(), 200, 0, -65536, 65536, 0), DRAW_OK);
    EXPECT_EQ(scratch[200], 0xEE) << "exactly width x height bytes are used";
}

TEST(ShapeDrawScaled, CosineTableHasItsFixedPoints) {
    EXPECT_EQ(fixed_cos(0), 65536);
    EXPECT_EQ(fixed_cos(600), 32768);
    EXPECT_EQ(fixed_cos(900), 0);
    EXPECT_EQ(fixed_cos(1800), -65536);
    EXPECT_EQ(fixed_cos(-600), 32768);
    EXPECT_EQ(fixed_sin(300), 32768);
    EXPECT_EQ(fixed_sin(2700), -65536);
    EXPECT_EQ(fixed_sin(3600 + 900), 65536);
}

// ---------------------------------------------------------------------------------------------
// Copying between viewports

TEST(CopyBitmapRect, OverlappingCopiesWithinOneBitmapDoNotSmear) {
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy) {
            Target t(40, 30, 5, 4, 30, 25);
            const Target before = t;
            ASSERT_EQ(copy_bitmap_rect(&t.vp, 0, 0, &t.vp, dx, dy, -1), DRAW_OK);
            // The source clip area moved by (dx, dy), cut to the clip area, copied from the picture as it was before
            // the copy.
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool target = x >= 5 && x <= 30 && y >= 4 && y <= 25;
                    const bool from = x - dx >= 5 && x - dx <= 30 && y - dy >= 4 && y - dy <= 25;
                    ASSERT_EQ(t.at(x, y), target && from ? before.at(x - dx, y - dy) : before.at(x, y))
                        << dx << "," << dy;
                }
        }
}

TEST(CopyBitmapRect, CopiesBetweenBitmapsFillsAndMissesAsTheAreasMeet) {
    Target src(30, 20, 2, 3, 12, 9), dst(50, 40, 10, 10, 45, 35);
    ASSERT_EQ(copy_bitmap_rect(&src.vp, 1, 1, &dst.vp, 30, 0, -1), DRAW_OK);
    // Source point (1, 1) lands on target (30, 0): the source's clip area, (0..10, 0..6) relative,
    // covers target (29..39, -1..5) relative, cut to the target's clip (0..35, 0..25).
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const int rx = x - 10, ry = y - 10;
            const bool copied = rx >= 29 && rx <= 35 && ry >= 0 && ry <= 5;
            ASSERT_EQ(dst.at(x, y), copied ? src.at(rx - 29 + 2, ry + 1 + 3) : pattern(x, y)) << x << "," << y;
        }
    Target filled(50, 40, 10, 10, 45, 35);
    ASSERT_EQ(copy_bitmap_rect(&src.vp, 1, 1, &filled.vp, 30, 0, 200), DRAW_OK);
    EXPECT_EQ(filled.at(39, 15), 200);
    EXPECT_EQ(filled.at(46, 15), pattern(46, 15));
    EXPECT_EQ(copy_bitmap_rect(&src.vp, 0, 0, &dst.vp, 100, 0, -1), DRAW_OUTSIDE);
    EXPECT_EQ(copy_bitmap_rect(nullptr, 0, 0, &dst.vp, 0, 0, -1), DRAW_EMPTY_BITMAP);
}
