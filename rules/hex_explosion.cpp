// Hex explosions: the animation on a unit's hex, then the unit's removal or its new label.
#include "rules/hex_explosion.h"

#include <memory>

#include "platform/platform.h"
#include "rules/movement.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// The loaded sets; the globals in the header point into these.
std::unique_ptr<ShapeFile> ground_set;
std::unique_ptr<ShapeFile> race_sets[NUM_RACES];

// last_hex is itself a valid index, so the upper test is inclusive. A null map, a map without
// hexes and a negative hex all give false.
bool map_has(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

void redraw_cell(tactical_map* view, int hex, int present) {
    map_screen_port().redraw_map_cell(view, hex, present);
}

// A hex and its whole-map neighbours (-1 where none), redrawn without presenting.
void redraw_with_neighbours(tactical_map* view, const MapRecord* map, int hex) {
    redraw_cell(view, hex, 0);
    int32_t n[6];
    whole_map_neighbours(map->width, map->height, hex, n);
    for (int32_t h : n)
        if (h >= 0) redraw_cell(view, h, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

void load_explosion_shapes() {
    // Set before anything is loaded, so a set that fails to load is reported once and not tried
    // again at each explosion; unload_explosion_shapes clears it.
    explosion_shapes_loaded = 1;
    ground_set = load_shape_file(GROUND_EXPLOSION_SHAPES);
    ground_explosion_shapes = ground_set.get();
    ground_explosion_frames = shape_frame_count(ground_explosion_shapes);
    // The ground set has no code of its own: a missing one is reported as a race set is.
    if (!ground_explosion_shapes) report_exception(3974);
    for (int r = 0; r < NUM_RACES; ++r) {
        race_sets[r] = load_shape_file(RACE_EXPLOSION_SHAPES[r]);
        race_explosion_shapes[r] = race_sets[r].get();
        race_explosion_frames[r] = shape_frame_count(race_explosion_shapes[r]);
        if (!race_explosion_shapes[r])
            report_exception(3974);
        else if (race_explosion_frames[r] <= 0)
            report_exception(3977);
    }
}

// The header's pointers only borrow from the owning sets, so they are nulled together with them
// and never point at freed shapes.
void unload_explosion_shapes() {
    explosion_shapes_loaded = 0;
    ground_set.reset();
    ground_explosion_shapes = nullptr;
    ground_explosion_frames = 0;
    for (int r = 0; r < NUM_RACES; ++r) {
        race_sets[r].reset();
        race_explosion_shapes[r] = nullptr;
        race_explosion_frames[r] = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The explosion

namespace {

// The defaults mean "nothing to animate": explode skips the animation when frames is 0.
struct ExplosionSet {
    ShapeFile* shape = nullptr;
    int frames = 0;
    int frame_ms = 0;
    int dx = 0, dy = 0;
};

// Ground is tested first, so a ground unit's race is not consulted and its offsets stay 0. A space
// unit whose race is out of range gets the empty set.
ExplosionSet set_for(const UnitType* type) {
    ExplosionSet s;
    if (type->ground) {
        s.shape = ground_explosion_shapes;
        s.frames = ground_explosion_frames;
        s.frame_ms = GROUND_EXPLOSION_FRAME_MS;
    } else if (type->race >= 0 && type->race < NUM_RACES) {
        s.shape = race_explosion_shapes[type->race];
        s.frames = race_explosion_frames[type->race];
        s.frame_ms = SPACE_EXPLOSION_FRAME_MS;
        s.dx = race_explosion_dx[type->race];
        s.dy = race_explosion_dy[type->race];
    }
    // A set that did not load counts as having no frames, so callers need to test only the frame
    // count.
    if (!s.shape) s.frames = 0;
    return s;
}

// The animation on the hexes (one, or three for a Military Complex) of a view that is on screen.
void animate_explosion(Unit* unit, const ExplosionSet& set, MapRecord* map, tactical_map* view, const int32_t* hexes,
                       int hex_count, bool cursor_shown) {
    // Played once, ahead of the frames. An explosion that is not animated is therefore silent as
    // well.
    sound_port().sound_explosion(unit);
    // Fast play shows every second frame of a space explosion: with 10 frames, 0, 2, 4, 6 and 8.
    // The time per frame stays the same, and ground explosions keep all their frames.
    const int step = !unit->type->ground && (game_state.flags & GF_FAST) ? 2 : 1;
    // At superfast only the last frame is drawn, for example frame 9 of 10, and the loop ends
    // without a wait.
    const int first = game_state.flags2 & GF2_SUPERFAST ? set.frames - 1 : 0;
    uint32_t shown_at = 0;
    bool first_shown = true;
    for (int f = first; f < set.frames; f += step) {
        // The order matters: the cells are restored first, then the cursor and the selected cell,
        // and the explosion goes on top. All hexes are restored before any shape is drawn, because
        // the neighbourhoods of a three-hex unit overlap and a later restore would wipe a shape
        // already drawn.
        map_screen_port().animate_map_view(current_view);
        for (int k = 0; k < hex_count; ++k)
            redraw_with_neighbours(view, map, hexes[k]);
        if (cursor_shown) map_screen_port().draw_cell_cursor(view, game_state.support_fire_hex, 0);
        const int selection = selected_cell(view);
        if (selection >= 0) redraw_cell(view, selection, 0);
        for (int k = 0; k < hex_count; ++k)
            map_screen_port().draw_shape_at_cell(view, hexes[k], set.shape, f, 0, set.dx, set.dy);
        if (!first_shown) {
            // Drawing time counts towards the frame: if 25 ms of a 70 ms frame have passed, only
            // 45 are waited. The unsigned difference stays right when the tick counter wraps.
            const uint32_t passed = platform::tick_count() - shown_at;
            if (passed < static_cast<uint32_t>(set.frame_ms)) delay_ms(set.frame_ms - static_cast<int>(passed), 1, 0);
        }
        if (current_view != view) {
            // The player switched views while the explosion ran: nothing more is drawn on it.
            trace_line("explode", first_shown ? 254 : 259);
            // Only the animation ends here; explode still goes on to remove or relabel the unit.
            report_exception(3751);
            return;
        }
        map_screen_port().flush_map_view(view);
        shown_at = platform::tick_count();
        first_shown = false;
    }
}

void explode(int hex, Unit* unit, int mode, int remaining) {
    if (!unit) return report_exception(3734);
    if (unit->magic != UNIT_MAGIC || !unit->type) return report_exception(3735);
    MapRecord* map = unit->map;
    if (!map || !map->hexes) return report_exception(3903);
    // Only the upper bound is tested, since hex_explosion has already turned negative hexes away.
    if (hex > map->last_hex) return report_exception(612);
    // The unit may be gone by the end: everything later steps need is taken now.
    tactical_map* view = map->view;
    const UnitType* type = unit->type;
    const ExplosionSet set = set_for(type);

    // A Military Complex also covers the right-hand neighbours above and below its hex. Hexes are
    // appended through hex_count, so a missing neighbour is reported and leaves no -1 among the
    // entries that are drawn.
    int32_t hexes[3] = {hex, -1, -1};
    int hex_count = 1;
    if (type->ground && type->unit_class == GROUND_CLASS_MILITARY_COMPLEX) {
        int32_t n[6];
        whole_map_neighbours(map->width, map->height, hex, n);
        if (n[SLOT_UPPER_RIGHT] >= 0)
            hexes[hex_count++] = n[SLOT_UPPER_RIGHT];
        else
            report_exception(851);
        if (n[SLOT_LOWER_RIGHT] >= 0)
            hexes[hex_count++] = n[SLOT_LOWER_RIGHT];
        else
            report_exception(852);
    }

    // Only the picture depends on what this machine shows; the unit's fate below never does.
    const bool on_screen = view && view == current_view;
    // Worked out once and used again for the final redraw, so the cursor is put back just when it
    // was visible at the start.
    bool cursor_shown = false;
    if (on_screen && game_state.support_fire_hex >= 0 && map_has(map, game_state.support_fire_hex))
        cursor_shown = game_query.hex_visible(map, game_state.support_fire_hex) != 0;
    if (on_screen && set.frames > 0 && game_query.hex_visible(map, hex))
        animate_explosion(unit, set, map, view, hexes, hex_count, cursor_shown);

    if (mode == EXPLODE_DESTROYED) {
        destroy_unit(unit);
        // Cleared so that the label step below cannot touch the removed unit.
        unit = nullptr;
        // Read after the removal, so it is the selection as destroy_unit left it. A selected unit
        // that can still move is selected again on its own hex.
        Unit* selected = game_state.selected_unit;
        if (selected && selected->magic == UNIT_MAGIC && selected->type && selected->map == current_map &&
            unit_can_move(selected)) {
            if (!select_unit_at_hex(selected->map, selected->hex, 1, 0, 1)) report_exception(528);
        }
    }

    // The view is compared again because the player may have switched during the animation. The
    // explosion hex itself waits for the last step, after its label has been renewed.
    if (current_view && current_view == view) {
        if (!map_has(current_map, hex)) {
            report_exception(613);
        } else {
            int32_t n[6];
            bordered_neighbours(map->width, map->height, hex, n);
            for (int32_t h : n)
                if (h >= 0) redraw_cell(view, h, 0);
        }
    }

    // Economic units and ground units without UF_FRONT get no new label. This step does not ask
    // whether the view is on screen.
    if (unit && !type->econ && (!type->ground || (unit->unit_flags & UF_FRONT))) {
        if (unit->magic != UNIT_MAGIC) {
            // The caller must have booked the losses already and left some strength: with strength
            // 10, 7 destroyed and 3 damaged, nothing remains, so this is reported and no label is
            // drawn.
            report_exception(583);
        } else if (unit->strength - unit->damaged - unit->destroyed <= 0) {
            report_exception(584);
        } else {
            draw_unit_label(unit, remaining);
        }
    }

    // Only the last redraw presents, so the changes appear together. With a cell selected, that
    // cell is drawn last and does the presenting instead of the explosion hex.
    if (current_view && current_view == view) {
        if (cursor_shown) map_screen_port().draw_cell_cursor(view, game_state.support_fire_hex, 0);
        const int selection = selected_cell(view);
        if (selection < 0) {
            redraw_cell(view, hex, 1);
        } else {
            redraw_cell(view, hex, 0);
            redraw_cell(view, selection, 1);
        }
    }
}

} // namespace

void hex_explosion(int hex, Unit* unit, int mode, int remaining) {
    // Must stay ahead of the hex test, or a call with a negative hex would load nothing.
    if (!explosion_shapes_loaded) load_explosion_shapes();
    if (hex < 0) return;
    guarded(9248, "hex_explosion", [&] { explode(hex, unit, mode, remaining); });
}
