// The checked move and the tables, the turn driver's list orders and budget, and the space war:
// its trace, the order and number of its draws, the move guard, the scenario targets and the units
// that die while others are played.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/checked_move.h"
#include "ai/space_war.h"
#include "ai/turn_driver.h"
#include "ai/unit_memory.h"
#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/heap.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

void rename(MapRecord& planet, const char* name) {
    if (planet.name) mem_free(planet.name, text_block_size(planet.name));
    planet.name = copy_text(name);
}

TEST_F(AiTest, TheCheckedMoveRefusesWithItsReasonAndLogsOnlyAboveLevelZero) {
    space_world();
    Unit* u = ship(hex_at(4, 4), 0, 0);
    Unit* other = ship(hex_at(8, 8), 0, 0);
    ASSERT_TRUE(u && other);
    struct Case {
        const char* reason;
        void (*spoil)(Unit*, Unit*);
    };
    const Case cases[] = {
        {"tried to move a unit with NULL pointer", [](Unit*, Unit*) {}},
        {"not currently selected unit", [](Unit*, Unit* o) { game_state.selected_unit = o; }},
        {"tried to move a unit with bad magic number", [](Unit* x, Unit*) { x->magic = 0x1234; }},
        {"tried to move a DEAD unit", [](Unit* x, Unit*) { x->unit_flags |= UF_DEAD; }},
        {"tried to move a unit after it already moved & attacked",
         [](Unit* x, Unit*) { x->unit_flags |= UF_DONE, x->moves_used = 1; }},
    };
    const Unit saved = *u;
    for (int level : {0, 1}) {
        game_state.log_level = level;
        for (const Case& c : cases) {
            *u = saved;
            game_state.selected_unit = u;
            c.spoil(u, other);
            debug.text.clear();
            const bool null_unit = std::string(c.reason).find("NULL") != std::string::npos;
            ai_move_h2h(null_unit ? nullptr : u, hex_at(5, 4), "caller.cpp", 77);
            EXPECT_STREQ(ai_move_refusal, c.reason);
            EXPECT_EQ(u->hex, hex_at(4, 4)) << c.reason;
            EXPECT_EQ(debug.text,
                      level ? std::string("\n***** WARNING: ai_move_h2h caller.cpp 77   ") + c.reason + " *****\n"
                            : std::string());
        }
    }
    *u = saved;
    // The unit's own hex: nothing moves, nothing is written.
    game_state.selected_unit = u;
    debug.text.clear();
    ai_move_h2h(u, u->hex, "caller.cpp", 1);
    EXPECT_TRUE(debug.text.empty());
    // A sound move goes through.
    unit_actions.show_unit_selection(u);
    ASSERT_EQ(game_state.selected_unit, u);
    ai_move_h2h(u, hex_at(5, 4), "caller.cpp", 2);
    EXPECT_EQ(u->hex, hex_at(5, 4));
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, TheWarAndPlanetTablesNameEveryRaceAndAnUnownedPlanet) {
    space_world();
    MapRecord& owned = world->planet(6, 6, hex_at(3, 5), 0);
    world->landing_zone(owned, 8);
    MapRecord& free_planet = world->planet(6, 6, hex_at(9, 2), 7);
    world->landing_zone(free_planet, 8);
    free_planet.owner_race = -1;
    free_planet.invader_race = -1;
    owned.invader_race = 2;
    world->unit(owned, 10, 0, true, 5);
    world->unit(owned, 12, 2, true, 5);
    rename(owned, "Home");
    rename(free_planet, "Empty");
    test::TextLog out;
    ai_print_war_table(&out);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\n War Table\n %22s %12s\n  0 %10s     FALSE       TRUE    \n  1 %10s     TRUE        FALSE   \n\n",
                  race_names[0], race_names[2], race_names[0], race_names[2]);
    EXPECT_EQ(out.text, expected);
    out.text.clear();
    ai_print_planet_table(&out);
    char home[256], empty[256];
    std::snprintf(home, sizeof home,
                  " %12s at [%3d,%3d]  Control Race: %10s  Units: %3d Invading Race: %10s   Units: %3d\n", "Home", 3, 5,
                  race_names[0], 1, race_names[2], 1);
    std::snprintf(empty, sizeof empty, " %12s at [%3d,%3d]  Control Race: %10s  Units: %3d \n", "Empty", 9, 2, "none",
                  0);
    EXPECT_EQ(out.text, std::string("\n Planet Table\n") + home + empty);
    free_planet.owner_race = 7;
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, TheUnitListIsReorderedByClassAsTheDriverNeedsIt) {
    space_world();
    // A B C D E with A, C and D Recons.
    const int classes[] = {13, 0, 13, 13, 6};
    // New units go to the front of the player's list: made from E back to A.
    std::vector<Unit*> units(5);
    for (int i = 4; i >= 0; --i)
        units[static_cast<size_t>(i)] = world->unit(space_map, hex_at(i + 1, 1), 0, false, classes[i]);
    Player& p = players[race_player[0]];
    ASSERT_EQ(p.units, units[0]);
    auto order = [&] {
        std::vector<Unit*> out;
        for (Unit* u = p.units; u; u = u->next_of_player)
            out.push_back(u);
        return out;
    };
    p.units = ai_bubble_to_top(p.units, 13, 0);
    EXPECT_EQ(order(), (std::vector<Unit*>{units[3], units[2], units[0], units[1], units[4]}));
    // To the bottom: the last unit is never examined, so a matching last unit stays before the moved.
    p.units = ai_bubble_to_bottom(p.units, 6, 0);
    EXPECT_EQ(order(), (std::vector<Unit*>{units[3], units[2], units[0], units[1], units[4]}));
    p.units = ai_bubble_to_bottom(p.units, 13, 0);
    EXPECT_EQ(order(), (std::vector<Unit*>{units[1], units[4], units[3], units[2], units[0]}));
    EXPECT_EQ(ai_bubble_to_top(nullptr, 13, 0), nullptr);
    EXPECT_TRUE(world_valid());

    struct Budget {
        int prestige, budget;
    };
    for (const Budget b : {Budget{299, 299}, Budget{600, 200}, Budget{-30, -30}, Budget{0, 0}, Budget{300, 100}})
        EXPECT_EQ(ai_ground_budget(b.prestige), b.budget) << b.prestige;
}

