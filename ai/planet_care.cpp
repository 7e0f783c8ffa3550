/*
 * Looks after a computer race's ground units: it lists the other races' units, buys replacements
 * for damaged ones and sends a flying unit back to a city. Both list walks follow the map's unit
 * list and pass over dead and untagged units. Replacements and supply go through unit_actions
 * inside a named draw scope, while moves go through ai_guarded_move. The functions keep no state
 * between calls; they read the map, the player's RP, the skill level and the ground war's planet.
 */
#include "ai/planet_care.h"

#include "ai/guarded_move.h"
#include "ai/nearest.h"
#include "ai/race_strength.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"

#include <algorithm>

namespace {

void pause_step() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

// A player keeps this many RP: replacements are bought only above it.
constexpr int RP_FLOOR = 10;

// What is neither destroyed nor damaged: strength 10 with 2 destroyed and 3 damaged leaves 5.
int remaining_strength(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

// The guns and the anti-aircraft get their replacements nine times in ten at every skill.
bool sure_class(int ground_class) {
    return ground_class == 3 || ground_class == 4 || ground_class == 9 || ground_class == 11;
}

} // namespace

void spot_ground_units(int race, MapRecord* map, std::vector<AiUnitRef>& units, int* count, int capacity) {
    ai_log(1, "Entered spot_ground_units\n");
    units.clear();
    if (map) {
        for (Unit* u = map->units;; u = u->next_on_map) {
            // One pump step before every step of the walk, the one that finds the end included.
            pause_step();
            if (!u) break;
            if (!ai_tagged(u) || (u->unit_flags & UF_DEAD) || u->type->race == race) continue;
            // A full list skips the unit but does not end the walk, so the pump still runs once
            // for every unit left.
            if (static_cast<int>(units.size()) >= capacity) continue;
            units.emplace_back(u);
        }
    }
    const int n = static_cast<int>(units.size());
    if (count) *count = n;
    ai_log(3, "Exit\tspot_ground_units %d \n", n);
}

void ai_planet_replacements(MapRecord* planet, int race) {
    if (!planet || planet->magic != MAP_MAGIC || planet == &space_map || !(planet->planet_flags & PF_AT_WAR)) return;
    Player* player = player_of_race(race);
    if (!player || player->prestige <= RP_FLOOR) return;
    const int skill = game_state.ai_skill;
    for (Unit* u = planet->units; u; u = u->next_on_map) {
        if (!ai_tagged(u) || (u->unit_flags & UF_DEAD) || u->map != planet || u->type->race != race) continue;
        if (remaining_strength(u) >= u->strength) continue;
        // Both draws come before the look at the neighbours, so an adjacent enemy changes no draw
        // for this unit. At skill 2 the elite draw succeeds at 30 % and the second at 55 % for
        // ordinary classes.
        const int elite = ai_chance_percent((skill + 1) * 10, "ai_planet_replacements elite");
        const int percent = sure_class(u->type->unit_class) ? 90 : 10 * skill + 35;
        if (!ai_chance_percent(percent, "ai_planet_replacements")) continue;
        if (ai_enemy_adjacent(u)) continue;
        trace_line(__FILE__, __LINE__);
        {
            AiDrawScope scope("replacements");
            unit_actions.replacements(u, elite);
        }
        if (player->prestige <= RP_FLOOR) break;
    }
}

namespace {

// A skimmer this strong on its city is supplied; one this weak gets replacements, or waits beside
// a city whose air slot is taken.
constexpr int SUPPLY_STRENGTH = 7;
constexpr int WAIT_FUEL = 4;
constexpr int WAIT_DISTANCE = 2;

int resupply(Unit* unit, const AiHexList& candidates) {
    MapRecord* map = unit->map;
    // The city search looks at the ground war's planet: a unit elsewhere has no city to go to.
    if (!ai_unit_on_map(unit) || map != game_state.ground_planet) return 0;
    int city = -1;
    if (!find_nearest_city(unit->type->race, unit->hex, &city) || city < 0 || city > map->last_hex) return 0;
    const int d = hex_distance(map, unit->hex, city);
    const int remaining = remaining_strength(unit);
    ai_log(3, "        resupply_skimmer 1.0 %d %d\n", d, remaining);
    int result = 0;
    if (d == 0) {
        // The unit is already home, so every later return reports its turn as dealt with, even
        // when no replacements were given and no move is found below.
        result = 1;
        if (remaining > SUPPLY_STRENGTH) {
            AiDrawScope scope("supply_unit");
            unit_actions.supply_unit(unit, 1, 0);
            return result;
        }
        trace_line(__FILE__, __LINE__);
        int given = 0;
        {
            AiDrawScope scope("replacements");
            given = unit_actions.replacements(unit, 1);
        }
        if (given > 0) return result;
    }
    const int fuel = unit->fuel;
    const HexState& cell = map->hexes[city];
    if (d <= WAIT_DISTANCE && remaining <= SUPPLY_STRENGTH && fuel >= WAIT_FUEL && cell.upper_unit) return 1;
    ai_log(3, "        resupply_skimmer 2.0 %d %d\n", d, remaining);
    // Away from the city the result is still 0 here: fuel 3 at distance 5 leaves the unit to the
    // caller.
    if (fuel < d) return result;
    ai_log(3, "        resupply_skimmer 3.0 %d %d\n", d, remaining);
    int hex = -1;
    if (cell.upper_unit) {
        if (!ai_move_closeto(unit, unit, city, &hex, candidates, 2)) return result;
        if (hex != unit->hex) ai_guarded_move(unit, hex, __FILE__, __LINE__);
        return 1;
    }
    int target = city;
    // The air slot is free but the lower one is taken, so a hex close to the city is preferred;
    // when none is found the target stays the city itself.
    if (cell.lower_unit && ai_move_closeto(unit, unit, city, &hex, candidates, 2)) target = hex;
    if (target != unit->hex) ai_guarded_move(unit, target, __FILE__, __LINE__);
    return 1;
}

} // namespace

int resupply_skimmer(Unit* unit, const AiHexList& candidates) {
    ai_log(1, "Entered resupply_skimmer %d\n", ai_tagged(unit) ? unit->hex : -1);
    const int result = ai_tagged(unit) ? resupply(unit, candidates) : 0;
    ai_log(1, "Exit resupply_skimmer %d\n", result);
    return result;
}

int ai_remove_hexes(const AiHexList& hexes, AiHexList& list) {
    // Sorting gathers the marked entries at the end, where one erase cuts them off: striking 3
    // from 7, 3, 9 gives 7, 999999, 9 and leaves 7, 9. The marker must stay above every hex
    // number, or larger entries would go with it.
    constexpr int32_t REMOVED = 999999;
    for (int32_t h : hexes)
        if (h >= 0) std::replace(list.begin(), list.end(), h, REMOVED);
    std::sort(list.begin(), list.end());
    list.erase(std::find(list.begin(), list.end(), REMOVED), list.end());
    return static_cast<int>(list.size());
}
