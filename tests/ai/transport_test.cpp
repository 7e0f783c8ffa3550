// The computer players' transports on small seeded worlds: the threat test and the escort, the
// choice between fetching troops and landing, a pick-up in one call with the troop passes checked
// draw by draw against a reference, the landing decision by the forces and the skill, a landing on
// arrival that starts the ground war, the peers told of every landing step before it is made, and
// races at peace left alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/space_war.h"
#include "ai/transports.h"
#include "ai/unit_counts.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "shell/net_port.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

using test::DrawRecorder;

using test::sample_class::CRUISER;
using test::sample_class::DESTROYER;
using test::sample_class::INFANTRY;
using test::sample_class::TRANSPORT;
constexpr int AFV = 0, HEAVIES = 6, MOBILE_ARTILLERY = 11;
constexpr int PLANET_SIZE = 8;
constexpr int ZONE = 3 * PLANET_SIZE + 3;
constexpr const char* SELECT_SITE = "ai_select_units_toload_transports";
constexpr const char* WAIT_SITE = "ai_find_planet_to_land_on wait";

class TransportTest : public test::AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        reset_landing_state();
        ai_after_landing_step_hook = [] {
            if (current->steps++ == 0) current->first_drop = drop_hex;
            EXPECT_TRUE(current->world_valid()) << "after a landing step";
        };
        current = this;
    }
    void TearDown() override {
        ai_after_landing_step_hook = nullptr;
        current = nullptr;
        reset_landing_state();
        AiTest::TearDown();
    }
    // The space map (16 x 12), races 0 and 2 at war, Captain skill, the debug trace at `level`.
    void world_at_war(int level = 0) {
        space_world();
        game_state.ai_skill = 2;
        game_state.log_level = level;
    }
    MapRecord& planet_at(int space_hex, int owner) {
        MapRecord& p = world->planet(PLANET_SIZE, PLANET_SIZE, space_hex, owner);
        world->landing_zone(p, ZONE);
        return p;
    }
    Unit* ground(MapRecord& planet, int hex, int race, int cls) {
        Unit* u = world->unit(planet, hex, race, true, cls);
        EXPECT_NE(u, nullptr);
        return u;
    }
    // A transport with `cargo` infantry aboard (loaded on its planet through the world's loading).
    Unit* transport_with(int hex, int race, int cargo, MapRecord& from) {
        Unit* t = ship(hex, race, TRANSPORT);
        EXPECT_NE(t, nullptr);
        for (int i = 0; t && i < cargo; ++i) {
            Unit* g = ground(from, PLANET_SIZE * PLANET_SIZE - 1 - i, race, INFANTRY);
            if (g) load_unit_into_transport(g, t);
        }
        return t;
    }
    // The transport's turn as the space war gives it: selected, its candidates and enemies listed.
    void play(Unit* t) {
        ai_current = SpaceWarUnit{};
        ai_current.unit = t;
        ai_current.self = AiUnitRef(t);
        ai_current.race = t->type->race;
        unit_actions.show_unit_selection(t);
        ASSERT_EQ(game_state.selected_unit, t);
        ai_refresh_candidates();
        ai_refresh_enemies();
        ai_transports(ai_current.race, t, ai_current.enemies, ai_candidate_hexes);
    }
    // Starts the next case from an empty world.
    void fresh_world() {
        reset_landing_state();
        test::clear_world();
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        debug.text.clear();
    }
    bool traced(const std::string& line) const { return debug.text.find(line) != std::string::npos; }
    static int cargo(const Unit* t) { return game_query.cargo_count(t); }

    static inline TransportTest* current = nullptr;
    int steps = 0;
    int first_drop = -1;
};

