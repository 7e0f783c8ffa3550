// The CD audio device over music track files and the music director, on the virtual clock: tracks
// play to their ends and the lists move on, reshuffle, resume where they were left, follow the
// volume and duck under sound effects; damaged tracks are named once and passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "sound/cd_audio.h"
#include "sound/music_director.h"
#include "sound/rix.h"
#include "sound/sound_system.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/music_files.h"
#include "world/random.h"
#include "world/sound_files.h"

namespace {

using platform::headless::advance_time;

constexpr int RATE = 8000;

// A track of `seconds` seconds whose samples tell where they are (sample value = frame / 8).
std::vector<uint8_t> track_file(int seconds, int channels = 1) {
    std::vector<int16_t> samples;
    for (int i = 0; i < RATE * seconds; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(i / 8));
    return encode_wav(RATE, channels, samples);
}

class MusicTest : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_logs();
        rix_reset_state();
        sound_system_reset();
        music_director_reset();
    }
    void TearDown() override {
        music_director_reset();
        rix_reset_state();
        rix_output_override = nullptr;
        HeadlessTest::TearDown();
    }
    void write_track(int track, const std::vector<uint8_t>& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "music/track%02d.wav", track);
        folder.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Every track 1..21: track n lasts 2 + n % 3 seconds.
    void write_all_tracks() {
        for (int t = 1; t <= MUSIC_TRACK_COUNT; ++t)
            write_track(t, track_file(2 + t % 3));
    }
    std::string log() {
        if (main_log) main_log->flush();
        return folder.read("log/halcy.out");
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Runs the pump's music step every 10 ms of virtual time for `ms`.
    void run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            advance_time(10);
            music_tick();
        }
    }
    sound::NullOutput out;
    static std::vector<int> position() {
        int t = 0, m = 0, s = 0;
        cd_get_position(t, m, s);
        return {t, m, s};
    }
};

TEST_F(MusicTest, WithoutTheMusicFolderThereIsNoDiscAndNothingHappens) {
    music_init();
    EXPECT_EQ(count(log(), "The CD is not present!\n"), 1);
    std::string folder;
    ASSERT_TRUE(platform::map_path("music", folder));
    EXPECT_NE(log().find("No music: the folder music (" + folder + ") is missing\n"), std::string::npos) << log();
    EXPECT_EQ(cd_unusable(), 1);
    EXPECT_EQ(music_director.enabled, 0);
    EXPECT_EQ(cd_play(1, 0, 0), -1);
    EXPECT_EQ(position(), (std::vector<int>{-1, -1, -1}));
    const std::string before = log();
    music_select_list(MUSIC_LIST_SPACE);
    music_set_volume(50);
    run(1000);
    music_stop();
    EXPECT_EQ(log(), before) << "a director without a disc does nothing and logs nothing";
    EXPECT_EQ(music_director.current_list, -1);
}

TEST_F(MusicTest, AFolderWithoutAReadableFirstTrackIsNoDisc) {
    write_track(2, track_file(2));
    write_track(1, {'R', 'I', 'F', 'F'});
    music_init();
    const std::string text = log();
    EXPECT_NE(text.find("music\\track01.wav"), std::string::npos) << text;
    EXPECT_EQ(count(text, "The CD is not present!\n"), 1);
    EXPECT_EQ(cd_unusable(), 1);
    EXPECT_EQ(music_director.enabled, 0);
    cd_close();
    EXPECT_EQ(cd_audio.device_id, 1u) << "an unusable device is not closed";
}

TEST_F(MusicTest, ATrackPlaysFromItsOffsetToItsEndWithModesAndPositions) {
    write_all_tracks();
    cd_open();
    ASSERT_EQ(cd_unusable(), 0);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    EXPECT_EQ(position(), (std::vector<int>{1, 0, 0}));
    // Track 10 lasts 3 s; from 0:01 there are 2 s left.
    ASSERT_EQ(cd_play(10, 0, 1), 0);
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    EXPECT_EQ(cd_is_playing(), 1);
    EXPECT_EQ(position(), (std::vector<int>{10, 0, 1}));
    for (int i = 0; i < 100; ++i) {
        advance_time(10);
        cd_service();
    }
    EXPECT_EQ(position(), (std::vector<int>{10, 0, 2}));
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    for (int i = 0; i < 110; ++i) {
        advance_time(10);
        cd_service();
    }
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP) << "the end of the track reads as stopped";
    EXPECT_EQ(cd_is_playing(), 0);
    // Stopping a stopped drive sends nothing and keeps the position.
    cd_stop();
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    // A start at or past the end is over at once.
    ASSERT_EQ(cd_play(10, 5, 0), 0);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
}

