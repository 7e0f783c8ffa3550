/*
 * Runs a purchase for a computer player and works out from its effects whether it took place.
 * ai_build_unit notes the player's prestige before the action, then compares it afterwards and
 * looks at the target hex for a unit of the type. A purchase recognised by either sign goes into
 * the shared per-race counts.
 */
#include "ai/ai_stats.h"

#include "ai/ai_common.h"
#include "rules/unit_actions.h"
#include "world/unit_utils.h"

void ai_reset_stats() {
    for (AiRaceStats& s : ai_race_stats)
        s = AiRaceStats{};
}

bool ai_build_unit(int player, int type_index, int hex, MapRecord* map) {
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS || type_index < 0 || type_index >= unit_type_count)
        return false;
    const int before = players[player].prestige;
    {
        AiDrawScope scope("build_unit");
        unit_actions.build_unit(player, type_index, hex, map);
    }
    // A purchase the rules refused costs nothing; a free type is counted when it was placed.
    const UnitType& type = unit_types[type_index];
    const bool placed = map && map->hexes && hex >= 0 && hex <= map->last_hex &&
                        ((map->hexes[hex].lower_unit && map->hexes[hex].lower_unit->type == &type) ||
                         (map->hexes[hex].upper_unit && map->hexes[hex].upper_unit->type == &type));
    const bool bought = players[player].prestige < before || placed;
    // The count goes to the race of the unit type, not of the player; the check is needed because
    // that race indexes the array.
    if (bought && is_race(type.race))
        (type.ground ? ai_race_stats[type.race].ground_bought : ai_race_stats[type.race].space_bought) += 1;
    return bought;
}
