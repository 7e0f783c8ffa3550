#include "rules/support_fire.h"

#include <algorithm>
#include <utility>

#include "rules/visibility.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/unit_utils.h"

namespace {

// Ground classes that support against an attacker in the lower layer (artillery), against one in
// the upper layer (AA; fighters only when the target is in the upper layer too), and the space
// classes that support (missile boats, orbital stations).
constexpr int GROUND_CLASS_ARTILLERY = 3;
constexpr int GROUND_CLASS_MOBILE_ARTILLERY = 11;
constexpr int GROUND_CLASS_FIGHTER_A = 25;
constexpr int GROUND_CLASS_FIGHTER_B = 26;
constexpr int SPACE_CLASS_MISSILE_BOAT_A = 10;
constexpr int SPACE_CLASS_MISSILE_BOAT_B = 11;
constexpr int SPACE_CLASS_ORBITAL_STATION = 22;

// A map's unit list is walked at most this far (a damaged list cannot hang the scan).
constexpr int UNIT_LIST_STEP_LIMIT = 1 << 20;

bool tagged(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

bool on_map(const Unit* u, const MapRecord* map) {
    return tagged(u) && u->map == map && map->hexes && u->hex >= 0 && u->hex <= map->last_hex &&
           u->hex < map->width * map->height;
}

// The range the supporting unit counts with against this attacker: its type's range, limited by
// its kind; -1 when it cannot support.
int support_range(const Unit* s, const Unit* attacker, const Unit* target) {
    const int cls = s->type->unit_class;
    int limit = -1;
    if (s->type->ground) {
        if (attacker->unit_flags & UF_UPPER) {
            if (cls == GROUND_CLASS_AA)
                limit = 2;
            else if ((cls == GROUND_CLASS_FIGHTER_A || cls == GROUND_CLASS_FIGHTER_B) &&
                     (target->unit_flags & UF_UPPER))
                limit = 1;
        } else if (cls == GROUND_CLASS_ARTILLERY || cls == GROUND_CLASS_MIL_ARTILLERY ||
                   cls == GROUND_CLASS_MOBILE_ARTILLERY) {
            limit = 2;
        }
    } else if (cls == SPACE_CLASS_MISSILE_BOAT_A || cls == SPACE_CLASS_MISSILE_BOAT_B ||
               cls == SPACE_CLASS_ORBITAL_STATION) {
        limit = 2;
    }
    return limit < 0 ? -1 : std::min(limit, s->type->range);
}

// Whether a space attacker's view of the supporting unit's hex allows showing it: the hex is in
// the space map's visible set and explored by the attacker's race.
bool space_support_seen(const Unit* s, const Unit* attacker) {
    if (!space_map.hexes || s->hex < 0 || s->hex > space_map.last_hex) return false;
    const int race = attacker->type->race;
    if (race < 0 || race >= NUM_RACES) return false;
    return hexset_test(s->hex + 1, space_map.visible_set) && (space_map.hexes[s->hex].explored & (1u << race));
}

// Shows the supporting unit (cursor on its cell) and the attacker (target marker) for a moment.
// The picture and its pace are the map screen's; the marks of the cells and the support-fire hex,
// which the explosions that follow read, are set here.
void show_support_fire(Unit* s, Unit* attacker, int show, bool sv, bool av) {
    const bool space = !attacker->type->ground;
    const bool seen = !space || space_support_seen(s, attacker);
    const bool cursor_in_loop = !space || (seen && sv);
    if (av) set_cell_marked(attacker->view, attacker->hex, 1);
    map_screen_port().show_support_fire(s, attacker, show, cursor_in_loop ? 1 : 0, seen && (!space || av) ? 1 : 0,
                                        av ? 1 : 0);
    if (seen) game_state.support_fire_hex = s->hex;
}

} // namespace

int support_fire_candidates(Unit* attacker, Unit* target, Unit** out) {
    if (!tagged(attacker) || !tagged(target) || !attacker->map || !out) return 0;
    MapRecord* map = attacker->map;
    if (!on_map(attacker, map) || !on_map(target, map)) return 0;
    const bool far = !game_query.units_adjacent(attacker, target);
    const int height = map->height;
    int count = 0;
    int steps = 0;
    for (Unit* s = map->units; s && count < SUPPORT_FIRE_MAX_CANDIDATES && steps < UNIT_LIST_STEP_LIMIT;
         s = s->next_on_map, ++steps) {
        if (!on_map(s, map) || s->type->econ || s == target) continue;
        if (s->type->race != target->type->race || s->ammo <= 0) continue;
        if (s->unit_flags & UF_FIRED_SUPPORT) continue;
        const int range = support_range(s, attacker, target);
        if (range < 0) continue;
        const int distance =
            hex_distance_of(s->hex / height, s->hex % height, attacker->hex / height, attacker->hex % height);
        if (distance > range) continue;
        if (!game_query.hexes_adjacent(map, s->hex, target->hex)) continue;
        if (far && !game_query.hexes_adjacent(map, s->hex, attacker->hex)) continue;
        out[count++] = s;
    }
    return count;
}

int support_fire(Unit* attacker, Unit* target, int show) {
    if (!tagged(attacker) || attacker != game_state.selected_unit) {
        report_exception(748);
        return 0;
    }
    Unit* candidates[SUPPORT_FIRE_MAX_CANDIDATES];
    const int count = support_fire_candidates(attacker, target, candidates);
    if (count == 0) return 0;
    // One candidate fires, chosen at random: the list is shuffled with the counted generator.
    if (count >= 2) {
        for (int k = 0; k < count; ++k) {
            const int i = random_range(0, count - 1);
            const int j = random_range(0, count - 1);
            if (i != j) std::swap(candidates[i], candidates[j]);
        }
    }
    Unit* s = candidates[0];
    MapRecord* map = attacker->map;
    if (!attacker->type->ground) {
        update_visibility_after_move();
        if (map->view && map->view == current_view) {
            redraw_shown_view(current_view);
            update_screen();
        }
    }
    s->unit_flags |= UF_FIRED_SUPPORT;
    const bool sv = hex_shown(map, s->hex);
    const bool av = hex_shown(map, attacker->hex);
    if (sv || av) show_support_fire(s, attacker, show, sv, av);

    CombatResult result;
    const int attacker_hex = attacker->hex;
    tactical_map* view = attacker->view;
    combat_fight_once(s, attacker, attacker->type->ground, &result, 1);
    combat_result_hook(&result);
    if (av) mark_target(view, attacker_hex, 0);
    // The attacker may die here; it is not read again unless it is still the selected unit.
    combat_update(&result);
    if (sv || av) {
        redraw_shown_view(current_view);
        update_screen();
    }
    Unit* selected = game_state.selected_unit;
    if (selected == attacker && tagged(selected)) selected->unit_flags &= ~UF_DONE;
    game_state.support_fire_hex = -1;
    return 1;
}
