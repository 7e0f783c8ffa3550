/*
 * Works out which hexes may take a newly placed unit or landing cargo, and records them as members
 * of a map's placement set. A placement request is turned into centres that depend on the unit
 * type, such as own planets, cities or complexes; a ring scan around each centre filters cells by
 * terrain and occupancy and adds those that pass. Later calls test, list or shade what the set
 * holds, so a marking call has to come first. The computer's lists and the single-hex question run
 * the same marking with a scratch set swapped in. Hex lists share one global buffer and last until
 * the next listing call.
 */
#include "rules/placement.h"

#include "shell/diagnostics.h"
#include "shell/palette.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/unit_utils.h"

namespace {

// Compared only after type->ground is known to be set, because space types number their classes in
// the same unit_class field.
constexpr int GROUND_CLASS_FACTORY = 19;
// No list of the world is longer than this; a longer walk means a broken (circular) list.
constexpr int LIST_WALK_LIMIT = 100000;

// The computer players' scratch set, made on first use and kept for the run.
HexSet* ai_scratch_set = nullptr;
// The scratch set of placement_allows, apart from the computer's, whose lists may be in use.
HexSet* question_scratch_set = nullptr;

// Hexes are numbered column * height + row. Both last_hex and width * height must allow the
// number, so the smaller of the two is the limit; a null map or one without hexes holds none.
bool map_holds_hex(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

// Both slots empty and no city, landing zone, lake, river or planet; strictly also no mountain,
// forest or crater.
bool placeable(const MapRecord* map, int hex, bool strict) {
    const HexState& h = map->hexes[hex];
    if (h.lower_unit || h.upper_unit) return false;
    // A planet's own hex in space is no place for a ship: nothing may land from it, and a unit
    // there stands where the movement search never lets a ship go.
    uint32_t refused = HF_CITY | HF_LANDING_ZONE | HF_LAKE | HF_RIVER | HF_PLANET;
    if (strict) refused |= HF_MOUNTAIN | HF_FOREST | HF_CRATER;
    return (h.hex_flags & refused) == 0;
}

// A null type counts as no complex, so mark_hexes_in_radius can scan without a type.
bool is_complex_type(const UnitType* type) {
    return type && type->ground && type->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
}

// An existing set comes back with its members intact. That lets several scans add to one set;
// whoever wants a fresh start calls new_hex_set first.
HexSet* ensure_placement_set(MapRecord* map) {
    if (!map->placement_set) {
        map->placement_set = hexset_alloc(HEXSET_MEMBERS);
        hexset_clear(map->placement_set, HEXSET_MEMBERS);
    }
    return map->placement_set;
}

// The placement scan around a centre: the centre column as the radius scan has it, then the side
// columns (right, then left, nearest first). A side column's k-th cell from its top is skipped while
// row - radius + k < 1 and the column ends once row - radius + k reaches height - 2, with row the
// centre's row, so the upper cell of an odd column next to a centre in row 1 is never offered.
// Cells outside rows 1..height - 1 of their own column are never visited.
template <typename Visit> void placement_scan(const MapRecord* map, int centre, int radius, Visit&& visit) {
    const int width = map->width, height = map->height;
    if (radius <= 0 || height <= 0) return;
    // The cap already covers any map and keeps r - radius and 2 * radius + 1 from overflowing on a
    // huge radius.
    radius = radius > 2 * MAX_MAP_SIZE ? 2 * MAX_MAP_SIZE : radius;
    const int c = centre / height, r = centre % height;
    for (int k = 1; k <= radius; ++k) {
        // The centre column stays within rows 1 to height - 2, so the map's edge rows are not
        // offered here.
        if (r + k < height - 1) visit(centre + k);
        if (r - k > 0) visit(centre - k);
    }
    for (int side = 1; side >= -1; side -= 2) {
        int odd_columns = 0;
        for (int d = 1; d <= radius; ++d) {
            const int column = c + side * d;
            if (side > 0 ? column >= width - 1 : column < 1) break;
            // Odd columns sit half a hex lower, so the top row moves down by one for each odd
            // column passed. With the centre at column 4, row 10 and radius 2, column 5 has top 9
            // and 4 cells (rows 9 to 12), and column 6 has top 9 and 3 cells (rows 9 to 11).
            odd_columns += column & 1;
            const int top = r - radius + odd_columns;
            const int cells = 2 * radius + 1 - d;
            for (int k = 0; k < cells; ++k) {
                const int centre_relative = r - radius + k;
                if (centre_relative < 1) continue;
                if (centre_relative >= height - 2) break;
                const int row = top + k;
                // row is centre_relative plus odd_columns, so after three or more odd columns it
                // can pass the bottom even though centre_relative did not. Such a row would turn
                // into a hex of the next column in the product below.
                if (row < 1 || row > height - 1) continue;
                visit(column * height + row);
            }
        }
    }
}

// Runs a unit list of a map with a bound on its length.
template <typename Visit> void for_map_units(MapRecord* map, Visit&& visit) {
    // Skipped units count as steps too, so the bound holds whatever the list contains. The link is
    // read after the visit, so a visitor must not unlink the unit it is given.
    int steps = 0;
    for (Unit* u = map->units; u && steps < LIST_WALK_LIMIT; u = u->next_on_map, ++steps)
        if (u->magic == UNIT_MAGIC && u->type) visit(u);
}

template <typename Visit> void for_map_cities(MapRecord* map, Visit&& visit) {
    int steps = 0;
    for (City* c = map->cities; c && steps < LIST_WALK_LIMIT; c = c->next_on_planet, ++steps)
        visit(c);
}

// Space types are placed on the space map whatever map the caller names.
MapRecord* placement_target(const UnitType* type, MapRecord* map) {
    return type && !type->ground ? &space_map : map;
}

} // namespace

void new_hex_set(MapRecord* map) {
    if (!map) return;
    if (map->placement_set)
        hexset_clear(map->placement_set, HEXSET_MEMBERS);
    else
        ensure_placement_set(map);
}

void new_current_hex_set() {
    new_hex_set(current_map);
}

int big_unit_fits(MapRecord* map, int anchor, int check_anchor) {
    // An anchor of -1 is the ordinary "no neighbour" value and is refused quietly; other numbers
    // off the map are reported below.
    if (check_anchor && anchor == -1) return 0;
    if (!map_holds_hex(map, anchor)) {
        report_exception(630);
        return 0;
    }
    if (check_anchor && !placeable(map, anchor, true)) return 0;
    int32_t n[6];
    bordered_neighbours(map->width, map->height, anchor, n);
    // The anchor is the leftmost of the three hexes, and the complex extends to the right of it. A
    // footprint that would cross the map edge has a negative neighbour and is refused.
    const int footprint[3] = {anchor, n[SLOT_UPPER_RIGHT], n[SLOT_LOWER_RIGHT]};
    for (int i = 1; i < 3; ++i)
        if (footprint[i] < 0 || !placeable(map, footprint[i], true)) return 0;
    // One footprint hex beside a city is enough. None of them can be a city hex itself, because
    // placeable refuses those.
    for (int h : footprint) {
        int city = 0;
        game_query.city_or_lz_adjacent(map, h, &city, nullptr);
        if (city) return 1;
    }
    return 0;
}

int mark_hexes_in_radius(MapRecord* map, int centre, const UnitType* type, int radius, int highlight, int skip_centre,
                         int strict, int count_only, int skip_complex_extra) {
    if (!map_holds_hex(map, centre)) {
        report_exception(631);
        return 0;
    }
    int count = 0;
    // A pure count neither creates the set nor writes to it, so it can run while the set is in
    // use.
    HexSet* set = count_only ? nullptr : ensure_placement_set(map);
    auto accept = [&](int h) {
        ++count;
        if (count_only) return;
        // Set members start at 1, so hex 0 is stored as member 1. The same + 1 is needed wherever
        // a hex is tested.
        hexset_set(h + 1, set);
        if (highlight && map->view) set_cell_marked(map->view, h, 1);
    };
    const bool complex = is_complex_type(type);
    if (complex && !skip_complex_extra) {
        // Anchors up and to the left whose complex still touches the centre's surroundings.
        int32_t around[6], n[6];
        bordered_neighbours(map->width, map->height, centre, around);
        const int upper_left = around[SLOT_UPPER_LEFT], lower_left = around[SLOT_LOWER_LEFT];
        // These anchors have not been through candidate, so big_unit_fits is told to check the
        // anchor too, always by the strict terrain rule.
        auto try_anchor = [&](int h) {
            if (h >= 0 && big_unit_fits(map, h, 1)) accept(h);
        };
        if (upper_left >= 0) {
            if (!map_holds_hex(map, upper_left)) {
                report_exception(632);
            } else {
                bordered_neighbours(map->width, map->height, upper_left, n);
                try_anchor(n[SLOT_UP]);
                try_anchor(n[SLOT_UPPER_LEFT]);
                try_anchor(n[SLOT_LOWER_LEFT]);
            }
        }
        if (lower_left >= 0) {
            if (!map_holds_hex(map, lower_left)) {
                report_exception(633);
            } else {
                // The upper left neighbour is left out because it is the same hex as the lower
                // left neighbour of upper_left, which was tried above when upper_left exists.
                bordered_neighbours(map->width, map->height, lower_left, n);
                try_anchor(n[SLOT_DOWN]);
                try_anchor(n[SLOT_LOWER_LEFT]);
            }
        }
    }
    // The cheap test of the hex itself comes first, and since it has looked at the anchor,
    // big_unit_fits is asked only about the rest of the footprint.
    auto candidate = [&](int h) {
        if (!map_holds_hex(map, h) || !placeable(map, h, strict)) return;
        if (complex && !big_unit_fits(map, h, 0)) return;
        accept(h);
    };
    // placement_scan starts one step away from the centre, so the centre is considered only here.
    if (!skip_centre) candidate(centre);
    placement_scan(map, centre, radius, candidate);
    return count;
}

// The placement set of a type for a player; `highlight` shades the accepted cells.
static void mark_placement(int player, const UnitType* type, MapRecord* map, int highlight) {
    if (!type) {
        report_exception(602);
        return;
    }
    // The target must be settled before the set is cleared, or a space type would clear the
    // caller's planet set and add to old members on the space map.
    map = placement_target(type, map);
    if (!map || !map->hexes) return;
    // Clearing comes before the owner lookup, so an unknown player gets an empty set and not the
    // result of an earlier request.
    new_hex_set(map);
    const Player* owner = player_at(player);
    if (!owner) return;
    const int race = owner->race;

    if (!type->ground) {
        // A dock goes within 1 hex of an own planet that has its economy built and no dock yet;
        // other space types go within 2 hexes of an own planet that has a dock. A planet therefore
        // serves one kind or the other, never both.
        const bool dock = type->unit_class == SPACE_CLASS_SPACE_DOCK;
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
            const MapRecord& planet = planets[i];
            if (planet.owner_race != race || !map_holds_hex(map, planet.space_hex)) continue;
            if (dock && (planet.planet_flags & PF_ECONOMY_BUILT) && planet.space_docks == 0)
                mark_hexes_in_radius(map, planet.space_hex, type, 1, highlight, 1, 0, 0, 0);
            else if (!dock && planet.space_docks > 0)
                mark_hexes_in_radius(map, planet.space_hex, type, 2, highlight, 1, 0, 0, 0);
        }
        return;
    }

