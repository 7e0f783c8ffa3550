/*
 * Runs the set-up of a random war: a table of widgets is laid out once, and clicks on it edit the
 * war set-up held in the game state. A press changes a choice at once, or, for the spinners and
 * the three command buttons, stores a release action that runs when the mouse button goes up.
 * Markers, chosen radios, control marks and race logos are painted over the widgets, so they are
 * painted again after a full draw. On entry the values are repaired before anything is shown.
 * Begin War hands the set-up to the world builder, and a failure brings this screen back with the
 * reason.
 */
#include "screens/war_setup_screen.h"

#include <array>
#include <cstdio>
#include <string>
#include <type_traits>

#include "rules/war_start.h"
#include "rules/world_reset.h"
#include "screens/net_setup_screen.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/popup.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

constexpr uint8_t INK_NUMBER = 243;
constexpr uint8_t INK_HELP = 242;
constexpr uint16_t BUTTON = WH_PRESS | WH_HOVER;

// The four spinners: their widgets, the field each edits and its bounds.
struct Spinner {
    // Widget indexes of the two arrows and the number box. A press is matched to its spinner by
    // index, not by command value.
    int up, down, number;
    int32_t WarSetup::*field;
    // Both bounds can be reached: a step that would pass one is ignored and does not wrap round.
    int32_t minimum, maximum;
};
// The order here is also the order of the screen's number buffers: entry k prints into numbers[k].
constexpr Spinner SPINNERS[4] = {
    {WW_AI_UP, WW_AI_DOWN, WW_AI_NUMBER, &WarSetup::random_ai_players, 0, 5},
    {WW_GROUND_TURNS_UP, WW_GROUND_TURNS_DOWN, WW_GROUND_TURNS_NUMBER, &WarSetup::ground_turns_per_space_turn, 5, 25},
    {WW_SPACE_TECH_TURNS_UP, WW_SPACE_TECH_TURNS_DOWN, WW_SPACE_TECH_TURNS_NUMBER, &WarSetup::space_turns_per_tech, 1,
     15},
    {WW_GROUND_TECH_TURNS_UP, WW_GROUND_TECH_TURNS_DOWN, WW_GROUND_TECH_TURNS_NUMBER, &WarSetup::ground_turns_per_tech,
     1, 15},
};

// The five scales beside the races' RP scales: their picture widget, first area, area count and
// the field their marker shows.
struct Scale {
    // The areas are consecutive widgets from first, so an area's position is its index less first,
    // and count stops the search before the next widgets.
    int scale, first, count;
    int32_t WarSetup::*field;
};
// The RP scales are not in this list because their value is an element of the per-race RP array,
// which a plain int32_t member pointer cannot name.
constexpr Scale SCALES[5] = {
    {WW_DENSITY_SCALE, WW_FIRST_DENSITY, 5, &WarSetup::density},
    {WW_MAP_SIZE_SCALE, WW_FIRST_MAP_SIZE, 5, &WarSetup::mapsize},
    {WW_EXPERIENCE_SCALE, WW_FIRST_EXPERIENCE, 5, &WarSetup::starting_exp},
    {WW_SPACE_TECH_SCALE, WW_FIRST_SPACE_TECH, 6, &WarSetup::space_start_tech},
    {WW_GROUND_TECH_SCALE, WW_FIRST_GROUND_TECH, 4, &WarSetup::ground_start_tech},
};

constexpr WidgetSpec picture(int32_t value, int16_t layout, int16_t ref, int16_t x, int16_t y, int16_t frame,
                             uint16_t handlers = WH_NONE) {
    // The ref is the table index of the widget the place is measured from. Each relative widget in
    // this table refers to one that stands earlier in it.
    return {.value = value,
            .layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .shape = WARS_SHAPES,
            .frame = frame,
            .handlers = handlers,
            .no_clear = 1};
}
constexpr WidgetSpec area(int32_t value, int16_t layout, int16_t ref, int16_t x, int16_t y, int16_t width,
                          int16_t height, uint16_t handlers = BUTTON) {
    // An area names no shape file or frame, so it needs its own width and height. What is seen
    // there is painted separately, as a scale's picture or a radio.
    return {.value = value,
            .layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .handlers = handlers,
            .no_clear = 1};
}
constexpr WidgetSpec number(int32_t value, int16_t ref, int16_t text_dx) {
    // Placed from the spinner's up arrow, not from its label. The text is left unset here and is
    // filled in by print_numbers.
    return {.value = value,
            .layout = LAYOUT_RIGHT_OF,
            .ref = ref,
            .x = 7,
            .y = 5,
            .shape = WARS_SHAPES,
            .frame = WF_NUMBER,
            .handlers = WH_HOVER,
            .no_clear = 1,
            .font = WF_FONT3,
            .colour = INK_NUMBER,
            .text_dx = text_dx,
            .text_dy = 3};
}

