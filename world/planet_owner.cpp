#include "world/planet_owner.h"

#include "shell/diagnostics.h"

namespace {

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
    return true;
}
