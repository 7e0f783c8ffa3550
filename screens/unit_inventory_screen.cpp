/*
 * Lists the units of the player whose turn it is, a page of slots at a time and one kind at a time
 * (ground or space), with a table of values for the selected unit. Entering the screen counts the
 * pages of both kinds; fill_page then walks the owner's linked list from the page's start and puts
 * units into the slots' widgets. Keys and buttons change the page, the kind or the selected slot,
 * which refills the state first and draws afterwards. Drawing has a fixed order: widgets, then the
 * detail texts, then the selection mark, because the last two are painted straight onto the screen
 * and a widget redraw covers them. The helpers reach the screen object through
 * unit_inventory_screen, so it must be set before they run.
 */
#include "screens/unit_inventory_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/screen_manager.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

constexpr const char* STRENGTH_SHAPES = "shapes\\strn.shp";
constexpr const char* TECH_SHAPES = "shapes\\tech.shp";
constexpr int SPACE_CLASS_MERCHANT = 27;

// The widget table: built once from the layout of the buttons and the eight slots.
std::array<WidgetSpec, UNITINV_WIDGET_COUNT> widget_table() {
    // Entries left unset keep the zero values of WidgetSpec, so the table names just what differs.
    // Entries with a ref take their place from that widget, so moving the referenced one moves
    // them too.
    std::array<WidgetSpec, UNITINV_WIDGET_COUNT> t{};
    t[UIW_BACKGROUND] = {.shape = SCREENS_SHAPES, .frame = UIF_BACKGROUND, .handlers = WH_RELEASE};
    t[UIW_PREVIOUS] = {.value = UIV_PREVIOUS,
                       .x = 374,
                       .y = 394,
                       .shape = SCREENS_SHAPES,
                       .frame = UIF_PREVIOUS,
                       .handlers = WH_PRESS | WH_HOVER,
                       .no_clear = 1};
    t[UIW_NEXT] = {.value = UIV_NEXT,
                   .layout = LAYOUT_BELOW,
                   .ref = UIW_PREVIOUS,
                   .y = 5,
                   .shape = SCREENS_SHAPES,
                   .frame = UIF_NEXT,
                   .handlers = WH_PRESS | WH_HOVER,
                   .no_clear = 1};
    // The starting frame also decides the kind listed on the first visit, because switch_to reads
    // the mode back from this widget's frame.
    t[UIW_SWITCH] = {.value = UIV_SWITCH,
                     .x = 436,
                     .y = 408,
                     .shape = SCREENS_SHAPES,
                     .frame = UIF_SHOWING_SPACE,
                     .handlers = WH_PRESS | WH_HOVER};
    t[UIW_EXIT] = {.value = UIV_EXIT,
                   .layout = LAYOUT_RIGHT_OF,
                   .ref = UIW_SWITCH,
                   .x = 14,
                   .shape = SCREENS_SHAPES,
                   .frame = UIF_EXIT,
                   .handlers = WH_PRESS | WH_HOVER};
    t[UIW_PAGE_LINE] = {.x = 23, .y = 26, .width = 100, .height = 10, .no_clear = 1, .font = WF_FONT3};
    for (int c = 0; c < UNITINV_COLUMNS; ++c)
        for (int r = 0; r < UNITINV_ROWS; ++r) {
            // Slots are numbered down a column before going on to the next one, and a slot's
            // widgets lie together in a block of UIS_WIDGETS. Widget::index, slot_widget and
            // place_text must agree with this numbering.
            const int base = UIW_FIRST_SLOT + UIS_WIDGETS * (UNITINV_ROWS * c + r);
            const auto at = [&](int which) -> WidgetSpec& { return t[static_cast<size_t>(base + which)]; };
            const auto ref = [&](int which) { return static_cast<int16_t>(base + which); };
            // The step between slots is 136 pixels across and 93 down: the slot in column 1, row 1
            // has its button at x 83 + 136 = 219 and y 73 + 93 = 166, and its picture two pixels
            // lower.
            at(UIS_BUTTON) = {.value = UIV_SLOT,
                              .x = static_cast<int16_t>(83 + 136 * c),
                              .y = static_cast<int16_t>(73 + 93 * r),
                              .shape = SCREENS_SHAPES,
                              .frame = UIF_SLOT,
                              .handlers = WH_PRESS | WH_HOVER};
            // The picture stands on the slot's well, which is drawn just before it.
            at(UIS_PICTURE) = {.x = static_cast<int16_t>(83 + 136 * c),
                               .y = static_cast<int16_t>(75 + 93 * r),
                               .shape = SPACE_UNIT_SHAPES,
                               .width = 59,
                               .height = 50,
                               .no_clear = 1};
            at(UIS_NAME) = {.value = UIV_PLACE,
                            .layout = LAYOUT_ABOVE,
                            .ref = ref(UIS_PICTURE),
                            .y = 2,
                            .width = 100,
                            .height = 10,
                            .handlers = WH_HOVER,
                            .no_clear = 1,
                            .font = WF_FONT3};
            // The label files hold whole hex cells with the plate at the cell's lower left (the
            // frame's box is the plate alone), so the cell stands a cell's width left of the
            // picture and the plate shows beside it.
            // A label cell and, over its plate, the zone that names the value when hovered.
            const auto label = [&](int cell, int zone, int32_t value, int from, int16_t x, int16_t y, const char* shape) {
                at(cell) = {.layout = LAYOUT_OFFSET,
                            .ref = ref(from),
                            .x = x,
                            .y = y,
                            .shape = shape,
                            .width = 59,
                            .height = 50,
                            .no_clear = 1};
                // The zone covers the plate, not the whole cell. For the first slot the picture is
                // at 83, 75, so the strength cell is at 24, 75 and its zone at 46, 111.
                at(zone) = {.value = value,
                            .layout = LAYOUT_OFFSET,
                            .ref = ref(cell),
                            .x = 22,
                            .y = 36,
                            .width = 18,
                            .height = 15,
                            .handlers = WH_HOVER,
                            .no_clear = 1};
            };
            label(UIS_STRENGTH, UIS_STRENGTH_ZONE, UIV_STRENGTH, UIS_PICTURE, -59, 0, STRENGTH_SHAPES);
            // The technology cell hangs on the strength cell, 18 pixels higher. The zones are 15
            // pixels high, so 3 pixels stay free between them and the two hover areas do not
            // overlap.
            label(UIS_TECH, UIS_TECH_ZONE, UIV_TECH, UIS_STRENGTH, 0, -18, TECH_SHAPES);
            // The first marker stands under the button and the other four follow to its right, two
            // pixels apart, each placed from the one before it.
            for (int k = 0; k < 5; ++k)
                at(UIS_FIRST_MARKER + k) = {.value = UIF_NOT_EARNED,
                                            .layout = k == 0 ? LAYOUT_BELOW : LAYOUT_RIGHT_OF,
                                            .ref = k == 0 ? ref(UIS_BUTTON) : ref(UIS_FIRST_MARKER + k - 1),
                                            .x = static_cast<int16_t>(k == 0 ? 5 : 2),
                                            .y = static_cast<int16_t>(k == 0 ? 3 : 0),
                                            .shape = SCREENS_SHAPES,
                                            .frame = UIF_NOT_EARNED,
                                            .no_clear = 1};
            // One zone lies over the row of markers, so the five share a single hover text instead
            // of having one each.
            at(UIS_EXPERIENCE_ZONE) = {.value = UIV_EXPERIENCE,
                                       .layout = LAYOUT_OFFSET,
                                       .ref = ref(UIS_FIRST_MARKER),
                                       .width = 60,
                                       .height = 12,
                                       .handlers = WH_HOVER,
                                       .no_clear = 1};
        }
    // The two detail panels draw their texts themselves (draw_details).
    t[UIW_DETAIL_LABELS] = {.x = 346, .y = 84, .shape = SCREENS_SHAPES, .frame = UIF_DETAIL_LABELS};
    t[UIW_DETAIL_VALUES] = {
        .layout = LAYOUT_RIGHT_OF, .ref = UIW_DETAIL_LABELS, .shape = SCREENS_SHAPES, .frame = UIF_DETAIL_VALUES};
    t[UIW_HELP] = {.value = UIF_HELP_LINE,
                   .x = 35,
                   .y = 451,
                   .shape = SCREENS_SHAPES,
                   .frame = UIF_HELP_LINE,
                   .font = WF_FONT3,
                   .text_dx = 3,
                   .text_dy = 5,
                   .clip_text = 1};
    return t;
}

