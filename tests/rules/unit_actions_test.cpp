// The public unit actions: invalid arguments (as from another machine) are refused without
// changing the world, the send rule, purchases, upgrades, the Neutron Bomb and moves with undo.
#include "rules/unit_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/placement.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/rules_port.h"
#include "shell/sound_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/unit_utils.h"

namespace {

std::vector<std::string> sent_actions;
int actions_local_player = 0;
// The network port's answer for the player played on this machine.
struct ActionsLocalPlayerNet : NetPort {
    int mpp_local_player() override { return actions_local_player; }
};

// Placement as the world's purchase checks ask it: every purchase finds a free hex.
struct FreePlacement : RulesPort {
    int mark_hexes_in_radius(MapRecord*, int, const UnitType*, int, int, int, int, int, int) override { return 1; }
};
// The network: records what the actions send.
// It plays the local player as well (the one the net fake above names).
struct ActionRecordingNet : ActionsLocalPlayerNet {
    void send_purchase(int, int, int, MapRecord*) override { sent_actions.push_back("purchase"); }
    void send_upgrade_unit(Unit*, int) override { sent_actions.push_back("upgrade"); }
    void send_supply_unit(Unit*, int) override { sent_actions.push_back("supply"); }
};
ActionRecordingNet action_recording_net;

class UnitActionsTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        reset_movement_state();
        reset_unit_actions();
        sent_actions.clear();
        net_slot.install(&action_recording_net);
        net_slot.install(&action_recording_net);
        // Placement is another module's: here every purchase finds a free hex.
        rules_slot.install(&placement);
        actions_local_player = 0;
        world->space(20, 20);
        planet = &world->planet(20, 20, 44, 0);
        world->landing_zone(*planet, 17 * 20 + 17);
        world->player(0);
        world->player(1);
        world->show(*planet);
        players[0].prestige = players[1].prestige = 1000;
        players[0].tech_facilities = 8; // every ground tech level may be reached
        mine = world->unit(*planet, hex(4, 5), 0, true, 5);
        theirs = world->unit(*planet, hex(12, 12), 1, true, 5);
        ASSERT_TRUE(mine && theirs);
        mine->moves_used = theirs->moves_used = 0;
        mine->unit_flags &= ~UF_DONE;
        mine->type->movement = 6;
    }
    void TearDown() override {
        net_slot.install(nullptr);
        reset_movement_state();
        test::WorldTest::TearDown();
    }
    static int hex(int column, int row) { return column * 20 + row; }
    FreePlacement placement;

    // What an action may change, to show that a refused one changed nothing.
    struct Snapshot {
        std::vector<long> values;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        Snapshot s;
        for (int p = 0; p < NumPlayers; ++p) {
            s.values.push_back(players[p].prestige);
            s.values.push_back(players[p].rp_used + players[p].ground_rp_used);
            for (const Unit* u = players[p].units; u; u = u->next_of_player) {
                s.values.push_back(u->hex);
                s.values.push_back(u->moves_used);
                s.values.push_back(u->fuel);
                s.values.push_back(static_cast<long>(u->type - unit_types));
            }
        }
        return s;
    }

    MapRecord* planet = nullptr;
    Unit* mine = nullptr;
    Unit* theirs = nullptr;
};

