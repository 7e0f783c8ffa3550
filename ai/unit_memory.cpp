/*
 * Keeps goals, patrol plans and weak marks in the unit records and puts unit lists in order. Goals
 * and plans are small arrays worked by shifting, with the current entry in slot 0. Reordering
 * copies a list into a vector, splits it into groups and links the units anew. Plans draw on
 * waypoints and two counters shared by all units, and ai_search_plan has to fill a plan before
 * ai_rotate_plan can turn it.
 */
#include "ai/unit_memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ai/ai_common.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"

namespace {

constexpr int GOAL_SLOTS = 4;

// The kind is compared along with the class, so a ground and a space unit with the same class
// number stay apart.
bool matches(const Unit* u, int unit_class, int ground) {
    return ai_tagged(u) && u->type->unit_class == unit_class && (u->type->ground != 0) == (ground != 0);
}

// A snapshot of the list, so that relink can overwrite links without losing the units behind them.
std::vector<Unit*> list_of(Unit* first) {
    std::vector<Unit*> units;
    for (Unit* u = first; u; u = u->next_of_player)
        units.push_back(u);
    return units;
}

// The old first unit may now stand further back, so the returned one has to replace it wherever
// the start of the list is kept.
Unit* relink(const std::vector<Unit*>& units) {
    for (size_t i = 0; i < units.size(); ++i)
        units[i]->next_of_player = i + 1 < units.size() ? units[i + 1] : nullptr;
    return units.empty() ? nullptr : units.front();
}

} // namespace

// Returns the hex that was pushed, which for -1 is the unit's own. Slots 7, 5, -1, -1 become 9, 7,
// 5, -1 after a push of 9.
int ai_push_goal_hex(Unit* unit, int hex) {
    if (!unit) {
        report_exception(1919);
        return hex;
    }
    if (!ai_tagged(unit)) {
        report_exception(1918);
        return hex;
    }
    if (!unit->map) report_exception(3902);
    if (hex == -1) hex = unit->hex;
    if (unit->map && (hex < 0 || hex > unit->map->last_hex)) report_exception(1917);
    // Runs from the back; going forward would copy the old top into every slot.
    for (int i = GOAL_SLOTS - 1; i > 0; --i)
        unit->goal_hexes[i] = unit->goal_hexes[i - 1];
    unit->goal_hexes[0] = hex;
    return hex;
}

int ai_pop_goal_hex(Unit* unit) {
    if (!unit) {
        report_exception(1916);
        return -1;
    }
    if (!ai_tagged(unit)) {
        report_exception(1915);
        return -1;
    }
    const int top = unit->goal_hexes[0];
    for (int i = 0; i < GOAL_SLOTS - 1; ++i)
        unit->goal_hexes[i] = unit->goal_hexes[i + 1];
    // Without this the oldest goal would stay in the bottom slot and come up again on later pops.
    unit->goal_hexes[GOAL_SLOTS - 1] = -1;
    return top;
}

int ai_has_goal_hex(const Unit* unit) {
    return ai_tagged(unit) && unit->goal_hexes[0] >= 0 ? 1 : 0;
}

// With M for a match, the list M1 A M2 B L becomes A B L M1 M2. A list of one unit or none comes
// back as it was.
Unit* ai_bubble_to_bottom(Unit* first, int unit_class, int ground) {
    Unit* head = first;
    guarded(9154, "ai_bubble_to_bottom", [&] {
        const std::vector<Unit*> units = list_of(first);
        if (units.size() <= 1) return;
        std::vector<Unit*> kept, moved;
        for (size_t i = 0; i + 1 < units.size(); ++i)
            (matches(units[i], unit_class, ground) ? moved : kept).push_back(units[i]);
        kept.push_back(units.back());
        kept.insert(kept.end(), moved.begin(), moved.end());
        head = relink(kept);
        if (list_of(head).size() != units.size()) report_exception(1893);
    });
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    return head;
}

// With M for a match, the list M1 A M2 B M3 L becomes M3 M2 M1 A B L: later matches end up in
// reverse order, ahead of the leading run.
Unit* ai_bubble_to_top(Unit* first, int unit_class, int ground) {
    Unit* head = first;
    guarded(9155, "ai_bubble_to_top", [&] {
        const std::vector<Unit*> units = list_of(first);
        if (units.size() <= 1) return;
        std::vector<Unit*> front, rest;
        bool leading = true;
        for (size_t i = 0; i + 1 < units.size(); ++i) {
            const bool match = matches(units[i], unit_class, ground);
            if (leading && match) {
                rest.push_back(units[i]);
                continue;
            }
            leading = false;
            if (match)
                front.insert(front.begin(), units[i]);
            else
                rest.push_back(units[i]);
        }
        rest.push_back(units.back());
        front.insert(front.end(), rest.begin(), rest.end());
        head = relink(front);
    });
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
    return head;
}

int planet_hex_by_name(const char* name) {
    if (!name) return -1;
    // The second bound keeps the walk inside the table whatever planet_count says; planets without
    // a name are passed over before strcmp reads them.
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].name && std::strcmp(planets[i].name, name) == 0) return planets[i].space_hex;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Patrol plans

