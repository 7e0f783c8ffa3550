#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/display_internal.h"
#include "platform/headless/headless.h"
#include "platform/palette_convert.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

class Display : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_display();
    }
    static uint8_t at(SurfaceId id, int x, int y) { return display_page(id)[y * SCREEN_PITCH + x]; }
};

std::vector<PaletteEntry> sample_palette() {
    std::vector<PaletteEntry> p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
    return p;
}

} // namespace

TEST(PaletteConvert, PageBecomesArgbThroughThePalette) {
    const auto pal = sample_palette();
    uint32_t rgb[256];
    palette_to_rgb(pal.data(), rgb);
    EXPECT_EQ(rgb[0], 0xFF00FF00u);
    EXPECT_EQ(rgb[1], 0xFF01FE07u);
    EXPECT_EQ(rgb[255], 0xFFFF00F9u); // blue 255 * 7 keeps its low byte
    // Odd lengths exercise the tail after the eight-pixel steps.
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 1000u}) {
        std::vector<uint8_t> page(count);
        for (size_t i = 0; i < count; ++i)
            page[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint32_t> out(count + 1, 0xDEADBEEF);
        convert_page(page.data(), rgb, out.data(), count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], rgb[page[i]]) << i;
        EXPECT_EQ(out[count], 0xDEADBEEFu) << "wrote past the end for " << count;
    }
}

// The converter on each path it has, when the processor runs it.
class PageConverterPath : public ::testing::TestWithParam<ConvertPath> {
protected:
    void SetUp() override {
        conv.set_path(GetParam());
        if (conv.path() != GetParam()) GTEST_SKIP() << "this processor cannot run the path";
    }
    PageConverter conv;
};

INSTANTIATE_TEST_SUITE_P(PaletteConvert, PageConverterPath,
                         ::testing::Values(ConvertPath::table, ConvertPath::byte_permute),
                         [](const ::testing::TestParamInfo<ConvertPath>& p) {
                             return p.param == ConvertPath::table ? "table" : "byte_permute";
                         });

// The presenting converter against the plain per-pixel lookup, over random pages of every tail
// length: while the palette keeps changing (a fade), once a palette comes a second time (on the
// table path through the pair table), and, never with stale colours, when it changes again (one
// entry is enough).
TEST_P(PageConverterPath, MatchesThePlainLookupThroughEveryPaletteChange) {
    const bool pairs = GetParam() == ConvertPath::table;
    auto pal = sample_palette();
    uint32_t x = 99;
    auto check_pages = [&](const char* step) {
        uint32_t rgb[256];
        palette_to_rgb(pal.data(), rgb);
        for (size_t count : {0u, 1u, 7u, 8u, 13u, 640u, 4099u}) {
            std::vector<uint8_t> page(count);
            for (auto& p : page)
                p = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
            std::vector<uint32_t> want(count + 1, 0xDEADBEEF), got(count + 1, 0xDEADBEEF);
            convert_page(page.data(), rgb, want.data(), count);
            conv.convert(page.data(), got.data(), count);
            ASSERT_EQ(got, want) << step << ", count " << count;
        }
    };
    for (int round = 0; round < 3; ++round) {
        // A fade: every frame a new palette.
        for (int level = 0; level < 4; ++level) {
            for (auto& e : pal)
                e.green = static_cast<uint8_t>(e.green + 77);
            conv.set_palette(pal.data());
            EXPECT_FALSE(conv.uses_pair_table());
            check_pages("fading");
        }
        // The same palette again: a steady picture.
        conv.set_palette(pal.data());
        EXPECT_EQ(conv.uses_pair_table(), pairs);
        check_pages("steady");
        conv.set_palette(pal.data());
        check_pages("steady again");
        // One entry changes: a pair table would hold old colours and must not be used.
        pal[static_cast<size_t>(37 * round + 5)].blue ^= 0x80;
        conv.set_palette(pal.data());
        EXPECT_FALSE(conv.uses_pair_table());
        check_pages("one entry changed");
    }
}

