// Asteroid fields: dealing the contents (shares, single copies, the first hazard, fresh counts per
// world) against a simple reference dealer; the messages with their tags; exploring every kind of
// content; removing a field; and a seeded run that deals and explores many fields twice alike.
#include "rules/asteroids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "rules/rules_engine.h"
#include "tests/support/world_builder.h"
#include "world/unit_utils.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"

namespace {

constexpr int MAP_SIZE = 20;
constexpr int T_VAULT = 1, T_OTHERS = 2, T_THORIUM_300 = 4, T_RESCUE = 8, T_LAIR = 15, T_FUNGUS = 16, T_NEUTRONIUM = 17,
              T_UNSTABLE = 18;
constexpr int SHIP_CLASS = 1;

std::vector<std::string> shown;
struct MessageRecorder : MapScreenPort {
    void show_message(const char* text, int) override { shown.push_back(text); }
} message_recorder;
// This machine plays player 0.
struct LocalPlayerNet : NetPort {
    int mpp_local_player() override { return 0; }
};
std::vector<std::string> sent;
std::vector<std::string> panel; // the map screen's panel calls, in order

uint32_t draws_so_far() {
    int count = 0;
    random_info(&count, nullptr, nullptr, 0);
    return static_cast<uint32_t>(count);
}

int hex_at(int column, int row) {
    return column * MAP_SIZE + row;
}

// The dealing as described, over the same generator: the template number each asteroid index gets.
std::vector<int> reference_deal(int n) {
    std::vector<int> resources, hazards;
    for (int t = 1; t < ASTEROID_TEMPLATE_COUNT; ++t)
        (asteroid_templates[t].kind > 0 ? resources : hazards).push_back(t);
    int empty = n / 4, resource = n / 2, hazard = n / 4;
    while (empty + resource + hazard < n) {
        const int r = random_range(1, 100);
        (r <= 25 ? hazard : r <= 50 ? empty : resource) += 1;
    }
    auto shuffle = [](std::vector<int>& v, int first) {
        const int len = static_cast<int>(v.size());
        if (len - first < 2) return;
        for (int k = 0; k < 2 * len; ++k) {
            const int i = random_range(first, len - 1);
            const int j = random_range(first, len - 1);
            std::swap(v[i], v[j]);
        }
    };
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    shuffle(order, 0);
    shuffle(resources, 0);
    shuffle(hazards, 1);
    std::vector<int> result(n, 0);
    std::map<int, int> used;
    size_t rc = 0, hc = 0;
    auto take = [&](const std::vector<int>& list, size_t& cursor) {
        for (;;) {
            const int t = list[cursor];
            cursor = (cursor + 1) % list.size();
            if (asteroid_templates[t].single_copy && used[t] > 0) continue;
            used[t] += 1;
            return t;
        }
    };
    for (int k = 0; k < n; ++k)
        result[order[k]] = k < empty ? 0 : k < empty + resource ? take(resources, rc) : take(hazards, hc);
    return result;
}

// The network records what is sent; the map view what it is asked to show.
// It plays the local player as well (the one the net fake above names).
struct RecordingNet : LocalPlayerNet {
    void send_explore_asteroid(Unit*) override { sent.push_back("explore"); }
};
RecordingNet recording_net;
struct RecordingPanel : MapScreenPort {
    void mark_cell_target(tactical_map*, int hex, int on) override {
        panel.push_back((on ? "mark " : "unmark ") + std::to_string(hex));
    }
    void show_hex_info(int hex, int) override { panel.push_back("info " + std::to_string(hex)); }
    int bring_hexes_into_view(tactical_map*, int a, int b) override {
        panel.push_back("bring " + std::to_string(a) + " " + std::to_string(b));
        return 0;
    }
};
RecordingPanel recording_panel;

class AsteroidsTest : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        open_display(); // the hidden ship's attack presents the view
        map_screen_slot.install(&message_recorder);
        net_slot.install(&recording_net);
        shown.clear();
        sent.clear();
        build_space();
    }
    // The space map with three players (races 2 and 4 human, race 0 a computer), shown and seen by
    // player 0, over the sample types and one Space Dragon for the hidden ship.
    void build_space() {
        std::vector<UnitType> types = test::sample_unit_types();
        UnitType dragon = types[0];
        dragon.race = 6;
        dragon.unit_class = SPACE_CLASS_SPACE_DRAGON;
        dragon.tech_level = 3;
        dragon.shape = 29;
        dragon.ray_attack = 10;
        types.push_back(dragon);
        test::install_unit_types_for_test(types);
        ASSERT_NE(space_dragon_type, nullptr);
        reset_movement_state();
        world->space(MAP_SIZE, MAP_SIZE);
        world->player(2);
        world->player(4);
        world->player(0, false);
        world->show(space_map);
        world->explore_all(2);
        game_state.view_player = 0;
        game_state.flags &= ~GF_HIDE_COMPUTER_MOVES;
        seed_random(12345);
    }
    // Starts again from an empty world.
    void fresh_world() {
        reset_movement_state();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build_space();
    }
    void TearDown() override {
        map_screen_slot.install(nullptr);
        net_slot.install(nullptr);
        reset_movement_state();
        test::WorldTest::TearDown();
    }

    // An asteroid field as the map reader leaves it: flagged, listed, with a zeroed record.
    AsteroidContent* add_field(int hex) {
        AsteroidContent* a = new_asteroid_record();
        a->magic = ASTEROID_MAGIC;
        space_map.hexes[hex].hex_flags |= HF_ASTEROID;
        space_map.hexes[hex].content = a;
        EXPECT_TRUE(add_asteroid_hex(hex));
        return a;
    }
    // A field holding a copy of a template.
    AsteroidContent* add_field(int hex, int t) {
        AsteroidContent* a = add_field(hex);
        *a = asteroid_templates[t];
        a->template_index = t;
        return a;
    }
    // A ready space unit of the race on the hex, selected.
    Unit* ship(int hex, int race) {
        Unit* u = world->unit(space_map, hex, race, false, SHIP_CLASS);
        EXPECT_NE(u, nullptr);
        if (!u) return nullptr;
        u->moves_used = 0;
        u->unit_flags &= ~UF_DONE;
        mvmnt_select_unit(u, 0);
        game_state.selected_unit = u;
        return u;
    }
    // Fills every asteroid slot of a grid of fields, three hexes apart.
    void grid_of_fields(int count) {
        for (int c = 2, k = 0; c < MAP_SIZE - 1 && k < count; c += 3)
            for (int r = 2; r < MAP_SIZE - 1 && k < count; r += 3, ++k)
                add_field(hex_at(c, r));
    }
    std::map<int, int> template_counts() const {
        std::map<int, int> counts;
        for (int i = 0; i < asteroid_count; ++i)
            counts[hex_asteroid(space_map.hexes[asteroid_hexes[i]])->template_index]++;
        return counts;
    }
};

