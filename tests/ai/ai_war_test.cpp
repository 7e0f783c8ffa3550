// Whole games of computer players only, with AIWAR set, on the kit's battles of several sizes: turn
// control plays many space turns through the computer players' port (no screens), the world is
// validated after every unit the computer plays and after every turn-control step, and a second
// run from the same seed gives the same world checksum turn by turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_stats.h"
#include "ai/space_war.h"
#include "ai/transports.h"
#include "ai/turn_driver.h"
#include "app/ports.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/casualties.h"
#include "rules/hex_explosion.h"
#include "rules/landing.h"
#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/main_state.h"
#include "shell/widgets.h"
#include "shell/map_screen_port.h"
#include "shell/trace_counts.h"
#include "shell/unseen_pages.h"
#include "tests/rules/explosion_pictures.h"
#include "tests/ai/computer_war.h"
#include "tests/world/map_fixture.h"
#include "world/game_query.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/unit_lifecycle.h"
#include "world/validation.h"
#include "world/city_names.h"
#include "world/war_generator.h"
#include "world/world_builder.h"
#include "planetai/planet_war.h"

namespace {

struct TurnRecord {
    int turn;
    int32_t checksum;
    uint32_t draws;
    uint32_t generator; // the counted generator's state
    bool operator==(const TurnRecord&) const = default;
};

// The codes reported, "" when none: a game of computer players trips no assertion, on the maps
// nobody shows too.
template <typename Reports>
std::string unexpected_reports(const Reports& reports) {
    std::string text;
    for (int code : reports.codes())
        text += std::to_string(code) + " ";
    return text;
}

int32_t world_checksum() {
    int32_t sum = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
                  state_checksum.checksum_units(&space_map, -1, -1) ^ state_checksum.checksum_map(&space_map);
    for (int i = 0; i < planet_count; ++i)
        sum ^= state_checksum.checksum_map(&planets[i]) + state_checksum.checksum_cities(&planets[i]) +
               state_checksum.checksum_units(&planets[i], -1, -1);
    return sum;
}

// Every page drawn, as where somebody watches, for as long as it lives.
struct PagesGateOff {
    PagesGateOff() { pages_gate_enabled = false; }
    ~PagesGateOff() { pages_gate_enabled = true; }
};

class AiWarTest : public test::MapWorldTest {
protected:
    test::MapScreenShown map_screen_shown;
    void SetUp() override {
        MapWorldTest::SetUp();
        std::filesystem::create_directories(folder.path() + "/save");
        test::write_explosion_pictures(folder);
        open_display();
        map_screen_shown.show();
        current_test = this;
    }
    void TearDown() override {
        ai_after_unit_hook = nullptr;
        ai_after_landing_step_hook = nullptr;
        planetai::after_unit_hook = nullptr;
        current_test = nullptr;
        MapWorldTest::TearDown();
    }

    // A battle of the kit, every player a computer, at war with every other.
    void start(int scenario, int seed) {
        free_built_world();
        install_ports();
        reset_rules_state();
        write_kit_folder(scenario_table[scenario].map_dir);
        game_state.random_war = 0;
        game_state.scenario_index = scenario;
        seed_random(seed);
        random_info(nullptr, nullptr, nullptr, 1);
        start_scenario();
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        prepare();
    }

    // A random war of map size `size` among four computer races (or all seven) at the highest starting RP level.
    void start_war(int size, int seed, bool seven_races = false) {
        free_built_world();
        install_ports();
        reset_rules_state();
        const auto write_maps = [&](const std::string& name) { write_kit_folder(name); };
        ASSERT_TRUE(seven_races ? test::build_computer_war(size, seed, write_maps, {0, 1, 2, 3, 4, 5, 6})
                                : test::build_computer_war(size, seed, write_maps));
        prepare();
    }

    // A saved game of computer players, loaded as the load screen loads it.
    void load(const char* name) {
        free_built_world();
        install_ports();
        reset_rules_state();
        ASSERT_EQ(load_game(name), 0);
        build_unit_class_tables();
        ASSERT_NE(current_map, nullptr);
        world->show(*current_map);
        game_state.flags |= GF_FAST | GF_NO_SOUND;
        game_state.flags2 |= GF2_SUPERFAST | GF2_AIWAR;
        main_state = st_turn_control;
        leave_event_loop = 0;
        install_hooks();
    }

    // What a computer-only game sets once its world is built.
    void prepare() {
        // The unit types were read before the rules were installed here: the casualty rows that
        // count the losses of the computer players' attacks are made now, as start-up makes them.
        build_unit_class_tables();
        for (int p = 0; p < NumPlayers; ++p)
            players[p].human = 0;
        reset_visibility_sets();
        world->show(space_map);
        game_state.flags &= ~(GF_AUTOSAVE | GF_HIDE_COMPUTER_MOVES);
        // No sound was opened: this machine plays without it, as one whose device failed.
        game_state.flags |= GF_FAST | GF_NO_SOUND;
        game_state.flags2 |= GF2_SUPERFAST | GF2_AIWAR;
        game_state.ground_turn_limit = 2;
        game_state.space_turn_limit = 999;
        game_state.space_state = TC_SPACE_INIT;
        main_state = st_turn_control;
        leave_event_loop = 0;
        game_state.game_over_flag = 0;
        install_hooks();
    }

