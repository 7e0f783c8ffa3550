// Supply, repair and replacements: the rule halves of the three paid unit services. They decide
// whether a service is possible, what it costs and what it changes, and write the message line
// text into a buffer the caller gives (at least SERVICE_TEXT_SIZE characters). The public actions
// (rules/unit_actions.h) are the only callers.
//
// Costs come from the owning player's `prestige` and are added to its `rp_used` (space units) or
// `ground_rp_used` (ground units). A player whose balance is zero or negative never gains points
// from a service.
#pragma once

#include "world/records.h"

constexpr int SERVICE_TEXT_SIZE = 200;

// Refills fuel and ammunition for 1 RP: in full from a Tender or next to an own Orbital Station or
// Tender, else half of each capacity (at least 1) over a line of supply. 1 when resupplied; value
// is not used.
int do_supply(Unit* unit, int value, char* text);
// Repairs damaged steps at a tenth of the type's cost per step, as many as the owner can pay for.
// The steps repaired; the text is written only when a buffer is given.
int do_repair(Unit* unit, char* text);
// How many replacement steps the unit may receive now and at what price (single-precision step
// price, as every peer computes it); changes nothing in the world. `enemies` counts as 0 or 1.
// `elite` buys over-strength steps for veterans at four times the price without diluting their
// experience.
int get_num_replace(Unit* unit, int enemies, int* new_experience, int* cost, int elite, char* text);
// Buys replacement steps; the number bought.
int do_replacements(Unit* unit, int elite, char* text);

// The rule half of each service as a player's order carries it out: the same on every machine,
// whether the order was given here (a human's click, a computer player) or replayed from a peer's
// message, so that the machines' worlds stay alike. What each shows is the wrappers' part below.
//
// Resupply; a human's unit that was resupplied has ended its move (a computer's goes on).
int serve_supply(Unit* unit, int value, char* text);
// Repair of a unit that can still act (neither moved nor fought); the unit's move ends when any
// step was repaired. The steps repaired.
int serve_repair(Unit* unit, char* text);
// Replacements for a unit that can still act, after a repair of a space unit or of a computer's
// ground unit; the move ends when anything was done. The steps repaired plus bought.
int serve_replacements(Unit* unit, int elite, char* text, char* repair_text);

// Repairs the unit for the human at this machine and shows the result; returns 0.
int human_repair(Unit* unit);
// Repairs a computer's or remote player's unit; the steps repaired.
int ai_repair(Unit* unit);
// Replacements (after a repair for space units) for the human at this machine; returns 0.
int human_replacements(Unit* unit, int elite);
// Repair and replacements for a computer or remote player; the steps repaired plus bought.
int ai_replacements(Unit* unit, int elite);
