// Small map-screen commands shared by the command panel, the network handler's replay and the
// map input: reconnoitring a planet from space and opening its terrain view, selecting a unit
// again after that view, and selecting a transport while more transports land. The world's part of
// reconnoitring (the planet's units spotted) is the rules' and runs on every machine; what is
// shown here stays on this machine.
#pragma once

struct Unit;

// The selected space unit reconnoitres the planet next to it; with open_view the planet's map is
// then shown (the planet-terrain view). 1 when it reconnoitred.
int act_recon(int open_view);
// Selects the unit again and shows it as selected.
void act_reselect_unit(Unit* unit);
// Selects a transport that can still move and centres the view on it unless it is on screen.
void act_select_transport_for_gw(Unit* unit);

// Installs the planet-terrain view behind the command panel.
void install_map_commands();
