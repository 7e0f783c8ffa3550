#include "ai/placement.h"

#include <vector>

#include "ai/ai_common.h"
#include "ai/nearest.h"
#include "ai/race_strength.h"
#include "ai/unit_counts.h"
#include "rules/placement.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

// Space classes.
constexpr int TRANSPORT = 8;
constexpr int TENDER = 16;
constexpr int ORBITAL_STATION = 22;
constexpr int SPACE_DOCK = 26;
// Ground classes.
constexpr int ARTILLERY = 3;
constexpr int MIL_ARTILLERY = 4;
constexpr int MIL_INFANTRY = 8;
constexpr int AA = 9;
constexpr int MILITARY_COMPLEX = 21;
constexpr int NEUTRON_BOMB = 30;

constexpr int FAR = 9999;

using Candidates = std::vector<int>;

// The outcome of a rule: a hex chosen, no hex that suits, or on to the next rule.
enum class Rule { chosen, refused, next };

struct Choice {
    int* out;
    int found = 0;
    Rule choose(int hex) {
        *out = hex;
        found = 1;
        return Rule::chosen;
    }
};

// Classes 8 and 16: the candidate whose nearest enemy is farthest.
void far_from_enemy(MapRecord* map, int race, const Candidates& cs, Choice& ch) {
    int best = -1;
    for (int c : cs) {
        int e = -1;
        if (!find_nearest_enemy(map, race, -1, c, &e)) continue;
        const int d = hex_distance(map, c, e);
        if (d > best) {
            best = d;
            *ch.out = c;
        }
    }
    if (best == -1) *ch.out = cs.front();
    ch.found = 1;
}

// Classes 22 and 26: beside the first of the race's planets without one of the class on or next to
// its space hex, while the race has fewer of them than planets.
void beside_own_planet(MapRecord* map, int race, int unit_class, int have, const Candidates& cs, Choice& ch) {
    if (have >= race_strength[race].owned_planets) return;
    Player* player = player_of_race(race);
    if (!player) return;
    for (MapRecord* p = player->planets; p; p = p->next_of_owner) {
        if (ai_unit_near_hex(map, race, unit_class, p->space_hex, 1)) continue;
        int best = FAR, pick = -1;
        for (int c : cs) {
            const int d = hex_distance(map, p->space_hex, c);
            if (d < best) {
                best = d;
                pick = c;
            }
            if (best <= 1) break;
        }
        if (best < FAR) *ch.out = pick;
        ch.found = 1;
        return;
    }
}

// Every other space class: toward the enemy six times in ten, else toward the race's least guarded
// planet.
void space_default(MapRecord* map, int race, const Candidates& cs, Choice& ch) {
    ai_log(2, "      ai_compute_location 3.0\n");
    int best = FAR;
    int e = -1;
    if (find_nearest_enemy(map, race, -1, cs.front(), &e) && ai_chance(0.6, "ai_compute_location")) {
        for (int c : cs) {
            if (!find_nearest_enemy(map, race, -1, c, &e)) continue;
            const int d = hex_distance(map, c, e);
            if (d < best) {
                best = d;
                *ch.out = c;
            }
        }
    } else {
        int anchor = -1;
        Player* player = player_of_race(race);
        int guarded = FAR;
        for (MapRecord* p = player ? player->planets : nullptr; p; p = p->next_of_owner) {
            const int v = ai_unit_near_hex(map, race, -1, p->space_hex, 5);
            if (v < guarded) {
                guarded = v;
                anchor = p->space_hex;
            }
            if (guarded == 0) break;
        }
        if (anchor >= 0) {
            for (int c : cs) {
                const int d = hex_distance(map, c, anchor);
                if (d < best) {
                    best = d;
                    *ch.out = c;
                }
            }
        }
    }
    if (best == FAR) *ch.out = cs.front();
    ch.found = 1;
}

// A static type: a candidate within 2 of a city that has at most one of the race's economic units
// within 2.
Rule beside_thin_city(MapRecord* planet, int race, const Candidates& cs, Choice& ch) {
    for (City* city = planet->cities; city; city = city->next_on_planet)
        for (int c : cs)
            if (hex_distance(planet, c, city->hex) <= 2 && ai_cnt_econ_nearby(planet, race, city->hex, 2) <= 1)
                return ch.choose(c);
    return Rule::refused;
}

