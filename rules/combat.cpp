// Combat resolution: the space combat's two exchanges, and applying a result to the world.
#include "rules/combat.h"

#include <algorithm>

#include "rules/hex_explosion.h"
#include "rules/retreat.h"
#include "rules/attack_display.h"
#include "rules/casualties.h"
#include "rules/diplomacy.h"
#include "rules/elimination.h"
#include "rules/ground_combat.h"
#include "rules/movement.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/sound_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// Steps neither destroyed nor damaged: strength 10 with 3 destroyed and 2 damaged leaves 5.
int fit_steps(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

// Null for a unit without a map or with a hex outside it. combat_s and face_combatants stop on
// null, while space_terrain_of falls back to terrain 0.
const HexState* unit_hex_state(const Unit* u) {
    if (!u->map || !u->map->hexes || u->hex < 0 || u->hex >= u->map->width * u->map->height) return nullptr;
    return &u->map->hexes[u->hex];
}

int space_terrain_of(const Unit* u) {
    const HexState* h = unit_hex_state(u);
    const int t = h ? terrain_index(h, 0) : 0;
    return (t >= 0 && t < SPACE_TERRAIN_COUNT) ? t : 0;
}

// Distances past the end of the range tables use their last entry.
int range_index(int distance) {
    return std::clamp(distance, 0, RANGE_TABLE_SIZE - 1);
}

bool owner_human(const Unit* u) {
    return u->owner >= 0 && u->owner < MAX_PLAYERS && players[u->owner].human != 0;
}

// A unit belongs to the race of the player that owns it.
bool of_owner_race(const Unit* u) {
    return u->owner >= 0 && u->owner < MAX_PLAYERS && players[u->owner].race == u->type->race;
}

// Missile evasion: an integer draw between the defence and twice it, halved, plus the tech bonus,
// weighed by the share of the target's remaining steps that are damaged.
double missile_active_defence(int defence, int tech_level, int damaged, int destroyed, int strength) {
    // With defence 20, a draw of 10 and tech level 2, evasion is (10 + 20) / 2 + 6 = 21. With
    // strength 10, 2 destroyed and 4 damaged, the share is 4 / 8 = 0.5 and the result 0.895. An
    // undamaged target gives 1.0, which leaves the hit unreduced. The test for strength ==
    // destroyed avoids a division by zero.
    const int def = std::max(defence, 0);
    const int evasion = (random_range(0, def) + def) / 2 + 3 * tech_level;
    const double share =
        strength == destroyed ? static_cast<double>(damaged) : static_cast<double>(damaged) / (strength - destroyed);
    return 1.0 - evasion / 100.0 * share;
}

// One half of an exchange: F fires at T. `missile` selects the exchange; `t` is T's side.
void fire_half(Unit* f, Unit* t, int distance, bool missile, CombatResult* r, int side_t) {
    // side_t picks the target's entry in each result array: 0 is the fight's attacker, 1 its
    // defender, and the firing side is 1 - side_t. Neither unit is changed here; losses gather in
    // the result until combat_update applies them.
    int32_t* fired = missile ? r->missile_fired : r->beam_fired;
    int32_t* outcome = missile ? r->missile_outcome : r->beam_outcome;
    int32_t* damaged_out = missile ? r->missile_damaged : r->beam_damaged;
    int32_t* destroyed_out = missile ? r->missile_destroyed : r->beam_destroyed;
    fired[1 - side_t] = 1;

    const double luck = combat_luck(game_state.ai_skill, owner_human(f) ? 1 : 0, random_fraction());
    // The missile exchange takes its attack from ray_attack and the beam exchange from
    // missile_attack, whatever the field names suggest. The may_fire calls in combat_s pair them
    // the same way, so the two places must change together.
    const int attack = missile ? f->type->ray_attack : f->type->missile_attack;
    const double combat_value = attack * luck;
    const double exp_factor = experience_factor(f->experience);
    const int defence = missile ? t->type->ray_defense : t->type->missile_defense;
    const double defence_factor = 1.0 - defence / 100.0;
    const double active_defence =
        missile ? missile_active_defence(defence, t->type->tech_level, t->damaged, t->destroyed, t->strength)
                : 1.0 - beam_evasion(t, f, distance);
    // The terrain that counts is the firing unit's, not the target's.
    const int terrain = space_terrain_of(f);
    const double hex_factor = missile ? missile_hex_factor(distance, terrain) : beam_hex_factor(distance, terrain);
    int ready = fit_steps(f);
    if (!missile) ready -= r->destroyed_total[side_t] + r->damaged_total[side_t];
    // A unit of no strength cannot fire (it fails the fit test), but never divide by it.
    const double readiness = f->strength > 0 ? static_cast<double>(ready) / f->strength : 0.0;
    double product = active_defence * hex_factor * defence_factor * exp_factor * combat_value * readiness;
    // Only missiles gain from initiative, and only when the firing unit's is higher: a lead of 5
    // gives 1.1, and the factor stops at 1.25.
    if (missile) {
        double initiative = 1.0;
        if (f->type->initiative > t->type->initiative)
            initiative = std::min(1.0 + (f->type->initiative - t->type->initiative) / 50.0, 1.25);
        product = product * initiative;
    }
    // Adding 0.7 before truncation rounds up from a fraction of about 0.3: 1.4 becomes 2, while
    // 1.2 becomes 1.
    int hit = static_cast<int>(product + 0.7);
    if (hit < 0) hit = 0;
    // A target out of ammunition takes twice the hits, doubled before they are split below.
    if (t->ammo < 1) hit *= 2;

    // Missiles mostly damage and beams mostly destroy: 10 hits give 3 destroyed and 7 damaged by
    // missile, 7 and 3 by beam. Both parts are truncated, so a single hit costs nothing and 2
    // missile hits give just 1 damaged step.
    int d = static_cast<int>(hit * (missile ? 0.3 : 0.7));
    int g = static_cast<int>(hit * (missile ? 0.7 : 0.3));
    d = std::max(d, 0);
    g = std::max(g, 0);
    if (d > 0) outcome[side_t] = 1;

    const int d0 = r->destroyed_total[side_t];
    // The target gets past this test only if destroyed steps, old and new, together with its
    // earlier damaged ones stay below its strength. The new damage is judged separately further
    // down.
    if (d0 + t->destroyed + t->damaged + d < t->strength) {
        static constexpr double ABSORB[3] = {0.50, 0.25, 0.12};
        // Up to three steps damaged before the fight may each absorb one new damaged step, with
        // falling chances. A target with 2 damaged steps gets draws at 0.50 and 0.25, so 5 new
        // ones shrink to 3 at best.
        const int old = std::min(t->damaged, 3);
        for (int i = 0; i < old && g > 0; ++i)
            if (random_chance(ABSORB[i]) != 0.0) --g;
        r->damaged_total[side_t] += g;
        damaged_out[side_t] = g;
        if (g > 0) outcome[side_t] = 1;
    } else {
        // Every step not destroyed before the fight now counts as destroyed, damaged ones
        // included. In a first exchange against strength 10 with 2 destroyed and 3 damaged, d = 5
        // reaches 10, so d becomes 8 and the damaged total below 10 - 2 - 3 - 8 = -3: 5 fit steps
        // lost in all.
        d = t->strength - t->destroyed;
        g = 0;
        outcome[side_t] = 2;
        r->damaged_total[side_t] = 0;
    }
    r->destroyed_total[side_t] += d;
    destroyed_out[side_t] = d;
    // A target with no fit step left is dead even if some steps are merely damaged. For a fresh
    // unit of strength 10, 20 missile hits give 6 destroyed and 14 damaged; that is at least 10,
    // so the outcome is 2 and the damaged total is cut to 4.
    if (t->destroyed + t->damaged + r->destroyed_total[side_t] + r->damaged_total[side_t] >= t->strength) {
        outcome[side_t] = 2;
        // For a target destroyed outright this is minus its earlier damaged steps: those were
        // counted again among the destroyed ones, so the two totals add up to the fit steps lost
        // (what the prediction shows and the killer's prestige is paid on). A dead side's totals
        // are never applied to a unit.
        r->damaged_total[side_t] = t->strength - t->destroyed - t->damaged - d;
    }
    if (game_state.log_level > 2 && debug_log) {
        stream_printf(debug_log, missile ? "%s fires missles\n" : "%s uses beam weapons\n",
                      space_model_name(f->type->name_index));
        stream_printf(debug_log, "\tcombatvalue = %f (%d * %f)\n", combat_value, attack, luck);
        stream_printf(debug_log, "\texplevel = %f\n", exp_factor);
        stream_printf(debug_log, "\tdefensevalue = %f\n", defence_factor);
        stream_printf(debug_log, "\tactivedefense = %f\n", active_defence);
        stream_printf(debug_log, "\thexfactors = %f\n", hex_factor);
        stream_printf(debug_log, "hit = %d\n\n", hit);
    }
}

// Firing needs the target in range, ammunition, at least one fit step and a positive attack value.
// The steps are those stored on the unit, which do not yet include losses from the current fight.
bool may_fire(const Unit* f, int distance, int attack_word) {
    return f->type->range >= distance && f->ammo > 0 && f->destroyed + f->damaged < f->strength && attack_word > 0;
}

void explode(Unit* unit, int hex, int outcome, int remaining) {
    if (!is_live_unit(unit)) return;
    hex_explosion(hex, unit, outcome, remaining);
}

// The visible side of a combat and the deaths. Units that die here are not touched afterwards.
void combat_explosions(CombatResult* r, int shown) {
    guarded(9109, "combat_explosions", [&] {
        sound_port().sound_reset_priority();
        Unit* a = r->attacker;
        Unit* d = r->defender;
        if (!a) report_exception(295);
        if (!d) report_exception(296);
        if (!a || !d) return;
        if (!is_live_unit(a)) report_exception(297);
        if (!is_live_unit(d)) report_exception(298);
        if (!is_live_unit(a) || !is_live_unit(d)) return;
        if (!of_owner_race(a)) report_exception(300);
        if (!of_owner_race(d)) report_exception(301);
        sound_port().sound_choose_bank(a->type->ground, a->type->race, d->type->race);
        // Each explosion's label shows what the side has left after every loss shown so far: the
        // beam exchange's label counts the missile exchange's losses too.
        int fit[2] = {fit_steps(a), fit_steps(d)};
        // Hexes are noted beforehand because an explosion may remove the unit, and later steps
        // must not read it.
        const int hexes[2] = {a->hex, d->hex};
        Unit* side[2] = {a, d};
        auto half = [&](int32_t* fired, int32_t* outcome, int32_t* dmg, int32_t* des, int s, bool ground,
                        void (SoundPort::*sound)(Unit*)) {
            const int t = 1 - s;
            // s is the firing side and t the side that suffers, so the losses and the explosion
            // below belong to t.
            if (fired[s] == 0) return;
            if (ground) {
                if (is_live_unit(side[s]) && is_live_unit(side[t])) sound_port().sound_ground_fire(side[s], side[t]);
            } else if (shown && sound && is_live_unit(side[s])) {
                (sound_port().*sound)(side[s]);
            }
            fit[t] -= dmg[t] + des[t];
            if (outcome[t] != 0) explode(side[t], hexes[t], outcome[t], fit[t]);
        };
        // A ground fight is shown from the missile arrays alone, as one exchange.
        if (r->kind == 1) {
            half(r->missile_fired, r->missile_outcome, r->missile_damaged, r->missile_destroyed, 0, true, nullptr);
            half(r->missile_fired, r->missile_outcome, r->missile_damaged, r->missile_destroyed, 1, true, nullptr);
            if (r->missile_outcome[0] == 2 || r->missile_outcome[1] == 2) return;
        } else {
            half(r->missile_fired, r->missile_outcome, r->missile_damaged, r->missile_destroyed, 0, false,
                 &SoundPort::sound_missile_fire);
            half(r->missile_fired, r->missile_outcome, r->missile_damaged, r->missile_destroyed, 1, false,
                 &SoundPort::sound_missile_fire);
            // Both missile halves are shown before this test, since the two sides may destroy each
            // other. After a death there is no beam exchange to show, and the checks at the end
            // are skipped as well.
            if (r->missile_outcome[0] == 2 || r->missile_outcome[1] == 2) return;
            half(r->beam_fired, r->beam_outcome, r->beam_damaged, r->beam_destroyed, 0, false,
                 &SoundPort::sound_beam_fire);
            half(r->beam_fired, r->beam_outcome, r->beam_damaged, r->beam_destroyed, 1, false,
                 &SoundPort::sound_beam_fire);
            if (r->beam_outcome[0] == 2 || r->beam_outcome[1] == 2) return;
        }
        if (!is_live_unit(a)) report_exception(305);
        if (!is_live_unit(d)) report_exception(306);
        if (is_live_unit(a) && !of_owner_race(a)) report_exception(302);
        if (is_live_unit(d) && !of_owner_race(d)) report_exception(303);
    });
}

// A surviving side takes its losses, and its owner the prestige of the other side's losses.
void apply_survivor(Unit* u, int s, const CombatResult* r, int other_value, int other_strength, int points,
                    int code_destroyed, int code_damaged) {
    // The totals must equal the sum of both exchanges for a survivor. A mismatch is reported, and
    // the totals are applied all the same.
    if (r->destroyed_total[s] != r->missile_destroyed[s] + r->beam_destroyed[s]) report_exception(code_destroyed);
    if (r->damaged_total[s] != r->missile_damaged[s] + r->beam_damaged[s]) report_exception(code_damaged);
    // Destroyed steps are settled first because the room for damaged ones depends on them. With
    // strength 10 and 7 destroyed afterwards, at most 3 can be damaged.
    u->destroyed = std::clamp(u->destroyed + r->destroyed_total[s], 0, std::max(u->strength, 0));
    u->damaged = std::clamp(u->damaged + r->damaged_total[s], 0, std::max(u->strength - u->destroyed, 0));
    const int t = 1 - s;
    // The other side's value and strength come in as arguments because that unit may be gone by
    // now.
    const int gain = combat_prestige_gain(other_value, other_strength, r->destroyed_total[t], r->damaged_total[t]);
    if (u->owner >= 0 && u->owner < MAX_PLAYERS) {
        Player& p = players[u->owner];
        p.prestige += gain;
        if (u->type->ground)
            p.ground_rp_gained += gain;
        else
            p.rp_gained += gain;
    }
    // The line shows the viewing player's prestige, who need not be the owner credited above.
    const int viewer = game_query.viewing_player();
    if (viewer >= 0 && viewer < MAX_PLAYERS) map_screen_port().mainscr_set_rp_line(players[viewer].prestige, 1);
    u->battles += 1;
    // Ammunition is used up only when the supply flag is set, one unit per fight however many
    // exchanges there were.
    if ((game_state.flags & GF_SUPPLY) && u->ammo > 0) u->ammo -= 1;
    add_experience_points(u, points);
    if (u->view) set_cell_markers(u->view, u->hex, !(u->unit_flags & UF_DONE), u->damaged > 0);
    // The label shows the steps the unit has now, whatever the explosions showed on the way; a
    // ground unit behind another has no label of its own.
    if (!u->type->econ && (!u->type->ground || (u->unit_flags & UF_FRONT))) draw_unit_label(u, -1);
}

} // namespace

