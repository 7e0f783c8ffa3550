/*
 * Picks the tech level at which a computer race buys a unit class, logs each purchase, and clears
 * the per-race class positions that the header keeps as shared state. The level comes from the
 * race's fixed tables, what it may buy at the moment and, for some races, a random draw.
 */
#include "ai/tech_level.h"

#include <algorithm>

#include "ai/ai_common.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

int ai_purch_reset() {
    std::fill(std::begin(ai_next_space_class), std::end(ai_next_space_class), 0);
    std::fill(std::begin(ai_next_ground_class), std::end(ai_next_ground_class), 0);
    return 0;
}

int ai_compute_tech_level(int ground, int race, int unit_class) {
    ai_log(1, "Enter ai_compute_tech_level %d %d %d\n", ground, race, unit_class);
    // A race or class outside the tables has no levels: as a class without types, level 1.
    const bool known =
        is_race(race) && unit_class >= 0 && unit_class < (ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT);
    int level = 1;
    if (known) {
        const TechRange& range = ground ? ground_tech_ranges[race][unit_class] : space_tech_ranges[race][unit_class];
        const int lowest = range.lowest;
        int best = game_query.max_tech_level(race, ground ? 1 : 0, unit_class);
        // The cap comes before the step down: with types at levels 1 to 4 and a permitted level of
        // 6, best becomes 4 and the level 3, not 4.
        if (range.highest < best) best = range.highest;
        level = best - 1 <= lowest ? lowest : best - 1;
        // By the trait table this holds for races 0, 3, 4 and 6. The draw is made even when the
        // level already equals best.
        if (ai_race_traits[race][0] >= 4 || ai_race_traits[race][5] >= 4) {
            if (ai_chance(0.9, "ai_compute_tech_level")) level = best;
        }
        // Catches a level outside 1..MAX_TECH_LEVEL; a lowest of 0 would become 1.
        if (level < 1 || level > MAX_TECH_LEVEL) level = std::clamp(lowest, 1, MAX_TECH_LEVEL);
    } else {
        report_exception(3700);
    }
    ai_log(1, "Exit ai_compute_tech_level %d %d %d\n", ground, race, unit_class);
    return level;
}

void ai_purchase_line(const UnitType& type, int price, bool to_debug_log) {
    const char* race = race_name(type.race);
    const char* name = type.ground ? ground_class_name(type.unit_class) : space_class_name(type.unit_class);
    // The flag alone is not enough, as the stream pointer may be null.
    if (game_state.combat_log_on == 1 && combat_log) {
        stream_printf(combat_log, "AI Purchase - %s %s for %d\n", race, name, price);
        combat_log->flush();
    }
    if (to_debug_log) ai_log(3, "AI Purchase - %s %s for %d\n", race, name, price);
}
