// Visibility on the space map: the shape of the area a unit or planet sees, each player's visible,
// explored and spotted hexes checked against a plain reference on seeded random worlds, the newly
// seen hexes of a move with their undo and settlement, hidden Subether Ships and the list of
// visible enemies.
#include "rules/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/ground_war.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "shell/map_screen_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"

namespace {

constexpr int SUBETHER = 15;
using test::sample_class::SPACE_DOCK;

std::set<int> visible_hexes() {
    std::set<int> out;
    for (int h = 0; h <= space_map.last_hex; ++h)
        if (hexset_test(h + 1, space_map.visible_set)) out.insert(h);
    // Nothing beyond the map.
    for (int m = space_map.last_hex + 2; m <= HEXSET_MEMBERS; ++m)
        if (hexset_test(m, space_map.visible_set)) out.insert(m - 1);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The reference: the rules written out hex by hex.

// Hex distances from a centre over the whole map, breadth first.
std::vector<int> distances_from(int centre) {
    const int w = space_map.width, h = space_map.height;
    std::vector<int> d(w * h, -1);
    std::deque<int> queue{centre};
    d[centre] = 0;
    while (!queue.empty()) {
        const int at = queue.front();
        queue.pop_front();
        int32_t n[6];
        whole_map_neighbours(w, h, at, n);
        for (int x : n)
            if (x >= 0 && d[x] < 0) {
                d[x] = d[at] + 1;
                queue.push_back(x);
            }
    }
    return d;
}

// The area a centre sees: itself, then within the radius the hexes of its own column but the
// first and last rows, and of the other columns but the map's first and last columns and row 0.
void add_area(std::set<int>& out, int centre, int radius) {
    const int h = space_map.height, w = space_map.width;
    const std::vector<int> d = distances_from(centre);
    out.insert(centre);
    for (int hex = 0; hex < w * h; ++hex) {
        if (d[hex] > radius) continue;
        const int column = hex / h, row = hex % h;
        const bool keep = column == centre / h ? row >= 1 && row <= h - 2
                                               : column >= 1 && column <= w - 2 && row >= 1 && row <= h - 1;
        if (keep) out.insert(hex);
    }
}

std::set<int> reference_visible(int player) {
    std::set<int> out;
    const Player& p = players[player];
    for (const Unit* u = p.units; u; u = u->next_of_player)
        if (!u->type->ground && u->map == &space_map && u->hex >= 0)
            add_area(out, u->hex, std::clamp(u->type->spotting, 0, 24));
    for (int i = 0; i < planet_count; ++i)
        if (planets[i].owner_race == p.race) add_area(out, planets[i].space_hex, 4);
    return out;
}

// Whether a viewer of the race sees the unit of the hex: a Subether Ship only when it is the
// viewer's own or a unit of the viewer's race stands next to it (these worlds hold no recon ship).
bool reference_detected(int hex, int viewer_race) {
    const Unit* s = space_map.hexes[hex].lower_unit;
    if (!s || s->type->unit_class != SUBETHER || s->type->race == viewer_race) return true;
    int32_t n[6];
    bordered_neighbours(space_map.width, space_map.height, hex, n);
    for (int x : n) {
        const Unit* near = x >= 0 ? space_map.hexes[x].lower_unit : nullptr;
        if (near && near->type->race == viewer_race) return true;
    }
    return false;
}

class VisibilityTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        reset_visibility_sets();
    }
    void TearDown() override {
        reset_movement_state();
        reset_visibility_sets();
        test::WorldTest::TearDown();
    }
    // A space unit whose type sees `spotting` hexes far.
    Unit* ship(int hex, int race, int spotting, int unit_class = 1) {
        Unit* u = world->unit(space_map, hex, race, false, unit_class);
        if (u) u->type->spotting = spotting;
        return u;
    }
    // What a reveal may change besides the visible set: the explored hexes, the spotted units and
    // the space view's cells.
    static std::string world_state() {
        std::string s;
        for (int h = 0; h <= space_map.last_hex; ++h) {
            const tactical_hex& c = space_map.view->cells[h];
            s += std::to_string(space_map.hexes[h].explored) + ',' + std::to_string(c.cell_flags) + ',' +
                 std::to_string(c.overlay_frame) + ';';
        }
        for (const Unit* u = space_map.units; u; u = u->next_on_map)
            s.append(u->spotted_by, sizeof u->spotted_by);
        return s;
    }
    // The hexes revealed around a unit on an empty map, in a fresh set.
    std::set<int> area_of(int hex, int spotting) {
        Unit* u = ship(hex, 0, spotting);
        EXPECT_TRUE(u);
        reset_visibility_sets();
        if (u) reveal_around_unit(u, 0, 0, 0, 0);
        return visible_hexes();
    }
};

