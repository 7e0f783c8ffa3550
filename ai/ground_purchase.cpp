/*
 * Spends a computer race's money on ground units, for one planet, across its planets, or to fill
 * waiting transports. Set needs go first through ai_try_to_buy_ground; a class pass then walks
 * round the ground classes and buys by chance. A purchase picks a tech level, looks up the type,
 * checks price and permission, finds a hex and calls build. Two limits run side by side: the
 * player's prestige, charged by the rules, and the budget, lowered here. ai_next_ground_class
 * carries the start of the walk from one call to the next.
 */
#include "ai/ground_purchase.h"

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/ai_stats.h"
#include "ai/placement.h"
#include "ai/race_strength.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// A player keeps this many RP: purchases stop at or below it.
constexpr int RP_FLOOR = 10;
// Below this budget the guns and fighters are no longer bought.
constexpr int LOW_BUDGET = 150;
// At or below this budget a class pass ends.
constexpr int SPENT_BUDGET = 20;

// Ground classes.
constexpr int AFV = 0;
constexpr int HUNTER = 1;
constexpr int ASSAULT = 2;
constexpr int MIL_ARTILLERY = 4;
constexpr int MIL_INFANTRY = 8;
constexpr int FLYING_SPOTTER = 23;
constexpr int AIR_SUPPORT = 24;
constexpr int FIGHTER = 25;
constexpr int FIGHTER_2 = 26;
constexpr int TACTICAL_BOMBER = 27;
constexpr int AWAC = 28;
constexpr int NEUTRON_BOMB = 30;
// The same number as MIL_INFANTRY, but from the space classes: it is used for counts on the space
// map and must not index ground_type_index.
constexpr int TRANSPORT = 8; // space class

// Classes 14 to 17 share the planet's one biodome count. The fixed purchases ask for 14, while the
// class pass can come to any of the four.
constexpr int BIODOME_FIRST = 14;
constexpr int BIODOME_LAST = 17;
constexpr int MINE = 18;
constexpr int FACTORY = 19;
constexpr int PLANT = 20;
constexpr int MILITARY_COMPLEX = 21;
constexpr int TECH_FACILITY = 22;
constexpr int HEAVIES = 6;
constexpr int TRANSPORT_2 = 9; // space class
// Below this budget planets at peace get nothing while the race has a planet at war.
constexpr int WAR_BUDGET = 200;

// Called inside the purchase loops with the caller's line, so that a long pass leaves a trace of
// its steps and the display is served in between.
void pause_step(int line) {
    trace_time(__FILE__, line);
    yield_and_animate();
}

int city_count(const MapRecord* planet) {
    int n = 0;
    for (const City* c = planet->cities; c; c = c->next_on_planet)
        ++n;
    return n;
}

// The race's units of the class on the planet.
int have(MapRecord* planet, int race, int unit_class) {
    int power = 0;
    return ai_count_unit_type(planet, race, unit_class, 0, 0, &power);
}

// Turns the -1 of a missing level, or any index outside the table, into null, so that callers have
// one thing to test.
const UnitType* type_at(int index) {
    return index >= 0 && index < unit_type_count ? &unit_types[index] : nullptr;
}

// The race the planet's ground war is fought against: the invader for the owner, the owner for the
// invader; -1 on a planet without a ground war.
int opponent(const MapRecord* planet, int race) {
    if (!(planet->planet_flags & PF_AT_WAR)) return -1;
    const int other = race == planet->invader_race ? planet->owner_race : planet->invader_race;
    // A side that is no race, or the same race on both sides, also gives -1.
    return is_race(other) && other != race ? other : -1;
}

// The units of any race on the planet whose type is not static.
int mobile_units(const MapRecord* planet) {
    int u = 0;
    for (const Unit* x = planet->units; x; x = x->next_on_map)
        u += ai_unit_on_map(x) && !x->type->econ;
    return u;
}