// One Battleship of race 0 alone in a random war: the trace at level 3 and the decisions' draws;
// with nothing else to do it patrols.
TEST_F(AiTest, ALoneUnitLeavesTheTraceAndDrawsOfItsDecisionsInOrder) {
    space_world();
    game_state.ai_skill = 2;
    Unit* u = ship(hex_at(7, 6), 0, 0);
    ASSERT_TRUE(u);
    game_state.log_level = 3;
    DrawRecorder recorder;
    ai_space_war(0);
    const std::string class_name = space_class_name(0);
    const std::string expected = std::string("\n\nEntered ai_space_war 0 ") + race_names[0] +
                                 " ----------\n\n ************************** \n\nai 0.1\nai 0.5 " + class_name +
                                 "\nai 1\nai 1.1\nai 1.1.1 " + std::to_string(u->strength) +
                                 "\nai 1.7.3\nai 2.0\nai 2.2\nai 2.3\n"
                                 // The hit-and-run step asks for a target among no enemies.
                                 "Entered ai_who_to_attack_space\nExit ai_who_to_attack_space 0\n"
                                 "ai 3\nai 4\nai 5\nai 7\nai 7.1 " +
                                 std::to_string(hex_at(3, 3)) +
                                 // It heads for the first waypoint of its new plan and sweeps for
                                 // targets within its range of 1.
                                 "\nEntered ai_who_to_attack_space\nExit ai_who_to_attack_space 0\n"
                                 "ai 10\nExit ai_space_war ----------\n";
    EXPECT_EQ(debug.text, expected);
    // Low ammunition, fuel, the two resupply chances: one draw each, in that order, and nothing else
    // (no hesitation at Captain, no planet or enemy to weigh).
    EXPECT_EQ(recorder.sites(), (std::vector<std::string>{"low ammunition", "fuel", "veteran resupply", "resupply"}));
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(ai_enemy_count, 0);
    EXPECT_TRUE(world_valid());

    // At Cadet each hesitation is a draw of its own.
    game_state.ai_skill = 0;
    recorder.clear();
    debug.text.clear();
    seed_random(99);
    u->moves_used = 0;
    ai_space_war(0);
    const std::vector<std::string> sites = recorder.sites();
    ASSERT_GE(sites.size(), 3u);
    EXPECT_EQ(sites[0], "low ammunition");
    EXPECT_EQ(sites[1], "fuel");
    EXPECT_EQ(sites[2], "hesitation");
}

