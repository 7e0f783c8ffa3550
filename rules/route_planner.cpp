// The route planner: three kinds of greedy depth-first search with loop removal and scoring.
#include "rules/route_planner.h"

#include <algorithm>
#include <cstring>

#include "rules/movement.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"

namespace {

enum class Search { A, B, C };

int16_t route_work[MAX_HEXES];
int route_work_length = 0;
int32_t route_work_cost = 0;
HexSet* route_visited = nullptr;
int32_t route_avoid[ROUTE_AVOID_CAPACITY] = {};
int route_avoid_count = 0;
int route_mode = 0; // 0 unit mode, 1 space reachability

bool in_map(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

bool explored_by(const HexState& h, int race) {
    return race >= 0 && race < 32 && (h.explored >> race) & 1u;
}

int race_of(const Unit* u) {
    return u && u->type ? u->type->race : -1;
}

bool visible(const MapRecord* map, int hex) {
    return map->visible_set && hexset_test(hex + 1, map->visible_set);
}

bool passable(const Unit* u, const MapRecord* map, int hex, int race) {
    const HexState& h = map->hexes[hex];
    if (route_mode == 1) {
        const Unit* v = h.lower_unit;
        if (!v) return true;
        if (race_of(v) != race) return false;
        if (h.hex_flags & (HF_BLACK_HOLE | HF_NEBULA | HF_RIFT | HF_NEAR_BLACK_HOLE)) return false;
        if (h.hex_flags & HF_PLANET) {
            const MapRecord* planet = hex_planet(h);
            if (!planet) {
                report_exception(997);
                return false;
            }
            if (planet->magic != MAP_MAGIC) {
                report_exception(3011);
                return false;
            }
            if (planet->owner_race != race) return false;
        }
        return explored_by(h, race);
    }
    if (u->type->ground) {
        if (h.hex_flags & HF_LANDING_ZONE) return false;
        if (u->unit_flags & UF_UPPER) return !h.upper_unit || race_of(h.upper_unit) == race;
        const Unit* v = h.lower_unit;
        return !v || (race_of(v) == race && !v->type->econ);
    }
    const Unit* v = h.lower_unit;
    if (!v || !visible(map, hex) || !game_query.subether_detected_by(hex, race)) return true;
    return race_of(v) == race && !v->type->econ;
}

int score(Search kind, Unit* u, MapRecord* map, int n, int goal_column, int goal_row) {
    const int dc = goal_column - n / map->height, dr = goal_row - n % map->height;
    int d = dc * dc + dr * dr;
    for (int i = 0; i < route_avoid_count; ++i)
        if (route_avoid[i] == n) {
            d += 100;
            break;
        }
    if (kind == Search::A) return d;
    const int stepped = d * route_step_cost(u, map, n);
    if (kind == Search::B) return stepped;
    return static_cast<int>(stepped * (1.0 + random_fraction() / 5.0));
}

// One greedy depth-first search into route_work; 0 when the goal was reached, -1 when not.
int run_search(Search kind, Unit* u, int start, int goal, MapRecord* map, int race) {
    route_work[0] = static_cast<int16_t>(start);
    route_work_length = 1;
    route_work_cost = 0;
    hexset_clear(route_visited, MAX_HEXES);
    hexset_set(start + 1, route_visited);
    const int goal_column = goal / map->height, goal_row = goal % map->height;
    int c = start;
    int steps = 0;
    // Each hex is entered once and backed out of once at most, so a search takes at most twice the
    // map's hexes in steps; one that took more would be lost, and says so once. (A fixed 10,000
    // was less than a search that finds no way walks on the larger maps, and reported every step
    // past it: millions of reports in one computer turn.)
    const int step_limit = std::max(10000, 2 * (map->last_hex + 1));
    while (c != goal) {
        if (!in_map(map, c)) {
            report_exception(kind == Search::A ? 913 : 914);
            return -1;
        }
        int32_t nb[6];
        bordered_neighbours(map->width, map->height, c, nb);
        int best = -1, best_score = 9999999;
        if (passable(u, map, c, race)) {
            for (int n : nb) {
                if (n < 0 || hexset_test(n + 1, route_visited)) continue;
                if (n == goal) {
                    best = goal;
                    break;
                }
                const int s = score(kind, u, map, n, goal_column, goal_row);
                if (s < best_score) {
                    best_score = s;
                    best = n;
                }
            }
        }
        if (best < 0) {
            const int dropped = route_work[--route_work_length];
            if (route_work_length < 1) {
                planned_route_found = 0;
                return -1;
            }
            c = route_work[route_work_length - 1];
            route_work_cost -= route_step_cost(u, map, dropped);
        } else {
            route_work[route_work_length++] = static_cast<int16_t>(best);
            hexset_set(best + 1, route_visited);
            c = best;
            route_work_cost += route_step_cost(u, map, best);
        }
        if (++steps == step_limit) report_exception(kind == Search::A ? 905 : 915);
    }
    planned_route_found = 1;
    return 0;
}

void reset_plan() {
    planned_route_found = 0;
    planned_route_cost = ROUTE_NO_COST;
    planned_route_length = 0;
    if (!route_visited) route_visited = hexset_alloc(MAX_HEXES);
}

// Cuts the loops of the route just found and keeps it when it is the cheapest so far.
void keep_if_cheaper(const MapRecord* map, Unit* u, MapRecord* m, int code) {
    route_work_length = remove_route_loops(map, route_work, route_work_length);
    int32_t cost = 0;
    for (int i = 0; i < route_work_length; ++i)
        cost += route_step_cost(u, m, route_work[i]);
    route_work_cost = cost;
    if (cost >= planned_route_cost) return;
    if (route_work_length <= 0) {
        report_exception(code);
        return;
    }
    planned_route_cost = cost;
    planned_route_length = route_work_length;
    std::memcpy(planned_route, route_work, sizeof(int16_t) * static_cast<size_t>(route_work_length));
}

void highlight_route(tactical_map* view, const int16_t* route, int length, int last_hex, int on, int code) {
    for (int i = 0; i < length; ++i) {
        if (route[i] < 0 || route[i] > last_hex) {
            report_exception(code);
            continue;
        }
        set_cell_highlighted(view, route[i], on);
    }
}

// The checks shared by showing and hiding a stored route; true when it can be drawn.
bool stored_route_usable(const Unit* u, const int codes[6]) {
    if (!u) return report_exception(codes[0]), false;
    if (u->magic != UNIT_MAGIC) return report_exception(codes[1]), false;
    if (!u->route) return report_exception(codes[2]), false;
    if (!u->map) return report_exception(codes[3]), false;
    if (u->route_length < 0) return report_exception(codes[4]), false;
    if (!(u->unit_flags & UF_HAS_ROUTE)) return report_exception(codes[5]), false;
    return true;
}

} // namespace

int route_step_cost(Unit* u, MapRecord* map, int hex) {
    if (!in_map(map, hex) || !u || !u->type) {
        report_exception(912);
        return 1;
    }
    // The terrain cost counts where it can be asked (the unit on the map shown); elsewhere a step
    // costs one point.
    int cost = 1;
    if (u->map == map && map == current_map && unit_on_map(u)) {
        int fuel = 0;
        cost = hex_move_cost(u, hex, &fuel, 0);
    }
    int32_t nb[6];
    bordered_neighbours(map->width, map->height, hex, nb);
    const bool skimmer = u->type->ground && (u->unit_flags & UF_UPPER);
    for (int n : nb) {
        if (n < 0) continue;
        const HexState& h = map->hexes[n];
        const Unit* v = nullptr;
        if (!u->type->ground) {
            if (visible(map, n) && game_query.subether_detected_by(n, u->type->race)) v = h.lower_unit;
        } else {
            v = skimmer ? h.upper_unit : h.lower_unit;
        }
        if (v && race_of(v) != u->type->race) return u->type->movement;
    }
    return cost;
}

namespace {

// The plain loop removal: for each hex, the first later hex (two or more on) next to it cuts out
// what lies between, and the scan goes on at the same hex. (Starting again from the first hex, as
// the rule reads, finds nothing before it: what is left after a cut is a subset, in order, of the
// entries already checked.)
int remove_loops_plain(const MapRecord* map, int16_t* r, int n) {
    int p = 0;
    while (p < n - 2) {
        int32_t nb[6] = {-1, -1, -1, -1, -1, -1};
        if (r[p] >= 0 && r[p] <= map->last_hex) bordered_neighbours(map->width, map->height, r[p], nb);
        int cut = -1;
        for (int q = p + 2; q < n && cut < 0; ++q)
            for (int x : nb)
                if (x >= 0 && x == r[q]) {
                    cut = q;
                    break;
                }
        if (cut < 0) {
            ++p;
            continue;
        }
        std::memmove(r + p + 1, r + cut, sizeof(int16_t) * static_cast<size_t>(n - cut));
        n -= cut - p - 1;
    }
    return n;
}

// The position of each hex in the route being cut, -1 for hexes not on it.
int32_t route_position[MAX_HEXES];
int16_t route_original[MAX_HEXES];
bool route_position_ready = false;

} // namespace

int remove_route_loops(const MapRecord* map, int16_t* r, int n) {
    if (!map || map->height <= 0 || n <= 2) return std::max(n, 0);
    if (!route_position_ready) {
        std::fill(std::begin(route_position), std::end(route_position), -1);
        route_position_ready = true;
    }
    // The searches never enter a hex twice, so each hex has one position and the first later
    // neighbour of a hex is found from the positions of its six neighbours. A route that repeats a
    // hex (or leaves the map) takes the plain scan.
    bool unique = n <= MAX_HEXES;
    int filled = 0;
    for (; unique && filled < n; ++filled) {
        const int h = r[filled];
        if (h < 0 || h > map->last_hex || h >= MAX_HEXES || route_position[h] >= 0) {
            unique = false;
            break;
        }
        route_position[h] = filled;
        route_original[filled] = static_cast<int16_t>(h);
    }
    int kept = n;
    if (unique) {
        // What is kept is a prefix of chosen hexes followed by the untouched rest of the route from
        // original index k on.
        int out = 0, k = 0;
        while (k < n) {
            const int cur = r[k];
            r[out++] = static_cast<int16_t>(cur);
            int32_t nb[6];
            bordered_neighbours(map->width, map->height, cur, nb);
            int next = k + 1;
            // The first later neighbour at two or more steps on; a cut makes it the next hex, and
            // the same hex is looked at again against what follows it.
            for (;;) {
                int best = -1;
                for (int x : nb)
                    if (x >= 0) {
                        const int q = route_position[x];
                        if (q > next && (best < 0 || q < best)) best = q;
                    }
                if (best < 0) break;
                next = best;
            }
            k = next;
        }
        kept = out;
    }
    for (int i = 0; i < filled; ++i)
        route_position[route_original[i]] = -1;
    return unique ? kept : remove_loops_plain(map, r, n);
}

int plan_route(Unit* u, int from, int to, MapRecord* map, int race) {
    route_mode = 0;
    reset_plan();
    planned_route_map = nullptr;
    if (!u || u->magic != UNIT_MAGIC || !u->type || !in_map(map, from) || !in_map(map, to) || race < 0 ||
        race >= NUM_RACES) {
        report_exception(913);
        return -1;
    }
    planned_route_map = map;
    int result = run_search(Search::A, u, from, to, map, race);
    if (result == 0) keep_if_cheaper(map, u, map, 3367);
    result = run_search(Search::B, u, from, to, map, race);
    if (result == 0) keep_if_cheaper(map, u, map, 3368);
    for (int i = 0; i < 5; ++i) {
        result = run_search(Search::C, u, from, to, map, race);
        if (result == 0) keep_if_cheaper(map, u, map, 3369);
    }
    return result;
}

int route_exists(Unit* u, int space_hex) {
    if (!u || u->magic != UNIT_MAGIC || !u->type || !u->map || !in_map(&space_map, space_hex)) return 0;
    // A unit on a planet starts from its planet's hex of the space map.
    const int start = u->map == &space_map ? u->hex : u->map->space_hex;
    if (!in_map(&space_map, start)) return 0;
    reset_plan();
    planned_route_map = nullptr;
    route_mode = 1;
    const int race = u->type->race;
    int found = 0;
    if (race >= 0 && race < NUM_RACES) {
        found = run_search(Search::A, u, start, space_hex, &space_map, race) == 0 ||
                run_search(Search::B, u, start, space_hex, &space_map, race) == 0;
        for (int i = 0; i < 5 && !found; ++i)
            found = run_search(Search::C, u, start, space_hex, &space_map, race) == 0;
    }
    route_mode = 0;
    planned_route_length = 0;
    return found ? 1 : 0;
}

void set_route_avoid_hexes(int count, const int32_t* hexes) {
    route_avoid_count = 0;
    if (count <= 0 || !hexes) return;
    route_avoid_count = std::min(count, ROUTE_AVOID_CAPACITY);
    std::copy(hexes, hexes + route_avoid_count, route_avoid);
}

int show_planned_route(MapRecord* map) {
    mvmnt_unhighlight();
    if (!map || map != planned_route_map) return 0;
    if (map->view) highlight_route(map->view, planned_route, planned_route_length, map->last_hex, 1, 916);
    return planned_route_length;
}

int discard_planned_route(MapRecord* map) {
    const int old = planned_route_length;
    if (map && map == planned_route_map && map->view)
        highlight_route(map->view, planned_route, planned_route_length, map->last_hex, 0, 917);
    planned_route_found = 0;
    planned_route_cost = ROUTE_NO_COST;
    planned_route_length = 0;
    planned_route_map = nullptr;
    return old;
}

void free_unit_route(Unit* u) {
    if (!u || !(u->unit_flags & UF_HAS_ROUTE)) return;
    if (!u->route)
        report_exception(918);
    else
        mem_free(u->route, sizeof(int16_t) * static_cast<size_t>(std::max(u->route_length, 0)));
    u->route = nullptr;
    u->route_length = 0;
    u->unit_flags &= ~UF_HAS_ROUTE;
}

void store_unit_route(Unit* u) {
    if (!u || u->magic != UNIT_MAGIC) return;
    free_unit_route(u);
    // A plan made on another map holds that map's hex numbers: it is no route of this unit.
    if (!planned_route_found || planned_route_length <= 0 || planned_route_map != u->map) {
        report_exception(3366);
        return;
    }
    const size_t bytes = sizeof(int16_t) * static_cast<size_t>(planned_route_length);
    auto* copy = static_cast<int16_t*>(mem_alloc(bytes, "route"));
    if (!copy) return;
    std::memcpy(copy, planned_route, bytes);
    u->route = copy;
    u->route_length = planned_route_length;
    u->unit_flags |= UF_HAS_ROUTE;
}

void show_unit_route(Unit* u) {
    static const int codes[6] = {899, 900, 901, 3884, 902, 903};
    if (!stored_route_usable(u, codes)) return;
    mvmnt_unhighlight();
    highlight_route(u->view, u->route, u->route_length, u->map->last_hex, 1, 904);
}

void hide_unit_route(Unit* u) {
    static const int codes[6] = {906, 907, 3885, 908, 909, 910};
    if (!stored_route_usable(u, codes)) return;
    highlight_route(u->view, u->route, u->route_length, u->map->last_hex, 0, 911);
}
