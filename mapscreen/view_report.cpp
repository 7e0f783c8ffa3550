#include "mapscreen/view_report.h"

#include <cstdio>
#include <string>
#include <utility>

#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/waiting_view.h"
#include "platform/platform.h"
#include "rules/turn_control.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/palette.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace {

// A bound on every walk of a unit list, so that a damaged list cannot hang the report.
constexpr int UNIT_WALK_LIMIT = 100000;

int gauges_drawn[3] = {-1, -1, -1};
UnitLineDrawn unit_line_marks;
int selected_line_race = -1;

// -1 for the space map, a planet's index, -2 for none.
int map_index(const MapRecord* map) {
    if (!map) return -2;
    if (map == &space_map) return -1;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (&planets[i] == map) return i;
    return -2;
}

int view_index(const tactical_map* view) {
    if (!view) return -2;
    if (view == space_map.view) return -1;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].view == view) return i;
    return -2;
}

void add(std::string& out, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
}

// Whether this machine's view of the unit's map would draw the unit were its hex scrolled into
// view: the cell shows units and the waiting race (if this machine waits) sees the hex.
int shown_anywhere(const Unit* u, const MapRecord& map) {
    const tactical_map* view = map.view;
    if (!view || !view->cells || u->hex >= view->cell_count) return 0;
    return (view->cells[u->hex].cell_flags & CELL_UNITS_SHOWN) && waiting_viewer_sees(&map, u->hex, false) ? 1 : 0;
}

void add_units(std::string& out, const MapRecord& map) {
    int steps = 0;
    for (const Unit* u = map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (u->magic != UNIT_MAGIC || !u->type || u->hex < 0) continue;
        add(out,
            "unit %d race %d map %d hex %d ground %d econ %d class %d spotting %d strength %d fuel %d ammo %d "
            "experience %d shown %d\n",
            u->id, u->type->race, map_index(&map), u->hex, u->type->ground ? 1 : 0, u->type->econ ? 1 : 0,
            u->type->unit_class, u->type->spotting, u->strength - u->destroyed - u->damaged, u->fuel, u->ammo,
            u->experience * 100 + u->experience_points, shown_anywhere(u, map));
    }
}

// The cells of a view that its drawing would light as a unit's reach, wherever they lie.
int lit_anywhere(const tactical_map* view) {
    if (!view || !view->cells || !(view->view_flags & VIEW_HIGHLIGHT_MOVES) || waiting_viewer_race() >= 0) return 0;
    int n = 0;
    for (int i = 0; i < view->cell_count; ++i)
        if (view->cells[i].cell_flags & CELL_HIGHLIGHTED) ++n;
    return n;
}

// The strength a label frame reads (the digits of every race, 1..15), or 0 for another frame (a
// tech level's, or none).
int strength_of_label(int frame) {
    if (game_state.flags & GF_SHOW_TECH_LEVELS) return 0;
    for (int race = 0; race < NUM_RACES; ++race)
        if (frame >= strength_digit_base[race] && frame < strength_digit_base[race] + STRENGTH_DIGITS)
            return frame - strength_digit_base[race] + 1;
    return 0;
}

} // namespace

void note_gauges_drawn(int fuel, int ammo, int experience) {
    gauges_drawn[0] = fuel;
    gauges_drawn[1] = ammo;
    gauges_drawn[2] = experience;
}

GaugesDrawn gauges_shown() {
    return {gauges_drawn[0], gauges_drawn[1], gauges_drawn[2]};
}

void note_unit_line_drawn(int race, int experience) {
    unit_line_marks = {race, experience};
}

UnitLineDrawn unit_line_drawn() {
    return unit_line_marks;
}

void note_selected_line_drawn(int race) {
    selected_line_race = race;
}

