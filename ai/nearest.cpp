/*
 * Finds the nearest planet, unit, city, landing zone or economic unit to a hex by walking linked
 * lists and keeping the strictly nearer entry, so ties go to the first met. The unit searches
 * share nearest_unit and differ in the test they pass to it; find_nearest_repair_source combines
 * two of them. The finders return 1 when something was found and give its hex through `out`. What
 * `out` holds otherwise varies between them (the start hex, -1 or the caller's old value), so
 * callers should test the result first.
 */
#include "ai/nearest.h"

#include "ai/ai_common.h"
#include "ai/class_ranks.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

// Compared only with units on a planet map, in find_nearest_enemy.
constexpr int AA_CLASS = 9;
constexpr int TENDER_CLASS = 16;
constexpr int SPACE_DOCK_CLASS = 26;

bool on_map(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

void pause_step() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

const char* race_text(int race) {
    return is_race(race) ? race_names[race] : "any";
}

// The filters that find_nearest_enemy and find_nearest_unittype share: race, carried, hostility.
bool race_filters_pass(const Unit* u, int s, int t) {
    const int race = u->type->race;
    // `s` is the race that searches and `t` the race sought. Own units pass only when `t` equals
    // `s`; -1 stands for every race hostile to `s`, while a named race passes without a hostility
    // test.
    if (race == s && t != s) return false;
    if (u->hex < 0 || !u->map) return false;
    if (t >= 0 && race != t) return false;
    if (t == -1 && !races_hostile(s, race)) return false;
    return true;
}

bool explored_by(const MapRecord* map, int hex, int race) {
    // The race check must come first, since the race is used as a shift count.
    return is_race(race) && on_map(map, hex) && (map->hexes[hex].explored & (1u << race));
}

// The walk every unit search makes: the map's list, strictly nearer wins, an early stop at 1.
// Returns whether the whole list was walked.
template <typename Keep> bool nearest_unit(MapRecord* map, int hex, int* out, int* best, Keep&& keep) {
    // `best` comes in as an upper limit and only nearer units count, so callers can compare it
    // with their starting value to see whether anything was found. `out` is written only on a hit.
    for (Unit* u = map->units; u; u = u->next_on_map) {
        // `keep` runs before the unit's hex is checked against the map, so a filter that looks up
        // map data by that hex must check the bounds itself, as explored_by does.
        if (!ai_tagged(u) || (u->unit_flags & UF_DEAD) || !keep(u) || !on_map(map, u->hex)) continue;
        const int d = hex_distance(map, hex, u->hex);
        if (d < *best) {
            *best = d;
            *out = u->hex;
            // Good enough to stop: a unit at distance 1 ends the walk, even if one at distance 0
            // comes later in the list.
            if (d <= 1) return false;
        }
    }
    return true;
}

} // namespace

// With `t` at -1 the planets of all players are considered, the searcher's own included. `out`
// falls back to the start hex when none qualifies.
int find_nearest_planet(int s, int t, int hex, int* out) {
    int found = 0;
    guarded(9136, "find_nearest_planet", [&] {
        if (t < -1 || t >= NUM_RACES) report_exception(1038);
        if (!is_race(s)) report_exception(1039);
        if (!on_map(&space_map, hex)) report_exception(1817);
        *out = hex;
        // The checks above only report, so the same conditions are tested again before the map is
        // read.
        if (!is_race(s) || !on_map(&space_map, hex)) return;
        int best = 99999, best_hex = hex;
        bool stop = false;
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS && !stop; ++p) {
            if (t != -1 && players[p].race != t) continue;
            for (MapRecord* planet = players[p].planets; planet && !stop; planet = planet->next_of_owner) {
                const int ph = planet->space_hex;
                if (!on_map(&space_map, ph)) continue;
                const int d = hex_distance(&space_map, hex, ph);
                const int height = space_map.height;
                ai_log(5, "        find_nearest_planet %d race %s loc %d race %s loc %d dis %d min %d\n", t,
                       race_text(t), hex, race_text(planet->owner_race), ph, d, best);
                ai_log(5, "        find_nearest_planet race %d [%d,%d]  %d [%d,%d]\n", hex, hex / height, hex % height,
                       ph, ph / height, ph % height);
                ai_log(5, "        discovered %d\n", static_cast<int>(space_map.hexes[ph].explored));
                // Planets the searching race has not explored appear in the log but cannot be
                // chosen.
                if (!explored_by(&space_map, ph, s)) continue;
                if (d < best) {
                    best = d;
                    best_hex = ph;
                    found = 1;
                    // Ends both loops, the player loop through its own condition.
                    if (d <= 1) stop = true;
                }
            }
        }
        pause_step();
        *out = best_hex;
        const int height = space_map.height;
        ai_log(5, "        find_nearest_planet race %d [%d,%d] %d [%d,%d] %d value=%d\n", hex, hex / height,
               hex % height, *out, *out / height, *out % height, hex_distance(&space_map, hex, *out), found);
    });
    return found;
}

