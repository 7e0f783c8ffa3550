// The sound library's streamed channel (a file played through two buffers that the 54 ms stream
// timer refills) and its CD layer over the music tracks, with timed volume fades; on the null
// output and the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "sound/cd_audio.h"
#include "sound/music_director.h"
#include "tests/sound/sound_fixture.h"
#include "world/music_files.h"

namespace {

using platform::headless::advance_time;

class RixStream : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        music_director_reset();
    }
    void TearDown() override {
        rix_reset_state();
        music_director_reset();
        SoundTest::TearDown();
    }
    void open_for_stream(int32_t buffer = 1000) {
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetSampleFormat(9);
        RixSetStreamRate(22050);
        RixSetStreamBufferSize(buffer);
        RixSetSpeechPath("speech\\");
        ASSERT_EQ(RixOpen(), 1);
    }
    // Runs the pump's timer step every 10 ms of virtual time for `ms`.
    void run_timer(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            advance_time(10);
            rix_service_timer();
        }
    }
    void write_tracks() {
        for (int t = 1; t <= 8; ++t) {
            std::vector<int16_t> samples(8000 * 3, 1000);
            const std::vector<uint8_t> bytes = encode_wav(8000, 1, samples);
            char name[32];
            std::snprintf(name, sizeof name, "music/track%02d.wav", t);
            folder.write(name, std::string(bytes.begin(), bytes.end()));
        }
    }
};

TEST_F(RixStream, AFilePlaysThroughTheTwoBuffersTheTimerRefillsToItsEnd) {
    // 22,050 bytes of 8-bit stereo: half a second.
    folder.write("speech/talk.raw", std::string(22050, '\x90'));
    open_for_stream(4000);
    EXPECT_EQ(RixStreamIsOpen(), 0);
    ASSERT_EQ(RixStreamOpen("talk.raw"), 1);
    EXPECT_EQ(RixStreamIsOpen(), 1);
    EXPECT_EQ(RixStreamPlaying(), 0) << "nothing plays before the timer loads a buffer";
    const int h = rix.stream_handle;
    run_timer(50);
    EXPECT_EQ(RixStreamPlaying(), 0);
    run_timer(10);
    EXPECT_EQ(RixStreamPlaying(), 1) << "the first timer tick loaded a buffer";
    EXPECT_EQ(output.stream_frames_queued(h), 2000u) << "one buffer of 4,000 bytes";
    // Both buffers are filled at most: the file is read 4,000 bytes per tick, never further ahead.
    run_timer(60);
    EXPECT_LE(output.stream_frames_queued(h), 4000u);
    EXPECT_EQ(output.sample_buffer_ready(h), -1);
    // The whole file is heard at 22,050 frames a second (11,025 frames), then the stream ends.
    run_timer(500);
    EXPECT_EQ(output.stream_frames_played(h), 11025u);
    EXPECT_EQ(RixStreamPlaying(), 0);
    EXPECT_EQ(RixStreamIsOpen(), 1) << "open until closed";
    EXPECT_EQ(RixStreamClose(), 1);
    EXPECT_EQ(RixStreamIsOpen(), 0);
    EXPECT_EQ(RixStreamClose(), 1);
}

TEST_F(RixStream, ReopeningEndsThePreviousStreamAndBadNamesOpenNothing) {
    folder.write("speech/a.raw", std::string(44100, '\x90'));
    folder.write("speech/b.raw", std::string(100, '\x90'));
    open_for_stream();
    ASSERT_EQ(RixStreamOpen("a.raw"), 1);
    run_timer(60);
    ASSERT_EQ(RixStreamPlaying(), 1);
    ASSERT_EQ(RixStreamOpen("b.raw"), 1);
    EXPECT_EQ(RixStreamPlaying(), 0) << "the first stream ended";
    EXPECT_EQ(RixStreamOpen("missing.raw"), 0);
    EXPECT_EQ(RixStreamIsOpen(), 0);
    EXPECT_EQ(RixStreamOpen(std::string(120, 'x').c_str()), 0) << "a name past the buffer opens nothing";
    // With driver mode 4 the streamed channel is not available.
    RixSetDriverMode(4);
    EXPECT_EQ(RixStreamOpen("b.raw"), 0);
}

