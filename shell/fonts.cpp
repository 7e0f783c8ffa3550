#include "shell/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "shell/diagnostics.h"
#include "shell/file_bytes.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "shell/text_trace.h"

namespace {

std::unique_ptr<Font> loaded_fonts[3];

bool fail(std::string* why, const char* format, long long a = 0, long long b = 0) {
    if (why) {
        char text[128];
        std::snprintf(text, sizeof text, format, a, b);
        *why = text;
    }
    return false;
}

bool check_font(const uint8_t* data, size_t size, std::string* why) {
    if (!data || size < FONT_HEADER_SIZE) return fail(why, "shorter than the font header");
    const int32_t height = le_read32(data + 8);
    const int32_t background = le_read32(data + 12);
    if (height < 1 || height > FONT_MAX_HEIGHT) return fail(why, "glyph height %lld", height);
    if (background < 0 || background > 255) return fail(why, "background index %lld", background);
    for (int c = 0; c < 256; ++c) {
        const int32_t offset = le_read32(data + 16 + 4 * c);
        if (offset < 0 || static_cast<uint64_t>(offset) + 4 > size)
            return fail(why, "glyph %lld: offset outside the file", c);
        const int32_t width = le_read32(data + offset);
        if (width < 0 || width > FONT_MAX_GLYPH_WIDTH) return fail(why, "glyph %lld: width %lld", c, width);
        if (static_cast<uint64_t>(offset) + 4 + static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > size)
            return fail(why, "glyph %lld: pixels run past the end", c);
    }
    return true;
}

const uint8_t* glyph(const Font* font, int c) {
    return font->bytes.data() + font->glyph_offsets[c & 0xFF];
}

} // namespace

std::unique_ptr<Font> font_from_bytes(const uint8_t* data, size_t size, std::string* why) {
    if (!check_font(data, size, why)) return nullptr;
    auto font = std::make_unique<Font>();
    font->bytes.assign(data, data + size);
    font->height = le_read32(data + 8);
    font->background = le_read32(data + 12);
    for (int c = 0; c < 256; ++c)
        font->glyph_offsets[c] = static_cast<uint32_t>(le_read32(data + 16 + 4 * c));
    return font;
}

std::unique_ptr<Font> load_font(const char* path) {
    std::unique_ptr<FileBlock> block = load_file(path);
    if (!block) return nullptr;
    std::string why;
    std::unique_ptr<Font> font = font_from_bytes(block->bytes(), block->size(), &why);
    if (!font) stream_printf(main_log, "Bad font file %s: %s\n", path, why.c_str());
    return font;
}

int load_fonts() {
    static const char* const files[3] = {"shapes\\hyfnt1.fnt", "shapes\\hyfnt2.fnt", "shapes\\hyfnt3.fnt"};
    Font** slots[3] = {&font1, &font2, &font3};
    int loaded = 0;
    for (; loaded < 3; ++loaded) {
        loaded_fonts[loaded] = load_font(files[loaded]);
        *slots[loaded] = loaded_fonts[loaded].get();
        if (!loaded_fonts[loaded]) break;
    }
    label_font = font1;
    // The maps are filled even when a font is missing, so that no text is ever drawn through a
    // map of zeros.
    for (int i = 0; i < 256; ++i)
        plain_colors[i] = text_colors[i] = static_cast<uint8_t>(i);
    if (font1) text_colors[font1->background] = 255;
    return loaded == 3 ? 1 : 0;
}

void release_fonts() {
    font1 = label_font = font2 = font3 = nullptr;
    for (auto& f : loaded_fonts)
        f.reset();
}

int font_height(const Font* font) {
    return font ? font->height : 0;
}

int font_char_width(const Font* font, int c) {
    return font ? le_read32(glyph(font, c)) : 0;
}

int text_width(const Font* font, const char* text) {
    if (!font || !text) return 0;
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        width += font_char_width(font, *p);
    return width;
}

std::vector<std::string> wrap_text(const Font* font, const std::string& text, int width) {
    const auto width_of = [font](const std::string& t) {
        return font ? text_width(font, t.c_str()) : static_cast<int>(t.size()) * 8;
    };
    std::vector<std::string> out;
    // Each line of the text (up to a newline) is wrapped by itself.
    size_t from = 0;
    for (;;) {
        const size_t stop = std::min(text.find('\n', from), text.size());
        std::string line;
        size_t i = from;
        while (i < stop) {
            size_t end = text.find(' ', i);
            if (end == std::string::npos || end > stop) end = stop;
            std::string word = text.substr(i, end - i);
            i = end + 1;
            const std::string tried = line.empty() ? word : line + " " + word;
            if (width_of(tried) <= width) {
                line = tried;
                continue;
            }
            if (!line.empty()) out.push_back(line);
            // A word wider than the line is cut where it must be.
            line.clear();
            for (char c : word) {
                if (!line.empty() && width_of(line + c) > width) {
                    out.push_back(line);
                    line.clear();
                }
                line += c;
            }
        }
        if (stop < text.size()) {
            // A line ended by a newline stays a line, an empty one too.
            out.push_back(line);
            from = stop + 1;
            continue;
        }
        if (!line.empty() || out.empty()) out.push_back(line);
        break;
    }
    return out;
}

