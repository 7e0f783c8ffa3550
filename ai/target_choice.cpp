// The target choice in space and the attack itself. Each race has its own doctrine: for some
// attacker classes it tries a fixed order of preferred target classes, battleships may go for the
// heaviest ship in reach, and every race falls back to the weakest unit in reach or to the
// lowest-ranked unit the attacker can take on. Units of races that are not at war with the
// attacker's are never chosen, even though the lists handed in hold every other race's units.
//
// The attack runs through the same steps as a human's: the attack display, support fire for the
// target, the combat and its update, the end of the attack; in a network game the attack is sent
// to the peers first, where it is replayed by the public attack action.
#include "ai/class_ranks.h"
#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "rules/attack_display.h"
#include "rules/support_fire.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_utils.h"

namespace {

constexpr int NONE = 999;
constexpr int CRUISER = 3;
constexpr int HRESSA = 3;
constexpr int VIDIZIV = 4;

int remaining(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

struct Choice {
    int race;
    Unit* attacker;
    int reach;
    const AiUnitList& units;
    int* index;

    // A live unit of a race at war with the attacker's, on the attacker's map.
    Unit* live(size_t i) const {
        Unit* t = units[i].get();
        if (!t || !ai_unit_on_map(t) || t->map != attacker->map) return nullptr;
        return races_hostile(attacker->type->race, t->type->race) ? t : nullptr;
    }
    bool in_reach(const Unit* t) const { return hex_distance(attacker->map, attacker->hex, t->hex) <= reach; }
    // The attacker may take the target on: its class ranks low enough, or it is predicted to die.
    bool may_take_on(Unit* t) const {
        const int margin = ai_strength_margin(race, t->type->race, 4);
        if (ai_class_attack_rank(t->type->unit_class) <= ai_class_attack_rank(attacker->type->unit_class) + margin)
            return true;
        return ai_attack_would_destroy(attacker, t) != 0;
    }

    bool class_test(int c) const { return can_attack(attacker, reach, c, units, index) != 0; }
    bool class_list(std::initializer_list<int> classes) const {
        for (int c : classes)
            if (class_test(c)) return true;
        return false;
    }
    bool weak_test() const { return ai_find_weakest_unit(attacker, reach, 3, units, index) != 0; }

    bool heaviest() const {
        int best = ai_class_power_rank(CRUISER);
        bool found = false;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = live(i);
            if (!t) continue;
            if (!in_reach(t)) break;
            const int rank = ai_class_power_rank(t->type->unit_class);
            if (rank >= best) {
                best = rank;
                *index = static_cast<int>(i);
                found = true;
            }
        }
        return found;
    }
    int weakest_in_reach() const {
        int best = NONE;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = live(i);
            if (!t || !in_reach(t)) continue;
            if (remaining(t) < best) {
                best = remaining(t);
                *index = static_cast<int>(i);
            }
        }
        return best;
    }
    int lowest_rank() const {
        int best = NONE;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = live(i);
            if (!t || !in_reach(t) || !may_take_on(t)) continue;
            const int rank = ai_class_attack_rank(t->type->unit_class);
            if (rank < best) {
                best = rank;
                *index = static_cast<int>(i);
            }
        }
        return best;
    }
    bool standard(bool trace) const {
        if (trace) ai_log(4, "\t   ai_who_to_attack_space VIDIZIV 1.0 %d\n", static_cast<int>(units.size()));
        int value = weakest_in_reach();
        if (trace) ai_log(4, "\t   ai_who_to_attack_space VIDIZIV 2.0 %d %d\n", value, *index);
        bool chosen = value <= 9;
        if (!chosen) {
            value = lowest_rank();
            chosen = value != NONE;
        }
        if (trace) ai_log(4, "\t   ai_who_to_attack_space VIDIZIV 3.0 %d %d\n", value, *index);
        return chosen;
    }
    bool common_tests() const { return class_list({12, 26, 8, 9, 15}) || weak_test() || class_list({10, 11, 22, 16}); }
    bool common() const { return common_tests() || standard(false); }
    bool costliest() const {
        if (common_tests()) return true;
        int highest = 0;
        bool passed = false;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = live(i);
            if (!t || !may_take_on(t) || !in_reach(t)) continue;
            passed = true;
            if (t->type->cost > highest) highest = t->type->cost;
        }
        if (!passed || highest <= 0) return false;
        int best = NONE + 1;
        bool found = false;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = live(i);
            if (!t || !in_reach(t) || t->type->cost != highest) continue;
            if (remaining(t) < best) {
                best = remaining(t);
                *index = static_cast<int>(i);
                found = true;
            }
        }
        return found;
    }
    // The race's own fall-back after its preferred tests.
    bool fallback() const {
        switch (race) {
        case 0:
            return standard(false);
        case VIDIZIV:
            return standard(true);
        case HRESSA:
            return costliest();
        default:
            return common();
        }
    }
};

const char* const RACE_LINES[NUM_RACES] = {
    "\t   ai_who_to_attack_space VEVOZOR\n", "\t   ai_who_to_attack_space DRAGONIAN \n",
    "\t   ai_who_to_attack_space FLEET \n",  "\t   ai_who_to_attack_space HRESSA \n",
    "\t   ai_who_to_attack_space VIDIZIV\n", "\t   ai_who_to_attack_space SCHLEINEL \n",
    "\t   ai_who_to_attack_space XRITRA \n",
};

