// The sound library: its settings and error record, file names, availability, opening with the
// output's fallbacks, the volume rule, handles, rates and loops on the null output, and banks with
// the heap: on-demand loading, eviction, and files that do not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "tests/sound/sound_fixture.h"
#include "world/random.h"

namespace soundtest {
namespace {

using RixLibrary = SoundTest;

// The heap settings shape memory that is laid out at open, so each setter refuses with 0 while the
// library is open and the old value of 100000 stands. Once closed, the same setter answers 1 and
// the new size reads back.
TEST_F(RixLibrary, HeapSettingsAreFrozenWhileOpenAndOpenCloseReportMisuse) {
    write_bank(1, {});
    open_library();
    EXPECT_EQ(RixSetHeapSize(200000), 0);
    EXPECT_EQ(RixGetLastError()->number, 36);
    EXPECT_EQ(RixGetHeapSize(), 100000);
    EXPECT_EQ(RixSetHeapBlocks(5), 0);
    EXPECT_EQ(RixSetSpareBankEntries(5), 0);
    EXPECT_EQ(RixSetStreamBufferSize(5), 0);
    // A second open still answers 1, because the library is open as asked; that it was open
    // already shows in the error record, as 34. A second close differs: it answers 0 and records
    // 35.
    EXPECT_EQ(RixOpen(), 1);
    EXPECT_EQ(RixGetLastError()->number, 34);
    EXPECT_EQ(RixClose(), 1);
    EXPECT_EQ(RixClose(), 0);
    EXPECT_EQ(RixGetLastError()->number, 35);
    EXPECT_STREQ(RixGetLastError()->module, "Api");
    EXPECT_EQ(RixSetHeapSize(123456), 1);
    EXPECT_EQ(RixGetHeapSize(), 123456);
}

// The error number becomes the exit code: closing a library that is not open records 35, and
// RixHandleError ends the program with that number. The headless platform turns the exit into a
// ProcessExit exception, so the test can catch it; the failure at the end is reached when nothing
// was thrown.
TEST_F(RixLibrary, HandlingAnErrorEndsTheProgramWithItsNumber) {
    EXPECT_EQ(RixClose(), 0);
    try {
        RixHandleError();
    } catch (const platform::ProcessExit& e) {
        EXPECT_EQ(e.code, 35);
        return;
    }
    ADD_FAILURE() << "the program did not end";
}

TEST_F(RixLibrary, FileNamesUseTheSixteenBitNumberAndRefuseUnknownKinds) {
    RixSetBankPath("sounds\\bnk\\");
    RixSetSpeechPath("talk\\");
    EXPECT_STREQ(_rixMakeFileName(RIX_FILE_BANK, 7), "sounds\\bnk\\7.bnk");
    // The number is cut to a signed 16-bit value before it is printed: 40000 - 65536 = -25536.
    // Samples share the bank path, while speech has its own.
    EXPECT_STREQ(_rixMakeFileName(RIX_FILE_SAMPLE, 40000), "sounds\\bnk\\-25536.rix");
    EXPECT_STREQ(_rixMakeFileName(RIX_FILE_SPEECH, 3), "talk\\3.tlk");
    // The record is emptied first, so that error 5 below can come from this call alone.
    _rixClearError();
    EXPECT_EQ(_rixMakeFileName(5, 1), nullptr);
    EXPECT_EQ(RixGetLastError()->number, 5);
    EXPECT_STREQ(RixGetLastError()->module, "File");
    // A path longer than its field is cut, and a name built from it still fits the buffer.
    const std::string long_path(200, 'a');
    RixSetBankPath(long_path.c_str());
    EXPECT_EQ(std::strlen(RixGetBankPath()), static_cast<size_t>(RIX_PATH_SIZE - 1));
    // -32768 is the longest text a 16-bit number can have, six characters, so together with a full
    // path it makes the longest bank file name.
    EXPECT_NE(_rixMakeFileName(RIX_FILE_BANK, -32768), nullptr);
}

// A size of 0 bytes and a missing file both make _rixFileSize answer 0, but the missing file alone
// leaves an error. A caller must therefore go by the return value and not by the error record.
TEST_F(RixLibrary, MissingFilesLayerTheirErrorsAndAZeroByteFileIsAFailedSizeWithoutOne) {
    write_bank(1, {});
    open_library();
    uint32_t size = 0;
    EXPECT_EQ(_rixFileSize(RIX_FILE_BANK, 99, &size), 0);
    EXPECT_EQ(RixGetLastError()->number, 10) << "the file layer re-records the callback's error 6";
    write_bank_file("98.bnk", {});
    // Error 10 from the missing file still stands here; without clearing it, the check for an
    // empty record would see the old one.
    _rixClearError();
    EXPECT_EQ(_rixFileSize(RIX_FILE_BANK, 98, &size), 0);
    EXPECT_EQ(RixGetLastError()->module, nullptr);
    EXPECT_EQ(RixLoadBank(99), 0);
    EXPECT_EQ(RixGetLastError()->number, 10);
    EXPECT_STREQ(RixGetLastError()->module, "Bank");
}

// Three conditions are added one after the other: the library must be open, a bank must be loaded,
// and the driver mode must not block the kind of sound. The same play call fails until all of them
// hold, and a refused play starts nothing on the output.
TEST_F(RixLibrary, SamplesNeedALoadedBankAndTheirDriverModeBitClear) {
    write_bank(1, {5});
    write_sample(5, 1000);
    RixSetDevices(RIX_DEVICE_DIGITAL);
    EXPECT_EQ(_rixAvailable(RIX_KIND_OPEN), 0) << "nothing is available while closed";
    open_library();
    EXPECT_EQ(_rixAvailable(RIX_KIND_OPEN), 1);
    EXPECT_EQ(RixPlaySample(5, 64, 64), 0) << "no bank loaded yet";
    EXPECT_TRUE(output.starts().empty());
    ASSERT_EQ(RixLoadBank(1), 1);
    // Mode 2 sets the bit that blocks samples. The streamed channel looks at another bit, so it
    // stays available under the same mode.
    RixSetDriverMode(2);
    EXPECT_EQ(RixPlaySample(5, 64, 64), 0);
    EXPECT_EQ(_rixAvailable(RIX_KIND_STREAM), 1) << "the streamed channel is blocked by bit 4 only";
    RixSetDriverMode(0);
    EXPECT_EQ(RixPlaySample(5, 64, 64), 1);
    // The library's CD and MIDI devices never open here.
    EXPECT_EQ(_rixAvailable(RIX_DEVICE_CD), 0);
    EXPECT_EQ(_rixAvailable(RIX_DEVICE_MIDI), 0);
    EXPECT_EQ(RixPlayMusic(5, RIX_DEVICE_CD), 0);
}

TEST_F(RixLibrary, OpeningFallsBackThroughTheOutputFormatsAndRecordsTheOneThatOpened) {
    write_bank(1, {});
    // Each entry is a format the null output refuses, as rate, bits and channels. Refusing the
    // first one sends the open on to 11025 Hz, and the settings then report what opened rather
    // than what was asked for.
    output.fail_opens = {{22050, 8, 2}};
    open_library();
    EXPECT_EQ(RixGetOutputRate(), 11025);
    EXPECT_EQ(rix.sample_format, 9);
    EXPECT_TRUE(RixDeviceEnabled(RIX_DEVICE_DIGITAL));
    RixClose();

    // With no output at all the digital device goes off, and the library is open with nothing.
    output.fail_opens = {{22050, 8, 2}, {11025, 8, 2}, {22050, 8, 1}, {11025, 8, 1}};
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetOutputRate(11025);
    RixSetSampleFormat(5);
    EXPECT_EQ(RixOpen(), 0);
    // The 0 from RixOpen does not mean closed here: the library stays open without its digital
    // device, so it still needs a RixClose before it can be opened afresh. Compare the failed heap
    // creation at the end, which leaves it closed.
    EXPECT_EQ(rix.open, 1);
    EXPECT_FALSE(RixDeviceEnabled(RIX_DEVICE_DIGITAL));
    EXPECT_EQ(RixLoadBank(1), 0) << "no heap without digital output";
}

TEST_F(RixLibrary, TooFewHandlesSwitchTheDigitalDeviceOff) {
    write_bank(1, {});
    // The output can give three handles where six are asked for. The library does not go on with
    // the three it got; it gives up the digital device and the open answers 0.
    output.handle_limit = 3;
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetSampleHandles(6);
    EXPECT_EQ(RixOpen(), 0);
    EXPECT_FALSE(RixDeviceEnabled(RIX_DEVICE_DIGITAL));
}

// The cases follow one sum: the request, cut to 100 and taken as 100 when it is -1, plus the
// sample's own adjustment, less what the master volume lacks of 100; the result is held within 10
// to 127. Master 70 with request 64 gives 64 - 30 = 34; adjustment -20 gives 64 - 20 = 44, and
// with request 20 it gives 0, raised to 10.
TEST_F(RixLibrary, OutputVolumeFollowsTheRequestTheMasterVolumeAndTheFloor) {
    write_bank(1, {5, 6, 7, 8});
    write_sample(5, 1000);
    // The last argument is the volume adjustment stored in the sample's header.
    write_sample(6, 1000, 1, 10000, -20);
    // Adjustments as far as a damaged header takes them: the loudest and the softest there are.
    write_sample(7, 1000, 1, 10000, INT32_MAX);
    // With these extremes a plain 32-bit sum would overflow, for instance 64 + INT32_MAX, and
    // could turn the loudest sample into the softest. The expected 127 and 10 hold at master 0 as
    // well as at 100.
    write_sample(8, 1000, 1, 10000, INT32_MIN);
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    struct Case {
        int master, sample, request, expected;
    } cases[] = {
        {100, 5, 64, 64}, {70, 5, 64, 34}, {100, 5, 5, 10},   {100, 5, 120, 100}, {100, 5, -1, 100}, {100, 6, 64, 44},
        {100, 6, 20, 10}, {100, 5, 0, 10}, {100, 7, 64, 127}, {0, 7, 0, 127},     {100, 8, 100, 10}, {0, 8, 0, 10},
    };
    for (const Case& c : cases) {
        RixSetMasterVolume(c.master);
        // Earlier starts are dropped so that the single entry checked below belongs to this case.
        output.clear_starts();
        ASSERT_EQ(RixPlaySample(c.sample, c.request, -1), 1);
        ASSERT_EQ(output.starts().size(), 1u);
        EXPECT_EQ(output.starts()[0].volume, c.expected) << c.master << " " << c.request;
        EXPECT_EQ(output.starts()[0].pan, 64) << "pan -1 is the centre";
        // The virtual clock stands still in this loop, so no sample ends by itself. Without the
        // stop, the twelve cases would run out of the six handles.
        RixStopSample(c.sample);
    }
}

TEST_F(RixLibrary, SixBusyHandlesRefuseASeventhAndAFinishedOneIsNotPlaying) {
    write_bank(1, {5, 6, 7, 8, 9, 10, 11});
    // The size counts the whole file: 24 bytes of header, then 1000 samples of one byte, which at
    // 10,000 Hz last 1000 / 10000 s.
    for (int id = 5; id <= 11; ++id)
        write_sample(id, 24 + 1000); // 100 ms at 10,000 Hz
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    for (int id = 5; id <= 10; ++id)
        ASSERT_EQ(RixPlaySample(id, 64, 64), 1);
    EXPECT_EQ(RixPlaySample(11, 64, 64), 0);
    for (int id = 5; id <= 10; ++id)
        EXPECT_EQ(RixSamplePlaying(id), 1) << "nothing was cut off for the seventh";
    platform::headless::advance_time(100);
    EXPECT_EQ(RixSamplePlaying(5), 0) << "finished, though its handle was not reused";
    // Stopping a sample that has already ended finds nothing to stop and answers 0. The handle
    // counts as free all the same, so sample 11, refused before, now starts.
    EXPECT_EQ(RixStopSample(5), 0);
    EXPECT_EQ(RixPlaySample(11, 64, 64), 1);
}

// Sample 5 sits in two handles with different ends: the first runs from 0 to 100 ms, the second
// from 60 to 160 ms. At 110 ms a search that stopped at the first handle holding 5 would call it
// finished, so the search has to go on to a handle that is still playing.
TEST_F(RixLibrary, TheSamePlayingTwiceAnswersForTheHandleThatStillPlays) {
    write_bank(1, {5, 6});
    write_sample(5, 24 + 1000);
    write_sample(6, 24 + 1000);
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    ASSERT_EQ(RixPlaySample(5, 64, 64), 1);
    platform::headless::advance_time(60);
    ASSERT_EQ(RixPlaySample(6, 64, 64), 1); // a second handle between the two
    ASSERT_EQ(RixPlaySample(5, 64, 64), 1); // takes the third handle
    platform::headless::advance_time(50);   // the first handle of 5 is done, the later one plays
    EXPECT_EQ(RixSamplePlaying(5), 1);
    EXPECT_EQ(RixStopSample(5), 1);
    EXPECT_EQ(RixSamplePlaying(5), 0);
}

TEST_F(RixLibrary, LoopCountOnePlaysOnceAndZeroLoopsUntilEnded) {
    write_bank(1, {5, 6});
    // The third argument is the loop count.
    write_sample(5, 24 + 1000, 1);
    write_sample(6, 24 + 1000, 0);
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    ASSERT_EQ(RixPlaySample(5, 64, 64), 1);
    ASSERT_EQ(RixPlaySample(6, 64, 64), 1);
    // One pass lasts exactly 100 ms, so 99 ms is still inside it and one more millisecond ends it.
    // The looping sample has gone through hundreds of passes by the time it is checked and ends on
    // the explicit stop.
    platform::headless::advance_time(99);
    EXPECT_EQ(RixSamplePlaying(5), 1);
    platform::headless::advance_time(1);
    EXPECT_EQ(RixSamplePlaying(5), 0);
    platform::headless::advance_time(60000);
    EXPECT_EQ(RixSamplePlaying(6), 1);
    EXPECT_EQ(RixStopSample(6), 1);
    EXPECT_EQ(RixSamplePlaying(6), 0);
}

TEST_F(RixLibrary, ARandomRateComesFromTheDisplayGeneratorWithinItsBounds) {
    RixSampleHeader h;
    // A rate of -1 asks for a rate drawn between the two bounds at each start. The low bound can
    // be drawn and the high one cannot: 11000 and 12000 give 11000 to 11999.
    h.rate = -1;
    h.rate_low = 11000;
    h.rate_high = 11000;
    write_bank_file("5.rix", encode_sample_file(h, std::vector<uint8_t>(100, 128)));
    h.rate_high = 12000;
    write_bank_file("6.rix", encode_sample_file(h, std::vector<uint8_t>(100, 128)));
    write_bank(1, {5, 6});
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    seed_random(1234);
    // The snapshot is taken after seeding and before the first play, so a single draw from the
    // counted generator by any of the 21 plays would change its state or count.
    const RandomSnapshot before = random_save();
    ASSERT_EQ(RixPlaySample(5, 64, 64), 1);
    EXPECT_EQ(output.starts().back().rate, 11000) << "equal bounds: the divisor is 1";
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(RixPlaySample(6, 64, 64), 1);
        EXPECT_GE(output.starts().back().rate, 11000);
        EXPECT_LT(output.starts().back().rate, 12000);
        // Each start takes a handle and the clock does not move, so without this stop the loop
        // would soon find no free handle.
        RixStopSample(6);
    }
    const RandomSnapshot after = random_save();
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.count, before.count) << "a sound never draws from the counted generator";
}

