// The decisions of one computer space unit, in a fixed order, until one ends its turn: supply and
// fuel first, weakness and repair, hesitation, the battles' rules, goals, safety margins, Missile
// Boats, Battleship escorts, the enemies in sight, enemy planets, resupply chances, patrol, the
// battles' holds and roaming. Every chance is drawn at its fixed point, whether or not its outcome matters.
// Space Docks are played by the space war's unit loop (ai_space_dock), not here.
#include <algorithm>

#include "ai/checked_move.h"
#include "ai/class_ranks.h"
#include "ai/nearest.h"
#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "ai/transports.h"
#include "ai/unit_counts.h"
#include "ai/unit_memory.h"
#include "rules/path_move.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

// Class numbers as unit_class holds them. Several tests pass the first and last number of a pair
// to own_near, such as 10 to 11 for the boats and 8 to 9 for the transports, so the two numbers of
// a pair must stay next to each other.
constexpr int MISSILE_BOAT_A = 10;
constexpr int MISSILE_BOAT_B = 11;
constexpr int TRANSPORT_A = 8;
constexpr int TRANSPORT_B = 9;
constexpr int TENDER = 16;
constexpr int SPACE_DOCK = 26;
constexpr int MANNED_TORPEDO = 12;
constexpr int RECON_A = 13;
constexpr int RECON_B = 14;
constexpr int SUBETHER = 15;
constexpr int HIVE = 25;

// A step's answer to ai_space_unit_decisions. With end_turn no further step sees the unit, even
// when the step did nothing but hold it in place; go_on hands it to the next step.
enum class Next { go_on, end_turn };

