#include "ai/ground_purchase.h"

#include "ai/ai_common.h"
#include "ai/placement.h"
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
constexpr int TRANSPORT = 8; // space class

void pause_step(int line) {
    trace_time(__FILE__, line);
    yield_and_animate();
}

int rp_of(int race) {
    const Player* p = player_of_race(race);
    return p ? p->prestige : 0;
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

const UnitType* type_at(int index) {
    return index >= 0 && index < unit_type_count ? &unit_types[index] : nullptr;
}

// The race the planet's ground war is fought against: the invader for the owner, the owner for the
// invader; -1 on a planet without a ground war.
int opponent(const MapRecord* planet, int race) {
    if (!(planet->planet_flags & PF_AT_WAR)) return -1;
    const int other = race == planet->invader_race ? planet->owner_race : planet->invader_race;
    return is_race(other) && other != race ? other : -1;
}

// The units of any race on the planet whose type is not static.
int mobile_units(const MapRecord* planet) {
    int u = 0;
    for (const Unit* x = planet->units; x; x = x->next_on_map)
        u += ai_unit_on_map(x) && !x->type->econ;
    return u;
}

} // namespace

void ai_try_to_buy_ground(int race, MapRecord* map, int have_now, int want, int unit_class, int* budget) {
    int scratch = 0;
    int& money = budget ? *budget : scratch;
    ai_log(1, "Enter ai_try_to_buy_ground %d %d %d\n", race, money, ai_map_number(map));
    Player* player = player_of_race(race);
    if (!map || map->magic != MAP_MAGIC || !player || unit_class < 0 || unit_class >= GROUND_CLASS_COUNT) {
        report_exception(3191);
        return;
    }
    const int player_index = player_index_of_race(race);
    for (int i = have_now; i < want; ++i) {
        const int level = ai_compute_tech_level(1, race, unit_class);
        const int index = level >= 0 && level < TECH_LEVEL_SLOTS ? ground_type_index[race][unit_class][level] : -1;
        ai_log(2, "      ai_try_to_buy_ground %d %d %d %d\n", race, unit_class, level, index);
        const UnitType* type = type_at(index);
        if (!type) return;
        const int price = type->econ ? game_query.econ_unit_price(map, type) : type->cost;
        if (price > player->prestige || price > money || !can_purchase_type(map, player_index, index)) break;
        int hex = -1;
        if (!ai_compute_location(map, race, type, &hex)) continue;
        ai_purchase_line(*type, price, true);
        {
            AiDrawScope scope("build_unit");
            unit_actions.build_unit(player_index, index, hex, map);
        }
        money -= price;
    }
    ai_log(1, "Exit  ai_try_to_buy_ground %d %d %d\n", race, money, ai_map_number(map));
}

int ai_enemy_skimmer_count(MapRecord* planet, int race) {
    if (!planet || planet->magic != MAP_MAGIC) return 0;
    const int other = opponent(planet, race);
    if (other < 0) return 0;
    return have(planet, other, FIGHTER) + have(planet, other, FIGHTER_2) + have(planet, other, TACTICAL_BOMBER) +
           have(planet, other, FLYING_SPOTTER) / 2 + have(planet, other, AIR_SUPPORT) / 2 +
           have(planet, other, AWAC) / 2;
}

void ai_buy_ground_units_planet(int race, int budget, MapRecord* planet) {
    ai_log(1, "Entered ai_buy_ground_units_planet %d %d %d\n", race, budget, ai_map_number(planet));
    int last = 0;
    Player* player = player_of_race(race);
    const bool valid = planet && planet->magic == MAP_MAGIC && planet != &space_map && player;
    if (!valid) report_exception(3192);
    // Each step below may end the purchase; the end stores the start class and writes the exit line.
    auto run = [&] {
        if (!valid || player->prestige <= RP_FLOOR) return;
        const int n = city_count(planet);
        const auto poor = [&] { return player->prestige <= RP_FLOOR; };
        const auto short_of_money = [&] { return budget < LOW_BUDGET || poor(); };

        ai_try_to_buy_ground(race, planet, have(planet, race, MIL_INFANTRY), 2 * n, MIL_INFANTRY, &budget);
        if (poor()) return;
        ai_try_to_buy_ground(race, planet, have(planet, race, MIL_ARTILLERY), n, MIL_ARTILLERY, &budget);
        if (short_of_money()) return;
        ai_try_to_buy_ground(race, planet, 0, 3, AFV, &budget);
        if (short_of_money()) return;
        ai_log(2, "        ai_buy_ground_units_planet 1.0 \n");
        ai_log(2, "        ai_buy_ground_units_planet 2.0 \n");
        const int k_air = ai_enemy_skimmer_count(planet, race);
        ai_try_to_buy_ground(race, planet, have(planet, race, FIGHTER), k_air, FIGHTER, &budget);
        if (short_of_money()) return;

        const int other = opponent(planet, race);
        if (!(planet->planet_flags & PF_AT_WAR)) {
            int power = 0;
            if (ai_cnt_units_nearby(&space_map, race, TRANSPORT, planet->space_hex, 2, &power) == 0) {
                const int u = mobile_units(planet);
                if (ai_chance(0.3, "ai_buy_ground_units_planet") && u > 3 * n) return;
                if (u > 4 * n) return;
            } else {
                for (int unit_class : {ASSAULT, HUNTER, AFV}) {
                    if (ai_chance(0.65, "ai_buy_ground_units_planet"))
                        ai_try_to_buy_ground(race, planet, 0, 2, unit_class, &budget);
                    if (poor()) return;
                }
            }
        } else if (other >= 0) {
            int ep = 0, op = 0;
            const int e = ai_count_unit_type(planet, other, -1, 0, 1, &ep);
            const int o = ai_count_unit_type(planet, race, -1, 1, 1, &op);
            if (o > 2 * e || op > ep + ep / 5) return;
        }

        // The class pass: from the stored start class round the ground classes, each by its chance.
        const int player_index = player_index_of_race(race);
        int returns = 0;
        int k = ai_next_ground_class[race];
        if (k < 0 || k >= GROUND_CLASS_COUNT) k = 0;
        last = k;
        for (;;) {
            ai_log(2, "        ai_buy_ground_units_planet 4.0 \n");
            const UnitType* probe = type_at(ground_type_index[race][k][1]);
            if (probe) {
                pause_step(__LINE__);
                const int w = probe->ai_buy_chance;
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
                                {
                                    AiDrawScope scope("build_unit");
                                    unit_actions.build_unit(player_index, index, hex, planet);
                                }
                                budget -= type->cost;
                                last = k;
                            }
                            if (budget <= SPENT_BUDGET) return;
                            ai_log(2, "      ai_buy_ground_units 8.0  %d %d\n", race, budget);
                        }
                    }
                }
            }
            k = (k + 1) % GROUND_CLASS_COUNT;
            if (k == last) {
                ++returns;
                if (returns > 2) return;
                if (returns > 1 && ai_race_traits[race][4] < 4 && ai_race_traits[race][2] < 4) return;
            }
        }
    };
    run();
    if (valid) ai_next_ground_class[race] = last;
    ai_log(1, "Exit ai_buy_ground_units_planet %d %d %d\n", race, budget, ai_map_number(planet));
}