// A damaged sample's random-rate bounds may lie far apart: a high bound far below the low one is an
// empty range, which plays at the low rate, and no span of two bounds overflows.
TEST_F(RixLibrary, ARandomRateFromBoundsAWholeRangeApartStaysWithinThem) {
    // In the first case the high bound is -2147470656; less 45856 that is -2147516512, below what
    // 32 bits hold. Wrapped, it would become 2147450784 and pass for a huge valid span, so the
    // span needs a wider type. The last case is the widest proper range, whose high bound itself
    // is never drawn.
    const struct {
        int32_t high, low;
        int32_t most; // the highest rate the bounds allow
    } cases[] = {
        {static_cast<int32_t>(0x800032C0u), 45856, 45856},
        {INT32_MIN, SOUND_MIN_RATE, SOUND_MIN_RATE},
        {SOUND_MAX_RATE, SOUND_MIN_RATE, SOUND_MAX_RATE - 1},
    };
    // The rate is random, so each pair of bounds is drawn from repeatedly.
    for (const auto& c : cases)
        for (int i = 0; i < 50; ++i) {
            // The high bound comes first in the call.
            const int32_t rate = _rixDrvRandomRate(c.high, c.low);
            EXPECT_GE(rate, c.low) << c.high;
            EXPECT_LE(rate, c.most) << c.high;
        }
}