// Damaged points are subtracted just like destroyed ones: strength 10 with 2 destroyed and 3
// damaged leaves 5.
int remaining(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

bool enemy_adjacent(const Unit* u) {
    return game_query.num_enemy_adjacent(u) > 0;
}

// The highest remaining strength that still counts as weak in step_weak. With 5 points left, units
// of race 1 or 4 (limit 6) and of the default races (limit 5) seek help, while a unit of race 3
// (limit 4) carries on.
int weak_threshold(int race) {
    switch (race) {
    case 1:
    case 4:
        return 6;
    case 3:
        return 4;
    default:
        return 5;
    }
}

bool is_boat(int c) {
    return c == MISSILE_BOAT_A || c == MISSILE_BOAT_B;
}
bool is_transport(int c) {
    return c == TRANSPORT_A || c == TRANSPORT_B;
}

// Applies ai_avoid_enemy to the shared candidate hexes with the enemies listed at this moment. The
// move helpers choose from those candidates, so the call belongs before the move or retreat it is
// meant to influence, and after any rebuild of the lists.
void avoid(int margin, int planets, int bold) {
    Unit* u = ai_live_current();
    if (!u) return;
    ai_avoid_enemy(ai_current.race, u, margin, ai_current.enemies, ai_candidate_hexes, planets, bold);
}

// A random war gives -1, which matches no battle number, so the battle switches fall through to
// their defaults.
int scenario() {
    return game_state.random_war ? -1 : game_state.scenario_index;
}

// Counts the units of the classes near the hex, the given unit left out.
int own_near(Unit* u, int first_class, int last_class, int hex, int distance, const Unit* left_out) {
    int n = 0, power = 0;
    for (int c = first_class; c <= last_class; ++c)
        n += ai_cnt_units_nearby(u->map, ai_current.race, c, hex, distance, &power);
    // The counts above include left_out when it is of a counted class and stands near enough, so
    // it is taken off only under those same two conditions. Without them a unit that was never
    // counted would be subtracted.
    if (left_out && left_out->type->unit_class >= first_class && left_out->type->unit_class <= last_class &&
        (distance == 1 ? game_query.hex_same_or_adjacent(u->map, left_out->hex, hex)
                       : hex_distance(u->map, left_out->hex, hex) <= distance))
        --n;
    return n;
}

// Low ammunition.
Next step_ammunition(Unit* u) {
    const UnitType& t = *u->type;
    // An empty unit qualifies at once, a boat already with 2 shots left, and another unit by a 40%
    // chance when it is below a third of its maximum: of 10 shots, 3 left qualifies (9 < 10) and 4
    // does not.
    if (u->ammo < 1 || (ai_chance(0.4, "low ammunition") && 3 * u->ammo < t.max_ammo) ||
        (is_boat(t.unit_class) && u->ammo <= 2)) {
        if (!enemy_adjacent(u)) {
            ai_resupply();
            return Next::end_turn;
        }
        // With an enemy adjacent the unit tries to fall back instead of resupplying. If it cannot,
        // the turn goes on, so that the later steps may still use the shots it has.
        avoid(1, 1, 0);
        if (ai_retreat(1)) return Next::end_turn;
    }
    return Next::go_on;
}

// Fuel.
Next step_fuel(Unit* u) {
    ai_log(3, "ai 1.1\n");
    const int range = u->type->range;
    if (u->fuel <= 0) {
        if (!enemy_adjacent(u)) {
            ai_resupply();
        } else {
            // Out of fuel beside an enemy, the unit attacks from where it stands. The turn ends
            // whether or not a target was found, so no later step plans a move for it.
            ai_refresh_enemies();
            ai_hit_and_run(range);
        }
        return Next::end_turn;
    }
    // Less than half a tank: of 10, 4 left qualifies (10 > 8) and 5 does not. The chance stands
    // first in the condition, so it is drawn whatever the tank holds.
    if (ai_chance(0.35, "fuel") && u->type->max_fuel > 2 * u->fuel) {
        if (!enemy_adjacent(u)) {
            ai_resupply();
        } else {
            avoid(1, 1, 0);
            // Falling back comes before fighting; the attack is made only when no retreat was.
            // Both ways end the turn, unlike low ammunition, where a failed retreat lets the
            // sequence continue.
            if (!ai_retreat(1)) {
                ai_refresh_enemies();
                ai_hit_and_run(range);
            }
        }
        return Next::end_turn;
    }
    return Next::go_on;
}

// A weak unit asks for help, takes replacements next to a repair source or heads there, repairs.
Next step_weak(Unit* u) {
    ai_log(3, "ai 1.1.1 %d\n", remaining(u));
    if (remaining(u) > weak_threshold(ai_current.race)) return Next::go_on;
    ai_log(3, "ai 1.2\n");
    // Both results are cleared because the last line of this step decides from them, and
    // ai_resupply writes one of them too.
    ai_current.repaired = ai_current.replaced = 0;
    if (u->destroyed > 0) {
        ai_log(3, "ai 1.4 %d\n", u->destroyed);
        // The flag is the unit's call for help, which a Tender answers in step_tender. It stays
        // set when no source is in reach this turn and is cleared once replacements have been
        // taken up below.
        u->unit_flags |= UF_NEEDS_HELP;
        int source = -1;
        if (find_nearest_repair_source(u->map, u, &source)) {
            ai_log(3, "ai 1.5\n");
            if (game_query.hex_same_or_adjacent(u->map, u->hex, source)) {
                ai_log(3, "ai 1.6\n");
                // Higher skill adds a second draw after a failed first one. At skill 3 the chance
                // is 1 - 0.6 * 0.5 = 0.70, at skill 4 it is 1 - 0.6 * 0.4 = 0.76, and at the other
                // levels it stays 0.40.
                int elite = ai_chance(0.4, "elite replacements");
                if (!elite && game_state.ai_skill == 3) elite = ai_chance(0.5, "elite replacements");
                if (!elite && game_state.ai_skill == 4) elite = ai_chance(0.6, "elite replacements");
                AiDrawScope scope("replacements");
                ai_current.replaced = unit_actions.replacements(u, elite);
                if (Unit* still = ai_live_current()) still->unit_flags &= ~UF_NEEDS_HELP;
            } else {
                ai_log(3, "ai 1.6.1\n");
                // Starting from the unit's own hex makes "no hex picked" harmless to the move:
                // ai_guarded_move does nothing when the destination is where the unit already
                // stands. The turn ends in either case.
                int out = u->hex;
                ai_move_closeto(u, u, source, &out, ai_candidate_hexes, 2);
                ai_guarded_move(out, __LINE__);
                return Next::end_turn;
            }
        } else {
            ai_log(3, "ai 1.6.2\n");
            if (enemy_adjacent(u)) {
                ai_log(3, "ai 1.6.3\n");
                avoid(2, 1, 0);
                // A unit that fell back has moved: its turn is over.
                if (ai_retreat(2)) return Next::end_turn;
            }
        }
    }
    u = ai_live_current();
    if (!u) return Next::end_turn;
    // Also reached after replacements, so one turn can bring both. Next to an enemy the unit first
    // tries to fall back, and repairs only if it stayed where it was.
    if (u->damaged > 0) {
        ai_log(3, "ai 1.6.6 %d\n", u->damaged);
        if (enemy_adjacent(u)) {
            avoid(2, 1, 0);
            if (ai_retreat(2)) return Next::end_turn;
        }
        AiDrawScope scope("repair_unit");
        ai_current.repaired = unit_actions.repair_unit(u);
    }
    // Only a real gain ends the turn. A weak unit that got neither repair nor replacements goes on
    // to the later steps and may still fight.
    return ai_current.repaired > 0 || ai_current.replaced > 0 ? Next::end_turn : Next::go_on;
}

// Only the two lowest skill levels hesitate. The sequence asks twice, at 0.1 and then at 0.08 for
// skill 0, so a unit that reaches both stops with a chance of 1 - 0.9 * 0.92, about 17%.
Next hesitate(double cadet, double ensign) {
    if (game_state.ai_skill == 0 && ai_chance(cadet, "hesitation")) return Next::end_turn;
    if (game_state.ai_skill == 1 && ai_chance(ensign, "hesitation")) return Next::end_turn;
    return Next::go_on;
}

// The battles' rules before the class steps. Sets end_war when the race's space war ends.
Next step_scenario_rules(Unit* u) {
    ai_current.hold = 0;
    const int turn = space_map.turn_counter;
    switch (scenario()) {
    case 16:
        if (turn <= 1 || (ai_current.race == 4 && ai_current.hold == 0)) {
            ai_current.end_war = true;
            return Next::end_turn;
        }
        break;
    case 27:
        // On the first two turns race 1 keeps the units within 4 hexes of either planet where they
        // are; units farther out play on. The planet numbers are checked against the map before a
        // distance is taken from them.
        if (turn <= 2 && ai_current.race == 1) {
            for (int planet : {ai_scenario_planet_a, ai_scenario_planet_b})
                if (planet >= 0 && planet <= space_map.last_hex && hex_distance(&space_map, u->hex, planet) <= 4)
                    return Next::end_turn;
        }
        break;
    case 28:
        if (ai_current.race == 4 && turn <= 2) {
            // ai_space_war reads end_war before it plays the next unit, so this ends the turn for
            // all units of the race still waiting, not just for this one.
            ai_current.end_war = true;
            return Next::end_turn;
        }
        break;
    default:
        break;
    }
    return Next::go_on;
}

// The goal on top of the stack is used up, moved toward or not.
Next step_goal(Unit* u) {
    ai_log(3, "ai 2.0\n");
    if (!ai_has_goal_hex(u)) return Next::go_on;
    // The goal is taken off before the move is tried, so one that lies off the map or cannot be
    // approached is dropped and the unit goes on with the next step.
    const int goal = ai_pop_goal_hex(u);
    if (goal < 0 || goal > u->map->last_hex) return Next::go_on;
    int out = u->hex;
    // The candidate hexes are tried first; the long-distance move, which does not use them, is the
    // fallback. One success is enough.
    if (!ai_move_closeto(u, u, goal, &out, ai_candidate_hexes, 2) && !ai_move_far(u, goal, &out)) return Next::go_on;
    ai_guarded_move(out, __LINE__);
    ai_attack_after_move(u->type->range);
    return Next::end_turn;
}

// Sets how much distance from enemies the following steps keep, then gives the low skill levels
// their second chance to hesitate. A unit with no candidate hexes and no enemy beside it
// resupplies instead.
Next step_margins(Unit* u) {
    ai_log(3, "ai 2.2\n");
    if (ai_candidate_hexes.empty() && !enemy_adjacent(u)) {
        ai_resupply();
        return Next::end_turn;
    }
    avoid(1, 1, 1);
    const int range = u->type->range;
    const int c = u->type->unit_class;
    // Ranges 1, 2, 3 and 5 give margins 0, 1, 2 and 2. Race 1 turns this round, and the same
    // ranges give 2, 1, 0 and 0. A boat overrides both: at range 4 it takes 3 with a 40% chance
    // and otherwise 2, never less than 1.
    int margin = std::clamp(range - 1, 0, 2);
    if (u->type->race == 1) margin = std::max(3 - std::min(range, 3), 0);
    if (is_boat(c)) margin = std::max(ai_chance(0.4, "missile boat margin") ? range - 1 : range - 2, 1);
    avoid(margin, is_transport(c) ? 0 : 1, 0);
    return hesitate(0.08, 0.04);
}

// With a target in range the boat fires from where it stands, may then fall back, and is done.
// Without one it waits beside a Space Dock as long as no other boat is within 2 hexes; otherwise
// it goes on with the sequence.
Next step_missile_boat(Unit* u) {
    if (!is_boat(u->type->unit_class)) return Next::go_on;
    int index = -1;
    const int range = u->type->range;
    if (ai_who_to_attack_space(ai_current.race, u, range, ai_current.enemies, &index)) {
        Unit* target = ai_current.enemies[static_cast<size_t>(index)].get();
        // Taken before the attack, because the plain pointer cannot tell afterwards whether the
        // target still lives.
        const AiUnitRef target_ref(target);
        const int boat_hex = u->hex;
        const int target_hex = target ? target->hex : -1;
        if (target) do_ai_attack(u, target, 0, &ai_current.result);
        if (!(u = ai_live_current())) return Next::end_turn;
        // A target that died leaves its hex empty: that is the expected outcome, not a fault to report.
        const Unit* in_slot =
            target_hex >= 0 && target_hex <= space_map.last_hex ? space_map.hexes[target_hex].lower_unit : nullptr;
        // The enemy list and the candidates are rebuilt only when the attack changed the position:
        // the target's hex has no lower unit, the boat moved or the target is gone. Otherwise the
        // fallback below uses the lists as they are.
        if (!in_slot || u->hex != boat_hex || !target_ref.get()) {
            ai_refresh_enemies();
            ai_refresh_candidates();
        }
        // Fall back when no friend stands by, far from home and from a dock, with an enemy near.
        int power = 0;
        // The boat itself stands within the distance: another own unit makes two.
        const int friends = ai_cnt_units_nearby(u->map, ai_current.race, -1, u->hex, 1, &power) - 1;
        // The distance at which an enemy drives the boat off. A boat of range 5 that stands alone
        // reacts at 3 hexes, and one with a friend beside it only at 2.
        const int threshold = friends > 0 ? 2 : range - 2;
        int planet = u->hex, enemy = -1;
        find_nearest_planet(ai_current.race, ai_current.race, u->hex, &planet);
        find_nearest_enemy(u->map, ai_current.race, -1, u->hex, &enemy);
        if (hex_distance(&space_map, u->hex, planet) > 2 && enemy >= 0 &&
            hex_distance(&space_map, u->hex, enemy) <= threshold &&
            ai_cnt_units_nearby(u->map, ai_current.race, SPACE_DOCK, u->hex, 2, &power) == 0) {
            avoid(threshold, 1, 0);
            ai_retreat(threshold);
        }
        return Next::end_turn;
    }
    const bool next_to_dock = own_near(u, SPACE_DOCK, SPACE_DOCK, u->hex, 1, nullptr) > 0;
    // The boat passes itself as the unit to leave out, so 0 means that no other boat is near.
    const int other_boats = own_near(u, MISSILE_BOAT_A, MISSILE_BOAT_B, u->hex, 2, u);
    return next_to_dock && other_boats == 0 ? Next::end_turn : Next::go_on;
}

// map_edge also reports which edges are touched; only its nonzero result matters here.
bool on_edge(int hex) {
    int top = 0, bottom = 0, left = 0, right = 0;
    return map_edge(&space_map, hex, &top, &bottom, &left, &right) != 0;
}

// A Recon keeps its distance from enemies (marking the units it lost sight of while weak) and
// patrols. Returns end_turn when it moved.
Next step_recon(Unit* u) {
    // Hexes are numbered column by column: with a height of 20, hex 45 is logged as [2,5]. The
    // minimum of 1 keeps the division from failing on a map without height.
    const int height = std::max(space_map.height, 1);
    ai_log(3, "ai 1.7.1 RECON %d [%d,%d]\n", u->hex, u->hex / height, u->hex % height);
    int e = -1;
    if (find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &e) && e >= 0 &&
        hex_distance(&space_map, u->hex, e) <= 3) {
        // ai_space_war stores the enemy list in ai_enemy_list as it ends, so the remembered list
        // passed first is older than the sighting in ai_current.enemies.
        ai_mark_weak_units(ai_enemy_list, ai_current.enemies, AI_ENEMY_LIST_CAPACITY);
        int out = u->hex;
        // When no other hex turns up, the Recon does not stand still: it falls through to its
        // patrol in spite of the enemy.
        if (ai_move_awayfrom(u, e, &out, ai_candidate_hexes) && out != u->hex) {
            ai_guarded_move(out, __LINE__);
            if (!(u = ai_live_current())) return Next::end_turn;
            // After an escape the plan is turned on in 40% of cases, so the next patrol leads to a
            // different waypoint instead of straight back to the same one.
            if (ai_chance(0.4, "recon plan") && u->patrol_plan[0] >= 0) ai_rotate_plan(u);
            return Next::end_turn;
        }
    }
    const int waypoint = u->patrol_plan[0];
    // Without a usable waypoint the Recon is handled by the general steps like another ship.
    if (waypoint < 0 || waypoint > space_map.last_hex) return Next::go_on;
    // Rotated before the move, so this turn's trip already leads to the next waypoint. Reaching
    // the map edge counts as arriving.
    if (u->hex == waypoint || on_edge(u->hex)) ai_rotate_plan(u);
    int out = u->hex;
    if (!ai_move_far(u, u->patrol_plan[0], &out)) return Next::go_on;
    ai_guarded_move(out, __LINE__);
    ai_attack_after_move(u->type->range);
    return Next::end_turn;
}

