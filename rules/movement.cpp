// Movement: hex costs, the occupancy and zone-of-control bits, the reachable-hex search and the
// selection entry points.
#include "rules/movement.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "shell/diagnostics.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

bool map_holds_hex(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex && hex < MAX_HEXES;
}

bool race_explored(const HexState& h, int race) {
    return race >= 0 && race < 32 && (h.explored >> race) & 1u;
}

void highlight_hex(int hex) {
    if (hex < 0 || hex >= MAX_HEXES) {
        report_exception(99);
        return;
    }
    if (highlight_count >= MAX_HEXES) {
        report_exception(100);
        return;
    }
    if (highlight_view) set_cell_highlighted(highlight_view, hex, 1);
    move_cells[hex].cell_flags |= MC_HIGHLIGHTED;
    move_cells_in_use = std::max(move_cells_in_use, hex + 1);
    highlight_hexes[highlight_count++] = hex;
}

// The search's pending stack. It keeps its storage between searches.
std::vector<int16_t>& pending_stack() {
    static std::vector<int16_t> stack = [] {
        std::vector<int16_t> s;
        s.reserve(4 * MOVE_STACK_REPORT_SIZE);
        return s;
    }();
    return stack;
}

// What the search needs of a hex, worked out the first time the search meets it: whether the unit
// may enter it, whether it goes on from it, whether it may stop there, and what entering it costs.
// None of that changes during one search (the table's occupancy and zone bits are set before it,
// the hex's terrain and exploration stay), while the search relaxes a hex from several neighbours
// and expands it again at each cheaper cost. The record also mirrors the hex's cost in the work
// table (0 where the hex is never entered, so that no sum is below it): a relaxation that changes
// nothing, most of them, reads two bytes and nothing else.
constexpr uint8_t SH_REFUSED = 0x1;   // never entered
constexpr uint8_t SH_HALTS = 0x2;     // entered, but the search does not go on from it
constexpr uint8_t SH_PASS_ONLY = 0x4; // may be passed but not stopped on: not highlighted
// A pending hex the search will not go on from carries this bit (hexes stay below it).
constexpr int PENDING_HALTS = 0x4000;
static_assert(MAX_HEXES <= PENDING_HALTS);
// What every relaxation reads, two bytes a hex so that the hexes a search works over stay in the
// first-level cache; a cost of entering of 0 marks a hex not met yet (every known hex costs 1 or more).
struct SearchHex {
    uint8_t best = 0; // the work table's cost of the hex; 0 for a refused hex
    uint8_t cost = 0; // movement points of entering, at most 255 (the sums saturate there)
};
// What a relaxation that lowers a cost reads besides.
struct SearchHexMore {
    uint8_t kind = 0;
    uint8_t fuel = 0; // fuel of entering, at most 255
};
// Every record of `search_hexes` is zero between searches; a search clears the records it filled in
// (listed in `search_touched`) before it returns and before it serves messages, when a search
// started by a message may use the records and the world may change. `search_more` is read only
// where `search_hexes` is filled in.
SearchHex search_hexes[MAX_HEXES];
SearchHexMore search_more[MAX_HEXES];
std::vector<int16_t>& search_touched() {
    static std::vector<int16_t> touched = [] {
        std::vector<int16_t> t;
        t.reserve(MAX_HEXES);
        return t;
    }();
    return touched;
}
void forget_search_hexes() {
    std::vector<int16_t>& touched = search_touched();
    for (const int16_t h : touched)
        search_hexes[h] = SearchHex{};
    touched.clear();
}
// Runs its work when the scope ends, however it ends.
template <typename Work> struct AtScopeEnd {
    Work work;
    explicit AtScopeEnd(Work w) : work(std::move(w)) {}
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;
    ~AtScopeEnd() { work(); }
};

// Column of a hex without a division: hex * ceil(2^32 / height) >> 32 is exact for every hex and
// height of a map (both below 2^16).
struct ColumnOf {
    uint64_t multiplier;
    explicit ColumnOf(int height) : multiplier((uint64_t{1} << 32) / static_cast<uint64_t>(height) + 1) {}
    int operator()(int hex) const { return static_cast<int>((static_cast<uint64_t>(hex) * multiplier) >> 32); }
};

