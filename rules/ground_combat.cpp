// Ground combat: the layers (ground units below, skimmers above), cover, and the spotter bonus.
#include "rules/ground_combat.h"

#include <algorithm>

#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

bool upper_layer(const Unit* u) {
    return (u->unit_flags & UF_UPPER) != 0;
}

const HexState* unit_hex_state(const Unit* u) {
    if (!u->map || !u->map->hexes || u->hex < 0 || u->hex >= u->map->width * u->map->height) return nullptr;
    return &u->map->hexes[u->hex];
}

bool owner_human(const Unit* u) {
    return u->owner >= 0 && u->owner < MAX_PLAYERS && players[u->owner].human != 0;
}

// The nearest Awac of the race on the map (first in the map's list among equals; the first one
// within one hex ends the search); -1 none.
int nearest_awac_hex(const Unit* f) {
    int best = -1, best_distance = 0;
    for (const Unit* u = f->map->units; u; u = u->next_on_map) {
        if (!is_live_unit(u) || !u->type->ground || u->type->unit_class != GROUND_CLASS_AWAC) continue;
        if (u->type->race != f->type->race) continue;
        const int dist = hex_distance(f->map, f->hex, u->hex);
        if (best < 0 || dist < best_distance) {
            best = u->hex;
            best_distance = dist;
            if (best_distance <= 1) break; // close enough: the search looks no further
        }
    }
    return best;
}

} // namespace

int ground_terrain_defense(const Unit* unit) {
    const HexState* h = unit_hex_state(unit);
    int code = h ? terrain_index(h, 1) : 8;
    if (code < 7 || code >= GROUND_TERRAIN_COUNT) code = 8; // landing zones give the cover of clear ground
    if (unit->entrenchment <= 0) return ground_terrain_base[code] / 2;
    return std::min(ground_terrain_base[code] + unit->entrenchment, ground_terrain_max[code]);
}

