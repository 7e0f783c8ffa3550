// The front-end screens' art: the frames of the common screens file that the title, film and turn
// summary screens use, and the whole of "shapes\screens2.shp" (backdrop, orders screen) and
// "shapes\battles.shp" (the Battles screen). Every frame has the size the screens' layout needs:
// the widgets are placed relative to one another from these sizes.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "shell/fonts.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"

namespace mkdata {

namespace {

uint8_t race_dark(int race) {
    return static_cast<uint8_t>(K_RACE_BASE + 2 * race);
}
uint8_t race_light(int race) {
    return static_cast<uint8_t>(K_RACE_BASE + 2 * race + 1);
}

// A calm star field over the whole canvas, the same for the same seed.
void star_field(Canvas& c, uint32_t seed, int count) {
    c.fill_rect(0, 0, c.width() - 1, c.height() - 1, K_BLACK);
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 214013u + 2531011u;
        return (s >> 16) & 0x7FFF;
    };
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(next() % static_cast<uint32_t>(c.width()));
        const int y = static_cast<int>(next() % static_cast<uint32_t>(c.height()));
        const int kind = static_cast<int>(next() % 16);
        c.put(x, y, kind == 0 ? static_cast<uint8_t>(K_WHITE) : static_cast<uint8_t>(K_GREY_DARK + kind % 8));
    }
}

// A dim planet: a disc with a shaded limb, partly off the canvas when placed at its edge.
void dim_planet(Canvas& c, double cx, double cy, double r) {
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const double u = (x + 0.5 - cx) / r, v = (y + 0.5 - cy) / r;
            const double d = u * u + v * v;
            if (d >= 1.0) continue;
            const double light = std::clamp(0.55 - 0.45 * u - 0.35 * v - 0.3 * d, 0.0, 1.0);
            c.put(x, y, static_cast<uint8_t>(K_GREY_DARK + static_cast<int>(light * 6)));
        }
}

void panel(Canvas& c, int left, int top, int right, int bottom) {
    c.bevel(left, top, right, bottom, K_PANEL, K_STEEL, K_BLACK);
}

void well(Canvas& c, int left, int top, int right, int bottom) {
    c.bevel(left, top, right, bottom, K_BLACK, K_BLACK, K_STEEL, true);
    c.frame_rect(left + 1, top + 1, right - 1, bottom - 1, K_PANEL_EDGE);
    c.fill_rect(left + 2, top + 2, right - 2, bottom - 2, K_BLACK);
}

int centred_x(int width, const Font* font, const char* text) {
    return (width - text_width(font, text)) / 2;
}

// Text in the bold font scaled up by whole pixels, centred on cx.
void big_text(Canvas& c, int cx, int top, const char* text, int scale, uint8_t ink, uint8_t shadow) {
    const Font* font = kit_font(2);
    const int w = text_width(font, text) + 2, h = font_height(font) + 2;
    Canvas small(w, h);
    small.text(0, 0, font, text, K_WHITE);
    const int left = cx - w * scale / 2;
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (small.at(x, y) == K_WHITE)
                    c.fill_rect(left + x * scale + (pass ? 0 : 2), top + y * scale + (pass ? 0 : 2),
                                left + x * scale + scale - 1 + (pass ? 0 : 2),
                                top + y * scale + scale - 1 + (pass ? 0 : 2), pass ? ink : shadow);
}

ShapeFrameImage full_screen(Canvas& c) {
    return c.frame();
}

ShapeFrameImage button(const char* label, int width, int height) {
    Canvas c(width, height);
    c.bevel(0, 0, width - 1, height - 1, K_STEEL, K_SILVER, K_BLACK);
    c.frame_rect(1, 1, width - 2, height - 2, K_PANEL_EDGE);
    const Font* font = kit_font(3);
    c.text(centred_x(width, font, label), (height - font_height(font)) / 2, font, label, K_WHITE);
    return c.frame();
}

// A button that cannot be pressed now: flat, its label in grey.
ShapeFrameImage disabled_button(const char* label, int width, int height) {
    Canvas c(width, height);
    c.bevel(0, 0, width - 1, height - 1, K_PANEL, K_DARK_GREY, K_DARK_GREY);
    const Font* font = kit_font(3);
    c.text(centred_x(width, font, label), (height - font_height(font)) / 2, font, label, K_MID_GREY);
    return c.frame();
}

// A button as it looks held down: the bevel inverted, the label one pixel down and right.
ShapeFrameImage pressed(const char* label, int width, int height) {
    Canvas c(width, height);
    c.bevel(0, 0, width - 1, height - 1, K_PANEL, K_SILVER, K_BLACK, true);
    const Font* font = kit_font(3);
    c.text(centred_x(width, font, label) + 1, (height - font_height(font)) / 2 + 1, font, label, K_WHITE);
    return c.frame();
}

// A ring of two pixels around a rectangle; its inside stays transparent, so the picture under it
// shows through.
ShapeFrameImage ring(int width, int height, uint8_t colour) {
    Canvas c(width, height);
    c.frame_rect(0, 0, width - 1, height - 1, colour);
    c.frame_rect(1, 1, width - 2, height - 2, colour);
    return c.frame();
}

ShapeFrameImage plain_panel(int width, int height) {
    Canvas c(width, height);
    panel(c, 0, 0, width - 1, height - 1);
    return c.frame();
}

ShapeFrameImage text_line(int width, int height) {
    Canvas c(width, height);
    well(c, 0, 0, width - 1, height - 1);
    return c.frame();
}

ShapeFrameImage title_line(int width, int height) {
    Canvas c(width, height);
    well(c, 0, 0, width - 1, height - 1);
    return c.frame();
}

ShapeFrameImage emblem(int race, int width, int height) {
    Canvas c(width, height);
    paint_race_emblem(c, race, width / 2.0, height / 2.0, std::min(width, height) / 2.0 - 0.5);
    return c.frame();
}

// A race's emblem on a plate of the panel style, for the side buttons.
ShapeFrameImage emblem_plate(int race, int width, int height) {
    Canvas c(width, height);
    panel(c, 0, 0, width - 1, height - 1);
    c.fill_rect(2, height - 4, width - 3, height - 3, race_dark(race));
    paint_race_emblem(c, race, width / 2.0, height / 2.0 - 2, std::min(width, height) / 2.0 - 7);
    return c.frame();
}

ShapeFrameImage numbered(int number) {
    Canvas c(40, 14);
    c.bevel(0, 0, 39, 13, K_DARK_GREY, K_MID_GREY, K_BLACK);
    const std::string label = std::to_string(number);
    const Font* font = kit_font(3);
    c.text(centred_x(40, font, label.c_str()), 2, font, label.c_str(), K_PALE);
    return c.frame();
}

// An arrow button for scrolling: up (or down) in a small bevelled square.
ShapeFrameImage arrow(bool up, bool held, int size) {
    Canvas c(size, size);
    c.bevel(0, 0, size - 1, size - 1, held ? K_PANEL : K_STEEL, K_SILVER, K_BLACK, held);
    const int o = held ? 1 : 0;
    for (int row = 0; row < size / 2 - 2; ++row) {
        const int y = up ? size / 2 - 3 + row : size / 2 + 2 - row;
        c.fill_rect(size / 2 - row + o, y + o, size / 2 + row - 1 + o, y + o, K_WHITE);
    }
    return c.frame();
}

