// The pictures of the space turn's hand-over, of coming back to space, of a shown combat (its
// cells, explosions, attack display and support fire), of the label switch and of the Neutron
// Bomb's blast, drawn through the map screen's port on a world of the world builder. Each only
// draws: the world's checksums, its visible and explored hexes and the counted random draws are
// the same after it as before, and the same as with the null port.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/program.h"
#include "mapscreen/combat_display.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/nuke_display.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/hover.h"
#include "mapscreen/view_report.h"
#include "shell/net_port.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/cursor.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/palette.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

// What the world is: its checksums, the space map's visible set and explored bits, and the
// counted random draws. A picture never changes any of it.
struct WorldPrint {
    int draws = 0, draw_sum = 0;
    int32_t sums = 0;
    uint32_t sight = 0;
    bool operator==(const WorldPrint&) const = default;
};

WorldPrint world_print() {
    WorldPrint w;
    random_info(&w.draws, &w.draw_sum, nullptr, 0);
    w.sums = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
             state_checksum.checksum_units(&space_map, -1, -1) ^ state_checksum.checksum_map(&space_map);
    for (int i = 0; i < planet_count; ++i)
        w.sums ^= state_checksum.checksum_units(&planets[i], -1, -1) * (i + 3);
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 16777619u; };
    if (space_map.visible_set)
        for (uint32_t word : space_map.visible_set->words)
            mix(word);
    for (int i = 0; i <= space_map.last_hex; ++i)
        mix(space_map.hexes[i].explored);
    w.sight = h;
    return w;
}

class TurnDisplay : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        build_world();
    }

    // A 30 x 20 space map; player 0 (race 0, human) has explored the left half and holds a
    // battleship there; player 1 (race 1, a computer) has a battleship far in the right half and
    // one next to player 0's ship. A planet lies in the explored half, another in the unexplored.
    void build_world() {
        world->space(30, 20);
        human = world->player(0, true);
        computer = world->player(1, false);
        near_planet = &world->planet(12, 10, 4 * 20 + 4, -1);
        far_planet = &world->planet(12, 10, 25 * 20 + 15, -1);
        world->landing_zone(*near_planet, 0);
        world->landing_zone(*far_planet, 0);
        for (int hex = 0; hex < 15 * 20; ++hex)
            space_map.hexes[hex].explored |= 1u;
        world->show(space_map);
        tactical_map* v = space_map.view;
        for (int i = 0; i < v->cell_count; ++i)
            set_cell_terrain(v, i, 0, i % 60, STARS_SHAPES);
        space_map.turn_position = 0;
        players[human].prestige = 250;
        ship = world->unit(space_map, SHIP_HEX, 0, false, test::sample_class::BATTLESHIP);
        neighbour = world->unit(space_map, SHIP_HEX + 1, 1, false, test::sample_class::BATTLESHIP);
        far_ship = world->unit(space_map, FAR_HEX, 1, false, test::sample_class::BATTLESHIP);
        ASSERT_TRUE(ship && neighbour && far_ship) << ::testing::PrintToString(reports.codes());
        // Player 0 sees the left half.
        if (!space_map.visible_set) space_map.visible_set = hexset_alloc(HEXSET_MEMBERS);
        hexset_clear(space_map.visible_set, HEXSET_MEMBERS);
        for (int hex = 0; hex < 15 * 20; ++hex)
            hexset_set(hex + 1, space_map.visible_set);
        game_state.view_player = human;
        game_state.flags |= GF_HIDE_COMPUTER_MOVES;
        v->first_column = v->first_row = 1;
        return_to_main_screen();
    }

    static constexpr int SHIP_HEX = 5 * 20 + 5;
    static constexpr int FAR_HEX = 26 * 20 + 10;
    static constexpr int LONE_HEX = 12 * 20 + 16;
    int human = 0, computer = 1;
    MapRecord* near_planet = nullptr;
    MapRecord* far_planet = nullptr;
    Unit* ship = nullptr;
    Unit* neighbour = nullptr;
    Unit* far_ship = nullptr;
};

uint32_t flags_of(int hex) {
    return space_map.view->cells[hex].cell_flags;
}

TEST_F(TurnDisplay, HandingTheViewToAComputerFreezesTheHumansPictureAndBack) {
    for (Unit* u : {ship, neighbour, far_ship})
        set_cell_units_shown(space_map.view, u->hex, 1);
    set_cell_highlighted(space_map.view, SHIP_HEX, 1);
    const WorldPrint before = world_print();

    map_screen_port().hand_over_view(human, computer);
    EXPECT_EQ(view_is_frozen(space_map.view), 1) << "the human's picture stays through the computer's turn";
    ASSERT_NE(game_state.saved_visibility, nullptr);
    for (int hex : {SHIP_HEX, SHIP_HEX + 1, 100, 299})
        EXPECT_NE(hexset_test(hex + 1, game_state.saved_visibility), 0) << hex;
    EXPECT_EQ(hexset_test(FAR_HEX + 1, game_state.saved_visibility), 0);
    for (Unit* u : {ship, neighbour, far_ship})
        EXPECT_FALSE(flags_of(u->hex) & CELL_UNITS_SHOWN) << "every unit leaves the picture: " << u->hex;
    EXPECT_FALSE(flags_of(SHIP_HEX) & CELL_HIGHLIGHTED);
    EXPECT_TRUE(world_print() == before);

    // The view comes back to the human: thawed, the kept sight emptied.
    map_screen_port().hand_over_view(computer, human);
    EXPECT_EQ(view_is_frozen(space_map.view), 0);
    EXPECT_EQ(hexset_test(SHIP_HEX + 1, game_state.saved_visibility), 0);
    EXPECT_TRUE(world_print() == before);

    // Computer moves shown: nothing is frozen at the hand-over.
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    map_screen_port().hand_over_view(human, computer);
    EXPECT_EQ(view_is_frozen(space_map.view), 0);
    EXPECT_TRUE(world_print() == before);
}

