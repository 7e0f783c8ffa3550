// Lockstep of the orders a human player gives in a network game: each order is given on one
// machine through the map screen's own path (its commands, clicks and screens' actions), the
// messages that machine sends are recorded, and the same world on a second machine replays them
// through the message handler. Both machines must then hold the same world, field by field, and
// the same counted random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/checked_move.h"
#include "app/game_fsm.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/view_report.h"
#include "net/mpp.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "net/net_port_impl.h"
#include "rules/asteroids.h"
#include "rules/casualties.h"
#include "rules/landing.h"
#include "rules/diplomacy_gift.h"
#include "rules/ground_turn.h"
#include "rules/ground_war.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/war_state.h"
#include "screens/chat_screen.h"
#include "screens/unit_info_screen.h"
#include "shell/ai_port.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/palette.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/rules_port.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/planet_owner.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

namespace sc = test::sample_class;
namespace hl = platform::headless;

// Placement as the purchase checks ask it: every purchase finds a free hex.
struct AnyHexPlacement : RulesPort {
    int mark_hexes_in_radius(MapRecord*, int, const UnitType*, int, int, int, int, int, int) override { return 1; }
};

int unit_id(const Unit* u) {
    return u && u->magic == UNIT_MAGIC ? u->id : -1;
}

// Everything of the world that an order may change, as text, so that a difference names itself.
std::string world_print() {
    std::ostringstream s;
    s << "checksum " << mpp_world_checksum() << " random " << random_state() << " draws " << random_count << "\n";
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        s << "player " << p << " rp " << r.prestige << " used " << r.rp_used << "/" << r.ground_rp_used << " gifts "
          << r.gifts_made << "\n";
        int n = 0;
        for (const Unit* u = r.units; u && n < 200; u = u->next_of_player, ++n) {
            s << " unit " << u->id << " type " << (u->type ? u->type - unit_types : -1) << " map "
              << (u->map == &space_map ? "space"
                  : u->map             ? "planet"
                                       : "none")
              << " hex " << u->hex << " flags " << u->unit_flags << " moves " << u->moves_used << " fuel " << u->fuel
              << " ammo " << u->ammo << " steps " << u->strength << "-" << u->destroyed << "/" << u->damaged << " exp "
              << u->experience << "." << u->experience_points << " battles " << u->battles << " carrier "
              << unit_id(u->carrier) << " name " << (u->name ? u->name : "") << " spotted";
            for (char c : u->spotted_by)
                s << (c ? c : '.');
            s << "\n";
        }
    }
    for (int i = 0; i < asteroid_count; ++i)
        if (const AsteroidContent* a = hex_asteroid(space_map.hexes[asteroid_hexes[i]]))
            s << "asteroid " << asteroid_hexes[i] << " template " << a->template_index << " explored " << a->explored_by
              << "\n";
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            s << "relation " << a << b << " " << race_relations[a][b].attitude << "\n";
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        int n = 0;
        for (const City* c = planets[i].cities; c && n < 200; c = c->next_on_planet, ++n)
            s << "city " << i << " " << c->hex << " race " << c->race << "\n";
    }
    // The space hexes each race explored, a character a hex (a bit a race).
    s << "explored ";
    for (int h = 0; h <= space_map.last_hex && space_map.hexes; ++h)
        s << static_cast<char>('0' + (space_map.hexes[h].explored & 0x3f));
    s << "\n";
    // The space hexes in sight of the side on turn, which movement reads too.
    s << "sight ";
    for (int h = 0; h <= space_map.last_hex && space_map.hexes; ++h)
        s << (space_map.visible_set && hexset_test(h + 1, space_map.visible_set) ? '1' : '0');
    s << "\n";
    s << "turn " << space_map.turn_position;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        s << " " << planets[i].turn_position;
    s << " states " << game_state.space_state << "/" << game_state.space_player_state << "/" << game_state.ground_state
      << "/" << game_state.ground_player_state << "\n";
    s << "selected " << unit_id(game_state.selected_unit) << "\n";
    return s.str();
}

class Lockstep : public test::MapScreenTest, protected test::InProcessSession {
public:
    // One order: what both machines hold before it (prepare), and the order given on the first.
    struct Order {
        const char* name;
        std::function<void(Lockstep&)> prepare;
        std::function<void(Lockstep&)> give;
        // Whether the order changes the world (a save or a chat line is only sent).
        bool changes = true;
        // Whether the replaying machine keeps its space map on screen while the giver plays the
        // planet's ground turn (its race takes no part there), as a waiting machine does.
        bool watched_from_space = false;
        // What the replaying machine must hold besides the world once it handled every message.
        std::function<void(Lockstep&)> replayed_check = nullptr;
    };

    void SetUp() override {
        test::MapScreenTest::SetUp();
        kept_chat = chat_sm;
        kept_info = unit_info_sm;
        start(0);
    }
    void TearDown() override {
        chat_sm = kept_chat;
        // The program's own unit information screen comes back, to be released with the others.
        unit_info_sm = kept_info;
        if (current_sm == &info) current_sm = nullptr;
        if (current_sm == &chat) current_sm = nullptr;
        leave();
        test::MapScreenTest::TearDown();
    }
    void leave() {
        net_slot.install(nullptr);
        rules_slot.install(nullptr);
        leave_session();
        reset_movement_state();
    }