// The unit in the higher column is drawn mirrored and the other is not: attacker in column 5 and
// defender in column 3 mirrors the attacker only. In equal columns both keep the facing they had.
void face_combatants(Unit* attacker, Unit* defender) {
    const HexState* ha = unit_hex_state(attacker);
    const HexState* hd = unit_hex_state(defender);
    if (!ha || !hd || ha->column == hd->column) return;
    auto mirror = [](Unit* u, int on) {
        if (!u->view) return;
        if (u->unit_flags & UF_FRONT)
            set_cell_front_unit_mirrored(u->view, u->hex, on);
        else
            set_cell_back_unit_mirrored(u->view, u->hex, on);
    };
    mirror(attacker, ha->column > hd->column);
    mirror(defender, hd->column > ha->column);
}

// Maps the fraction linearly onto the table entry's band: minimum 0.8 and range 0.4, for example,
// would turn 0.5 into 1.0. Skill values outside 0 to 4 use the nearest row.
double combat_luck(int ai_skill, int human, double fraction) {
    const LuckEntry& e = luck_table[std::clamp(ai_skill, 0, 4)][human ? 1 : 0];
    return e.minimum + fraction * e.range;
}

// Terrain acts twice, as a factor and as a percentage taken off; an index outside the table counts
// as terrain 0.
double missile_hex_factor(int distance, int terrain) {
    const int t = (terrain >= 0 && terrain < SPACE_TERRAIN_COUNT) ? terrain : 0;
    return missile_range_factor[range_index(distance)] * missile_terrain_factor[t] *
           (1.0 - missile_terrain_reduction[t] / 100.0);
}