// The strike-and-run ships: after the attack the lists are brought up to date when the target died
// or the ship moved, and the ship moves away from where it stands.
Next strike_and_run(Unit* u, Unit* target) {
    // The reference and the old hex are kept from before the attack, since they are what shows
    // afterwards whether the target died or the ship was displaced.
    const AiUnitRef target_ref(target);
    const int hex_before = u->hex;
    do_ai_attack(u, target, 0, &ai_current.result);
    if (!(u = ai_live_current())) return Next::end_turn;
    if (!target_ref.get() || u->hex != hex_before) {
        ai_spot_enemies_on_map();
        ai_refresh_candidates();
    }
    // Must follow the refresh above, which clears and refills the candidate hexes and would undo
    // an earlier avoidance.
    avoid(2, 1, 0);
    int out = u->hex;
    if (ai_move_awayfrom(u, u->hex, &out, ai_candidate_hexes) && out != u->hex) ai_guarded_move(out, __LINE__);
    return Next::end_turn;
}

// The first target within growing ranges that the filter accepts; null when none.
Unit* strike_target(Unit* u, bool (*accept)(int unit_class)) {
    // Starting at range 1 prefers close targets. Each range yields a single choice, and the filter
    // tests only that one: when the choice at range 2 is refused, the search goes on with range 3
    // and does not look for a second target at range 2.
    for (int range = 1; range <= u->type->range; ++range) {
        trace_time(__FILE__, __LINE__);
        yield_and_animate();
        int index = -1;
        if (!ai_who_to_attack_space(ai_current.race, u, range, ai_current.enemies, &index)) continue;
        Unit* target = ai_current.enemies[static_cast<size_t>(index)].get();
        if (target && (!accept || accept(target->type->unit_class))) return target;
    }
    return nullptr;
}

