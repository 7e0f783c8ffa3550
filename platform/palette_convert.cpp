#include "platform/palette_convert.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The byte-permute path is compiled for AVX-512 function by function (the build itself targets any
// x86-64 processor) and chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HALCY_BYTE_PERMUTE 1
#include <immintrin.h>
#define HALCY_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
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
// one register and stored together, which halves the stores a pixel-by-pixel loop makes. A game's
// screen has large areas of one colour or of two in a dither: eight such pixels take two lookups.
void convert_through_table(const uint8_t* page, const uint32_t* rgb, uint32_t* out, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, page + i, 8);
#if defined(__SSE2__)
        // Eight pixels of one colour, or of two alternating (a dithered area): two lookups.
        if (v == (v & 0xFFFF) * 0x0001000100010001u) {
            const auto even = static_cast<int>(rgb[v & 0xFF]), odd = static_cast<int>(rgb[(v >> 8) & 0xFF]);
            const __m128i four = _mm_set_epi32(odd, even, odd, even);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), four);
            continue;
        }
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

#if defined(HALCY_BYTE_PERMUTE)

// The four 256-byte tables of one colour byte, 64 entries a register.
struct ByteTable {
    __m512i part[4];
};

// Each of 64 indexes looked up in a 256-byte table: the low seven bits choose among 128 bytes of
// the lower or the upper half, and the top bit (`upper`) chooses the half.
HALCY_AVX512_VBMI inline __m512i look_up(__m512i index, __mmask64 upper, const ByteTable& t) {
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], index, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], index, t.part[3]);
    return _mm512_mask_blend_epi8(upper, low, high);
}

// The colours of up to 64 pixels (those whose bit is set in `take`), 16 in each of `pixels`, in
// order. Masked loads touch no byte outside the pixels taken.
HALCY_AVX512_VBMI inline void colours_64(const uint8_t* page, __mmask64 take, const ByteTable tables[3],
                                         __m512i top_byte, __m512i order, __m512i pixels[4]) {
    __m512i index = take == ~__mmask64{0} ? _mm512_loadu_si512(page) : _mm512_maskz_loadu_epi8(take, page);
    // The byte unpacks below interleave within 16-byte lanes: the pixel at 16 q + 4 k + i ends up
    // at 16 k + 4 q + i. Moving the indexes' 4-byte groups the other way first (a 4 x 4 transpose)
    // puts every pixel where it belongs.
    index = _mm512_maskz_permutexvar_epi32(0xFFFF, order, index);
    const __mmask64 upper = _mm512_movepi8_mask(index);
    const __m512i b0 = look_up(index, upper, tables[0]);
    const __m512i b1 = look_up(index, upper, tables[1]);
    const __m512i b2 = look_up(index, upper, tables[2]);
    const __m512i b01_low = _mm512_unpacklo_epi8(b0, b1), b01_high = _mm512_unpackhi_epi8(b0, b1);
    const __m512i b23_low = _mm512_unpacklo_epi8(b2, top_byte), b23_high = _mm512_unpackhi_epi8(b2, top_byte);
    pixels[0] = _mm512_unpacklo_epi16(b01_low, b23_low);
    pixels[1] = _mm512_unpackhi_epi16(b01_low, b23_low);
    pixels[2] = _mm512_unpacklo_epi16(b01_high, b23_high);
    pixels[3] = _mm512_unpackhi_epi16(b01_high, b23_high);
}

// Converts up to 64 pixels: those whose bit is set in `take` (the lowest `n` bits for n pixels).
// Masked loads and stores touch no byte outside the pixels taken.
template <bool Aligned>
HALCY_AVX512_VBMI inline void convert_64(const uint8_t* page, uint32_t* out, __mmask64 take, const ByteTable tables[3],
                                         __m512i top_byte, __m512i order) {
    __m512i pixels[4];
    colours_64(page, take, tables, top_byte, order, pixels);
    for (int q = 0; q < 4; ++q) {
        if (take == ~__mmask64{0}) {
            if constexpr (Aligned)
                _mm512_store_si512(out + 16 * q, pixels[q]);
            else
                _mm512_storeu_si512(out + 16 * q, pixels[q]);
        } else {
            const auto part = static_cast<__mmask16>(take >> (16 * q));
            if (part) _mm512_mask_storeu_epi32(out + 16 * q, part, pixels[q]);
        }
    }
}