TEST_F(VisibilityTest, AreaShapeAtTheEdgesOfTheMap) {
    struct Case {
        int hex, spotting;
        std::set<int> expected;
    };
    const Case cases[] = {
        // Radius 0: only its own hex.
        {3 * 6 + 3, 0, {21}},
        // Even column, second-to-last row: the last row of both side columns, not the hex below.
        {2 * 6 + 4, 1, {16, 15, 22, 23, 10, 11}},
        // Column 1: nothing of column 0.
        {1 * 6 + 2, 1, {8, 9, 7, 13, 14}},
        // Row 0 as the centre: no other hex of row 0.
        {2 * 6 + 0, 1, {12, 13, 19, 7}},
        // The second-to-last column: nothing of the last one.
        {4 * 6 + 2, 1, {26, 27, 25, 20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(6, 6);
        world->player(0);
        EXPECT_EQ(area_of(c.hex, c.spotting), c.expected);
        std::set<int> ref;
        add_area(ref, c.hex, c.spotting);
        EXPECT_EQ(ref, c.expected); // the reference agrees with the hand-made cases
    }
}

TEST_F(VisibilityTest, BadUnitsAndRadiiAreReportedAndStayInsideTheMap) {
    world->space(10, 10);
    world->player(0);
    Unit* u = ship(55, 0, 40);
    ASSERT_TRUE(u);
    reveal_around_unit(u, 0, 0, 1, 1);
    EXPECT_TRUE(reports.saw(233));
    std::set<int> whole;
    add_area(whole, 55, 24);
    EXPECT_EQ(visible_hexes(), whole);
    reset_visibility_sets();
    reports.clear();
    u->hex = 5000;
    reveal_around_unit(u, 0, 0, 1, 1);
    EXPECT_TRUE(reports.saw(223));
    u->hex = 55;
    EXPECT_TRUE(visible_hexes().empty());
    reports.clear();
    reveal_hex(100, 0, 0, 0, 0, 0);
    reveal_hex(-1, 0, 0, 0, 0, 0);
    EXPECT_EQ(reports.count(3167), 2) << "each hex outside the map is reported";
    EXPECT_TRUE(visible_hexes().empty());
    reports.clear();
    reveal_around_unit(nullptr, 0, 0, 0, 0);
    EXPECT_TRUE(reports.saw(529));
    MapRecord& planet = world->planet(6, 6, 33, 0);
    reports.clear();
    reveal_around_planet(&space_map, 0, 0, 1);
    EXPECT_TRUE(reports.saw(530));
    planet.space_hex = -3;
    reveal_around_planet(&planet, 0, 0, 1);
    EXPECT_TRUE(reports.saw(532));
    EXPECT_TRUE(visible_hexes().empty());
}

TEST_F(VisibilityTest, MoreThanAThousandNewHexesAreReportedAndAllKept) {
    world->space(60, 60);
    world->player(0);
    Unit* u = ship(30 * 60 + 30, 0, 24);
    ASSERT_TRUE(u);
    reveal_around_unit(u, 0, 1, 0, 0);
    const std::set<int> visible = visible_hexes();
    ASSERT_GT(visible.size(), size_t{1000});
    EXPECT_TRUE(reports.saw(226));
    EXPECT_EQ(std::set<int>(seen_list, seen_list + seen_count), visible);
    EXPECT_EQ(static_cast<size_t>(seen_count), visible.size());
}

// Seeded random worlds: each player's visible set, explored hexes, spotted units and visible
// enemies against the reference.
TEST_F(VisibilityTest, EachPlayerSeesWhatTheReferenceSees) {
    const int space_classes[] = {0, 1, 2, 3, 4, 5, 6, SUBETHER, SPACE_DOCK};
    int listed = 0, listed_econ = 0, hidden = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        reset_visibility_sets();
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int width = pick(4, 30), height = pick(4, 30);
        world->space(width, height);
        world->show(space_map);
        std::vector<int> races = {0, 1, 2, 3, 4, 5, 6};
        std::shuffle(races.begin(), races.end(), rng);
        races.resize(pick(2, 4));
        std::vector<int> player_of;
        for (int r : races)
            player_of.push_back(world->player(r));
        std::vector<int> free_hexes(width * height);
        for (int h = 0; h < width * height; ++h)
            free_hexes[h] = h;
        std::shuffle(free_hexes.begin(), free_hexes.end(), rng);
        const int planet_total = pick(0, std::min(5, width * height / 8));
        for (int i = 0; i < planet_total && !free_hexes.empty(); ++i) {
            const int owner = pick(0, 3) == 0 ? RACE_NONE : races[pick(0, static_cast<int>(races.size()) - 1)];
            world->planet(6, 6, free_hexes.back(), owner);
            free_hexes.pop_back();
        }
        // Sight of each type used, 0..7.
        for (int r : races)
            for (int c : space_classes) {
                const int t = test::WorldBuilder::type_index(r, false, c);
                if (t >= 0) unit_types[t].spotting = pick(0, 7);
            }
        const int unit_total = pick(1, std::min(24, static_cast<int>(free_hexes.size())));
        for (int i = 0; i < unit_total && !free_hexes.empty(); ++i) {
            const int race = races[pick(0, static_cast<int>(races.size()) - 1)];
            const int unit_class = space_classes[pick(0, 8)];
            // A Space Dock serves a planet and stands beside one: it takes the last free hex that
            // borders a planet, and is left out where none is left.
            int at = static_cast<int>(free_hexes.size()) - 1;
            if (unit_class == SPACE_DOCK)
                while (at >= 0 && !game_query.space_dock_planet(free_hexes[at], race))
                    --at;
            if (at < 0) continue;
            const int hex = free_hexes[at];
            free_hexes.erase(free_hexes.begin() + at);
            world->unit(space_map, hex, race, false, unit_class);
        }
        std::vector<std::vector<char>> spotted_before;
        for (const Unit* u = space_map.units; u; u = u->next_on_map)
            spotted_before.emplace_back(u->spotted_by, u->spotted_by + 8);
        std::vector<std::set<int>> seen_by(player_of.size());

        for (size_t i = 0; i < player_of.size(); ++i) {
            const int p = player_of[i], race = races[i];
            // The visible set is rebuilt for the player on turn, whose race the rules ask about.
            space_map.turn_position = p;
            game_state.view_player = p;
            seen_by[i] = reference_visible(p);
            // Recomputing (as loading does) sees the same hexes and changes nothing else.
            const std::string before = world_state();
            recompute_visible_hexes(p);
            ASSERT_EQ(visible_hexes(), seen_by[i]) << "player " << p;
            ASSERT_EQ(world_state(), before) << "player " << p;
            reveal_for_player(p);
            ASSERT_EQ(visible_hexes(), seen_by[i]) << "player " << p;

            std::set<const Unit*> expected, expected_only, expected_econ;
            const int only = races[(i + 1) % races.size()];
            for (const Unit* u = space_map.units; u; u = u->next_on_map)
                if (u->type->race != race && seen_by[i].count(u->hex) && reference_detected(u->hex, race)) {
                    expected.insert(u);
                    if (u->type->race == only && !u->type->econ) expected_only.insert(u);
                    if (u->type->econ) expected_econ.insert(u);
                }
            Unit** table = nullptr;
            const int n = list_visible_enemies(&table, race, -1, 1, 1);
            ASSERT_EQ(table, visible_enemy_table);
            EXPECT_EQ(std::set<const Unit*>(table, table + n), expected);
            EXPECT_EQ(static_cast<size_t>(n), expected.size());
            const int m = list_visible_enemies(&table, race, only, 0, 1);
            EXPECT_EQ(std::set<const Unit*>(table, table + m), expected_only);
            const int e = list_visible_enemies(&table, race, -1, 1, 0);
            EXPECT_EQ(std::set<const Unit*>(table, table + e), expected_econ);
            listed += n;
            listed_econ += e;
        }
        for (int h = 0; h <= space_map.last_hex; ++h) {
            uint32_t bits = 0;
            for (size_t i = 0; i < races.size(); ++i)
                if (seen_by[i].count(h)) bits |= 1u << races[i];
            ASSERT_EQ(space_map.hexes[h].explored, bits) << "hex " << h;
        }
        size_t k = 0;
        for (const Unit* u = space_map.units; u; u = u->next_on_map, ++k)
            for (size_t i = 0; i < races.size(); ++i) {
                const int r = races[i];
                const bool in_sight = seen_by[i].count(u->hex);
                const bool spotted = spotted_before[k][r] || (in_sight && reference_detected(u->hex, r));
                hidden += in_sight && !spotted;
                EXPECT_EQ(u->spotted_by[r] == 'X', spotted) << "unit at " << u->hex << " race " << r;
            }
    }
    // The worlds hold every case the rules tell apart.
    EXPECT_GT(listed, 50);
    EXPECT_GT(listed_econ, 0);
    EXPECT_GT(hidden, 0);
}

class VisibilityMoveTest : public VisibilityTest {
protected:
    void SetUp() override {
        VisibilityTest::SetUp();
        world->space(20, 20);
        world->player(0);
        world->player(1);
        world->show(space_map);
        game_state.view_player = 0;
        space_map.turn_position = 0;
    }
    Unit* mover(int hex) {
        Unit* u = ship(hex, 0, 2);
        if (u) {
            u->type->movement = 8;
            u->moves_used = 0;
            u->fuel = u->type->max_fuel = 50;
        }
        return u;
    }
    std::vector<uint32_t> explored() const {
        std::vector<uint32_t> out;
        for (int h = 0; h <= space_map.last_hex; ++h)
            out.push_back(space_map.hexes[h].explored);
        return out;
    }
    static int move_to(Unit* u, int dest) {
        mvmnt_select_unit(u, 0);
        game_state.selected_unit = u;
        return mvmnt_shortest_path(dest, 0, 0);
    }
};

TEST_F(VisibilityMoveTest, UndoForgetsExactlyTheHexesTheMoveRevealed) {
    Unit* u = mover(3 * 20 + 5);
    Unit* enemy = ship(8 * 20 + 5, 1, 1);
    ASSERT_TRUE(u && enemy);
    reveal_for_player(0);
    const std::set<int> before = visible_hexes();
    const std::vector<uint32_t> explored_before = explored();
    ASSERT_EQ(enemy->spotted_by[0], 0);
    ASSERT_FALSE(before.count(enemy->hex));

    ASSERT_EQ(move_to(u, 6 * 20 + 5), 1);
    const std::set<int> after = visible_hexes();
    std::set<int> revealed;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(revealed, revealed.begin()));
    ASSERT_FALSE(revealed.empty());
    EXPECT_EQ(std::set<int>(seen_list, seen_list + seen_count), revealed);
    EXPECT_EQ(static_cast<size_t>(seen_count), revealed.size()); // each hex listed once
    for (int h = 0; h <= space_map.last_hex; ++h)
        EXPECT_EQ(hex_newly_seen(h) != 0, revealed.count(h) == 1) << h;
    // Seen but not yet explored or spotted: the move may still be taken back.
    EXPECT_EQ(explored(), explored_before);
    EXPECT_EQ(enemy->spotted_by[0], 0);

    mvmnt_undo();
    EXPECT_EQ(u->hex, 3 * 20 + 5);
    EXPECT_EQ(visible_hexes(), before);
    EXPECT_EQ(seen_count, 0);
    EXPECT_EQ(explored(), explored_before);
    for (int h : revealed)
        EXPECT_FALSE(hex_newly_seen(h));
    EXPECT_TRUE(world_valid());
}

