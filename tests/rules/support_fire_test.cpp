// Support fire: which units of the target's side stand by, the random choice of the one that fires
// (against a reference shuffle), once per turn per unit, an attacker killed by it, and the pacing
// of its display.
#include "rules/support_fire.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/unit_actions.h"
#include "shell/map_screen_port.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "rules/movement.h"

namespace {

constexpr int SUPPORT_CENTRE = 44; // column 4, row 4 of a 10 x 10 map
constexpr int SUPPORT_ABOVE = 43;

// The first entry after the shuffle support fire makes of n candidates, on a generator seeded so.
int reference_first_pick(uint32_t seed, int n) {
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        order.push_back(i);
    uint32_t s = seed;
    auto draw = [&] {
        s = s * 214013u + 2531011u;
        return static_cast<int>(((s >> 16) & 0x7FFF) % static_cast<uint32_t>(n));
    };
    for (int k = 0; k < n; ++k) {
        const int i = draw();
        const int j = draw();
        std::swap(order[i], order[j]);
    }
    return order[0];
}

class SupportFireTest : public test::WorldTest {
public:
    void SetUp() override {
        test::WorldTest::SetUp();
        game_state.ai_skill = 2;
        world->space(10, 10);
        world->player(0, true);
        world->player(1, true);
        planet = &world->planet(10, 10, 7, 1);
        world->landing_zone(*planet, 90);
        world->show(*planet);
    }
    void TearDown() override { test::WorldTest::TearDown(); }
    Unit* ground(int hex, int race, int cls) {
        Unit* u = world->unit(*planet, hex, race, true, cls);
        EXPECT_TRUE(u) << "no unit of class " << cls << " at " << hex;
        if (u) u->ammo = 5;
        return u;
    }
    std::vector<int32_t> neighbours(MapRecord* map, int hex) {
        int32_t n[6];
        game_query.hex_neighbours(hex, n, map);
        return {n, n + 6};
    }
    int candidate_count(Unit* a, Unit* t) {
        Unit* out[SUPPORT_FIRE_MAX_CANDIDATES];
        return support_fire_candidates(a, t, out);
    }
    // Three artillery pieces of race 1 around the target at (ABOVE), each next to it and within two
    // hexes of the attacker at CENTRE; weak, so that the attacker lives through their fire.
    std::vector<Unit*> three_artillery() {
        const std::vector<int32_t> n = neighbours(planet, SUPPORT_ABOVE);
        std::vector<Unit*> guns;
        for (int slot : {SLOT_UP, SLOT_UPPER_LEFT, SLOT_UPPER_RIGHT}) {
            EXPECT_EQ(hex_distance(planet, n[slot], SUPPORT_CENTRE), 2);
            guns.push_back(ground(n[slot], 1, 3));
        }
        guns[0]->type->range = 2;
        guns[0]->type->soft_attack = guns[0]->type->hard_attack = 0;
        return guns;
    }
    MapRecord* planet = nullptr;
};

} // namespace

TEST_F(SupportFireTest, ExactlyOneOfThreeFiresChosenByTheCountedGenerator) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    std::vector<Unit*> guns = three_artillery();
    Unit* listed[SUPPORT_FIRE_MAX_CANDIDATES];
    ASSERT_EQ(support_fire_candidates(a, t, listed), 3);
    std::set<Unit*> chosen;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // A new turn: every gun may fire again, with its ammunition refilled.
        for (Unit* g : guns) {
            g->unit_flags &= ~UF_FIRED_SUPPORT;
            g->ammo = 5;
        }
        a->damaged = a->destroyed = 0;
        game_state.selected_unit = a;
        seed_random(static_cast<int>(seed));
        const uint32_t before = random_count;
        ASSERT_EQ(support_fire(a, t, 1), 1);
        // Six draws for the shuffle, then the fire itself.
        EXPECT_GE(random_count - before, 6u);
        int fired = 0;
        Unit* shooter = nullptr;
        for (Unit* g : guns)
            if (g->unit_flags & UF_FIRED_SUPPORT) ++fired, shooter = g;
        ASSERT_EQ(fired, 1);
        EXPECT_EQ(shooter, listed[reference_first_pick(seed, 3)]) << "seed " << seed;
        chosen.insert(shooter);
        ASSERT_EQ(a->magic, UNIT_MAGIC);
        EXPECT_EQ(game_state.selected_unit, a);
        EXPECT_FALSE(a->unit_flags & UF_DONE) << "the attacker's own attack may follow";
        EXPECT_EQ(game_state.support_fire_hex, -1);
        EXPECT_TRUE(world_valid());
    }
    EXPECT_GE(chosen.size(), 2u);
}