// ---------------------------------------------------------------------------------------------
// Dealing

TEST_F(AsteroidsTest, DealingMatchesTheReferenceForManySizesAndSeeds) {
    for (int n : {1, 2, 3, 10, 36}) {
        for (int seed : {1, 77, 4242}) {
            fresh_world();
            grid_of_fields(n);
            ASSERT_EQ(asteroid_count, n);
            seed_random(seed);
            const std::vector<int> expected = reference_deal(n);
            const uint32_t reference_state = random_state();
            seed_random(seed);
            distribute_asteroid_contents();
            EXPECT_EQ(random_state(), reference_state) << n << " " << seed;
            for (int i = 0; i < n; ++i) {
                const AsteroidContent* a = hex_asteroid(space_map.hexes[asteroid_hexes[i]]);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->template_index, expected[i]) << n << " " << seed << " " << i;
                EXPECT_EQ(a->title_text, asteroid_templates[expected[i]].title_text);
                EXPECT_EQ(a->magic, ASTEROID_MAGIC);
            }
            EXPECT_TRUE(world_valid());
        }
    }
}

TEST_F(AsteroidsTest, TenFieldsGetTheFixedSharesAndOneRolledField) {
    grid_of_fields(10);
    int seen_extra[3] = {};
    for (int seed = 1; seed <= 40; ++seed) {
        seed_random(seed);
        distribute_asteroid_contents();
        int empty = 0, resource = 0, hazard = 0;
        for (int i = 0; i < asteroid_count; ++i) {
            const int kind = hex_asteroid(space_map.hexes[asteroid_hexes[i]])->kind;
            (kind > 0 ? resource : kind < 0 ? hazard : empty) += 1;
        }
        ASSERT_EQ(empty + resource + hazard, 10);
        ASSERT_GE(empty, 2);
        ASSERT_GE(resource, 5);
        ASSERT_GE(hazard, 2);
        seen_extra[empty == 3 ? 0 : resource == 6 ? 1 : 2] += 1;
        // The lair heads the hazard list, so it is always among the hazards dealt.
        EXPECT_GE(template_counts()[T_LAIR], 1) << seed;
    }
    for (int extra : seen_extra)
        EXPECT_GT(extra, 0);
}

