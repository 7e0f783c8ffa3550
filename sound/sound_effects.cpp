/*
 * Picks a sound id for a game event and hands it to sound_effect at a fixed volume and pan. The
 * functions that choose an id only compute it and answer -1 when nothing fits, while those that
 * play a unit's sound first require audible, so units outside the shown view stay silent. Ids that
 * depend on race are a base plus twice the race's slot. Shots and ordinary explosions share the
 * rising combat_sound_priority, which sound_reset_priority must set back before a new combat.
 */
#include "sound/sound_effects.h"

#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "sound/sound_system.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/sound_files.h"
#include "world/unit_utils.h"

namespace {

// The level before sound_effect scales it by the sound volume setting: at 50 percent, 64 * 50 /
// 100 plays at 32.
constexpr int VOLUME = 64;
constexpr int PAN = 64;

bool effects_on() {
    return (game_state.flags & GF_SOUND_EFFECTS) && !(game_state.flags & GF_NO_SOUND);
}

// Effects are on and the unit stands in the map view shown now.
bool audible(const Unit* unit) {
    return effects_on() && unit && unit->view == current_view;
}

// Gives -1 for a missing unit or type and for a race outside 0 to 6, which also keeps the table
// index in range.
int race_slot(const Unit* unit) {
    const int race = unit && unit->type ? unit->type->race : -1;
    return race >= 0 && race < 7 ? race_sound_slot[race] : -1;
}

bool larger_ship_moving(int c) {
    return (c >= 0 && c <= 9) || c == 16 || (c >= 22 && c <= 25);
}
bool smaller_ship_moving(int c) {
    return (c >= 10 && c <= 14) || (c >= 17 && c <= 21);
}
// Differs from smaller_ship_moving by class 15, which has no move sound but explodes as a smaller
// ship.
bool smaller_ship_exploding(int c) {
    return (c >= 10 && c <= 15) || (c >= 17 && c <= 21);
}
// Class 7 is in neither this group nor foot_class, so ground_fire_sound tests it separately.
bool vehicle_class(int c) {
    return c == 0 || c == 2 || c == 3 || c == 4 || c == 9 || c == 11 || c == 13;
}
bool foot_class(int c) {
    return c == 1 || c == 5 || c == 6 || c == 8 || c == 10 || c == 12;
}

// The weapon sounds share one pattern: the counter rises, the race's sound plays, then its end
// is awaited.
void weapon_sound(Unit* unit, int first_id, int code) {
    if (!unit) return report_exception(code);
    if (!audible(unit)) return;
    ++combat_sound_priority;
    const int s = race_slot(unit);
    if (s < 0) return;
    // Two ids per slot let the weapons interleave: for slot 2, missiles (base 33) play 37 and
    // beams (base 34) play 38.
    sound_effect(first_id + 2 * s, VOLUME, PAN, 0, combat_sound_priority);
    sound_wait();
}

} // namespace

int unit_move_sound(const Unit* unit) {
    if (!unit || !unit->type) return -1;
    const UnitType& t = *unit->type;
    const int s = race_slot(unit);
    const int c = t.unit_class;
    if (t.ground) {
        // Skimmers are tested before the class, so their class does not matter. In slot 3 a
        // skimmer plays 55 and a vehicle 54.
        if (is_skimmer_type(&t)) return s < 0 ? -1 : 49 + 2 * s;
        if (vehicle_class(c)) return s < 0 ? -1 : 48 + 2 * s;
        if (!foot_class(c)) return -1;
        const MapRecord* map = unit->map;
        // last_hex is itself a valid index, hence the test with > and not >=.
        if (!map || !map->hexes || unit->hex < 0 || unit->hex > map->last_hex) {
            report_exception(3379);
            return -1;
        }
        const uint32_t f = map->hexes[unit->hex].hex_flags;
        // The first match wins: a hex with both forest and river sounds as forest.
        if (f & HF_FOREST) return 63;
        if (f & HF_RIVER) return 65;
        if (f & (HF_MOUNTAIN | HF_CRATER)) return 64;
        return 62;
    }
    if (s < 0) return -1;
    if (larger_ship_moving(c)) return 5 + 2 * s;
    if (smaller_ship_moving(c)) return 6 + 2 * s;
    return -1;
}

