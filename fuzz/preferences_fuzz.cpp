// The preferences file is read back whatever a crash or another program left in it: reading stays
// in bounds and every setting ends inside the range the game relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "world/game_state.h"
#include "world/startup_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("preferences", "log");
    if (!fuzz::write_input(folder, "log/pref.dat", data, size)) return 0;
    init_game_options();
    set_war_setup_defaults(game_state.war_setup);
    load_preferences();
    const GameState& g = game_state;
    const WarSetup& w = g.war_setup;
    if (g.ai_skill < 0 || g.ai_skill > 4 || g.sound_volume < 0 || g.sound_volume > 100 || g.music_volume < 0 ||
        g.music_volume > 100 || g.language < 0 || g.language > 1)
        __builtin_trap();
    for (int r = 0; r < 7; ++r)
        if (w.RP[r] > 4 || w.race_human[r] < 0 || w.race_human[r] > 1) __builtin_trap();
    if (w.density < 1 || w.density > 5 || w.mapsize < 1 || w.mapsize > 5 || w.space_start_tech < 1 ||
        w.space_start_tech > 6 || w.ground_start_tech < 1 || w.ground_start_tech > 4)
        __builtin_trap();
    // What was loaded is written back as the same 156 bytes.
    save_preferences();
    return 0;
}