// Appends a spinner's up, down and number widgets relative to its label.
template <size_t N>
void spinner(std::array<WidgetSpec, N>& t, int& i, int label, int32_t up_value, int16_t dx, int16_t dy,
             int16_t text_dx) {
    // The down arrow and the number both refer to the up arrow, so its index is kept before i
    // moves on. The command values must be consecutive: up, down, number.
    const int up = i;
    t[i++] = picture(up_value, LAYOUT_OFFSET, static_cast<int16_t>(label), dx, dy, WF_UP, WH_PRESS);
    t[i++] = picture(up_value + 1, LAYOUT_BELOW, static_cast<int16_t>(up), 0, 7, WF_DOWN, WH_PRESS);
    t[i++] = number(up_value + 2, static_cast<int16_t>(up), text_dx);
}

// Appends a scale's areas, 14 x 12 each, 14 pixels apart, starting 2 left of the scale.
template <size_t N> void scale_areas(std::array<WidgetSpec, N>& t, int& i, int scale, int32_t value, int count) {
    // The areas of one scale share a single command value, so only the widget's index tells which
    // was clicked. Offsets run -2, 12, 26 and so on, leaving no gap between neighbours.
    for (int k = 0; k < count; ++k)
        t[i++] = area(value, LAYOUT_OFFSET, static_cast<int16_t>(scale), static_cast<int16_t>(14 * k - 2), 0, 14, 12);
}

