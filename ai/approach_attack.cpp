#include "ai/approach_attack.h"

#include "ai/guarded_move.h"
#include "ai/nearest.h"
#include "ai/space_war.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

int ai_approach_and_attack(Unit* unit, int race, int unit_class, int slot, const AiHexList& candidates) {
    // Each bad argument is reported; there is then nothing sound to move or to attack with.
    bool sound = true;
    auto refuse = [&](int code) {
        report_exception(code);
        sound = false;
    };
    if (slot != 0 && slot != 1) refuse(1944);
    if (!unit) refuse(1943);
    if (unit && !ai_tagged(unit)) refuse(1942);
    if (!is_race(race)) refuse(1941);
    int result = 0;
    int target_hex = -1;
    int next_to = -1;
    if (sound && ai_unit_on_map(unit) &&
        find_nearest_unittype(unit->map, race, -1, unit_class, unit->hex, &target_hex, 0) &&
        hex_distance(unit->map, unit->hex, target_hex) <= unit->fuel &&
        ai_move_nextto(unit, unit, target_hex, &next_to, candidates, 2)) {
        if (next_to != unit->hex) ai_guarded_move(unit, next_to, __FILE__, __LINE__);
        Unit* target = nullptr;
        unit_in_hex_slot(target_hex, &target, unit->map, slot);
        CombatResult local{};
        // Only an attack that took place counts: a target gone from the slot is no success.
        if (target) result = do_ai_attack(unit, target, slot, &local) ? 1 : 0;
    }
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    return result;
}
