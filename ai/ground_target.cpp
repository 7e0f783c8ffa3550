// The target choice on a planet. Each race has, for each attacker class, an ordered list of
// preferred target classes, tried ring by ring (distance 1 first, then within 2, and so on), so that
// a nearer target of a later class beats a farther one of an earlier class; the Xritra lists carry
// chance gates drawn anew at every ring. When no list succeeds the weakest unit in reach is taken;
// Hressa instead tries artillery and then the costliest unit in reach. As in space, a unit of a race
// the attacker is not at war with is never chosen.
#include <algorithm>
#include <initializer_list>

#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int VEVOZOR = 0, DRAGONIAN = 1, FLEET = 2, HRESSA = 3, VIDIZIV = 4, SCHLEINEL = 5, XRITRA = 6;
// Start value for the smallest remaining strength. A fallback search that still holds it has found
// nothing, so a unit with 999 or more left would not be picked there.
constexpr int NONE = 999;
constexpr int SPECIAL = 29;

// One entry of a class list: a class (-1: any economic unit), tested only when the gate (a chance
// drawn at every ring; 0 for none) succeeds.
struct Entry {
    // At 0 the random draw is skipped altogether, so the entry is tested on every ring.
    double gate;
    int unit_class;
    // Both constructors are left implicit so that a list can mix plain classes with gated pairs,
    // as in {{0.1, 21}, 0, 2}.
    Entry(int c) : gate(0.0), unit_class(c) {}
    Entry(double g, int c) : gate(g), unit_class(c) {}
};
using List = std::initializer_list<Entry>;

// Strength neither destroyed nor damaged: 10 with 3 destroyed and 2 damaged leaves 5. Both
// fallbacks rank units by this number.
int remaining(const Unit* u) {
    return u->strength - u->destroyed - u->damaged;
}

// Holds one target search. The unit list is kept by reference and index points at the caller's
// result, so the object must not outlive the call that builds it.
struct Ground {
    Unit* attacker;
    int bound;
    const AiUnitList& units;
    int* index;

    bool class_test(int c, int reach) const { return can_attack(attacker, reach, c, units, index) != 0; }
    bool weak_test() const { return ai_find_weakest_unit(attacker, bound, 3, units, index) != 0; }
    // Rings are the outer loop and classes the inner one. With {0, 2} and rings 1 to 2 the tests
    // run class 0 within 1, class 2 within 1, class 0 within 2, class 2 within 2. The first
    // success ends the search; a start above the last ring tests nothing and gives false.
    bool ring_search(List list, int from, int upto) const {
        for (int r = from; r <= upto; ++r)
            for (const Entry& e : list) {
                // A gate is drawn once per ring, so a longer reach gives an entry more chances:
                // 0.25 over three rings opens at least once in about 58 percent of searches.
                if (e.gate > 0.0 && !ai_chance(e.gate, "ground target gate")) continue;
                if (class_test(e.unit_class, r)) return true;
            }
        return false;
    }
    // Starting at 0 adds a round for the attacker's own hex, which the fighter and bomber lists
    // ask for.
    bool ring(List list, int from = 1) const { return ring_search(list, from, bound); }

    // A live unit of a race at war with the attacker's, on its map, within the bound.
    Unit* within(size_t i) const {
        Unit* t = units[i].get();
        // The map must match before the distance is taken, because hex numbers can only be
        // compared within one map.
        if (!t || !ai_unit_on_map(t) || t->map != attacker->map) return nullptr;
        if (!races_hostile(attacker->type->race, t->type->race)) return nullptr;
        return hex_distance(attacker->map, attacker->hex, t->hex) <= bound ? t : nullptr;
    }
    // Units flagged as upper layer count only for an attacker whose type has an air attack.
    bool layer_ok(const Unit* t) const { return !(t->unit_flags & UF_UPPER) || attacker->type->air_attack != 0; }

    // Keeps the unit with the least strength left. The comparison is strict, so on a tie the
    // earlier unit stays: 5, 3, 3 picks the second. The index is written only on an improvement
    // and stays untouched when nothing qualifies.
    bool fallback() const {
        int best = NONE;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = within(i);
            if (!t || !layer_ok(t)) continue;
            if (remaining(t) < best) {
                best = remaining(t);
                *index = static_cast<int>(i);
            }
        }
        return best != NONE;
    }
    // After classes 3 and 4, works in two passes: the first finds the highest cost in reach, the
    // second the weakest unit at exactly that cost. Costs 40, 60, 60 with 4, 7, 5 left choose the
    // third unit.
    bool hressa_fallback() const {
        ai_log(4, "ai_who_to_attack_ground 2.0\n");
        if (class_test(3, bound) || class_test(4, bound)) return true;
        ai_log(4, "ai_who_to_attack_ground 2.2\n");
        int highest = 0;
        for (size_t i = 0; i < units.size(); ++i)
            if (Unit* t = within(i); t && layer_ok(t)) highest = std::max(highest, t->type->cost);
        // Covers both an empty reach and one where no unit costs more than 0; neither gives a
        // target.
        if (highest <= 0) return false;
        ai_log(4, "ai_who_to_attack_ground 2.3\n");
        int best = NONE + 1;
        bool taken = false;
        for (size_t i = 0; i < units.size(); ++i) {
            Unit* t = within(i);
            if (!t) continue;
            ai_log(4, "ai_who_to_attack_ground 2.4 %d %d %d\n", static_cast<int>(i), t->type->cost, highest);
            if (t->type->cost != highest) continue;
            ai_log(4, "ai_who_to_attack_ground 2.5 %d %d\n", highest, remaining(t));
            if (remaining(t) < best) {
                best = remaining(t);
                *index = static_cast<int>(i);
                taken = true;
            }
        }
        return taken;
    }
};