    void install_hooks() {
        units_played = 0;
        ai_after_unit_hook = [] {
            ++current_test->units_played;
            EXPECT_TRUE(current_test->world_valid()) << "after a unit";
        };
        ai_after_landing_step_hook = [] { EXPECT_TRUE(current_test->world_valid()) << "after a landing step"; };
        planetai::after_unit_hook = [] {
            ++current_test->ground_units_played;
            EXPECT_TRUE(current_test->world_valid()) << "after a ground unit";
        };
        ground_units_played = 0;
        hands_changed = 0;
        reports.clear();
    }

    // Turn control until `turns` space turns have begun; the world validated after every step and
    // its checksum recorded at the start of every space turn.
    std::vector<TurnRecord> play(int turns) {
        std::vector<TurnRecord> record;
        int begun = 0;
        std::vector<int> owners;
        for (int i = 0; i < planet_count; ++i)
            owners.push_back(planets[i].owner_race);
        for (int step = 0; step < 20000 && begun < turns && !game_state.game_over_flag; ++step) {
            const int before = space_map.turn_counter;
            try {
                turn_control_step();
            } catch (...) {
                ADD_FAILURE() << "exception at space turn " << space_map.turn_counter << " step " << step << " state "
                              << game_state.space_state << "/" << game_state.space_player_state << " over "
                              << game_state.game_over_flag;
                break;
            }
            EXPECT_TRUE(world_valid()) << "space turn " << space_map.turn_counter << ", step " << step;
            if (::testing::Test::HasFailure()) break;
            for (int i = 0; i < planet_count; ++i) {
                hands_changed += planets[i].owner_race != owners[static_cast<size_t>(i)];
                owners[static_cast<size_t>(i)] = planets[i].owner_race;
            }
            if (space_map.turn_counter != before) {
                ++begun;
                record.push_back({space_map.turn_counter, world_checksum(), random_count, random_state()});
            }
            // Nobody is human: turn control never waits for events.
            EXPECT_NE(main_state, st_get_events) << "step " << step;
            main_state = st_turn_control;
        }
        return record;
    }

    static inline AiWarTest* current_test = nullptr;
    int units_played = 0;
    int ground_units_played = 0; // by the planetary war
    int hands_changed = 0;       // planets whose owner changed
};

TEST_F(AiWarTest, ComputerPlayersPlayKitBattlesOfSeveralSizesValidlyAndRepeatably) {
    // Small, middle and large space maps. Landings and conquests are rare events of a battle's first
    // turns: they are asked of the four battles together.
    int planets_taken = 0;
    int64_t all_landings = 0, all_wars = 0, all_ground_units = 0;
    for (const char* dir : {"tutmap", "salient", "crisis", "armaged"}) {
        int scenario = -1;
        for (int s = 0; s < NumScen; ++s)
            if (std::string(scenario_table[s].map_dir) == dir) scenario = s;
        ASSERT_GE(scenario, 0) << dir;
        SCOPED_TRACE(dir);
        // A seed under which a ground war of the four is won within the turns played.
        start(scenario, 1);
        const uint32_t draws_before = random_count;
        const int64_t attacks_before = ai_attacks_made;
        const int64_t landings_before = ai_landings_made, wars_before = ai_ground_wars_started;
        const int64_t loaded_before = ai_units_loaded;
        int moved = 0;
        std::vector<int> start_hexes;
        for (Unit* u = space_map.units; u; u = u->next_on_map)
            start_hexes.push_back(u->hex);
        ai_reset_stats();
        const std::vector<TurnRecord> first = play(25);
        ASSERT_FALSE(HasFailure());
        EXPECT_GE(first.size(), 24u);
        EXPECT_GT(units_played, 0);
        all_ground_units += ground_units_played;
        int64_t ships = 0;
        for (const AiRaceStats& r : ai_race_stats)
            ships += r.space_bought;
        EXPECT_GT(ships, 0) << "the computer players bought ships";
        EXPECT_GT(random_count, draws_before) << "the computer's decisions drew from the game's sequence";
        size_t i = 0;
        for (Unit* u = space_map.units; u && i < start_hexes.size(); u = u->next_on_map, ++i)
            moved += u->hex != start_hexes[i];
        EXPECT_GT(moved, 0) << "computer units moved";
        const int64_t attacks = ai_attacks_made - attacks_before;
        const int64_t landings = ai_landings_made - landings_before;
        const int64_t wars = ai_ground_wars_started - wars_before;
        const int changed = hands_changed;
        std::printf("[ AIWAR    ] %s: %d space turns, %d units played, %lld attacks, %lld units loaded, %lld landings, "
                    "%lld ground wars started, %d planets changed hands\n",
                    dir, static_cast<int>(first.size()), units_played, static_cast<long long>(attacks),
                    static_cast<long long>(ai_units_loaded - loaded_before), static_cast<long long>(landings),
                    static_cast<long long>(wars), changed);
        EXPECT_GT(attacks, 0) << "the computer players attacked";
        all_landings += landings;
        all_wars += wars;
        EXPECT_FALSE(reports.saw(3515)) << "no computer move was refused by the rules";
        EXPECT_FALSE(reports.saw(3745)) << "no computer move went to a hex it could not reach";
        EXPECT_FALSE(reports.saw(3746));
        EXPECT_FALSE(reports.saw(9331)) << "no unit's turn ended in a caught exception";
        EXPECT_FALSE(reports.saw(9233));
        // Nothing is reported, the ground wars on planets nobody shows included.
        EXPECT_EQ(unexpected_reports(reports), "");
        EXPECT_FALSE(reports.saw(9332) || reports.saw(9333)) << "no ground unit's turn ended in a caught exception";

        start(scenario, 1);
        const int64_t attacks_before_second = ai_attacks_made, landings_before_second = ai_landings_made;
        const std::vector<TurnRecord> second = play(25);
        EXPECT_EQ(second, first);
        EXPECT_EQ(ai_attacks_made - attacks_before_second, attacks) << "the same attacks again";
        EXPECT_EQ(ai_landings_made - landings_before_second, landings) << "the same landings again";
        EXPECT_EQ(hands_changed, changed);
        planets_taken += changed;
    }
    EXPECT_GT(planets_taken, 0) << "the computer players' ground wars took planets";
    EXPECT_GT(all_landings, 0) << "transports put troops down on enemy planets";
    EXPECT_GT(all_wars, 0) << "and started ground wars there";
    EXPECT_GT(all_ground_units, 0) << "the ground wars were played";
}

} // namespace

