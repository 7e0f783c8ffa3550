/*
 * Runs the buying screen for the player whose turn it is on the current map: six rows of unit
 * types, a card with the selected type's values, and the placing of a bought unit. purch_prepare
 * fills the shared row tables from the remembered first class and tech levels of the player's
 * race. new_selection then brings button looks, card and map marks into line with one row. Arrow,
 * paging, exit and overview presses only store an action in purch_pending, which the background's
 * left-up runs. purchase_attempt takes a hex and buys through unit_actions. purch_init_levels must
 * run before the rows are prepared.
 */
#include "screens/purchase_screen.h"

#include <cstdio>
#include <cstring>

#include "rules/placement.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

constexpr uint8_t INK = 241;
// Two columns by three lines: row r stands in column r % 2 and line r / 2, so row 3 is at 464,
// 280. The up and down keys rely on this when they step by two rows.
constexpr int ROW_X[PURCH_ROWS] = {344, 464, 344, 464, 344, 464};
constexpr int ROW_Y[PURCH_ROWS] = {209, 209, 280, 280, 351, 351};
// Ground and space classes are numbered separately, so this number means the bomb only together
// with a ground type; is_bomb and row_shape test both.
constexpr int NEUTRON_BOMB_CLASS = 30;

int purch_press(Widget* w);
int purch_select(Widget* w);
int arrow_btn_cb(Widget* w);
int purch_page_press(Widget* w);
int purch_exit_press(Widget* w);
int purch_overview_press(Widget* w);
int purch_show_help(Widget* w);
int purch_clear_help(Widget* w);
int purch_background_up(Widget* w);

constexpr uint16_t HOVER_PRESS = WH_PRESS | WH_HOVER;

// A bare rectangle with a value, without picture or handlers of its own. The map area is one of
// these; switch_to passes its index to take_main_map_handlers.
constexpr WidgetSpec strip(int32_t value, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value, .x = x, .y = y, .width = width, .height = height, .no_clear = 1};
}
// A text line of the card. A nonzero dx places it at an offset from ref, a zero dx directly below
// ref with dy as the gap, so the cost line hangs on the header and the next three stack under it.
constexpr WidgetSpec line(int16_t ref, int16_t dx, int16_t dy) {
    return {.layout = static_cast<int16_t>(dx ? LAYOUT_OFFSET : LAYOUT_BELOW),
            .ref = ref,
            .x = dx,
            .y = dy,
            .width = 100,
            .height = 10,
            .no_clear = 1,
            .font = WF_FONT3,
            .colour = INK};
}
// A rectangle without a picture that still takes presses and hovering. It is laid over a drawn
// picture, such as the two halves of a row's arrows.
constexpr WidgetSpec zone(int32_t value, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value, .x = x, .y = y, .width = width, .height = height, .handlers = HOVER_PRESS, .no_clear = 1};
}

// The row widgets are filled in by build_controls: five a row from widget 17.
const WidgetSpec TABLE[PW_FIRST_ROW] = {
    {.shape = PURCH_SCREEN_SHAPES, .frame = PSF_BACKGROUND, .handlers = WH_RELEASE},
    strip(2, 0, 0, 640, 16),
    strip(1, 0, 465, 346, 15),
    strip(4, 0, 15, 9, 450),
    strip(3, 630, 15, 10, 450),
    strip(0, PURCH_MAP_LEFT, PURCH_MAP_TOP, PURCH_MAP_WIDTH, PURCH_MAP_HEIGHT),
    strip(0, 317, 0, 323, 480),
    // The card's labels and values stand inside their columns, clear of the panels' edges.
    {.x = 452, .y = 14, .shape = PURCH_SHAPES, .frame = PF_NAME_COLUMN, .no_clear = 1, .font = WF_FONT3,
     .colour = INK, .text_dx = 6, .text_dy = 5},
    {.x = 571, .y = 14, .shape = PURCH_SHAPES, .frame = PF_VALUE_COLUMN, .no_clear = 1, .font = WF_FONT3,
     .colour = INK, .text_dx = 6, .text_dy = 5},
    {.x = 331, .y = 7, .shape = PURCH_SCREEN_SHAPES, .frame = PSF_HEADER, .no_clear = 1},
    line(PW_HEADER, 10, 10),
    line(PW_COST, 0, 4),
    line(PW_CLASS, 0, 4),
    line(PW_TECH, 0, 4),
    {.x = 15, .y = 8, .shape = PURCH_SHAPES, .frame = PF_HELP_LINE, .font = WF_FONT3, .colour = INK, .text_dx = 5,
     .text_dy = 2},
    {.x = 375, .y = 442, .shape = PURCH_SCREEN_SHAPES, .frame = PSF_OVERVIEW, .handlers = HOVER_PRESS,
     .no_clear = 1},
    {.layout = LAYOUT_RIGHT_OF, .ref = PW_OVERVIEW, .x = 45, .shape = PURCH_SCREEN_SHAPES, .frame = PSF_EXIT,
     .handlers = HOVER_PRESS, .no_clear = 1},
};

PurchaseSM* screen() {
    return purchase_screen;
}

