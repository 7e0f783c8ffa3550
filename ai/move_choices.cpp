/*
 * Picks destination hexes for computer units and filters and sorts the lists they are picked from.
 * The filters overwrite unwanted entries with a marker, then compact the list and sort it by
 * distance again, because compacting leaves it in index order. The move choices write the hex
 * through `out` and return 1 only when it differs from the unit's own hex. Most of them need a
 * selected unit and a current view, and report an error without them. ai_find_approach_hex stands
 * apart: it takes no list and builds its own ring of hexes.
 */
#include "ai/move_choices.h"

#include <algorithm>
#include <cmath>

#include "ai/checked_move.h"
#include "ai/class_ranks.h"
#include "ai/unit_counts.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

// Must stay larger than any real hex index, since compact sorts the list and cuts it at the first
// marker.
constexpr int32_t DROPPED = 999999;
constexpr int MISSILE_BOAT_A = 10;
constexpr int MISSILE_BOAT_B = 11;

// last_hex is itself a valid index, hence the inclusive comparison.
bool on_map(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

void pause_step() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

// Distance from a reference hex of a map, by columns and rows.
struct DistanceFrom {
    const MapRecord* map;
    int column, row;
    // A hex index is column * height + row: on a map 40 high, hex 85 is column 2, row 5. The
    // reference hex is split once here, as a sort calls the operator many times.
    DistanceFrom(const MapRecord* m, int hex) : map(m), column(hex / m->height), row(hex % m->height) {}
    int operator()(int hex) const {
        return game_query.hex_distance_cr(column, row, hex / map->height, hex % map->height);
    }
};

// Leaves the list as it is when the reference hex is off the map, which also keeps DistanceFrom
// from reading a null map.
void order_from(const MapRecord* map, int hex, AiHexList& hexes) {
    if (hexes.size() <= 1 || !on_map(map, hex)) return;
    const DistanceFrom from(map, hex);
    std::stable_sort(hexes.begin(), hexes.end(), [&](int32_t a, int32_t b) { return from(a) < from(b); });
}

// Moves the dropped entries out: ascending by value (the dropped marker is the largest), then only
// the kept ones stay.
void compact(AiHexList& candidates) {
    // {999999, 57, 12, 999999} becomes {12, 57}. Without a marker, find returns end and nothing is
    // erased. The distance order is lost either way, so callers sort again.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::find(candidates.begin(), candidates.end(), DROPPED), candidates.end());
}

bool unit_ok(const Unit* unit) {
    return ai_tagged(unit) && on_map(unit->map, unit->hex);
}

} // namespace

// A missing selection or view is reported and the search goes on, while a bad unit, map or hex
// ends it with 0 and leaves `out` untouched.
int ai_move_far(Unit* unit, int far_hex, int* out) {
    int found = 0;
    guarded(9132, "ai_move_far", [&] {
        if (!game_state.selected_unit) report_exception(1004);
        if (!current_view) report_exception(1005);
        if (!ai_tagged(unit)) return report_exception(1006);
        if (!unit->map) return report_exception(3892);
        if (!on_map(unit->map, unit->hex)) return report_exception(1007);
        if (!on_map(unit->map, far_hex)) return report_exception(1008);
        if (far_hex == unit->hex) return;
        *out = unit->hex;
        int32_t* list = nullptr;
        const int n = ai_list_destinations(unit, &list);
        if (n <= 0 || !list) return;
        // 999 doubles as the mark for nothing found, so only destinations nearer than that can be
        // chosen.
        int best = 999, chosen = -1;
        for (int i = 0; i < n; ++i) {
            const int d = hex_distance(unit->map, list[i], far_hex);
            if (d < best) {
                best = d;
                chosen = list[i];
            }
        }
        if (best == 999) return;
        if (!on_map(unit->map, chosen)) return report_exception(1895);
        *out = chosen;
        // When the nearest listed hex is the unit's own, `out` holds it but the answer is 0.
        found = chosen != unit->hex;
    });
    return found;
}