TEST_F(TurnDisplay, TurnStartDrawsThePlayersMarksGridAndResourcePoints) {
    ship->ammo = 3;
    ship->damaged = 1;
    players[human].display_flags = 0; // no grid
    set_view_grid(space_map.view, space_map.view->grid_frame, space_map.view->cursor_frame, 1);
    const WorldPrint before = world_print();

    map_screen_port().refresh_space_view();
    // The planet in the explored half is known, the other one is not.
    EXPECT_TRUE(flags_of(near_planet->space_hex) & CELL_OVERLAY_SHOWN);
    EXPECT_FALSE(flags_of(far_planet->space_hex) & CELL_OVERLAY_SHOWN);
    EXPECT_TRUE(flags_of(100) & CELL_MARKED) << "the visible hexes are shaded";
    EXPECT_FALSE(flags_of(FAR_HEX) & CELL_MARKED);

    map_screen_port().show_player_turn(human);
    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_READY_MARK);
    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_DAMAGE_MARK);
    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_BLINK) << "the local human's units blink";
    EXPECT_FALSE(flags_of(SHIP_HEX + 1) & CELL_BLINK);
    EXPECT_FALSE(space_map.view->view_flags & VIEW_GRID) << "the grid follows the player's choice";
    EXPECT_EQ(view_is_frozen(space_map.view), 0);
    EXPECT_STREQ(field_text(MW_RP), "250 RP");
    EXPECT_TRUE(world_print() == before);

    // A computer's turn watched by the human with hidden moves: the picture freezes and keeps the
    // human's sight saved at the hand-over, though the space map's sight is the computer's now.
    map_screen_port().hand_over_view(human, computer);
    map_screen_port().refresh_space_view();
    hexset_clear(space_map.visible_set, HEXSET_MEMBERS);
    hexset_set(FAR_HEX + 1, space_map.visible_set);
    const WorldPrint computer_sight = world_print();
    map_screen_port().show_player_turn(computer);
    EXPECT_EQ(view_is_frozen(space_map.view), 1);
    EXPECT_NE(hexset_test(SHIP_HEX + 1, game_state.saved_visibility), 0);
    EXPECT_EQ(hexset_test(FAR_HEX + 1, game_state.saved_visibility), 0);
    EXPECT_FALSE(flags_of(FAR_HEX) & CELL_BLINK);
    EXPECT_TRUE(world_print() == computer_sight);

    // A bad player draws nothing and reports nothing.
    map_screen_port().show_player_turn(-1);
    map_screen_port().show_player_turn(MAX_PLAYERS + 3);
    EXPECT_TRUE(world_print() == computer_sight);
}

// The other side's turn, watched by the human whose turn just ended: the map as the human's race
// sees it. Its own ships stand where they are, also where the other side sees nothing; the other
// side's ship next to the human's shows, its ship far off does not, however far the other side
// sees; the sight kept for the other side's moves is the human's.
TEST_F(TurnDisplay, TheWaitingPlayerSeesItsOwnSideAndOnlyWhatItsRaceSees) {
    Unit* lone = world->unit(space_map, LONE_HEX, 0, false, test::sample_class::BATTLESHIP);
    ASSERT_TRUE(lone);
    const int reach = ship->type->spotting;
    ASSERT_GT(reach, 0);
    ASSERT_GT(hex_distance(&space_map, LONE_HEX, FAR_HEX), 2 * reach) << "the lone ship is out of everyone's sight";
    ASSERT_GT(hex_distance(&space_map, LONE_HEX, SHIP_HEX + 1), 2 * reach);
    ASSERT_GT(hex_distance(&space_map, SHIP_HEX, FAR_HEX), 2 * reach);

    // The turn passes as turn control passes it: the hand-over, then the next turn's start, whose
    // sight (the rules' visible set) is the computer's.
    map_screen_port().hand_over_view(human, computer);
    map_screen_port().refresh_space_view();
    reveal_for_player(computer);
    const WorldPrint computer_sight = world_print();
    map_screen_port().show_player_turn(computer);

    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_UNITS_SHOWN) << "the human's own ship";
    EXPECT_TRUE(flags_of(LONE_HEX) & CELL_UNITS_SHOWN) << "the human's own ship out of the other side's sight";
    EXPECT_TRUE(flags_of(SHIP_HEX + 1) & CELL_UNITS_SHOWN) << "the other side's ship in the human's sight";
    EXPECT_FALSE(flags_of(FAR_HEX) & CELL_UNITS_SHOWN) << "the other side's ship out of the human's sight";
    EXPECT_TRUE(flags_of(SHIP_HEX + 2) & CELL_MARKED) << "the human's sight is shaded";
    EXPECT_FALSE(flags_of(FAR_HEX) & CELL_MARKED) << "the other side's sight is not";
    EXPECT_EQ(view_is_frozen(space_map.view), 1);
    ASSERT_NE(game_state.saved_visibility, nullptr);
    EXPECT_NE(hexset_test(LONE_HEX + 1, game_state.saved_visibility), 0);
    EXPECT_EQ(hexset_test(FAR_HEX + 1, game_state.saved_visibility), 0);
    EXPECT_TRUE(world_print() == computer_sight) << "the picture changed the world";

    // The computer's moves are shown by the human's sight: the far ship's hex is not seen.
    EXPECT_EQ(game_query.hex_visible(&space_map, FAR_HEX), 0);
    EXPECT_EQ(game_query.hex_visible(&space_map, SHIP_HEX + 1), 1);
}

