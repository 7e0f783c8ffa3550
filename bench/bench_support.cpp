// Linked into every benchmark program: the game folder of its own, set up before main.
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "tools/mkdata/kit.h"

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

} // namespace bench
