/*
 * Keeps track of which of two ground units sharing a hex is drawn in front, in three places that
 * must agree: the hex's front flags, UF_FRONT on the units, and the front and back layers of the
 * map view. Skimmers use the upper slot and other ground units the lower one. An arriving unit
 * gets its layer from stack_unit_on_hex before its slot is filled, and a leaving one is wiped by
 * erase_unit_marker after its slot is emptied. GF_SKIMMERS_IN_FRONT settles which of a pair leads,
 * and toggle_stack_display applies a change of it to hexes already stacked. Economic units are
 * kept behind.
 */
#include "world/unit_lifecycle.h"

#include "world/unit_lifecycle_internal.h"

using namespace unit_lifecycle_internal;

// ---------------------------------------------------------------------------------------------
// Slots and the front unit

void send_occupant_to_back(Unit* unit, int hex) {
    // Works on the slot opposite to the unit's own kind: for a skimmer the lower occupant steps
    // back, for other units the upper one. The unit's own slot should still be empty; a filled one
    // is reported, but the work goes on.
    if (!unit || !unit->type || !in_map(unit->map, hex)) return;
    MapRecord* map = unit->map;
    if (map == &space_map) {
        if (unit->type->ground) report_exception(279);
        return;
    }
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    if (!is_skimmer_type(unit->type)) {
        if (h.lower_unit) report_exception(270);
        Unit* sk = h.upper_unit;
        if (!sk) return;
        if (!(sk->unit_flags & UF_FRONT)) report_exception(271);
        if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(272);
        if (is_econ(sk)) report_exception(321);
        show_on_layer(view, hex, sk, false);
        // The second argument of set_front_slot picks the leading slot: true for upper, false for
        // lower. The skimmer is stepping back, so the lower slot leads.
        set_front_slot(h, false);
        set_unit_front(sk, false);
    } else {
        if (h.upper_unit) report_exception(269);
        Unit* low = h.lower_unit;
        if (!low) return;
        // An economic unit is already behind, so the view and the hex flags need no change.
        if (is_econ(low)) {
            if (low->unit_flags & UF_FRONT) report_exception(685);
            return;
        }
        if (!(low->unit_flags & UF_FRONT)) report_exception(273);
        if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(274);
        show_on_layer(view, hex, low, false);
        set_front_slot(h, true);
        set_unit_front(low, false);
    }
}

// Returns 1 when the type goes in front and 0 when it goes behind. A bad type or hex also gives 0,
// so callers cannot tell refusal from a back position. Call it before the unit enters its slot, as
// a filled slot is reported. It has only the type to work with, so the caller must set UF_FRONT on
// the new unit from the result.
int choose_front_layer(MapRecord* map, int hex, const UnitType* type) {
    if (!type || !type->ground) {
        report_exception(250);
        return 0;
    }
    if (!in_map(map, hex)) return 0;
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    const bool skimmers_first = game_state.flags & GF_SKIMMERS_IN_FRONT;
    // The new unit leads unless it is economic or the flag favours a non-economic partner.
    // Example: a skimmer joins an ordinary lower unit while the flag is off; front becomes false,
    // set_front_slot names the lower slot, the shape goes to the back layer and 0 is returned.
    bool front = true;
    if (is_skimmer_type(type)) {
        if (h.upper_unit) report_exception(252);
        Unit* lower = h.lower_unit;
        if (lower && !is_econ(lower)) {
            if (skimmers_first) {
                if (lower->unit_flags & UF_FRONT) {
                    set_unit_front(lower, false);
                    h.hex_flags &= ~HF_LOWER_FRONT;
                    show_on_layer(view, hex, lower, false);
                }
            } else {
                h.hex_flags |= HF_LOWER_FRONT;
                set_unit_front(lower, true);
                show_on_layer(view, hex, lower, true);
                draw_unit_label(lower, -1);
                front = false;
            }
        }
        set_front_slot(h, front);
    } else {
        if (h.lower_unit) report_exception(253);
        Unit* upper = h.upper_unit;
        // An economic type goes behind even on an empty hex, so the upper slot is then marked as
        // leading although nobody may be in it.
        if (type->econ) {
            front = false;
        } else if (upper) {
            if (skimmers_first) {
                set_unit_front(upper, true);
                show_on_layer(view, hex, upper, true);
                draw_unit_label(upper, -1);
                front = false;
            } else {
                if (is_econ(upper)) report_exception(322);
                set_unit_front(upper, false);
                show_on_layer(view, hex, upper, false);
            }
        }
        set_front_slot(h, !front);
    }
    // Economic shapes are not written to the unit layers; for them only the slot flag changes.
    if (!type->econ) {
        if (front)
            set_cell_front_unit(view, hex, type->shape, unit_shapes().ground);
        else
            set_cell_back_unit(view, hex, type->shape, unit_shapes().ground);
    }
    return front ? 1 : 0;
}

