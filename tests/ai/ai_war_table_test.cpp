// Not a check but a report, run on demand by scripts/aiwar_table.sh: every battle of the kit played
// by computer players only to its end, and a random war of every map size for a fixed number of
// turns, with the settings of the script's "log\halcy.cfg" (AIWAR, AUTOPLAY, SUPERFAST). One line
// a game: turns, winner, purchases, upgrades, merchants' income, landings, ground wars, planets
// that changed hands, units that went back and forth between two hexes for 4 turns or more,
// transports that never moved, the steps after which the world failed its validation, the faults
// reported, and one checksum over the world at the start of every turn. It fails when a game
// stopped by an exception, failed a validation or reported a fault. Disabled in the normal test
// run (it takes minutes). HALCY_AIWAR_GAMES (names with commas between) plays only those games, in
// that order. No log file is written here (the configuration's DEBUGLEVEL changes nothing): the
// faults are read from the recorded reports, and HALCY_AIWAR_DETAIL names them on the error output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_stats.h"
#include "ai/space_war.h"
#include "ai/transports.h"
#include "app/ports.h"
#include "rules/casualties.h"
#include "rules/hex_explosion.h"
#include "rules/turn_control.h"
#include "rules/victory.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/main_state.h"
#include "tests/rules/explosion_pictures.h"
#include "tests/ai/computer_war.h"
#include "tests/world/map_fixture.h"
#include "world/city_names.h"
#include "world/config.h"
#include "world/game_query.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/validation.h"
#include "world/ui_text.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

int32_t played_world_checksum() {
    int32_t sum = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
                  state_checksum.checksum_units(&space_map, -1, -1) ^ state_checksum.checksum_map(&space_map);
    for (int i = 0; i < planet_count; ++i)
        sum ^= state_checksum.checksum_map(&planets[i]) + state_checksum.checksum_cities(&planets[i]) +
               state_checksum.checksum_units(&planets[i], -1, -1);
    return sum;
}

constexpr int SPACE_TRANSPORT_A = 8;
constexpr int SPACE_TRANSPORT_B = 9;

// What one unit did, seen at the start of every space turn.
struct Track {
    std::vector<int> hexes;
    bool transport = false;
    int race = -1, unit_class = -1;
};

class AiWarTable : public test::MapWorldTest {
protected:
    test::MapScreenShown map_screen_shown;
    std::vector<std::string> failed_games;

