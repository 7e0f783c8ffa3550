#include "platform/palette_convert.h"

#include <cstring>

namespace platform {

void palette_to_rgb(const PaletteEntry palette[256], uint32_t rgb[256]) {
    for (int i = 0; i < 256; ++i) rgb[i] = rgb_of(palette[i]);
}

void convert_page(const uint8_t* page, const uint32_t rgb[256], uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = rgb[page[i]];
}

PageConverter::PageConverter() : pairs_(65536) {}

void PageConverter::set_palette(const PaletteEntry palette[256]) {
    if (built_ && std::memcmp(palette, palette_.data(), sizeof(PaletteEntry) * 256) == 0) return;
    std::memcpy(palette_.data(), palette, sizeof(PaletteEntry) * 256);
    palette_to_rgb(palette, rgb_.data());
    // Entry (second << 8 | first) holds the first pixel in the low half: two pixels as they lie in
    // memory on a little-endian machine.
    for (uint32_t second = 0; second < 256; ++second)
        for (uint32_t first = 0; first < 256; ++first)
            pairs_[second << 8 | first] = uint64_t{rgb_[first]} | uint64_t{rgb_[second]} << 32;
    built_ = true;
}

void PageConverter::convert(const uint8_t* page, uint32_t* out, size_t count) const {
    const uint64_t* pairs = pairs_.data();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, page + i, 8);
        const uint64_t p[4] = {pairs[v & 0xFFFF], pairs[(v >> 16) & 0xFFFF], pairs[(v >> 32) & 0xFFFF],
                               pairs[v >> 48]};
        std::memcpy(out + i, p, sizeof p);
    }
    for (; i < count; ++i) out[i] = rgb_[page[i]];
}

} // namespace platform
