/*
 * Hands a captured city to another race, takes the economic units that depend on it along, and
 * picks the race named as a planet's invader. takeover_city relinks the city and then calls
 * defect_cut_off_units, which converts the units close to it and follows touching economic units
 * outward. Both work on current_map, so capture_all_cities swaps that global in and out around its
 * calls. The units change sides through change_unit_race, which keeps player lists, owner, type
 * and overlay in step. The spread keeps its state in UF_REACHED and UF_CUT_OFF, which are cleared
 * before it begins.
 */
#include "rules/city_capture.h"

#include <cstdio>
#include <vector>

#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// Bounds of the passes over a planet's units while a capture spreads along a chain and while the
// chain reconnects to other cities.
constexpr int SPREAD_PASS_LIMIT = 10000;
constexpr int RECONNECT_PASS_LIMIT = 2000;
// Bounds a walk along a linked list, so that a list looping back on itself cannot hang the game.
// The walk then ends without a report.
constexpr int LIST_WALK_LIMIT = 100000;
constexpr int GROUND_CLASS_TECH_FACILITY = 22;

// last_hex is itself a valid hex, hence the <= in the test.
bool on_planet(const MapRecord* planet, int hex) {
    return planet && planet->hexes && hex >= 0 && hex <= planet->last_hex;
}

City* city_at(MapRecord* planet, int hex) {
    int steps = 0;
    for (City* c = planet->cities; c && steps < LIST_WALK_LIMIT; c = c->next_on_planet, ++steps)
        if (c->hex == hex) return c;
    return nullptr;
}

const char* plural_name(int race) {
    return is_race(race) && race_names_plural && race_names_plural[race] ? race_names_plural[race] : "";
}

// Whether the unit stands next to a city of a race other than `race` on its planet.
bool touches_other_city(const Unit* u, const MapRecord* planet, int race) {
    // A city on the unit's own hex counts as touching too, so that case is tested beside
    // adjacency.
    int steps = 0;
    for (const City* c = planet->cities; c && steps < LIST_WALK_LIMIT; c = c->next_on_planet, ++steps)
        if (c->race != race && (c->hex == u->hex || game_query.unit_adjacent_to_hex(u, c->hex))) return true;
    return false;
}

// The report code for a unit of no ground type found near a captured city, by where it stands:
// below or above the city in its column, or in a column to the right or to the left.
int side_code(const MapRecord* planet, int centre, int hex) {
    // Hexes are numbered down each column, so division gives the column and the remainder the row.
    // With height 10 and the city on 45 (column 4, row 5), hex 47 gives 3270, 43 gives 3274, 55
    // gives 3275 and 38 gives 3276.
    const int height = planet->height > 0 ? planet->height : 1;
    const int column = hex / height, centre_column = centre / height;
    if (column == centre_column) return hex % height > centre % height ? 3270 : 3274;
    return column > centre_column ? 3275 : 3276;
}

bool listed(Unit* const list[], int count, const Unit* u) {
    for (int i = 0; i < count; ++i)
        if (list[i] == u) return true;
    return false;
}

} // namespace

int choose_invader(MapRecord* planet) {
    if (!planet || planet->magic != MAP_MAGIC) {
        report_exception(369);
        return -1;
    }
    int steps = 0;
    for (const Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps) {
        // The live test stands first so that the type is read only for a unit that passed it.
        if (!is_live_unit(u) || u->type->race == planet->owner_race || !is_race(u->type->race)) continue;
        planet->invader_race = u->type->race;
        return planet->invader_race;
    }
    steps = 0;
    for (const City* c = planet->cities; c && steps < LIST_WALK_LIMIT; c = c->next_on_planet, ++steps) {
        if (c->race == planet->owner_race || !is_race(c->race)) continue;
        planet->invader_race = c->race;
        return planet->invader_race;
    }
    // No other race stands on the planet: nobody to name, and -1 is never handed on.
    report_exception(369);
    return -1;
}

int change_unit_race(Unit* unit, int race) {
    return change_unit_race(unit, race, RaceChangeCodes{});
}