    // This test precedes the class tests, so an economic type takes its centres from
    // for_econ_placement_centres whatever its unit_class.
    if (type->econ) {
        for_econ_placement_centres(map, race,
                                   [&](int hex) { mark_hexes_in_radius(map, hex, type, 1, highlight, 1, 1, 0, 0); });
        return;
    }

    // Cities are matched by race and reach 2 hexes; factories are matched by player number and
    // reach 1. Both use the looser terrain rule, so mountain, forest and crater hexes are allowed.
    if (is_militia_class(type->unit_class)) {
        for_map_cities(map, [&](City* city) {
            if (city->race == race && map_holds_hex(map, city->hex))
                mark_hexes_in_radius(map, city->hex, type, 2, highlight, 1, 0, 0, 0);
        });
        for_map_units(map, [&](Unit* u) {
            if (u->owner != player || !u->type->ground || u->type->unit_class != GROUND_CLASS_FACTORY) return;
            if (u->hex < 0) return report_exception(179);
            if (!map_holds_hex(map, u->hex)) return;
            mark_hexes_in_radius(map, u->hex, type, 1, highlight, 1, 0, 0, 0);
        });
        return;
    }

    // The remaining ground types go around the player's complexes. A complex covers three hexes,
    // so a ring of 1 is marked around each. The rings overlap, which is harmless because the set
    // holds a hex once and the returned counts are not used.
    for_map_units(map, [&](Unit* u) {
        if (u->owner != player || !u->type->ground || u->type->unit_class != GROUND_CLASS_MILITARY_COMPLEX) return;
        if (u->hex < 0) return report_exception(180);
        if (!map_holds_hex(map, u->hex)) return report_exception(635);
        int32_t n[6];
        bordered_neighbours(map->width, map->height, u->hex, n);
        mark_hexes_in_radius(map, u->hex, type, 1, highlight, 1, 1, 0, 0);
        if (n[SLOT_UPPER_RIGHT] < 0)
            report_exception(113);
        else
            mark_hexes_in_radius(map, n[SLOT_UPPER_RIGHT], type, 1, highlight, 1, 1, 0, 0);
        if (n[SLOT_LOWER_RIGHT] < 0)
            report_exception(114);
        else
            mark_hexes_in_radius(map, n[SLOT_LOWER_RIGHT], type, 1, highlight, 1, 1, 0, 0);
    });
}

