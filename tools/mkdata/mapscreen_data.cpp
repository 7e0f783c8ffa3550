// The main map screen's pictures: "shapes\tacscr.shp" (the screen's background with the boxes of
// its fields, the pressed and empty command slots and the command icons with their greyed looks)
// and "shapes\hexcol.shp" (a hex filled with each race's colour, for the strategic overview).
#include <cmath>
#include <string>

#include "shell/fonts.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"

namespace mkdata {

namespace {

constexpr int CELL_W = 59;
constexpr int CELL_H = 50;
constexpr int SLOT_W = 59, SLOT_H = 29;
constexpr int ICON_W = 55, ICON_H = 25;
// Icons: frames 5..63; the greyed look of icon f is frame f + GREYED_OFFSET.
constexpr int FIRST_ICON = 5, LAST_ICON = 63, GREYED_OFFSET = 62;
constexpr int ON_ICON = 64, OFF_ICON = 65;
// Set Path, which confirms a planned route, beside them; past the greyed icons, Set Path greyed and
// Cancel Nav (which Cancel Path shares).
constexpr int SET_PATH_ICON = 66;
constexpr int CANCEL_NAV_ICON = 126, SET_PATH_GREYED_ICON = 127;

bool in_hex(int x, int y) {
    const double dy = std::fabs(y + 0.5 - CELL_H / 2.0);
    if (dy > CELL_H / 2.0) return false;
    const double slant = 15.0 * dy / (CELL_H / 2.0);
    return x + 0.5 >= slant && x + 0.5 <= CELL_W - slant;
}

// A sunken field box around a field's rectangle.
void field_box(Canvas& c, int x, int y, int w, int h) {
    c.bevel(x - 1, y - 1, x + w, y + h, K_BLACK, K_PANEL_EDGE, K_SILVER, true);
}

ShapeFrameImage background() {
    Canvas c(640, 480, K_PANEL);
    c.bevel(0, 0, 639, 479, K_PANEL, K_SILVER, K_BLACK);
    // The map's well and its rule in the panel colour.
    c.bevel(22, 26, 536, 428, K_BLACK, K_PANEL_EDGE, K_SILVER, true);
    field_box(c, 54, 4, 144, 17);
    field_box(c, 207, 4, 146, 17);
    field_box(c, 358, 4, 160, 17);
    // The fields below the map hold two lines of text from 5 pixels into their 27 rows: their boxes
    // reach two rows further down, so that a letter that hangs below the line (a "y") never
    // touches the box's bottom edge.
    field_box(c, 24, 432, 166, 29);
    field_box(c, 191, 432, 130, 29);
    field_box(c, 320, 432, 216, 29);
    // The command column: its title box and the well of the twelve slots.
    c.bevel(541, 12, 632, 50, K_PANEL, K_SILVER, K_BLACK);
    c.bevel(541, 83, 604, 85 + 12 * 28 + 2, K_BLACK, K_PANEL_EDGE, K_SILVER, true);
    const Font* font = kit_font(3);
    c.text(8, 8, font, "RP", K_TEXT);
    return c.frame();
}

ShapeFrameImage pressed_slot() {
    Canvas c(SLOT_W, SLOT_H);
    c.bevel(0, 0, SLOT_W - 1, SLOT_H - 1, K_PANEL, K_BLACK, K_SILVER, true);
    return c.frame();
}

ShapeFrameImage empty_slot() {
    Canvas c(ICON_W, ICON_H);
    c.bevel(0, 0, ICON_W - 1, ICON_H - 1, K_DARK_GREY, K_MID_GREY, K_BLACK);
    return c.frame();
}

// The word on each command icon the panel shows (by frame); an icon the panel does not use keeps
// its number.
const char* icon_word(int frame) {
    switch (frame) {
    case 5:
        return "Options";
    case 6:
        return "Map";
    case 7:
        return "Skimmers";
    case 8:
        return "Grid";
    case 9:
        return "Space";
    case 10:
    case 26:
        return "Disband";
    case 11:
        return "End Turn";
    case 12:
        return "Main";
    case 13:
    case 40:
        return "Fast";
    case 15:
        return "Supply";
    case 16:
        return "Music";
    case 17:
        return "Sound";
    case 18:
        return "Labels";
    case 19:
        return "AI Moves";
    case 20:
        return "Files";
    case 21:
        return "Navigate";
    case 22:
    case 42:
        return "Replace";
    case 23:
    case 43:
        return "Elite";
    case 24:
    case 44:
        return "Upgrade";
    case 25:
        return "Repair";
    case 27:
        return "Name";
    case 28:
        return "Examine";
    case 29:
    case 39:
        return "Next";
    case 30:
        return "Exit";
    case 31:
        return "Save";
    case 32:
        return "Load";
    case 33:
        return "Battles";
    case 34:
    case 41:
        return "Previous";
    case 37:
        return "Ships";
    case 38:
        return "Buy";
    case 46:
        return "Undo";
    case 47:
        return "Wars";
    case 49:
        return "Planets";
    case 51:
        return "Land";
    case 52:
        return "Ground";
    case 54:
        return "Stats";
    case 55:
        return "Up";
    case 56:
        return "Down";
    case 57:
        return "Diplomacy";
    case 58:
        return "Planet";
    case 60:
        return "Units";
    case 62:
        return "No";
    case 63:
        return "Yes";
    case 64:
        return "On";
    case 65:
        return "Off";
    case SET_PATH_ICON:
    case SET_PATH_GREYED_ICON:
        return "Set Path";
    case CANCEL_NAV_ICON:
        return "Cancel";
    default:
        return nullptr;
    }
}

// A command icon: a raised button with the command's word (or the frame's number) as the label;
// greyed ones in mid grey.
ShapeFrameImage icon(int number, bool greyed) {
    Canvas c(ICON_W, ICON_H);
    c.bevel(0, 0, ICON_W - 1, ICON_H - 1, K_STEEL, K_SILVER, K_BLACK);
    const Font* font = kit_font(3);
    const char* word = icon_word(number);
    std::string label = word ? word : std::to_string(number);
    if (text_width(font, label.c_str()) > ICON_W - 4) label = std::to_string(number);
    c.text((ICON_W - text_width(font, label.c_str())) / 2, (ICON_H - font_height(font)) / 2, font, label.c_str(),
           greyed ? K_MID_GREY : K_WHITE);
    return c.frame();
}

ShapeFrameImage filler() {
    Canvas c(1, 1, K_BLACK);
    return c.frame();
}

ShapeFrameImage race_hex(int race) {
    Canvas c(CELL_W, CELL_H);
    const uint8_t dark = static_cast<uint8_t>(K_RACE_BASE + 2 * race), light = static_cast<uint8_t>(dark + 1);
    for (int y = 0; y < CELL_H; ++y)
        for (int x = 0; x < CELL_W; ++x)
            if (in_hex(x, y)) c.put(x, y, (x + y) % 6 == 0 ? light : dark);
    return c.frame();
}

} // namespace

bool write_mapscreen_data() {
    std::vector<ShapeFrameImage> tacscr(SET_PATH_GREYED_ICON + 1, filler());
    tacscr[0] = background();
    tacscr[3] = pressed_slot();
    tacscr[4] = empty_slot();
    for (int f = FIRST_ICON; f <= LAST_ICON; ++f) {
        tacscr[static_cast<size_t>(f)] = icon(f, false);
        tacscr[static_cast<size_t>(f + GREYED_OFFSET)] = icon(f, true);
    }
    // The volume menus' On and Off and Set Path, between the last icon and the first greyed one.
    for (int f : {ON_ICON, OFF_ICON, SET_PATH_ICON, CANCEL_NAV_ICON})
        tacscr[static_cast<size_t>(f)] = icon(f, false);
    tacscr[SET_PATH_GREYED_ICON] = icon(SET_PATH_GREYED_ICON, true);
    bool ok = write_data_file("shapes\\tacscr.shp", build_shape_file(tacscr));
    std::vector<ShapeFrameImage> colours;
    for (int r = 0; r < 7; ++r)
        colours.push_back(race_hex(r));
    ok = write_data_file("shapes\\hexcol.shp", build_shape_file(colours)) && ok;
    return ok;
}

} // namespace mkdata