constexpr uint32_t SEARCH_YIELD_SPACING_MS = 1;

// The reachable-hex search from the unit's hex over the filled table: last in, first out, a hex
// expanded again each time a cheaper cost is found for it, neighbours in slot order. `KeepCost`:
// the cost of entering a hex is asked once per hex and kept (otherwise at each relaxation).
template <bool KeepCost> void search_moves_with(Unit* u) {
    const MapRecord* map = u->map;
    const bool skimmer = unit_is_skimmer(u);
    const bool ground = u->type->ground != 0;
    const int race = u->type->race;
    const int allowance = u->type->movement;
    // Moves and fuel compare as 8-bit values; a unit that has none left reaches nothing.
    const int left = std::clamp(allowance - u->moves_used, 0, 255);
    const int fuel_limit = std::clamp(u->fuel, 0, 255);
    const bool examine = game_state.flags2 & GF2_FROM_EXAMINE;
    const bool yield = (game_state.flags & GF_NETWORK) && !(game_state.flags2 & GF2_LOCAL_TURN);
    const int start = u->hex;
    const int width = map->width, height = map->height;
    // Every hex the search touches indexes the work table too.
    const int last_hex = std::min(map->last_hex, MAX_HEXES - 1);
    if (height <= 0) return;
    move_cells_in_use = std::max(move_cells_in_use, last_hex + 1);
    const HexState* hexes = map->hexes;
    const AtScopeEnd forget_on_return([] { forget_search_hexes(); });
    forget_search_hexes();

    // The planning cost of entering n, as the sums use it: saturated at 255 (255 never replaces
    // anything below, as any larger cost would not).
    auto cost_now = [&](int n, int& fuel) {
        int f = 0;
        int mc = hex_move_cost(u, n, &f, 0);
        if (examine) mc = FUEL_COST_IMPASSABLE;
        fuel = std::clamp(f, 0, 255);
        return std::clamp(mc, 0, 255);
    };

    const ColumnOf column_of(height);
    const uint32_t refused_here =
        skimmer ? MC_UPPER_TAKEN | MC_ENEMY_UPPER : MC_LOWER_TAKEN | MC_ENEMY_LOWER | MC_BLOCKED;
    std::vector<int16_t>& touched = search_touched();
    // The first meeting with a hex (kept out of the loop's fast path). As every relaxation of a hex
    // that may be entered does, it marks the hex considered in the work table.
    auto describe_first = [&](int n) __attribute__((noinline)) {
        SearchHex& e = search_hexes[n];
        touched.push_back(static_cast<int16_t>(n));
        MoveCell& m = move_cells[n];
        const uint32_t f = m.cell_flags;
        const uint32_t hf = hexes[n].hex_flags;
        uint8_t kind = 0;
        if ((f & MC_START) || (f & refused_here) == refused_here ||
            (!ground && (hf & HF_PLANET) && race_explored(hexes[n], race)) ||
            (ground && !skimmer && ((hf & HF_LAKE) || (f & MC_ECONOMIC))) || (ground && (hf & HF_LANDING_ZONE)))
            kind |= SH_REFUSED;
        if (skimmer ? ((f & MC_ENEMY_UPPER) && (f & MC_UPPER_TAKEN)) || ((f & MC_ZOC_UPPER) && (f & MC_ZOC))
                    : ((f & MC_BLOCKED) && (f & MC_ENEMY_LOWER) && (f & MC_LOWER_TAKEN)) ||
                          ((f & MC_ZOC_KNOWN) && (f & MC_ZOC_LOWER) && (f & MC_ZOC)))
            kind |= SH_HALTS;
        if (skimmer ? (f & MC_UPPER_TAKEN) : (f & MC_LOWER_TAKEN) && (f & MC_BLOCKED)) kind |= SH_PASS_ONLY;
        search_more[n].kind = kind;
        if (kind & SH_REFUSED) {
            e.best = 0;
            e.cost = 255;
            return;
        }
        if (m.cost == 0) m.cost = 255;
        e.best = m.cost;
        e.cost = 255; // known; the cost itself only where it is kept
        if (KeepCost) {
            // hex_move_cost never answers 0 (no hex is free), so the cost is also the mark.
            int fuel = 0;
            e.cost = static_cast<uint8_t>(std::max(cost_now(n, fuel), 1));
            search_more[n].fuel = static_cast<uint8_t>(fuel);
        }
    };
    // The stack lives in `pending`; while the search runs its entries are stack[0, top) and the
    // vector is held at its full capacity. It is given back at its true size before each yield and
    // at the end, as a search started by a message uses it too.
    std::vector<int16_t>& pending = pending_stack();
    pending.assign(1, static_cast<int16_t>(start));
    int16_t* stack = nullptr;
    int top = 0, room = 0;
    auto hold = [&] {
        top = static_cast<int>(pending.size());
        pending.resize(std::max<size_t>(pending.capacity(), MOVE_STACK_REPORT_SIZE));
        stack = pending.data();
        room = static_cast<int>(pending.size());
    };
    auto give_back = [&] { pending.resize(static_cast<size_t>(top)); };
    hold();
    const AtScopeEnd give_back_on_return([&] { give_back(); });
    bool stack_reported = false;
    int cur = 0, cur_cost = 0;
    // A cheaper cost `cost` (below the hex's, at most 254) with fuel `fuel` of entering n from cur.
    auto lower = [&](int n, SearchHex& e, int cost, int fuel) {
        const uint8_t kind = search_more[n].kind;
        MoveCell& m = move_cells[n];
        const int new_fuel = std::min(move_cells[cur].fuel_cost + fuel, 255);
        m.cost = static_cast<uint8_t>(cost);
        e.best = static_cast<uint8_t>(cost);
        m.fuel_cost = static_cast<uint8_t>(new_fuel);
        m.pred = static_cast<int16_t>(cur);
        if (cost > left || new_fuel > fuel_limit) return;
        m.cell_flags |= MC_REACHABLE;
        if (!(m.cell_flags & MC_HIGHLIGHTED) && !(kind & SH_PASS_ONLY)) [[unlikely]] {
            if (highlight_view != u->view) report_exception(skimmer ? 3723 : 3724);
            highlight_hex(n);
        }
        if (top + 1 == MOVE_STACK_REPORT_SIZE && !stack_reported) [[unlikely]] {
            report_exception(104);
            stack_reported = true;
        }
        if (top == room) [[unlikely]] {
            give_back();
            pending.reserve(2 * pending.capacity());
            hold();
        }
        stack[top++] = static_cast<int16_t>(n | (kind & SH_HALTS ? PENDING_HALTS : 0));
    };
    // When the turn is another machine's, its messages are served while the search runs, but no
    // more than once a millisecond: a yield after every hex would double the search's time.
    uint32_t last_yield = yield ? platform::tick_count() : 0;
    while (top > 0) {
        if (yield) {
            const uint32_t now = platform::tick_count();
            if (now - last_yield >= SEARCH_YIELD_SPACING_MS) {
                trace_time(__FILE__, __LINE__);
                forget_search_hexes();
                give_back();
                yield_and_animate();
                hold();
                if (top == 0) break;
                last_yield = platform::tick_count();
            }
        }
        const int entry = stack[--top];
        cur = entry & ~PENDING_HALTS;
        if (cur < 0 || cur > last_hex) {
            report_exception(cur < 0 || cur >= MAX_HEXES ? 101 : 618);
            continue;
        }
        if (entry & PENDING_HALTS) continue;
        // The cost from the hex's record, where it mirrors the work table's: filled in, for a hex
        // that may be entered (not the start; records start afresh after a yield). The fuel is
        // read only where a neighbour gets cheaper.
        cur_cost = search_hexes[cur].cost != 0 && !(search_more[cur].kind & SH_REFUSED) ? search_hexes[cur].best
                                                                                        : move_cells[cur].cost;
        // The bordered neighbours (hex_geometry.h), slot by slot, without a division.
        const int c = column_of(cur), r = cur - c * height;
        const bool odd = c & 1;
        const int side = odd ? -1 : 0;
        const bool upper_ok = !odd || r > 1, lower_ok = r < height - 2;
        const bool left_ok = c > 1, right_ok = c < width - 2;
        const int nb[6] = {
            r > 1 ? cur - 1 : -1,
            r < (odd ? height - 2 : height - 3) ? cur + 1 : -1,
            left_ok && upper_ok ? cur - height + side : -1,
            left_ok && lower_ok ? cur - height + side + 1 : -1,
            right_ok && upper_ok ? cur + height + side : -1,
            right_ok && lower_ok ? cur + height + side + 1 : -1,
        };
        for (const int n : nb) {
            if (n < 0 || n > last_hex) continue;
            SearchHex& e = search_hexes[n];
            if (e.cost == 0) [[unlikely]]
                describe_first(n);
            if (KeepCost) {
                if (cur_cost + e.cost >= e.best) continue;
                lower(n, e, cur_cost + e.cost, search_more[n].fuel);
            } else {
                if (search_more[n].kind & SH_REFUSED) continue;
                int fuel = 0;
                const int mc = cost_now(n, fuel);
                if (cur_cost + mc >= e.best) continue;
                lower(n, e, cur_cost + mc, fuel);
            }
        }
    }
}

