// For fuzz targets that read or write files of the game folder: a game folder of the process's
// own, the sample data kit written into it, and the input written into one of its files before each
// run. Every process makes a fresh folder (fuzzing jobs run side by side never share one, and no
// target touches the player's folder) and removes it when it ends.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "tools/mkdata/kit.h"

namespace fuzz {

// The process's own game folder, <temp>/halcy-fuzz-<name>-XXXXXX, made on the first call and set
// as the game folder and as HALCY_HOME; `folder` (a relative path, may be empty) is made in it.
// A process that cannot make it stops: a target must not fall back to another folder.
inline const std::string& game_folder(const char* name, const char* folder = "") {
    struct Owned {
        std::string path;
        ~Owned() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Owned root = [&] {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / ("halcy-fuzz-" + std::string(name) + "-XXXXXX")).string();
        if (ec || !::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "fuzz: cannot make a game folder of its own\n");
            std::abort();
        }
        std::filesystem::create_directories(std::filesystem::path(pattern) / folder, ec);
        platform::set_game_folder(pattern);
        ::setenv("HALCY_HOME", pattern.c_str(), 1);
        return Owned{pattern};
    }();
    return root.path;
}

// Writes the sample data kit's start-up data, pictures and texts into the process's game folder
// (game_folder first), with the "log" and "save" folders start-up makes. The films and the kit's
// own maps are left out: no target reads them, and the films alone would take seconds to encode
// under the sanitizers. Once per process; false when a file could not be written.
inline bool write_kit() {
    static const bool written = [] {
        bool ok = mkdata::write_palette_data();
        ok = mkdata::write_font_data() && ok;
        ok = mkdata::write_shape_data() && ok;
        ok = mkdata::write_unit_data() && ok;
        ok = mkdata::write_unit_art_data() && ok;
        ok = mkdata::write_text_data() && ok;
        ok = mkdata::write_map_art_data() && ok;
        ok = mkdata::write_effects_art() && ok;
        // The screens' pictures, which start-up requires.
        ok = mkdata::write_screens_data() && ok;
        ok = mkdata::write_mapscreen_data() && ok;
        ok = mkdata::write_purchase_data() && ok;
        ok = mkdata::write_landing_data() && ok;
        ok = mkdata::write_nuke_data() && ok;
        return platform::ensure_game_folders() && ok;
    }();
    return written;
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
