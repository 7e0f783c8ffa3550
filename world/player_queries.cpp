// The player, planet and relation queries of the query object: whose turn it is on a map, whose
// knowledge the screen shows, tech levels, counts of units, cities and planets, the races on a
// planet, the state of its ground war, and the turn summary's estimates of enemy strength.
#include <algorithm>
#include <cstring>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/rules_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/random.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// Bounds the walks over unit lists, so that a list that loops still ends.
constexpr int LIST_STEP_LIMIT = 10000;

// -1 stands for no unit or no type, so such a unit matches no real race in the counts below.
int race_of(const Unit* u) {
    return u && u->type ? u->type->race : -1;
}

bool same_name(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// The player whose turn it is on the current map.
const Player* current_mover() {
    return player_at(game_query.whose_turn(current_map));
}

// Walks a map's units, then its cities, handing each race met to `take` in that order.
template <typename Take> void races_present(const MapRecord* planet, bool skip_econ, bool units, Take&& take) {
    // A race is handed over once for each unit or city, so `take` has to cope with repeats.
    // skip_econ drops units only; cities are walked in any case.
    if (!planet) return;
    int steps = 0;
    if (units)
        for (const Unit* u = planet->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
            if (!(skip_econ && u->type && u->type->econ)) take(race_of(u), true);
    // The cities get a step budget of their own, so a long unit list does not shorten their walk.
    steps = 0;
    for (const City* c = planet->cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
        take(c->race, false);
}

// The first two races of a planet; a third is reported with the code of where it was met.
void first_two_races(const MapRecord* planet, bool skip_econ, bool units, int unit_code, int city_code, int* race1,
                     int* race2) {
    // -1 marks a free slot. A unit without a type also has race -1, so it is passed over as long
    // as a slot is free.
    int r1 = -1, r2 = -1;
    races_present(planet, skip_econ, units, [&](int race, bool from_unit) {
        if (race == r1 || race == r2) return;
        if (r1 == -1)
            r1 = race;
        else if (r2 == -1)
            r2 = race;
        else
            report_exception(from_unit ? unit_code : city_code);
    });
    if (race1) *race1 = r1;
    if (race2) *race2 = r2;
}

} // namespace

int count_free_hexes_in_radius(MapRecord* map, int hex, int radius, int skip_centre, int strict) {
    return rules_port().mark_hexes_in_radius(map, hex, nullptr, radius, 0, skip_centre, strict, 1, 0);
}

// In a network game only the player of this machine counts, whatever its `human` flag says.
// Otherwise every human player does, as they share the machine.
bool is_local_human(int player) {
    const Player* p = player_at(player);
    if (!p) return false;
    if (game_state.flags & GF_NETWORK) return player == net_port().mpp_local_player();
    return p->human != 0;
}

// The flag hides other sides in any kind of game. Without it they are hidden only in a network
// game, and only while this machine's own player is still in it; an eliminated player may watch
// everything.
bool other_sides_hidden() {
    if (game_state.flags & GF_HIDE_COMPUTER_MOVES) return true;
    if (!(game_state.flags & GF_NETWORK)) return false;
    const Player* own = player_at(net_port().mpp_local_player());
    return own && !own->eliminated;
}

// Unlike other_sides_hidden, this ignores GF_HIDE_COMPUTER_MOVES and judges one player: outside a
// network game every side is shown.
bool side_shown_here(int player) {
    if (!(game_state.flags & GF_NETWORK) || is_local_human(player)) return true;
    const Player* own = player_at(net_port().mpp_local_player());
    return !own || own->eliminated;
}

bool race_is_local_human(int race) {
    return is_local_human(player_index_of_race(race));
}

// The count stays 0 in a network game, so the flag is cleared there. Eliminated humans are left
// out, so the answer changes when one of two humans is knocked out and this has to run again.
void set_hot_seat_from_players() {
    int humans = 0;
    if (!(game_state.flags & GF_NETWORK))
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
            if (players[p].human && !players[p].eliminated) ++humans;
    if (humans >= 2)
        game_state.flags |= GF_HOT_SEAT;
    else
        game_state.flags &= ~GF_HOT_SEAT;
}

// ---------------------------------------------------------------------------------------------
// Turns and viewers

int GameQuery::whose_turn(const MapRecord* map) {
    // A map without a turn position has no player to move, nor the planet of a landing shown here.
    if (!map || map == landing_screen_planet || map->turn_position < 0 || map->turn_position >= MAX_PLAYERS) return -1;
    return map->turn_order[map->turn_position];
}

// Prefers the mover if it is a human here, then the mover again if nothing is hidden, then the
// first human of this machine. This query can change the game state: when no such human exists it
// clears the hiding flag, so a game outside the network takes the second way from then on.
int GameQuery::viewing_player() {
    const int mover = whose_turn(current_map);
    if (is_local_human(mover)) return mover;
    if (!other_sides_hidden()) return mover;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (is_local_human(i)) return i;
    // Nobody at this machine can be shown anything hidden: computer moves are shown from now on.
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    return mover;
}

// Goes by player number. In a network game the answer can only be this machine's own player, or -1
// once that one is eliminated.
int GameQuery::first_human_player() {
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (!players[i].eliminated && is_local_human(i)) return i;
    return -1;
}

int GameQuery::max_tech_level(int race, int ground, int unit_class) {
    // The all-tech flag is a setting of one machine (a key code or its preference file); in a network
    // game a purchase a peer sends must be allowed or refused alike everywhere, so it counts only
    // outside one.
    if ((game_state.flags2 & GF2_ALL_TECH) && !(game_state.flags & GF_NETWORK)) {
        // The tables are indexed by race and class, so both are checked first; a class beyond the
        // table for its kind gives level 0.
        if (race < 0 || race >= NUM_RACES || unit_class < 0) return 0;
        if (ground) return unit_class < GROUND_CLASS_COUNT ? ground_tech_ranges[race][unit_class].shown : 0;
        return unit_class < SPACE_CLASS_COUNT ? space_tech_ranges[race][unit_class].shown : 0;
    }
    const Player* p = player_of_race(race);
    // A race without a player still gets the game's base. With 3 facilities and a base of 2 the
    // row is 5: ground level 3, space level 4.
    const int t = (p ? p->tech_facilities : 0) + (ground ? game_state.ground_tech_base : game_state.space_tech_base);
    // Levels by facilities plus the game's base: ground levels end at 4, space levels at 6.
    constexpr int ground_levels[9] = {1, 1, 2, 2, 3, 3, 4, 4, 4};
    constexpr int space_levels[9] = {1, 2, 2, 3, 3, 4, 4, 5, 6};
    // Sums outside the tables take the nearest end, so more than 8 adds nothing.
    const int row = std::clamp(t, 0, 8);
    return ground ? ground_levels[row] : space_levels[row];
}

int GameQuery::count_active_players() {
    int n = 0;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (!players[i].eliminated && !players[i].neutral) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// The turn summary's estimates

void GameQuery::space_seen_percent(int race, int* explored, int* visible) {
    // Both stay 0 when there is no map or the race is out of range, and the outputs are still
    // written.
    int e = 0, v = 0;
    const int last = space_map.last_hex;
    if (space_map.hexes && last > 0 && race >= 0 && race < NUM_RACES) {
        int seen = 0, in_sight = 0;
        // Samples one hex in three. With last_hex 299 that is 100 hexes, and 50 of them explored
        // give 50 * 300 / 299 = 50 percent.
        for (int hex = 0; hex <= last; hex += 3) {
            if (space_map.hexes[hex].explored & (1u << race)) ++seen;
            // The set numbers its hexes from 1, the map from 0, hence the + 1.
            if (space_map.visible_set && hexset_test(hex + 1, space_map.visible_set)) ++in_sight;
        }
        // Every third hex stands for three.
        e = seen * 300 / last;
        v = in_sight * 300 / last;
    }
    if (explored) *explored = e;
    if (visible) *visible = v;
}

int GameQuery::estimate_planet_count(int error_percent, int race) {
    const Player* viewer = current_mover();
    // -1 when nobody is to move; the range test in the loop then keeps every planet from being
    // counted as known.
    const int v = viewer ? viewer->race : -1;
    int known = 0;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        const MapRecord& p = planets[i];
        if (p.owner_race != race || v < 0 || v >= NUM_RACES || !space_map.hexes || p.space_hex < 0 ||
            p.space_hex > space_map.last_hex)
            continue;
        // A planet is known when the viewer's race has explored the hex it lies on.
        if (space_map.hexes[p.space_hex].explored & (1u << v)) ++known;
    }
    // The active players apart from one, among whom the unknown planets are spread. With none left
    // there is nothing to spread, and the division below must not run.
    const int n = count_active_players() - 1;
    if (n <= 0) return known;
    // The share is divided first and loses its fraction. An error of 20, 3 others and 40 planets
    // give 80 / 3 = 26, then 26 * 40 / 100 = 10 on top of the known ones. A larger error percent
    // lowers the estimate.
    return known + ((100 - error_percent) / n) * planet_count / 100;
}

namespace {
// The estimate of a race's space or ground units as a viewer sees them. The two draws only shape
// what one machine shows, so they come from the display generator and leave the shared sequence
// alone.
int estimate_units(int error_percent, int race, bool ground) {
    const Player* viewer = current_mover();
    const int v = viewer ? viewer->race : -1;
    const Player* owner = player_of_race(race);
    // `v` indexes spotted_by below, so a viewer without a proper race ends here.
    if (!owner || v < 0 || v >= NUM_RACES) return 0;
    int total = 0, spotted = 0, steps = 0;
    for (const Unit* u = owner->units; u && steps < LIST_STEP_LIMIT; u = u->next_of_player, ++steps) {
        if (!u->type || (u->type->ground != 0) != ground) continue;
        ++total;
        if (u->spotted_by[v]) ++spotted;
    }
    // A race with no spotted unit is estimated at 0, which gives no hint of its hidden units. No
    // number is drawn in that case.
    if (spotted == 0) return 0;
    const int r1 = display_random_range(0, 100);
    const int r2 = display_random_range(0, 210);
    // Adds a random part of the unseen units, then a random surplus scaled down by the error. With
    // 10 units, 4 spotted, draws of 50 and 200 and an error of 20: d = 6 * 50 / 100 = 3, e = 80 *
    // 6 / 100 = 4, result 11. The estimate can thus exceed the true total.
    const int d = (total - spotted) * r1 / 100;
    // The lower bound of 0 matters for an error above 100, which would otherwise take units away.
    const int e = std::max(0, (100 - error_percent) * (d * r2 / 100) / 100);
    return spotted + d + e;
}
} // namespace

int GameQuery::estimate_space_units(int error_percent, int race) {
    return estimate_units(error_percent, race, false);
}

// The second argument is ignored; the estimate covers the race's ground units wherever they are.
int GameQuery::estimate_ground_units(int error_percent, int, int race) {
    return estimate_units(error_percent, race, true);
}

// ---------------------------------------------------------------------------------------------
// Counts

int GameQuery::count_cities(int race, int mode, const char* planet_name) {
    int n = 0;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        const MapRecord& p = planets[i];
        // Only mode 2 narrows the count to a planet name. A null name matches none, so the result
        // is then 0.
        if (mode == 2 && !same_name(p.name, planet_name)) continue;
        int steps = 0;
        // Race -1 counts the cities of all races.
        for (const City* c = p.cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
            if (race == -1 || c->race == race) ++n;
    }
    return n;
}

int GameQuery::unit_count(int race, int with_econ, int with_space, int planets_mode, int unit_class,
                          const char* planet_name) {
    int n = 0;
    // The count is kept outside the lambda, because a return in there leaves only the lambda. A
    // race without a player therefore yields 0.
    guarded(9160, "unit_count", [&] {
        const Player* p = player_of_race(race);
        if (!p) return;
        int steps = 0;
        for (const Unit* u = p->units; u && steps < LIST_STEP_LIMIT; u = u->next_of_player, ++steps) {
            if (!u->type) continue;
            // Whatever is not on the space map falls under planets_mode, even a unit with no map.
            const bool on_space = u->map == &space_map;
            if (u->type->econ && !with_econ) continue;
            if (on_space && !with_space) continue;
            if (!on_space && !planets_mode) continue;
            if (unit_class != -1 && u->type->unit_class != unit_class) continue;
            // Mode 2 checks the name for units on planets only: units in space still count if
            // with_space let them through. A unit with no map is dropped here, before its name is
            // read.
            if (planets_mode == 2 && (!u->map || (!on_space && !same_name(u->map->name, planet_name)))) continue;
            ++n;
        }
    });
    return n;
}

int GameQuery::unit_count(int race, int with_econ, int mode, int unit_class, const char* planet_name,
                          const char* home_name) {
    int n = 0;
    guarded(9161, "unit_count", [&] {
        const Player* p = player_of_race(race);
        if (!p) return;
        // A missing name is reported, but the count goes on and finds nothing, since same_name
        // refuses null.
        if (mode == 2 && !planet_name) report_exception(3844);
        // The planet number a home name stands for; -1 (no such planet) matches no unit.
        int home = -2;
        if (home_name) {
            home = -1;
            for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
                if (same_name(planets[i].name, home_name)) {
                    // Takes the record's own `index`, the number that home_planet is compared
                    // with, from the first planet of that name.
                    home = planets[i].index;
                    break;
                }
        }
        int steps = 0;
        for (const Unit* u = p->units; u && steps < LIST_STEP_LIMIT; u = u->next_of_player, ++steps) {
            if (!u->type) continue;
            if (u->type->econ && !with_econ) continue;
            // This overload never counts units in space; the one above can, through with_space.
            if (u->map == &space_map) continue;
            if (unit_class != -1 && u->type->unit_class != unit_class) continue;
            if (mode == 2 && (!u->map || !same_name(u->map->name, planet_name))) continue;
            // The test for a negative home keeps an unknown name from matching units whose
            // home_planet is -1 as well.
            if (home_name && (home < 0 || u->home_planet != home)) continue;
            ++n;
        }
    });
    return n;
}

int GameQuery::count_militia_on_map(const MapRecord* map, int race) {
    if (!map) return 0;
    int n = 0, steps = 0;
    // The race is compared first, since a match with a real race also means that the unit has a
    // type to read. The leading :: picks the free function, not a member of the class.
    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (race_of(u) == race && u->type->ground && ::is_militia_class(u->type->unit_class)) ++n;
    return n;
}

void GameQuery::count_map_units_by_class(const MapRecord* map, int race, int counts[], int n) {
    if (!counts || n <= 0) return;
    // Cleared before the map is checked, so the caller gets zeros even for a null map.
    std::fill(counts, counts + n, 0);
    if (!map) return;
    int steps = 0;
    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
        if (race_of(u) != race) continue;
        const int c = u->type->unit_class;
        // Classes beyond the caller's array are left out, so the sum can be smaller than the
        // number of units. Ground and space types are not told apart: the class number alone picks
        // the slot.
        if (c >= 0 && c < n) ++counts[c];
    }
}

void GameQuery::count_spotted_space_units_by_class(int viewer_race, int race, int counts[], int n) {
    if (!counts || n <= 0) return;
    std::fill(counts, counts + n, 0);
    // spotted_by is indexed by this race, so a viewer out of range sees nothing and the counts
    // stay zero.
    if (viewer_race < 0 || viewer_race >= 8) return;
    int steps = 0;
    for (const Unit* u = space_map.units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
        if (race_of(u) != race || !u->spotted_by[viewer_race]) continue;
        const int c = u->type->unit_class;
        if (c >= 0 && c < n) ++counts[c];
    }
}

// Reads owner_race from the records, not a player's planet list, so it also works for a race
// without a player.
int GameQuery::count_owned_planets(int race) {
    int n = 0;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].owner_race == race) ++n;
    return n;
}

