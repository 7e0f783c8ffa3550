// Hazards of open space at the end of a player's space turn: ion storms, which hit a random
// stretch of clear space with beam damage, and black holes, which pull in units that stay next to
// them until their fuel runs out. A storm exists only for its strike; nothing of it is stored.
//
// Lockstep: where a storm strikes and whom it hurts is decided from world state only (the counted
// generator and the space map), so every machine of a network game gets the same result. What one
// machine's player can see decides only whether the storm, the explosions and the pull are
// animated there.
#pragma once

#include <cstdint>

#include "world/records.h"

struct ShapeFile;

constexpr const char* IONSTORM_SHAPES = "shapes\\ionstorm.shp";
// The storm frames are drawn at this offset from the storm cell's corner.
constexpr int IONSTORM_DX = -20;
constexpr int IONSTORM_DY = -30;
constexpr int IONSTORM_FRAME_MS = 120;
// The sounds of a storm and of a pull.
constexpr int IONSTORM_SOUND = 77;
constexpr int HAZARD_PULL_SOUND = 78;
// How many hexes pick_ion_storm_hex draws before it gives up on a map without clear space.
constexpr int ION_STORM_PICK_ATTEMPTS = 1000;
// A storm fires like a beam weapon of this attack and experience.
constexpr int ION_STORM_ATTACK = 4;
constexpr int ION_STORM_EXPERIENCE = 1;

inline ShapeFile* ionstorm_shapes = nullptr;
inline int32_t ionstorm_frame_count = 0;

// Loads "shapes\ionstorm.shp" through the shape cache and remembers its frame count.
void load_ionstorm_shapes();
// Rolls for up to two storms (one chance in nine, then five in 101) and strikes them; pauses after
// a storm that struck. The current map must be the space map.
void ion_storm_events();
// Draws hexes of the space map until one whose own hex and six neighbours are all clear space
// inside the playing area; -1 when none is found within ION_STORM_PICK_ATTEMPTS draws.
int pick_ion_storm_hex();
// Strikes the storm hex: the animation when it can be seen, then the damage to the units in the
// hex and its six neighbours. 0 struck, -1 not struck (a hex not on the space map).
int ion_storm_strike(int hex);
// The storm's beam damage to the unit in the hex's lower slot; a unit brought to no strength dies.
void ion_storm_damage(int hex);
// Pulls the unit into the black hole at hazard_hex (shown as a spiral when it can be seen) and
// destroys it.
void pull_unit_into_hazard(Unit* unit, int hazard_hex);
