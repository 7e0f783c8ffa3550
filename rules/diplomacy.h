// The diplomacy relation model: every race keeps, towards every other race, a threat (how
// dangerous the other race's space fleet is to its planets, 0..100) and an attitude (-threat ..
// threat, negative hostile), and from them the flags at war, allied and no threat that the rest
// of the game reads through races_hostile and races_allied. Threat and attitude are recomputed
// from the fleets around each planet at the start and the end of a player's turn, nudged by gifts
// and combat, pushed to open war when a ground war starts, and the nudges fade each turn. Outside
// random wars every pair of races counts as at war and only force_war changes anything.
//
// The matrix itself (`race_relations`, indexed [race a][race b]) lives with the world records.
#pragma once

// Recomputes, in a random war, the relations between the player and every other player still in
// the game, both ways. Reports 3162 when the player is eliminated (and still computes).
void calculate_diplom(int player);
// Recomputes the relation of player a's race towards player b's race from the fleets around
// player a's planets; a pair at war is left as it is.
void calculate_relation(int player_a, int player_b);
// Sets at_war, allied and no_threat of [a][b] from its threat and attitude.
void derive_relation_flags(int race_a, int race_b);
// A lasting nudge of [a][b] (random wars only): the modifiers grow by the deltas, and threat and
// attitude move with them at once. Used by gifts and by combat.
void adjust_diplom(int race_a, int race_b, int threat_delta, int attitude_delta);
// Open war of race a towards race b (every kind of game): threat 100, attitude -100. A race
// outside 0..6 is reported (3162) and refused.
void force_war(int race_a, int race_b);
// Fades the modifiers of every relation of the race to 80 percent (random wars only); called at
// the end of each of the race's player turns.
void decay_diplom(int race);
// 1 when two space-map hexes are at most `max` apart; the distance goes to `distance` (max + 1
// when the columns or the rows alone differ by more than max, without measuring).
int hexes_within_distance(int max, int hex_a, int hex_b, int* distance);