int explosion_sound(const Unit* unit) {
    if (!unit || !unit->type) return -1;
    const UnitType& t = *unit->type;
    if (t.ground) {
        if (is_skimmer_type(&t)) return 75;
        if (t.econ) return 76;
        if (foot_class(t.unit_class)) return 74;
        return 73;
    }
    const int s = race_slot(unit);
    if (s < 0) return -1;
    // For slot 2 this gives 24 for a smaller ship and 23 for any other.
    return smaller_ship_exploding(t.unit_class) ? 20 + 2 * s : 19 + 2 * s;
}

int ground_fire_sound(const Unit* firing, const Unit* target) {
    if (!firing || !firing->type) return -1;
    const int c = firing->type->unit_class;
    const bool at_skimmer = target && is_skimmer_type(target->type);
    // Must come before the vehicle test, which also includes class 9 and would give 66.
    if (c == 9) return 67;
    if (vehicle_class(c) || c == 7) return 66;
    if (foot_class(c)) return 68;
    if (c >= 23 && c <= 26) return at_skimmer ? 71 : 69;
    if (c == 27) return at_skimmer ? 71 : 70;
    if (c == 28) return 72;
    return -1;
}

void sound_click() {
    sound_effect(1, VOLUME, PAN, 1, 0);
}

void sound_dismiss() {
    sound_effect(83, VOLUME, PAN, 1, 50);
}

void sound_purchase() {
    // Only the buyer at this machine hears it: the local player in a network game, a human
    // player otherwise; never a computer player.
    const int player = game_query.whose_turn(current_map);
    if (!is_local_human(player)) return;
    sound_effect(47, VOLUME, PAN, 0, 0);
}

void sound_nuke() {
    sound_effect(89, VOLUME, PAN, 0, 50);
}

void sound_cut_off() {
    sound_stop_cut();
}

void sound_unit_move(Unit* unit) {
    if (!audible(unit)) return;
    const int id = unit_move_sound(unit);
    // The cut mark lets the next effect end this sound early, and 50 ranks it below combat sounds.
    if (id >= 0) sound_effect(id, VOLUME, PAN, 1, 50);
}

void sound_reset_priority() {
    // Starts above the 50 of other effects, so those give up their voice first when all are busy.
    combat_sound_priority = 60;
}

void sound_explosion(Unit* unit) {
    guarded(9249, "sound_explosion", [&] {
        if (!unit) return report_exception(3970);
        if (!audible(unit)) return;
        if (game_state.flags & GF_EXPLORING_ASTEROID) return sound_effect(87, VOLUME, PAN, 0, 50);
        ++combat_sound_priority;
        const int id = explosion_sound(unit);
        if (id >= 0) sound_effect(id, VOLUME, PAN, 0, combat_sound_priority);
    });
}

void sound_missile_fire(Unit* unit) {
    weapon_sound(unit, 33, 3971);
}

void sound_beam_fire(Unit* unit) {
    weapon_sound(unit, 34, 3972);
}

void sound_ground_fire(Unit* firing, Unit* target) {
    if (!firing) return report_exception(3973);
    if (!audible(firing)) return;
    // Must precede sound_effect, which may load the preferred bank chosen here. Without a target
    // the race is -1 and the earlier preference stays.
    sound_choose_bank(1, firing->type ? firing->type->race : -1, target && target->type ? target->type->race : -1);
    ++combat_sound_priority;
    const int id = ground_fire_sound(firing, target);
    if (id < 0) return;
    sound_effect(id, VOLUME, PAN, 0, combat_sound_priority);
    sound_wait();
}