// Sorts the planets by the race's part in them; a war between two other races counts for neither
// output. The return value is the number of all planets, not the race's own.
int GameQuery::count_planets_of_race(int race, int* peace, int* invading, int* defending) {
    int at_peace = 0, attack = 0, defend = 0;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        const MapRecord& p = planets[i];
        if (p.planet_flags & PF_AT_WAR) {
            // The invader is tested first, so one planet is never counted as both invaded and
            // defended.
            if (p.invader_race == race)
                ++attack;
            else if (p.owner_race == race)
                ++defend;
        } else if (p.owner_race == race) {
            ++at_peace;
        }
    }
    if (peace) *peace = at_peace;
    if (invading) *invading = attack;
    if (defending) *defending = defend;
    return planet_count;
}

// ---------------------------------------------------------------------------------------------
// Races on a planet and its ground war

int GameQuery::race_on_planet(int race, const MapRecord* planet) {
    // Units and cities both count, so a race with a single city and no troops is on the planet.
    bool found = false;
    races_present(planet, false, true, [&](int r, bool) { found = found || r == race; });
    return found ? 1 : 0;
}

void GameQuery::planet_races(const MapRecord* planet, int* race1, int* race2) {
    // The two codes tell whether a third race was met through a unit or through a city.
    first_two_races(planet, false, true, 3237, 3764, race1, race2);
}