// Bonus and reduction multiply rather than cancel: a bonus of 10 and a reduction of 20 give 1.1 *
// 0.8 = 0.88.
double beam_hex_factor(int distance, int terrain) {
    const int t = (terrain >= 0 && terrain < SPACE_TERRAIN_COUNT) ? terrain : 0;
    return beam_range_factor[range_index(distance)] * (1.0 + beam_terrain_bonus[t] / 100.0) *
           (1.0 - beam_terrain_reduction[t] / 100.0);
}

// Experience 1 is neutral, and each level above it adds a tenth: 3 gives 1.2.
double experience_factor(int experience) {
    return (experience - 1) / 10.0 + 1.0;
}

// A damaged step pays a fifth of a destroyed one. With value 20 and strength 10, 3 destroyed and 5
// damaged steps give 6 + 2 = 8. The damaged total may be negative for a destroyed target, which
// lowers the sum.
int combat_prestige_gain(int prestige_value, int strength, int destroyed_total, int damaged_total) {
    if (strength <= 0) return 0;
    const double w = static_cast<double>(prestige_value) / strength;
    return static_cast<int>(w * destroyed_total + w * damaged_total * 0.2);
}

// Multiplying before the integer division truncates only once: value 25 with 3 of 10 steps
// destroyed gives 7.
int combat_kill_points(int prestige_value, int destroyed_total, int strength) {
    if (strength <= 0) return 0;
    return prestige_value * destroyed_total / strength;
}

