// The space purchases of a computer race: the Space Dock, the doctrine lists of a fleet that clearly
// outnumbers its rival, the class pass, and the special units each race's doctrine always wants.

#include <algorithm>

#include "ai/ai_common.h"
#include "ai/ai_stats.h"
#include "ai/placement.h"
#include "ai/purchase.h"
#include "ai/race_strength.h"
#include "ai/tech_level.h"
#include "ai/unit_counts.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

constexpr int SPACE_DOCK = 26;
constexpr int MERCHANT = 27;
constexpr int MANNED_TORPEDO = 12;
constexpr int RECON_A = 13;
constexpr int RECON_B = 14;
constexpr int TRANSPORT_A = 8;
constexpr int TRANSPORT_B = 9;
// A class of which the race has more than this many is not bought by doctrine.
constexpr int DOCTRINE_CAP = 50;
// Below this many RP a doctrine list ends.
constexpr int DOCTRINE_FLOOR = 30;
// At or below this budget the purchases end.
constexpr int SPENT_BUDGET = 20;

const UnitType* type_at(int index) {
    return index >= 0 && index < unit_type_count ? &unit_types[index] : nullptr;
}

// Checks class and level before indexing the table, but not the race, which the caller must have
// validated. A result of -1 turns into a null type in type_at.
int type_index_at(int race, int unit_class, int level) {
    if (unit_class < 0 || unit_class >= SPACE_CLASS_COUNT || level < 0 || level >= TECH_LEVEL_SLOTS) return -1;
    return space_type_index[race][unit_class][level];
}

int count_of(int race, int unit_class) {
    int power = 0;
    return ai_count_unit_type(&space_map, race, unit_class, 0, 0, &power);
}

void build(int player, int type_index, int hex) {
    ai_build_unit(player, type_index, hex, &space_map);
}

} // namespace

// Buys one unit of the class at the race's current tech level, checking permission, then a hex,
// then the price. It knows nothing of the caller's budget: only the player's prestige limits it.
// True means that the build was requested, since the result of ai_build_unit is not passed on.
bool ai_buy_space_class(int race, int unit_class) {
    const int player = player_index_of_race(race);
    if (player < 0) return false;
    const int level = ai_compute_tech_level(0, race, unit_class);
    // An odd level is only reported; the bounds check in type_index_at is what keeps it from
    // reading outside the table.
    if (level < 1 || level > 6) report_exception(3696);
    const int index = type_index_at(race, unit_class, level);
    const UnitType* type = type_at(index);
    if (!type) return false;
    if (!can_purchase_type(&space_map, player, index)) return false;
    int hex = -1;
    if (!ai_compute_location(&space_map, race, type, &hex)) return false;
    if (type->cost > players[player].prestige) return false;
    build(player, index, hex);
    return true;
}

namespace {

// Takes the line as a parameter so that the trace shows the place of the call and not this helper.
void pause_step(int line) {
    trace_time(__FILE__, line);
    yield_and_animate();
}

// One item of a doctrine list: classes with their chances, tried in turn while the draws succeed;
// the first class with room is bought and ends the item.
struct Choice {
    int unit_class;
    double chance;
};
void doctrine_item(int race, std::initializer_list<Choice> choices) {
    for (const Choice& c : choices) {
        // A failed draw ends the whole item, so later classes are reached only when the earlier
        // ones are over the cap. In {{6, 0.4}, {7, 0.35}}, class 7 comes up only if class 6 has
        // more than 50 units and both draws succeed.
        if (!ai_chance(c.chance, "ai_buy_space_units doctrine")) return;
        if (count_of(race, c.unit_class) <= DOCTRINE_CAP) {
            // The item ends here even if the purchase is refused; the next class is not tried in
            // its place.
            ai_buy_space_class(race, c.unit_class);
            return;
        }
    }
}

// In a doctrine list, an item of this class stands for the RP check between items.
constexpr int RP_CHECK = -1;

// Indexes players without a check, so the race must have a player; ai_buy_space_units makes sure
// of that before it runs a list.
bool poor_for_doctrine(int race) {
    return players[player_index_of_race(race)].prestige < DOCTRINE_FLOOR;
}

// Runs a list; false when an RP check ended the routine.
bool doctrine_list(int race, std::initializer_list<std::initializer_list<Choice>> items) {
    for (const auto& item : items) {
        // The marker must be recognised before doctrine_item sees it, since -1 is no class to buy.
        if (item.size() == 1 && item.begin()->unit_class == RP_CHECK) {
            if (poor_for_doctrine(race)) return false;
            continue;
        }
        doctrine_item(race, item);
    }
    return true;
}

constexpr Choice CHECK{RP_CHECK, 0};

} // namespace