bool prey(int c) {
    return c == TRANSPORT_A || c == TRANSPORT_B || c == RECON_A || c == RECON_B;
}
bool prey_or_hive(int c) {
    return prey(c) || c == HIVE;
}

// Moves the unit to the hex when it may stand there (never onto an occupied hex).
void move_if_free(Unit* u, int hex) {
    if (hex != u->hex && hex >= 0 && hex <= space_map.last_hex && hex_free_for_unit(u, hex))
        ai_guarded_move(hex, __LINE__);
}

// The Vidiziv Manned Torpedo strikes and runs, or closes in, or goes to resupply.
Next step_vidiziv_torpedo(Unit* u) {
    if (Unit* target = strike_target(u, nullptr)) return strike_and_run(u, target);
    int e = -1;
    if (!find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &e) || e < 0) return Next::go_on;
    const int d = hex_distance(&space_map, u->hex, e);
    const UnitType& t = *u->type;
    // Resupply is chosen when the enemy is beyond one move (a 30% chance) or when ammunition or
    // fuel is below 3. The tests on the maximum keep a type that can hold only 3 or fewer from
    // going back for that reason.
    if (((d > t.movement && ai_chance(0.3, "torpedo resupply")) || (u->ammo < 3 && t.max_ammo > 3) ||
         (u->fuel < 3 && t.max_fuel > 3)) &&
        !enemy_adjacent(u)) {
        ai_resupply();
        return Next::end_turn;
    }
    // An enemy within one move but not adjacent is approached and attacked at growing ranges from
    // the new hex. The turn ends even if no hex was found.
    if (!game_query.hex_same_or_adjacent(&space_map, u->hex, e) && d <= t.movement) {
        avoid(1, 1, 0);
        int out = u->hex;
        if (ai_move_closeto(u, u, e, &out, ai_candidate_hexes, 2)) {
            ai_guarded_move(out, __LINE__);
            ai_refresh_enemies();
            ai_attack_sweep();
        }
        return Next::end_turn;
    }
    // Left for an enemy beyond one move, or one beside the torpedo that strike_target did not
    // offer.
    int out = u->hex;
    if (!ai_move_far(u, e, &out)) return Next::go_on;
    ai_guarded_move(out, __LINE__);
    ai_attack_after_move(t.range);
    return Next::end_turn;
}

