// What a machine may show while its player waits for another machine's side in a network game:
// the map as that player's race sees it. Another race's units outside the race's sight, the other
// side's reach and a selection the race cannot see are left out of every drawing and field, whatever
// the replayed actions set on the views (they set the side on turn's picture, which the rules use).
// Nothing here changes the world.
#pragma once

#include "world/records.h"

struct tactical_map;

// The race of the player at this machine while it waits for another machine's side; -1 when this
// machine's side plays, outside a network game, and on a machine that plays no race (a watcher may
// see every side).
int waiting_viewer_race();
// Takes the waiting race's sight afresh (or forgets it when this machine does not wait); the
// drawing of a whole view calls it once, the single cells drawn after it use what it took.
void refresh_waiting_sight();
// Whether the waiting race sees a hex of a map (every hex of a planet, its own units' hexes, the
// hexes of its sight where a Subether Ship is detected); true when this machine does not wait.
// With `fresh` the sight is taken afresh first.
bool waiting_viewer_sees(const MapRecord* map, int hex, bool fresh);
// Leaves out of a view's cell what the waiting race must not see: the units of a space hex it does
// not see, the reach of the other side's selection, and the selection's outline on such a hex.
void mask_waiting_cell(tactical_map* view, int i);
