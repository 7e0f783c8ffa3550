// Checks over a drawn page, from the trace of the texts drawn on it: every text the page still
// shows stands out from the pixels around its glyphs (a luminance-contrast ratio of at least
// 4.5 : 1), no line of the art (a frame's edge, a divider) runs through or along its glyphs, a
// widget's text stays inside the widget's box, and no two text fields of the widget list overlap.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/fonts.h"
#include "shell/text_trace.h"
#include "shell/palette.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"

namespace test {

// One text as it was drawn: where each of its glyph pixels went (a page offset) in which colour.
struct DrawnText {
    std::string text;
    int x = 0, y = 0; // where it was drawn, on the page
    std::vector<std::pair<int, uint8_t>> ink;
};

inline std::vector<DrawnText>& drawn_texts() {
    static std::vector<DrawnText> texts;
    return texts;
}

// The text trace: the glyph pixels a draw_text call wrote on the page, found as draw_char finds
// them (the viewport's clip, the colour map, 255 leaving a pixel alone).
inline void record_drawn_text(const Viewport* vp, int x, int y, const Font* font, const char* text,
                              const uint8_t* map) {
    if (!vp || vp->bitmap != &screen_bitmap || !font || !text || !*text) return;
    const int cl = std::max(vp->left, 0), ct = std::max(vp->top, 0);
    const int cr = std::min(vp->right, 639), cb = std::min(vp->bottom, 479);
    DrawnText d;
    d.text = text;
    d.x = vp->left + x;
    d.y = vp->top + y;
    int gx = d.x;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const uint8_t* g = font->bytes.data() + font->glyph_offsets[*p];
        const int w = static_cast<int>(g[0] | g[1] << 8 | g[2] << 16 | g[3] << 24);
        for (int row = 0; row < font->height; ++row)
            for (int col = 0; col < w; ++col) {
                const uint8_t v = g[4 + row * w + col];
                const uint8_t out = map ? map[v] : v;
                // The glyph's own background is not ink, even where a map paints it.
                if (v == font->background || (map && out == 255)) continue;
                const int px = gx + col, py = d.y + row;
                if (px < cl || px > cr || py < ct || py > cb) continue;
                d.ink.emplace_back(py * 640 + px, out);
            }
        gx += w;
    }
    if (!d.ink.empty()) drawn_texts().push_back(std::move(d));
}

// Traces the texts drawn while it lives.
struct TextTraceScope {
    TextTraceScope() {
        drawn_texts().clear();
        text_trace = record_drawn_text;
    }
    ~TextTraceScope() { text_trace = nullptr; }
    TextTraceScope(const TextTraceScope&) = delete;
    TextTraceScope& operator=(const TextTraceScope&) = delete;
};

// Relative luminance of a palette entry, and the contrast ratio of two entries (1 to 21).
inline double luminance(uint8_t entry) {
    const auto channel = [](uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const uint8_t* e = palette_colors_table[entry];
    return 0.2126 * channel(e[2]) + 0.7152 * channel(e[1]) + 0.0722 * channel(e[0]);
}
inline double contrast_ratio(uint8_t a, uint8_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double MIN_TEXT_CONTRAST = 4.5;

// A text the page shows: the part of its ink still on the page (none when it was drawn over).
inline std::vector<std::pair<int, uint8_t>> shown_ink(const DrawnText& d) {
    std::vector<std::pair<int, uint8_t>> out;
    for (const auto& [at, colour] : d.ink)
        if (screen_bitmap.pixels[at] == colour) out.emplace_back(at, colour);
    // A text drawn over, even in part, is no longer the one shown there.
    if (out.size() < d.ink.size()) out.clear();
    return out;
}

// The faults of one shown text: too little contrast, or a line of the art through or along it.
inline std::vector<std::string> text_faults(const DrawnText& d) {
    std::vector<std::string> faults;
    const auto ink = shown_ink(d);
    if (ink.empty()) return faults;
    std::set<int> inked;
    int left = 639, top = 479, right = 0, bottom = 0;
    for (const auto& [at, colour] : ink) {
        inked.insert(at);
        left = std::min(left, at % 640), right = std::max(right, at % 640);
        top = std::min(top, at / 640), bottom = std::max(bottom, at / 640);
    }
    // Contrast: each glyph pixel against its neighbours that are not glyph pixels; nine in ten of
    // those pairs reach the ratio (a star or a bevel's corner beside a glyph may not).
    int pairs = 0, weak = 0;
    double worst = 21;
    for (const auto& [at, colour] : ink) {
        const int x = at % 640, y = at / 640;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((!dx && !dy) || nx < 0 || nx > 639 || ny < 0 || ny > 479 || inked.count(ny * 640 + nx)) continue;
                const double r = contrast_ratio(colour, screen_bitmap.pixels[ny * 640 + nx]);
                ++pairs;
                if (r < MIN_TEXT_CONTRAST) ++weak, worst = std::min(worst, r);
            }
    }
    if (pairs && weak * 10 > pairs) {
        std::ostringstream s;
        s << "\"" << d.text << "\" at " << d.x << "," << d.y << ": contrast " << worst << " : 1 on " << weak << " of "
          << pairs << " pixels around its glyphs";
        faults.push_back(s.str());
    }
    // Lines: around the glyphs (their box grown by a pixel) the art has one colour that most of
    // it shows; a column or a row of that box in which every pixel that is not ink has another
    // colour is a line of the art running through or along the text.
    const int x0 = std::max(left - 1, 0), x1 = std::min(right + 1, 639);
    const int y0 = std::max(top - 1, 0), y1 = std::min(bottom + 1, 479);
    std::map<uint8_t, int> counts;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!inked.count(y * 640 + x)) ++counts[screen_bitmap.pixels[y * 640 + x]];
    if (counts.empty()) return faults;
    const uint8_t ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const auto line_at = [&](bool column, int k) {
        const int from = column ? y0 : x0, to = column ? y1 : x1;
        int other = 0;
        for (int j = from; j <= to; ++j) {
            const int at = column ? j * 640 + k : k * 640 + j;
            if (inked.count(at)) continue;
            if (screen_bitmap.pixels[at] == ground) return false;
            ++other;
        }
        return other * 2 >= to - from + 1;
    };
    for (int x = x0; x <= x1; ++x)
        if (line_at(true, x)) {
            std::ostringstream s;
            s << "\"" << d.text << "\" at " << d.x << "," << d.y << ": a line of the art at x " << x;
            faults.push_back(s.str());
            break;
        }
    for (int y = y0; y <= y1; ++y)
        if (line_at(false, y)) {
            std::ostringstream s;
            s << "\"" << d.text << "\" at " << d.x << "," << d.y << ": a line of the art at y " << y;
            faults.push_back(s.str());
            break;
        }
    return faults;
}