// The screen's 123 widgets; every picture but the background is drawn without clearing its
// rectangle.
std::array<WidgetSpec, WARS_WIDGET_COUNT> make_table() {
    // An entry's position in the table is its widget index. The order must therefore match the WW_
    // constants and the literal refs below (8, 12, 16, 33 and so on); a widget inserted in the
    // middle shifts all that follow.
    std::array<WidgetSpec, WARS_WIDGET_COUNT> t{};
    int i = 0;
    // The background is the one widget with a release handler. The widget that was pressed is
    // remembered in wars_pending, so the release need not name it.
    t[i++] = {.shape = WARS_SHAPES, .frame = WF_BACKGROUND, .handlers = WH_RELEASE};
    t[i++] = {.x = 58,
              .y = 452,
              .shape = WARS_SHAPES,
              .frame = WF_HELP_LINE,
              .no_clear = 1,
              .font = WF_FONT3,
              .colour = INK_HELP,
              .text_dx = 5,
              .text_dy = 4,
              .clip_text = 1};
    t[i++] = picture(WC_BEGIN_WAR, LAYOUT_ABSOLUTE, 0, 529, 405, WF_BEGIN_WAR, BUTTON);
    t[i++] = picture(WC_BATTLES, LAYOUT_ABSOLUTE, 0, 307, 406, WF_BATTLES, BUTTON);
    t[i++] = picture(WC_NETWORK, LAYOUT_ABSOLUTE, 0, 405, 406, WF_NETWORK, BUTTON);
    t[i++] = picture(WC_DIPLOMACY_ON, LAYOUT_ABSOLUTE, 0, 297, 282, WF_DIPLOMACY_ON, BUTTON);
    t[i++] = picture(WC_DIPLOMACY_OFF, LAYOUT_ABSOLUTE, 0, 376, 282, WF_DIPLOMACY_OFF, BUTTON);
    t[i++] = picture(WC_DIPLOMACY_PICTURE, LAYOUT_ABSOLUTE, 0, 339, 281, WF_DIPLOMACY_PICTURE, WH_HOVER);
    t[i++] = picture(WC_AI_LABEL, LAYOUT_ABSOLUTE, 0, 317, 334, WF_AI_LABEL, WH_HOVER);                // 8
    spinner(t, i, 8, WC_AI_UP, 30, 2, 5);                                                              // 9..11
    t[i++] = picture(WC_GROUND_TURNS_LABEL, LAYOUT_ABSOLUTE, 0, 535, 44, WF_SPINNER_LABEL, WH_HOVER);  // 12
    // The turn counts have two digits: they stand 7 pixels into their boxes, clear of the edges.
    spinner(t, i, 12, WC_GROUND_TURNS_UP, 2, 2, 7);                                                    // 13..15
    t[i++] = picture(WC_SPACE_TECH_TURNS_LABEL, LAYOUT_BELOW, 12, 0, 26, WF_SPINNER_LABEL, WH_HOVER);  // 16
    spinner(t, i, 16, WC_SPACE_TECH_TURNS_UP, 2, 2, 7);                                                // 17..19
    t[i++] = picture(WC_GROUND_TECH_TURNS_LABEL, LAYOUT_BELOW, 16, 2, 22, WF_SPINNER_LABEL, WH_HOVER); // 20
    spinner(t, i, 20, WC_GROUND_TECH_TURNS_UP, 2, 2, 7);                                               // 21..23
    // The radio choices' captions (24..27) and the radios (28..31).
    constexpr int16_t CAPTION_PLACES[4][2] = {{306, 227}, {371, 227}, {306, 171}, {371, 171}};
    // Both loops count up from one command value, so the four captions and the four radios each
    // need consecutive values in the order of their places.
    for (int k = 0; k < 4; ++k)
        t[i++] = area(WC_GENOCIDE_OFF_CAPTION + k, LAYOUT_ABSOLUTE, 0, CAPTION_PLACES[k][0], CAPTION_PLACES[k][1], 28,
                      22, WH_HOVER);
    constexpr int16_t RADIO_PLACES[4][2] = {{337, 232}, {354, 232}, {337, 176}, {354, 176}};
    for (int k = 0; k < 4; ++k)
        t[i++] = area(WC_GENOCIDE_OFF + k, LAYOUT_ABSOLUTE, 0, RADIO_PLACES[k][0], RADIO_PLACES[k][1], 13, 13);
    t[i++] = picture(WC_DENSITY_CAPTION, LAYOUT_ABSOLUTE, 0, 319, 40, WF_DENSITY_CAPTION, WH_HOVER); // 32
    t[i++] = picture(0, LAYOUT_BELOW, 32, 0, 0, WF_SCALE_FIVE);                                      // 33
    scale_areas(t, i, 33, WC_DENSITY, 5);
    t[i++] = picture(WC_MAP_SIZE_CAPTION, LAYOUT_BELOW, 33, 0, 15, WF_MAP_SIZE_CAPTION, WH_HOVER); // 39
    t[i++] = picture(0, LAYOUT_BELOW, 39, 0, 0, WF_SCALE_FIVE);                                    // 40
    scale_areas(t, i, 40, WC_MAP_SIZE, 5);
    t[i++] = picture(WC_EXPERIENCE_CAPTION, LAYOUT_ABSOLUTE, 0, 463, 321, WF_EXPERIENCE_CAPTION, WH_HOVER); // 46
    t[i++] = picture(0, LAYOUT_BELOW, 46, 0, 0, WF_SCALE_FIVE);                                             // 47
    scale_areas(t, i, 47, WC_EXPERIENCE, 5);
    // Four pixels below the ground turns per tech level box, which ends at 196.
    t[i++] = picture(WC_SPACE_TECH_CAPTION, LAYOUT_ABSOLUTE, 0, 473, 201, WF_SPACE_TECH_CAPTION, WH_HOVER); // 53
    t[i++] = picture(0, LAYOUT_BELOW, 53, -17, 10, WF_SCALE_SIX);                                           // 54
    scale_areas(t, i, 54, WC_SPACE_TECH, 6);
    t[i++] = picture(WC_GROUND_TECH_CAPTION, LAYOUT_ABSOLUTE, 0, 473, 263, WF_GROUND_TECH_CAPTION, WH_HOVER); // 61
    t[i++] = picture(0, LAYOUT_BELOW, 61, -2, 10, WF_SCALE_FOUR);                                             // 62
    scale_areas(t, i, 62, WC_GROUND_TECH, 4);
    // The races: their rows (67..73), human and computer buttons (74..87), RP scales and areas.
    for (int r = 0; r < NUM_RACES; ++r) {
        // For every race but the first this is the row just appended, so the rows hang below one
        // another and moving the first moves them all.
        const auto above = static_cast<int16_t>(i - 1);
        t[i++] = r == 0 ? picture(WC_RACE_ROW, LAYOUT_ABSOLUTE, 0, 61, 33, WF_RACE_ROW, BUTTON)
                        : picture(WC_RACE_ROW, LAYOUT_BELOW, above, 0, 7, WF_RACE_ROW, BUTTON);
    }
    for (int r = 0; r < NUM_RACES; ++r) {
        // Human and computer buttons alternate, two a race. race_of relies on this when it halves
        // the offset.
        const auto human = static_cast<int16_t>(i);
        t[i++] =
            picture(WC_HUMAN, LAYOUT_RIGHT_OF, static_cast<int16_t>(WW_FIRST_RACE_ROW + r), 5, -2, WF_HUMAN, BUTTON);
        t[i++] = picture(WC_COMPUTER, LAYOUT_BELOW, human, 0, 2, WF_COMPUTER, BUTTON);
    }
    for (int r = 0; r < NUM_RACES; ++r) {
        // A race takes five widgets here, the scale picture and then its four areas, so scale - 5
        // is the previous race's picture. Unlike the other scales, these areas have a command
        // value for each position.
        const int scale = i;
        // One scale a race, on the middle of the race's row (33 pixels high from y 33) and 40 pixels
        // apart as the rows are (its own 12 pixels and 28 between).
        t[i++] = r == 0 ? picture(0, LAYOUT_ABSOLUTE, 0, 176, 44, WF_SCALE_FOUR)
                        : picture(0, LAYOUT_BELOW, static_cast<int16_t>(scale - 5), 0, 28, WF_SCALE_FOUR);
        for (int j = 0; j < 4; ++j)
            t[i++] = area(WC_RP + j, LAYOUT_OFFSET, static_cast<int16_t>(scale), static_cast<int16_t>(14 * j - 2), 0,
                          14, 12);
    }
    return t;
}

