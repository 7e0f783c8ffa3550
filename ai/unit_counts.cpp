/*
 * Answers the computer players' questions about who stands near a hex and how strong they are.
 * Questions that allow any race walk the map's unit list; those about one race's total or cargo
 * room walk that player's list and compare the map of each unit. The small tests at the top decide
 * which records count, and ai_unit_power supplies the strength that the counts add up. The choice
 * of a loading planet builds on ai_count_unit_type.
 */
#include "ai/unit_counts.h"

#include "ai/ai_common.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

constexpr int TRANSPORT_CLASS_A = 8;
constexpr int TRANSPORT_CLASS_B = 9;

// Has to come before any read of last_hex: a null map, a record without the map magic or one
// without hexes counts as no map.
bool map_ok(const MapRecord* map) {
    return map && map->magic == MAP_MAGIC && map->hexes;
}

bool on_map(const MapRecord* map, int hex) {
    return map_ok(map) && hex >= 0 && hex <= map->last_hex;
}

// Within `distance` of the hex: the hex or a neighbour for distance 1, else by hex distance.
bool near_hex(MapRecord* map, const Unit* u, int hex, int distance) {
    // A unit whose own hex lies off the map is near nothing, so neither distance test below is
    // given such a unit.
    if (!on_map(map, u->hex)) return false;
    if (distance == 1) return game_query.hex_same_or_adjacent(map, u->hex, hex) != 0;
    return hex_distance(map, u->hex, hex) <= distance;
}

// A race or class of -1 matches anything. The ai_tagged test has to stay first, since the lines
// after it read the unit's type without checking it.
bool matches(const Unit* u, int race, int unit_class) {
    if (!ai_tagged(u)) return false;
    if (race != -1 && u->type->race != race) return false;
    if (unit_class != -1 && u->type->unit_class != unit_class) return false;
    return true;
}

Player* race_player_record(int race) {
    return is_race(race) ? player_of_race(race) : nullptr;
}

} // namespace

// Example on a planet: strength 10 with 2 destroyed and 1 damaged leaves 7; with soft attack 9 and
// hard attack 6 the power is 7 * 15 / 10 = 10. Damage lowers the power as much as destruction
// does.
int ai_unit_power(const Unit* unit) {
    if (!ai_tagged(unit) || unit->strength <= 0) return 0;
    const UnitType& t = *unit->type;
    const int weight = unit->map == &space_map ? t.ray_attack + t.missile_attack : t.soft_attack + t.hard_attack;
    const int remaining = unit->strength - unit->destroyed - unit->damaged;
    // Multiplying before dividing keeps the fraction, as 7 / 10 alone would give 0; the 64-bit
    // product leaves room for large weights.
    return static_cast<int>(static_cast<int64_t>(remaining) * weight / unit->strength);
}

int ai_count_unit_type(MapRecord* map, int race, int unit_class, int exclude_militia, int exclude_static, int* power) {
    ai_log(1, "Entered ai_count_unit_type \n");
    if (!is_race(race)) report_exception(3359);
    if (unit_class < -1) report_exception(1877);
    if (!map) report_exception(1816);
    if (map && map->magic != MAP_MAGIC) report_exception(1815);
    int count = 0, sum = 0;
    // A race without a player has no units to count.
    if (Player* p = race_player_record(race)) {
        for (Unit* u = p->units; u; u = u->next_of_player) {
            if (!ai_tagged(u)) continue;
            const UnitType& t = *u->type;
            // The two exclusions and the power sum belong to this branch alone: a caller that
            // names a class gets a plain count, whatever the exclude flags say.
            if (unit_class == -1) {
                if (exclude_militia && (t.unit_class == 8 || t.unit_class == 4)) continue;
                if (exclude_static && t.econ) continue;
                if (u->map != map) continue;
                ++count;
                sum += ai_unit_power(u);
            } else if (u->map == map && t.unit_class == unit_class) {
                ++count;
            }
        }
    }
    if (power) *power = sum;
    ai_log(1, "Exit    ai_count_unit_type \n");
    return count;
}

int ai_unit_near_hex(MapRecord* map, int race, int unit_class, int hex, int distance) {
    if (!map) report_exception(1886);
    if (map && map->magic != MAP_MAGIC) report_exception(1885);
    if (!on_map(map, hex)) report_exception(1884);
    if (race < -1 || race >= NUM_RACES) report_exception(1883);
    if (unit_class < -1) report_exception(1882);
    if (distance < 0) report_exception(1881);
    // A report does not replace this test: it keeps a null map or a hex off the map from reaching
    // the walk.
    if (!on_map(map, hex)) return 0;
    for (Unit* u = map->units; u; u = u->next_on_map)
        if (matches(u, race, unit_class) && near_hex(map, u, hex, distance)) return 1;
    return 0;
}

int ai_cnt_units_nearby(MapRecord* map, int race, int unit_class, int hex, int distance, int* power) {
    if (power) *power = 0;
    if (!map) report_exception(3644);
    if (map && map->magic != MAP_MAGIC) report_exception(3643);
    if (!on_map(map, hex)) report_exception(3642);
    if (race < -1 || race >= NUM_RACES) report_exception(3641);
    if (unit_class < -1) report_exception(3640);
    if (distance < 0) report_exception(3639);
    ai_log(1, "Entered ai_cnt_units_nearby %d %d %d %d\n", race, unit_class, hex, distance);
    int count = 0, sum = 0;
    if (on_map(map, hex)) {
        for (Unit* u = map->units; u; u = u->next_on_map) {
            // Count and power are taken from the same units, so a caller can set one against the
            // other.
            if (!matches(u, race, unit_class) || !near_hex(map, u, hex, distance)) continue;
            ++count;
            sum += ai_unit_power(u);
        }
    }
    if (power) *power = sum;
    ai_log(1, "Exit    ai_cnt_units_nearby %d\n", count);
    return count;
}

