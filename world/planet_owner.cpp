#include "world/planet_owner.h"

#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/unit_utils.h"

namespace {

// A unit list that loops is walked no further than this.
constexpr int UNIT_WALK_LIMIT = 100000;

bool is_planet_record(const MapRecord* planet) {
    return planet && planet >= planets && planet < planets + MAX_PLANETS;
}

// Unlinks the planet from one player's list; the walk stops after as many steps as there are
// planet records, so a list that loops cannot hang it.
void unlink_from(Player& player, MapRecord* planet) {
    int steps = 0;
    for (MapRecord** link = &player.planets; *link && steps <= MAX_PLANETS; link = &(*link)->next_of_owner, ++steps) {
        if (*link == planet) {
            *link = planet->next_of_owner;
            return;
        }
    }
}

} // namespace

bool transfer_planet(MapRecord* planet, int race) {
    if (!is_planet_record(planet) || race < 0 || race > RACE_NONE) {
        report_exception(3135);
        return false;
    }
    for (Player& p : players) unlink_from(p, planet);
    planet->next_of_owner = nullptr;
    planet->owner_race = race;
    if (Player* owner = player_of_race(race)) {
        planet->next_of_owner = owner->planets;
        owner->planets = planet;
    }
    // A dock next to the planet may now serve another planet of its race.
    recount_space_docks();
    return true;
}

int recount_space_docks() {
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        planets[i].space_docks = 0;
    if (!space_map.hexes) return 0;
    int without_planet = 0;
    int steps = 0;
    for (const Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (!u->type || u->type->ground || u->type->unit_class != SPACE_CLASS_SPACE_DOCK) continue;
        if (u->hex < 0 || u->hex > space_map.last_hex) continue;
        if (MapRecord* planet = game_query.space_dock_planet(u->hex, u->type->race))
            ++planet->space_docks;
        else
            ++without_planet;
    }
    return without_planet;
}
