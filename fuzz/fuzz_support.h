// For fuzz targets whose reader takes a file of the game folder: a private game folder, and the
// input written into one of its files before each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace fuzz {

// Makes <temp>/halcy-<name>-fuzz/<folder> once and makes it the game folder.
inline const std::string& game_folder(const char* name, const char* folder) {
    static const std::string root = [&] {
        const std::string f = (std::filesystem::temp_directory_path() / ("halcy-" + std::string(name) + "-fuzz")).string();
        std::filesystem::create_directories(f + "/" + folder);
        platform::set_game_folder(f);
        return f;
    }();
    return root;
}

// Writes the input as <game folder>/<relative>; false when the file cannot be written.
inline bool write_input(const std::string& root, const char* relative, const uint8_t* data, size_t size) {
    FILE* out = std::fopen((root + "/" + relative).c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(data, 1, size, out) == size;
    std::fclose(out);
    return ok;
}

} // namespace fuzz
