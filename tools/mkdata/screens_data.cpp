// The front-end screens' art: the frames of the common screens file that the title, film and turn
// summary screens use, and the whole of "shapes\screens2.shp" (backdrop, orders screen) and
// "shapes\battles.shp" (the Battles screen). Every frame has the size the screens' layout needs:
// the widgets are placed relative to one another from these sizes.
#include <algorithm>
#include <cmath>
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

ShapeFrameImage title_background() {
    Canvas c(640, 480);
    star_field(c, 7, 900);
    dim_planet(c, 560, 560, 300);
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
    c.text(306, 235, font, "51%", K_WHITE);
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
    second[8] = text_line(332, 34);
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
    const Font* font = kit_font(3);
    // The names stand between the two lamps; a name that does not fit there takes its short form.
    static const char* const NAMES[7] = {"Vevozor", "Dragonian", "Fleet", "Hressa", "Vidiziv", "Schleinel", "Xritra"};
    static const char* const SHORT[7] = {"Vevoz", "Dragon", "Fleet", "Hressa", "Vidiz", "Schlein", "Xritra"};
    constexpr int NAME_LEFT = 283 + CASUALTY_LAMP_WIDTH + 2, NAME_WIDTH = 341 - 2 - NAME_LEFT;
    for (int i = 0; i < 7; ++i) {
        const int race = CASUALTY_LAMP_RACES[i];
        const int top = 12 + i * CASUALTY_LAMP_STEP;
        const char* name = text_width(font, NAMES[race]) <= NAME_WIDTH ? NAMES[race] : SHORT[race];
        const int x = NAME_LEFT + (NAME_WIDTH - text_width(font, name)) / 2;
        c.text(x, top + CASUALTY_LAMP_HEIGHT / 2 - font_height(font) / 2, font, name, race_light(race));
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
    purch[7] = purchase_row(K_YELLOW, K_STEEL);
    purch[12] = plain_panel(117, 190);
    purch[13] = plain_panel(60, 190);
    purch[14] = purchase_row(K_DARK_GREY, K_BLACK);
    purch[15] = text_line(300, 14);
    return write_data_file("shapes\\purch.shp", build_shape_file(purch));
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
}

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
    return ok;
}

} // namespace mkdata
