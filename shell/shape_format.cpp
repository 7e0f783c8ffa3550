#include "shell/shape_format.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

bool fail(std::string* why, const char* format, long long a = 0, long long b = 0) {
    if (why) {
        char text[160];
        std::snprintf(text, sizeof text, format, a, b);
        *why = text;
    }
    return false;
}

bool coord_ok(int32_t v) {
    return v >= SHAPE_COORD_MIN && v <= SHAPE_COORD_MAX;
}

} // namespace

bool validate_shape_file(const uint8_t* data, size_t size, std::string* why) {
    if (!data || size < SHAPE_FILE_HEADER_SIZE) return fail(why, "shorter than the file header");
    const int32_t count = le_read32(data + 4);
    if (count < 0) return fail(why, "negative frame count %lld", count);
    const uint64_t table_end = SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * static_cast<uint64_t>(count);
    if (table_end > size) return fail(why, "frame table of %lld frames runs past the end", count);

    std::vector<uint64_t> images;
    images.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * static_cast<size_t>(i);
        const int32_t image = le_read32(entry);
        const int32_t palette = le_read32(entry + 4);
        if (image < 0 || static_cast<uint64_t>(image) < table_end ||
            static_cast<uint64_t>(image) + SHAPE_FRAME_HEADER_SIZE > size)
            return fail(why, "frame %lld: image offset %lld outside the file", i, image);
        if (palette != 0) {
            if (palette < 0 || static_cast<uint64_t>(palette) < table_end || static_cast<uint64_t>(palette) + 4 > size)
                return fail(why, "frame %lld: palette offset %lld outside the file", i, palette);
            const int32_t entries = le_read32(data + palette);
            if (entries < 0 || static_cast<uint64_t>(palette) + 4 + 4 * static_cast<uint64_t>(entries) > size)
                return fail(why, "frame %lld: palette block of %lld entries runs past the end", i, entries);
        }
        images.push_back(static_cast<uint64_t>(image));
    }
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());

    // Each distinct image is decoded once and must end before the next one starts, so the check
    // takes time in proportion to the file's size whatever the frame table holds.
    for (size_t k = 0; k < images.size(); ++k) {
        const uint64_t start = images[k];
        const uint64_t limit = k + 1 < images.size() ? images[k + 1] : size;
        if (start + SHAPE_FRAME_HEADER_SIZE > limit)
            return fail(why, "image at %lld overlaps the next image", static_cast<long long>(start));
        const FrameHeader h = read_frame_header(data + start);
        if (!coord_ok(h.x0) || !coord_ok(h.y0) || !coord_ok(h.x1) || !coord_ok(h.y1))
            return fail(why, "image at %lld: box outside the 16-bit range", static_cast<long long>(start));
        if (h.x1 < h.x0 || h.y1 < h.y0) continue;
        const int64_t width = static_cast<int64_t>(h.x1) - h.x0 + 1;
        const int64_t rows = static_cast<int64_t>(h.y1) - h.y0 + 1;
        uint64_t pos = start + SHAPE_FRAME_HEADER_SIZE;
        for (int64_t row = 0; row < rows; ++row) {
            int64_t covered = 0;
            for (;;) {
                if (pos >= limit)
                    return fail(why, "image at %lld: row %lld runs past the image", static_cast<long long>(start), row);
                const uint8_t b = data[pos++];
                if (b == SHAPE_TOKEN_END) break;
                if (b == SHAPE_TOKEN_SKIP) {
                    if (pos >= limit) return fail(why, "image at %lld: cut skip", static_cast<long long>(start));
                    covered += data[pos++];
                } else {
                    const int n = shape_run_length(b);
                    const uint64_t bytes = (b & 1) ? static_cast<uint64_t>(n) : 1;
                    if (pos + bytes > limit)
                        return fail(why, "image at %lld: cut run in row %lld", static_cast<long long>(start), row);
                    pos += bytes;
                    covered += n;
                }
                if (covered > width)
                    return fail(why, "image at %lld: row %lld is wider than its box", static_cast<long long>(start),
                                row);
            }
        }
    }
    return true;
}