    // The machine of the player given (0: the one whose human gives the orders, 1: the other one)
    // with a fresh world. The other machine's session object is `peer`, which hosts.
    void start(int local) {
        leave();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        test::reset_message_layer();
        reset_movement_state();
        reset_unit_actions();
        reset_command_panel();
        rules_slot.install(&placement);
        net_slot.install(&mpp_net_port());
        ASSERT_NO_FATAL_FAILURE(join_peers_session());
        drain_peer();
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(local == 0 ? mpp_local_id : peer_id, 0, "giver");
        assign_race_to_player(local == 0 ? peer_id : mpp_local_id, 1, "other");
        mpp_local_slot = local;
        mpp_local_player_index = local;

        world->space(20, 20);
        planet = &world->planet(20, 20, hex(15, 15), 0);
        world->landing_zone(*planet, hex(17, 17));
        world->player(0, true);
        world->player(1, true);
        world->explore_all(0);
        world->explore_all(1);
        players[0].prestige = players[1].prestige = 1000;
        infantry = world->unit(*planet, hex(4, 5), 0, true, sc::INFANTRY);
        second = world->unit(*planet, hex(8, 5), 0, true, sc::INFANTRY);
        enemy = world->unit(*planet, hex(14, 14), 1, true, sc::INFANTRY);
        ASSERT_TRUE(infantry && second && enemy);
        for (Unit* u : {infantry, second, enemy}) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = 2;
            u->ammo = 1;
            u->type->max_fuel = 8;
            u->type->max_ammo = 4;
            u->type->movement = 6;
            u->type->cost = 60;
        }
        world->show(*planet);
        planet->view->first_column = planet->view->first_row = 1;
        // The casualty rows that a fight counts its losses in, and the generator, as each machine
        // holds them when the order comes.
        build_unit_class_tables();
        seed_random(1);
        random_count = random_checksum = random_last = 0;
        game_state.flags |= GF_NETWORK | GF_SUPPLY;
        game_state.flags &= ~(GF_HOST | GF_NO_WORLD);
        // The giver's machine plays the turn; the other one waits for it.
        if (local == 0)
            game_state.flags2 |= GF2_LOCAL_TURN;
        else
            game_state.flags2 &= ~GF2_LOCAL_TURN;
        game_state.space_state = TC_SPACE_TURN;
        game_state.space_player_state = TC_ON_GROUND;
        game_state.ground_state = TC_GROUND_TURN;
        game_state.ground_player_state = TC_GROUND_DO_TURN;
        for (MapRecord* map : {&space_map, planet})
            for (int i = 0; i < 8; ++i)
                if (map->turn_order[i] == 0) map->turn_position = i;
        ASSERT_EQ(game_query.whose_turn(planet), 0);
        return_to_main_screen();
        leave_event_loop = 0;
        main_state = st_get_events;
    }
    static int hex(int column, int row) { return column * 20 + row; }
    // The waiting machine of a race with nothing on the planet: the planet is the map played, the
    // space map stays on screen.
    void watch_from_space() {
        world->show(space_map);
        current_map = planet;
        current_hexes = planet->hexes;
        return_to_main_screen();
    }

    City* own_city(int at) { return world->city(*planet, at, 0); }
    City* enemy_city(int at) { return world->city(*planet, at, 1); }
    // The space turn of the giver, with the space map on screen and nothing selected.
    void to_space() {
        game_state.space_player_state = TC_SPACE_DO_TURN;
        world->show(space_map);
        return_to_main_screen();
    }
    // Leaving a ground war saves the game for its player.
    void make_save_folder() { std::filesystem::create_directories(std::filesystem::path(folder.path()) / "save"); }
    // The giver's selection by a click's path, which is sent as a click's selection is.
    void pick(Unit* u) {
        left_btn_down_in_hex(u->hex);
        ASSERT_EQ(game_state.selected_unit, u);
    }
    // An enemy unit next to the infantry, in its reach.
    Unit* adjacent_enemy() {
        Unit* u = world->unit(*planet, hex(4, 6), 1, true, sc::INFANTRY);
        infantry->type->range = 1;
        infantry->ammo = infantry->type->max_ammo = 4;
        infantry->type->soft_attack = infantry->type->hard_attack = 12;
        return u;
    }

    // A transport of the giver in space next to the planet, carrying an infantry unit, and the
    // space map on screen in the giver's space turn.
    void transport_at_planet(bool keep_enemy = false) {
        if (!keep_enemy) kill_unit(enemy, 1);
        to_space();
        transport_beside_planet();
    }
    // The giver's loaded transport in space next to the planet, whatever map is on screen.
    void transport_beside_planet() {
        int32_t around[6];
        game_query.hex_neighbours(planet->space_hex, around, &space_map);
        transport = world->unit(space_map, around[0] >= 0 ? around[0] : around[1], 0, false, sc::TRANSPORT);
        ASSERT_TRUE(transport);
        transport->moves_used = 0;
        transport->unit_flags &= ~UF_DONE;
        cargo = world->unit(*planet, hex(16, 16), 0, true, sc::INFANTRY);
        ASSERT_TRUE(cargo);
        load_unit_into_transport(cargo, transport);
        ASSERT_EQ(cargo->carrier, transport);
    }
    // The landing as the player makes it: the transport picked, Land on Planet, the landing zone
    // chosen and confirmed by two clicks on it. The worlds are compared on the landing screen, both
    // while the player chooses and once the transport landed.
    void land(bool picked = false) {
        if (!picked) pick(transport);
        run_command(CMD_LAND_ON_PLANET);
        ASSERT_EQ(current_map, planet) << "the landing screen opened";
        // The landing screen lets go of the transport on this machine alone; the other machines let
        // go of it with the landing that follows.
        checkpoint("choosing where to land", false);
        landing_left_btn(ZONE);
        landing_left_btn(ZONE);
        ASSERT_EQ(landing_done, 1) << "the transport landed";
        ASSERT_EQ(drop_hex, ZONE);
        checkpoint("landed");
    }
    // The world as the giver holds it at a step of an order, with the messages sent until then: the
    // machine that replays the order must hold the same once it has handled those messages.
    void checkpoint(const char* step, bool with_selection = true) {
        for (std::vector<uint8_t>& m : drain_peer())
            sent.push_back(std::move(m));
        checkpoints.push_back({step, sent.size(), printed(with_selection), with_selection});
    }
    // The world printed, without its selection line when the selection is not compared.
    static std::string printed(bool with_selection) {
        std::string s = world_print();
        if (!with_selection) s.erase(s.rfind("selected "));
        return s;
    }
    static constexpr int ZONE = 17 * 20 + 17;
    // The landing screen's Exit: the transport takes off again.
    void launch() {
        landing_launch();
        EXPECT_EQ(current_map, &space_map) << "back in space";
        EXPECT_EQ(human_landing, 0);
    }
    // Lands, puts the cargo down on `at`, compares there, and launches again.
    void unload_at(int at) {
        land();
        landing_left_btn(at);
        EXPECT_EQ(cargo->hex, at) << "the cargo went down";
        checkpoint("unloaded");
        launch();
    }
    // The scripted keys and clicks played through the program's pump.
    static void play_script() {
        leave_event_loop = 0;
        for (int i = 0; i < 2000 && hl::script_remaining() > 0; ++i)
            pump_messages();
        for (int i = 0; i < 5; ++i)
            pump_messages();
    }
    // A ready warship of the giver in space next to its planet, with the space map on screen.
    void ship_at_planet() {
        kill_unit(enemy, 1);
        to_space();
        int32_t around[6];
        game_query.hex_neighbours(planet->space_hex, around, &space_map);
        scout = ship(around[0] >= 0 ? around[0] : around[1]);
        ASSERT_TRUE(scout);
        scout->fuel = 4;
        scout->ammo = 1;
        scout->type->max_fuel = 20;
        scout->type->max_ammo = 5;
        scout->type->movement = 8;
        scout->type->range = 1;
        scout_start = scout->hex;
    }
    Unit* enemy_ship(int at) { return world->unit(space_map, at, 1, false, sc::BATTLESHIP); }
    // An infantry unit of the other player on the planet.
    Unit* enemy_at(int at) { return world->unit(*planet, at, 1, true, sc::INFANTRY); }
    // A ready warship of the giver in space.
    Unit* ship(int at) {
        Unit* u = world->unit(space_map, at, 0, false, sc::BATTLESHIP);
        if (u) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
        }
        return u;
    }

    // The messages the giver's machine sent since the last call, as their bytes.
    std::vector<std::vector<uint8_t>> drain_peer() {
        std::vector<std::vector<uint8_t>> out;
        for (test::ReceivedFrame& f : test::received_game_frames(*peer))
            out.push_back(std::move(f.bytes));
        return out;
    }

    // Gives the order on the giver's machine, then replays what it sent on the other machine's
    // world; the two worlds printed, and the order's messages.
    void give_and_replay(const Order& order, std::string& given, std::string& replayed, std::string& before,
                         std::vector<std::vector<uint8_t>>& messages) {
        sent.clear();
        checkpoints.clear();
        order.prepare(*this);
        before = world_print();
        order.give(*this);
        given = world_print();
        messages = std::move(sent);
        for (std::vector<uint8_t>& m : drain_peer())
            messages.push_back(std::move(m));
        const std::vector<Checkpoint> steps = std::move(checkpoints);
        // The giver's own reports are part of what is checked: an order that reports is a fault.
        test::expect_no_reports(reports);
        start(1);
        order.prepare(*this);
        if (order.watched_from_space) watch_from_space();
        EXPECT_EQ(world_print(), before) << "both machines start " << order.name << " from the same world";
        auto compare_steps = [&](size_t handled) {
            for (const Checkpoint& c : steps) {
                if (c.sent != handled) continue;
                EXPECT_EQ(printed(c.with_selection), c.world) << order.name << ": " << c.step;
            }
        };
        compare_steps(0);
        for (size_t i = 0; i < messages.size(); ++i) {
            handle_message(peer_id, messages[i].data(), static_cast<uint32_t>(messages[i].size()));
            compare_steps(i + 1);
        }
        replayed = world_print();
        EXPECT_EQ(mpp_desync_count, 0) << order.name;
        if (order.replayed_check) order.replayed_check(*this);
        if (order.watched_from_space) {
            // The waiting machine goes on showing space, with neither the giver's unit menu nor
            // its unit in the fields.
            EXPECT_EQ(current_view, space_map.view) << order.name;
            EXPECT_NE(menu_mode, MENU_UNIT_MODE) << order.name;
            EXPECT_STREQ(field_text(MW_SELECTED), "") << order.name;
        }
    }

    struct Checkpoint {
        const char* step;
        size_t sent; // messages sent until the step
        std::string world;
        bool with_selection;
    };
    std::vector<std::vector<uint8_t>> sent;
    std::vector<Checkpoint> checkpoints;

    AnyHexPlacement placement;
    MapRecord* planet = nullptr;
    Unit* infantry = nullptr;
    Unit* second = nullptr;
    Unit* enemy = nullptr;
    Unit* transport = nullptr;
    Unit* cargo = nullptr;
    Unit* scout = nullptr;
    int scout_start = -1;
    ChatSM chat;
    ScreenSM* kept_chat = nullptr;
    ScreenSM* kept_info = nullptr;
    UnitInfoSM info;
    // The asteroid template of a deposit that pays its first explorer.
    static constexpr int THORIUM_DEPOSIT = 4;
};

