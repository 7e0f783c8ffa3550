// The head of a save file is read for the save and load screens' slot labels before anything else
// of the file: whatever the first bytes hold, and however few there are, the two labels are read
// from those bytes only, end inside their fields and hold only characters the font shows; the
// world's own header check reads the same bytes in bounds and gives a sound header or none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "screens/save_load_screen.h"
#include "world/save_game.h"

namespace {

// A label ends inside its field and holds only printable characters.
bool sound_label(const char* text) {
    const void* end = std::memchr(text, 0, SLOT_TEXT_SIZE);
    if (!end) return false;
    for (const char* c = text; c != end; ++c)
        if (*c < 32 || *c > 126) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The screen reads at most the head's size; a copy of exactly what it holds, so that a read past
    // it is caught.
    const std::vector<uint8_t> head(data, data + (size < SLOT_HEAD_SIZE ? size : SLOT_HEAD_SIZE));
    char name[SLOT_TEXT_SIZE], date[SLOT_TEXT_SIZE];
    std::memset(name, 'x', sizeof name);
    std::memset(date, 'x', sizeof date);
    slot_texts_from_head(head.empty() ? nullptr : head.data(), head.size(), name, date);
    if (!sound_label(name) || !sound_label(date)) __builtin_trap();
    // A head too short for the time shows no date.
    if (head.size() < 24 && date[0] != 0) __builtin_trap();

    const std::vector<uint8_t> whole(data, data + size);
    SaveHeader h;
    if (parse_save_header(std::span<const uint8_t>(whole.data(), whole.size()), h)) {
        if (h.block_count <= 0 || !std::memchr(h.description, 0, sizeof h.description)) __builtin_trap();
    }
    return 0;
}