ShapeFrameImage page_button(const char* label, bool held) {
    return held ? pressed(label, 48, 28) : button(label, 48, 28);
}

// A title over a screen: the large caption and the race-colour rule under it.
void screen_title(Canvas& c, const char* title, int top) {
    const Font* font = kit_font(2);
    c.text(centred_x(c.width(), font, title), top, font, title, K_WHITE);
    c.fill_rect(c.width() / 2 - 90, top + 13, c.width() / 2 + 89, top + 13, race_light(2));
}

// ---------------------------------------------------------------------------------------------
// "shapes\screens.shp"

// The title's art is also the film screens' background: those clear the film's area (62, 16) to
// (573, 381) and play the film in its middle, so the art frames that area with a panel border and
// keeps its picture inside it, where a film screen's clear takes all of it and cuts nothing.
constexpr int FILM_AREA_LEFT = 62, FILM_AREA_TOP = 16, FILM_AREA_RIGHT = 573, FILM_AREA_BOTTOM = 381;
constexpr int FILM_FRAME_WIDTH = 6;

ShapeFrameImage title_background() {
    Canvas c(640, 480);
    star_field(c, 7, 900);
    Canvas outside(640, 480);
    star_field(outside, 7, 900);
    dim_planet(c, 560, 560, 300);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < FILM_AREA_LEFT || x > FILM_AREA_RIGHT || y < FILM_AREA_TOP || y > FILM_AREA_BOTTOM)
                c.put(x, y, outside.at(x, y));
    for (int k = 1; k <= FILM_FRAME_WIDTH; ++k)
        c.frame_rect(FILM_AREA_LEFT - k, FILM_AREA_TOP - k, FILM_AREA_RIGHT + k, FILM_AREA_BOTTOM + k,
                     k == 1                  ? K_BLACK
                     : k == FILM_FRAME_WIDTH ? K_STEEL
                                             : K_PANEL);
    big_text(c, 320, 110, "HALCYRA", 6, K_YELLOW, K_GOLD_DARK);
    const Font* font = kit_font(3);
    const char* line = "A war among seven races, in space and on the planets";
    c.text(centred_x(640, font, line), 200, font, line, K_SILVER);
    return full_screen(c);
}

ShapeFrameImage summary_background() {
    Canvas c(640, 480);
    star_field(c, 11, 600);
    dim_planet(c, 40, 470, 160);
    screen_title(c, "Turn Summary", 20);
    return full_screen(c);
}

ShapeFrameImage title_picture() {
    Canvas c(282, 30);
    panel(c, 0, 0, 281, 29);
    for (int r = 0; r < 7; ++r)
        paint_race_emblem(c, r, 22 + r * 40, 15, 11);
    return c.frame();
}

ShapeFrameImage logo_box() {
    Canvas c(60, 78);
    well(c, 0, 0, 59, 77);
    return c.frame();
}

// ---------------------------------------------------------------------------------------------
// "shapes\screens2.shp"

ShapeFrameImage backdrop() {
    Canvas c(640, 480);
    star_field(c, 23, 800);
    dim_planet(c, 520, 90, 140);
    return full_screen(c);
}

ShapeFrameImage orders_background() {
    Canvas c(640, 480);
    star_field(c, 31, 700);
    screen_title(c, "Battle Orders", 20);
    const Font* font = kit_font(3);
    c.text(38, 180, font, "First Side", K_SILVER);
    c.text(545, 180, font, "Second Side", K_SILVER);
    return full_screen(c);
}

// ---------------------------------------------------------------------------------------------
// "shapes\battles.shp"

