// The configuration file is text anyone can edit: whatever it holds, reading it stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "world/config.h"
#include "world/game_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("config", "log");
    if (!fuzz::write_input(folder, "log/halcy.cfg", data, size)) return 0;
    init_game_options();
    read_config();
    // The race switches are the only array the file indexes.
    for (int v : game_state.deadly_races)
        if (v != 0 && v != 1) __builtin_trap();
    return 0;
}