TEST_F(AsteroidsTest, SingleCopyTemplatesAppearOnceAndTheRestCycle) {
    for (int hex = 0; hex < 196; ++hex)
        add_field(hex);
    ASSERT_EQ(asteroid_count, 196);
    distribute_asteroid_contents();
    std::map<int, int> counts = template_counts();
    EXPECT_EQ(counts[T_VAULT], 1);
    EXPECT_EQ(counts[T_OTHERS], 1);
    int low = 1000, high = 0, resources = 0;
    for (int t = 3; t <= 14; ++t) {
        low = std::min(low, counts[t]);
        high = std::max(high, counts[t]);
        resources += counts[t];
    }
    EXPECT_GE(resources + 2, 98);
    EXPECT_LE(high - low, 1);
    // Hazards cycle too, the lair first: it has the most copies.
    for (int t = T_LAIR + 1; t <= 19; ++t)
        EXPECT_GE(counts[T_LAIR], counts[t]);
    // Every copy holds the template's count from before it; the table ends with the count dealt.
    for (int t = 0; t < ASTEROID_TEMPLATE_COUNT; ++t) {
        std::vector<int> befores;
        for (int i = 0; i < asteroid_count; ++i) {
            const AsteroidContent* a = hex_asteroid(space_map.hexes[asteroid_hexes[i]]);
            if (a->template_index == t) befores.push_back(a->copy_count);
        }
        std::sort(befores.begin(), befores.end());
        for (size_t k = 0; k < befores.size(); ++k)
            EXPECT_EQ(befores[k], static_cast<int>(k)) << t;
        EXPECT_EQ(asteroid_templates[t].copy_count, counts[t]) << t;
    }
    EXPECT_EQ(asteroid_templates[ASTEROID_TEMPLATE_COUNT].copy_count, -1);
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, EveryWorldDealsFromFreshCounts) {
    grid_of_fields(36);
    seed_random(99);
    distribute_asteroid_contents();
    const std::map<int, int> first = template_counts();
    // At least 18 resource fields: the whole resource list is dealt, each single copy once.
    EXPECT_EQ(first.at(T_VAULT), 1);
    EXPECT_EQ(first.at(T_OTHERS), 1);
    // A second game in the same run, from the same seed, deals the same: the single-copy finds
    // are not used up by the first game.
    seed_random(99);
    distribute_asteroid_contents();
    EXPECT_EQ(template_counts(), first);
    // The world builder deals through the rules port, which the rules answer with the same deal.
    rules_slot.install(&rules_engine());
    seed_random(99);
    rules_port().distribute_asteroid_contents();
    EXPECT_EQ(template_counts(), first);
}

// A field without its content is reported with the code of what the deal gave it (nothing, a
// resource or a hazard) and skipped; the other fields are dealt. The seed under which the deal
// gives the field each kind is found with the field whole.
TEST_F(AsteroidsTest, AFieldWithoutContentIsReportedAndSkipped) {
    grid_of_fields(4);
    HexState& h = space_map.hexes[asteroid_hexes[2]];
    const auto kind_dealt = [&] {
        const int t = hex_asteroid(h)->template_index;
        return t == ASTEROID_EMPTY_TEMPLATE ? 0 : asteroid_templates[t].kind > 0 ? 1 : -1;
    };
    const struct {
        int kind; // of the content the deal gives the field
        int code;
    } cases[] = {{0, 795}, {1, 797}, {-1, 798}};
    int seed_of[3] = {0, 0, 0}; // by kind + 1
    for (int seed = 1; seed < 200; ++seed) {
        seed_random(seed);
        distribute_asteroid_contents();
        if (!seed_of[kind_dealt() + 1]) seed_of[kind_dealt() + 1] = seed;
    }
    free_asteroid_record(static_cast<AsteroidContent*>(h.content));
    h.content = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NE(seed_of[c.kind + 1], 0) << "a seed deals the field that kind";
        reports.clear();
        seed_random(seed_of[c.kind + 1]);
        distribute_asteroid_contents();
        EXPECT_TRUE(reports.were({c.code}));
        EXPECT_EQ(h.content, nullptr);
        EXPECT_EQ(hex_asteroid(space_map.hexes[asteroid_hexes[0]])->magic, ASTEROID_MAGIC);
        EXPECT_EQ(asteroid_count, 4);
    }
}

