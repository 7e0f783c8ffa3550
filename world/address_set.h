// A set of addresses for the record lists: open addressing with linear probing in a power-of-two
// table kept at most half full, so a look-up is a multiplication, a shift and, nearly always, one
// or two reads of adjacent slots. Removal shifts the following entries of the run back, so no slot
// is ever left marked as deleted and look-ups never slow down as records come and go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AddressSet {
public:
    bool contains(const void* address) const {
        if (!address || count_ == 0) return false;
        for (size_t i = slot_of(address);; i = (i + 1) & mask_) {
            const void* at = slots_[i];
            if (at == address) return true;
            if (!at) return false;
        }
    }
    // Adds a non-null address; false when it was there already.
    bool insert(const void* address) {
        if (!address) return false;
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = slot_of(address);
        for (; slots_[i]; i = (i + 1) & mask_)
            if (slots_[i] == address) return false;
        slots_[i] = address;
        ++count_;
        return true;
    }
    // Removes an address; false when it was not there.
    bool erase(const void* address) {
        if (!address || count_ == 0) return false;
        size_t i = slot_of(address);
        for (; slots_[i] != address; i = (i + 1) & mask_)
            if (!slots_[i]) return false;
        // Backward shift: each later entry of the run that may sit at the hole moves into it.
        for (size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
            const size_t home = slot_of(slots_[j]);
            // The entry at j may move to i when its home does not lie cyclically in (i, j].
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = nullptr;
        --count_;
        return true;
    }
    size_t size() const { return count_; }

private:
    size_t slot_of(const void* address) const {
        // The lowest bits of a heap address carry little; Fibonacci hashing spreads the others.
        const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 4;
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        std::vector<const void*> old;
        old.swap(slots_);
        const size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, nullptr);
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift_;
        count_ = 0;
        for (const void* a : old)
            if (a) insert(a);
    }

    std::vector<const void*> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
    int shift_ = 64;
};
