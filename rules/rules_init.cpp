#include "rules/rules_init.h"

#include "rules/turn_control.h"
#include "shell/services.h"

void rules_init() {
    service_hooks.turn_control = turn_control_step;
}