// The cost is kept only where hex_move_cost answers from the hex alone (otherwise it reports on
// each call, and is asked at each relaxation).
void search_moves(Unit* u) {
    if (u->map == current_map)
        search_moves_with<true>(u);
    else
        search_moves_with<false>(u);
}

} // namespace

bool unit_on_map(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type && map_holds_hex(unit->map, unit->hex);
}

bool unit_is_skimmer(const Unit* unit) {
    return unit && unit->type && unit->type->ground && (unit->unit_flags & UF_UPPER);
}

void reset_movement_state() {
    highlight_count = 0;
    highlight_view = nullptr;
    movement_unit = nullptr;
    combat_update_running = 0;
    clear_last_moved_unit();
}

void hex_to_xy(const MapRecord* map, int* column, int* row, int hex) {
    if (!map || map->height <= 0) {
        report_exception(3965);
        return;
    }
    if (column) *column = hex / map->height;
    if (row) *row = hex % map->height;
}

int hex_move_cost(Unit* unit, int hex, int* fuel, int actual) {
    int dummy = 0;
    int& fuel_out = fuel ? *fuel : dummy;
    if (!unit_on_map(unit) || unit->map != current_map || !map_holds_hex(unit->map, hex)) {
        report_exception(3762);
        fuel_out = FUEL_COST_IMPASSABLE;
        return MOVE_COST_IMPASSABLE;
    }
    const MapRecord* map = unit->map;
    const HexState& h = map->hexes[hex];
    const int race = unit->type->race;
    const int allowance = unit->type->movement;
    const int left_at_least_1 = std::max(allowance - unit->moves_used, 1);
    // A slow hex costs up to 2 or 3 points but never less than 1, so that no hex is free.
    auto capped = [allowance](int most) { return std::max(std::min(allowance, most), 1); };
    const uint32_t f = h.hex_flags;
    if (map == &space_map) {
        const bool known = race_explored(h, race);
        bool gravity = false;
        if (f & HF_NEAR_BLACK_HOLE) {
            if (actual) {
                gravity = true;
            } else if (known) {
                int32_t nb[6];
                bordered_neighbours(map->width, map->height, hex, nb);
                for (int n : nb) {
                    if (n < 0 || !(map->hexes[n].hex_flags & HF_BLACK_HOLE)) continue;
                    gravity = race_explored(map->hexes[n], race); // only the first black hole counts
                    break;
                }
            }
        }
        if (!actual && !known) {
            fuel_out = 1;
            return 1;
        }
        if ((f & (HF_RIFT | HF_PLANET | HF_ASTEROID)) && !gravity) {
            fuel_out = 3;
            return left_at_least_1;
        }
        if ((f & HF_NEAR_BLACK_HOLE) && gravity) {
            fuel_out = 10;
            return left_at_least_1;
        }
        if (f & (HF_NEBULA | HF_CLOUD)) {
            fuel_out = 2;
            return capped(2);
        }
        if (f & HF_BLACK_HOLE) {
            fuel_out = FUEL_COST_IMPASSABLE;
            return MOVE_COST_IMPASSABLE;
        }
        fuel_out = 1;
        return 1;
    }
    if (unit->unit_flags & UF_UPPER) {
        fuel_out = 1;
        return 1;
    }
    if (f & HF_FOREST) {
        fuel_out = 2;
        return capped(2);
    }
    if (f & (HF_MOUNTAIN | HF_RIVER)) {
        fuel_out = 3;
        return left_at_least_1;
    }
    if (f & HF_CRATER) {
        fuel_out = 3;
        return capped(3);
    }
    fuel_out = 1;
    return 1;
}

