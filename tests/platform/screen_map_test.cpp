#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/screen_map.h"
#include "tests/support/test_support.h"

using namespace platform;

// Whole multiples only, so that every game pixel is a square of one size; centred on black.
TEST(ScreenMap, PictureIsTheLargestWholeMultipleThatFitsCentred) {
    struct Case {
        int w, h;
        ScreenPlacement want;
        int scale;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}, 1},
        {1280, 960, {0, 0, 1280, 960}, 2},
        {1920, 1080, {320, 60, 1280, 960}, 2},   // full HD: twice, not 2.25 times
        {1024, 768, {192, 144, 640, 480}, 1},    //
        {1366, 768, {363, 144, 640, 480}, 1},    // odd margins round down on the left
        {2560, 1440, {320, 0, 1920, 1440}, 3},   //
        {3840, 2160, {640, 120, 2560, 1920}, 4}, //
        {1279, 960, {319, 240, 640, 480}, 1},    // one column short of twice
        {1000, 1000, {180, 260, 640, 480}, 1},   //
        {641, 480, {0, 0, 640, 480}, 1},         //
        {320, 240, {0, 0, 320, 240}, 0},         // too small for one: the largest 4:3 that fits
        {639, 480, {0, 0, 639, 479}, 0},         //
        {0, 0, {0, 0, 640, 480}, 0},             // no window
    };
    for (const Case& c : cases) {
        const ScreenPlacement p = place_screen(c.w, c.h);
        EXPECT_EQ(p.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.want.height) << c.w << "x" << c.h;
        EXPECT_EQ(screen_scale(c.w, c.h), c.scale) << c.w << "x" << c.h;
    }
}

// Against a plain floating-point reference: every window point lands on the game pixel that covers it.
TEST(ScreenMap, WindowPointsMapToTheGamePixelUnderThemAndClamp) {
    const int sizes[][2] = {{640, 480}, {1280, 960}, {1920, 1080}, {800, 600}, {1024, 768}, {333, 777}, {2560, 1440}};
    for (const auto& s : sizes) {
        const ScreenPlacement p = place_screen(s[0], s[1]);
        for (int wy = -3; wy < s[1] + 3; wy += 7)
            for (int wx = -3; wx < s[0] + 3; wx += 5) {
                int gx = 0, gy = 0;
                window_to_game(wx, wy, s[0], s[1], gx, gy);
                const double fx = std::floor((wx - p.x) * 640.0 / p.width);
                const double fy = std::floor((wy - p.y) * 480.0 / p.height);
                ASSERT_EQ(gx, static_cast<int>(std::clamp(fx, 0.0, 639.0))) << wx << "," << wy << " in " << s[0];
                ASSERT_EQ(gy, static_cast<int>(std::clamp(fy, 0.0, 479.0))) << wx << "," << wy << " in " << s[0];
            }
    }
}

// Against a brute-force reference on random pages: each band of rows gives the span from its first
// to its last changed column, every changed pixel lies in a rectangle, and equal pages give none.
TEST(ScreenMap, ChangedRectanglesCoverExactlyTheChangedSpansOfEachBand) {
    std::mt19937 rng(7);
    std::vector<uint8_t> before(SCREEN_BYTES), after;
    for (auto& b : before)
        b = static_cast<uint8_t>(rng());
    after = before;
    EXPECT_TRUE(changed_rects(before.data(), after.data()).empty());
    for (int round = 0; round < 20; ++round) {
        after = before;
        const int changes = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < changes; ++i) {
            const int x = static_cast<int>(rng() % SCREEN_WIDTH), y = static_cast<int>(rng() % SCREEN_HEIGHT);
            after[static_cast<size_t>(y) * SCREEN_PITCH + x] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        std::vector<PixelRect> want;
        for (int top = 0; top < SCREEN_HEIGHT; top += CHANGE_BAND_ROWS) {
            int left = SCREEN_WIDTH, right = 0;
            for (int y = top; y < top + CHANGE_BAND_ROWS && y < SCREEN_HEIGHT; ++y)
                for (int x = 0; x < SCREEN_WIDTH; ++x)
                    if (before[static_cast<size_t>(y) * SCREEN_PITCH + x] != after[static_cast<size_t>(y) * SCREEN_PITCH + x]) {
                        left = std::min(left, x);
                        right = std::max(right, x + 1);
                    }
            if (left < right) want.push_back(PixelRect{left, top, right, std::min(top + CHANGE_BAND_ROWS, SCREEN_HEIGHT)});
        }
        const std::vector<PixelRect> got = changed_rects(before.data(), after.data());
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].left, want[i].left);
            EXPECT_EQ(got[i].top, want[i].top);
            EXPECT_EQ(got[i].right, want[i].right);
            EXPECT_EQ(got[i].bottom, want[i].bottom);
        }
    }
}