namespace {

TEST_F(AiWarTest, EveryComputerMoveIsLegalOverManySeeds) {
    int scenario = -1;
    for (int s = 0; s < NumScen; ++s)
        if (std::string(scenario_table[s].map_dir) == "salient") scenario = s;
    ASSERT_GE(scenario, 0);
    for (int seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        start(scenario, seed * 7919);
        const std::vector<TurnRecord> turns = play(10);
        ASSERT_FALSE(HasFailure());
        EXPECT_GE(turns.size(), 9u);
        EXPECT_GT(units_played, 0);
        EXPECT_EQ(unexpected_reports(reports), "");
    }
}

} // namespace

namespace {

// Loading a game in the middle of a computer war: the computer players' lists from before the load
// named units of the freed world (the sanitizer build catches any read of them). A load forgets
// them and takes what the file keeps of them, so that the game goes on from the file exactly as it
// does when the file is loaded by a program that played nothing before.
TEST_F(AiWarTest, LoadingMidWarForgetsTheComputerPlayersStateAndPlaysOnAsAFreshLoad) {
    int scenario = -1;
    for (int s = 0; s < NumScen; ++s)
        if (std::string(scenario_table[s].map_dir) == "salient") scenario = s;
    ASSERT_GE(scenario, 0);
    start(scenario, 31337);
    ASSERT_GE(play(6).size(), 5u);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(save_game("game4.sav", "MIDWAR"), 0);
    const int32_t saved = world_checksum();
    std::vector<int32_t> saved_enemies;
    for (const AiUnitRef& ref : ai_enemy_list)
        if (ref.get()) saved_enemies.push_back(ref.id);
    ASSERT_FALSE(saved_enemies.empty());

    // Played on past the save, the computer players hold units, hexes and planets of this world.
    ASSERT_GE(play(3).size(), 2u);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(load_game("game4.sav"), 0);
    EXPECT_EQ(world_checksum(), saved);
    // The enemy list comes back from the file, its units those of the loaded world.
    std::vector<int32_t> loaded_enemies;
    for (const AiUnitRef& ref : ai_enemy_list) {
        EXPECT_NE(ref.get(), nullptr);
        loaded_enemies.push_back(ref.id);
    }
    EXPECT_EQ(loaded_enemies, saved_enemies);
    EXPECT_TRUE(ai_candidate_hexes.empty());
    EXPECT_EQ(ai_current.self.unit, nullptr);
    EXPECT_TRUE(ai_current.enemies.empty());
    EXPECT_EQ(planetai::pw.planet, nullptr);
    EXPECT_EQ(planetai::pw.self.unit, nullptr);
    EXPECT_TRUE(planetai::pw.enemies.empty());
    seed_random(99);
    random_info(nullptr, nullptr, nullptr, 1);
    const std::vector<TurnRecord> after_war = play(6);
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(after_war.size(), 5u);
    EXPECT_GT(units_played, 0);

    // The same file loaded after the world was dropped and nothing played since.
    reset_game_world();
    ASSERT_EQ(load_game("game4.sav"), 0);
    EXPECT_EQ(world_checksum(), saved);
    seed_random(99);
    random_info(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(play(6), after_war) << "the load's game does not depend on what the computer played before it";
    EXPECT_EQ(unexpected_reports(reports), "");
}

} // namespace

namespace {


// A small random war of four computer races: every step validated, nothing reported, and a second
// run from the same seed gives the same world turn by turn. On seed 90210 a Space Dock goes up
// between its race's planet and an enemy's in the ninth turn.
TEST_F(AiWarTest, ASmallRandomWarOfComputersPlaysValidlyAndRepeatably) {
    const struct { int seed, turns; } wars[] = {{5, 8}, {90210, 10}};
    std::vector<TurnRecord> first_war;
    for (const auto& w : wars) {
        SCOPED_TRACE(w.seed);
        start_war(1, w.seed);
        const std::vector<TurnRecord> first = play(w.turns);
        ASSERT_FALSE(HasFailure());
        EXPECT_GE(first.size(), static_cast<size_t>(w.turns - 1));
        EXPECT_GT(units_played, 0);
        EXPECT_EQ(unexpected_reports(reports), "");
        start_war(1, w.seed);
        EXPECT_EQ(play(w.turns), first);
        if (first_war.empty()) first_war = first;
    }
    // A new game starts from the same state whatever was played before it in the program: the first
    // war, played again after the other, is the same war turn by turn.
    start_war(1, wars[0].seed);
    EXPECT_EQ(play(wars[0].turns), first_war);
}

// A seeded game is the same game on every build: network peers built by different compilers
// replay each other's turns, and a script follows a war by its planets' names. The planets' names
// and, at the start of every space turn, the world's checksum, the draws made and the generator's
// state, for a kit battle and a small random war, equal a table recorded once: every build (gcc,
// clang, the sanitizer build) must give it. A deliberate change of the computer players or of the
// kit changes the table; the failure prints the new one.
TEST_F(AiWarTest, ASeededGameIsTheSameOnEveryBuild) {
    const struct {
        const char* game;
        int war_size, seed, turns;
    } games[] = {{"longrun", 0, 1, 8}, {"warsmal", 1, 5, 8}};
    const std::string expected = R"(longrun names df948243
longrun turn 1 world 00000ef9 draws 617 generator afa1c2e8
longrun turn 2 world 000018b7 draws 813 generator fe0106ec
longrun turn 3 world 000022cc draws 1221 generator 3c87e644
longrun turn 4 world 00002db5 draws 1460 generator b4500505
longrun turn 5 world 00002fa2 draws 2008 generator 5712d4f9
longrun turn 6 world 000022a5 draws 2243 generator ce5dcbfa
longrun turn 7 world 000025aa draws 2556 generator 1386b32d
longrun turn 8 world 00002ca1 draws 2769 generator 987a6610
warsmal names 7aa1f10e
warsmal turn 1 world 0000b256 draws 2025 generator 86216edc
warsmal turn 2 world ffffd086 draws 3656 generator d1ddd02d
warsmal turn 3 world ffff1d47 draws 5681 generator 8b7d6764
warsmal turn 4 world ffff342b draws 7827 generator 83949d5e
warsmal turn 5 world ffff133e draws 9262 generator b08426e3
warsmal turn 6 world ffff83ea draws 10742 generator 74067b4b
warsmal turn 7 world ffff8e4f draws 12048 generator a5a999d5
warsmal turn 8 world ffff98ff draws 13361 generator 35bad564
)";
    std::string table;
    char line[160];
    for (const auto& g : games) {
        if (g.war_size == 0) {
            int scenario = -1;
            for (int s = 0; s < NumScen; ++s)
                if (std::string(scenario_table[s].map_dir) == g.game) scenario = s;
            ASSERT_GE(scenario, 0) << g.game;
            start(scenario, g.seed);
        } else {
            start_war(g.war_size, g.seed);
        }
        ASSERT_FALSE(HasFailure());
        uint32_t names = 2166136261u;
        for (int i = 0; i < planet_count; ++i)
            for (const char* c = planets[i].name; c && *c; ++c)
                names = (names ^ static_cast<uint8_t>(*c)) * 16777619u;
        std::snprintf(line, sizeof line, "%s names %08x\n", g.game, names);
        table += line;
        for (const TurnRecord& t : play(g.turns)) {
            std::snprintf(line, sizeof line, "%s turn %d world %08x draws %u generator %08x\n", g.game, t.turn,
                          static_cast<unsigned>(t.checksum), t.draws, t.generator);
            table += line;
        }
        EXPECT_EQ(unexpected_reports(reports), "");
    }
    EXPECT_EQ(table, expected);
}

// What a saved game does not hold, by the file's design: the entries of the computer players' last
// enemy list whose units died (the file lists only live units). The rest of the computer players'
// memory between turns comes back with the file, their marks of the asteroid fields they explored
// too; what they count afresh every turn (race strengths) or look up again (a battle's planets)
// needs no keeping.
void forget_what_a_save_does_not_keep() {
    std::erase_if(ai_enemy_list, [](const AiUnitRef& ref) { return ref.get() == nullptr; });
    ai_enemy_count = static_cast<int32_t>(ai_enemy_list.size());
}

// A game saved at the start of a space turn and loaded plays the next turns as the game that was
// never saved: the same world and generator at the start of each. The computer players' memory
// between turns comes back with the file: the class each race buys next in space and on the ground,
// where the next patrol plans start, the last enemy list (by which a Recon marks the enemies it lost
// sight of as weak), the planet a battle sends its races to and the asteroid fields each computer
// explored (a field explored again draws numbers and may cost RP). Each part decides a later turn in
// a game of the table: the classes and the patrol plans in the short wars, the enemy list in the
// second, the target planet in the battle, the explored fields in the long wars of seven races.
TEST_F(AiWarTest, AGameLoadedAtATurnsStartPlaysOnAsTheUnbrokenGame) {
    struct Game {
        const char* name;
        int seed;
        int war_size; // 0: the kit battle `name`
        bool seven_races;
        int saved_at, played_on; // the space turns before the save and after it
    };
    const Game games[] = {{"war", 77, 1, false, 4, 2},
                          {"war", 31337, 1, false, 4, 2},
                          {"raiders", 77, 0, false, 4, 2},
                          {"war", 7, 2, true, 10, 12},
                          {"war", 29, 3, true, 30, 11}};
    for (const Game& g : games) {
        SCOPED_TRACE(std::string(g.name) + " " + std::to_string(g.seed));
        if (g.war_size) {
            start_war(g.war_size, g.seed, g.seven_races);
        } else {
            int scenario = -1;
            for (int s = 0; s < NumScen; ++s)
                if (std::string(scenario_table[s].map_dir) == g.name) scenario = s;
            ASSERT_GE(scenario, 0);
            start(scenario, g.seed);
        }
        ASSERT_EQ(play(g.saved_at).size(), static_cast<size_t>(g.saved_at));
        ASSERT_EQ(save_game("game3.sav", "MIDWAR"), 0);
        forget_what_a_save_does_not_keep();
        std::vector<TurnRecord> unbroken = play(g.played_on);
        ASSERT_EQ(unbroken.size(), static_cast<size_t>(g.played_on));

        load("game3.sav");
        std::vector<TurnRecord> loaded = play(g.played_on);
        ASSERT_FALSE(HasFailure());
        // The draws are counted from the load on; the rest must agree.
        for (auto* record : {&unbroken, &loaded})
            for (TurnRecord& r : *record)
                r.draws = 0;
        EXPECT_EQ(loaded, unbroken);
        EXPECT_EQ(unexpected_reports(reports), "");
    }
}

// An autosave loaded by a program that saved nothing before, shown as the load screen shows it and
// its turn ended at once (End Turn straight away) writes the same bytes as the file loaded but its
// name and time: a load changes nothing a save writes. The next autosave is named and placed as in
// the unbroken game, the number after the loaded one in the other slot. Wars of seven races of every
// map size are played by the computers but for one human side, who leaves a ship of its own selected
// at every End Turn (a loaded game starts with none selected) and whose autosaves are each loaded
// and ended again; the war plays on from the load.
TEST_F(AiWarTest, AnAutosaveLoadedAndEndedAtOnceWritesTheSameBytesUnderTheNextName) {
    struct War {
        int size, seed, turns;
    };
    const War wars[] = {{1, 7, 30}, {2, 11, 24}, {3, 29, 20}, {4, 5, 14}, {5, 3, 10}};
    for (const War& w : wars) {
        SCOPED_TRACE("size " + std::to_string(w.size));
        start_war(w.size, w.seed, true);
        players[0].human = 1;
        // The human side's fleet: a warship beside its home planet.
        int beside = -1;
        for (int h = players[0].planets->space_hex + 1; h <= space_map.last_hex && beside < 0; ++h) {
            const HexState& x = space_map.hexes[h];
            if (!x.lower_unit && !(x.hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE))) beside = h;
        }
        ASSERT_NE(create_unit(&space_map, beside, best_unit_type(0, players[0].race, 0, 1)), nullptr);
        game_state.flags |= GF_AUTOSAVE;
        restart_autosaves();
        int compared = 0, selected = 0;
        for (int step = 0; step < 100000 && space_map.turn_counter < w.turns && !game_state.game_over_flag; ++step) {
            const int written = autosave_slot, number = autosave_number;
            turn_control_step();
            if (main_state == st_get_events) {
                // The human's turn: a ship of its own selected, and End Turn.
                for (Unit* u = players[0].units; u && game_state.selected_unit != u; u = u->next_of_player)
                    if (u->map == current_map && !u->type->econ && !u->carrier) unit_actions.show_unit_selection(u);
                selected += game_state.selected_unit != nullptr;
                end_player_turn();
            }
            main_state = st_turn_control;
            ASSERT_FALSE(HasFailure()) << "step " << step;
            if (autosave_number == number) continue;
            const std::string saved = folder.read("save/game" + std::to_string(written) + ".sav");
            char name[32];
            save_slot_name(written, name, sizeof name);
            restart_autosaves();
            ASSERT_EQ(load_game(name), 0) << "turn " << space_map.turn_counter;
            build_unit_class_tables();
            // The load screen's way back to the map: the side on turn's sight and marks, unit
            // reach out of the movement colours.
            if (current_map == &space_map) {
                reset_highlight_mode();
                reveal_for_player(game_query.whose_turn(&space_map));
                highlight_visible_hexes();
            }
            map_screen_port().return_to_main_screen();
            main_state = st_turn_control;
            turn_control_step();
            main_state = st_turn_control;
            ASSERT_EQ(autosave_number, number + 2) << "the loaded turn's end saved once";
            const int next_slot = written == AUTOSAVE_FIRST_SLOT ? AUTOSAVE_SECOND_SLOT : AUTOSAVE_FIRST_SLOT;
            const std::string again = folder.read("save/game" + std::to_string(next_slot) + ".sav");
            SaveHeader loaded, next;
            ASSERT_TRUE(read_save_slot_header(written, loaded));
            ASSERT_TRUE(read_save_slot_header(next_slot, next));
            EXPECT_EQ(std::string(loaded.description), "auto" + std::to_string(number));
            EXPECT_EQ(std::string(next.description), "auto" + std::to_string(number + 1));
            // The bytes but the description's and the time's.
            ASSERT_EQ(again.size(), saved.size()) << "turn " << space_map.turn_counter;
            size_t first_difference = 0;
            for (size_t i = 4 + SAVE_DESCRIPTION_SIZE + 4; i < saved.size() && !first_difference; ++i)
                if (again[i] != saved[i]) first_difference = i;
            EXPECT_EQ(first_difference, 0u) << "turn " << space_map.turn_counter;
            ++compared;
        }
        EXPECT_GE(compared, w.turns - 1);
        EXPECT_GT(selected, 0) << "the human left a ship selected";
        EXPECT_EQ(unexpected_reports(reports), "");
    }
}