TEST_F(AsteroidsTest, NoFieldsDrawsNothing) {
    const uint32_t before = draws_so_far();
    distribute_asteroid_contents();
    EXPECT_EQ(draws_so_far(), before);
    EXPECT_TRUE(reports.codes().empty());
}

// ---------------------------------------------------------------------------------------------
// Messages

TEST_F(AsteroidsTest, MessagesFillTheirTags) {
    const std::string race2 = race_name(2);
    AsteroidContent thorium = asteroid_templates[T_THORIUM_300];
    AsteroidContent rescue = asteroid_templates[T_RESCUE];
    AsteroidContent fungus = asteroid_templates[T_FUNGUS];
    AsteroidContent untitled = thorium;
    untitled.title_text = -1;
    AsteroidContent mined = thorium;
    mined.explored_by = (1 << 4) | (1 << 2);
    struct Case {
        const AsteroidContent* content;
        std::string text;
    } cases[] = {
        {&thorium, "Thorium Deposit ... 300 RP gained for mining"},
        {&mined, "Thorium Deposit ... Already mined by " + race2},
        {&rescue, "Rescue shipwrecked colonists ... 200 RP gained"},
        {&fungus, "Space Fungus Contamination ... -100 RP Lost"},
        {&asteroid_templates[0], "Empty Asteroid ... "},
        {&untitled, "300 RP gained for mining"},
    };
    for (const Case& c : cases) {
        char out[ASTEROID_MESSAGE_SIZE];
        format_asteroid_message(c.content, out);
        EXPECT_EQ(std::string(out), c.text);
    }
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(replace_rp_tag("<rp>/<rp> and <rp>", 7), "7/7 and 7");
    EXPECT_EQ(replace_race_tag("<race>, <race>", &mined), race2 + ", " + race2);
    // A small buffer gets a cut, terminated message.
    char small[10];
    format_asteroid_message(&thorium, small, sizeof small);
    EXPECT_EQ(std::string(small), "Thorium D");
}

TEST_F(AsteroidsTest, FirstExplorerRaceIsTheLowestBit) {
    AsteroidContent a = asteroid_templates[T_THORIUM_300];
    a.explored_by = (1 << 5) | (1 << 3);
    EXPECT_EQ(first_explorer_race(&a), 3);
    a.explored_by = 0;
    EXPECT_EQ(first_explorer_race(&a), -1);
    EXPECT_TRUE(reports.saw(807));
    a.explored_by = 1 << 7;
    EXPECT_EQ(first_explorer_race(&a), -1);
    EXPECT_TRUE(reports.saw(808));
}

// ---------------------------------------------------------------------------------------------
// Finding and removing

TEST_F(AsteroidsTest, FindPrefersTheHexItselfThenNeighbourSlotOrder) {
    const int centre = hex_at(6, 6);
    int32_t around[6];
    game_query.hex_neighbours(centre, around, &space_map);
    add_field(around[5], 0); // later in slot order than the one below
    AsteroidContent* down = add_field(around[1], 0);
    int found = -2;
    EXPECT_EQ(find_asteroid_near_hex(centre, &found), down);
    EXPECT_EQ(found, around[1]);
    AsteroidContent* on = add_field(centre, 0);
    EXPECT_EQ(find_asteroid_near_hex(centre, &found), on);
    EXPECT_EQ(found, centre);
    EXPECT_EQ(find_asteroid_near_hex(hex_at(15, 15), &found), nullptr);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(find_asteroid_near_hex(-5, &found), nullptr);
    EXPECT_TRUE(reports.saw(857));
    MapRecord& planet = world->planet(10, 10, hex_at(15, 15), 2);
    world->show(planet);
    EXPECT_EQ(find_asteroid_near_hex(centre, &found), nullptr);
    EXPECT_TRUE(reports.saw(866));
}