TEST_F(SupportFireTest, EachUnitFiresAtMostOncePerTurn) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    std::vector<Unit*> guns = three_artillery();
    seed_random(5);
    std::set<Unit*> fired;
    for (int attack = 0; attack < 3; ++attack) {
        game_state.selected_unit = a;
        ASSERT_EQ(support_fire(a, t, 1), 1);
        for (Unit* g : guns)
            if (g->unit_flags & UF_FIRED_SUPPORT) fired.insert(g);
        EXPECT_EQ(fired.size(), static_cast<size_t>(attack + 1));
    }
    game_state.selected_unit = a;
    const uint32_t before = random_count;
    EXPECT_EQ(support_fire(a, t, 1), 0);
    EXPECT_EQ(random_count, before);
    EXPECT_TRUE(world_valid());
}

TEST_F(SupportFireTest, WhoStandsBy) {
    // Attacker at CENTRE, target above it; the supporter's hex is given by a neighbour slot of the
    // target (or the hex two above the centre).
    const std::vector<int32_t> tn = neighbours(planet, SUPPORT_ABOVE);
    const int next_to_both = tn[SLOT_LOWER_LEFT]; // also the attacker's upper-left neighbour
    const int next_to_target_only = tn[SLOT_UP];  // two hexes from the attacker
    struct Case {
        const char* what;
        int attacker_class, target_class, supporter_class, supporter_hex;
        int range;
        bool stands_by;
    } cases[] = {
        {"artillery against a ground attacker", 1, 1, 3, next_to_target_only, 2, true},
        {"military artillery", 1, 1, 4, next_to_target_only, 2, true},
        {"mobile artillery", 1, 1, 11, next_to_target_only, 2, true},
        {"infantry never supports", 1, 1, 1, next_to_both, 2, false},
        {"artillery range counts as at most 2", 1, 1, 3, next_to_target_only, 9, true},
        {"artillery out of its own range", 1, 1, 3, next_to_target_only, 1, false},
        {"artillery never fires at a skimmer", 23, 1, 3, next_to_both, 2, false},
        {"AA against a skimmer two hexes off", 23, 1, 9, next_to_target_only, 2, true},
        {"AA never fires at a ground attacker", 1, 1, 9, next_to_both, 2, false},
        {"fighter against a skimmer next to it defending a skimmer", 23, 23, 25, next_to_both, 3, true},
        {"second fighter class", 23, 23, 26, next_to_both, 3, true},
        {"fighter range counts as at most 1", 23, 23, 25, next_to_target_only, 3, false},
        {"fighter does not defend a ground unit", 23, 1, 25, next_to_both, 3, false},
        {"fighter never fires at a ground attacker", 1, 23, 25, next_to_both, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(10, 10);
        world->player(0, true);
        world->player(1, true);
        planet = &world->planet(10, 10, 7, 1);
        world->landing_zone(*planet, 90);
        world->show(*planet);
        Unit* a = ground(SUPPORT_CENTRE, 0, c.attacker_class);
        Unit* t = ground(SUPPORT_ABOVE, 1, c.target_class);
        Unit* s = ground(c.supporter_hex, 1, c.supporter_class);
        ASSERT_TRUE(a && t && s);
        s->type->range = c.range;
        EXPECT_EQ(candidate_count(a, t), c.stands_by ? 1 : 0);
        // The limit holds for the test only.
        EXPECT_EQ(s->type->range, c.range);
    }
}

TEST_F(SupportFireTest, SupporterConditions) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    const std::vector<int32_t> tn = neighbours(planet, SUPPORT_ABOVE);
    Unit* s = ground(tn[SLOT_UP], 1, 3);
    s->type->range = 2;
    ASSERT_EQ(candidate_count(a, t), 1);
    s->ammo = 0;
    EXPECT_EQ(candidate_count(a, t), 0);
    s->ammo = 1;
    s->unit_flags |= UF_FIRED_SUPPORT;
    EXPECT_EQ(candidate_count(a, t), 0);
    s->unit_flags &= ~UF_FIRED_SUPPORT;
    // The attacker's own race never supports the target.
    Unit* own = ground(tn[SLOT_UPPER_LEFT], 0, 3);
    EXPECT_EQ(candidate_count(a, t), 1);
    destroy_unit(own);
    // A ranged attack (the attacker two hexes below the target): only a unit next to both fires.
    const int below = neighbours(planet, SUPPORT_CENTRE)[SLOT_DOWN];
    mvmnt_place_unit(a, SUPPORT_CENTRE, below);
    ASSERT_FALSE(game_query.units_adjacent(a, t));
    int near_only = -1;
    for (int32_t h : tn)
        if (h >= 0 && h != tn[SLOT_UP] && h != SUPPORT_CENTRE && hex_distance(planet, h, below) == 2) near_only = h;
    ASSERT_GE(near_only, 0);
    mvmnt_place_unit(s, s->hex, near_only);
    EXPECT_EQ(candidate_count(a, t), 0);
    mvmnt_place_unit(s, near_only, SUPPORT_CENTRE);
    EXPECT_EQ(candidate_count(a, t), 1);
}

