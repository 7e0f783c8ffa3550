#include "platform/palette_convert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

void palette_to_rgb(const PaletteEntry palette[256], uint32_t rgb[256]) {
    for (int i = 0; i < 256; ++i)
        rgb[i] = rgb_of(palette[i]);
}

void convert_page(const uint8_t* page, const uint32_t rgb[256], uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = rgb[page[i]];
}

namespace {

// Through the 256-entry table, eight pixels a step: the lookups of four pixels are gathered into
// one register and stored together, which halves the stores a pixel-by-pixel loop makes.
void convert_through_table(const uint8_t* page, const uint32_t* rgb, uint32_t* out, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, page + i, 8);
#if defined(__SSE2__)
        const __m128i lo =
            _mm_set_epi32(static_cast<int>(rgb[(v >> 24) & 0xFF]), static_cast<int>(rgb[(v >> 16) & 0xFF]),
                          static_cast<int>(rgb[(v >> 8) & 0xFF]), static_cast<int>(rgb[v & 0xFF]));
        const __m128i hi =
            _mm_set_epi32(static_cast<int>(rgb[v >> 56]), static_cast<int>(rgb[(v >> 48) & 0xFF]),
                          static_cast<int>(rgb[(v >> 40) & 0xFF]), static_cast<int>(rgb[(v >> 32) & 0xFF]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), hi);
#else
        uint64_t q[4];
        for (int k = 0; k < 4; ++k, v >>= 16)
            q[k] = uint64_t{rgb[v & 0xFF]} | uint64_t{rgb[(v >> 8) & 0xFF]} << 32;
        std::memcpy(out + i, q, sizeof q);
#endif
    }
    for (; i < count; ++i)
        out[i] = rgb[page[i]];
}

} // namespace

void PageConverter::set_palette(const PaletteEntry palette[256]) {
    if (have_palette_ && std::memcmp(palette, palette_.data(), sizeof(PaletteEntry) * 256) == 0) {
        // The same palette a second time: the picture is steady, so the pair table pays.
        if (!pairs_ready_) build_pairs();
        return;
    }
    std::memcpy(palette_.data(), palette, sizeof(PaletteEntry) * 256);
    palette_to_rgb(palette, rgb_.data());
    have_palette_ = true;
    pairs_ready_ = false;
}

void PageConverter::build_pairs() {
    pairs_.resize(65536);
    // Entry (second << 8 | first) holds the first pixel in the low half: two pixels as they lie in
    // memory on a little-endian machine.
    for (uint32_t second = 0; second < 256; ++second) {
        const uint64_t high = uint64_t{rgb_[second]} << 32;
        uint64_t* row = pairs_.data() + (second << 8);
        for (uint32_t first = 0; first < 256; ++first)
            row[first] = uint64_t{rgb_[first]} | high;
    }
    pairs_ready_ = true;
}

void PageConverter::convert(const uint8_t* page, uint32_t* out, size_t count) const {
    if (!pairs_ready_) {
        convert_through_table(page, rgb_.data(), out, count);
        return;
    }
    const uint64_t* pairs = pairs_.data();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, page + i, 8);
        const uint64_t p[4] = {pairs[v & 0xFFFF], pairs[(v >> 16) & 0xFFFF], pairs[(v >> 32) & 0xFFFF], pairs[v >> 48]};
        std::memcpy(out + i, p, sizeof p);
    }
    for (; i < count; ++i)
        out[i] = rgb_[page[i]];
}

} // namespace platform
