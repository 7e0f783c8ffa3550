// What the player sees after a move, an undo, an attack or a computer's move on the map shown: the
// page shows the world as it now is. The page presented is compared pixel by pixel with a fresh
// drawing of the view, and the view's cells with the units of the world (pictures where units
// stand, none where none stands, and each front unit's label with its strength). The refusals of
// a click say why on the message line, and the pointer over an enemy in reach is the attack cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "rules/attack_display.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/pcx.h"
#include "shell/shape_draw.h"
#include "shell/cursor.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "shell/popup.h"
#include "shell/screen.h"
#include "shell/surfaces.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/random.h"
#include "world/unit_utils.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

// The number of pixels of the map view's rectangle in which the page presented last differs from a
// fresh drawing of the view presented the same way.
int stale_view_pixel_count() {
    const std::vector<uint32_t> shown = hl::shown_rgb();
    draw_map_view(current_view, 0, 0, 0, 0);
    flush_map_view(current_view);
    const std::vector<uint32_t> fresh = hl::shown_rgb();
    int differ = 0;
    const int left = current_view->screen_left, top = current_view->screen_top;
    for (int y = top; y < top + MAIN_VIEW_HEIGHT; ++y)
        for (int x = left; x < left + MAIN_VIEW_WIDTH; ++x)
            differ += shown[y * 640 + x] != fresh[y * 640 + x];
    return differ;
}