void mark_placement_hexes(int player, const UnitType* type, MapRecord* map) {
    mark_placement(player, type, map, is_local_human(player) ? 1 : 0);
}

void mark_placement_hexes_by_index(int player, int type_index, MapRecord* map) {
    if (!unit_types || type_index < 0 || type_index >= unit_type_count) {
        report_exception(602);
        // mark_placement, which normally clears the set, is not reached on this path, so old
        // members have to be removed here.
        new_hex_set(map);
        return;
    }
    mark_placement_hexes(player, &unit_types[type_index], map);
}

void mark_placement_for_type(int player, int type_index) {
    if (type_index < 0) return;
    mark_placement_hexes_by_index(player, type_index, current_map);
}

// Successive calls build a union of rings. A hex that an earlier call already added is counted
// again, so the sum of the results can exceed the size of the set.
int mark_landing_ring(int hex, MapRecord* map, int highlight) {
    if (!map_holds_hex(map, hex)) {
        report_exception(631);
        return 0;
    }
    HexSet* set = ensure_placement_set(map);
    int count = 0;
    scan_hexes_in_range(map->width, map->height, hex, 2, [&](int h) {
        const HexState& state = map->hexes[h];
        constexpr uint32_t refused = HF_CITY | HF_LAKE | HF_RIVER | HF_MOUNTAIN | HF_FOREST | HF_CRATER;
        if (state.hex_flags & refused) return true;
        const Unit* lower = state.lower_unit;
        // Only an economic unit in the lower slot bars the hex. Other units in either slot do not,
        // unlike in placeable, which wants both slots empty.
        if (lower && lower->type && lower->type->econ) return true;
        hexset_set(h + 1, set);
        ++count;
        if (highlight && map->view) set_cell_marked(map->view, h, 1);
        return true;
    });
    return count;
}

