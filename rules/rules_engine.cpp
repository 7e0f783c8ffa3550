#include "rules/rules_engine.h"

#include "rules/asteroids.h"
#include "rules/casualties.h"
#include "rules/elimination.h"
#include "rules/ground_turn.h"
#include "rules/hex_explosion.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "rules/placement.h"
#include "rules/route_planner.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"

namespace {

// Each answer is the rules' own function; the world and the shell reach them only through here.
class RulesEngine final : public RulesPort {
public:
    // --- Units leaving play
    int supply_unit(Unit* unit, int value, int silent) override {
        return unit_actions.supply_unit(unit, value, silent);
    }
    void count_unit_loss(int race, int shape, int econ, int ground) override {
        ::count_unit_loss(race, shape, econ, ground);
    }
    void add_rp_loss(int race, int shape, int ground, int cost) override { ::add_rp_loss(race, shape, ground, cost); }
    int check_races_eliminated(char* buffer, int size) override { return ::check_races_eliminated(buffer, size); }
    int check_invasion_over(MapRecord* planet, int count) override { return ::check_invasion_over(planet, count); }
    void mvmnt_unselect() override { ::mvmnt_unselect(); }
    void reset_highlight_mode() override { ::reset_highlight_mode(); }

    // --- Questions of the queries
    int route_exists(Unit* unit, int space_hex) override { return ::route_exists(unit, space_hex); }
    int unit_can_move(Unit* unit) override { return ::unit_can_move(unit); }
    int mark_hexes_in_radius(MapRecord* map, int hex, const UnitType* type, int radius, int highlight, int skip_centre,
                             int strict, int count_only, int skip_complex_extra) override {
        return ::mark_hexes_in_radius(map, hex, type, radius, highlight, skip_centre, strict, count_only,
                                      skip_complex_extra);
    }

    // --- Start-up and world building
    // A first call with no hex loads the explosion sets.
    void init_hex_explosions() override { hex_explosion(-1, nullptr, -1, -1); }
    void load_ionstorm_shapes() override { ::load_ionstorm_shapes(); }
    void build_unit_class_tables() override { ::build_unit_class_tables(); }
    void reset_visibility_sets() override { ::reset_visibility_sets(); }
    void distribute_asteroid_contents() override { ::distribute_asteroid_contents(); }

    // --- Saving and loading
    void reset_rules_state() override { ::reset_rules_state(); }
    bool turn_states_valid(const GameState& state) override { return ::turn_states_valid(state); }
    void after_load() override { ::after_load(); }

    // --- Steps a closing popup starts
    void game_over() override { announce_game_over(); }
    void invasion_failed(MapRecord* planet) override { end_failed_invasion_step(planet); }
};

} // namespace

RulesPort& rules_engine() {
    static RulesEngine engine;
    return engine;
}