TEST_F(AsteroidsTest, RemovingAFieldKeepsTheListInOrderAndFreesTheRecord) {
    const int hexes[] = {hex_at(2, 2), hex_at(5, 5), hex_at(8, 8), hex_at(11, 11)};
    for (int h : hexes)
        add_field(h, 0);
    AsteroidContent* gone = hex_asteroid(space_map.hexes[hexes[1]]);
    remove_asteroid(hexes[1], gone);
    EXPECT_FALSE(is_asteroid_record(gone));
    EXPECT_EQ(space_map.hexes[hexes[1]].content, nullptr);
    EXPECT_FALSE(space_map.hexes[hexes[1]].hex_flags & HF_ASTEROID);
    ASSERT_EQ(asteroid_count, 3);
    EXPECT_EQ(asteroid_hexes[0], hexes[0]);
    EXPECT_EQ(asteroid_hexes[1], hexes[2]);
    EXPECT_EQ(asteroid_hexes[2], hexes[3]);
    EXPECT_TRUE(world_valid());
    remove_asteroid(hexes[1], nullptr);
    EXPECT_TRUE(reports.saw(809));
    EXPECT_EQ(asteroid_count, 3);
}

// ---------------------------------------------------------------------------------------------
// Exploring

TEST_F(AsteroidsTest, ADepositPaysTheFirstExplorerOnly) {
    const int field = hex_at(6, 6);
    AsteroidContent* a = add_field(field, T_THORIUM_300);
    Unit* first = ship(hex_at(6, 7), 2);
    const int before = players[0].prestige;
    explore_asteroid(first);
    EXPECT_EQ(players[0].prestige, before + 300);
    EXPECT_EQ(players[0].rp_gained, 300);
    EXPECT_EQ(a->explored_by, 1 << 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Thorium Deposit ... 300 RP gained for mining");
    EXPECT_TRUE(first->unit_flags & UF_DONE);
    EXPECT_EQ(game_state.selected_unit, first);
    EXPECT_FALSE(game_state.flags & GF_EXPLORING_ASTEROID);
    EXPECT_TRUE(world_valid());

    Unit* later = ship(hex_at(6, 5), 4);
    explore_asteroid(later);
    EXPECT_EQ(players[1].prestige, 0);
    EXPECT_EQ(players[1].rp_gained, 0);
    EXPECT_EQ(a->explored_by, (1 << 2) | (1 << 4));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], std::string("Thorium Deposit ... Already mined by ") + race_name(2));
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, RescuedColonistsPayOnceAndLeaveAnEmptyField) {
    AsteroidContent* a = add_field(hex_at(6, 6), T_RESCUE);
    explore_asteroid(ship(hex_at(6, 7), 2));
    EXPECT_EQ(players[0].prestige, 200);
    EXPECT_EQ(shown.at(0), "Rescue shipwrecked colonists ... 200 RP gained");
    EXPECT_EQ(a->template_index, 0);
    EXPECT_EQ(a->title_text, asteroid_templates[0].title_text);
    EXPECT_EQ(a->first_rp, 0);
    EXPECT_EQ(a->explored_by, 0);
    EXPECT_TRUE(world_valid());
}

