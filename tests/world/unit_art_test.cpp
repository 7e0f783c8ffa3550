// The kit's unit pictures against the kit's unit types: every frame a type names is in its file.
#include <memory>

#include "shell/shapes.h"
#include "tools/mkdata/kit.h"
#include "world/records.h"
#include "tests/support/test_support.h"

namespace {
class UnitArt : public test::HeadlessTest {};
} // namespace

TEST_F(UnitArt, EveryTypesFrameIsInItsPictureFile) {
    ASSERT_TRUE(mkdata::write_all_data());
    const auto space = load_shape_file("shapes\\spcunit1.shp");
    const auto ground = load_shape_file("shapes\\gndunt1.shp");
    const auto econ = load_shape_file("shapes\\econ.shp");
    const auto misc = load_shape_file("shapes\\misc.shp");
    ASSERT_TRUE(space && ground && econ && misc);
    int checked = 0;
    for (const UnitType& t : mkdata::kit_unit_types()) {
        const int frame = t.shape - 1; // the file's frames are 1-based
        const ShapeFile* file = t.econ ? econ.get() : t.ground ? ground.get() : t.unit_class == 27 ? misc.get() : space.get();
        if (t.econ || (!t.ground && t.unit_class == 27)) continue; // their frames are set at start-up
        ASSERT_TRUE(file->has_frame(frame)) << "type race " << t.race << " class " << t.unit_class << " frame " << frame;
        EXPECT_GT(shape_frame_size(file, frame), 0);
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    // The frames start-up gives economic types and the Merchant, and the map's markers and badges.
    for (int f : {4, 16, 20, 24, 28, 44, 45}) EXPECT_TRUE(econ->has_frame(f)) << f;
    for (int f = 0; f <= 18; ++f) EXPECT_TRUE(misc->has_frame(f)) << f;
}