// Buys the unit through the rules' purchase action (sent to the peers in a network game); true when
// it was bought.
bool build(int player_index, int type_index, int hex, MapRecord* map) {
    return ai_build_unit(player_index, type_index, hex, map);
}

// Whether the race is clearly the stronger on the planet at war: more than twice the opponent's
// units (its militia and static units left out, the opponent's static units left out), or more than
// a fifth more power.
bool clearly_stronger(MapRecord* planet, int race) {
    const int other = opponent(planet, race);
    if (other < 0) return false;
    int ep = 0, op = 0;
    const int e = ai_count_unit_type(planet, other, -1, 0, 1, &ep);
    const int o = ai_count_unit_type(planet, race, -1, 1, 1, &op);
    // Either test is enough. Against 5 enemy units 11 are needed; against 100 enemy power, 121.
    return o > 2 * e || op > ep + ep / 5;
}

} // namespace

// Tries to raise the count of a class from have_now to want, one unit a round. The count is the
// caller's word: passing 0 asks for `want` more units whatever already stands on the planet. It
// stops when money or permission runs out, and lowers the caller's budget as it goes.
void ai_try_to_buy_ground(int race, MapRecord* map, int have_now, int want, int unit_class, int* budget) {
    int scratch = 0;
    // Without a budget the limit is 0, so no type with a price above 0 can be bought.
    int& money = budget ? *budget : scratch;
    ai_log(1, "Enter ai_try_to_buy_ground %d %d %d\n", race, money, ai_map_number(map));
    Player* player = player_of_race(race);
    if (!map || map->magic != MAP_MAGIC || !player || unit_class < 0 || unit_class >= GROUND_CLASS_COUNT) {
        report_exception(3191);
        return;
    }
    const int player_index = player_index_of_race(race);
    for (int i = have_now; i < want; ++i) {
        // Asked anew for each unit, so units bought by one call may differ in level.
        const int level = ai_compute_tech_level(1, race, unit_class);
        const int index = level >= 0 && level < TECH_LEVEL_SLOTS ? ground_type_index[race][unit_class][level] : -1;
        ai_log(2, "      ai_try_to_buy_ground %d %d %d %d\n", race, unit_class, level, index);
        const UnitType* type = type_at(index);
        if (!type) return;
        // A static unit's price depends on the planet, so it comes from the rules and not from the
        // type's cost.
        const int price = type->econ ? game_query.econ_unit_price(map, type) : type->cost;
        if (price > player->prestige || price > money || !can_purchase_type(map, player_index, index)) break;
        int hex = -1;
        // A failed search for a hex uses up this round but does not end the loop: from 3 to 6
        // there are three tries, whether or not they find a place.
        if (!ai_compute_location(map, race, type, &hex)) continue;
        ai_purchase_line(*type, price, true);
        build(player_index, index, hex, map);
        // The budget is charged once a hex was found and the purchase asked for; the answer of
        // build is not consulted.
        money -= price;
    }
    ai_log(1, "Exit  ai_try_to_buy_ground %d %d %d\n", race, money, ai_map_number(map));
}

int ai_enemy_skimmer_count(MapRecord* planet, int race) {
    if (!planet || planet->magic != MAP_MAGIC) return 0;
    const int other = opponent(planet, race);
    if (other < 0) return 0;
    // Fighters and tactical bombers count in full, the other three classes by half, each halved
    // and rounded down by itself. 2 fighters, 1 bomber, 3 spotters and 1 AWAC give 2 + 1 + 1 + 0 =
    // 4.
    return have(planet, other, FIGHTER) + have(planet, other, FIGHTER_2) + have(planet, other, TACTICAL_BOMBER) +
           have(planet, other, FLYING_SPOTTER) / 2 + have(planet, other, AIR_SUPPORT) / 2 +
           have(planet, other, AWAC) / 2;
}

