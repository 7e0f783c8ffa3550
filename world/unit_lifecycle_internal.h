// What the parts of the unit lifecycle (creating and removing units, transport, the hex slots,
// cities) share: the constants and small helpers of unit_lifecycle.cpp, unit_transport.cpp,
// unit_slots.cpp and cities.cpp. Not for other modules.
#pragma once

#include "world/unit_lifecycle.h"

#include <cstdio>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/rules_port.h"
#include "shell/screen.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace unit_lifecycle_internal {

// The command panel's main menu.
constexpr int MAIN_MENU_MODE = 1;
constexpr int GROUND_CLASS_TECH_FACILITY = 22;
constexpr int LIST_STEP_LIMIT = 10000;
constexpr int ELIMINATION_TEXT_SIZE = 200;

inline bool in_map(const MapRecord* map, int hex) {
    return map && map->hexes && map->height > 0 && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

inline bool is_econ(const Unit* u) {
    return u && u->type && u->type->econ;
}

inline bool is_ground(const Unit* u) {
    return u && u->type && u->type->ground;
}

inline bool is_complex_type(const UnitType* t) {
    return t && t->ground && t->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
}

// The two right-hand neighbours a Military Complex also covers; false when either is missing.
inline bool complex_neighbours(const MapRecord* map, int hex, int32_t out[2]) {
    int32_t n[6];
    bordered_neighbours(map->width, map->height, hex, n);
    out[0] = n[SLOT_UPPER_RIGHT];
    out[1] = n[SLOT_LOWER_RIGHT];
    return out[0] >= 0 && out[1] >= 0;
}

inline ShapeFile* picture_file(const UnitType* t) {
    if (t->ground) return unit_shapes().ground;
    return t->unit_class == SPACE_CLASS_MERCHANT ? unit_shapes().merchant : unit_shapes().space;
}

// Draws a unit's picture, facing as the unit faces, on the front or back layer of its cell.
inline void show_on_layer(tactical_map* view, int hex, const Unit* u, bool front) {
    const int mirrored = u->unit_flags & UF_MIRRORED ? 1 : 0;
    if (front) {
        set_cell_front_unit(view, hex, u->type->shape, picture_file(u->type));
        set_cell_front_unit_mirrored(view, hex, mirrored);
    } else {
        set_cell_back_unit(view, hex, u->type->shape, picture_file(u->type));
        set_cell_back_unit_mirrored(view, hex, mirrored);
    }
}

// Makes exactly one slot's front bit set.
inline void set_front_slot(HexState& h, bool upper) {
    h.hex_flags = (h.hex_flags & ~(HF_LOWER_FRONT | HF_UPPER_FRONT)) | (upper ? HF_UPPER_FRONT : HF_LOWER_FRONT);
}

inline void set_unit_front(Unit* u, bool front) {
    if (front)
        u->unit_flags |= UF_FRONT;
    else
        u->unit_flags &= ~UF_FRONT;
}

inline bool listed_on_map(const MapRecord* map, const Unit* unit) {
    int steps = 0;
    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (u == unit) return true;
    return false;
}

// The transport's cargo badge on the space view: its cargo count, at most 7.
inline void redo_cargo_badge(const Unit* transport) {
    if (!transport || transport->map != &space_map || !in_map(&space_map, transport->hex)) return;
    add_cell_badge(space_map.view, transport->hex, -7);
    add_cell_badge(space_map.view, transport->hex, game_query.cargo_count(transport));
}

// The planet counter of a ground economic class, or null for another class.
inline int32_t* econ_counter(MapRecord* planet, int unit_class) {
    if (unit_class >= 14 && unit_class <= 17) return &planet->biodomes;
    switch (unit_class) {
    case 18:
        return &planet->mines;
    case 19:
        return &planet->factories;
    case 20:
        return &planet->plants;
    case GROUND_CLASS_MILITARY_COMPLEX:
        return &planet->military_complexes;
    case GROUND_CLASS_TECH_FACILITY:
        return &planet->tech_count;
    default:
        return nullptr;
    }
}

// The start tech level of new units while a world is built.
inline int start_tech_level(bool ground) {
    if (game_state.random_war)
        return ground ? game_state.war_setup.ground_start_tech : game_state.war_setup.space_start_tech;
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? scenario_table[s].start_tech : 0;
}

inline int start_experience() {
    if (game_state.random_war) return game_state.war_setup.starting_exp;
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? scenario_table[s].start_exp : 1;
}

// The overlay of an economic unit's cell: set at its first frame, cycling and shown. A cell that
// already cycles through these frames keeps its phase: a Space Dock's marker shown again (at each
// reveal of its hex) changes nothing of the picture and draws nothing from the display's generator,
// so that a game shown again after a load saves the view it was loaded with.
inline void show_econ_overlay(tactical_map* view, int hex, int frame) {
    if (view && view->cells && hex >= 0 && hex < view->cell_count) {
        const tactical_hex& c = view->cells[hex];
        const int phase = static_cast<int>((c.cell_flags & CELL_CYCLE_PHASE) >> CELL_CYCLE_PHASE_SHIFT);
        if ((c.cell_flags & CELL_OVERLAY_CYCLING) && c.overlay_shape == unit_shapes().econ &&
            c.overlay_frame == frame + phase) {
            set_cell_overlay_shown(view, hex, 1);
            return;
        }
    }
    set_cell_overlay(view, hex, frame, unit_shapes().econ);
    set_cell_overlay_cycling(view, hex, 1);
    set_cell_overlay_shown(view, hex, 1);
}

inline void drop_econ_overlay(tactical_map* view, int hex) {
    set_cell_overlay_cycling(view, hex, 0);
    clear_cell_overlay(view, hex);
}

} // namespace unit_lifecycle_internal