// A unit with an enemy in sight, three hexes off. Against a weak Recon it moves next to it and
// attacks it: after the supply and fuel chances only combat predictions and the attack draw. Against a far stronger
// Battleship it heads for a hex on a ring around it instead: one or two draws choose the ring hex.
TEST_F(AiTest, AUnitWithAnEnemyInSightDrawsForItsApproachInOrder) {
    struct Case {
        int own_class, enemy_class;
        const char* approach; // the draws between the fuel chance and the predictions
        int distance_after;
    };
    const Case cases[] = {{6, 13, "", 1}, {20, 0, "ai_find_approach_hex", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own_class);
        space_world(24, 16);
        game_state.ai_skill = 2;
        Unit* u = ship(hex_at(8, 8), 0, c.own_class);
        Unit* enemy = ship(hex_at(11, 8), 2, c.enemy_class);
        ASSERT_TRUE(u && enemy);
        ASSERT_EQ(hex_distance(&space_map, u->hex, enemy->hex), 3);
        reset_visibility_sets();
        reveal_for_player(0);
        seed_random(3);
        DrawRecorder recorder;
        ai_space_war(0);
        const std::vector<std::string> sites = recorder.sites();
        ASSERT_GE(sites.size(), 2u);
        EXPECT_EQ(sites[0], "low ammunition");
        EXPECT_EQ(sites[1], "fuel");
        size_t i = 2;
        int ring_draws = 0;
        for (; i < sites.size() && sites[i] == c.approach; ++i)
            ++ring_draws;
        if (*c.approach) {
            EXPECT_TRUE(ring_draws == 1 || ring_draws == 2) << ring_draws;
        }
        for (; i < sites.size() && sites[i] == "ai_attack_would_destroy"; ++i) {
        }
        // Next to the Recon the unit attacks it: the target's support fire first, then the combat
        // and its update, nothing else.
        const size_t attack_start = i;
        for (; i < sites.size() && sites[i] == "support_fire"; ++i) {
        }
        const size_t fight_start = i;
        for (; i < sites.size() && sites[i] == "combat_fight"; ++i) {
        }
        if (c.distance_after > 0) {
            EXPECT_GT(i, fight_start) << "the combat drew";
        }
        for (; i < sites.size() && sites[i] == "combat_update"; ++i) {
        }
        EXPECT_EQ(i, sites.size()) << sites[i];
        const bool attacked = attack_start < sites.size();
        EXPECT_EQ(attacked, c.distance_after > 0) << "an attack only next to the Recon";
        if (c.distance_after > 0)
            EXPECT_EQ(hex_distance(&space_map, u->hex, enemy->hex), c.distance_after);
        else
            EXPECT_NE(u->hex, hex_at(8, 8)) << "moved toward the ring";
        EXPECT_EQ(ai_enemy_count, 1);
        EXPECT_TRUE(world_valid());
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
    }
}