    void SetUp() override {
        MapWorldTest::SetUp();
        std::filesystem::create_directories(folder.path() + "/save");
        test::write_explosion_pictures(folder);
        // The script's configuration, read as start-up reads it.
        std::string config = "AIWAR 1\nAUTOPLAY 1\nSUPERFAST 1\n";
        if (const char* path = std::getenv("HALCY_AIWAR_CONFIG"); path && *path) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            config = text.str();
        }
        folder.write("log/halcy.cfg", config);
        open_display();
        map_screen_shown.show();
    }

    // Settings of the configuration and of a computer-only game; after the world is built.
    void prepare() {
        build_unit_class_tables();
        read_config();
        // AUTOPLAY: nobody is human.
        if (game_state.autoplay)
            for (int p = 0; p < NumPlayers; ++p)
                players[p].human = 0;
        reset_visibility_sets();
        world->show(space_map);
        game_state.flags &= ~(GF_AUTOSAVE | GF_HIDE_COMPUTER_MOVES);
        game_state.flags |= GF_FAST | GF_NO_SOUND;
        game_state.ground_turn_limit = 2;
        game_state.space_state = TC_SPACE_INIT;
        main_state = st_turn_control;
        leave_event_loop = 0;
        game_state.game_over_flag = 0;
        reports.clear();
    }

    bool start_battle(int scenario, int seed) {
        free_built_world();
        install_ports();
        reset_rules_state();
        write_kit_folder(scenario_table[scenario].map_dir);
        game_state.random_war = 0;
        game_state.scenario_index = scenario;
        seed_random(seed);
        random_info(nullptr, nullptr, nullptr, 1);
        start_scenario();
        if (game_state.flags & GF_NO_WORLD) return false;
        prepare();
        return true;
    }

    bool start_war(int size, int seed) {
        free_built_world();
        install_ports();
        reset_rules_state();
        if (!test::build_computer_war(size, seed, [&](const std::string& name) { write_kit_folder(name); }))
            return false;
        prepare();
        game_state.space_turn_limit = 999;
        return true;
    }

    // Turn control until the game is over or `turns` space turns were played; one table line.
    std::string play(const std::string& name, int turns) {
        ai_reset_stats();
        const int64_t landings = ai_landings_made, wars = ai_ground_wars_started;
        std::vector<int> owners;
        for (int i = 0; i < planet_count; ++i)
            owners.push_back(planets[i].owner_race);
        int changed = 0, begun = 0, invalid = 0;
        uint32_t chain = 0;
        std::map<int, Track> tracks;
        const auto look = [&] {
            for (Unit* u = space_map.units; u; u = u->next_on_map) {
                if (!u->type || u->hex < 0) continue;
                Track& t = tracks[u->id];
                t.hexes.push_back(u->hex);
                t.transport = u->type->unit_class == SPACE_TRANSPORT_A || u->type->unit_class == SPACE_TRANSPORT_B;
                t.race = u->type->race;
                t.unit_class = u->type->unit_class;
            }
        };
        look();
        for (int step = 0; step < 400000 && begun < turns && !game_state.game_over_flag; ++step) {
            const int before = space_map.turn_counter;
            try {
                turn_control_step();
            } catch (...) {
                failed_games.push_back(name);
                return name + ": stopped by an exception";
            }
            // The world is checked after every step; a breach is counted in the table.
            if (!world_valid()) ++invalid;
            for (int i = 0; i < planet_count; ++i) {
                changed += planets[i].owner_race != owners[static_cast<size_t>(i)];
                owners[static_cast<size_t>(i)] = planets[i].owner_race;
            }
            if (space_map.turn_counter != before) {
                ++begun;
                look();
                // Every turn's world goes into the last column, so that a second run compares them all.
                chain = chain * 31u + static_cast<uint32_t>(played_world_checksum());
            }
            main_state = st_turn_control;
        }
        // Back and forth: a, b, a, b, a over consecutive turns (4 moves between the same two hexes).
        int oscillating = 0, idle_transports = 0;
        for (const auto& [id, t] : tracks) {
            const auto& h = t.hexes;
            int run = 0, best = 0;
            for (size_t i = 2; i < h.size(); ++i) {
                run = h[i] == h[i - 2] && h[i] != h[i - 1] ? run + 1 : 0;
                best = std::max(best, run);
            }
            oscillating += best >= 3;
            // HALCY_AIWAR_DETAIL names them on the error output.
            if (best >= 3 && std::getenv("HALCY_AIWAR_DETAIL"))
                std::fprintf(stderr, "%s: unit %d race %d class %d back and forth %d times\n", name.c_str(), id, t.race,
                             t.unit_class, best + 1);
            bool moved = false;
            for (int x : h)
                moved |= x != h.front();
            idle_transports += t.transport && !moved && h.size() >= 3;
        }
        std::string winner = "-";
        for (int p = 0; p < NumPlayers; ++p) {
            int major = 0, minor = 0;
            victory_check.check_victory(game_state.random_war ? 0
                                                              : scenario_table[game_state.scenario_index].victory_id,
                                        players[p].race, &major, &minor);
            if (major || minor) winner = race_name(players[p].race);
        }
        std::string bought, upgrades, income;
        for (int r = 0; r < NUM_RACES; ++r) {
            if (!player_of_race(r)) continue;
            const AiRaceStats& s = ai_race_stats[r];
            bought +=
                " " + std::to_string(r) + ":" + std::to_string(s.space_bought) + "/" + std::to_string(s.ground_bought);
            upgrades += " " + std::to_string(s.upgrades);
            income += " " + std::to_string(s.merchant_income);
        }
        // Every report is a fault: a computer-only game trips no assertion.
        int faults = 0;
        for (int code : reports.codes()) {
            ++faults;
            // HALCY_AIWAR_DETAIL names the codes of the faults on the error output.
            if (std::getenv("HALCY_AIWAR_DETAIL"))
                std::fprintf(stderr, "%s: fault reported, code %d\n", name.c_str(), code);
        }
        char line[1024];
        std::snprintf(line, sizeof line,
                      "%-10s | %3d | %-10s |%s |%s |%s | %3lld | %3lld | %3d | %3d | %3d | %3d | %3d | %08x",
                      name.c_str(), space_map.turn_counter, winner.c_str(), bought.c_str(), upgrades.c_str(),
                      income.c_str(), static_cast<long long>(ai_landings_made - landings),
                      static_cast<long long>(ai_ground_wars_started - wars), changed, oscillating, idle_transports,
                      invalid, faults, static_cast<unsigned>(chain ^ static_cast<uint32_t>(played_world_checksum())));
        if (invalid || faults) failed_games.push_back(name);
        return line;
    }
};

TEST_F(AiWarTable, DISABLED_EveryBattleAndEveryWarSize) {
    const int seed = std::getenv("HALCY_AIWAR_SEED") ? std::atoi(std::getenv("HALCY_AIWAR_SEED")) : 1;
    const int war_turns = std::getenv("HALCY_AIWAR_TURNS") ? std::atoi(std::getenv("HALCY_AIWAR_TURNS")) : 30;
    const int battle_turns = 1000; // a battle runs to its own turn limit or its victory
    // HALCY_AIWAR_GAMES="warsmal,castle,warsmal" plays only the games named there, in that order (a
    // name may come again: a game played after others must give the table line it gives alone).
    std::vector<std::string> names;
    for (int s = 0; s < NumScen; ++s)
        names.push_back(scenario_table[s].map_dir ? scenario_table[s].map_dir : "?");
    for (int size = 1; size <= WAR_MAP_SIZES; ++size)
        names.push_back(war_map_size_names[size]);
    std::vector<int> order;
    if (const char* games = std::getenv("HALCY_AIWAR_GAMES")) {
        std::stringstream list(games);
        for (std::string name; std::getline(list, name, ',');)
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == name) order.push_back(static_cast<int>(i));
    } else {
        for (size_t i = 0; i < names.size(); ++i)
            order.push_back(static_cast<int>(i));
    }
    std::printf("battle     | trn | winner     | space/ground purchases by race | upgrades by race | merchants' "
                "income by race | lnd | gwr | chg | osc | idl | inv | rep | checksums\n");
    for (const int game : order) {
        const std::string& name = names[static_cast<size_t>(game)];
        const bool war = game >= NumScen;
        if (!(war ? start_war(game - NumScen + 1, seed) : start_battle(game, seed))) {
            std::printf("%-10s | not built\n", name.c_str());
            continue;
        }
        std::printf("%s\n", play(name, war ? war_turns : battle_turns).c_str());
        std::fflush(stdout);
    }
    EXPECT_TRUE(failed_games.empty()) << "games with an invalid world (inv) or a fault reported (rep)";
}

} // namespace