void set_bits(Unit* u) {
    guarded(9096, "set_bits", [&] {
        std::memset(static_cast<void*>(move_cells), 0,
                    sizeof(MoveCell) * static_cast<size_t>(std::clamp(move_cells_in_use, 0, MAX_HEXES)));
        move_cells_in_use = 0;
        if (!unit_on_map(u)) {
            report_exception(90);
            return;
        }
        MapRecord* map = u->map;
        // What follows writes the unit's hex, other units' hexes and their neighbours on this map.
        move_cells_in_use = std::min(map->last_hex + 1, MAX_HEXES);
        move_cells[u->hex].cell_flags |= MC_START;
        const int owner = u->owner;
        const bool on_space = map == &space_map && current_map == &space_map;
        int guard = 0;
        for (Unit* v = map->units; v; v = v->next_on_map) {
            // A list longer than the number of records that can exist is a loop.
            if (++guard > 4 * MAX_HEXES) break;
            if (v->magic != UNIT_MAGIC || !v->type) {
                report_exception(952);
                continue;
            }
            if (v->hex < 0 || v->hex >= MAX_HEXES) {
                report_exception(91);
                continue;
            }
            if (v->hex > map->last_hex) {
                report_exception(617);
                continue;
            }
            int32_t nb[6];
            bordered_neighbours(map->width, map->height, v->hex, nb);
            const bool ground = v->type->ground != 0;
            const bool upper = v->unit_flags & UF_UPPER;
            const bool complex = ground && v->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
            uint32_t& own = move_cells[v->hex].cell_flags;
            own |= ground && upper ? MC_UPPER_TAKEN : MC_LOWER_TAKEN;
            if (ground) {
                if (v->type->econ) own |= MC_ECONOMIC;
                if (complex)
                    for (int s : {SLOT_UPPER_RIGHT, SLOT_LOWER_RIGHT})
                        if (nb[s] >= 0) move_cells[nb[s]].cell_flags |= MC_LOWER_TAKEN | MC_ECONOMIC;
            }
            auto block = [&] {
                own |= MC_BLOCKED;
                if (complex)
                    for (int s : {SLOT_UPPER_RIGHT, SLOT_LOWER_RIGHT})
                        if (nb[s] >= 0) move_cells[nb[s]].cell_flags |= MC_BLOCKED;
            };
            if (v->owner == owner) {
                block();
                continue;
            }
            own |= upper ? MC_ENEMY_UPPER : MC_ENEMY_LOWER;
            if (ground) {
                block();
            } else if (on_space && map->visible_set && hexset_test(v->hex + 1, map->visible_set) &&
                       !hex_newly_seen(v->hex) && game_query.subether_detected_by(v->hex, u->type->race)) {
                block();
            }
            if (v->type->econ) continue;
            const uint32_t known = own & MC_BLOCKED ? MC_ZOC_KNOWN : 0;
            for (int n : nb) {
                if (n < 0) continue;
                uint32_t& z = move_cells[n].cell_flags;
                z |= MC_ZOC | (upper ? MC_ZOC_UPPER : MC_ZOC_LOWER);
                z = (z & ~MC_ZOC_KNOWN) | known;
                if (!known) z |= MC_ZOC_UNSEEN;
            }
        }
    });
}