int mark_landing_ring_current(int hex) {
    return mark_landing_ring(hex, current_map, 1);
}

// A missing set is reported, while a hex off the map simply counts as unmarked.
int map_hex_is_marked(MapRecord* map, int hex) {
    if (!map || !map->placement_set) {
        report_exception(3095);
        return 0;
    }
    if (!map_holds_hex(map, hex)) return 0;
    return hexset_test(hex + 1, map->placement_set) ? 1 : 0;
}

int hex_is_marked(int hex) {
    // Checked here as well so that a missing current map or set is reported as 3092 and does not
    // reach the 3095 report of map_hex_is_marked.
    if (!current_map || !current_map->placement_set) {
        report_exception(3092);
        return 0;
    }
    return map_hex_is_marked(current_map, hex);
}

int list_marked_hexes(const HexSet* set, uint16_t** list) {
    if (list) *list = marked_hex_list;
    int count = 0;
    if (set) {
        for (int w = 0; w < HEXSET_WORDS; ++w) {
            uint32_t bits = set->words[w];
            // Shifting ends the loop as soon as no set bits remain. Word 1, bit 3 gives member 1 *
            // 32 + 3 + 1 = 36, which is listed as hex 35.
            for (int b = 0; bits && b < 32; ++b, bits >>= 1) {
                const int member = w * 32 + b + 1;
                if ((bits & 1u) && member <= HEXSET_MEMBERS) marked_hex_list[count++] = uint16_t(member - 1);
            }
        }
    }
    marked_hex_list[count] = 0;
    return count;
}

