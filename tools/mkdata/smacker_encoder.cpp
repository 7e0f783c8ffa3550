/*
 * Turns a described film into the bytes of a Smacker file; the only precision lost is in the
 * palette. The work takes two passes, because the codes depend on how often each value occurs in
 * the whole film, while the trees that hold them stand before the frame data. The first pass
 * reduces each picture to a list of events, and the second writes those events through the
 * finished codes, after the frame's palette and sound. One Huffman builder serves the four video
 * trees, the byte trees nested inside them and packed sound. All coded bits go through
 * SmkBitWriter, so the order of calls on a writer is the order in the stream.
 */
#include "tools/mkdata/smacker_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>

#include "shell/file_bytes.h"
#include "shell/smacker.h"

namespace mkdata {

// ---------------------------------------------------------------------------------------------
// Bits and codes

void SmkBitWriter::put(uint32_t value, int count) {
    // Each turn fills what is left of the last byte, so a value may straddle bytes: with 3 bits
    // used, a 6-bit value puts its low 5 bits here and its top bit at the bottom of a new byte.
    // Bits of `value` above `count` are dropped.
    while (count > 0) {
        const int used = static_cast<int>(bit_count & 7);
        // A new byte is due whenever the count stands at a multiple of 8, so `bytes` and
        // `bit_count` must only be changed together.
        if (used == 0) bytes.push_back(0);
        const int take = std::min(count, 8 - used);
        bytes.back() |= static_cast<uint8_t>((value & ((1u << take) - 1)) << used);
        value >>= take;
        count -= take;
        bit_count += static_cast<uint64_t>(take);
    }
}

namespace {

// Keeps a finished code within the 32 bits of SmkCode::bits and a single put call.
constexpr int MAX_CODE_LENGTH = 24;

// Huffman's construction over the weights; ties go to the older entry, so the result is the same
// on every run.
SmkCodeTree huffman(const std::vector<std::pair<uint32_t, uint64_t>>& weights) {
    // Needs at least one weight, as the root is read from the queue; with exactly one the root
    // would be a leaf with an empty code. smk_build_code_tree hands in two or more.
    SmkCodeTree t;
    using Entry = std::pair<uint64_t, int>; // weight, node
    // Pairs compare by weight and then by node number, which is what settles ties by age.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (const auto& [value, weight] : weights) {
        SmkCodeTree::Node n;
        n.leaf = true;
        n.value = value;
        t.nodes.push_back(n);
        queue.emplace(weight, static_cast<int>(t.nodes.size() - 1));
    }
    // Joins the two lightest entries until one is left. Weights 1, 1, 2 (nodes 0, 1, 2) give node
    // 3 over 0 and 1, then node 4 over 2 and 3; the codes, first bit first, are 0 for node 2, 10
    // for node 0 and 11 for node 1.
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        SmkCodeTree::Node n;
        n.branch[0] = a.second;
        n.branch[1] = b.second;
        t.nodes.push_back(n);
        queue.emplace(a.first + b.first, static_cast<int>(t.nodes.size() - 1));
    }
    t.root = queue.top().second;
    // The codes: the path from the root, first branch lowest.
    std::vector<std::pair<int, SmkCode>> stack{{t.root, SmkCode{}}};
    while (!stack.empty()) {
        // A copy rather than a reference, because pop_back destroys the element.
        auto [at, code] = stack.back();
        stack.pop_back();
        const SmkCodeTree::Node& n = t.nodes[static_cast<size_t>(at)];
        if (n.leaf) {
            t.codes[n.value] = code;
            continue;
        }
        for (uint32_t side = 0; side < 2; ++side)
            stack.push_back({n.branch[side], SmkCode{code.bits | (side << code.length), code.length + 1}});
    }
    return t;
}

int longest_code(const SmkCodeTree& t) {
    int longest = 0;
    for (const auto& [value, code] : t.codes)
        longest = std::max(longest, code.length);
    return longest;
}