// --- Banks and the heap ---------------------------------------------------------------------------

TEST_F(RixLibrary, ABankFileIsReadByWholeRecordsUpToTheFirstEnd) {
    // One record takes 36 bytes, so 40 bytes hold one whole record and a rest that is ignored.
    // With the three spare entries asked for at the open, the table has 1 + 3 = 4 entries.
    std::vector<uint8_t> bytes = encode_bank_file(std::vector<int32_t>{5});
    bytes.resize(40, 0xEE); // four bytes of a record that is not whole
    write_bank_file("1.bnk", bytes);
    write_sample(5, 100);
    // The -1 marks the end of the list, so the 5 behind it is not loaded with the bank. Its entry
    // is free for an on-demand load, which is how the play below succeeds.
    write_bank(2, {-1, 5});
    open_library(100000, 3);
    ASSERT_EQ(RixLoadBank(1), 1);
    EXPECT_EQ(rix.bank.size(), 1u + 3u);
    EXPECT_EQ(RixSampleInBank(5), 1);
    ASSERT_EQ(RixLoadBank(2), 1) << "an empty list loads nothing and succeeds";
    EXPECT_EQ(RixSampleInBank(5), 0) << "the record after the end counts as free";
    EXPECT_EQ(RixPlaySample(5, 64, 64), 1) << "loaded on demand";
    EXPECT_EQ(RixSampleInBank(5), 1);
}

