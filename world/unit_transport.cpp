/*
 * Moves ground units between planet hexes and a transport's cargo chain, and refreshes a planet's
 * war state after each move. A loaded unit leaves its slot, loses its hex, map and view, and
 * becomes the head of the chain that starts at the transport's next_in_cargo. Unloading reverses
 * this, using stack_unit_on_hex to choose the layer.
 */
#include "world/unit_lifecycle.h"

#include "world/unit_lifecycle_internal.h"

using namespace unit_lifecycle_internal;

// ---------------------------------------------------------------------------------------------
// Transport

void recompute_planet_war_state(MapRecord* planet) {
    // Example: with owner 2 and races 5 and 2 present, r1 is not the owner, so race 5 becomes the
    // invader. With fewer than two races the invader is -1 and the war flag is cleared.
    if (!planet || planet == &space_map) return;
    const bool was_at_war = planet->planet_flags & PF_AT_WAR;
    int r1 = -1, r2 = -1;
    game_query.planet_races(planet, &r1, &r2);
    if (r1 < 0 || r2 < 0) {
        planet->invader_race = -1;
        planet->planet_flags &= ~PF_AT_WAR;
    } else {
        planet->invader_race = r1 == planet->owner_race ? r2 : r1;
        planet->planet_flags |= PF_AT_WAR;
    }
    // A war that starts or ends here takes no hold count from an earlier one.
    if (was_at_war != static_cast<bool>(planet->planet_flags & PF_AT_WAR)) planet->captured_count = 0;
    if (in_map(&space_map, planet->space_hex))
        set_cell_markers(space_map.view, planet->space_hex, 0, planet->planet_flags & PF_AT_WAR ? 1 : 0);
}

void load_unit_into_transport(Unit* unit, Unit* transport) {
    if (!unit) {
        report_exception(586);
        return;
    }
    if (!transport) {
        report_exception(587);
        return;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(196);
        return;
    }
    if (transport->magic != UNIT_MAGIC || !is_transport_type(transport->type)) {
        report_exception(197);
        return;
    }
    MapRecord* planet = unit->map;
    // Only a unit standing on a planet can be taken aboard; a carried one is in a chain already.
    if (!planet || planet->magic != MAP_MAGIC || planet == &space_map || !in_map(planet, unit->hex)) {
        report_exception(198);
        return;
    }
    // Hex, slot side and planet are kept in locals because the unit's own fields are cleared
    // before the last checks need them.
    const int hex = unit->hex;
    const bool upper = unit->unit_flags & UF_UPPER;
    rules_port().supply_unit(unit, 1, 1);
    remove_unit_from_map(unit);
    // The unit goes in at the head: a chain of A then B becomes unit, A, B.
    unit->next_in_cargo = transport->next_in_cargo;
    transport->next_in_cargo = unit;
    unit->carrier = transport;
    // Must come before hex is set to -1, since erase_unit_marker reads it to find the cell.
    erase_unit_marker(planet, unit);
    unit->hex = -1;
    unit->map = nullptr;
    unit->view = nullptr;
    redo_cargo_badge(transport);
    end_unit_move(unit, 0);
    if (upper && planet->hexes[hex].upper_unit) report_exception(330);
    if (!upper && planet->hexes[hex].lower_unit) report_exception(331);
    recompute_planet_war_state(planet);
}

// All checks come before the unit is unlinked, so a refused unload leaves it in the cargo chain
// with its fields unchanged.
void unload_unit_onto_hex(MapRecord* planet, int hex, Unit* unit, Unit* transport) {
    if (!planet || planet->magic != MAP_MAGIC) {
        report_exception(192);
        return;
    }
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(193);
        return;
    }
    if (!transport || transport->magic != UNIT_MAGIC) {
        report_exception(194);
        return;
    }
    if (!in_map(planet, hex)) {
        report_exception(195);
        return;
    }
    if (planet == &space_map) {
        report_exception(3765);
        return;
    }
    if (unit->view && unit->view == space_map.view) {
        report_exception(3766);
        return;
    }
    if (!unit->type->ground) {
        report_exception(245);
        return;
    }
    HexState& h = planet->hexes[hex];
    // UF_UPPER picks the slot here while choose_front_layer goes by the unit's type, so the two
    // must agree.
    const bool upper = unit->unit_flags & UF_UPPER;
    if (upper ? h.upper_unit : h.lower_unit) {
        report_exception(upper ? 252 : 253);
        return;
    }
    // Only a unit of this transport's chain can leave it.
    if (!unlink_from_cargo(unit, transport)) {
        report_exception(194);
        return;
    }
    unit->carrier = nullptr;
    unit->hex = hex;
    unit->map = planet;
    // The goals a computer player gave the unit were hexes of the map it was taken from; on this
    // one they mean nothing and may lie beyond its last hex.
    for (int32_t& g : unit->goal_hexes)
        g = -1;
    unit->view = planet->view;
    redo_cargo_badge(transport);
    // Runs before the slot is filled below, because choose_front_layer reports an occupied slot of
    // the unit's own kind.
    const bool front = stack_unit_on_hex(planet, hex, unit) != 0;
    set_unit_front(unit, front);
    if (front) draw_unit_label(unit, -1);
    unit->next_on_map = planet->units;
    planet->units = unit;
    if (upper)
        h.upper_unit = unit;
    else
        h.lower_unit = unit;
    set_cell_units_shown(planet->view, hex, 1);
    recompute_planet_war_state(planet);
    // The unit lands with its done flag cleared and no moves counted as used.
    unit->unit_flags &= ~UF_DONE;
    unit->moves_used = 0;
    set_cell_blink(planet->view, hex, 0);
    set_cell_markers(planet->view, hex, unit->ammo > 0, unit->damaged > 0);
}