TEST_F(TransportTest, AnEnemyWithinThreeHexesMakesTheTransportRunOrJoinAFarEscort) {
    struct Case {
        int enemy_distance;
        int escort_column; // -1: no escort
        bool threatened;
        bool toward_escort;
    };
    const Case cases[] = {
        {3, -1, true, false}, // runs from the enemy
        {4, -1, false, false},
        {3, 15, true, true}, // the escort's nearest candidate lies more than 3 hexes off: joins it
        {3, 1, true, false}, // an escort 2 hexes off: runs from the enemy instead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enemy_distance) + " " + std::to_string(c.escort_column));
        world_at_war(6);
        // A full transport with no enemy planet to go to: unthreatened, it only traces its choice.
        MapRecord& home = planet_at(hex_at(1, 10), 0);
        Unit* t = transport_with(hex_at(3, 5), 0, 4, home);
        Unit* enemy = ship(hex_at(3 + c.enemy_distance, 5), 2, DESTROYER);
        ASSERT_TRUE(t && enemy);
        ASSERT_EQ(hex_distance(&space_map, t->hex, enemy->hex), c.enemy_distance);
        Unit* escort = c.escort_column >= 0 ? ship(hex_at(c.escort_column, 5), 0, CRUISER) : nullptr;
        const int start = t->hex;
        play(t);
        EXPECT_EQ(traced("      ai_transports 2.0\n"), !c.threatened);
        if (c.threatened) {
            EXPECT_NE(t->hex, start);
            if (c.toward_escort)
                EXPECT_LT(hex_distance(&space_map, t->hex, escort->hex), hex_distance(&space_map, start, escort->hex));
            else
                EXPECT_GT(hex_distance(&space_map, t->hex, enemy->hex), c.enemy_distance);
        }
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

// A missing transport, a record that is not a unit and a unit of another class are reported and
// left alone.
TEST_F(TransportTest, BadTransportsAreReportedAndNothingIsDone) {
    world_at_war(0);
    MapRecord& home = planet_at(hex_at(1, 10), 0);
    Unit* t = transport_with(hex_at(8, 5), 0, 1, home);
    Unit* cruiser = ship(hex_at(4, 4), 0, CRUISER);
    ASSERT_TRUE(t && cruiser);
    AiUnitList enemies;
    AiHexList hexes = {hex_at(8, 6), hex_at(9, 5)};
    struct Case {
        Unit* unit;
        int code;
    };
    Unit bad = *t;
    bad.magic = 0x1234;
    for (const Case& c : {Case{nullptr, 1844}, Case{&bad, 1843}, Case{cruiser, 1845}}) {
        SCOPED_TRACE(c.code);
        reports.clear();
        const int64_t random_before = random_count;
        EXPECT_EQ(ai_transports(0, c.unit, enemies, hexes), 0);
        EXPECT_TRUE(reports.saw(c.code));
        EXPECT_EQ(hexes.size(), 2u) << "the candidates are untouched";
        EXPECT_EQ(random_count, random_before);
    }
    reports.clear();
    EXPECT_EQ(cruiser->hex, hex_at(4, 4));
    EXPECT_EQ(cargo(t), 1);
    EXPECT_TRUE(world_valid());
}

TEST_F(TransportTest, WithAtMostOneFreePlaceTheTransportGoesToLandElseItFetchesTroops) {
    for (int aboard : {5, 4}) {
        SCOPED_TRACE(aboard);
        world_at_war(6);
        MapRecord& home = planet_at(hex_at(1, 10), 0);
        Unit* t = transport_with(hex_at(8, 5), 0, aboard, home);
        ASSERT_TRUE(t);
        const int saved = t->type->capacity;
        t->type->capacity = 6;
        play(t);
        t->type->capacity = saved;
        // The transports' own trace lines, word for word (the transport named by its id).
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = debug.text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = debug.text.substr(start, end - start);
            if (line.find("ai_transports") != std::string::npos ||
                line.find("ai_find_planet_to_land_on") != std::string::npos)
                lines.push_back(line);
        }
        const std::string id = std::to_string(t->id);
        const std::string enter = "Enter ai_transports 0 " + id + " 0 ";
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].substr(0, enter.size()), enter);
        const std::vector<std::string> landing = {"      ai_transports 1.0",
                                                  "      ai_transports 2.0",
                                                  "      ai_transports 2.1",
                                                  std::string("Entered ai_find_planet_to_land_on ") + race_names[0] +
                                                      " ",
                                                  "        ai_find_planet_to_land_on 1.0 0",
                                                  "        ai_find_planet_to_land_on 2.0 0",
                                                  "        ai_find_planet_to_land_on 6.0 0",
                                                  "        ai_find_planet_to_land_on 8.0 0",
                                                  "Exit    ai_find_planet_to_land_on ",
                                                  "      ai_transports 3.0",
                                                  "Exit  ai_transports 0 " + id + " 0"};
        const std::vector<std::string> fetching = {
            "      ai_transports 1.0",         "      ai_transports 2.0",         "      ai_transports 2.7 " + id,
            "      ai_transports 2.7.1 " + id, "      ai_transports 2.7.2 " + id, "Exit  ai_transports 0 " + id + " 0"};
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), aboard == 5 ? landing : fetching);
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

