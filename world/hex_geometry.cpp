// Hex geometry and the hex queries of the query object: neighbours, distances, the radius scan,
// adjacency of units (a Military Complex counting with its whole footprint), what may be attacked,
// explored or seen in a hex, and the economic-unit places of cities.
#include "world/hex_geometry.h"

#include <cstdio>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_utils.h"

namespace {

// A distance that no two hexes of a map have, for units that stand on no common map.
constexpr int FAR_AWAY = 9999;
// The most distinct economic units one city's ring is searched for.
constexpr int RING_UNIT_LIMIT = 32;

// A hex number of the map's grid; the geometry needs nothing more.
bool in_grid(const MapRecord* map, int hex) {
    return map && map->height > 0 && map->width > 0 && hex >= 0 && hex <= map->last_hex &&
           hex < map->width * map->height;
}

// A hex whose record may be read.
bool map_has_hex(const MapRecord* map, int hex) {
    return in_grid(map, hex) && map->hexes;
}

bool is_military_complex(const Unit* u) {
    return u && u->type && u->type->ground && u->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
}

int race_of(const Unit* u) {
    return u && u->type ? u->type->race : -1;
}

// The hexes a unit covers: its own, and for a Military Complex also the anchor's neighbours in
// slots 4 and 5. A missing neighbour is reported (code_4, code_5) and left out. Returns the count.
int footprint(const Unit* u, int32_t hexes[3], int code_4, int code_5) {
    hexes[0] = u->hex;
    if (!is_military_complex(u) || !map_has_hex(u->map, u->hex)) return 1;
    int32_t n[6];
    bordered_neighbours(u->map->width, u->map->height, u->hex, n);
    int count = 1;
    if (n[SLOT_UPPER_RIGHT] < 0)
        report_exception(code_4);
    else
        hexes[count++] = n[SLOT_UPPER_RIGHT];
    if (n[SLOT_LOWER_RIGHT] < 0)
        report_exception(code_5);
    else
        hexes[count++] = n[SLOT_LOWER_RIGHT];
    return count;
}

int distance_on(const MapRecord* map, int a, int b) {
    const int h = map->height;
    return hex_distance_of(a / h, a % h, b / h, b % h);
}

bool bordered_adjacent(const MapRecord* map, int a, int b) {
    int32_t n[6];
    bordered_neighbours(map->width, map->height, a, n);
    for (int32_t x : n)
        if (x >= 0 && x == b) return true;
    return false;
}

int32_t scan_list[HEX_SCAN_CAPACITY];

} // namespace

int hex_distance(const MapRecord* map, int a, int b) {
    if (!map || map->height <= 0) {
        report_exception(3967);
        return 0;
    }
    if (!in_grid(map, a)) {
        report_exception(1897);
        return 0;
    }
    if (!in_grid(map, b)) {
        report_exception(1896);
        return 0;
    }
    return distance_on(map, a, b);
}

// ---------------------------------------------------------------------------------------------
// Neighbours and distances

int GameQuery::hex_neighbours(int hex, int32_t out[6], const MapRecord* map) {
    if (!out) return 0;
    if (!in_grid(map, hex)) {
        for (int i = 0; i < 6; ++i)
            out[i] = -1;
        report_exception(89);
        return 0;
    }
    bordered_neighbours(map->width, map->height, hex, out);
    return 0;
}

int GameQuery::hex_neighbours_whole_map(int hex, int32_t out[6], const MapRecord* map) {
    if (!map) {
        report_exception(3549);
        if (out)
            for (int i = 0; i < 6; ++i)
                out[i] = -1;
        return 0;
    }
    if (!out) {
        report_exception(3550);
        return 0;
    }
    if (map->magic != MAP_MAGIC) report_exception(3551);
    if (!in_grid(map, hex)) {
        for (int i = 0; i < 6; ++i)
            out[i] = -1;
        report_exception(3333);
        return 0;
    }
    whole_map_neighbours(map->width, map->height, hex, out);
    return 0;
}

int GameQuery::hexes_adjacent(const MapRecord* map, int a, int b) {
    if (!in_grid(map, a)) {
        report_exception(864);
        return 0;
    }
    return bordered_adjacent(map, a, b) ? 1 : 0;
}

int GameQuery::hex_same_or_adjacent(const MapRecord* map, int a, int b) {
    return a == b || hexes_adjacent(map, a, b) ? 1 : 0;
}

int GameQuery::hex_distance_cr(int column_a, int row_a, int column_b, int row_b) {
    return hex_distance_of(column_a, row_a, column_b, row_b);
}

