#include "ai/transports.h"

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/checked_move.h"
#include "ai/nearest.h"
#include "ai/space_war.h"
#include "ai/unit_counts.h"
#include "rules/landing.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int TRANSPORT_A = 8;
constexpr int TRANSPORT_B = 9;
// The Cruiser classes: an escort has at least their power rank.
constexpr int ESCORT_CLASSES[] = {3, 4, 5};
constexpr int THREAT_DISTANCE = 3;
constexpr int MAX_TRANSPORTS_NEAR_TARGET = 4;
constexpr int LIST_WALK_LIMIT = 100000;
// The chance that the troop choice passes a unit over in its class passes.
constexpr double PASS_OVER_CHANCE = 0.15;

// The passes of the troop choice: a ground class and how many of it a pass loads at most.
struct LoadPass {
    int ground_class;
    int limit;
};
constexpr LoadPass LOAD_PASSES[] = {
    {0, 3},  // AFV
    {11, 1}, // Mobile Artillery
    {25, 1}, // Fighter
    {26, 1}, // Fighter
    {2, 2},  // Assault
    {1, 2},  // Hunter
    {3, 1},  // Artillery
    {25, 2}, // Fighter
    {26, 2}, // Fighter
    {27, 2}, // Tactical Bomber
    {6, 3},  // Heavies
    {5, 3},  // Infantry
    {3, 1},  // Artillery
    {9, 1},  // AA
};

bool on_space(int hex) {
    return space_map.hexes && hex >= 0 && hex <= space_map.last_hex;
}

int distance(int a, int b) {
    return hex_distance(&space_map, a, b);
}

// The transport's number in trace lines.
int number_of(const Unit* u) {
    return u ? u->id : 0;
}

const char* race_text(int race) {
    return is_race(race) ? race_names[race] : "none";
}

// The numbered traces of a transport's turn (above level 5) and of the target choice (above 3).
// A trace without arguments is written as it is, never read as a format.
template <typename... Args> void turn_trace(const char* format, Args... args) {
    if constexpr (sizeof...(Args) == 0)
        ai_log(6, "%s", format);
    else
        ai_log(6, format, args...);
}
template <typename... Args> void target_trace(const char* format, Args... args) {
    if constexpr (sizeof...(Args) == 0)
        ai_log(4, "%s", format);
    else
        ai_log(4, format, args...);
}

int cargo_of(const Unit* transport) {
    return game_query.cargo_count(transport);
}

// The race's transports of both classes within the distance of the hex.
int own_transports_near(int race, int hex, int distance_limit) {
    int power = 0;
    return ai_cnt_units_nearby(&space_map, race, TRANSPORT_A, hex, distance_limit, &power) +
           ai_cnt_units_nearby(&space_map, race, TRANSPORT_B, hex, distance_limit, &power);
}

// The one move of the transport's turn, through the space war's guard; only the unit the space war
// is playing is ever moved.
void move(const Unit* transport, int hex, int line) {
    if (ai_live_current() != transport) return;
    ai_guarded_move(hex, line, __FILE__);
}

void after_landing_step() {
    if (ai_after_landing_step_hook) ai_after_landing_step_hook();
}

bool sent(const Unit* transport) {
    return action_is_sent(transport->owner);
}

// A landing zone of the planet (the hex may come from a damaged list).
bool is_zone_of(const MapRecord* planet, int hex) {
    return planet && planet->hexes && hex >= 0 && hex <= planet->last_hex &&
           (planet->hexes[hex].hex_flags & HF_LANDING_ZONE);
}

// The selected transport lands at the zone of the planet, checked as the landing rules check it
// before the peers hear of it. True when the landing is open.
bool land(Unit* transport, MapRecord* planet, int zone) {
    if (game_state.selected_unit != transport || drop_hex != -1) return false;
    MapRecord* able = nullptr;
    if (!lu_able_to_land(transport, &able) || able != planet || !is_zone_of(planet, zone)) return false;
    if (sent(transport)) net_port().send_land_transport(transport, zone);
    {
        AiDrawScope scope("lu_drop_transport");
        lu_drop_transport(zone);
    }
    after_landing_step();
    return landing_transport == transport && landing_planet == planet && drop_hex == zone;
}

// Takes a unit of the landing planet aboard the landed transport, when the landing rules would.
bool load(Unit* transport, Unit* unit) {
    if (!is_live_unit(unit) || landing_transport != transport || !landing_planet) return false;
    if (unit->map != landing_planet || unit->hex < 0 || unit->type->race != transport->type->race) return false;
    if (unit->type->econ || (unit->type->ground && is_militia_class(unit->type->unit_class))) return false;
    if (cargo_of(transport) >= transport->type->capacity) return false;
    if (sent(transport)) net_port().send_load_unit(unit);
    {
        AiDrawScope scope("lu_load_unit");
        lu_load_unit(unit);
    }
    after_landing_step();
    if (unit->carrier != transport) return false;
    ++ai_units_loaded;
    return true;
}

