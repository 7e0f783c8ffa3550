#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display_internal.h"
#include "shell/cursor.h"
#include "shell/palette.h"
#include "shell/pcx.h"
#include "shell/shape_format.h"
#include "shell/surfaces.h"
#include "tests/support/test_support.h"

using platform::SCREEN_BYTES;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

namespace {

std::vector<uint8_t> encode(const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out;
    pcx_encode_row(row.data(), static_cast<int>(row.size()), out);
    return out;
}

// A decoder written from the format alone.
std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> px;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] >= 192) {
            px.insert(px.end(), bytes[i] & 63, bytes[i + 1]);
            ++i;
        } else {
            px.push_back(bytes[i]);
        }
    }
    return px;
}

std::vector<uint8_t> random_row(std::mt19937& rng, int width) {
    std::vector<uint8_t> row;
    while (static_cast<int>(row.size()) < width) {
        const uint8_t c = static_cast<uint8_t>(rng());
        const int n = rng() % 4 == 0 ? static_cast<int>(rng() % 150) : 1;
        for (int i = 0; i < n && static_cast<int>(row.size()) < width; ++i)
            row.push_back(c);
    }
    return row;
}

class Pcx : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        dump_counter = 0;
    }
    void TearDown() override {
        cursor_shutdown();
        cursor_mouse_position = nullptr;
        // The display goes away with the platform: nothing may present into it afterwards.
        screen_bitmap = Bitmap{};
        screen_viewport = Viewport{};
        rect_set_empty(last_present_rect);
        flip_page = 0;
        HeadlessTest::TearDown();
    }
    std::vector<uint8_t> file(const std::string& name) {
        const std::string s = folder.read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    test::ReportRecorder recorder;
};

} // namespace

TEST(PcxRows, RunsFollowTheEncodingRulesExactly) {
    struct Case {
        std::vector<uint8_t> row, bytes;
    };
    std::vector<uint8_t> wide(640, 17), wide_bytes;
    for (int i = 0; i < 10; ++i)
        wide_bytes.insert(wide_bytes.end(), {255, 17});
    wide_bytes.insert(wide_bytes.end(), {192 + 9, 17, 17});
    const Case cases[] = {
        {wide, wide_bytes},  // ten runs of 63, one of 9, one pixel
        {{200}, {193, 200}}, // a single high pixel gets a count of 1
        {{191}, {191}},
        {{5, 5}, {193, 5, 5}}, // n equal pixels: a run of n - 1, then one
        {std::vector<uint8_t>(64, 3), {255, 3, 3}},
        {std::vector<uint8_t>(65, 3), {255, 3, 193, 3, 3}},
        {{1, 2, 2, 200, 200, 200, 7}, {1, 193, 2, 2, 194, 200, 193, 200, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.row), c.bytes);

    std::mt19937 rng(12);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> row = random_row(rng, 1 + static_cast<int>(rng() % 700));
        EXPECT_EQ(reference_decode(encode(row)), row);
    }
}

