// Turning an 8-bit page into 32-bit pixels through the palette: what the screen shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform {

// 0xAARRGGBB with alpha 0xFF, the layout of a 32-bit streaming texture.
constexpr uint32_t rgb_of(const PaletteEntry& e) {
    return 0xFF000000u | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | uint32_t{e.blue};
}

void palette_to_rgb(const PaletteEntry palette[256], uint32_t rgb[256]);
// out[i] = rgb[page[i]] for `count` pixels: the plain form, one lookup a pixel.
void convert_page(const uint8_t* page, const uint32_t rgb[256], uint32_t* out, size_t count);

// The fast form that presenting uses: a table of every pair of neighbouring indexes (64 K entries of
// two pixels each), rebuilt only when the palette changes. A screen of the game has large areas of
// few colours, so the pairs in use stay in the cache and one lookup fills two pixels.
class PageConverter {
public:
    PageConverter();
    // Takes the palette; rebuilds the tables only when it differs from the last one.
    void set_palette(const PaletteEntry palette[256]);
    void convert(const uint8_t* page, uint32_t* out, size_t count) const;
    const uint32_t* rgb() const { return rgb_.data(); }

private:
    std::array<PaletteEntry, 256> palette_{};
    std::array<uint32_t, 256> rgb_{};
    std::vector<uint64_t> pairs_;
    bool built_ = false;
};

} // namespace platform