UnitInventorySM* screen() {
    return unit_inventory_screen;
}

bool is_ground_unit(const Unit* u) {
    return u && u->type && u->type->ground != 0;
}

// The owner's units of a kind in list order: the next after `unit` (the first for null).
Unit* next_of_kind(Unit* unit, int ground) {
    // Without a valid owner the search from the start gives null, so the whole screen shows an
    // empty list. Both sides of the comparison are reduced to true or false, so any nonzero
    // `ground` means ground units.
    const int owner = unitinv_owner();
    Unit* u = unit ? unit->next_of_player : (owner >= 0 ? players[owner].units : nullptr);
    while (u && is_ground_unit(u) != (ground != 0))
        u = u->next_of_player;
    return u;
}

// The unit at a place among the owner's units of a kind; null past the end.
Unit* unit_at_place(int place, int ground) {
    // The walk starts at the head of the list and counts just units of the asked kind, so a place
    // is a position within that kind and not within the whole list.
    Unit* u = next_of_kind(nullptr, ground);
    for (int i = 0; u && i < place; ++i)
        u = next_of_kind(u, ground);
    return u;
}

// Counts the pages of a kind and where each starts: at most UNITINV_MAX_PAGES.
int count_pages(int ground, int32_t* starts) {
    // An empty list still has one page, starting at place 0, so the page line reads "Page 1 of 1"
    // and the page index 0 stays valid.
    int pages = 1;
    starts[0] = 0;
    Unit* u = next_of_kind(nullptr, ground);
    int place = 0;
    while (u && pages < UNITINV_MAX_PAGES) {
        // Moves on by one page of units. With eight slots, 8 units end the list exactly here and
        // leave one page, while a ninth gives a second page that starts at place 8.
        for (int k = 0; u && k < UNITINV_SLOTS; ++k) {
            u = next_of_kind(u, ground);
            ++place;
        }
        // A new page is recorded just when a unit is left to stand on it, so a full last page is
        // not followed by an empty one. Units beyond UNITINV_MAX_PAGES pages are not listed.
        if (!u) break;
        starts[pages++] = place;
    }
    return pages;
}