const std::array<WidgetSpec, WARS_WIDGET_COUNT> TABLE = make_table();

WarSetupSM* screen() {
    return war_setup_screen;
}

Widget* item(int index) {
    // Gives null without a screen or for an index out of range, and the drawing helpers then do
    // nothing.
    return screen() && index >= 0 && index < WARS_WIDGET_COUNT ? &screen()->items[index] : nullptr;
}

ShapeFile* shapes() {
    WarSetupSM* s = screen();
    if (!s) return nullptr;
    // Fetched at the first use and kept on the screen object, so later draws do not ask for the
    // file again.
    if (!s->shapes) s->shapes = get_shape(WARS_SHAPES);
    return s->shapes;
}

WarSetup& setup() {
    // The live set-up, not a copy: each click takes effect here at once, and leaving the screen
    // undoes nothing.
    return game_state.war_setup;
}

void redraw(int index) {
    if (screen()) draw_widget(screen()->items, index, WARS_WIDGET_COUNT);
}

void draw_over(int index, int frame) {
    // Paints a frame at the widget's place without changing the widget's own frame, so a later
    // plain redraw of that widget shows its table picture again.
    if (Widget* w = item(index)) draw_frame_at(shapes(), frame, w->x, w->y);
}

void set_help(const char* text) {
    Widget* help = item(WW_HELP);
    if (!help) return;
    // Only the pointer is stored, so the text must outlive the call: a literal, or the screen's
    // own help buffer. Null leaves the line empty.
    help->text = text;
    redraw(WW_HELP);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// The race of a race row, human or computer button, or RP area; -1 for any other widget.
int race_of(const Widget* w) {
    const int i = w->index;
    if (i >= WW_FIRST_RACE_ROW && i < WW_FIRST_RACE_ROW + NUM_RACES) return i - WW_FIRST_RACE_ROW;
    // Two buttons a race: offsets 0 and 1 give race 0, offsets 2 and 3 give race 1.
    if (i >= WW_FIRST_HUMAN && i < WW_FIRST_HUMAN + 2 * NUM_RACES) return (i - WW_FIRST_HUMAN) / 2;
    // Five widgets a race, the scale picture included: offset 7 gives race 1.
    if (i >= WW_FIRST_RP_SCALE && i < WW_FIRST_RP_SCALE + 5 * NUM_RACES) return (i - WW_FIRST_RP_SCALE) / 5;
    return -1;
}

// The position of an area on its scale (0 = the leftmost); -1 when the widget is on no scale.
int position_on_scale(const Widget* w) {
    for (const Scale& s : SCALES)
        if (w->index >= s.first && w->index < s.first + s.count) return w->index - s.first;
    if (race_of(w) >= 0 && w->index >= WW_FIRST_RP_SCALE) {
        // Remainder 0 is the scale picture, which is no position; 1 to 4 are the areas. Offset 7
        // leaves 2, so it is position 1, the second area.
        const int k = (w->index - WW_FIRST_RP_SCALE) % 5;
        return k >= 1 ? k - 1 : -1;
    }
    return -1;
}

const Spinner* spinner_of(const Widget* w) {
    for (const Spinner& s : SPINNERS)
        if (w->index == s.up || w->index == s.down) return &s;
    // The number box is not matched, so null here means that the widget is not an arrow.
    return nullptr;
}

void print_numbers() {
    WarSetupSM* s = screen();
    if (!s) return;
    for (int k = 0; k < 4; ++k) {
        // The widget keeps a pointer into the screen's buffer, so the text lasts as long as the
        // screen. Nothing is drawn here; the caller must redraw the number or the whole screen.
        std::snprintf(s->numbers[k], sizeof s->numbers[k], "%d", static_cast<int>(setup().*SPINNERS[k].field));
        s->items[SPINNERS[k].number].text = s->numbers[k];
    }
}

// A scale redrawn with its marker at a value 1..n.
void draw_scale(int scale, int value) {
    // The plain scale goes first so that the marker lies on top of it. Value 1 puts the marker at
    // x + 1 and value 3 at x + 29, each three pixels inside the matching area.
    redraw(scale);
    if (Widget* w = item(scale)) draw_frame_at(shapes(), WF_MARKER, w->x + 14 * value - 13, w->y);
}

void draw_radio_pair(int left, int right, int32_t on) {
    // The radios are areas without a picture, so both are painted unchosen first, and then the
    // chosen frame goes over one of them: the right one when the setting is on.
    draw_over(left, WF_RADIO);
    draw_over(right, WF_RADIO);
    draw_over(on ? right : left, WF_RADIO_CHOSEN);
}

void draw_diplomacy() {
    // One of the two always gets the chosen frame, and the other gets its own picture back, which
    // removes the earlier choice.
    draw_over(WW_DIPLOMACY_ON, setup().diplomacy ? WF_DIPLOMACY_CHOSEN : WF_DIPLOMACY_ON);
    draw_over(WW_DIPLOMACY_OFF, setup().diplomacy ? WF_DIPLOMACY_OFF : WF_DIPLOMACY_CHOSEN);
}

void draw_race(int race) {
    const int row = WW_FIRST_RACE_ROW + race;
    redraw(row);
    // The logo is left out while its shapes are not loaded; the rest of the race is still drawn.
    if (const Widget* w = item(row); w && race_logo_shapes) {
        const Rect rect{w->x + 3, w->y + 10, w->x + w->width - 1, w->y + w->height - 1};
        const int frame = map_screen_port().race_logo_frame(race, 0);
        const int width = frame_width(race_logo_shapes, frame), height = frame_height(race_logo_shapes, frame);
        // Centres the logo in the inset box. The box's edges are inclusive, hence the + 1: a box
        // from 100 to 199 with a logo 40 wide starts it at 100 + 60 / 2 = 130.
        draw_frame_at(race_logo_shapes, frame, rect.left + (rect.right - rect.left + 1 - width) / 2,
                      rect.top + (rect.bottom - rect.top + 1 - height) / 2);
    }
    draw_scale(WW_FIRST_RP_SCALE + 5 * race, setup().RP[race]);
    const int human = WW_FIRST_HUMAN + 2 * race;
    // Both buttons are redrawn before the mark, so that a mark on the other button does not stay.
    // An absent race gets no mark on either.
    redraw(human);
    redraw(human + 1);
    if (setup().race_present[race]) draw_over(setup().race_human[race] ? human : human + 1, WF_CONTROL_MARK);
}

void leave_to(int state) {
    set_main_state(state);
}

void wars_release(Widget* w) {
    // The button gets its unpressed picture back before its action runs, since the action may
    // leave the screen.
    w->state = 0;
    redraw(w->index);
    if (const Spinner* s = spinner_of(w)) {
        // A reference into the live set-up, so the step is stored directly. A value already above
        // the maximum can still be stepped down, but not up.
        int32_t& field = setup().*(s->field);
        if (w->index == s->up && field + 1 <= s->maximum) ++field;
        if (w->index == s->down && field - 1 >= s->minimum) --field;
        print_numbers();
        // print_numbers only rewrites the texts; this makes the new one visible. The other
        // spinners have not changed and are not drawn.
        redraw(s->number);
        return;
    }
    switch (w->value) {
    case WC_NETWORK:
        // A network war: the set-up returns here on Abort.
        net_setup_opened_from(0);
        leave_to(st_netplay_setup);
        return;
    case WC_BATTLES:
        leave_to(st_battle_setup);
        return;
    case WC_BEGIN_WAR:
        // Races present on the screen and randomly chosen AI players count together: one race and
        // one AI player make 2 and may start, one race alone may not.
        if (setup().random_ai_players + count_present_races(setup()) > 1) {
            // A war begun from this button is not a network war, so the flag is cleared before the
            // world is built.
            game_state.flags &= ~GF_NETWORK;
            start_war();
        } else {
            set_help("A war must have 2 or more active players");
        }
        return;
    default:
        return;
    }
}

} // namespace

