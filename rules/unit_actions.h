// The public unit actions: the one object through which the screens, the computer players and the
// network replay change the world. Every action checks its arguments first (they may come from
// another machine): an invalid call is reported and refused without changing anything. An action
// is sent to the peers when the acting player is played on this machine.
#pragma once

#include <cstdint>

#include "world/records.h"
#include "world/unit_utils.h"

// The Neutron Bomb's pictures: frames 0 and 1 show the weapon itself (the purchase rows use them),
// frames 2 to the last play the blast over the hex, one every NUKE_FRAME_MS.
constexpr const char* NUKE_SHAPES = "shapes\\nuke.shp";
constexpr int NUKE_FIRST_BLAST_FRAME = 2;
constexpr int NUKE_FRAME_MS = 150;

class UnitActions {
public:
    void build_unit(int player, int type_index, int hex, MapRecord* map);
    void do_combat(Unit* attacker, Unit* defender);
    void goto_ground(MapRecord* planet);
    void goto_next_unit(int backwards, int present);
    // With `follow` the view keeps the moving unit on screen (a peer's replayed move); the local
    // player's click on a hex already on screen moves without scrolling.
    void move_unit(Unit* unit, int hex, int follow = 1);
    void pause_ground_war();
    int repair_unit(Unit* unit);
    int replacements(Unit* unit, int elite); // elite: 1 for elite replacements, 0 for normal ones
    void show_unit_selection(Unit* unit);
    int supply_unit(Unit* unit, int value, int silent);
    void undo_last_move();
    int upgrade_unit(Unit* unit, int steps, int redraw, int show_message);
    void detonate_nuke(MapRecord* map, int hex);
    void blast_area(MapRecord* map, int hex);

    // Paces the computer's unit selections (read and written by the selection display).
    Unit* last_shown_unit = nullptr;
    uint32_t last_shown_time = 0;
};
inline UnitActions unit_actions;

// Forgets the last shown unit (at a world reset).
void reset_unit_actions();

// Whether the acting player's actions are sent to the peers: in a network game, this machine's
// player, or on the host a computer player.
bool action_is_sent(int player);
// Whether the acting player is a human at this machine.
bool action_by_local_human(int player);

// Argument checks for values that may come from another machine.
bool is_world_map(const MapRecord* map);

// Why an action would refuse its arguments: the number its own check reports, or 0 when it takes
// them. The actions refuse through these, and they change nothing, so that a machine may ask them of
// an order before it passes the order on (the network's message checks do): an order refused there
// is one the action would have refused. The unit that an action names is taken as selected where
// the action asks for the selection (a replay selects it first).
int purchase_refusal(int player, int type_index, int hex, MapRecord* map); // build_unit
int attack_refusal(const Unit* attacker, const Unit* defender);            // do_combat
int goto_ground_refusal(MapRecord* planet);                                // goto_ground
int next_unit_refusal(int backwards);                                      // goto_next_unit
int move_refusal(const Unit* unit, int hex);                               // move_unit
// The unit stands on a hex of a map of the world (not carried, not gone): what repair_unit,
// replacements and supply_unit ask of their unit.
int standing_refusal(const Unit* unit);
// The unit stands on the map that is played, where the selection of show_unit_selection takes it
// (what a replay does first for an order that names its unit).
int selection_refusal(const Unit* unit);
