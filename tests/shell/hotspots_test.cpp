/*
 * Drives the screen-region index through hotspots_add, hotspots_find and hotspots_clear, and
 * checks which region's value a point gives. Random layouts are compared with a linear search over
 * the same list, and fixed layouts pin the inclusive edges, the screen limits and the two capacity
 * limits. The index is global state shared by the tests, so each layout starts with
 * hotspots_clear. A lookup that matches nothing gives -1.
 */
#include <random>
#include <vector>

#include "shell/hotspots.h"
#include "tests/support/test_support.h"

namespace {

struct Region {
    int x1, y1, x2, y2, value, mask;
};

// The plain answer: the first region added that contains the point and shares a mask bit.
int reference_find(const std::vector<Region>& regions, int x, int y, int mask) {
    for (const Region& r : regions)
        if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2 && (r.mask & mask)) return r.value;
    return -1;
}

} // namespace

TEST(HotSpots, FindAgreesWithAPlainSearchOverRandomRegions) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        test::ReportRecorder recorder;
        hotspots_clear();
        std::vector<Region> regions;
        // Few enough regions that no cell overflows, so the index must agree with the list.
        for (int i = 0; i < 12; ++i) {
            Region r;
            r.x1 = static_cast<int>(rng() % 640);
            r.y1 = static_cast<int>(rng() % 480);
            // Corners may lie past the screen, up to x 639 + 199 = 838 and y 479 + 149 = 628, so
            // the index has to cope with regions that are partly outside.
            r.x2 = r.x1 + static_cast<int>(rng() % 200);
            r.y2 = r.y1 + static_cast<int>(rng() % 150);
            r.value = i;
            r.mask = 1 << (rng() % 6);
            regions.push_back(r);
            hotspots_add(r.x1, r.y1, r.x2, r.y2, r.value, r.mask);
        }
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 3)
                for (int mask : {int{HS_LEFT_DOWN}, int{HS_LEFT_UP}, int{HS_ENTER | HS_LEAVE | HS_MOVE}})
                    ASSERT_EQ(hotspots_find(x, y, mask), reference_find(regions, x, y, mask)) << x << "," << y;
        EXPECT_TRUE(recorder.codes().empty());
    }
}

TEST(HotSpots, EdgesAreInsideAndFullScreenRegionsReachEveryCell) {
    hotspots_clear();
    hotspots_add(0, 0, 639, 479, 0, HS_LEFT_UP);
    hotspots_add(100, 100, 139, 129, 1, HS_LEFT_DOWN);
    EXPECT_EQ(hotspots_find(139, 129, HS_LEFT_DOWN), 1);
    EXPECT_EQ(hotspots_find(140, 129, HS_LEFT_DOWN), -1);
    EXPECT_EQ(hotspots_find(639, 479, HS_LEFT_UP), 0);
    EXPECT_EQ(hotspots_find(120, 120, HS_LEFT_UP), 0) << "the button takes no release";
    EXPECT_EQ(hotspots_find(120, 120, HS_RIGHT_DOWN), -1);
    for (int c = 0; c < HOTSPOT_COLUMNS; ++c)
        for (int r = 0; r < HOTSPOT_ROWS; ++r) EXPECT_GE(hotspot_index.cell_counts[c][r], 1);
    hotspots_clear();
    EXPECT_EQ(hotspots_find(639, 479, HS_LEFT_UP), -1);
}

TEST(HotSpots, PointsOffTheScreenFindNothing) {
    hotspots_clear();
    // The region reaches past the screen on every side, so a point such as (640, 0) lies inside it
    // and only the screen limit can turn it down.
    hotspots_add(-100, -100, 800, 600, 5, HS_LEFT_DOWN);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {-40, -30}, {100000, 5}, {5, -100000}})
        EXPECT_EQ(hotspots_find(x, y, HS_LEFT_DOWN), -1) << x << "," << y;
    EXPECT_EQ(hotspots_find(0, 0, HS_LEFT_DOWN), 5);
}

TEST(HotSpots, TooManyRegionsAndFullCellsAreReported) {
    test::ReportRecorder recorder;
    hotspots_clear();
    // Equal regions are not merged: each one takes a slot, and filling the last slot raises no
    // report.
    for (int i = 0; i < HOTSPOT_CELL_SLOTS; ++i) hotspots_add(0, 0, 10, 10, i, HS_LEFT_DOWN);
    EXPECT_TRUE(recorder.codes().empty());
    hotspots_add(5, 5, 6, 6, 99, HS_LEFT_DOWN);
    EXPECT_TRUE(recorder.were({3769})) << "a region a full cell cannot take";
    recorder.clear();
    hotspots_clear();
    // One region in each cell.
    for (int i = 0; i < HOTSPOT_MAX_REGIONS; ++i) {
        // Region 17 lands at x = 1 * 40, y = 1 * 30. Spreading them out keeps the slot limit of a
        // cell out of play, so the next refusal comes from the region count.
        const int x = (i % 16) * 40, y = (i / 16) * 30;
        hotspots_add(x, y, x + 1, y + 1, i, HS_LEFT_DOWN);
    }
    EXPECT_TRUE(recorder.codes().empty());
    hotspots_add(5, 405, 10, 410, 999, HS_LEFT_DOWN);
    EXPECT_TRUE(recorder.were({3769}));
    EXPECT_EQ(hotspots_find(6, 406, HS_LEFT_DOWN), -1);
}
