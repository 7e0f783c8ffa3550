#include "rules/landing.h"

#include "rules/attack_display.h"
#include "rules/elimination.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/placement.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/screens_port.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace {

// The landing screen's viewport while a landing is shown.
constexpr int LANDING_VIEW_LEFT = 16, LANDING_VIEW_TOP = 28, LANDING_VIEW_WIDTH = 362, LANDING_VIEW_HEIGHT = 427;
constexpr int LIST_WALK_LIMIT = 100000;

// The hex lists the list operations hand out (each call overwrites it).
int16_t landing_list[MAX_HEXES + 1] = {};

bool live_unit(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type;
}

bool is_planet(const MapRecord* planet) {
    return planet && is_planet_pointer(planet) && planet->hexes;
}

bool planet_holds_hex(const MapRecord* planet, int hex) {
    return hex >= 0 && hex <= planet->last_hex && hex < planet->width * planet->height;
}

bool is_landing_zone(const MapRecord* planet, int hex) {
    return planet_holds_hex(planet, hex) && (planet->hexes[hex].hex_flags & HF_LANDING_ZONE);
}

bool at_war(const MapRecord* planet) {
    return planet->planet_flags & PF_AT_WAR;
}

int race_of(const Unit* unit) {
    return unit->type->race;
}

bool is_militia(const Unit* unit) {
    return unit->type->ground && is_militia_class(unit->type->unit_class);
}

// A space transport: class 8 or 9 with room for cargo.
bool transport_ok(const Unit* transport) {
    if (!live_unit(transport) || transport->type->ground || !is_transport_type(transport->type)) {
        report_exception(3228);
        return false;
    }
    if (transport->type->capacity == 0) {
        report_exception(3091);
        return false;
    }
    return true;
}

// The map becomes the one played and shown.
void make_map_current(MapRecord* map) {
    current_map = map;
    current_hexes = map->hexes;
    current_view = map->view;
    game_state.current_map_index = map == &space_map ? -1 : map->index;
}

// The ring of a landing zone for a race, listed in landing_list; 0 when the planet or hex is bad.
int landing_ring(MapRecord* planet, int hex, int race) {
    if (!is_planet(planet)) {
        report_exception(3229);
        return 0;
    }
    if (!planet_holds_hex(planet, hex)) {
        report_exception(3195);
        return 0;
    }
    if (!(planet->hexes[hex].hex_flags & HF_LANDING_ZONE)) {
        report_exception(3196);
        return 0;
    }
    mark_landing_hexes_for(planet, hex, race);
    uint16_t* marked = nullptr;
    const int count = list_marked_hexes(landing_hexes, &marked);
    for (int i = 0; i <= count; ++i)
        landing_list[i] = static_cast<int16_t>(marked[i]);
    return count;
}

bool landing_shown_locally(const MapRecord* planet) {
    if (!other_sides_hidden()) return true;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (is_local_human(i) && !players[i].eliminated && game_query.race_on_planet(players[i].race, planet))
            return true;
    return false;
}

// The pacing of a shown step: wait since the last step, then start the next.
void pace(int ms) {
    wait_since_timer(ms);
    start_anim_timer();
}

} // namespace

void mark_landing_hexes_for(MapRecord* planet, int hex, int race) {
    if (!is_planet(planet)) return report_exception(3229);
    if (!landing_hexes) landing_hexes = hexset_alloc(HEXSET_MEMBERS);
    if (!landing_hexes) return;
    const PlacementSetSwap swap(planet, landing_hexes);
    hexset_clear(landing_hexes, HEXSET_MEMBERS);
    // On the transport's own planet at peace cargo may go anywhere: nothing is marked.
    if (at_war(planet) || planet->owner_race != race) mark_landing_ring(hex, planet, 0);
}

void mark_landing_hexes(MapRecord* planet, int hex) {
    if (!live_unit(landing_transport)) {
        report_exception(3613);
        if (landing_hexes) hexset_clear(landing_hexes, HEXSET_MEMBERS);
        return;
    }
    mark_landing_hexes_for(planet, hex, race_of(landing_transport));
}

int lu_landing_all_hexes(MapRecord* planet, int hex, int16_t** out) {
    int count = 0;
    if (out) *out = landing_list;
    landing_list[0] = 0;
    guarded(9014, "lu_landing_all_hexes", [&] {
        if (!live_unit(landing_transport)) return report_exception(3613);
        count = landing_ring(planet, hex, race_of(landing_transport));
    });
    return count;
}