TEST_F(MusicTest, TheStreamHoldsTheTracksOwnSamplesInOrder) {
    // The stream fed through the two buffers carries the file's samples from the offset on: the
    // mixer's output at the track's own rate is that ramp (value = frame / 8), scaled by the gain.
    write_all_tracks();
    rix_output_override = &out;
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetHeapSize(20000);
    ASSERT_EQ(RixOpen(), 1);
    ASSERT_TRUE(out.wave_out_open(RATE, 16, 1));
    cd_open();
    cd_set_volume(65535);
    ASSERT_EQ(cd_play(4, 0, 1), 0);
    std::vector<int16_t> mixed(RATE);
    for (int part = 0; part < 3; ++part) {
        // Half a second at a time; the pump's step refills the buffer heard meanwhile.
        out.mix_locked(mixed.data(), RATE / 2, 1);
        cd_service();
        for (int i = 0; i < RATE / 2; i += 97)
            ASSERT_EQ(mixed[static_cast<size_t>(i)], (RATE + part * RATE / 2 + i) / 8) << part << " " << i;
    }
    // Halving the line volume halves the music.
    cd_set_volume(32767);
    EXPECT_EQ(cd_audio.line_volume, 32767u * 65537u);
    out.mix_locked(mixed.data(), 10, 1);
    EXPECT_NEAR(mixed[0], (RATE + 3 * RATE / 2) / 8 / 2, 2);
    // Past its last sample the track is over.
    out.mix_locked(mixed.data(), RATE, 1);
    EXPECT_EQ(mixed[RATE - 1], 0);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
}

// A track that cannot be played is named once and passed over: its list plays on with its other
// tracks, round after round, and the music stays on.
TEST_F(MusicTest, DamagedOrMissingTracksAreNamedOnceAndTheirListPlaysOnWithTheOthers) {
    const std::vector<uint8_t> good = track_file(2);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    std::vector<uint8_t> eight_bit = good;
    eight_bit[34] = 8; // bits per sample
    std::vector<uint8_t> not_pcm = good;
    not_pcm[20] = 3;
    std::vector<uint8_t> no_wave = good;
    std::memcpy(no_wave.data() + 8, "AVI ", 4);
    std::vector<uint8_t> huge_chunk = good;
    huge_chunk[16] = 0xFF, huge_chunk[17] = 0xFF, huge_chunk[18] = 0xFF, huge_chunk[19] = 0x7F;
    const std::vector<Case> cases = {
        {"truncated", truncated},           {"8-bit", eight_bit}, {"not PCM", not_pcm}, {"not WAVE", no_wave},
        {"chunk past the end", huge_chunk}, {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int errors_before = count(log(), "MCI Error: music\\track11.wav: ");
        music_director_reset();
        write_all_tracks();
        write_track(11, c.bytes);
        music_init();
        ASSERT_EQ(music_director.enabled, 1);
        music_select_list(MUSIC_LIST_SPACE); // track 10 (3 s), then 11, 12 (2 s) and 13 (3 s)
        std::vector<int> heard;
        for (int step = 0; step < 300; ++step) {
            run(100);
            const int t = position()[0];
            if (cd_mode() == MCI_MODE_PLAY && (heard.empty() || heard.back() != t)) heard.push_back(t);
        }
        ASSERT_GE(heard.size(), 6u);
        EXPECT_EQ(heard[0], 10);
        EXPECT_EQ(heard[1], 12) << "the track after the one that cannot play follows";
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 11), 0);
        for (int t : {10, 12, 13})
            EXPECT_GE(std::count(heard.begin(), heard.end(), t), 2) << t << ": the list plays round after round";
        const std::string text = log();
        EXPECT_EQ(count(text, "MCI Error: music\\track11.wav: ") - errors_before, 1) << text;
        EXPECT_EQ(music_director.enabled, 1);
        EXPECT_EQ(cd_unusable(), 0);
    }
    // A list none of whose tracks plays stays silent, each named once; the other lists still play.
    music_director_reset();
    write_all_tracks();
    for (int t : {6, 7, 8, 9})
        write_track(t, {});
    music_init();
    music_select_list(MUSIC_LIST_PLANET);
    run(3000);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    const std::string text = log();
    for (const char* name : {"track06", "track07", "track08", "track09"})
        EXPECT_EQ(count(text, std::string("MCI Error: music\\") + name + ".wav: "), 1) << name << text;
    music_select_list(MUSIC_LIST_SPACE);
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    EXPECT_EQ(position()[0], 10);
    EXPECT_EQ(music_director.enabled, 1);
}