// Buys for one planet in falling order of need: militia, three AFVs, fighters to match enemy
// aircraft, and then the class pass if the planet is neither crowded nor already won. The budget
// is a copy, so the caller's value does not change.
void ai_buy_ground_units_planet(int race, int budget, MapRecord* planet) {
    ai_log(1, "Entered ai_buy_ground_units_planet %d %d %d\n", race, budget, ai_map_number(planet));
    int last = 0;
    Player* player = player_of_race(race);
    // The player is part of the test because the steps below read through it; an invalid call is
    // reported and then falls through to the exit line.
    const bool valid = planet && planet->magic == MAP_MAGIC && planet != &space_map && player;
    if (!valid) report_exception(3192);
    // Each step below may end the purchase; the end stores the start class and writes the exit line.
    auto run = [&] {
        if (!valid || player->prestige <= RP_FLOOR) return;
        const int n = city_count(planet);
        const auto poor = [&] { return player->prestige <= RP_FLOOR; };
        // Reads the budget by reference, so it sees what the purchase just before it spent.
        const auto short_of_money = [&] { return budget < LOW_BUDGET || poor(); };

        // Militia is kept at two infantry and one artillery a city: 3 cities call for 6 and 3.
        // These are topped up from the present count, unlike the AFVs below, which are three more
        // on each call.
        ai_try_to_buy_ground(race, planet, have(planet, race, MIL_INFANTRY), 2 * n, MIL_INFANTRY, &budget);
        if (poor()) return;
        ai_try_to_buy_ground(race, planet, have(planet, race, MIL_ARTILLERY), n, MIL_ARTILLERY, &budget);
        if (short_of_money()) return;
        ai_try_to_buy_ground(race, planet, 0, 3, AFV, &budget);
        if (short_of_money()) return;
        ai_log(2, "        ai_buy_ground_units_planet 1.0 \n");
        ai_log(2, "        ai_buy_ground_units_planet 2.0 \n");
        const int k_air = ai_enemy_skimmer_count(planet, race);
        // The enemy's air count is the wanted total, so nothing is bought on a planet without a
        // ground war or when enough fighters stand there.
        ai_try_to_buy_ground(race, planet, have(planet, race, FIGHTER), k_air, FIGHTER, &budget);
        if (short_of_money()) return;

        if (!(planet->planet_flags & PF_AT_WAR)) {
            int power = 0;
            // With no transport within 2 hexes to take troops away, a crowded planet ends the
            // purchase.
            if (ai_cnt_units_nearby(&space_map, race, TRANSPORT, planet->space_hex, 2, &power) == 0) {
                const int u = mobile_units(planet);
                // With 4 cities, more than 12 mobile units end it in 30% of cases and more than 16
                // always. The chance stands first, so the draw is made even when the planet is
                // nearly empty; swapping the operands would change the sequence of draws.
                if (ai_chance(0.3, "ai_buy_ground_units_planet") && u > 3 * n) return;
                if (u > 4 * n) return;
            } else {
                // A transport is near, so up to two more of each assault class are tried, each
                // class at 65%.
                for (int unit_class : {ASSAULT, HUNTER, AFV}) {
                    if (ai_chance(0.65, "ai_buy_ground_units_planet"))
                        ai_try_to_buy_ground(race, planet, 0, 2, unit_class, &budget);
                    if (poor()) return;
                }
            }
        } else if (clearly_stronger(planet, race)) {
            return;
        }

        // The class pass: from the stored start class round the ground classes, each by its chance.
        const int player_index = player_index_of_race(race);
        // Counts how often the walk comes back to `last`. A purchase moves `last` to the class
        // bought, which makes the way back longer, but does not set this count to 0.
        int returns = 0;
        int k = ai_next_ground_class[race];
        // The stored class indexes the type table, so a value out of range starts the walk at 0.
        if (k < 0 || k >= GROUND_CLASS_COUNT) k = 0;
        last = k;
        for (;;) {
            ai_log(2, "        ai_buy_ground_units_planet 4.0 \n");
            // The level 1 type stands for the whole class: its buy chance and static flag decide
            // whether a better level is looked up at all. A class without one is passed over.
            const UnitType* probe = type_at(ground_type_index[race][k][1]);
            if (probe) {
                pause_step(__LINE__);
                const int w = probe->ai_buy_chance;
                // The chance is tested last, so a static class or the neutron bomb uses no draw.
                if (!probe->econ && k != NEUTRON_BOMB && ai_chance_percent(w, "ai_buy_ground_units_planet class")) {
                    const int level = ai_compute_tech_level(1, race, k);
                    const int index = level >= 0 && level < TECH_LEVEL_SLOTS ? ground_type_index[race][k][level] : -1;
                    const UnitType* type = type_at(index);
                    if (type && !type->econ && type->cost <= player->prestige && type->cost <= budget) {
                        ai_log(2, "        ai_buy_ground_units_planet 4.9 \n");
                        ai_log(2, "        ai_buy_ground_units_planet 5.0  %d %d %d %d \n", race, budget, type->cost,
                               k);
                        ai_log(2, "        ai_buy_ground_units_planet 5.0  -->%s<-- \n", ground_class_name(k));
                        ai_log(2, "        ai_buy_ground_units_planet 5.1  %d %d %d %d %d\n", ai_map_number(planet),
                               player_index, race, index, ground_type_index[race][k][1]);
                        if (can_purchase_type(planet, player_index, index)) {
                            ai_log(2, "        ai_buy_ground_units_planet 6.0  %d %d\n", race, budget);
                            int hex = -1;
                            if (ai_compute_location(planet, race, type, &hex)) {
                                if (hex <= 0) report_exception(3190);
                                ai_log(2, "      ai_buy_ground_units 7.0  %d %d %d %d %d\n", race, budget, index, hex,
                                       w);
                                ai_purchase_line(*type, type->cost, true);
                                // A purchase the rules refused does not restart the lap: with a
                                // price of 0 the pass would otherwise never end.
                                if (build(player_index, index, hex, planet)) last = k;
                                budget -= type->cost;
                            }
                            // Reached after a failed search for a hex as well, so a nearly spent
                            // budget ends the pass either way.
                            if (budget <= SPENT_BUDGET) return;
                            ai_log(2, "      ai_buy_ground_units 8.0  %d %d\n", race, budget);
                        }
                    }
                }
            }
            k = (k + 1) % GROUND_CLASS_COUNT;
            if (k == last) {
                ++returns;
                // The third return ends the pass; the second is enough when both race traits read
                // below are under 4.
                if (returns > 2) return;
                if (returns > 1 && ai_race_traits[race][4] < 4 && ai_race_traits[race][2] < 4) return;
            }
        }
    };
    run();
    // Stored on every way out of the steps above. If they ended before the class pass, `last` is
    // still 0 and the next walk starts at class 0.
    if (valid) ai_next_ground_class[race] = last;
    ai_log(1, "Exit ai_buy_ground_units_planet %d %d %d\n", race, budget, ai_map_number(planet));
}

