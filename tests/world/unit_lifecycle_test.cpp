/*
 * Runs the unit and city operations on a small built world and checks what they leave behind. The
 * fixture builds one space map and one planet and installs a fake for the rules; a test creates
 * units, moves them through stacking, transport or death, then compares unit records, hexes, drawn
 * cells, planet and player counters and the reported codes with exact values. Much of the state is
 * global (game_state, players, popup_sm, pending_popup, the port slots), so tests set it up before
 * the call under test. Most end by asking world_valid whether the lists, slots and cells still
 * agree. Tests that read the war state after creating units call recompute_planet_war_state first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "shell/rules_port.h"
#include "shell/shapes.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_view.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

using namespace test::sample_class;

// Economic class numbers used beside those of sample_class. Units of these classes are made with
// ground set to true, so they go on a planet and take a hex's lower slot.
constexpr int MINE = 18;
constexpr int TECH_FACILITY = 22;

// The rules' answers a test gives the lifecycle; an empty one gives the rules port's least answer.
struct LifecycleRules : RulesPort {
    // The arguments are the unit, value and silent. The result goes straight back to the caller of
    // supply_unit.
    std::function<int(Unit*, int, int)> supply;
    // Called with race, shape, econ and ground, in that order.
    std::function<void(int, int, int, int)> loss;
    // Called with race, shape, ground and cost. The order differs from loss, and since all are
    // plain ints the compiler does not notice a mix-up.
    std::function<void(int, int, int, int)> rp_loss;
    // Gets the message buffer and its size, and writes the text itself when it returns nonzero.
    // Left empty, the answer is 0 and the buffer stays untouched.
    std::function<int(char*, int)> eliminated;
    // Gets the planet and a count; left empty, it answers 0.
    std::function<int(MapRecord*, int)> invasion_over;
    // Stands in for the end of a war, so a test can tell whether the lifecycle ended the invasion
    // itself or left that to a popup.
    std::function<void(MapRecord*)> failed;
    // Each override tests its function first, because calling an empty std::function throws
    // std::bad_function_call.
    int supply_unit(Unit* unit, int value, int silent) override { return supply ? supply(unit, value, silent) : 0; }
    void count_unit_loss(int race, int shape, int econ, int ground) override {
        if (loss) loss(race, shape, econ, ground);
    }
    void add_rp_loss(int race, int shape, int ground, int cost) override {
        if (rp_loss) rp_loss(race, shape, ground, cost);
    }
    int check_races_eliminated(char* buffer, int size) override { return eliminated ? eliminated(buffer, size) : 0; }
    int check_invasion_over(MapRecord* planet, int count) override {
        return invasion_over ? invasion_over(planet, count) : 0;
    }
    void invasion_failed(MapRecord* planet) override {
        if (failed) failed(planet);
    }
};

// A space map of 12 x 10 hexes with one 10 x 9 planet of race 2 at space hex 55, and players for
// races 2 and 4; the rules are the test's fake.
class Lifecycle : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // The fake goes in before build(), so whatever the building asks of the rules is already
        // answered by it. It stays installed when a test later replaces the world and calls
        // build() again.
        rules_slot.install(&rules);
        build();
    }
    // Also called by tests that have replaced world: it points space and planet at the new world's
    // maps. Without that call both would still point at maps of the destroyed one.
    void build() {
        space = &world->space(12, 10);
        planet = &world->planet(10, 9, 55, 2);
        // The order sets the player numbers the tests rely on: race 2 becomes player 0 and race 4
        // player 1.
        world->player(2);
        world->player(4);
        // The hex is column 1, row 1, written out with the planet's height: 1 * 9 + 1 = 10.
        world->landing_zone(*planet, 1 * 9 + 1);
    }
    // Hexes are numbered down each column: with a height of 9, at(4, 4) is 4 * 9 + 4 = 40 and
    // at(3, 4) is 31. It holds for the planet only. The space map is 10 high, so its hexes are
    // written as numbers, 23 being column 2, row 3.
    int at(int c, int r) const { return c * planet->height + r; }
    // Returns the live cell, not a copy, so a reference kept by a test shows later changes. Code
    // that needs the earlier state has to copy it.
    const tactical_hex& cell(const MapRecord& m, int hex) const { return m.view->cells[hex]; }

    MapRecord* space = nullptr;
    MapRecord* planet = nullptr;
    // Held by value and installed by address. GoogleTest makes a new fixture object for each test,
    // so functions set by one test are gone in the next.
    LifecycleRules rules;
};

// ---------------------------------------------------------------------------------------------
// Sequences of lifecycle operations, with the world checked after each step.

struct Ctx {
    // Borrowed pointers, valid only while the builder that was current when the context was filled
    // is alive; each sequence makes its own context after its rebuild.
    test::WorldBuilder* world;
    MapRecord* space;
    MapRecord* planet;
    // Filled by make and read with at(), which throws for a name that was never made. A killed
    // unit keeps its entry, so the pointer then names a dead record that a later create may use
    // again.
    std::map<std::string, Unit*> units;
};

// One named operation. The name goes into the failure message, and run receives the context when
// the sequence is played, not when the table is built.
struct Step {
    std::string what;
    std::function<void(Ctx&)> run;
};

// Makes a unit and names it; the step fails when create_unit refuses.
Step make(const std::string& name, bool on_planet, int hex, int race, bool ground, int cls) {
    // The lambda copies its arguments, the name string included, because it runs long after make
    // has returned. The ASSERT inside leaves only the lambda, so the loop that plays the steps
    // must check for the failure itself.
    return {"make " + name, [=](Ctx& c) {
                Unit* u = c.world->unit(on_planet ? *c.planet : *c.space, hex, race, ground, cls);
                ASSERT_NE(u, nullptr) << name;
                c.units[name] = u;
            }};
}
// With disband 0 the unit is lost in battle; with 1 it is disbanded, which counts no loss and
// checks no elimination.
Step kill(const std::string& name, int disband = 0) {
    return {"kill " + name, [=](Ctx& c) { kill_unit(c.units.at(name), disband); }};
}
// Both names are looked up when the step runs, so the units have to be made by earlier steps of
// the same sequence.
Step load(const std::string& name, const std::string& transport) {
    return {"load " + name, [=](Ctx& c) { load_unit_into_transport(c.units.at(name), c.units.at(transport)); }};
}
// The hex is always one of the planet's; the transport itself stays on the space map.
Step unload(const std::string& name, const std::string& transport, int hex) {
    return {"unload " + name,
            [=](Ctx& c) { unload_unit_onto_hex(c.planet, hex, c.units.at(name), c.units.at(transport)); }};
}
Step toggle() {
    return {"toggle", [](Ctx&) { toggle_stack_display(0); }};
}
Step to_front(const std::string& name) {
    return {"front " + name, [=](Ctx& c) { bring_unit_to_front(c.units.at(name)); }};
}

} // namespace

TEST_F(Lifecycle, EverySequenceKeepsListsSlotsAndCellsConsistent) {
    // In numbers, h is 40 and h2 is 57 on the planet. In space, 44 is column 4, row 4, near the
    // planet at 55 (column 5, row 5), and far_space is 22, column 2, row 2.
    const int h = at(4, 4), h2 = at(6, 3), next_to_planet = 44, far_space = 2 * 10 + 2;
    // Each sequence aims at one way the links can come apart. The complex anchored at (3, 4) also
    // fills (4, 3) and (4, 4), so the skimmer at (4, 3) sits over a unit anchored elsewhere. The
    // lost transport goes down with two units aboard, one of them loaded for the second time.
    // Killing "a" takes a unit out of the cargo chain while "b" stays aboard. Hexes 56 and 54 both
    // touch the planet at 55.
    const struct {
        const char* name;
        bool skimmers_in_front;
        std::vector<Step> steps;
    } sequences[] = {
        {"ground then skimmer, front killed first",
         false,
         {make("inf", true, h, 2, true, INFANTRY), make("sk", true, h, 2, true, FIGHTER), kill("inf"), kill("sk")}},
        {"skimmer then ground, back killed first",
         false,
         {make("sk", true, h, 4, true, FIGHTER), make("inf", true, h, 2, true, INFANTRY), kill("sk"), kill("inf")}},
        {"skimmers in front, stack toggled both ways",
         true,
         {make("inf", true, h, 2, true, INFANTRY), make("sk", true, h, 2, true, FIGHTER), toggle(), toggle(),
          to_front("inf"), to_front("sk"), kill("sk"), kill("inf")}},
        {"economic unit under a skimmer",
         false,
         {make("dome", true, h, 2, true, BIODOME), make("sk", true, h, 2, true, FIGHTER), kill("sk"),
          make("sk2", true, h, 4, true, FIGHTER), kill("dome", 1), kill("sk2")}},
        {"military complex with a skimmer over its footprint",
         false,
         {make("mc", true, at(3, 4), 2, true, GROUND_CLASS_MILITARY_COMPLEX),
          make("sk", true, at(4, 3), 2, true, FIGHTER), make("tf", true, h2, 2, true, TECH_FACILITY), kill("mc"),
          kill("tf"), kill("sk")}},
        {"load, unload, load and lose the transport",
         false,
         {make("tr", false, next_to_planet, 2, false, TRANSPORT), make("inf", true, h, 2, true, INFANTRY),
          make("sk", true, h, 2, true, FIGHTER), load("inf", "tr"), load("sk", "tr"), unload("inf", "tr", h2),
          make("inf2", true, h, 2, true, INFANTRY), load("inf2", "tr"), load("inf", "tr"), kill("tr")}},
        {"a carried unit killed on its own",
         false,
         {make("tr", false, next_to_planet, 2, false, TRANSPORT), make("a", true, h, 2, true, INFANTRY),
          make("b", true, h2, 2, true, INFANTRY), load("a", "tr"), load("b", "tr"), kill("a"), unload("b", "tr", h),
          kill("tr")}},
        {"space units and a dock, records reused",
         false,
         {make("bb", false, far_space, 2, false, BATTLESHIP), make("dock", false, 56, 2, false, SPACE_CLASS_SPACE_DOCK),
          make("en", false, far_space + 1, 4, false, BATTLESHIP), kill("bb"), kill("dock", 1),
          make("bb2", false, far_space, 4, false, BATTLESHIP), kill("en"),
          make("dock2", false, 54, 2, false, SPACE_CLASS_SPACE_DOCK)}},
    };
    for (const auto& seq : sequences) {
        SCOPED_TRACE(seq.name);
        // The old world goes first and the new one is made after it. A single assignment would
        // construct the new builder while the old one still lived and destroy the old one last.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build();
        // Set after the rebuild and before the first step, so that every unit of the sequence is
        // stacked under this rule.
        if (seq.skimmers_in_front) game_state.flags |= GF_SKIMMERS_IN_FRONT;
        Ctx ctx{world.get(), space, planet, {}};
        for (const Step& step : seq.steps) {
            step.run(ctx);
            // A fatal failure in a step ended only that step's lambda. Going on would look up a
            // unit that was never entered in the map, so the whole test stops here.
            if (HasFatalFailure()) return;
            // Checked after each step and without stopping, so the message names the first
            // operation that broke the world and not just the sequence.
            EXPECT_TRUE(world_valid()) << "after " << step.what;
        }
    }
}

TEST_F(Lifecycle, NewUnitsStartReadyForNextTurnWithTheirTypesValues) {
    // Fixes the counter so the ids can be stated: the units made next get 40, 41 and so on.
    game_state.next_unit_id = 40;
    Unit* a = world->unit(*space, 22, 2, false, BATTLESHIP);
    Unit* b = world->unit(*space, 23, 2, false, BATTLESHIP);
    Unit* inf = world->unit(*planet, at(4, 4), 4, true, INFANTRY);
    ASSERT_TRUE(a && b && inf);
    EXPECT_EQ(a->id, 40);
    EXPECT_EQ(b->id, 41);
    // Serials do not run through all units as ids do: the two battleships of race 2 get 1 and 2,
    // while the infantry of race 4, made third, starts at 1 again.
    EXPECT_EQ(a->serial, 1);
    EXPECT_EQ(b->serial, 2);
    EXPECT_EQ(inf->serial, 1);
    // The owner is a player number, not a race: race 2 is player 0 and race 4 is player 1.
    EXPECT_EQ(a->owner, 0);
    EXPECT_EQ(inf->owner, 1);
    // A battleship belongs to no planet, shown as -1. A unit made on a planet gets that planet's
    // number, here 0.
    EXPECT_EQ(a->home_planet, -1);
    EXPECT_EQ(inf->home_planet, 0);
    EXPECT_EQ(inf->strength, 10);
    EXPECT_EQ(inf->experience, 1);
    EXPECT_EQ(inf->fuel, inf->type->max_fuel);
    EXPECT_EQ(inf->ammo, inf->type->max_ammo);
    // A new unit may not move in its first turn.
    EXPECT_EQ(inf->moves_used, inf->type->movement);
    // Ready means spent: the unit carries the done flag and has used all its movement, so tests
    // that want to see a change in either clear both first.
    EXPECT_TRUE(inf->unit_flags & UF_DONE);
    // The array is indexed by race. A new unit is marked as seen by its own race, 4, and not yet
    // by race 2.
    EXPECT_EQ(inf->spotted_by[4], 'X');
    EXPECT_EQ(inf->spotted_by[2], 0);
    for (int32_t p : inf->patrol_plan)
        EXPECT_EQ(p, -1);
    for (int32_t g : inf->goal_hexes)
        EXPECT_EQ(g, -1);
    // Its picture and strength label.
    EXPECT_EQ(cell(*planet, at(4, 4)).front_frame, inf->type->shape);
    // Label frames count from the race's first frame, which stands for strength 1. Strength 10 is
    // therefore the base for race 4 plus 10 - 1.
    EXPECT_EQ(cell(*planet, at(4, 4)).label_frame, strength_digit_base[4] + 10 - 1);
    EXPECT_TRUE(cell(*planet, at(4, 4)).cell_flags & CELL_UNITS_SHOWN);
    // A Merchant belongs to the planet nearest to it.
    Unit* merchant = world->unit(*space, 57, 4, false, SPACE_CLASS_MERCHANT);
    ASSERT_NE(merchant, nullptr);
    // Unlike the battleship, which has -1, the Merchant gets a home although it stands in space,
    // at hex 57, two rows from planet 0 at 55.
    EXPECT_EQ(merchant->home_planet, 0);
    EXPECT_EQ(cell(*space, 57).front_shape, get_shape(MERCHANT_SHAPES));
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, UnitsThatCannotStandThereAreRefusedAndChangeNothing) {
    // This infantry fills the lower slot of (4, 4). It causes two of the refusals below: a second
    // infantry there, and a complex at (3, 4) whose footprint reaches (4, 4).
    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    ASSERT_NE(inf, nullptr);
    const int infantry_2 = world->type_index(2, true, INFANTRY);
    const int fighter_2 = world->type_index(2, true, FIGHTER);
    const int complex_2 = world->type_index(2, true, GROUND_CLASS_MILITARY_COMPLEX);
    // Each case breaks one condition and expects exactly one report. The unknown type is
    // unit_type_count, one past the last valid index. Race 5 has unit types but no player in this
    // world, which is refused separately from a bad type.
    const struct {
        const char* what;
        MapRecord* map;
        int hex;
        int type;
        int code;
    } cases[] = {
        {"hex past the map", planet, planet->last_hex + 1, infantry_2, 3169},
        {"negative hex", planet, -1, infantry_2, 3169},
        {"unknown type", planet, at(2, 2), unit_type_count, 3801},
        {"ground type in space", space, 22, infantry_2, 3800},
        {"space type on a planet", planet, at(2, 2), world->type_index(2, false, BATTLESHIP), 3801},
        {"lower slot taken", planet, at(4, 4), infantry_2, 253},
        {"military complex at the right edge", planet, at(8, 4), complex_2, 85},
        {"military complex over a taken neighbour", planet, at(3, 4), complex_2, 86},
        {"race without a player", planet, at(2, 2), world->type_index(5, true, INFANTRY), 242},
    };
    ASSERT_NE(world->unit(*planet, at(4, 5), 2, true, FIGHTER), nullptr);
    // Fills the upper slot of (4, 4) as well, so the second fighter tried after the loop is
    // refused with 252, where the lower slot gives 253.
    ASSERT_NE(world->unit(*planet, at(4, 4), 2, true, FIGHTER), nullptr);
    // The id counter and a copy of every planet cell are taken after the last successful creation,
    // so any difference later comes from a refused one.
    const int next_id = game_state.next_unit_id;
    std::vector<tactical_hex> cells(planet->view->cells, planet->view->cells + planet->view->cell_count);
    for (const auto& c : cases) {
        // Cleared for each case, because the comparison covers all reports since the last clear.
        reports.clear();
        EXPECT_EQ(create_unit(c.map, c.hex, c.type), nullptr) << c.what;
        EXPECT_TRUE(reports.were({c.code})) << c.what;
    }
    reports.clear();
    EXPECT_EQ(create_unit(planet, at(4, 4), fighter_2), nullptr);
    EXPECT_TRUE(reports.were({252}));
    // A refusal must not use up an id: the checks come before the number is handed out.
    EXPECT_EQ(game_state.next_unit_id, next_id);
    for (int i = 0; i < planet->view->cell_count; ++i)
        EXPECT_EQ(std::memcmp(&cells[static_cast<size_t>(i)], &planet->view->cells[i], sizeof(tactical_hex)), 0) << i;
    reports.clear();
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, SkimmerAndGroundUnitShareAHexByTheStackingRule) {
    const int h = at(4, 4);
    // The front unit follows the flag alone; the order of creation changes nothing. The four cases
    // pair both flag values with both orders, and skimmer_in_front equals skimmers_in_front in
    // each.
    const struct {
        bool skimmers_in_front;
        bool skimmer_first;
        bool skimmer_in_front;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skimmers_in_front << c.skimmer_first);
        // Destroyed before the next builder is constructed, and the maps are fetched again by
        // build(). The flag is set only afterwards, on the new world.
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        build();
        if (c.skimmers_in_front) game_state.flags |= GF_SKIMMERS_IN_FRONT;
        Unit* sk = nullptr;
        Unit* inf = nullptr;
        if (c.skimmer_first) sk = world->unit(*planet, h, 2, true, FIGHTER);
        // The units belong to different races, so the slots are shared by kind and not by owner.
        inf = world->unit(*planet, h, 4, true, INFANTRY);
        if (!c.skimmer_first) sk = world->unit(*planet, h, 2, true, FIGHTER);
        ASSERT_TRUE(sk && inf);
        const Unit* front = c.skimmer_in_front ? sk : inf;
        const Unit* back = c.skimmer_in_front ? inf : sk;
        EXPECT_TRUE(front->unit_flags & UF_FRONT);
        EXPECT_FALSE(back->unit_flags & UF_FRONT);
        // Three places record who is in front: the flag on each unit, these two hex flags, of
        // which exactly one may be set, and the front and back pictures of the cell. They have to
        // change together.
        EXPECT_EQ(planet->hexes[h].hex_flags & (HF_LOWER_FRONT | HF_UPPER_FRONT),
                  c.skimmer_in_front ? HF_UPPER_FRONT : HF_LOWER_FRONT);
        EXPECT_EQ(cell(*planet, h).front_frame, front->type->shape);
        EXPECT_EQ(cell(*planet, h).back_frame, back->type->shape);
        EXPECT_TRUE(world_valid());
        // Switching the rule swaps them.
        toggle_stack_display(0);
        EXPECT_TRUE(back->unit_flags & UF_FRONT);
        EXPECT_EQ(cell(*planet, h).front_frame, back->type->shape);
        EXPECT_TRUE(world_valid());
    }
}

TEST_F(Lifecycle, EconomicUnitsAreNeverInFrontAndKeepTheCounters) {
    const int h = at(4, 4);
    Unit* dome = world->unit(*planet, h, 2, true, BIODOME);
    ASSERT_NE(dome, nullptr);
    EXPECT_FALSE(dome->unit_flags & UF_FRONT);
    // The upper slot is marked as the front one although nothing is in it yet. The dome is drawn
    // as the cell's overlay instead, so the front picture stays empty.
    EXPECT_EQ(planet->hexes[h].hex_flags & (HF_LOWER_FRONT | HF_UPPER_FRONT), HF_UPPER_FRONT);
    EXPECT_EQ(cell(*planet, h).front_frame, NO_FRAME);
    EXPECT_TRUE(cell(*planet, h).cell_flags & CELL_OVERLAY_SHOWN);
    EXPECT_TRUE(cell(*planet, h).cell_flags & CELL_OVERLAY_CYCLING);
    EXPECT_EQ(planet->biodomes, 1);
    // A skimmer added above it is in front.
    Unit* sk = world->unit(*planet, h, 2, true, FIGHTER);
    ASSERT_NE(sk, nullptr);
    // The hex was already marked upper front, so the skimmer takes the front even without the
    // skimmers-in-front rule.
    EXPECT_TRUE(sk->unit_flags & UF_FRONT);
    ASSERT_NE(world->unit(*planet, at(6, 3), 2, true, MINE), nullptr);
    Unit* tech = world->unit(*planet, at(6, 5), 2, true, TECH_FACILITY);
    ASSERT_NE(tech, nullptr);
    EXPECT_EQ(planet->mines, 1);
    // A tech facility is counted twice, on its planet and with its owner, race 2 being player 0.
    // Both counts have to go down when it is removed.
    EXPECT_EQ(planet->tech_count, 1);
    EXPECT_EQ(players[0].tech_facilities, 1);
    EXPECT_TRUE(world_valid());
    // One unit is disbanded and the other lost: the counters go down either way.
    kill_unit(tech, 1);
    kill_unit(dome, 0);
    EXPECT_EQ(planet->tech_count, 0);
    EXPECT_EQ(players[0].tech_facilities, 0);
    EXPECT_EQ(planet->biodomes, 0);
    EXPECT_EQ(cell(*planet, h).overlay_frame, NO_FRAME);
    EXPECT_TRUE(world_valid());
    // A counter that would go below zero is reported and stays at zero.
    Unit* mine = planet->hexes[at(6, 3)].lower_unit;
    // Spoils the counter by hand, so that removing the mine would take it from 0 to -1.
    planet->mines = 0;
    reports.clear();
    kill_unit(mine, 1);
    EXPECT_EQ(planet->mines, 0);
    EXPECT_TRUE(reports.were({316}));
}

TEST_F(Lifecycle, MilitaryComplexOccupiesItsRightHandNeighbours) {
    const int anchor = at(3, 4);
    Unit* mc = world->unit(*planet, anchor, 2, true, GROUND_CLASS_MILITARY_COMPLEX);
    ASSERT_NE(mc, nullptr);
    // With the anchor at (3, 4), hex 31, the other two are hexes 39 and 40, both in the next
    // column.
    const int extra[2] = {at(4, 3), at(4, 4)};
    for (int x : extra) {
        // All three lower slots point at the same unit record; there are no extra records for the
        // covered hexes.
        EXPECT_EQ(planet->hexes[x].lower_unit, mc);
        EXPECT_TRUE(cell(*planet, x).cell_flags & CELL_OVERLAY_SHOWN);
    }
    // Overlay frames 32, 36, 40 at the start of their cycles.
    const int frames[3] = {cell(*planet, anchor).overlay_frame, cell(*planet, extra[0]).overlay_frame,
                           cell(*planet, extra[1]).overlay_frame};
    for (int k = 0; k < 3; ++k) {
        // Each of the three cells keeps its own phase in its flags, and the frame has to match it:
        // a cell with base 36 and phase 2 shows frame 38. Reading the phase keeps the test
        // independent of where the cycle starts.
        const int phase = static_cast<int>(
            (cell(*planet, k == 0 ? anchor : extra[k - 1]).cell_flags & CELL_CYCLE_PHASE) >> CELL_CYCLE_PHASE_SHIFT);
        EXPECT_EQ(frames[k], COMPLEX_OVERLAY_FRAMES[k] + phase);
    }
    EXPECT_EQ(planet->military_complexes, 1);
    // Walks the planet's unit list to prove the complex is linked once, though three hexes name
    // it. A second link would make the count 2.
    int listed = 0;
    for (Unit* u = planet->units; u; u = u->next_on_map)
        listed += u == mc;
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(world_valid());
    kill_unit(mc, 0);
    // One kill has to empty the anchor and both covered hexes; a slot left behind would point at a
    // dead record.
    for (int x : {anchor, extra[0], extra[1]}) {
        EXPECT_EQ(planet->hexes[x].lower_unit, nullptr);
        EXPECT_EQ(cell(*planet, x).overlay_frame, NO_FRAME);
    }
    EXPECT_EQ(planet->military_complexes, 0);
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, LoadingEndsTheMoveAndUnloadingGivesItBack) {
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* enemy = world->unit(*planet, at(6, 6), 4, true, INFANTRY);
    ASSERT_TRUE(tr && inf && enemy);
    // Two races on the planet: a ground war runs there.
    recompute_planet_war_state(planet);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, 4);
    std::vector<std::pair<Unit*, int>> supplied;
    // The lambda captures nothing and reaches the local vector through this static pointer, which
    // is aimed anew each time the test runs.
    static std::vector<std::pair<Unit*, int>>* supply_calls;
    supply_calls = &supplied;
    rules.supply = [](Unit* u, int value, int silent) {
        // Packs both numbers into one: value 1 with silent 1 gives 1 * 10 + 1 = 11, the single
        // call expected from loading.
        supply_calls->push_back({u, value * 10 + silent});
        return 1;
    };
    // New units start done and with their movement spent. Both are cleared here, otherwise the
    // checks after loading would hold even if loading did nothing.
    inf->unit_flags &= ~UF_DONE;
    inf->moves_used = 0;
    // Goals of the computer player: hexes of the planet it leaves, one of them beyond the end of
    // a smaller planet it may be set down on.
    inf->goal_hexes[0] = at(7, 7);
    inf->goal_hexes[1] = planet->last_hex;
    load_unit_into_transport(inf, tr);
    EXPECT_EQ(supplied, (std::vector<std::pair<Unit*, int>>{{inf, 11}}));
    EXPECT_EQ(inf->carrier, tr);
    // A carried unit stands on no map: it has no hex and no map, and is reached through its
    // carrier.
    EXPECT_EQ(inf->hex, -1);
    EXPECT_EQ(inf->map, nullptr);
    EXPECT_TRUE(inf->unit_flags & UF_DONE);
    EXPECT_EQ(inf->moves_used, inf->type->movement);
    EXPECT_EQ(game_query.cargo_count(tr), 1);
    EXPECT_EQ(cell_badge(space->view, 44), 1);
    // Race 2 has left: the war is over.
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, -1);
    EXPECT_FALSE(cell(*space, 55).cell_flags & CELL_DAMAGE_MARK);
    EXPECT_TRUE(world_valid());
    // The same unit is set down on another hex, and its goals are wiped to -1: hex numbers mean
    // something only on the map they were chosen for.
    unload_unit_onto_hex(planet, at(5, 5), inf, tr);
    EXPECT_EQ(std::vector<int32_t>(std::begin(inf->goal_hexes), std::end(inf->goal_hexes)),
              std::vector<int32_t>(std::size(inf->goal_hexes), -1));
    EXPECT_EQ(inf->moves_used, 0);
    EXPECT_FALSE(inf->unit_flags & UF_DONE);
    EXPECT_EQ(inf->hex, at(5, 5));
    // The badge on the transport's space cell follows its cargo, 1 with the infantry aboard and 0
    // after it has left.
    EXPECT_EQ(cell_badge(space->view, 44), 0);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_TRUE(cell(*space, 55).cell_flags & CELL_DAMAGE_MARK);
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, TransportOperationsRefuseWhatWouldBreakTheChains) {
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    Unit* other = world->unit(*space, 45, 2, false, TRANSPORT);
    Unit* bb = world->unit(*space, 46, 2, false, BATTLESHIP);
    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* blocker = world->unit(*planet, at(5, 5), 2, true, INFANTRY);
    ASSERT_TRUE(tr && other && bb && inf && blocker);
    // The order matters: the first five calls need the infantry on the planet or make it carried,
    // and the later ones need it aboard tr. Hex 999 lies beyond the planet's 90 hexes. A unit that
    // is not carried and one carried by another transport give the same code, 194.
    const struct {
        const char* what;
        std::function<void()> call;
        int code;
    } cases[] = {
        {"load into a battleship", [&] { load_unit_into_transport(inf, bb); }, 197},
        {"load a space unit", [&] { load_unit_into_transport(bb, tr); }, 198},
        {"load nothing", [&] { load_unit_into_transport(nullptr, tr); }, 586},
        {"unload what is not carried", [&] { unload_unit_onto_hex(planet, at(6, 6), inf, tr); }, 194},
        {"unload onto a taken slot", [&] { unload_unit_onto_hex(planet, at(5, 5), inf, tr); }, 253},
        {"unload from the wrong transport", [&] { unload_unit_onto_hex(planet, at(6, 6), inf, other); }, 194},
        {"unload off the map", [&] { unload_unit_onto_hex(planet, 999, inf, tr); }, 195},
        {"unload into space", [&] { unload_unit_onto_hex(space, 30, inf, tr); }, 3765},
        {"load a carried unit again", [&] { load_unit_into_transport(inf, other); }, 198},
    };
    for (const auto& c : cases) {
        // Puts the infantry aboard just before the first case that needs it carried. The case is
        // found by its text, so renaming it in the table means changing it here too. Loading comes
        // before the clear, so its own reports would not be counted.
        if (std::string(c.what) == "unload onto a taken slot") load_unit_into_transport(inf, tr);
        reports.clear();
        c.call();
        EXPECT_TRUE(reports.were({c.code})) << c.what;
        // A refused call must leave the chains and slots as they were, which matters doubly here
        // because the next case goes on with the same units.
        EXPECT_TRUE(world_valid()) << c.what;
    }
}

TEST_F(Lifecycle, KillingATransportKillsItsCargoAndCountsEachLoss) {
    static std::vector<std::string>* calls;
    std::vector<std::string> log;
    calls = &log;
    // The three functions write to one log, so the test checks the order between the different
    // calls as well as their arguments.
    rules.loss = [](int race, int shape, int econ, int ground) {
        calls->push_back("loss " + std::to_string(race) + " " + std::to_string(shape) + " " + std::to_string(econ) +
                         " " + std::to_string(ground));
    };
    // The shape is left unnamed because the loss entry just before it already records it.
    rules.rp_loss = [](int race, int, int ground, int cost) {
        calls->push_back("rp " + std::to_string(race) + " " + std::to_string(ground) + " " + std::to_string(cost));
    };
    rules.eliminated = [](char*, int) {
        calls->push_back("eliminated?");
        return 0;
    };
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    Unit* a = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* b = world->unit(*planet, at(5, 5), 2, true, FIGHTER);
    ASSERT_TRUE(tr && a && b);
    // The loading order decides the order of death: the infantry goes in first and the fighter
    // second, so the fighter (shape 25) dies first, then the infantry (shape 5), then the
    // transport itself (shape 8).
    load_unit_into_transport(a, tr);
    load_unit_into_transport(b, tr);
    // The pointers are kept because dead records stay readable: they go to a free list for later
    // units, and their cleared magic and dead hex tell them apart from live ones.
    Unit* records[3] = {tr, a, b};
    kill_unit(tr, 0);
    // The cargo first, newest first, each with its statistics and elimination check.
    EXPECT_EQ(log, (std::vector<std::string>{"loss 2 25 0 1", "rp 2 1 100", "eliminated?", "loss 2 5 0 1", "rp 2 1 100",
                                             "eliminated?", "loss 2 8 0 0", "rp 2 0 100", "eliminated?"}));
    for (Unit* r : records) {
        EXPECT_EQ(r->magic, 0u);
        EXPECT_EQ(r->hex, DEAD_UNIT_HEX);
        EXPECT_TRUE(r->unit_flags & UF_DEAD);
    }
    // All three units belonged to player 0, and the carried ones have to leave the owner's list as
    // well as the transport.
    EXPECT_EQ(players[0].units, nullptr);
    EXPECT_EQ(cell(*space, 44).front_frame, NO_FRAME);
    EXPECT_TRUE(world_valid());
    // Disbanding counts no losses and checks no elimination.
    log.clear();
    Unit* c = world->unit(*space, 44, 2, false, TRANSPORT);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c == tr || c == a || c == b); // a record from the free list
    kill_unit(c, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(Lifecycle, KilledRecordsGiveBackTheirNamesAndClearTheSelection) {
    Unit* u = world->unit(*space, 22, 2, false, BATTLESHIP);
    ASSERT_NE(u, nullptr);
    u->name = copy_text("Resolute");
    game_state.selected_unit = u;
    // Measured after the name was allocated, so the difference is what the kill releases: the 8
    // letters of the name and the terminating zero, 9 bytes.
    const int64_t heap = heap_total;
    kill_unit(u, 0);
    EXPECT_EQ(u->name, nullptr);
    EXPECT_EQ(heap_total, heap - static_cast<int64_t>(sizeof "Resolute"));
    // The selection pointed at the killed record and is emptied, since that record may soon serve
    // another unit.
    EXPECT_EQ(game_state.selected_unit, nullptr);
    // A second kill of the dead record is refused.
    reports.clear();
    kill_unit(u, 0);
    EXPECT_TRUE(reports.were({378}));
    kill_unit(nullptr, 0);
    // The list was not cleared after the first refusal, so it now holds both codes: 378 for the
    // dead record, then 377 for the null pointer.
    EXPECT_TRUE(reports.were({378, 377}));
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, EliminationLeavesItsMessagePending) {
    PopupSM popup;
    popup_sm = &popup;
    // Plays the rules' part: it writes the message into the caller's buffer, within its size, and
    // returns 1 to have it shown.
    rules.eliminated = [](char* buffer, int size) {
        std::snprintf(buffer, static_cast<size_t>(size), "The %s have been eliminated", "Hressa");
        return 1;
    };
    Unit* u = world->unit(*planet, at(4, 4), 4, true, INFANTRY);
    ASSERT_NE(u, nullptr);
    kill_unit(u, 0);
    EXPECT_EQ(pending_popup, &popup);
    EXPECT_STREQ(popup.message, "The Hressa have been eliminated");
    // An action of -1 and an icon race of -1 mean a plain message: nothing follows its closing and
    // no race's emblem is set.
    EXPECT_EQ(popup.action, -1);
    EXPECT_EQ(popup.icon_race, -1);
    // The popup is a local object, so both global pointers are cleared before it goes out of
    // scope.
    popup_sm = nullptr;
    pending_popup = nullptr;
}

TEST_F(Lifecycle, LastInvaderLostEndsTheInvasion) {
    PopupSM popup;
    popup_sm = &popup;
    static int failed_calls;
    failed_calls = 0;
    static MapRecord* failed_on;
    failed_on = nullptr;
    rules.failed = [](MapRecord* where) {
        ++failed_calls;
        failed_on = where;
    };
    static int over_calls;
    over_calls = 0;
    static MapRecord* over_on;
    over_on = nullptr;
    rules.invasion_over = [](MapRecord* where, int count) {
        // Adds the count to the number of calls, so a total of 1 proves one call with a count of
        // 0; a count of 1 would already give 2.
        over_calls += 1 + count;
        over_on = where;
        return 0;
    };
    // Two invaders, so that the first loss leaves one behind and the second leaves none: the two
    // losses take different paths.
    Unit* a = world->unit(*planet, at(4, 4), 4, true, INFANTRY);
    Unit* b = world->unit(*planet, at(5, 5), 4, true, INFANTRY);
    ASSERT_NE(world->unit(*planet, at(7, 2), 2, true, INFANTRY), nullptr);
    ASSERT_TRUE(a && b);
    recompute_planet_war_state(planet);
    ASSERT_EQ(planet->invader_race, 4);
    // The invader moves (player 1, a human here): its first loss only checks the invasion.
    planet->turn_position = 1;
    kill_unit(a, 0);
    EXPECT_EQ(over_calls, 1);
    EXPECT_EQ(over_on, planet) << "the check is made on the planet where the unit died";
    EXPECT_EQ(pending_popup, nullptr);
    // Its last unit: the failure is shown to the human and waits for the popup.
    kill_unit(b, 0);
    // This time the failure is not carried out: failed_calls stays 0, and the popup holds the
    // action and the planet needed to do it when it is closed.
    EXPECT_EQ(pending_popup, &popup);
    EXPECT_STREQ(popup.message, "The invasion of Planet 0 has failed!");
    EXPECT_EQ(popup.icon_race, 4);
    EXPECT_EQ(popup.action, POPUP_INVASION_FAILED);
    EXPECT_EQ(popup.action_planet, planet) << "closing the box ends the war where the invader died";
    EXPECT_EQ(failed_calls, 0);
    pending_popup = nullptr;
    // The defender moving, a computer player: the invasion fails at once.
    Unit* c = world->unit(*planet, at(5, 5), 4, true, INFANTRY);
    ASSERT_NE(c, nullptr);
    // The invader race is worked out again for the new unit, so the next kill counts as the loss
    // of the last invader.
    recompute_planet_war_state(planet);
    planet->turn_position = 0;
    players[0].human = 0;
    popup_sm = nullptr; // the auto-closing box itself is the screens' business
    kill_unit(c, 0);
    EXPECT_EQ(failed_calls, 1);
    EXPECT_EQ(failed_on, planet);
    // The invader at this machine with no message box to wait for: it ends at once as well.
    Unit* d = world->unit(*planet, at(5, 5), 4, true, INFANTRY);
    ASSERT_NE(d, nullptr);
    recompute_planet_war_state(planet);
    planet->turn_position = 1;
    kill_unit(d, 0);
    EXPECT_EQ(failed_calls, 2);
    EXPECT_EQ(pending_popup, nullptr);
    rules_slot.install(nullptr);
}

// In a network game every other machine ends an invasion as it replays the attack that killed the
// invader's last unit, and plays on from there. The machine whose player made that attack ends it at
// once too: its player's message waits for its reader (an earlier message keeps its place, and this
// one follows its OK), but the war's end does not wait for that OK, however late it comes. At one
// machine the box's OK still ends the war.
TEST_F(Lifecycle, ANetworkInvasionEndsAtOnceOnTheMachineOfTheLastAttackWhileItsBoxWaits) {
    PopupSM popup;
    popup_sm = &popup;
    static std::vector<MapRecord*> failed_on;
    failed_on.clear();
    rules.failed = [](MapRecord* where) { failed_on.push_back(where); };
    // Tells the lifecycle that this machine's player is number 0, the defender, who also makes the
    // attack in every case below.
    struct LocalNet : NetPort {
        int mpp_local_player() override { return 0; }
    } local_net;
    // Declared after local_net, so it is destroyed first, while the port it refers to still
    // exists.
    const test::InstalledPort local_net_installed(net_slot, &local_net);
    ASSERT_NE(world->unit(*planet, at(7, 2), 2, true, INFANTRY), nullptr) << "the defender's own unit";
    struct Case {
        const char* what;
        bool network;
        const char* waiting; // a message already waiting for its reader in the box, or null
    };
    for (const Case& c : {Case{"at one machine", false, nullptr}, Case{"in a network game", true, nullptr},
                          Case{"in a network game, a message waiting", true, "The Hressa have been destroyed!"}}) {
        SCOPED_TRACE(c.what);
        failed_on.clear();
        pending_popup = nullptr;
        // Gives each case a fresh popup, so no action, icon or held message of the case before can
        // pass for a result of this one.
        popup = PopupSM{};
        popup_sm = &popup;
        if (c.network)
            game_state.flags |= GF_NETWORK;
        else
            game_state.flags &= ~GF_NETWORK;
        // Queued before the kill, so the box is already taken when the invasion's message arrives.
        if (c.waiting) queue_message_popup(c.waiting);
        // The defender (player 0, race 2, this machine's player) kills the invader's last unit.
        Unit* last = world->unit(*planet, at(5, 5), 4, true, INFANTRY);
        ASSERT_NE(last, nullptr);
        // The world is shared by the three cases and the fake does not really end a war, so the
        // state is worked out again after each new invader.
        recompute_planet_war_state(planet);
        ASSERT_EQ(planet->invader_race, 4);
        planet->turn_position = 0;
        ASSERT_EQ(game_query.whose_turn(planet), 0);
        kill_unit(last, 0);
        EXPECT_EQ(pending_popup, &popup) << "the message waits for its reader";
        EXPECT_TRUE(popup.waits_for_reader());
        const std::string told = "The defense of Planet 0 is successful";
        if (!c.network) {
            EXPECT_EQ(popup.message, told);
            EXPECT_EQ(popup.action, POPUP_INVASION_FAILED);
            EXPECT_TRUE(failed_on.empty()) << "at one machine the box's OK ends the war";
            // Closing the box runs the action it holds, so the fake is called once, with the
            // planet that was stored in the popup.
            popup.popup_close();
            EXPECT_EQ(failed_on, std::vector<MapRecord*>{planet});
            continue;
        }
        // Comparing the whole list also catches a second call: it has to hold the planet exactly
        // once, and that before any box was closed.
        EXPECT_EQ(failed_on, std::vector<MapRecord*>{planet}) << "the war did not end with the attack";
        EXPECT_NE(popup.action, POPUP_INVASION_FAILED) << "the box's OK would end the war a second time";
        if (c.waiting) {
            EXPECT_STREQ(popup.message, c.waiting);
            // The earlier message stays in the box and the invasion's text is held behind it.
            EXPECT_EQ(popup.held_messages, std::vector<std::string>{told});
        } else {
            EXPECT_EQ(popup.message, told);
            EXPECT_EQ(popup.icon_race, 2) << "the defender's emblem";
        }
    }
    game_state.flags &= ~GF_NETWORK;
    popup_sm = nullptr;
    pending_popup = nullptr;
    rules_slot.install(nullptr);
}

TEST_F(Lifecycle, StartTechLevelReplacesTypesWhileAWorldIsBuilt) {
    // Race 0 has ground class 5 only at level 1, and class 6 only at level 4.
    std::vector<UnitType> types;
    for (const UnitType& t : test::sample_unit_types()) {
        // Drops race 0's infantry above level 1 and its whole class 6; the types of all other
        // races stay as they were.
        if (t.race == 0 && t.ground && ((t.unit_class == INFANTRY && t.tech_level > 1) || t.unit_class == 6)) continue;
        types.push_back(t);
    }
    UnitType level4 = types.front();
    // Starts from a default record, so each field not set below has its default value and nothing
    // comes from the type copied above.
    level4 = UnitType{};
    level4.race = 0;
    level4.unit_class = 6;
    level4.tech_level = 4;
    level4.ground = 1;
    level4.shape = 7;
    level4.movement = 4;
    level4.max_fuel = 9;
    level4.max_ammo = 3;
    types.push_back(level4);
    // Installed before the units are made, because create_unit takes an index into this table and
    // type_index_of has to find the added type.
    test::install_unit_types_for_test(types);
    world->player(0);
    // The start levels apply only while this flag is set: ground units aim for level 3 and space
    // units for level 2.
    game_state.flags |= GF_BUILDING_WORLD;
    game_state.random_war = 1;
    game_state.war_setup.ground_start_tech = 3;
    game_state.war_setup.space_start_tech = 2;
    game_state.war_setup.starting_exp = 3;
    // The unit is asked for at level 1 and the start level is 3, but race 0 has this class only at
    // level 1, so it stays. The same goes for class 6, which exists only at level 4.
    Unit* inf = world->unit(*planet, at(2, 2), 0, true, INFANTRY, 1);
    Unit* heavy = create_unit(planet, at(2, 3), type_index_of(true, 0, 6, 4));
    Unit* fighter = world->unit(*planet, at(2, 2), 0, true, FIGHTER, 1);
    Unit* bb = world->unit(*space, 22, 0, false, BATTLESHIP, 3);
    ASSERT_TRUE(inf && heavy && fighter && bb);
    EXPECT_EQ(inf->type->tech_level, 1);
    EXPECT_EQ(heavy->type->tech_level, 4);
    // Replacement works in both directions: the fighter asked for at level 1 is raised to the
    // ground level, 3, and the battleship asked for at level 3 is lowered to the space level, 2.
    EXPECT_EQ(fighter->type->tech_level, 3);
    EXPECT_EQ(bb->type->tech_level, 2);
    // Fuel has to come from the replacing type, not from the one first asked for.
    EXPECT_EQ(fighter->fuel, fighter->type->max_fuel);
    EXPECT_EQ(inf->experience, 3);
    // Outside world building the type stays; a battle takes its scenario's experience.
    game_state.flags &= ~GF_BUILDING_WORLD;
    game_state.random_war = 0;
    init_scenario_table();
    game_state.scenario_index = 0;
    // The same request as before, a level 3 battleship, with the space start level still at 2:
    // without the building flag it keeps level 3.
    Unit* later = world->unit(*space, 23, 0, false, BATTLESHIP, 3);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->type->tech_level, 3);
    // Experience never starts below 1, even if the scenario's value is 0.
    EXPECT_EQ(later->experience, std::max(1, scenario_table[0].start_exp));
}

TEST_F(Lifecycle, SpaceDocksCountWithThePlanetNextToThem) {
    Unit* dock = world->unit(*space, 56, 2, false, SPACE_CLASS_SPACE_DOCK);
    ASSERT_NE(dock, nullptr);
    // The dock stands at 56, right beside the planet at 55, and raises that planet's counter
    // although it is on the space map.
    EXPECT_EQ(planet->space_docks, 1);
    EXPECT_FALSE(cell(*space, 56).cell_flags & CELL_OVERLAY_SHOWN);
    // Shown where its viewer explored the hex.
    update_space_dock_marker(56, 4);
    EXPECT_FALSE(cell(*space, 56).cell_flags & CELL_OVERLAY_SHOWN);
    world->explore_all(4);
    update_space_dock_marker(56, 4);
    EXPECT_TRUE(cell(*space, 56).cell_flags & CELL_OVERLAY_SHOWN);
    EXPECT_TRUE(cell(*space, 56).cell_flags & CELL_OVERLAY_CYCLING);
    EXPECT_TRUE(world_valid());
    kill_unit(dock, 1);
    EXPECT_EQ(planet->space_docks, 0);
    EXPECT_TRUE(world_valid());
    // A dock with no planet beside it has nothing to count with.
    reports.clear();
    // Hex 2 is in column 0, far from the planet. The dock is still created; the missing planet is
    // only reported.
    EXPECT_NE(world->unit(*space, 2, 2, false, SPACE_CLASS_SPACE_DOCK), nullptr);
    EXPECT_TRUE(reports.were({326}));
}

// A dock's marker is shown again at every reveal of its hex: it goes on cycling from the frame it
// shows, so that what a save writes of the view does not depend on how often the hex was revealed.
TEST_F(Lifecycle, ASpaceDocksMarkerShownAgainKeepsItsPicture) {
    ASSERT_NE(world->unit(*space, 56, 2, false, SPACE_CLASS_SPACE_DOCK), nullptr);
    world->explore_all(4);
    update_space_dock_marker(56, 4);
    ASSERT_TRUE(cell(*space, 56).cell_flags & CELL_OVERLAY_CYCLING);
    for (int shown = 0; shown < 8; ++shown) {
        // A copy on purpose: cell returns a reference to the live cell, and comparing that with
        // itself would always succeed.
        const tactical_hex before = cell(*space, 56);
        update_space_dock_marker(56, 4);
        // Refers to the live cell after the call. The flags carry the cycle phase, so comparing
        // them as a whole also catches a phase that moved while the frame stayed the same.
        const tactical_hex& after = cell(*space, 56);
        EXPECT_EQ(after.overlay_frame, before.overlay_frame) << shown;
        EXPECT_EQ(after.cell_flags, before.cell_flags) << shown;
    }
}

TEST_F(Lifecycle, CitiesJoinTheirPlanetAndTheirRacesPlayer) {
    planet->hexes[at(3, 3)].hex_flags |= HF_CITY;
    City* c = create_city(planet, at(3, 3), 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(planet->cities, c);
    // A city is linked in two lists, its planet's and its player's. Race 4 is player 1.
    EXPECT_EQ(players[1].cities, c);
    EXPECT_EQ(hex_city(planet->hexes[at(3, 3)]), c);
    EXPECT_EQ(c->view, planet->view);
    EXPECT_EQ(c->name, nullptr);
    EXPECT_EQ(create_city(planet, at(3, 4), 6), nullptr); // race 6 has no player
    // One past the last hex is refused with the same code as a race without a player, so the two
    // refusals together leave 5 twice.
    EXPECT_EQ(create_city(planet, planet->last_hex + 1, 4), nullptr);
    EXPECT_TRUE(reports.were({5, 5}));
    EXPECT_TRUE(world_valid());
}

// Unit pictures, economic overlays and labels come from files bound when the world was built: with
// the shape files gone afterwards, creating, stacking, loading, unloading, labelling and removing
// units still draws every picture, and the shape cache loads nothing.
TEST_F(Lifecycle, UnitChangesReadNoShapeFile) {
    // Taken before any unit is made, so that a single picture loaded later by the calls below
    // would raise the count.
    const int cached = shape_cache_count;
    std::filesystem::remove_all(folder.path() + "/shapes");
    // Makes sure the files are really gone; otherwise a late load would succeed and the test would
    // prove nothing.
    ASSERT_FALSE(folder.exists("shapes/gndunt1.shp"));
    const UnitShapeFiles& bound = unit_shapes();
    ASSERT_TRUE(bound.ground && bound.space && bound.merchant && bound.econ && bound.strength && bound.tech);

    Unit* inf = world->unit(*planet, at(4, 4), 2, true, INFANTRY);
    Unit* sk = world->unit(*planet, at(4, 4), 2, true, FIGHTER);
    Unit* mine = world->unit(*planet, at(6, 6), 2, true, MINE);
    Unit* complex = world->unit(*planet, at(2, 6), 2, true, GROUND_CLASS_MILITARY_COMPLEX);
    Unit* bb = world->unit(*space, 23, 2, false, BATTLESHIP);
    Unit* merchant = world->unit(*space, 24, 2, false, SPACE_CLASS_MERCHANT);
    Unit* tr = world->unit(*space, 44, 2, false, TRANSPORT);
    ASSERT_TRUE(inf && sk && mine && complex && bb && merchant && tr);
    const tactical_hex& stack = cell(*planet, at(4, 4));
    EXPECT_EQ(stack.front_shape, bound.ground);
    EXPECT_EQ(stack.back_shape, bound.ground);
    EXPECT_EQ(cell(*planet, at(6, 6)).overlay_shape, bound.econ);
    EXPECT_EQ(cell(*planet, at(2, 6)).overlay_shape, bound.econ);
    EXPECT_EQ(cell(*space, 23).front_shape, bound.space);
    EXPECT_EQ(cell(*space, 24).front_shape, bound.merchant);

    // Both ways of changing the front are used while the two units share the hex, before the
    // infantry is loaded away.
    swap_front_unit(planet, inf, sk);
    toggle_stack_display(0);
    load_unit_into_transport(inf, tr);
    unload_unit_onto_hex(planet, at(5, 5), inf, tr);
    EXPECT_EQ(cell(*planet, at(5, 5)).front_shape, bound.ground);
    draw_unit_label(inf, 3);
    EXPECT_NE(cell(*planet, at(5, 5)).label_frame, NO_FRAME);
    EXPECT_EQ(planet->view->label_shape, bound.strength);
    // The flag switches labels from strength to tech level, so the next drawing needs the other
    // pair of label files, which must be bound already.
    game_state.flags |= GF_SHOW_TECH_LEVELS;
    draw_unit_label(inf, -1);
    EXPECT_NE(cell(*planet, at(5, 5)).label_frame, NO_FRAME);
    EXPECT_EQ(planet->view->label_blink_shape, bound.tech_blink);
    game_state.flags &= ~GF_SHOW_TECH_LEVELS;
    kill_unit(sk, 0);
    kill_unit(bb, 1);

    EXPECT_EQ(shape_cache_count, cached);
    // The count alone would miss a load that was tried and failed, so the reports are searched for
    // that as well.
    EXPECT_FALSE(reports.saw(461)) << "a shape file was asked for after the world was built";
    EXPECT_TRUE(world_valid());
}

TEST_F(Lifecycle, SmallUtilities) {
    EXPECT_STREQ(map_name(space->view), "Space");
    EXPECT_STREQ(map_name(planet->view), "Planet 0");
    EXPECT_STREQ(map_name(nullptr), "Unknown");
    ASSERT_NE(world->unit(*planet, at(2, 2), 2, true, 15), nullptr);
    ASSERT_NE(world->unit(*planet, at(2, 4), 2, true, MINE), nullptr);
    ASSERT_NE(world->unit(*planet, at(2, 5), 2, true, 19), nullptr);
    ASSERT_NE(world->unit(*planet, at(2, 6), 4, true, 20), nullptr);
    ASSERT_NE(world->unit(*planet, at(6, 2), 2, true, TECH_FACILITY), nullptr);
    // All start at -1, so a result the function never wrote cannot pass for a zero count.
    int domes = -1, mines = -1, factories = -1, plants = -1, complexes = -1;
    // Only player 0's units count, those of race 2: classes 15, 18 and 19 give the three ones. The
    // class 20 unit belongs to race 4, so plants stays 0, and the tech facility has no counter
    // among these five.
    EXPECT_EQ(count_econ_units_of_race(planet, 0, &domes, &mines, &factories, &plants, &complexes), 0);
    EXPECT_EQ(std::vector<int>({domes, mines, factories, plants, complexes}), std::vector<int>({1, 1, 1, 0, 0}));
    set_all_view_viewports(16, 28, 301, 427);
    EXPECT_EQ(space->view->screen_left, 16);
    // A width of 301 holds 301 / 45 = 6 whole columns; the remaining 31 pixels are dropped by the
    // integer division.
    EXPECT_EQ(planet->view->visible_columns, 301 / 45);
    struct RpLine : MapScreenPort {
        int64_t shown = 0;
        // Keeps the value instead of drawing it, so the test can read what would have been shown.
        void mainscr_set_rp_line(int64_t value, int) override { shown = value; }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    int64_t& rp_shown = screen.shown;
    players[1].prestige = 1234;
    world->show(*planet);
    planet->turn_position = 1;
    show_current_player_rp(1);
    EXPECT_EQ(rp_shown, 1234);
    // With no player on turn the call reports 382, and with no current map 383. Neither is cleared
    // in between, so both are checked together.
    planet->turn_position = -1;
    show_current_player_rp(1);
    current_map = nullptr;
    show_current_player_rp(1);
    EXPECT_TRUE(reports.were({382, 383}));
}

TEST_F(Lifecycle, UnitDumpsReadAsTheLogExpects) {
    Unit* bb = world->unit(*space, 23, 2, false, BATTLESHIP);
    Unit* inf = world->unit(*planet, at(4, 4), 4, true, INFANTRY);
    ASSERT_TRUE(bb && inf);
    FileStream* out = stream_open("dump.txt", "w");
    // The dump functions write to this stream, so the test stops here if it did not open.
    ASSERT_NE(out, nullptr);
    dump_unit(bb, out);
    dump_unit(inf, out);
    dump_unit_type(out, inf->type);
    // Closed before the file is read back, so that everything written has reached it.
    out->close();
    // The place follows each map's own height: 23 is [2,3] with 10 rows and 40 is [4,4] with 9.
    // Space and ground units differ in the spacing after the name and before the line end, and in
    // two labels: Beam and Missiles against Hard Att and Soft Att. The text is compared exactly,
    // spaces and tabs included.
    const std::string expected = std::string("\nName:\t ") + space_model_name(BATTLESHIP) +
                                 " at hex 23 [2,3] \nGround:    0\nRace:      " + race_name(2) +
                                 "\nRange:     1\nAmmo:      5\nBeam:      5\nMissiles:  5\nMovement:  6\n"
                                 "Strength:  10\nDamaged:   0\nDestroyed: 0\n\n" +
                                 "\nName:\t     " + ground_class_name(INFANTRY) +
                                 " at hex 40 [4,4]\nGround:    1\n"
                                 "Race:      " +
                                 race_name(4) +
                                 "\nRange:     1\nAmmo:      5\nHard Att:  5\nSoft Att:  5\nMovement:  6\n"
                                 "Strength:  10\nDamaged:   0\nDestroyed: 0\n\n" +
                                 "Unit Type: GROUND " + race_name(4) + " " + ground_class_name(INFANTRY) + " " +
                                 ground_class_name(INFANTRY) + " (1)\n";
    EXPECT_EQ(folder.read("dump.txt"), expected);
}

TEST_F(Lifecycle, AUnitEnteringAHexSendsTheOtherSlotsUnitToTheBack) {
    const int h = at(4, 4);
    Unit* sk = world->unit(*planet, h, 2, true, FIGHTER);
    Unit* walker = world->unit(*planet, at(6, 6), 2, true, INFANTRY);
    ASSERT_TRUE(sk && walker);
    sk->unit_flags |= UF_MIRRORED;
    // The mover (whose own picture the path mover carries) makes room in front.
    send_occupant_to_back(walker, h);
    EXPECT_FALSE(sk->unit_flags & UF_FRONT);
    EXPECT_EQ(planet->hexes[h].hex_flags & (HF_LOWER_FRONT | HF_UPPER_FRONT), HF_LOWER_FRONT);
    EXPECT_EQ(cell(*planet, h).back_frame, sk->type->shape);
    EXPECT_TRUE(cell(*planet, h).cell_flags & CELL_BACK_MIRRORED);
    EXPECT_TRUE(reports.codes().empty());
    // A skimmer entering above a ground unit in front.
    Unit* flyer = world->unit(*planet, at(2, 2), 2, true, 26);
    ASSERT_NE(flyer, nullptr);
    // The other way round: the flyer will use the upper slot, so the walker in the lower slot goes
    // to the back.
    send_occupant_to_back(flyer, at(6, 6));
    EXPECT_FALSE(walker->unit_flags & UF_FRONT);
    EXPECT_EQ(planet->hexes[at(6, 6)].hex_flags & (HF_LOWER_FRONT | HF_UPPER_FRONT), HF_UPPER_FRONT);
    EXPECT_EQ(cell(*planet, at(6, 6)).back_frame, walker->type->shape);
    // Entering a taken slot is reported; space units only assert their kind.
    send_occupant_to_back(flyer, h);
    EXPECT_TRUE(reports.were({269}));
    reports.clear();
    Unit* bb = world->unit(*space, 22, 2, false, BATTLESHIP);
    ASSERT_NE(bb, nullptr);
    send_occupant_to_back(bb, 23);
    EXPECT_TRUE(reports.codes().empty());
    // Swapping needs one unit in each slot of one hex.
    swap_front_unit(planet, walker, sk);
    EXPECT_TRUE(reports.were({608}));
    reports.clear();
    // With no unit given there is nothing to put in front: the call returns 0 and reports it.
    EXPECT_EQ(put_unit_in_front(planet, at(2, 2), nullptr), 0);
    EXPECT_TRUE(reports.were({3420}));
}

TEST_F(Lifecycle, AWarThatStartsOrEndsTakesNoHoldCountFromAnEarlierOne) {
    Unit* defender = world->unit(*planet, at(7, 2), 2, true, INFANTRY);
    ASSERT_NE(defender, nullptr);
    recompute_planet_war_state(planet);
    ASSERT_FALSE(planet->planet_flags & PF_AT_WAR);
    planet->captured_count = 5; // left over from an earlier war
    Unit* invader = world->unit(*planet, at(4, 4), 4, true, INFANTRY);
    ASSERT_NE(invader, nullptr);
    recompute_planet_war_state(planet);
    ASSERT_TRUE(planet->planet_flags & PF_AT_WAR);
    // The count is cleared when the state changes from peace to war, so the 5 set during peace is
    // gone.
    EXPECT_EQ(planet->captured_count, 0);
    // While the war goes on the count stays; when the invader is gone it starts afresh.
    planet->captured_count = 3;
    // Nothing changed on the planet since the last call. Recomputing an unchanged war must be
    // harmless, since it can happen while the count is still running.
    recompute_planet_war_state(planet);
    EXPECT_EQ(planet->captured_count, 3);
    kill_unit(invader, 1);
    recompute_planet_war_state(planet);
    EXPECT_FALSE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->captured_count, 0);
    EXPECT_TRUE(world_valid());
}