int ai_cnt_econ_nearby(MapRecord* map, int race, int hex, int distance) {
    if (!map) report_exception(1806);
    if (map && map->magic != MAP_MAGIC) report_exception(1805);
    if (!on_map(map, hex)) report_exception(1804);
    if (race < -1 || race >= NUM_RACES) report_exception(1803);
    if (distance < 0) report_exception(1802);
    ai_log(1, "Entered ai_cnt_econ_nearby %d %d %d\n", race, hex, distance);
    int count = 0;
    if (on_map(map, hex)) {
        for (Unit* u = map->units; u; u = u->next_on_map)
            if (matches(u, race, -1) && u->type->econ && near_hex(map, u, hex, distance)) ++count;
    }
    ai_log(1, "Exit    ai_cnt_econ_nearby %d\n", count);
    return count;
}

int ai_cnt_units_on_trans_nearby(int race, int hex, int distance, int* power) {
    if (power) *power = 0;
    if (!on_map(&space_map, hex)) report_exception(1821);
    if (race < -1 || race >= NUM_RACES) report_exception(1820);
    if (distance < 0) report_exception(1818);
    ai_log(1, "Entered ai_cnt_units_on_trans_nearby %d %d %d\n", race, hex, distance);
    int count = 0, sum = 0;
    if (on_map(&space_map, hex)) {
        // Carried units are reached through their transport: race, class and distance are tested
        // on the transport, and its cargo is then taken whole.
        for (Unit* u = space_map.units; u; u = u->next_on_map) {
            if (!matches(u, race, -1)) continue;
            const int c = u->type->unit_class;
            if (c != TRANSPORT_CLASS_A && c != TRANSPORT_CLASS_B) continue;
            if (!on_map(&space_map, u->hex) || hex_distance(&space_map, u->hex, hex) > distance) continue;
            // The count comes from cargo_count, the power from the chain that starts behind the
            // transport, so the transport's own attack is not part of the sum.
            count += game_query.cargo_count(u);
            for (Unit* cargo = u->next_in_cargo; cargo; cargo = cargo->next_in_cargo)
                sum += ai_unit_power(cargo);
        }
    }
    if (power) *power = sum;
    ai_log(1, "Exit    ai_cnt_units_on_trans_nearby %d\n", count);
    return count;
}

int ai_cnt_transport_room_nearby(int race, int hex, int distance) {
    if (!is_race(race)) report_exception(1875);
    if (!on_map(&space_map, hex)) report_exception(1874);
    if (distance < 0 || distance > 99999) report_exception(1873);
    int room = 0;
    Player* p = race_player_record(race);
    if (!p || !on_map(&space_map, hex)) return 0;
    for (Unit* u = p->units; u; u = u->next_of_player) {
        if (u->magic != UNIT_MAGIC || !u->type) {
            report_exception(1871);
            continue;
        }
        const UnitType& t = *u->type;
        // Class numbers are shared between the two kinds of unit (8 is also a militia class), so
        // ground types are dropped before the class is compared.
        if (t.ground || (t.unit_class != TRANSPORT_CLASS_A && t.unit_class != TRANSPORT_CLASS_B)) continue;
        if (u->map != &space_map || !on_map(&space_map, u->hex)) continue;
        if (hex_distance(&space_map, u->hex, hex) > distance) continue;
        // A transport with capacity 6 that carries 4 units adds 2.
        room += t.capacity - game_query.cargo_count(u);
    }
    return room;
}

// Makes two passes over the race's planets; the second runs only when the first found no planet
// with enough troops. With capacity 10 the first pass asks for 16 units. The outputs are written
// only when a planet is taken, so after a result of 0 they still hold what the caller put there.
int ai_find_planet_to_load_from(int race, Unit* transport, int* out_hex, MapRecord** out_planet) {
    if (!is_race(race)) report_exception(1880);
    if (!transport) report_exception(1877);
    if (transport && transport->magic != UNIT_MAGIC) report_exception(1876);
    Player* p = race_player_record(race);
    if (!p || !ai_tagged(transport) || !on_map(&space_map, transport->hex)) return 0;
    int best = 99999, found = 0;
    // Keeps the nearest planet so far; on a tie the earlier one stays. True means a distance of 1
    // or less, which ends the search. Such a planet has just been stored, because an earlier one
    // as near would already have ended it.
    auto take = [&](MapRecord* planet) {
        const int d = hex_distance(&space_map, planet->space_hex, transport->hex);
        if (d < best) {
            best = d;
            if (out_hex) *out_hex = planet->space_hex;
            if (out_planet) *out_planet = planet;
            found = 1;
        }
        return d <= 1;
    };
    for (MapRecord* planet = p->planets; planet; planet = planet->next_of_owner) {
        // The walk ends here and does not skip, since the link to the next planet is part of the
        // record that failed the test.
        if (!map_ok(planet)) {
            report_exception(planet ? 1878 : 1879);
            break;
        }
        if (planet->planet_flags & PF_AT_WAR) continue;
        int power = 0;
        const int n = ai_count_unit_type(planet, race, -1, 1, 1, &power);
        if (n >= transport->type->capacity + 6 && take(planet)) return 1;
    }
    // A planet with enough troops wins even when one without them is nearer.
    if (found) return 1;
    for (MapRecord* planet = p->planets; planet; planet = planet->next_of_owner) {
        if (!map_ok(planet)) break;
        if (planet->planet_flags & PF_AT_WAR) continue;
        if (take(planet)) return 1;
    }
    return found;
}