int ai_move_awayfrom(Unit* unit, int threat_hex, int* out, const AiHexList& candidates) {
    int found = 0;
    guarded(9133, "ai_move_awayfrom", [&] {
        if (!game_state.selected_unit) report_exception(1009);
        if (!current_view) report_exception(1010);
        if (!unit) return report_exception(1905);
        if (!ai_tagged(unit)) return report_exception(1011);
        if (!unit->map) return report_exception(3893);
        if (!on_map(unit->map, unit->hex)) return report_exception(1904);
        if (!on_map(unit->map, threat_hex)) return report_exception(1012);
        *out = unit->hex;
        // Starts below zero so that even a candidate on the threat hex, at distance 0, can be the
        // first best. An empty list leaves it at -1, and the unit's own hex stays in `out`.
        int best = -1, chosen = -1;
        for (int32_t c : candidates) {
            // One candidate off the map ends the whole search with 0 and the unit's own hex in
            // `out`; ai_move_closeto merely skips such an entry.
            if (!on_map(unit->map, c)) return;
            const int d = hex_distance(unit->map, c, threat_hex);
            if (d > best) {
                best = d;
                chosen = c;
            }
        }
        if (best == -1) return;
        *out = chosen;
        found = chosen != unit->hex;
    });
    return found;
}

int ai_move_nextto(Unit* unit, Unit* other, int target_hex, int* out, const AiHexList& candidates, int mode) {
    int found = 0;
    guarded(9134, "ai_move_nextto", [&] {
        pause_step();
        if (!game_state.selected_unit) report_exception(1014);
        if (!current_view) report_exception(1015);
        if (!unit) return report_exception(1997);
        if (!ai_tagged(unit)) return report_exception(1016);
        if (!on_map(unit->map, unit->hex)) return report_exception(1017);
        const MapRecord* target_map = unit->map;
        int target = target_hex;
        // In mode 1 target_hex is ignored and the other unit's hex and map are used; in any other
        // mode `other` is not looked at and may be null.
        if (mode == 1) {
            if (!other) return report_exception(1996);
            if (!ai_tagged(other)) return report_exception(1018);
            if (!on_map(other->map, other->hex)) return report_exception(1019);
            target = other->hex;
            target_map = other->map;
        } else if (!on_map(unit->map, target)) {
            return report_exception(1948);
        }
        // Comes before the write to `out`, so a unit already on the target hex leaves the caller's
        // value as it was.
        if (target == unit->hex) return;
        *out = unit->hex;
        // A unit already beside the target has nowhere better to go: the answer is 0 with its own
        // hex in `out`.
        if (game_query.hex_same_or_adjacent(unit->map, unit->hex, target) || candidates.empty()) return;
        int32_t nb[6];
        game_query.hex_neighbours(target, nb, target_map);
        int best = 9999, chosen = -1;
        for (int32_t h : nb) {
            // A negative slot holds no neighbour.
            if (h < 0) continue;
            for (int32_t c : candidates) {
                if (c != h) continue;
                const int d = hex_distance(unit->map, unit->hex, c);
                // With matching neighbours at distances 4, 3 and 3 in slot order, the second is
                // chosen, since the third is not strictly nearer.
                if (d < best) {
                    best = d;
                    chosen = h;
                }
            }
        }
        if (best == 9999) return;
        *out = chosen;
        found = chosen != unit->hex;
    });
    return found;
}