int mvmnt_select_unit(Unit* u, int update_visibility_first) {
    guarded(9097, "mvmnt_select_unit", [&] {
        if (!u) {
            report_exception(3847);
            return;
        }
        if (u->magic != UNIT_MAGIC || !u->type) {
            report_exception(98);
            return;
        }
        if (!unit_on_map(u)) {
            report_exception(181);
            return;
        }
        if (update_visibility_first) update_visibility_after_move();
        clear_last_moved_unit();
        Unit* selected = game_state.selected_unit;
        if (selected && selected->magic == UNIT_MAGIC) {
            merchant_arrival_income(selected);
            if ((selected->unit_flags & UF_HAS_ROUTE)) hide_unit_route(selected);
        }
        mvmnt_unselect();
        u->select_time = platform::tick_count();
        if (highlight_count != 0) {
            report_exception(3570);
            highlight_count = 0;
        }
        highlight_view = u->view;
        if (!highlight_view) report_exception(3717);
        set_bits(u);
        highlight_hex(u->hex);
        if (u->type->ground && u->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX) {
            // A Military Complex covers its two right-hand neighbours too; it does not move.
            int32_t nb[6];
            bordered_neighbours(u->map->width, u->map->height, u->hex, nb);
            const int codes[2][2] = {{3067, 3069}, {3068, 3070}};
            for (int i = 0; i < 2; ++i) {
                const int n = nb[SLOT_UPPER_RIGHT + i];
                if (n < 0) {
                    report_exception(codes[i][0]);
                    continue;
                }
                highlight_hex(n);
            }
        } else {
            search_moves(u);
        }
        movement_unit = u;
    });
    return 0;
}

