// The unit queries of the query object: what an economic unit costs and yields, whether a unit may
// still act, move, attack, repair, resupply or be upgraded, which unit a click selects, the next
// unit of a player, enemies next to a unit, hidden Subether Ships, and whether a player may buy a
// unit type (with the text the purchase screen shows).
#include <cstdio>
#include <cstring>

#include "shell/diagnostics.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// Space and ground classes are numbered separately, so the same number can mean two things: 22 is
// an Orbital Station in space and a Tech Facility on the ground. Test the type's ground flag
// before comparing a class with one of these.
constexpr int SPACE_CLASS_RECON_A = 13;
constexpr int SPACE_CLASS_RECON_B = 14;
constexpr int SPACE_CLASS_SUBETHER = 15;
constexpr int SPACE_CLASS_TENDER = 16;
constexpr int SPACE_CLASS_ORBITAL_STATION = 22;
constexpr int SPACE_CLASS_HIVE = 25;
constexpr int GROUND_CLASS_TECH_FACILITY = 22;
constexpr int GROUND_CLASS_FLYING_SPOTTER = 23;
constexpr int GROUND_CLASS_AIR_SUPPORT = 24;
constexpr int GROUND_CLASS_AWAC = 28;
// The longest walk over one player's list.
constexpr int LIST_STEP_LIMIT = 10000;

