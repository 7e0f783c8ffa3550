// A sample "sounds\bnk\M.rix" is a file anyone can replace: whatever its header and length, it is
// refused or played, and the mixer never reads outside its sound data, at any rate or loop count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sound/rix.h"
#include "world/sound_files.h"

namespace {

sound::NullOutput output;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& folder = fuzz::game_folder("sound_sample", "sounds/bnk");
    static const bool ready = [&] {
        const std::vector<uint8_t> bank = encode_bank_file(std::vector<int32_t>{5});
        if (!fuzz::write_input(folder, "sounds/bnk/7.bnk", bank.data(), bank.size())) return false;
        const std::vector<uint8_t> empty = encode_bank_file(std::vector<int32_t>{-1});
        if (!fuzz::write_input(folder, "sounds/bnk/8.bnk", empty.data(), empty.size())) return false;
        rix_output_override = &output;
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetHeapSize(100000);
        RixSetBankPath("sounds\\bnk\\");
        RixSetSampleHandles(6);
        // A bank listing nothing makes samples available whatever the first input holds.
        return RixOpen() == 1 && RixLoadBank(8) == 1;
    }();
    if (!ready) __builtin_trap();
    // The same bytes as a bank sample and as one loaded on demand.
    if (!fuzz::write_input(folder, "sounds/bnk/5.rix", data, size)) return 0;
    if (!fuzz::write_input(folder, "sounds/bnk/6.rix", data, size)) return 0;
    RixLoadBank(7);
    RixPlaySample(5, 100, 0);
    RixPlaySample(6, 10, 127);
    int16_t mixed[2 * 1024];
    for (int pass = 0; pass < 4; ++pass)
        output.mix_locked(mixed, 1024, 2);
    RixStopSample(5);
    RixStopSample(6);
    return 0;
}
