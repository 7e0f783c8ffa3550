// What movement, the moves along paths, the route planner and the public unit actions use of rule
// modules that are built elsewhere (visibility, merchants, city capture, combat, supply, landing,
// ground war). Each entry is a plain function pointer filled in at start-up by the module that
// provides it; a null entry gives the least answer noted beside it, so that movement works (and is
// tested) on its own. The network senders are reached through the network's port (shell/net_port.h).
#pragma once

#include <cstdint>

#include "world/records.h"

struct MovementHooks {
    // Visibility. Null: nothing is revealed or forgotten, no hex is newly seen.
    void (*update_visibility_after_move)() = nullptr;
    int (*hex_newly_seen)(int hex) = nullptr;
    void (*reveal_around_unit)(Unit* unit, int a, int b, int c, int d) = nullptr;
    void (*forget_new_hexes)(Unit* unit) = nullptr;
    // A merchant that reached a planet takes its income. Null: nothing.
    void (*merchant_arrival_income)(Unit* unit) = nullptr;
    // City capture at the end of a ground move. Null: no capture.
    void (*takeover_city)(int hex, int race, int flag) = nullptr;
    void (*capture_all_cities)(MapRecord* map, int race) = nullptr;
    void (*check_invasion_over)(int flag) = nullptr;
    // The pacing of visible steps: start the step timer, then wait until ms / 2 has passed since.
    // Null: no wait.
    void (*start_anim_timer)() = nullptr;
    void (*wait_since_timer)(int ms) = nullptr;
};
inline MovementHooks movement_hooks;

// The rule halves the public actions call that live in other modules. Null entries: the least
// answer beside each.
struct ActionHooks {
    // Placement: marks the hexes where the player may place the type, then answers for one hex.
    // Null: nothing may be placed.
    void (*mark_placement_hexes)(int player, int type_index, MapRecord* map) = nullptr;
    int (*map_hex_is_marked)(MapRecord* map, int hex) = nullptr;
    // Combat. Null: no fire, no combat.
    int (*support_fire)(Unit* attacker, Unit* defender, int flag) = nullptr;
    int (*combat_fight)(Unit* attacker, Unit* defender, int kind) = nullptr; // 1 when a combat took place
    void (*begin_attack_display)(Unit* defender) = nullptr;
    void (*end_attack_display)() = nullptr;
    // Unit services. Null: refused (0).
    int (*do_supply)(Unit* unit, int value, char* text) = nullptr;
    int (*human_repair)() = nullptr;
    int (*ai_repair)(Unit* unit) = nullptr;
    int (*human_replacements)(Unit* unit, int elite) = nullptr;
    int (*ai_replacements)(Unit* unit, int elite) = nullptr;
    // Ground war. Null: nothing happens.
    void (*ai_goto_ground)(MapRecord* planet) = nullptr;
    void (*start_ground_war)(MapRecord* planet) = nullptr;
    void (*continue_ground_war)(MapRecord* planet) = nullptr;
    void (*peacetime_ground_movement)(MapRecord* planet) = nullptr;
    void (*player_ground_turn_conclude)() = nullptr;
    void (*return_to_space_and_redraw)() = nullptr;
    // Selections shown for a computer or remote player, and the selection step. Null: nothing
    // shown; raise_and_select_unit selects through movement.
    void (*ai_select_unit)(Unit* unit) = nullptr;
    int (*raise_and_select_unit)(Unit* unit) = nullptr;
    // A unit destroyed with its explosion shown. Null: destroyed without one.
    void (*hex_explosion)(int hex, Unit* unit, int mode, int remaining) = nullptr;
};
inline ActionHooks action_hooks;