void GameQuery::planet_combat_races(const MapRecord* planet, int* race1, int* race2) {
    // Leaves out units of economic types, but a city still puts its race on the list.
    first_two_races(planet, true, true, 3907, 3920, race1, race2);
}

void GameQuery::planet_city_races(const MapRecord* planet, int* race1, int* race2) {
    // Units are not walked here, so the unit code is never used.
    first_two_races(planet, false, false, 3849, 3849, race1, race2);
}

// The war is for computers only if no human at this machine has a stake in it: not as the owner
// whose space turn it is, nor as one of the first two races on the planet. The owner is tested
// separately because it may have neither units nor cities left there.
int GameQuery::ground_war_is_ai_only(const MapRecord* planet) {
    if (!planet || (game_state.flags2 & GF2_SHOW_AI_GROUND)) return 0;
    const Player* space_mover = player_at(whose_turn(&space_map));
    if (space_mover && space_mover->race == planet->owner_race && race_is_local_human(space_mover->race)) return 0;
    int r1 = -1, r2 = -1;
    planet_races(planet, &r1, &r2);
    if (r1 >= 0 && race_is_local_human(r1)) return 0;
    if (r2 >= 0 && race_is_local_human(r2)) return 0;
    return 1;
}

MapRecord* GameQuery::nearest_planet_to_hex(int space_hex) {
    MapRecord* best = nullptr;
    int best_distance = 0;
    // A height above 0 is needed for the divisions below. A bad hex skips the loop and ends in the
    // report with a null result.
    const bool hex_ok = space_map.height > 0 && space_hex >= 0 && space_hex <= space_map.last_hex;
    for (int i = 0; i < planet_count && i < MAX_PLANETS && hex_ok; ++i) {
        MapRecord& p = planets[i];
        if (p.space_hex < 0 || p.space_hex > space_map.last_hex) continue;
        const int h = space_map.height;
        // Hexes are numbered down each column: with height 20, hex 45 is column 2, row 5.
        const int d = hex_distance_of(space_hex / h, space_hex % h, p.space_hex / h, p.space_hex % h);
        // On equal distances the planet with the lower number stays.
        if (!best || d < best_distance) {
            best = &p;
            best_distance = d;
        }
    }
    if (!best) report_exception(3364);
    return best;
}

