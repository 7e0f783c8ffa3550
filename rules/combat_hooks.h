// What combat resolution uses of other rule modules through entries that the tests replace or leave
// out: the explosion on a hex, the retreat after a ground combat and ground combat itself. Each
// entry is a plain function pointer filled in at start-up by the module that provides it; a null
// entry gives the least answer noted beside it, so that combat works (and is tested) on its own. The sounds and the main screen's
// fields are reached through their ports (shell/sound_port.h, shell/map_screen_port.h).
#pragma once

#include "world/records.h"

struct CombatHooks {
    // The explosion on a hex; mode 2 destroys the unit. Null: no animation, and mode 2 destroys the
    // unit as a combat loss (destroy_unit).
    void (*hex_explosion)(int hex, Unit* unit, int mode, int remaining) = nullptr;
    // The loser's retreat after a ground combat with both units alive. Null: nobody retreats.
    void (*ground_retreat)(struct CombatResult* result) = nullptr;
    // Ground combat (kind 1). Null: refused, no combat.
    int (*combat_g)(Unit* attacker, Unit* defender, struct CombatResult* result, int no_return_fire) = nullptr;
};
inline CombatHooks combat_hooks;
