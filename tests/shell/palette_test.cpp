/*
 * Checks how palette.bmp is found, parsed and handed to the display, and how the colour
 * translation tables are loaded, built and chosen. load_palette fills the colours that
 * palette_colors returns, and its first success also makes the display palette and raises
 * ddraw_palette. Good bitmaps are built in memory and then damaged, and failures are checked by
 * their result, their report codes and the reason logged or returned. Planet tables come from
 * files, space tables from code, and planet_remap_table picks one by terrain and kind.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display_internal.h"
#include "shell/diagnostics.h"
#include "shell/file_bytes.h"
#include "shell/palette.h"
#include "shell/shape_draw.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"

namespace {

// Built from a range rather than a C string, so the zero bytes in a bitmap are kept.
std::string as_string(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// A palette whose entry i is {blue i, green seed, red 255 - i}.
std::vector<uint8_t> palette_file(uint8_t seed) {
    uint8_t colours[256][4];
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = static_cast<uint8_t>(i);
        colours[i][1] = seed;
        colours[i][2] = static_cast<uint8_t>(255 - i);
        colours[i][3] = 0;
    }
    return build_palette_bmp(colours);
}

class Palette : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_display();
        open_logs();
        // ddraw_palette is a global that load_palette raises on its first success. It is lowered
        // before and after each test, so that a load made here is again treated as the first.
        ddraw_palette = false;
    }
    void TearDown() override {
        ddraw_palette = false;
        HeadlessTest::TearDown();
    }
    std::string log_text() {
        // Lines may still be in the log's buffer; without the flush the file read next could lack
        // them.
        main_log->flush();
        return folder.read("log/halcy.out");
    }
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(Palette, SearchOrderTakesTheCurrentFolderBeforeShapes) {
    // The seed fills the green byte of each entry, so entry 7's green at byte 4 * 7 + 1 = 29 tells
    // which file was read: 10 or 20.
    folder.write("palette.bmp", as_string(palette_file(10)));
    folder.write("shapes/palette.bmp", as_string(palette_file(20)));
    ASSERT_EQ(load_palette(), 1);
    EXPECT_EQ(palette_colors()[4 * 7 + 1], 10);

    std::filesystem::remove(folder.path() + "/palette.bmp");
    ASSERT_EQ(load_palette(), 1) << "\"..\\\" is refused by the platform, \"Shapes\\\" is found in any case";
    EXPECT_EQ(palette_colors()[4 * 7 + 1], 20);
    EXPECT_TRUE(recorder.codes().empty());

    std::filesystem::remove(folder.path() + "/shapes/palette.bmp");
    EXPECT_EQ(load_palette(), 0);
    EXPECT_TRUE(recorder.saw(2000));
    EXPECT_EQ(open_palette_file(), nullptr);
    EXPECT_NE(log_text().find("cannot read palette.bmp: no such file (nor shapes\\palette.bmp)\n"), std::string::npos);
}

TEST_F(Palette, TheDisplayPaletteIsMadeOnceAndLaterLoadsOnlyRereadTheColours) {
    folder.write("palette.bmp", as_string(palette_file(10)));
    ASSERT_EQ(load_palette(), 1);
    EXPECT_TRUE(ddraw_palette);
    // With seed 10, entry 3 of the file is blue 3, green 10, red 255 - 3 = 252.
    const platform::PaletteEntry* shown = platform::display_palette();
    // The file's {blue, green, red} become the display's {red, green, blue}.
    EXPECT_EQ(shown[3].red, 252);
    EXPECT_EQ(shown[3].green, 10);
    EXPECT_EQ(shown[3].blue, 3);

    folder.write("palette.bmp", as_string(palette_file(99)));
    ASSERT_EQ(load_palette(), 1);
    EXPECT_EQ(palette_colors()[4 * 3 + 1], 99);
    EXPECT_EQ(platform::display_palette()[3].green, 10) << "the display keeps the first palette";
}

TEST(PaletteFile, ColoursAreFoundByTheHeadersOwnSizes) {
    // A 124-byte information header with 16 colours used: the colours follow it, the rest are black.
    std::vector<uint8_t> f = {'B', 'M'};
    le_put32(f, 0);
    le_put32(f, 0);
    le_put32(f, 14 + 124 + 64);
    le_put32(f, 124);
    le_put32(f, 1);
    le_put32(f, 1);
    le_put16(f, 1);
    le_put16(f, 8);
    for (int i = 0; i < 4; ++i)
        le_put32(f, 0);
    le_put32(f, 16);
    // The rest of the long header is filled with 0xAB. A reader that assumed a 40-byte header
    // would take entry 15 from byte 54 + 60 = 114, inside this filler, and not find 15.
    f.resize(14 + 124, 0xAB);
    for (int i = 0; i < 16; ++i)
        f.insert(f.end(), {static_cast<uint8_t>(i), 2, 3, 0});
    uint8_t out[256][4];
    ASSERT_TRUE(parse_palette_bmp(f.data(), f.size(), out));
    EXPECT_EQ(out[15][0], 15);
    EXPECT_EQ(out[15][2], 3);
    EXPECT_EQ(out[16][0], 0);
    EXPECT_EQ(out[255][2], 0);

    std::vector<uint8_t> good = palette_file(1);
    ASSERT_TRUE(parse_palette_bmp(good.data(), good.size(), out));
    // Overwrites bytes of a good file at a given offset, in little-endian order: {0, 8, 0, 0} at
    // 14 makes the header size 8 * 256 = 2048, and {1, 1, 0, 0} at 46 makes the colour count 257.
    auto damaged = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> d = good;
        std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<long>(at));
        return d;
    };
    const std::vector<uint8_t> cases[] = {
        damaged(28, {24, 0}),       // 24 bits per pixel
        damaged(0, {'X', 'M'}),     // not a bitmap
        damaged(14, {12, 0, 0, 0}), // an old 12-byte header
        damaged(14, {0, 8, 0, 0}),  // a header larger than any
        damaged(46, {1, 1, 0, 0}),  // 257 colours used
        std::vector<uint8_t>(good.begin(), good.begin() + 14 + 40 + 1023),
        std::vector<uint8_t>(good.begin(), good.begin() + 30),
    };
    // Paired with cases by position, so a case and its reason must be added at the same place. The
    // sixth case is one byte short of its 256 * 4 = 1024 colour bytes, the seventh ends inside the
    // first 14 + 40 = 54.
    const char* const reasons[] = {
        "24 bits per pixel, not 8",
        "not a bitmap (it does not start with \"BM\")",
        "an information header of 12 bytes",
        "an information header of 2048 bytes",
        "257 colours used, more than 256",
        "the file ends before its 256 colours",
        "30 bytes, shorter than a bitmap's two headers",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string why;
        EXPECT_FALSE(parse_palette_bmp(cases[i].data(), cases[i].size(), out, &why));
        EXPECT_EQ(why, reasons[i]);
    }
}

// A damaged palette is no report (the display keeps the palette it had), but the log says which
// file and what is wrong with it, every time.
TEST_F(Palette, ADamagedBitmapFailsWithoutAReportAndTheLogSaysWhy) {
    std::vector<uint8_t> f = palette_file(1);
    // Byte 28 is the low byte of the bits per pixel, so this turns 8 into 24 and leaves the rest
    // intact.
    f[28] = 24;
    folder.write("palette.bmp", as_string(f));
    EXPECT_EQ(load_palette(), 0);
    EXPECT_FALSE(ddraw_palette);
    EXPECT_TRUE(recorder.codes().empty());
    folder.write("palette.bmp", "BM");
    EXPECT_EQ(load_palette(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("cannot read palette.bmp: 24 bits per pixel, not 8\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot read palette.bmp: 2 bytes, shorter than a bitmap's two headers\n"), std::string::npos)
        << log;
}

// ---------------------------------------------------------------------------------------------
// Colour translation tables

TEST_F(Palette, PlanetTablesReadTheirFilesAndFallBackToTheIdentity) {
    // A full set of tables is written first, then one is removed, one cut short and one made too
    // long, so just these three fail to load.
    ASSERT_TRUE(mkdata::write_palette_data());
    std::filesystem::remove(folder.path() + "/shapes/earth_p.lk");
    folder.write("shapes/moon_m.lk", std::string(255, 'x')); // one byte short
    folder.write("shapes/venus_m.lk", std::string(257, 'x'));
    load_planet_remap_tables();
    EXPECT_TRUE(recorder.were({2012, 2013, 2015}));
    // Each code is followed by the line that names the file and what is wrong with it.
    const std::string log = log_text();
    for (const char* line : {"cannot read shapes\\earth_p.lk: no such file; its highlights keep their colours\n",
                             "cannot read shapes\\moon_m.lk: 255 bytes, a colour table is exactly 256;",
                             "cannot read shapes\\venus_m.lk: more than 256 bytes, a colour table is exactly 256;"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // A table that could not be read maps each index to itself, so drawing through it changes no
    // colour; nothing of the 255 or 257 bytes of 'x' stays behind.
    for (int t : {EARTH_PLACE_TABLE, MOON_MOVE_TABLE, VENUS_MOVE_TABLE})
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(planet_remap_tables[t][i], i) << t;
    const std::string mars = folder.read("shapes/mars_m.lk");
    EXPECT_EQ(std::memcmp(planet_remap_tables[MARS_MOVE_TABLE], mars.data(), 256), 0);
}

TEST(SpaceTables, DifferFromTheIdentityInTheirListedEntriesOnly) {
    build_space_remap_tables();
    auto changed = [](const uint8_t* t) {
        int n = 0;
        for (int i = 0; i < 256; ++i)
            n += t[i] != i;
        return n;
    };
    EXPECT_EQ(changed(space_normal_colors), 4);
    EXPECT_EQ(changed(space_move_colors), 76);
    EXPECT_EQ(changed(space_place_colors), 77);
    EXPECT_EQ(space_normal_colors[0], 34);
    EXPECT_EQ(space_normal_colors[253], 35);
    EXPECT_EQ(space_move_colors[145], 248);
    EXPECT_EQ(space_move_colors[255], 42);
    EXPECT_EQ(space_place_colors[243], 241);
    EXPECT_EQ(space_place_colors[50], 49);
    EXPECT_EQ(space_place_colors[41], 59);
    EXPECT_EQ(space_move_colors[41], 41) << "41 is only in the placement table";
    // A checksum over all three pins every entry (worked out from the entry lists by a separate script,
    // independently of this code).
    uint32_t sum = 0;
    // Each step multiplies by 31, so the order of tables and entries counts as well as their
    // values. The sum is unsigned and wraps modulo 2^32 by rule.
    for (const uint8_t* t : {space_normal_colors, space_move_colors, space_place_colors})
        for (int i = 0; i < 256; ++i)
            sum = sum * 31 + t[i];
    EXPECT_EQ(sum, 2339669373u);
}

TEST(SpaceTables, EachTerrainAndKindSelectsItsTable) {
    build_space_remap_tables();
    // Each planet table gets a flat value of its own, 1 for table 0, 2 for table 1 and so on, so a
    // single byte shows which one was copied.
    for (int t = 0; t < PLANET_TABLE_COUNT; ++t)
        std::memset(planet_remap_tables[t], t + 1, 256);
    struct Case {
        int terrain, kind;
        const uint8_t* table;
    };
    // Kind 1 gives a table for space but null for Mars and the Moon; kinds 0 and 4 and terrains 5
    // and -1 lie outside the range and give null.
    const Case cases[] = {
        {TERRAIN_SPACE, 1, space_normal_colors},
        {TERRAIN_SPACE, 2, space_move_colors},
        {TERRAIN_SPACE, 3, space_place_colors},
        {TERRAIN_MARS, 2, planet_remap_tables[MARS_MOVE_TABLE]},
        {TERRAIN_MARS, 3, planet_remap_tables[MARS_PLACE_TABLE]},
        {TERRAIN_VENUS, 2, planet_remap_tables[VENUS_MOVE_TABLE]},
        {TERRAIN_VENUS, 3, planet_remap_tables[VENUS_PLACE_TABLE]},
        {TERRAIN_EARTH, 2, planet_remap_tables[EARTH_MOVE_TABLE]},
        {TERRAIN_EARTH, 3, planet_remap_tables[EARTH_PLACE_TABLE]},
        {TERRAIN_MOON, 2, planet_remap_tables[MOON_MOVE_TABLE]},
        {TERRAIN_MOON, 3, planet_remap_tables[MOON_PLACE_TABLE]},
        {TERRAIN_MARS, 1, nullptr},
        {TERRAIN_MOON, 1, nullptr},
        {TERRAIN_SPACE, 0, nullptr},
        {TERRAIN_SPACE, 4, nullptr},
        {5, 2, nullptr},
        {-1, 2, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planet_remap_table(c.terrain, c.kind), c.table) << c.terrain << "/" << c.kind;
        // Refilled for each case, or an earlier selection would hide a call that should leave the
        // table alone.
        std::memset(shape_remap_table, 0xEE, 256);
        EXPECT_EQ(select_planet_remap(c.terrain, c.kind), c.table != nullptr);
        EXPECT_EQ(shape_remap_table[17], c.table ? c.table[17] : 0xEE) << "no table leaves the translation as it was";
    }
}

TEST(KitPalette, KeepsTheFixedIndexesAndDerivesTablesThatBrighten) {
    const uint8_t* p = mkdata::kit_palette();
    // Entries are blue, green, red and a fourth byte not used here. The weights add up to 1000, so
    // white scores 255000, and a difference of 60000 is 60 grey levels out of 255.
    auto luma = [&](int i) { return 299 * p[4 * i + 2] + 587 * p[4 * i + 1] + 114 * p[4 * i]; };
    EXPECT_EQ(luma(0), 0);
    // The inks stand out against the panel colour they are drawn on.
    for (int ink : {mkdata::K_INK, mkdata::K_TEXT, mkdata::K_ORANGE, mkdata::K_RED, mkdata::K_WHITE})
        EXPECT_GT(luma(ink) - luma(mkdata::K_PANEL), 60000) << ink;
    // Normal space is near black; the movement highlight of it is brighter, placement greener.
    EXPECT_LT(luma(34), 20000);
    EXPECT_GT(luma(36), luma(34));
    EXPECT_GT(p[4 * 68 + 1], p[4 * 68 + 2]);
    for (int planet = 0; planet < 4; ++planet) {
        const std::vector<uint8_t> move = mkdata::planet_colour_table(planet, 0);
        const std::vector<uint8_t> place = mkdata::planet_colour_table(planet, 1);
        // Entry 255 stays itself and, as the loop checks, no other entry is turned into 255.
        EXPECT_EQ(move[255], 255);
        // Totals over 255 entries: a single entry may get darker or less green as long as the
        // table as a whole moves the right way.
        long brighter = 0, greener = 0;
        for (int v = 0; v < 255; ++v) {
            ASSERT_NE(move[static_cast<size_t>(v)], 255);
            ASSERT_NE(place[static_cast<size_t>(v)], 255);
            brighter += luma(move[static_cast<size_t>(v)]) - luma(v);
            const int u = place[static_cast<size_t>(v)];
            greener += (p[4 * u + 1] - p[4 * u + 2]) - (p[4 * v + 1] - p[4 * v + 2]);
        }
        EXPECT_GT(brighter, 0) << planet;
        EXPECT_GT(greener, 0) << planet;
    }
}