// This refills marked_hex_list, so a list obtained earlier from ai_placement_hexes is lost. The
// count is returned even when the map has no view to mark.
static int mark_listed_cells(int on) {
    if (!current_map) return 0;
    const int count = list_marked_hexes(current_map->placement_set, nullptr);
    if (current_map->view)
        for (int i = 0; i < count; ++i)
            set_cell_marked(current_map->view, marked_hex_list[i], on);
    return count;
}

int highlight_marked_hexes() {
    return mark_listed_cells(1);
}

int unhighlight_marked_hexes() {
    return mark_listed_cells(0);
}

int ai_placement_hexes(int player, const UnitType* type, MapRecord* map, uint16_t** list) {
    if (!map) {
        report_exception(3230);
        if (list) *list = marked_hex_list;
        marked_hex_list[0] = 0;
        return 0;
    }
    // The swap below must act on the map that mark_placement will really write to. For a space
    // type that is the space map; swapping on the caller's map would let the marking overwrite the
    // space map's own set.
    map = placement_target(type, map);
    if (!ai_scratch_set) ai_scratch_set = hexset_alloc(HEXSET_MEMBERS);
    if (!ai_scratch_set) return list_marked_hexes(nullptr, list);
    hexset_clear(ai_scratch_set, HEXSET_MEMBERS);
    {
        // mark_placement writes through map->placement_set, so it fills the scratch set unawares.
        // The block ends the swap before the list is read straight from the scratch set.
        const PlacementSetSwap swap(map, ai_scratch_set);
        // A list for a computer player: nothing is shaded, whoever asks.
        mark_placement(player, type, map, 0);
    }
    return list_marked_hexes(ai_scratch_set, list);
}

// Builds the full set to answer for one hex, so the answer follows the same rules as the marking.
// A caller with many hexes to ask about pays for a full marking each time.
int placement_allows(int player, const UnitType* type, MapRecord* map, int hex) {
    if (!type || !map) return 0;
    map = placement_target(type, map);
    if (!map || !map->hexes || !map_holds_hex(map, hex)) return 0;
    if (!question_scratch_set) question_scratch_set = hexset_alloc(HEXSET_MEMBERS);
    if (!question_scratch_set) return 0;
    hexset_clear(question_scratch_set, HEXSET_MEMBERS);
    // The swap lasts until the function returns; the result is read from the scratch set before
    // the map's own set is put back.
    const PlacementSetSwap swap(map, question_scratch_set);
    mark_placement(player, type, map, 0);
    return hexset_test(hex + 1, question_scratch_set) ? 1 : 0;
}

void set_map_placement_highlight_mode(MapRecord* map) {
    if (!map) return;
    // The remap is applied even to a map without a view; only the mode switch needs one.
    planet_apply_remap(map, 3);
    if (map->view) set_view_highlight_mode(map->view, 1);
}

void set_placement_highlight_mode() {
    set_map_placement_highlight_mode(current_map);
}