// The Vevozor Subether Ship strikes only at Transports and Recons (and Hives after closing in) and
// hunts them; it never fires at a warship.
Next step_vevozor_subether(Unit* u) {
    if (Unit* target = strike_target(u, prey)) return strike_and_run(u, target);
    int e = -1;
    if (!find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &e) || e < 0) return Next::go_on;
    const int d = hex_distance(&space_map, u->hex, e);
    const UnitType& t = *u->type;
    if (d > t.movement && (ai_chance(0.3, "subether resupply") || t.max_ammo < 3 || t.max_fuel < 3) &&
        !enemy_adjacent(u)) {
        ai_resupply();
        return Next::end_turn;
    }
    if (!game_query.hex_same_or_adjacent(&space_map, u->hex, e) && d <= t.movement) {
        avoid(1, 1, 0);
        // The enemy's own hex stands as the destination unless its lower slot is taken and a hex
        // close by can be found. If that search fails, move_if_free turns the occupied hex down
        // and the ship stays.
        int destination = e;
        const Unit* lower = e <= space_map.last_hex ? space_map.hexes[e].lower_unit : nullptr;
        int out = u->hex;
        if (lower && ai_move_closeto(u, u, e, &out, ai_candidate_hexes, 2)) destination = out;
        move_if_free(u, destination);
        if (!(u = ai_live_current())) return Next::end_turn;
        // The move changed what is in range, so the enemies are listed again before the second
        // search, which also accepts Hives.
        ai_refresh_enemies();
        if (Unit* target = strike_target(u, prey_or_hive)) do_ai_attack(u, target, 0, &ai_current.result);
        return Next::end_turn;
    }
    // The classes are tried in this order, Recons before Transports, each with its nearest unit.
    // Prey farther off in hexes than the fuel left is passed over: with 6 fuel, one at 7 hexes is
    // not hunted. The first that can be approached takes the whole turn.
    for (int c : {RECON_A, RECON_B, TRANSPORT_A, TRANSPORT_B}) {
        int h = -1;
        if (!find_nearest_unittype(&space_map, ai_current.race, -1, c, u->hex, &h, 0) || h < 0 ||
            hex_distance(&space_map, u->hex, h) > u->fuel)
            continue;
        int next = u->hex;
        if (!ai_move_nextto(u, u, h, &next, ai_candidate_hexes, 2)) continue;
        ai_guarded_move(next, __LINE__);
        Unit* prey_unit = nullptr;
        unit_in_hex_slot(h, &prey_unit, &space_map, 0);
        // Only a unit of a race at war is struck (the slot may hold another race's unit by now).
        if (prey_unit && ai_live_current() && races_hostile(ai_current.race, prey_unit->type->race))
            do_ai_attack(u, prey_unit, 0, &ai_current.result);
        return Next::end_turn;
    }
    int out = u->hex;
    if (!ai_move_far(u, e, &out)) return Next::go_on;
    ai_guarded_move(out, __LINE__);
    ai_attack_after_move(t.range);
    return Next::end_turn;
}

// A Tender keeps away from enemies (toward a strong own ship when there is one), mends itself, and
// goes to the nearest own unit that asked for help.
void step_tender(Unit* u) {
    ai_log(3, "ai 1.7.5 TENDER %d\n", u->hex);
    int e = -1;
    if (find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &e) && e >= 0 &&
        hex_distance(&space_map, u->hex, e) <= 4) {
        avoid(4, 0, 0);
        int strong = -1, out = u->hex;
        // When a strong ship exists but no hex toward it is found, flight from the enemy is not
        // tried as well; the Tender goes on to mend itself.
        if (find_nearest_unittype(&space_map, ai_current.race, ai_current.race, 3, u->hex, &strong, 1)) {
            if (ai_move_closeto(u, u, strong, &out, ai_candidate_hexes, 2)) {
                ai_log(3, "ai 1.7.5.1 TENDER %d\n", out);
                ai_guarded_move(out, __LINE__);
                return;
            }
        } else if (ai_move_awayfrom(u, e, &out, ai_candidate_hexes)) {
            ai_log(3, "ai 1.7.5.2 TENDER %d\n", out);
            ai_guarded_move(out, __LINE__);
            return;
        }
    }
    // One destroyed point, or up to two damaged ones below, does not keep the Tender from helping
    // others. Each action ends its turn only if it brought something.
    if (u->destroyed > 1) {
        AiDrawScope scope("replacements");
        if (unit_actions.replacements(u, 0) > 0) return;
    }
    if (!(u = ai_live_current())) return;
    if (u->damaged > 2) {
        AiDrawScope scope("repair_unit");
        if (unit_actions.repair_unit(u) > 0) return;
    }
    if (!(u = ai_live_current())) return;
    int h = -1;
    if (!find_unit_needing_help(&space_map, u, &h) || h < 0) return;
    avoid(3, 0, 0);
    ai_log(3, "ai 1.7.5.5 TENDER %d\n", h);
    int out = u->hex;
    // A unit in need closer than the Tender's range is approached through the candidate hexes, one
    // farther away by the long-distance move.
    const bool found = hex_distance(&space_map, u->hex, h) < u->type->range
                           ? ai_move_closeto(u, u, h, &out, ai_candidate_hexes, 2)
                           : ai_move_far(u, h, &out);
    if (found) ai_guarded_move(out, __LINE__);
}

