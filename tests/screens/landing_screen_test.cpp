// The landing screen driven by scripted input on the real screen: Land on Planet, the choice and
// confirmation of a landing zone, refused hexes and a refused landing with its reason, the cargo
// grid and its arrows, unloading one unit after another and every unit, loading, the launch, the
// cargo view for the unit information screen, and the page written as an image.
#include "screens/landing_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/window_proc.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/placement.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/pcx.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/surfaces.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/screens/net_replay.h"
#include "world/game_query.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

namespace hl = platform::headless;

struct InfoScreen : ScreenSM {
    void build_controls() override {}
    void switch_to() override {
        ++opened;
        current_sm = this;
    }
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
    int opened = 0;
};

class LandingScreen : public test::MapScreenTest {
protected:
    static constexpr int CARGO = 10;

    void SetUp() override {
        test::MapScreenTest::SetUp();
        install_ports();
        kept_landing = landing_sm;
        kept_info = unit_info_sm;
        screen.build_controls();
        landing_sm = &screen;
        unit_info_sm = &info;
        reset_human_landing();
        reset_landing_state();
        build_world();
        hl::set_idle_quit_after(120000);
    }
    void TearDown() override {
        reset_human_landing();
        reset_landing_state();
        landing_sm = kept_landing;
        unit_info_sm = kept_info;
        landing_screen = nullptr;
        if (current_sm == &screen || current_sm == &info) current_sm = nullptr;
        uninstall_ports();
        test::MapScreenTest::TearDown();
    }

    static int hex(int column, int row) { return column * 20 + row; }

    // Space 20 x 20; race 0's planet at war with two landing zones; race 0's transport next to it
    // with ten infantry aboard; a unit of race 1 next to the first zone and one of race 0 near it.
    void build_world() {
        world->space(20, 20);
        world->player(0, true);
        world->player(1, true);
        planet = &world->planet(20, 20, hex(15, 15), 0);
        planet->planet_flags |= PF_AT_WAR;
        zone = hex(10, 10);
        other_zone = hex(12, 6);
        world->landing_zone(*planet, zone);
        world->landing_zone(*planet, other_zone);
        world->explore_all(0);
        world->explore_all(1);
        transport = unit(space_map, hex(15, 14), 0, false, test::sample_class::TRANSPORT);
        transport->type->capacity = 12;
        for (int i = 0; i < CARGO; ++i) {
            Unit* u = unit(*planet, hex(2 + i, 17), 0, true, test::sample_class::INFANTRY);
            load_unit_into_transport(u, transport);
        }
        enemy = unit(*planet, hex(11, 10), 1, true, test::sample_class::INFANTRY);
        friendly = unit(*planet, hex(9, 11), 0, true, test::sample_class::INFANTRY);
        // Race 1 holds on elsewhere: the landing does not end the war.
        unit(*planet, hex(2, 2), 1, true, test::sample_class::INFANTRY);
        space_map.turn_position = planet->turn_position = 0;
        // Races 0 and 1 on the planet: a war, where only landing zones take a transport.
        recompute_planet_war_state(planet);
        ASSERT_TRUE(planet->planet_flags & PF_AT_WAR);
        ASSERT_EQ(game_query.cargo_count(transport), CARGO);
        ASSERT_TRUE(world_valid());
    }
    Unit* unit(MapRecord& map, int h, int race, bool ground, int cls) {
        Unit* u = world->unit(map, h, race, ground, cls);
        EXPECT_NE(u, nullptr);
        if (u) {
            u->unit_flags &= ~UF_DONE;
            u->moves_used = 0;
            if (u->type->max_fuel > 0) u->fuel = u->type->max_fuel;
        }
        return u;
    }

