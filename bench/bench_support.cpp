// Linked into every benchmark program: the game folder of its own, set up before main.
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "rules/world_reset.h"
#include "tools/mkdata/kit.h"
#include "world/city_names.h"
#include "shell/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace bench {
namespace {

// Made while the program starts and removed when it ends. Only the environment is touched here,
// so that nothing depends on the order in which other files' globals are made.
class OwnGameFolder {
public:
    OwnGameFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "halcy-bench-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "bench: cannot make a game folder of its own\n");
            std::exit(1);
        }
        path_ = pattern;
        // The player's folder may be named here too: the benchmarks never use it.
        ::setenv("HALCY_HOME", path_.c_str(), 1);
    }
    ~OwnGameFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    OwnGameFolder(const OwnGameFolder&) = delete;
    OwnGameFolder& operator=(const OwnGameFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const OwnGameFolder own_folder;

} // namespace

bool use_kit_game_folder() {
    static const bool written = [] {
        platform::set_game_folder(own_folder.path());
        const bool kit = mkdata::write_all_data();
        return platform::ensure_game_folders() && kit;
    }();
    platform::set_game_folder(own_folder.path());
    return written;
}

bool build_computer_war(int mapsize, int seed) {
    free_built_world();
    reset_rules_state();
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r = 0; r < NUM_RACES; ++r) {
        ws.race_present[r] = 1;
        ws.race_human[r] = 0;
    }
    ws.mapsize = mapsize;
    seed_random(seed);
    build_war((std::string(war_map_size_names[mapsize]) + "1").c_str());
    if (generate_war_map() != 0) return false;
    set_city_names(0);
    for (int p = 0; p < NumPlayers; ++p) {
        players[p].human = 0;
        if (players[p].planets) players[p].homeworld_i = players[p].planets->index;
    }
    return true;
}

} // namespace bench