// A network machine whose player waits while another machine's side plays, after a reload (its
// view not frozen) and with the host's preference showing computer moves: the replayed selection of
// the other side's far ship left the ship, its reach and its outline on the view, as that side's
// machine shows them. The drawing leaves out all three, keeps the waiting race's own ship and the
// other side's ship it sees, and names no figure of the far ship; nothing of the world changes.
TEST_F(TurnDisplay, AWaitingNetworkMachineDrawsOnlyWhatItsRaceSees) {
    struct LocalIsHuman : NetPort {
        int mpp_local_player() override { return 0; }
    } port;
    const test::InstalledPort port_installed(net_slot, &port);
    game_state.flags |= GF_NETWORK;
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    space_map.turn_position = 0;
    space_map.turn_order[0] = computer;
    game_state.view_player = game_query.viewing_player();
    EXPECT_EQ(game_state.view_player, human) << "the waiting machine views as its own player";
    EXPECT_EQ(game_query.hex_visible(&space_map, FAR_HEX), 0) << "the far ship's hex is not the human's to see";

    // The human's race has explored the far half too, but sees nothing there now.
    for (int hex = 15 * 20; hex < 30 * 20; ++hex)
        space_map.hexes[hex].explored |= 1u;
    tactical_map* v = space_map.view;
    for (Unit* u : {ship, neighbour, far_ship})
        set_cell_units_shown(v, u->hex, 1);
    set_view_highlight_mode(v, 2);
    for (int hex : {FAR_HEX - 1, FAR_HEX + 1, SHIP_HEX + 2})
        set_cell_highlighted(v, hex, 1);
    select_cell(v, FAR_HEX, 1);
    center_view_on_hex(v, FAR_HEX, 0);
    const WorldPrint before = world_print();
    draw_map_view(v, 0, 0, 0, 0);
    const DrawnViewCache& d = map_view_state.drawn;
    ASSERT_TRUE(d.valid);
    auto drawn = [&](int hex) {
        EXPECT_NE(std::find(d.drawn_list.begin(), d.drawn_list.end(), hex), d.drawn_list.end()) << hex;
        return d.cells[static_cast<size_t>(hex)];
    };
    EXPECT_FALSE(drawn(FAR_HEX).cell_flags & CELL_UNITS_SHOWN) << "the far ship is out of the human's sight";
    EXPECT_EQ(drawn(FAR_HEX).selected, 0) << "no outline on a ship the human cannot see";
    for (int hex : {FAR_HEX - 1, FAR_HEX + 1})
        EXPECT_EQ(drawn(hex).highlighted, 0) << "the other side's reach is not lit: " << hex;
    game_state.selected_unit = far_ship;
    refresh_unit_info(FAR_HEX, 0);
    EXPECT_STREQ(field_text(MW_SELECTED), "") << "the far ship's name and strength are not shown";
    game_state.selected_unit = nullptr;

    center_view_on_hex(v, SHIP_HEX, 0);
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_TRUE(drawn(SHIP_HEX).cell_flags & CELL_UNITS_SHOWN) << "the human's own ship";
    EXPECT_TRUE(drawn(SHIP_HEX + 1).cell_flags & CELL_UNITS_SHOWN) << "the other side's ship in the human's sight";
    EXPECT_EQ(drawn(SHIP_HEX + 2).highlighted, 0);
    // The neighbour is seen, but its selection, name and figures are its side's own.
    game_state.selected_unit = neighbour;
    refresh_unit_info(neighbour->hex, 0);
    EXPECT_STREQ(field_text(MW_SELECTED), "") << "the other side's selected ship is not named";
    EXPECT_LT(gauges_shown().fuel, 0) << "another race's gauges are not shown";
    game_state.selected_unit = ship;
    refresh_unit_info(ship->hex, 0);
    EXPECT_EQ(gauges_shown().fuel, ship->fuel);
    game_state.selected_unit = nullptr;
    EXPECT_TRUE(world_print() == before) << "the picture changed the world";

    // The machine's own turn: everything the rules set is drawn again.
    game_state.flags2 |= GF2_LOCAL_TURN;
    set_cell_highlighted(v, SHIP_HEX + 2, 1);
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_EQ(drawn(SHIP_HEX + 2).highlighted, 1);
    game_state.flags &= ~GF_NETWORK;
    net_slot.install(nullptr);
}

