// The kit's pictures of the map screen fit what the screen draws: every frame the main screen and
// the map view use exists at the size the layout expects.
#include <gtest/gtest.h>

#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "shell/shapes.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/map_view.h"

namespace {

class MapScreenKit : public test::HeadlessTest {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        shape_cache_clear();
    }
    void TearDown() override {
        shape_cache_clear();
        test::HeadlessTest::TearDown();
    }
    static std::pair<int, int> size_of(const ShapeFile* shape, int frame) {
        const int32_t s = shape_frame_size(shape, frame);
        return {s >> 16, s & 0xFFFF};
    }
};

TEST_F(MapScreenKit, EveryFrameTheScreenDrawsHasItsSize) {
    const ShapeFile* tacscr = get_shape(TACSCR_SHAPE);
    ASSERT_NE(tacscr, nullptr);
    EXPECT_EQ(size_of(tacscr, TACSCR_BACKGROUND), (std::pair{640, 480}));
    EXPECT_EQ(size_of(tacscr, TACSCR_PRESSED_SLOT), (std::pair{59, 29}));
    EXPECT_EQ(size_of(tacscr, TACSCR_EMPTY_SLOT), (std::pair{55, 25}));
    // The command icons and their greyed looks (icon + 62).
    for (int f = 5; f <= 63; ++f) {
        EXPECT_EQ(size_of(tacscr, f), (std::pair{55, 25})) << f;
        EXPECT_EQ(size_of(tacscr, f + 62), (std::pair{55, 25})) << f + 62;
    }
    const ShapeFile* colours = get_shape(HEX_COLOUR_SHAPE);
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(shape_frame_count(colours), 7);
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(size_of(colours, r), (std::pair{59, 50})) << r;
    const ShapeFile* lines = get_shape(HEXLINES_SHAPE);
    ASSERT_NE(lines, nullptr);
    for (int f : {0, 1, 2, 3, 4, HEXLINES_CURSOR, HEXLINES_TARGET, HEXLINES_UNDISCOVERED})
        EXPECT_EQ(size_of(lines, f), (std::pair{59, 50})) << f;
    // The pictures the fields and the cells draw beside the map.
    EXPECT_GE(shape_frame_count(get_shape("shapes\\expstar.shp")), 6);
    EXPECT_GE(shape_frame_count(get_shape("shapes\\halcylogo.shp")), 14);
    EXPECT_GE(shape_frame_count(get_shape("shapes\\misc.shp")), 17);
    for (const char* labels : {"shapes\\strn.shp", "shapes\\strn1.shp", "shapes\\tech.shp", "shapes\\tech1.shp"})
        EXPECT_GT(shape_frame_count(get_shape(labels)), 0) << labels;
}

} // namespace
