#include "world/unit_utils.h"

#include <cstdio>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"

static bool hex_in_map(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

static bool has_unit_magic(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

static void neighbours_of(bool whole_map, int hex, int32_t out[6], const MapRecord* map) {
    for (int i = 0; i < 6; ++i)
        out[i] = -1;
    if (whole_map)
        game_query.hex_neighbours_whole_map(hex, out, map);
    else
        game_query.hex_neighbours(hex, out, map);
}

static int whose_turn_on(const MapRecord* map) {
    if (!map) return -1;
    const int p = game_query.whose_turn(map);
    return p >= 0 && p < MAX_PLAYERS ? p : -1;
}

// ---------------------------------------------------------------------------------------------
// Unit classes

bool is_econ_type(const UnitType& type) {
    if (type.ground) return type.unit_class >= GROUND_CLASS_FIRST_ECON && type.unit_class <= GROUND_CLASS_LAST_ECON;
    return type.unit_class == SPACE_CLASS_SPACE_DOCK;
}

int is_econ_class(int type_index) {
    if (!unit_types || type_index < 0 || type_index >= unit_type_count) return 0;
    return is_econ_type(unit_types[type_index]) ? 1 : 0;
}

int is_skimmer_type(const UnitType* type) {
    if (!type || !type->ground) return 0;
    return type->unit_class >= GROUND_CLASS_FIRST_SKIMMER && type->unit_class <= GROUND_CLASS_LAST_SKIMMER ? 1 : 0;
}

int is_militia_class(int ground_class) {
    return ground_class == GROUND_CLASS_MIL_ARTILLERY || ground_class == GROUND_CLASS_MIL_INFANTRY ? 1 : 0;
}

bool is_transport_type(const UnitType* type) {
    return type && !type->ground &&
           (type->unit_class == SPACE_CLASS_TRANSPORT_A || type->unit_class == SPACE_CLASS_TRANSPORT_B);
}

// ---------------------------------------------------------------------------------------------
// Relations between races

int races_hostile(int race_a, int race_b) {
    // A race without a player has no units to fight with.
    const Player* pa = player_of_race(race_a);
    const Player* pb = player_of_race(race_b);
    if (!pa || !pb || pa == pb) return 0;
    if (!pa->human && !pb->human) return game_state.flags2 & GF2_AIWAR ? 1 : 0;
    if (!game_state.random_war) return 1;
    return race_relations[race_a][race_b].at_war ? 1 : 0;
}

int race_has_enemies(int race) {
    for (int r = 0; r < NUM_RACES; ++r)
        if (r != race && races_hostile(race, r)) return 1;
    return 0;
}

int races_allied(int race_a, int race_b) {
    if (race_a < 0 || race_a >= 8 || race_b < 0 || race_b >= 8) return 0;
    return race_relations[race_a][race_b].allied ? 1 : 0;
}

int race_has_planet_at_war(int race) {
    const Player* p = player_of_race(race);
    if (!p) return 0;
    // The list holds at most every planet once; a longer walk means a broken link.
    int steps = 0;
    for (const MapRecord* m = p->planets; m && steps <= MAX_PLANETS; m = m->next_of_owner, ++steps)
        if (m->planet_flags & PF_AT_WAR) return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Moves and labels

void end_unit_move(Unit* unit, int redraw) {
    if (!unit || !unit->type) {
        report_exception(409);
        return;
    }
    unit->moves_used = unit->type->movement;
    unit->unit_flags |= UF_DONE;
    if (unit->type->econ || !unit->map || !unit->view) return;
    if (redraw) set_cell_blink(unit->view, unit->hex, 0);
    set_cell_markers(unit->view, unit->hex, 0, unit->damaged > 0 ? 1 : 0);
}

void draw_unit_label(Unit* unit, int value) {
    if (!unit) {
        report_exception(638);
        return;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(637);
        return;
    }
    // A carried unit has no cell.
    if (!unit->view || !unit->map || unit->hex < 0) return;
    const int race = unit->type->race;
    if (race < 0 || race >= NUM_RACES) return;
    // A hex of a planet has one label, that of the unit in front: the unit behind (an economic unit
    // under a skimmer, a skimmer behind a ground unit) leaves it alone, whatever service redraws it.
    if (unit->map != &space_map && hex_in_map(unit->map, unit->hex) && !(unit->unit_flags & UF_FRONT)) {
        const HexState& h = unit->map->hexes[unit->hex];
        const Unit* other = unit->unit_flags & UF_UPPER ? h.lower_unit : h.upper_unit;
        if (other && other != unit && (other->unit_flags & UF_FRONT)) return;
    }
    int frame = -1;
    // An economic unit is drawn without a label (its hex shows no unit picture either), also after
    // a service such as replacements redraws it.
    if (unit->type->econ) {
    } else if (game_state.flags & GF_SHOW_TECH_LEVELS) {
        const int level = unit->type->tech_level;
        if (level >= 1) frame = tech_digit_base[race] + (level < TECH_DIGITS ? level : TECH_DIGITS) - 1;
    } else {
        if (value == -1) value = unit->strength - unit->damaged - unit->destroyed;
        // Every race has digits 1..15; a unit with no step fit to fight shows no digit rather
        // than another race's.
        if (value >= 1) frame = strength_digit_base[race] + (value < STRENGTH_DIGITS ? value : STRENGTH_DIGITS) - 1;
    }
    set_cell_label(unit->view, unit->hex, frame, unit_label_shape(false), unit_label_shape(true));
}

void get_unit_names(const Unit* unit, const char** name, const char** class_name) {
    if (!unit || !unit->type) return;
    const UnitType& t = *unit->type;
    const char* cls = t.ground ? ground_class_name(t.unit_class) : space_class_name(t.unit_class);
    if (name) {
        if (unit->name)
            *name = unit->name;
        else if (t.ground)
            *name = ground_class_name(t.unit_class);
        else
            *name = space_model_name(t.name_index);
    }
    if (class_name) *class_name = cls;
}

void format_unit_designation(const Unit* unit, char* buffer, size_t size) {
    if (!unit || !unit->type || !buffer || size == 0) return;
    const UnitType& t = *unit->type;
    if (t.ground)
        std::snprintf(buffer, size, "%s", ground_class_name(t.unit_class));
    else
        std::snprintf(buffer, size, "%s-%d", space_class_abbrev(t.unit_class), static_cast<int>(unit->serial));
}

// ---------------------------------------------------------------------------------------------
// Targets and transports

Unit* find_target_at_hex(const Unit* unit, int hex) {
    if (!has_unit_magic(unit) || !unit->map) {
        report_exception(3878);
        return nullptr;
    }
    const MapRecord* map = unit->map;
    if (!hex_in_map(map, hex)) {
        report_exception(690);
        return nullptr;
    }
    const HexState& h = map->hexes[hex];
    const int race = unit->type->race;
    auto enemy = [race](Unit* u) -> Unit* {
        return has_unit_magic(u) && !(u->unit_flags & UF_DEAD) && u->type->race != race ? u : nullptr;
    };
    Unit* lower = enemy(h.lower_unit);
    Unit* upper = enemy(h.upper_unit);
    const bool attacker_lower = !(unit->unit_flags & UF_UPPER);
    if (h.hex_flags & HF_LOWER_FRONT) {
        if (lower && (attacker_lower || hex == unit->hex)) return lower;
        return upper;
    }
    if (h.hex_flags & HF_UPPER_FRONT) {
        const UnitType& t = *unit->type;
        const bool anti_air = attacker_lower && t.ground && t.unit_class == GROUND_CLASS_AA;
        const bool air_fighter = is_skimmer_type(&t) && t.air_attack > 0;
        if (upper && (anti_air || air_fighter)) return upper;
        return lower;
    }
    // No unit is drawn in front (for example a lone economic unit): the lower slot, then the upper.
    return lower ? lower : upper;
}

Unit* find_transport_near_planet(MapRecord* planet, int race) {
    if (!planet) {
        report_exception(467);
        return nullptr;
    }
    if (planet->magic != MAP_MAGIC) {
        report_exception(468);
        return nullptr;
    }
    if (planet == &space_map || planet->index < 0) {
        report_exception(479);
        return nullptr;
    }
    if (!hex_in_map(&space_map, planet->space_hex)) {
        report_exception(627);
        return nullptr;
    }
    int32_t around[7];
    neighbours_of(false, planet->space_hex, around, &space_map);
    around[6] = planet->space_hex;
    for (int32_t hex : around) {
        if (!hex_in_map(&space_map, hex)) continue;
        Unit* u = space_map.hexes[hex].lower_unit;
        if (has_unit_magic(u) && is_transport_type(u->type) && u->type->race == race &&
            game_query.unit_has_moves_left(u))
            return u;
    }
    return nullptr;
}

Unit* next_transport_at_planet(Unit* transport, MapRecord* planet) {
    if (!transport) {
        report_exception(472);
        return nullptr;
    }
    if (transport->magic != UNIT_MAGIC) {
        report_exception(470);
        return nullptr;
    }
    if (!planet || planet->magic != MAP_MAGIC) {
        report_exception(478);
        return nullptr;
    }
    const Player* owner = player_at(transport->owner);
    if (!owner) return nullptr;
    auto qualifies = [planet](const Unit* u) {
        return is_transport_type(u->type) && u->map == &space_map && game_query.unit_has_moves_left(u) &&
               game_query.planet_next_to_hex(u->hex) == planet;
    };
    Unit* u = transport->next_of_player ? transport->next_of_player : owner->units;
    for (int steps = 0; u && u != transport; ++steps) {
        if (steps >= 10000) {
            // The list does not come back to the transport: it is broken.
            report_exception(3993);
            return nullptr;
        }
        if (u->magic != UNIT_MAGIC) {
            report_exception(471);
            return nullptr;
        }
        if (qualifies(u)) return u;
        u = u->next_of_player ? u->next_of_player : owner->units;
    }
    return game_query.unit_has_moves_left(transport) ? transport : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Maps and views

int map_edge(const MapRecord* map, int hex, int* near_top, int* near_bottom, int* near_left, int* near_right) {
    int top = 0, bottom = 0, left = 0, right = 0, result = 0;
    if (map && map->height > 0 && hex >= 0 && hex <= map->last_hex) {
        const int column = hex / map->height;
        const int row = hex % map->height;
        if (game_state.log_level > 7)
            stream_printf(debug_log, "map_edge loc %d x %d y %d width %d height %d\n", hex, column, row, map->width - 2,
                          map->height - 2);
        left = column <= 1;
        top = row <= 1;
        right = column >= map->width - 2;
        bottom = row >= map->height - 2;
        result = top || bottom || left || right;
        if (game_state.log_level > 7)
            stream_printf(debug_log, "map_edge %d %d %d %d %d\n", result, top, bottom, left, right);
    }
    if (near_top) *near_top = top;
    if (near_bottom) *near_bottom = bottom;
    if (near_left) *near_left = left;
    if (near_right) *near_right = right;
    return result;
}

void redraw_hex_area(MapRecord* map, int hex, int present) {
    if (!hex_in_map(map, hex)) {
        report_exception(628);
        return;
    }
    constexpr int CAPACITY = 36;
    int drawn[CAPACITY];
    int count = 0;
    drawn[count++] = hex;
    auto listed = [&](int h) {
        for (int i = 0; i < count; ++i)
            if (drawn[i] == h) return true;
        return false;
    };
    // Redraws a cell once and lists it; false when the list is full.
    auto draw = [&](int h, int full_code) {
        if (listed(h)) return true;
        if (count >= CAPACITY) {
            report_exception(full_code);
            return false;
        }
        map_screen_port().redraw_map_cell(map->view, h, 0);
        drawn[count++] = h;
        return true;
    };
    int32_t ring[6];
    neighbours_of(true, hex, ring, map);
    for (int32_t n : ring) {
        if (n < 0) continue;
        if (n > map->last_hex) {
            report_exception(629);
            continue;
        }
        if (!draw(n, 566)) break;
        int32_t outer[6];
        neighbours_of(true, n, outer, map);
        for (int32_t o : outer)
            if (o >= 0 && o <= map->last_hex && !draw(o, 565)) break;
    }
    map_screen_port().redraw_map_cell(map->view, hex, present);
}

// A map's remembered position slot of a player, or null when the player or slot number is unusable.
static ViewPosition** view_slot(MapRecord* map, int player, int slot) {
    if (!map || player < 0 || player >= MAX_PLAYERS || slot < 0 || slot >= 6) return nullptr;
    return &map->player_views[player].positions[slot];
}

// The player whose remembered positions a map's view keeps: the player on turn there, except on a
// machine whose own player waits while another side plays (a network game's other machine, a
// computer's hidden moves): that machine keeps showing where its own player last looked, as it does
// for the player on turn, and never jumps to the other side's corner of the map.
static int view_owner_on(const MapRecord* map) {
    const int mover = whose_turn_on(map);
    const int viewer = game_state.view_player;
    if (mover < 0 || viewer == mover || viewer < 0 || viewer >= MAX_PLAYERS) return mover;
    return is_local_human(viewer) && !is_local_human(mover) ? viewer : mover;
}

void save_player_view() {
    MapRecord* map = current_map;
    const int player = view_owner_on(map);
    if (player < 0) return;
    ViewPosition** slot = view_slot(map, player, map->player_views[player].slot);
    if (!slot) return;
    if (!*slot) {
        restore_player_view();
        return;
    }
    if (!current_view) {
        report_exception(3144);
        return;
    }
    map_screen_port().save_view_position(current_view, *slot);
}

ViewPosition* restore_player_view() {
    MapRecord* map = current_map;
    if (!map) {
        report_exception(3334);
        return nullptr;
    }
    const bool space = map == &space_map;
    const int viewer = game_state.view_player;
    const int mover = view_owner_on(map);
    const int group = space ? viewer : mover;
    if (group < 0 || group >= MAX_PLAYERS || mover < 0) return nullptr;
    const int slot_number = map->player_views[group].slot;
    ViewPosition** viewer_slot = view_slot(map, viewer, slot_number);
    ViewPosition** mover_slot = view_slot(map, mover, slot_number);
    if (!viewer_slot || !mover_slot) return nullptr;
    if (!*viewer_slot) {
        // First time here: centre on the viewer's first planet, or on the mover's first city of
        // this planet, and remember that place.
        if (space) {
            const Player* p = player_at(viewer);
            const MapRecord* home = p ? p->planets : nullptr;
            if (home) {
                if (!space_map.view) {
                    report_exception(3145);
                } else {
                    map_screen_port().center_view_on_hex(space_map.view, home->space_hex, 0);
                    *viewer_slot = map_screen_port().save_view_position(space_map.view, nullptr);
                }
            }
        } else {
            const Player* p = player_at(mover);
            const City* city = p ? p->cities : nullptr;
            for (int steps = 0; city && city->planet != map && steps < MAX_HEXES; ++steps)
                city = city->next_of_player;
            if (city && city->planet == map) {
                if (!hex_in_map(map, city->hex)) {
                    report_exception(3335);
                } else if (!map->view) {
                    report_exception(3146);
                } else {
                    map_screen_port().center_view_on_hex(map->view, city->hex, 0);
                    *mover_slot = map_screen_port().save_view_position(map->view, nullptr);
                }
            }
        }
    }
    ViewPosition* position = map_screen_port().restore_view_position(map->view, *mover_slot);
    if (!*mover_slot) *mover_slot = position;
    return position;
}

// A saved game keeps no stored positions, only where each map's view stands. The players whose
// positions restore_player_view reads now take that place as stored, so that the loaded map comes
// back where the game was saved (and a save at once writes the file's scroll position) instead of
// centred on a home planet or city; the others find their home on their first look, as in a new game.
void remember_loaded_view_places() {
    for (int i = -1; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord* map = i < 0 ? &space_map : &planets[i];
        if (!map->view) continue;
        for (const int player : {game_state.view_player, view_owner_on(map)}) {
            if (player < 0 || player >= MAX_PLAYERS) continue;
            ViewPosition** slot = view_slot(map, player, map->player_views[player].slot);
            if (slot && !*slot) *slot = map_screen_port().save_view_position(map->view, nullptr);
        }
    }
}

void refill_all_units() {
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        Player& p = players[i];
        if (p.eliminated) {
            if (p.units) report_exception(3161);
            continue;
        }
        for (Unit* u = p.units; u; u = u->next_of_player) {
            if (!u->type) continue;
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
        }
    }
}

int set_strength_display(int state, int redraw) {
    Player* p = player_at(whose_turn_on(current_map));
    if (!p) return 0;
    const int previous = p->display_flags & 2u ? 1 : 0;
    if (state < 0) return previous;
    const int shown = state ? 1 : 0;
    if (shown)
        p->display_flags |= 2u;
    else
        p->display_flags &= ~2u;
    if (shown != previous) {
        set_view_labels(space_map.view, shown);
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
            set_view_labels(planets[i].view, shown);
        if (redraw && current_view) {
            map_screen_port().draw_map_view(current_view, 0, 0, 0, 0);
            update_screen();
        }
    }
    return previous;
}

bool is_live_unit(const Unit* u) {
    return u && is_unit_record(u) && u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD) && u->type;
}

int for_econ_placement_centres(MapRecord* map, int race, const std::function<void(int hex)>& visit) {
    if (!map || !map->hexes) return 0;
    int cities = 0, steps = 0;
    for (City* city = map->cities; city && steps < MAX_HEXES; city = city->next_on_planet, ++steps) {
        if (city->race != race || city->hex < 0 || city->hex > map->last_hex) continue;
        if (game_query.city_econ_unit_count(city) >= 2) continue;
        ++cities;
        visit(city->hex);
        int32_t n[6];
        bordered_neighbours(map->width, map->height, city->hex, n);
        for (int32_t h : n) {
            const Unit* u = h >= 0 ? map->hexes[h].lower_unit : nullptr;
            if (u && u->type && u->type->econ) visit(h);
        }
    }
    return cities;
}