// A one-shot field once explored is the same field whatever this program dealt before: the deal of
// an earlier world (of none, few or many fields) leaves counts in the template table, and a game
// loaded here deals nothing, so two machines that loaded the same game after other games, or a war
// loaded and the same war played on unbroken, would otherwise hold different fields.
TEST_F(AsteroidsTest, AnExploredOneShotFieldIsTheSameWhateverWasDealtBefore) {
    std::vector<std::vector<int32_t>> explored;
    for (const int dealt_before : {0, 4, 36}) {
        SCOPED_TRACE(dealt_before);
        fresh_world();
        if (dealt_before == 0) {
            // The table as a fresh program has it: no deal yet.
            asteroid_templates[ASTEROID_EMPTY_TEMPLATE].copy_count = 0;
        } else {
            grid_of_fields(dealt_before);
            distribute_asteroid_contents();
            fresh_world();
        }
        AsteroidContent* a = add_field(hex_at(6, 6), T_RESCUE);
        explore_asteroid(ship(hex_at(6, 7), 2));
        ASSERT_EQ(a->template_index, ASTEROID_EMPTY_TEMPLATE);
        explored.push_back({static_cast<int32_t>(a->magic), a->copy_count, a->template_index, a->title_text,
                            a->first_text, a->repeat_text, a->damage, a->explored_by, a->first_rp, a->repeat_rp,
                            a->kind, a->hazard, a->single_copy, a->one_shot, a->sound});
    }
    EXPECT_EQ(explored[1], explored[0]) << "after a world of 4 fields";
    EXPECT_EQ(explored[2], explored[0]) << "after a world of 36 fields";
}

TEST_F(AsteroidsTest, FungusCostsEveryTimeAndCountsAsRpUsed) {
    add_field(hex_at(6, 6), T_FUNGUS);
    players[0].prestige = 50;
    Unit* explorer = ship(hex_at(6, 7), 2);
    explore_asteroid(explorer);
    explore_asteroid(ship(hex_at(6, 5), 2));
    EXPECT_EQ(players[0].prestige, -150);
    EXPECT_EQ(players[0].rp_used, 200);
    EXPECT_EQ(players[0].rp_gained, 0);
    EXPECT_TRUE(world_valid());
    // A debt that a loaded game brings near the bottom of the range stops there.
    players[0].prestige = INT32_MIN + 50;
    game_state.selected_unit = explorer;
    explore_asteroid(explorer);
    EXPECT_EQ(players[0].prestige, INT32_MIN);
}

TEST_F(AsteroidsTest, NeutroniumHalvesFuelAndNeverDraws) {
    add_field(hex_at(6, 6), T_NEUTRONIUM);
    Unit* u = ship(hex_at(6, 7), 2);
    u->fuel = 7;
    const uint32_t before = draws_so_far();
    explore_asteroid(u);
    EXPECT_EQ(u->fuel, 3);
    EXPECT_EQ(draws_so_far(), before);
    EXPECT_EQ(shown.at(0), "Neutronium Asteroid ... 1/2 Fuel lost escaping");
    EXPECT_TRUE(u->unit_flags & UF_DONE);
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, ALairWithoutRoomForTheShipShowsAnEmptyField) {
    const int field = hex_at(6, 6);
    add_field(field, T_LAIR);
    int32_t around[6];
    game_query.hex_neighbours(field, around, &space_map);
    Unit* u = ship(around[1], 2); // below the field
    // Fill every other hex next to both the field and the unit.
    int32_t next[6];
    game_query.hex_neighbours(u->hex, next, &space_map);
    for (int s : around)
        for (int n : next)
            if (s == n && !space_map.hexes[s].lower_unit) world->unit(space_map, s, 0, false, SHIP_CLASS);
    EXPECT_EQ(find_ship_hex(field, u), -1);
    const int strength = u->strength;
    const uint32_t before = draws_so_far();
    explore_asteroid(u);
    EXPECT_EQ(draws_so_far(), before);
    EXPECT_EQ(u->strength - u->destroyed - u->damaged, strength);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Empty Asteroid ... ");
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, TheHiddenShipAttacksWithTheBeamArithmetic) {
    const int field = hex_at(6, 6);
    add_field(field, T_LAIR);
    Unit* u = ship(hex_at(6, 7), 2);
    const int s = find_ship_hex(field, u);
    ASSERT_GE(s, 0);
    int32_t next[6];
    game_query.hex_neighbours(s, next, &space_map);
    EXPECT_NE(std::find(next, next + 6, u->hex), next + 6);
    space_dragon_type->ray_attack = 3;

    // The expected losses from the same generator state.
    seed_random(777);
    int d = 0, g = 0;
    calculate_beam_damage(1, space_dragon_type->ray_attack, space_dragon_type->tech_level, u->type->ray_defense,
                          u->type->tech_level, u->damaged, u->destroyed, u->strength, 1, s, &d, &g);
    ASSERT_GT(d + g, 0);
    ASSERT_LT(d + g, u->strength);
    const int destroyed = u->destroyed + d, damaged = u->damaged + g;
    seed_random(777);
    explore_asteroid(u);
    EXPECT_EQ(u->destroyed, destroyed);
    EXPECT_EQ(u->damaged, damaged);
    // The blast damaged the ship without destroying it.
    EXPECT_TRUE(is_live_unit(u));
    EXPECT_EQ(shown.at(0), "Space Dragon Lair ... ");
    // The ship's picture is gone again and the lair stays.
    EXPECT_EQ(space_map.view->cells[s].front_frame, NO_FRAME);
    EXPECT_TRUE(space_map.hexes[field].hex_flags & HF_ASTEROID);
    EXPECT_TRUE(world_valid());
}

