// A small Smacker encoder for the kit's films, written to the layout in shell/smacker.h.
//
// It writes films without a ring frame: the first frame is a key frame, each later one keeps
// unchanged blocks (skip blocks); a changed block is a solid block when it has one colour, a mono
// block when it has two and a full block otherwise. "SMK4" films also use the double and half
// forms of full blocks where a block's rows or 2 x 2 squares allow. The four value trees are
// Huffman codes built from what the whole film uses. A palette chunk is written for the first
// frame and for every frame whose palette differs from the one before, with keep, copy and colour
// commands.
// Audio tracks, when given, are 8-bit unsigned mono, stored as they are or packed (each sample the
// difference from the one before, through a Huffman byte tree of the chunk's differences).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace mkdata {

// 256 entries {red, green, blue}, 8 bits each.
using FilmPalette = std::array<std::array<uint8_t, 3>, 256>;

struct FilmSpec {
    int width = 0;
    int height = 0;
    // The header's frame rate: milliseconds per frame when positive.
    int32_t frame_rate = 100;
    // width x height palette indexes per frame, rows one after another.
    std::vector<std::vector<uint8_t>> frames;
    // The palette of frame i is palettes[min(i, size - 1)]; at least one.
    std::vector<FilmPalette> palettes;
    // Optional sound: audio[track][frame] are the bytes of that frame's chunk (none when empty).
    std::vector<std::vector<std::vector<uint8_t>>> audio;
    int audio_rate = 22050;
    bool audio_packed = false;
    // "SMK4" instead of "SMK2".
    bool version4 = false;
};

// The film's bytes; empty when the description is not a film (no frames or palette, a frame of the wrong
// size, more than 2048 pixels a side, more than 7 audio tracks).
std::vector<uint8_t> encode_smacker(const FilmSpec& spec);

// A packed sound chunk (after its length field) of 8-bit unsigned mono samples.
std::vector<uint8_t> smk_pack_audio(const std::vector<uint8_t>& samples);

// A palette as a film shows it: each component stored in 6 bits and widened again.
FilmPalette film_palette_as_shown(const FilmPalette& palette);

// ---------------------------------------------------------------------------------------------
// The pieces, for tests that build streams by hand.

// Writes bits least significant first, as the decoder reads them.
struct SmkBitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bit_count = 0;
    void put(uint32_t value, int count);
};

// A code: `length` bits, the first to be written lowest.
struct SmkCode {
    uint32_t bits = 0;
    int length = 0;
};

// A Huffman code tree over a set of values.
struct SmkCodeTree {
    struct Node {
        int branch[2] = {-1, -1};
        uint32_t value = 0;
        bool leaf = false;
    };
    std::vector<Node> nodes;
    int root = -1;
    std::map<uint32_t, SmkCode> codes;
};

// Codes for the values counted (a count of 0 is taken as 1). A single value gets a second one
// beside it (value + 1 within `value_mask`), so that no code is empty. No code is longer than 24.
SmkCodeTree smk_build_code_tree(const std::map<uint32_t, uint64_t>& counts, uint32_t value_mask);
void smk_write_byte_tree(SmkBitWriter& out, const SmkCodeTree& tree);
// A present value tree (its byte trees made from the leaves' bytes) with these markers.
void smk_write_value_tree(SmkBitWriter& out, const SmkCodeTree& tree, const uint16_t markers[3]);
void smk_put_code(SmkBitWriter& out, const SmkCodeTree& tree, uint32_t value);

} // namespace mkdata