MapRecord* GameQuery::planet_next_to_hex(int space_hex) {
    if (!space_map.hexes || space_map.height <= 0 || space_hex < 0 || space_hex > space_map.last_hex) {
        report_exception(615);
        return nullptr;
    }
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, space_hex, n);
    for (int32_t x : n) {
        // A negative entry is a neighbour off the edge of the map.
        if (x < 0) continue;
        const HexState& h = space_map.hexes[x];
        // The first planet in neighbour order wins, whoever owns it; space_dock_planet builds on
        // this.
        if (h.hex_flags & HF_PLANET) return hex_planet(h);
    }
    return nullptr;
}

// A dock serves a bordering planet of its own race if there is one, otherwise the first planet it
// borders. If it touches an enemy planet first and an own one second, it counts for the own one.
// The answer depends on owner_race, which is why transfer_planet recounts the docks only after
// changing the owner.
MapRecord* GameQuery::space_dock_planet(int space_hex, int race) {
    MapRecord* first = planet_next_to_hex(space_hex);
    // Covers both the dock with no planet beside it (null) and the usual case where the first one
    // already fits.
    if (!first || first->owner_race == race) return first;
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, space_hex, n);
    for (int32_t x : n) {
        if (x < 0) continue;
        const HexState& h = space_map.hexes[x];
        if (MapRecord* planet = (h.hex_flags & HF_PLANET) ? hex_planet(h) : nullptr;
            planet && planet->owner_race == race)
            return planet;
    }
    return first;
}

