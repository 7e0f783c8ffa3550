// What the rules and the world ask of the screens: the landing screen's pictures of a landing, and
// the purchase screen's start-up. Until the screens are built, the null port shows nothing; the
// rules make every change of the world themselves.
#pragma once

#include "shell/port.h"

struct MapRecord;
struct Unit;

class ScreensPort {
public:
    virtual ~ScreensPort() = default;

    // --- The landing screen -------------------------------------------------------------------
    virtual void landing_set_race_icon(Unit* transport) {}
    virtual void landing_set_transport(Unit* transport) {}
    virtual void landing_set_planet(MapRecord* planet) {}
    virtual void enter_landing_screen() {}
    // The pictures of a computer player's landing (shown: on this machine's screen).
    virtual void ai_transport_land(Unit* transport, MapRecord* planet, int hex, int shown) {}
    virtual void ai_transport_load(Unit* unit, int shown) {}
    virtual void ai_transport_unload(Unit* unit, int hex, int shown) {}
    virtual void launch_ai_transport(int shown) {}
    // The view of a shown landing.
    virtual void show_landing_view(MapRecord* planet, int hex) {}

    // --- Start-up -----------------------------------------------------------------------------
    // The purchase screen's tech levels.
    virtual void purch_init_levels() {}
    // Builds the random war of the game state's war set-up (a network war's start on every machine).
    virtual void start_war() {}
};

inline PortSlot<ScreensPort> screens_slot;
inline ScreensPort& screens_port() {
    return screens_slot.get();
}