// What the player sees of the attack and of a blast: the target marker on the unit while the ship
// shows itself, gone again once it has fired, and the hex information panel of the survivor.
TEST_F(AsteroidsTest, TheShownAttackMarksTheTargetAndTheSurvivorsHexInformationIsShown) {
    panel.clear();
    map_screen_slot.install(&recording_panel);
    space_dragon_type->ray_attack = 1;
    const int field = hex_at(6, 6);
    add_field(field, T_LAIR);
    Unit* u = ship(hex_at(6, 7), 2);
    const int s = find_ship_hex(field, u);
    ASSERT_GE(s, 0);
    explore_asteroid(u);
    ASSERT_EQ(u->magic, UNIT_MAGIC);
    const std::string at = std::to_string(u->hex);
    EXPECT_EQ(panel, (std::vector<std::string>{"bring " + std::to_string(s) + " " + at, "mark " + at, "unmark " + at,
                                               "info " + at}));

    // A blast the unit survives: the panel is emptied, then shows the unit's hex.
    panel.clear();
    add_field(hex_at(12, 12), T_UNSTABLE);
    Unit* v = ship(hex_at(12, 13), 2);
    v->damaged = 0;
    v->strength = 10;
    explore_asteroid(v);
    ASSERT_EQ(v->magic, UNIT_MAGIC);
    EXPECT_EQ(panel, (std::vector<std::string>{"info -1", "info " + std::to_string(v->hex)}));
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, AStrongHiddenShipDestroysTheUnit) {
    add_field(hex_at(6, 6), T_LAIR);
    space_dragon_type->ray_attack = 5000;
    Unit* u = ship(hex_at(6, 7), 2);
    const int hex = u->hex;
    explore_asteroid(u);
    EXPECT_EQ(space_map.hexes[hex].lower_unit, nullptr);
    EXPECT_TRUE(u->unit_flags & UF_DEAD);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(shown.back(), ui_string(0));
    EXPECT_TRUE(world_valid());
}

