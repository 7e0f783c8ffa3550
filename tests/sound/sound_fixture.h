// Shared set-up of the sound tests: the headless platform in a private game folder, the null
// output in place of the audio device, and the library and the sound system from their start.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "shell/game_state.h"
#include "sound/rix.h"
#include "sound/sound_effects.h"
#include "sound/sound_system.h"
#include "tests/support/test_support.h"
#include "world/sound_files.h"

namespace soundtest {

class SoundTest : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        rix_reset_state();
        sound_system_reset();
        rix_output_override = &output;
        game_state.flags |= GF_SOUND_EFFECTS;
        game_state.flags &= ~GF_NO_SOUND;
        game_state.flags2 &= ~GF2_SUPERFAST;
        game_state.sound_volume = 100;
        combat_sound_priority = 0;
    }
    void TearDown() override {
        rix_reset_state();
        sound_system_reset();
        rix_output_override = nullptr;
        HeadlessTest::TearDown();
    }
    // Writes a file of the bank folder ("7.bnk").
    void write_bank_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder.write("sounds/bnk/" + name, std::string(bytes.begin(), bytes.end()));
    }
    void write_bank(int bank, const std::vector<int32_t>& ids) {
        write_bank_file(std::to_string(bank) + ".bnk", encode_bank_file(ids));
    }
    // A sample file of `size` bytes in all (header included), playing `ms` at 10,000 Hz.
    void write_sample(int id, uint32_t size, int loops = 1, int rate = 10000, int adjust = 0) {
        RixSampleHeader h;
        h.rate = rate;
        h.loop_count = loops;
        h.volume_adjust = adjust;
        std::vector<uint8_t> pcm(size - SOUND_SAMPLE_HEADER_SIZE, 200);
        write_bank_file(std::to_string(id) + ".rix", encode_sample_file(h, pcm));
    }
    // Opens the library the way the game does, with a heap of `heap` bytes.
    void open_library(int32_t heap = 100000, int32_t spare = SOUND_DEFAULT_SPARE_ENTRIES) {
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetSampleFormat(9);
        RixSetHeapSize(heap);
        RixSetSpareBankEntries(spare);
        RixSetBankPath("sounds\\bnk\\");
        RixSetSampleHandles(SOUND_VOICES);
        RixSetMasterVolume(100);
        ASSERT_EQ(RixOpen(), 1);
    }
    std::vector<int32_t> started_ids() const {
        std::vector<int32_t> ids;
        for (const sound::SampleStart& s : output.starts())
            ids.push_back(s.id);
        return ids;
    }
    sound::NullOutput output;
};

} // namespace soundtest
