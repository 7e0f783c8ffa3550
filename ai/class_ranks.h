// The two fixed rankings of the space unit classes (by power and by attack) that the computer
// players' target choices, candidate filters and searches share, and the combat prediction: would
// an attack destroy its target?
#pragma once

#include "world/records.h"

// {space class, rank} pairs, searched in table order; the last pair {0, 0} closes the table. A
// class that is not listed (the Merchant, 27) ranks 0.
struct AiClassRank {
    int class_id;
    int rank;
};
constexpr int AI_CLASS_RANK_PAIRS = 29;
extern const AiClassRank ai_class_power_ranks[AI_CLASS_RANK_PAIRS];
extern const AiClassRank ai_class_attack_ranks[AI_CLASS_RANK_PAIRS];

int ai_class_power_rank(int space_class);
int ai_class_attack_rank(int space_class);

// 1 when a combat of the attacker against the target, worked out now, destroys the target in either
// exchange of fire. Neither unit changes and nothing is shown, but the combat draws from the counted
// generator as a real one would, so two calls may answer differently.
int ai_attack_would_destroy(Unit* attacker, Unit* target);
