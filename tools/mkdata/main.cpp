// mkdata <game folder>: writes the sample data set into the game folder.
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "tools/mkdata/kit.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata <game folder>\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    platform::set_game_folder(argv[1]);
    if (!mkdata::write_all_data()) {
        std::fprintf(stderr, "mkdata: could not write every file into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
