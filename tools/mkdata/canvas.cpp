#include "tools/mkdata/canvas.h"

#include <cstdlib>
#include <cstring>

#include "shell/fonts.h"
#include "shell/surfaces.h"

namespace mkdata {

Canvas::Canvas(int width, int height, uint8_t fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::put(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y * width_ + x)] = c;
}

void Canvas::fill_rect(int left, int top, int right, int bottom, uint8_t c) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            put(x, y, c);
}

void Canvas::frame_rect(int left, int top, int right, int bottom, uint8_t c) {
    for (int x = left; x <= right; ++x) {
        put(x, top, c);
        put(x, bottom, c);
    }
    for (int y = top; y <= bottom; ++y) {
        put(left, y, c);
        put(right, y, c);
    }
}

void Canvas::bevel(int left, int top, int right, int bottom, uint8_t fill, uint8_t light, uint8_t dark, bool pressed) {
    fill_rect(left, top, right, bottom, fill);
    const uint8_t tl = pressed ? dark : light, br = pressed ? light : dark;
    for (int x = left; x <= right; ++x) {
        put(x, top, tl);
        put(x, bottom, br);
    }
    for (int y = top; y <= bottom; ++y) {
        put(left, y, tl);
        put(right, y, br);
    }
}

void Canvas::line(int x0, int y0, int x1, int y1, uint8_t c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        put(x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Canvas::art(int left, int top, const std::vector<const char*>& rows,
                 const std::vector<std::pair<char, uint8_t>>& key) {
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; rows[r][i]; ++i)
            for (const auto& [ch, colour] : key)
                if (rows[r][i] == ch) put(left + static_cast<int>(i), top + static_cast<int>(r), colour);
}

int Canvas::text(int x, int y, const Font* font, const char* text, uint8_t ink) {
    if (!font) return 0;
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint8_t>(i);
    map[font->background] = 255;
    map[TEXT_INK] = ink;
    Bitmap bitmap{pixels_.data(), width_ - 1, height_ - 1};
    Viewport view{&bitmap, 0, 0, width_ - 1, height_ - 1};
    return draw_text(&view, x, y, font, text, map);
}

ShapeFrameImage Canvas::frame(int origin_x, int origin_y, int hot_x, int hot_y) const {
    return frame_from_pixels(pixels_.data(), width_, width_, height_, K_TRANSPARENT, origin_x, origin_y, hot_x, hot_y);
}

} // namespace mkdata
