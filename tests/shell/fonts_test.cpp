/*
 * Checks how bitmap text is measured, drawn, clipped, coloured and centred, and which font files
 * are refused. The tests up to the loading section build fonts in memory whose widths and pixel
 * values follow from the character code, so the expected picture can be computed independently.
 * They draw onto a patterned target, where a pixel that was not written still shows its own
 * pattern value. The loading tests instead put font files in a test game folder and look at the
 * global fonts and colour maps that load_fonts leaves behind, which must be released after each
 * test.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell/fonts.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"

namespace {

// Gives each place a value that differs from its neighbours', so a stray write shows up. The sum
// wraps at 256: (39, 29) gives 516, stored as 4.
uint8_t text_target_pixel(int x, int y) {
    return static_cast<uint8_t>(x * 5 + y * 11 + 2);
}

// A patterned bitmap with a viewport on it. The viewport points to this object's own bitmap, which
// points to its own pixels, so a copy would still draw into the original. Right and bottom edges
// are inclusive: a width of 40 ends at 39.
struct TextTarget {
    int w, h;
    std::vector<uint8_t> px;
    Bitmap bm;
    Viewport vp;
    TextTarget(int width, int height, int left, int top, int right, int bottom) : w(width), h(height) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px.push_back(text_target_pixel(x, y));
        // Taken only once the pixels are complete, since push_back may move the vector's storage.
        bm = Bitmap{px.data(), w - 1, h - 1};
        vp = Viewport{&bm, left, top, right, bottom};
    }
    TextTarget(int width, int height) : TextTarget(width, height, 0, 0, width - 1, height - 1) {}
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

// A small font with distinct pixel values in every glyph: glyph c is (c % 5) wide, pixel (x, y)
// of it is c + 16 y + x, or `background` on the diagonal.
std::vector<uint8_t> test_font_file(int height, int background) {
    // All 256 codes get a glyph, and those divisible by 5 have width 0 and no pixels. Values wrap
    // at 256, so code 250 holds 10 at the start of row 1, where 250 + 16 = 266.
    std::vector<FontGlyph> glyphs(256);
    for (int c = 0; c < 256; ++c) {
        FontGlyph& g = glyphs[static_cast<size_t>(c)];
        g.width = c % 5;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.pixels.push_back(x == y ? static_cast<uint8_t>(background) : static_cast<uint8_t>(c + 16 * y + x));
    }
    return build_font_file(height, background, glyphs);
}

// The bytes are gone when this returns, so the font must not depend on them afterwards.
std::unique_ptr<Font> sized_test_font(int height = 6, int background = 255) {
    const std::vector<uint8_t> bytes = test_font_file(height, background);
    return font_from_bytes(bytes.data(), bytes.size());
}

// Code 0 is left out because it would end the C string early; the codes above 127 are wanted.
std::string random_text(std::mt19937& rng, size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s.push_back(static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng)));
    return s;
}

} // namespace

TEST(Fonts, TextMeasuresAsItDrawsWhateverTheCodes) {
    auto font = sized_test_font();
    ASSERT_TRUE(font);
    std::mt19937 rng(4);
    for (int round = 0; round < 50; ++round) {
        // One to twenty characters of at most 4 pixels each: the widest text is 80, so from x = 3
        // it ends well inside the 120-pixel target and nothing is clipped.
        const std::string text = random_text(rng, 1 + rng() % 20);
        int sum = 0;
        // Read as unsigned: a signed char above 127 would be negative and give a wrong remainder.
        for (unsigned char c : text)
            sum += c % 5;
        EXPECT_EQ(text_width(font.get(), text.c_str()), sum);

        // Drawn whole, and drawn glyph by glyph at the measured places: the same pixels, all of
        // them inside the measured box.
        TextTarget whole(120, 20), parts(120, 20);
        EXPECT_EQ(draw_text(&whole.vp, 3, 4, font.get(), text.c_str(), nullptr), sum);
        int x = 3;
        for (unsigned char c : text)
            x += draw_char(&parts.vp, x, 4, font.get(), c, nullptr);
        EXPECT_EQ(whole.px, parts.px);
        for (int y = 0; y < 20; ++y)
            for (int px = 0; px < 120; ++px)
                if (px < 3 || px >= 3 + sum || y < 4 || y >= 10) {
                    // With y = 4 and a height of 6, the text covers rows 4 to 9; everywhere else
                    // the pattern must remain.
                    ASSERT_EQ(whole.at(px, y), text_target_pixel(px, y));
                }
    }
}

TEST(Fonts, GlyphsAreCutAtTheViewportEdgesAndStillAdvanceFully) {
    auto font = sized_test_font(7);
    // The widths are 4, 4, 4, 3, 2 and 4, 21 in all, so at x = -20 only the last column still
    // reaches the viewport's left edge.
    const std::string text = "\x04\x09\xfe\x03\x84\x13";
    const int width = text_width(font.get(), text.c_str());
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    // An area inside the 40 by 30 bitmap, one that reaches past it on all four sides, and one a
    // single column wide. Only the edges are used; each TextTarget makes its own bitmap.
    const Viewport clips[] = {{nullptr, 5, 3, 20, 9}, {nullptr, -3, -2, 60, 50}, {nullptr, 12, 0, 12, 29}};
    for (const Viewport& clip : clips)
        for (int x = -20; x < 30; ++x)
            for (int y : {-8, -3, 0, 2, 5, 8}) {
                TextTarget small(40, 30, clip.left, clip.top, clip.right, clip.bottom);
                // The returned advance stays the full text width even where every glyph is cut
                // away.
                EXPECT_EQ(draw_text(&small.vp, x, y, font.get(), text.c_str(), identity), width);
                // The glyphs laid side by side from (x, y) relative to the viewport, cut to the clip.
                TextTarget want(40, 30);
                // The second area is cut to the bitmap here, to columns 0 to 39 and rows 0 to 29.
                // The text's origin below still counts from the uncut edge: left -3 and x = 5
                // start at column 2.
                const int cl = std::max(clip.left, 0), ct = std::max(clip.top, 0);
                const int cr = std::min(clip.right, 39), cb = std::min(clip.bottom, 29);
                int gx = clip.left + x;
                for (unsigned char c : text) {
                    for (int row = 0; row < 7; ++row)
                        for (int col = 0; col < c % 5; ++col) {
                            const int px = gx + col, py = clip.top + y + row;
                            // A value of 255 can also arise off the diagonal: code 254 holds 254 +
                            // 1 at column 1 of row 0. It is left out just like the background.
                            const auto v = static_cast<uint8_t>(c + 16 * row + col);
                            // The diagonal is the background, 255, which the plain map leaves out.
                            if (col != row && v != 255 && px >= cl && px <= cr && py >= ct && py <= cb)
                                want.px[static_cast<size_t>(py * 40 + px)] = v;
                        }
                    gx += c % 5;
                }
                ASSERT_EQ(small.px, want.px) << x << "," << y;
            }
}

TEST(Fonts, ColourMapsDecideWhatIsWritten) {
    // Background 0 as in the label font; text_colors built for it.
    const std::vector<uint8_t> bytes = test_font_file(5, 0);
    auto font = font_from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(font);
    uint8_t text_map[256], plain_map[256];
    for (int i = 0; i < 256; ++i)
        text_map[i] = plain_map[i] = static_cast<uint8_t>(i);
    // The map is applied first and a result of 255 means "do not write", so this entry makes
    // background 0 transparent.
    text_map[0] = 255;
    // Has no effect on glyph 4, whose values off the diagonal start at 5; it matters only for
    // glyphs that hold ink.
    text_map[TEXT_INK] = 200;
    const int c = 4; // glyph 4 is 4 wide: values 4 + 16 y + x, background on the diagonal; value 1 nowhere
    TextTarget none(10, 10), text(10, 10), plain(10, 10);
    draw_char(&none.vp, 0, 0, font.get(), c, nullptr);
    draw_char(&text.vp, 0, 0, font.get(), c, text_map);
    draw_char(&plain.vp, 0, 0, font.get(), c, plain_map);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t glyph = x == y ? 0 : static_cast<uint8_t>(c + 16 * y + x);
            EXPECT_EQ(none.at(x, y), glyph) << "without a map the whole block is copied, background too";
            EXPECT_EQ(text.at(x, y), x == y ? text_target_pixel(x, y) : glyph) << "the background is never written";
            EXPECT_EQ(plain.at(x, y), glyph) << "only 255 is left out";
        }

    // A glyph with ink pixels: changing entry 1 changes the ink and nothing else.
    std::vector<FontGlyph> glyphs(256);
    // Rows are 1 0 1, 0 1 0 and 7 1 255: ink, background, an ordinary colour that must pass
    // unchanged, and the value that is left out.
    glyphs['i'] = FontGlyph{3, {1, 0, 1, 0, 1, 0, 7, 1, 255}};
    const std::vector<uint8_t> inked = build_font_file(3, 0, glyphs);
    auto ink_font = font_from_bytes(inked.data(), inked.size());
    ASSERT_TRUE(ink_font);
    for (uint8_t ink : {241, 220, 134}) {
        text_map[TEXT_INK] = ink;
        TextTarget t(3, 3);
        draw_char(&t.vp, 0, 0, ink_font.get(), 'i', text_map);
        // Ink takes the new colour and 7 stays 7. The zeros become 255 through the map and the
        // last pixel already is 255, so the target shows through at both.
        EXPECT_EQ(t.px, (std::vector<uint8_t>{ink, text_target_pixel(1, 0), ink, text_target_pixel(0, 1), ink,
                                              text_target_pixel(2, 1), 7, ink, text_target_pixel(2, 2)}));
        TextTarget p(3, 3);
        draw_char(&p.vp, 0, 0, ink_font.get(), 'i', plain_map);
        EXPECT_EQ(p.at(2, 2), text_target_pixel(2, 2)) << "255 is transparent through the plain map";
    }
}

TEST(Fonts, NothingToDrawOnEmptyTargetsOrWithoutAFont) {
    auto font = sized_test_font();
    TextTarget t(10, 10);
    const std::vector<uint8_t> before = t.px;
    // Starts at column 20 of a bitmap 10 wide, so no part of it is visible.
    Viewport outside{&t.bm, 20, 0, 30, 9};
    // A null viewport gives -1 and one with nothing visible gives -2, while a zero-width glyph or
    // a null font gives 0.
    EXPECT_EQ(draw_char(nullptr, 0, 0, font.get(), 'a', nullptr), -1);
    EXPECT_EQ(draw_char(&outside, 0, 0, font.get(), 'a', nullptr), -2);
    EXPECT_EQ(draw_char(&t.vp, 0, 0, font.get(), 0, nullptr), 0) << "a glyph of width 0";
    EXPECT_EQ(draw_char(&t.vp, 0, 0, nullptr, 'a', nullptr), 0);
    // Unlike draw_char, draw_text returns no error code here but the measured width, 2 + 3 + 4 =
    // 9.
    EXPECT_EQ(draw_text(&outside, 0, 0, font.get(), "abc", nullptr), text_width(font.get(), "abc"));
    EXPECT_EQ(text_width(nullptr, "abc"), 0);
    EXPECT_EQ(t.px, before);
}

TEST(Fonts, CentringOnAFrameRoundsTowardZero) {
    auto font = sized_test_font(); // 'a' (97) is 2 wide, 'c' (99) 4 wide
    ShapeFrameImage f;
    f.width = 50;
    // Centring uses the box width of 11, not the frame width of 50, which would give 24 for "a".
    f.box_width = 11;
    f.box_height = 1;
    f.pixels.assign(11, 1);
    const std::vector<uint8_t> bytes = build_shape_file({f});
    auto s = shape_file_from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(centre_text_in_frame(s.get(), 0, font.get(), "a"), 4);     // (11 - 2) / 2
    EXPECT_EQ(centre_text_in_frame(s.get(), 0, font.get(), "cccc"), -2); // (11 - 16) / 2 toward zero
    EXPECT_EQ(centre_text_in_frame(s.get(), 0, font.get(), ""), 5);
}

TEST(Fonts, CheckerRefusesDamagedFonts) {
    const std::vector<uint8_t> good = test_font_file(6, 255);
    ASSERT_TRUE(font_from_bytes(good.data(), good.size()));
    // The offset table starts at byte 16 with four bytes for each code, so the entry for 'c' (99)
    // is at 412. It leads to the glyph's record, which begins with its width.
    const uint32_t glyph_c = static_cast<uint32_t>(le_read32(good.data() + 16 + 4 * 'c'));
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Each case breaks one field of a sound font: height at byte 8, background at 12, a table
    // offset, or a glyph's width. The offset of size - 3 leaves three bytes, too few for a
    // four-byte width.
    const Damage cases[] = {
        {"height 0", [](auto& f) { le_write32(f.data() + 8, 0); }},
        {"height too great", [](auto& f) { le_write32(f.data() + 8, FONT_MAX_HEIGHT + 1); }},
        {"glyphs taller than the file", [](auto& f) { le_write32(f.data() + 8, 200); }},
        {"background index 256", [](auto& f) { le_write32(f.data() + 12, 256); }},
        {"glyph offset past the end",
         [](auto& f) { le_write32(f.data() + 16 + 4 * 'x', static_cast<int32_t>(f.size() - 3)); }},
        {"negative glyph offset", [](auto& f) { le_write32(f.data() + 16, -4); }},
        {"negative width", [&](auto& f) { le_write32(f.data() + glyph_c, -1); }},
        {"width past the end", [&](auto& f) { le_write32(f.data() + glyph_c, 1 << 20); }},
    };
    for (const Damage& d : cases) {
        // A fresh copy each time, so that a refusal comes from this damage alone.
        std::vector<uint8_t> f = good;
        d.apply(f);
        std::string why;
        EXPECT_FALSE(font_from_bytes(f.data(), f.size(), &why)) << d.what;
        EXPECT_FALSE(why.empty());
    }
    // The last glyph ends the file: every cut of it is refused.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(font_from_bytes(good.data(), n)) << n;
}

// ---------------------------------------------------------------------------------------------
// Loading, with the kit's fonts

class FontFiles : public test::HeadlessTest {
protected:
    // The fonts are globals and would otherwise carry over into the next test.
    void TearDown() override {
        release_fonts();
        HeadlessTest::TearDown();
    }
    test::ReportRecorder recorder;
};

TEST_F(FontFiles, KitFontsLoadWithTheirInkAndBackground) {
    ASSERT_TRUE(mkdata::write_font_data());
    ASSERT_EQ(load_fonts(), 1);
    ASSERT_TRUE(font1 && font2 && font3);
    EXPECT_EQ(label_font, font1);
    for (const Font* f : {font1, font2, font3}) {
        // Twelve-pixel lines: the message box and the chat panel step by the height plus 2.
        EXPECT_EQ(font_height(f), 10);
        for (int c = 0; c < 256; ++c) {
            // Besides 32 to 126, the seven higher codes are the German umlauts and sharp s in
            // Latin-1. The space needs a width too, or words would run together.
            const bool printable = (c >= 32 && c < 127) || c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xDF ||
                                   c == 0xE4 || c == 0xF6 || c == 0xFC;
            EXPECT_EQ(font_char_width(f, c) > 0, printable) << c;
        }
    }
    EXPECT_EQ(font1->background, 0);
    EXPECT_EQ(font2->background, 255);
    EXPECT_EQ(font3->background, 255);
    // The first font's background is 0, so its map must turn 0 into 255. The other two already use
    // 255, and the plain map can keep 0 as a colour.
    EXPECT_EQ(text_colors[0], 255);
    EXPECT_EQ(text_colors[TEXT_INK], TEXT_INK);
    EXPECT_EQ(plain_colors[0], 0);

    // Every glyph holds ink (value 1) and background only, so one map colours any text.
    for (const Font* f : {font1, font2, font3})
        for (int c = 33; c < 127; ++c) {
            // Drawn without a map to see the raw glyph values. The space is not among these codes,
            // as it has a width but need not have ink.
            TextTarget t(20, 10);
            draw_char(&t.vp, 0, 0, f, c, nullptr);
            bool ink = false;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < font_char_width(f, c); ++x) {
                    const uint8_t v = t.at(x, y);
                    ASSERT_TRUE(v == TEXT_INK || v == f->background) << c;
                    ink = ink || v == TEXT_INK;
                }
            EXPECT_TRUE(ink) << "glyph " << c << " has ink";
        }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(FontFiles, AMissingFontStopsTheLoadButLeavesUsableMaps) {
    folder.write("shapes/hyfnt1.fnt", std::string(reinterpret_cast<const char*>(mkdata::kit_font_file(1).data()),
                                                  mkdata::kit_font_file(1).size()));
    // Only the first file exists. The result is 0 although font1 stays loaded, so a caller cannot
    // take 0 to mean that no font is there.
    EXPECT_EQ(load_fonts(), 0);
    EXPECT_TRUE(font1);
    EXPECT_EQ(font2, nullptr);
    EXPECT_EQ(font3, nullptr);
    EXPECT_TRUE(recorder.saw(3449));
    // The maps are filled in even though the load failed.
    EXPECT_EQ(text_colors[0], 255);
    EXPECT_EQ(text_colors[7], 7);
    EXPECT_EQ(plain_colors[200], 200);

    // This file opens but holds only 13 bytes, less than the 16 that come before the offset table.
    folder.write("shapes/hyfnt2.fnt", "a broken font");
    EXPECT_EQ(load_fonts(), 0);
    EXPECT_EQ(font2, nullptr) << "a damaged font does not load";
}
