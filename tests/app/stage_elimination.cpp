// stage_elimination FOLDER SLOT space|both|ground: readies a saved one-machine war of three races (the first
// player human) for a race's end that a test then plays by clicks and keys. A war starts with no
// units, and wearing a race down to its last ship takes many turns; this puts the pieces in place in
// one step, through the world's own functions, in the save in FOLDER's slot SLOT:
// - space: the second player keeps nothing but one Destroyer, worn down to its last strength point,
//   near the human's first planet (where the human's view looks), where three of the human's
//   Battleships stand round it with their moves of the turn; its planets and cities go to the human;
// - both: the same, and the third player too keeps nothing but one such Destroyer, beside the second
//   Battleship;
// - ground: the third player keeps nothing but one city of its home planet, which two of the human's
//   Infantry, landed there, invade (see stage_ground).
// The save is written back with the description and time it had. Prints where the pieces stand on
// the screen, one "name x y" line each (bs1..bs3, d1, d2; planet, inf1, city). Exits with 0 when the save was written;
// 1 (with a line on stderr) when the folder holds no such war or anything was refused or reported.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "rules/city_capture.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "tests/net/stage_kit.h"
#include "world/map_view.h"
#include "world/planet_owner.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hex;

constexpr int DESTROYER_CLASS = 6;
constexpr int BATTLESHIP_CLASS = 0;
constexpr int TRANSPORT_CLASS = 8;
constexpr int INFANTRY_CLASS = 5;

std::vector<int> neighbours(int hex, const MapRecord& map) {
    int32_t around[6];
    bordered_neighbours(map.width, map.height, hex, around);
    return std::vector<int>(around, around + 6);
}

// Where the centre of a hex stands on the screen with the view at `at`, as the map view draws it
// (even columns stand half a row higher).
struct Place {
    int x = 0, y = 0;
};
Place place_of(const tactical_map& view, const ViewPosition& at, int hex) {
    const int column = hex / view.rows, row = hex % view.rows;
    Place p;
    p.x = view.screen_left + at.scroll_x + (column - at.first_column) * view.column_step + 29;
    p.y = view.screen_top + at.scroll_y + (row - at.first_row) * view.cell_height + 25;
    if (!(column & 1)) p.y += view.cell_height - view.centre_y;
    return p;
}

// The view's place centred on a hex, as the map view centres it.
ViewPosition centred(const tactical_map& view, int hex) {
    const int column = hex / view.rows, row = hex % view.rows;
    return ViewPosition{0, 0, std::clamp(column - view.visible_columns / 2, 1, std::max(1, view.last_first_column)),
                        std::clamp(row - view.visible_rows / 2, 1, std::max(1, view.last_first_row))};
}

// A level-1 unit that came here in an earlier turn: it has all its moves of this turn.
Unit* make_unit(MapRecord* map, int hex, int player, int unit_class) {
    Unit* unit = stage_kit::make(map, hex, player, map != &space_map, unit_class);
    unit->moves_used = 0;
    unit->unit_flags &= ~UF_DONE;
    return unit;
}

// The player keeps nothing (but, when given, one city of that planet): its planets and cities go
// to the human, its units are disbanded.
void strip(int player, const MapRecord* keep = nullptr) {
    const int human_race = players[0].race;
    for (int i = 0; i < planet_count; ++i) {
        MapRecord& planet = planets[i];
        current_map = &planet;
        std::vector<int> hexes;
        for (City* c = planet.cities; c; c = c->next_on_planet)
            if (c->race == players[player].race) hexes.push_back(c->hex);
        if (&planet == keep && !hexes.empty()) hexes.erase(hexes.begin());
        for (int hex : hexes)
            takeover_city(hex, human_race, 1);
        if (planet.owner_race == players[player].race && &planet != keep) transfer_planet(&planet, human_race);
    }
    current_map = &space_map;
    for (int guard = 0; guard < 10000 && players[player].units; ++guard)
        kill_unit(players[player].units, 1);
}