// Whether the page holds the picture of the cell's overlay where the last drawing put the cell:
// every pixel the picture inks (plainly or through the colour translation of a shaded cell).
::testing::AssertionResult page_shows_overlay(const tactical_map* v, int i) {
    const tactical_hex& c = v->cells[i];
    if (!c.overlay_shape || c.overlay_frame == NO_FRAME) return ::testing::AssertionFailure() << "no overlay";
    std::vector<uint8_t> zeros(640 * 480, 0), ones(640 * 480, 1), remapped(640 * 480, 0);
    Bitmap b0{zeros.data(), 639, 479, 0, 0}, b1{ones.data(), 639, 479, 0, 0}, br{remapped.data(), 639, 479, 0, 0};
    Viewport vp = v->viewport;
    vp.bitmap = &b0;
    draw_shape(&vp, c.overlay_shape, c.overlay_frame, c.screen_x, c.screen_y);
    vp.bitmap = &b1;
    draw_shape(&vp, c.overlay_shape, c.overlay_frame, c.screen_x, c.screen_y);
    vp.bitmap = &br;
    draw_shape_remapped(&vp, c.overlay_shape, c.overlay_frame, c.screen_x, c.screen_y);
    int inked = 0, wrong = 0;
    for (size_t p = 0; p < zeros.size(); ++p) {
        if (zeros[p] == 0 && ones[p] == 1) continue;
        ++inked;
        const uint8_t want = zeros[p] != 0 ? zeros[p] : ones[p];
        if (screen_bitmap.pixels[p] != want && screen_bitmap.pixels[p] != remapped[p]) ++wrong;
    }
    if (inked > 100 && wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " of " << inked << " pixels of the picture are not on the page";
}

// The label a unit in front of its hex shows: its steps fit to fight in its race's digits.
int expected_label(const Unit* u) {
    const int fit = u->strength - u->damaged - u->destroyed;
    if (u->type->econ || fit < 1) return NO_FRAME;
    return strength_digit_base[u->type->race] + std::min(fit, STRENGTH_DIGITS) - 1;
}

// The view's cells against the world: a picture in front where a unit stands in front (with the
// label of its strength), none where no unit stands.
::testing::AssertionResult cells_show_world(const MapRecord& map) {
    const tactical_map* v = map.view;
    if (!v) return ::testing::AssertionFailure() << "no view";
    std::string faults;
    for (int h = 0; h <= map.last_hex && h < v->cell_count; ++h) {
        const HexState& s = map.hexes[h];
        const tactical_hex& c = v->cells[h];
        const Unit* front = s.lower_unit;
        if (!front || (s.upper_unit && (s.hex_flags & HF_UPPER_FRONT))) front = s.upper_unit;
        if (front && front->type->econ) front = nullptr;
        if (!front) {
            if (c.front_frame != NO_FRAME && !(s.lower_unit && s.lower_unit->type->econ))
                faults += " hex " + std::to_string(h) + " shows a unit that is not there;";
            continue;
        }
        if (c.front_frame == NO_FRAME) faults += " hex " + std::to_string(h) + " lacks its unit;";
        if (c.label_frame != expected_label(front))
            faults += " hex " + std::to_string(h) + " label " + std::to_string(c.label_frame) + " for strength " +
                      std::to_string(front->strength - front->damaged - front->destroyed) + ";";
    }
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults;
}

class MoveDrawing : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        reset_movement_state();
        reset_unit_actions();
        reset_command_panel();
        world->space(20, 20);
        world->player(0, true);
        world->player(1, true);
        world->explore_all(0);
        world->explore_all(1);
        space_map.turn_position = 0;
        world->show(space_map);
        space_map.view->first_column = space_map.view->first_row = 1;
        mine = world->unit(space_map, hex(3, 3), 0, false, test::sample_class::BATTLESHIP);
        friend_ = world->unit(space_map, hex(4, 3), 0, false, test::sample_class::BATTLESHIP);
        theirs = world->unit(space_map, hex(8, 4), 1, false, test::sample_class::BATTLESHIP);
        ASSERT_TRUE(mine && friend_ && theirs);
        for (Unit* u : {mine, friend_, theirs}) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel = 99;
            u->ammo = u->type->max_ammo = 9;
            u->strength = 10;
            draw_unit_label(u, -1);
            // In sight of the player on turn, as its turn's start shows them.
            set_cell_units_shown(space_map.view, u->hex, 1);
            hexset_set(u->hex + 1, space_map.visible_set);
        }
        mine->type->movement = 6;
        mine->type->range = 2;
        return_to_main_screen();
    }
    void TearDown() override {
        reset_movement_state();
        test::MapScreenTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }

    void run_script(uint32_t ms = 50) {
        for (int guard = 0; guard < 100000 && (hl::script_remaining() > 0 || platform::peek_message()); ++guard)
            pump_messages();
        const uint32_t end = platform::tick_count() + ms;
        for (int guard = 0; guard < 100000 && static_cast<int32_t>(platform::tick_count() - end) < 0; ++guard)
            pump_messages();
    }
    // A left click on a hex where the last drawing put it: nothing is drawn for the click, so that
    // the page after it is what the game drew.
    void click_hex(int h, uint32_t wait = 600) {
        const tactical_map* v = current_view;
        ASSERT_EQ(v->in_view[h], IN_VIEW_MARK) << "hex " << h << " is on screen";
        const int x = v->screen_left + v->cells[h].screen_x + 29, y = v->screen_top + v->cells[h].screen_y + 25;
        hl::script_mouse_move(x, y);
        hl::script_left_click(x, y);
        run_script(wait);
    }
    void expect_page_shows_world(const char* after) {
        SCOPED_TRACE(after);
        EXPECT_TRUE(cells_show_world(*current_map));
        EXPECT_EQ(stale_view_pixel_count(), 0) << "the page lags behind the view's cells";
        EXPECT_TRUE(world_valid());
    }

    Unit* mine = nullptr;
    Unit* friend_ = nullptr;
    Unit* theirs = nullptr;
};

TEST_F(MoveDrawing, AMoveAnUndoAndAnAttackAreDrawnAsTheyHappen) {
    const int start = mine->hex;
    click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    // Through the own unit's hex and on: the friend keeps its picture.
    const int dest = hex(6, 4);
    ASSERT_TRUE(is_valid_destination(dest));
    click_hex(dest);
    ASSERT_EQ(mine->hex, dest);
    expect_page_shows_world("the move");

    run_command(CMD_UNDO_MOVE);
    ASSERT_EQ(mine->hex, start);
    expect_page_shows_world("the undo");

    if (game_state.selected_unit != mine) click_hex(start);
    ASSERT_EQ(game_state.selected_unit, mine);
    click_hex(dest);
    ASSERT_EQ(mine->hex, dest);
    ASSERT_TRUE(game_query.can_attack_hex(theirs->hex));
    const int battles = theirs->battles;
    click_hex(theirs->hex);
    ASSERT_EQ(theirs->battles, battles + 1) << "the attack was fought";
    expect_page_shows_world("the attack");
}