namespace {

const char* const MAP_SIZE_HELP[5] = {"Small Space Map", "Medium Space Map", "Large Space Map", "Huge Space Map",
                                      "Enormously Vast Space Map"};
const char* const DENSITY_HELP[5] = {"Sparse Space Map", "Scattered Planets", "Average", "Dense Space Map",
                                     "Crowded Space Map"};
// Amounts for the help line, indexed from 0. The set-up itself stores the position 1 to 4, not the
// amount.
constexpr int RP_AMOUNTS[4] = {1000, 2000, 5000, 10000};

const char* plural(int race) {
    // An unknown race or a missing name gives an empty string, so the %s in the help texts never
    // receives null.
    return race >= 0 && race < NUM_RACES && race_names_plural[race] ? race_names_plural[race] : "";
}

// The help line's text for a widget, formatted within the help buffer.
const char* help_for(const Widget* w) {
    // The caller must have checked that the screen exists. The formatted texts share this one
    // buffer, so each overwrites the last.
    char* out = screen()->help;
    const size_t size = sizeof screen()->help;
    // This is -1 for a widget on no scale; the cases below use it only for the values given to
    // scale areas.
    const int k = position_on_scale(w);
    switch (w->value) {
    case WC_NETWORK:
        return "Goto Network Play Setup";
    case WC_COMPUTER:
        return "Make player computer controlled";
    case WC_RACE_ROW:
        std::snprintf(out, size, "Deactivate %s", plural(race_of(w)));
        return out;
    case WC_HUMAN:
        return "Make player human controlled";
    case WC_DENSITY_CAPTION:
        return "Planet Density";
    case WC_MAP_SIZE_CAPTION:
        return "Space Map Size";
    case WC_BATTLES:
        return "Goto Battles Screen";
    case WC_BEGIN_WAR:
        return "Begin War";
    case WC_DIPLOMACY_ON:
        return "Turn diplomacy on";
    case WC_DIPLOMACY_OFF:
        return "Turn diplomacy off";
    case WC_GROUND_TECH_CAPTION:
        return "Starting Tech Level for Ground Units";
    case WC_SPACE_TECH_CAPTION:
        return "Starting Tech Level for Space Units";
    case WC_EXPERIENCE_CAPTION:
        return "Starting Experience Level";
    case WC_RP:
    case WC_RP + 1:
    case WC_RP + 2:
    case WC_RP + 3:
        std::snprintf(out, size, "%s begin with %d RPs", plural(race_of(w)), RP_AMOUNTS[w->value - WC_RP]);
        return out;
    case WC_GROUND_TECH:
        std::snprintf(out, size, "Ground Units Start at Tech Level %d", k + 1);
        return out;
    case WC_SPACE_TECH:
        std::snprintf(out, size, "Space Units Start at Tech Level %d", k + 1);
        return out;
    case WC_EXPERIENCE:
        std::snprintf(out, size, "Units Begin at Experience Level %d", k + 1);
        return out;
    case WC_MAP_SIZE:
        return k >= 0 && k < 5 ? MAP_SIZE_HELP[k] : nullptr;
    case WC_DENSITY:
        return k >= 0 && k < 5 ? DENSITY_HELP[k] : nullptr;
    case WC_AI_LABEL:
    case WC_AI_NUMBER:
        return "Number of Randomly Selected AI Players";
    case WC_GROUND_TECH_TURNS_LABEL:
    case WC_GROUND_TECH_TURNS_NUMBER:
        return "Number of ground turns to advance to next tech level";
    case WC_SPACE_TECH_TURNS_LABEL:
    case WC_SPACE_TECH_TURNS_NUMBER:
        return "Number of space turns to advance to next tech level";
    case WC_GROUND_TURNS_LABEL:
    case WC_GROUND_TURNS_NUMBER:
        return "Number of ground turns per space turn";
    case WC_GENOCIDE_OFF_CAPTION:
    case WC_GENOCIDE_OFF:
        // The share at which the victory test gives a war's major victory (a minor one from 70%).
        return "Victory Condition is to conquer 75% of planets";
    case WC_GENOCIDE_ON_CAPTION:
    case WC_GENOCIDE_ON:
        return "Victory Condition is to conquer ALL planets";
    case WC_EXPANSION_OFF_CAPTION:
    case WC_EXPANSION_OFF:
        return "Normal War - No neutral races";
    case WC_EXPANSION_ON_CAPTION:
    case WC_EXPANSION_ON:
        return "Expansion War - Each race starts on one planet";
    default:
        return nullptr;
    }
}

int own_move_in(Widget* widget) {
    if (!widget || !screen()) return 0;
    // A widget without a help text yields null, which empties the line instead of leaving the last
    // text.
    guarded(9229, "wars_move_in", [&] { set_help(help_for(widget)); });
    return 0;
}

int own_move_out(Widget* widget) {
    if (!widget || !screen()) return 0;
    // This also removes a refusal shown by a click, such as the limit on human players, once the
    // pointer leaves the widget.
    guarded(9230, "wars_move_out", [&] { set_help(nullptr); });
    return 0;
}

// A race made human; in an expansion war a seventh human race is taken back out, as one race must
// be left for the neutral planets. Only present races count: an absent race's flag is no player.
void make_human(int race) {
    // The flags are set before the count so that it includes this race. With six humans present
    // the seventh makes 7, and both flags are cleared: the race ends up absent even if it was a
    // computer player before.
    setup().race_present[race] = 1;
    setup().race_human[race] = 1;
    if (setup().expansion && count_present_humans(setup()) >= NUM_RACES) {
        setup().race_present[race] = 0;
        setup().race_human[race] = 0;
        set_help("Maximum of 6 human players allowed in expansion mode");
    }
}

void set_from_scale(const Widget* w) {
    const int k = position_on_scale(w);
    if (k < 0) return;
    // Here the position comes from the command value, not from k. It is stored from 1, so WC_RP
    // gives 1 and WC_RP + 3 gives 4.
    if (w->value >= WC_RP && w->value <= WC_RP + 3) {
        const int race = race_of(w);
        if (race >= 0) setup().RP[race] = static_cast<uint16_t>(w->value - WC_RP + 1);
        return;
    }
    // The stored value is the position plus one: a click on the third density area has k = 2 and
    // stores 3, which is also what draw_scale expects.
    for (const Scale& s : SCALES)
        if (w->index >= s.first && w->index < s.first + s.count) setup().*(s.field) = k + 1;
}

} // namespace