// In a network game on the host, a computer player's move is sent to the peers before it is made.
TEST_F(AiTest, TheHostSendsAComputerPlayersMoveBeforeMakingIt) {
    struct SendingNet : NetPort {
        std::vector<std::pair<int, int>> moves; // (hex at sending, destination)
        int mpp_local_player() override { return 5; }
        void send_move_unit(Unit* unit, int hex) override { moves.emplace_back(unit->hex, hex); }
    } net;
    space_world();
    Unit* u = ship(hex_at(4, 4), 0, 6);
    ASSERT_TRUE(u);
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK | GF_HOST;
    unit_actions.show_unit_selection(u);
    ASSERT_EQ(game_state.selected_unit, u);
    ai_move_h2h(u, hex_at(6, 4), "caller.cpp", 3);
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    net_slot.install(nullptr);
    ASSERT_EQ(net.moves.size(), 1u);
    EXPECT_EQ(net.moves[0], std::make_pair(hex_at(4, 4), hex_at(6, 4)));
    EXPECT_EQ(u->hex, hex_at(6, 4));
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, AUnitHeadsForAnEnemyPlanetAndASecondMoveOnlyWritesTheBugLine) {
    space_world();
    game_state.ai_skill = 2;
    MapRecord& target = world->planet(6, 6, hex_at(14, 6), 2);
    world->landing_zone(target, 8);
    Unit* u = ship(hex_at(2, 6), 0, 6);
    ASSERT_TRUE(u);
    const int before = hex_distance(&space_map, u->hex, target.space_hex);
    ai_space_war(0);
    EXPECT_LT(hex_distance(&space_map, u->hex, target.space_hex), before) << "moved toward the enemy planet";
    EXPECT_TRUE(world_valid());

    // The guard: after the one move of a pass, a second attempt only writes the bug line.
    u->moves_used = 0;
    u->unit_flags &= ~UF_DONE;
    ai_current.unit = u;
    ai_current.self = AiUnitRef(u);
    ai_current.race = 0;
    unit_actions.show_unit_selection(u);
    ASSERT_EQ(game_state.selected_unit, u);
    ai_refresh_candidates();
    ASSERT_FALSE(ai_candidate_hexes.empty());
    const int first = ai_candidate_hexes.back();
    EXPECT_TRUE(ai_guarded_move(first, 11));
    const int at = u->hex;
    diagnostic.text.clear();
    EXPECT_FALSE(
        ai_guarded_move(ai_candidate_hexes.front() == at ? ai_candidate_hexes[1] : ai_candidate_hexes.front(), 12));
    EXPECT_EQ(u->hex, at);
    EXPECT_NE(diagnostic.text.find("BUG 3829/3745 would have occured!\n"), std::string::npos);
    EXPECT_FALSE(reports.saw(3829));
    EXPECT_TRUE(world_valid());
}

TEST_F(AiTest, BattleTargetsRotateAndAreLookedUpAgainAfterALoad) {
    world->space(20, 14);
    world->player(0, false);
    world->player(2, false);
    world->explore_all(0);
    world->explore_all(2);
    const char* names[] = {"Arjut", "Kerget", "Gershap"};
    const int hexes[] = {hex_at(17, 2), hex_at(17, 7), hex_at(17, 12)};
    for (int i = 0; i < 3; ++i) {
        MapRecord& p = world->planet(6, 6, hexes[i], 2);
        world->landing_zone(p, 8);
        rename(p, names[i]);
    }
    world->show(space_map);
    game_state.random_war = 0;
    game_state.scenario_index = 13;
    game_state.ai_skill = 2;
    space_map.turn_counter = 1;
    std::vector<Unit*> units;
    for (int i = 0; i < 4; ++i)
        units.push_back(ship(hex_at(2, 2 + 3 * i), 0, 6));
    std::vector<int> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(hex_distance(&space_map, units[i]->hex, hexes[i % 3]));
    reports.clear();
    ai_space_war(0);
    EXPECT_EQ(ai_scenario_targets[0][0], hexes[0]);
    EXPECT_EQ(ai_scenario_targets[0][2], hexes[2]);
    EXPECT_EQ(ai_scenario_rotation[0], 1) << "four goals given: Arjut, Kerget, Gershap, Arjut";
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(hex_distance(&space_map, units[i]->hex, hexes[i % 3]), before[i]) << i;
        EXPECT_FALSE(ai_has_goal_hex(units[i])) << "the goal is used once";
    }
    EXPECT_TRUE(world_valid());

    // A game loaded at turn 5 (the values are not saved): the targets are looked up again.
    ai_space_war_reset();
    space_map.turn_counter = 5;
    ai_space_war(0);
    EXPECT_EQ(ai_scenario_targets[0][1], hexes[1]);
}

TEST_F(AiTest, AUnitKilledWhileOthersArePlayedIsNeverPlayed) {
    space_world();
    game_state.ai_skill = 2;
    game_state.log_level = 3;
    Unit* first = ship(hex_at(3, 3), 0, 6);
    Unit* second = ship(hex_at(9, 9), 0, 6);
    ASSERT_TRUE(first && second);
    static Unit* doomed;
    doomed = second;
    ai_after_unit_hook = [] {
        if (doomed) destroy_unit(doomed);
        doomed = nullptr;
    };
    // A unit bought meanwhile may take the dead record; it is not the unit the list named.
    ai_space_war(0);
    ai_after_unit_hook = nullptr;
    size_t played = 0;
    for (size_t at = debug.text.find("ai 0.5"); at != std::string::npos; at = debug.text.find("ai 0.5", at + 1))
        ++played;
    EXPECT_EQ(played, 1u);
    EXPECT_TRUE(world_valid());
}

} // namespace

