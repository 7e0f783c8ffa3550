// City capture during a ground war: a city entered by an enemy unit changes hands with the
// economic units around it and every economic unit chained to them, except the part of the chain
// that still touches a city of another race. Also names the invader of a planet.
#pragma once

#include "world/records.h"

// The most units one capture gathers by spreading along the chain.
constexpr int CAPTURE_LIST_LIMIT = 299;

// Sets the planet's invader_race to the race of the first unit of another race than the owner,
// else of the first city of another race. With neither it reports and leaves invader_race as it
// was; returns the invader chosen, or -1.
int choose_invader(MapRecord* planet);
// The city on the hex of the current planet passes to the race, with the economic units that
// defect with it; unless `silent`, a message says so.
void takeover_city(int hex, int race, int silent);
// When the owner has no fighting ground unit left on the planet (or is neutral), every city of
// another race than `race` passes to `race`, silently.
void capture_all_cities(MapRecord* planet, int race);
// The economic units that change sides with the city captured on the hex.
void defect_cut_off_units(int hex, int race);
// The economic units in the lower slots within two hexes of the hex go to the race and are written
// to `out` (room for CAPTURE_LIST_LIMIT + 1); returns how many.
int collect_econ_near_hex(int hex, MapRecord* planet, int race, Unit* out[]);
// Moves one economic unit to the race's player with the race's type of the same class and tech
// level. Returns 1 when the unit is of the race afterwards; 0 (reported, unit unchanged) when the
// race has no such type or the arguments are bad.
int change_unit_race(Unit* unit, int race);

// The codes reported when the race's type for the unit is missing or does not match (no type of
// the class and level, not economic, another class, another tech level). A conquest reports its own.
struct RaceChangeCodes {
    int no_type = 3284;
    int not_econ = 3285;
    int other_class = 3286;
    int other_level = 3287;
};
int change_unit_race(Unit* unit, int race, const RaceChangeCodes& codes);
