/*
 * Converts bank tables and sample files between memory and their stored bytes, checks whether a
 * sample's header can be played, and works out which sound ids belong in a bank. Each encoder has
 * a decoder that must keep the same field order and sizes. bank_plan depends on the pair numbering
 * of slot_pair_bank, which it searches to turn a bank number back into two slots.
 */
#include "world/sound_files.h"

#include <algorithm>

#include "world/byte_io.h"

// An id of -1 in the input would end the list when bank_file_ids reads it back.
std::vector<uint8_t> encode_bank_file(std::span<const int32_t> ids) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    for (int32_t id : ids) {
        w.i32(id);
        w.zeros(SOUND_BANK_RECORD_SIZE - 4);
    }
    return out;
}

std::vector<int32_t> bank_file_ids(std::span<const uint8_t> bytes) {
    std::vector<int32_t> ids;
    // Integer division drops a partial record: 80 bytes give 2 records and 8 ignored bytes.
    const size_t records = bytes.size() / SOUND_BANK_RECORD_SIZE;
    for (size_t i = 0; i < records; ++i) {
        ByteReader r(bytes.subspan(i * SOUND_BANK_RECORD_SIZE, 4));
        const int32_t id = r.i32();
        if (id == -1) break;
        ids.push_back(id);
    }
    return ids;
}

std::vector<uint8_t> encode_sample_file(const RixSampleHeader& h, std::span<const uint8_t> pcm) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.i32(h.unused);
    w.i32(h.rate);
    w.i32(h.rate_high);
    w.i32(h.rate_low);
    w.i32(h.loop_count);
    w.i32(h.volume_adjust);
    w.bytes(pcm.data(), pcm.size());
    return out;
}

// Success is checked only after all six reads, so the header must not be used when this returns
// false.
bool read_sample_header(std::span<const uint8_t> bytes, RixSampleHeader& h) {
    ByteReader r(bytes);
    h.unused = r.i32();
    h.rate = r.i32();
    h.rate_high = r.i32();
    h.rate_low = r.i32();
    h.loop_count = r.i32();
    h.volume_adjust = std::clamp(r.i32(), -SOUND_MAX_VOLUME_ADJUST, SOUND_MAX_VOLUME_ADJUST);
    return r.ok();
}

std::string sample_file_problem(std::span<const uint8_t> bytes) {
    RixSampleHeader h;
    if (!read_sample_header(bytes, h)) return "shorter than its header";
    // The upper bound needs no minimum, since a bound at or below rate_low just leaves rate_low.
    if (h.rate == -1) {
        // A random rate is drawn from low .. high - 1 (or low alone when the range is empty).
        if (h.rate_low < SOUND_MIN_RATE || h.rate_low > SOUND_MAX_RATE || h.rate_high > SOUND_MAX_RATE)
            return "random rate out of range";
    } else if (h.rate < SOUND_MIN_RATE || h.rate > SOUND_MAX_RATE) {
        return "rate out of range";
    }
    if (h.loop_count < 0) return "negative loop count";
    return {};
}

// The order of the slots does not matter. For (2,4) the loop adds 6 and 5 to 2, giving 13, and the
// offset 4 - 2 - 1 makes it 14.
int slot_pair_bank(int a, int b) {
    if (a == b || a < 0 || b < 0 || a > 6 || b > 6) return -1;
    if (a > b) std::swap(a, b);
    // Pairs (0,1) .. (0,6), (1,2) .. (5,6) take banks 2, 3, ... in that order.
    int bank = 2;
    for (int i = 0; i < a; ++i)
        bank += 6 - i;
    return bank + (b - a - 1);
}

std::vector<int32_t> bank_plan(int bank) {
    std::vector<int32_t> ids;
    if (bank == 1) return {2, 3, 47};
    if (bank >= 2 && bank <= 43) {
        const bool ground = bank >= 23;
        const int space_bank = ground ? bank - 21 : bank;
        for (int a = 0; a < 7; ++a)
            for (int b = a + 1; b < 7; ++b) {
                // Exactly one of the 21 pairs matches. Bank 23 is the ground bank of space bank 2,
                // so slots 0 and 1 give ids 48 to 51, followed by 62 to 76.
                if (slot_pair_bank(a, b) != space_bank) continue;
                for (int s : {a, b}) {
                    if (ground) {
                        ids.insert(ids.end(), {48 + 2 * s, 49 + 2 * s});
                    } else {
                        ids.insert(ids.end(), {5 + 2 * s, 6 + 2 * s, 19 + 2 * s, 20 + 2 * s, 33 + 2 * s, 34 + 2 * s});
                    }
                }
            }
        if (ground)
            for (int id = 62; id <= 76; ++id)
                ids.push_back(id);
        // Space ids are added slot by slot and interleave: 5, 6, 19, 20, 33, 34 come before 7, 8
        // and so on.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    switch (bank) {
    case 44:
        return {77, 78};
    case 45:
        return {79, 80, 81, 82};
    case 46:
        return {84};
    case 47:
        return {85};
    case 48:
        return {86};
    case 49:
        return {87};
    case 50:
        return {88};
    case 51:
        return {89};
    default:
        return {};
    }
}
