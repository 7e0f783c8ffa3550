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

// How a page goes through the 256-entry colour table.
enum class ConvertPath {
    // Lookups in the table of 32-bit colours, eight pixels a step: runs on every processor.
    table,
    // The table split into one 256-byte table per colour byte, 64 pixels a step, each byte looked
    // up in its table by AVX-512 byte permutes: for processors with AVX-512 VBMI.
    byte_permute,
};
// The fastest path this processor runs.
ConvertPath best_convert_path();

// A table of 256 colours made ready for every path: the colours, and the same table split into one
// 256-byte table for each byte of the colour, lowest byte first.
struct ColourTable {
    std::array<uint32_t, 256> rgb{};
    alignas(64) std::array<std::array<uint8_t, 256>, 4> byte{};
    // Whether the top byte is the same in every colour (rgb_of makes it 0xFF, a window's pixel
    // format often 0): the byte permutes broadcast it rather than look it up, and run only then.
    bool constant_top = false;

    void set(const uint32_t colours[256]);
};
// out[i] = table.rgb[page[i]] for `count` pixels by `path`, or by the table where the byte permutes
// cannot run (on this processor or with this table).
void convert_colours(const ColourTable& table, ConvertPath path, const uint8_t* page, uint32_t* out, size_t count);
// The same colours at twice the width: pixel i's colour into out[2 i] and out[2 i + 1], and the
// same 2 * count pixels into `out2` as well when it is not null (the row below, where a picture
// is shown at twice its size). Each colour is looked up once for all four places.
void convert_colours_doubled(const ColourTable& table, ConvertPath path, const uint8_t* page, uint32_t* out,
                             uint32_t* out2, size_t count);

// The form that presenting uses. A palette change costs only the 256-entry colour table and its
// byte tables, and pages are converted through them by the fastest path the processor offers. On
// the table path, once a palette has been handed over a second time unchanged (a steady picture
// rather than a fade, where every frame brings a new palette), a table of every pair of
// neighbouring indexes is built (64 K entries of two pixels each): a screen of the game has large
// areas of few colours, so the pairs in use stay in the cache and one lookup fills two pixels. The
// byte permutes beat the pair table on every page, so with them it is never built. Every way gives
// the same pixels.
class PageConverter {
public:
    // Takes the palette a frame is shown with.
    void set_palette(const PaletteEntry palette[256]);
    void convert(const uint8_t* page, uint32_t* out, size_t count) const;
    const uint32_t* rgb() const { return table_.rgb.data(); }
    // Whether pages go through the pair table (for tests).
    bool uses_pair_table() const { return pairs_ready_ && path_ == ConvertPath::table; }
    // The path through the colour table: the fastest one unless a test chooses the other. A path
    // the processor cannot run gives the table path.
    ConvertPath path() const { return path_; }
    void set_path(ConvertPath path);

private:
    void build_pairs();

    std::array<PaletteEntry, 256> palette_{};
    ColourTable table_{};
    ConvertPath path_ = best_convert_path();
    std::vector<uint64_t> pairs_; // allocated when first built
    bool have_palette_ = false;
    bool pairs_ready_ = false;
};

} // namespace platform