// Callers index map->hexes and split a hex number by map->height only after this test, so the
// height > 0 part also rules out a division by zero. With height 10, hex 23 splits into 23 / 10 =
// 2 and 23 % 10 = 3.
bool map_has_hex(const MapRecord* map, int hex) {
    return map && map->hexes && map->height > 0 && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

bool is_econ(const Unit* u) {
    return u && u->type && u->type->econ;
}

// Gives -1 for a missing unit or type, so two such units would compare as the same race; test for
// null first where that matters.
int race_of(const Unit* u) {
    return u && u->type ? u->type->race : -1;
}

int viewing_race() {
    const Player* p = player_at(game_state.view_player);
    return p ? p->race : -1;
}

// The economic price and production tables, by class group (BioDome, Mine, Factory, Plant,
// Military Complex) and terrain 1..4.
constexpr int price_table[5][4] = {
    {30, 20, 20, 40}, {20, 30, 20, 20}, {40, 50, 40, 50}, {30, 30, 30, 40}, {50, 50, 50, 50}};
// The columns are terrain 1 to 4, so lookups subtract 1. There is no row for the Military Complex,
// which yields nothing. A Factory (class 19, row 2) on terrain 2 costs 50 and yields 8.
constexpr int production_table[4][4] = {{4, 5, 5, 3}, {5, 4, 4, 4}, {10, 8, 10, 10}, {6, 5, 6, 5}};

// The row of an economic class in the tables: 0 BioDome (14-17), 1 Mine, 2 Factory, 3 Plant,
// 4 Military Complex; -1 for other classes.
int econ_group(int unit_class) {
    // The four BioDome classes share row 0, and the rest follow by subtraction: 18 - 17 = 1 for
    // the Mine up to 21 - 17 = 4 for the complex. A Tech Facility (22) gets -1, so it has to be
    // handled before this lookup.
    if (unit_class >= 14 && unit_class <= 17) return 0;
    if (unit_class >= 18 && unit_class <= 21) return unit_class - 17;
    return -1;
}

// The price climbs with the number of facilities already owned: 200 for the first and second, 500
// for the third, 2000 for the seventh and 3000 from the eighth on. A negative count is taken as 0
// to keep the index inside the array.
int tech_facility_price(int facilities) {
    constexpr int prices[] = {200, 200, 500, 600, 1000, 1500, 2000};
    if (facilities < 0) facilities = 0;
    return facilities < 7 ? prices[facilities] : 3000;
}

// The next unit of a unit's owner's list, going on at the head after the end.
Unit* next_in_cycle(Unit* u, const Player* owner) {
    // Treats the one-way list as a ring. The owner's list must not be empty, and a walk that
    // starts from a unit outside that list never meets it again, so callers bound their steps.
    return u->next_of_player ? u->next_of_player : owner->units;
}

// A candidate must stand on a hex of the same map as the starting unit; hex -1 marks a unit that
// stands nowhere.
bool qualifies_as_next(const Unit* candidate, const Unit* unit, int skip_econ) {
    return candidate->hex != -1 && !(skip_econ && is_econ(candidate)) && candidate->map == unit->map;
}

// A unit counted as an enemy of `race` by num_enemy_adjacent.
bool counts_as_enemy(const Unit* other, int race) {
    // Accepts an empty slot as "no enemy", so callers can pass hex slots unchecked. Economic units
    // and allied races never count.
    return other && other->type && !other->type->econ && other->type->race != race &&
           !races_allied(race, race_of(other));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Economic units

int GameQuery::econ_unit_price(const MapRecord* map, const UnitType* type) {
    // A type that cannot be priced costs 1000 rather than 0, so a failed lookup does not make the
    // unit free.
    if (!map || !type) return 1000;
    // One flat price holds for the whole space map; it is returned before the ground test because
    // that test would report a space type as an error.
    if (map == &space_map) return 100;
    if (!type->ground) {
        report_exception(167);
        return 1000;
    }
    const int cls = type->unit_class;
    // This price depends on the facilities the player on turn already has, not on terrain, and
    // econ_group would reject the class, so it is settled first.
    if (cls == GROUND_CLASS_TECH_FACILITY) {
        const Player* p = player_at(whose_turn(map));
        return tech_facility_price(p ? p->tech_facilities : 0);
    }
    const int group = econ_group(cls);
    if (group < 0) {
        report_exception(166);
        report_exception(167);
        return 1000;
    }
    // The terrain must be checked before it is used as a column. The first report names the kind:
    // 161 for a BioDome up to 165 for a Military Complex.
    if (map->terrain < 1 || map->terrain > 4) {
        report_exception(161 + group);
        report_exception(167);
        return 1000;
    }
    return price_table[group][map->terrain - 1];
}

int GameQuery::econ_unit_production(const MapRecord* map, const UnitType* type) {
    if (!map || !type) return 0;
    const int group = econ_group(type->unit_class);
    // Group 4, the Military Complex, has no production row, and a Tech Facility has no group at
    // all; both yield 0 without a report.
    if (group < 0 || group > 3) return 0;
    if (map->terrain < 1 || map->terrain > 4) {
        report_exception(441 + group);
        report_exception(447);
        return 1000;
    }
    return production_table[group][map->terrain - 1];
}

// ---------------------------------------------------------------------------------------------
// Moving through a player's units

int GameQuery::hex_in_unit_range(const Unit* unit, int hex) {
    if (!unit || !unit->type) {
        report_exception(3909);
        return 0;
    }
    const MapRecord* map = unit->map;
    // The unit itself must stand on a map, so a carried unit is reported here. A target hex off
    // the map is an ordinary "no" and gets no report.
    if (!map_has_hex(map, unit->hex)) {
        report_exception(3910);
        return 0;
    }
    if (!map_has_hex(map, hex)) return 0;
    const int h = map->height;
    return hex_distance_of(unit->hex / h, unit->hex % h, hex / h, hex % h) <= unit->type->range ? 1 : 0;
}

// Starts just behind the given unit and returns the first that qualifies, wrapping at the end of
// the list: from C in A, B, C the search begins at A. With no other candidate the unit itself
// comes back, so the result is null only for a null unit.
Unit* GameQuery::next_unit_of_player(Unit* unit, int skip_econ) {
    if (!unit) return nullptr;
    const Player* owner = player_at(unit->owner);
    if (!owner || !owner->units) return unit;
    Unit* u = next_in_cycle(unit, owner);
    // Meeting the unit again means the whole ring was searched. The step limit ends the walk when
    // the unit is not in its owner's list and would never be met.
    for (int steps = 0; u && u != unit && steps < LIST_STEP_LIMIT; ++steps) {
        if (qualifies_as_next(u, unit, skip_econ)) return u;
        u = next_in_cycle(u, owner);
    }
    return unit;
}

// The list links forward only, so this walks the full ring and keeps the last unit that qualified
// before coming back to the start. From B in A, B, C, D it passes C, D and A, and returns A.
Unit* GameQuery::prev_unit_of_player(Unit* unit, int skip_econ) {
    if (!unit) return nullptr;
    const Player* owner = player_at(unit->owner);
    if (!owner || !owner->units) return unit;
    Unit* last = unit;
    Unit* u = next_in_cycle(unit, owner);
    for (int steps = 0; u && u != unit; ++steps) {
        // Reaching the limit means the ring never closed, so the last candidate may not be the
        // predecessor; the unit itself is returned instead.
        if (steps >= LIST_STEP_LIMIT) {
            report_exception(3854);
            return unit;
        }
        if (qualifies_as_next(u, unit, skip_econ)) last = u;
        u = next_in_cycle(u, owner);
    }
    return last;
}

// Counts units, not hexes: a neighbouring planet hex with enemies in both slots adds 2. On a
// planet the other slot of the unit's own hex counts as well.
int GameQuery::num_enemy_adjacent(const Unit* unit) {
    if (!unit || !unit->type) return 0;
    int count = 0;
    // The returns inside the lambda leave only the lambda. The count is held outside it, so the
    // checks that end early still give 0 to the caller.
    guarded(9228, "num_enemy_adjacent", [&] {
        // A carried unit stands where its transport stands.
        const Unit* u = unit;
        if (!u->map) {
            if (!u->carrier) {
                report_exception(423);
                return;
            }
            u = u->carrier;
        }
        const MapRecord* map = u->map;
        // From here on u may be the transport instead of the unit asked about, so its type and hex
        // are checked afresh, and its race and map kind decide what counts.
        if (!u->type || !map_has_hex(map, u->hex)) {
            report_exception(623);
            return;
        }
        const int race = race_of(u);
        const bool ground = u->type->ground;
        int32_t n[6];
        bordered_neighbours(map->width, map->height, u->hex, n);
        for (int32_t x : n) {
            if (x < 0) continue;
            if (counts_as_enemy(map->hexes[x].lower_unit, race)) ++count;
            // Upper slots are read only on planets, since the space map fills lower slots only.
            if (ground && counts_as_enemy(map->hexes[x].upper_unit, race)) ++count;
        }
        if (!ground) return;
        const HexState& own = map->hexes[u->hex];
        // The unit must not compare itself with itself: a skimmer stands in the upper slot and
        // looks down, any other ground unit looks up.
        const Unit* other = ::is_skimmer_type(u->type) ? own.lower_unit : own.upper_unit;
        // An economic unit never stands in the upper slot.
        if (other && other == own.upper_unit && is_econ(other)) report_exception(424);
        if (counts_as_enemy(other, race)) ++count;
    });
    return count;
}

// ---------------------------------------------------------------------------------------------
// Detection

int GameQuery::detected_by_recon(const Unit* unit) {
    return detected_by_recon_of(unit, viewing_race());
}

// Looks for a recon ship of the race whose spotting radius covers the unit's hex; one is enough.
// The unit has to be a live space unit, because its hex number is read as a hex of the space map.
int GameQuery::detected_by_recon_of(const Unit* unit, int race) {
    if (!unit) {
        report_exception(3324);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(3325);
        return 0;
    }
    if (unit->type->ground) {
        report_exception(3326);
        return 0;
    }
    const Player* watcher = player_of_race(race);
    if (!watcher) return 0;
    int steps = 0;
    for (const Unit* r = watcher->units; r && steps < LIST_STEP_LIMIT; r = r->next_of_player, ++steps) {
        // Ships away from the space map, such as carried ones, have no hex there to measure from
        // and are passed over.
        if (!r->type || r->type->ground || r->map != &space_map) continue;
        if (r->type->unit_class != SPACE_CLASS_RECON_A && r->type->unit_class != SPACE_CLASS_RECON_B) continue;
        if (hex_within_unit_radius(r, unit->hex)) return 1;
    }
    return 0;
}

namespace {

// How a race stands towards the unit in a space hex's lower slot: 1 when it sees it (no Subether
// Ship there, its own ship, or a recon ship of its own has the hex in its radius), 0 when it does
// not, and -1 when one of its units stands next to the ship (that unit in *neighbour).
int subether_sighting(int hex, int race, const Unit** neighbour) {
    // Bad data and an empty hex both answer 1, so that nothing is hidden except a valid Subether
    // Ship that was really tested.
    if (!map_has_hex(&space_map, hex)) {
        report_exception(943);
        return 1;
    }
    const Unit* s = space_map.hexes[hex].lower_unit;
    if (!s) return 1;
    if (s->magic != UNIT_MAGIC || !s->type) {
        report_exception(942);
        return 1;
    }
    if (s->type->unit_class != SPACE_CLASS_SUBETHER) return 1;
    const Player* owner = player_at(s->owner);
    // Ownership and recon come before the neighbours, so -1 tells the caller that adjacency alone
    // gives the ship away. subether_detected relies on that difference.
    if ((owner && owner->race == race) || game_query.detected_by_recon_of(s, race)) return 1;
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, hex, n);
    for (int32_t x : n) {
        if (x < 0) continue;
        const Unit* near = space_map.hexes[x].lower_unit;
        // The last test keeps units of the ship's own race from revealing it, even when its owner
        // is not of that race. The first neighbour that passes is reported and the others are not
        // looked at.
        if (!near || race_of(near) != race || race_of(near) == race_of(s)) continue;
        *neighbour = near;
        return -1;
    }
    return 0;
}

} // namespace

// Answers for the picture on screen and the viewing player's race. While another view is shown
// nothing needs hiding, so the answer is 1.
int GameQuery::subether_detected(int hex, int flag) {
    if (!current_view || current_view != space_map.view) return 1;
    if (current_map != &space_map) report_exception(941);
    const Unit* near = nullptr;
    const int seen = subether_sighting(hex, viewing_race(), &near);
    if (seen >= 0) return seen;
    // With the flag set, a selected unit next to the ship does not change the answer by itself:
    // the cell stays as it is drawn now. Any other neighbour found first counts as a sighting.
    if (flag && near == game_state.selected_unit) return cell_units_shown(space_map.view, hex);
    return 1;
}

// Adjacency (-1) counts as detected too. Unlike subether_detected this does not depend on the view
// or the selection, so the attack tests can use it for any race.
int GameQuery::subether_detected_by(int hex, int race) {
    const Unit* near = nullptr;
    return subether_sighting(hex, race, &near) != 0 ? 1 : 0;
}

int GameQuery::unit_near_tender_or_dock(const Unit* unit) {
    if (!unit) {
        report_exception(449);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(450);
        return 0;
    }
    if (unit->type->ground) {
        report_exception(451);
        return 0;
    }
    // A tender qualifies on its own, before its hex is even checked; any other ship needs a tender
    // or Space Dock of its race on a neighbouring hex.
    if (unit->type->unit_class == SPACE_CLASS_TENDER) return 1;
    if (!map_has_hex(&space_map, unit->hex)) {
        report_exception(625);
        return 0;
    }
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, unit->hex, n);
    for (int32_t x : n) {
        if (x < 0) continue;
        const Unit* near = space_map.hexes[x].lower_unit;
        if (!near || !near->type || race_of(near) != race_of(unit)) continue;
        if (near->type->unit_class == SPACE_CLASS_TENDER || near->type->unit_class == SPACE_CLASS_SPACE_DOCK) return 1;
    }
    return 0;
}

