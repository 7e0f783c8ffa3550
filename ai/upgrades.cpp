// Upgrades and repairs of a computer race's units before it buys new ones.

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/ai_stats.h"
#include "ai/purchase.h"
#include "ai/tech_level.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/unit_utils.h"

namespace {

constexpr int RP_FLOOR = 10;
// The walk goes on only while the race has more RP than this.
constexpr int WALK_FLOOR = 30;
// The walk stops when more upgrade calls than this were made.
constexpr int MAX_UPGRADES = 20;

void upgrade(Unit* u, int steps) {
    const int level = u->type->tech_level;
    {
        AiDrawScope scope("upgrade_unit");
        unit_actions.upgrade_unit(u, steps, 1, 0);
    }
    if (is_live_unit(u) && u->type && u->type->tech_level > level && is_race(u->type->race))
        ++ai_race_stats[u->type->race].upgrades;
}

// Whether the unit is looked at in this mode: live, not moved or acted, not carried, on the right
// side of the space map.
bool in_mode(const Unit* u, int mode) {
    if (u->unit_flags & UF_DEAD) return false;
    if (u->moves_used > 0 || (u->unit_flags & UF_DONE) || u->hex < 0 || !u->map || !u->type) return false;
    const bool in_space = u->map == &space_map;
    if (mode == 0 && !in_space) return false;
    if (mode == 1 && in_space) return false;
    return true;
}

// One unit; true when an upgrade call was made.
bool look_after(Unit* u, int race) {
    const int level = u->type->tech_level;
    const int top = game_query.max_tech_level(race, u->type->ground, u->type->unit_class);
    ai_log(4, "      ai_upgrade_units 2.0 %d %d\n", level, top);
    if (level >= top) return false;
    if (u->destroyed > 0 || u->damaged > 0) {
        if (u->damaged > 0 && game_query.unit_can_repair(u)) {
            AiDrawScope scope("repair_unit");
            unit_actions.repair_unit(u);
        }
        return false;
    }
    ai_log(4, "      ai_upgrade_units 4.0 %d %d\n", level, top);
    if (level + 2 < top && ai_chance(0.4, "ai_upgrade_units far behind") && game_query.unit_can_upgrade(u)) {
        upgrade(u, 1);
        return true;
    }
    ai_log(4, "      ai_upgrade_units 6.0 %d %d\n", level, top);
    const int skill = std::max((4 - game_state.ai_skill) * 10, 5);
    if (ai_chance_percent(skill, "ai_upgrade_units skill")) return false;
    if (ai_chance(0.2, "ai_upgrade_units war")) {
        const bool war = u->map == &space_map ? race_has_enemies(race) != 0 : (u->map->planet_flags & PF_AT_WAR) != 0;
        if (!war) return false;
    }
    const int id = u->id;
    ai_log(4, "      ai_upgrade_units 8.0 %d %d %d\n", level, top, id);
    const bool keen = ai_race_traits[race][0] >= 5 || ai_race_traits[race][5] >= 5;
    if (ai_chance(0.67, "ai_upgrade_units one level") || keen) {
        ai_log(4, "      ai_upgrade_units 8.0.1 %d %d %d\n", level, top, id);
        if (game_query.unit_can_upgrade(u)) {
            ai_log(4, "      ai_upgrade_units 8.0.2 %d %d %d\n", level, top, id);
            upgrade(u, 1);
            ai_log(4, "      ai_upgrade_units 8.0.3 %d %d %d\n", level, top, id);
            return true;
        }
    }
    ai_log(4, "      ai_upgrade_units 8.0.3 %d %d %d\n", level, top, id);
    if (ai_chance(0.2, "ai_upgrade_units two levels") && level + 1 < top && game_query.unit_can_upgrade(u)) {
        upgrade(u, 2);
        return true;
    }
    ai_log(4, "      ai_upgrade_units 8.0.5 %d %d %d\n", level, top, id);
    if (level + 2 < top && game_query.unit_can_upgrade(u)) {
        upgrade(u, 1);
        return true;
    }
    return false;
}

} // namespace

int ai_upgrade_units(int mode, int race) {
    int result = 0;
    ai_log(1, "Enter ai_upgrade_units %d %d\n", mode, race);
    guarded(8001, "ai_upgrade_unit", [&] {
        Player* p = player_of_race(race);
        if (!p || p->prestige <= RP_FLOOR) return;
        int upgrades = 0;
        // The next unit is taken before the actions: an upgrade replaces nothing in the list, but a
        // unit is never followed through a record that changed.
        for (Unit* u = p->units;;) {
            ai_log(1, "      ai_upgrade_units %d %d %d\n", mode, race, u ? u->id : 0);
            if (!u) break;
            Unit* next = u->next_of_player;
            if (in_mode(u, mode) && look_after(u, race)) ++upgrades;
            u = next;
            if (upgrades > MAX_UPGRADES || p->prestige <= WALK_FLOOR) break;
        }
        result = 1;
    });
    ai_log(1, "Exit ai_upgrade_units \n");
    return result;
}
