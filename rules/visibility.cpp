// Visibility on the space map: revealing hexes around units and planets, exploring, spotting enemy
// units, the newly seen hexes of a move with their settlement and undo, and the list of visible
// enemies for the computer players.
#include "rules/visibility.h"

#include <algorithm>

#include "rules/path_move.h"
#include "shell/diagnostics.h"
#include "shell/palette.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

constexpr int PLANET_SPOTTING_RADIUS = 4;
constexpr int MAX_SPOTTING_RADIUS = 24;
// The unit-type file is refused with a spotting radius beyond the one revealed.
static_assert(MAX_SPOTTING_RADIUS == UNIT_SPOTTING_LIMIT);
// No list of the world holds more units than this; a longer walk is a broken (cyclic) list.
constexpr int UNIT_WALK_LIMIT = 10000;

bool space_hex_ok(int hex) {
    return space_map.hexes && hex >= 0 && hex <= space_map.last_hex;
}

bool space_view_shown() {
    return current_view && current_view == space_map.view;
}

bool valid_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

// The space map's set of visible hexes, made on first use once the space map exists (the world's
// reset frees it with the map).
HexSet* visible_hexes() {
    if (!space_map.visible_set && space_map.hexes) space_map.visible_set = hexset_alloc(HEXSET_MEMBERS);
    return space_map.visible_set;
}

void forget_seen_hexes() {
    hexset_clear(&seen_set, HEXSET_MEMBERS);
    seen_count = 0;
}

// Marks the lower unit of a space hex as spotted by the race and shows it, unless it is a Subether
// Ship that the race has not detected.
void spot_lower_unit(int hex, int race, int bad_tag_code) {
    Unit* u = space_map.hexes[hex].lower_unit;
    if (!u) return;
    if (u->magic != UNIT_MAGIC || !u->type) {
        report_exception(bad_tag_code);
        return;
    }
    if (!game_query.subether_detected_by(hex, race)) return;
    if (valid_race(race)) u->spotted_by[race] = 'X';
    if (space_map.view) set_cell_units_shown(space_map.view, hex, 1);
}

void explore_hex(int hex, int race) {
    HexState& h = space_map.hexes[hex];
    h.explored |= 1u << race;
    tactical_map* view = space_map.view;
    if (view) {
        set_cell_overlay_shown(view, hex, 1);
        if (h.hex_flags & HF_PLANET)
            if (const MapRecord* planet = hex_planet(h))
                set_cell_markers(view, hex, 0, planet->planet_flags & PF_AT_WAR ? 1 : 0);
    }
    update_space_dock_marker(hex, race);
}

// Calls visit(hex) for the centre and every hex of the area scan around it: the centre column
// without its first and last rows, the side columns without the map's first and last columns and
// without row 0. Every hex handed on lies inside the map.
template <typename Visit> void scan_area(int centre, int radius, Visit&& visit) {
    visit(centre);
    scan_hexes_in_range(space_map.width, space_map.height, centre, radius, [&](int hex) {
        visit(hex);
        return true;
    });
}

// Calls take(m) for every member of the set that names a hex of the current map; members beyond
// it are reported with `code`.
template <typename Take> void each_member(const HexSet* set, int last_hex, int code, Take&& take) {
    if (!set) return;
    for (int w = 0; w < HEXSET_WORDS; ++w) {
        uint32_t bits = set->words[w];
        while (bits) {
            const int bit = __builtin_ctz(bits);
            bits &= bits - 1;
            const int member = w * 32 + bit + 1;
            if (member > last_hex + 1) {
                report_exception(code);
                continue;
            }
            take(member - 1);
        }
    }
}

int race_whose_turn_in_space() {
    const Player* p = player_at(game_query.whose_turn(&space_map));
    return p ? p->race : -1;
}

} // namespace

void reset_visibility_sets() {
    if (HexSet* set = visible_hexes()) hexset_clear(set, HEXSET_MEMBERS);
    forget_seen_hexes();
}

void reveal_hex(int hex, int track, int highlight, int spot, int race, int explore) {
    if (!space_hex_ok(hex)) {
        report_exception(3167);
        return;
    }
    HexSet* visible = visible_hexes();
    if (!visible) return;
    if (track && !hexset_test(hex + 1, visible)) {
        if (seen_count >= SEEN_LIST_EXPECTED) report_exception(226);
        // Each hex joins at most once (it is visible from then on), so the list cannot overflow.
        if (seen_count < MAX_HEXES) seen_list[seen_count++] = hex;
        hexset_set(hex + 1, &seen_set);
    }
    hexset_set(hex + 1, visible);
    if (highlight && space_map.view) set_cell_marked(space_map.view, hex, 1);
    if ((spot || explore) && !valid_race(race)) {
        report_exception(3167);
        return;
    }
    if (spot) spot_lower_unit(hex, race, 954);
    if (explore) explore_hex(hex, race);
}

