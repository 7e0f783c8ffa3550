#include "mapscreen/map_commands.h"

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/hover.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace {

bool on_map(const Unit* unit) {
    return is_live_unit(unit) && unit->type && unit->map && unit->map->hexes && unit->hex >= 0 &&
           unit->hex <= unit->map->last_hex && unit->view && unit->hex < unit->view->cell_count;
}

} // namespace

int act_recon(int open_view) {
    int done = 0;
    guarded(9111, "act_recon", [&] {
        Unit* unit = game_state.selected_unit;
        MapRecord* planet = recon_planet(unit);
        if (!planet) return;
        done = 1;
        if (!open_view) return;
        game_state.recon_unit = unit;
        // The view is open from here on: the flag closes the planet's hexes to clicks and gives
        // the panel its way back. It is set only now, so that a failed reconnaissance never
        // leaves the space map closed.
        game_state.flags |= GF_PLANET_VIEW;
        // Dropping the selection is sent as a click on the selected unit sends it, so that the
        // peers' selection follows this one.
        if ((game_state.flags & GF_NETWORK) && unit->owner == net_port().mpp_local_player())
            net_port().send_unselect_unit();
        unselect_unit_and_redraw(0);
        set_current_map(planet);
        select_menu(MENU_MAIN_MODE);
        right_button_down = 0;
        track_view_mouse(nullptr);
        track_view_mouse(current_view);
        refresh_unit_info(-1, 0);
        if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
        update_screen();
    });
    return done;
}

void act_reselect_unit(Unit* unit) {
    guarded(9110, "act_reselect_unit", [&] {
        if (!on_map(unit) || !select_unit_at_hex(unit->map, unit->hex, 0, 0, 0)) return report_exception(342);
        if (!game_query.unit_has_moves_left(unit)) {
            set_cell_blink(unit->view, unit->hex, 0);
            if (unit->type->econ) report_exception(343);
        }
        if (!game_state.selected_unit) return report_exception(817);
        select_menu(MENU_UNIT_MODE);
        select_cell(unit->view, unit->hex, 1);
        set_movement_highlight_mode();
        refresh_unit_info(unit->hex, 0);
    });
}

void act_select_transport_for_gw(Unit* unit) {
    guarded(9112, "act_select_transport_for_gw", [&] {
        if (!on_map(unit)) return report_exception(476);
        if (!select_unit_at_hex(unit->map, unit->hex, 1, 0, 0)) report_exception(476);
        select_cell(unit->view, unit->hex, 1);
        set_movement_highlight_mode();
        refresh_unit_info(unit->hex, 0);
        if (unit->view != current_view) return report_exception(3405);
        center_view_on_hex(current_view, unit->hex, 1);
    });
}

void install_map_commands() {
    act_recon_action = act_recon;
}