int centre_text_in_frame(const ShapeFile* shape, int frame, const Font* font, const char* text) {
    int frame_width = 0;
    if (shape && shape->has_frame(frame)) {
        const FrameHeader h = read_frame_header(shape->image(frame));
        frame_width = std::max(0, h.x1 - h.x0 + 1);
    }
    return (frame_width - text_width(font, text)) / 2;
}

int draw_char(const Viewport* vp, int x, int y, const Font* font, int c, const uint8_t* map) {
    if (!vp || !vp->bitmap || !vp->bitmap->pixels || vp->bitmap->max_x < 0 || vp->bitmap->max_y < 0) return -1;
    const int32_t cl = std::max<int32_t>(vp->left, 0), ct = std::max<int32_t>(vp->top, 0);
    const int32_t cr = std::min<int32_t>(vp->right, vp->bitmap->max_x),
                  cb = std::min<int32_t>(vp->bottom, vp->bitmap->max_y);
    if (cr < cl || cb < ct) return -2;
    if (!font) return 0;
    const uint8_t* g = glyph(font, c);
    const int32_t w = le_read32(g);
    if (w == 0) return 0;
    const int64_t gl = static_cast<int64_t>(vp->left) + x, gt = static_cast<int64_t>(vp->top) + y;
    const int64_t l = std::max<int64_t>(gl, cl), r = std::min<int64_t>(gl + w - 1, cr);
    const int64_t t = std::max<int64_t>(gt, ct), b = std::min<int64_t>(gt + font->height - 1, cb);
    if (l > r || t > b) return w;
    const int64_t pitch = vp->bitmap->max_x + 1;
    const size_t n = static_cast<size_t>(r - l + 1);
    for (int64_t row = t; row <= b; ++row) {
        const uint8_t* src = g + 4 + (row - gt) * w + (l - gl);
        uint8_t* dst = vp->bitmap->pixels + row * pitch + l;
        if (!map) {
            std::memcpy(dst, src, n);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint8_t v = map[src[i]];
                if (v != 255) dst[i] = v;
            }
        }
    }
    return w;
}

int draw_text(const Viewport* vp, int x, int y, const Font* font, const char* text, const uint8_t* map) {
    if (!text) return 0;
    int advance = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int w = draw_char(vp, x + advance, y, font, *p, map);
        // Nothing is visible without a bitmap or clip rectangle; the advance still follows the glyphs.
        advance += w >= 0 ? w : font_char_width(font, *p);
    }
    if (text_trace) text_trace(vp, x, y, font, text, map);
    return advance;
}

std::vector<uint8_t> build_font_file(int height, int background, const std::vector<FontGlyph>& glyphs) {
    if (height < 1 || height > FONT_MAX_HEIGHT || background < 0 || background > 255)
        throw std::invalid_argument("font: height or background out of range");
    // The header made whole at once, then its fields written in place (growing a vector of four
    // bytes to the header's size would be the same bytes).
    std::vector<uint8_t> out(FONT_HEADER_SIZE, 0);
    le_write32(out.data() + 8, height);
    le_write32(out.data() + 12, background);
    // Every character without pixels shares one glyph of width 0.
    const size_t empty = out.size();
    le_put32(out, 0);
    for (int c = 0; c < 256; ++c) {
        const FontGlyph* g = c < static_cast<int>(glyphs.size()) ? &glyphs[static_cast<size_t>(c)] : nullptr;
        if (!g || g->width <= 0) {
            le_write32(out.data() + 16 + 4 * c, static_cast<int32_t>(empty));
            continue;
        }
        if (g->width > FONT_MAX_GLYPH_WIDTH || g->pixels.size() != static_cast<size_t>(g->width) * height)
            throw std::invalid_argument("font: glyph size does not match its pixels");
        le_write32(out.data() + 16 + 4 * c, static_cast<int32_t>(out.size()));
        le_put32(out, g->width);
        out.insert(out.end(), g->pixels.begin(), g->pixels.end());
    }
    return out;
}