// Writes the tree from `at` down: a 1 bit for a branch followed by its two sides, a 0 bit for a
// leaf followed by whatever put_leaf writes. Side 0 must come first, since huffman gives that side
// the code bit 0 and a reader rebuilds the codes from this order.
template <typename PutLeaf> void write_walk(SmkBitWriter& out, const SmkCodeTree& t, int at, PutLeaf put_leaf) {
    const SmkCodeTree::Node& n = t.nodes[static_cast<size_t>(at)];
    if (n.leaf) {
        out.put(0, 1);
        put_leaf(n.value);
        return;
    }
    out.put(1, 1);
    write_walk(out, t, n.branch[0], put_leaf);
    write_walk(out, t, n.branch[1], put_leaf);
}

} // namespace

// The map hands over its values in ascending order, which fixes the node numbers and with them the
// tie-breaking in huffman.
SmkCodeTree smk_build_code_tree(const std::map<uint32_t, uint64_t>& counts, uint32_t value_mask) {
    std::vector<std::pair<uint32_t, uint64_t>> weights;
    for (const auto& [value, count] : counts)
        weights.emplace_back(value, std::max<uint64_t>(count, 1));
    if (weights.empty()) weights.emplace_back(0, 1);
    // The mask wraps the partner: a lone 0xFF under mask 0xFF is paired with 0, and an empty set
    // becomes 0 and 1.
    if (weights.size() == 1) weights.emplace_back((weights[0].first + 1) & value_mask, 1);
    SmkCodeTree t = huffman(weights);
    // Flatten the weights until the longest code fits.
    while (longest_code(t) > MAX_CODE_LENGTH) {
        // Halving rounds up, so no weight reaches 0: 1000 becomes 500, 3 becomes 2 and 1 stays 1.
        // The loop ends because weights that are all 1 give a balanced tree, at most 16 deep for
        // 65536 values.
        for (auto& w : weights)
            w.second = (w.second + 1) / 2;
        t = huffman(weights);
    }
    return t;
}

void smk_put_code(SmkBitWriter& out, const SmkCodeTree& tree, uint32_t value) {
    // Throws std::out_of_range for a value the tree was not built with.
    const SmkCode& c = tree.codes.at(value);
    out.put(c.bits, c.length);
}

// The leading 1 marks the tree as present and a 0 closes it. A tree of n leaves takes 10n + 1
// bits: 21 bits for two leaves.
void smk_write_byte_tree(SmkBitWriter& out, const SmkCodeTree& tree) {
    out.put(1, 1);
    write_walk(out, tree, tree.root, [&](uint32_t v) { out.put(v, 8); });
    out.put(0, 1);
}

void smk_write_value_tree(SmkBitWriter& out, const SmkCodeTree& tree, const uint16_t markers[3]) {
    std::map<uint32_t, uint64_t> low, high;
    // Counts bytes over the leaves and not over the film, because the byte codes are used only to
    // spell each leaf once in the walk below.
    for (const auto& [value, code] : tree.codes) {
        ++low[value & 0xFF];
        ++high[(value >> 8) & 0xFF];
    }
    const SmkCodeTree low_tree = smk_build_code_tree(low, 0xFF);
    const SmkCodeTree high_tree = smk_build_code_tree(high, 0xFF);
    out.put(1, 1);
    smk_write_byte_tree(out, low_tree);
    smk_write_byte_tree(out, high_tree);
    for (int k = 0; k < 3; ++k)
        out.put(markers[k], 16);
    // A leaf is spelled low byte first: 0x1234 is the code of 0x34 in the low tree, then that of
    // 0x12 in the high tree. Both byte trees must therefore already be in the stream.
    write_walk(out, tree, tree.root, [&](uint32_t v) {
        smk_put_code(out, low_tree, v & 0xFF);
        smk_put_code(out, high_tree, (v >> 8) & 0xFF);
    });
    out.put(0, 1);
}

// ---------------------------------------------------------------------------------------------
// Palettes