// Puts a cargo unit of the landed transport down on a hex of the landing ring.
bool unload(Unit* transport, Unit* unit, int hex) {
    if (!is_live_unit(unit) || unit->carrier != transport || landing_transport != transport || !landing_planet)
        return false;
    if (hex < 0 || hex > landing_planet->last_hex) return false;
    if (sent(transport)) net_port().send_unload_unit(unit, hex);
    {
        AiDrawScope scope("lu_unload_unit");
        lu_unload_unit(unit, hex);
    }
    after_landing_step();
    return unit->carrier == nullptr && unit->hex == hex;
}

// Closes the transport's landing; the transport is back in space.
void lift_off(Unit* transport) {
    if (landing_transport != transport) return;
    if (sent(transport)) net_port().send_launch_transport();
    {
        AiDrawScope scope("lu_finish_drop_transport");
        lu_finish_drop_transport();
    }
    after_landing_step();
}

// The enemy planets of the race, player by player and planet by planet, those it has explored.
std::vector<MapRecord*> enemy_planets(int race) {
    std::vector<MapRecord*> list;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const int other = players[p].race;
        if (other == race || !races_hostile(race, other)) continue;
        trace_time(__FILE__, __LINE__);
        yield_and_animate();
        int steps = 0;
        for (MapRecord* planet = players[p].planets; planet && steps < LIST_WALK_LIMIT;
             planet = planet->next_of_owner, ++steps) {
            if (planet->magic != MAP_MAGIC || !on_space(planet->space_hex)) continue;
            if (!(space_map.hexes[planet->space_hex].explored & (1u << race))) continue;
            list.push_back(planet);
        }
    }
    return list;
}

// The nearest unit of a race at war with the searching race, and its distance from the hex (-1 none).
int nearest_enemy_distance(int searching_race, int hex, int* enemy_hex) {
    *enemy_hex = -1;
    if (!is_race(searching_race)) return -1;
    if (!find_nearest_enemy(&space_map, searching_race, -1, hex, enemy_hex) || !on_space(*enemy_hex)) return -1;
    return distance(hex, *enemy_hex);
}

// An own transport within 6 hexes of the planet: the nearest of class 8 decides when there is one,
// else the nearest of class 9.
bool own_transport_within_six(int race, int planet_hex) {
    int h = -1;
    if (find_nearest_unittype(&space_map, race, race, TRANSPORT_A, planet_hex, &h, 0))
        return on_space(h) && distance(h, planet_hex) <= 6;
    h = -1;
    if (find_nearest_unittype(&space_map, race, race, TRANSPORT_B, planet_hex, &h, 0))
        return on_space(h) && distance(h, planet_hex) <= 6;
    return false;
}

MapRecord* choose_target(Unit* transport, int race) {
    const std::vector<MapRecord*> planets_list = enemy_planets(race);
    const int here = transport->hex;
    MapRecord* target = nullptr;

    // Stage 1: the nearest enemy planet with no enemy of its owner within 4 hexes and at most 4 own
    // transports next to it. The transport itself is such an enemy: a planet it has come within 4
    // hexes of is passed over here, and only the later stages can still choose it.
    int best = 99999;
    for (MapRecord* planet : planets_list) {
        const int ph = planet->space_hex;
        int enemy_hex = -1;
        const int d_enemy = nearest_enemy_distance(planet->owner_race, ph, &enemy_hex);
        if (d_enemy >= 0 && d_enemy <= 4) continue;
        const int near = own_transports_near(race, ph, 1);
        target_trace("        ai_find_planet_to_land_on 0.3  %d %d %d %d\n", near, d_enemy, ph, enemy_hex);
        target_trace("        ai_find_planet_to_land_on 0.31 %d %s\n", planet->index, race_text(planet->owner_race));
        if (near > MAX_TRANSPORTS_NEAR_TARGET) continue;
        const int d = distance(here, ph);
        if (d < best) {
            best = d;
            target = planet;
        }
    }
    if (target) return target;

    // Stages 2 and 3: the first enemy planet within three turns' moves that an own transport stands
    // near; stage 2 also wants it clear of the race's enemies and not crowded with own transports.
    const int reach = 3 * transport->type->movement;
    for (int stage = 2; stage <= 3; ++stage) {
        target_trace(stage == 2 ? "        ai_find_planet_to_land_on 1.0 %d\n"
                                : "        ai_find_planet_to_land_on 2.0 %d\n",
                     0);
        for (MapRecord* planet : planets_list) {
            const int ph = planet->space_hex;
            if (stage == 2) {
                int enemy_hex = -1;
                const int d_enemy = nearest_enemy_distance(race, ph, &enemy_hex);
                if (d_enemy >= 0 && d_enemy <= 3) continue;
                if (own_transports_near(race, ph, 1) > MAX_TRANSPORTS_NEAR_TARGET) continue;
            }
            if (!own_transport_within_six(race, ph)) continue;
            if (distance(here, ph) > reach) continue;
            return planet;
        }
    }

    // Stage 4: the nearest enemy planet.
    target_trace("        ai_find_planet_to_land_on 6.0 %d\n", 0);
    best = 99999;
    for (MapRecord* planet : planets_list) {
        const int d = distance(here, planet->space_hex);
        if (d < best) {
            best = d;
            target = planet;
        }
    }
    return target;
}

