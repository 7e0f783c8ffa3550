#include <cmath>

#include "platform/screen_map.h"
#include "tests/support/test_support.h"

using namespace platform;

TEST(ScreenMap, PictureKeepsItsShapeAndIsCentred) {
    struct Case {
        int w, h;
        ScreenPlacement want;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},     {1280, 960, {0, 0, 1280, 960}}, {1920, 1080, {240, 0, 1440, 1080}},
        {1000, 1000, {0, 125, 1000, 750}}, {641, 480, {0, 0, 640, 480}},  {0, 0, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        const ScreenPlacement p = place_screen(c.w, c.h);
        EXPECT_EQ(p.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.want.height) << c.w << "x" << c.h;
    }
}

// Against a plain floating-point reference: every window point lands on the game pixel that covers it.
TEST(ScreenMap, WindowPointsMapToTheGamePixelUnderThemAndClamp) {
    const int sizes[][2] = {{640, 480}, {1280, 960}, {1920, 1080}, {800, 600}, {1024, 768}, {333, 777}};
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