// Every length up to a few steps of 64 pixels, from every start of the page and every output
// start within a cache line: the same pixels as the plain lookup through random palettes (every
// byte of every entry random, the unused one too), and nothing written before or after the output.
// Pages of random pixels, and pages of areas as a screen has them: runs of one colour or of two
// alternating, of random lengths.
TEST_P(PageConverterPath, MatchesThePlainLookupAtEveryLengthAndStart) {
    uint32_t x = 7;
    auto next = [&] { return (x = x * 1664525u + 1013904223u) >> 24; };
    std::vector<PaletteEntry> pal(256);
    std::vector<uint8_t> page(300 + 4);
    for (int round = 0; round < 4; ++round) {
        for (auto& e : pal)
            e = PaletteEntry{static_cast<uint8_t>(next()), static_cast<uint8_t>(next()), static_cast<uint8_t>(next()),
                             static_cast<uint8_t>(next())};
        conv.set_palette(pal.data());
        uint32_t rgb[256];
        palette_to_rgb(pal.data(), rgb);
        for (size_t count = 0; count <= 300; ++count)
            for (size_t from = 0; from < 4; ++from)
                for (size_t to = 1; to <= 16; ++to) {
                    if (round % 2 == 0) {
                        for (auto& p : page)
                            p = static_cast<uint8_t>(next());
                    } else {
                        for (size_t i = 0; i < page.size();) {
                            const auto even = static_cast<uint8_t>(next());
                            const auto odd = next() % 2 ? even : static_cast<uint8_t>(next());
                            for (size_t end = std::min(page.size(), i + 1 + next() % 24); i < end; ++i)
                                page[i] = i % 2 ? odd : even;
                        }
                    }
                    // Guard pixels before the output and after it.
                    std::vector<uint32_t> want(count + 18, 0xDEADBEEF), got(count + 18, 0xDEADBEEF);
                    convert_page(page.data() + from, rgb, want.data() + to, count);
                    conv.convert(page.data() + from, got.data() + to, count);
                    ASSERT_EQ(got, want) << "count " << count << ", page start " << from << ", output start " << to;
                }
    }
}

// A path the processor cannot run is never taken: asking for the byte permutes gives the fastest
// path there is, and the table path can always be chosen.
TEST(PaletteConvert, ConverterTakesOnlyAPathTheProcessorRuns) {
    PageConverter conv;
    EXPECT_EQ(conv.path(), best_convert_path());
    conv.set_path(ConvertPath::table);
    EXPECT_EQ(conv.path(), ConvertPath::table);
    conv.set_path(ConvertPath::byte_permute);
    EXPECT_EQ(conv.path(), best_convert_path());
}

TEST_F(Display, WorkSurfaceIsTheWholeScreenWithPitch640) {
    uint8_t* px = work_pixels();
    ASSERT_NE(px, nullptr);
    std::memset(px, 9, SCREEN_BYTES);
    EXPECT_EQ(at(SURFACE_WORK, 639, 479), 9);
    EXPECT_EQ(display_page(SURFACE_WORK), px);
}

TEST_F(Display, BlitCopiesOnlyTheClippedRectangleToTheBackBuffer) {
    std::memset(work_pixels(), 7, SCREEN_BYTES);
    // Reaches past the right and bottom edges and starts left of the screen.
    ASSERT_EQ(blt_work_to_back(PixelRect{-10, 470, 5, 500}), DD_OK);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool inside = x < 5 && y >= 470;
            ASSERT_EQ(at(SURFACE_BACK, x, y), inside ? 7 : 0) << x << "," << y;
        }
    ASSERT_EQ(blt_work_to_back(PixelRect{630, 0, 700, 1}), DD_OK);
    EXPECT_EQ(at(SURFACE_BACK, 639, 0), 7);
    EXPECT_EQ(at(SURFACE_BACK, 629, 0), 0);
    // Wholly outside or empty: nothing copied, still a success.
    const auto before = display_counters().blits;
    EXPECT_EQ(blt_work_to_back(PixelRect{640, 0, 700, 10}), DD_OK);
    EXPECT_EQ(blt_work_to_back(PixelRect{10, 10, 10, 20}), DD_OK);
    EXPECT_EQ(display_counters().blits, before);
    EXPECT_EQ(at(SURFACE_PRIMARY, 0, 479), 0) << "a blit must not reach the visible page";
}

TEST_F(Display, FillIsClippedToTheScreen) {
    ASSERT_EQ(fill_work(PixelRect{630, 470, 650, 490}, 3), DD_OK);
    EXPECT_EQ(at(SURFACE_WORK, 639, 479), 3);
    EXPECT_EQ(at(SURFACE_WORK, 630, 470), 3);
    EXPECT_EQ(at(SURFACE_WORK, 629, 479), 0);
    EXPECT_EQ(at(SURFACE_WORK, 639, 469), 0);
}

