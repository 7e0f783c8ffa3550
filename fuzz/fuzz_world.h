// For fuzz targets that need a small world of their own: a map record with its hexes and view,
// a unit record placed on a map (or carried), and a unit type of the kit by kind and race.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

#include "world/heap.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_types.h"
#include "world/world_builder.h"

namespace fuzz {

// The first kit type of the race on the ground or in space (with `carrier`, one that carries
// units); a kit without one stops the target, as nothing it then tries would mean anything.
inline UnitType* kit_type(bool ground, int race, bool carrier = false) {
    for (int i = 0; i < unit_type_count; ++i) {
        UnitType& t = unit_types[i];
        if ((t.ground != 0) == ground && t.race == race && (!carrier || t.capacity > 0)) return &t;
    }
    std::fprintf(stderr, "fuzz: the kit has no %s type of race %d\n", ground ? "ground" : "space", race);
    std::abort();
}

// A map of width x height hexes (index -1 = space) with its view and the given grid frame, no
// owner, the turn order of two players.
inline void make_map(MapRecord& m, int index, int width, int height, int grid) {
    m.magic = MAP_MAGIC;
    m.index = index;
    m.width = width;
    m.height = height;
    m.last_hex = width * height - 1;
    m.owner_race = RACE_NONE;
    m.invader_race = -1;
    m.terrain = 1;
    m.name = copy_text(index < 0 ? "Space" : "Rock");
    m.hexes = static_cast<HexState*>(mem_alloc(sizeof(HexState) * static_cast<size_t>(width * height)));
    m.view = create_map_view(width, height);
    set_up_map_view(m.view, grid);
    for (int h = 0; h <= m.last_hex; ++h) {
        HexState* x = new (&m.hexes[h]) HexState{};
        x->view = m.view;
        x->column = h / height;
        x->row = h % height;
    }
    for (int p = 0; p < 2; ++p)
        m.turn_order[p] = p;
}

// A unit of the owner at full strength in the hex's lower slot of the map, or carried (no map).
inline Unit* make_unit(MapRecord* map, int hex, UnitType* type, int owner, int id) {
    Unit* u = take_unit_record();
    u->magic = UNIT_MAGIC;
    u->id = id;
    u->type = type;
    u->map = map;
    u->view = map ? map->view : nullptr;
    u->hex = map ? hex : -1;
    u->owner = owner;
    u->strength = 10;
    u->next_of_player = players[owner].units;
    players[owner].units = u;
    if (map) {
        u->next_on_map = map->units;
        map->units = u;
        map->hexes[hex].lower_unit = u;
    }
    return u;
}

} // namespace fuzz