TEST_F(UnitActionsTest, InvalidArgumentsAreRefusedWithoutChange) {
    game_state.flags |= GF_NETWORK;
    Unit fake; // not a unit record of the world
    fake.magic = UNIT_MAGIC;
    fake.type = mine->type;
    fake.map = planet;
    MapRecord stray;
    stray.magic = MAP_MAGIC;
    const int infantry = test::WorldBuilder::type_index(0, true, 5);
    const int militia = test::WorldBuilder::type_index(0, true, GROUND_CLASS_MIL_INFANTRY);
    const int ship = test::WorldBuilder::type_index(0, false, 1);
    // Militia may be bought around the race's city, so that only the hex refuses the purchase there;
    // other ground units need a Military Complex, which the race does not have.
    ASSERT_TRUE(world->city(*planet, hex(6, 7), 0));
    game_state.selected_unit = mine;
    // Each refusal reports its own code.
    const struct {
        const char* what;
        int code;
        std::function<void()> call;
    } calls[] = {
        {"build on a null map", 1899, [&] { unit_actions.build_unit(0, infantry, hex(6, 6), nullptr); }},
        {"build on a stray map", 1898, [&] { unit_actions.build_unit(0, infantry, hex(6, 6), &stray); }},
        {"build off the map", 1900, [&] { unit_actions.build_unit(0, infantry, 400, planet); }},
        {"build type -1", 845, [&] { unit_actions.build_unit(0, -1, hex(6, 6), planet); }},
        {"build type past the table", 845, [&] { unit_actions.build_unit(0, unit_type_count, hex(6, 6), planet); }},
        {"build for player 9", 846, [&] { unit_actions.build_unit(9, infantry, hex(6, 6), planet); }},
        {"build for player -1", 846, [&] { unit_actions.build_unit(-1, infantry, hex(6, 6), planet); }},
        {"build another race's type", 3189, [&] { unit_actions.build_unit(1, infantry, hex(6, 6), planet); }},
        {"build a ship on a planet", 3188, [&] { unit_actions.build_unit(0, ship, hex(6, 6), planet); }},
        {"build without a complex to build at", 844, [&] { unit_actions.build_unit(0, infantry, hex(6, 6), planet); }},
        {"build on an unmarked hex", 843, [&] { unit_actions.build_unit(0, militia, hex(12, 2), planet); }},
        {"move a fake unit", 3510, [&] { unit_actions.move_unit(&fake, hex(4, 7)); }},
        {"move a unit not selected", 3510, [&] { unit_actions.move_unit(theirs, hex(12, 10)); }},
        {"move off the map", 3514, [&] { unit_actions.move_unit(mine, -3); }},
        {"move out of reach", 3515, [&] { unit_actions.move_unit(mine, hex(15, 2)); }},
        {"move onto the enemy", 3515, [&] { unit_actions.move_unit(mine, hex(12, 12)); }},
        {"upgrade null", 893, [&] { unit_actions.upgrade_unit(nullptr, 1, 0, 0); }},
        {"upgrade a fake unit", 894, [&] { unit_actions.upgrade_unit(&fake, 1, 0, 0); }},
        {"supply a fake unit", 3491, [&] { unit_actions.supply_unit(&fake, 1, 0); }},
        {"repair a fake unit", 3491, [&] { unit_actions.repair_unit(&fake); }},
        {"elite flag out of range", 3491, [&] { unit_actions.replacements(mine, -5); }},
        {"attack with null", 3485, [&] { unit_actions.do_combat(nullptr, theirs); }},
        {"attack a fake unit", 3487, [&] { unit_actions.do_combat(mine, &fake); }},
        {"ground war on space", 3531, [&] { unit_actions.goto_ground(&space_map); }},
        {"ground war on a stray map", 3531, [&] { unit_actions.goto_ground(&stray); }},
        {"blast a stray map", 3830, [&] { unit_actions.blast_area(&stray, 3); }},
    };
    for (const auto& [what, code, call] : calls) {
        const Snapshot before = snapshot();
        reports.clear();
        sent_actions.clear();
        call();
        EXPECT_EQ(snapshot(), before) << what;
        EXPECT_TRUE(reports.were({code})) << what << ": " << ::testing::PrintToString(reports.codes());
        EXPECT_TRUE(sent_actions.empty()) << what;
        game_state.selected_unit = mine;
    }
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitActionsTest, PurchasePaysPlacesAndFollowsTheSendRule) {
    // Militia are bought around an own city.
    ASSERT_TRUE(world->city(*planet, hex(6, 7), 0));
    const int infantry = test::WorldBuilder::type_index(0, true, GROUND_CLASS_MIL_INFANTRY);
    const int price = unit_types[infantry].cost;
    unit_actions.build_unit(0, infantry, hex(6, 6), planet);
    const char* why = nullptr;
    game_query.able_to_purchase(planet, 0, infantry, &why);
    ASSERT_NE(planet->hexes[hex(6, 6)].lower_unit, nullptr) << why;
    EXPECT_EQ(players[0].prestige, 1000 - price);
    EXPECT_EQ(players[0].ground_rp_used, price);
    EXPECT_TRUE(sent_actions.empty()); // not a network game
    EXPECT_TRUE(world_valid());

    // Network: the local human's purchase is sent; a computer player's only by the host.
    game_state.flags |= GF_NETWORK;
    unit_actions.build_unit(0, infantry, hex(6, 8), planet);
    EXPECT_EQ(sent_actions, std::vector<std::string>{"purchase"});
    EXPECT_TRUE(action_is_sent(0));
    players[1].human = 0;
    EXPECT_FALSE(action_is_sent(1));
    game_state.flags |= GF_HOST;
    EXPECT_TRUE(action_is_sent(1));
    players[1].human = 1;
    EXPECT_FALSE(action_is_sent(1)); // a remote human's replayed action is not sent again
}

