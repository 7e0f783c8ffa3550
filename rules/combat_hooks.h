// What combat resolution uses of modules that are built elsewhere: the explosions on the map, the
// sounds of fire, diplomacy, the map view's cells and the retreat after a ground combat. Each
// entry is a plain function pointer filled in at start-up by the module that provides it; a null
// entry gives the least answer noted beside it, so that combat works (and is tested) on its own.
#pragma once

#include "world/records.h"

struct CombatHooks {
    // The explosion on a hex; mode 2 destroys the unit. Null: no animation, and mode 2 destroys the
    // unit as a combat loss (destroy_unit).
    void (*hex_explosion)(int hex, Unit* unit, int mode, int remaining) = nullptr;
    // Sounds. Null: silent.
    void (*sound_reset_priority)() = nullptr;
    void (*sound_choose_bank)(int ground, int race_a, int race_b) = nullptr;
    void (*sound_ground_fire)(Unit* firing, Unit* target) = nullptr;
    void (*sound_missile_fire)(Unit* firing) = nullptr;
    void (*sound_beam_fire)(Unit* firing) = nullptr;
    // Diplomacy: the attitude of race a towards race b after a fight. Null: unchanged.
    void (*adjust_diplom)(int race_a, int race_b, int threat, int attitude) = nullptr;
    // Redraws and presents the two cells of a shown combat (with the support-fire cursor). Null:
    // nothing drawn.
    void (*show_combat_cells)(Unit* attacker, Unit* defender) = nullptr;
    // The loser's retreat after a ground combat with both units alive. Null: nobody retreats.
    void (*ground_retreat)(struct CombatResult* result) = nullptr;
    // Ground combat (kind 1). Null: refused, no combat.
    int (*combat_g)(Unit* attacker, Unit* defender, struct CombatResult* result, int no_return_fire) = nullptr;
    // The main screen, for the prediction under the pointer: whether the main map screen is the
    // current screen (null: it is not, and nothing is predicted), the fuel, ammunition and
    // experience gauges, and the expected losses ("Attk:%d Dfnd:%d"). Null: nothing shown.
    int (*main_screen_current)() = nullptr;
    void (*mainscr_set_gauges)(int fuel, int ammo, int experience) = nullptr;
    void (*mainscr_set_combat_odds)(int attacker, int defender, int flag) = nullptr;
};
inline CombatHooks combat_hooks;