TEST_F(MusicTest, ListsPlayThroughTrackEndsAndResumeWhereTheyWereLeft) {
    write_all_tracks();
    seed_display_random(7);
    const uint32_t counted_before = random_count;
    music_init();
    ASSERT_EQ(music_director.enabled, 1);
    music_set_volume(80);
    music_select_list(MUSIC_LIST_SPACE);
    EXPECT_EQ(position(), (std::vector<int>{10, 0, 0}));
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    // Track 10 (3 s), then 11 (4 s): the end is found within 500 ms.
    run(3000 + 500);
    EXPECT_EQ(position()[0], 11);
    run(1500);
    EXPECT_EQ(position(), (std::vector<int>{11, 0, 1}));
    // The ship information's list interrupts: list 3 remembers 11 at 0:01.
    music_select_list(MUSIC_LIST_SHIP_INFO);
    EXPECT_EQ(position(), (std::vector<int>{14, 0, 0}));
    EXPECT_EQ(music_director.resume_minutes[MUSIC_LIST_SPACE], 0);
    EXPECT_EQ(music_director.resume_seconds[MUSIC_LIST_SPACE], 1);
    // Selecting the current list again changes nothing.
    run(1000);
    music_select_list(MUSIC_LIST_SHIP_INFO);
    EXPECT_EQ(position(), (std::vector<int>{14, 0, 1}));
    // Back to space: track 11 from 0:01, then 12 from its start.
    music_select_list(MUSIC_LIST_SPACE);
    EXPECT_EQ(position(), (std::vector<int>{11, 0, 1}));
    run(3000 + 500);
    EXPECT_EQ(position()[0], 12);
    // The list plays through 12 and 13, is reshuffled, and plays on from its first slot; the
    // shuffle never draws from the game's counted generator.
    std::vector<int> heard;
    for (int step = 0; step < 400; ++step) {
        run(100);
        const int t = position()[0];
        if (heard.empty() || heard.back() != t) heard.push_back(t);
    }
    ASSERT_GE(heard.size(), 6u);
    EXPECT_EQ(heard[0], 12);
    EXPECT_EQ(heard[1], 13);
    std::vector<int> second_round(heard.begin() + 2, heard.begin() + 6);
    std::sort(second_round.begin(), second_round.end());
    EXPECT_EQ(second_round, (std::vector<int>{10, 11, 12, 13})) << "after the reshuffle every track comes once";
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY) << "the music never stops for the end of a list";
    EXPECT_EQ(random_count, counted_before);
    const std::string text = log();
    EXPECT_NE(text.find("play_track 10\n"), std::string::npos);
    EXPECT_NE(text.find("play_track 14\n"), std::string::npos);
    // Stopping keeps the list's place; the drive stops.
    music_stop();
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    EXPECT_EQ(music_director.current_list, -1);
}

// Whatever the shuffle draws, the track that ends a round never opens the next one, and the new
// round still holds every track once.
TEST_F(MusicTest, AReshuffledListNeverBeginsWithTheTrackJustPlayed) {
    write_all_tracks();
    music_init();
    ASSERT_EQ(music_director.enabled, 1);
    music_select_list(MUSIC_LIST_SPACE);
    MusicDirector& md = music_director;
    const int list = MUSIC_LIST_SPACE;
    ASSERT_GE(md.counts[list], 3);
    const int count = md.counts[list];
    std::vector<int> tracks(md.lists[list], md.lists[list] + count);
    std::sort(tracks.begin(), tracks.end());
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        seed_display_random(seed);
        md.positions[list] = count - 1;
        const int finished = md.lists[list][count - 1];
        music_next_track();
        ASSERT_EQ(md.enabled, 1);
        EXPECT_EQ(md.positions[list], 0);
        EXPECT_NE(md.lists[list][0], finished) << "seed " << seed;
        EXPECT_EQ(position()[0], md.lists[list][0]);
        std::vector<int> round(md.lists[list], md.lists[list] + count);
        std::sort(round.begin(), round.end());
        EXPECT_EQ(round, tracks) << "seed " << seed;
    }
}

