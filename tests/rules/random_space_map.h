// A random space map for the movement searches' differential tests: terrain drawn per hex
// (nebulae, clouds, rifts, asteroid fields, planets), explored and visible hexes for race 0, and
// a few black holes with their rings, on a map of the given size with players for races 0 and 1.
#pragma once

#include <random>

#include "tests/support/world_builder.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/records.h"

namespace test {

inline MapRecord& random_space_map(WorldBuilder& world, std::mt19937& rng, int size) {
    static constexpr uint32_t terrain[] = {0, 0, 0, 0, 0, HF_NEBULA, HF_CLOUD, HF_RIFT, HF_ASTEROID, HF_PLANET};
    MapRecord& s = world.space(size, size);
    world.player(0);
    world.player(1);
    for (int h = 0; h <= s.last_hex; ++h) {
        s.hexes[h].hex_flags |= terrain[rng() % 10];
        if (rng() % 4) s.hexes[h].explored |= 1u;
        if (rng() % 2) hexset_set(h + 1, s.visible_set);
    }
    // A black hole takes its hex alone; its neighbours form the ring.
    for (int b = 0; b < 1 + size / 20; ++b) {
        const int hex = static_cast<int>(rng() % (s.last_hex + 1));
        s.hexes[hex].hex_flags = HF_BLACK_HOLE | (s.hexes[hex].hex_flags & ~(HF_PLANET | HF_NEAR_BLACK_HOLE));
        int32_t nb[6];
        bordered_neighbours(s.width, s.height, hex, nb);
        for (int x : nb)
            if (x >= 0 && !(s.hexes[x].hex_flags & HF_BLACK_HOLE)) s.hexes[x].hex_flags |= HF_NEAR_BLACK_HOLE;
    }
    return s;
}

} // namespace test