// An empty-handed transport (one unit aboard, three free places) next to its own planet, which holds
// two AFVs, a Mobile Artillery and a Heavies unit: it lands at the first landing zone, loads and
// lifts off in the one call. Each draw of the troop passes is replayed by a reference of the passes
// (AFV up to 3, Mobile Artillery 1, ..., Heavies 3, then anything): the same units are loaded, and
// the Heavies unit only after a draw passed over one of the others.
TEST_F(TransportTest, APickUpLoadsTheTroopsPassByPassInOneCall) {
    bool heavies_loaded = false, heavies_left = false;
    for (int seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        world_at_war(6);
        MapRecord& home = planet_at(hex_at(3, 6), 0);
        Unit* t = transport_with(hex_at(4, 6), 0, 1, home);
        ASSERT_TRUE(t);
        ASSERT_EQ(hex_distance(&space_map, t->hex, home.space_hex), 1);
        const std::vector<Unit*> troops = {ground(home, 1, 0, HEAVIES), ground(home, 9, 0, AFV),
                                           ground(home, 17, 0, MOBILE_ARTILLERY), ground(home, 25, 0, AFV)};
        // The candidates in the order the landing rules list them.
        Unit** listed = nullptr;
        const int n = lu_loadable_units_for(&home, ZONE, 0, &listed);
        ASSERT_EQ(n, 4);
        const std::vector<Unit*> candidates(listed, listed + n);
        // Every other landing is hidden from this machine: the planet is never shown.
        if (seed % 2) game_state.flags |= GF_HIDE_COMPUTER_MOVES;
        reports.clear();
        seed_random(seed * 131);
        DrawRecorder recorder;
        steps = 0;
        play(t);
        EXPECT_TRUE(reports.codes().empty()) << reports.codes().front();
        EXPECT_EQ(current_map, &space_map);

        // The reference: the passes over the candidates, each drawn value read in turn.
        std::vector<int> values;
        for (const DrawRecorder::Draw& d : DrawRecorder::draws()) {
            EXPECT_EQ(d.site, SELECT_SITE) << "the pick-up draws only for its troop passes";
            values.push_back(d.value);
        }
        const std::pair<int, int> passes[] = {{0, 3},  {11, 1}, {25, 1}, {26, 1}, {2, 2}, {1, 2}, {3, 1},
                                              {25, 2}, {26, 2}, {27, 2}, {6, 3},  {5, 3}, {3, 1}, {9, 1}};
        std::vector<Unit*> left = candidates;
        std::set<Unit*> expected;
        size_t next = 0;
        int free_places = 3;
        for (auto [cls, limit] : passes) {
            int loaded = 0;
            for (Unit*& u : left) {
                if (free_places == 0 || loaded == limit) break;
                if (!u || u->type->unit_class != cls) continue;
                ASSERT_LT(next, values.size());
                if (values[next++] / 32767.0 < 0.15) continue;
                expected.insert(u);
                u = nullptr;
                --free_places;
                ++loaded;
            }
        }
        for (Unit*& u : left)
            if (u && free_places > 0) expected.insert(u), u = nullptr, --free_places;
        EXPECT_EQ(next, values.size()) << "one draw for each unit a pass weighs";

        std::set<Unit*> aboard;
        for (Unit* u : troops)
            if (u->carrier == t) aboard.insert(u);
        EXPECT_EQ(aboard, expected);
        EXPECT_EQ(cargo(t), 4);
        (aboard.count(troops[0]) ? heavies_loaded : heavies_left) = true;
        EXPECT_EQ(drop_hex, -1) << "the landing is closed again";
        EXPECT_EQ(landing_transport, nullptr);
        EXPECT_EQ(t->map, &space_map);
        EXPECT_EQ(steps, 1 + 3 + 1) << "land, three loads, lift off";
        for (const char* line : {"2.7.5 ", "2.7.6 ", "2.7.7 ", "2.7.7.2 "})
            EXPECT_TRUE(traced(std::string("      ai_transports ") + line)) << line;
        EXPECT_FALSE(traced("      ai_transports 3.0\n"));
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
    EXPECT_TRUE(heavies_loaded && heavies_left) << "both ends of the passes were met";
}

// The pick-up takes the first landing zone, in the planet's list order, with at least as many of the
// race's units within 3 hexes as the transport carries: an empty one the first zone of all.
TEST_F(TransportTest, APickUpTakesTheFirstZoneWithEnoughOwnUnitsNear) {
    constexpr int FAR_ZONE = PLANET_SIZE * PLANET_SIZE - 1;
    struct Case {
        int aboard;
        int zone; // -1: no zone qualifies
    };
    for (const Case& c : {Case{0, FAR_ZONE}, Case{1, ZONE}, Case{2, -1}}) {
        SCOPED_TRACE(c.aboard);
        world_at_war(6);
        MapRecord& home = planet_at(hex_at(3, 6), 0);
        world->landing_zone(home, FAR_ZONE); // now first in the list
        Unit* t = transport_with(hex_at(4, 6), 0, c.aboard, home);
        ASSERT_TRUE(t && ground(home, ZONE - 1, 0, INFANTRY) && ground(home, 7 * PLANET_SIZE, 0, INFANTRY));
        ASSERT_EQ(ai_cnt_units_nearby(&home, 0, -1, ZONE, 3, nullptr), 1);
        ASSERT_EQ(ai_cnt_units_nearby(&home, 0, -1, FAR_ZONE, 3, nullptr), 0);
        steps = 0;
        play(t);
        EXPECT_EQ(steps ? first_drop : -1, c.zone);
        EXPECT_EQ(traced("      ai_transports 2.7.9\n"), c.zone < 0);
        EXPECT_EQ(cargo(t), c.zone < 0 ? c.aboard : c.aboard + 2) << "both troops taken up at peace";
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

// An empty transport sent to fetch troops from the planet of its race that holds the most stands
// next to two of its race's planets, and the landing rules offer it the other one: it takes up the
// troops waiting there, and reports nothing, for a hex next to two planets is an ordinary place.
TEST_F(TransportTest, APickUpNextToTwoOwnPlanetsTakesTheTroopsOfThePlanetTheLandingOffers) {
    world_at_war(6);
    const int here = hex_at(4, 6);
    MapRecord& west = planet_at(hex_at(3, 6), 0);
    MapRecord& east = planet_at(hex_at(5, 6), 0);
    Unit* t = ship(here, 0, TRANSPORT);
    ASSERT_TRUE(t);
    MapRecord* offered = game_query.planet_next_to_hex(here);
    ASSERT_TRUE(offered == &west || offered == &east);
    MapRecord& store = offered == &west ? east : west;
    // The store holds enough troops to be the loading planet; the offered one two beside its zone.
    for (int i = 0; i < t->type->capacity + 6; ++i)
        ASSERT_TRUE(ground(store, i, 0, INFANTRY));
    const std::vector<Unit*> waiting = {ground(*offered, ZONE - 1, 0, INFANTRY), ground(*offered, ZONE + 1, 0, AFV)};
    int planet_hex = -1;
    MapRecord* loading = nullptr;
    ASSERT_TRUE(ai_find_planet_to_load_from(0, t, &planet_hex, &loading));
    ASSERT_EQ(loading, &store);
    reports.clear();
    play(t);
    EXPECT_TRUE(reports.codes().empty()) << reports.codes().front();
    EXPECT_EQ(cargo(t), 2);
    for (Unit* u : waiting)
        EXPECT_EQ(u->carrier, t);
    EXPECT_EQ(t->map, &space_map);
    EXPECT_TRUE(world_valid());
}

// A full transport next to an enemy planet weighs the forces before it lands: D defenders of power
// P, I units of its own race already invading with power Q, T units carried near with power S.
TEST_F(TransportTest, TheLandingDecisionWeighsTheForcesAndTheSkill) {
    struct Case {
        int defenders, invaders;
        int skill;
        const char* expect; // "land", "stay" or "draw" (the waiting chance decides)
    };
    const Case cases[] = {
        {3, 7, 2, "stay"}, // 2 x 3 is below 7: the invasion needs no more troops
        {5, 6, 2, "land"}, // 2 x 5 against 6, and 50 + 10 against a power of 60
        {1, 0, 2, "land"}, // 4 carried against 1 + 3/4
        {6, 0, 0, "draw"}, // Cadet waits with 0.7
        {6, 0, 4, "draw"}, // Admiral with 0.9
    };
    for (const Case& c : cases) {
        for (int seed : {5, 17, 29, 41}) {
            SCOPED_TRACE(std::to_string(c.defenders) + " " + std::to_string(c.invaders) + " skill " +
                         std::to_string(c.skill) + " seed " + std::to_string(seed));
            world_at_war(4);
            game_state.ai_skill = c.skill;
            MapRecord& home = planet_at(hex_at(1, 10), 0);
            MapRecord& target = planet_at(hex_at(10, 6), 2);
            for (int i = 0; i < c.defenders; ++i)
                ground(target, 56 + i, 2, INFANTRY);
            for (int i = 0; i < c.invaders; ++i)
                ground(target, 8 + i, 0, INFANTRY);
            recompute_planet_war_state(&target);
            Unit* t = transport_with(hex_at(9, 6), 0, 4, home);
            ASSERT_TRUE(t);
            ASSERT_EQ(hex_distance(&space_map, t->hex, target.space_hex), 1);
            seed_random(seed);
            DrawRecorder recorder;
            play(t);
            const int waits = recorder.count(WAIT_SITE);
            const bool landed = cargo(t) == 0;
            if (std::string(c.expect) == "draw") {
                ASSERT_EQ(waits, 1);
                const double p = c.skill == 0 ? 0.7 : 0.9;
                int value = -1;
                for (const DrawRecorder::Draw& d : DrawRecorder::draws())
                    if (d.site == WAIT_SITE) value = d.value;
                EXPECT_EQ(landed, !(value / 32767.0 < p)) << value;
            } else {
                EXPECT_EQ(waits, 0);
                EXPECT_EQ(landed, std::string(c.expect) == "land");
            }
            EXPECT_TRUE(traced("        ai_find_planet_to_land_on 8.1\n"));
            EXPECT_TRUE(world_valid());
            fresh_world();
        }
    }
}

// A transport that comes next to its target in this call lands at once: every carried unit is put
// down on the landing ring (the cargo chain changes under the unloads), and the ground war starts.
TEST_F(TransportTest, ATransportArrivingNextToItsTargetLandsAtOnceAndStartsTheGroundWar) {
    world_at_war(0);
    MapRecord& home = planet_at(hex_at(1, 10), 0);
    MapRecord& target = planet_at(hex_at(12, 6), 2);
    for (int i = 0; i < 6; ++i)
        ground(target, 56 + i, 2, INFANTRY);
    Unit* t = transport_with(hex_at(8, 6), 0, 4, home);
    ASSERT_TRUE(t);
    std::vector<Unit*> carried;
    for (Unit* u = t->next_in_cargo; u; u = u->next_in_cargo)
        carried.push_back(u);
    const int64_t landings = ai_landings_made, wars = ai_ground_wars_started;
    DrawRecorder recorder;
    // The whole space war of the race: the transport's decisions hand it to its own step.
    game_state.log_level = 3;
    const int start = t->hex;
    ai_space_war(0);
    EXPECT_TRUE(traced("ai 1.7.2 TRANSPORT " + std::to_string(start) + "\n"));
    EXPECT_FALSE(traced("ai 1.7.3\n")) << "the transport's step ends its turn";
    EXPECT_LE(hex_distance(&space_map, t->hex, target.space_hex), 1);
    EXPECT_EQ(recorder.count(WAIT_SITE), 0) << "no landing decision on arrival";
    EXPECT_EQ(cargo(t), 0);
    for (Unit* u : carried) {
        EXPECT_EQ(u->map, &target);
        EXPECT_LE(hex_distance(&target, u->hex, ZONE), 2);
        EXPECT_NE(u->hex, ZONE);
    }
    EXPECT_TRUE(target.planet_flags & PF_AT_WAR);
    EXPECT_EQ(target.invader_race, 0);
    EXPECT_EQ(ai_landings_made, landings + 1);
    EXPECT_EQ(ai_ground_wars_started, wars + 1);
    EXPECT_EQ(steps, 1 + 4 + 1);
    EXPECT_EQ(drop_hex, -1);
    EXPECT_TRUE(world_valid());
}

// On the host every landing step is sent before it is made; a landing the rules would refuse (a
// unit of a race at peace next to the planet) is neither sent nor made, and a race at peace is no
// target.
TEST_F(TransportTest, TheHostSendsEachLandingStepFirstAndARefusedLandingNotAtAll) {
    struct SendingNet : NetPort {
        std::vector<std::string> sent;
        Unit* transport = nullptr;
        int mpp_local_player() override { return 5; }
        void send_move_unit(Unit*, int) override { sent.push_back("move"); }
        void send_land_transport(Unit* t, int hex) override {
            sent.push_back(drop_hex == -1 && t == transport ? "land " + std::to_string(hex) : "land late");
        }
        void send_unload_unit(Unit* u, int) override {
            sent.push_back(u->carrier == transport ? "unload" : "unload late");
        }
        void send_load_unit(Unit*) override { sent.push_back("load"); }
        void send_launch_transport() override { sent.push_back(drop_hex != -1 ? "launch" : "launch late"); }
    };
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        SendingNet net;
        world_at_war(0);
        // A human race at peace with race 0 (a random war without a war declared).
        world->player(4, true);
        world->explore_all(4);
        MapRecord& home = planet_at(hex_at(1, 10), 0);
        MapRecord& target = planet_at(hex_at(10, 6), 2);
        MapRecord& peaceful = planet_at(hex_at(7, 6), 4);
        Unit* t = transport_with(hex_at(8, 6), 0, 3, home);
        ASSERT_TRUE(t);
        ASSERT_EQ(hex_distance(&space_map, t->hex, peaceful.space_hex), 1) << "the planet at peace is nearest";
        if (blocked) {
            ASSERT_TRUE(ship(hex_at(11, 6), 4, DESTROYER));
        }
        net.transport = t;
        const test::InstalledPort net_installed(net_slot, &net);
        game_state.flags |= GF_NETWORK | GF_HOST;
        play(t);
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
        net_slot.install(nullptr);
        EXPECT_EQ(ai_count_unit_type(&peaceful, 0, -1, 0, 0, nullptr), 0) << "no landing at peace";
        EXPECT_LE(hex_distance(&space_map, t->hex, target.space_hex), 1) << "a ship at peace 3 hexes off is no threat";
        if (blocked) {
            EXPECT_EQ(net.sent, (std::vector<std::string>{"move"}));
            EXPECT_EQ(cargo(t), 3);
        } else {
            EXPECT_EQ(net.sent, (std::vector<std::string>{"move", "land " + std::to_string(ZONE), "unload", "unload",
                                                          "unload", "launch"}));
            EXPECT_EQ(ai_count_unit_type(&target, 0, -1, 0, 0, nullptr), 3);
        }
        EXPECT_FALSE(reports.saw(3199)) << "the landing rules refused nothing they were asked";
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

// What the host sends is all another machine needs: the messages of a pick-up and of a landing,
// replayed on a copy of the world through the actions the message handlers call, leave the same
// units on the same hexes and in the same cargo, and the same war on the planet.
TEST_F(TransportTest, TheSentStepsReplayedOnACopyOfTheWorldGiveTheSameWorld) {
    struct Step {
        std::string kind;
        int unit_id;
        int hex;
    };
    struct RecordingNet : NetPort {
        std::vector<Step> steps;
        int mpp_local_player() override { return 5; }
        void send_move_unit(Unit* u, int hex) override { steps.push_back({"move", u->id, hex}); }
        void send_land_transport(Unit* t, int hex) override { steps.push_back({"land", t->id, hex}); }
        void send_load_unit(Unit* u) override { steps.push_back({"load", u->id, -1}); }
        void send_unload_unit(Unit* u, int hex) override { steps.push_back({"unload", u->id, hex}); }
        void send_launch_transport() override { steps.push_back({"launch", 0, -1}); }
    };
    // Two worlds: a pick-up at an own planet, and a landing on arrival at an enemy planet.
    auto build = [&](bool landing) {
        world_at_war(0);
        MapRecord& home = planet_at(hex_at(3, 6), 0);
        MapRecord& target = planet_at(hex_at(12, 6), 2);
        for (int i = 0; i < 3; ++i)
            ground(target, 56 + i, 2, INFANTRY);
        for (int h : {1, 9, 17, 25})
            ground(home, h, 0, h == 9 ? AFV : INFANTRY);
        return transport_with(landing ? hex_at(8, 6) : hex_at(4, 6), 0, landing ? 4 : 1, home);
    };
    auto unit_by_id = [](int id) -> Unit* {
        for (int p = 0; p < NumPlayers; ++p)
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                if (u->id == id) return u;
        return nullptr;
    };
    auto state = [] {
        std::vector<std::vector<int>> out;
        for (int p = 0; p < NumPlayers; ++p)
            for (Unit* u = players[p].units; u; u = u->next_of_player)
                out.push_back({u->id, u->map ? ai_map_number(u->map) : -2, u->hex, u->carrier ? u->carrier->id : 0});
        for (int i = 0; i < planet_count; ++i)
            out.push_back({static_cast<int>(planets[i].planet_flags & PF_AT_WAR), planets[i].invader_race});
        return out;
    };
    for (bool landing : {false, true}) {
        SCOPED_TRACE(landing);
        RecordingNet net;
        Unit* t = build(landing);
        ASSERT_TRUE(t);
        const test::InstalledPort net_installed(net_slot, &net);
        game_state.flags |= GF_NETWORK | GF_HOST;
        seed_random(77);
        play(t);
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
        net_slot.install(nullptr);
        ASSERT_GE(net.steps.size(), 3u);
        EXPECT_EQ(net.steps.front().kind, landing ? "move" : "land");
        EXPECT_EQ(net.steps.back().kind, "launch");
        const auto played = state();
        fresh_world();

        ASSERT_TRUE(build(landing));
        for (const Step& step : net.steps) {
            Unit* u = unit_by_id(step.unit_id);
            if (step.kind == "move" || step.kind == "land") {
                ASSERT_TRUE(u);
                unit_actions.show_unit_selection(u);
                if (game_state.selected_unit != u) select_unit(u, 0, 1, 0);
            }
            if (step.kind == "move") unit_actions.move_unit(u, step.hex);
            if (step.kind == "land") lu_drop_transport(step.hex);
            if (step.kind == "load") lu_load_unit(u);
            if (step.kind == "unload") lu_unload_unit(u, step.hex);
            if (step.kind == "launch") lu_finish_drop_transport();
        }
        EXPECT_EQ(state(), played);
        EXPECT_TRUE(world_valid());
        fresh_world();
    }
}

} // namespace