// Next to the target: whether to land now, by the forces on the planet and those carried near it.
bool decide_to_land(int race, MapRecord* planet) {
    int defence = 0, invasion = 0;
    const int defenders = ai_count_unit_type(planet, planet->owner_race, -1, 0, 1, &defence);
    int invaders = 0;
    if (planet->invader_race == race) invaders = ai_count_unit_type(planet, race, -1, 0, 1, &invasion);
    if (invaders > 0) return !(2 * defenders < invaders || defence + defence / 5 < invasion);
    int carried_power = 0;
    const int carried = ai_cnt_units_on_trans_nearby(race, planet->space_hex, 2, &carried_power);
    const int scenario = game_state.random_war ? -1 : game_state.scenario_index;
    if ((scenario == 19 || scenario == 20 || scenario == 24) &&
        (carried >= defenders + defenders / 2 || carried_power >= defence + defence / 2))
        return true;
    if (own_transports_near(race, planet->space_hex, 2) > 8 || carried >= defenders + (3 * defenders) / 4 ||
        carried_power >= defence + defence / 10)
        return true;
    const int skill = std::min(std::max(static_cast<int>(game_state.ai_skill), 0), 2);
    return !ai_chance_percent(100 - 10 * (3 - skill), "ai_find_planet_to_land_on wait");
}

// Lands at the target's first landing zone and puts the cargo down on the free hexes of its ring.
void land_and_unload(Unit* transport, MapRecord* planet) {
    // A planet without landing zones takes no landing.
    if (!planet->landing_zones) return;
    const int zone = planet->landing_zones->hex;
    const bool was_at_war = planet->planet_flags & PF_AT_WAR;
    if (!land(transport, planet, zone)) return;
    // The cargo chain changes with each unload: it is walked as it stood at the landing.
    std::vector<AiUnitRef> cargo;
    int steps = 0;
    for (Unit* u = transport->next_in_cargo; u && steps < LIST_WALK_LIMIT; u = u->next_in_cargo, ++steps)
        cargo.emplace_back(u);
    int unloaded = 0;
    for (const AiUnitRef& ref : cargo) {
        Unit* u = ref.get();
        if (!u || u->carrier != transport) continue;
        int16_t* hexes = nullptr;
        if (lu_landing_unload_hexes(planet, zone, &hexes) <= 0 || !hexes) break;
        if (unload(transport, u, hexes[0])) ++unloaded;
    }
    lift_off(transport);
    if (unloaded > 0) {
        ++ai_landings_made;
        if (!was_at_war && (planet->planet_flags & PF_AT_WAR)) ++ai_ground_wars_started;
    }
}

// The transport moves toward the target and, once next to it with troops aboard, lands.
void approach_and_land(Unit* transport, MapRecord* planet, AiHexList& hexes) {
    const int ph = planet->space_hex;
    const int d = distance(transport->hex, ph);
    if (d > transport->type->movement) {
        int far = ph;
        ai_move_far(transport, ph, &far);
        int out = transport->hex;
        ai_move_closeto(transport, transport, far, &out, hexes, 2);
        move(transport, out, __LINE__);
        return;
    }
    const AiUnitRef self(transport);
    int out = transport->hex;
    int h = transport->hex;
    if (ai_move_closeto(transport, transport, ph, &out, hexes, 2)) {
        move(transport, out, __LINE__);
        h = out;
    }
    // A move may cost the transport its life (a hazard on the way).
    if (!self.get() || distance(h, ph) > 1 || cargo_of(transport) < 1) return;
    MapRecord* able = nullptr;
    // Only the target is landed on, not another planet that happens to stand next to the transport.
    if (!lu_able_to_land(transport, &able) || able != planet) return;
    land_and_unload(transport, planet);
}

