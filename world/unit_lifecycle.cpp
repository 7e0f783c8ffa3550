#include "world/unit_lifecycle.h"

#include "world/unit_lifecycle_internal.h"

#include <cstring>

using namespace unit_lifecycle_internal;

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
            if (MapRecord* planet = game_query.space_dock_planet(hex, type->race))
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
    u->strength = UNIT_FULL_STEPS;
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
        if (local && !(game_state.flags & GF_NETWORK)) {
            // The player at this machine reads the message first; closing it ends the invasion.
            popup_sm->popup_set_text(message);
            popup_sm->popup_set_icon(icon);
            popup_sm->popup_set_action(POPUP_INVASION_FAILED, planet);
            pending_popup = popup_sm;
            return;
        }
        if (local) {
            // In a network game every other machine ends the invasion here, as it replays the
            // attack, and plays on from there (the computer's sides on the host at once): were this
            // machine's end of it to wait for its player's OK, the moves that follow would be
            // replayed here in a war that has not ended, and the worlds would part. The war ends
            // now, and the message waits for its reader all the same (one already waiting keeps its
            // place, and this one follows its OK).
            queue_message_popup(message);
            if (pending_popup == popup_sm && std::strcmp(popup_sm->message, message) == 0)
                popup_sm->popup_set_icon(icon);
        } else {
            show_news_popup(message, icon);
        }
    }
    // Elsewhere, and without a message box to close (no screens), the invasion ends at once.
    rules_port().invasion_failed(planet);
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
                MapRecord* planet = game_query.space_dock_planet(hex, t.race);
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
    if (map && !turn_withheld(map) && unit->owner == game_query.whose_turn(map)) {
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
            queue_message_popup(message);
            trace_printf("********************** race destroyed!!!!");
            return;
        }
    }
    if (map && map != &space_map && (map->planet_flags & PF_AT_WAR)) {
        if (game_query.race_on_planet(map->invader_race, map)) {
            rules_port().check_invasion_over(map, 0);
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
