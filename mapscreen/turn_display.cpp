#include "mapscreen/turn_display.h"

#include "mapscreen/hover.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_commands.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/space_turn.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// A bound on every walk of a linked unit list, so that a damaged list cannot hang a drawing.
constexpr int UNIT_WALK_LIMIT = 100000;

bool space_hex_in_view(const tactical_map* view, int hex) {
    return view && hex >= 0 && hex < view->cell_count;
}

const Player* player_record(int player) {
    return player >= 0 && player < NumPlayers && player < MAX_PLAYERS ? &players[player] : nullptr;
}

// Relabels every unit of one map's unit list.
void relabel_units_of(MapRecord& map) {
    int steps = 0;
    for (Unit* u = map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps)
        if (u->magic == UNIT_MAGIC && u->type && u->view && u->hex >= 0) draw_unit_label(u, -1);
}

// Each planet's overlay and war marker on the space view as the viewing player knows the planet.
void show_known_planets(tactical_map* view) {
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        const int hex = planets[i].space_hex;
        if (!space_hex_in_view(view, hex)) continue;
        if (game_query.planet_known_to_player(i)) {
            set_cell_overlay_shown(view, hex, 1);
            set_cell_markers(view, hex, 0, planets[i].planet_flags & PF_AT_WAR ? 1 : 0);
        } else {
            set_cell_overlay_shown(view, hex, 0);
            set_cell_markers(view, hex, 0, 0);
        }
    }
}

// The picture of a machine whose player waits while another side plays: the map as the viewer's
// race sees it, drawn from the world alone (nothing is explored or spotted, so every machine keeps
// the same world). Its own units and docks stand where they are; another race's unit shows only on
// a hex the race sees now and, for a Subether Ship, only when the race detects it. The sight is
// kept as the saved visibility, which the frozen view's moves of the other side are shown by.
void show_viewer_picture(tactical_map* view, int viewer) {
    const Player* watcher = player_record(viewer);
    if (!view || !watcher || watcher->race < 0 || watcher->race >= NUM_RACES || view_is_frozen(view)) return;
    const int race = watcher->race;
    HexSet sight{};
    race_sight(race, &sight);
    copy_viewer_visible_set(&sight);
    hide_view_units_and_marks(view);
    // Planets and features first: a dock stands on a feature hex, and the loop below shows the
    // viewer's own docks also where its race has not explored yet.
    show_known_planets(view);
    show_explored_features(race);
    int steps = 0;
    for (Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (u->magic != UNIT_MAGIC || !u->type || u->type->ground || !space_hex_in_view(view, u->hex)) continue;
        const bool own = u->type->race == race;
        const bool seen = hexset_test(u->hex + 1, &sight) && game_query.subether_detected_by(u->hex, race);
        if (own || seen) set_cell_units_shown(view, u->hex, 1);
        // A dock's marker follows what the viewer's race explored, not the side on turn.
        if (u->type->unit_class == SPACE_CLASS_SPACE_DOCK) update_space_dock_marker(u->hex, race, own || seen);
    }
    for (int hex = 0; hex < view->cell_count && hex <= space_map.last_hex; ++hex)
        if (hexset_test(hex + 1, &sight)) set_cell_marked(view, hex, 1);
}

} // namespace

void refresh_space_view() {
    tactical_map* view = space_map.view;
    if (!view) return;
    set_view_frozen(view, 0);
    reset_view_cell_flags(view);
    highlight_visible_hexes();
    show_known_planets(view);
}

void show_player_turn(int p) {
    tactical_map* view = space_map.view;
    const Player* player = player_record(p);
    if (!view || !player) return;
    const int viewer = game_state.view_player;
    const bool shown_to_player = viewer == p;
    const bool local = is_local_human(p);

    int steps = 0;
    for (Unit* u = player->units; u && steps < UNIT_WALK_LIMIT; u = u->next_of_player, ++steps) {
        if (u->magic != UNIT_MAGIC || !u->type || u->map != &space_map || !space_hex_in_view(view, u->hex)) continue;
        set_cell_markers(view, u->hex, u->ammo > 0, u->damaged > 0);
        if (!u->type->econ && shown_to_player && local) set_cell_blink(view, u->hex, 1);
    }

    // The grid and the label kind follow what the viewing player keeps.
    const Player* watcher = player_record(viewer);
    const uint32_t display = watcher ? watcher->display_flags : player->display_flags;
    const int grid_on = (view->view_flags & VIEW_GRID) ? 1 : 0;
    if (grid_on != static_cast<int>(display & 1u)) toggle_view_grid(view);
    // The labels are switched on the views themselves: the choice stays the watcher's own and no
    // player's record is written.
    const int labels = (display >> 1) & 1u ? 1 : 0;
    set_view_labels(view, labels);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].view) set_view_labels(planets[i].view, labels);

    // A computer's turn watched by a human with hidden computer moves keeps the human's picture.
    // The sight kept is the one the hand-over saved from the human; the space map's sight is the
    // computer's by now, so it is taken only when none was kept (a game loaded in such a turn).
    if (!shown_to_player) {
        // The other side plays: a local viewer sees the map as its own race does; a machine with
        // nobody to show it to keeps the sight saved at the hand-over.
        if (is_local_human(viewer)) show_viewer_picture(view, viewer);
        set_view_frozen(view, 1);
        if (!game_state.saved_visibility) copy_viewer_visible_set(space_map.visible_set);
    }

    reset_highlight_mode();
    if (shown_to_player) {
        if (player->race >= 0 && player->race < NUM_RACES) show_explored_features(player->race);
        highlight_visible_hexes();
    }
    ::mainscr_set_rp_line(player->prestige, 0);
    ::refresh_unit_info(-1, 0);
    if (shown_to_player) restore_player_view();
    map_screen_port().select_menu(MENU_MAIN);
    update_screen();
}

