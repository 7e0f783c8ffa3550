#include "shell/smacker_huffman.h"

namespace {

// Reads the walk of one tree without recursion, so that a deep (hostile) tree cannot exhaust the
// stack. `read_leaf` reads a leaf's value and returns its index in the caller's value list.
template <typename ReadLeaf>
bool read_walk(SmkBitReader& in, std::vector<SmkTreeNode>& nodes, size_t max_leaves, ReadLeaf read_leaf) {
    nodes.clear();
    size_t leaves = 0;
    // Makes the next node of the walk; false when the stream or the leaf budget runs out.
    auto make = [&](int32_t& index) {
        const int is_node = in.bit();
        if (in.overrun) return false;
        index = static_cast<int32_t>(nodes.size());
        nodes.emplace_back();
        if (!is_node) {
            if (++leaves > max_leaves) return false;
            nodes.back().value = read_leaf();
            if (in.overrun) return false;
        }
        return true;
    };
    int32_t root = 0;
    if (!make(root)) return false;
    // Nodes whose branches are still to be read; a node has at most max_leaves - 1 ancestors that
    // are nodes, so the stack stays below the leaf budget.
    std::vector<int32_t> open;
    if (nodes[0].value < 0) open.push_back(0);
    while (!open.empty()) {
        const int32_t top = open.back();
        const int side = nodes[static_cast<size_t>(top)].branch[0] < 0 ? 0 : 1;
        int32_t child = 0;
        if (!make(child)) return false;
        nodes[static_cast<size_t>(top)].branch[side] = child;
        if (side == 1) open.pop_back();
        if (nodes[static_cast<size_t>(child)].value < 0) open.push_back(child);
        if (open.size() >= max_leaves) return false;
    }
    return true;
}

// The leaf a code leads to: one bit per node from the root. The walk made the tree finite and
// every node has both branches, so this ends; bits past the end read as 0.
int32_t walk(const std::vector<SmkTreeNode>& nodes, SmkBitReader& in) {
    size_t at = 0;
    while (nodes[at].value < 0)
        at = static_cast<size_t>(nodes[at].branch[in.bit()]);
    return nodes[at].value;
}

} // namespace

uint8_t SmkByteTree::decode(SmkBitReader& in) const {
    if (!present) return 0;
    return values[static_cast<size_t>(walk(nodes, in))];
}

void SmkValueTree::reset_memory() {
    for (size_t slot : memory)
        values[slot] = 0;
}

uint16_t SmkValueTree::decode(SmkBitReader& in) {
    if (!present) return 0;
    const uint16_t v = values[static_cast<size_t>(walk(nodes, in))];
    if (v != values[memory[0]]) {
        values[memory[2]] = values[memory[1]];
        values[memory[1]] = values[memory[0]];
        values[memory[0]] = v;
    }
    return v;
}

bool smk_read_byte_tree(SmkBitReader& in, SmkByteTree& out) {
    out = SmkByteTree{};
    out.present = in.bit() != 0;
    if (in.overrun) return false;
    if (!out.present) return true;
    const bool ok = read_walk(in, out.nodes, SMK_MAX_BYTE_TREE_LEAVES, [&] {
        out.values.push_back(static_cast<uint8_t>(in.bits(8)));
        return static_cast<int32_t>(out.values.size() - 1);
    });
    in.bit(); // unused
    return ok && !in.overrun;
}

bool smk_read_value_tree(SmkBitReader& in, SmkValueTree& out) {
    out = SmkValueTree{};
    out.present = in.bit() != 0;
    if (in.overrun) return false;
    if (!out.present) {
        // Three slots stand for the memory so that decoding needs no special case.
        out.values.assign(3, 0);
        for (size_t k = 0; k < 3; ++k)
            out.memory[k] = k;
        return true;
    }
    SmkByteTree low, high;
    if (!smk_read_byte_tree(in, low) || !smk_read_byte_tree(in, high)) return false;
    for (uint16_t& m : out.markers)
        m = static_cast<uint16_t>(in.bits(16));
    if (in.overrun) return false;

    bool matched[3] = {false, false, false};
    const bool ok = read_walk(in, out.nodes, SMK_MAX_VALUE_TREE_LEAVES, [&] {
        const uint16_t lo = low.decode(in);
        const uint16_t hi = high.decode(in);
        uint16_t v = static_cast<uint16_t>(lo | (hi << 8));
        const size_t index = out.values.size();
        // A leaf holding a marker is a place of the memory, empty until the frame fills it.
        for (size_t k = 0; k < 3; ++k) {
            if (v == out.markers[k]) {
                out.memory[k] = index;
                matched[k] = true;
                v = 0;
                break;
            }
        }
        out.values.push_back(v);
        return static_cast<int32_t>(index);
    });
    in.bit(); // unused
    if (!ok || in.overrun) return false;
    for (size_t k = 0; k < 3; ++k) {
        if (matched[k]) continue;
        out.memory[k] = out.values.size();
        out.values.push_back(0);
    }
    return true;
}