// Measures each candidate's distance to the target and keeps the smallest. The unit's own hex
// takes part only if it is in the list, so the chosen hex can lie farther from the target than
// where the unit stands. Callers that pass the list ordered from the unit get the shortest trip
// among equals.
int ai_move_closeto(Unit* unit, Unit* other, int target_hex, int* out, const AiHexList& candidates, int mode) {
    int found = 0;
    guarded(9135, "ai_move_closeto", [&] {
        if (!game_state.selected_unit) report_exception(1021);
        if (!current_view) report_exception(1022);
        if (!unit) return report_exception(1928);
        if (!ai_tagged(unit)) return report_exception(1023);
        if (!on_map(unit->map, unit->hex)) return report_exception(1024);
        int target = target_hex;
        if (mode == 1) {
            if (!other) return report_exception(1947);
            if (!ai_tagged(other)) return report_exception(1946);
            if (!on_map(other->map, other->hex)) return report_exception(1945);
            target = other->hex;
        } else if (!on_map(unit->map, target)) {
            return report_exception(1025);
        }
        *out = unit->hex;
        // Unlike in ai_move_nextto, `out` has already been set to the unit's own hex when this
        // returns.
        if (target == unit->hex || candidates.empty()) return;
        int best = 9999, chosen = -1;
        for (int32_t c : candidates) {
            if (!on_map(unit->map, c)) continue;
            const int d = hex_distance(unit->map, c, target);
            if (d < best) {
                best = d;
                chosen = c;
                // Nothing can beat distance 0, so the rest of the list is not measured.
                if (d == 0) break;
            }
        }
        if (best == 9999) return;
        if (!on_map(unit->map, chosen)) return report_exception(1990);
        *out = chosen;
        found = chosen != unit->hex;
    });
    return found;
}

// Returns 1 in every case, even after reporting a bad unit and leaving the list unsorted, so the
// result tells the caller nothing about success.
int ai_order_units_by_distance(const Unit* unit, AiUnitList& units) {
    if (units.size() <= 1) return 1;
    if (!ai_tagged(unit)) {
        report_exception(1028);
        return 1;
    }
    if (!unit->map) {
        report_exception(3894);
        return 1;
    }
    if (!on_map(unit->map, unit->hex)) {
        report_exception(1029);
        return 1;
    }
    const DistanceFrom from(unit->map, unit->hex);
    // An entry whose unit is gone (or stands off the map) sorts last.
    auto key = [&](const AiUnitRef& r) {
        const Unit* u = r.get();
        // 1 << 30 exceeds any distance on a map, which puts these entries at the end, and the
        // stable sort keeps their order among themselves.
        return u && on_map(unit->map, u->hex) ? from(u->hex) : 1 << 30;
    };
    std::stable_sort(units.begin(), units.end(),
                     [&](const AiUnitRef& a, const AiUnitRef& b) { return key(a) < key(b); });
    return 1;
}

// Checks and reports on the unit, then leaves the sorting to order_from. Lists of 0 or 1 entries
// return before any check, so they never cause a report.
int ai_order_hexes_from_unit(const Unit* unit, AiHexList& hexes) {
    if (hexes.size() <= 1) return 1;
    if (!game_state.selected_unit) report_exception(1808);
    if (!current_view) report_exception(1032);
    if (!ai_tagged(unit)) {
        report_exception(1033);
        return 1;
    }
    if (!unit->map) {
        report_exception(3895);
        return 1;
    }
    if (!on_map(unit->map, unit->hex)) {
        report_exception(1034);
        return 1;
    }
    order_from(unit->map, unit->hex, hexes);
    return 1;
}

// Sorts from a given hex instead of a unit. A hex off the map is not reported here; order_from
// just leaves the order alone.
int ai_order_hexes_from_hex(const MapRecord* map, int hex, AiHexList& hexes) {
    if (hexes.size() <= 1) return 1;
    if (!game_state.selected_unit) report_exception(1031);
    if (!current_view) report_exception(1032);
    order_from(map, hex, hexes);
    return 1;
}

