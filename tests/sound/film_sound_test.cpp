// The films' sound: the video player hands each frame's sound to the sound system as the frame
// shows, and it plays on a stream of the library's output in step with the pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/smacker.h"
#include "shell/sound_port.h"
#include "shell/video_player.h"
#include "sound/film_sound.h"
#include "sound/game_sound.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/run_command.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"

namespace {

using platform::headless::advance_time;

// The tests drive smack_player as the game loop would and read the result from the shared output:
// a film opened through the player gets a stream, film_sound_handle() names it, and the counts of
// frames played and queued on that stream show what was handed over. The film's own audio chunks,
// taken from the kit's spec, say what those counts should be.
class FilmSound : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        for (mkdata::KitFilm film : {mkdata::FILM_PALETTE_REFERENCE, mkdata::FILM_INTRO})
            ASSERT_TRUE(
                mkdata::write_data_file(mkdata::kit_film_path(film), mkdata::encode_smacker(mkdata::kit_film(film))));
        // The sound port and the library must both be ready before a test opens a film: with the
        // library closed, a film opens without a stream.
        sound_slot.install(&game_sound());
        video_player_init();
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetSampleFormat(9);
        ASSERT_EQ(RixOpen(), 1);
    }
    void TearDown() override {
        // Closing the film ends its stream, so it comes while the sound port is still installed
        // and before the base fixture is torn down.
        smack_player.smack_close();
        sound_slot.install(nullptr);
        SoundTest::TearDown();
    }
};

TEST_F(FilmSound, EachFrameShownQueuesItsSoundOnceAndPlaysInStep) {
    const mkdata::FilmSpec spec = mkdata::kit_film(mkdata::FILM_INTRO);
    const std::vector<std::vector<uint8_t>>& chunks = spec.audio.at(0);
    smack_player.smack_open("sinfo\\intro.smk");
    ASSERT_NE(smack_player.movie, nullptr);
    const int h = film_sound_handle();
    ASSERT_GE(h, 0) << "the film's sound has a stream";
    // Three times through the film on the virtual clock, a pump pass every 10 ms.
    uint64_t fed = 0;
    uint32_t shown = 0;
    for (int t = 0; t < 3 * 1600; t += 10) {
        // The frame is noted before the tick because the tick moves current_frame on: if it goes
        // from 4 to 5, the sound just queued is chunk 4.
        const uint32_t frame = smack_player.movie->current_frame;
        smack_player.smack_tick();
        if (smack_player.movie->current_frame != frame) {
            // The film's sound is 8-bit mono, so a chunk's size in bytes is also its count of
            // stream frames. A tick that comes before the next picture is due changes no frame and
            // adds nothing.
            fed += chunks[frame].size();
            ++shown;
        }
        // What is queued and not yet heard never runs more than two frames ahead of the picture.
        ASSERT_LE(output.stream_frames_queued(h), 2 * chunks[0].size()) << t;
        advance_time(10);
    }
    EXPECT_GE(shown, 47u);
    // A queued frame only moves from one count to the other as it is heard, so the sum does not
    // depend on how far playback has got. A chunk dropped or queued twice would change it.
    EXPECT_EQ(output.stream_frames_played(h) + output.stream_frames_queued(h), fed)
        << "every shown frame's sound once, in order";
    EXPECT_EQ(output.sample_status(h), sound::SMP_PLAYING);
    // A paused film shows its frame again but sounds nothing more.
    smack_player.smack_toggle_pause();
    const uint64_t before = output.stream_frames_played(h) + output.stream_frames_queued(h);
    for (int i = 0; i < 5; ++i)
        smack_player.smack_advance();
    EXPECT_EQ(output.stream_frames_played(h) + output.stream_frames_queued(h), before);
    smack_player.smack_close();
    // The player forgets the handle, so the stream's end is read through the number kept in h.
    EXPECT_EQ(film_sound_handle(), -1);
    EXPECT_EQ(output.sample_status(h), sound::SMP_DONE);
}

TEST_F(FilmSound, WithSoundOffAFilmPlaysSilently) {
    // This undoes the open done in SetUp and has to come before the film is opened, since the test
    // is about a film that starts with no sound library.
    RixClose();
    smack_player.smack_open("sinfo\\intro.smk");
    ASSERT_NE(smack_player.movie, nullptr);
    EXPECT_EQ(film_sound_handle(), -1);
    smack_player.smack_advance();
    EXPECT_EQ(smack_player.movie->current_frame, 1u) << "the picture goes on";
}

} // namespace

namespace {

using test::run_command;

// This goes straight to the encoder and decoder, without player, clock or output: the film is
// packed in memory, unpacked frame by frame and compared with the spec's raw chunks.
TEST(FilmSoundPacked, PackedSoundUnpacksToItsSamplesAsFfmpegHearsIt) {
    test::TempFolder folder;
    mkdata::FilmSpec spec = mkdata::kit_film(mkdata::FILM_INTRO);
    spec.audio_packed = true;
    const std::vector<uint8_t> bytes = mkdata::encode_smacker(spec);
    ASSERT_FALSE(bytes.empty());
    std::string error;
    SmackFilm* film = smk_open_bytes(bytes, &error);
    ASSERT_NE(film, nullptr) << error;
    int rate = 0, bits = 0, channels = 0;
    ASSERT_TRUE(smk_audio_format(film, 0, rate, bits, channels));
    EXPECT_EQ(rate, 11025);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 1);
    std::vector<uint8_t> ours, raw;
    for (uint32_t f = 0; f < film->frames; ++f) {
        const uint8_t* samples = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(smk_frame_audio(film, f, 0, samples, length)) << f;
        // The samples are copied out here, so the comparison after smk_close does not touch the
        // film's memory.
        ours.insert(ours.end(), samples, samples + length);
        raw.insert(raw.end(), spec.audio[0][f].begin(), spec.audio[0][f].end());
    }
    smk_close(film);
    EXPECT_EQ(ours, raw) << "packing and unpacking give the samples back";
    // A chunk cut short or with a wrong form is refused, never read past.
    const std::vector<uint8_t> chunk = mkdata::smk_pack_audio(spec.audio[0][0]);
    std::vector<uint8_t> out;
    // The whole chunk must unpack first; that shows the refusals below come from the shortened
    // length or the changed flag and not from the chunk itself.
    EXPECT_TRUE(smk_unpack_audio(chunk.data(), chunk.size(), false, false, out));
    EXPECT_FALSE(smk_unpack_audio(chunk.data(), chunk.size() / 2, false, false, out));
    EXPECT_FALSE(smk_unpack_audio(chunk.data(), chunk.size(), true, false, out));
    EXPECT_FALSE(smk_unpack_audio(chunk.data(), 3, false, false, out));

    std::string said;
    // The skip stands after the checks of our own decoder, so those still count on a machine
    // without ffmpeg.
    if (!run_command("ffmpeg -version", said)) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = folder.path() + "/packed.smk";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which ffmpeg needs to find in the file.
    std::fclose(f);
    ASSERT_TRUE(run_command("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:0 -f u8 -", said));
    EXPECT_EQ(std::vector<uint8_t>(said.begin(), said.end()), raw) << "ffmpeg unpacks it to the same samples";
}

} // namespace
