// A bank table "sounds\bnk\7.bnk" is a file anyone can replace: whatever it holds, loading it reads
// no further than the file, takes no memory beyond the library heap, and every sample it lists is
// played from inside the heap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sound/rix.h"
#include "tools/mkdata/kit.h"

namespace {

sound::NullOutput output;

void check_heap() {
    if (rix.heap_used > rix.heap_bytes) __builtin_trap();
    for (const RixBankEntry& e : rix.bank) {
        if (e.sample == -1) continue;
        if (!e.data || e.data < rix.heap_base || e.data + e.size > rix.heap_base + rix.heap_bytes) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("sound_bank", "sounds/bnk");
    static const bool ready = [] {
        if (!mkdata::write_sound_data()) return false;
        rix_output_override = &output;
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetHeapSize(200000);
        RixSetBankPath("sounds\\bnk\\");
        RixSetSampleHandles(6);
        return RixOpen() == 1;
    }();
    if (!ready) __builtin_trap();
    if (!fuzz::write_input(folder, "sounds/bnk/7.bnk", data, size)) return 0;
    RixLoadBank(7);
    check_heap();
    // Every listed sample plays (or is refused), and a few that are not listed load on demand.
    const size_t listed = rix.bank.size();
    for (size_t i = 0; i < listed && i < 64; ++i)
        if (rix.bank[i].sample != -1) RixPlaySample(rix.bank[i].sample, 64, 64);
    for (int id : {1, 4, 83, 89})
        RixPlaySample(id, 64, 64);
    check_heap();
    int16_t mixed[2 * 256];
    output.mix_locked(mixed, 256, 2);
    return 0;
}