TEST_F(Display, FlipSwapsThePagesAndShowsThemThroughThePalette) {
    const auto pal = sample_palette();
    ASSERT_EQ(set_palette(pal.data()), DD_OK);
    std::memset(work_pixels(), 200, SCREEN_BYTES);
    work_pixels()[0] = 1;
    ASSERT_EQ(blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}), DD_OK);
    const uint32_t presents = hl::present_count();
    ASSERT_EQ(flip(), DD_OK);
    EXPECT_EQ(hl::present_count(), presents + 1);
    EXPECT_EQ(at(SURFACE_PRIMARY, 0, 0), 1);
    EXPECT_EQ(at(SURFACE_PRIMARY, 5, 5), 200);
    // The back buffer now holds the frame before: the old visible page.
    EXPECT_EQ(at(SURFACE_BACK, 5, 5), 0);
    const auto shown = hl::shown_rgb();
    ASSERT_EQ(shown.size(), static_cast<size_t>(SCREEN_BYTES));
    EXPECT_EQ(shown[0], rgb_of(pal[1]));
    EXPECT_EQ(shown[SCREEN_BYTES - 1], rgb_of(pal[200]));
    ASSERT_EQ(flip(), DD_OK);
    EXPECT_EQ(at(SURFACE_PRIMARY, 5, 5), 0);
    EXPECT_EQ(at(SURFACE_BACK, 5, 5), 200);
}

// The headless screen converts only what a present changed: after random small changes, blits of
// any size, flips and palette changes, what it shows is the visible page through the palette.
TEST_F(Display, ShownPictureIsTheVisiblePageAfterEveryPresent) {
    auto pal = sample_palette();
    ASSERT_EQ(set_palette(pal.data()), DD_OK);
    std::mt19937 rng(7);
    for (int step = 0; step < 60; ++step) {
        const int x = static_cast<int>(rng() % SCREEN_WIDTH), y = static_cast<int>(rng() % SCREEN_HEIGHT);
        const int w = 1 + static_cast<int>(rng() % 80), h = 1 + static_cast<int>(rng() % 60);
        for (int r = y; r < std::min(y + h, SCREEN_HEIGHT); ++r)
            for (int c = x; c < std::min(x + w, SCREEN_WIDTH); ++c)
                work_pixels()[r * SCREEN_PITCH + c] = static_cast<uint8_t>(rng());
        if (step % 7 == 3) {
            pal[rng() % 256].red ^= 0x55; // a palette change recolours the whole picture
            ASSERT_EQ(set_palette(pal.data()), DD_OK);
        }
        const PixelRect blit = step % 5 == 0 ? PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}
                                             : PixelRect{x, y, x + w, y + h};
        ASSERT_EQ(blt_work_to_back(blit), DD_OK);
        ASSERT_EQ(flip(), DD_OK);
        std::vector<uint32_t> expected(SCREEN_BYTES);
        uint32_t rgb[256];
        palette_to_rgb(pal.data(), rgb);
        convert_page(display_page(SURFACE_PRIMARY), rgb, expected.data(), SCREEN_BYTES);
        ASSERT_EQ(hl::shown_rgb(), expected) << "step " << step;
    }
}

TEST_F(Display, LostSurfacesFailUntilEachIsRestored) {
    hl::lose_surfaces();
    EXPECT_EQ(blt_status(), DD_OK) << "nothing is ever still running";
    EXPECT_EQ(blt_work_to_back(PixelRect{0, 0, 10, 10}), DDERR_SURFACELOST);
    EXPECT_EQ(fill_work(PixelRect{0, 0, 10, 10}, 1), DDERR_SURFACELOST);
    EXPECT_EQ(flip(), DDERR_SURFACELOST);
    ASSERT_EQ(restore_surface(SURFACE_PRIMARY), DD_OK);
    ASSERT_EQ(restore_surface(SURFACE_BACK), DD_OK);
    // The work surface is still lost: fills and blits from it keep failing, a flip works.
    EXPECT_EQ(fill_work(PixelRect{0, 0, 10, 10}, 1), DDERR_SURFACELOST);
    EXPECT_EQ(blt_work_to_back(PixelRect{0, 0, 10, 10}), DDERR_SURFACELOST);
    EXPECT_EQ(flip(), DD_OK);
    ASSERT_EQ(restore_surface(SURFACE_WORK), DD_OK);
    EXPECT_EQ(fill_work(PixelRect{0, 0, 10, 10}, 1), DD_OK);
    EXPECT_EQ(blt_work_to_back(PixelRect{0, 0, 10, 10}), DD_OK);
    EXPECT_EQ(restore_surface(static_cast<SurfaceId>(7)), DDERR_INVALIDPARAMS);
}

TEST(DisplayWithoutWindow, RefusesUntilCreated) {
    ASSERT_TRUE(platform_init(BackendKind::headless));
    EXPECT_EQ(display_create(), DDERR_NOTINITIALIZED) << "no window yet";
    EXPECT_EQ(work_pixels(), nullptr);
    EXPECT_EQ(flip(), DDERR_NOTINITIALIZED);
    EXPECT_EQ(blt_work_to_back(PixelRect{0, 0, 1, 1}), DDERR_NOTINITIALIZED);
    platform_shutdown();
}
