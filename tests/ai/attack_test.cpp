// The computer players' attacks: the race strength records, the target choice in space by each
// race's doctrine (never a unit of a race the attacker is not at war with), the draws of its combat
// predictions, and the attack itself, which changes the world exactly as a human's attack does and
// is sent to the peers first in a network game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"

namespace {

using test::AiTest;
using test::DrawRecorder;

class AttackTest : public AiTest {
protected:
    // Races 0 and 2 are computers at war; race 4 is a human player at peace with both.
    void three_races() {
        space_world(20, 14);
        world->player(4, true);
        for (int r : {0, 2}) {
            race_relations[r][4].at_war = 0;
            race_relations[4][r].at_war = 0;
        }
        ASSERT_TRUE(races_hostile(0, 2));
        ASSERT_FALSE(races_hostile(0, 4));
        ASSERT_FALSE(races_hostile(2, 4));
    }
    // A ship with `left` remaining strength.
    Unit* at(int hex, int race, int unit_class, int left = -1) {
        Unit* u = ship(hex, race, unit_class);
        EXPECT_TRUE(u) << "race " << race << " class " << unit_class;
        if (u && left >= 0) u->damaged = u->strength - left;
        return u;
    }
    int choose(int race, Unit* attacker, int reach, const std::vector<Unit*>& units) {
        AiUnitList list;
        for (Unit* u : units)
            list.emplace_back(u);
        game_state.selected_unit = attacker;
        int index = -7;
        return ai_who_to_attack_space(race, attacker, reach, list, &index) ? index : -1;
    }
    // Six hexes around the centre of the map: all next to it.
    int centre() const { return hex_at(10, 7); }
    int near(int slot) const {
        int32_t nb[6];
        game_query.hex_neighbours(centre(), nb, &space_map);
        return nb[slot];
    }
};

TEST_F(AttackTest, TheRaceStrengthCountsEachKindOfUnitApart) {
    three_races();
    // Space: two combat ships (one of them damaged), a Transport and a Recon of the second classes
    // (counted as combat ships), the first Transport and Recon classes, a station and a dock.
    Unit* hurt = at(hex_at(1, 1), 0, 0, 6);
    at(hex_at(1, 3), 0, 6);
    at(hex_at(1, 5), 0, 9);
    at(hex_at(1, 7), 0, 14);
    at(hex_at(3, 1), 0, 8);
    at(hex_at(3, 3), 0, 13);
    at(hex_at(3, 5), 0, 22);
    // Ground: two fighting units and four economic ones on a planet of the race, whose dock is
    // beside it (a dock anywhere else belongs to no planet and is reported).
    MapRecord& home = world->planet(8, 8, hex_at(12, 3), 0);
    int32_t beside[6];
    game_query.hex_neighbours(hex_at(12, 3), beside, &space_map);
    at(beside[0], 0, 26);
    world->landing_zone(home, 9);
    Unit* infantry = world->unit(home, 10, 0, true, 5);
    ASSERT_TRUE(infantry);
    infantry->damaged = 2;
    int hex = 12;
    for (int c : {1, 15, 18, 21, 22}) {
        ASSERT_TRUE(world->unit(home, hex, 0, true, c)) << c;
        hex += 2;
    }
    players[race_player[0]].prestige = 321;
    compute_race_strength(0);
    const RaceStrength& r = race_strength[0];
    EXPECT_EQ(r.space_units, 4);
    const int full = hurt->strength;
    EXPECT_EQ(r.space_strength, 4 * full);
    EXPECT_EQ(r.space_remaining, 4 * full - (full - 6));
    EXPECT_EQ(r.transport_units, 1);
    EXPECT_EQ(r.recon_units, 1);
    EXPECT_EQ(r.station_units, 1);
    EXPECT_EQ(r.dock_units, 1);
    EXPECT_EQ(r.ground_units, 2);
    EXPECT_EQ(r.ground_remaining, r.ground_strength - 2);
    EXPECT_EQ(r.biodome_units, 1);
    EXPECT_EQ(r.mine_units, 1);
    EXPECT_EQ(r.military_complex_units, 1);
    EXPECT_EQ(r.tech_facility_units, 1);
    EXPECT_EQ(r.factory_units + r.plant_units, 0);
    EXPECT_EQ(r.owned_planets, 1);
    EXPECT_EQ(r.resource_points, 321);
    // A record stays as counted until the next count; a race without a player counts empty.
    at(hex_at(5, 1), 0, 0);
    EXPECT_EQ(race_strength[0].space_units, 4);
    race_strength[6].space_units = 9;
    EXPECT_EQ(compute_race_strength(6), 1);
    EXPECT_EQ(race_strength[6].space_units, 0);
    reports.clear();
    compute_race_strength(7);
    EXPECT_TRUE(reports.saw(1041));
}

// Each row: the attacking race and class with its ammunition, the candidates (race, class,
// remaining strength; -1 full) all next to it in list order, and the index chosen (-1 none).
TEST_F(AttackTest, TheSpaceTargetChoiceFollowsEachRacesDoctrine) {
    struct Cand {
        int race, unit_class, left;
    };
    struct Case {
        const char* what;
        int race, unit_class, ammo;
        std::vector<Cand> candidates;
        int chosen;
    };
    const Case cases[] = {
        {"a Recon never chooses", 2, 13, 5, {{0, 8, 1}}, -1},
        {"a Fleet Missile Boat low on ammunition chooses nothing", 2, 10, 2, {{0, 8, 0}}, -1},
        {"a Vevozor Missile Boat low on ammunition still chooses", 0, 10, 2, {{2, 8, 0}}, 0},
        {"fall-back: remaining 9 is chosen at once", 0, 0, 5, {{2, 0, -1}, {2, 0, 9}}, 1},
        {"fall-back: at 10 the lowest rank wins", 0, 0, 5, {{2, 0, 10}, {2, 6, 10}}, 1},
        {"heaviest: of equal Battleships the later", 1, 0, 5, {{0, 0, -1}, {0, 1, -1}}, 1},
        {"common chain: a Transport before a weaker Destroyer", 1, 6, 5, {{0, 6, 1}, {0, 8, -1}}, 1},
        {"a neutral's weaker ship is passed over", 0, 0, 5, {{4, 0, 1}, {2, 0, 8}}, 1},
        {"only neutrals: nothing", 0, 0, 5, {{4, 0, 1}, {4, 8, 1}}, -1},
        {"heaviest never takes a neutral Battleship", 2, 0, 5, {{4, 0, -1}, {0, 3, -1}}, 1},
        {"Hressa: the costliest", 3, 0, 5, {{0, 6, 9}, {0, 3, -1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        three_races();
        if (c.race != 0 && c.race != 2 && c.race != 4) world->player(c.race, false);
        Unit* attacker = at(centre(), c.race, c.unit_class);
        ASSERT_TRUE(attacker);
        attacker->ammo = c.ammo;
        std::vector<Unit*> units;
        int slot = 0;
        for (const Cand& k : c.candidates)
            units.push_back(at(near(slot++), k.race, k.unit_class, k.left));
        EXPECT_EQ(choose(c.race, attacker, 1, units), c.chosen);
        EXPECT_TRUE(world_valid());
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
    }
}

TEST_F(AttackTest, DeadEntriesAndBadArgumentsAreHandledWithoutAChoice) {
    three_races();
    Unit* attacker = at(centre(), 0, 0);
    Unit* gone = at(near(0), 2, 8, 1);
    Unit* weak = at(near(1), 2, 0, 5);
    destroy_unit(gone);
    game_state.log_level = 4;
    debug.text.clear();
    EXPECT_EQ(choose(0, attacker, 1, {gone, weak}), 1) << "the dead head entry is skipped";
    EXPECT_NE(debug.text.find("\t   ai_who_to_attack_space VEVOZOR\n"), std::string::npos);
    debug.text.clear();
    EXPECT_EQ(choose(0, attacker, 1, {}), -1);
    EXPECT_EQ(debug.text, "Entered ai_who_to_attack_space\nExit ai_who_to_attack_space 0\n");
    reports.clear();
    EXPECT_EQ(choose(7, attacker, 1, {weak}), -1);
    EXPECT_TRUE(reports.saw(1044));
}

// A Vevozor Missile Boat weighs an enemy Battleship: at the plain margin its attack rank is too
// high and a combat prediction draws; when Vevozor is far stronger in space the margin covers it
// and nothing is drawn. A Transport next to it never needs a prediction.
TEST_F(AttackTest, ACombatPredictionDrawsOnlyAboveTheRankMargin) {
    three_races();
    Unit* boat = at(centre(), 0, 10);
    Unit* battleship = at(near(0), 2, 0, 10);
    struct Case {
        int own_units, own_strength;
        bool predicts;
    };
    for (const Case c : {Case{0, 0, true}, Case{20, 100, true}, Case{40, 400, false}}) {
        SCOPED_TRACE(c.own_units);
        race_strength[0] = RaceStrength{};
        race_strength[0].space_units = c.own_units;
        race_strength[0].space_strength = c.own_strength;
        race_strength[2] = RaceStrength{};
        DrawRecorder recorder;
        choose(0, boat, 1, {battleship});
        const std::vector<std::string> sites = recorder.sites();
        EXPECT_EQ(!sites.empty(), c.predicts);
        for (const std::string& s : sites)
            EXPECT_EQ(s, "ai_attack_would_destroy");
        EXPECT_EQ(battleship->damaged, 0) << "a prediction changes nothing";
    }
    Unit* transport = at(near(1), 2, 8, 10);
    race_strength[0] = RaceStrength{};
    DrawRecorder recorder;
    EXPECT_EQ(choose(0, boat, 1, {transport}), 0);
    EXPECT_TRUE(recorder.sites().empty());
}

// The same attack from the same seed, once by the human's public action and once by the computer
// players' attack on an identical pair far away: both units end alike and the same draws were made.
TEST_F(AttackTest, TheComputersAttackChangesTheWorldAsAHumansAttack) {
    three_races();
    for (int seed : {3, 11, 29}) {
        SCOPED_TRACE(seed);
        Unit* a1 = at(hex_at(2, 2), 0, 0);
        Unit* t1 = at(hex_at(2, 3), 2, 3);
        Unit* a2 = at(hex_at(16, 10), 0, 0);
        Unit* t2 = at(hex_at(16, 11), 2, 3);
        ASSERT_TRUE(a1 && t1 && a2 && t2);
        unit_actions.show_unit_selection(a1);
        seed_random(seed);
        const uint32_t start1 = random_count;
        unit_actions.do_combat(a1, t1);
        const uint32_t draws1 = random_count - start1;
        unit_actions.show_unit_selection(a2);
        seed_random(seed);
        const uint32_t start2 = random_count;
        const int64_t attacks = ai_attacks_made;
        CombatResult result{};
        EXPECT_EQ(do_ai_attack(a2, t2, 0, &result), 1);
        EXPECT_EQ(random_count - start2, draws1);
        EXPECT_EQ(ai_attacks_made, attacks + 1);
        EXPECT_GT(draws1, 0u);
        for (auto [x, y] : {std::pair{a1, a2}, std::pair{t1, t2}}) {
            ASSERT_EQ(x->magic == UNIT_MAGIC, y->magic == UNIT_MAGIC);
            if (x->magic != UNIT_MAGIC) continue;
            EXPECT_EQ(x->damaged, y->damaged);
            EXPECT_EQ(x->destroyed, y->destroyed);
            EXPECT_EQ(x->experience_points, y->experience_points);
            EXPECT_EQ(x->battles, y->battles);
            EXPECT_EQ(x->ammo, y->ammo);
            EXPECT_EQ(x->unit_flags, y->unit_flags);
        }
        EXPECT_EQ(game_state.attack_target, nullptr);
        EXPECT_TRUE(world_valid());
        for (Unit* u : {a1, t1, a2, t2})
            if (u->magic == UNIT_MAGIC) destroy_unit(u);
    }
}

// On the host of a network game the computer's attack goes to the peers before anything is drawn;
// an attack that the rules refuse is neither sent nor drawn for.
TEST_F(AttackTest, TheHostSendsTheComputersAttackFirstAndARefusedOneNotAtAll) {
    struct SendingNet : NetPort {
        std::vector<uint32_t> sent_at; // random_count when sent
        int mpp_local_player() override { return 5; }
        void send_attack(Unit*, Unit*) override { sent_at.push_back(random_count); }
    } net;
    three_races();
    Unit* a = at(centre(), 0, 0);
    Unit* t = at(near(0), 2, 6);
    Unit* far = at(hex_at(1, 1), 2, 6);
    Unit* own = at(near(1), 0, 6);
    const test::InstalledPort net_installed(net_slot, &net);
    game_state.flags |= GF_NETWORK | GF_HOST;
    const uint32_t before = random_count;
    EXPECT_EQ(do_ai_attack(a, t, 0, nullptr), 1) << "the attacker is selected by the attack";
    ASSERT_EQ(net.sent_at.size(), 1u);
    EXPECT_EQ(net.sent_at[0], before);
    EXPECT_GT(random_count, before);
    EXPECT_TRUE(a->unit_flags & UF_DONE);
    // Refused: the attacker has acted; a target out of reach; a unit of its own side (a target
    // chosen earlier in the turn can have changed hands since), which the peers would refuse.
    for (Unit* target : {t, far, own}) {
        const uint32_t count = random_count;
        if (target != t) a->unit_flags &= ~UF_DONE;
        if (target->magic != UNIT_MAGIC) continue;
        EXPECT_EQ(do_ai_attack(a, target, 0, nullptr), 0);
        EXPECT_EQ(random_count, count);
        EXPECT_EQ(net.sent_at.size(), 1u);
        EXPECT_EQ(game_state.attack_target, nullptr);
    }
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    net_slot.install(nullptr);
    EXPECT_TRUE(world_valid());
}

// A Vevozor Subether Ship two hexes from a lone enemy closes in and strikes at a Transport, but
// never at a warship, even a weakened Destroyer it could take on; a Vidiziv Manned Torpedo next to
// an enemy strikes it and moves away.
TEST_F(AttackTest, StrikeShipsChooseTheirPreyAndTheTorpedoRunsAfterItsStrike) {
    struct Case {
        int race, own_class, enemy_class, distance;
        bool attacks;
    };
    for (const Case c : {Case{0, 15, 8, 2, true}, Case{0, 15, 6, 2, false}, Case{4, 12, 8, 1, true}}) {
        SCOPED_TRACE(c.enemy_class);
        space_world(20, 14);
        if (c.race == 4) world->player(4, false);
        game_state.ai_skill = 2;
        Unit* u = at(hex_at(8, 7), c.race, c.own_class);
        Unit* enemy = at(hex_at(8 + c.distance, 7), 2, c.enemy_class, 5);
        ASSERT_TRUE(u && enemy);
        ASSERT_EQ(hex_distance(&space_map, u->hex, enemy->hex), c.distance);
        // The striker's own turn; it reaches two hexes (closing in keeps one hex off the enemy).
        space_map.turn_position = 0;
        space_map.turn_order[0] = race_player[c.race];
        u->type->range = 2;
        reset_visibility_sets();
        reveal_for_player(race_player[c.race]);
        const int battles = enemy->battles;
        const int64_t attacks = ai_attacks_made;
        seed_random(5);
        ai_space_war(c.race);
        EXPECT_EQ(ai_attacks_made > attacks, c.attacks);
        if (enemy->magic == UNIT_MAGIC) {
            EXPECT_EQ(enemy->battles > battles, c.attacks);
        }
        if (c.race == 4 && u->magic == UNIT_MAGIC) {
            EXPECT_NE(u->hex, hex_at(8, 7)) << "the torpedo moved away after its strike";
        }
        EXPECT_FALSE(reports.saw(3746));
        EXPECT_TRUE(world_valid());
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
    }
}

// A weak unit with destroyed parts asks for help on its turn; the Tender played after it heads for it.
TEST_F(AttackTest, ATenderGoesToTheUnitThatAskedForHelp) {
    space_world(24, 14);
    game_state.ai_skill = 2;
    // New units go to the front of the player's list: the weak unit, made last, is played first.
    Unit* tender = at(hex_at(3, 7), 0, 16);
    Unit* weak = at(hex_at(15, 7), 0, 0);
    ASSERT_TRUE(tender && weak);
    weak->destroyed = weak->strength - 4;
    const int tender_start = tender->hex;
    ai_space_war(0);
    ASSERT_EQ(weak->magic, UNIT_MAGIC);
    EXPECT_TRUE(weak->unit_flags & UF_NEEDS_HELP);
    EXPECT_NE(tender->hex, tender_start);
    EXPECT_LT(hex_distance(&space_map, tender->hex, weak->hex), hex_distance(&space_map, tender_start, weak->hex));
    EXPECT_TRUE(world_valid());
}

} // namespace