namespace {

// One call of the race-wide ground purchase: the budget, the start class and the mark of the last
// pass, and whether static units may be bought.
struct GroundPurchase {
    // The fields are filled by position in ai_buy_ground_units, so their order must match the list
    // there.
    int race;
    int budget;
    Player* player;
    int player_index;
    // Holds 1 until run asks the rules for the race; it then governs static purchases on all
    // planets of this call.
    int econ_ok;
    // Each planet's class pass begins here, so a purchase on one planet does not shift the start
    // on the next.
    int start;
    // class_pass sets it back to the start class for each planet, so what is stored at the end
    // comes from the last planet that had a pass.
    int last = 0;

    bool poor() const { return player->prestige <= RP_FLOOR; }
    bool short_of_money() const { return budget < LOW_BUDGET || poor(); }
    void buy(MapRecord* planet, int have_now, int want, int unit_class) {
        ai_try_to_buy_ground(race, planet, have_now, want, unit_class, &budget);
    }

    // The economic base of one planet; false when the purchase is to end.
    bool economic_base(MapRecord* planet) {
        // One more of each kind is asked for, whatever the planet already has. The prestige floor
        // is looked at after each of the first two pairs, and a false answer ends the whole
        // purchase, not just this planet.
        buy(planet, 0, 1, FACTORY);
        buy(planet, 0, 1, PLANT);
        if (poor()) return false;
        buy(planet, 0, 1, BIODOME_FIRST);
        buy(planet, 0, 1, MINE);
        if (poor()) return false;
        buy(planet, 0, 1, MILITARY_COMPLEX);
        buy(planet, 0, 1, TECH_FACILITY);
        return true;
    }

