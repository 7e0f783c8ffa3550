// The purchase screen driven by scripted input on the real screen: rows, tech-level arrows,
// placement on the map, refusals, Exit, the row logic's edge cases, and a second world that replays
// the recorded purchases and upgrades and ends with the same checksum.
#include "screens/purchase_screen.h"
#include "tests/screens/page_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "app/ports.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "platform/headless/headless.h"
#include "rules/placement.h"
#include "rules/unit_actions.h"
#include "screens/screens.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/net_port.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/surfaces.h"
#include "net/net_port_impl.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/screens/net_replay.h"
#include "world/game_query.h"
#include "world/hex_set.h"
#include "world/ui_text.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

// What a purchase or an upgrade sends to the peers, as the peers replay it.
struct Sent {
    bool upgrade = false;
    int player = -1, type = -1, hex = -1, map = -2, steps = 0;
};

struct RecordingNet : NetPort {
    std::vector<Sent> sent;
    int mpp_local_player() override { return 0; }
    void send_purchase(int player, int type, int hex, MapRecord* map) override {
        sent.push_back({false, player, type, hex, map == &space_map ? -1 : map->index, 0});
    }
    void send_upgrade_unit(Unit* unit, int steps) override {
        sent.push_back({true, unit->owner, -1, unit->hex, unit->map == &space_map ? -1 : unit->map->index, steps});
    }
};

class PurchaseScreen : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        install_ports();
        net_slot.install(&net);
        kept_purchase = purchase_sm;
        screen.build_controls();
        purchase_sm = &screen;
        build_world();
        hl::set_idle_quit_after(120000);
    }
    void TearDown() override {
        set_vertical_key_handlers(nullptr, nullptr);
        set_horizontal_key_handler(nullptr);
        purchase_sm = kept_purchase;
        purchase_screen = nullptr;
        if (current_sm == &screen) current_sm = nullptr;
        net_slot.install(nullptr);
        uninstall_ports();
        test::MapScreenTest::TearDown();
    }

    // Space 20 x 20 with a planet of race 0 (a Space Dock there, a city below), one human player.
    void build_world() {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(20, 20);
        planet = &world->planet(20, 20, 44, 0);
        world->player(0, true);
        ASSERT_TRUE(world->city(*planet, 10 * 20 + 10, 0));
        world->landing_zone(*planet, 17 * 20 + 17);
        // A Space Dock next to the planet: space units are placed around the planet.
        if (!world->unit(space_map, 45, 0, false, 26)) planet->space_docks = 1;
        players[0].prestige = 20000;
        players[0].tech_facilities = 8;
        world->explore_all(0);
        purch_init_levels();
        purch_selected_row = purch_selected_button = purch_udef_i = -1;
        purch_pending.clear();
    }

    void open_on(MapRecord& map) {
        world->show(map);
        map.turn_position = 0;
        space_map.turn_position = 0;
        return_to_main_screen();
        run_command(CMD_PURCHASE_UNIT);
        ASSERT_EQ(current_sm, &screen);
    }

    static void play() {
        for (int i = 0; i < 2000 && hl::script_remaining() > 0; ++i)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    static void click(int x, int y) {
        hl::script_left_click(x, y);
        play();
    }
    // A row button, and the up or down arrow of a row.
    static void click_row(int row) {
        const Widget& w = purchase_screen->items[purch_row_button(row)];
        click(w.x + 20, w.y + 20);
    }
    static void click_arrow(int row, int direction) {
        const Widget& w = purchase_screen->items[purch_row_button(row) + (direction > 0 ? 3 : 4)];
        click(w.x + 5, w.y + 5);
    }
    // A point of the map area that shows the hex; false when none does.
    static bool point_of_hex(int hex, int& x, int& y) {
        for (y = PURCH_MAP_TOP + 2; y < PURCH_MAP_TOP + PURCH_MAP_HEIGHT - 2; y += 3)
            for (x = PURCH_MAP_LEFT + 2; x < PURCH_MAP_LEFT + PURCH_MAP_WIDTH - 2; x += 3) {
                int h = -1;
                screen_to_hex(current_view, x, y, &h);
                if (h == hex) return true;
            }
        return false;
    }
    // The marked hexes of the current map that the map area shows.
    static std::vector<int> shown_marked_hexes() {
        std::vector<int> out;
        uint16_t* list = nullptr;
        const int n = list_marked_hexes(current_map->placement_set, &list);
        std::vector<int> hexes(list, list + n);
        for (int h : hexes) {
            int x, y;
            if (point_of_hex(h, x, y)) out.push_back(h);
        }
        return out;
    }
    // Places the selected type on the first shown marked hex by a click; returns the hex.
    int place_by_click() {
        const std::vector<int> hexes = shown_marked_hexes();
        if (hexes.empty()) return -1;
        int x, y;
        point_of_hex(hexes.front(), x, y);
        click(x, y);
        return hexes.front();
    }
    Unit* unit_at(MapRecord& map, int hex) {
        return map.hexes[hex].lower_unit ? map.hexes[hex].lower_unit : map.hexes[hex].upper_unit;
    }
    uint32_t checksum() {
        // Folded in unsigned arithmetic, which wraps where a signed sum would overflow.
        uint32_t sum = static_cast<uint32_t>(state_checksum.checksum_players());
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_map(&space_map));
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_map(planet));
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_units(&space_map, -1, -1));
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_units(planet, -1, -1));
        return sum;
    }

    // Buys the selected row's type at every level its arrows reach; returns the levels bought.
    std::vector<int> buy_every_level(MapRecord& map, int row) {
        std::vector<int> levels;
        click_row(row);
        EXPECT_EQ(purch_selected_row, row);
        for (int step = 0; step < MAX_TECH_LEVEL; ++step) {
            const int type = purch_udef_i;
            if (type < 0 || !row_available[row]) break;
            const int before = players[0].prestige;
            const int price = purch_price(&map, type);
            const int hex = place_by_click();
            EXPECT_GE(hex, 0) << "no marked hex in view";
            if (hex < 0) break;
            Unit* u = unit_at(map, hex);
            EXPECT_TRUE(u && u->type == &unit_types[type]) << "level " << unit_types[type].tech_level;
            EXPECT_EQ(players[0].prestige, before - price);
            EXPECT_TRUE(world_valid());
            levels.push_back(unit_types[type].tech_level);
            const int level = unit_types[type].tech_level;
            click_arrow(row, 1);
            if (unit_types[purch_udef_i].tech_level == level) break; // the last level
        }
        return levels;
    }

    RecordingNet net;
    PurchaseSM screen;
    ScreenSM* kept_purchase = nullptr;
    MapRecord* planet = nullptr;
};