// The span between the first and the last changed pixel of a row, eight pixels a step, against a
// pixel-by-pixel search: every pair of changed columns in rows of every width up to 24 and of 640.
TEST(ScreenMap, ChangedSpanOfARowIsFromItsFirstToItsLastChangedPixel) {
    for (const int width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, SCREEN_WIDTH}) {
        const std::vector<uint8_t> before(static_cast<size_t>(width), 5);
        int left = -1, right = -1;
        EXPECT_FALSE(changed_span(before.data(), before.data(), width, left, right));
        const int step = width > 24 ? 13 : 1;
        for (int a = 0; a < width; a += step)
            for (int b = a; b < width; b += step) {
                std::vector<uint8_t> after = before;
                after[static_cast<size_t>(a)] = 6;
                after[static_cast<size_t>(b)] = 7;
                ASSERT_TRUE(changed_span(before.data(), after.data(), width, left, right)) << width;
                EXPECT_EQ(left, a) << width << " " << a << " " << b;
                EXPECT_EQ(right, b + 1) << width << " " << a << " " << b;
            }
    }
}

namespace {

// Paints parts of the page at several window sizes through `colours` and checks every window pixel.
void expect_painted_under_each_point(const std::vector<uint8_t>& page, const uint32_t colours[256]) {
    constexpr uint32_t UNTOUCHED = 0xFFFFFFFFu;
    struct Case {
        int w, h, bytes;
        PixelRect game;
    } cases[] = {
        {1920, 1080, 4, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}},
        {1000, 700, 4, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}},
        {1300, 1000, 4, {17, 33, 250, 49}},
        {2560, 1440, 2, {600, 470, 640, 480}},
        {1280, 960, 3, {1, 1, 2, 2}},
        {333, 250, 4, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}}, // too small: shrunk, still the pixel under each point
        {500, 400, 4, {100, 100, 300, 200}},
        {1920, 1440, 4, {5, 7, 131, 40}},
        {640, 480, 4, {1, 2, 639, 5}},
        // Twice the size, parts that end inside a step of 64 or 8 pixels and a single row or column.
        {1280, 960, 4, {639, 0, 640, 3}},
        {1280, 960, 4, {9, 478, 80, 479}},
        {1280, 960, 4, {560, 100, 633, 104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.bytes << " bytes");
        const ScreenPlacement p = place_screen(c.w, c.h);
        const int pitch = c.w * c.bytes + 8;
        std::vector<uint8_t> window(static_cast<size_t>(pitch) * c.h, 0xFF);
        paint_scaled(page.data(), colours, p, c.game, window.data(), pitch, c.bytes);
        const PixelRect painted = window_rect_of(p, c.game);
        const uint32_t mask = c.bytes == 4 ? 0xFFFFFFFFu : c.bytes == 3 ? 0xFFFFFFu : 0xFFFFu;
        int wrong = 0;
        for (int wy = 0; wy < c.h && wrong < 5; ++wy)
            for (int wx = 0; wx < c.w && wrong < 5; ++wx) {
                uint32_t got = 0;
                std::memcpy(&got, window.data() + static_cast<size_t>(wy) * pitch + static_cast<size_t>(wx) * c.bytes,
                            static_cast<size_t>(c.bytes));
                got &= mask;
                int gx = 0, gy = 0;
                window_to_game(wx, wy, c.w, c.h, gx, gy);
                const bool in_picture = wx >= p.x && wy >= p.y && wx < p.x + p.width && wy < p.y + p.height;
                const bool in_part =
                    in_picture && gx >= c.game.left && gx < c.game.right && gy >= c.game.top && gy < c.game.bottom;
                const bool in_rect =
                    wx >= painted.left && wx < painted.right && wy >= painted.top && wy < painted.bottom;
                if (in_part != in_rect) {
                    ADD_FAILURE() << wx << "," << wy << (in_part ? " is outside" : " is inside") << " window_rect_of";
                    ++wrong;
                }
                const uint32_t want = in_part ? (colours[page[static_cast<size_t>(gy) * SCREEN_PITCH + gx]] & mask)
                                              : (UNTOUCHED & mask);
                if (got != want) {
                    ADD_FAILURE() << wx << "," << wy << ": " << std::hex << got << " not " << want;
                    ++wrong;
                }
            }
    }
}

} // namespace

// Against window_to_game: every window pixel painted takes the colour of the game pixel under it,
// in whole multiples and in the fractional fit of a too small window; a part of the page paints
// exactly the window pixels window_rect_of names, in each pixel size the window may have. Colours
// whose top byte varies and colours that share one (the byte permutes take only those).
TEST(ScreenMap, PaintingScalesEachGamePixelToTheWindowPixelsUnderIt) {
    std::vector<uint8_t> page(SCREEN_BYTES);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            page[static_cast<size_t>(y) * SCREEN_PITCH + x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    for (const bool same_top : {false, true}) {
        SCOPED_TRACE(same_top ? "one top byte" : "top bytes vary");
        uint32_t colours[256];
        for (uint32_t i = 0; i < 256; ++i)
            colours[i] = same_top ? 0xFF000000u | ((0x010203u * i + 0x100000u) & 0xFFFFFFu) : 0x010203u * i + 0x100000u;
        expect_painted_under_each_point(page, colours);
    }
}