int GameQuery::hex_within_unit_radius(const Unit* unit, int hex) {
    if (!unit) {
        report_exception(3320);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(3321);
        return 0;
    }
    if (unit->type->ground) {
        report_exception(3319);
        return 0;
    }
    const int radius = unit->type->spotting;
    // Only spotting values from 0 to 24 are scanned; anything else is reported and sees nothing.
    if (radius < 0 || radius > 24) {
        report_exception(3322);
        return 0;
    }
    if (!map_has_hex(&space_map, unit->hex)) {
        report_exception(3323);
        return 0;
    }
    bool met = false;
    // The callback returns false at the match to end the scan. It has to stop there, because the
    // next hex would overwrite met. Hexes past last_hex are reported and skipped.
    scan_hexes_in_range(space_map.width, space_map.height, unit->hex, radius, [&](int h) {
        if (h > space_map.last_hex) {
            report_exception(231);
            return true;
        }
        met = h == hex;
        return !met;
    });
    return met ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// What a unit may do

int GameQuery::unit_can_act(const Unit* unit) {
    // Asks for a fresh unit: a single move point spent is enough to refuse, even when movement is
    // left. Repair and resupply are built on this.
    if (!unit) {
        report_exception(437);
        return 0;
    }
    if (unit->unit_flags & UF_DONE) return 0;
    return unit->moves_used <= 0 ? 1 : 0;
}

// Needs both movement and fuel and pays no heed to UF_DONE. With movement 5, 3 used and fuel 1 the
// answer is 1; with fuel 0 it is 0. Negative fuel is reported and then also gives 0.
int GameQuery::unit_has_moves_left(const Unit* unit) {
    if (!unit || !unit->type) return 0;
    if (unit->fuel < 0) report_exception(469);
    return unit->moves_used < unit->type->movement && unit->fuel > 0 ? 1 : 0;
}

int GameQuery::unit_has_action_left(const Unit* unit) {
    if (!unit || !unit->type) return 0;
    if (unit->fuel < 0) report_exception(436);
    // A unit not yet done counts whatever its moves and fuel; a done one still counts while it
    // could move on.
    if (!(unit->unit_flags & UF_DONE)) return 1;
    return unit->moves_used < unit->type->movement && unit->fuel > 0 ? 1 : 0;
}

int GameQuery::cargo_count(const Unit* transport) {
    if (!transport) return 0;
    int n = 0;
    // The chain hangs from the transport's own link, so the transport is not counted. The limit
    // ends the walk if the chain loops.
    for (const Unit* u = transport->next_in_cargo; u && n < LIST_STEP_LIMIT; u = u->next_in_cargo)
        ++n;
    return n;
}

// Tries the owner's supply ships on the space map first, then the owner's planets, and stops at
// the first one with a route.
int GameQuery::has_supply_route(Unit* unit) {
    if (!unit) {
        report_exception(995);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC) {
        report_exception(996);
        return 0;
    }
    const Player* owner = player_at(unit->owner);
    if (!owner) return 0;
    int steps = 0;
    for (const Unit* s = owner->units; s && steps < LIST_STEP_LIMIT; s = s->next_of_player, ++steps) {
        if (!s->type || s->type->ground || s->map != &space_map) continue;
        const int c = s->type->unit_class;
        if (c != SPACE_CLASS_ORBITAL_STATION && c != SPACE_CLASS_TENDER && c != SPACE_CLASS_SPACE_DOCK &&
            c != SPACE_CLASS_HIVE)
            continue;
        if (rules_port().route_exists(unit, s->hex)) return 1;
    }
    steps = 0;
    // Routes run on the space map, so a planet is reached through its space_hex and not through a
    // hex of its own map.
    for (const MapRecord* p = owner->planets; p && steps < MAX_PLANETS; p = p->next_of_owner, ++steps)
        if (rules_port().route_exists(unit, p->space_hex)) return 1;
    return 0;
}

int GameQuery::upgrade_cost(const Unit* unit) {
    if (!unit || !unit->type) {
        report_exception(3491);
        return 0;
    }
    const UnitType& t = *unit->type;
    // -1 means there is no further level to pay for, as distinct from the 0 of a reported bad
    // unit.
    if (t.tech_level >= 6) return -1;
    const double share = t.ground ? 0.2 : 0.15;
    // Adding 0.5 before the cast rounds to the nearest whole number. A ground unit of cost 133
    // gives 26.6, so 27; a space unit of the same cost gives 19.95, so 20.
    return static_cast<int>(t.cost * share + 0.5);
}

Unit* GameQuery::unit_at_hex(int hex, int allow_econ, int must_move, int any_owner) {
    MapRecord* map = current_map;
    // Refuses when the current hexes do not belong to the current map, as the hex number would
    // then refer to another board.
    if (!map_has_hex(map, hex) || current_hexes != map->hexes) return nullptr;
    const HexState& h = map->hexes[hex];
    Unit* u = nullptr;
    // With both slots filled the front bit decides; a lone unit is taken whatever the bits say.
    if (h.lower_unit && h.upper_unit)
        u = h.hex_flags & HF_UPPER_FRONT ? h.upper_unit : h.lower_unit;
    else
        u = h.lower_unit ? h.lower_unit : h.upper_unit;
    if (!u || !u->type) return nullptr;
    if (!any_owner) {
        if (turn_withheld(map)) report_exception(658);
        const Player* mover = player_at(whose_turn(map));
        if (!mover || mover->race != race_of(u)) return nullptr;
    }
    // The filters judge only the unit chosen above. When it fails, the unit behind it is not
    // offered instead.
    if (is_econ(u) && !allow_econ) return nullptr;
    if (must_move && !rules_port().unit_can_move(u)) return nullptr;
    return u;
}

// Tests slots, detection and distance but not whether the target is an enemy; that is left to the
// caller.
int GameQuery::unit_can_attack_unit(const Unit* attacker, const Unit* target) {
    if (!attacker || !target || !attacker->type || !target->type) return 0;
    if ((attacker->unit_flags & UF_DONE) || attacker->ammo <= 0) return 0;
    const UnitType& t = *attacker->type;
    // The range may be cut to 0 below, which then allows only a target at distance 0, in the
    // attacker's own hex.
    int reach = t.range;
    const bool target_upper = target->unit_flags & UF_UPPER;
    if (t.ground) {
        if (attacker->unit_flags & UF_UPPER) {
            if (t.unit_class == GROUND_CLASS_FLYING_SPOTTER || t.unit_class == GROUND_CLASS_AIR_SUPPORT ||
                t.unit_class == GROUND_CLASS_AWAC)
                return 0;
            // A skimmer reaches a unit below only in its own hex.
            if (!target_upper) reach = 0;
        } else if (t.unit_class == GROUND_CLASS_AA ? !target_upper : target_upper) {
            return 0;
        }
    } else if (!subether_detected_by(target->hex, t.race)) {
        return 0;
    }
    const MapRecord* map = attacker->map;
    // Both units must stand on the same map; a carried unit, which has none, can neither attack
    // nor be hit.
    if (!map || target->map != map || !map_has_hex(map, attacker->hex) || !map_has_hex(map, target->hex)) return 0;
    const int h = map->height;
    return hex_distance_of(attacker->hex / h, attacker->hex % h, target->hex / h, target->hex % h) <= reach ? 1 : 0;
}

int GameQuery::unit_can_repair(const Unit* unit) {
    // The order matters little for the result, but a unit that cannot act is settled before any
    // neighbour is examined.
    return unit_can_act(unit) && num_enemy_adjacent(unit) == 0 ? 1 : 0;
}

int GameQuery::unit_can_resupply(const Unit* unit, int ignore_enemies) {
    if (!unit || !unit->type) return 0;
    const UnitType& t = *unit->type;
    // A unit with neither a fuel nor an ammunition capacity has nothing to take on.
    if (t.max_fuel <= 0 && t.max_ammo <= 0) return 0;
    if (!unit_can_act(unit)) return 0;
    if (!ignore_enemies && num_enemy_adjacent(unit) > 0) return 0;
    const MapRecord* map = unit->map;
    if (t.ground && !map) return 0;
    // Space units and ground units in the lower slot need no supply point; only skimmers go on to
    // the search below.
    if (!t.ground || !(unit->unit_flags & UF_UPPER)) return 1;
    // A skimmer takes on supplies at a city of its race or at a landing zone.
    if (!map_has_hex(map, unit->hex)) return 0;
    // Six neighbours plus the unit's own hex in the seventh entry; neighbours off the map are
    // negative and skipped.
    int32_t around[7];
    bordered_neighbours(map->width, map->height, unit->hex, around);
    around[6] = unit->hex;
    for (int32_t x : around) {
        if (x < 0) continue;
        const HexState& h = map->hexes[x];
        // A landing zone serves without a look at whose it is, while a city must be of the unit's
        // race. A city flag without a city is reported and the search goes on.
        if (h.hex_flags & HF_LANDING_ZONE) return 1;
        if (h.hex_flags & HF_CITY) {
            const City* city = hex_city(h);
            if (!city) {
                report_exception(3813);
                continue;
            }
            if (city->race == t.race) return 1;
        }
    }
    return 0;
}

int GameQuery::unit_can_upgrade(const Unit* unit) {
    if (!unit || !unit->type) return 0;
    const UnitType& t = *unit->type;
    // The ceiling depends on race, map kind and class, and can differ from the fixed level 6 at
    // which upgrade_cost gives -1.
    return t.tech_level < max_tech_level(t.race, t.ground, t.unit_class) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Purchases

namespace {

// Texts of the purchase test.
enum PurchaseText : int {
    // The values are ui_string numbers. TEXT_PER_PLANET and TEXT_NEED_EACH are formats taking a
    // number and four names, so they must not go through refuse, which copies a text as it stands.
    TEXT_PER_PLANET = 302,
    TEXT_NEAR_COMPLEX = 303,
    TEXT_NEAR_PLANET_2 = 304,
    TEXT_NEED_EACH = 305,
    TEXT_NEAR_CITY_OR_ECON = 306,
    TEXT_NEXT_TO_PLANET = 309,
    TEXT_NEED_RP = 310,
    TEXT_TECH_TOO_HIGH = 363,
    TEXT_ANYWHERE = 433,
    TEXT_NEAR_CITY_2 = 452,
    TEXT_NO_MORE_ECON = 453,
    TEXT_NO_MORE_OF_TYPE = 454,
    TEXT_NEED_3_CITIES = 455,
    TEXT_NEED_BATTLESHIP = 456,
    TEXT_NO_VALID_HEXES = 457,
    TEXT_NEED_DOCK = 458,
    TEXT_ONE_DOCK = 459,
    TEXT_ONE_TECH = 461,
};

// Why no economic unit can go next to any city of the race on the planet.
constexpr const char* CITY_ECON_LIMIT_TEXT = "Each city supports only two economic units";

struct EconCounts {
    int biodomes = 0, mines = 0, factories = 0, plants = 0, complexes = 0;
    // Complexes are left out: all four other kinds are the condition for a Military Complex, a
    // Tech Facility and a Space Dock.
    bool has_all_four() const { return biodomes > 0 && mines > 0 && factories > 0 && plants > 0; }
};

EconCounts econ_counts(MapRecord* map, int player) {
    EconCounts c;
    c.complexes = count_econ_units_of_race(map, player, &c.biodomes, &c.mines, &c.factories, &c.plants, &c.complexes);
    return c;
}

} // namespace

// The result starts at 1 and each failed test turns it to 0 and replaces the text. The text lives
// in the object's buffer and lasts until the next call overwrites it. The call also resets
// PF_ECONOMY_BUILT when it tests a Space Dock.
int GameQuery::able_to_purchase(MapRecord* map, int player, int type_index, const char** text) {
    if (type_index < 0) return 0;
    purchase_text_[0] = '\0';
    int result = 1;
    // Sets the text and refuses.
    auto refuse = [&](int number) {
        std::snprintf(purchase_text_, sizeof purchase_text_, "%s", ui_string(number));
        result = 0;
    };
    // Puts in the placement advice without refusing. It stays as the text when the purchase is
    // allowed, and a later refusal overwrites it.
    auto hint = [&](int number) { std::snprintf(purchase_text_, sizeof purchase_text_, "%s", ui_string(number)); };
    // "%d of each" texts name the four economic kinds.
    auto need_each = [&](int number) {
        std::snprintf(purchase_text_, sizeof purchase_text_, ui_string(number), 1, ui_string(298), ui_string(299),
                      ui_string(300), ui_string(301));
        result = 0;
    };
    const Player* p = player_at(player);
    if (!p || !map || !unit_types || type_index >= unit_type_count) return 0;
    const bool caught = !guarded(9131, "able_to_purchase", [&] {
        const bool local_human = is_local_human(player);
        const UnitType& t = unit_types[type_index];
        const int rp = p->prestige;
        // Run as the last test of each branch, so a lack of RP is named only when nothing else
        // stands in the way. A price equal to the prestige passes.
        auto price_test = [&](int price) {
            if (price > rp) refuse(TEXT_NEED_RP);
        };
        if (max_tech_level(p->race, t.ground, t.unit_class) < t.tech_level) {
            refuse(TEXT_TECH_TOO_HIGH);
            return;
        }
        if (t.econ && t.ground) {
            hint(TEXT_NEAR_CITY_OR_ECON);
            // The limit applies to each kind separately, not to their sum: with a count of 3
            // cities the player may reach 6 Mines and also 6 Factories.
            const int limit = 2 * count_cities(p->race, 2, map->name);
            const EconCounts c = econ_counts(map, player);
            const int cls = t.unit_class;
            if (planet_econ_unit_count(map) < 1) return refuse(TEXT_NO_MORE_ECON);
            const int group = econ_group(cls);
            // The order must match econ_group's rows 0 to 3. A complex (4) and a Tech Facility
            // (-1) fall outside the array and have their own limits below.
            const int owned[4] = {c.biodomes, c.mines, c.factories, c.plants};
            if (group >= 0 && group < 4 && owned[group] >= limit) return refuse(TEXT_NO_MORE_OF_TYPE);
            if (cls == GROUND_CLASS_MILITARY_COMPLEX) {
                if (c.complexes >= 2) return refuse(TEXT_NO_MORE_OF_TYPE);
                if (count_cities(-1, 2, map->name) < 3) return refuse(TEXT_NEED_3_CITIES);
            }
            // Reads the planet's counter, not the player's, so a facility of any owner rules out
            // another one here.
            if (cls == GROUND_CLASS_TECH_FACILITY && map->tech_count > 0) return refuse(TEXT_ONE_TECH);
            if ((cls == GROUND_CLASS_MILITARY_COMPLEX || cls == GROUND_CLASS_TECH_FACILITY) && !c.has_all_four())
                return need_each(TEXT_NEED_EACH);
            // The planet may have room left only at cities of other races, or none free next to
            // the race's own: say why no hex is marked.
            int hexes = 0;
            // Two failures are kept apart: no centre at all gives the city limit text, while
            // centres without a usable hex give the "no valid hexes" text.
            const int cities = for_econ_placement_centres(map, p->race, [&](int hex) {
                hexes += rules_port().mark_hexes_in_radius(map, hex, &t, 1, 0, 1, 1, 1, 0);
            });
            if (cities == 0) {
                std::snprintf(purchase_text_, sizeof purchase_text_, "%s", CITY_ECON_LIMIT_TEXT);
                result = 0;
                return;
            }
            if (hexes == 0) return refuse(TEXT_NO_VALID_HEXES);
            return price_test(econ_unit_price(map, &t));
        }
        if (t.econ) {
            hint(TEXT_NEXT_TO_PLANET);
            // Only the Space Dock has placement conditions; other economic space types are judged
            // by price alone.
            if (t.unit_class != SPACE_CLASS_SPACE_DOCK) return price_test(econ_unit_price(map, &t));
            int owned = 0, docked = 0, eligible = 0, free_hexes = 0;
            for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
                MapRecord& planet = planets[i];
                // Cleared before the owner test, so a planet that has changed hands or lost a
                // building does not keep an old mark.
                planet.planet_flags &= ~PF_ECONOMY_BUILT;
                if (planet.owner_race != p->race) continue;
                ++owned;
                if (planet.space_docks > 0) ++docked;
                if (!econ_counts(&planet, player).has_all_four()) continue;
                planet.planet_flags |= PF_ECONOMY_BUILT;
                ++eligible;
                // Free hexes are added up only for planets with all four kinds, so room beside a
                // less developed planet does not help.
                free_hexes += count_free_hexes_in_radius(&space_map, planet.space_hex, 1, 1, 0);
            }
            if (eligible == 0) {
                std::snprintf(purchase_text_, sizeof purchase_text_, ui_string(TEXT_PER_PLANET), 1, ui_string(298),
                              ui_string(299), ui_string(300), ui_string(301));
                result = 0;
                return;
            }
            // Refuses only when every owned planet has a dock: with 3 planets and 2 docked the
            // test passes.
            if (owned > 0 && docked == owned) return refuse(TEXT_ONE_DOCK);
            if (free_hexes == 0) return refuse(TEXT_NO_VALID_HEXES);
            return price_test(econ_unit_price(map, &t));
        }
        if (t.ground) {
            // The bomb needs no free hex, so the hex count is skipped; instead a ship of space
            // class 2 or lower has to stand next to the planet's space hex.
            if (t.unit_class == GROUND_CLASS_NEUTRON_BOMB) {
                hint(TEXT_ANYWHERE);
                bool battleship = false;
                if (map_has_hex(&space_map, map->space_hex)) {
                    int32_t n[6];
                    bordered_neighbours(space_map.width, space_map.height, map->space_hex, n);
                    for (int32_t x : n) {
                        const Unit* u = x >= 0 ? space_map.hexes[x].lower_unit : nullptr;
                        if (u && u->type && !u->type->ground && u->type->unit_class <= 2) battleship = true;
                    }
                }
                if (!battleship) return refuse(TEXT_NEED_BATTLESHIP);
            } else {
                int hexes = 0;
                // Circles around neighbouring centres overlap, so the sum may hold a hex twice. It
                // is only compared with 0.
                auto count_around = [&](int hex, int radius) {
                    hexes += rules_port().mark_hexes_in_radius(map, hex, &t, radius, local_human, 1, 1, 1, 0);
                };
                if (::is_militia_class(t.unit_class)) {
                    hint(TEXT_NEAR_CITY_2);
                    int steps = 0;
                    // Militia go within 2 hexes of the race's own cities, while other ground units
                    // need a Military Complex within 1.
                    for (const City* c = map->cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
                        if (c->race == p->race) count_around(c->hex, 2);
                } else {
                    hint(TEXT_NEAR_COMPLEX);
                    int steps = 0;
                    // A complex appears once in this list but covers three hexes, so radius 1 is
                    // measured from its own hex and from both right-hand neighbours. A missing
                    // neighbour is reported and the remaining hexes still count.
                    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
                        if (u->owner != player || !u->type || !u->type->ground ||
                            u->type->unit_class != GROUND_CLASS_MILITARY_COMPLEX)
                            continue;
                        if (u->hex < 0) {
                            report_exception(184);
                            continue;
                        }
                        if (!map_has_hex(map, u->hex)) {
                            report_exception(855);
                            continue;
                        }
                        int32_t n[6];
                        bordered_neighbours(map->width, map->height, u->hex, n);
                        count_around(u->hex, 1);
                        if (n[SLOT_UPPER_RIGHT] < 0)
                            report_exception(115);
                        else
                            count_around(n[SLOT_UPPER_RIGHT], 1);
                        if (n[SLOT_LOWER_RIGHT] < 0)
                            report_exception(116);
                        else
                            count_around(n[SLOT_LOWER_RIGHT], 1);
                    }
                }
                if (hexes == 0) return refuse(TEXT_NO_VALID_HEXES);
            }
            return price_test(t.cost);
        }
        hint(TEXT_NEAR_PLANET_2);
        bool dock = false;
        int free_hexes = 0;
        // Stops at the first docked planet with room, as one free hex is enough. dock stays set
        // when the docked planets are full, which tells the two refusals below apart.
        for (int i = 0; i < planet_count && i < MAX_PLANETS && free_hexes == 0; ++i) {
            const MapRecord& planet = planets[i];
            if (planet.owner_race != p->race || planet.space_docks <= 0) continue;
            dock = true;
            free_hexes += count_free_hexes_in_radius(&space_map, planet.space_hex, 2, 1, 0);
        }
        if (!dock) return refuse(TEXT_NEED_DOCK);
        if (free_hexes == 0) return refuse(TEXT_NO_VALID_HEXES);
        price_test(t.cost);
    });
    if (caught) return result;
    // Reached only when the tests ran to their end; on the earlier exits the caller's pointer is
    // left untouched.
    if (text) *text = purchase_text_;
    return result;
}

// ---------------------------------------------------------------------------------------------
// The attack rule under the pointer

int GameQuery::can_attack_hex(int hex) {
    // Judges the selected unit against the current map, so the answer changes with either of them.
    MapRecord* map = current_map;
    const Unit* u = game_state.selected_unit;
    if (!map_has_hex(map, hex) || !u || u->magic != UNIT_MAGIC || !u->type) return 0;
    const HexState& cell = map->hexes[hex];
    const Unit* lower = cell.lower_unit;
    const Unit* upper = cell.upper_unit;
    const bool on_space = map == &space_map;
    if (upper && on_space) {
        // The space map has no upper slot.
        report_exception(248);
        // From here on the space map is treated as having lower units only, whatever the slot
        // held.
        upper = nullptr;
    }
    if (!lower && !upper) return 0;
    const UnitType& t = *u->type;
    if (t.ground && (t.unit_class == 24 || t.unit_class == 28)) return 0;
    if ((u->unit_flags & UF_DONE) || u->ammo <= 0) return 0;
    const bool u_upper = u->unit_flags & UF_UPPER;
    const int direct = t.soft_attack + t.hard_attack;
    bool possible = false;
    // An attack on the other slot of the unit's own hex.
    if (!on_space && hex == u->hex && lower && upper && lower->owner != upper->owner) {
        if (u_upper)
            possible = t.air_attack > 0 || t.unit_class == 27;
        else
            possible = t.unit_class == GROUND_CLASS_AA && direct > 0;
    }
    if (!possible) {
        bool target = false;
        if (upper && upper->owner != u->owner) {
            const bool anti_air =
                t.unit_class == 25 || t.unit_class == 26 || (t.unit_class == GROUND_CLASS_AA && t.air_attack > 0);
            // A skimmer can be aimed at from another hex only when it is drawn in front or stands
            // alone; behind a lower unit it is out of reach.
            if (anti_air && ((cell.hex_flags & HF_UPPER_FRONT) || !lower)) target = true;
        }
        if (lower && lower->owner != u->owner) {
            if (lower->magic != UNIT_MAGIC) {
                report_exception(953);
            } else if (on_space) {
                // On the space map a hidden Subether Ship is no target, so the answer does not
                // betray it.
                if (subether_detected_by(hex, t.race)) target = true;
            } else if (!u_upper && t.unit_class != GROUND_CLASS_AA && direct > 0) {
                target = true;
            }
        }
        if (!target) return 0;
        // Checked after the target so that empty or friendly hexes end early; hex_in_unit_range
        // would report a selected unit that stands on no map.
        if (!hex_in_unit_range(u, hex)) return 0;
    }
    // The toggle has the last word and can withhold even an attack that all the rules allow.
    return attack_toggled_off(hex) ? 0 : 1;
}
