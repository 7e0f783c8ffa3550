// Sound banks, bank files and the library heap: one fixed block of memory holds the loaded bank's
// table and samples, then the samples loaded on demand, all contiguous from the heap's base.
#include <cstring>
#include <span>
#include <string>

#include "shell/diagnostics.h"
#include "sound/rix.h"

namespace {

RixBankFailure bank_failure;

// Records why the bank does not load, naming the file last asked for (when `named`).
void bank_failed(const std::string& reason, bool named = true) {
    bank_failure.file = named ? rix.file_name : "";
    bank_failure.reason = reason;
}

// The reason a bank or sample file gave no size: its own failure to open, or that it is empty.
void size_failed() {
    const std::string opening = file_open_failure(rix.file_name);
    bank_failed(opening.empty() ? "the file is empty" : opening);
}

// Refuses a sample file image that cannot be played, with a line in the diagnostic output.
bool sample_acceptable(int32_t sample, const uint8_t* data, uint32_t size) {
    const std::string problem = sample_file_problem(std::span<const uint8_t>(data, size));
    if (problem.empty()) return true;
    stream_printf(main_log, "Sound sample %d refused: %s\n", sample, problem.c_str());
    bank_failed("sample " + std::to_string(sample) + " refused: " + problem);
    if (main_log) main_log->flush();
    _rixSetErrorStructure("Bank", __LINE__, 11, 1);
    return false;
}

void fill_entry(RixBankEntry& e, int32_t sample, uint8_t* data, uint32_t size) {
    e.sample = sample;
    e.data = data;
    e.size = size;
    read_sample_header(std::span<const uint8_t>(data, size), e.header);
}

// Takes the last block back (a failed read into it), so that the blocks stay contiguous and an
// eviction never meets a block no entry points at.
void pop_last_block(const uint8_t* address) {
    for (int i = rix.block_count - 1; i >= 0; --i) {
        RixHeapBlock& b = rix.blocks[i];
        if (!b.address) continue;
        if (b.address == address) {
            rix.heap_used -= b.size;
            b = RixHeapBlock{};
        }
        return;
    }
}

// Reads sample m whole into a new bank block; its address and size, or null.
uint8_t* load_bank_sample(int32_t sample, uint32_t& size) {
    if (!_rixFileSize(RIX_FILE_SAMPLE, sample, &size)) {
        size_failed();
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 10, 1);
        return nullptr;
    }
    uint8_t* data = _rixHeapAlloc(size, RIX_BLOCK_BANK);
    if (!data) {
        bank_failed("no room for its " + std::to_string(size) + " bytes in the sound memory");
        return nullptr;
    }
    if (!_rixReadFile(RIX_FILE_SAMPLE, sample, data, size)) {
        bank_failed("it cannot be read");
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 11, 1);
        return nullptr;
    }
    if (!sample_acceptable(sample, data, size)) return nullptr;
    return data;
}

// Reads bank n's table into the heap and builds the native table from it: one entry per whole
// record up to the first -1, then free entries for the rest and the spare ones.
bool load_bank_table(int32_t bank) {
    uint32_t size = 0;
    if (!_rixFileSize(RIX_FILE_BANK, bank, &size)) {
        size_failed();
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 10, 1);
        return false;
    }
    const uint32_t file_entries = size / SOUND_BANK_RECORD_SIZE;
    const uint64_t spare = rix.spare_entries > 0 ? static_cast<uint64_t>(rix.spare_entries) : 0;
    const uint64_t block = spare * SOUND_BANK_RECORD_SIZE + size;
    const uint64_t entries = file_entries + spare;
    // A table larger than the heap, or than a signed 16-bit index reaches, is refused before any
    // memory is touched.
    if (block > _rixHeapAvailable() || entries > 32767) {
        stream_printf(main_log, "Sound bank %d refused: %u bytes do not fit\n", bank, size);
        bank_failed("its " + std::to_string(size) + " bytes do not fit in the sound memory");
        if (main_log) main_log->flush();
        _rixSetErrorStructure("Bank", __LINE__, 20, 1);
        return false;
    }
    uint8_t* image = _rixHeapAlloc(static_cast<uint32_t>(block), RIX_BLOCK_BANK);
    if (!image) {
        bank_failed("no room for it in the sound memory");
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 20, 1);
        return false;
    }
    if (!_rixReadFile(RIX_FILE_BANK, bank, image, size)) {
        bank_failed("it cannot be read");
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 11, 1);
        _rixHeapReset();
        return false;
    }
    const std::vector<int32_t> ids = bank_file_ids(std::span<const uint8_t>(image, size));
    rix.bank.assign(static_cast<size_t>(entries), RixBankEntry{});
    for (size_t i = 0; i < ids.size(); ++i)
        rix.bank[i].sample = ids[i];
    return true;
}