TEST_F(VisibilityMoveTest, AcceptedMoveExploresAndSpotsAndLaterUndoKeepsThat) {
    Unit* u = mover(3 * 20 + 5);
    Unit* enemy = ship(8 * 20 + 5, 1, 1);
    ASSERT_TRUE(u && enemy);
    reveal_for_player(0);
    const std::set<int> before = visible_hexes();
    ASSERT_EQ(move_to(u, 6 * 20 + 5), 1);
    const std::vector<int> revealed(seen_list, seen_list + seen_count);
    ASSERT_TRUE(std::find(revealed.begin(), revealed.end(), enemy->hex) != revealed.end());
    ASSERT_EQ(get_last_moved_unit(), u);
    update_visibility_after_move();
    EXPECT_EQ(seen_count, 0);
    // The hexes found on the way now hold what they hold for the movement search.
    for (int h : revealed)
        EXPECT_TRUE(move_cells[h].cell_flags & MC_BLOCKED) << h;
    EXPECT_EQ(enemy->spotted_by[0], 'X');
    EXPECT_TRUE(cell_units_shown(space_map.view, enemy->hex));
    for (int h : revealed)
        EXPECT_TRUE(space_map.hexes[h].explored & 1u) << h;
    std::set<int> expected = before;
    expected.insert(revealed.begin(), revealed.end());
    add_area(expected, 6 * 20 + 5, 2);
    EXPECT_EQ(visible_hexes(), expected);
    const std::vector<uint32_t> explored_settled = explored();

    // A second move taken back: what the first one explored stays.
    ASSERT_EQ(move_to(u, 6 * 20 + 2), 1);
    mvmnt_undo();
    EXPECT_EQ(explored(), explored_settled);
    EXPECT_EQ(visible_hexes(), expected);
    EXPECT_EQ(enemy->spotted_by[0], 'X');
    EXPECT_TRUE(world_valid());
}