namespace {

constexpr int PLAN_SLOTS = 8;
constexpr int RECON_A = 13;
constexpr int RECON_B = 14;

// The waypoints of the space map as it is now. They are worked out again for every plan, so that
// a plan never uses the waypoints of an earlier war's map (after a load or on a map of another
// size); the same map always gives the same waypoints. On a map too small for three hexes of
// margin they are kept on the map.
void compute_waypoints() {
    const int w = space_map.width, h = space_map.height;
    const int cr[PLAN_SLOTS][2] = {
        {3, 3},         {w - 3, (h - 3) / 2}, {3, h - 3}, {(w - 3) / 2, 3},
        {w - 3, h - 3}, {3, (h - 3) / 2},     {w - 3, 3}, {(w - 3) / 2, h - 3},
    };
    for (int i = 0; i < PLAN_SLOTS; ++i) {
        const int column = std::clamp(cr[i][0], 0, std::max(w - 1, 0));
        const int row = std::clamp(cr[i][1], 0, std::max(h - 1, 0));
        // Hexes are numbered down each column: on a map 40 wide and 30 high, column 37, row 13 is
        // hex 37 * 30 + 13 = 1123.
        ai_patrol_waypoints[i] = column * h + row;
    }
}

} // namespace

int ai_patrol_reset() {
    // The waypoints are hexes of the space map the plans were made for.
    std::fill(std::begin(ai_patrol_waypoints), std::end(ai_patrol_waypoints), 0);
    ai_patrol_turn = 0;
    ai_recon_patrol_turn = 0;
    return 0;
}

int ai_has_plan(const Unit* unit) {
    return ai_tagged(unit) && unit->patrol_plan[0] > 0 ? 1 : 0;
}

// Returns 1 even when no plan was made, so only ai_has_plan tells whether the unit has one.
int ai_search_plan(Unit* unit) {
    if (!game_state.selected_unit) report_exception(1067);
    if (!ai_tagged(unit)) {
        report_exception(1069);
        return 1;
    }
    if (!unit->map) {
        report_exception(3899);
        return 1;
    }
    if (unit->map != &space_map) {
        report_exception(1848);
        return 1;
    }
    if (unit->hex < 0 || unit->hex > space_map.last_hex) {
        report_exception(1070);
        return 1;
    }
    guarded(9146, "ai_search_plan", [&] {
        compute_waypoints();
        const bool recon = unit->type->unit_class == RECON_A || unit->type->unit_class == RECON_B;
        int32_t& counter = recon ? ai_recon_patrol_turn : ai_patrol_turn;
        // Brings the counter into 0 to 7 even if it is negative: 10 gives 2, and -3 gives 5. A
        // start of 2 fills the plan with waypoints 2 to 7, then 0 and 1.
        const int start = ((counter % PLAN_SLOTS) + PLAN_SLOTS) % PLAN_SLOTS;
        for (int i = 0; i < PLAN_SLOTS; ++i) {
            unit->patrol_plan[i] = ai_patrol_waypoints[(start + i) % PLAN_SLOTS];
            if (unit->patrol_plan[i] < 0 || unit->patrol_plan[i] > space_map.last_hex)
                report_exception(recon ? 1847 : 1846);
        }
        ++counter;
    });
    return 1;
}

int ai_rotate_plan(Unit* unit) {
    if (!unit) {
        report_exception(1071);
        return 1;
    }
    if (!ai_tagged(unit)) {
        report_exception(1073);
        return 1;
    }
    if (!unit->map) report_exception(3900);
    // Saved first, because the shift overwrites slot 0.
    const int32_t first = unit->patrol_plan[0];
    for (int i = 0; i + 1 < PLAN_SLOTS; ++i)
        unit->patrol_plan[i] = unit->patrol_plan[i + 1];
    unit->patrol_plan[PLAN_SLOTS - 1] = first;
    return 1;
}

void ai_mark_weak_units(const AiUnitList& before, AiUnitList& now, size_t capacity) {
    if (before.empty()) return;
    if (now.empty()) {
        // The copy is cut to `capacity`, and units in it lose their marks as if they were in
        // sight.
        now.assign(before.begin(), before.begin() + static_cast<long>(std::min(before.size(), capacity)));
        for (const AiUnitRef& ref : now)
            if (Unit* u = ref.get()) u->unit_flags &= ~UF_WEAK;
        return;
    }
    for (const AiUnitRef& ref : now)
        if (Unit* u = ref.get()) u->unit_flags &= ~UF_WEAK;
    for (const AiUnitRef& ref : before) {
        Unit* u = ref.get();
        if (!u) continue;
        const bool in_sight = std::any_of(now.begin(), now.end(), [&](const AiUnitRef& r) { return r.get() == u; });
        // Strength 10 with 4 destroyed and 2 damaged leaves 4, which earns the mark; 6 left does
        // not, and a mark set earlier then stays.
        if (!in_sight && u->strength - u->destroyed - u->damaged <= 5) u->unit_flags |= UF_WEAK;
    }
}
