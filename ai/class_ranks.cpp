#include "ai/class_ranks.h"

#include "ai/ai_common.h"
#include "rules/combat.h"
#include "shell/diagnostics.h"

const AiClassRank ai_class_power_ranks[AI_CLASS_RANK_PAIRS] = {
    {26, 0},  {13, 1},  {14, 1},  {20, 3},  {12, 3},  {18, 8},  {19, 8},  {16, 10}, {15, 11}, {6, 12},
    {7, 12},  {25, 14}, {8, 14},  {9, 14},  {10, 15}, {11, 15}, {17, 18}, {3, 25},  {4, 25},  {5, 25},
    {22, 25}, {24, 26}, {21, 28}, {23, 28}, {0, 30},  {1, 30},  {2, 30},  {28, 99}, {0, 0},
};

const AiClassRank ai_class_attack_ranks[AI_CLASS_RANK_PAIRS] = {
    {26, 0}, {13, 1},  {14, 1},  {20, 2},  {8, 2},  {9, 2},  {16, 3}, {12, 5},  {18, 5}, {19, 5},
    {10, 7}, {11, 7},  {22, 7},  {15, 7},  {25, 7}, {17, 9}, {6, 10}, {7, 10},  {3, 10}, {4, 10},
    {5, 10}, {24, 11}, {23, 12}, {21, 12}, {0, 13}, {1, 13}, {2, 13}, {28, 14}, {0, 0},
};

static int rank_in(const AiClassRank (&table)[AI_CLASS_RANK_PAIRS], int space_class) {
    for (const AiClassRank& pair : table)
        if (pair.class_id == space_class) return pair.rank;
    return 0;
}

int ai_class_power_rank(int space_class) {
    return rank_in(ai_class_power_ranks, space_class);
}

int ai_class_attack_rank(int space_class) {
    return rank_in(ai_class_attack_ranks, space_class);
}

int ai_attack_would_destroy(Unit* attacker, Unit* target) {
    if (!attacker) report_exception(1925);
    if (!target) report_exception(1924);
    if (attacker && attacker->magic != UNIT_MAGIC) report_exception(1923);
    if (target && target->magic != UNIT_MAGIC) report_exception(1922);
    // A missing or damaged record, reported above, is not fought in the prediction: the combat would
    // read through it. The answer is then that the attack destroys nothing.
    if (!ai_tagged(attacker) || !ai_tagged(target)) return 0;
    AiDrawScope scope("ai_attack_would_destroy");
    CombatResult local{};
    const int kind = attacker->map != &space_map ? 1 : 0;
    if (!combat_fight(attacker, target, kind, &local)) return 0;
    // The target's side of the result: the defender's, or the attacker's when the roles swapped.
    const int side = local.swapped ? 0 : 1;
    return local.missile_outcome[side] == 2 || local.beam_outcome[side] == 2 ? 1 : 0;
}