// Runs up to three filters over the list: planets, black holes, then enemies. Each only marks
// entries, so the loops can go on over a list of fixed length, and compacting waits until the end.
// The list may come back empty, which the move choices accept as no move.
int ai_avoid_enemy(int race, Unit* unit, int threat_range, const AiUnitList& enemies, AiHexList& candidates,
                   int avoid_planets, int tolerant) {
    int changed = 0;
    guarded(9147, "ai_avoid_enemy", [&] {
        pause_step();
        if (!is_race(race)) report_exception(1936);
        if (!unit) return report_exception(1935);
        if (!ai_tagged(unit)) return report_exception(1934);
        if (!unit->map) return report_exception(3901);
        if (threat_range < 0) report_exception(1933);
        MapRecord* map = unit->map;
        if (candidates.empty()) {
            // An empty list counts as changed, and so does one with a hex off the map, which is
            // returned unfiltered. A result of 1 therefore does not prove that a hex was dropped.
            changed = 1;
            return;
        }
        for (int32_t c : candidates)
            if (!on_map(map, c)) {
                changed = 1;
                return;
            }
        const bool space = map == &space_map;
        const int unit_class = unit->type->unit_class;
        auto drop_near = [&](int hex, int reach) {
            for (int32_t& c : candidates)
                if (c != DROPPED && hex_distance(map, c, hex) <= reach) {
                    c = DROPPED;
                    changed = 1;
                }
        };
        if (space && avoid_planets) {
            // At least 1, so that a planet's hex and its neighbours are dropped even for a threat
            // range of 0.
            const int reach = std::max(threat_range, 1);
            const bool merchant_or_transport = unit_class == 27 || unit_class == 8 || unit_class == 9;
            // Together the two flags give four cases. Classes 8 and 9 skip planets altogether,
            // class 27 avoids only those of hostile races, classes up to 2 avoid only their own
            // race's, and all others avoid both kinds.
            const bool ignores_foreign = unit_class == 8 || unit_class == 9 || unit_class <= 2;
            for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
                const int other = players[p].race;
                if (other == race) {
                    if (merchant_or_transport) continue;
                } else {
                    if (ignores_foreign) continue;
                    if (!races_hostile(race, other)) continue;
                }
                for (MapRecord* planet = players[p].planets; planet; planet = planet->next_of_owner)
                    if (on_map(map, planet->space_hex)) drop_near(planet->space_hex, reach);
            }
        }
        // The race is tested again because a bad one was only reported above, and it is about to
        // be used as a shift count.
        if (space && is_race(race)) {
            for (int32_t& c : candidates) {
                if (c == DROPPED) continue;
                const HexState& h = map->hexes[c];
                // `explored` has one bit per race, so race 3 is tested with 8. A black hole the
                // race has not explored drops nothing.
                if ((h.explored & (1u << race)) && (h.hex_flags & (HF_BLACK_HOLE | HF_NEAR_BLACK_HOLE))) {
                    c = DROPPED;
                    changed = 1;
                }
            }
        }
        pause_step();
        if (!enemies.empty() && threat_range > 0) {
            const int own_rank = ai_class_attack_rank(unit_class);
            for (const AiUnitRef& ref : enemies) {
                // An entry whose unit died (or whose record now holds another unit) threatens
                // nothing.
                Unit* e = ref.get();
                if (!e) continue;
                for (int32_t& c : candidates) {
                    if (!races_hostile(race, e->type->race)) continue;
                    if (c == DROPPED || !on_map(e->map, c) || !on_map(e->map, e->hex)) continue;
                    if (hex_distance(e->map, e->hex, c) > threat_range) continue;
                    // On a planet, being within the threat range of a hostile unit is enough to
                    // drop the hex; the finer tests below apply in space only.
                    if (space) {
                        const int e_class = e->type->unit_class;
                        const bool e_boat = e_class == MISSILE_BOAT_A || e_class == MISSILE_BOAT_B;
                        bool drop;
                        // The tests run in order and the combat prediction comes last, reached
                        // only by tolerant callers whom no earlier test settled. It draws from the
                        // counted generator, so changing the order would change the draws and the
                        // course of a seeded game.
                        if (!e_boat && ai_unit_near_hex(map, e->type->race, MISSILE_BOAT_A, c, 2))
                            drop = true;
                        else if (!e_boat && ai_unit_near_hex(map, e->type->race, MISSILE_BOAT_B, c, 2))
                            drop = true;
                        else if (ai_class_attack_rank(e_class) > own_rank + 4)
                            drop = true;
                        else if (!tolerant)
                            drop = true;
                        else
                            drop = ai_attack_would_destroy(unit, e) == 1;
                        // The hex survives this enemy only; a later one in the list may still drop
                        // it.
                        if (!drop) continue;
                    }
                    c = DROPPED;
                    changed = 1;
                }
            }
        }
        pause_step();
        if (changed) {
            compact(candidates);
            // Compacting left the hexes in index order; the move choices rely on nearest first to
            // settle ties.
            ai_order_hexes_from_unit(unit, candidates);
        }
        pause_step();
    });
    return changed;
}