// Works in stages, each of which may end the turn: a missing Space Dock, transports under an
// overwhelming lead, one or two doctrine lists under smaller leads, then a round through the
// classes. The budget is charged only for the dock and the class round; doctrine and transport
// purchases are limited by prestige alone.
void ai_buy_space_units(int race, int budget) {
    ai_log(1, "Enter ai_buy_space_units %d %d\n", race, budget);
    Player* p = player_of_race(race);
    const int player = player_index_of_race(race);
    // Stays 0 until the class pass begins, so any earlier exit makes the race's next pass start at
    // class 0.
    int last = 0;
    const auto finish = [&] {
        if (is_race(race)) ai_next_space_class[race] = last;
        ai_log(1, "Exit ai_buy_space_units\n");
    };
    if (!p || player < 0) return finish();
    // The record as last counted by compute_race_strength, so the thresholds below rest on that
    // count and not on what is bought here.
    const RaceStrength& own = race_strength[race];
    const int turn = space_map.turn_counter;

    // A Space Dock first: without one no other space unit is bought this turn.
    if (own.dock_units < 1) {
        const int level = ai_compute_tech_level(0, race, SPACE_DOCK);
        const int index = type_index_at(race, SPACE_DOCK, level);
        const UnitType* type = type_at(index);
        if (index < 0 || !type) {
            report_exception(1850);
            return finish();
        }
        const int cost = type->cost;
        int hex = -1;
        if (cost > p->prestige || !can_purchase_type(&space_map, player, index) ||
            !ai_compute_location(&space_map, race, type, &hex))
            return finish();
        ai_purchase_line(*type, cost, false);
        build(player, index, hex);
        budget -= cost;
        // With a budget of 100, a dock costing 85 leaves 15 and the turn ends; one costing 70
        // leaves 30 and the turn goes on.
        if (budget <= SPENT_BUDGET) return finish();
    }

    // The strongest hostile rival: larger in both count and strength.
    int ec = 0, es = 0;
    // A rival replaces the current one only if it is larger in both values: after 20 units of
    // strength 300, a rival with 25 units of strength 250 is passed over. Without a hostile rival
    // both stay 0, and every lead test below fails on its minimum for ec.
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        const int r = players[i].race;
        if (!is_race(r) || r == race || !races_hostile(race, r)) continue;
        if (race_strength[r].space_units > ec && race_strength[r].space_strength > es) {
            ec = race_strength[r].space_units;
            es = race_strength[r].space_strength;
        }
    }
    const int s = own.space_units;
    const int t = own.space_strength;

    // An overwhelming lead: transports for the conquest.
    if (ec < s - 25 && es < t - 200 && ec > 15 && es > 150 && turn > 12) {
        // Counts the planets of all other players, hostile or not, as the number of transports
        // worth having.
        int foreign_planets = 0;
        for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
            if (players[i].race == race) continue;
            for (const MapRecord* m = players[i].planets; m; m = m->next_of_owner)
                ++foreign_planets;
        }
        const int n8 = count_of(race, TRANSPORT_A);
        const int n9 = count_of(race, TRANSPORT_B);
        if (n8 + n9 < foreign_planets) {
            // The draw picks one of the two classes; if the chosen one is over the cap, the other
            // is not tried.
            if (ai_chance(0.5, "ai_buy_space_units transport")) {
                if (n8 <= DOCTRINE_CAP) ai_buy_space_class(race, TRANSPORT_A);
            } else if (n9 <= DOCTRINE_CAP) {
                ai_buy_space_class(race, TRANSPORT_B);
            }
        }
        // Drawn whether or not a transport was bought. If it fails, both doctrine lists below
        // follow, because their conditions are weaker than this one.
        if (ai_chance(0.85, "ai_buy_space_units lead")) return finish();
    }
    // A clear lead.
    if (ec < s - 10 && es < t - 50 && ec > 10 && es > 100 && turn > 4) {
        const bool went_on = doctrine_list(race, {{{6, 0.4}, {7, 0.35}},
                                                  {{0, 0.4}, {1, 0.35}, {2, 0.3}},
                                                  {{6, 0.4}, {7, 0.35}},
                                                  {CHECK},
                                                  {{17, 0.4}},
                                                  {CHECK},
                                                  {{24, 0.4}},
                                                  {CHECK},
                                                  {{18, 0.4}},
                                                  {CHECK},
                                                  {{3, 0.4}, {4, 0.35}, {5, 0.3}},
                                                  {CHECK},
                                                  {{10, 0.4}},
                                                  {CHECK},
                                                  {{20, 0.4}},
                                                  {CHECK}});
        // An RP check that fails ends the turn's buying altogether, including the class pass.
        if (!went_on) return finish();
    }
    // A wide lead.
    if (ec < s - 20 && es < t - 150 && ec > 15 && es > 150 && turn > 8) {
        const bool went_on = doctrine_list(race, {{{20, 0.4}},
                                                  {CHECK},
                                                  {{6, 0.4}, {7, 0.35}},
                                                  {{0, 0.4}, {1, 0.35}, {2, 0.3}},
                                                  {{6, 0.4}, {7, 0.35}},
                                                  {CHECK},
                                                  {{18, 0.4}},
                                                  {CHECK},
                                                  {{24, 0.4}},
                                                  {CHECK},
                                                  {{10, 0.4}},
                                                  {CHECK},
                                                  {{3, 0.4}, {4, 0.35}, {5, 0.3}},
                                                  {CHECK},
                                                  {{17, 0.4}},
                                                  {CHECK}});
        if (!went_on) return finish();
    }

    // The class pass, unless a poor race skips it this turn.
    if (ai_chance(0.33, "ai_buy_space_units gate") && p->prestige < 100) return finish();
    int returns = 0;
    int k = ai_next_space_class[race];
    if (k < 0 || k >= SPACE_CLASS_COUNT) k = 0;
    last = k;
    // The cap grows with the fleet but never falls below 5: 60 units give 10, while 20 units give
    // 3, raised to 5.
    const int cap = std::max(s / 6, 5);
    for (int steps = 1; steps <= 10000; ++steps) {
        // The probe only shows that the race has this class and supplies its buying chance. Level
        // 3 is tried for classes without a type at level 1; the type really bought is looked up
        // again below at the current tech level.
        int probe = type_index_at(race, k, 1);
        if (probe < 0) probe = type_index_at(race, k, 3);
        const UnitType* probe_type = type_at(probe);
        // The class is handled in a lambda so that each return skips just this class, while the
        // loop still advances k and checks for the end.
        [&] {
            if (!probe_type) return;
            pause_step(__LINE__);
            // Manned Torpedoes wait until turn 4 and Merchants are never bought in this pass.
            // Recons stop after turn 5 once they exceed an eighth of the fleet: with 40 space
            // units, a sixth recon of class 13 blocks both recon classes.
            if ((k == MANNED_TORPEDO && turn <= 3) || k == MERCHANT ||
                ((k == RECON_A || k == RECON_B) && turn > 5 && own.recon_units > s / 8))
                return;
            const int w = probe_type->ai_buy_chance;
            if (!ai_chance_percent(w, "ai_buy_space_units class")) return;
            if (count_of(race, k) > cap) return;
            const int level = ai_compute_tech_level(0, race, k);
            const int index = type_index_at(race, k, level);
            const UnitType* type = type_at(index);
            // The budget may be smaller than the prestige, so the price must fit both.
            if (!type || type->cost > p->prestige || type->cost > budget) return;
            const int cost = type->cost;
            ai_log(2, "      ai_buy_space_units 5.0  %d %d %d\n", race, budget, cost);
            ai_log(2, "      ai_buy_space_units 5.1  %d %d %d %d %d\n", -1, player, race, index, probe);
            if (!can_purchase_type(&space_map, player, index)) return;
            ai_log(2, "      ai_buy_space_units 6.0  %d %d\n", race, budget);
            int hex = -1;
            if (ai_compute_location(&space_map, race, type, &hex)) {
                if (hex <= 0) report_exception(3190);
                ai_log(2, "      ai_buy_space_units 7.0  %d %d %d %d %d\n", race, budget, index, hex, w);
                ai_purchase_line(*type, cost, true);
                build(player, index, hex);
                budget -= cost;
                // Moves the mark that the loop measures its rounds from, so a full circle is
                // counted from the latest purchase. The count of returns is not reset.
                last = k;
            }
            if (budget <= SPENT_BUDGET) {
                // A lambda cannot break the loop around it, so the negative step count carries the
                // signal to the check after the call.
                steps = -1; // the pass ends
                return;
            }
            ai_log(2, "      ai_buy_space_units 8.0  %d %d\n", race, budget);
        }();
        if (steps < 0) break;
        pause_step(__LINE__);
        k = (k + 1) % SPACE_CLASS_COUNT;
        // True after a full circle without a purchase, back at the class last bought or, if none
        // was, at the starting class.
        if (k == last) {
            ++returns;
            if (returns > 2) break;
            // Races with both of these traits below 4 stop at the second return; the others get
            // one more circle and stop at the third.
            if (returns > 1 && ai_race_traits[race][4] < 4 && ai_race_traits[race][2] < 4) break;
        }
    }
    // Stores the class last bought, or the starting class if none was, as the start of the race's
    // next pass.
    finish();
}