void mvmnt_unhighlight() {
    guarded(9094, "mvmnt_unhighlight", [&] {
        Unit* selected = game_state.selected_unit;
        const bool live = selected && selected->magic == UNIT_MAGIC;
        if (live && (selected->unit_flags & UF_HAS_ROUTE)) hide_unit_route(selected);
        if (highlight_view) {
            for (int i = 0; i < highlight_count; ++i)
                set_cell_highlighted(highlight_view, highlight_hexes[i], 0);
        }
        highlight_count = 0;
        highlight_view = nullptr;
    });
}

void mvmnt_unselect() {
    guarded(9095, "mvmnt_unselect", [&] {
        Unit* selected = game_state.selected_unit;
        const bool live = selected && selected->magic == UNIT_MAGIC;
        if (live && (selected->unit_flags & UF_HAS_ROUTE)) hide_unit_route(selected);
        if (highlight_view)
            for (int i = 0; i < highlight_count; ++i)
                set_cell_highlighted(highlight_view, highlight_hexes[i], 0);
        if (live) {
            const Player* owner = player_at(selected->owner);
            if (owner && !owner->human && selected->map) {
                // A computer player's unit stays visibly selected for a moment.
                const uint32_t elapsed = platform::tick_count() - selected->select_time;
                if (!selected->map->view && highlight_view != selected->map->view) report_exception(3718);
                // Only on the map shown and played: a planet played out of sight has nothing to look
                // at, nor a space unit left selected while a planet is played.
                if (elapsed < 700 && selected->map == current_map && hex_shown(selected->map, selected->hex)) {
                    start_anim_timer();
                    wait_since_timer(static_cast<int>(1400 - elapsed));
                }
            }
        }
        highlight_count = 0;
        highlight_view = nullptr;
        game_state.selected_unit = nullptr;
        movement_unit = nullptr;
    });
}

int unit_can_move(Unit* unit) {
    if (!unit) {
        report_exception(3821);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(105);
        return 0;
    }
    if (!unit->map) {
        report_exception(3881);
        return 0;
    }
    if ((unit->unit_flags & UF_DONE) && (unit->moves_used >= unit->type->movement || unit->fuel <= 0)) return 0;
    if (turn_withheld(unit->map)) {
        report_exception(405);
        return 0;
    }
    return game_query.whose_turn(unit->map) == unit->owner ? 1 : 0;
}

namespace {

// The race and movability tests shared by both selection entry points; 1 when the unit may be
// selected.
int selection_allowed(Unit* unit, int must_be_movable, int allow_economic, int turn_code) {
    if (turn_withheld(unit->map)) {
        report_exception(turn_code);
        return 0;
    }
    const Player* mover = player_at(game_query.whose_turn(unit->map));
    if (!mover || mover->race != unit->type->race) return 0;
    if (!allow_economic && unit->type->econ) return 0;
    if (must_be_movable && !unit_can_move(unit)) return 0;
    return 1;
}

} // namespace