TEST_F(UnitActionsTest, UpgradeRaisesAsManyLevelsAsThePrestigePays) {
    const int cost1 = game_query.upgrade_cost(mine);
    const UnitType* level2 = &unit_types[test::WorldBuilder::type_index(0, true, 5, 2)];
    const int cost2 = static_cast<int>(level2->cost * 0.2 + 0.5);
    players[0].prestige = cost1 + cost2; // enough for two of three
    EXPECT_EQ(unit_actions.upgrade_unit(mine, 3, 0, 0), 2);
    EXPECT_EQ(mine->type->tech_level, 3);
    EXPECT_EQ(players[0].prestige, 0);
    EXPECT_EQ(players[0].ground_rp_used, cost1 + cost2);
    EXPECT_LE(mine->fuel, mine->type->max_fuel);
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitActionsTest, BlastDestroysTheHexAndItsNeighbours) {
    Unit* near = world->unit(*planet, hex(4, 6), 1, true, 5);
    Unit* far = world->unit(*planet, hex(4, 9), 1, true, 5);
    ASSERT_TRUE(near && far);
    unit_actions.blast_area(planet, hex(4, 5));
    EXPECT_NE(mine->magic, UNIT_MAGIC);
    EXPECT_NE(near->magic, UNIT_MAGIC);
    EXPECT_EQ(far->magic, UNIT_MAGIC);
    EXPECT_EQ(planet->hexes[hex(4, 5)].lower_unit, nullptr);
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitActionsTest, BlastLeavesTheSameWorldShownOrNot) {
    // The same blast next to a moved, selected unit, once on the map shown and once hidden: the
    // selection and the move's undo come out alike.
    std::tuple<Unit*, Unit*, int> outcome[2];
    for (const bool shown : {true, false}) {
        Unit* target = world->unit(*planet, hex(shown ? 10 : 14, 5), 1, true, 5);
        ASSERT_TRUE(target);
        mine->moves_used = 0;
        select_unit(mine, 0, 0, 0);
        unit_actions.move_unit(mine, hex(4, shown ? 6 : 5));
        ASSERT_EQ(get_last_moved_unit(), mine);
        current_view = shown ? planet->view : nullptr;
        unit_actions.blast_area(planet, target->hex);
        current_view = planet->view;
        EXPECT_NE(target->magic, UNIT_MAGIC);
        outcome[shown ? 0 : 1] = {game_state.selected_unit, get_last_moved_unit(), mine->moves_used};
        EXPECT_TRUE(world_valid());
    }
    EXPECT_EQ(outcome[0], outcome[1]);
}

