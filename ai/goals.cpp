/*
 * Chooses target hexes for a computer race's units and pushes them as goals, without moving
 * anything. ai_goals first runs the planet step, which finds the enemy nearest to each owned
 * planet, sums both sides around it and then withdraws or reinforces. The weak-enemy step follows
 * and sends a hunter after each marked unit, or clears the mark. Because goals are pushed, a unit
 * chosen by both steps receives the hunting hex last.
 */
#include "ai/goals.h"

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/class_ranks.h"
#include "ai/nearest.h"
#include "ai/unit_counts.h"
#include "ai/unit_memory.h"
#include "shell/diagnostics.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

constexpr int ALARM_DISTANCE = 3;
constexpr int SUM_RADIUS = 4;
constexpr int SUBETHER_SHIP = 15;
constexpr int MONITOR = 21;
// A weak enemy with more remaining strength than this is no longer marked.
constexpr int WEAK_STRENGTH = 5;

// Destroyed and damaged parts both count as lost: 10 strength with 2 destroyed and 3 damaged
// leaves 5.
int remaining(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

bool on(const MapRecord* map, const Unit* u) {
    return ai_unit_on_map(u) && u->map == map;
}

} // namespace

// Walks the unit lists of the chosen players and adds up the units within the radius, the edge
// included. The three results are set to 0 before the arguments are checked, so a caller may read
// them after a return of 0.
int ai_sum_units_near_hex(MapRecord* map, int race, int side, int radius, int hex, int* count, int* strength,
                          int* power) {
    *count = *strength = *power = 0;
    if (!map || hex < 0 || hex > map->last_hex) return 0;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        const int r = players[i].race;
        // Side -1 takes each race other than `race`, at war with it or not; otherwise `side` alone
        // decides and `race` is not looked at.
        if (side == -1 ? r == race : r != side) continue;
        for (const Unit* u = players[i].units; u; u = u->next_of_player) {
            if (!on(map, u) || hex_distance(map, u->hex, hex) > radius) continue;
            ++*count;
            *strength += remaining(u);
            *power += ai_unit_power(u);
        }
    }
    return *count > 0;
}

void ai_send_reinforcements(MapRecord* map, int hex, int race, int unit_class, int radius, int needed_count,
                            int needed_strength, int needed_power) {
    Player* p = player_of_race(race);
    if (!p || !map || hex < 0 || hex > map->last_hex) return;
    // Ships nearer than this are left alone. Radius 4 gives 3, so a ship with movement 5 is sent
    // from distances 3 to 7.
    const int nearest = std::max(radius - 1, 2);
    const int rank = ai_class_power_rank(unit_class);
    const int heavy = ai_class_power_rank(MONITOR);
    int count = 0, strength = 0, power = 0;
    for (Unit* u = p->units; u; u = u->next_of_player) {
        if (!on(map, u) || u->type->ground) continue;
        const int own_rank = ai_class_power_rank(u->type->unit_class);
        const int d = hex_distance(map, u->hex, hex);
        if (own_rank < rank || d < nearest || d > u->type->movement + 2) continue;
        // A ship that already has a goal keeps it, unless its class ranks at least as high as the
        // Monitor (28); such a ship gets the new hex on top.
        if (ai_has_goal_hex(u) && own_rank < heavy) continue;
        ai_push_goal_hex(u, hex);
        ++count;
        strength += remaining(u);
        power += ai_unit_power(u);
        // Each comparison adds 0 or 1. The sums hold the ships sent by this call, so with 3 ships,
        // 20 strength and 50 power needed, sending ends once 3 ships bring 20 strength, whatever
        // their power.
        const int met = (count >= needed_count) + (strength >= needed_strength) + (power >= needed_power);
        if (met >= 2) return;
    }
}

void ai_withdraw_from_hex(MapRecord* map, int hex, int race) {
    Player* p = player_of_race(race);
    if (!p || !map || hex < 0 || hex > map->last_hex) return;
    int refuge = -1, best = 0;
    for (const MapRecord* m = p->planets; m; m = m->next_of_owner) {
        if (m->space_hex < 0 || m->space_hex > map->last_hex) continue;
        const int d = hex_distance(map, m->space_hex, hex);
        // Distance 2 or less is no refuge, since ships that close to the hex are the ones being
        // withdrawn. On a tie the planet earlier in the owner's list stays chosen.
        if (d > 2 && (refuge < 0 || d < best)) {
            refuge = m->space_hex;
            best = d;
        }
    }
    if (refuge < 0) return;
    for (Unit* u = p->units; u; u = u->next_of_player)
        if (on(map, u) && hex_distance(map, u->hex, hex) < 3) ai_push_goal_hex(u, refuge);
}