int lu_landing_unload_hexes(MapRecord* planet, int hex, int16_t** out) {
    int kept = 0;
    if (out) *out = landing_list;
    guarded(9015, "lu_landing_unload_hexes", [&] {
        const int count = lu_landing_all_hexes(planet, hex, nullptr);
        for (int i = 0; i < count; ++i) {
            const int h = landing_list[i];
            if (!planet_holds_hex(planet, h)) {
                report_exception(3211);
                continue;
            }
            const HexState& state = planet->hexes[h];
            if (!state.lower_unit && !state.upper_unit) landing_list[kept++] = static_cast<int16_t>(h);
        }
        landing_list[kept] = 0;
    });
    return kept;
}

int lu_loadable_units_for(MapRecord* planet, int hex, int race, Unit*** out) {
    int count = 0;
    if (out) *out = loadable_units;
    guarded(9016, "lu_loadable_units", [&] {
        if (!is_planet(planet)) return report_exception(3229);
        auto add = [&](Unit* u, int full_code) {
            if (count >= LOADABLE_UNITS_MAX) {
                report_exception(full_code);
                return false;
            }
            loadable_units[count++] = u;
            return true;
        };
        if (at_war(planet)) {
            const int ring = landing_ring(planet, hex, race);
            for (int i = 0; i < ring; ++i) {
                const int h = landing_list[i];
                if (!planet_holds_hex(planet, h)) {
                    report_exception(3220);
                    continue;
                }
                Unit* lower = planet->hexes[h].lower_unit;
                if (live_unit(lower) && race_of(lower) == race && !is_militia(lower) && !add(lower, 3221)) return;
                Unit* upper = planet->hexes[h].upper_unit;
                if (live_unit(upper) && race_of(upper) == race && !add(upper, 3222)) return;
            }
            return;
        }
        int steps = 0;
        for (Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps) {
            if (!live_unit(u) || race_of(u) != race || u->type->econ || is_militia(u)) continue;
            if (!add(u, 4006)) return;
        }
    });
    return count;
}

int lu_loadable_units(MapRecord* planet, int hex, Unit*** out) {
    if (out) *out = loadable_units;
    if (!live_unit(landing_transport)) {
        report_exception(3613);
        return 0;
    }
    return lu_loadable_units_for(planet, hex, race_of(landing_transport), out);
}

namespace {

// Why a transport may not land: the checks of lu_able_to_land in their order.
enum LandingBlock {
    LB_NONE,
    LB_NOT_TRANSPORT,
    LB_NO_MOVES,
    LB_NOT_ADJACENT,
    LB_ON_PLANET_HEX,
    LB_TWO_RACES,
    LB_NO_ZONES,
    LB_BAD_PLANET_HEX,
    LB_ENEMY_IN_SPACE,
    LB_NOTHING_TO_DO,
};

// The trace line of lu_able_to_land and the player's line of lu_landing_refusal for each block.
struct BlockText {
    const char* trace;
    const char* player;
};
constexpr BlockText BLOCK_TEXT[] = {
    {nullptr, nullptr},
    {nullptr, "This unit carries no troops"},
    {"transport cannot land, unit not moveable", "The transport has no moves left this turn"},
    {"transport cannot land, not adjacent to planet", "The transport is not next to a planet"},
    {nullptr, "The transport must stand next to the planet, not on it"},
    {"transport cannot land, two races already on planet", "Two other races already hold this planet"},
    {"transport cannot land, no landing zones", "The planet has no landing zone"},
    {nullptr, "The planet's place in space is unknown"},
    {"transport cannot land, enemy units in space", "Ships of another race guard the planet"},
    {"transport cannot land, fall through", "The transport is empty and no troops wait for it"},
};

// The checks of a landing, reporting nothing but the assertion sites; the planet next to the
// transport is stored in `*planet_out` when one is found.
LandingBlock landing_block(const Unit* transport, MapRecord** planet_out, bool trace_planet) {
    if (!transport_ok(transport)) return LB_NOT_TRANSPORT;
    if (!game_query.unit_has_moves_left(transport)) return LB_NO_MOVES;
    if (transport->map != &space_map || !space_map.hexes || transport->hex < 0 || transport->hex > space_map.last_hex)
        return LB_NOT_ADJACENT;
    // A transport on the planet's own space hex has no planet next to it to land on.
    if (space_map.hexes[transport->hex].hex_flags & HF_PLANET) {
        report_exception(3544);
        return LB_ON_PLANET_HEX;
    }
    MapRecord* planet = game_query.planet_next_to_hex(transport->hex);
    if (!is_planet(planet)) return LB_NOT_ADJACENT;
    *planet_out = planet;
    const int race = race_of(transport);
    int r1 = -1, r2 = -1;
    game_query.planet_races(planet, &r1, &r2);
    if (r1 != -1 && r2 != -1 && r1 != race && r2 != race) return LB_TWO_RACES;
    if (!planet->landing_zones) return LB_NO_ZONES;
    if (planet->space_hex < 0 || planet->space_hex > space_map.last_hex) {
        report_exception(3193);
        return LB_BAD_PLANET_HEX;
    }
    int32_t around[7];
    game_query.hex_neighbours(planet->space_hex, around, &space_map);
    around[6] = planet->space_hex;
    for (int32_t h : around) {
        if (h < 0 || h > space_map.last_hex) continue;
        const Unit* u = space_map.hexes[h].lower_unit;
        if (!u) continue;
        if (!live_unit(u)) {
            report_exception(3194);
            continue;
        }
        if (race_of(u) != race) return LB_ENEMY_IN_SPACE;
    }
    if (game_query.cargo_count(transport) > 0) return LB_NONE;
    // An empty transport lands only to take units up. The test names the race instead of setting
    // the landing globals, so a landing in progress is left as it is.
    if (trace_planet) trace_printf("planet = %s", planet->name ? planet->name : "");
    int steps = 0;
    for (const LandingZone* z = planet->landing_zones; z && steps < LIST_WALK_LIMIT; z = z->next, ++steps)
        if (lu_loadable_units_for(planet, z->hex, race, nullptr) > 0) return LB_NONE;
    return LB_NOTHING_TO_DO;
}

} // namespace