// Fetching troops next to the loading planet: lands at the first landing zone that has at least as
// many of the race's units near it as the transport carries, loads and lifts off.
void pick_up(Unit* transport, MapRecord* planet, int race) {
    if (!planet) return report_exception(1838);
    if (planet->magic != MAP_MAGIC) return report_exception(1839);
    MapRecord* able = nullptr;
    const int can_land = lu_able_to_land(transport, &able);
    turn_trace("      ai_transports 2.7.5.6 %d %d %d \n", planet->landing_zones ? planet->landing_zones->hex : -1,
               number_of(transport), can_land);
    if (!can_land) return;
    // Next to two planets the landing rules offer the first of them, which may not be the loading
    // planet: the transport takes up the troops waiting on the planet it can land on.
    if (!able) return;
    planet = able;
    const int aboard = cargo_of(transport);
    int steps = 0;
    for (LandingZone* z = planet->landing_zones; z && steps < LIST_WALK_LIMIT; z = z->next, ++steps) {
        int power = 0;
        const int near = is_zone_of(planet, z->hex) ? ai_cnt_units_nearby(planet, race, -1, z->hex, 3, &power) : -1;
        turn_trace("      ai_transports 2.7.6 %d %d %d %d\n", number_of(transport), near, aboard,
                   transport->type->capacity);
        if (near < aboard) continue;
        turn_trace("      ai_transports 2.7.7 %d\n", number_of(transport));
        if (!land(transport, planet, z->hex)) return;
        Unit** list = nullptr;
        const int count = lu_loadable_units(planet, z->hex, &list);
        turn_trace("      ai_transports 2.7.7.2 %d %d\n", number_of(transport), count);
        std::vector<Unit*> candidates;
        if (list && count > 0) candidates.assign(list, list + count);
        ai_select_units_toload_transports(planet, transport, candidates);
        lift_off(transport);
        return;
    }
    turn_trace("      ai_transports 2.7.9\n");
}

enum class Turn { done, go_to_end };

// Steps 5 to 7 of a transport's turn: fetch troops at the loading planet.
Turn fetch_troops(Unit* transport, int race, AiHexList& hexes) {
    turn_trace("      ai_transports 2.7 %d\n", number_of(transport));
    int planet_hex = -1;
    MapRecord* planet = nullptr;
    if (!ai_find_planet_to_load_from(race, transport, &planet_hex, &planet) || !planet || !on_space(planet_hex))
        return Turn::go_to_end;
    turn_trace("      ai_transports 2.7.1 %d\n", number_of(transport));
    const int d = distance(transport->hex, planet_hex);
    if (d > transport->type->movement) {
        turn_trace("      ai_transports 2.7.2 %d\n", number_of(transport));
        int out = transport->hex;
        if (ai_move_far(transport, planet_hex, &out)) move(transport, out, __LINE__);
        return Turn::done;
    }
    turn_trace("      ai_transports 2.7.3 %d\n", number_of(transport));
    if (d >= 2) {
        turn_trace("      ai_transports 2.7.4 %d\n", number_of(transport));
        int out = transport->hex;
        if (!ai_move_closeto(transport, transport, planet_hex, &out, hexes, 2)) return Turn::go_to_end;
        move(transport, out, __LINE__);
        return Turn::done;
    }
    turn_trace("      ai_transports 2.7.5 %d\n", number_of(transport));
    pick_up(transport, planet, race);
    return Turn::done;
}

// Step 3: a transport with an enemy within 3 hexes joins an escort farther than 3 hexes off or
// runs from the enemy. True when it moved.
bool run_from_threat(Unit* transport, int race, AiHexList& hexes) {
    int enemy = -1;
    if (!find_nearest_enemy(&space_map, race, -1, transport->hex, &enemy) || !on_space(enemy)) return false;
    if (distance(transport->hex, enemy) > THREAT_DISTANCE) return false;
    int escort = -1;
    bool found = false;
    for (int c : ESCORT_CLASSES)
        if (find_nearest_unittype(transport->map, race, race, c, transport->hex, &escort, 1)) {
            found = true;
            break;
        }
    if (found && on_space(escort)) {
        int out = transport->hex;
        if (ai_move_closeto(transport, transport, escort, &out, hexes, 2) &&
            distance(transport->hex, out) > THREAT_DISTANCE) {
            move(transport, out, __LINE__);
            return true;
        }
    }
    int out = transport->hex;
    if (!ai_move_awayfrom(transport, enemy, &out, hexes)) return false;
    move(transport, out, __LINE__);
    return true;
}

} // namespace

