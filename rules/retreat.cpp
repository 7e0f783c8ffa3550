#include "rules/retreat.h"

#include "rules/attack_display.h"
#include "rules/combat.h"
#include "shell/map_screen_port.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

bool tagged(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

bool on_its_map(const Unit* u) {
    return u->map && u->map->hexes && u->hex >= 0 && u->hex <= u->map->last_hex &&
           u->hex < u->map->width * u->map->height;
}

// How one side came out of the combat.
struct Morale {
    bool shaken = false;
    bool routed = false;
};

// A side with one fit step left after losses is shaken; a side with more than three losses may
// break on a draw (the only draw of the decision), routed when the losses are heavy.
Morale side_morale(const Unit* u, const CombatResult& r, int side) {
    Morale m;
    const int loss = r.damaged_total[side] + r.destroyed_total[side];
    if (u->strength - u->damaged - u->destroyed == 1 && loss > 0) m.shaken = true;
    if (loss > 3) {
        const int draw = random_range(1, 10);
        if (loss + 2 > draw) {
            if (loss + 2 >= 10)
                m.routed = true;
            else
                m.shaken = true;
        }
    }
    return m;
}

// Whether a sideways neighbour (as far from the enemy as the unit is now) is better cover to fall
// back to than the current choice: the rule prefers to leave a river, then a mountain, a crater
// and a forest, unless the unit already stands on such ground.
bool sideways_replaces(uint32_t choice_flags, uint32_t own_flags) {
    if (choice_flags & HF_RIVER) return true;
    if (choice_flags & HF_MOUNTAIN) return !(own_flags & HF_RIVER);
    if (choice_flags & HF_CRATER) return !(own_flags & (HF_RIVER | HF_MOUNTAIN));
    if (choice_flags & HF_FOREST) return !(own_flags & (HF_RIVER | HF_MOUNTAIN | HF_CRATER));
    return false;
}

// Moves the unit one hex, as a move of its own that ends its turn.
void retreat_to(Unit* u, int h) {
    MapRecord* map = u->map;
    tactical_map* view = u->view;
    bring_unit_to_front(u);
    u->unit_flags |= UF_FRONT;
    send_occupant_to_back(u, h);
    u->unit_flags |= UF_FRONT;
    HexState& target = map->hexes[h];
    if (u->unit_flags & UF_UPPER)
        target.hex_flags = (target.hex_flags | HF_UPPER_FRONT) & ~HF_LOWER_FRONT;
    else
        target.hex_flags = (target.hex_flags | HF_LOWER_FRONT) & ~HF_UPPER_FRONT;
    if (view) {
        move_cell_units(view, u->hex, h);
        u->unit_flags = cell_front_unit_mirrored(view, h) ? u->unit_flags | UF_MIRRORED : u->unit_flags & ~UF_MIRRORED;
    }
    if (hex_shown(map, h)) map_screen_port().ensure_hex_visible(view, h);
    mvmnt_place_unit(u, u->hex, h);
    end_unit_move(u, 1);

    // The selected unit's reachable hexes changed: select it again.
    if (Unit* selected = game_state.selected_unit) {
        mvmnt_unselect();
        if (!tagged(selected) || selected->map != current_map) {
            report_exception(3934);
        } else {
            mvmnt_select_unit(selected, 0);
            game_state.selected_unit = selected;
            if (selected->view) select_cell(selected->view, selected->hex, 1);
        }
    }
    if (view && view == current_view) {
        redraw_shown_view(view);
        present_view(view);
    }
}

} // namespace

int choose_retreat_hex(Unit* u, Unit* e) {
    if (!tagged(u) || !tagged(e) || !on_its_map(u) || e->map != u->map || !on_its_map(e)) return -1;
    if (u->type->econ) return -1;
    const MapRecord* map = u->map;
    int32_t neighbours[6];
    game_query.hex_neighbours(u->hex, neighbours, map);
    const int d0 = hex_distance(map, u->hex, e->hex);
    const uint32_t own_flags = map->hexes[u->hex].hex_flags;
    int choice = -1;
    for (int32_t n : neighbours) {
        if (n < 0 || n > map->last_hex || !hex_free_for_unit(u, n)) continue;
        const int d = hex_distance(map, n, e->hex);
        if (d > d0) {
            choice = n;
        } else if (d == d0 && u->type->ground && choice >= 0) {
            // A sideways hex met before any choice is not taken: the terrain rule compares against
            // a chosen hex, and there is none yet.
            if (sideways_replaces(map->hexes[choice].hex_flags, own_flags)) choice = n;
        }
    }
    return choice;
}

void combat_no_retreat(Unit* u, Unit* e) {
    if (!u)
        report_exception(3399);
    else if (u->magic != UNIT_MAGIC)
        report_exception(3400);
    if (!e)
        report_exception(3401);
    else if (e->magic != UNIT_MAGIC)
        report_exception(3402);
}

void combat_retreat(Unit* u, Unit* e) {
    {
        if (!u) {
            report_exception(3395);
            return;
        }
        if (!tagged(u)) {
            report_exception(3396);
            return;
        }
        if (!on_its_map(u)) {
            report_exception(3904);
            return;
        }
        if (u->type->econ) return;
        if (!e) {
            report_exception(3397);
            return;
        }
        if (!tagged(e)) {
            report_exception(3398);
            return;
        }
        const int h = choose_retreat_hex(u, e);
        if (h < 0) {
            combat_no_retreat(u, e);
            return;
        }
        retreat_to(u, h);
    }
}

void combat_ground_retreat(CombatResult* r) {
    if (!r || r->kind != 1) return;
    Unit* a = r->attacker;
    Unit* d = r->defender;
    // Only a combat in which both units survived ends in a retreat.
    if (!tagged(a) || !tagged(d)) return;
    const Morale ma = side_morale(a, *r, 0);
    const Morale md = side_morale(d, *r, 1);
    const bool a_steady = !ma.routed && !ma.shaken;
    const bool d_steady = !md.routed && !md.shaken;
    if (ma.routed && d_steady)
        combat_no_retreat(a, d);
    else if (ma.shaken && d_steady)
        combat_retreat(a, d);
    if (md.routed && a_steady)
        combat_no_retreat(d, a);
    else if (md.shaken && a_steady)
        combat_retreat(d, a);
}
