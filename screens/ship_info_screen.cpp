#include "screens/ship_info_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace {

// The panels' fill and the ink of their text. The kit's panel colour is dark, so the text is
// drawn in the light ink of every other screen.
constexpr uint8_t PANEL = 248;
constexpr uint8_t INK = 241;
constexpr int SPACE_DOCK_CLASS = 26, MERCHANT_CLASS = 27;
// Classes the arrows step through: 0..25 (Space Docks, Merchants and Space Dragons are left out).
constexpr int STEPPED_CLASSES = SPACE_DOCK_CLASS;

int ship_info_press(Widget* w);
int ship_info_background_up(Widget* w);

constexpr WidgetSpec zone(int32_t picture, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = picture, .x = x, .y = y, .width = width, .height = height, .no_clear = 1};
}
constexpr WidgetSpec arrow(int16_t x, int16_t y, int16_t rest, int16_t pressed) {
    return {.x = x, .y = y, .shape = SHIP_INFO_SHAPES, .frame = rest, .frame2 = pressed, .no_clear = 1};
}

const WidgetSpec TABLE[SW_COUNT] = {
    {.shape = SHIP_INFO_SHAPES, .frame = SIF_BACKGROUND},
    {.x = 295, .y = 414, .shape = SHIP_INFO_SCREEN_SHAPES, .frame = SISF_EXIT, .frame2 = SISF_EXIT, .no_clear = 1},
    zone(0, 508, 374, 73, 60),
    // The class arrows point the way they step: back on the left, forward on the right.
    arrow(106, 395, SIF_CLASS_LEFT, SIF_CLASS_LEFT_PRESSED),
    zone(SW_PREV_CLASS, 118, 396, 11, 33),
    zone(SW_PREV_CLASS, 109, 403, 9, 19),
    arrow(163, 395, SIF_CLASS_RIGHT, SIF_CLASS_RIGHT_PRESSED),
    zone(SW_NEXT_CLASS, 164, 396, 11, 33),
    zone(SW_NEXT_CLASS, 175, 403, 9, 19),
    arrow(134, 399, SIF_PAUSE, SIF_PAUSE_PRESSED),
    zone(SW_PAUSE, 133, 399, 27, 25),
    arrow(213, 394, SIF_LEVEL_UP, SIF_LEVEL_UP_PRESSED),
    zone(SW_LEVEL_UP, 213, 408, 34, 9),
    zone(SW_LEVEL_UP, 219, 396, 24, 12),
    arrow(213, 421, SIF_LEVEL_DOWN, SIF_LEVEL_DOWN_PRESSED),
    zone(SW_LEVEL_DOWN, 213, 422, 34, 9),
    zone(SW_LEVEL_DOWN, 219, 431, 24, 12),
};

ShipInfoSM* screen() {
    return ship_info_screen;
}

bool shown() {
    return screen() && current_sm == screen() && current_widgets == screen()->items;
}