int if_planet_under_attack(int race) {
    ai_log(1, "Entered if_planet_under_attack %d\n", race);
    Player* p = player_of_race(race);
    // The loop has no condition of its own; the null test inside ends it, also when the race has
    // no player. The `continue` for a bad hex still steps to the next planet.
    for (MapRecord* m = p ? p->planets : nullptr;; m = m->next_of_owner) {
        ai_log(3, "        if_planet_under_attack 1.0\n");
        if (!m) break;
        const int hex = m->space_hex;
        if (hex < 0 || hex > space_map.last_hex) {
            report_exception(1894);
            continue;
        }
        int e = -1;
        if (find_nearest_enemy(&space_map, race, -1, hex, &e)) {
            ai_log(3, "        if_planet_under_attack 2.0\n");
            if (hex_distance(&space_map, hex, e) <= ALARM_DISTANCE) {
                int fc, fs, fp, oc, os, op;
                ai_sum_units_near_hex(&space_map, race, -1, SUM_RADIUS, e, &fc, &fs, &fp);
                ai_sum_units_near_hex(&space_map, race, race, SUM_RADIUS, e, &oc, &os, &op);
                // Withdrawal needs the enemy above two and a half times the own side in any one
                // sum; 3 own ships give 6 + 1 = 7, so 8 enemies are enough. With no own ships near
                // there is nothing to withdraw, and the milder test below decides.
                if (oc > 0 && (2 * oc + oc / 2 < fc || 2 * os + os / 2 < fs || 2 * op + op / 2 < fp)) {
                    ai_log(3, "        if_planet_under_attack 3.0\n");
                    ai_withdraw_from_hex(&space_map, e, race);
                } else if (oc + 2 < fc || os + os / 2 < fs || op + op / 2 < fp) {
                    ai_log(3, "        if_planet_under_attack 4.0\n");
                    ai_send_reinforcements(&space_map, e, race, SUBETHER_SHIP, SUM_RADIUS, fc, fs, fp);
                }
            }
        }
        ai_log(3, "        if_planet_under_attack 5.0\n");
    }
    ai_log(1, "Exit if_planet_under_attack %d\n", 0);
    return 0;
}

void ai_check_weak_enemies(int race) {
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        const int r = players[i].race;
        if (r == race || !races_hostile(r, race)) continue;
        for (Unit* u = players[i].units; u; u = u->next_of_player) {
            if (!(u->unit_flags & UF_WEAK)) continue;
            // A carried unit has no hex to be hunted on; its mark waits until it is set down.
            if (!ai_unit_on_map(u)) continue;
            if (remaining(u) > WEAK_STRENGTH) {
                u->unit_flags &= ~UF_WEAK;
                continue;
            }
            int h = -1;
            // The search is made from the weak unit's side: its race r looks for the nearest unit
            // of `race`, which is the possible hunter.
            if (!find_nearest_enemy(u->map, r, race, u->hex, &h)) {
                u->unit_flags &= ~UF_WEAK;
                continue;
            }
            Unit* o = nullptr;
            // On the space map the hunter is taken from slot 0, on a planet from slot 1.
            if (!unit_in_hex_slot(h, &o, u->map, u->map == &space_map ? 0 : 1) || !o) {
                if (!o) report_exception(1908);
                u->unit_flags &= ~UF_WEAK;
                continue;
            }
            if (u->magic != UNIT_MAGIC) report_exception(1907);
            if (o->magic != UNIT_MAGIC) report_exception(1906);
            // The cheap test comes first because the prediction draws from the counted generator.
            // A weak unit has at most 5 left here, so a hunter with 1 left already passes (1 + 4
            // >= 5) without a draw.
            if (remaining(o) + 4 >= remaining(u) || ai_attack_would_destroy(o, u)) {
                // The hunter is sent to where the weak enemy stands.
                ai_push_goal_hex(o, u->hex);
            } else {
                u->unit_flags &= ~UF_WEAK;
            }
        }
    }
}

int ai_goals(int race) {
    ai_log(1, "Entered ai_goals %d\n", race);
    if_planet_under_attack(race);
    ai_check_weak_enemies(race);
    ai_log(1, "Exit ai_goals %d\n", 0);
    return 0;
}
