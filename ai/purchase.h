// The purchase step of a computer race's space turn: the special units its doctrine always wants,
// upgrades and repairs of its space and then its ground units, the split of the RP left into a
// space and a ground budget (with a reserve kept for Tech Facilities), the ground purchases and the
// space purchases. Every purchase, upgrade and repair is made through the rules' public actions,
// which pay for it and send it to the peers.
#pragma once

#include <array>
#include <cstdint>

#include "world/scenarios.h"

// What a battle of the scenario table allows a computer race to buy. Random wars allow everything.
struct AiPurchaseScenario {
    uint8_t no_purchases = 0;  // no special, ground or space purchases (upgrades still run)
    uint8_t no_econ_races = 0; // races (bit per race) that buy no static (economic) units
};
// One entry per scenario index; fixed data.
constexpr std::array<AiPurchaseScenario, MAX_SCENARIOS> make_ai_purchase_scenarios() {
    constexpr uint8_t all_races = 0x7F;
    std::array<AiPurchaseScenario, MAX_SCENARIOS> t{};
    // The battle where the computer fights with what it has.
    t[10].no_purchases = 1;
    // Battles without an economy to build.
    for (int s : {4, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 21, 25, 28})
        t[s].no_econ_races = all_races;
    // Battles where one side has none.
    t[13].no_econ_races = 1 << 6;
    t[23].no_econ_races = 1 << 0;
    return t;
}
inline constexpr std::array<AiPurchaseScenario, MAX_SCENARIOS> ai_purchase_scenarios = make_ai_purchase_scenarios();

// Whether the race may buy anything in this game, and whether it may buy static units.
int ai_purchases_allowed();

// The whole purchase step of the race. Returns 0.
int aipurch(int race);

// Moves part of a large RP balance into the race's Tech Facility reserve and splits what may be
// spent this turn into the two budgets (both 0 on a poor turn).
void ai_compute_limits(int race, int* space_budget, int* ground_budget);

// Buys space units within the budget: a Space Dock first, warships by doctrine when the fleet
// clearly outnumbers its strongest hostile rival, then a pass over the space classes by their
// purchase chances.
void ai_buy_space_units(int race, int budget);

// One space unit of the class for the race at its tech level, on the hex its placement rule
// chooses, when the type exists, the rules allow it, a hex is found and the RP pay for it (tested in
// this order: the placement may draw). True when it was bought.
bool ai_buy_space_class(int race, int unit_class);

// Buys the space units the race's doctrine always wants a few of (docks, flagships, transports,
// missile boats, destroyers, recons), paid from the RP directly.
void ai_build_special_units(int race);

// Repairs damaged units and raises the tech level of units that lag behind; mode 0 the space units,
// 1 the units on planets, anything else all. 1 when the walk ran, 0 when the race was too poor.
int ai_upgrade_units(int mode, int race);
