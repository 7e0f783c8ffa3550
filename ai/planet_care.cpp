#include "ai/planet_care.h"

#include "ai/race_strength.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "world/game_state.h"

namespace {

void pause_step() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

// A player keeps this many RP: replacements are bought only above it.
constexpr int RP_FLOOR = 10;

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