TEST_F(UnitActionsTest, ADetonationIsHeardOnlyOnTheMapShownAndBlastsEitherWay) {
    struct NukeSounds : SoundPort {
        int heard = 0;
        int stops = 0;
        void sound_nuke() override { ++heard; }
        // The blast waits for every sound to end, shown or not.
        void sound_stop_all(int wait, int pump, int animate) override { stops += wait && pump && !animate; }
    } sounds;
    const test::InstalledPort sounds_installed(sound_slot, &sounds);
    for (const bool shown : {true, false}) {
        Unit* target = world->unit(*planet, hex(shown ? 10 : 14, 5), 1, true, 5);
        ASSERT_TRUE(target);
        sounds.heard = 0;
        sounds.stops = 0;
        current_view = shown ? planet->view : nullptr;
        unit_actions.detonate_nuke(planet, target->hex);
        current_view = planet->view;
        EXPECT_EQ(sounds.heard, shown ? 1 : 0);
        EXPECT_EQ(sounds.stops, 1);
        EXPECT_NE(target->magic, UNIT_MAGIC);
        EXPECT_TRUE(world_valid());
    }
    sound_slot.install(nullptr);
}

// A machine asks whether an action would refuse an order before it passes the order on: the question
// leaves the world as it was, marks that the action's own tests write included. A Space Dock's
// purchase test notes on every planet whether the buyer's economy there is built, and the placement
// of a purchase fills the map's placement set; the action, asked the same, reports what the question
// answered.
TEST_F(UnitActionsTest, TheQuestionWhetherAnActionRefusesChangesNothing) {
    MapRecord& theirs_alone = world->planet(10, 10, 300, 1);
    world->landing_zone(theirs_alone, 77);
    ASSERT_TRUE(world->unit(theirs_alone, 33, 1, true, 5));
    ASSERT_TRUE(world->city(*planet, hex(6, 7), 0));
    theirs_alone.planet_flags |= PF_ECONOMY_BUILT;
    game_state.ground_turn_limit = 10; // the planet has its ground turns of the space turn
    // A placement set that the purchase's placement would fill otherwise: one member of its own.
    new_hex_set(planet);
    hexset_set(hex(1, 1) + 1, planet->placement_set);
    const int dock = test::WorldBuilder::type_index(0, false, SPACE_CLASS_SPACE_DOCK);
    const int militia = test::WorldBuilder::type_index(0, true, GROUND_CLASS_MIL_INFANTRY);
    EXPECT_EQ(purchase_refusal(0, dock, 45, &space_map), 844) << "race 0 has no economy to dock at";
    EXPECT_EQ(purchase_refusal(0, militia, hex(15, 15), planet), 843) << "far from the race's city";
    EXPECT_EQ(purchase_refusal(0, militia, hex(6, 6), planet), 0) << "beside it";
    EXPECT_EQ(goto_ground_refusal(&theirs_alone), 3534) << "race 0 is not on the planet race 1 holds";
    EXPECT_TRUE(theirs_alone.planet_flags & PF_ECONOMY_BUILT);
    uint16_t* members = nullptr;
    ASSERT_EQ(list_marked_hexes(planet->placement_set, &members), 1);
    EXPECT_EQ(members[0], hex(1, 1));

    unit_actions.build_unit(0, militia, hex(15, 15), planet);
    unit_actions.goto_ground(&theirs_alone);
    EXPECT_TRUE(reports.were({843, 3534}));
    EXPECT_EQ(planet->hexes[hex(15, 15)].lower_unit, nullptr);
    EXPECT_EQ(game_state.ground_planet, nullptr) << "the refused descent went nowhere";
    EXPECT_TRUE(world_valid());
}

TEST_F(UnitActionsTest, MoveAndUndoThroughTheActions) {
    select_unit(mine, 0, 0, 0);
    ASSERT_EQ(game_state.selected_unit, mine);
    unit_actions.move_unit(mine, hex(4, 8));
    EXPECT_EQ(mine->hex, hex(4, 8));
    EXPECT_TRUE(world_valid());
    unit_actions.undo_last_move();
    EXPECT_EQ(mine->hex, hex(4, 5));
    EXPECT_EQ(mine->moves_used, 0);
    EXPECT_TRUE(world_valid());
}

} // namespace