__mmask64 first_pixels(size_t n) {
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

HALCY_AVX512_VBMI void convert_by_byte_permutes(const uint8_t* page, const ColourTable& planes, uint32_t* out,
                                                size_t count) {
    ByteTable tables[3];
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 4; ++p)
            tables[c].part[p] = _mm512_load_si512(planes.byte[static_cast<size_t>(c)].data() + 64 * p);
    const __m512i top_byte = _mm512_set1_epi8(static_cast<char>(planes.byte[3][0]));
    const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
    size_t i = 0;
    // Pixels up to the first 64-byte boundary of the output, so that the full steps store whole
    // cache lines.
    if (const auto at = reinterpret_cast<uintptr_t>(out); at % 4 == 0) {
        const size_t head = std::min(count, ((64 - at % 64) % 64) / 4);
        if (head > 0) convert_64<false>(page, out, first_pixels(head), tables, top_byte, order);
        i = head;
        for (; i + 64 <= count; i += 64)
            convert_64<true>(page + i, out + i, ~__mmask64{0}, tables, top_byte, order);
    } else {
        for (; i + 64 <= count; i += 64)
            convert_64<false>(page + i, out + i, ~__mmask64{0}, tables, top_byte, order);
    }
    if (i < count) convert_64<false>(page + i, out + i, first_pixels(count - i), tables, top_byte, order);
}

// Each pixel's colour twice side by side into `out` and, when not null, into `out2`, 64 pixels a
// step: every 16 colours are widened into 32 by one permute and stored into both rows.
HALCY_AVX512_VBMI void doubled_by_byte_permutes(const uint8_t* page, const ColourTable& planes, uint32_t* out,
                                                uint32_t* out2, size_t count) {
    ByteTable tables[3];
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 4; ++p)
            tables[c].part[p] = _mm512_load_si512(planes.byte[static_cast<size_t>(c)].data() + 64 * p);
    const __m512i top_byte = _mm512_set1_epi8(static_cast<char>(planes.byte[3][0]));
    const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
    const __m512i first_half = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i second_half = _mm512_set_epi32(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8);
    for (size_t i = 0; i < count; i += 64) {
        const size_t n = std::min<size_t>(count - i, 64);
        __m512i pixels[4];
        colours_64(page + i, first_pixels(n), tables, top_byte, order, pixels);
        for (size_t q = 0; q < 4 && 16 * q < n; ++q) {
            // (The zero-masked form: the plain one reads an undefined register, which the compiler warns of.)
            const __m512i wide[2] = {_mm512_maskz_permutexvar_epi32(0xFFFF, first_half, pixels[q]),
                                     _mm512_maskz_permutexvar_epi32(0xFFFF, second_half, pixels[q])};
            for (size_t h = 0; h < 2; ++h) {
                // Output pixels 2 (i + 16 q + 8 h) onwards: 16 of them, fewer at the end.
                const size_t from = 16 * q + 8 * h;
                if (from >= n) break;
                uint32_t* const at = out + 2 * (i + from);
                const size_t left = 2 * (n - from);
                if (left >= 16) {
                    _mm512_storeu_si512(at, wide[h]);
                    if (out2) _mm512_storeu_si512(out2 + 2 * (i + from), wide[h]);
                } else {
                    const auto part = static_cast<__mmask16>((1u << left) - 1);
                    _mm512_mask_storeu_epi32(at, part, wide[h]);
                    if (out2) _mm512_mask_storeu_epi32(out2 + 2 * (i + from), part, wide[h]);
                }
            }
        }
    }
}

bool processor_has_byte_permutes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

#endif

} // namespace