TEST_F(AsteroidsTest, AnExplodingFieldDisappearsWhateverHappensToTheUnit) {
    struct Case {
        int strength_left; // steps fit to fight before the blast
        bool dies;
    } cases[] = {{10, false}, {1, true}};
    for (const Case& c : cases) {
        const int field = hex_at(6, 6);
        const int other = hex_at(12, 12);
        add_field(other, 0);
        AsteroidContent* a = add_field(field, T_UNSTABLE);
        add_field(hex_at(15, 15), 0);
        Unit* u = ship(hex_at(6, 7), 2);
        u->damaged = u->strength - c.strength_left;
        if (c.dies) a->damage = 5000;
        explore_asteroid(u);
        EXPECT_FALSE(space_map.hexes[field].hex_flags & HF_ASTEROID);
        ASSERT_EQ(asteroid_count, 2);
        EXPECT_EQ(asteroid_hexes[0], other);
        EXPECT_EQ(asteroid_hexes[1], hex_at(15, 15));
        EXPECT_EQ(u->magic != UNIT_MAGIC, c.dies);
        if (!c.dies) {
            EXPECT_TRUE(u->unit_flags & UF_DONE);
        }
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

TEST_F(AsteroidsTest, RefusedExplorationsChangeNothing) {
    add_field(hex_at(6, 6), T_THORIUM_300);
    Unit* u = ship(hex_at(6, 7), 2);
    Unit* other = world->unit(space_map, hex_at(10, 10), 2, false, SHIP_CLASS);
    explore_asteroid(other);
    EXPECT_TRUE(reports.saw(3387));
    explore_asteroid(nullptr);
    EXPECT_TRUE(reports.saw(804));
    Unit* far = ship(hex_at(15, 15), 2);
    explore_asteroid(far);
    EXPECT_TRUE(reports.saw(806));
    EXPECT_EQ(players[0].prestige, 0);
    EXPECT_FALSE(game_state.flags & GF_EXPLORING_ASTEROID);
    EXPECT_FALSE(u->unit_flags & UF_DONE);
    EXPECT_TRUE(shown.empty());
}

TEST_F(AsteroidsTest, ExplorationIsSentOnlyForThisMachinesPlayers) {
    add_field(hex_at(6, 6), T_FUNGUS);
    game_state.flags |= GF_NETWORK;
    explore_asteroid(ship(hex_at(6, 7), 2)); // player 0: this machine's
    EXPECT_EQ(sent.size(), 1u);
    explore_asteroid(ship(hex_at(6, 5), 4)); // player 1: a remote human, received
    EXPECT_EQ(sent.size(), 1u);
    game_state.flags |= GF_HOST;
    int32_t around[6];
    game_query.hex_neighbours(hex_at(6, 6), around, &space_map);
    explore_asteroid(ship(around[2], 0)); // player 2: a computer played on the host
    EXPECT_EQ(sent.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// A seeded run

struct RunResult {
    uint32_t draws = 0, checksum = 0;
    int deaths = 0;
    std::vector<int> state;
    bool operator==(const RunResult&) const = default;
};

TEST_F(AsteroidsTest, ASeededRunOfManyExplorationsIsReproducible) {
    auto run = [&]() {
        fresh_world();
        // The explosions of the game, shown on the view on screen.
        grid_of_fields(36);
        random_info(nullptr, nullptr, nullptr, 1);
        seed_random(2026);
        distribute_asteroid_contents();
        const int races[] = {2, 4, 0};
        const std::vector<int> fields(asteroid_hexes, asteroid_hexes + asteroid_count);
        int explored = 0;
        // Six rounds: each round a new ship comes from another side of every field left.
        for (int round = 0; round < 6; ++round) {
            for (size_t f = 0; f < fields.size(); ++f) {
                const int field = fields[f];
                if (!(space_map.hexes[field].hex_flags & HF_ASTEROID)) continue;
                int32_t around[6];
                game_query.hex_neighbours(field, around, &space_map);
                const int at = around[round];
                if (at < 0 || space_map.hexes[at].lower_unit) continue;
                Unit* u = ship(at, races[(f + round) % 3]);
                if (!u) continue;
                explore_asteroid(u);
                ++explored;
                EXPECT_TRUE(world_valid()) << round << " " << f;
            }
        }
        RunResult r;
        int count = 0, checksum = 0;
        random_info(&count, &checksum, nullptr, 0);
        r.draws = static_cast<uint32_t>(count);
        r.checksum = static_cast<uint32_t>(checksum);
        for (int p = 0; p < NumPlayers; ++p)
            r.state.insert(r.state.end(), {players[p].prestige, players[p].rp_used});
        r.state.push_back(asteroid_count);
        for (int i = 0; i < asteroid_count; ++i) {
            const AsteroidContent* a = hex_asteroid(space_map.hexes[asteroid_hexes[i]]);
            r.state.insert(r.state.end(), {asteroid_hexes[i], a->template_index, a->explored_by});
        }
        int alive = 0;
        for (Unit* u = space_map.units; u; u = u->next_on_map, ++alive)
            r.state.insert(r.state.end(), {u->hex, u->fuel, u->destroyed, u->damaged});
        r.deaths = explored - alive;
        return r;
    };
    const RunResult first = run();
    const RunResult second = run();
    EXPECT_EQ(first, second);
    EXPECT_GT(first.draws, 0u);
    // The run met the hazards: fields blew up and ships were lost; RP moved both ways.
    EXPECT_LT(first.state[2 * NumPlayers], 36);
    EXPECT_GT(first.deaths, 0);
    int gained = 0, used = 0;
    for (int p = 0; p < NumPlayers; ++p) {
        gained += players[p].rp_gained;
        used += players[p].rp_used;
    }
    EXPECT_GT(gained, 0);
    EXPECT_GT(used, 0);
}

} // namespace
