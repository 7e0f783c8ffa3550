#include "platform/screen_map.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/palette_convert.h"

namespace platform {

int screen_scale(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0) return 0;
    return std::min(window_width / SCREEN_WIDTH, window_height / SCREEN_HEIGHT);
}

ScreenPlacement place_screen(int window_width, int window_height) {
    ScreenPlacement p;
    if (window_width <= 0 || window_height <= 0) return p;
    if (const int scale = screen_scale(window_width, window_height); scale > 0) {
        p.width = SCREEN_WIDTH * scale;
        p.height = SCREEN_HEIGHT * scale;
        p.x = (window_width - p.width) / 2;
        p.y = (window_height - p.height) / 2;
        return p;
    }
    // Compare the aspect ratios in integers: w / h against 640 / 480.
    const int64_t w = window_width, h = window_height;
    if (w * SCREEN_HEIGHT >= h * SCREEN_WIDTH) {
        p.height = window_height;
        p.width = static_cast<int>(h * SCREEN_WIDTH / SCREEN_HEIGHT);
    } else {
        p.width = window_width;
        p.height = static_cast<int>(w * SCREEN_HEIGHT / SCREEN_WIDTH);
    }
    p.width = std::max(p.width, 1);
    p.height = std::max(p.height, 1);
    p.x = (window_width - p.width) / 2;
    p.y = (window_height - p.height) / 2;
    return p;
}

void clamp_to_screen(int& x, int& y) {
    x = std::clamp(x, 0, SCREEN_WIDTH - 1);
    y = std::clamp(y, 0, SCREEN_HEIGHT - 1);
}

void window_to_game(int wx, int wy, int window_width, int window_height, int& gx, int& gy) {
    const ScreenPlacement p = place_screen(window_width, window_height);
    // Floor division, so that points left of or above the picture do not round towards 0 by luck.
    auto scale = [](int64_t offset, int64_t game, int64_t size) {
        const int64_t n = offset * game;
        return static_cast<int>(n >= 0 ? n / size : -((-n + size - 1) / size));
    };
    gx = scale(int64_t{wx} - p.x, SCREEN_WIDTH, p.width);
    gy = scale(int64_t{wy} - p.y, SCREEN_HEIGHT, p.height);
    clamp_to_screen(gx, gy);
}

namespace {

// The first window offset (from the picture's edge) whose game pixel is `g` or more, for a picture
// `size` window pixels across that shows `game` game pixels: ceil(g * size / game).
int first_window_offset(int64_t g, int64_t game, int64_t size) {
    return static_cast<int>((g * size + game - 1) / game);
}

} // namespace

PixelRect window_rect_of(const ScreenPlacement& p, const PixelRect& game) {
    PixelRect g = game;
    g.left = std::clamp(g.left, 0, SCREEN_WIDTH);
    g.right = std::clamp(g.right, g.left, SCREEN_WIDTH);
    g.top = std::clamp(g.top, 0, SCREEN_HEIGHT);
    g.bottom = std::clamp(g.bottom, g.top, SCREEN_HEIGHT);
    return PixelRect{p.x + first_window_offset(g.left, SCREEN_WIDTH, p.width),
                     p.y + first_window_offset(g.top, SCREEN_HEIGHT, p.height),
                     p.x + first_window_offset(g.right, SCREEN_WIDTH, p.width),
                     p.y + first_window_offset(g.bottom, SCREEN_HEIGHT, p.height)};
}

bool changed_span(const uint8_t* before, const uint8_t* after, int width, int& left, int& right) {
    if (width <= 0 || std::memcmp(before, after, static_cast<size_t>(width)) == 0) return false;
    // Eight pixels a step to the first and the last differing word, then pixel by pixel within it.
    int l = 0;
    for (; l + 8 <= width; l += 8) {
        uint64_t a, b;
        std::memcpy(&a, before + l, 8);
        std::memcpy(&b, after + l, 8);
        if (a != b) break;
    }
    while (before[l] == after[l])
        ++l;
    int r = width;
    for (; r - 8 >= l; r -= 8) {
        uint64_t a, b;
        std::memcpy(&a, before + r - 8, 8);
        std::memcpy(&b, after + r - 8, 8);
        if (a != b) break;
    }
    while (before[r - 1] == after[r - 1])
        --r;
    left = l;
    right = r;
    return true;
}

std::vector<PixelRect> changed_rects(const uint8_t* before, const uint8_t* after) {
    std::vector<PixelRect> out;
    for (int top = 0; top < SCREEN_HEIGHT; top += CHANGE_BAND_ROWS) {
        const int bottom = std::min(top + CHANGE_BAND_ROWS, SCREEN_HEIGHT);
        int left = SCREEN_WIDTH, right = 0;
        for (int y = top; y < bottom; ++y) {
            const uint8_t* a = before + static_cast<size_t>(y) * SCREEN_PITCH;
            const uint8_t* b = after + static_cast<size_t>(y) * SCREEN_PITCH;
            int l = 0, r = 0;
            if (!changed_span(a, b, SCREEN_WIDTH, l, r)) continue;
            left = std::min(left, l);
            right = std::max(right, r);
        }
        if (left < right) out.push_back(PixelRect{left, top, right, bottom});
    }
    return out;
}

