// The turn of a computer race on one of its planets at peace: every unit looks after itself, then
// takes up its post by class (militia at the cities and economic units, anti-aircraft at the
// military complexes, aircraft near the cities, line units in rings around the least guarded landing
// zone, which they keep free). Nothing is attacked and nothing is bought. When no line unit asks
// for more time, the computer leaves the planet's ground phase early.

#include <algorithm>
#include <vector>

#include "ai/checked_move.h"
#include "ai/guarded_move.h"
#include "ai/move_choices.h"
#include "ai/nearest.h"
#include "ai/placement.h"
#include "ai/planet_care.h"
#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "ai/unit_counts.h"
#include "ai/unit_memory.h"
#include "planetai/planet_war.h"
#include "rules/attack_display.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace planetai {

namespace {

constexpr int AFV = 0, HUNTER = 1, ASSAULT = 2, ARTILLERY = 3, MIL_ARTILLERY = 4, INFANTRY = 5, HEAVIES = 6;
constexpr int MIL_INFANTRY = 8, AA = 9, MOBILE_ARTILLERY = 11, RAIDERS = 12;
constexpr int MILITARY_COMPLEX = 21, FIGHTER_A = 25, FIGHTER_B = 26, TACTICAL_BOMBER = 27;
// Space classes are numbered apart from ground classes: 8 and 9 are also MIL_INFANTRY and AA
// above. These two therefore make sense only in counts taken on space_map.
constexpr int TRANSPORT_A = 8, TRANSPORT_B = 9; // space classes

// The state of one peacetime turn.
struct NotWarTurn {
    int race = 0;
    MapRecord* planet = nullptr;
    // Counted once before the walk. line_unit weighs one landing zone fewer than this.
    int lz_count = 0;
    // Raised in line_unit, which aircraft and anti-aircraft can also fall through to. If it is
    // still zero after the walk, the ground phase is left early.
    int more_time = 0;
};
// Replaced at the start of each turn and read by the role functions below instead of parameters.
// The planet stays null until the checks in ai_planet_notwar have passed.
NotWarTurn nw;

int dist(int a, int b) {
    return hex_distance(nw.planet, a, b);
}

bool artillery(int unit_class) {
    return unit_class == ARTILLERY || unit_class == MIL_ARTILLERY || unit_class == MOBILE_ARTILLERY;
}

// The candidate nearest h, moved to; true when one was found (the unit's turn then ends).
bool approach(Unit* unit, int h, int line) {
    // Starts as the unit's own hex. When the choice comes back equal to it no move is ordered, yet
    // the result is still true, so the caller ends the turn with the unit standing.
    int destination = unit->hex;
    if (!ai_move_closeto(unit, unit, h, &destination, ai_candidate_hexes, 2)) return false;
    if (destination != unit->hex) ai_guarded_move(unit, destination, __FILE__, line);
    return true;
}

// Tells whether a post is taken already, so that guards spread out: militia pass over a city with
// militia of their race near it, anti-aircraft a complex with AA near it.
bool own_near(int unit_class, int hex) {
    return ai_unit_near_hex(nw.planet, nw.race, unit_class, hex, 2) != 0;
}

// How a unit's turn ends: normally, or with the walk passing straight on (no closing line).
enum class End { normal, silent };

// Tries the stored goal first, then the cities without militia, then the nearest economic unit.
// Each stage is reached only when the one before gave no destination.
End militia(Unit* unit) {
    if (ai_has_goal_hex(unit)) {
        const int g = ai_top_goal_hex(unit);
        if (game_query.hex_same_or_adjacent(nw.planet, unit->hex, g)) {
            // At its goal the unit stays only while that goal still serves the city nearest to it.
            // Otherwise the goals are wiped and the search for a new post starts in the same turn.
            int c = -1;
            if (find_nearest_city(nw.race, unit->hex, &c) && game_query.hex_same_or_adjacent(nw.planet, unit->hex, c))
                return End::normal;
            ai_clear_goal_hexes(unit);
        } else if (approach(unit, g, __LINE__)) {
            return End::normal;
        }
    }
    // Cities are tried in list order, not by distance: the first one without militia that can be
    // approached wins.
    for (const City* city = nw.planet->cities; city; city = city->next_on_planet) {
        if (own_near(MIL_INFANTRY, city->hex) || own_near(MIL_ARTILLERY, city->hex)) continue;
        ai_push_goal_hex(unit, city->hex);
        if (approach(unit, ai_top_goal_hex(unit), __LINE__)) return End::normal;
    }
    // One time in four the unit stays where it is instead of moving on to an economic unit.
    if (ai_chance(0.25, "ai_planet_notwar militia idle")) return End::normal;
    int e = -1;
    if (!find_nearest_econ(nw.race, unit->hex, &e)) return End::normal;
    // Silent suppresses just the closing log line in the walk; the hook after the unit still runs.
    if (own_near(MIL_INFANTRY, e) || own_near(MIL_ARTILLERY, e)) return End::silent;
    approach(unit, e, __LINE__);
    return End::normal;
}

// The line units: rings around the least guarded landing zone, which they keep free.
End line_unit(Unit* unit) {
    ai_log(3, "ai - notwar 5 %d\n", unit->id);
    // A unit 3 to 8 hexes from any landing zone counts as posted, even when it stands 1 hex from
    // another one. Whoever gets past this loop is therefore at most 2 or at least 9 hexes from
    // every landing zone.
    for (const LandingZone* lz = unit->map->landing_zones; lz; lz = lz->next) {
        const int d = dist(unit->hex, lz->hex);
        if (d >= 3 && d <= 8) return End::normal;
    }
    // The planet's own list is put in order here, so the default choice and the weighing below
    // both depend on this call coming first.
    ai_sort_lz_by_distance(nw.planet, unit->hex);
    if (!nw.planet->landing_zones) {
        report_exception(1841);
        return End::normal;
    }
    ai_log(3, "ai - notwar 5.2\n");
    // Only the first count - 1 entries of the sorted list are weighed: the farthest landing zone is
    // never chosen unless it is the only one.
    const LandingZone* chosen = nw.planet->landing_zones;
    // The comparison is strict, so the earlier zone in the sorted list keeps a tie. With three
    // zones, counts of 2 and 1 choose the second and the third is not looked at. With a single
    // zone the loop does not run and the first entry stands.
    int best = 9999;
    int i = 0;
    for (const LandingZone* lz = nw.planet->landing_zones; lz && i < nw.lz_count - 1; lz = lz->next, ++i) {
        int power = 0;
        const int c = ai_cnt_units_nearby(unit->map, nw.race, -1, lz->hex, 6, &power);
        if (c < best) {
            best = c;
            chosen = lz;
        }
    }
    const int l = chosen->hex;
    const int unit_class = unit->type->unit_class;
    const bool guns = artillery(unit_class);
    // Keep the landing zone, its ring and the second ring (the third too for guns) free.
    int32_t first[6];
    game_query.hex_neighbours(l, first, nw.planet);
    AiHexList strike = {l};
    strike.insert(strike.end(), first, first + 6);
    ai_remove_hexes(strike, ai_candidate_hexes);
    // Each stage of the pruning stops as soon as nothing is left, because front() further down
    // needs at least one candidate.
    if (ai_candidate_hexes.empty()) return End::normal;
    // The neighbours of the first ring cover the second, and the neighbours of the second cover
    // the third. The nearest candidate left is thus 3 hexes from the landing zone, or 4 for guns.
    // Negative entries stand for no hex and cannot serve as a centre.
    for (int32_t n1 : first) {
        if (n1 < 0) continue;
        int32_t second[6];
        game_query.hex_neighbours(n1, second, nw.planet);
        ai_remove_hexes(AiHexList(second, second + 6), ai_candidate_hexes);
        if (ai_candidate_hexes.empty()) return End::normal;
        if (!guns) continue;
        for (int32_t n2 : second) {
            if (n2 < 0) continue;
            int32_t third[6];
            game_query.hex_neighbours(n2, third, nw.planet);
            ai_remove_hexes(AiHexList(third, third + 6), ai_candidate_hexes);
            if (ai_candidate_hexes.empty()) return End::normal;
        }
    }
    const int limit = guns ? 4 : 2;
    // A distant unit heads for the landing zone itself; as the hexes around it are no longer
    // candidates, it stops in the ring outside. A unit standing too close aims at the first
    // candidate in the order from its own hex, which takes it out of the kept area.
    int target = l;
    if (dist(unit->hex, l) <= limit) {
        ai_log(3, "ai - notwar 5.7\n");
        ai_order_hexes_from_unit(unit, ai_candidate_hexes);
        target = ai_candidate_hexes.front();
    }
    ai_log(3, "ai - notwar 5.8.1\n");
    int destination = unit->hex;
    if (ai_move_closeto(unit, unit, target, &destination, ai_candidate_hexes, 2)) {
        if (destination != unit->hex) ai_guarded_move(unit, destination, __FILE__, __LINE__);
        // Drawn whenever a destination was found, even if the unit already stands on it. One
        // success in the whole walk prevents the early end: with five such units the chance that
        // none succeeds is 0.8 to the fifth, about 0.33.
        if (ai_chance(0.2, "ai_planet_notwar more time")) ++nw.more_time;
    }
    ai_log(3, "ai - notwar 5.9\n");
    return End::normal;
}

// Within 5 hexes of any city on the planet, whoever owns it, the unit stays. Farther out it
// follows the line unit rules and can ask for more time as they do.
End air_unit(Unit* unit) {
    for (const City* city = nw.planet->cities; city; city = city->next_on_planet)
        if (dist(unit->hex, city->hex) <= 5) return End::normal;
    return line_unit(unit);
}

End anti_aircraft(Unit* unit) {
    if (nw.planet->military_complexes > 0) {
        bool next = true;
        if (ai_has_goal_hex(unit)) {
            const int g = ai_top_goal_hex(unit);
            if (game_query.hex_same_or_adjacent(nw.planet, unit->hex, g)) {
                // Being at the goal is not enough: a complex must still be near. If it is gone,
                // the goals are cleared and another complex is sought at once.
                if (own_near(MILITARY_COMPLEX, unit->hex)) return End::normal;
                ai_clear_goal_hexes(unit);
            } else if (approach(unit, g, __LINE__)) {
                return End::normal;
            }
        }
        if (next) {
            // Complexes are units themselves, so they are picked from the unit list. Their hexes
            // are copied out first, and the loop that orders moves then holds no pointer into that
            // list.
            std::vector<int> complexes;
            for (const Unit* u = nw.planet->units; u; u = u->next_on_map)
                if (ai_unit_on_map(u) && u->type->ground && u->type->unit_class == MILITARY_COMPLEX)
                    complexes.push_back(u->hex);
            for (int hex : complexes) {
                if (own_near(AA, hex)) continue;
                ai_push_goal_hex(unit, hex);
                if (approach(unit, hex, __LINE__)) return End::normal;
            }
        }
    }
    // Reached when no complex needs this unit or none can be approached. About one time in three
    // it stays; otherwise it tries the nearest economic unit and finally the rule for aircraft.
    if (ai_chance(0.35, "ai_planet_notwar aa idle")) return End::normal;
    int e = -1;
    if (find_nearest_econ(nw.race, unit->hex, &e) && approach(unit, e, __LINE__)) return End::normal;
    return air_unit(unit);
}

// Steps 5 to 24 of one unit; how its turn ended.
End play_unit(Unit* unit) {
    const int race = nw.race;
    if (unit->magic != UNIT_MAGIC) {
        report_exception(1864);
        return End::normal;
    }
    ai_log(3, "ai - notwar 0.2 %d\n", unit->id);
    if (unit->type->econ) return End::normal;
    bring_unit_to_front(unit);
    if (unit->map != current_map) report_exception(3939);
    ai_show_unit_selection(unit);
    // A unit that did not become the selected one does nothing more this turn, not even supply or
    // replacements.
    if (game_state.selected_unit != unit) return End::normal;
    if (unit->hex < 0 || !ai_unit_on_map(unit)) return End::normal;
    ai_log(3, "ai - notwar 0.7\n");
    if (game_state.log_level > 3 && debug_log) dump_unit(unit, debug_log);
    // Fills the shared candidate list that the skimmer resupply, approach and line_unit read. It
    // must be rebuilt for each unit, since line_unit strips hexes from it in place.
    ai_refresh_unit_candidates(unit, __FILE__, __LINE__);
    const UnitType& t = *unit->type;
    // A hex index runs down the columns: with a height of 20, hex 47 is column 2, row 7. The max
    // keeps a height of zero from dividing.
    ai_log(3, "ai - notwar 1\t Unit is %s %s at [%d,%d]\n", race_name(t.race), ground_class_name(t.unit_class),
           unit->hex / std::max(nw.planet->height, 1), unit->hex % std::max(nw.planet->height, 1));
    // Strength that is neither destroyed nor damaged: 10 with 3 destroyed and 3 damaged leaves 4,
    // just weak enough for the test below. The ammunition test also asks for less than the
    // maximum, so a full unit whose type carries only 2 does not count as short.
    const int left = unit->strength - unit->destroyed - unit->damaged;
    if ((unit->unit_flags & UF_UPPER) && ((unit->ammo <= 2 && unit->ammo < t.max_ammo) || left <= 4) &&
        resupply_skimmer(unit, ai_candidate_hexes) == 1)
        return End::normal;
    ai_log(3, "ai - notwar 1.2\n");
    // Missing fuel or ammunition ends the turn here in every case, and next to an enemy the unit
    // does neither action. Damage alone does not lead here. An undamaged unit is supplied whatever
    // the draw says.
    if (unit->fuel < t.max_fuel || unit->ammo < t.max_ammo) {
        if (ai_enemy_adjacent(unit)) return End::normal;
        if (ai_chance(0.66, "ai_repair_or_supply") && unit->damaged > 0) {
            AiDrawScope scope("repair_unit");
            unit_actions.repair_unit(unit);
        } else {
            AiDrawScope scope("supply_unit");
            unit_actions.supply_unit(unit, 0, 0);
        }
        return End::normal;
    }
    ai_log(3, "ai - notwar 1.2\n");
    if (unit->destroyed > 0) {
        ai_log(3, "ai - notwar 1.4 %d\n", unit->destroyed);
        // Every chance of the skill level is drawn, whatever the one before gave.
        int elite = ai_chance(0.4, "elite_replacements");
        if (game_state.ai_skill == 3 && ai_chance(0.5, "elite_replacements")) elite = 1;
        if (game_state.ai_skill == 4 && ai_chance(0.6, "elite_replacements")) elite = 1;
        trace_line(__FILE__, __LINE__);
        AiDrawScope scope("replacements");
        // Only a positive result uses up the turn; otherwise the unit goes on to its post with its
        // losses.
        if (unit_actions.replacements(unit, elite) > 0) return End::normal;
    }
    if (!(unit = live())) return End::normal;
    if (game_state.ai_skill == 0 && ai_chance(0.08, "idle")) return End::normal;
    if (game_state.ai_skill == 1 && ai_chance(0.04, "idle")) return End::normal;
    ai_log(3, "ai - notwar 2\n");
    if (ai_candidate_hexes.empty()) return End::normal;
    ai_log(3, "ai - notwar 2.9.0\n");
    int lz = -1;
    // Any unit closer than 5 hexes to the nearest landing zone stays put unless a transport of its
    // race is near the planet in space. So line_unit clears a landing zone only when a transport
    // is there to use it.
    if (find_nearest_lz(unit->hex, &lz) && dist(unit->hex, lz) < 5) {
        int power = 0;
        const bool transport =
            ai_cnt_units_nearby(&space_map, race, TRANSPORT_A, nw.planet->space_hex, 2, &power) > 0 ||
            ai_cnt_units_nearby(&space_map, race, TRANSPORT_B, nw.planet->space_hex, 2, &power) > 0;
        if (!transport) return End::normal;
    }
    ai_log(3, "ai - notwar 2.9.0.1\n");
    switch (t.unit_class) {
    case MIL_ARTILLERY:
    case MIL_INFANTRY:
        return militia(unit);
    case AA:
        return anti_aircraft(unit);
    case FIGHTER_A:
    case FIGHTER_B:
    case TACTICAL_BOMBER:
        return air_unit(unit);
    case AFV:
    case HUNTER:
    case ASSAULT:
    case ARTILLERY:
    case INFANTRY:
    case HEAVIES:
    case MOBILE_ARTILLERY:
    case RAIDERS:
        return line_unit(unit);
    default:
        return End::normal;
    }
}

} // namespace

