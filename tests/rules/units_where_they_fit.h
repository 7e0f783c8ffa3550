// Random worlds for the rule tests scatter units over random hexes. create_unit refuses, and
// reports, a unit whose slot is taken or a Military Complex without the two free neighbours it
// also covers; these helpers place a unit only where it fits, so that building a random world asks
// the product for nothing it refuses and the reports a test sees are its own.
#pragma once

#include "tests/support/world_builder.h"
#include "world/hex_geometry.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace test {

// Whether create_unit takes a unit of the type on the hex: the hex on the map, its slot free (the
// upper one for a skimmer, the lower one for every other unit) and, for a Military Complex, the
// upper-right and lower-right neighbours on the map without a lower unit.
inline bool unit_fits(const MapRecord& map, int hex, const UnitType* type) {
    if (!type || hex < 0 || hex > map.last_hex) return false;
    const HexState& h = map.hexes[hex];
    if (is_skimmer_type(type) ? h.upper_unit : h.lower_unit) return false;
    if (type->ground && type->unit_class == GROUND_CLASS_MILITARY_COMPLEX) {
        int32_t n[6];
        bordered_neighbours(map.width, map.height, hex, n);
        for (int slot : {SLOT_UPPER_RIGHT, SLOT_LOWER_RIGHT})
            if (n[slot] < 0 || map.hexes[n[slot]].lower_unit) return false;
    }
    return true;
}

// A unit made by create_unit where it fits; null, with nothing asked of the product, where not.
inline Unit* unit_where_it_fits(WorldBuilder& world, MapRecord& map, int hex, int race, bool ground, int unit_class,
                                int level = 1) {
    const int type = WorldBuilder::type_index(race, ground, unit_class, level);
    if (type < 0 || type >= unit_type_count || !unit_fits(map, hex, &unit_types[type])) return nullptr;
    return world.unit(map, hex, race, ground, unit_class, level);
}

} // namespace test