namespace {

// paint_scaled at a whole multiple `scale`, four bytes a pixel, into the window rectangle `w`
// (which starts and ends on game pixels): each game row's colours are converted once, by the
// fastest path, and each widened `scale` times; the window rows below it that show the same game
// row are copies.
void paint_whole_multiple(const uint8_t* page, const uint32_t colours[256], const ScreenPlacement& p,
                          const PixelRect& w, int scale, uint8_t* dst, int dst_pitch) {
    ColourTable table;
    table.set(colours);
    const ConvertPath path = best_convert_path();
    const int left = (w.left - p.x) / scale;
    const auto count = static_cast<size_t>((w.right - w.left) / scale);
    const size_t row_bytes = count * static_cast<size_t>(scale) * 4;
    std::array<uint32_t, SCREEN_WIDTH> row;
    for (int y = w.top; y < w.bottom; ++y) {
        uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dst_pitch + static_cast<std::ptrdiff_t>(w.left) * 4;
        if (y > w.top && (y - p.y) % scale != 0) {
            std::memcpy(out, out - dst_pitch, row_bytes);
            continue;
        }
        const int gy = (y - p.y) / scale;
        if (scale == 2) {
            // Twice the size (a full-HD screen): each colour looked up once and stored straight into
            // both window rows, with no row between and no copy of the first row into the second.
            uint8_t* below = y + 1 < w.bottom ? out + dst_pitch : nullptr;
            convert_colours_doubled(table, path, page + static_cast<size_t>(gy) * SCREEN_PITCH + left,
                                    reinterpret_cast<uint32_t*>(out), reinterpret_cast<uint32_t*>(below), count);
            if (below) ++y;
            continue;
        }
        convert_colours(table, path, page + static_cast<size_t>(gy) * SCREEN_PITCH + left, row.data(), count);
        if (scale == 1) {
            std::memcpy(out, row.data(), row_bytes);
            continue;
        }
        for (size_t i = 0; i < count; ++i)
            for (int k = 0; k < scale; ++k)
                std::memcpy(out + (i * static_cast<size_t>(scale) + static_cast<size_t>(k)) * 4, &row[i], 4);
    }
}

} // namespace

void paint_scaled(const uint8_t* page, const uint32_t colours[256], const ScreenPlacement& p, const PixelRect& game,
                  uint8_t* dst, int dst_pitch, int bytes_per_pixel) {
    const PixelRect w = window_rect_of(p, game);
    if (w.left >= w.right || w.top >= w.bottom || p.width <= 0 || p.height <= 0) return;
    if (const int scale = p.width / SCREEN_WIDTH;
        bytes_per_pixel == 4 && scale >= 1 && p.width == SCREEN_WIDTH * scale && p.height == SCREEN_HEIGHT * scale) {
        paint_whole_multiple(page, colours, p, w, scale, dst, dst_pitch);
        return;
    }
    // The game column of every window column of the rectangle, worked out once.
    std::vector<int> column(static_cast<size_t>(w.right - w.left));
    for (int x = w.left; x < w.right; ++x)
        column[static_cast<size_t>(x - w.left)] = static_cast<int>(int64_t{x - p.x} * SCREEN_WIDTH / p.width);
    const size_t row_bytes = static_cast<size_t>(w.right - w.left) * static_cast<size_t>(bytes_per_pixel);
    int painted_game_row = -1;
    uint8_t* painted_row = nullptr;
    for (int y = w.top; y < w.bottom; ++y) {
        const int gy = static_cast<int>(int64_t{y - p.y} * SCREEN_HEIGHT / p.height);
        uint8_t* out =
            dst + static_cast<std::ptrdiff_t>(y) * dst_pitch + static_cast<std::ptrdiff_t>(w.left) * bytes_per_pixel;
        // Window rows that show the same game row are copies of the first one.
        if (gy == painted_game_row) {
            std::memcpy(out, painted_row, row_bytes);
            continue;
        }
        const uint8_t* src = page + static_cast<size_t>(gy) * SCREEN_PITCH;
        switch (bytes_per_pixel) {
        case 4: {
            for (size_t i = 0; i < column.size(); ++i) {
                const uint32_t c = colours[src[column[i]]];
                std::memcpy(out + i * 4, &c, 4);
            }
            break;
        }
        case 2: {
            for (size_t i = 0; i < column.size(); ++i) {
                const auto c = static_cast<uint16_t>(colours[src[column[i]]]);
                std::memcpy(out + i * 2, &c, 2);
            }
            break;
        }
        default: {
            // Three bytes a pixel, lowest byte first as the window's format stores them here.
            for (size_t i = 0; i < column.size(); ++i) {
                const uint32_t c = colours[src[column[i]]];
                out[i * 3] = static_cast<uint8_t>(c);
                out[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
                out[i * 3 + 2] = static_cast<uint8_t>(c >> 16);
            }
            break;
        }
        }
        painted_game_row = gy;
        painted_row = out;
    }
}

} // namespace platform