void add_experience_points(Unit* unit, int points) {
    // The race's statistics count what its fighting units gain (the Space Dragon belongs to no race,
    // economic units have no row there).
    const UnitType* t = unit->type;
    if (points > 0 && t && !t->econ && t->race >= 0 && t->race < NUM_RACES)
        add_experience_gained(t->race, t->shape, t->ground, points);
    unit->experience_points += points;
    // One call raises the level by at most one and keeps the remainder: 95 points plus 10 leave 5.
    // At the cap the level stays, but the 100 points are still taken off.
    if (unit->experience_points >= 100) {
        unit->experience = std::min(unit->experience + 1, UNIT_EXPERIENCE_CAP);
        unit->experience_points -= 100;
    }
}

// The first matching flag wins, so the order of the tests is the priority when a hex has several:
// a rift inside a nebula is 3. Space yields 0 to 6 and ground 8 to 15, so the two never share an
// index. A value of `ground` other than 0 or 1 gives 0.
int terrain_index(const HexState* hex, int ground) {
    if (!hex) return 0;
    const uint32_t f = hex->hex_flags;
    if (ground == 0) {
        if (f & HF_RIFT) return 3;
        if (f & HF_NEBULA) return 1;
        if (f & HF_CLOUD) return 2;
        if (f & HF_BLACK_HOLE) return 5;
        if (f & HF_PLANET) return 4;
        if (f & HF_ASTEROID) return 6;
        return 0;
    }
    if (ground == 1) {
        if (f & HF_RIVER) return 9;
        if (f & HF_CRATER) return 10;
        if (f & HF_FOREST) return 11;
        if (f & HF_MOUNTAIN) return 12;
        if (f & 0x80u) return 13; // road
        if (f & HF_CITY) return 14;
        if (f & HF_LANDING_ZONE) return 15;
        return 8;
    }
    return 0;
}