TEST_F(Pcx, AFileRoundTripsWithItsExactHeader) {
    std::mt19937 rng(3);
    const int w = 37, h = 23;
    std::vector<uint8_t> px;
    for (int r = 0; r < h; ++r) {
        const std::vector<uint8_t> row = random_row(rng, w);
        px.insert(px.end(), row.begin(), row.end());
    }
    uint8_t palette[1024];
    for (int i = 0; i < 1024; ++i)
        palette[i] = static_cast<uint8_t>(i % 4 == 3 ? 0 : rng());
    ASSERT_TRUE(pcx_write("pic.pcx", px.data(), palette, w, h));

    const std::vector<uint8_t> f = file("pic.pcx");
    std::vector<uint8_t> header(128, 0);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    le_write16(&header[8], w - 1);
    le_write16(&header[10], h - 1);
    header[65] = 1;
    le_write16(&header[66], w);
    le_write16(&header[68], 1);
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 128), header);
    EXPECT_EQ(f[f.size() - 769], PCX_PALETTE_MARKER);
    EXPECT_EQ(f[f.size() - 768], palette[2]) << "red first";
    EXPECT_EQ(f[f.size() - 766], palette[0]);
    std::vector<uint8_t> rows;
    for (int r = 0; r < h; ++r)
        pcx_encode_row(px.data() + r * w, w, rows);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end() - 769), rows);

    std::vector<uint8_t> back;
    uint8_t back_palette[1024];
    int bw = 0, bh = 0;
    EXPECT_EQ(pcx_read("pic.pcx", back, back_palette, bw, bh), h);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(back, px);
    EXPECT_EQ(std::memcmp(back_palette, palette, 1024), 0);
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Pcx, FailuresAreReportedAndDamagedFilesRefused) {
    const uint8_t px[4] = {1, 2, 3, 4};
    uint8_t palette[1024] = {};
    EXPECT_FALSE(pcx_write("missing\\folder\\x.pcx", px, palette, 2, 2));
    EXPECT_TRUE(recorder.saw(2018));
    std::vector<uint8_t> out;
    int w, h;
    EXPECT_EQ(pcx_read("none.pcx", out, palette, w, h), 0);
    EXPECT_TRUE(recorder.saw(2017));

    ASSERT_TRUE(pcx_write("ok.pcx", px, palette, 2, 2));
    const std::vector<uint8_t> good = file("ok.pcx");
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(pcx_decode(good.data(), n, out, palette, w, h), 0) << "cut at " << n;
    // A header asking for a picture far larger than the file can hold is refused unread.
    std::vector<uint8_t> huge = good;
    le_write16(&huge[8], 65534);
    le_write16(&huge[10], 65534);
    le_write16(&huge[66], 65535);
    EXPECT_EQ(pcx_decode(huge.data(), huge.size(), out, palette, w, h), 0);
}

TEST_F(Pcx, DumpsTakeTheNextFreeNumberAndHoldTheWorkSurfaceWithoutTheCursor) {
    open_display();
    ASSERT_EQ(setup_back_buffer(), 0);
    for (int i = 0; i < SCREEN_BYTES; ++i)
        screen_bitmap.pixels[i] = static_cast<uint8_t>(i / 640 + i % 7);
    for (int i = 0; i < 256; ++i)
        palette_colors_table[i][0] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> picture(screen_bitmap.pixels, screen_bitmap.pixels + SCREEN_BYTES);

    // A cursor over the picture, presented: what is dumped is the work surface without it.
    std::vector<ShapeFrameImage> frames(5);
    for (ShapeFrameImage& f : frames) {
        f.width = f.height = f.box_width = f.box_height = 8;
        f.pixels.assign(64, 250);
    }
    const std::vector<uint8_t> cursors = build_shape_file(frames);
    folder.write("shapes/cursors.shp", std::string(cursors.begin(), cursors.end()));
    ASSERT_EQ(cursor_init(), 1);
    cursor_mouse_position = [](int& x, int& y) { x = y = 100; };
    cursor_set(&arrow_cursor);
    const Rect whole{0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    present_screen(&whole);
    ASSERT_EQ(platform::display_page(platform::SURFACE_PRIMARY)[100 * SCREEN_WIDTH + 100], 250)
        << "the cursor is on screen";

    folder.write("dump0.pcx", "an earlier run's dump");
    dump_screen_pcx();
    dump_screen_pcx();
    EXPECT_EQ(folder.read("dump0.pcx"), "an earlier run's dump");
    EXPECT_EQ(dump_counter, 3);
    for (const char* name : {"dump1.pcx", "dump2.pcx"}) {
        std::vector<uint8_t> px;
        uint8_t palette[1024];
        int w, h;
        ASSERT_EQ(pcx_read(name, px, palette, w, h), SCREEN_HEIGHT) << name;
        EXPECT_EQ(w, SCREEN_WIDTH);
        EXPECT_EQ(px, picture);
        EXPECT_EQ(palette[4 * 77], 77);
    }
}