int select_unit_at_hex(MapRecord* map, int hex, int must_be_movable, int allow_economic, int update_visibility) {
    if (!map_holds_hex(map, hex)) return 0;
    const HexState& h = map->hexes[hex];
    Unit* unit = nullptr;
    if (h.lower_unit && h.upper_unit)
        unit = h.hex_flags & HF_UPPER_FRONT ? h.upper_unit : h.lower_unit;
    else
        unit = h.lower_unit ? h.lower_unit : h.upper_unit;
    if (!unit || !unit_on_map(unit) || unit->map != map) return 0;
    if (!selection_allowed(unit, must_be_movable, allow_economic, 406)) return 0;
    // The new selection settles the move left pending, whichever screen selects (the unit
    // information screen too): the other machines settle it when they replay the selection, so a
    // selection that dropped it here unsettled would leave its newly seen hexes explored there alone.
    (void)update_visibility;
    if (!(unit->unit_flags & UF_HAS_ROUTE)) {
        if (unit->map != current_map) {
            report_exception(3931);
            return 0;
        }
        if (get_last_moved_unit()) update_visibility_after_move();
        mvmnt_select_unit(unit, 0);
    } else {
        if (get_last_moved_unit()) update_visibility_after_move();
        Unit* selected = game_state.selected_unit;
        if (selected && selected->magic == UNIT_MAGIC) merchant_arrival_income(selected);
        show_unit_route(unit);
    }
    if (unit->magic != UNIT_MAGIC) {
        report_exception(143);
        return 0;
    }
    game_state.selected_unit = unit;
    if ((game_state.flags & GF_NETWORK) && net_port().mpp_local_player() == unit->owner && !combat_update_running)
        net_port().send_select_unit(unit);
    return 1;
}

int select_unit(Unit* unit, int must_be_movable, int allow_economic, int update_visibility) {
    if (!unit) {
        report_exception(661);
        return 0;
    }
    if (unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(660);
        return 0;
    }
    if (!unit_on_map(unit)) {
        report_exception(3676);
        return 0;
    }
    if (!selection_allowed(unit, must_be_movable, allow_economic, 659)) return 0;
    if (!(unit->unit_flags & UF_HAS_ROUTE)) {
        if (unit->map != current_map) {
            report_exception(3932);
            return 0;
        }
        mvmnt_select_unit(unit, update_visibility);
    }
    game_state.selected_unit = unit;
    return 1;
}

void mvmnt_place_unit(Unit* u, int from, int to) {
    guarded(9093, "mvmnt_place_unit", [&] {
        if (!unit_on_map(u) || !map_holds_hex(u->map, from) || !map_holds_hex(u->map, to)) {
            report_exception(927);
            return;
        }
        MapRecord* map = u->map;
        HexState& a = map->hexes[from];
        HexState& b = map->hexes[to];
        const bool planet = map != &space_map;
        if (a.lower_unit == u) {
            a.lower_unit = nullptr;
            b.lower_unit = u;
            if (planet && a.upper_unit) {
                Unit* w = a.upper_unit;
                a.upper_unit = nullptr;
                erase_unit_marker(map, w);
                const int r = stack_unit_on_hex(map, from, w);
                if (r != 1) report_exception(927);
                w->unit_flags = r ? w->unit_flags | UF_FRONT : w->unit_flags & ~UF_FRONT;
                a.hex_flags = r ? a.hex_flags | HF_UPPER_FRONT : a.hex_flags & ~HF_UPPER_FRONT;
                a.upper_unit = w;
                draw_unit_label(w, -1);
            }
        } else if (a.upper_unit == u) {
            a.upper_unit = nullptr;
            b.upper_unit = u;
            if (planet && a.lower_unit && !(a.lower_unit->type && a.lower_unit->type->econ)) {
                Unit* w = a.lower_unit;
                a.lower_unit = nullptr;
                erase_unit_marker(map, w);
                const int r = stack_unit_on_hex(map, from, w);
                if (r != 1) report_exception(280);
                w->unit_flags = r ? w->unit_flags | UF_FRONT : w->unit_flags & ~UF_FRONT;
                a.hex_flags = r ? a.hex_flags | HF_LOWER_FRONT : a.hex_flags & ~HF_LOWER_FRONT;
                a.lower_unit = w;
                draw_unit_label(w, -1);
            }
        }
        u->hex = to;
    });
}