// The sums are exact: 972 - 72 - 200 - 400 leaves 300. Sample 13 needs 500, and evicting 12 gives
// 300 + 400 = 700, enough to keep 11. Sample 14 needs 1000 and could get 972 - 72 = 900 at most,
// which must be found out before anything is evicted.
TEST_F(RixLibrary, OnDemandSamplesAreEvictedNewestFirstUntilTheNewOneFits) {
    // The table block: one record (the end) and one spare entry, 72 bytes; then on-demand blocks
    // of 200 and 400 bytes leave a free tail of 300 in a heap of 972.
    write_bank(1, {-1});
    write_sample(11, 200);
    write_sample(12, 400);
    write_sample(13, 500);
    write_sample(14, 1000);
    open_library(972, 1);
    ASSERT_EQ(RixLoadBank(1), 1);
    ASSERT_EQ(RixPlaySample(11, 64, 64), 1);
    ASSERT_EQ(RixPlaySample(12, 64, 64), 1);
    EXPECT_EQ(_rixHeapAvailable(), 300u);
    // Sample 12 must still be playing here, or its silence after the eviction would prove nothing.
    EXPECT_EQ(RixSamplePlaying(12), 1);

    // Too big even with every on-demand block gone: error 23 and nothing evicted.
    EXPECT_EQ(RixPlaySample(14, 64, 64), 0);
    EXPECT_EQ(RixGetLastError()->number, 23);
    EXPECT_EQ(RixSampleInBank(11) + RixSampleInBank(12), 2);

    // Both table entries are taken by 11 and 12, so 13 also depends on the entry that the eviction
    // gives back. The output reads sample data straight from the heap, hence 12 has to stop before
    // its block is overwritten.
    ASSERT_EQ(RixPlaySample(13, 64, 64), 1);
    EXPECT_EQ(RixSampleInBank(11), 1);
    EXPECT_EQ(RixSampleInBank(12), 0) << "the later block goes first, and that is enough";
    EXPECT_EQ(RixSampleInBank(13), 1);
    EXPECT_EQ(RixSamplePlaying(12), 0) << "a sample whose memory is reused stops first";
    EXPECT_EQ(_rixHeapAvailable(), 972u - 72u - 200u - 500u);
}

