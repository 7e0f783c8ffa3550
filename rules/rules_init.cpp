#include "rules/rules_init.h"

#include "rules/combat.h"
#include "rules/movement.h"
#include "rules/turn_control.h"
#include "shell/services.h"

void rules_init() {
    service_hooks.turn_control = turn_control_step;
    // The world's queries ask the movement rules whether a route exists and a unit can move.
    install_movement_query_hooks();
    install_combat_hooks();
}