// Whether a unit of the planet is a target of the neutron bomb: another side than the race's.
bool bomb_target(const MapRecord* planet, int race, const Unit* u) {
    const int side = race == planet->invader_race ? planet->invader_race : planet->owner_race;
    return u->type->race != side;
}

// Class 30: the hex of an enemy unit with many of the race's units on or next to it.
Rule neutron_bomb(MapRecord* planet, int race, Choice& ch) {
    struct Target {
        int hex, n, power;
    };
    std::vector<Target> targets;
    for (Unit* u = planet->units; u; u = u->next_on_map) {
        if (!ai_unit_on_map(u) || !bomb_target(planet, race, u)) continue;
        int power = 0;
        const int n = ai_cnt_units_nearby(planet, race, -1, u->hex, 1, &power) + 1;
        targets.push_back({u->hex, n, power + ai_unit_power(u)});
    }
    for (const Target& t : targets)
        if (t.n >= 5) return ch.choose(t.hex);
    for (const Target& t : targets) {
        if ((t.n >= 4 && t.power >= 36) || (t.n >= 3 && t.power >= 33)) return ch.choose(t.hex);
        if ((t.n >= 3 || t.power >= 33) && ai_chance(0.34, "ai_compute_location neutron bomb")) return ch.choose(t.hex);
    }
    return Rule::refused;
}

// The first candidate that is the hex or next to it, else the first within 2 of it (-1 none).
int around(const MapRecord* map, int hex, const Candidates& cs) {
    for (int c : cs)
        if (game_query.hex_same_or_adjacent(map, c, hex)) return c;
    for (int c : cs)
        if (hex_distance(map, c, hex) <= 2) return c;
    return -1;
}

// Classes 8 and 4: a city hex; else around a city whose nearest own unit of the class is 3 or more
// away (a city where the race has none of the class is passed over). `anchor` gets the hex found
// for the last city whose search found one.
Rule militia(MapRecord* planet, int race, int unit_class, const Candidates& cs, Choice& ch, int* anchor) {
    for (City* city = planet->cities; city; city = city->next_on_planet)
        for (int c : cs)
            if (c == city->hex) return ch.choose(c);
    for (City* city = planet->cities; city; city = city->next_on_planet) {
        int f = -1;
        if (!find_nearest_unittype(planet, race, race, unit_class, city->hex, &f, 0)) continue;
        *anchor = f;
        if (hex_distance(planet, city->hex, f) < 3) continue;
        const int c = around(planet, city->hex, cs);
        if (c >= 0) return ch.choose(c);
    }
    return Rule::next;
}

// Classes 3 and 9: around a Military Complex (of any race) whose nearest own unit of the class is 3
// or more away.
Rule around_complexes(MapRecord* planet, int race, int unit_class, const Candidates& cs, Choice& ch, int* anchor) {
    for (Unit* u = planet->units; u; u = u->next_on_map) {
        if (!ai_unit_on_map(u) || u->type->unit_class != MILITARY_COMPLEX) continue;
        int f = -1;
        if (!find_nearest_unittype(planet, race, race, unit_class, u->hex, &f, 0)) continue;
        *anchor = f;
        if (hex_distance(planet, u->hex, f) < 3) continue;
        const int c = around(planet, u->hex, cs);
        if (c >= 0) return ch.choose(c);
    }
    return Rule::next;
}

// Near the anchor (an own unit of the class) where no own AA stands on or next to the hex.
Rule near_anchor_without_aa(MapRecord* planet, int race, int anchor, const Candidates& cs, Choice& ch) {
    if (anchor < 0) return Rule::next;
    for (int c : cs) {
        if (hex_distance(planet, c, anchor) > 2) continue;
        int power = 0;
        if (ai_cnt_units_nearby(planet, race, AA, c, 1, &power) == 0) return ch.choose(c);
    }
    return Rule::next;
}

// The default on a planet: near the first city with none of the race's units within 5, or else the
// first city.
void planet_default(MapRecord* planet, int race, const Candidates& cs, Choice& ch) {
    int best = FAR, anchor = -1;
    for (City* city = planet->cities; city; city = city->next_on_planet) {
        const int v = ai_unit_near_hex(planet, race, -1, city->hex, 5);
        if (v < best) {
            best = v;
            anchor = city->hex;
        }
        if (best == 0) break;
    }
    best = FAR;
    if (anchor >= 0) {
        for (int c : cs) {
            const int d = hex_distance(planet, c, anchor);
            if (d < best) {
                best = d;
                *ch.out = c;
            }
            if (best <= 1) break;
        }
    }
    if (best == FAR) *ch.out = cs.front();
    ch.found = 1;
}

