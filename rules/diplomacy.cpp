// The diplomacy relation model: threat and attitude of each race towards each other race, computed
// from the space fleets around the race's planets, with the flags the rest of the game reads.
#include "rules/diplomacy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "rules/movement.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace {

// One call of calculate_relation reports when it has visited this many units and planets (a sign
// of a broken list); the walk goes on, each list bounded by its own limit below.
constexpr int VISIT_REPORT_COUNT = 50000;
// No player owns more units than this; a longer walk is a broken (cyclic) list.
constexpr int UNIT_WALK_LIMIT = 10000;
// Reported for a player or race that cannot be a party to a relation.
constexpr int CODE_BAD_PARTY = 3162;

bool valid_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

bool random_war() {
    return game_state.random_war == 1;
}

// The player's race, or -1 when the index names no player or the player has no valid race.
int race_of_player(int player) {
    const Player* p = player_at(player);
    return p && valid_race(p->race) ? p->race : -1;
}

bool on_space_map(const Unit* u) {
    return u && u->type && !u->type->ground && u->map == &space_map && u->hex >= 0 && u->hex <= space_map.last_hex;
}

// The visits of one calculate_relation, with the report when they reach VISIT_REPORT_COUNT.
struct VisitGuard {
    int count = 0;
    void visit(int code) {
        if (++count == VISIT_REPORT_COUNT) report_exception(code);
    }
};

int64_t unit_fire_power(const Unit* u) {
    return int64_t{u->type->ray_attack} + u->type->missile_attack;
}

// a + b kept within the 32-bit range (gifts arrive from peers and add up over a game).
int32_t saturated_sum(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

} // namespace

int hexes_within_distance(int max, int hex_a, int hex_b, int* distance) {
    int dummy = 0;
    int& d = distance ? *distance : dummy;
    int ca = 0, ra = 0, cb = 0, rb = 0;
    hex_to_xy(&space_map, &ca, &ra, hex_a);
    hex_to_xy(&space_map, &cb, &rb, hex_b);
    if (std::abs(ca - cb) > max || std::abs(ra - rb) > max) {
        d = max + 1;
        return 0;
    }
    d = game_query.hex_distance_cr(ca, ra, cb, rb);
    return d <= max ? 1 : 0;
}

void derive_relation_flags(int race_a, int race_b) {
    if (!valid_race(race_a) || !valid_race(race_b)) {
        report_exception(CODE_BAD_PARTY);
        return;
    }
    RaceRelation& rel = race_relations[race_a][race_b];
    if (!random_war()) {
        rel.at_war = 1;
        rel.no_threat = 0;
        rel.allied = 0;
        return;
    }
    const int t = rel.threat, a = rel.attitude;
    rel.no_threat = t < 25 ? 1 : 0;
    rel.allied = a > 70 && a * 100 > t * 75 ? 1 : 0;
    rel.at_war = a < -75 || (a < -50 && a + 75 < 100 - t) ? 1 : 0;
}