TEST_F(PurchaseScreen, BuysSpaceUnitsAtEveryLevelAroundTheDock) {
    open_on(space_map);
    ASSERT_EQ(purch_ground_mode[0], 0);
    ASSERT_GE(row_types[0], 0);
    EXPECT_FALSE(unit_types[row_types[0]].ground);
    const int rp_used = players[0].rp_used;
    const int before = players[0].prestige;
    const std::vector<int> levels = buy_every_level(space_map, 0);
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3})); // the sample types' levels of a class
    EXPECT_EQ(players[0].rp_used - rp_used, before - players[0].prestige);
    EXPECT_TRUE(net.sent.empty()); // not a network game
}

TEST_F(PurchaseScreen, BuysGroundUnitsNextToTheCity) {
    // The militia are placed around the race's cities.
    first_ground_class[0] = GROUND_CLASS_MIL_INFANTRY;
    open_on(*planet);
    ASSERT_EQ(purch_ground_mode[0], 1);
    ASSERT_EQ(row_classes[0], GROUND_CLASS_MIL_INFANTRY);
    const int used = players[0].ground_rp_used;
    const int before = players[0].prestige;
    const std::vector<int> levels = buy_every_level(*planet, 0);
    EXPECT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), 1);
    EXPECT_EQ(players[0].ground_rp_used - used, before - players[0].prestige);
}

TEST_F(PurchaseScreen, RefusesWhenRpOrPlacementIsShort) {
    open_on(space_map);
    click_row(0);
    const int type = purch_udef_i;
    ASSERT_GE(type, 0);
    // A hex outside the marked set buys nothing.
    int outside = -1;
    for (int h = 0; h <= space_map.last_hex && outside < 0; ++h) {
        int x, y;
        if (!map_hex_is_marked(&space_map, h) && !(space_map.hexes[h].hex_flags & HF_PLANET) &&
            !unit_at(space_map, h) && point_of_hex(h, x, y))
            outside = h;
    }
    ASSERT_GE(outside, 0);
    int x, y;
    point_of_hex(outside, x, y);
    const int before = players[0].prestige;
    click(x, y);
    EXPECT_EQ(players[0].prestige, before);
    EXPECT_EQ(unit_at(space_map, outside), nullptr);

    // Short of RP: the row turns unavailable after a purchase leaves too little, and a click buys nothing.
    players[0].prestige = purch_price(&space_map, type);
    const int hex = place_by_click();
    ASSERT_GE(hex, 0);
    EXPECT_NE(unit_at(space_map, hex), nullptr);
    EXPECT_EQ(players[0].prestige, 0);
    EXPECT_EQ(row_available[0], 0);
    EXPECT_EQ(screen.items[purch_row_button(0)].frames[0], PF_ROW_UNAVAILABLE);
    EXPECT_EQ(place_by_click(), -1) << "the placement marks are gone";
    EXPECT_TRUE(world_valid());
}