// A slot of -1 is empty. Every slot is wiped, so no older goal can come up again.
void ai_clear_goal_hexes(Unit* unit) {
    if (!unit) return;
    for (int32_t& g : unit->goal_hexes)
        g = -1;
}

// Slot 0 is the top. Hex 0 is a valid goal, hence the test for 0 or more; a null unit gives -1
// just like an empty slot.
int ai_top_goal_hex(const Unit* unit) {
    return unit && unit->goal_hexes[0] >= 0 ? unit->goal_hexes[0] : -1;
}

void ai_planet_notwar(int race) {
    if (!check_player_unit_lists()) report_exception(1861);
    Player* player = player_of_race(race);
    if (!player || player->race != race) report_exception(1831);
    ai_log(1, "\n\nEnter ai_planet_notwar ++++++++++\n");
    ai_candidate_hexes.clear();
    nw = NotWarTurn{};
    nw.race = race;
    // The wartime state is set up as well, because the walk keeps the acting unit in pw.self.
    pw = PlanetWarTurn{};
    pw.race = race;
    // A return inside leaves only this block: the exit line below is still logged, while the early
    // end of the phase is skipped.
    [&] {
        if (game_state.game_over_flag) return;
        MapRecord* planet = current_map;
        if (planet == &space_map) return report_exception(1858);
        if (!planet) return report_exception(1857);
        if (planet->magic != MAP_MAGIC) return report_exception(1833);
        if (planet->planet_flags & PF_AT_WAR) report_exception(1830);
        ai_log(3, "      ai_planet_notwar %d %d  %d %s  %d %s\n", planet->planet_flags & PF_AT_WAR ? 1 : 0,
               planet->invader_race, planet->owner_race, race_name(planet->owner_race), race, race_name(race));
        if (planet->invader_race != -1) report_exception(1827);
        if (planet->owner_race != race) report_exception(1828);
        nw.planet = planet;
        pw.planet = planet;
        for (const LandingZone* lz = planet->landing_zones; lz; lz = lz->next)
            ++nw.lz_count;
        // The units are taken by id before the walk: a unit lost to a hazard is passed over.
        std::vector<AiUnitRef> units;
        for (Unit* u = planet->units; u; u = u->next_on_map)
            units.emplace_back(u);
        for (const AiUnitRef& ref : units) {
            Unit* unit = ref.get();
            if (!unit || unit->map != planet || !unit->type) continue;
            if (unit->type->race != race) {
                // A foreign unit on a planet at peace is a fault of the war state: reported, and
                // written out in full only when the trace asks for units.
                if (game_state.log_level > 3 && debug_log) dump_unit(unit, debug_log);
                report_exception(1849);
                continue;
            }
            if (game_state.game_over_flag) break;
            trace_time(__FILE__, __LINE__);
            yield_and_animate();
            ai_log(3, "\n ************************** \n\nai_planet_notwar 0.1 %d %d %d\n", planet->war_turns,
                   planet->turn_counter, planet->index);
            // Preset to normal, so the closing line is also logged when play_unit does not get as
            // far as returning a result.
            End end = End::normal;
            pw.self = AiUnitRef(unit);
            guarded(9334, "ai-planet-notwar", [&] { end = play_unit(unit); });
            pw.self = AiUnitRef();
            if (end == End::normal) ai_log(3, "ai - notwar 10.0 %d %d %d\n", ref.id, 0, nw.more_time);
            if (after_notwar_unit_hook) after_notwar_unit_hook();
        }
        if (nw.more_time == 0) ai_ending_early();
    }();
    ai_log(1, "Exit ai_planet_notwar %d ++++++++++\n", nw.more_time);
}

} // namespace planetai
