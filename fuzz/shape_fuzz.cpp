// Shape files are read from the data folder: whatever bytes one holds, checking it either
// refuses it or makes every frame safe to draw on the fast path, clipped, translated, scaled and
// turned.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/shape_draw.h"
#include "shell/shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ShapeFile> shape = shape_file_from_bytes(data, size);
    if (!shape) return 0;
    static std::vector<uint8_t> pixels(64 * 48);
    static std::vector<uint8_t> scratch(4096);
    static uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint8_t>(255 - i);
    set_remap_table(map);
    Bitmap bitmap{pixels.data(), 63, 47};
    const Viewport views[] = {{&bitmap, 0, 0, 63, 47}, {&bitmap, 10, 5, 40, 30}, {&bitmap, -20, -20, 100, 100}};
    const int frames = std::min(shape->frame_count, 32);
    for (int f = -1; f <= frames; ++f) {
        shape_frame_dims(shape.get(), f);
        shape_frame_size(shape.get(), f);
        shape_frame_origin(shape.get(), f);
        for (const Viewport& vp : views)
            for (auto [x, y] : {std::pair{0, 0}, {-10, -7}, {30, 20}, {60, 45}, {-70000, 3}}) {
                draw_shape(&vp, shape.get(), f, x, y);
                draw_shape_remapped(&vp, shape.get(), f, x, y);
            }
        draw_shape_scaled(&views[1], shape.get(), f, 20, 20, scratch.data(), scratch.size(), 0, -65536, 65536, 0);
        draw_shape_scaled(&views[2], shape.get(), f, 30, 10, scratch.data(), scratch.size(), 450, 90000, -50000, 1);
    }
    // Images are prepared when first drawn: the frames past those drawn are prepared here, so that
    // every image of the file goes through preparing, and the last one is drawn from its spans.
    prepare_all_shape_images(*shape);
    if (shape->frame_count > frames) draw_shape(&views[2], shape.get(), shape->frame_count - 1, 5, 5);
    return 0;
}