    // Whether the class is skipped on the planet for its count of economic units.
    static bool enough_economy(const MapRecord* planet, int k, int n) {
        // The division rounds down: 3 to 5 cities give 1, so a second complex is what stops
        // further ones. Below 3 cities none is bought here.
        if (k == MILITARY_COMPLEX) return planet->military_complexes > n / 3 || n < 3;
        // With fewer than 3 cities the limit is 0, so a single biodome, mine, factory or plant is
        // enough.
        if (k >= BIODOME_FIRST && k <= BIODOME_LAST) return planet->biodomes > n / 3;
        if (k == MINE) return planet->mines > n / 3;
        if (k == FACTORY) return planet->factories > n / 3;
        if (k == PLANT) return planet->plants > n / 3;
        return false;
    }

    // The class pass on one planet.
    void class_pass(MapRecord* planet) {
        const int n = city_count(planet);
        int returns = 0;
        int k = start;
        last = k;
        for (;;) {
            // A step that bought may have moved `last` to k, which is why the comparison below
            // follows the step.
            if (try_class(planet, k, n)) return;
            k = (k + 1) % GROUND_CLASS_COUNT;
            if (k == last) {
                ++returns;
                if (returns > 2) return;
                if (returns > 1 && ai_race_traits[race][4] < 4 && ai_race_traits[race][2] < 4) return;
            }
        }
    }