void draw_details();

// Draws the widgets and then the detail texts over their panels. The selection mark is not
// included: callers follow with mark_slot.
void redraw_all() {
    UnitInventorySM* s = screen();
    draw_widget_list(s->items, UNITINV_WIDGET_COUNT, 0);
    draw_details();
}

void redraw(Widget* w) {
    if (screen() && w) draw_widget(screen()->items, w->index, UNITINV_WIDGET_COUNT);
}

const char* picture_file(const UnitType& type) {
    // Economic types are tested first because they can be ground or space types themselves and
    // would otherwise get the picture file of a fighting unit.
    if (is_econ_type(type)) return ECON_SHAPES;
    if (type.ground) return GROUND_UNIT_SHAPES;
    if (type.unit_class == SPACE_CLASS_MERCHANT) return MERCHANT_SHAPES;
    return SPACE_UNIT_SHAPES;
}

// Shows a picture of a file in a widget, or none when the file or frame is missing.
void show_picture(Widget* w, const char* file, int frame) {
    ShapeFile* shape = file ? get_shape(file) : nullptr;
    if (!shape || !shape->has_frame(frame)) {
        w->no_shape = 1;
        return;
    }
    // The widget looks the file up by its path, so that it never keeps one the cache has freed.
    w->shape_path = file;
    w->shape = nullptr;
    w->frames[0] = w->frames[1] = static_cast<int16_t>(frame);
    w->no_shape = 0;
}

void set_hover(Widget* w, bool on) {
    w->on_enter = on ? SM_move_in : nullptr;
    w->on_leave = on ? SM_move_out : nullptr;
}