double beam_evasion(const Unit* target, const Unit* attacker, int distance) {
    if (target->strength <= 0) return 0.0;
    // Two steps are added to the fit ones, up to full strength, so light losses do not lower
    // evasion. At strength 10, 9 fit steps count as 10 and 6 as 8.
    const int fit = std::max(std::min(fit_steps(target) + 2, target->strength), 1);
    double e = ((target->type->tech_level - attacker->type->tech_level) / 0.1 + 1.0) * target->type->missile_defense *
               (static_cast<double>(fit) / target->strength) / 100.0;
    if (e < 0.0) e = 0.0;
    // Each hex of distance up to four brings one even chance of 0.05 more evasion: distance 3
    // means three draws and at most 0.15. The number of draws therefore changes with distance, and
    // with it the position in the random sequence.
    for (int threshold = 4; threshold >= 1; --threshold)
        if (distance >= threshold && random_chance(0.5) != 0.0) e += 0.05;
    if (distance <= 0) e /= 2.0;
    return e;
}

// A manned torpedo does not outlive a fight, on either side. The class number is compared only for
// space units, and the totals in the result stay as the fight left them.
void mark_torpedo_destroyed(Unit* unit, CombatResult* result, int side) {
    if (!unit || !unit->type || unit->type->ground || unit->type->unit_class != SPACE_CLASS_MANNED_TORPEDO) return;
    result->missile_outcome[side] = 2;
    result->beam_outcome[side] = 2;
    result->missile_destroyed[side] = unit->strength;
    result->beam_destroyed[side] = unit->strength;
}