// A game saved midway through the save screen's slot naming and loaded by a program that played
// nothing before (a fresh process) plays on in step with the game that was never saved: the same
// world and the same generator state at the start of every later space turn, to the same end.
TEST_F(AiWarTest, AGameSavedMidwayAndLoadedInAFreshProcessPlaysOnInStep) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Game {
        const char* name;
        int war_size; // 0: the kit battle `name`
    };
    for (const Game& g : {Game{"salient", 0}, Game{"crisis", 0}, Game{"war", 1}}) {
        SCOPED_TRACE(g.name);
        if (g.war_size) {
            start_war(g.war_size, 77);
        } else {
            int scenario = -1;
            for (int s = 0; s < NumScen; ++s)
                if (std::string(scenario_table[s].map_dir) == g.name) scenario = s;
            ASSERT_GE(scenario, 0);
            start(scenario, 77);
        }
        ASSERT_EQ(play(4).size(), 4u);
        char slot[32];
        save_slot_name(3, slot, sizeof slot);
        ASSERT_EQ(save_game(slot, "MIDGAME"), 0);
        forget_what_a_save_does_not_keep();
        const std::vector<TurnRecord> straight = play(8);
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(straight.empty());

        // The other program: this test binary, running only the loader below.
        const std::string file = folder.path() + "/save/" + slot;
        setenv("HALCY_RESUME_SAVE", file.c_str(), 1);
        setenv("HALCY_RESUME_TURNS", "8", 1);
        const std::string command = self +
                                    " --gtest_also_run_disabled_tests"
                                    " --gtest_filter=AiWarTest.DISABLED_PlaysOnFromTheSavedGameNamedByTheEnvironment";
        FILE* pipe = popen(command.c_str(), "r");
        unsetenv("HALCY_RESUME_SAVE");
        unsetenv("HALCY_RESUME_TURNS");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        std::vector<TurnRecord> resumed;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            TurnRecord r{};
            long long checksum = 0;
            unsigned long long generator = 0;
            if (std::sscanf(line.c_str(), "[ RESUMED  ] turn %d checksum %lld generator %llu", &r.turn, &checksum,
                            &generator) == 3) {
                r.checksum = static_cast<int32_t>(checksum);
                r.generator = static_cast<uint32_t>(generator);
                resumed.push_back(r);
            }
        }
        // The draw counts start again in the other program; the rest must agree.
        std::vector<TurnRecord> expected = straight;
        for (TurnRecord& r : expected)
            r.draws = 0;
        EXPECT_EQ(resumed, expected) << output;
    }
}

