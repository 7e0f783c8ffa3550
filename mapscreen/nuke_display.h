// The Neutron Bomb's detonation as the map view shows it: the blast's frames played over the hex,
// then the cells it covered drawn again. Display only; the blast itself is the rules' work.
#pragma once

#include "rules/unit_actions.h"

struct MapRecord;

// Plays the blast over the hex of the shown map, then redraws the area around it, the cursor and
// the selected cell. Nothing when the map's view is not the one shown or the hex is off the map.
void play_nuke_detonation(MapRecord* map, int hex);