// A machine whose player waits replays the other side's select, Next, Previous, move and undo, in
// space and on a planet where its race takes part (its planet view shown): the selection it holds
// is the sender's (the worlds are compared), and what it shows stays its own: its view where its
// player left it, no hex drawn lit as a reach or outlined as the selection, the space map in its
// plain colours, and no field naming the other side's unit or giving its figures.
TEST_F(Lockstep, AWaitingMachineShowsNothingOfTheOtherSidesSelection) {
    // The waiting player's view looks at the corner away from the giver's units, and its fields
    // are blank (the fields are the program's, not a machine's: the giver's run left its own).
    static constexpr int KEPT_COLUMN = 1, KEPT_ROW = 1;
    auto keep_view = [] {
        reset_status_fields();
        note_gauges_drawn(-1, -1, -1);
        current_view->first_column = KEPT_COLUMN;
        current_view->first_row = KEPT_ROW;
        current_view->scroll_x = current_view->scroll_y = 0;
    };
    // In space, the giver's two warships beside its planet, and a ship of the waiting race in sight
    // of them.
    auto in_space = [keep_view](Lockstep& t) {
        t.ship_at_planet();
        ASSERT_TRUE(t.second = t.ship(t.scout_start - 1));
        t.second->moves_used = 0;
        ASSERT_TRUE(t.enemy_ship(t.scout_start + 2));
        keep_view();
    };
    auto on_planet = [keep_view](Lockstep&) { keep_view(); };
    struct Case {
        const char* name;
        std::function<void(Lockstep&)> prepare;
        std::function<void(Lockstep&)> give;
    };
    const Case cases[] = {
        {"select in space", in_space, [](Lockstep& t) { t.pick(t.scout); }},
        {"next in space", in_space,
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_NEXT_UNIT);
         }},
        {"previous in space", in_space,
         [](Lockstep& t) {
             t.pick(t.second);
             run_command(CMD_PREVIOUS_UNIT);
         }},
        {"move in space", in_space,
         [](Lockstep& t) {
             t.pick(t.scout);
             left_btn_down_in_hex(t.scout->hex - 2);
             EXPECT_EQ(t.scout->hex, t.scout_start - 2) << "the ship moved";
         }},
        {"undo in space", in_space,
         [](Lockstep& t) {
             t.pick(t.scout);
             unit_actions.move_unit(t.scout, t.scout->hex - 2);
             run_command(CMD_UNDO_MOVE);
         }},
        {"select on a planet", on_planet, [](Lockstep& t) { t.pick(t.infantry); }},
        {"next on a planet", on_planet,
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_NEXT_UNIT);
         }},
        {"previous on a planet", on_planet,
         [](Lockstep& t) {
             t.pick(t.second);
             run_command(CMD_PREVIOUS_UNIT);
         }},
        {"move on a planet", on_planet,
         [](Lockstep& t) {
             t.pick(t.infantry);
             left_btn_down_in_hex(hex(5, 5));
         }},
        {"undo on a planet", on_planet,
         [](Lockstep& t) {
             t.pick(t.infantry);
             unit_actions.move_unit(t.infantry, hex(5, 5));
             run_command(CMD_UNDO_MOVE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(0);
        std::string given, replayed, before;
        std::vector<std::vector<uint8_t>> messages;
        const Order order{c.name, c.prepare, c.give, true, false, [](Lockstep&) {
                              ASSERT_TRUE(game_state.selected_unit) << "the sender's selection is held here too";
                              ASSERT_TRUE(current_view);
                              const tactical_map* view = current_view;
                              EXPECT_EQ(view->first_column, KEPT_COLUMN);
                              EXPECT_EQ(view->first_row, KEPT_ROW);
                              draw_map_view(current_view, 0, 0, 0, 0);
                              const DrawnViewCache& d = map_view_state.drawn;
                              ASSERT_TRUE(d.valid);
                              int lit = 0, outlined = 0;
                              for (const int i : d.drawn_list) {
                                  const DrawnCellKey& k = d.cells[static_cast<size_t>(i)];
                                  lit += k.highlighted;
                                  outlined += k.selected || (k.cell_flags & CELL_SELECTED) ? 1 : 0;
                              }
                              EXPECT_GT(d.drawn_list.size(), 0u);
                              EXPECT_EQ(lit, 0) << "hexes drawn lit as the other side's reach";
                              EXPECT_EQ(outlined, 0) << "hexes drawn outlined as the other side's selection";
                              if (view == space_map.view) {
                                  EXPECT_EQ(selected_remap_kind, 1) << "plain colours";
                              }
                              EXPECT_STREQ(field_text(MW_SELECTED), "");
                              EXPECT_STREQ(field_text(MW_NAME), "");
                              EXPECT_EQ(gauges_shown().fuel, -1);
                              EXPECT_NE(menu_mode, MENU_UNIT_MODE);
                          }};
        give_and_replay(order, given, replayed, before, messages);
        EXPECT_FALSE(messages.empty()) << "the order was sent";
        EXPECT_EQ(replayed, given);
    }
}

TEST_F(Lockstep, EveryOrderAHumanSendsLeavesTheSameWorldOnTheMachineThatReplaysIt) {
    auto none = [](Lockstep&) {};
    const std::vector<Order> orders = {
        {"select", none, [](Lockstep& t) { t.pick(t.infantry); }},
        {"unselect", [](Lockstep& t) { t.pick(t.infantry); }, [](Lockstep&) { run_command(CMD_EXIT_UNIT_MENU); }},
        {"move", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             left_btn_down_in_hex(hex(5, 5));
         }},
        {"attack", [](Lockstep& t) { ASSERT_TRUE(t.adjacent_enemy()); },
         [](Lockstep& t) {
             t.pick(t.infantry);
             left_btn_down_in_hex(hex(4, 6));
             EXPECT_GT(t.infantry->battles, 0) << "the attack was fought";
         }},
        {"undo", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             unit_actions.move_unit(t.infantry, hex(5, 5));
             run_command(CMD_UNDO_MOVE);
         }},
        // A move that took a city is final on both machines: the undo asked after it does nothing.
        {"undo after a capture", [](Lockstep& t) { ASSERT_TRUE(t.enemy_city(hex(5, 5))); },
         [](Lockstep& t) {
             t.pick(t.infantry);
             left_btn_down_in_hex(hex(5, 5));
             run_command(CMD_UNDO_MOVE);
             EXPECT_EQ(t.infantry->hex, hex(5, 5)) << "the move stands";
         }},
        {"next", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_NEXT_UNIT);
         }},
        {"previous", none,
         [](Lockstep& t) {
             t.pick(t.second);
             run_command(CMD_PREVIOUS_UNIT);
         }},
        // The other race has nothing on the planet: its machine shows space while the giver plays there.
        {"next, watched from space", [](Lockstep& t) { kill_unit(t.enemy, 1); },
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_NEXT_UNIT);
         },
         true, true},
        {"previous, watched from space", [](Lockstep& t) { kill_unit(t.enemy, 1); },
         [](Lockstep& t) {
             t.pick(t.second);
             run_command(CMD_PREVIOUS_UNIT);
         },
         true, true},
        {"undo, watched from space", [](Lockstep& t) { kill_unit(t.enemy, 1); },
         [](Lockstep& t) {
             t.pick(t.infantry);
             unit_actions.move_unit(t.infantry, hex(5, 5));
             run_command(CMD_UNDO_MOVE);
         },
         true, true},
        {"supply", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_SUPPLY_UNIT);
         }},
        {"supply after a move", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             unit_actions.move_unit(t.infantry, hex(5, 5));
             run_command(CMD_SUPPLY_UNIT);
         }},
        {"repair", [](Lockstep& t) { t.infantry->damaged = 3; },
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_REPAIR_UNIT);
         }},
        {"repair after a move", [](Lockstep& t) { t.infantry->damaged = 3; },
         [](Lockstep& t) {
             t.pick(t.infantry);
             unit_actions.move_unit(t.infantry, hex(5, 5));
             run_command(CMD_REPAIR_UNIT);
         }},
        {"replacements",
         [](Lockstep& t) {
             t.infantry->damaged = 2;
             t.infantry->destroyed = 3;
         },
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_REPLACEMENTS);
         }},
        {"elite replacements",
         [](Lockstep& t) {
             t.infantry->experience = 3;
             t.infantry->damaged = 1;
         },
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_ELITE_REPLACEMENTS);
         }},
        {"upgrade", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             run_command(CMD_UPGRADE_UNIT);
         }},
        {"disband", none,
         [](Lockstep& t) {
             t.pick(t.second);
             run_command(CMD_DISBAND_CONFIRMED);
         }},
        {"purchase", [](Lockstep& t) { ASSERT_TRUE(t.own_city(hex(6, 7))); },
         [](Lockstep& t) {
             unit_actions.build_unit(0, test::WorldBuilder::type_index(0, true, GROUND_CLASS_MIL_INFANTRY), hex(6, 6),
                                     t.planet);
         }},
        {"down to a planet it holds",
         [](Lockstep& t) {
             kill_unit(t.enemy, 1);
             // A game's ground turns a space turn: the planet has them left.
             game_state.ground_turn_limit = 10;
             t.to_space();
         },
         [](Lockstep& t) { left_btn_down_in_hex(t.planet->space_hex); }},
        {"back to space", [](Lockstep& t) { t.make_save_folder(); },
         [](Lockstep&) { run_command(CMD_BACK_TO_SPACE_CONFIRMED); }},
        {"end of turn", none, [](Lockstep&) { run_command(CMD_END_TURN_CONFIRMED); }},
        {"gift", none,
         [](Lockstep&) {
             int sent = 0;
             diplom_send_rp(0, 1, 300, &sent);
         }},
        {"move in space", [](Lockstep& t) { t.ship_at_planet(); },
         [](Lockstep& t) {
             t.pick(t.scout);
             left_btn_down_in_hex(t.scout->hex - 2);
             EXPECT_EQ(t.scout->hex, t.scout_start - 2) << "the ship moved";
         }},
        {"attack in space",
         [](Lockstep& t) {
             t.ship_at_planet();
             Unit* target = t.enemy_ship(t.scout->hex - 1);
             ASSERT_TRUE(target);
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             left_btn_down_in_hex(t.scout->hex - 1);
             EXPECT_GT(t.scout->battles, 0) << "the attack was fought";
         }},
        {"supply in space",
         [](Lockstep& t) {
             t.ship_at_planet();
             t.scout->fuel = 1;
             t.scout->ammo = 0;
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_SUPPLY_UNIT);
         }},
        {"repair in space",
         [](Lockstep& t) {
             t.ship_at_planet();
             t.scout->damaged = 3;
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_REPAIR_UNIT);
         }},
        {"replacements in space",
         [](Lockstep& t) {
             t.ship_at_planet();
             t.scout->destroyed = 3;
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_REPLACEMENTS);
         }},
        {"upgrade in space", [](Lockstep& t) { t.ship_at_planet(); },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_UPGRADE_UNIT);
         }},
        {"disband in space", [](Lockstep& t) { t.ship_at_planet(); },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_DISBAND_CONFIRMED);
         }},
        {"down to a planet at war", [](Lockstep& t) { t.to_space(); },
         [](Lockstep& t) {
             // The click on a planet at war only asks whether to go down and sends nothing; the
             // yes goes down and sends it.
             const int sent_before = mpp_serial;
             left_btn_down_in_hex(t.planet->space_hex);
             ASSERT_EQ(game_state.ground_planet, t.planet);
             ASSERT_EQ(panel_commands[0], CMD_GO_TO_PLANET) << "the panel asks";
             EXPECT_EQ(mpp_serial, sent_before) << "the question alone is not sent";
             run_command(panel_commands[0]);
             EXPECT_EQ(game_state.space_player_state, TC_GOTO_GROUND);
         }},
        // Each landing below is compared on the landing screen too (land() and the steps named),
        // not only once its launch was sent.
        {"land", [](Lockstep& t) { t.transport_at_planet(); },
         [](Lockstep& t) {
             t.land();
             t.launch();
         }},
        {"land beside an enemy",
         [](Lockstep& t) {
             t.transport_at_planet(true);
             t.scout = t.enemy_at(hex(16, 17));
             ASSERT_TRUE(t.scout);
         },
         [](Lockstep& t) {
             t.land();
             EXPECT_NE(t.scout->magic, UNIT_MAGIC) << "the landing cleared the enemy off its surroundings";
             t.launch();
         }},
        {"unload after landing", [](Lockstep& t) { t.transport_at_planet(); },
         [](Lockstep& t) { t.unload_at(hex(17, 16)); }},
        {"unload at war, next to the landing zone",
         [](Lockstep& t) {
             t.transport_at_planet(true);
             t.planet->planet_flags |= PF_AT_WAR;
         },
         [](Lockstep& t) { t.unload_at(hex(17, 16)); }},
        {"unload at war, two hexes from the landing zone",
         [](Lockstep& t) {
             t.transport_at_planet(true);
             t.planet->planet_flags |= PF_AT_WAR;
         },
         [](Lockstep& t) { t.unload_at(hex(17, 15)); }},
        {"load after landing", [](Lockstep& t) { t.transport_at_planet(); },
         [](Lockstep& t) {
             t.land();
             landing_left_btn(t.second->hex);
             EXPECT_EQ(t.second->carrier, t.transport) << "the unit went aboard";
             t.checkpoint("loaded");
             t.launch();
         }},
        // In the giver's ground turn of a ground war, Land More Transports selects the transport
        // in space, which lands, unloads and launches; the ground war then goes on.
        {"land more transports during a ground war",
         [](Lockstep& t) {
             t.planet->planet_flags |= PF_AT_WAR;
             t.planet->invader_race = 1;
             game_state.ground_planet = t.planet;
             game_state.ground_turn_limit = 10;
             t.transport_beside_planet();
         },
         [](Lockstep& t) {
             run_command(CMD_LAND_MORE_TRANSPORTS);
             ASSERT_EQ(current_map, &space_map) << "the space map is played to land from";
             ASSERT_EQ(game_state.selected_unit, t.transport);
             t.checkpoint("transport selected in space");
             t.land(true);
             landing_left_btn(hex(17, 16));
             EXPECT_EQ(t.cargo->hex, hex(17, 16)) << "the cargo went down";
             t.checkpoint("unloaded");
             landing_launch();
             EXPECT_EQ(human_landing, 0);
             EXPECT_EQ(current_map, t.planet) << "the ground war goes on";
             EXPECT_EQ(main_state, st_end_landing_mode);
             t.checkpoint("back in the ground war");
         },
         true, false,
         // The replaying machine goes back to the planet's ground turn as the giver's did, out of
         // the landing mode, where the giver's next orders are replayed.
         [](Lockstep& t) {
             EXPECT_EQ(current_map, t.planet);
             EXPECT_FALSE(game_state.flags & GF_LANDING_MODE);
             EXPECT_EQ(main_state, st_end_landing_mode);
         }},
        {"explore asteroid",
         [](Lockstep& t) {
             t.to_space();
             t.transport_at_planet();
             AsteroidContent* a = new_asteroid_record();
             *a = asteroid_templates[THORIUM_DEPOSIT];
             a->magic = ASTEROID_MAGIC;
             a->template_index = THORIUM_DEPOSIT;
             const int field = hex(2, 2);
             space_map.hexes[field].hex_flags |= HF_ASTEROID;
             space_map.hexes[field].content = a;
             ASSERT_TRUE(add_asteroid_hex(field));
             t.scout = t.ship(hex(2, 3));
             ASSERT_TRUE(t.scout);
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_EXPLORE_ASTEROID);
         }},
        {"recon of a planet",
         [](Lockstep& t) {
             t.to_space();
             int32_t around[6];
             game_query.hex_neighbours(t.planet->space_hex, around, &space_map);
             t.scout = t.ship(around[0] >= 0 ? around[0] : around[1]);
             ASSERT_TRUE(t.scout);
             t.enemy->spotted_by[0] = 0;
         },
         [](Lockstep& t) {
             t.pick(t.scout);
             run_command(CMD_VIEW_PLANET_TERRAIN);
             EXPECT_TRUE(game_state.flags & GF_PLANET_VIEW) << "the planet's view opened";
         }},
        {"unit name", none,
         [](Lockstep& t) {
             t.pick(t.infantry);
             for (uint32_t vk : {uint32_t('A'), uint32_t('C'), uint32_t('E'), uint32_t(platform::VK_RETURN)})
                 hl::script_key_down(vk);
             run_command(CMD_NAME_UNIT);
             EXPECT_STREQ(t.infantry->name, "ACE");
         }},
        {"chat line", [](Lockstep&) {},
         [](Lockstep& t) {
             // The chat screen as the program builds it, over the map screen.
             ChatSM* chat = &t.chat;
             chat->build_controls();
             chat_sm = chat;
             chat->switch_to();
             ASSERT_EQ(current_sm, chat);
             ASSERT_EQ(chat->recipient_races[0], 1) << "the other human's race";
             const Widget& line = *chat->input_line;
             hl::script_left_click(line.x + line.width / 2, line.y + line.height / 2);
             hl::script_wait(50);
             for (char c : std::string("HI")) {
                 hl::script_key_down(static_cast<uint32_t>(c));
                 hl::script_key_up(static_cast<uint32_t>(c));
                 hl::script_wait(20);
             }
             hl::script_key(platform::VK_RETURN);
             hl::script_wait(50);
             play_script();
             EXPECT_EQ(chat->line_count, 1);
             return_to_main_screen();
         },
         false},
        // Only the host makes every machine save (another machine saves for itself alone); the Save
        // Game screen sends the same message as the fast save.
        {"fast save by the host", [](Lockstep& t) { t.make_save_folder(); },
         [](Lockstep&) {
             game_state.flags |= GF_HOST;
             run_command(CMD_FAST_SAVE);
             game_state.flags &= ~GF_HOST;
         },
         false},
        // Not sent in a network game, so not in this table: long-range navigation and its routes
        // (refused there, as routes move units at the end of a turn on one machine alone). The
        // path and null messages have no sender; the race claims, war set-up, game parameters and
        // starts come before a world exists; replies and the host's desync verdicts answer. A
        // retreat is part of the fight an attack replays.
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        std::string given, replayed, before;
        std::vector<std::vector<uint8_t>> messages;
        give_and_replay(order, given, replayed, before, messages);
        EXPECT_FALSE(messages.empty()) << "the order was sent";
        if (order.changes)
            EXPECT_NE(given, before) << "the order changed the world";
        else
            EXPECT_EQ(given, before) << "the order left the world alone";
        EXPECT_EQ(replayed, given);
        test::expect_no_reports(reports);
        reports.clear();
        start(0);
    }
}