ConvertPath best_convert_path() {
#if defined(HALCY_BYTE_PERMUTE)
    static const bool has_byte_permutes = processor_has_byte_permutes();
    if (has_byte_permutes) return ConvertPath::byte_permute;
#endif
    return ConvertPath::table;
}

void ColourTable::set(const uint32_t colours[256]) {
    std::memcpy(rgb.data(), colours, sizeof rgb);
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 4; ++c)
            byte[c][i] = static_cast<uint8_t>(rgb[i] >> (8 * c));
    constant_top = std::all_of(byte[3].begin(), byte[3].end(), [&](uint8_t b) { return b == byte[3][0]; });
}

void convert_colours(const ColourTable& table, ConvertPath path, const uint8_t* page, uint32_t* out, size_t count) {
#if defined(HALCY_BYTE_PERMUTE)
    if (path == ConvertPath::byte_permute && table.constant_top && best_convert_path() == ConvertPath::byte_permute) {
        convert_by_byte_permutes(page, table, out, count);
        return;
    }
#endif
    convert_through_table(page, table.rgb.data(), out, count);
}

void convert_colours_doubled(const ColourTable& table, ConvertPath path, const uint8_t* page, uint32_t* out,
                             uint32_t* out2, size_t count) {
#if defined(HALCY_BYTE_PERMUTE)
    if (path == ConvertPath::byte_permute && table.constant_top && best_convert_path() == ConvertPath::byte_permute) {
        doubled_by_byte_permutes(page, table, out, out2, count);
        return;
    }
#endif
    // A row's colours once, then each widened into both rows.
    uint32_t row[256];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min<size_t>(count - done, 256);
        convert_through_table(page + done, table.rgb.data(), row, n);
        uint32_t* const a = out + 2 * done;
        uint32_t* const b = out2 ? out2 + 2 * done : nullptr;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i low = _mm_unpacklo_epi32(four, four), high = _mm_unpackhi_epi32(four, four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 2 * i), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 2 * i + 4), high);
            if (b) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 2 * i), low);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 2 * i + 4), high);
            }
        }
#endif
        for (; i < n; ++i) {
            a[2 * i] = a[2 * i + 1] = row[i];
            if (b) b[2 * i] = b[2 * i + 1] = row[i];
        }
        done += n;
    }
}

void PageConverter::set_palette(const PaletteEntry palette[256]) {
    if (have_palette_ && std::memcmp(palette, palette_.data(), sizeof(PaletteEntry) * 256) == 0) {
        // The same palette a second time: the picture is steady, so the pair table pays (on the
        // table path: the byte permutes are faster than it on every page).
        if (!pairs_ready_ && path_ == ConvertPath::table) build_pairs();
        return;
    }
    std::memcpy(palette_.data(), palette, sizeof(PaletteEntry) * 256);
    uint32_t rgb[256];
    palette_to_rgb(palette, rgb);
    table_.set(rgb);
    have_palette_ = true;
    pairs_ready_ = false;
}

void PageConverter::build_pairs() {
    pairs_.resize(65536);
    // Entry (second << 8 | first) holds the first pixel in the low half: two pixels as they lie in
    // memory on a little-endian machine.
    for (uint32_t second = 0; second < 256; ++second) {
        const uint64_t high = uint64_t{table_.rgb[second]} << 32;
        uint64_t* row = pairs_.data() + (second << 8);
        for (uint32_t first = 0; first < 256; ++first)
            row[first] = uint64_t{table_.rgb[first]} | high;
    }
    pairs_ready_ = true;
}

void PageConverter::set_path(ConvertPath path) {
    // A path the processor cannot run falls back to the table.
    path_ = path == ConvertPath::byte_permute && best_convert_path() != ConvertPath::byte_permute ? ConvertPath::table
                                                                                                  : path;
}

void PageConverter::convert(const uint8_t* page, uint32_t* out, size_t count) const {
    if (path_ == ConvertPath::byte_permute || !pairs_ready_) {
        convert_colours(table_, path_, page, out, count);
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
        out[i] = table_.rgb[page[i]];
}

} // namespace platform