// Fills the result without touching either unit. Returns 1 when a fight took place, and 0 when it
// was refused for dead units, equal races, missing hexes or distance.
int combat_s(Unit* a, Unit* d, CombatResult* r, int no_return_fire) {
    if (a && !is_live_unit(a)) report_exception(1972);
    if (d && !is_live_unit(d)) report_exception(1973);
    if (!is_live_unit(a) || !is_live_unit(d) || !r) return 0;
    int done = 0;
    guarded(9105, "combat_s", [&] {
        if (game_state.log_level > 0 && debug_log) stream_printf(debug_log, "Entered Combat_s\n");
        if (a->type->race == d->type->race) return;
        const HexState* ha = unit_hex_state(a);
        const HexState* hd = unit_hex_state(d);
        if (!ha || !hd) return;
        const int distance = game_query.hex_distance_cr(ha->column, ha->row, hd->column, hd->row);
        // The fight is refused only when both units are out of range. If just one can reach, the
        // fight takes place and may_fire silences the other.
        if (distance > a->type->range && distance > d->type->range) return;
        *r = CombatResult{};
        for (int s = 0; s < 2; ++s)
            r->missile_fired[s] = r->beam_fired[s] = -1;
        r->distance = distance;
        r->occurred = 1;
        r->attacker = a;
        r->defender = d;
        done = 1;
        // A torpedo attacks without being fired upon.
        if (!a->type->ground && a->type->unit_class == SPACE_CLASS_MANNED_TORPEDO) no_return_fire = 1;
        const bool trace = game_state.log_level > 2 && debug_log;
        if (trace) {
            stream_printf(debug_log, "\n\nSPACE COMBAT between %s [%s] at [%d,%d] and %s [%s] at [%d,%d]\n",
                          space_model_name(a->type->name_index), race_name(a->type->race), ha->column, ha->row,
                          space_model_name(d->type->name_index), race_name(d->type->race), hd->column, hd->row);
            stream_printf(debug_log, "\tCombat_s 1.0 %d %d %d\n", distance, a->type->range, d->type->range);
            stream_printf(debug_log, "\tCombat_s 1.1\n");
        }
        if (may_fire(a, distance, a->type->ray_attack)) fire_half(a, d, distance, true, r, 1);
        if (trace) stream_printf(debug_log, "\tCombat_s 2.0\n");
        // The defender answers even if the attacker's missiles have just destroyed it, so this
        // exchange can kill both sides. The beam exchange takes place only if neither died.
        if (!no_return_fire && may_fire(d, distance, d->type->ray_attack)) fire_half(d, a, distance, true, r, 0);
        if (r->missile_outcome[0] != 2 && r->missile_outcome[1] != 2) {
            if (trace) stream_printf(debug_log, "\tCombat_s 3.0\n");
            if (may_fire(a, distance, a->type->missile_attack)) fire_half(a, d, distance, false, r, 1);
            if (!no_return_fire && may_fire(d, distance, d->type->missile_attack))
                fire_half(d, a, distance, false, r, 0);
        }
        if (trace) stream_printf(debug_log, "\tCombat_s 4.0\n");
    });
    // Refused fights leave here too.
    if (game_state.log_level > 0 && debug_log) stream_printf(debug_log, "Exit    Combat_s\n");
    return done;
}

// The result is cleared before the kind is looked at, so a refused fight or an unknown kind leaves
// no old values behind.
int combat_fight_once(Unit* attacker, Unit* defender, int kind, CombatResult* result, int no_return_fire) {
    if (!result) return 0;
    *result = CombatResult{};
    if (kind == 0) return combat_s(attacker, defender, result, no_return_fire);
    if (kind == 1) return combat_g(attacker, defender, result, no_return_fire);
    return 0;
}

int combat_fight(Unit* attacker, Unit* defender, int kind, CombatResult* result) {
    return combat_fight_once(attacker, defender, kind, result, 0);
}

// Does nothing; combat_attack calls it between the fight and the update and ignores its result.
int combat_result_hook(CombatResult*) {
    return 0;
}

