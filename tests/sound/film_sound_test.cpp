// The films' sound: the video player hands each frame's sound to the sound system as the frame
// shows, and it plays on a stream of the library's output in step with the pictures.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "shell/smacker.h"
#include "shell/sound_port.h"
#include "shell/video_player.h"
#include "sound/film_sound.h"
#include "sound/game_sound.h"
#include "tests/sound/sound_fixture.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"

namespace {

using platform::headless::advance_time;

class FilmSound : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        for (mkdata::KitFilm film : {mkdata::FILM_PALETTE_REFERENCE, mkdata::FILM_INTRO})
            ASSERT_TRUE(
                mkdata::write_data_file(mkdata::kit_film_path(film), mkdata::encode_smacker(mkdata::kit_film(film))));
        sound_slot.install(&game_sound());
        video_player_init();
        RixSetDevices(RIX_DEVICE_DIGITAL);
        RixSetSampleFormat(9);
        ASSERT_EQ(RixOpen(), 1);
    }
    void TearDown() override {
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
        const uint32_t frame = smack_player.movie->current_frame;
        smack_player.smack_tick();
        if (smack_player.movie->current_frame != frame) {
            fed += chunks[frame].size();
            ++shown;
        }
        // What is queued and not yet heard never runs more than two frames ahead of the picture.
        ASSERT_LE(output.stream_frames_queued(h), 2 * chunks[0].size()) << t;
        advance_time(10);
    }
    EXPECT_GE(shown, 47u);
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
    EXPECT_EQ(film_sound_handle(), -1);
    EXPECT_EQ(output.sample_status(h), sound::SMP_DONE);
}

TEST_F(FilmSound, WithSoundOffAFilmPlaysSilently) {
    RixClose();
    smack_player.smack_open("sinfo\\intro.smk");
    ASSERT_NE(smack_player.movie, nullptr);
    EXPECT_EQ(film_sound_handle(), -1);
    smack_player.smack_advance();
    EXPECT_EQ(smack_player.movie->current_frame, 1u) << "the picture goes on";
}

} // namespace
