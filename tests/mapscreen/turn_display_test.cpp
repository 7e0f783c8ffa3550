// The pictures of the space turn's hand-over, of coming back to space, of a shown combat, of the
// label switch and of the Neutron Bomb's blast, drawn through the map screen's port on a world of
// the world builder. Each only draws: the world's checksums, its visible and explored hexes and the
// counted random draws are the same after it as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/program.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/nuke_display.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/cursor.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_state.h"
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