TEST_F(RixStream, TheCdDeviceIsTheMusicTracksAndFadesStepItsVolume) {
    write_tracks();
    RixSetDevices(RIX_DEVICE_DIGITAL | RIX_DEVICE_CD);
    ASSERT_EQ(RixOpen(), 1);
    ASSERT_TRUE(RixDeviceEnabled(RIX_DEVICE_CD));
    ASSERT_EQ(RixPlayMusic(5, RIX_DEVICE_CD), 1);
    EXPECT_EQ(RixMusicPlaying(RIX_DEVICE_CD), 1);
    EXPECT_EQ(cd_audio.track, 5);
    EXPECT_EQ(RixStopMusic(RIX_DEVICE_CD), 1);
    EXPECT_EQ(RixMusicPlaying(RIX_DEVICE_CD), 0);
    EXPECT_EQ(RixPlayMusic(5, RIX_DEVICE_MIDI), 0) << "no MIDI";

    // Fade in over 2 s with track 3 started by the first step: the line starts at 0 and is back at
    // its level when the fade ends.
    ASSERT_EQ(RixSetFade(1, 2, RIX_DEVICE_CD, 3, 1), 1);
    ASSERT_EQ(RixBeginFade(), 1);
    EXPECT_EQ(RixBeginFade(), 0) << "already requested";
    EXPECT_EQ(RixServiceFade(), 1);
    EXPECT_EQ(cd_audio.line_volume, 65u * 65537u) << "from 0, one step of a thousandth";
    EXPECT_EQ(cd_audio.track, 3);
    EXPECT_EQ(RixMusicPlaying(RIX_DEVICE_CD), 1);
    // A second fade waits in the queue; a third is refused.
    EXPECT_EQ(RixSetFade(0, 1, RIX_DEVICE_CD, 0, 0), 1);
    EXPECT_EQ(RixSetFade(0, 1, RIX_DEVICE_CD, 0, 0), 0);
    uint32_t steps = 0;
    for (int t = 0; t < 2100; t += 10) {
        advance_time(10);
        while (RixServiceFade())
            ++steps;
        if (!rix.fades[0].direction) break;
    }
    EXPECT_GE(steps, 990u);
    EXPECT_EQ(rix.fades[0].direction, 0) << "the queued fade out took over";
    // The fade out lasts 1 s; at its end the music stops and the line is back at its level.
    for (int t = 0; t < 1200; t += 10) {
        advance_time(10);
        while (RixServiceFade()) {
        }
    }
    EXPECT_EQ(RixFadeActive(), 0);
    EXPECT_EQ(RixMusicPlaying(RIX_DEVICE_CD), 0);
    EXPECT_EQ(cd_audio.line_volume, 65535u * 65537u);
}

TEST_F(RixStream, AFadeOfFortySecondsWrapsToTheShortestAndAQuietLineStillEnds) {
    write_tracks();
    RixSetDevices(RIX_DEVICE_DIGITAL | RIX_DEVICE_CD);
    ASSERT_EQ(RixOpen(), 1);
    ASSERT_EQ(RixPlayMusic(1, RIX_DEVICE_CD), 1);
    ASSERT_EQ(RixSetFade(0, 40, RIX_DEVICE_CD, 0, 0), 1);
    ASSERT_EQ(RixBeginFade(), 1);
    for (int t = 0; t < 1100; t += 10) {
        advance_time(10);
        while (RixServiceFade()) {
        }
    }
    EXPECT_EQ(RixFadeActive(), 0) << "40 s does not fit 16 bits: the fade lasts the shortest, 1 s";
    // A line below 1,000 still fades: each step moves it by at least 1.
    _rixCdSetVolume(500);
    ASSERT_EQ(RixSetFade(0, 1, RIX_DEVICE_CD, 0, 0), 1);
    ASSERT_EQ(RixBeginFade(), 1);
    for (int t = 0; t < 1100; t += 10) {
        advance_time(10);
        while (RixServiceFade()) {
        }
    }
    EXPECT_EQ(RixFadeActive(), 0);
}

TEST_F(RixStream, WithoutTheMusicFolderTheCdDeviceIsSwitchedOff) {
    RixSetDevices(RIX_DEVICE_DIGITAL | RIX_DEVICE_CD);
    ASSERT_EQ(RixOpen(), 1);
    EXPECT_FALSE(RixDeviceEnabled(RIX_DEVICE_CD));
    EXPECT_EQ(RixPlayMusic(1, RIX_DEVICE_CD), 0);
    ASSERT_EQ(RixSetFade(1, 1, RIX_DEVICE_CD, 1, 1), 1);
    EXPECT_EQ(RixBeginFade(), 0) << "a fade of a device that is not there does not begin";
}

} // namespace