namespace {

using Palette6 = std::array<std::array<uint8_t, 3>, 256>;

// The 6-bit component whose widened value is nearest to an 8-bit one.
uint8_t to6(uint8_t v) {
    // Built on the first call and kept. The strict comparison leaves the lower component in place
    // on a tie.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int x = 0; x < 256; ++x) {
            int best = 0;
            for (int c = 1; c < 64; ++c)
                if (std::abs(smk_expand6(c) - x) < std::abs(smk_expand6(best) - x)) best = c;
            t[static_cast<size_t>(x)] = static_cast<uint8_t>(best);
        }
        return t;
    }();
    return table[v];
}

Palette6 stored_palette(const FilmPalette& p) {
    Palette6 out{};
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            out[i][c] = to6(p[i][c]);
    return out;
}

// The commands that turn `before` into `after`, with the length byte and padding to 4 bytes.
std::vector<uint8_t> palette_chunk(const Palette6& before, const Palette6& after) {
    // The first byte is held back for the length, known only at the end.
    std::vector<uint8_t> chunk{0};
    size_t i = 0;
    while (i < 256) {
        // An unchanged run costs one byte for up to 128 entries, with the length stored less one:
        // 10 entries give SMK_PALETTE_KEEP | 9.
        if (after[i] == before[i]) {
            size_t n = 1;
            while (n < 128 && i + n < 256 && after[i + n] == before[i + n])
                ++n;
            chunk.push_back(static_cast<uint8_t>(SMK_PALETTE_KEEP | (n - 1)));
            i += n;
            continue;
        }
        // Looks for the longest stretch of the old palette, starting anywhere in it, that matches
        // the entries due next; on equal lengths the lowest start wins. The source is `before` and
        // never the entries already rewritten, so a reader has to copy from an untouched old
        // palette.
        size_t best_from = 0, best_n = 0;
        for (size_t from = 0; from < 256; ++from) {
            size_t n = 0;
            while (n < 64 && i + n < 256 && from + n < 256 && after[i + n] == before[from + n])
                ++n;
            if (n > best_n) {
                best_n = n;
                best_from = from;
            }
        }
        if (best_n > 0) {
            chunk.push_back(static_cast<uint8_t>(SMK_PALETTE_COPY | (best_n - 1)));
            chunk.push_back(static_cast<uint8_t>(best_from));
            i += best_n;
            continue;
        }
        // The components are at most 63, so the top two bits of the first byte are clear, which
        // tells a colour from a keep or copy command.
        chunk.insert(chunk.end(), after[i].begin(), after[i].end());
        ++i;
    }
    while (chunk.size() % 4)
        chunk.push_back(0);
    // Counted in units of 4 bytes. An unchanged palette is two keep commands plus this byte,
    // padded from 3 to 4, so the length is 1. The worst case, 256 plain colours, is 769 bytes
    // padded to 772, or 193, which still fits the byte.
    chunk[0] = static_cast<uint8_t>(chunk.size() / 4);
    return chunk;
}

// ---------------------------------------------------------------------------------------------
// Video

// The four trees, then plain bits (the form of a run of "SMK4" full blocks: the bit count in the
// high byte of the value, the bits in the low one).
enum Stream { MMAP, MCLR, FULL, TYPE, STREAM_COUNT, BITS = STREAM_COUNT };

// What one frame's video says, in order: values of the four trees and plain bits.
using Events = std::vector<std::pair<Stream, uint16_t>>;

// The forms of a full block, and the bits that announce a run of them in "SMK4" films (first bit
// lowest).
enum FullForm { FORM_PLAIN, FORM_DOUBLE, FORM_HALF };
// Indexed by FullForm, with the bit count in the high byte. Written lowest bit first, plain is 00,
// double is 1 and half is 01, so none is the start of another.
constexpr uint16_t FORM_BITS[3] = {0x200, 0x101, 0x202};

// One 4 x 4 square of a picture, pixels row by row. `form` stays FORM_PLAIN for every kind but
// full, which lets the run search compare it without looking at the kind.
struct Block {
    int kind;
    int form;       // full blocks
    uint8_t colour; // solid blocks
    uint8_t px[16];
};