// The mirror setting belongs to a layer of the cell, so it can be written only once
// choose_front_layer has settled which layer the unit got.
int stack_unit_on_hex(MapRecord* map, int hex, Unit* unit) {
    if (!unit || !unit->type) return 0;
    const int front = choose_front_layer(map, hex, unit->type);
    if (!map) return front;
    const int mirrored = unit->unit_flags & UF_MIRRORED ? 1 : 0;
    if (front)
        set_cell_front_unit_mirrored(map->view, hex, mirrored);
    else
        set_cell_back_unit_mirrored(map->view, hex, mirrored);
    return front;
}

// Sets the hex flag and the view but leaves UF_FRONT alone, so callers set that flag themselves.
// Meant for a unit alone on its hex: two filled slots are reported, as nothing here moves a
// partner back. Returns 0 for an economic unit, which may not lead.
int put_unit_in_front(MapRecord* map, int hex, Unit* unit) {
    if (!unit || !unit->type) {
        report_exception(3420);
        return 0;
    }
    if (!unit->type->ground) {
        report_exception(588);
        return 0;
    }
    if (unit->type->econ || !in_map(map, hex)) return 0;
    HexState& h = map->hexes[hex];
    if (h.lower_unit && h.upper_unit) report_exception(673);
    set_front_slot(h, is_skimmer_type(unit->type));
    show_on_layer(map->view, hex, unit, true);
    return 1;
}

// Reverses the current order whatever it is, so a caller wanting a given order must compare first.
// The two units may be passed in either order, since UF_UPPER tells which one is the skimmer.
void swap_front_unit(MapRecord* map, Unit* a, Unit* b) {
    if (!a) {
        report_exception(610);
        return;
    }
    if (!b) {
        report_exception(611);
        return;
    }
    if (!is_ground(a)) {
        report_exception(608);
        return;
    }
    if (!is_ground(b)) {
        report_exception(609);
        return;
    }
    // The pair is one unit in each slot of one hex.
    Unit* skimmer = a->unit_flags & UF_UPPER ? a : b;
    Unit* other = skimmer == a ? b : a;
    if ((other->unit_flags & UF_UPPER) || skimmer->hex != other->hex || !in_map(map, skimmer->hex)) {
        report_exception(608);
        return;
    }
    const int hex = skimmer->hex;
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    if (h.hex_flags & HF_UPPER_FRONT) {
        // With an economic partner the skimmer has to stay in front, so nothing is swapped.
        if (is_econ(other)) return;
        show_on_layer(view, hex, other, true);
        set_unit_front(other, true);
        show_on_layer(view, hex, skimmer, false);
        set_unit_front(skimmer, false);
        set_front_slot(h, false);
        draw_unit_label(other, -1);
    } else {
        show_on_layer(view, hex, skimmer, true);
        set_unit_front(skimmer, true);
        if (!is_econ(other)) show_on_layer(view, hex, other, false);
        set_unit_front(other, false);
        set_front_slot(h, true);
        draw_unit_label(skimmer, -1);
    }
}

// With a partner present the change goes through swap_front_unit, which updates both units; a lone
// ground unit needs only put_unit_in_front.
void bring_unit_to_front(Unit* unit) {
    if (!unit || !unit->type) return;
    if (unit->type->econ) {
        report_exception(686);
        return;
    }
    MapRecord* map = unit->map;
    if (!in_map(map, unit->hex)) return;
    HexState& h = map->hexes[unit->hex];
    const bool upper = unit->unit_flags & UF_UPPER;
    Unit* other = upper ? h.lower_unit : h.upper_unit;
    // Only a flag naming the opposite slot calls for work; otherwise the hex already has this
    // unit's side in front.
    if (h.hex_flags & (upper ? HF_LOWER_FRONT : HF_UPPER_FRONT)) {
        if (other) {
            swap_front_unit(map, unit, other);
        } else if (!unit->type->ground) {
            dump_unit(unit, main_log);
            report_exception(upper ? 744 : 745);
            set_front_slot(h, false);
        } else {
            put_unit_in_front(map, unit->hex, unit);
        }
    }
    unit->unit_flags |= UF_FRONT;
}

