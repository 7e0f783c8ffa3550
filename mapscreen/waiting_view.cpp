/*
 * Keeps one cached sight for the race waiting at this machine and filters view cells through it. A
 * refresh works out the race and fills its hex set; the visibility test and the cell mask then
 * reuse that result, so a refresh has to come before a run of masked cells. Masking changes only
 * the view's cells and selection, not the map records.
 */
#include "mapscreen/waiting_view.h"

#include "rules/visibility.h"
#include "shell/game_state.h"
#include "shell/net_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"

namespace {

struct WaitingSight {
    int race = -1;
    HexSet seen{};
};
// While race is -1, seen is not consulted, so old contents left there by an earlier wait do no
// harm.
WaitingSight waiting_sight;

bool own_unit_at(const MapRecord* map, int hex, int race) {
    const HexState& h = map->hexes[hex];
    for (const Unit* u : {h.lower_unit, h.upper_unit})
        if (u && u->magic == UNIT_MAGIC && u->type && u->type->race == race) return true;
    return false;
}

// Whether the selected unit stands on the view's cell and is of the race.
bool own_unit_selected(const tactical_map* view, int i, int race) {
    const Unit* u = game_state.selected_unit;
    return u && u->magic == UNIT_MAGIC && u->type && u->type->race == race && u->view == view && u->hex == i;
}

} // namespace

int waiting_viewer_race() {
    if (!(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN)) return -1;
    const int local = net_port().mpp_local_player();
    // The index is checked against both limits before players is read; an eliminated player yields
    // -1 and so has nothing masked.
    if (local < 0 || local >= NumPlayers || local >= MAX_PLAYERS || players[local].eliminated) return -1;
    const int race = players[local].race;
    return race >= 0 && race < NUM_RACES ? race : -1;
}

void refresh_waiting_sight() {
    waiting_sight.race = waiting_viewer_race();
    if (waiting_sight.race >= 0) race_sight(waiting_sight.race, &waiting_sight.seen);
}

bool waiting_viewer_sees(const MapRecord* map, int hex, bool fresh) {
    if (fresh) refresh_waiting_sight();
    const int race = waiting_sight.race;
    // A sight taken for another race, or before the wait ended, hides nothing until the next
    // refresh.
    if (race < 0 || race != waiting_viewer_race()) return true;
    if (map != &space_map) return true;
    if (!map->hexes || hex < 0 || hex > map->last_hex) return false;
    // Read from the live map, so an own unit shows its hex even where the cached set lacks it.
    if (own_unit_at(map, hex, race)) return true;
    // The set counts hexes from 1: hex 0 is tested as member 1.
    return hexset_test(hex + 1, &waiting_sight.seen) && game_query.subether_detected_by(hex, race);
}

void mask_waiting_cell(tactical_map* view, int i) {
    if (waiting_sight.race < 0 || !view || !view->cells || i < 0 || i >= view->cell_count) return;
    tactical_hex& cell = view->cells[i];
    // The reach of a selection belongs to the side that selected, and so does the outline of a
    // unit of another race (this machine's player selects nothing while it waits).
    cell.cell_flags &= ~CELL_HIGHLIGHTED;
    if (view->selection == i && !own_unit_selected(view, i, waiting_sight.race)) clear_selected_cell(view);
    // Cells past last_hex keep their units, since the sight test would answer false for them.
    if (view != space_map.view || i > space_map.last_hex || waiting_viewer_sees(&space_map, i, false)) return;
    cell.cell_flags &= ~CELL_UNITS_SHOWN;
    if (view->selection == i) clear_selected_cell(view);
}