// A computer player's moves are settled as a human's are: showing its next unit's selection first
// accepts the last move (its hexes explored, what stands in them spotted), so that the newly seen
// hexes are those of one move, never of the whole turn.
TEST_F(VisibilityMoveTest, AComputersNextSelectionSettlesItsLastMove) {
    players[0].human = 0;
    Unit* u = mover(3 * 20 + 5);
    Unit* next = mover(12 * 20 + 15);
    Unit* enemy = ship(8 * 20 + 5, 1, 1);
    ASSERT_TRUE(u && next && enemy);
    reveal_for_player(0);
    ASSERT_EQ(move_to(u, 6 * 20 + 5), 1);
    const std::vector<int> revealed(seen_list, seen_list + seen_count);
    ASSERT_TRUE(std::find(revealed.begin(), revealed.end(), enemy->hex) != revealed.end());
    ASSERT_EQ(enemy->spotted_by[0], 0);

    EXPECT_EQ(ai_select_unit(next), 1);
    EXPECT_EQ(game_state.selected_unit, next);
    EXPECT_EQ(seen_count, 0) << "the first move's hexes are no longer new";
    EXPECT_EQ(enemy->spotted_by[0], 'X');
    for (int h : revealed) {
        EXPECT_TRUE(space_map.hexes[h].explored & 1u) << h;
        EXPECT_FALSE(hex_newly_seen(h)) << h;
    }
    EXPECT_TRUE(world_valid());
}