TEST_F(MoveDrawing, AComputersMoveAndAStandingOrderAreDrawn) {
    // The computer's move as its turn makes it: the unit selected, then moved with its pacing.
    players[1].human = 0;
    space_map.turn_position = 1;
    // Watched, not hidden: the human sees the computer's moves step by step.
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    theirs->type->movement = 6;
    ASSERT_TRUE(select_unit(theirs, 0, 1, 0));
    const int dest = hex(10, 6);
    ASSERT_TRUE(is_valid_destination(dest));
    move_unit_animated(theirs, dest);
    ASSERT_EQ(theirs->hex, dest);
    expect_page_shows_world("the computer's move");
    mvmnt_unselect();

    // A standing order of the first player, carried on at the end of its turn.
    players[1].human = 1;
    space_map.turn_position = 0;
    Unit* ship = world->route_ship(hex(2, 10), 0);
    ASSERT_TRUE(ship);
    set_cell_units_shown(space_map.view, ship->hex, 1);
    draw_unit_label(ship, -1);
    ASSERT_GE(plan_route(ship, ship->hex, hex(9, 10), &space_map, ship->type->race), 0);
    store_unit_route(ship);
    ASSERT_TRUE(ship->unit_flags & UF_HAS_ROUTE);
    const int from = ship->hex;
    path_move(ship);
    EXPECT_NE(ship->hex, from) << "the order moved the ship";
    expect_page_shows_world("the standing order");
}

// A message box that waits for its reader stays up while the computer plays on (a machine whose side
// is out, or that watches, is not asked to read it first): the computer's move and attack are made
// under it as on the map screen, with nothing reported, and the box stays whole on the page. Its OK
// gives back the map screen, drawn as the world now stands.
TEST_F(MoveDrawing, AComputersMoveAndAttackUnderAWaitingBoxLeaveTheBoxWhole) {
    players[1].human = 0;
    space_map.turn_position = 1;
    game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
    theirs->type->movement = 6;
    theirs->type->range = 3;
    queue_message_popup("The Fleet have been destroyed!");
    run_script();
    ASSERT_EQ(current_sm, popup_sm);
    const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + platform::SCREEN_BYTES);
    const std::vector<uint32_t> shown = hl::shown_rgb();

    ASSERT_TRUE(select_unit(theirs, 0, 1, 0));
    const int dest = hex(6, 4);
    ASSERT_TRUE(is_valid_destination(dest));
    move_unit_animated(theirs, dest);
    EXPECT_EQ(theirs->hex, dest);
    ASSERT_TRUE(select_unit(theirs, 0, 1, 0));
    ASSERT_TRUE(game_query.can_attack_hex(mine->hex));
    const int battles = mine->battles;
    unit_actions.do_combat(theirs, mine);
    EXPECT_EQ(mine->battles, battles + 1) << "the attack was fought";

    EXPECT_EQ(current_sm, popup_sm);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), screen_bitmap.pixels)) << "the page under the box was drawn";
    EXPECT_EQ(hl::shown_rgb(), shown) << "the page shown changed";
    popup_sm->popup_close();
    EXPECT_EQ(current_sm, main_sm);
    expect_page_shows_world("the box's OK");
}