// The other half of the test above, run in a process of its own.
TEST_F(AiWarTest, DISABLED_PlaysOnFromTheSavedGameNamedByTheEnvironment) {
    const char* file = std::getenv("HALCY_RESUME_SAVE");
    const char* turns = std::getenv("HALCY_RESUME_TURNS");
    if (!file || !turns) GTEST_SKIP() << "run by the test above";
    std::filesystem::copy_file(file, folder.path() + "/save/game3.sav",
                               std::filesystem::copy_options::overwrite_existing);
    load("game3.sav");
    const std::vector<TurnRecord> record = play(std::atoi(turns));
    for (const TurnRecord& r : record)
        std::printf("[ RESUMED  ] turn %d checksum %lld generator %llu\n", r.turn, static_cast<long long>(r.checksum),
                    static_cast<unsigned long long>(r.generator));
    EXPECT_EQ(unexpected_reports(reports), "");
}

// Ground wars fought by computer players alone on planets nobody watches (space stays on screen, and
// is drawn: the gate for a whole game nobody watches is held open): playing their units draws no
// map and presents no page. Between two units of one planet's walk
// lies exactly one unit's play: its selection, its decisions and its move.
TEST_F(AiWarTest, UnwatchedGroundWarsDrawAndPresentNothing) {
    static TraceCounts mark;
    static const MapRecord* last_planet = nullptr;
    static bool after_ground_unit = false;
    static uint64_t unit_presents = 0, unit_draws = 0, units_between = 0;
    int64_t ground_units = 0;
    for (const char* dir : {"crisis", "armaged"}) {
        int scenario = -1;
        for (int s = 0; s < NumScen; ++s)
            if (std::string(scenario_table[s].map_dir) == dir) scenario = s;
        ASSERT_GE(scenario, 0) << dir;
        SCOPED_TRACE(dir);
        start(scenario, 1);
        after_ground_unit = false;
        unit_presents = unit_draws = units_between = 0;
        ai_after_unit_hook = [] { after_ground_unit = false; };
        planetai::after_unit_hook = [] {
            EXPECT_EQ(game_state.flags & GF_AI_ONLY_GROUND_WAR, GF_AI_ONLY_GROUND_WAR);
            EXPECT_EQ(current_view, space_map.view) << "space stays on screen";
            if (after_ground_unit && planetai::pw.planet == last_planet) {
                unit_presents += trace_counts.presents - mark.presents;
                unit_draws += trace_counts.view_draws - mark.view_draws;
                ++units_between;
            }
            mark = trace_counts;
            last_planet = planetai::pw.planet;
            after_ground_unit = true;
        };
        const TraceCounts before = trace_counts;
        {
            const PagesGateOff all_pages_drawn;
            play(25);
        }
        ASSERT_FALSE(HasFailure());
        ground_units += static_cast<int64_t>(units_between);
        EXPECT_EQ(unit_presents, 0u) << "over " << units_between << " ground units";
        EXPECT_EQ(unit_draws, 0u) << "over " << units_between << " ground units";
        EXPECT_GT(trace_counts.presents, before.presents) << "the watched space war is still shown";
        EXPECT_GT(trace_counts.view_draws, before.view_draws);
    }
    EXPECT_GT(ground_units, 0) << "ground wars were played";
}

} // namespace

