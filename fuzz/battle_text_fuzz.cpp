// Battle-text files come from outside: whatever they hold, reading them and formatting any entry
// for any side stays within the text buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "world/game_state.h"
#include "world/scenarios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("battle-text", "shapes");
    if (!fuzz::write_input(folder, "shapes/ebattle.txt", data, size)) return 0;
    load_battle_texts("shapes\\ebattle.txt");
    if (battle_text_count < 0 || battle_text_count > MAX_BATTLE_TEXT_ENTRIES) __builtin_trap();
    for (int f = 0; f < BATTLE_TEXT_FIELDS; ++f)
        for (int e = 0; e < battle_text_count; ++e)
            if (battle_texts[f][e] && std::strlen(battle_texts[f][e]) >= BATTLE_TEXT_SIZE) __builtin_trap();
    char text[BATTLE_TEXT_SIZE];
    for (int e = -1; e <= battle_text_count && e < 4; ++e) {
        game_state.scenario_index = e;
        for (int side : {1, 2}) {
            format_battle_text(side, 0, text, 31, 23);
            format_battle_text(side, 1000, text, 52, 20);
            format_battle_text(side, 3, text, 1, 1);
        }
    }
    free_battle_texts();
    return 0;
}