// The smallest form that shows a full block as it is: double when each 2 x 2 square has one
// colour, half when each odd row repeats the row above it.
int full_form(const uint8_t* px) {
    // Both row pairs must match before a half or double form can be exact; the later test on the
    // columns only chooses between those two.
    const auto same_rows = [px](int a, int b) { return std::equal(px + a * 4, px + a * 4 + 4, px + b * 4); };
    if (!same_rows(0, 1) || !same_rows(2, 3)) return FORM_PLAIN;
    for (int row : {0, 2})
        if (px[row * 4] != px[row * 4 + 1] || px[row * 4 + 2] != px[row * 4 + 3]) return FORM_HALF;
    return FORM_DOUBLE;
}

// Describes one picture against the previous one. A null `before` rules out skip blocks, as the
// first frame has nothing to keep. Both pictures must be padded to whole blocks of the same
// layout.
Events frame_events(const std::vector<uint8_t>& picture, const std::vector<uint8_t>* before, int blocks_wide,
                    int blocks_high, bool version4) {
    const size_t stride = static_cast<size_t>(blocks_wide) * 4;
    std::vector<Block> blocks;
    for (int by = 0; by < blocks_high; ++by) {
        for (int bx = 0; bx < blocks_wide; ++bx) {
            Block b{};
            bool same = before != nullptr;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const size_t at = (static_cast<size_t>(by) * 4 + y) * stride + static_cast<size_t>(bx) * 4 + x;
                    b.px[y * 4 + x] = picture[at];
                    if (before && (*before)[at] != picture[at]) same = false;
                }
            // One, two or more colours.
            int colours = 1;
            // Holds a real second colour only once `colours` is 2; the search stops at the third
            // colour, since the exact number no longer matters.
            uint8_t second = b.px[0];
            for (uint8_t p : b.px) {
                if (p == b.px[0] || (colours == 2 && p == second)) continue;
                if (colours == 2) {
                    colours = 3;
                    break;
                }
                second = p;
                colours = 2;
            }
            b.colour = b.px[0];
            // Unchanged is tested first, so a block that stays the same carries no pixel values
            // however many colours it has.
            b.kind = same           ? SMK_BLOCK_SKIP
                     : colours == 1 ? SMK_BLOCK_SOLID
                     : colours == 2 ? SMK_BLOCK_MONO
                                    : SMK_BLOCK_FULL;
            b.form = b.kind == SMK_BLOCK_FULL && version4 ? full_form(b.px) : FORM_PLAIN;
            blocks.push_back(b);
        }
    }
    Events ev;
    size_t i = 0;
    while (i < blocks.size()) {
        // A run of blocks of one kind (and, for solid blocks, one colour; for full blocks, one
        // form) ...
        size_t n = 1;
        // A solid block's colour is part of the run's TYPE value, so a change of colour has to end
        // the run.
        while (i + n < blocks.size() && blocks[i + n].kind == blocks[i].kind &&
               (blocks[i].kind != SMK_BLOCK_SOLID || blocks[i + n].colour == blocks[i].colour) &&
               blocks[i + n].form == blocks[i].form)
            ++n;
        // ... told in pieces the run-length table can give.
        while (n > 0) {
            // Takes the longest table length that still fits and comes back for the rest. n is at
            // least 1 here, and the scan stops only because the table starts with a length no
            // greater than that.
            int index = 63;
            while (SMK_RUN_LENGTHS[index] > n)
                --index;
            const size_t run = SMK_RUN_LENGTHS[index];
            const int colour = blocks[i].kind == SMK_BLOCK_SOLID ? blocks[i].colour : 0;
            // The kind takes bits 0 and 1, the table index bits 2 to 7 and the colour the high
            // byte: colour 7 at index 3 is kind | 0x0C | 0x700.
            ev.emplace_back(TYPE, static_cast<uint16_t>(blocks[i].kind | (index << 2) | (colour << 8)));
            // The form is announced once per piece, straight after its TYPE value, and not per
            // block.
            if (blocks[i].kind == SMK_BLOCK_FULL && version4) ev.emplace_back(BITS, FORM_BITS[blocks[i].form]);
            for (size_t k = 0; k < run; ++k) {
                const Block& b = blocks[i + k];
                if (b.kind == SMK_BLOCK_MONO) {
                    // The first pixel is always the low colour, so bit 0 of the map is always
                    // clear. A block of 5s with a 9 as its second pixel gives colours 0x0905 and
                    // map 0x0002.
                    const uint8_t lo = b.px[0];
                    uint8_t hi = lo;
                    for (uint8_t p : b.px)
                        if (p != lo) hi = p;
                    uint16_t map = 0;
                    for (int p = 0; p < 16; ++p)
                        if (b.px[p] == hi) map = static_cast<uint16_t>(map | (1u << p));
                    ev.emplace_back(MCLR, static_cast<uint16_t>(lo | (hi << 8)));
                    ev.emplace_back(MMAP, map);
                } else if (b.kind == SMK_BLOCK_FULL && b.form == FORM_DOUBLE) {
                    for (int y : {0, 2})
                        ev.emplace_back(FULL, static_cast<uint16_t>(b.px[y * 4] | (b.px[y * 4 + 2] << 8)));
                } else if (b.kind == SMK_BLOCK_FULL) {
                    // A half block gives rows 0 and 2; rows 1 and 3 show them again.
                    for (int y = 0; y < 4; y += b.form == FORM_HALF ? 2 : 1) {
                        const uint8_t* row = b.px + y * 4;
                        // The right-hand pair goes before the left-hand one: a row 1 2 3 4 gives
                        // 0x0403 and then 0x0201. A plain block has eight such values, a half
                        // block four.
                        ev.emplace_back(FULL, static_cast<uint16_t>(row[2] | (row[3] << 8)));
                        ev.emplace_back(FULL, static_cast<uint16_t>(row[0] | (row[1] << 8)));
                    }
                }
            }
            // Skip and solid blocks add nothing beyond the TYPE value, so their pieces end here
            // without pixel events.
            i += run;
            n -= run;
        }
    }
    return ev;
}