int lu_able_to_land(Unit* transport, MapRecord** planet_out) {
    int result = 0;
    guarded(9013, "lu_able_to_land", [&] {
        MapRecord* planet = nullptr;
        const LandingBlock block = landing_block(transport, &planet, true);
        if (block == LB_NONE) {
            *planet_out = planet;
            result = 1;
            return;
        }
        if (const char* line = BLOCK_TEXT[block].trace) trace_printf("%s", line);
    });
    return result;
}

int landing_refusal(const Unit* transport, int hex) {
    if (!live_unit(transport)) return 3197;
    // What transport_ok reports, asked first so that the landing's own test reports nothing.
    if (transport->type->ground || !is_transport_type(transport->type)) return 3228;
    if (transport->type->capacity == 0) return 3091;
    MapRecord* planet = nullptr;
    if (landing_block(transport, &planet, false) != LB_NONE || !planet) return 3199;
    // Only a hex where this transport may come down is taken: a landing zone, or a free site on its
    // own planet at peace.
    if (!planet_holds_hex(planet, hex)) return 3195;
    if (!lu_landing_hex_acceptable(transport, planet, hex)) return 3196;
    return 0;
}

int load_refusal(const Unit* unit) {
    if (!unit) return 3223;
    if (!live_unit(unit)) return 3226;
    if (!is_planet(landing_planet) || !live_unit(landing_transport)) return 3224;
    if (unit->map != landing_planet) return 3225;
    if (is_militia(unit)) return 3812;
    // Only the transport's own race's fighting units go aboard.
    if (race_of(unit) != race_of(landing_transport)) return 3225;
    if (unit->type->econ) return 4013;
    // A full transport takes nobody more aboard, and no transport carries more than the cargo list
    // holds.
    if (game_query.cargo_count(landing_transport) >= transport_cargo_limit(landing_transport)) return 3091;
    return 0;
}

int unload_refusal(const Unit* unit, int hex) {
    if (!live_unit(unit)) return 3212;
    if (!is_planet(landing_planet) || !live_unit(landing_transport)) return 3216;
    if (unit->carrier != landing_transport) return 3214;
    if (!planet_holds_hex(landing_planet, hex)) return 3215;
    if (unit->hex != -1) return 3217;
    if (at_war(landing_planet)) {
        // The ring of the landing hex, in the landing's own list (made again for every unload).
        mark_landing_hexes(landing_planet, drop_hex);
        if (!hexset_test(hex + 1, landing_hexes)) return 3218;
    }
    return 0;
}

const char* lu_landing_refusal(const Unit* transport, const MapRecord* planet, int hex) {
    MapRecord* next_to = nullptr;
    const LandingBlock block = landing_block(transport, &next_to, false);
    if (block != LB_NONE) return BLOCK_TEXT[block].player;
    if (planet && next_to != planet) return "The transport is not next to this planet";
    if (hex < 0 || !planet) return nullptr;
    if (lu_landing_hex_acceptable(transport, planet, hex)) return nullptr;
    if (at_war(planet) || planet->owner_race != race_of(transport)) return "Only a landing zone can be chosen here";
    return "Choose a zone, or an empty clear or road hex";
}