// Settling a move explores the hexes found on the way and spots what is in them for the race on
// turn; whether this machine shows the space map changes only the pictures, never what the race
// knows, so two machines showing different maps keep the same world.
TEST_F(VisibilityMoveTest, SettledMoveKnowsTheSameShownOrNot) {
    struct Known {
        std::vector<uint32_t> explored;
        std::string spotted;
        std::set<int> visible;
        bool operator==(const Known&) const = default;
    };
    Known known[2];
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "space map shown" : "space map hidden");
        reset_movement_state();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        reset_visibility_sets();
        world->space(20, 20);
        world->player(0);
        world->player(1);
        world->show(space_map);
        space_map.turn_position = 0;
        Unit* u = mover(3 * 20 + 5);
        // The enemy is seen on the way only: neither from the start nor from the end.
        Unit* enemy = ship(5 * 20 + 8, 1, 1);
        Unit* sub = ship(1 * 20 + 8, 1, 1, SUBETHER);
        ASSERT_TRUE(u && enemy && sub);
        reveal_for_player(0);
        ASSERT_EQ(enemy->spotted_by[0], 0);
        if (!shown) current_view = nullptr;
        ASSERT_EQ(move_to(u, 3 * 20 + 12), 1);
        ASSERT_GT(seen_count, 0);
        update_visibility_after_move();
        EXPECT_EQ(enemy->spotted_by[0], 'X');
        Known& k = known[shown ? 0 : 1];
        k.explored = explored();
        for (const Unit* v = space_map.units; v; v = v->next_on_map)
            k.spotted.append(v->spotted_by, sizeof v->spotted_by);
        k.visible = visible_hexes();
        current_view = space_map.view;
        EXPECT_TRUE(world_valid());
    }
    EXPECT_TRUE(known[0] == known[1]);
}