void encode_shape_row(const uint8_t* row, int count, int transparent, std::vector<uint8_t>& out) {
    auto is_clear = [&](int i) { return transparent >= 0 && row[i] == transparent; };
    int end = count;
    while (end > 0 && is_clear(end - 1))
        --end;
    int i = 0;
    while (i < end) {
        if (is_clear(i)) {
            int j = i;
            while (j < end && is_clear(j))
                ++j;
            for (int n = j - i; n > 0;) {
                const int s = std::min(n, SHAPE_MAX_SKIP);
                out.push_back(SHAPE_TOKEN_SKIP);
                out.push_back(static_cast<uint8_t>(s));
                n -= s;
            }
            i = j;
            continue;
        }
        int j = i + 1;
        while (j < end && row[j] == row[i] && j - i < SHAPE_MAX_RUN)
            ++j;
        if (j - i >= 3) {
            out.push_back(shape_fill_token(j - i));
            out.push_back(row[i]);
            i = j;
            continue;
        }
        // A literal run goes on until a transparent pixel or three equal pixels begin.
        int k = i;
        while (k < end && k - i < SHAPE_MAX_RUN) {
            if (is_clear(k)) break;
            if (k + 2 < end && row[k] == row[k + 1] && row[k] == row[k + 2]) break;
            ++k;
        }
        if (k == i) k = i + 1;
        out.push_back(shape_literal_token(k - i));
        out.insert(out.end(), row + i, row + k);
        i = k;
    }
    out.push_back(SHAPE_TOKEN_END);
}

ShapeFrameImage frame_from_pixels(const uint8_t* pixels, int pitch, int width, int height, int transparent,
                                  int origin_x, int origin_y, int hot_x, int hot_y) {
    ShapeFrameImage f;
    f.width = width;
    f.height = height;
    f.hot_x = hot_x;
    f.hot_y = hot_y;
    f.transparent = transparent;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (transparent < 0 || pixels[y * pitch + x] != transparent) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return f; // nothing but transparent pixels: an empty frame
    f.x0 = left - origin_x;
    f.y0 = top - origin_y;
    f.box_width = right - left + 1;
    f.box_height = bottom - top + 1;
    f.pixels.resize(static_cast<size_t>(f.box_width) * f.box_height);
    for (int y = 0; y < f.box_height; ++y)
        std::copy_n(pixels + (top + y) * pitch + left, f.box_width, f.pixels.begin() + y * f.box_width);
    return f;
}

std::vector<uint8_t> build_shape_file(const std::vector<ShapeFrameImage>& frames) {
    std::vector<std::vector<uint8_t>> images;
    for (const ShapeFrameImage& f : frames) {
        std::vector<uint8_t> image;
        FrameHeader h;
        h.dims = shape_pack(f.width, f.height);
        h.hotspot = shape_pack(f.hot_x, f.hot_y);
        const bool empty = f.box_width <= 0 || f.box_height <= 0;
        if (!empty) {
            if (f.pixels.size() != static_cast<size_t>(f.box_width) * f.box_height)
                throw std::invalid_argument("shape frame: pixel count does not match its box");
            h.x0 = f.x0;
            h.y0 = f.y0;
            h.x1 = f.x0 + f.box_width - 1;
            h.y1 = f.y0 + f.box_height - 1;
            if (h.x0 < SHAPE_COORD_MIN || h.y0 < SHAPE_COORD_MIN || h.x1 > SHAPE_COORD_MAX || h.y1 > SHAPE_COORD_MAX)
                throw std::invalid_argument("shape frame: box outside the 16-bit range");
        } else {
            h.x0 = h.y0 = 0;
            h.x1 = h.y1 = -1;
        }
        put_frame_header(image, h);
        if (!empty)
            for (int y = 0; y < f.box_height; ++y)
                encode_shape_row(f.pixels.data() + static_cast<size_t>(y) * f.box_width, f.box_width, f.transparent,
                                 image);
        images.push_back(std::move(image));
    }

    // The header and the frame table made whole at once; the table is filled as the images follow.
    const size_t table = 8;
    std::vector<uint8_t> out(table + SHAPE_FRAME_ENTRY_SIZE * frames.size(), 0);
    le_write32(out.data() + 4, static_cast<int32_t>(frames.size()));
    // Frames with the same image share it: each image is looked up by its bytes.
    std::unordered_map<std::string, size_t> placed;
    for (size_t i = 0; i < images.size(); ++i) {
        auto [it, fresh] = placed.emplace(std::string(images[i].begin(), images[i].end()), out.size());
        if (fresh) out.insert(out.end(), images[i].begin(), images[i].end());
        le_write32(out.data() + table + SHAPE_FRAME_ENTRY_SIZE * i, static_cast<int32_t>(it->second));
    }
    return out;
}