// The end record and the one spare give two usable entries. The third sample is refused with 33
// although the heap has plenty of room: samples are evicted to gain memory, not to gain an entry.
TEST_F(RixLibrary, OnDemandLoadsNeedAFreeEntry) {
    write_bank(1, {-1});
    write_sample(11, 100);
    write_sample(12, 100);
    write_sample(13, 100);
    open_library(100000, 1);
    ASSERT_EQ(RixLoadBank(1), 1);
    ASSERT_EQ(RixPlaySample(11, 64, 64), 1);
    ASSERT_EQ(RixPlaySample(12, 64, 64), 1);
    EXPECT_EQ(RixPlaySample(13, 64, 64), 0);
    EXPECT_EQ(RixGetLastError()->number, 33);
}

// Loading goes through the list in order and stops at the first failure, so 8 is left out although
// its file exists. What was loaded before stays usable, yet the bank does not count as loaded.
TEST_F(RixLibrary, ABankWhoseThirdSampleIsMissingKeepsTheFirstTwo) {
    write_bank(1, {5, 6, 7, 8});
    write_sample(5, 100);
    write_sample(6, 100);
    write_sample(8, 100);
    open_library();
    EXPECT_EQ(RixLoadBank(1), 0);
    EXPECT_EQ(RixSampleInBank(5) + RixSampleInBank(6), 2);
    EXPECT_EQ(RixSampleInBank(7), 0);
    EXPECT_EQ(RixSampleInBank(8), 0) << "an entry not loaded is free, never one with no data";
    EXPECT_EQ(rix.bank_loaded, 0);
}