TEST_F(VisibilityMoveTest, UndetectedSubetherShipIsNeitherSpottedNorShownNorListed) {
    Unit* own = ship(5 * 20 + 5, 0, 4);
    Unit* sub = ship(5 * 20 + 8, 1, 1, SUBETHER);
    Unit* plain = ship(7 * 20 + 6, 1, 1);
    ASSERT_TRUE(own && sub && plain);
    set_cell_units_shown(space_map.view, sub->hex, 1);
    reveal_for_player(0);
    EXPECT_TRUE(hexset_test(sub->hex + 1, space_map.visible_set));
    EXPECT_EQ(sub->spotted_by[0], 0);
    EXPECT_EQ(plain->spotted_by[0], 'X');
    hide_undetected_subether_ships();
    EXPECT_FALSE(cell_units_shown(space_map.view, sub->hex));
    Unit** table = nullptr;
    EXPECT_EQ(list_visible_enemies(&table, 0, -1, 1, 1), 1);
    EXPECT_EQ(table[0], plain);
    // A ship of the viewer's race next to it gives it away.
    Unit* scout = ship(5 * 20 + 7, 0, 1, 2);
    ASSERT_TRUE(scout);
    reveal_for_player(0);
    EXPECT_EQ(sub->spotted_by[0], 'X');
    EXPECT_TRUE(cell_units_shown(space_map.view, sub->hex));
    EXPECT_EQ(list_visible_enemies(&table, 0, -1, 1, 1), 2);
}