void wars_repair_on_entry(WarSetup& s) {
    // A value outside the range is replaced by the default, not moved to the nearest bound: 60
    // ground turns per space turn become 15, not 50. The cast lets one helper serve fields of
    // different integer types.
    auto keep = [](auto& value, int low, int high, int replacement) {
        if (value < low || value > high) value = static_cast<std::remove_reference_t<decltype(value)>>(replacement);
    };
    // The turn counts and the AI players are accepted over a wider range than their spinners
    // reach, so a larger stored value such as 40 ground turns survives entry.
    keep(s.ground_turns_per_space_turn, 5, 50, 15);
    keep(s.ground_turns_per_tech, 1, 25, 10);
    keep(s.space_turns_per_tech, 1, 25, 10);
    keep(s.genocide, 0, 1, 1);
    keep(s.expansion, 0, 1, 1);
    keep(s.diplomacy, 0, 1, 1);
    keep(s.random_ai_players, 0, 6, 0);
    keep(s.ground_start_tech, 1, 4, 1);
    keep(s.space_start_tech, 1, 6, 1);
    keep(s.starting_exp, 1, 5, 1);
    keep(s.mapsize, 1, 5, 1);
    keep(s.density, 1, 5, 1);
    for (int r = 0; r < NUM_RACES; ++r) {
        keep(s.race_present[r], 0, 1, 1);
        keep(s.race_human[r], 0, 1, 1);
        // A replaced RP value becomes 4, the highest position, while the other scales fall back to
        // 1.
        keep(s.RP[r], 1, 4, 4);
    }
}

