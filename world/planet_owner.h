// The one place where a planet changes owner: every rule that hands a planet to another race
// (conquest, a ground war that ends with one race left, a race's elimination) goes through it, so
// that `owner_race` and the players' planet lists never disagree.
#pragma once

#include "world/records.h"

// Takes the planet out of every player's planet list and, when the race has a player, puts it at
// the head of that player's list; `owner_race` becomes the race. A race outside 0..6 (or 7, no
// owner) is refused (false) and nothing changes; a planet that is not one of the planet records
// is refused too.
// A dock next to the planet that now serves another planet of its race moves its count there.
bool transfer_planet(MapRecord* planet, int race);

// Counts every planet's `space_docks` again from the docks on the space map, each for the planet
// it serves (GameQuery::space_dock_planet). Returns the number of docks that no planet borders.
int recount_space_docks();