int ai_transports(int race, Unit* transport, AiUnitList& enemies, AiHexList& hexes) {
    if (!transport) {
        report_exception(1844);
        return 0;
    }
    if (transport->magic != UNIT_MAGIC || !transport->type) {
        report_exception(1843);
        return 0;
    }
    const int unit_class = transport->type->unit_class;
    // Only a space transport carries troops; anything else is left alone.
    if (transport->type->ground || (unit_class != TRANSPORT_A && unit_class != TRANSPORT_B)) {
        report_exception(1845);
        return 0;
    }
    ai_log(1, "Enter ai_transports %d %d %d %d\n", race, number_of(transport), static_cast<int>(enemies.size()),
           static_cast<int>(hexes.size()));
    if (game_state.log_level > 4 && debug_log) {
        ai_print_war_table(debug_log);
        debug_log->flush();
        ai_print_planet_table(debug_log);
        debug_log->flush();
    }
    const int enemy_count = static_cast<int>(enemies.size());
    [&] {
        if (transport->map != &space_map || !on_space(transport->hex)) return;
        ai_avoid_enemy(race, transport, THREAT_DISTANCE, enemies, hexes, 0, 0);
        turn_trace("      ai_transports 1.0\n");
        if (run_from_threat(transport, race, hexes)) return;
        turn_trace("      ai_transports 2.0\n");
        if (cargo_of(transport) + 1 >= transport->type->capacity) {
            turn_trace("      ai_transports 2.1\n");
            ai_find_planet_to_land_on(transport, hexes);
        } else if (fetch_troops(transport, race, hexes) == Turn::done) {
            return;
        }
        turn_trace("      ai_transports 3.0\n");
    }();
    ai_log(1, "Exit  ai_transports %d %d %d\n", race, number_of(transport), enemy_count);
    return 0;
}

int ai_select_units_toload_transports(MapRecord* /*planet*/, Unit* transport, std::vector<Unit*>& candidates) {
    ai_log(1, "Entered ai_select_units_toload_transports \n");
    if (!ai_tagged(transport)) return 1;
    const int count = static_cast<int>(candidates.size());
    int free_places = transport->type->capacity - cargo_of(transport);
    auto take = [&](int index, const char* class_name) {
        Unit* u = candidates[static_cast<size_t>(index)];
        turn_trace("      ai_select_units_toload_transports 5.0 %d %d %s %d %d\n", count, free_places, class_name,
                   index, number_of(u));
        return u;
    };
    for (const LoadPass& pass : LOAD_PASSES) {
        if (free_places <= 0) break;
        int loaded = 0;
        for (int i = 0; i < count && free_places > 0 && loaded < pass.limit; ++i) {
            Unit* u = candidates[static_cast<size_t>(i)];
            if (!ai_tagged(u) || u->type->unit_class != pass.ground_class) continue;
            take(i, ground_class_name(pass.ground_class));
            if (ai_chance(PASS_OVER_CHANCE, "ai_select_units_toload_transports")) continue;
            if (!load(transport, u)) continue;
            candidates[static_cast<size_t>(i)] = nullptr;
            --free_places;
            ++loaded;
        }
    }
    // The last pass takes whatever is left, in list order.
    for (int i = 0; i < count && free_places > 0; ++i) {
        Unit* u = candidates[static_cast<size_t>(i)];
        if (!ai_tagged(u)) continue;
        take(i, ground_class_name(u->type->unit_class));
        if (!load(transport, u)) continue;
        candidates[static_cast<size_t>(i)] = nullptr;
        --free_places;
    }
    ai_log(1, "Exit   ai_select_units_toload_transports \n");
    return free_places == transport->type->capacity - cargo_of(transport) ? 0 : 1;
}

int ai_find_planet_to_land_on(Unit* transport, AiHexList& hexes) {
    if (!ai_unit_on_map(transport) || transport->map != &space_map) return 1;
    const int race = transport->type->race;
    ai_log(1, "Entered ai_find_planet_to_land_on %s \n", race_text(race));
    MapRecord* target = choose_target(transport, race);
    target_trace("        ai_find_planet_to_land_on 8.0 %d\n", target ? 1 : 0);
    if (target) {
        target_trace("        ai_find_planet_to_land_on 8.1\n");
        const bool next_to = distance(transport->hex, target->space_hex) <= 1;
        if (!next_to || decide_to_land(race, target)) approach_and_land(transport, target, hexes);
    }
    ai_log(1, "Exit    ai_find_planet_to_land_on \n");
    return 1;
}
