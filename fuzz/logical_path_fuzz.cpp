// Logical paths come from data and save files; whatever they hold, the mapped path stays inside
// the game folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = fuzz::game_folder("logical-path") + "/";
    std::string real;
    if (platform::map_path(std::string_view(reinterpret_cast<const char*>(data), size), real)) {
        if (real.compare(0, root.size(), root) != 0) std::abort();
        // No part of what follows the root may climb out of it.
        if (real.find("/../") != std::string::npos ||
            (real.size() >= 3 && real.compare(real.size() - 3, 3, "/..") == 0))
            std::abort();
    }
    return 0;
}