int combat_update(CombatResult* r) {
    if (game_state.log_level > 0 && debug_log) stream_printf(debug_log, "Entered combat_update\n");
    if (!r || !r->occurred) return 0;
    combat_update_running = 1;
    const bool ok = guarded(9106, "combat_update", [&] {
        Unit* a = r->attacker;
        Unit* d = r->defender;
        if (!is_live_unit(a)) report_exception(581);
        if (!is_live_unit(d)) report_exception(582);
        if (!is_live_unit(a) || !is_live_unit(d)) return;
        // Torpedoes must be marked before the explosions and before the death tests below, as both
        // read the outcomes set here.
        mark_torpedo_destroyed(a, r, 0);
        mark_torpedo_destroyed(d, r, 1);
        const int shown = a->view && a->view == current_view &&
                          (game_query.hex_visible(a->map, a->hex) || game_query.hex_visible(d->map, d->hex));
        // The marked target is forgotten before the explosions, because it may be one of the units
        // about to die.
        if (Unit* target = game_state.attack_target) {
            if (is_live_unit(target) && target->view) set_cell_marked(target->view, target->hex, 0);
            game_state.attack_target = nullptr;
        }
        adjust_diplom(a->type->race, d->type->race, 5, -10);
        adjust_diplom(d->type->race, a->type->race, 5, -10);
        // What the update needs of each side is taken now: either unit may die in the explosions.
        const int strength_a = a->strength, strength_d = d->strength;
        const int value_a = a->type->prestige_value, value_d = d->type->prestige_value;
        face_combatants(a, d);
        if (shown) map_screen_port().show_combat_cells(a, d);
        // A side that loses its last unit here was destroyed by the other.
        const ActingRacesScope acting(a->type->race, d->type->race);
        combat_explosions(r, shown);
        // A side is dead if either exchange ended in outcome 2, and both sides may be.
        const bool d_dead = r->missile_outcome[1] == 2 || r->beam_outcome[1] == 2;
        const bool a_dead = r->missile_outcome[0] == 2 || r->beam_outcome[0] == 2;
        // A side marked destroyed whose explosion did not remove it is removed now, so that no
        // unit the result calls dead stays in play.
        if (d_dead && is_live_unit(d)) destroy_unit(d);
        if (a_dead && is_live_unit(a)) destroy_unit(a);
        // The pointers to dead units are cleared in the result as well, so whoever reads it later
        // cannot reach a removed unit. A side that is gone though the result does not call it dead
        // ends the update before any losses are applied.
        if (d_dead) {
            r->defender = d = nullptr;
        } else if (!is_live_unit(d)) {
            report_exception(580);
            return;
        }
        if (a_dead) {
            r->attacker = a = nullptr;
        } else if (!is_live_unit(a)) {
            report_exception(579);
            return;
        }
        // Only survivors take losses and earn prestige. Taking part is worth 10 experience points
        // to the attacker and 5 to the defender.
        if (a) apply_survivor(a, 0, r, value_d, strength_d, 10, 307, 308);
        if (d) apply_survivor(d, 1, r, value_a, strength_a, 5, 309, 310);
        // The attacker's points for a kill follow the target's value: value 20 with all 10 steps
        // destroyed in the fight gives 20. A defender that destroys its attacker gets a single
        // point.
        if (d_dead && a) {
            a->kills += 1;
            add_experience_points(a, combat_kill_points(value_d, r->destroyed_total[1], strength_d));
        } else if (a_dead && d) {
            d->kills += 1;
            add_experience_points(d, 1);
        }
        // Retreat is considered only when both sides came through a ground fight alive.
        if (r->kind == 1 && a && d) combat_ground_retreat(r);
    });
    if (!ok) return 0;
    combat_update_running = 0;
    if (game_state.log_level > 0 && debug_log) stream_printf(debug_log, "Exit    combat_update\n");
    return 0;
}

// Works out losses from plain numbers instead of units, using the missile formulas, with the
// terrain read from space_hex on the space map. Either output pointer may be null.
void calculate_beam_damage(int owner_is_human, int attack, int experience, int defence, int tech_level, int damaged,
                           int destroyed, int strength, int distance, int space_hex, int* destroyed_out,
                           int* damaged_out) {
    int out_d = 0, out_g = 0;
    guarded(9104, "calculate_beam_damage", [&] {
        const double luck = combat_luck(game_state.ai_skill, owner_is_human, random_fraction());
        const double combat_value = attack * luck;
        const double exp_factor = experience_factor(experience);
        const double active = missile_active_defence(defence, tech_level, damaged, destroyed, strength);
        const double defence_factor = 1.0 - defence / 100.0;
        int terrain = 0;
        if (space_map.hexes && space_hex >= 0 && space_hex < space_map.width * space_map.height)
            terrain = terrain_index(&space_map.hexes[space_hex], 0);
        const double hex_factor = missile_hex_factor(distance, terrain);
        const double readiness = strength > 0 ? static_cast<double>(strength - destroyed - damaged) / strength : 0.0;
        int hit = static_cast<int>(active * hex_factor * defence_factor * exp_factor * combat_value * readiness + 0.7);
        hit = std::max(hit, 0);
        out_d = std::max(static_cast<int>(hit * 0.3), 0);
        out_g = std::max(static_cast<int>(hit * 0.7), 0);
        const int fit = strength - destroyed - damaged;
        // Losses are cut to the fit steps, damaged ones first. With 5 fit steps, 3 destroyed and 7
        // damaged become 3 and 2, while 6 and 14 become 5 and 0.
        if (out_d + out_g > fit) {
            out_g = fit - out_d;
            if (out_g < 1) {
                out_d = std::max(fit, 0);
                out_g = 0;
            }
        }
    });
    if (destroyed_out) *destroyed_out = out_d;
    if (damaged_out) *damaged_out = out_g;
}

