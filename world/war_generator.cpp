/*
 * Builds the opening position of a war on a space map that already holds its planets and asteroid
 * fields, and looks up which unit type a race fields for a class and level. generate_war_map runs
 * the steps in a needed order: races are chosen before players are made from them, old ownership
 * is cleared before planets are dealt, and places are shuffled and thinned before a distribution
 * scheme runs. The steps pass planets along as space hex numbers, because removing a planet shifts
 * the records behind it. Ownership is dealt through give_war_planet, which keeps planet, cities,
 * hexes and player lists in agreement. Random draws form one sequence, so adding or dropping one
 * changes the choices after it.
 */
#include "world/war_generator.h"

#include <algorithm>
#include <utility>

#include "shell/diagnostics.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/world_builder.h"

namespace {

// The limits end a walk over a linked chain or a repeated step that would otherwise run forever,
// for example when a damaged chain loops back on itself. FAR is the starting value of the
// nearest-planet searches and must stay above any distance they compare, squared ones included.
constexpr int CITY_CHAIN_LIMIT = 1000;
constexpr int SWAP_STEP_LIMIT = 1000;
constexpr int SCHEME_STEP_LIMIT = 100000;
constexpr int FAR = 9999999;

WarSetup& setup() {
    return game_state.war_setup;
}

// A race takes part through either flag. Here race_present is only read, while race_present2 marks
// the races the generator adds and is zeroed at the start of each generation, so additions do not
// pile up.
bool race_in_war(int race) {
    return setup().race_present[race] || setup().race_present2[race];
}

// Also false while the space map has no hex array, so a hex that passes may be used as an index at
// once. last_hex is itself a valid hex.
bool space_hex_ok(int hex) {
    return space_map.hexes && hex >= 0 && hex <= space_map.last_hex;
}

int planet_column(const MapRecord& m) {
    return space_hex_ok(m.space_hex) ? space_map.hexes[m.space_hex].column : 0;
}
int planet_row(const MapRecord& m) {
    return space_hex_ok(m.space_hex) ? space_map.hexes[m.space_hex].row : 0;
}

// Takes a planet and its cities out of the lists of the player that holds them.
void unlink_planet_from_owner(MapRecord& m) {
    // Every player's lists are searched, not just the owner's, so no list can keep a link to the
    // planet. Walking the address of each link lets the head of a list be removed like any other
    // entry.
    for (Player& p : players) {
        for (MapRecord** link = &p.planets; *link; link = &(*link)->next_of_owner)
            if (*link == &m) {
                *link = m.next_of_owner;
                break;
            }
        int steps = 0;
        for (City** link = &p.cities; *link && steps < SCHEME_STEP_LIMIT; ++steps) {
            if ((*link)->planet == &m) {
                // After a removal the link already holds the following city, so it is not
                // advanced; advancing would skip that city.
                City* c = *link;
                *link = c->next_of_player;
                c->next_of_player = nullptr;
            } else {
                link = &(*link)->next_of_player;
            }
        }
    }
    m.next_of_owner = nullptr;
}

// Every pointer to a planet record past `removed` moves down one record, as the records did.
MapRecord* moved(MapRecord* p, int removed) {
    // Works on addresses from before the shift, so planet_count must still be the old count. With
    // 6 planets and record 3 removed, pointers to records 4 and 5 become 3 and 4. A pointer to the
    // removed record itself is left as it is and must be dealt with by the caller.
    if (p >= &planets[removed + 1] && p < &planets[planet_count]) return p - 1;
    return p;
}

// Closes the gap by shifting the later entries down, so the order of the list is kept. A hex that
// is not listed changes nothing.
void remove_feature_hex(int hex) {
    const int n = std::min(feature_hex_count, MAX_FEATURE_HEXES);
    for (int i = 0; i < n; ++i)
        if (feature_hexes[i] == hex) {
            std::copy(feature_hexes + i + 1, feature_hexes + n, feature_hexes + i);
            feature_hex_count = n - 1;
            return;
        }
}

// The squared distance of a planet from a point, by column and row.
int squared_distance(const MapRecord& m, int x, int y) {
    // Plain column and row distance, not steps between hexes. The root is never taken because the
    // values are only compared with each other.
    const int dx = planet_column(m) - x, dy = planet_row(m) - y;
    return dx * dx + dy * dy;
}

// The player whose race owns a planet now, -1 none.
int owner_player(const MapRecord& m) {
    return player_index_of_race(m.owner_race);
}

bool every_player_has_a_planet() {
    for (int p = 0; p < NumPlayers; ++p) {
        bool found = false;
        for (int i = 0; i < planet_count && !found; ++i)
            found = planets[i].owner_race == players[p].race;
        if (!found) return false;
    }
    return true;
}

int player_of_extra(int extra) {
    return extra >= 0 ? player_index_of_race(extra) : -1;
}

// A Space Dock needs all four kinds of economic unit on one planet, and each city supports two of
// them: only a planet with two cities or more lets its race build one.
constexpr int DOCK_SITE_CITIES = 2;

// Counting stops at the second city, so the walk is short whatever the length of the chain.
bool is_dock_site(const MapRecord& m) {
    int n = 0;
    for (const City* c = m.cities; c && n < DOCK_SITE_CITIES; c = c->next_on_planet)
        ++n;
    return n >= DOCK_SITE_CITIES;
}

bool is_dock_site_hex(int hex) {
    const MapRecord* m = space_hex_ok(hex) ? hex_planet(space_map.hexes[hex]) : nullptr;
    return m && is_dock_site(*m);
}

int dock_sites_of(int race) {
    int n = 0;
    for (int i = 0; i < planet_count; ++i)
        n += planets[i].owner_race == race && is_dock_site(planets[i]);
    return n;
}

// Every race must start where it can build a Space Dock. A race that was dealt no planet with two
// cities trades the place of its first planet with the nearest such planet of a race that holds two
// or more of them, and the two races trade the planets too: each keeps its places on the map and the
// number of its planets. No draw is made, so every machine builds the same war.
void give_every_race_a_dock_site() {
    // A donor must hold at least two dock sites and gives up one, so it keeps one. Players handled
    // earlier in the loop therefore never lose their last site to a later one.
    for (int p = 0; p < NumPlayers; ++p) {
        const int race = players[p].race;
        if (dock_sites_of(race) > 0) continue;
        int poor = -1;
        for (int i = 0; i < planet_count && poor < 0; ++i)
            if (planets[i].owner_race == race) poor = i;
        if (poor < 0) continue;
        int best = -1, best_distance = FAR;
        for (int i = 0; i < planet_count; ++i) {
            const MapRecord& m = planets[i];
            if (m.owner_race == race || !is_dock_site(m) || owner_player(m) < 0) continue;
            if (dock_sites_of(m.owner_race) < 2) continue;
            // The strict comparison keeps the planet with the lower table index when two are
            // equally near.
            const int d = hex_distance(&space_map, planets[poor].space_hex, m.space_hex);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        // Too few planets with two cities on the map: the race keeps what it was dealt.
        if (best < 0) continue;
        // Donor and both hexes are read before anything changes: the swap rewrites the planets'
        // space_hex and give_war_planet rewrites their owner.
        const int donor = owner_player(planets[best]);
        const int here = planets[poor].space_hex, there = planets[best].space_hex;
        // With the poor planet on hex 40 and the dock site on hex 52, the swap puts the dock site
        // on 40 and the poor planet on 52. Giving 40 to p and 52 to the donor then leaves each
        // race on the hex it had.
        swap_space_hexes(here, there);
        give_war_planet(here, p);
        give_war_planet(there, donor);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Races and players

void choose_war_races(int* extra) {
    // Adds computer races to those already in the war and, for an expansion war, names one race as
    // the neutral one through extra. The -1 set first stands for no neutral race and remains on
    // every early return.
    if (extra) *extra = -1;
    WarSetup& ws = setup();
    int n = 0, sum = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        if (race_in_war(r)) {
            ++n;
            sum += ws.RP[r];
        }
    if (n == 0) return;
    // Added races get the whole-number average of the levels present, but at least 1: levels 1, 2
    // and 2 give 5 / 3 = 1, and levels 0 and 1 give 0, raised to 1.
    const int average = std::max(1, sum / n);
    if (ws.random_ai_players > 0) {
        int absent[NUM_RACES], count = 0;
        for (int r = 0; r < NUM_RACES; ++r)
            if (!race_in_war(r)) absent[count++] = r;
        // The absent races are shuffled and the first random_ai_players of them join, so no race
        // can be added twice. Asking for more than are absent adds them all.
        for (int i = 0; i < count; ++i) {
            const int j = random_range(0, count - 1);
            if (j != i) std::swap(absent[i], absent[j]);
        }
        for (int i = 0; i < std::min(count, static_cast<int>(ws.random_ai_players)); ++i) {
            ws.race_present2[absent[i]] = 1;
            ws.race_human[absent[i]] = 0;
            ws.RP[absent[i]] = static_cast<uint16_t>(average);
        }
    }
    if (!ws.expansion) return;
    // Collected afresh, because the races added above are no longer absent.
    int absent[NUM_RACES], count = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        if (!race_in_war(r)) absent[count++] = r;
    int chosen = -1;
    if (count >= 2) {
        chosen = absent[random_range(0, count - 1)];
    } else if (count == 1) {
        chosen = absent[0];
    } else {
        // With no absent race left, a computer race already in the war is turned into the neutral
        // one, and its RP is overwritten with 0 below.
        int computers[NUM_RACES], c = 0;
        for (int r = 0; r < NUM_RACES; ++r)
            if (race_in_war(r) && !ws.race_human[r]) computers[c++] = r;
        if (c == 0) {
            // Every race plays and every one is human: there is no race to spare.
            report_exception(3636);
            return;
        }
        chosen = computers[random_range(0, c - 1)];
    }
    ws.race_present2[chosen] = 1;
    ws.race_human[chosen] = 0;
    ws.RP[chosen] = 0;
    if (extra) *extra = chosen;
}

// Players are numbered in rising race order, and race_player gives the way back from race to
// player. All player records are reset first, so nothing remains in those beyond NumPlayers.
void setup_war_players(int extra) {
    NumPlayers = 0;
    for (Player& p : players)
        p = Player{};
    for (int r = 0; r < NUM_RACES; ++r) {
        race_player[r] = -1;
        race_has_player[r] = 0;
    }
    const WarSetup& ws = setup();
    for (int r = 0; r < NUM_RACES; ++r) {
        if (!race_in_war(r)) continue;
        const int n = NumPlayers++;
        Player& p = players[n];
        p.race = r;
        // RP serves as an index into rp_levels; anything above 4 uses entry 4.
        p.prestige = rp_levels[std::min<int>(ws.RP[r], 4)];
        p.human = ws.race_human[r] ? 1 : 0;
        // Bit 0 repeats the human flag and bit 1 is set for everyone, so a human gets 3 and a
        // computer player 2.
        p.display_flags = (p.human ? 1u : 0u) | 2u;
        p.eliminated = 0;
        p.spare_text[0] = 0;
        p.homeworld_i = -1;
        // An extra of -1 equals no race, so then no player is neutral.
        p.neutral = r == extra ? 1 : 0;
        race_player[r] = n;
        race_has_player[r] = 1;
    }
}

// Empties the list heads as well as the links inside planets and cities, so a new deal starts from
// nothing. It is also run between a failed scheme and its replacement. The race marks on hexes are
// left for give_war_planet to overwrite.
void clear_war_ownership() {
    for (Player& p : players) {
        p.planets = nullptr;
        p.cities = nullptr;
    }
    for (int i = 0; i < planet_count; ++i) {
        MapRecord& m = planets[i];
        m.owner_race = -1;
        m.next_of_owner = nullptr;
        int steps = 0;
        for (City* c = m.cities; c && steps < CITY_CHAIN_LIMIT; c = c->next_on_planet, ++steps) {
            c->race = -1;
            c->next_of_player = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Planets on the space map

void give_war_planet(int hex, int player) {
    // All checks come before the first change, so a call with a bad hex, planet or player reports
    // and leaves the ownership as it was.
    if (!space_hex_ok(hex)) {
        report_exception(3635);
        return;
    }
    HexState& h = space_map.hexes[hex];
    if (!(h.hex_flags & HF_PLANET)) {
        report_exception(3634);
        return;
    }
    MapRecord* m = hex_planet(h);
    if (!m) {
        report_exception(3633);
        return;
    }
    if (player < 0 || player >= NumPlayers) {
        report_exception(3683);
        return;
    }
    // The unlinking below also happens when the planet already belongs to this player. Without it
    // a second gift would put the planet and its cities into the same lists twice.
    Player& p = players[player];
    // A planet changes hands whole: out of the lists of whoever held it first.
    if (owner_player(*m) >= 0) unlink_planet_from_owner(*m);
    int steps = 0;
    for (City* c = m->cities; c; c = c->next_on_planet) {
        // An overlong chain ends the city walk only; the planet itself still goes to the player,
        // together with the cities reached so far.
        if (++steps > CITY_CHAIN_LIMIT) {
            report_exception(3683);
            break;
        }
        c->race = p.race;
        c->next_of_player = p.cities;
        p.cities = c;
        // The city's hex is checked against the planet's own map, not the space map. The badge is
        // the race plus one, so race 0 shows badge 1.
        if (m->hexes && c->hex >= 0 && c->hex <= m->last_hex) {
            set_hex_race(m->hexes[c->hex], p.race);
            set_cell_badge(m->view, c->hex, p.race + 1);
        }
    }
    m->owner_race = m->initial_owner = p.race;
    set_hex_race(h, p.race);
    m->next_of_owner = p.planets;
    p.planets = m;
}

// Deletes a planet with its units and cities, then closes the gap in the planet table. Pointers to
// planets and planet numbers kept by a caller may name another planet afterwards; hex numbers stay
// valid, which is why the thinning works with those.
void remove_war_planet(int hex) {
    if (!space_hex_ok(hex)) {
        report_exception(3656);
        return;
    }
    HexState& h = space_map.hexes[hex];
    if (!(h.hex_flags & HF_PLANET)) {
        report_exception(3649);
        return;
    }
    MapRecord* m = hex_planet(h);
    // The position in the table comes from pointer subtraction, and a record outside the used part
    // of the table is refused before anything is touched.
    const int index = m ? static_cast<int>(m - planets) : -1;
    if (!m || index < 0 || index >= planet_count) {
        report_exception(3650);
        return;
    }
    h.hex_flags &= ~HF_PLANET;
    h.content = nullptr;
    set_hex_race(h, RACE_NONE);
    clear_cell_overlay_animation(space_map.view, hex);
    clear_cell_overlay(space_map.view, hex);
    set_cell_terrain(space_map.view, hex, 0, -2, STARS_SHAPES);
    remove_feature_hex(hex);

    unlink_planet_from_owner(*m);
    int steps = 0;
    for (Unit* u = m->units; u && steps < SCHEME_STEP_LIMIT; ++steps) {
        // The next unit is read first, because the record is unlinked and retired before the walk
        // goes on.
        Unit* next = u->next_on_map;
        unlink_unit_from_player(u);
        u->next_on_map = nullptr;
        retire_unit_record(u);
        u = next;
    }
    steps = 0;
    // The cities left the player's list in unlink_planet_from_owner, so freeing them leaves no
    // link to them there.
    for (City* c = m->cities; c && steps < CITY_CHAIN_LIMIT; ++steps) {
        City* next = c->next_on_planet;
        free_city_record(c);
        c = next;
    }
    m->units = nullptr;
    m->cities = nullptr;
    // Pointers to the removed planet must be dropped here. moved() does not change them, and after
    // the shift they would silently name the planet that slid into its place.
    if (game_state.ground_planet == m) game_state.ground_planet = nullptr;
    if (current_map == m) {
        current_map = &space_map;
        current_hexes = space_map.hexes;
    }
    free_map_record(*m);

    // The later records move down one place; every pointer to them and every planet number
    // follows, so that cities, units, the space map and the players' lists stay right.
    for (int j = index + 1; j < planet_count; ++j)
        planets[j - 1] = planets[j];
    // After the shift the last two records are copies of each other, so the last is blanked. If
    // the removed planet was the last one, this clears its own record.
    planets[planet_count - 1] = MapRecord{};
    auto fix = [index](MapRecord*& p) { p = moved(p, index); };
    // The moved records are visited at their new places. Their cities and units get the new
    // address directly, while links between planets are adjusted through moved().
    for (int j = index; j < planet_count - 1; ++j) {
        MapRecord& q = planets[j];
        q.index = j;
        fix(q.next_of_owner);
        steps = 0;
        for (City* c = q.cities; c && steps < CITY_CHAIN_LIMIT; c = c->next_on_planet, ++steps)
            c->planet = &q;
        steps = 0;
        for (Unit* u = q.units; u && steps < SCHEME_STEP_LIMIT; u = u->next_on_map, ++steps)
            u->map = &q;
        if (space_hex_ok(q.space_hex) && (space_map.hexes[q.space_hex].hex_flags & HF_PLANET))
            space_map.hexes[q.space_hex].content = &q;
        else
            report_exception(3651);
    }
    // Planets before the gap stayed where they were, but their owner links may lead to planets
    // that moved.
    for (int j = 0; j < index; ++j)
        fix(planets[j].next_of_owner);
    for (Player& p : players) {
        fix(p.planets);
        steps = 0;
        // Home planets are numbers, not pointers, so they are lowered by hand: with planet 3
        // removed, 5 becomes 4 and 2 stays.
        for (Unit* u = p.units; u && steps < SCHEME_STEP_LIMIT; u = u->next_of_player, ++steps)
            if (u->home_planet > index) --u->home_planet;
        if (p.homeworld_i > index) --p.homeworld_i;
    }
    MapRecord* ground = game_state.ground_planet;
    fix(ground);
    game_state.ground_planet = ground;
    if (current_map != &space_map && current_map) {
        fix(current_map);
        current_hexes = current_map->hexes;
    }
    // The count drops last because moved() compares with the old end of the table. With 6 planets
    // and record 2 removed, a pointer to record 5 must become 4; with the count already at 5 it
    // would be left alone.
    --planet_count;
}

void swap_space_hexes(int a, int b) {
    if (!space_hex_ok(a)) {
        report_exception(3657);
        return;
    }
    if (!space_hex_ok(b)) {
        report_exception(3658);
        return;
    }
    if (a == b) return;
    HexState& ha = space_map.hexes[a];
    HexState& hb = space_map.hexes[b];
    // What belongs to the place stays: the units standing there with their front bits, and the
    // pull of a black hole next to it. Everything of the content travels.
    constexpr uint32_t place_flags = HF_NEAR_BLACK_HOLE | HF_BLACK_HOLE | HF_LOWER_FRONT | HF_UPPER_FRONT;
    // Both flag words are read before either is written. If a has only HF_LOWER_FRONT and b only
    // HF_PLANET, a ends with both and b with neither: the unit stays and the planet comes to it.
    const uint32_t fa = ha.hex_flags, fb = hb.hex_flags;
    ha.hex_flags = (fa & place_flags) | (fb & ~place_flags);
    hb.hex_flags = (fb & place_flags) | (fa & ~place_flags);
    std::swap(ha.content, hb.content);
    std::swap(ha.explored, hb.explored);
    // Done after flags and content have changed places, so each planet found here is the newcomer
    // on its hex and learns its new position.
    if (MapRecord* p = hex_planet(ha)) p->space_hex = a;
    if (MapRecord* p = hex_planet(hb)) p->space_hex = b;
    swap_cell_overlays(space_map.view, a, b);
    int steps = 0;
    // One pass with an else branch, so an entry just changed from a to b is not turned back.
    for (int i = 0; i < asteroid_count && i < MAX_ASTEROIDS; ++i) {
        if (++steps > SWAP_STEP_LIMIT) {
            report_exception(3684);
            break;
        }
        if (asteroid_hexes[i] == a)
            asteroid_hexes[i] = b;
        else if (asteroid_hexes[i] == b)
            asteroid_hexes[i] = a;
    }
}

// True from three cities up, a stricter test than the two cities of a dock site. A hex that is
// invalid or holds no planet answers 0.
int planet_has_many_cities(int hex) {
    if (!space_hex_ok(hex)) return 0;
    const MapRecord* m = hex_planet(space_map.hexes[hex]);
    if (!m) return 0;
    int n = 0;
    for (const City* c = m->cities; c && n <= CITY_CHAIN_LIMIT; c = c->next_on_planet)
        ++n;
    return n > 2 ? 1 : 0;
}

int col_row_to_hex(const MapRecord* map, int column, int row, int* hex) {
    if (!map) {
        report_exception(3966);
        if (hex) *hex = -1;
        return -1;
    }
    // Hexes are numbered down each column: with a height of 20, column 3 and row 5 give 3 * 20 + 5
    // = 65. Column and row are not checked against the map.
    const int h = column * map->height + row;
    if (hex) *hex = h;
    return h;
}

// ---------------------------------------------------------------------------------------------
// The distribution schemes

void distribute_anchors(int32_t* list, int count) {
    // Gives each player a point on the border, then lets the players take turns, each picking the
    // remaining planet nearest to its point. Shares therefore differ by one planet at most.
    const int n = NumPlayers;
    if (n <= 0 || !list || count <= 0) return;
    // Steps around the ring of eight border points by the number of players.
    static constexpr int steps[8][6] = {
        {}, {}, {4}, {3, 3}, {2, 2, 2}, {2, 2, 2, 1}, {2, 2, 2, 1, 2}, {2, 2, 2, 1, 2, 2}};
    // Row n of steps holds the gaps between the n players' points, and numbers past 8 wrap round.
    // Four players starting at 7 get 7, 9 - 8 = 1, 3 and 5.
    int anchor[MAX_PLAYERS] = {};
    anchor[0] = random_range(0, 7) + 1;
    for (int k = 1; k < n && k < 8; ++k) {
        anchor[k] = anchor[k - 1] + steps[std::min(n, 7)][k - 1];
        if (anchor[k] > 8) anchor[k] -= 8;
    }
    if (n <= 1) report_exception(3661);
    // The points are shuffled among the players, so the player number does not decide the place in
    // the ring.
    for (int i = 0; i < n; ++i) {
        const int j = random_range(0, n - 1);
        if (j != i) std::swap(anchor[i], anchor[j]);
    }
    const int w = space_map.width, h = space_map.height;
    // Points 1 to 8 run round the border from the corner at column 0, row 0, through corners and
    // edge middles in turn. Entry 0 is only a filler, since the numbers start at 1.
    const int points[9][2] = {{0, 0},         {0, 0},         {w / 2, 0}, {w - 1, 0}, {w - 1, h / 2},
                              {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}, {0, h / 2}};
    int anchor_hex[MAX_PLAYERS];
    for (int p = 0; p < n; ++p) {
        if (anchor[p] < 1 || anchor[p] > 8) {
            report_exception(3630);
            anchor[p] = 1;
        }
        col_row_to_hex(&space_map, points[anchor[p]][0], points[anchor[p]][1], &anchor_hex[p]);
    }
    // Picks are removed from a copy, so the caller's list keeps its contents.
    int32_t left[WAR_CANDIDATE_LIMIT];
    int remaining = std::min(count, WAR_CANDIDATE_LIMIT);
    std::copy(list, list + remaining, left);
    for (int p = 0, guard = 0; remaining > 0; p = (p + 1) % n) {
        if (++guard > SCHEME_STEP_LIMIT) {
            report_exception(3673);
            break;
        }
        int best = -1, best_distance = 99999;
        for (int i = 0; i < remaining; ++i) {
            const int d = hex_distance(&space_map, anchor_hex[p], left[i]);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        if (best < 0) {
            report_exception(3652);
            break;
        }
        give_war_planet(left[best], p);
        // The pick leaves the list even if give_war_planet refused it, so every turn shortens the
        // list and the loop comes to an end.
        std::copy(left + best + 1, left + remaining, left + best);
        --remaining;
    }
}

// Cuts the map into one stripe per player, by columns or by rows. A stripe may hold no planet, and
// then -1 is returned with the other planets already dealt, so the caller must clear ownership
// before trying another scheme.
int distribute_stripes() {
    const int n = NumPlayers;
    if (n <= 0) return -1;
    const bool by_column = random_range(0, 100) < 70;
    const int size = by_column ? space_map.width : space_map.height;
    const int s = size / n;
    int last[MAX_PLAYERS];
    // Each entry is the last column or row of a stripe. For size 40 and 3 players s is 13 and the
    // ends are 13, 27 and 39; the last is set to the map's edge, so every position falls into a
    // stripe.
    for (int j = 0; j < n; ++j)
        last[j] = j == 0 ? s : last[j - 1] + 1 + s;
    last[n - 1] = size - 1;
    for (int i = 0; i < planet_count; ++i) {
        const int at = by_column ? planet_column(planets[i]) : planet_row(planets[i]);
        for (int j = 0; j < n; ++j)
            if (at <= last[j]) {
                give_war_planet(planets[i].space_hex, j);
                break;
            }
    }
    return every_player_has_a_planet() ? 0 : -1;
}

// One random player gets the planets nearest the centre, a share of planet_count / n rounded down;
// the others split the rest by region. Regions can be empty, so this can fail with -1 after
// dealing, just as the stripes can.
int distribute_centre_regions() {
    const int n = NumPlayers;
    if (n <= 0) return -1;
    const int w = space_map.width, h = space_map.height;
    const int c = random_range(0, n - 1);
    const int q = planet_count / n;
    bool given[MAX_PLANETS] = {};
    for (int k = 0; k < q; ++k) {
        int best = -1, best_distance = FAR;
        for (int i = 0; i < planet_count; ++i) {
            if (given[i]) continue;
            const int d = squared_distance(planets[i], w / 2, h / 2);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        if (best < 0) break;
        given[best] = true;
        give_war_planet(planets[best].space_hex, c);
    }
    int o[MAX_PLAYERS], others = 0;
    for (int p = 0; p < n; ++p)
        if (p != c) o[others++] = p;
    for (int i = 0; i < others; ++i) {
        // There are n - 1 other players, so n - 2 is their last index. With a single player the
        // loop does not run.
        const int j = random_range(0, n - 2);
        if (j != i) std::swap(o[i], o[j]);
    }
    // Drawn for every number of players, though only the cases for 3 and 4 use it to choose the
    // direction of the split.
    const int r = random_range(0, 100);
    for (int i = 0; i < planet_count && others > 0; ++i) {
        if (given[i]) continue;
        const int x = planet_column(planets[i]), y = planet_row(planets[i]);
        // The other players get halves when there are 3 players, a half and two quarters for 4,
        // and quarters for 5. For 6 one half of the rows is cut into thirds and the other in two;
        // for 7 both are cut into thirds. With a width of 30 the thirds are columns 0 to 10, 11 to
        // 20 and 21 up.
        int to = o[0];
        switch (n) {
        case 2:
            to = o[0];
            break;
        case 3:
            to = r < 50 ? (x > w / 2 ? o[0] : o[1]) : (y > h / 2 ? o[0] : o[1]);
            break;
        case 4:
            if (r < 50)
                to = x > w / 2 ? o[0] : y > h / 2 ? o[1] : o[2];
            else
                to = y > h / 2 ? o[0] : x > w / 2 ? o[1] : o[2];
            break;
        case 5:
            to = x > w / 2 ? (y > h / 2 ? o[0] : o[1]) : (y > h / 2 ? o[2] : o[3]);
            break;
        case 6:
            if (y > h / 2)
                to = x > w / 3 ? (x > 2 * w / 3 ? o[1] : o[2]) : o[0];
            else
                to = x > w / 2 ? o[3] : o[4];
            break;
        default:
            if (y > h / 2)
                to = x > w / 3 ? (x > 2 * w / 3 ? o[1] : o[2]) : o[0];
            else
                to = x > w / 3 ? (x > 2 * w / 3 ? o[3] : o[4]) : o[5];
            break;
        }
        give_war_planet(planets[i].space_hex, to);
    }
    return every_player_has_a_planet() ? 0 : -1;
}

// Grows one group of planets per player, one player after the other. No result is returned: with
// at least as many planets as players, which generate_war_map checks first, each player finds one
// to start from.
void distribute_clusters() {
    const int n = NumPlayers;
    if (n <= 0) return;
    bool given[MAX_PLANETS] = {};
    int given_count = 0;
    for (int p = 0; p < n; ++p) {
        // The last player takes whatever the division leaves over: 20 planets among 6 players give
        // five groups of 3 and a last one of 5.
        const int quota = p == n - 1 ? planet_count - given_count : planet_count / n;
        const int r = random_range(0, 100);
        int first = -1;
        for (int i = 0; i < planet_count && first < 0; ++i)
            if (!given[i]) first = i;
        if (first < 0) break;
        given[first] = true;
        ++given_count;
        give_war_planet(planets[first].space_hex, p);
        int ax = planet_column(planets[first]), ay = planet_row(planets[first]);
        int sum_x = ax, sum_y = ay, taken = 1;
        while (taken < quota) {
            int best = -1, best_distance = FAR;
            for (int i = 0; i < planet_count; ++i) {
                if (given[i]) continue;
                const int d = squared_distance(planets[i], ax, ay);
                if (d < best_distance) {
                    best_distance = d;
                    best = i;
                }
            }
            if (best < 0) break;
            given[best] = true;
            ++given_count;
            ++taken;
            give_war_planet(planets[best].space_hex, p);
            const int x = planet_column(planets[best]), y = planet_row(planets[best]);
            sum_x += x;
            sum_y += y;
            // Half of the range of r searches on from the planet just taken, which can draw the
            // group out into a chain. Otherwise the search starts from the mean of all planets
            // taken, which keeps it compact: columns 4, 7 and 10 give 21 / 3 = 7.
            if (r < 50) {
                ax = x;
                ay = y;
            } else {
                ax = sum_x / taken;
                ay = sum_y / taken;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The whole generation

int generate_war_map() {
    WarSetup& ws = setup();
    for (int16_t& r : ws.race_present2)
        r = 0;
    int extra = -1;
    choose_war_races(&extra);
    setup_war_players(extra);
    clear_war_ownership();
    int result = 0;

    // The candidates: every asteroid field, then every planet. The list has a fixed room; what
    // does not fit keeps its place on the map.
    int32_t list[WAR_CANDIDATE_LIMIT];
    int n = 0;
    for (int i = 0; i < asteroid_count && i < MAX_ASTEROIDS && n < WAR_CANDIDATE_LIMIT; ++i)
        list[n++] = asteroid_hexes[i];
    for (int i = 0; i < planet_count && n < WAR_CANDIDATE_LIMIT; ++i)
        list[n++] = planets[i].space_hex;
    // Hex contents and list entries are swapped together, so each entry goes on naming the same
    // field or planet at its new place. If entry 0 is a field on hex 12 and entry 5 a planet on
    // hex 30, entry 0 becomes 30 and entry 5 becomes 12. The set of listed hexes does not change.
    for (int i = 0; i < n; ++i) {
        const int j = random_range(0, n - 1);
        if (j != i) {
            swap_space_hexes(list[i], list[j]);
            std::swap(list[i], list[j]);
        }
    }

    // Packs the planets to the front of the same list and drops the asteroid fields. k never runs
    // ahead of i, so no entry is overwritten before it is read.
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (!space_hex_ok(list[i])) {
            report_exception(3659);
            continue;
        }
        if (space_map.hexes[list[i]].hex_flags & HF_PLANET) list[k++] = list[i];
    }
    // Planets beyond the list's room (a map outside the limits) are thinned and handed out too.
    for (int i = 0; i < planet_count && k < WAR_CANDIDATE_LIMIT; ++i)
        if (std::find(list, list + k, planets[i].space_hex) == list + k) list[k++] = planets[i].space_hex;
    // With fewer planets than players some race could start with none: the war is refused here,
    // before a planet is thinned or handed out.
    if (k < NumPlayers) {
        report_exception(3632);
        return -1;
    }

    // Clamped because it is used as an index into density_percent.
    const int density = std::clamp<int>(ws.density, 1, 5);
    // The thinning keeps a planet with two cities (where a race can build a Space Dock) whenever
    // fewer than one for each player would be left otherwise; the draw is made all the same.
    int sites_ahead = 0, sites_kept = 0;
    for (int i = 0; i < k; ++i)
        sites_ahead += is_dock_site_hex(list[i]);
    int m = 0;
    // The first NumPlayers planets stay without a draw, so thinning cannot leave fewer planets
    // than players. For 4 players with 2 sites kept, a site that fails its draw still stays if
    // only 1 lies ahead, as 2 + 1 < 4; with 2 ahead it is removed.
    for (int i = 0; i < k; ++i) {
        const bool site = is_dock_site_hex(list[i]);
        sites_ahead -= site;
        const bool keep = i < NumPlayers || random_range(0, 99) < density_percent[density];
        if (keep || (site && sites_kept + sites_ahead < NumPlayers)) {
            list[m++] = list[i];
            sites_kept += site;
        } else {
            remove_war_planet(list[i]);
        }
    }

    if (!ws.expansion || extra < 0) {
        // Values up to 34 choose the border points, up to 59 the stripes, up to 79 the centre and
        // regions, and higher ones the clusters. A scheme that leaves a player without a planet is
        // undone and replaced by the border points, and last_war_scheme then records 0.
        const int r = random_range(0, 100);
        if (r <= 34) {
            last_war_scheme = 0;
            distribute_anchors(list, m);
        } else if (r <= 59) {
            last_war_scheme = 1;
            if (distribute_stripes() == -1) {
                clear_war_ownership();
                last_war_scheme = 0;
                distribute_anchors(list, m);
            }
        } else if (r <= 79) {
            last_war_scheme = 2;
            if (distribute_centre_regions() == -1) {
                clear_war_ownership();
                last_war_scheme = 0;
                distribute_anchors(list, m);
            }
        } else {
            last_war_scheme = 3;
            distribute_clusters();
        }
    } else {
        last_war_scheme = 4;
        const int neutral = player_of_extra(extra);
        int i = 0;
        // The position i runs on from player to player. With 1, 3, 2, 2 and 5 cities in the list
        // and two players, the neutral race gets the first planet, a player the second, the
        // neutral race the next two and the other player the last.
        for (int p = 0; p < NumPlayers; ++p) {
            if (players[p].neutral) continue;
            while (i < m && !planet_has_many_cities(list[i]))
                give_war_planet(list[i++], neutral);
            if (i < m) {
                give_war_planet(list[i++], p);
                continue;
            }
            // No planet with more than two cities is left: the player takes one the neutral race
            // was given, the largest first, so that every race starts on a planet.
            int best = -1, best_cities = -1;
            for (int j = 0; j < i; ++j) {
                const MapRecord* planet = hex_planet(space_map.hexes[list[j]]);
                // Only planets still held by the neutral race count, so a player cannot take one
                // dealt to another player. Among equally large ones the first in the list is
                // taken.
                if (!planet || planet->owner_race != extra) continue;
                int cities = 0;
                for (const City* c = planet->cities; c && cities <= CITY_CHAIN_LIMIT; c = c->next_on_planet)
                    ++cities;
                if (cities > best_cities) {
                    best_cities = cities;
                    best = j;
                }
            }
            if (best >= 0) give_war_planet(list[best], p);
        }
        for (; i < m; ++i)
            give_war_planet(list[i], neutral);
    }
    give_every_race_a_dock_site();

    // The neutral race is checked like the others. A race without a planet is reported and turns
    // the result to -1, but the deal is left as it stands.
    for (int p = 0; p < NumPlayers; ++p) {
        int owned = 0;
        for (int i = 0; i < planet_count; ++i)
            owned += planets[i].owner_race == players[p].race;
        if (owned == 0) {
            report_exception(3683);
            result = -1;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Unit types by race, class and level

namespace {

// The next class to try when a race has no type of a class; -1 ends the chain.
constexpr int space_fallback[SPACE_CLASS_COUNT] = {24, 0,  0,  6,  3,  3,  20, 6,  10, 8, 12, 10, 23, 8, 13,
                                                   13, 22, 15, 17, 18, 21, 18, 25, 25, 3, 16, -1, -1, -1};
// Indexed by the wanted class, with the class to try next as the value. Some chains run in
// circles, such as 0, 2, 0, so the search relies on its limit of passes to end.
constexpr int ground_fallback[GROUND_CLASS_COUNT] = {2,  12, 0,  4,  11, 1,  8,  10, 6, 11, 5,  3,  5,  7,  -1, -1,
                                                     -1, -1, -1, -1, -1, -1, -1, 24, 9, 27, 25, 25, 27, -1, -1};

} // namespace

// Tries the wanted class and then its fallbacks, five classes at most, and returns -1 when none
// has a type. Ground class 13 leads through 7, 10, 5 and 1.
int best_unit_type(int ground, int race, int unit_class, int level) {
    if (race < 0 || race >= NUM_RACES) {
        report_exception(3314);
        return -1;
    }
    if (level < 0 || level > MAX_TECH_LEVEL) {
        report_exception(3315);
        return -1;
    }
    if (unit_class < 0) {
        report_exception(3316);
        return -1;
    }
    const int classes = ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
    for (int pass = 0; pass < 5; ++pass) {
        // Tested on every pass before the class is used as an index. A class that is too high
        // gives -1 without a report, unlike a negative one.
        if (unit_class >= classes) return -1;
        const auto& index = ground ? ground_type_index[race][unit_class] : space_type_index[race][unit_class];
        int found = index[level];
        // The level below is preferred to the level above: level 3 looks at 3, then 2, then 4. The
        // bounds keep levels 0 and MAX_TECH_LEVEL inside the table, and a fallback class is tried
        // only after these have failed.
        if (found < 0 && level > 0) found = index[level - 1];
        if (found < 0 && level < MAX_TECH_LEVEL) found = index[level + 1];
        if (found >= 0) {
            if (found >= unit_type_count) {
                report_exception(3317);
                return -1;
            }
            return found;
        }
        unit_class = ground ? ground_fallback[unit_class] : space_fallback[unit_class];
        if (unit_class < 0) return -1;
    }
    return -1;
}