// Only classes 0 to 2 act here. A ship that is the sole escort of Transports beside a foreign
// planet stays and fires; otherwise it sets out for Transports at the nearest planet that have no
// escort yet.
Next step_battleship_escort(Unit* u) {
    if (u->type->unit_class > 2) return Next::go_on;
    int32_t nb[6];
    game_query.hex_neighbours(u->hex, nb, &space_map);
    for (int32_t h : nb) {
        if (h < 0 || !(space_map.hexes[h].hex_flags & HF_PLANET)) continue;
        const MapRecord* planet = hex_planet(space_map.hexes[h]);
        if (!planet || planet->owner_race == ai_current.race) continue;
        // The ship is adjacent to the planet and so counts itself: 1 means that no other escort is
        // there. With 2 or more, this ship is free to go on.
        if (own_near(u, TRANSPORT_A, TRANSPORT_B, h, 1, nullptr) > 0 && own_near(u, 0, 2, h, 1, nullptr) == 1) {
            ai_spot_enemies_on_map();
            int index = -1;
            if (ai_who_to_attack_space(ai_current.race, u, std::max(u->type->range - 2, 1), ai_current.enemies, &index))
                if (Unit* target = ai_current.enemies[static_cast<size_t>(index)].get())
                    do_ai_attack(u, target, 0, &ai_current.result);
            return Next::end_turn;
        }
    }
    int planet_hex = u->hex;
    // The count must be 0 here, as the ship may still be far away. Once one escort has arrived the
    // count is 1, and the ships played after it are not drawn to the same planet.
    if (find_nearest_planet(ai_current.race, -1, u->hex, &planet_hex) &&
        own_near(u, TRANSPORT_A, TRANSPORT_B, planet_hex, 1, nullptr) > 0 &&
        own_near(u, 0, 2, planet_hex, 1, nullptr) == 0) {
        int out = u->hex;
        if (ai_move_far(u, planet_hex, &out)) ai_guarded_move(out, __LINE__);
        ai_attack_after_move(u->type->range);
        return Next::end_turn;
    }
    return Next::go_on;
}

// The enemies in sight, nearest first.
Next step_enemies(Unit* u) {
    ai_log(3, "ai 3\n");
    if (u->magic != UNIT_MAGIC) report_exception(1975);
    const int own_rank = ai_class_attack_rank(u->type->unit_class);
    // The loop runs over a copy because ai_refresh_enemies, called in its body, clears and refills
    // ai_current.enemies.
    const AiUnitList enemies = ai_current.enemies;
    for (const AiUnitRef& ref : enemies) {
        trace_time(__FILE__, __LINE__);
        yield_and_animate();
        Unit* e = ref.get();
        // Tested anew for each entry: an enemy may have died since the list was made, and a list
        // from ai_spot_enemies_on_map holds units of all other races, at war or not.
        if (!e || !races_hostile(ai_current.race, e->type->race) || e->map != u->map) continue;
        const int margin = ai_strength_margin(ai_current.race, e->type->race, 3);
        // A clearly stronger enemy is approached only through a hex found by ai_find_approach_hex.
        // With own rank 5 and margin 2, rank 8 is treated this way and rank 7 is met directly. If
        // there is no such hex, the next enemy is considered.
        if (ai_class_attack_rank(e->type->unit_class) > own_rank + margin) {
            int ring = -1;
            if (!ai_find_approach_hex(u, e->hex, &ring)) continue;
            int out = u->hex;
            if (ai_move_far(u, ring, &out)) {
                ai_guarded_move(out, __LINE__);
                ai_attack_after_move(u->type->range);
            }
            return Next::end_turn;
        }
        int out = u->hex;
        if (ai_move_nextto(u, e, e->hex, &out, ai_candidate_hexes, 1)) {
            ai_guarded_move(out, __LINE__);
            ai_refresh_enemies();
            ai_hit_and_run(u->type->range);
            return Next::end_turn;
        }
        int ring = -1;
        // Reached when no hex next to the enemy could be taken. Once an approach hex is found the
        // turn is spent here, even if the move toward it fails; in the remaining quarter of cases
        // the unit just closes in.
        if (ai_chance(0.75, "approach from the side") && ai_find_approach_hex(u, e->hex, &ring)) {
            if (ai_move_far(u, ring, &out)) ai_guarded_move(out, __LINE__);
            ai_attack_after_move(u->type->range);
            return Next::end_turn;
        }
        if (ai_move_closeto(u, u, e->hex, &out, ai_candidate_hexes, 2)) {
            ai_guarded_move(out, __LINE__);
            ai_refresh_enemies();
            ai_hit_and_run(u->type->range);
            return Next::end_turn;
        }
        // No approach worked, so the unit fires from where it stands, trying near ranges first.
        // The choice is made from the whole list, so the target need not be the enemy this pass is
        // about.
        for (int range = 1; range <= u->type->range; ++range) {
            trace_time(__FILE__, __LINE__);
            yield_and_animate();
            int index = -1;
            if (ai_who_to_attack_space(ai_current.race, u, range, ai_current.enemies, &index)) {
                Unit* target = ai_current.enemies[static_cast<size_t>(index)].get();
                if (target && do_ai_attack(u, target, 0, &ai_current.result)) return Next::end_turn;
                // An attack that did not take place must not leave the unit marked as done, or it
                // could not act against the next enemy.
                if (game_state.selected_unit) game_state.selected_unit->unit_flags &= ~UF_DONE;
            }
        }
    }
    return Next::go_on;
}