namespace {

// Does nothing unless a prediction is on display, so combat_predict can call it freely on each
// refusal.
void clear_prediction() {
    if (!prediction_shown) return;
    const Unit* sel = game_state.selected_unit;
    // Put back while the pointer is tracked: the idle pass presents the screen.
    if (is_live_unit(sel))
        show_unit_gauges(sel, sel->experience, 0);
    else
        map_screen_port().mainscr_set_gauges(-1, -1, -1, 0);
    prediction_shown = 0;
}

// On a planet the upper unit is the target when it stands in front or is alone on the hex, unless
// it is the selected unit itself. Otherwise the lower one is taken, which may be null, so the
// caller has to test it.
Unit* predicted_target(const HexState& h, const Unit* selected, bool space) {
    if (space) return h.lower_unit;
    if (!h.lower_unit || (h.upper_unit && (h.hex_flags & HF_UPPER_FRONT))) {
        if (h.upper_unit && h.upper_unit != selected) return h.upper_unit;
    }
    return h.lower_unit;
}

} // namespace

const CursorShape* combat_predict(int hex) {
    if (game_state.flags & GF_DEBUG_3) return nullptr;
    if (!map_screen_port().main_screen_current()) return nullptr;
    MapRecord* map = current_map;
    if (!map || !map->hexes || map->view != current_view) return nullptr;
    if (hex < 0 || hex >= map->width * map->height) {
        report_exception(3582);
        return nullptr;
    }
    const bool space = map == &space_map;
    Unit* selected = game_state.selected_unit;
    const bool network_wait = (game_state.flags & GF_NETWORK) && !(game_state.flags2 & GF2_LOCAL_TURN);
    if (!is_local_human(game_query.whose_turn(map)) || network_wait || !is_live_unit(selected) ||
        !game_query.can_attack_hex(hex) || !game_query.subether_detected(hex, 1)) {
        clear_prediction();
        return nullptr;
    }
    // The fight is run anew only when no prediction is shown or the pointer has moved to another
    // hex; otherwise just the cursor is returned.
    if (!prediction_shown || hex != predicted_hex) {
        Unit* target = predicted_target(map->hexes[hex], selected, space);
        if (!is_live_unit(target)) {
            report_exception(249);
            return nullptr;
        }
        // The generator's state and counters are put back afterwards, so the shared sequence
        // does not see the prediction.
        const RandomSnapshot saved = random_save();
        // A seed made from the two hexes gives the same pair of hexes the same draws each time, so
        // the forecast does not flicker: hexes 12 and 34 give 1234. A sum of 0 is replaced by 1.
        const int seed = selected->hex * 100 + target->hex;
        seed_random(seed != 0 ? seed : 1);
        CombatResult scratch;
        // Only the fight is run, without combat_update, so its losses stay in the scratch result.
        combat_fight(selected, target, space ? 0 : 1, &scratch);
        random_restore(saved);
        // Damaged and destroyed steps are shown as one loss per side, limited to 0 to 10 for the
        // display.
        const int attacker_loss = std::clamp(scratch.damaged_total[0] + scratch.destroyed_total[0], 0, 10);
        const int defender_loss = std::clamp(scratch.damaged_total[1] + scratch.destroyed_total[1], 0, 10);
        map_screen_port().mainscr_set_combat_odds(attacker_loss, defender_loss, 0);
        predicted_hex = hex;
        prediction_shown = 1;
    }
    return space ? &space_attack_cursor : &ground_attack_cursor;
}

// Returns 1 when the fight took place, whatever its outcome. Either unit may have been removed by
// then, so the caller must check both before using them again.
int combat_attack(Unit* attacker, Unit* defender, int kind) {
    CombatResult result;
    if (!combat_fight(attacker, defender, kind, &result)) return 0;
    combat_result_hook(&result);
    combat_update(&result);
    return 1;
}