int GameQuery::planet_known_to_player(int planet_number) {
    // Answers 0 whenever the view shown is not that of the space map.
    if (!current_view || current_view != space_map.view) return 0;
    if (planet_number < 0 || planet_number >= planet_count || planet_number >= MAX_PLANETS) {
        report_exception(3520);
        return 0;
    }
    const Player* viewer = player_at(game_state.view_player);
    if (!viewer || viewer->race < 0 || viewer->race >= NUM_RACES) return 0;
    const MapRecord& p = planets[planet_number];
    if (space_map.hexes && p.space_hex >= 0 && p.space_hex <= space_map.last_hex &&
        (space_map.hexes[p.space_hex].explored & (1u << viewer->race)))
        return 1;
    // On an unexplored hex, a unit or city of the viewer's race on the planet still makes it
    // known.
    return race_on_planet(viewer->race, &p);
}

int GameQuery::planet_has_enemy(const MapRecord* planet) {
    // Speaks only for a planet without a war: one at war, or with war_turns counted, gives 0
    // whoever stands on it.
    if (!planet || planet->war_turns != 0 || (planet->planet_flags & PF_AT_WAR)) return 0;
    int steps = 0;
    // Only units are looked at, so a city of another race does not count as an enemy.
    for (const Unit* u = planet->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (race_of(u) != planet->owner_race) return 1;
    return 0;
}

int GameQuery::ground_war_continues(const MapRecord* planet) {
    if (!planet || !(planet->planet_flags & PF_AT_WAR)) return 0;
    // Once the ground turns are used up the war does not go on for now, even with both sides still
    // present.
    if (planet->turn_counter >= game_state.ground_turn_limit) return 0;
    int steps = 0;
    // One unit that is not the owner's is enough to keep the war going.
    for (const Unit* u = planet->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps)
        if (race_of(u) != planet->owner_race) return 1;
    // A war with only the owner's units left should have ended.
    if (planet->units) report_exception(370);
    return 0;
}

int GameQuery::planet_fully_held(MapRecord* planet) {
    // A planet with neither units nor cities is held by nobody, even if it has an owner.
    if (!planet || (!planet->units && !planet->cities)) return 0;
    // The planet's ground turns are counted once a space turn, however often it is visited: a visit
    // goes on with the count where the last one left it, and once they are used up the planet has
    // none left until the next space turn.
    if (planet->turn_counter >= game_state.ground_turn_limit) return 0;
    // Stricter than planet_has_enemy: a city of another race also breaks the hold, and so does a
    // unit without a type on an owned planet, as its race reads as -1.
    bool foreign = false;
    races_present(planet, false, true, [&](int r, bool) { foreign = foreign || r != planet->owner_race; });
    return foreign ? 0 : 1;
}
