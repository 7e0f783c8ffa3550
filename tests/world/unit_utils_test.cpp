/*
 * Checks the helpers for units, races and maps: class tests, hostility, target choice, ending a
 * move, labels, names, transports near a planet, map edges, redraws, refilling and remembered
 * views. The fixture builds a small world straight into the global state, a space map with one
 * planet linked to a hex of it. Tests add players before units, because a unit takes its owner
 * from its race's player. Results are read from return values, unit fields and view cells, from
 * the calls a fake map screen receives, and from report codes for bad input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// Whole-map neighbours of the offset grid (odd columns half a hex higher), in slot order up, down,
// upper-left, lower-left, upper-right, lower-right: a small reference for these tests.
void grid_neighbours(int hex, int32_t out[6], const MapRecord* map) {
    // Hexes are numbered down the columns: hex = column * height + row. On the 8-row map hex 36 is
    // column 4, row 4, and as that column is even its neighbours are 35, 37, 28, 29, 44 and 45.
    // Hex 43, in odd column 5, row 3, has its side neighbours in rows 2 and 3: 34, 35, 50 and 51.
    const int h = map->height, w = map->width;
    const int c = hex / h, r = hex % h;
    const int side_upper = c % 2 ? r - 1 : r; // row of the upper side neighbours
    // Column and row are tested apart. A test on the number alone wouldn't do: row 8 of column 0
    // would come out as 8, which is the top hex of column 1.
    auto at = [&](int col, int row) { return col < 0 || col >= w || row < 0 || row >= h ? -1 : col * h + row; };
    out[0] = at(c, r - 1);
    out[1] = at(c, r + 1);
    out[2] = at(c - 1, side_upper);
    out[3] = at(c - 1, side_upper + 1);
    out[4] = at(c + 1, side_upper);
    out[5] = at(c + 1, side_upper + 1);
}

// One recorded call of the map screen; the defaulted comparison lets a test check a whole call in
// one step.
struct Call {
    std::string what;
    int hex;
    int a;
    int b;
    bool operator==(const Call&) const = default;
};
// Filled by FakeMapScreen and shared by the tests. The fixture empties it before each test, and a
// test that draws several times empties it again itself.
std::vector<Call> g_calls;

// Stands behind a ViewPosition pointer by way of reinterpret_cast. This holds as long as the code
// under test just stores the pointer and passes it on; the id tells a test which position came
// back.
struct FakePosition {
    int id;
};

// The map screen as these utilities see it: every redraw, and the centring and scroll positions a
// test asks for.
struct FakeMapScreen : MapScreenPort {
    // A hook left empty has a harmless default: centring does nothing, and saving or restoring
    // hands back the position it was given, null included.
    std::function<void(tactical_map*, int, int)> centre;
    std::function<ViewPosition*(tactical_map*, ViewPosition*)> save;
    std::function<ViewPosition*(tactical_map*, ViewPosition*)> restore;
    void redraw_map_cell(tactical_map*, int hex, int present) override {
        // The present flag goes into the field a, where the redraw test looks for it.
        g_calls.push_back({"redraw", hex, present, 0});
    }
    void center_view_on_hex(tactical_map* view, int hex, int only_if_off_screen) override {
        if (centre) centre(view, hex, only_if_off_screen);
    }
    ViewPosition* save_view_position(tactical_map* view, ViewPosition* position) override {
        return save ? save(view, position) : position;
    }
    ViewPosition* restore_view_position(tactical_map* view, ViewPosition* position) override {
        return restore ? restore(view, position) : position;
    }
};

// A small world: a 10 x 8 space map, one 6 x 5 planet at space hex 36, both with their views, unit
// types by race and class, players for the races the test adds, the shape files of unit labels,
// and the map screen as a recorder.
class WorldUtils : public test::HeadlessTest {
protected:
    // The world lives in globals, so players, race tables and relations are blanked before the
    // maps are made. A race has no player, shown by -1, until add_player gives it one.
    void SetUp() override {
        HeadlessTest::SetUp();
        init_game_options();
        select_text_tables(0);
        test::write_world_shapes(folder);
        bind_unit_shapes();
        g_calls.clear();
        NumPlayers = 0;
        for (auto& p : players)
            p = Player{};
        for (int r = 0; r < NUM_RACES; ++r) {
            race_player[r] = -1;
            race_has_player[r] = 0;
        }
        for (auto& row : race_relations)
            for (auto& rel : row)
                rel = RaceRelation{};
        make_map(space_map, -1, 10, 8, space_hexes);
        make_map(planets[0], 0, 6, 5, planet_hexes);
        // Column 4, row 4 of the 8-row space map is hex 36. The link goes both ways: the planet
        // knows its space hex, and that hex carries HF_PLANET and points back at the planet.
        planets[0].space_hex = 4 * 8 + 4;
        space_hexes[planets[0].space_hex].hex_flags |= HF_PLANET;
        space_hexes[planets[0].space_hex].content = &planets[0];
        planet_count = 1;
        current_map = &space_map;
        current_view = nullptr;
        turn(0);
        map_screen_slot.install(&screen);
    }
    // The views are freed before the map records are blanked, since blanking drops the pointers to
    // them. The type table is set to null because a test may have pointed it at a local table that
    // is gone by now.
    void TearDown() override {
        free_map_view(space_map.view);
        free_map_view(planets[0].view);
        current_map = nullptr;
        space_map = MapRecord{};
        planets[0] = MapRecord{};
        planet_count = 0;
        NumPlayers = 0;
        unit_types = nullptr;
        unit_type_count = 0;
        shape_cache_clear();
        HeadlessTest::TearDown();
    }

    // The player whose turn it is on both maps.
    static void turn(int player) {
        // The player to move is the entry of turn_order at turn_position, so position 0 and entry
        // 0 are enough.
        for (MapRecord* m : {&space_map, &planets[0]}) {
            m->turn_position = 0;
            m->turn_order[0] = player;
        }
    }
    // Exactly the listed units have moves left.
    void with_moves(std::initializer_list<const Unit*> listed) {
        // A unit has moves left while moves_used is below its type's movement. Fuel is 1 for
        // listed and unlisted units alike, so moves_used alone tells them apart.
        for (Unit& u : units) {
            u.fuel = 1;
            u.moves_used = std::find(listed.begin(), listed.end(), &u) != listed.end() ? 0 : u.type->movement;
        }
    }
    const tactical_hex& cell(const MapRecord& m, int hex) const { return m.view->cells[hex]; }

    // The hexes belong to the fixture's vector and the record just points into it, so the vector
    // must not be resized while the map is in use. The last valid hex is 79 on the 10 x 8 map and
    // 29 on the 6 x 5 planet.
    static void make_map(MapRecord& m, int index, int w, int h, std::vector<HexState>& hexes) {
        m = MapRecord{};
        m.magic = MAP_MAGIC;
        m.index = index;
        m.width = w;
        m.height = h;
        m.last_hex = w * h - 1;
        hexes.assign(static_cast<size_t>(w * h), HexState{});
        m.hexes = hexes.data();
        m.view = create_map_view(w, h);
    }

    // Players are numbered in the order they are added, which need not match the race: if race 2
    // is added first, it becomes player 0.
    int add_player(int race, bool human) {
        const int n = NumPlayers++;
        players[n].race = race;
        players[n].human = human;
        race_player[race] = n;
        race_has_player[race] = 1;
        return n;
    }

    // The economic mark is worked out last, once class and ground flag are set. The extra argument
    // becomes the air attack, which decides whether a skimmer can pick another skimmer as its
    // target.
    UnitType& type(int race, int cls, bool ground, int extra = 0) {
        types.push_back(UnitType{});
        UnitType& t = types.back();
        t.race = race;
        t.unit_class = cls;
        t.ground = ground;
        t.movement = 6;
        t.max_fuel = 40;
        t.max_ammo = 9;
        t.tech_level = 3;
        t.air_attack = extra;
        t.econ = is_econ_type(t);
        return t;
    }

    // A unit standing on a map's hex slot, listed with its owner.
    Unit& place(UnitType& t, MapRecord& map, int hex, bool upper = false) {
        units.push_back(Unit{});
        Unit& u = units.back();
        u.magic = UNIT_MAGIC;
        u.type = &t;
        u.map = &map;
        u.view = map.view;
        u.hex = hex;
        u.strength = 10;
        u.owner = race_player[t.race];
        // Flag and slot are set together, so that the unit and its hex agree on the layer.
        if (upper) {
            u.unit_flags |= UF_UPPER;
            map.hexes[hex].upper_unit = &u;
        } else {
            map.hexes[hex].lower_unit = &u;
        }
        // The new unit goes to the head of its owner's list, so the list runs from newest to
        // oldest; the test of next_transport_at_planet relies on that order.
        if (Player* p = player_at(u.owner)) {
            u.next_of_player = p->units;
            p->units = &u;
        }
        return u;
    }

    // Deques, because units point to types, and hexes and players point to units. Adding at the
    // end of a deque leaves the existing elements where they are, while a growing vector would
    // move them.
    std::deque<UnitType> types;
    std::deque<Unit> units;
    std::vector<HexState> space_hexes, planet_hexes;
    FakeMapScreen screen;
};

} // namespace

TEST_F(WorldUtils, UnitClassPredicates) {
    // The same class number differs by kind: 14 is economic on the ground but not in space, and 9
    // is a transport in space but not on the ground. The cases lie on both sides of the limits,
    // with 13/14 and 22/23 for economic ground classes and 28/29 for skimmers.
    const struct {
        int cls;
        bool ground;
        int econ, skimmer, transport;
    } cases[] = {
        {13, true, 0, 0, 0}, {14, true, 1, 0, 0}, {21, true, 1, 0, 0},  {22, true, 1, 0, 0},  {23, true, 0, 1, 0},
        {28, true, 0, 1, 0}, {29, true, 0, 0, 0}, {26, false, 1, 0, 0}, {25, false, 0, 0, 0}, {27, false, 0, 0, 0},
        {8, false, 0, 0, 1}, {9, false, 0, 0, 1}, {9, true, 0, 0, 0},   {14, false, 0, 0, 0}, {23, false, 0, 0, 0},
    };
    for (const auto& c : cases)
        type(0, c.cls, c.ground);
    // The types are copied into one contiguous table with an entry of race -1 behind them, which
    // the count leaves out.
    std::vector<UnitType> table(types.begin(), types.end());
    table.push_back(UnitType{});
    table.back().race = -1;
    unit_types = table.data();
    unit_type_count = static_cast<int>(table.size()) - 1;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Despite its name this function takes an index into unit_types and not a class number, so
        // the position in the table is passed.
        EXPECT_EQ(is_econ_class(static_cast<int>(i)), c.econ) << c.cls << (c.ground ? " ground" : " space");
        EXPECT_EQ(is_skimmer_type(&table[i]), c.skimmer) << c.cls;
        EXPECT_EQ(is_transport_type(&table[i]), c.transport == 1) << c.cls;
    }
    // An index of -1 and the index one past the last type both give 0.
    EXPECT_EQ(is_econ_class(-1), 0);
    EXPECT_EQ(is_econ_class(unit_type_count), 0);
    EXPECT_EQ(is_skimmer_type(nullptr), 0);
    for (int cls = 0; cls < 31; ++cls)
        EXPECT_EQ(is_militia_class(cls), cls == 4 || cls == 8 ? 1 : 0) << cls;
}

TEST_F(WorldUtils, RacesHostileTruthTable) {
    add_player(0, true);  // player 0: human
    add_player(1, false); // player 1: computer
    add_player(2, false); // player 2: computer
    race_player[3] = 0;   // race 3 shares player 0
    race_has_player[3] = 1;
    // Races 4..6 have no player; a war leaves -1 in their entries.
    race_player[4] = -1;
    // War is stored per direction. Race 0 is at war with race 1 here but not the other way round,
    // so the cases can show which of the two entries is read.
    race_relations[0][1].at_war = 1;
    const struct {
        int random_war, aiwar, a, b, hostile;
    } cases[] = {
        {0, 0, 0, 1, 1},                  // battle, a human involved: always
        {1, 0, 0, 1, 1},                  // war: by at_war [0][1]
        {1, 0, 1, 0, 0},                  // [1][0] is not at war
        {1, 0, 0, 2, 0}, {0, 0, 1, 2, 0}, // two computers without AIWAR
        {0, 1, 1, 2, 1},                  // with AIWAR
        {0, 1, 0, 3, 0},                  // the same player, even with AIWAR
        {0, 1, 0, 4, 0},                  // a race without a player is never hostile
        {0, 1, 4, 0, 0}, {0, 1, 6, 5, 0}, {0, 1, -1, 0, 0}, {0, 1, 0, 7, 0},
    };
    for (const auto& c : cases) {
        game_state.random_war = c.random_war;
        game_state.flags2 = c.aiwar ? GF2_AIWAR : 0;
        EXPECT_EQ(races_hostile(c.a, c.b), c.hostile)
            << "war " << c.random_war << " aiwar " << c.aiwar << " races " << c.a << "," << c.b;
    }
    game_state.random_war = 1;
    game_state.flags2 = 0;
    // Race 0 has an enemy through entry [0][1]. Race 1 has none, since [1][0] is unset, and race 5
    // has no player.
    EXPECT_EQ(race_has_enemies(0), 1);
    EXPECT_EQ(race_has_enemies(1), 0);
    EXPECT_EQ(race_has_enemies(5), 0);

    // An alliance is read in one direction as well, and a race out of range, such as -1 or 8, is
    // allied with nobody.
    race_relations[2][6].allied = 1;
    EXPECT_EQ(races_allied(2, 6), 1);
    EXPECT_EQ(races_allied(6, 2), 0);
    EXPECT_EQ(races_allied(-1, 2), 0);
    EXPECT_EQ(races_allied(2, 8), 0);
}

TEST_F(WorldUtils, RaceHasPlanetAtWar) {
    add_player(2, true);
    // The flag goes on the second planet of the owner's list, so the answer 1 shows that the
    // search follows next_of_owner beyond the head.
    MapRecord second;
    second.next_of_owner = nullptr;
    planets[0].next_of_owner = &second;
    players[0].planets = &planets[0];
    EXPECT_EQ(race_has_planet_at_war(2), 0);
    second.planet_flags = PF_AT_WAR;
    EXPECT_EQ(race_has_planet_at_war(2), 1);
    EXPECT_EQ(race_has_planet_at_war(3), 0);
}

TEST_F(WorldUtils, FindTargetAtHexLayerMatrix) {
    add_player(0, true);
    add_player(1, false);
    UnitType& infantry = type(0, 5, true);
    UnitType& aa = type(0, 9, true);
    UnitType& skimmer_no_air = type(0, 23, true, 0);
    UnitType& skimmer_air = type(0, 25, true, 4);
    UnitType& enemy_ground = type(1, 5, true);
    UnitType& enemy_skimmer = type(1, 25, true, 4);
    UnitType& friendly_ground = type(0, 6, true);
    MapRecord& p = planets[0];
    const int target = 7, beside = 8, own = 12;

    // Four attackers that differ in layer and in what they can reach, against one hex with an
    // enemy in both slots.
    Unit& a_inf = place(infantry, p, own);
    Unit& a_aa = place(aa, p, 13);
    Unit& a_sk = place(skimmer_no_air, p, 14, true);
    Unit& a_air = place(skimmer_air, p, 15, true);
    Unit& e_lower = place(enemy_ground, p, target);
    Unit& e_upper = place(enemy_skimmer, p, target, true);

    test::ReportRecorder rec;
    // Upper slot in front: only anti-air or air-attacking skimmers reach the skimmer.
    p.hexes[target].hex_flags = HF_UPPER_FRONT;
    EXPECT_EQ(find_target_at_hex(&a_inf, target), &e_lower);
    EXPECT_EQ(find_target_at_hex(&a_aa, target), &e_upper);
    EXPECT_EQ(find_target_at_hex(&a_sk, target), &e_lower);
    EXPECT_EQ(find_target_at_hex(&a_air, target), &e_upper);
    // Lower slot in front: lower attackers take the ground unit, skimmers the skimmer.
    p.hexes[target].hex_flags = HF_LOWER_FRONT;
    EXPECT_EQ(find_target_at_hex(&a_inf, target), &e_lower);
    EXPECT_EQ(find_target_at_hex(&a_sk, target), &e_upper);
    // Only one enemy: the other slot holds a friend or nothing.
    p.hexes[beside].hex_flags = HF_LOWER_FRONT;
    Unit& friend_below = place(friendly_ground, p, beside);
    (void)friend_below;
    // On hex 7 the infantry was given the ground enemy and not the skimmer. Here the skimmer is
    // the sole enemy, and the infantry gets it as its target.
    Unit& e_only_upper = place(enemy_skimmer, p, beside, true);
    EXPECT_EQ(find_target_at_hex(&a_inf, beside), &e_only_upper);
    // With the upper slot emptied, just the friend below remains, and a friend is no target.
    p.hexes[beside].hex_flags = HF_UPPER_FRONT;
    p.hexes[beside].upper_unit = nullptr;
    EXPECT_EQ(find_target_at_hex(&a_air, beside), nullptr);
    // A skimmer looking at its own hex takes the lower enemy there.
    Unit& e_under = place(enemy_ground, p, 15);
    p.hexes[15].hex_flags = HF_LOWER_FRONT;
    EXPECT_EQ(find_target_at_hex(&a_air, 15), &e_under);
    EXPECT_TRUE(rec.codes().empty());

    // Bad input reports and finds nothing.
    EXPECT_EQ(find_target_at_hex(&a_inf, p.last_hex + 1), nullptr);
    // A unit without a map is one being carried. A copy is changed, so the original stays on its
    // hex.
    Unit carried = a_inf;
    carried.map = nullptr;
    EXPECT_EQ(find_target_at_hex(&carried, target), nullptr);
    EXPECT_TRUE(rec.were({690, 3878}));
}

TEST_F(WorldUtils, EndUnitMove) {
    add_player(0, true);
    UnitType& tank = type(0, 0, true);
    UnitType& mine = type(0, 18, true);
    tactical_map* view = planets[0].view;
    // Just these three flags are compared, so other bits in the cell can't disturb the checks.
    constexpr uint32_t SHOWN = CELL_BLINK | CELL_READY_MARK | CELL_DAMAGE_MARK;
    Unit& u = place(tank, planets[0], 3);
    // The unit is damaged while the cell starts with the ready marker on and the damage marker
    // off, so the result has to come from the unit and not from what the cell showed.
    u.damaged = 2;
    set_cell_blink(view, 3, 1);
    set_cell_markers(view, 3, 1, 0);
    end_unit_move(&u, 1);
    // Ending the move uses up the type's whole movement, 6 here.
    EXPECT_EQ(u.moves_used, 6);
    EXPECT_TRUE(u.unit_flags & UF_DONE);
    // The cell stops blinking and loses its ready marker; the damage marker shows the damage.
    EXPECT_EQ(cell(planets[0], 3).cell_flags & SHOWN, CELL_DAMAGE_MARK);

    u.damaged = 0;
    set_cell_blink(view, 3, 1);
    set_cell_markers(view, 3, 1, 1);
    end_unit_move(&u, 0);
    // Without redraw the blink stays; the markers are set all the same.
    EXPECT_EQ(cell(planets[0], 3).cell_flags & SHOWN, CELL_BLINK);

    // Economic units and carried units touch no cell.
    Unit& m = place(mine, planets[0], 4);
    set_cell_blink(view, 4, 1);
    set_cell_markers(view, 4, 1, 0);
    // Class 18 is economic, so the blink and the ready marker of cell 4 must survive the call.
    // Cell 3 is noted too, because the carried copy below still has hex 3 in it.
    const uint32_t before[2] = {cell(planets[0], 3).cell_flags, cell(planets[0], 4).cell_flags};
    end_unit_move(&m, 1);
    Unit carried = u;
    carried.map = nullptr;
    carried.view = nullptr;
    // The copied unit already has UF_DONE from the calls above; unless it is cleared, the check
    // couldn't tell that this call sets it.
    carried.unit_flags = 0;
    end_unit_move(&carried, 1);
    EXPECT_TRUE(carried.unit_flags & UF_DONE);
    EXPECT_EQ(cell(planets[0], 3).cell_flags, before[0]);
    EXPECT_EQ(cell(planets[0], 4).cell_flags, before[1]);

    test::ReportRecorder rec;
    end_unit_move(nullptr, 1);
    EXPECT_TRUE(rec.were({409}));
}

TEST_F(WorldUtils, UnitLabelFrames) {
    add_player(2, true);
    UnitType& t = type(2, 5, true);
    Unit& u = place(t, planets[0], 9);
    // Strength digits come in 15 frames per race, so race 2 starts at 2 * 15 = 30, and 10 fit
    // steps give 30 + 9. A strength of 20 is held at 15 and gives 30 + 14. Tech levels come in 6
    // per race: level 3 of race 2 is 2 * 6 + 2 = 14. A value of -1 asks for the unit's own fit
    // steps, which are strength less damaged less destroyed.
    const struct {
        uint32_t flags;
        int strength, damaged, destroyed, value, frame;
        const char* shape;
    } cases[] = {
        {0, 10, 0, 0, -1, 30 + 9, "shapes\\strn.shp"},  // fit steps
        {0, 10, 3, 2, -1, 30 + 4, "shapes\\strn.shp"},  // 10 - 3 - 2 = 5
        {0, 10, 0, 0, 1, 30, "shapes\\strn.shp"},       // an explicit value
        {0, 10, 6, 4, -1, -1, "shapes\\strn.shp"},      // nothing fit: no digit
        {0, 20, 0, 0, -1, 30 + 14, "shapes\\strn.shp"}, // digits stop at 15
        {GF_SHOW_TECH_LEVELS, 10, 0, 0, -1, 12 + 2, "shapes\\tech.shp"},
    };
    tactical_map* view = planets[0].view;
    for (const auto& c : cases) {
        // The cell starts each case with another shape and frame 7, so a call that drew nothing
        // would be noticed.
        set_cell_label(view, 9, 7, "shapes\\misc.shp", "shapes\\misc.shp");
        game_state.flags = c.flags;
        u.strength = c.strength;
        u.damaged = c.damaged;
        u.destroyed = c.destroyed;
        draw_unit_label(&u, c.value);
        const int frame = cell(planets[0], 9).label_frame;
        EXPECT_EQ(frame == NO_FRAME ? -1 : frame, c.frame) << c.strength << "/" << c.damaged << "/" << c.destroyed;
        ASSERT_NE(view->label_shape, nullptr);
        EXPECT_EQ(view->label_shape, get_shape(c.shape));
        // The blinking shape has a 1 in front of the four characters of the extension: strn.shp
        // goes with strn1.shp.
        const std::string blink = std::string(c.shape).insert(std::strlen(c.shape) - 4, "1");
        EXPECT_EQ(view->label_blink_shape, get_shape(blink.c_str()));
    }
    test::ReportRecorder rec;
    set_cell_label(view, 9, 7, "shapes\\misc.shp", "shapes\\misc.shp");
    // Three units with nothing to draw. The wrong magic and the null pointer are reported; the
    // carried unit, without view or hex, is passed over silently, so three calls give two codes.
    // The label set above stays as it was.
    Unit dead = u;
    dead.magic = 0;
    draw_unit_label(&dead, -1);
    draw_unit_label(nullptr, -1);
    Unit carried = u;
    carried.view = nullptr;
    carried.hex = -1;
    draw_unit_label(&carried, -1);
    EXPECT_EQ(cell(planets[0], 9).label_frame, 7);
    EXPECT_EQ(view->label_shape, get_shape("shapes\\misc.shp"));
    EXPECT_TRUE(rec.were({637, 638}));
}

TEST_F(WorldUtils, NamesAndDesignations) {
    add_player(0, true);
    UnitType& inf = type(0, 5, true);
    UnitType& tr = type(0, 8, false);
    tr.name_index = 3; // "Gale"
    Unit& g = place(inf, planets[0], 1);
    Unit& s = place(tr, space_map, 1);
    s.serial = 12;
    const char* name = nullptr;
    const char* cls = nullptr;
    // For this ground unit both names are the class name. A ship has a model name, found through
    // name_index, and a name of its own takes the place of that.
    get_unit_names(&g, &name, &cls);
    EXPECT_STREQ(name, "Infantry");
    EXPECT_STREQ(cls, "Infantry");
    get_unit_names(&s, &name, &cls);
    EXPECT_STREQ(name, "Gale");
    EXPECT_STREQ(cls, "Transport");
    char own_name[] = "Iron Duke";
    s.name = own_name;
    // The class pointer may be null when just the name is wanted.
    get_unit_names(&s, &name, nullptr);
    EXPECT_STREQ(name, "Iron Duke");
    // Leaves no pointer to the local array in the unit.
    s.name = nullptr;

    char buf[16];
    // The ship is designated by a class prefix and its serial number, the ground unit by its class
    // name.
    format_unit_designation(&s, buf, sizeof buf);
    EXPECT_STREQ(buf, "TR-12");
    format_unit_designation(&g, buf, sizeof buf);
    EXPECT_STREQ(buf, "Infantry");
    // Filled with z, so the terminator has to come from the function: a size of 4 leaves room for
    // three letters and the zero.
    char small[4] = {'z', 'z', 'z', 'z'};
    format_unit_designation(&g, small, 4);
    EXPECT_STREQ(small, "Inf");
    std::strcpy(buf, "kept");
    format_unit_designation(nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "kept");
}

TEST_F(WorldUtils, TransportsNearAPlanet) {
    // Race 1 becomes player 0 and race 2 player 1, so the 1 passed to find_transport_near_planet
    // is a race: it finds the ships of race 1.
    add_player(1, true);
    add_player(2, false);
    UnitType& tr = type(1, 8, false);
    UnitType& tr9 = type(1, 9, false);
    UnitType& bb = type(1, 0, false);
    UnitType& other_race = type(2, 8, false);
    MapRecord& planet = planets[0];
    int32_t around[6];
    grid_neighbours(planet.space_hex, around, &space_map);

    // The units around the planet give the reasons for being passed over: not a transport, another
    // race, no moves left. A transport on the planet's own hex is taken when no neighbouring one
    // will do, as the shrinking lists of units with moves show.
    Unit& battleship = place(bb, space_map, around[0]);
    Unit& foreign = place(other_race, space_map, around[1]);
    Unit& tired = place(tr, space_map, around[2]);
    Unit& ready = place(tr9, space_map, around[4]);
    Unit& on_planet_hex = place(tr, space_map, planet.space_hex);
    with_moves({&battleship, &foreign, &ready, &on_planet_hex});
    EXPECT_EQ(find_transport_near_planet(&planet, 1), &ready);
    with_moves({&on_planet_hex, &tired});
    EXPECT_EQ(find_transport_near_planet(&planet, 1), &tired);
    with_moves({&on_planet_hex});
    EXPECT_EQ(find_transport_near_planet(&planet, 1), &on_planet_hex);
    with_moves({});
    EXPECT_EQ(find_transport_near_planet(&planet, 1), nullptr);

    test::ReportRecorder rec;
    // Copies of the planet are spoilt, so the real one stays usable. The bad inputs are null, a
    // wrong magic, the space map in place of a planet, and space hex 80, one past the last.
    MapRecord broken = planet;
    broken.magic = 0;
    EXPECT_EQ(find_transport_near_planet(nullptr, 1), nullptr);
    EXPECT_EQ(find_transport_near_planet(&broken, 1), nullptr);
    EXPECT_EQ(find_transport_near_planet(&space_map, 1), nullptr);
    broken = planet;
    broken.space_hex = space_map.last_hex + 1;
    EXPECT_EQ(find_transport_near_planet(&broken, 1), nullptr);
    EXPECT_TRUE(rec.were({467, 468, 479, 627}));
}

TEST_F(WorldUtils, NextTransportWalksTheOwnersListRound) {
    add_player(1, true);
    UnitType& tr = type(1, 8, false);
    UnitType& bb = type(1, 0, false);
    MapRecord& planet = planets[0];
    // Every unit stands next to the planet. List order is newest first: d, c, b, a.
    int32_t around[6];
    grid_neighbours(planet.space_hex, around, &space_map);
    Unit& a = place(tr, space_map, around[0]);
    Unit& b = place(bb, space_map, around[1]);
    Unit& c = place(tr, space_map, around[2]);
    Unit& d = place(tr, space_map, around[3]);
    (void)b;
    with_moves({&a, &b, &c, &d});
    // The walk starts behind the given transport. From c it passes over b, which has moves but is
    // no transport, and reaches a.
    EXPECT_EQ(next_transport_at_planet(&d, &planet), &c);
    EXPECT_EQ(next_transport_at_planet(&c, &planet), &a);
    EXPECT_EQ(next_transport_at_planet(&a, &planet), &d); // wraps to the head
    with_moves({&a});
    EXPECT_EQ(next_transport_at_planet(&a, &planet), &a); // only itself
    with_moves({});
    EXPECT_EQ(next_transport_at_planet(&a, &planet), nullptr);
    // Transport c could move, so the null result below is due to the planet flag alone.
    with_moves({&c});
    space_hexes[planet.space_hex].hex_flags &= ~HF_PLANET; // no transport is next to the planet any more
    EXPECT_EQ(next_transport_at_planet(&a, &planet), nullptr);

    // A list that never comes back to the transport stops after 10,000 steps.
    test::ReportRecorder rec;
    space_hexes[planet.space_hex].hex_flags |= HF_PLANET;
    with_moves({});
    // The copy has its own address, and its next pointer leads into the real list, so a walk round
    // d, c, b and a doesn't meet it again. No unit has moves left, so no candidate ends the walk
    // early.
    Unit stray = a;
    stray.next_of_player = &d;
    EXPECT_EQ(next_transport_at_planet(&stray, &planet), nullptr);
    EXPECT_TRUE(rec.were({3993}));
}

TEST_F(WorldUtils, MapEdges) {
    MapRecord& m = space_map; // 10 columns x 8 rows
    // An edge is two hexes deep: rows 0 and 1 are the top, 6 and 7 the bottom, columns 0 and 1 the
    // left, 8 and 9 the right. So (2, 2) and (7, 5) touch no edge, while (1, 1) touches two.
    const struct {
        int column, row, top, bottom, left, right;
    } cases[] = {
        {0, 0, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 0}, {2, 2, 0, 0, 0, 0}, {7, 5, 0, 0, 0, 0},
        {8, 6, 0, 1, 0, 1}, {9, 7, 0, 1, 0, 1}, {5, 1, 1, 0, 0, 0}, {5, 6, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the function writes the zeros too.
        int top = -1, bottom = -1, left = -1, right = -1;
        const int result = map_edge(&m, c.column * m.height + c.row, &top, &bottom, &left, &right);
        EXPECT_EQ(top, c.top) << c.column << "," << c.row;
        EXPECT_EQ(bottom, c.bottom);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(result, c.top || c.bottom || c.left || c.right);
    }
    int top = -1, bottom = -1, left = -1, right = -1;
    // Hex 80 is one past the last, and the outputs are still set to 0.
    EXPECT_EQ(map_edge(&m, 80, &top, &bottom, &left, &right), 0);
    EXPECT_EQ(top + bottom + left + right, 0);
}

TEST_F(WorldUtils, RedrawHexAreaDrawsTwoRingsOnceAndTheCentreLast) {
    // An inner hex in an even column, the corner, and an inner hex in an odd column, since side
    // neighbours depend on the column. An inner centre has 1 + 6 + 12 = 19 hexes within two steps.
    // The corner has 8 on the map: 0, 1, 2, 8, 9, 10, 16 and 17.
    for (int centre : {4 * 8 + 4, 0, 5 * 8 + 3}) {
        g_calls.clear();
        redraw_hex_area(&space_map, centre, 1);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls.back(), (Call{"redraw", centre, 1, 0}));
        // Reference: every hex within two steps, found by walking the neighbours.
        std::set<int> ring{centre};
        int32_t n1[6], n2[6];
        grid_neighbours(centre, n1, &space_map);
        for (int a : n1) {
            if (a < 0) continue;
            ring.insert(a);
            grid_neighbours(a, n2, &space_map);
            for (int b : n2)
                if (b >= 0) ring.insert(b);
        }
        std::set<int> drawn;
        // The last entry, the centre, is left out of this loop because it is the one drawn with
        // present set.
        for (size_t i = 0; i + 1 < g_calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].a, 0) << "only the centre presents";
            EXPECT_TRUE(drawn.insert(g_calls[i].hex).second) << "hex " << g_calls[i].hex << " drawn twice";
        }
        drawn.insert(centre);
        EXPECT_EQ(drawn, ring) << centre;
    }
    test::ReportRecorder rec;
    g_calls.clear();
    redraw_hex_area(&space_map, -1, 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(rec.were({628}));
}

TEST_F(WorldUtils, RefillAllUnits) {
    add_player(0, true);
    add_player(1, false);
    UnitType& t = type(0, 0, false);
    UnitType& t1 = type(1, 0, false);
    Unit& u = place(t, space_map, 1);
    Unit& v = place(t1, space_map, 2);
    u.fuel = 1;
    u.ammo = 0;
    v.fuel = 2;
    test::ReportRecorder rec;
    refill_all_units();
    // Fuel and ammunition go up to the maxima of the unit's type, 40 and 9, for the human and the
    // computer player alike.
    EXPECT_EQ(u.fuel, 40);
    EXPECT_EQ(u.ammo, 9);
    EXPECT_EQ(v.fuel, 40);
    // An eliminated player must have no units: reported, and its units are left alone.
    players[1].eliminated = 1;
    // Lowered again, so that a refill of the eliminated player's unit would show.
    v.fuel = 2;
    refill_all_units();
    EXPECT_EQ(v.fuel, 2);
    EXPECT_TRUE(rec.were({3161}));
}

TEST_F(WorldUtils, StrengthDisplayFollowsThePlayerToMove) {
    add_player(0, true);
    add_player(1, true);
    // The views' label switches, space first.
    auto labels = [] {
        return std::make_pair(space_map.view->view_flags & VIEW_LABELS ? 1 : 0,
                              planets[0].view->view_flags & VIEW_LABELS ? 1 : 0);
    };
    set_view_labels(space_map.view, 1);
    set_view_labels(planets[0].view, 1);
    // The bit worth 2 is the strength display, and the other bit must survive the change: 3
    // becomes 1. An argument of -1 just asks, and the return value is the state before the call.
    players[0].display_flags = 3;
    turn(0);
    EXPECT_EQ(set_strength_display(-1, 0), 1);
    EXPECT_EQ(labels(), std::make_pair(1, 1));
    EXPECT_EQ(set_strength_display(0, 0), 1);
    EXPECT_EQ(players[0].display_flags, 1u);
    EXPECT_EQ(labels(), std::make_pair(0, 0));
    // Put out of step with the flag by hand, so that a needless update of the views would show.
    set_view_labels(planets[0].view, 1);
    EXPECT_EQ(set_strength_display(0, 0), 0); // unchanged: no view is touched
    EXPECT_EQ(labels(), std::make_pair(0, 1));
    turn(1);
    EXPECT_EQ(set_strength_display(-1, 0), 0);
    // The earlier state, 0, comes back although the display is on afterwards. Player 1's flags
    // become 2 while player 0's stay at 1, so the setting belongs to the player.
    EXPECT_EQ(set_strength_display(1, 0), 0);
    EXPECT_EQ(players[1].display_flags, 2u);
    EXPECT_EQ(players[0].display_flags, 1u);
}

TEST_F(WorldUtils, PlayerViewsAreRememberedPerPlayerAndSlot) {
    add_player(0, true);
    add_player(1, true);
    // Static locals need no capture, so the hooks below can use these two directly. They outlive
    // the test, which is why they are emptied first.
    static std::vector<FakePosition> pool;
    static std::vector<std::string> view_calls;
    pool.clear();
    // Pointers to elements are handed out as positions and growth would move the elements, so room
    // is reserved up front; this holds for up to 16 positions.
    pool.reserve(16);
    view_calls.clear();
    FakeMapScreen& h = screen;
    h.centre = [](tactical_map*, int hex, int) { view_calls.push_back("centre " + std::to_string(hex)); };
    // Given null, the hook makes a new position, otherwise it uses the one passed in. A position
    // made by save is numbered by the pool's size, one made by restore by 100 plus that, so the
    // record shows which hook made it.
    h.save = [](tactical_map*, ViewPosition* p) {
        if (!p) {
            pool.push_back({static_cast<int>(pool.size())});
            p = reinterpret_cast<ViewPosition*>(&pool.back());
        }
        view_calls.push_back("save " + std::to_string(reinterpret_cast<FakePosition*>(p)->id));
        return p;
    };
    h.restore = [](tactical_map*, ViewPosition* p) {
        if (!p) {
            pool.push_back({100 + static_cast<int>(pool.size())});
            p = reinterpret_cast<ViewPosition*>(&pool.back());
        }
        view_calls.push_back("restore " + std::to_string(reinterpret_cast<FakePosition*>(p)->id));
        return p;
    };
    // The viewer owns the planet: the first restore centres on its space hex and keeps that place.
    players[0].planets = &planets[0];
    game_state.view_player = 0;
    turn(0);
    current_view = space_map.view;
    ViewPosition* first = restore_player_view();
    EXPECT_EQ(view_calls, (std::vector<std::string>{"centre 36", "save 0", "restore 0"}));
    EXPECT_EQ(space_map.player_views[0].positions[0], first);
    // Saving now writes into that slot.
    view_calls.clear();
    save_player_view();
    EXPECT_EQ(view_calls, (std::vector<std::string>{"save 0"}));
    // Player 1 has no planet: its first restore takes a default position and keeps it.
    view_calls.clear();
    turn(1);
    game_state.view_player = 1;
    // The pool already holds one position, so the default made by restore is 100 + 1 = 101, and no
    // centring is recorded before it.
    ViewPosition* second = restore_player_view();
    EXPECT_EQ(view_calls, (std::vector<std::string>{"restore 101"}));
    EXPECT_EQ(space_map.player_views[1].positions[0], second);

    test::ReportRecorder rec;
    // Without a current map there is no slot to look in: null comes back, with a report.
    current_map = nullptr;
    EXPECT_EQ(restore_player_view(), nullptr);
    EXPECT_TRUE(rec.were({3334}));
}

// While another side plays, the machine's own player keeps looking where that player last looked
// (the space map and a planet alike); the side on turn's remembered place is neither shown nor
// overwritten there. When nobody at the machine waits (the viewer is the mover), the mover's place
// is shown.
TEST_F(WorldUtils, WaitingPlayerKeepsItsOwnView) {
    add_player(0, true);
    add_player(1, false);
    // Different ids for two players on two maps, so that a wrong player or a wrong map shows in
    // the record.
    FakePosition own{7}, other{8}, own_ground{9}, other_ground{10};
    static std::vector<int> restored;
    restored.clear();
    // Restores are recorded by id and saves as 100 plus the id, so 7 followed by 107 means that
    // player 0's place on the space map was shown and then saved again. A null position would
    // appear as -1 or 99.
    screen.restore = [](tactical_map*, ViewPosition* p) {
        restored.push_back(p ? reinterpret_cast<FakePosition*>(p)->id : -1);
        return p;
    };
    screen.save = [](tactical_map*, ViewPosition* p) {
        restored.push_back(100 + (p ? reinterpret_cast<FakePosition*>(p)->id : -1));
        return p;
    };
    space_map.player_views[0].positions[0] = reinterpret_cast<ViewPosition*>(&own);
    space_map.player_views[1].positions[0] = reinterpret_cast<ViewPosition*>(&other);
    planets[0].player_views[0].positions[0] = reinterpret_cast<ViewPosition*>(&own_ground);
    planets[0].player_views[1].positions[0] = reinterpret_cast<ViewPosition*>(&other_ground);
    // Player 0 is the viewer while player 1, a computer, is to move, so ids 8 and 10 must not turn
    // up in the record.
    game_state.view_player = 0;
    turn(1);
    current_map = &space_map;
    current_view = space_map.view;
    EXPECT_EQ(restore_player_view(), reinterpret_cast<ViewPosition*>(&own));
    save_player_view();
    current_map = &planets[0];
    current_view = planets[0].view;
    EXPECT_EQ(restore_player_view(), reinterpret_cast<ViewPosition*>(&own_ground));
    save_player_view();
    EXPECT_EQ(restored, (std::vector<int>{7, 107, 9, 109}));
    // The viewer is the mover: the mover's own place.
    restored.clear();
    // Player 1 is now both viewer and mover, so the place with id 8 is the right one.
    game_state.view_player = 1;
    current_map = &space_map;
    current_view = space_map.view;
    EXPECT_EQ(restore_player_view(), reinterpret_cast<ViewPosition*>(&other));
    EXPECT_EQ(restored, (std::vector<int>{8}));
}
