// The target choice in space and the attack itself. The choice is not made yet: it chooses no
// target, so the attack steps of the space war make no attack.
#include "ai/space_war.h"
#include "rules/unit_actions.h"
#include "world/game_state.h"

int ai_who_to_attack_space(int, Unit*, int, const AiUnitList&, int* index) {
    if (index) *index = -1;
    return 0;
}

int do_ai_attack(Unit* attacker, Unit* target, int, CombatResult*) {
    if (!attacker || !target || game_state.selected_unit != attacker) return 0;
    AiDrawScope scope("do_ai_attack");
    const int ammo = attacker->ammo;
    unit_actions.do_combat(attacker, target);
    return attacker->ammo != ammo;
}
