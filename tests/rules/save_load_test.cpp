// Saved games with the rules installed: a game saved in the middle of a space turn or of a ground
// war loads back at the same turn-control step with the same world, a file whose turn-control
// words are out of range is refused, and resetting the world frees it and the rules' state. With
// every rule installed as the program installs them, the kit's battles and random wars of every
// size save, load and save again to the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "app/ports.h"
#include "rules/rules_engine.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/map_screen_port.h"
#include "shell/map_screen_port.h"
#include "tests/support/world_builder.h"
#include "tests/world/map_fixture.h"
#include "world/city_names.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/planet_owner.h"
#include "world/random.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/save_game.h"
#include "world/validation.h"
#include "world/war_generator.h"

namespace {

uint32_t fixed_clock() {
    return 1234567;
}

class SaveLoadRulesTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        rules_slot.install(&rules_engine());
        save_clock = fixed_clock;
        std::filesystem::create_directories(folder.path() + "/save");
        world->space(12, 10);
        planet = &world->planet(9, 8, 23, 0);
        other = &world->planet(8, 7, 45, 2);
        world->player(0, true);
        world->player(2, false);
        world->city(*planet, 10, 0);
        world->city(*other, 12, 2);
        world->landing_zone(*planet, 30);
        world->landing_zone(*other, 5);
        world->unit(space_map, 3, 0, false, 0);
        world->unit(space_map, 70, 2, false, 0);
        world->unit(*planet, 20, 0, true, 0);
        world->unit(*other, 21, 2, true, 0);
        world->show(space_map);
        game_state.flags &= ~GF_NO_WORLD;
        // The turn limits every world the game builds has, which a load checks.
        game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
        game_state.ground_turn_limit = 10;
        reports.clear();
    }
    void TearDown() override {
        save_clock = nullptr;
        hexset_free(game_state.saved_visibility);
        game_state.saved_visibility = nullptr;
        WorldTest::TearDown();
    }
    static std::vector<uint8_t> image() { return save_game_image("rules", fixed_clock()); }
    static int32_t world_sum() {
        StateChecksum s;
        int32_t sum = s.checksum_players() ^ s.checksum_relations() ^ s.checksum_map(&space_map) ^
                      s.checksum_units(&space_map, -1, -1);
        for (int i = 0; i < planet_count; ++i)
            sum ^= s.checksum_map(&planets[i]) + s.checksum_units(&planets[i], -1, -1) + s.checksum_cities(&planets[i]);
        return sum;
    }
    // Saves to a slot, resets the world, loads the slot: the same words, world and bytes.
    void expect_round_trip() {
        // As at the start of the player's turn: the space map shows what the player on turn sees.
        reset_visibility_sets();
        reveal_for_player(game_query.whose_turn(&space_map));
        const GameState before = game_state;
        const int32_t sum = world_sum();
        const std::vector<uint8_t> first = image();
        ASSERT_EQ(save_game("game4.sav", "mid"), 0);
        reset_game_world();
        ASSERT_TRUE(game_state.flags & GF_NO_WORLD);
        ASSERT_EQ(planet_count, 0);
        live_player_count = 0;
        ASSERT_EQ(load_game("game4.sav"), 0);
        EXPECT_EQ(game_state.space_state, before.space_state);
        EXPECT_EQ(game_state.space_player_state, before.space_player_state);
        EXPECT_EQ(game_state.space_player_type, before.space_player_type);
        EXPECT_EQ(game_state.ground_state, before.ground_state);
        EXPECT_EQ(game_state.ground_player_state, before.ground_player_state);
        EXPECT_EQ(game_state.ground_player_type, before.ground_player_type);
        EXPECT_EQ(game_state.ground_planet, before.ground_planet);
        EXPECT_EQ(live_player_count, 2);
        EXPECT_EQ(world_sum(), sum);
        EXPECT_TRUE(world_valid());
        EXPECT_EQ(image(), first);
    }
    MapRecord* planet = nullptr;
    MapRecord* other = nullptr;
};

TEST_F(SaveLoadRulesTest, AGameSavedInTheMiddleOfASpaceTurnResumesThere) {
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_SPACE_DO_TURN;
    game_state.space_player_type = PT_AI;
    space_map.turn_position = 1;
    expect_round_trip();
    EXPECT_EQ(game_query.whose_turn(&space_map), 1);
    EXPECT_EQ(current_map, &space_map);
}