// All refusals come before the first write, so a return of 0 leaves the unit, both players and the
// map untouched. A unit already of the race returns 1 with nothing relinked or counted.
int change_unit_race(Unit* unit, int race, const RaceChangeCodes& codes) {
    if (!unit) {
        report_exception(3278);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(3279);
        return 0;
    }
    if (!is_race(race)) {
        report_exception(3280);
        return 0;
    }
    const UnitType& old_type = *unit->type;
    if (!old_type.ground) {
        report_exception(3282);
        return 0;
    }
    if (old_type.race == race) return 1;
    Player* new_player = player_of_race(race);
    if (!new_player) {
        report_exception(3281);
        return 0;
    }
    const int cls = old_type.unit_class, level = old_type.tech_level;
    // The bounds must hold before class and level are used as subscripts of ground_type_index.
    if (cls < 0 || cls >= GROUND_CLASS_COUNT || level < 0 || level >= TECH_LEVEL_SLOTS) {
        report_exception(codes.no_type);
        return 0;
    }
    const int index = ground_type_index[race][cls][level];
    // The race has no type of this class and level: the unit stays with its owner rather than
    // take a type that does not exist.
    if (index < 0 || index >= unit_type_count) {
        report_exception(codes.no_type);
        return 0;
    }
    UnitType* new_type = &unit_types[index];
    // These three mismatches are only reported; the conversion still goes ahead with the type
    // found.
    if (!new_type->econ) report_exception(codes.not_econ);
    if (new_type->unit_class != cls) report_exception(codes.other_class);
    if (new_type->tech_level != level) report_exception(codes.other_level);

    // Each player keeps a count of these units, so the count moves with the unit. The old owner's
    // count is not taken below zero.
    if (cls == GROUND_CLASS_TECH_FACILITY) {
        if (Player* old_player = player_at(unit->owner); old_player && old_player->tech_facilities > 0)
            --old_player->tech_facilities;
        ++new_player->tech_facilities;
    }
    // Unlinking comes first, while the unit still carries the owner and next_of_player of the old
    // list; the lines below overwrite both.
    unlink_unit_from_player(unit);
    unit->next_of_player = new_player->units;
    new_player->units = unit;
    unit->owner = player_index_of_race(race);
    unit->type = new_type;
    // The overlay shows the new owner's installation (a Military Complex keeps its fixed frames).
    if (new_type->econ && cls != GROUND_CLASS_MILITARY_COMPLEX && unit->map && unit->map->view &&
        on_planet(unit->map, unit->hex))
        set_cell_overlay(unit->map->view, unit->hex, new_type->shape, ECON_SHAPES);
    return 1;
}

int collect_econ_near_hex(int hex, MapRecord* planet, int race, Unit* out[]) {
    if (!planet) {
        report_exception(3273);
        return 0;
    }
    if (planet == &space_map) {
        report_exception(3271);
        return 0;
    }
    if (!on_planet(planet, hex)) {
        report_exception(3272);
        return 0;
    }
    const int32_t* scan = nullptr;
    const int n = game_query.hexes_in_range(planet, hex, 2, &scan);
    // The neighbourhood is copied before any unit is converted, so the loop below does not depend
    // on the scan list staying as it was. At most 32 hexes are taken.
    int32_t around[32];
    // A scan that failed on the way hands back no list.
    const int count_around = !scan || n < 0 ? 0 : n < 32 ? n : 32;
    for (int i = 0; i < count_around; ++i)
        around[i] = scan[i];
    int count = 0;
    for (int i = 0; i < count_around && count < CAPTURE_LIST_LIMIT; ++i) {
        if (!on_planet(planet, around[i])) continue;
        Unit* u = planet->hexes[around[i]].lower_unit;
        if (!is_live_unit(u)) continue;
        if (!u->type->ground) {
            report_exception(side_code(planet, hex, around[i]));
            continue;
        }
        if (!u->type->econ || listed(out, count, u)) continue; // a Military Complex fills three hexes
        // The result is not checked: a unit the race has no type for keeps its owner, but is still
        // listed and serves as a starting point for the spread.
        change_unit_race(u, race);
        out[count++] = u;
    }
    return count;
}