ShapeFrameImage battles_background() {
    Canvas c(640, 480);
    star_field(c, 43, 700);
    const Font* font = kit_font(2);
    c.text(centred_x(640, font, "Choose a Battle"), 6, font, "Choose a Battle", K_WHITE);
    const Font* small = kit_font(3);
    c.text(199, 430, small, "AI Skill", K_SILVER);
    c.text(350, 430, small, "AI Starting RPs", K_SILVER);
    c.text(567, 352, small, "Page", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage scenario_row(bool selected) {
    Canvas c(153, 66);
    c.bevel(0, 0, 152, 65, selected ? K_STEEL : K_PANEL, selected ? K_YELLOW : K_STEEL, K_BLACK);
    if (selected) c.frame_rect(1, 1, 151, 64, K_YELLOW);
    const Font* font = kit_font(3);
    c.text(centred_x(153, font, "vs"), 25, font, "vs", selected ? K_WHITE : K_SILVER);
    return c.frame();
}

ShapeFrameImage scale() {
    Canvas c(90, 12);
    c.bevel(0, 0, 89, 11, K_PANEL, K_STEEL, K_BLACK);
    for (int i = 0; i < 5; ++i)
        c.fill_rect(18 * i + 4, 3, 18 * i + 5, 8, K_SILVER);
    return c.frame();
}

ShapeFrameImage marker() {
    Canvas c(10, 12);
    c.fill_rect(0, 0, 9, 11, K_YELLOW);
    c.frame_rect(0, 0, 9, 11, K_GOLD_DARK);
    return c.frame();
}

ShapeFrameImage title_panel(int width, int height) {
    Canvas c(width, height);
    panel(c, 0, 0, width - 1, height - 1);
    c.frame_rect(3, 3, width - 4, height - 4, K_PANEL_EDGE);
    return c.frame();
}

// ---------------------------------------------------------------------------------------------
// "shapes\wars.shp"

// A scale of `steps` stops, 14 pixels apart: the marker of value v stands at 14v - 13.
ShapeFrameImage step_scale(int steps) {
    const int width = 14 * steps;
    Canvas c(width, 12);
    c.bevel(0, 0, width - 1, 11, K_PANEL, K_STEEL, K_BLACK);
    for (int v = 1; v <= steps; ++v)
        c.fill_rect(14 * v - 8, 3, 14 * v - 7, 8, K_SILVER);
    return c.frame();
}

ShapeFrameImage caption(const char* text, int width, int height) {
    Canvas c(width, height);
    const Font* font = kit_font(3);
    c.text(0, (height - font_height(font)) / 2, font, text, K_SILVER);
    c.fill_rect(0, height - 1, std::min(width - 1, text_width(font, text)), height - 1, race_dark(2));
    return c.frame();
}

// A spinner's box: a panel with a word right of the number box.
ShapeFrameImage spinner_box(int width, int height, const char* left_word, const char* right_word) {
    Canvas c(width, height);
    panel(c, 0, 0, width - 1, height - 1);
    const Font* font = kit_font(3);
    if (left_word) c.text(5, (height - font_height(font)) / 2, font, left_word, K_WHITE);
    if (right_word)
        c.text(width - text_width(font, right_word) - 5, (height - font_height(font)) / 2, font, right_word, K_SILVER);
    return c.frame();
}

ShapeFrameImage number_box(int width, int height) {
    Canvas c(width, height);
    well(c, 0, 0, width - 1, height - 1);
    return c.frame();
}

ShapeFrameImage radio(bool chosen) {
    Canvas c(13, 13);
    c.paint(6.5, 6.5, 6.5, K_STEEL, [](double u, double v) { return u * u + v * v < 1.0; });
    c.paint(6.5, 6.5, 5.0, K_BLACK, [](double u, double v) { return u * u + v * v < 1.0; });
    if (chosen) c.paint(6.5, 6.5, 3.0, K_YELLOW, [](double u, double v) { return u * u + v * v < 1.0; });
    return c.frame();
}

ShapeFrameImage race_row() {
    Canvas c(50, 33);
    panel(c, 0, 0, 49, 32);
    return c.frame();
}

// Two race-colour discs joined by a line: the races talking.
ShapeFrameImage diplomacy_picture() {
    Canvas c(35, 24);
    panel(c, 0, 0, 34, 23);
    c.line(9, 12, 25, 12, K_SILVER);
    c.paint(9, 12, 5, race_light(1), [](double u, double v) { return u * u + v * v < 1.0; });
    c.paint(25, 12, 5, race_light(4), [](double u, double v) { return u * u + v * v < 1.0; });
    return c.frame();
}

ShapeFrameImage war_setup_background() {
    Canvas c(640, 480);
    star_field(c, 53, 700);
    screen_title(c, "War Setup", 2);
    panel(c, 52, 24, 240, 338);
    panel(c, 288, 30, 434, 388);
    panel(c, 446, 20, 636, 360);
    const Font* font = kit_font(3);
    c.text(60, 324, font, "Starting RPs (thousands): 1 2 5 10", K_SILVER);
    c.text(296, 159, font, "War Type", K_SILVER);
    c.text(306, 179, font, "Std", K_WHITE);
    c.text(371, 179, font, "Exp", K_WHITE);
    c.text(296, 215, font, "Victory", K_SILVER);
    c.text(306, 235, font, "75%", K_WHITE); // the share of planets that wins the war
    c.text(371, 235, font, "All", K_WHITE);
    c.text(296, 268, font, "Diplomacy", K_SILVER);
    c.text(317, 321, font, "Random AI Players", K_SILVER);
    c.text(456, 30, font, "Ground turns", K_SILVER);
    c.text(456, 40, font, "per space", K_SILVER);
    c.text(456, 50, font, "turn", K_SILVER);
    c.text(456, 108, font, "Space turns", K_SILVER);
    c.text(456, 118, font, "per tech", K_SILVER);
    c.text(456, 128, font, "level", K_SILVER);
    c.text(456, 165, font, "Ground turns", K_SILVER);
    c.text(456, 175, font, "per tech", K_SILVER);
    c.text(456, 185, font, "level", K_SILVER);
    return full_screen(c);
}

// ---------------------------------------------------------------------------------------------
// The chat screen's frames of "shapes\screens2.shp": the background, the history panel, the input
// line and the empty recipient button (the recipients' emblems and the selection ring are the
// orders screen's frames 13 ... 42 and 43).

ShapeFrameImage chat_background() {
    Canvas c(640, 480);
    star_field(c, 71, 700);
    dim_planet(c, 40, 40, 110);
    screen_title(c, "Chat", 12);
    // The frame around the history, its scroll arrows and the input line; the recipients' column.
    panel(c, 96, 46, 462, 437);
    panel(c, 464, 30, 542, 479);
    const Font* font = kit_font(3);
    c.text(centred_x(78, font, "To") + 464, 38, font, "To", K_SILVER);
    c.text(108, 436 + 12, font, "Enter sends the line", K_SILVER);
    return full_screen(c);
}

void add_chat_frames(std::vector<ShapeFrameImage>& second) {
    second[0] = chat_background();
    // The input line's typing area lies 12 pixels inside its top and bottom: 36 pixels leave it
    // 12 high, more than the 10 the text field needs.
    second[8] = text_line(332, 36);
    second[25] = plain_panel(60, 58);
    second[30] = text_line(330, 340);
}

// ---------------------------------------------------------------------------------------------
// The save and load screen's frames of "shapes\screens2.shp"

ShapeFrameImage save_load_background() {
    Canvas c(640, 480);
    star_field(c, 61, 700);
    dim_planet(c, 90, 430, 120);
    panel(c, 184, 80, 482, 400);
    // The caption's place: the screen clears it to black whenever it writes a caption.
    c.bevel(283, 86, 478, 106, K_BLACK, K_BLACK, K_STEEL, true);
    const Font* font = kit_font(3);
    c.text(196, 106, font, "Slot", K_SILVER);
    c.text(234, 106, font, "Description", K_SILVER);
    c.text(374, 106, font, "Saved", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage slot_button(bool selected) {
    Canvas c(28, 19);
    c.bevel(0, 0, 27, 18, selected ? K_STEEL : K_PANEL, selected ? K_YELLOW : K_SILVER, K_BLACK);
    if (selected) c.frame_rect(1, 1, 26, 17, K_YELLOW);
    return c.frame();
}

// The purchase screen: the map's frame on the left, the panel on the right.
ShapeFrameImage purchase_background() {
    Canvas c(640, 480);
    star_field(c, 53, 500);
    well(c, 12, 24, 320, 458);
    panel(c, 325, 0, 639, 479);
    const Font* font = kit_font(3);
    c.text(583, 258, font, "Scroll", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage info_header() {
    Canvas c(118, 70);
    well(c, 0, 0, 117, 69);
    return c.frame();
}

// A row button of the purchase screen: a well for the unit's picture, the look by availability.
ShapeFrameImage purchase_row(uint8_t edge, uint8_t fill) {
    Canvas c(66, 57);
    c.bevel(0, 0, 65, 56, fill, edge, K_BLACK);
    c.frame_rect(2, 2, 63, 54, edge);
    return c.frame();
}

// An arrow button drawn into a larger picture at (x, y).
void arrow_at(Canvas& c, int x, int y, bool up, bool held, int size) {
    c.bevel(x, y, x + size - 1, y + size - 1, held ? K_PANEL : K_STEEL, K_SILVER, K_BLACK, held);
    const int o = held ? 1 : 0;
    for (int row = 0; row < size / 2 - 2; ++row) {
        const int ay = up ? size / 2 - 3 + row : size / 2 + 2 - row;
        c.fill_rect(x + size / 2 - row + o, y + ay + o, x + size / 2 + row - 1 + o, y + ay + o, K_WHITE);
    }
}

// The two tech-level arrows stacked: up over down; held: 1 the up arrow, -1 the down arrow.
ShapeFrameImage level_arrows(int held) {
    Canvas c(32, 57);
    panel(c, 0, 0, 31, 56);
    arrow_at(c, 8, 7, true, held == 1, 18);
    arrow_at(c, 8, 32, false, held == -1, 18);
    return c.frame();
}

// The line-scroll arrows: back over forward; held: -1 back, 1 forward.
ShapeFrameImage scroll_arrows(int held) {
    Canvas c(41, 56);
    panel(c, 0, 0, 40, 55);
    arrow_at(c, 8, 7, true, held == -1, 20);
    arrow_at(c, 8, 32, false, held == 1, 20);
    return c.frame();
}

// The race statistics screen: its background and buttons in "shapes\screens.shp" and its own
// "shapes\casual.shp" (race lamps, the space/ground switch, the charts, title fields and totals).

// The race at each lamp from the top, as the screen orders them.
constexpr int CASUALTY_LAMP_RACES[7] = {2, 0, 3, 1, 5, 4, 6};
constexpr int CASUALTY_LAMP_WIDTH = 10;
constexpr int CASUALTY_LAMP_HEIGHT = 8;
constexpr int CASUALTY_LAMP_STEP = CASUALTY_LAMP_HEIGHT + 8;

ShapeFrameImage casualty_background() {
    Canvas c(640, 480);
    star_field(c, 53, 700);
    panel(c, 246, 0, 398, 479);
    // The screen writes each race's name between its two lamps, in the language in use; under it
    // stands a short rule in the race's colour.
    constexpr int NAME_LEFT = 283 + CASUALTY_LAMP_WIDTH + 2, NAME_WIDTH = 341 - 2 - NAME_LEFT, RULE = 24;
    for (int i = 0; i < 7; ++i) {
        const int rule_y = 12 + i * CASUALTY_LAMP_STEP + CASUALTY_LAMP_HEIGHT + 3;
        const int rule_x = NAME_LEFT + (NAME_WIDTH - RULE) / 2;
        c.fill_rect(rule_x, rule_y, rule_x + RULE - 1, rule_y, race_light(CASUALTY_LAMP_RACES[i]));
    }
    const Font* title = kit_font(1);
    c.text(246 + centred_x(153, title, "Race Statistics"), 140, title, "Race Statistics", K_WHITE);
    c.fill_rect(262, 156, 382, 156, race_light(2));
    return full_screen(c);
}

ShapeFrameImage casualty_lamp(bool lit) {
    Canvas c(CASUALTY_LAMP_WIDTH, CASUALTY_LAMP_HEIGHT);
    c.bevel(0, 0, CASUALTY_LAMP_WIDTH - 1, CASUALTY_LAMP_HEIGHT - 1, lit ? K_YELLOW : K_DARK_GREY,
            lit ? K_WHITE : K_MID_GREY, K_BLACK);
    return c.frame();
}

// The space/ground switch: two halves of 45 and 46 pixels, the chosen one lit.
ShapeFrameImage casualty_switch(bool space) {
    Canvas c(91, 40);
    panel(c, 0, 0, 90, 39);
    const Font* font = kit_font(3);
    for (int half = 0; half < 2; ++half) {
        const bool on = (half == 0) == space;
        const int left = half == 0 ? 2 : 47, right = half == 0 ? 43 : 88;
        c.bevel(left, 2, right, 37, on ? K_STEEL : K_PANEL, on ? K_YELLOW : K_SILVER, K_BLACK, on);
        const char* label = half == 0 ? "Space" : "Ground";
        c.text(left + centred_x(right - left + 1, font, label), 14, font, label, on ? K_WHITE : K_MID_GREY);
    }
    return c.frame();
}

ShapeFrameImage casualty_chart() {
    Canvas c(220, 434);
    well(c, 0, 0, 219, 433);
    for (int x : {40, 85, 140})
        c.fill_rect(x + 17, 3, x + 17, 430, K_PANEL);
    return c.frame();
}

ShapeFrameImage casualty_totals() {
    Canvas c(125, 42);
    panel(c, 0, 0, 124, 41);
    c.fill_rect(62, 4, 62, 37, K_PANEL_EDGE);
    return c.frame();
}

std::vector<ShapeFrameImage> casualty_frames() {
    std::vector<ShapeFrameImage> frames;
    frames.push_back(casualty_lamp(true));
    frames.push_back(casualty_lamp(false));
    frames.push_back(casualty_switch(false));
    frames.push_back(casualty_switch(true));
    frames.push_back(casualty_chart());
    frames.push_back(numbered(5));
    frames.push_back(title_line(220, 16));
    frames.push_back(title_line(220, 16));
    frames.push_back(casualty_totals());
    return frames;
}

// The diplomacy screen: its background, the six rival panels with their chart, amount, arrows,
// send button, status line and race emblems, the message log with its scroll arrows, the chat
// button and the bottom line in "shapes\screens.shp", and the two chart marks of
// "shapes\diplom.shp". The panel is 184 x 140: six of them, 26 apart across and 7 down, fill the
// top of the page and put each chart where the screen draws its marks.

constexpr int DIPLOM_PANEL_W = 184, DIPLOM_PANEL_H = 140;
// The chart's box inside a panel: the marks (7 x 7) stand within 83..123 across and 49..86 down.
constexpr int DIPLOM_CHART_LEFT = 81, DIPLOM_CHART_TOP = 47, DIPLOM_CHART_RIGHT = 125, DIPLOM_CHART_BOTTOM = 88;
constexpr int DIPLOM_MARK = 7;

ShapeFrameImage diplomacy_background() {
    Canvas c(640, 480);
    star_field(c, 71, 650);
    dim_planet(c, 610, 470, 150);
    const Font* font = kit_font(2);
    c.text(30, 424, font, "Diplomacy", K_WHITE);
    c.fill_rect(30, 438, 30 + text_width(font, "Diplomacy"), 438, race_light(2));
    return full_screen(c);
}

ShapeFrameImage diplomacy_panel() {
    Canvas c(DIPLOM_PANEL_W, DIPLOM_PANEL_H);
    panel(c, 0, 0, DIPLOM_PANEL_W - 1, DIPLOM_PANEL_H - 1);
    well(c, DIPLOM_CHART_LEFT, DIPLOM_CHART_TOP, DIPLOM_CHART_RIGHT, DIPLOM_CHART_BOTTOM);
    // Attitude runs from hostile on the left to friendly on the right, threat grows downwards.
    const int centre = 100 + DIPLOM_MARK / 2;
    c.fill_rect(centre, DIPLOM_CHART_TOP + 2, centre, DIPLOM_CHART_BOTTOM - 2, K_PANEL_EDGE);
    for (int q = 1; q < 4; ++q) {
        const int y = 49 + 31 * q / 4 + DIPLOM_MARK / 2;
        for (int x = DIPLOM_CHART_LEFT + 3; x < DIPLOM_CHART_RIGHT - 2; x += 3)
            c.put(x, y, K_PANEL_EDGE);
    }
    const Font* font = kit_font(3);
    c.text(DIPLOM_CHART_LEFT - 7, 63, font, "-", K_SILVER);
    c.text(DIPLOM_CHART_RIGHT + 3, 63, font, "+", K_SILVER);
    const char* attitude = "Attitude";
    c.text(DIPLOM_CHART_LEFT + (DIPLOM_CHART_RIGHT - DIPLOM_CHART_LEFT + 1 - text_width(font, attitude)) / 2, 92, font,
           attitude, K_SILVER);
    c.text(134, 52, font, "Threat", K_SILVER);
    c.line(140, 64, 140, 84, K_SILVER);
    c.line(137, 81, 140, 84, K_SILVER);
    c.line(143, 81, 140, 84, K_SILVER);
    return c.frame();
}

ShapeFrameImage diplomacy_amount() {
    Canvas c(48, 26);
    well(c, 0, 0, 47, 25);
    c.text(4, 2, kit_font(3), "Gift RP", K_SILVER);
    return c.frame();
}

ShapeFrameImage diplomacy_log() {
    Canvas c(525, 112);
    well(c, 0, 0, 524, 111);
    c.text(5, 4, kit_font(3), "Gifts Sent", K_SILVER);
    c.fill_rect(5, 15, 519, 15, K_PANEL);
    return c.frame();
}

ShapeFrameImage empty_emblem() {
    Canvas c(48, 40);
    well(c, 0, 0, 47, 39);
    return c.frame();
}

// The chart marks: a filled square for the relation now, a ring for the relation after the gift.
std::vector<ShapeFrameImage> diplom_marks() {
    Canvas now(DIPLOM_MARK, DIPLOM_MARK);
    now.fill_rect(0, 0, DIPLOM_MARK - 1, DIPLOM_MARK - 1, K_BLACK);
    now.fill_rect(1, 1, DIPLOM_MARK - 2, DIPLOM_MARK - 2, K_YELLOW);
    Canvas after(DIPLOM_MARK, DIPLOM_MARK);
    after.frame_rect(0, 0, DIPLOM_MARK - 1, DIPLOM_MARK - 1, K_CYAN);
    after.frame_rect(1, 1, DIPLOM_MARK - 2, DIPLOM_MARK - 2, K_BLACK);
    return {now.frame(), after.frame()};
}

void add_diplomacy_frames(std::vector<ShapeFrameImage>& screens) {
    screens[0] = diplomacy_background();
    // 27, 28, 31 and 32, the log's scroll arrows, are the inventories' page arrows (one picture).
    screens[36] = button("Send", 60, 22);
    screens[45] = button("Chat", 60, 26);
    screens[65] = diplomacy_panel();
    screens[67] = arrow(true, true, 14);
    screens[68] = diplomacy_amount();
    screens[69] = arrow(false, false, 14);
    screens[71] = empty_emblem();
    screens[73] = arrow(true, false, 14);
    screens[74] = arrow(false, true, 14);
    screens[75] = text_line(DIPLOM_PANEL_W, 22);
    screens[76] = text_line(600, 20);
    screens[77] = diplomacy_log();
    screens[SCREENS_CHAT_PRESSED] = pressed("Chat", 60, 26);
    screens[SCREENS_SEND_PRESSED] = pressed("Send", 60, 22);
    screens[SCREENS_CHAT_DISABLED] = disabled_button("Chat", 60, 26);
    static constexpr int EMBLEM_FRAMES[7] = {54, 48, 46, 53, 50, 52, 47};
    for (int r = 0; r < 7; ++r)
        screens[static_cast<size_t>(EMBLEM_FRAMES[r])] = emblem(r, 48, 40);
}

// ---------------------------------------------------------------------------------------------
// The unit information screen: its frames of "shapes\screens.shp" and "shapes\unitinf.shp"

// The map's well on the left (the map draws at 16, 33, 361 x 421, below the name line and the
// gauges), the panel on the right.
ShapeFrameImage unit_info_background() {
    Canvas c(640, 480);
    star_field(c, 71, 700);
    c.frame_rect(15, 32, 377, 454, K_STEEL);
    c.fill_rect(16, 33, 376, 453, K_BLACK);
    panel(c, 385, 0, 639, 479);
    const Font* font = kit_font(2);
    const char* title = "Unit Information";
    c.text(385 + centred_x(255, font, title), 14, font, title, K_WHITE);
    c.fill_rect(422, 28, 601, 28, race_light(2));
    return full_screen(c);
}

// The statistics panel: a well for the title and the two pairs of columns (drawn at 396, 32; the
// title 20 pixels into it, its rule two rows below the title, the columns from 37 down to 349).
ShapeFrameImage unit_info_stats_panel() {
    Canvas c(232, 366);
    panel(c, 0, 0, 231, 365);
    c.bevel(12, 12, 219, 353, K_BLACK, K_BLACK, K_STEEL, true);
    c.frame_rect(13, 13, 218, 352, K_PANEL_EDGE);
    c.fill_rect(14, 14, 217, 351, K_PANEL);
    c.fill_rect(20, 32, 211, 32, race_light(2));
    return c.frame();
}

// The panel behind the picture, the step buttons and OK.
ShapeFrameImage unit_info_decoration() {
    Canvas c(240, 76);
    panel(c, 0, 0, 239, 75);
    return c.frame();
}

// The fields of "shapes\unitinf.shp": the gauges and the name line, each a sunken line tall
// enough for two lines of the label font with two pixels of its black around them.
std::vector<ShapeFrameImage> unit_info_frames() {
    return {title_line(210, 30), title_line(150, 30)};
}

// ---------------------------------------------------------------------------------------------
// The ship information screen: "shapes\shipinf.shp"

// Where the film plays (the screen opens it at 25, 27) and its size in the kit's films.
constexpr int SHIP_FILM_LEFT = 25, SHIP_FILM_TOP = 27, SHIP_FILM_WIDTH = 256, SHIP_FILM_HEIGHT = 192;

ShapeFrameImage ship_info_background() {
    Canvas c(640, 480);
    star_field(c, 83, 700);
    // The film's viewer.
    const int right = SHIP_FILM_LEFT + SHIP_FILM_WIDTH + 3, bottom = SHIP_FILM_TOP + SHIP_FILM_HEIGHT + 3;
    well(c, SHIP_FILM_LEFT - 4, SHIP_FILM_TOP - 4, right, bottom);
    // The title and how the card is used, beside the viewer.
    const Font* font = kit_font(3);
    const Font* big = kit_font(2);
    const int side = right + 6, side_width = 452 - side + 1;
    panel(c, side, SHIP_FILM_TOP - 4, 452, bottom);
    c.text(side + centred_x(side_width, big, "Ship Information"), SHIP_FILM_TOP + 4, big, "Ship Information", K_WHITE);
    c.fill_rect(side + 10, SHIP_FILM_TOP + 18, 442, SHIP_FILM_TOP + 18, race_light(2));
    const char* lines[] = {"Class arrows:", "  the next class", "Tech arrows:", "  the next level",
                           "Emblem:", "  the next race", "Middle button:", "  pause the film"};
    int y = SHIP_FILM_TOP + 30;
    for (const char* line : lines) {
        c.text(side + 8, y, font, line, line[0] == ' ' ? K_SILVER : K_WHITE);
        y += line[0] == ' ' ? 18 : 12;
    }
    // The controls.
    panel(c, 96, 384, 364, 448);
    c.text(106 + centred_x(78, font, "Class"), 434, font, "Class", K_SILVER);
    c.text(252, 414, font, "Tech", K_SILVER);
    // The value panel and the emblem panel are filled by the screen; their frames are drawn here.
    panel(c, 458, 20, 626, 348);
    panel(c, 505, 370, 583, 436);
    c.text(544 - text_width(font, "Race") / 2, 357, font, "Race", K_SILVER);
    return full_screen(c);
}

// An arrow button filling its whole frame; dir: 0 left, 1 right, 2 up, 3 down.
ShapeFrameImage ship_arrow(int width, int height, int dir, bool held) {
    Canvas c(width, height);
    c.bevel(0, 0, width - 1, height - 1, held ? K_PANEL : K_STEEL, K_SILVER, K_BLACK, held);
    const double o = held ? 1.0 : 0.0;
    const double cx = width / 2.0 + o, cy = height / 2.0 + o;
    const double r = std::min(width, height) / 2.0 - 3.0;
    c.paint(cx, cy, r, K_WHITE, [dir](double u, double v) {
        switch (dir) {
        case 0:
            return u > -0.9 && u < 0.7 && std::abs(v) < (u + 0.9) * 0.6;
        case 1:
            return u < 0.9 && u > -0.7 && std::abs(v) < (0.9 - u) * 0.6;
        case 2:
            return v > -0.9 && v < 0.7 && std::abs(u) < (v + 0.9) * 0.6;
        default:
            return v < 0.9 && v > -0.7 && std::abs(u) < (0.9 - v) * 0.6;
        }
    });
    return c.frame();
}

// The middle button: two bars (pause).
ShapeFrameImage ship_pause(bool held) {
    Canvas c(27, 25);
    c.bevel(0, 0, 26, 24, held ? K_PANEL : K_STEEL, K_SILVER, K_BLACK, held);
    const int o = held ? 1 : 0;
    c.fill_rect(9 + o, 7 + o, 11 + o, 17 + o, K_WHITE);
    c.fill_rect(15 + o, 7 + o, 17 + o, 17 + o, K_WHITE);
    return c.frame();
}

std::vector<ShapeFrameImage> ship_info_frames() {
    return {ship_info_background(),      ship_pause(true),           ship_pause(false),
            ship_arrow(21, 35, 1, true),  ship_arrow(21, 35, 1, false), ship_arrow(23, 35, 0, true),
            ship_arrow(23, 35, 0, false), ship_arrow(34, 26, 2, true),  ship_arrow(34, 26, 2, false),
            ship_arrow(34, 22, 3, true),  ship_arrow(34, 22, 3, false)};
}

// The unit information screen's frames of "shapes\screens.shp".
void add_unit_info_frames(std::vector<ShapeFrameImage>& screens) {
    screens[3] = unit_info_background();
    screens[12] = unit_info_decoration();
    screens[13] = button("Next", 60, 22);
    screens[14] = pressed("Next", 60, 22);
    screens[16] = title_line(59, 50);
    screens[18] = button("Prev", 60, 22);
    screens[19] = pressed("Prev", 60, 22);
    screens[72] = unit_info_stats_panel();
}

// The unit inventory and the planet list: their backgrounds, the slots and the selection ring
// that both draw, the experience markers, the detail panels, the page arrows, the space/ground
// switch and the planet list's attack markers, all in "shapes\screens.shp".

constexpr int INVENTORY_SLOT_WIDTH = 60; // a hex cell's picture (59 x 50) with a rim
constexpr int INVENTORY_SLOT_HEIGHT = 54;
// The unit inventory's detail panels end above its page buttons (at 394); the screen draws their
// lines 11 pixels apart.
constexpr int INVENTORY_DETAIL_HEIGHT = 300;

ShapeFrameImage unit_inventory_background() {
    Canvas c(640, 480);
    star_field(c, 61, 650);
    screen_title(c, "Unit Inventory", 8);
    panel(c, 14, 44, 334, 430);
    panel(c, 340, 44, 626, 448);
    const Font* font = kit_font(3);
    c.text(374 + 30, 399, font, "Page", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage planet_list_background() {
    Canvas c(640, 480);
    star_field(c, 67, 650);
    dim_planet(c, 600, 40, 110);
    screen_title(c, "Planet Inventory", 8);
    panel(c, 0, 132, 639, 322);
    const Font* font = kit_font(3);
    c.text(306 + 30, 401, font, "Page", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage inventory_slot() {
    Canvas c(INVENTORY_SLOT_WIDTH, INVENTORY_SLOT_HEIGHT);
    well(c, 0, 0, INVENTORY_SLOT_WIDTH - 1, INVENTORY_SLOT_HEIGHT - 1);
    return c.frame();
}

// A small star: five points, filled gold when earned, a dark outline when not.
ShapeFrameImage experience_marker(bool earned) {
    Canvas c(10, 10);
    c.paint(5.0, 5.2, 5.0, earned ? K_YELLOW : K_DARK_GREY, [](double u, double v) {
        const double a = std::atan2(v, u) + std::numbers::pi / 2, r = std::hypot(u, v);
        const double spike = std::cos(std::fmod(a + 2 * std::numbers::pi, 2 * std::numbers::pi / 5) - std::numbers::pi / 5);
        return r <= 0.45 + 0.55 * std::pow(std::max(spike, 0.0), 8);
    });
    if (!earned) c.put(5, 5, K_MID_GREY);
    return c.frame();
}

ShapeFrameImage detail_panel(int width) {
    const int height = INVENTORY_DETAIL_HEIGHT;
    Canvas c(width, height);
    well(c, 0, 0, width - 1, height - 1);
    return c.frame();
}

// The held look of the inventories' buttons: the bevel inverted at the edges, the label showing.
ShapeFrameImage pressed_edges(int width, int height) {
    Canvas c(width, height);
    c.frame_rect(0, 0, width - 1, height - 1, K_SILVER);
    c.fill_rect(0, 0, width - 1, 0, K_BLACK);
    c.fill_rect(0, 0, 0, height - 1, K_BLACK);
    c.fill_rect(1, 1, width - 2, 1, K_PANEL);
    c.fill_rect(1, 1, 1, height - 2, K_PANEL);
    return c.frame();
}

// The planet list's marker: crossed blades on red for a planet under attack, a calm green ring for
// one at peace. Both leave room for the owner's emblem left of them.
ShapeFrameImage attack_marker(bool attacked) {
    Canvas c(24, 23);
    c.bevel(0, 0, 23, 22, attacked ? K_RED : K_PANEL, K_STEEL, K_BLACK);
    if (attacked) {
        for (int k = 0; k < 13; ++k) {
            c.put(5 + k, 5 + k, K_WHITE);
            c.put(6 + k, 5 + k, K_WHITE);
            c.put(18 - k, 5 + k, K_WHITE);
            c.put(17 - k, 5 + k, K_WHITE);
        }
        c.fill_rect(4, 14, 8, 15, K_YELLOW);
        c.fill_rect(15, 14, 19, 15, K_YELLOW);
    } else {
        c.paint(12.0, 11.5, 7.0, K_TEXT_GREEN, [](double u, double v) {
            const double d = u * u + v * v;
            return d <= 1.0 && d >= 0.45;
        });
    }
    return c.frame();
}

void add_inventory_frames(std::vector<ShapeFrameImage>& screens) {
    screens[4] = unit_inventory_background();
    screens[5] = planet_list_background();
    screens[9] = detail_panel(124);
    screens[10] = detail_panel(64);
    screens[27] = arrow(true, true, 24);
    screens[28] = arrow(true, false, 24);
    screens[31] = arrow(false, true, 24);
    screens[32] = arrow(false, false, 24);
    for (const int f : {57, 58, 63, 64})
        screens[static_cast<size_t>(f)] = inventory_slot();
    screens[78] = pressed_edges(60, 22);
    screens[79] = text_line(400, 20);
    screens[80] = button("Space", 60, 22);
    screens[82] = attack_marker(true);
    screens[83] = attack_marker(false);
    screens[84] = ring(INVENTORY_SLOT_WIDTH, INVENTORY_SLOT_HEIGHT, K_YELLOW);
    screens[85] = inventory_slot();
    screens[86] = button("Ground", 60, 22);
    screens[88] = experience_marker(true);
    screens[89] = experience_marker(false);
}

} // namespace

bool write_purchase_data() {
    std::vector<ShapeFrameImage> purch;
    for (int f = 0; f < 16; ++f)
        purch.push_back(numbered(f));
    purch[0] = level_arrows(-1);
    purch[1] = level_arrows(1);
    purch[2] = level_arrows(0);
    purch[3] = purchase_row(K_STEEL, K_PANEL);
    purch[4] = scroll_arrows(1);
    purch[5] = scroll_arrows(-1);
    purch[6] = scroll_arrows(0);
    // The chosen row: a yellow edge and a lighter plate, still dark enough under the row's
    // tech-level digit.
    purch[7] = purchase_row(K_YELLOW, K_PANEL_EDGE);
    purch[12] = plain_panel(117, 190);
    purch[13] = plain_panel(60, 190);
    purch[14] = purchase_row(K_DARK_GREY, K_BLACK);
    purch[15] = text_line(300, 16);
    return write_data_file("shapes\\purch.shp", build_shape_file(purch));
}

// The landing screen, "shapes\\landing.shp": the planet's frame on the left; on the right the
// emblem field, the overview button, the cargo grid with its arrows, the capacity line and the
// statistics columns. Every frame has the size the screen's widget table places it by.
namespace {

constexpr int LANDING_SLOT_W = 60, LANDING_SLOT_H = 44;

ShapeFrameImage landing_background() {
    Canvas c(640, 480);
    star_field(c, 61, 500);
    well(c, 12, 24, 381, 458);
    panel(c, 386, 0, 639, 479);
    well(c, 410, 1, 473, 65);
    // The overview button: a small picture of a map under its word.
    c.bevel(528, 7, 577, 56, K_STEEL, K_SILVER, K_BLACK);
    c.fill_rect(533, 12, 572, 40, K_BLACK);
    for (int k = 0; k < 9; ++k)
        c.put(536 + (k * 17) % 33, 15 + (k * 11) % 22, race_light(k % 7));
    c.frame_rect(533, 12, 572, 40, K_PANEL_EDGE);
    const Font* font = kit_font(3);
    c.text(528 + centred_x(50, font, "Map"), 44, font, "Map", K_WHITE);
    c.text(422, 70, font, "Cargo", K_SILVER);
    return full_screen(c);
}

ShapeFrameImage landing_slot(bool selected) {
    Canvas c(LANDING_SLOT_W, LANDING_SLOT_H);
    c.bevel(0, 0, LANDING_SLOT_W - 1, LANDING_SLOT_H - 1, K_BLACK, selected ? K_YELLOW : K_STEEL, K_BLACK, true);
    if (selected) c.frame_rect(1, 1, LANDING_SLOT_W - 2, LANDING_SLOT_H - 2, K_YELLOW);
    return c.frame();
}

// The two cargo arrows as one picture: up over down; held: 1 the up arrow, -1 the down arrow.
ShapeFrameImage landing_arrows(int held) {
    Canvas c(40, 54);
    panel(c, 0, 0, 39, 53);
    arrow_at(c, 9, 5, true, held == 1, 22);
    arrow_at(c, 9, 30, false, held == -1, 22);
    return c.frame();
}

} // namespace

bool write_landing_data() {
    std::vector<ShapeFrameImage> landing;
    for (int f = 0; f < 12; ++f)
        landing.push_back(numbered(f));
    landing[0] = landing_background();
    landing[1] = plain_panel(150, 162);
    landing[2] = plain_panel(76, 162);
    landing[3] = landing_slot(false);
    landing[4] = landing_slot(true);
    // The unit line holds two lines of text (name, then class and strength) 12 pixels apart.
    landing[5] = text_line(250, 24);
    landing[6] = text_line(140, 24);
    landing[7] = ring(60, 46, K_PANEL);
    landing[8] = landing_arrows(0);
    landing[9] = landing_arrows(-1);
    landing[10] = landing_arrows(1);
    landing[11] = text_line(190, 16);
    return write_data_file("shapes\\landing.shp", build_shape_file(landing));
}

void add_screens_frames(std::vector<ShapeFrameImage>& screens) {
    if (screens.size() < static_cast<size_t>(SCREENS_FRAME_COUNT)) return;
    screens[2] = summary_background();
    screens[6] = title_background();
    screens[7] = casualty_background();
    screens[8] = button("Exit", 60, 22);
    screens[11] = button("Losses", 56, 22);
    screens[20] = ring(60, 26, K_YELLOW);
    screens[21] = button("Economy", 56, 22);
    screens[22] = ring(60, 26, K_PANEL);
    screens[23] = button("Forces", 56, 22);
    screens[30] = pressed("Exit", 60, 22);
    screens[40] = button("Exit", 60, 22);
    screens[29] = button("Credits", 60, 22);
    screens[33] = pressed("Credits", 60, 22);
    screens[43] = logo_box();
    screens[55] = text_line(280, 22);
    screens[56] = title_picture();
    screens[59] = plain_panel(120, 226);
    screens[60] = plain_panel(140, 226);
    screens[61] = plain_panel(140, 226);
    screens[66] = title_panel(360, 22);
    screens[1] = purchase_background();
    screens[17] = pressed("Exit", 60, 22);
    screens[62] = info_header();
    screens[87] = button("Overview", 60, 22);
    add_diplomacy_frames(screens);
    add_unit_info_frames(screens);
    add_inventory_frames(screens);
}

// ---------------------------------------------------------------------------------------------
// The network set-up and race-slot screens' frames of "shapes\screens2.shp"

namespace {

// A raised button face with an optional picture on its left and a label.
ShapeFrameImage list_face(const char* label, int kind) {
    constexpr int W = 180, H = 40;
    Canvas c(W, H);
    c.bevel(0, 0, W - 1, H - 1, K_STEEL, K_SILVER, K_BLACK);
    c.frame_rect(1, 1, W - 2, H - 2, K_PANEL_EDGE);
    if (kind == 1) {
        // Two machines joined by a cable.
        c.fill_rect(10, 11, 23, 21, K_PANEL);
        c.frame_rect(10, 11, 23, 21, K_WHITE);
        c.fill_rect(32, 11, 45, 21, K_PANEL);
        c.frame_rect(32, 11, 45, 21, K_WHITE);
        c.fill_rect(16, 22, 17, 28, K_WHITE);
        c.fill_rect(38, 22, 39, 28, K_WHITE);
        c.fill_rect(16, 28, 39, 29, K_YELLOW);
    } else if (kind == 2) {
        // A telephone handset.
        c.fill_rect(12, 14, 42, 17, K_WHITE);
        c.fill_rect(12, 14, 17, 26, K_WHITE);
        c.fill_rect(37, 14, 42, 26, K_WHITE);
    }
    if (label) {
        const Font* font = kit_font(3);
        const int left = kind ? 56 : 0;
        const int x = kind ? left : centred_x(W, font, label);
        c.text(x, (H - font_height(font)) / 2, font, label, K_WHITE);
    }
    return c.frame();
}

// A lamp: lit green for a taken slot, dark for a free one, with its word.
ShapeFrameImage slot_lamp(bool taken) {
    Canvas c(40, 32);
    panel(c, 0, 0, 39, 31);
    c.paint(20, 11, 6.0, K_BLACK, [](double u, double v) { return u * u + v * v < 1.0; });
    c.paint(20, 11, 4.5, taken ? K_YELLOW : K_DARK_GREY, [](double u, double v) { return u * u + v * v < 1.0; });
    const Font* font = kit_font(3);
    const char* word = taken ? "Taken" : "Free";
    c.text(centred_x(40, font, word), 19, font, word, taken ? K_WHITE : K_SILVER);
    return c.frame();
}

// A labelled plate for the human and computer marks.
ShapeFrameImage mark_plate(const char* word) {
    Canvas c(52, 32);
    panel(c, 0, 0, 51, 31);
    const Font* font = kit_font(3);
    c.text(centred_x(52, font, word), (32 - font_height(font)) / 2, font, word, K_SILVER);
    return c.frame();
}

ShapeFrameImage net_background(int left, int top, int right, int bottom, uint32_t seed) {
    Canvas c(640, 480);
    star_field(c, seed, 600);
    panel(c, left, top, right, bottom);
    return full_screen(c);
}

// A race's emblem in a sunken square: every icon has the full size, so the row beside it stands
// where the layout puts it whichever race is shown.
ShapeFrameImage race_icon(int race) {
    Canvas c(36, 36);
    well(c, 0, 0, 35, 35);
    paint_race_emblem(c, race, 18.0, 18.0, 14.5);
    return c.frame();
}

ShapeFrameImage choice_box(bool chosen) {
    Canvas c(20, 20);
    well(c, 0, 0, 19, 19);
    if (chosen) c.paint(10, 10, 5.5, K_YELLOW, [](double u, double v) { return u * u + v * v < 1.0; });
    return c.frame();
}

void add_net_screens_frames(std::vector<ShapeFrameImage>& second) {
    second[2] = net_background(126, 26, 574, 462, 71);
    second[4] = net_background(118, 64, 522, 430, 73);
    second[14] = text_line(340, 20);
    second[16] = list_face("IPX", 1);
    second[17] = list_face("Modem", 2);
    second[20] = list_face("TCP/IP", 1);
    second[21] = list_face(nullptr, 0);
    second[31] = ring(180, 40, K_YELLOW);
    second[34] = number_box(36, 36);
    second[35] = caption("Join Existing Game", 150, 28);
    second[37] = caption("Name of the new game", 150, 18);
    second[38] = choice_box(false);
    second[39] = caption("Create New Game", 150, 28);
    second[40] = text_line(150, 30);
    second[41] = choice_box(true);
    second[45] = mark_plate("Human");
    second[46] = mark_plate("Comp.");
    second[47] = slot_lamp(true);
    second[49] = text_line(160, 32);
    second[50] = slot_lamp(false);
    second[53] = ring(52, 32, K_YELLOW);
    second[60] = title_panel(312, 24);
    static constexpr int RACE_ICONS[7] = {19, 15, 9, 26, 28, 23, 11};
    for (int r = 0; r < 7; ++r)
        second[static_cast<size_t>(RACE_ICONS[r])] = race_icon(r);
}

} // namespace

bool write_screens_data() {
    std::vector<ShapeFrameImage> second;
    for (int f = 0; f < SCREENS2_FRAME_COUNT; ++f)
        second.push_back(numbered(f));
    second[3] = orders_background();
    second[5] = backdrop();
    second[6] = plain_panel(370, 278);
    second[43] = ring(60, 60, K_YELLOW);
    second[57] = title_panel(258, 40);
    second[59] = text_line(570, 20);
    static constexpr int ORDERS_EMBLEMS[7] = {22, 36, 13, 18, 32, 27, 42};
    for (int r = 0; r < 7; ++r)
        second[static_cast<size_t>(ORDERS_EMBLEMS[r])] = emblem_plate(r, 60, 60);
    second[1] = save_load_background();
    second[10] = text_line(100, 17);
    second[12] = text_line(140, 17);
    second[29] = slot_button(false);
    second[33] = slot_button(true);
    second[48] = button("Cancel", 80, 22);
    second[51] = button("Load", 80, 22);
    second[52] = button("Save", 80, 22);
    second[55] = ring(80, 22, K_YELLOW);
    add_net_screens_frames(second);
    add_chat_frames(second);
    bool ok = write_data_file("shapes\\screens2.shp", build_shape_file(second));

    std::vector<ShapeFrameImage> battles(BATTLES_FRAME_COUNT);
    battles[0] = battles_background();
    battles[1] = scenario_row(true);
    battles[2] = scenario_row(false);
    battles[3] = button("Computer", 70, 18);
    battles[4] = marker();
    battles[5] = button("Human", 70, 18);
    battles[6] = button("RPs Only", 80, 22);
    battles[7] = page_button("Prev", false);
    battles[8] = page_button("Prev", true);
    battles[9] = button("Load", 80, 22);
    battles[10] = scale();
    battles[11] = page_button("Next", false);
    battles[12] = page_button("Next", true);
    battles[13] = button("Network", 80, 22);
    battles[14] = button("War Setup", 80, 22);
    battles[15] = button("Exit", 80, 22);
    battles[16] = title_panel(268, 38);
    battles[17] = button("Begin", 80, 22);
    battles[18] = arrow(true, false, 20);
    battles[19] = arrow(true, true, 20);
    battles[20] = ring(60, 40, K_YELLOW);
    battles[21] = ring(72, 20, K_YELLOW);
    battles[22] = ring(80, 22, K_YELLOW);
    battles[23] = plain_panel(268, 296);
    battles[24] = arrow(false, false, 20);
    battles[25] = arrow(false, true, 20);
    battles[26] = text_line(60, 40);
    battles[27] = text_line(570, 20);
    static constexpr int BATTLES_EMBLEMS[7] = {30, 33, 32, 31, 29, 28, 34};
    for (int r = 0; r < 7; ++r)
        battles[static_cast<size_t>(BATTLES_EMBLEMS[r])] = emblem(r, 40, 34);
    ok = write_data_file("shapes\\battles.shp", build_shape_file(battles)) && ok;

    std::vector<ShapeFrameImage> wars;
    for (int f = 0; f < WARS_FRAME_COUNT; ++f)
        wars.push_back(numbered(f));
    wars[0] = war_setup_background();
    wars[1] = button("Network", 90, 24);
    wars[2] = step_scale(5);
    wars[3] = step_scale(4);
    wars[5] = button("Computer", 54, 15);
    wars[6] = race_row();
    wars[8] = spinner_box(95, 35, nullptr, "turns");
    wars[9] = arrow(true, true, 12);
    wars[10] = arrow(true, false, 12);
    wars[11] = marker();
    wars[12] = number_box(26, 18);
    wars[13] = button("Human", 54, 15);
    wars[14] = arrow(false, true, 12);
    wars[15] = arrow(false, false, 12);
    wars[17] = ring(54, 15, K_YELLOW);
    wars[18] = step_scale(6);
    wars[19] = radio(true);
    wars[20] = caption("Planet Density", 100, 14);
    wars[21] = caption("Space Map Size", 100, 14);
    wars[22] = ring(90, 24, K_YELLOW);
    wars[23] = button("Battles", 90, 24);
    wars[25] = radio(false);
    wars[26] = button("Begin War", 90, 24);
    wars[27] = diplomacy_picture();
    wars[28] = button("On", 40, 22);
    wars[29] = button("Off", 40, 22);
    wars[30] = spinner_box(80, 35, "AI", nullptr);
    wars[31] = caption("Ground Tech Level", 130, 14);
    wars[32] = caption("Space Tech Level", 130, 14);
    wars[33] = caption("Starting Experience", 130, 14);
    wars[34] = ring(40, 22, K_YELLOW);
    wars[35] = text_line(530, 20);
    ok = write_data_file("shapes\\wars.shp", build_shape_file(wars)) && ok;
    ok = write_data_file("shapes\\casual.shp", build_shape_file(casualty_frames())) && ok;
    ok = write_data_file("shapes\\diplom.shp", build_shape_file(diplom_marks())) && ok;
    ok = write_data_file("shapes\\unitinf.shp", build_shape_file(unit_info_frames())) && ok;
    ok = write_data_file("shapes\\shipinf.shp", build_shape_file(ship_info_frames())) && ok;
    return ok;
}

} // namespace mkdata