// Every combat leaves each survivor's label at its strength, whatever the explosions showed on
// the way: fights of many seeds, with support fire from a friend of the defender.
TEST_F(MoveDrawing, AfterEveryCombatTheLabelsShowTheStrength) {
    Unit* support = world->unit(space_map, hex(9, 4), 1, false, test::sample_class::BATTLESHIP);
    ASSERT_TRUE(support);
    set_cell_units_shown(space_map.view, support->hex, 1);
    support->ammo = support->type->max_ammo = 9;
    support->type->range = 3;
    draw_unit_label(support, -1);
    int fought = 0, changed = 0;
    for (uint32_t seed = 1; seed <= 24 && mine->magic == UNIT_MAGIC && theirs->magic == UNIT_MAGIC; ++seed) {
        SCOPED_TRACE(seed);
        seed_random(seed);
        mvmnt_unselect();
        mine->unit_flags &= ~UF_DONE;
        mine->moves_used = 0;
        mine->destroyed = mine->damaged = 0;
        mine->strength = 10 + static_cast<int>(seed % 4);
        draw_unit_label(mine, -1);
        if (mine->hex != hex(7, 4)) {
            ASSERT_TRUE(select_unit(mine, 0, 1, 0));
            mvmnt_transfer_unit(mine, hex(7, 4));
        }
        ASSERT_TRUE(select_unit(mine, 0, 1, 0));
        const int before = theirs->strength - theirs->damaged - theirs->destroyed;
        unit_actions.do_combat(mine, theirs);
        ++fought;
        if (theirs->magic == UNIT_MAGIC && theirs->strength - theirs->damaged - theirs->destroyed != before) ++changed;
        EXPECT_TRUE(cells_show_world(space_map));
        EXPECT_TRUE(world_valid());
        if (theirs->magic == UNIT_MAGIC) {
            theirs->destroyed = theirs->damaged = 0;
            draw_unit_label(theirs, -1);
        }
    }
    EXPECT_GT(fought, 3);
    EXPECT_GT(changed, 0) << "some fights cost the defender steps";

    // An ion storm's losses, on a hex the viewer watches and on one it does not.
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        Unit* victim = support;
        if (!is_live_unit(victim)) return;
        int lost = 0;
        for (uint32_t seed = 1; seed <= 40 && is_live_unit(victim) && lost == 0; ++seed) {
            seed_random(seed);
            victim->destroyed = victim->damaged = 0;
            victim->strength = 12;
            draw_unit_label(victim, -1);
            if (!watched) current_view = nullptr;
            ion_storm_damage(victim->hex);
            current_view = space_map.view;
            if (is_live_unit(victim)) lost = victim->damaged + victim->destroyed;
        }
        EXPECT_GT(lost, 0) << "a storm cost steps";
        EXPECT_TRUE(cells_show_world(space_map));
    }
}

