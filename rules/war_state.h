// Small shared pieces of the world's state of war and trade: the ground-war state of a planet,
// marking a map's units as spotted, the income of a merchant that reaches a planet and the copy
// of the viewer's visible hexes.
#pragma once

#include "world/hex_set.h"
#include "world/records.h"

// From the races present on the planet: one (or none) owns it in peace; two are at ground war,
// the invader chosen among them. Sets the planet's marker on the space view.
void update_planet_war_state(MapRecord* planet);
// Every unit of the map is marked spotted ('X') by the race.
void mark_map_units_spotted(int race, MapRecord* map);
// The world's part of a space unit reconnoitring the planet next to its hex: every unit on that
// planet is marked spotted by the unit's race. Every machine of a network game runs it for the
// same unit. Returns the planet, or null (reported) when the unit is not a live space unit or no
// planet lies next to it.
MapRecord* recon_planet(Unit* unit);
// A merchant next to a planet of its own race that it did not visit last earns its owner RP for
// the distance travelled since its previous planet.
void merchant_arrival_income(Unit* unit);
// Copies the set into game_state.saved_visibility (allocated on first use).
void copy_viewer_visible_set(const HexSet* set);