TEST_F(SaveLoadRulesTest, AGameSavedInTheMiddleOfAGroundWarResumesOnThatPlanet) {
    // Both races on the planet, the planet at war, its ground turn running for the invader.
    world->unit(*planet, 40, 2, true, 0);
    planet->planet_flags |= PF_AT_WAR;
    planet->invader_race = 2;
    planet->turn_position = 1;
    planet->turn_counter = 2;
    game_state.ground_planet = planet;
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_ON_GROUND;
    game_state.space_player_type = PT_LOCAL_HUMAN;
    game_state.ground_state = TC_GROUND_TURN;
    game_state.ground_player_state = TC_GROUND_DO_TURN;
    game_state.ground_player_type = PT_AI;
    world->show(*planet);
    expect_round_trip();
    EXPECT_EQ(current_map, planet);
    EXPECT_EQ(current_view, planet->view);
    EXPECT_TRUE(planet->planet_flags & PF_AT_WAR);
    EXPECT_EQ(planet->invader_race, 2);
    EXPECT_EQ(game_query.whose_turn(planet), 1);
}

// A Space Dock on a hex between its race's planet and an enemy's planet that comes first in slot
// order counts for its race's planet, through building, saving and loading (also a file whose
// counters say otherwise), a planet changing hands, destruction and disbanding.
TEST_F(SaveLoadRulesTest, ADockBetweenItsOwnersAndAnEnemysPlanetCountsForItsOwners) {
    // A planet of race 2 two hexes below race 0's (space hexes 23 and 25).
    MapRecord& near = world->planet(6, 6, 25, 2);
    world->city(near, 0, 2);
    world->landing_zone(near, 7);
    int hex = -1, first = -1;
    for (int x = 0; x <= space_map.last_hex && hex < 0; ++x) {
        int32_t n[6];
        bordered_neighbours(space_map.width, space_map.height, x, n);
        int at[2] = {-1, -1};
        for (int k = 0; k < 6; ++k)
            for (int p = 0; p < 2; ++p)
                if (n[k] >= 0 && n[k] == (p == 0 ? planet : &near)->space_hex) at[p] = k;
        if (at[0] >= 0 && at[1] >= 0 && !space_map.hexes[x].lower_unit) hex = x, first = at[0] < at[1] ? 0 : 1;
    }
    ASSERT_GE(hex, 0) << "a hex borders both planets";
    MapRecord& enemy = first == 0 ? *planet : near; // first in slot order
    MapRecord& own = first == 0 ? near : *planet;
    const int race = own.owner_race;
    const auto counts = [&] { return std::pair(own.space_docks, enemy.space_docks); };
    const auto build = [&] {
        Unit* dock = world->unit(space_map, hex, race, false, SPACE_CLASS_SPACE_DOCK);
        EXPECT_NE(dock, nullptr);
        return dock;
    };
    using Counts = std::pair<int32_t, int32_t>;

    Unit* dock = build();
    EXPECT_EQ(counts(), Counts(1, 0)) << "built";
    EXPECT_TRUE(world_valid());

    // A file whose counters were written by the first-neighbour count.
    own.space_docks = 0, enemy.space_docks = 1;
    ASSERT_EQ(load_game_image(image()), 0);
    EXPECT_EQ(counts(), Counts(1, 0)) << "loaded";
    EXPECT_TRUE(world_valid());
    dock = space_map.hexes[hex].lower_unit;
    ASSERT_TRUE(dock && dock->type->unit_class == SPACE_CLASS_SPACE_DOCK);

    // The race's planet taken: the dock serves the first planet beside it; given back, its own again.
    ASSERT_TRUE(transfer_planet(&own, enemy.owner_race));
    EXPECT_EQ(counts(), Counts(0, 1)) << "its planet taken";
    EXPECT_TRUE(world_valid());
    ASSERT_TRUE(transfer_planet(&own, race));
    EXPECT_EQ(counts(), Counts(1, 0)) << "its planet given back";

    kill_unit(dock, 0);
    EXPECT_EQ(counts(), Counts(0, 0)) << "destroyed";
    dock = build();
    EXPECT_EQ(counts(), Counts(1, 0)) << "built again";
    kill_unit(dock, 1);
    EXPECT_EQ(counts(), Counts(0, 0)) << "disbanded";
    EXPECT_TRUE(world_valid());
    // No dock without a planet (3, 326), no count taken below 0 (4), and the lost dock counted in
    // its race's economic row (641): nothing is reported.
    EXPECT_TRUE(reports.codes().empty()) << ::testing::PrintToString(reports.codes());
}

TEST_F(SaveLoadRulesTest, TurnControlWordsOutOfRangeRefuseTheFile) {
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = 99;
    const std::vector<uint8_t> bad = image();
    game_state.space_player_state = TC_SPACE_DO_TURN;
    const std::vector<uint8_t> running = image();
    const int32_t sum = world_sum();
    EXPECT_EQ(load_game_image(bad), -1);
    EXPECT_TRUE(reports.saw(664));
    EXPECT_EQ(game_state.space_player_state, TC_SPACE_DO_TURN);
    EXPECT_EQ(world_sum(), sum);
    EXPECT_EQ(image(), running);
}