namespace {

// The largest war: seven races on the largest map, one human at this machine who ends each turn at
// once, computer moves hidden, the speed as it comes (no fast mode). A computer landing on a planet
// where the human has nothing is not shown, and the human waits for nothing while it happens: the
// program's clock does not move from the start of the transport's turn to its lift-off. The few
// landings the human may watch are paced as before.
TEST_F(AiWarTest, HiddenLandingsInTheLargestWarMakeTheHumanWaitForNothing) {
    free_built_world();
    install_ports();
    reset_rules_state();
    ASSERT_TRUE(test::build_computer_war(WAR_MAP_SIZES, 4711, [&](const std::string& name) { write_kit_folder(name); },
                                         {0, 1, 2, 3, 4, 5, 6}));
    prepare();
    ASSERT_EQ(NumPlayers, NUM_RACES);
    const int human = player_index_of_race(0);
    ASSERT_GE(human, 0);
    players[human].human = 1;
    game_state.flags |= GF_HIDE_COMPUTER_MOVES;
    game_state.flags &= ~GF_FAST;
    game_state.flags2 &= ~GF2_SUPERFAST;

    struct Watch {
        uint32_t unit_start = 0;
        bool open = false, shown = false;
        int hidden = 0, watched = 0;
        uint32_t hidden_wait = 0;
    };
    static Watch watch;
    watch = Watch{};
    ai_after_unit_hook = [] { watch.unit_start = platform::tick_count(); };
    ai_after_landing_step_hook = [] {
        if (landing_transport && !watch.open) {
            watch.open = true;
            watch.shown = drop_shown != 0;
        } else if (!landing_transport && watch.open) {
            watch.open = false;
            if (watch.shown) {
                ++watch.watched;
            } else {
                ++watch.hidden;
                watch.hidden_wait += platform::tick_count() - watch.unit_start;
            }
        }
    };
    planetai::after_unit_hook = nullptr;

    const uint32_t clock_before = platform::tick_count();
    int begun = 0, human_turns = 0;
    for (int step = 0; step < 20000 && begun < 30 && !game_state.game_over_flag; ++step) {
        const int before = space_map.turn_counter;
        turn_control_step();
        if (space_map.turn_counter != before) ++begun;
        // The human's turn: End Turn at once.
        if (main_state == st_get_events) {
            ++human_turns;
            end_player_turn();
        }
        main_state = st_turn_control;
        if (HasFailure()) break;
    }
    const uint32_t clock = platform::tick_count() - clock_before;
    std::printf("[ AIWAR    ] largest war: %d space turns, %d human turns, %d hidden landings, %d watched, "
                "%u ms on the program's clock\n",
                begun, human_turns, watch.hidden, watch.watched, clock);
    EXPECT_GE(begun, 20);
    EXPECT_GT(human_turns, 0);
    EXPECT_GT(watch.hidden, 0) << "the computer players landed where the human could not see";
    EXPECT_EQ(watch.hidden_wait, 0u) << "over " << watch.hidden << " hidden landings";
    EXPECT_TRUE(world_valid());
}

// What one space turn of a game showed and played: the world and the generator as the turn ended,
// the pages presented and the map views drawn during it, and the page on the screen at its end.
struct ShownTurn {
    TurnRecord played;
    uint64_t presents;
    uint64_t view_draws;
    size_t page;
    bool operator==(const ShownTurn&) const = default;
};

void PrintTo(const ShownTurn& t, std::ostream* os) {
    *os << "turn " << t.played.turn << " checksum " << t.played.checksum << " draws " << t.played.draws << " presents "
        << t.presents << " view draws " << t.view_draws << " page " << t.page;
}

size_t shown_page_hash() {
    const std::vector<uint32_t> rgb = platform::headless::shown_rgb();
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size() * sizeof(uint32_t)));
}

