// What the rules, the world and the screen registry ask of the screens: the landing screen's
// pictures of a landing, the purchase screen's start-up and the front-end screens themselves. Until the screens are
// built, the null port shows nothing; the rules make every change of the world themselves.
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
    // The landing screen's information on the unit under the pointer (null empties it).
    virtual void landing_show_unit_info(Unit* unit) {}
    // --- The unit information screen ----------------------------------------------------------
    // A map click on the unit information screen selected another unit of the player: show it.
    virtual void u_info_show_selected_unit(int hex, int own) {}
    // A map click on a planet hit a unit that cannot be selected: show it without selecting it.
    virtual void u_info_show_unit(Unit* unit, int own) {}
    // The prompt or a refusal on the landing screen's line (null empties it); 0 when the landing
    // screen is not shown, so that the caller puts the text on the message line instead.
    virtual int landing_show_prompt(const char* text) { return 0; }
    // Redraws the cargo grid, the statistics and the capacity line from the landing's cargo list.
    virtual void landing_refresh_cargo() {}
    // Forgets what the landing screen shows (the landing ended).
    virtual void landing_reset() {}
    // Shows a space transport's cargo on the landing screen, without a planet; leaving it returns
    // to the unit information screen.
    virtual void landing_open_cargo_view(Unit* transport) {}

    // --- Start-up -----------------------------------------------------------------------------
    // Puts the screens this subsystem builds (title, films, backdrop, battles, orders, turn
    // summary) in place of the registry's plain ones and builds their controls. The null port
    // keeps the plain screens.
    virtual void create_front_end_screens() {}
    // The purchase screen's tech levels.
    virtual void purch_init_levels() {}
    // A left click on a map hex while the purchase screen is shown: buys the selected unit there.
    virtual void purchase_attempt(int hex) {}
    // Builds the random war of the game state's war set-up (a network war's start on every machine).
    // Builds the war of the set-up; -1 when it cannot be built (the set-up screen then says why).
    virtual int start_war() { return 0; }
    // A race slot of the network session changed: the race-slot screen shows it while it is shown.
    virtual void net_slot_update(int row, const char* name, int human, int in_use, int editable) {}
    // What the race-slot screen's help line says changed (players in the session, a refusal).
    virtual void net_status_update() {}
    // A chat line received from the player of `race`: the chat screen's history keeps it.
    virtual void chat_add_received(int race, const char* text) {}
};

inline PortSlot<ScreensPort> screens_slot;
inline ScreensPort& screens_port() {
    return screens_slot.get();
}