// The space cases: the second player (and with `both` the third) keeps one worn Destroyer beside
// three of the human's Battleships, on the human's view centred on its first planet.
std::vector<std::pair<std::string, Place>> stage_space(const tactical_map& view, MapRecord* first, bool both) {
    strip(1);
    if (both) strip(2);
    transfer_planet(first, players[0].race);
    const int home = first->space_hex;
    const ViewPosition at = centred(view, home);

    // The Destroyer stands on the screen near the human's first planet, with three free hexes round it for
    // the Battleships (and, for both, a free hex beside the second Battleship for the other one).
    const auto on_screen = [&](int hex) {
        const Place p = place_of(view, at, hex);
        return p.x >= 60 && p.x <= 500 && p.y >= 60 && p.y <= 400;
    };
    int d1 = -1, d2 = -1;
    std::vector<int> ships;
    for (int distance = 2; distance < 8 && d1 < 0; ++distance)
        for (int hex = 0; hex <= space_map.last_hex && d1 < 0; ++hex) {
            if (hex_distance(&space_map, hex, home) != distance || !free_hex(space_map, hex) || !on_screen(hex))
                continue;
            std::vector<int> round;
            for (int n : neighbours(hex, space_map))
                if (free_hex(space_map, n) && on_screen(n) && round.size() < 3) round.push_back(n);
            if (round.size() < 3) continue;
            int second = -1;
            for (int n : neighbours(round[1], space_map))
                if (free_hex(space_map, n) && on_screen(n) && n != hex && n != round[0] && n != round[2] && second < 0)
                    second = n;
            if (both && second < 0) continue;
            d1 = hex;
            d2 = second;
            ships = round;
        }
    if (d1 < 0) fail("no free place for the fight near the human's first planet");

    std::vector<std::pair<std::string, Place>> placed;
    for (size_t i = 0; i < ships.size(); ++i) {
        // It came here in an earlier turn: it sees round it.
        reveal_around_unit(make_unit(&space_map, ships[i], 0, BATTLESHIP_CLASS), 0, 0, 1, 1);
        placed.emplace_back("bs" + std::to_string(i + 1), place_of(view, at, ships[i]));
    }
    for (int k = 0; k < (both ? 2 : 1); ++k) {
        Unit* last = make_unit(&space_map, k == 0 ? d1 : d2, 1 + k, DESTROYER_CLASS);
        // Worn down to its last strength point: one attack ends it.
        last->damaged = 0;
        last->destroyed = last->strength - 1;
        placed.emplace_back("d" + std::to_string(k + 1), place_of(view, at, k == 0 ? d1 : d2));
    }
    return placed;
}

// The ground case: the third player keeps nothing but its home planet with one of its cities (the
// others go to the human) and no unit; two of the human's Infantry stand beside that city, landed
// in an earlier turn from the human's Transport, which waits beside the planet: the planet is at
// war, the human invading. Where the planet stands once the planet list's Go To centred the space
// view on it, and where the Infantry and the city stand on the planet's view when the human goes
// down (centred on the human's first city there).
std::vector<std::pair<std::string, Place>> stage_ground(const tactical_map& view, MapRecord* first) {
    const int i = players[2].homeworld_i;
    if (i < 0 || i >= planet_count || !planets[i].hexes || !planets[i].view || planets[i].owner_race != players[2].race)
        fail("the third player holds no home");
    MapRecord& target = planets[i];
    strip(2, &target);
    transfer_planet(first, players[0].race);
    const City* kept = nullptr;
    for (const City* c = target.cities; c && !kept; c = c->next_on_planet)
        if (c->race == players[2].race) kept = c;
    if (!kept) fail("the third player's home has no city");
    std::vector<int> beside;
    for (int n : neighbours(kept->hex, target))
        if (free_hex(target, n) && beside.size() < 2) beside.push_back(n);
    if (beside.size() < 2) fail("no room for two Infantry beside the city");
    for (int hex : beside)
        reveal_around_unit(make_unit(&target, hex, 0, INFANTRY_CLASS), 0, 0, 1, 1);
    int dock = -1;
    for (int n : neighbours(target.space_hex, space_map))
        if (dock < 0 && free_hex(space_map, n)) dock = n;
    reveal_around_unit(make_unit(&space_map, dock, 0, TRANSPORT_CLASS), 0, 0, 1, 1);
    update_planet_war_state(&target);
    if (!(target.planet_flags & PF_AT_WAR) || target.invader_race != players[0].race)
        fail("the third player's home is not invaded by the human");
    const City* down = nullptr;
    for (const City* c = players[0].cities; c && !down; c = c->next_of_player)
        if (c->planet == &target) down = c;
    const tactical_map& ground = *target.view;
    const ViewPosition at = down
                                ? centred(ground, down->hex)
                                : ViewPosition{ground.scroll_x, ground.scroll_y, ground.first_column, ground.first_row};
    return {{"planet", place_of(view, centred(view, target.space_hex), target.space_hex)},
            {"inf1", place_of(ground, at, beside[0])},
            {"city", place_of(ground, at, kept->hex)}};
}

} // namespace

int main(int argc, char** argv) {
    stage_kit::tool = "stage_elimination";
    if (argc != 4) fail("usage: stage_elimination FOLDER SLOT space|both|ground");
    const std::string mode = argv[3];
    const bool both = mode == "both";
    if (mode != "space" && mode != "both" && mode != "ground") fail("no such staging");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    if (!game_state.random_war || NumPlayers != 3 || !players[0].human || players[1].human || players[2].human)
        fail("the save is not a war of a human and two computer players");
    // The loaded game shows the human's space view centred on its first planet, as the saved game
    // showed it: that planet stays the first of the human's list, which the planets handed over join.
    MapRecord* first = players[0].planets;
    tactical_map* view = space_map.view;
    if (!view || !first) fail("the space map has no view, or the human no planet");
    std::vector<std::pair<std::string, Place>> placed;
    if (mode == "ground")
        placed = stage_ground(*view, first);
    else
        placed = stage_space(*view, first, both);
    validate_all();
    stage_kit::write_back(name, header);
    for (const auto& [what, p] : placed)
        std::printf("%s %d %d\n", what.c_str(), p.x, p.y);
    return 0;
}
