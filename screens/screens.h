// The screens subsystem's port: what the lower layers and the screen registry ask of the screens.
#pragma once

#include "shell/screens_port.h"

// Implements the port so that callers can reach the screens through ScreensPort without including
// the screens' own headers. It declares no data: what it acts on lives in the screen objects and
// behind the free functions.
class Screens : public ScreensPort {
public:
    void create_front_end_screens() override;
    int start_war() override;
    void purch_init_levels() override;
    // This call and the two unit info calls below return nothing, so a caller can't tell when one
    // was dropped because its screen wasn't current.
    void purchase_attempt(int hex) override;
    void u_info_show_selected_unit(int hex, int own) override;
    void u_info_show_unit(Unit* unit, int own) override;

    void landing_set_race_icon(Unit* transport) override;
    void landing_set_transport(Unit* transport) override;
    void landing_set_planet(MapRecord* planet) override;
    void enter_landing_screen() override;
    void ai_transport_land(Unit* transport, MapRecord* planet, int hex, int shown) override;
    void ai_transport_load(Unit* unit, int shown) override;
    void ai_transport_unload(Unit* unit, int hex, int shown) override;
    void launch_ai_transport(int shown) override;
    void show_landing_view(MapRecord* planet, int hex) override;
    void landing_show_unit_info(Unit* unit) override;
    int landing_show_prompt(const char* text) override;
    void landing_refresh_cargo() override;
    void landing_reset() override;
    void landing_open_cargo_view(Unit* transport) override;
    // Ignored while the slot screen isn't current, and not kept for later.
    void net_slot_update(int row, const char* name, int human, int in_use, int editable) override;
    void net_status_update() override;
    void chat_add_received(int race, const char* text) override;
};

// The one instance the program installs.
Screens& screens_subsystem();
