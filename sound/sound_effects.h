// The sounds of game events: which sound id a click, a purchase, a move, an explosion, a shot or
// a nuclear detonation plays, from the unit's race, space or ground kind, class and, for foot
// units, the terrain of its hex. Combat sounds carry a rising priority, so that later shots of a
// combat displace earlier ones, and the weapon sounds wait for their sound to end.
#pragma once

#include <cstdint>

struct Unit;

// Set to 60 at the start of a combat's explosions, raised by one before each combat sound.
inline int32_t combat_sound_priority = 0;

void sound_click();
void sound_dismiss();
void sound_purchase();
void sound_nuke();
void sound_cut_off();
void sound_unit_move(Unit* unit);
void sound_reset_priority();
void sound_explosion(Unit* unit);
void sound_missile_fire(Unit* unit);
void sound_beam_fire(Unit* unit);
void sound_ground_fire(Unit* firing, Unit* target);

// The sound id an event would play, -1 for none (the choice alone; no flags are tested).
int unit_move_sound(const Unit* unit);
int explosion_sound(const Unit* unit);
int ground_fire_sound(const Unit* firing, const Unit* target);