void defect_cut_off_units(int hex, int race) {
    MapRecord* planet = current_map;
    Unit* list[CAPTURE_LIST_LIMIT + 1] = {};
    const int initial = collect_econ_near_hex(hex, planet, race, list);
    // Bad arguments were already reported by collect_econ_near_hex, so this return is quiet.
    if (!planet || planet == &space_map || !on_planet(planet, hex)) return;
    int steps = 0;
    // Flags left from an earlier capture would make the spread skip units, so they are cleared on
    // the whole planet before the starting units are marked.
    for (Unit* u = planet->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
        if (is_live_unit(u) && u->type->econ) u->unit_flags &= ~(UF_REACHED | UF_CUT_OFF);
    for (int i = 0; i < initial; ++i)
        list[i]->unit_flags |= UF_REACHED | UF_CUT_OFF;

    // Spread along the chain of economic units that touch the ones listed.
    int count = initial;
    for (int pass = 0;; ++pass) {
        if (pass >= SPREAD_PASS_LIMIT) {
            report_exception(3852);
            break;
        }
        bool added = false;
        steps = 0;
        // A unit added here counts as listed for the rest of the same pass. Passes repeat because
        // the planet's list need not follow the chain: if C touches only B and stands before it in
        // the list, C is found one pass after B.
        for (Unit* u = planet->units; u && steps < LIST_WALK_LIMIT && count < CAPTURE_LIST_LIMIT;
             u = u->next_on_map, ++steps) {
            if (!is_live_unit(u) || !u->type->econ || (u->unit_flags & (UF_REACHED | UF_CUT_OFF))) continue;
            bool next_to_listed = false;
            for (int i = 0; i < count && !next_to_listed; ++i)
                next_to_listed = game_query.units_adjacent(u, list[i]) != 0;
            if (!next_to_listed) continue;
            list[count++] = u;
            u->unit_flags |= UF_REACHED;
            // A unit touching another race's city is reached but not cut off. It stays in the
            // list, so the spread continues through it.
            if (!touches_other_city(u, planet, race)) u->unit_flags |= UF_CUT_OFF;
            added = true;
        }
        if (!added) break;
    }

    // A unit that still touches another race's city keeps its neighbours in the chain with it.
    for (int pass = 0;; ++pass) {
        if (pass >= RECONNECT_PASS_LIMIT) {
            report_exception(3853);
            break;
        }
        bool changed = false;
        // Being connected travels one neighbour at a time. If P touches a foreign city, Q touches
        // P and R touches Q, then Q loses UF_CUT_OFF first and R after it, perhaps in the next
        // pass. The starting units are left out, as they have already been handed over.
        for (int i = initial; i < count; ++i) {
            Unit* u = list[i];
            if (!(u->unit_flags & UF_CUT_OFF)) continue;
            for (int j = initial; j < count; ++j) {
                if (j == i || (list[j]->unit_flags & UF_CUT_OFF)) continue;
                if (!game_query.units_adjacent(u, list[j])) continue;
                u->unit_flags &= ~UF_CUT_OFF;
                changed = true;
                break;
            }
        }
        if (!changed) break;
    }
    // Conversion waits until the marks have settled, because a unit that looks cut off early on
    // may still be reconnected.
    for (int i = initial; i < count; ++i)
        if (list[i]->unit_flags & UF_CUT_OFF) change_unit_race(list[i], race);
}

void takeover_city(int hex, int race, int silent) {
    guarded(9157, "takeover_city", [&] {
        MapRecord* planet = current_map;
        if (!planet || planet == &space_map || !is_race(race)) return report_exception(364);
        City* city = on_planet(planet, hex) ? city_at(planet, hex) : nullptr;
        if (!city) return report_exception(364);
        if (city->race == race) return;
        Player* new_player = player_of_race(race);
        if (!new_player) return report_exception(3138);
        if (!city->name) report_exception(3164);
        if (Player* old_player = player_of_race(city->race)) {
            // The pointer to the link, rather than to the city, lets the head of the list and a
            // city further down be removed by the same assignment.
            City** link = &old_player->cities;
            int steps = 0;
            while (*link && *link != city && steps++ < LIST_WALK_LIMIT)
                link = &(*link)->next_of_player;
            if (*link == city)
                *link = city->next_of_player;
            else
                report_exception(3138);
        } else {
            report_exception(3138);
        }
        city->next_of_player = new_player->cities;
        new_player->cities = city;
        // The city must carry its new race before defect_cut_off_units runs. Otherwise
        // touches_other_city would take it for a foreign city and its neighbours would stay
        // behind.
        city->race = race;
        if (planet->view) set_cell_badge(planet->view, hex, race + 1);

        defect_cut_off_units(hex, race);

        if (silent || !popup_sm) return;
        char text[POPUP_MESSAGE_SIZE];
        const char* name = city->name ? city->name : "";
        // A local human gets a popup that is left in pending_popup; for another race the text goes
        // out as news with the race's plural name.
        if (race_is_local_human(race)) {
            std::snprintf(text, sizeof text, ui_string(102), name);
            popup_sm->popup_set_action(POPUP_MAIN_SCREEN);
            popup_sm->popup_set_icon(race);
            popup_sm->popup_set_text(text);
            pending_popup = popup_sm;
        } else {
            std::snprintf(text, sizeof text, ui_string(103), plural_name(race), name);
            show_news_popup(text, race);
        }
    });
}

void capture_all_cities(MapRecord* planet, int race) {
    if (!planet || planet->magic != MAP_MAGIC || planet == &space_map || !is_race(race)) {
        report_exception(364);
        return;
    }
    const Player* owner = player_of_race(planet->owner_race);
    const bool owner_neutral = owner && owner->neutral;
    // A neutral owner's units are not counted at all, so they cannot hold up the capture.
    if (!owner_neutral && game_query.unit_count(planet->owner_race, 0, 0, 2, -1, planet->name ? planet->name : "") != 0)
        return;
    // takeover_city acts on the current planet.
    MapRecord* const saved_map = current_map;
    HexState* const saved_hexes = current_hexes;
    // Both globals are switched together so that the hexes match the map, and both are put back
    // once the last city has been handled.
    current_map = planet;
    current_hexes = planet->hexes;
    // Each capture relinks the city into another player's list, so walk a copy of the hexes.
    std::vector<int32_t> hexes;
    int steps = 0;
    for (City* c = planet->cities; c && steps < LIST_WALK_LIMIT; c = c->next_on_planet, ++steps)
        if (c->race != race) hexes.push_back(c->hex);
    for (int32_t hex : hexes)
        takeover_city(hex, race, 1);
    current_map = saved_map;
    current_hexes = saved_hexes;
}