// The hover line draws experience stars for the viewing player's own race only.
// A waiting network machine while the computer plays a ground war on a planet out of its sight: the
// planet is the map played, the space map stays on screen, and the computer's space ship selected
// before stays selected. The gauges drawn at the ground turn's start and the unselecting at its end
// leave that ship out, asking nothing of the space map's sight while the planet is played.
TEST_F(TurnDisplay, AWaitingMachineLeavesASpaceShipOutWhileAPlanetIsPlayed) {
    struct LocalIsHuman : NetPort {
        int mpp_local_player() override { return 0; }
    } port;
    const test::InstalledPort port_installed(net_slot, &port);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    space_map.turn_order[0] = computer;
    game_state.view_player = game_query.viewing_player();
    current_map = near_planet;
    near_planet->turn_position = 0;
    near_planet->turn_order[0] = computer;
    ASSERT_EQ(game_query.whose_turn(near_planet), computer);
    ASSERT_EQ(current_view, space_map.view);
    game_state.selected_unit = neighbour;
    neighbour->select_time = platform::tick_count();
    refresh_unit_info(-1, 0);
    EXPECT_LT(gauges_shown().fuel, 0) << "the ship is not on the map played";
    mvmnt_unselect();
    EXPECT_EQ(game_state.selected_unit, nullptr);
    current_map = &space_map;
    game_state.flags &= ~GF_NETWORK;
    net_slot.install(nullptr);
}

TEST_F(TurnDisplay, HoverShowsExperienceOfTheViewersOwnUnitsOnly) {
    ship->experience = 2;
    neighbour->experience = 3;
    for (Unit* u : {ship, neighbour})
        set_cell_units_shown(space_map.view, u->hex, 1);
    reset_hover_state();
    show_hex_info(neighbour->hex, 0);
    EXPECT_EQ(unit_line_drawn().race, neighbour->type->race);
    EXPECT_EQ(unit_line_drawn().experience, -1) << "another race's experience is not shown";
    show_hex_info(ship->hex, 0);
    EXPECT_EQ(unit_line_drawn().race, ship->type->race);
    EXPECT_EQ(unit_line_drawn().experience, 200 + ship->experience_points);
}

TEST_F(TurnDisplay, ReturnToSpaceEndsThePlanetViewAndRedraws) {
    game_state.flags |= GF_PLANET_VIEW;
    game_state.recon_unit = ship;
    right_button_down = 1;
    for (int i = 0; i < space_map.view->cell_count; ++i)
        space_map.view->in_view[i] = 0;
    const WorldPrint before = world_print();
    const uint32_t presents = hl::present_count();

    map_screen_port().return_to_space(1);
    EXPECT_FALSE(game_state.flags & GF_PLANET_VIEW);
    EXPECT_EQ(game_state.recon_unit, nullptr);
    EXPECT_EQ(right_button_down, 0);
    EXPECT_EQ(space_map.view->in_view[SHIP_HEX], IN_VIEW_MARK) << "the space view is drawn again";
    EXPECT_GT(hl::present_count(), presents);
    EXPECT_TRUE(world_print() == before);

    // Without a redraw nothing is drawn.
    for (int i = 0; i < space_map.view->cell_count; ++i)
        space_map.view->in_view[i] = 0;
    map_screen_port().return_to_space(0);
    EXPECT_NE(space_map.view->in_view[SHIP_HEX], IN_VIEW_MARK);
    EXPECT_TRUE(world_print() == before);
}

TEST_F(TurnDisplay, ReturnToSpaceShadesTheSpaceMapInItsOwnColours) {
    // A ground turn or a landing left a planet's colours for its lit hexes in force.
    build_space_remap_tables();
    struct Case {
        bool highlight_moves;
        int kind;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        SCOPED_TRACE(c.kind);
        uint8_t planet_colours[256];
        std::memset(planet_colours, 7, sizeof planet_colours);
        set_remap_table(planet_colours);
        if (c.highlight_moves)
            space_map.view->view_flags |= VIEW_HIGHLIGHT_MOVES;
        else
            space_map.view->view_flags &= ~VIEW_HIGHLIGHT_MOVES;
        const WorldPrint before = world_print();

        map_screen_port().return_to_space(1);
        const uint8_t* space_colours = planet_remap_table(TERRAIN_SPACE, c.kind);
        ASSERT_NE(space_colours, nullptr);
        EXPECT_EQ(std::memcmp(shape_remap_table, space_colours, sizeof shape_remap_table), 0);
        EXPECT_EQ((space_map.view->view_flags & VIEW_HIGHLIGHT_MOVES) != 0, c.highlight_moves);
        EXPECT_TRUE(world_print() == before);
    }
}

// A step that showed a planet while the space map stays on screen (another machine's landing or
// conquest replayed here) leaves the planet's colours selected: the space map's next drawing takes
// its own back, in its highlight mode, instead of painting its hexes in the planet's colours.
TEST_F(TurnDisplay, TheSpaceMapIsDrawnInItsOwnColoursAfterAPlanetsWereSelected) {
    build_space_remap_tables();
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves);
        if (moves)
            space_map.view->view_flags |= VIEW_HIGHLIGHT_MOVES;
        else
            space_map.view->view_flags &= ~VIEW_HIGHLIGHT_MOVES;
        ASSERT_TRUE(select_planet_remap(TERRAIN_EARTH, 3));
        const uint8_t* space_colours = planet_remap_table(TERRAIN_SPACE, moves ? 2 : 1);
        ASSERT_NE(space_colours, nullptr);
        ASSERT_NE(std::memcmp(shape_remap_table, space_colours, sizeof shape_remap_table), 0);
        const WorldPrint before = world_print();
        draw_map_view(space_map.view, 0, 0, 0, 0);
        EXPECT_EQ(std::memcmp(shape_remap_table, space_colours, sizeof shape_remap_table), 0);
        EXPECT_TRUE(world_print() == before);
    }
}

