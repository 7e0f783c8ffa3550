// The planet colour tables are ".lk" files of the data folder: whatever one holds, the loader
// takes a table of exactly 256 bytes or falls back to the identity, and drawing through any table
// stays inside the target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "shell/palette.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("colour-table", "shapes");
    static const std::unique_ptr<ShapeFile> shape = [] {
        ShapeFrameImage f;
        f.width = f.height = f.box_width = f.box_height = 16;
        for (int i = 0; i < 256; ++i)
            f.pixels.push_back(static_cast<uint8_t>(i));
        const std::vector<uint8_t> bytes = build_shape_file({f});
        return shape_file_from_bytes(bytes.data(), bytes.size());
    }();

    uint8_t table[256];
    if (parse_colour_table(data, size, table)) set_remap_table(table);
    {
        std::ofstream out(folder + "/shapes/venus_p.lk", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    load_planet_remap_tables();
    select_planet_remap(TERRAIN_VENUS, 3);
    static std::vector<uint8_t> pixels(32 * 32);
    Bitmap bitmap{pixels.data(), 31, 31};
    const Viewport vp{&bitmap, 0, 0, 31, 31};
    draw_shape_remapped(&vp, shape.get(), 0, 8, 8);
    return 0;
}