TEST_F(SaveLoadRulesTest, ResettingFreesTheWorldOnceAndTheAutosaveHookSavesTheNextSlot) {
    autosave_slot = AUTOSAVE_FIRST_SLOT;
    autosave_number = 0;
    autosave_game();
    SaveHeader h;
    ASSERT_TRUE(read_save_slot_header(6, h));
    EXPECT_STREQ(h.description, "auto0");
    EXPECT_EQ(autosave_slot, AUTOSAVE_SECOND_SLOT);
    const int64_t before_reset = heap_total;
    reset_game_world();
    EXPECT_LT(heap_total, before_reset);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(NumPlayers, 0);
    EXPECT_EQ(current_map, nullptr);
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(game_state.current_map_index, -1);
    // A second reset finds no world and changes nothing; saving now writes nothing.
    const int64_t after_reset = heap_total;
    reset_game_world();
    EXPECT_EQ(heap_total, after_reset);
    EXPECT_EQ(save_game("game6.sav", "empty"), -1);
    ASSERT_TRUE(read_save_slot_header(6, h));
    EXPECT_STREQ(h.description, "auto0");
}

// ---------------------------------------------------------------------------------------------
// Round trips with every rule installed

class SaveRoundTripTest : public test::MapWorldTest {
protected:
    void SetUp() override {
        MapWorldTest::SetUp();
        install_ports();
    }
    void TearDown() override { MapWorldTest::TearDown(); }
    // Saves, loads and saves again: the same bytes, a valid world; then the same once more.
    void expect_same_bytes() {
        const std::vector<uint8_t> first = save_game_image("trip", fixed_clock());
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(load_game_image(first), 0);
        EXPECT_TRUE(world_valid());
        const std::vector<uint8_t> second = save_game_image("trip", fixed_clock());
        EXPECT_EQ(first.size(), second.size());
        EXPECT_EQ(first, second) << first_difference(first, second);
        ASSERT_EQ(load_game_image(second), 0);
        EXPECT_EQ(save_game_image("trip", fixed_clock()), second);
    }
    static std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return "first difference at byte " + std::to_string(i);
    }
};

TEST_F(SaveRoundTripTest, EveryKitBattleSavesLoadsAndSavesToTheSameBytes) {
    for (int s = 0; s < NumScen; ++s) {
        SCOPED_TRACE(scenario_table[s].map_dir);
        free_built_world();
        write_kit_folder(scenario_table[s].map_dir);
        game_state.random_war = 0;
        game_state.scenario_index = s;
        start_scenario();
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        expect_same_bytes();
    }
}

TEST_F(SaveRoundTripTest, RandomWarsOfEverySizeSaveLoadAndSaveToTheSameBytes) {
    for (int mapsize = 1; mapsize <= WAR_MAP_SIZES; ++mapsize) {
        SCOPED_TRACE(mapsize);
        free_built_world();
        WarSetup& ws = game_state.war_setup;
        set_war_setup_defaults(ws);
        for (int r : {0, 2, 4})
            ws.race_present[r] = 1, ws.RP[r] = 2;
        ws.race_human[0] = 1;
        ws.mapsize = mapsize;
        game_state.random_war = 1;
        const std::string name = std::string(war_map_size_names[mapsize]) + "1";
        write_kit_folder(name);
        seed_random(100 + mapsize);
        build_war(name.c_str());
        ASSERT_EQ(generate_war_map(), 0);
        set_city_names(0);
        expect_same_bytes();
    }
}

// A save's shape table lists the picture files its views name, by their paths, whatever else the
// run's shape cache holds and in whatever order. Loaded in another run, whose cache holds other files
// in another order, the game saves the file's own bytes at once, and again after another such load.
TEST_F(SaveRoundTripTest, ALoadInAnotherRunWhoseCacheHoldsOtherFilesSavesTheFilesBytes) {
    write_kit_folder(scenario_table[3].map_dir);
    game_state.random_war = 0;
    game_state.scenario_index = 3;
    start_scenario();
    const std::vector<uint8_t> first = save_game_image("trip", fixed_clock());
    // Another run: another cache, with a file the first run never loaded in front.
    free_built_world();
    shape_cache_clear();
    ASSERT_TRUE(get_shape("shapes\\earthhex.shp"));
    ASSERT_EQ(load_game_image(first), 0);
    const std::vector<uint8_t> second = save_game_image("trip", fixed_clock());
    EXPECT_EQ(second, first);
    free_built_world();
    shape_cache_clear();
    ASSERT_EQ(load_game_image(second), 0);
    EXPECT_EQ(save_game_image("trip", fixed_clock()), second);
    EXPECT_TRUE(world_valid());
}

} // namespace