    // One step of the class pass; true when the pass on this planet ends.
    bool try_class(MapRecord* planet, int k, int n) {
        // As in the one-planet pass, the level 1 type answers for the class before the real level
        // is chosen.
        const UnitType* probe = type_at(ground_type_index[race][k][1]);
        if (!probe) return false;
        pause_step(__LINE__);
        if (probe->econ && !econ_ok) return false;
        if (enough_economy(planet, k, n)) return false;
        // Static classes pass an extra draw that drops them one time in five, before their own buy
        // chance is drawn.
        if (probe->econ && ai_chance(0.2, "ai_buy_ground_units static")) return false;
        if (k == NEUTRON_BOMB) return false;
        const int w = probe->ai_buy_chance;
        if (!ai_chance_percent(w, "ai_buy_ground_units class")) return false;
        const int level = ai_compute_tech_level(1, race, k);
        const int index = level >= 0 && level < TECH_LEVEL_SLOTS ? ground_type_index[race][k][level] : -1;
        const UnitType* type = type_at(index);
        if (!type) return false;
        int price = 0;
        int moved = -1; // the reserve moved into the RP for a Tech Facility, -1 none
        int chance = w;
        // The Tech Facility is asked for first: it is a static type too, and the reserve kept for
        // it would otherwise never come back into play.
        if (k == TECH_FACILITY) {
            if (n < 3) return false;
            price = game_query.econ_unit_price(planet, type);
            // The reserve alone must cover the price; the player's other prestige is not counted
            // toward it.
            if (player->ai_ground_savings < price) return false;
            chance = std::min(50 - 10 * ai_race_traits[race][0], 10);
            if (ai_chance_percent(chance, "ai_buy_ground_units reserve") && race_has_enemies(race)) return false;
            // The whole reserve is moved, not just the price, and it raises both limits. With 300
            // saved, prestige 50 and budget 80 become 350 and 380, and the savings 0.
            moved = player->ai_ground_savings;
            player->prestige += moved;
            budget += moved;
            player->ai_ground_savings = 0;
        } else if (type->econ) {
            price = game_query.econ_unit_price(planet, type);
        } else {
            price = type->cost;
        }
        // A reserve taken for a purchase that does not happen goes back; the budget keeps it.
        const auto put_back = [&] {
            // -1 means that no reserve was moved, so calling this for any other class changes
            // nothing.
            if (moved < 0) return;
            player->ai_ground_savings = moved;
            player->prestige -= moved;
        };
        // After a reserve was moved this cannot refuse unless prestige or budget was negative
        // before, as the reserve alone covers the price. That is why this exit has no put_back.
        if (price > player->prestige || price > budget) return false;
        ai_log(2, "      ai_buy_ground_units 5.0  %d %d %d %d -->%s<--\n", race, budget, price, k,
               ground_class_name(k));
        ai_log(2, "      ai_buy_ground_units 5.1  %d %d %d %d %d\n", ai_map_number(planet), player_index, race, index,
               ground_type_index[race][k][1]);
        if (!can_purchase_type(planet, player_index, index)) {
            put_back();
            return false;
        }
        ai_log(2, "      ai_buy_ground_units 6.0  %d %d\n", race, budget);
        int hex = -1;
        if (ai_compute_location(planet, race, type, &hex)) {
            if (hex <= 0) report_exception(3190);
            ai_log(2, "      ai_buy_ground_units 7.0  %d %d %d %d %d\n", race, budget, index, hex, chance);
            ai_purchase_line(*type, price, true);
            if (build(player_index, index, hex, planet)) last = k;
            budget -= price;
        } else {
            // No hex was found, so the reserve returns to the savings before the next class is
            // tried.
            put_back();
        }
        // True ends the pass on this planet; run then decides whether the next planet still gets a
        // turn.
        if (budget <= SPENT_BUDGET) return true;
        ai_log(2, "      ai_buy_ground_units 8.0  %d %d\n", race, budget);
        return false;
    }

