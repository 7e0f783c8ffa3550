/*
 * Lets a Space Dock answer a nearby enemy with at most one purchase per call. The entry function
 * checks the dock, finds the nearest enemy and the race's nearest station, and from their
 * distances picks the class to buy. The helper then resolves the type, price, permission and hex,
 * and its three-way result decides whether a second class is tried.
 */
#include "ai/space_dock.h"

#include "ai/ai_common.h"
#include "ai/ai_stats.h"
#include "ai/nearest.h"
#include "ai/tech_level.h"
#include "rules/placement.h"
#include "rules/unit_actions.h"
#include "world/hex_geometry.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

constexpr int MISSILE_BOAT = 10;
constexpr int ORBITAL_STATION = 22;
// An enemy this near makes the dock buy; a station farther than this makes it buy a station.
constexpr int ALARM_DISTANCE = 3;

// none_near is kept apart from no because it alone lets the caller fall back to another class.
enum class Bought { yes, no, none_near };

// Buys a unit of the class on the first placement hex (in list order) within `reach` of the dock.
Bought buy(Unit* dock, int race, int player, int unit_class, int reach) {
    const int level = ai_compute_tech_level(0, race, unit_class);
    const int type_index = space_type_index[race][unit_class][level];
    if (type_index < 0 || type_index >= unit_type_count) return Bought::no;
    const UnitType& type = unit_types[type_index];
    if (type.cost > players[player].prestige) return Bought::no;
    if (!can_purchase_type(dock->map, player, type_index)) return Bought::no;
    uint16_t* list = nullptr;
    const int count = ai_placement_hexes(player, &type, dock->map, &list);
    if (count <= 0 || !list) return Bought::no;
    int hex = -1;
    // The hex stays -1 when no placement hex lies within reach, which becomes none_near below.
    for (int i = 0; i < count && hex < 0; ++i)
        if (hex_distance(dock->map, dock->hex, list[i]) <= reach) hex = list[i];
    if (hex < 0) return Bought::none_near;
    return ai_build_unit(player, type_index, hex, dock->map) ? Bought::yes : Bought::no;
}

} // namespace

int ai_space_dock(Unit* dock, int race) {
    if (!ai_unit_on_map(dock) || dock->map != &space_map || !is_race(race)) return 0;
    Player* p = player_of_race(race);
    if (!p) return 0;
    // The player's index is the distance of its record from the start of the players array.
    const int player = static_cast<int>(p - players);
    int enemy = -1;
    if (!find_nearest_enemy(&space_map, race, -1, dock->hex, &enemy) ||
        hex_distance(&space_map, dock->hex, enemy) > ALARM_DISTANCE)
        return 0;
    int station = -1;
    // When no station is found this is false as well, so the dock goes straight to the Missile
    // Boat.
    const bool far_station = find_nearest_unittype(&space_map, race, race, ORBITAL_STATION, dock->hex, &station, 0) &&
                             hex_distance(&space_map, dock->hex, station) > ALARM_DISTANCE;
    if (far_station) {
        const Bought b = buy(dock, race, player, ORBITAL_STATION, 2);
        // A refusal for price or permission ends the turn; the Missile Boat is tried only when no
        // hex within 2 was free for the station.
        if (b != Bought::none_near) return b == Bought::yes;
    }
    return buy(dock, race, player, MISSILE_BOAT, 1) == Bought::yes;
}
