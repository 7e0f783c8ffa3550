/*
 * Runs a computer race's purchases in a fixed order and decides how much RP the ground and space
 * buying may spend. The steps share one balance, player->prestige, so aipurch tests it again along
 * the way and ends the chain once it is down to the floor. The scenario table can switch purchases
 * off or bar a race from static units.
 */
#include "ai/purchase.h"

#include "ai/ai_common.h"
#include "ai/ground_purchase.h"
#include "ai/race_strength.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

// A race keeps this many RP: each later step of the purchase runs only while it has more.
constexpr int RP_FLOOR = 10;

// Null means no limits: a random war, or an index outside the table.
const AiPurchaseScenario* current_scenario() {
    if (game_state.random_war) return nullptr;
    const int s = game_state.scenario_index;
    return s >= 0 && s < MAX_SCENARIOS ? &ai_purchase_scenarios[s] : nullptr;
}

void pause_step(int line) {
    trace_time(__FILE__, line);
    yield_and_animate();
}

// The share of what may be spent that goes to space and to ground, by race, with and without
// enemies.
struct Split {
    double space, ground;
};
// Indexed by race number. Each pair adds up to between 0.70 and 0.95, so the two budgets together
// stay below the sum they split.
constexpr Split SPLIT_AT_WAR[NUM_RACES] = {{0.40, 0.40}, {0.35, 0.45}, {0.35, 0.35}, {0.50, 0.30},
                                           {0.40, 0.40}, {0.40, 0.40}, {0.55, 0.35}};
constexpr Split SPLIT_AT_PEACE[NUM_RACES] = {{0.40, 0.40}, {0.40, 0.55}, {0.40, 0.40}, {0.55, 0.35},
                                             {0.40, 0.40}, {0.40, 0.50}, {0.50, 0.40}};

} // namespace

int ai_purchases_allowed() {
    const AiPurchaseScenario* s = current_scenario();
    return s ? !s->no_purchases : 1;
}

int ai_econ_allowed(int race) {
    const AiPurchaseScenario* s = current_scenario();
    if (!s || !is_race(race)) return 1;
    // Bit r stands for race r: a mask of 1 << 6 bars race 6 alone.
    return (s->no_econ_races >> race) & 1 ? 0 : 1;
}

void ai_compute_limits(int race, int* space_budget, int* ground_budget) {
    ai_log(1, "Enter ai_compute_limits %d\n", race);
    Player* player = player_of_race(race);
    if (!player) {
        ai_log(1, "Exit ai_compute_limits\n");
        return;
    }
    // What leaves the balance goes into the savings, so their sum is unchanged. With 9000 RP, 1500
    // and then 7500 / 7 = 1071 are set aside, leaving 6429.
    int rp = player->prestige;
    int saved = player->ai_ground_savings;
    if (rp > 8000) {
        rp -= 1500;
        saved += 1500;
    }
    const int share = rp > 1000 ? rp / 7 : rp > 100 ? rp / 10 : 0;
    rp -= share;
    saved += share;
    player->prestige = rp;
    player->ai_ground_savings = saved;

    // From here only f shrinks, not the balance: 6429 / 3 - 100 = 2043. An f of 151 to 199 drops
    // below 100 and so faces the even chance of a turn without budgets.
    int f = rp;
    if (f > 4500)
        f /= 3;
    else if (f > 3000)
        f /= 2;
    if (f > 150) f -= 100;
    if (f < 100 && ai_chance(0.5, "ai_compute_limits")) {
        *space_budget = *ground_budget = 0;
    } else {
        const Split& s = race_has_enemies(race) ? SPLIT_AT_WAR[race] : SPLIT_AT_PEACE[race];
        *ground_budget = static_cast<int>(static_cast<double>(f) * s.ground);
        *space_budget = static_cast<int>(static_cast<double>(f) * s.space);
    }
    ai_log(1, "Exit ai_compute_limits\n");
}

int aipurch(int race) {
    Player* player = player_of_race(race);
    ai_log(1, "Enter aipurch %d Race = %s, prestige = %d\n", race, is_race(race) ? race_names[race] : "none",
           player ? player->prestige : 0);
    // Reads through player, so it may be called only after the null test.
    const auto poor = [&] { return player->prestige <= RP_FLOOR; };
    [&] {
        if (!player || poor() || player->human) return;
        // ai_compute_location reads this record as last computed, so it is refreshed before
        // anything is bought.
        compute_race_strength(race);
        const bool purchases_on = ai_purchases_allowed();
        if (purchases_on) guarded(9240, "ai_build_special_units", [&] { ai_build_special_units(race); });
        if (poor()) return;
        pause_step(__LINE__);
        guarded(9241, "ai_upgrade_units", [&] { ai_upgrade_units(0, race); });
        if (poor()) return;
        pause_step(__LINE__);
        guarded(9242, "ai_upgrade_units", [&] { ai_upgrade_units(1, race); });
        if (poor()) return;
        int space_budget = 0, ground_budget = 0;
        guarded(9243, "ai_compute_limits", [&] { ai_compute_limits(race, &space_budget, &ground_budget); });
        pause_step(__LINE__);
        // A return inside the guarded step would leave only that step; the flag carries the result
        // of the RP test out to the chain.
        bool stop = false;
        guarded(9244, "ai_buy_ground_units", [&] {
            if (purchases_on) ai_buy_ground_units(race, ground_budget);
            stop = poor();
        });
        if (stop) return;
        pause_step(__LINE__);
        if (purchases_on) guarded(9245, "ai_buy_space_units", [&] { ai_buy_space_units(race, space_budget); });
    }();
    ai_log(1, "Exit aipurch\n");
    return 0;
}