// The screen pixels of a cell of the space view.
// The inner part of the cell by default (a margin of 10 keeps the neighbours' pixels out); a
// margin of 0 takes the whole cell rectangle.
std::vector<uint8_t> cell_pixels(int hex, int margin = 10) {
    const tactical_map* v = space_map.view;
    std::vector<uint8_t> out;
    const int x0 = v->screen_left + v->cells[hex].screen_x, y0 = v->screen_top + v->cells[hex].screen_y;
    for (int y = y0 + margin; y < y0 + 50 - margin; ++y)
        for (int x = x0 + margin + 5 * (margin > 0); x < x0 + 59 - margin - 5 * (margin > 0); ++x)
            out.push_back(screen_bitmap.pixels[y * 640 + x]);
    return out;
}

TEST_F(TurnDisplay, CombatCellsAreDrawnAgainWithTheCursor) {
    set_cell_units_shown(space_map.view, SHIP_HEX, 1);
    set_cell_units_shown(space_map.view, SHIP_HEX + 1, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const auto clean_a = cell_pixels(SHIP_HEX), clean_d = cell_pixels(SHIP_HEX + 1);
    const WorldPrint before = world_print();
    std::fill(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480, uint8_t{7});
    game_state.support_fire_hex = -1;
    const uint32_t presents = hl::present_count();
    map_screen_port().show_combat_cells(ship, neighbour);
    EXPECT_EQ(cell_pixels(SHIP_HEX), clean_a);
    EXPECT_EQ(cell_pixels(SHIP_HEX + 1), clean_d);
    EXPECT_GT(hl::present_count(), presents);

    // With the support-fire cursor on the defender its frame is drawn over the cell.
    game_state.support_fire_hex = SHIP_HEX + 1;
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const auto whole = cell_pixels(SHIP_HEX + 1, 0);
    map_screen_port().show_combat_cells(ship, neighbour);
    EXPECT_NE(cell_pixels(SHIP_HEX + 1, 0), whole) << "the cursor's frame lies over the cell";
    EXPECT_TRUE(world_print() == before);

    // A dead unit draws nothing.
    const uint32_t magic = neighbour->magic;
    neighbour->magic = 0;
    std::fill(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480, uint8_t{7});
    map_screen_port().show_combat_cells(ship, neighbour);
    neighbour->magic = magic;
    EXPECT_EQ(cell_pixels(SHIP_HEX), std::vector<uint8_t>(cell_pixels(SHIP_HEX).size(), 7));

    // A fight on a view that is not on screen is reported and neither drawn nor presented.
    current_view = nullptr;
    const uint32_t presents_before = hl::present_count();
    map_screen_port().show_combat_cells(ship, neighbour);
    current_view = space_map.view;
    EXPECT_TRUE(reports.saw(3736));
    EXPECT_EQ(hl::present_count(), presents_before);
    EXPECT_EQ(cell_pixels(SHIP_HEX), std::vector<uint8_t>(cell_pixels(SHIP_HEX).size(), 7));
    reports.clear();
}

// The map screen as the game installs it, watched: the fights it is asked to show, and for each
// effect frame drawn over a cell whether the cell's pixels changed.
struct WatchedScreen : MapScreenPort {
    MapScreenPort& real = map_screen();
    int combats = 0, frames = 0, frames_seen = 0;
    int animate_map_view(tactical_map* v) override { return real.animate_map_view(v); }
    int main_screen_current() override { return real.main_screen_current(); }
    int current_map_view_is_shown() override { return real.current_map_view_is_shown(); }
    void show_combat_cells(Unit* a, Unit* d) override {
        ++combats;
        real.show_combat_cells(a, d);
    }
    void redraw_map_cell(tactical_map* v, int hex, int present) override { real.redraw_map_cell(v, hex, present); }
    void draw_cell_cursor(tactical_map* v, int hex, int present) override { real.draw_cell_cursor(v, hex, present); }
    void redraw_map_view(tactical_map* v) override { real.redraw_map_view(v); }
    void draw_current_map_view() override { real.draw_current_map_view(); }
    void flush_map_view(tactical_map* v) override { real.flush_map_view(v); }
    void draw_shape_at_cell(tactical_map* v, int hex, ShapeFile* shape, int frame, int present, int dx,
                            int dy) override {
        const auto before = cell_pixels(hex, 0);
        real.draw_shape_at_cell(v, hex, shape, frame, present, dx, dy);
        ++frames;
        frames_seen += cell_pixels(hex, 0) != before;
    }
};

TEST_F(TurnDisplay, AnAttackOnScreenDrawsItsCellsAndExplosionAndLeavesTheWorldAsWithoutTheMapScreen) {
    WorldPrint after[2];
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "map screen" : "null port");
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build_world();
        unload_explosion_shapes();
        for (Unit* u : {ship, neighbour})
            set_cell_units_shown(space_map.view, u->hex, 1);
        draw_map_view(space_map.view, 0, 0, 0, 0);
        // The attacker is strong enough to destroy the defender whatever the draws.
        ship->type->ray_attack = ship->type->missile_attack = 250;
        neighbour->destroyed = neighbour->strength - 1;
        game_state.selected_unit = ship;
        WatchedScreen watched;
        map_screen_slot.install(drawn ? &watched : nullptr);
        seed_random(4242);
        random_info(nullptr, nullptr, nullptr, 1); // each run counts its own draws
        const uint32_t presents = hl::present_count();
        ASSERT_EQ(combat_attack(ship, neighbour, 0), 1);
        map_screen_slot.install(&map_screen());
        EXPECT_TRUE(neighbour->magic != UNIT_MAGIC || (neighbour->unit_flags & UF_DEAD)) << "the defender died";
        after[drawn] = world_print();
        if (drawn) {
            EXPECT_EQ(watched.combats, 1);
            // Every frame of the defender's race's explosion lands on the screen and is presented.
            EXPECT_EQ(watched.frames, race_explosion_frames[1]);
            EXPECT_EQ(watched.frames_seen, watched.frames);
            EXPECT_GE(hl::present_count() - presents, static_cast<uint32_t>(watched.frames));
        } else {
            EXPECT_EQ(hl::present_count(), presents) << "nothing is drawn without the map screen";
        }
        EXPECT_TRUE(world_valid());
        unload_explosion_shapes();
    }
    EXPECT_TRUE(after[0] == after[1]);
    reports.clear();
}

