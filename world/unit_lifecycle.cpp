#include "world/unit_lifecycle.h"

#include <cstdio>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/rules_port.h"
#include "shell/screen.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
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

namespace {

// The command panel's main menu.
constexpr int MAIN_MENU_MODE = 1;
constexpr int GROUND_CLASS_TECH_FACILITY = 22;
constexpr int LIST_STEP_LIMIT = 10000;
constexpr int ELIMINATION_TEXT_SIZE = 200;

bool in_map(const MapRecord* map, int hex) {
    return map && map->hexes && map->height > 0 && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

bool is_econ(const Unit* u) {
    return u && u->type && u->type->econ;
}

bool is_ground(const Unit* u) {
    return u && u->type && u->type->ground;
}

bool is_complex_type(const UnitType* t) {
    return t && t->ground && t->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
}

// The two right-hand neighbours a Military Complex also covers; false when either is missing.
bool complex_neighbours(const MapRecord* map, int hex, int32_t out[2]) {
    int32_t n[6];
    bordered_neighbours(map->width, map->height, hex, n);
    out[0] = n[SLOT_UPPER_RIGHT];
    out[1] = n[SLOT_LOWER_RIGHT];
    return out[0] >= 0 && out[1] >= 0;
}

ShapeFile* picture_file(const UnitType* t) {
    if (t->ground) return unit_shapes().ground;
    return t->unit_class == SPACE_CLASS_MERCHANT ? unit_shapes().merchant : unit_shapes().space;
}

// Draws a unit's picture, facing as the unit faces, on the front or back layer of its cell.
void show_on_layer(tactical_map* view, int hex, const Unit* u, bool front) {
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
void set_front_slot(HexState& h, bool upper) {
    h.hex_flags = (h.hex_flags & ~(HF_LOWER_FRONT | HF_UPPER_FRONT)) | (upper ? HF_UPPER_FRONT : HF_LOWER_FRONT);
}

void set_unit_front(Unit* u, bool front) {
    if (front)
        u->unit_flags |= UF_FRONT;
    else
        u->unit_flags &= ~UF_FRONT;
}

bool listed_on_map(const MapRecord* map, const Unit* unit) {
    int steps = 0;
    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (u == unit) return true;
    return false;
}

// The transport's cargo badge on the space view: its cargo count, at most 7.
void redo_cargo_badge(const Unit* transport) {
    if (!transport || transport->map != &space_map || !in_map(&space_map, transport->hex)) return;
    add_cell_badge(space_map.view, transport->hex, -7);
    add_cell_badge(space_map.view, transport->hex, game_query.cargo_count(transport));
}

// The planet counter of a ground economic class, or null for another class.
int32_t* econ_counter(MapRecord* planet, int unit_class) {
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
int start_tech_level(bool ground) {
    if (game_state.random_war)
        return ground ? game_state.war_setup.ground_start_tech : game_state.war_setup.space_start_tech;
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? scenario_table[s].start_tech : 0;
}

int start_experience() {
    if (game_state.random_war) return game_state.war_setup.starting_exp;
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? scenario_table[s].start_exp : 1;
}

// The overlay of an economic unit's cell: set at its first frame, cycling and shown.
void show_econ_overlay(tactical_map* view, int hex, int frame) {
    set_cell_overlay(view, hex, frame, unit_shapes().econ);
    set_cell_overlay_cycling(view, hex, 1);
    set_cell_overlay_shown(view, hex, 1);
}

void drop_econ_overlay(tactical_map* view, int hex) {
    set_cell_overlay_cycling(view, hex, 0);
    clear_cell_overlay(view, hex);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creating units

Unit* create_unit(MapRecord* map, int hex, int type_index) {
    if (!in_map(map, hex)) {
        report_exception(3169);
        return nullptr;
    }
    const bool on_space = map == &space_map;
    if (!unit_types || type_index < 0 || type_index >= unit_type_count) {
        report_exception(on_space ? 3800 : 3801);
        return nullptr;
    }
    UnitType* type = &unit_types[type_index];
    // A unit of the wrong kind has no slot or picture that fits the map.
    if (on_space && type->ground) {
        report_exception(3800);
        return nullptr;
    }
    if (!on_space && !type->ground) {
        report_exception(3801);
        return nullptr;
    }
    HexState& h = map->hexes[hex];
    const bool skimmer = is_skimmer_type(type);
    if (skimmer ? h.upper_unit : h.lower_unit) {
        report_exception(skimmer ? 252 : 253);
        return nullptr;
    }
    const bool econ = type->econ != 0;
    const bool complex = econ && is_complex_type(type);
    int32_t extra[2] = {-1, -1};
    if (complex) {
        complex_neighbours(map, hex, extra);
        for (int k = 0; k < 2; ++k)
            if (extra[k] < 0 || map->hexes[extra[k]].lower_unit) {
                report_exception(k == 0 ? 85 : 86);
                return nullptr;
            }
    }
    int owner = -1;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS && owner < 0; ++i)
        if (players[i].race == type->race) owner = i;
    if (owner < 0) {
        stream_printf(main_log, "Race not found in this scenario!, udef_i = %d, race = %d\n", type_index, type->race);
        report_exception(242);
        return nullptr;
    }
    if (unit_free_list) check_player_unit_lists();
    Unit* u = take_unit_record();
    if (!u) {
        report_exception_hint(5, "No memory for a unit");
        return nullptr;
    }

    tactical_map* view = map->view;
    bool front = true;
    if (econ) {
        front = false;
        if (!is_econ_class(type_index)) {
            stream_printf(main_log, "unit %d wrongly marked as economic unit\n", type_index);
            report_exception(239);
        }
        if (complex) {
            show_econ_overlay(view, hex, COMPLEX_OVERLAY_FRAMES[0]);
            show_econ_overlay(view, extra[0], COMPLEX_OVERLAY_FRAMES[1]);
            show_econ_overlay(view, extra[1], COMPLEX_OVERLAY_FRAMES[2]);
        } else {
            if (type->shape >= 200) report_exception(3668);
            set_cell_overlay(view, hex, type->shape, unit_shapes().econ);
            // A Space Dock shows only where its viewer has explored (update_space_dock_marker).
            if (!on_space) {
                set_cell_overlay_cycling(view, hex, 1);
                set_cell_overlay_shown(view, hex, 1);
            }
        }
        if (type->ground) {
            choose_front_layer(map, hex, type);
            if (complex) {
                choose_front_layer(map, extra[0], type);
                choose_front_layer(map, extra[1], type);
            }
        }
        if (!type->ground && type->unit_class == SPACE_CLASS_SPACE_DOCK && !(game_state.flags & GF_BUILDING_WORLD)) {
            // While a world is built the reader counts the docks afterwards.
            if (MapRecord* planet = game_query.planet_next_to_hex(hex))
                ++planet->space_docks;
            else
                report_exception(326);
        }
    } else if (type->ground) {
        front = choose_front_layer(map, hex, type) != 0;
    } else {
        set_cell_front_unit(view, hex, type->shape, picture_file(type));
    }

    u->magic = UNIT_MAGIC;
    u->id = game_state.next_unit_id++;
    u->type = type;
    u->map = map;
    u->home_planet = map->index;
    u->view = view;
    u->hex = hex;
    u->owner = owner;
    u->destroyed = 0;
    u->damaged = 0;
    u->experience = 1;
    u->strength = 10;
    u->fuel = type->max_fuel;
    u->ammo = type->max_ammo;
    u->entrenchment = 0;
    set_unit_front(u, front);
    u->select_time = 0;
    if (type->race >= 0 && type->race < NUM_RACES) u->spotted_by[type->race] = 'X';
    const int race = type->race, cls = type->unit_class;
    if (race >= 0 && race < NUM_RACES) {
        if (type->ground && cls >= 0 && cls < GROUND_CLASS_COUNT)
            u->serial = ++ground_serials[race][cls];
        else if (!type->ground && cls >= 0 && cls < SPACE_CLASS_COUNT)
            u->serial = ++space_serials[race][cls];
    }
    u->moves_used = type->movement;
    u->unit_flags |= UF_DONE;
    set_cell_markers(view, hex, 0, u->damaged > 0);
    for (int32_t& p : u->patrol_plan)
        p = -1;
    for (int32_t& g : u->goal_hexes)
        g = -1;
    u->unit_flags &= ~UF_WEAK;
    if (!type->ground && cls == SPACE_CLASS_MERCHANT && planet_count > 0)
        if (const MapRecord* nearest = game_query.nearest_planet_to_hex(hex)) u->home_planet = nearest->index;
    if (skimmer) u->unit_flags |= UF_UPPER;
    if (!econ && front) draw_unit_label(u, -1);

    Player& p = players[owner];
    u->next_of_player = p.units;
    p.units = u;
    u->next_on_map = map->units;
    map->units = u;
    if (skimmer) {
        h.upper_unit = u;
        h.hex_flags = front ? h.hex_flags | HF_UPPER_FRONT : h.hex_flags & ~HF_UPPER_FRONT;
    } else {
        h.lower_unit = u;
        h.hex_flags = front ? h.hex_flags | HF_LOWER_FRONT : h.hex_flags & ~HF_LOWER_FRONT;
    }
    if (complex) {
        map->hexes[extra[0]].lower_unit = u;
        map->hexes[extra[1]].lower_unit = u;
    }
    if (type->ground) {
        set_cell_units_shown(view, hex, 1);
        if (complex) {
            set_cell_units_shown(view, extra[0], 1);
            set_cell_units_shown(view, extra[1], 1);
        }
    }
    if (econ && type->ground) {
        if (int32_t* counter = econ_counter(map, cls)) {
            ++*counter;
            if (cls == GROUND_CLASS_TECH_FACILITY) ++p.tech_facilities;
        } else {
            report_exception(320);
        }
    }
    u->experience = start_experience();
    if (u->experience <= 0) u->experience = 1;
    if ((game_state.flags & GF_BUILDING_WORLD) && !econ) {
        // Units of a new world come at the start tech level, or the nearest level below it that
        // the race has for the class.
        for (int level = start_tech_level(type->ground); level >= 1; --level) {
            const int found = type_index_of(type->ground, race, cls, level);
            if (found < 0) continue;
            u->type = &unit_types[found];
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
            break;
        }
    }
    return u;
}

// ---------------------------------------------------------------------------------------------
// Removing units

Unit* unlink_unit_from_player(Unit* unit) {
    if (!unit) return nullptr;
    Player* p = player_at(unit->owner);
    if (!p) return unit->next_of_player;
    Unit** link = &p->units;
    for (int steps = 0; *link && *link != unit && steps < LIST_STEP_LIMIT; ++steps)
        link = &(*link)->next_of_player;
    if (*link == unit) *link = unit->next_of_player;
    return unit->next_of_player;
}

Unit* unlink_from_cargo(Unit* unit, Unit* transport) {
    if (!unit || !transport) return nullptr;
    Unit** link = &transport->next_in_cargo;
    for (int steps = 0; *link && *link != unit && steps < LIST_STEP_LIMIT; ++steps)
        link = &(*link)->next_in_cargo;
    if (*link != unit) return nullptr;
    *link = unit->next_in_cargo;
    unit->next_in_cargo = nullptr;
    return unit;
}

void remove_unit_from_map(Unit* unit) {
    if (!unit || !unit->type) return;
    const UnitType& t = *unit->type;
    MapRecord* map = unit->map;
    if (t.econ && t.ground && map) {
        if (int32_t* counter = econ_counter(map, t.unit_class)) {
            // 315 BioDome, 316 Mine, 317 Factory, 318 Plant, 319 Military Complex.
            const bool tech = t.unit_class == GROUND_CLASS_TECH_FACILITY;
            const int code = t.unit_class <= 17 ? 315 : 298 + t.unit_class;
            if (*counter > 0)
                --*counter;
            else if (!tech)
                report_exception(code);
            if (t.unit_class == GROUND_CLASS_TECH_FACILITY)
                if (Player* owner = player_at(unit->owner); owner && owner->tech_facilities > 0)
                    --owner->tech_facilities;
        } else {
            report_exception(314);
        }
    }
    if (!in_map(map, unit->hex)) return;
    Unit** link = &map->units;
    for (int steps = 0; *link && *link != unit && steps < LIST_STEP_LIMIT; ++steps)
        link = &(*link)->next_on_map;
    if (*link == unit) *link = unit->next_on_map;
    unit->next_on_map = nullptr;
    HexState& h = map->hexes[unit->hex];
    // A slot is emptied only when it holds this unit: another unit there stays where it is.
    if (unit->unit_flags & UF_UPPER) {
        if (!t.ground) report_exception(3622);
        if (h.upper_unit != unit)
            report_exception(246);
        else
            h.upper_unit = nullptr;
    } else if (h.lower_unit != unit) {
        report_exception(247);
    } else {
        h.lower_unit = nullptr;
    }
    if (is_complex_type(&t)) {
        int32_t extra[2];
        complex_neighbours(map, unit->hex, extra);
        for (int k = 0; k < 2; ++k) {
            if (extra[k] < 0) {
                report_exception(k == 0 ? 699 : 700);
                continue;
            }
            if (map->hexes[extra[k]].lower_unit == unit) map->hexes[extra[k]].lower_unit = nullptr;
        }
    }
}

namespace {

// The end of a ground war whose invader has nothing left on the planet.
void end_failed_invasion(MapRecord* planet) {
    const int mover = game_query.whose_turn(planet);
    const int invader = planet->invader_race;
    const bool invader_moves = mover >= 0 && mover == player_index_of_race(invader);
    const int text = invader_moves ? 368 : 473;
    const int icon = invader_moves ? invader : planet->owner_race;
    char message[POPUP_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, ui_string(text), planet->name ? planet->name : "");
    const bool local = is_local_human(mover);
    if (popup_sm) {
        popup_sm->popup_set_text(message);
        popup_sm->popup_set_icon(icon);
        if (local) {
            // The player at this machine reads the message first; closing it ends the invasion.
            popup_sm->popup_set_action(POPUP_INVASION_FAILED);
            pending_popup = popup_sm;
            return;
        }
        popup_sm->popup_set_action(POPUP_MAIN_SCREEN);
        popup_sm->popup_set_autoclose(1);
        popup_sm->switch_to();
    }
    // Without a message box to close (no screens), the invasion ends at once for every player.
    rules_port().invasion_failed();
}

void kill_unit_body(Unit* unit, int disband) {
    if (!unit) {
        report_exception(377);
        return;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(378);
        return;
    }
    const UnitType& t = *unit->type;
    if (is_transport_type(&t)) {
        for (Unit* c = unit->next_in_cargo; c;) {
            Unit* next = c->next_in_cargo;
            kill_unit(c, disband);
            c = next;
        }
    }
    if (!disband) {
        rules_port().count_unit_loss(t.race, t.shape, t.econ, t.ground);
        if (!t.econ) rules_port().add_rp_loss(t.race, t.shape, t.ground, t.cost);
    }
    MapRecord* map = unit->map;
    const int hex = unit->hex;
    const bool on_map = in_map(map, hex);
    int32_t extra[2] = {-1, -1};
    if (is_complex_type(&t)) {
        if (!on_map) {
            report_exception(856);
        } else {
            complex_neighbours(map, hex, extra);
            if (extra[0] < 0) report_exception(701);
            if (extra[1] < 0) report_exception(702);
        }
    }
    unlink_unit_from_player(unit);
    if (hex < 0) {
        if (!t.ground) report_exception(3622);
        // A carried unit leaves its transport's chain, so that the chain never leads to a dead record.
        if (Unit* carrier = unit->carrier; carrier && unlink_from_cargo(unit, carrier)) redo_cargo_badge(carrier);
    } else if (map) {
        remove_unit_from_map(unit);
        if (listed_on_map(map, unit)) report_exception(3623);
    }
    // The space view shows the player who last watched; the unit's removal is drawn all the same.
    const bool refreeze = view_is_frozen(space_map.view);
    if (refreeze) set_view_frozen(space_map.view, 0);
    if (on_map) {
        tactical_map* view = map->view;
        if (t.econ) {
            drop_econ_overlay(view, hex);
            for (int32_t x : extra)
                if (x >= 0) drop_econ_overlay(view, x);
            if (!t.ground && t.unit_class == SPACE_CLASS_SPACE_DOCK) {
                MapRecord* planet = game_query.planet_next_to_hex(hex);
                if (!planet) {
                    report_exception(3);
                } else if (planet->space_docks <= 0) {
                    report_exception(4);
                    planet->space_docks = 0;
                } else {
                    --planet->space_docks;
                }
            }
            if (disband) select_cell(view, hex, 0);
        } else {
            erase_unit_marker(map, unit);
            if ((disband || map == &space_map) && unit == game_state.selected_unit) select_cell(view, hex, 0);
        }
    }
    if (refreeze) set_view_frozen(space_map.view, 1);
    if (map && map->turn_position >= 0 && unit->owner == game_query.whose_turn(map)) {
        rules_port().mvmnt_unselect();
        rules_port().reset_highlight_mode();
    }
    map_screen_port().select_menu(MAIN_MENU_MODE);
    retire_unit_record(unit);
    if (listed_on_map(&space_map, unit)) report_exception(3629);
    if (game_state.selected_unit == unit) game_state.selected_unit = nullptr;

    if (!disband) {
        char message[ELIMINATION_TEXT_SIZE] = {};
        if (rules_port().check_races_eliminated(message, ELIMINATION_TEXT_SIZE - 1)) {
            if (popup_sm) {
                popup_sm->popup_set_action(-1);
                popup_sm->popup_set_text(message);
                popup_sm->popup_set_icon(-1);
                pending_popup = popup_sm;
            }
            trace_printf("********************** race destroyed!!!!");
            return;
        }
    }
    if (map && map != &space_map && (map->planet_flags & PF_AT_WAR)) {
        if (game_query.race_on_planet(map->invader_race, map)) {
            rules_port().check_invasion_over(0);
        } else {
            end_failed_invasion(map);
        }
    }
}

} // namespace

namespace {
UnitShapeFiles bound_unit_shapes;
int bound_generation = -1;
const UnitShapeFiles no_unit_shapes;
} // namespace

void bind_unit_shapes() {
    UnitShapeFiles& s = bound_unit_shapes;
    s.ground = get_shape(GROUND_UNIT_SHAPES);
    s.space = get_shape(SPACE_UNIT_SHAPES);
    s.merchant = get_shape(MERCHANT_SHAPES);
    s.econ = get_shape(ECON_SHAPES);
    s.strength = get_shape(STRENGTH_LABEL_SHAPES);
    s.strength_blink = get_shape(STRENGTH_LABEL_BLINK_SHAPES);
    s.tech = get_shape(TECH_LABEL_SHAPES);
    s.tech_blink = get_shape(TECH_LABEL_BLINK_SHAPES);
    bound_generation = shape_cache_generation;
}

const UnitShapeFiles& unit_shapes() {
    return bound_generation == shape_cache_generation ? bound_unit_shapes : no_unit_shapes;
}

ShapeFile* unit_label_shape(bool blink) {
    const UnitShapeFiles& s = unit_shapes();
    if (game_state.flags & GF_SHOW_TECH_LEVELS) return blink ? s.tech_blink : s.tech;
    return blink ? s.strength_blink : s.strength;
}

int kill_unit(Unit* unit, int disband) {
    guarded(9129, "kill_unit", [&] { kill_unit_body(unit, disband); });
    return 0;
}

void destroy_unit(Unit* unit) {
    kill_unit(unit, 0);
}

// ---------------------------------------------------------------------------------------------
// Transport

void recompute_planet_war_state(MapRecord* planet) {
    if (!planet || planet == &space_map) return;
    const bool was_at_war = planet->planet_flags & PF_AT_WAR;
    int r1 = -1, r2 = -1;
    game_query.planet_races(planet, &r1, &r2);
    if (r1 < 0 || r2 < 0) {
        planet->invader_race = -1;
        planet->planet_flags &= ~PF_AT_WAR;
    } else {
        planet->invader_race = r1 == planet->owner_race ? r2 : r1;
        planet->planet_flags |= PF_AT_WAR;
    }
    // A war that starts or ends here takes no hold count from an earlier one.
    if (was_at_war != static_cast<bool>(planet->planet_flags & PF_AT_WAR)) planet->captured_count = 0;
    if (in_map(&space_map, planet->space_hex))
        set_cell_markers(space_map.view, planet->space_hex, 0, planet->planet_flags & PF_AT_WAR ? 1 : 0);
}

void load_unit_into_transport(Unit* unit, Unit* transport) {
    if (!unit) {
        report_exception(586);
        return;
    }
    if (!transport) {
        report_exception(587);
        return;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(196);
        return;
    }
    if (transport->magic != UNIT_MAGIC || !is_transport_type(transport->type)) {
        report_exception(197);
        return;
    }
    MapRecord* planet = unit->map;
    // Only a unit standing on a planet can be taken aboard; a carried one is in a chain already.
    if (!planet || planet->magic != MAP_MAGIC || planet == &space_map || !in_map(planet, unit->hex)) {
        report_exception(198);
        return;
    }
    const int hex = unit->hex;
    const bool upper = unit->unit_flags & UF_UPPER;
    rules_port().supply_unit(unit, 1, 1);
    remove_unit_from_map(unit);
    unit->next_in_cargo = transport->next_in_cargo;
    transport->next_in_cargo = unit;
    unit->carrier = transport;
    erase_unit_marker(planet, unit);
    unit->hex = -1;
    unit->map = nullptr;
    unit->view = nullptr;
    redo_cargo_badge(transport);
    end_unit_move(unit, 0);
    if (upper && planet->hexes[hex].upper_unit) report_exception(330);
    if (!upper && planet->hexes[hex].lower_unit) report_exception(331);
    recompute_planet_war_state(planet);
}

void unload_unit_onto_hex(MapRecord* planet, int hex, Unit* unit, Unit* transport) {
    if (!planet || planet->magic != MAP_MAGIC) {
        report_exception(192);
        return;
    }
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(193);
        return;
    }
    if (!transport || transport->magic != UNIT_MAGIC) {
        report_exception(194);
        return;
    }
    if (!in_map(planet, hex)) {
        report_exception(195);
        return;
    }
    if (planet == &space_map) {
        report_exception(3765);
        return;
    }
    if (unit->view && unit->view == space_map.view) {
        report_exception(3766);
        return;
    }
    if (!unit->type->ground) {
        report_exception(245);
        return;
    }
    HexState& h = planet->hexes[hex];
    const bool upper = unit->unit_flags & UF_UPPER;
    if (upper ? h.upper_unit : h.lower_unit) {
        report_exception(upper ? 252 : 253);
        return;
    }
    // Only a unit of this transport's chain can leave it.
    if (!unlink_from_cargo(unit, transport)) {
        report_exception(194);
        return;
    }
    unit->carrier = nullptr;
    unit->hex = hex;
    unit->map = planet;
    unit->view = planet->view;
    redo_cargo_badge(transport);
    const bool front = stack_unit_on_hex(planet, hex, unit) != 0;
    set_unit_front(unit, front);
    if (front) draw_unit_label(unit, -1);
    unit->next_on_map = planet->units;
    planet->units = unit;
    if (upper)
        h.upper_unit = unit;
    else
        h.lower_unit = unit;
    set_cell_units_shown(planet->view, hex, 1);
    recompute_planet_war_state(planet);
    unit->unit_flags &= ~UF_DONE;
    unit->moves_used = 0;
    set_cell_blink(planet->view, hex, 0);
    set_cell_markers(planet->view, hex, unit->ammo > 0, unit->damaged > 0);
}

// ---------------------------------------------------------------------------------------------
// Slots and the front unit

void send_occupant_to_back(Unit* unit, int hex) {
    if (!unit || !unit->type || !in_map(unit->map, hex)) return;
    MapRecord* map = unit->map;
    if (map == &space_map) {
        if (unit->type->ground) report_exception(279);
        return;
    }
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    if (!is_skimmer_type(unit->type)) {
        if (h.lower_unit) report_exception(270);
        Unit* sk = h.upper_unit;
        if (!sk) return;
        if (!(sk->unit_flags & UF_FRONT)) report_exception(271);
        if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(272);
        if (is_econ(sk)) report_exception(321);
        show_on_layer(view, hex, sk, false);
        set_front_slot(h, false);
        set_unit_front(sk, false);
    } else {
        if (h.upper_unit) report_exception(269);
        Unit* low = h.lower_unit;
        if (!low) return;
        if (is_econ(low)) {
            if (low->unit_flags & UF_FRONT) report_exception(685);
            return;
        }
        if (!(low->unit_flags & UF_FRONT)) report_exception(273);
        if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(274);
        show_on_layer(view, hex, low, false);
        set_front_slot(h, true);
        set_unit_front(low, false);
    }
}

int choose_front_layer(MapRecord* map, int hex, const UnitType* type) {
    if (!type || !type->ground) {
        report_exception(250);
        return 0;
    }
    if (!in_map(map, hex)) return 0;
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    const bool skimmers_first = game_state.flags & GF_SKIMMERS_IN_FRONT;
    bool front = true;
    if (is_skimmer_type(type)) {
        if (h.upper_unit) report_exception(252);
        Unit* lower = h.lower_unit;
        if (lower && !is_econ(lower)) {
            if (skimmers_first) {
                if (lower->unit_flags & UF_FRONT) {
                    set_unit_front(lower, false);
                    h.hex_flags &= ~HF_LOWER_FRONT;
                    show_on_layer(view, hex, lower, false);
                }
            } else {
                h.hex_flags |= HF_LOWER_FRONT;
                set_unit_front(lower, true);
                show_on_layer(view, hex, lower, true);
                draw_unit_label(lower, -1);
                front = false;
            }
        }
        set_front_slot(h, front);
    } else {
        if (h.lower_unit) report_exception(253);
        Unit* upper = h.upper_unit;
        if (type->econ) {
            front = false;
        } else if (upper) {
            if (skimmers_first) {
                set_unit_front(upper, true);
                show_on_layer(view, hex, upper, true);
                draw_unit_label(upper, -1);
                front = false;
            } else {
                if (is_econ(upper)) report_exception(322);
                set_unit_front(upper, false);
                show_on_layer(view, hex, upper, false);
            }
        }
        set_front_slot(h, !front);
    }
    if (!type->econ) {
        if (front)
            set_cell_front_unit(view, hex, type->shape, unit_shapes().ground);
        else
            set_cell_back_unit(view, hex, type->shape, unit_shapes().ground);
    }
    return front ? 1 : 0;
}

int stack_unit_on_hex(MapRecord* map, int hex, Unit* unit) {
    if (!unit || !unit->type) return 0;
    const int front = choose_front_layer(map, hex, unit->type);
    if (!map) return front;
    const int mirrored = unit->unit_flags & UF_MIRRORED ? 1 : 0;
    if (front)
        set_cell_front_unit_mirrored(map->view, hex, mirrored);
    else
        set_cell_back_unit_mirrored(map->view, hex, mirrored);
    return front;
}

int put_unit_in_front(MapRecord* map, int hex, Unit* unit) {
    if (!unit || !unit->type) {
        report_exception(3420);
        return 0;
    }
    if (!unit->type->ground) {
        report_exception(588);
        return 0;
    }
    if (unit->type->econ || !in_map(map, hex)) return 0;
    HexState& h = map->hexes[hex];
    if (h.lower_unit && h.upper_unit) report_exception(673);
    set_front_slot(h, is_skimmer_type(unit->type));
    show_on_layer(map->view, hex, unit, true);
    return 1;
}

void swap_front_unit(MapRecord* map, Unit* a, Unit* b) {
    if (!a) {
        report_exception(610);
        return;
    }
    if (!b) {
        report_exception(611);
        return;
    }
    if (!is_ground(a)) {
        report_exception(608);
        return;
    }
    if (!is_ground(b)) {
        report_exception(609);
        return;
    }
    // The pair is one unit in each slot of one hex.
    Unit* skimmer = a->unit_flags & UF_UPPER ? a : b;
    Unit* other = skimmer == a ? b : a;
    if ((other->unit_flags & UF_UPPER) || skimmer->hex != other->hex || !in_map(map, skimmer->hex)) {
        report_exception(608);
        return;
    }
    const int hex = skimmer->hex;
    HexState& h = map->hexes[hex];
    tactical_map* view = map->view;
    if (h.hex_flags & HF_UPPER_FRONT) {
        if (is_econ(other)) return;
        show_on_layer(view, hex, other, true);
        set_unit_front(other, true);
        show_on_layer(view, hex, skimmer, false);
        set_unit_front(skimmer, false);
        set_front_slot(h, false);
        draw_unit_label(other, -1);
    } else {
        show_on_layer(view, hex, skimmer, true);
        set_unit_front(skimmer, true);
        if (!is_econ(other)) show_on_layer(view, hex, other, false);
        set_unit_front(other, false);
        set_front_slot(h, true);
        draw_unit_label(skimmer, -1);
    }
}

void bring_unit_to_front(Unit* unit) {
    if (!unit || !unit->type) return;
    if (unit->type->econ) {
        report_exception(686);
        return;
    }
    MapRecord* map = unit->map;
    if (!in_map(map, unit->hex)) return;
    HexState& h = map->hexes[unit->hex];
    const bool upper = unit->unit_flags & UF_UPPER;
    Unit* other = upper ? h.lower_unit : h.upper_unit;
    if (h.hex_flags & (upper ? HF_LOWER_FRONT : HF_UPPER_FRONT)) {
        if (other) {
            swap_front_unit(map, unit, other);
        } else if (!unit->type->ground) {
            dump_unit(unit, main_log);
            report_exception(upper ? 744 : 745);
            set_front_slot(h, false);
        } else {
            put_unit_in_front(map, unit->hex, unit);
        }
    }
    unit->unit_flags |= UF_FRONT;
}

void erase_unit_marker(MapRecord* map, Unit* unit) {
    if (!map || map->magic != MAP_MAGIC) {
        report_exception(255);
        return;
    }
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(256);
        return;
    }
    const int hex = unit->hex;
    if (!in_map(map, hex)) {
        report_exception(257);
        return;
    }
    tactical_map* view = map->view;
    if (!unit->type->ground) {
        if (unit->type->econ) return;
        clear_cell_front_unit(view, hex);
        set_cell_label(view, hex, -1, unit_label_shape(false), unit_label_shape(true));
        return;
    }
    if (!(unit->unit_flags & UF_FRONT)) {
        clear_cell_back_unit(view, hex);
        return;
    }
    clear_cell_front_unit(view, hex);
    const HexState& h = map->hexes[hex];
    const bool left_upper = unit->unit_flags & UF_UPPER;
    Unit* remaining = left_upper ? h.lower_unit : h.upper_unit;
    if (!remaining || remaining == unit) return;
    if (left_upper) {
        if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(258);
        if (!is_ground(remaining)) report_exception(746);
    } else {
        if (is_econ(remaining)) report_exception(266);
        if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(262);
        if (!is_ground(remaining)) report_exception(747);
    }
    // An economic unit left alone stays behind: it is never drawn in front.
    if (is_econ(remaining)) return;
    // The remaining unit moves from the back layer to the front one.
    clear_cell_back_unit(view, hex);
    if (!put_unit_in_front(map, hex, remaining)) report_exception(left_upper ? 259 : 263);
    remaining->unit_flags |= UF_FRONT;
    draw_unit_label(remaining, -1);
}

void toggle_stack_display(int present) {
    game_state.flags ^= GF_SKIMMERS_IN_FRONT;
    const bool skimmers_first = game_state.flags & GF_SKIMMERS_IN_FRONT;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord& planet = planets[i];
        int steps = 0;
        for (Unit* u = planet.units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
            if (u->magic != UNIT_MAGIC || !u->type) {
                report_exception(284);
                break;
            }
            if (!in_map(&planet, u->hex)) {
                report_exception(285);
                continue;
            }
            HexState& h = planet.hexes[u->hex];
            const bool upper = u->unit_flags & UF_UPPER;
            if (upper ? h.upper_unit != u : h.lower_unit != u) {
                report_exception(upper ? 286 : 287);
                continue;
            }
            Unit* other = upper ? h.lower_unit : h.upper_unit;
            const bool is_front = u->unit_flags & UF_FRONT;
            if (!other) {
                if (upper) {
                    if (!is_front) report_exception(288);
                    if (!(h.hex_flags & HF_UPPER_FRONT)) report_exception(289);
                } else if (is_econ(u)) {
                    if (is_front) report_exception(687);
                    if (h.hex_flags & HF_LOWER_FRONT) report_exception(688);
                } else {
                    if (!is_front) report_exception(290);
                    if (!(h.hex_flags & HF_LOWER_FRONT)) report_exception(291);
                }
            } else if (upper && !is_econ(other)) {
                const bool skimmer_in_front = h.hex_flags & HF_UPPER_FRONT;
                if (skimmer_in_front != skimmers_first) swap_front_unit(&planet, u, other);
            }
        }
    }
    map_screen_port().draw_current_map_view();
    if (present) update_screen();
}

void update_space_dock_marker(int hex, int race) {
    if (!in_map(&space_map, hex)) {
        report_exception(3168);
        return;
    }
    const Unit* u = space_map.hexes[hex].lower_unit;
    if (!u || !u->type || u->type->ground || u->type->unit_class != SPACE_CLASS_SPACE_DOCK) return;
    tactical_map* view = space_map.view;
    if (race >= 0 && race < NUM_RACES && (space_map.hexes[hex].explored & (1u << race))) {
        if (u->type->shape >= 200) report_exception(3669);
        show_econ_overlay(view, hex, u->type->shape);
    } else {
        set_cell_overlay_shown(view, hex, 0);
        set_cell_overlay_cycling(view, hex, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Cities and small utilities

City* create_city(MapRecord* planet, int hex, int race) {
    if (!in_map(planet, hex)) {
        report_exception_hint(5, "City outside its planet");
        return nullptr;
    }
    // A city is listed with its race's player; a race without one cannot hold a city.
    Player* owner = player_of_race(race);
    if (!owner) {
        report_exception_hint(5, "City of a race without a player");
        return nullptr;
    }
    City* c = new_city_record();
    if (!c) {
        report_exception(5);
        return nullptr;
    }
    c->planet = planet;
    c->hex = hex;
    c->view = planet->view;
    c->race = race;
    c->name = nullptr;
    c->next_on_planet = planet->cities;
    planet->cities = c;
    c->next_of_player = owner->cities;
    owner->cities = c;
    planet->hexes[hex].content = c;
    return c;
}

int count_econ_units_of_race(const MapRecord* planet, int player, int* biodomes, int* mines, int* factories,
                             int* plants, int* military_complexes) {
    int counts[5] = {};
    int steps = 0;
    for (const Unit* u = planet ? planet->units : nullptr; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
        if (u->owner != player || !u->type || !u->type->ground) continue;
        const int c = u->type->unit_class;
        if (c >= 14 && c <= 17)
            ++counts[0];
        else if (c >= 18 && c <= 21)
            ++counts[c - 17];
    }
    if (biodomes) *biodomes = counts[0];
    if (mines) *mines = counts[1];
    if (factories) *factories = counts[2];
    if (plants) *plants = counts[3];
    if (military_complexes) *military_complexes = counts[4];
    return counts[4];
}

int can_purchase_type(MapRecord* map, int player, int type_index) {
    return game_query.able_to_purchase(map, player, type_index, nullptr);
}

const char* map_name(const tactical_map* view) {
    if (!view) return "Unknown";
    if (view == space_map.view) return "Space";
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].view == view) return planets[i].name ? planets[i].name : "Unknown";
    return "Unknown";
}

void set_all_view_viewports(int x, int y, int width, int height) {
    set_view_viewport(space_map.view, x, y, width, height);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        set_view_viewport(planets[i].view, x, y, width, height);
}

void show_current_player_rp(int flag) {
    if (!current_map) {
        report_exception(383);
        return;
    }
    if (current_map->turn_position < 0) {
        report_exception(382);
        return;
    }
    const Player* p = player_at(game_query.whose_turn(current_map));
    if (p) map_screen_port().mainscr_set_rp_line(p->prestige, flag);
}

int is_map_screen() {
    const ScreenSM* s = current_sm;
    return s && (s == main_sm || s == landing_sm || s == purchase_sm || s == unit_info_sm) ? 1 : 0;
}

void dump_unit(const Unit* unit, FileStream* stream) {
    if (!unit || !unit->type || !stream) return;
    const UnitType& t = *unit->type;
    const MapRecord* map = unit->map;
    const int height = map && map->height > 0 ? map->height : 1;
    const int column = unit->hex >= 0 ? unit->hex / height : -1;
    const int row = unit->hex >= 0 ? unit->hex % height : -1;
    if (!t.ground) {
        stream_printf(stream, "\nName:\t %s at hex %d [%d,%d] \n", space_model_name(t.name_index), unit->hex, column,
                      row);
    } else if (unit->hex < 0) {
        stream_printf(stream, "\nName:\t     %s on transport\n", ground_class_name(t.name_index));
    } else {
        stream_printf(stream, "\nName:\t     %s at hex %d [%d,%d]\n", ground_class_name(t.name_index), unit->hex,
                      column, row);
    }
    stream_printf(stream, "Ground:    %d\n", t.ground);
    stream_printf(stream, "Race:      %s\n", race_name(t.race));
    stream_printf(stream, "Range:     %d\n", t.range);
    stream_printf(stream, "Ammo:      %d\n", t.max_ammo);
    if (t.ground) {
        stream_printf(stream, "Hard Att:  %d\n", t.hard_attack);
        stream_printf(stream, "Soft Att:  %d\n", t.soft_attack);
    } else {
        stream_printf(stream, "Beam:      %d\n", t.ray_attack);
        stream_printf(stream, "Missiles:  %d\n", t.missile_attack);
    }
    stream_printf(stream, "Movement:  %d\n", t.movement);
    stream_printf(stream, "Strength:  %d\n", unit->strength);
    stream_printf(stream, "Damaged:   %d\n", unit->damaged);
    stream_printf(stream, "Destroyed: %d\n", unit->destroyed);
    stream_printf(stream, "\n");
    stream->flush();
}

void dump_unit_type(FileStream* stream, const UnitType* type) {
    if (!stream || !type) return;
    const char* cls = type->ground ? ground_class_name(type->unit_class) : space_class_name(type->unit_class);
    const char* model = type->ground ? ground_class_name(type->name_index) : space_model_name(type->name_index);
    stream_printf(stream, "Unit Type: %s %s %s %s (%d)\n", type->ground ? "GROUND" : "SPACE", race_name(type->race),
                  cls, model, type->tech_level);
    stream->flush();
}
