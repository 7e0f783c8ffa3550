// The bit reader and the Huffman trees of Smacker films.
//
// Every bit stream of a film (the trees in the header, the video data of each frame) is read
// least significant bit first, byte after byte. A tree is stored as a walk: a 1 bit opens a node
// whose 0 branch and then 1 branch follow, a 0 bit is a leaf followed by its value.
//
//   byte tree:  1 bit present; when present the walk with 8-bit leaf values, then one unused bit.
//   value tree: 1 bit present; when present a byte tree for the low bytes, a byte tree for the high
//               bytes, three 16-bit marker values, the walk whose leaves hold a low-byte code and
//               a high-byte code, then one unused bit.
//
// A value tree keeps a small memory of the last three different values it gave: a leaf whose
// stored value equals marker k gives the value k places back in that memory instead. The memory
// is emptied (all zero) at the start of every frame. A tree that is not present gives 0 for
// every value and reads no bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bits from a byte block. Reading past the end gives zero bits and sets `overrun`, so a
// damaged stream ends every loop that reads it and is seen as damaged afterwards.
struct SmkBitReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t bit_pos = 0;
    bool overrun = false;

    SmkBitReader() = default;
    SmkBitReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    int bit() {
        if (bit_pos >= size * 8) {
            overrun = true;
            return 0;
        }
        const int b = (data[bit_pos >> 3] >> (bit_pos & 7)) & 1;
        ++bit_pos;
        return b;
    }
    // `count` bits (at most 32), the first read being the lowest.
    uint32_t bits(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v |= static_cast<uint32_t>(bit()) << i;
        return v;
    }
};

// One node of a tree: a leaf holds the index of its value, a node the indexes of its two branches.
struct SmkTreeNode {
    int32_t branch[2] = {-1, -1};
    int32_t value = -1; // value index of a leaf; -1 for a node
};

// A byte tree, used only while the value trees are read.
struct SmkByteTree {
    bool present = false;
    std::vector<SmkTreeNode> nodes; // nodes[0] is the root
    std::vector<uint8_t> values;

    uint8_t decode(SmkBitReader& in) const;
};

// A tree of 16-bit values with its memory of recent values.
struct SmkValueTree {
    bool present = false;
    std::vector<SmkTreeNode> nodes;
    // The leaves' values, then one spare slot for each marker that matched no leaf; the slots the
    // markers name (`memory`) hold the recent values.
    std::vector<uint16_t> values;
    uint16_t markers[3] = {0, 0, 0};
    size_t memory[3] = {0, 0, 0};

    // Empties the memory of recent values (at the start of every frame).
    void reset_memory();
    uint16_t decode(SmkBitReader& in);
};

// Most leaves a valid byte tree or value tree can need: every value once.
constexpr size_t SMK_MAX_BYTE_TREE_LEAVES = 256;
constexpr size_t SMK_MAX_VALUE_TREE_LEAVES = 65536;

// Read a tree at the reader's position; false when the stream is damaged (too short, too many
// leaves). Both read the leading presence bit and, for a present tree, the unused bit after it.
bool smk_read_byte_tree(SmkBitReader& in, SmkByteTree& out);
bool smk_read_value_tree(SmkBitReader& in, SmkValueTree& out);