TEST_F(SupportFireTest, SpaceSupportByMissileBoatsAndStations) {
    world->show(space_map);
    Unit* a = world->unit(space_map, SUPPORT_CENTRE, 0, false, 1);
    Unit* t = world->unit(space_map, SUPPORT_ABOVE, 1, false, 1);
    const std::vector<int32_t> tn = neighbours(&space_map, SUPPORT_ABOVE);
    ASSERT_TRUE(a && t);
    for (int cls : {10, 11, 22, 1, 8}) {
        Unit* s = world->unit(space_map, tn[SLOT_UP], 1, false, cls);
        ASSERT_TRUE(s);
        s->ammo = 3;
        s->type->range = 4;
        EXPECT_EQ(candidate_count(a, t), cls == 10 || cls == 11 || cls == 22 ? 1 : 0) << "class " << cls;
        destroy_unit(s);
    }
}

TEST_F(SupportFireTest, AnAttackerKilledBySupportFireDoesNotAttack) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    a->unit_flags &= ~UF_DONE; // ready to attack: a new unit waits for the next turn
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    const std::vector<int32_t> tn = neighbours(planet, SUPPORT_ABOVE);
    Unit* s = ground(tn[SLOT_UP], 1, 3);
    s->type->range = 2;
    s->type->soft_attack = s->type->hard_attack = 400;
    a->type->ground_defense = a->type->close_defense = 0;
    a->damaged = 9; // one step left
    a->type->range = 1;
    const int target_points = t->experience_points, target_battles = t->battles;
    game_state.selected_unit = a;
    seed_random(11);
    unit_actions.do_combat(a, t);
    EXPECT_NE(a->magic, UNIT_MAGIC);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(game_state.attack_target, nullptr) << "the attack ended";
    EXPECT_EQ(t->battles, target_battles);
    EXPECT_EQ(t->experience_points, target_points);
    EXPECT_TRUE(s->unit_flags & UF_FIRED_SUPPORT);
    EXPECT_TRUE(world_valid());
}

TEST_F(SupportFireTest, AnAttackerThatLivesAttacksAfterTheSupportFire) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    a->unit_flags &= ~UF_DONE; // ready to attack: a new unit waits for the next turn
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    std::vector<Unit*> guns = three_artillery();
    a->type->range = 1;
    a->type->soft_attack = 5;
    const int target_battles = t->battles;
    game_state.selected_unit = a;
    seed_random(3);
    unit_actions.do_combat(a, t);
    ASSERT_EQ(a->magic, UNIT_MAGIC);
    EXPECT_EQ(t->battles, target_battles + 1);
    EXPECT_TRUE(a->unit_flags & UF_DONE);
    EXPECT_EQ(game_state.attack_target, nullptr);
    EXPECT_TRUE(world_valid());
}

TEST_F(SupportFireTest, TheShownFireIsAskedOfTheMapScreenWithWhatIsSeen) {
    Unit* a = ground(SUPPORT_CENTRE, 0, 1);
    Unit* t = ground(SUPPORT_ABOVE, 1, 1);
    three_artillery();
    struct Shown {
        Unit* supporter;
        Unit* attacker;
        int scroll, cursor_in_loop, cursor_after, attacker_seen, marked, support_hex;
    };
    static std::vector<Shown> shown;
    shown.clear();
    static struct Recording : MapScreenPort {
        void show_support_fire(Unit* s, Unit* at, int scroll, int in_loop, int after, int seen) override {
            // The attacker's cell is marked and the support-fire hex set by the rules themselves.
            const int marked = at->view->cells[at->hex].cell_flags & CELL_MARKED ? 1 : 0;
            shown.push_back({s, at, scroll, in_loop, after, seen, marked, game_state.support_fire_hex});
        }
    } recording;
    map_screen_slot.install(&recording);
    game_state.selected_unit = a;
    ASSERT_EQ(support_fire(a, t, 1), 1);
    map_screen_slot.install(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    const Shown& s = shown[0];
    EXPECT_TRUE(s.supporter->unit_flags & UF_FIRED_SUPPORT);
    EXPECT_EQ(s.attacker, a);
    EXPECT_EQ(std::vector<int>({s.scroll, s.cursor_in_loop, s.cursor_after, s.attacker_seen, s.marked}),
              std::vector<int>({1, 1, 1, 1, 1}));
    EXPECT_EQ(s.support_hex, -1); // set after the picture, for the explosions of the fire
    // The fire is over: no cursor hex and no marker remain.
    EXPECT_EQ(game_state.support_fire_hex, -1);
    EXPECT_FALSE(a->view->cells[a->hex].cell_flags & CELL_MARKED);
}