void reveal_around_unit(Unit* unit, int highlight, int track, int spot, int explore) {
    if (!unit || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(529);
        return;
    }
    if (unit->type->ground) return;
    if (unit->map != &space_map) {
        report_exception(529);
        return;
    }
    if (space_map.magic != MAP_MAGIC) {
        report_exception(234);
        return;
    }
    if (!space_hex_ok(unit->hex)) {
        report_exception(223);
        return;
    }
    int radius = unit->type->spotting;
    if (radius < 0 || radius > MAX_SPOTTING_RADIUS) {
        report_exception(233);
        radius = std::clamp(radius, 0, MAX_SPOTTING_RADIUS);
    }
    const int race = unit->type->race;
    scan_area(unit->hex, radius, [&](int hex) { reveal_hex(hex, track, highlight, spot, race, explore); });
}

void reveal_around_planet(MapRecord* planet, int highlight, int track, int spot) {
    if (!planet || planet == &space_map) {
        report_exception(530);
        return;
    }
    if (planet->magic != MAP_MAGIC) {
        report_exception(531);
        return;
    }
    if (!space_hex_ok(planet->space_hex)) {
        report_exception(532);
        return;
    }
    const int race = planet->owner_race;
    scan_area(planet->space_hex, PLANET_SPOTTING_RADIUS,
              [&](int hex) { reveal_hex(hex, track, highlight, spot, race, spot); });
}

namespace {

// The player's sight from its space units and its planets; with `spot`, the hexes are explored and
// their units spotted as well.
void reveal_player_sight(int player, int spot) {
    reset_visibility_sets();
    const Player* p = player_at(player);
    if (!p) return;
    int steps = 0;
    for (Unit* u = p->units; u && steps < UNIT_WALK_LIMIT; u = u->next_of_player, ++steps) {
        if (!u->type || u->type->ground || u->hex < 0) continue;
        reveal_around_unit(u, 0, 0, spot, spot);
    }
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].magic == MAP_MAGIC && planets[i].owner_race == p->race)
            reveal_around_planet(&planets[i], 0, 0, spot);
}

} // namespace

void race_sight(int race, HexSet* out) {
    if (!out) return;
    hexset_clear(out, HEXSET_MEMBERS);
    if (!valid_race(race) || !space_map.hexes || space_map.magic != MAP_MAGIC) return;
    auto add = [out](int hex) {
        if (space_hex_ok(hex)) hexset_set(hex + 1, out);
    };
    int steps = 0;
    for (const Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (u->magic != UNIT_MAGIC || !u->type || u->type->ground || u->type->race != race) continue;
        if (!space_hex_ok(u->hex)) continue;
        scan_area(u->hex, std::clamp(static_cast<int>(u->type->spotting), 0, MAX_SPOTTING_RADIUS), add);
    }
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].magic == MAP_MAGIC && planets[i].owner_race == race && space_hex_ok(planets[i].space_hex))
            scan_area(planets[i].space_hex, PLANET_SPOTTING_RADIUS, add);
}

void reveal_for_player(int player) {
    reveal_player_sight(player, 1);
}

void recompute_visible_hexes(int player) {
    reveal_player_sight(player, 0);
}

void show_explored_features(int race) {
    tactical_map* view = space_map.view;
    if (!view || !valid_race(race)) return;
    for (int i = 0; i < feature_hex_count && i < MAX_FEATURE_HEXES; ++i) {
        const int hex = feature_hexes[i];
        if (!space_hex_ok(hex)) {
            report_exception(3170);
            continue;
        }
        set_cell_overlay_shown(view, hex, space_map.hexes[hex].explored & (1u << race) ? 1 : 0);
        update_space_dock_marker(hex, race);
    }
}

void highlight_visible_hexes() {
    if (!space_view_shown() || !current_map) return;
    each_member(current_map->visible_set, current_map->last_hex, 235,
                [](int hex) { set_cell_marked(current_view, hex, 1); });
}

void unhighlight_visible_hexes() {
    if (!space_view_shown() || !current_map) return;
    each_member(current_map->visible_set, current_map->last_hex, 235,
                [](int hex) { set_cell_marked(current_view, hex, 0); });
}

void unhighlight_space_visible_hexes() {
    MapRecord* map = current_map;
    HexState* hexes = current_hexes;
    tactical_map* view = current_view;
    const int32_t index = game_state.current_map_index;
    current_map = &space_map;
    current_hexes = space_map.hexes;
    current_view = space_map.view;
    game_state.current_map_index = -1;
    unhighlight_visible_hexes();
    current_map = map;
    current_hexes = hexes;
    current_view = view;
    game_state.current_map_index = index;
}