void planet_rules(MapRecord* planet, int race, const UnitType* type, const Candidates& cs, Choice& ch) {
    ai_log(2, "      ai_compute_location 4.0\n");
    if (type->econ) {
        beside_thin_city(planet, race, cs, ch);
        return;
    }
    const int unit_class = type->unit_class;
    int anchor = -1;
    Rule rule = Rule::next;
    switch (unit_class) {
    case NEUTRON_BOMB:
        neutron_bomb(planet, race, ch);
        return;
    case MIL_INFANTRY:
        rule = militia(planet, race, unit_class, cs, ch, &anchor);
        break;
    case MIL_ARTILLERY:
        rule = militia(planet, race, unit_class, cs, ch, &anchor);
        if (rule == Rule::next) rule = near_anchor_without_aa(planet, race, anchor, cs, ch);
        break;
    case ARTILLERY:
    case AA:
        rule = around_complexes(planet, race, unit_class, cs, ch, &anchor);
        if (rule == Rule::next) rule = near_anchor_without_aa(planet, race, anchor, cs, ch);
        break;
    default:
        break;
    }
    if (rule == Rule::next) planet_default(planet, race, cs, ch);
}

void space_rules(MapRecord* map, int race, const UnitType* type, const Candidates& cs, Choice& ch) {
    ai_log(2, "      ai_compute_location 2.0\n");
    const RaceStrength& strength = race_strength[race];
    switch (type->unit_class) {
    case TRANSPORT:
    case TENDER:
        far_from_enemy(map, race, cs, ch);
        return;
    case ORBITAL_STATION:
        beside_own_planet(map, race, ORBITAL_STATION, strength.station_units, cs, ch);
        return;
    case SPACE_DOCK:
        beside_own_planet(map, race, SPACE_DOCK, strength.dock_units, cs, ch);
        return;
    default:
        space_default(map, race, cs, ch);
        return;
    }
}

} // namespace

int ai_compute_location(MapRecord* map, int race, const UnitType* type, int* out_hex) {
    int scratch = -1;
    int* out = out_hex ? out_hex : &scratch;
    *out = -1;
    ai_log(1, "Enter ai_compute_location %d %d\n", ai_map_number(map), race);
    Choice ch{out};
    if (!map) {
        report_exception(1903);
    } else if (map->magic != MAP_MAGIC) {
        report_exception(1902);
    } else if (!is_race(race) || !player_of_race(race)) {
        // Only a race with a player has placement hexes and a strength record.
        report_exception(1901);
    } else if (type && type->race >= 0) {
        uint16_t* list = nullptr;
        const int count = ai_placement_hexes(player_index_of_race(race), type, map, &list);
        Candidates cs;
        for (int i = 0; list && i < count; ++i)
            cs.push_back(list[i]);
        if (!cs.empty()) {
            *out = cs.front();
            if (cs.size() == 1) {
                ch.found = 1;
            } else {
                ai_log(2, "      ai_compute_location 1.0\n");
                if (map == &space_map)
                    space_rules(map, race, type, cs, ch);
                else
                    planet_rules(map, race, type, cs, ch);
            }
        }
    }
    ai_log(1, "Exit ai_compute_location %d\n", *out);
    return ch.found;
}

void ai_sort_lz_by_distance(MapRecord* planet, int hex) {
    if (!planet) return report_exception(1889);
    if (planet->magic != MAP_MAGIC) return report_exception(1888);
    if (hex < 0 || hex > planet->last_hex) return report_exception(1887);
    std::vector<LandingZone*> nodes;
    for (LandingZone* lz = planet->landing_zones; lz; lz = lz->next)
        nodes.push_back(lz);
    const size_t n = nodes.size();
    for (size_t j = 0; j + 1 < n; ++j) {
        bool exchanged = false;
        for (size_t k = 0; k + j + 1 < n; ++k) {
            if (hex_distance(planet, nodes[k]->hex, hex) > hex_distance(planet, nodes[k + 1]->hex, hex)) {
                std::swap(nodes[k]->hex, nodes[k + 1]->hex);
                exchanged = true;
            }
        }
        if (!exchanged) return;
    }
}
