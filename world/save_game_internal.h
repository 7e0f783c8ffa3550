// What the saving and the loading halves of saved games share: the key ranges of the records and
// the packing of a hex's word. Only world/save_game.cpp and world/load_game.cpp include it.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/ai_port.h"
#include "shell/diagnostics.h"

#include "world/records.h"

// Key ranges of the records a save file lists (asteroid fields 64 bytes apart, units 192, cities
// 32, landing-zone nodes 8), of the views and hex arrays, and of the pointers that loading rebuilds
// (names, routes, hex sets).
constexpr uint32_t SAVE_ASTEROID_KEY = 0x10000000u;
constexpr uint32_t SAVE_UNIT_KEY = 0x20000000u;
constexpr uint32_t SAVE_CITY_KEY = 0x30000000u;
constexpr uint32_t SAVE_ZONE_KEY = 0x40000000u;
constexpr uint32_t SAVE_VIEW_KEY = 0x50000000u;
constexpr uint32_t SAVE_HEX_ARRAY_KEY = 0x60000000u;
constexpr uint32_t SAVE_REBUILT_KEY = 0x70000000u;

// GF2_MAP_ANIMATION as the file of the world loaded had it (0 or 1); -1 for a world not loaded. The
// flag says whether this program's map timers run, which changes with every screen it shows: a loaded
// game's saves write the file's flag, so that a game loaded and saved at once gives the file's bytes.
inline int loaded_map_animation = -1;

// The key of a unit type of the table, of the space map or a planet of the table; 0 otherwise.
uint32_t unit_type_key(const UnitType* type);
uint32_t map_key(const MapRecord* map);

// A hex's stored word: bit 0 the lower slot holds a unit, bit 1 the upper slot, bit 2 the content is
// set; bits 3..19 the hex flags 0..16, bits 20..22 the race field. The computer's mark of an asteroid
// field it explored (HF_AI_EXPLORED, which sits between them) rides in bit 23, which no rule reads:
// a loaded game's computers do not explore again the fields they explored before the save (each
// exploration draws numbers and may cost RP). A file written before holds 0 there: nothing explored
// by the computer, the memory of a new game.
constexpr uint32_t HEX_WORD_AI_EXPLORED = 1u << 23;
uint32_t pack_hex_word(uint32_t flags, bool lower, bool upper, bool content);
uint32_t unpack_hex_flags(uint32_t word);

// The computer players' memory (shell/ai_port.h) rides in words of the file that no rule reads, and
// which the loaded world holds as 0 again. A player's spare word: bits 0..7 the next space class of
// its race, bits 8..15 its next ground class. The space map's reserved word: bits 0..2 and 3..5 the
// counts of patrol plans of the other units and of Recons modulo 8 (all a plan's start reads),
// bits 6..7 and 8..9 the positions in the two target rotations, bits 10..25 the target hex as a
// 16-bit number (-1 when the battle's planet was not found). A unit's first reserved word: its
// place in the enemy list, from 1 (0: not listed). A file written before holds 0 in all of them:
// the memory of a new game.
uint32_t pack_ai_player_word(const AiMemory& memory, int race);
void unpack_ai_player_word(uint32_t word, int race, AiMemory& memory);
uint32_t pack_ai_space_word(const AiMemory& memory);
void unpack_ai_space_word(uint32_t word, AiMemory& memory);

// A stream over bytes in memory, for the shape table's reader and writer: it appends to a vector,
// or reads a span from a position on.
class ByteStream final : public FileStream {
public:
    explicit ByteStream(std::vector<uint8_t>* out) : out_(out) {}
    ByteStream(const uint8_t* data, size_t size, size_t pos) : in_(data), in_size_(size), pos_(pos) {}
    size_t position() const { return pos_; }
    void close() override {}
    size_t read(void* buffer, size_t size, size_t count) override {
        if (!in_ || size == 0) return 0;
        const size_t items = std::min(count, (in_size_ - pos_) / size);
        std::memcpy(buffer, in_ + pos_, items * size);
        pos_ += items * size;
        return items;
    }
    size_t write(const void* buffer, size_t size, size_t count) override {
        if (!out_) return 0;
        const auto* p = static_cast<const uint8_t*>(buffer);
        out_->insert(out_->end(), p, p + size * count);
        return count;
    }
    int seek(long, int) override { return -1; }
    long tell() override { return static_cast<long>(pos_); }
    int vprintf(const char*, va_list) override { return -1; }
    int getc() override { return -1; }
    int putc(int) override { return -1; }
    int puts(const char*) override { return -1; }
    char* gets(char*, int) override { return nullptr; }
    int flush() override { return 0; }
    int is_open() override { return 1; }

private:
    std::vector<uint8_t>* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t in_size_ = 0;
    size_t pos_ = 0;
};
