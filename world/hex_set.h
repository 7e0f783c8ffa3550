// Hex bit sets: one bit for every hex of the largest map (125 x 125). Members are numbered from
// 1, and hex h is member h + 1: member m is bit (m - 1) mod 32 of word (m - 1) / 32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/byte_io.h"

constexpr int HEXSET_MEMBERS = 125 * 125;
constexpr int HEXSET_WORDS = (HEXSET_MEMBERS + 31) / 32;

// Every set has room for HEXSET_MEMBERS members, whatever count it was made for.
struct HexSet {
    uint32_t words[HEXSET_WORDS];
};

// ceil(n / 32).
int hexset_words(int n);
// A new, empty set for n members (from mem_alloc); null when n is above HEXSET_MEMBERS or
// memory runs out.
HexSet* hexset_alloc(int n);
// Gives a set from hexset_alloc back. A null set changes nothing.
void hexset_free(HexSet* set);
// Empties the words that hold members 1..n.
void hexset_clear(HexSet* set, int n);
// Set, clear and test member m (1..HEXSET_MEMBERS). A member below 1 or past the set's room
// reports (3185, 3184, 3183) and is refused; a null set reports (3084, 3085, 3086). The test gives
// -1 for a member, else 0.
void hexset_set(int m, HexSet* set);
void hexset_reset(int m, HexSet* set);
int hexset_test(int m, const HexSet* set);
// Writes the members among 1..n in ascending order, then a 0; `out` has room for every member
// plus one. A null set (3089) or output (3090) reports and writes nothing.
void hexset_list(uint16_t* out, const HexSet* set, int n);
// The number of members among 1..n.
int hexset_count(const HexSet* set, int n);

// The stored image of a set: HEXSET_WORDS little-endian words.
void write_hex_set(ByteWriter& w, const HexSet& set);
bool read_hex_set(ByteReader& r, HexSet& set);