void hand_over_view(int p, int n) {
    tactical_map* view = space_map.view;
    if (!view) return;
    const bool hide = other_sides_hidden();
    if (is_local_human(p) && !is_local_human(n) && hide) {
        if (view_is_frozen(view)) report_exception(951);
        unhighlight_space_visible_hexes();
        reset_highlight_mode();
        hide_view_units_and_marks(view);
        // The picture keeps what p saw: units of n outside p's sight stay hidden.
        highlight_visible_hexes();
        const Player* next = player_record(n);
        int steps = 0;
        for (Unit* u = next ? next->units : nullptr; u && steps < UNIT_WALK_LIMIT; u = u->next_of_player, ++steps) {
            if (u->magic != UNIT_MAGIC || !u->type || u->map != &space_map || !space_hex_in_view(view, u->hex))
                continue;
            if (!hexset_test(u->hex + 1, space_map.visible_set)) set_cell_units_shown(view, u->hex, 0);
        }
        set_view_frozen(view, 1);
        copy_viewer_visible_set(space_map.visible_set);
    } else if (is_local_human(n) || !hide) {
        const bool was_frozen = view_is_frozen(view) != 0;
        set_view_frozen(view, 0);
        if (was_frozen) {
            if (!game_state.saved_visibility) {
                report_exception(962);
            } else {
                unhighlight_hex_set(game_state.saved_visibility);
                hexset_clear(game_state.saved_visibility, HEXSET_MEMBERS);
            }
        }
    }

    // Every unit leaves the picture; the next turn's sight shows again what its player sees.
    int steps = 0;
    for (Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (u->magic != UNIT_MAGIC || !u->type) continue;
        if (u->type->ground) {
            report_exception(112);
            continue;
        }
        if (u->hex < 0) {
            report_exception(174);
            continue;
        }
        if (u->view && u->hex < u->view->cell_count) set_cell_units_shown(u->view, u->hex, 0);
    }
    unhighlight_space_visible_hexes();
    clear_cell_highlights(view);
}

void show_return_to_space(int redraw) {
    const bool planet_view = (game_state.flags & GF_PLANET_VIEW) != 0;
    game_state.flags &= ~GF_PLANET_VIEW;
    if (current_map != &space_map) sound_port().music_select_list(3);
    // A caller that did not switch the map yet (closing a planet-terrain view, landing more
    // transports) comes back to the space map here.
    if (current_map != &space_map || current_view != space_map.view) set_current_map(&space_map);
    // The colours that shade marked cells are still the planet's (its movement or placement ones
    // after a ground turn or a landing): the space map's, for the highlight mode its view is in,
    // come back with it, or its visible hexes would be drawn in the planet's colours.
    if (space_map.view) planet_apply_remap(&space_map, (space_map.view->view_flags & VIEW_HIGHLIGHT_MOVES) ? 2 : 1);
    if (!(game_state.flags & GF_LANDING_MODE)) map_screen_port().select_menu(MENU_MAIN);
    right_button_down = 0;
    ::track_view_mouse(nullptr);
    ::track_view_mouse(current_view);
    refresh_selected_unit_info(0);
    if (planet_view) {
        // The unit that looked at the planet is selected again.
        Unit* recon = game_state.recon_unit;
        game_state.recon_unit = nullptr;
        if (!recon)
            report_exception(339);
        else if (recon->magic != UNIT_MAGIC)
            report_exception(340);
        else
            act_reselect_unit(recon);
    } else if (game_state.flags & GF_LANDING_MODE) {
        // The next transport of the space player's race at the planet just left lands next.
        const int player = game_query.whose_turn(&space_map);
        const int race = player >= 0 && player < MAX_PLAYERS ? players[player].race : -1;
        Unit* transport = race >= 0 ? find_transport_near_planet(game_state.ground_planet, race) : nullptr;
        if (!transport)
            report_exception(473);
        else if (transport->magic != UNIT_MAGIC)
            report_exception(474);
        else
            act_select_transport_for_gw(transport);
    }
    if (redraw && current_view) {
        ::draw_map_view(current_view, 0, 0, 0, 0);
        update_screen();
        start_map_timers();
    }
}

void draw_combat_cells(Unit* attacker, Unit* defender) {
    if (!attacker || !defender || attacker->magic != UNIT_MAGIC || defender->magic != UNIT_MAGIC) return;
    tactical_map* view = attacker->view;
    if (!view || view != current_view) return report_exception(3736);
    ::redraw_map_cell(view, attacker->hex, 0);
    ::redraw_map_cell(view, defender->hex, 0);
    const int cursor = game_state.support_fire_hex;
    if (cursor >= 0 && (cursor == attacker->hex || cursor == defender->hex))
        ::draw_cell_cursor(view, cursor, 1);
    else
        ::flush_map_view(view);
}

void toggle_tech_level_labels() {
    game_state.flags ^= GF_SHOW_TECH_LEVELS;
    // Every map is relabelled, not only the current one: a view's label shapes are shared by all
    // its cells, so a map left with the other kind's frames would draw wrong or missing digits.
    relabel_units_of(space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].magic == MAP_MAGIC) relabel_units_of(planets[i]);
    if (is_map_screen() && current_view) {
        ::draw_map_view(current_view, 0, 0, 0, 0);
        update_screen();
    }
}