bool choose(const Choice& c) {
    const int k = c.attacker->type->unit_class;
    const int race = c.race;
    if (k == 13 || k == 14) return false;
    if (k >= 0 && k <= 2) {
        switch (race) {
        case 1:
        case 5:
            if (c.heaviest()) return true;
            return (race == 1 ? c.class_list({11, 10, 22}) : c.class_list({10, 11, 22})) || c.fallback();
        case 2:
            return c.class_list({11, 10, 22}) || c.heaviest() || c.fallback();
        case HRESSA:
        case 6:
            return c.class_list({10, 11, 22}) || c.heaviest() || c.fallback();
        default:
            return c.fallback();
        }
    }
    if (k == 6 || k == 7) return c.class_list({0, 1, 2, 12, 15}) || c.fallback();
    if (k == 10 || k == 11) {
        if (race == 0 || race == VIDIZIV) return c.fallback();
        if (c.attacker->ammo <= 2) return false;
        const bool preferred = race == HRESSA           ? c.class_list({22, 10, 11})
                               : race == 1 || race == 5 ? c.class_list({11, 10, 22})
                                                        : c.class_list({10, 11, 22});
        return preferred || c.weak_test() || c.fallback();
    }
    if (k == 15 && race == 0) return c.class_list({13, 14, 8, 9}) || c.class_list({0, 1, 2, 12, 15}) || c.fallback();
    return c.fallback();
}

} // namespace

int ai_who_to_attack_space(int race, Unit* attacker, int range, const AiUnitList& units, int* index) {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    ai_log(1, "Entered ai_who_to_attack_space\n");
    if (!game_state.selected_unit) report_exception(1042);
    if (!current_view) report_exception(1043);
    if (!is_race(race)) report_exception(1044);
    int scratch = 0;
    if (!index) index = &scratch;
    *index = 0;
    bool result = false;
    if (!ai_tagged(attacker)) {
        report_exception(1045);
    } else if (!attacker->map) {
        report_exception(3875);
    } else if (attacker->hex < 0 || attacker->hex > attacker->map->last_hex) {
        report_exception(1046);
    } else if (is_race(race) && !units.empty()) {
        ai_log(4, "%s", RACE_LINES[race]);
        result = choose(Choice{race, attacker, range, units, index});
    }
    ai_log(1, "Exit ai_who_to_attack_space %d\n", result ? 1 : 0);
    return result ? 1 : 0;
}

int do_ai_attack(Unit* attacker, Unit* target, int kind, CombatResult* result) {
    if (!attacker) report_exception(3998);
    if (!target) report_exception(3999);
    if (attacker && (attacker->unit_flags & UF_DEAD)) report_exception(4000);
    if (target && (target->unit_flags & UF_DEAD)) report_exception(4001);
    // A missing side, or one that is dead or off its map (reported above where it is missing or dead),
    // is not fought: the attack would read through it or strike a unit that is no longer there. The
    // answer is then that no attack took place.
    if (!ai_unit_on_map(attacker) || !ai_unit_on_map(target)) return 0;
    int took_place = 0;
    AiDrawScope scope("do_ai_attack");
    guarded(9153, "do_ai_attack", [&] {
        if (game_state.selected_unit != attacker) {
            unit_actions.show_unit_selection(attacker);
            // The attack display works on the selected unit: without it nothing is attacked.
            if (game_state.selected_unit != attacker) return report_exception(4002);
        }
        if (!game_query.unit_can_attack_unit(attacker, target)) return;
        // A target chosen earlier in the turn may have become the attacker's own since (a captured
        // installation): it is not fought, here or on the machines that replay the attack.
        if (attacker->owner == target->owner) return;
        // Every check is made before the attack is sent, so that peers replay only what is made.
        if (action_is_sent(attacker->owner)) net_port().send_attack(attacker, target);
        if (attacker->magic != UNIT_MAGIC) report_exception(1979);
        if (target->magic != UNIT_MAGIC) report_exception(1980);
        begin_attack_display(target);
        int fired = 0;
        {
            AiDrawScope fire("support_fire");
            fired = support_fire(attacker, target, 1);
        }
        if (fired > 0) {
            took_place = 1;
            ++ai_attacks_made;
            if (!game_state.selected_unit || !is_live_unit(attacker)) {
                start_anim_timer();
                wait_since_timer(1000);
                // The attack ends here as everywhere else: the target marker goes, the selection
                // and what is seen are brought up to date.
                end_attack_display();
                return;
            }
            begin_attack_display(target);
        }
        if (attacker->view && attacker->view == current_view &&
            map_screen_port().bring_hexes_into_view(current_view, attacker->hex, target->hex)) {
            map_screen_port().draw_map_view(current_view, 0, 0, 0, 0);
            map_screen_port().flush_map_view(current_view);
        }
        if (attacker->magic != UNIT_MAGIC) report_exception(1981);
        if (target->magic != UNIT_MAGIC) report_exception(1982);
        CombatResult local{};
        CombatResult* r = result ? result : &local;
        int fought = 0;
        if (is_live_unit(target) && (kind == 0 || kind == 1)) {
            AiDrawScope fight("combat_fight");
            fought = combat_fight(attacker, target, kind, r);
        }
        if (fought) {
            if (attacker->magic != UNIT_MAGIC) report_exception(1983);
            if (target->magic != UNIT_MAGIC) report_exception(1984);
            combat_result_hook(r);
            AiDrawScope update("combat_update");
            combat_update(r);
            if (!took_place) ++ai_attacks_made;
            took_place = 1;
        }
        end_attack_display();
    });
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    return took_place;
}