int transport_cargo_limit(const Unit* transport) {
    if (!live_unit(transport)) return 0;
    const int capacity = transport->type->capacity;
    return capacity < 0 ? 0 : capacity > CARGO_SLOTS ? CARGO_SLOTS : capacity;
}

int landing_collect_cargo(const Unit* transport) {
    cargo_count = 0;
    if (!live_unit(transport)) return 0;
    for (Unit* u = transport->next_in_cargo; u; u = u->next_in_cargo) {
        if (cargo_count >= CARGO_SLOTS) {
            report_exception(187); // a chain longer than the list: the rest is not shown
            break;
        }
        cargo_units[cargo_count++] = u;
    }
    for (int i = cargo_count; i < CARGO_SLOTS; ++i)
        cargo_units[i] = nullptr;
    return cargo_count;
}

int landing_hex_is_free(const MapRecord* planet, int hex) {
    if (!is_planet(planet)) {
        report_exception(3416);
        return 0;
    }
    if (!planet_holds_hex(planet, hex)) return 0;
    const HexState& h = planet->hexes[hex];
    constexpr uint32_t ROUGH = HF_FOREST | HF_MOUNTAIN | HF_CRATER | HF_RIVER | HF_LAKE | HF_CITY;
    return !h.lower_unit && !h.upper_unit && !(h.hex_flags & ROUGH) ? 1 : 0;
}

int lu_landing_hex_acceptable(const Unit* transport, const MapRecord* planet, int hex) {
    if (!live_unit(transport) || !is_planet(planet) || !planet_holds_hex(planet, hex)) return 0;
    if (is_landing_zone(planet, hex)) return 1;
    return !at_war(planet) && planet->owner_race == race_of(transport) && landing_hex_is_free(planet, hex) ? 1 : 0;
}

void lu_land_transport(Unit* transport, MapRecord* planet, int hex, int shown) {
    guarded(9017, "lu_land_transport", [&] {
        if (!live_unit(transport)) return report_exception(3612);
        if (!is_planet(planet) || !planet_holds_hex(planet, hex)) return report_exception(621);
        const int race = race_of(transport);
        // A side that loses its last units to the landing was destroyed by the landing race.
        const ActingRacesScope acting(race);
        // The hexes at distance 1 and 2 are listed first: destroying a unit changes the hexes,
        // never the list.
        const int32_t* ring = nullptr;
        const int count = game_query.hexes_in_range(planet, hex, 2, &ring);
        int32_t around[32];
        int n = 0;
        for (int i = 0; ring && i < count && n < 32; ++i)
            around[n++] = ring[i];
        for (int i = 0; i < n; ++i) {
            if (!planet_holds_hex(planet, around[i])) continue;
            for (int upper = 0; upper < 2; ++upper) {
                const HexState& h = planet->hexes[around[i]];
                Unit* u = upper ? h.upper_unit : h.lower_unit;
                if (!live_unit(u) || race_of(u) == race) continue;
                // The explosion is only the picture of the same loss: it destroys the unit too.
                if (shown) {
                    hex_explosion(u->hex, u, EXPLODE_DESTROYED, 0);
                    pause_ms(150);
                } else {
                    destroy_unit(u);
                }
            }
        }
        end_unit_move(transport, 1);
        mark_map_units_spotted(race, planet);
        drop_hex = hex;
        landing_transport = transport;
        landing_planet = planet;
    });
}