// Relies on the unit's hex, UF_FRONT and UF_UPPER still being those it had on the map, so clear
// them only afterwards. Its slot must already be empty, or put_unit_in_front reports two occupants
// when it promotes the one left behind.
void erase_unit_marker(MapRecord* map, Unit* unit) {
    if (!map || map->magic != MAP_MAGIC) {
        report_exception(255);
        return;
    }
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(256);
        return;
    }
    const int hex = unit->hex;
    if (!in_map(map, hex)) {
        report_exception(257);
        return;
    }
    tactical_map* view = map->view;
    if (!unit->type->ground) {
        if (unit->type->econ) return;
        clear_cell_front_unit(view, hex);
        set_cell_label(view, hex, -1, unit_label_shape(false), unit_label_shape(true));
        return;
    }
    // A unit leaving from behind does not disturb the one in front, so one layer is cleared and
    // nobody is promoted.
    if (!(unit->unit_flags & UF_FRONT)) {
        clear_cell_back_unit(view, hex);
        return;
    }
    clear_cell_front_unit(view, hex);
    const HexState& h = map->hexes[hex];
    const bool left_upper = unit->unit_flags & UF_UPPER;
    Unit* remaining = left_upper ? h.lower_unit : h.upper_unit;
    if (!remaining || remaining == unit) return;
    if (left_upper) {
        // The hex flag is expected to name the departed unit's slot still; put_unit_in_front
        // changes it further down.
        if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(258);
        if (!is_ground(remaining)) report_exception(746);
    } else {
        if (is_econ(remaining)) report_exception(266);
        if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(262);
        if (!is_ground(remaining)) report_exception(747);
    }
    // An economic unit left alone stays behind: it is never drawn in front.
    if (is_econ(remaining)) return;
    // The remaining unit moves from the back layer to the front one.
    clear_cell_back_unit(view, hex);
    if (!put_unit_in_front(map, hex, remaining)) report_exception(left_upper ? 259 : 263);
    remaining->unit_flags |= UF_FRONT;
    draw_unit_label(remaining, -1);
}

// Flips the setting, then reorders stacked pairs on the planets to match. Lone units are only
// checked against their flags, not corrected. A nonzero argument also updates the screen after the
// redraw.
void toggle_stack_display(int present) {
    game_state.flags ^= GF_SKIMMERS_IN_FRONT;
    const bool skimmers_first = game_state.flags & GF_SKIMMERS_IN_FRONT;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord& planet = planets[i];
        int steps = 0;
        // The step limit ends the walk even if the list loops back on itself. A bad record stops
        // this planet's walk, as its next pointer is not followed, while a wrong hex or slot skips
        // just that unit.
        for (Unit* u = planet.units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
            if (u->magic != UNIT_MAGIC || !u->type) {
                report_exception(284);
                break;
            }
            if (!in_map(&planet, u->hex)) {
                report_exception(285);
                continue;
            }
            HexState& h = planet.hexes[u->hex];
            const bool upper = u->unit_flags & UF_UPPER;
            if (upper ? h.upper_unit != u : h.lower_unit != u) {
                report_exception(upper ? 286 : 287);
                continue;
            }
            Unit* other = upper ? h.lower_unit : h.upper_unit;
            const bool is_front = u->unit_flags & UF_FRONT;
            if (!other) {
                if (upper) {
                    if (!is_front) report_exception(288);
                    if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(289);
                } else if (is_econ(u)) {
                    if (is_front) report_exception(687);
                    if (h.hex_flags & HF_LOWER_FRONT) report_exception(688);
                } else {
                    if (!is_front) report_exception(290);
                    if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(291);
                }
            } else if (upper && !is_econ(other)) {
                // Acting only from the skimmer's side handles a pair once; a second swap from the
                // lower unit would undo the first. Example: the setting turns on while the lower
                // unit leads, so false differs from true and the pair is swapped.
                const bool skimmer_in_front = h.hex_flags & HF_UPPER_FRONT;
                if (skimmer_in_front != skimmers_first) swap_front_unit(&planet, u, other);
            }
        }
    }
    map_screen_port().draw_current_map_view();
    if (present) update_screen();
}

// Leaves the cell untouched when its lower slot holds no space dock.
void update_space_dock_marker(int hex, int race, bool seen_now) {
    if (!in_map(&space_map, hex)) {
        report_exception(3168);
        return;
    }
    const Unit* u = space_map.hexes[hex].lower_unit;
    if (!u || !u->type || u->type->ground || u->type->unit_class != SPACE_CLASS_SPACE_DOCK) return;
    tactical_map* view = space_map.view;
    // Each race owns one bit of explored: race 3 tests 1 << 3, which is 8. A race out of range
    // fails before the shift and the overlay is hidden.
    if (race >= 0 && race < NUM_RACES && (seen_now || (space_map.hexes[hex].explored & (1u << race)))) {
        if (u->type->shape >= 200) report_exception(3669);
        show_econ_overlay(view, hex, u->type->shape);
    } else {
        set_cell_overlay_shown(view, hex, 0);
        set_cell_overlay_cycling(view, hex, 0);
    }
}
