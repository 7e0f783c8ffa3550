// The pictures of a fight on the map view that the rules ask for through the map screen's port:
// the attack display (the view brought over attacker and target, the target shown, the view drawn
// again at the end) and the unit giving support fire shown under the cursor frame, with the target
// marker over the attacker, for a moment before its fire is resolved. Only pixels and pacing: the
// rules keep the marks of the cells, the attacker's done flag and the support-fire hex themselves.
#pragma once

#include <cstdint>

#include "world/records.h"

// The longest the support fire is shown before it is resolved, the longest a pass of its loop
// waits for a message, and the passes after which the loop ends whatever the clock says.
constexpr uint32_t SUPPORT_FIRE_SHOW_MS = 1500;
constexpr uint32_t SUPPORT_FIRE_SLICE_MS = 20;
constexpr int SUPPORT_FIRE_MAX_PASSES = 4096;

// Shows `supporter` about to fire at `attacker`: with `scroll` the view is first brought over both
// hexes; then, unless the superfast option is on, for up to SUPPORT_FIRE_SHOW_MS the messages are
// pumped and each animation step draws the cursor over the supporter (`cursor_in_loop`) and the
// target marker over the attacker (`attacker_seen`); at the end the cursor (`cursor_after`) and the
// marker are drawn once more and the view is presented.
void show_support_fire_display(Unit* supporter, Unit* attacker, int scroll, int cursor_in_loop, int cursor_after,
                               int attacker_seen);

// The start of a shown attack: the view brought over both hexes (paced and redrawn when it
// moved), then the pause before the attack goes on.
void show_attack_approach_display(Unit* attacker, Unit* target);
// The target of a shown attack: the unit menu, the target marker over its cell, the view presented
// and a pause (half as long in fast mode).
void show_attack_target_display(Unit* target);
// The end of a shown attack: the view drawn whole and the screen updated.
void show_attack_end_display();