TEST_F(RixLibrary, FilesThatDoNotFitAreRefusedAndSoundGoesOnWithoutThem) {
    // The reasons for a refusal go to the log, which the end of this test reads back.
    open_logs();
    write_bank(1, {5});
    write_sample(5, 100);
    write_bank_file("6.rix", std::vector<uint8_t>(10, 1)); // shorter than its header
    RixSampleHeader zero_rate;
    zero_rate.rate = 0;
    write_bank_file("7.rix", encode_sample_file(zero_rate, std::vector<uint8_t>(50, 128)));
    write_sample(8, 5000);                                     // larger than the heap
    write_bank_file("2.bnk", std::vector<uint8_t>(200000, 0)); // a table larger than the heap
    open_library(4000, 2);
    ASSERT_EQ(RixLoadBank(1), 1);
    EXPECT_EQ(RixPlaySample(6, 64, 64), 0);
    EXPECT_EQ(RixPlaySample(7, 64, 64), 0);
    EXPECT_EQ(RixPlaySample(8, 64, 64), 0);
    EXPECT_EQ(RixLoadBank(2), 0);
    EXPECT_EQ(RixGetLastError()->number, 20);
    // The failed load of bank 2 must not leave the heap or the table unusable, so bank 1 has to
    // load again and play.
    ASSERT_EQ(RixLoadBank(1), 1);
    EXPECT_EQ(RixPlaySample(5, 64, 64), 1) << "the sound system goes on with what fits";
    RixClose();
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("Sound sample 6 refused: shorter than its header"), std::string::npos) << log;
    EXPECT_NE(log.find("Sound sample 7 refused: rate out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("Sound bank 2 refused"), std::string::npos) << log;
}

// Sample 5 loops without end and no time passes, so loading bank 2 is the one thing that can have
// ended it. The status is asked of the output itself, on the first handle, because the library's
// own search goes by the bank, which has changed.
TEST_F(RixLibrary, ABankLoadEndsEverySamplePlayingFromTheHeap) {
    write_bank(1, {5});
    write_bank(2, {6});
    write_sample(5, 24 + 1000, 0);
    write_sample(6, 24 + 1000, 0);
    open_library();
    ASSERT_EQ(RixLoadBank(1), 1);
    ASSERT_EQ(RixPlaySample(5, 64, 64), 1);
    ASSERT_EQ(RixLoadBank(2), 1);
    EXPECT_EQ(output.sample_status(rix.handles[0]), sound::SMP_DONE);
}

TEST_F(RixLibrary, HeapCreationThatFailsLeavesTheLibraryAndItsOutputClosed) {
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetHeapSize(1000);
    // The allocator refuses exactly the 1000 bytes set as the heap size and serves other requests,
    // so the heap is what fails. An output opened on the way has to be closed again, and unlike an
    // open without any output, this one leaves the library closed.
    RixInstallAlternateMemoryManager([](uint32_t n) -> void* { return n == 1000 ? nullptr : std::malloc(n); },
                                     [](void* p) -> void* {
                                         std::free(p);
                                         return nullptr;
                                     });
    EXPECT_EQ(RixOpen(), 0);
    EXPECT_EQ(RixGetLastError()->number, 18);
    EXPECT_EQ(rix.open, 0);
    EXPECT_FALSE(output.is_open());
}

} // namespace
} // namespace soundtest