void unhighlight_hex_set(const HexSet* set) {
    if (!space_view_shown()) return;
    each_member(set, space_map.last_hex, 235, [](int hex) { set_cell_marked(space_map.view, hex, 0); });
}

void reset_highlight_mode() {
    if (!current_map) return;
    planet_apply_remap(current_map, 1);
    if (current_map->view) set_view_highlight_mode(current_map->view, 1);
}

void spot_units_in_new_hexes() {
    if (!space_view_shown()) return;
    const int race = race_whose_turn_in_space();
    for (int i = 0; i < seen_count; ++i) {
        const int hex = seen_list[i];
        if (!space_hex_ok(hex)) {
            report_exception(944);
            continue;
        }
        spot_lower_unit(hex, race, 954);
    }
}

void hide_undetected_subether_ships() {
    if (!space_view_shown() || current_map != &space_map || !space_map.visible_set) return;
    int steps = 0;
    for (Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (!u->type || u->type->econ) continue;
        if (u->type->ground) {
            report_exception(3328);
            continue;
        }
        if (u->map != current_map) {
            report_exception(3329);
            continue;
        }
        if (!space_hex_ok(u->hex) || !hexset_test(u->hex + 1, space_map.visible_set)) continue;
        if (!game_query.subether_detected(u->hex, 0)) set_cell_units_shown(space_map.view, u->hex, 0);
    }
}

void update_visibility_after_move() {
    if (!current_map || turn_withheld(current_map)) {
        report_exception(408);
        return;
    }
    const int race = race_whose_turn_in_space();
    Unit* moved = get_last_moved_unit();
    if (!moved || moved->magic != UNIT_MAGIC || moved->map != &space_map) return;
    spot_units_in_new_hexes();
    hide_undetected_subether_ships();
    if (valid_race(race)) {
        for (int i = 0; i < seen_count; ++i) {
            const int hex = seen_list[i];
            if (!space_hex_ok(hex)) {
                report_exception(237);
                continue;
            }
            spot_lower_unit(hex, race, 954);
            explore_hex(hex, race);
            mark_hex_blocked(hex);
        }
    } else {
        report_exception(408);
    }
    forget_seen_hexes();
    reveal_around_unit(moved, 0, 0, 1, 1);
}

void forget_new_hexes(Unit* unit) {
    if (!unit || !unit->type || unit->type->ground || !unit->map) return;
    MapRecord* map = unit->map;
    for (int i = 0; i < seen_count; ++i) {
        const int hex = seen_list[i];
        if (!map->hexes || hex < 0 || hex > map->last_hex) {
            report_exception(236);
            continue;
        }
        if (map->visible_set) hexset_reset(hex + 1, map->visible_set);
        if (map->view) set_cell_marked(map->view, hex, 0);
    }
    forget_seen_hexes();
}

int hex_newly_seen(int hex) {
    if (hex < 0 || hex >= MAX_HEXES) return 0;
    return hexset_test(hex + 1, &seen_set) ? 1 : 0;
}

int list_visible_enemies(Unit*** out, int excluded_race, int only_race, int include_econ, int include_others) {
    if (out) *out = visible_enemy_table;
    int count = 0;
    if (current_map != &space_map) {
        report_exception(541);
        return 0;
    }
    const HexSet* visible = space_map.visible_set;
    if (!visible) return 0;
    const int detecting_race = race_whose_turn_in_space();
    int steps = 0;
    for (Unit* u = space_map.units; u && steps < UNIT_WALK_LIMIT; u = u->next_on_map, ++steps) {
        if (!u->type) continue;
        if (u->type->ground) {
            report_exception(542);
            continue;
        }
        const int race = u->type->race;
        if (race == excluded_race) continue;
        if (u->type->econ ? !include_econ : !include_others) continue;
        if (only_race != -1 && race != only_race) continue;
        if (u->map != current_map) {
            report_exception(221);
            continue;
        }
        if (!space_hex_ok(u->hex) || !hexset_test(u->hex + 1, visible)) continue;
        // The list feeds the computer players' decisions: ask the race on turn (whose hexes the
        // visible set holds), not this machine's viewer, so that every machine lists alike.
        if (!game_query.subether_detected_by(u->hex, detecting_race)) continue;
        visible_enemy_table[count++] = u;
        // The table is full: further visible units are left out.
        if (count == VISIBLE_ENEMY_CAPACITY) {
            report_exception(222);
            break;
        }
    }
    return count;
}
