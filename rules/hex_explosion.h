// Hex explosions: the one routine that shows the loss of a unit on its hex (combat, bombardment,
// asteroids, ion storms) and then removes a destroyed unit or refreshes a survivor's strength
// label. Ground units share one explosion; space units explode in their race's own style. The
// animation is display only: it runs when the current view shows the unit's map and the hex can be
// seen there, and what happens to the unit never depends on it.
//
// The frames, the support-fire cursor and the presenting go through the map screen's port (without
// the map screen nothing is drawn) and the sounds through the sound system's port.
#pragma once

#include <cstdint>

#include "world/records.h"

struct ShapeFile;

// The explosion sets: the ground set and one per race, with their frame counts and the pixel
// offsets of the race sets. Filled by the first call of hex_explosion (any hex, negative to load
// only); a set that did not load stays null and its explosions are not animated.
constexpr const char* GROUND_EXPLOSION_SHAPES = "shapes\\t-exp.shp";
inline constexpr const char* RACE_EXPLOSION_SHAPES[NUM_RACES] = {
    "shapes\\cexp1.shp", "shapes\\dexp1.shp", "shapes\\fexp1.shp", "shapes\\hexp1.shp",
    "shapes\\kexp1.shp", "shapes\\sexp1.shp", "shapes\\xexp1.shp"};
inline constexpr int race_explosion_dx[NUM_RACES] = {-58, -49, -49, -64, -48, -61, -65};
inline constexpr int race_explosion_dy[NUM_RACES] = {-42, -28, -28, -25, -23, -38, -25};
constexpr int GROUND_EXPLOSION_FRAME_MS = 120;
constexpr int SPACE_EXPLOSION_FRAME_MS = 70;

inline ShapeFile* ground_explosion_shapes = nullptr;
inline int32_t ground_explosion_frames = 0;
inline ShapeFile* race_explosion_shapes[NUM_RACES] = {};
inline int32_t race_explosion_frames[NUM_RACES] = {};
inline int32_t explosion_shapes_loaded = 0;

// Explosion modes.
constexpr int EXPLODE_SHOWN = 0;     // shown without loss
constexpr int EXPLODE_DAMAGED = 1;   // the unit survives
constexpr int EXPLODE_DESTROYED = 2; // the unit is removed

// Shows the explosion on `hex` (normally the unit's hex) and applies the mode: 2 destroys the unit,
// 0 and 1 redraw the survivor's label with `remaining`. A negative hex only loads the shapes (on
// the first call) and returns. A null unit, a wrong tag, a unit without a map or a hex beyond its
// map is reported and nothing happens.
void hex_explosion(int hex, Unit* unit, int mode, int remaining);

// Loads the explosion sets now (again after unload_explosion_shapes).
void load_explosion_shapes();
// Frees the explosion sets (tests and shutdown); the next explosion loads them again.
void unload_explosion_shapes();
