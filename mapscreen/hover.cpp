#include "mapscreen/hover.h"

#include <cstdio>

#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/status_fields.h"
#include "rules/combat.h"
#include "rules/visibility.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

// The map whose hexes the hover fields describe: the map played and shown, none while another map is
// played unseen behind the one shown (whatever the map index says then).
MapRecord* hover_map() {
    return map_under_pointer();
}

// The name line with nothing under the pointer: the class of the selected unit, as its selection
// wrote it (a unit of a side this machine does not show, or a hex its player cannot see, names
// nothing), so that the pointer leaving a unit or the map does not take it away; empty without one.
void name_selected_unit() {
    const Unit* unit = game_state.selected_unit;
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type || !unit->map || unit->hex < 0 ||
        !side_shown_here(unit->owner))
        return mainscr_set_name_line(nullptr, 0);
    const char* name = nullptr;
    const char* class_name = nullptr;
    get_unit_names(unit, &name, &class_name);
    mainscr_set_name_line(nullptr, 0);
    mainscr_set_name_line_for_hex(class_name, unit->map, unit->hex, 0);
}

void empty_lines(int present) {
    if (info_fields_blank) return;
    name_selected_unit();
    mainscr_set_unit_line(-1, nullptr, -1, -1, present);
    info_fields_blank = 1;
}

// The unit a cell shows: the lower one, or the upper one when there is no lower one or it stands
// in front.
Unit* shown_unit(const HexState& h) {
    if (!h.lower_unit) return h.upper_unit;
    if (h.upper_unit && (h.hex_flags & HF_UPPER_FRONT)) return h.upper_unit;
    return h.lower_unit;
}

char unit_text[160];

bool show_unit(MapRecord* map, int hex, Unit* unit, int present) {
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(304);
        return false;
    }
    const UnitType& t = *unit->type;
    const char* name = nullptr;
    const char* class_name = nullptr;
    get_unit_names(unit, &name, &class_name);
    char designation[64] = {};
    format_unit_designation(unit, designation, sizeof designation);
    const int left = unit->strength - unit->destroyed - unit->damaged;
    std::snprintf(unit_text, sizeof unit_text, "%s\n%s (%d)", name ? name : "", designation, left);
    if (unit->owner >= 0 && unit->owner < MAX_PLAYERS && players[unit->owner].race != t.race) report_exception(299);
    const char* kind = t.ground ? ground_class_name(t.unit_class) : space_class_name(t.unit_class);
    mainscr_set_name_line_for_hex(kind, map, hex, 0);
    int entrenchment = t.ground ? unit->entrenchment : -1;
    int experience = unit->experience * 100 + unit->experience_points;
    // A unit's experience is known to its own race only: another race's unit shows no stars.
    const int viewer = game_state.view_player;
    const int viewer_race = viewer >= 0 && viewer < MAX_PLAYERS ? players[viewer].race : -1;
    if (viewer_race != t.race) experience = -1;
    if (t.econ) entrenchment = experience = -1;
    mainscr_set_unit_line(t.race, unit_text, entrenchment, experience, present);
    info_fields_blank = 0;
    return true;
}

} // namespace

void reset_hover_state() {
    last_info_hex = -1;
    info_fields_blank = 0;
}

void show_hex_info(int hex, int present) {
    if (game_state.flags & GF_MESSAGE_LINE) return;
    if (hex == last_info_hex) return;
    last_info_hex = hex;
    if (hex < 0) return empty_lines(present);
    MapRecord* map = hover_map();
    if (!map || !map->hexes || hex > map->last_hex) return empty_lines(present);
    const HexState& h = map->hexes[hex];
    const tactical_map* view = map->view;
    if (view && hex < view->cell_count && cell_units_shown(view, hex)) {
        if (Unit* unit = shown_unit(h)) {
            if (show_unit(map, hex, unit, present)) return;
        }
    }
    empty_lines(present);
    if (map != &space_map) {
        if (!(h.hex_flags & HF_CITY)) return;
        const City* city = hex_city(h);
        if (!city || !city->name) return report_exception(729);
        mainscr_set_name_line_for_hex(city->name, map, hex, 0);
        mainscr_set_place_line(city->race, city->name, present);
        info_fields_blank = 0;
        return;
    }
    if (!(h.hex_flags & HF_PLANET)) return;
    const int viewer = game_state.view_player;
    if (viewer < 0 || viewer >= MAX_PLAYERS) return;
    const int race = players[viewer].race;
    if (race < 0 || race >= NUM_RACES || !(h.explored & (1u << race))) return;
    const MapRecord* planet = hex_planet(h);
    if (!planet) return report_exception(3009);
    if (planet->magic != MAP_MAGIC) return report_exception(3010);
    const char* name = planet->name ? planet->name : "";
    mainscr_set_name_line_for_hex(name, map, hex, 0);
    mainscr_set_place_line(planet->owner_race, name, present);
    info_fields_blank = 0;
}

void mainscr_hover_hex(int hex, int present) {
    if (hex < 0 || !is_main_screen_current() || !map_under_pointer()) return;
    const CursorShape* attack = game_state.selected_unit && !game_state.game_over_flag ? combat_predict(hex) : nullptr;
    cursor_set(attack ? attack : &arrow_cursor);
    show_hex_info(hex, present);
}

void reset_map_pointer() {
    cursor_set(&arrow_cursor);
}

void mouse_over_hex(int hex, int terrain, int column, int row) {
    if (is_main_screen_current()) {
        mainscr_hover_hex(hex, 0);
        mainscr_set_hex_info(hex, terrain, column, row, 0);
    } else if (landing_sm && current_sm == landing_sm) {
        screens_port().landing_show_unit_info(hex >= 0 ? game_query.unit_at_hex(hex, 1, 0, 1) : nullptr);
    }
}

void set_current_map(MapRecord* map) {
    if (!map || !map->hexes) return;
    if (game_state.selected_unit) report_exception(172);
    if (map == current_map && current_view == map->view) return;
    current_map = map;
    current_view = map->view;
    game_state.current_map_index = map == &space_map ? -1 : map->index;
    current_hexes = map->hexes;
    reset_highlight_mode();
    highlight_visible_hexes();
    // The grid as the player whose turn it is on the map keeps it.
    const int player = game_query.whose_turn(map);
    if (current_view && player >= 0 && player < MAX_PLAYERS) {
        const bool grid_on = (current_view->view_flags & VIEW_GRID) != 0;
        if (grid_on != ((players[player].display_flags & 1u) != 0)) toggle_view_grid(current_view);
    }
    if (!(game_state.flags & GF_LANDING_MODE)) select_menu(MENU_MAIN_MODE);
}
