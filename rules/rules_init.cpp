#include "rules/rules_init.h"

#include "rules/asteroids.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/diplomacy.h"
#include "rules/ground_war.h"
#include "rules/hex_explosion.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "rules/placement.h"
#include "rules/retreat.h"
#include "rules/supply.h"
#include "rules/support_fire.h"
#include "rules/victory.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "rules/world_reset.h"
#include "world/startup_data.h"

void rules_init() {
    install_combat_hooks();
    install_visibility_hooks();
    install_retreat_hooks();
    install_attack_display_hooks();
    install_support_fire_hooks();
    install_war_state_hooks();
    install_placement_hooks();
    install_supply_hooks();
    install_ground_war_hooks();
    install_hex_explosion_hooks();
}
