/*
 * Draws chances under a named decision, decides whether a unit record can still be used, and
 * writes trace lines. Both chance functions end in one random_chance call made while an
 * AiDrawScope holds the caller's name. The unit checks build up from tag and type, through live
 * state, to a hex within the map.
 */
#include "ai/ai_common.h"

#include <cstdarg>

#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "world/random.h"
#include "world/unit_utils.h"

int ai_chance(double p, const char* site) {
    AiDrawScope scope(site);
    return random_chance(p) != 0.0 ? 1 : 0;
}

int ai_chance_percent(int percent, const char* site) {
    return ai_chance(static_cast<double>(percent) / 100.0, site);
}

Unit* AiUnitRef::get() const {
    if (!unit || unit->magic != UNIT_MAGIC || unit->id != id || !is_live_unit(unit)) return nullptr;
    return unit;
}

bool ai_tagged(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type;
}

bool ai_unit_on_map(const Unit* unit) {
    return ai_tagged(unit) && is_live_unit(unit) && unit->map && unit->map->hexes && unit->hex >= 0 &&
           unit->hex <= unit->map->last_hex;
}

void ai_log(int level, const char* format, ...) {
    // Tested before the arguments are formatted, so a line above the current level costs almost
    // nothing.
    if (game_state.log_level < level || !debug_log) return;
    va_list args;
    va_start(args, format);
    debug_log->vprintf(format, args);
    va_end(args);
    debug_log->flush();
}

int ai_map_number(const MapRecord* map) {
    // A null map gives -1 too, so a caller may trace its map before checking it.
    if (!map || map == &space_map) return -1;
    return map->index;
}