void WarSetupSM::build_controls() {
    // Set before the rest because print_numbers reaches the screen through this pointer and would
    // do nothing without it.
    war_setup_screen = this;
    build_widget_table(TABLE.data(), WARS_WIDGET_COUNT, items,
                       {wars_press, wars_run_release, own_move_in, own_move_out});
    widgets = items;
    widget_count = WARS_WIDGET_COUNT;
    help_widget = &items[WW_HELP];
    for (int r = 0; r < NUM_RACES; ++r)
        if (setup().RP[r] == 0) {
            // An RP of 0 marks a race as out: it gets the lowest valid position and is made
            // absent. Left at 0, it would be changed to 4 by the repair on entry, with the race's
            // presence unchanged.
            setup().RP[r] = 1;
            setup().race_present[r] = 0;
        }
    print_numbers();
}

void WarSetupSM::switch_to() {
    // The map's music (the map's Files > Wars comes here directly) does not play on over this
    // screen and the network screens it leads to.
    sound_port().music_stop();
    war_setup_screen = this;
    stop_map_timers();
    // The repair comes before the numbers are printed and the scales drawn, so no marker is placed
    // from a value outside its scale.
    wars_repair_on_entry(setup());
    print_numbers();
    // A press still waiting for its release from an earlier visit must not act on this one.
    wars_pending.clear();
    items[WW_HELP].text = nullptr;
    activate_screen(items, WARS_WIDGET_COUNT, 0, 0);
    // Must follow activate_screen: the marks, markers and logos are not part of the widgets and
    // would otherwise be painted under them.
    wars_refresh();
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

void wars_refresh() {
    if (!screen()) return;
    // Paints what shows the set-up's choices, but neither the spinner numbers nor the help line,
    // so a message set just before stays. The caller updates the screen afterwards.
    draw_diplomacy();
    for (int r = 0; r < NUM_RACES; ++r)
        draw_race(r);
    for (const Scale& s : SCALES)
        draw_scale(s.scale, setup().*(s.field));
    draw_radio_pair(WW_EXPANSION_OFF, WW_EXPANSION_ON, setup().expansion);
    draw_radio_pair(WW_GENOCIDE_OFF, WW_GENOCIDE_ON, setup().genocide);
}

int wars_press(Widget* widget) {
    if (!screen_input_open() || !screen()) return 0;
    sound_port().sound_click();
    if (!widget || widget->magic != WIDGET_MAGIC) {
        report_exception(3626);
        return 0;
    }
    // Cleared by the cases that paint their own change, or change nothing. A full refresh there
    // would be needless work.
    bool refresh = true;
    const int race = race_of(widget);
    switch (widget->value) {
    case WC_NETWORK:
    case WC_BATTLES:
    case WC_BEGIN_WAR:
        // Only the pressed look is drawn now. The action waits in wars_pending for the release,
        // which also restores the picture.
        draw_frame_at(shapes(), WF_BUTTON_PRESSED, widget->x, widget->y);
        wars_pending.store(widget, wars_release);
        refresh = false;
        break;
    case WC_COMPUTER:
        if (race < 0) break;
        setup().race_present[race] = 1;
        setup().race_human[race] = 0;
        break;
    case WC_RACE_ROW:
        // The human flag stays as it was, which is why the human count looks at present races
        // only.
        if (race >= 0) setup().race_present[race] = 0;
        break;
    case WC_HUMAN:
        if (race >= 0) make_human(race);
        break;
    case WC_DIPLOMACY_ON:
    case WC_DIPLOMACY_OFF:
        setup().diplomacy = widget->value == WC_DIPLOMACY_ON ? 1 : 0;
        // Only this pair depends on the setting, so the rest of the screen is left alone.
        draw_diplomacy();
        refresh = false;
        break;
    case WC_AI_UP:
    case WC_GROUND_TECH_TURNS_UP:
    case WC_SPACE_TECH_TURNS_UP:
    case WC_GROUND_TURNS_UP:
        draw_frame_at(shapes(), WF_UP_PRESSED, widget->x, widget->y);
        wars_pending.store(widget, wars_release);
        refresh = false;
        break;
    case WC_AI_DOWN:
    case WC_GROUND_TECH_TURNS_DOWN:
    case WC_SPACE_TECH_TURNS_DOWN:
    case WC_GROUND_TURNS_DOWN:
        draw_frame_at(shapes(), WF_DOWN_PRESSED, widget->x, widget->y);
        wars_pending.store(widget, wars_release);
        refresh = false;
        break;
    case WC_GENOCIDE_OFF:
    case WC_GENOCIDE_ON:
        setup().genocide = widget->value == WC_GENOCIDE_ON ? 1 : 0;
        break;
    case WC_EXPANSION_OFF:
        setup().expansion = 0;
        break;
    case WC_EXPANSION_ON:
        // Seven present human races leave no race for the neutral planets.
        if (count_present_humans(setup()) >= NUM_RACES)
            set_help("Expansion mode not allowed with 7 human players");
        else
            setup().expansion = 1;
        break;
    default:
        // The scale areas come here, the RP ones included, as the cases above do not name them.
        // Captions, pictures and the background have no position and change nothing.
        if (position_on_scale(widget) >= 0)
            set_from_scale(widget);
        else
            refresh = false;
        break;
    }
    if (refresh) wars_refresh();
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

int wars_run_release(Widget* widget) {
    if (!screen_input_open()) return 0;
    if (!widget || widget->magic != WIDGET_MAGIC) {
        report_exception(3625);
        return 0;
    }
    // The widget passed in is only checked; what runs is the action stored at the press, for the
    // widget that was pressed.
    if (wars_pending.run()) {
        trace_point(__FILE__, __LINE__);
        update_screen();
    }
    return 0;
}

int start_war() {
    // Starts as a failure, so only a builder that returns 0 counts as success.
    int result = -1;
    std::string why;
    // The result is false when an exception stopped the builder. An ordinary refusal comes back as
    // a nonzero result, with the reason in why.
    const bool finished = guarded(9256, "start_war", [&] { result = build_random_war(why); });
    if (!finished) {
        // An exception left the world half built: nothing of it stays.
        reset_game_world();
        why = "the war could not be built";
        result = -1;
    }
    if (result == 0) {
        set_main_state(st_turn_control);
        return 0;
    }
    log_error_line("start_war: %s", why.c_str());
    // The screen comes back (the world builder showed its backdrop) and says why in a message box
    // over it: a reason names files and hexes, far more than the one-line help field holds. The
    // box's OK gives the screen back as it was.
    if (screen()) {
        // Must come before the box: switch_to draws the whole screen and makes it the current one,
        // and would cover a box opened earlier.
        screen()->switch_to();
        if (popup_sm) {
            popup_sm->popup_set_action(-1);
            popup_sm->popup_set_icon(-1);
            popup_sm->popup_set_autoclose(0);
            // A reason too long for the box with its heading is shown alone (the log keeps it whole).
            if (!popup_sm->popup_set_wrapped_text("The war could not be started:\n" + why))
                popup_sm->popup_set_wrapped_text(why);
            popup_sm->switch_to();
        }
    }
    return -1;
}
