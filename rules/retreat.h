// Retreat after a ground combat. When both units survive, a side left with one fit step, or one
// that broke under heavy losses, may fall back one hex away from a steady enemy; a routed unit
// (one that broke with eight or more losses) holds its hex. Space combat never causes a retreat.
#pragma once

#include "world/records.h"

struct CombatResult;

// The decision after a ground combat in which neither unit died: who is shaken or routed (the
// attacker draws first, and only a side with more than three losses draws), then at most one side
// falls back. Combat resolution calls it after every ground combat.
void combat_ground_retreat(CombatResult* result);
// Moves the unit to a free neighbouring hex farther from the enemy when there is one, else it
// stays (combat_no_retreat). Economic units never retreat.
void combat_retreat(Unit* unit, Unit* enemy);
// The unit stays where it is.
void combat_no_retreat(Unit* unit, Unit* enemy);
// The hex combat_retreat would move the unit to, or -1 when it stays.
int choose_retreat_hex(Unit* unit, Unit* enemy);