// Turn control for `turns` space turns; a human at this machine ends each of its turns at once.
std::vector<ShownTurn> play_shown(int turns) {
    std::vector<ShownTurn> record;
    TraceCounts mark = trace_counts;
    int begun = 0;
    for (int step = 0; step < 20000 && begun < turns && !game_state.game_over_flag; ++step) {
        const int before = space_map.turn_counter;
        turn_control_step();
        if (main_state == st_get_events) end_player_turn();
        main_state = st_turn_control;
        if (space_map.turn_counter != before) {
            ++begun;
            record.push_back({{space_map.turn_counter, world_checksum(), random_count, random_state()},
                              trace_counts.presents - mark.presents,
                              trace_counts.view_draws - mark.view_draws,
                              shown_page_hash()});
            mark = trace_counts;
        }
        if (::testing::Test::HasFailure()) break;
    }
    return record;
}

// Where somebody may watch a computer player's moves (a human at this machine, or a computer-only
// game at a pace that shows each step), the moves draw and present every page they drew without
// the gate for pages nobody sees, and the same page stands on the screen at the end of each turn.
TEST_F(AiWarTest, WatchedComputerMovesDrawEveryPageAsWithoutTheGate) {
    struct Case {
        const char* name;
        bool human;
        bool superfast;
    };
    const Case cases[] = {{"a human at this machine, superfast", true, true},
                          {"a human at this machine, hidden moves", true, false},
                          {"computer players only, fast", false, false}};
    int scenario = -1;
    for (int s = 0; s < NumScen; ++s)
        if (std::string(scenario_table[s].map_dir) == "salient") scenario = s;
    ASSERT_GE(scenario, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&] {
            start(scenario, 3);
            if (c.human) players[0].human = 1;
            if (c.human && !c.superfast) game_state.flags |= GF_HIDE_COMPUTER_MOVES;
            if (!c.superfast) game_state.flags2 &= ~GF2_SUPERFAST;
            EXPECT_FALSE(turn_pages_unseen());
            return play_shown(4);
        };
        std::vector<ShownTurn> without_gate;
        {
            const PagesGateOff off;
            without_gate = run();
        }
        const std::vector<ShownTurn> with_gate = run();
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(with_gate.size(), 4u);
        EXPECT_EQ(with_gate, without_gate);
        for (const ShownTurn& t : with_gate)
            EXPECT_GT(t.view_draws, 0u) << "turn " << t.played.turn;
        EXPECT_EQ(unexpected_reports(reports), "");
    }
}