// Null before the screen exists and for an index outside the table, so callers test the result
// before they write to it.
Widget* item(int index) {
    return screen() && index >= 0 && index < PURCH_WIDGET_COUNT ? &screen()->items[index] : nullptr;
}

// Draws only while this screen's widgets are the current ones. State can therefore be changed at
// any time, as switch_to does before activate_screen, without painting over another screen.
void redraw(int index) {
    if (screen() && current_widgets == screen()->items) draw_widget(screen()->items, index, PURCH_WIDGET_COUNT);
}

// In a network game the screen takes input only during the local player's turn; otherwise the
// general input state decides alone.
bool input_open_now() {
    if (!screen_input_open()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

int buyer() {
    return game_query.whose_turn(current_map);
}

// -1 covers both a player out of range and a player with an invalid race. Callers must test for it
// before they index the tables kept per race.
int buyer_race() {
    const int p = buyer();
    if (p < 0 || p >= MAX_PLAYERS) return -1;
    const int race = players[p].race;
    return race >= 0 && race < NUM_RACES ? race : -1;
}

// The bounds check for type indexes: a type of -1, as empty rows hold, gives null here, and so
// does a table that is not loaded.
const UnitType* type_at(int type_index) {
    return unit_types && type_index >= 0 && type_index < unit_type_count ? &unit_types[type_index] : nullptr;
}

bool is_bomb(int type_index) {
    const UnitType* t = type_at(type_index);
    return t && t->ground && t->unit_class == NEUTRON_BOMB_CLASS;
}

// The type of (race, class, level) in the mode's index table; -1 for none or any value out of range.
int type_for(int race, bool ground, int cls, int level) {
    // Levels count from 1 here, while the stored levels count from 0, so callers add 1 to a stored
    // level before they ask.
    if (race < 0 || race >= NUM_RACES || level < 1 || level > MAX_TECH_LEVEL || cls < 0) return -1;
    if (ground ? cls >= GROUND_CLASS_COUNT : cls >= SPACE_CLASS_COUNT) return -1;
    const int t = ground ? ground_type_index[race][cls][level] : space_type_index[race][cls][level];
    return type_at(t) ? t : -1;
}

bool class_has_type(int race, bool ground, int cls) {
    for (int level = 1; level <= MAX_TECH_LEVEL; ++level)
        if (type_for(race, ground, cls, level) >= 0) return true;
    return false;
}

// The hidden range applies to ground classes only; the same numbers among the space classes stay
// visible. A class without a type at any level gets no row.
bool row_class_qualifies(int race, bool ground, int cls) {
    if (ground && cls >= PURCH_DOME_FIRST_HIDDEN && cls <= PURCH_DOME_LAST_HIDDEN) return false;
    return class_has_type(race, ground, cls);
}

// Returns the place itself, so next_tech_level can write through it. The byte holds the level
// minus 1: a stored 2 means tech level 3.
uint8_t* stored_level(int race, bool ground, int cls) {
    if (race < 0 || race >= NUM_RACES || cls < 0) return nullptr;
    if (ground) return cls < GROUND_CLASS_COUNT ? &ground_levels[race][cls] : nullptr;
    return cls < SPACE_CLASS_COUNT ? &space_levels[race][cls] : nullptr;
}

// The order of the tests matters: the bomb and the economy types have their own files whatever the
// mode, and class 27 is reached only in space mode, where it is a space class. The race must be
// valid, since it indexes purch_ground_mode unchecked.
const char* row_shape(int race, int type_index) {
    const UnitType* t = type_at(type_index);
    if (!t) return nullptr;
    if (t->ground && t->unit_class == NEUTRON_BOMB_CLASS) return NUKE_SHAPES;
    if (t->econ) return "shapes\\econ.shp";
    if (purch_ground_mode[race]) return "shapes\\gndunt1.shp";
    if (t->unit_class == 27) return "shapes\\misc.shp";
    return "shapes\\spcunit1.shp";
}

void set_button_look(int row) {
    Widget* w = item(purch_row_button(row));
    if (!w) return;
    // The type must match as well as the row. After a page or level change the row may hold
    // another type than purch_udef_i, and it then counts as unselected until new_selection has
    // run.
    const bool selected = row == purch_selected_row && purch_udef_i >= 0 && row_types[row] == purch_udef_i;
    w->frames[0] = w->frames[1] =
        static_cast<int16_t>(selected ? PF_ROW_SELECTED : row_available[row] ? PF_ROW : PF_ROW_UNAVAILABLE);
}

// The unit picture lies inside the button, 3 pixels in from its corner, so it is drawn after the
// button. An empty row has no class and its picture is skipped.
void redraw_row(int row) {
    redraw(purch_row_button(row));
    if (row_classes[row] >= 0) redraw(purch_row_button(row) + 1);
}

// Copies the text into the screen's own buffer, cut to its size, so the caller's string need not
// outlive the call. Null or empty text becomes a single space.
void set_help(const char* text) {
    if (!screen()) return;
    std::snprintf(screen()->help, sizeof screen()->help, "%s", text && *text ? text : " ");
    if (Widget* w = item(PW_HELP)) w->text = screen()->help;
    redraw(PW_HELP);
}

void present() {
    if (screen() && current_widgets == screen()->items) update_screen();
}

void draw_current_map() {
    if (screen() && current_widgets == screen()->items) map_screen_port().draw_current_map_view();
}

// Bound to the screen's rectangle while the screen is shown; the main screen's rectangle comes back
// with return_to_main_screen.
void use_purchase_viewports() {
    set_all_view_viewports(PURCH_MAP_LEFT, PURCH_MAP_TOP, PURCH_MAP_WIDTH, PURCH_MAP_HEIGHT);
}

// Each row owns five widgets in sequence, so the offset divided by five is the row: widget 24 is
// 24 - 17 = 7, and 7 / 5 gives row 1. Widgets outside the rows give -1.
int row_of(const Widget* w) {
    if (!w) return -1;
    const int i = w->index - PW_FIRST_ROW;
    return i >= 0 && i < 5 * PURCH_ROWS ? i / 5 : -1;
}

int up_down_key(int value) {
    scroll_cb(value);
    return 0;
}

// Left and right step to the row beside the selected one (3 left, 4 right).
void left_right_key(int value) {
    scroll_cb(value);
}

// Undoes what the screen set up, namely the marked hexes and the key handlers, before control goes
// back to the main screen. On the space map the highlighting returns to showing the visible hexes.
void purch_exit_release(Widget*) {
    unhighlight_marked_hexes();
    if (current_map == &space_map) {
        reset_highlight_mode();
        // A network game's sight is the same on every machine: the purchases brought theirs, and
        // this machine alone may not rebuild it (that would forget the hexes a pending move saw).
        const int p = buyer();
        if (p >= 0 && p < MAX_PLAYERS && !(game_state.flags & GF_NETWORK)) reveal_for_player(p);
        highlight_visible_hexes();
    }
    game_state.flags &= ~GF_STRATEGIC_MAP;
    stop_key_repeat();
    set_vertical_key_handlers(nullptr, nullptr);
    set_horizontal_key_handler(nullptr);
    map_screen_port().return_to_main_screen();
}

// The press drew the pressed frame straight to the surface without touching the widget, so a plain
// redraw brings the normal button back before the strategic map opens.
void purch_overview_release(Widget*) {
    redraw(PW_OVERVIEW);
    present();
    map_screen_port().show_strategic_map();
}

int purch_select(Widget* w) {
    if (!input_open_now()) return 0;
    const int row = row_of(w);
    if (row < 0 || w->index != purch_row_button(row)) return report_exception(58), 0;
    // Pressing the button already selected, or that of an empty row, does nothing, not even a
    // click sound.
    if (w->index == purch_selected_button || row_types[row] < 0) return 0;
    sound_port().sound_click();
    new_selection(row);
    return 0;
}

int arrow_btn_cb(Widget* w) {
    if (!input_open_now()) return 0;
    const int row = row_of(w);
    if (row < 0) return report_exception(35), 0;
    // The arrows are one picture, two widgets after the row's button, with a frame for each
    // pressed half. next_tech_level puts the neutral frame back.
    Widget* picture = item(purch_row_button(row) + 2);
    if (picture) picture->frames[0] = picture->frames[1] = static_cast<int16_t>(w->value > 0 ? PF_ARROWS_UP : PF_ARROWS_DOWN);
    redraw(purch_row_button(row) + 2);
    sound_port().sound_click();
    present();
    // next_tech_level gets the arrow widget but reads the row from here, so this must be set
    // before the action is stored.
    purch_arrow_row = row;
    purch_pending.store(w, next_tech_level);
    return 0;
}

// Shows the pressed half of the scroll picture and leaves the paging to the release.
// purchase_scroll restores the neutral picture, even when there is nothing further to show.
int purch_page_press(Widget* w) {
    if (!input_open_now()) return 0;
    if (Widget* picture = item(PW_SCROLL_PICTURE))
        picture->frames[0] = picture->frames[1] =
            static_cast<int16_t>(w->value > 0 ? PF_SCROLL_FORWARD : PF_SCROLL_BACK);
    redraw(PW_SCROLL_PICTURE);
    sound_port().sound_click();
    present();
    purch_pending.store(w, purchase_scroll);
    return 0;
}

// Exit and the overview store the button with their release, so that the background's left-up
// runs it (a release stored without its button would never run).
int purch_exit_press(Widget* w) {
    if (!input_open_now()) return 0;
    draw_frame_at(get_shape(PURCH_SCREEN_SHAPES), PSF_EXIT_PRESSED, w->x, w->y);
    sound_port().sound_click();
    present();
    purch_pending.store(w, purch_exit_release);
    return 0;
}

int purch_overview_press(Widget* w) {
    if (!input_open_now()) return 0;
    draw_frame_at(get_shape(PURCH_SCREEN_SHAPES), PSF_PRESSED, w->x, w->y);
    sound_port().sound_click();
    present();
    purch_pending.store(w, purch_overview_release);
    return 0;
}

// The press callback shared by the screen's widgets, which sorts them by index. Within a row only
// the button and the two arrow zones take presses, so a row widget that is not the button must be
// an arrow.
int purch_press(Widget* w) {
    if (!w) return 0;
    if (w->index == PW_EXIT) return purch_exit_press(w);
    if (w->index == PW_OVERVIEW) return purch_overview_press(w);
    if (w->index == PW_SCROLL_BACK || w->index == PW_SCROLL_FORWARD) return purch_page_press(w);
    const int row = row_of(w);
    if (row >= 0 && w->index == purch_row_button(row)) return purch_select(w);
    if (row >= 0) return arrow_btn_cb(w);
    return 0;
}

int purch_show_help(Widget* w) {
    if (!input_open_now() || !w) return 0;
    const int row = row_of(w);
    const char* text = nullptr;
    if (w->index == PW_EXIT) text = ui_string(446);
    else if (w->index == PW_OVERVIEW) text = ui_string(447);
    else if (w->index == PW_SCROLL_BACK) text = ui_string(450);
    else if (w->index == PW_SCROLL_FORWARD) text = ui_string(451);
    else if (row >= 0 && w->index == purch_row_button(row)) {
        if (row_types[row] < 0) return 0;
        const char* why = nullptr;
        // For a unit row the help is the rule check's own message for this type on this map. If it
        // leaves why null, the help line stays as it was.
        game_query.able_to_purchase(current_map, buyer(), row_types[row], &why);
        text = why;
        // A war begins without a dock, whose row comes late among the space rows: say where it is.
        static char where[sizeof(PurchaseSM::help)];
        if (why && std::strcmp(why, ui_string(458)) == 0) {
            std::snprintf(where, sizeof where, "%s: its row is below", why);
            text = where;
        }
    } else if (row >= 0) {
        text = ui_string(w->value > 0 ? 448 : 449);
    }
    if (!text) return 0;
    set_help(text);
    present();
    return 0;
}

int purch_clear_help(Widget*) {
    if (!input_open_now()) return 0;
    set_help(" ");
    present();
    return 0;
}

// Runs the action the last press stored. A left-up without a stored press has no widget and does
// nothing.
int purch_background_up(Widget*) {
    if (!input_open_now()) return 0;
    if (purch_pending.widget) purch_pending.run();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

void purch_init_levels() {
    // The type index tables must be filled before this runs, because type_for reads them to find
    // the starting levels.
    std::memset(ground_levels, 0, sizeof ground_levels);
    std::memset(space_levels, 0, sizeof space_levels);
    for (int race = 0; race < NUM_RACES; ++race) {
        for (int ground = 0; ground < 2; ++ground) {
            const int count = ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
            int first = -1;
            for (int cls = 0; cls < count; ++cls) {
                // The starting level is the lowest one that has a type. If a class has its first
                // type at level 2, the stored value is 1. A class without types keeps the 0 from
                // the memset.
                for (int level = 1; level <= MAX_TECH_LEVEL; ++level) {
                    if (type_for(race, ground, cls, level) < 0) continue;
                    *stored_level(race, ground, cls) = static_cast<uint8_t>(level - 1);
                    if (first < 0) first = cls;
                    break;
                }
            }
            // A race without a type of the kind starts at class 0 and shows empty rows.
            if (first < 0) report_exception(ground ? 6 : 7);
            (ground ? first_ground_class : first_space_class)[race] = first < 0 ? 0 : first;
        }
        purch_ground_mode[race] = 0;
    }
}

// Fills seven entries for six rows; the seventh only tells whether there is more to scroll to.
// With start 3, a count of 9 and class 4 not qualifying, the result is 3, 5, 6, 7, 8, -1, -1. It
// reads purch_ground_mode, which must already match the map.
void get_unit_indexes(int race, int start_class, int class_count, int32_t out[7]) {
    const bool ground = race >= 0 && race < NUM_RACES && purch_ground_mode[race];
    int c = start_class < 0 ? 0 : start_class;
    for (int i = 0; i < 7; ++i) {
        out[i] = -1;
        while (c < class_count && !row_class_qualifies(race, ground, c))
            ++c;
        if (c < class_count) out[i] = c++;
    }
}

// Unlike the rows, this list keeps the hidden ground classes. It stops at count entries and
// returns how many it wrote; the rest of out is left untouched.
int get_all_unit_indexes(int race, int count, int32_t* out) {
    if (race < 0 || race >= NUM_RACES || !out) return 0;
    const bool ground = purch_ground_mode[race] != 0;
    const int class_count = ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
    int n = 0;
    for (int c = 0; c < class_count && n < count; ++c)
        if (class_has_type(race, ground, c)) out[n++] = c;
    return n;
}

// Economy types are priced by the map they are bought on, others by their fixed cost. An unknown
// type gives -1, which purchase_attempt rejects.
int purch_price(const MapRecord* map, int type_index) {
    const UnitType* t = type_at(type_index);
    if (!t) return -1;
    return t->econ ? game_query.econ_unit_price(map, t) : t->cost;
}

int purch_set_row_available(int row, int type_index) {
    if (row < 0 || row >= PURCH_ROWS) return report_exception(11), 0;
    const UnitType* t = type_at(type_index);
    const bool on_space = current_map == &space_map;
    // The type's kind must fit the map: ground types on a planet, the others on the space map. On
    // the space map on_space is true, so t->ground must be zero for the two sides to differ.
    const int ok = t && current_map && (t->ground != 0) != on_space &&
                           can_purchase_type(current_map, buyer(), type_index)
                       ? 1
                       : 0;
    row_available[row] = ok;
    return ok;
}

// Rebuilds the six rows from the race's first class and stored levels, without drawing them.
// Callers follow it with purch_redraw_6 once the screen is shown.
void purch_prepare(int redo_marks) {
    set_vertical_key_handlers(up_down_key, page_cb);
    set_horizontal_key_handler(left_right_key);
    const int race = buyer_race();
    if (race < 0) return report_exception(391);
    const bool ground = current_map != &space_map;
    // Must be set before get_unit_indexes and row_shape are called below, since both read the mode
    // to choose between ground and space.
    purch_ground_mode[race] = ground ? 1 : 0;
    const int first = ground ? first_ground_class[race] : first_space_class[race];
    int32_t classes[7];
    get_unit_indexes(race, first, ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT, classes);
    for (int row = 0; row < PURCH_ROWS; ++row) {
        std::snprintf(row_level_text[row], sizeof row_level_text[row], " ");
        Widget* picture = item(purch_row_button(row) + 1);
        if (picture) picture->text = row_level_text[row];
        row_classes[row] = classes[row];
        // The page has run out of classes. The row is fully emptied, so nothing of the previous
        // page or map stays selectable or visible.
        if (classes[row] < 0) {
            row_types[row] = -1;
            row_available[row] = 0;
            if (picture) {
                picture->shape = nullptr;
                picture->shape_path = nullptr;
                picture->no_shape = 1;
                picture->value = -1;
            }
            set_button_look(row);
            continue;
        }
        const uint8_t* stored = stored_level(race, ground, classes[row]);
        const int level = (stored ? *stored : 0) + 1;
        int type = type_for(race, ground, classes[row], level);
        // The class qualified because some level has a type, so the search from level 1 finds one.
        // The stored level itself is not changed here.
        if (type < 0) {
            report_exception(3587);
            // A stored level without a type falls back to the lowest level that has one.
            for (int l = 1; l <= MAX_TECH_LEVEL && type < 0; ++l)
                type = type_for(race, ground, classes[row], l);
        }
        row_types[row] = type;
        purch_set_row_available(row, type);
        set_button_look(row);
        if (picture) {
            picture->shape_path = row_shape(race, type);
            picture->shape = nullptr;
            picture->no_shape = picture->shape_path ? 0 : 1;
            picture->frames[0] = picture->frames[1] = static_cast<int16_t>(type_at(type) ? type_at(type)->shape : 0);
            picture->value = classes[row];
            const UnitType* t = type_at(type);
            // Economy types and the bomb show no level number; their text stays the single space
            // set at the top of the loop.
            if (t && !t->econ && !is_bomb(type))
                std::snprintf(row_level_text[row], sizeof row_level_text[row], "%d", t->tech_level);
        }
    }
    if (redo_marks) {
        set_placement_highlight_mode();
        purch_mark_placement();
    }
}

// Passing -1, or a row that holds no type, clears the selection; any other row becomes the
// selected one. Button, card, marks and map are updated together, so callers need not refresh them
// one by one.
void new_selection(int row) {
    if (row < -1 || row >= PURCH_ROWS) return report_exception(60);
    const int previous = purch_selected_row;
    // Cleared before the old row is redrawn, because set_button_look compares against it and would
    // otherwise keep the selected frame.
    purch_selected_row = -1;
    if (previous >= 0) {
        set_button_look(previous);
        redraw_row(previous);
    }
    if (row < 0 || row_types[row] < 0) {
        purch_selected_button = purch_udef_i = -1;
        display_purch_info(-1, 0);
        unhighlight_marked_hexes();
        new_current_hex_set();
        draw_current_map();
        present();
        return;
    }
    purch_selected_row = row;
    purch_selected_button = purch_row_button(row);
    purch_udef_i = row_types[row];
    set_button_look(row);
    redraw_row(row);
    display_purch_info(purch_udef_i, 0);
    // Reads purch_selected_row and the row's availability, so it comes after the new selection is
    // stored and before the map is drawn with the marks.
    purch_mark_placement();
    draw_current_map();
    present();
}

// Selects the same row again, so that card and marks follow whatever type the row holds now. If
// the row has become empty, new_selection clears the selection.
void purch_refresh_selection() {
    if (purch_selected_row >= 0)
        new_selection(purch_selected_row);
    else
        display_purch_info(-1, 0);
}

void purch_mark_placement() {
    if (purch_selected_row < 0 || purch_selected_row >= PURCH_ROWS) return;
    unhighlight_marked_hexes();
    const int type = row_types[purch_selected_row];
    // Nothing is marked for an unavailable type or for the bomb. purchase_attempt therefore lets
    // the bomb through without a marked hex.
    if (row_available[purch_selected_row] && type >= 0 && !is_bomb(type)) {
        mark_placement_for_type(buyer(), type);
        highlight_marked_hexes();
    } else {
        new_current_hex_set();
    }
}

void purchase_scroll(Widget* page_widget) {
    if (!page_widget || !input_open_now()) return;
    if (Widget* picture = item(PW_SCROLL_PICTURE)) picture->frames[0] = picture->frames[1] = PF_SCROLL;
    redraw(PW_SCROLL_PICTURE);
    const int race = buyer_race();
    if (race < 0) return report_exception(392);
    const bool ground = purch_ground_mode[race] != 0;
    const int class_count = ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
    // A reference into the table of the current mode, so the new position is remembered separately
    // for each race and for ground and space.
    int32_t& first = ground ? first_ground_class[race] : first_space_class[race];
    if (page_widget->value <= 0) {
        int32_t shown[GROUND_CLASS_COUNT];
        int n = 0;
        for (int c = 0; c < class_count; ++c)
            if (row_class_qualifies(race, ground, c)) shown[n++] = c;
        // Steps back by one line of two rows, counted in qualifying classes rather than class
        // numbers. With classes 0, 1, 4, 6 and first at 6, k is 3 and first becomes 1; from the
        // second entry it stops at the first.
        for (int k = 0; k < n; ++k) {
            if (shown[k] != first) continue;
            first = shown[k < 2 ? 0 : k - 2];
            break;
        }
    } else {
        int32_t classes[7];
        get_unit_indexes(race, first, class_count, classes);
        // No seventh class means the page already reaches the end, so only the restored scroll
        // picture is shown. Otherwise the third class becomes the first: 0 to 6 moves on to start
        // at 2.
        if (classes[6] < 0) return present();
        first = classes[2];
    }
    // No marks are asked for here, because the purch_refresh_selection that follows marks the
    // hexes for the selected row's new type.
    purch_prepare(0);
    purch_refresh_selection();
    purch_redraw_6();
    present();
}

// Moves a row to the next level that has a type. From level 2 with nothing at 3, the up arrow
// lands on 4. The new level is stored for the race, so it survives paging and later visits.
void next_tech_level(Widget* arrow) {
    if (!arrow || !input_open_now()) return;
    const int row = purch_arrow_row;
    if (row < 0 || row >= PURCH_ROWS) return report_exception(26);
    if (Widget* picture = item(purch_row_button(row) + 2)) picture->frames[0] = picture->frames[1] = PF_ARROWS;
    redraw(purch_row_button(row) + 2);
    const int cls = row_classes[row];
    const int race = buyer_race();
    if (cls < 0 || race < 0) return;
    const bool ground = purch_ground_mode[race] != 0;
    uint8_t* stored = stored_level(race, ground, cls);
    if (!stored) return report_exception(390);
    const int step = arrow->value > 0 ? 1 : -1;
    int level = *stored + 1;
    int type = -1;
    // Missing levels are stepped over in the same direction; the loop ends at level 0 or 7.
    do {
        level += step;
        // There is no further level in this direction. The row keeps its type and stored level,
        // but is still selected.
        if (level <= 0 || level > MAX_TECH_LEVEL) return new_selection(row);
        type = type_for(race, ground, cls, level);
    } while (type < 0);
    row_types[row] = type;
    purch_set_row_available(row, type);
    // For the selected row purch_udef_i still holds the old type, so the look would come out as
    // unselected here. new_selection below sets it once both agree.
    if (row != purch_selected_row) set_button_look(row);
    *stored = static_cast<uint8_t>(level - 1);
    std::snprintf(row_level_text[row], sizeof row_level_text[row], "%d", level);
    if (Widget* picture = item(purch_row_button(row) + 1))
        picture->frames[0] = picture->frames[1] = static_cast<int16_t>(type_at(type)->shape);
    redraw_row(row);
    new_selection(row);
}

// Only redraws; the caller presents the result.
void purch_redraw_6() {
    for (int row = 0; row < PURCH_ROWS; ++row) {
        set_button_look(row);
        redraw_row(row);
    }
}

// A class whose name equals string 75 is shown as string 76 instead. The comparison is by text, so
// it keeps working if the class numbers change. A missing name gives an empty string.
const char* purch_class_name(const UnitType& t) {
    const char* name = t.ground ? ground_class_name(t.unit_class) : space_class_name(t.unit_class);
    if (!name) return "";
    return std::strcmp(name, ui_string(75)) == 0 ? ui_string(76) : name;
}

void display_purch_info(int type_index, int present_now) {
    PurchaseSM* s = screen();
    if (!s) return;
    redraw(PW_HEADER);
    // The texts are blanked first, so a type of -1 leaves an empty card instead of the previous
    // unit's values.
    for (auto& l : s->info_lines)
        std::snprintf(l, sizeof l, " ");
    std::snprintf(s->name_column, sizeof s->name_column, " ");
    std::snprintf(s->value_column, sizeof s->value_column, " ");
    const UnitType* t = type_at(type_index);
    if (t) {
        const int p = buyer();
        // Strings 74, 77 and 78 serve as printf formats with one integer each, so any change to
        // those texts must keep exactly one integer conversion.
        std::snprintf(s->info_lines[0], sizeof s->info_lines[0], ui_string(74), purch_price(current_map, type_index));
        std::snprintf(s->info_lines[1], sizeof s->info_lines[1], "%s", purch_class_name(*t));
        std::snprintf(s->info_lines[2], sizeof s->info_lines[2], ui_string(77), t->tech_level);
        std::snprintf(s->info_lines[3], sizeof s->info_lines[3], ui_string(78),
                      p >= 0 && p < MAX_PLAYERS ? players[p].prestige : 0);
        const int race = buyer_race();
        const bool ground = race >= 0 && purch_ground_mode[race];
        const int n = t->name_index;
        if (ground) {
            const char* name = ground_class_name(n);
            if (is_bomb(type_index)) {
                std::snprintf(s->name_column, sizeof s->name_column, "%s", name);
            } else {
                std::snprintf(s->name_column, sizeof s->name_column, "%s%s", name, ui_string(79));
                // The two leading line breaks move the figures down past the heading. Values pair
                // with the labels of the name column by line alone, so their order must stay in
                // step with string 79, and with string 80 in the space branch.
                std::snprintf(s->value_column, sizeof s->value_column,
                              "\n\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%s", t->max_ammo, t->max_fuel,
                              t->movement, t->spotting, t->range, t->initiative, t->soft_attack, t->hard_attack,
                              t->air_attack, t->ground_defense, t->air_defense, t->close_defense,
                              ui_string(t->target_type == 1 ? 71 : 72));
            }
        } else {
            const char* name = space_model_name(n);
            std::snprintf(s->name_column, sizeof s->name_column, "%s%s", name, ui_string(80));
            std::snprintf(s->value_column, sizeof s->value_column, "\n\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d",
                          t->max_ammo, t->max_fuel, t->movement, t->spotting, t->range, t->initiative,
                          t->ray_attack, t->missile_attack, t->ray_defense, t->missile_defense);
        }
    }
    // The widgets point at the screen's own buffers, which live as long as the widgets do; a local
    // buffer would leave them dangling.
    for (int i = 0; i < 4; ++i)
        s->items[PW_COST + i].text = s->info_lines[i];
    s->items[PW_NAME_COLUMN].text = s->name_column;
    s->items[PW_VALUE_COLUMN].text = s->value_column;
    for (int w : {PW_NAME_COLUMN, PW_VALUE_COLUMN, PW_HEADER, PW_COST, PW_CLASS, PW_TECH, PW_RP})
        redraw(w);
    if (present_now) present();
}

// Moves by 2 for up and down and by 1 for left and right. Past either end of the six rows the page
// scrolls instead and the same row stays selected: from row 5, down gives 7, so the page moves on
// by two classes.
void scroll_cb(int type) {
    set_help(" ");
    const int row = purch_selected_row;
    Widget* back = item(PW_SCROLL_BACK);
    Widget* forward = item(PW_SCROLL_FORWARD);
    switch (type) {
    case 1:
        if (row - 2 < 0) return purchase_scroll(back);
        return new_selection(row - 2);
    case 2:
        // With nothing selected, down starts at row 1 and right at row 0, while up and left scroll
        // back.
        if (row < 0) return new_selection(1);
        if (row + 2 > 5) return purchase_scroll(forward);
        return new_selection(row + 2);
    case 3:
        if (row - 1 < 0) return purchase_scroll(back);
        return new_selection(row - 1);
    case 4:
        if (row < 0) return new_selection(0);
        if (row + 1 > 5) return purchase_scroll(forward);
        return new_selection(row + 1);
    default:
        return;
    }
}

// Direction 1 pages back and any other value forward, by handing purchase_scroll the matching
// scroll zone, whose value carries the direction.
void page_cb(int direction) {
    set_help(" ");
    purchase_scroll(item(direction == 1 ? PW_SCROLL_BACK : PW_SCROLL_FORWARD));
}

// ---------------------------------------------------------------------------------------------
// The screen

void PurchaseSM::build_controls() {
    purchase_screen = this;
    WidgetCallbacks own{purch_press, nullptr, purch_show_help, purch_clear_help};
    build_widget_table(TABLE, PW_FIRST_ROW, items, own);
    // The stored press actions depend on this callback; without it arrows, paging, exit and
    // overview would show as pressed and do nothing.
    items[PW_BACKGROUND].on_left_up = purch_background_up;
    for (int row = 0; row < PURCH_ROWS; ++row) {
        const int16_t x = static_cast<int16_t>(ROW_X[row]), y = static_cast<int16_t>(ROW_Y[row]);
        // The order within a row is fixed: button, unit picture, arrows picture, up zone, down
        // zone. Other code reaches the two pictures as button + 1 and button + 2.
        const WidgetSpec specs[5] = {
            {.value = row, .x = x, .y = y, .shape = PURCH_SHAPES, .frame = PF_ROW, .handlers = HOVER_PRESS},
            {.layout = LAYOUT_OFFSET, .ref = static_cast<int16_t>(purch_row_button(row)), .x = 3, .y = 3,
             .no_clear = 1, .font = WF_FONT3, .colour = INK, .text_dx = 4, .text_dy = 4},
            {.x = static_cast<int16_t>(x + 68), .y = y, .shape = PURCH_SHAPES, .frame = PF_ARROWS, .no_clear = 1},
            zone(1, static_cast<int16_t>(x + 74), static_cast<int16_t>(y + 6), 24, 18),
            zone(-1, static_cast<int16_t>(x + 74), static_cast<int16_t>(y + 31), 24, 18),
        };
        Widget tmp[5];
        build_widget_table(specs, 5, tmp, own);
        for (int i = 0; i < 5; ++i) {
            const int index = purch_row_button(row) + i;
            Widget& w = items[index];
            w = tmp[i];
            // The row was built as a small table of its own, so its widgets get their index in the
            // full table here. row_of and purch_press identify widgets by that index.
            w.index = w.hotspot_value = static_cast<int16_t>(index);
            if (w.layout != LAYOUT_ABSOLUTE) w.ref_index = static_cast<int16_t>(purch_row_button(row));
        }
        items[purch_row_button(row) + 1].no_shape = 1;
    }
    const WidgetSpec scroll[3] = {
        {.x = 583, .y = 270, .shape = PURCH_SHAPES, .frame = PF_SCROLL, .no_clear = 1},
        zone(-1, 587, 277, 33, 20),
        zone(1, 587, 302, 33, 20),
    };
    Widget tmp[3];
    build_widget_table(scroll, 3, tmp, own);
    // Copied to consecutive places in the order picture, back, forward, and renumbered like the
    // rows, so purch_press recognises the two zones by index.
    for (int i = 0; i < 3; ++i) {
        items[PW_SCROLL_PICTURE + i] = tmp[i];
        items[PW_SCROLL_PICTURE + i].index = items[PW_SCROLL_PICTURE + i].hotspot_value =
            static_cast<int16_t>(PW_SCROLL_PICTURE + i);
    }
    items[PW_HELP].text = help;
    widgets = items;
    widget_count = PURCH_WIDGET_COUNT;
    help_widget = nullptr;
}

void PurchaseSM::switch_to() {
    purchase_screen = this;
    take_main_map_handlers(items, PW_MAP_AREA);
    // Drops a press left over from an earlier visit, so the first left-up here cannot run it.
    purch_pending.clear();
    // The help line starts empty: what it said when the screen was last left (the Exit button's
    // help, or a row's placement on another map) does not hold for this visit.
    std::snprintf(help, sizeof help, " ");
    items[PW_HELP].text = help;
    // The rows are filled before activation, so the widgets already hold their pictures and texts
    // when the screen comes up.
    purch_prepare(1);
    activate_screen(items, PURCH_WIDGET_COUNT, 0, 0);
    current_sm = this;
    // These steps follow activate_screen because redraw and present ignore a screen whose widgets
    // are not current. The viewports are set before the selection is refreshed, as that can draw
    // the map.
    purch_redraw_6();
    use_purchase_viewports();
    purch_refresh_selection();
    map_screen_port().draw_current_map_view();
    update_screen();
}

// Tries to buy the selected type and place it on hex. The cheap checks here end quietly, without a
// message, when the row is unavailable, the hex is not marked or the prestige is too low.
void PurchaseSM::purchase_attempt(int hex) {
    guarded(9127, "purchase_attempt", [&] {
        if (purch_selected_row < 0) return;
        if (purch_selected_row >= PURCH_ROWS) return report_exception(65);
        if (!row_available[purch_selected_row]) return;
        const int type = purch_udef_i;
        const bool bomb = is_bomb(type);
        if (!bomb && !hex_is_marked(hex)) return;
        if (type < 0) return;
        const int p = buyer();
        if (p < 0 || p >= MAX_PLAYERS || !current_map) return report_exception(395);
        const int price = purch_price(current_map, type);
        if (price < 0 || players[p].prestige < price) return;
        // The public action checks again, sends the purchase in a network game and changes the world.
        const int before = players[p].prestige;
        if (!bomb) map_screen_port().set_back_to_space_locked(current_map->planet_flags & 1u);
        unit_actions.build_unit(p, type, hex, current_map);
        if (players[p].prestige == before) return; // refused: nothing was bought
        if (!bomb) sound_port().sound_purchase();
        for (int row = 0; row < PURCH_ROWS; ++row) {
            // The purchase changed the buyer's prestige, so every row is checked again, not just
            // the one bought from.
            purch_set_row_available(row, row_types[row]);
            Widget* w = item(purch_row_button(row));
            if (w) w->frames[0] = w->frames[1] = static_cast<int16_t>(row_available[row] ? PF_ROW : PF_ROW_UNAVAILABLE);
            redraw_row(row);
        }
        display_purch_info(type, 0);
        // Placement hexes are marked afresh for another unit of the same type. The bomb has no
        // marks, so this and the map redraw are skipped for it.
        if (!bomb) {
            purch_mark_placement();
            draw_current_map();
        }
        present();
    });
}