// Clears everything fill_slot may set. fill_slot leaves out parts that do not apply, so a slot
// must be emptied first or it would keep the strength, technology or place name of the unit shown
// there before.
void empty_slot(int c, int r) {
    UnitInventorySM* s = screen();
    s->slot_units[c][r] = nullptr;
    for (int which : {UIS_BUTTON, UIS_PICTURE, UIS_STRENGTH, UIS_TECH})
        s->slot_widget(c, r, which)->no_shape = 1;
    for (int which : {UIS_BUTTON, UIS_STRENGTH_ZONE, UIS_TECH_ZONE, UIS_EXPERIENCE_ZONE})
        set_hover(s->slot_widget(c, r, which), false);
    s->slot_widget(c, r, UIS_NAME)->text = nullptr;
    for (int k = 0; k < 5; ++k)
        s->slot_widget(c, r, UIS_FIRST_MARKER + k)->no_shape = 1;
}

// Expects a unit with a type and a slot just cleared by empty_slot.
void fill_slot(int c, int r, Unit* u) {
    UnitInventorySM* s = screen();
    s->slot_units[c][r] = u;
    Widget* button = s->slot_widget(c, r, UIS_BUTTON);
    button->no_shape = 0;
    for (int which : {UIS_BUTTON, UIS_STRENGTH_ZONE, UIS_TECH_ZONE, UIS_EXPERIENCE_ZONE})
        set_hover(s->slot_widget(c, r, which), true);
    const UnitType& type = *u->type;
    if (s->ground_mode) {
        // The widget holds a pointer to its text, so the name is kept in a buffer of the screen
        // that belongs to this slot. A unit without a named map is shown as "Transport". Space
        // units get no line here.
        char* place = s->place_text[UNITINV_ROWS * c + r];
        std::snprintf(place, sizeof s->place_text[0], "%s", u->map && u->map->name ? u->map->name : "Transport");
        s->slot_widget(c, r, UIS_NAME)->text = place;
    }
    // The race picks the first digit frame in both label files; a value that is no race falls back
    // to 0 so that the tables are not read outside their range.
    const int race = is_race(type.race) ? type.race : 0;
    // A unit with nothing fit to fight shows no strength, and no count runs into the next race's
    // digits.
    const int fit = u->strength - u->destroyed - u->damaged;
    // The digit frames of a race start at 1. With strength 10, 2 destroyed and 3 damaged, 5 are
    // fit and the frame is the race's base + 4; a count above STRENGTH_DIGITS shows the highest
    // digit.
    if (fit >= 1)
        show_picture(s->slot_widget(c, r, UIS_STRENGTH), STRENGTH_SHAPES,
                     strength_digit_base[race] + std::min(fit, STRENGTH_DIGITS) - 1);
    // Levels below 1 have no digit frame, so the label stays hidden as empty_slot left it.
    if (type.tech_level >= 1)
        show_picture(s->slot_widget(c, r, UIS_TECH), TECH_SHAPES,
                     tech_digit_base[race] + std::min<int>(type.tech_level, TECH_DIGITS) - 1);
    show_picture(s->slot_widget(c, r, UIS_PICTURE), picture_file(type), type.shape);
    for (int k = 0; k < 5; ++k) {
        Widget* m = s->slot_widget(c, r, UIS_FIRST_MARKER + k);
        m->no_shape = 0;
        // Marker k stands for level k + 1: at experience 3 the first three markers show as earned
        // and the last two do not.
        m->frames[0] = m->frames[1] = static_cast<int16_t>(u->experience >= k + 1 ? UIF_EARNED : UIF_NOT_EARNED);
    }
}

// Gives null for an empty slot and also for a unit that is no longer live, because the slots keep
// plain pointers from the time the page was filled. Callers must handle null.
Unit* selected_unit() {
    UnitInventorySM* s = screen();
    Unit* u = s->slot_units[s->sel_column][s->sel_row];
    return u && is_live_unit(u) ? u : nullptr;
}

// Appends to a buffer without running past its end.
void append(char* buffer, size_t size, const char* format, auto... args) {
    // Text that does not fit is cut off, and a buffer that is already full stays as it is. The
    // terminating zero is kept in both cases.
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) std::snprintf(buffer + used, size - used, format, args...);
}

