// The configuration file is text anyone can edit: whatever it holds, reading it stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "shell/config.h"
#include "world/game_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string f = (std::filesystem::temp_directory_path() / "halcy-config-fuzz").string();
        std::filesystem::create_directories(f + "/log");
        platform::set_game_folder(f);
        return f;
    }();
    FILE* out = std::fopen((folder + "/log/halcy.cfg").c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    init_game_options();
    read_config();
    // The race switches are the only array the file indexes.
    for (int v : game_state.deadly_races)
        if (v != 0 && v != 1) __builtin_trap();
    return 0;
}
