// Ion storms and black holes at the end of a player's space turn.
//
// The storm hex comes from the counted generator and the space map alone, and a picked storm
// always strikes: whether this machine's player can see the storm decides only whether it is
// animated, never whether it happens, so the peers of a network game stay in step.
#include "rules/ion_storm.h"

#include <cmath>

#include "platform/platform.h"
#include "rules/combat.h"
#include "rules/hex_explosion.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

constexpr uint32_t STORM_BLOCKING_FLAGS = HF_PLANET | HF_NEBULA | HF_BLACK_HOLE | HF_ASTEROID;
constexpr int PULL_FRAME_SLICE_MS = 10;

bool on_space_map(int hex) {
    return space_map.hexes && hex >= 0 && hex <= space_map.last_hex;
}

int fast_ms(int normal, int fast) {
    return game_state.flags & GF_FAST ? fast : normal;
}

void redraw_cell(tactical_map* view, int hex, int present) {
    map_screen_port().redraw_map_cell(view, hex, present);
}

// The space view is the view on screen; a different view on screen is reported with `code`.
bool space_view_on_screen(int code) {
    if (!current_view) return false;
    if (!space_map.view || current_view != space_map.view) {
        report_exception(code);
        return false;
    }
    return true;
}

// Whether this machine's player sees the hex or one of its neighbours (display only).
bool storm_in_sight(int hex) {
    if (game_query.hex_visible(&space_map, hex)) return true;
    int32_t n[6];
    whole_map_neighbours(space_map.width, space_map.height, hex, n);
    for (int32_t h : n)
        if (h >= 0 && game_query.hex_visible(&space_map, h)) return true;
    return false;
}

// Whether this machine's player sees a unit on the hex (display only).
bool unit_hex_seen(int hex) {
    if (!game_query.hex_visible(&space_map, hex)) return false;
    if (game_query.hex_unexplored(hex)) return false;
    if (view_is_frozen(space_map.view) && !hexset_test(hex + 1, game_state.saved_visibility)) return false;
    return true;
}

void show_storm(int hex) {
    tactical_map* view = space_map.view;
    map_screen_port().mainscr_set_text_line(ui_string(101), 1);
    map_screen_port().center_view_on_hex(view, hex, 0);
    map_screen_port().draw_current_map_view();
    update_screen();
    pause_ms(fast_ms(500, 250));
    sound_port().play_sound(IONSTORM_SOUND, 64, 64, 1, 50);

    int32_t n[6];
    whole_map_neighbours(space_map.width, space_map.height, hex, n);
    uint32_t shown_at = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f < ionstorm_frame_count; ++f) {
            redraw_cell(view, hex, 0);
            for (int32_t h : n)
                if (h >= 0) redraw_cell(view, h, 0);
            map_screen_port().draw_shape_at_cell(view, hex, ionstorm_shapes, f, 0, IONSTORM_DX, IONSTORM_DY);
            if (f > 0) {
                const uint32_t passed = platform::tick_count() - shown_at;
                if (passed < IONSTORM_FRAME_MS) pause_ms(IONSTORM_FRAME_MS - static_cast<int>(passed));
            }
            map_screen_port().flush_map_view(view);
            shown_at = platform::tick_count();
        }
    }
    for (int32_t h : n)
        if (h >= 0) redraw_cell(view, h, 0);
    redraw_cell(view, hex, 1);
    sound_port().sound_cut_off();
}

} // namespace

void load_ionstorm_shapes() {
    ionstorm_shapes = get_shape(IONSTORM_SHAPES);
    ionstorm_frame_count = shape_frame_count(ionstorm_shapes);
}

int pick_ion_storm_hex() {
    if (!space_map.hexes || space_map.last_hex < 2) return -1;
    for (int attempt = 0; attempt < ION_STORM_PICK_ATTEMPTS; ++attempt) {
        const int hex = random_range(1, space_map.last_hex - 1);
        if (!on_space_map(hex)) {
            report_exception(860);
            continue;
        }
        if (space_map.hexes[hex].hex_flags & STORM_BLOCKING_FLAGS) continue;
        int32_t n[6];
        bordered_neighbours(space_map.width, space_map.height, hex, n);
        bool clear = true;
        for (int32_t h : n)
            if (h < 0 || (space_map.hexes[h].hex_flags & STORM_BLOCKING_FLAGS)) clear = false;
        if (clear) return hex;
    }
    return -1;
}

int ion_storm_strike(int hex) {
    if (!on_space_map(hex)) {
        report_exception(861);
        return -1;
    }
    // Another view on screen is reported only for a storm this player would have been shown.
    const bool shown = ionstorm_frame_count > 0 && storm_in_sight(hex) && space_view_on_screen(3759);
    if (shown) show_storm(hex);
    ion_storm_damage(hex);
    int32_t n[6];
    whole_map_neighbours(space_map.width, space_map.height, hex, n);
    for (int32_t h : n)
        if (h >= 0) ion_storm_damage(h);
    if (shown) pause_ms(fast_ms(400, 200));
    return 0;
}