bool fighter(const Ground& g, int race) {
    // Tested over the whole bound at once, so for these two races a distant class 21 unit comes
    // before a nearer one of another class.
    if ((race == DRAGONIAN || race == XRITRA) && g.class_test(21, g.bound)) return true;
    switch (race) {
    case VEVOZOR:
        // The second list starts only after the first has failed on every ring, so a far unit of
        // the first list beats a near one of class 5, 6 or 8.
        if (g.ring({21, 22, 25, 26, 19, 28, 27, 24, 23}, 0) || g.ring({5, 6, 8}, 0)) return true;
        return g.class_test(-1, g.bound + 1) || g.fallback();
    case DRAGONIAN:
        return g.ring({26, 25, 27, 21, 28, 22, 24, 23, 18}, 0) || g.ring({5, 6, 8, -1}, 0) || g.fallback();
    case FLEET:
        return g.ring({21, 26, 25, 22, 28, 27, 19, 24, 23}, 0) || g.ring({5, 6, 8, -1}, 0) || g.fallback();
    case HRESSA:
        return g.ring({25, 26, 28, 22, 21, 18, 3, 27, 24, 23}, 0) || g.ring({5, 6, 8}, 0) || g.hressa_fallback();
    case VIDIZIV:
        return g.ring({25, 26, 22, 21, 28, 27, -1, 24, 23}, 0) || g.ring({5, 6, 8}, 0) || g.fallback();
    case SCHLEINEL:
        return g.ring({21, 25, 26, 14, 15, 16, 17, 22, 28, 27, 24, 23}, 0) || g.ring({5, 6, 8, -1}, 0) || g.fallback();
    default:
        return g.ring({14, 15, 16, 17, 26, 25, 28, 27, 22, -1, 24, 23}, 0) || g.ring({5, 6, 8}, 0) || g.fallback();
    }
}

bool bomber(const Ground& g, int race) {
    if ((race == DRAGONIAN || race == SCHLEINEL || race == XRITRA) && g.class_test(21, g.bound)) return true;
    // The entry function skips this test for Hressa, so for its bombers this is the first time it
    // runs.
    if (g.weak_test()) return true;
    bool found = false;
    switch (race) {
    case VEVOZOR:
        found = g.ring({21, 22, 3, 0, 19, 2, 1, 9, -1}, 0);
        break;
    case DRAGONIAN:
        found = g.ring({2, 21, 3, 22, 0, 18, 1, 9, -1}, 0);
        break;
    case FLEET:
        found = g.ring({21, 3, 0, 22, 2, 1, 19, 9, -1}, 0);
        break;
    case HRESSA:
        found = g.ring({22, 21, 9, 3, 0, 18, 2, 1, -1}, 0);
        break;
    case VIDIZIV:
        found = g.ring({3, 0, 21, 22, -1, 2, 1, 9}, 0);
        break;
    case SCHLEINEL:
        found = g.ring({21, 3, 14, 15, 16, 17, 0, 2, 1, 9, 22, -1}, 0);
        break;
    default:
        found = g.ring({14, 15, 16, 17, 5, 6, 22, 8, 3, 0, 2, 1, 9, -1}, 0);
        break;
    }
    // The fallback may run only when the list failed, since it would overwrite the index of a
    // target already found.
    return found || (race == HRESSA ? g.hressa_fallback() : g.fallback());
}