namespace {

// A doctrine rule: the chance drawn first, then the turn the space war must be past, then the
// count of the class the race may have at most before it buys one more.
struct SpecialRule {
    // All four values act together in ai_build_special_units. {0.35, 13, 3, 5} means: on a
    // successful 0.35 draw, from turn 6 on, buy a class 13 unit while the race has 3 or fewer,
    // which can bring it to 4.
    double chance;
    int unit_class;
    int count_at_most;
    int turn_above; // -1: any turn
};
// Rules run from first to last, so earlier ones get the first claim on the prestige. Class 13
// appears twice on purpose of the limits: up to 3 owned after turn 5, and up to 6 after turn 15 at
// a lower chance.
constexpr SpecialRule RULES_0[] = {{0.85, 0, 0, -1}, {0.85, 8, 3, -1}, {0.65, 10, 1, -1},
                                   {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};
constexpr SpecialRule RULES_1[] = {{0.85, 0, 0, -1}, {0.85, 8, 3, -1}, {0.65, 10, 0, -1},
                                   {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};
constexpr SpecialRule RULES_2[] = {{0.85, 0, 1, -1}, {0.8, 1, 1, -1},   {0.75, 2, 1, -1},
                                   {0.85, 8, 3, -1}, {0.65, 10, 1, -1}, {0.65, 6, 1, -1},
                                   {0.35, 13, 3, 5}, {0.15, 13, 6, 15}, {0.85, 9, 3, -1}};
constexpr SpecialRule RULES_3[] = {{0.85, 0, 2, -1}, {0.85, 8, 3, -1}, {0.65, 10, 0, -1}, {0.65, 11, 0, -1},
                                   {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};
constexpr SpecialRule RULES_4[] = {{0.85, 0, 1, -1}, {0.85, 8, 3, -1}, {0.65, 10, 2, -1},
                                   {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};
constexpr SpecialRule RULES_5[] = {{0.85, 0, 0, -1}, {0.85, 8, 4, -1}, {0.65, 10, 1, -1},
                                   {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};
constexpr SpecialRule RULES_6[] = {{0.85, 0, 0, -1}, {0.6, 24, 1, -1}, {0.75, 3, 2, -1}, {0.85, 10, 3, -1},
                                   {0.85, 8, 4, -1}, {0.65, 6, 1, -1}, {0.35, 13, 3, 5}, {0.15, 13, 6, 15}};

// The rule arrays differ in length, so each is held as a pointer with its count.
struct RuleSet {
    const SpecialRule* rules;
    size_t count;
};
// Indexed by race number, so the order of the entries must follow the race numbering.
constexpr RuleSet SPECIAL_RULES[NUM_RACES] = {{RULES_0, std::size(RULES_0)}, {RULES_1, std::size(RULES_1)},
                                              {RULES_2, std::size(RULES_2)}, {RULES_3, std::size(RULES_3)},
                                              {RULES_4, std::size(RULES_4)}, {RULES_5, std::size(RULES_5)},
                                              {RULES_6, std::size(RULES_6)}};

} // namespace

// Tries a dock, then every rule of the race, then a recon. No budget is passed in, so a single
// call may buy several units until the price, permission or placement check in ai_buy_space_class
// refuses.
void ai_build_special_units(int race) {
    Player* p = player_of_race(race);
    ai_log(1, "Enter ai_build_special_units %d %d\n", race, p ? p->prestige : 0);
    if (!p || !is_race(race)) return;
    const int turn = space_map.turn_counter;
    // Docks: one per planet, three at most.
    const int dock_limit = std::min(race_strength[race].owned_planets, 3);
    if (ai_chance(0.85, "ai_build_special_units dock") && count_of(race, SPACE_DOCK) <= dock_limit)
        ai_buy_space_class(race, SPACE_DOCK);
    const RuleSet& set = SPECIAL_RULES[race];
    for (size_t i = 0; i < set.count; ++i) {
        const SpecialRule& r = set.rules[i];
        // The draw comes before the turn test, so a rule uses up its draw even on turns when it
        // cannot apply.
        if (!ai_chance(r.chance, "ai_build_special_units rule")) continue;
        if (r.turn_above >= 0 && turn <= r.turn_above) continue;
        // The class is counted again for each rule instead of being read from the race's record.
        if (count_of(race, r.unit_class) <= r.count_at_most) ai_buy_space_class(race, r.unit_class);
    }
    // Recons: one for every seven other units, ten at most.
    int power = 0;
    const int total = ai_count_unit_type(&space_map, race, -1, 0, 1, &power);
    const int recon = count_of(race, RECON_A) + count_of(race, RECON_B);
    // With 30 units of which 2 are recons, 28 / 7 + 1 gives a limit of 5. A race with no other
    // units still gets a limit of 1, and 63 or more others reach the ceiling of 10.
    const int limit = std::min(std::max(total - recon, 0) / 7 + 1, 10);
    if (ai_chance(0.5, "ai_build_special_units recon") && turn > 1 && recon < limit) ai_buy_space_class(race, RECON_A);
    ai_log(1, "Exit ai_build_special_units %d \n", p->prestige);
}