int GameQuery::hexes_in_range(const MapRecord* map, int hex, int radius, const int32_t** list) {
    if (!in_grid(map, hex)) {
        report_exception(3870);
        if (list) *list = scan_list;
        return 0;
    }
    int count = 0;
    const bool finished = guarded(9169, "hexes_in_range", [&] {
        scan_hexes_in_range(map->width, map->height, hex, radius, [&](int h) {
            scan_list[count++] = h;
            return count < HEX_SCAN_CAPACITY;
        });
    });
    if (finished && list) *list = scan_list;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Units next to units and hexes

int GameQuery::units_adjacent(const Unit* a, const Unit* b) {
    if (!a) {
        report_exception(3295);
        return 0;
    }
    if (a->magic != UNIT_MAGIC) {
        report_exception(3296);
        return 0;
    }
    if (!b) {
        report_exception(3297);
        return 0;
    }
    if (b->magic != UNIT_MAGIC) {
        report_exception(3298);
        return 0;
    }
    const MapRecord* map = a->map;
    if (!map || map != b->map || !map_has_hex(map, a->hex) || !map_has_hex(map, b->hex)) return 0;
    if (a->type && a->type->ground && (is_military_complex(a) || is_military_complex(b))) {
        int32_t ha[3], hb[3];
        const int na = footprint(a, ha, 3288, 3289);
        const int nb = footprint(b, hb, 3290, 3291);
        for (int i = 0; i < na; ++i)
            for (int j = 0; j < nb; ++j)
                if (bordered_adjacent(map, ha[i], hb[j])) return 1;
        return 0;
    }
    return bordered_adjacent(map, a->hex, b->hex) ? 1 : 0;
}

int GameQuery::unit_adjacent_to_hex(const Unit* unit, int hex) {
    if (!unit) {
        report_exception(3293);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC) {
        report_exception(3294);
        return 0;
    }
    const MapRecord* map = unit->map;
    if (!map_has_hex(map, hex)) {
        report_exception(3292);
        return 0;
    }
    if (!map_has_hex(map, unit->hex)) return 0;
    int32_t hexes[3];
    const int n = footprint(unit, hexes, 3299, 3300);
    for (int i = 0; i < n; ++i)
        if (bordered_adjacent(map, hexes[i], hex)) return 1;
    return 0;
}

int GameQuery::unit_distance(const Unit* a, const Unit* b) {
    if (!a || !b) return FAR_AWAY;
    if (is_military_complex(a)) std::swap(a, b);
    const MapRecord* map = b->map;
    // Two units measure a distance only on one map.
    if (!map_has_hex(map, b->hex) || a->map != map || !map_has_hex(map, a->hex)) {
        report_exception(863);
        return FAR_AWAY;
    }
    int32_t hexes[3];
    const int n = footprint(b, hexes, 697, 698);
    int best = FAR_AWAY;
    for (int i = 0; i < n; ++i)
        best = std::min(best, distance_on(map, a->hex, hexes[i]));
    return best;
}

int GameQuery::enemy_adjacent_to_hex(const Unit* unit, int hex) {
    if (!unit || !unit->type) {
        report_exception(3905);
        return 0;
    }
    const MapRecord* map = unit->map;
    if (!map) {
        report_exception(3906);
        return 0;
    }
    int32_t n[6];
    hex_neighbours(hex, n, map);
    const bool upper = unit->type->ground && (unit->unit_flags & UF_UPPER);
    for (int32_t x : n) {
        if (x < 0) continue;
        const Unit* other = upper ? map->hexes[x].upper_unit : map->hexes[x].lower_unit;
        if (other && other->type && other->type->race != unit->type->race) return 1;
    }
    return 0;
}

void GameQuery::city_or_lz_adjacent(const MapRecord* map, int hex, int* city, int* lz) {
    int c = 0, l = 0;
    if (!map_has_hex(map, hex)) {
        report_exception(863);
    } else {
        int32_t around[7];
        bordered_neighbours(map->width, map->height, hex, around);
        around[6] = hex;
        for (int32_t x : around) {
            if (x < 0) continue;
            const uint32_t flags = map->hexes[x].hex_flags;
            if (flags & HF_CITY) c = 1;
            if (flags & HF_LANDING_ZONE) l = 1;
        }
    }
    if (city) *city = c;
    if (lz) *lz = l;
}

// ---------------------------------------------------------------------------------------------
// Exploration, visibility

int GameQuery::hex_unexplored(int hex) {
    if (!current_view || current_view != space_map.view) return 0;
    if (!map_has_hex(&space_map, hex)) return 0;
    const Player* viewer = player_at(game_state.view_player);
    if (!viewer || viewer->race < 0 || viewer->race >= NUM_RACES) return 0;
    if (space_map.hexes[hex].explored & (1u << viewer->race)) return 0;
    // A hex that a unit of the viewer's race holds is seen, though a move that just reached it
    // explores it only once the move is settled.
    const Unit* lower = space_map.hexes[hex].lower_unit;
    if (lower && race_of(lower) == viewer->race) return 0;
    // A viewer waiting through another side's turn sees what its sight reaches now, though its race
    // explores those hexes only in its own turn (the sight kept while the picture is frozen).
    if (view_is_frozen(space_map.view) && game_state.saved_visibility &&
        hexset_test(hex + 1, game_state.saved_visibility))
        return 0;
    return 1;
}

int GameQuery::hex_visible(const MapRecord* map, int hex) {
    if (!map) return 0;
    if (map != &space_map) {
        if (map->view && map->view == current_view) return 1;
        report_exception(3580);
        return 0;
    }
    if (!map_has_hex(map, hex)) {
        report_exception(950);
        return 0;
    }
    const Player* viewer = player_at(game_state.view_player);
    const int viewing_race = viewer ? viewer->race : -1;
    const Unit* lower = map->hexes[hex].lower_unit;
    if (lower && race_of(lower) == viewing_race) return 1;
    if (hex_unexplored(hex)) return 0;
    if (!other_sides_hidden()) return 1;
    const HexSet* set =
        saved_visibility_mode || view_is_frozen(space_map.view) ? game_state.saved_visibility : space_map.visible_set;
    if (!hexset_test(hex + 1, set)) return 0;
    if (lower && !subether_detected(hex, 0)) return 0;
    return 1;
}

void GameQuery::use_saved_visibility(int flag) {
    saved_visibility_mode = flag;
}

int GameQuery::race_of_hex(int hex) {
    const MapRecord* map = current_map;
    if (!map_has_hex(map, hex)) return -1;
    const HexState& h = map->hexes[hex];
    int race = -1;
    if (map == &space_map) {
        if (h.hex_flags & HF_PLANET) {
            const MapRecord* planet = hex_planet(h);
            race = planet ? planet->owner_race : -1;
        } else if (h.lower_unit) {
            race = race_of(h.lower_unit);
        }
    } else if (h.hex_flags & HF_CITY) {
        const City* city = hex_city(h);
        race = city ? city->race : -1;
    } else if (h.lower_unit) {
        race = race_of(h.lower_unit);
    } else if (h.upper_unit) {
        race = race_of(h.upper_unit);
    }
    if (race != -1 && (race < 0 || race >= NUM_RACES)) {
        stream_printf(main_log, "BAD RACE -- %d\n", race);
        if (main_log) main_log->flush();
        report_exception(3588);
    }
    return race;
}

// ---------------------------------------------------------------------------------------------
// Economic-unit places

int GameQuery::city_econ_unit_count(const City* city) {
    if (!city || !city->planet) return 0;
    const MapRecord* planet = city->planet;
    if (!map_has_hex(planet, city->hex)) {
        report_exception(3868);
        return 0;
    }
    const Unit* seen[RING_UNIT_LIMIT];
    int count = 0;
    guarded(9167, "city_econ_unit_count", [&] {
        scan_hexes_in_range(planet->width, planet->height, city->hex, 2, [&](int h) {
            const Unit* u = planet->hexes[h].lower_unit;
            if (!u) return true;
            if (u->magic != UNIT_MAGIC || !u->type) {
                report_exception(3869);
                return true;
            }
            if (!u->type->econ) return true;
            for (int i = 0; i < count; ++i)
                if (seen[i] == u) return true; // a Military Complex covers three hexes
            seen[count++] = u;
            if (count < RING_UNIT_LIMIT) return true;
            report_exception(3867);
            return false;
        });
    });
    return count;
}

int GameQuery::planet_econ_unit_count(const MapRecord* planet) {
    if (!planet) return 0;
    int places = 0;
    guarded(9168, "planet_econ_unit_count", [&] {
        int steps = 0;
        for (const City* c = planet->cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps) {
            if (c->planet != planet) {
                report_exception(3871);
                continue;
            }
            places += std::max(0, 2 - city_econ_unit_count(c));
        }
    });
    return places;
}

// ---------------------------------------------------------------------------------------------
// Unit classes and relations (kept as free functions for the world's own use)

int GameQuery::is_econ_class(int type_index) {
    return ::is_econ_class(type_index);
}
int GameQuery::is_skimmer_type(const UnitType* type) {
    return ::is_skimmer_type(type);
}
int GameQuery::is_militia_class(int ground_class) {
    return ::is_militia_class(ground_class);
}
int GameQuery::races_hostile(int race_a, int race_b) {
    return ::races_hostile(race_a, race_b);
}
int GameQuery::race_has_enemies(int race) {
    return ::race_has_enemies(race);
}
int GameQuery::races_allied(int race_a, int race_b) {
    return ::races_allied(race_a, race_b);
}
int GameQuery::race_has_planet_at_war(int race) {
    return ::race_has_planet_at_war(race);
}
