#include "world/hex_set.h"

#include <bit>
#include <cstring>

#include "shell/diagnostics.h"
#include "world/heap.h"

// Members 1..n that a set can hold.
static int clamp_members(int n) {
    return n < 0 ? 0 : n > HEXSET_MEMBERS ? HEXSET_MEMBERS : n;
}

int hexset_words(int n) {
    return n <= 0 ? 0 : (n + 31) / 32;
}

HexSet* hexset_alloc(int n) {
    if (n > HEXSET_MEMBERS) return nullptr;
    return static_cast<HexSet*>(mem_alloc(sizeof(HexSet), "HexSet"));
}

void hexset_free(HexSet* set) {
    mem_free(set, sizeof(HexSet));
}

void hexset_clear(HexSet* set, int n) {
    if (!set) return;
    std::memset(set->words, 0, static_cast<size_t>(hexset_words(clamp_members(n))) * sizeof(uint32_t));
}

// Checks a member and a set; reports the breach and returns false when either is unusable.
static bool member_ok(int m, const HexSet* set, int member_code, int set_code) {
    if (m <= 0 || m > HEXSET_MEMBERS) {
        report_exception(member_code);
        return false;
    }
    if (!set) {
        report_exception(set_code);
        return false;
    }
    return true;
}

void hexset_set(int m, HexSet* set) {
    if (member_ok(m, set, 3185, 3084)) set->words[(m - 1) >> 5] |= 1u << ((m - 1) & 31);
}

void hexset_reset(int m, HexSet* set) {
    if (member_ok(m, set, 3184, 3085)) set->words[(m - 1) >> 5] &= ~(1u << ((m - 1) & 31));
}

int hexset_test(int m, const HexSet* set) {
    if (!member_ok(m, set, 3183, 3086)) return 0;
    return set->words[(m - 1) >> 5] & (1u << ((m - 1) & 31)) ? -1 : 0;
}

void hexset_list(uint16_t* out, const HexSet* set, int n) {
    if (!set) {
        report_exception(3089);
        return;
    }
    if (!out) {
        report_exception(3090);
        return;
    }
    n = clamp_members(n);
    const int words = hexset_words(n);
    for (int w = 0; w < words; ++w) {
        uint32_t bits = set->words[w];
        while (bits) {
            const int member = w * 32 + std::countr_zero(bits) + 1;
            if (member > n) break;
            *out++ = static_cast<uint16_t>(member);
            bits &= bits - 1;
        }
    }
    *out = 0;
}

int hexset_count(const HexSet* set, int n) {
    if (!set) return 0;
    n = clamp_members(n);
    const int full = n / 32;
    int count = 0;
    for (int w = 0; w < full; ++w)
        count += std::popcount(set->words[w]);
    if (const int rest = n % 32) count += std::popcount(set->words[full] & ((1u << rest) - 1));
    return count;
}

void write_hex_set(ByteWriter& w, const HexSet& set) {
    for (uint32_t word : set.words)
        w.u32(word);
}

bool read_hex_set(ByteReader& r, HexSet& set) {
    HexSet fresh;
    for (uint32_t& word : fresh.words)
        word = r.u32();
    if (!r.ok()) return false;
    set = fresh;
    return true;
}