void ion_storm_damage(int hex) {
    if (!on_space_map(hex)) return report_exception(3337);
    Unit* u = space_map.hexes[hex].lower_unit;
    if (!u) return;
    if (u->magic != UNIT_MAGIC || !u->type) return report_exception(3337);
    const bool seen = current_view && current_view == space_map.view && unit_hex_seen(hex);
    const int owner_human = u->owner >= 0 && u->owner < MAX_PLAYERS ? players[u->owner].human : 0;
    int destroyed = 0, damaged = 0;
    calculate_beam_damage(owner_human, ION_STORM_ATTACK, ION_STORM_EXPERIENCE, u->type->ray_defense,
                          u->type->tech_level, u->damaged, u->destroyed, u->strength, 1, hex, &destroyed, &damaged);
    u->destroyed += destroyed;
    u->damaged += damaged;
    if (u->destroyed + u->damaged >= u->strength) {
        if (seen)
            hex_explosion(hex, u, EXPLODE_DESTROYED, 0);
        else
            destroy_unit(u);
    } else if (seen && destroyed + damaged > 0) {
        hex_explosion(hex, u, EXPLODE_DAMAGED, u->strength - u->destroyed - u->damaged);
    } else if (destroyed + damaged > 0) {
        // Unseen, the label still follows the losses, for when the hex is shown again.
        draw_unit_label(u, -1);
    }
}

void pull_unit_into_hazard(Unit* unit, int hazard) {
    if (!unit) return report_exception(974);
    if (unit->magic != UNIT_MAGIC || !unit->type) return report_exception(975);
    if (hazard < 0) return report_exception(972);
    if (unit->hex < 0) return report_exception(973);
    if (!on_space_map(hazard)) return report_exception(3338);
    if (unit->map != &space_map || !on_space_map(unit->hex)) return report_exception(3339);

    tactical_map* view = space_map.view;
    // Another view on screen is reported only for a pull this player would have been shown.
    const bool shown =
        game_query.hex_visible(&space_map, hazard) && unit_hex_seen(unit->hex) && space_view_on_screen(3760);
    if (shown) {
        ShapeFile* picture =
            get_shape(unit->type->unit_class == SPACE_CLASS_MERCHANT ? MERCHANT_SHAPES : SPACE_UNIT_SHAPES);
        const int frame = unit->type->shape;
        set_cell_units_shown(view, unit->hex, 0);
        redraw_cell(view, unit->hex, 0);
        map_screen_port().draw_shape_at_cell(view, unit->hex, picture, frame, 0, 0, 0);
        map_screen_port().center_view_on_hex(view, hazard, 0);
        map_screen_port().draw_current_map_view();
        update_screen();
        sound_port().play_sound(HAZARD_PULL_SOUND, 64, 64, 1, 50);

        // The picture spirals into the hole, a full turn every eight steps, shrinking as it goes.
        constexpr double d = 0.7072135785007072;
        constexpr double fx[8] = {1, d, 0, -d, -1, -d, 0, d};
        constexpr double fy[8] = {0, -d, -1, -d, 0, d, 1, d};
        double radius = 60.0;
        int32_t scale = 65536;
        int delay = 180;
        uint32_t shown_at = 0;
        bool view_lost = false;
        for (int step = 0; radius >= 0 && !view_lost; ++step, radius -= 2.0, scale -= 2000, --delay) {
            const int k = step % 8;
            const double s = scale / 65536.0;
            const int x = static_cast<int>(radius * fx[k]) - static_cast<int>(s * 30) + 30;
            const int y = static_cast<int>(radius * fy[k]) - static_cast<int>(s * 25) + 25;
            redraw_hex_area(&space_map, hazard, 0);
            map_screen_port().draw_scaled_shape_at_cell(view, hazard, picture, frame, 0, x, y, scale, scale);
            if (step > 0 && !(game_state.flags2 & GF2_SUPERFAST)) {
                while (platform::tick_count() - shown_at < static_cast<uint32_t>(delay)) {
                    yield_messages(0);
                    if (map_screen_port().animate_map_view(current_view)) {
                        if (current_view != view) {
                            trace_line("Ionstorm", 482);
                            report_exception(3751);
                            view_lost = true;
                            break;
                        }
                        map_screen_port().draw_scaled_shape_at_cell(view, hazard, picture, frame, 0, x, y, scale,
                                                                    scale);
                        map_screen_port().flush_map_view(view);
                    }
                    const uint32_t passed = platform::tick_count() - shown_at;
                    if (passed < static_cast<uint32_t>(delay)) {
                        const uint32_t rest = delay - passed;
                        platform::wait_for_event(rest < PULL_FRAME_SLICE_MS ? rest : PULL_FRAME_SLICE_MS);
                    }
                }
            }
            if (view_lost) break;
            update_screen();
            shown_at = platform::tick_count();
        }
    }

    destroy_unit(unit);
    if (current_view && current_view != space_map.view) {
        // Only a pull that was shown reports another view on screen at its end; one not shown was
        // reported above when this player would have seen it, and draws nothing either way.
        if (shown) {
            trace_line("Ionstorm", 500);
            report_exception(3752);
        }
        return;
    }
    if (current_view) {
        map_screen_port().draw_current_map_view();
        update_screen();
    }
}

void ion_storm_events() {
    if (current_map != &space_map) return report_exception(537);
    int struck = 0;
    bool shown = false;
    for (int roll = 0; roll < 2; ++roll) {
        const bool storm = roll == 0 ? random_range(0, 8) == 1 : random_range(0, 100) < 5;
        if (!storm) continue;
        const int hex = pick_ion_storm_hex();
        if (hex < 0) continue;
        shown = shown || (current_view && current_view == space_map.view && storm_in_sight(hex));
        if (ion_storm_strike(hex) == 0) ++struck;
    }
    if (struck > 0 && shown) pause_ms(fast_ms(500, 250));
}