int combat_g_fight(Unit* f, Unit* t, int is_attacker, CombatResult* r) {
    int destroyed = 0;
    guarded(9107, "combat_g_fight", [&] {
        if (f->ammo < 1 || f->type->range < r->distance) return;
        const int s = is_attacker ? 0 : 1;
        const int ts = 1 - s;
        r->missile_fired[s] = 1;
        const UnitType& ft = *f->type;
        const UnitType& tt = *t->type;
        int a = tt.target_type == 0 ? ft.soft_attack : ft.hard_attack;
        int v = tt.ground_defense;
        const bool fu = upper_layer(f), tu = upper_layer(t);
        if (fu && tu) {
            a = is_attacker ? ft.air_attack : tt.air_attack;
            v = is_attacker ? tt.air_defense : ft.air_defense;
        } else if (fu) {
            if (is_attacker) {
                v = tt.air_defense;
            } else {
                a = tt.air_attack;
                v = ft.ground_defense;
            }
        } else if (tu) {
            a = is_attacker ? ft.air_attack : tt.air_ground_attack;
            v = is_attacker ? tt.air_defense : ft.ground_defense;
        }
        const HexState* fh = unit_hex_state(f);
        const bool close_terrain = fh && (fh->hex_flags & (HF_FOREST | HF_MOUNTAIN | HF_CITY));
        const bool close_class = ft.unit_class == GROUND_CLASS_INFANTRY || ft.unit_class == GROUND_CLASS_HEAVIES ||
                                 ft.unit_class == GROUND_CLASS_MIL_INFANTRY;
        if (close_class && close_terrain && !tu && tt.close_defense > 0) v = tt.close_defense;

        const double luck = combat_luck(game_state.ai_skill, owner_human(f) ? 1 : 0, random_fraction());
        const double combat_value = a * luck;
        const double exp_factor = std::max(t->experience - 1, 0) / 10.0 + 1.0;
        const double defence_factor = 1.0 - v / 100.0;
        const double cover_factor = 1.0 - ground_terrain_defense(t) * 3 / 100.0;
        const double distance_factor = 1.0 - r->distance * 4 / 100.0;
        const double hex_factor = distance_factor * cover_factor;
        const int ready = f->strength - f->destroyed - f->damaged - r->destroyed_total[ts] - r->damaged_total[ts];
        // A unit of no strength fires nothing, and is never divided by.
        const double readiness = f->strength > 0 ? static_cast<double>(ready) / f->strength : 0.0;
        int hit = static_cast<int>(defence_factor * exp_factor * combat_value * readiness * hex_factor * 0.6 + 0.7);
        if (is_attacker && random_chance(0.66) != 0.0) hit += 1;
        if (!owner_human(f)) {
            switch (std::clamp(game_state.ai_skill, 0, 4)) {
            case 0:
                if (random_chance(0.05) != 0.0) hit -= 1;
                break;
            case 1:
                if (random_chance(0.03) != 0.0) hit -= 1;
                break;
            case 3:
                if (random_chance(0.03) != 0.0) hit += 1;
                break;
            case 4:
                if (random_chance(0.05) != 0.0) hit += 1;
                break;
            default:
                break;
            }
        }
        if (hit < 0) hit = 0;
        if (t->ammo < 1) hit *= 2;
        if (ft.race == RACE_SPOTTED_BY_AWAC && !fu && f->map) {
            const int awac = nearest_awac_hex(f);
            if (awac >= 0 && hex_distance(f->map, f->hex, awac) < 9 && hex_distance(f->map, t->hex, awac) < 9)
                hit += hit / 2;
        }
        if (game_state.log_level > 2 && debug_log) {
            stream_printf(debug_log, "%s fires \n", ground_class_name(ft.unit_class));
            stream_printf(debug_log, "\tattacker?? 1 --> TRUE, 0 --> FALSE:  %d\n", is_attacker);
            stream_printf(debug_log, "\tcombatvalue = %f (%d * %f)\n", combat_value, a, luck);
            stream_printf(debug_log, "\texplevel = %f\n", exp_factor);
            stream_printf(debug_log, "\tdefensevalue = %f (%d)\n", defence_factor, v);
            stream_printf(debug_log, "\tactivedefense = %f\n", 1.0);
            stream_printf(debug_log, "\thexfactors = %f\n", hex_factor);
            stream_printf(debug_log, "hit = %d\n\n", hit);
        }
        if (hit < 1) return;
        r->missile_destroyed[ts] += hit;
        r->destroyed_total[ts] = r->missile_destroyed[ts];
        if (r->missile_destroyed[ts] + t->destroyed < t->strength) {
            r->missile_outcome[ts] = 1;
        } else {
            r->missile_destroyed[ts] = t->strength - t->destroyed;
            r->missile_outcome[ts] = 2;
            destroyed = 1;
        }
        if (game_state.log_level > 2 && debug_log) {
            stream_printf(debug_log, "Attacker is %s %d\n", ground_class_name(ft.unit_class), is_attacker);
            stream_printf(debug_log, "%s strength %d destroyed %d current_damaged %d %d\n\n",
                          ground_class_name(tt.unit_class), t->strength, t->destroyed, r->missile_destroyed[ts],
                          destroyed);
        }
    });
    return destroyed;
}

int combat_g(Unit* a, Unit* d, CombatResult* r, int no_return_fire) {
    if (!is_live_unit(a) || !is_live_unit(d) || !r) return 0;
    // Only anti-aircraft units fire from the ground at skimmers.
    if (!upper_layer(a) && upper_layer(d) && a->type->unit_class != GROUND_CLASS_AA) return 0;
    if (a->map != d->map) return 0;
    const int distance = game_query.unit_distance(a, d);
    if (distance > a->type->range && distance > d->type->range) return 0;
    *r = CombatResult{};
    r->kind = 1;
    r->distance = distance;
    r->occurred = 1;
    r->attacker = a;
    r->defender = d;
    guarded(9108, "combat_g", [&] {
        if (game_state.log_level > 2 && debug_log) {
            auto hex_of = [](const Unit* u) -> const HexState* {
                if (!u->map || !u->map->hexes || u->hex < 0 || u->hex > u->map->last_hex) return nullptr;
                return &u->map->hexes[u->hex];
            };
            const HexState* ha = hex_of(a);
            const HexState* hd = hex_of(d);
            stream_printf(debug_log, "\n\nGROUND COMBAT between %s [%s] at [%d,%d] and %s [%s] at [%d,%d]\n",
                          ground_class_name(a->type->unit_class), race_name(a->type->race), ha ? ha->column : -1,
                          ha ? ha->row : -1, ground_class_name(d->type->unit_class), race_name(d->type->race),
                          hd ? hd->column : -1, hd ? hd->row : -1);
            stream_printf(debug_log, "Switched %d\n\n", 0);
        }
    });
    combat_g_fight(a, d, 1, r);
    if (!no_return_fire) combat_g_fight(d, a, 0, r);
    return 1;
}