TEST_F(MusicTest, TheMusicDucksUnderSoundEffectsWithinItsWindow) {
    write_all_tracks();
    // A sound effect that plays until it is stopped, from a bank of the library.
    RixSampleHeader header;
    header.rate = 10000;
    header.loop_count = 0;
    const std::vector<uint8_t> sample = encode_sample_file(header, std::vector<uint8_t>(500, 200));
    const std::vector<uint8_t> bank = encode_bank_file(std::vector<int32_t>{5});
    folder.write("sounds/bnk/1.bnk", std::string(bank.begin(), bank.end()));
    folder.write("sounds/bnk/5.rix", std::string(sample.begin(), sample.end()));
    rix_output_override = &out;
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetHeapSize(100000);
    RixSetBankPath("sounds\\bnk\\");
    RixSetSampleHandles(6);
    ASSERT_EQ(RixOpen(), 1);
    ASSERT_EQ(RixLoadBank(1), 1);
    music_init();
    struct Case {
        int set, low, high, ducked_to;
    };
    // Set volume, fade window, and where a burst of effects leaves the music.
    for (const Case c : {Case{40, 10, 70, 30}, Case{15, 10, 45, 15}, Case{100, 70, 100, 90}, Case{0, 0, 30, 0}}) {
        SCOPED_TRACE(c.set);
        music_set_volume(c.set);
        EXPECT_EQ(music_director.fade_low, c.low);
        EXPECT_EQ(music_director.fade_high, c.high);
        EXPECT_EQ(cd_audio.line_volume, static_cast<uint32_t>(c.set * 65535 / 100) * 65537u);
        music_select_list(MUSIC_LIST_PLANET);
        // Effects play: the music goes down by 10 (more than 500 ms after the last change).
        ASSERT_EQ(RixPlaySample(5, 100, 64), 1);
        sound_voices[0] = {5, 1, 0, 0};
        sound_playing_mask = 1;
        run(600);
        EXPECT_EQ(music_director.current_volume, c.ducked_to);
        EXPECT_EQ(cd_audio.line_volume, static_cast<uint32_t>(c.ducked_to * 65535 / 100) * 65537u);
        // The effects end: back to the player's volume.
        RixStopSample(5);
        run(600);
        EXPECT_EQ(sound_playing_mask, 0);
        EXPECT_EQ(music_director.ducked, 0);
        EXPECT_EQ(music_director.current_volume, c.set);
        EXPECT_EQ(cd_audio.line_volume, static_cast<uint32_t>(c.set * 65535 / 100) * 65537u);
        music_stop();
    }
}

TEST_F(MusicTest, ClosingStopsTheTrackAndPutsTheLineBack) {
    write_all_tracks();
    music_init();
    music_set_volume(30);
    music_select_list(MUSIC_LIST_SPACE);
    music_close();
    EXPECT_EQ(cd_audio.device_id, 0u);
    EXPECT_EQ(cd_audio.line_volume, 0xFFFFFFFFu) << "the line's level from before the open";
}

} // namespace

namespace {

// The kit's tracks: each lasts at least half a minute, so that the director's pause at a track's
// end comes rarely; and no note join steps out of the tune: the step from a note's last sample to
// the next note's first is within a quarter above the largest step of the 10 ms before it (tones
// that restart their phase at every note step by up to nine times that, a fifth of full scale).
TEST(KitMusic, TracksLastHalfAMinuteAndTheirNotesJoinWithoutAStep) {
    using mkdata::KIT_MUSIC_NOTE_MS, mkdata::KIT_MUSIC_RATE;
    const int per_note = KIT_MUSIC_RATE * KIT_MUSIC_NOTE_MS / 1000;
    const int window = KIT_MUSIC_RATE / 100;
    for (int track = 1; track <= MUSIC_TRACK_COUNT; ++track) {
        SCOPED_TRACE(track);
        const std::vector<int16_t> s = mkdata::kit_music_samples(track);
        EXPECT_GE(s.size(), static_cast<size_t>(30 * KIT_MUSIC_RATE));
        for (size_t join = static_cast<size_t>(per_note); join < s.size(); join += static_cast<size_t>(per_note)) {
            int before = 0;
            for (size_t k = join - static_cast<size_t>(window); k < join; ++k)
                before = std::max(before, std::abs(s[k] - s[k - 1]));
            EXPECT_LE(std::abs(s[join] - s[join - 1]), before * 5 / 4) << "the join at sample " << join;
        }
    }
}

} // namespace
