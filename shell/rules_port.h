// What the world and the shell ask of the rules: the rule halves of killing units (resupply, loss
// statistics, elimination, the end of an invasion, clearing the selection), the route and move
// questions of the queries, the rules' start-up and world-building steps, their part of saving and
// loading, and the end-of-game and failed-invasion steps a closing popup starts. Without the rules
// (the world's own tests), the null port gives the least answer: nothing happens, no route exists,
// no unit can move, nothing may be placed, every stored turn state is accepted.
#pragma once

#include "shell/port.h"

struct GameState;
struct MapRecord;
struct Unit;
struct UnitType;

class RulesPort {
public:
    virtual ~RulesPort() = default;

    // --- Units leaving play -------------------------------------------------------------------
    virtual int supply_unit(Unit* unit, int value, int silent) { return 0; }
    virtual void count_unit_loss(int race, int shape, int econ, int ground) {}
    virtual void add_rp_loss(int race, int shape, int ground, int cost) {}
    // Writes the message of a newly eliminated race into the buffer (at most size - 1
    // characters); 1 when it wrote one.
    virtual int check_races_eliminated(char* buffer, int size) { return 0; }
    // 1 when the planet, whose ground turn is being played, has just been conquered.
    virtual int check_invasion_over(MapRecord* planet, int count) { return 0; }
    // Clears the movement selection with its highlight, and the highlight mode.
    virtual void mvmnt_unselect() {}
    virtual void reset_highlight_mode() {}

    // --- Questions of the queries -------------------------------------------------------------
    // Whether a route leads over the space map from the unit's hex to the hex.
    virtual int route_exists(Unit* unit, int space_hex) { return 0; }
    // Whether the unit may move now.
    virtual int unit_can_move(Unit* unit) { return 0; }
    // The number of placement hexes around a hex that a unit of the type (null: any unit) may
    // take; nothing is marked when count_only is set.
    virtual int mark_hexes_in_radius(MapRecord* map, int hex, const UnitType* type, int radius, int highlight,
                                     int skip_centre, int strict, int count_only, int skip_complex_extra) {
        return 0;
    }

    // --- Start-up and world building ----------------------------------------------------------
    virtual void init_hex_explosions() {}
    virtual void load_ionstorm_shapes() {}
    virtual void build_unit_class_tables() {}
    // The visibility sets, made or emptied once the maps are read.
    virtual void reset_visibility_sets() {}
    // The asteroid fields' contents, dealt when a world is built.
    virtual void distribute_asteroid_contents() {}

    // --- Saving and loading -------------------------------------------------------------------
    // Clears the rules' per-game state: their half of resetting the world.
    virtual void reset_rules_state() {}
    // Whether the stored turn-control words hold values of their own ranges.
    virtual bool turn_states_valid(const GameState& state) { return true; }
    // Steps after a successful load.
    virtual void after_load() {}

    // --- Steps a closing popup starts ---------------------------------------------------------
    virtual void game_over() {}
    // The invader of the planet has nothing left there: its war ends.
    virtual void invasion_failed(MapRecord* planet) {}
};

inline PortSlot<RulesPort> rules_slot;
inline RulesPort& rules_port() {
    return rules_slot.get();
}