TEST_F(PurchaseScreen, ArrowReleasedElsewhereStepsAndExitReturnsToTheMainScreen) {
    open_on(space_map);
    click_row(1);
    const int level = unit_types[purch_udef_i].tech_level;
    const Widget& up = screen.items[purch_row_button(1) + 3];
    hl::script_left_down(up.x + 5, up.y + 5);
    hl::script_left_up(200, 300); // let go over the map
    play();
    EXPECT_EQ(unit_types[purch_udef_i].tech_level, level + 1);
    // Down twice: the second stays at level 1 and only selects.
    click_arrow(1, -1);
    click_arrow(1, -1);
    EXPECT_EQ(unit_types[purch_udef_i].tech_level, 1);
    // The level is kept for the class across visits.
    click_arrow(1, 1);
    const Widget& exit = screen.items[PW_EXIT];
    click(exit.x + 5, exit.y + 5);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(current_view->viewport.left, MAIN_VIEW_LEFT);
    run_command(CMD_PURCHASE_UNIT);
    EXPECT_EQ(unit_types[row_types[1]].tech_level, 2);
    // The help line does not keep what it said when the screen was left (the arrow's help).
    EXPECT_STREQ(screen.help, " ");
}

// The arrow keys step through the six rows: left and right to the row beside, up and down to the
// row above and below; Exit gives the keys back to the main screen.
TEST_F(PurchaseScreen, ArrowKeysStepThroughTheRows) {
    open_on(space_map);
    struct Step {
        uint32_t key;
        int row;
    };
    using namespace platform;
    const Step steps[] = {{VK_RIGHT, 0}, {VK_RIGHT, 1}, {VK_DOWN, 3}, {VK_LEFT, 2}, {VK_UP, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        hl::script_key(s.key);
        play();
        EXPECT_EQ(purch_selected_row, s.row);
    }
    const Widget& exit = screen.items[PW_EXIT];
    click(exit.x + 5, exit.y + 5);
    ASSERT_EQ(current_sm, main_sm);
    hl::script_key(VK_RIGHT);
    play();
    EXPECT_EQ(purch_selected_row, 0) << "the keys belong to the main screen again";
}

TEST_F(PurchaseScreen, InertDuringARemoteTurn) {
    open_on(space_map);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    click_row(0);
    EXPECT_EQ(purch_selected_row, -1);
    game_state.flags &= ~GF_NETWORK;
}

// The purchases and the upgrade are sent through the real message layer; the same messages handed
// to the message handler of a second world, on the other player's turn there, give the same world
// (its sight included: the buyer's Exit from the screen in space changes nothing there), and that
// machine sends nothing but its replies.
TEST_F(PurchaseScreen, ReplayOfTheSendsGivesTheSameWorld) {
    net_slot.install(&mpp_net_port());
    test::NetReplay link;
    link.open();
    world->player(1, true);
    link.play(0, 1);
    game_state.flags2 |= GF2_LOCAL_TURN;
    open_on(space_map);
    buy_every_level(space_map, 0);
    const Widget& exit = screen.items[PW_EXIT];
    click(exit.x + 5, exit.y + 5);
    first_ground_class[0] = GROUND_CLASS_MIL_INFANTRY;
    open_on(*planet);
    buy_every_level(*planet, 0);
    // An upgrade of the first ground unit bought, through the public action.
    Unit* bought = nullptr;
    for (Unit* u = players[0].units; u; u = u->next_of_player)
        if (u->type->ground && u->type->tech_level == 1) bought = u;
    ASSERT_TRUE(bought);
    // A unit bought this turn may not act: it is let act again by hand, here and on the second world.
    const auto let_act = [](Unit* u) {
        u->unit_flags &= ~UF_DONE;
        u->moves_used = 0;
    };
    let_act(bought);
    unit_actions.upgrade_unit(bought, 1, 0, 0);
    EXPECT_EQ(bought->type->tech_level, 2);
    EXPECT_TRUE(world_valid());
    const std::vector<MppMessage> sent = link.receive();
    int purchases = 0, upgrades = 0;
    for (const MppMessage& m : sent) {
        purchases += m.type() == MPP_PURCHASE;
        upgrades += m.type() == MPP_UPGRADE;
    }
    EXPECT_GE(purchases, 3);
    EXPECT_EQ(upgrades, 1);
    const uint32_t first = checksum();
    // The checksum the machines compare at the end of a turn: it holds the sight, the exploration
    // and the spotting too, which leaving the screen may not change on the buyer's machine alone.
    const int32_t compared = mpp_world_checksum();

    // The second machine: the same world, the other player's turn there.
    current_sm = nullptr;
    build_world();
    world->player(1, true);
    space_map.turn_position = planet->turn_position = 0;
    // There the space map is shown while the other player buys, as in the game.
    current_map = &space_map;
    link.play(1, 0);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    const std::vector<MppMessage> echoed = link.replay(
        sent, [this] { EXPECT_TRUE(world_valid()); },
        [&](const MppMessage& m) {
            if (m.type() != MPP_UPGRADE) return;
            if (Unit* u = find_unit_by_id(m.get(MO_UNIT_ID))) let_act(u);
        });
    EXPECT_TRUE(echoed.empty()) << "a replayed purchase is not sent again";
    EXPECT_EQ(checksum(), first);
    EXPECT_EQ(mpp_world_checksum(), compared);
    link.close();
}

TEST_F(PurchaseScreen, PageIsWrittenAsAnImage) {
    // The built world has no space pictures (a war's maps bring them): its hexes get the star
    // backgrounds here, so that the page shows the map, and the placement marks, as the game does.
    for (int h = 0; h <= space_map.last_hex; ++h)
        set_cell_terrain(space_map.view, h, 0, -2, STARS_SHAPES);
    open_on(space_map);
    click_row(0);
    std::set<uint8_t> colours(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    EXPECT_GT(colours.size(), 8u);
    dump_screen_pcx();
    if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS")) {
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().extension() == ".pcx")
                std::filesystem::copy_file(e.path(), std::filesystem::path(keep) / ("purchase_" + e.path().filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
    }
}

// Dragging the map with the right button leaves the map area as a fresh drawing of the same world
// at the new scroll position shows it, on the planet and in space, across several column steps.
TEST_F(PurchaseScreen, ARightDragLeavesTheMapAsAFreshDrawingShowsIt) {
    for (int h = 0; h <= space_map.last_hex; ++h)
        set_cell_terrain(space_map.view, h, 0, -2, STARS_SHAPES);
    for (MapRecord* map : {planet, &space_map}) {
        SCOPED_TRACE(map == planet ? "planet" : "space");
        open_on(*map);
        ASSERT_EQ(current_view, map->view);
        set_view_origin(current_view, 1, 1);
        draw_map_view(current_view, 0, 0, 0, 0);
        const auto origin = [] {
            const tactical_map& v = *current_view;
            return std::pair<int, int>{v.first_column * v.column_step - v.scroll_x,
                                       v.first_row * v.cell_height - v.scroll_y};
        };
        const std::pair<int, int> before = origin();
        hl::script_right_down(250, 250);
        for (int x = 240; x >= 70; x -= 10) {
            hl::script_wait(20);
            hl::script_mouse_move(x, 250 - (250 - x) / 6);
        }
        hl::script_wait(20);
        hl::script_right_up(70, 220);
        play();
        const std::pair<int, int> after = origin();
        ASSERT_GE(after.first - before.first, 3 * current_view->column_step) << "the map follows the pointer";
        ASSERT_GT(after.second - before.second, 0);
        const Viewport vp = current_view->viewport;
        const auto area = [&] {
            std::vector<uint8_t> px;
            for (int y = vp.top; y <= vp.bottom; ++y)
                px.insert(px.end(), screen_bitmap.pixels + y * 640 + vp.left,
                          screen_bitmap.pixels + y * 640 + vp.right + 1);
            return px;
        };
        const std::vector<uint8_t> dragged = area();
        draw_map_view(current_view, 0, 0, 0, 0);
        const std::vector<uint8_t> fresh = area();
        ASSERT_EQ(dragged.size(), fresh.size());
        std::set<int> columns;
        const int width = vp.right - vp.left + 1;
        for (size_t i = 0; i < fresh.size(); ++i)
            if (dragged[i] != fresh[i]) columns.insert(vp.left + static_cast<int>(i) % width);
        EXPECT_TRUE(columns.empty()) << columns.size() << " screen columns differ, from x " << *columns.begin()
                                     << " to " << *columns.rbegin();
        const Widget& exit = screen.items[PW_EXIT];
        click(exit.x + 5, exit.y + 5);
        ASSERT_EQ(current_sm, main_sm);
    }
    EXPECT_EQ(reports.codes(), std::vector<int>{});
}

// A third economic unit next to the race's only city, whose two are built: the room the planet
// has left is at another race's city. No hex is marked, the row cannot be chosen, and the help
// line says why instead of where to place it.
TEST_F(PurchaseScreen, AnEconomicUnitNoHexCanTakeSaysWhy) {
    world->player(1, false);
    ASSERT_TRUE(world->city(*planet, 3 * 20 + 3, 1));
    ASSERT_TRUE(world->unit(*planet, 10 * 20 + 9, 0, true, 15));
    ASSERT_TRUE(world->unit(*planet, 10 * 20 + 11, 0, true, 15));
    ASSERT_GT(game_query.planet_econ_unit_count(planet), 0);
    first_ground_class[0] = 19;
    open_on(*planet);
    int row = -1;
    for (int r = 0; r < PURCH_ROWS && row < 0; ++r)
        if (row_classes[r] == 19) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(row_available[row], 0);
    const Widget& w = screen.items[purch_row_button(row)];
    hl::script_mouse_move(w.x + 20, w.y + 20);
    play();
    EXPECT_STREQ(screen.help, "Each city supports only two economic units");
    click_row(row);
    EXPECT_TRUE(shown_marked_hexes().empty());
    dump_screen_pcx();
    if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().extension() == ".pcx")
                std::filesystem::copy_file(
                    e.path(), std::filesystem::path(keep) / ("purchase_econ_" + e.path().filename().string()),
                    std::filesystem::copy_options::overwrite_existing);
}

// The card's labels and values stand inside their own columns, clear of the columns' edges and of
// the divider between them.
TEST_F(PurchaseScreen, TheCardsLabelsAndValuesStandInsideTheirColumns) {
    open_on(space_map);
    click_row(0);
    PurchaseSM& s = *purchase_screen;
    const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    std::vector<test::Box> columns;
    for (const int c : {PW_NAME_COLUMN, PW_VALUE_COLUMN}) {
        const Widget& w = s.items[c];
        draw_frame_at(get_shape(PURCH_SHAPES), w.frames[0], w.x, w.y);
        columns.push_back({w.x, w.y, w.width, w.height});
    }
    int outside = 0;
    const auto ink = test::ink_in_boxes(shown, columns, 4, &outside);
    EXPECT_GT(ink[0].ink, 0) << "labels";
    EXPECT_GT(ink[1].ink, 0) << "values";
    EXPECT_EQ(ink[0].at_edge, 0) << "labels at their column's edge";
    EXPECT_EQ(ink[1].at_edge, 0) << "values at their column's edge";
    EXPECT_EQ(outside, 0);
}

// ---------------------------------------------------------------------------------------------
// The row logic on its own

TEST_F(PurchaseScreen, RowsSkipTheDomesAndScrollByALine) {
    first_ground_class[0] = 12;
    open_on(*planet);
    // Classes 15..17 never get a row: after 14 comes 18.
    EXPECT_EQ(row_classes[0], 12);
    EXPECT_EQ(row_classes[1], 13);
    EXPECT_EQ(row_classes[2], 14);
    EXPECT_EQ(row_classes[3], 18);
    const Widget& back = screen.items[PW_SCROLL_BACK];
    const Widget& forward = screen.items[PW_SCROLL_FORWARD];
    click(forward.x + 5, forward.y + 5);
    EXPECT_EQ(first_ground_class[0], 14);
    click(forward.x + 5, forward.y + 5);
    EXPECT_EQ(first_ground_class[0], 19); // two shown classes on: 14, 18, then 19
    click(back.x + 5, back.y + 5);
    EXPECT_EQ(first_ground_class[0], 14);
    // Near the end, fewer than seven classes remain: forward does nothing.
    first_ground_class[0] = 25;
    run_command(CMD_PURCHASE_UNIT);
    click(forward.x + 5, forward.y + 5);
    EXPECT_EQ(first_ground_class[0], 25);
    int32_t classes[7];
    get_unit_indexes(0, 25, GROUND_CLASS_COUNT, classes);
    EXPECT_EQ(classes[6], -1);
}

TEST(PurchaseInfo, DestroyerEscortIsShortenedAndOtherClassesKeepTheirName) {
    UnitType t{};
    for (int cls = 0; cls < SPACE_CLASS_COUNT; ++cls) {
        t.unit_class = cls;
        const std::string name = space_class_name(cls);
        EXPECT_EQ(purch_class_name(t), name == "Destroyer Escort" ? std::string("Destroy Escort") : name) << cls;
    }
    t.unit_class = 18;
    EXPECT_STREQ(purch_class_name(t), "Destroy Escort");
}

} // namespace