// The computer players' list is a rule: whether a Subether Ship is in it depends on the race on
// turn, never on whom this machine shows or whether it shows the space map at all.
TEST_F(VisibilityMoveTest, VisibleEnemiesFollowTheRaceOnTurnNotTheViewer) {
    Unit* own = ship(5 * 20 + 5, 0, 4);
    Unit* sub = ship(5 * 20 + 8, 1, 1, SUBETHER);
    Unit* plain = ship(7 * 20 + 6, 1, 1);
    ASSERT_TRUE(own && sub && plain);
    ASSERT_EQ(game_query.whose_turn(&space_map), 0);
    reveal_for_player(0);
    ASSERT_TRUE(hexset_test(sub->hex + 1, space_map.visible_set));
    Unit** table = nullptr;
    // This machine shows the Subether Ship's own player.
    game_state.view_player = 1;
    ASSERT_EQ(list_visible_enemies(&table, 0, -1, 1, 1), 1);
    EXPECT_EQ(table[0], plain);
    // This machine shows no space map.
    game_state.view_player = 0;
    tactical_map* const shown = current_view;
    current_view = nullptr;
    const int n = list_visible_enemies(&table, 0, -1, 1, 1);
    current_view = shown;
    ASSERT_EQ(n, 1);
    EXPECT_EQ(table[0], plain);
}

TEST_F(VisibilityMoveTest, HighlightMarksExactlyTheVisibleHexes) {
    ASSERT_TRUE(ship(5 * 20 + 5, 0, 3));
    reveal_for_player(0);
    highlight_visible_hexes();
    const std::set<int> visible = visible_hexes();
    auto marked = [] {
        std::set<int> out;
        for (int h = 0; h <= space_map.last_hex; ++h)
            if (space_map.view->cells[h].cell_flags & CELL_MARKED) out.insert(h);
        return out;
    };
    EXPECT_EQ(marked(), visible);
    // From a planet's view, the space map's marks are taken off and the planet stays current.
    MapRecord& planet = world->planet(6, 6, 0, 1);
    world->show(planet);
    unhighlight_space_visible_hexes();
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(current_map, &planet);
    EXPECT_EQ(current_view, planet.view);
    EXPECT_EQ(game_state.current_map_index, planet.index);
    world->show(space_map);
    highlight_visible_hexes();
    unhighlight_hex_set(space_map.visible_set);
    EXPECT_TRUE(marked().empty());
}

TEST_F(VisibilityMoveTest, VisibleEnemyListStopsAtItsCapacity) {
    world.reset();
    world = std::make_unique<test::WorldBuilder>();
    world->space(40, 40);
    world->player(0);
    world->player(1);
    world->show(space_map);
    int made = 0;
    for (int h = 0; h <= space_map.last_hex && made < VISIBLE_ENEMY_CAPACITY + 50; ++h)
        if (world->unit(space_map, h, 1, false, 1)) ++made;
    ASSERT_EQ(made, VISIBLE_ENEMY_CAPACITY + 50);
    for (int h = 0; h <= space_map.last_hex; ++h)
        hexset_set(h + 1, space_map.visible_set);
    reports.clear();
    Unit** table = nullptr;
    EXPECT_EQ(list_visible_enemies(&table, 0, -1, 1, 1), VISIBLE_ENEMY_CAPACITY);
    EXPECT_TRUE(reports.saw(222));
    EXPECT_EQ(std::set<Unit*>(table, table + VISIBLE_ENEMY_CAPACITY).size(), size_t{VISIBLE_ENEMY_CAPACITY});
}

TEST_F(VisibilityMoveTest, ExploredFeaturesShowTheirOverlays) {
    MapRecord& known = world->planet(6, 6, 4 * 20 + 4, 0);
    MapRecord& unknown = world->planet(6, 6, 15 * 20 + 15, 1);
    add_feature_hex(known.space_hex);
    add_feature_hex(unknown.space_hex);
    add_feature_hex(99999); // beyond the map
    set_cell_overlay_shown(space_map.view, unknown.space_hex, 1);
    reveal_for_player(0);
    show_explored_features(0);
    EXPECT_TRUE(reports.saw(3170));
    EXPECT_TRUE(cell_overlay_shown(space_map.view, known.space_hex));
    EXPECT_FALSE(cell_overlay_shown(space_map.view, unknown.space_hex));
}

} // namespace