// Reached when step_enemies found nothing to do. A unit with an enemy within one move stays put
// instead of leaving for a planet.
Next step_hold_near_enemy(Unit* u) {
    int enemy = -1;
    if (find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &enemy) && enemy >= 0 &&
        hex_distance(&space_map, u->hex, enemy) <= u->type->movement)
        return Next::end_turn;
    return Next::go_on;
}

Next step_enemy_planets(Unit* u) {
    ai_log(3, "ai 4\n");
    if (!is_transport(u->type->unit_class)) avoid(2, 1, 1);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const int other = players[p].race;
        if (other == ai_current.race || !races_hostile(ai_current.race, other)) continue;
        int planet = u->hex;
        if (!find_nearest_planet(ai_current.race, other, u->hex, &planet)) continue;
        // The chance is drawn before the unit's state is looked at, so the number of draws does
        // not depend on its damage. A veteran spared here only skips this player's planet and may
        // still go for another's.
        if (ai_chance(0.33, "spare a damaged veteran") && u->experience >= 2 && u->damaged > 0 && !enemy_adjacent(u))
            continue;
        int out = u->hex;
        if (!ai_move_closeto(u, u, planet, &out, ai_candidate_hexes, 2)) continue;
        ai_guarded_move(out, __LINE__);
        ai_attack_after_move(u->type->range);
        return Next::end_turn;
    }
    return Next::go_on;
}

Next step_resupply_chances(Unit* u) {
    ai_log(3, "ai 5\n");
    const bool schleinel = u->type->race == 5;
    // As in step_enemy_planets the chance comes first in the condition, so both draws of this step
    // happen even for an undamaged, fully supplied unit, unless the first one ends the turn.
    if (ai_chance_percent(schleinel ? 85 : 65, "veteran resupply") && u->experience >= 2 && u->damaged > 0 &&
        !enemy_adjacent(u)) {
        ai_resupply();
        return Next::end_turn;
    }
    // The low skill levels go back more often: race 5 has 85, 75 or 65 percent at skill 0, 1 or
    // higher, and the others 35, 25 or 15.
    int p = schleinel ? 65 : 15;
    if (game_state.ai_skill == 0) p += 20;
    if (game_state.ai_skill == 1) p += 10;
    if (ai_chance_percent(p, "resupply") && (u->ammo < u->type->max_ammo || u->fuel < u->type->max_fuel) &&
        !enemy_adjacent(u)) {
        ai_resupply();
        return Next::end_turn;
    }
    return Next::go_on;
}

Next step_scenario_holds(Unit* u) {
    if (ai_current.race != 4) return Next::go_on;
    const int target = ai_scenario_target;
    // The target may be no hex of this map, so it is checked before a distance is measured. Units
    // already near it stay: within 4 hexes in battle 8, within 8 in battle 10.
    const bool target_ok = target >= 0 && target <= space_map.last_hex;
    switch (scenario()) {
    case 8:
        if (target_ok && hex_distance(&space_map, u->hex, target) <= 4) return Next::end_turn;
        break;
    case 10:
        if (target_ok && hex_distance(&space_map, u->hex, target) <= 8) return Next::end_turn;
        break;
    case 12:
        if (ai_current.hold == 0) return Next::end_turn;
        break;
    default:
        break;
    }
    return Next::go_on;
}

// The unit heads for the first waypoint of its plan; a waypoint reached (or nearly) goes to the back.
Next step_patrol(Unit* u) {
    const int waypoint = u->patrol_plan[0];
    if (waypoint < 0 || waypoint > space_map.last_hex) return Next::go_on;
    ai_log(3, "ai 7.1 %d\n", waypoint);
    // Within 2 hexes is close enough, so units sharing a waypoint need not all reach the same hex.
    // The rotation precedes the move, which therefore heads for the waypoint now in front.
    if (u->hex == waypoint || on_edge(u->hex) || hex_distance(&space_map, u->hex, waypoint) <= 2) ai_rotate_plan(u);
    const int next = u->patrol_plan[0];
    if (next < 0 || next > space_map.last_hex) return Next::go_on;
    int out = u->hex;
    if (!ai_move_far(u, next, &out)) return Next::go_on;
    ai_guarded_move(out, __LINE__);
    if (!(u = ai_live_current())) return Next::end_turn;
    // Checked again on the new hex: a unit that ended at the edge starts next turn with a
    // different waypoint.
    if (on_edge(u->hex)) ai_rotate_plan(u);
    ai_refresh_enemies();
    ai_attack_sweep();
    return Next::end_turn;
}