int ai_limit_range(const MapRecord* map, int hex, int range, AiHexList& candidates) {
    int changed = 0;
    guarded(9148, "ai_limit_range", [&] {
        pause_step();
        if (candidates.empty()) {
            changed = 1;
            return;
        }
        // A centre off the map leaves the list alone and returns 0, while an empty list returns 1.
        if (!on_map(map, hex)) return;
        for (int32_t& c : candidates)
            if (on_map(map, c) && hex_distance(map, hex, c) > range) {
                c = DROPPED;
                changed = 1;
            }
        if (changed) {
            compact(candidates);
            ai_order_hexes_from_hex(map, hex, candidates);
        }
        pause_step();
    });
    return changed;
}

// Collects the hexes at a fixed radius around the target, then looks for one whose distance from
// the unit is slightly more than the direct one. Returns 0 without touching `out` when the input
// is bad or the ring is empty.
int ai_find_approach_hex(Unit* unit, int target_hex, int* out) {
    if (!unit_ok(unit) || !on_map(unit->map, target_hex)) return 0;
    const MapRecord* map = unit->map;
    const int tc = target_hex / map->height, tr = target_hex % map->height;
    const int uc = unit->hex / map->height, ur = unit->hex % map->height;
    // Half the unit's range, held between 3 and 5: range 4 gives 3, range 9 gives 4 and range 14
    // gives 5.
    const int radius = std::clamp(unit->type->range / 2, 3, 5);
    struct RingHex {
        int column, row;
    };
    std::vector<RingHex> ring;
    // The box around the target is clipped to the map, so near an edge only part of the ring
    // remains.
    for (int c = std::max(tc - radius, 0); c <= std::min(tc + radius, map->width - 1); ++c)
        for (int r = std::max(tr - radius, 0); r <= std::min(tr + radius, map->height - 1); ++r)
            if (game_query.hex_distance_cr(c, r, tc, tr) == radius) ring.push_back({c, r});
    if (ring.empty()) return 0;
    const int d = hex_distance(map, unit->hex, target_hex);
    // The long side of a right triangle with legs d and 4, rounded down: d = 3 gives 5 and d = 6
    // gives 7. From d = 8 on the rounding brings it back to d itself.
    const int wanted = static_cast<int>(std::sqrt(static_cast<double>(d * d + 16)));
    int chosen = -1, taken = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        if (game_query.hex_distance_cr(ring[i].column, ring[i].row, uc, ur) != wanted) continue;
        chosen = static_cast<int>(i);
        ++taken;
        // The first match is kept with a chance of 0.4, otherwise the second one is; a lone match
        // stands even if its draw fails. The draw comes before the count in the condition, so it
        // is made for the second match too.
        if (ai_chance(0.4, "ai_find_approach_hex") || taken == 2) break;
    }
    if (chosen < 0) {
        // No ring hex lies at exactly that distance from the unit: the ring hex whose distance
        // comes nearest to it (the first of equals) serves, rather than a corner of the map.
        int best = 1 << 30;
        for (size_t i = 0; i < ring.size(); ++i) {
            const int off = std::abs(game_query.hex_distance_cr(ring[i].column, ring[i].row, uc, ur) - wanted);
            if (off < best) {
                best = off;
                chosen = static_cast<int>(i);
            }
        }
    }
    *out = ring[static_cast<size_t>(chosen)].column * map->height + ring[static_cast<size_t>(chosen)].row;
    return 1;
}