// The faults of the widget list's text fields: a field's shown text outside its box, and two
// fields with text whose boxes overlap.
inline std::vector<std::string> text_field_faults(const Widget* widgets, int count) {
    std::vector<std::string> faults;
    if (!widgets) return faults;
    const auto has_text = [](const Widget& w) {
        return w.text && w.text[0] && w.text[std::strspn(w.text, " \n")] && w.width > 0 && w.height > 0;
    };
    for (int i = 0; i < count; ++i) {
        const Widget& w = widgets[i];
        if (!has_text(w)) continue;
        // The lines of its text, where draw_widget_text put them.
        std::istringstream lines(w.text);
        std::string line;
        for (int k = 0; std::getline(lines, line); ++k) {
            const int x = w.x + w.text_dx, y = w.y + w.text_dy + k * (font_height(w.font) + 2);
            for (const DrawnText& d : drawn_texts()) {
                if (d.x != x || d.y != y || d.text != line) continue;
                for (const auto& [at, colour] : shown_ink(d))
                    if (at % 640 < w.x || at % 640 >= w.x + w.width || at / 640 < w.y || at / 640 >= w.y + w.height) {
                        std::ostringstream s;
                        s << "widget " << i << " \"" << line << "\" leaves its box " << w.x << "," << w.y << " "
                          << w.width << "x" << w.height;
                        faults.push_back(s.str());
                        break;
                    }
            }
        }
        for (int j = i + 1; j < count; ++j) {
            const Widget& v = widgets[j];
            if (!has_text(v)) continue;
            if (w.x < v.x + v.width && v.x < w.x + w.width && w.y < v.y + v.height && v.y < w.y + w.height) {
                std::ostringstream s;
                s << "text fields " << i << " and " << j << " overlap";
                faults.push_back(s.str());
            }
        }
    }
    return faults;
}

// The ink of texts inside boxes: the pixels where the page as it was shown (`shown`) differs from
// the page now, after the boxes' bare frames have been drawn again. For each box, how many such
// pixels it holds and how many of them lie closer than `margin` to its edges; `outside` counts
// those in none of the boxes.
struct BoxInk {
    int ink = 0, at_edge = 0;
};
struct Box {
    int x, y, width, height;
};
inline std::vector<BoxInk> ink_in_boxes(const std::vector<uint8_t>& shown, const std::vector<Box>& boxes, int margin,
                                        int* outside = nullptr) {
    std::vector<BoxInk> out(boxes.size());
    int left = 639, top = 479, right = 0, bottom = 0;
    for (const Box& b : boxes) {
        left = std::min(left, b.x), top = std::min(top, b.y);
        right = std::max(right, b.x + b.width - 1), bottom = std::max(bottom, b.y + b.height - 1);
    }
    if (outside) *outside = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            if (shown[static_cast<size_t>(y * 640 + x)] == screen_bitmap.pixels[y * 640 + x]) continue;
            bool in_one = false;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = boxes[i];
                if (x < b.x || x >= b.x + b.width || y < b.y || y >= b.y + b.height) continue;
                in_one = true;
                ++out[i].ink;
                if (x < b.x + margin || x >= b.x + b.width - margin || y < b.y + margin || y >= b.y + b.height - margin)
                    ++out[i].at_edge;
            }
            if (!in_one && outside) ++*outside;
        }
    return out;
}

// Every fault of the page: its shown texts and the active widget list's text fields.
inline std::vector<std::string> page_faults() {
    std::vector<std::string> faults;
    std::set<std::pair<std::string, int>> seen;
    for (const DrawnText& d : drawn_texts()) {
        // A text drawn again at its place is checked once.
        if (!seen.insert({d.text, d.y * 640 + d.x}).second) continue;
        for (std::string& f : text_faults(d))
            faults.push_back(std::move(f));
    }
    for (std::string& f : text_field_faults(current_widgets, current_widget_count))
        faults.push_back(std::move(f));
    return faults;
}

} // namespace test
