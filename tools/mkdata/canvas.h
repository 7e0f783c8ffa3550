// A small drawing surface for the kit's procedural art: shapes are painted onto it in palette
// indexes (255 stays transparent) and cut into shape frames.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "shell/shape_format.h"
#include "tools/mkdata/kit.h"

struct Font;

namespace mkdata {

class Canvas {
public:
    Canvas(int width, int height, uint8_t fill = K_TRANSPARENT);

    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t at(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }

    // Every routine clips to the canvas; rectangles are inclusive.
    void put(int x, int y, uint8_t c);
    void fill_rect(int left, int top, int right, int bottom, uint8_t c);
    void frame_rect(int left, int top, int right, int bottom, uint8_t c);
    // A raised (or, pressed, sunken) panel: fill with a light top-left edge and a dark bottom-right one.
    void bevel(int left, int top, int right, int bottom, uint8_t fill, uint8_t light, uint8_t dark,
               bool pressed = false);
    void line(int x0, int y0, int x1, int y1, uint8_t c);
    // Paints every pixel whose centre, in coordinates relative to (cx, cy) divided by `radius`,
    // lies inside the shape the test describes.
    template <typename Inside> void paint(double cx, double cy, double radius, uint8_t c, Inside inside) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (inside((x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius)) put(x, y, c);
    }
    // Pixel art: one string per row, each character looked up in `key` (pairs of character and
    // colour); characters not in it are left alone.
    void art(int left, int top, const std::vector<const char*>& rows, const std::vector<std::pair<char, uint8_t>>& key);
    // Text in one of the kit's fonts with its ink drawn as `ink`; returns the width.
    int text(int x, int y, const Font* font, const char* text, uint8_t ink);

    // The whole canvas as a frame: the box is cut to the pixels that are not transparent.
    ShapeFrameImage frame(int origin_x = 0, int origin_y = 0, int hot_x = 0, int hot_y = 0) const;

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

// Paints a race's emblem figure (dark, with a light inner figure) centred on (cx, cy).
void paint_race_emblem(Canvas& c, int race, double cx, double cy, double radius);
// Puts the front-end screens' frames into the frames of "shapes\screens.shp".
void add_screens_frames(std::vector<ShapeFrameImage>& screens);

} // namespace mkdata