// The number of entries the bank file listed (the ones before the spare entries).
size_t listed_entries() {
    const size_t spare = rix.spare_entries > 0 ? static_cast<size_t>(rix.spare_entries) : 0;
    return rix.bank.size() > spare ? rix.bank.size() - spare : 0;
}

} // namespace

// --- The heap ---------------------------------------------------------------------------------------

int32_t _rixHeapCreate(uint32_t size) {
    rix.heap_base = nullptr;
    rix.heap_bytes = 0;
    rix.heap_used = 0;
    const int32_t count = rix.heap_blocks > 0 ? rix.heap_blocks : 1;
    if (!rix.blocks || rix.block_count != count) {
        if (rix.blocks) rix.blocks = static_cast<RixHeapBlock*>(_rixFree(rix.blocks));
        rix.blocks = static_cast<RixHeapBlock*>(_rixAlloc(static_cast<uint32_t>(count * sizeof(RixHeapBlock))));
        if (!rix.blocks) {
            rix.block_count = 0;
            _rixSetErrorStructure("Heap", __LINE__, 19, 2);
            return 0;
        }
        rix.block_count = count;
    }
    for (int i = 0; i < rix.block_count; ++i)
        rix.blocks[i] = RixHeapBlock{};
    rix.heap_base = static_cast<uint8_t*>(_rixAlloc(size));
    if (!rix.heap_base) {
        _rixSetErrorStructure("Heap", __LINE__, 18, 2);
        return 0;
    }
    rix.heap_bytes = size;
    rix.heap_used = 0;
    return _rixHeapReset();
}

int32_t _rixHeapReset() {
    if (!rix.heap_base) {
        _rixSetErrorStructure("Heap", __LINE__, 21, 1);
        return 0;
    }
    // Nothing may go on playing from memory that is about to be zeroed.
    _rixDrvEndSamplesIn(rix.heap_base, rix.heap_bytes);
    for (int i = 0; i < rix.block_count; ++i)
        rix.blocks[i] = RixHeapBlock{};
    std::memset(rix.heap_base, 0, rix.heap_bytes);
    rix.heap_used = 0;
    return 1;
}

uint32_t _rixHeapAvailable() {
    return rix.heap_bytes - rix.heap_used;
}

uint8_t* _rixHeapAlloc(uint32_t bytes, int32_t tag) {
    if (!rix.heap_base) {
        _rixSetErrorStructure("Heap", __LINE__, 21, 1);
        return nullptr;
    }
    if (bytes > _rixHeapAvailable()) {
        _rixSetErrorStructure("Heap", __LINE__, 20, 1);
        return nullptr;
    }
    for (int i = 0; i < rix.block_count; ++i) {
        RixHeapBlock& b = rix.blocks[i];
        if (b.address || b.tag != RIX_BLOCK_EMPTY) continue;
        b.address = i == 0 ? rix.heap_base : rix.blocks[i - 1].address + rix.blocks[i - 1].size;
        b.tag = tag;
        b.size = bytes;
        rix.heap_used += bytes;
        return b.address;
    }
    _rixSetErrorStructure("Heap", __LINE__, 22, 1);
    return nullptr;
}

uint32_t _rixHeapEvict(int32_t mode, uint32_t bytes) {
    if (!rix.heap_base) {
        _rixSetErrorStructure("Heap", __LINE__, 21, 1);
        return 0;
    }
    bool past_bank = false;
    uint64_t on_demand = 0;
    for (int i = 0; i < rix.block_count; ++i) {
        const RixHeapBlock& b = rix.blocks[i];
        if (b.tag == RIX_BLOCK_BANK && past_bank) {
            _rixSetErrorStructure("Heap", __LINE__, 24, 1);
            return 0;
        }
        if (b.tag != RIX_BLOCK_BANK) past_bank = true;
        if (b.tag == RIX_BLOCK_ON_DEMAND) on_demand += b.size;
    }
    if (mode == 1) return static_cast<uint32_t>(_rixHeapAvailable() + on_demand);
    if (mode != 0) {
        _rixSetErrorStructure("Heap", __LINE__, 38, 1);
        return 0;
    }
    uint32_t result = _rixHeapAvailable();
    for (int i = rix.block_count - 1; i >= 0 && result < bytes; --i) {
        RixHeapBlock& b = rix.blocks[i];
        if (b.tag != RIX_BLOCK_ON_DEMAND) continue;
        // The block is reused next: whatever plays from it stops first.
        _rixDrvEndSamplesIn(b.address, b.size);
        if (!_rixReleaseSample(b.address)) return 0;
        rix.heap_used -= b.size;
        result += b.size;
        b = RixHeapBlock{};
    }
    return result;
}