// The computer's moves on the machine that plays it, as its ground turn makes them.
struct ScriptedGroundAi : AiPort {
    std::function<void()> turn;
    void planet_ai_turn() override {
        if (turn) std::exchange(turn, nullptr)();
    }
};

// The main state machine's turn control, as each machine runs it once its event loop is left.
void run_turn_control() {
    for (int i = 0; i < 20 && main_state == st_turn_control; ++i)
        turn_control_step();
}

// A conquest is entered once, and on every machine at the same message: where the move that takes
// the last city is made (a human's, closing the conquest's message; a computer's, whose other units
// move on after it before its turn ends) and the end of turn that announces it. The conqueror and
// the defender are each a human or the computer; the machine that replays the conquest is the
// defender's, or the host where the defender is the computer (a watcher where both are), and runs
// its turn control after each message as its event loop would. The worlds are compared after each
// message.
TEST_F(Lockstep, AConquestIsEnteredOnceAtTheSameMessageOnEveryMachine) {
    struct Case {
        const char* name;
        bool computer_conquers;
        bool computer_defends;
    };
    const Case cases[] = {
        {"a human's conquest of a human's home", false, false},
        {"a human's conquest of a computer's home", false, true},
        {"a computer's conquest of a human's home", true, false},
        {"a computer's conquest of a computer's home", true, true},
    };
    static constexpr int CITY = 5 * 20 + 5;
    static constexpr int SECOND_TO = 9 * 20 + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both machines hold the same world: the giver's race invades the other's planet, where
        // nothing defends and one city is left to take, beside one the giver holds; the other race
        // keeps a ship in space, so that the conquest does not end the war. `giver` says which
        // machine this is: the one that plays the conqueror (the host for the computer) or the one
        // that replays it.
        auto prepare = [&](bool giver) {
            kill_unit(enemy, 1);
            ASSERT_TRUE(transfer_planet(planet, 1));
            ASSERT_TRUE(enemy_city(CITY));
            ASSERT_TRUE(own_city(SECOND_TO));
            ASSERT_TRUE(world->unit(space_map, 2, 1, false, sc::BATTLESHIP));
            // The war as the ground turn's start finds it on every machine.
            update_planet_war_state(planet);
            ASSERT_TRUE(planet->planet_flags & PF_AT_WAR);
            ASSERT_EQ(planet->invader_race, 0);
            game_state.ground_planet = planet;
            game_state.ground_turn_limit = 10;
            players[0].human = c.computer_conquers ? 0 : 1;
            players[1].human = c.computer_defends ? 0 : 1;
            // The giver: the conqueror's machine, or the host that plays the computer (and the
            // human defender, if any). The other: the human defender's machine, else the host
            // (which plays the computer defender) or a watcher, neither playing a human side.
            const bool host = giver ? c.computer_conquers : c.computer_defends && !c.computer_conquers;
            int local = c.computer_defends ? -1 : 1;
            if (giver && !c.computer_conquers) local = 0;
            if (host)
                game_state.flags |= GF_HOST;
            else
                game_state.flags &= ~GF_HOST;
            mpp_local_slot = mpp_local_player_index = local;
            game_state.ground_player_type = player_type_of(0);
        };

        start(0);
        sent.clear();
        checkpoints.clear();
        ASSERT_NO_FATAL_FAILURE(prepare(true));
        const std::string before = world_print();
        ScriptedGroundAi ai;
        const test::InstalledPort<AiPort> ai_installed(ai_slot, &ai);
        if (c.computer_conquers) {
            ASSERT_EQ(game_state.ground_player_type, PT_AI);
            ai.turn = [&] {
                unit_actions.show_unit_selection(infantry);
                ai_move_h2h(infantry, CITY, __FILE__, __LINE__);
                ASSERT_EQ(infantry->hex, CITY);
                EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED) << "the move took the planet";
                checkpoint("the city taken");
                // The computer's other units go on with their moves: one into a city of its own.
                unit_actions.show_unit_selection(second);
                ai_move_h2h(second, SECOND_TO, __FILE__, __LINE__);
                ASSERT_EQ(second->hex, SECOND_TO);
                checkpoint("a move after the conquest");
            };
            main_state = st_turn_control;
        } else {
            ASSERT_EQ(game_state.ground_player_type, PT_LOCAL_HUMAN);
            pick(infantry);
            left_btn_down_in_hex(CITY);
            ASSERT_EQ(infantry->hex, CITY);
            EXPECT_EQ(game_state.ground_player_state, TC_PLANET_CONQUERED) << "the move took the planet";
            checkpoint("the city taken");
            // The player reads the conquest's message and closes it.
            show_pending_popup();
            ASSERT_EQ(current_sm, popup_sm);
            popup_sm->popup_close();
        }
        // Turn control goes on to the conqueror's new ground turn on the planet, at peace now.
        for (int i = 0; i < 20 && main_state == st_turn_control &&
                        !(game_state.ground_player_state == TC_GROUND_DO_TURN && !(planet->planet_flags & PF_AT_WAR));
             ++i)
            turn_control_step();
        EXPECT_EQ(planet->owner_race, 0) << "the planet was conquered";
        EXPECT_EQ(game_state.ground_player_state, TC_GROUND_DO_TURN);
        checkpoint("the conquest entered");
        test::expect_no_reports(reports);
        const std::vector<std::vector<uint8_t>> messages = std::move(sent);
        const std::vector<Checkpoint> steps = std::move(checkpoints);
        int announced = 0;
        for (const std::vector<uint8_t>& m : messages) {
            MppMessage message;
            std::memcpy(message.bytes.data(), m.data(), std::min<size_t>(m.size(), MPP_MSG_SIZE));
            if (message.type() == MPP_END_TURN && message.get(MO_CONQUEST) == 1) ++announced;
        }
        EXPECT_EQ(announced, 1) << "one end of turn announces the conquest";

        start(1);
        ASSERT_NO_FATAL_FAILURE(prepare(false));
        EXPECT_EQ(world_print(), before);
        for (size_t i = 0; i < messages.size(); ++i) {
            handle_message(peer_id, messages[i].data(), static_cast<uint32_t>(messages[i].size()));
            run_turn_control();
            for (const Checkpoint& step : steps) {
                if (step.sent != i + 1) continue;
                EXPECT_EQ(printed(step.with_selection), step.world) << step.step;
            }
        }
        EXPECT_EQ(mpp_desync_count, 0);
        test::expect_no_reports(reports);
        reports.clear();
    }
}

