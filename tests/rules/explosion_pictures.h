// Tiny pictures for the explosions' shape files, so that losses on screen are drawn as in the game
// by the tests that play whole battles.
#pragma once

#include <string>
#include <vector>

#include "rules/hex_explosion.h"
#include "shell/shape_format.h"
#include "tests/support/test_support.h"

namespace test {

inline void write_explosion_pictures(TempFolder& folder) {
    ShapeFrameImage frame;
    frame.width = frame.height = frame.box_width = frame.box_height = 1;
    frame.pixels = {1};
    const std::vector<uint8_t> bytes = build_shape_file(std::vector<ShapeFrameImage>(4, frame));
    auto file_name = [](const char* logical) {
        std::string name(logical);
        for (char& c : name)
            if (c == '\\') c = '/';
        return name;
    };
    folder.write(file_name(GROUND_EXPLOSION_SHAPES), std::string(bytes.begin(), bytes.end()));
    for (const char* name : RACE_EXPLOSION_SHAPES)
        folder.write(file_name(name), std::string(bytes.begin(), bytes.end()));
}

} // namespace test
