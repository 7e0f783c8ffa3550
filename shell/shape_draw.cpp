#include "shell/shape_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "shell/diagnostics.h"
#include "shell/shapes.h"

// draw_shape has a second build with AVX2 moves, taken where the processor has them (x86-64, with
// GCC or Clang).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHAPE_DRAW_WIDE 1
#else
#define SHAPE_DRAW_WIDE 0
#endif

namespace {

// The clip rectangle in bitmap pixels, inclusive.
struct Clip {
    int32_t left, top, right, bottom;
};

int clip_of(const Viewport* vp, Clip& c) {
    if (!vp || !vp->bitmap || !vp->bitmap->pixels || vp->bitmap->max_x < 0 || vp->bitmap->max_y < 0)
        return DRAW_EMPTY_BITMAP;
    c.left = std::max<int32_t>(vp->left, 0);
    c.top = std::max<int32_t>(vp->top, 0);
    c.right = std::min<int32_t>(vp->right, vp->bitmap->max_x);
    c.bottom = std::min<int32_t>(vp->bottom, vp->bitmap->max_y);
    return c.right < c.left || c.bottom < c.top ? DRAW_EMPTY_CLIP : DRAW_OK;
}

// 32 bytes through one vector: two 16-byte moves, or one 32-byte move in code compiled for AVX2.
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
inline void move32(uint8_t* dst, const uint8_t* src) {
    Bytes32 v;
    std::memcpy(&v, src, 32);
    std::memcpy(dst, &v, 32);
}

// Copies and fills of the short stretches frames are made of, without a library call: a few
// fixed-size moves that may overlap each other, never a byte outside the stretch. Stretches of
// 33 to 64 bytes (a row of a hex tile) come first.
inline void copy_bytes(uint8_t* dst, const uint8_t* src, int n) {
    if (n > 32) {
        if (n <= 64) {
            move32(dst, src);
        } else if (n <= 256) {
            for (int i = 0; i + 32 < n; i += 32)
                move32(dst + i, src + i);
        } else {
            std::memcpy(dst, src, static_cast<size_t>(n));
            return;
        }
        move32(dst + n - 32, src + n - 32);
    } else if (n >= 16) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

inline void fill_bytes(uint8_t* dst, uint8_t colour, int n) {
    if (n >= 16) {
        if (n > 256) {
            std::memset(dst, colour, static_cast<size_t>(n));
            return;
        }
        uint8_t block[16];
        std::memset(block, colour, 16);
        for (int i = 0; i + 16 < n; i += 16)
            std::memcpy(dst + i, block, 16);
        std::memcpy(dst + n - 16, block, 16);
    } else {
        for (int i = 0; i < n; ++i)
            dst[i] = colour;
    }
}

// Writers of one run: plain or through a colour translation.
struct Plain {
    static void fill(uint8_t* dst, uint8_t colour, int n, const uint8_t*) { fill_bytes(dst, colour, n); }
    static void copy(uint8_t* dst, const uint8_t* src, int n, const uint8_t*) { copy_bytes(dst, src, n); }
};

// Through the colour translation, the copies taken from the file's opaque pixels translated
// beforehand (see translated_opaque), so that a copy is a plain move.
struct Pretranslated {
    static void fill(uint8_t* dst, uint8_t colour, int n, const uint8_t* map) { fill_bytes(dst, map[colour], n); }
    static void copy(uint8_t* dst, const uint8_t* src, int n, const uint8_t*) { copy_bytes(dst, src, n); }
};

// The opaque pixels the copies of `Writer` take: the file's own, or for Pretranslated the file's
// through `map`, brought up to date with the table and with the images prepared since.
template <typename Writer>
const uint8_t* opaque_for(const ShapeFile& shape, const uint8_t* map) {
    if constexpr (!std::is_same_v<Writer, Pretranslated>) {
        return shape.opaque.data();
    } else {
        std::vector<uint8_t>* t = shape.translated_opaque;
        std::array<uint8_t, 256>* with = shape.translated_with;
        if (std::memcmp(with[0].data(), map, 256) != 0) {
            // The other table kept becomes the first; it is translated anew unless it is this one.
            std::swap(t[0], t[1]);
            std::swap(with[0], with[1]);
            if (std::memcmp(with[0].data(), map, 256) != 0) {
                std::memcpy(with[0].data(), map, 256);
                t[0].clear();
            }
        }
        const std::vector<uint8_t>& o = shape.opaque;
        if (t[0].size() > o.size()) t[0].clear();
        const size_t from = t[0].size();
        t[0].resize(o.size());
        uint8_t* const out = t[0].data();
        for (size_t i = from; i < o.size(); ++i)
            out[i] = map[o[i]];
        return out;
    }
}

// One span written whole.
template <typename Writer>
inline void draw_span(uint8_t* dst, const ShapeSpan& s, const uint8_t* opaque, const uint8_t* map) {
    if (s.fill)
        Writer::fill(dst, static_cast<uint8_t>(s.from), static_cast<int>(s.length), map);
    else
        Writer::copy(dst, opaque + s.from, static_cast<int>(s.length), map);
}

template <typename Writer>
[[gnu::always_inline]] inline int draw_frame(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y,
                                             const uint8_t* map) {
    Clip clip;
    if (const int st = clip_of(vp, clip)) return st;
    if (!shape || !shape->has_frame(frame)) return DRAW_BAD_FRAME;
    const ShapeImage& img = shape->prepared(frame);
    if (img.x1 < img.x0 || img.y1 < img.y0) return DRAW_EMPTY_FRAME;

    // The box in bitmap pixels (64-bit: a far-off position must not wrap around).
    const int64_t bl = static_cast<int64_t>(vp->left) + x + img.x0, br = static_cast<int64_t>(vp->left) + x + img.x1;
    const int64_t bt = static_cast<int64_t>(vp->top) + y + img.y0, bb = static_cast<int64_t>(vp->top) + y + img.y1;
    auto outcode = [&](int64_t px, int64_t py) {
        return (px < clip.left ? 1 : 0) | (px > clip.right ? 2 : 0) | (py < clip.top ? 4 : 0) |
               (py > clip.bottom ? 8 : 0);
    };
    const int c0 = outcode(bl, bt), c1 = outcode(br, bb);
    if (c0 & c1) return DRAW_OUTSIDE;

    // From here the box overlaps the clip rectangle, so its coordinates fit 32 bits.
    const int64_t pitch = vp->bitmap->max_x + 1;
    const uint32_t* rows = shape->row_spans.data() + img.first_row;
    const ShapeSpan* spans = shape->spans.data();
    const uint8_t* opaque = opaque_for<Writer>(*shape, map);
    const int64_t first = std::max<int64_t>(bt, clip.top), last = std::min<int64_t>(bb, clip.bottom);
    // One walk along the spans of the visible rows, each span read before the one ahead of it is
    // written (so that the pixel stores, which may alias anything, never hold up the reading of
    // the tables). Every file ends its spans with a spare one, read but never drawn.
    const ShapeSpan* span = spans + rows[first - bt];
    const ShapeSpan* const end = spans + rows[last - bt + 1];
    if (span == end) return DRAW_OK;
    uint8_t* const pixels = vp->bitmap->pixels;
    ShapeSpan s = *span;
    if ((c0 | c1) == 0 || (bl >= clip.left && br <= clip.right)) {
        // No side is cut: every span is written whole.
        do {
            const ShapeSpan next = *++span;
            draw_span<Writer>(pixels + ((bt + s.row) * pitch + bl + s.x), s, opaque, map);
            s = next;
        } while (span != end);
        return DRAW_OK;
    }
    // The box crosses the clip's left or right edge: spans are cut to columns cl..cr, counted
    // from the box's left.
    const int64_t cl = clip.left - bl, cr = clip.right - bl;
    do {
        const ShapeSpan next = *++span;
        const int64_t a = s.x, e = a + s.length - 1;
        if (a <= cr && e >= cl) {
            const int64_t from = std::max(a, cl), to = std::min(e, cr);
            const int n = static_cast<int>(to - from + 1);
            uint8_t* const dst = pixels + ((bt + s.row) * pitch + bl + from);
            if (s.fill)
                Writer::fill(dst, static_cast<uint8_t>(s.from), n, map);
            else
                Writer::copy(dst, opaque + s.from + (from - a), n, map);
        }
        s = next;
    } while (span != end);
    return DRAW_OK;
}

// ---------------------------------------------------------------------------------------------
// Scaled and turned drawing

const int32_t* cosine_table() {
    static const auto table = [] {
        static int32_t t[901];
        for (int i = 0; i <= 900; ++i)
            t[i] = static_cast<int32_t>(std::lround(std::cos(i * M_PI / 1800.0) * 65536.0));
        return t;
    }();
    return table;
}

// Product of two 16.16 values, rounded by adding one half before the fraction is dropped.
int64_t fixed_mul(int64_t a, int64_t b) {
    return (a * b + 0x8000) >> 16;
}

// Factors beyond 256 times are refused: they would only fill the clip rectangle with a few
// pixels, and keeping below them keeps every product inside 64 bits.
constexpr int64_t SCALE_LIMIT = int64_t{256} << 16;

struct Corner {
    int64_t x, y; // target pixel
    int64_t u, v; // scratch position, 16.16
};

// One side of the quadrilateral: the edge it is on, walked from the top corner.
struct Side {
    const Corner* c;
    int step; // +1 or -1 along the corner list
    int at, to, edges;
    int64_t x0, u0, v0, dx, du, dv, y0;

    void set_edge() {
        const Corner& a = c[at];
        const Corner& b = c[to];
        const int64_t dy = b.y - a.y;
        y0 = a.y;
        x0 = (a.x << 16) + 0x8000;
        u0 = a.u;
        v0 = a.v;
        dx = dy > 0 ? ((b.x - a.x) << 16) / dy : 0;
        du = dy > 0 ? (b.u - a.u) / dy : 0;
        dv = dy > 0 ? (b.v - a.v) / dy : 0;
    }
    void start(const Corner* corners, int top, int direction) {
        c = corners;
        step = direction;
        at = top;
        edges = 0;
        // A flat top edge is passed over: the side starts at its far end.
        while (edges < 3 && c[(at + step + 4) % 4].y == c[at].y) {
            at = (at + step + 4) % 4;
            ++edges;
        }
        to = (at + step + 4) % 4;
        set_edge();
    }
    // Moves on to the edge that holds row y; a side that reached the bottom stays on its last edge.
    void seek(int64_t y) {
        while (y > c[to].y && edges < 3) {
            const int next = (to + step + 4) % 4;
            if (c[next].y <= c[to].y) break;
            at = to;
            to = next;
            ++edges;
            set_edge();
        }
    }
    int64_t x_at(int64_t y) const { return x0 + (y - y0) * dx; }
    int64_t u_at(int64_t y) const { return u0 + (y - y0) * du; }
    int64_t v_at(int64_t y) const { return v0 + (y - y0) * dv; }
};

// One row of the quadrilateral from (xl, ul, vl) to (xr, ur, vr), x in pixels, both ends included.
void fill_span(uint8_t* row, const Clip& clip, int64_t xl, int64_t ul, int64_t vl, int64_t xr, int64_t ur, int64_t vr,
               const uint8_t* scratch, int w, int h) {
    if (xl > xr) {
        std::swap(xl, xr);
        std::swap(ul, ur);
        std::swap(vl, vr);
    }
    if (xr < clip.left || xl > clip.right) return;
    const int64_t umax = (static_cast<int64_t>(w) << 16) - 1, vmax = (static_cast<int64_t>(h) << 16) - 1;
    ul = std::clamp<int64_t>(ul, 0, umax);
    ur = std::clamp<int64_t>(ur, 0, umax);
    vl = std::clamp<int64_t>(vl, 0, vmax);
    vr = std::clamp<int64_t>(vr, 0, vmax);
    const int64_t n = xr - xl;
    const int64_t du = n ? (ur - ul) / n : 0, dv = n ? (vr - vl) / n : 0;
    const int64_t first = std::max<int64_t>(xl, clip.left), last = std::min<int64_t>(xr, clip.right);
    int64_t u = ul + (first - xl) * du, v = vl + (first - xl) * dv;
    for (int64_t px = first; px <= last; ++px, u += du, v += dv) {
        const uint8_t value = scratch[(v >> 16) * w + (u >> 16)];
        if (value != 255) row[px] = value;
    }
}

} // namespace

void set_remap_table(const uint8_t* table) {
    if (table) std::memcpy(shape_remap_table, table, sizeof shape_remap_table);
}

namespace {

// Plain drawing compiled twice: for any processor, and for x86-64 processors with AVX2, where a
// copy of 33 to 64 bytes takes two 32-byte moves instead of four 16-byte ones.
int draw_plain(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y) {
    return draw_frame<Plain>(vp, shape, frame, x, y, nullptr);
}

#if SHAPE_DRAW_WIDE
[[gnu::target("avx2")]] int draw_plain_wide(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y) {
    return draw_frame<Plain>(vp, shape, frame, x, y, nullptr);
}
[[gnu::target("avx2")]] int draw_pretranslated_wide(const Viewport* vp, const ShapeFile* shape, int frame, int x,
                                                    int y) {
    return draw_frame<Pretranslated>(vp, shape, frame, x, y, shape_remap_table);
}
#endif

bool cpu_has_avx2() {
#if SHAPE_DRAW_WIDE
    __builtin_cpu_init(); // this may run before the library's own start-up code
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool wide_moves = cpu_has_avx2();

} // namespace

bool set_shape_draw_wide_moves(bool on) {
    wide_moves = on && cpu_has_avx2();
    return wide_moves;
}

int draw_shape(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y) {
#if SHAPE_DRAW_WIDE
    if (wide_moves) return draw_plain_wide(vp, shape, frame, x, y);
#endif
    return draw_plain(vp, shape, frame, x, y);
}

int draw_shape_remapped(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y) {
#if SHAPE_DRAW_WIDE
    if (wide_moves) return draw_pretranslated_wide(vp, shape, frame, x, y);
#endif
    return draw_frame<Pretranslated>(vp, shape, frame, x, y, shape_remap_table);
}

int32_t fixed_cos(int angle) {
    const int32_t* t = cosine_table();
    const int a = ((angle % 3600) + 3600) % 3600;
    if (a <= 900) return t[a];
    if (a <= 1800) return -t[1800 - a];
    if (a <= 2700) return -t[a - 1800];
    return t[3600 - a];
}

int32_t fixed_sin(int angle) {
    return fixed_cos(900 - (((angle % 3600) + 3600) % 3600));
}

int draw_shape_scaled(const Viewport* vp, const ShapeFile* shape, int frame, int x, int y, uint8_t* scratch,
                      size_t scratch_size, int angle, int32_t x_scale, int32_t y_scale, int flags) {
    Clip clip;
    if (const int st = clip_of(vp, clip)) return st;
    angle = ((angle % 3600) + 3600) % 3600;
    if (x_scale == 65536 && y_scale == 65536 && angle == 0)
        return (flags & SCALED_REMAP) ? draw_shape_remapped(vp, shape, frame, x, y)
                                      : draw_shape(vp, shape, frame, x, y);
    if (!shape || !shape->has_frame(frame)) return DRAW_BAD_FRAME;
    if (std::abs(static_cast<int64_t>(x_scale)) > SCALE_LIMIT || std::abs(static_cast<int64_t>(y_scale)) > SCALE_LIMIT)
        return DRAW_BAD_FRAME;
    const ShapeImage& h = shape->prepared(frame);
    if (h.x1 < h.x0 || h.y1 < h.y0) return DRAW_EMPTY_FRAME;
    const int w = h.x1 - h.x0 + 1, ht = h.y1 - h.y0 + 1;
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(ht);
    if (!scratch || need > scratch_size) {
        stream_printf(main_log, "Scaled shape needs %zu bytes of scratch, has %zu\n", need, scratch ? scratch_size : 0);
        return DRAW_SCRATCH_SMALL;
    }

    // The frame's box fills the scratch, its origin at (-x0, -y0); 255 marks what it leaves clear.
    if (!(flags & SCALED_SCRATCH_READY)) {
        Bitmap sb{scratch, w - 1, ht - 1};
        Viewport sv{&sb, 0, 0, w - 1, ht - 1};
        std::memset(scratch, 255, need);
        if (flags & SCALED_REMAP)
            draw_shape_remapped(&sv, shape, frame, -h.x0, -h.y0);
        else
            draw_shape(&sv, shape, frame, -h.x0, -h.y0);
    }

    const int64_t cs = fixed_cos(angle), sn = fixed_sin(angle);
    const int64_t ox = static_cast<int64_t>(vp->left) + x, oy = static_cast<int64_t>(vp->top) + y;
    const int su[4] = {0, w - 1, w - 1, 0}, sv[4] = {0, 0, ht - 1, ht - 1};
    Corner corners[4];
    for (int k = 0; k < 4; ++k) {
        const int64_t p = static_cast<int64_t>(su[k] + h.x0) * x_scale; // 16.16
        const int64_t q = static_cast<int64_t>(sv[k] + h.y0) * y_scale;
        const int64_t tx = fixed_mul(p, cs) - fixed_mul(q, sn);
        const int64_t ty = fixed_mul(q, cs) + fixed_mul(p, sn);
        corners[k] = Corner{ox + ((tx + 0x8000) >> 16), oy + ((ty + 0x8000) >> 16),
                            (static_cast<int64_t>(su[k]) << 16) + 0x8000, (static_cast<int64_t>(sv[k]) << 16) + 0x8000};
    }

    int top = 0, bottom = 0;
    for (int k = 1; k < 4; ++k) {
        if (corners[k].y < corners[top].y) top = k;
        if (corners[k].y > corners[bottom].y) bottom = k;
    }
    const int64_t ymin = corners[top].y, ymax = corners[bottom].y;
    if (ymax < clip.top || ymin > clip.bottom) return DRAW_OUTSIDE;
    uint8_t* pixels = vp->bitmap->pixels;
    const int64_t pitch = vp->bitmap->max_x + 1;

    if (ymin == ymax) {
        // A single row: from the leftmost corner to the rightmost.
        int l = 0, r = 0;
        for (int k = 1; k < 4; ++k) {
            if (corners[k].x < corners[l].x) l = k;
            if (corners[k].x > corners[r].x) r = k;
        }
        fill_span(pixels + ymin * pitch, clip, corners[l].x, corners[l].u, corners[l].v, corners[r].x, corners[r].u,
                  corners[r].v, scratch, w, ht);
        return DRAW_OK;
    }

    Side a, b;
    a.start(corners, top, +1);
    b.start(corners, top, -1);
    const int64_t first = std::max<int64_t>(ymin, clip.top), last = std::min<int64_t>(ymax, clip.bottom);
    for (int64_t row = first; row <= last; ++row) {
        a.seek(row);
        b.seek(row);
        fill_span(pixels + row * pitch, clip, a.x_at(row) >> 16, a.u_at(row), a.v_at(row), b.x_at(row) >> 16,
                  b.u_at(row), b.v_at(row), scratch, w, ht);
    }
    return DRAW_OK;
}

int copy_bitmap_rect(const Viewport* src, int sx, int sy, const Viewport* dst, int tx, int ty, int fill) {
    Clip sc, dc;
    if (const int st = clip_of(src, sc)) return st;
    if (const int st = clip_of(dst, dc)) return st;
    // Both clip rectangles relative to their own viewport; the source's moved onto the target.
    const int64_t off_x = static_cast<int64_t>(tx) - sx, off_y = static_cast<int64_t>(ty) - sy;
    const int64_t l =
        std::max<int64_t>(sc.left - static_cast<int64_t>(src->left) + off_x, dc.left - static_cast<int64_t>(dst->left));
    const int64_t r = std::min<int64_t>(sc.right - static_cast<int64_t>(src->left) + off_x,
                                        dc.right - static_cast<int64_t>(dst->left));
    const int64_t t =
        std::max<int64_t>(sc.top - static_cast<int64_t>(src->top) + off_y, dc.top - static_cast<int64_t>(dst->top));
    const int64_t b = std::min<int64_t>(sc.bottom - static_cast<int64_t>(src->top) + off_y,
                                        dc.bottom - static_cast<int64_t>(dst->top));
    if (l > r || t > b) return DRAW_OUTSIDE;

    const int64_t width = r - l + 1, rows = b - t + 1;
    const int64_t dpitch = dst->bitmap->max_x + 1, spitch = src->bitmap->max_x + 1;
    uint8_t* dpix = dst->bitmap->pixels + (t + dst->top) * dpitch + (l + dst->left);
    if (fill >= 0 && fill <= 255) {
        for (int64_t i = 0; i < rows; ++i)
            std::memset(dpix + i * dpitch, fill, static_cast<size_t>(width));
        return DRAW_OK;
    }
    const uint8_t* spix = src->bitmap->pixels + (t - off_y + src->top) * spitch + (l - off_x + src->left);
    // Rows go bottom first when the picture moves down within one buffer; each row is moved with
    // overlap allowed, which also covers moves to the left or right.
    if (reinterpret_cast<uintptr_t>(spix) < reinterpret_cast<uintptr_t>(dpix)) {
        for (int64_t i = rows - 1; i >= 0; --i)
            std::memmove(dpix + i * dpitch, spix + i * spitch, static_cast<size_t>(width));
    } else {
        for (int64_t i = 0; i < rows; ++i)
            std::memmove(dpix + i * dpitch, spix + i * spitch, static_cast<size_t>(width));
    }
    return DRAW_OK;
}