    // The whole purchase; returns when it ends.
    void run() {
        if (poor()) return;
        econ_ok = ai_econ_allowed(race);
        const RaceStrength& strength = race_strength[race];
        // The percentage for building a base, lower while the race has enemies. Each suitable
        // planet passed over adds 5, up to 90: 70, 75, 80, 85, 90.
        int t = race_has_enemies(race) ? 30 : 70;
        if (econ_ok) {
            for (MapRecord* p = player->planets;; p = p->next_of_owner) {
                pause_step(__LINE__);
                if (!p) break;
                // Suitable are planets at peace with at least 3 cities and no military complex
                // yet.
                if (!(p->planet_flags & PF_AT_WAR) && p->military_complexes == 0 && city_count(p) >= 3) {
                    // With fewer than 3 complexes in the race the base is built whatever the draw
                    // says, yet the draw is still made, as it stands first.
                    if (ai_chance_percent(t, "ai_buy_ground_units base") || strength.military_complex_units < 3) {
                        if (!economic_base(p)) return;
                        // One base a call at most: the search ends with the first planet served.
                        break;
                    }
                    t = std::min(t + 5, 90);
                }
                // A race with nearly one complex a planet may give up the search early: 4
                // complexes are enough for 6 planets.
                if (strength.military_complex_units + 2 >= strength.owned_planets && ai_race_traits[race][4] <= 3 &&
                    ai_chance_percent(t, "ai_buy_ground_units base"))
                    break;
            }
        }
        if (poor() || budget < 10) return;

        for (MapRecord* p = player->planets;; p = p->next_of_owner) {
            pause_step(__LINE__);
            if (!p) return;
            pause_step(__LINE__);
            const bool at_war = (p->planet_flags & PF_AT_WAR) != 0;
            if (race_has_planet_at_war(race) && budget < WAR_BUDGET && !at_war) continue;
            const int n = city_count(p);
            if (at_war) {
                // At war the order is the same as for a single planet: militia by the number of
                // cities, three more AFVs, then fighters against enemy aircraft, with the money
                // looked at after each.
                buy(p, have(p, race, MIL_INFANTRY), 2 * n, MIL_INFANTRY);
                if (short_of_money()) return;
                buy(p, have(p, race, MIL_ARTILLERY), n, MIL_ARTILLERY);
                if (short_of_money()) return;
                buy(p, 0, 3, AFV);
                if (short_of_money()) return;
                buy(p, have(p, race, FIGHTER), ai_enemy_skimmer_count(p, race), FIGHTER);
                if (short_of_money()) return;
            } else {
                const struct {
                    int unit_class, count;
                } economy[] = {
                    {FACTORY, p->factories}, {PLANT, p->plants}, {BIODOME_FIRST, p->biodomes}, {MINE, p->mines}};
                for (const auto& e : economy) {
                    // A kind qualifies while it numbers fewer than a third of the cities: with 6
                    // cities at 0 or 1, with fewer than 6 only at 0, and with fewer than 3 not at
                    // all. The draw comes first and is made for each kind.
                    if (ai_chance(0.2, "ai_buy_ground_units economy") && e.count < n / 3 && econ_ok) {
                        buy(p, 0, 1, e.unit_class);
                        if (poor()) return;
                    }
                }
            }
            if (budget < 10) return;
            if (at_war) {
                if (clearly_stronger(p, race)) return;
                class_pass(p);
                continue;
            }
            // Transports of the race waiting beside the planet with room to spare get troops to
            // carry first: without them they would land and lift off empty.
            if (ai_cnt_transport_room_nearby(race, p->space_hex, 1) > 0) {
                ai_buy_ground_units_for_transports(p, race, 1, &budget);
                if (poor()) return;
            }
            int power = 0;
            const int tn = ai_cnt_units_nearby(&space_map, race, TRANSPORT, p->space_hex, 2, &power) +
                           ai_cnt_units_nearby(&space_map, race, TRANSPORT_2, p->space_hex, 2, &power);
            const int tc = ai_cnt_units_on_trans_nearby(race, p->space_hex, 2, &power);
            // When this count exceeds the transports of both classes, troops are bought by kind
            // and the class pass follows directly. The crowding tests further down are then
            // skipped.
            if (tc > tn) {
                const struct {
                    double chance;
                    int unit_class, more;
                } troops[] = {{0.55, ASSAULT, 2}, {0.55, AFV, 1},     {0.55, HUNTER, 2},
                              {0.55, HEAVIES, 1}, {0.45, FIGHTER, 1}, {0.45, TACTICAL_BOMBER, 1}};
                for (const auto& item : troops) {
                    if (ai_chance(item.chance, "ai_buy_ground_units troops")) {
                        const int now = have(p, race, item.unit_class);
                        // Asks for exactly `more` units on top of those present: 4 standing and 2
                        // more gives a wanted count of 6.
                        buy(p, now, now + item.more, item.unit_class);
                    }
                    if (poor()) return;
                }
                class_pass(p);
                continue;
            }
            const int u = mobile_units(p);
            // The same crowding limits as for a single planet, but a full planet is merely passed
            // over here and the next one is looked at.
            if (ai_chance(0.3, "ai_buy_ground_units full") && u > 3 * n) continue;
            if (u > 4 * n) continue;
            class_pass(p);
        }
    }
};

} // namespace