void _rixFreeHeap() {
    if (rix.heap_base) {
        _rixDrvEndSamplesIn(rix.heap_base, rix.heap_bytes);
        rix.heap_base = static_cast<uint8_t*>(_rixFree(rix.heap_base));
    }
    rix.heap_base = nullptr;
    rix.heap_bytes = 0;
    rix.heap_used = 0;
    for (int i = 0; i < rix.block_count; ++i)
        rix.blocks[i] = RixHeapBlock{};
    // The entries pointed into the heap: none of them may be followed any more.
    rix.bank.clear();
}

// --- Banks ------------------------------------------------------------------------------------------

const RixBankFailure& RixLastBankFailure() {
    return bank_failure;
}

int32_t RixLoadBank(int32_t bank) {
    _rixClearError();
    bank_failure = RixBankFailure{};
    if (!_rixHeapReset()) {
        bank_failed("the sound library has no memory (it did not open)", false);
        return 0;
    }
    rix.bank.clear();
    if (!load_bank_table(bank)) {
        rix.bank.clear();
        return 0;
    }
    const size_t listed = listed_entries();
    for (size_t i = 0; i < listed; ++i) {
        RixBankEntry& e = rix.bank[i];
        if (e.sample == -1) break;
        uint32_t size = 0;
        uint8_t* data = load_bank_sample(e.sample, size);
        if (!data) {
            // The samples not loaded are free entries; they load on demand when asked for.
            for (size_t j = i; j < rix.bank.size(); ++j)
                rix.bank[j] = RixBankEntry{};
            return 0;
        }
        fill_entry(e, e.sample, data, size);
    }
    rix.bank_loaded = 1;
    return 1;
}

int32_t RixSampleInBank(int32_t sample) {
    for (const RixBankEntry& e : rix.bank)
        if (e.sample == sample) return 1;
    return 0;
}

RixBankEntry* _rixFindSample(int32_t sample) {
    for (RixBankEntry& e : rix.bank)
        if (e.sample == sample) return &e;
    _rixClearError();
    if (!_rixLoadSampleOnDemand(sample)) return nullptr;
    for (RixBankEntry& e : rix.bank)
        if (e.sample == sample) return &e;
    _rixSetErrorStructure("Api", __LINE__, 28, 1);
    return nullptr;
}

int32_t _rixLoadSampleOnDemand(int32_t sample) {
    uint32_t size = 0;
    if (!_rixFileSize(RIX_FILE_SAMPLE, sample, &size)) {
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 10, 1);
        return 0;
    }
    if (_rixHeapAvailable() < size) {
        const uint32_t possible = _rixHeapEvict(1, size);
        if (possible == 0) return 0;
        if (possible < size) {
            _rixSetErrorStructure("Bank", __LINE__, 23, 1);
            return 0;
        }
        if (_rixHeapEvict(0, size) == 0) return 0;
    }
    RixBankEntry* entry = nullptr;
    for (RixBankEntry& e : rix.bank)
        if (e.sample == -1) {
            entry = &e;
            break;
        }
    if (!entry) {
        _rixSetErrorStructure("Bank", __LINE__, 33, 1);
        return 0;
    }
    uint8_t* data = _rixHeapAlloc(size, RIX_BLOCK_ON_DEMAND);
    if (!data) return 0;
    if (!_rixReadFile(RIX_FILE_SAMPLE, sample, data, size)) {
        if (_rixErrorPending()) _rixSetErrorStructure("Bank", __LINE__, 11, 1);
        pop_last_block(data);
        return 0;
    }
    if (!sample_acceptable(sample, data, size)) {
        pop_last_block(data);
        return 0;
    }
    fill_entry(*entry, sample, data, size);
    return 1;
}

int32_t _rixReleaseSample(const uint8_t* address) {
    for (RixBankEntry& e : rix.bank)
        if (e.data == address) {
            e = RixBankEntry{};
            return 1;
        }
    _rixSetErrorStructure("Bank", __LINE__, 29, 1);
    return 0;
}
