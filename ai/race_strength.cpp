/*
 * Counts a race's units, planets and cities into one shared record per race and answers questions
 * about whom to attack. The margin test reads those records, so its answer is only as fresh as the
 * last count of both races. The target searches use no record: they walk the caller's list, skip
 * entries that are gone or on another map, and stop at the first one out of range, which works
 * only while the list is ordered nearest first.
 */
#include "ai/race_strength.h"

#include "ai/class_ranks.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

// The constants from here to MISSILE_BOAT_B are space class numbers. Ground types reuse the same
// numbers for other classes (22 is a station in space, a tech facility on the ground), so test
// type->ground before comparing.
constexpr int TRANSPORT_FIRST = 8;
constexpr int RECON_FIRST = 13;
constexpr int ORBITAL_STATION = 22;
constexpr int SPACE_DOCK = 26;
constexpr int MISSILE_BOAT_A = 10;
constexpr int MISSILE_BOAT_B = 11;
constexpr int GROUND_AA = 9;
// Ground classes that never strike a flyer / that weigh twice before attacking.
constexpr int ARTILLERY = 3, MIL_ARTILLERY = 4, MOBILE_ARTILLERY = 11;
constexpr int INFANTRY = 5, MIL_INFANTRY = 8;
constexpr int TARGET_HARD = 1;
// Start value for the least remaining strength in can_attack; a target with 999 or more left would
// never be chosen.
constexpr int NONE = 999;

// Damaged strength counts as lost along with destroyed strength: 10 with 2 damaged and 3 destroyed
// leaves 5.
int remaining(const Unit* u) {
    return u->strength - u->damaged - u->destroyed;
}

bool upper(const Unit* u) {
    return (u->unit_flags & UF_UPPER) != 0;
}

// The list's entry i while it is a live unit on a map.
Unit* entry(const AiUnitList& units, size_t i) {
    Unit* t = units[i].get();
    return t && ai_unit_on_map(t) ? t : nullptr;
}

void end_of_search() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

} // namespace

void reset_race_strength() {
    for (int race = 0; race < NUM_RACES; ++race) {
        race_strength[race] = RaceStrength{};
        race_strength_baseline[race] = RaceStrength{};
        race_strength_baseline_due[race] = 1;
    }
}

int compute_race_strength(int race) {
    if (!is_race(race)) {
        report_exception(1041);
        return 1;
    }
    guarded(9141, "compute_race_strength", [&] {
        RaceStrength& r = race_strength[race];
        r = RaceStrength{};
        // A race without a player has nothing to count.
        const Player* p = player_of_race(race);
        // This leaves only the lambda: the record stays empty and the baseline flag stays set, so
        // the baseline is taken at the first count that finds a player.
        if (!p) return;
        for (const Unit* u = p->units; u; u = u->next_of_player) {
            if (!u->type) continue;
            const int c = u->type->unit_class;
            if (u->type->ground) {
                if (c >= 14 && c <= 17)
                    ++r.biodome_units;
                else if (c == 18)
                    ++r.mine_units;
                else if (c == 19)
                    ++r.factory_units;
                else if (c == 20)
                    ++r.plant_units;
                else if (c == 21)
                    ++r.military_complex_units;
                else if (c == 22)
                    ++r.tech_facility_units;
                else {
                    // Every ground class outside 14..22 ends here, and only these add to the
                    // ground strength sums.
                    ++r.ground_units;
                    r.ground_strength += u->strength;
                    r.ground_remaining += remaining(u);
                }
            } else if (c == TRANSPORT_FIRST) {
                ++r.transport_units;
            } else if (c == RECON_FIRST) {
                ++r.recon_units;
            } else if (c == ORBITAL_STATION) {
                ++r.station_units;
            } else if (c == SPACE_DOCK) {
                ++r.dock_units;
            } else {
                // Classes 9 and 14 also end here, since only the first Transport and first Recon
                // class are split off above.
                ++r.space_units;
                r.space_strength += u->strength;
                r.space_remaining += remaining(u);
            }
        }
        for (const MapRecord* m = p->planets; m; m = m->next_of_owner)
            ++r.owned_planets;
        for (const City* c = p->cities; c; c = c->next_of_player)
            ++r.owned_cities;
        r.resource_points = p->prestige;
        // Must come after the last field is filled, because the baseline is a copy of the whole
        // record.
        if (race_strength_baseline_due[race]) {
            race_strength_baseline[race] = r;
            race_strength_baseline_due[race] = 0;
        }
    });
    yield_and_animate();
    return 1;
}

int ai_strength_margin(int own_race, int other_race, int base) {
    if (!is_race(own_race) || !is_race(other_race)) return base;
    const RaceStrength& own = race_strength[own_race];
    const RaceStrength& other = race_strength[other_race];
    int margin = base;
    if (other.space_units < own.space_units - 10 && other.space_strength < own.space_strength - 50) margin = base + 1;
    // Both the count and the strength must lead, and this stronger test overrides the one above.
    // With 40 units of strength 400 against 14 of strength 200, 14 < 15 and 200 < 250 hold, so the
    // result is base + 2.
    if (other.space_units < own.space_units - 25 && other.space_strength < own.space_strength - 150) margin = base + 2;
    return margin;
}