// A computer-only game at superfast pace draws for nobody: its turns present at most the one
// whole page of the round's end, and the game played is the same, turn by turn, as the one played
// with every page drawn: drawing never changes the world.
TEST_F(AiWarTest, UnwatchedComputerOnlyGameDrawsNothingAndPlaysTheSameGame) {
    for (const char* dir : {"salient", "crisis"}) {
        SCOPED_TRACE(dir);
        int scenario = -1;
        for (int s = 0; s < NumScen; ++s)
            if (std::string(scenario_table[s].map_dir) == dir) scenario = s;
        ASSERT_GE(scenario, 0);
        std::vector<ShownTurn> drawn;
        {
            const PagesGateOff off;
            start(scenario, 1);
            drawn = play_shown(12);
        }
        start(scenario, 1);
        ASSERT_TRUE(turn_pages_unseen());
        const std::vector<ShownTurn> unseen = play_shown(12);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(unseen.size(), drawn.size());
        ASSERT_GE(unseen.size(), 10u);
        uint64_t drawn_presents = 0;
        for (size_t i = 0; i < unseen.size(); ++i) {
            EXPECT_EQ(unseen[i].played, drawn[i].played) << "turn " << drawn[i].played.turn;
            EXPECT_LE(unseen[i].presents, 1u) << "turn " << unseen[i].played.turn;
            EXPECT_LE(unseen[i].view_draws, 1u) << "turn " << unseen[i].played.turn;
            drawn_presents += drawn[i].presents;
        }
        EXPECT_GT(drawn_presents, 2 * unseen.size()) << "the moves drew pages when they were drawn";
        EXPECT_EQ(unexpected_reports(reports), "");
    }
}

} // namespace

namespace {

// A war of computers, auto-saved at every space turn and loaded from that save, as machines that
// reload a network game do: a save the game writes always loads, to the same world. After every load
// the computers' marks of the asteroid fields they explored are cleared, as a file written before
// the marks were kept loads: they explore the fields again, and a contaminated field costs its RP
// whatever the player has. The war runs into debts, and the saves of the indebted sides load too. No
// computer's reserve ever goes below 0.
TEST_F(AiWarTest, EveryAutosaveOfAWarThatRunsIntoDebtLoads) {
    int lowest_rp = 0, loads = 0;
    for (int seed : {404, 1010}) {
        SCOPED_TRACE(seed);
        start_war(1, seed);
        restart_autosaves();
        for (int turn = 0; turn < 16 && !game_state.game_over_flag; ++turn) {
            ASSERT_GE(play(1).size(), 1u);
            ASSERT_FALSE(HasFailure());
            for (int p = 0; p < NumPlayers; ++p) {
                EXPECT_GE(players[p].ai_ground_savings, 0) << "player " << p << ", space turn " << turn;
                lowest_rp = std::min(lowest_rp, players[p].prestige);
            }
            EXPECT_EQ(unexpected_reports(reports), "") << "space turn " << turn;
            char slot[32];
            save_slot_name(autosave_slot, slot, sizeof slot);
            ASSERT_EQ(autosave_game(), 0);
            const int32_t saved = world_checksum();
            load(slot);
            ASSERT_FALSE(HasFailure()) << "the autosave of space turn " << turn << " was refused";
            EXPECT_EQ(world_checksum(), saved);
            for (int h = 0; h <= space_map.last_hex; ++h)
                space_map.hexes[h].hex_flags &= ~HF_AI_EXPLORED;
            ++loads;
        }
    }
    EXPECT_LT(lowest_rp, 0) << "no side ran into debt: the saves of a debt were not tried";
    EXPECT_GE(loads, 30);
}

} // namespace
