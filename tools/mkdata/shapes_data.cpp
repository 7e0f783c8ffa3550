// Shape files the shell loads: the mouse cursors, the experience stars, the race emblems, the
// message box and the frames of the screens' common file that the shell draws (the message box's
// buttons and their pressed look; every other frame of that file is a numbered placeholder until
// the screens that use it bring their own art).
#include <cmath>
#include <string>

#include "shell/fonts.h"
#include "tools/mkdata/canvas.h"

namespace mkdata {

namespace {

// ---------------------------------------------------------------------------------------------
// Cursors: each frame's box lies inside the rectangle of its cell placed at its hot spot, so the
// pixels saved under a cursor always cover everything it draws.

ShapeFrameImage arrow_cursor_frame() {
    Canvas c(12, 19);
    c.art(0, 0,
          {"#", "##", "#W#", "#WW#", "#WWW#", "#WWWW#", "#WWWWW#", "#WWWWWW#", "#WWWWWWW#", "#WWWWWWWW#", "#WWWWWWWWW#",
           "#WWWWWW#####", "#WWW#WW#", "#WW#.#WW#", "#W#..#WW#", "##....#WW#", "#.....#WW#", ".......#WW#",
           ".......###"},
          {{'#', K_BLACK}, {'W', K_WHITE}});
    return c.frame(0, 0, 0, 0);
}

ShapeFrameImage crosshair_frame(uint8_t colour) {
    Canvas c(17, 17);
    c.paint(8.5, 8.5, 1.0, K_BLACK, [](double u, double v) {
        const double r = std::sqrt(u * u + v * v);
        return r > 5.0 && r < 7.6;
    });
    c.paint(8.5, 8.5, 1.0, colour, [](double u, double v) {
        const double r = std::sqrt(u * u + v * v);
        return r > 5.6 && r < 7.0;
    });
    for (int i = 0; i < 17; ++i)
        if (i < 5 || i > 11) {
            c.put(8, i, colour);
            c.put(i, 8, colour);
        }
    return c.frame(8, 8, 8, 8);
}

ShapeFrameImage crossed_blades_frame() {
    Canvas c(17, 17);
    for (int d = -1; d <= 1; ++d) {
        c.line(2 + d, 2, 14 + d, 14, K_BLACK);
        c.line(14 + d, 2, 2 + d, 14, K_BLACK);
    }
    c.line(2, 2, 14, 14, K_ORANGE);
    c.line(14, 2, 2, 14, K_ORANGE);
    c.fill_rect(7, 7, 9, 9, K_YELLOW);
    return c.frame(8, 8, 8, 8);
}

ShapeFrameImage hourglass_frame() {
    Canvas c(11, 14);
    c.art(0, 0,
          {"###########", "#YYYYYYYYY#", ".#YYYYYYY#.", "..#YYYYY#..", "...#YYY#...", "....#Y#....", ".....#.....",
           "....#Y#....", "...#.Y.#...", "..#..Y..#..", ".#..YYY..#.", "#..YYYYY..#", "#YYYYYYYYY#", "###########"},
          {{'#', K_BLACK}, {'Y', K_YELLOW}});
    return c.frame(5, 6, 5, 6);
}

ShapeFrameImage plus_frame() {
    Canvas c(9, 9);
    c.art(0, 0,
          {"...###...", "...#C#...", "...#C#...", "####C####", "#CCCCCCC#", "####C####", "...#C#...", "...#C#...",
           "...###..."},
          {{'#', K_BLACK}, {'C', K_CYAN}});
    return c.frame(4, 4, 4, 4);
}

// ---------------------------------------------------------------------------------------------
// Experience stars: frame 0 empty, frames 1..4 filled from the bottom by fifths, 5 full.

ShapeFrameImage star_frame(int fill) {
    static const char* const STAR[7] = {"...#...", "...#...", "#######", ".#####.", "..###..", ".##.##.", ".#...#."};
    Canvas c(7, 7);
    const int filled_from = 7 - (7 * fill + 2) / 5; // rows at or below this are gold
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (STAR[y][x] == '#') c.put(x, y, y >= filled_from ? K_YELLOW : K_DARK_GREY);
    return c.frame();
}

// ---------------------------------------------------------------------------------------------
// Race emblems: a figure per race in its dark colour with a light inner figure.

bool emblem_inside(int race, double u, double v) {
    switch (race) {
    case 0:
        return u * u + v * v < 1.0;
    case 1:
        return std::fabs(u) + std::fabs(v) < 1.0;
    case 2:
        return v > -1.0 && v < 0.85 && std::fabs(u) < (v + 1.0) * 0.58;
    case 3: {
        // Five points: the radius swings between 0.45 and 1 with the angle.
        const double r = std::sqrt(u * u + v * v);
        const double a = std::atan2(u, -v);
        const double swing = std::fabs(std::fmod(a * 5.0 / (2.0 * M_PI) + 10.5, 1.0) - 0.5) * 2.0;
        return r < 0.45 + 0.55 * swing * swing;
    }
    case 4:
        return std::fabs(v) < 0.866 && 1.732 * std::fabs(u) + std::fabs(v) < 1.732;
    case 5:
        return (std::fabs(u) < 0.34 && std::fabs(v) < 1.0) || (std::fabs(v) < 0.34 && std::fabs(u) < 1.0);
    default:
        return u * u + v * v < 1.0 && (u - 0.45) * (u - 0.45) + (v + 0.15) * (v + 0.15) > 0.62;
    }
}

ShapeFrameImage emblem_frame(int race, int width, int height) {
    Canvas c(width, height);
    paint_race_emblem(c, race, width / 2.0, height / 2.0, std::min(width, height) / 2.0 - 0.5);
    return c.frame();
}

// ---------------------------------------------------------------------------------------------
// The message box and its buttons

constexpr int BUTTON_WIDTH = 60;
constexpr int BUTTON_HEIGHT = 22;

ShapeFrameImage message_box_frame() {
    Canvas c(640, 480);
    c.bevel(112, 190, 530, 310, K_PANEL, K_STEEL, K_BLACK);
    c.frame_rect(115, 193, 527, 307, K_PANEL_EDGE);
    return c.frame();
}

// The well the race emblem sits in, drawn over the box only when a message shows an emblem.
ShapeFrameImage message_box_emblem_well() {
    Canvas c(640, 480);
    c.bevel(122, 206, 172, 249, 254, K_BLACK, K_STEEL);
    return c.frame();
}

ShapeFrameImage button_frame(const char* label) {
    Canvas c(BUTTON_WIDTH, BUTTON_HEIGHT);
    c.bevel(0, 0, BUTTON_WIDTH - 1, BUTTON_HEIGHT - 1, K_STEEL, K_SILVER, K_BLACK);
    c.frame_rect(1, 1, BUTTON_WIDTH - 2, BUTTON_HEIGHT - 2, K_PANEL_EDGE);
    const Font* font = kit_font(3);
    const int x = (BUTTON_WIDTH - text_width(font, label)) / 2;
    c.text(x, (BUTTON_HEIGHT - font_height(font)) / 2, font, label, K_WHITE);
    return c.frame();
}

} // namespace

std::vector<std::pair<int, int>> close_cross_pixels(int width, int height) {
    constexpr int HALF = 6;
    std::vector<std::pair<int, int>> pixels;
    for (int k = 0; k < 2 * HALF; ++k) {
        const int y = height / 2 - HALF + k;
        const int down = width / 2 - HALF + k, up = width - 1 - down;
        for (const int x : {down - 1, down, down + 1, up - 1, up, up + 1})
            pixels.emplace_back(x, y);
    }
    return pixels;
}

namespace {

// The button that declines or leaves: a bold cross instead of a word, so that the one picture
// reads right wherever it stands (No, Cancel, Exit, Abort).
ShapeFrameImage close_button_frame() {
    Canvas c(BUTTON_WIDTH, BUTTON_HEIGHT);
    c.bevel(0, 0, BUTTON_WIDTH - 1, BUTTON_HEIGHT - 1, K_STEEL, K_SILVER, K_BLACK);
    c.frame_rect(1, 1, BUTTON_WIDTH - 2, BUTTON_HEIGHT - 2, K_PANEL_EDGE);
    for (const auto& [x, y] : close_cross_pixels(BUTTON_WIDTH, BUTTON_HEIGHT))
        c.put(x, y, K_WHITE);
    return c.frame();
}

// The pressed look, drawn over whichever button is held: sunken edges, the label left showing.
ShapeFrameImage pressed_button_frame() {
    Canvas c(BUTTON_WIDTH, BUTTON_HEIGHT);
    for (int x = 0; x < BUTTON_WIDTH; ++x) {
        c.put(x, 0, K_BLACK);
        c.put(x, 1, K_PANEL);
        c.put(x, BUTTON_HEIGHT - 1, K_SILVER);
    }
    for (int y = 0; y < BUTTON_HEIGHT; ++y) {
        c.put(0, y, K_BLACK);
        c.put(1, y, K_PANEL);
        c.put(BUTTON_WIDTH - 1, y, K_SILVER);
    }
    c.put(0, BUTTON_HEIGHT - 1, K_BLACK);
    return c.frame();
}

ShapeFrameImage placeholder_frame(int number) {
    Canvas c(40, 14);
    c.bevel(0, 0, 39, 13, K_DARK_GREY, K_MID_GREY, K_BLACK);
    const std::string label = std::to_string(number);
    const Font* font = kit_font(3);
    c.text((40 - text_width(font, label.c_str())) / 2, 2, font, label.c_str(), K_PALE);
    return c.frame();
}

} // namespace

void paint_race_emblem(Canvas& c, int race, double cx, double cy, double r) {
    const uint8_t dark = static_cast<uint8_t>(K_RACE_BASE + 2 * race), light = static_cast<uint8_t>(dark + 1);
    c.paint(cx, cy, r, dark, [race](double u, double v) { return emblem_inside(race, u, v); });
    c.paint(cx, cy, r * 0.68, light, [race](double u, double v) { return emblem_inside(race, u, v); });
}

bool write_shape_data() {
    bool ok = write_data_file("shapes\\cursors.shp",
                              build_shape_file({arrow_cursor_frame(), crosshair_frame(K_RED), crossed_blades_frame(),
                                                hourglass_frame(), plus_frame()}));

    std::vector<ShapeFrameImage> stars;
    for (int f = 0; f <= 5; ++f)
        stars.push_back(star_frame(f));
    ok = write_data_file("shapes\\expstar.shp", build_shape_file(stars)) && ok;

    // Frames 0..6: each race's emblem for status lines and message boxes; 7..13 the large ones.
    std::vector<ShapeFrameImage> emblems;
    for (int r = 0; r < 7; ++r)
        emblems.push_back(emblem_frame(r, 22, 18));
    for (int r = 0; r < 7; ++r)
        emblems.push_back(emblem_frame(r, 48, 40));
    ok = write_data_file("shapes\\halcylogo.shp", build_shape_file(emblems)) && ok;

    ok = write_data_file("shapes\\popup.shp", build_shape_file({message_box_frame(), message_box_emblem_well()})) && ok;

    std::vector<ShapeFrameImage> screens;
    for (int f = 0; f < SCREENS_FRAME_COUNT; ++f)
        screens.push_back(placeholder_frame(f));
    add_screens_frames(screens);
    screens[SCREENS_PRESSED_BUTTON] = pressed_button_frame();
    screens[SCREENS_OK_BUTTON] = button_frame("OK");
    screens[SCREENS_SECOND_BUTTON] = close_button_frame();
    screens[SCREENS_START_BUTTON] = button_frame("Start");
    ok = write_data_file("shapes\\screens.shp", build_shape_file(screens)) && ok;
    return ok;
}

} // namespace mkdata