bool write_view_report(const char* path) {
    std::string out;
    const int local = (game_state.flags & GF_NETWORK) ? net_port().mpp_local_player() : game_query.first_human_player();
    const int local_race = local >= 0 && local < NumPlayers && local < MAX_PLAYERS ? players[local].race : -1;
    add(out, "local %d race %d network %d local_turn %d\n", local, local_race, (game_state.flags & GF_NETWORK) ? 1 : 0,
        (game_state.flags2 & GF2_LOCAL_TURN) ? 1 : 0);
    const int mover = player_playing_now();
    add(out, "mover %d race %d\n", mover,
        mover >= 0 && mover < NumPlayers && mover < MAX_PLAYERS ? players[mover].race : -1);
    add(out, "view_player %d frozen %d hide %d\n", game_state.view_player, view_is_frozen(space_map.view),
        (game_state.flags & GF_HIDE_COMPUTER_MOVES) ? 1 : 0);
    add(out, "played %d shown %d on_ground %d main_screen %d\n", map_index(current_map), view_index(current_view),
        game_state.space_player_state == TC_ON_GROUND ? 1 : 0, is_main_screen_current());
    add(out, "space %d %d\n", space_map.width, space_map.height);
    // Where the space view looks, and the places remembered for this machine's player and for the
    // player on turn there (-1 -1 for none).
    auto slot_place = [](int player) {
        const ViewPosition* p = nullptr;
        if (player >= 0 && player < MAX_PLAYERS) {
            const int slot = space_map.player_views[player].slot;
            if (slot >= 0 && slot < 6) p = space_map.player_views[player].positions[slot];
        }
        return p ? std::make_pair(p->first_column, p->first_row) : std::make_pair(-1, -1);
    };
    if (space_map.view) {
        const auto own = slot_place(local);
        const auto on_turn = slot_place(game_query.whose_turn(&space_map));
        add(out, "view_position shown %d %d own %d %d mover %d %d\n", space_map.view->first_column,
            space_map.view->first_row, own.first, own.second, on_turn.first, on_turn.second);
    }
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        add(out, "planet %d hex %d owner %d invader %d at_war %d\n", i, planets[i].space_hex, planets[i].owner_race,
            planets[i].invader_race, (planets[i].planet_flags & PF_AT_WAR) ? 1 : 0);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        int steps = 0;
        for (const City* c = planets[i].cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
            add(out, "city planet %d hex %d race %d\n", i, c->hex, c->race);
    }
    refresh_waiting_sight();
    if (space_map.hexes) add_units(out, space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].magic == MAP_MAGIC) add_units(out, planets[i]);
    // What the last whole drawing of the shown view put in each cell it drew: the drawing's own
    // record, not the world.
    const DrawnViewCache& d = map_view_state.drawn;
    if (d.valid && d.key.view && d.key.view == current_view) {
        for (const int i : d.drawn_list) {
            if (i < 0 || i >= static_cast<int>(d.cells.size())) continue;
            const DrawnCellKey& k = d.cells[i];
            const bool units = !k.unexplored && (k.cell_flags & CELL_UNITS_SHOWN) &&
                               (k.front_frame != NO_FRAME || k.back_frame != NO_FRAME);
            const bool overlay = !k.unexplored && (k.cell_flags & CELL_OVERLAY_SHOWN) && k.overlay_frame != NO_FRAME;
            const bool labelled = units && k.front_frame != NO_FRAME && k.label_frame != NO_FRAME &&
                                  (current_view->view_flags & VIEW_LABELS);
            const bool outlined = !k.unexplored && k.selected && (k.cell_flags & CELL_SELECTED);
            add(out, "drawn %d hex %d units %d strength %d overlay %d lit %d flags %u front %d outlined %d\n",
                view_index(current_view), i, units ? 1 : 0, labelled ? strength_of_label(k.label_frame) : -1,
                overlay ? 1 : 0, k.highlighted, k.cell_flags, static_cast<int>(k.front_frame), outlined ? 1 : 0);
        }
    }
    add(out, "lit_anywhere %d\n", lit_anywhere(current_view));
    // The colours the space map's shaded cells are drawn in (1 plain, 2 a unit's reach, 3 placement;
    // -1 while another map's colours are in place).
    add(out, "space_colours %d\n", selected_remap_terrain == TERRAIN_SPACE ? selected_remap_kind : -1);
    // The command panel: how many of its slots offer a command, whether they ask a question, whether
    // its title is cut by its field (a line wider than the field, or more lines than it holds), and
    // the title itself, its lines joined by "|" (last on the line: it may hold blanks).
    int commands = 0;
    for (int i = 0; i < PANEL_SLOTS; ++i)
        commands += panel_commands[i] != 0 ? 1 : 0;
    const char* title = menu_title_field && menu_title_field->text ? menu_title_field->text : "";
    std::string joined;
    int cut = 0;
    if (menu_title_field) {
        const Widget& field = *menu_title_field;
        const int room = field.width - field.text_dx;
        int lines = 0;
        std::string line;
        for (const char* c = title;; ++c) {
            if (*c == '\n' || *c == 0) {
                ++lines;
                if (text_width(field.font, line.c_str()) > room) cut = 1;
                line.clear();
                if (*c == 0) break;
                joined += '|';
                continue;
            }
            line += *c;
            joined += *c;
        }
        if (*title && lines * font_height(field.font) > field.height - field.text_dy) cut = 1;
    }
    add(out, "panel commands %d question %d cut %d title %s\n", commands, panel_question ? 1 : 0, cut, joined.c_str());
    // Each slot's command and picture ("command/icon"), slot 0 first.
    std::string slots;
    for (int i = 0; i < PANEL_SLOTS; ++i)
        slots += " " + std::to_string(panel_commands[i]) + "/" + std::to_string(panel_icons[i]);
    add(out, "panel_slots%s\n", slots.c_str());
    // The help line as it stands (last on the line: it holds blanks).
    add(out, "help %s\n", help_field && help_field->text ? help_field->text : "");
    add(out, "gauges %d %d %d\n", gauges_drawn[0], gauges_drawn[1], gauges_drawn[2]);
    add(out, "hover_line race %d experience %d\n", unit_line_marks.race, unit_line_marks.experience);
    add(out, "selected_line race %d\n", selected_line_race);
    // The name line's text (last on its line: it may hold blanks).
    add(out, "name_line %s\n", field_text(MW_NAME));
    FILE* f = platform::open_file(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && written;
}