// A player's whole attack, with a missile boat's support fire first: the same world whether the map
// screen draws it or the null port stands in, and only the drawn one takes time on the clock.
TEST_F(TurnDisplay, AWholeAttackWithSupportFireGivesTheSameWorldDrawnOrNot) {
    WorldPrint after[2];
    uint32_t spent[2] = {};
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "map screen" : "null port");
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build_world();
        int boat_hex = -1;
        for (int h = 0; h < 15 * 20 && boat_hex < 0; ++h)
            if (h != SHIP_HEX && h != SHIP_HEX + 1 && game_query.hexes_adjacent(&space_map, h, SHIP_HEX) &&
                game_query.hexes_adjacent(&space_map, h, SHIP_HEX + 1))
                boat_hex = h;
        ASSERT_GE(boat_hex, 0);
        Unit* boat = world->unit(space_map, boat_hex, 1, false, 10);
        ASSERT_NE(boat, nullptr);
        boat->ammo = 3;
        for (Unit* u : {ship, neighbour, boat})
            set_cell_units_shown(space_map.view, u->hex, 1);
        current_map = &space_map;
        ship->unit_flags &= ~UF_DONE;
        game_state.selected_unit = ship;
        map_screen_slot.install(drawn ? &map_screen() : nullptr);
        seed_random(99);
        random_info(nullptr, nullptr, nullptr, 1);
        const uint32_t start = platform::tick_count();
        unit_actions.do_combat(ship, neighbour);
        spent[drawn] = platform::tick_count() - start;
        map_screen_slot.install(&map_screen());
        EXPECT_TRUE(boat->magic != UNIT_MAGIC || (boat->unit_flags & UF_FIRED_SUPPORT)) << "the boat fired first";
        EXPECT_EQ(game_state.support_fire_hex, -1);
        EXPECT_EQ(game_state.attack_target, nullptr);
        after[drawn] = world_print();
        EXPECT_TRUE(world_valid());
        unload_explosion_shapes();
    }
    EXPECT_TRUE(after[0] == after[1]);
    EXPECT_GE(spent[1], SUPPORT_FIRE_SHOW_MS);
    EXPECT_LT(spent[0], spent[1]);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
    reports.clear();
}