// Builds the labels and values as two texts that draw_details pairs by line number. The order and
// the blank lines here must match the label strings, so a value added or removed needs the same
// change in its label text.
void unit_details() {
    UnitInventorySM* s = screen();
    Unit* u = selected_unit();
    if (!u) {
        report_exception(3789);
        return;
    }
    const UnitType& t = *u->type;
    const bool ground = t.ground != 0;
    const char* name = nullptr;
    get_unit_names(u, &name, nullptr);
    char* labels = s->detail_labels;
    char* values = s->detail_values;
    const size_t size = sizeof s->detail_labels;
    std::snprintf(labels, size, "%s\n\n", name ? name : "");
    if (ground) {
        for (int text : {374, 100, 83, 84})
            append(labels, size, "%s", ui_string(text));
    } else {
        for (int text : {375, 82, 85})
            append(labels, size, "%s", ui_string(text));
    }
    // The two leading line breaks stand beside the unit's name and the blank line under it, so the
    // cost is level with the first label.
    std::snprintf(values, size, "\n\n%d\n", t.cost);
    // Ground units have this line and the entrenchment line below in addition, which is why they
    // use other label strings than space units.
    if (ground) append(values, size, "%s\n", ui_string(t.target_type == 1 ? 71 : 72));
    append(values, size, "%d\n\n", t.tech_level);
    append(values, size, "%d\n%d\n%d\n%d\n\n", u->fuel, t.max_fuel, u->ammo, t.max_ammo);
    append(values, size, "%d\n%d\n%d\n%d\n\n", t.movement, t.spotting, t.range, t.initiative);
    // The first number still includes the damaged part: strength 10 with 2 destroyed and 3 damaged
    // gives 8 and 3, while the slot's label shows 5. Experience joins level and points, so level 2
    // with 35 points reads 235.
    append(values, size, "%d\n%d\n%d\n", u->strength - u->destroyed, u->damaged,
           u->experience * 100 + u->experience_points);
    if (ground) append(values, size, "%d\n", u->entrenchment);
    append(values, size, "%d\n%d\n\n", u->battles, u->kills);
    if (ground)
        append(values, size, "%d\n%d\n%d\n%d\n%d", t.soft_attack, t.hard_attack, t.air_attack, t.ground_defense,
               t.air_defense);
    else
        append(values, size, "%d\n%d\n%d\n%d", t.ray_attack, t.missile_attack, t.ray_defense, t.missile_defense);
}

// The counterpart of unit_details for economic units, under the same rule that labels and values
// match line by line. Price and production are asked of the game for the map the unit is on, and a
// space unit shows 0 production.
void econ_details() {
    UnitInventorySM* s = screen();
    Unit* u = selected_unit();
    if (!u) {
        report_exception(3790);
        return;
    }
    const UnitType& t = *u->type;
    const bool ground = t.ground != 0;
    const char* name = nullptr;
    get_unit_names(u, &name, nullptr);
    const size_t size = sizeof s->detail_labels;
    std::snprintf(s->detail_labels, size, "%s\n\n%s", name ? name : "", ui_string(ground ? 376 : 377));
    std::snprintf(s->detail_values, size, "\n\n%d\n%d\n%s", game_query.econ_unit_price(u->map, &t),
                  ground ? game_query.econ_unit_production(u->map, &t) : 0, ui_string(t.target_type == 1 ? 71 : 72));
    if (!ground) append(s->detail_values, size, "\n%d", t.spotting);
}

void show_details() {
    UnitInventorySM* s = screen();
    Unit* u = selected_unit();
    // Both texts are emptied first, so an empty slot leaves nothing of the last unit behind and
    // draw_details draws nothing.
    s->detail_labels[0] = s->detail_values[0] = '\0';
    if (!u) return;
    if (is_econ_type(*u->type))
        econ_details();
    else
        unit_details();
}