// A move that may still be taken back is settled (the hexes it brought into sight explored, the
// units there spotted) at the same message on every machine, whatever lets go of it: a selection
// on the unit information screen, which Examine opens, or a click on the unit or Exit, which let
// go of the selection. The worlds are compared after the move and again after each of those.
TEST_F(Lockstep, APendingMoveIsSettledAtTheSameMessageOnEveryMachine) {
    // The giver's ship in space, all space but its own hex unexplored by its race, and an enemy
    // ship ahead that its race has not spotted.
    auto unexplored = [](Lockstep& t) {
        t.ship_at_planet();
        for (int h = 0; h <= space_map.last_hex; ++h)
            if (h != t.scout_start) space_map.hexes[h].explored &= ~1u;
        Unit* ahead = t.enemy_ship(t.scout_start - 4);
        ASSERT_TRUE(ahead);
        ahead->spotted_by[0] = 0;
        t.info.build_controls();
        unit_info_sm = &t.info;
    };
    struct Case {
        const char* name;
        std::function<void(Lockstep&)> let_go;
    };
    const std::vector<Case> cases = {
        {"examined",
         [](Lockstep& t) {
             examine_selected_unit();
             ASSERT_EQ(current_sm, &t.info);
             EXPECT_EQ(game_state.selected_unit, t.scout);
         }},
        {"unselected by a click",
         [](Lockstep& t) {
             left_btn_down_in_hex(t.scout->hex);
             EXPECT_EQ(game_state.selected_unit, nullptr);
         }},
        {"unselected by Exit",
         [](Lockstep&) {
             run_command(CMD_EXIT_UNIT_MENU);
             EXPECT_EQ(game_state.selected_unit, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Order order{c.name, unexplored, [&c](Lockstep& t) {
                              t.pick(t.scout);
                              left_btn_down_in_hex(t.scout->hex - 2);
                              ASSERT_EQ(t.scout->hex, t.scout_start - 2) << "the ship moved";
                              ASSERT_EQ(get_last_moved_unit(), t.scout) << "the move may still be taken back";
                              EXPECT_FALSE(space_map.hexes[t.scout->hex].explored & 1u) << "not settled yet";
                              t.checkpoint("moved");
                              c.let_go(t);
                              EXPECT_TRUE(space_map.hexes[t.scout->hex].explored & 1u) << "settled";
                              t.checkpoint(c.name, false);
                          }};
        std::string given, replayed, before;
        std::vector<std::vector<uint8_t>> messages;
        give_and_replay(order, given, replayed, before, messages);
        EXPECT_EQ(replayed, given);
        test::expect_no_reports(reports);
        reports.clear();
        start(0);
    }
}

// Where a computer plays, the host settles the last move whenever its player picks a unit, also one
// it then leaves where it stands, which no other machine hears of. The end of the turn compares
// settled worlds on every machine: the checksum the giver sends with its end of turn is the one the
// replaying machine finds.
TEST_F(Lockstep, TheEndOfATurnComparesTheWorldWithTheLastMoveSettled) {
    auto unexplored = [](Lockstep& t) {
        t.ship_at_planet();
        ASSERT_TRUE(t.second = t.ship(t.scout_start + 1));
        for (int h = 0; h <= space_map.last_hex; ++h)
            if (h != t.scout_start && h != t.second->hex) space_map.hexes[h].explored &= ~1u;
    };
    const Order order{"a move, a selection not sent, the end of the turn", unexplored, [](Lockstep& t) {
                          t.pick(t.scout);
                          left_btn_down_in_hex(t.scout->hex - 2);
                          ASSERT_EQ(t.scout->hex, t.scout_start - 2) << "the ship moved";
                          ASSERT_EQ(get_last_moved_unit(), t.scout);
                          ai_select_unit(t.second, 0);
                          EXPECT_TRUE(space_map.hexes[t.scout->hex].explored & 1u) << "settled here";
                          run_command(CMD_END_TURN_CONFIRMED);
                      }};
    std::string given, replayed, before;
    std::vector<std::vector<uint8_t>> messages;
    give_and_replay(order, given, replayed, before, messages);
    EXPECT_EQ(mpp_desync_count, 0) << "the end of turn's checksums agree";
    // The selection the giver made alone stays its own.
    EXPECT_EQ(replayed.substr(0, replayed.rfind("selected ")), given.substr(0, given.rfind("selected ")));
    test::expect_no_reports(reports);
}

// Both machines hold a unit selected without its move table, as a loaded game holds the landing's
// transport (a file keeps the selection, never the table). The player of that side selects the
// unit again and moves it: the machine that replays the move must carry it out, not refuse it as a
// move to a hex the unit cannot reach.
TEST_F(Lockstep, AMoveOfASelectionWithoutItsMoveTableIsReplayed) {
    auto loaded_selection = [](Lockstep& t) {
        t.ship_at_planet();
        game_state.selected_unit = t.scout;
        ASSERT_EQ(movement_unit, nullptr);
    };
    const Order order{"move of the loaded selection", loaded_selection, [](Lockstep& t) {
                          ASSERT_EQ(select_unit(t.scout, 1, 0, 1), 1);
                          unit_actions.move_unit(t.scout, t.scout->hex - 2);
                          ASSERT_EQ(t.scout->hex, t.scout_start - 2) << "the ship moved";
                      }};
    std::string given, replayed, before;
    std::vector<std::vector<uint8_t>> messages;
    give_and_replay(order, given, replayed, before, messages);
    EXPECT_FALSE(messages.empty()) << "the move was sent";
    EXPECT_EQ(replayed, given);
    EXPECT_EQ(game_state.selected_unit, scout) << "the replaying machine keeps the unit selected";
    test::expect_no_reports(reports);
}

// The chat screen of the program, which notes the world as it opens.
struct ChatThatWatches : ChatSM {
    std::function<void()> opening;
    void switch_to() override {
        if (opening) std::exchange(opening, nullptr)();
        ChatSM::switch_to();
    }
};

// The program's text probe (what an input script's `until` asks), which notes the world the first
// time it sees the text.
struct ProbeThatWatches {
    static inline bool (*program_probe)(const char*) = nullptr;
    static inline std::function<void()> first_shown;
    static bool probe(const char* text) {
        const bool shown = program_probe && program_probe(text);
        if (shown && first_shown) std::exchange(first_shown, nullptr)();
        return shown;
    }
};

// A waiting machine shows another side's ground moves one after the other: a computer's ground war
// comes as a burst of them, which takes a minute or more to show. F5 and Esc pressed while one is
// shown act as soon as it ends, before the next is replayed: the chat screen opens, and "Quit Game?"
// is asked, and answered No while the rest is shown. What they do stays this machine's own: the
// world after the whole burst is the one the burst leaves without the keys.
TEST_F(Lockstep, KeysPressedWhileAnotherSidesMovesAreShownActBetweenTwoOfThem) {
    // The giver moves its infantry, then the second unit, then the infantry again, and ends its turn.
    pick(infantry);
    left_btn_down_in_hex(hex(5, 5));
    pick(second);
    left_btn_down_in_hex(hex(9, 5));
    pick(infantry);
    left_btn_down_in_hex(hex(6, 5));
    ASSERT_EQ(infantry->hex, hex(6, 5));
    ASSERT_EQ(second->hex, hex(9, 5));
    run_command(CMD_END_TURN_CONFIRMED);
    const std::vector<std::vector<uint8_t>> burst = drain_peer();
    ASSERT_GE(burst.size(), 4u);
    test::expect_no_reports(reports);
    reports.clear();

    ChatThatWatches watched_chat;
    ProbeThatWatches::program_probe = hl::script_text_probe;
    // The waiting machine takes the whole burst from the session at once and replays it in its event
    // loop, which the end of the giver's turn leaves; `keys` scripts the input meanwhile.
    const auto replay = [&](const std::function<void()>& keys) {
        start(1);
        watched_chat.build_controls();
        chat_sm = &watched_chat;
        hl::script_text_probe = ProbeThatWatches::probe;
        hl::set_idle_quit_after(60000);
        for (const std::vector<uint8_t>& m : burst)
            ASSERT_EQ(peer->Send(peer_id, 0, net::DPSEND_GUARANTEE, m.data(), static_cast<uint32_t>(m.size())),
                      net::DP_OK);
        if (keys) keys();
        game_fsm.fsm_run_events();
        EXPECT_EQ(hl::script_remaining(), 0u);
        EXPECT_EQ(mpp_held_message_count(), 0u);
        EXPECT_EQ(mpp_desync_count, 0);
    };
    // Where the giver's units stood when a key acted: the first move ended, the second not begun.
    std::vector<int> acted_at;
    const auto note_where = [&] { acted_at = {infantry->hex, second->hex}; };
    const std::vector<int> after_first_move = {hex(5, 5), hex(8, 5)};

    replay(nullptr);
    const std::string without_keys = world_print();
    EXPECT_EQ(current_sm, main_sm);

    // F5 100 ms into the first move.
    watched_chat.opening = note_where;
    replay([] {
        hl::script_wait(100);
        hl::script_key(platform::VK_F5);
    });
    EXPECT_EQ(acted_at, after_first_move) << "the chat screen did not open between the first two moves";
    EXPECT_EQ(current_sm, &watched_chat) << "the chat screen stays up while the rest is shown";
    EXPECT_EQ(world_print(), without_keys);
    test::expect_no_reports(reports);

    // Esc 100 ms into the first move; No on the panel's question as soon as it shows.
    acted_at.clear();
    ProbeThatWatches::first_shown = note_where;
    replay([] {
        hl::script_wait(100);
        hl::script_key(platform::VK_ESCAPE);
        hl::script_until("Game?");
        const Widget& no = first_command_button[1];
        hl::script_left_click(no.x + no.width / 2, no.y + no.height / 2);
    });
    EXPECT_EQ(acted_at, after_first_move) << "\"Quit Game?\" was not asked between the first two moves";
    EXPECT_FALSE(quit_question_while_waiting()) << "No was not taken while the moves were shown";
    EXPECT_EQ(panel_question, nullptr);
    EXPECT_TRUE(platform::window_exists());
    EXPECT_EQ(world_print(), without_keys);
    test::expect_no_reports(reports);

    hl::script_text_probe = ProbeThatWatches::program_probe;
    ProbeThatWatches::first_shown = nullptr;
    hl::set_idle_quit_after(0);
    hl::clear_script();
    if (current_sm == &watched_chat) current_sm = nullptr;
    chat_sm = kept_chat;
}

} // namespace
