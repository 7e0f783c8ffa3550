#include "rules/war_state.h"

#include <cstdio>
#include <cstring>

#include "rules/city_capture.h"
#include "rules/diplomacy.h"
#include "rules/elimination.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/planet_owner.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// A map's unit list is walked at most this far (a damaged list cannot hang the walk).
constexpr int UNIT_LIST_STEP_LIMIT = 1 << 20;
// The RP a merchant earns per 100 hexes travelled between planets.
constexpr int MERCHANT_RP_PER_100_HEXES = 30;
constexpr int TEXT_MERCHANT_ARRIVED = 444;

bool is_planet_record(const MapRecord* planet) {
    return planet && planet >= planets && planet < planets + planet_count && planet->magic == MAP_MAGIC;
}

} // namespace

void update_planet_war_state(MapRecord* planet) {
    if (!is_planet_record(planet)) return;
    const bool was_at_war = planet->planet_flags & PF_AT_WAR;
    bool changes_hands = false;
    int first = -1, second = -1;
    game_query.planet_races(planet, &first, &second);
    if (second < 0) {
        // One race (or none) is left: it owns the planet in peace. The planet moves between the
        // players' lists with its owner, so the lists and owner_race always agree.
        changes_hands = is_race(first) && first != planet->owner_race;
        if (changes_hands) transfer_planet(planet, first);
        planet->invader_race = -1;
        planet->planet_flags &= ~PF_AT_WAR;
    } else {
        const int invader = choose_invader(planet);
        if (!is_race(invader)) {
            // Nobody to name: the planet's war state stays as it was.
            report_exception(3763);
        } else {
            planet->planet_flags |= PF_AT_WAR;
            // A planet with no owner has no relation to push to war.
            if (is_race(planet->owner_race) && planet->owner_race != invader) {
                force_war(invader, planet->owner_race);
                force_war(planet->owner_race, invader);
            }
        }
    }
    // A war that starts or ends here takes no hold count from an earlier one.
    if (was_at_war != static_cast<bool>(planet->planet_flags & PF_AT_WAR)) planet->captured_count = 0;
    if (space_map.view && space_map.hexes && planet->space_hex >= 0 && planet->space_hex <= space_map.last_hex)
        set_cell_markers(space_map.view, planet->space_hex, 0, planet->planet_flags & PF_AT_WAR ? 1 : 0);
    // The planet may have been the last thing its old owner held.
    if (changes_hands) {
        const ActingRacesScope acting(first);
        report_races_eliminated();
    }
}

void mark_map_units_spotted(int race, MapRecord* map) {
    if (!map || race < 0 || race >= static_cast<int>(sizeof(Unit::spotted_by))) return;
    int steps = 0;
    for (Unit* u = map->units; u && steps < UNIT_LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (u->magic == UNIT_MAGIC) u->spotted_by[race] = 'X';
}

MapRecord* recon_planet(Unit* unit) {
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(334);
        return nullptr;
    }
    if (unit->type->ground || unit->map != &space_map || !space_map.hexes || unit->hex < 0 ||
        unit->hex > space_map.last_hex) {
        report_exception(336);
        return nullptr;
    }
    MapRecord* planet = game_query.planet_next_to_hex(unit->hex);
    if (!planet) {
        report_exception(337);
        return nullptr;
    }
    if (!is_planet_record(planet)) {
        report_exception(338);
        return nullptr;
    }
    mark_map_units_spotted(unit->type->race, planet);
    return planet;
}

void merchant_arrival_income(Unit* unit) {
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) return;
    if (unit->type->ground || unit->type->unit_class != SPACE_CLASS_MERCHANT) return;
    if (unit->map != &space_map || !space_map.hexes || unit->hex < 0 || unit->hex > space_map.last_hex) return;
    MapRecord* planet = game_query.planet_next_to_hex(unit->hex);
    if (!is_planet_record(planet) || planet->owner_race != unit->type->race) return;
    if (planet->index == unit->home_planet) return;
    // The distance is measured from the previous planet; a merchant without one (home_planet -1
    // or a number that names no planet) earns nothing on this first arrival.
    const int previous = unit->home_planet;
    unit->home_planet = planet->index;
    if (previous < 0 || previous >= planet_count) return;
    const int distance = hex_distance(&space_map, planets[previous].space_hex, planet->space_hex);
    const int income = distance * MERCHANT_RP_PER_100_HEXES / 100;
    const int owner_index = player_index_of_race(planet->owner_race);
    Player* owner = player_at(owner_index);
    if (!owner) return;
    owner->prestige += income;
    owner->rp_gained += income;
    show_current_player_rp(1);
    if (action_by_local_human(owner_index)) {
        char text[160];
        std::snprintf(text, sizeof text, ui_string(TEXT_MERCHANT_ARRIVED), income);
        map_screen_port().show_message(text, 1);
    }
}

void copy_viewer_visible_set(const HexSet* set) {
    if (!set) return;
    if (!game_state.saved_visibility) game_state.saved_visibility = hexset_alloc(HEXSET_MEMBERS);
    if (!game_state.saved_visibility) return;
    std::memcpy(game_state.saved_visibility->words, set->words, sizeof set->words);
}