// The detail texts, line by line beside each other: a ground unit's table runs to 28 lines, which
// at the usual 12 pixels a line would reach the buttons below the panel, so a text line takes 11
// pixels and a blank line between groups 5.
void draw_details() {
    UnitInventorySM* s = screen();
    // An empty label text means that no unit is selected. A unit without a name still passes,
    // since its text begins with a line break.
    if (!s->detail_labels[0]) return;
    const Widget& labels = s->items[UIW_DETAIL_LABELS];
    const Widget& values = s->items[UIW_DETAIL_VALUES];
    const char* l = s->detail_labels;
    const char* v = s->detail_values;
    int y = labels.y + 8;
    // Runs until both texts are used up; the shorter one stays at its end and gives empty lines. A
    // ground unit's 28 lines with 5 of them blank take 23 * 11 + 5 * 5 = 278 pixels, from y 92 to
    // 370, above the Previous button at 394.
    while (*l || *v) {
        const char* l_end = std::strchr(l, '\n');
        const char* v_end = std::strchr(v, '\n');
        const std::string label = l_end ? std::string(l, l_end) : std::string(l);
        const std::string value = v_end ? std::string(v, v_end) : std::string(v);
        // Each column's text stands inside its own panel, clear of the panels' edges.
        if (!label.empty())
            draw_text(&screen_viewport, labels.x + UNITINV_DETAIL_MARGIN, y, font3, label.c_str(), plain_colors);
        if (!value.empty())
            draw_text(&screen_viewport, values.x + UNITINV_DETAIL_MARGIN, y, font3, value.c_str(), plain_colors);
        y += label.empty() && value.empty() ? UNITINV_BLANK_LINE : UNITINV_TEXT_LINE;
        l = l_end ? l_end + 1 : l + std::strlen(l);
        v = v_end ? v_end + 1 : v + std::strlen(v);
    }
}

// The panels are drawn again first to wipe the old texts, as the new ones are painted over
// whatever is there.
void redraw_details() {
    UnitInventorySM* s = screen();
    redraw(&s->items[UIW_DETAIL_LABELS]);
    redraw(&s->items[UIW_DETAIL_VALUES]);
    draw_details();
}

void fill_page() {
    UnitInventorySM* s = screen();
    // All slots are cleared before any is filled, since the last page may have fewer units than
    // slots.
    for (int c = 0; c < UNITINV_COLUMNS; ++c)
        for (int r = 0; r < UNITINV_ROWS; ++r)
            empty_slot(c, r);
    const int ground = s->ground_mode;
    const int page = ground ? s->ground_page : s->space_page;
    const int count = ground ? s->ground_page_count : s->space_page_count;
    std::snprintf(s->page_text, sizeof s->page_text, "Page %d of %d", page + 1, count);
    s->items[UIW_PAGE_LINE].text = s->page_text;
    // The page's start comes from the tables made in switch_to; they are not counted again while
    // the screen is shown.
    Unit* u = unit_at_place((ground ? s->ground_page_starts : s->space_page_starts)[page], ground);
    for (int n = 0; u && n < UNITINV_SLOTS; ++n) {
        // The first slot takes the unit found at the page's start, and the later ones move on from
        // it.
        if (n > 0) u = next_of_kind(u, ground);
        if (!u) break;
        fill_slot(n / UNITINV_ROWS, n % UNITINV_ROWS, u);
    }
    // The selected slot keeps its position over a page or kind change, so the details must be
    // built again for the unit that now stands there, or emptied if none does.
    show_details();
}

Widget* selected_button() {
    UnitInventorySM* s = screen();
    return s->slot_widget(s->sel_column, s->sel_row, UIS_BUTTON);
}

// Paints the mark directly on the screen without changing the button's own frame, so any later
// redraw of the button removes it. An empty slot gets no mark.
void mark_slot() {
    if (!selected_unit()) return;
    const Widget* b = selected_button();
    draw_frame_at(get_shape(SCREENS_SHAPES), UIF_SLOT_MARKED, b->x, b->y);
}

void unmark_slot() {
    UnitInventorySM* s = screen();
    if (!selected_unit()) return;
    const Widget* b = selected_button();
    draw_frame_at(get_shape(SCREENS_SHAPES), UIF_SLOT, b->x, b->y);
    // The plain slot frame has just covered the picture standing on it, so the picture is drawn
    // again.
    redraw(s->slot_widget(s->sel_column, s->sel_row, UIS_PICTURE));
}