void lu_drop_transport(int hex) {
    guarded(9017, "lu_drop_transport", [&] {
        Unit* transport = game_state.selected_unit;
        if (!transport) return report_exception(3198);
        // The hex may come from another machine.
        if (const int refused = landing_refusal(transport, hex)) return report_exception(refused);
        MapRecord* planet = nullptr;
        if (!lu_able_to_land(transport, &planet) || !planet) return report_exception(3199);

        const int shown = landing_shown_locally(planet) ? 1 : 0;
        drop_shown = shown;
        // A landing nobody watches is not paced: the player would wait behind a still picture.
        if (shown) pace(750);
        mvmnt_unselect();
        if (shown) {
            if (current_view) clear_selected_cell(current_view);
            set_all_view_viewports(LANDING_VIEW_LEFT, LANDING_VIEW_TOP, LANDING_VIEW_WIDTH, LANDING_VIEW_HEIGHT);
            if (planet->view) {
                map_screen_port().center_view_on_hex(planet->view, hex, 0);
                select_cell(planet->view, hex, 1);
            }
            save_player_view();
            screens_port().landing_set_race_icon(transport);
            screens_port().landing_set_transport(transport);
            screens_port().enter_landing_screen();
            new_hex_set(planet);
            if (game_query.ground_war_is_ai_only(planet))
                game_state.flags |= GF_AI_ONLY_GROUND_WAR;
            else
                game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
            make_map_current(planet);
            // The placement colours are chosen for the map on screen, so once the planet is shown.
            set_map_placement_highlight_mode(planet);
            screens_port().show_landing_view(planet, hex);
            update_screen();
            pace(600);
        }
        // The landing changes the world here, on every machine alike; the screen only shows it.
        lu_land_transport(transport, planet, hex, shown);
        screens_port().ai_transport_land(transport, planet, hex, shown);
        if (shown) pace(800);
    });
}

void lu_load_unit(Unit* unit) {
    guarded(9018, "lu_load_unit", [&] {
        // A load may come from another machine.
        if (const int refused = load_refusal(unit)) return report_exception(refused);
        load_unit_into_transport(unit, landing_transport);
        end_unit_move(landing_transport, 1);
        screens_port().ai_transport_load(unit, drop_shown);
        if (drop_shown) pace(800);
    });
}

void lu_unload_unit(Unit* unit, int hex) {
    guarded(9019, "lu_unload_unit", [&] {
        if (const int refused = unload_refusal(unit, hex)) return report_exception(refused);
        screens_port().landing_set_planet(landing_planet);
        unload_unit_onto_hex(landing_planet, hex, unit, landing_transport);
        end_unit_move(landing_transport, 1);
        screens_port().ai_transport_unload(unit, hex, drop_shown);
        if (drop_shown) pace(800);
    });
}

void lu_finish_drop_transport() {
    // The finished landing stays on screen a moment; a hidden one has nothing to show.
    if (drop_shown) pause_ms(2000);
    drop_hex = -1;
    landing_transport = nullptr;
    landing_planet = nullptr;
    // Leaving the landing screen of a shown landing makes the space map current again.
    if (drop_shown) make_map_current(&space_map);
    screens_port().launch_ai_transport(drop_shown);
    drop_shown = 0;
}

void lu_show_landed_transport(MapRecord* planet, int hex, int on) {
    if (!is_planet(planet) || !planet->view || !planet_holds_hex(planet, hex)) return;
    tactical_map* view = planet->view;
    clear_cell_front_unit(view, hex);
    if (on) {
        set_cell_front_unit(view, hex, LANDER_FRAME, LANDER_SHAPE_PATH);
        set_cell_front_unit_mirrored(view, hex, 0);
        set_cell_units_shown(view, hex, 1);
        return;
    }
    // The units of the hex (a landing zone may hold some) come back into view.
    const HexState& h = planet->hexes[hex];
    Unit* front = h.upper_unit && (!h.lower_unit || (h.hex_flags & HF_UPPER_FRONT)) ? h.upper_unit : h.lower_unit;
    if (live_unit(front) && !front->type->econ) {
        put_unit_in_front(planet, hex, front);
        set_cell_units_shown(view, hex, 1);
    } else {
        set_cell_units_shown(view, hex, 0);
    }
}

void lu_clear_landed_transport_pictures() {
    // The lander's picture file as the cache holds it; a file never loaded shows on no cell (asking
    // the cache for it would load it).
    const ShapeFile* misc = nullptr;
    for (const ShapeCacheEntry& e : shape_cache)
        if (e.in_use && e.file && e.path == LANDER_SHAPE_PATH) misc = e.file.get();
    if (!misc) return;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord* planet = &planets[i];
        const tactical_map* view = planet->view;
        if (!view || !view->cells || !planet->hexes) continue;
        for (int hex = 0; hex < view->cell_count && hex <= planet->last_hex; ++hex) {
            const tactical_hex& c = view->cells[hex];
            if (c.front_shape == misc && c.front_frame == LANDER_FRAME) lu_show_landed_transport(planet, hex, 0);
        }
    }
}

void reset_landing_state() {
    drop_hex = -1;
    drop_shown = 0;
    landing_transport = nullptr;
    landing_planet = nullptr;
    for (Unit*& u : loadable_units)
        u = nullptr;
    for (Unit*& u : cargo_units)
        u = nullptr;
    cargo_count = cargo_first = cargo_view = 0;
    cargo_selected = -1;
}