bool input_open_now() {
    if (!screen_input_open()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

Widget* item(int index) {
    return screen() && index >= 0 && index < SW_COUNT ? &screen()->items[index] : nullptr;
}

void redraw(int index) {
    if (shown()) draw_widget(screen()->items, index, SW_COUNT);
}

int type_index_of(int race, int cls, int level) {
    if (race < 0 || race >= NUM_RACES || cls < 0 || cls >= SPACE_CLASS_COUNT || level < 0 || level > MAX_TECH_LEVEL)
        return -1;
    const int t = space_type_index[race][cls][level];
    return unit_types && t >= 0 && t < unit_type_count ? t : -1;
}

bool has_type(int race, int cls, int level) {
    return type_index_of(race, cls, level) >= 0;
}

// The film's place: the kit's films are this size; a longer one is clipped by the player.
constexpr int FILM_WIDTH = 256, FILM_HEIGHT = 192;

// Closes the film and opens the shown type's. A type without a film leaves an empty, dark film
// area (not the last type's picture).
void ship_info_refresh() {
    ship_info_draw_stats();
    smack_player.smack_close();
    if (!shown()) return;
    fill_rect(SHIP_INFO_FILM_LEFT, SHIP_INFO_FILM_TOP, SHIP_INFO_FILM_LEFT + FILM_WIDTH,
              SHIP_INFO_FILM_TOP + FILM_HEIGHT, 0);
    smack_player.smack_set_param(18);
    smack_player.smack_set_dest(SHIP_INFO_FILM_LEFT, SHIP_INFO_FILM_TOP, 640, 480);
    const int index = ship_info_type_index();
    if (index < 0) {
        report_exception(824);
        update_screen();
        return;
    }
    char name[40];
    ship_info_film_name(unit_types[index], name, sizeof name);
    smack_player.smack_open(name);
    update_screen();
}

// The arrows' and the middle button's pictures back at rest.
void release_picture(Widget* pressed) {
    if (!pressed) return;
    const int picture = pressed->index == SW_EMBLEM_ZONE || pressed->index == SW_EXIT ? -1 : pressed->value;
    if (Widget* p = item(picture)) {
        p->state = 0;
        redraw(picture);
    }
}

void level_up_release(Widget* w) {
    release_picture(w);
    ship_info_level_up();
    ship_info_pending.clear();
}
void level_down_release(Widget* w) {
    release_picture(w);
    ship_info_level_down();
    ship_info_pending.clear();
}
void next_class_release(Widget* w) {
    release_picture(w);
    ship_info_next_class();
    ship_info_pending.clear();
}
void prev_class_release(Widget* w) {
    release_picture(w);
    ship_info_prev_class();
    ship_info_pending.clear();
}
void next_race_release(Widget*) {
    ship_info_next_race();
    ship_info_pending.clear();
}
void pause_release(Widget* w) {
    release_picture(w);
    smack_player.smack_toggle_pause();
    update_screen();
    ship_info_pending.clear();
}

void ship_info_exit(Widget*) {
    for (int picture : {SW_PREV_CLASS, SW_NEXT_CLASS, SW_PAUSE})
        if (Widget* p = item(picture)) p->state = 0;
    ship_info_pending.clear();
    smack_player.smack_close();
    if (ship_info_to_main) {
        map_screen_port().return_to_main_screen();
    } else {
        ship_info_to_main = 1;
        if (unit_info_sm) unit_info_sm->switch_to();
    }
}

// A press clicks, shows the arrow pressed and stores the release that the background's left-up runs.
int ship_info_press(Widget* w) {
    if (!input_open_now() || !w || w->magic != WIDGET_MAGIC) return 0;
    sound_port().sound_click();
    const int index = w->index;
    if (index != SW_EXIT && index != SW_EMBLEM_ZONE) {
        Widget* picture = item(w->value);
        if (!picture) return report_exception(979), 0;
        picture->state = 1;
        redraw(w->value);
        update_screen();
    }
    switch (index) {
    case SW_EXIT:
        draw_frame_at(get_shape(SHIP_INFO_SCREEN_SHAPES), SISF_EXIT_PRESSED, w->x, w->y);
        update_screen();
        ship_info_pending.store(w, ship_info_exit);
        break;
    case SW_NEXT_CLASS:
    case SW_NEXT_CLASS + 1:
    case SW_NEXT_CLASS + 2:
        ship_info_pending.store(w, next_class_release);
        break;
    case SW_PREV_CLASS:
    case SW_PREV_CLASS + 1:
    case SW_PREV_CLASS + 2:
        ship_info_pending.store(w, prev_class_release);
        break;
    case SW_PAUSE:
    case SW_PAUSE + 1:
        ship_info_pending.store(w, pause_release);
        break;
    case SW_EMBLEM_ZONE:
        ship_info_pending.store(w, next_race_release);
        break;
    case SW_LEVEL_UP:
    case SW_LEVEL_UP + 1:
    case SW_LEVEL_UP + 2:
        ship_info_pending.store(w, level_up_release);
        break;
    case SW_LEVEL_DOWN:
    case SW_LEVEL_DOWN + 1:
    case SW_LEVEL_DOWN + 2:
        ship_info_pending.store(w, level_down_release);
        break;
    default:
        report_exception(980);
        break;
    }
    return 0;
}

int ship_info_background_up(Widget*) {
    if (!input_open_now()) return 0;
    if (ship_info_pending.widget) {
        DeferredRelease pending = ship_info_pending;
        ship_info_pending.clear();
        pending.run();
    }
    return 0;
}

// Space classes that share a name are one class on the card: the class numbers of the shown
// class's name lie next to each other, from `first` to `last`.
bool same_class_name(int a, int b) {
    return std::strcmp(space_class_name(a), space_class_name(b)) == 0;
}
int first_of_name(int cls) {
    while (cls > 0 && same_class_name(cls - 1, cls))
        --cls;
    return cls;
}
int last_of_name(int cls) {
    while (cls < STEPPED_CLASSES - 1 && same_class_name(cls + 1, cls))
        ++cls;
    return cls;
}

// The type of the race among the class numbers first..last whose level is nearest to `level` (the
// lower one of two as near), of the lowest class number there; false when the race has none.
bool nearest_type(int race, int first, int last, int level, int& cls, int& found_level) {
    for (int distance = 0; distance <= MAX_TECH_LEVEL; ++distance)
        for (const int l : {level - distance, level + distance})
            for (int c = first; c <= last; ++c)
                if (has_type(race, c, l)) {
                    cls = c;
                    found_level = l;
                    return true;
                }
    return false;
}

// Steps to the next (or previous) class name, 0..25 wrapping, whose types the race has, at the level
// nearest the chosen one. One round at most: when no class has a type, nothing changes.
bool step_class(int direction) {
    int first = first_of_name(std::clamp(ship_info_class, 0, STEPPED_CLASSES - 1));
    int last = last_of_name(first);
    for (int n = 0; n < STEPPED_CLASSES; ++n) {
        if (direction > 0) {
            first = last >= STEPPED_CLASSES - 1 ? 0 : last + 1;
            last = last_of_name(first);
        } else {
            last = first <= 0 ? STEPPED_CLASSES - 1 : first - 1;
            first = first_of_name(last);
        }
        int cls = 0, level = 0;
        if (!nearest_type(ship_info_race, first, last, ship_info_chosen_level, cls, level)) continue;
        ship_info_class = cls;
        ship_info_level = level;
        return true;
    }
    return false;
}

// Steps through the types of the class shown, ordered by tech level and then by class number (up:
// past level 6 back to level 1; down: below level 0 back to 6). One round at most. The level reached
// becomes the chosen one.
bool step_level(int direction) {
    if (ship_info_class < 0 || ship_info_class >= STEPPED_CLASSES) return false;
    const int first = first_of_name(ship_info_class), count = last_of_name(first) - first + 1;
    const int positions = (MAX_TECH_LEVEL + 1) * count;
    int p = std::clamp(ship_info_level, 0, MAX_TECH_LEVEL) * count + (ship_info_class - first);
    for (int n = 0; n < positions; ++n) {
        if (direction > 0)
            p = p + 1 >= positions ? count : p + 1;
        else
            p = p <= 0 ? positions - 1 : p - 1;
        const int level = p / count, cls = first + p % count;
        if (!has_type(ship_info_race, cls, level)) continue;
        ship_info_class = cls;
        ship_info_level = level;
        ship_info_chosen_level = level;
        return true;
    }
    return false;
}

void draw_line(int x, int y, const char* text) {
    uint8_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = text_colors[i];
    colours[TEXT_INK] = INK;
    draw_text(&screen_viewport, SHIP_INFO_VALUES_LEFT + x, SHIP_INFO_VALUES_TOP + y, font3, text, colours);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The type shown

void ship_info_reset() {
    ship_info_race = 2;
    ship_info_class = 0;
    ship_info_level = 1;
    ship_info_chosen_level = 1;
    ship_info_to_main = 1;
    ship_info_pending.clear();
}

void ship_info_set_type(const UnitType* type) {
    if (!type) return;
    if (type->race < 0 || type->race >= NUM_RACES) return report_exception(880);
    if (type->tech_level < 0 || type->tech_level > MAX_TECH_LEVEL) return report_exception(881);
    // A class outside the space classes would index past the type table.
    if (type->unit_class < 0 || type->unit_class >= SPACE_CLASS_COUNT) return report_exception(880);
    ship_info_race = type->race;
    ship_info_class = type->unit_class;
    ship_info_level = type->tech_level;
    ship_info_chosen_level = type->tech_level;
    ship_info_to_main = 0;
}

int ship_info_type_index() {
    return type_index_of(ship_info_race, ship_info_class, ship_info_level);
}

void ship_info_film_name(const UnitType& type, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "sinfo\\sinfo%d.smk", type.video_clip);
}

int ship_info_value_offset(int value, bool tech_level) {
    if (value < 10) return 16;
    if (tech_level) return 0;
    return value <= 98 ? 8 : 0;
}

void ship_info_draw_stats() {
    if (!shown()) return;
    fill_rect(SHIP_INFO_VALUES_LEFT, SHIP_INFO_VALUES_TOP, SHIP_INFO_VALUES_RIGHT + 1, SHIP_INFO_VALUES_BOTTOM + 1,
              PANEL);
    fill_rect(SHIP_INFO_EMBLEM_LEFT, SHIP_INFO_EMBLEM_TOP, SHIP_INFO_EMBLEM_RIGHT + 1, SHIP_INFO_EMBLEM_BOTTOM + 1,
              PANEL);
    const int index = ship_info_type_index();
    if (index < 0) {
        report_exception(825);
        update_screen();
        return;
    }
    const UnitType t = unit_types[index];
    char text[64];
    auto named = [&](int y, const char* name) {
        std::snprintf(text, sizeof text, "%s", name ? name : "");
        draw_line(5, y, text);
    };
    named(10, space_model_name(t.name_index));
    named(20, space_class_name(t.unit_class));
    named(30, race_name(t.race));
    struct Row {
        int y;
        int label;
        int32_t value;
    };
    const Row rows[] = {
        {50, 39, t.tech_level},       {60, 40, t.cost},        {70, 41, t.prestige_value},  {90, 42, t.movement},
        {100, 43, t.spotting},        {120, 44, t.max_fuel},   {130, 45, t.max_ammo},       {150, 46, t.initiative},
        {160, 47, t.range},           {180, 48, t.ray_attack}, {190, 49, t.missile_attack}, {200, 50, t.ray_defense},
        {210, 51, t.missile_defense}, {230, 52, t.capacity}};
    const bool transport = t.unit_class == 8 || t.unit_class == 9;
    for (const Row& row : rows) {
        if (row.label == 52 && !transport) continue;
        draw_line(5, row.y, ui_string(row.label));
        std::snprintf(text, sizeof text, "%d", row.value);
        draw_line(115 + ship_info_value_offset(row.value, row.label == 39), row.y, text);
    }
    ShapeFile* logos = race_logo_shapes;
    const int frame = map_screen_port().race_logo_frame(t.race, 1);
    if (logos && logos->has_frame(frame)) {
        const int width = SHIP_INFO_EMBLEM_RIGHT - SHIP_INFO_EMBLEM_LEFT;
        draw_frame_at(logos, frame, SHIP_INFO_EMBLEM_LEFT + (width - frame_width(logos, frame)) / 2,
                      SHIP_INFO_EMBLEM_TOP + 1);
    }
    update_screen();
}

void ship_info_level_up() {
    if (step_level(1)) ship_info_refresh();
}

void ship_info_level_down() {
    if (step_level(-1)) ship_info_refresh();
}

void ship_info_next_class() {
    if (step_class(1)) ship_info_refresh();
}

void ship_info_prev_class() {
    if (step_class(-1)) ship_info_refresh();
}

void ship_info_next_race() {
    ship_info_race = ship_info_race >= NUM_RACES - 1 || ship_info_race < 0 ? 0 : ship_info_race + 1;
    // A race that lacks the type shows its class at the level nearest the chosen one, else its next
    // class that has a type; a race without any space type shows an empty card.
    if (!has_type(ship_info_race, ship_info_class, ship_info_level)) {
        const int first = first_of_name(std::clamp(ship_info_class, 0, STEPPED_CLASSES - 1));
        int cls = 0, level = 0;
        if (nearest_type(ship_info_race, first, last_of_name(first), ship_info_chosen_level, cls, level)) {
            ship_info_class = cls;
            ship_info_level = level;
        } else {
            step_class(1);
        }
    }
    ship_info_refresh();
}

// ---------------------------------------------------------------------------------------------
// The screen

void ShipInfoSM::build_controls() {
    ship_info_screen = this;
    // The screen is built once at start-up: the card starts on its first type.
    ship_info_reset();
    build_widget_table(TABLE, SW_COUNT, items, framework_callbacks());
    for (Widget& w : items)
        w.on_left_down = w.on_left_up = w.on_right_down = w.on_enter = w.on_leave = w.on_move = nullptr;
    // The zones name their arrow's picture; a picture names itself, so a press on it acts as one
    // on its zones.
    for (int i = 0; i < SW_COUNT; ++i)
        items[i].value = TABLE[i].value;
    for (int picture : {SW_PREV_CLASS, SW_NEXT_CLASS, SW_PAUSE, SW_LEVEL_UP, SW_LEVEL_DOWN})
        items[picture].value = picture;
    items[SW_BACKGROUND].on_left_up = ship_info_background_up;
    for (int i = 1; i < SW_COUNT; ++i)
        items[i].on_left_down = ship_info_press;
    widgets = items;
    widget_count = SW_COUNT;
    help_widget = nullptr;
}

void ShipInfoSM::switch_to() {
    ship_info_screen = this;
    // A Merchant has no card.
    if (ship_info_class == MERCHANT_CLASS) return;
    sound_port().music_select_list(SHIP_INFO_MUSIC_LIST);
    stop_map_timers();
    ship_info_pending.clear();
    activate_screen(items, SW_COUNT, 0, 0);
    current_sm = this;
    update_screen();
    ship_info_refresh();
}