// Three values no leaf of the tree holds, so that no leaf stands for the memory of recent values.
void free_markers(const SmkCodeTree& t, uint16_t markers[3]) {
    // The search carries on past each marker found, so the three differ: leaves 0, 1 and 3 give
    // markers 2, 4 and 5.
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k) {
        while (t.codes.count(v))
            ++v;
        markers[k] = static_cast<uint16_t>(v++);
    }
}

} // namespace

// Uses the same conversion as encode_smacker, so the result matches the colours the film stores.
FilmPalette film_palette_as_shown(const FilmPalette& palette) {
    const Palette6 stored = stored_palette(palette);
    FilmPalette out{};
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            out[i][c] = smk_expand6(stored[i][c]);
    return out;
}

// Differences wrap modulo 256, so one byte is enough for any step: from 250 to 4 is 10, and from
// 10 to 250 is 240.
std::vector<uint8_t> smk_pack_audio(const std::vector<uint8_t>& samples) {
    std::map<uint32_t, uint64_t> counts;
    for (size_t i = 1; i < samples.size(); ++i)
        ++counts[static_cast<uint8_t>(samples[i] - samples[i - 1])];
    // No sample or a single one leaves no differences, but the tree is written all the same.
    if (counts.empty()) counts[0] = 1;
    const SmkCodeTree tree = smk_build_code_tree(counts, 0xFF);
    SmkBitWriter bits;
    bits.put(1, 1); // data present
    bits.put(0, 1); // mono
    bits.put(0, 1); // 8-bit
    smk_write_byte_tree(bits, tree);
    // The first sample is stored whole as the start for the differences; an empty chunk gets 0x80,
    // the middle of the unsigned 8-bit range.
    bits.put(samples.empty() ? 0x80 : samples[0], 8);
    for (size_t i = 1; i < samples.size(); ++i)
        smk_put_code(bits, tree, static_cast<uint8_t>(samples[i] - samples[i - 1]));
    // The sample count, then the bits, in a buffer made whole at once.
    std::vector<uint8_t> out(4 + bits.bytes.size());
    // This is the unpacked size, which for 8-bit mono equals the number of samples.
    le_write32(out.data(), static_cast<int32_t>(samples.size()));
    std::copy(bits.bytes.begin(), bits.bytes.end(), out.begin() + 4);
    return out;
}