void select_slot(int column, int row) {
    UnitInventorySM* s = screen();
    // Must come before the selection changes, because unmark_slot finds the old slot through
    // sel_column and sel_row.
    unmark_slot();
    s->sel_column = column;
    s->sel_row = row;
    show_details();
    mark_slot();
    redraw_details();
}

int up_down_key(int direction) {
    guarded(9253, "scroll_cb", [&] {
        sound_port().sound_click();
        unitinv_move_selection(direction);
    });
    return 0;
}

void left_right_key(int direction) {
    guarded(9253, "scroll_cb", [&] {
        sound_port().sound_click();
        unitinv_move_selection(direction);
    });
}

// Uses the codes of unitinv_change_page: 1 goes back a page and other values go forward.
void page_key(int direction) {
    guarded(9252, "page_cb", [&] {
        sound_port().sound_click();
        unitinv_change_page(direction);
    });
}

void remove_key_handlers() {
    set_vertical_key_handlers(nullptr, nullptr);
    set_horizontal_key_handler(nullptr);
}

} // namespace

// Gives -1 when there is no current map or the turn belongs to no valid player; the range check
// protects the index into players.
int unitinv_owner() {
    const int owner = current_map ? game_query.whose_turn(current_map) : -1;
    return owner >= 0 && owner < NumPlayers && owner < MAX_PLAYERS ? owner : -1;
}

void unitinv_change_page(int direction) {
    UnitInventorySM* s = screen();
    if (!s) return;
    int32_t& page = s->ground_mode ? s->ground_page : s->space_page;
    const int count = s->ground_mode ? s->ground_page_count : s->space_page_count;
    if (direction == 1) {
        // At the first or last page nothing changes and nothing is drawn; pages do not wrap
        // around.
        if (page == 0) return;
        --page;
    } else {
        if (page >= count - 1) return;
        ++page;
    }
    fill_page();
    redraw_all();
    mark_slot();
    update_screen();
}

// Types 1 and 2 move up and down within the column, 3 and 4 left and right within the row,
// wrapping at the ends. Empty slots are skipped; if no other slot in that line holds a unit, the
// search comes back round to the selected one. Other types do nothing.
void unitinv_move_selection(int type) {
    UnitInventorySM* s = screen();
    if (!s) return;
    int c = s->sel_column, r = s->sel_row;
    // One full cycle at most: on a page without units the selection stays where it is.
    for (int step = 0; step < UNITINV_SLOTS; ++step) {
        switch (type) {
        case 1:
            // Adding the row count before taking one away keeps the remainder from going negative:
            // from row 0 the result is the last row.
            r = (r + UNITINV_ROWS - 1) % UNITINV_ROWS;
            break;
        case 2:
            r = (r + 1) % UNITINV_ROWS;
            break;
        case 3:
            c = (c + UNITINV_COLUMNS - 1) % UNITINV_COLUMNS;
            break;
        case 4:
            c = (c + 1) % UNITINV_COLUMNS;
            break;
        default:
            return;
        }
        if (s->slot_units[c][r]) {
            select_slot(c, r);
            update_screen();
            return;
        }
    }
}

