// The decisions of one unit in a ground war: the unit care of the defender (which the invader
// shares), the free city hunt, the garrison, the invader's siege, the aircraft, and the search for
// battle that every other unit ends in. Each step that acts ends the unit's turn.
#include <algorithm>
#include <vector>

#include "ai/ai_stats.h"
#include "ai/nearest.h"
#include "ai/planet_care.h"
#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "ai/unit_memory.h"
#include "planetai/planet_war.h"
#include "rules/placement.h"
#include "rules/unit_actions.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace planetai {

namespace {

// Takes one unit through a chain of steps in which the first that acts ends the turn and one that
// declines hands the unit on. Supply and repair come first, then an empty city, then a branch by
// unit class and side into aircraft, siege, garrison or the search for battle. The steps share the
// state in pw (reach, enemies, aim and free city) and the destinations in ai_candidate_hexes, both
// of which must be set up for the unit beforehand. After a step that may have acted, the unit is
// asked for again through live(), and null ends the turn.
constexpr int ARTILLERY = 3;
constexpr int MIL_ARTILLERY = 4;
constexpr int MIL_INFANTRY = 8;
constexpr int AA = 9;
constexpr int MOBILE_ARTILLERY = 11;
constexpr int MILITARY_COMPLEX = 21;
constexpr int FIRST_AIR_CLASS = 23;
constexpr int LAST_AIR_CLASS = 28;
constexpr int NO_CITY_REACH = 9999;

// A unit whose remaining strength is at most this counts as weak, by race.
constexpr int weak_threshold[NUM_RACES] = {5, 6, 5, 4, 6, 5, 5};

// Damaged steps count as lost here just as destroyed ones do: strength 10 with 2 destroyed and 3
// damaged leaves 5.
int remaining(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}
// Measures on pw.planet whatever the caller has in hand, so both hexes must belong to that planet.
int dist(int a, int b) {
    return hex_distance(pw.planet, a, b);
}
// Goes by the unit's present flag, whereas air_class goes by its type. unit_decisions uses the
// flag to skip the city hunt and the class to choose aircraft().
bool flying(const Unit* u) {
    return u->unit_flags & UF_UPPER;
}
bool air_class(int unit_class) {
    return unit_class >= FIRST_AIR_CLASS && unit_class <= LAST_AIR_CLASS;
}
// Hexes are numbered down the columns: with a height of 20, hex 45 is column 2, row 5. Without a
// planet or a height the answer is 0, which avoids a division by zero.
int col(int hex) {
    return pw.planet && pw.planet->height > 0 ? hex / pw.planet->height : 0;
}
int row(int hex) {
    return pw.planet && pw.planet->height > 0 ? hex % pw.planet->height : 0;
}
bool on_edge(int hex) {
    int top = 0, bottom = 0, left = 0, right = 0;
    // map_edge wants four outputs, but here only its result counts: nonzero means the hex lies on
    // some edge.
    return map_edge(pw.planet, hex, &top, &bottom, &left, &right) != 0;
}
int selected_id() {
    return game_state.selected_unit ? game_state.selected_unit->id : 0;
}
// One pass of a longer search: the timing trace and a pump step keep the window alive.
void pass_point(int line) {
    // The line comes from the caller, so that the trace names the loop being run and not this
    // helper.
    trace_time(__FILE__, line);
    yield_and_animate();
}
// A unit of the race within 2 hexes of the hex.
bool friend_near(int hex) {
    // The race is passed a second time where other calls pass a hostile race or -1, which turns
    // the enemy search into a search for the race's own units.
    int friend_hex = -1;
    return find_nearest_enemy(pw.planet, pw.race, pw.race, hex, &friend_hex) && dist(hex, friend_hex) <= 2;
}

// A move straight onto the hex (a city the unit can reach in one move): when the hex is not among
// the unit's destinations (the terrain or a unit in the way), the candidate nearest it instead, so
// that no move is handed to the rules that they must refuse.
void move_onto(Unit* unit, int hex, int line) {
    if (std::find(ai_candidate_hexes.begin(), ai_candidate_hexes.end(), hex) == ai_candidate_hexes.end()) {
        int nearer = unit->hex;
        // When no candidate will do, the unit stays where it is without a word to the caller; both
        // callers go on to ai_attack_after_move either way.
        if (!ai_move_closeto(unit, unit, hex, &nearer, ai_candidate_hexes, 2)) return;
        hex = nearer;
    }
    move_to(unit, hex, line);
}

// ---------------------------------------------------------------------------------------------
// Unit care

// Short of ammunition (ground units). True when the turn ended.
bool ammunition_step(Unit* unit) {
    const int ammo = unit->ammo;
    const int max = unit->type->max_ammo;
    // Three limits, each looser than the last. With a maximum of 10, a unit holding 2 or 3 rounds
    // is short for certain (3 * 3 < 10), one holding 4 only when the draw says so (4 * 2 < 10),
    // and one holding 5 is not. A unit whose maximum is 2 and which is full is not short, because
    // of the test against max.
    bool short_of_ammo = ammo <= 2 && ammo < max;
    if (!short_of_ammo) short_of_ammo = ammo * 3 < max;
    if (!short_of_ammo) short_of_ammo = ai_chance(pw.invader ? 0.45 : 0.4, "short_of_ammunition") && ammo * 2 < max;
    if (!short_of_ammo) return false;
    pw.reach = 1;
    // Beside an enemy the unit only tries to withdraw. If it cannot, false lets it go on to the
    // later steps and perhaps fight with what it has left; away from enemies the supply call ends
    // the turn whatever comes of it.
    if (ai_enemy_adjacent(unit)) {
        ai_avoid_enemy(pw.race, unit, 1, pw.enemies, ai_candidate_hexes, 1, 0);
        return ai_withdraw(unit) != 0;
    }
    ai_repair_or_supply(unit);
    return true;
}

// The care of a unit short of ammunition, fuel or strength, and idling. True when the turn ended.
bool unit_care(Unit* unit) {
    const UnitType* type = unit->type;
    if (!flying(unit) && ammunition_step(unit)) return true;
    if (!(unit = live())) return true;
    // Aircraft skip the ammunition step above and have their own test: the same limit of 2 rounds,
    // or at most 4 strength remaining. The turn ends only if resupply_skimmer reports success;
    // otherwise the care goes on.
    if (flying(unit) && ((unit->ammo <= 2 && unit->ammo < type->max_ammo) || remaining(unit) <= 4) &&
        resupply_skimmer(unit, ai_candidate_hexes))
        return true;
    if (!(unit = live())) return true;
    ai_log(3, "ai 1.2\n");
    // With an empty tank the turn ends here in both cases, even if the strike or the supply
    // achieves nothing, so no later step tries to move the unit.
    if (unit->fuel <= 0) {
        if (ai_enemy_adjacent(unit))
            ai_strike(unit, type->range);
        else
            ai_repair_or_supply(unit);
        return true;
    }
    ai_log(3, "ai 1.5\n");
    // Below half a tank, and only on the draw: with a maximum of 40, fuel of 19 qualifies and 20
    // does not. Unlike the ammunition step, a failed withdrawal turns into a strike and the turn
    // ends regardless.
    if (ai_chance(0.35, "short_of_fuel") && unit->fuel * 2 < type->max_fuel) {
        pw.reach = 1;
        if (ai_enemy_adjacent(unit)) {
            ai_avoid_enemy(pw.race, unit, 1, pw.enemies, ai_candidate_hexes, 1, 0);
            if (!ai_withdraw(unit)) ai_strike(unit, type->range);
        } else {
            ai_repair_or_supply(unit);
        }
        return true;
    }
    ai_log(3, "ai 1.1.1 %d\n", remaining(unit));
    // pw.race indexes the table and must be a valid race. For race 3 the limit is 4, so strength
    // 10 with 4 destroyed and 2 damaged is weak. A weak unit with damage alone and nothing
    // destroyed passes through, since replacements are sought only for destroyed strength.
    if (remaining(unit) <= weak_threshold[pw.race]) {
        ai_log(3, "ai 1.2\n");
        if (unit->destroyed > 0) {
            ai_log(3, "ai 1.4 %d\n", unit->destroyed);
            if (ai_enemy_adjacent(unit)) {
                pw.reach = 2;
                ai_avoid_enemy(pw.race, unit, 2, pw.enemies, ai_candidate_hexes, 1, 0);
                if (ai_withdraw(unit)) return true;
            } else {
                // Skills 3 and 4 get a second draw on top of the first. If the draws are
                // independent, the chance of elite replacements rises from 40 percent to 70 at
                // skill 3 (1 - 0.6 * 0.5) and 76 at skill 4 (1 - 0.6 * 0.4).
                int elite = ai_chance(0.4, "elite_replacements");
                if (game_state.ai_skill == 3 && ai_chance(0.5, "elite_replacements")) elite = 1;
                if (game_state.ai_skill == 4 && ai_chance(0.6, "elite_replacements")) elite = 1;
                trace_line(__FILE__, __LINE__);
                AiDrawScope scope("replacements");
                if (unit_actions.replacements(unit, elite) > 0) return true;
            }
        }
    }
    if (!live()) return true;
    // Returning true without acting is what makes the unit idle. goal_and_close_strike draws
    // again, so a skill 0 unit that faces both draws idles in about 15 turns of 100 (1 - 0.92 *
    // 0.92).
    if (game_state.ai_skill == 0 && ai_chance(0.08, "idle")) return true;
    if (game_state.ai_skill == 1 && ai_chance(0.04, "idle")) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The free city hunt

// The march chance on a distant city, by column 4 of the race's traits.
int march_percent(int race) {
    // Only a value of exactly 1 gives the low chance; 0, 2 and 3 all fall to 50.
    const int t = ai_race_traits[race][4];
    return t >= 4 ? 95 : t == 1 ? 20 : 50;
}

// Looks for the nearest city with no ground unit on it, then goes there in one move if it can,
// else by a longer march. An empty city of the unit's own race counts too. pw.reach and
// pw.free_city keep what was found even when the answer is false. True when the turn ended.
bool free_city_hunt(Unit* unit) {
    pw.reach = NO_CITY_REACH;
    pw.free_city = 0;
    const City* free = nullptr;
    for (const City* c = pw.planet->cities; c; c = c->next_on_planet) {
        if (pw.invader) ai_log(3, "ai 2.9.0.0.0\n");
        // The range check has to come before the hex is read, since it guards the index. A lower
        // unit of either side rules the city out.
        if (c->hex < 0 || c->hex > pw.planet->last_hex || pw.planet->hexes[c->hex].lower_unit) continue;
        const int d = dist(unit->hex, c->hex);
        // The strict comparison keeps the earlier city in the list when two are equally far.
        if (d < pw.reach) {
            pw.reach = d;
            pw.free_city = c->hex;
            free = c;
        }
    }
    if (pw.invader) ai_log(3, "ai 2.9.0.0.1\n");
    if (!free) return false;
    if (pw.invader) ai_log(3, "ai 2.9.0.0.2\n");
    const int movement = unit->type->movement;
    int destination = unit->hex;
    // Both movement and fuel must cover the distance: movement 6 with fuel 4 does not reach a city
    // 5 hexes away.
    if (std::min(movement, unit->fuel) >= pw.reach &&
        ai_move_closeto(unit, unit, free->hex, &destination, ai_candidate_hexes, 2)) {
        move_to(unit, destination, __LINE__);
        return true;
    }
    if (pw.invader) ai_log(3, "ai 2.9.0.0.3\n");
    destination = unit->hex;
    // With movement 6, another race's city 13 or more hexes away is marched on only after a draw,
    // while nearer cities and the race's own are tried at once. A march that fails here also leads
    // into the draw and may be tried a second time, so destination is set back first.
    if ((pw.reach > 2 * movement && free->race != pw.race) || !ai_move_far(unit, free->hex, &destination)) {
        if (pw.invader) ai_log(3, "ai 2.9.0.0.4\n");
        if (!ai_chance_percent(march_percent(pw.race), "march_on_city")) return false;
        destination = unit->hex;
        if (!ai_move_far(unit, free->hex, &destination)) return false;
    }
    move_to(unit, destination, __LINE__);
    ai_attack_after_move(unit, pw.reach);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The garrison (defender)

// K-A and K-B: militia close with an enemy near their city, attacking from the city hex only a
// weak target.
void militia_step(Unit* unit, int site, int city_hex, bool artillery) {
    int enemy_hex = -1;
    // Only a unit off its city's hex closes in, and the enemy sought is the one nearest the city,
    // not the unit. garrison starts city_hex at the unit's own hex, so a unit that found no city
    // skips this too and goes straight to the attack.
    if (city_hex > 0 && city_hex != unit->hex && find_nearest_enemy(pw.planet, pw.race, -1, city_hex, &enemy_hex)) {
        // Holding ends the turn without an attack as well. Artillery never draws, because the test
        // for it comes first.
        if (!artillery && ai_chance(0.35, "militia_hold")) return;
        // The limit and the avoidance are handed the candidate list before ai_move_closeto picks
        // from it; moved below the choice, they could no longer affect it.
        ai_limit_range(pw.planet, site, 5, ai_candidate_hexes);
        if (artillery) {
            pw.reach = std::max(unit->type->range, 2);
            ai_avoid_enemy(pw.race, unit, pw.reach, pw.enemies, ai_candidate_hexes, 0, 0);
        }
        int destination = unit->hex;
        if (ai_move_closeto(unit, unit, enemy_hex, &destination, ai_candidate_hexes, 2))
            move_to(unit, destination, __LINE__);
    }
    if (!(unit = live())) return;
    choose_and_attack(unit, unit->type->range, unit->hex == city_hex ? 3 : -1);
}

// Finds the site to guard, then chooses by class and by distance from it. Whatever the site does
// not settle falls through to the guns, and then to closing with the nearest enemy. Nothing is
// returned, because the turn is over on each path.
void garrison(Unit* unit) {
    const int range = unit->type->range;
    const int movement = unit->type->movement;
    const int unit_class = unit->type->unit_class;
    ai_log(3, "ai 2.9.0.1 %d \n", pw.free_city);
    int city_hex = unit->hex;
    int econ_hex = unit->hex;
    const int c = find_nearest_city(pw.race, unit->hex, &city_hex);
    const int e = find_nearest_econ(pw.race, unit->hex, &econ_hex);
    int site = 0;
    // The city is favoured by 3 hexes. With the economy site 3 hexes away, a city at 5 wins (5 <
    // 6) and a city at 6 loses.
    if (c && e)
        site = dist(unit->hex, city_hex) < dist(unit->hex, econ_hex) + 3 ? city_hex : econ_hex;
    else if (c)
        site = city_hex;
    else if (e)
        site = econ_hex;
    if (c || e) {
        ai_log(3, "ai 2.9.2 %d \n", site);
        const int d = dist(unit->hex, site);
        // The city is passed beside the site because the two can differ when the economy site was
        // chosen. Militia more than 5 hexes off are treated like the other units below.
        if (unit_class == MIL_INFANTRY && d <= 5) return militia_step(unit, site, city_hex, false);
        if (unit_class == MIL_ARTILLERY && d <= 5) return militia_step(unit, site, city_hex, true);
        // Close to the site the unit does not move. It attacks only from beside a site that is not
        // a city; standing on the site, or near a city, it ends its turn without a shot.
        if (d <= 3) {
            if (site != unit->hex && !(pw.planet->hexes[site].hex_flags & HF_CITY)) choose_and_attack(unit, range);
            return;
        }
        // Covers 6 hexes up to one less than the movement: movement 8 takes 6 and 7, movement 6
        // takes none. Distances of 4 and 5 match neither this branch nor the one above and go on
        // to the guns.
        if (d > 5 && d < movement) {
            pw.reach = std::max(range, 2);
            ai_avoid_enemy(pw.race, unit, pw.reach, pw.enemies, ai_candidate_hexes, 0, 0);
            int destination = unit->hex;
            if (ai_move_nextto(unit, unit, site, &destination, ai_candidate_hexes, 2)) {
                ai_log(3, "ai 2.9.7\n");
                move_to(unit, destination, __LINE__);
                if ((unit = live())) choose_and_attack(unit, range);
                return;
            }
        }
    }
    ai_log(3, "ai 2.9.2.1   %d %d %d %d\n", site, c, e, unit->hex);
    // K-E: guns that can fire do, then step back from a close enemy.
    int k = 0;
    if ((unit_class == ARTILLERY || unit_class == MIL_ARTILLERY || unit_class == MOBILE_ARTILLERY) && unit->ammo > 2 &&
        ai_who_to_attack_ground(pw.race, unit, range, pw.enemies, &k)) {
        const int hex_before = unit->hex;
        // k is an index into pw.enemies and is checked at both ends. The target is held as a
        // reference of its own, so that after the attack get() can tell whether it is still there,
        // whatever has happened to the list.
        const AiUnitRef target(k >= 0 && k < static_cast<int>(pw.enemies.size()) ? pw.enemies[size_t(k)].get()
                                                                                 : nullptr);
        ai_log(3, "ai 2.9.2.1.1   %d %d %d %d %d\n", site, c, e, unit->hex, selected_id());
        if (target.unit) do_ai_attack(unit, target.unit, 1, &pw.result);
        if (!(unit = live())) return;
        ai_log(3, "ai 2.9.2.1.2   %d %d %d %d %d\n", site, c, e, unit->hex, selected_id());
        // An attack that ended the gun's move leaves it unselected: it has no destinations left
        // and cannot fall back.
        if (game_state.selected_unit != unit) return;
        // If the target is gone or the gun has moved, the enemy list and the destinations describe
        // an old position, so both are rebuilt before a hex to fall back to is chosen.
        if (!target.get() || unit->hex != hex_before) {
            refresh_enemies(unit);
            ai_refresh_candidates(unit, __FILE__, __LINE__);
        }
        int enemy_hex = -1;
        // Only an enemy within 2 hexes makes the gun step back. With a site to guard, the
        // destinations are first limited around it.
        if (find_nearest_enemy(pw.planet, pw.race, -1, unit->hex, &enemy_hex) && dist(unit->hex, enemy_hex) <= 2) {
            if (c || e) ai_limit_range(pw.planet, site, 5, ai_candidate_hexes);
            ai_avoid_enemy(pw.race, unit, pw.reach, pw.enemies, ai_candidate_hexes, 1, 0);
            ai_withdraw(unit);
        }
        return;
    }
    // K-F: the others close with the nearest enemy when friends stand by it.
    int enemy_hex = -1;
    if (!find_nearest_enemy(pw.planet, pw.race, -1, unit->hex, &enemy_hex)) return ai_log(3, "ai 2.9.9\n");
    int destination = unit->hex;
    // An enemy beyond one move is approached only if a friend already stands within 2 hexes of it.
    // A march that would end on the unit's own hex is not ordered.
    if (dist(unit->hex, enemy_hex) > movement) {
        if (friend_near(enemy_hex) && ai_move_far(unit, enemy_hex, &destination) && destination != unit->hex)
            move_to(unit, destination, __LINE__);
        else
            ai_log(3, "ai 2.9.9\n");
        return;
    }
    pw.reach = range - 1;
    ai_log(3, "ai 2.9.2.2 %d \n", site);
    ai_avoid_enemy(pw.race, unit, pw.reach, pw.enemies, ai_candidate_hexes, 0, 0);
    // Here the friend must be near the destination, not near the enemy as in the far case.
    // adjust_occupied may still change the destination after this test has passed.
    if (ai_move_closeto(unit, unit, enemy_hex, &destination, ai_candidate_hexes, 2) && friend_near(destination)) {
        ai_log(3, "ai 2.9.2.3 %d \n", destination);
        adjust_occupied(unit, &destination);
        move_to(unit, destination, __LINE__);
        if ((unit = live())) choose_and_attack(unit, range);
        return;
    }
    ai_log(3, "ai 2.9.9\n");
}

// ---------------------------------------------------------------------------------------------
// The siege (invader's guns)

void siege(Unit* unit) {
    const int race = pw.race;
    const int range = unit->type->range;
    const int movement = unit->type->movement;
    const int unit_class = unit->type->unit_class;
    // pw.aim_hex follows the siege through its stages: the free city from the hunt, then the
    // defender's city, then the unit's own site, or 0 when it has none.
    pw.aim_hex = pw.free_city;
    ai_log(3, "ai 2.9.0.1 %d \n", pw.aim_hex);
    int destination = unit->hex;
    // S1: toward the defender's cities.
    if (ai_race_traits[race][5] >= 4 || ai_race_traits[race][0] >= 4) {
        pw.aim_hex = unit->hex;
        if (find_nearest_city(pw.defending_race, unit->hex, &pw.aim_hex) &&
            ai_move_closeto(unit, unit, pw.aim_hex, &destination, ai_candidate_hexes, 2)) {
            move_to(unit, destination, __LINE__);
            ai_attack_after_move(unit, pw.reach);
            return;
        }
    }
    // S2: the own site.
    pw.aim_hex = 0;
    int city_hex = unit->hex;
    int econ_hex = unit->hex;
    const int c = find_nearest_city(race, unit->hex, &city_hex);
    const int e = find_nearest_econ(race, unit->hex, &econ_hex);
    int site = 0;
    // Unlike the garrison, the siege gives the city no advantage, and an equal distance goes to
    // the economy site.
    if (c && e)
        site = dist(unit->hex, city_hex) < dist(unit->hex, econ_hex) ? city_hex : econ_hex;
    else if (c)
        site = city_hex;
    else if (e)
        site = econ_hex;
    pw.aim_hex = site;
    if (c || e) {
        ai_log(3, "ai 2.9.2 %d \n", site);
        if (dist(unit->hex, site) <= std::max(range, 2) && choose_and_attack(unit, range)) return;
        if (!(unit = live())) return;
        // On or beside the site, AA and plain artillery stay put when they had nothing to attack;
        // militia and mobile artillery go on to look for the enemy.
        if (game_query.hex_same_or_adjacent(pw.planet, unit->hex, site) &&
            (unit_class == AA || unit_class == ARTILLERY))
            return;
        ai_log(3, "ai 2.9.2.1 %d \n", site);
    }
    // S3: the nearest enemy.
    int enemy_hex = -1;
    if (find_nearest_enemy(pw.planet, race, -1, unit->hex, &enemy_hex)) {
        destination = unit->hex;
        if (dist(unit->hex, enemy_hex) > movement) {
            // With a friend beside the far enemy the turn ends even if no march is found. Without
            // one, the unit goes on to the defender's city.
            if (friend_near(enemy_hex)) {
                if (ai_move_far(unit, enemy_hex, &destination)) move_to(unit, destination, __LINE__);
                return;
            }
        } else {
            pw.reach = 1;
            ai_log(3, "ai 2.9.2.2 %d \n", site);
            ai_avoid_enemy(race, unit, 1, pw.enemies, ai_candidate_hexes, 0, 0);
            if (ai_move_closeto(unit, unit, enemy_hex, &destination, ai_candidate_hexes, 2) &&
                friend_near(destination)) {
                ai_log(3, "ai 2.9.2.3 %d \n", destination);
                adjust_occupied(unit, &destination);
                move_to(unit, destination, __LINE__);
                if ((unit = live())) choose_and_attack(unit, range);
                return;
            }
        }
    }
    // S4: the defender's city.
    ai_log(3, "ai 2.9.6 %d [%d,%d]\n", site, col(site), row(site));
    int defender_city = unit->hex;
    if (find_nearest_city(pw.defending_race, unit->hex, &defender_city)) {
        pw.reach = dist(unit->hex, defender_city);
        if (movement >= pw.reach && unit->type->max_fuel >= pw.reach) {
            destination = defender_city;
            adjust_occupied(unit, &destination);
            move_onto(unit, destination, __LINE__);
            ai_attack_after_move(unit, pw.reach);
            return;
        }
        // Without a site of its own the unit heads for the defender's city itself.
        destination = unit->hex;
        if (ai_move_closeto(unit, unit, (c || e) ? site : defender_city, &destination, ai_candidate_hexes, 2)) {
            move_to(unit, destination, __LINE__);
            ai_attack_after_move(unit, pw.reach);
            return;
        }
    }
    // S5: back to the site.
    if (!(c || e)) return;
    destination = unit->hex;
    // A place next to the site within one move comes first, and the longer march only if there is
    // none.
    if (ai_move_nextto(unit, unit, site, &destination, ai_candidate_hexes, 2)) {
        ai_log(3, "ai 2.9.7\n");
        move_to(unit, destination, __LINE__);
        if ((unit = live())) choose_and_attack(unit, range);
    } else if (ai_move_far(unit, site, &destination)) {
        move_to(unit, destination, __LINE__);
        if ((unit = live())) choose_and_attack(unit, range);
    } else {
        ai_log(3, "ai 2.9.9\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Aircraft

void aircraft(Unit* unit) {
    // Tries in turn to resupply, to hit a weak target, to close with the nearest enemy, and to
    // return to a city or take supplies. Each later step is reached only when the earlier ones
    // found nothing to do.
    const int range = unit->type->range;
    const int movement = unit->type->movement;
    ai_log(3, "ai 2.9.9.1\n");
    // Starting from the aircraft's own hex matters at the end: if it is left so, the distance is 0
    // and the last step supplies the aircraft where it stands.
    int city_hex = unit->hex;
    if (find_nearest_city(pw.race, unit->hex, &city_hex)) {
        pw.reach = dist(unit->hex, city_hex);
        // Compares the distance with one and a half times the fuel, the half rounded up: fuel 7
        // gives 11, so a city 12 hexes away prompts a resupply and one at 11 does not.
        if (unit->fuel + (unit->fuel + 1) / 2 < pw.reach && resupply_skimmer(unit, ai_candidate_hexes)) return;
        if (!(unit = live())) return;
    }
    ai_log(3, "ai 2.9.9.3\n");
    pw.reach = movement;
    int destination = unit->hex;
    // The bound rises from 2 to 5, so a target found under a low bound is taken before higher
    // bounds are tried. A pass with no target or no move to it goes on to the next bound.
    for (int bound = 2; bound <= 5; ++bound) {
        pass_point(__LINE__);
        int k = 0;
        if (!ai_find_weakest_unit(unit, pw.reach, bound, pw.enemies, &k)) continue;
        if (k < 0 || k >= static_cast<int>(pw.enemies.size())) continue;
        const AiUnitRef target(pw.enemies[size_t(k)].get());
        if (!target.unit || !ai_move_closeto(unit, unit, target.unit->hex, &destination, ai_candidate_hexes, 2))
            continue;
        if (!pw.invader) ai_log(3, "ai 2.9.9.3.1 %d %d %d\n", unit->id, selected_id(), target.id);
        move_to(unit, destination, __LINE__);
        if (!(unit = live())) return;
        if (pw.invader)
            ai_log(3, "ai 2.9.9.3.1 %d %d %d  \n", selected_id(), unit->id, target.id);
        else
            ai_log(3, "ai 2.9.9.3.2 %d %d %d\n", unit->id, selected_id(), target.id);
        // The target is asked for again because the move lies between choosing it and attacking
        // it. If it is gone, the turn still ends.
        if (target.get()) do_ai_attack(unit, target.unit, 1, &pw.result);
        return;
    }
    ai_log(3, "ai 2.9.9.4\n");
    int enemy_hex = -1;
    if (find_nearest_enemy(pw.planet, pw.race, -1, unit->hex, &enemy_hex)) {
        const int d = dist(unit->hex, enemy_hex);
        ai_log(3, "ai 2.9.9.5 %d %d %d %d\n", unit->hex, enemy_hex, d, movement);
        destination = unit->hex;
        if (d <= movement) {
            ai_log(3, "ai 2.9.9.6 %d %d %d\n", unit->hex, enemy_hex, static_cast<int>(ai_candidate_hexes.size()));
            if (ai_move_nextto(unit, unit, enemy_hex, &destination, ai_candidate_hexes, 2)) {
                ai_log(3, "ai 2.9.9.7 %d\n", destination);
                move_to(unit, destination, __LINE__);
                if (!(unit = live())) return;
                int k = 0;
                if (ai_who_to_attack_ground(pw.race, unit, range, pw.enemies, &k)) {
                    ai_log(3, "ai 2.9.9.8\n");
                    if (k >= 0 && k < static_cast<int>(pw.enemies.size()))
                        if (Unit* target = pw.enemies[size_t(k)].get()) do_ai_attack(unit, target, 1, &pw.result);
                }
                return;
            }
        } else if (ai_move_far(unit, enemy_hex, &destination) && destination != unit->hex) {
            ai_log(3, "ai 2.9.9.9\n");
            move_to(unit, destination, __LINE__);
            return;
        }
    }
    ai_log(3, "ai 2.9.9.10\n");
    // pw.reach was overwritten with the movement above, so the distance to the city has to be
    // measured again.
    pw.reach = dist(unit->hex, city_hex);
    if (pw.reach > 1) {
        destination = unit->hex;
        if (ai_move_closeto(unit, unit, city_hex, &destination, ai_candidate_hexes, 2))
            move_to(unit, destination, __LINE__);
    } else {
        AiDrawScope scope("supply_unit");
        unit_actions.supply_unit(unit, 1, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Seeking battle

// M: the goal hex and the close strike. True when the turn ended.
bool goal_and_close_strike(Unit* unit) {
    const int range = unit->type->range;
    if (ai_has_goal_hex(unit)) {
        const int goal = ai_pop_goal_hex(unit);
        int destination = unit->hex;
        // A move within reach is preferred to a march. If neither is found, the unit goes on to
        // the close strike.
        if (ai_move_closeto(unit, unit, goal, &destination, ai_candidate_hexes, 2) ||
            ai_move_far(unit, goal, &destination)) {
            move_to(unit, destination, __LINE__);
            ai_attack_after_move(unit, pw.reach);
            return true;
        }
    }
    if (ai_candidate_hexes.empty() && !ai_enemy_adjacent(unit)) {
        ai_repair_or_supply(unit);
        return true;
    }
    // For race 1 the value falls as range grows: ranges 1, 2 and 3 give 2, 1 and 0, and longer
    // ones 0. For the others it rises: 0, 1 and 2, and longer ones stay at 2.
    pw.reach = pw.race == 1 ? std::max(0, 3 - std::min(range, 3)) : std::clamp(range - 1, 0, 2);
    ai_avoid_enemy(pw.race, unit, pw.reach, pw.enemies, ai_candidate_hexes, 0, 0);
    if (game_state.ai_skill == 0 && ai_chance(0.08, "idle")) return true;
    if (game_state.ai_skill == 1 && ai_chance(0.04, "idle")) return true;
    // The invader strikes out to two less than its range, but at least 1: range 4 gives 2, range 3
    // gives 1. The defender strikes only at 1.
    return ai_strike(unit, pw.invader ? std::max(range - 2, 1) : 1) != 0;
}

// N: closing with the nearest hostile units. True when the turn ended.
bool close_with_enemy(Unit* unit) {
    const int range = unit->type->range;
    ai_log(3, "ai 3\n");
    // The loop runs over a copy, so a change to pw.enemies by a step inside it cannot upset the
    // iteration. Enemies that have gone since are skipped through ref.get().
    const AiUnitList enemies = pw.enemies;
    for (const AiUnitRef& ref : enemies) {
        pass_point(__LINE__);
        if (!(unit = live())) return true;
        Unit* enemy = ref.get();
        if (!enemy || !races_hostile(pw.race, enemy->type->race)) continue;
        int destination = unit->hex;
        // Each enemy gets four attempts in order: a place next to it, an approach hex on a draw,
        // any nearer hex, and last an attack without moving. Only when all four fail is the next
        // enemy considered.
        if (ai_move_nextto(unit, enemy, 0, &destination, ai_candidate_hexes, 1)) {
            move_to(unit, destination, __LINE__);
            pw.reach = range;
            if ((unit = live())) ai_strike(unit, range);
            return true;
        }
        int approach = unit->hex;
        if (ai_chance(0.75, "approach_enemy") && ai_find_approach_hex(unit, enemy->hex, &approach)) {
            pw.reach = range;
            destination = unit->hex;
            // Once an approach hex has been found the turn ends, even if the march to it fails.
            if (ai_move_far(unit, approach, &destination)) {
                move_to(unit, destination, __LINE__);
                ai_attack_after_move(unit, range);
            }
            return true;
        }
        destination = unit->hex;
        if (ai_move_closeto(unit, unit, enemy->hex, &destination, ai_candidate_hexes, 2)) {
            move_to(unit, destination, __LINE__);
            pw.reach = range;
            if ((unit = live())) ai_strike(unit, range);
            return true;
        }
        ai_log(3, "ai 3.6\n");
        // The reach grows from 1, so targets found at a short reach are attacked before the full
        // range is tried.
        for (int reach = 1; reach <= range; ++reach) {
            pass_point(__LINE__);
            int k = 0;
            if (!ai_who_to_attack_ground(pw.race, unit, reach, pw.enemies, &k)) continue;
            Unit* target = k >= 0 && k < static_cast<int>(pw.enemies.size()) ? pw.enemies[size_t(k)].get() : nullptr;
            // When no attack came about, the done mark is taken off the selected unit, though this
            // search still reports the turn as ended.
            if (!target || !do_ai_attack(unit, target, 1, &pw.result))
                if (game_state.selected_unit) game_state.selected_unit->unit_flags &= ~UF_DONE;
            return true;
        }
    }
    return false;
}

// The invader's push on the defender's nearest city. True when the turn ended.
bool push_on_city(Unit* unit) {
    int city_hex = unit->hex;
    if (!find_nearest_city(pw.defending_race, unit->hex, &city_hex)) return false;
    pw.reach = dist(unit->hex, city_hex);
    int destination = city_hex;
    if (unit->type->movement >= pw.reach && unit->type->max_fuel >= pw.reach) {
        adjust_occupied(unit, &destination);
        move_onto(unit, destination, __LINE__);
        ai_attack_after_move(unit, pw.reach);
        return true;
    }
    // Out of reach in one move: the unit heads for the city itself.
    destination = unit->hex;
    if (ai_move_closeto(unit, unit, city_hex, &destination, ai_candidate_hexes, 2)) {
        move_to(unit, destination, __LINE__);
        ai_attack_after_move(unit, pw.reach);
        return true;
    }
    return false;
}

// O: marching on the nearest unit of each hostile race. True when the turn ended.
bool march_on_races(Unit* unit) {
    ai_log(3, "ai 4\n");
    if (pw.invader && push_on_city(unit)) return true;
    if (!(unit = live())) return true;
    // The count is capped at MAX_PLAYERS so that the table is not overrun. Player order decides:
    // the first hostile race with a unit that can be marched on is taken, even if a later one is
    // nearer.
    for (int slot = 0; slot < NumPlayers && slot < MAX_PLAYERS; ++slot) {
        pass_point(__LINE__);
        const int other = players[slot].race;
        if (other == pw.race || !races_hostile(pw.race, other)) continue;
        ai_log(3, "ai 4.2\n");
        int enemy_hex = -1;
        if (!find_nearest_enemy(pw.planet, pw.race, other, unit->hex, &enemy_hex)) continue;
        ai_log(3, "ai 4.4\n");
        ai_log(3, "ai 4.6\n");
        int destination = unit->hex;
        if (ai_move_far(unit, enemy_hex, &destination)) {
            move_to(unit, destination, __LINE__);
            pw.reach = unit->type->range;
            if ((unit = live())) choose_and_attack(unit, unit->type->range);
            return true;
        }
    }
    return false;
}

// P: repairs and supply behind the line. True when the turn ended.
bool care_behind_line(Unit* unit) {
    ai_log(3, "ai 5\n");
    const int veteran_percent = pw.race == 5 ? 85 : 65;
    // Applies to units with experience of 2 or more and some damage, away from enemies. Race 5
    // does so in 85 cases of 100, the others in 65.
    if (ai_chance_percent(veteran_percent, "repair_veteran") && unit->experience >= 2 && unit->damaged > 0 &&
        !ai_enemy_adjacent(unit)) {
        ai_repair_or_supply(unit);
        return true;
    }
    // Low skill adds to the race's base: race 5 gets 85 at skill 0, 75 at skill 1 and 65 above;
    // the others get 35, 25 and 15.
    int supply_percent = pw.race == 5 ? 65 : 15;
    if (game_state.ai_skill == 0) supply_percent += 20;
    if (game_state.ai_skill == 1) supply_percent += 10;
    if (ai_chance_percent(supply_percent, "resupply") &&
        (unit->ammo < unit->type->max_ammo || unit->fuel < unit->type->max_fuel) && !ai_enemy_adjacent(unit)) {
        ai_repair_or_supply(unit);
        return true;
    }
    return false;
}

// Q: the patrol, else toward the nearest enemy or away from it.
void patrol_or_keep_distance(Unit* unit) {
    const int range = unit->type->range;
    ai_log(3, "ai 7\n");
    int destination = unit->hex;
    if (ai_has_plan(unit)) {
        // The first plan entry is the present goal. It is rotated on arrival or at the map's edge
        // before the march, so that the unit is not sent to the hex it already stands on.
        if (unit->hex == unit->patrol_plan[0] || on_edge(unit->hex)) ai_rotate_plan(unit);
        if (ai_move_far(unit, unit->patrol_plan[0], &destination)) {
            move_to(unit, destination, __LINE__);
            if (!(unit = live())) return;
            if (on_edge(unit->hex)) ai_rotate_plan(unit);
            // The move has changed what lies around the unit, so the enemies are gathered anew.
            // The reach then widens until one attack succeeds, and the turn ends even if none
            // does.
            refresh_enemies(unit);
            for (int reach = 1; reach <= range; ++reach) {
                pass_point(__LINE__);
                if (choose_and_attack(unit, reach)) break;
            }
            return;
        }
    }
    int enemy_hex = -1;
    if (!find_nearest_enemy(pw.planet, pw.race, -1, unit->hex, &enemy_hex)) return;
    destination = unit->hex;
    if (ai_move_far(unit, enemy_hex, &destination)) {
        pw.reach = range;
        move_to(unit, destination, __LINE__);
        ai_attack_after_move(unit, range);
        return;
    }
    if (!ai_move_awayfrom(unit, enemy_hex, &destination, ai_candidate_hexes)) return;
    // A retreat that would end on the map's edge is chosen again, this time away from that edge
    // hex, to keep the unit from being pinned there.
    if (on_edge(destination)) {
        const int first = destination;
        ai_move_awayfrom(unit, first, &destination, ai_candidate_hexes);
    }
    pw.reach = range;
    adjust_occupied(unit, &destination);
    move_to(unit, destination, __LINE__);
    ai_attack_after_move(unit, range);
}

// Runs the stages from the most aggressive to the most cautious. The patrol comes last and has
// nothing to report, since no step follows it.
void seek_battle(Unit* unit) {
    if (goal_and_close_strike(unit)) return;
    if (!(unit = live())) return;
    if (close_with_enemy(unit)) return;
    if (!(unit = live())) return;
    if (march_on_races(unit)) return;
    if (!(unit = live())) return;
    if (care_behind_line(unit)) return;
    if ((unit = live())) patrol_or_keep_distance(unit);
}

} // namespace

// Buys at most one AA unit for a military complex of pw.race when the invader's aircraft are
// close. Each condition that fails leaves without any effect. Distances are measured on pw.planet,
// so the complex must stand on that planet.
void military_complex_step(Unit* complex) {
    if (complex->type->unit_class != MILITARY_COMPLEX || !ai_unit_on_map(complex)) return;
    MapRecord* map = complex->map;
    const int race = pw.race;
    const int invader = map->invader_race;
    int fighter_hex = -1;
    int bomber_hex = -1;
    bool fighter = find_nearest_unittype(map, race, invader, 25, complex->hex, &fighter_hex, 0);
    if (!fighter) fighter = find_nearest_unittype(map, race, invader, 26, complex->hex, &fighter_hex, 0);
    const bool bomber = find_nearest_unittype(map, race, invader, 27, complex->hex, &bomber_hex, 0);
    // A kind that was not found takes the other's hex, so that the distance test below is never
    // given the starting value of -1. One aircraft within 3 hexes is then enough.
    if (fighter && !bomber) bomber_hex = fighter_hex;
    if (bomber && !fighter) fighter_hex = bomber_hex;
    if (!fighter && !bomber) return;
    if (dist(complex->hex, fighter_hex) > 3 && dist(complex->hex, bomber_hex) > 3) return;
    const int player = player_index_of_race(race);
    if (player < 0) return;
    const int level = ai_compute_tech_level(1, race, AA);
    const int type = type_index_of(true, race, AA, level);
    // The index is checked before the type table is read. A price equal to the player's prestige
    // is still affordable.
    if (type < 0 || type >= unit_type_count) return;
    if (unit_types[type].cost > players[player].prestige || !can_purchase_type(map, player, type)) return;
    uint16_t* hexes = nullptr;
    const int n = ai_placement_hexes(player, &unit_types[type], map, &hexes);
    // The first placement hex within 2 of the complex is used, not the nearest. If none lies that
    // close, nothing is built.
    for (int i = 0; i < n && hexes; ++i) {
        if (dist(complex->hex, hexes[i]) > 2) continue;
        ai_build_unit(player, type, hexes[i], map);
        return;
    }
}

// Decides the whole turn of one unit. Supply and repair come before anything else, and the class
// branches are reached only by a unit that has destinations and took no free city.
void unit_decisions(Unit* unit) {
    if (unit_care(unit)) return;
    if (!(unit = live())) return;
    ai_log(3, "ai 2\n");
    // Without destinations the city hunt and the class roles are skipped. The search for battle
    // can still strike from the spot, or supply the unit if no enemy is adjacent.
    if (ai_candidate_hexes.empty()) return seek_battle(unit);
    ai_log(3, "ai 2.9.0\n");
    if (!flying(unit) && free_city_hunt(unit)) return;
    if (!(unit = live())) return;
    const int unit_class = unit->type->unit_class;
    // Tested before the sides part, so aircraft behave alike for invader and defender.
    if (air_class(unit_class)) return aircraft(unit);
    if (pw.invader) {
        // Militia infantry is not among the siege classes: for the invader it seeks battle, while
        // for the defender it joins the garrison below.
        if (unit_class == ARTILLERY || unit_class == MIL_ARTILLERY || unit_class == AA ||
            unit_class == MOBILE_ARTILLERY)
            return siege(unit);
        return seek_battle(unit);
    }
    // AA within 2 hexes of a military complex of its own race stays where it is. That is the
    // distance at which military_complex_step places new AA, so such a unit does not wander off
    // from what it was bought to cover.
    if (unit_class == AA && ai_unit_near_hex(pw.planet, pw.race, MILITARY_COMPLEX, unit->hex, 2)) return;
    if (unit_class == ARTILLERY || unit_class == MIL_ARTILLERY || unit_class == MIL_INFANTRY ||
        unit_class == MOBILE_ARTILLERY || unit_class == AA)
        return garrison(unit);
    seek_battle(unit);
}

} // namespace planetai