std::vector<uint8_t> encode_smacker(const FilmSpec& spec) {
    const size_t frame_count = spec.frames.size();
    if (frame_count == 0 || spec.palettes.empty() || spec.width <= 0 || spec.height <= 0 ||
        spec.width > static_cast<int>(SMK_MAX_DIMENSION) || spec.height > static_cast<int>(SMK_MAX_DIMENSION) ||
        spec.audio.size() > static_cast<size_t>(SMK_AUDIO_TRACKS))
        return {};
    const size_t pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    // Checked before any copying, because the padding step reads width x height bytes from each
    // frame.
    for (const auto& f : spec.frames)
        if (f.size() != pixels) return {};

    // The pictures as the decoder keeps them: whole blocks, padded with colour 0.
    const int blocks_wide = (spec.width + 3) / 4, blocks_high = (spec.height + 3) / 4;
    // A 10 x 6 film has 3 x 2 blocks, a stride of 12 and padded pictures of 96 bytes.
    const size_t stride = static_cast<size_t>(blocks_wide) * 4;
    std::vector<std::vector<uint8_t>> pictures;
    for (const auto& f : spec.frames) {
        std::vector<uint8_t> p(stride * static_cast<size_t>(blocks_high) * 4, 0);
        for (int y = 0; y < spec.height; ++y)
            std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(y) * spec.width, spec.width,
                        p.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride));
        pictures.push_back(std::move(p));
    }

    // First pass: what every frame says, and how often each value occurs.
    std::vector<Events> events;
    std::unordered_map<uint32_t, uint64_t> tally[STREAM_COUNT];
    // Comparing with the previous source picture is enough, because every block form chosen
    // reproduces its pixels exactly.
    for (size_t i = 0; i < frame_count; ++i) {
        events.push_back(
            frame_events(pictures[i], i == 0 ? nullptr : &pictures[i - 1], blocks_wide, blocks_high, spec.version4));
        // BITS equals STREAM_COUNT, one past the end of `tally`, and plain bits need no code.
        for (const auto& [stream, value] : events.back())
            if (stream != BITS) ++tally[stream][value];
    }

    SmkHeader h;
    if (spec.version4) h.signature[3] = '4';
    h.width = static_cast<uint32_t>(spec.width);
    h.height = static_cast<uint32_t>(spec.height);
    h.frames = static_cast<uint32_t>(frame_count);
    h.frame_rate = spec.frame_rate;

    // All four trees share one writer and follow each other without padding between them.
    SmkBitWriter trees;
    SmkCodeTree codes[STREAM_COUNT];
    // Must list the sizes in the order of the Stream values, as both are indexed by `s`.
    uint32_t* sizes[STREAM_COUNT] = {&h.mmap_size, &h.mclr_size, &h.full_size, &h.type_size};
    // Each value's code by its value, for the second pass.
    std::unordered_map<uint32_t, SmkCode> code_of[STREAM_COUNT];
    for (int s = 0; s < STREAM_COUNT; ++s) {
        // Sorted again on the way to the tree builder, because the order of an unordered map must
        // not decide ties.
        const std::map<uint32_t, uint64_t> counts(tally[s].begin(), tally[s].end());
        if (counts.empty()) {
            // A tree no frame uses is a single 0 bit, though its table size is still given in the
            // header.
            trees.put(0, 1);
            *sizes[s] = smk_tree_table_size(0);
            continue;
        }
        codes[s] = smk_build_code_tree(counts, 0xFFFF);
        code_of[s].insert(codes[s].codes.begin(), codes[s].codes.end());
        uint16_t markers[3];
        free_markers(codes[s], markers);
        smk_write_value_tree(trees, codes[s], markers);
        // A Huffman tree of n leaves has n - 1 branches.
        *sizes[s] = smk_tree_table_size(2 * codes[s].codes.size() - 1);
    }
    h.trees_size = static_cast<uint32_t>(trees.bytes.size());

    // Second pass: each frame's bytes.
    std::vector<std::vector<uint8_t>> frame_data;
    std::vector<uint8_t> frame_types;
    // The first frame's keep and copy commands refer to this all-zero palette.
    Palette6 before{};
    for (size_t i = 0; i < frame_count; ++i) {
        std::vector<uint8_t> data;
        uint8_t type = 0;
        const Palette6 now = stored_palette(spec.palettes[std::min(i, spec.palettes.size() - 1)]);
        // Compared in stored form, so palettes that differ only in what 6 bits lose cause no new
        // chunk. The first frame gets one even when it is all black.
        if (i == 0 || now != before) {
            const std::vector<uint8_t> chunk = palette_chunk(before, now);
            data.insert(data.end(), chunk.begin(), chunk.end());
            type |= SMK_TYPE_PALETTE;
            before = now;
        }
        for (size_t t = 0; t < spec.audio.size(); ++t) {
            // A track may be shorter than the film or silent for a frame; then neither its bytes
            // nor its type bit appear.
            if (i >= spec.audio[t].size() || spec.audio[t][i].empty()) continue;
            const std::vector<uint8_t>& samples = spec.audio[t][i];
            const std::vector<uint8_t> chunk = spec.audio_packed ? smk_pack_audio(samples) : samples;
            // The length counts its own 4 bytes: 100 samples stored as they are give 104.
            le_put32(data, static_cast<int32_t>(chunk.size() + 4));
            data.insert(data.end(), chunk.begin(), chunk.end());
            type |= smk_type_audio(static_cast<int>(t));
            h.audio_rate[t] = SMK_AUDIO_PRESENT | (static_cast<uint32_t>(spec.audio_rate) & SMK_AUDIO_RATE_MASK) |
                              (spec.audio_packed ? SMK_AUDIO_COMPRESSED : 0);
            // Keeps the largest unpacked chunk of the track, whether or not the sound is packed.
            h.audio_size[t] = std::max(h.audio_size[t], static_cast<uint32_t>(samples.size()));
        }
        SmkBitWriter video;
        for (const auto& [stream, value] : events[i]) {
            if (stream == BITS) {
                video.put(value & 0xFFu, value >> 8);
                continue;
            }
            // The first pass tallied every value met here, so the code is found. For a value not
            // in the table, operator[] would insert an empty code and write no bits.
            const SmkCode& c = code_of[stream][value];
            video.put(c.bits, c.length);
        }
        data.insert(data.end(), video.bytes.begin(), video.bytes.end());
        // Sizes that are multiples of 4 leave the low two bits of each entry in the size table
        // free for flags such as SMK_FRAME_KEY.
        while (data.size() % 4)
            data.push_back(0);
        frame_data.push_back(std::move(data));
        frame_types.push_back(type);
    }

    std::vector<uint8_t> out;
    // Written only now, since both passes fill in the header: tree sizes, audio rates and largest
    // audio chunks. The frame sizes, frame types, trees and frame data follow in that order.
    smk_write_header(out, h);
    for (size_t i = 0; i < frame_count; ++i)
        le_put32(out, static_cast<int32_t>(frame_data[i].size() | (i == 0 ? SMK_FRAME_KEY : 0)));
    out.insert(out.end(), frame_types.begin(), frame_types.end());
    out.insert(out.end(), trees.bytes.begin(), trees.bytes.end());
    for (const auto& d : frame_data)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

} // namespace mkdata