int ai_target_in_range(const Unit* a, const Unit* t) {
    if (!game_state.selected_unit) report_exception(1051);
    if (!ai_tagged(a)) {
        report_exception(1053);
        return 0;
    }
    if (!ai_tagged(t)) {
        report_exception(1055);
        return 0;
    }
    if (!a->map || a->hex < 0 || a->hex > a->map->last_hex) {
        report_exception(1054);
        return 0;
    }
    // The target's hex is checked against the attacker's map; whether both stand on the same map
    // is not tested here, so callers must make sure of it, as can_attack does.
    if (t->hex < 0 || t->hex > a->map->last_hex) {
        report_exception(1056);
        return 0;
    }
    if (upper(a) && a->type->ground && !upper(t) && t->hex != a->hex) return 0;
    return hex_distance(a->map, a->hex, t->hex) <= a->type->range ? 1 : 0;
}

int ai_enemy_adjacent(const Unit* u) {
    if (!ai_tagged(u)) {
        report_exception(1057);
        return 0;
    }
    if (!u->map) {
        report_exception(3896);
        return 0;
    }
    if (u->hex < 0 || u->hex > u->map->last_hex) {
        report_exception(1058);
        return 0;
    }
    return game_query.num_enemy_adjacent(u) > 0 ? 1 : 0;
}

int can_attack(Unit* u, int range, int unit_class, const AiUnitList& units, int* index) {
    if (!game_state.selected_unit) report_exception(1047);
    if (unit_class < -1) report_exception(1049);
    if (!ai_tagged(u) || !ai_unit_on_map(u)) {
        report_exception(1050);
        return 0;
    }
    int best = NONE;
    guarded(9142, "can_attack", [&] {
        const bool space = u->map == &space_map;
        const int race = u->type->race;
        const int own_class = u->type->unit_class;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = entry(units, i);
            if (!t) continue;
            if (t->map != u->map) continue;
            // The map test has to come before this distance, and the break relies on the
            // nearest-first order: an unsorted list would lose nearer targets that come later.
            if (hex_distance(u->map, u->hex, t->hex) > range) break;
            // On a planet, a unit that is not flying can choose a flyer only if it is ground class
            // 9.
            if (!space && !upper(u) && upper(t) && own_class != GROUND_AA) continue;
            const bool is_static = t->type->econ != 0;
            if (!is_static && t->type->race == race) continue;
            if (unit_class == -1 && !is_static) continue;
            if (!races_hostile(race, t->type->race)) continue;
            if (space && unit_class != -1) {
                // With an own rank of 4, a target of rank 7 is accepted outright, while rank 8
                // needs a predicted kill.
                if (ai_class_attack_rank(t->type->unit_class) > ai_class_attack_rank(own_class) + 3 &&
                    !ai_attack_would_destroy(u, t))
                    continue;
                if (own_class == MISSILE_BOAT_A || own_class == MISSILE_BOAT_B) continue;
            } else {
                // This branch serves planets and also the search for static targets in space; it
                // compares hard attack values instead of class ranks, with the same allowance of
                // 3.
                if (t->type->hard_attack > u->type->hard_attack + 3 && !ai_attack_would_destroy(u, t)) continue;
                if (own_class == ARTILLERY || own_class == MIL_ARTILLERY || own_class == MOBILE_ARTILLERY) continue;
            }
            if (!space && (own_class == INFANTRY || own_class == MIL_INFANTRY) && t->type->target_type == TARGET_HARD &&
                !ai_attack_would_destroy(u, t))
                continue;
            const int rem = remaining(t);
            // Two limits apply: `range` bounds the search, and the unit's own weapon range must
            // still reach the target. The strict comparison keeps the nearer of two equally weak
            // targets.
            if ((unit_class == -1 || t->type->unit_class == unit_class) && ai_target_in_range(u, t) && rem < best) {
                best = rem;
                // A position in the caller's list, counting skipped entries too; it is left
                // untouched when nothing is found.
                if (index) *index = static_cast<int>(i);
            }
        }
    });
    end_of_search();
    return best != NONE ? 1 : 0;
}

int ai_find_weakest_unit(Unit* u, int range, int bound, const AiUnitList& units, int* index) {
    if (!game_state.selected_unit) report_exception(1059);
    if (!ai_tagged(u)) {
        report_exception(1061);
        return 0;
    }
    if (!u->map) {
        report_exception(3897);
        return 0;
    }
    if (u->hex < 0 || u->hex > u->map->last_hex) {
        report_exception(1062);
        return 0;
    }
    int found = 0;
    guarded(9143, "ai_find_weakest_unit", [&] {
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = entry(units, i);
            if (!t || t->map != u->map || !races_hostile(u->type->race, t->type->race)) continue;
            if (hex_distance(u->map, u->hex, t->hex) > range) return;
            // The first match wins: with a bound of 5 and remaining strengths 8, 5, 3 in list
            // order, the second entry is returned although the third is weaker.
            if (remaining(t) <= bound) {
                if (index) *index = static_cast<int>(i);
                found = 1;
                return;
            }
        }
    });
    end_of_search();
    return found;
}