TEST_F(MoveDrawing, ARefusedClickSaysWhy) {
    click_hex(mine->hex);
    ASSERT_EQ(game_state.selected_unit, mine);
    struct Case {
        const char* name;
        int hex;
        const char* text;
    };
    mine->type->range = 1;
    // An enemy on an unexplored hex, which the viewer does not see: its hex answers as an empty one.
    const int unexplored = hex(10, 5);
    Unit* hidden = world->unit(space_map, unexplored, 1, false, test::sample_class::BATTLESHIP);
    ASSERT_NE(hidden, nullptr);
    space_map.hexes[unexplored].explored &= ~1u;
    set_cell_units_shown(space_map.view, unexplored, 0);
    ASSERT_FALSE(cell_units_shown(space_map.view, unexplored));
    // The enemy beyond the unit's fire, an empty hex beyond its reach.
    const Case cases[] = {
        {"an enemy out of range", theirs->hex, "Target out of range"},
        {"an empty hex out of reach", hex(10, 7), "Out of reach this turn"},
        {"a hidden enemy out of reach", unexplored, "Out of reach this turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_message();
        click_hex(c.hex, 0);
        EXPECT_EQ(game_state.selected_unit, mine);
        EXPECT_STREQ(message_text(), c.text);
    }
    // A unit that fired already says so over a target in its range.
    mine->type->range = 9;
    mine->unit_flags |= UF_DONE;
    clear_message();
    click_hex(theirs->hex, 0);
    EXPECT_STREQ(message_text(), "This unit cannot fire again this turn");
    // Space switched attacks off: a click on the enemy in reach says so, not that the unit cannot
    // attack it.
    mine->unit_flags &= ~UF_DONE;
    ASSERT_TRUE(game_query.can_attack_hex(theirs->hex));
    toggle_attack_mode();
    clear_message();
    click_hex(theirs->hex, 0);
    EXPECT_EQ(game_state.selected_unit, mine);
    EXPECT_STREQ(message_text(), "Attack switched off on this hex: Space switches it on");
    attack_toggled_off(-1);
}

// The pointer over an enemy in reach is the attack cursor, elsewhere the arrow. Once the game is
// over (the panel shows that nobody plays, as under the verdict), the attack cursor of the attack
// that ended it goes, and no enemy brings it back.
TEST_F(MoveDrawing, ThePointerOverAnEnemyInReachIsTheAttackCursorUntilTheGameIsOver) {
    click_hex(mine->hex);
    ASSERT_EQ(game_state.selected_unit, mine);
    mine->type->range = 9;
    ASSERT_TRUE(game_query.can_attack_hex(theirs->hex));
    const tactical_map* v = current_view;
    auto point_at = [&](int h) {
        const int x = v->screen_left + v->cells[h].screen_x + 29, y = v->screen_top + v->cells[h].screen_y + 25;
        hl::script_mouse_move(x, y);
        run_script(300);
    };
    point_at(theirs->hex);
    EXPECT_EQ(current_cursor, &space_attack_cursor);
    point_at(hex(3, 8));
    EXPECT_EQ(current_cursor, &arrow_cursor);
    point_at(theirs->hex);
    ASSERT_EQ(current_cursor, &space_attack_cursor);
    game_state.game_over_flag = 1;
    map_screen_port().select_menu(MENU_CURRENT_MODE);
    EXPECT_EQ(current_cursor, &arrow_cursor) << "the game's end";
    point_at(hex(3, 8));
    point_at(theirs->hex);
    EXPECT_EQ(current_cursor, &arrow_cursor) << "over an enemy after the game's end";
    game_state.game_over_flag = 0;
}

// A planet that a move brings into sight is drawn on its hex once the move is settled, as the
// player's race has now explored it: the page shows its picture, not the empty hex of unexplored
// space, without the player leaving the map and coming back. Each way of letting go of the unit.
enum class Settle { ClickUnit, ExitMenu, NextUnit, SelectFriend };

class MoveReveal : public MoveDrawing, public ::testing::WithParamInterface<Settle> {};

TEST_P(MoveReveal, APlanetTheMoveRevealsIsDrawnOnceTheMoveIsSettled) {
    const int planet_hex = hex(9, 2);
    char path[64];
    std::snprintf(path, sizeof path, PLANET_PICTURE_FORMAT, 1);
    tactical_map* v = space_map.view;
    world->planet(8, 8, planet_hex, -1);
    set_cell_overlay(v, planet_hex, 0, path);
    set_cell_overlay_animated(v, planet_hex, 1);
    ASSERT_TRUE(add_feature_hex(planet_hex));
    for (int h = hex(6, 0); h <= space_map.last_hex; ++h)
        space_map.hexes[h].explored &= ~1u;
    show_explored_features(0);
    return_to_main_screen();
    const std::string tag = std::to_string(static_cast<int>(GetParam()));
    auto dump = [this, &tag](const char* name) {
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS")) {
            const std::string file = tag + name;
            write_screen_pcx(file.c_str());
            std::filesystem::copy_file(std::filesystem::path(folder.path()) / file, std::filesystem::path(keep) / file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    };
    dump("reveal-0-before.pcx");
    ASSERT_TRUE(game_query.hex_unexplored(planet_hex));
    click_hex(mine->hex);
    ASSERT_EQ(game_state.selected_unit, mine);
    const int dest = hex(6, 2);
    ASSERT_TRUE(is_valid_destination(dest));
    click_hex(dest);
    ASSERT_EQ(mine->hex, dest);
    dump("reveal-1-moved.pcx");
    switch (GetParam()) {
    case Settle::ClickUnit:
        click_hex(dest);
        break;
    case Settle::ExitMenu:
        run_command(CMD_EXIT_UNIT_MENU);
        break;
    case Settle::NextUnit:
        run_command(CMD_NEXT_UNIT);
        break;
    case Settle::SelectFriend:
        click_hex(friend_->hex);
        break;
    }
    run_script(600);
    dump("reveal-2-settled.pcx");
    EXPECT_TRUE(space_map.hexes[planet_hex].explored & 1u);
    EXPECT_FALSE(game_query.hex_unexplored(planet_hex));
    EXPECT_TRUE(v->cells[planet_hex].cell_flags & CELL_OVERLAY_SHOWN);
    ASSERT_EQ(v->in_view[planet_hex], IN_VIEW_MARK);
    EXPECT_TRUE(page_shows_overlay(v, planet_hex)) << "the planet's picture on its hex";
    EXPECT_EQ(stale_view_pixel_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachWayOfLettingGo, MoveReveal,
                         ::testing::Values(Settle::ClickUnit, Settle::ExitMenu, Settle::NextUnit,
                                           Settle::SelectFriend));

} // namespace
