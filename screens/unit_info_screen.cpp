#include "screens/unit_info_screen.h"

#include <cstdio>
#include <cstring>

#include "rules/attack_display.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "screens/screen_kit.h"
#include "screens/ship_info_screen.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/screens_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

constexpr uint8_t INK = 241;
constexpr int MERCHANT_CLASS = 27;

int u_info_background_up(Widget* w);
int u_info_right_down(Widget* w);
int u_info_step_press(Widget* w);
int u_info_picture_click(Widget* w);
int u_info_ok_press(Widget* w);

constexpr WidgetSpec strip(int32_t value, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value, .x = x, .y = y, .width = width, .height = height, .no_clear = 1};
}
constexpr WidgetSpec column(int16_t layout, int16_t ref, int16_t dy, int16_t width, int16_t height) {
    return {.layout = layout,
            .ref = ref,
            .y = dy,
            .width = width,
            .height = height,
            .no_clear = 1,
            .font = WF_FONT1,
            .colour = INK};
}

// The edge strips lie as on the landing screen; the map area's callbacks and the strips' are the
// main screen's, copied in when the screen is entered.
const WidgetSpec TABLE[UW_COUNT] = {
    {.shape = UINFO_SCREEN_SHAPES, .frame = UISF_BACKGROUND},
    strip(2, 0, 0, 640, 16),
    strip(1, 0, 465, 640, 15),
    strip(4, 0, 15, 9, 450),
    strip(3, 630, 15, 10, 450),
    strip(0, UINFO_MAP_LEFT, UINFO_MAP_TOP, UINFO_MAP_WIDTH, UINFO_MAP_HEIGHT),
    {.x = 392, .y = 398, .shape = UINFO_SCREEN_SHAPES, .frame = UISF_DECORATION, .no_clear = 1},
    {.value = 1,
     .x = 465,
     .y = 404,
     .shape = UINFO_SCREEN_SHAPES,
     .frame = UISF_NEXT,
     .frame2 = UISF_NEXT_PRESSED,
     .no_clear = 1},
    {.value = -1,
     .layout = LAYOUT_BELOW,
     .ref = UW_NEXT,
     .y = 4,
     .shape = UINFO_SCREEN_SHAPES,
     .frame = UISF_PREV,
     .frame2 = UISF_PREV_PRESSED,
     .no_clear = 1},
    {.x = 399, .y = 403, .shape = UINFO_SCREEN_SHAPES, .frame = UISF_PICTURE_FIELD, .no_clear = 1},
    {.layout = LAYOUT_OFFSET, .ref = UW_PICTURE_FIELD, .width = 59, .height = 50, .no_clear = 1},
    {.x = 545, .y = 413, .shape = UINFO_SCREEN_SHAPES, .frame = UISF_OK, .frame2 = UISF_OK_PRESSED, .no_clear = 1},
    {.x = 167,
     .y = UINFO_FIELDS_TOP,
     .shape = UINFO_SHAPES,
     .frame = UIF_GAUGES,
     .font = WF_FONT1,
     .colour = INK,
     .text_dy = 3},
    {.x = 14,
     .y = UINFO_FIELDS_TOP,
     .shape = UINFO_SHAPES,
     .frame = UIF_NAME_LINE,
     .font = WF_FONT1,
     .colour = INK,
     .text_dx = 4,
     .text_dy = 4},
    // The statistics: a ground unit's columns hold fourteen and twelve lines of the label font, 12
    // pixels apart. The panel stands just below the screen's title rule and the columns follow each
    // other closely, so that both fit above the picture's panel.
    {.x = 396, .y = 32, .shape = UINFO_SCREEN_SHAPES, .frame = UISF_STATS_PANEL, .no_clear = 1},
    {.layout = LAYOUT_OFFSET,
     .ref = UW_STATS,
     .x = 20,
     .y = 20,
     .width = 160,
     .height = 10,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK},
    column(LAYOUT_BELOW, UW_TITLE, 5, 130, 168),
    column(LAYOUT_RIGHT_OF, UW_LABELS1, 0, 50, 168),
    column(LAYOUT_BELOW, UW_LABELS1, 3, 130, 144),
    column(LAYOUT_RIGHT_OF, UW_LABELS2, 0, 60, 144),
};