// A weak unit with no repair source and an enemy beside it falls back, and the move ends its turn:
// no second move (the guard's bug line), no attack after it.
TEST_F(AiTest, AWeakUnitThatFallsBackEndsItsTurn) {
    space_world();
    game_state.ai_skill = 2;
    Unit* u = ship(hex_at(7, 6), 0, 0);
    Unit* enemy = ship(hex_at(8, 6), 2, 0);
    ASSERT_TRUE(u && enemy);
    u->destroyed = u->strength - 3; // remaining 3: weak for race 0
    const int start = u->hex;
    const int enemy_strength = enemy->strength - enemy->destroyed - enemy->damaged;
    const int64_t attacks = ai_attacks_made;
    game_state.log_level = 3;
    ai_space_war(0);
    EXPECT_NE(u->hex, start) << "fell back";
    EXPECT_EQ(diagnostic.text.find("BUG 3829/3745"), std::string::npos);
    EXPECT_EQ(enemy->strength - enemy->destroyed - enemy->damaged, enemy_strength) << "no attack after the retreat";
    EXPECT_EQ(ai_attacks_made, attacks);
    EXPECT_EQ(debug.text.find("ai 1.7.3"), std::string::npos) << "no decision after the retreat";
    EXPECT_TRUE(world_valid());
}

// The space unit's elite replacements: 0.5 (Commodore) and 0.6 (Admiral) are further chances, drawn
// only when 0.4 failed.
TEST_F(AiTest, SpaceEliteReplacementsDrawFurtherChancesOnlyAfterAFailure) {
    space_world();
    Unit* u = ship(hex_at(7, 6), 0, 0);
    ASSERT_TRUE(u);
    ASSERT_TRUE(ship(hex_at(8, 6), 0, 16)); // a Tender beside it: the repair source
    int further_after_failure = 0;
    for (int skill : {2, 3, 4}) {
        for (int seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            game_state.ai_skill = skill;
            seed_random(seed * 7919);
            u->destroyed = u->strength - 3;
            u->damaged = 0;
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
            // The replacements are paid for: the unit's turn ends beside the Tender.
            players[player_index_of_race(0)].prestige = 100000;
            DrawRecorder recorder;
            ai_space_war(0);
            std::vector<int> elite;
            for (const auto& d : recorder.draws())
                if (d.site == "elite replacements") elite.push_back(d.value);
            ASSERT_FALSE(elite.empty());
            const bool first = elite[0] / 32767.0 < 0.4;
            const size_t expected = first || skill == 2 ? 1u : 2u;
            EXPECT_EQ(elite.size(), expected) << "skill " << skill;
            further_after_failure += elite.size() == 2;
        }
    }
    EXPECT_GT(further_after_failure, 0);
}

// Battle 18 keeps race 4's fleet still on turns 0 and 1 only; from turn 2 on it plays.
TEST_F(AiTest, Battle18HoldsRace4OnlyOnItsFirstTurns) {
    world->space(16, 12);
    world->player(4, false);
    world->player(2, false);
    world->explore_all(4);
    world->explore_all(2);
    world->show(space_map);
    game_state.flags2 |= GF2_AIWAR;
    game_state.random_war = 0;
    game_state.scenario_index = 18;
    game_state.ai_skill = 2;
    MapRecord& target = world->planet(6, 6, hex_at(14, 6), 2);
    world->landing_zone(target, 8);
    Unit* u = ship(hex_at(2, 6), 4, 6);
    ASSERT_TRUE(u);
    for (int turn : {0, 1, 2}) {
        SCOPED_TRACE(turn);
        space_map.turn_counter = turn;
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
        const int before = u->hex;
        ai_space_war(4);
        EXPECT_EQ(u->hex != before, turn >= 2);
    }
    EXPECT_TRUE(world_valid());
}