void UnitInventorySM::build_controls() {
    unit_inventory_screen = this;
    const auto table = widget_table();
    build_widget_table(table.data(), UNITINV_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = UNITINV_WIDGET_COUNT;
    help_widget = &items[UIW_HELP];
}

void UnitInventorySM::switch_to() {
    unit_inventory_screen = this;
    guarded(9158, "switch-to unit inv", [&] {
        stop_map_timers();
        sel_column = sel_row = 0;
        space_page = ground_page = 0;
        // count_pages writes just the starts of pages it finds, so old entries from an earlier
        // visit are cleared first.
        std::memset(space_page_starts, 0, sizeof space_page_starts);
        std::memset(ground_page_starts, 0, sizeof ground_page_starts);
        // Both kinds are counted on entry, so the switch button can change kind without counting
        // again.
        ground_page_count = count_pages(1, ground_page_starts);
        space_page_count = count_pages(0, space_page_starts);
        // The kind listed at the last visit stays: the switch shows which.
        ground_mode = items[UIW_SWITCH].frames[0] == UIF_SHOWING_GROUND ? 1 : 0;
        // Needs the page counts, starts and mode set above, and runs before activate_screen so
        // that the widgets already hold their content when they are drawn.
        fill_page();
        set_vertical_key_handlers(up_down_key, page_key);
        set_horizontal_key_handler(left_right_key);
        items[UIW_HELP].text = nullptr;
        activate_screen(items, UNITINV_WIDGET_COUNT, 0, 0);
        // The texts and the mark follow the activation, because drawing the panels and buttons
        // afterwards would cover them.
        draw_details();
        mark_slot();
        trace_point(__FILE__, __LINE__);
        update_screen();
    });
    current_sm = this;
}

const char* UnitInventorySM::help_text(int value) {
    switch (value) {
    case UIV_PREVIOUS:
        return ui_string(373);
    case UIV_NEXT:
        return ui_string(372);
    case UIV_SWITCH:
        // The text depends on the kind now listed, so btn_up sets the help line again after
        // switching.
        return ui_string(ground_mode ? 371 : 370);
    case UIV_EXIT:
        return ui_string(369);
    case UIV_SLOT:
        return ui_string(378);
    case UIV_STRENGTH:
        return ui_string(379);
    case UIV_TECH:
        return ui_string(380);
    case UIV_PLACE:
        // The name widget keeps its hover handlers in both modes, but space units show no place
        // name and so have no help text for it.
        return ground_mode ? ui_string(381) : nullptr;
    case UIV_EXPERIENCE:
        return ui_string(382);
    default:
        return nullptr;
    }
}

void UnitInventorySM::left_btn_down(int value) {
    switch (value) {
    case UIV_PREVIOUS:
    case UIV_NEXT:
    case UIV_SWITCH:
    case UIV_EXIT: {
        const int frame = value == UIV_PREVIOUS ? UIF_PREVIOUS_PRESSED
                          : value == UIV_NEXT   ? UIF_NEXT_PRESSED
                                                : UIF_BUTTON_PRESSED;
        // The pressed look is painted on the screen alone and the widget's frames stay as they
        // are. The button's action follows in btn_up.
        if (current) draw_frame_at(get_shape(SCREENS_SHAPES), frame, current->x, current->y);
        sound_port().sound_click();
        pressed = current;
        return;
    }
    // A slot is selected on the press, not the release. The slot buttons share one value, so the
    // right one is found by comparing widget pointers.
    case UIV_SLOT:
        for (int c = 0; c < UNITINV_COLUMNS; ++c)
            for (int r = 0; r < UNITINV_ROWS; ++r)
                if (current == slot_widget(c, r, UIS_BUTTON)) {
                    select_slot(c, r);
                    return;
                }
        report_exception(3791);
        return;
    default:
        return;
    }
}

void UnitInventorySM::btn_up(int value) {
    switch (value) {
    case UIV_PREVIOUS:
        unitinv_change_page(1);
        return;
    case UIV_NEXT:
        unitinv_change_page(2);
        return;
    case UIV_SWITCH: {
        Widget* sw = &items[UIW_SWITCH];
        ground_mode = ground_mode ? 0 : 1;
        // Both frames are set so that the button looks the same in either state, and frame 0 also
        // carries the chosen kind over to the next visit.
        sw->frames[0] = sw->frames[1] = static_cast<int16_t>(ground_mode ? UIF_SHOWING_GROUND : UIF_SHOWING_SPACE);
        redraw(sw);
        items[UIW_HELP].text = help_text(UIV_SWITCH);
        fill_page();
        redraw_all();
        mark_slot();
        update_screen();
        return;
    }
    case UIV_EXIT:
        items[UIW_HELP].text = nullptr;
        // The key handlers set in switch_to are taken away before leaving, or the arrow and page
        // keys would go on changing this screen while the map is shown.
        remove_key_handlers();
        map_screen_port().return_to_main_screen();
        return;
    default:
        return;
    }
}
