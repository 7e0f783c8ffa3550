// The kit's unit pictures against the kit's unit types: every frame a type names is in its file;
// and the unit labels against the frames the code asks for.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "tools/mkdata/kit.h"
#include "world/records.h"
#include "world/unit_utils.h"
#include "tests/support/test_support.h"

namespace {
class UnitArt : public test::HeadlessTest {};
} // namespace

TEST_F(UnitArt, EveryTypesFrameIsInItsPictureFile) {
    ASSERT_TRUE(test::write_game_kit());
    const auto space = load_shape_file("shapes\\spcunit1.shp");
    const auto ground = load_shape_file("shapes\\gndunt1.shp");
    const auto econ = load_shape_file("shapes\\econ.shp");
    const auto misc = load_shape_file("shapes\\misc.shp");
    ASSERT_TRUE(space && ground && econ && misc);
    int checked = 0;
    for (const UnitType& t : mkdata::kit_unit_types()) {
        const int frame = t.shape - 1; // the file's frames are 1-based
        const ShapeFile* file = t.econ               ? econ.get()
                                : t.ground           ? ground.get()
                                : t.unit_class == 27 ? misc.get()
                                                     : space.get();
        if (t.econ || (!t.ground && t.unit_class == 27)) continue; // their frames are set at start-up
        ASSERT_TRUE(file->has_frame(frame))
            << "type race " << t.race << " class " << t.unit_class << " frame " << frame;
        EXPECT_GT(shape_frame_size(file, frame), 0);
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    // The frames start-up gives economic types and the Merchant, and the map's markers and badges.
    // An economic picture cycles through four frames from its first (the Space Dock beside its
    // planet, the others on planets; a Military Complex's three hexes from 32, 36 and 40): a cycle
    // that runs past the file's last frame shows nothing and is refused when the game is loaded.
    for (int f : {4, 16, 20, 24, 28, 32, 36, 40, 45})
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(econ->has_frame(f + k)) << f << " + " << k;
    EXPECT_TRUE(econ->has_frame(44));
    for (int f = 0; f <= 18; ++f)
        EXPECT_TRUE(misc->has_frame(f)) << f;
}

// The unit labels: every frame the code can ask for (each race's first frame and its digits) is in
// both files of each kind, and each is an opaque plate at the same place in the cell, telling its
// race, number, kind and blink phase apart from every other.
TEST_F(UnitArt, EveryLabelTheMapCanShowIsAnOpaquePlateOfItsOwn) {
    ASSERT_TRUE(test::write_game_kit());
    constexpr int W = 59, H = 50;
    // The pixels a frame draws into an empty cell (255 where it draws nothing).
    auto cell_of = [&](const ShapeFile* file, int frame) {
        std::vector<uint8_t> pixels(W * H, 255);
        Bitmap bitmap{pixels.data(), W - 1, H - 1};
        const Viewport view{&bitmap, 0, 0, W - 1, H - 1};
        EXPECT_GE(draw_shape(&view, file, frame, 0, 0), 0) << frame;
        return pixels;
    };
    const struct {
        const char* normal;
        const char* blink;
        const int* base;
        int digits;
    } kinds[] = {
        {"shapes\\strn.shp", "shapes\\strn1.shp", strength_digit_base, STRENGTH_DIGITS},
        {"shapes\\tech.shp", "shapes\\tech1.shp", tech_digit_base, TECH_DIGITS},
    };
    std::set<std::vector<uint8_t>> seen;
    int shown = 0;
    for (const auto& kind : kinds) {
        const auto normal = load_shape_file(kind.normal);
        const auto blink = load_shape_file(kind.blink);
        ASSERT_TRUE(normal && blink) << kind.normal;
        // The view accepts a label frame only when both files hold it.
        EXPECT_EQ(shape_frame_count(normal.get()), shape_frame_count(blink.get())) << kind.normal;
        for (int race = 0; race < NUM_RACES; ++race)
            for (int n = 1; n <= kind.digits; ++n) {
                const int frame = kind.base[race] + n - 1;
                SCOPED_TRACE(std::string(kind.normal) + " frame " + std::to_string(frame));
                ASSERT_TRUE(normal->has_frame(frame) && blink->has_frame(frame));
                for (const ShapeFile* file : {normal.get(), blink.get()}) {
                    const std::vector<uint8_t> cell = cell_of(file, frame);
                    std::set<uint8_t> colours;
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            const bool on_plate =
                                x >= mkdata::LABEL_LEFT && x < mkdata::LABEL_LEFT + mkdata::LABEL_WIDTH &&
                                y >= mkdata::LABEL_TOP && y < mkdata::LABEL_TOP + mkdata::LABEL_HEIGHT;
                            const uint8_t p = cell[static_cast<size_t>(y * W + x)];
                            ASSERT_EQ(p != 255, on_plate) << x << ", " << y;
                            if (on_plate) colours.insert(p);
                        }
                    EXPECT_GE(colours.size(), 2u); // a number on a plate
                    EXPECT_TRUE(seen.insert(cell).second) << "the same picture as another label";
                    ++shown;
                }
            }
    }
    EXPECT_EQ(shown, 2 * NUM_RACES * (STRENGTH_DIGITS + TECH_DIGITS));
}