void calculate_relation(int player_a, int player_b) {
    const int ra = race_of_player(player_a), rb = race_of_player(player_b);
    if (ra < 0 || rb < 0) {
        report_exception(CODE_BAD_PARTY);
        return;
    }
    // A relation at war is not recomputed.
    if (races_hostile(ra, rb)) return;
    RaceRelation& rel = race_relations[ra][rb];
    const int old_threat = rel.threat, old_attitude = rel.attitude;
    const Player& a = players[player_a];
    const Player& b = players[player_b];
    VisitGuard guard;
    // Wide sums: the weights come from the unit-type file and the modifiers add up over many turns.
    int64_t threat = 0, hostility = 0;
    int planets_seen = 0;
    for (const MapRecord* planet = a.planets; planet && planets_seen <= MAX_PLANETS;
         planet = planet->next_of_owner, ++planets_seen) {
        guard.visit(3692);
        const int planet_hex = planet->space_hex;
        if (planet_hex < 0 || planet_hex > space_map.last_hex) continue;
        int64_t s = 0, t = 0, h = 0;
        int d = 0;
        int steps = 0;
        for (const Unit* u = b.units; u && steps < UNIT_WALK_LIMIT; u = u->next_of_player, ++steps) {
            guard.visit(3693);
            if (!on_space_map(u) || !hexes_within_distance(5, u->hex, planet_hex, &d)) continue;
            s += unit_fire_power(u) * (7 - d);
            if (d <= 4) t += 20;
            if (d <= 2) {
                t += 10;
                h += 10;
            }
        }
        steps = 0;
        for (const Unit* u = a.units; u && steps < UNIT_WALK_LIMIT; u = u->next_of_player, ++steps) {
            guard.visit(3694);
            if (!on_space_map(u) || !hexes_within_distance(3, u->hex, planet_hex, &d)) continue;
            s -= unit_fire_power(u) * (4 - d);
            if (d <= 2) t -= 4;
        }
        // Integer division truncates toward zero, as C++ does.
        t += s / 2;
        h += s / 4;
        threat = std::max(threat, t);
        hostility = std::max(hostility, h);
    }
    threat += rel.threat_modifier;
    hostility -= rel.attitude_modifier;
    threat = std::clamp<int64_t>(threat, 0, 100);
    hostility = std::min<int64_t>(hostility, 200);
    int64_t attitude = std::clamp(-hostility, -threat, threat);
    if (threat >= 85) attitude = std::clamp(attitude - (threat - 84), -threat, threat);
    // Threat and attitude fall by at most 10 per recomputation.
    threat = std::max<int64_t>(threat, int64_t{old_threat} - 10);
    attitude = std::max<int64_t>(attitude, int64_t{old_attitude} - 10);
    threat = std::clamp<int64_t>(threat, 0, 100);
    rel.threat = static_cast<int32_t>(threat);
    rel.attitude = static_cast<int32_t>(std::clamp(attitude, -threat, threat));
    derive_relation_flags(ra, rb);
}

void calculate_diplom(int player) {
    guarded(9258, "calculate_diplom", [&] {
        const Player* p = player_at(player);
        if (!p) {
            report_exception(CODE_BAD_PARTY);
            return;
        }
        if (p->eliminated) report_exception(3162);
        if (!random_war()) return;
        for (int other = 0; other < NumPlayers && other < MAX_PLAYERS; ++other) {
            if (other == player || players[other].eliminated) continue;
            calculate_relation(player, other);
            calculate_relation(other, player);
        }
    });
}

void adjust_diplom(int race_a, int race_b, int threat_delta, int attitude_delta) {
    if (!random_war()) return;
    if (!valid_race(race_a) || !valid_race(race_b)) {
        report_exception(CODE_BAD_PARTY);
        return;
    }
    RaceRelation& rel = race_relations[race_a][race_b];
    rel.threat_modifier = saturated_sum(rel.threat_modifier, threat_delta);
    rel.attitude_modifier = saturated_sum(rel.attitude_modifier, attitude_delta);
    rel.threat = static_cast<int32_t>(std::clamp<int64_t>(int64_t{rel.threat} + threat_delta, 0, 100));
    rel.attitude = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{rel.attitude} + attitude_delta, -int64_t{rel.threat}, rel.threat));
    derive_relation_flags(race_a, race_b);
}

void force_war(int race_a, int race_b) {
    // An invasion without an invader (race -1) must not write outside the matrix.
    if (!valid_race(race_a) || !valid_race(race_b)) {
        report_exception(CODE_BAD_PARTY);
        return;
    }
    RaceRelation& rel = race_relations[race_a][race_b];
    rel.threat = 100;
    rel.attitude = -100;
    derive_relation_flags(race_a, race_b);
}

void decay_diplom(int race) {
    if (!random_war()) return;
    if (!valid_race(race)) {
        report_exception(CODE_BAD_PARTY);
        return;
    }
    for (int b = 0; b < NUM_RACES; ++b) {
        RaceRelation& rel = race_relations[race][b];
        // Wide products: a modifier may hold any 32-bit value, and 80 times it would overflow.
        rel.threat_modifier = static_cast<int32_t>(int64_t{rel.threat_modifier} * 80 / 100);
        rel.attitude_modifier = static_cast<int32_t>(int64_t{rel.attitude_modifier} * 80 / 100);
    }
}