TEST_F(TurnDisplay, AShownAttackMarksItsTargetOnScreenAndPacesIt) {
    for (Unit* u : {ship, neighbour})
        set_cell_units_shown(space_map.view, u->hex, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const auto clean = cell_pixels(SHIP_HEX + 1, 0);
    ship->unit_flags &= ~UF_DONE;
    game_state.selected_unit = ship;
    game_state.flags &= ~GF_FAST;
    current_map = &space_map;
    const uint32_t start = start_anim_timer();
    begin_attack_display(neighbour);
    // Half of the 1,000 ms before the attack, then the 500 ms the target is shown.
    EXPECT_GE(platform::tick_count() - start, 1000u);
    EXPECT_LT(platform::tick_count() - start, 1100u);
    EXPECT_TRUE(ship->unit_flags & UF_DONE);
    EXPECT_TRUE(flags_of(SHIP_HEX + 1) & CELL_MARKED);
    EXPECT_TRUE(flags_of(SHIP_HEX + 1) & CELL_TARGET);
    EXPECT_NE(cell_pixels(SHIP_HEX + 1, 0), clean) << "the target marker is drawn";
    EXPECT_EQ(menu_mode, MENU_UNIT_MODE);
    const uint32_t presents = hl::present_count();
    end_attack_display();
    EXPECT_EQ(game_state.attack_target, nullptr);
    EXPECT_FALSE(flags_of(SHIP_HEX + 1) & CELL_TARGET);
    // The view on screen is the one drawn afresh from the cells as they are now.
    const auto ended = cell_pixels(SHIP_HEX + 1, 0);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    EXPECT_EQ(ended, cell_pixels(SHIP_HEX + 1, 0));
    EXPECT_GT(hl::present_count(), presents) << "the view is drawn again and the screen updated";
}

TEST_F(TurnDisplay, SupportFireShowsTheCursorAndTheTargetForItsTimeUnlessSuperfast) {
    for (Unit* u : {ship, neighbour})
        set_cell_units_shown(space_map.view, u->hex, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const auto clean = cell_pixels(SHIP_HEX + 1, 0);
    const WorldPrint before = world_print();
    for (const bool superfast : {false, true}) {
        SCOPED_TRACE(superfast ? "superfast" : "normal");
        game_state.flags2 = superfast ? game_state.flags2 | GF2_SUPERFAST : game_state.flags2 & ~GF2_SUPERFAST;
        draw_map_view(space_map.view, 0, 0, 0, 0);
        ASSERT_EQ(cell_pixels(SHIP_HEX + 1, 0), clean);
        const uint32_t start = platform::tick_count();
        const uint32_t presents = hl::present_count();
        map_screen_port().show_support_fire(neighbour, ship, 1, 1, 1, 1);
        const uint32_t waited = platform::tick_count() - start;
        if (superfast)
            EXPECT_EQ(waited, 0u);
        else
            EXPECT_GE(waited, SUPPORT_FIRE_SHOW_MS);
        EXPECT_NE(cell_pixels(SHIP_HEX + 1, 0), clean) << "the cursor's frame lies over the supporter";
        EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_TARGET) << "the attacker is shown as the target";
        EXPECT_GT(hl::present_count(), presents);
    }
    game_state.flags2 &= ~GF2_SUPERFAST;

    // Without the cursor flags the supporter's cell keeps its picture.
    draw_map_view(space_map.view, 0, 0, 0, 0);
    map_screen_port().show_support_fire(neighbour, ship, 0, 0, 0, 0);
    EXPECT_EQ(cell_pixels(SHIP_HEX + 1, 0), clean);
    EXPECT_TRUE(world_print() == before);
}

// The effect entries draw a shape's frame over a cell the last drawing placed, at the offset asked.
TEST_F(TurnDisplay, EffectFramesAreDrawnOverPlacedCellsOnly) {
    draw_map_view(space_map.view, 0, 0, 0, 0);
    hex_explosion(-1, nullptr, 0, 0); // loads the explosion sets
    ShapeFile* shape = race_explosion_shapes[1];
    ASSERT_NE(shape, nullptr);
    const auto clean = cell_pixels(SHIP_HEX, 0);
    map_screen_port().draw_shape_at_cell(space_map.view, SHIP_HEX, shape, 0, 0, race_explosion_dx[1],
                                         race_explosion_dy[1]);
    EXPECT_NE(cell_pixels(SHIP_HEX, 0), clean);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    map_screen_port().draw_scaled_shape_at_cell(space_map.view, SHIP_HEX, shape, 0, 0, race_explosion_dx[1] / 2,
                                                race_explosion_dy[1] / 2, 32768, 32768);
    EXPECT_NE(cell_pixels(SHIP_HEX, 0), clean);

    // A cell off screen and a hex beyond the view draw nothing.
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    ASSERT_NE(space_map.view->in_view[FAR_HEX], IN_VIEW_MARK);
    map_screen_port().draw_shape_at_cell(space_map.view, FAR_HEX, shape, 0, 0, 0, 0);
    map_screen_port().draw_shape_at_cell(space_map.view, space_map.view->cell_count, shape, 0, 0, 0, 0);
    EXPECT_TRUE(reports.saw(784));
    EXPECT_EQ(std::vector<uint8_t>(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480), page);
    reports.clear();
    unload_explosion_shapes();
}

TEST_F(TurnDisplay, TechLevelLabelsRelabelEveryMapAndStayInTheLabelShapes) {
    Unit* trooper = world->unit(*near_planet, 12, 0, true, test::sample_class::INFANTRY, 3);
    ASSERT_NE(trooper, nullptr);
    for (Unit* u : {ship, neighbour, far_ship, trooper})
        draw_unit_label(u, -1);
    const WorldPrint before = world_print();
    const bool tech_before = game_state.flags & GF_SHOW_TECH_LEVELS;
    for (int pass = 0; pass < 2; ++pass) {
        map_screen_port().toggle_tech_level_labels();
        const bool tech = game_state.flags & GF_SHOW_TECH_LEVELS;
        EXPECT_EQ(tech, pass == 0 ? !tech_before : tech_before);
        for (Unit* u : {ship, neighbour, far_ship, trooper}) {
            const tactical_map* v = u->view;
            const int frame = v->cells[u->hex].label_frame;
            ASSERT_NE(frame, NO_FRAME) << u->hex;
            EXPECT_EQ(v->label_shape, unit_label_shape(false)) << "every map's labels follow the switch";
            EXPECT_LT(frame, shape_frame_count(v->label_shape)) << "never a frame past the label file";
            EXPECT_LT(frame, shape_frame_count(v->label_blink_shape));
            const int race = u->type->race;
            if (tech)
                EXPECT_EQ(frame, tech_digit_base[race] + u->type->tech_level - 1);
            else
                EXPECT_EQ(frame, strength_digit_base[race] +
                                     std::min(u->strength - u->damaged - u->destroyed, STRENGTH_DIGITS) - 1);
        }
    }
    EXPECT_TRUE(world_print() == before);
}

TEST_F(TurnDisplay, NeutronBombBlastPlaysItsFramesThenTheCellsComeBack) {
    ShapeFile* nuke = get_shape(NUKE_SHAPES);
    ASSERT_NE(nuke, nullptr);
    const int frames = shape_frame_count(nuke);
    ASSERT_GE(frames, NUKE_FIRST_BLAST_FRAME + 2);
    set_cell_units_shown(space_map.view, SHIP_HEX, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const auto clean = cell_pixels(SHIP_HEX);
    const WorldPrint before = world_print();
    const uint32_t presents = hl::present_count();
    const uint32_t start = platform::tick_count();

    play_nuke_detonation(&space_map, SHIP_HEX);
    // One frame every 150 ms from the second blast frame on, each presented.
    const uint32_t passed = platform::tick_count() - start;
    EXPECT_GE(passed, static_cast<uint32_t>((frames - NUKE_FIRST_BLAST_FRAME - 1) * NUKE_FRAME_MS));
    EXPECT_LT(passed, static_cast<uint32_t>((frames - NUKE_FIRST_BLAST_FRAME) * NUKE_FRAME_MS + 100));
    EXPECT_GE(hl::present_count() - presents, static_cast<uint32_t>(frames - NUKE_FIRST_BLAST_FRAME));
    EXPECT_EQ(cell_pixels(SHIP_HEX), clean) << "the blast's last picture is gone";
    EXPECT_TRUE(world_print() == before);

    // Off the shown view or off the map nothing plays.
    const uint32_t t = platform::tick_count();
    play_nuke_detonation(&space_map, space_map.last_hex + 1);
    play_nuke_detonation(near_planet, 3);
    play_nuke_detonation(nullptr, 3);
    EXPECT_EQ(platform::tick_count(), t);
    EXPECT_TRUE(reports.were({3830})) << "the hex off the map is reported";
}

TEST_F(TurnDisplay, DetonationThroughTheActionShowsTheBlastAndKillsAround) {
    set_cell_units_shown(space_map.view, SHIP_HEX, 1);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    const uint32_t presents = hl::present_count();
    unit_actions.detonate_nuke(&space_map, SHIP_HEX);
    EXPECT_GE(hl::present_count() - presents, 3u);
    EXPECT_EQ(space_map.hexes[SHIP_HEX].lower_unit, nullptr);
    EXPECT_EQ(space_map.hexes[SHIP_HEX + 1].lower_unit, nullptr);
    EXPECT_NE(space_map.hexes[FAR_HEX].lower_unit, nullptr);
    EXPECT_TRUE(world_valid());
}

// A hand-over page written through the screen dump, for a person to look at.
TEST_F(TurnDisplay, HandOverPageWrittenAsAnImage) {
    map_screen_port().refresh_space_view();
    reveal_for_player(human);
    map_screen_port().show_player_turn(human);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    write_screen_pcx("turnstart.pcx");
    if (const char* keep = std::getenv("HALCY_KEEP_TURNSTART")) {
        const std::string bytes = folder.read("turnstart.pcx");
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    // The turn's start shows the player's ship and shades what the player sees.
    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_UNITS_SHOWN);
    EXPECT_TRUE(flags_of(SHIP_HEX) & CELL_MARKED);
    EXPECT_FALSE(flags_of(FAR_HEX) & CELL_UNITS_SHOWN);
    map_screen_port().hand_over_view(human, computer);
    draw_map_view(space_map.view, 0, 0, 0, 0);
    write_screen_pcx("handover.pcx");
    std::vector<uint8_t> pixels;
    uint8_t palette[1024];
    int w = 0, h = 0;
    ASSERT_EQ(pcx_read("handover.pcx", pixels, palette, w, h), 480);
    EXPECT_EQ(0, std::memcmp(pixels.data(), screen_bitmap.pixels, pixels.size()));
    if (const char* keep = std::getenv("HALCY_KEEP_HANDOVER")) {
        const std::string bytes = folder.read("handover.pcx");
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace

namespace {

// Strength and tech-level labels mixed in one view: the label files are the view's, so when a
// cell takes the other kind, every other cell's label that the new files lack is dropped and the
// drawing never asks for a frame past them.
TEST_F(TurnDisplay, MixedLabelKindsNeverKeepAFramePastTheViewsLabelFiles) {
    tactical_map* v = space_map.view;
    ShapeFile* strength = get_shape(STRENGTH_LABEL_SHAPES);
    ShapeFile* strength_blink = get_shape(STRENGTH_LABEL_BLINK_SHAPES);
    ShapeFile* tech = get_shape(TECH_LABEL_SHAPES);
    ShapeFile* tech_blink = get_shape(TECH_LABEL_BLINK_SHAPES);
    ASSERT_TRUE(strength && strength_blink && tech && tech_blink);
    const int high = strength_digit_base[NUM_RACES - 1] + STRENGTH_DIGITS - 1;
    ASSERT_LT(high, shape_frame_count(strength));
    ASSERT_GE(high, shape_frame_count(tech)) << "the kit's tech file is the shorter one";

    set_cell_label(v, SHIP_HEX, high, strength, strength_blink);
    set_cell_label(v, SHIP_HEX + 1, 2, strength, strength_blink);
    ASSERT_EQ(v->cells[SHIP_HEX].label_frame, high);
    set_cell_label(v, FAR_HEX, 3, tech, tech_blink);
    EXPECT_EQ(v->label_shape, tech);
    EXPECT_EQ(v->cells[SHIP_HEX].label_frame, NO_FRAME) << "a strength frame the tech file lacks is dropped";
    EXPECT_EQ(v->cells[SHIP_HEX + 1].label_frame, 2) << "a frame both files hold stays until relabelled";
    EXPECT_EQ(v->cells[FAR_HEX].label_frame, 3);
    for (int i = 0; i < v->cell_count; ++i)
        if (v->cells[i].label_frame != NO_FRAME) {
            EXPECT_LT(v->cells[i].label_frame, shape_frame_count(v->label_shape)) << i;
            EXPECT_LT(v->cells[i].label_frame, shape_frame_count(v->label_blink_shape)) << i;
        }
    // Setting a label with the same files leaves the others as they are.
    set_cell_label(v, SHIP_HEX, 4, tech, tech_blink);
    EXPECT_EQ(v->cells[SHIP_HEX + 1].label_frame, 2);
    EXPECT_EQ(v->cells[FAR_HEX].label_frame, 3);
    set_view_labels(v, 1);
    draw_map_view(v, 0, 0, 0, 0);
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

} // namespace