// The last resort of a unit nothing else has claimed. Without a planet of its own race it goes for
// the nearest enemy; with one it moves away from that planet and attacks what it meets.
void step_roam(Unit* u) {
    int home = u->hex;
    if (!find_nearest_planet(ai_current.race, ai_current.race, u->hex, &home)) {
        ai_log(3, "ai 7.5.0\n");
        int enemy = -1;
        if (find_nearest_enemy(&space_map, ai_current.race, -1, u->hex, &enemy) && enemy >= 0) {
            ai_log(3, "ai 7.5.1 %d\n", enemy);
            int out = u->hex;
            if (ai_move_far(u, enemy, &out)) ai_guarded_move(out, __LINE__);
            ai_attack_after_move(u->type->range);
        }
        return;
    }
    int out = u->hex;
    ai_move_awayfrom(u, home, &out, ai_candidate_hexes);
    // A destination on the edge is replaced by one that leads away from it, so roaming units do
    // not collect along the border.
    if (on_edge(out)) {
        int again = out;
        ai_move_awayfrom(u, out, &again, ai_candidate_hexes);
        out = again;
    }
    const HexState& h = space_map.hexes[out];
    // Only the slot this unit would use matters: an upper unit may enter a hex whose lower slot is
    // taken, and the reverse. If its own slot is occupied, a hex close by is looked for.
    if (out != u->hex && ((u->unit_flags & UF_UPPER) ? h.upper_unit : h.lower_unit)) {
        int free_hex = out;
        if (ai_move_closeto(u, u, out, &free_hex, ai_candidate_hexes, 2)) out = free_hex;
    }
    ai_guarded_move(out, __LINE__);
    ai_attack_after_move(u->type->range);
}

} // namespace

void ai_space_unit_decisions() {
    Unit* u = ai_live_current();
    if (!u) return;
    // Each step runs on the unit as it stands; a step that killed it ends the sequence.
    using Step = Next (*)(Unit*);
    // The order of the table is the order of priority. The unit is fetched again after each step,
    // because an attack or a move may have cost its life.
    const Step before_classes[] = {step_ammunition, step_fuel, step_weak};
    for (Step step : before_classes) {
        if (step(u) == Next::end_turn) return;
        if (!(u = ai_live_current())) return;
    }
    if (hesitate(0.1, 0.05) == Next::end_turn) return;
    // In battle 5 race 6 tries to fall back before anything else. Only a unit that cannot goes on
    // with the sequence.
    if (scenario() == 5 && ai_current.race == 6) {
        avoid(3, 0, 1);
        avoid(3, 1, 0);
        if (ai_retreat(3)) return;
    }
    if ((u->type->unit_class == RECON_A || u->type->unit_class == RECON_B) && step_recon(u) == Next::end_turn) return;
    if (!(u = ai_live_current())) return;
    // The battle rules come after supply, repair and the Recon's patrol, so a unit may have done
    // those even on a turn when its race is held back.
    if (step_scenario_rules(u) == Next::end_turn) return;
    const int c = u->type->unit_class;
    const int type_race = u->type->race;
    if (is_transport(c)) {
        ai_log(3, "ai 1.7.2 TRANSPORT %d\n", u->hex);
        // Transports leave the sequence here; none of the steps below sees them.
        ai_transports(ai_current.race, u, ai_current.enemies, ai_candidate_hexes);
        return;
    }
    ai_log(3, "ai 1.7.3\n");
    if (type_race == 4 && c == MANNED_TORPEDO && step_vidiziv_torpedo(u) == Next::end_turn) return;
    if (!(u = ai_live_current())) return;
    if (type_race == 0 && c == SUBETHER && step_vevozor_subether(u) == Next::end_turn) return;
    if (!(u = ai_live_current())) return;
    // A torpedo of race 6 does nothing beyond the steps above: it neither seeks enemies nor
    // patrols.
    if (type_race == 6 && c == MANNED_TORPEDO) return;
    if (c == TENDER) return step_tender(u);
    const Step steps[] = {step_goal, step_margins, step_missile_boat,    step_battleship_escort,
                          nullptr,   step_enemies, step_hold_near_enemy, step_enemy_planets};
    for (Step step : steps) {
        if (!(u = ai_live_current())) return;
        // The empty entry marks the place of the attack at reduced range, between the escort and
        // the enemies in sight. It does not fit the Step signature because it needs a range: a
        // ship of range 5 looks within 3, one of range 2 within 1.
        if (!step) {
            // The nearest enemies within the reduced range are attacked and fallen back from.
            ai_log(3, "ai 2.3\n");
            ai_refresh_enemies();
            if (ai_hit_and_run(std::max(u->type->range - 2, 1))) return;
            continue;
        }
        if (step(u) == Next::end_turn) return;
    }
    if (!(u = ai_live_current())) return;
    // Boats stop here and take no part in the resupply chances, patrol or roaming.
    if (is_boat(u->type->unit_class)) return;
    if (step_resupply_chances(u) == Next::end_turn) return;
    ai_log(3, "ai 7\n");
    if (step_patrol(u) == Next::end_turn) return;
    if (!(u = ai_live_current())) return;
    if (step_scenario_holds(u) == Next::end_turn) return;
    step_roam(u);
}