// Looks for units that are not economic types. Bad input returns before `out` is written; after
// that point, finding nothing leaves -1 in it.
int find_nearest_enemy(MapRecord* map, int s, int t, int hex, int* out) {
    int found = 0;
    guarded(9137, "find_nearest_enemy", [&] {
        if (t < -1 || t >= NUM_RACES) report_exception(548);
        if (!is_race(s)) report_exception(549);
        if (!map) return report_exception(3726);
        if (map->magic != MAP_MAGIC) return report_exception(1911);
        if (!on_map(map, hex)) return report_exception(1910);
        *out = -1;
        const bool space = map == &space_map;
        // On a planet a ground unit other than AA that stands in front of its hex does not look for
        // flyers.
        const Unit* here = map->hexes[hex].lower_unit;
        const bool ignores_flyers = !space && ai_tagged(here) && here->type->unit_class != AA_CLASS &&
                                    (map->hexes[hex].hex_flags & HF_LOWER_FRONT);
        int best = 999;
        nearest_unit(map, hex, out, &best, [&](Unit* u) {
            if (!race_filters_pass(u, s, t)) return false;
            // In space the enemy's hex must have been explored by the searching race; on a planet
            // exploration plays no part and only the flyer rule applies.
            if (space ? !explored_by(map, u->hex, s) : (ignores_flyers && (u->unit_flags & UF_UPPER))) return false;
            return u->type->econ == 0;
        });
        found = best != 999;
        pause_step();
        if (found && !on_map(map, *out)) report_exception(1914);
    });
    return found;
}

// Searches for units of the asking unit's own race that carry the UF_NEEDS_HELP flag. Unlike
// find_nearest_enemy it gives up on a bad map or unit without a report, leaving `out` as it was.
int find_unit_needing_help(MapRecord* map, Unit* unit, int* out) {
    int found = 0;
    guarded(9138, "find_..._needing_help", [&] {
        if (!map || map->magic != MAP_MAGIC || !ai_unit_on_map(unit)) return;
        *out = -1;
        const int s = unit->type->race;
        const bool space = map == &space_map;
        int best = 999;
        const bool whole = nearest_unit(map, unit->hex, out, &best, [&](Unit* u) {
            if (u->type->race != s || u->hex < 0) return false;
            if (space && !explored_by(map, u->hex, s)) return false;
            return u->type->econ == 0 && (u->unit_flags & UF_NEEDS_HELP);
        });
        found = best != 999;
        // The pause belongs to a full walk of the list; a search cut short by a unit within 1 hex
        // goes without it.
        if (whole) pause_step();
    });
    return found;
}

// Looks for units of class `k`. Passing the same race for `s` and `t` searches among that race's
// own units, as find_nearest_repair_source does.
int find_nearest_unittype(MapRecord* map, int s, int t, int k, int hex, int* out, int by_rank) {
    int found = 0;
    guarded(9139, "find_nearest_unittype", [&] {
        if (t < -1 || t >= NUM_RACES) report_exception(548);
        if (!is_race(s)) report_exception(549);
        if (!map || map->magic != MAP_MAGIC || !on_map(map, hex)) return;
        *out = -1;
        const bool space = map == &space_map;
        const int wanted_rank = ai_class_power_rank(k);
        int best = 999;
        const bool whole = nearest_unit(map, hex, out, &best, [&](Unit* u) {
            if (!race_filters_pass(u, s, t)) return false;
            if (space) {
                if (!explored_by(map, u->hex, s)) return false;
                // By rank, `k` serves only as a yardstick: if its rank is 4, any class of rank 4
                // or more passes. Ranks count in space only; on a planet the class must match
                // whatever by_rank says.
                if (by_rank ? ai_class_power_rank(u->type->unit_class) < wanted_rank : u->type->unit_class != k)
                    return false;
            } else if (u->type->unit_class != k) {
                return false;
            }
            // The Space Dock is an economic type, yet it is the repair source asked for by class:
            // it is not passed over as static when it is the class sought.
            if (u->type->econ && !(space && k == SPACE_DOCK_CLASS && u->type->unit_class == k)) return false;
            return true;
        });
        found = best != 999;
        if (whole) pause_step();
    });
    return found;
}