// The class step; false when the class chooses nothing.
bool by_class(const Ground& g, int race) {
    const int c = g.attacker->type->unit_class;
    const bool h = race == HRESSA;
    auto line = [&](const char* text) {
        if (!h) ai_log(4, "%s", text);
    };
    auto end = [&](bool found) { return found || (h ? g.hressa_fallback() : g.fallback()); };
    // Returning here, as for 23, 24 and 28 below, bypasses the fallback too. Such attackers get a
    // target only from the weak test made before this step.
    if (c >= 14 && c <= 22) {
        line("ai_who_to_attack_ground 1.1\n");
        return false;
    }
    if (c == 23 || c == 24) {
        line("ai_who_to_attack_ground 1.8\n");
        return false;
    }
    if (c == 28) return false;
    if (c == 25 || c == 26) {
        ai_log(4, "ai_who_to_attack_ground 1.7\n");
        return fighter(g, race);
    }
    if (c == 27) return bomber(g, race);
    switch (c) {
    case 0:
        line("ai_who_to_attack_ground 1.3\n");
        if (race == XRITRA) return end(g.ring({{0.1, 21}, {0.25, 22}, 0, 2, 1, 3, 9}));
        if (race == VEVOZOR || race == DRAGONIAN || race == FLEET) return end(g.ring({0, 2, 1, 3, 9}));
        return end(g.ring({0, 2, 1, 3, 9, 22}));
    case 1:
        line("ai_who_to_attack_ground 1.4\n");
        if (race == XRITRA) return end(g.ring({{0.15, -1}, 0, 1, 2, 3, 11, 9, 5, 6, 8}));
        return end(g.ring({0, 1, 2, 3, 11, 9, 5, 6, 8}));
    case 2:
        line("ai_who_to_attack_ground 1.5\n");
        if (race == VEVOZOR) return end(g.ring({5, 6, 8, 9, 2, -1, 1, 0}));
        if (race == XRITRA) return end(g.ring({{0.1, 21}, {0.25, 22}, 5, 6, 8, 9, 2, -1, 1, 0}));
        return end(g.ring({5, 6, 8, 9, 2, 22, -1, 1, 0}));
    case 3:
    case 4:
    case 11:
        line("ai_who_to_attack_ground 1.6\n");
        // The economic entry stands twice: the gate sometimes moves it to the front, and the plain
        // one later still tests it on each ring that gets that far.
        if (race == XRITRA) return end(g.ring({{0.25, 22}, {0.15, -1}, 3, 11, 4, 2, 6, -1, 5, 0, 1}));
        return end(g.ring({3, 11, 4, 2, 6, 5, 22, -1, 0, 1}));
    case 5:
    case 8:
        if (race == XRITRA) return end(g.ring({{0.05, -1}, 3, 11, 4, 9, 5, 6, 2, 1, 0, 22, -1}));
        if (race == HRESSA || race == SCHLEINEL) return end(g.ring({3, 11, 4, 9, 5, 6, 2, 1, 0, -1}));
        return end(g.ring({3, 11, 4, 9, 5, 6, 2, 1, 0, 22, -1}));
    case 6:
        if (race == XRITRA) return end(g.ring({{0.07, 21}, 3, 11, 4, 5, 6, 22, -1, 8, 9, 2, 1, 0}));
        if (race == DRAGONIAN || race == HRESSA) return end(g.ring({3, 11, 4, 5, 6, 8, 9, 2, 1, 0, -1}));
        return end(g.ring({3, 11, 4, 5, 6, 8, 9, 2, 1, 0, 22, -1}));
    case SPECIAL:
        if (h) return end(g.ring({0, 1, 2, 3, 11, 9, 5, 6, 8}));
        if (race == VEVOZOR) return end(g.ring_search({22, -1}, 1, g.attacker->type->range));
        // These rings run to the type's full range even if a shorter reach was asked for, while
        // the fallback keeps to the bound. With range 3 and reach 1, rings 1 to 3 are searched but
        // the fallback looks only within 1.
        return end(g.ring_search({-1}, 1, g.attacker->type->range));
    default:
        // Mine Fields, AA, Engineers, Raiders, Death Blossoms and the classes above.
        line("ai_who_to_attack_ground 1.9\n");
        return end(false);
    }
}

} // namespace

// Callers must check the return value before using the index: it is set to 0 at the start, and 0
// is also a valid position in the list.
int ai_who_to_attack_ground(int race, Unit* attacker, int reach, const AiUnitList& units, int* index) {
    if (!game_state.selected_unit) report_exception(1042);
    if (!current_view) report_exception(1043);
    if (!is_race(race)) report_exception(1044);
    int scratch = 0;
    // Lets a caller pass null when it only wants to know whether there is a target.
    if (!index) index = &scratch;
    *index = 0;
    if (!ai_tagged(attacker)) {
        report_exception(1045);
        return 0;
    }
    if (!attacker->map) {
        report_exception(3874);
        return 0;
    }
    if (attacker->hex < 0 || attacker->hex > attacker->map->last_hex) {
        report_exception(1046);
        return 0;
    }
    // A race outside 0..6 is given the Xritra lists.
    const int lists = is_race(race) ? race : XRITRA;
    // Used only to log the hex as column and row, and kept at 1 or more because it divides: hex 37
    // at height 10 prints [3,7].
    const int height = std::max(attacker->map->height, 1);
    // The entry line's last number is the reach asked for.
    ai_log(1, "ai_who_to_attack_ground %s %s [%d,%d] d = %d\n",
           is_race(attacker->type->race) ? race_names[attacker->type->race] : "?",
           ground_class_name(attacker->type->unit_class), attacker->hex / height, attacker->hex % height, reach);
    bool result = false;
    if (!units.empty()) {
        // The shorter of range and reach applies: range 2 with reach 5 searches within 2.
        const Ground g{attacker, std::min(attacker->type->range, reach), units, index};
        ai_log(4, "ai_who_to_attack_ground 1.0\n");
        if (lists != HRESSA && attacker->type->unit_class != SPECIAL && g.weak_test())
            result = true;
        else
            result = by_class(g, lists);
    }
    ai_log(1, "ai_who_to_attack_ground 9.0 %d\n", result ? 1 : 0);
    return result ? 1 : 0;
}
