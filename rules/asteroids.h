// Asteroid fields: every asteroid field of the space map hides one content dealt out when a world is
// built (nothing, a resource that pays RP, or a hazard). A space unit on or next to a field may
// explore it: the content pays or costs RP, halves the unit's fuel, blows up under it, or hides a
// hostile ship that attacks; then the unit's move ends.
//
// Outcomes depend on world state and the counted generator only; what one machine shows (whether a
// hex is visible to its player) decides only messages, sounds, pictures and pauses.
#pragma once

#include <cstdint>
#include <string>

#include "world/records.h"

// The template table: ASTEROID_TEMPLATE_COUNT templates, then an end record whose copy_count is -1.
constexpr int ASTEROID_TEMPLATE_COUNT = 20;
// Template 0 is the empty asteroid.
constexpr int ASTEROID_EMPTY_TEMPLATE = 0;
// Longest list of resource or hazard templates while dealing.
constexpr int ASTEROID_LIST_MAX = 100;
// Room for one formatted asteroid message, the terminator included.
constexpr int ASTEROID_MESSAGE_SIZE = 256;

// Hazard bits of a content, resolved in this order.
constexpr int32_t AH_FUEL = 0x1;        // the unit's fuel is halved
constexpr int32_t AH_HIDDEN_SHIP = 0x2; // a hidden hostile ship attacks the unit
constexpr int32_t AH_EXPLODES = 0x4;    // the asteroid explodes
constexpr int32_t AH_BREAKS_APART = 0x8;

// Sound ids of the discoveries (volume 64, pan 64, no cut, priority 50).
constexpr int ASTEROID_SOUND_RP_GAINED = 84; // a mined deposit
constexpr int ASTEROID_SOUND_RP_LOST = 85;   // a contamination
constexpr int ASTEROID_SOUND_ANCIENT = 86;   // an ancient find
constexpr int ASTEROID_SOUND_SHIP = 88;      // the hidden ship shows itself

// The contents every asteroid receives a copy of. copy_count counts the copies dealt in the world
// being built (reset each time contents are dealt); template_index is set when dealing starts.
extern AsteroidContent asteroid_templates[ASTEROID_TEMPLATE_COUNT + 1];

// Deals a content to every asteroid field of the space map (asteroid_hexes): a quarter empty, half
// resources, a quarter hazards, the rest rolled; in an order shuffled with the counted generator.
// The template counts start afresh, so that every world built deals alike from the same seed.
// Called by the world builder once the maps are read.
void distribute_asteroid_contents();

// The asteroid field at the space hex, or else the first of its six neighbours (in neighbour slot
// order) that is one; its hex goes to `asteroid_hex` (when given). Null when none, when the current
// map is not the space map (866) or the hex is outside the map (857); an asteroid hex without
// content reports 803.
AsteroidContent* find_asteroid_near_hex(int space_hex, int* asteroid_hex);

// The selected unit explores the asteroid field on or next to its hex.
void explore_asteroid(Unit* unit);
// Why explore_asteroid would refuse the unit, taken as the selected unit: the number it reports, or
// 0 when an asteroid field next to the unit can be explored. Changes nothing.
int exploration_refusal(const Unit* unit);

// The message of a content: "title ... text", or the text alone for a content without title; the
// text is the first-exploration text, or the repeat text once someone explored it. `size` bytes at
// most, the terminator included.
void format_asteroid_message(const AsteroidContent* content, char* out, int size = ASTEROID_MESSAGE_SIZE);
// The text with every "<race>" replaced by the singular name of the content's first explorer.
std::string replace_race_tag(const std::string& text, const AsteroidContent* content);
// The text with every "<rp>" replaced by the value.
std::string replace_rp_tag(const std::string& text, int value);
// The lowest race of explored_by; -1 (reported 807, 808) when no race has explored it.
int first_explorer_race(const AsteroidContent* content);

// The asteroid explodes under the unit: 1 when the unit was destroyed.
int asteroid_blast(int asteroid_hex, AsteroidContent* content, Unit* unit);
// The hidden ship next to the asteroid attacks the unit: 1 when the unit was destroyed (0 also when
// there is no room for the ship).
int hidden_ship_attack(int asteroid_hex, Unit* unit);
// The hex the hidden ship comes out at: the first neighbour of the asteroid (in slot order) with a
// free lower slot that also neighbours the unit's hex; -1 when none.
int find_ship_hex(int asteroid_hex, Unit* unit);
// Takes the asteroid field off the map: the hex's flag and content, the cell's overlay, the asteroid
// list; the content record is freed.
void remove_asteroid(int asteroid_hex, AsteroidContent* content);