// Sets up one GroundPurchase and runs it. The budget is a copy, so the caller does not see what
// was spent; the exit line shows what was left.
void ai_buy_ground_units(int race, int budget) {
    ai_log(1, "Entered ai_buy_ground_units %d %d\n", race, budget);
    Player* player = player_of_race(race);
    if (!player) {
        report_exception(3193);
        ai_log(1, "Exit ai_buy_ground_units %d %d\n", race, budget);
        return;
    }
    GroundPurchase g{race, budget, player, player_index_of_race(race), 1, ai_next_ground_class[race]};
    // The start class indexes the type table in each pass, so a stored value out of range becomes
    // 0 before run begins.
    if (g.start < 0 || g.start >= GROUND_CLASS_COUNT) g.start = 0;
    g.run();
    // Still 0 when no planet came to a class pass, in which case the next call starts at class 0.
    ai_next_ground_class[race] = g.last;
    ai_log(1, "Exit ai_buy_ground_units %d %d\n", race, g.budget);
}

// Walks the ground classes from the stored start and buys mobile units that are not militia, until
// the transports' room is filled, the money is nearly gone, a chance stops it or a lap passes
// without a purchase. Returns the class where the next walk starts and stores it as well; the
// caller's budget is lowered.
int ai_buy_ground_units_for_transports(MapRecord* planet, int race, int distance, int* budget) {
    // Must come before the other checks, because their early returns already index by race.
    if (!is_race(race)) {
        report_exception(1870);
        return 0;
    }
    if (!planet) {
        report_exception(1869);
        return ai_next_ground_class[race];
    }
    if (planet->magic != MAP_MAGIC) {
        report_exception(1868);
        return ai_next_ground_class[race];
    }
    // Reported only; the purchase goes on, since the distance is not used further down.
    if (distance < 0 || distance > 99999) report_exception(1867);
    int scratch = 0;
    int& money = budget ? *budget : scratch;
    Player* player = player_of_race(race);
    const int player_index = player_index_of_race(race);
    int c = ai_next_ground_class[race];
    if (c < 0 || c >= GROUND_CLASS_COUNT) c = 0;
    int last = c;
    if (!player || player_index < 0) return last;
    int bought = 0;
    // The transports are looked for beside the planet whatever distance is asked for.
    const int limit = ai_cnt_transport_room_nearby(race, planet->space_hex, 1);
    for (;;) {
        pause_step(__LINE__);
        const UnitType* probe = type_at(ground_type_index[race][c][1]);
        // The draw stands last in the chain, so classes ruled out before it use none. It passes
        // over about a third of the others.
        const bool skip = !probe || probe->econ || c == MIL_ARTILLERY || c == MIL_INFANTRY ||
                          ai_chance(0.33, "ai_buy_ground_units_for_transports pass");
        if (!skip) {
            const int level = ai_compute_tech_level(1, race, c);
            const int index = level >= 0 && level < TECH_LEVEL_SLOTS ? ground_type_index[race][c][level] : -1;
            const UnitType* type = type_at(index);
            // A class without a type at the chosen level is reported and passed over.
            if (!type) report_exception(1851);
            if (type && type->cost <= player->prestige && type->cost <= money &&
                can_purchase_type(planet, player_index, index)) {
                int hex = -1;
                if (ai_compute_location(planet, race, type, &hex)) {
                    if (hex <= 0) report_exception(3190);
                    ai_purchase_line(*type, type->cost, true);
                    build(player_index, index, hex, planet);
                    money -= type->cost;
                    last = c;
                    ++bought;
                    // The room is compared after a purchase and not before the first one, so the
                    // caller should have seen that there is room, as run does.
                    if (bought >= limit) break;
                    // One purchase in ten is the last even with room and money left, so the number
                    // bought varies.
                    if (ai_chance(0.1, "ai_buy_ground_units_for_transports stop")) break;
                }
                if (money <= SPENT_BUDGET) break;
            }
        }
        c = (c + 1) % GROUND_CLASS_COUNT;
        // A purchase moves `last`, so the walk ends after one full lap without a purchase, where
        // the class passes above allow two or three returns.
        if (c == last) break;
    }
    ai_next_ground_class[race] = last;
    return last;
}