UnitInfoSM* screen() {
    return unit_info_screen;
}

bool shown() {
    return screen() && current_sm == screen() && current_widgets == screen()->items;
}

// Every callback waits while the pump's one-message step runs and, in a network game, while this
// machine's player is not on turn.
bool input_open_now() {
    if (!screen_input_open()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

bool on_a_map(const Unit* unit) {
    return is_live_unit(unit) && unit->type && unit->map && unit->map->hexes && unit->hex >= 0 &&
           unit->hex <= unit->map->last_hex;
}

int remaining(const Unit& unit) {
    return unit.strength - unit.destroyed;
}

int experience_of(const Unit& unit) {
    return unit.experience * 100 + unit.experience_points;
}

const char* owner_race_name(const Unit& unit) {
    if (unit.owner < 0 || unit.owner >= MAX_PLAYERS) return "";
    const char* name = race_name(players[unit.owner].race);
    return name ? name : "";
}

// Appends a formatted piece to a text buffer, never past its end.
template <size_t N, typename... Args> void append(char (&buffer)[N], const char* format, Args... args) {
    const size_t used = std::strlen(buffer);
    if (used + 1 >= N) return;
    // A piece without arguments is copied as it is, never read as a format.
    if constexpr (sizeof...(Args) == 0)
        std::snprintf(buffer + used, N - used, "%s", format);
    else
        std::snprintf(buffer + used, N - used, format, args...);
}

template <size_t N> void set_text(char (&buffer)[N], const char* text) {
    std::snprintf(buffer, N, "%s", text ? text : "");
}

const char* picture_file(const UnitType& type) {
    if (type.econ) return "shapes\\econ.shp";
    if (type.ground) return "shapes\\gndunt1.shp";
    if (type.unit_class == MERCHANT_CLASS) return "shapes\\misc.shp";
    return "shapes\\spcunit1.shp";
}

void redraw(int index) {
    if (shown()) draw_widget(screen()->items, index, UW_COUNT);
}

void present() {
    if (shown()) update_screen();
}

// The panel, both pairs of columns, the title, the picture field, the picture and the name line.
void u_info_show_stats(int frame, const char* file, const char* name_text) {
    UnitInfoSM* s = screen();
    if (!s) return;
    Widget& picture = s->items[UW_PICTURE];
    picture.shape = nullptr; // the file is loaded when the picture is drawn
    picture.shape_path = file;
    picture.no_shape = file ? 0 : 1;
    picture.frames[0] = picture.frames[1] = static_cast<int16_t>(frame);
    set_text(s->name_line, name_text);
    s->items[UW_NAME].text = s->name_line;
    const Unit* unit = u_info_unit;
    if (!on_a_map(unit)) return report_exception(988);
    UnitInfoTexts& texts = unit->type->econ ? s->econ : s->combat;
    if (unit->type->econ)
        u_info_fill_econ_stats(*unit, texts);
    else
        u_info_fill_combat_stats(*unit, texts);
    s->items[UW_TITLE].text = texts.title;
    s->items[UW_LABELS1].text = texts.labels1;
    s->items[UW_VALUES1].text = texts.values1;
    s->items[UW_LABELS2].text = texts.labels2;
    s->items[UW_VALUES2].text = texts.values2;
    for (int w :
         {UW_STATS, UW_LABELS1, UW_VALUES1, UW_LABELS2, UW_VALUES2, UW_TITLE, UW_PICTURE_FIELD, UW_PICTURE, UW_NAME})
        redraw(w);
}

void u_info_draw_gauges(int fuel, int ammo, int experience) {
    if (shown()) map_screen_port().draw_unit_gauges(UW_GAUGES, fuel, ammo, experience, 0);
}

void u_info_refresh_gauges() {
    const Unit* unit = u_info_unit;
    if (!unit) return report_exception(870);
    u_info_draw_gauges(unit->fuel, unit->ammo, experience_of(*unit));
}

void redraw_map() {
    if (shown()) map_screen_port().draw_current_map_view();
}

// The view of the unit is the view on screen (while this screen shows a map, it is the current one).
bool view_is_shown(const Unit* unit, int code) {
    if (unit && unit->view && unit->view == current_view) return true;
    report_exception(code);
    return false;
}

void u_info_step_release(Widget* w) {
    if (!w || !screen()) return;
    w->state = 0;
    redraw(w->index);
    u_info_step_unit(w->value);
    present();
}

void u_info_ok_release(Widget*) {
    u_info_leave();
}

int u_info_background_up(Widget*) {
    if (!input_open_now()) return 0;
    if (u_info_pending.widget) {
        u_info_pending.run();
        u_info_pending.clear();
    }
    return 0;
}

int u_info_right_down(Widget*) {
    if (!input_open_now()) return 0;
    const bool in_map = mouse_x >= UINFO_MAP_LEFT && mouse_x < UINFO_MAP_LEFT + UINFO_MAP_WIDTH &&
                        mouse_y >= UINFO_MAP_TOP && mouse_y < UINFO_MAP_TOP + UINFO_MAP_HEIGHT;
    if (in_map) return 0;
    sound_port().sound_dismiss();
    u_info_leave();
    return 0;
}

// A press draws the pressed look, clicks and stores the release that the background's left-up runs.
int u_info_step_press(Widget* w) {
    if (!input_open_now() || !w) return 0;
    w->state = 1;
    redraw(w->index);
    sound_port().sound_click();
    present();
    u_info_pending.store(w, u_info_step_release);
    return 0;
}

int u_info_ok_press(Widget* w) {
    if (!input_open_now() || !w) return 0;
    draw_frame_at(get_shape(UINFO_SCREEN_SHAPES), UISF_OK_PRESSED, w->x, w->y);
    sound_port().sound_click();
    present();
    u_info_pending.store(w, u_info_ok_release);
    return 0;
}

// The picture of a warship opens the ship information on its type; other pictures do nothing.
int u_info_picture_click(Widget*) {
    if (!input_open_now()) return 0;
    const Unit* unit = u_info_unit;
    if (!on_a_map(unit)) return 0;
    const UnitType& t = *unit->type;
    if (t.ground || t.econ || t.unit_class == MERCHANT_CLASS) return 0;
    ship_info_set_type(&t);
    if (ship_info_sm) ship_info_sm->switch_to();
    return 0;
}

// The shown unit's cell is selected in its view and the view brought to it when it is off screen.
void show_unit_cell(Unit* unit, int code) {
    select_cell(unit->view, unit->hex, 1);
    if (view_is_shown(unit, code)) map_screen_port().center_view_on_hex(unit->view, unit->hex, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Showing a unit

void u_info_set_unit(Unit* unit, int own) {
    if (!on_a_map(unit)) return report_exception(134);
    u_info_own = own;
    u_info_unit = unit;
    if (own) u_info_home_unit = unit;
    const char* name = "";
    const char* class_name = "";
    get_unit_names(unit, &name, &class_name);
    char line[80];
    std::snprintf(line, sizeof line, "%s\n%s (%d)", name ? name : "", class_name ? class_name : "",
                  unit->strength - unit->destroyed - unit->damaged);
    u_info_show_stats(unit->type->shape, picture_file(*unit->type), line);
}

void u_info_fill_combat_stats(const Unit& unit, UnitInfoTexts& out) {
    const UnitType& t = *unit.type;
    const char* name = nullptr;
    get_unit_names(&unit, &name, nullptr);
    set_text(out.title, unit.name && *unit.name ? unit.name : name);
    const bool ground = t.ground != 0;
    set_text(out.labels1, ui_string(ground ? 81 : 307));
    out.values1[0] = '\0';
    append(out.values1, "%s\n", owner_race_name(unit));
    append(out.values1, "%d\n", t.cost);
    if (ground) {
        append(out.values1, "%s", ui_string(t.target_type == 1 ? 71 : 72));
        append(out.values1, "\n");
    }
    append(out.values1, "%d\n\n", t.tech_level);
    append(out.values1, "%d\n", unit.fuel);
    append(out.values1, "%d\n", t.max_fuel);
    append(out.values1, "%d\n", unit.ammo);
    append(out.values1, "%d\n\n", t.max_ammo);
    append(out.values1, "%d\n", t.movement);
    append(out.values1, "%d\n", t.spotting);
    append(out.values1, "%d\n", t.range);
    append(out.values1, "%d", t.initiative);
    out.labels2[0] = out.values2[0] = '\0';
    // Units Remaining counts damaged units as remaining; the name line's number leaves them out.
    if (ground) {
        append(out.labels2, "%s", ui_string(100));
        append(out.labels2, "%s", ui_string(83));
        append(out.labels2, "%s", ui_string(84));
        append(out.values2, "%d\n%d\n%d\n%d\n%d\n%d\n\n", remaining(unit), unit.damaged, experience_of(unit),
               unit.entrenchment, unit.battles, unit.kills);
        append(out.values2, "%d\n", t.soft_attack);
        append(out.values2, "%d\n", t.hard_attack);
        append(out.values2, "%d\n", t.air_attack);
        append(out.values2, "%d\n", t.ground_defense);
        append(out.values2, "%d", t.air_defense);
    } else {
        append(out.labels2, "%s", ui_string(82));
        append(out.labels2, "%s", ui_string(85));
        append(out.values2, "%d\n%d\n%d\n%d\n%d\n\n", remaining(unit), unit.damaged, experience_of(unit), unit.battles,
               unit.kills);
        append(out.values2, "%d\n", t.ray_attack);
        append(out.values2, "%d\n", t.missile_attack);
        append(out.values2, "%d\n", t.ray_defense);
        append(out.values2, "%d", t.missile_defense);
    }
}

void u_info_fill_econ_stats(const Unit& unit, UnitInfoTexts& out) {
    const UnitType& t = *unit.type;
    const char* name = nullptr;
    get_unit_names(&unit, &name, nullptr);
    set_text(out.title, unit.name && *unit.name ? unit.name : name);
    set_text(out.labels1, ui_string(86));
    out.values1[0] = '\0';
    append(out.values1, "%s\n", owner_race_name(unit));
    append(out.values1, "%d\n", game_query.econ_unit_price(unit.map, &t));
    if (t.ground)
        append(out.values1, "%d\n", game_query.econ_unit_production(unit.map, &t));
    else
        append(out.values1, "0\n");
    append(out.values1, "%s", ui_string(t.target_type == 1 ? 71 : 72));
    append(out.values1, "\n");
    append(out.values1, "%d\n", t.spotting);
    set_text(out.labels2, ui_string(87));
    out.values2[0] = '\0';
    append(out.values2, "%d\n%d", remaining(unit), unit.damaged);
}

void u_info_show_selected_unit(int hex, int own) {
    Unit* unit = game_state.selected_unit;
    if (own != 1) report_exception(872);
    if (!on_a_map(unit)) return report_exception(874);
    u_info_home_unit = unit;
    u_info_set_unit(unit, 1);
    u_info_refresh_gauges();
    select_cell(unit->view, unit->hex, 1);
    set_movement_highlight_mode();
    map_screen_port().refresh_unit_info(hex, 0);
    if (view_is_shown(unit, 3407)) map_screen_port().center_view_on_hex(unit->view, hex, 1);
    redraw_map();
    present();
}

void u_info_show_unit(Unit* unit, int own) {
    if (!unit) return report_exception(867);
    if (!on_a_map(unit)) return report_exception(868);
    if (unit->map != current_map) return report_exception(869);
    if (!on_a_map(u_info_unit)) return report_exception(878);
    if (own != 0) report_exception(873);
    select_cell(u_info_unit->view, u_info_unit->hex, 0);
    mvmnt_unselect();
    u_info_set_unit(unit, 0);
    u_info_refresh_gauges();
    show_unit_cell(unit, 3407);
    redraw_map();
    present();
}

void u_info_step_unit(int direction) {
    Unit* home = u_info_home_unit;
    if (!on_a_map(home)) return report_exception(875);
    // The owner's next or previous combat unit on the same map; the search wraps round the
    // owner's list and ends after one round, so a lone unit shows itself again.
    Unit* unit = direction > 0 ? game_query.next_unit_of_player(home, 1) : game_query.prev_unit_of_player(home, 1);
    if (!on_a_map(unit)) return report_exception(186);
    if (!raise_and_select_unit(unit)) return report_exception(475);
    u_info_show_selected_unit(unit->hex, 1);
}

void u_info_leave() {
    game_state.flags2 &= ~GF2_FROM_EXAMINE;
    u_info_pending.clear();
    if (!u_info_own) {
        Unit* shown_unit = u_info_unit;
        Unit* home = u_info_home_unit;
        bool consistent = true;
        if (!on_a_map(shown_unit)) {
            report_exception(876);
            consistent = false;
        }
        // An economic unit is a unit the player may select (a click picks it, and Examine begins
        // with it) and so one to go back to.
        if (!on_a_map(home)) {
            report_exception(877);
            consistent = false;
        } else {
            const int player = game_query.whose_turn(home->map);
            if (player < 0 || player >= MAX_PLAYERS || players[player].race != home->type->race) {
                report_exception(935);
                consistent = false;
            }
        }
        // The selection goes back to the home unit only when it is one the player may hold.
        if (consistent) {
            select_cell(shown_unit->view, shown_unit->hex, 0);
            select_cell(home->view, home->hex, 1);
            raise_and_select_unit(home);
            if (view_is_shown(home, 3406)) map_screen_port().center_view_on_hex(home->view, home->hex, 1);
        }
    } else {
        Unit* selected = game_state.selected_unit;
        if (!on_a_map(selected))
            report_exception(3490);
        else
            select_unit_at_hex(selected->map, selected->hex, 0, 1, 0);
    }
    u_info_own = 1;
    map_screen_port().return_to_main_screen();
}

// ---------------------------------------------------------------------------------------------
// The screen

void UnitInfoSM::build_controls() {
    unit_info_screen = this;
    static_assert(UW_COUNT <= UINFO_MAX_WIDGETS);
    build_widget_table(TABLE, UW_COUNT, items, framework_callbacks());
    // The table's widgets carry no framework callbacks: each gets its own below.
    for (Widget& w : items) {
        w.on_left_down = w.on_left_up = w.on_right_down = w.on_enter = w.on_leave = w.on_move = nullptr;
    }
    for (int i = UW_EDGE_TOP; i < UW_MAP_AREA; ++i)
        items[i].value = TABLE[i].value;
    items[UW_BACKGROUND].on_left_up = u_info_background_up;
    items[UW_BACKGROUND].on_right_down = u_info_right_down;
    items[UW_NEXT].on_left_down = u_info_step_press;
    items[UW_PREV].on_left_down = u_info_step_press;
    items[UW_PICTURE].on_left_down = u_info_picture_click;
    items[UW_OK].on_left_down = u_info_ok_press;
    items[UW_NAME].text = name_line;
    widgets = items;
    widget_count = UW_COUNT;
    help_widget = nullptr;
}

void UnitInfoSM::switch_to() {
    unit_info_screen = this;
    Unit* unit = game_state.selected_unit;
    if (!on_a_map(unit)) return report_exception(4004);
    // The edge strips scroll the map and the map area takes clicks as on the main screen.
    static_assert(UW_EDGE_TOP == 1);
    take_main_map_handlers(items, UW_MAP_AREA, false);
    u_info_pending.clear();
    // The texts and the picture are set first, so that activating the array draws them.
    u_info_set_unit(unit, 1);
    activate_screen(items, UW_COUNT, 0, 0);
    current_sm = this;
    select_unit_at_hex(unit->map, unit->hex, 0, 1, 0);
    select_cell(unit->view, unit->hex, 1);
    u_info_refresh_gauges();
    set_all_view_viewports(UINFO_MAP_LEFT, UINFO_MAP_TOP, UINFO_MAP_WIDTH, UINFO_MAP_HEIGHT);
    if (view_is_shown(unit, 3407)) map_screen_port().center_view_on_hex(unit->view, unit->hex, 1);
    redraw_map();
    update_screen();
}
