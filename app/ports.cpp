/*
 * Binds one slot per subsystem to the object that the subsystem's accessor returns, so that code
 * below reaches it through the slot. The same seven slots are filled, emptied and reported on
 * here, so a new port needs a line in all three functions. install_ports has to run before
 * create_screens, which calls the screens port.
 */
#include "app/ports.h"

#include "ai/turn_driver.h"
#include "mapscreen/map_screen.h"
#include "net/net_port_impl.h"
#include "planetai/planet_war.h"
#include "rules/rules_engine.h"
#include "screens/screens.h"
#include "shell/ai_port.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/rules_port.h"
#include "shell/screens_port.h"
#include "shell/sound_port.h"
#include "sound/game_sound.h"

void install_ports() {
    rules_slot.install(&rules_engine());
    ai_slot.install(&computer_players());
    sound_slot.install(&game_sound());
    screens_slot.install(&screens_subsystem());
    map_screen_slot.install(&map_screen());
    net_slot.install(&mpp_net_port());
    planetary_ai_slot.install(&planet_war_ai());
}

void uninstall_ports() {
    map_screen_slot.install(nullptr);
    screens_slot.install(nullptr);
    ai_slot.install(nullptr);
    net_slot.install(nullptr);
    sound_slot.install(nullptr);
    rules_slot.install(nullptr);
    planetary_ai_slot.install(nullptr);
}

std::vector<PortWiring> port_wiring() {
    // Read from the slots at the moment of the call: after uninstall_ports each entry says false.
    return {
        {"MapScreenPort", !map_screen_slot.is_null()},
        {"ScreensPort", !screens_slot.is_null()},
        {"AiPort", !ai_slot.is_null()},
        {"NetPort", !net_slot.is_null()},
        {"SoundPort", !sound_slot.is_null()},
        {"RulesPort", !rules_slot.is_null()},
        {"PlanetaryAi", !planetary_ai_slot.is_null()},
    };
}