// Runs one search for class 16 and one for class 26 and compares the two hits. The distances are
// measured on the unit's own map, so `map` has to be that map. With neither found, `out` is not
// written.
int find_nearest_repair_source(MapRecord* map, Unit* unit, int* out) {
    int found = 0;
    guarded(9140, "find_nearest_repair_source", [&] {
        if (!ai_unit_on_map(unit)) return;
        const int s = unit->type->race;
        int a = -1, b = -1;
        const int tender = find_nearest_unittype(map, s, s, TENDER_CLASS, unit->hex, &a, 0);
        const int dock = find_nearest_unittype(map, s, s, SPACE_DOCK_CLASS, unit->hex, &b, 0);
        if (tender && dock)
            *out = hex_distance(unit->map, unit->hex, a) < hex_distance(unit->map, unit->hex, b) ? a : b;
        else if (tender)
            *out = a;
        else if (dock)
            *out = b;
        found = tender || dock;
        pause_step();
    });
    return found;
}

// Works on the current ground planet, not on a map passed in. When the race has no city there, the
// result is 0 and `out` holds the start hex.
int find_nearest_city(int race, int hex, int* out) {
    int found = 0;
    guarded(9150, "find_nearest_city", [&] {
        if (!is_race(race)) return report_exception(1999);
        *out = hex;
        MapRecord* planet = game_state.ground_planet;
        Player* p = player_of_race(race);
        if (!p || !planet || !on_map(planet, hex)) return;
        int best = 999;
        for (City* c = p->cities; c; c = c->next_of_player) {
            // The player's list covers all of that player's cities, so those on other planets are
            // skipped, as are those whose own race field differs.
            if (c->planet != planet || c->race != race || !on_map(planet, c->hex)) continue;
            const int d = hex_distance(planet, hex, c->hex);
            if (d < best) {
                best = d;
                *out = c->hex;
                found = 1;
            }
        }
        pause_step();
    });
    return found;
}

// Takes no race: every zone of the ground planet with a valid hex counts, whoever uses it. `out`
// holds the start hex if there is none.
int find_nearest_lz(int hex, int* out) {
    int found = 0;
    guarded(9151, "find_nearest_lz", [&] {
        MapRecord* planet = game_state.ground_planet;
        if (!planet) return report_exception(1840);
        if (planet->magic != MAP_MAGIC) return report_exception(1841);
        if (!on_map(planet, hex)) return report_exception(1842);
        *out = hex;
        int best = 9999;
        for (LandingZone* z = planet->landing_zones; z; z = z->next) {
            if (!on_map(planet, z->hex)) continue;
            const int d = hex_distance(planet, hex, z->hex);
            if (d < best) {
                best = d;
                *out = z->hex;
                found = 1;
            }
        }
        pause_step();
    });
    return found;
}

int find_nearest_econ(int race, int hex, int* out) {
    int found = 0;
    guarded(9152, "find_nearest_econ", [&] {
        if (!is_race(race)) return report_exception(1998);
        MapRecord* planet = game_state.ground_planet;
        if (!planet || !on_map(planet, hex)) return;
        int32_t nb[6];
        game_query.hex_neighbours(hex, nb, planet);
        // The neighbours come first, and whoever owns the unit there, an economic one in the lower
        // slot ends the search. The first in slot order wins.
        for (int32_t h : nb) {
            if (h < 0) continue;
            const Unit* u = planet->hexes[h].lower_unit;
            if (ai_tagged(u) && u->type->econ) {
                *out = h;
                found = 1;
                return;
            }
        }
        *out = hex;
        Player* p = player_of_race(race);
        if (!p) return;
        int best = 999;
        // The wider search covers only the given race's own units, unlike the look at the
        // neighbours.
        for (Unit* u = p->units; u; u = u->next_of_player) {
            if (!ai_tagged(u) || !u->type->econ || u->map != planet || !on_map(planet, u->hex)) continue;
            const int d = hex_distance(planet, hex, u->hex);
            if (d < best) {
                best = d;
                *out = u->hex;
                found = 1;
                // The neighbours at distance 1 were tried above, so the walk settles for 2.
                if (best == 2) break;
            }
        }
        pause_step();
    });
    return found;
}

// Returns 1 whatever happens, so callers must look at the pointer: it is null for a hex off the
// map or an empty slot. A unit with a wrong magic number is reported yet still handed back.
int unit_in_hex_slot(int hex, Unit** unit, MapRecord* map, int slot) {
    *unit = nullptr;
    // Any other slot is reported and then treated like 0.
    if (slot != 0 && slot != 1) report_exception(1940);
    if (!on_map(map, hex)) {
        report_exception(1939);
        return 1;
    }
    // Slot 1 is the lower unit and 0 the upper one; on the space map the lower unit is returned
    // for either.
    const HexState& h = map->hexes[hex];
    *unit = map == &space_map || slot == 1 ? h.lower_unit : h.upper_unit;
    if (!*unit)
        report_exception(1926);
    else if ((*unit)->magic != UNIT_MAGIC)
        report_exception(1927);
    return 1;
}
