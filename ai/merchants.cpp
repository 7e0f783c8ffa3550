/*
 * Plays one space turn for a race's class 27 ships and then may buy another. ai_merchant lists the
 * ships first; for each one it selects, choose_target gives a planet hex and move_toward heads for
 * it. The destination stays in goal_hexes[0], so a trip of several turns goes on where it left
 * off. move_toward fills the shared ai_candidate_hexes, may narrow it with ai_avoid_enemy and lets
 * ai_move_closeto pick the hex for ai_guarded_move. Prestige is compared before and after the
 * trips, and the purchase comes last so that it stays out of that difference.
 */
#include "ai/merchants.h"

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/ai_stats.h"
#include "ai/checked_move.h"
#include "ai/guarded_move.h"
#include "ai/move_choices.h"
#include "ai/purchase.h"
#include "ai/space_war.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "rules/attack_display.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int MERCHANT = 27;

int distance(int a, int b) {
    return hex_distance(&space_map, a, b);
}

bool on_space(int hex) {
    return hex >= 0 && hex <= space_map.last_hex;
}

// The planet hexes of the race's planet list, in list order.
std::vector<int> planet_hexes(const Player& p) {
    std::vector<int> hexes;
    for (const MapRecord* m = p.planets; m; m = m->next_of_owner)
        hexes.push_back(m->space_hex);
    return hexes;
}

// The destination the merchant keeps, or a new one. False when no merchant is moved this turn.
bool choose_target(Unit* u, const std::vector<int>& planets, int* target) {
    const int goal = u->goal_hexes[0];
    // A stored goal lapses once the ship is within 1 hex of it or its planet has left the list.
    if (goal > 0 && on_space(goal) && distance(u->hex, goal) > 1 &&
        std::find(planets.begin(), planets.end(), goal) != planets.end()) {
        *target = goal;
        return true;
    }
    ai_log(4, "        ai_merchant 4.0 %d %d \n", u->id, goal);
    if (planets.empty() || planets[0] <= 0) return false;
    const int first = planets[0];
    *target = first;
    ai_log(4, "        ai_merchant 5.0 %d %d \n", u->id, goal);
    if (goal <= 0) {
        for (int hex : planets) {
            ai_log(4, "        ai_merchant 6.0 %d %d\n", u->id, goal);
            // With planets 0, 2 and 7 hexes away the third is taken; if none is farther than 3,
            // the first of the list stands.
            if (on_space(hex) && distance(u->hex, hex) > 3) {
                *target = hex;
                break;
            }
        }
    } else {
        // Back and forth between the first two planets of the list.
        ai_log(4, "        ai_merchant 8.0 %d %d \n", u->id, goal);
        if (on_space(goal) && distance(goal, first) <= 1 && planets.size() > 1) *target = planets[1];
    }
    u->goal_hexes[0] = *target;
    return true;
}

void move_toward(Unit* u, int race, int target) {
    ai_may_move = 1;
    if (u->unit_flags & UF_DEAD) report_exception(3831);
    // The list is shared, so an earlier ship's hexes must go; left empty, it makes ai_move_closeto
    // return 0 and the ship stays.
    ai_candidate_hexes.clear();
    int32_t* list = nullptr;
    const int n = ai_list_destinations(u, &list);
    if (n > 0 && list) {
        ai_candidate_hexes.assign(list, list + n);
        if (!game_state.selected_unit) trace_line(__FILE__, __LINE__);
        // Nearest first matters later: of two hexes equally close to the target, ai_move_closeto
        // takes the one met first.
        ai_order_hexes_from_unit(u, ai_candidate_hexes);
    }
    if (current_map != &space_map) {
        trace_line(__FILE__, __LINE__);
        report_exception(3838);
    }
    Unit** table = nullptr;
    const int m = list_visible_enemies(&table, race, -1, 1, 1);
    AiUnitList enemies;
    for (int i = 0; i < m && table; ++i)
        enemies.emplace_back(table[i]);
    if (!enemies.empty()) {
        // With a threat range of 0 the enemy step of ai_avoid_enemy is skipped, and only planets
        // and known black holes drop hexes.
        if (u->type->range > 1)
            ai_avoid_enemy(race, u, 2, enemies, ai_candidate_hexes, 1, 1);
        else
            ai_avoid_enemy(race, u, 0, enemies, ai_candidate_hexes, 1, 0);
        ai_order_units_by_distance(u, enemies);
    }
    int destination = u->hex;
    if (ai_move_closeto(u, u, target, &destination, ai_candidate_hexes, 2) && destination != u->hex)
        ai_guarded_move(u, destination, __FILE__, __LINE__);
}

void buy_merchant(int race, int planets, int merchants) {
    // Four planets allow a purchase while there are at most 2 merchants.
    if (!(merchants < planets - 1 && planets > 1)) return;
    const int* traits = ai_race_traits[race];
    // A trait difference of 3 gives 64 percent, 6 gives 88 cut to 85, and zero or less gives 40.
    const int chance = std::min(8 * std::max(0, traits[4] - traits[5]) + 40, 85);
    if (!ai_chance_percent(chance, "ai_merchant buy")) return;
    int power = 0;
    // Counted afresh, since the number passed in dates from before the trips: from 2 then, 3 now
    // still buys and 4 does not.
    if (ai_count_unit_type(&space_map, race, MERCHANT, 0, 0, &power) > merchants + 1) return;
    ai_buy_space_class(race, MERCHANT);
}

} // namespace

void ai_merchant(int race) {
    guarded(8000, "ai_merch", [&] {
        ai_log(1, "Entered ai_merchant %s \n", is_race(race) ? race_names[race] : "none");
        Player* p = player_of_race(race);
        if (!p) return;
        const std::vector<int> planets = planet_hexes(*p);
        int power = 0;
        const int merchants = planets.empty() ? 0 : ai_count_unit_type(&space_map, race, MERCHANT, 0, 0, &power);
        const int rp_before_trips = p->prestige;
        if (!planets.empty()) {
            // The merchants as the turn began, held by id: a move may end in a hazard.
            std::vector<AiUnitRef> ships;
            for (Unit* u = p->units; u; u = u->next_of_player)
                if (u->map == &space_map && u->type && u->type->unit_class == MERCHANT && !u->type->ground)
                    ships.emplace_back(u);
            for (const AiUnitRef& ref : ships) {
                Unit* u = ref.get();
                if (!ai_unit_on_map(u) || u->map != &space_map) continue;
                ai_show_unit_selection(u);
                // The move choices report an error when no unit is selected, so a ship that did
                // not become the selected one is passed over.
                if (game_state.selected_unit != u) continue;
                ai_log(4, "        ai_merchant 2.0 %d %d \n", u->id, u->goal_hexes[0]);
                int target = 0;
                // False depends on the planet list alone, so it would be the same for the
                // remaining ships.
                if (!choose_target(u, planets, &target)) break;
                move_toward(u, race, target);
            }
        }
        if (p->prestige > rp_before_trips) ai_race_stats[race].merchant_income += p->prestige - rp_before_trips;
        buy_merchant(race, static_cast<int>(planets.size()), merchants);
        ai_log(1, "Exit   ai_merchant %s \n", is_race(race) ? race_names[race] : "none");
    });
}