    static void play() {
        for (int i = 0; i < 5000 && hl::script_remaining() > 0; ++i)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    static void click(int x, int y) {
        hl::script_mouse_move(x, y);
        hl::script_left_click(x, y);
        play();
    }
    static void click_widget(const Widget& w, int dx = 5, int dy = 5) { click(w.x + dx, w.y + dy); }
    // A left click on a hex of the shown view.
    static void click_hex(int h) {
        ensure_hex_visible(current_view, h);
        draw_map_view(current_view, 0, 0, 0, 0);
        const tactical_map* v = current_view;
        click(v->screen_left + v->cells[h].screen_x + 29, v->screen_top + v->cells[h].screen_y + 25);
    }
    std::string line() const {
        const char* t = screen.items[LW_UNIT_LINE].text;
        return t ? t : "";
    }
    // The empty hexes of the landing ring.
    std::vector<int> free_ring_hexes() {
        std::vector<int> out;
        uint16_t* list = nullptr;
        const int n = list_marked_hexes(planet->placement_set, &list);
        std::vector<int> hexes(list, list + n);
        for (int h : hexes)
            if (!planet->hexes[h].lower_unit && !planet->hexes[h].upper_unit) out.push_back(h);
        return out;
    }

    // From the main screen: the transport selected, Land on Planet, the first zone chosen and confirmed.
    void open_landing() {
        world->show(space_map);
        return_to_main_screen();
        select_unit(transport, 0, 1, 0);
        run_command(CMD_LAND_ON_PLANET);
        ASSERT_EQ(current_sm, &screen);
        ASSERT_EQ(human_landing, 1);
        ASSERT_EQ(current_map, planet);
        EXPECT_EQ(current_view->viewport.left, LANDING_MAP_LEFT);
        EXPECT_EQ(current_view->viewport.right - current_view->viewport.left, LANDING_MAP_WIDTH);
        EXPECT_EQ(line(), ui_string(66));
    }
    void land() {
        open_landing();
        click_hex(zone);
        ASSERT_EQ(landing_hex, zone);
        click_hex(zone);
        ASSERT_EQ(landing_done, 1);
        ASSERT_TRUE(world_valid());
    }

    LandingSM screen;
    InfoScreen info;
    ScreenSM* kept_landing = nullptr;
    ScreenSM* kept_info = nullptr;
    MapRecord* planet = nullptr;
    Unit* transport = nullptr;
    Unit* enemy = nullptr;
    Unit* friendly = nullptr;
    int zone = 0, other_zone = 0;
};

TEST_F(LandingScreen, ChoosingRefusesOtherHexesWithAReasonAndMovesTheChoice) {
    open_landing();
    click_hex(hex(5, 5));
    EXPECT_EQ(landing_hex, -1);
    EXPECT_EQ(line(), "Only a landing zone can be chosen here");
    click_hex(zone);
    EXPECT_EQ(landing_hex, zone);
    EXPECT_EQ(line(), ui_string(68));
    // Another zone moves the choice at once; nothing in the world has changed.
    click_hex(other_zone);
    EXPECT_EQ(landing_hex, other_zone);
    EXPECT_EQ(enemy->magic, UNIT_MAGIC);
    EXPECT_TRUE(world_valid());
}

// Every prompt, refusal and note of the landing's line fits its field whole.
TEST_F(LandingScreen, EveryTextOfTheLandingLineFitsItsField) {
    open_landing();
    const Widget& field = screen.items[LW_UNIT_LINE];
    ASSERT_GT(field.width, 0);
    // The refusal on a planet at peace: a hex that is neither a zone nor clear or road ground.
    planet->planet_flags &= ~PF_AT_WAR;
    const char* at_peace = nullptr;
    for (int h = 0; h <= planet->last_hex && !at_peace; ++h)
        if (!lu_landing_hex_acceptable(transport, planet, h)) at_peace = lu_landing_refusal(transport, planet, h);
    ASSERT_NE(at_peace, nullptr);
    for (const char* text :
         {ui_string(66), ui_string(67), ui_string(68), ui_string(69), at_peace,
          "Only a landing zone can be chosen here", "Landed: click a hex to unload", "Landed: no units aboard",
          "The transport is not next to this planet", "The transport cannot land here now"}) {
        SCOPED_TRACE(text);
        EXPECT_LE(field.text_dx + text_width(field.font, text), field.width);
    }
}

TEST_F(LandingScreen, ARefusedLandingSaysWhyAndLaunchingBeforeItChangesNothing) {
    open_landing();
    click_hex(zone);
    // A ship of another race arrives next to the planet before the confirmation.
    Unit* guard = unit(space_map, hex(15, 16), 1, false, test::sample_class::BATTLESHIP);
    ASSERT_TRUE(guard);
    click_hex(zone);
    EXPECT_EQ(landing_done, 0);
    EXPECT_EQ(line(), "Ships of another race guard the planet");
    EXPECT_EQ(enemy->magic, UNIT_MAGIC);
    EXPECT_TRUE(game_query.unit_has_moves_left(transport));
    // Launch: back to space on the main screen, the cargo still aboard.
    click_widget(screen.items[LW_LAUNCH]);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(human_landing, 0);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(current_view->viewport.left, MAIN_VIEW_LEFT);
    EXPECT_EQ(game_query.cargo_count(transport), CARGO);
    EXPECT_TRUE(world_valid());
}

TEST_F(LandingScreen, LandingShowsTheCargoAndTheArrowsScrollTheGrid) {
    land();
    EXPECT_NE(enemy->magic, UNIT_MAGIC) << "the landing clears the other race off the zone's ring";
    EXPECT_EQ(friendly->magic, UNIT_MAGIC);
    EXPECT_FALSE(game_query.unit_has_moves_left(transport));
    EXPECT_EQ(std::string(screen.items[LW_CAPACITY].text), "Capacity: 12   Remaining: 2");
    EXPECT_EQ(planet->view->cells[zone].front_frame, 9) << "the landed transport stands on the zone";
    ASSERT_EQ(cargo_count, CARGO);
    EXPECT_EQ(cargo_selected, 0);
    EXPECT_EQ(screen.items[landing_slot_frame(0)].frames[0], LF_SLOT_SELECTED);
    EXPECT_EQ(std::string(screen.items[landing_slot_frame(0) + 1].shape_path), "shapes\\gndunt1.shp");
    EXPECT_NE(std::string(screen.items[LW_LABELS].text).find("Max Ammo"), std::string::npos);

    struct Step {
        const char* what;
        const Widget* press;
        int selected, first;
    };
    const Widget* down = &screen.items[LW_DOWN_1];
    const Widget* up = &screen.items[LW_UP_2];
    const Widget* last_slot = &screen.items[landing_slot_frame(8)];
    const Step steps[] = {
        {"the ninth slot", last_slot, 8, 0},
        {"down past the grid shifts it", down, 9, 1},
        {"down on the last unit", down, 9, 1},
        {"up within the grid", up, 8, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        click_widget(*s.press, 8, 4);
        EXPECT_EQ(cargo_selected, s.selected);
        EXPECT_EQ(cargo_first, s.first);
    }
    for (int i = 0; i < 7; ++i)
        click_widget(*up, 8, 4);
    EXPECT_EQ(cargo_selected, 1);
    EXPECT_EQ(cargo_first, 1);
    click_widget(*up, 8, 4);
    EXPECT_EQ(cargo_selected, 0);
    EXPECT_EQ(cargo_first, 0) << "up from the first shown unit shifts the grid back";
    click_widget(*up, 8, 4);
    EXPECT_EQ(cargo_selected, 0) << "up on the first unit changes nothing";

    // The panel as drawn after the clicks is the panel drawn afresh from the same state.
    std::vector<uint8_t> after(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    screen.switch_to();
    for (int y = 60; y < 480; ++y)
        for (int x = 400; x < 640; ++x)
            ASSERT_EQ(after[y * 640 + x], screen_bitmap.pixels[y * 640 + x]) << x << "," << y;
}

// Once landed, the line at the top names the unit under the pointer, with its entrenchment.
TEST_F(LandingScreen, TheUnitLineNamesTheUnitUnderThePointer) {
    land();
    const tactical_map* v = current_view;
    ensure_hex_visible(current_view, friendly->hex);
    draw_map_view(current_view, 0, 0, 0, 0);
    friendly->entrenchment = 3;
    hl::script_mouse_move(v->screen_left + v->cells[friendly->hex].screen_x + 29,
                          v->screen_top + v->cells[friendly->hex].screen_y + 25);
    play();
    const char* name = nullptr;
    const char* cls = nullptr;
    get_unit_names(friendly, &name, &cls);
    EXPECT_EQ(line(), std::string(name) + "\n" + cls + " (" +
                          std::to_string(friendly->strength - friendly->destroyed - friendly->damaged) + ")");
    EXPECT_EQ(std::string(screen.items[LW_ENTRENCH].text), "Entrenchment: 3");
}

TEST_F(LandingScreen, UnloadsOneByOneThenEveryUnitLoadsAndLaunches) {
    land();
    // One by one, each time the unit chosen in the grid.
    for (int slot : {3, 0}) {
        const Widget& w = screen.items[landing_slot_frame(slot)];
        click_widget(w, 10, 10);
        ASSERT_EQ(cargo_selected, slot);
        Unit* chosen = cargo_units[slot];
        const std::vector<int> free = free_ring_hexes();
        ASSERT_FALSE(free.empty());
        click_hex(free.front());
        EXPECT_EQ(chosen->map, planet);
        EXPECT_EQ(chosen->hex, free.front());
        EXPECT_EQ(chosen->carrier, nullptr);
        EXPECT_EQ(cargo_first, 0);
        EXPECT_TRUE(world_valid());
        // The line names the unit put down in two lines (its name, then its class and strength),
        // both inside the field: what reached below it stayed on the page under the next prompt.
        const Widget& field = screen.items[LW_UNIT_LINE];
        EXPECT_NE(line().find('\n'), std::string::npos) << line();
        EXPECT_LE(field.text_dy + 2 * font_height(field.font) + 2, field.height);
    }
    EXPECT_EQ(cargo_count, CARGO - 2);
    // Then every unit left, until the transport is empty.
    for (int guard = 0; guard < CARGO && cargo_count > 0; ++guard) {
        const std::vector<int> free = free_ring_hexes();
        ASSERT_FALSE(free.empty());
        click_hex(free.front());
        ASSERT_TRUE(world_valid());
    }
    EXPECT_EQ(game_query.cargo_count(transport), 0);
    EXPECT_EQ(cargo_selected, -1);
    EXPECT_EQ(std::string(screen.items[LW_LABELS].text), " ");
    EXPECT_EQ(std::string(screen.items[LW_CAPACITY].text), "Capacity: 12   Remaining: 12");
    // With the pointer off the map the line says what the transport holds now.
    landing_show_unit_info(nullptr);
    EXPECT_EQ(line(), "Landed: no units aboard");
    // An own unit on the ring goes back aboard; the other race's never does.
    click_hex(friendly->hex);
    EXPECT_EQ(friendly->carrier, transport);
    EXPECT_EQ(cargo_count, 1);
    EXPECT_EQ(cargo_selected, 0);
    EXPECT_EQ(line(), "Landed: click a hex to unload");
    EXPECT_TRUE(world_valid());

    click_widget(screen.items[LW_LAUNCH]);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(human_landing, 0);
    EXPECT_NE(planet->view->cells[zone].front_frame, 9) << "the transport left the zone";
    EXPECT_TRUE(world_valid());
}

// The window losing the focus and taking it again draws the whole page anew from what the program
// holds: the landing screen's page comes back as it was, its map with the landed transport and the
// unit put down included, not the background's empty map area.
TEST_F(LandingScreen, ThePageDrawnAnewWhenTheFocusComesBackIsThePageShown) {
    land();
    const std::vector<int> free = free_ring_hexes();
    ASSERT_FALSE(free.empty());
    click_hex(free.front());
    play();
    EXPECT_EQ(test::page_changes_on_focus_redraw(), "");
}

// A second landing opens with the choosing prompt alone: nothing of the unit the first landing's
// line named is left on the page (its second line, drawn at the prompt's offset, reached below the
// field), so the page is the one a fresh drawing gives.
TEST_F(LandingScreen, ASecondLandingOpensWithoutTheLastLandingsUnitLine) {
    land();
    const std::vector<int> free = free_ring_hexes();
    ASSERT_FALSE(free.empty());
    click_hex(free.front());
    ASSERT_NE(line().find('\n'), std::string::npos) << "the line names the unit put down";
    // A unit taken aboard last: the line says what the transport holds, at the prompt's offset.
    click_hex(friendly->hex);
    ASSERT_EQ(friendly->carrier, transport);
    click_widget(screen.items[LW_LAUNCH]);
    ASSERT_EQ(current_sm, main_sm);
    transport->unit_flags &= ~UF_DONE;
    transport->moves_used = 0;
    open_landing();
    play();
    EXPECT_EQ(test::page_changes_on_focus_redraw(), "");
}

TEST_F(LandingScreen, CargoViewShowsTheCargoAndReturnsToUnitInformation) {
    // Two ways back: the launch button, and a click on the transport's own hex.
    for (const bool by_hex : {false, true}) {
        SCOPED_TRACE(by_hex ? "the transport's hex" : "the launch button");
        world->show(space_map);
        return_to_main_screen();
        screens_port().landing_open_cargo_view(transport);
        ASSERT_EQ(current_sm, &screen);
        EXPECT_EQ(cargo_view, 1);
        EXPECT_EQ(cargo_count, CARGO);
        EXPECT_EQ(std::string(screen.items[LW_CAPACITY].text), "Capacity: 12   Remaining: 2");
        click_widget(screen.items[landing_slot_frame(2)], 10, 10);
        EXPECT_EQ(cargo_selected, 2);
        // A click on an empty hex does nothing.
        click_hex(hex(2, 2));
        EXPECT_EQ(current_sm, &screen);
        const int opened = info.opened;
        if (by_hex)
            click_hex(transport->hex);
        else
            click_widget(screen.items[LW_LAUNCH]);
        EXPECT_EQ(current_sm, &info);
        EXPECT_EQ(info.opened, opened + 1);
        EXPECT_EQ(cargo_view, 0);
        EXPECT_EQ(game_query.cargo_count(transport), CARGO);
        EXPECT_TRUE(world_valid());
    }
}

uint32_t world_checksum(MapRecord* planet) {
    // Folded in unsigned arithmetic, which wraps where a signed sum would overflow.
    uint32_t sum = static_cast<uint32_t>(state_checksum.checksum_players());
    for (MapRecord* map : {&space_map, planet}) {
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_map(map));
        sum = sum * 31 + static_cast<uint32_t>(state_checksum.checksum_units(map, -1, -1));
    }
    return sum;
}

// A landing played here is sent; the same messages handed to the message handler of a second world
// give the same world there, though that machine's input is closed (another machine's turn), and
// that machine sends nothing but its replies.
TEST_F(LandingScreen, ReplayThroughTheMessageHandlerGivesTheSameWorld) {
    test::NetReplay net;
    net.open();
    net.play(0, 1);
    game_state.flags2 |= GF2_LOCAL_TURN;
    land();
    for (int i = 0; i < 2; ++i)
        click_hex(free_ring_hexes().front());
    click_hex(friendly->hex);
    ASSERT_EQ(friendly->carrier, transport);
    click_widget(screen.items[LW_LAUNCH]);
    ASSERT_EQ(current_sm, main_sm);
    ASSERT_TRUE(world_valid());
    const uint32_t first = world_checksum(planet);
    const std::vector<MppMessage> sent = net.receive();
    std::vector<int> types;
    for (const MppMessage& m : sent)
        if (m.type() != MPP_SELECT && m.type() != MPP_UNSELECT) types.push_back(m.type());
    EXPECT_EQ(types, (std::vector<int>{MPP_DROP_TRANSPORT, MPP_UNLOAD_UNIT, MPP_UNLOAD_UNIT, MPP_LOAD_UNIT,
                                       MPP_LAUNCH_TRANSPORT}));

    // The second machine: the same world, the other player's turn there.
    reset_human_landing();
    reset_landing_state();
    current_sm = nullptr;
    world.reset();
    world = std::make_unique<test::WorldBuilder>();
    build_world();
    world->show(space_map);
    return_to_main_screen();
    net.play(1, 0);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    // The peer's landing is shown on this machine's landing screen while it runs.
    bool shown_landed = false;
    const std::vector<MppMessage> echoed = net.replay(sent, [&] {
        EXPECT_TRUE(world_valid());
        if (current_sm == &screen && drop_hex == zone && cargo_count > 0) shown_landed = true;
    });
    EXPECT_TRUE(shown_landed);
    EXPECT_TRUE(echoed.empty()) << "a replayed landing is not sent again";
    EXPECT_EQ(drop_hex, -1) << "the launch ended the replayed landing";
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(current_map, &space_map);
    EXPECT_EQ(world_checksum(planet), first);
    net.close();
}

TEST_F(LandingScreen, PageIsWrittenAsAnImage) {
    // The built world has no ground pictures (a war's maps bring them): the planet gets its type's
    // plain ground here, so that the page shows the map as the game does.
    const PlanetTerrainShapes* ground = planet_terrain_shapes(planet->terrain > 0 ? planet->terrain : 1);
    ASSERT_TRUE(ground);
    for (int h = 0; h <= planet->last_hex; ++h)
        set_cell_terrain(planet->view, h, 0, -2, ground->base);
    land();
    click_widget(screen.items[landing_slot_frame(1)], 10, 10);
    std::set<uint8_t> colours(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    EXPECT_GT(colours.size(), 8u);
    dump_screen_pcx();
    if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS")) {
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().extension() == ".pcx")
                std::filesystem::copy_file(e.path(),
                                           std::filesystem::path(keep) / ("landing_" + e.path().filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
